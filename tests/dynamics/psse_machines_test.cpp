// A PSS/E case with dynamic machines: the public WSCC 9-bus case read from a
// revision 30 file takes classical machines named by bus and machine id, as
// users of that format name them. Each machine takes its generator's output,
// none of the generation is also turned into a shunt, and a machine whose id
// names no generator says so and leaves that generation to a shunt. In every
// case the run starts from the power-flow point and stays there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_flags.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "services/dispatch/tds_run.h"
#include "../fixtures/dynamic_run.h"
#include "wscc9_case.h"
#include "wscc9_run.h"

namespace kelvora {
namespace {

using wscc9::any_contains;
using wscc9::count_containing;
using wscc9::kMachines;

class PsseMachines : public dyntest::DynamicRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_NO_FATAL_FAILURE(wscc9::open_solved_case());
  }
};

TEST_F(PsseMachines, MachinesTakeTheirGeneratorsByBusAndId) {
  struct Case {
    const char* what;
    int ids[3];
    int missing;  // bus whose machine names no generator (0: none)
  } cases[] = {
      {"machine ids as in the raw file", {1, 1, 1}, 0},
      {"ids numbered automatically", {0, 0, 0}, 0},
      {"bus 3's machine names a generator the bus does not have", {1, 1, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int opened = -1;
    const auto read = wscc9::open_text("dyn", wscc9::classical_machines(c.ids), opened);
    ASSERT_EQ(opened, 0) << ::testing::PrintToString(read);
    ASSERT_EQ(MACH_COUNT(), 3);
    // A machine without generation of its group is said nothing of at read:
    // the run's shunt line below tells that no machine takes that generation.
    EXPECT_FALSE(any_contains(read, "No generating unit")) << ::testing::PrintToString(read);

    // Rotor angles of the three machines, by bus and id.
    const int given[3] = {MAQ[1].UnitGroup, MAQ[2].UnitGroup, MAQ[3].UnitGroup};
    ASSERT_TRUE(wscc9::angle_curves(given));
    int status = -1;
    TDS_TOTAL_TIME = 2.0;
    dyntest::select_one_contingency_without_events();
    const auto run = testing_core::slave_lines([&] { TDS_RUN_SELECTED(status); });
    ASSERT_EQ(status, 0) << ::testing::PrintToString(run);
    EXPECT_TRUE(TDS_LAST_RUN_OK());
    EXPECT_FALSE(any_contains(run, "INITIALIZATION ERROR!")) << ::testing::PrintToString(run);
    // Only the generation no machine takes becomes a shunt.
    EXPECT_EQ(count_containing(run, "generation transformed into fixed shunt"), c.missing != 0 ? 1 : 0)
        << ::testing::PrintToString(run);
    EXPECT_EQ(any_contains(run, "MW generation transformed into fixed shunt at Bus      3"), c.missing == 3)
        << ::testing::PrintToString(run);

    for (int k = 1; k <= 3; ++k) {
      const MAQ_REC& m = MAQ[k];
      const bool simulated = m.Bus.main != c.missing;
      EXPECT_EQ(IS_TRUE(m.InService), simulated) << "bus " << m.Bus.main;
      // A simulated machine drives its generator's whole output.
      if (simulated) {
        EXPECT_NEAR(m.Pm, GEN[BUS_FIND_INDEX(m.Bus)].PG, 1e-9) << "bus " << m.Bus.main;
      }
    }
    // From the power-flow point the run stays where it began.
    ASSERT_GT(TREND_ROW_COUNT(), 5);
    EXPECT_GE(TREND_SAMPLE(TREND_ROW_COUNT(), 0), 2.0F);
    for (int col = 1; col <= 3; ++col) {
      if (kMachines[col - 1].bus == c.missing) continue;
      const float first = TREND_SAMPLE(1, col);
      for (int r = 2; r <= TREND_ROW_COUNT(); ++r)
        ASSERT_NEAR(TREND_SAMPLE(r, col), first, 1e-4F) << "machine " << col << " row " << r;
    }
  }
}

}  // namespace
}  // namespace kelvora
