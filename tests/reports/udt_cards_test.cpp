// Table records and cards: keywords and classes, the table and column card
// parsers, adding tables and columns, growth, and the card texts read back.

#include <gtest/gtest.h>

#include <string>

#include "reports/udt.h"
#include "udt_test_support.h"

namespace kelvora::reportstest {
namespace {

// Adds nothing to UserDefined, which is also the base of the IEEE 14-bus fixture, so a change
// there reaches both sets of tests.
class UdtCards : public UserDefined {};

TEST_F(UdtCards, QuantityKeywordsCodesAndClasses) {
  struct Case {
    const char* text;
    int code;
    int klass;
  };
  // Case and surrounding blanks are ignored, but the whole word must match: "MIXED" and "PGEN"
  // begin with valid keywords and still give -1. Several codes can share a class, as PFLOW (12)
  // and IPU (15) do in class 5, and code -1 has class -1.
  const Case cases[] = {{"MIX", 1, 0},  {"udv", 2, 1},  {"  vang  ", 4, 3}, {"PG", 5, 2},     {"SG", 7, 2},
                        {"PL", 8, 3},   {"QSHT", 11, 4}, {"pflow", 12, 5},  {"IPU", 15, 5},   {"MIXED", -1, -1},
                        {"PGEN", -1, -1}, {"", -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(UDT_QTY_CODE(std::string_view(c.text)), c.code) << c.text;
    EXPECT_EQ(UDT_QTY_CLASS(c.code), c.klass) << c.text;
  }
  std::string t = " vang ";
  // Unlike the string_view overload, this one rewrites the caller's characters. The length stays
  // at 6, so the blank in front moves to the end.
  UDT_QTY_CODE(std::span<char>(t.data(), t.size()));
  EXPECT_EQ(t, "VANG  ");  // upper-cased and left-adjusted in place
  FText<10> kw("SAME");
  // Code 16 is past the last of the 15 keywords and leaves the output as it was, which is why kw
  // starts with a text that can be recognised.
  UDT_QTY_KEYWORD(kw, 16);
  EXPECT_EQ(kw, "SAME");
  UDT_QTY_KEYWORD(kw, 4);
  EXPECT_EQ(kw, "VANG");
  std::string list;
  UDT_QTY_KEYWORD_LIST(list);
  // The list opens with the number of keywords, then gives them in code order.
  EXPECT_EQ(list.substr(0, 24), "15       MIX        UDV ");
}

TEST_F(UdtCards, TableCardsGiveTheirResultsAndMessages) {
  struct Case {
    const char* card;
    int result;
    const char* message;
    const char* name;
    int type;
  };
  // Result 0 covers both a good table card and a card that is not a table card at all, such as
  // another keyword, a comment or a blank line. A bad type gives -1 and a bad name -2. The name is
  // judged first: a bare "UDT" lacks both and gives -2.
  const Case cases[] = {
      {"udt volts vpu", 0, nullptr, "VOLTS", 3},
      {"UDT,'Flows',PFLOW", 0, nullptr, "FLOWS", 12},
      {"UDT VOLTS", -1, "Warning(UDT): Invalid UDT type: UDT VOLTS", nullptr, 0},
      {"UDT VOLTS PGEN", -1, "Warning(UDT): Invalid UDT type: UDT VOLTS PGEN", nullptr, 0},
      {"UDT '' VPU", -2, "Warning(UDT): Invalid UDT name: UDT '' VPU", nullptr, 0},
      {"UDT", -2, "Warning(UDT): Invalid UDT name: UDT", nullptr, 0},
      {"UDV A PG", 0, nullptr, nullptr, 0},
      {"! UDT A VPU", 0, nullptr, nullptr, 0},
      {"   ", 0, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    UDT_REC rec;
    // With false the card is only parsed and no table is stored, as the count of 0 after the loop
    // confirms.
    EXPECT_EQ(UDT_PARSE_TABLE_CARD(c.card, rec, false), c.result) << c.card;
    expect_only_line(c.message, c.card);
    if (c.name) {
      EXPECT_EQ(rec.NAME.trimmed(), c.name);
      EXPECT_EQ(rec.TYPE, c.type);
    }
  }
  EXPECT_EQ(UDT_COUNT, 0);
}

TEST_F(UdtCards, ColumnCardsComposeRecordAndTitle) {
  struct Case {
    int table_type;
    const char* card;
    int qty;
    const char* title;
    EXTNUM bus1, bus2;
    const char* ckt;
    const char* var;
    double factor, vmin, vmax;
  };
  // In a MIX table (type 1) the card starts with its own quantity; in other tables the quantity is
  // the table's type and the card starts with the bus. Factor and limits are optional, and a
  // factor of 0 is read as 1.0, so "1234.1 0 0.95 1.05" sets limits without scaling. The title
  // holds quantity, buses and circuit but not the factor or limits: the first three cards all give
  // P_101-102#1.
  const Case cases[] = {
      {12, "101 102 1", 12, "P_101-102#1", {101, 0}, {102, 0}, "1 ", "", 1.0, 0.0, 0.0},
      {1, "PFLOW 101 102 1 2.0 -50 50", 12, "P_101-102#1", {101, 0}, {102, 0}, "1 ", "", 2.0, -50.0, 50.0},
      {12, "101 102 1 2.0 -50 50", 12, "P_101-102#1", {101, 0}, {102, 0}, "1 ", "", 2.0, -50.0, 50.0},
      {7, "1234", 7, "Sg_1234", {1234, 0}, {}, "0 ", "", 1.0, 0.0, 0.0},
      {3, "1234.1 0 0.95 1.05", 3, "V_1234.1", {1234, 1}, {}, "0 ", "", 1.0, 0.95, 1.05},
      {11, "1234.1 0.0", 11, "QSH_1234.1", {1234, 1}, {}, "0 ", "", 1.0, 0.0, 0.0},
      {5, "7 -1", 5, "PG_7", {7, 0}, {}, "0 ", "", -1.0, 0.0, 0.0},
      {2, "losses 1 0 10", 2, "LOSSES", {}, {}, "0 ", "LOSSES", 1.0, 0.0, 10.0},
      {1, "vang 4", 4, "ANG_4", {4, 0}, {}, "0 ", "", 1.0, 0.0, 0.0},
      {1, "udv Sum", 2, "SUM", {}, {}, "0 ", "SUM", 1.0, 0.0, 0.0},
      {15, "1001 1002 ' 2' 1.5", 15, "I_1001-1002#2", {1001, 0}, {1002, 0}, "2 ", "", 1.5, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    // A fresh record for each card, so that the defaults checked below cannot be left over from
    // the card before.
    UDTCOL_REC rec;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(c.table_type, rec, false, c.card), 1) << c.card;
    EXPECT_EQ(rec.QTY, c.qty) << c.card;
    EXPECT_EQ(rec.TITLE.trimmed(), c.title) << c.card;
    EXPECT_EQ(rec.BUS1, c.bus1) << c.card;
    EXPECT_EQ(rec.BUS2, c.bus2) << c.card;
    EXPECT_EQ(rec.CKT, c.ckt) << c.card;
    EXPECT_EQ(rec.VARNAME.trimmed(), c.var) << c.card;
    EXPECT_DOUBLE_EQ(rec.FACTOR, c.factor) << c.card;
    EXPECT_DOUBLE_EQ(rec.VMIN, c.vmin) << c.card;
    EXPECT_DOUBLE_EQ(rec.VMAX, c.vmax) << c.card;
    EXPECT_EQ(rec.STATUS, 0);
    EXPECT_EQ(rec.NEXT, 0);
  }
}

TEST_F(UdtCards, BadColumnCardsAreReported) {
  struct Case {
    int table_type;
    const char* card;
    int result;
    const char* message;
  };
  // A type error (-1) arises when a MIX table's card names no quantity, names MIX itself, or the
  // table type is out of range, as 16 is. An unreadable number gives -3. END gives 2 in either
  // case, with or without the slash, and a comment gives 0; neither leaves a message.
  const Case cases[] = {
      {1, "MIX 101", -1, "Warning(UDT): Invalid UDT column type: MIX 101"},
      {1, "101 1.0", -1, "Warning(UDT): Invalid UDT column type: 101 1.0"},
      {16, "101", -1, "Warning(UDT): Invalid UDT column type: 101"},
      {3, "101 abc", -3, "Warning(UDT): Invalid card: 101 abc"},
      {3, "END /", 2, nullptr},
      {12, "end", 2, nullptr},
      {3, "! 101", 0, nullptr},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    UDTCOL_REC rec;
    EXPECT_EQ(UDT_PARSE_COLUMN_CARD(c.table_type, rec, false, c.card), c.result) << c.card;
    expect_only_line(c.message, c.card);
  }
}

// Feeds a block of cards the way the script and the definitions reader do.
void feed(const std::vector<std::string>& cards) { feed_table_cards(cards); }

TEST_F(UdtCards, AddingTablesAndColumnsBuildsTheChains) {
  feed({"UDT VOLTS VPU", "1", "2 1 0.95 1.05", "1", "END /", "UDT FLOWS PFLOW", "1 2 1", "2 1 1", "END /"});
  EXPECT_EQ(UDT_COUNT, 2);
  EXPECT_EQ(UDTCOL_COUNT, 4);  // the second "1" has the same title: not added
  EXPECT_EQ(UDT_CAPACITY, 50);
  EXPECT_EQ(UDTCOL_CAPACITY, 100);
  EXPECT_EQ(UDT[1].NAME, "VOLTS");
  // FIRST and NEXT are record numbers counted from 1, and 0 ends a chain.
  EXPECT_EQ(UDT[1].FIRST, 1);
  EXPECT_EQ(UDTCOL[1].NEXT, 2);
  EXPECT_EQ(UDTCOL[2].NEXT, 0);
  EXPECT_EQ(UDT[2].FIRST, 3);
  EXPECT_EQ(UDTCOL[3].NEXT, 4);
  // The order of the buses is part of the title, so the flow from 2 to 1 is a column of its own
  // beside P_1-2#1.
  EXPECT_EQ(UDTCOL[4].TITLE.trimmed(), "P_2-1#1");
  EXPECT_EQ(UDT_CURRENT_TABLE, 2);

  // The same name and type makes the table current again; its columns stay.
  feed({"UDT volts vpu", "3", "END"});
  EXPECT_EQ(UDT_COUNT, 2);
  // Records 3 and 4 belong to FLOWS, so the new column of VOLTS lands in record 5 and is linked
  // behind record 2. A table's columns need not lie side by side; walk them through NEXT.
  EXPECT_EQ(UDTCOL[2].NEXT, 5);
  EXPECT_TRUE(lines().empty());
}

TEST_F(UdtCards, ExistingNameWithAnotherTypeIsRefusedAndTakesNoColumns) {
  feed({"UDT VOLTS VPU", "1", "END"});
  ui::MSGWIN_CLEAR();
  UDT_REC t;
  // The result is 1 although the definition is refused. The refusal shows only in the message and
  // in the type, which stays VPU.
  EXPECT_EQ(UDT_PARSE_TABLE_CARD("UDT VOLTS PFLOW", t, true), 1);
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "Error(UDT): UDT VOLTS                type PFLOW     , different from previous definition VPU");
  EXPECT_EQ(UDT[1].TYPE, UDT_QTY_VPU);
  UDTCOL_REC c;
  ui::MSGWIN_CLEAR();
  // After the refused table card there is no valid table to take the column. The card itself is
  // well formed and still gives 1, so the count and the message tell that nothing was added.
  EXPECT_EQ(UDT_PARSE_COLUMN_CARD(UDT_QTY_PFLOW, c, true, "1 2 1 2.0"), 1);
  EXPECT_EQ(UDTCOL_COUNT, 1);
  // The message writes the card anew from the parsed record in fixed fields, so 2.0 appears as
  // 2.00.
  EXPECT_EQ(lines().at(0), "Warning(UDT): Invalid UDT. Column not added:       1         2    1   2.00");
}

TEST_F(UdtCards, AddingDiscardsTheRecordedRows) {
  feed({"UDT VOLTS VPU", "1", "END"});
  // The counters are set by hand, without recording a case, just to see them cleared. The table
  // exists already, so the second feed brings only a new column.
  UDT_ROW_COUNT = 5;
  UDT_BASE_ROW = 2;
  UDT_RUN_ROW = 3;
  UDT_RUN_CASENAME = "PEAK";
  feed({"UDT VOLTS VPU", "2"});
  EXPECT_EQ(UDT_ROW_COUNT, 0);
  EXPECT_EQ(UDT_BASE_ROW, 0);
  EXPECT_EQ(UDT_RUN_ROW, 0);
  EXPECT_TRUE(UDT_RUN_CASENAME.blank());
}

TEST_F(UdtCards, FiftyFirstTableGrowsTheAreaAndKeepsEveryRecord) {
  std::vector<std::string> cards;
  // With two columns each, table 51 passes both limits at once: 51 tables exceed 50, and its
  // columns 101 and 102 exceed 100. Bus numbers i and i + 500 show which table a column belongs
  // to, so a record lost or mixed up in the growth is found.
  for (int i = 1; i <= 51; ++i) {
    cards.push_back("UDT T" + std::to_string(i) + " VPU");
    cards.push_back(std::to_string(i));
    cards.push_back(std::to_string(i + 500));
  }
  feed(cards);
  EXPECT_EQ(UDT_COUNT, 51);
  EXPECT_EQ(UDTCOL_COUNT, 102);
  EXPECT_EQ(UDT_CAPACITY, 100);
  EXPECT_EQ(UDTCOL_CAPACITY, 200);
  for (int i = 1; i <= 51; ++i) {
    ASSERT_EQ(UDT[i].NAME.trimmed(), "T" + std::to_string(i));
    const int c = UDT[i].FIRST;
    ASSERT_EQ(UDTCOL[c].BUS1.main, i);
    ASSERT_EQ(UDTCOL[UDTCOL[c].NEXT].BUS1.main, i + 500);
  }
  // Reset keeps the allocation: the next card lands at record 1.
  UDT_RESET_ALL();
  EXPECT_EQ(UDT_CAPACITY, 100);
  feed({"UDT NEW PG", "5"});
  EXPECT_EQ(UDT_COUNT, 1);
  EXPECT_EQ(UDT[1].NAME.trimmed(), "NEW");
  EXPECT_EQ(UDT_CAPACITY, 100);
}

TEST_F(UdtCards, CardTextsReadBackToTheSameRecords) {
  UDT_REC t;
  t.NAME = "VOLTS";
  t.TYPE = UDT_QTY_VPU;
  // The name is padded to 10 characters and followed by a blank, so the type always starts at
  // position 16.
  EXPECT_EQ(UDT_FORMAT_TABLE_CARD(t), "UDT VOLTS      VPU       ");
  UDT_REC tb;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD(UDT_FORMAT_TABLE_CARD(t), tb, false), 0);
  EXPECT_EQ(tb.NAME, t.NAME);
  EXPECT_EQ(tb.TYPE, t.TYPE);

  // Each pair is a table type and a card. The cards include what a fixed layout could lose: a name
  // with a blank inside quotes, a blank circuit, a factor with nine decimals, a limit of 1e6.
  const char* cards[][2] = {
      {"12", "101 102 1 2.0 -50 50"}, {"1", "PFLOW 101 102 1 2.0 -50 50"}, {"1", "VPU 1234.1 1 0.95 1.05"},
      {"2", "LOSSES -1 0 12.5"},      {"3", "7 0.123456789 0 1e6"},         {"1", "udv 'A B' 1"},
      {"15", "5 6 ' ' 1"},             {"4", "99 1 -12345.6789 0"},
  };
  for (const auto& c : cards) {
    const int type = std::stoi(c[0]);
    UDTCOL_REC rec;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(type, rec, false, c[1]), 1) << c[1];
    const std::string text = UDT_FORMAT_COLUMN_CARD(type, rec);
    UDTCOL_REC back;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(type, back, false, text), 1) << text;
    EXPECT_EQ(back.QTY, rec.QTY) << text;
    EXPECT_EQ(back.TITLE, rec.TITLE) << text;
    EXPECT_EQ(back.VARNAME, rec.VARNAME) << text;
    EXPECT_EQ(back.BUS1, rec.BUS1) << text;
    EXPECT_EQ(back.BUS2, rec.BUS2) << text;
    EXPECT_EQ(back.CKT, rec.CKT) << text;
    // Compared exactly, not within a tolerance. The written card must carry enough digits for
    // that: F10.4 alone would turn 0.123456789 into 0.1235.
    EXPECT_EQ(back.FACTOR, rec.FACTOR) << text;
    EXPECT_EQ(back.VMIN, rec.VMIN) << text;
    EXPECT_EQ(back.VMAX, rec.VMAX) << text;
  }
  UDTCOL_REC rec;
  ASSERT_EQ(UDT_PARSE_COLUMN_CARD(12, rec, false, "101 102 1 2.0 -50 50"), 1);
  // (3X,2(A9,1X),A2,1X,3(F10.4,1X)): 59 columns.
  EXPECT_EQ(UDT_FORMAT_COLUMN_CARD(12, rec), "      101       102    1      2.0000   -50.0000    50.0000 ");
  // The end card as written must be recognised by the column parser, which answers 2 as for a
  // typed END.
  EXPECT_EQ(UDT_PARSE_COLUMN_CARD(12, rec, false, UDT_FORMAT_END_CARD()), 2);
}

}  // namespace
}  // namespace kelvora::reportstest
