// Variable records and cards: the two parsers with their results and
// messages, the add rules, growth, lookup and the card texts read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/udv.h"
#include "udt_test_support.h"

namespace kelvora::reportstest {
namespace {

class UdvCards : public UserDefined {};

TEST_F(UdvCards, VariableCardsGiveTheirResultsAndMessages) {
  struct Case {
    const char* card;
    int result;
    const char* message;  // nullptr: no line
    const char* name;     // stored name for result 1
    int type;
  };
  const Case cases[] = {
      {"udv flows pflow", 1, nullptr, "FLOWS", 8},
      {" UDV GEN1       PG", 1, nullptr, "GEN1", 1},
      {"UDV,'Mixed',qsht", 1, nullptr, "MIXED", 7},
      {"UDV X PGEN", -1, "Warning(UDV): Invalid UDV type: UDV X PGEN", nullptr, 0},
      // The card follows the text left-justified and trimmed.
      {"  UDV X PGEN   ", -1, "Warning(UDV): Invalid UDV type: UDV X PGEN", nullptr, 0},
      {" UDV '' PG", -2, "Warning(UDV): Invalid UDV name: UDV '' PG", nullptr, 0},
      {"\t UDV NAME \t", -3, "Warning(UDV): Invalid record: UDV NAME", nullptr, 0},
      {"UDV '' PG", -2, "Warning(UDV): Invalid UDV name: UDV '' PG", nullptr, 0},
      {"UDV NAME", -3, "Warning(UDV): Invalid record: UDV NAME", nullptr, 0},
      {"UDV", -3, "Warning(UDV): Invalid record: UDV", nullptr, 0},
      {"UDT VOLTS VPU", 3, nullptr, nullptr, 0},
      {"udt volts vpu", 3, nullptr, nullptr, 0},
      {"GROUP A", 0, nullptr, nullptr, 0},
      {"", 0, nullptr, nullptr, 0},
      {"! UDV A PG", 0, nullptr, nullptr, 0},
      {"(UDV A PG)", 0, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    UDV_REC rec;
    EXPECT_EQ(UDV_PARSE_VAR_CARD(c.card, rec, false), c.result) << c.card;
    expect_only_line(c.message, c.card);
    if (c.result == 1) {
      EXPECT_EQ(rec.NAME.trimmed(), c.name);
      EXPECT_EQ(rec.TYPE, c.type);
      EXPECT_EQ(rec.FIRST, 0);
    }
  }
  EXPECT_EQ(UDV_COUNT, 0);  // nothing added without the switch
}

TEST_F(UdvCards, ComponentCardsFollowTheTypeOfTheirVariable) {
  struct Case {
    int type;
    const char* card;
    int result;
    EXTNUM bus1, bus2;
    const char* ckt;
    double factor;
  };
  const Case cases[] = {
      {1, "101 0", 1, {101, 0}, {0, 0}, "0 ", 1.0},
      {1, "101", 1, {101, 0}, {0, 0}, "0 ", 1.0},
      {1, "  1234.1   2.5", 1, {1234, 1}, {0, 0}, "0 ", 2.5},
      {4, "7,-1", 1, {7, 0}, {0, 0}, "0 ", -1.0},
      {8, "101 102 0 -1.5", 1, {101, 0}, {102, 0}, "1 ", -1.5},
      {8, "101 102 A", 1, {101, 0}, {102, 0}, "A ", 1.0},
      // A bus text is converted as an extended number: a part that is no
      // number reads as 0, so the card stands for a bus that does not exist.
      {1, "XYZ 1.0", 1, {0, 0}, {0, 0}, "0 ", 1.0},
      {1, "NEWTON", 1, {0, 0}, {0, 0}, "0 ", 1.0},
      {8, "12A4.5 101.X 3 2.0", 1, {0, 5}, {101, 0}, "3 ", 2.0},
      {11, "101,102,'2',0.0", 1, {101, 0}, {102, 0}, "2 ", 1.0},
      {8, "END", 2, {}, {}, "", 0.0},
      {8, "end / anything", 2, {}, {}, "", 0.0},
      {3, "End 4 5", 2, {}, {}, "", 0.0},
      {1, "", 0, {}, {}, "", 0.0},
      {1, "! 101 1.0", 0, {}, {}, "", 0.0},
  };
  for (const Case& c : cases) {
    UDVCP_REC rec;
    EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(c.type, c.card, rec, false), c.result) << c.card;
    if (c.result != 1) continue;
    EXPECT_EQ(rec.BUS1, c.bus1) << c.card;
    EXPECT_EQ(rec.BUS2, c.bus2) << c.card;
    EXPECT_EQ(rec.CKT, c.ckt) << c.card;
    EXPECT_DOUBLE_EQ(rec.FACTOR, c.factor) << c.card;
    EXPECT_EQ(rec.NEXT, 0);
  }
}

TEST_F(UdvCards, BadComponentCardsAreReported) {
  UDVCP_REC rec;
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(12, "101 1.0", rec, false), -1);
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(0, "101 1.0", rec, false), -1);
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(1, "101 x", rec, false), -3);
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Warning(UDV): Invalid UDV component type: 101 1.0");
  EXPECT_EQ(l[2], "Warning(UDV): Invalid component card: 101 x");
}

// Only a mark in the first column makes a comment card; an indented one is
// read as a component card and reported when it does not read as one.
TEST_F(UdvCards, CommentMarkCountsInTheFirstColumnOnly) {
  UDVCP_REC rec;
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(1, "(buses of the north)", rec, false), 0);
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(1, "   ", rec, false), 0);
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(1, "   ! buses of the north", rec, false), -3);
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "Warning(UDV): Invalid component card: ! buses of the north");
}

TEST_F(UdvCards, BranchCardWithoutSecondBusDoesNotInheritThePreviousCard) {
  UDVCP_REC rec;
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(8, "101 102 3 2.0", rec, false), 1);
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(8, "205", rec, false), 1);
  EXPECT_EQ(rec.BUS1, (EXTNUM{205, 0}));
  EXPECT_EQ(rec.BUS2, (EXTNUM{0, 0}));
  EXPECT_EQ(rec.CKT, "  ");
  EXPECT_DOUBLE_EQ(rec.FACTOR, 1.0);
}

TEST_F(UdvCards, AddedVariablesChainTheirComponentsInOrder) {
  UDV_REC v;
  UDVCP_REC c;
  ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV A PG", v, true), 1);
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "1 1.0", c, true), 1);
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "2 1.0", c, true), 1);
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "1 1.0", c, true), 1);  // same term: dropped
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "1 2.0", c, true), 1);  // another factor: a further term
  ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV B PFLOW", v, true), 1);
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(8, "1 2 1", c, true), 1);
  EXPECT_EQ(UDV_COUNT, 2);
  EXPECT_EQ(UDVCP_COUNT, 4);
  EXPECT_EQ(UDV_CAPACITY, 50);
  EXPECT_EQ(UDVCP_CAPACITY, 100);
  // Chain of A: 1 -> 2 -> 3 (factor 2); B: 4.
  EXPECT_EQ(UDV[1].FIRST, 1);
  EXPECT_EQ(UDVCP[1].NEXT, 2);
  EXPECT_EQ(UDVCP[2].NEXT, 3);
  EXPECT_EQ(UDVCP[3].NEXT, 0);
  EXPECT_DOUBLE_EQ(UDVCP[3].FACTOR, 2.0);
  EXPECT_EQ(UDV[2].FIRST, 4);
}

// The bus numbers along variable v's chain of components.
std::vector<int> chain_buses(int v) {
  std::vector<int> buses;
  for (int k = UDV[v].FIRST; k >= 1 && k <= UDVCP_COUNT && buses.size() <= static_cast<std::size_t>(UDVCP_COUNT);
       k = UDVCP[k].NEXT)
    buses.push_back(UDVCP[k].BUS1.main);
  return buses;
}

// A second card with an existing name adds no variable. The components that
// follow it go to the variable of that name, whether it is the last one or an
// earlier one, and never to another variable; under another type they have
// no variable to go to and are reported.
TEST_F(UdvCards, DuplicateVariableNameKeepsItsComponentsWithThatVariable) {
  const struct {
    const char* what;
    const char* card;
    int type;
    std::vector<int> a, b;  // buses of A's and B's chains afterwards
    bool refused;
  } rows[] = {
      {"the last variable again", "UDV b pg", 1, {1}, {5, 2}, false},
      {"an earlier variable again", "UDV a pg", 1, {1, 2}, {5}, false},
      {"the last variable under another type", "UDV B QL", 5, {1}, {5}, true},
      {"an earlier variable under another type", "UDV A QL", 5, {1}, {5}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    reset_user_defined_state();
    UDV_REC v;
    UDVCP_REC c;
    ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV A PG", v, true), 1);
    ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "1", c, true), 1);
    ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV B PG", v, true), 1);
    ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(1, "5", c, true), 1);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(UDV_PARSE_VAR_CARD(r.card, v, true), 1);
    EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(r.type, "2", c, true), 1);
    EXPECT_EQ(UDV_COUNT, 2);
    EXPECT_EQ(UDVCP_COUNT, r.refused ? 2 : 3);
    EXPECT_EQ(UDV[1].TYPE, 1);
    EXPECT_EQ(UDV[2].TYPE, 1);
    EXPECT_EQ(chain_buses(1), r.a);
    EXPECT_EQ(chain_buses(2), r.b);
    EXPECT_EQ(any_line("Warning(UDV): Component not added: "), r.refused);
  }
}

TEST_F(UdvCards, ComponentBeforeAnyVariableIsNotAdded) {
  UDVCP_REC c;
  ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(8, "101 102 1 2.0", c, true), 1);
  EXPECT_EQ(UDVCP_COUNT, 0);
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "Warning(UDV): Component not added:     101       102    1   2.00");
}

TEST_F(UdvCards, FiftyFirstVariableGrowsTheTablesAndKeepsTheChains) {
  UDV_REC v;
  UDVCP_REC c;
  for (int i = 1; i <= 51; ++i) {
    ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV V" + std::to_string(i) + " PL", v, true), 1);
    ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(4, std::to_string(i) + " 1", c, true), 1);
    ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(4, std::to_string(i + 1000) + " 1", c, true), 1);
  }
  EXPECT_EQ(UDV_COUNT, 51);
  EXPECT_EQ(UDVCP_COUNT, 102);
  EXPECT_EQ(UDV_CAPACITY, 100);
  EXPECT_EQ(UDVCP_CAPACITY, 200);
  for (int i = 1; i <= 51; ++i) {
    ASSERT_EQ(UDV[i].NAME.trimmed(), "V" + std::to_string(i));
    const int k = UDV[i].FIRST;
    ASSERT_EQ(UDVCP[k].BUS1.main, i);
    ASSERT_EQ(UDVCP[UDVCP[k].NEXT].BUS1.main, i + 1000);
  }
}

TEST_F(UdvCards, FindByNameAndResetKeepAllocation) {
  EXPECT_EQ(UDV_FIND_BY_NAME(FText<10>("A")), -1);
  UDV_REC v;
  ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV A PG", v, true), 1);
  ASSERT_EQ(UDV_PARSE_VAR_CARD("UDV B PG", v, true), 1);
  v.NAME = "A";
  UDV_PUT(2, v);  // two variables of one name: the first is found
  EXPECT_EQ(UDV_FIND_BY_NAME(FText<10>("A")), 1);
  EXPECT_EQ(UDV_FIND_BY_NAME(FText<10>(" A")), -1);
  UDV_RESET_ALL();
  EXPECT_EQ(UDV_COUNT, 0);
  EXPECT_EQ(UDV_CAPACITY, 50);
  EXPECT_TRUE(UDV[1].NAME.blank());
  EXPECT_EQ(UDVCP[1].CKT, "0 ");
}

TEST_F(UdvCards, TypeKeywordsCodesAndCategories) {
  struct Case {
    const char* text;
    int code;
    int category;
  };
  const Case cases[] = {{"PG", 1, 1}, {" sg ", 3, 1}, {"pl", 4, 2}, {"SL", 6, 2},    {"QSHT", 7, 3},
                        {"PFLOW", 8, 4}, {"ipu", 11, 4}, {"PGEN", -1, -1}, {"", -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(UDV_TYPE_CODE(std::string_view(c.text)), c.code) << c.text;
    EXPECT_EQ(UDV_TYPE_CATEGORY(c.code), c.category) << c.text;
  }
  FText<10> kw("KEEP");
  UDV_TYPE_KEYWORD(12, kw);
  EXPECT_EQ(kw, "KEEP");
  UDV_TYPE_KEYWORD(10, kw);
  EXPECT_EQ(kw, "SFLOW");
  std::string list;
  UDV_TYPE_LIST_TEXT(list);
  EXPECT_EQ(list.substr(0, 24), "11 PG         QG        ");
  EXPECT_EQ(list.size(), 2u + 11u * 11u);
}

TEST_F(UdvCards, CardTextsReadBackToTheSameRecords) {
  UDV_REC v;
  v.NAME = "LOSSES";
  v.TYPE = UDV_TYPE_PFLOW;
  EXPECT_EQ(UDV_FORMAT_VAR_CARD(v), " UDV LOSSES     PFLOW     ");
  UDV_REC back;
  ASSERT_EQ(UDV_PARSE_VAR_CARD(UDV_FORMAT_VAR_CARD(v), back, false), 1);
  EXPECT_EQ(back.NAME, v.NAME);
  EXPECT_EQ(back.TYPE, v.TYPE);
  v.NAME = "A,B C";  // needs quoting to survive a list read
  ASSERT_EQ(UDV_PARSE_VAR_CARD(UDV_FORMAT_VAR_CARD(v), back, false), 1);
  EXPECT_EQ(back.NAME, v.NAME);

  struct Case {
    int type;
    UDVCP_REC rec;
    const char* card;  // nullptr: only the round trip is checked
  };
  const Case cases[] = {
      {8, {{101, 0}, {102, 0}, "1 ", -1.5, 0}, "        101       102    1  -1.50"},
      {1, {{1234, 1}, {}, "0 ", 1.0, 0}, "       1234.1   1.00"},
      {1, {{7, 0}, {}, "0 ", 0.125, 0}, nullptr},     // more decimals than the field
      {4, {{7, 0}, {}, "0 ", -123.75, 0}, nullptr},   // wider than the field
      {9, {{5, 0}, {6, 0}, "A ", 1e-7, 0}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string card = UDV_FORMAT_COMPONENT_CARD(c.type, c.rec);
    if (c.card) {
      EXPECT_EQ(card, c.card);
    }
    UDVCP_REC r;
    ASSERT_EQ(UDV_PARSE_COMPONENT_CARD(c.type, card, r, false), 1) << card;
    EXPECT_EQ(r.BUS1, c.rec.BUS1) << card;
    EXPECT_EQ(r.BUS2, c.rec.BUS2) << card;
    EXPECT_EQ(r.CKT, c.rec.CKT) << card;
    EXPECT_EQ(r.FACTOR, c.rec.FACTOR) << card;
  }
  UDVCP_REC r;
  EXPECT_EQ(UDV_PARSE_COMPONENT_CARD(1, UDV_FORMAT_END_CARD(), r, false), 2);
}

}  // namespace
}  // namespace kelvora::reportstest
