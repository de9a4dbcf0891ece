// Generator trips and load steps during a run against the same change made
// to the case before the run: after the event, the network matrix and the
// network residual Y·V - I at the same bus voltages must be those of the
// simulation started from the changed case.
//
// The case: an infinite bus at 101, classical machines at 102 and 103, three
// lines, loads at 102 and 103 and a third bus 104 of another area with a load.

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/threads/run_flags.h"
#include "ctg_fixture.h"
#include "pass_run.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// What the simulation network looks like at the present voltages.
struct Snapshot {
  std::vector<std::vector<cplx>> y;  // the matrix, from Y·e_k
  std::vector<cplx> mismatch;        // Y·V - I per bus
  double pe102 = 0.0;                // electrical power of the machine at 102
};

Snapshot snapshot() {
  Snapshot s;
  s.y = ctgtest::store_matrix();
  const int n = TDS_NET.n;
  passtest::residuals();
  s.mismatch.assign(n + 1, cplx{});
  for (int i = 1; i <= n; ++i) s.mismatch[i] = {TDS.HR[i], TDS.HI[i]};
  s.pe102 = MAQ[1].Pe;
  return s;
}

void expect_same(const Snapshot& got, const Snapshot& want) {
  ASSERT_EQ(got.y.size(), want.y.size());
  for (std::size_t i = 1; i < want.y.size(); ++i) {
    for (std::size_t j = 1; j < want.y.size(); ++j)
      EXPECT_NEAR(std::abs(got.y[i][j] - want.y[i][j]), 0.0, 1e-10 * (1.0 + std::abs(want.y[i][j])))
          << "matrix at (" << i << ", " << j << ")";
    EXPECT_NEAR(std::abs(got.mismatch[i] - want.mismatch[i]), 0.0, 1e-10) << "mismatch at bus " << i;
  }
  EXPECT_NEAR(got.pe102, want.pe102, 1e-12);
}

class UnitAndLoadEvents : public ::testing::Test {
 protected:
  void SetUp() override { suppress_ = MSG_SUPPRESS_FLAG.load(); }
  void TearDown() override {
    passtest::stop();
    int st = 0;
    LOADIN_FREE(st);
    DYN_REGISTRY_CLEAR();
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  LOGICAL suppress_ = L_FALSE;

  // The case; change alters it before the simulation starts. component
  // gives every bus a load with constant-power, -current and -impedance parts;
  // gen2 is the machine record of bus 102.
  void start_case(bool component, const std::function<void()>& change = {},
                  const std::string& gen2 = "  102 0 1 'GEN2' /\n  0.3 0 0 0 3.5 0 /\n") {
    passtest::stop();
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    bustest::add_bus(103, 0, 1);
    bustest::add_bus(104, 0, 0, 2);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    DYN_REGISTRY_CLEAR();
    const double um[] = {1.0, 1.02, 0.99, 0.97}, ua[] = {0.0, 0.12, 0.05, -0.04};
    for (int b = 1; b <= 4; ++b) {
      BUS[b].UM = um[b - 1];
      BUS[b].UA = ua[b - 1];
    }
    const double pg[] = {0.4, 0.8, 0.5}, qg[] = {0.1, 0.25, 0.1};
    for (int b = 1; b <= 3; ++b) {
      GEN[b].PG = pg[b - 1];
      GEN[b].QG = qg[b - 1];
      const int u = bustest::give_unit(b, 9.0, -9.0, 2.0);
      GENUNIT[u].GROUP = 1;
      GENUNIT[u].PGEN = pg[b - 1];
      GENUNIT[u].QGEN = qg[b - 1];
    }
    const double pl[] = {0.0, 0.3, 0.6, 0.45}, ql[] = {0.0, 0.1, 0.2, 0.15};
    for (int b = 1; b <= 4; ++b) {
      LOAD[b].PCV = pl[b - 1];
      LOAD[b].QCV = ql[b - 1];
    }
    const int lines[][2] = {{101, 102}, {102, 103}, {101, 103}, {103, 104}};
    const double x[] = {0.2, 0.25, 0.3, 0.15};
    for (int k = 0; k < 4; ++k) {
      bustest::add_branch(EXTNUM{lines[k][0], 0}, EXTNUM{lines[k][1], 0}, BRANCH_KIND_LINE, 0.0, -1.0 / x[k]);
      BRANCH[k + 1].CKT = "1 ";
    }
    bustest::link_all();
    passtest::read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
    ASSERT_EQ(DYN_STATUS, 0);
    passtest::read_record(SM01_TYPE, gen2);
    ASSERT_EQ(DYN_STATUS, 0);
    passtest::read_record(SM01_TYPE, "  103 0 1 'GEN3' /\n  0.25 0 0 0 4.0 0 /\n");
    ASSERT_EQ(DYN_STATUS, 0);
    int status = 0;
    LOADIN_FREE(status);
    LOADIN_ALLOC(status);
    ASSERT_EQ(status, 0);
    if (component) {
      DYN_SET_LINE(DYN_EDIT_LINE, "0 S 2 0.2 0.3 0.5 0.1 0.2 0.7 0 0 0 1 2 0 1 2");
      int st = 0, sel = 0;
      double v = 0.0;
      LOADM_MODEL(DYN_MODE_READ, st, sel, v, v, v);
      ASSERT_EQ(st, 0);
    }
    if (change) change();
    ASSERT_NO_FATAL_FAILURE(passtest::start(DIN_COUNT_STATES()));
  }

  // An event validated and applied as the run-time list does it.
  static int apply(int type, EXTNUM b1, EXTNUM b2, const char* ckt, double v1 = 0.0, double v2 = 0.0) {
    EVENT_STAGED = EVENT_REC{};
    EVENT_STAGED.EVENTTYPE = type;
    EVENT_STAGED.B1 = b1;
    EVENT_STAGED.B2 = b2;
    EVENT_STAGED.CRCID = ckt;
    EVENT_STAGED.V1 = v1;
    EVENT_STAGED.V2 = v2;
    EVENT_CURRENT = &EVENT_STAGED;
    int status = 0;
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_VALIDATE, status, changed);
    if (status != 0) return status;
    TDS_EVENT_DISPATCH(EVENT_MODE_APPLY, status, changed);
    return status;
  }
};

TEST_F(UnitAndLoadEvents, GeneratorTripIsTheCaseWithoutThatGenerator) {
  ASSERT_NO_FATAL_FAILURE(start_case(false));
  ASSERT_TRUE(IS_TRUE(MAQ[2].InService));
  const Snapshot before = snapshot();
  EXPECT_EQ(apply(EVENT_TYPE_GEN_SHED, EXTNUM{103, 0}, EXTNUM{1, 0}, "1 "), 0);
  EXPECT_FALSE(IS_TRUE(MAQ[2].InService));
  const Snapshot tripped = snapshot();

  // The same case with the unit at 103 out of service and its generation
  // gone; the bus voltages stay those of the run.
  ASSERT_NO_FATAL_FAILURE(start_case(false, [] {
    GENUNIT[GEN[3].LIST].STAT = L_FALSE;
    GEN[3].PG = GEN[3].QG = 0.0;
  }));
  EXPECT_FALSE(IS_TRUE(MAQ[2].InService));
  const Snapshot changed = snapshot();
  expect_same(tripped, changed);
  // The trip did change the injection at 103 (the comparison is not empty).
  EXPECT_GT(std::abs(tripped.mismatch[3] - before.mismatch[3]), 0.1);
}

// One of the two identical units at 102 tripped: the unit left carries half
// the turbine power on half the inertia. With the bus voltage and the rotor
// as they were, the halved stator currents of the doubled reactance give
// half the air-gap power, so the unit is still in balance; the run then
// settles where the machine delivers half of the 0.8 pu it did.
TEST_F(UnitAndLoadEvents, PartialTripLeavesTheRemainingUnitsTheirOwnShare) {
  struct Case {
    const char* name;
    std::string record;  // the machine at 102
  };
  // The droop governor works on the machine's base, which the trip halves.
  const std::vector<Case> cases{
      {"without governor", "  102 0 1 'GEN2' /\n  0.3 0 0 0 3.5 0 /\n"},
      {"with a droop governor", "  102 9 1 'GEN2' /\n  0.3 0 0 0 3.5 0 /\n  0.05 0.5 2.0 0.0 2.0 6.0 /\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_case(
        false,
        [] {
          const int first = GEN[2].LIST;
          const int second = bustest::give_unit(2, 9.0, -9.0, 2.0);
          GENUNIT[second].NEXT = first;
          for (int u : {first, second}) {
            GENUNIT[u].GROUP = 1;
            GENUNIT[u].PGEN = 0.4;
            GENUNIT[u].QGEN = 0.125;
          }
          // Damping on the system base, so that the run settles.
          MAQ[1].D = MAQ[2].D = 30.0;
        },
        c.record));
    MAQ_REC& m = MAQ[1];
    ASSERT_EQ(m.NUnits, 2);
    const MAQ_REC before = m;
    const int speed = m.AnglePos - 1, cur = m.CurrentPos;
    ASSERT_NEAR(before.Pm, 0.8, 1e-9);
    ASSERT_NO_FATAL_FAILURE(passtest::residuals());
    ASSERT_NEAR(TDS.F[speed], 0.0, 1e-9);

    EXPECT_EQ(apply(EVENT_TYPE_GEN_SHED, EXTNUM{102, 0}, EXTNUM{1, 0}, "1 "), 0);
    ASSERT_TRUE(IS_TRUE(m.InService));
    EXPECT_EQ(m.NUnits, 1);
    EXPECT_NEAR(m.Xq, 2.0 * before.Xq, 1e-12);
    EXPECT_NEAR(m.TwoH, before.TwoH / 2.0, 1e-12);
    EXPECT_NEAR(TDS.T[speed], before.TwoH / 2.0, 1e-12);
    EXPECT_NEAR(m.Pm, 0.4, 1e-9);

    TDS_YN()[cur] /= 2.0;
    TDS_YN()[cur + 1] /= 2.0;
    ASSERT_NO_FATAL_FAILURE(passtest::residuals());
    EXPECT_NEAR(m.Pm, 0.4, 1e-9);
    EXPECT_NEAR(m.Pe, 0.4, 1e-9);
    EXPECT_NEAR(TDS.F[speed], 0.0, 1e-9);  // no acceleration

    // The governor's turbine lag (6 s) sets how long it takes to settle.
    const passtest::Run r = passtest::run(60.0);
    EXPECT_GE(r.t, 60.0 - 1e-9);
    EXPECT_NEAR(TDS_YN()[speed], 1.0, 1e-6);
    EXPECT_NEAR(m.Pm, 0.4, 1e-5);
    EXPECT_NEAR(m.Pe, 0.4, 1e-4);
    EXPECT_NEAR(MAQ[2].Pe, 0.5, 1e-4);
  }
}

TEST_F(UnitAndLoadEvents, LoadStepIsTheCaseWithTheSteppedLoad) {
  struct Case {
    std::string name;
    bool component;     // loads with voltage-dependent parts, not constant admittances
    int where;          // location type of the event
    EXTNUM location;    // the bus, or the area number in the main word
    std::vector<int> buses;  // the buses the step reaches
  };
  const std::vector<Case> cases{
      {"admittance load at a bus", false, LOADM_AT_BUS, EXTNUM{103, 0}, {3}},
      {"admittance loads of an area", false, LOADM_AT_AREA, EXTNUM{2, 0}, {4}},
      {"admittance loads of the system", false, LOADM_AT_SYSTEM, EXTNUM{0, 0}, {2, 3, 4}},
      {"component load at a bus", true, LOADM_AT_BUS, EXTNUM{103, 0}, {3}},
      {"component loads of the system", true, LOADM_AT_SYSTEM, EXTNUM{0, 0}, {2, 3, 4}},
  };
  // +20 % of the MW, -10 % of the Mvar.
  constexpr double kStepP = 20.0, kStepQ = -10.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_case(c.component));
    const Snapshot before = snapshot();
    EXPECT_EQ(apply(EVENT_TYPE_LOAD_STEP, EXTNUM{c.where, 0}, c.location, "  ", kStepP, kStepQ), 0);
    const Snapshot stepped = snapshot();
    ASSERT_NO_FATAL_FAILURE(start_case(c.component, [&] {
      for (int b : c.buses) {
        LOAD[b].PCV *= 1.0 + kStepP / 100.0;
        LOAD[b].QCV *= 1.0 + kStepQ / 100.0;
      }
    }));
    expect_same(stepped, snapshot());
    for (int b : c.buses) EXPECT_GT(std::abs(stepped.mismatch[b] - before.mismatch[b]), 1e-3) << "bus " << b;
  }
}

}  // namespace
}  // namespace kelvora
