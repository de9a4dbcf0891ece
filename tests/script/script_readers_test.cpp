// Argument readers: pairs into PARAM, positional words, logical words,
// numbers and identifiers.

#include <gtest/gtest.h>

#include <string>

#include "core/status.h"
#include "script/script.h"

namespace kelvora {
namespace {

// Puts a line where the readers look for it: they take no text argument but work on the globals
// SCRPT and SCRIPT_LINE_LENGTH, so the two must be set together. Reading also changes SCRPT ("="
// becomes a blank), which is why the line is set afresh before each call.
void set_line(const std::string& line) {
  SCRPT = line;
  SCRIPT_LINE_LENGTH = static_cast<int>(line.size());
}

TEST(ScriptLogical, WordsAreTrueOnlyWhenInTheList) {
  struct Case {
    const char* text;
    bool value;
  };
  // Case and leading blanks don't matter, but the whole word must match, so "YESS" and "TRU" are
  // false. In the last row YES and seven blanks fill the ten characters and the X falls away.
  const Case cases[] = {
      {"TRUE", true}, {"T", true},     {"Y", true},      {"yes", true},   {"V", true},    {"S", true},
      {"sim", true},  {"C", true},     {"1", true},      {"  Y", true},   {"FALSE", false}, {"F", false},
      {"N", false},   {"NO", false},   {"NAO", false},   {"O", false},    {"0", false},   {"", false},
      {"YESS", false}, {"TRU", false}, {"-1", false},    {"YES       X", true},  // cut to ten characters first
  };
  for (const Case& c : cases) EXPECT_EQ(SCRIPT_READ_LOGICAL(c.text), c.value) << '"' << c.text << '"';
}

TEST(ScriptNumbers, UnreadableOrBlankValuesGiveZero) {
  EXPECT_EQ(SCRIPT_READ_INT("42"), 42);
  EXPECT_EQ(SCRIPT_READ_INT("  -7 "), -7);
  // A fraction is unreadable as an integer, not truncated: the result is 0, not 1. A caller can't
  // tell such a 0 from one that was typed.
  EXPECT_EQ(SCRIPT_READ_INT("1.5"), 0);
  EXPECT_EQ(SCRIPT_READ_INT("abc"), 0);
  EXPECT_EQ(SCRIPT_READ_INT("          "), 0);
  EXPECT_DOUBLE_EQ(SCRIPT_READ_REAL("1.02"), 1.02);
  EXPECT_DOUBLE_EQ(SCRIPT_READ_REAL("-3E2"), -300.0);
  EXPECT_DOUBLE_EQ(SCRIPT_READ_REAL("12"), 12.0);
  EXPECT_DOUBLE_EQ(SCRIPT_READ_REAL("x1"), 0.0);
  EXPECT_DOUBLE_EQ(SCRIPT_READ_REAL(""), 0.0);
}

TEST(ScriptId2, IdentifierIsLeftAdjustedAndCut) {
  EXPECT_EQ(SCRIPT_READ_ID2(" 1").str(), "1 ");
  EXPECT_EQ(SCRIPT_READ_ID2("AB").str(), "AB");
  // Leading blanks go before the cut; cutting to two first would leave only blanks here. Short
  // identifiers are padded to two, hence str() and not trimmed().
  EXPECT_EQ(SCRIPT_READ_ID2("  XYZ").str(), "XY");
  EXPECT_EQ(SCRIPT_READ_ID2("").str(), "  ");
}

TEST(ScriptPairs, EqualsBlanksAndPairFormsGiveTheSameEntries) {
  // The third form has no "=" at all: after the command word, items pair up purely by position,
  // name then value.
  for (const char* line : {"NEWTON TAP=Y SHUNT=N", "NEWTON TAP = Y SHUNT = N", "NEWTON TAP Y,SHUNT N"}) {
    int status = 0;
    set_line(line);
    ASSERT_TRUE(SCRIPT_READ_OPTION_LIST(status)) << line;
    EXPECT_EQ(status, 0);
    ASSERT_EQ(PARAM_COUNT, 2) << line;
    EXPECT_EQ(PARAM[1].NAME.trimmed(), "TAP");
    EXPECT_EQ(PARAM[1].VALUE.trimmed(), "Y");
    EXPECT_EQ(PARAM[2].NAME.trimmed(), "SHUNT");
    EXPECT_EQ(PARAM[2].VALUE.trimmed(), "N");
  }
}

TEST(ScriptPairs, TenPairsAtMostAndLongNamesCutToEight) {
  int status = 0;
  std::string line = "REP";
  // Offers N1=1 to N11=11; the eleventh pair is dropped while the read still succeeds.
  for (int k = 1; k <= 11; ++k) line += " N" + std::to_string(k) + "=" + std::to_string(k);
  set_line(line);
  ASSERT_TRUE(SCRIPT_READ_OPTION_LIST(status));
  EXPECT_EQ(PARAM_COUNT, 10);
  EXPECT_EQ(PARAM[10].NAME.trimmed(), "N10");

  // The words 1, 2 and 1 go to a, b and c, so the pairs start at the fourth word after the
  // command.
  set_line("HVDC 1 2 1 TAPRMAXRXYZ=1.1 VD=500 LAST");
  FText<9> a, b;
  FText<2> c;
  ASSERT_TRUE(SCRIPT_READ_BRANCH_ARGS(status, a, b, c));
  EXPECT_EQ(PARAM[1].NAME.str(), "TAPRMAXR");
  EXPECT_EQ(PARAM[2].NAME.trimmed(), "VD");
  // A name at the end of the line gets a blank value.
  EXPECT_EQ(PARAM[3].NAME.trimmed(), "LAST");
  EXPECT_TRUE(PARAM[3].VALUE.blank());
  EXPECT_EQ(PARAM_COUNT, 3);
  // The line itself keeps its "=" turned into blanks.
  EXPECT_EQ(SCRPT.view().find('='), std::string_view::npos);
}

TEST(ScriptPairs, BlankQuotedNameEndsTheCount) {
  int status = 0;
  // The quoted blank still takes a name's place, giving the pairs TAP/Y, blank/N and SHUNT/Y. The
  // count stops before the blank name although the third entry is stored, so a loop up to
  // PARAM_COUNT never meets SHUNT.
  set_line("NEWTON TAP=Y '' N SHUNT=Y");
  ASSERT_TRUE(SCRIPT_READ_OPTION_LIST(status));
  EXPECT_EQ(PARAM_COUNT, 1);
  EXPECT_EQ(PARAM[3].NAME.trimmed(), "SHUNT");
}

TEST(ScriptPairs, UnclosedQuoteIsAReadError) {
  int status = 0;
  set_line("NEWTON TAP='Y");
  EXPECT_FALSE(SCRIPT_READ_OPTION_LIST(status));
  EXPECT_EQ(status, status::READ_ERROR);
  // Only the items a reader takes count: the bus check reads two words.
  status = 0;
  FText<9> bus;
  // Status 1 comes from X, which doesn't begin with a digit; the open quote is in the third word
  // and is never reached.
  set_line("BUS X 'V=1");
  EXPECT_FALSE(SCRIPT_READ_BUS_ARGS(status, bus));
  EXPECT_EQ(status, 1);
}

TEST(ScriptBusArgs, ElementWordMustBeginWithADigit) {
  struct Case {
    const char* line;
    bool ok;
    int status;
    const char* bus;
  };
  // A missing word and one without a leading digit both give 1; an open quote in the word itself
  // is a read error.
  const Case cases[] = {
      {"BUS 101 V=1.02", true, 0, "101"},
      {"BUS   7.2 ANG=3", true, 0, "7.2"},
      {"BUS ABC V=1", false, 1, ""},
      {"BUS", false, 1, ""},
      {"BUS 'X V=1", false, status::READ_ERROR, ""},
  };
  for (const Case& c : cases) {
    int status = 0;
    FText<9> bus;
    set_line(c.line);
    EXPECT_EQ(SCRIPT_READ_BUS_ARGS(status, bus), c.ok) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
    // What a refused line leaves in the bus text is not checked.
    if (c.ok) {
      EXPECT_EQ(bus.trimmed(), c.bus);
    }
  }
}

TEST(ScriptGfScope, ScopeWordsAndTheirCodes) {
  struct Case {
    const char* line;
    int code;
    int status;
    const char* number;
  };
  // Code 0 alone is ambiguous: an unknown scope word leaves status 0, while a bad element number
  // sets it to 1. Callers need both values. SYSTEM takes no element and yields "0".
  const Case cases[] = {
      {"GF SYSTEM KPG=1", 1, 0, "0"},
      {"GF area 5 KPC=1", 2, 0, "5"},
      {"GF ZONE 12 KQC=1", 3, 0, "12"},
      {"GF BUS 101.1 KPC=1", 4, 0, "101.1"},
      {"GF RESET", 5, 0, ""},
      {"GF REGION 5 KPC=1", 0, 0, ""},
      {"GF AREA X5 KPC=1", 0, 1, ""},
  };
  for (const Case& c : cases) {
    int status = 0;
    FText<9> number;
    set_line(c.line);
    EXPECT_EQ(SCRIPT_READ_GF_SCOPE(status, number), c.code) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
    if (c.code >= 1 && c.code <= 4) {
      EXPECT_EQ(number.trimmed(), c.number) << c.line;
    }
  }
}

TEST(ScriptCardName, NameWithADigitIsRefusedAndTheRestIsKept) {
  int status = 0;
  FText<4> name;
  set_line("ANA dbar    1 L  BUS ONE");
  ASSERT_TRUE(SCRIPT_READ_CARD_NAME(status, name));
  EXPECT_EQ(name.str(), "DBAR");
  // The name's first occurrence in the line is case-sensitive: "DBAR" is not
  // in the line, so the text is taken from column 5.
  EXPECT_EQ(SCRIPT_ARG_TEXT.trimmed(), "dbar    1 L  BUS ONE");

  // Here the name is found in columns 5-8 and the text starts at column 10, one past the blank
  // after it. Three of the four blanks therefore remain, and trimmed() keeps them because they
  // lead.
  set_line("ANA DBAR    1 L  BUS ONE");
  ASSERT_TRUE(SCRIPT_READ_CARD_NAME(status, name));
  EXPECT_EQ(SCRIPT_ARG_TEXT.trimmed(), "   1 L  BUS ONE");

  // Eight characters hold BUS2 whole, so the digit causes the refusal, not the length.
  set_line("KEL BUS2");
  FText<8> word;
  EXPECT_FALSE(SCRIPT_READ_CARD_NAME(status, word));
  EXPECT_EQ(status, 1);
}

TEST(ScriptCardComment, BlanksAfterTheFetchedLengthUpToColumn80) {
  // The x's beyond column 10 act as leftovers of a longer line. Columns 11 to 80 must be blanked,
  // or fields read by column would pick them up; columns 81 to 100 stay as they were.
  SCRPT = std::string(100, 'x');
  SCRIPT_LINE_LENGTH = 10;
  EXPECT_TRUE(SCRIPT_CARD_NOT_COMMENT());
  EXPECT_EQ(SCRPT.view().substr(0, 10), std::string(10, 'x'));
  EXPECT_EQ(SCRPT.view().substr(10, 70), std::string(70, ' '));
  EXPECT_EQ(SCRPT.view().substr(80, 20), std::string(20, 'x'));
  SCRPT = "( comment";
  SCRIPT_LINE_LENGTH = 9;
  EXPECT_FALSE(SCRIPT_CARD_NOT_COMMENT());
}

}  // namespace
}  // namespace kelvora
