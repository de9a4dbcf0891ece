/*
 * Simulates a transformer branch whose tap moves during a run, in a continuous variant and a
 * stepping one, told apart by a constant Kind row. Data lines become records in the ULTC table by
 * way of the work record ULTC_TEMP. init then claims consecutive solver variables from First: real
 * and imaginary series current, tap and, for OLTC01, a filter state. jacobian and residual
 * describe the same equations and must change together. The closed status that init or jacobian
 * stores in BothClosed steers residual, where band_logic's Command also drives the OLTC02 tap.
 */
#include "dynamics/models/compensator/oltc.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// What sets the two models apart. The titles follow the order in which parse_line reads the
// fields, so a change to one needs the same change in the other.
struct Kind {
  int type;
  const char* keyword;  // of the data file
  const char* tag;      // model name in messages
  const char* registry_name;
  int states;
  const char* titles[7];
  int more_lines;  // what modes -1 and -3 return in arg
};

const Kind kOltc01{OLTC01_TYPE, "OLTC1", "OLTC01", "OLTC    ", 4,
                   {"Bus From", "Bus To", "Ka", "Ta(s)", "ID", "BFName", "BTName"}, 1};
const Kind kOltc02{OLTC02_TYPE, "OLTC2", "OLTC02", "OLTC02  ", 3,
                   {"Bus From", "Bus To", "Td(s)>0", "Tc(s)>0", "ID", "BFName", "BTName"}, 0};
constexpr const char* kPlots[] = {"Tap", "Vref"};

// Lead and lag of the continuous model's voltage filter, whatever a file holds.
constexpr double kTb = 0.1, kTc = 2.0;

bool valid(int i) { return i >= 1 && i <= ULTC_COUNT(); }

EXTNUM bus_from(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

// The two reals of the line are Ka and Ta (OLTC01) or Td and Tc (OLTC02).
double& first_real(ULTC_REC& r, const Kind& k) { return k.type == OLTC01_TYPE ? r.Ka : r.Td; }
double& second_real(ULTC_REC& r, const Kind& k) { return k.type == OLTC01_TYPE ? r.Ta : r.Tstep; }

// Parses the data line into rec; false (status 7000, no message) when it
// does not read, a line that ends before its last field included (fields
// after a "/" keep their values).
bool parse_line(const Kind& k, ULTC_REC& rec, std::string_view line) {
  // The locals start from the record's own values; that is what lets a field left out of the line
  // keep its value.
  FText<9> from = EXTNUM_TO_TEXT(rec.FromBus), to = EXTNUM_TO_TEXT(rec.ToBus);
  FText<12> fname = " ", tname = " ";
  FText<2> id = rec.Id;
  double x1 = first_real(rec, k), x2 = second_real(rec, k);
  const rt::Target targets[] = {rt::Target::of(from), rt::Target::of(to),    rt::Target::of(x1),
                                rt::Target::of(x2),   rt::Target::of(id),    rt::Target::of(fname),
                                rt::Target::of(tname)};
  int ios = rt::LIST_READ_FINITE(line, targets);
  if (ios != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return false;
  }
  // From here on rec is changed, and a refusal below leaves it half updated; the callers therefore
  // pass a scratch record, not the table's.
  rec.Type = k.type;
  rec.FromBus = bus_from(from);
  rec.ToBus = bus_from(to);
  if (!CHECK_LINE_VALUES(MODEL_PLACE(k.tag, rec.FromBus), targets, "Record refused.")) return false;
  ID2_ADJUSTL(id);
  if (id == FText<2>("0 ")) id = "1 ";
  rec.Id = id;
  if (!BUS_RESOLVE_REF(rec.FromBus, fname.view())) rec.FromBus = EXTNUM{};
  if (!BUS_RESOLVE_REF(rec.ToBus, tname.view())) rec.ToBus = EXTNUM{};
  if (k.type == OLTC01_TYPE) {
    rec.Tb = kTb;
    rec.Tc = kTc;
    CHECK_PARAM_OR_DEFAULT(k.tag, "Ta  ", rec.FromBus, x2);
  } else {
    CHECK_PARAM_OR_DEFAULT(k.tag, "Td  ", rec.FromBus, x1);
    CHECK_PARAM_OR_DEFAULT(k.tag, "Tc  ", rec.FromBus, x2);
  }
  first_real(rec, k) = x1;
  second_real(rec, k) = x2;
  rec.States = k.states;
  return true;
}

// The bus names are written as xx because parse_line needs all seven values on the line.
std::string format_line(const Kind& k, ULTC_REC& r) {
  const double x1 = k.type == OLTC01_TYPE ? std::abs(r.Ka) : r.Td;
  return " " + EXTNUM_TO_TEXT(r.FromBus).str() + " " + EXTNUM_TO_TEXT(r.ToBus).str() + DYN_F10_3_FIELD(x1) +
         DYN_F10_3_FIELD(second_real(r, k)) + " " + r.Id.str() + rt::FMT("(2(1X,A12))", {" xx ", " xx "});
}

void read(const Kind& k) {
  std::string line;
  if (DYN_READ_DATA_LINE(line) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    return;
  }
  ULTC_REC rec;
  rec.FromBus = ULTC_TEMP.FromBus;
  rec.ToBus = ULTC_TEMP.ToBus;
  if (!parse_line(k, rec, line)) return;
  ULTC_TEMP = rec;
  if (ULTC_COUNT() >= ULTC_CAPACITY) {
    MSG_WRITE_CAPACITY("OLTC    ");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  ULTC_CUR = &ULTC_TEMP;
  bool found = false;
  if (!ULTC_LINK_BRANCH_REPORT(found)) {
    DYN_WARN_BUS_NOT_FOUND("OLTC    ", ULTC_TEMP.FromBus);
    return;
  }
  ULTC_APPEND(k.type, k.registry_name, k.states);
}

void edit_parse(const Kind& k, int i) {
  // The edit starts from a copy of the instance, so fields left out keep their values and a failed
  // parse leaves the table record unchanged.
  ULTC_TEMP = ULTC(i);
  ULTC_CUR = &ULTC_TEMP;
  if (!parse_line(k, ULTC_TEMP, DYN_EDIT_LINE)) return;
  ULTC_TEMP.DinIndex = ULTC(i).DinIndex;
  ULTC(i) = ULTC_TEMP;
}

void format(const Kind& k, int i, int mode, int& arg) {
  ULTC_REC& r = ULTC(i);
  DYN_SET_LINE(DYN_EDIT_LINE, format_line(k, r));
  if (mode == DYN_MODE_WRITE) {
    const rt::Value kw[] = {k.keyword};
    std::string text = DYN_EDIT_LINE;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw)) != rt::IOSTAT_OK || DYN_WRITE_DATA_LINE(text) != rt::IOSTAT_OK)
      DYN_STATUS = status::READ_ERROR;
  } else {
    for (std::size_t c = 1; c <= DYN_TITLE_SLOTS; ++c) TITL0[c] = "void";
    for (std::size_t c = 0; c < 7; ++c) TITL0[c + 1] = k.titles[c];
    DYN_EDIT_NF0 = 7;
    DYN_EDIT_NL1 = 0;
  }
  arg = k.more_lines;
}

// Takes the record out of the run: model then skips its equations and band logic. init has not
// advanced arg at this point, so the record uses no solver variables.
void drop(ULTC_REC& r, int entry) {
  r.Active = L_FALSE;
  DIN_SET_FLAGS(entry, L_FALSE);
}

// arg comes in as the first free solver variable and goes out just past the last one taken: an
// OLTC01 record entered with 101 takes 101 to 104 and returns 105.
void init(const Kind& k, ULTC_REC& r, int& arg, int entry) {
  const int p = arg;
  r.First = p;
  ULTC_CUR = &r;
  bool found = false;
  if (!ULTC_LINK_BRANCH(found)) return drop(r, entry);
  r.FromIndex = BUS_FIND_INDEX(r.FromBus);
  r.ToIndex = BUS_FIND_INDEX(r.ToBus);
  const int f = r.FromIndex, t = r.ToIndex, c = r.CtrlBusIndex;
  // The indices address the voltage array, where bus k has its real part at 2k - 1 and its
  // imaginary part at 2k, so each must lie within 1 to TDS.nb.
  if (f <= 0 || t <= 0 || c <= 0 || f > TDS.nb || t > TDS.nb || c > TDS.nb) return drop(r, entry);
  r.Active = L_TRUE;
  BRANCH_REC& b = BRANCH[r.BranchIndex];
  if (k.type == OLTC01_TYPE) {
    // Room in the network matrix for the coupling through the controlled voltage.
    if (c != f) {
      TDS_NET_ADD_OFFDIAG(f, c, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(c, f, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    }
    if (c != t) {
      TDS_NET_ADD_OFFDIAG(t, c, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
      TDS_NET_ADD_OFFDIAG(c, t, 0.0, 0.0, DYN_NET_OFFDIAG_NEXT);
    }
  }
  // The series current at the to end from the power-flow voltages; then
  // the series path leaves the network matrix (the shunts at the branch's
  // ends stay in it while the branch is closed).
  const Table<double>& v = TDS_VN();
  const double a = b.TAP;
  const double dr = v[2 * t - 1] - a * v[2 * f - 1], di = v[2 * t] - a * v[2 * f];
  Table<double>& y = TDS_YN();
  const bool closed = BRANCH_IS_CLOSED(r.BranchIndex);
  r.BothClosed = closed ? L_TRUE : L_FALSE;
  // Series admittance times the voltage across it, to end minus tap times from end. With SeriesG
  // 0, SeriesB -10, dr 0.01 and di 0 the current is 0 - j0.1.
  y[p] = closed ? r.SeriesG * dr - r.SeriesB * di : 0.0;
  y[p + 1] = closed ? r.SeriesB * dr + r.SeriesG * di : 0.0;
  BRANCH_NET_CARRY_SERIES(r.BranchIndex);
  TDS_SET_TIME_CONSTANT(p, 0.0);
  TDS_SET_TIME_CONSTANT(p + 1, 0.0);
  TDS_SET_TIME_CONSTANT(p + 2, k.type == OLTC01_TYPE ? r.Ta : r.Tstep);
  // The value goes in first because TDS_LIMIT_STATE is given only the variable's number and its
  // limits. The limits are sorted, so TAPMIN and TAPMAX may be stored in either order.
  y[p + 2] = a;
  y[p + 2] = TDS_LIMIT_STATE(p + 2, std::min(b.TAPMIN, b.TAPMAX), std::max(b.TAPMIN, b.TAPMAX));
  b.SIMTAP = 0.0;
  if (k.type == OLTC01_TYPE) {
    y[p + 3] = 0.0;
    TDS_SET_TIME_CONSTANT(p + 3, r.Tc);
  }
  r.Command = r.VError = r.Timer = 0.0;
  arg = p + k.states;
  TDS_MODEL_LIST_ADD(p, p + k.states - 1);
}

// An open branch carries no current and its tap stands at the power-flow
// tap, from which it starts again when the branch closes: the transformer
// comes back as the case has it (a tap of 0 would make it a path to ground
// at its to bus).
void hold_open(const Kind& k, const ULTC_REC& r) {
  Table<double>& y = TDS_YN();
  const int p = r.First;
  y[p] = y[p + 1] = 0.0;
  y[p + 2] = r.Tap0;
  // Clearing the filter keeps an old voltage error from acting on the tap when the branch closes.
  if (k.type == OLTC01_TYPE) y[p + 3] = 0.0;
}

// Puts the derivatives of residual's equations. TDS_JAC_PUT names only the column, so rows are
// told apart by their order: p, p + 1, p + 2 and, for OLTC01, p + 3, each ended by
// TDS_JAC_END_ROW. TDS_JAC_ADD_B takes a row's dependence on bus voltages, TDS_JAC_ADD_C a bus's
// dependence on the states.
void jacobian(const Kind& k, ULTC_REC& r) {
  const int p = r.First, f = r.FromIndex, t = r.ToIndex, c = r.CtrlBusIndex;
  const double g = r.SeriesG, bs = r.SeriesB;
  Table<double>& y = TDS_YN();
  const Table<double>& v = TDS_VN();
  const double a = y[p + 2];
  const double vrf = v[2 * f - 1], vif = v[2 * f];
  TDS_JAC_PUT(p, -1, -1.0);
  TDS_JAC_PUT(p + 2, 0, bs * vif - g * vrf);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-g * a, p, 2 * f - 1);
  TDS_JAC_ADD_B(bs * a, p, 2 * f);
  TDS_JAC_ADD_B(g, p, 2 * t - 1);
  TDS_JAC_ADD_B(-bs, p, 2 * t);
  TDS_JAC_PUT(p + 1, -1, -1.0);
  TDS_JAC_PUT(p + 2, 0, -bs * vrf - g * vif);
  TDS_JAC_END_ROW();
  TDS_JAC_ADD_B(-bs * a, p + 1, 2 * f - 1);
  TDS_JAC_ADD_B(-g * a, p + 1, 2 * f);
  TDS_JAC_ADD_B(bs, p + 1, 2 * t - 1);
  TDS_JAC_ADD_B(g, p + 1, 2 * t);
  const bool closed = BRANCH_IS_CLOSED(r.BranchIndex);
  r.BothClosed = closed ? L_TRUE : L_FALSE;
  if (k.type == OLTC01_TYPE) {
    // This factor multiplies the whole tap row, as the tap stops answering to its inputs while it
    // is held at a limit.
    const double free = TDS_STATE_FREE_COEF(p + 2);
    TDS_JAC_PUT(p + 2, 0, -free);
    TDS_JAC_PUT(p + 3, 0, r.Ka * r.Side * free);
    TDS_JAC_END_ROW();
    TDS_JAC_PUT(p + 3, -1, -1.0);
    TDS_JAC_END_ROW();
    const double vrc = v[2 * c - 1], vic = v[2 * c];
    const double vc = std::max(std::hypot(vrc, vic), 1e-5);
    // An open branch writes zeros at the same positions, matching the zero derivatives that
    // residual sets.
    const double s = closed ? 1.0 : 0.0;
    const double lead = r.Ka * r.Side * free * r.Tb / r.Tc;
    TDS_JAC_ADD_B(-s * lead * vrc / vc, p + 2, 2 * c - 1);
    TDS_JAC_ADD_B(-s * lead * vic / vc, p + 2, 2 * c);
    TDS_JAC_ADD_B(-s * (1.0 - r.Tb / r.Tc) * vrc / vc, p + 3, 2 * c - 1);
    TDS_JAC_ADD_B(-s * (1.0 - r.Tb / r.Tc) * vic / vc, p + 3, 2 * c);
  } else {
    TDS_JAC_PUT(p + 2, 0, 0.0);
    TDS_JAC_END_ROW();
  }
  // Must come before the entries below, which read the currents and the tap from y.
  if (!closed) hold_open(k, r);
  // The signs are opposite to the injections in residual: tap times current enters at the from bus
  // and gives -y[p + 2], the reversed current enters at the to bus and gives 1.
  TDS_JAC_ADD_C(-y[p + 2], 2 * f - 1, p);
  TDS_JAC_ADD_C(0.0, 2 * f - 1, p + 1);
  TDS_JAC_ADD_C(-y[p], 2 * f - 1, p + 2);
  TDS_JAC_ADD_C(0.0, 2 * f, p);
  TDS_JAC_ADD_C(-y[p + 2], 2 * f, p + 1);
  TDS_JAC_ADD_C(-y[p + 1], 2 * f, p + 2);
  TDS_JAC_ADD_C(1.0, 2 * t - 1, p);
  TDS_JAC_ADD_C(0.0, 2 * t - 1, p + 1);
  TDS_JAC_ADD_C(0.0, 2 * t, p);
  TDS_JAC_ADD_C(1.0, 2 * t, p + 1);
}

void residual(const Kind& k, ULTC_REC& r) {
  const int p = r.First, f = r.FromIndex, t = r.ToIndex;
  Table<double>& y = TDS_YN();
  BRANCH_REC& b = BRANCH[r.BranchIndex];
  // The status is the one init or the last jacobian call recorded, not a fresh look at the branch,
  // so that residual and matrix describe the same state.
  if (!IS_TRUE(r.BothClosed)) {
    hold_open(k, r);
    for (int j = 0; j < k.states; ++j) TDS.F[p + j] = 0.0;
  } else {
    const Table<double>& v = TDS_VN();
    const double a = y[p + 2];
    const double dr = v[2 * t - 1] - a * v[2 * f - 1], di = v[2 * t] - a * v[2 * f];
    TDS.F[p] = r.SeriesG * dr - r.SeriesB * di - y[p];
    TDS.F[p + 1] = r.SeriesB * dr + r.SeriesG * di - y[p + 1];
    if (k.type == OLTC01_TYPE) {
      // The error is positive at low voltage. Tb / Tc is 0.05, so a steady error of 0.02 passes
      // 0.001 directly and brings the filter state to 0.019, together 0.02 again. With Ka 5 and
      // Side 1 the tap then settles 0.1 above Tap0, unless a limit holds it.
      const double e = r.Vsched - BUS_VOLTAGE_MAGNITUDE(r.CtrlBusIndex);
      // The tap moves from its power-flow value: at the scheduled voltage it rests.
      TDS.F[p + 2] = TDS_LIMITED_DERIVATIVE(
          p + 2, r.Ka * r.Side * (e * r.Tb / r.Tc + y[p + 3]) - (y[p + 2] - r.Tap0));
      TDS.F[p + 3] = e * (1.0 - r.Tb / r.Tc) - y[p + 3];
    } else {
      // With Tstep as time constant, a command of 1 moves the tap by TapCtrlAux in Tstep seconds:
      // 0.00625 over 5 s is 0.00125 per second.
      TDS.F[p + 2] = TDS_LIMITED_DERIVATIVE(p + 2, r.Command * r.TapCtrlAux);
    }
  }
  // The branch-current routines see the tap through its change.
  b.SIMTAP = IS_TRUE(r.BothClosed) ? y[p + 2] - b.TAP : 0.0;
  // The from bus gets tap times the current and the to bus the current reversed; for an open
  // branch both are zero.
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, f, y[p + 2] * y[p], y[p + 2] * y[p + 1]);
  TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, t, -y[p], -y[p + 1]);
}

// One accepted step of the stepping model's band logic.
void band_logic(ULTC_REC& r) {
  const double h = TDS_GET_STEP();
  const double v = BUS_VOLTAGE_MAGNITUDE(r.CtrlBusIndex);
  // VError still holds the last step's value here, and its sign tells whether the voltage has
  // changed sides; if so the timer restarts at one step. With Td 0.05 s and steps of 0.02 s the
  // timer reads 0.02, 0.04, 0.06 and the command comes on the third step.
  if (v > r.Vmax) {
    r.Timer = r.VError < 0.0 ? h : r.Timer + h;
    r.VError = v - r.Vmax;
  } else if (v < r.Vmin) {
    r.Timer = r.VError > 0.0 ? h : r.Timer + h;
    r.VError = v - r.Vmin;
  } else {
    r.Timer = r.VError = r.Command = 0.0;
  }
  // The command is the tap's direction: raising the tap variable raises a
  // controlled bus on the to side and lowers one on the from side.
  if (r.Timer >= r.Td && r.Timer > 0.0) r.Command = r.Side * (r.VError <= 0.0 ? 1.0 : -1.0);
}

// Channel 1 is the reciprocal of the tap variable, 1.25 for a tap of 0.8. Channel 2 is titled Vref
// for both models but carries the direction command for OLTC02.
double plot_value(const Kind& k, const ULTC_REC& r, int ch) {
  if (!IS_TRUE(r.Active) || r.First < 1) return 0.0;
  const double a = TDS_YN()[r.First + 2];
  switch (ch) {
    case 1: return a != 0.0 ? 1.0 / a : 0.0;
    case 2: return k.type == OLTC01_TYPE ? r.Vsched : r.Command;
    default: return 0.0;
  }
}

// A record number outside the table does nothing, except that DYN_MODE_PLOT_VALUE still stores a 0
// for it. What arg means depends on the mode: a solver variable at init, a channel for a plot
// value.
void model(const Kind& k, int mode, int i, int& arg, int entry) {
  switch (mode) {
    case DYN_MODE_READ: read(k); break;
    case DYN_MODE_EDIT_PARSE:
      if (valid(i)) edit_parse(k, i);
      break;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      if (valid(i)) format(k, i, mode, arg);
      break;
    case DYN_MODE_INIT:
      if (valid(i)) init(k, ULTC(i), arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (valid(i) && IS_TRUE(ULTC(i).Active)) jacobian(k, ULTC(i));
      break;
    case DYN_MODE_RESIDUAL:
      if (valid(i) && IS_TRUE(ULTC(i).Active)) residual(k, ULTC(i));
      break;
    case DYN_MODE_LIMITS:
      if (k.type == OLTC02_TYPE && valid(i) && IS_TRUE(ULTC(i).Active)) band_logic(ULTC(i));
      break;
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(k.tag, kPlots); break;
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(kPlots, arg); break;
    case DYN_MODE_PLOT_VALUE: TREND_PUT_VALUE(valid(i) ? plot_value(k, ULTC(i), arg) : 0.0); break;
    default: break;
  }
}

}  // namespace

void OLTC01_MODEL(int mode, int i, int& arg, int entry) { model(kOltc01, mode, i, arg, entry); }
void OLTC02_MODEL(int mode, int i, int& arg, int entry) { model(kOltc02, mode, i, arg, entry); }

}  // namespace kelvora
