// Network matrix store: allocation, row lists, diagonal terms and grounding,
// injections, residual, mismatch and the island search.

#include "numerics/netmatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/status.h"

namespace kelvora {

// Keeps one global matrix store that the routines here change in place, so they depend on the
// order of calls. Allocation frees the old tables, sizes the new ones and zeroes the matrix.
// Off-diagonal entries must then be in their rows before branch values are added, because a branch
// only updates entries it finds. Diagonal additions and replacements end in the grounding check.
// The residual, the mismatch check and the island search walk the same linked rows. Building steps
// without a status argument leave their failure in store_status.
TdsNetStore TDS_NET;

namespace {

// All bits of -1 are set, so the test of the lowest bit in TDS_NET_ADD_SHUNT reads it as true and
// 0 as false.
constexpr int kTrue = -1;
constexpr int kFalse = 0;

int entry_capacity(int m) { return std::max(3 * m + 20, 20); }
int factor_capacity(int m) { return std::max(6 * m + 20, 20); }

bool valid_bus(int bus) { return bus >= 1 && bus <= TDS_NET.n; }

// Makes room for entry position `pos` in the shared store.
bool store_reserve(int pos) {
  auto& s = TDS_NET;
  if (pos <= s.LINK.capacity()) return true;
  // At least doubling keeps growth rare when entries arrive one by one: with 50 places, position
  // 51 asks for max(67, 100) = 100.
  const int cap = std::max(pos + 16, 2 * s.LINK.capacity());
  if (!s.LINK.grow_to(cap) || !s.COL.grow_to(cap) || !s.GOD.grow_to(cap) || !s.BOD.grow_to(cap)) {
    s.store_status = status::ALLOC_FAILED;
    return false;
  }
  return true;
}

// Y·V - I of bus k into (rr, ri), without the device terms.
void bus_residual(int k, const Table<double>& VN, double hr, double hi, double& rr, double& ri) {
  const auto& s = TDS_NET;
  // Voltages are interleaved, so bus 3 has its real part at 5 and its imaginary part at 6.
  const double vr = VN[2 * k - 1];
  const double vi = VN[2 * k];
  rr = s.GMD[k] * vr - s.BMD[k] * vi - hr;
  ri = s.BMD[k] * vr + s.GMD[k] * vi - hi;
  for (int e = s.POINT[k]; e != 0; e = s.LINK[e]) {
    const int q = s.COL[e];
    // Off-diagonal values are stored already negated, so the products are added here as they
    // stand.
    rr += s.GOD[e] * VN[2 * q - 1] - s.BOD[e] * VN[2 * q];
    ri += s.BOD[e] * VN[2 * q - 1] + s.GOD[e] * VN[2 * q];
  }
}

}  // namespace

// Status is written only when a table is actually released; if nothing was allocated, the caller's
// value stays. The flags at the end are reset in either case.
void TDS_NET_FREE(int& status) {
  auto& s = TDS_NET;
  for (Table<int>* t : {&s.POINTYL, &s.POINTYU, &s.PERM, &s.INVP, &s.IW})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<double>* t : {&s.WORK11, &s.WORK12, &s.WORK21, &s.WORK22})
    if (t->allocated()) t->release(), status = status::OK;
  if (s.COLYLU.allocated()) s.COLYLU.release(), status = status::OK;
  for (Table<double>* t : {&s.YLU, &s.HOR, &s.HOI})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<int>* t : {&s.POINTY, &s.COLY})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<double>* t : {&s.Y11, &s.Y12, &s.Y21, &s.Y22})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<int>* t : {&s.COLOR, &s.POINT})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<double>* t : {&s.GMD, &s.BMD, &s.GG1, &s.GG2, &s.BB1, &s.BB2})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<int>* t : {&s.GROUND, &s.LINK, &s.COL, &s.QUEUE})
    if (t->allocated()) t->release(), status = status::OK;
  for (Table<double>* t : {&s.GOD, &s.BOD})
    if (t->allocated()) t->release(), status = status::OK;
  s.store_status = status::OK;
  s.order_ready = false;
  s.assembled = 0;
  s.factor_kind = 0;
}

// Fills up to the capacity, not just to n or the entries in use. The row heads become 0, which
// empties every row, but the caller's next-free counter, the ordering and store_status are not
// touched.
void TDS_NET_CLEAR() {
  auto& s = TDS_NET;
  for (Table<int>* t : {&s.POINT, &s.COL, &s.LINK})
    std::fill(t->begin(), t->begin() + t->capacity(), 0);
  for (Table<double>* t : {&s.GMD, &s.BMD, &s.GOD, &s.BOD, &s.GG1, &s.GG2, &s.BB1, &s.BB2})
    std::fill(t->begin(), t->begin() + t->capacity(), 0.0);
  std::fill(s.GROUND.begin(), s.GROUND.begin() + s.GROUND.capacity(), kFalse);
}

void TDS_NET_ALLOC(int n, int m, int& status) {
  auto& s = TDS_NET;
  // A stale nonzero status from the caller must not stop the allocation.
  status = status::OK;
  TDS_NET_FREE(status);
  if (status != status::OK) return;
  s.n = std::max(n, 0);
  s.m = std::max(m, 0);
  const int nb = s.n;
  const int ne = entry_capacity(s.m);
  const int nf = factor_capacity(s.m);
  // The chain stops at the first table that fails. The limit on nf stands before the YLU request
  // so that 4 * nf is computed only when it fits an int.
  const bool ok = s.COLOR.allocate(nb) && s.POINT.allocate(nb + 1) && s.GMD.allocate(nb) && s.BMD.allocate(nb) &&
                  s.GG1.allocate(nb) && s.GG2.allocate(nb) && s.BB1.allocate(nb) && s.BB2.allocate(nb) &&
                  s.GROUND.allocate(nb) && s.LINK.allocate(ne) && s.COL.allocate(ne) && s.GOD.allocate(ne) &&
                  s.BOD.allocate(ne) && s.QUEUE.allocate(nb + 1) && s.POINTYL.allocate(nb + 1) &&
                  s.POINTYU.allocate(nb + 1) && s.PERM.allocate(nb) && s.INVP.allocate(nb) &&
                  s.IW.allocate(nb + 1) && s.WORK11.allocate(nb + 1) && s.WORK12.allocate(nb + 1) &&
                  s.WORK21.allocate(nb + 1) && s.WORK22.allocate(nb + 1) && s.COLYLU.allocate(nf) &&
                  nf <= std::numeric_limits<int>::max() / 4 && s.YLU.allocate(4 * nf) &&
                  s.HOR.allocate(nb + 1) && s.HOI.allocate(nb + 1) && s.POINTY.allocate(nb + 1) &&
                  s.COLY.allocate(nb + ne) && s.Y11.allocate(nb + ne) && s.Y12.allocate(nb + ne) &&
                  s.Y21.allocate(nb + ne) && s.Y22.allocate(nb + ne);
  // Tables obtained before the failure stay allocated until the next TDS_NET_FREE, which a new
  // allocation calls first.
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  TDS_NET_CLEAR();
  status = status::OK;
}

int TDS_NET_STORE_STATUS() { return TDS_NET.store_status; }

// Keeps row i sorted by column and sums repeated entries into one. Only row i changes, so the
// entry (j, i) needs its own call. The counter next advances only when a new position is used, not
// on a merge or a dropped entry.
void TDS_NET_ADD_OFFDIAG(int i, int j, double g, double b, int& next) {
  auto& s = TDS_NET;
  // The diagonal has no place in a row list.
  if (!valid_bus(i) || !valid_bus(j) || i == j || next < 1) {
    // The first error is kept, so a bad entry cannot hide an earlier allocation failure.
    if (s.store_status == status::OK) s.store_status = TDS_NET_BAD_ENTRY;
    return;
  }
  // Fills the new position before anything points to it. If room cannot be made, the row and the
  // counter stay as they were.
  auto place = [&](int link) {
    if (!store_reserve(next)) return false;
    s.LINK[next] = link;
    s.COL[next] = j;
    s.GOD[next] = -g;
    s.BOD[next] = -b;
    return true;
  };
  const int h = s.POINT[i];
  if (h == 0 || j < s.COL[h]) {
    if (!place(h)) return;
    s.POINT[i] = next++;
    return;
  }
  // COL[k] <= j holds at the top of each pass, so the new entry can only belong at k or behind it.
  // In a row with columns 2 and 5, column 4 stops at 2, takes 5 as its successor and is linked
  // behind 2.
  for (int k = h;;) {
    if (s.COL[k] == j) {
      s.GOD[k] -= g;
      s.BOD[k] -= b;
      return;
    }
    const int succ = s.LINK[k];
    if (succ == 0 || j < s.COL[succ]) {
      if (!place(succ)) return;
      s.LINK[k] = next++;
      return;
    }
    k = succ;
  }
}

// The bus must lie in 1..n; both callers here check that first. The conductance is replaced, not
// raised: 2e-6 becomes 1e-5, while the susceptance keeps its value.
void TDS_GROUND_CHECK(int bus) {
  auto& s = TDS_NET;
  // A NaN fails both comparisons and leaves the bus as it is.
  if (std::fabs(s.GMD[bus]) <= TDS_NET_GROUND_G && std::fabs(s.BMD[bus]) <= TDS_NET_GROUND_G) {
    s.GMD[bus] = TDS_NET_GROUND_G;
    s.GROUND[bus] = kTrue;
  }
}

void TDS_NET_ADD_SHUNT(int bus, double g, double b) {
  auto& s = TDS_NET;
  if (!valid_bus(bus)) return;
  // The grounding never accumulates: it goes before anything is added.
  if (s.GROUND[bus] & 1) {
    // Adding 0.5 to a grounded bus therefore gives 0.5, not 0.50001.
    s.GMD[bus] = 0.0;
    s.GROUND[bus] = kFalse;
  }
  s.GMD[bus] += g;
  s.BMD[bus] += b;
  TDS_GROUND_CHECK(bus);
}

void TDS_NET_SET_SHUNT(int bus, double g, double b) {
  auto& s = TDS_NET;
  if (!valid_bus(bus)) return;
  // The diagonal is replaced, grounding included: a flag left behind would
  // make the next addition wipe out the new conductance.
  s.GMD[bus] = g;
  s.BMD[bus] = b;
  s.GROUND[bus] = kFalse;
  TDS_GROUND_CHECK(bus);
}

// Status is written only on failure, so the caller sets it beforehand. The diagonal terms go in
// before the entries are looked up and stay in when one is missing. A missing (i, j) does not stop
// the update of (j, i); if both are missing, the column code replaces the row code.
void TDS_NET_ADD_BRANCH(int i, int j, double gii, double bii, double gjj, double bjj, double gij, double bij,
                        double gji, double bji, int& status) {
  auto& s = TDS_NET;
  if (s.store_status == status::ALLOC_FAILED) {
    status = s.store_status;
    return;
  }
  if (!valid_bus(i) || !valid_bus(j)) {
    status = TDS_NET_ROW_ENTRY_MISSING;
    return;
  }
  TDS_NET_ADD_SHUNT(i, gii, bii);
  TDS_NET_ADD_SHUNT(j, gjj, bjj);
  int k = s.POINT[i];
  while (k != 0 && s.COL[k] != j) k = s.LINK[k];
  if (k != 0) {
    s.GOD[k] -= gij;
    s.BOD[k] -= bij;
  } else {
    status = TDS_NET_ROW_ENTRY_MISSING;
  }
  k = s.POINT[j];
  while (k != 0 && s.COL[k] != i) k = s.LINK[k];
  if (k == 0) {
    status = TDS_NET_COL_ENTRY_MISSING;
    return;
  }
  s.GOD[k] -= gji;
  s.BOD[k] -= bji;
}

// Device terms are kept apart from GMD and BMD, so shunt changes and the grounding check do not
// affect them.
void TDS_NET_SET_DEVICE_DIAG(int bus, double gg1, double gg2, double bb1, double bb2) {
  auto& s = TDS_NET;
  if (!valid_bus(bus)) return;
  s.GG1[bus] = gg1;
  s.GG2[bus] = gg2;
  s.BB1[bus] = bb1;
  s.BB2[bus] = bb2;
}

void TDS_NET_ADD_DEVICE_DIAG(int bus, double gg1, double gg2, double bb1, double bb2) {
  auto& s = TDS_NET;
  if (!valid_bus(bus)) return;
  s.GG1[bus] += gg1;
  s.GG2[bus] += gg2;
  s.BB1[bus] += bb1;
  s.BB2[bus] += bb2;
}

void TDS_SET_BUS_INJECTION(Table<double>& HR, Table<double>& HI, int bus, double ir, double ii) {
  HR[bus] = ir;
  HI[bus] = ii;
}

void TDS_ADD_BUS_INJECTION(Table<double>& HR, Table<double>& HI, int bus, double ir, double ii) {
  HR[bus] += ir;
  HI[bus] += ii;
}

// The injections are overwritten by the result, so HR and HI must be filled again before another
// call. Working in place is possible because row k reads no injection but its own.
void TDS_NET_RESIDUAL(int n, const Table<double>& VN, Table<double>& HR, Table<double>& HI) {
  n = std::min(n, TDS_NET.n);
  for (int k = 1; k <= n; ++k) {
    double rr = 0.0;
    double ri = 0.0;
    bus_residual(k, VN, HR[k], HI[k], rr, ri);
    HR[k] = rr;
    HI[k] = ri;
  }
}

void TDS_NET_MISMATCH_CHECK(int n, double tolerance, const Table<double>& VN, const Table<double>& HR,
                            const Table<double>& HI, Table<double>& ERRVECT, int& status) {
  // Status is reset here, and every bus up to n gets a value in ERRVECT, so nothing from an
  // earlier check remains. A residual of (3e-4, 4e-4) gives 5e-4, which passes a tolerance of
  // exactly 5e-4.
  status = status::OK;
  n = std::min(n, TDS_NET.n);
  for (int k = 1; k <= n; ++k) {
    double rr = 0.0;
    double ri = 0.0;
    bus_residual(k, VN, HR[k], HI[k], rr, ri);
    const double r = std::sqrt(rr * rr + ri * ri);
    // A mismatch that is not a number does not count as above the tolerance.
    if (r > tolerance) {
      status = TDS_NET_MISMATCH;
      ERRVECT[k] = r;
    } else {
      ERRVECT[k] = 0.0;
    }
  }
}

// Expects unvisited buses to have colour -1, as TDS_FIND_ISLANDS sets them. Links are followed
// only from row p to its columns, so a connection must be stored in both rows to be found from
// either end.
void TDS_ISLAND_BFS(Table<int>& QUEUE, int start, int previous) {
  // Every bus enters the queue once, so n + 1 places never overflow.
  auto& s = TDS_NET;
  const int cap = QUEUE.capacity();
  const int island = previous + 1;
  int headq = 1;
  int tail = 1;
  QUEUE[tail] = start;
  // Positions wrap from cap back to 1: with cap 5, 5 % 5 + 1 = 1. Equal head and tail mean an
  // empty queue, which is why one place more than the number of buses is needed.
  tail = tail % cap + 1;
  s.COLOR[start] = island;
  while (headq != tail) {
    const int p = QUEUE[headq];
    headq = headq % cap + 1;
    for (int e = s.POINT[p]; e != 0; e = s.LINK[e]) {
      const int q = s.COL[e];
      // An entry whose values are both exactly zero joins nothing; a NaN does.
      if (s.COLOR[q] != -1 || (s.GOD[e] == 0.0 && s.BOD[e] == 0.0)) continue;
      // Colouring on entry to the queue, not on removal, keeps a bus with several coloured
      // neighbours from being queued twice.
      s.COLOR[q] = island;
      QUEUE[tail] = q;
      tail = tail % cap + 1;
    }
  }
}

namespace {
int last_island_count = 0;
}

void TDS_FIND_ISLANDS(int n, int& count) {
  auto& s = TDS_NET;
  n = std::min(n, s.n);
  count = 0;
  for (int k = 1; k <= n; ++k) s.COLOR[k] = -1;
  for (int k = 1; k <= n; ++k) {
    if (s.COLOR[k] != -1) continue;
    // The count so far is the previous island number, so numbering starts at 1. With buses 1 and 2
    // joined and 3 alone, the colours are 1, 1, 2 and the count is 2.
    TDS_ISLAND_BFS(s.QUEUE, k, count);
    ++count;
  }
  last_island_count = count;
}

int TDS_ISLAND_COUNT() { return last_island_count; }

// 0 is never an island number, so it marks a bus outside the matrix.
int TDS_BUS_ISLAND_COLOR(int bus) { return valid_bus(bus) ? TDS_NET.COLOR[bus] : 0; }

}  // namespace kelvora
