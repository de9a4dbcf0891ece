// Run > Continuation Power Flow on the IEEE 30-bus case: the nose curve is
// the run's result; the case is left at the operating point it started from,
// a solved one, and says so.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/run_flags.h"
#include "files/case_slots.h"
#include "network/branch/branch.h"
#include "network/generator/gen.h"
#include "shell/menu_ids.h"
#include "shell_test_support.h"
#include "steady/cpf.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

using namespace shelltest;

struct Point {
  std::vector<double> um, ua, qg, tap;
  std::vector<int> code;
};

Point point_now() {
  Point p;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    p.um.push_back(BUS[i].UM);
    p.ua.push_back(BUS[i].UA);
    p.qg.push_back(GEN[i].QG);
    p.code.push_back(BUS[i].TIPO);
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) p.tap.push_back(BRANCH[k].TAP);
  return p;
}

class CpfCommand : public ShellTest {};

TEST_F(CpfCommand, ANoseCurveRunLeavesTheCaseAtItsSolvedStartingPoint) {
  ASSERT_NO_FATAL_FAILURE(open_file(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 30);
  FRAME_HOOKS().pf_control_dialog = nullptr;
  FRAME_HOOKS().cpf_exec_dialog = nullptr;
  ASSERT_TRUE(FRAME_COMMAND(cmd::RUN_NEWTON));
  wait_for_run_end();
  ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  const Point before = point_now();
  const int b30 = BUS_FIND_INDEX(EXTNUM{30, 0});
  ASSERT_GT(b30, 0);

  // Load and generation of the whole system grow in proportion; bus 30's
  // voltage is plotted.
  int status = 0;
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 100.0, status);
  ASSERT_EQ(status, 0);
  CPF_MODE = CPF_MODE_NOSE_CURVE;
  CPF_NCRIT = 6;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_TRUE;
  CPF_NPLOT = 1;
  BIDCV[0] = EXTNUM{30, 0};
  CPF_CURVES = CpfCurves{};
  ASSERT_TRUE(FRAME_COMMAND(cmd::RUN_CPF));
  wait_for_run_end();
  CPF_GROWTH_TABLE_CLEAR();
  CPF_NPLOT = 0;
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_CONVERGED);

  // The curve went over the nose and well down its lower branch: the last
  // point is far from the starting one, so that a case left there would show.
  const auto& rows = CPF_CURVES.rows;
  ASSERT_GE(rows.size(), 5u);
  double top = 0.0;
  for (const auto& r : rows) top = std::max(top, r[0]);
  EXPECT_LT(rows.back()[0], top);
  EXPECT_LT(rows.back()[1], before.um[static_cast<std::size_t>(b30 - 1)] - 0.2);

  // Every voltage, angle, reactive output, equation code and tap as before.
  const Point after = point_now();
  ASSERT_EQ(after.um.size(), before.um.size());
  for (std::size_t i = 0; i < before.um.size(); ++i) {
    EXPECT_NEAR(after.um[i], before.um[i], 1e-9) << "bus " << i + 1;
    EXPECT_NEAR(after.ua[i], before.ua[i], 1e-9) << "bus " << i + 1;
    EXPECT_NEAR(after.qg[i], before.qg[i], 1e-9) << "bus " << i + 1;
    EXPECT_EQ(after.code[i], before.code[i]) << "bus " << i + 1;
  }
  for (std::size_t k = 0; k < before.tap.size(); ++k) EXPECT_NEAR(after.tap[k], before.tap[k], 1e-12) << k + 1;
  // The point is a solution, and the status bar says so.
  EXPECT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  EXPECT_EQ(ui::STATUS_BAR_TEXT(1).substr(0, 20), "Power flow converged");
  // Newton from there comes back to where it is (within what one more
  // iteration takes off a point solved to the default mismatch): the voltage
  // reset first puts the units that a limit holds there at their set
  // voltages, and the limit step puts them back on their limits at the
  // head of the next pass.
  ASSERT_TRUE(FRAME_COMMAND(cmd::RUN_NEWTON));
  wait_for_run_end();
  EXPECT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LE(PF_RESULT_ITERATIONS, 2);
  for (std::size_t i = 0; i < before.um.size(); ++i)
    EXPECT_NEAR(BUS[static_cast<int>(i) + 1].UM, before.um[i], 1e-4) << "bus " << i + 1;
}

}  // namespace
}  // namespace kelvora
