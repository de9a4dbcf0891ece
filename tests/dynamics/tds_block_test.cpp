// The block solve of [J B; C Yn] against a dense solve of the whole system,
// on random small systems and on devices attached to the IEEE 14-bus network.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../fixtures/cdf_network.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "numerics/dense_lu.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;
using Dense = std::vector<std::vector<double>>;  // 0-based square matrix

// One device instance: its own dense equations and couplings to its buses.
struct Device {
  std::vector<int> buses;             // buses it couples to (both unknowns of each)
  Dense a;                            // its rows of A over its own variables
  std::vector<double> t;              // time constants
  std::vector<std::vector<double>> b;  // rows: variables; columns: 2 per bus
  std::vector<std::vector<double>> c;  // rows: 2 per bus; columns: variables
};

Device random_device(std::mt19937& rng, std::vector<int> buses, int vars) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Device d;
  d.buses = std::move(buses);
  const int nc = 2 * static_cast<int>(d.buses.size());
  d.a.assign(vars, std::vector<double>(vars, 0.0));
  d.t.assign(vars, 0.0);
  d.b.assign(vars, std::vector<double>(nc, 0.0));
  d.c.assign(nc, std::vector<double>(vars, 0.0));
  for (int i = 0; i < vars; ++i) {
    for (int j = 0; j < vars; ++j)
      if (i == j || rng() % 2) d.a[i][j] = u(rng);
    d.a[i][i] -= 4.0;  // J stays diagonally dominant
    d.t[i] = rng() % 3 == 0 ? 0.0 : 0.05 + 0.5 * (u(rng) + 1.0);
    for (int j = 0; j < nc; ++j) d.b[i][j] = u(rng);
  }
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < vars; ++i) d.c[j][i] = u(rng);
  return d;
}

// Registers and assembles the devices on the network in TDS_NET, factorises
// at step h (order 1), fills F, HR and HI at random and block-solves; returns
// the largest difference from a dense solve of [J B; C Yn] [dy; dv] = [F; H]
// relative to the solution's size. yn is the network matrix as a dense
// complex matrix (0-based buses 1..nb at 1..nb).
double block_vs_dense(std::vector<Device>& devices, const std::vector<std::vector<cplx>>& yn, double h,
                      std::mt19937& rng) {
  const int nb = TDS_NET.n;
  int n = 0;
  for (const Device& d : devices) n += static_cast<int>(d.a.size());
  int status = -1;
  TDS_ALLOC_ALL(n, nb, nb + 4, static_cast<int>(devices.size()), status);
  EXPECT_EQ(status, 0);
  TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  TDS_SWAP_STEP_BUFFERS();
  std::vector<int> first;
  int p = 1;
  for (const Device& d : devices) {
    first.push_back(p);
    for (std::size_t i = 0; i < d.a.size(); ++i) TDS_SET_TIME_CONSTANT(p + static_cast<int>(i), d.t[i], 0);
    p += static_cast<int>(d.a.size());
    TDS_MODEL_LIST_ADD(first.back(), p - 1);
  }
  TDS_JAC_RESET();
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const Device& d = devices[k];
    TDS_MODEL_MARK_ENTRIES(static_cast<int>(k) + 1);
    const int f = first[k];
    for (std::size_t i = 0; i < d.a.size(); ++i) {
      // Columns put in a scrambled order: the assembly keeps A's order.
      for (std::size_t j = d.a.size(); j-- > 0;)
        if (d.a[i][j] != 0.0) TDS_JAC_PUT(f + static_cast<int>(j), -1, d.a[i][j]);
      TDS_JAC_END_ROW();
      for (std::size_t q = 0; q < d.buses.size(); ++q) {
        TDS_JAC_ADD_B(d.b[i][2 * q + 1], f + static_cast<int>(i), 2 * d.buses[q]);
        TDS_JAC_ADD_B(d.b[i][2 * q], f + static_cast<int>(i), 2 * d.buses[q] - 1);
      }
    }
    for (std::size_t q = 0; q < d.buses.size(); ++q)
      for (std::size_t i = 0; i < d.a.size(); ++i) {
        TDS_JAC_ADD_C(d.c[2 * q][i], 2 * d.buses[q] - 1, f + static_cast<int>(i));
        TDS_JAC_ADD_C(d.c[2 * q + 1][i], 2 * d.buses[q], f + static_cast<int>(i));
      }
  }
  TDS_MODEL_MARK_ENTRIES(static_cast<int>(devices.size()) + 1);
  TDS_SET_ASSEMBLY_MODE(0);
  TDS_NET_ANALYSE(status);
  EXPECT_EQ(status, 0);
  TDS_INTEG.h = h;
  int row = 0, bus = 0;
  TDS_FACTORIZE(1, TDS.SS, h, row, bus, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bus, 0);

  // Dense system of order n + 2nb.
  const int order = n + 2 * nb;
  std::vector<double> m(static_cast<std::size_t>(order) * order, 0.0);
  auto at = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(j) * order + i]; };
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const Device& d = devices[k];
    const int f = first[k] - 1;
    for (std::size_t i = 0; i < d.a.size(); ++i) {
      // At h = 0 a state's row is -1 on the diagonal and cut from the network.
      const bool cut = h == 0.0 && d.t[i] != 0.0;
      for (std::size_t j = 0; j < d.a.size(); ++j) at(f + i, f + j) = cut ? (i == j ? -1.0 : 0.0) : d.a[i][j];
      if (h != 0.0) at(f + i, f + i) -= d.t[i] / h;
      for (std::size_t q = 0; q < d.buses.size(); ++q) {
        const int col = n + 2 * (d.buses[q] - 1);
        if (!cut) {
          at(f + i, col) += d.b[i][2 * q];
          at(f + i, col + 1) += d.b[i][2 * q + 1];
        }
        at(col, f + i) += d.c[2 * q][i];
        at(col + 1, f + i) += d.c[2 * q + 1][i];
      }
    }
  }
  for (int r = 1; r <= nb; ++r)
    for (int c = 1; c <= nb; ++c) {
      const cplx y = yn[r][c];
      const int i = n + 2 * (r - 1), j = n + 2 * (c - 1);
      at(i, j) += y.real();
      at(i, j + 1) -= y.imag();
      at(i + 1, j) += y.imag();
      at(i + 1, j + 1) += y.real();
    }
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> rhs(order);
  for (int i = 1; i <= n; ++i) rhs[i - 1] = TDS.F[i] = u(rng);
  for (int k = 1; k <= nb; ++k) {
    rhs[n + 2 * (k - 1)] = TDS.HR[k] = u(rng);
    rhs[n + 2 * (k - 1) + 1] = TDS.HI[k] = u(rng);
  }
  TDS_BLOCK_SOLVE();

  std::vector<int> indx(order);
  double parity = 0.0, singular = 0.0;
  EXPECT_LE(order, DENSE_LU_MAX_ORDER);
  DENSE_LU_DECOMP(m.data(), order, order, indx.data(), parity, singular);
  EXPECT_EQ(singular, 0.0);
  DENSE_LU_SOLVE(m.data(), order, order, indx.data(), rhs.data());
  double scale = 1.0, worst = 0.0;
  for (double v : rhs) scale = std::max(scale, std::abs(v));
  for (int i = 1; i <= n; ++i) worst = std::max(worst, std::abs(TDS.DY[i] - rhs[i - 1]));
  for (int j = 1; j <= 2 * nb; ++j) worst = std::max(worst, std::abs(TDS.DV[j] - rhs[n + j - 1]));
  return worst / scale;
}

TEST(TdsBlockSolve, RandomSmallSystemsMatchADenseSolve) {
  std::mt19937 rng(20261213u);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int trial = 0; trial < 40; ++trial) {
    // A ring of buses with shunts.
    const int nb = 2 + trial % 6;
    int status = -1;
    TDS_NET_ALLOC(nb, nb, status);
    ASSERT_EQ(status, 0);
    std::vector<std::vector<cplx>> yn(nb + 1, std::vector<cplx>(nb + 1));
    int next = 1;
    for (int k = 1; k <= nb; ++k) {
      const cplx sh(u(rng), -u(rng));
      TDS_NET_ADD_SHUNT(k, sh.real(), sh.imag());
      yn[k][k] += sh;
      const int j = k % nb + 1;
      if (j == k || (nb == 2 && k == 2)) continue;
      const cplx y(u(rng), -5.0 * u(rng));
      TDS_NET_ADD_SHUNT(k, y.real(), y.imag());
      TDS_NET_ADD_SHUNT(j, y.real(), y.imag());
      TDS_NET_ADD_OFFDIAG(k, j, y.real(), y.imag(), next);
      TDS_NET_ADD_OFFDIAG(j, k, y.real(), y.imag(), next);
      yn[k][k] += y;
      yn[j][j] += y;
      yn[k][j] -= y;
      yn[j][k] -= y;
    }
    // Devices at one bus or at two neighbouring buses, one with no coupling.
    std::vector<Device> devices;
    const int count = 1 + trial % 4;
    for (int d = 0; d < count; ++d) {
      const int b = 1 + static_cast<int>(rng() % nb);
      std::vector<int> buses{b};
      if (d % 2 == 1) buses.push_back(b % nb + 1);
      if (d == 2) buses.clear();
      devices.push_back(random_device(rng, buses, 1 + static_cast<int>(rng() % 5)));
    }
    const double h = trial % 3 == 0 ? 0.0 : 0.01 * (1 + trial % 5);
    EXPECT_LT(block_vs_dense(devices, yn, h, rng), 1e-12) << "trial " << trial;
  }
}

TEST(TdsBlockSolve, InstanceWithMoreThanFiftyCouplingEntries) {
  // Ten variables coupled to the three buses of a triangle: 60 B and 60 C
  // entries in one instance.
  std::mt19937 rng(50u);
  int status = -1;
  TDS_NET_ALLOC(3, 3, status);
  ASSERT_EQ(status, 0);
  std::vector<std::vector<cplx>> yn(4, std::vector<cplx>(4));
  int next = 1;
  for (int k = 1; k <= 3; ++k) {
    const int j = k % 3 + 1;
    const cplx y(1.0 + 0.1 * k, -8.0 + k);
    TDS_NET_ADD_SHUNT(k, 0.5 + y.real(), y.imag());
    TDS_NET_ADD_SHUNT(j, y.real(), y.imag());
    TDS_NET_ADD_OFFDIAG(k, j, y.real(), y.imag(), next);
    TDS_NET_ADD_OFFDIAG(j, k, y.real(), y.imag(), next);
    yn[k][k] += cplx(0.5 + y.real(), y.imag());
    yn[j][j] += y;
    yn[k][j] -= y;
    yn[j][k] -= y;
  }
  std::vector<Device> devices{random_device(rng, {1, 2, 3}, 10), random_device(rng, {2}, 3)};
  EXPECT_LT(block_vs_dense(devices, yn, 0.02, rng), 1e-12);
  EXPECT_EQ(TDS_CORE_STORE_STATUS(), 0);
  EXPECT_EQ(TDS.QUE_COLB[2] - TDS.QUE_COLB[1], 6);  // distinct columns of the first instance
}

TEST(TdsBlockSolve, Ieee14BusNetworkWithMachinesMatchesADenseSolve) {
  const testcdf::Case c = testcdf::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  ASSERT_EQ(c.v.size(), 15u);
  ASSERT_EQ(c.generators.size(), 5u);
  std::mt19937 rng(14u);
  for (double h : {0.0, 0.01, 0.1}) {
    ASSERT_EQ(testcdf::stamp_network(c), 0);
    std::vector<std::vector<cplx>> yn = testcdf::dense_admittance(c);
    // A 6-state machine at every generator bus; a 2-state load device at
    // buses 9 and 14 together (a branch joins them).
    std::vector<Device> devices;
    for (int g : c.generators) devices.push_back(random_device(rng, {g}, 6));
    devices.push_back(random_device(rng, {9, 14}, 2));
    EXPECT_LT(block_vs_dense(devices, yn, h, rng), 1e-12) << "h " << h;
  }
}

}  // namespace
}  // namespace kelvora
