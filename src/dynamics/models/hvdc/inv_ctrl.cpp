// Inverter controls of the DC links: the rectifier's current controller with
// its reference lowered by a current margin, so that in normal operation it
// rests at its upper angle limit, and that limit is the firing angle that
// keeps the extinction angle at the reference found at the start (constant
// extinction-angle control). Type 2 adds a communication lag on the order, a
// rate-limited follower of the firing angle and a voltage form of the
// extinction-angle condition.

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
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using hvdc::kDegToRad;
using hvdc::kPi;
using hvdc::kRadToDeg;
using hvdc::kVoltageFloor;

// Positions in the control's parameter array p, some read from the data lines and others worked
// out at run time. ORDER is the same slot 30 that init reads from the rectifier control's record.
enum : int {
  VVDCL1 = 1, T1 = 2, VVDCL2 = 3, T2 = 4, IMIN = 5, T3 = 6, IMAX = 7, TVDCLN = 8, KG = 9, TDOWN = 10, IMARG = 11,
  TVDCL = 12, KALFA = 13, TTEL = 14, KI = 25, KP = 26, ALFAMIN = 27, ALFA_MAX = 28, GAMMA_REF = 29, ORDER = 30,
  FILTERED_ORDER = 31, PREV_ORDER = 45, MARGIN = 47,
};
constexpr int L1 = 0;  // flag: the angle form of the extinction-angle condition (type 2)

// The follower's rate limits (rad/s per unit of Kalfa) and the angle above
// which the slower rise applies.
constexpr double kRiseFast = 0.09774, kRiseSlow = 0.01227, kFall = 0.2827, kSlowAbove = 2.1642;

// The order is that of the values on the data line. KALFA here and TTEL in the second list stand
// last because type 1 takes only the first 7 and 9 entries and must not see them.
constexpr int kLine1[] = {KI, KP, ALFAMIN, GAMMA_REF, T1, KG, IMARG, KALFA};
constexpr int kLine2[] = {T2, T3, TVDCLN, TDOWN, TVDCL, VVDCL1, VVDCL2, IMIN, IMAX, TTEL};
// These are shown in degrees on formatted and written lines but held in radians after reading.
constexpr int kDegrees[] = {ALFAMIN, GAMMA_REF};
constexpr const char* kTitles1[] = {"Ki", "Kp", "Alfamin", "Gamamin", "T1(s)", "Kg", "Imarg", "Kalfa", "l1"};
constexpr const char* kTitles2[] = {"T2(s)",  "T3(s)",  "Tvdcln", "Tdown(s)", "Tvdcl(s)",
                                    "Vvdcl1", "Vvdcl2", "Imin",   "Imax",     "Ttel"};
constexpr const char* kPlots1[] = {"X1(pu)", "X2(pu)", "X3(pu)", "X4(pu)", "X5(pu)", "X6(pu)", "Io(pu)", "Gama(deg)"};
constexpr const char* kPlots2[] = {"X1(pu)", "Alfa(deg)", "X3(pu)", "X4(pu)", "X5(pu)", "X6(pu)", "Io(pu)"};

std::span<const int> line1(int type) { return std::span<const int>(kLine1, type == 1 ? 7 : 8); }
std::span<const int> line2(int type) { return std::span<const int>(kLine2, type == 1 ? 9 : 10); }

using hvdc::per_unit_dc;

double margin(const CONV_CTRL_REC& r, const HVDC_REC& link) {
  return r.type == 1 ? r.p[IMARG] * link.Io : r.p[MARGIN];
}

double error(const CONV_CTRL_REC& r, const HVDC_REC& link) {
  // With the current equal to the order, what remains is the margin. For 1.0 - 1.0 + 0.1 the error
  // is 0.1, and this positive rest drives the integrator up to its angle limit.
  return TDS_YN()[r.first] - r.p[ORDER] + margin(r, link);
}

double inverter_voltage(const HVDC_REC& link) {
  const int k = BUS_FIND_INDEX(link.inv_bus);
  // The floor serves a bus that is not in the solved network as well as a collapsed voltage, and
  // keeps the angle formulas from dividing by zero.
  return k >= 1 && k <= TDS.nb ? std::max(BUS_VOLTAGE_MAGNITUDE(k), kVoltageFloor) : kVoltageFloor;
}

// The firing angle whose extinction angle meets the reference raised by
// Kg d, in the form the type asks for.
double angle_limit(const CONV_CTRL_REC& r, const HVDC_REC& link, double id, double v, double d) {
  // The reference is in the form chosen in init: an angle for type 1 or with L1 set, otherwise a
  // voltage quantity. Both branches here must stay the inverse of the matching branch there.
  const double target = r.p[GAMMA_REF] + r.p[KG] * d;
  if (r.type == 1 || IS_TRUE(r.flags[L1])) return HVDC_ANGLE_FROM_COMMUTATION(id * link.Rc_i, v * link.ki, target);
  return HVDC_ANGLE_FROM_VOLTAGE(id * link.Rc_i, v, link.ki, target);
}

// Follower of the controller output (type 2): its rise limit.
double rise_limit(double x3) { return x3 <= kSlowAbove ? kRiseFast : kRiseSlow; }

bool read_lines(CONV_CTRL_REC& r, const HVDC_REC& link, int mode) {
  auto fail = [&](int ios) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(ios, link.rec_bus, "Inv  CC");
    return false;
  };
  auto read_line = [](DynLine& buffer) {
    std::string line;
    if (DYN_READ_DATA_LINE(line) != rt::IOSTAT_OK) return false;
    DYN_SET_LINE(buffer, line);
    return true;
  };
  // Type 2 takes both lines of its record before it parses either, so a
  // record refused for its first line has still been read whole; type 1
  // reads its second line only once the first has parsed.
  const bool both_first = r.type == 2;
  if (mode == DYN_MODE_READ) {
    // Only reading takes lines from the input; an edit parses what the two buffers already hold. A
    // missing line is reported as end of data.
    if (!read_line(DBF1[1])) return fail(rt::IOSTAT_END);
    if (both_first && !read_line(DBF2[1])) return fail(rt::IOSTAT_END);
  }
  std::int32_t l1 = IS_TRUE(r.flags[L1]) ? 1 : 0;
  int ios = 0;
  if (!hvdc::parse_values(DBF1[1], line1(r.type), r, ios)) return fail(ios);
  if (r.type == 2) {
    // "l1" follows the eight reals of the first line.
    double skip[8];
    const rt::Target t[] = {rt::Target::of(skip[0]), rt::Target::of(skip[1]), rt::Target::of(skip[2]),
                            rt::Target::of(skip[3]), rt::Target::of(skip[4]), rt::Target::of(skip[5]),
                            rt::Target::of(skip[6]), rt::Target::of(skip[7]), rt::Target::of(l1)};
    ios = rt::LIST_READ(DBF1[1], t);
    if (ios != rt::IOSTAT_OK) return fail(ios);
  }
  if (mode == DYN_MODE_READ && !both_first && !read_line(DBF2[1])) return fail(rt::IOSTAT_END);
  if (!hvdc::parse_values(DBF2[1], line2(r.type), r, ios)) return fail(ios);
  if (!hvdc::values_usable(line1(r.type), r, "Inv  CC", link.rec_bus) ||
      !hvdc::values_usable(line2(r.type), r, "Inv  CC", link.rec_bus))
    return false;
  if (r.type == 2) r.flags[L1] = TO_LOGICAL(l1 != 0);
  // The conversion comes after the checks and happens once per parse, since parsing puts degrees
  // back into these slots.
  r.p[ALFAMIN] *= kDegToRad;
  r.p[GAMMA_REF] *= kDegToRad;
  // The upper limit is 180 degrees less the extinction angle: 18 degrees gives 162.
  double lo = r.p[ALFAMIN], hi = kPi - r.p[GAMMA_REF];
  CHECK_INTEGRATOR_LIMITS("Inv   CC", link.inv_bus, lo, hi);
  return true;
}

// On entry p is the first free variable; it moves on by 2 for type 1 and by 3 for type 2. The
// order is measured current, integrator, then the follower of type 2, and the other modes address
// them as first, first + 1 and first + 2.
void init(CONV_CTRL_REC& r, HVDC_REC& link, int i, int& p) {
  Table<double>& y = TDS_YN();
  r.first = p;
  // Type 1 starts from the rectifier control's order, when the link has one.
  r.p[ORDER] = r.type == 1 && RETCTRL_STATE_COUNT(i) > 0 ? RETCTRL[i].p[30] : link.Io;
  TDS_SET_TIME_CONSTANT(p, r.p[T1]);
  y[p] = link.Id;
  ++p;
  // Has to be set before d is worked out below, because margin() reads this slot for type 2.
  if (r.type == 2) r.p[MARGIN] = r.p[IMARG] * link.Icb;
  const double a0 = link.alfa_i;
  // The control is taken to rest on its upper limit at the start, so that limit is the starting
  // firing angle.
  r.p[ALFA_MAX] = a0;
  const double v = inverter_voltage(link);
  // The current shortfall counts only between zero and the margin. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow.
  const double d = std::clamp(r.p[ORDER] - link.Id, 0.0, std::max(margin(r, link), 0.0));
  if (r.type == 1 || IS_TRUE(r.flags[L1])) {
    // Solves angle_limit backwards, so that its first evaluation returns a0 for the same current
    // and voltage. Kg d is taken off because angle_limit adds it again. The reference read from
    // the data line is replaced.
    r.p[GAMMA_REF] = HVDC_ANGLE_FROM_COMMUTATION(link.Id * link.Rc_i, v * link.ki, a0) - r.p[KG] * d;
  } else {
    const double k = link.ki != 0.0 ? link.ki : 1.0;
    // Inverts HVDC_ANGLE_FROM_VOLTAGE. With v = 1, ki = 1, a commutation drop of 0.05 and cos(a0)
    // = -0.766, the reference is 1 - 0.1 - 0.766 = 0.134; going back, 0.1 - 1 + 0.134 gives
    // -0.766.
    r.p[GAMMA_REF] = v - (2.0 * link.Id * link.Rc_i / k - v * std::cos(a0)) - r.p[KG] * d;
  }
  // The upper limit is a0 itself, so only the lower limit can move the starting value.
  y[p] = CLAMP_INIT_WARN(a0, r.p[ALFAMIN], r.p[ALFA_MAX], 1, "Inv  CC", link.inv_bus);
  y[p] = TDS_LIMIT_STATE(p, r.p[ALFAMIN], y[p]);
  // The gain Ki is applied in the residual, so the integrator itself has a time constant of one.
  TDS_SET_TIME_CONSTANT(p, 1.0);
  ++p;
  if (r.type == 2) {
    y[p] = y[p - 1];
    y[p] = TDS_LIMIT_STATE(p, r.p[ALFAMIN], y[p]);
    TDS_SET_TIME_CONSTANT(p, 1.0);
    ++p;
  }
  // The last argument is the scale of the limiter's output and must be the one step passes: VVDCL2
  // for type 1, 1.0 for type 2.
  hvdc::vdcol_start(r, per_unit_dc(link, link.Vdi), r.type == 1 ? r.p[VVDCL2] : 1.0);
  // Equal past input and output start the communication lag at rest.
  if (r.type == 2) r.p[PREV_ORDER] = r.p[FILTERED_ORDER] = link.Io;
}

void step(CONV_CTRL_REC& r, const HVDC_REC& link) {
  const double h = TDS_GET_STEP();
  if (r.type == 2) {
    // The lag needs the order of the previous step as well as the present one, so PREV_ORDER is
    // overwritten only afterwards.
    r.p[FILTERED_ORDER] = LAG_IMPLICIT_STEP(r.p[PREV_ORDER], link.Io, r.p[FILTERED_ORDER], r.p[TTEL], h);
    r.p[PREV_ORDER] = link.Io;
  }
  // The two types hand over their time constants in opposite order within each pair.
  const hvdc::VdcolTimes t = r.type == 1 ? hvdc::VdcolTimes{r.p[T2], r.p[T3], r.p[TDOWN], r.p[TVDCL]}
                                         : hvdc::VdcolTimes{r.p[T3], r.p[T2], r.p[TVDCL], r.p[TDOWN]};
  const double out = hvdc::vdcol_step(r, per_unit_dc(link, link.Vdi), h, t, r.type == 1 ? r.p[VVDCL2] : 1.0);
  if (r.type == 1) {
    // Dividing by VVDCL2 turns the limiter's output into a fraction of the order: 0.6 over 0.8
    // with an order of 1.0 gives 0.75. A zero VVDCL2 leaves the order unreduced.
    const double scaled = r.p[VVDCL2] != 0.0 ? out * link.Io / r.p[VVDCL2] : link.Io;
    r.p[ORDER] = CLAMP_TO_LIMITS(scaled, r.p[IMIN], r.p[IMAX]);
  } else {
    // The fraction never exceeds 1. An output of 0.45 with VVDCL2 at 0.9 gives 0.5, and a filtered
    // order of 1.2 capped by IMAX at 1.0 then becomes 0.5. IMIN is applied last and can lift this
    // again; IMAX has already acted, so the 1000 only fills the upper place.
    const double f = out >= r.p[VVDCL2] || r.p[VVDCL2] == 0.0 ? 1.0 : out / r.p[VVDCL2];
    r.p[ORDER] = CLAMP_TO_LIMITS(f * std::min(r.p[FILTERED_ORDER], r.p[IMAX]), r.p[IMIN], 1000.0);
  }
  const double v = inverter_voltage(link);
  const double d = std::clamp(r.p[ORDER] - link.Id, 0.0, std::max(margin(r, link), 0.0));
  // Comes after the new order because d depends on it; the result then becomes the integrator's
  // upper limit.
  r.p[ALFA_MAX] = angle_limit(r, link, link.Id, v, d);
  TDS_SET_UPPER_LIMIT(r.first + 1, r.p[ALFA_MAX]);
}

double plot_value(const CONV_CTRL_REC& r, const HVDC_REC& link, int k) {
  // All of the control's states must lie inside the solution vector; a control that never started
  // has first at 0 and plots as zero.
  const bool placed = r.first >= 1 && r.first + r.nstates - 1 <= TDS_VAR_COUNT();
  const Table<double>& y = TDS_YN();
  switch (k) {
    case 1: return placed ? y[r.first + (r.type == 1 ? 0 : 1)] : 0.0;
    case 2:
      if (!placed) return 0.0;
      return r.type == 1 ? y[r.first + 1] : y[r.first + 2] * kRadToDeg;
    case 8: return r.type == 1 ? link.gama * kRadToDeg : 0.0;
    default: return hvdc::shared_plot_value(r, k);
  }
}

// Serves both types. The meaning of count changes with the mode: a sum of states when reading, the
// next free variable in init, an item number for plots.
void inv_model(int type, int mode, int i, int& count, double& value) {
  if (mode == DYN_MODE_EDIT_PARSE && i >= 1 && i <= INVCTRL.count()) INVCTRL_STAGED = INVCTRL[i];
  if (mode == DYN_MODE_READ) INVCTRL_STAGED = CONV_CTRL_REC{};
  CONV_CTRL_REC& r = hvdc::control_of(INVCTRL, INVCTRL_STAGED, INVCTRL_CURRENT, mode, i);
  // When reading, i carries the control type and the link has no row yet, so the link comes from
  // HVDC_CUR.
  HVDC_REC& link = mode == DYN_MODE_READ ? *HVDC_CUR : hvdc::link_of(i);
  const std::span<const char* const> plots = type == 1 ? std::span<const char* const>(kPlots1)
                                                       : std::span<const char* const>(kPlots2);
  switch (mode) {
    case DYN_MODE_READ:
    case DYN_MODE_EDIT_PARSE:
      r.nstates = type == 1 ? 2 : 3;
      count += r.nstates;
      // The type must be set before the lines are read, since it selects the field lists.
      r.type = mode == DYN_MODE_READ ? link.inv_type : type;
      if (!read_lines(r, link, mode)) return;
      if (mode == DYN_MODE_EDIT_PARSE && i >= 1 && i <= INVCTRL.count()) {
        // An edit reaches the table only after its lines were accepted. A newly read control stays
        // staged until the link is registered.
        INVCTRL[i] = r;
        INVCTRL_CURRENT = &INVCTRL[i];
      }
      return;
    case DYN_MODE_EDIT_FORMAT:
    case DYN_MODE_WRITE: {
      const std::optional<int> l1 = type == 2 ? std::optional<int>(IS_TRUE(r.flags[L1]) ? 1 : 0) : std::nullopt;
      hvdc::data_lines(mode, hvdc::format_values(r, line1(type), kDegrees, l1),
                       hvdc::format_values(r, line2(type), kDegrees),
                       std::span<const char* const>(kTitles1, type == 1 ? 7 : 9),
                       std::span<const char* const>(kTitles2, line2(type).size()), count);
      return;
    }
    case DYN_MODE_JACOBIAN: {
      hvdc::current_controller_rows(r, link, r.p[KI]);
      if (type == 2) {
        const int x1 = r.first, x2 = r.first + 1, x3 = r.first + 2;
        const Table<double>& y = TDS_YN();
        const double u = y[x2] + r.p[KP] * error(r, link) - y[x3];
        // Once the rate is clamped it no longer depends on the states, so the row's entries
        // vanish. At u = 0.05 the flag is 1 with the follower at 2.0 rad (limit 0.09774) but 0 at
        // 2.3 rad (limit 0.01227).
        const double flag = u > -kFall && u < rise_limit(y[x3]) ? 1.0 : 0.0;
        const double a = flag * TDS_STATE_FREE_COEF(x3) * r.p[KALFA];
        TDS_JAC_PUT(x1, 0, a * r.p[KP]);
        TDS_JAC_PUT(x2, 0, a);
        TDS_JAC_PUT(x3, 0, -a);
        TDS_JAC_END_ROW();
      }
      return;
    }
    case DYN_MODE_INIT:
      init(r, link, i, count);
      return;
    case DYN_MODE_RESIDUAL: {
      if (IS_TRUE(link.blocked)) {
        r.p[ORDER] = 0.0;
        // Zero derivatives freeze the states of a blocked link where they are.
        for (int q = 0; q < r.nstates; ++q) TDS.F[r.first + q] = 0.0;
        return;
      }
      const Table<double>& y = TDS_YN();
      const double e = error(r, link);
      TDS.F[r.first + 1] = TDS_LIMITED_DERIVATIVE(r.first + 1, r.p[KI] * e);
      if (type == 2) {
        const int x3 = r.first + 2;
        const double u = y[r.first + 1] + r.p[KP] * e - y[x3];
        // The clamp bounds the speed: with Kalfa at 10 and u = 0.5, the angle rises at 0.9774
        // rad/s at most. The Jacobian rows above use the same bounds and must change with them.
        TDS.F[x3] = TDS_LIMITED_DERIVATIVE(x3, r.p[KALFA] * std::clamp(u, -kFall, rise_limit(y[x3])));
      }
      return;
    }
    case DYN_MODE_LIMITS:
      step(r, link);
      return;
    case HVDC_CTRL_MODE_ENTRIES:
      if (type == 1) {
        const double u = TDS_YN()[r.first + 1] + r.p[KP] * error(r, link);
        // The flag drops the entries while the output is held at a limit, matching the clamp in
        // the angle mode below.
        hvdc::output_entries(r, r.p[KP], value, u > r.p[ALFAMIN] && u < r.p[ALFA_MAX] ? 1.0 : 0.0);
      } else {
        TDS_JAC_PUT(r.first + 2, 0, value);
      }
      return;
    case HVDC_CTRL_MODE_ANGLE:
      if (type == 1) {
        const double u = TDS_YN()[r.first + 1] + r.p[KP] * error(r, link);
        link.alfa_i = CLAMP_TO_LIMITS(u, r.p[ALFAMIN], r.p[ALFA_MAX]);
      } else {
        // Type 2 fires at the follower's angle, so its entries above fall on that state alone.
        link.alfa_i = TDS_YN()[r.first + 2];
      }
      return;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST:
      hvdc::plot_modes(mode, count, plots, type == 1 ? "INV01" : "INV02",
                       mode == DYN_MODE_PLOT_VALUE ? plot_value(r, link, count) : 0.0);
      return;
    default:
      return;
  }
}

}  // namespace

void INV01_MODEL(int mode, int i, int& count, double& value) { inv_model(1, mode, i, count, value); }
void INV02_MODEL(int mode, int i, int& count, double& value) { inv_model(2, mode, i, count, value); }

}  // namespace kelvora
