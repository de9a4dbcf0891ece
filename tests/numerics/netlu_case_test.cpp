// The network matrix of public cases: the IEEE 14- and 30-bus cases (data/,
// IEEE common data format) stamped into the store with the textbook
// pi-model. Their published voltages must balance the published injections
// (Y·V = I up to the rounding of the printed solution), and the block solve
// of those injections must give the published voltages back.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "core/table.h"
#include "numerics/netmatrix.h"
#include "../fixtures/cdf_network.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;
using testcdf::Case;
using testcdf::read_cdf;

void stamp(const Case& c) { ASSERT_EQ(testcdf::stamp_network(c), 0); }

TEST(NetMatrixPublicCases, PublishedSolutionBalancesAndSolvesBack) {
  struct Named {
    const char* file;
    // Current mismatch the printed solution allows, pu. The 14-bus solution
    // balances to 0.041 at bus 4 (rounding of the printed voltages), while
    // leaving out the tap ratios gives 0.32 and the line charging 0.087;
    // the printed 30-bus solution itself is off by up to 0.09, so its
    // balance is not checked.
    double tolerance;
  };
  for (const Named& nc : {Named{"/ieee14cdf.iee", 0.05}, Named{"/ieee30cdf.iee", 0.0}}) {
    const Case c = read_cdf(std::string(KELVORA_TEST_DATA) + nc.file);
    const int n = static_cast<int>(c.v.size()) - 1;
    ASSERT_GT(n, 10) << nc.file;
    stamp(c);
    Table<double> vn, hr, hi, err;
    vn.allocate(2 * n);
    hr.allocate(n);
    hi.allocate(n);
    err.allocate(n);
    for (int k = 1; k <= n; ++k) {
      vn[2 * k - 1] = c.v[k].real();
      vn[2 * k] = c.v[k].imag();
      const cplx i = std::conj(c.s[k] / c.v[k]);
      hr[k] = i.real();
      hi[k] = i.imag();
    }
    int status = -1;
    if (nc.tolerance > 0.0) {
      TDS_NET_MISMATCH_CHECK(n, nc.tolerance, vn, hr, hi, err, status);
      EXPECT_EQ(status, 0) << nc.file;
      for (int k = 1; k <= n; ++k) EXPECT_EQ(err[k], 0.0) << nc.file << " bus " << k;
    }

    // Every bus is reached from bus 1 through a branch.
    int islands = 0;
    TDS_FIND_ISLANDS(n, islands);
    EXPECT_EQ(islands, 1) << nc.file;

    // Solving with the injections that the published voltages draw exactly
    // (Y·V formed here from the case data) returns those voltages.
    Table<double> re, im, x;
    re.allocate(n);
    im.allocate(n);
    x.allocate(2 * n);
    for (int k = 1; k <= n; ++k) {
      cplx sum = c.v[k] * c.shunt[k];
      for (const auto& l : c.lines) {
        const cplx ys = 1.0 / cplx(l.r, l.x), half(0.0, l.b / 2.0);
        if (l.from == k) sum += (ys + half) / (l.ratio * l.ratio) * c.v[k] - ys / l.ratio * c.v[l.to];
        if (l.to == k) sum += (ys + half) * c.v[k] - ys / l.ratio * c.v[l.from];
      }
      re[k] = sum.real();
      im[k] = sum.imag();
    }
    // The residual with no injection is Y·V itself.
    Table<double> yr, yi;
    yr.allocate(n, 0.0);
    yi.allocate(n, 0.0);
    TDS_NET_RESIDUAL(n, vn, yr, yi);
    for (int k = 1; k <= n; ++k) {
      EXPECT_NEAR(yr[k], re[k], 1e-11) << nc.file << " bus " << k;
      EXPECT_NEAR(yi[k], im[k], 1e-11) << nc.file << " bus " << k;
    }
    int bus = -1;
    TDS_NET_SOLVE_ONE_SHOT(re, im, x, bus, status);
    ASSERT_EQ(status, 0) << nc.file;
    EXPECT_EQ(bus, 0) << nc.file;
    for (int k = 1; k <= n; ++k) {
      EXPECT_NEAR(x[2 * k - 1], c.v[k].real(), 1e-9) << nc.file << " bus " << k;
      EXPECT_NEAR(x[2 * k], c.v[k].imag(), 1e-9) << nc.file << " bus " << k;
    }
  }
}

}  // namespace
}  // namespace kelvora
