/*
 * Builds a two-bus operating point and brings the simulation up on it, so that tests can vary only
 * the controller records. SetUp computes the voltages and injections and stores the generation in
 * the case; read then registers the infinite bus and the machine. After that a test calls either
 * start, which initialises the models and analyses the network, or alloc_for_eigen, which stops
 * before initialisation. Both need read to have run, because their array sizes come from the
 * registered models, and both take the bus voltages from v1 and v2.
 */
#pragma once
// A synchronous machine (SM02) with its controllers against an infinite bus,
// the power flow worked by hand: the fixture of the exciter and stabiliser
// tests.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/passes.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "pass_run.h"

namespace kelvora::exctest {

using cplx = std::complex<double>;

constexpr const char* kSm02 = "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";
constexpr const char* kAvr01 = "  50 0.05 -5 5 /";

// The machine line of an SM02 at bus 102 with its controllers.
inline std::string machine_line(int avr, int pss, int ctrl = 102, double rc = 0.0, double xc = 0.0, double tr = 0.0,
                         int uel = 0, int oel = 0) {
  char buf[160];
  // The three real values are written with four decimals, so anything finer than 0.0001 is rounded
  // away before the record is read.
  std::snprintf(buf, sizeof buf, "  102 %d %d 0 %d %.4f %.4f %.4f %d %d 1 xx xx", avr, pss, ctrl, rc, xc, tr, uel,
                oel);
  return buf;
}

// Bus 101 holds an infinite bus behind XB, bus 102 the machine with a
// capacitor BS, a line XL between them; the power flow worked by hand.
class ExcSmib : public ::testing::Test {
 protected:
  static constexpr double XL = 0.3, P = 0.8, V2 = 1.02, BS = 0.4;

  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    PRM_SGEN_FREQ = false;
    // Kept because a test may change this process-wide setting; TearDown puts it back.
    remote = PRM_TDS_REMOTE_CONTROL;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
    // From P = V1·V2·sin(theta)/XL with V1 = 1: sin(theta) = 0.8·0.3/1.02 = 0.235, so theta is
    // about 0.238 rad. Changed constants must keep that ratio at or below 1.
    theta = std::asin(P * XL / V2);
    v1 = 1.0;
    v2 = std::polar(V2, theta);
    const cplx i12 = (v1 - v2) / cplx(0.0, XL);
    s1 = v1 * std::conj(i12);
    // The machine supplies what enters the line less what the capacitor gives. The line takes
    // about 0.163 of reactive power and the capacitor yields 0.4·1.02² = 0.416, so the machine
    // runs at about -0.253.
    s2 = v2 * std::conj(-i12) - cplx(0.0, BS * V2 * V2);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = 1;
    // The unit carries the same output as the generator record of its bus, so both descriptions of
    // the machine agree.
    GENUNIT[u].PGEN = s2.real();
    GENUNIT[u].QGEN = s2.imag();
  }
  void TearDown() override {
    passtest::stop();
    PRM_TDS_REMOTE_CONTROL = remote;
    AVR_SET_ALL_SLOTS(L_FALSE);
    PSS_SET_ALL_SLOTS(L_FALSE);
  }

  // The infinite bus and the machine with its controller lines.
  void read(const std::string& line1, const std::string& controllers, double xb = 0.1,
            const char* machine = kSm02) {
    char binf[80];
    std::snprintf(binf, sizeof binf, "  101 xx 100 100\n  %.6f 100\n", xb);
    passtest::read_record(BINF_TYPE, binf);
    ASSERT_EQ(DYN_STATUS, 0);
    // DYN_STATUS is left unchecked after the machine record, so the caller can examine the result
    // itself.
    passtest::read_record(SM02_TYPE, line1 + "\n" + machine + "\n" + controllers);
  }

  void start() {
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    ASSERT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
    // Bus 2 carries the line and the capacitor: -3.333 + 0.4 = -2.933. These entries must describe
    // the same network as the power flow in SetUp, or the initial point is not in balance.
    TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / XL + BS);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
    TDS_ALLOC_ALL(2 + MACH_STATE_TOTAL(1), 2, 6, DIN_COUNT() + 1, status);
    ASSERT_EQ(status, 0);
    TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
    TDS_SET_ASSEMBLY_MODE(-1);
    TDS_JAC_CLEAR_ALL();
    TDS_SWAP_STEP_BUFFERS();
    // The solved voltages go in before the initialisation pass, so the models start from the
    // hand-worked point; the check after it confirms that start.
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
    DYN_INIT_PASS(status);
    ASSERT_EQ(status, 0);
    DYN_CHECK_INITIAL(status);
    ASSERT_EQ(status, 0);
    // Mode -1 applies during initialisation only; it returns to 0 before the matrix is analysed.
    TDS_SET_ASSEMBLY_MODE(0);
    TDS_NET_ANALYSE(status);
    ASSERT_EQ(status, 0);
  }

  // The same system set up for the state matrix (the set-up initialises).
  void alloc_for_eigen() {
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    ASSERT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
    TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / XL + BS);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
    TDS_ALLOC_ALL(2 + MACH_STATE_TOTAL(1), 2, 6, DIN_COUNT() + 1, status);
    ASSERT_EQ(status, 0);
    TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
    // Two passes with a swap after each write the voltages on both sides of the swap, so the
    // present and the previous step hold the same point.
    for (int pass = 0; pass < 2; ++pass) {
      TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
      TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
      TDS_SWAP_STEP_BUFFERS();
    }
  }

  double theta = 0.0;
  cplx v1, v2, s1, s2;
  bool remote = true;
};

}  // namespace kelvora::exctest
