#pragma once
// One machine against an infinite bus: bus 101 holds the infinite bus, bus
// 102 the machine; a line of reactance XL joins them. The power flow is
// solved by hand: |V1| = 1 at angle 0, |V2| = V2, the angle of bus 2 from the
// transfer P = V1 V2 sin(theta) / XL. The simulation network is built by
// hand too, so the models meet exactly the power-flow point.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "pass_run.h"

namespace kelvora::smibtest {

using cplx = std::complex<double>;

// Allocates the core for n variables on the hand-built TDS_NET network, sets
// the power-flow voltages, runs the initialisation pass, the listing pass
// and the network analysis.
inline void start_on_network(int n, const std::function<void()>& set_voltages) {
  int status = -1;
  TDS_ALLOC_ALL(n, TDS_NET.n, TDS_NET.n + 4, DIN_COUNT() + 1, status);
  ASSERT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  set_voltages();
  DYN_INIT_PASS(status);
  ASSERT_EQ(status, 0);
  // The initial check is also the listing pass that builds the coupling chains.
  DYN_CHECK_INITIAL(status);
  ASSERT_EQ(status, 0);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  ASSERT_EQ(status, 0);
}

class SmibFixture : public ::testing::Test {
 protected:
  static constexpr double XL = 0.3, P = 0.8, V2 = 1.02;

  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    theta = std::asin(P * XL / V2);
    v1 = 1.0;
    v2 = std::polar(V2, theta);
    const cplx i12 = (v1 - v2) / cplx(0.0, XL);  // from bus 1 into the line
    s1 = v1 * std::conj(i12);
    s2 = v2 * std::conj(-i12);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = 1;
    GENUNIT[u].PGEN = s2.real();
    GENUNIT[u].QGEN = s2.imag();
  }
  void TearDown() override { passtest::stop(); }

  // The infinite bus, X 0.1 on the system base.
  static void read_infinite_bus() {
    passtest::read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
    ASSERT_EQ(DYN_STATUS, 0);
  }
  // The line into the simulation network, then the core started with n
  // variables at the power-flow voltages.
  void start(int n) {
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    ASSERT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
    TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / XL);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
    start_on_network(n, [&] {
      TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
      TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
    });
  }

  double theta = 0.0;
  cplx v1, v2, s1, s2;
};

}  // namespace kelvora::smibtest
