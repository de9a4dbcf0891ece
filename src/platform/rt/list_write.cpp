// List-directed output in gfortran's forms: a leading blank, one blank
// between items (none between two texts), integers in 11 columns (20 for
// values beyond 32 bits), logicals as T or F, doubles as G25.17E3 and
// singles as G16.9E2 with 17 and 9 significant digits, rounded to nearest.

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"

namespace kelvora::rt {

namespace {

void right(std::string& out, std::string_view body, std::size_t w) {
  if (body.size() < w) out.append(w - body.size(), ' ');
  out.append(body);
}

void put_real(std::string& out, double x, bool single) {
  const int sig = single ? 9 : 17;      // significant digits
  const std::size_t w = single ? 16 : 25;
  const std::size_t trail = single ? 4 : 5;  // blanks where an exponent would be
  const int exp_digits = single ? 2 : 3;
  if (!std::isfinite(x)) detail::NOTE_NOT_FINITE_WRITTEN();
  if (std::isnan(x)) {
    right(out, "NaN", w);
    return;
  }
  if (std::isinf(x)) {
    right(out, x < 0 ? "-Infinity" : "Infinity", w);
    return;
  }
  const std::string sign = std::signbit(x) ? "-" : "";
  std::string digits;
  int e = 0;  // scientific exponent of the rounded value
  if (x == 0.0) {
    digits.assign(static_cast<std::size_t>(sig), '0');
  } else {
    std::array<char, 64> buf;
    const double a = std::fabs(x);
    const auto r = single ? std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<float>(a),
                                          std::chars_format::scientific, sig - 1)
                          : std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, sig - 1);
    const std::string s(buf.data(), r.ptr);
    const auto epos = s.find('e');
    for (std::size_t i = 0; i < epos; ++i) {
      if (s[i] != '.') digits.push_back(s[i]);
    }
    e = std::stoi(s.substr(epos + 1));
  }
  std::string body;
  if (x == 0.0) {
    body = sign + "0." + digits.substr(1);
  } else if (e >= -1 && e < sig) {
    // F form: the same significant digits around a point.
    if (e == -1) {
      body = sign + "0." + digits;
    } else {
      body = sign + digits.substr(0, static_cast<std::size_t>(e) + 1) + "." + digits.substr(static_cast<std::size_t>(e) + 1);
    }
  } else {
    std::string ex = std::to_string(e < 0 ? -e : e);
    if (static_cast<int>(ex.size()) < exp_digits) ex.insert(0, static_cast<std::size_t>(exp_digits) - ex.size(), '0');
    right(out, sign + digits.substr(0, 1) + "." + digits.substr(1) + "E" + (e < 0 ? "-" : "+") + ex, w);
    return;
  }
  right(out, body, w - trail);
  out.append(trail, ' ');
}

}  // namespace

std::string LIST_WRITE(std::span<const Value> items) {
  std::string out;
  bool previous_text = false;
  bool first = true;
  for (const Value& v : items) {
    const bool text = v.kind() == Value::Kind::TEXT;
    if (first || !(text && previous_text)) out.push_back(' ');
    first = false;
    previous_text = text;
    switch (v.kind()) {
      case Value::Kind::INT: {
        const long long i = v.as_int();
        right(out, std::to_string(i), i >= INT_MIN && i <= INT_MAX ? 11 : 20);
        break;
      }
      case Value::Kind::REAL: put_real(out, v.as_real(), v.single_precision()); break;
      case Value::Kind::TEXT: out.append(v.as_text()); break;
      case Value::Kind::LOGICAL: out.push_back((v.as_int() & 1) != 0 ? 'T' : 'F'); break;
    }
  }
  return out;
}

}  // namespace kelvora::rt
