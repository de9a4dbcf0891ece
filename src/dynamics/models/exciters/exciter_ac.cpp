#include "dynamics/models/exciters/exciter_ac.h"

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/exciters/exciter_gates.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

namespace {

enum { X1 = 0, VA = 1, X3 = 2, VE = 3, IFD = 4 };  // offsets from the first variable

double loading(const REGT_REC& r, double kc) {
  const auto& y = TDS_YN();
  return REG_SAFE_RATIO(kc * y[r.FirstState + IFD], y[r.FirstState + VE]);
}

double error_signal(const REGT_REC& r) { return r.Vref + r.Vs - r.Vc; }

}  // namespace

double EXC_AC_VFE(const ExcAcExciter& x, double ve, double ifd) {
  return (x.ke + REG_CURVE_QUAD2(ve, x.sat_a, x.sat_b)) * ve + x.kd * ifd;
}

double EXC_AC_VFE_SLOPE(const ExcAcExciter& x, double ve) {
  return x.ke + REG_CURVE_QUAD2(ve, x.sat_a, x.sat_b) + ve * REG_CURVE_QUAD1(ve, x.sat_a, x.sat_b);
}

double EXC_AC_SOLVE_VE(const char* keyword, const EXTNUM& bus, double efd, double ifd, double kc) {
  int status = 0;
  double ve = REG_SOLVE_ITERATIVE(efd, kc * ifd, status);
  if (status == 0 && kc * ifd > 0.0 && ve > 0.0) {
    // The fixed-point passes stop within 1e-4; Newton on Ve FEX(Kc Ifd/Ve) =
    // Efd finishes the solution so that the machine starts at rest.
    for (int it = 0; it < 20; ++it) {
      const double in = kc * ifd / ve;
      const double g = ve * EXC_RECT_LOADING_FEX(in) - efd;
      const double dg = EXC_RECT_LOADING_FEX(in) - in * EXC_RECT_LOADING_DFEX(in);
      if (std::abs(g) < 1e-14 || dg <= 0.0) break;
      ve -= g / dg;
    }
  }
  if (status != 0) {
    DYN_STATUS = status::MODEL_INIT_FAILED;
    if (IS_TRUE(MSG_DETAIL_FLAG.load())) {
      MSG_FORMAT_LINE("('Error(',A,'): Initialization of rect. commutation voltage drop at bus ',A9,' failed')",
                      {std::string(keyword), EXTNUM_TO_TEXT(bus)});
    }
  }
  return ve;
}

double EXC_AC_FIELD_VOLTAGE(const REGT_REC& r, double kc) {
  return EXC_RECT_LOADING_FEX(loading(r, kc)) * TDS_YN()[r.FirstState + VE];
}

void EXC_AC_FIELD_SLOPES(const REGT_REC& r, double kc, double& d_ve, double& d_ifd) {
  const double in = loading(r, kc);
  const double dfex = EXC_RECT_LOADING_DFEX(in);
  d_ve = EXC_RECT_LOADING_FEX(in) - in * dfex;
  d_ifd = kc * dfex;
}

void EXC_AC_FIELD_ENTRIES(const REGT_REC& r, double kc, double value) {
  double d_ve = 0.0, d_ifd = 0.0;
  EXC_AC_FIELD_SLOPES(r, kc, d_ve, d_ifd);
  TDS_JAC_PUT(r.FirstState + VE, 0, d_ve * value);
  TDS_JAC_PUT(r.FirstState + IFD, 0, d_ifd * value);
}

void EXC_AC_IFD_ROW(const REGT_REC& r) {
  MACH_IFD_JAC_ENTRIES(1.0);
  TDS_JAC_PUT(r.FirstState + IFD, -1, -1.0);
  TDS_JAC_END_ROW();
}

void EXC_AC_IFD_RESIDUAL(int slot, const REGT_REC& r) { TDS.F[r.FirstState + IFD] += MAQ[slot].Ifd; }

double EXC_AC_VE_UPPER(const ExcAcExciter& x, double vfemax, double ve, double ifd, double lower) {
  const double k = x.ke + REG_CURVE_QUAD2(ve, x.sat_a, x.sat_b);
  if (!(k > 0.0)) return 1e10;
  const double upper = (vfemax - x.kd * ifd) / k;
  // A field-voltage limit below the demagnetisation leaves no room: Ve is
  // held at its lower bound rather than given crossed bounds.
  return upper > lower ? upper : lower;
}

void EXC_AC_CHAIN_INIT(REGT_REC& r, const ExcAcChain& c, const MAQ_REC& m, const char* keyword, bool field_limit,
                       double vfemax, double vmin, double vmax, double tb, double ta, double tf, double te) {
  const int n = r.FirstState;
  auto& y = TDS_YN();
  EXC_GATES_START(r);
  y[n + IFD] = m.Ifd;
  TDS_SET_TIME_CONSTANT(n + IFD, 0.0);
  y[n + VE] = EXC_AC_SOLVE_VE(keyword, m.Bus, m.Efd, m.Ifd, c.x.kc);
  const double upper = field_limit ? EXC_AC_VE_UPPER(c.x, vfemax, y[n + VE], m.Ifd, 1e-7) : 1e10;
  y[n + VE] = TDS_LIMIT_STATE(n + VE, 1e-7, upper);
  TDS_SET_TIME_CONSTANT(n + VE, te);
  const double vfe = EXC_AC_VFE(c.x, y[n + VE], m.Ifd);
  y[n + X3] = c.kft * vfe;
  TDS_SET_TIME_CONSTANT(n + X3, tf);
  y[n + VA] = (1.0 / c.kb + c.kh) * vfe;
  y[n + VA] = TDS_LIMIT_STATE(n + VA, vmin, vmax);
  TDS_SET_TIME_CONSTANT(n + VA, ta);
  const double u0 = y[n + VA] / c.ka;
  y[n + X1] = (1.0 - c.r) * u0;
  TDS_SET_TIME_CONSTANT(n + X1, tb);
  r.Vref = u0 + r.Vc;
}

namespace {

double chain_vfe(const ExcAcChain& c, const REGT_REC& r) {
  const auto& y = TDS_YN();
  return EXC_AC_VFE(c.x, y[r.FirstState + VE], y[r.FirstState + IFD]);
}

// The second stage's output, before the gates.
double chain_vr(const ExcAcChain& c, const REGT_REC& r) {
  return c.kb * (TDS_YN()[r.FirstState + VA] - c.kh * chain_vfe(c, r));
}

}  // namespace

void EXC_AC_CHAIN_ROWS(int slot, REGT_REC& r, const ExcAcChain& c) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  double zero = 0.0;
  PSS_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
  UEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
  OEL_MODEL_EQUATIONS(EXC_MODE_REFRESH, slot, zero);
  int a = 0;
  TRANSD(EXC_MODE_REFRESH, slot, a, 0.0);
  REGT.point_at(slot);
  const double q = EXC_AC_VFE_SLOPE(c.x, y[n + VE]);
  const double kd = c.x.kd;
  // Entries of k e: Vc with -k, the stabiliser with k.
  auto error_entries = [&](double k) {
    int row = TDS_JAC_CURRENT_ROW();
    TRANSD(DYN_MODE_COMPANION, slot, row, -k);
    double v = k;
    PSS_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
    REGT.point_at(slot);
  };
  // x1
  const double p = 1.0 - c.r;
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
  const double g = c4 * INSIDE_LIMITS_FLAG(EXC_GATED_SIGNAL(r, chain_vr(c, r)), c.vrmin, c.vrmax);
  const double wa = r.WorkA[EXC_GATE_WA], wu = r.WorkA[EXC_GATE_WU];
  const double wh = r.WorkA[EXC_GATE_WH], wo = r.WorkA[EXC_GATE_WO];
  const double gg = c.kb * g * wa * wh;
  TDS_JAC_PUT(n + VA, 0, gg);
  TDS_JAC_PUT(n + VE, 0, -c4 * q * (1.0 + c.kh * gg));
  TDS_JAC_PUT(n + IFD, 0, -c4 * kd * (1.0 + c.kh * gg));
  double v = wu * g * wh;
  UEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  v = g * wo;
  OEL_MODEL_EQUATIONS(DYN_MODE_COMPANION, slot, v);
  REGT.point_at(slot);
  TDS_JAC_END_ROW();
  EXC_AC_IFD_ROW(r);
}

void EXC_AC_CHAIN_RESIDUAL(int slot, REGT_REC& r, const ExcAcChain& c) {
  const int n = r.FirstState;
  const auto& y = TDS_YN();
  const double e = error_signal(r);
  const double vfe = chain_vfe(c, r);
  const double own = vfe - c.x.kd * y[n + IFD];  // (Ke + SE(Ve)) Ve
  TDS.F[n + X1] += (1.0 - c.r) * (e - c.kft * own);
  const double d = c.ka * y[n + X1] + c.r * c.ka * (e + y[n + X3]) - c.r * c.ka * c.kft * vfe - y[n + VA];
  TDS.F[n + VA] = TDS_LIMITED_DERIVATIVE(n + VA, d);
  TDS.F[n + X3] += c.kft * own;
  const double vr0 = CLAMP_TO_LIMITS(EXC_GATED_SIGNAL(r, chain_vr(c, r)), c.vrmin, c.vrmax);
  TDS.F[n + VE] = TDS_LIMITED_DERIVATIVE(n + VE, vr0 - vfe);
  EXC_AC_IFD_RESIDUAL(slot, r);
}

void EXC_AC_CHAIN_GATES(int slot, REGT_REC& r, const ExcAcChain& c, int& changed) {
  EXC_GATES_SWITCH(slot, r, chain_vr(c, r), true, changed);
}

}  // namespace kelvora
