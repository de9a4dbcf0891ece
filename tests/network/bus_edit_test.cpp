// Bus edits: check, store into a bus, the one-bus case, removal with
// compaction, renumbering, resequencing, split and merge; and the bus side
// of the operating-point slots.

#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "files/case_edit/case_edit.h"
#include "files/case_network.h"
#include "network/topology/island.h"

namespace kelvora {
namespace {

using bustest::add_branch;
using bustest::add_bus;
using bustest::give_unit;
using bustest::link_all;
using bustest::message_seen;
using bustest::new_network;

// Each test builds a small network in memory, applies a bus edit and then reads back the tables
// that refer to buses: units, loads, branches, areas, the swing list and the saved slots. Buses
// get their index in the order add_bus stores them, so the first one added is index 1, and the
// checks rely on that. The fixture's add_branch writes only the branch table, so tests whose edit
// works through a bus's adjacency list call link_all after the last branch is added. Elements
// carry the extended number of their bus, which is why renumbering, splitting and merging must
// rewrite them.
int add_load(EXTNUM bus, double p) {
  int s = 0;
  LOADUNIT_ADD(bus, p, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, s);
  return s;
}

TEST(BusEdits, CheckAllAndSetData) {
  new_network();
  ASSERT_EQ(add_bus(1, 0), 0);
  ASSERT_EQ(add_bus(2, 0, 2), 0);
  give_unit(2, 1.0, -1.0);
  // These values all need correcting: type 5 falls back to 0, area 0 becomes 999, and a VSPEC of
  // zero takes the bus's UM of 1.02.
  BUS[1].TB = 5;
  BUS[1].AREA = 0;
  BUS[1].VSPEC = 0.0;
  BUS[1].UM = 1.02;
  BUS[1].UA = 0.3;
  BUS_CHECK_ALL();
  EXPECT_TRUE(message_seen("Warning(Bus): Bus      1    with invalid bus type (default to load bus)"));
  EXPECT_EQ(BUS[1].TB, 0);
  EXPECT_EQ(BUS[1].TIPO, 0);
  EXPECT_EQ(BUS[1].AREA, 999);
  EXPECT_DOUBLE_EQ(BUS[1].VSPEC, 1.02);
  EXPECT_DOUBLE_EQ(BUS[1].UA, 0.3);  // no angle conversion in the check

  // BUS_WORK is the staging record that BUS_SET_DATA stores into the given index. The staged angle
  // is in degrees and is turned into radians on the way in, unlike in BUS_CHECK_ALL, which leaves
  // UA alone.
  BUS_WORK = BUS[2];
  BUS_WORK.TB = 0;
  BUS_WORK.UA = 90.0;
  BUS_SET_DATA(2);
  EXPECT_EQ(BUS[2].TB, 0);
  // This is 90 degrees in radians, but it differs from pi/2 (1.5707963267948966) by about 1e-13.
  // EXPECT_DOUBLE_EQ allows only 4 units in the last place, so pi/2 cannot be written here
  // instead.
  EXPECT_DOUBLE_EQ(BUS[2].UA, 1.5707963267949999);
  // Changing the bus from type 2 to type 0 also takes its generating unit out of service.
  EXPECT_FALSE(IS_TRUE(GENUNIT[GEN[2].LIST].STAT));
}

TEST(BusEdits, NewCase) {
  new_network();
  // The status starts at -1 so that finding 0 afterwards shows that the call itself set it.
  int s = -1;
  BUS_NEW_CASE(s);
  EXPECT_EQ(s, 0);
  ASSERT_EQ(BUS_COUNT(), 1);
  const BusRecord& b = BUS[1];
  EXPECT_EQ(b.NUM, (EXTNUM{1, 0}));
  EXPECT_EQ(b.NAME, std::string_view("Bus 1"));
  EXPECT_EQ(b.TB, 3);
  // The single bus is a swing bus that regulates itself, so the new case has a reference from the
  // start.
  EXPECT_EQ(b.TIPO, 3);
  EXPECT_EQ(b.ZONE, 1);
  EXPECT_EQ(b.AREA, 1);
  EXPECT_EQ(b.SBT, 1);
  EXPECT_EQ(b.REGBUS, 1);
  EXPECT_EQ(SWINGLIST_COUNT(), 1);
  EXPECT_EQ(SWINGLIST[1].BUS, 1);
  EXPECT_GT(GEN[1].LIST, 0);
  EXPECT_GT(LOAD[1].LIST, 0);
}

// Removal works in two stages. BUS_REMOVE only flags the bus and its branches, so indices stay
// valid, and BUS_COMPACT_TABLE then closes the gap and moves everything kept per bus.
TEST(BusEdits, RemoveAndCompact) {
  new_network();
  for (int m = 1; m <= 4; ++m) ASSERT_EQ(add_bus(m * 10, 0, m == 4 ? 3 : 0), 0);
  give_unit(4, 1.0, -1.0);
  add_branch({10, 0}, {20, 0});
  add_branch({20, 0}, {30, 0});
  add_branch({30, 0}, {40, 0});
  link_all();
  int a = 1;
  EXTNUM sw{40, 0};
  BUS[2].AREA = 1;
  AREA_ADD(a, sw, 0.0, 0.0, "", "A");
  AREA[1].SWING = EXTNUM{20, 0};
  ASSERT_EQ(add_load({30, 0}, 0.5), 0);
  // Voltages of 1.01 to 1.04 tag each bus by its old index, so the saved slots show after
  // compaction which bus they came from.
  for (int i = 1; i <= 4; ++i) BUS[i].UM = 1.0 + 0.01 * i;
  BUS_STATE_SAVE(1);

  BUS_REMOVE(EXTNUM{20, 0});
  EXPECT_TRUE(message_seen("Warning(Bus): Bus     20    removed."));
  EXPECT_TRUE(IS_TRUE(BUS[2].DELETED));
  // Branches 10-20 and 20-30 end at the removed bus and are marked, while 30-40 does not touch it
  // and stays.
  EXPECT_TRUE(IS_TRUE(BRANCH[1].MARK));
  EXPECT_TRUE(IS_TRUE(BRANCH[2].MARK));
  EXPECT_FALSE(IS_TRUE(BRANCH[3].MARK));
  // The area named bus 20 as its swing bus, so removal clears that reference.
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{}));
  BUS_REMOVE(EXTNUM{21, 0});  // names no bus: nothing

  int s = -1;
  BUS_COMPACT_TABLE(s);
  EXPECT_EQ(s, 0);
  ASSERT_EQ(BUS_COUNT(), 3);
  // With old index 2 gone, bus 30 moves from index 3 to 2 and bus 40 from 4 to 3.
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{30, 0}), 2);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{40, 0}), 3);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{20, 0}), 0);
  // Slot number 1 is stored at SLOT[0]. The value 1.03 was saved for old index 3, so the slots
  // moved along with their bus.
  EXPECT_DOUBLE_EQ(BUSST[2].SLOT[0].UM, 1.03);
  EXPECT_DOUBLE_EQ(BUSST[3].SLOT[0].UM, 1.04);
  // The per-bus generation and load records moved with their buses and still head their units.
  ASSERT_GT(GEN[3].LIST, 0);
  EXPECT_EQ(GENUNIT[GEN[3].LIST].BUS, (EXTNUM{40, 0}));
  ASSERT_GT(LOAD[2].LIST, 0);
  EXPECT_EQ(LOADUNIT[LOAD[2].LIST].BUS, (EXTNUM{30, 0}));
  EXPECT_DOUBLE_EQ(LOAD[2].PC, 0.5);
  EXPECT_EQ(SWINGLIST_COUNT(), 1);
  // The swing list holds bus indices, so its entry for bus 40 must change from 4 to 3.
  EXPECT_EQ(SWINGLIST[1].BUS, 3);
}

TEST(BusEdits, RenumberAndResequence) {
  new_network();
  ASSERT_EQ(add_bus(5, 0), 0);
  ASSERT_EQ(add_bus(8, 0), 0);
  ASSERT_EQ(add_load({5, 0}, 0.4), 0);
  add_branch({5, 0}, {8, 0});
  // The new number is passed in and written back. Main number 8 is already in use by 8.0, so the
  // requested sub-number 7 is replaced by the next one, 1.
  EXTNUM to{8, 7};
  BUS_RENUMBER(EXTNUM{5, 0}, to);
  EXPECT_EQ(to, (EXTNUM{8, 1}));
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{8, 1}), 1);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{5, 0}), 0);
  EXPECT_EQ(LOADUNIT[1].BUS, (EXTNUM{8, 1}));
  EXPECT_EQ(BRANCH[1].FROMBUS, (EXTNUM{8, 1}));
  // No other bus has main number 12, so the requested sub-number 4 becomes 0.
  EXTNUM fresh{12, 4};
  BUS_RENUMBER(EXTNUM{8, 1}, fresh);
  EXPECT_EQ(fresh, (EXTNUM{12, 0}));
  // A main number of 1000000 is refused, and the bus keeps 12.0.
  EXTNUM bad{1000000, 0};
  BUS_RENUMBER(EXTNUM{12, 0}, bad);
  EXPECT_EQ(BUS[1].NUM, (EXTNUM{12, 0}));

  new_network();
  ASSERT_EQ(add_bus(6, 0), 0);
  ASSERT_EQ(add_bus(6, 2), 0);
  ASSERT_EQ(add_bus(6, 5), 0);
  ASSERT_EQ(add_load({6, 2}, 0.1), 0);
  ASSERT_EQ(add_load({6, 5}, 0.2), 0);
  add_branch({6, 2}, {6, 5});
  int a = 1;
  EXTNUM none{};
  AREA_ADD(a, none, 0.0, 0.0, "", "A");
  AREA[1].SWING = EXTNUM{6, 5};
  // Sub-numbers 0, 2 and 5 close up to 0, 1 and 2. Bus 6.5 takes over the number that 6.2 gives
  // up, so each reference must be changed just once: a second pass over the load first at 6.5
  // would carry it on from 6.2 to 6.1.
  BUS_RESEQUENCE_SUBNUMBERS();
  EXPECT_EQ(BUS[2].NUM, (EXTNUM{6, 1}));
  EXPECT_EQ(BUS[3].NUM, (EXTNUM{6, 2}));
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{6, 2}), 3);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{6, 5}), 0);
  EXPECT_EQ(LOADUNIT[1].BUS, (EXTNUM{6, 1}));
  EXPECT_EQ(LOADUNIT[2].BUS, (EXTNUM{6, 2}));
  EXPECT_EQ(BRANCH[1].FROMBUS, (EXTNUM{6, 1}));
  EXPECT_EQ(BRANCH[1].TOBUS, (EXTNUM{6, 2}));
  EXPECT_EQ(AREA[1].SWING, (EXTNUM{6, 2}));
}

TEST(BusEdits, SplitCreatesTheNextSubNumber) {
  new_network();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  ASSERT_EQ(add_bus(100, 0, 2, 4, 9), 0);
  ASSERT_EQ(add_bus(200, 0), 0);
  // The voltage must carry over to the new bus, while the shunt values and DYNHEAD must stay with
  // the old one. Nonzero values here give the zeros expected below their meaning.
  BUS[1].UM = 1.03;
  BUS[1].UA = -0.2;
  BUS[1].GC = 0.1;
  BUS[1].BC = 0.2;
  BUS[1].BSHT = 0.3;
  BUS[1].DYNHEAD = 5;
  ASSERT_EQ(add_load({100, 0}, 0.4), 0);
  ASSERT_EQ(add_load({100, 0}, 0.6), 0);
  const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A sub-number of -1 asks the split to pick the next one, which it writes back into fresh.
  EXTNUM fresh{100, -1};
  int s = -1;
  // A zero in an element list names nothing, so {0, 2} moves load 2 and leaves load 1 at the old
  // bus.
  BUS_SPLIT_NEW(EXTNUM{100, 0}, fresh, {}, {0, 2}, no_sets, {}, {}, 0, L_FALSE, s);
  EXPECT_EQ(fresh, (EXTNUM{100, 1}));
  // The split ends with the network build, whose island check finds no swing
  // bus in this two-bus case (automatic choice is off).
  EXPECT_EQ(s, status::ISLAND_SWING_MISSING);
  const int n = BUS_FIND_INDEX(EXTNUM{100, 1});
  ASSERT_EQ(n, 3);
  EXPECT_DOUBLE_EQ(BUS[n].UM, 1.03);
  EXPECT_NEAR(BUS[n].UA, -0.2, 1e-12);
  // The build's check of bus types against generation makes a generator bus
  // with no generation a load bus.
  EXPECT_EQ(BUS[n].TB, 0);
  EXPECT_EQ(BUS[n].AREA, 4);
  EXPECT_EQ(BUS[n].ZONE, 9);
  EXPECT_DOUBLE_EQ(BUS[n].GC, 0.0);
  EXPECT_DOUBLE_EQ(BUS[n].BC, 0.0);
  EXPECT_DOUBLE_EQ(BUS[n].BSHT, 0.0);
  EXPECT_EQ(BUS[n].DYNHEAD, 0);
  EXPECT_EQ(LOADUNIT[1].BUS, (EXTNUM{100, 0}));
  EXPECT_EQ(LOADUNIT[2].BUS, (EXTNUM{100, 1}));

  // A second split numbers one above the highest sub-number.
  fresh = EXTNUM{100, -1};
  BUS_SPLIT_NEW(EXTNUM{100, 0}, fresh, {}, {}, no_sets, {}, {}, 0, L_FALSE, s);
  EXPECT_EQ(fresh, (EXTNUM{100, 2}));
  // Refusals leave the table alone.
  const int before = BUS_COUNT();
  // The three refusals are a number already in use, an open sub-number under a main number other
  // than that of the split bus, and a bus to split that does not exist. The status reads 0 after a
  // refusal, so the bus count is what shows that nothing was added.
  EXTNUM taken{200, 0};
  BUS_SPLIT_NEW(EXTNUM{100, 0}, taken, {}, {}, no_sets, {}, {}, 0, L_FALSE, s);
  EXTNUM other{300, -1};
  BUS_SPLIT_NEW(EXTNUM{100, 0}, other, {}, {}, no_sets, {}, {}, 0, L_FALSE, s);
  EXPECT_EQ(s, 0);
  EXTNUM missing_new{400, 0};
  BUS_SPLIT_NEW(EXTNUM{401, 0}, missing_new, {}, {}, no_sets, {}, {}, 0, L_FALSE, s);
  EXPECT_EQ(BUS_COUNT(), before);
}

TEST(BusEdits, SplitMovesListedElementsAndAddsAJumper) {
  new_network();
  ASSERT_EQ(add_bus(100, 0, 2, 4, 9), 0);
  ASSERT_EQ(add_bus(200, 0), 0);
  ASSERT_EQ(add_bus(300, 0), 0);
  give_unit(1, 1.0, -1.0);
  const int moved_unit = give_unit(1, 1.0, -1.0);
  GENUNIT[1].ID = std::string_view("1 ");
  GENUNIT[moved_unit].ID = std::string_view("2 ");
  // give_unit points the list head at the unit it has just made and does not set NEXT, so the
  // chain of two units is linked by hand.
  GENUNIT[1].NEXT = moved_unit;
  GEN[1].LIST = 1;
  add_branch({100, 0}, {200, 0});
  add_branch({300, 0}, {100, 0});
  link_all();
  const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  EXTNUM fresh{100, -1};
  int s = -1;
  // The branch count of 1 covers the nonzero entries of {0, 2}, not the length of the list. The
  // L_TRUE after it asks for the jumper.
  BUS_SPLIT_NEW(EXTNUM{100, 0}, fresh, {moved_unit}, {}, no_sets, {0, 2}, {}, 1, L_TRUE, s);
  ASSERT_EQ(fresh, (EXTNUM{100, 1}));
  EXPECT_EQ(GENUNIT[moved_unit].BUS, (EXTNUM{100, 1}));
  EXPECT_EQ(GENUNIT[1].BUS, (EXTNUM{100, 0}));
  EXPECT_EQ(BRANCH[1].FROMBUS, (EXTNUM{100, 0}));
  // Only the end that lay at bus 100 moves, here the to end of branch 2.
  EXPECT_EQ(BRANCH[2].TOBUS, (EXTNUM{100, 1}));
  ASSERT_EQ(BRANCH_COUNT, 3);
  // The jumper is a branch of kind 9 from the old bus to the new one, and it takes the area and
  // zone of the split bus.
  EXPECT_EQ(BRANCH[3].KIND, 9);
  EXPECT_EQ(BRANCH[3].FROMBUS, (EXTNUM{100, 0}));
  EXPECT_EQ(BRANCH[3].TOBUS, (EXTNUM{100, 1}));
  EXPECT_EQ(BRANCH[3].BRAREA, 4);
  EXPECT_EQ(BRANCH[3].BRZONE, 9);
}

// Units moved to the new bus of a split with no branch listed: the new bus
// gets its own copy of the old bus's one step-up branch (same far bus and
// circuit), as the units left behind keep theirs. With the step-up branch
// listed to move as well, no copy is added.
TEST(BusEdits, SplitOfAGeneratorBusCopiesItsStepUpOnlyWhenNoBranchIsListed) {
  struct Case {
    const char* what;
    bool list_branch;
    int branches;  // after the split
  } cases[] = {{"no branch listed", false, 2}, {"the step-up listed", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    ASSERT_EQ(add_bus(100, 0, 2, 4, 9), 0);
    ASSERT_EQ(add_bus(200, 0), 0);
    const int kept = give_unit(1, 1.0, -1.0);
    const int moved = give_unit(1, 1.0, -1.0);
    GENUNIT[kept].ID = std::string_view("1 ");
    GENUNIT[moved].ID = std::string_view("2 ");
    GENUNIT[kept].XT = 0.1;
    GENUNIT[moved].XT = 0.1;
    GENUNIT[kept].NEXT = moved;
    GEN[1].LIST = kept;
    // add_branch does not set a circuit, so "3 " is set here to show that a copied branch keeps
    // it.
    BRANCH[add_branch({100, 0}, {200, 0}, 1)].CKT = "3 ";
    link_all();
    const LOGICAL no_sets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    EXTNUM fresh{100, -1};
    int s = -1;
    const std::vector<int> branches = c.list_branch ? std::vector<int>{1} : std::vector<int>{};
    BUS_SPLIT_NEW(EXTNUM{100, 0}, fresh, {moved}, {}, no_sets, branches, {}, static_cast<int>(branches.size()),
                  L_FALSE, s);
    ASSERT_EQ(fresh, (EXTNUM{100, 1}));
    EXPECT_EQ(GENUNIT[moved].BUS, (EXTNUM{100, 1}));
    ASSERT_EQ(BRANCH_COUNT, c.branches);
    // The branch to look at is the moved original, number 1, or the copy appended after it, number
    // 2.
    const int k = c.list_branch ? 1 : 2;
    // Either direction is accepted, as long as one end is the new bus and the other is bus 200.
    const bool from_new = BRANCH[k].FROMBUS == EXTNUM{100, 1};
    EXPECT_EQ(from_new ? BRANCH[k].TOBUS : BRANCH[k].FROMBUS, (EXTNUM{200, 0}));
    EXPECT_TRUE(from_new || BRANCH[k].TOBUS == (EXTNUM{100, 1}));
    EXPECT_EQ(BRANCH[k].CKT.str(), "3 ");
    if (!c.list_branch) EXPECT_EQ(BRANCH[1].FROMBUS, (EXTNUM{100, 0}));
  }
}

// Buses merge only if kind 9 is the sole kind of branch between them. The kept bus ends up with
// the higher of the two types, as in 0 and 3 giving 3.
TEST(BusEdits, MergeAcrossSwitches) {
  struct {
    const char* what;
    int kept_type, removed_type;
    std::vector<int> kinds;  // branches between the two buses
    bool merged;
    int type_out, code_out;
  } cases[] = {
      {"swing into a load bus", 0, 3, {9}, true, 3, 3},
      {"load bus into a generator bus", 2, 0, {9}, true, 2, 2},
      {"generator into a load bus", 0, 2, {9, 9}, true, 2, 2},
      {"generator into a swing bus", 3, 2, {9}, true, 3, 3},
      {"switch and line", 0, 3, {9, 0}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    ASSERT_EQ(add_bus(1, 0, c.kept_type), 0);
    ASSERT_EQ(add_bus(2, 0, c.removed_type), 0);
    ASSERT_EQ(add_bus(3, 0), 0);
    // The branches between the two buses take numbers 1 to kinds.size(), so the line to bus 3 is
    // always the one after them.
    for (int kind : c.kinds) add_branch({1, 0}, {2, 0}, kind);
    add_branch({2, 0}, {3, 0});
    link_all();
    // Shunts of the two buses add up: 0.1 + 0.05 = 0.15 for GS, and -0.2 for BS, which only the
    // removed bus has.
    BUS[1].GS = 0.1;
    BUS[2].GS = 0.05;
    BUS[2].BS = -0.2;
    int s = -1;
    BUS_MERGE(EXTNUM{1, 0}, EXTNUM{2, 0}, L_FALSE, s);
    // A refused merge also returns 0, so only the message and the unchanged tables tell it from a
    // completed one.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(IS_TRUE(BUS[2].DELETED), c.merged);
    EXPECT_EQ(BUS[1].TB, c.type_out);
    if (c.merged) {
      EXPECT_EQ(BUS[1].TIPO, c.code_out);
      EXPECT_DOUBLE_EQ(BUS[1].GS, 0.15);
      EXPECT_DOUBLE_EQ(BUS[1].BS, -0.2);
      for (std::size_t b = 1; b <= c.kinds.size(); ++b) EXPECT_TRUE(IS_TRUE(BRANCH[static_cast<int>(b)].MARK));
      // The line from the removed bus now ends at the kept bus.
      EXPECT_EQ(BRANCH[static_cast<int>(c.kinds.size()) + 1].FROMBUS, (EXTNUM{1, 0}));
    } else {
      EXPECT_TRUE(message_seen("Error(Merge): Buses      1    and      2    have connections other than Switch"));
      EXPECT_DOUBLE_EQ(BUS[1].GS, 0.1);
      EXPECT_FALSE(IS_TRUE(BRANCH[1].MARK));
    }
  }
}

TEST(BusSlots, SaveAndRestore) {
  new_network();
  ASSERT_EQ(add_bus(1, 0, 2), 0);
  ASSERT_EQ(add_bus(2, 0), 0);
  BUS[1].UM = 1.01;
  BUS[1].SS = L_TRUE;
  BUS[1].BC = 0.3;
  BUS[1].BS = 0.3;
  BUS[1].TIPO = 2;
  BUS[1].CNTRB = EXTNUM{2, 0};
  // The ENGAGED flags of the remote controls belong to the saved state too. One is on and one off,
  // so that restoring must work both ways.
  RMTGENCNTRL[4].ENGAGED = L_TRUE;
  RMTSHTCNTRL[2].ENGAGED = L_FALSE;
  BUS_STATE_SAVE(1);
  BUS_STATE_SAVE(5);

  BUS[1].UM = 1.05;
  BUS[1].SS = L_FALSE;
  BUS[1].BS = 0.0;
  BUS[1].BC = 0.0;
  BUS[1].TIPO = 16;
  BUS[1].CNTRB = EXTNUM{};
  RMTGENCNTRL[4].ENGAGED = L_FALSE;
  RMTSHTCNTRL[2].ENGAGED = L_TRUE;
  // The second state goes into its own slot before slot 1 is restored, so both can be checked
  // against each other.
  BUS_STATE_SAVE(2);
  BUS_STATE_RESTORE(1);
  EXPECT_DOUBLE_EQ(BUS[1].UM, 1.01);
  // The test never sets U2, so restoring must derive it from the restored UM: 1.01 squared is
  // 1.0201.
  EXPECT_DOUBLE_EQ(BUS[1].U2, 1.01 * 1.01);
  EXPECT_TRUE(IS_TRUE(BUS[1].SS));
  EXPECT_DOUBLE_EQ(BUS[1].BC, 0.3);
  EXPECT_DOUBLE_EQ(BUS[1].BS, 0.3);
  EXPECT_EQ(BUS[1].TIPO, 2);
  EXPECT_EQ(BUS[1].CNTRB, (EXTNUM{2, 0}));
  EXPECT_TRUE(IS_TRUE(RMTGENCNTRL[4].ENGAGED));
  EXPECT_FALSE(IS_TRUE(RMTSHTCNTRL[2].ENGAGED));
  // Restoring slot 1 must not have altered slot 2, which still gives back 1.05 and code 16.
  BUS_STATE_RESTORE(2);
  EXPECT_EQ(BUS[1].TIPO, 16);
  EXPECT_DOUBLE_EQ(BUS[1].UM, 1.05);
}

}  // namespace
}  // namespace kelvora
