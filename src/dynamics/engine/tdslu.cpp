// Iteration matrix J = A - diag(T·s) of the model equations, its sparse LU in
// natural order without pivoting, and the factorisation driver that folds the
// coupling into the network and has the network factorised.
//
// The LU structure is found at the h = 0 instants (symbolic variant) and
// reused by every other factorisation (numeric variant, no search, no
// allocation). The numeric variant is only correct on the pattern it was
// built from, so the driver keeps that pattern and falls back to the
// symbolic variant when A's pattern has changed under it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/engine/tdsstore.h"

namespace kelvora {

using numerics::Array1;
using tdsdetail::v1;

using tdsdetail::grow_for;

namespace {

// The pattern of A the stored structure was built from.
bool save_pattern(int rows) {
  auto& s = TDS;
  const int entries = s.POINTA[rows + 1] - 1;
  if (!grow_for(s.LU_POINTA, rows + 1, "ALU") || !grow_for(s.LU_COLA, std::max(entries, 1), "ALU")) return false;
  for (int i = 1; i <= rows + 1; ++i) s.LU_POINTA[i] = s.POINTA[i];
  for (int k = 1; k <= entries; ++k) s.LU_COLA[k] = s.COLA[k];
  s.lu_rows = rows;
  return true;
}

bool same_pattern(int rows) {
  const auto& s = TDS;
  if (s.lu_rows != rows || rows < 1) return false;
  if (std::memcmp(s.LU_POINTA.begin(), s.POINTA.begin(), sizeof(int) * static_cast<std::size_t>(rows + 1)) != 0)
    return false;
  const int entries = s.POINTA[rows + 1] - 1;
  return entries <= 0 || std::memcmp(s.LU_COLA.begin(), s.COLA.begin(), sizeof(int) * entries) == 0;
}

int first_nan_factor_row(int first, int last) {
  const auto& s = TDS;
  const Array1<const double> alu = v1(s.ALU);
  for (int k = first; k <= last; ++k)
    for (int p = s.POINTAL[k]; p < s.POINTAL[k + 1]; ++p)
      if (std::isnan(alu[p])) return k;
  return 0;
}

void invert_pivots(int first, int last) {
  auto& s = TDS;
  for (int k = first; k <= last; ++k) {
    double& p = s.ALU[s.POINTAU[k]];
    p = 1.0 / p;
  }
}

}  // namespace

void TDS_ITER_COEFFS(int order, Table<double>& ss) {
  auto& g = TDS_INTEG;
  if (order > 0) g.q = std::min(order, 2);
  tdsdetail::set_method_coeffs(g.q, g.h);
  const int n = TDS_VAR_COUNT();
  if (g.h == 0.0) {
    for (int i = 1; i <= n; ++i) ss[i] = 0.0;
    return;
  }
  const double slow = 1.0 / (g.h * g.c), fast = 1.0 / (g.h * g.cf);
  for (int i = 1; i <= n; ++i) ss[i] = (TDS.Y[i].fast & 1) ? fast : slow;
}

namespace {

// An algebraic variable that its limiter holds at a bound has an empty row
// (the model multiplies it by the free coefficient 0): it keeps its value.
bool held_algebraic(int i) {
  const TdsVar& v = TDS.Y[i];
  return TDS.T[i] == 0.0 && v.limited != 0 && v.coef == 0.0;
}

// Rows i of first..top with frozen(i) become dy = 0; every frozen row is cut
// from the network voltages as well.
template <class Frozen>
void freeze_rows(int first, int top, Frozen frozen) {
  auto& s = TDS;
  Array1<double> aa = v1(s.AA);
  Array1<const int> col = v1(s.COLA);
  for (int i = first; i <= top; ++i) {
    if (!frozen(i)) continue;
    for (int k = s.POINTA[i]; k < s.POINTA[i + 1]; ++k) aa[k] = col[k] == i ? -1.0 : 0.0;
  }
  // Most factorisations freeze nothing: the coupling entries are then left
  // alone.
  bool any = false;
  for (int r = 1; r <= s.n && !any; ++r) any = frozen(r);
  if (!any) return;
  for (int j = 1; j <= 2 * s.nb; ++j)
    for (int e = s.POINTB[j]; e != 0; e = s.LINKB[e]) {
      const int r = s.LINB[e];
      if (r >= 1 && r <= s.n && frozen(r)) s.B[e] = 0.0;
    }
}

}  // namespace

void TDS_STATE_LU_ASSEMBLE(int first, int last, double h, int& status, int& row) {
  auto& s = TDS;
  status = 0;
  row = 0;
  const int entries = s.next_a - 1;
  if (entries > 0) std::memcpy(s.AA.begin(), s.A.begin(), sizeof(double) * static_cast<std::size_t>(entries));
  const int closed = s.current_row - 1;
  Array1<double> aa = v1(s.AA);
  Array1<const int> col = v1(s.COLA);
  const int top = std::min(last, closed);
  if (h != 0.0) {
    for (int i = first; i <= top; ++i) {
      int k = s.POINTA[i];
      while (k < s.POINTA[i + 1] && col[k] != i) ++k;
      if (k < s.POINTA[i + 1]) {
        aa[k] -= s.T[i] * s.SS[i];
      } else {
        ++status;
        if (row == 0) row = i;
      }
    }
    // Rows no model closed have no diagonal either.
    if (last > top) {
      status += last - std::max(top, first - 1);
      if (row == 0) row = std::max(top + 1, first);
    }
    if (status == 0) freeze_rows(first, top, held_algebraic);
    return;
  }
  // The states keep their values for the instant.
  freeze_rows(first, top, [&s](int i) { return s.T[i] != 0.0 || held_algebraic(i); });
}

void TDS_STATE_LU_SYMBOLIC(int first, int last, int& status) {
  auto& s = TDS;
  status = 0;
  s.lu_rows = 0;
  if (last < first) return;
  const int end = last + 1;  // end mark of the column lists
  Array1<int> iwa = v1(s.IWA);
  Array1<double> work = v1(s.WORK);
  Array1<const double> aa = v1(s.AA);
  Array1<const int> cola = v1(s.COLA);
  const int closed = s.current_row - 1;
  int pos = 1;
  s.POINTAL[first] = pos;
  for (int k = first; k <= last; ++k) {
    // ---- Scatter, columns linked in ascending order; the diagonal is always there ----
    int head = k;
    iwa[k] = end;
    if (k <= closed) {
      for (int p = s.POINTA[k]; p < s.POINTA[k + 1]; ++p) {
        const int c = cola[p];
        if (c < first || c > last) continue;
        work[c] += aa[p];
        if (c == k) continue;
        if (c < head) {
          iwa[c] = head;
          head = c;
          continue;
        }
        int w = head;
        while (iwa[w] < c) w = iwa[w];
        if (iwa[w] != c) {
          iwa[c] = iwa[w];
          iwa[w] = c;
        }
      }
    }
    // ---- Eliminate the columns below k, fill-in included ----
    Array1<const int> colu = v1(s.COLALU);
    Array1<const double> alu = v1(s.ALU);
    for (int u = head; u < k; u = iwa[u]) {
      const int pu = s.POINTAU[u];
      const double l = work[u] / alu[pu];
      work[u] = l;
      int walk = u;
      for (int p = pu + 1; p < s.POINTAL[u + 1]; ++p) {
        const int c = colu[p];
        work[c] -= l * alu[p];
        while (iwa[walk] < c) walk = iwa[walk];
        if (iwa[walk] != c) {
          iwa[c] = iwa[walk];
          iwa[walk] = c;
        }
      }
    }
    // ---- Gather ----
    int count = 0;
    for (int c = head; c != end; c = iwa[c]) ++count;
    if (!grow_for(s.COLALU, pos + count - 1, "ALU") || !grow_for(s.ALU, pos + count - 1, "ALU")) {
      for (int c = head; c != end; c = iwa[c]) work[c] = 0.0;
      status = status::ALLOC_FAILED;
      return;
    }
    for (int c = head; c != end; c = iwa[c]) {
      s.COLALU[pos] = c;
      s.ALU[pos] = work[c];
      work[c] = 0.0;
      if (c == k) s.POINTAU[k] = pos;
      ++pos;
    }
    s.POINTAL[k + 1] = pos;
  }
  invert_pivots(first, last);
  if (first == 1 && last <= closed && !save_pattern(last)) status = status::ALLOC_FAILED;
}

void TDS_STATE_LU_FACTOR(int first, int last) {
  auto& s = TDS;
  Array1<double> work = v1(s.WORK);
  Array1<const double> aa = v1(s.AA);
  Array1<const int> cola = v1(s.COLA);
  Array1<const int> colu = v1(s.COLALU);
  Array1<double> alu = v1(s.ALU);
  const int closed = s.current_row - 1;
  for (int k = first; k <= last; ++k) {
    if (k <= closed)
      for (int p = s.POINTA[k]; p < s.POINTA[k + 1]; ++p) {
        const int c = cola[p];
        if (c >= first && c <= last) work[c] += aa[p];
      }
    for (int p = s.POINTAL[k]; p < s.POINTAU[k]; ++p) {
      const int u = colu[p];
      const int pu = s.POINTAU[u];
      const double l = work[u] / alu[pu];
      work[u] = l;
      for (int q = pu + 1; q < s.POINTAL[u + 1]; ++q) work[colu[q]] -= l * alu[q];
    }
    for (int p = s.POINTAL[k]; p < s.POINTAL[k + 1]; ++p) {
      const int c = colu[p];
      alu[p] = work[c];
      work[c] = 0.0;
    }
  }
  invert_pivots(first, last);
}

void TDS_FACTORIZE(int full, Table<double>& ss, double h, int& row, int& bus, int& status) {
  auto& s = TDS;
  row = 0;
  bus = 0;
  status = s.store_status;
  if (status != 0) return;
  FP_STATUS_CLEAR();
  TDS_ITER_COEFFS(full, ss);
  const int n = TDS_VAR_COUNT();
  const int first = s.MODDYN.count() > 0 ? std::max(s.MODDYN[1].first, 1) : 1;
  TDS_STATE_LU_ASSEMBLE(first, n, h, status, row);
  if (status > 0) return;
  if (h == 0.0 || !same_pattern(n)) {
    TDS_STATE_LU_SYMBOLIC(1, n, status);
    if (status != 0) return;
  } else {
    TDS_STATE_LU_FACTOR(1, n);
  }
  int word = 0;
  FP_STATUS_READ(word);
  if (FP_STATUS_INVALID(word) || FP_STATUS_ZERO_DIVIDE(word)) {
    status = FP_STATUS_INVALID(word) ? -1 : -2;
    row = first_nan_factor_row(1, n);
    FP_STATUS_CLEAR();
    return;
  }
  // A NaN that a model put into A raises no flag here (quiet NaNs propagate
  // silently), so the factors are searched for one as well.
  row = first_nan_factor_row(1, n);
  if (row != 0) {
    status = -1;
    return;
  }
  TDS_SCHUR_UPDATE();
  if (full == 1) {
    TDS_NET_LU_FULL(bus);
    if (bus < 0) status = status::ALLOC_FAILED;
  } else {
    TDS_NET_LU_REFACTOR();
  }
}

}  // namespace kelvora
