#include "core/extnum.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora {
namespace {

struct FromTextCase {
  const char* text;
  EXTNUM expected;
};

TEST(ExtnumFromText, ReadsMainAndSubNumberByColumns) {
  const FromTextCase cases[] = {
      {"  1234   ", {1234, 0}},
      {"1234", {1234, 0}},
      {"  1234.5 ", {1234, 5}},
      {"1234.05", {1234, 5}},
      {"  1234.12", {1234, 12}},
      {".7", {0, 7}},
      {"1234.", {1234, 0}},
      {"1234567", {123456, 0}},      // only columns 1-6 count without a point
      {"1234567.8", {123456, 8}},    // only the first 6 columns before the point
      {"12345678.", {123456, 0}},    // point in column 9: no sub-number
      {"12.345", {12, 34}},          // only two columns after the point
      {"12A4.5", {0, 5}},            // unreadable main number, sub-number kept
      {"1234.X", {1234, 0}},         // unreadable sub-number, main number kept
      {" 1 2 3.4", {123, 4}},        // blanks inside a field are ignored
      {"   -12", {-12, 0}},
      {"", {0, 0}},
      {"         ", {0, 0}},
  };
  for (const auto& c : cases) {
    const EXTNUM n = EXTNUM_FROM_TEXT(c.text);
    EXPECT_EQ(n.main, c.expected.main) << "text '" << c.text << "'";
    EXPECT_EQ(n.sub, c.expected.sub) << "text '" << c.text << "'";
  }
}

struct ToTextCase {
  EXTNUM n;
  const char* expected;
};

TEST(ExtnumToText, NineColumnsWithSubNumberLeftJustified) {
  const ToTextCase cases[] = {
      {{1234, 0}, "  1234   "},
      {{1234, 5}, "  1234.5 "},
      {{1234, 12}, "  1234.12"},
      {{999999, 99}, "999999.99"},
      {{0, 0}, "     0   "},
      {{1, -3}, "     1   "},      // negative sub-number written like 0
      {{1234567, 0}, "******   "},  // main number beyond 6 columns
      {{1, 100}, "     1.**"},      // sub-number beyond 2 columns
      {{-99999, 0}, "-99999   "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EXTNUM_TO_TEXT(c.n).str(), std::string(c.expected)) << c.n.main << "." << c.n.sub;
  }
}

TEST(ExtnumText, RoundTripsEveryBusNumber) {
  // Every main number once, with the sub-numbers cycling through 0..99, and
  // every sub-number with the extreme main numbers.
  int failures = 0;
  for (int m = 1; m <= 999999 && failures < 10; ++m) {
    const EXTNUM n{m, m % 100};
    const EXTNUM back = EXTNUM_FROM_TEXT(EXTNUM_TO_TEXT(n).view());
    if (!(back == n)) {
      ++failures;
      ADD_FAILURE() << m << "." << m % 100 << " came back as " << back.main << "." << back.sub;
    }
  }
  for (int m : {1, 9, 10, 99999, 100000, 999999}) {
    for (int s = 0; s <= 99; ++s) {
      const EXTNUM n{m, s};
      EXPECT_EQ(EXTNUM_FROM_TEXT(EXTNUM_TO_TEXT(n).view()), n) << m << "." << s;
    }
  }
}

TEST(ExtnumCompare, EqualityNeedsBothParts) {
  EXTNUM cleared{5, 5};
  EXTNUM_CLEAR(cleared);
  EXPECT_TRUE(EXTNUM_EQUAL(cleared, EXTNUM{0, 0}));
  EXPECT_FALSE(EXTNUM_EQUAL(EXTNUM{1234, 0}, EXTNUM{1234, 5}));
  EXPECT_TRUE(EXTNUM_NOT_EQUAL(EXTNUM{1234, 0}, EXTNUM{1234, 5}));
  EXPECT_TRUE(EXTNUM_NOT_EQUAL(EXTNUM{1234, 5}, EXTNUM{1235, 5}));
  EXPECT_FALSE(EXTNUM_NOT_EQUAL(EXTNUM{7, 1}, EXTNUM{7, 1}));
  EXPECT_EQ(EXTNUM_FROM_INT(42), (EXTNUM{42, 0}));
}

TEST(CaseTitle, GetReturnsTheWholeTitle) {
  CASE_TITLE = std::string_view("IEEE 14 bus test case");
  const FText<120> t = CASE_TITLE_GET();
  EXPECT_EQ(t.trimmed(), "IEEE 14 bus test case");
  EXPECT_EQ(t.view().size(), 120u);
  CASE_TITLE = FText<120>();
}

}  // namespace
}  // namespace kelvora
