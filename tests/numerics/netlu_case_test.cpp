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
#include "dynamics/engine/netmatrix.h"
#include "../fixtures/cdf_cards.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

struct Case {
  double base = 100.0;
  std::vector<cplx> v;  // published voltages, bus order of the file (1-based)
  std::vector<cplx> s;  // net injection, pu
  std::vector<cplx> shunt;
  struct Line {
    int from, to;
    double r, x, b, ratio;
  };
  std::vector<Line> lines;
  std::vector<int> index;  // bus number -> position
};

Case read_cdf(const std::string& path) {
  Case c;
  const testcdf::FileCards cards = testcdf::read_cards(path);
  c.base = cards.base;
  c.v.emplace_back();
  c.s.emplace_back();
  c.shunt.emplace_back();
  for (const testcdf::FileBus& b : cards.buses) {
    if (static_cast<int>(c.index.size()) <= b.number) c.index.resize(static_cast<std::size_t>(b.number) + 1, 0);
    c.index[b.number] = static_cast<int>(c.v.size());
    c.v.push_back(std::polar(b.v, b.angle * M_PI / 180.0));
    c.s.emplace_back((b.pg - b.pl) / c.base, (b.qg - b.ql) / c.base);
    c.shunt.emplace_back(b.g, b.b);
  }
  for (const testcdf::FileBranch& d : cards.branches) {
    c.lines.push_back({c.index[d.from], c.index[d.to], d.r, d.x, d.b, d.ratio == 0.0 ? 1.0 : d.ratio});
  }
  return c;
}

// Textbook pi-model, off-nominal ratio t on the from side:
// Yff = (ys + jb/2)/t², Ytt = ys + jb/2, Yft = Ytf = -ys/t.
void stamp(const Case& c) {
  const int n = static_cast<int>(c.v.size()) - 1;
  int status = -1;
  TDS_NET_ALLOC(n, static_cast<int>(c.lines.size()), status);
  ASSERT_EQ(status, 0);
  for (int k = 1; k <= n; ++k) TDS_NET_SET_SHUNT(k, c.shunt[k].real(), c.shunt[k].imag());
  int next = 1;
  for (const auto& l : c.lines) {
    const cplx ys = 1.0 / cplx(l.r, l.x);
    const cplx half(0.0, l.b / 2.0);
    const cplx yff = (ys + half) / (l.ratio * l.ratio), ytt = ys + half, ym = ys / l.ratio;
    TDS_NET_ADD_SHUNT(l.from, yff.real(), yff.imag());
    TDS_NET_ADD_SHUNT(l.to, ytt.real(), ytt.imag());
    TDS_NET_ADD_OFFDIAG(l.from, l.to, ym.real(), ym.imag(), next);
    TDS_NET_ADD_OFFDIAG(l.to, l.from, ym.real(), ym.imag(), next);
  }
}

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
