// The tap-changer table: linking an entry to its transformer (data taken,
// orientation, refusals with their warnings), appending with the registry
// entry and the capacity, resolution against split buses, renumbering, the
// out-of-service words and the entry indices that follow a registry removal.

#include <gtest/gtest.h>

#include <string>

#include "core/extnum.h"

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/controllers/ultc.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {
namespace {

class TapChangerTable : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    for (int b : {10, 20, 30}) bustest::add_bus(b, 0);
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
  }
  void TearDown() override { DYN_REGISTRY_CLEAR(); }

  // A tap-changing transformer from -> to, internal form, controlling `ctrl`.
  static int add_trafo(EXTNUM from, EXTNUM to, EXTNUM ctrl, int side, const char* ckt = "1 ",
                       int kind = BRANCH_KIND_TAP_CHANGER) {
    const int k = bustest::add_branch(from, to, kind, 0.5, -20.0);
    BRANCH_REC& b = BRANCH[k];
    b.CKT = ckt;
    b.TAP = 1.0 / 1.05;
    b.TAPMIN = 1.0 / 1.1;
    b.TAPMAX = 1.0 / 0.9;
    b.TAPSTEP = 0.0125;
    b.BC = ctrl;
    b.SIDE = side;
    b.VMIN = 0.98;
    b.VMAX = 1.03;
    b.SIMBRKF = b.SIMBRKT = L_TRUE;
    return k;
  }
  static void stage(EXTNUM from, EXTNUM to, const char* ckt = "1 ") {
    ULTC_TEMP = ULTC_REC{};
    ULTC_TEMP.FromBus = from;
    ULTC_TEMP.ToBus = to;
    ULTC_TEMP.Id = ckt;
    ULTC_CUR = &ULTC_TEMP;
  }
};

TEST_F(TapChangerTable, LinkingTakesTheTransformersData) {
  const int k = add_trafo({10, 0}, {20, 0}, {20, 0}, 2);
  BUS[BUS_FIND_INDEX({20, 0})].VSPEC = 1.01;
  // As given, and given the other way round: the entry takes the branch's
  // own orientation before the side is decided.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    reversed ? stage({20, 0}, {10, 0}) : stage({10, 0}, {20, 0});
    bool found = false;
    ASSERT_TRUE(ULTC_LINK_BRANCH(found));
    EXPECT_TRUE(found);
    const ULTC_REC& r = ULTC_TEMP;
    EXPECT_EQ(r.BranchIndex, k);
    EXPECT_EQ(r.FromBus, (EXTNUM{10, 0}));
    EXPECT_EQ(r.ToBus, (EXTNUM{20, 0}));
    EXPECT_DOUBLE_EQ(r.Tap0, 1.0 / 1.05);
    EXPECT_DOUBLE_EQ(r.TapRoomDown, 1.0 / 1.1 - 1.0 / 1.05);
    EXPECT_DOUBLE_EQ(r.TapRoomUp, 1.0 / 0.9 - 1.0 / 1.05);
    EXPECT_DOUBLE_EQ(r.TapCtrlAux, 0.0125);
    EXPECT_DOUBLE_EQ(r.SeriesG, 0.5);
    EXPECT_DOUBLE_EQ(r.SeriesB, -20.0);
    EXPECT_EQ(r.CtrlBus, (EXTNUM{20, 0}));
    EXPECT_EQ(r.CtrlBusIndex, BUS_FIND_INDEX({20, 0}));
    EXPECT_DOUBLE_EQ(r.Vsched, 1.01);
    EXPECT_DOUBLE_EQ(r.Vmax, 1.03);
    EXPECT_DOUBLE_EQ(r.Vmin, 0.98);
    EXPECT_DOUBLE_EQ(r.Side, 1.0);
    EXPECT_EQ(r.BothClosed, L_TRUE);
  }
  // Control on the from side, one end open.
  BRANCH[k].BC = EXTNUM{10, 0};
  BRANCH[k].SIDE = 1;
  BRANCH[k].SIMBRKT = L_FALSE;
  stage({20, 0}, {10, 0});
  bool found = false;
  ASSERT_TRUE(ULTC_LINK_BRANCH(found));
  EXPECT_DOUBLE_EQ(ULTC_TEMP.Side, -1.0);
  EXPECT_EQ(ULTC_TEMP.BothClosed, L_FALSE);
}

TEST_F(TapChangerTable, OnlyTapChangingTransformersWithoutPhaseShiftLink) {
  add_trafo({10, 0}, {20, 0}, {20, 0}, 2, "1 ", BRANCH_KIND_LINE);
  const int ps = add_trafo({20, 0}, {30, 0}, {30, 0}, 2);
  BRANCH[ps].DEF = 0.1;
  auto text = [](EXTNUM n) { return EXTNUM_TO_TEXT(n).str(); };
  struct Case {
    EXTNUM from, to;
    const char* id;
    bool found;
    std::string warning;
  };
  const std::string missing = " does not exist.";
  const Case cases[] = {
      {{10, 0}, {20, 0}, "1 ", true, "Warning(OLTC   ): OLTC: " + text({10, 0}) + "-" + text({20, 0}) + "#1 " + missing},
      {{10, 0}, {30, 0}, "1 ", false, "Warning(OLTC   ): OLTC: " + text({10, 0}) + "-" + text({30, 0}) + "#1 " + missing},
      {{20, 0}, {30, 0}, "1 ", true,
       "Warning(OLTC   ): Trafo " + text({20, 0}) + "-" + text({30, 0}) +
           "#1  has phase shifiting (not supported by the model)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    stage(c.from, c.to, c.id);
    ui::MSGWIN_CLEAR();
    bool found = !c.found;
    EXPECT_FALSE(ULTC_LINK_BRANCH(found));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(ULTC_TEMP.BranchIndex, 0);
    EXPECT_TRUE(bustest::messages().empty());  // the silent form
    EXPECT_FALSE(ULTC_LINK_BRANCH_REPORT(found));
    EXPECT_TRUE(bustest::message_seen(c.warning));
    // Without detail output the report stays silent too.
    MSG_DETAIL_FLAG = L_FALSE;
    ui::MSGWIN_CLEAR();
    EXPECT_FALSE(ULTC_LINK_BRANCH_REPORT(found));
    EXPECT_TRUE(bustest::messages().empty());
    MSG_DETAIL_FLAG = L_TRUE;
  }
}

TEST_F(TapChangerTable, AppendingRegistersALinkModelUpToTheCapacity) {
  add_trafo({10, 0}, {20, 0}, {20, 0}, 2);
  stage({10, 0}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  ASSERT_EQ(ULTC_COUNT(), 1);
  const int d = ULTC(1).DinIndex;
  ASSERT_EQ(d, DIN_COUNT());
  EXPECT_EQ(DIN[d].category, DYN_CAT_OLTC);
  EXPECT_EQ(DIN[d].instance, 1);
  EXPECT_EQ(DIN[d].bus2, (EXTNUM{20, 0}));
  // A second entry on the same transformer links as well.
  stage({20, 0}, {10, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  EXPECT_EQ(ULTC(2).FromBus, (EXTNUM{10, 0}));
  // A missing branch is not appended.
  stage({10, 0}, {30, 0});
  EXPECT_FALSE(ULTC_APPEND(31, "OLTC", 2));
  EXPECT_EQ(ULTC_COUNT(), 2);
  // The table holds 1200 entries; one more is refused with 9500.
  MSG_DETAIL_FLAG = L_FALSE;
  while (ULTC_COUNT() < ULTC_CAPACITY) {
    stage({10, 0}, {20, 0});
    ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2)) << ULTC_COUNT();
  }
  stage({10, 0}, {20, 0});
  DYN_STATUS = 0;
  EXPECT_FALSE(ULTC_APPEND(31, "OLTC", 2));
  EXPECT_EQ(DYN_STATUS, status::CAPACITY);
  EXPECT_EQ(ULTC_COUNT(), ULTC_CAPACITY);
  ULTC_RESET_COUNT();
  EXPECT_EQ(ULTC_COUNT(), 0);
}

// Buses 10 and 20 split into sub-buses: the transformers now run from 10/1.
// Entries that still name 10 - 20 move there with their controlled buses.
TEST_F(TapChangerTable, EntriesFollowTheirTransformerOntoASplitBus) {
  bustest::add_bus(10, 1);
  bustest::add_bus(20, 1);
  add_trafo({10, 1}, {20, 0}, {10, 1}, 1);
  add_trafo({10, 1}, {20, 1}, {20, 1}, 2, "2 ");
  // Entries appended while their branches existed as named.
  const int old1 = add_trafo({10, 0}, {20, 0}, {10, 0}, 1);
  const int old2 = add_trafo({10, 0}, {20, 0}, {20, 0}, 2, "2 ");
  stage({10, 0}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  stage({10, 0}, {20, 0}, "2 ");
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  // The split moves the branches away.
  BRANCH[old1].FROMBUS = EXTNUM{30, 0};
  BRANCH[old2].FROMBUS = EXTNUM{30, 0};
  ULTC_RESOLVE_LISTS();
  EXPECT_EQ(ULTC(1).Linked, L_TRUE);
  EXPECT_EQ(ULTC(1).FromBus, (EXTNUM{10, 1}));
  EXPECT_EQ(ULTC(1).ToBus, (EXTNUM{20, 0}));
  EXPECT_EQ(ULTC(1).CtrlBus, (EXTNUM{10, 1}));  // it was the from bus
  // Circuit 2 runs 10/1 - 20/1: both ends move, the controlled to bus too.
  EXPECT_EQ(ULTC(2).Linked, L_TRUE);
  EXPECT_EQ(ULTC(2).FromBus, (EXTNUM{10, 1}));
  EXPECT_EQ(ULTC(2).ToBus, (EXTNUM{20, 1}));
  EXPECT_EQ(ULTC(2).CtrlBus, (EXTNUM{20, 1}));
  EXPECT_EQ(ULTC_CUR, nullptr);
}

TEST_F(TapChangerTable, AnEntryWhoseTransformerCarriesAModelElsewhereStaysUnlinked) {
  bustest::add_bus(10, 1);
  add_trafo({10, 1}, {20, 0}, {20, 0}, 2);
  stage({10, 1}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));  // the model on 10/1 - 20
  const int gone = add_trafo({10, 0}, {20, 0}, {20, 0}, 2);
  stage({10, 0}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  BRANCH[gone].FROMBUS = EXTNUM{30, 0};
  ULTC(1).Linked = L_TRUE;
  ULTC_RESOLVE_LISTS();
  EXPECT_EQ(ULTC(2).Linked, L_FALSE);
  EXPECT_EQ(ULTC(2).FromBus, (EXTNUM{10, 0}));
}

TEST_F(TapChangerTable, RenumberingOutOfServiceWordsAndRegistryRemovals) {
  BINF_ADD_DEFAULT(EXTNUM{30, 0});
  const int k = add_trafo({10, 0}, {20, 0}, {10, 0}, 1);
  const int bare = add_trafo({20, 0}, {30, 0}, {30, 0}, 2);
  stage({10, 0}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  ASSERT_EQ(ULTC(1).DinIndex, 2);
  EXPECT_TRUE(ULTC_BUS_IS_TERMINAL({20, 0}));
  EXPECT_FALSE(ULTC_BUS_IS_TERMINAL({30, 0}));
  EXPECT_FALSE(ULTC_BUS_IS_TERMINAL({99, 0}));
  EXPECT_EQ(ULTC_GET_FIELD_A(1), (EXTNUM{20, 0}));
  EXPECT_EQ(ULTC_GET_FIELD_B(1), (EXTNUM{10, 0}));
  std::string label;
  ULTC_DATA_TEXT(1, label);
  EXPECT_NE(label.find("1 "), std::string::npos);
  ULTC_SET_ALL(L_TRUE);
  EXPECT_EQ(DIN[2].out_of_service, L_TRUE);
  EXPECT_EQ(DIN[1].out_of_service, L_FALSE);
  ULTC_SET_OUT_OF_SERVICE(1, L_FALSE);
  EXPECT_EQ(DIN[2].out_of_service, L_FALSE);
  // A branch without a model changes nothing; the model's branch renumbers
  // every field that names the old bus.
  ULTC_RESOLVE_BRANCH(bare, EXTNUM{20, 0}, EXTNUM{20, 7});
  EXPECT_EQ(ULTC(1).ToBus, (EXTNUM{20, 0}));
  ULTC_RESOLVE_BRANCH(k, EXTNUM{10, 0}, EXTNUM{10, 7});
  EXPECT_EQ(ULTC(1).FromBus, (EXTNUM{10, 7}));
  EXPECT_EQ(ULTC(1).CtrlBus, (EXTNUM{10, 7}));
  EXPECT_EQ(ULTC(1).ToBus, (EXTNUM{20, 0}));
  // Removing the infinite bus's entry moves the tap changer's down one.
  int st = -1;
  DIN_REMOVE(1, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ULTC(1).DinIndex, 1);
  EXPECT_EQ(DIN[1].category, DYN_CAT_OLTC);
}

// A failed data file puts the entries of the one before it back.
TEST_F(TapChangerTable, TheRegistryCopyKeepsTheEntries) {
  add_trafo({10, 0}, {20, 0}, {20, 0}, 2);
  stage({10, 0}, {20, 0});
  ASSERT_TRUE(ULTC_APPEND(31, "OLTC", 2));
  DYN_MODELS_SAVE();
  DYN_REGISTRY_CLEAR();
  EXPECT_EQ(ULTC_COUNT(), 0);
  DYN_MODELS_RESTORE();
  DYN_MODELS_DROP_SAVED();
  ASSERT_EQ(ULTC_COUNT(), 1);
  EXPECT_EQ(ULTC(1).BranchIndex, 1);
}

}  // namespace
}  // namespace kelvora
