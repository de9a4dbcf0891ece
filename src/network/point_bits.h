#pragma once
// Equality of two stored values bit for bit (a NaN equals itself): the test
// of a copy of stored values against its source.

#include <bit>
#include <cstdint>

namespace kelvora {

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace kelvora
