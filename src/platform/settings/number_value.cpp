// Strict numbers from the environment and the settings file.

#include "platform/settings/number_value.h"
#include "platform/settings/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvora::settings {
namespace {

std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends go only from the back. SETTING_VALUE hands over all that follows '=', so blanks and
  // a carriage return may still be there.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A number as messages show it: at most 24 characters, control characters as '?'.
std::string shown(std::string_view text) {
  std::string out;
  // The cast keeps bytes above 127, negative where char is signed, from counting as control
  // characters.
  for (const char c : text.substr(0, 24)) out += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  if (text.size() > 24) out += "...";
  return out;
}

// Whole numbers avoid %g, which would show 2147483647 as 2.14748e+09.
std::string number_text(double v, bool whole) {
  char buffer[64];
  if (whole) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", v);
  }
  return buffer;
}

}  // namespace

std::optional<double> NUMBER_VALUE(std::string_view text, const NumberRule& rule) {
  std::string_view t = without_blanks(text);
  // from_chars takes no plus sign; a leading one is still a plain number.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double value = 0.0;
  if (rule.whole) {
    long long n = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    // With "30abc" parsing stops after 30, short of the end, so it is refused; a number too large
    // for long long sets ec.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    // Beyond 2^53 the double may be rounded, and the range check sees the rounded value.
    value = static_cast<double>(n);
  } else {
    // Locale-independent, and no hexadecimal or "inf" slips through as a real.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // from_chars itself accepts "inf" and "nan"; isfinite turns them away.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  }
  // Both limits are included; the negated form also refuses everything if a limit is NaN.
  if (!(value >= rule.low && value <= rule.high)) return std::nullopt;
  return value;
}

// The fallback is returned as given, never tested against the rule: "7" under 0 to 4 with fallback
// 4 returns 4 and fills refusal.
double NUMBER_SETTING(std::string_view name, const char* text, const NumberRule& rule, double fallback,
                      std::string& refusal, std::string_view fallback_text) {
  refusal.clear();
  // Null must be tested first, since a string_view cannot be built from it.
  if (text == nullptr || without_blanks(text).empty()) return fallback;
  if (const std::optional<double> v = NUMBER_VALUE(text, rule)) return *v;
  // What is used comes first: a message window may cut a long line short.
  refusal = std::string(name) + " \"" + shown(text) + "\" refused, " +
            (fallback_text.empty() ? number_text(fallback, rule.whole) : std::string(fallback_text)) +
            " used: not " + (rule.whole ? "a whole number" : "a number");
  if (!rule.unit.empty()) refusal += " of " + std::string(rule.unit);
  refusal += " from " + number_text(rule.low, rule.whole) + " to " + number_text(rule.high, rule.whole);
  return fallback;
}

double ENVIRONMENT_NUMBER(const char* name, const NumberRule& rule, double fallback, std::string& refusal,
                          std::string_view fallback_text) {
  return NUMBER_SETTING(name, std::getenv(name), rule, fallback, refusal, fallback_text);
}

double SETTINGS_FILE_NUMBER(const std::string& section, const std::string& key, std::string_view name,
                            const NumberRule& rule, double fallback, std::string& refusal,
                            std::string_view fallback_text) {
  bool found = false;
  // SETTING_VALUE locks settings_mutex, so this must not run while that is held; recent_slots,
  // which runs under it, calls NUMBER_SETTING directly.
  const std::string text = SETTING_VALUE(section, key, found);
  return NUMBER_SETTING(name, found ? text.c_str() : nullptr, rule, fallback, refusal, fallback_text);
}

}  // namespace kelvora::settings
