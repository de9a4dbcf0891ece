// The linear system of the Newton power flow: the 2x2-block store with its
// right-hand side and solution, its allocation, the 2x2-block LU (minimum
// degree order, row-by-row numeric factorisation with a dense accumulator,
// solve) and the dispatch between it and the general sparse LU on the
// system expanded into scalar equations.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/clock.h"
#include "core/status.h"
#include "numerics/block_lu.h"
#include "numerics/lu_controls.h"
#include "numerics/lu_factor.h"
#include "numerics/lu_solve.h"
#include "numerics/order.h"
#include "platform/threads/threads.h"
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
std::int64_t PFJ_ANALYSES = 0;
bool PFJ_ANALYSE_EVERY_TIME = false;
bool PFJ_KEEP_OPEN_BRANCHES = false;
bool PFJ_STORE_VALUES_HELD = true;
std::int64_t PFJ_IN_PLACE_BUILDS = 0;
PfjAnalysisAhead PFJ_ANALYSIS_AHEAD = PfjAnalysisAhead::AUTOMATIC;
std::int64_t PFJ_ANALYSES_AHEAD_TAKEN = 0;
std::int64_t PFJ_ANALYSES_AHEAD_DROPPED = 0;
PfPhaseTimes PF_PHASE_TIMES;
bool PF_PHASE_TIMING = false;

namespace {
// The phase whose clock runs, and since when.
double PfPhaseTimes::*phase_now = nullptr;
double phase_mark = 0.0;
}  // namespace

void PfPhaseScope::enter(double PfPhaseTimes::*phase) {
  const double t = CLOCK_MONOTONIC_SECONDS();
  if (phase_now != nullptr) PF_PHASE_TIMES.*phase_now += t - phase_mark;
  phase_mark = t;
  outer_ = phase_now;
  phase_now = phase;
  active_ = true;
}

void PfPhaseScope::leave() {
  const double t = CLOCK_MONOTONIC_SECONDS();
  if (phase_now != nullptr) PF_PHASE_TIMES.*phase_now += t - phase_mark;
  phase_mark = t;
  phase_now = outer_;
  active_ = false;
}

namespace {

// Arrays of the 2x2-block LU. The pattern (order, fill, and the factor
// position of every store position) is kept while the store is filled with
// the same blocks in the same sequence, which is the case from one Newton
// iteration to the next as long as equation codes, controls and topology
// leave the Jacobian's pattern alone.
struct BlockLu {
  Table<std::int32_t> POINTYL, POINTYU, COLYLU, IW;  // factor pattern, work
  Table<double> YLU;                                  // factor values, a block per position
  Table<std::int32_t> PERM, INVP;                     // pivot order and its inverse
  Table<double> RS1, RS2;                             // right-hand side in pivot order
  Table<std::int32_t> POINTY, COLY;                   // row graph handed to the ordering
  Table<std::int32_t> PPTR, PCOL;                     // the store's pattern in pivot order
  // Pattern of the last ordering: when the next graph is the same, the order is kept.
  Table<std::int32_t> LAST_PTR, LAST_COLS;
  int last_n = -1;
  // The factor's upper pattern of every position of that order, which its
  // post-order counts (valid while upper_n is last_n): the analysis lays
  // the fill out from it instead of making it again.
  Table<std::int32_t> UPTR, UCOLS;
  int upper_n = -1;
  // The factor position of each store position of the last analysis;
  // seen_entries -1: no analysis holds. The store keeps the rows and columns
  // of the analysed positions until a position is made with another row or
  // column (or past them), which sets `departed`.
  Table<std::int32_t> MAP;
  // The positions each row's elimination updates in the later rows (the
  // right-looking factorisation's map), made with the analysis.
  Table<std::int32_t> UMAP;
  bool mapped = false;  // UMAP holds the map of the analysed pattern
  int seen_entries = -1;
  int seen_n = 0;
  bool departed = false;
  numerics::BlockLuArrays arrays() {
    return numerics::BlockLuArrays{POINTYL, POINTYU, COLYLU, YLU, IW};
  }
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

// The block calls of the last build made through the store, so that later
// builds with the same calls write straight into the factor. A call is
// keyed by its row and column; the sequence of keys is the pattern, so a
// build whose codes, controls or topology add another block, or the same
// blocks in another sequence, is found out at the first call that differs.
struct BuildRecord {
  // A call's row and column are those of its store position, which a build
  // in place leaves as they are.
  Table<std::int32_t> POS;  // store position * 4 + MADE + PATTERN_ONLY
  Table<std::int32_t> OP;   // factor position * 4 + ASSIGN + THEN_ZERO; 0 writes nothing
  // Each call's row, column and OP side by side, for the builds in place:
  // one stream instead of a look-up of the store position's row and column.
  Table<PfjCall> CALL;
  // Factor positions that no store position fills (the fill-in); scratch
  // of the preparation before (per store position, then per factor position).
  Table<std::int32_t> FILL;
  int calls = 0;
  int fills = 0;
  enum class Mode { Off, Record, InPlace } mode = Mode::Off;
  bool complete = false;   // a whole build is recorded and the store is what it made
  bool ops_ready = false;  // OP holds the factor positions of the analysis of that store
  bool broken = false;     // this build left the record (or could not record)
  bool loaded = false;     // the factor holds an in-place build not yet factorised
  // The build in place under way (base pointers 1-based; nothing grows during one).
  PfjInPlaceBuild in_place;
};
BuildRecord REC;

// POS flags: the call made its store position; a zero block that only keeps
// the pattern structurally symmetric.
constexpr std::int32_t MADE = 1, PATTERN_ONLY = 2;
// OP flags: the call's values replace the factor entry (as the store's new
// position takes them) rather than add to it; +0.0 is added after the call
// (a pattern-only block that followed it in the store's sum: it turns a
// -0.0 into +0.0, the only thing such a sum can change).
constexpr std::int32_t ASSIGN = PFJ_OP_ASSIGN, THEN_ZERO = PFJ_OP_THEN_ZERO;

void forget_record() {
  REC.complete = false;
  REC.ops_ready = false;
  REC.loaded = false;
}

bool block_path = true;  // solver chosen at allocation

// Joins and drops the analysis made ahead (below).
void ahead_drop();

// Bound of the sizes worked out from the network's counts.
constexpr std::int64_t kMostEntries = std::numeric_limits<int>::max() / 4;
// Positions of the elimination order within which rows of equal lengths
// are taken together.
constexpr int kGroupWindow = 1024;

// Grows a store table to at least n records (by half again); false when it cannot.
template <class T>
[[gnu::noinline]] bool grow(Table<T>& t, int n) {
  const int want = std::max(n, t.capacity() + t.capacity() / 2 + 16);
  return t.grow_to(want);
}
template <class T>
inline bool ensure(Table<T>& t, int n) {
  if (n <= t.capacity()) [[likely]] return true;
  return grow(t, n);
}

// The saved copy of the solution (Y1, Y2) is made by its first save.
// The rows and positions that every table of the store has room for (the
// least of their capacities), so that a block call tests one bound rather
// than each table's; set again whenever the tables are made, grown or
// released.
int rows_room = 0, positions_room = 0;

void store_room_update() {
  rows_room = std::min({PFJ.POINT.capacity(), PFJ.RU1.capacity(), PFJ.RU2.capacity(), PFJ.X1.capacity(),
                        PFJ.X2.capacity()});
  positions_room = std::min({PFJ.LINK.capacity(), PFJ.JCOL.capacity(), PFJ.JROW.capacity(), PFJ.JO11.capacity(),
                             PFJ.JO12.capacity(), PFJ.JO21.capacity(), PFJ.JO22.capacity()});
}

bool ensure_rows(int i) {
  if (i <= rows_room) [[likely]] return true;
  const bool ok =
      ensure(PFJ.POINT, i) && ensure(PFJ.RU1, i) && ensure(PFJ.RU2, i) && ensure(PFJ.X1, i) && ensure(PFJ.X2, i);
  store_room_update();
  return ok;
}

bool ensure_positions(int p) {
  if (p <= positions_room) [[likely]] return true;
  const bool ok = ensure(PFJ.LINK, p) && ensure(PFJ.JCOL, p) && ensure(PFJ.JROW, p) && ensure(PFJ.JO11, p) &&
                  ensure(PFJ.JO12, p) && ensure(PFJ.JO21, p) && ensure(PFJ.JO22, p);
  store_room_update();
  return ok;
}

int new_position(int i, int j, int link, double b11, double b12, double b21, double b22) {
  const int p = PFJ_NEXT_ENTRY;
  if (!ensure_positions(p)) return 0;
  if (p > LU.seen_entries || PFJ.JROW[p] != i || PFJ.JCOL[p] != j) LU.departed = true;
  PFJ.LINK[p] = link;
  PFJ.JROW[p] = i;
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
  PFJ_STORE_VALUES_HELD = true;
  forget_record();
}

namespace {

// Adds the block to the store; returns its position (0 when it could not
// be stored) and whether the call made it.
int store_add(int i, int j, double b11, double b12, double b21, double b22, bool& made) {
  made = false;
  PFJ_MAX_ROW = std::max(PFJ_MAX_ROW, i);
  PFJ_MAX_COL = std::max(PFJ_MAX_COL, j);
  if (i < 1 || j < 1 || !ensure_rows(std::max(i, j))) {
    PFJ_STORE_LOST = true;
    return 0;
  }
  int e = PFJ.POINT[i];
  if (e == 0 || j < PFJ.JCOL[e]) {
    const int p = new_position(i, j, e, b11, b12, b21, b22);
    if (p == 0) {
      PFJ_STORE_LOST = true;
      return 0;
    }
    PFJ.POINT[i] = p;
    made = true;
    return p;
  }
  for (;;) {
    if (PFJ.JCOL[e] == j) {
      PFJ.JO11[e] += b11;
      PFJ.JO12[e] += b12;
      PFJ.JO21[e] += b21;
      PFJ.JO22[e] += b22;
      return e;
    }
    const int f = PFJ.LINK[e];
    if (f == 0 || j < PFJ.JCOL[f]) {
      const int p = new_position(i, j, f, b11, b12, b21, b22);
      if (p == 0) {
        PFJ_STORE_LOST = true;
        return 0;
      }
      PFJ.LINK[e] = p;
      made = true;
      return p;
    }
    e = f;
  }
}

void record_call(int p, bool made, bool pattern_only) {
  const int k = REC.calls + 1;
  if (p == 0 || !ensure(REC.POS, k)) {
    REC.broken = true;
    return;
  }
  REC.POS[k] = p * 4 + (made ? MADE : 0) + (pattern_only ? PATTERN_ONLY : 0);
  REC.calls = k;
}

// Through the store (a build in place never comes here).
void add_block(int i, int j, double b11, double b12, double b21, double b22, bool pattern_only) {
  // A block added outside a build changes the store the record describes.
  if (REC.mode == BuildRecord::Mode::Off) forget_record();
  bool made = false;
  const int p = store_add(i, j, b11, b12, b21, b22, made);
  if (REC.mode == BuildRecord::Mode::Record) record_call(p, made, pattern_only);
}

}  // namespace

// Rows beyond the allocation (phase-shifter rows of a case with many shifters)
// and positions beyond it (remote, area and tap couplings that no branch
// accounts for) make the store grow; a growth that fails marks the store lost.
void PFJ_ADD_BLOCK(int i, int j, double b11, double b12, double b21, double b22) {
  if (REC.mode == BuildRecord::Mode::InPlace) {
    PFJ_IN_PLACE_ADD(REC.in_place, i, j, b11, b12, b21, b22);
    return;
  }
  add_block(i, j, b11, b12, b21, b22, false);
}

void PFJ_ADD_PATTERN_BLOCK(int i, int j) {
  if (REC.mode == BuildRecord::Mode::InPlace) {
    PFJ_IN_PLACE_ADD(REC.in_place, i, j, 0.0, 0.0, 0.0, 0.0);
    return;
  }
  add_block(i, j, 0.0, 0.0, 0.0, 0.0, true);
}

// A build in place needs a whole recorded build, the analysis of the store
// it made and the block LU. Every store position is written by the call
// that made it; the fill-in is cleared here, as the factorisation clears
// the whole factor before loading the store.
bool PFJ_BUILD_BEGIN(bool in_place_allowed) {
  REC.broken = false;
  if (in_place_allowed && block_path && REC.complete && REC.ops_ready && !PFJ_ANALYSE_EVERY_TIME &&
      !PFJ_STORE_LOST && LU.seen_entries >= 0) {
    PfjInPlaceBuild& b = REC.in_place;
    b.call = REC.calls > 0 ? REC.CALL.begin() - 1 : nullptr;
    b.blocks = LU.YLU.begin() - 4;
    b.next = 1;
    b.calls = REC.calls;
    b.broken = false;
    // The fill list has a record per fill position: none when there is no
    // fill. Its positions rise with gaps that the processor does not guess:
    // the lines some way on are asked for ahead of the stores.
    constexpr int kAhead = 16;
    const int fills = REC.fills;
    // An empty list may have no storage at all: no pointer is made into it.
    double* const y = fills > 0 ? LU.YLU.begin() - 4 : nullptr;
    const std::int32_t* const fill = fills > 0 ? REC.FILL.begin() - 1 : nullptr;
    for (int f = 1; f <= fills; ++f) {
      if (f + kAhead <= fills) __builtin_prefetch(y + 4 * static_cast<std::ptrdiff_t>(fill[f + kAhead]), 1);
      double* b = y + 4 * static_cast<std::ptrdiff_t>(fill[f]);
      b[0] = b[1] = b[2] = b[3] = 0.0;
    }
    REC.loaded = false;
    REC.mode = BuildRecord::Mode::InPlace;
    return true;
  }
  PFJ_CLEAR();
  REC.calls = 0;
  REC.mode = block_path ? BuildRecord::Mode::Record : BuildRecord::Mode::Off;
  return false;
}

PfjInPlaceBuild* PFJ_IN_PLACE_BUILD() {
  return REC.mode == BuildRecord::Mode::InPlace ? &REC.in_place : nullptr;
}

bool PFJ_BUILD_END() {
  const BuildRecord::Mode mode = REC.mode;
  REC.mode = BuildRecord::Mode::Off;
  if (mode == BuildRecord::Mode::InPlace) {
    if (REC.in_place.broken || REC.in_place.next != REC.calls + 1) {
      REC.loaded = false;
      return false;
    }
    REC.loaded = true;
    PFJ_STORE_VALUES_HELD = false;
    ++PFJ_IN_PLACE_BUILDS;
    return true;
  }
  if (mode == BuildRecord::Mode::Record) {
    REC.complete = !REC.broken && !PFJ_STORE_LOST;
    REC.ops_ready = false;
  }
  return true;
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

bool PFJ_RHS_ROOM(int n) { return ensure_rows(n); }

namespace {

// The largest magnitude of a[0..n) and b[0..n), two rows at a time where
// the processor has the instructions; nan
// tells whether a value was not a number (the largest is then of the
// others). Magnitudes are never -0.0, so the order of the comparisons
// cannot show in the result.
double largest_abs(const double* a, const double* b, int n, bool& nan) {
  double r = 0.0;
  nan = false;
  int i = 0;
#if defined(__SSE2__)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  __m128d ma = _mm_setzero_pd(), mb = _mm_setzero_pd(), bad = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    const __m128d x = _mm_loadu_pd(a + i), y = _mm_loadu_pd(b + i);
    bad = _mm_or_pd(bad, _mm_cmpunord_pd(x, y));
    ma = _mm_max_pd(_mm_and_pd(x, magnitude), ma);
    mb = _mm_max_pd(_mm_and_pd(y, magnitude), mb);
  }
  nan = _mm_movemask_pd(bad) != 0;
  double two[2];
  _mm_storeu_pd(two, _mm_max_pd(ma, mb));
  r = std::max(two[0], two[1]);
#endif
  for (; i < n; ++i) {
    const double x = std::fabs(a[i]), y = std::fabs(b[i]);
    if (std::isnan(x) || std::isnan(y)) nan = true;
    if (x > r) r = x;
    if (y > r) r = y;
  }
  return r;
}

}  // namespace

// A component that is not a number makes the result not a number, so that a
// diverged state can never pass for a small mismatch.
double PFJ_RHS_MAX_ABS(int n) {
  const int rows = std::min(n, PFJ.RU1.capacity());
  if (rows < 1) return 0.0;
  bool nan = false;
  const double m = largest_abs(&PFJ.RU1[1], &PFJ.RU2[1], rows, nan);
  return nan ? std::nan("") : m;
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

// A correction that is not a number is taken whole (the mismatch that
// follows says what became of it).
double PF_STEP_LIMIT_FACTOR(double limit, int n) {
  const int rows = std::min(n, PFJ.X1.capacity());
  bool nan = false;
  const double m = rows < 1 ? 0.0 : largest_abs(&PFJ.X1[1], &PFJ.X2[1], rows, nan);
  if (nan || limit >= m) return 1.0;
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

bool PFJ_SOLUTION_SAVE() {
  const int rows = PFJ.X1.capacity();
  if (!(PFJ.Y1.capacity() >= rows || PFJ.Y1.grow_to(rows)) || !(PFJ.Y2.capacity() >= rows || PFJ.Y2.grow_to(rows))) {
    return false;
  }
  const int n = std::min(PFJ.X1.capacity(), PFJ.Y1.capacity());
  for (int i = 1; i <= n; ++i) {
    PFJ.Y1[i] = PFJ.X1[i];
    PFJ.Y2[i] = PFJ.X2[i];
  }
  return true;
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

namespace {

int store_rows(int n) {
  const std::int64_t nn = n;
  return static_cast<int>(std::min<std::int64_t>(nn + nn / 16 + 16, kMostEntries));
}

int store_positions(int n, int nbr) {
  const std::int64_t nn = n, nb = nbr;
  return static_cast<int>(std::min<std::int64_t>(nn + 2 * nb + nn / 16 + 64, kMostEntries));
}

}  // namespace

bool PFJ_STORE_FITS(int n, int nbr, LOGICAL solver_option) {
  n = std::max(n, 0);
  nbr = std::max(nbr, 0);
  return !PFJ_STORE_LOST && block_path == IS_TRUE(solver_option) && PFJ.X1.allocated() &&
         PFJ.X1.capacity() >= store_rows(n) && PFJ.LINK.capacity() >= store_positions(n, nbr);
}

void PFJ_ALLOC(int n, int nbr, int& status, LOGICAL solver_option) {
  const PfPhaseScope phase(&PfPhaseTimes::store);
  ahead_drop();
  status = status::OK;
  n = std::max(n, 0);
  nbr = std::max(nbr, 0);
  // Sized to what a network of n buses and nbr branches needs, not to the
  // worst case: the first solution of a large case touches every byte of
  // them that shares a huge page with one it uses. Rows past the buses are
  // the phase shifters' (few); positions are the diagonal, two per branch
  // and some remote, tap and area couplings; a build calls a block and its
  // transpose's pattern for each branch at each end. Past these the store
  // and the record grow.
  const int m = store_rows(n);
  const int l = store_positions(n, nbr);
  const int calls = static_cast<int>(std::min<std::int64_t>(std::int64_t{n} + 4 * std::int64_t{nbr} + 64, kMostEntries));
  bool ok = PFJ.X1.allocate(m) && PFJ.X2.allocate(m) && PFJ.RU1.allocate(m) && PFJ.RU2.allocate(m) &&
            PFJ.POINT.allocate(m) && PFJ.LINK.allocate(l) && PFJ.JCOL.allocate(l) && PFJ.JROW.allocate(l) &&
            PFJ.JO11.allocate(l) && PFJ.JO12.allocate(l) && PFJ.JO21.allocate(l) && PFJ.JO22.allocate(l);
  PFJ.Y1.release();
  PFJ.Y2.release();
  store_room_update();
  PFJ_NEXT_ENTRY = 1;
  PFJ_MAX_ROW = 0;
  PFJ_MAX_COL = 0;
  PFJ_STORE_LOST = false;
  PFJ_STORE_VALUES_HELD = true;
  forget_record();
  REC.mode = BuildRecord::Mode::Off;
  PFJ_KEPT_FACTOR_DROP();
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  block_path = IS_TRUE(solver_option);
  if (block_path) {
    const int m3 = m + 10;
    // The row graph, the factor and the fill list are sized by the analysis
    // that knows their size.
    ok = LU.POINTYL.allocate(m3, 0) && LU.POINTYU.allocate(m3, 0) && LU.PERM.allocate(m3) &&
         LU.INVP.allocate(m3) && LU.IW.allocate(m3) && LU.RS1.allocate(m3) && LU.RS2.allocate(m3) &&
         LU.POINTY.allocate(m3, 0);
    LU.last_n = -1;
    LU.seen_entries = -1;
    ok = ok && REC.POS.allocate(calls) && REC.OP.allocate(calls);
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
  const PfPhaseScope phase(&PfPhaseTimes::store);
  ahead_drop();
  status = status::OK;
  for (Table<double>* t : {&PFJ.X1, &PFJ.X2, &PFJ.Y1, &PFJ.Y2, &PFJ.RU1, &PFJ.RU2, &PFJ.JO11, &PFJ.JO12,
                           &PFJ.JO21, &PFJ.JO22}) {
    t->release();
  }
  PFJ.POINT.release();
  PFJ.LINK.release();
  PFJ.JCOL.release();
  PFJ.JROW.release();
  store_room_update();
  // Both solver groups are released: whichever the allocation chose.
  for (Table<std::int32_t>* t : {&LU.POINTYL, &LU.POINTYU, &LU.COLYLU, &LU.IW, &LU.PERM, &LU.INVP, &LU.POINTY,
                                 &LU.COLY, &LU.PPTR, &LU.PCOL, &LU.LAST_PTR, &LU.LAST_COLS,
                                 &LU.MAP, &LU.UMAP, &LU.UPTR, &LU.UCOLS, &GL.INDEXES, &REC.POS, &REC.OP, &REC.FILL}) {
    t->release();
  }
  for (Table<double>* t : {&LU.YLU, &LU.RS1, &LU.RS2, &GL.X, &GL.B, &GL.JAC,
                           &GL.W}) {
    t->release();
  }
  forget_record();
  REC.mode = BuildRecord::Mode::Off;
  REC.calls = 0;
  REC.CALL.release();
  PFJ_KEPT_FACTOR_DROP();
  PFJ_STORE_VALUES_HELD = true;
  LU.last_n = -1;
  LU.upper_n = -1;
  LU.seen_entries = -1;
  LU.mapped = false;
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
  return ok;
}

bool same_pattern(int n, int nnz) {
  if (PFJ_ANALYSE_EVERY_TIME) return false;
  if (LU.last_n != n || LU.LAST_PTR.capacity() < n + 1 || LU.LAST_PTR[n + 1] - 1 != nnz) return false;
  for (int i = 1; i <= n + 1; ++i) {
    if (LU.LAST_PTR[i] != LU.POINTY[i]) return false;
  }
  for (int p = 1; p <= nnz; ++p) {
    if (LU.LAST_COLS[p] != LU.COLY[p]) return false;
  }
  return true;
}

// The store holds the blocks of the last analysis in the same positions:
// the same rows and columns arrived in the same sequence.
bool same_positions(int n) {
  if (PFJ_ANALYSE_EVERY_TIME) return false;
  return LU.seen_entries == PFJ_NEXT_ENTRY - 1 && LU.seen_n == n && !LU.departed;
}

// The order of the row graph in lu.POINTY and lu.COLY (nnz entries, the
// row lengths in irow; all three are the ordering's work and come back
// destroyed), the graph kept in lu.LAST_PTR and lu.LAST_COLS: minimum
// degree, post-ordered. ran: the minimum degree ordering ran. Touches
// nothing but lu and irow, so that a thread of its own may order a graph
// ahead (see AnalysisAhead).
int order_graph(BlockLu& lu, int n, int nnz, Table<std::int32_t>& irow, bool& ran) {
  ran = false;
  lu.upper_n = -1;
  // Keep the graph: the ordering works in the arrays it is given.
  if (!lu.LAST_PTR.allocate(n + 1) || !lu.LAST_COLS.allocate(std::max(nnz, 1))) {
    return status::ALLOC_FAILED;
  }
  for (int i = 1; i <= n + 1; ++i) lu.LAST_PTR[i] = lu.POINTY[i];
  for (int p = 1; p <= nnz; ++p) lu.LAST_COLS[p] = lu.COLY[p];
  int first_free = nnz + 1;
  int st = 0;
  // Room for the elements the elimination makes: a fifth more than the graph
  // and a word per row, which the ordering enlarges when it must (the order
  // does not depend on it).
  const int room = static_cast<int>(std::min<std::int64_t>(std::int64_t{nnz} + nnz / 5 + n + 1, kMostEntries));
  numerics::ORDER_EXACT_MD(n, lu.POINTY, lu.COLY, n + 1, irow, room, first_free, lu.PERM, lu.INVP, st);
  ran = true;
  if (st != 0) {
    // A graph the ordering refuses (an unsymmetric pattern) is factorised in
    // its natural order rather than not at all.
    for (int i = 1; i <= n; ++i) {
      lu.PERM[i] = i;
      lu.INVP[i] = i;
    }
    lu.last_n = -1;
    return st >= status::ALLOC_FAILED ? st : status::OK;
  }
  // The same order post-ordered: its factor is read in memory order. The
  // ordering has checked the graph to be symmetric. Within windows of 1024
  // rows (about 160 KB of a power flow's factor, which the second-level
  // cache holds), rows of equal lengths are taken together, so that the
  // loops over each row's blocks in the factorisation and the solves end
  // where they ended for the row before, at any size of network.
  numerics::ORDER_POSTORDER(n, lu.LAST_PTR, lu.LAST_COLS, lu.PERM, lu.INVP, st, true, kGroupWindow, &lu.UPTR,
                            &lu.UCOLS);
  if (st >= status::ALLOC_FAILED) return st;
  lu.last_n = n;
  if (st == status::OK && lu.UPTR.capacity() >= n + 1) lu.upper_n = n;
  return status::OK;
}

// Fill pattern and the right-looking factorisation's map of the store's
// pattern in pivot order in lu.PPTR and lu.PCOL, or (graph_known) of the
// graph of the last ordering with every diagonal, which the store's pattern
// is known to be (PPTR and PCOL then unread). Status OK, PFJ_NO_SPACE when
// the factor arrays cannot grow. Touches nothing but lu.
int analyse_rows(BlockLu& lu, int n, bool graph_known = false) {
  numerics::BlockLuArrays a = lu.arrays();
  // Factor arrays that cannot grow: no room for the factors (not a failure
  // of the whole run).
  bool symmetric = false;
  // The pattern is the ordered graph with diagonals: the post-order's upper
  // patterns are its fill. The count of its off-diagonal entries guards that.
  bool known = lu.upper_n == n && lu.last_n == n && lu.LAST_PTR.capacity() >= n + 1;
  if (known && !graph_known) {
    int off = 0;
    for (int r = 1; r <= n; ++r) {
      for (int p = lu.PPTR[r]; p < lu.PPTR[r + 1]; ++p) off += lu.PCOL[p] != r ? 1 : 0;
    }
    known = off == lu.LAST_PTR[n + 1] - 1;
  }
  if (known) {
    if (numerics::BLOCK_LU_SYMBOLIC_FROM_UPPER(a, n, numerics::ONE_BASED(std::as_const(lu.UPTR)),
                                               numerics::ONE_BASED(std::as_const(lu.UCOLS)), true) != status::OK) {
      return PFJ_NO_SPACE;
    }
    symmetric = true;
  } else if (numerics::BLOCK_LU_SYMBOLIC(a, n, numerics::ONE_BASED(lu.PPTR), numerics::ONE_BASED(lu.PCOL), true,
                                         &symmetric) != status::OK) {
    return PFJ_NO_SPACE;
  }
  // The right-looking factorisation's map, where it is at most eight entries
  // a position (a power flow's: about two); otherwise, or when it cannot be
  // had, the up-looking factorisation, which needs none.
  const std::int64_t umap_entries = numerics::BLOCK_LU_UPDATE_MAP_SIZE(a, n);
  lu.mapped = umap_entries <= 8 * static_cast<std::int64_t>(numerics::BLOCK_LU_POSITIONS(a, n)) &&
              numerics::BLOCK_LU_UPDATE_MAP(a, n, lu.UMAP, symmetric) == status::OK;
  return status::OK;
}

// ------------------------------------------------------------ analysis made ahead
// The first analysis of a solution waits for the first build, the first
// build for the first flows and mismatch: the ordering and the fill of a
// large network (some milliseconds) would come after all of them. Their
// pattern is known earlier: the branches in service give it. So the order
// and fill of that expected pattern are made on a thread of their own while
// the solution's first passes run, and the analysis takes them when the
// store's row graph turns out to be exactly that pattern (every row with its
// diagonal): the order is a function of the graph alone, the fill of the
// pattern in pivot order, so they are those the analysis would make itself.
// Any other store (a control, remote or area row, a DC link, a phase
// shifter) is analysed as always and the work made ahead dropped.
//
// The thread writes nothing but its own record until it is joined, and reads
// besides it only what its couplings function reads (copies of its own and
// tables no solution changes); its results lie in tables of its own, which
// the analysis then exchanges with its own. It also makes the first touches
// of the factor's fresh memory. The results are the same whether the thread
// runs at once or late: the analysis waits for it.
struct AheadWork {
  // The thread is started first and sleeps until it is given its couplings
  // (or let go): its start then overlaps the solution's set-up.
  std::mutex mutex;
  std::condition_variable wake;
  bool given = false, cancelled = false;  // under mutex
  int n = 0;
  int rows = 0;  // records of the row tables, as the allocation made them
  PfjCouplings couplings;
  BlockLu lu;
  int nnz = 0;
  bool ordered = false;   // lu.LAST_PTR/LAST_COLS the graph, lu.PERM/INVP its order
  bool analysed = false;  // lu.PPTR/PCOL, the fill and the map of that order
};

struct AnalysisAhead {
  std::thread thread;
  std::unique_ptr<AheadWork> work;  // the thread's until joined
  bool running = false;             // a thread was started and is not joined
  bool taken = false;  // the order of the last ordering came from here; the analysis may follow
};
AnalysisAhead AHEAD;

// The thread's work: the graph of the couplings, its order, the store's
// pattern in pivot order with every diagonal, its fill and map.
void analyse_ahead(AheadWork& w) {
  BlockLu& lu = w.lu;
  const int n = w.n;
  std::vector<std::int32_t> start, cols;
  w.couplings(start, cols);
  PfjCouplings().swap(w.couplings);
  // Rows 1..n, each within the columns and rising; columns 1..n (the
  // ordering checks the rest: each once, none on the diagonal, symmetric).
  const std::size_t rows = static_cast<std::size_t>(n) + 1;
  if (start.size() != rows + 1 || start[1] != 0 || start[rows] != static_cast<std::int32_t>(cols.size())) return;
  for (std::size_t i = 1; i < rows; ++i) {
    if (start[i + 1] < start[i]) return;
  }
  for (const std::int32_t c : cols) {
    if (c < 1 || c > n) return;
  }
  Table<std::int32_t> irow;
  if (!irow.allocate(std::max(n + 1, 1), 0) || !lu.POINTY.allocate(w.rows, 0) ||
      !lu.COLY.allocate(static_cast<int>(cols.size()) + 1)) {
    return;
  }
  for (int i = 1; i <= n + 1; ++i) lu.POINTY[i] = start[static_cast<std::size_t>(i)] + 1;
  for (int i = 1; i <= n; ++i) irow[i] = lu.POINTY[i + 1] - lu.POINTY[i];
  if (!cols.empty()) std::memcpy(&lu.COLY[1], cols.data(), sizeof(std::int32_t) * cols.size());
  w.nnz = static_cast<int>(cols.size());
  std::vector<std::int32_t>().swap(start);
  std::vector<std::int32_t>().swap(cols);
  if (!lu.PERM.allocate(w.rows) || !lu.INVP.allocate(w.rows)) return;
  bool ran = false;
  if (order_graph(lu, n, w.nnz, irow, ran) != status::OK || lu.last_n != n) return;
  w.ordered = true;
  // The store's pattern in pivot order: each row's columns in the store's
  // order (ascending, the diagonal among them), mapped to pivot order.
  const int entries = w.nnz + n;
  if (!lu.PPTR.allocate(n + 1) || !lu.PCOL.allocate(std::max(entries, 1)) || !lu.POINTYL.allocate(w.rows, 0) ||
      !lu.POINTYU.allocate(w.rows, 0) || !lu.IW.allocate(w.rows)) {
    return;
  }
  int j = 1;
  for (int r = 1; r <= n; ++r) {
    lu.PPTR[r] = j;
    const int row = lu.PERM[r];
    bool diagonal = false;
    for (int p = lu.LAST_PTR[row]; p < lu.LAST_PTR[row + 1]; ++p) {
      const int c = lu.LAST_COLS[p];
      if (!diagonal && row < c) {
        lu.PCOL[j++] = lu.INVP[row];
        diagonal = true;
      }
      lu.PCOL[j++] = lu.INVP[c];
    }
    if (!diagonal) lu.PCOL[j++] = lu.INVP[row];
  }
  lu.PPTR[n + 1] = j;
  if (analyse_rows(lu, n) != status::OK) return;
  // The factor's values and the store's map are fresh memory, whose first
  // touch (a fault per page, the system zeroing it) is made here.
  numerics::BLOCK_LU_ZERO(lu.arrays(), n, true);
  if (!lu.MAP.allocate(std::max(entries, 1))) return;
  std::memset(static_cast<void*>(lu.MAP.begin()), 0, sizeof(std::int32_t) * static_cast<std::size_t>(lu.MAP.capacity()));
  w.analysed = true;
}

// Waits for the thread's end; a thread still waiting for its couplings is let go.
void ahead_join() {
  if (!AHEAD.running) return;
  {
    const std::lock_guard<std::mutex> lock(AHEAD.work->mutex);
    AHEAD.work->cancelled = true;
  }
  AHEAD.work->wake.notify_one();
  AHEAD.thread.join();
  AHEAD.running = false;
}

void ahead_drop() {
  ahead_join();
  AHEAD.work.reset();
  AHEAD.taken = false;
}

// The order made ahead, when its graph is the store's (lu.POINTY/COLY as
// order_rows made them, nnz entries): taken into LU. False, the work made
// ahead dropped, otherwise.
bool take_order_ahead(int n, int nnz) {
  AHEAD.taken = false;
  if (AHEAD.work == nullptr) return false;
  // While the thread may still run: the table of the recorded calls that
  // the preparation of the builds in place fills (fresh memory, whose first
  // touch takes its time) is made now.
  if (REC.complete && !REC.ops_ready) (void)ensure(REC.CALL, std::max(REC.calls, 1));
  ahead_join();
  AheadWork& w = *AHEAD.work;
  bool same = w.given && w.ordered && w.n == n && w.nnz == nnz;
  for (int i = 1; same && i <= n + 1; ++i) same = w.lu.LAST_PTR[i] == LU.POINTY[i];
  for (int p = 1; same && p <= nnz; ++p) same = w.lu.LAST_COLS[p] == LU.COLY[p];
  if (!same) {
    ahead_drop();
    ++PFJ_ANALYSES_AHEAD_DROPPED;
    return false;
  }
  LU.LAST_PTR.swap(w.lu.LAST_PTR);
  LU.LAST_COLS.swap(w.lu.LAST_COLS);
  LU.PERM.swap(w.lu.PERM);
  LU.INVP.swap(w.lu.INVP);
  LU.UPTR.swap(w.lu.UPTR);
  LU.UCOLS.swap(w.lu.UCOLS);
  LU.last_n = n;
  LU.upper_n = w.lu.upper_n;
  AHEAD.taken = w.analysed;
  if (!AHEAD.taken) AHEAD.work.reset();
  return true;
}

// Minimum degree order of the row graph (every stored off-diagonal block an
// edge). When the graph is the same as at the previous ordering the previous
// order is kept: the ordering is a function of the graph alone.
int order_rows(int n) {
  AHEAD.taken = false;
  Table<std::int32_t> irow;
  if (!irow.allocate(std::max(n + 1, 1), 0)) return status::ALLOC_FAILED;
  // The ordering works on a copy of its own: the graph needs no more room
  // than the store's entries, which one walk of the rows copies.
  const int entries = PFJ_NEXT_ENTRY - 1;
  if (LU.COLY.capacity() < entries + 1 && !LU.COLY.allocate(entries + 1)) return status::ALLOC_FAILED;
  PFJ_LU_CAPACITY = LU.COLY.capacity();
  LU.POINTY[1] = 1;
  int j = 1;
  for (int i = 1; i <= n; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      if (PFJ.JCOL[e] != i) LU.COLY[j++] = PFJ.JCOL[e];
    }
    LU.POINTY[i + 1] = j;
    irow[i] = LU.POINTY[i + 1] - LU.POINTY[i];
  }
  const int nnz = j - 1;
  if (same_pattern(n, nnz)) {
    ++PFJ_ORDERINGS_REUSED;
    ahead_drop();
    return status::OK;
  }
  if (take_order_ahead(n, nnz)) {
    ++PFJ_ORDERINGS_COMPUTED;
    return status::OK;
  }
  bool ran = false;
  const int st = order_graph(LU, n, nnz, irow, ran);
  if (ran) ++PFJ_ORDERINGS_COMPUTED;
  return st;
}

// Fill pattern in pivot order and the factor position of every store position.
int analyse_pattern(int n) {
  const int entries = PFJ_NEXT_ENTRY - 1;
  const int room = std::max(entries, 1);
  // The fill made ahead for the order taken holds for a store with every
  // row's diagonal and no row or column past n (the order's graph is the
  // store's already).
  const bool ahead = AHEAD.taken && AHEAD.work != nullptr && PFJ_MAX_ROW <= n && PFJ_MAX_COL <= n &&
                     entries == AHEAD.work->nnz + n;
  AHEAD.taken = false;
  if (ahead) {
    BlockLu& w = AHEAD.work->lu;
    for (auto t : {&BlockLu::PPTR, &BlockLu::PCOL, &BlockLu::POINTYL, &BlockLu::POINTYU, &BlockLu::COLYLU,
                   &BlockLu::IW, &BlockLu::UMAP, &BlockLu::MAP}) {
      (LU.*t).swap(w.*t);
    }
    LU.YLU.swap(w.YLU);
    LU.mapped = w.mapped;
    ++PFJ_ANALYSES_AHEAD_TAKEN;
  } else if (AHEAD.work != nullptr) {
    ++PFJ_ANALYSES_AHEAD_DROPPED;
  }
  AHEAD.work.reset();
  if (!ahead) {
    if ((LU.PPTR.capacity() < n + 1 && !LU.PPTR.allocate(n + 1)) ||
        (LU.PCOL.capacity() < std::max(entries, 1) && !LU.PCOL.allocate(room)) ||
        (LU.MAP.capacity() < std::max(entries, 1) && !LU.MAP.allocate(room))) {
      return status::ALLOC_FAILED;
    }
    // The row graph just ordered (or found to be the last one ordered) is
    // the store's: with the fill of that order known, the store's pattern in
    // pivot order is not needed.
    const bool graph_known = LU.upper_n == n && LU.last_n == n && PFJ_MAX_ROW <= n && PFJ_MAX_COL <= n;
    if (!graph_known) {
      int j = 1;
      for (int r = 1; r <= n; ++r) {
        LU.PPTR[r] = j;
        for (int e = PFJ.POINT[LU.PERM[r]]; e != 0; e = PFJ.LINK[e]) LU.PCOL[j++] = LU.INVP[PFJ.JCOL[e]];
      }
      LU.PPTR[n + 1] = j;
    }
    const int st = analyse_rows(LU, n, graph_known);
    if (st != status::OK) return st;
  }
  // The factor position of every store position: each factor row's
  // positions by column in IW while its store row is read.
  const numerics::Array1<std::int32_t> at = numerics::ONE_BASED(LU.IW);
  for (int r = 1; r <= n; ++r) {
    const int first = LU.POINTYL[r], last = LU.POINTYL[r + 1];
    for (int t = first; t < last; ++t) at[LU.COLYLU[t]] = t;
    for (int e = PFJ.POINT[LU.PERM[r]]; e != 0; e = PFJ.LINK[e]) {
      const int c = LU.INVP[PFJ.JCOL[e]];
      const int t = at[c];
      LU.MAP[e] = t >= first && t < last && LU.COLYLU[t] == c ? t : 0;
    }
  }
  LU.seen_entries = entries;
  LU.departed = false;
  LU.seen_n = n;
  ++PFJ_ANALYSES;
  return status::OK;
}

// The factor position of every recorded call, once per analysis of the
// store the recorded build made. The call that made a store position
// writes it; later calls add to it. Other pattern-only calls write nothing
// (a sum of zeros is zero); where one followed values in the store's sum,
// the call before it adds the +0.0. Factor positions that no store position
// fills are the fill-in, cleared before each build.
void prepare_in_place() {
  if (!REC.complete || REC.ops_ready || LU.seen_entries < 0) return;
  const PfPhaseScope phase(&PfPhaseTimes::analysis);
  const int entries = PFJ_NEXT_ENTRY - 1;
  const int calls = REC.calls;
  const int n = LU.seen_n;
  const int positions = numerics::BLOCK_LU_POSITIONS(LU.arrays(), n);
  // Every store position has its own factor position: the others, the fill,
  // are positions - entries. The store's pattern in pivot order (PCOL) is no
  // longer needed after the analysis: its room serves as scratch here.
  const int fills = positions - entries;
  if (!ensure(REC.OP, std::max(calls, 1)) || fills < 0 ||
      (REC.FILL.capacity() < fills && !REC.FILL.allocate(fills)) ||
      (LU.PCOL.capacity() < entries && !LU.PCOL.allocate(entries))) {
    REC.complete = false;
    return;
  }
  const numerics::Array1<std::int32_t> last = numerics::ONE_BASED(LU.PCOL);
  for (int e = 1; e <= entries; ++e) last[e] = 0;
  // Per store position, the pattern-only call that made it while no call
  // has added to it since. The first call that adds to such a zero block
  // writes its values with +0.0 added (0.0 + b and b + 0.0 are the same
  // bits) and the making call writes nothing: the build then goes once to
  // the block instead of twice (a branch's transposed block is made by its
  // first end's visit and filled by the other's).
  std::vector<std::int32_t> zeroed(static_cast<std::size_t>(entries) + 1, 0);
  for (int k = 1; k <= calls; ++k) {
    const int pos = REC.POS[k] >> 2;
    const bool made = (REC.POS[k] & MADE) != 0;
    const bool pattern_only = (REC.POS[k] & PATTERN_ONLY) != 0;
    REC.OP[k] = 0;
    if (pattern_only && !made) {
      if (last[pos] > 0) REC.OP[last[pos]] |= THEN_ZERO;
      continue;
    }
    const int slot = LU.MAP[pos];
    if (slot < 1 || slot > positions) {
      REC.complete = false;
      return;
    }
    REC.OP[k] = slot * 4 + (made ? ASSIGN : 0);
    std::int32_t& z = zeroed[static_cast<std::size_t>(pos)];
    if (made && pattern_only) {
      z = k;
    } else if (z > 0) {
      REC.OP[z] = 0;
      REC.OP[k] |= ASSIGN | THEN_ZERO;
      z = 0;
    }
    last[pos] = pattern_only ? 0 : k;
  }
  // The fill, in position order (row by row): the factor positions that no
  // store position of rows 1..n takes (the analysis mapped each of those
  // to its own factor position, or to none).
  std::vector<unsigned char> taken(static_cast<std::size_t>(positions) + 1, 0);
  for (int e = 1; e <= entries; ++e) {
    const int t = LU.MAP[e];
    if (t >= 1 && t <= positions && PFJ.JROW[e] >= 1 && PFJ.JROW[e] <= n) taken[static_cast<std::size_t>(t)] = 1;
  }
  REC.fills = 0;
  for (int t = 1; t <= positions && REC.fills <= fills; ++t) {
    if (taken[static_cast<std::size_t>(t)] != 0) continue;
    if (++REC.fills > fills) break;
    REC.FILL[REC.fills] = t;
  }
  if (REC.fills != fills || !ensure(REC.CALL, std::max(calls, 1))) {
    REC.complete = false;
    return;
  }
  for (int k = 1; k <= calls; ++k) {
    const int pos = REC.POS[k] >> 2;
    REC.CALL[k] = PfjCall{PFJ.JROW[pos], PFJ.JCOL[pos], REC.OP[k]};
  }
  REC.ops_ready = true;
}

}  // namespace

bool PFJ_ANALYSIS_AHEAD_WANTED(int n) {
  if (!block_path || LU.last_n >= 0 || LU.seen_entries >= 0 || n < 1 || PFJ_ANALYSE_EVERY_TIME) return false;
  switch (PFJ_ANALYSIS_AHEAD) {
    case PfjAnalysisAhead::ALWAYS: return true;
    case PfjAnalysisAhead::NEVER: return false;
    case PfjAnalysisAhead::AUTOMATIC: break;
  }
  // Below some thousand rows the ordering takes less than a thread's start.
  constexpr int kAheadRowsLeast = 1000;
  return n >= kAheadRowsLeast && threads::PROCESSORS_AVAILABLE() >= 2;
}

void PFJ_ANALYSIS_AHEAD_START(int n) {
  ahead_drop();
  if (!PFJ_ANALYSIS_AHEAD_WANTED(n)) return;
  auto w = std::make_unique<AheadWork>();
  w->n = n;
  w->rows = std::max(LU.POINTYL.capacity(), n + 10);
  AheadWork* const work = w.get();
  try {
    AHEAD.thread = std::thread([work] {
      {
        std::unique_lock<std::mutex> lock(work->mutex);
        work->wake.wait(lock, [work] { return work->given || work->cancelled; });
        if (!work->given) return;
      }
      try {
        analyse_ahead(*work);
      } catch (const std::bad_alloc&) {
        // Nothing made ahead: the analysis makes its own.
      }
    });
  } catch (const std::system_error&) {
    return;
  }
  AHEAD.work = std::move(w);
  AHEAD.running = true;
}

void PFJ_ANALYSE_AHEAD(int n, PfjCouplings couplings) {
  if (AHEAD.work == nullptr || AHEAD.work->n != n || !AHEAD.running) PFJ_ANALYSIS_AHEAD_START(n);
  if (AHEAD.work == nullptr || !AHEAD.running) return;
  AheadWork& w = *AHEAD.work;
  {
    const std::lock_guard<std::mutex> lock(w.mutex);
    if (w.given || w.cancelled) return;
    w.couplings = std::move(couplings);
    w.given = true;
  }
  w.wake.notify_one();
}

void PFJ_ANALYSIS_AHEAD_DROP() { ahead_drop(); }

// Order, fill pattern and the place of every block in the factor, once per
// pattern: a store filled with the same blocks in the same sequence as at
// the last analysis keeps all of it.
void PFJ_BLOCK_SYMBOLIC(int n, int& status) {
  status = status::OK;
  const PfPhaseScope phase(&PfPhaseTimes::analysis);
  if (!ensure_lu_rows(n)) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (same_positions(n)) {
    ++PFJ_ORDERINGS_REUSED;
  } else {
    LU.seen_entries = -1;
    {
      const PfPhaseScope ordering(&PfPhaseTimes::ordering);
      status = order_rows(n);
    }
    if (status == status::OK) status = analyse_pattern(n);
    if (status != status::OK) LU.seen_entries = -1;
  }
}

namespace {

// The right-hand side in pivot order.
void gather_rhs(int n) {
  const PfPhaseScope phase(&PfPhaseTimes::solve);
  const numerics::Array1<double> RS1 = numerics::ONE_BASED(LU.RS1);
  const numerics::Array1<double> RS2 = numerics::ONE_BASED(LU.RS2);
  const numerics::Array1<const std::int32_t> perm = numerics::ONE_BASED(std::as_const(LU.PERM));
  for (int k = 1; k <= n; ++k) {
    RS1[k] = PFJ.RU1[perm[k]];
    RS2[k] = PFJ.RU2[perm[k]];
  }
}

// The elimination on the loaded factor; with_rhs: the right-hand side's
// forward substitution too, row by row while each row is in cache.
int eliminate(int n, bool with_rhs) {
  numerics::BlockLuArrays a = LU.arrays();
  if (!with_rhs) {
    return LU.mapped ? numerics::BLOCK_LU_FACTOR_MAPPED(a, n, LU.UMAP)
                     : numerics::BLOCK_LU_FACTOR(a, n, numerics::BlockPivotRule::Perturb);
  }
  const numerics::BlockRhsGather gather{numerics::ONE_BASED(std::as_const(LU.PERM)),
                                        numerics::ONE_BASED(std::as_const(PFJ.RU1)),
                                        numerics::ONE_BASED(std::as_const(PFJ.RU2))};
  if (LU.mapped) {
    return numerics::BLOCK_LU_FACTOR_MAPPED(a, n, LU.UMAP, gather, numerics::ONE_BASED(LU.RS1),
                                            numerics::ONE_BASED(LU.RS2));
  }
  return numerics::BLOCK_LU_FACTOR_FORWARD(a, n, numerics::BlockPivotRule::Perturb, gather, numerics::ONE_BASED(LU.RS1),
                                           numerics::ONE_BASED(LU.RS2));
}

// Numeric factorisation on the kept pattern: the store's blocks are put in
// their factor positions and eliminated in place. Only a growth that fails
// ends the factorisation with PFJ_NO_SPACE. True when the right-hand side's
// forward substitution was done with it (with_rhs and a factorisation).
bool block_factor(int n, int& status, int symbolic_flag, bool with_rhs) {
  const PfPhaseScope phase(&PfPhaseTimes::factor);
  status = status::OK;
  if (n < 1) return false;
  if (REC.loaded && n == LU.seen_n) {
    // Assembled in place on the kept analysis: the values are already there.
    REC.loaded = false;
    ++PFJ_ORDERINGS_REUSED;
    if (eliminate(n, with_rhs) != 0) status = PFJ_NULL_PIVOT;
    return with_rhs;
  }
  if (!PFJ_STORE_VALUES_HELD) {
    // The factorisation of an in-place build used up its values, and the
    // store holds only the pattern: nothing to factorise until the next build.
    status = PFJ_NO_SPACE;
    return false;
  }
  if ((symbolic_flag & 1) != 0 || !same_positions(n)) {
    PFJ_BLOCK_SYMBOLIC(n, status);
    if (status != status::OK) return false;
  }
  prepare_in_place();
  numerics::BlockLuArrays a = LU.arrays();
  numerics::BLOCK_LU_ZERO(a, n, true);
  const numerics::Array1<const std::int32_t> map = numerics::ONE_BASED(std::as_const(LU.MAP));
  const int entries = PFJ_NEXT_ENTRY - 1;
  for (int e = 1; e <= entries; ++e) {
    double* b = numerics::BLOCK_LU_AT(LU.YLU, map[e]);
    b[0] = PFJ.JO11[e];
    b[1] = PFJ.JO12[e];
    b[2] = PFJ.JO21[e];
    b[3] = PFJ.JO22[e];
  }
  if (eliminate(n, with_rhs) != 0) status = PFJ_NULL_PIVOT;
  return with_rhs;
}

// The solve on the factor; forward_done: the forward substitution was done
// with the factorisation, on the right-hand side in pivot order.
void block_solve(int n, bool forward_done) {
  if (n < 1) return;
  const PfPhaseScope phase(&PfPhaseTimes::solve);
  if (!forward_done) gather_rhs(n);
  const numerics::Array1<double> RS1 = numerics::ONE_BASED(LU.RS1);
  const numerics::Array1<double> RS2 = numerics::ONE_BASED(LU.RS2);
  // The backward substitution puts each row's correction in the store's
  // order as it finds it.
  const numerics::BlockSolutionScatter scatter{numerics::ONE_BASED(std::as_const(LU.PERM)),
                                               numerics::ONE_BASED(PFJ.X1), numerics::ONE_BASED(PFJ.X2)};
  if (forward_done) {
    numerics::BLOCK_LU_SOLVE_BACKWARD(LU.arrays(), n, RS1, RS2, scatter);
  } else {
    numerics::BLOCK_LU_SOLVE(LU.arrays(), n, RS1, RS2, scatter);
  }
}

}  // namespace

void PFJ_BLOCK_FACTOR(int n, int& status, int symbolic_flag) { block_factor(n, status, symbolic_flag, false); }

// ------------------------------------------------------------ kept factor

namespace {

// The values of one factorisation kept aside, on the pattern of the
// analysis it was made on: a later system that differs from it in a few
// rows is solved with it and a small correction (PF_FIRST_STEP).
struct KeptFactor {
  Table<double> YLU;
  // Per row (pivot order): its parent in the elimination tree (the least
  // column of its upper part, 0 at a root) and its number of positions;
  // marks of a walk.
  std::vector<int> parent, length;
  std::vector<char> mark;
  int n = 0;
  std::int64_t analyses = -1;
  bool held = false;
};
KeptFactor KEPT;

}  // namespace

bool PFJ_KEPT_FACTOR_SAVE(int n) {
  KEPT.held = false;
  if (!block_path || n < 1 || LU.seen_entries < 0 || n != LU.seen_n || n + 1 > LU.POINTYL.capacity()) return false;
  const long values = 4L * (LU.POINTYL[n + 1] - 1);
  if (values < 1 || values > LU.YLU.capacity() || values > std::numeric_limits<int>::max()) return false;
  // The correction reaches rows along the elimination tree of a symmetric pattern.
  if (!numerics::BLOCK_LU_PATTERN_SYMMETRIC(LU.arrays(), n)) return false;
  if (KEPT.YLU.capacity() < values && !KEPT.YLU.allocate(static_cast<int>(values))) return false;
  std::memcpy(KEPT.YLU.begin(), LU.YLU.begin(), static_cast<std::size_t>(values) * sizeof(double));
  const auto rows = static_cast<std::size_t>(n) + 1;
  KEPT.parent.assign(rows, 0);
  KEPT.length.assign(rows, 0);
  KEPT.mark.assign(rows, 0);
  for (int k = 1; k <= n; ++k) {
    int parent = 0;
    for (int t = LU.POINTYU[k] + 1; t < LU.POINTYL[k + 1]; ++t) {
      if (parent == 0 || LU.COLYLU[t] < parent) parent = LU.COLYLU[t];
    }
    KEPT.parent[static_cast<std::size_t>(k)] = parent;
    KEPT.length[static_cast<std::size_t>(k)] = LU.POINTYL[k + 1] - LU.POINTYL[k];
  }
  KEPT.n = n;
  KEPT.analyses = PFJ_ANALYSES;
  KEPT.held = true;
  return true;
}

bool PFJ_KEPT_FACTOR_FITS(int n) {
  return KEPT.held && block_path && n == KEPT.n && KEPT.analyses == PFJ_ANALYSES && LU.seen_entries >= 0 &&
         LU.seen_n == n;
}

void PFJ_KEPT_FACTOR_DROP() {
  KEPT.held = false;
  KEPT.YLU.release();
}

// The correction carries five right-hand sides down and up the rows that
// the two buses reach in the elimination tree: worth it while those rows
// hold at most a quarter of the factor (a meshed grid's deep tree can reach
// most of it, and its assembly and factorisation are cheap).
bool PFJ_KEPT_FACTOR_WORTH(int n, int f, int t) {
  if (!PFJ_KEPT_FACTOR_FITS(n) || f < 1 || f > n || t < 1 || t > n ||
      KEPT.parent.size() != static_cast<std::size_t>(n) + 1) {
    return false;
  }
  long work = 0;
  std::vector<int> walked;
  for (const int start : {LU.INVP[f], LU.INVP[t]}) {
    for (int k = start; k > 0 && KEPT.mark[static_cast<std::size_t>(k)] == 0; k = KEPT.parent[static_cast<std::size_t>(k)]) {
      KEPT.mark[static_cast<std::size_t>(k)] = 1;
      walked.push_back(k);
      work += KEPT.length[static_cast<std::size_t>(k)];
    }
  }
  for (const int k : walked) KEPT.mark[static_cast<std::size_t>(k)] = 0;
  return 4 * work <= static_cast<long>(LU.POINTYL[n + 1] - 1);
}

bool PFJ_KEPT_FACTOR_SOLVE_CORRECTED(int n, int f, int t, const double m[4][4]) {
  const PfPhaseScope phase(&PfPhaseTimes::solve);
  if (!PFJ_KEPT_FACTOR_FITS(n) || f < 1 || f > n || t < 1 || t > n) return false;
  gather_rhs(n);
  const numerics::BlockLuArrays a{LU.POINTYL, LU.POINTYU, LU.COLYLU, KEPT.YLU, LU.IW};
  const numerics::Array1<double> RS1 = numerics::ONE_BASED(LU.RS1);
  const numerics::Array1<double> RS2 = numerics::ONE_BASED(LU.RS2);
  if (!numerics::BLOCK_LU_SOLVE_CORRECTED(a, n, LU.INVP[f], LU.INVP[t], m, RS1, RS2)) return false;
  const numerics::BlockSolutionScatter scatter{numerics::ONE_BASED(std::as_const(LU.PERM)),
                                               numerics::ONE_BASED(PFJ.X1), numerics::ONE_BASED(PFJ.X2)};
  numerics::BLOCK_LU_SOLVE_BACKWARD(a, n, RS1, RS2, scatter);
  return true;
}


int PFJ_FACTOR_ENTRIES() {
  const int n = PFJ_MAX_ROW;
  if (!block_path || n < 1 || n + 1 > LU.POINTYL.capacity() || LU.seen_entries < 0) return 0;
  return LU.POINTYL[n + 1] - 1;
}

void PFJ_BLOCK_SOLVE(int n) { block_solve(n, false); }

// ------------------------------------------------------------ general sparse LU path

void PFJ_GENERAL_FACTOR(int n, int& status) {
  status = status::OK;
  const PfPhaseScope phase(&PfPhaseTimes::factor);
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
  // The LU reports nothing itself: the driver reports a failure, once.
  GL.ICNTL[2] = 0;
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
}

void PFJ_GENERAL_SOLVE(int n, int& status) {
  status = status::OK;
  const PfPhaseScope phase(&PfPhaseTimes::solve);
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
    const bool forward_done = block_factor(n, status, symbolic_flag, true);
    if (status >= PFJ_NO_SPACE) return;
    block_solve(n, forward_done);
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
