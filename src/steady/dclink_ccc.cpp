// Capacitor-commutated converter equations and the control sequence of one
// pole: three equations per converter (end of commutation, the auxiliary
// angle relation, the DC voltage), solved by a small Newton method over
// fixed sets of unknowns chosen by the operating state.

#include "steady/dclink_ccc.h"

#include <cmath>

#include "numerics/dense_lu.h"

namespace kelvora {

namespace {

constexpr double kPi = 3.14159265359;
constexpr double kDeg = 0.017453292519944444;  // radians per degree
constexpr double kPi3 = 1.0471975511966667;    // pi / 3
constexpr double kTwoPi2 = 19.739208802181317; // 2 pi^2
constexpr double kPerturb = 0.0001;            // finite-difference step, in each variable's unit
constexpr double kStepTol = 0.001;
constexpr int kMaxIter = 30;
// Once the step is below kStepTol a few more steps take the solution to
// rounding level, so that differences of it (the voltage sensitivities) are
// not noise. They stop when the step stops shrinking.
constexpr double kRefineTol = 1e-11;
constexpr int kMaxRefine = 6;
constexpr double kVdcolVoltage = 0.8;

// sin(nu m) / nu, which tends to m as nu goes to 0.
double sin_over_nu(double nu, double m) {
  const double z = nu * m;
  if (std::fabs(z) < 1e-8) return m * (1.0 - z * z / 6.0);
  return std::sin(z) / nu;
}

// Bracket term of the capacitor voltage.
double bracket(const CCC_WORKSPACE& w, int s, double e, double alpha, double mu, double id) {
  const double a = alpha * kDeg, m = mu * kDeg;
  const double nu = w.NU[s], k = w.KK[s];
  const double cn = std::cos(nu * m);
  return kPi3 * id * (cn - 1.0) + k * e * std::sin(a) * cn + sin_over_nu(nu, m) * (k * e * std::cos(a) + id / 2.0) +
         id * m / 2.0 - k * e * std::sin(a + m);
}

double cap_factor(const CCC_WORKSPACE& w, int s, double mu) {
  const double m = mu * kDeg;
  return 2.0 * kPi * w.RC[s] / (3.0 * (1.0 + std::cos(w.NU[s] * m)));
}

// Capacitor-voltage phasor in Cartesian form.
void cap_pq(const CCC_WORKSPACE& w, int s, double e, double alpha, double mu, double id, double& p, double& q) {
  const double a = alpha * kDeg, m = mu * kDeg;
  const double nu = w.NU[s], k = w.KK[s];
  p = -k * e * std::cos(a) - id / 2.0;
  q = nu * (k * e * std::sin(a) + kPi * id / 3.0 - bracket(w, s, e, alpha, mu, id) / (1.0 + std::cos(nu * m)));
}

// Vm cos(nu m - phi), from p = Vm cos phi and q = Vm sin phi.
double cap_projection(const CCC_WORKSPACE& w, int s, double e, double alpha, double mu, double id) {
  double p = 0.0, q = 0.0;
  cap_pq(w, s, e, alpha, mu, id, p, q);
  const double z = w.NU[s] * mu * kDeg;
  return p * std::cos(z) + q * std::sin(z);
}

void count_failure(CCC_WORKSPACE& w, int st) {
  ++w.FAILURES;
  if (w.FIRST_FAILURE == 0) w.FIRST_FAILURE = st;
}

struct Configuration {
  int code;
  int n;
  int eq[3];
  int var[3];
  double init[3];
};

// The fixed equation sets, with the initial value each writes before iterating.
constexpr Configuration kConfigurations[] = {
    {1, 3, {6, 7, 8}, {6, 7, 9}, {1.0, 165.0, 12.0}},   // inverter at gamma, tap free
    {2, 2, {6, 7, 0}, {7, 9, 0}, {165.0, 12.0, 0.0}},   // inverter with E_i and gamma held
    {3, 3, {6, 7, 8}, {7, 8, 9}, {90.0, 60.0, 12.0}},   // inverter with E_i held, gamma free
    {6, 2, {1, 2, 0}, {3, 4, 0}, {15.0, 12.0, 0.0}},    // rectifier with E_r and alpha_r held
    {8, 3, {1, 2, 3}, {1, 3, 4}, {1.0, 22.0, 12.0}},    // rectifier at alpha, tap free
    {9, 3, {1, 2, 3}, {2, 3, 4}, {90.0, 110.0, 5.0}},   // rectifier with E_r held, alpha free
};

const Configuration* find_configuration(int code) {
  for (const Configuration& c : kConfigurations) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

double side_vd(const CCC_WORKSPACE& w, int s) {
  return s == CCC_RECTIFIER ? CCC_DC_VOLTAGE(w, s, w.X[1], w.X[2], w.X[4], w.X[5])
                            : CCC_DC_VOLTAGE(w, s, w.X[6], w.X[7], w.X[9], w.X[5]);
}

}  // namespace

void CCC_SET_SIDE(CCC_WORKSPACE& w, int side, double rt, double rc, int& status) {
  status = 0;
  w.RT[side] = rt;
  w.RC[side] = rc;
  // A commutation circuit needs a transformer reactance; a capacitor equal to
  // it would be in resonance at network frequency.
  if (!(rt > 0.0) || !(rc >= 0.0) || std::fabs(rc - rt) <= 1e-12 * rt) {
    w.NU[side] = 0.0;
    w.KK[side] = 0.0;
    status = status::CCC_BAD_SIDE_DATA;
    return;
  }
  w.NU[side] = std::sqrt(rc / rt);
  w.KK[side] = 0.5 / (rc - rt);
}

double CCC_DC_VOLTAGE(const CCC_WORKSPACE& w, int side, double e, double alpha, double mu, double id) {
  const double a = alpha * kDeg, m = mu * kDeg;
  const double u = mu / 120.0;
  const double rc = w.RC[side];
  return (e / 2.0) * (std::cos(a) + std::cos(a + m)) +
         bracket(w, side, e, alpha, mu, id) * cap_factor(w, side, mu) * (2.0 - u) +
         kPi * kPi * rc * id * (u * u - 2.0 * u) / 9.0;
}

void CCC_CAP_VOLTAGE(const CCC_WORKSPACE& w, double e, double alpha, double mu, double id, int side, double& vm,
                     double& phi) {
  double p = 0.0, q = 0.0;
  cap_pq(w, side, e, alpha, mu, id, p, q);
  vm = std::sqrt(p * p + q * q);
  phi = std::atan2(q, p);
  if (phi < 0.0) phi += 2.0 * kPi;
}

double CCC_RESIDUAL(const CCC_WORKSPACE& w, int eq, int var, double target) {
  double x[10];
  for (int i = 0; i < 10; ++i) x[i] = w.X[i];
  if (var >= 1 && var <= 9) x[var] += kPerturb;
  const int s = eq <= 3 ? CCC_RECTIFIER : CCC_INVERTER;
  const double e = s == CCC_RECTIFIER ? x[1] : x[6];
  const double alpha = s == CCC_RECTIFIER ? x[2] : x[7];
  const double mu = s == CCC_RECTIFIER ? x[4] : x[9];
  const double id = x[5];
  const double rc = w.RC[s];
  const double a = alpha * kDeg, m = mu * kDeg;
  switch (eq) {
    case 1:
    case 6:
      return id / 2.0 - w.KK[s] * e * std::cos(a + m) - cap_projection(w, s, e, alpha, mu, id);
    case 2: {
      const double t = x[3] * kDeg;
      return kPi3 * (e * std::sin(a - t) - t * rc * id) + kTwoPi2 * rc * id / 9.0 -
             bracket(w, s, e, alpha, mu, id) * cap_factor(w, s, mu);
    }
    case 7: {
      const double g = x[8] * kDeg;
      return kPi3 * ((m + g) * rc * id - e * std::sin(a + m + g)) - kTwoPi2 * rc * id / 9.0 -
             bracket(w, s, e, alpha, mu, id) * cap_factor(w, s, mu);
    }
    case 3:
      return target - CCC_DC_VOLTAGE(w, s, e, alpha, mu, id);
    case 8:
      return -target - CCC_DC_VOLTAGE(w, s, e, alpha, mu, id);
    default:
      return 0.0;
  }
}

void CCC_AC_POWER(const CCC_WORKSPACE& w, int side, double e, double alpha, double mu, double id, double& p_out,
                  double& q_out) {
  const double a = alpha * kDeg, m = mu * kDeg;
  const double nu = w.NU[side], k = w.KK[side];
  double p = 0.0, q = 0.0;
  cap_pq(w, side, e, alpha, mu, id, p, q);
  const double z = nu * m;
  const double proj = p * std::cos(z) + q * std::sin(z);   // Vm cos(nu m - phi)
  const double perp = p * std::sin(z) - q * std::cos(z);   // Vm sin(nu m - phi)
  // W * omega = Vm / (nu^2 - 1); the capacitor's share of the fundamental current.
  const double wf = 1.0 / (nu * nu - 1.0);
  const double c2 = std::cos(2.0 * m), s2 = std::sin(2.0 * m);
  const double aa = wf * (proj * std::cos(m) - p + nu * perp * std::sin(m)) + (id / 2.0) * (1.0 + std::cos(m)) +
                    k * e * (((1.0 - c2) * std::cos(a) + s2 * std::sin(a)) / 4.0 - (m / 2.0) * std::sin(a));
  const double cc = wf * (nu * q + nu * std::cos(m) * perp - std::sin(m) * proj) - (id / 2.0) * std::sin(m) +
                    k * e * ((s2 * std::cos(a) - (1.0 - c2) * std::sin(a)) / 4.0 + (m / 2.0) * std::cos(a));
  p_out = e * (aa * std::cos(a) + cc * std::sin(a));
  q_out = e * (aa * std::sin(a) - cc * std::cos(a));
}

void HVDC_CONVERTER_NEWTON(CCC_WORKSPACE& w, int configuration, double target, int& iterations, double& norm,
                           int& status) {
  status = 0;
  iterations = 0;
  norm = 0.0;
  const Configuration* c = find_configuration(configuration);
  if (c == nullptr) return;
  const int n = c->n;
  for (int i = 0; i < n; ++i) w.X[c->var[i]] = c->init[i];

  double fcn[3], jac[9], yinv[9];
  int refine = 0;           // steps taken after convergence
  double last_norm = 0.0;   // step norm at convergence or of the last refining step
  double kept[10];          // X before a refining step, restored if that step grows
  for (int k = 1;; ++k) {
    iterations = k;
    if (refine > 0) {
      for (int i = 0; i < 10; ++i) kept[i] = w.X[i];
    }
    for (int i = 0; i < n; ++i) {
      fcn[i] = CCC_RESIDUAL(w, c->eq[i], 0, target);
      for (int j = 0; j < n; ++j) {
        jac[j * n + i] = (CCC_RESIDUAL(w, c->eq[i], c->var[j], target) - fcn[i]) / kPerturb;
      }
      if (!std::isfinite(fcn[i])) {
        if (refine > 0) return;   // converged already; keep that solution
        status = status::CCC_NOT_FINITE;
        count_failure(w, status);
        return;
      }
    }
    double singular = 0.0;
    DENSE_INVERSE_LU(jac, n, n, yinv, singular);
    if (singular != DENSE_LU_OK) {
      if (refine > 0) return;
      status = status::CCC_SINGULAR;
      count_failure(w, status);
      return;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      double dx = 0.0;
      for (int j = 0; j < n; ++j) dx += yinv[j * n + i] * fcn[j];
      w.X[c->var[i]] -= dx;
      sum += dx * dx;
    }
    const double step = std::sqrt(sum);
    if (refine > 0) {
      if (!(step < last_norm)) {
        for (int i = 0; i < 10; ++i) w.X[i] = kept[i];
        return;
      }
      last_norm = step;
      if (step < kRefineTol || refine >= kMaxRefine) return;
      ++refine;
      continue;
    }
    norm = step;
    if (norm < kStepTol) {
      if (norm < kRefineTol) return;
      last_norm = norm;
      refine = 1;
      continue;
    }
    if (k >= kMaxIter || !std::isfinite(norm)) {
      iterations = k + 1;
      status = std::isfinite(norm) ? status::CCC_NOT_CONVERGED : status::CCC_NOT_FINITE;
      count_failure(w, status);
      return;
    }
  }
}

void CCC_RECT_SOLVE(CCC_WORKSPACE& w, double target, double& norm) {
  int it = 0, st = 0;
  w.X[2] = w.ALFA;
  HVDC_CONVERTER_NEWTON(w, 8, target, it, norm, st);
  w.TAP_R = w.V_R > 0.0 ? w.X[1] / w.V_R : 0.0;
  if (w.TAP_R > w.TAPMAX_R) {
    w.X[1] = w.V_R * w.TAPMAX_R;
    w.TAP_R = w.TAPMAX_R;
    HVDC_CONVERTER_NEWTON(w, 9, target, it, norm, st);
  }
  if (w.TAP_R < w.TAPMIN_R) {
    w.X[1] = w.V_R * w.TAPMIN_R;
    w.TAP_R = w.TAPMIN_R;
    HVDC_CONVERTER_NEWTON(w, 9, target, it, norm, st);
  }
  w.VDR = side_vd(w, CCC_RECTIFIER);
}

void CCC_INV_SOLVE(CCC_WORKSPACE& w, double target, double& norm) {
  int it = 0, st = 0;
  w.X[8] = w.GAMA;
  HVDC_CONVERTER_NEWTON(w, 1, target, it, norm, st);
  w.TAP_I = w.V_I > 0.0 ? w.X[6] / w.V_I : 0.0;
  if (w.TAP_I > w.TAPMAX_I) {
    w.X[6] = w.V_I * w.TAPMAX_I;
    w.TAP_I = w.TAPMAX_I;
    w.X[8] = w.GAMA;
    HVDC_CONVERTER_NEWTON(w, 2, target, it, norm, st);
  } else if (w.TAP_I < w.TAPMIN_I) {
    w.X[6] = w.V_I * w.TAPMIN_I;
    w.TAP_I = w.TAPMIN_I;
    HVDC_CONVERTER_NEWTON(w, 3, target, it, norm, st);
  }
  w.VDI = -side_vd(w, CCC_INVERTER);
}

void CCC_LIMIT_VOLTAGES(CCC_WORKSPACE& w, double& r1, double& r2, double& r3) {
  int it = 0, st = 0;
  double norm = 0.0;
  w.X[8] = w.GAMA;
  w.X[6] = w.V_I * w.TAPMAX_I;
  HVDC_CONVERTER_NEWTON(w, 2, 0.0, it, norm, st);
  r1 = -side_vd(w, CCC_INVERTER);
  w.X[1] = w.V_R * w.TAPMAX_R;
  w.X[2] = w.ALFAMIN;
  HVDC_CONVERTER_NEWTON(w, 6, 0.0, it, norm, st);
  r2 = side_vd(w, CCC_RECTIFIER);
  w.X[6] = w.V_I * w.TAPMIN_I;
  w.X[8] = w.GAMA;
  HVDC_CONVERTER_NEWTON(w, 2, 0.0, it, norm, st);
  r3 = -side_vd(w, CCC_INVERTER);
}

void HVDC_CONV_SOLVE(CCC_WORKSPACE& w, int mode, double v_r, double v_i, double vd_sched, double i_order,
                     double p_order, double& norm_r, double& norm_i, int& status) {
  status = 0;
  w.FAILURES = 0;
  w.FIRST_FAILURE = 0;
  w.V_R = v_r;
  w.V_I = v_i;
  norm_r = 0.0;
  norm_i = 0.0;

  // ---------------------------------------------------------- current order
  double id = 0.0;
  if (mode == 1 || mode == 3) {
    id = vd_sched != 0.0 ? p_order / vd_sched : 0.0;
  } else {
    id = i_order;
  }
  const double v_seen = (mode == 1 || mode == 2) ? v_i : v_r;
  if (v_seen < kVdcolVoltage) id = id * v_seen / kVdcolVoltage;
  w.X[5] = id;

  // ---------------------------------------------------------- limit voltages and margin
  double r1 = 0.0, r2 = 0.0, r3 = 0.0;
  CCC_LIMIT_VOLTAGES(w, r1, r2, r3);
  bool changed = false;
  if (w.RDC * w.X[5] + r3 > r2) {
    // The rectifier cannot drive the order even against the lowest inverter voltage.
    w.X[5] -= w.IMARG;
    if (r2 < kVdcolVoltage) w.X[5] = w.X[5] * r2 / kVdcolVoltage;
    changed = true;
  } else if (r1 < kVdcolVoltage) {
    w.X[5] = w.X[5] * r1 / kVdcolVoltage;
    changed = true;
  }
  if (changed) CCC_LIMIT_VOLTAGES(w, r1, r2, r3);

  // ---------------------------------------------------------- control sequence
  int it = 0, st = 0;
  if (mode == 1 || mode == 2) {
    CCC_INV_SOLVE(w, vd_sched < r1 ? vd_sched : r1, norm_i);
    const double target_r = w.VDI + w.RDC * w.X[5];
    if (target_r <= r2) {
      CCC_RECT_SOLVE(w, target_r, norm_r);
    } else {
      w.X[1] = w.V_R * w.TAPMAX_R;
      w.TAP_R = w.TAPMAX_R;
      w.X[2] = w.ALFAMIN;
      HVDC_CONVERTER_NEWTON(w, 6, 0.0, it, norm_r, st);
      w.VDR = side_vd(w, CCC_RECTIFIER);
      const double target_i = w.VDR - w.RDC * w.X[5];
      if (target_i > 0.0) {
        CCC_INV_SOLVE(w, target_i, norm_i);
      } else {
        w.X[5] = 0.0;
      }
    }
  } else if (mode == 3 || mode == 4) {
    CCC_RECT_SOLVE(w, vd_sched < r2 ? vd_sched : r2, norm_r);
    const double target_i = w.VDR - w.RDC * w.X[5];
    if (target_i <= r1) {
      CCC_INV_SOLVE(w, target_i, norm_i);
    } else {
      w.X[6] = w.V_I * w.TAPMAX_I;
      w.TAP_I = w.TAPMAX_I;
      w.X[8] = w.GAMA;
      HVDC_CONVERTER_NEWTON(w, 2, 0.0, it, norm_i, st);
      w.VDI = -side_vd(w, CCC_INVERTER);
      const double target_r = w.VDI + w.RDC * w.X[5];
      if (target_r > 0.0) {
        CCC_RECT_SOLVE(w, target_r, norm_r);
      } else {
        w.X[5] = 0.0;
      }
    }
  }

  // ---------------------------------------------------------- AC powers
  // A blocked pole (zero current) draws nothing, whatever angles the last
  // solve left behind.
  if (w.X[5] == 0.0) {
    w.PR = w.QR = w.PI = w.QI = 0.0;
  } else {
    CCC_AC_POWER(w, CCC_RECTIFIER, w.X[1], w.X[2], w.X[4], w.X[5], w.PR, w.QR);
    CCC_AC_POWER(w, CCC_INVERTER, w.X[6], w.X[7], w.X[9], w.X[5], w.PI, w.QI);
  }
  if (w.FAILURES > 0) status = w.FIRST_FAILURE;
}

}  // namespace kelvora
