#pragma once
// Numbers taken from the environment and the settings file. A value is used
// only when the whole of it is a number in its range: "30abc", "1e308" for a
// count of seconds or "abc" is refused, never read as 30, 1 or 0, and the
// caller is given a message that names the value and the default then used.

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::settings {

// What a value must be: a whole number (digits, with a sign) or a finite
// real, from low to high. The unit is said in messages ("seconds").
struct NumberRule {
  double low;
  double high;
  bool whole;
  std::string_view unit;
};

// The number the text holds when it is a usable one; blanks around it are
// allowed, nothing else.
std::optional<double> NUMBER_VALUE(std::string_view text, const NumberRule& rule);

// A value as the program takes it: the fallback when text is absent (null)
// or blank; the number when usable; else the fallback, with `refusal` saying
// so ("KELVORA_DSA_TIMEOUT "abc" refused, 3600 used: not a whole number of
// seconds from 1 to 2147483647"). refusal is emptied otherwise. A fallback
// that is no number of the rule is named by fallback_text ("the value of
// the run").
double NUMBER_SETTING(std::string_view name, const char* text, const NumberRule& rule, double fallback,
                      std::string& refusal, std::string_view fallback_text = {});

// The same for the environment variable of that name.
double ENVIRONMENT_NUMBER(const char* name, const NumberRule& rule, double fallback, std::string& refusal,
                          std::string_view fallback_text = {});

// The same for the settings file's key in its section; `name` is how the
// refusal names it ("[Simulation] UnattendedTimeBudget").
double SETTINGS_FILE_NUMBER(const std::string& section, const std::string& key, std::string_view name,
                            const NumberRule& rule, double fallback, std::string& refusal,
                            std::string_view fallback_text = {});

}  // namespace kelvora::settings
