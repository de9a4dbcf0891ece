#pragma once
// DC poles for the tests: an empty pole table beside a small bus table, and
// a pole entered in the units readers use (kV, ohm, A, MW, degrees, ratios)
// then converted, checked and appended as a reader does.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/params.h"
#include "network/bus/bus.h"
#include "steady/dclink.h"
#include "pf_case_fixture.h"

namespace kelvora::dctest {

inline void empty_pole_table(int capacity = 6) {
  int s = 0;
  DCPOLE_FREE(s);
  P1T.release();
  DCPOLE_TABLE_ALLOC(capacity, s);
  ASSERT_EQ(s, 0);
  DCLINK_WORK = DCPOLE_REC{};
}

// A swing bus 1, a generator bus 2 and load buses 3 and 4, beside an empty
// pole table that is released after the test.
class FourBusPoles : public ::testing::Test {
 protected:
  void SetUp() override {
    pftest::new_case();
    b1 = pftest::add_bus(1, 3, 1.0);
    b2 = pftest::add_bus(2, 2, 1.0);
    b3 = pftest::add_bus(3, 0, 1.0);
    b4 = pftest::add_bus(4, 0, 1.0);
    empty_pole_table();
  }
  void TearDown() override {
    int s = 0;
    DCPOLE_FREE(s);
  }
  int b1 = 0, b2 = 0, b3 = 0, b4 = 0;
};

// A 500 kV, 500 MW monopole on a 100 MVA system, both converters on 500 kV
// bases: VD 1 pu, PD 5 pu, current order 5 pu, line 0.004 pu, commutating
// reactances 0.02 pu, taps free between ratios 0.8 and 1.2.
struct PoleData {
  int rec = 1, inv = 2;
  int mode = 1;
  const char* pole = "1 ";
  double rline_ohm = 10.0;
  double rground_ohm = 0.0;        // ground return (both electrodes)
  double xcr = 0.02, xci = 0.02;   // pu on the converter bases
  double vbaser = 500.0, vbasei = 500.0;
  double pbase = 100.0;
  double vd_kv = 500.0;
  double id_a = 1000.0;
  double pd_mw = 500.0;
  double alfa = 15.0, alfamin = 5.0, alfamax = 90.0;
  double gama = 18.0, gamamin = 15.0, gamamax = 90.0;
  double tap_ratio = 1.0, tapmin_ratio = 0.8, tapmax_ratio = 1.2;
  double vccmin = 0.5;
  double imarg = 0.5;
  double xrccc = 0.0, xiccc = 0.0;   // ohm per bridge
  int nconv = 1;
};

inline void fill_work(const PoleData& d) {
  DCPOLE_REC& w = DCLINK_WORK;
  w = DCPOLE_REC{};
  w.RECBUS = EXTNUM{d.rec, 0};
  w.INVBUS = EXTNUM{d.inv, 0};
  w.MODE = d.mode;
  w.RLINE = d.rline_ohm;
  w.RGROUND = d.rground_ohm;
  w.XCR = d.xcr;
  w.XCI = d.xci;
  w.VBASER = d.vbaser;
  w.VBASEI = d.vbasei;
  w.PBASER = d.pbase;
  w.PBASEI = d.pbase;
  w.VD = d.vd_kv;
  w.VDR = d.vd_kv;
  w.VDI = d.vd_kv;
  w.ID = d.mode == 2 || d.mode == 4 ? d.id_a : 0.0;
  w.PD = d.mode == 1 || d.mode == 3 ? d.pd_mw : 0.0;
  w.ALFA = w.ALFAS = d.alfa;
  w.ALFAMIN = d.alfamin;
  w.ALFAMAX = d.alfamax;
  w.GAMA = w.GAMAS = d.gama;
  w.GAMAMIN = d.gamamin;
  w.GAMAMAX = d.gamamax;
  w.TAPR = w.TAPI = d.tap_ratio;
  w.TAPMINR = w.TAPMINI = d.tapmin_ratio;
  w.TAPRMAXR = w.TAPRMAXI = d.tapmax_ratio;
  w.VCCMIN = d.vccmin;
  w.IMARG = d.imarg;
  w.FREQR = w.FREQI = 60.0;
  w.XRCCC = d.xrccc;
  w.XICCC = d.xiccc;
  w.NCONV = d.nconv;
  w.POLE = d.pole;
}

// Converts, checks and appends; returns the pole index.
inline int add_pole(const PoleData& d) {
  fill_work(d);
  HVDC_LINK_TO_PER_UNIT();
  int s = 0;
  HVDC_LINK_CHECK(0, s);
  EXPECT_EQ(s, 0);
  HVDC_LINK_APPEND(s);
  EXPECT_EQ(s, 0);
  return DCPOLE_COUNT();
}

// Bus 1 swing, bus 2 rectifier, bus 3 inverter with the load, bus 4 a
// generator near the load, the link beside a weak AC tie 2-3; a stiff
// inverter bus adds a strong line 1-3. Returns the pole.
inline int two_terminal_case(const PoleData& pole, bool stiff_inverter = false) {
  pftest::new_case(10, 10);
  pftest::add_bus(1, 3, 1.02);
  pftest::add_bus(2, 0, 1.0);
  pftest::add_bus(3, 0, 1.0);
  pftest::add_bus(4, 2, 1.01);
  pftest::add_branch(1, 2, 0.005, 0.05, 0.02);
  pftest::add_branch(2, 3, 0.02, 0.20, 0.04);  // weak AC tie beside the link
  pftest::add_branch(3, 4, 0.005, 0.05, 0.02);
  pftest::add_branch(1, 4, 0.03, 0.30, 0.04);
  if (stiff_inverter) pftest::add_branch(1, 3, 0.003, 0.03, 0.02);
  pftest::add_gen(1, 0.0, 0.0, -9.0, 9.0);
  pftest::add_gen(4, 1.0, 0.0, -3.0, 3.0);
  pftest::add_load(3, 4.0, 1.5);
  pftest::add_load(2, 0.3, 0.1);
  // Shunt capacitors at the converter buses cover most of their reactive use.
  BUS[2].GS = 0.0;
  BUS[2].BS = BUS[2].BC = 1.0;
  BUS[2].SS = L_TRUE;
  BUS[3].BS = BUS[3].BC = 1.5;
  BUS[3].SS = L_TRUE;
  empty_pole_table();
  const int k = add_pole(pole);
  pftest::finish();
  return k;
}

}  // namespace kelvora::dctest
