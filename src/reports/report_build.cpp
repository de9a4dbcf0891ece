// The report builder's entry: name lookup, dispatch by group and item, and
// the tables copied from elsewhere (sensitivity file, user-defined tables).

#include "reports/report_build.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "assessment/secreg/secreg_report.h"
#include "core/messages.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "reports/report_tables.h"
#include "reports/udt.h"
#include "steady/sens.h"

namespace kelvora {

namespace repbuild {

void titles(ReportBuffer& b, std::initializer_list<const char*> names) {
  int k = 0;
  for (const char* n : names) b.head.COLNAME(++k) = REPORT_TITLE_OF(n);
}

void modes(ReportBuffer& b, std::initializer_list<int> m) {
  std::size_t k = 0;
  for (int v : m) b.head.MODE[++k] = v;
}

bool select(ReportBuffer& b, int rows, int columns, int& status) {
  int s = 0;
  if (!REPORT_BUFFER_SELECT(b, rows, columns, 0, s)) return false;
  if (s != 0) {
    status = s;
    return false;
  }
  return true;
}

int bus_index(const EXTNUM& num) {
  const int i = num.main > 0 ? BUS_FIND_INDEX_ALT(num) : 0;
  return bus_in_use(i) ? i : 0;
}

FText<12> bus_name(const EXTNUM& num) {
  const int i = bus_index(num);
  return i > 0 ? BUS[i].NAME : FText<12>();
}

void branch_identity(REPORT_ROW& row, int branch) {
  const BRANCH_REC& br = BRANCH[branch];
  row.ROWKEY = EXTNUM_TO_TEXT(br.FROMBUS).view();
  put(row.SUBITEM(1), bus_name(br.FROMBUS).view());
  putf(row.SUBITEM(2), "(A9,' # ',A2)", {EXTNUM_TO_TEXT(br.TOBUS), br.CKT});
  put(row.SUBITEM(3), bus_name(br.TOBUS).view());
  putf(row.SUBITEM(4), "(I3)", {br.BRAREA});
  putf(row.SUBITEM(5), "(I4)", {br.BRZONE});
}

}  // namespace repbuild

namespace {

// A table that its run left written whole elsewhere: the titles, sort modes
// and tips of its columns, then per row the key and the cells after it.
struct StoredTable {
  int rows = 0, columns = 0;
  const std::vector<std::string>& titles;
  const std::vector<std::int32_t>& modes;
  const std::vector<std::string>& tips;
  std::function<std::string(std::size_t row)> key;
  std::function<std::string(std::size_t row, std::size_t cell)> cell;  // cell 1.. after the key
};

void stored_table(ReportBuffer& b, const StoredTable& t, int key_mode, int& status) {
  const int n = std::clamp(t.columns, 0, REPORT_MAX_COLUMNS);
  for (int g = 1; g <= n; ++g) {
    const std::size_t i = static_cast<std::size_t>(g - 1);
    b.head.COLNAME(g) = REPORT_TITLE_OF(i < t.titles.size() ? t.titles[i] : std::string());
    b.head.MODE[static_cast<std::size_t>(g)] = i < t.modes.size() ? t.modes[i] : 0;
    b.head.COLTIP(g) = i < t.tips.size() ? FText<60>(t.tips[i]) : FText<60>();
  }
  int s = 0;
  if (!REPORT_BUFFER_SELECT(b, t.rows, n, key_mode, s)) return;
  if (s != 0) {
    status = s;
    return;
  }
  for (int r = 1; r <= t.rows; ++r) {
    REPORT_ROW& row = b.row_for_build(r);
    const std::size_t i = static_cast<std::size_t>(r - 1);
    row.ROWKEY = t.key(i);
    for (int k = 1; k < n; ++k) row.SUBITEM(k) = t.cell(i, static_cast<std::size_t>(k));
  }
}

// The Sensitivity table, from the report file its run left open.
void sensitivity_table(ReportBuffer& b, int& status) {
  SensReportTable t;
  if (!SENS_REPORT_READ(t)) {
    // No run's table (or one of a case no longer in memory): an empty list.
    b.head.COLCOUNT = 0;
    b.head.ROWCOUNT = 0;
    return;
  }
  const auto& cells = t.cells;
  const StoredTable st{std::min<int>(t.rows, static_cast<int>(t.keys.size())), t.columns, t.titles, t.modes, t.tips,
                       [&](std::size_t r) { return t.keys[r]; },
                       [&](std::size_t r, std::size_t k) {
                         return r < cells.size() && k - 1 < cells[r].size() ? cells[r][k - 1] : std::string();
                       }};
  stored_table(b, st, -1, status);
}

// The Security Region table: the report that the last security-region run
// wrote, as it stood when last written whole; nothing before a run opened it.
// The key (the direction number) is the first 20 characters of the row's
// first cell, each further cell its first 15.
void security_region_table(ReportBuffer& b, int& status) {
  const std::optional<SecregReport> rep = SECREG_REPORT_READ();
  if (!rep) {
    b.head.COLCOUNT = 0;
    b.head.ROWCOUNT = 0;
    return;
  }
  const auto& cells = rep->cells;
  const StoredTable st{std::min<int>(rep->rows, static_cast<int>(cells.size())), rep->columns, rep->titles,
                       rep->modes, rep->tips,
                       [&](std::size_t r) { return cells[r].empty() ? std::string() : cells[r][0].str().substr(0, 20); },
                       [&](std::size_t r, std::size_t k) {
                         return k < cells[r].size() ? cells[r][k].str().substr(0, 15) : std::string();
                       }};
  stored_table(b, st, -1, status);
}

// A user-defined table (group 8); the group name itself gives an empty one.
void user_table(const REPORT_NAME& name, ReportBuffer& b, int& status) {
  int t = 0, rows = 0, columns = 0;
  std::vector<UDT_TEXT24> colname;
  std::vector<int> repmode;
  std::vector<FText<60>> tips;
  UDT_REPORT_SETUP(name.view(), t, REPORT_MAX_COLUMNS, rows, columns, colname, repmode, tips);
  for (int k = 1; k <= REPORT_MAX_COLUMNS; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    b.head.COLNAME(k) = i < colname.size() ? colname[i] : FText<24>();
    b.head.COLTIP(k) = i < tips.size() ? tips[i] : FText<60>();
    b.head.MODE[static_cast<std::size_t>(k)] = i < repmode.size() ? repmode[i] : 0;
  }
  b.head.UDTNUM = t;
  columns = std::min(columns, REPORT_MAX_COLUMNS);
  if (!repbuild::select(b, t > 0 ? rows : 0, t > 0 ? columns : 0, status)) return;
  if (t <= 0) return;
  for (int r = 1; r <= rows; ++r) {
    FText<20> key;
    std::vector<UDT_TEXT24> texts;
    UDT_ROW_TEXTS(t, r, columns, true, key, texts);
    REPORT_ROW& row = b.row_for_build(r);
    row.ROWKEY = key;
    for (int c = 1; c < columns && static_cast<std::size_t>(c - 1) < texts.size(); ++c)
      row.SUBITEM(c) = texts[static_cast<std::size_t>(c - 1)].view().substr(0, 15);
  }
}

}  // namespace

void REPORT_BUILD(const REPORT_NAME& name, int buffer, int& status) {
  status = 0;
  ReportBuffer& b = REPORT_BUFFER(buffer);
  b.head.ELEMKIND = elemkind::NONE;
  b.head.LINKCOL = -1;
  b.head.UDTNUM = 0;
  // A case report saved by a script before any window named the reports.
  if (TVNAMES[1].GROUPNAME.blank()) REPORT_NAMES_INIT();
  int group = 0, item = 0;
  REPORT_NAME_LOOKUP(name, group, item);
  switch (group) {
    case repgroup::DATA_PF:
      switch (item) {
        case 1: repbuild::bus_data(b, status); break;
        case 2: repbuild::load_unit_data(b, status); break;
        case 3: repbuild::gen_unit_data(b, status); break;
        case 4: repbuild::shunt_data(b, status); break;
        case 5: repbuild::line_data(b, status); break;
        case 6: repbuild::transformer_data(b, status); break;
        case 7: repbuild::hvdc_data(b, status); break;
        default: break;
      }
      break;
    case repgroup::DATA_DYN:
      if (item == 1) repbuild::machine_data(b, status);
      break;
    case repgroup::POWER_FLOW:
      if (item >= 1) repbuild::power_flow_table(item, b, status);
      break;
    case repgroup::TIME_DOMAIN:
      repbuild::time_domain_table(item, b, status);
      break;
    case repgroup::STATIC_CTG:
      repbuild::static_ctg_table(item, b, status);
      break;
    case repgroup::SENSITIVITY:
      sensitivity_table(b, status);
      break;
    case repgroup::SECURITY_REGION:
      security_region_table(b, status);
      break;
    case repgroup::USER_TABLES:
      user_table(name, b, status);
      break;
    default:
      break;
  }
}

void REPORT_BUILD_ENTRY(const REPORT_NAME& name, int length, int buffer, int& status) {
  (void)length;
  REPORT_BUILD(name, buffer, status);
}

}  // namespace kelvora
