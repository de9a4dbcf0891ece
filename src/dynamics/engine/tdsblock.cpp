// Block solve of [J B; C Yn] by elimination of the model part into the
// network part: the fold Yn - C·J⁻¹·B is assembled instance by instance, so
// the network matrix keeps its sparse 2x2-block pattern, and every solve is
// two model solves, two coupling products and one network solve.

#include <algorithm>
#include <vector>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/engine/tdsstore.h"

namespace kelvora {

using numerics::Array1;
using tdsdetail::v1;

using tdsdetail::grow_for;

namespace {

// Appends the sorted distinct values of `list` to `out` as the list of
// instance k. False when the store cannot take them.
bool close_list(std::vector<int>& list, int k, Table<int>& que, Table<int>& out, int& next, const char* name) {
  if (!grow_for(que, k + 1, name)) return false;
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  que[k] = next;
  if (!grow_for(out, next + static_cast<int>(list.size()), name)) return false;
  for (int v : list) out[next++] = v;
  list.clear();
  return true;
}

// Per-instance lists of the network indices that entries 1..count touch;
// owner(e) is the variable that assigns entry e to an instance, key(e) the
// network index it brings.
template <class Owner, class Key>
void build_lists(int count, Owner owner, Key key, Table<int>& que, Table<int>& out, const char* name, int& status) {
  status = status::OK;
  const auto& t = TDS.MODDYN;
  const int instances = t.count();
  std::vector<int> list;
  int next = 1;
  int k = 1;
  for (int e = 1; e <= count && k <= instances; ++e) {
    while (k <= instances && owner(e) > t[k].last) {
      if (!close_list(list, k, que, out, next, name)) break;
      ++k;
    }
    if (k > instances) break;
    list.push_back(key(e));
  }
  for (; k <= instances; ++k)
    if (!close_list(list, k, que, out, next, name)) break;
  if (grow_for(que, instances + 1, name)) que[instances + 1] = next;
  if (TDS.store_status != 0) status = TDS.store_status;
}

// t := J⁻¹·t on the diagonal block of rows first..last; t is zero outside.
void block_solve(Array1<double> t, int first, int last) {
  auto& s = TDS;
  Array1<const int> col = v1(s.COLALU);
  Array1<const double> alu = v1(s.ALU);
  for (int i = first; i <= last; ++i) {
    double v = t[i];
    for (int p = s.POINTAL[i]; p < s.POINTAU[i]; ++p) v -= alu[p] * t[col[p]];
    t[i] = v;
  }
  for (int i = last; i >= first; --i) {
    double v = t[i];
    for (int p = s.POINTAU[i] + 1; p < s.POINTAL[i + 1] && col[p] <= last; ++p) v -= alu[p] * t[col[p]];
    t[i] = v * alu[s.POINTAU[i]];
  }
}

}  // namespace

void TDS_MODEL_COLS_OF_B(int& status) {
  auto& s = TDS;
  build_lists(
      s.count_b, [&](int e) { return s.LINB[e]; }, [&](int e) { return s.CLNB[e]; }, s.QUE_COLB, s.COLB, "COLB",
      status);
}

void TDS_MODEL_ROWS_OF_C(int& status) {
  auto& s = TDS;
  build_lists(
      s.count_c, [&](int e) { return s.COLC[e]; }, [&](int e) { return s.LNEC[e]; }, s.QUE_LINC, s.LINC, "LINC",
      status);
}

void TDS_NET_ANALYSE(int& status) {
  status = TDS.store_status;
  if (status != 0) return;
  TDS_MODEL_COLS_OF_B(status);
  if (status != 0) return;
  TDS_MODEL_ROWS_OF_C(status);
  if (status != 0) return;
  TDS_NET_SYMBOLIC(status);
  if (status == 0) TDS_NET_BUILD_BLOCKS();
}

void TDS_SCHUR_UPDATE() {
  auto& s = TDS;
  const auto& t = s.MODDYN;
  const int nb = s.nb;
  // The lists exist only after the network analysis of the run.
  if (s.QUE_COLB.capacity() < t.count() + 1 || s.QUE_LINC.capacity() < t.count() + 1) return;
  Array1<double> t1 = v1(s.TEMP1);
  Array1<double> t2 = v1(s.TEMP2);
  Array1<const double> bval = v1(s.B);
  Array1<const int> linb = v1(s.LINB);
  Array1<const int> linkb = v1(s.LINKB);
  Array1<const double> cval = v1(s.C);
  Array1<const int> colc = v1(s.COLC);
  Array1<const int> linkc = v1(s.LINKC);
  for (int k = 1; k <= t.count(); ++k) {
    const int first = t[k].first, last = t[k].last;
    if (first > last) continue;
    const int c_begin = s.QUE_COLB[k], c_end = s.QUE_COLB[k + 1];
    const int r_begin = s.QUE_LINC[k], r_end = s.QUE_LINC[k + 1];
    if (c_begin >= c_end || r_begin >= r_end) continue;
    // The lists are sorted, so both unknowns of a bus are neighbours.
    int prev_b = 0;
    for (int p = c_begin; p < c_end; ++p) {
      const int b = (s.COLB[p] + 1) / 2;
      if (b == prev_b || b < 1 || b > nb) continue;
      prev_b = b;
      for (int e = s.POINTB[2 * b - 1]; e != 0; e = linkb[e])
        if (linb[e] >= first && linb[e] <= last) t1[linb[e]] += bval[e];
      for (int e = s.POINTB[2 * b]; e != 0; e = linkb[e])
        if (linb[e] >= first && linb[e] <= last) t2[linb[e]] += bval[e];
      block_solve(t1, first, last);
      block_solve(t2, first, last);
      int prev_r = 0;
      for (int q = r_begin; q < r_end; ++q) {
        const int r = (s.LINC[q] + 1) / 2;
        if (r == prev_r || r < 1 || r > nb) continue;
        prev_r = r;
        double s11 = 0.0, s12 = 0.0, s21 = 0.0, s22 = 0.0;
        for (int e = s.POINTC[2 * r - 1]; e != 0; e = linkc[e]) {
          s11 += cval[e] * t1[colc[e]];
          s12 += cval[e] * t2[colc[e]];
        }
        for (int e = s.POINTC[2 * r]; e != 0; e = linkc[e]) {
          s21 += cval[e] * t1[colc[e]];
          s22 += cval[e] * t2[colc[e]];
        }
        TDS_NET_ADD_BLOCK(r, b, -s11, -s12, -s21, -s22);
      }
      for (int i = first; i <= last; ++i) t1[i] = t2[i] = 0.0;
    }
  }
}

void TDS_STATE_LU_SOLVE() {
  auto& s = TDS;
  const int n = TDS_VAR_COUNT();
  Array1<const int> col = v1(s.COLALU);
  Array1<const double> alu = v1(s.ALU);
  Array1<double> dy = v1(s.DY);
  Array1<const double> f = v1(s.F);
  for (int j = 1; j <= n; ++j) {
    double v = f[j];
    for (int p = s.POINTAL[j]; p < s.POINTAU[j]; ++p) v -= alu[p] * dy[col[p]];
    dy[j] = v;
  }
  for (int i = n; i >= 1; --i) {
    double v = dy[i];
    for (int p = s.POINTAU[i] + 1; p < s.POINTAL[i + 1]; ++p) v -= alu[p] * dy[col[p]];
    dy[i] = v * alu[s.POINTAU[i]];
  }
}

void TDS_COUPLE_STATE_TO_NET() {
  auto& s = TDS;
  Array1<const double> dy = v1(s.DY);
  Array1<const double> cval = v1(s.C);
  Array1<const int> colc = v1(s.COLC);
  Array1<const int> linkc = v1(s.LINKC);
  for (int k = 1; k <= s.nb; ++k) {
    double re = 0.0, im = 0.0;
    for (int e = s.POINTC[2 * k - 1]; e != 0; e = linkc[e]) re += cval[e] * dy[colc[e]];
    for (int e = s.POINTC[2 * k]; e != 0; e = linkc[e]) im += cval[e] * dy[colc[e]];
    s.HR[k] -= re;
    s.HI[k] -= im;
  }
}

void TDS_COUPLE_NET_TO_STATE() {
  auto& s = TDS;
  Array1<const double> dv = v1(s.DV);
  Array1<const double> bval = v1(s.B);
  Array1<const int> linb = v1(s.LINB);
  Array1<const int> linkb = v1(s.LINKB);
  Array1<double> f = v1(s.F);
  for (int j = 1; j <= 2 * s.nb; ++j) {
    const double v = dv[j];
    for (int e = s.POINTB[j]; e != 0; e = linkb[e]) f[linb[e]] -= bval[e] * v;
  }
}

void TDS_BLOCK_SOLVE() {
  TDS_STATE_LU_SOLVE();
  TDS_COUPLE_STATE_TO_NET();
  TDS_NET_SOLVE(TDS.HR, TDS.HI, TDS.DV);
  TDS_COUPLE_NET_TO_STATE();
  TDS_STATE_LU_SOLVE();
}

}  // namespace kelvora
