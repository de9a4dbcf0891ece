// The simulation network rebuilt from a case, against admittances formed here
// from the branch data, and the removal of a branch's stamp.

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/net_refresh.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;
using pftest::add_branch;
using pftest::add_bus;

struct Line {
  int from, to;
  double r, x, bch, ratio;  // ratio: off-nominal turns ratio at the from end (1: none)
};

// Y·V of the refreshed store (TDS_NET_RESIDUAL with no injection).
std::vector<cplx> store_product(const std::vector<cplx>& v) {
  const int n = TDS_NET.n;
  Table<double> vn, hr, hi;
  vn.allocate(2 * n);
  hr.allocate(n, 0.0);
  hi.allocate(n, 0.0);
  for (int k = 1; k <= n; ++k) {
    vn[2 * k - 1] = v[k].real();
    vn[2 * k] = v[k].imag();
  }
  TDS_NET_RESIDUAL(n, vn, hr, hi);
  std::vector<cplx> out(n + 1);
  for (int k = 1; k <= n; ++k) out[k] = {hr[k], hi[k]};
  return out;
}

// The case fixture silences the messages; the flags go back afterwards, so
// later tests in the same process see the start-up state.
class DynNetworkRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
  }
  void TearDown() override {
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }

 private:
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
};

void alloc_network() {
  int status = -1;
  TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
  ASSERT_EQ(status, 0);
  TDS_ALLOC_ALL(1, BUS_COUNT(), BUS_COUNT() + 4, 1, status);
  ASSERT_EQ(status, 0);
}

TEST_F(DynNetworkRefresh, MatrixAndVoltagesFollowTheCase) {
  pftest::new_case();
  for (int b = 1; b <= 6; ++b) add_bus(b, b == 1 ? 3 : 0, 1.0 + 0.01 * b, 2.0 * b);
  BUS[3].GS = 0.05;
  BUS[3].BS = 0.2;
  BUS[6].STATUS = L_FALSE;  // out of service, no branch
  BUS[6].GS = 1.0;
  const std::vector<Line> lines{{1, 2, 0.01, 0.1, 0.04, 1.0}, {2, 3, 0.02, 0.2, 0.06, 1.0},
                                {1, 3, 0.0, 0.05, 0.0, 0.95}, {3, 4, 0.01, 0.12, 0.02, 1.0},
                                {4, 5, 0.03, 0.3, 0.08, 1.0}, {2, 5, 0.0, 0.08, 0.0, 1.05}};
  for (const Line& l : lines) add_branch(l.from, l.to, l.r, l.x, l.bch, l.ratio == 1.0 ? 0.0 : l.ratio);
  // A line open at its to end, a transformer open at one end.
  const int open_line = add_branch(4, 2, 0.02, 0.25, 0.1);
  BRANCH[open_line].BRKT = L_FALSE;
  const int open_xf = add_branch(5, 1, 0.0, 0.1, 0.0, 1.02);
  BRANCH[open_xf].BRKF = L_FALSE;
  // A closed branch with tap 0 is stamped with tap 1.
  const int zero_tap = add_branch(4, 1, 0.01, 0.15, 0.0);
  BRANCH[zero_tap].TAP = 0.0;
  // Two DC poles between buses 3 and 5.
  pftest::add_pole(3, 5, 0.5);
  pftest::add_pole(3, 5, 0.3);
  pftest::finish();
  alloc_network();
  DYN_REFRESH_NETWORK();

  EXPECT_EQ(BRANCH[zero_tap].TAP, 1.0);
  EXPECT_EQ(BRANCH[open_line].SIMBRKT, L_FALSE);
  EXPECT_EQ(BRANCH[open_line].SIMBRKF, L_TRUE);
  for (int b = 1; b <= 5; ++b) {
    const cplx v = std::polar(1.0 + 0.01 * b, 2.0 * b * M_PI / 180.0);
    EXPECT_NEAR(TDS.V1[2 * b - 1], v.real(), 1e-15) << b;
    EXPECT_NEAR(TDS.V2[2 * b], v.imag(), 1e-15) << b;
  }
  EXPECT_EQ(TDS.V1[11], 0.0);
  EXPECT_EQ(TDS.V2[12], 0.0);

  // The admittance matrix formed here from R, X, charging and ratio.
  const int n = 6;
  std::vector<std::vector<cplx>> y(n + 1, std::vector<cplx>(n + 1));
  y[3][3] += cplx(0.05, 0.2);
  y[6][6] += 100.0;
  std::vector<Line> closed = lines;
  closed.push_back({4, 1, 0.01, 0.15, 0.0, 1.0});
  for (const Line& l : closed) {
    const cplx ys = 1.0 / cplx(l.r, l.x), half(0.0, l.bch / 2.0);
    y[l.from][l.from] += ys / (l.ratio * l.ratio) + half;
    y[l.to][l.to] += ys + half;
    y[l.from][l.to] -= ys / l.ratio;
    y[l.to][l.from] -= ys / l.ratio;
  }
  // The open line seen from bus 4: its far-end charging in series with it.
  const cplx half(0.0, 0.05);
  y[4][4] += half + 1.0 / (cplx(0.02, 0.25) + 1.0 / half);

  std::mt19937 rng(3u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 3; ++trial) {
    std::vector<cplx> v(n + 1);
    for (int k = 1; k <= n; ++k) v[k] = {u(rng), u(rng)};
    const std::vector<cplx> got = store_product(v);
    for (int i = 1; i <= n; ++i) {
      cplx want = 0.0;
      for (int j = 1; j <= n; ++j) want += y[i][j] * v[j];
      EXPECT_NEAR(std::abs(got[i] - want), 0.0, 1e-12) << "bus " << i;
    }
  }
  // The DC poles' pattern entries exist once, with value 0.
  int entries = 0;
  for (int e = TDS_NET.POINT[3]; e != 0; e = TDS_NET.LINK[e])
    if (TDS_NET.COL[e] == 5) {
      ++entries;
      EXPECT_EQ(TDS_NET.GOD[e], 0.0);
      EXPECT_EQ(TDS_NET.BOD[e], 0.0);
    }
  EXPECT_EQ(entries, 1);

  // The bus mismatch of the core's voltages against injections that balance
  // all buses but one: only bus 2 is reported, by its missing injection.
  {
    std::vector<cplx> vc(n + 1);
    for (int k = 1; k <= n; ++k) vc[k] = {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]};
    const std::vector<cplx> yv = store_product(vc);
    for (int k = 1; k <= n; ++k) {
      TDS.HR[k] = yv[k].real();
      TDS.HI[k] = yv[k].imag();
    }
    TDS.HR[2] -= 0.3;
    TDS.HI[2] += 0.4;
    Table<double> err;
    err.allocate(n);
    int status = 0;
    TDS_BUS_MISMATCH(n, 0.002, status, err);
    EXPECT_EQ(status, -5);
    for (int k = 1; k <= n; ++k) EXPECT_NEAR(err[k], k == 2 ? 0.5 : 0.0, 1e-12) << k;
  }

  // A second refresh gives the same matrix, not a doubled one.
  std::vector<cplx> v(n + 1, cplx(1.0, 0.5));
  const std::vector<cplx> first = store_product(v);
  DYN_REFRESH_NETWORK();
  const std::vector<cplx> second = store_product(v);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(first[i], second[i]) << i;
}

// Diagonal and off-diagonal values of the store, bit for bit.
struct Snapshot {
  std::vector<double> g, b;
  std::vector<int> ground;
  std::vector<std::vector<std::pair<int, std::pair<double, double>>>> rows;
};

Snapshot snapshot() {
  Snapshot s;
  const int n = TDS_NET.n;
  s.rows.resize(n + 1);
  for (int i = 1; i <= n; ++i) {
    s.g.push_back(TDS_NET.GMD[i]);
    s.b.push_back(TDS_NET.BMD[i]);
    s.ground.push_back(TDS_NET.GROUND[i]);
    for (int e = TDS_NET.POINT[i]; e != 0; e = TDS_NET.LINK[e])
      s.rows[i].push_back({TDS_NET.COL[e], {TDS_NET.GOD[e], TDS_NET.BOD[e]}});
  }
  return s;
}

bool bits_equal(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST_F(DynNetworkRefresh, UnstampingLeavesTheMatrixAsIfTheBranchWasNeverStamped) {
  // A mesh with parallel circuits and odd values, so that subtracting a
  // stamp again would not give the same bits.
  std::mt19937 rng(99u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Line> lines;
  for (int k = 0; k < 14; ++k) {
    int a = 1 + static_cast<int>(rng() % 5), b = 1 + static_cast<int>(rng() % 5);
    if (a == b) b = a % 5 + 1;
    lines.push_back({a, b, 0.001 + 0.03 * u(rng), 0.05 + 0.3 * u(rng), 0.1 * u(rng), k % 4 == 0 ? 0.9 + 0.2 * u(rng) : 1.0});
  }
  lines.push_back(lines[3]);  // a parallel circuit
  auto build = [&](int removed, bool open_instead) {
    pftest::new_case();
    for (int b = 1; b <= 5; ++b) add_bus(b, b == 1 ? 3 : 0, 1.0, 0.0);
    BUS[2].GS = 0.013;
    BUS[2].BS = 0.31;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Line& l = lines[k];
      const int i = add_branch(l.from, l.to, l.r, l.x, l.bch, l.ratio == 1.0 ? 0.0 : l.ratio);
      if (open_instead && static_cast<int>(k) + 1 == removed) {
        BRANCH[i].BRKF = BRANCH[i].BRKT = L_FALSE;
      }
    }
    pftest::finish();
    alloc_network();
    DYN_REFRESH_NETWORK();
  };
  int tested = 0;
  for (int removed : {1, 4, 7, 15, 11}) {
    build(removed, true);
    const Snapshot never = snapshot();
    build(removed, false);
    const Snapshot before = snapshot();
    BRANCH_NET_RESTAMP(removed);
    const Snapshot after = snapshot();
    BRANCH_NET_RESTAMP(removed);  // a second removal changes nothing
    const Snapshot again = snapshot();
    bool changed = false;
    for (std::size_t i = 0; i < never.g.size(); ++i) {
      EXPECT_TRUE(bits_equal(after.g[i], never.g[i])) << removed << " bus " << i + 1;
      EXPECT_TRUE(bits_equal(after.b[i], never.b[i])) << removed << " bus " << i + 1;
      EXPECT_EQ(after.ground[i], never.ground[i]);
      EXPECT_TRUE(bits_equal(again.g[i], after.g[i]));
      changed = changed || !bits_equal(before.g[i], after.g[i]);
    }
    EXPECT_TRUE(changed) << removed;
    for (std::size_t i = 1; i < after.rows.size(); ++i) {
      for (const auto& [col, val] : after.rows[i]) {
        bool found = false;
        for (const auto& [c2, v2] : never.rows[i]) {
          if (c2 != col) continue;
          found = true;
          EXPECT_TRUE(bits_equal(val.first, v2.first)) << removed << " " << i << "-" << col;
          EXPECT_TRUE(bits_equal(val.second, v2.second)) << removed << " " << i << "-" << col;
        }
        // Only the removed branch's own positions are extra, with value 0.
        if (!found) {
          EXPECT_EQ(val.first, 0.0);
          EXPECT_EQ(val.second, 0.0);
        }
      }
    }
    ++tested;
  }
  EXPECT_EQ(tested, 5);
}

TEST_F(DynNetworkRefresh, UnstampingAnOpenLineRemovesItsEndShunt) {
  pftest::new_case();
  add_bus(1, 3);
  add_bus(2, 0);
  add_branch(1, 2, 0.01, 0.1, 0.0);
  const int k = add_branch(1, 2, 0.02, 0.2, 0.3);
  BRANCH[k].BRKT = L_FALSE;
  const int xf = add_branch(2, 1, 0.0, 0.1, 0.0, 1.05);
  BRANCH[xf].BRKF = L_FALSE;
  pftest::finish();
  alloc_network();
  DYN_REFRESH_NETWORK();
  const Snapshot with = snapshot();
  BRANCH_NET_RESTAMP(k);
  BRANCH_NET_RESTAMP(xf);  // stamped nothing, removes nothing
  const Snapshot without = snapshot();
  const cplx ys = 1.0 / cplx(0.01, 0.1);
  EXPECT_NEAR(without.g[0], ys.real(), 1e-12);
  EXPECT_NEAR(without.b[0], ys.imag(), 1e-12);
  EXPECT_TRUE(bits_equal(without.g[1], with.g[1]));
}

}  // namespace
}  // namespace kelvora
