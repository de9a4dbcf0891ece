#pragma once
// Equality of two stored values bit for bit (a NaN equals itself): the test
// of a copy of stored values against its source; and the choice of one of
// two values by a mask, bit for bit, without a branch.

#include <bit>
#include <cstdint>

namespace kelvora {

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// x where take is all ones, y where it is zero.
inline double pick_bits(std::uint64_t take, double x, double y) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & take) | (std::bit_cast<std::uint64_t>(y) & ~take));
}

// The mask pick_bits takes for a condition.
inline std::uint64_t mask_of(bool c) { return -static_cast<std::uint64_t>(c); }

}  // namespace kelvora
