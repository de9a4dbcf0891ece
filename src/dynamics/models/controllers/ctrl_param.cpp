/*
 * Applies a controller type's parameter table to a plain array of values: fills in defaults, runs
 * the checks and titles an editor column. Row i of the table belongs to p[i], counted from 0, so
 * the array must hold at least as many values as the table has rows. The checks may change values
 * in place, while the usability test changes none and stops at the first value refused.
 */
#include "dynamics/models/controllers/ctrl_param.h"

#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

void CTRL_PARAM_DEFAULTS(std::span<const CtrlParam> params, double* p) {
  for (std::size_t i = 0; i < params.size(); ++i) p[i] = params[i].def;
}

void CTRL_PARAM_CHECK(std::string_view model, const CtrlParam& c, const EXTNUM& bus, double& x) {
  switch (c.check) {
    case CtrlCheck::NONE: break;
    case CtrlCheck::POSITIVE_ELSE_ONE: CHECK_POSITIVE_ELSE_ONE(model, c.name, bus, x); break;
    case CtrlCheck::PARAM_OR_DEFAULT: CHECK_PARAM_OR_DEFAULT(model, c.name, bus, x); break;
    case CtrlCheck::NONNEG_ELSE_DEFAULT: CHECK_NONNEG_ELSE_DEFAULT(model, c.name, bus, x); break;
    // From here on the correction puts in the row's fix without a message. A NaN fails each of
    // these comparisons and passes through unchanged.
    case CtrlCheck::AT_LEAST:
      if (x < c.fix) x = c.fix;
      break;
    case CtrlCheck::NONNEG_ELSE:
      if (x < 0.0) x = c.fix;
      break;
    case CtrlCheck::POSITIVE_ELSE:
      if (x <= 0.0) x = c.fix;
      break;
    case CtrlCheck::NONZERO_ELSE:
      if (x == 0.0) x = c.fix;
      break;
  }
}

bool CTRL_PARAMS_USABLE(std::string_view model, std::span<const CtrlParam> params, const EXTNUM& bus, int unit,
                        const double* p) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (!CHECK_MACHINE_PARAM(model, bus, unit, params[i].name, p[i], ParamNeed::ANY)) return false;
  return true;
}

void CTRL_PARAM_CHECKS(std::string_view model, std::span<const CtrlParam> params, const EXTNUM& bus, double* p) {
  for (std::size_t i = 0; i < params.size(); ++i) CTRL_PARAM_CHECK(model, params[i], bus, p[i]);
}

void CTRL_PARAM_COLUMN(int k, const CtrlParam& c) { TITL0[static_cast<std::size_t>(k)] = c.title; }

}  // namespace kelvora
