#pragma once
// The parameter table of a controller type (exciter, governor, stabiliser,
// excitation limiter): each value of its data line in line order, with the
// editor's column title (the name, and the unit where the title shows one),
// the name its check messages give, its unit, what it is, its default and
// the check it gets once the line is read. The frames read a line into the
// table's places, fill what the line leaves out from the defaults, run the
// checks in table order and title the editor's columns from it; a type's own
// code keeps only the checks that tie values together (pairs of limits,
// lead-lag time constants).

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <string_view>

#include "core/extnum.h"

namespace kelvora {

enum class CtrlCheck {
  NONE,
  // Checks that say what they replaced (registry/checks.h).
  POSITIVE_ELSE_ONE,
  PARAM_OR_DEFAULT,
  NONNEG_ELSE_DEFAULT,
  // Silent corrections to `fix`: below fix; below 0; 0 or below; exactly 0.
  AT_LEAST,
  NONNEG_ELSE,
  POSITIVE_ELSE,
  NONZERO_ELSE,
};

struct CtrlParam {
  const char* title;    // editor column title
  const char* name;     // name the check messages give (most padded to 4 characters)
  const char* unit;     // "s", "pu", "MW", ...; "" for a ratio or a code
  const char* meaning;  // what the value is, in a few words
  double def;
  CtrlCheck check = CtrlCheck::NONE;
  double fix = 0.0;  // the value a silent correction puts in
};

// The table of a type whose line is another's but for a few values: base
// with the rows of the given value numbers (1-based) replaced.
template <std::size_t N>
constexpr std::array<CtrlParam, N> CTRL_PARAMS_REPLACE(const CtrlParam (&base)[N],
                                                       std::initializer_list<std::pair<int, CtrlParam>> rows) {
  std::array<CtrlParam, N> t{};
  for (std::size_t j = 0; j < N; ++j) t[j] = base[j];
  for (const auto& [k, row] : rows) t[static_cast<std::size_t>(k - 1)] = row;
  return t;
}
// The table of a type whose line opens with values of its own and goes on
// with a part it shares with others.
template <std::size_t N, std::size_t M>
constexpr std::array<CtrlParam, N + M> CTRL_PARAMS_JOIN(const CtrlParam (&head)[N], const CtrlParam (&tail)[M]) {
  std::array<CtrlParam, N + M> t{};
  for (std::size_t j = 0; j < N; ++j) t[j] = head[j];
  for (std::size_t j = 0; j < M; ++j) t[N + j] = tail[j];
  return t;
}

// The table's defaults into p[0..n-1].
void CTRL_PARAM_DEFAULTS(std::span<const CtrlParam> params, double* p);
// The check of one value; `model` names the type in the messages.
void CTRL_PARAM_CHECK(std::string_view model, const CtrlParam& param, const EXTNUM& bus, double& x);
// The machines' rule on the table's values p[0..n-1] of a controller the
// machine at `bus`, unit `unit`, carries: the first value no run can use (not
// a finite number with a finite square) is refused with its name, and the
// machine with it (status 6000); false then.
bool CTRL_PARAMS_USABLE(std::string_view model, std::span<const CtrlParam> params, const EXTNUM& bus, int unit,
                        const double* p);
// The checks of the table, in its order, on p[0..n-1].
void CTRL_PARAM_CHECKS(std::string_view model, std::span<const CtrlParam> params, const EXTNUM& bus, double* p);

// Editor column k (1-based): the value's title into TITL0(k).
void CTRL_PARAM_COLUMN(int k, const CtrlParam& param);

}  // namespace kelvora
