#pragma once

// The wrap of BUS_WRAP_ANGLES on one angle, for a walk over the buses that
// has the record at hand for something else.

#include <cmath>

namespace kelvora {

// Whole turns off first, then one more turn where the angle is still beyond
// three quarters of a turn either way.
inline void BUS_WRAP_ANGLE(double& a) {
  constexpr double two_pi = 6.28318530718;
  constexpr double limit = 4.7123889803850005;
  if (std::abs(a) > two_pi) a -= std::trunc(a / two_pi) * two_pi;
  if (a > limit) {
    a -= two_pi;
  } else if (a < -limit) {
    a += two_pi;
  }
}

}  // namespace kelvora
