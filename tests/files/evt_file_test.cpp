// The events file and the dynamic-contingency block of the binary case file
// on the IEEE 14-bus case: lines and bytes as the layouts give them,
// write-read-write identity, and damaged lines with their messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "platform/threads/run_flags.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/evt/evt_file.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/ui/headless.h"
#include "services/dispatch/case_files.h"
#include "services/tdsctg_builder.h"
#include "services/prm_file.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora::filestest {
namespace {

constexpr int kUnit = 32;

class EvtFile : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
  }

  static std::string written(const std::string& name) {
    const auto p = temp_path(name);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    TDS_EVENTS_WRITE(kUnit);
    rt::UNIT_CLOSE(kUnit);
    return slurp(p);
  }
  static int read_text(const std::string& name, const std::string& text) {
    const auto p = temp_path(name);
    spill(p, text);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::READ), rt::IOSTAT_OK);
    int s = -1;
    TDS_EVENTS_READ(kUnit, s);
    EXPECT_FALSE(rt::UNIT_IS_OPEN(kUnit));
    return s;
  }
  static void add_event(int c, int type, EXTNUM b1, EXTNUM b2, const char* ckt, double v1, double v2, double time,
                        double v3 = 0.0) {
    TDSCTG_REC& r = TDSCTG[c];
    const int i = r.NEV++;
    r.EVENTTYPE[i] = type;
    r.B1[i] = b1;
    r.B2[i] = b2;
    r.CRCID[i] = ckt;
    r.V1[i] = v1;
    r.V2[i] = v2;
    r.TIME[i] = time;
    r.V3[i] = v3;
    const int i1 = BUS_FIND_INDEX(b1), i2 = BUS_FIND_INDEX(b2);
    if (i1 > 0) r.B1NAME[i] = BUS_GET_NAME(i1);
    // The second name as the reader gives it: only branch-like events name their second bus.
    if (i2 > 0 && type != 3 && type != 22 && type != 25) r.B2NAME[i] = BUS_GET_NAME(i2);
  }
  // Two contingencies and an empty one; the third is inactive.
  static void fill_table() {
    TDSCTG_SET_COUNT(3);
    TDSCTG[1].NAME = "FAULT 1-2 CLEARED";
    add_event(1, 13, {1, 0}, {2, 0}, "1 ", 0.0, 0.01, 0.1, 50.0);
    add_event(1, 14, {1, 0}, {2, 0}, "1 ", 0.0, 0.0, 0.2);
    add_event(1, 7, {2, 0}, {1, 0}, "1 ", 0.0, 0.0, 0.2);
    TDSCTG[2].NAME = "CAPACITOR AT 14";
    add_event(2, 3, {14, 0}, {}, "  ", 0.1, 0.2, 0.5);
    add_event(2, 25, {1, 0}, {1, 0}, "0 ", -20.0, 10.0, 1.25);
    TDSCTG[3].NAME = "NOTHING";
    TDSCTG[3].ACTIVE = 0;
  }
  static std::vector<std::string> messages() { return ui::MSGWIN_LINES_SNAPSHOT(); }
};

TEST_F(EvtFile, TableIsWrittenInItsColumnsAndReadBackByteForByte) {
  fill_table();
  const std::string first = written("first.evt");
  const std::string n1 = BUS_GET_NAME(1).str(), n2 = BUS_GET_NAME(2).str(), n14 = BUS_GET_NAME(14).str();
  // Lines laid out by hand from the column table.
  auto header = [](int k, const std::string& name) {
    char b[64];
    std::snprintf(b, sizeof b, "%4d      '%-30s' /\n", k, name.c_str());
    return std::string(b);
  };
  auto event = [](int type, int b1, int b2, const char* ckt, double v1, double v2, double t, const std::string& m1,
                  const std::string& m2, double v3) {
    char b[128];
    std::snprintf(b, sizeof b, "%4d %6d    %6d    %-2s %8.3f %8.3f %8.3f '%-12s' '%-12s' %8.3f /\n", type, b1, b2,
                  ckt, v1, v2, t, m1.c_str(), m2.c_str(), v3);
    return std::string(b);
  };
  const std::string want = "   15.000 /\n" + header(1, "FAULT 1-2 CLEARED") +
                           event(13, 1, 2, "1", 0.0, 0.01, 0.1, n1, n2, 50.0) +
                           event(14, 1, 2, "1", 0.0, 0.0, 0.2, n1, n2, 0.0) +
                           event(7, 2, 1, "1", 0.0, 0.0, 0.2, n2, n1, 0.0) + " -99 /\n" +
                           header(2, "CAPACITOR AT 14") +
                           event(3, 14, 0, "", 0.1, 0.2, 0.5, n14, "xxxxxxxxxx", 0.0) +
                           event(25, 1, 1, "0", -20.0, 10.0, 1.25, n1, "xxxxxxxxxx", 0.0) + " -99 /\n" +
                           header(0, "NOTHING") + " -99 /\n -999 /\n";
  EXPECT_EQ(first, want);

  TDSCTG_CLEAR_TABLE();
  ASSERT_EQ(read_text("again.evt", first), 0);
  EXPECT_EQ(TDS_TOTAL_TIME, 15.0);
  ASSERT_EQ(TDSCTG_COUNT(), 3);
  EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 1);
  EXPECT_EQ(TDSCTG_GET_NAME(2), "CAPACITOR AT 14");
  EXPECT_EQ(TDSCTG[1].NEV, 3);
  EXPECT_EQ(TDSCTG[1].V3[0], 50.0);
  EXPECT_EQ(TDSCTG[1].TIME[0], 0.1);
  // A blank circuit reads back blank; a blank name, with no bus to name it,
  // keeps the text the line gives.
  EXPECT_TRUE(TDSCTG[2].CRCID[0].blank());
  EXPECT_EQ(TDSCTG[2].B2NAME[0].view(), "xxxxxxxxxx  ");
  EXPECT_EQ(TDSCTG[2].V1[1], -20.0);
  // The inactive contingency stays inactive.
  EXPECT_TRUE(TDSCTG_IS_ACTIVE(1));
  EXPECT_FALSE(TDSCTG_IS_ACTIVE(3));
  EXPECT_EQ(TDSCTG[3].NEV, 0);
  EXPECT_EQ(written("second.evt"), first);
}

// Bus names on an event line: a bus of the case is named by the network,
// whatever the line says; with no such bus the name read stays, the
// writer's "xxxxxxxxxx" for a blank name included, and is written again as
// it was read.
TEST_F(EvtFile, NamesOfBusesNotInTheCaseStayAsRead) {
  const std::string n1 = BUS_GET_NAME(1).str(), n2 = BUS_GET_NAME(2).str(), n14 = BUS_GET_NAME(14).str();
  struct Case {
    const char* name;
    const char* line;
    const char* b1name;
    const char* b2name;
    std::string want1, want2;
  };
  // Load shed over the whole system (location type 0, no bus), an admittance
  // at bus 14 (no second bus), a branch between buses 2 and 1.
  const Case cases[] = {
      {"no bus, placeholders", "  17      0         0    0    10.000    5.000    1.000", "xxxxxxxxxx  ",
       "xxxxxxxxxx  ", "xxxxxxxxxx  ", "xxxxxxxxxx  "},
      {"no bus, names", "  17      0         0    0    10.000    5.000    1.000", "ANYWHERE", "SOMEWHERE",
       "ANYWHERE    ", "SOMEWHERE   "},
      {"first bus only", "   3     14         0    0     0.100    0.200    0.500", "xxxxxxxxxx  ", "xxxxxxxxxx  ",
       n14, "xxxxxxxxxx  "},
      {"both buses", "   7      2         1    1     0.000    0.000    0.200", "xxxxxxxxxx  ", "xxxxxxxxxx  ", n2,
       n1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char line[160];
    std::snprintf(line, sizeof line, "%s '%-12s' '%-12s'    0.000 /\n", c.line, c.b1name, c.b2name);
    const std::string text = "   15.000 /\n   1      'NAMES                         ' /\n" + std::string(line) +
                             " -99 /\n -999 /\n";
    TDSCTG_CLEAR_TABLE();
    ASSERT_EQ(read_text("names.evt", text), 0) << text;
    ASSERT_EQ(TDSCTG_COUNT(), 1);
    ASSERT_EQ(TDSCTG[1].NEV, 1);
    EXPECT_EQ(TDSCTG[1].B1NAME[0].str(), c.want1);
    EXPECT_EQ(TDSCTG[1].B2NAME[0].str(), c.want2);
    const std::string again = written("names_again.evt");
    const std::string names = "'" + c.want1 + "' '" + c.want2 + "'";
    EXPECT_NE(again.find(names), std::string::npos) << again;
  }
}

// Values three decimals do not hold keep their digits in the same columns,
// so a blank circuit still reads back blank.
// Contingency names with apostrophes (one, two together, at either end,
// filling the 30 columns) are written with their apostrophes doubled: the
// file reads back to the same names, and a name without one keeps its
// columns.
TEST_F(EvtFile, NamesWithApostrophesComeBackWhole) {
  const char* names[] = {"O'BRIEN TRIP", "'QUOTED'", "A''B", "'", "THE 30 CHARACTER NAME IT'S FULL", "PLAIN NAME"};
  int k = 0;
  for (const char* n : names) {
    ++k;
    TDSCTG[k].NAME = n;
    TDSCTG[k].ACTIVE = -1;
    add_event(k, 7, {2, 0}, {1, 0}, "1 ", 0.0, 0.0, 0.2);
  }
  TDSCTG_SET_COUNT(k);
  const std::string first = written("names1.evt");
  EXPECT_NE(first.find("   6      'PLAIN NAME                    ' /\n"), std::string::npos) << first;
  TDSCTG_CLEAR_TABLE();
  ASSERT_EQ(read_text("names1.evt", first), 0) << first;
  ASSERT_EQ(TDSCTG_COUNT(), k);
  for (int i = 1; i <= k; ++i) {
    EXPECT_EQ(TDSCTG[i].NAME, FText<30>(names[i - 1])) << names[i - 1];
    EXPECT_EQ(TDSCTG[i].NEV, 1);
  }
  EXPECT_EQ(written("names2.evt"), first);
}

// Event lines with a value too wide for its eight columns are written in
// full and read free-format: bus names with apostrophes and a blank circuit
// still come back as they were, and a second write gives the same text.
TEST_F(EvtFile, LinesWithAValueInFullKeepNamesWithApostrophesAndBlankCircuits) {
  BUS[BUS_FIND_INDEX({1, 0})].NAME = "O'NEIL";
  BUS[BUS_FIND_INDEX({2, 0})].NAME = "'Q' ''";
  BUS[BUS_FIND_INDEX({14, 0})].NAME = "14'S";
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NAME = "WIDE VALUES";
  add_event(1, 13, {1, 0}, {2, 0}, "1 ", 0.0, 123456.5, 0.1, 50.0);
  add_event(1, 3, {14, 0}, {}, "  ", 250000.0, 0.2, 0.5);
  add_event(1, 7, {2, 0}, {1, 0}, "1 ", 0.0, 0.0, 0.2);  // in its columns
  const TDSCTG_REC before = TDSCTG[1];
  const std::string first = written("wide1.evt");
  EXPECT_EQ(first.find('*'), std::string::npos) << first;
  TDSCTG_CLEAR_TABLE();
  ASSERT_EQ(read_text("wide1.evt", first), 0) << first;
  ASSERT_EQ(TDSCTG_COUNT(), 1);
  const TDSCTG_REC& after = TDSCTG[1];
  ASSERT_EQ(after.NEV, 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(after.EVENTTYPE[k], before.EVENTTYPE[k]);
    EXPECT_EQ(after.B1NAME[k], before.B1NAME[k]);
    EXPECT_EQ(after.CRCID[k], before.CRCID[k]);
    EXPECT_EQ(after.V1[k], before.V1[k]);
    EXPECT_EQ(after.V2[k], before.V2[k]);
    EXPECT_EQ(after.TIME[k], before.TIME[k]);
    EXPECT_EQ(after.V3[k], before.V3[k]);
  }
  EXPECT_EQ(after.B2NAME[0], before.B2NAME[0]);
  EXPECT_EQ(written("wide2.evt"), first);
}

// A simulation time the program takes (up to 99999.9999 s) but too long for
// the F9.3 field of the first line is written in full: the file reads back
// with its time and its contingencies instead of being refused whole.
TEST_F(EvtFile, SimulationTimesTooLongForTheirFieldComeBackWhole) {
  for (const double t : {99999.999, 99999.9995, 99999.9999}) {
    SCOPED_TRACE(t);
    TDSCTG_CLEAR_TABLE();
    fill_table();
    TDS_TOTAL_TIME = t;
    const std::string first = written("long1.evt");
    EXPECT_EQ(first.find('*'), std::string::npos) << first.substr(0, 40);
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
    ASSERT_EQ(read_text("long1.evt", first), 0) << first.substr(0, 40);
    EXPECT_EQ(TDS_TOTAL_TIME, t);
    EXPECT_EQ(TDSCTG_COUNT(), 3);
    EXPECT_EQ(written("long2.evt"), first);
  }
}

TEST_F(EvtFile, ValuesFinerThanTheFieldSurviveASave) {
  struct Case {
    double v;
    double tol;  // what eight columns can hold at most
  };
  const Case cases[] = {
      {1e-4, 0.0},  {1.0 / 12.0, 5e-8}, {5.0 / 60.0, 5e-8}, {-0.0123456, 5e-7}, {2.5e-6, 0.0},
      {-3e-5, 0.0}, {12.3456789, 5e-5}, {0.0005, 0.0},      {999.9999, 5e-4},
  };
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NAME = "FINE";
  for (const Case& c : cases) add_event(1, 3, {14, 0}, {}, "  ", c.v, 0.2, 0.5);
  add_event(1, 13, {1, 0}, {2, 0}, "1 ", 0.0, 1e-4, 1.0 / 12.0, 50.0);
  const std::string text = written("fine.evt");
  // Every event line keeps the writer's columns: the quotes and the end mark where they were.
  std::size_t events = 0;
  for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (line.size() < 90) continue;
    ++events;
    EXPECT_EQ(line.size(), 95u) << line;
    EXPECT_EQ(line.substr(54, 2), " '") << line;
    EXPECT_EQ(line.substr(93, 2), " /") << line;
  }
  EXPECT_EQ(events, std::size(cases) + 1);

  TDSCTG_CLEAR_TABLE();
  ASSERT_EQ(read_text("fine_again.evt", text), 0) << text;
  ASSERT_EQ(TDSCTG[1].NEV, static_cast<int>(std::size(cases)) + 1);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].v);
    EXPECT_NEAR(TDSCTG[1].V1[k], cases[k].v, cases[k].tol);
    EXPECT_TRUE(TDSCTG[1].CRCID[k].blank());
    EXPECT_EQ(TDSCTG[1].V2[k], 0.2);
  }
  const int last = static_cast<int>(std::size(cases));
  EXPECT_EQ(TDSCTG[1].V2[last], 1e-4);
  EXPECT_NEAR(TDSCTG[1].TIME[last], 1.0 / 12.0, 5e-8);
  EXPECT_EQ(TDSCTG[1].V3[last], 50.0);
  // Saved again, the file is the same.
  EXPECT_EQ(written("fine_twice.evt"), text);
}

TEST_F(EvtFile, DamagedFilesKeepWhatWasReadAndSayWhatWasWrong) {
  const std::string n1 = BUS_GET_NAME(1).str(), n2 = BUS_GET_NAME(2).str();
  const std::string open_line = "   7      1         2     1     0.000   0.000   0.200 'x' 'y'   0.000 /\n";
  std::string many;
  for (int k = 0; k < 52; ++k) many += open_line;
  struct Case {
    std::string name, text;
    int status;
    int count;            // contingencies afterwards
    std::vector<int> nev; // events of each
    std::string message;  // a line that must be among the messages ("" none)
  };
  // A refused file leaves the three contingencies loaded before it.
  const std::vector<Case> cases{
      {"empty table", "   15.000 /\n -999 /\n", 0, 0, {}, ""},
      {"unreadable time", "abc\n", 7000, 3, {3, 2, 0}, "Error(TDCtg): Unable to read data. Check Format"},
      {"no end line", "  5.0 /\n 1 'A' /\n" + open_line + " -99 /\n 2 'B' /\n -99 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      {"ends inside a contingency", "  5.0 /\n 1 'A' /\n" + open_line + " -99 /\n 2 'B' /\n" + open_line, 7000, 3,
       {3, 2, 0}, "Error(TDCtg): Unable to read data. Check Format"},
      {"unreadable event type",
       "  5.0 /\n 1 'A' /\n" + open_line + " -99 /\n 2 'B' /\n  x7 1 2 /\n -99 /\n -999 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      {"event after the end time",
       "  0.15 /\n 1 'A' /\n" + open_line + "   8  1  2  1  0 0 0.1 'x' 'y' 0 /\n -99 /\n -999 /\n", 6500, 1, {1},
       "Error(Event): Event time greater than total simulation time."},
      {"missing branch",
       "  5.0 /\n 1 'A' /\n   7  1  3  1 0 0 0.1 'x' 'y' 0 /\n" + open_line + " -99 /\n -999 /\n", 6500, 1, {1},
       "Error(Event): Branch      1   -     3    # 1  does not exist."},
      // An event at a time that is not a number would never be applied.
      {"event time not a number",
       "  5.0 /\n 1 'A' /\n   8  1  2  1  0 0 NaN 'x' 'y' 0 /\n" + open_line + " -99 /\n -999 /\n", 7000, 3,
       {3, 2, 0}, "Error(File): Error reading line      3 .Check file."},
      {"end time not a number", "  NaN /\n -999 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      {"end time no run reaches", "  1e308 /\n -999 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      // Past what the time field of the run's lines shows.
      {"end time of 1e9 s", "  1e9 /\n -999 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      {"end time of 100000 s", "  100000 /\n -999 /\n", 7000, 3, {3, 2, 0},
       "Error(TDCtg): Unable to read data. Check Format"},
      {"too many events", "  5.0 /\n 1 'A' /\n" + many + " -99 /\n -999 /\n", 0, 1, {50},
       "Error(Event): Maximum number of events ( 50) exceeded"},
      {"line ended early", "  5.0 /\n 1 'A' /\n  22     14 /\n -99 /\n -999 /\n", 0, 1, {1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDSCTG_CLEAR_TABLE();
    fill_table();
    TDS_TOTAL_TIME = 15.0;
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("damaged.evt", c.text), c.status);
    ASSERT_EQ(TDSCTG_COUNT(), c.count);
    for (int k = 0; k < c.count; ++k) EXPECT_EQ(TDSCTG[k + 1].NEV, c.nev[static_cast<std::size_t>(k)]) << k;
    if (c.status == 7000) {
      EXPECT_EQ(TDS_TOTAL_TIME, 15.0);
      EXPECT_EQ(TDSCTG_GET_NAME(1), "FAULT 1-2 CLEARED");
    }
    if (!c.message.empty()) {
      bool found = false;
      for (const std::string& line : messages()) found = found || line == c.message;
      EXPECT_TRUE(found) << c.message;
    }
  }
  // The defaults of a line ended early, and the network names of existing buses.
  ASSERT_EQ(read_text("early.evt", "  5.0 /\n 1 'A' /\n  22     14 /\n" + open_line + " -99 /\n -999 /\n"), 0);
  EXPECT_EQ(TDSCTG[1].B2[0], EXTNUM{});
  EXPECT_EQ(TDSCTG[1].CRCID[0], "0 ");
  EXPECT_EQ(TDSCTG[1].V1[0], 0.0);
  EXPECT_EQ(TDSCTG[1].B1NAME[0], BUS_GET_NAME(14));
  EXPECT_EQ(TDSCTG[1].B1NAME[1].str(), n1);
  EXPECT_EQ(TDSCTG[1].B2NAME[1].str(), n2);
  // More than 200 contingencies: the first 200 stay.
  std::string lots = "  5.0 /\n";
  for (int k = 0; k < 201; ++k) lots += " 1 'C' /\n -99 /\n";
  lots += " -999 /\n";
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read_text("lots.evt", lots), 9500);
  EXPECT_EQ(TDSCTG_COUNT(), 200);
  EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 1);
  EXPECT_EQ(TDS_TOTAL_TIME, 5.0);
  EXPECT_EQ(TDSCTG_GET_NAME(200), "C");
  EXPECT_EQ(messages().back(), "Error(Event): Maximum number of contingencies (200) exceeded");
  // No line beyond the checker's own names a refused event.
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read_text("late.evt", "  0.15 /\n 1 'A' /\n   8  1  2  1  0 0 0.3 'x' 'y' 0 /\n -99 /\n -999 /\n"), 6500);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error(Event): Event time greater than total simulation time."});
}

// A word where a value stands ends the input with the reader's message; only
// a value that is no finite number names its line.
TEST_F(EvtFile, AWordForAValueGetsTheReadersMessageOnly) {
  for (const char* value : {"abc", "nan"}) {
    SCOPED_TRACE(value);
    ui::MSGWIN_CLEAR();
    const std::string text = std::string("  5.0 /\n 1 'A' /\n   1  1  2  1  ") + value +
                             " 0.05 0.2 'x' 'y' 0 /\n -99 /\n -999 /\n";
    EXPECT_EQ(read_text("word.evt", text), 7000);
    bool own = false, named = false;
    for (const std::string& line : messages()) {
      own = own || line == "Error(TDCtg): Unable to read data. Check Format";
      named = named || line == "Error(File): Error reading line      3 .Check file.";
    }
    EXPECT_TRUE(own);
    EXPECT_EQ(named, std::string(value) == "nan");
  }
}

// A value that is no finite number ("inf", "nan", one past the largest
// double, the exponent form without its letter) would be taken into the
// table, which then could not be saved. Every real of an event line, in
// both the writer's columns and a free-format line, is refused where it is
// read: the file ends the input, the line is named and the contingencies
// loaded before stay.
TEST_F(EvtFile, AValueThatIsNoFiniteNumberIsRefusedNamingItsLine) {
  // Line 3 of each file; "@" is the value under test, 8 columns wide.
  const std::string column_line = "   1      1         2     1     @   0.050   0.200 'x' 'y'   0.000 /";
  const std::string free_line = "   1  1  2  1  0.01 0.05 0.2 'x' 'y' 0 /";
  const struct {
    const char* where;
    std::string line;
    std::size_t at;  // where "@" goes; npos: the value replaces the item given by `item`
    int item;        // item of the free-format line (0-based, blank-separated)
  } places[] = {
      {"first value, by column", column_line, column_line.find('@'), 0},
      {"first value, free format", free_line, std::string::npos, 4},
      {"second value, free format", free_line, std::string::npos, 5},
      {"event time, free format", free_line, std::string::npos, 6},
      {"last value, free format", free_line, std::string::npos, 9},
  };
  auto with = [](const auto& p, const std::string& value) {
    std::string line = p.line;
    if (p.at != std::string::npos) return line.replace(p.at, 1, std::string(8 - value.size(), ' ') + value);
    std::istringstream in(line);
    std::vector<std::string> items;
    for (std::string w; in >> w;) items.push_back(w);
    items.at(static_cast<std::size_t>(p.item)) = value;
    line.clear();
    for (const std::string& w : items) line += " " + w;
    return line;
  };
  for (const auto& p : places) {
    for (const char* bad : {"inf", "-inf", "nan", "NaN", "Infinity", "3e600", "3+600", "-3d600", "3.0E+999"}) {
      SCOPED_TRACE(testing::Message() << p.where << " " << bad);
      TDSCTG_CLEAR_TABLE();
      fill_table();
      TDS_TOTAL_TIME = 15.0;
      ui::MSGWIN_CLEAR();
      EXPECT_EQ(read_text("not_finite.evt", "  5.0 /\n 1 'A' /\n" + with(p, bad) + "\n -99 /\n -999 /\n"),
                status::READ_ERROR);
      const std::vector<std::string> said = messages();
      EXPECT_NE(std::find(said.begin(), said.end(), "Error(File): Error reading line      3 .Check file."), said.end())
          << testing::PrintToString(said);
      EXPECT_NE(std::find(said.begin(), said.end(), "Error(TDCtg): Unable to read data. Check Format"), said.end());
      ASSERT_EQ(TDSCTG_COUNT(), 3);
      EXPECT_EQ(TDSCTG[1].NEV, 3);
      EXPECT_EQ(TDS_TOTAL_TIME, 15.0);
    }
    // The same line with a finite number is read.
    TDSCTG_CLEAR_TABLE();
    EXPECT_EQ(read_text("finite.evt", "  5.0 /\n 1 'A' /\n" + with(p, "0.125") + "\n -99 /\n -999 /\n"), 0)
        << testing::PrintToString(messages());
    ASSERT_EQ(TDSCTG_COUNT(), 1);
    EXPECT_EQ(TDSCTG[1].NEV, 1);
  }
  // The end time line is named too.
  for (const char* bad : {"inf", "nan", "3e600", "3+600"}) {
    SCOPED_TRACE(bad);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("time.evt", std::string("  ") + bad + " /\n -999 /\n"), status::READ_ERROR);
    const std::vector<std::string> said = messages();
    EXPECT_NE(std::find(said.begin(), said.end(), "Error(File): Error reading line      1 .Check file."), said.end())
        << testing::PrintToString(said);
  }
}

// Little-endian bytes, whatever the host.
struct Bytes {
  std::vector<unsigned char> b;
  void i32(std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
  }
  void f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
  void text(const std::string& s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) b.push_back(k < s.size() ? static_cast<unsigned char>(s[k]) : ' ');
  }
};

TEST_F(EvtFile, CaseFileBlockHasTheLayoutAndReadsBackByteForByte) {
  fill_table();
  TDS_TOTAL_TIME = 12.5;
  // The block laid out by hand.
  Bytes want;
  want.f64(12.5);
  want.i32(3);
  for (int c = 1; c <= 3; ++c) {
    const TDSCTG_REC& r = TDSCTG[c];
    want.text(r.NAME.str(), 30);
    want.i32(r.NEV);
    for (int k = 0; k < r.NEV; ++k) {
      want.text(r.B1NAME[k].str(), 12);
      want.text(r.B2NAME[k].str(), 12);
      for (double v : {r.V1[k], r.V2[k], r.V3[k], r.TIME[k]}) want.f64(v);
      want.i32(r.EVENTTYPE[k]);
      for (std::int32_t w : {r.B1[k].main, r.B1[k].sub, r.B2[k].main, r.B2[k].sub}) want.i32(w);
      want.text(r.CRCID[k].str(), 2);
    }
  }
  EXPECT_EQ(want.b.size(), 12u + 3u * 34u + 5u * 78u);
  SavOut out;
  int s = 0;
  SAV_WRITE_TDSCTG(out, s);
  ASSERT_EQ(out.bytes(), want.b);

  TDSCTG_CLEAR_TABLE();
  SavIn in(want.b);
  SAV_READ_TDSCTG(in, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(TDS_TOTAL_TIME, 12.5);
  ASSERT_EQ(TDSCTG_COUNT(), 3);
  EXPECT_TRUE(TDSCTG[2].CRCID[0].blank());
  SavOut again;
  SAV_WRITE_TDSCTG(again, s);
  EXPECT_EQ(again.bytes(), want.b);

  // Cut inside the last event record: status 7000, the complete records kept.
  std::vector<unsigned char> cut(want.b.begin(), want.b.end() - 40);
  TDSCTG_CLEAR_TABLE();
  SavIn short_in(cut);
  SAV_READ_TDSCTG(short_in, s);
  EXPECT_EQ(s, 7000);
  EXPECT_EQ(TDSCTG[1].NEV, 3);
  EXPECT_EQ(TDSCTG[2].NEV, 1);
}

// The built list of fault contingencies, from the IEEE 14-bus branches
// (table order 1-2, 1-5, 2-3, 2-4, 2-5, 3-4, 4-5, 4-7, 4-9, 5-6, 6-11, 6-12,
// 6-13, 7-8, 7-9, 9-10, 9-14, 10-11, 12-13, 13-14) with base voltages of
// 132 kV at buses 1 to 5 and 33 kV elsewhere.
class EvtBuild : public EvtFile {
 protected:
  void SetUp() override {
    EvtFile::SetUp();
    for (int b = 1; b <= 14; ++b) BUS[b].KV = b <= 5 ? 132.0 : 33.0;
    BUS[1].NAME = "ALPHA";
    BUS[2].NAME = "BRAVOCHARLIE";
    dir_ = temp_path("build_dir");
    std::filesystem::create_directories(dir_);
    settings::SET_APP_DIRECTORY_FOR_RUN(dir_);
  }
  void TearDown() override {
    settings::SET_APP_DIRECTORY_FOR_RUN({});
    EvtFile::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(EvtBuild, EveryBranchInTheRangeGetsAFaultClearedByOpeningIt) {
  const auto file = dir_ / "TDCTGBuild.evt";
  EXPECT_EQ(TDS_EVENTS_BUILD_PATH(), file);
  TDS_EVENTS_SAVE_BUILD(0, 0.0, 1000.0, 0.0, 0.001, 0.08);
  EXPECT_EQ(messages().back(), "Dynamic events saved in file: " + file.string());
  const std::string text = slurp(file);
  // The first contingency laid out by hand: bus labels of 9 columns (the
  // number in 6, the sub-number's 3 blank), " 0" and 7 blanks for no bus.
  auto event = [](int type, const char* bus2, const char* ckt, double v1, double v2, double t) {
    char b[128];
    std::snprintf(b, sizeof b, "%3d %6d    %-9s %3s %9.4f %9.4f %9.4f xxx  xxx  0.0\n", type, 1, bus2, ckt, v1, v2, t);
    return std::string(b);
  };
  const std::string first = "  15.00 / \n   1 'ALPHA     -BRAVOCHARL' / \n" + event(4, " 0", "0", 0.0, 0.001, 0.2) +
                            event(6, " 0", "0", 0.0, 0.001, 0.28) + event(7, "     2", " 1 ", 0.0, 0.0, 0.28) +
                            " -99 /\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(text.substr(text.size() - 15), " -99 /\n -999 /\n");
  // Every branch once; the list reads back as an events file.
  const auto p = temp_path("built.evt");
  spill(p, text);
  ASSERT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::READ), rt::IOSTAT_OK);
  int s = -1;
  TDS_EVENTS_READ(kUnit, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(TDS_TOTAL_TIME, 15.0);
  ASSERT_EQ(TDSCTG_COUNT(), 20);
  const int from[] = {1, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 7, 9, 9, 10, 12, 13};
  const int to[] = {2, 5, 3, 4, 5, 4, 5, 7, 9, 6, 11, 12, 13, 8, 9, 10, 14, 11, 13, 14};
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(k);
    const TDSCTG_REC& c = TDSCTG[k];
    EXPECT_TRUE(TDSCTG_IS_ACTIVE(k));
    ASSERT_EQ(c.NEV, 3);
    const int types[] = {4, 6, 7};
    const double times[] = {0.2, 0.28, 0.28};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.EVENTTYPE[i], types[i]);
      EXPECT_EQ(c.B1[i], (EXTNUM{from[k - 1], 0}));
      EXPECT_NEAR(c.TIME[i], times[i], 1e-12);
    }
    EXPECT_EQ(c.B2[0], (EXTNUM{}));
    EXPECT_EQ(c.V2[0], 0.001);
    EXPECT_EQ(c.B2[2], (EXTNUM{to[k - 1], 0}));
    EXPECT_EQ(c.CRCID[2], "1 ");
  }
}

// A bus name with an apostrophe goes into the built contingency's name: the
// built file still reads back, with the names whole.
TEST_F(EvtBuild, BusNamesWithApostrophesReadBack) {
  BUS[1].NAME = "O'HARE";
  BUS[2].NAME = "ST JOHN'S";
  TDS_EVENTS_SAVE_BUILD(0, 0.0, 1000.0, 0.0, 0.001, 0.08);
  const std::string text = slurp(dir_ / "TDCTGBuild.evt");
  ASSERT_EQ(read_text("built_names.evt", text), 0) << text;
  ASSERT_EQ(TDSCTG_COUNT(), 20);
  EXPECT_EQ(TDSCTG[1].NAME, FText<30>("O'HARE    -ST JOHN'S"));
  EXPECT_EQ(TDSCTG[2].NAME, FText<30>("O'HARE    -Bus 5     "));
  EXPECT_EQ(TDSCTG[1].NEV, 3);
}

TEST_F(EvtBuild, AreaAndVoltageRangeChooseTheBranches) {
  for (int b = 11; b <= 13; ++b) BRANCH[b].BRAREA = 2;
  struct Case {
    const char* name;
    int area;
    double kv_min, kv_max;
    std::vector<std::string> headers;  // the contingency names, in order
  };
  const std::vector<Case> cases{
      // Both limits included; a branch with both ends in range comes once.
      {"132 kV only", 0, 132.0, 132.0,
       {"ALPHA     -BRAVOCHARL", "ALPHA     -Bus 5     ", "BRAVOCHARL-Bus 3     ", "BRAVOCHARL-Bus 4     ",
        "BRAVOCHARL-Bus 5     ", "Bus 3     -Bus 4     ", "Bus 4     -Bus 5     ", "Bus 4     -Bus 7     ",
        "Bus 4     -Bus 9     ", "Bus 5     -Bus 6     "}},
      {"area 2", 2, 0.0, 1000.0, {"Bus 6     -Bus 11    ", "Bus 6     -Bus 12    ", "Bus 6     -Bus 13    "}},
      {"area 2 at 132 kV", 2, 100.0, 200.0, {}},
      {"empty range", 0, 200.0, 100.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDS_EVENTS_SAVE_BUILD(c.area, c.kv_min, c.kv_max, 0.01, 0.02, 0.1);
    std::istringstream in(slurp(TDS_EVENTS_BUILD_PATH()));
    std::vector<std::string> headers;
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      ++lines;
      if (line.size() > 6 && line[5] == '\'') headers.push_back(line.substr(6, 21));
    }
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(lines, 2 + 5 * static_cast<int>(c.headers.size()));
  }
}

TEST_F(EvtBuild, ADirectoryThatCannotTakeTheFileGetsAMessageAndNoFile) {
  const auto missing = dir_ / "no such folder";
  settings::SET_APP_DIRECTORY_FOR_RUN(missing);
  TDS_EVENTS_SAVE_BUILD(0, 0.0, 1000.0, 0.0, 0.001, 0.08);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), "Error(Event): Unable to open file: " + (missing / "TDCTGBuild.evt").string());
  EXPECT_FALSE(std::filesystem::exists(missing / "TDCTGBuild.evt"));
  EXPECT_FALSE(rt::UNIT_IS_OPEN(3));
}

// Built again on a disk that fills part way: no "saved" line, and the list
// built before stays whole beside no work file.
TEST_F(EvtBuild, AFullDiskKeepsTheListBuiltBeforeAndSaysSo) {
  const auto file = TDS_EVENTS_BUILD_PATH();
  TDS_EVENTS_SAVE_BUILD(0, 0.0, 1000.0, 0.0, 0.001, 0.08);
  const std::string before = slurp(file);
  ASSERT_GT(before.size(), 200u);
  {
    const testfix::FileSizeLimit full(100);
    ASSERT_TRUE(full.ok());
    TDS_EVENTS_SAVE_BUILD(0, 0.0, 1000.0, 0.01, 0.02, 0.1);
  }
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("Error(Event): Unable to write file: " + file.string(), 0), 0u)
      << messages().back();
  EXPECT_EQ(slurp(file), before);
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(rt::UNIT_IS_OPEN(3));
}

TEST_F(EvtBuild, DialogHandsItsFieldsToTheBuilder) {
  using namespace ui;
  const auto file = TDS_EVENTS_BUILD_PATH();
  auto field = [](const Dialog& d, int id) {
    std::string t;
    int s = 0;
    DLG_GET_TEXT(d, id, t, s);
    return t;
  };
  auto type = [](Dialog& d, int id, const char* t) {
    int s = 0;
    DLG_USER_EDIT(d, id, t, s);
  };
  auto press = [](Dialog& d, int id) {
    int s = 0;
    DLG_USER_CLICK(d, id, s);
  };
  // Cancel builds nothing and leaves an existing file alone.
  spill(file, "kept\n");
  HEADLESS_DIALOG_SCRIPT(TDSCTG_BUILDER_DIALOG_ID, [&](Dialog& d) {
    namespace bb = tdsctgbld;
    EXPECT_EQ(field(d, bb::KV_MIN), "0.0");
    EXPECT_EQ(field(d, bb::KV_MAX), "1000.");
    EXPECT_EQ(field(d, bb::AREA), "0");
    EXPECT_EQ(field(d, bb::FAULT_R), "0.0");
    EXPECT_EQ(field(d, bb::FAULT_X), "0.001");
    EXPECT_EQ(field(d, bb::DURATION), "0.08");
    type(d, bb::AREA, "2");
    press(d, IDCANCEL);
  });
  TDSCTG_BUILDER_OPEN();
  EXPECT_EQ(slurp(file), "kept\n");
  // OK: the fields as typed; an unreadable one counts as 0 after its warning.
  for (int b = 11; b <= 13; ++b) BRANCH[b].BRAREA = 2;
  BOXES_SHOWN_CLEAR();
  HEADLESS_DIALOG_SCRIPT(TDSCTG_BUILDER_DIALOG_ID, [&](Dialog& d) {
    namespace bb = tdsctgbld;
    type(d, bb::AREA, "2");
    type(d, bb::FAULT_R, "0.005");
    type(d, bb::FAULT_X, "abc");
    type(d, bb::DURATION, "0.15");
    press(d, IDOK);
  });
  TDSCTG_BUILDER_OPEN();
  EXPECT_EQ(BOXES_SHOWN().size(), 1u);
  const std::string text = slurp(file);
  int blocks = 0;
  for (std::size_t p = text.find(" -99 /"); p != std::string::npos; p = text.find(" -99 /", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 3);
  EXPECT_NE(text.find("    0.0050    0.0000    0.2000"), std::string::npos);
  EXPECT_NE(text.find("    0.0050    0.0000    0.3500"), std::string::npos);
}

// The opener's last line says how the read ended; a file that ended the
// input has left the contingencies loaded before it and is not remembered.
TEST_F(EvtFile, TheOpenerSaysHowTheReadEndedAndRemembersOnlyAFileItKept) {
  const char* kOk = "Event data is ok.";
  const char* kParams = "Event parameter error(s), check above messages!";
  const char* kUnread = "Error(File): Reading event file, data possibly corrupted.";
  const std::string open_line = "   7      1         2     1     0.000   0.000   0.200 'x' 'y'   0.000 /\n";
  std::string lots = "  5.0 /\n";
  for (int k = 0; k < 201; ++k) lots += " 1 'C' /\n -99 /\n";
  lots += " -999 /\n";
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* line;
    bool remembered;
    int count;  // contingencies loaded after the read
  };
  // Beyond 200 contingencies the first 200 stay loaded, but the read ended
  // the input: the file is not remembered.
  const Case cases[] = {
      {"clean.evt", "  5.0 /\n 1 'A' /\n" + open_line + " -99 /\n -999 /\n", 0, kOk, true, 1},
      {"refused.evt", "  5.0 /\n 1 'A' /\n   7  1  3  1 0 0 0.1 'x' 'y' 0 /\n" + open_line + " -99 /\n -999 /\n",
       EVENT_INVALID, kParams, true, 1},
      {"unreadable.evt", "abc\n", status::READ_ERROR, kUnread, false, 2},
      {"toomany.evt", lots, 9500, kUnread, false, 200},
  };
  FILE_KIND_SET_LOADED("PFD");
  FILE_KIND_MARK_LOADED("DYN");
  const auto before = temp_path("before.evt");
  spill(before, "  5.0 /\n 1 'B' /\n" + open_line + " -99 /\n 2 'C' /\n -99 /\n -999 /\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool network = true;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(before.string(), network, true), 0);
    ui::MSGWIN_CLEAR();
    const auto path = temp_path(c.name);
    spill(path, c.text);
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network, true), c.status);
    EXPECT_FALSE(network);
    for (const char* line : {kOk, kParams, kUnread}) {
      bool shown = false;
      for (const std::string& l : messages()) shown = shown || l == line;
      EXPECT_EQ(shown, std::string(c.line) == line) << line;
    }
    EXPECT_EQ(FILE_KIND_NAME("EVT").trimmed(), (c.remembered ? path : before).string());
    EXPECT_EQ(TDSCTG_COUNT(), c.count);
  }
}

}  // namespace
}  // namespace kelvora::filestest
