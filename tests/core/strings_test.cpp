/*
 * Checks the text cleaners, the integer conversions and the number fields, mostly by tables of
 * input and expected result. The cleaners change characters in place and keep the length of the
 * text, so expected strings are as long as their inputs. Number fields have a fixed width, and
 * their trailing blanks count in the comparison.
 */
#include "core/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvora {
namespace {

// The view covers the string's own characters, so a cleaner's changes show in s; s must outlive it
// and not be resized meanwhile.
std::span<char> span_of(std::string& s) { return std::span<char>(s.data(), s.size()); }

TEST(StrCleanControlChars, BlanksFromNulAndControlCodesBeforeIt) {
  struct Case {
    std::string in;
    std::string out;
    int length;
  };
  // Lengths are passed because a plain literal would end at its first NUL. Literals are split
  // after \x01 because a hex escape takes in each hex digit that follows, and b is one.
  const Case cases[] = {
      {std::string("abc\0xyz", 7), "abc    ", 3},
      {std::string("a\x01" "b\0", 4), "a b ", 3},            // NUL in the last column
      {std::string("a\x19" "b\0  ", 6), "a\x19" "b   ", 3},  // codes 21 to 31 stay
      {std::string("\xC8" "b\0", 3), " b ", 2},              // above 126
      {std::string("a\x01" "b", 3), "a\x01" "b", 3},         // no NUL: unchanged
      {std::string("\0abc", 4), "    ", 0},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    // The result counts the characters before the first NUL, 3 for "abc\0xyz", or the whole length
    // when there is none.
    EXPECT_EQ(STR_CLEAN_CONTROL_CHARS(span_of(t)), c.length);
    EXPECT_EQ(t, c.out);
  }
}

TEST(StrSmallCleaners, NulTabAndUppercase) {
  std::string t("name\0junk", 9);
  STR_NUL_TO_BLANK(span_of(t));
  EXPECT_EQ(t, "name     ");
  std::string none = "no nul";
  STR_NUL_TO_BLANK(span_of(none));
  EXPECT_EQ(none, "no nul");

  std::string tabs = "1\t2 \t3\t  ";
  STR_TAB_TO_BLANK(span_of(tabs));
  EXPECT_EQ(tabs, "1 2  3   ");

  std::string up = "abz 19 Az_{}\xE9q";
  STR_UPPERCASE(span_of(up));
  EXPECT_EQ(up, "ABZ 19 AZ_{}\xE9Q");

  FText<6> f("sav  ");
  STR_UPPERCASE(f);
  EXPECT_EQ(f.str(), "SAV   ");

  char c = 'q';
  EXPECT_EQ(CHAR_UPPERCASE(c), 'Q');
  EXPECT_EQ(c, 'Q');
  char d = '1';
  // 0 means nothing was changed, for a digit as for a letter already in upper case.
  EXPECT_EQ(CHAR_UPPERCASE(d), 0);
  EXPECT_EQ(d, '1');
  char e = 'Q';
  EXPECT_EQ(CHAR_UPPERCASE(e), 0);
}

TEST(Str8ToInt, FirstIntegerFreeFormat) {
  struct Case {
    const char* text;
    int value;
    bool ok;
  };
  // Reading stops at a comma or blank after the digits, but 1.5 is refused, not cut to 1.
  const Case cases[] = {
      {"  42    ", 42, true}, {"-7,8    ", -7, true}, {"12 13   ", 12, true},
      {"1.5     ", 0, false}, {"abc     ", 0, false}, {"        ", 0, false},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(STR8_TO_INT(c.text, status), c.value) << c.text;
    EXPECT_EQ(status == 0, c.ok) << c.text;
  }
}

TEST(Identifiers, TwoCharacterIdsToAndFromIntegers) {
  EXPECT_EQ(ID2_TO_INT("A1"), 0);
  EXPECT_EQ(ID2_TO_INT(" 7"), 7);
  EXPECT_EQ(ID2_TO_INT("7 "), 7);
  EXPECT_EQ(ID2_TO_INT("12"), 12);
  EXPECT_EQ(ID2_TO_INT("  "), 0);
  EXPECT_EQ(ID2_TO_INT("-3"), -3);

  EXPECT_EQ(ID2_FROM_INT(5).str(), "5 ");
  EXPECT_EQ(ID2_FROM_INT(12).str(), "12");
  EXPECT_EQ(ID2_FROM_INT(100).str(), "**");
  EXPECT_EQ(ID2_FROM_INT(-5).str(), "-5");
  // The sign takes a column: -5 fits in two, -10 would need three.
  EXPECT_EQ(ID2_FROM_INT(-10).str(), "**");

  FText<2> id(" 7");
  ID2_ADJUSTL(id);
  EXPECT_EQ(id.str(), "7 ");
  FText<2> full("12");
  ID2_ADJUSTL(full);
  EXPECT_EQ(full.str(), "12");
}

struct FieldCase {
  int width;
  double value;
  // Judged on the rounded text, not the value: at width 4, -0.001 comes out blank when this is set
  // and as "0." when not.
  bool blank_when_zero;
  const char* expected;
};

std::string field(const FieldCase& c) {
  switch (c.width) {
    case 4: return REAL_TO_FIELD4(c.value, c.blank_when_zero).str();
    case 5: return REAL_TO_FIELD5(c.value, c.blank_when_zero).str();
    case 6: return REAL_TO_FIELD6(c.value, c.blank_when_zero).str();
    default: return REAL_TO_FIELD7(c.value, c.blank_when_zero).str();
  }
}

TEST(RealToField, AsManyDecimalsAsFitWithoutTrailingZeros) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At width 5, 9.99949 keeps three decimals as 9.999, but 9.9995 would round to 10.000, one
  // column too many, so it gets fewer decimals and loses its zeros: "10.".
  const FieldCase cases[] = {
      {4, 5.0, false, "5.  "},
      {4, 1.5, false, "1.5 "},
      {4, -5.0, false, "-5. "},
      {4, 0.25, false, ".25 "},
      {4, 999.7, false, " 999"},       // integer descriptor truncates
      {4, 0.0, true, "    "},
      {4, 0.0, false, "0.  "},
      {4, -0.001, true, "    "},       // rounds to "-.00"
      {4, -0.001, false, "0.  "},
      {4, 12345.0, false, "????"},
      {4, nan, false, "????"},
      {4, 100.0, false, "100."},       // point in the last column
      {4, -50.0, false, "-50."},
      {4, -0.5, false, "-.5 "},        // no room for the leading zero
      {5, 1.0e6, false, "1.E10"},
      {5, 12.3, false, "12.3 "},
      {5, -12.3, false, "-12.3"},
      {5, 99999.4, false, "99999"},
      {5, 0.5, false, ".5   "},
      {5, -0.5, false, "-.5  "},
      {5, 9.99949, false, "9.999"},
      {5, 9.9995, false, "10.  "},     // first value of the next descriptor
      {6, 0.99996, false, "1.    "},   // "1.0000" before the zeros go
      {6, 0.0, false, "0.    "},
      {6, -123.456, false, "-123.5"},
      {6, 1234567.0, false, "??????"},
      {7, 3.14159265, false, "3.14159"},
      {7, -0.5, false, "-.5    "},
      {7, 1234567.8, false, "1234567"},
      {7, 12345678.0, false, "???????"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(field(c), c.expected) << "width " << c.width << " value " << c.value;
  }
}

}  // namespace
}  // namespace kelvora
