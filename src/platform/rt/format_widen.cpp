// Widened formats: a comma-separated record keeps its layout, and a value too
// wide for its field is written whole instead of as asterisks.

#include <cctype>
#include <string>
#include <string_view>

#include "platform/rt/rt.h"

namespace kelvora::rt {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// True when the letters at i start a descriptor (not a part of a longer
// word) and its width follows.
bool descriptor_start(std::string_view f, std::size_t i) {
  if (i > 0) {
    const char before = f[i - 1];
    if (std::isalpha(static_cast<unsigned char>(before)) != 0) return false;
  }
  return true;
}

}  // namespace

std::string FORMAT_WIDENED(std::string_view f, int digits) {
  digits = digits < 1 ? 1 : (digits > 17 ? 17 : digits);
  const std::string real = "ES" + std::to_string(digits + 8) + "." + std::to_string(digits - 1) + "E3";
  std::string out;
  out.reserve(f.size() + 32);
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '\'' || c == '"') {
      // A literal, with its doubled quotes.
      std::size_t j = i + 1;
      for (;;) {
        if (j >= f.size()) break;
        if (f[j] == c) {
          if (j + 1 < f.size() && f[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const std::size_t end = j < f.size() ? j + 1 : f.size();
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    const char u = upper(c);
    if (descriptor_start(f, i) && (u == 'I' || u == 'F' || u == 'E' || u == 'D' || u == 'G')) {
      std::size_t j = i + 1;
      if (u == 'E' && j < f.size() && (upper(f[j]) == 'S' || upper(f[j]) == 'N')) ++j;
      if (j < f.size() && is_digit(f[j])) {
        // Skip the width, the decimals or minimum digits, and an exponent width.
        while (j < f.size() && is_digit(f[j])) ++j;
        if (j < f.size() && f[j] == '.') {
          ++j;
          while (j < f.size() && is_digit(f[j])) ++j;
        }
        if (u != 'I' && j < f.size() && upper(f[j]) == 'E' && j + 1 < f.size() && is_digit(f[j + 1])) {
          ++j;
          while (j < f.size() && is_digit(f[j])) ++j;
        }
        out += u == 'I' ? std::string("I0") : real;
        i = j;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace kelvora::rt
