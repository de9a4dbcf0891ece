// The DC pole table: growth and backup, per-unit conversion by hand, data
// checks with their messages, lookups in both orientations, texts, bus
// renumbering and the table checks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dclink_fixture.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

// Fixture for tests that work on global state: the bus table, the 1-based pole records in P1, the
// work record DCLINK_WORK and the message window. Most tests fill DCLINK_WORK, run one routine on
// it and read the result back from the same globals, so the order of calls within a test matters.
class DclinkTable : public ::testing::Test {
 protected:
  // Only buses 1, 2, 3, 5 and 6 exist. Tests that need an unknown bus use numbers outside this
  // set, such as 9, 44, 77 or 99, so adding one of those here would change what they check.
  void SetUp() override {
    pftest::new_case();
    for (int n : {1, 2, 3, 5, 6}) pftest::add_bus(n, n == 1 ? 3 : 0, 1.0);
    dctest::empty_pole_table();
    ui::MSGWIN_CLEAR();
  }
  // Frees the table, releases the backup P1T and suppresses messages again, so that nothing global
  // passes to the next test, even if one stopped early at a failed ASSERT.
  void TearDown() override {
    int s = 0;
    DCPOLE_FREE(s);
    P1T.release();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
  }
  // Returns just the messages that body produces: the window is cleared first and messages are let
  // through only while body runs. The parameter is a plain function pointer, so the lambdas passed
  // in cannot capture and must declare their own status variable.
  static std::vector<std::string> messages_of(void (*body)()) {
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    body();
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    return ui::MSGWIN_LINES_SNAPSHOT();
  }
  // Matches the start of a line only, so an expected text may stop before a variable tail, but its
  // inner spacing must agree exactly.
  static bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
      if (l.rfind(text, 0) == 0) return true;
    }
    return false;
  }
  // A pole between two buses, stored as it is without conversion.
  static void append_raw(int rec, int inv, const char* id) {
    // Starting from a fresh record keeps fields of an earlier pole out of this one. The record
    // stays in DCLINK_WORK after the append, which some tests build on.
    DCLINK_WORK = DCPOLE_REC{};
    DCLINK_WORK.RECBUS = EXTNUM{rec, 0};
    DCLINK_WORK.INVBUS = EXTNUM{inv, 0};
    DCLINK_WORK.POLE = id;
    int s = 0;
    HVDC_LINK_APPEND(s);
    ASSERT_EQ(s, 0);
  }
};

// Starting at capacity 3, two appends fit. The third makes the count equal to the capacity, and
// the table grows at once to 5, so a spare slot remains behind the last pole. DSDV has to grow
// along with it.
TEST_F(DclinkTable, AppendGrowsWhenFullAndKeepsRecords) {
  dctest::empty_pole_table(3);
  append_raw(1, 2, "1 ");
  append_raw(1, 3, "2 ");
  EXPECT_EQ(DCPOLE_CAPACITY(), 3);
  append_raw(2, 3, "3 ");   // count reaches the capacity: grows by 2
  EXPECT_EQ(DCPOLE_COUNT(), 3);
  EXPECT_EQ(DCPOLE_CAPACITY(), 5);
  EXPECT_EQ(DSDV.capacity(), 5);
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{2, 0}));
  EXPECT_EQ(P1[2].POLE, FText<2>("2 "));
  EXPECT_EQ(P1[3].RECBUS, (EXTNUM{2, 0}));
  // New records hold the allocation defaults.
  EXPECT_EQ(P1[4].POLE, FText<2>("0 "));
  EXPECT_EQ(P1[4].IDR, FText<2>("1 "));
  EXPECT_EQ(P1[4].MODE, 0);

  // A table never allocated takes its first pole too.
  int s = 0;
  DCPOLE_FREE(s);
  append_raw(5, 6, "A ");
  EXPECT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_GT(DCPOLE_CAPACITY(), 1);
}

// The backup holds one pole. Growth to nine poles and the change of PD must both be undone by the
// restore, which also gives up the backup storage. The eight equal poles are accepted because the
// append does not look for duplicates.
TEST_F(DclinkTable, BackupSurvivesGrowthAndRestores) {
  append_raw(1, 2, "1 ");
  int s = 0;
  DCPOLE_BACKUP(s);
  ASSERT_EQ(s, 0);
  for (int i = 0; i < 8; ++i) append_raw(2, 3, "2 ");   // grows several times
  P1[1].PD = 9.0;
  DCPOLE_RESTORE(s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_EQ(P1[1].PD, 0.0);
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{2, 0}));
  EXPECT_FALSE(P1T.allocated());
  EXPECT_GE(DSDV.capacity(), DCPOLE_COUNT());
}

TEST_F(DclinkTable, StoreAtIgnoresIndicesOutsideTheTable) {
  append_raw(1, 2, "1 ");
  DCLINK_WORK.POLE = "9 ";
  DCPOLE_STORE_AT(0);
  // Index 2 is one past the count of 1. The slot exists but must keep its default id "0 ", so the
  // limit is the number of poles and not the capacity.
  DCPOLE_STORE_AT(2);
  EXPECT_EQ(P1[1].POLE, FText<2>("1 "));
  EXPECT_EQ(P1[2].POLE, FText<2>("0 "));
  DCPOLE_STORE_AT(1);
  EXPECT_EQ(P1[1].POLE, FText<2>("9 "));
}

// Entered values on a 100 MVA system with a 500 kV DC base, converted by
// hand: ohm / (500^2 / 100), A * 500 / 100000, kV / 500, degrees to radians,
// ratios to reciprocals with swapped limits.
TEST_F(DclinkTable, PerUnitConversionByHand) {
  dctest::PoleData d;
  d.pbase = 200.0;
  dctest::fill_work(d);
  // Set after fill_work, which prepares the whole record. The base is 500^2 / 100 = 2500 ohm, so
  // 25 ohm gives 0.01, and 1000 A gives 1000 * 500 / 100000 = 5.
  DCLINK_WORK.ID = 1000.0;
  DCLINK_WORK.RGROUND = 25.0;
  HVDC_LINK_TO_PER_UNIT();
  const DCPOLE_REC& w = DCLINK_WORK;
  EXPECT_DOUBLE_EQ(w.RLINE, 0.004);
  EXPECT_DOUBLE_EQ(w.RGROUND, 0.01);
  EXPECT_DOUBLE_EQ(w.ID, 5.0);
  EXPECT_DOUBLE_EQ(w.PD, 5.0);
  EXPECT_DOUBLE_EQ(w.XCR, 0.01);   // 0.02 on 200 MVA is 0.01 on 100 MVA
  EXPECT_DOUBLE_EQ(w.VD, 1.0);
  EXPECT_DOUBLE_EQ(w.VDR, 1.0);
  EXPECT_DOUBLE_EQ(w.VCCMIN, 0.5);
  EXPECT_DOUBLE_EQ(w.ALFA, 15.0 * 0.017453292519944444);
  EXPECT_DOUBLE_EQ(w.GAMAMAX, 90.0 * 0.017453292519944444);
  EXPECT_DOUBLE_EQ(w.TAPR, 1.0);
  // The entered ratio limits 0.8 and 1.2 change places: the largest ratio gives the smallest
  // reciprocal, 1 / 1.2 = 0.833, and the smallest gives the largest, 1 / 0.8 = 1.25.
  EXPECT_DOUBLE_EQ(w.TAPMINR, 1.0 / 1.2);
  EXPECT_DOUBLE_EQ(w.TAPRMAXR, 1.0 / 0.8);
  EXPECT_DOUBLE_EQ(w.TAPMINI, 1.0 / 1.2);
}

// The check does not stop at the first fault: both missing buses are reported, then their
// equality, and the status returned belongs to the last of the three.
TEST_F(DclinkTable, CheckOfMissingAndEqualBusesNamesEachFault) {
  const std::vector<std::string> lines = messages_of([] {
    DCLINK_WORK = DCPOLE_REC{};
    DCLINK_WORK.RECBUS = DCLINK_WORK.INVBUS = EXTNUM{77, 0};
    DCLINK_WORK.RLINE = 1.0;
    DCLINK_WORK.XCR = DCLINK_WORK.XCI = 0.1;
    DCLINK_WORK.TAPMINR = DCLINK_WORK.TAPMINI = 0.8;
    DCLINK_WORK.TAPRMAXR = DCLINK_WORK.TAPRMAXI = 1.2;
    int s = 0;
    HVDC_LINK_CHECK(1, s);
    EXPECT_EQ(s, status::DCLINK_BUSES_EQUAL);
  });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Error(HVDC): Rectifier bus     77    does not exist");
  EXPECT_EQ(lines[1], "Error(HVDC): Inverter bus     77    does not exist");
  EXPECT_EQ(lines[2], "Error(HVDC): Terminal buses are equal");
}

// Corrections of the check, with the warning each gives.
TEST_F(DclinkTable, CheckCorrectsTapsAngleAndResistance) {
  // One correction: edit changes a record in entered units, before the conversion, while holds
  // looks at the converted and checked record. A case about the minimum ratio therefore tests the
  // maximum limit, and the reverse.
  struct Case {
    const char* name;
    void (*edit)(DCPOLE_REC&);
    // Start of the expected message; nullptr means that no message is looked for, not that none
    // may appear.
    const char* warning;
    bool (*holds)(const DCPOLE_REC&);
  };
  // The limits act on reciprocals. A minimum ratio of 0.5 converts to 2.0 and is cut to 1 / 0.6 =
  // 1.667. A ratio of 1.5 gives 0.667, which is raised to 1 / 1.1 = 0.909, and -0.5 gives -2.0,
  // which is raised to the same value.
  const Case cases[] = {
      {"minimum ratio 0 becomes 1.0", [](DCPOLE_REC& w) { w.TAPMINR = 0.0; },
       "Warnig(HVDC): Null min. tap of rectifier transf.      1    set equal 1.0",
       [](const DCPOLE_REC& w) { return w.TAPRMAXR == 1.0; }},
      {"minimum ratio 0.5 becomes 0.6", [](DCPOLE_REC& w) { w.TAPMINI = 0.5; },
       "Warning(HVDC): Minimum tap of inverter transf.      2    set equal 0.600",
       [](const DCPOLE_REC& w) { return std::fabs(w.TAPRMAXI - 1.0 / 0.6) < 1e-15; }},
      {"minimum ratio 1.5 becomes 1.1", [](DCPOLE_REC& w) { w.TAPMINR = 1.5; },
       "Warning(HVDC): Minimum tap of rectifier transf.      1    set equal 1.100",
       [](const DCPOLE_REC& w) { return std::fabs(w.TAPRMAXR - 1.0 / 1.1) < 1e-15; }},
      {"maximum ratio 2.5 becomes 2.0", [](DCPOLE_REC& w) { w.TAPRMAXR = 2.5; },
       "Warning(HVDC): Maximum tap of rectifier transf.      1    set equal 2.000",
       [](const DCPOLE_REC& w) { return w.TAPMINR == 0.5; }},
      // A maximum ratio not given is 0 after the conversion, below the
      // smallest limit allowed: it takes the largest ratio, 2.0.
      {"maximum ratio not given becomes 2.0", [](DCPOLE_REC& w) { w.TAPRMAXI = 0.0; },
       "Warning(HVDC): Maximum tap of inverter transf.      2    set equal 2.000",
       [](const DCPOLE_REC& w) { return w.TAPMINI == 0.5; }},
      // Only a limit of 1e10 or more after the conversion is "null".
      {"maximum ratio 1e-11 becomes 1.0", [](DCPOLE_REC& w) { w.TAPRMAXI = 1e-11; },
       "Warning(HVDC): Null max. tap of inverter transf.      2    set equal 1.0",
       [](const DCPOLE_REC& w) { return w.TAPMINI == 1.0; }},
      {"negative minimum ratio becomes 1.1", [](DCPOLE_REC& w) { w.TAPMINR = -0.5; },
       "Warning(HVDC): Minimum tap of rectifier transf.      1    set equal 1.100",
       [](const DCPOLE_REC& w) { return std::fabs(w.TAPRMAXR - 1.0 / 1.1) < 1e-15; }},
      {"line resistance raised to its minimum", [](DCPOLE_REC& w) { w.RLINE = 0.0; },
       "Warning(HVDC): Invalid DC line resistance     1   -     2   #",  // A20 of the 22-character text
       [](const DCPOLE_REC& w) { return w.RLINE == 0.0001; }},
      {"negative firing angle becomes 0", [](DCPOLE_REC& w) { w.ALFA = -3.0; }, nullptr,
       [](const DCPOLE_REC& w) { return w.ALFA == 0.0; }},
      {"high firing angle warned", [](DCPOLE_REC& w) { w.ALFA = 40.0; },
       "Warning(HVDC): Very high specified alpha in rectifier      1", [](const DCPOLE_REC& w) {
         // A high angle is reported but not changed: 40 degrees are still there, in radians.
         return std::fabs(w.ALFA - 40.0 * 0.017453292519944444) < 1e-15;
       }},
      {"small rectifier reactance warned", [](DCPOLE_REC& w) { w.XCR = 0.00001; },
       "Warning(HVDC): Invalid Rectifier transf. reactance. Bus:     1", [](const DCPOLE_REC& w) {
         // Here too the value is kept. The pole base equals the 100 MVA system base, so the
         // conversion leaves the reactance as entered.
         return w.XCR == 0.00001 * 100.0 / 100.0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dctest::PoleData d;
    dctest::fill_work(d);
    // The record is filled anew for each case, so one edit cannot reach the next. The edit must
    // come before the conversion, which turns ratios into reciprocals and degrees into radians.
    c.edit(DCLINK_WORK);
    HVDC_LINK_TO_PER_UNIT();
    const std::vector<std::string> lines = messages_of([] {
      int s = 0;
      HVDC_LINK_CHECK(1, s);
      EXPECT_EQ(s, 0);
    });
    if (c.warning != nullptr) {
      // On a failure the first message is printed; the test for an empty list keeps lines[0] from
      // being read when there is none.
      EXPECT_TRUE(has_line(lines, c.warning)) << (lines.empty() ? "" : lines[0]);
    }
    EXPECT_TRUE(c.holds(DCLINK_WORK));
  }
}

// The angle limits are options: an angle below the minimum the user set
// takes that minimum, never 0, which would lie further below it.
TEST_F(DclinkTable, AnglesBelowTheMinimumOptionTakeThatMinimum) {
  // The options are global and outlive the test, so they are saved here and put back before the
  // first expectation.
  const double alpha_min = PRM_ALPHA_MIN, gamma_min = PRM_GAMMA_MIN;
  PRM_ALPHA_MIN = 5.0;
  PRM_GAMMA_MIN = 7.0;
  dctest::PoleData d;
  dctest::fill_work(d);
  DCPOLE_REC& w = DCLINK_WORK;
  // The options and these angles are in degrees, the results in radians: 2 becomes 5 degrees or
  // 0.0873, and 3 becomes 7 degrees or 0.1222.
  w.ALFAMIN = w.ALFAS = w.ALFA = 2.0;
  w.GAMAS = w.GAMA = 3.0;
  HVDC_LINK_TO_PER_UNIT();
  int s = 0;
  HVDC_LINK_CHECK(1, s);
  PRM_ALPHA_MIN = alpha_min;
  PRM_GAMMA_MIN = gamma_min;
  EXPECT_EQ(s, 0);
  const double deg = 0.017453292519944444;
  for (double a : {w.ALFAMIN, w.ALFAS, w.ALFA}) EXPECT_DOUBLE_EQ(a, 5.0 * deg);
  for (double g : {w.GAMAS, w.GAMA}) EXPECT_DOUBLE_EQ(g, 7.0 * deg);
}

// The second pole is only prepared in DCLINK_WORK and compared with the stored one. The status
// stays 0, so a caller that goes by the status alone does not notice the duplicate.
TEST_F(DclinkTable, DuplicatePoleIsWarnedButAccepted) {
  dctest::PoleData d;
  dctest::add_pole(d);
  dctest::fill_work(d);
  HVDC_LINK_TO_PER_UNIT();
  const std::vector<std::string> lines = messages_of([] {
    int s = 0;
    HVDC_LINK_CHECK(0, s);
    EXPECT_EQ(s, 0);
  });
  EXPECT_TRUE(has_line(lines, "Warning(HVDC): More than 2 positive poles in the bipole      1   -     2   #"));
}

TEST_F(DclinkTable, CheckOfAllPolesDropsTheFailingOnes) {
  dctest::PoleData d;
  dctest::add_pole(d);
  d.inv = 3;
  d.pole = "2 ";
  dctest::add_pole(d);
  d.inv = 5;
  d.pole = "3 ";
  dctest::add_pole(d);
  // Written straight into the table, after the pole was added with a valid bus. Dropping this pole
  // closes the gap: pole "3 " moves from index 3 to 2, and to 1 after the next removal, so an
  // index kept across a check may name another pole.
  P1[2].INVBUS = EXTNUM{44, 0};   // a bus that does not exist
  HVDC_CHECK_ALL_LINKS();
  ASSERT_EQ(DCPOLE_COUNT(), 2);
  EXPECT_EQ(P1[1].POLE, FText<2>("1 "));
  EXPECT_EQ(P1[2].POLE, FText<2>("3 "));

  P1[1].RECBUS = EXTNUM{0, 0};   // deleted: the case data check removes it
  HVDC_DATA_CHECK();
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_EQ(P1[1].POLE, FText<2>("3 "));
}

// The sign of the two-bus lookup gives the orientation: the index is positive if the buses come as
// rectifier and inverter, negative if reversed, and 0 if nothing matches. Pole 2 runs from bus 2
// to 3, so asking for 3 and 2 gives -2.
TEST_F(DclinkTable, LookupsInBothOrientations) {
  append_raw(1, 2, "1 ");
  append_raw(2, 3, "A ");
  append_raw(5, 6, "1 ");
  const EXTNUM a{1, 0}, b{2, 0}, c{3, 0}, missing{9, 0};
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(a, b, "1 "), 1);
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(b, a, "1 "), -1);
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(a, b, "2 "), 0);
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(c, b, "A "), -2);
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(a, missing, "1 "), 0);
  // A pole whose bus left the bus table is not found even though it exists.
  P1[1].INVBUS = missing;
  EXPECT_EQ(DCPOLE_FIND_BY_BUSES(a, missing, "1 "), 0);
  P1[1].INVBUS = b;
  // Bus 2 is the inverter end of pole 1 and the rectifier end of pole 2. This lookup accepts
  // either end and returns a plain index, so the id decides between them.
  EXPECT_EQ(DCPOLE_FIND_AT_BUS_CIRCUIT(b, "A "), 2);
  EXPECT_EQ(DCPOLE_FIND_AT_BUS_CIRCUIT(b, "1 "), 1);
  EXPECT_EQ(DCPOLE_FIND_AT_BUS_CIRCUIT(missing, "1 "), 0);
  EXPECT_EQ(DCPOLE_FIND_BY_CIRCUIT("A "), 2);
  EXPECT_EQ(DCPOLE_FIND_BY_RECBUS(b), 2);
  EXPECT_EQ(DCPOLE_FIND_BY_INVBUS(b), 1);
  EXPECT_EQ(DCPOLE_FIND_BY_INVBUS(missing), 0);
  // Bus 6 has a pole, but only as its inverter end.
  EXPECT_EQ(DCPOLE_FIND_BY_RECBUS(EXTNUM{6, 0}), 0);
  EXTNUM r, v;
  FText<2> id;
  DCPOLE_GET_BUSES_CIRCUIT(3, r, v, id);
  EXPECT_EQ(r, (EXTNUM{5, 0}));
  EXPECT_EQ(v, (EXTNUM{6, 0}));
  EXPECT_EQ(id, FText<2>("1 "));
}

// The argument selects the source: a positive value is a table index, 0 the work record and -1 the
// pole in DCPOLE_CURRENT. With no current pole, or an index past the count, the text is blank.
TEST_F(DclinkTable, IdentificationTexts) {
  append_raw(5, 6, "A ");
  append_raw(101, 202, "1 ");
  P1[2].INVBUS = EXTNUM{202, 1};
  EXPECT_EQ(DCLINK_ID_TEXT(1).str(), "     5   -     6   #A ");
  EXPECT_EQ(DCLINK_ID_TEXT(2).str(), "   101   -   202.1 #1 ");
  // Needed because the last append_raw left the second pole in the work record.
  DCLINK_WORK = P1[1];
  EXPECT_EQ(DCLINK_ID_TEXT(0).str(), "     5   -     6   #A ");
  DCPOLE_CURRENT = 2;
  EXPECT_EQ(DCLINK_ID_TEXT(-1).str(), "   101   -   202.1 #1 ");
  DCPOLE_CURRENT = 0;
  EXPECT_TRUE(DCLINK_ID_TEXT(-1).blank());
  EXPECT_TRUE(DCLINK_ID_TEXT(3).blank());
}

TEST_F(DclinkTable, QuantityTextsForTheDiagram) {
  dctest::PoleData d;
  const int k = dctest::add_pole(d);
  // The texts show solved values, so the solution must come first. The current of 5 pu through
  // 0.004 pu drops 0.02 pu, which puts the rectifier at 1.02 pu or 510 kV; with 1000 A that makes
  // 510 MW.
  HVDC_DC_NETWORK_SOLVE(0);
  const EXTNUM a{1, 0}, b{2, 0};
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 1).trimmed(), "       510.0 kV");   // 1.02 pu of 500 kV
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 2).trimmed(), "       15.00 deg");
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 3).trimmed(), "       510.0 MW");
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 11).trimmed(), "      1000.0 A");
  // The pole drawn from the inverter end gives the same quantities; an id
  // typed right-justified is read left-justified.
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(b, a, " 1", 8).trimmed(), "      -500.0 MW");
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(b, a, "1 ", 6).trimmed(), "       500.0 kV");
  // The table holds the reciprocal of the ratio, so the text has to invert it again.
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 5).trimmed(),
            rt::FMT("(F12.3)", {1.0 / P1[k].TAPR}));
  // An unknown quantity number and an unknown pole give the same text.
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "1 ", 12).trimmed(), " Invalid");
  EXPECT_EQ(DCPOLE_QUANTITY_TEXT(a, b, "2 ", 1).trimmed(), " Invalid");
  EXPECT_TRUE(DCPOLE_IS_POWER_CONTROL(k));
  EXPECT_DOUBLE_EQ(DCPOLE_SCHED_DC_KV(k), 500.0);
}

TEST_F(DclinkTable, BusRenumberingReconnectionAndSplitList) {
  append_raw(1, 2, "1 ");
  append_raw(2, 3, "2 ");
  append_raw(3, 2, "3 ");
  // The old number comes first here, while DCPOLE_RECONNECT_BUS below takes the new bus first and
  // the old one second.
  DCPOLE_RENUMBER_BUS(EXTNUM{2, 0}, EXTNUM{5, 0});
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{5, 0}));
  EXPECT_EQ(P1[2].RECBUS, (EXTNUM{5, 0}));
  EXPECT_EQ(P1[3].INVBUS, (EXTNUM{5, 0}));
  // Reconnection needs both buses to exist and to differ.
  DCPOLE_RECONNECT_BUS(EXTNUM{6, 0}, EXTNUM{99, 0});
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{5, 0}));
  DCPOLE_RECONNECT_BUS(EXTNUM{6, 0}, EXTNUM{5, 0});
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{6, 0}));
  EXPECT_EQ(P1[2].RECBUS, (EXTNUM{6, 0}));
  // The split list names poles, up to the first 0; others stay.
  HVDC_LIST_AT_BUS(EXTNUM{6, 0}, EXTNUM{2, 0}, {3, 17, 0, 1});
  EXPECT_EQ(P1[3].INVBUS, (EXTNUM{2, 0}));
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{6, 0}));
  EXPECT_EQ(P1[2].RECBUS, (EXTNUM{6, 0}));
}

}  // namespace
}  // namespace kelvora
