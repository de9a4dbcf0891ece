// Simulation core storage, variable services and the assembly of the
// Jacobian pieces A, B and C.

#include "dynamics/engine/tdscore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdsstore.h"

namespace kelvora {

// Owns the single shared state of the simulation and fills it: vectors per variable and per bus,
// instance ranges, and the sparse pieces A, B and C. Storage must be allocated first; then
// instances claim variable ranges and entries are added. A is built row by row through a moving
// cursor, while B and C are entry lists threaded into sorted chains, by network column for B and
// by network row for C. The limiter helpers work on the current state vector and record in each
// variable whether it is free or held. A store that cannot take an entry drops it and leaves a
// sticky status instead of stopping the caller.
TdsCore TDS;

namespace tdsdetail {

// Keeps the first failure only, so the array named is the one that ran out first and not a
// consequence of it. The name is stored as a pointer, so it must outlive the run, as a string
// literal does.
void store_failed(int code, const char* array) {
  if (TDS.store_status != 0) return;
  TDS.store_status = code;
  TDS.store_limit = array;
}

}  // namespace tdsdetail

using numerics::Array1;
using tdsdetail::grow_for;
using tdsdetail::v1;
using tdsdetail::store_failed;

namespace {

// All bits are set, so both a nonzero test and a low-bit test such as `fast & 1` read it as true.
constexpr int kTrue = -1;

// Checks against the allocated capacity, not against the number of variables registered so far.
bool valid_var(int i) { return i >= 1 && i <= TDS.n; }

// Allocates at least one element, so a system with no variables or no buses still gets usable
// tables.
template <class T>
bool alloc(Table<T>& t, int n, const T& fill = T{}) {
  return t.allocate(std::max(n, 1), fill);
}

}  // namespace

// ---- Storage ----

void TDS_ALLOC_ALL(int n, int nb, int ni, int m, int& status) {
  TDS_FREE_ALL(status);
  if (status != status::OK) return;
  auto& s = TDS;
  s.n = std::max(n, 0);
  s.nb = std::max(nb, 0);
  // Injection and voltage vectors must cover every bus, so their length is never below the bus
  // count.
  s.ni = std::max(ni, s.nb);
  s.m = std::max(m, 1);
  s.store_status = 0;
  s.store_limit = "";
  const int nn = s.n, net = 2 * s.nb, inj = s.ni, lists = 15 * s.m;
  bool ok = true;
  // Each allocation is guarded by `ok`, so after the first failure the remaining ones are skipped
  // and one test at the end is enough.
  for (Table<double>* t : {&s.FN1, &s.FN2, &s.DFN1, &s.DFN2, &s.YN1, &s.YN2, &s.DY, &s.F})
    ok = ok && alloc(*t, nn);
  ok = ok && alloc(s.Y, nn);
  ok = ok && alloc(s.WGHT1, nn) && alloc(s.WGHT2, net) && alloc(s.WGHT3, nn) && alloc(s.WGHT4, net) &&
       alloc(s.WGHT5, nn) && alloc(s.WGHT6, net) && alloc(s.WGHT7, nn) && alloc(s.WGHT8, net);
  ok = ok && alloc(s.HR, inj) && alloc(s.HI, inj);
  for (Table<double>* t : {&s.V1, &s.V2, &s.FVN1, &s.FVN2, &s.DFVN1, &s.DFVN2, &s.DV}) ok = ok && alloc(*t, 2 * inj);
  ok = ok && alloc(s.POINTB, net + 1) && alloc(s.POINTC, net + 1);
  ok = ok && alloc(s.TEMP1, nn) && alloc(s.TEMP2, nn);
  ok = ok && alloc(s.COLA, 6 * nn) && alloc(s.A, 6 * nn) && alloc(s.AA, 6 * nn) && alloc(s.LINEAR, 6 * nn);
  ok = ok && alloc(s.COLALU, 18 * nn) && alloc(s.ALU, 18 * nn);
  for (Table<int>* t : {&s.POINTA, &s.POINTAL, &s.POINTAU, &s.IWA}) ok = ok && alloc(*t, nn + 1);
  for (Table<double>* t : {&s.WORK, &s.T, &s.SS}) ok = ok && alloc(*t, nn + 1);
  for (Table<int>* t : {&s.LINKB, &s.LINB, &s.CLNB, &s.LINKC, &s.COLC, &s.LNEC}) ok = ok && alloc(*t, lists);
  ok = ok && alloc(s.B, lists) && alloc(s.C, lists);
  ok = ok && alloc(s.QUE_COLB, s.m + 1) && alloc(s.QUE_LINC, s.m + 1);
  ok = ok && alloc(s.COLB, 6 * s.m) && alloc(s.LINC, 4 * s.m);
  // The instance table is not released by TDS_FREE_ALL, so a grown table is reused here and only
  // its count is reset below.
  if (ok && !s.MODDYN.allocated()) ok = s.MODDYN.allocate(TDS_MODDYN_START);
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  // Only these two names are bound here. The other ten stay null from TDS_FREE_ALL, and accessors
  // such as TDS_YN() dereference them, so they must be assigned before use.
  s.VN = &s.V1;
  s.FVN = &s.FVN2;
  s.MODDYN.set_count(0);
  s.next_a = 1;
  s.current_row = 1;
  s.count_b = s.count_c = 0;
  s.lu_rows = 0;
}

void TDS_FREE_ALL(int& status) {
  status = status::OK;
  auto& s = TDS;
  s.YN = s.YN_1 = s.FN = s.FN_1 = s.DFN = s.DFN_1 = nullptr;
  s.VN = s.VN_1 = s.FVN = s.FVN_1 = s.DFVN = s.DFVN_1 = nullptr;
  for (Table<double>* t : {&s.FN1, &s.FN2, &s.DFN1, &s.DFN2, &s.YN1, &s.YN2, &s.DY, &s.F, &s.WGHT1, &s.WGHT2,
                           &s.WGHT3, &s.WGHT4, &s.WGHT5, &s.WGHT6, &s.WGHT7, &s.WGHT8, &s.HR, &s.HI, &s.V1, &s.V2,
                           &s.FVN1, &s.FVN2, &s.DFVN1, &s.DFVN2, &s.DV, &s.TEMP1, &s.TEMP2, &s.A, &s.AA, &s.ALU,
                           &s.WORK, &s.T, &s.SS, &s.B, &s.C})
    t->release();
  s.Y.release();
  for (Table<int>* t : {&s.POINTB, &s.POINTC, &s.COLA, &s.LINEAR, &s.COLALU, &s.POINTA, &s.POINTAL, &s.POINTAU,
                        &s.IWA, &s.LINKB, &s.LINB, &s.CLNB, &s.LINKC, &s.COLC, &s.LNEC, &s.QUE_COLB, &s.QUE_LINC,
                        &s.COLB, &s.LINC, &s.LU_POINTA, &s.LU_COLA})
    t->release();
  s.lu_rows = 0;
  s.next_a = 1;
  s.current_row = 1;
  s.count_b = s.count_c = 0;
}

int TDS_CORE_STORE_STATUS() { return TDS.store_status; }

const char* TDS_CORE_STORE_LIMIT() { return TDS.store_limit; }

void TDS_SYSTEM_SIZES(int& rows, int& network) {
  rows = TDS.current_row - 1;
  network = 2 * TDS.nb;
}

// ---- Instances ----

int TDS_VAR_COUNT() {
  // The last record ends the numbering, so records must be added in ascending variable order.
  const auto& t = TDS.MODDYN;
  return t.count() > 0 ? t[t.count()].last : 0;
}

void TDS_MODEL_LIST_ADD(int first, int last) {
  auto& t = TDS.MODDYN;
  if (last > TDS.n) {
    store_failed(status::CAPACITY, "YN");
    return;
  }
  if (!grow_for(t, t.count() + 1, "MODDYN")) return;
  t.set_count(t.count() + 1);
  t[t.count()].first = first;
  t[t.count()].last = last;
}

// Joins the last instance to the one before it without removing a record: 1..4 and 5..7 become
// 1..7 and the empty range 8..7. The empty record keeps last = 7, so TDS_VAR_COUNT is unchanged,
// and TDS_SCHUR_UPDATE skips it because first > last.
void TDS_MODEL_LIST_MERGE() {
  auto& t = TDS.MODDYN;
  const int c = t.count();
  if (c < 2) return;
  t[c].first = t[c].last + 1;
  t[c - 1].last = t[c].last;
}

int TDS_MODEL_COUNT() { return TDS.MODDYN.count(); }

int TDS_MODEL_FIRST_VAR(int k) { return TDS.MODDYN[k].first; }

int TDS_MODEL_LAST_VAR(int k) { return TDS.MODDYN[k].last; }

// ---- Variables ----

void TDS_SET_TIME_CONSTANT(int i, double t, int fast) {
  if (!valid_var(i)) {
    store_failed(status::CAPACITY, "T");
    return;
  }
  TDS.T[i] = t;
  // The unset marker has its low bit set, so it must be ruled out before the mask. An explicit
  // flag overrides the time constant; with no flag and t above 0.01 the earlier mark stays.
  if (fast != TDS_FAST_UNSET)
    TDS.Y[i].fast = (fast & 1) ? kTrue : 0;
  else if (t <= 0.01)
    TDS.Y[i].fast = kTrue;
}

void TDS_SET_UPPER_LIMIT(int i, double value) {
  if (valid_var(i)) TDS.Y[i].upper = value;
}

void TDS_SET_LOWER_LIMIT(int i, double value) {
  if (valid_var(i)) TDS.Y[i].lower = value;
}

double TDS_STATE_FREE_COEF(int i) { return TDS.Y[i].coef; }

double TDS_GET_STEP() { return TDS_INTEG.h; }

// Clamps the value it returns but leaves the state vector untouched, unlike
// TDS_LIMITED_DERIVATIVE. With bounds 0 and 1, a state of 1.2 returns 1 and gets coefficient 0.
// Sitting exactly on a bound counts as held. The bounds are also stored for later calls.
double TDS_LIMIT_STATE(int i, double vmin, double vmax) {
  TdsVar& v = TDS.Y[i];
  const double y = TDS_YN()[i];
  double result = y;
  if (y >= vmax) {
    v.limit_state = 0;
    v.coef = 0.0;
    result = vmax;
  } else if (y <= vmin) {
    v.limit_state = 0;
    v.coef = 0.0;
    result = vmin;
  } else {
    v.coef = 1.0;
    v.limit_state = 3;
  }
  v.limited = kTrue;
  v.upper = vmax;
  v.lower = vmin;
  return result;
}

// Uses the bounds already stored for the variable. It is held, and its state written back to the
// bound, only when the rate pushes outward or is zero; an inward rate releases it.
double TDS_LIMITED_DERIVATIVE(int i, double d) {
  TdsVar& v = TDS.Y[i];
  double& y = TDS_YN()[i];
  if (y >= v.upper && d >= 0.0) {
    v.coef = 0.0;
    y = v.upper;
    return 0.0;
  }
  if (y <= v.lower && d <= 0.0) {
    v.coef = 0.0;
    y = v.lower;
    return 0.0;
  }
  // With upper = 1, y = 0.9, d = 10 and h = 0.1, the factor is 0.11 / 0.2 = 0.55 and the rate
  // returned is 5.5. The 1e-7 threshold and the step test keep the divisor from being zero.
  const double h = TDS_INTEG.h;
  double f = 1.0;
  // Near a bound the rate is scaled down so that one step cannot carry the
  // variable far past it.
  if (d > 1.0e-7 && h != 0.0)
    f = std::abs((v.upper + 0.01 - y) / (0.2 * h * d));
  else if (d < -1.0e-7 && h != 0.0)
    f = std::abs((y - 0.01 - v.lower) / (0.2 * h * d));
  v.coef = 1.0;
  return d * std::min(f, 1.0);
}

double TDS_LIMIT_DERIV_FLAGGED(int i, double d, int& changed) {
  const double before = TDS.Y[i].coef;
  const double result = TDS_LIMITED_DERIVATIVE(i, d);
  const double after = TDS.Y[i].coef;
  // The flag is raised but never cleared here, so one variable can collect changes over several
  // calls; the caller must zero it first.
  if ((after == 0.0 && before != 0.0) || (after == 1.0 && before == 0.0)) changed = kTrue;
  return result;
}

// Writes the value to both the current and previous step and zeroes the derivatives, so no slope
// from before the jump remains in the history.
void TDS_VAR_RESET_VALUE(int i, double value) {
  TDS_YN()[i] = value;
  TDS_YN_1()[i] = value;
  TDS_FN()[i] = TDS_FN_1()[i] = 0.0;
  TDS_DFN()[i] = TDS_DFN_1()[i] = 0.0;
}

void TDS_CLEAR_VAR_HISTORY(int i) {
  TDS_FN()[i] = TDS_FN_1()[i] = 0.0;
  TDS_DFN()[i] = TDS_DFN_1()[i] = 0.0;
  TDS.Y[i].limit_state = 3;
}

void TDS_SYNC_YN_BUFFERS() {
  for (int i = 1; i <= TDS.n; ++i) TDS.YN2[i] = TDS.YN1[i];
}

void TDS_SET_BUS_VOLTAGE_POLAR(int k, double magnitude, double angle) {
  if (k < 1 || k > TDS.ni) return;
  const double re = magnitude * std::cos(angle), im = magnitude * std::sin(angle);
  // Both buffers get the same voltage, so the result does not depend on which one is current. Bus
  // 3 goes to positions 5 and 6.
  TDS.V1[2 * k - 1] = TDS.V2[2 * k - 1] = re;
  TDS.V1[2 * k] = TDS.V2[2 * k] = im;
}

void TDS_BUS_MISMATCH(int nb, double tolerance, int& status, Table<double>& errvect) {
  TDS_NET_MISMATCH_CHECK(nb, tolerance, TDS_VN(), TDS.HR, TDS.HI, errvect, status);
}

// ---- Jacobian assembly ----

void TDS_JAC_RESET() {
  // Rewinds the cursors but keeps the chains of B and C, so entries added again in the same order
  // with linking off only refresh values. With linking on, use TDS_JAC_CLEAR_ALL first: relinking
  // an entry that is already chained can close a loop.
  auto& s = TDS;
  s.next_a = 1;
  s.current_row = 1;
  if (s.POINTA.capacity() >= 1) s.POINTA[1] = 1;
  s.count_b = s.count_c = 0;
}

void TDS_JAC_CLEAR_ALL() {
  auto& s = TDS;
  for (int j = 1; j <= s.POINTB.capacity(); ++j) s.POINTB[j] = 0;
  for (int j = 1; j <= s.POINTC.capacity(); ++j) s.POINTC[j] = 0;
  TDS_JAC_RESET();
  if (s.MODDYN.allocated()) s.MODDYN.set_count(0);
}

void TDS_SET_ASSEMBLY_MODE(int mode) { TDS.assembly_mode = mode; }

// Appends to the open row and returns the next free position, which is unchanged if growth failed
// and the entry was dropped.
int TDS_JAC_PUT(int column, int linear, double value) {
  auto& s = TDS;
  const int p = s.next_a;
  if (p > s.A.capacity()) {
    // All four arrays share one index and must grow together, since only the capacity of A is
    // tested.
    const int cap = std::max(p, 2 * s.A.capacity());
    if (!(s.A.grow_to(cap) && s.AA.grow_to(cap) && s.COLA.grow_to(cap) && s.LINEAR.grow_to(cap))) {
      store_failed(status::ALLOC_FAILED, "A");
      return s.next_a;
    }
  }
  s.A[p] = value;
  s.COLA[p] = column;
  s.LINEAR[p] = linear;
  return ++s.next_a;
}

int TDS_JAC_END_ROW() {
  auto& s = TDS;
  if (s.current_row + 1 > s.POINTA.capacity()) {
    // More rows than registered variables: the row is not kept.
    store_failed(status::CAPACITY, "POINTA");
    return s.next_a;
  }
  ++s.current_row;
  // Row i occupies POINTA[i] up to POINTA[i + 1] - 1, so closing a row also fixes the start of the
  // next.
  s.POINTA[s.current_row] = s.next_a;
  return s.next_a;
}

int TDS_JAC_CURRENT_ROW() { return TDS.current_row; }

namespace {

// Links entry e (key `key`) into the chain starting at head, ascending by key,
// in front of the first entry whose key is not smaller.
void link_sorted(int& head, Table<int>& link, const Table<int>& keys, int e, int key) {
  // An entry with an equal key goes in front of the existing one; duplicates are kept, and chain
  // walks add them up.
  if (head == 0 || keys[head] >= key) {
    link[e] = head;
    head = e;
    return;
  }
  // Given a chain with keys 5 and 9, a new key 7 stops at 5, takes over its link to 9 and becomes
  // its successor.
  int k = head;
  while (link[k] != 0 && keys[link[k]] < key) k = link[k];
  link[e] = link[k];
  link[k] = e;
}

}  // namespace

void TDS_JAC_ADD_B(double value, int i, int j) {
  auto& s = TDS;
  const int c = s.count_b + 1;
  if (!grow_for(s.B, c, "B") || !grow_for(s.LINB, c, "B") || !grow_for(s.CLNB, c, "B") ||
      !grow_for(s.LINKB, c, "B"))
    return;
  // The count rises only after all four arrays have room, so a failed growth leaves no
  // half-written entry.
  s.count_b = c;
  s.B[c] = value;
  s.LINB[c] = i;
  s.CLNB[c] = j;
  // An entry with a column outside the network is stored and counted but not chained, so the
  // network products never reach it.
  if ((s.assembly_mode & 1) && j >= 1 && j <= 2 * s.nb) link_sorted(s.POINTB[j], s.LINKB, s.LINB, c, i);
}

void TDS_JAC_ADD_C(double value, int i, int j) {
  auto& s = TDS;
  const int c = s.count_c + 1;
  if (!grow_for(s.C, c, "C") || !grow_for(s.COLC, c, "C") || !grow_for(s.LNEC, c, "C") ||
      !grow_for(s.LINKC, c, "C"))
    return;
  s.count_c = c;
  s.C[c] = value;
  s.COLC[c] = j;
  s.LNEC[c] = i;
  if ((s.assembly_mode & 1) && i >= 1 && i <= 2 * s.nb) link_sorted(s.POINTC[i], s.LINKC, s.COLC, c, j);
}

// Must run before instance k adds its entries, because it records the next free positions of B and
// C as the start of its range.
void TDS_MODEL_MARK_ENTRIES(int k) {
  auto& t = TDS.MODDYN;
  if (k < 1 || !grow_for(t, k, "MODDYN")) return;
  t[k].first_b = TDS.count_b + 1;
  t[k].first_c = TDS.count_c + 1;
}

void TDS_EVAL_LINEAR_PART(Table<double>& result, const Table<double>& x) {
  FP_STATUS_CLEAR();
  const auto& s = TDS;
  const int n = TDS_VAR_COUNT();
  // Only closed rows have an end pointer in POINTA, so the product stops there and the remaining
  // variables get zero below.
  const int rows = std::min(n, s.current_row - 1);
  const Array1<const double> a = v1(s.A);
  const Array1<const int> col = v1(s.COLA);
  const Array1<const int> lin = v1(s.LINEAR);
  const Array1<const double> xv = v1(x);
  for (int i = 1; i <= rows; ++i) {
    double sum = 0.0;
    for (int k = s.POINTA[i]; k < s.POINTA[i + 1]; ++k)
      if (lin[k] & 1) sum += a[k] * xv[col[k]];
    result[i] = sum;
  }
  for (int i = rows + 1; i <= n; ++i) result[i] = 0.0;
}

// Zeroes values but keeps entries, indices and links, so the sparsity pattern survives. The range
// ends where the next instance starts, so that instance must have been marked too.
void TDS_MODEL_CLEAR_B(int k) {
  auto& s = TDS;
  if (k < 1 || k > s.MODDYN.count()) return;
  const int end = k < s.MODDYN.count() ? s.MODDYN[k + 1].first_b : s.count_b + 1;
  for (int e = s.MODDYN[k].first_b; e < end && e <= s.count_b; ++e) s.B[e] = 0.0;
}

void TDS_MODEL_CLEAR_C(int k) {
  auto& s = TDS;
  if (k < 1 || k > s.MODDYN.count()) return;
  const int end = k < s.MODDYN.count() ? s.MODDYN[k + 1].first_c : s.count_c + 1;
  for (int e = s.MODDYN[k].first_c; e < end && e <= s.count_c; ++e) s.C[e] = 0.0;
}

}  // namespace kelvora
