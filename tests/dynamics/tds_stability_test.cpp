// A classical machine against an infinite bus, faulted at its terminal and
// cleared by restoring the network: the critical clearing time of the
// equal-area criterion, computed here from the data, separates the runs of
// the simulation that stay in step from those that lose synchronism.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// The data: H = 3.5 s, E' = 1.2, X = 0.6 between E' and the infinite bus's
// source of 1.0, Pm = 1.0, 60 Hz. X is split into the machine's X'd 0.3, a
// line of 0.2 and the infinite bus's own 0.1.
constexpr double kH = 3.5, kE = 1.2, kX = 0.6, kPm = 1.0, kEinf = 1.0;
constexpr double kXd = 0.3, kXl = 0.2, kXinf = 0.1;
constexpr double kOmegaS = 2.0 * M_PI * 60.0;
constexpr double kFaultAt = 0.1;

// Equal-area criterion with no power transfer during the fault.
double critical_clearing_time() {
  const double pmax = kE * kEinf / kX;
  const double d0 = std::asin(kPm / pmax);
  const double dmax = M_PI - d0;
  const double dc = std::acos(kPm / pmax * (dmax - d0) + std::cos(dmax));
  // During the fault 2H/ws · d²δ/dt² = Pm, so δ = δ0 + ws Pm t² / (4H).
  return std::sqrt(4.0 * kH * (dc - d0) / (kOmegaS * kPm));
}

// The largest angle (degrees) of the first swing after clearing at t: the
// kinetic energy gained during the fault is given back above Pm.
double max_angle(double t) {
  const double pmax = kE * kEinf / kX, d0 = std::asin(kPm / pmax), k = kOmegaS * kPm / (4.0 * kH);
  const double dcl = d0 + k * t * t, speed = 2.0 * k * t;
  auto f = [&](double d) { return -pmax * std::cos(d) - kPm * d; };
  const double target = f(dcl) + kH / kOmegaS * speed * speed;
  double lo = dcl, hi = M_PI - d0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < target ? lo : hi) = mid;
  }
  return lo * 180.0 / M_PI;
}

void read_record(int type, const std::string& lines) {
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_cct_record_" + std::to_string(::getpid()) + ".dyn");
  std::ofstream(path) << lines;
  ASSERT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), 0);
  DYN_STATUS = 0;
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_READ, type, arg);
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  std::filesystem::remove(path);
  ASSERT_EQ(DYN_STATUS, 0);
}

class CriticalClearing : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    // The power-flow point: E' leads the source by δ0.
    const double d0 = std::asin(kPm * kX / (kE * kEinf));
    const cplx e = std::polar(kE, d0), i = (e - kEinf) / cplx(0.0, kX);
    v1_ = kEinf + cplx(0.0, kXinf) * i;
    v2_ = e - cplx(0.0, kXd) * i;
    const cplx s1 = v1_ * std::conj(-i), s2 = v2_ * std::conj(i);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = 1;
    GENUNIT[u].PGEN = s2.real();
    GENUNIT[u].QGEN = s2.imag();
    read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
    read_record(SM01_TYPE, "  102 0 1 'GEN' /\n  0.3 0 0 0 3.5 0 /\n");
    int status = -1;
    TRENDDEF_ALLOC(5, status);
    // The machine's rotor angle in degrees (variable 4).
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = 1;
    TRNDDEF_STAGED.category = PLOT_CAT_SM;
    TRNDDEF_STAGED.variable = 4;
    TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
    TRNDDEF_STAGED.id1 = "1 ";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 4;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0);
    TRNDDEF_APPEND_STAGED();
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    TREND_FREE(st);
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDS_TOTAL_TIME = 15.0;
  }

  // Runs 3 s with the fault from kFaultAt to kFaultAt + clearing; returns the
  // largest recorded rotor angle (degrees) and the first one. The run goes
  // on past a loss of synchronism unless stop_on_instability.
  void run(double clearing, double& first, double& largest, bool stop_on_instability = false) {
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    ASSERT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / kXl);
    TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / kXl);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / kXl, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / kXl, next);
    TDS_ALLOC_ALL(DIN_COUNT_STATES(), 2, 6, DIN_COUNT() + 1, status);
    ASSERT_EQ(status, 0);
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1_), std::arg(v1_));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2_), std::arg(v2_));
    TREND_ALLOC(1, status);
    // A bolted fault: a huge susceptance at the terminal bus, then the
    // network as it was.
    const double times[2] = {kFaultAt, kFaultAt + clearing};
    int applied = 0;
    double g = 0.0, b = 0.0;
    TDS_EVENT_SOURCE.init = [&] { applied = 0; };
    TDS_EVENT_SOURCE.next_time = [&] { return applied < 2 ? times[applied] : TDS_NO_EVENT_TIME; };
    TDS_EVENT_SOURCE.apply_due = [&](bool& resolve) {
      if (applied == 0) {
        g = TDS_NET.GMD[2];
        b = TDS_NET.BMD[2];
        TDS_NET_ADD_SHUNT(2, 0.0, -1e6);
      } else {
        TDS_NET.GMD[2] = g;
        TDS_NET.BMD[2] = b;
      }
      ++applied;
      resolve = true;
    };
    TDS_EVENT_SOURCE.done = [&] { return applied >= 2; };
    TDS_TOTAL_TIME = 3.0;
    const bool stop = TDS_STOP_ON_INSTABILITY;
    TDS_STOP_ON_INSTABILITY = stop_on_instability;
    TDS_RUN_TIME_LOOP(false, TDS_OUTPUT_TREND, status);
    TDS_STOP_ON_INSTABILITY = stop;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(applied, 2);
    end_code_ = TDS_TERM_CODE;
    end_time_ = TDS_TIME;
    if (!stop_on_instability) { EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME); }
    first = TREND_SAMPLE(1, 1);
    largest = first;
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r) largest = std::max(largest, static_cast<double>(TREND_SAMPLE(r, 1)));
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
  }

  cplx v1_, v2_;
  int end_code_ = 0;
  double end_time_ = 0.0;
};

TEST_F(CriticalClearing, EqualAreaTimeSeparatesStableFromUnstableRuns) {
  const double tc = critical_clearing_time();
  ASSERT_GT(tc, 0.15);
  ASSERT_LT(tc, 0.2);
  double first = 0.0, largest = 0.0;
  run(tc - 0.01, first, largest);
  // The load angle of E' over the source starts at δ0 = 30 degrees.
  EXPECT_NEAR(first, 30.0, 1e-4);
  EXPECT_LT(largest, 180.0) << "cleared 0.01 s before the critical time";
  // The first swing reaches about the angle the equal areas give for that
  // clearing (122 degrees); the machine's swing equation is in torque form
  // (Pm / speed), which accelerates a little less than the constant power of
  // the criterion (the simulated critical time is 0.1815 s against 0.1792 s).
  EXPECT_NEAR(largest, max_angle(tc - 0.01), 5.0);
  run(tc + 0.01, first, largest);
  EXPECT_GT(largest, 360.0) << "cleared 0.01 s after the critical time";
}

// With the run option on, the run that loses synchronism is declared
// unstable and ends soon after the machine has passed the unstable
// equilibrium (pi - d0 = 150 degrees), long before the 3 s; the run cleared
// in time is never declared unstable.
TEST_F(CriticalClearing, LossOfSynchronismEndsTheRunWhenTheOptionAsks) {
  const double tc = critical_clearing_time();
  double first = 0.0, largest = 0.0;
  run(tc + 0.01, first, largest, true);
  EXPECT_EQ(end_code_, TDS_END_UNSTABLE);
  EXPECT_LT(end_time_, 1.5);
  EXPECT_GT(largest, 150.0);
  EXPECT_LT(largest, 360.0);
  EXPECT_TRUE(OMIB_UNSTABLE);
  run(tc - 0.01, first, largest, true);
  EXPECT_EQ(end_code_, TDS_END_TIME);
  EXPECT_GE(end_time_, 3.0);
  EXPECT_FALSE(OMIB_UNSTABLE);
}

}  // namespace
}  // namespace kelvora
