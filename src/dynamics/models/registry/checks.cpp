/*
 * Validates the parameters of dynamic models and supplies small numerical helpers for their
 * equations. One family of checks refuses a value: it prints a line, sets DYN_STATUS to a data
 * error and returns false. The other repairs the caller's variable in place or merely reports it,
 * with messages that appear when detailed output is on; a repair happens either way. The helpers
 * cover implicit lag steps, gate switching, clamping and interpolation, and keep their state in
 * the arguments the caller passes.
 */
#include "dynamics/models/registry/checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/registry/control_blocks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

std::string model_text(std::string_view model, std::size_t n = 8) {
  std::string s(model.substr(0, std::min(n, model.size())));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string name4(std::string_view name) {
  std::string s(name.substr(0, std::min<std::size_t>(4, name.size())));
  s.resize(4, ' ');
  return s;
}

// Silences the text when detail is off; the checks still correct values and set DYN_STATUS.
void say(std::string_view format, std::initializer_list<rt::Value> items) {
  if (detail()) MSG_FORMAT_LINE(format, items);
}

void warn_very_small(std::string_view model, std::string_view name, const EXTNUM& bus) {
  say("('Warning(',A,'): ',A4,' very small at Bus ',A9,'. Default value assumed.')",
      {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
}

}  // namespace

namespace {

std::string bus_shown(const EXTNUM& bus) {
  std::string b = EXTNUM_TO_TEXT(bus).trimmed();
  b.erase(0, std::min(b.size(), b.find_first_not_of(' ')));
  return b;
}

std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

const char* SETTING_FAULT(double value, ParamNeed need) {
  // Squaring refuses more than NaN and infinity: 1e200 is finite, but its square overflows, so it
  // is rejected, while 1e150 passes.
  if (!std::isfinite(value * value)) return " is no usable number";
  if (need == ParamNeed::POSITIVE && !(value > 0.0)) return " must be a number above 0";
  if (need == ParamNeed::NOT_NEGATIVE && !(value >= 0.0)) return " must be a number not below 0";
  if (need == ParamNeed::NONZERO && value == 0.0) return " must be a number other than 0";
  return nullptr;
}

std::string SETTING_SHOWN(double value) { return shown(value); }

bool CHECK_SETTING(std::string_view place, std::string_view name, double value, ParamNeed need,
                   std::string_view refused) {
  const char* wanted = SETTING_FAULT(value, need);
  if (wanted == nullptr) return true;
  std::string n(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  // Printed whether or not detail is on. place opens with the bracketed model name, giving for
  // example "Error(GEN1): Machine at Bus 12 unit 1: H = -1 must be a number above 0. Machine
  // refused."
  MSG_LINE("Error" + std::string(place) + n + " = " + shown(value) + wanted + ". " + std::string(refused));
  DYN_STATUS = status::DATA_ERROR;
  return false;
}

// Returns the place counted from 1, so that 0 can mean none. Targets of other kinds are passed
// over but still counted: an integer, a good real and a NaN give 3.
std::size_t UNUSABLE_TARGET(std::span<const rt::Target> targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const rt::Target& t = targets[i];
    double v = 0.0;
    if (t.kind() == rt::Target::Kind::REAL) {
      v = *static_cast<const double*>(t.address());
    } else if (t.kind() == rt::Target::Kind::REAL4) {
      v = *static_cast<const float*>(t.address());
    } else {
      continue;
    }
    if (SETTING_FAULT(v, ParamNeed::ANY) != nullptr) return i + 1;
  }
  return 0;
}

bool CHECK_LINE_VALUES(std::string_view place, std::span<const rt::Target> targets, std::string_view refused) {
  const std::size_t k = UNUSABLE_TARGET(targets);
  if (k == 0) return true;
  const rt::Target& t = targets[k - 1];
  // UNUSABLE_TARGET returns places of the two real kinds, so whatever is not REAL here is REAL4.
  const double v = t.kind() == rt::Target::Kind::REAL ? *static_cast<const double*>(t.address())
                                                      : *static_cast<const float*>(t.address());
  return CHECK_SETTING(place, "value " + std::to_string(k) + " of its line", v, ParamNeed::ANY, refused);
}

std::string MODEL_PLACE(std::string_view model, const EXTNUM& bus) {
  return "(" + model_text(model) + "): Bus " + bus_shown(bus) + ": ";
}

std::string MACHINE_PLACE(std::string_view model, const EXTNUM& bus, int unit) {
  return "(" + model_text(model) + "): Machine at Bus " + bus_shown(bus) + " unit " + std::to_string(unit) + ": ";
}

bool CHECK_MACHINE_PARAM(std::string_view model, const EXTNUM& bus, int unit, std::string_view name, double value,
                         ParamNeed need) {
  return CHECK_SETTING(MACHINE_PLACE(model, bus, unit), name, value, need, "Machine refused.");
}

void CHECK_INERTIA_SMALL(std::string_view model, const EXTNUM& bus, double& h) {
  // A report and no more: h and DYN_STATUS stay as they are.
  if (h < DYN_INERTIA_THRESHOLD) {
    say("('Warning(',A,'): Very small inertia constant',A9)", {model_text(model, 7), EXTNUM_TO_TEXT(bus)});
  }
}

void CHECK_NOT_GREATER(std::string_view model, const EXTNUM& bus, std::string_view name_a, double& a,
                       std::string_view name_b, double& b) {
  if (a > b) {
    say("('Warning(',A,'): ',A4,' greater than ',A4,' at Bus ',A9)",
        {model_text(model), name4(name_a), name4(name_b), EXTNUM_TO_TEXT(bus)});
  }
}

void CHECK_NONNEG_ELSE_ZERO(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  if (x < 0.0) {
    say("('Error(',A,'): ',A4,' Invalid at Bus',A9,'. Changed to 0.')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = 0.0;
    // The status is set even when the message is suppressed, so the caller can still tell that the
    // data was changed.
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

// Differs from CHECK_NONNEG_ELSE_ZERO in the message text, which has no closing full stop.
void CHECK_NONNEG_ELSE_ZERO_ALT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  if (x < 0.0) {
    say("('Error(',A,'): ',A4,' Invalid at Bus',A9,'. Changed to 0')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = 0.0;
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_MIN_ELSE_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  if (x < DYN_PARAM_MINIMUM) {
    say("('Error(',A,'): ',A4,' invalid at Bus',A9,'. Changed to default')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = DYN_PARAM_MINIMUM;
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_POSITIVE_ELSE_ONE(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  if (x <= 0.0) {
    say("('Error(',A,'): ',A4,' invalid at Bus ',A9,'. Changed to 1')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = 1.0;
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_NONNEG_ELSE_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  if (x < 0.0) {
    say("('Error(',A,'): ',A4,' smaller than zero on Bus ',A9,'. Changed to default')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = DYN_PARAM_DEFAULT;
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_PROT_TIME_CONST(std::string_view model, std::string_view name, int relay, double& x) {
  if (x < 0.0) {
    say("('Error(',A,'): Time constant ',A4,' < 0 for protection ',I4,'. Changed to default')",
        {model_text(model), name4(name), relay});
    x = DYN_PARAM_DEFAULT;
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_PARAM_OR_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x) {
  // A negative value counts as an error and sets DYN_STATUS; one from 0 up to the default is
  // raised with a warning and leaves the status alone.
  if (x < 0.0) {
    say("('Error(',A,'): ',A4,' invalid at Bus',A9,'. Changed to default')",
        {model_text(model), name4(name), EXTNUM_TO_TEXT(bus)});
    x = DYN_PARAM_DEFAULT;
    DYN_STATUS = status::PARAM_DEFAULTED;
  } else if (x < DYN_PARAM_DEFAULT) {
    warn_very_small(model, name, bus);
    x = DYN_PARAM_DEFAULT;
  }
}

void CHECK_LIMITS_ORDER(std::string_view model, const EXTNUM& bus, double& lower, double& upper) {
  if (lower > upper) {
    say("('Error(',A,'): Limits invalid at Bus ',A9,'. Not fixed')", {model_text(model), EXTNUM_TO_TEXT(bus)});
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_INTEGRATOR_LIMITS(std::string_view model, const EXTNUM& bus, double& lower, double& upper) {
  if (upper <= 0.0) {
    say("('Error(',A,'): Integrator upper limit invalid at Bus ',A9,'. Not fixed.')",
        {model_text(model), EXTNUM_TO_TEXT(bus)});
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
  // Tested separately from the upper limit, so limits of 0 and 0 produce both messages. Equal
  // limits are refused here, unlike in CHECK_LIMITS_ORDER.
  if (lower >= upper) {
    say("('Error(',A,'): Integrator limits invalid at Bus ',A9,'. Not fixed.')",
        {model_text(model), EXTNUM_TO_TEXT(bus)});
    DYN_STATUS = status::PARAM_DEFAULTED;
  }
}

void CHECK_LEADLAG_TCONSTS(std::string_view model, std::string_view name1, std::string_view name2,
                           const EXTNUM& bus, double& t1, double& t2) {
  if (t1 == 0.0 && t2 == 0.0) {
    // With both constants 1 the two sides of the lead-lag cancel, (1 + s) / (1 + s), and it passes
    // its input.
    t1 = 1.0;
    t2 = 1.0;
    return;
  }
  // A first constant of exactly 0 is accepted as it stands, whereas the second still has to reach
  // the default.
  if (t1 == 0.0) {
    if (t2 < DYN_PARAM_DEFAULT) {
      warn_very_small(model, name2, bus);
      t2 = DYN_PARAM_DEFAULT;
    }
    return;
  }
  if (t1 < DYN_PARAM_DEFAULT) {
    warn_very_small(model, name1, bus);
    t1 = DYN_PARAM_DEFAULT;
  }
  if (t2 <= 0.0) {
    say("('Error(',A,'): ',A4,' invalid at Bus',A9,'. Changed to default')",
        {model_text(model), name4(name2), EXTNUM_TO_TEXT(bus)});
    t2 = DYN_PARAM_DEFAULT;
    DYN_STATUS = status::PARAM_DEFAULTED;
  } else if (t2 < DYN_PARAM_DEFAULT) {
    warn_very_small(model, name2, bus);
    t2 = DYN_PARAM_DEFAULT;
  }
}

int LAG_IMPLICIT_SUBSTEPS(double t, double h) {
  int n = 1;
  if (t <= 0.0) return n;
  // Doubling stops at 2^30: only a T far below the step gets near it.
  while (h / n > t / 2.0 && n < (1 << 30)) n *= 2;
  return n;
}

double LAG_IMPLICIT_STEP(double u_prev, double u_now, double y_prev, double t, double h) {
  // Without a time constant the lag is algebraic and passes its input; a
  // negative one would only make the sub-steps run for ever.
  if (t <= 0.0) return u_now;
  // One backward Euler step: with h = 0.01, t = 0.04, y_prev = 0 and u_now = 1 the ratio is 0.25
  // and the result 0.25 / 1.25 = 0.2. u_prev plays no part here.
  if (h <= t / 2.0) return (y_prev + (h / t) * u_now) / (1.0 + h / t);
  const int n = LAG_IMPLICIT_SUBSTEPS(t, h);
  const double hs = h / n;
  const double a = hs / t;
  double y = y_prev;
  for (int i = 1; i <= n; ++i) {
    // The input is taken to move in a straight line from u_prev, reaching u_now at the last
    // sub-step.
    const double u = u_prev + i * (u_now - u_prev) / n;
    y = (y + a * u) / (1.0 + a);
  }
  return y;
}

double LAG_IMPLICIT_STEP_2T(double s, double u_prev, double u_now, double y_prev, double t_rise, double t_fall,
                            double h) {
  // The sign of s chooses the time constant, and 0 counts as rising.
  return LAG_IMPLICIT_STEP(u_prev, u_now, y_prev, s >= 0.0 ? t_rise : t_fall, h);
}

namespace {

// out follows the chosen input on every call, while the 1/0 selection pair is swapped when the
// choice differs from the one held: picking b with 1, 0 gives 0, 1. changed is raised and not
// cleared, so one variable can gather several gates.
void gate(bool pick_a, double a, double b, double& out, double& select_a, double& select_b, int& changed) {
  out = pick_a ? a : b;
  const bool was_a = select_a == 1.0;
  if (pick_a != was_a) {
    std::swap(select_a, select_b);
    if (select_a != 1.0 && select_b != 1.0) {
      // Neither held a selection before: the chosen input takes it.
      select_a = pick_a ? 1.0 : 0.0;
      select_b = pick_a ? 0.0 : 1.0;
    }
    changed = 1;
  }
}

}  // namespace

void HV_GATE_SWITCH(double a, double b, double& out, double& select_a, double& select_b, int& changed) {
  gate(HIGH_VALUE_GATE(a, b).picks_a(), a, b, out, select_a, select_b, changed);
}

void LV_GATE_SWITCH(double a, double b, double& out, double& select_a, double& select_b, int& changed) {
  gate(LOW_VALUE_GATE(a, b).picks_a(), a, b, out, select_a, select_b, changed);
}

// Strict on both sides, so a value sitting on a limit counts as outside; the limiter block uses
// this as its input coefficient.
double INSIDE_LIMITS_FLAG(double x, double lower, double upper) { return lower < x && x < upper ? 1.0 : 0.0; }

double CLAMP_TO_LIMITS(double x, double lower, double upper) { return x > upper ? upper : std::max(x, lower); }

double EXP_CAPPED_15(double& x) {
  // Also lowers the caller's x, so later use of it agrees with the returned value, which is at
  // most e^15, about 3.27 million.
  x = std::min(x, 15.0);
  return std::exp(x);
}

void SATURATION_KEEP_FINITE(double& a, double& b) {
  if (std::isfinite(a) && std::isfinite(b)) return;
  // One unusable member clears both: 2 and infinity become 0 and 0.
  a = b = 0.0;
}

double CLAMP_INIT_WARN(double x, double lower, double upper, int warn, std::string_view model, const EXTNUM& bus) {
  double y = x;
  if (x > upper) y = upper;
  else if (x < lower) y = lower;
  // Bit 0 of warn asks for the message: 3 warns, 2 clamps silently. The detail setting has no
  // influence on it.
  if (y != x && (warn & 1) != 0) CLAMP_INIT_WARN_MSG(model, bus);
  return y;
}

void CLAMP_INIT_WARN_MSG(std::string_view model, const EXTNUM& bus) {
  MSG_FORMAT_LINE("('Warning(',A,'): Control initialized at the limit. Bus: ',A9)",
                  {model_text(model), EXTNUM_TO_TEXT(bus)});
}

double INTERP_SLOPE_SEG(double x, double x1, double y1, double x2, double y2) {
  // Matches INTERP_LINEAR_SEG, which is flat outside the segment, with 0 at the end points too.
  // Equal x1 and x2 yield 0 without a division.
  return x1 < x && x < x2 ? (y2 - y1) / (x2 - x1) : 0.0;
}

double INTERP_LINEAR_SEG(double x, double x1, double y1, double x2, double y2) {
  if (x <= x1) return y1;
  if (x >= x2) return y2;
  // Reached by an x strictly inside the segment, so x2 - x1 is not 0. From (1, 10) to (3, 20), x =
  // 2 gives 15.
  return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

}  // namespace kelvora
