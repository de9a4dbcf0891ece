// The security-region report store and the report rows of the methods.

#include "assessment/secreg/secreg_report.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_edges.h"
#include "core/extnum.h"
#include "network/branch/branch.h"
#include "platform/rt/rt.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/window_services.h"
#include "steady/cpf_group.h"

namespace kelvora {

// An empty std::function tests false, so a hook left unset sends its wrapper below down the
// program's own route.
SecregUiHooks SECREG_UI_HOOKS;

void REPTAB_REFRESH_FWD() {
  if (SECREG_UI_HOOKS.report_refresh) {
    SECREG_UI_HOOKS.report_refresh();
    return;
  }
  ui::GUI_CALL([] { ui::MDI_REFRESH_ALL(SECREG_REPORT_WINDOW_CLASS); });
}

void SREG_REPAINT_ALL_FWD() {
  if (SECREG_UI_HOOKS.plots_repaint) {
    SECREG_UI_HOOKS.plots_repaint();
    return;
  }
  ui::GUI_POST([] { ui::MDI_REFRESH_ALL(SECREG_PLOT_WINDOW_CLASS); });
}

void SECREG_STATUS_TEXT(const std::string& text) {
  if (SECREG_UI_HOOKS.status) {
    SECREG_UI_HOOKS.status(text);
    return;
  }
  ui::STATUS_BAR_SET_TEXT(1, text);
}

int SECREG_PROCESS_COUNT() {
  if (SECREG_UI_HOOKS.process_count) return SECREG_UI_HOOKS.process_count();
  // An empty process list still counts as one process, so this route never returns 0.
  return std::max(static_cast<int>(PROCLIST.size()), 1);
}

namespace {

// Two copies with split ownership: draft and draft_complete are used without the lock and so
// belong to the writing thread alone, while open and published cross to the reader and need it.
// draft_complete starts true, meaning no report is in progress.
struct ReportStore {
  std::mutex lock;  // guards open and published
  bool open = false;
  std::optional<SecregReport> published;
  SecregReport draft;  // the writer's own (assessment thread)
  bool draft_complete = true;
};

ReportStore& store() {
  static ReportStore s;
  return s;
}

// Runs after the head and after each row, and acts once the draft holds as many rows as the head
// declared. Marking the draft complete first closes it, so further rows are refused until the next
// head. The copy is made under the lock: a reader waits for it and then gets the whole new report.
void publish_if_complete() {
  ReportStore& s = store();
  if (s.draft_complete || static_cast<int>(s.draft.cells.size()) < s.draft.rows) return;
  s.draft_complete = true;
  std::lock_guard<std::mutex> g(s.lock);
  s.published = s.draft;
}

// Text right-justified in a field of w characters, or its first w characters.
std::string field_a(const std::string& text, int w) {
  const auto n = static_cast<std::size_t>(w);
  if (text.size() >= n) return text.substr(0, n);
  return std::string(n - text.size(), ' ') + text;
}

std::string field_f81(double v) { return rt::FMT("(F8.1)", {v}); }
std::string field_i2(int v) { return rt::FMT("(I2)", {v}); }

// Strips blanks only. An all-blank text has to leave early, since substr from npos would throw.
// The length counts both ends: for "  12 " a is 2 and b is 3, giving two characters.
std::string trim_both(std::string s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  const auto b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The prefix brings the opening parenthesis and the closing one is added here. Prefix and tail
// take 42 characters, so with the cut to 60 in SECREG_REPORT_HEAD a group name longer than 18
// characters pushes the end of the tail off.
std::string group_tip(const char* prefix, int g) {
  return std::string(prefix) + GROUP_GET_NAME(g).trimmed() + ") Coordinate for Sec. Reg. Limit in MW";
}

}  // namespace

void SECREG_REPORT_OPEN() {
  ReportStore& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  s.open = true;
}

bool SECREG_REPORT_IS_OPEN() {
  ReportStore& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  return s.open;
}

// The draft is reset before the lock is taken, so this has to run where no writer is active.
// Leaving draft_complete true makes stray rows fall away until a new head arrives.
void SECREG_REPORT_CLOSE() {
  ReportStore& s = store();
  s.draft = SecregReport{};
  s.draft_complete = true;
  std::lock_guard<std::mutex> g(s.lock);
  s.open = false;
  s.published.reset();
}

// Columns past the eighth are accepted up to the maximum but get an empty title, an empty tip and
// mode 0.
void SECREG_REPORT_HEAD(int rows, int columns) {
  ReportStore& s = store();
  const int c = std::clamp(columns, 0, SECREG_REPORT_MAX_COLUMNS);
  std::array<std::string, SECREG_REPORT_MAX_COLUMNS> titles{};
  std::array<std::string, SECREG_REPORT_MAX_COLUMNS> tips{};
  std::array<std::int32_t, SECREG_REPORT_MAX_COLUMNS> modes{};
  titles[0] = "Direction";
  titles[1] = "Limit Type";
  titles[2] = "Contingency";
  titles[3] = "UG1 (MW)";
  titles[4] = "UG2 (MW)";
  titles[5] = "UG3 (MW)";
  titles[6] = "Distance in G1xG2(MW)";
  titles[7] = "Code";
  tips[0] = " ";
  tips[1] = "In->Out or Out->In";
  tips[2] = "Contingency that has defined VS limit";
  tips[3] = group_tip("G1 (", 1);
  tips[4] = group_tip("G2 (", 2);
  tips[5] = group_tip("G3 (", 3);
  tips[6] = "Distance from OP in MW, considering G1 and G2 only";
  tips[7] = "Security Region limit Code";
  // Entry k sorts column k + 1: the generations and the distance as numbers.
  modes[2] = modes[3] = modes[4] = modes[5] = -1;

  SecregReport r;
  r.rows = std::max(rows, 0);
  r.columns = c;
  for (int k = 0; k < c; ++k) {
    r.titles.push_back(titles[static_cast<std::size_t>(k)].substr(0, 24));
    r.modes.push_back(modes[static_cast<std::size_t>(k)]);
    r.tips.push_back(tips[static_cast<std::size_t>(k)].substr(0, 60));
  }
  // Replaces a draft that was left unfinished, rows included; the published report stays readable
  // until the new one is full.
  s.draft = std::move(r);
  s.draft_complete = false;
  // Needed for a head that declares 0 rows: no row will follow to trigger publishing.
  publish_if_complete();
}

// Each stored row has exactly the head's column count, whatever the caller passes. With 8 declared
// columns and 5 passed, cells 6 to 8 stay default. The clamp also keeps the index inside both the
// row and the stored cells.
void SECREG_REPORT_ROW(const SecregRow& row, int columns) {
  ReportStore& s = store();
  if (s.draft_complete) return;  // no head, or every declared row is in
  const int c = std::clamp(columns, 0, s.draft.columns);
  std::vector<SecregCell> cells(static_cast<std::size_t>(s.draft.columns));
  for (int k = 0; k < c; ++k) cells[static_cast<std::size_t>(k)] = row[static_cast<std::size_t>(k)];
  s.draft.cells.push_back(std::move(cells));
  publish_if_complete();
}

// Writes three rows through SECREG_REPORT_ROW, so a head must come first and its row count must
// include them. They carry direction 0, which no real direction uses because those count from 1.
void SECREG_REPORT_FIXED_ROWS(int columns, double op_g1, double op_g2, double op_g3) {
  const int c = std::clamp(columns, 0, 8);
  const std::array<double, 3> op{op_g1, op_g2, op_g3};
  for (int kind = 0; kind < 3; ++kind) {
    SecregRow row{};
    row[0] = field_i2(0);
    row[1] = kind == 0 ? "OpPoint" : kind == 1 ? "MaxGen" : "MinGen";
    row[2] = kind == 0 ? field_a("Operating", 24) : std::string();
    for (int g = 1; g <= 3; ++g) {
      const double v = kind == 0 ? op[static_cast<std::size_t>(g - 1)]
                       : kind == 1 ? GROUP[static_cast<std::size_t>(g)].PGMAX
                                   : GROUP[static_cast<std::size_t>(g)].PGMIN;
      // The groups follow direction, limit type and contingency, so group 1 lands at index 3 and
      // group 3 at index 5.
      row[static_cast<std::size_t>(2 + g)] = field_f81(v);
    }
    row[6] = field_f81(0.0);
    row[7] = kind == 0 ? std::string() : field_a(kind == 1 ? "Maximum Generation" : "Mininum Generation", 20);
    SECREG_REPORT_ROW(row, c);
  }
}

// Hands out a copy, so the reader can use it after the lock is released. An open store with
// nothing published gives a report of 0 rows, which differs from the empty optional of a closed
// store.
std::optional<SecregReport> SECREG_REPORT_READ() {
  ReportStore& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.open) return std::nullopt;
  if (s.published) return s.published;
  return SecregReport{};
}

// ------------------------------------------------------------ report rows

namespace {

// A direction has a region only when both its inner (1) and outer (2) edges are valid; one valid
// end is not enough.
bool has_region(const SECREG_METHOD& m, int d) {
  return IS_TRUE(m.VSEDGE(1, d).VALID) && IS_TRUE(m.VSEDGE(2, d).VALID);
}

// Both numbers must be positive because the row names the contingency and labels the element.
bool thermal_row(const EDGE_RECORD& e) { return e.CTG > 0 && e.ELEM > 0; }

std::string ctg_cell(const SECREG_METHOD& m, int c) { return SECREG_CTG_NAME(m, c).str().substr(0, 24); }

// from-to#circuit, each part without its blanks: 1001-205.3#1.
std::string branch_label(int k) {
  // Branches are numbered from 1, and a number outside the table gives an empty label instead of
  // an outside access.
  if (k < 1 || k > BRANCH_COUNT) return std::string();
  const BRANCH_REC& b = BRANCH[k];
  return trim_both(EXTNUM_TO_TEXT(b.FROMBUS).str()) + "-" + trim_both(EXTNUM_TO_TEXT(b.TOBUS).str()) + "#" +
         trim_both(b.CKT.str());
}

// Leaves the contingency cell (index 2) and the code cell (index 7) blank for the caller to fill.
SecregRow values_row(int d, const std::string& kind, const EDGE_RECORD& e) {
  SecregRow row{};
  row[0] = field_i2(d);
  row[1] = kind;
  row[3] = field_f81(e.PG1);
  row[4] = field_f81(e.PG2);
  row[5] = field_f81(e.PG3);
  row[6] = field_f81(e.DIST);
  return row;
}

}  // namespace

// Works in two passes, because the head needs the row count before the first row. Both passes must
// apply the same conditions: with too few rows the draft is never published, and rows beyond the
// count are dropped.
void SECREG_REPORT_WRITE(const SECREG_METHOD& m) {
  const bool stat = m.KIND == SecregKind::STATIC;
  const std::string no_kind = stat ? "NO VS" : "NO DS";
  const std::string in_kind = stat ? "VS_In" : field_a("DS_In", 6);
  const std::string out_kind = stat ? "VS_Out" : field_a("DS_Out", 7);
  const int columns = 8;
  const int n = m.directions();

  int count = 0;
  for (int d = 1; d <= n; ++d) {
    if (!IS_TRUE(m.VSEDGE(1, d).DONE)) continue;
    if (!has_region(m, d)) {
      ++count;
      continue;
    }
    // The outer edge always gives a row; the inner edge only when it lies away from the operating
    // point. With an inner distance of 0 and only the outer thermal edge set, the count is 1 + 0 +
    // 0 + 1 = 2.
    count += 1 + (m.VSEDGE(1, d).DIST > 1e-10 ? 1 : 0) + (thermal_row(m.TLEDGE(1, d)) ? 1 : 0) +
             (thermal_row(m.TLEDGE(2, d)) ? 1 : 0);
  }
  // The 3 are the fixed rows: directions giving 4 rows and 1 row make a head of 8.
  SECREG_REPORT_HEAD(count + 3, columns);
  SECREG_REPORT_FIXED_ROWS(columns, m.OPPG1, m.OPPG2, m.OPPG3);

  for (int d = 1; d <= n; ++d) {
    const EDGE_RECORD& in = m.VSEDGE(1, d);
    if (!IS_TRUE(in.DONE)) continue;
    if (!has_region(m, d)) {
      SecregRow row{};
      row[0] = field_i2(d);
      row[1] = no_kind;
      // Without a contingency number there is no name to look up, and the failure is put down to
      // the base case.
      if (in.CTG >= 1) {
        row[2] = ctg_cell(m, in.CTG);
        row[7] = field_a(in.LIMTEXT.str(), 20);
      } else {
        row[7] = "Base case failed";
      }
      SECREG_REPORT_ROW(row, columns);
      continue;
    }
    for (int i = 1; i <= 2; ++i) {
      const EDGE_RECORD& e = m.VSEDGE(i, d);
      // Written as a negated "greater than" to match the counting pass exactly, even for a NaN
      // distance, which both passes leave out.
      if (i == 1 && !(e.DIST > 1e-10)) continue;
      SecregRow row = values_row(d, i == 1 ? in_kind : out_kind, e);
      // A limit text beginning with "Generation" is reported with no contingency, so the name
      // lookup is skipped.
      row[2] = e.LIMTEXT.view().substr(0, 10) == "Generation" ? std::string("None") : ctg_cell(m, e.CTG);
      row[7] = field_a(e.LIMTEXT.str(), 20);
      SECREG_REPORT_ROW(row, columns);
    }
    for (int i = 1; i <= 2; ++i) {
      const EDGE_RECORD& e = m.TLEDGE(i, d);
      if (!thermal_row(e)) continue;
      SecregRow row = values_row(d, i == 1 ? "TL_In" : "TL_Out", e);
      row[2] = ctg_cell(m, e.CTG);
      // For thermal rows the code column holds the limiting branch instead of a limit text.
      row[7] = branch_label(e.ELEM);
      SECREG_REPORT_ROW(row, columns);
    }
  }
  // Comes after the last row, when the new report has been published for the window to read.
  REPTAB_REFRESH_FWD();
}

void VSA2_REPORT_WRITE() { SECREG_REPORT_WRITE(SECREG_VSA2); }
void DSA2_REPORT_WRITE() { SECREG_REPORT_WRITE(SECREG_DSA2); }

}  // namespace kelvora
