// Device table, the passes over it and the network side of the synthetic
// dynamic power flow: fixed shunts, generation without a device as
// constant-power injections, DC links, and the write-back into the case.

#include <algorithm>
#include <cmath>
#include <new>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/branch/tapctrl.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"

namespace kelvora {

std::vector<SDPF_DEVICE> DIN2;
int SDPF_DEVICE_COUNT = 0;
int SDPF_STATE_COUNT = 0;
double SDPF_PLOT_VALUE = 0.0;
std::vector<double> CPG, CQG;
std::vector<char> CSG;
std::vector<double> SDPF_SHUNTED_PG;
std::vector<double> SDPF_SHUNTED_BQ;
std::vector<char> SDPF_REF;
std::vector<int> SDPF_SWG;

namespace {

// Constant admittance of each DC pole end at the initial voltage (G0, B0 of
// the rectifier, then of the inverter).
struct PoleAdmittance {
  double gr = 0, br = 0, gi = 0, bi = 0;
};
std::vector<PoleAdmittance> g_pole;

const PF_SETTINGS_SET& working() { return PF_SETTINGS[PF_SET_WORKING]; }

bool bus_in_service(int k) { return k >= 1 && k <= BUS_COUNT() && IS_TRUE(BUS[k].STATUS); }

using sdpf::ve;
using sdpf::vf;

// The end buses of pole k, 0 when either is missing.
void pole_buses(int k, int& r, int& i) {
  r = BUS_FIND_INDEX(P1[k].RECBUS);
  i = BUS_FIND_INDEX(P1[k].INVBUS);
  if (r < 1 || i < 1 || r > TDS_NET.n || i > TDS_NET.n) r = i = 0;
}

// Current drawn by a constant power P + jQ at voltage (e, f), |V|^2 = v2.
void pq_current(double p, double q, double e, double f, double v2, double& ir, double& ii) {
  ir = (p * e + q * f) / v2;
  ii = (p * f - q * e) / v2;
}

// Diagonal block of a DC-link end at (e, f): the derivative of the current
// I' = ((P'·e + Q'·f), (P'·f - Q'·e))/|V|^2 that the injection corrects
// the admittance G0 + jB0 by, P' = P - G0·|V|^2, Q' = Q + B0·|V|^2, in which
// P' and Q' move only through dP and dQ (the derivatives of P and Q by the
// bus's voltage magnitude): dP'/de = dP·e/|V|, and so on.
void dclink_diag_block(double p, double q, double dp, double dq, double g0, double b0, double e, double f,
                       double& rr, double& rf, double& ir, double& iff) {
  const double v2 = e * e + f * f, v = std::max(std::sqrt(v2), 0.0001), v3 = v * v * v;
  const double pp = p - g0 * v * v, qp = q + b0 * v * v;
  double cr = 0.0, ci = 0.0;
  pq_current(pp, qp, e, f, v * v, cr, ci);
  rr = (dp * e * e + dq * e * f + pp * v - 2.0 * e * v * cr) / v3;
  rf = (dp * e * f + dq * f * f + qp * v - 2.0 * f * v * cr) / v3;
  ir = (dp * e * f - dq * e * e - qp * v - 2.0 * e * v * ci) / v3;
  iff = (dp * f * f - dq * e * f + pp * v - 2.0 * f * v * ci) / v3;
}

}  // namespace

int SDPF_BUS_INDEX(const EXTNUM& n) {
  const int k = BUS_FIND_INDEX(n);
  return k >= 1 && k <= TDS.nb ? k : 0;
}

int SDPF_FIRST_VAR(int i) { return TDS_MODEL_FIRST_VAR(i); }

void SDPF_ALLOC(int capacity, int& status) {
  status = 0;
  SDPF_FREE(status);
  if (status != 0) return;
  try {
    // The table grows when the devices outnumber the buses.
    DIN2.reserve(static_cast<std::size_t>(std::max(capacity, 1)) + 1);
    DIN2.assign(1, SDPF_DEVICE{});
    CPG.assign(static_cast<std::size_t>(capacity) + 1, 0.0);
    CQG.assign(static_cast<std::size_t>(capacity) + 1, 0.0);
    CSG.assign(static_cast<std::size_t>(capacity) + 1, 0);
    SDPF_SHUNTED_PG.assign(static_cast<std::size_t>(capacity) + 1, 0.0);
    SDPF_SHUNTED_BQ.assign(static_cast<std::size_t>(capacity) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

void SDPF_FREE(int& status) {
  status = 0;
  DIN2.clear();
  DIN2.shrink_to_fit();
  CPG.clear();
  CPG.shrink_to_fit();
  CQG.clear();
  CQG.shrink_to_fit();
  CSG.clear();
  CSG.shrink_to_fit();
  SDPF_SHUNTED_PG.clear();
  SDPF_SHUNTED_PG.shrink_to_fit();
  SDPF_SHUNTED_BQ.clear();
  SDPF_SHUNTED_BQ.shrink_to_fit();
  g_pole.clear();
  SDPF_DEVICE_COUNT = 0;
}

void SDPF_CALL(int mode, int device, int& third) {
  if (device < 1 || device > SDPF_DEVICE_COUNT) return;
  const PF_SETTINGS_SET& w = working();
  switch (DIN2[static_cast<std::size_t>(device)].kind) {
    case SDPF_KIND_PV: SDPF_MODEL_PV(mode, device, third); break;
    case SDPF_KIND_SHUNT_CONT: SDPF_MODEL_SHUNT_CONT(mode, device, third); break;
    case SDPF_KIND_OLTC:
      if (!IS_TRUE(w.BLOCK_TAP)) SDPF_MODEL_OLTC(mode, device, third);
      break;
    case SDPF_KIND_PHST:
      if (!IS_TRUE(w.BLOCK_SHIFT)) SDPF_MODEL_PHST(mode, device, third);
      break;
    case SDPF_KIND_SHUNT_DISCR: SDPF_MODEL_SHUNT_DISCR(mode, device, third); break;
    default: break;
  }
}

namespace {

void call_all(int mode, int third = 0) {
  for (int d = 1; d <= SDPF_DEVICE_COUNT; ++d) {
    int arg = third;
    SDPF_CALL(mode, d, arg);
  }
}

void count_line(const char* format, int n) { MSG_FORMAT_LINE(format, {n}); }

// A switched shunt gets a device only at a load bus in service.
bool shunt_gets_device(int s) {
  const int k = BUS_FIND_INDEX(SHUNT[s].SHTBUS);
  return bus_in_service(k) && BUS[k].TB == 0;
}

}  // namespace

namespace {

using ModelFn = void (*)(int, int, int&);

// Offers every element 1..n that `wanted` accepts to the model; returns the
// number of offers.
template <class Wanted>
int offer(int n, Wanted wanted, ModelFn model) {
  int offered = 0;
  for (int e = 1; e <= n; ++e) {
    if (!wanted(e)) continue;
    int arg = e;
    model(SDPF_MODE_REGISTER, SDPF_DEVICE_COUNT, arg);
    ++offered;
  }
  return offered;
}

// Shunts of a control mode in service; branches of a kind.
auto shunts_of(int mode) {
  return [mode](int s) { return SHUNT[s].MODE == mode && IS_TRUE(SHUNT[s].STATUS); };
}
auto branches_of(int kind) {
  return [kind](int b) { return BRANCH[b].KIND == kind; };
}

// The devices a blocked or open control offers: its number of new devices.
int register_branches(bool blocked, int kind, ModelFn model) {
  const int before = SDPF_DEVICE_COUNT;
  if (!blocked) offer(BRANCH_COUNT, branches_of(kind), model);
  return SDPF_DEVICE_COUNT - before;
}

}  // namespace

void SDPF_COUNT_DEVICES(int& pv, int& oltc, int& phst) {
  SDPF_STATE_COUNT = 0;
  SDPF_DEVICE_COUNT = 0;
  const int nb = std::min(BUS_COUNT(), GEN.capacity());
  pv = offer(nb, [](int k) { return GEN[k].QMAX != 0.0 || GEN[k].QMIN != 0.0; }, SDPF_MODEL_PV);
  count_line("('Number of PV buses: ',I5)", SDPF_DEVICE_COUNT);
  const int shunts = offer(SHUNT_COUNT, shunts_of(SHUNT_MODE_CONTINUOUS), SDPF_MODEL_SHUNT_CONT);
  count_line("('Number of Shunts: ',I5)", shunts);
  const PF_SETTINGS_SET& w = working();
  if (!IS_TRUE(w.BLOCK_SHUNT)) offer(SHUNT_COUNT, shunts_of(SHUNT_MODE_DISCRETE), SDPF_MODEL_SHUNT_DISCR);
  oltc = register_branches(IS_TRUE(w.BLOCK_TAP), BRANCH_KIND_TAP_CHANGER, SDPF_MODEL_OLTC);
  count_line("('Number of OLTC: ',I5)", oltc);
  phst = register_branches(IS_TRUE(w.BLOCK_SHIFT), BRANCH_KIND_PHASE_SHIFTER, SDPF_MODEL_PHST);
  count_line("('Number of PhShifters: ',I5)", phst);
}

// ---------------------------------------------------------------- network side

void SDPF_FIXED_SHUNTS() {
  const bool blocked = IS_TRUE(working().BLOCK_SHUNT);
  for (int s = 1; s <= SHUNT_COUNT; ++s) {
    const SHUNT_REC& r = SHUNT[s];
    if (!IS_TRUE(r.STATUS)) continue;
    const int k = SDPF_BUS_INDEX(r.SHTBUS);
    if (k == 0) continue;
    // A controllable shunt at a generator bus gets no device; it keeps its
    // susceptance as a fixed admittance rather than vanishing from the network.
    const bool fixed = r.MODE == SHUNT_MODE_FIXED || (r.MODE == SHUNT_MODE_DISCRETE && blocked) ||
                       (r.MODE > 0 && !shunt_gets_device(s));
    if (fixed) TDS_NET_ADD_SHUNT(k, 0.0, r.BO);
  }
}

void SDPF_CONVERT_GENERATION() {
  // Generation the bus's dynamic models do not represent becomes a fixed
  // shunt first, with its warning.
  DYN_GEN_TO_SHUNT_ENTRY(true);
  const int nb = std::min({BUS_COUNT(), GEN.capacity(), static_cast<int>(CSG.size()) - 1,
                            static_cast<int>(SDPF_SHUNTED_PG.size()) - 1,
                            static_cast<int>(SDPF_SHUNTED_BQ.size()) - 1});
  for (int k = 1; k <= nb; ++k) {
    CPG[k] = CQG[k] = 0.0;
    CSG[k] = 0;
    // No machine model runs here: what the shunt above took of the bus's
    // generation is not converted (or carried by a PV device) a second time.
    double left_p = 0.0, left_q = 0.0;
    DYN_GEN_SHARE_LEFT_OVER(k, left_p, left_q);
    SDPF_SHUNTED_PG[k] = left_p;
    // As the conversion sized the shunt.
    const double v2 = BUS[k].U2 > 0.0 ? BUS[k].U2 : BUS[k].UM * BUS[k].UM;
    SDPF_SHUNTED_BQ[k] = left_q != 0.0 && v2 > 0.0 ? left_q / v2 : 0.0;
    // A dead bus takes no injection (its voltage is 0).
    if (!bus_in_service(k)) continue;
    const GEN_REC& g = GEN[k];
    // Generation that no PV device carries: a load bus's, and that of a
    // generator bus without reactive range.
    const bool pv_device = (BUS[k].TB == 2 || BUS[k].TB == 3) && (g.QMAX != 0.0 || g.QMIN != 0.0);
    if (pv_device) continue;
    if (g.PG != 0.0) CPG[k] = -(g.PG - left_p);
    if (g.QG != 0.0) CQG[k] = -(g.QG - left_q);
    if (g.PG != 0.0 || g.QG != 0.0) CSG[k] = 1;
  }
}

void SDPF_GEN_INJECTIONS() {
  for (int k = 1; k < static_cast<int>(CSG.size()) && k <= TDS.nb; ++k) {
    if (!CSG[k]) continue;
    const double e = ve(k), f = vf(k), v2 = e * e + f * f;
    const double g = CPG[k] / v2, b = -CQG[k] / v2;
    TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, k, -(g * e - b * f), -(g * f + b * e));
  }
}

void SDPF_GEN_JACOBIAN() {
  for (int k = 1; k < static_cast<int>(CSG.size()) && k <= TDS.nb; ++k) {
    if (!CSG[k]) continue;
    const double p = CPG[k], q = CQG[k], e = ve(k), f = vf(k);
    const double a = e * e + f * f;
    const double kk = a > 0.0 ? 1.0 / a : 1e10;
    const double m = kk;
    const double rr = m * (p - 2.0 * kk * (e * e * p + e * f * q));
    const double rf = m * (q - 2.0 * kk * (e * f * p + f * f * q));
    const double iff = m * (p - 2.0 * kk * (f * f * p - e * f * q));
    const double ie = m * (-2.0 * kk * (e * f * p - e * e * q) - q);
    // Added to the load model's terms of the same bus, which it sets first.
    TDS_NET_ADD_DEVICE_DIAG(k, rr, iff, rf, ie);
  }
}

void SDPF_DCLINK_INIT() {
  const int n = DCPOLE_COUNT();
  g_pole.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, PoleAdmittance{});
  if (n <= 0) return;
  HVDC_DC_NETWORK_SOLVE(0);
  for (int k = 1; k <= n; ++k) {
    int r = 0, i = 0;
    pole_buses(k, r, i);
    if (r == 0) continue;
    PoleAdmittance& a = g_pole[static_cast<std::size_t>(k)];
    const double vr2 = std::max(BUS[r].UM * BUS[r].UM, 1e-8), vi2 = std::max(BUS[i].UM * BUS[i].UM, 1e-8);
    a.gr = P1[k].PREC / vr2;
    a.br = -P1[k].QREC / vr2;
    a.gi = P1[k].PINV / vi2;
    a.bi = -P1[k].QINV / vi2;
    P1[k].PREC0 = a.gr;
    P1[k].QREC0 = a.br;
    P1[k].PINV0 = a.gi;
    P1[k].QINV0 = a.bi;
    TDS_NET_ADD_SHUNT(r, a.gr, a.br);
    TDS_NET_ADD_SHUNT(i, a.gi, a.bi);
  }
}

namespace {

// The DC links solved from the simulated voltages, then f(pole, rectifier
// bus, inverter bus, admittance at initialisation) for every pole whose
// buses exist.
template <class F>
void for_each_solved_pole(F f) {
  const int n = std::min(DCPOLE_COUNT(), static_cast<int>(g_pole.size()) - 1);
  if (n <= 0) return;
  HVDC_DC_NETWORK_SOLVE(1);
  for (int k = 1; k <= n; ++k) {
    int r = 0, i = 0;
    pole_buses(k, r, i);
    if (r != 0) f(k, r, i, g_pole[static_cast<std::size_t>(k)]);
  }
}

}  // namespace

void SDPF_DCLINK_INJECTIONS() {
  for_each_solved_pole([](int k, int r, int i, const PoleAdmittance& a) {
    auto end = [](int b, double p, double q, double g0, double b0) {
      const double e = ve(b), f = vf(b);
      const double v = std::max(std::sqrt(e * e + f * f), 0.0001);
      double ir = 0, ii = 0;
      pq_current(p, q, e, f, v * v, ir, ii);
      // The admittance placed at initialisation stays in the matrix.
      TDS_ADD_BUS_INJECTION(TDS.HR, TDS.HI, b, -(ir - (g0 * e - b0 * f)), -(ii - (g0 * f + b0 * e)));
    };
    end(r, P1[k].PREC, P1[k].QREC, a.gr, a.br);
    end(i, P1[k].PINV, P1[k].QINV, a.gi, a.bi);
  });
}

void SDPF_DCLINK_BLOCKS() {
  for_each_solved_pole([](int k, int r, int i, const PoleAdmittance& a) {
    const DSDV_REC& s = DSDV[k];
    // DSDV holds each derivative times the bus table's magnitude.
    const double vr = std::max(BUS_GET_VOLTAGE(r), 0.0001), vi = std::max(BUS_GET_VOLTAGE(i), 0.0001);
    // Derivatives of each end's powers by the magnitude of either end.
    const double dprr = s.d[0] / vr, dqrr = s.d[1] / vr, dpri = s.d[2] / vi, dqri = s.d[3] / vi;
    const double dpii = s.d[4] / vi, dqii = s.d[5] / vi, dpir = s.d[6] / vr, dqir = s.d[7] / vr;
    // Diagonal: the derivative of the corrective current I' = I_PQ - Y0·V,
    // with P' = P - G0·|V|^2 and Q' = Q + B0·|V|^2 moving only through the
    // sensitivities dP, dQ; the admittance Y0 stays as placed. Entries carry
    // the sign of the residual Y·V - I, as the off-diagonal ones do.
    auto diag = [](int b, double p, double q, double dp, double dq, double g0, double b0) {
      double rr = 0, rf = 0, ir = 0, iff = 0;
      const double e = ve(b), f = vf(b);
      if (e * e + f * f < 1e-8) return;
      dclink_diag_block(p, q, dp, dq, g0, b0, e, f, rr, rf, ir, iff);
      TDS_NET_ADD_BLOCK(b, b, rr, rf, ir, iff);
    };
    // Off-diagonal: only P and Q of the row end move with the column end.
    auto off = [](int ra, int cb, double dp, double dq) {
      const double ea = ve(ra), fa = vf(ra), eb = ve(cb), fb = vf(cb);
      const double va2 = std::max(ea * ea + fa * fa, 1e-8), vb = std::max(std::sqrt(eb * eb + fb * fb), 0.0001);
      const double cr = (dp * ea + dq * fa) / (va2 * vb), ci = (dp * fa - dq * ea) / (va2 * vb);
      TDS_NET_ADD_BLOCK(ra, cb, cr * eb, cr * fb, ci * eb, ci * fb);
    };
    diag(r, P1[k].PREC, P1[k].QREC, dprr, dqrr, a.gr, a.br);
    off(r, i, dpri, dqri);
    diag(i, P1[k].PINV, P1[k].QINV, dpii, dqii, a.gi, a.bi);
    off(i, r, dpir, dqir);
  });
}

// ---------------------------------------------------------------- passes

void SDPF_STATE_COUNT_CHECK(int& status) {
  status = 0;
  int position = 1;
  for (int d = 1; d <= SDPF_DEVICE_COUNT; ++d) SDPF_CALL(SDPF_MODE_INIT, d, position);
  LOADM_CALL(DYN_MODE_INIT, 1);
  SDPF_DCLINK_INIT();
  if (position - 1 != SDPF_STATE_COUNT) {
    MSG_LINE("Error(General): Number of state variables do not match.");
    status = 1;
  }
  TDS_SYNC_YN_BUFFERS();
}

void SDPF_PASS_PATTERN() {
  TDS_JAC_RESET();
  LOADM_CALL(DYN_MODE_JACOBIAN);
  SDPF_GEN_JACOBIAN();
  call_all(SDPF_MODE_JACOBIAN);
}

void SDPF_PASS_RESIDUAL(int& status) {
  status = 0;
  for (int k = 1; k <= TDS.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
  LOADM_CALL(DYN_MODE_RESIDUAL);
  SDPF_GEN_INJECTIONS();
  SDPF_DCLINK_INJECTIONS();
  call_all(SDPF_MODE_RESIDUAL);
}

void SDPF_PASS_DISCRETE(bool& refresh) {
  std::fill(SDPF_REF.begin(), SDPF_REF.end(), 0);
  int changed = 0;
  for (int d = 1; d <= SDPF_DEVICE_COUNT; ++d) {
    SDPF_CALL(SDPF_MODE_DISCRETE, d, changed);
    if (changed == 1) refresh = true;
  }
  // An island where no PV device holds its voltage gets its swing device
  // back into voltage control; an island without one keeps what it has.
  // The reset alone asks for no new Jacobian: only a device's own change does.
  for (std::size_t c = 1; c < SDPF_REF.size() && c < SDPF_SWG.size(); ++c) {
    const int d = SDPF_SWG[c];
    if (SDPF_REF[c] || d < 1 || d > SDPF_DEVICE_COUNT) continue;
    SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(d)];
    if (r.kind != SDPF_KIND_PV) continue;
    r.limit = SDPF_PV_VOLTAGE_CONTROL;
    const int y = SDPF_FIRST_VAR(d);
    for (int j = 1; j <= 3; ++j) TDS_CLEAR_VAR_HISTORY(y + j);
  }
}

void SDPF_ROW_PHST(std::vector<float>& row) {
  std::size_t at = 2;
  for (int d = 1; d <= SDPF_DEVICE_COUNT && at < row.size(); ++d) {
    if (DIN2[static_cast<std::size_t>(d)].kind != SDPF_KIND_PHST) continue;
    SDPF_PLOT_VALUE = 0.0;
    int arg = 1;
    SDPF_CALL(SDPF_MODE_PLOT_VALUE, d, arg);
    row[at++] = static_cast<float>(SDPF_PLOT_VALUE);
  }
}

void SDPF_WRITE_BACK() {
  const int nb = std::min(BUS_COUNT(), TDS.nb);
  for (int k = 1; k <= nb; ++k) {
    if (!IS_TRUE(BUS[k].STATUS)) continue;
    const double e = ve(k), f = vf(k);
    BUS[k].U2 = e * e + f * f;
    BUS[k].UM = std::sqrt(BUS[k].U2);
    BUS[k].UA = std::atan2(f, e);
  }
  call_all(SDPF_MODE_WRITE_BACK);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  GEN_OUTPUT_FROM_SOLUTION_SDPF();
  BUS_CLEAR_BOUNCE_COUNTS();
  BRANCH_RESET_TAP_BOUNCES();
  LOAD_SUM_UNITS_ALL();
  LOAD_EVAL_ALL_BUSES();
  GEN_CHECK_UNITS(true);
}

void SDPF_NOT_CONVERGED_MSG() {
  TDS_SUBTRACT_DERIV_TERM(TDS.T);
  int row = 0;
  double value = 0.0;
  TDS_LARGEST_MISMATCH(0, row, value);
  int found = 0;
  for (int d = 1; d <= SDPF_DEVICE_COUNT; ++d)
    if (row >= TDS_MODEL_FIRST_VAR(d) && row <= TDS_MODEL_LAST_VAR(d)) found = d;
  // A row of no device (a load) names nothing.
  if (found == 0) return;
  const SDPF_DEVICE& r = DIN2[static_cast<std::size_t>(found)];
  const char* text = "   ";
  switch (r.kind) {
    case SDPF_KIND_PV: text = "GEN"; break;
    case SDPF_KIND_SHUNT_CONT: text = "SHT"; break;
    case SDPF_KIND_OLTC:
      text = "LTC";
      BRANCH[r.element].SDPFDIR *= 0.5;
      break;
    case SDPF_KIND_PHST: text = "PHS"; break;
    case SDPF_KIND_SHUNT_DISCR: text = "SHD"; break;
    default: break;
  }
  MSG_FORMAT_LINE("('Not converged: Bus ',A9,', type: ',A3)", {EXTNUM_TO_TEXT(r.bus), std::string_view(text)});
}

}  // namespace kelvora
