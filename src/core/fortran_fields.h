#pragma once
// Reading of integer fields as the I edit descriptor does it, for the hot
// paths of this area (extended numbers, identifiers) that must not go through
// the general format interpreter. Internal to core.

#include <cstdint>
#include <string_view>

namespace kelvora::core_detail {

// Reads the whole field as (Iw): blanks anywhere are ignored, an optional
// sign comes first, then digits only. An all-blank field (or a lone sign)
// reads 0. Returns false, value unchanged, for any other character or a value
// that does not fit 32 bits.
inline bool READ_INT_FIELD(std::string_view field, std::int32_t& value) {
  long long v = 0;
  bool negative = false;
  bool seen_sign_or_digit = false;
  for (char ch : field) {
    if (ch == ' ') continue;
    if ((ch == '+' || ch == '-') && !seen_sign_or_digit) {
      negative = ch == '-';
      seen_sign_or_digit = true;
      continue;
    }
    if (ch < '0' || ch > '9') return false;
    seen_sign_or_digit = true;
    v = v * 10 + (ch - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace kelvora::core_detail
