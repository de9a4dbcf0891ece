// Numbers from the environment and the settings file: the whole text is a
// number in its range, or it is refused with a message naming the default.

#include "platform/settings/number_value.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace kelvora::settings {
namespace {

// Puts texts through NUMBER_VALUE, NUMBER_SETTING and ENVIRONMENT_NUMBER and checks both the
// number that comes back and the refusal message. A NumberRule holds the low end, the high end,
// whether the number must be whole, and the unit named in the message. The first test covers bare
// reading, the second adds a setting's name and default, and the third takes the text from an
// environment variable, which it unsets before and after.
constexpr NumberRule kSeconds{1, 86400, true, "seconds"};
// Fractions pass here and 0 is inside the range, so 0.3 and 2.5e1 are taken where kSeconds would
// refuse them.
constexpr NumberRule kWait{0, 86400, false, "seconds"};

TEST(NumberValue, TakesOnlyAWholeUsableNumber) {
  struct Case {
    const char* text;
    const NumberRule* rule;
    std::optional<double> value;
  } cases[] = {
      {"60", &kSeconds, 60.0},
      {"  60\t", &kSeconds, 60.0},   // blanks around it
      {"+60", &kSeconds, 60.0},
      {"1", &kSeconds, 1.0},         // the ends of the range
      {"86400", &kSeconds, 86400.0},
      {"0", &kSeconds, std::nullopt},
      {"86401", &kSeconds, std::nullopt},
      {"-5", &kSeconds, std::nullopt},
      {"1e308", &kSeconds, std::nullopt},  // atoi would read 1
      {"abc", &kSeconds, std::nullopt},    // atoi would read 0
      {"30abc", &kSeconds, std::nullopt},  // strtol would read 30
      {"3 0", &kSeconds, std::nullopt},
      {"1.5", &kSeconds, std::nullopt},    // not whole
      {"60.0", &kSeconds, std::nullopt},
      {"0x10", &kSeconds, std::nullopt},
      {"++6", &kSeconds, std::nullopt},
      {"+-6", &kSeconds, std::nullopt},
      {"+", &kSeconds, std::nullopt},
      {"99999999999999999999999", &kSeconds, std::nullopt},  // beyond any integer
      {"", &kSeconds, std::nullopt},
      {"0.3", &kWait, 0.3},
      {"0", &kWait, 0.0},
      {"2.5e1", &kWait, 25.0},
      {"-0.1", &kWait, std::nullopt},
      {"1e308", &kWait, std::nullopt},
      {"inf", &kWait, std::nullopt},
      {"nan", &kWait, std::nullopt},
      {"0,5", &kWait, std::nullopt},  // never read as a locale's decimal comma
      {"10s", &kWait, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // Refusal is an empty optional, so an accepted 0 (kWait) stays distinct from a refused one
    // (kSeconds).
    EXPECT_EQ(NUMBER_VALUE(c.text, *c.rule), c.value);
  }
}

TEST(NumberValue, ARefusedValueIsSaidWithTheDefaultThenUsed) {
  struct Case {
    const char* text;  // nullptr: absent
    double value;
    const char* refusal;  // "": none
  } cases[] = {
      {nullptr, 3600, ""},
      {"", 3600, ""},     // set empty: as absent
      {"   ", 3600, ""},
      {"7", 7, ""},
      {"1e308", 3600, "T \"1e308\" refused, 3600 used: not a whole number of seconds from 1 to 86400"},
      {"abc", 3600, "T \"abc\" refused, 3600 used: not a whole number of seconds from 1 to 86400"},
      {"a\nb", 3600, "T \"a?b\" refused, 3600 used: not a whole number of seconds from 1 to 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "absent" : c.text);
    // Starts with text in it, so the cases that expect "" also prove that an accepted or absent
    // value clears the message.
    std::string refusal = "left over";
    EXPECT_EQ(NUMBER_SETTING("T", c.text, kSeconds, 3600, refusal), c.value);
    EXPECT_EQ(refusal, c.refusal);
  }
  std::string refusal;
  EXPECT_EQ(NUMBER_SETTING("W", "fast", kWait, 10, refusal), 10);
  EXPECT_EQ(refusal, "W \"fast\" refused, 10 used: not a number of seconds from 0 to 86400");
  // The default -1 lies outside the rule's own range and is still returned: the range binds the
  // text, not the default. The last argument replaces the number in the message, and an empty unit
  // drops the "of seconds" part.
  EXPECT_EQ(NUMBER_SETTING("Seed", "-1", {0, 4294967295.0, true, ""}, -1, refusal, "a seed from the clock"), -1);
  EXPECT_EQ(refusal, "Seed \"-1\" refused, a seed from the clock used: not a whole number from 0 to 4294967295");
  // A long value is shown cut short.
  const std::string long_text(100, '9');
  // A hundred nines exceed 86400, so the text is refused; the message quotes its first 24
  // characters followed by three dots.
  NUMBER_SETTING("T", long_text.c_str(), kSeconds, 3600, refusal);
  EXPECT_NE(refusal.find("\"" + std::string(24, '9') + "...\""), std::string::npos) << refusal;
}

TEST(NumberValue, ReadsTheEnvironment) {
  constexpr const char* kName = "KELVORA_NUMBER_VALUE_TEST";
  std::string refusal;
  ::unsetenv(kName);
  EXPECT_EQ(ENVIRONMENT_NUMBER(kName, kSeconds, 60, refusal), 60);
  EXPECT_TRUE(refusal.empty());
  ::setenv(kName, "12", 1);
  EXPECT_EQ(ENVIRONMENT_NUMBER(kName, kSeconds, 60, refusal), 12);
  EXPECT_TRUE(refusal.empty());
  ::setenv(kName, "12 seconds", 1);
  EXPECT_EQ(ENVIRONMENT_NUMBER(kName, kSeconds, 60, refusal), 60);
  // The message carries the variable's name, so a user can tell which setting to correct.
  EXPECT_NE(refusal.find(kName), std::string::npos);
  ::unsetenv(kName);
}

}  // namespace
}  // namespace kelvora::settings
