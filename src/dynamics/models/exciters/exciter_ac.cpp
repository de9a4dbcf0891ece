/*
 * Alternator-rectifier exciter equations, and a five-variable regulator chain built on them. The
 * voltage error less a rate feedback of the field demand VFE passes a lead-lag and a limited
 * amplifier VA; a second stage subtracts kh VFE, and its gated, clamped output drives Ve.
 * Initialisation works backwards from the machine's field voltage and current to Vref. Rows and
 * residual must describe the same equations, and both depend on the gate state kept in the exciter
 * record.
 */
#include "dynamics/models/exciters/exciter_ac.h"

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/exciters/exciter_blocks.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/control_blocks.h"

namespace kelvora {

namespace {

// The chain writes its matrix rows in this same order, so a reordering here must be matched there.
enum { X1 = 0, VA = 1, X3 = 2, VE = 3, IFD = 4 };  // offsets from the first variable

double error_signal(const REGT_REC& r) { return r.Vref + r.Vs - r.Vc; }

double chain_vfe(const ExcAcChain& c, const REGT_REC& r) {
  const auto& y = TDS_YN();
  return EXC_AC_VFE(c.x, y[r.FirstState + VE], y[r.FirstState + IFD]);
}

// The second stage's output, before the gates.
double chain_vr(const ExcAcChain& c, const REGT_REC& r) {
  return c.kb * (TDS_YN()[r.FirstState + VA] - c.kh * chain_vfe(c, r));
}

}  // namespace

double EXC_AC_VFE(const ExcAcExciter& x, double ve, double ifd) {
  return EXC_QUAD_VX(ve, x.ke, x.sat_a, x.sat_b) + x.kd * ifd;
}

double EXC_AC_VFE_SLOPE(const ExcAcExciter& x, double ve) { return EXC_QUAD_VX_SLOPE(ve, x.ke, x.sat_a, x.sat_b); }

// Slopes of Efd = Ve Fex(in) with in = kc Ifd / Ve. Since in itself falls as Ve rises, the Ve
// slope is Fex - in Fex', while Ve cancels from the Ifd slope.
void EXC_AC_FIELD_SLOPES(const REGT_REC& r, double kc, double& d_ve, double& d_ifd) {
  const auto& y = TDS_YN();
  const double in = REG_SAFE_RATIO(kc * y[r.FirstState + IFD], y[r.FirstState + VE]);
  const double dfex = EXC_RECT_LOADING_DFEX(in);
  d_ve = EXC_RECT_LOADING_FEX(in) - in * dfex;
  d_ifd = kc * dfex;
}

// Solves VFE = vfemax for Ve, with the saturation taken at the present ve, so the bound moves with
// ve and Ifd. With vfemax 10, kd 0.4, ifd 5 and k 2 it is (10 - 2) / 2 = 4. A k that is not
// positive gives no usable bound, hence 1e10.
double EXC_AC_VE_UPPER(const ExcAcExciter& x, double vfemax, double ve, double ifd, double lower) {
  const double k = x.ke + REG_CURVE_QUAD2(ve, x.sat_a, x.sat_b);
  if (!(k > 0.0)) return 1e10;
  const double upper = (vfemax - x.kd * ifd) / k;
  // A field-voltage limit below the demagnetisation leaves no room: Ve is
  // held at its lower bound rather than given crossed bounds.
  return upper > lower ? upper : lower;
}

void EXC_AC_START_EXCITER(REGT_REC& r, const ExcAcExciter& x, const MAQ_REC& m, const char* keyword,
                          bool field_limit, double vfemax, double lower) {
  const int n = r.FirstState;
  EXC_IFD_INIT(n + IFD, m);
  const double ve = EXC_RECT_VE_INIT(n + VE, keyword, m, x.kc, m.Ifd, lower);
  const double upper = field_limit ? EXC_AC_VE_UPPER(x, vfemax, ve, m.Ifd, lower) : 1e10;
  TDS_YN()[n + VE] = TDS_LIMIT_STATE(n + VE, lower, upper);
}

double EXC_AC_PLOT_VALUE(int slot, const REGT_REC& r, int k) {
  if (k == 1) return r.Vref;
  if (k == 2) return MAQ[slot].Efd;
  return TDS_YN()[r.FirstState + k - 3];
}

void EXC_AC_CHAIN_INIT(REGT_REC& r, const ExcAcChain& c, const MAQ_REC& m, const char* keyword, bool field_limit,
                       double vfemax, double vmin, double vmax, double tb, double ta, double tf, double te) {
  const int n = r.FirstState;
  auto& y = TDS_YN();
  EXC_GATES_INIT(r, true);
  EXC_AC_START_EXCITER(r, c.x, m, keyword, field_limit, vfemax, 1e-7);
  TDS_SET_TIME_CONSTANT(n + VE, te);
  const double vfe = EXC_AC_VFE(c.x, y[n + VE], m.Ifd);
  y[n + X3] = c.kft * vfe;
  TDS_SET_TIME_CONSTANT(n + X3, tf);
  // At rest the second stage must deliver VFE, so kb (VA - kh VFE) = VFE is solved for VA. With kb
  // 20, kh 0.05 and VFE 2, VA is 0.2, and 20 (0.2 - 0.1) gives 2 back.
  y[n + VA] = (1.0 / c.kb + c.kh) * vfe;
  y[n + VA] = TDS_LIMIT_STATE(n + VA, vmin, vmax);
  TDS_SET_TIME_CONSTANT(n + VA, ta);
  // Taken after the limit, so x1 and Vref agree with the VA actually held. The rate feedback is
  // absent because x3 starts at kft VFE and cancels it.
  const double u0 = y[n + VA] / c.ka;
  y[n + X1] = LeadLag{c.r}.rest_state(u0);
  TDS_SET_TIME_CONSTANT(n + X1, tb);
  r.Vref = u0 + r.Vc;
}

void EXC_AC_CHAIN_ROWS(int slot, REGT_REC& r, const ExcAcChain& c) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  EXC_REFRESH_SIGNALS(slot);
  const double q = EXC_AC_VFE_SLOPE(c.x, y[n + VE]);
  const double kd = c.x.kd;
  // Entries of k e: Vc with -k, the stabiliser with k.
  auto error_entries = [&](double k) {
    EXC_VC_ENTRIES(slot, -k);
    EXC_VS_ENTRIES(slot, k);
    REGT.point_at(slot);
  };
  // x1
  const double p = LeadLag{c.r}.to_state();
  error_entries(p);
  TDS_JAC_PUT(n + X1, -1, -1.0);
  TDS_JAC_PUT(n + X3, -1, p);
  TDS_JAC_PUT(n + VE, 0, -p * c.kft * q);
  TDS_JAC_PUT(n + IFD, -1, -p * c.kft * kd);
  TDS_JAC_END_ROW();
  // VA
  const double c2 = TDS_STATE_FREE_COEF(n + VA);
  const double rk = c2 * c.r * c.ka;
  error_entries(rk);
  TDS_JAC_PUT(n + X1, 0, c2 * c.ka);
  TDS_JAC_PUT(n + VA, 0, -c2);
  TDS_JAC_PUT(n + X3, 0, rk);
  TDS_JAC_PUT(n + VE, 0, -rk * c.kft * q);
  TDS_JAC_PUT(n + IFD, 0, -rk * c.kft * kd);
  TDS_JAC_END_ROW();
  // x3
  TDS_JAC_PUT(n + X3, -1, -1.0);
  TDS_JAC_PUT(n + VE, 0, c.kft * q);
  TDS_JAC_PUT(n + IFD, -1, c.kft * kd);
  TDS_JAC_END_ROW();
  // Ve
  const double c4 = TDS_STATE_FREE_COEF(n + VE);
  // Zero when Ve is held or the regulator output is clamped. In the clamped case VA and the
  // limiters drop out of the row, and only the exciter's own -q and -kd remain.
  const double g = c4 * INSIDE_LIMITS_FLAG(EXC_GATED(r, chain_vr(c, r)), c.vrmin, c.vrmax);
  const double wa = r.WorkA[EXC_GATE_WA], wu = r.WorkA[EXC_GATE_WU];
  const double wh = r.WorkA[EXC_GATE_WH], wo = r.WorkA[EXC_GATE_WO];
  const double gg = c.kb * g * wa * wh;
  TDS_JAC_PUT(n + VA, 0, gg);
  TDS_JAC_PUT(n + VE, 0, -c4 * q * (1.0 + c.kh * gg));
  TDS_JAC_PUT(n + IFD, 0, -c4 * kd * (1.0 + c.kh * gg));
  EXC_VUEL_ENTRIES(slot, wu * g * wh);
  EXC_VOEL_ENTRIES(slot, g * wo);
  REGT.point_at(slot);
  TDS_JAC_END_ROW();
  EXC_IFD_ROW(n + IFD);
}

void EXC_AC_CHAIN_RESIDUAL(int slot, REGT_REC& r, const ExcAcChain& c) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  const double e = error_signal(r);
  const double vfe = chain_vfe(c, r);
  const double own = vfe - c.x.kd * y[n + IFD];  // (Ke + SE(Ve)) Ve
  // Only the terms not already covered by the row's constant (-1) entries are added: x1, x3 and
  // the kd Ifd share of VFE are left to those. VA and Ve below are assigned whole instead, because
  // their derivative has to pass the limiter complete.
  TDS.F[n + X1] += LeadLag{c.r}.to_state() * (e - c.kft * own);
  const double d = c.ka * y[n + X1] + c.r * c.ka * (e + y[n + X3]) - c.r * c.ka * c.kft * vfe - y[n + VA];
  TDS.F[n + VA] = TDS_LIMITED_DERIVATIVE(n + VA, d);
  TDS.F[n + X3] += c.kft * own;
  const double vr0 = CLAMP_TO_LIMITS(EXC_GATED(r, chain_vr(c, r)), c.vrmin, c.vrmax);
  TDS.F[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, vr0 - vfe);
  EXC_IFD_RESIDUAL(n + IFD, MAQ[slot]);
}

void EXC_AC_CHAIN_GATES(int slot, REGT_REC& r, const ExcAcChain& c, int& changed) {
  // The gates compare the limiters with the second stage's output before its clamp, the same
  // signal the rows and residual pass through them.
  EXC_GATES_DECIDE(slot, r, chain_vr(c, r), true, changed);
  REGT.point_at(slot);
}

}  // namespace kelvora
