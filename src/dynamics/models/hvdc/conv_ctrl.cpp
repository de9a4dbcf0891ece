// Converter control records of the DC links: the rectifier and inverter
// tables (record i belongs to link i), their commit after a read, the state
// counts, the two dispatchers by control type, and what the control types
// share (data-line values, editor titles, the voltage-dependent current order
// limiter).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/hvdc/hvdc_internal.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

Table<CONV_CTRL_REC> RETCTRL, INVCTRL;
CONV_CTRL_REC RETCTRL_STAGED, INVCTRL_STAGED;
// Points at the staged record or into the table, so it has to be reset before the table is
// released.
CONV_CTRL_REC* RETCTRL_CURRENT = &RETCTRL_STAGED;
CONV_CTRL_REC* INVCTRL_CURRENT = &INVCTRL_STAGED;

namespace {

bool holds(const Table<CONV_CTRL_REC>& t, int i) { return t.allocated() && i >= 1 && i <= t.count(); }

void commit(Table<CONV_CTRL_REC>& table, CONV_CTRL_REC*& current, CONV_CTRL_REC& staged, int type, int i) {
  // Tested against the capacity, not the count, because record i may be new. An index outside the
  // table stores nothing, but the staged record still becomes current again.
  if (table.allocated() && i >= 1 && i <= table.capacity()) {
    // Record i belongs to link i, so the count jumps over links without a control: with 1 record,
    // committing i = 3 makes it 3. It is not lowered here.
    if (table.count() < i) table.set_count(i);
    if (type != 0) {
      // Copies whatever the current reference points at, so no request on another link's control
      // may come between the parse and this commit.
      table[i] = *current;
    } else {
      // The other fields keep their old contents; the state counts and the dispatcher therefore
      // look at the type first.
      table[i].type = 0;
    }
  }
  current = &staged;
}

// Type 0 means no control of the family; other unknown types are reported.
void dispatch(const char* tag, Table<CONV_CTRL_REC>& table, void (*one)(int, int, int&, double&),
              void (*two)(int, int, int&, double&), int mode, int i, int& count, double& value) {
  int type = 0;
  if (mode == DYN_MODE_READ) {
    value = 0.0;
    // No record exists yet while a line is read, so the caller passes the control type in i.
    type = i;
  } else {
    // A missing record counts as type 0: the request returns with count and value untouched, so at
    // initialisation the next free position passes through unchanged.
    type = holds(table, i) ? table[i].type : 0;
  }
  switch (type) {
    case 0: return;
    case 1: one(mode, i, count, value); return;
    case 2: two(mode, i, count, value); return;
    default:
      MSG_WRITE_NO_MODEL(tag, type, EXTNUM{});
      // Outside the read mode value is no verdict; in mode 6 it carries the caller's derivative,
      // so it is left alone.
      if (mode == DYN_MODE_READ) value = -1.0;
      DYN_STATUS = status::DATA_ERROR;
      return;
  }
}

}  // namespace

void CONV_CTRL_FREE(int& status) {
  status = 0;
  // Both references leave the tables before the release, or they would point into freed records.
  RETCTRL_CURRENT = &RETCTRL_STAGED;
  INVCTRL_CURRENT = &INVCTRL_STAGED;
  if (RETCTRL.allocated()) RETCTRL.release();
  if (INVCTRL.allocated()) INVCTRL.release();
}

void CONV_CTRL_ALLOC(int& status) {
  CONV_CTRL_FREE(status);
  if (status != 0) return;
  const int n = std::max(DCPOLE_COUNT(), 0);
  // The capacity equals the number of poles, which is also the highest link index a commit
  // accepts.
  if (!RETCTRL.allocate(n) || !INVCTRL.allocate(n)) status = status::ALLOC_FAILED;
}

// The type is tested because a record cleared by a commit of type 0 still holds its former
// nstates.
int RETCTRL_STATE_COUNT(int i) { return holds(RETCTRL, i) && RETCTRL[i].type != 0 ? RETCTRL[i].nstates : 0; }
int INVCTRL_STATE_COUNT(int i) { return holds(INVCTRL, i) && INVCTRL[i].type != 0 ? INVCTRL[i].nstates : 0; }

void RETCTRL_COMMIT(int type, int i) { commit(RETCTRL, RETCTRL_CURRENT, RETCTRL_STAGED, type, i); }
void INVCTRL_COMMIT(int type, int i) { commit(INVCTRL, INVCTRL_CURRENT, INVCTRL_STAGED, type, i); }

void HVDC_REC_CTRL_RUN(int mode, int i, int& count, double& value) {
  dispatch("Retif CC", RETCTRL, RECT_CTRL1_MODEL, RECT_CTRL2_MODEL, mode, i, count, value);
}

void HVDC_INV_CTRL_RUN(int mode, int i, int& count, double& value) {
  dispatch("Inver CC", INVCTRL, INV01_MODEL, INV02_MODEL, mode, i, count, value);
}

namespace hvdc {

CONV_CTRL_REC& control_of(Table<CONV_CTRL_REC>& table, CONV_CTRL_REC& staged, CONV_CTRL_REC*& current, int mode,
                          int i) {
  // Parsing into the staged record keeps a line that fails to read from damaging the table's
  // record; the values reach the table through the commit.
  if (mode == DYN_MODE_READ || mode == DYN_MODE_EDIT_PARSE || !holds(table, i)) {
    current = &staged;
  } else {
    current = &table[i];
  }
  return *current;
}

bool parse_values(std::string_view line, std::span<const int> positions, CONV_CTRL_REC& r, int& ios) {
  std::vector<rt::Target> targets;
  targets.reserve(positions.size());
  // The targets refer to the record's own fields, so the read fills r directly. Positions are
  // indices into p[1..54] and are not checked here.
  for (int p : positions) targets.push_back(rt::Target::of(r.p[p]));
  ios = rt::LIST_READ_FINITE(line, targets);
  return ios == rt::IOSTAT_OK;
}

bool values_usable(std::span<const int> positions, CONV_CTRL_REC& r, std::string_view tag, const EXTNUM& bus) {
  std::vector<rt::Target> targets;
  for (int p : positions) targets.push_back(rt::Target::of(r.p[p]));
  return CHECK_LINE_VALUES(MODEL_PLACE(tag, bus), targets, "DC link refused.");
}

std::string format_values(const CONV_CTRL_REC& r, std::span<const int> positions, std::span<const int> degrees,
                          std::optional<int> flag) {
  // Each value as F10.3 and one blank; only a value three decimals would
  // change (or that does not fit) is written with the digits it needs, which
  // the line's free-format reader takes as well.
  std::vector<rt::Value> items;
  items.reserve(positions.size() + 1);
  for (int p : positions) {
    const bool deg = std::find(degrees.begin(), degrees.end(), p) != degrees.end();
    // The stored radians and the factor back to them go along with the degrees: 0.5235988 rad is
    // written as 30.000.
    items.push_back(deg ? rt::Value::converted(r.p[p] * kRadToDeg, r.p[p], kDegToRad) : rt::Value(r.p[p]));
  }
  // Four positions and a flag give (4(F10.3,1X),I1); the items must be in the same number and
  // order as the format's fields.
  std::string format = "(" + std::to_string(positions.size()) + "(F10.3,1X)";
  if (flag) {
    items.emplace_back(*flag);
    format += ",I1";
  }
  format += ")";
  std::vector<std::string> records;
  rt::ExactWrite how;
  rt::FORMAT_WRITE_EXACT(format, items, records, how);
  return records.empty() ? std::string() : records.front();
}

void put_titles(int list, std::span<const char* const> titles) {
  auto& slots = list == 1 ? TITL1 : TITL2;
  // Every slot is voided first so that titles of an earlier, longer line do not remain. Slots
  // count from 1 and titles from 0; titles beyond the last slot are dropped.
  for (std::size_t k = 1; k <= DYN_TITLE_SLOTS; ++k) slots[k] = "void";
  for (std::size_t k = 0; k < titles.size() && k + 1 <= DYN_TITLE_SLOTS; ++k) slots[k + 1] = titles[k];
}

// Starts the limiter at rest: both filters and the remembered voltage equal v, and the remembered
// ratio equals the ratio.
void vdcol_start(CONV_CTRL_REC& r, double v, double upper) {
  r.p[35] = r.p[36] = r.p[44] = v;
  // The same as v / clamp(v, 0.35, 1), the ratio a step gives once the second filter has settled
  // at v: 1.1 gives 1.1, 0.7 gives 1, and 0.21 gives 0.6.
  const double ratio = v > 1.0 ? v : (v >= 0.35 ? 1.0 : v / 0.35);
  r.p[37] = r.p[46] = ratio;
  r.p[38] = CLAMP_TO_LIMITS(ratio, r.p[1], upper);
}

double vdcol_step(CONV_CTRL_REC& r, double v, double h, const VdcolTimes& t, double upper) {
  // The voltage of the previous step, needed by both filters below; p[44] may be overwritten only
  // after they have run.
  const double prev = r.p[44];
  r.p[35] = LAG_IMPLICIT_STEP_2T(v - prev, prev, v, r.p[35], t.v_rise, t.v_fall, h);
  // Below this the second filter holds what it had.
  if (r.p[35] > 0.13) r.p[36] = LAG_IMPLICIT_STEP(prev, v, r.p[36], r.p[8], h);
  r.p[44] = v;
  // A sudden drop lowers the ratio until the second filter follows: v = 0.5 with the filter at 0.8
  // gives 0.625, and 1 once the filter reaches 0.5. The lower bound 0.35 also keeps the divisor
  // away from 0.
  const double ratio = v / std::clamp(r.p[36], 0.35, 1.0);
  r.p[37] = ratio;
  // p[46] still holds the previous step's ratio here, so it is updated after this call.
  const double out = LAG_IMPLICIT_STEP_2T(ratio - r.p[46], r.p[46], ratio, r.p[38], t.lim_rise, t.lim_fall, h);
  r.p[46] = ratio;
  // The limited value is stored, and the next step's lag starts from it, so the lag does not run
  // on beyond its limits.
  r.p[38] = out < r.p[1] ? r.p[1] : std::min(out, upper);
  return r.p[38];
}

// With a ratio of 1.2, a voltage of 0.9 becomes 0.75; a ratio of 0 returns the voltage unchanged
// instead of dividing by it.
double per_unit_dc(const HVDC_REC& link, double vd) { return link.vdc_ratio != 0.0 ? vd / link.vdc_ratio : vd; }

void data_lines(int mode, const std::string& a, const std::string& b, std::span<const char* const> titles1,
                std::span<const char* const> titles2, int& count) {
  DYN_SET_LINE(DBF1[1], a);
  DYN_SET_LINE(DBF2[1], b);
  if (mode == DYN_MODE_WRITE) {
    // Trailing blanks are cut from copies, so the exchange lines set above keep the text as
    // formatted. A failed write sets the status, and the other line is still tried.
    for (std::string s : {a, b}) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (DYN_WRITE_DATA_LINE(s) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
    }
  } else {
    put_titles(1, titles1);
    put_titles(2, titles2);
  }
  // Taken from the titles in the write mode too, so callers must pass them even when no title is
  // shown.
  DYN_EDIT_NF1 = static_cast<int>(titles1.size());
  DYN_EDIT_NF2 = static_cast<int>(titles2.size());
  DYN_EDIT_NL1 = DYN_EDIT_NL2 = 1;
  count = 1;
}

// Puts two complete rows, x1 then x2, each closed here; the caller must have no row open and must
// keep this order.
void current_controller_rows(const CONV_CTRL_REC& r, const HVDC_REC& link, double ki) {
  const int x1 = r.first, x2 = r.first + 1;
  TDS_JAC_PUT(link.first, -1, 1.0);
  TDS_JAC_PUT(x1, -1, -1.0);
  TDS_JAC_END_ROW();
  // The entry is positive because the integrated error grows with the measured current.
  TDS_JAC_PUT(x1, 0, ki * TDS_STATE_FREE_COEF(x2));
  // The integrator does not depend on itself, yet its own column gets an explicit zero entry.
  TDS_JAC_PUT(x2, -1, 0.0);
  TDS_JAC_END_ROW();
}

// Chain rule through the firing angle: d is the row's derivative by the angle, so d = -0.5 and kp
// = 2 give -1 and -0.5. At a limit both entries are still put, as zeros. The row stays open, since
// the caller may add further entries.
void output_entries(const CONV_CTRL_REC& r, double kp, double d, double inside) {
  TDS_JAC_PUT(r.first, 0, kp * d * inside);
  TDS_JAC_PUT(r.first + 1, 0, d * inside);
}

// k is the variable number when a title is asked for and receives the result when the list is;
// value matters in the value mode alone.
void plot_modes(int mode, int& k, std::span<const char* const> names, const char* keyword, double value) {
  switch (mode) {
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(names, k); return;
    case DYN_MODE_PLOT_VALUE: TREND_PUT_VALUE(value); return;
    case DYN_MODE_PLOT_LIST: k = DYN_NAMES_PLOT_LIST(keyword, names); return;
    default: return;
  }
}

// Numbers outside 3 to 7 give 0, so a control type has to handle its own variables before falling
// back on this.
double shared_plot_value(const CONV_CTRL_REC& r, int k) {
  switch (k) {
    case 3: return r.p[35];
    case 4: return r.p[36];
    case 5: return r.p[37];
    case 6: return r.p[38];
    case 7: return r.p[30];
    default: return 0.0;
  }
}

}  // namespace hvdc

}  // namespace kelvora
