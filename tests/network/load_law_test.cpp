// The ZIP load law, its low-voltage rule and its derivatives, checked against
// hand calculation and against finite differences of the evaluated law.

#include <cmath>

#include "gen_test_support.h"

namespace kelvora {
namespace {

using namespace gentest;

class LoadLaw : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case();
    bus = add_bus(1, 0);
  }
  // One unit carrying the whole bus load.
  void set_load(double pc, double fip, double fzp, double qc = 0.0, double fiq = 0.0, double fzq = 0.0) {
    add_load(1, {.pl = pc, .ql = qc, .fip = fip, .fzp = fzp, .fiq = fiq, .fzq = fzq});
  }
  double pcv_at(double v) {
    set_voltage(bus, v);
    LOAD_EVAL_AT_VOLTAGE(bus);
    return LOAD[bus].PCV;
  }
  double qcv_at(double v) {
    set_voltage(bus, v);
    LOAD_EVAL_AT_VOLTAGE(bus);
    return LOAD[bus].QCV;
  }
  int bus = 0;
};

// Hand-calculated values of the law with PC = 1, fI = fZ = 0.5, Vmin = 0.7.
TEST_F(LoadLaw, HandValuesAboveAtAndBelowThreshold) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  set_load(1.0, 0.5, 0.5);
  struct Case {
    double v, expected;
  } cases[] = {
      {1.0, 1.0},                             // W = 1: the base value whatever the fractions
      {0.9, 0.5 * 0.9 + 0.5 * 0.81},          // 0.855
      {0.7, 0.5 * 0.7 + 0.5 * 0.49},          // at the threshold the normal law: 0.595
      {0.5, 0.5 * 0.25 / 0.7 + 0.5 * 0.25},   // below: constant impedance, 0.303571...
      {0.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(pcv_at(c.v), c.expected, 1e-12) << "V = " << c.v;
  EXPECT_NEAR(pcv_at(0.9), 0.855, 1e-12);
  EXPECT_NEAR(pcv_at(0.5), 0.303571428571, 1e-9);
}

TEST_F(LoadLaw, LawIsContinuousAtTheThreshold) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  set_load(2.0, 0.3, 0.2, 1.5, 0.6, 0.1);
  const double eps = 1e-9;
  EXPECT_NEAR(pcv_at(0.7 - eps), pcv_at(0.7), 1e-8);
  EXPECT_NEAR(qcv_at(0.7 - eps), qcv_at(0.7), 1e-8);
}

TEST_F(LoadLaw, ZeroThresholdKeepsTheNormalLawDownToZeroVoltage) {
  set_load(1.0, 0.2, 0.3);
  EXPECT_NEAR(pcv_at(0.0), 1.0 - 0.2 - 0.3, 1e-12);
  EXPECT_NEAR(pcv_at(0.3), 0.5 + 0.2 * 0.3 + 0.3 * 0.09, 1e-12);
}

// The published example: PC = 2, fI = fZ = 0.5, V = 0.9, Vmin = 0.7.
TEST_F(LoadLaw, DerivativeExamples) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  set_load(2.0, 0.5, 0.5);
  set_voltage(bus, 0.9);
  EXPECT_NEAR(LOAD_DPDV(bus), 2.52, 1e-12);
  EXPECT_NEAR(LOAD_DPDV(bus), 0.9 * 2.0 * (0.5 + 0.9), 1e-12);
  EXPECT_NEAR(LOAD_D2PDV2(bus), 2.0, 1e-12);
  set_voltage(bus, 0.5);
  const double k = 0.5 + 0.5 / 0.7;
  EXPECT_NEAR(LOAD_DPDV(bus), 2 * 0.25 * 2 * k, 1e-12);
  EXPECT_NEAR(LOAD_DPDV(bus), 1.214285714, 1e-8);
  EXPECT_NEAR(LOAD_D2PDV2(bus), 4.857142857, 1e-8);
}

TEST_F(LoadLaw, ConstantPowerDerivatives) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  set_load(1.5, 0.0, 0.0);
  set_voltage(bus, 0.95);
  EXPECT_EQ(LOAD_DPDV(bus), 0.0);
  EXPECT_EQ(LOAD_D2PDV2(bus), 0.0);
  set_voltage(bus, 0.6);
  EXPECT_NEAR(LOAD_DPDV(bus), 2 * 0.36 * 1.5 / 0.49, 1e-12);
}

// V*dP/dV and d2P/dV2 against central differences of the evaluated law, on
// both sides of the threshold, for P and Q with different fractions.
TEST_F(LoadLaw, DerivativesMatchFiniteDifferences) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.65;
  set_load(1.7, 0.35, 0.4, -0.8, 0.7, 0.25);
  const double h = 1e-5;
  for (double v : {1.12, 1.0, 0.93, 0.8, 0.66, 0.6, 0.45, 0.2}) {
    const double dp = (pcv_at(v + h) - pcv_at(v - h)) / (2 * h);
    const double dq = (qcv_at(v + h) - qcv_at(v - h)) / (2 * h);
    const double d2p = (pcv_at(v + h) - 2 * pcv_at(v) + pcv_at(v - h)) / (h * h);
    const double d2q = (qcv_at(v + h) - 2 * qcv_at(v) + qcv_at(v - h)) / (h * h);
    set_voltage(bus, v);
    EXPECT_NEAR(LOAD_DPDV(bus), v * dp, 1e-7) << "V = " << v;
    EXPECT_NEAR(LOAD_DQDV(bus), v * dq, 1e-7) << "V = " << v;
    EXPECT_NEAR(LOAD_D2PDV2(bus), d2p, 1e-3) << "V = " << v;
    EXPECT_NEAR(LOAD_D2QDV2(bus), d2q, 1e-3) << "V = " << v;
  }
}

TEST_F(LoadLaw, BusWithoutUnitsHasNoDerivativesAndEvalPqGivesZero) {
  const int other = add_bus(2, 0);
  LOAD[other].PC = 3.0;
  LOAD[other].QC = 1.0;
  set_voltage(other, 0.9);
  EXPECT_EQ(LOAD_DPDV(other), 0.0);
  EXPECT_EQ(LOAD_D2QDV2(other), 0.0);
  LOAD_EVAL_PQ(other);
  EXPECT_EQ(LOAD[other].PCV, 0.0);
  EXPECT_EQ(LOAD[other].QCV, 0.0);
  // The other evaluation takes the totals as they stand.
  LOAD_EVAL_AT_VOLTAGE(other);
  EXPECT_NEAR(LOAD[other].PCV, 3.0, 1e-12);
}

// A zero base draws +0 at any voltage, above and below the threshold, with a
// negative zero as its base too; the other half keeps its own law.
TEST_F(LoadLaw, ZeroBaseDrawsPositiveZero) {
  PF_SETTINGS[PF_SET_WORKING].VCONST_P = 0.7;
  set_load(1.0, 0.5, 0.5, 2.0, 0.0, 1.0);
  for (const double base : {0.0, -0.0}) {
    for (const double v : {1.05, 0.9, 0.5}) {
      LOAD[bus].PC = base;
      LOAD[bus].QC = 2.0;
      LOAD[bus].PCV = LOAD[bus].QCV = -7.0;
      set_voltage(bus, v);
      LOAD_EVAL_AT_VOLTAGE(bus);
      EXPECT_TRUE(LOAD[bus].PCV == 0.0 && !std::signbit(LOAD[bus].PCV)) << base << " at " << v;
      // Q: constant impedance, 2 V^2 above the threshold and below it.
      EXPECT_NEAR(LOAD[bus].QCV, 2.0 * v * v, 1e-12) << v;
      LOAD[bus].PC = 1.0;
      LOAD[bus].QC = base;
      LOAD_EVAL_AT_VOLTAGE(bus);
      EXPECT_TRUE(LOAD[bus].QCV == 0.0 && !std::signbit(LOAD[bus].QCV)) << base << " at " << v;
      EXPECT_GT(LOAD[bus].PCV, 0.0) << v;
    }
  }
}

TEST_F(LoadLaw, BusTotalsArePowerWeightedAveragesOfInServiceUnits) {
  add_load(1, {.id = "1 ", .pl = 1.0, .fip = 0.2, .fzp = 0.3});
  add_load(1, {.id = "2 ", .pl = 3.0, .fip = 0.6, .fzp = 0.1});
  add_load(1, {.id = "3 ", .pl = 5.0, .fip = 1.0, .fzp = 0.0, .stat = false});
  EXPECT_NEAR(LOAD[bus].PC, 4.0, 1e-12);
  EXPECT_NEAR(LOAD[bus].FIP, 0.5, 1e-12);
  EXPECT_NEAR(LOAD[bus].FZP, 0.15, 1e-12);
  // At any voltage the bus draws what its units would draw together.
  const double v = 0.87;
  const double units = 1.0 * (0.5 + 0.2 * v + 0.3 * v * v) + 3.0 * (0.3 + 0.6 * v + 0.1 * v * v);
  EXPECT_NEAR(pcv_at(v), units, 1e-12);
}

TEST_F(LoadLaw, NetTermsAddIncrementsAndEquivalentInjection) {
  set_load(1.0, 0.0, 0.0, 0.4);
  LOAD[bus].PEQ = 0.25;
  LOAD[bus].QEQ = 0.1;
  LOAD[bus].KPC = 0.5;
  LOAD[bus].KQC = 0.2;
  BUS[bus].PSCHED = 0.05;
  BUS[bus].QSCHED = -0.05;
  pcv_at(1.0);
  EXPECT_NEAR(LOAD_NET_TERM_P(2.0, bus), 2.0 * 0.5 + 1.0 - 0.25 + 0.05, 1e-12);
  EXPECT_NEAR(LOAD_NET_TERM_Q(2.0, bus), 2.0 * 0.2 + 0.4 - 0.1 - 0.05, 1e-12);
  const int bare = add_bus(2, 0);
  LOAD[bare].PEQ = 0.3;
  EXPECT_NEAR(LOAD_NET_TERM_P(1.0, bare), -0.3, 1e-12);
}

TEST_F(LoadLaw, ValueTextForTheDiagram) {
  set_load(0.125, 0.0, 0.0, 0.05);
  pcv_at(1.0);
  std::string text;
  LOAD_VALUE_TEXT(EXTNUM{1, 0}, 1, text);
  EXPECT_EQ(text, "        12.5 MW");
  LOAD_VALUE_TEXT(EXTNUM{1, 0}, 2, text);
  EXPECT_EQ(text, "         5.0 MVAR");
  LOAD_VALUE_TEXT(EXTNUM{1, 0}, 3, text);
  EXPECT_EQ(text, " Invalid");
  LOAD_VALUE_TEXT(EXTNUM{77, 0}, 1, text);
  EXPECT_EQ(text, " Invalid");
}

TEST_F(LoadLaw, StoreOfTheStagedEquivalentInjection) {
  LOAD_TEMP.PEQ = 25.0;
  LOAD_TEMP.QEQ = -10.0;
  LOAD_TEMP.BEQ = 0.3;
  LOAD_STORE_TEMP_FIELDS(bus);
  EXPECT_NEAR(LOAD[bus].PEQ, 0.25, 1e-12);
  EXPECT_NEAR(LOAD[bus].QEQ, -0.1, 1e-12);
  EXPECT_NEAR(LOAD_GET_EXTRA_B(bus), 0.3, 1e-12);
}

}  // namespace
}  // namespace kelvora
