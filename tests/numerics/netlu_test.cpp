// Network matrix store and its block LU: solves of random 2x2-block systems
// checked by residual and by a dense elimination, refactorisation, grounding,
// singular pivots, row lists, islands, capacities and the scalar B solve.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/table.h"
#include "numerics/block_lu.h"
#include "numerics/netmatrix.h"
#include "order_fill.h"

namespace kelvora {
namespace {

Table<double> vec(int n, double fill = 0.0) {
  Table<double> t;
  t.allocate(std::max(n, 1), fill);
  return t;
}

void alloc(int n, int m) {
  int status = -1;
  TDS_NET_ALLOC(n, m, status);
  ASSERT_EQ(status, 0);
}

// Stamps a random meshed network of grid shape (local ties, as in a power
// network, so the fill stays near linear): every branch a series admittance (with
// unequal transfer terms where it is a phase shifter), charging, shunts and
// device terms, so the blocks are unsymmetric but the matrix regular.
void build_random_network(int n, unsigned seed, int m_hint, bool devices = true) {
  alloc(n, m_hint);
  const ordertest::Graph g = ordertest::random_grid_network(n, seed);
  std::mt19937 rng(seed * 7 + 1);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  int next = 1;
  for (int i = 1; i <= n; ++i) {
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) {
      const int j = g.adjncy[p];
      if (j < i) continue;
      const double r = 0.01 * u(rng), x = 0.1 * u(rng);
      const double gs = r / (r * r + x * x), bs = -x / (r * r + x * x);
      const double shift = (rng() % 5 == 0) ? 0.05 * u(rng) : 0.0;
      const double c = std::cos(shift), s = std::sin(shift);
      // Series admittance rotated by the shift angle one way and the other.
      const double gij = gs * c - bs * s, bij = gs * s + bs * c;
      const double gji = gs * c + bs * s, bji = -gs * s + bs * c;
      const double bc = 0.02 * u(rng);
      TDS_NET_ADD_SHUNT(i, gs, bs + bc);
      TDS_NET_ADD_SHUNT(j, gs, bs + bc);
      TDS_NET_ADD_OFFDIAG(i, j, gij, bij, next);
      TDS_NET_ADD_OFFDIAG(j, i, gji, bji, next);
    }
    TDS_NET_ADD_SHUNT(i, 0.5 * u(rng), -0.3 * u(rng));
    if (devices) TDS_NET_SET_DEVICE_DIAG(i, 0.2 * u(rng), 0.1 * u(rng), 0.05 * u(rng), -0.07 * u(rng));
  }
}

// y = Y·x straight from the store by the block convention, device terms included.
std::vector<double> multiply(const Table<double>& x) {
  const auto& s = TDS_NET;
  std::vector<double> y(2 * static_cast<std::size_t>(s.n) + 1, 0.0);
  for (int p = 1; p <= s.n; ++p) {
    const double xr = x[2 * p - 1], xi = x[2 * p];
    double yr = (s.GMD[p] + s.GG1[p]) * xr + (s.BB1[p] - s.BMD[p]) * xi;
    double yi = (s.BMD[p] + s.BB2[p]) * xr + (s.GMD[p] + s.GG2[p]) * xi;
    for (int e = s.POINT[p]; e != 0; e = s.LINK[e]) {
      const int q = s.COL[e];
      yr += s.GOD[e] * x[2 * q - 1] - s.BOD[e] * x[2 * q];
      yi += s.BOD[e] * x[2 * q - 1] + s.GOD[e] * x[2 * q];
    }
    y[2 * p - 1] = yr;
    y[2 * p] = yi;
  }
  return y;
}

double relative_residual(const Table<double>& re, const Table<double>& im, const Table<double>& x) {
  const std::vector<double> y = multiply(x);
  double rmax = 0.0, bmax = 0.0;
  for (int p = 1; p <= TDS_NET.n; ++p) {
    rmax = std::max({rmax, std::fabs(y[2 * p - 1] - re[p]), std::fabs(y[2 * p] - im[p])});
    bmax = std::max({bmax, std::fabs(re[p]), std::fabs(im[p])});
  }
  return rmax / bmax;
}

// Dense Gaussian elimination with partial pivoting on the 2n real unknowns.
std::vector<double> dense_solve(const Table<double>& re, const Table<double>& im) {
  const int n = TDS_NET.n, N = 2 * n;
  std::vector<double> a(static_cast<std::size_t>(N) * N, 0.0), b(N);
  Table<double> unit = vec(N);
  for (int c = 1; c <= N; ++c) {
    unit[c] = 1.0;
    const std::vector<double> col = multiply(unit);
    for (int r = 1; r <= N; ++r) a[static_cast<std::size_t>(r - 1) * N + (c - 1)] = col[r];
    unit[c] = 0.0;
  }
  for (int p = 1; p <= n; ++p) b[2 * p - 2] = re[p], b[2 * p - 1] = im[p];
  for (int k = 0; k < N; ++k) {
    int piv = k;
    for (int r = k + 1; r < N; ++r)
      if (std::fabs(a[static_cast<std::size_t>(r) * N + k]) > std::fabs(a[static_cast<std::size_t>(piv) * N + k])) piv = r;
    if (piv != k) {
      for (int c = 0; c < N; ++c) std::swap(a[static_cast<std::size_t>(k) * N + c], a[static_cast<std::size_t>(piv) * N + c]);
      std::swap(b[k], b[piv]);
    }
    for (int r = k + 1; r < N; ++r) {
      const double f = a[static_cast<std::size_t>(r) * N + k] / a[static_cast<std::size_t>(k) * N + k];
      if (f == 0.0) continue;
      for (int c = k; c < N; ++c) a[static_cast<std::size_t>(r) * N + c] -= f * a[static_cast<std::size_t>(k) * N + c];
      b[r] -= f * b[k];
    }
  }
  for (int k = N - 1; k >= 0; --k) {
    double t = b[k];
    for (int c = k + 1; c < N; ++c) t -= a[static_cast<std::size_t>(k) * N + c] * b[c];
    b[k] = t / a[static_cast<std::size_t>(k) * N + k];
  }
  return b;
}

void random_rhs(int n, unsigned seed, Table<double>& re, Table<double>& im) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  re = vec(n);
  im = vec(n);
  for (int p = 1; p <= n; ++p) re[p] = u(rng), im[p] = u(rng);
}

TEST(NetBlockLu, RandomBlockSystemsSolveToRoundOff) {
  for (int n : {500, 5000, 50000}) {
    build_random_network(n, static_cast<unsigned>(n), n + n / 3);
    Table<double> re, im;
    random_rhs(n, 11u + static_cast<unsigned>(n), re, im);
    Table<double> x = vec(2 * n);
    int bus = -1, status = -1;
    TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
    ASSERT_EQ(status, 0) << n;
    EXPECT_EQ(bus, 0) << n;
    EXPECT_LT(relative_residual(re, im, x), 1e-12) << n << " buses";
  }
}

TEST(NetBlockLu, AgreesWithADenseSolve) {
  const int n = 500;
  build_random_network(n, 3u, n);
  Table<double> re, im;
  random_rhs(n, 5u, re, im);
  Table<double> x = vec(2 * n);
  int bus = -1, status = -1;
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  ASSERT_EQ(status, 0);
  const std::vector<double> ref = dense_solve(re, im);
  double dmax = 0.0, xmax = 0.0;
  for (int k = 1; k <= 2 * n; ++k) {
    dmax = std::max(dmax, std::fabs(x[k] - ref[k - 1]));
    xmax = std::max(xmax, std::fabs(ref[k - 1]));
  }
  EXPECT_LT(dmax / xmax, 1e-11);
}

std::vector<double> factor_snapshot() {
  const auto& s = TDS_NET;
  std::vector<double> f;
  for (int k = 1; k < s.POINTYL[s.n + 1]; ++k) {
    f.push_back(s.COLYLU[k]);
    for (int e = 0; e < 4; ++e) f.push_back(numerics::BLOCK_LU_AT(s.YLU, k)[e]);
  }
  return f;
}

TEST(NetBlockLu, RefactorisationReproducesTheFullFactor) {
  const int n = 2000;
  build_random_network(n, 21u, n);
  int status = -1, bus = -1;
  TDS_NET_SYMBOLIC(status);
  ASSERT_EQ(status, 0);
  TDS_NET_BUILD_BLOCKS();
  TDS_NET_LU_FULL(bus);
  const std::vector<double> first = factor_snapshot();
  TDS_NET_LU_FULL(bus);
  EXPECT_EQ(factor_snapshot(), first) << "a second full factorisation differs";
  TDS_NET_LU_REFACTOR();
  EXPECT_EQ(factor_snapshot(), first) << "refactorisation of the same matrix differs";

  // New values on the same positions: the refactorisation must give what a
  // full factorisation of the new matrix gives, and solve it.
  for (int p = 1; p <= n; p += 3) TDS_NET_ADD_SHUNT(p, 0.3, 0.1);
  for (int p = 1; p <= n; p += 7) TDS_NET_ADD_DEVICE_DIAG(p, 0.1, 0.2, -0.05, 0.04);
  TDS_NET_BUILD_BLOCKS();
  TDS_NET_LU_REFACTOR();
  const std::vector<double> refactored = factor_snapshot();
  TDS_NET_LU_FULL(bus);
  EXPECT_EQ(factor_snapshot(), refactored);
  Table<double> re, im;
  random_rhs(n, 8u, re, im);
  Table<double> x = vec(2 * n);
  TDS_NET_BLOCK_SOLVE(re, im, x);
  EXPECT_LT(relative_residual(re, im, x), 1e-12);
}

TEST(NetBlockLu, SmallCasesMatchHandInverses) {
  // One bus: x = inverse of [[G + gg1, bb1 - B], [B + bb2, G + gg2]] times I.
  alloc(1, 0);
  TDS_NET_SET_SHUNT(1, 2.0, 1.0);
  TDS_NET_SET_DEVICE_DIAG(1, 1.0, 0.0, 0.0, 0.0);  // block [[3, -1], [1, 2]], det 7
  Table<double> re = vec(1, 7.0), im = vec(1, 0.0), x = vec(2);
  int bus = -1, status = -1;
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bus, 0);
  EXPECT_NEAR(x[1], 2.0, 1e-15);  // inverse (1/7)[[2, 1], [-1, 3]] times (7, 0)
  EXPECT_NEAR(x[2], -1.0, 1e-15);

  // No off-diagonal entries: every bus on its own, no fill.
  alloc(3, 0);
  TDS_NET_SET_SHUNT(1, 1.0, 0.0);
  TDS_NET_SET_SHUNT(2, 0.0, 2.0);
  TDS_NET_SET_SHUNT(3, 4.0, 0.0);
  re = vec(3, 1.0);
  im = vec(3, 1.0);
  x = vec(6);
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  EXPECT_EQ(TDS_NET.POINTYL[4], 4);  // three diagonal blocks only
  const double want[] = {0, 1.0, 1.0, 0.5, -0.5, 0.25, 0.25};  // (1+j)/(j2) = 0.5 - 0.5j
  for (int k = 1; k <= 6; ++k) EXPECT_NEAR(x[k], want[k], 1e-15) << k;
}

TEST(NetBlockLu, SingularPivotsAreReportedAndReplaced) {
  struct Case {
    std::string name;
    double g, b;   // diagonal of bus 2 (bus 1 and 3 are regular)
    int bus;       // expected report
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"zero determinant", 0.0, 0.0, 2},
      // With g = b, det = g^2 + b^2: 2.5e-12 + 2.5e-12 ... pick g only.
      {"determinant exactly at the limit passes", std::sqrt(1e-11), 0.0, 0},
      {"determinant just below the limit", std::sqrt(0.99e-11), 0.0, 2},
      {"NaN passes", nan, 0.0, 0},
  };
  for (const auto& c : cases) {
    alloc(3, 0);
    TDS_NET.GMD[1] = 1.0;
    TDS_NET.GMD[3] = 1.0;
    TDS_NET.GMD[2] = c.g;  // set directly: the ground check would lift it
    TDS_NET.BMD[2] = c.b;
    int status = -1, bus = -1;
    TDS_NET_SYMBOLIC(status);
    TDS_NET_BUILD_BLOCKS();
    TDS_NET_LU_FULL(bus);
    EXPECT_EQ(bus, c.bus) << c.name;
    if (c.bus != 0) {
      const int k = TDS_NET.POINTYU[TDS_NET.INVP[2]];
      const double* pivot = numerics::BLOCK_LU_AT(TDS_NET.YLU, k);
      EXPECT_EQ(pivot[0], 1.0) << c.name;
      EXPECT_EQ(pivot[1], 0.0) << c.name;
      EXPECT_EQ(pivot[3], 1.0) << c.name;
    }
  }
  // Two singular buses: only the first met is reported; the solve still runs.
  alloc(3, 0);
  TDS_NET.GMD[2] = 1.0;
  Table<double> re = vec(3, 1.0), im = vec(3, 0.0), x = vec(6);
  int status = -1, bus = -1;
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bus, TDS_NET.PERM[1] == 2 ? TDS_NET.PERM[2] : TDS_NET.PERM[1]);
  EXPECT_EQ(x[3], 1.0);  // the regular bus solved
  // A grounded isolated bus (det 1e-10) is regular.
  alloc(1, 0);
  TDS_NET_SET_SHUNT(1, 0.0, 0.0);
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  EXPECT_EQ(bus, 0);
  EXPECT_NEAR(x[1], 1e5, 1e-6);
}

TEST(NetMatrix, GroundingRules) {
  struct Case {
    std::string name;
    std::vector<std::pair<double, double>> adds;  // successive TDS_NET_ADD_SHUNT
    double gmd, bmd;
    bool ground;
  };
  const std::vector<Case> cases = {
      {"bus with nothing connected", {{0.0, 0.0}}, 1e-5, 0.0, true},
      {"a real shunt replaces the grounding", {{0.0, 0.0}, {0.2, 0.0}}, 0.2, 0.0, false},
      {"a zero shunt keeps the grounding", {{0.0, 0.0}, {0.0, 0.0}}, 1e-5, 0.0, true},
      {"both at the limit count as zero", {{1e-5, -1e-5}}, 1e-5, -1e-5, true},
      {"just above the limit", {{1.0000001e-5, 0.0}}, 1.0000001e-5, 0.0, false},
      {"removing a branch grounds again", {{0.3, -2.0}, {-0.3, 2.0}}, 1e-5, 0.0, true},
  };
  for (const auto& c : cases) {
    alloc(1, 0);
    for (auto [g, b] : c.adds) TDS_NET_ADD_SHUNT(1, g, b);
    EXPECT_DOUBLE_EQ(TDS_NET.GMD[1], c.gmd) << c.name;
    EXPECT_DOUBLE_EQ(TDS_NET.BMD[1], c.bmd) << c.name;
    EXPECT_EQ(TDS_NET.GROUND[1] & 1, c.ground ? 1 : 0) << c.name;
  }
  // Replacing the diagonal of a grounded bus clears the grounding, so a
  // later addition keeps the replaced conductance.
  alloc(1, 0);
  TDS_NET_SET_SHUNT(1, 0.0, 0.0);
  ASSERT_EQ(TDS_NET.GROUND[1] & 1, 1);
  TDS_NET_SET_SHUNT(1, 0.2, 0.0);
  EXPECT_EQ(TDS_NET.GROUND[1], 0);
  TDS_NET_ADD_SHUNT(1, 0.1, 0.0);
  EXPECT_DOUBLE_EQ(TDS_NET.GMD[1], 0.3);
  alloc(1, 0);
  TDS_NET_SET_SHUNT(1, std::numeric_limits<double>::quiet_NaN(), 0.0);
  EXPECT_TRUE(std::isnan(TDS_NET.GMD[1]));
  EXPECT_EQ(TDS_NET.GROUND[1], 0);
}

TEST(NetMatrix, RowListsAndBranchChanges) {
  alloc(4, 2);
  int next = 1;
  TDS_NET_ADD_OFFDIAG(1, 4, 1.0, 2.0, next);
  TDS_NET_ADD_OFFDIAG(1, 2, 1.0, 2.0, next);
  TDS_NET_ADD_OFFDIAG(1, 3, 0.5, 0.5, next);
  TDS_NET_ADD_OFFDIAG(1, 2, 1.0, 2.0, next);  // same twice: one entry, doubled
  EXPECT_EQ(next, 4);
  std::vector<int> cols;
  for (int e = TDS_NET.POINT[1]; e != 0; e = TDS_NET.LINK[e]) cols.push_back(TDS_NET.COL[e]);
  EXPECT_EQ(cols, (std::vector<int>{2, 3, 4}));
  const int e12 = TDS_NET.POINT[1];
  EXPECT_EQ(TDS_NET.GOD[e12], -2.0);
  EXPECT_EQ(TDS_NET.BOD[e12], -4.0);

  int status = 0;
  TDS_NET_ADD_BRANCH(1, 2, 0, 0, 0, 0, 1.0, 1.0, 1.0, 1.0, status);
  EXPECT_EQ(status, TDS_NET_COL_ENTRY_MISSING);  // (2, 1) was never created
  EXPECT_EQ(TDS_NET.GOD[e12], -3.0);             // (1, 2) changed all the same
  status = 0;
  TDS_NET_ADD_BRANCH(2, 1, 0, 0, 0, 0, 1.0, 1.0, 1.0, 1.0, status);
  EXPECT_EQ(status, TDS_NET_ROW_ENTRY_MISSING);  // row 2 has no entry; (1, 2) is found
  EXPECT_EQ(TDS_NET.GOD[e12], -4.0);
  TDS_NET_ADD_OFFDIAG(3, 1, 0.5, 0.5, next);
  status = 0;
  TDS_NET_ADD_BRANCH(1, 3, 0.5, 0.5, 0.5, 0.5, -0.5, -0.5, -0.5, -0.5, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_NET.GOD[3], 0.0);  // entry (1, 3) back to exactly zero

  // A diagonal entry has no place in the lists.
  TDS_NET_ADD_OFFDIAG(2, 2, 1.0, 1.0, next);
  EXPECT_EQ(TDS_NET_STORE_STATUS(), TDS_NET_BAD_ENTRY);
}

TEST(NetMatrix, IslandSearch) {
  int count = 0;
  alloc(5, 0);
  TDS_FIND_ISLANDS(5, count);
  EXPECT_EQ(count, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(TDS_BUS_ISLAND_COLOR(k), k);

  // Entry (1, 2) zero, (2, 1) not: the search from bus 1 does not cross.
  alloc(2, 1);
  int next = 1;
  TDS_NET_ADD_OFFDIAG(1, 2, 0.0, 0.0, next);
  TDS_NET_ADD_OFFDIAG(2, 1, 1.0, -5.0, next);
  TDS_FIND_ISLANDS(2, count);
  EXPECT_EQ(count, 2);

  // A long chain of 5000 buses is one island (the queue never overflows),
  // and a removed branch splits it.
  const int n = 5000;
  alloc(n, n);
  next = 1;
  for (int k = 1; k < n; ++k) {
    TDS_NET_ADD_OFFDIAG(k, k + 1, 1.0, -10.0, next);
    TDS_NET_ADD_OFFDIAG(k + 1, k, 1.0, -10.0, next);
  }
  TDS_FIND_ISLANDS(n, count);
  EXPECT_EQ(count, 1);
  int status = 0;
  TDS_NET_ADD_BRANCH(2500, 2501, 0, 0, 0, 0, -1.0, 10.0, -1.0, 10.0, status);
  EXPECT_EQ(status, 0);
  TDS_FIND_ISLANDS(n, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(TDS_BUS_ISLAND_COLOR(n), 2);
  // A star of 3000 leaves waits whole in the queue at once.
  alloc(3001, 10);
  next = 1;
  for (int k = 2; k <= 3001; ++k) {
    TDS_NET_ADD_OFFDIAG(1, k, 1.0, 1.0, next);
    TDS_NET_ADD_OFFDIAG(k, 1, 1.0, 1.0, next);
  }
  TDS_FIND_ISLANDS(3001, count);
  EXPECT_EQ(count, 1);
}

TEST(NetMatrix, ResidualAndMismatchByHand) {
  // Two buses joined by y = 1 - j10, shunt 0.5 at bus 2.
  alloc(2, 1);
  int next = 1;
  TDS_NET_ADD_SHUNT(1, 1.0, -10.0);
  TDS_NET_ADD_SHUNT(2, 1.5, -10.0);
  TDS_NET_ADD_OFFDIAG(1, 2, 1.0, -10.0, next);
  TDS_NET_ADD_OFFDIAG(2, 1, 1.0, -10.0, next);
  Table<double> vn = vec(4);
  vn[1] = 1.0, vn[2] = 0.0, vn[3] = 0.9, vn[4] = -0.1;
  // I1 = y (V1 - V2) = (1 - j10)(0.1 + j0.1) = 1.1 - j0.9
  // I2 = y (V2 - V1) + 0.5 V2 = -(1.1 - j0.9) + 0.45 - j0.05 = -0.65 + j0.85
  Table<double> hr = vec(2), hi = vec(2);
  hr[1] = 1.1, hi[1] = -0.9, hr[2] = -0.65, hi[2] = 0.85;
  Table<double> err = vec(2);
  int status = 0;
  TDS_NET_MISMATCH_CHECK(2, 1e-12, vn, hr, hi, err, status);
  EXPECT_EQ(status, 0);
  hr[2] += 0.3;  // bus 2 now off by 0.3
  TDS_NET_MISMATCH_CHECK(2, 0.1, vn, hr, hi, err, status);
  EXPECT_EQ(status, TDS_NET_MISMATCH);
  EXPECT_EQ(err[1], 0.0);
  EXPECT_NEAR(err[2], 0.3, 1e-12);
  TDS_NET_RESIDUAL(2, vn, hr, hi);
  EXPECT_NEAR(hr[1], 0.0, 1e-12);
  EXPECT_NEAR(hr[2], -0.3, 1e-12);
  EXPECT_NEAR(hi[2], 0.0, 1e-12);
}

TEST(NetMatrix, LargeMeshedCaseGrowsBeyondTheStatedCapacities) {
  // Sized for 10 branches, built with thousands: the store, the ordered
  // matrix and the factor grow, and the solve is still exact.
  const int n = 3000;
  build_random_network(n, 77u, 10);
  EXPECT_EQ(TDS_NET_STORE_STATUS(), 0);
  EXPECT_GT(TDS_NET.LINK.capacity(), 3 * 10 + 20);
  Table<double> re, im;
  random_rhs(n, 4u, re, im);
  Table<double> x = vec(2 * n);
  int bus = -1, status = -1;
  TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
  ASSERT_EQ(status, 0);
  EXPECT_GT(TDS_NET.POINTYL[n + 1] - 1, 6 * 10 + 20);
  EXPECT_LT(relative_residual(re, im, x), 1e-12);
}

TEST(NetMatrix, AddBlockOnlyAtExistingPositions) {
  alloc(3, 1);
  int next = 1;
  TDS_NET_ADD_OFFDIAG(1, 2, 1.0, -5.0, next);
  TDS_NET_ADD_OFFDIAG(2, 1, 1.0, -5.0, next);
  for (int k = 1; k <= 3; ++k) TDS_NET_ADD_SHUNT(k, 2.0, -6.0);
  int status = -1;
  TDS_NET_SYMBOLIC(status);
  TDS_NET_BUILD_BLOCKS();
  std::vector<double> before(TDS_NET.Y11.begin(), TDS_NET.Y11.begin() + 5);
  TDS_NET_ADD_BLOCK(1, 3, 9.0, 9.0, 9.0, 9.0);  // no branch between 1 and 3
  EXPECT_EQ(std::vector<double>(TDS_NET.Y11.begin(), TDS_NET.Y11.begin() + 5), before);
  TDS_NET_ADD_BLOCK(1, 2, 0.5, 0.0, 0.0, 0.0);
  const int r = TDS_NET.INVP[1], c = TDS_NET.INVP[2];
  for (int k = TDS_NET.POINTY[r]; k < TDS_NET.POINTY[r + 1]; ++k)
    if (TDS_NET.COLY[k] == c) {
      EXPECT_EQ(TDS_NET.Y11[k], -0.5);
    }
}

TEST(NetSusceptance, ScalarSolveAgreesWithTheBlockSolveOfAPureSusceptanceNetwork) {
  // With G = 0 everywhere the block system decouples: [[0, -B], [B, 0]] x = (0, b)
  // gives Re x = B^-1 b, so the block solve is an independent reference.
  const int n = 1500;
  alloc(n, n);
  const ordertest::Graph g = ordertest::random_network(n, n / 4, 5u);
  int next = 1;
  for (int i = 1; i <= n; ++i) {
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) {
      const int j = g.adjncy[p];
      const double b = -10.0 - (i + j) % 7;
      TDS_NET_ADD_SHUNT(i, 0.0, b);
      TDS_NET_ADD_OFFDIAG(i, j, 0.0, b, next);
    }
  }
  TDS_NET_ADD_SHUNT(1, 0.0, -1.0);  // reference to ground
  Table<double> rhs = vec(n), zero = vec(n), xb = vec(2 * n), xs = vec(n);
  for (int p = 1; p <= n; ++p) rhs[p] = std::sin(p);
  int bus = -1, status = -1;
  TDS_NET_SOLVE_ONE_SHOT(zero, rhs, xb, bus, status);
  ASSERT_EQ(status, 0);
  TDS_NET_BLOCK_SOLVE_ONCE(rhs, xs, status);
  ASSERT_EQ(status, 0);
  double dmax = 0.0, xmax = 0.0;
  for (int p = 1; p <= n; ++p) {
    dmax = std::max(dmax, std::fabs(xs[p] - xb[2 * p - 1]));
    xmax = std::max(xmax, std::fabs(xb[2 * p - 1]));
  }
  EXPECT_LT(dmax / xmax, 1e-10);
  // The kept factor solves a second right-hand side.
  for (int p = 1; p <= n; ++p) rhs[p] = 1.0;
  TDS_NET_RESOLVE(rhs, xs);
  TDS_NET_SOLVE_ONE_SHOT(zero, rhs, xb, bus, status);
  for (int p = 1; p <= n; p += 97) EXPECT_NEAR(xs[p], xb[2 * p - 1], 1e-9 * xmax);
}

TEST(NetMatrix, AllocReleasesFirstAndIgnoresAStaleStatus) {
  int status = 1234;
  TDS_NET_ALLOC(3, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_NET.GMD.capacity(), 3);
  TDS_NET_ALLOC(5, 2, status);
  EXPECT_EQ(TDS_NET.GMD.capacity(), 5);
  TDS_NET_FREE(status);
  EXPECT_EQ(status, 0);
  status = 42;
  TDS_NET_FREE(status);  // nothing allocated: the status is left as it was
  EXPECT_EQ(status, 42);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

TEST(NetBlockLu, CallsOutOfOrderChangeNothing) {
  // Before an ordering and an assembly there is no factor: the solves leave
  // their output as it was, and additions find no position.
  alloc(2, 1);
  TDS_NET_SET_SHUNT(1, 1.0, 0.0);
  TDS_NET_SET_SHUNT(2, 1.0, 0.0);
  Table<double> re = vec(2, 1.0), im = vec(2, 0.0), x = vec(4, 42.0), xs = vec(2, 42.0);
  TDS_NET_ADD_BLOCK(1, 2, 1.0, 1.0, 1.0, 1.0);
  int bus = -1;
  TDS_NET_LU_FULL(bus);
  EXPECT_EQ(bus, 0);
  TDS_NET_LU_REFACTOR();
  TDS_NET_BLOCK_SOLVE(re, im, x);
  TDS_NET_SOLVE_SUSCEPTANCE(re, xs);
  EXPECT_EQ(x[1], 42.0);
  EXPECT_EQ(xs[1], 42.0);
  // A scalar factor is not a block factor.
  int status = -1;
  TDS_NET_SET_SHUNT(1, 0.0, -2.0);
  TDS_NET_SET_SHUNT(2, 0.0, -4.0);
  TDS_NET_SUSCEPTANCE_SOLVE_ONCE(re, xs, status);
  ASSERT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(xs[1], -0.5);
  EXPECT_DOUBLE_EQ(xs[2], -0.25);
  TDS_NET_BLOCK_SOLVE(re, im, x);
  EXPECT_EQ(x[1], 42.0);
}

}  // namespace
}  // namespace kelvora
