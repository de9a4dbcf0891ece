// Switching static var compensator SVC02 on a bus's discrete shunt device:
// data lines read, checked and written back; the starting position on the
// device's ladder of units and the voltage band; at rest at the power-flow
// point with the device's susceptance carried by the model; the ladder walk
// of one unit per decision with its delays; after a load step the units
// switched in bring the voltage back into the band, where a closed-form
// solve of the two-bus network puts it.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "pass_run.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/run/tdsrun.h"
#include "network/shunt/shunt.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// A stiff source at bus 1 feeding the load bus 2 through a reactance; bus 2
// carries a discrete shunt device: one reactor set (1 x -0.2 pu) and two
// capacitor sets (3 x 0.1 and 2 x 0.15 pu), two capacitor units in.
class Svc02Sim : public ::testing::Test {
 protected:
  static constexpr double kX = 0.2;
  static constexpr double kB0 = 0.2;
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    MSG_SUPPRESS_FLAG = L_TRUE;
    pftest::new_case();
    pftest::add_bus(1, 3, 1.0, 0.0);
    pftest::add_bus(2, 0);
    pftest::add_gen(1, 1.0, 0.2, -5.0, 5.0, 10.0);
    pftest::add_load(2, 0.8, 0.4);
    pftest::add_branch(1, 2, 0.0, kX, 0.0);
    ASSERT_NO_FATAL_FAILURE(pftest::finish());
    set_device({-0.2, 0.1, 0.15}, {1, 3, 2}, kB0);
    PRM_MISMATCH_TOL = 1e-11;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(PF_RESULT_CODE, 0);
    ASSERT_EQ(BUS[2].BSHT, kB0);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
    TDS_EVENTS_CLEAR();
    TDS_EVENTS_INIT();
  }
  void TearDown() override {
    passtest::stop();
    TDS_EVENTS_CLEAR();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  // The device at bus 2 (added once, then rewritten): unit susceptances and
  // counts of the first sets, the present susceptance; discrete control
  // with a band the power flow never acts on.
  static void set_device(std::vector<double> b, std::vector<int> nb, double bo, int mode = 1) {
    int d = SHUNT_INDEX_AT_BUS(EXTNUM{2, 0});
    if (d == 0) {
      SHUNT_RECORD_DEFAULT(SHUNT_TEMP);
      SHUNT_TEMP.SHTBUS = EXTNUM{2, 0};
      int status = 0;
      SHUNT_ADD_FROM_TEMP(status);
      ASSERT_EQ(status, 0);
      d = SHUNT_INDEX_AT_BUS(EXTNUM{2, 0});
      ASSERT_GT(d, 0);
    }
    SHUNT_REC& s = SHUNT[d];
    s.B.fill(0.0);
    s.NB.fill(0);
    s.BMAX = s.BMIN = 0.0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      s.B[j] = b[j];
      s.NB[j] = nb[j];
      (b[j] >= 0.0 ? s.BMAX : s.BMIN) += b[j] * nb[j];
    }
    s.MODE = mode;
    s.BO = bo;
    s.VMAX = 1.5;
    s.VMIN = 0.5;
    s.STATUS = L_TRUE;
    BUS[2].BSHT = bo;
  }
  static SHUNT_REC& device() { return SHUNT[SHUNT_INDEX_AT_BUS(EXTNUM{2, 0})]; }
  static void read_svc(const std::string& lines) {
    ASSERT_NO_FATAL_FAILURE(passtest::read_record(SVC02_TYPE, lines));
  }
  static void start() {
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES(), [] { DYN_GEN_TO_SHUNT(); }));
  }
  static cplx voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

TEST_F(Svc02Sim, DataLinesReadCheckedAndWrittenBack) {
  struct Case {
    const char* lines;
    int status;
    double fq, vmax, vmin, pthi, ptlo, btcl, btop;
  } cases[] = {
      {"2 xx 60\n 1.05 0.95 2 3 0.5 0.1\n", 0, 0.6, 1.05, 0.95, 2.0, 3.0, 0.5, 0.1},
      // Fq not above 0 is all of it; negative times become 0 silently.
      {"2 xx 0\n 0.05 -0.05 -1 0.2 -0.3 -4\n", 0, 1.0, 0.05, -0.05, 0.0, 0.2, 0.0, 0.0},
      // Crossed limits are reported and kept; Vmax 0 takes the device's later.
      {"2 xx 100\n 0 0.95 1 1 1 1\n", status::PARAM_DEFAULTED, 1.0, 0.0, 0.95, 1.0, 1.0, 1.0, 1.0},
      // A bus number that names no bus is resolved by the name.
      {"77 BUS-2 50\n 1.1 0.9 1 1 1 1\n", 0, 0.5, 1.1, 0.9, 1.0, 1.0, 1.0, 1.0},
  };
  BUS[2].NAME = "BUS-2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(SVC_COUNT(), 1);
    const CE_REC& r = CE[1];
    EXPECT_EQ(r.bus, (EXTNUM{2, 0}));
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.shunt, SHUNT_INDEX_AT_BUS(EXTNUM{2, 0}));
    for (auto [x, y] : {std::pair{r.Fq, c.fq}, {r.Vmax, c.vmax}, {r.Vmin, c.vmin}, {r.PThi, c.pthi},
                        {r.PTlo, c.ptlo}, {r.BTcl, c.btcl}, {r.BTop, c.btop}})
      EXPECT_NEAR(x, y, 1e-15);
    const DIN_REC& e = DIN[r.din];
    EXPECT_EQ(e.category, DYN_CAT_SVC);
    EXPECT_EQ(e.type, SVC02_TYPE);
    EXPECT_EQ(e.states, 0);
    EXPECT_EQ(e.id.view(), "1 ");
    // Write, read back, write again: the same lines and the same record.
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, r.din, arg);
    EXPECT_EQ(arg, 1);
    EXPECT_EQ(DYN_EDIT_NF0, 3);
    EXPECT_EQ(DYN_EDIT_NF1, 6);
    EXPECT_EQ(TITL0[4].view().substr(0, 4), "void");
    EXPECT_EQ(TITL1[5].view().substr(0, 7), "BTcl(s)");
    const std::string a1 = DYN_EDIT_LINE, b1 = DBF1[1];
    EXPECT_NE(a1.find(" xx "), std::string::npos);
    const CE_REC before = r;
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read_svc(a1 + "\n" + b1 + "\n"));
    ASSERT_EQ(SVC_COUNT(), 1);
    for (auto [x, y] : {std::pair{before.Fq, CE[1].Fq}, {before.Vmax, CE[1].Vmax}, {before.Vmin, CE[1].Vmin},
                        {before.PThi, CE[1].PThi}, {before.PTlo, CE[1].PTlo}, {before.BTcl, CE[1].BTcl},
                        {before.BTop, CE[1].BTop}})
      EXPECT_EQ(x, y);
    DYN_MODEL_CALL(DYN_MODE_EDIT_FORMAT, CE[1].din, arg);
    EXPECT_EQ(DYN_EDIT_LINE, a1);
    EXPECT_EQ(DBF1[1], b1);
  }
}

TEST_F(Svc02Sim, UnreadableLinesAndBusWithoutDevice) {
  struct Case {
    const char* lines;
    int status;
    const char* message = nullptr;
  } cases[] = {
      {"2 xx 100\n 1.1 abc 1 1 1 1\n", status::READ_ERROR, "Error(SVC02   ): Incorrect parameters for "},
      {"2 xx 100\n", status::READ_ERROR},
      // A line that ends before its last value is refused, not completed with zeros.
      {"2 xx\n 1.1 0.9 1 1 1 1\n", status::READ_ERROR, "Error(SVC02   ): End of File. Data for "},
      {"2 xx 100\n 1.1 0.9 1 1 1\n", status::READ_ERROR, "Error(SVC02   ): End of File. Data for "},
      // No shunt device at bus 1: dropped, no status.
      {"1 xx 100\n 1.1 0.9 1 1 1 1\n", 0},
      // No bus at all: dropped by the registration with its warning.
      {"99 xx 100\n 1.1 0.9 1 1 1 1\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    DYN_REGISTRY_CLEAR();
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_EQ(SVC_COUNT(), 0);
    EXPECT_EQ(DIN_COUNT(), 0);
    if (c.message != nullptr) EXPECT_EQ(bustest::count_messages(c.message), 1);
  }
  // An edit to a bus without a device is not applied; a good one is.
  DYN_REGISTRY_CLEAR();
  ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 1.1 0.9 1 1 1 1\n"));
  const int din = CE[1].din;
  DYN_SET_LINE(DYN_EDIT_LINE, "1 xx 100");
  DYN_SET_LINE(DBF1[1], " 1.2 0.8 2 2 2 2");
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
  EXPECT_EQ(CE[1].bus, (EXTNUM{2, 0}));
  EXPECT_EQ(CE[1].Vmax, 1.1);
  DYN_SET_LINE(DYN_EDIT_LINE, "2 xx 40");
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, din, arg);
  EXPECT_EQ(CE[1].Vmax, 1.2);
  EXPECT_EQ(CE[1].PThi, 2.0);
  EXPECT_NEAR(CE[1].Fq, 0.4, 1e-15);
  EXPECT_EQ(CE[1].din, din);
}

// Starting position on the ladder (sets taken in order, a partial sum past
// the starting susceptance stops the walk) and the voltage band: absolute,
// offsets from the starting voltage, or the device's own.
TEST_F(Svc02Sim, StartsAtRestOnItsLadderPosition) {
  struct Case {
    std::vector<double> b;
    std::vector<int> nb;
    double bo;
    int set, units;
  } cases[] = {
      {{-0.2, 0.1, 0.15}, {1, 3, 2}, 0.2, 2, 2},
      {{-0.2, 0.1, 0.15}, {1, 3, 2}, 0.45, 3, 1},
      {{-0.2, 0.1, 0.15}, {1, 3, 2}, 0.0, 2, 0},
      {{-0.2, 0.1, 0.15}, {1, 3, 2}, -0.2, 1, 1},
      // Between two sums: one unit taken, the susceptance kept as it is.
      {{0.2}, {4}, 0.3, 1, 1},
      // Reactor set 1, capacitor sets 2 to 4; two reactor units in.
      {{-0.1, 0.1, 0.1, 0.1}, {3, 2, 2, 2}, -0.2, 1, 2},
      // Every set a reactor.
      {{-0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0.0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bo);
    ASSERT_NO_FATAL_FAILURE(set_device(c.b, c.nb, c.bo));
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    ASSERT_EQ(status, 0);
    ASSERT_NEAR(BUS[2].BSHT, c.bo, 1e-15);
    DYN_REGISTRY_CLEAR();
    LOADIN_ALLOC(status);
    passtest::add_infinite_bus();
    ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 0.03 -0.02 1 1 1 1\n"));
    ASSERT_NO_FATAL_FAILURE(start());
    const CE_REC& r = CE[1];
    ASSERT_TRUE(IS_TRUE(r.active));
    EXPECT_EQ(r.set, c.set);
    EXPECT_EQ(r.units, c.units);
    EXPECT_EQ(r.Bsim, c.bo);
    // Offsets became absolute around the starting voltage.
    EXPECT_NEAR(r.Vmax, BUS[2].UM + 0.03, 1e-12);
    EXPECT_NEAR(r.Vmin, BUS[2].UM - 0.02, 1e-12);
    // The model carries the device's susceptance: the point holds.
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    passtest::stop();
  }
  // The band read as offsets stays where the first run put it.
  const double vmax = CE[1].Vmax, vmin = CE[1].Vmin;
  BUS[2].UM += 0.01;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(CE[1].Vmax, vmax);
  EXPECT_EQ(CE[1].Vmin, vmin);
  passtest::stop();
  // Vmax 0: the device's limits.
  CE[1].Vmax = 0.0;
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(CE[1].Vmax, 1.5);
  EXPECT_EQ(CE[1].Vmin, 0.5);
}

// A device not in discrete control, or out of service, lets the instance drop
// out of the run; the network then carries the device's susceptance as a
// fixed shunt and the point still holds.
TEST_F(Svc02Sim, DropsOutWithoutADiscreteDeviceInService) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    DYN_REGISTRY_CLEAR();
    int status = 0;
    LOADIN_ALLOC(status);
    passtest::add_infinite_bus();
    ASSERT_NO_FATAL_FAILURE(set_device({-0.2, 0.1, 0.15}, {1, 3, 2}, kB0));
    ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 1.1 0.9 0 0 0 0\n"));
    if (variant == 0) device().MODE = 0;
    if (variant == 1) device().MODE = 2;
    if (variant == 2) device().STATUS = L_FALSE;
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(IS_TRUE(CE[1].active));
    EXPECT_FALSE(IS_TRUE(DIN[CE[1].din].active));
    EXPECT_LT(passtest::largest_mismatch(), 1e-9);
    passtest::stop();
  }
}

// At rest: nothing is switched in a flat run, no event is scheduled, the
// network stays where the power flow left it; the Jacobian of the whole
// network (the model adds none of its own) still matches differences.
TEST_F(Svc02Sim, FlatRunSwitchesNothing) {
  passtest::add_infinite_bus();
  ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 0.02 -0.02 0 0 0.1 0.1\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(passtest::expect_jacobian_matches_differences(2e-6));
  const int base = PAREV_COUNT;  // the list's end entry
  const passtest::Run run = passtest::run(5.0, {}, true);
  EXPECT_NEAR(run.t, 5.0, 1e-9);
  EXPECT_LT(run.drift, 1e-9);
  EXPECT_EQ(PAREV_COUNT, base);
  EXPECT_EQ(CE[1].Bsim, kB0);
  EXPECT_EQ(CE[1].set, 2);
  EXPECT_EQ(CE[1].units, 2);
}

// The ladder one decision at a time, with the voltage held outside the band:
// each decision switches one unit, the network gets it after the unit's
// closing (in) or opening (out) time, and no decision is taken meanwhile.
TEST_F(Svc02Sim, LadderWalksOneUnitPerDecision) {
  // Reactor set 1 (3 units), capacitor sets 2 to 4; two reactor units in.
  ASSERT_NO_FATAL_FAILURE(set_device({-0.1, 0.05, 0.07, 0.11}, {3, 2, 1, 1}, -0.2));
  passtest::add_infinite_bus();
  // Binary-exact times: PThi 6 steps, PTlo 4, closing 4, opening 2.
  ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 1.5 1.4 0.375 0.25 0.25 0.125\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  CE_REC& r = CE[1];
  ASSERT_EQ(r.set, 1);
  ASSERT_EQ(r.units, 2);
  const int base = PAREV_COUNT;  // the list's end entry
  const double h = 0.0625;
  TDS_SET_STEP(h);
  TDS_TIME = 1.0;
  // Low voltage: raise until the device is at its top.
  struct Move {
    double db, delay;
    int set, units;
  } up[] = {{0.1, 0.125, 1, 1}, {0.1, 0.125, 1, 0},  {0.05, 0.25, 2, 1}, {0.05, 0.25, 2, 2},
            {0.07, 0.25, 3, 1}, {0.11, 0.25, 4, 1}};
  double b = -0.2;
  int events = 0;
  for (const Move& m : up) {
    SCOPED_TRACE(b);
    // The pick-up time runs: 0.25 s is passed at the fifth step.
    int steps = 0;
    while (r.Bsim == b) {
      ++steps;
      int arg = 0;
      DYN_MODEL_CALL(DYN_MODE_LIMITS, r.din, arg);
      ASSERT_LT(steps, 100);
      TDS_TIME += h;
    }
    // Waiting for the previous unit first (its delay), then the pick-up.
    const int delay_steps = events == 0 ? 0 : static_cast<int>(up[events - 1].delay / h);
    EXPECT_EQ(steps, delay_steps + 5);
    EXPECT_NEAR(r.Bsim - b, m.db, 1e-15);
    EXPECT_EQ(r.set, m.set);
    EXPECT_EQ(r.units, m.units);
    ASSERT_EQ(PAREV_COUNT, base + ++events);
    const EVENT_REC& e = PAREV[PAREV_COUNT];
    EXPECT_EQ(e.EVENTTYPE, EVENT_TYPE_ADD_BUS_Y);
    EXPECT_EQ(e.B1, (EXTNUM{2, 0}));
    EXPECT_EQ(e.V1, 0.0);
    EXPECT_NEAR(e.V2, m.db, 1e-15);
    // Placed after the end of the deciding step (TDS_TIME still its start).
    EXPECT_NEAR(e.TIME, TDS_TIME + m.delay, 1e-12);
    b = r.Bsim;
  }
  // At the top of the ladder (Bmax 0.28) nothing more is raised.
  EXPECT_NEAR(r.Bsim, device().BMAX, 1e-12);
  for (int s = 0; s < 40; ++s) {
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_LIMITS, r.din, arg);
  }
  EXPECT_EQ(PAREV_COUNT, base + events);
  EXPECT_EQ(r.t_low, 0.0);
  // High voltage now: the last capacitor unit goes out first (opening time).
  r.Vmin = 0.1;
  r.Vmax = 0.2;
  int steps = 0;
  while (PAREV_COUNT == base + events) {
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_LIMITS, r.din, arg);
    ASSERT_LT(++steps, 100);
  }
  EXPECT_EQ(steps, 7);  // more than 0.3 s above the band
  EXPECT_NEAR(PAREV[PAREV_COUNT].V2, -0.11, 1e-15);
  EXPECT_EQ(r.set, 3);
  EXPECT_EQ(r.units, 1);
  // Inside the band, or a zero step: the timers do not run.
  r.Vmin = 0.0;
  r.Vmax = 5.0;
  r.t_oper = 0.0;
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_LIMITS, r.din, arg);
  EXPECT_EQ(r.t_high, 0.0);
  r.Vmax = 0.2;
  TDS_SET_STEP(0.0);
  DYN_MODEL_CALL(DYN_MODE_LIMITS, r.din, arg);
  EXPECT_EQ(r.t_high, 0.0);
}

// With the run's event list full a decision switches nothing: the device
// keeps the susceptance the network has.
TEST_F(Svc02Sim, FullEventListSwitchesNothing) {
  passtest::add_infinite_bus();
  ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 1.5 1.4 0 0 0.25 0.125\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  while (TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, EXTNUM{1, 0}, EXTNUM{}, FText<2>("0 "), 0.0, 0.0, 99.0, 0.0)) {
  }
  const int count = PAREV_COUNT;
  TDS_SET_STEP(0.0625);
  for (int k = 0; k < 4; ++k) {
    int arg = 0;
    DYN_MODEL_CALL(DYN_MODE_LIMITS, CE[1].din, arg);
  }
  EXPECT_EQ(PAREV_COUNT, count);
  EXPECT_EQ(CE[1].Bsim, kB0);
  EXPECT_EQ(CE[1].set, 2);
  EXPECT_EQ(CE[1].units, 2);
}

// A load step pulls the voltage below the band: after the pick-up time a
// unit is ordered, it reaches the network after its closing time, and the
// units go in one by one until the voltage is back inside the band. The
// final voltage is that of the two-bus network with the switched
// susceptance, solved in closed form.
TEST_F(Svc02Sim, LoadStepSwitchesUnitsUntilTheVoltageIsInsideTheBand) {
  passtest::add_infinite_bus();
  const double pt = 0.3, bt = 0.2;
  ASSERT_NO_FATAL_FAILURE(read_svc("2 xx 100\n 0.05 -0.01 " + std::to_string(pt) + " " + std::to_string(pt) +
                                   " " + std::to_string(bt) + " " + std::to_string(bt) + "\n"));
  ASSERT_NO_FATAL_FAILURE(start());
  const CE_REC& r = CE[1];
  // Source behind its reactance, from the power-flow point.
  const double xs = BINF[1].X;
  const cplx v1 = std::polar(BUS[1].UM, BUS[1].UA);
  const cplx e = v1 + cplx(0.0, xs) * std::conj(cplx(GEN[1].PG, GEN[1].QG) / v1);
  const double db = -0.3;  // a reactor switched in with the load
  const cplx yl = cplx(0.8, -0.4) / (BUS[2].UM * BUS[2].UM) + cplx(0.0, db);
  const cplx ys = 1.0 / cplx(0.0, kX + xs);
  auto v2_of = [&](double b) { return std::abs(e * ys / (ys + yl + cplx(0.0, b))); };
  // Units in ladder order from position (2, 2): the third of set 2, then set 3.
  const double ladder[] = {0.1, 0.15, 0.15};
  double b = kB0;
  int n = 0;
  while (n < 3 && v2_of(b) < r.Vmin) b += ladder[n++];
  ASSERT_GE(n, 2);  // the step needs more than one unit, and the ladder can reach the band
  ASSERT_GE(v2_of(b), r.Vmin);
  ASSERT_LE(v2_of(b), r.Vmax);

  TDS_NET_ADD_SHUNT(2, 0.0, db);
  const int base = PAREV_COUNT;  // the list's end entry
  const passtest::Run run = passtest::run(6.0, {}, true);
  EXPECT_NEAR(run.t, 6.0, 1e-9);
  EXPECT_EQ(PAREV_COUNT - base, n);
  EXPECT_NEAR(r.Bsim, b, 1e-12);
  EXPECT_NEAR(std::abs(voltage(2)), v2_of(b), 1e-6);
  // Each unit ordered at least the pick-up time after the previous one
  // reached the network (its delay), and reaching it the closing time later.
  double previous = 0.0;
  for (int k = 1; k <= PAREV_COUNT - base; ++k) {
    const EVENT_REC& ev = PAREV[base + k];
    EXPECT_NEAR(ev.V2, ladder[k - 1], 1e-15);
    EXPECT_GT(ev.TIME, previous + pt + bt - 1e-9) << k;
    previous = ev.TIME;
  }
}

// A file that ends inside a record: the identification line is parsed
// first, so a missing parameter line is reported under the bus just read,
// not the one an earlier record left; an identification line that does not
// read is reported under the bus the staged record holds.
TEST_F(Svc02Sim, AFileEndingInsideARecordNamesTheBusJustRead) {
  const std::string earlier = "2 xx 100\n 1.1 0.9 1 1 1 1\n";
  struct Case {
    const char* what;
    bool after;  // the earlier record (bus 2) read first
    std::string lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"identification line alone at the end", false, "2 xx 100\n",
       {"Error(SVC02   ): End of File. Data for      2   could not be read."}},
      {"after a record at another bus", true, "1 xx 100\n",
       {"Error(SVC02   ): End of File. Data for      1   could not be read."}},
      {"nothing after the keyword", true, "", {"Error(SVC02   ): End of File. Data for      2   could not be read."}},
      {"unreadable identification line at the end", true, "1 xx abc\n",
       {"Error(SVC02   ): Incorrect parameters for      2   . Check Format."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DYN_REGISTRY_CLEAR();
    int count = 0;
    if (c.after) {
      ASSERT_NO_FATAL_FAILURE(read_svc(earlier));
      ASSERT_EQ(DYN_STATUS, 0);
      count = 1;
    }
    ASSERT_EQ(SVC_COUNT(), count);
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ASSERT_NO_FATAL_FAILURE(read_svc(c.lines));
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    EXPECT_EQ(SVC_COUNT(), count);
    EXPECT_EQ(bustest::messages(), c.messages);
  }
}

}  // namespace
}  // namespace kelvora
