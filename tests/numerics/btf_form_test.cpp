// Block triangular preordering: transversal, strong components and the split
// of the matrix into diagonal-block and off-diagonal entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "numerics/btf_form.h"

using namespace kelvora::numerics;

namespace {

struct Csc {
  int n = 0;
  std::vector<int> cp;      // n+1, 1-based positions
  std::vector<int> ri;      // 2*nz room
  std::vector<double> vx;   // 2*nz room
  int nz() const { return cp[n] - 1; }
};

// Columns given as lists of rows; value = 10*row + col so entries can be
// followed through the rearrangement.
Csc make(int n, const std::vector<std::vector<int>>& cols) {
  Csc m;
  m.n = n;
  m.cp.push_back(1);
  for (const auto& c : cols) {
    for (int r : c) {
      m.ri.push_back(r);
      m.vx.push_back(10.0 * r + static_cast<double>(m.cp.size()));
    }
    m.cp.push_back(static_cast<int>(m.ri.size()) + 1);
  }
  int nz = m.nz();
  m.ri.resize(2 * nz + 1);
  m.vx.resize(2 * nz + 1);
  return m;
}

struct Result {
  int nzdiag = 0, nzoff = 0, blocks = 0;
  std::vector<int> cperm, rperm, pr, pc, w, zperm, bp, offp;
};

Result run(Csc& m, bool preserve) {
  Result r;
  int n = m.n;
  r.cperm.resize(n);
  r.rperm.resize(n);
  r.pr.resize(n);
  r.pc.resize(n);
  r.w.resize(n);
  r.zperm.resize(n);
  r.bp.resize(n + 1);
  r.offp.resize(n + 1);
  LuIcntl icntl{};
  UMD2_BLOCK_TRIANGULAR(m.vx.data(), static_cast<int>(m.vx.size()), m.ri.data(), static_cast<int>(m.ri.size()), n,
                        m.nz(), r.nzdiag, r.nzoff, r.blocks, m.cp.data(), r.cperm.data(), r.rperm.data(),
                        r.pr.data(), r.pc.data(), r.w.data(), r.zperm.data(), r.bp.data(), r.offp.data(), preserve,
                        icntl);
  return r;
}

TEST(BtfForm, IrreducibleMatrixIsOneBlockAndStaysInPlace) {
  // tridiagonal 4x4
  Csc m = make(4, {{1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4}});
  Csc before = m;
  Result r = run(m, false);
  EXPECT_EQ(r.blocks, 1);
  EXPECT_EQ(r.nzdiag, 10);
  EXPECT_EQ(r.nzoff, 0);
  EXPECT_EQ(m.cp, before.cp);
  EXPECT_EQ(m.ri, before.ri);
  EXPECT_EQ(m.vx, before.vx);
}

TEST(BtfForm, TriangularMatricesGiveOrderOneBlocks) {
  // upper triangular: blocks in input order, every off-diagonal entry outside
  Csc up = make(3, {{1}, {1, 2}, {1, 2, 3}});
  Result r = run(up, false);
  ASSERT_EQ(r.blocks, 3);
  EXPECT_EQ(r.rperm, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.cperm, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.nzoff, 3);
  EXPECT_EQ(r.nzdiag, 3);
  // block starts stored at the end of BP
  EXPECT_EQ(r.bp[0], 1);
  EXPECT_EQ(r.bp[1], 2);
  EXPECT_EQ(r.bp[2], 3);
  EXPECT_EQ(r.bp[3], 4);
  // off-diagonal part by input column with input rows
  EXPECT_EQ(r.offp, (std::vector<int>{1, 1, 2, 4}));
  EXPECT_EQ(std::vector<int>(up.ri.begin(), up.ri.begin() + 3), (std::vector<int>{1, 1, 2}));
  // diagonal entries: local row 1 of their block, values kept
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(up.ri[up.cp[k - 1] - 1], 1);
    EXPECT_EQ(up.vx[up.cp[k - 1] - 1], 10.0 * k + k);
  }
  // lower triangular: blocks in reversed order
  Csc lo = make(4, {{1, 2, 3, 4}, {2, 3, 4}, {3, 4}, {4}});
  Result s = run(lo, false);
  ASSERT_EQ(s.blocks, 4);
  EXPECT_EQ(s.rperm, (std::vector<int>{4, 3, 2, 1}));
}

TEST(BtfForm, EmptyColumnPairsTheUnmatchedRowAndColumn) {
  // column 2 empty; row 3 then has no column of its own
  Csc m = make(3, {{1, 3}, {}, {2, 3}});
  Result r = run(m, false);
  // every row and column is placed once
  std::vector<int> rs = r.rperm, cs = r.cperm;
  std::sort(rs.begin(), rs.end());
  std::sort(cs.begin(), cs.end());
  EXPECT_EQ(rs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cs, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.nzdiag + r.nzoff, 4);
}

TEST(BtfForm, PreservedMatrixIsNotMovedButThePermutationsAreMade) {
  // 2x2 block {1,2} coupled to 1x1 block {3} above it, then permuted
  Csc m = make(3, {{1, 2}, {1, 2}, {1, 3}});
  Csc before = m;
  Result r = run(m, true);
  EXPECT_EQ(r.blocks, 2);
  EXPECT_EQ(m.cp, before.cp);
  EXPECT_EQ(m.ri, before.ri);
  EXPECT_EQ(r.nzoff, 0);
  EXPECT_EQ(r.bp[1], 1);  // block starts at BP(N-NBLKS+1..)
  EXPECT_EQ(r.bp[3], 4);
  // the permuted matrix is block upper triangular: nothing below the blocks
  std::vector<int> pos_r(4), pos_c(4), blk(4);
  for (int k = 1; k <= 3; ++k) {
    pos_r[r.rperm[k - 1]] = k;
    pos_c[r.cperm[k - 1]] = k;
  }
  for (int k = 1; k <= 3; ++k) blk[k] = (k >= r.bp[2]) ? 2 : 1;
  for (int j = 1; j <= 3; ++j)
    for (int p = m.cp[j - 1]; p < m.cp[j]; ++p) EXPECT_LE(blk[pos_r[m.ri[p - 1]]], blk[pos_c[j]]);
}

}  // namespace
