// The eight sensitivity report kinds and the report file between them and
// the report tables. Every kind follows one procedure: fixed columns naming
// the row's element with its base value, then one value column per element
// of the other list (indices, or estimated new values).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"
#include "steady/sens.h"

namespace kelvora {

namespace {

// ------------------------------------------------------------ the file
bool g_open = false;
// Position 0 holds the sizes, 1 the titles, 2 the modes and 3 the tips, so table row r, counted
// from 1, is at r + 3. SENS_REPORT_READ relies on these positions.
std::vector<std::string> g_records;

// The column arrays of the report being written.
std::vector<std::int32_t> SENS_REPMOD;
// Titles, tips and modes run parallel, one entry per column, and are sized together by
// SENS_REPORT_ALLOC.
std::vector<FText<24>> SENS_COL;
std::vector<FText<60>> SENS_TIP;

// Works on the unsigned value so that shifting a negative number is well defined. 300 is stored as
// bytes 2C 01 00 00 and -1 as four FF bytes.
void put_i32(std::string& rec, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) rec.push_back(static_cast<char>((u >> (8 * k)) & 0xFFu));
}

// Each byte passes through unsigned char, since a plain char of FF could be sign-extended and set
// the higher bits as well. The caller must make sure that four bytes exist from the given
// position.
std::int32_t get_i32(const std::string& rec, std::size_t at) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(rec[at + static_cast<std::size_t>(k)])) << (8 * k);
  return static_cast<std::int32_t>(u);
}

// A record written while the file is closed is dropped silently. The text is taken by value, so
// the caller can clear and reuse its buffer.
void write_record(std::string rec) {
  if (g_open) g_records.push_back(std::move(rec));
}

// ------------------------------------------------------------ texts
std::string fmt(const char* format, double v) { return rt::FMT(format, {v}); }

std::string trim_both(std::string s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  const std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// An index not in use gives blanks of a fixed width, so a cell can be formed without indexing BUS.
std::string bus_text(int b) { return bus_in_use(b) ? EXTNUM_TO_TEXT(BUS[b].NUM).str() : std::string(9, ' '); }
std::string bus_name(int b) { return bus_in_use(b) ? BUS_GET_NAME(b).str() : std::string(12, ' '); }
std::string num_text(const EXTNUM& n) { return EXTNUM_TO_TEXT(n).str(); }
std::string name_of_num(const EXTNUM& n) { return bus_name(BUS_FIND_INDEX(n)); }

// First and second bus of a branch element in the order its direction gives.
EXTNUM first_bus(int b, double dir) { return dir > 0.0 ? BRANCH[b].FROMBUS : BRANCH[b].TOBUS; }
// Mirror of first_bus: any direction that is not positive swaps the two ends.
EXTNUM second_bus(int b, double dir) { return dir > 0.0 ? BRANCH[b].TOBUS : BRANCH[b].FROMBUS; }
std::string second_bus_cell(int b, double dir) { return num_text(second_bus(b, dir)) + " #" + BRANCH[b].CKT.str(); }

// Keeps at most 23 characters and puts a NUL straight after them, which is where SENS_REPORT_READ
// cuts the title.
FText<24> fixed_title(const char* text) {
  FText<24> t;
  const std::size_t n = std::min<std::size_t>(std::strlen(text), 23);
  std::memcpy(t.c.data(), text, n);
  t.c[n] = '\0';
  return t;
}

// The NUL goes in the last position whatever the length, so a long title loses its end and a short
// one keeps whatever fills the field after it.
FText<24> data_title(const std::string& text) {
  FText<24> t(text);
  t.c[23] = '\0';
  return t;
}

std::string bus_title(int b) { return trim_both(bus_text(b)) + " " + bus_name(b); }
// Joins the trimmed bus numbers in the named order: circuit 1 stored from 10 to 20 with direction
// -1 reads 20_10#1.
std::string branch_title(int b, double dir) {
  return trim_both(num_text(first_bus(b, dir))) + "_" + trim_both(num_text(second_bus(b, dir))) + "#" +
         BRANCH[b].CKT.str();
}
std::string branch_names(int b, double dir) {
  return name_of_num(first_bus(b, dir)) + "_" + name_of_num(second_bus(b, dir));
}

// ------------------------------------------------------------ base values
double base() { return SYSTEM_MVA_BASE; }
double volt(int b) { return BUS_GET_VOLTAGE(b); }
double pg(int b) { return GEN_GET_P(b) * base(); }
double qg(int b) { return GEN_GET_Q(b) * base(); }
// A bus index beyond the load table counts as zero load instead of being read out of range.
double pl(int b) { return (b <= LOAD.capacity() ? LOAD[b].PCV : 0.0) * base(); }
// Dividing by the squared voltage refers the shunt power to 1 pu: 48.02 Mvar at 0.98 pu gives
// 48.02 / 0.9604 = 50 Mvar. A zero voltage leaves the value undivided.
double qsh(int b) {
  const double v2 = volt(b) * volt(b);
  const double q = BUS_SHUNT_Q_TOTAL(b) * base();
  return v2 > 0.0 ? q / v2 : q;
}

// ------------------------------------------------------------ kinds
struct Fixed {
  // Title, number flag and cell function of one leading column. The flag ends up in the mode
  // record, -1 for a number and 0 for text.
  const char* title;
  bool number;
  std::function<std::string(int)> cell;  // of the row's element (control or function index)
};

// The two headings of a type; the report option picks one, which becomes the tip of the fixed
// columns after the first.
struct Kind {
  const char* index_heading;
  const char* estimate_heading;
};

// Looked up with type - 1, so the rows must stay in type code order.
constexpr Kind kKinds[SENS_TYPE_COUNT] = {
    {"MW flow variation as % of MW change in Pg", "Estimative of new Flow value"},
    {"V variation in pu for MW change in Load", "Estimative of new V value"},
    {"Load bus V variation in pu for change in controlled V", "Estimative of new V value"},
    {"MW flow variation due to branch openning", "Estimative of new MW flow value"},
    {"V variation in pu for MVAR change in Qshunt", "Estimative of new V value"},
    {"Load bus V variation in pu for change in tap", "Estimative of new V value"},
    {"Qg variation in pu for MVAR change in Qshunt", "Estimative of new Qg value"},
    {"Qg variation due to branch openning", "Estimative of new Qg value"},
};

// Cells of a control or a function element.
int c_elem(int i) { return SENS_CNTRL[i].ELEM; }
// These accessors are plain functions so that the column builders can take them as pointers and
// serve controls and functions alike.
double c_dir(int i) { return SENS_CNTRL[i].DIR; }
double c_delta(int i) { return SENS_CNTRL[i].DELTA; }
int f_elem(int j) { return SENS_FUN[j].ELEM; }
double f_dir(int j) { return SENS_FUN[j].DIR; }

// The cell functions receive a list position and map it to a bus through elem, so the same two
// columns work for either list.
std::vector<Fixed> bus_columns(int (*elem)(int)) {
  return {{"Bus", false, [elem](int r) { return bus_text(elem(r)); }},
          {"Bus Name", false, [elem](int r) { return bus_name(elem(r)); }}};
}

// The direction is looked up per row, so a branch named against its stored order shows its buses
// the way the user gave them.
std::vector<Fixed> branch_columns(int (*elem)(int), double (*dir)(int), const char* first, const char* first_name) {
  return {{first, false, [elem, dir](int r) { return num_text(first_bus(elem(r), dir(r))); }},
          {first_name, false, [elem, dir](int r) { return name_of_num(first_bus(elem(r), dir(r))); }},
          {"Bus 2 #Circ", false, [elem, dir](int r) { return second_bus_cell(elem(r), dir(r)); }},
          {"B2 Name", false, [elem, dir](int r) { return name_of_num(second_bus(elem(r), dir(r))); }}};
}

// Builds the leading columns for the element kind that fills the rows. The cells are closures that
// read the lists and the network when a row is written, so neither may change before the report is
// finished.
std::vector<Fixed> fixed_columns(int type, bool ctrl_rows) {
  std::vector<Fixed> v;
  auto add = [&v](std::vector<Fixed> more) { v.insert(v.end(), more.begin(), more.end()); };
  if (ctrl_rows) {
    switch (type) {
      case 1:
        add(bus_columns(c_elem));
        v.push_back({"BC_Pg(MW)", true, [](int i) { return fmt("(F7.1)", pg(c_elem(i))); }});
        v.push_back({"dPg(MW)", true, [](int i) { return fmt("(F7.1)", c_delta(i)); }});
        break;
      case 2:
        add(bus_columns(c_elem));
        v.push_back({"BC_PL (MW)", true, [](int i) { return fmt("(F7.1)", pl(c_elem(i))); }});
        v.push_back({"dPL (MW)", true, [](int i) { return fmt("(F7.1)", c_delta(i)); }});
        break;
      case 3:
        add(bus_columns(c_elem));
        v.push_back({"BC_V (pu)", true, [](int i) { return fmt("(F7.3)", volt(c_elem(i))); }});
        v.push_back({"dV (pu)", true, [](int i) { return fmt("(F7.3)", c_delta(i)); }});
        break;
      case 4:
      case 8:
        add(branch_columns(c_elem, c_dir, "Bus 1", "B1 Name"));
        // Branch openings have no step column, as their effect does not scale with a Delta.
        v.push_back({"BC_Flow (MVA)", true, [](int i) { return fmt("(F7.1)", SENS_CNTRL_BASE_MVA(i)); }});
        break;
      case 5:
      case 7:
        add(bus_columns(c_elem));
        v.push_back({"BC_QSht(Mvar)", true, [](int i) { return fmt("(F7.1)", qsh(c_elem(i))); }});
        v.push_back({"dQSht(Mvar)", true, [](int i) { return fmt("(F7.1)", c_delta(i)); }});
        break;
      case 6:
        add(branch_columns(c_elem, c_dir, "Bus 1", "B1 Name"));
        v.push_back({"BC_Tap (pu)", true, [](int i) { return fmt("(F7.3)", SENS_CNTRL_TAP(i)); }});
        v.push_back({"dTap (pu)", true, [](int i) { return fmt("(F8.4)", c_delta(i)); }});
        break;
      default:
        break;
    }
    return v;
  }
  switch (type) {
    case 1:
      add(branch_columns(f_elem, f_dir, "Bus1", "Bus1 Name"));
      v.push_back({"BC_Flow (MW)", true, [](int j) { return fmt("(F7.1)", SENS_FUN_BASE_FLOW(j)); }});
      break;
    case 4:
      add(branch_columns(f_elem, f_dir, "Bus 1", "B1 Name"));
      v.push_back({"BC_Flow (MW)", true, [](int j) { return fmt("(F7.1)", SENS_FUN_BASE_FLOW(j)); }});
      break;
    case 2:
    case 5:
    case 6:
      add(bus_columns(f_elem));
      v.push_back({"BC_V (pu)", true, [](int j) { return fmt("(F7.3)", volt(f_elem(j))); }});
      break;
    case 3:
      add(bus_columns(f_elem));
      v.push_back({"BC_V (pu)", false, [](int j) { return fmt("(F7.3)", volt(f_elem(j))); }});
      break;
    case 7:
    case 8:
      add(bus_columns(f_elem));
      v.push_back({"BC_Qg (Mvar)", true, [](int j) { return fmt("(F7.1)", qg(f_elem(j))); }});
      break;
    default:
      break;
  }
  return v;
}

// Tip of the data column of function j (controls in rows).
std::string function_tip(int type, int j) {
  // The default branch serves the types whose function is a bus voltage: 2, 3, 5 and 6.
  switch (type) {
    case 1:
    case 4:
      return branch_names(f_elem(j), f_dir(j)) + " BC_Flow=" + trim_both(fmt("(F7.1)", SENS_FUN_BASE_FLOW(j))) + "(MW)";
    case 7:
    case 8:
      return rt::FMT("('BC_Qg=',F7.1,'Mvar')", {qg(f_elem(j))});
    default:
      return rt::FMT("('BC_V=',F7.3,'pu')", {volt(f_elem(j))});
  }
}

// Tip of the data column of control i (functions in rows).
std::string control_tip(int type, int i) {
  // The default branch serves the opening types 4 and 8, whose tip is just the two bus names.
  const int k = c_elem(i);
  switch (type) {
    case 1: return rt::FMT("('BC_Pg=',F7.1,'MW  dPg=',F7.1,'MW')", {pg(k), c_delta(i)});
    case 2: return rt::FMT("('BC_PL=',F7.1,'MW  dPL=',F7.1,'MW')", {pl(k), c_delta(i)});
    case 3: return rt::FMT("('BC_V=',F7.3,'pu  dV=',F7.3,'pu')", {volt(k), c_delta(i)});
    case 5:
    case 7: return rt::FMT("('BC_QSht=',F7.1,'MVAR  dQSht=',F7.1,'MVAR')", {qsh(k), c_delta(i)});
    case 6: return rt::FMT("('BC_Tap=',F7.3,'pu  dTap=',F8.4,'pu')", {SENS_CNTRL_TAP(i), c_delta(i)});
    default: return branch_names(k, c_dir(i));
  }
}

// A change divided by the control's step; a step of zero (or, for a tap, a
// new ratio of zero) leaves the change itself.
double per_step(double change, double step) { return step != 0.0 && std::isfinite(change / step) ? change / step : change; }

// Gives one data cell, either the sensitivity index or the base value plus the change. i is a
// control and j a function whichever of them fills the rows. Flow and generation responses are in
// pu and are scaled by the MVA base; voltage responses are added as they stand.
std::string value_cell(int type, int i, int j, bool estimates) {
  const double m = SENS_M(i, j);
  const double b = base();
  const double d = c_delta(i);
  const int fk = f_elem(j);
  switch (type) {
    case 1:
      // With a base of 100, a response of 0.005 is a 0.5 MW change: a base flow of 80 gives the
      // estimate 80.5, and a step of 2 MW gives the index 0.25.
      return estimates ? fmt("(F7.1)", SENS_FUN_BASE_FLOW(j) + b * m) : fmt("(F7.1)", per_step(b * m, d));
    case 2:
      return estimates ? fmt("(F7.3)", volt(fk) + m) : fmt("(F8.4)", per_step(b * m, d));
    case 3:
    case 5:
      return estimates ? fmt("(F7.3)", volt(fk) + m) : fmt("(F8.4)", per_step(m, d));
    case 4: {
      const double f0 = SENS_FUN_BASE_FLOW(j);
      // When the opened branch is also the observed one, its flow drops to zero whatever the
      // matrix holds: the change is -f0 and the estimate comes out as 0.
      const double df = c_elem(i) == fk ? -f0 : b * m;
      return estimates ? fmt("(F7.1)", f0 + df) : fmt("(F7.1)", df);
    }
    case 6: {
      const double t0 = SENS_CNTRL_TAP(i);
      // BRANCH stores the reciprocal of the ratio shown, and d / den equals 1/t0 - 1/(t0 + d), the
      // size of the change in that stored value. For t0 = 1.0 and d = 0.01 it is 0.01 / 1.01 =
      // 0.0099, so a response of 0.005 gives an index of 0.505. A zero den shows the response
      // undivided.
      const double den = t0 * (t0 + d);
      return estimates ? fmt("(F7.3)", volt(fk) + m) : fmt("(F8.4)", den != 0.0 ? per_step(m, d / den) : m);
    }
    case 7:
    case 8:
      return estimates ? fmt("(F7.1)", qg(fk) + b * m) : fmt("(F7.1)", b * m);
    default:
      return std::string();
  }
}

// Exactly 24 characters go into the record per cell, which lets the reader find column c, from 0,
// at offset 24 * c.
void put_cell(std::string& rec, const std::string& text) {
  FText<24> c(text);
  rec.append(c.data(), 24);
}

// Writes the whole table of one type: the four header records, then one record per row. The
// control and function lists and the matrix must still be those of the same run, and the previous
// report is discarded at once, before it is known whether the new one can be built.
void report(int type, int& status) {
  status = status::OK;
  SENS_REPORT_OPEN_NEW();
  const bool ctrl_rows = IS_TRUE(SENS_CTRL_IN_ROWS);
  const bool estimates = IS_TRUE(SENS_REPORT_ESTIMATES);
  const std::vector<Fixed> fixed = fixed_columns(type, ctrl_rows);
  const int nfix = static_cast<int>(fixed.size());
  const int ndata = ctrl_rows ? SENS_FUN_COUNT : SENS_CNTRL_COUNT;
  const int nrows = ctrl_rows ? SENS_CNTRL_COUNT : SENS_FUN_COUNT;
  const int n = nfix + ndata;
  SENS_REPORT_ALLOC(n, status);
  // On failure the file is open but has no records, which SENS_REPORT_READ returns as an empty
  // table.
  if (status != 0) return;
  const Kind& kind = kKinds[type - 1];
  const char* heading = estimates ? kind.estimate_heading : kind.index_heading;

  // Data columns keep the initial true; the loop below overwrites the entries of the fixed
  // columns.
  std::vector<bool> numeric(static_cast<std::size_t>(n), true);
  for (int c = 0; c < nfix; ++c) {
    SENS_COL[static_cast<std::size_t>(c)] = fixed_title(fixed[static_cast<std::size_t>(c)].title);
    // The first column is the row key and gets an empty tip.
    SENS_TIP[static_cast<std::size_t>(c)] = c == 0 ? FText<60>() : FText<60>(heading);
    numeric[static_cast<std::size_t>(c)] = fixed[static_cast<std::size_t>(c)].number;
  }
  // These must agree with the control and function kinds of the type table in the study data,
  // because they decide whether an element index is used on BRANCH or on BUS.
  const bool fun_branch = type == 1 || type == 4;
  const bool ctrl_branch = type == 4 || type == 6 || type == 8;
  for (int k = 1; k <= ndata; ++k) {
    // Data columns follow the fixed ones: with 4 fixed columns, element 1 goes to position 4, the
    // fifth column.
    const std::size_t c = static_cast<std::size_t>(nfix + k - 1);
    if (ctrl_rows) {
      SENS_COL[c] = data_title(fun_branch ? branch_title(f_elem(k), f_dir(k)) : bus_title(f_elem(k)));
      SENS_TIP[c] = function_tip(type, k);
    } else {
      SENS_COL[c] = data_title(ctrl_branch ? branch_title(c_elem(k), c_dir(k)) : bus_title(c_elem(k)));
      SENS_TIP[c] = control_tip(type, k);
    }
  }
  // Mode word k is the sort mode of column k + 1 (column 1 is the row key);
  // the last word is written for the layout's sake.
  for (int k = 1; k <= n; ++k) {
    // With three columns flagged text, text, number the words are 0, -1, -1. The k < n test also
    // keeps the flag lookup inside the vector.
    SENS_REPMOD[static_cast<std::size_t>(k - 1)] = k < n ? (numeric[static_cast<std::size_t>(k)] ? -1 : 0) : -1;
  }

  // From here the order of the writes is the file layout; the reader goes by position and would
  // misread a header record that was moved.
  std::string rec;
  put_i32(rec, nrows);
  put_i32(rec, n);
  write_record(rec);
  rec.clear();
  for (const FText<24>& t : SENS_COL) rec.append(t.data(), 24);
  write_record(rec);
  rec.clear();
  for (std::int32_t m : SENS_REPMOD) put_i32(rec, m);
  write_record(rec);
  rec.clear();
  for (const FText<60>& t : SENS_TIP) rec.append(t.data(), 60);
  write_record(rec);

  for (int r = 1; r <= nrows; ++r) {
    rec.clear();
    for (const Fixed& f : fixed) put_cell(rec, f.cell(r));
    // The loop index is the function when controls are in rows and the control otherwise, so the
    // arguments swap to keep control first.
    for (int k = 1; k <= ndata; ++k) put_cell(rec, ctrl_rows ? value_cell(type, r, k, estimates) : value_cell(type, k, r, estimates));
    write_record(rec);
  }
  // Releases the column arrays alone; the records stay readable until the file is closed or opened
  // anew.
  SENS_REPORT_FREE(status);
}

}  // namespace

// ------------------------------------------------------------ base values of the elements

double SENS_FUN_BASE_FLOW(int j) {
  const int b = f_elem(j);
  if (b < 1 || b > BRANCH_COUNT) return 0.0;
  // The flow is taken at the bus named first, so a branch with direction -1 is measured at its
  // TOBUS end and the sign follows the user's naming.
  const int p = BUS_FIND_INDEX(first_bus(b, f_dir(j)));
  if (p == 0) return 0.0;
  double mw = 0.0, mvar = 0.0;
  BRANCH_FLOW_AT_END(b, p, mw, mvar);
  return mw;
}

// Takes the larger apparent power of the two ends, which differ by the branch's own losses and
// charging: 30 + j40 at one end is 50 MVA, 29 + j42 at the other is 51.04, and 51.04 is returned.
double SENS_CNTRL_BASE_MVA(int i) {
  const int b = c_elem(i);
  if (b < 1 || b > BRANCH_COUNT) return 0.0;
  double p1 = 0.0, q1 = 0.0, p2 = 0.0, q2 = 0.0;
  BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), p1, q1);
  BRANCH_FLOW_AT_END(b, BUS_FIND_INDEX(BRANCH[b].TOBUS), p2, q2);
  const double s1 = std::sqrt(p1 * p1 + q1 * q1);
  const double s2 = std::sqrt(p2 * p2 + q2 * q2);
  return s2 > s1 ? s2 : s1;
}

// Returns the ratio as the reciprocal of the stored value, so a stored 0.8 reads as 1.25. An
// invalid position, a bad branch index or a stored 0 gives 0, which value_cell handles through its
// zero test.
double SENS_CNTRL_TAP(int i) {
  if (i <= 0 || i > SENS_CNTRL.capacity()) return 0.0;
  const int b = c_elem(i);
  if (b < 1 || b > BRANCH_COUNT || BRANCH[b].TAP == 0.0) return 0.0;
  return 1.0 / BRANCH[b].TAP;
}

// ------------------------------------------------------------ the eight kinds

void SENS_DPF_DPG(int& status) { report(1, status); }
// The number passed by each of these wrappers is the type code and alone selects columns, headings
// and formulas; SENS_TYPE is not consulted, so the caller must pick the wrapper that fits the
// lists.
void SENS_DV_DPL(int& status) { report(2, status); }
void SENS_DV_DV(int& status) { report(3, status); }
void SENS_DPF_DPF(int& status) { report(4, status); }
void SENS_DV_DQSH(int& status) { report(5, status); }
void SENS_DV_DTAP(int& status) { report(6, status); }
void SENS_DQG_DQSH(int& status) { report(7, status); }
void SENS_DQG_DPF(int& status) { report(8, status); }

// ------------------------------------------------------------ the report file

bool SENS_REPORT_IS_OPEN() { return g_open; }

// Opening discards earlier records, so one report is held at a time.
void SENS_REPORT_OPEN_NEW() {
  g_records.clear();
  g_open = true;
}

// Swapping with an empty vector gives the memory back, which clear need not do.
void SENS_REPORT_CLOSE() {
  g_open = false;
  std::vector<std::string>().swap(g_records);
}

// Refers to the live records, so what the caller sees changes with the next open or close; the
// list is empty while the file is closed.
const std::vector<std::string>& SENS_REPORT_RECORDS() { return g_records; }

// A negative count is taken as 0 before the conversion, which would otherwise turn it into a huge
// size. After a failure the arrays can differ in length and must not be used.
void SENS_REPORT_ALLOC(int n, int& status) {
  status = status::OK;
  const std::size_t m = static_cast<std::size_t>(std::max(n, 0));
  try {
    SENS_REPMOD.assign(m, 0);
    SENS_COL.assign(m, FText<24>());
    SENS_TIP.assign(m, FText<60>());
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

void SENS_REPORT_FREE(int& status) {
  status = status::OK;
  std::vector<std::int32_t>().swap(SENS_REPMOD);
  std::vector<FText<24>>().swap(SENS_COL);
  std::vector<FText<60>>().swap(SENS_TIP);
}

// Rebuilds a table from the records, checking lengths before each read. True means that the file
// is open, not that the table is complete: missing header records give an empty table.
bool SENS_REPORT_READ(SensReportTable& t) {
  t = SensReportTable{};
  if (!g_open) return false;
  if (g_records.size() < 4 || g_records[0].size() < 8) return true;
  t.rows = get_i32(g_records[0], 0);
  t.columns = get_i32(g_records[0], 4);
  // The recorded column count is kept in t.columns, so a report of 74 columns shows 74 there while
  // 50 titles and 49 cells per row are returned.
  const int nc = std::min(t.columns, 50);
  if (nc < 1 || t.rows < 0) return true;
  // Without a NUL, find returns npos and the whole field is kept.
  const auto cut = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  for (int c = 0; c < nc; ++c) {
    const std::size_t at24 = static_cast<std::size_t>(c) * 24, at60 = static_cast<std::size_t>(c) * 60;
    if (g_records[1].size() >= at24 + 24) t.titles.push_back(cut(g_records[1].substr(at24, 24)));
    // Since the mode words are shifted by one column, t.modes[k] belongs to t.cells[r][k] and no
    // further adjustment is needed.
    if (g_records[2].size() >= static_cast<std::size_t>(c) * 4 + 4) t.modes.push_back(get_i32(g_records[2], static_cast<std::size_t>(c) * 4));
    if (g_records[3].size() >= at60 + 60) t.tips.push_back(g_records[3].substr(at60, 60));
  }
  // Row records start at position 4. Reading ends at the last record present, or at a row too
  // short for the columns wanted, so keys can hold fewer entries than t.rows.
  for (int r = 0; r < t.rows && static_cast<std::size_t>(r) + 4 < g_records.size(); ++r) {
    const std::string& rec = g_records[static_cast<std::size_t>(r) + 4];
    if (rec.size() < static_cast<std::size_t>(nc) * 24) break;
    t.keys.push_back(rec.substr(0, 20));
    std::vector<std::string> row;
    // Starts at 1 because column 0 has already gone into keys. Of each 24-character cell the first
    // 15 are kept, which is enough for the formatted numbers, at most 8 wide.
    for (int c = 1; c < nc; ++c) row.push_back(rec.substr(static_cast<std::size_t>(c) * 24, 15));
    t.cells.push_back(std::move(row));
  }
  return true;
}

}  // namespace kelvora
