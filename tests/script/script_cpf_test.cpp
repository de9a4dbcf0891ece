// A continuation run by script on a two-bus case and its P-V curve saved as
// a plot-sample file: every saved point lies on the curve worked by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "files/case_slots.h"
#include "script_case.h"
#include "steady/cpf.h"

namespace kelvora::scripttest {
namespace {

// Swing bus 1 at 1 pu feeding bus 2 over a lossless 0.5 pu reactance; 10 MW
// at unity power factor at bus 2 (the sections after the bus, load,
// generator and branch data empty).
constexpr const char* kTwoBus =
    "0,    100.00, 30 / two bus case\n"
    "TWO BUS CASE\n"
    "NOSE AT 100 MW\n"
    "     1,'SWING       ', 345.0000,3,     0.000,     0.000,   1,   1,1.00000,   0.0000,   1\n"
    "     2,'LOAD        ', 345.0000,1,     0.000,     0.000,   1,   1,1.00000,   0.0000,   1\n"
    "0 / END OF BUS DATA, BEGIN LOAD DATA\n"
    "     2,'1 ',1,   1,   1,    10.000,     0.000,     0.000,     0.000,     0.000,     0.000,   1\n"
    "0 / END OF LOAD DATA, BEGIN GENERATOR DATA\n"
    "     1,'1 ',    10.000,     0.000,  9000.000, -9000.000,1.00000,     0,   100.000,   0.00000,   1.00000,   "
    "0.00000,   0.00000,1.00000,1,  100.0,  9000.000,     0.000,   1,1.0\n"
    "0 / END OF GENERATOR DATA, BEGIN BRANCH DATA\n"
    "     1,     2,'1 ',   0.00000,   0.50000,   0.00000,  900.00,  900.00,  900.00,  0.00000,  0.00000,  0.00000,  "
    "0.00000,1,   0.00,   1,1.0\n"
    "0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA\n"
    "0 / END OF TRANSFORMER DATA, BEGIN AREA DATA\n"
    "0 / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA\n";

// The load grows by 2000 % of its 10 MW per unit of the parameter (2 pu), the
// swing takes it up.
constexpr const char* kGrowth =
    "     2    B 2000.000   0.000   0.000\n"
    "     1    B   0.000   0.000 100.000\n";

class ScriptCpf : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    fresh_start();
    CPF_MODE = CPF_MODE_MAX_LOADABILITY;
    CPF_AXIS_LAMBDA = L_TRUE;
    CPF_NPLOT = 1;  // the voltage of bus 2, as the execution dialog's "Plot 1" sets it
    BIDCV[0] = EXTNUM{2, 0};
  }
  void TearDown() override { CPF_NPLOT = 0; }
};

TEST_F(ScriptCpf, SavedCurveHoldsThePointsOfTheTwoBusNose) {
  const auto dir = temp_dir();
  spill(dir / "two.r30", std::string(kTwoBus) + kRaw30EmptyTail);
  spill(dir / "two.cpf", kGrowth);
  const auto plt = dir / "two_curve.plt";
  std::filesystem::remove(plt);
  EXPECT_EQ(run_script("OPEN '" + (dir / "two.r30").string() + "'\r\nOPEN '" + (dir / "two.cpf").string() +
                       "'\r\nCPF\r\nSAVE '" + plt.string() + "'\r\nEND\r\n"),
            script_status::STOP);
  ASSERT_TRUE(saw("Nose point reached."));

  std::istringstream in(slurp(plt));
  int columns = 0;
  in >> columns;
  ASSERT_EQ(columns, 3);  // point, parameter, voltage of bus 2
  std::string line;
  std::getline(in, line);
  std::vector<std::string> titles;
  for (int k = 0; k < columns; ++k) {
    std::getline(in, line);
    titles.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(titles[1], "Lambda");
  std::vector<std::vector<double>> rows;
  for (double a = 0, b = 0, c = 0; in >> a >> b >> c;) rows.push_back({a, b, c});
  ASSERT_GE(rows.size(), 5u);
  // Each point on V^4 - V^2 + (p x)^2 = 0, p = 0.1 + 2 lambda: on the upper
  // branch up to the nose, the last one (the step that passed the nose, after
  // which the run ends at the point before it) on the lower branch.
  const double x = 0.5;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::vector<double>& r = rows[k];
    const double p = 0.1 + 2.0 * r[1];
    const double root = std::sqrt(std::max(0.0, 1.0 - 4.0 * p * p * x * x));
    const double v = std::sqrt((1.0 + (k + 1 < rows.size() ? root : -root)) / 2.0);
    EXPECT_NEAR(r[2], v, 2e-3) << "lambda " << r[1];
  }
  EXPECT_EQ(rows.front()[1], 0.0);
  EXPECT_NEAR(rows.front()[2], std::sqrt((1.0 + std::sqrt(1.0 - 4.0 * 0.05 * 0.05)) / 2.0), 1e-5);
  // The point before it is the nose: 1 / (2 x) = 1 pu of load at 1 / sqrt 2.
  const std::vector<double>& nose = rows[rows.size() - 2];
  EXPECT_NEAR(nose[1], 0.45, 1e-3);
  EXPECT_NEAR(nose[2], 1.0 / std::sqrt(2.0), 0.01);
  EXPECT_LT(rows.back()[1], nose[1]);
}

}  // namespace
}  // namespace kelvora::scripttest
