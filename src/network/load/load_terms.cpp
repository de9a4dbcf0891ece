// What the network solvers see of a bus load: the net demand term, the
// voltage derivatives of the load law, the equivalent shunt, the store of a
// bus's equivalent injection, and the diagram text of a bus load.

#include "network/case_base.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"
#include "platform/rt/rt.h"

namespace kelvora {

using load_detail::bus_ok;
using load_detail::has_units;

namespace {

// V * d(law)/dV and d2(law)/dV2 of one half of the law.
void derivatives(double base, double fi, double fz, int i, double& v_dfdv, double& d2f) {
  const double v = load_detail::voltage(i);
  const double w = load_detail::voltage_squared(i);
  const double vmin = load_detail::threshold();
  if (v < vmin) {
    // Below the threshold the whole load is base * k * V^2.
    const double k = fz + (1.0 - fi - fz) / (vmin * vmin) + fi / vmin;
    v_dfdv = 2.0 * w * base * k;
    d2f = 2.0 * base * k;
  } else {
    v_dfdv = base * (2.0 * fz * w + fi * v);
    d2f = 2.0 * base * fz;
  }
}

}  // namespace

double LOAD_NET_TERM_P(double lambda, int i) {
  if (!bus_ok(i)) return 0.0;
  const LOAD_REC& r = LOAD[i];
  if (has_units(i)) return lambda * r.KPC + r.PCV - r.PEQ + BUS_GET_P_SCHED(i);
  return BUS_GET_P_SCHED(i) - r.PEQ;
}

double LOAD_NET_TERM_Q(double lambda, int i) {
  if (!bus_ok(i)) return 0.0;
  const LOAD_REC& r = LOAD[i];
  if (has_units(i)) return lambda * r.KQC + r.QCV - r.QEQ + BUS_GET_Q_SCHED(i);
  return BUS_GET_Q_SCHED(i) - r.QEQ;
}

double LOAD_DPDV(int i) {
  if (!has_units(i)) return 0.0;
  double d1 = 0.0, d2 = 0.0;
  derivatives(LOAD[i].PC, LOAD[i].FIP, LOAD[i].FZP, i, d1, d2);
  return d1;
}

double LOAD_DQDV(int i) {
  if (!has_units(i)) return 0.0;
  double d1 = 0.0, d2 = 0.0;
  derivatives(LOAD[i].QC, LOAD[i].FIQ, LOAD[i].FZQ, i, d1, d2);
  return d1;
}

double LOAD_D2PDV2(int i) {
  if (!has_units(i)) return 0.0;
  double d1 = 0.0, d2 = 0.0;
  derivatives(LOAD[i].PC, LOAD[i].FIP, LOAD[i].FZP, i, d1, d2);
  return d2;
}

double LOAD_D2QDV2(int i) {
  if (!has_units(i)) return 0.0;
  double d1 = 0.0, d2 = 0.0;
  derivatives(LOAD[i].QC, LOAD[i].FIQ, LOAD[i].FZQ, i, d1, d2);
  return d2;
}

double LOAD_GET_EXTRA_B(int i) { return bus_ok(i) ? LOAD[i].BEQ : 0.0; }
double LOAD_GET_KPC(int i) { return bus_ok(i) ? LOAD[i].KPC : 0.0; }
double LOAD_GET_KQC(int i) { return bus_ok(i) ? LOAD[i].KQC : 0.0; }

void LOAD_STORE_TEMP_FIELDS(int i) {
  if (!bus_ok(i)) return;
  LOAD[i].PEQ = LOAD_TEMP.PEQ / SYSTEM_MVA_BASE;
  LOAD[i].QEQ = LOAD_TEMP.QEQ / SYSTEM_MVA_BASE;
  LOAD[i].BEQ = LOAD_TEMP.BEQ;
}

void LOAD_VALUE_TEXT(const EXTNUM& bus, int kind, std::string& text) {
  text = " Invalid";
  const int i = BUS_FIND_INDEX(bus);
  if (i < 1 || !bus_ok(i)) return;
  if (kind == 1) text = rt::FMT("(F12.1,' MW')", {SYSTEM_MVA_BASE * LOAD[i].PCV});
  if (kind == 2) text = rt::FMT("(F12.1,' MVAR')", {SYSTEM_MVA_BASE * LOAD[i].QCV});
}

}  // namespace kelvora
