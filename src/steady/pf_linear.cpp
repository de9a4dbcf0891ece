// The linear system of the Newton power flow: the 2x2-block store with its
// right-hand side and solution, its allocation, the 2x2-block LU (minimum
// degree order, row-by-row numeric factorisation with a dense accumulator,
// solve) and the dispatch between it and the general sparse LU on the
// system expanded into scalar equations.

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/status.h"
#include "numerics/lu_controls.h"
#include "numerics/lu_factor.h"
#include "numerics/lu_solve.h"
#include "numerics/order.h"
#include "steady/pf_newton.h"

namespace kelvora {

PfjStore PFJ;
std::int32_t PFJ_NEXT_ENTRY = 1;
std::int32_t PFJ_MAX_ROW = 0;
std::int32_t PFJ_MAX_COL = 0;
bool PFJ_STORE_LOST = false;
std::int32_t PFJ_LU_CAPACITY = 0;
std::int64_t PFJ_ORDERINGS_COMPUTED = 0;
std::int64_t PFJ_ORDERINGS_REUSED = 0;
PfPhaseTimes PF_PHASE_TIMES;
bool PF_PHASE_TIMING = false;

namespace {

// Arrays of the 2x2-block LU. A factor entry keeps its column beside its
// block, and the accumulator keeps the four elements of a position together,
// so that one entry is one memory access in the elimination.
struct Blk {
  double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
};
struct FactorEntry {
  double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
  std::int32_t col = 0;  // pivot position of the entry
};
struct BlockLu {
  Table<std::int32_t> POINTYL, POINTYU;  // row starts of the factors, diagonal entry of each row
  Table<std::int32_t> PERM, INVP, IW;    // pivot order, its inverse, the row's position list
  Table<Blk> WORK;                       // dense accumulator by position, zero between rows
  Table<FactorEntry> LU;                 // factor entries, row by row in column order
  Table<double> RS1, RS2;                // right-hand side in pivot order
  Table<std::int32_t> POINTY, COLY;      // row graph handed to the ordering
  // Pattern of the last ordering: when the next graph is the same, the order is kept.
  Table<std::int32_t> LAST_PTR, LAST_COLS;
  int last_n = -1;
};
BlockLu LU;

// Arrays of the general sparse LU path.
struct GeneralLu {
  Table<double> X, B, JAC, W;
  Table<std::int32_t> INDEXES;
  int LVALUE = 0, LINDEX = 0, triplets = 0;
  numerics::LuKeep KEEP{};
  numerics::LuCntl CNTL{};
  numerics::LuIcntl ICNTL{};
  numerics::LuInfo INFO{};
  numerics::LuRinfo RINFO{};
};
GeneralLu GL;

bool block_path = true;  // solver chosen at allocation

double now() { return PF_PHASE_TIMING ? CLOCK_MONOTONIC_SECONDS() : 0.0; }

// Grows a store table to at least n records (by half again); false when it cannot.
template <class T>
bool ensure(Table<T>& t, int n) {
  if (n <= t.capacity()) return true;
  const int want = std::max(n, t.capacity() + t.capacity() / 2 + 16);
  return t.grow_to(want);
}

bool ensure_rows(int i) {
  return ensure(PFJ.POINT, i) && ensure(PFJ.RU1, i) && ensure(PFJ.RU2, i) && ensure(PFJ.X1, i) &&
         ensure(PFJ.X2, i) && ensure(PFJ.Y1, i) && ensure(PFJ.Y2, i);
}

bool ensure_positions(int p) {
  return ensure(PFJ.LINK, p) && ensure(PFJ.JCOL, p) && ensure(PFJ.JO11, p) && ensure(PFJ.JO12, p) &&
         ensure(PFJ.JO21, p) && ensure(PFJ.JO22, p);
}

int new_position(int j, int link, double b11, double b12, double b21, double b22) {
  const int p = PFJ_NEXT_ENTRY;
  if (!ensure_positions(p)) return 0;
  PFJ.LINK[p] = link;
  PFJ.JCOL[p] = j;
  PFJ.JO11[p] = b11;
  PFJ.JO12[p] = b12;
  PFJ.JO21[p] = b21;
  PFJ.JO22[p] = b22;
  PFJ_NEXT_ENTRY = p + 1;
  return p;
}

}  // namespace

// ------------------------------------------------------------ store

void PFJ_CLEAR() {
  for (int i = 1; i <= PFJ.POINT.capacity(); ++i) PFJ.POINT[i] = 0;
  PFJ_NEXT_ENTRY = 1;
  PFJ_MAX_ROW = 0;
  PFJ_MAX_COL = 0;
  PFJ_STORE_LOST = false;
}

// Rows beyond the allocation (phase-shifter rows of a case with many shifters)
// and positions beyond it (remote, area and tap couplings that no branch
// accounts for) make the store grow; a growth that fails marks the store lost.
void PFJ_ADD_BLOCK(int i, int j, double b11, double b12, double b21, double b22) {
  PFJ_MAX_ROW = std::max(PFJ_MAX_ROW, i);
  PFJ_MAX_COL = std::max(PFJ_MAX_COL, j);
  if (i < 1 || j < 1 || !ensure_rows(std::max(i, j))) {
    PFJ_STORE_LOST = true;
    return;
  }
  int e = PFJ.POINT[i];
  if (e == 0 || j < PFJ.JCOL[e]) {
    const int p = new_position(j, e, b11, b12, b21, b22);
    if (p == 0) {
      PFJ_STORE_LOST = true;
      return;
    }
    PFJ.POINT[i] = p;
    return;
  }
  for (;;) {
    if (PFJ.JCOL[e] == j) {
      PFJ.JO11[e] += b11;
      PFJ.JO12[e] += b12;
      PFJ.JO21[e] += b21;
      PFJ.JO22[e] += b22;
      return;
    }
    const int f = PFJ.LINK[e];
    if (f == 0 || j < PFJ.JCOL[f]) {
      const int p = new_position(j, f, b11, b12, b21, b22);
      if (p == 0) {
        PFJ_STORE_LOST = true;
        return;
      }
      PFJ.LINK[e] = p;
      return;
    }
    e = f;
  }
}

void PFJ_RHS_SET(int k, double p, double q) {
  if (!ensure_rows(k)) return;
  PFJ.RU1[k] = p;
  PFJ.RU2[k] = q;
}

void PFJ_RHS_ADD(int k, double dp, double dq) {
  if (!ensure_rows(k)) return;
  PFJ.RU1[k] += dp;
  PFJ.RU2[k] += dq;
}

void PFJ_RHS_GET(int k, double& p, double& q) {
  p = PFJ.RU1[k];
  q = PFJ.RU2[k];
}

// A component that is not a number makes the result not a number, so that a
// diverged state can never pass for a small mismatch.
double PFJ_RHS_MAX_ABS(int n) {
  double m = 0.0;
  for (int i = 1; i <= std::min(n, PFJ.RU1.capacity()); ++i) {
    const double a = std::fabs(PFJ.RU1[i]), b = std::fabs(PFJ.RU2[i]);
    if (std::isnan(a) || std::isnan(b)) return std::nan("");
    m = std::max({m, a, b});
  }
  return m;
}

void PFJ_RHS_CLEAR() {
  for (int i = 1; i <= PFJ.RU1.capacity(); ++i) {
    PFJ.RU1[i] = 0.0;
    PFJ.RU2[i] = 0.0;
  }
}

void PF_CORRECTION_GET(int i, double& x1, double& x2) {
  x1 = PFJ.X1[i];
  x2 = PFJ.X2[i];
}

void PF_CORRECTION_SET(int i, double x1, double x2) {
  PFJ.X1[i] = x1;
  PFJ.X2[i] = x2;
}

void PFJ_SOLUTION_CLEAR() {
  for (int i = 1; i <= PFJ.X1.capacity(); ++i) {
    PFJ.X1[i] = 0.0;
    PFJ.X2[i] = 0.0;
  }
}

double PF_STEP_LIMIT_FACTOR(double limit, int n) {
  double m = 0.0;
  for (int i = 1; i <= std::min(n, PFJ.X1.capacity()); ++i) {
    m = std::max({m, std::fabs(PFJ.X1[i]), std::fabs(PFJ.X2[i])});
    if (std::isnan(PFJ.X1[i]) || std::isnan(PFJ.X2[i])) m = PFJ.X1[i] + PFJ.X2[i];
    if (std::isnan(m)) break;
  }
  if (std::isnan(m) || limit >= m) return 1.0;
  return limit / m;
}

double PFJ_SOLUTION_NORM(int n) {
  double s = 0.0;
  for (int i = 1; i <= std::min(n, PFJ.X1.capacity()); ++i) s += PFJ.X1[i] * PFJ.X1[i] + PFJ.X2[i] * PFJ.X2[i];
  return std::sqrt(s);
}

void PFJ_SOLUTION_SCALE(double f) {
  for (int i = 1; i <= PFJ.X1.capacity(); ++i) {
    PFJ.X1[i] *= f;
    PFJ.X2[i] *= f;
  }
}

void PFJ_SOLUTION_SAVE() {
  const int n = std::min(PFJ.X1.capacity(), PFJ.Y1.capacity());
  for (int i = 1; i <= n; ++i) {
    PFJ.Y1[i] = PFJ.X1[i];
    PFJ.Y2[i] = PFJ.X2[i];
  }
}

void PFJ_SOLUTION_FROM_SAVED() {
  const int n = std::min(PFJ.X1.capacity(), PFJ.Y1.capacity());
  for (int i = 1; i <= n; ++i) {
    PFJ.X1[i] = PFJ.Y1[i] - PFJ.X1[i];
    PFJ.X2[i] = PFJ.Y2[i] - PFJ.X2[i];
  }
}

void PFJ_SAVED_GET(int i, double& y1, double& y2) {
  y1 = PFJ.Y1[i];
  y2 = PFJ.Y2[i];
}

// ------------------------------------------------------------ allocation

void PFJ_ALLOC(int n, int nbr, int& status, LOGICAL solver_option) {
  status = status::OK;
  n = std::max(n, 0);
  nbr = std::max(nbr, 0);
  const int m = n + n / 2;
  const int l = n + 4 * nbr;
  bool ok = PFJ.X1.allocate(m) && PFJ.X2.allocate(m) && PFJ.Y1.allocate(m) && PFJ.Y2.allocate(m) &&
            PFJ.RU1.allocate(m) && PFJ.RU2.allocate(m) && PFJ.POINT.allocate(m) && PFJ.LINK.allocate(l) &&
            PFJ.JCOL.allocate(l) && PFJ.JO11.allocate(m + l) && PFJ.JO12.allocate(m + l) &&
            PFJ.JO21.allocate(m + l) && PFJ.JO22.allocate(m + l);
  PFJ_NEXT_ENTRY = 1;
  PFJ_MAX_ROW = 0;
  PFJ_MAX_COL = 0;
  PFJ_STORE_LOST = false;
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  block_path = IS_TRUE(solver_option);
  if (block_path) {
    const int m3 = m + 10;
    PFJ_LU_CAPACITY = n + 6 * nbr + 20;
    const int k = PFJ_LU_CAPACITY;
    ok = LU.POINTYL.allocate(m3, 0) && LU.POINTYU.allocate(m3, 0) && LU.PERM.allocate(m3) &&
         LU.INVP.allocate(m3) && LU.IW.allocate(m3) && LU.WORK.allocate(m3) && LU.LU.allocate(k) &&
         LU.RS1.allocate(m3) && LU.RS2.allocate(m3) && LU.POINTY.allocate(m3, 0) && LU.COLY.allocate(k);
    LU.last_n = -1;
  } else {
    const int ne0 = 4 * n + 8 * nbr;
    GL.LVALUE = 5 * ne0;
    GL.LINDEX = 20 * ne0 + 2 * n + 20;
    ok = GL.X.allocate(3 * n + 30) && GL.B.allocate(3 * n + 30) && GL.INDEXES.allocate(GL.LINDEX) &&
         GL.W.allocate(4 * n) && GL.JAC.allocate(GL.LVALUE);
  }
  if (!ok) status = status::ALLOC_FAILED;
}

void PFJ_FREE(int& status, LOGICAL) {
  status = status::OK;
  for (Table<double>* t : {&PFJ.X1, &PFJ.X2, &PFJ.Y1, &PFJ.Y2, &PFJ.RU1, &PFJ.RU2, &PFJ.JO11, &PFJ.JO12,
                           &PFJ.JO21, &PFJ.JO22}) {
    t->release();
  }
  PFJ.POINT.release();
  PFJ.LINK.release();
  PFJ.JCOL.release();
  // Both solver groups are released: whichever the allocation chose.
  for (Table<std::int32_t>* t : {&LU.POINTYL, &LU.POINTYU, &LU.PERM, &LU.INVP, &LU.IW, &LU.POINTY, &LU.COLY,
                                 &LU.LAST_PTR, &LU.LAST_COLS, &GL.INDEXES}) {
    t->release();
  }
  LU.WORK.release();
  LU.LU.release();
  for (Table<double>* t : {&LU.RS1, &LU.RS2, &GL.X, &GL.B, &GL.JAC, &GL.W}) t->release();
  LU.last_n = -1;
  PFJ_NEXT_ENTRY = 1;
  PFJ_MAX_ROW = 0;
  PFJ_MAX_COL = 0;
}

bool PFJ_BLOCK_PATH() { return block_path; }

// ------------------------------------------------------------ 2x2-block LU

namespace {

bool ensure_lu_rows(int n) {
  const int m3 = n + 10;
  if (m3 <= LU.POINTYL.capacity()) return true;
  bool ok = true;
  for (Table<std::int32_t>* t : {&LU.POINTYL, &LU.POINTYU, &LU.PERM, &LU.INVP, &LU.IW, &LU.POINTY}) {
    ok = ok && t->grow_to(m3, 0);
  }
  for (Table<double>* t : {&LU.RS1, &LU.RS2}) ok = ok && t->grow_to(m3, 0.0);
  return ok && LU.WORK.grow_to(m3);
}

bool grow_factor_arrays() {
  const int want = PFJ_LU_CAPACITY + PFJ_LU_CAPACITY / 2 + 64;
  bool ok = LU.LU.grow_to(want) && LU.COLY.grow_to(want);
  if (ok) PFJ_LU_CAPACITY = want;
  return ok;
}

bool same_pattern(int n, int nnz) {
  if (LU.last_n != n || LU.LAST_PTR.capacity() < n + 1 || LU.LAST_PTR[n + 1] - 1 != nnz) return false;
  for (int i = 1; i <= n + 1; ++i) {
    if (LU.LAST_PTR[i] != LU.POINTY[i]) return false;
  }
  for (int p = 1; p <= nnz; ++p) {
    if (LU.LAST_COLS[p] != LU.COLY[p]) return false;
  }
  return true;
}

// Pivot block test: a block whose determinant is below 1e-17 (or not a
// number) is perturbed once on its diagonal; true when that happened.
inline bool pivot_test(FactorEntry& f, double& det) {
  double& a = f.a11;
  double& b = f.a12;
  double& c = f.a21;
  double& e = f.a22;
  det = a * e - b * c;
  if (!(std::fabs(det) >= 1e-17)) {  // a determinant that is not a number fails too
    a = a * 1.00001 + 1e-6;
    e = e * 1.00001 + 1e-6;
    det = a * e - b * c;
    return true;
  }
  return false;
}

}  // namespace

// The graph of the rows (every stored off-diagonal block an edge) ordered by
// minimum degree. When the graph is the same as at the previous call the
// previous order is kept: the ordering is a function of the graph alone.
void PFJ_BLOCK_SYMBOLIC(int n, int& status) {
  status = status::OK;
  const double t0 = now();
  if (!ensure_lu_rows(n)) {
    status = status::ALLOC_FAILED;
    return;
  }
  Table<std::int32_t> irow;
  if (!irow.allocate(std::max(n + 1, 1), 0)) {
    status = status::ALLOC_FAILED;
    return;
  }
  int nnz = 0;
  for (int i = 1; i <= n; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      if (PFJ.JCOL[e] != i) ++nnz;
    }
  }
  while (PFJ_LU_CAPACITY < nnz + 1) {
    if (!grow_factor_arrays()) {
      status = status::ALLOC_FAILED;
      return;
    }
  }
  LU.POINTY[1] = 1;
  int j = 1;
  for (int i = 1; i <= n; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      if (PFJ.JCOL[e] != i) LU.COLY[j++] = PFJ.JCOL[e];
    }
    LU.POINTY[i + 1] = j;
    irow[i] = LU.POINTY[i + 1] - LU.POINTY[i];
  }
  if (same_pattern(n, nnz)) {
    ++PFJ_ORDERINGS_REUSED;
    if (PF_PHASE_TIMING) PF_PHASE_TIMES.ordering += now() - t0;
    return;
  }
  // Keep the graph: the ordering works in the arrays it is given.
  if (!LU.LAST_PTR.allocate(n + 1) || !LU.LAST_COLS.allocate(std::max(nnz, 1))) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int i = 1; i <= n + 1; ++i) LU.LAST_PTR[i] = LU.POINTY[i];
  for (int p = 1; p <= nnz; ++p) LU.LAST_COLS[p] = LU.COLY[p];
  int first_free = j;
  int st = 0;
  numerics::ORDER_EXACT_MD(n, LU.POINTY, LU.COLY, n + 1, irow, PFJ_LU_CAPACITY, first_free, LU.PERM, LU.INVP, st);
  if (st != 0) {
    // A graph the ordering refuses (an unsymmetric pattern) is factorised in
    // its natural order rather than not at all.
    for (int i = 1; i <= n; ++i) {
      LU.PERM[i] = i;
      LU.INVP[i] = i;
    }
    if (st >= status::ALLOC_FAILED) status = st;
    LU.last_n = -1;
  } else {
    LU.last_n = n;
  }
  ++PFJ_ORDERINGS_COMPUTED;
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.ordering += now() - t0;
}

// Row-by-row elimination in pivot order. The factor arrays grow when the
// fill needs more room than the allocation estimate; only a growth that
// fails ends the factorisation with PFJ_NO_SPACE.
void PFJ_BLOCK_FACTOR(int n, int& status, int symbolic_flag) {
  if (symbolic_flag & 1) {
    status = status::OK;
    PFJ_BLOCK_SYMBOLIC(n, status);
    if (status != status::OK) return;
  }
  status = status::OK;
  if (n < 1) return;
  if (!ensure_lu_rows(n)) {
    status = PFJ_NO_SPACE;
    return;
  }
  const double t0 = now();
  Blk* W = &LU.WORK[1] - 1;
  std::int32_t* IW = &LU.IW[1] - 1;
  const std::int32_t* INVP = &LU.INVP[1] - 1;
  std::int32_t* PY = &LU.POINTYU[1] - 1;
  std::int32_t* PL = &LU.POINTYL[1] - 1;
  const int end = n + 1;
  PL[1] = 1;
  for (int i = 1; i <= n; ++i) PY[i] = 0;
  for (int i = 1; i <= n; ++i) {
    const int r = LU.PERM[i];
    // Scatter row r of the store into the accumulator, positions linked in order.
    int head = end;
    for (int e = PFJ.POINT[r]; e != 0; e = PFJ.LINK[e]) {
      const int q = INVP[PFJ.JCOL[e]];
      W[q] = Blk{PFJ.JO11[e], PFJ.JO12[e], PFJ.JO21[e], PFJ.JO22[e]};
      if (head == end || q < head) {
        IW[q] = head;
        head = q;
      } else {
        int t = head;
        while (IW[t] <= n && IW[t] < q) t = IW[t];
        IW[q] = IW[t];
        IW[t] = q;
      }
    }
    // Eliminate with every earlier row that the list reaches.
    FactorEntry* F = &LU.LU[1] - 1;
    for (int k = head; k < i; k = IW[k]) {
      const int d = PY[k];
      if (d == 0) continue;  // a row without its diagonal block has nothing to eliminate with
      double det = 0.0;
      if (pivot_test(F[d], det)) status = PFJ_NULL_PIVOT;
      const double d11 = F[d].a11, d12 = F[d].a12, d21 = F[d].a21, d22 = F[d].a22;
      const double rr = -1.0 / det;
      Blk& wk = W[k];
      const double m11 = (wk.a11 * d22 - wk.a12 * d21) * rr;
      const double m12 = (wk.a12 * d11 - wk.a11 * d12) * rr;
      const double m21 = (wk.a21 * d22 - wk.a22 * d21) * rr;
      const double m22 = (wk.a22 * d11 - wk.a21 * d12) * rr;
      wk = Blk{-m11, -m12, -m21, -m22};
      int u = k;
      const int stop = PL[k + 1];
      for (int t = d + 1; t < stop; ++t) {
        const FactorEntry& f = F[t];
        const int c = f.col;
        while (IW[u] <= n && IW[u] < c) u = IW[u];
        if (IW[u] != c) {
          IW[c] = IW[u];
          IW[u] = c;
        }
        Blk& w = W[c];
        w.a11 += m11 * f.a11 + m12 * f.a21;
        w.a12 += m11 * f.a12 + m12 * f.a22;
        w.a21 += m21 * f.a11 + m22 * f.a21;
        w.a22 += m21 * f.a12 + m22 * f.a22;
      }
    }
    // Gather the reduced row into the factors and clear the accumulator.
    int p = PL[i];
    for (int k = head; k <= n; k = IW[k]) {
      if (p > PFJ_LU_CAPACITY && !grow_factor_arrays()) {
        status = PFJ_NO_SPACE;
        return;
      }
      LU.LU[p] = FactorEntry{W[k].a11, W[k].a12, W[k].a21, W[k].a22, k};
      if (k == i) PY[i] = p;
      W[k] = Blk{};
      ++p;
    }
    PL[i + 1] = p;
    // A row without a diagonal block gets a zero one, which the pivot test perturbs.
    if (PY[i] == 0) {
      status = PFJ_NULL_PIVOT;
      if (p > PFJ_LU_CAPACITY && !grow_factor_arrays()) {
        status = PFJ_NO_SPACE;
        return;
      }
      int at = PL[i];
      while (at < p && LU.LU[at].col < i) ++at;
      for (int t = p; t > at; --t) LU.LU[t] = LU.LU[t - 1];
      LU.LU[at] = FactorEntry{0.0, 0.0, 0.0, 0.0, i};
      PY[i] = at;
      PL[i + 1] = p + 1;
    }
  }
  // Invert the pivots.
  for (int k = 1; k <= n; ++k) {
    FactorEntry& f = LU.LU[PY[k]];
    double det = 0.0;
    if (pivot_test(f, det)) status = PFJ_NULL_PIVOT;
    const double r = 1.0 / det;
    f = FactorEntry{f.a22 * r, -f.a12 * r, -f.a21 * r, f.a11 * r, f.col};
  }
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.factor += now() - t0;
}

int PFJ_FACTOR_ENTRIES() {
  const int n = PFJ_MAX_ROW;
  if (!block_path || n < 1 || n + 1 > LU.POINTYL.capacity()) return 0;
  return LU.POINTYL[n + 1] - 1;
}

void PFJ_BLOCK_SOLVE(int n) {
  if (n < 1) return;
  const double t0 = now();
  double* RS1 = &LU.RS1[1] - 1;
  double* RS2 = &LU.RS2[1] - 1;
  const FactorEntry* F = &LU.LU[1] - 1;
  const std::int32_t* PL = &LU.POINTYL[1] - 1;
  const std::int32_t* PY = &LU.POINTYU[1] - 1;
  for (int k = 1; k <= n; ++k) {
    RS1[k] = PFJ.RU1[LU.PERM[k]];
    RS2[k] = PFJ.RU2[LU.PERM[k]];
  }
  for (int k = 2; k <= n; ++k) {
    double s1 = RS1[k], s2 = RS2[k];
    for (int t = PL[k]; t < PY[k]; ++t) {
      const FactorEntry& f = F[t];
      s1 -= f.a11 * RS1[f.col] + f.a12 * RS2[f.col];
      s2 -= f.a21 * RS1[f.col] + f.a22 * RS2[f.col];
    }
    RS1[k] = s1;
    RS2[k] = s2;
  }
  for (int k = n; k >= 1; --k) {
    double s1 = RS1[k], s2 = RS2[k];
    const int d = PY[k];
    for (int t = d + 1; t < PL[k + 1]; ++t) {
      const FactorEntry& f = F[t];
      s1 -= f.a11 * RS1[f.col] + f.a12 * RS2[f.col];
      s2 -= f.a21 * RS1[f.col] + f.a22 * RS2[f.col];
    }
    RS1[k] = F[d].a11 * s1 + F[d].a12 * s2;
    RS2[k] = F[d].a21 * s1 + F[d].a22 * s2;
  }
  for (int i = 1; i <= n; ++i) {
    PFJ.X1[i] = RS1[LU.INVP[i]];
    PFJ.X2[i] = RS2[LU.INVP[i]];
  }
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.solve += now() - t0;
}

// ------------------------------------------------------------ general sparse LU path

void PFJ_GENERAL_FACTOR(int n, int& status) {
  status = status::OK;
  const double t0 = now();
  int ne = 0;
  for (int i = 1; i <= PFJ_MAX_ROW; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) ne += 4;
  }
  // The expanded system needs room for its entries and the factors; the
  // allocation estimate is raised when the store grew past it.
  const int lvalue = std::max(GL.LVALUE, 5 * ne);
  const int lindex = std::max(GL.LINDEX, 20 * ne + n + 20);
  if (lvalue > GL.JAC.capacity() && !GL.JAC.allocate(lvalue)) {
    status = -4;
    return;
  }
  if (lindex > GL.INDEXES.capacity() && !GL.INDEXES.allocate(lindex)) {
    status = -3;
    return;
  }
  GL.LVALUE = GL.JAC.capacity();
  GL.LINDEX = GL.INDEXES.capacity();
  int k = 0;
  for (int i = 1; i <= PFJ_MAX_ROW; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      const int j = PFJ.JCOL[e];
      const int rows[4] = {2 * i - 1, 2 * i - 1, 2 * i, 2 * i};
      const int cols[4] = {2 * j - 1, 2 * j, 2 * j - 1, 2 * j};
      const double vals[4] = {PFJ.JO11[e], PFJ.JO12[e], PFJ.JO21[e], PFJ.JO22[e]};
      for (int q = 0; q < 4; ++q) {
        ++k;
        GL.JAC[k] = vals[q];
        GL.INDEXES[k] = rows[q];
      }
      for (int q = 0; q < 4; ++q) GL.INDEXES[ne + k - 3 + q] = cols[q];
    }
  }
  GL.triplets = ne;
  numerics::UMD21I(GL.KEEP, GL.CNTL, GL.ICNTL);
  GL.CNTL[0] = 0.05;
  GL.ICNTL[3] = 0;
  GL.ICNTL[5] = 1;
  numerics::UMD2FA(n, ne, 0, false, GL.LVALUE, GL.LINDEX, &GL.JAC[1], &GL.INDEXES[1], GL.KEEP, GL.CNTL, GL.ICNTL,
                   GL.INFO, GL.RINFO);
  const int info = GL.INFO[0];
  if (info < 0) {
    status = info;
  } else if (info == 1 || info == 3) {
    status = PFJ_INVALID_ENTRIES;
  } else if (info == 4 || info == 6) {
    status = PFJ_SINGULAR;
  } else if (info == 5 || info == 7) {
    status = PFJ_INVALID_SINGULAR;
  }
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.factor += now() - t0;
}

void PFJ_GENERAL_SOLVE(int n, int& status) {
  status = status::OK;
  const double t0 = now();
  if (!ensure(GL.B, n) || !ensure(GL.X, n) || !ensure(GL.W, 4 * n)) {
    status = PFJ_GENERAL_SOLVE_FAILED;
    return;
  }
  const int rows = n / 2;
  for (int i = 1; i <= rows; ++i) {
    GL.B[2 * i - 1] = PFJ.RU1[i];
    GL.B[2 * i] = PFJ.RU2[i];
  }
  numerics::UMD2SO(n, 0, false, GL.LVALUE, GL.LINDEX, &GL.JAC[1], &GL.INDEXES[1], GL.KEEP, &GL.B[1], &GL.X[1],
                   &GL.W[1], GL.CNTL, GL.ICNTL, GL.INFO, GL.RINFO);
  if (GL.INFO[0] < 0) {
    status = PFJ_GENERAL_SOLVE_FAILED;
  } else {
    for (int i = 1; i <= rows; ++i) {
      PFJ.X1[i] = GL.X[2 * i - 1];
      PFJ.X2[i] = GL.X[2 * i];
    }
  }
  if (PF_PHASE_TIMING) PF_PHASE_TIMES.solve += now() - t0;
}

// ------------------------------------------------------------ dispatch

void PFJ_FACTOR_SOLVE(int& status, int& rows, int& columns, int symbolic_flag, LOGICAL) {
  if (PFJ_MAX_ROW != PFJ_MAX_COL) {
    status = PFJ_RECTANGULAR;
    rows = PFJ_MAX_ROW;
    columns = PFJ_MAX_COL;
    return;
  }
  const int n = PFJ_MAX_ROW;
  status = status::OK;
  rows = 0;
  if (PFJ_STORE_LOST) {
    status = PFJ_NO_SPACE;
    return;
  }
  if (block_path) {
    PFJ_BLOCK_FACTOR(n, status, symbolic_flag);
    if (status >= PFJ_NO_SPACE) return;
    PFJ_BLOCK_SOLVE(n);
    return;
  }
  PFJ_GENERAL_FACTOR(2 * n, status);
  if (status < 0) return;
  int solve_status = 0;
  PFJ_GENERAL_SOLVE(2 * n, solve_status);
  if (solve_status != 0) status = solve_status;
}

void PFJ_FACTOR_ONLY(int& order, int& status, int& rows, int& columns, int symbolic_flag, LOGICAL) {
  if (PFJ_MAX_ROW != PFJ_MAX_COL) {
    status = PFJ_RECTANGULAR;
    rows = PFJ_MAX_ROW;
    columns = PFJ_MAX_COL;
    return;
  }
  status = status::OK;
  rows = 0;
  order = PFJ_MAX_ROW;
  if (PFJ_STORE_LOST) {
    status = PFJ_NO_SPACE;
    return;
  }
  if (block_path) {
    PFJ_BLOCK_FACTOR(order, status, symbolic_flag);
  } else {
    PFJ_GENERAL_FACTOR(2 * order, status);
  }
}

void PFJ_SOLVE_FACTORED(int order, LOGICAL, int& status) {
  if (block_path) {
    PFJ_BLOCK_SOLVE(order);
    return;
  }
  PFJ_GENERAL_SOLVE(2 * order, status);
}

}  // namespace kelvora
