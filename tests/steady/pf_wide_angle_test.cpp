// A lightly loaded meshed network whose solution angles spread over more
// than two radians (regions chained by ties): the Newton power flow must
// converge from a flat start, to the solution that a plain polar Newton with
// the exact Jacobian and full steps finds on its own. And the same kind of
// network at 10,000 buses, its injections made those of a known operating
// point: from flat voltages it must reach that point in a few iterations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "../../bench/pf_grid.h"

#ifdef KELVORA_HAVE_LAPACKE
#include <lapacke.h>
#endif

namespace kelvora {
namespace {

using cd = std::complex<double>;

// Sparse rows of the bus admittance matrix, from the branch records.
struct Admittance {
  int n = 0;
  std::vector<std::vector<std::pair<int, cd>>> row;
  void add(int i, int k, cd y) {
    for (auto& [c, v] : row[static_cast<std::size_t>(i)]) {
      if (c == k) {
        v += y;
        return;
      }
    }
    row[static_cast<std::size_t>(i)].push_back({k, y});
  }
};

Admittance admittance() {
  Admittance y;
  y.n = BUS_COUNT();
  y.row.resize(static_cast<std::size_t>(y.n));
  for (int i = 0; i < y.n; ++i) y.add(i, i, 0.0);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& br = BRANCH[b];
    EXPECT_DOUBLE_EQ(br.TAP, 1.0);
    const int f = BUS_FIND_INDEX(br.FROMBUS) - 1, t = BUS_FIND_INDEX(br.TOBUS) - 1;
    const cd ys(br.G, br.B);
    y.add(f, f, ys + cd(0.0, br.BFROM));
    y.add(t, t, ys + cd(0.0, br.BTO));
    y.add(f, t, -ys);
    y.add(t, f, -ys);
  }
  return y;
}

// A dense solve of a (row-major, order m): LAPACK's where the build has it,
// otherwise Gauss elimination with partial pivoting whose rows with a zero
// multiplier are skipped. b becomes the solution.
void dense_solve(std::vector<double>& a, std::vector<double>& b) {
  const auto m = b.size();
#ifdef KELVORA_HAVE_LAPACKE
  std::vector<lapack_int> ipiv(m);
  const auto order = static_cast<lapack_int>(m);
  ASSERT_EQ(LAPACKE_dgesv(LAPACK_ROW_MAJOR, order, 1, a.data(), order, ipiv.data(), b.data(), 1), 0);
#else
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r * m + c]) > std::fabs(a[p * m + c])) p = r;
    ASSERT_NE(a[p * m + c], 0.0) << "singular at column " << c;
    if (p != c) {
      for (std::size_t q = 0; q < m; ++q) std::swap(a[p * m + q], a[c * m + q]);
      std::swap(b[p], b[c]);
    }
    const double d = a[c * m + c];
    for (std::size_t r = c + 1; r < m; ++r) {
      const double l = a[r * m + c] / d;
      if (l == 0.0) continue;
      a[r * m + c] = 0.0;
      for (std::size_t q = c + 1; q < m; ++q) a[r * m + q] -= l * a[c * m + q];
      b[r] -= l * b[c];
    }
  }
  for (std::size_t c = m; c-- > 0;) {
    double s = b[c];
    for (std::size_t q = c + 1; q < m; ++q) s -= a[c * m + q] * b[q];
    b[c] = s / a[c * m + c];
  }
#endif
}

struct Solution {
  std::vector<double> v, a;
  int iterations = 0;
  double mismatch = 0.0;
};

// Polar Newton with the exact Jacobian and full steps: angles of all buses
// but the swing, relative voltage changes of the load buses; the schedule
// is the generation less the constant-power load of every bus.
Solution reference_newton(const Admittance& y) {
  const int n = y.n;
  std::vector<int> ia(static_cast<std::size_t>(n), -1), iv(static_cast<std::size_t>(n), -1);
  std::vector<double> ps(static_cast<std::size_t>(n)), qs(static_cast<std::size_t>(n));
  int m = 0;
  Solution s;
  for (int i = 0; i < n; ++i) {
    const int tb = BUS[i + 1].TB;
    if (tb != 3) ia[static_cast<std::size_t>(i)] = m++;
    ps[static_cast<std::size_t>(i)] = GEN[i + 1].PG - LOAD[i + 1].PC;
    qs[static_cast<std::size_t>(i)] = -LOAD[i + 1].QC;
    s.v.push_back(BUS[i + 1].VSPEC);
    s.a.push_back(0.0);
  }
  for (int i = 0; i < n; ++i)
    if (BUS[i + 1].TB == 0) iv[static_cast<std::size_t>(i)] = m++;
  for (s.iterations = 0; s.iterations <= 20; ++s.iterations) {
    std::vector<cd> e(static_cast<std::size_t>(n)), cur(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) e[static_cast<std::size_t>(i)] = std::polar(s.v[static_cast<std::size_t>(i)], s.a[static_cast<std::size_t>(i)]);
    for (int i = 0; i < n; ++i)
      for (const auto& [k, yv] : y.row[static_cast<std::size_t>(i)]) cur[static_cast<std::size_t>(i)] += yv * e[static_cast<std::size_t>(k)];
    std::vector<double> f(static_cast<std::size_t>(m));
    s.mismatch = 0.0;
    for (int i = 0; i < n; ++i) {
      const cd si = e[static_cast<std::size_t>(i)] * std::conj(cur[static_cast<std::size_t>(i)]);
      if (ia[static_cast<std::size_t>(i)] >= 0) f[static_cast<std::size_t>(ia[static_cast<std::size_t>(i)])] = ps[static_cast<std::size_t>(i)] - si.real();
      if (iv[static_cast<std::size_t>(i)] >= 0) f[static_cast<std::size_t>(iv[static_cast<std::size_t>(i)])] = qs[static_cast<std::size_t>(i)] - si.imag();
    }
    for (double x : f) s.mismatch = std::max(s.mismatch, std::fabs(x));
    if (s.mismatch < 1e-11) break;
    std::vector<double> jac(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
    auto put = [&](int r, int c, double v) {
      if (r >= 0 && c >= 0) jac[static_cast<std::size_t>(r) * static_cast<std::size_t>(m) + static_cast<std::size_t>(c)] += v;
    };
    for (int i = 0; i < n; ++i) {
      const cd ei = e[static_cast<std::size_t>(i)];
      for (const auto& [k, yv] : y.row[static_cast<std::size_t>(i)]) {
        // dS_i/dθ_k and V_k dS_i/dV_k
        cd da, dv;
        if (k == i) {
          da = cd(0.0, 1.0) * ei * std::conj(cur[static_cast<std::size_t>(i)] - yv * ei);
          dv = ei * std::conj(cur[static_cast<std::size_t>(i)]) + ei * std::conj(yv * ei);
        } else {
          const cd t = ei * std::conj(yv * e[static_cast<std::size_t>(k)]);
          da = -cd(0.0, 1.0) * t;
          dv = t;
        }
        put(ia[static_cast<std::size_t>(i)], ia[static_cast<std::size_t>(k)], da.real());
        put(ia[static_cast<std::size_t>(i)], iv[static_cast<std::size_t>(k)], dv.real());
        put(iv[static_cast<std::size_t>(i)], ia[static_cast<std::size_t>(k)], da.imag());
        put(iv[static_cast<std::size_t>(i)], iv[static_cast<std::size_t>(k)], dv.imag());
      }
    }
    dense_solve(jac, f);
    for (int i = 0; i < n; ++i) {
      if (ia[static_cast<std::size_t>(i)] >= 0) s.a[static_cast<std::size_t>(i)] += f[static_cast<std::size_t>(ia[static_cast<std::size_t>(i)])];
      if (iv[static_cast<std::size_t>(i)] >= 0) s.v[static_cast<std::size_t>(i)] *= 1.0 + f[static_cast<std::size_t>(iv[static_cast<std::size_t>(i)])];
    }
  }
  return s;
}

struct WideAngleCase {
  const char* name;
  int qlimit_iter;  // iteration from which generator Mvar limits apply
};

TEST(NewtonWideAngle, ConvergesFromFlatStartToTheExactNewtonSolution) {
  const WideAngleCase cases[] = {{"Mvar limits from the start", 0}, {"Mvar limits deferred", 1000}};
  for (const WideAngleCase& c : cases) {
    SCOPED_TRACE(c.name);
    bench::build_transmission(1000);
    PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_NORMAL];
    w.FLAT_START = L_FALSE;
    w.ITER_GEN_QLIM = c.qlimit_iter;
    PRM_MISMATCH_TOL = 1e-8;
    const Admittance y = admittance();
    const Solution ref = reference_newton(y);
    ASSERT_LT(ref.mismatch, 1e-11);
    // The reference needs few steps: the case is easy for Newton's method.
    EXPECT_LE(ref.iterations, 6);
    double spread = 0.0;
    for (double a : ref.a) spread = std::max(spread, std::fabs(a));
    EXPECT_GT(spread, 2.0);

    bench::flat();
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    EXPECT_LE(PF_RESULT_MISMATCH, 1e-8);
    double dv = 0.0, da = 0.0;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      dv = std::max(dv, std::fabs(BUS[i].UM - ref.v[static_cast<std::size_t>(i - 1)]));
      // Angles are compared as phasors: the program wraps them at the end.
      da = std::max(da, std::abs(std::remainder(BUS[i].UA - ref.a[static_cast<std::size_t>(i - 1)], 2.0 * M_PI)));
    }
    // The program stops at a mismatch below 1e-8 pu, the reference below
    // 1e-11: their states differ by about the inverse Jacobian times the
    // program's last mismatch.
    EXPECT_LT(dv, 1e-9);
    EXPECT_LT(da, 1e-9);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// The transmission-like network with every injection made consistent with a
// known operating point: every voltage 1.02 pu, the angles those of the DC
// flow of its generation schedule (solved here by conjugate gradients on the
// susceptance matrix less the swing's row and column, to a residual of 1e-10
// of the schedule's). Each load bus draws, and each generator supplies, what
// the AC flows at that point carry, so the point is a solution of the
// equations. Returns the point's angles.
std::vector<double> consistent_transmission(int n) {
  bench::build_transmission(n);
  const Admittance y = admittance();
  const auto un = static_cast<std::size_t>(n);
  double load = 0.0, gen = 0.0;
  for (int i = 1; i <= n; ++i) {
    load += LOAD[i].PC;
    if (BUS[i].TB == 2) gen += GEN[i].PG;
  }
  // B x = p over buses 2..n (index 0 is the swing, held at angle 0).
  std::vector<double> p(un, 0.0), x(un, 0.0);
  for (int i = 2; i <= n; ++i) {
    p[static_cast<std::size_t>(i - 1)] = (BUS[i].TB == 2 ? load / gen * GEN[i].PG : 0.0) - LOAD[i].PC;
  }
  auto times_b = [&](const std::vector<double>& u, std::vector<double>& out) {
    for (std::size_t i = 1; i < un; ++i) {
      double t = 0.0;
      for (const auto& [k, yv] : y.row[i])
        if (k != 0) t -= yv.imag() * u[static_cast<std::size_t>(k)];
      out[i] = t;
    }
  };
  // Preconditioned by the diagonal.
  std::vector<double> diag(un, 1.0);
  for (std::size_t i = 1; i < un; ++i)
    for (const auto& [k, yv] : y.row[i])
      if (static_cast<std::size_t>(k) == i) diag[i] = -yv.imag();
  std::vector<double> r = p, z(un, 0.0), d(un, 0.0), bd(un, 0.0);
  double rz = 0.0, rr0 = 0.0;
  for (std::size_t i = 1; i < un; ++i) {
    z[i] = r[i] / diag[i];
    d[i] = z[i];
    rz += r[i] * z[i];
    rr0 += r[i] * r[i];
  }
  for (int it = 0; it < 20 * n; ++it) {
    times_b(d, bd);
    double dbd = 0.0;
    for (std::size_t i = 1; i < un; ++i) dbd += d[i] * bd[i];
    const double step = rz / dbd;
    double next = 0.0, rr = 0.0;
    for (std::size_t i = 1; i < un; ++i) {
      x[i] += step * d[i];
      r[i] -= step * bd[i];
      z[i] = r[i] / diag[i];
      next += r[i] * z[i];
      rr += r[i] * r[i];
    }
    if (rr < 1e-20 * rr0) break;
    for (std::size_t i = 1; i < un; ++i) d[i] = z[i] + next / rz * d[i];
    rz = next;
  }
  // The calculated injections at the point become the schedule.
  std::vector<cd> e(un), cur(un);
  for (std::size_t i = 0; i < un; ++i) e[i] = std::polar(1.02, x[i]);
  for (std::size_t i = 0; i < un; ++i)
    for (const auto& [k, yv] : y.row[i]) cur[i] += yv * e[static_cast<std::size_t>(k)];
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    const cd si = e[k] * std::conj(cur[k]);
    if (BUS[i].TB == 0) {
      LOADUNIT[i].PL = -si.real();
      LOADUNIT[i].QL = -si.imag();
      LOAD_SUM_UNITS(i);
    } else if (BUS[i].TB == 2) {
      GENUNIT[GEN[i].LIST].PGEN = si.real() + LOAD[i].PC;
      GEN_SUM_UNITS(i);
    }
  }
  return x;
}

// From flat voltages and the DC angles, the exact Jacobian of the load buses
// asks at first to turn part of a large network by many radians; the step
// limit then keeps a small fraction of each step, and a solve on it crept
// towards the solution (28 iterations at 10,000 buses, none within the
// limit of 30 at 50,000). The solution's Jacobian, whose load buses' own
// terms come from their scheduled injections, is cut far less: it reaches
// the known operating point well within the limit (16 iterations at 2,000
// buses, 17 at 10,000), not some other solution of the same equations.
TEST(NewtonWideAngle, LargeNetworkFromFlatVoltagesReachesItsOperatingPointInFewSteps) {
  for (int n : {2000, 10000}) {
    SCOPED_TRACE(n);
    const std::vector<double> angle = consistent_transmission(n);
    PF_SETTINGS_SET& w = PF_SETTINGS[PF_SET_NORMAL];
    w.FLAT_START = L_FALSE;
    w.BLOCK_TAP = L_TRUE;
    w.BLOCK_SHIFT = L_TRUE;
    w.BLOCK_SHUNT = L_TRUE;
    PRM_MISMATCH_TOL = 1e-8;
    bench::flat();
    for (int i = 1; i <= n; ++i) BUS[i].UA = angle[static_cast<std::size_t>(i - 1)];
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    EXPECT_LE(PF_RESULT_MISMATCH, 1e-8);
    EXPECT_LE(PF_RESULT_ITERATIONS, 20);
    double dv = 0.0, da = 0.0;
    for (int i = 1; i <= n; ++i) {
      dv = std::max(dv, std::fabs(BUS[i].UM - 1.02));
      da = std::max(da, std::abs(std::remainder(BUS[i].UA - angle[static_cast<std::size_t>(i - 1)], 2.0 * M_PI)));
    }
    EXPECT_LT(dv, 1e-8);
    EXPECT_LT(da, 1e-8);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

}  // namespace
}  // namespace kelvora
