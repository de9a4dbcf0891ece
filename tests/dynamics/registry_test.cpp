// The model registry: ids settled per bus chain, lookups, removal with the
// chains kept whole, keywords, labels and the dispatcher's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "refused_types.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::messages;

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    add_bus(101, 0);
    add_bus(102, 0);
    add_bus(103, 0);
    a = BUS_FIND_INDEX(EXTNUM{101, 0});
    b = BUS_FIND_INDEX(EXTNUM{102, 0});
    c = BUS_FIND_INDEX(EXTNUM{103, 0});
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    // Other suites of the process may have silenced the message lines.
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
  }
  int reg_bus(int category, int bus_main, int id, int states = 3) {
    int st = 0;
    DIN_REGISTER_BUS_MODEL(category, DIN_COUNT() + 1, "SGen", EXTNUM{bus_main, 0}, EXTNUM{}, states, id, 1, st);
    EXPECT_EQ(st, 0);
    return id;
  }
  // Entries on a bus's chain, in chain order.
  std::vector<int> chain(int bus_index) {
    std::vector<int> out;
    for (int l = BUS[bus_index].DYNHEAD; l != 0; l = DINONBUS[l].next) out.push_back(DINONBUS[l].entry);
    return out;
  }
  int a = 0, b = 0, c = 0;
};

TEST_F(Registry, AutomaticIdsFollowTheLargestOfTheFamilyOnTheBus) {
  EXPECT_EQ(reg_bus(DYN_CAT_SGEN, 101, 0), 1);
  EXPECT_EQ(reg_bus(DYN_CAT_SGEN, 101, 0), 2);
  EXPECT_EQ(reg_bus(DYN_CAT_SGEN, 101, 5), 5);
  EXPECT_EQ(reg_bus(DYN_CAT_SGEN, 101, 0), 6);
  // Another family on the same bus counts on its own.
  EXPECT_EQ(reg_bus(DYN_CAT_SVC, 101, 0), 1);
  EXPECT_EQ(DIN[4].id, "6 ");
  // The chain stays in ascending id order, families mixed.
  std::vector<std::string> ids;
  for (int e : chain(a)) ids.push_back(DIN[e].id.str());
  EXPECT_EQ(ids, (std::vector<std::string>{"1 ", "1 ", "2 ", "5 ", "6 "}));
}

TEST_F(Registry, SameIdInTwoFamiliesIsNoDuplicateAndLookupsTakeTheFamily) {
  reg_bus(DYN_CAT_SVC, 102, 1);
  reg_bus(DYN_CAT_SGEN, 102, 1);
  EXPECT_TRUE(messages().empty());
  int entry = 0;
  ASSERT_TRUE(DIN_FIND_ON_BUS(EXTNUM{102, 0}, DYN_CAT_SGEN, 1, entry));
  EXPECT_EQ(entry, 2);
  EXPECT_FALSE(DIN_FIND_ON_BUS(EXTNUM{999, 0}, DYN_CAT_SGEN, 1, entry));
  EXPECT_EQ(entry, 0);
  EXPECT_TRUE(DIN_BUS_HAS_MACHINE(b, 1));
  EXPECT_FALSE(DIN_BUS_HAS_MACHINE(b, 2));
  EXPECT_EQ(DIN_INSTANCE_ON_BUS(DYN_CAT_SVC, EXTNUM{102, 0}), 1);
  // A duplicate of the same family warns and is registered all the same.
  reg_bus(DYN_CAT_SGEN, 102, 1);
  EXPECT_EQ(DIN_COUNT(), 3);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Warning(SGen   ): Duplicated equipment at Bus    102");
}

TEST_F(Registry, LinkModelsWarnOnlyForTheSameLink) {
  int st = 0;
  FText<2> id = "1 ";
  DIN_REGISTER_LINK_MODEL(DYN_CAT_OLTC, 1, "OLTC    ", EXTNUM{101, 0}, EXTNUM{102, 0}, 1, id, 31, st);
  id = "1 ";
  DIN_REGISTER_LINK_MODEL(DYN_CAT_OLTC, 2, "OLTC    ", EXTNUM{101, 0}, EXTNUM{103, 0}, 1, id, 31, st);
  EXPECT_TRUE(messages().empty());
  id = "1 ";
  DIN_REGISTER_LINK_MODEL(DYN_CAT_OLTC, 3, "OLTC    ", EXTNUM{101, 0}, EXTNUM{102, 0}, 1, id, 31, st);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Warning(OLTC   ): Duplicated equipment at link    101    -    102");
  int entry = 0;
  EXPECT_TRUE(DIN_FIND_LINK(EXTNUM{101, 0}, EXTNUM{103, 0}, DYN_CAT_OLTC, "1", entry));
  EXPECT_EQ(entry, 2);
  EXPECT_TRUE(DIN_FIND_LINK_UC(EXTNUM{101, 0}, EXTNUM{102, 0}, DYN_CAT_OLTC, 1, entry));
  EXPECT_EQ(entry, 1);
  // Every link model sits on both of its buses' chains.
  EXPECT_EQ(chain(a).size(), 3u);
  EXPECT_EQ(chain(b).size(), 2u);
  EXPECT_EQ(chain(c).size(), 1u);
}

TEST_F(Registry, RemovingAMiddleEntryKeepsEveryChainAndTotalWhole) {
  int st = 0;
  reg_bus(DYN_CAT_SGEN, 101, 1, 4);  // entry 1, machine 1
  reg_bus(DYN_CAT_SVC, 102, 1, 2);   // entry 2
  reg_bus(DYN_CAT_SGEN, 102, 2, 5);  // entry 3, machine 2 -> middle
  reg_bus(DYN_CAT_SGEN, 103, 1, 6);  // entry 4, machine 3
  FText<2> id = "1 ";
  DIN_REGISTER_LINK_MODEL(DYN_CAT_OLTC, 1, "OLTC", EXTNUM{101, 0}, EXTNUM{103, 0}, 1, id, 31, st);
  DIN[3].instance = 2;
  DIN[4].instance = 3;
  DIN_REMOVE(3, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(DIN_COUNT(), 4);
  EXPECT_EQ(DIN[3].instance, 2);  // the machine behind moved down, its number too
  EXPECT_EQ(DIN[3].bus1, (EXTNUM{103, 0}));
  EXPECT_EQ(DIN_STATE_TOTAL(), DIN_COUNT_STATES());
  EXPECT_EQ(DIN_STATE_TOTAL(), 4 + 2 + 6 + 1);
  // Each chain lists exactly the entries on its bus.
  for (int bus : {a, b, c}) {
    for (int e : chain(bus)) {
      EXPECT_TRUE(DIN[e].bus1 == BUS[bus].NUM || DIN[e].bus2 == BUS[bus].NUM);
    }
  }
  EXPECT_EQ(chain(a).size(), 2u);
  EXPECT_EQ(chain(b).size(), 1u);
  EXPECT_EQ(chain(c).size(), 2u);
  EXPECT_EQ(DINONBUS.count(), 5);
  // An entry whose link is gone from its bus is not removed.
  BUS[a].DYNHEAD = 0;
  DIN_REMOVE(1, st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(DIN_COUNT(), 4);
}

TEST_F(Registry, KeywordsMatchExactlyAfterLeadingBlanks) {
  struct Case {
    const char* text;
    int type;
  } cases[] = {{"SM05", 5}, {"   SM05  ", 5}, {"sm05", -1}, {"SM5", -1}, {"D6059", 152}, {"D6027", 152},
               {"BINF", 10}, {"IM01", 51}, {"AGC03", 203}, {"-999", 0}, {"SEL35151", 166}};
  for (const Case& k : cases) {
    int type = -1;
    DYN_KEYWORD_TO_TYPE(k.text, type);
    EXPECT_EQ(type, k.type) << k.text;
  }
}

TEST_F(Registry, CategoryLabels) {
  reg_bus(DYN_CAT_SGEN, 101, 1);
  int category = 77;
  FText<4> label = "xxxx";
  DIN_CATEGORY_LABEL(0, 0, category, label);
  EXPECT_EQ(label, "    ");
  EXPECT_EQ(category, 77);
  DIN_CATEGORY_LABEL(1, 3, category, label);
  EXPECT_EQ(label, "AVR ");
  EXPECT_EQ(category, DYN_CAT_SGEN);
  DIN_CATEGORY_LABEL(1, 9, category, label);  // part outside the table keeps the label
  EXPECT_EQ(label, "AVR ");
}

TEST_F(Registry, DispatcherRefusesUnknownTypesAndSkipsInactiveEntries) {
  DYN_STATUS = 0;
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_READ, 7, arg);
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error(Mod Din.): Specified model:   7, at bus      0   , does not exist.");
  // Every type of the table has its routine, relays included.
  EXPECT_EQ(refusedtest::family_type(), nullptr);
  EXPECT_EQ(refusedtest::any_type(), nullptr);
  // An inactive entry is passed over without a trace.
  reg_bus(DYN_CAT_SGEN, 101, 1);
  DIN_SET_FLAGS(1, L_FALSE);
  ui::MSGWIN_CLEAR();
  DYN_STATUS = 0;
  arg = 42;
  DYN_DISPATCH_DIN(DYN_MODE_RESIDUAL, 1, arg);
  EXPECT_EQ(arg, 42);
  EXPECT_EQ(DYN_STATUS, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Registry, FullRegistryRefusesWithCapacityStatus) {
  for (int k = 1; k <= DIN_CAPACITY; ++k) {
    int id = 1, st = 0;
    // Entries on no bus take no link, so only the entry table fills.
    DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, k, "SGen", EXTNUM{}, EXTNUM{}, 1, id, 1, st);
    ASSERT_EQ(st, 0);
  }
  int id = 1, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, 1, "SGen", EXTNUM{101, 0}, EXTNUM{}, 1, id, 1, st);
  EXPECT_EQ(st, status::CAPACITY);
  EXPECT_EQ(DIN_COUNT(), DIN_CAPACITY);
  DYN_REGISTRY_CLEAR();
  EXPECT_EQ(DIN_COUNT(), 0);
  EXPECT_EQ(BUS[a].DYNHEAD, 0);
}

}  // namespace
}  // namespace kelvora
