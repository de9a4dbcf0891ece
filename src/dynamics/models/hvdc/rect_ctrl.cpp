// Rectifier controls of the DC links: a measured-current lag and a PI current
// controller whose output is the firing angle, with the current order cut by
// the voltage-dependent current order limiter. Type 2 adds a communication
// lag on the order, a minimum-alpha limiter driven by the AC voltage and a
// current-error limiter that raises the angle's floor after a current surge.

#include <algorithm>
#include <cmath>
#include <string>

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

namespace kelvora {

namespace {

using hvdc::kDegToRad;

// Record positions of the parameters (see the control record).
enum : int {
  // ORDER holds the limited current order the PI controller follows. INT_LOWER is the floor of the
  // integrator state, ANGLE_LOWER that of the output angle.
  VVDCL1 = 1, T1 = 2, VVDCL2 = 3, T2 = 4, IMIN = 5, T3 = 6, IMAX = 7, TVDCLN = 8, RIACREF = 9, TDOWN = 10,
  ARIAC = 11, TVDCL = 12, RMALREF = 13, TTEL = 14, TR3 = 15, TRIAC = 16, DADT = 17, TDELAY = 18, ARML1 = 19,
  THOLD = 20, ARML2 = 21, TR1 = 22, TR2 = 24, KI = 25, KP = 26, ALFAMIN = 27, ALFAMAX = 28, ORDER = 30,
  FILTERED_ORDER = 31, MINA_TIMER = 39, RAMPED_MIN = 40, MINA_FLOOR = 41, CE_TIMER = 42, CE_ANGLE = 43,
  PREV_ORDER = 45, ORDER_LAG = 48, MINA_TIME = 49, CE_FILTERED = 50, CE_PREV = 51, RETURN_TIMER = 52,
  INT_LOWER = 53, ANGLE_LOWER = 54,
};
enum : int { MINA_ACTIVE = 0, CE_TRIGGER = 1, CE_ACTIVE = 2 };

constexpr int kLine1Type1[] = {KI, KP, ALFAMIN, ALFAMAX, T1};
// Field order of the first data line, used for both reading and writing. kTitles1 must match it
// position by position; type 1 uses the first five titles.
constexpr int kLine1Type2[] = {KI,    KP,      ALFAMIN, ALFAMAX, T1,  TRIAC, RIACREF, TDELAY, THOLD,
                               ARIAC, RMALREF, TR1,     TR2,     TR3, DADT,  ARML1,   ARML2};
// TTEL stays last because line2 drops it for type 1 by taking nine entries.
constexpr int kLine2[] = {T2, T3, TVDCLN, TDOWN, TVDCL, VVDCL1, VVDCL2, IMIN, IMAX, TTEL};
// Only these two angles are kept in radians and turned back to degrees for output. ARIAC, ARML1,
// ARML2 and DADT stay in degrees in the record and are converted where limiters uses them.
constexpr int kDegrees[] = {ALFAMIN, ALFAMAX};
constexpr const char* kTitles1[] = {"Ki",    "Kp",      "Alfamin", "Alfamax", "T1(s)", "Triac",
                                    "Riacref", "Tdelay", "Thold",   "Ariac",   "Rmalref", "Tr1",
                                    "Tr2",   "Tr3",     "dAdt",    "Arml1",   "Arml2"};
constexpr const char* kTitles2[] = {"T2(s)",  "T3(s)",  "Tvdcln", "Tdown(s)", "Tvdcl(s)",
                                    "Vvdcl1", "Vvdcl2", "Imin",   "Imax",     "Ttel"};
constexpr const char* kPlots[] = {"Ret X1", "Ret X2", "Vdcolr1", "Vdcolr2", "Vdcolr3", "Vdcolr4", "Io ret"};

std::span<const int> line1(int type) {
  return type == 1 ? std::span<const int>(kLine1Type1) : std::span<const int>(kLine1Type2);
}
std::span<const int> line2(int type) { return std::span<const int>(kLine2, type == 1 ? 9 : 10); }

using hvdc::per_unit_dc;

double alpha_low(const CONV_CTRL_REC& r) { return r.type == 2 ? r.p[ANGLE_LOWER] : r.p[ALFAMIN]; }

// The controller's output before its limits.
double output(const CONV_CTRL_REC& r) {
  // State r.first is the lagged current, r.first + 1 the integrator. Current above the order
  // raises the angle: with KP 0.5, current 1.1 and order 1.0, the proportional part adds 0.05 rad.
  const Table<double>& y = TDS_YN();
  return y[r.first + 1] + r.p[KP] * (y[r.first] - r.p[ORDER]);
}

bool read_lines(CONV_CTRL_REC& r, const HVDC_REC& link, int mode) {
  if (mode == DYN_MODE_READ) {
    // A line past the end of the file is empty; the parse of line 1, then
    // of line 2, reports the first that fails.
    std::string a, b;
    DYN_READ_DATA_LINE(a);
    DYN_READ_DATA_LINE(b);
    DYN_SET_LINE(DBF1[1], a);
    DYN_SET_LINE(DBF2[1], b);
  }
  int ios = 0;
  if (!hvdc::parse_values(DBF1[1], line1(r.type), r, ios) || !hvdc::parse_values(DBF2[1], line2(r.type), r, ios)) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, link.rec_bus, "Retif CC");
    return false;
  }
  if (!hvdc::values_usable(line1(r.type), r, "Retif CC", link.rec_bus) ||
      !hvdc::values_usable(line2(r.type), r, "Retif CC", link.rec_bus))
    return false;
  // Conversion comes after the value checks and runs once per parse, since each parse refills the
  // fields in degrees.
  r.p[ALFAMIN] *= kDegToRad;
  r.p[ALFAMAX] *= kDegToRad;
  double lo = r.p[ALFAMIN], hi = r.p[ALFAMAX];
  CHECK_INTEGRATOR_LIMITS(r.type == 1 ? "CONV  CC" : "Conv  CC", link.rec_bus, lo, hi);
  return true;
}

// Takes two consecutive states starting at p and leaves p just past them, in step with nstates =
// 2.
void init(CONV_CTRL_REC& r, const HVDC_REC& link, int& p) {
  Table<double>& y = TDS_YN();
  r.first = p;
  r.p[ORDER] = link.Io;
  TDS_SET_TIME_CONSTANT(p, r.p[T1]);
  y[p] = link.Id;
  ++p;
  // With current equal to order the proportional part is zero, so the integrator alone must carry
  // the solved firing angle. An angle outside the limits is clamped here, and the run then starts
  // off balance.
  y[p] = CLAMP_INIT_WARN(link.alfa_r, r.p[ALFAMIN], r.p[ALFAMAX], 1, "Retif CC", link.rec_bus);
  y[p] = TDS_LIMIT_STATE(p, r.p[ALFAMIN], r.p[ALFAMAX]);
  TDS_SET_TIME_CONSTANT(p, 1.0);
  ++p;
  hvdc::vdcol_start(r, per_unit_dc(link, link.Vdr), r.p[VVDCL2]);
  if (r.type == 2) {
    // The order lag's memory starts at the present order and every floor at ALFAMIN, so type 2
    // adds no transient of its own at the start.
    r.p[FILTERED_ORDER] = r.p[ORDER_LAG] = r.p[PREV_ORDER] = link.Io;
    r.p[MINA_TIMER] = r.p[MINA_TIME] = r.p[CE_FILTERED] = r.p[CE_PREV] = r.p[CE_TIMER] = r.p[RETURN_TIMER] = 0.0;
    r.p[RAMPED_MIN] = r.p[MINA_FLOOR] = r.p[CE_ANGLE] = r.p[INT_LOWER] = r.p[ANGLE_LOWER] = r.p[ALFAMIN];
    r.flags[0] = r.flags[1] = r.flags[2] = L_FALSE;
  }
}

// Type 2's two limiters after the current order is known.
void limiters(CONV_CTRL_REC& r, const HVDC_REC& link, double h) {
  const double v = link.V_r;
  const double i = link.first >= 1 ? TDS_YN()[link.first] : link.Id;
  bool active = IS_TRUE(r.flags[MINA_ACTIVE]);
  // The timer counts unbroken time below RMALREF; one step at or above it starts the count again.
  // The test looks one step ahead: with h 0.01 and TR1 0.045, the fourth step gives 0.04 + 0.01
  // and activates the limiter.
  if (!active) {
    if (v >= r.p[RMALREF]) {
      r.p[MINA_TIMER] = 0.0;
    } else {
      r.p[MINA_TIMER] += h;
      if (r.p[MINA_TIMER] + h >= r.p[TR1]) {
        r.p[MINA_TIMER] = 0.0;
        active = true;
      }
    }
  } else if (v <= r.p[RMALREF]) {
    r.p[MINA_TIMER] = 0.0;
  } else {
    r.p[MINA_TIMER] += h;
    if (r.p[MINA_TIMER] >= r.p[TR2]) {
      r.p[MINA_TIMER] = 0.0;
      active = false;
    }
  }
  r.flags[MINA_ACTIVE] = TO_LOGICAL(active);
  if (!active) {
    r.p[MINA_FLOOR] = r.p[ALFAMIN];
    // The angle floor comes down gradually at DADT degrees per second. With DADT 20 and h 0.01 it
    // drops 0.2 degrees a step, so going from 30 to 5 degrees takes about 125 steps.
    r.p[RAMPED_MIN] = std::max(r.p[RAMPED_MIN] - r.p[DADT] * h * kDegToRad, r.p[ALFAMIN]);
    r.p[MINA_TIME] = 0.0;
  } else {
    // The output angle's floor jumps to ARML1 at once, while the integrator's floor moves to ARML2
    // only after the limiter has been active for TR3.
    r.p[RAMPED_MIN] = r.p[ARML1] * kDegToRad;
    r.p[MINA_TIME] += h;
    if (r.p[MINA_TIME] >= r.p[TR3]) r.p[MINA_FLOOR] = r.p[ARML2] * kDegToRad;
  }

  // Positive when the current is below the order. CE_PREV keeps this input for the next step of
  // the lag.
  const double e = r.p[ORDER] - i;
  r.p[CE_FILTERED] = LAG_IMPLICIT_STEP(r.p[CE_PREV], e, r.p[CE_FILTERED], r.p[TRIAC], h);
  r.p[CE_PREV] = e;
  // CE_ACTIVE is set as soon as the trigger fires, which blocks a new trigger until CE_TIMER
  // exceeds TDELAY.
  const bool trigger = r.p[CE_FILTERED] > r.p[RIACREF] && !IS_TRUE(r.flags[CE_ACTIVE]);
  r.flags[CE_TRIGGER] = TO_LOGICAL(trigger);
  if (trigger) {
    r.p[CE_ANGLE] = r.p[ARIAC] * kDegToRad;
    r.flags[CE_ACTIVE] = L_TRUE;
  }
  if (IS_TRUE(r.flags[CE_ACTIVE])) {
    r.p[CE_TIMER] += h;
    if (r.p[CE_TIMER] > r.p[TDELAY]) r.flags[CE_ACTIVE] = L_FALSE;
  } else {
    r.p[CE_TIMER] = 0.0;
  }
  // A raised CE_ANGLE is held until RETURN_TIMER exceeds THOLD, then falls back to ALFAMIN in one
  // step. The tolerance is in radians.
  if (std::abs(r.p[CE_ANGLE] - r.p[ALFAMIN]) > 0.0001) {
    r.p[RETURN_TIMER] += h;
    if (r.p[RETURN_TIMER] > r.p[THOLD]) r.p[CE_ANGLE] = r.p[ALFAMIN];
  } else {
    r.p[RETURN_TIMER] = 0.0;
  }
  // CE_ANGLE and MINA_FLOOR bound only the integrator state, so the proportional part can still
  // take the angle below INT_LOWER, down to ANGLE_LOWER.
  r.p[INT_LOWER] = std::max(r.p[MINA_FLOOR], std::max(r.p[CE_ANGLE], r.p[ALFAMIN]));
  TDS_SET_LOWER_LIMIT(r.first + 1, r.p[INT_LOWER]);
  r.p[ANGLE_LOWER] = std::max(r.p[RAMPED_MIN], r.p[ALFAMIN]);
}

void step(CONV_CTRL_REC& r, const HVDC_REC& link) {
  const double h = TDS_GET_STEP();
  if (r.type == 2) {
    // FILTERED_ORDER is also the lag's memory. After a drop from 1.0 to 0.6 it holds 0.6, so a
    // later increase climbs from there and not from the slower lag value.
    r.p[ORDER_LAG] = LAG_IMPLICIT_STEP(r.p[PREV_ORDER], link.Io, r.p[FILTERED_ORDER], r.p[TTEL], h);
    r.p[PREV_ORDER] = link.Io;
    // An increase reaches the control through the lag, a decrease at once:
    // the smaller of the two.
    r.p[FILTERED_ORDER] = std::min(r.p[ORDER_LAG], link.Io);
  }
  // The two types pass their times in different positions: T2 and T3 trade places, and so do TDOWN
  // and TVDCL.
  const hvdc::VdcolTimes t = r.type == 1 ? hvdc::VdcolTimes{r.p[T2], r.p[T3], r.p[TDOWN], r.p[TVDCL]}
                                         : hvdc::VdcolTimes{r.p[T3], r.p[T2], r.p[TVDCL], r.p[TDOWN]};
  const double out = hvdc::vdcol_step(r, per_unit_dc(link, link.Vdr), h, t, r.p[VVDCL2]);
  const double order = r.type == 1 ? link.Io : r.p[FILTERED_ORDER];
  // The limiter output acts as a ratio to VVDCL2: output 0.6 with VVDCL2 0.8 cuts an order of 1.0
  // to 0.75. A zero VVDCL2 leaves the order uncut and avoids the division.
  const double scaled = r.p[VVDCL2] != 0.0 ? out * order / r.p[VVDCL2] : order;
  // IMIN and IMAX are applied last, so a deep voltage dip cannot push the order below IMIN.
  r.p[ORDER] = CLAMP_TO_LIMITS(scaled, r.p[IMIN], r.p[IMAX]);
  if (r.type == 2) limiters(r, link, h);
}

double plot_value(const CONV_CTRL_REC& r, int k) {
  // Before the states have been placed the plot reads 0 instead of indexing outside the state
  // vector.
  const bool placed = r.first >= 1 && r.first + 1 <= TDS_VAR_COUNT();
  switch (k) {
    case 1: return placed ? TDS_YN()[r.first] : 0.0;
    case 2: return placed ? TDS_YN()[r.first + 1] : 0.0;
    default: return hvdc::shared_plot_value(r, k);
  }
}

void rect_model(int type, int mode, int i, int& count, double& value) {
  // An edit works on a staged copy of the stored record and is written back only after both lines
  // parse and pass their checks, so a failed edit leaves the stored record as it was.
  if (mode == DYN_MODE_EDIT_PARSE && i >= 1 && i <= RETCTRL.count()) RETCTRL_STAGED = RETCTRL[i];
  if (mode == DYN_MODE_READ) RETCTRL_STAGED = CONV_CTRL_REC{};
  CONV_CTRL_REC& r = hvdc::control_of(RETCTRL, RETCTRL_STAGED, RETCTRL_CURRENT, mode, i);
  HVDC_REC& link = mode == DYN_MODE_READ ? *HVDC_CUR : hvdc::link_of(i);
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
      // Both data lines are counted even when parsing then fails.
      count += 2;
      r.type = mode == DYN_MODE_READ ? link.rect_type : type;
      r.nstates = 2;
      if (!read_lines(r, link, mode)) return;
      if (mode == DYN_MODE_EDIT_PARSE && i >= 1 && i <= RETCTRL.count()) {
        RETCTRL[i] = r;
        RETCTRL_CURRENT = &RETCTRL[i];
      }
      return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE:
      hvdc::data_lines(mode, hvdc::format_values(r, line1(type), kDegrees),
                       hvdc::format_values(r, line2(type), kDegrees),
                       std::span<const char* const>(kTitles1, line1(type).size()),
                       std::span<const char* const>(kTitles2, line2(type).size()), count);
      return;
    case DYN_MODE_JACOBIAN:
      hvdc::current_controller_rows(r, link, r.p[KI]);
      return;
    case DYN_MODE_INIT:
      // In this mode count carries the running state index, which init advances.
      init(r, link, count);
      return;
    case DYN_MODE_RESIDUAL:
      // While the link is blocked both derivatives are zero, which freezes the lagged current and
      // the integrator at their present values.
      if (IS_TRUE(link.blocked)) {
        r.p[ORDER] = 0.0;
        TDS.F[r.first] = 0.0;
        TDS.F[r.first + 1] = 0.0;
      } else {
        const double x1 = TDS_YN()[r.first];
        TDS.F[r.first + 1] = TDS_LIMITED_DERIVATIVE(r.first + 1, r.p[KI] * (x1 - r.p[ORDER]));
      }
      return;
    case DYN_MODE_LIMITS:
      step(r, link);
      return;
    case HVDC_CTRL_MODE_ENTRIES: {
      const double u = output(r);
      // At or beyond a limit the angle no longer follows the states, so the factor drops to 0. The
      // limits must be the same as those in the angle mode below.
      hvdc::output_entries(r, r.p[KP], value, u > alpha_low(r) && u < r.p[ALFAMAX] ? 1.0 : 0.0);
      return;
    }
    case HVDC_CTRL_MODE_ANGLE:
      link.alfa_r = CLAMP_TO_LIMITS(output(r), alpha_low(r), r.p[ALFAMAX]);
      return;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST:
      hvdc::plot_modes(mode, count, kPlots, type == 1 ? "Ret01" : "Ret02",
                       mode == DYN_MODE_PLOT_VALUE ? plot_value(r, count) : 0.0);
      return;
    default:
      return;
  }
}

}  // namespace

void RECT_CTRL1_MODEL(int mode, int i, int& count, double& value) { rect_model(1, mode, i, count, value); }
void RECT_CTRL2_MODEL(int mode, int i, int& count, double& value) { rect_model(2, mode, i, count, value); }

}  // namespace kelvora
