// Switched shunt devices: storage, index and lookups, data checks, the
// merge of a second device entered for a bus, bus splits and merges, and the
// voltage-control operations with their block switching.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "branch_fixture.h"
#include "files/case_edit/case_edit.h"
#include "network/shunt/shunt.h"

namespace kelvora {
namespace {

using branch_test::add_line;
using branch_test::count_containing;
using branch_test::lines_of;
using branch_test::make_network;
using branch_test::N;

using Sets = std::vector<std::pair<int, double>>;  // (units, pu per unit)

// Fills the global staging record SHUNT_TEMP and stores nothing in the device table; a later
// SHUNT_* call reads it from there. sets must fit the eight slots of NB and B, since the loop has
// no bound of its own.
void stage_device(int bus, const Sets& sets, int mode = 0, int ctrl = 0, double bo = 0.0) {
  // The defaults come first because the record outlives the test step: without them, a list
  // shorter than the one staged before would keep the old sets in its last slots.
  SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
  SHUNT_TEMP.SHTBUS = N(bus);
  // A ctrl of 0 stands for no controlled bus and leaves the number empty, so 0 cannot be used here
  // as a real bus.
  SHUNT_TEMP.CTRLBUS = ctrl == 0 ? EXTNUM{} : N(ctrl);
  SHUNT_TEMP.MODE = mode;
  SHUNT_TEMP.BO = bo;
  SHUNT_TEMP.VMIN = 0.95;
  SHUNT_TEMP.VMAX = 1.05;
  for (std::size_t j = 0; j < sets.size(); ++j) {
    SHUNT_TEMP.NB[j] = sets[j].first;
    SHUNT_TEMP.B[j] = sets[j].second;
  }
}

// Stages a device and enters it through the normal path, data checks included. Messages are
// captured and dropped, so a test that cares about warnings has to stage and add for itself.
int add_device(int bus, const Sets& sets, int mode = 0, int ctrl = 0, double bo = 0.0) {
  stage_device(bus, sets, mode, ctrl, bo);
  int st = 0;
  lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
  EXPECT_EQ(st, 0);
  // The index comes from the lookup and not from the count: if the bus already has a device, the
  // entry may be merged into it and the count does not move.
  return SHUNT_INDEX_AT_BUS(N(bus));
}

// Lists the sets of device d in slot order and skips slots of zero susceptance. A gap left by a
// removed set is therefore invisible, and comparisons check order and content but not slot
// positions.
Sets sets_of(int d) {
  Sets s;
  for (std::size_t j = 0; j < SHUNT_SETS; ++j) {
    if (SHUNT[d].B[j] != 0.0) s.emplace_back(SHUNT[d].NB[j], SHUNT[d].B[j]);
  }
  return s;
}

// The tables are globals, so each test starts from a new network of eight buses. Tests that need
// other buses call make_network again, which replaces this one.
class Shunt : public ::testing::Test {
 protected:
  void SetUp() override { make_network(branch_test::plain_buses({1, 2, 3, 4, 5, 6, 7, 8})); }
};

// ------------------------------------------------------------ block switching

// Set 1: two reactor units of -0.5; set 2: four capacitor units of 0.25; V = 1.
TEST_F(Shunt, BlockSelection) {
  // The device can reach from -1.0 to 1.0, and the sign of q decides which set is switched.
  const int d = add_device(1, {{2, -0.5}, {4, 0.25}});
  struct Case {
    double q, nearest, covering;
  } cases[] = {
      {0.3, 0.25, 0.5},     // errors 0.05 and 0.2; covering needs 0.5
      {0.45, 0.5, 0.5},
      {0.375, 0.25, 0.5},   // equal errors: the smaller total
      {-0.6, -0.5, -1.0},
      {-0.8, -1.0, -1.0},
      {-1.5, -1.0, -1.0},   // both reactor units without reaching q
      {2.0, 1.0, 1.0},
      {0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // The argument orders differ: the nearest choice takes the voltage before q, the covering
    // choice takes q first. For q = 0.3, one unit misses by 0.05 and two by 0.2, so nearest gives
    // 0.25; covering goes on to 0.5.
    EXPECT_DOUBLE_EQ(SHUNT_BLOCKS_NEAREST(d, 1.0, c.q), c.nearest) << c.q;
    EXPECT_DOUBLE_EQ(SHUNT_BLOCKS_FOR_Q(d, c.q, 1.0), c.covering) << c.q;
  }
  const int r = add_device(2, {{3, -0.1}});
  // The target is capacitive and the device has reactors only, so switching a unit would move away
  // from it.
  EXPECT_DOUBLE_EQ(SHUNT_BLOCKS_NEAREST(r, 1.0, 0.2), 0.0);  // no capacitor units
  // The last argument is the voltage squared (0.9 * 0.9 = 0.81), and the result is a susceptance,
  // not the power it gives: -0.2, not -0.162.
  EXPECT_DOUBLE_EQ(SHUNT_BLOCKS_FOR_Q(r, -0.15, 0.81), -0.2);  // -0.1*0.81 > -0.15 >= -0.2*0.81
}

// ------------------------------------------------------------ merge of a second device

TEST_F(Shunt, SecondDeviceMergesItsSets) {
  // The sets are chosen so that none of the entry matches one of the device; the four together fit
  // the eight slots.
  const int d = add_device(1, {{2, -0.1}, {3, 0.05}});
  stage_device(1, {{1, -0.2}, {2, 0.1}});
  int st = 0;
  const auto lines = lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
  EXPECT_EQ(st, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Warning(Shunt): Shunts at bus     1    were merged");
  EXPECT_EQ(SHUNT_COUNT, 1);
  // Reactors come first, the device's before the entry's; among the capacitors the entry's sets
  // precede those of the device.
  EXPECT_EQ(sets_of(d), (Sets{{2, -0.1}, {1, -0.2}, {2, 0.1}, {3, 0.05}}));
  // The range is recomputed after the merge: 2 * 0.1 + 3 * 0.05 = 0.35 upwards and 2 * -0.1 - 0.2
  // = -0.4 downwards.
  EXPECT_DOUBLE_EQ(SHUNT[d].BMAX, 0.35);
  EXPECT_DOUBLE_EQ(SHUNT[d].BMIN, -0.4);
}

// Every case has more than eight sets in total, so a merge succeeds only if enough matching sets
// are absorbed. In the first, 6 + 3 = 9 sets; -0.2 and 0.3 match and add their units (1 + 2 = 3
// each), 0.7 takes a new slot, and seven remain.
TEST_F(Shunt, MergeResults) {
  struct Case {
    const char* what;
    Sets device, entry;
    int result;
    Sets merged;
  } cases[] = {
      {"aggregation of matching sets",
       {{1, -0.3}, {1, -0.2}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}},
       {{2, -0.2}, {2, 0.3}, {1, 0.7}},
       SHUNT_MERGED_AGGREGATED,
       {{1, -0.3}, {3, -0.2}, {1, 0.7}, {1, 0.1}, {1, 0.2}, {3, 0.3}, {1, 0.4}}},
      {"nine distinct sets",
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}},
       {{1, 0.9}},
       SHUNT_NOT_MERGED,
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}}},
      // Two staged sets match one set of the device: counted as matches, but
      // only one of them can be absorbed, and the rest would not fit.
      {"two entries matching one set",
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}},
       {{1, 0.3}, {1, 0.3}},
       SHUNT_NOT_MERGED,
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}}},
      {"two entries matching one set, still fitting",
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}},
       {{1, 0.3}, {1, 0.3}},
       SHUNT_MERGED_AGGREGATED,
       {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.3}, {1, 0.1}, {1, 0.2}, {2, 0.3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new network per case empties the device table, so the sets merged by one case do not reach
    // the next.
    make_network(branch_test::plain_buses({1}));
    const int d = add_device(1, c.device);
    stage_device(1, c.entry);
    int result = -1;
    // Calls the merge directly instead of going through the add, to see the result code itself.
    SHUNT_MERGE_SETS(d, result);
    EXPECT_EQ(result, c.result);
    // For the refused cases the expected list equals the device's own sets: a refusal must leave
    // the device as it was, with no set partly absorbed. In the last case 7 + 2 = 9 sets; one 0.3
    // is absorbed into 2 units and the other takes the eighth slot.
    EXPECT_EQ(sets_of(d), c.merged);
  }
}

TEST_F(Shunt, MergeMessagesAndTheSwitchOff) {
  // All eight slots are taken, and the staged 0.9 matches none of them, so the merge has no room.
  add_device(1, {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}});
  stage_device(1, {{1, 0.9}});
  int st = 0;
  auto lines = lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(Shunt): Shunts at bus     1    cannot be merged"}));
  // This parameter is a global, so it is put back right after the call and before the comparison.
  // With merging off, the second device is dropped under another message.
  PRM_SHUNT_MERGE = false;
  // Nothing is staged again: the call relies on the refused entry still being in SHUNT_TEMP.
  lines = lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
  PRM_SHUNT_MERGE = true;
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(Shunt): Two shunts at bus     1   . Last one ignored"}));
  EXPECT_EQ(SHUNT_COUNT, 1);
}

// ------------------------------------------------------------ storage and lookups

TEST_F(Shunt, AddingAtCapacityMinusOneGrowsFirstAndKeepsSlots) {
  make_network(branch_test::plain_buses({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The susceptance encodes the bus number, so a device that lands in another slot during the
  // growth shows up in the check further down.
  for (int b = 1; b <= 10; ++b) add_device(b, {{1, 0.01 * b}});
  // The operating points are saved before the table grows, so the restore below also proves that
  // the saved slots were carried over to the larger table.
  SHUNT_STATE_SAVE(4);
  ASSERT_EQ(SHUNT_COUNT, 10);
  // Ten devices against a capacity of 11 is the condition the test needs; if the starting size
  // changes, the next add no longer triggers the growth.
  ASSERT_EQ(SHUNT_CAPACITY, 11);
  add_device(11, {{1, 0.1}});
  EXPECT_EQ(SHUNT_COUNT, 11);
  // The table grows by 40 while one place is still free, before the eleventh device is stored.
  EXPECT_EQ(SHUNT_CAPACITY, 51);
  // The counter and the allocated array are separate things; the array must hold at least what the
  // counter promises.
  EXPECT_GE(SHUNT.capacity(), 51);
  for (int i = 1; i <= 10; ++i) EXPECT_DOUBLE_EQ(SHUNT[i].B[0], 0.01 * i);
  SHUNT[3].BO = 0.5;
  SHUNT_STATE_RESTORE(4);
  EXPECT_DOUBLE_EQ(SHUNT[3].BO, 0.0);
  EXPECT_TRUE(IS_TRUE(SHUNT[11].STATUS));  // added after the save: keeps its values
}

// A saved slot holds the susceptance, the DISCR flag and the in-service status. Mode and voltage
// limits are data of the device, so changes made to them after the save must survive the restore.
TEST_F(Shunt, StateSlotsKeepOnlyTheOperatingPoint) {
  const int d = add_device(1, {{2, 0.1}}, 0, 0, 0.1);
  SHUNT_STATE_SAVE(3);
  SHUNT[d].BO = 0.2;
  SHUNT[d].DISCR = L_FALSE;
  SHUNT[d].STATUS = L_FALSE;
  SHUNT[d].MODE = 2;
  SHUNT[d].VMIN = 1.01;
  SHUNT_STATE_RESTORE(3);
  EXPECT_DOUBLE_EQ(SHUNT[d].BO, 0.1);
  EXPECT_TRUE(IS_TRUE(SHUNT[d].DISCR));
  EXPECT_TRUE(IS_TRUE(SHUNT[d].STATUS));
  EXPECT_EQ(SHUNT[d].MODE, 2);
  EXPECT_DOUBLE_EQ(SHUNT[d].VMIN, 1.01);
}

TEST_F(Shunt, LookupsAndText) {
  const int d = add_device(2, {{4, 0.1}}, 0, 0, 0.25);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(2)), d);
  // Index 0 means no device, both for a bus without one and for a bus number that does not exist;
  // devices are counted from 1.
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(3)), 0);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(99)), 0);
  EXPECT_DOUBLE_EQ(SHUNT_B_AT_BUS(N(2)), 0.25);
  EXPECT_DOUBLE_EQ(SHUNT_B_AT_BUS(N(99)), 0.0);
  // No controlled bus was entered, and the number returned is that of the device's own bus.
  EXPECT_TRUE(SHUNT_GET_LIMITS(d) == N(2));
  std::string text;
  int len = 0;
  SHUNT_MVAR_TEXT(N(2), 1, text, len);
  // The text is in MVAR, not per unit: 0.25 becomes 25.0. The number is right-aligned, and the
  // length of 17 includes the leading blanks.
  EXPECT_EQ(text, "        25.0 MVAR");
  EXPECT_EQ(len, 17);
  SHUNT_MVAR_TEXT(N(2), 2, text, len);
  // A selector that is not accepted gives a text to show instead of a failure.
  EXPECT_EQ(text, " Invalid");
  // With false the device is switched off but stays in the table, which is why its record can
  // still be read.
  SHUNT_AT_BUS(N(2), false);
  EXPECT_FALSE(IS_TRUE(SHUNT[d].STATUS));
}

// Six devices regulate bus 7, one more than a list can hold. The search must stop at five entries
// instead of writing past the array.
TEST_F(Shunt, ListsStopAtFiveDevices) {
  for (int b = 1; b <= 6; ++b) add_device(b, {{1, 0.1}}, 1, 7);
  std::array<int, SHUNT_LIST_MAX> list{};
  int count = 0;
  SHUNT_FIND_BY_BUS_ID(8, N(7), count, list);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(list, (std::array<int, 5>{1, 2, 3, 4, 5}));
  // Takes the internal bus index, unlike the search above, which takes the bus number. The device
  // at bus 3 is left out of its own list, so the other five just fit.
  SHUNT_LIST_SAME_CTRL(BUS_FIND_INDEX(N(3)), count, list);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(list, (std::array<int, 5>{1, 2, 4, 5, 6}));
}

TEST_F(Shunt, RemovalCompactsInOrder) {
  for (int b = 1; b <= 5; ++b) add_device(b, {{1, 0.1 * b}});
  // Marks a saved state of device 4, to see that the compaction moves the saved slots along with
  // the devices.
  SHUNTST[4].BO[0] = 4.0;
  // Deleting clears the bus lookup at once, but the place in the table is closed only by the
  // compaction. Device indices held across SHUNT_COMPACT are therefore stale: the device at bus 4
  // goes from 4 to 3.
  SHUNT_DELETE_AT_BUS(N(2));
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(2)), 0);
  int st = 0;
  SHUNT_COMPACT(st);
  EXPECT_EQ(SHUNT_COUNT, 4);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(4)), 3);
  EXPECT_DOUBLE_EQ(SHUNTST[3].BO[0], 4.0);
  // Removal does both steps in one call: bus 1 goes, and the devices at buses 3, 4 and 5 move down
  // to 1, 2 and 3.
  SHUNT_REMOVE_AT_BUS(N(1), st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(SHUNT_COUNT, 3);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(3)), 1);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(5)), 3);
}

TEST_F(Shunt, BackupSurvivesGrowth) {
  add_device(1, {{1, 0.1}});
  int st = 0;
  // The device table and the bus-to-device index are backed up by separate calls. Both have to be
  // restored as well, or the index would still point to devices that the restored table no longer
  // has.
  SHUNT_BACKUP(st);
  SHT_BACKUP(BUS_CAPACITY(), st);
  for (int b = 2; b <= 8; ++b) add_device(b, {{1, 0.1}});
  // Eight devices do not fill the table to the point where an add grows it, so the growth is
  // called directly.
  SHUNT_GROW(st);
  // The backup copy keeps the size it was taken with; growing the working table must not touch it.
  EXPECT_EQ(SHUNTT.capacity(), 11);
  SHUNT_RESTORE(st);
  SHT_RESTORE(st);
  EXPECT_EQ(SHUNT_COUNT, 1);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(1)), 1);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(2)), 0);
  EXPECT_EQ(SHUNT_CAPACITY, 11);
}

// ------------------------------------------------------------ data checks

TEST_F(Shunt, RangeFromTheSets) {
  // Two units of -0.1 and four of 0.05 give a range of -0.2 to 0.2. An excess of 0.0005 passes in
  // silence while 0.0015 and 0.002 are reported, so the check has a small tolerance.
  struct Case {
    Sets sets;
    double bo;
    const char* warning;
  } cases[] = {
      {{{2, -0.1}, {4, 0.05}}, 0.2005, nullptr},
      {{{2, -0.1}, {4, 0.05}}, 0.202, "Warning(Shunt): Bo > Bmax at bus      1"},
      {{{2, -0.1}, {4, 0.05}}, -0.202, "Warning(Shunt): Bo < Bmin at bus      1"},
      {{}, 0.0015, "Warning(Shunt): Bo > Bmax at bus      1"},
  };
  for (const auto& c : cases) {
    make_network(branch_test::plain_buses({1}));
    stage_device(1, c.sets, 0, 0, c.bo);
    int st = 0;
    const auto lines = lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
    const int d = SHUNT_INDEX_AT_BUS(N(1));
    if (c.warning == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{c.warning}));
    }
    EXPECT_DOUBLE_EQ(SHUNT[d].BMAX, c.sets.empty() ? 0.0 : 0.2);
    EXPECT_DOUBLE_EQ(SHUNT[d].BMIN, c.sets.empty() ? 0.0 : -0.2);
    // The warning does not alter the data: a value out of range is kept as entered.
    EXPECT_DOUBLE_EQ(SHUNT[d].BO, c.bo);
  }
}

TEST_F(Shunt, VoltageLimitsOfControllingDevices) {
  // Set once for all cases, which is why the loop empties the device table instead of building a
  // new network.
  BUS[3].VSPEC = 1.03;
  struct Case {
    const char* what;
    int mode, ctrl;
    double vmin, vmax, vmin_after, vmax_after;
    std::vector<std::string> warnings;
  } cases[] = {
      {"both limits outside the check range", 1, 3, 0.7, 1.3, 0.8, 1.2,
       {"Warning(Shunt): Invalid Min. Voltage Limit for bus      3",
        "Warning(Shunt): Invalid Max. Voltage Limit for bus      3"}},
      {"crossed limits", 1, 3, 1.1, 1.05, 1.0, 1.0, {"Warning(Shunt): Invalid Voltage Limits for bus      2"}},
      {"set point from the controlled bus", 2, 3, 0.0, 0.0, 1.03, 1.03, {}},
      {"controlled bus missing: own bus", 2, 99, 1.01, 1.05, 1.01, 1.01, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count and the index have to be reset together; with the index left in place, bus 2 would
    // still appear to have a device and the entry would be treated as a second one.
    SHUNT_COUNT = 0;
    SHUNT_CLEAR_INDEX();
    stage_device(2, {{1, 0.1}}, c.mode, c.ctrl);
    // Replaces the band of 0.95 to 1.05 that stage_device puts in.
    SHUNT_TEMP.VMIN = c.vmin;
    SHUNT_TEMP.VMAX = c.vmax;
    int st = 0;
    const auto lines = lines_of([&] { SHUNT_ADD_FROM_TEMP(st); });
    const SHUNT_REC& r = SHUNT[1];
    // Limits outside 0.8 to 1.2 are moved to the nearer end, and crossed limits both become 1.0.
    // In mode 2 the two collapse to one set point: 1.03 from the controlled bus when none was
    // entered, or the entered minimum of 1.01.
    EXPECT_DOUBLE_EQ(r.VMIN, c.vmin_after);
    EXPECT_DOUBLE_EQ(r.VMAX, c.vmax_after);
    EXPECT_EQ(lines, c.warnings);
    EXPECT_EQ(r.MODEINIT, c.mode);
  }
  // Holds for the last case: bus 99 does not exist, so the device was turned to its own bus.
  EXPECT_TRUE(SHUNT[1].CTRLBUS == N(2));
  // The set point is copied from the bus to the device and must not be written back.
  EXPECT_DOUBLE_EQ(BUS[3].VSPEC, 1.03);
}

TEST_F(Shunt, DevicesAtOutOfServiceBuses) {
  BUS[2].STATUS = L_FALSE;
  BUS[4].STATUS = L_FALSE;
  const int a = add_device(2, {{1, 0.1}}, 0, 0, 0.1);
  EXPECT_FALSE(IS_TRUE(SHUNT[a].STATUS));
  EXPECT_DOUBLE_EQ(BUS[2].BSHT, 0.1);  // the bus term was set before the status changed
  const int b = add_device(3, {{1, 0.1}}, 1, 4);
  // With its controlled bus out of service the device falls back to fixed mode, while MODEINIT
  // keeps the mode that was entered.
  EXPECT_EQ(SHUNT[b].MODE, 0);
  EXPECT_EQ(SHUNT[b].MODEINIT, 1);
}

// The check goes on after a device it turns to fixed mode: a later device
// that cannot reach its bus is turned to fixed mode in the same pass.
TEST_F(Shunt, RemoteCheckExaminesEveryDevice) {
  // Builds a chain from bus 1 to bus 8, so the distance in branches is the difference of the bus
  // numbers. Two branches are accepted and five are too far.
  for (int k = 1; k <= 7; ++k) add_line(k, k + 1, 0.0, 0.1);
  // The check walks from bus to bus, so the branches must be linked to their buses first.
  BRANCH_LINK_ALL();
  const int a = add_device(1, {{1, 0.1}}, 1, 6);  // five branches away
  const int b = add_device(2, {{1, 0.1}}, 1, 7);  // five branches away
  const int c = add_device(3, {{1, 0.1}}, 1, 5);  // two branches away
  const auto lines = lines_of([] { SHUNT_CHECK_REMOTE(); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Warning(Shunt): Controlled bus      6    is very far from Shunt bus      1",
                       "Warning(Shunt): Controlled bus      7    is very far from Shunt bus      2"}));
  EXPECT_EQ(SHUNT[a].MODE, 0);
  EXPECT_EQ(SHUNT[b].MODE, 0);
  EXPECT_EQ(SHUNT[c].MODE, 1);
}

TEST_F(Shunt, RemoteCheckThroughOpenBranches) {
  add_line(1, 2, 0.0, 0.1);
  const int l = add_line(2, 3, 0.0, 0.1);
  // The line stays in the network with one end open. A path from bus 3 to bus 1 exists but cannot
  // carry anything now, hence a message of its own instead of the one about distance.
  BRANCH[l].BRKF = L_FALSE;
  BRANCH_LINK_ALL();
  const int a = add_device(3, {{1, 0.1}}, 1, 1);
  const auto lines = lines_of([] { SHUNT_CHECK_REMOTE(); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Warning(Shunt): Controlled bus      1    is temporarily isolated from Shunt bus      3"}));
  // The isolation may be temporary, but the mode is still turned to fixed.
  EXPECT_EQ(SHUNT[a].MODE, 0);
}

// ------------------------------------------------------------ bus split and merge

TEST_F(Shunt, SplitMovesFlaggedSets) {
  const int d = add_device(1, {{2, -0.1}, {3, 0.05}, {1, 0.2}}, 1, 1, 0.15);
  SHUNT[d].SHTID = std::string_view("S1");
  int st = 0;
  // With no set flagged the split must do nothing: no empty device is created at bus 2.
  const std::array<LOGICAL, 8> none{};
  SHUNT_SPLIT_TO_BUS(N(1), N(2), none, st);
  EXPECT_EQ(SHUNT_COUNT, 1);
  EXPECT_EQ(sets_of(d).size(), 3u);

  // The flags go by slot of the device, so the second one selects the three units of 0.05; slots
  // not listed are false.
  const std::array<LOGICAL, 8> second{L_FALSE, L_TRUE};
  lines_of([&] { SHUNT_SPLIT_TO_BUS(N(1), N(2), second, st); });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(sets_of(d), (Sets{{2, -0.1}, {1, 0.2}}));
  const int n = SHUNT_INDEX_AT_BUS(N(2));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(sets_of(n), (Sets{{3, 0.05}}));
  EXPECT_TRUE(SHUNT[n].CTRLBUS == N(2));  // it regulated its own bus
  // The new device starts with nothing switched in, and the original keeps its 0.15, as the check
  // after the last split shows.
  EXPECT_DOUBLE_EQ(SHUNT[n].BO, 0.0);

  // When every slot is flagged, no second device is made: the existing one moves to the new bus
  // with its index, susceptance and identifier. Slots without a set are flagged too.
  const std::array<LOGICAL, 8> all{L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE, L_TRUE};
  SHUNT_SPLIT_TO_BUS(N(1), N(3), all, st);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(1)), 0);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(3)), d);
  EXPECT_TRUE(SHUNT[d].SHTBUS == N(3));
  EXPECT_TRUE(SHUNT[d].CTRLBUS == N(3));
  EXPECT_DOUBLE_EQ(SHUNT[d].BO, 0.15);
  EXPECT_EQ(SHUNT[d].SHTID.str(), "S1");
}

TEST_F(Shunt, MergingBusesMovesOrCombinesDevices) {
  // A device elsewhere that regulates the bus about to disappear; its reference has to follow the
  // merge.
  const int far = add_device(5, {{1, 0.1}}, 1, 2);
  const int moved = add_device(2, {{1, 0.1}}, 0, 0, 0.1);
  // The first bus stays and the second is absorbed. Bus 1 has no device yet, so the one at bus 2
  // is moved and not copied.
  SHUNT_AGGREGATE_BUSES(N(1), N(2));
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(1)), moved);
  EXPECT_TRUE(SHUNT[moved].SHTBUS == N(1));
  EXPECT_TRUE(SHUNT[far].CTRLBUS == N(1));

  const int other = add_device(3, {{2, 0.2}}, 0, 0, 0.2);
  SHUNT_AGGREGATE_BUSES(N(1), N(3));
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(3)), 0);
  // Now both buses have a device: the susceptances add up (0.1 + 0.2) and the sets are merged into
  // the device of the remaining bus.
  EXPECT_DOUBLE_EQ(SHUNT[moved].BO, 0.3);
  EXPECT_EQ(sets_of(moved), (Sets{{2, 0.2}, {1, 0.1}}));
  EXPECT_EQ(SHUNT[other].SHTBUS.main, 0);  // deleted, waiting for the compaction
}

TEST_F(Shunt, MergingBusesWhoseSetsDoNotFit) {
  add_device(1, {{1, -0.4}, {1, -0.3}, {1, -0.2}, {1, -0.1}, {1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}}, 0, 0, 0.1);
  add_device(2, {{1, 0.9}}, 0, 0, 0.9);
  const auto lines = lines_of([] { SHUNT_AGGREGATE_BUSES(N(1), N(2)); });
  EXPECT_EQ(lines, (std::vector<std::string>{"Error(Shunt): Unable to aggregate shunts of buses:     1    and      2"}));
  // The susceptance of both devices is kept (0.1 + 0.9) although the unit of 0.9 finds no slot,
  // and the device of the absorbed bus goes in any case.
  EXPECT_DOUBLE_EQ(SHUNT[1].BO, 1.0);
  EXPECT_EQ(sets_of(1).size(), 8u);
  EXPECT_EQ(SHUNT_INDEX_AT_BUS(N(2)), 0);
}

TEST_F(Shunt, RenumberingABusFollowsTheDevices) {
  add_device(1, {{1, 0.1}}, 1, 2);
  add_device(3, {{1, 0.1}}, 1, 2);
  // The bus is renumbered and the number lookup rebuilt before the devices are told, so that the
  // new number can already be found.
  BUS[2].NUM = N(2, 1);
  NE2NI_REBUILD();
  SHUNT_REINDEX(N(2), N(2, 1));
  EXPECT_TRUE(SHUNT[1].CTRLBUS == N(2, 1));
  EXPECT_TRUE(SHUNT[2].CTRLBUS == N(2, 1));
}

TEST_F(Shunt, ReplacingADeviceRecomputesItsRange) {
  const int d = add_device(2, {{1, 0.1}}, 0, 0, 0.1);
  stage_device(2, {{3, 0.2}}, 0, 0, 0.8);
  const auto lines = lines_of([] { SHUNT_REPLACE_FROM_TEMP(N(2)); });
  // The new sets replace the old ones instead of joining them: 3 * 0.2 = 0.6, where a merge would
  // give 0.7. The staged 0.8 is then checked against the new range.
  EXPECT_DOUBLE_EQ(SHUNT[d].BMAX, 0.6);
  EXPECT_EQ(lines, (std::vector<std::string>{"Warning(Shunt): Bo > Bmax at bus      2"}));
}

TEST_F(Shunt, IndexGrowsWithTheBusTable) {
  const int d = add_device(8, {{1, 0.1}});
  int st = 0;
  // The index has one entry per place in the bus table, so it has to grow with it. Old entries
  // stay, and the added ones must read 0, meaning no device.
  SHT_GROW(BUS_CAPACITY(), BUS_CAPACITY() + 40, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(SHT.capacity(), BUS_CAPACITY() + 40);
  EXPECT_EQ(SHT_GET(BUS_FIND_INDEX(N(8))), d);
  EXPECT_EQ(SHT_GET(BUS_CAPACITY() + 40), 0);
}

TEST_F(Shunt, StagedValuesInMvarBecomePerUnit) {
  // A base other than 100 shows that the division uses the system base: 12.5 / 50 = 0.25.
  SYSTEM_MVA_BASE = 50.0;
  stage_device(1, {{2, -10.0}, {1, 25.0}}, 0, 0, 12.5);
  SHUNT_TEMP_TO_PU();
  EXPECT_DOUBLE_EQ(SHUNT_TEMP.BO, 0.25);
  EXPECT_DOUBLE_EQ(SHUNT_TEMP.B[0], -0.2);
  EXPECT_DOUBLE_EQ(SHUNT_TEMP.B[1], 0.5);
}

// ------------------------------------------------------------ voltage control

TEST_F(Shunt, SetUpEngagesContinuousDevicesInsideTheirRange) {
  // Four units of 0.1 give a maximum of 0.4, so 0.2 leaves room in both directions while the
  // second device has none upwards.
  const int in_range = add_device(1, {{4, 0.1}}, 2, 1, 0.2);
  const int at_max = add_device(2, {{4, 0.1}}, 2, 2, 0.4);
  int st = 0;
  SHUNT_REMOTE_SETUP(st);
  EXPECT_EQ(st, 0);
  // DISCR false means that the solution is free to vary the output. The fixed term BSHT of the bus
  // then has to be zero, or the device would be counted twice.
  EXPECT_FALSE(IS_TRUE(SHUNT[in_range].DISCR));
  EXPECT_EQ(BUS[1].TIPO, 11);
  EXPECT_DOUBLE_EQ(BUS[1].BSHT, 0.0);
  EXPECT_TRUE(IS_TRUE(SHUNT[at_max].DISCR));
  EXPECT_EQ(BUS[2].TIPO, 0);
  // The starting susceptance is remembered for later use, since BO may change from here on.
  EXPECT_DOUBLE_EQ(SHUNT[in_range].BOINIT, 0.2);
}

TEST_F(Shunt, TwoDevicesHoldingOneRemoteBus) {
  const int a = add_device(1, {{4, 0.1}}, 1, 3, 0.1);
  const int b = add_device(2, {{4, 0.1}}, 1, 3, 0.1);
  int st = 0;
  SHUNT_REMOTE_SETUP(st);
  EXPECT_EQ(BUS[3].TIPO, 0);  // discrete devices wait for their voltage to leave the band
  // Engaging one device also engages the other of the same mode at that bus: the remote bus
  // becomes type 14 and the buses of both devices type 12.
  SHUNT_ENGAGE_CONTROL(a, 1);
  EXPECT_EQ(BUS[3].TIPO, 14);
  EXPECT_EQ(BUS[1].TIPO, 12);
  EXPECT_EQ(BUS[2].TIPO, 12);
  EXPECT_FALSE(IS_TRUE(SHUNT[b].DISCR));
  SHUNT_RELEASE_CONTROL(a);
  // The second device still holds bus 3, so its type stays until the last one lets go. Bus 1 is
  // already a plain bus again, with its fixed term back.
  EXPECT_EQ(BUS[3].TIPO, 14);
  EXPECT_EQ(BUS[1].TIPO, 0);
  EXPECT_DOUBLE_EQ(BUS[1].BSHT, 0.1);
  SHUNT_RELEASE_CONTROL(b);
  EXPECT_EQ(BUS[3].TIPO, 0);
}

// A device of another mode in the chain is neither engaged nor counted as
// holding the bus: once the discrete device lets go, the bus is free again.
TEST_F(Shunt, OnlyDevicesOfTheEngagedModeHoldTheRemoteBus) {
  const int a = add_device(1, {{4, 0.1}}, 1, 3, 0.1);
  const int c = add_device(4, {{4, 0.1}}, 2, 3, 0.4);  // at its maximum: not engaged by the set-up
  int st = 0;
  SHUNT_REMOTE_SETUP(st);
  EXPECT_EQ(BUS[3].TIPO, 0);
  SHUNT_ENGAGE_CONTROL(a, 1);
  EXPECT_EQ(BUS[3].TIPO, 14);
  EXPECT_EQ(BUS[4].TIPO, 0);
  EXPECT_TRUE(IS_TRUE(SHUNT[c].DISCR));
  SHUNT_RELEASE_CONTROL(a);
  EXPECT_EQ(BUS[3].TIPO, 0);
}

TEST_F(Shunt, ABusHeldByAGeneratorRefusesShuntControl) {
  BUS[3].TIPO = 2;
  const int a = add_device(1, {{4, 0.1}}, 1, 3, 0.1);
  int st = 0;
  SHUNT_REMOTE_SETUP(st);
  // The set-up does not chain the device to a bus that a generator holds, so the head of the chain
  // stays 0.
  EXPECT_EQ(BUS[3].RMTSHT, 0);
  // A voltage under the band with units left to add would call for control, so the refusal that
  // follows comes from the generator alone.
  BUS[3].UM = 0.9;
  BUS[3].VCLO = 0.95;
  BUS[3].VCHI = 1.05;
  EXPECT_FALSE(SHUNT_CAN_CONTROL(a, false));
  BUS[3].TIPO = 0;
  // The chain is built in the set-up, so a change of bus type takes effect only after running it
  // again.
  SHUNT_REMOTE_SETUP(st);
  EXPECT_TRUE(SHUNT_CAN_CONTROL(a, false));  // low voltage and room to add units
  SHUNT[a].BO = 0.4;
  EXPECT_FALSE(SHUNT_CAN_CONTROL(a, false));  // already at its maximum
}

TEST_F(Shunt, DiscreteDevicesEngageWhenTheirVoltageLeavesTheBand) {
  const int a = add_device(1, {{2, -0.1}, {4, 0.1}}, 1, 1, 0.1);  // local, band 0.95..1.05
  const int b = add_device(2, {{4, 0.1}}, 1, 2, 0.1);
  EXPECT_TRUE(SHUNT_ANY_DISCRETE());
  int st = 0;
  SHUNT_REMOTE_SETUP(st);
  BUS[1].UM = 1.07;  // too high and units to take off
  BUS[2].UM = 1.0;   // inside its band
  SHUNT_ENGAGE_DISCRETE_ALL();
  EXPECT_FALSE(IS_TRUE(SHUNT[a].DISCR));
  EXPECT_EQ(BUS[1].TIPO, 11);
  EXPECT_TRUE(IS_TRUE(SHUNT[b].DISCR));
  EXPECT_EQ(BUS[2].TIPO, 0);
  EXPECT_NEAR(BUS[1].UM, 1.05, 1e-12);  // brought back to its band edge
  // The two limits follow the voltage squared, at the corrected 1.05 and not at 1.07: the reactors
  // give -0.2 * 1.1025 = -0.2205 and the capacitors 0.4 * 1.1025 = 0.441.
  EXPECT_NEAR(SHUNT_Q_AT_BUS_VOLTAGE(1), -0.2 * 1.05 * 1.05, 1e-12);
  EXPECT_NEAR(SHUNT_QMAX_AT_BUS_VOLTAGE(1), 0.4 * 1.05 * 1.05, 1e-12);
  SHUNT[a].STATUS = SHUNT[b].STATUS = L_FALSE;
  EXPECT_FALSE(SHUNT_ANY_DISCRETE());
}

TEST_F(Shunt, BackToASusceptanceAfterTheSolution) {
  const int c = add_device(1, {{4, 0.1}}, 2, 1, 0.2);
  const int d = add_device(2, {{2, -0.5}, {4, 0.25}}, 1, 2, 0.0);
  // Puts both devices into the engaged state by hand, as a solution would find them.
  SHUNT[c].DISCR = SHUNT[d].DISCR = L_FALSE;
  // The conversion divides by the voltage squared, so zero voltage needs a result of its own.
  BUS[1].UM = 0.0;
  SHUNT_CONTINUOUS_TO_B();
  EXPECT_DOUBLE_EQ(SHUNT[c].BO, 0.4);  // no voltage: its largest susceptance
  EXPECT_TRUE(IS_TRUE(SHUNT[c].DISCR));
  // The device's output in the solution: QCALC + QSCHED + QCV - QEQ = 0.3 pu.
  BUS[2].QCALC = 0.2;
  BUS[2].QSCHED = 0.05;
  LOAD[2].QCV = 0.1;
  LOAD[2].QEQ = 0.05;
  SHUNT_BLOCK_DISCRETE();
  // An output of 0.3 is rounded to the nearest block, one unit of 0.25, and not up to 0.5. The bus
  // term is updated with it.
  EXPECT_DOUBLE_EQ(SHUNT[d].BO, 0.25);
  EXPECT_TRUE(IS_TRUE(SHUNT[d].DISCR));
  EXPECT_DOUBLE_EQ(BUS[2].BSHT, 0.25);
}

TEST_F(Shunt, FreezeKeepsASmallOutputAndReleasesEveryDevice) {
  const int a = add_device(1, {{4, 0.1}}, 2, 1, 0.2);
  const int b = add_device(2, {{4, 0.1}}, 2, 2, 0.2);
  SHUNT[a].DISCR = SHUNT[b].DISCR = L_FALSE;
  GEN[1].QG = 0.0005;
  GEN[2].QG = 0.3;
  BUS[2].UM = 1.0;
  SHUNT_FREEZE_ALL();
  // An output of 0.0005 is too small to count, so the earlier 0.2 is kept instead of being
  // replaced by almost nothing.
  EXPECT_DOUBLE_EQ(SHUNT[a].BO, 0.2);
  // The susceptance is the output over the voltage squared, 0.3 / 1.0; the output is then cleared
  // because the device carries it as a fixed term again.
  EXPECT_DOUBLE_EQ(SHUNT[b].BO, 0.3);
  EXPECT_TRUE(IS_TRUE(SHUNT[a].DISCR));
  EXPECT_TRUE(IS_TRUE(SHUNT[b].DISCR));
  EXPECT_EQ(GEN[2].QG, 0.0);
}

}  // namespace
}  // namespace kelvora
