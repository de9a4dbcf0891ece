// Report buffers, the report tree and the text writers of a report table.

#include "reports/report_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/params.h"
#include "core/status.h"
#include "platform/rt/rt.h"
#include "reports/udt.h"

namespace kelvora {

// REPORT_BUILD takes a blank name in group 1 as the sign that the tree is unfilled and then calls
// REPORT_NAMES_INIT, so group 1 needs a name that is not blank.
std::array<REPORT_GROUP, REPORT_GROUP_COUNT + 1> TVNAMES{};

namespace {

ReportBuffer g_buffer1;
ReportBuffer g_buffer2;

// Built once, at the first call, and then shared by reference. Its counts stay 0 and its rows stay
// null, so a reader must go by COLCOUNT and not by the five blank titles set here.
const ReportBuffer& empty_report() {
  static const ReportBuffer empty = [] {
    ReportBuffer b;
    for (int k = 1; k <= 5; ++k) b.head.COLNAME(k) = REPORT_TITLE_OF(" ");
    return b;
  }();
  return empty;
}

// A text of N characters or more is cut to N and gets no NUL; "Bus" in 20 characters gets one as
// its fourth. The NUL is part of the stored name, so a name padded with blanks alone does not
// match a tree name in REPORT_NAME_LOOKUP.
template <std::size_t N>
FText<N> name_form(std::string_view text) {
  FText<N> f;
  const std::size_t n = std::min(text.size(), N);
  std::memcpy(f.data(), text.data(), n);
  if (n < N) f.data()[n] = '\0';
  return f;
}

// NULs of a title written as blanks.
std::string without_nul(std::string_view s) {
  std::string t(s);
  // One blank replaces one NUL, so the title keeps its 24 characters and the page columns stay in
  // line.
  std::replace(t.begin(), t.end(), '\0', ' ');
  return t;
}

// Text that is too long loses its right end, so the result is exactly width characters in either
// case.
std::string rjust(std::string_view s, std::size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string ljust(std::string_view s, std::size_t width) {
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(s) + std::string(width - s.size(), ' ');
}

}  // namespace

ReportBuffer& REPORT_BUFFER(int n) { return n == 1 ? g_buffer1 : g_buffer2; }
const ReportBuffer& EMPTY_REPORT() { return empty_report(); }

REPORT_NAME REPORT_NAME_OF(std::string_view text) { return name_form<20>(text); }
FText<24> REPORT_TITLE_OF(std::string_view text) { return name_form<24>(text); }

std::string REPORT_TEXT_SHOWN(std::string_view field) {
  // The NUL is looked for before the blanks are trimmed, because the padding lies behind it. The
  // tree name "Vlimit ", stored with a blank before its NUL, is therefore shown as "Vlimit".
  const std::size_t nul = field.find('\0');
  if (nul != std::string_view::npos) field = field.substr(0, nul);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return std::string(field);
}

// ------------------------------------------------------------------ rows
void REPORT_ROWS_ALLOC(ReportBuffer& b, int n, int& status) {
  status = 0;
  // Only this buffer's reference is dropped; a window holding the old table keeps it. Dropping it
  // first also leaves rows null if the allocation below fails.
  b.rows.reset();
  // Zero rows still allocate one blank row, so row(1) can be read. A negative n gives an empty
  // table instead, for which has_rows() is true although no row may be read.
  if (n == 0) n = 1;
  if (n < 0) n = 0;
  try {
    b.rows = std::make_shared<const REPORT_ROWS>(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  } catch (const std::length_error&) {
    status = status::ALLOC_FAILED;
  }
}

void REPORT_ROWS_ALLOC_1(int n, int& status) { REPORT_ROWS_ALLOC(g_buffer1, n, status); }
void REPORT_ROWS_ALLOC_2(int n, int& status) { REPORT_ROWS_ALLOC(g_buffer2, n, status); }

void REPORT_ROWS_FREE(int& status) {
  status = 0;
  g_buffer2.rows.reset();
}

void REPORT_ROWS_FREE_ALL(int& status) {
  status = 0;
  g_buffer1.rows.reset();
  g_buffer2.rows.reset();
}

bool REPORT_BUFFER_SELECT(ReportBuffer& b, int rows, int columns, int key_mode, int& status) {
  if (columns > REPORT_MAX_COLUMNS) return false;
  // The caller's status is written only on failure, so it must hold 0 before the call. A true
  // result alone does not mean success: repbuild::select tests both.
  int s = 0;
  REPORT_ROWS_ALLOC(b, rows, s);
  if (s != 0) {
    status = s;
    // No rows behind the header any more: show none rather than stale ones.
    b.head.ROWCOUNT = 0;
    return true;
  }
  // The count asked for is stored, not the count allocated: 0 rows give ROWCOUNT 0 over a table of
  // one blank row.
  b.head.ROWCOUNT = std::max(rows, 0);
  b.head.MODE[0] = key_mode;
  b.head.COLCOUNT = std::max(columns, 0);
  return true;
}

bool REPORT_BUFFER_SELECT(int buffer, int rows, int columns, int key_mode, int& status) {
  return REPORT_BUFFER_SELECT(REPORT_BUFFER(buffer), rows, columns, key_mode, status);
}

// ------------------------------------------------------------------ tree
void REPORT_NAMES_INIT() {
  struct Fixed {
    const char* group;
    std::vector<const char*> items;
  };
  // Position is part of the contract: REPORT_BUILD switches on the group and item numbers. "Shunt"
  // is item 4 of group 1 and leads to shunt_data, so a name inserted before it would shift it and
  // all later items to other builders.
  static const Fixed kFixed[7] = {
      {"Data-PF", {"Bus", "Load Unit", "Gen. Unit", "Shunt", "Transm. Line", "Transformer", "HVDC"}},
      {"Data-Dyn", {"SGEN"}},
      {"Power Flow",
       {"Branch Loading", "Undervoltage", "Overvoltage", "Gen MW Margin", "Gen MVAR Margin", "Voltages", "Swings",
        "DC Links", "Shunts", "Line Shunt", "Area Summary", "OLTC", "Islands", "Phase Shift", "Loads"}},
      {"Time Domain",
       {"Margin", "Damping", "VsagInst", "VswllInst", "VsagTemp", "VswllTemp", "Vdrop SS", "Vlimit ",
        "Thermal Viol(TDS)", "Protection Events", "Max Trans Angle", "Max Steady Angle"}},
      {"Static Contingency",
       {"Voltage Change", "Overvoltage(PFCtg)", "Undervoltage(PFCtg)", "Qg Change", "Thermal Viol(PFCtg)"}},
      {"Sensitivity", {}},
      {"Security Region", {}},
  };
  for (int g = 1; g <= 7; ++g) {
    REPORT_GROUP& grp = TVNAMES[static_cast<std::size_t>(g)];
    const Fixed& f = kFixed[g - 1];
    grp.GROUPNAME = REPORT_NAME_OF(f.group);
    grp.ITEMCOUNT = static_cast<std::int32_t>(f.items.size());
    for (int j = 1; j <= REPORT_GROUP_ITEMS; ++j) grp.SUBNAME(j) = REPORT_NAME();
    for (int j = 1; j <= grp.ITEMCOUNT; ++j) grp.SUBNAME(j) = REPORT_NAME_OF(f.items[static_cast<std::size_t>(j - 1)]);
  }
  REPORT_GROUP& udt = TVNAMES[repgroup::USER_TABLES];
  udt.GROUPNAME = REPORT_NAME_OF("User Defined Tables");
  // All 50 slots are cleared first, so a refill with fewer tables leaves no old names behind.
  for (int j = 1; j <= REPORT_GROUP_ITEMS; ++j) udt.SUBNAME(j) = REPORT_NAME();
  // The tree has room for 50 names per group; further tables are not listed.
  const int n = std::min(UDT_GET_TABLE_COUNT(), REPORT_GROUP_ITEMS);
  udt.ITEMCOUNT = std::max(n, 0);
  for (int i = 1; i <= udt.ITEMCOUNT; ++i) {
    // Table 3 named "Flows" becomes "UDT03:Flows". The prefix takes 6 of the 20 characters, so a
    // table name is cut after 14; the number still keeps such labels apart.
    const std::string label = rt::FMT("('UDT',I2.2,':')", {i}) + UDT_GET_NAME(i).trimmed();
    udt.SUBNAME(i) = REPORT_NAME_OF(label);
  }
}

void REPORT_NAME_LOOKUP(const REPORT_NAME& name, int& group, int& item) {
  group = 0;
  item = 0;
  // The first match wins, and a group's own name is tested before its items. A name used twice
  // would always lead to the earlier entry, so new names must differ within their first 20
  // characters.
  for (int g = 1; g <= REPORT_GROUP_COUNT; ++g) {
    const REPORT_GROUP& grp = TVNAMES[static_cast<std::size_t>(g)];
    if (grp.GROUPNAME == name) {
      group = g;
      return;
    }
    for (int j = 1; j <= std::min(grp.ITEMCOUNT, REPORT_GROUP_ITEMS); ++j) {
      if (grp.SUBNAME(j) == name) {
        group = g;
        item = j;
        return;
      }
    }
  }
}

// ------------------------------------------------------------------ text pages
std::vector<std::string> REPORT_TABLE_LINES(const ReportBuffer& b) {
  std::vector<std::string> lines;
  const int n = b.head.COLCOUNT;
  // The key column is not counted here, as it is repeated on each page. COLCOUNT 10 gives 9 cell
  // columns, on pages 1 to 4, 5 to 8 and 9 alone.
  const int c = n - 1;
  if (c < 1) return lines;
  const std::string rule(124, '_');
  // ROWCOUNT keeps its value when REPORT_ROWS_FREE releases the rows, so the count is limited by
  // what is really there. Without rows, the pages hold titles and rules only.
  const int rows = b.has_rows() ? std::min<int>(b.head.ROWCOUNT, static_cast<int>(b.rows->size())) : 0;
  for (int first = 1; first <= c; first += 4) {
    const int last = std::min(first + 3, c);
    lines.push_back(rule);
    std::string title = without_nul(b.head.COLNAME(1).view());
    for (int k = first; k <= last; ++k) title += " " + without_nul(b.head.COLNAME(k + 1).view());
    lines.push_back(title);
    lines.push_back(rule);
    for (int r = 1; r <= rows; ++r) {
      const REPORT_ROW& row = b.row(r);
      // The key is widened to the 24 characters of a title. Each cell takes 5 + 15 + 5 = 25, the
      // same as a blank and a title, so a full page is 24 + 4 * 25 = 124 wide, the length of the
      // rule.
      std::string line = rjust(row.ROWKEY.view(), 24);
      for (int k = first; k <= last; ++k) line += "     " + row.SUBITEM(k).str() + "     ";
      lines.push_back(line);
    }
    lines.push_back(rule);
  }
  return lines;
}

void REPORT_TABLE_WRITE(int unit, const ReportBuffer& b) {
  for (const std::string& line : REPORT_TABLE_LINES(b)) rt::UNIT_WRITE_LINE(unit, line);
}

// ------------------------------------------------------------------ CSV cells
namespace {

bool plain_number(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Marks written behind a number: " +", " -", "+", "-", "?".
  while (!t.empty() && (t.back() == '+' || t.back() == '-' || t.back() == '?' || t.back() == ' ')) t.remove_suffix(1);
  // A cell of marks alone, such as "-", is empty by now and counts as text.
  if (t.empty()) return false;
  const std::string s(t);
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The number must fill the whole cell: strtod stops after the 1 of "1+2", so that is text, while
  // "1.05 +" has already lost its mark and passes.
  if (end != s.c_str() + s.size()) return false;
  // No "inf"/"nan" words or hex: digits, sign, point and exponent only.
  return s.find_first_not_of("0123456789+-.eEdD") == std::string::npos;
}

// A recorded value with its limit mark and "?" for a partly evaluated one.
std::string udt_dump_cell(int row, int column) {
  if (row < 1 || row > UDTMATRIX.rows || column < 1 || column > UDTMATRIX.columns) return std::string();
  const UDT_CELL& cell = UDTMATRIX(row, column);
  switch (cell.STATE) {
    case UDT_CELL_RECORDED:
    case UDT_CELL_INCOMPLETE:
      // Two blanks, ten characters of number and two marks make 14 characters, which the dump pads
      // to 15. A value of 1.05 with a positive MARK ends in "1.050+" and a blank.
      return rt::FMT("(2X,F10.3,2A1)", {cell.VALUE, cell.MARK > 0 ? "+" : (cell.MARK < 0 ? "-" : " "),
                                         cell.STATE == UDT_CELL_INCOMPLETE ? "?" : " "});
    case UDT_CELL_NOT_CHECKED: return "Not Checked";
    case UDT_CELL_NOT_FOUND: return "Not found";
    default: return std::string();
  }
}

}  // namespace

std::string REPORT_CSV_CELL(std::string_view text, bool always_quote) {
  std::string t(text);
  const std::size_t first = t.find_first_not_of(' ');
  bool quote = always_quote || t.find_first_of(",\"\r\n") != std::string::npos;
  if (first != std::string::npos) {
    const char ch = t[first];
    // "-12.5" stays as it is, while "-A1" becomes '-A1 between quotes. Leading blanks are kept,
    // and the apostrophe goes behind them.
    if ((ch == '=' || ch == '+' || ch == '-' || ch == '@' || ch == '\t') && !plain_number(t)) {
      t.insert(first, 1, '\'');
      quote = true;
    }
  }
  if (!quote) return t;
  std::string q = "\"";
  for (char ch : t) {
    // A quote inside the cell is written twice, so a"b comes out as "a""b".
    if (ch == '"') q += '"';
    q += ch;
  }
  q += '"';
  return q;
}

// ------------------------------------------------------------------ user-defined tables
std::vector<std::string> REPORT_UDT_DUMP_LINES() {
  std::vector<std::string> out;
  out.emplace_back("Dumping User Defined Tables into file...");
  const std::string eq(97, '=');
  const std::string dash(97, '-');
  const int cases = UDT_ROW_COUNT;
  for (int t = 1; t <= UDT_COUNT; ++t) {
    out.emplace_back("");
    out.emplace_back("");
    out.push_back(std::string(10, ' ') + "USER DEFINED TABLE #" + rt::FMT("(I2.2)", {t}) + ": " + UDT_GET_NAME(t).trimmed());
    out.emplace_back("");
    std::vector<int> cols;
    // Follows the table's linked columns from FIRST through NEXT until an index falls outside
    // 1..UDTCOL_COUNT. The size test ends the walk even if the links form a ring.
    for (int c = UDT[t].FIRST; c > 0 && c <= UDTCOL_COUNT && cols.size() <= static_cast<std::size_t>(UDTCOL_COUNT);
         c = UDTCOL[c].NEXT)
      cols.push_back(c);
    auto cell = [](int row, int col) { return ljust(udt_dump_cell(row, col), 15); };
    // Cases beyond the capacity of the name table get ten blanks, so their values are still
    // listed.
    auto case_name = [](int r) { return r <= UDT_CASENAME.capacity() ? UDT_CASENAME[r].str() : std::string(10, ' '); };
    if (!UDT_ITEMS_IN_COLUMNS) {
      // Cases as columns.
      for (int first = 1; first <= cases; first += 4) {
        const int last = std::min(first + 3, cases);
        out.push_back(eq);
        std::string title = "     Variables      ";
        for (int r = first; r <= last; ++r) title += "   " + case_name(r) + "  ";
        out.push_back(title);
        out.push_back(dash);
        for (int c : cols) {
          std::string line = UDTCOL[c].TITLE.str();
          for (int r = first; r <= last; ++r) line += " " + cell(r, c);
          out.push_back(line);
        }
        // A full page closes with its own rule.
        if (last - first == 3) out.push_back(eq);
      }
      // Closes a last page of fewer than four cases: with 6 cases, page 1 to 4 has closed itself
      // and page 5 to 6 ends here.
      out.push_back(eq);
    } else {
      // Here g counts from 0 and last is exclusive: 6 columns give the pages 0 to 3 and 4 to 5,
      // and each lists all the cases.
      for (std::size_t g = 0; g < cols.size(); g += 4) {
        const std::size_t last = std::min(g + 4, cols.size());
        out.push_back(eq);
        std::string title = " Case Id  ";
        for (std::size_t k = g; k < last; ++k) title += " " + UDTCOL[cols[k]].TITLE.str();
        out.push_back(title);
        out.push_back(dash);
        for (int r = 1; r <= cases; ++r) {
          std::string line = case_name(r);
          for (std::size_t k = g; k < last; ++k) line += "   " + cell(r, cols[k]) + "   ";
          out.push_back(line);
        }
        out.push_back(eq);
      }
    }
  }
  out.emplace_back("User Defined Tables dump finished.");
  return out;
}

void REPORT_UDT_DUMP(int unit) {
  for (const std::string& line : REPORT_UDT_DUMP_LINES()) rt::UNIT_WRITE_LINE(unit, line);
}

// ------------------------------------------------------------------ sections
void REPORT_SECTIONS_SET(std::string_view keyword) {
  while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  // Runs parallel to kWords: the word at index k sets the flag at index k, so "DC" at index 4 sets
  // RPT_DCLINK. A new section needs its entry at the same place in both lists.
  bool* const all[] = {&RPT_BUS, &RPT_FLOW,   &RPT_BRANCH, &RPT_AREA,  &RPT_DCLINK, &RPT_GEN,
                       &RPT_OVERV, &RPT_UNDERV, &RPT_UDT,    &RPT_PFCTG, &RPT_TDSCTG};
  static constexpr std::string_view kWords[] = {"BUS",   "FLOW",   "BRANCH", "AREA",  "DC",   "GEN",
                                                "OVERV", "UNDERV", "UDT",    "PFCTG", "TDCTG"};
  for (std::size_t k = 0; k < std::size(kWords); ++k) {
    if (keyword == kWords[k]) {
      *all[k] = true;
      return;
    }
  }
  // A section word only switches its flag on, so an exact selection starts with NONE and then
  // names its sections one call at a time.
  if (keyword == "NONE" || keyword == "ALL") {
    for (bool* flag : all) *flag = keyword == "ALL";
  }
}

}  // namespace kelvora
