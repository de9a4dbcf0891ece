#pragma once
// Parameter checks that every model family runs on its data lines, and the
// small control blocks of their discrete logic. The checks name the model,
// the parameter and the bus, replace the value where a replacement is
// defined and set DYN_STATUS to 6400 for an invalid value; their messages
// appear only while MSG_DETAIL_FLAG is set, the replacement always happens.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "platform/rt/rt.h"

namespace kelvora {

inline constexpr double DYN_INERTIA_THRESHOLD = 0.1;
inline constexpr double DYN_PARAM_MINIMUM = 0.0001;
inline constexpr double DYN_PARAM_DEFAULT = 0.001;

// A machine parameter no simulation can run with: not a finite number, a
// number whose square is none (the models square and multiply their values,
// so such a value turns into infinities and NaN in a run), or not what
// `need` asks (NONZERO: a value the model divides by). Says so, naming the model, the bus, the unit and the
// parameter, sets DYN_STATUS to 6000 (the record is refused) and returns false.
enum class ParamNeed { ANY, POSITIVE, NOT_NEGATIVE, NONZERO };
bool CHECK_MACHINE_PARAM(std::string_view model, const EXTNUM& bus, int unit, std::string_view name, double value,
                         ParamNeed need);

// A setting of a relay or a protection scheme, as the machines' parameters:
// not a finite number with a finite square, or not as `need` asks (an
// inertia, a scheme action's delay). Says "Error<place><name> = <value>
// <why>. <refused>" (place such as "(PROT04): Protection 12 at line 40: "),
// sets DYN_STATUS to 6000 and returns false.
// Why a setting is of no use as `need` asks (" is no usable number", " must
// be a number above 0", ...); nullptr when it is usable. The one rule behind
// the checks below, for readers that say it in their own messages.
const char* SETTING_FAULT(double value, ParamNeed need);
// The value as the messages show it (%g).
std::string SETTING_SHOWN(double value);
bool CHECK_SETTING(std::string_view place, std::string_view name, double value, ParamNeed need,
                   std::string_view refused);

// The same rule for every model family, on the values a data line was read
// into: the place (1-based) of the first real among targets no run can use,
// 0 when every one can.
std::size_t UNUSABLE_TARGET(std::span<const rt::Target> targets);
// That value refused as CHECK_SETTING refuses one, named "value <k> of its
// line" (k its place among targets); false when one was refused.
bool CHECK_LINE_VALUES(std::string_view place, std::span<const rt::Target> targets, std::string_view refused);
// The place of a model's messages: "(<model>): Bus <bus>: ".
std::string MODEL_PLACE(std::string_view model, const EXTNUM& bus);
// The place of the messages of a machine or of a controller it carries:
// "(<model>): Machine at Bus <bus> unit <unit>: ".
std::string MACHINE_PLACE(std::string_view model, const EXTNUM& bus, int unit);

void CHECK_INERTIA_SMALL(std::string_view model, const EXTNUM& bus, double& h);
void CHECK_NOT_GREATER(std::string_view model, const EXTNUM& bus, std::string_view name_a, double& a,
                       std::string_view name_b, double& b);
void CHECK_NONNEG_ELSE_ZERO(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_NONNEG_ELSE_ZERO_ALT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_MIN_ELSE_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_POSITIVE_ELSE_ONE(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_NONNEG_ELSE_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_PROT_TIME_CONST(std::string_view model, std::string_view name, int relay, double& x);
void CHECK_PARAM_OR_DEFAULT(std::string_view model, std::string_view name, const EXTNUM& bus, double& x);
void CHECK_LIMITS_ORDER(std::string_view model, const EXTNUM& bus, double& lower, double& upper);
void CHECK_INTEGRATOR_LIMITS(std::string_view model, const EXTNUM& bus, double& lower, double& upper);
void CHECK_LEADLAG_TCONSTS(std::string_view model, std::string_view name1, std::string_view name2,
                           const EXTNUM& bus, double& t1, double& t2);

// ------------------------------------------------------------ control blocks
// One backward-Euler step of T dy/dt = u - y over the step h, split into 2^k
// equal sub-steps of at most T/2 with the input interpolated linearly.
// Callers pass the engine's current step. With T <= 0 the lag passes u_now.
double LAG_IMPLICIT_STEP(double u_prev, double u_now, double y_prev, double t, double h);
// The same with T = t_rise when s >= 0 and t_fall when s < 0.
double LAG_IMPLICIT_STEP_2T(double s, double u_prev, double u_now, double y_prev, double t_rise, double t_fall,
                            double h);
// The sub-steps LAG_IMPLICIT_STEP takes for a step h against T.
int LAG_IMPLICIT_SUBSTEPS(double t, double h);
// out := the larger input (a on a tie); the selections hold 1.0 / 0.0 and are
// swapped when the choice changes, which sets changed to 1.
void HV_GATE_SWITCH(double a, double b, double& out, double& select_a, double& select_b, int& changed);
void LV_GATE_SWITCH(double a, double b, double& out, double& select_a, double& select_b, int& changed);
double INSIDE_LIMITS_FLAG(double x, double lower, double upper);
double CLAMP_TO_LIMITS(double x, double lower, double upper);
// e^min(x, 15); x itself becomes min(x, 15).
double EXP_CAPPED_15(double& x);
// The two coefficients of a saturation fit, both set to 0 (no saturation)
// when either is not a finite number: the fits take a root or logarithm of
// a ratio of the two points, which points of opposite signs, or a ratio
// that ends in a division by zero, leave without a curve.
void SATURATION_KEEP_FINITE(double& a, double& b);
double CLAMP_INIT_WARN(double x, double lower, double upper, int warn, std::string_view model, const EXTNUM& bus);
void CLAMP_INIT_WARN_MSG(std::string_view model, const EXTNUM& bus);
double INTERP_SLOPE_SEG(double x, double x1, double y1, double x2, double y2);
double INTERP_LINEAR_SEG(double x, double x1, double y1, double x2, double y2);

}  // namespace kelvora
