// Load-model options of a run and the way a run ends: the entered fractions
// come back with base values recomputed so that each load draws, at the
// final voltage, what it drew under the run's model; the bus totals are
// then carried back to the units. Expected values are hand calculations.

#include <cmath>
#include <cstring>
#include <vector>

#include "gen_test_support.h"
#include "network/load/load_solution.h"

namespace kelvora {
namespace {

using namespace gentest;

class LoadModels : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_case();
    b1 = add_bus(1, 0);
    b2 = add_bus(2, 0);
  }
  void options(int mw, int mvar) {
    PF_SETTINGS[PF_SET_WORKING].LOAD_MODEL_P = mw;
    PF_SETTINGS[PF_SET_WORKING].LOAD_MODEL_Q = mvar;
  }
  static double draw(double base, double fi, double fz, double v) {
    return base * (1.0 + fi * (v - 1.0) + fz * (v * v - 1.0));
  }
  int b1 = 0, b2 = 0;
};

TEST_F(LoadModels, ConstantPowerRunKeepsTheDrawAtTheFinalVoltage) {
  add_load(1, {.pl = 1.0, .fip = 0.5, .fzp = 0.5});
  LOAD_BACKUP_SAVE();
  options(3, 0);
  set_voltage(b1, 0.9);
  LOAD_MODEL_APPLY();
  EXPECT_NEAR(LOAD[b1].PC, 1 + 0.5 * (-0.1) + 0.5 * (0.81 - 1), 1e-12);  // 0.855
  EXPECT_EQ(LOAD[b1].FIP, 0.0);
  EXPECT_EQ(LOAD[b1].FZP, 0.0);
  set_voltage(b1, 0.95);  // where the run ends
  LOAD_BACKUP_RESTORE();
  EXPECT_EQ(LOAD[b1].FIP, 0.5);
  EXPECT_EQ(LOAD[b1].FZP, 0.5);
  EXPECT_NEAR(LOAD[b1].PC, 0.855 / 0.92625, 1e-12);
  EXPECT_NEAR(LOAD[b1].PC, 0.923077, 1e-6);
  EXPECT_NEAR(draw(LOAD[b1].PC, 0.5, 0.5, 0.95), 0.855, 1e-12);
}

TEST_F(LoadModels, OriginalOptionRoundTripChangesNothing) {
  add_load(1, {.pl = 1.3, .ql = 0.4, .fip = 0.2, .fzp = 0.5, .fiq = 0.1, .fzq = 0.8});
  const LOAD_REC before = LOAD[b1];
  LOAD_BACKUP_SAVE();
  options(0, 0);
  set_voltage(b1, 0.93);
  LOAD_MODEL_APPLY();
  set_voltage(b1, 1.07);
  LOAD_BACKUP_RESTORE();
  EXPECT_NEAR(LOAD[b1].PC, before.PC, 1e-12);
  EXPECT_NEAR(LOAD[b1].QC, before.QC, 1e-12);
  EXPECT_EQ(LOAD[b1].FIP, before.FIP);
  EXPECT_EQ(LOAD[b1].FZQ, before.FZQ);
}

TEST_F(LoadModels, MwAndMvarOptionsAreIndependent) {
  add_load(1, {.pl = 2.0, .ql = 1.0, .fip = 0.3, .fzp = 0.3, .fiq = 0.3, .fzq = 0.3});
  LOAD_BACKUP_SAVE();
  const double v = 0.8;
  set_voltage(b1, v);
  const double p_drawn = draw(2.0, 0.3, 0.3, v);
  const double q_drawn = draw(1.0, 0.3, 0.3, v);
  options(1, 2);
  LOAD_MODEL_APPLY();
  EXPECT_NEAR(LOAD[b1].PC, p_drawn / (v * v), 1e-12);
  EXPECT_NEAR(LOAD[b1].QC, q_drawn / v, 1e-12);
  EXPECT_EQ(LOAD[b1].FIP, 0.0);
  EXPECT_EQ(LOAD[b1].FZP, 1.0);
  EXPECT_EQ(LOAD[b1].FIQ, 1.0);
  EXPECT_EQ(LOAD[b1].FZQ, 0.0);
}

TEST_F(LoadModels, UnknownOptionLeavesItsHalfAndItsPairsAlone) {
  add_load(1, {.pl = 2.0, .ql = 1.0, .fip = 0.3, .fzp = 0.3, .fiq = 0.4, .fzq = 0.1});
  LOADBK[b1].FIQ[1] = 7.0;
  LOADBK[b1].FZQ[1] = 8.0;
  set_voltage(b1, 0.9);
  options(3, 4);
  LOAD_MODEL_APPLY();
  EXPECT_EQ(LOAD[b1].QC, 1.0);
  EXPECT_EQ(LOAD[b1].FIQ, 0.4);
  EXPECT_EQ(LOADBK[b1].FIQ[1], 7.0);
  EXPECT_EQ(LOADBK[b1].FZQ[1], 8.0);
  EXPECT_EQ(LOAD[b1].FIP, 0.0);
}

TEST_F(LoadModels, BusWithoutUnitsTakesNoPart) {
  LOAD[b2].PC = 5.0;
  LOAD[b2].FIP = 0.5;
  LOADBK[b2] = LOADBK_REC{};
  LOADBK[b2].FIP = {0.9, 0.9};
  set_voltage(b2, 0.8);
  LOAD_BACKUP_SAVE();
  options(1, 1);
  LOAD_MODEL_APPLY();
  LOAD_BACKUP_RESTORE();
  EXPECT_EQ(LOAD[b2].PC, 5.0);
  EXPECT_EQ(LOAD[b2].FIP, 0.5);
  EXPECT_EQ(LOADBK[b2].FIP[0], 0.9);
  EXPECT_EQ(LOADBK[b2].FIP[1], 0.9);
}

// Re-totalling a bus (a unit switched off by a contingency event) leaves
// the pre-run save alone: a solve that applies "Original" without saving
// again converts the bus to the fractions of that save. Units of 1.0 pu,
// one constant Z and one constant P, saved as fZ = 0.5; with the Z unit
// off the bus is 1.0 pu of constant P, which draws 1.0 at V = 0.9, so the
// base under fZ = 0.5 is 1 / (1 + 0.5 (0.81 - 1)) = 1 / 0.905.
TEST_F(LoadModels, OriginalWithoutSaveKeepsTheLastSaveAfterAUnitSwitch) {
  add_load(1, {.id = "A ", .pl = 1.0, .fzp = 1.0});
  add_load(1, {.id = "B ", .pl = 1.0});
  ASSERT_EQ(LOAD[b1].FZP, 0.5);
  LOAD_BACKUP_SAVE();
  int status = -1;
  LOADUNIT_SWITCH_OFF(b1, id2("A "), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(LOAD[b1].PC, 1.0);
  EXPECT_EQ(LOAD[b1].FZP, 0.0);
  EXPECT_EQ(LOADBK[b1].FZP[0], 0.5);
  options(0, 0);
  set_voltage(b1, 0.9);
  LOAD_MODEL_APPLY();
  EXPECT_EQ(LOAD[b1].FIP, 0.0);
  EXPECT_EQ(LOAD[b1].FZP, 0.5);
  EXPECT_NEAR(LOAD[b1].PC, 1.0 / 0.905, 1e-12);
  LOAD_BACKUP_RESTORE();
  EXPECT_EQ(LOAD[b1].FZP, 0.0);
  EXPECT_NEAR(LOAD[b1].PC, 1.0, 1e-12);
}

// Constant-power loads under a constant-power model keep their bases bit
// for bit through a run, wherever the voltage goes; under constant Z they
// convert with the square of the voltage and come back to what they draw at
// the final voltage.
TEST_F(LoadModels, ConstantPowerLoadsThroughARun) {
  struct Row {
    int option;
    double v_start, v_end, pc_run, pc_after;
  };
  const double p = 1.3;
  const Row rows[] = {
      {0, 0.93, 1.07, p, p},
      {3, 1.07, 0.93, p, p},
      {1, 0.93, 1.07, p / (0.93 * 0.93), p / (0.93 * 0.93) * (1.07 * 1.07)},
  };
  for (const Row& r : rows) {
    reset_case();
    b1 = add_bus(1, 0);
    add_load(1, {.pl = p, .ql = 0.4});
    LOAD_BACKUP_SAVE();
    options(r.option, r.option);
    set_voltage(b1, r.v_start);
    LOAD_MODEL_APPLY();
    if (r.option == 1) {
      EXPECT_NEAR(LOAD[b1].PC, r.pc_run, 1e-12) << r.option;
      EXPECT_EQ(LOAD[b1].FZP, 1.0) << r.option;
    } else {
      EXPECT_EQ(LOAD[b1].PC, p) << r.option;
      EXPECT_EQ(LOAD[b1].QC, 0.4) << r.option;
    }
    set_voltage(b1, r.v_end);
    LOAD_BACKUP_RESTORE();
    if (r.option == 1) {
      EXPECT_NEAR(LOAD[b1].PC, r.pc_after, 1e-12) << r.option;
    } else {
      EXPECT_EQ(LOAD[b1].PC, p) << r.option;
      EXPECT_EQ(LOAD[b1].QC, 0.4) << r.option;
    }
    EXPECT_EQ(LOAD[b1].FIP, 0.0) << r.option;
    EXPECT_EQ(LOAD[b1].FZP, 0.0) << r.option;
    EXPECT_EQ(LOAD[b1].FZQ, 0.0) << r.option;
  }
}

TEST_F(LoadModels, ZeroVoltageLeavesTheLoadUnconverted) {
  add_load(1, {.pl = 1.0, .fip = 0.0, .fzp = 0.0});
  LOAD_BACKUP_SAVE();
  options(1, 1);
  set_voltage(b1, 0.0);
  LOAD_MODEL_APPLY();
  EXPECT_TRUE(std::isfinite(LOAD[b1].PC));
  EXPECT_EQ(LOAD[b1].PC, 1.0);
  LOAD_BACKUP_RESTORE();
  EXPECT_EQ(LOAD[b1].PC, 1.0);
  EXPECT_EQ(LOAD[b1].FZP, 0.0);
}

// The way a Newton run ends: restore the entered fractions with recomputed
// bases, then carry the bus totals to the units. The units then sum to the
// bus totals, and a sequence of runs neither drifts nor changes the fractions
// of the units.
TEST_F(LoadModels, RunsCarryBusTotalsToUnitsWithoutDrift) {
  add_load(1, {.id = "1 ", .pl = 0.6, .ql = 0.2, .fip = 0.2, .fzp = 0.5, .fiq = 0.0, .fzq = 1.0});
  add_load(1, {.id = "2 ", .pl = 0.9, .ql = 0.3, .fip = 0.8, .fzp = 0.0, .fiq = 0.5, .fzq = 0.5});
  add_load(1, {.id = "3 ", .pl = 0.4, .ql = 0.1, .fip = 0.1, .fzp = 0.1, .stat = false});
  add_load(2, {.pl = 1.2, .ql = 0.5, .fip = 0.3, .fzp = 0.3, .fiq = 0.3, .fzq = 0.3});

  const double voltages[][2] = {{0.97, 1.01}, {0.91, 0.95}, {1.03, 0.99}, {1.0, 1.0}, {0.88, 1.04}};
  for (int run = 0; run < 200; ++run) {
    const double v1 = voltages[run % 5][0];
    const double v2 = voltages[run % 5][1];
    set_voltage(b1, 1.0);
    set_voltage(b2, 1.0);
    LOAD_EVAL_ALL_BUSES();
    LOAD_BACKUP_SAVE();
    options(run % 4, (run + 1) % 4);
    LOAD_MODEL_APPLY();
    set_voltage(b1, v1);
    set_voltage(b2, v2);
    LOAD_EVAL_ALL_BUSES();
    const double run_p1 = LOAD[b1].PCV;
    const double run_q2 = LOAD[b2].QCV;
    LOAD_BACKUP_RESTORE();
    LOAD_SPREAD_TO_UNITS_ALL();
    LOAD_EVAL_ALL_BUSES();
    EXPECT_NEAR(LOAD[b1].PCV, run_p1, 1e-12) << "run " << run;
    EXPECT_NEAR(LOAD[b2].QCV, run_q2, 1e-12) << "run " << run;

    // Units and bus totals agree both ways.
    EXPECT_NEAR(LOADUNIT_SUM_P(b1), LOAD[b1].PC, 1e-12);
    EXPECT_NEAR(LOADUNIT_SUM_Q(b1), LOAD[b1].QC, 1e-12);
    const LOAD_REC bus_totals = LOAD[b1];
    LOAD_SUM_UNITS(b1);
    EXPECT_NEAR(LOAD[b1].PC, bus_totals.PC, 1e-12);
    EXPECT_NEAR(LOAD[b1].FIP, bus_totals.FIP, 1e-12);
    EXPECT_NEAR(LOAD[b1].FZQ, bus_totals.FZQ, 1e-12);
  }
  // Units keep their entered fractions and their shares.
  EXPECT_EQ(LOADUNIT[1].FIP, 0.2);
  EXPECT_EQ(LOADUNIT[2].FIQ, 0.5);
  EXPECT_NEAR(LOADUNIT[1].PL / LOADUNIT[2].PL, 0.6 / 0.9, 1e-12);
  // A run ending at flat voltage after "Original" gives back the entered load.
  set_voltage(b1, 1.0);
  set_voltage(b2, 1.0);
  const double flat_p = LOAD[b2].PC;
  LOAD_BACKUP_SAVE();
  options(0, 0);
  LOAD_MODEL_APPLY();
  LOAD_BACKUP_RESTORE();
  LOAD_SPREAD_TO_UNITS_ALL();
  EXPECT_NEAR(LOAD[b2].PC, flat_p, 1e-12);
}

// The end of a solution does both steps in one walk, bus by bus: the same
// loads, fractions, pairs and units bit for bit as the two walks, for every
// pair of options, buses with and without units, a unit out of service and
// one at zero load.
TEST_F(LoadModels, OneWalkRestoreAndSpreadEqualsTheTwoWalks) {
  const int b3 = add_bus(3, 0);
  add_load(1, {.id = "1 ", .pl = 0.6, .ql = 0.2, .fip = 0.2, .fzp = 0.5, .fiq = 0.0, .fzq = 1.0});
  add_load(1, {.id = "2 ", .pl = 0.9, .ql = 0.3, .fip = 0.8, .fzp = 0.0, .fiq = 0.5, .fzq = 0.5});
  add_load(1, {.id = "3 ", .pl = 0.4, .ql = 0.1, .fip = 0.1, .fzp = 0.1, .stat = false});
  add_load(3, {.pl = 0.0, .ql = 0.7, .fiq = 0.4});
  struct State {
    std::vector<LOAD_REC> load;
    std::vector<LOADBK_REC> backup;
    std::vector<LOADUNIT_REC> unit;
  };
  const auto take = [&] {
    State t;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      t.load.push_back(LOAD[i]);
      t.backup.push_back(LOADBK[i]);
    }
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) t.unit.push_back(LOADUNIT[u]);
    return t;
  };
  const auto put = [&](const State& t) {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      LOAD[i] = t.load[static_cast<std::size_t>(i - 1)];
      LOADBK[i] = t.backup[static_cast<std::size_t>(i - 1)];
    }
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) LOADUNIT[u] = t.unit[static_cast<std::size_t>(u - 1)];
  };
  // The values either step writes or reads, compared bit for bit.
  const auto values = [](const State& t) {
    std::vector<double> v;
    for (const LOAD_REC& r : t.load) v.insert(v.end(), {r.PC, r.QC, r.FIP, r.FZP, r.FIQ, r.FZQ, double(r.LIST)});
    for (const LOADBK_REC& r : t.backup) {
      v.insert(v.end(), {r.FIP[0], r.FIP[1], r.FZP[0], r.FZP[1], r.FIQ[0], r.FIQ[1], r.FZQ[0], r.FZQ[1]});
    }
    for (const LOADUNIT_REC& u : t.unit) v.insert(v.end(), {u.PL, u.QL, double(u.STATUS), double(u.NEXT)});
    return v;
  };
  const auto same = [&](const State& a, const State& b) {
    const std::vector<double> x = values(a), y = values(b);
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  for (int mw = 0; mw < 4; ++mw) {
    for (int mvar = 0; mvar < 4; ++mvar) {
      set_voltage(b1, 1.0);
      set_voltage(b2, 1.0);
      set_voltage(b3, 1.0);
      LOAD_EVAL_ALL_BUSES();
      LOAD_BACKUP_SAVE();
      options(mw, mvar);
      LOAD_MODEL_APPLY();
      set_voltage(b1, 0.93);
      set_voltage(b2, 1.04);
      set_voltage(b3, 0.97);
      // A total that the solution moved, for the spread to carry.
      LOAD[b1].PC *= 1.1;
      const State before = take();
      LOAD_BACKUP_RESTORE();
      LOAD_SPREAD_TO_UNITS_ALL();
      const State two_walks = take();
      put(before);
      LOAD_BACKUP_RESTORE_AND_SPREAD();
      EXPECT_TRUE(same(take(), two_walks)) << "options " << mw << " " << mvar;
      EXPECT_FALSE(same(take(), before)) << "options " << mw << " " << mvar;
    }
  }
}

TEST_F(LoadModels, SpreadLeavesUnitsAloneWhenTotalsDidNotChange) {
  add_load(1, {.id = "1 ", .pl = 1.0, .ql = 0.5});
  add_load(1, {.id = "2 ", .pl = 2.0, .ql = 0.0, .stat = false});
  LOAD_SPREAD_TO_UNITS_ALL();
  EXPECT_EQ(LOADUNIT[1].PL, 1.0);
  EXPECT_EQ(LOADUNIT[2].PL, 2.0);
  EXPECT_EQ(LOADUNIT[1].QL, 0.5);
}

TEST_F(LoadModels, SpreadScalesEveryUnitByTheBusRatio) {
  add_load(1, {.id = "1 ", .pl = 0.5});
  add_load(1, {.id = "2 ", .pl = 1.5});
  add_load(1, {.id = "3 ", .pl = 0.7, .stat = false});
  add_load(2, {.id = "1 ", .pl = 0.0, .ql = 0.3});
  LOAD[b1].PC = 2.4;
  LOAD[b2].PC = 1.0;  // in-service units sum to 0: ratio 1
  LOAD_SPREAD_TO_UNITS_ALL();
  EXPECT_NEAR(LOADUNIT[1].PL, 0.6, 1e-12);
  EXPECT_NEAR(LOADUNIT[2].PL, 1.8, 1e-12);
  EXPECT_NEAR(LOADUNIT[3].PL, 0.84, 1e-12);
  EXPECT_EQ(LOADUNIT[4].PL, 0.0);
}

TEST(LoadPercents, NormalisationTable) {
  reset_case();
  add_bus(5, 0);
  struct Case {
    int ip, zp, iq, zq;
    int eip, ezp, eiq, ezq;
    std::vector<std::string> lines;
  } cases[] = {
      {150, 0, 0, 0, 100, 0, 0, 0,
       {"Warning(Load): Percentages of bus     5    MW load > 100. They were normalized."}},
      {60, 60, 0, 0, 50, 50, 0, 0,
       {"Warning(Load): Percentages of bus     5    MW load > 100. They were normalized."}},
      {40, 60, 30, 70, 40, 60, 30, 70, {}},
      {0, 0, 70, 50, 0, 0, 58, 42,
       {"Warning(Load):Percentages of bus     5    MVAR load > 100. They were normalized"}},
  };
  for (Case& c : cases) {
    const auto lines = messages_of([&] { LOAD_NORMALISE_PERCENTS(EXTNUM{5, 0}, c.ip, c.zp, c.iq, c.zq); });
    EXPECT_EQ(c.ip, c.eip);
    EXPECT_EQ(c.zp, c.ezp);
    EXPECT_EQ(c.iq, c.eiq);
    EXPECT_EQ(c.zq, c.ezq);
    EXPECT_EQ(lines, c.lines);
  }
  int ip = 80, zp = 40, iq = 0, zq = 0;
  const auto area = messages_of([&] { LOAD_NORMALISE_PERCENTS(EXTNUM{}, ip, zp, iq, zq); });
  EXPECT_EQ(ip, 66);
  EXPECT_EQ(zp, 34);
  ASSERT_EQ(area.size(), 1u);
  EXPECT_EQ(area[0], "Warning(Load): Percentages of area MW load > 100. They were normalized.");
}

TEST(LoadShares, MotorTakesItsShareOfTheStaticLoad) {
  reset_case();
  const int b = add_bus(1, 0);
  LOAD[b].PC = 2.0;
  LOAD[b].QC = 1.0;
  EXPECT_NEAR(LOAD_TAKE_P_SHARE(b, 0.3), 0.6, 1e-12);
  EXPECT_NEAR(LOAD[b].PC, 1.4, 1e-12);
  LOAD_REDUCE_Q(b, 0.25);
  EXPECT_NEAR(LOAD[b].QC, 0.75, 1e-12);
}

}  // namespace
}  // namespace kelvora
