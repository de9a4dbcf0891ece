#pragma once
// Fresh variable and table state for each test, and the message lines the
// code under test wrote.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "platform/ui/ui.h"
#include "reports/udt.h"
#include "reports/udv.h"

namespace kelvora::reportstest {

// Empty user tables, no rows, no case rows.
inline void reset_user_tables() {
  int s = 0;
  UDT_RESET_ALL();
  UDT_FREE_TABLES(s);
  UDT_SET_COUNTS(0, 0, 0, 0);
  UDT_MATRIX_FREE(s);
  UDT_ROW_CAPACITY = 300;
  UDT_RESET_CASE_STATE();
}

inline void reset_user_defined_state() {
  int s = 0;
  UDV_RESET_ALL();
  UDV_FREE_TABLES(s);
  UDV_SET_COUNTS(0, 0, 0, 0);
  reset_user_tables();
  UDT_SET_LAYOUT(true);
}

// Table and column cards in order, as the script reads them: a table card
// makes its table current, every other card is a column card of it. Gives
// back each column card with the parser's result.
inline std::vector<std::pair<std::string, int>> feed_table_cards(const std::vector<std::string>& cards) {
  std::vector<std::pair<std::string, int>> columns;
  int type = 0;
  for (const std::string& card : cards) {
    UDT_REC t;
    if (UDT_PARSE_TABLE_CARD(card, t, true) == 0 && t.TYPE > 0) {
      type = t.TYPE;
      continue;
    }
    UDTCOL_REC c;
    columns.emplace_back(card, UDT_PARSE_COLUMN_CARD(type, c, true, card));
  }
  return columns;
}

// One table of bus voltages with the column of the given bus: the least a
// run needs to record its row. Gives back the row count before the run.
inline int one_voltage_table(const char* bus) {
  int s = 0;
  UDT_ALLOC_TABLES(s);
  UDT_REC table;
  EXPECT_EQ(UDT_PARSE_TABLE_CARD("UDT VOLTS VPU", table, true), 0);
  UDTCOL_REC column;
  EXPECT_EQ(UDT_PARSE_COLUMN_CARD(UDT_QTY_VPU, column, true, bus), 1);
  UDT_RUN_ROW = 0;
  return UDT_ROW_COUNT;
}

class UserDefined : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG_SET_PROCESS_MASTER(true);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    reset_user_defined_state();
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override { reset_user_defined_state(); }

  static std::vector<std::string> lines() { return ui::MSGWIN_LINES_SNAPSHOT(); }
  // The window holds exactly `message`, or no line when it is null.
  static void expect_only_line(const char* message, const std::string& context) {
    const auto l = lines();
    if (message) {
      ASSERT_EQ(l.size(), 1u) << context;
      EXPECT_EQ(l[0], message);
    } else {
      EXPECT_TRUE(l.empty()) << context;
    }
  }
  static bool any_line(const std::string& text) {
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace kelvora::reportstest
