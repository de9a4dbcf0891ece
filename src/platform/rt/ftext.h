#pragma once
// Fixed-length, blank-padded texts and the 32-bit logicals stored in tables
// and files. Texts are cut or padded on assignment, exactly as a fixed-length
// character variable behaves; trimmed() gives the text without trailing blanks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora {

template <std::size_t N>
struct FText {
  std::array<char, N> c;

  FText() { c.fill(' '); }
  FText(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  FText(const char* s) { assign(std::string_view(s)); }

  FText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FText& operator=(const char* s) {
    assign(std::string_view(s));
    return *this;
  }
  FText& operator=(const std::string& s) {
    assign(std::string_view(s));
    return *this;
  }
  void assign(std::string_view s) {
    const std::size_t n = std::min(N, s.size());
    std::copy_n(s.data(), n, c.begin());
    std::fill(c.begin() + static_cast<std::ptrdiff_t>(n), c.end(), ' ');
  }

  static constexpr std::size_t size() { return N; }
  std::string_view view() const { return std::string_view(c.data(), N); }
  std::string str() const { return std::string(view()); }
  std::string trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string(c.data(), n);
  }
  bool blank() const {
    return std::all_of(c.begin(), c.end(), [](char ch) { return ch == ' '; });
  }
  char* data() { return c.data(); }
  const char* data() const { return c.data(); }

  friend bool operator==(const FText& a, const FText& b) { return a.c == b.c; }
  // Comparison with a plain text pads the shorter one with blanks, as the
  // original's character comparison does.
  friend bool operator==(const FText& a, std::string_view b) {
    const std::size_t n = std::max(N, b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char x = i < N ? a.c[i] : ' ';
      const char y = i < b.size() ? b[i] : ' ';
      if (x != y) return false;
    }
    return true;
  }
  friend bool operator==(const FText& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const FText& a, const std::string& b) { return a == std::string_view(b); }
};

// Logical words as stored in tables and files: -1 true, 0 false, tested on bit 0.
using LOGICAL = std::int32_t;
inline constexpr LOGICAL L_TRUE = -1;
inline constexpr LOGICAL L_FALSE = 0;
inline constexpr bool IS_TRUE(LOGICAL v) { return (v & 1) != 0; }
inline constexpr LOGICAL TO_LOGICAL(bool b) { return b ? L_TRUE : L_FALSE; }

}  // namespace kelvora
