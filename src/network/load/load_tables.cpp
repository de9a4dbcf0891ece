// Allocation, growth, whole-case backup and restore of the load tables.
//
// Growth works on the live tables in place and never uses LOADT, LOADTST,
// LOADTBK or LOADUNITT as scratch: those copies may hold the whole-case
// backup of a comparison or a test bench, and a bus or a unit added
// meanwhile must not destroy it.

#include <algorithm>

#include "core/status.h"
#include "network/load/load.h"
#include "network/table_backup.h"

namespace kelvora {

using netimpl::copy_first;

// LOAD, LOADST and LOADBK are indexed by bus and sized together. LOADUNIT is indexed by unit, and
// a bus's units hang from LOAD[i].LIST through NEXT. The four tables after it hold their copies.
Table<LOAD_REC> LOAD;
Table<LOADST_REC> LOADST;
Table<LOADBK_REC> LOADBK;
Table<LOADUNIT_REC> LOADUNIT;
Table<LOAD_REC> LOADT;
Table<LOADST_REC> LOADTST;
Table<LOADBK_REC> LOADTBK;
Table<LOADUNIT_REC> LOADUNITT;
LOADUNIT_REC LOADUNIT_TEMP;
LOAD_REC LOAD_TEMP;
int LOADUNIT_COUNT = 0;
// LOADUNIT_ADD_FROM_TEMP keeps growing the table until the new index is below both this value and
// the table's own capacity, so a value left too low here costs an extra growth.
int LOADUNIT_CAPACITY = 0;
// LOADUNITT is copied whole, free records included, so the number of units in use at the time of
// the backup has to be kept apart.
int LOADUNIT_SAVED_COUNT = 0;

void LOAD_ALLOC(int n, int& status) {
  status = status::OK;
  n = std::max(n, 0);
  if (!LOAD.allocate(n) || !LOADST.allocate(n) || !LOADBK.allocate(n)) status = status::ALLOC_FAILED;
}

void LOAD_GROW(int n_old, int n_new, int& status) {
  status = status::OK;
  n_new = std::max(n_new, 0);
  n_old = std::clamp(n_old, 0, n_new);
  // Records inside the present capacity may still hold an earlier bus's load, and growth alone
  // would not clear them. With n_old 10, n_new 12 and capacity 11, this loop resets record 11.
  for (int k = n_old + 1; k <= std::min(LOAD.capacity(), n_new); ++k) LOAD[k] = LOAD_REC{};
  // Asking for at least the present capacity keeps a small request from shrinking a table: n_new 5
  // on a capacity of 8 asks for 8.
  if (!LOAD.grow_to(std::max(n_new, LOAD.capacity())) || !LOADST.grow_to(std::max(n_new, LOADST.capacity())) ||
      !LOADBK.grow_to(std::max(n_new, LOADBK.capacity()))) {
    status = status::ALLOC_FAILED;
  }
}

void LOAD_FREE(int& status) {
  status = status::OK;
  LOAD.release();
  LOADST.release();
  LOADBK.release();
}

void LOADT_ALLOC(int n, int& status) {
  status = status::OK;
  n = std::max(n, 0);
  if (!LOADT.allocate(n) || !LOADTST.allocate(n) || !LOADTBK.allocate(n)) status = status::ALLOC_FAILED;
}

void LOAD_SAVE_TO_T(int n, int& status) {
  status = status::OK;
  LOADT.release();
  LOADTST.release();
  LOADTBK.release();
  if ((LOAD.allocated() && !copy_first(LOADT, LOAD, n)) || (LOADST.allocated() && !copy_first(LOADTST, LOADST, n)) ||
      (LOADBK.allocated() && !copy_first(LOADTBK, LOADBK, n))) {
    status = status::ALLOC_FAILED;
  }
}

void LOAD_RESTORE_FROM_T(int& status) {
  status = status::OK;
  // The single & is deliberate in effect: unlike &&, it attempts all three restores even when one
  // of them fails.
  const bool ok = netimpl::restore_from_copy(LOAD, LOADT) & netimpl::restore_from_copy(LOADST, LOADTST) &
                  netimpl::restore_from_copy(LOADBK, LOADTBK);
  // On a failure the copies stay, so that nothing of the backup is lost.
  if (!ok) {
    status = status::ALLOC_FAILED;
    return;
  }
  LOADT.release();
  LOADTST.release();
  LOADTBK.release();
}

void LOADUNIT_ALLOC(int n, int& status) {
  status = status::OK;
  if (!LOADUNIT.allocate(std::max(n, 0), LOADUNIT_REC{})) status = status::ALLOC_FAILED;
}

void LOADUNIT_GROW(int& status) {
  status = status::OK;
  // Growth starts from the larger of the two figures: 100 recorded against 120 allocated gives 120
  // plus the step.
  const int target = std::max(LOADUNIT_CAPACITY, LOADUNIT.capacity()) + LOAD_UNIT_GROW_STEP;
  if (!LOADUNIT.grow_to(target, LOADUNIT_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  LOADUNIT_CAPACITY = LOADUNIT.capacity();
}

void LOADUNIT_FREE(int& status) {
  status = status::OK;
  LOADUNIT.release();
}

void LOADUNITT_ALLOC(int n, int& status) {
  status = status::OK;
  if (!LOADUNITT.allocate(std::max(n, 0), LOADUNIT_REC{})) status = status::ALLOC_FAILED;
}

void LOADUNITT_FREE(int& status) {
  status = status::OK;
  LOADUNITT.release();
}

void LOADUNIT_SAVE_TO_T(int& status) {
  status = status::OK;
  LOADUNIT_SAVED_COUNT = LOADUNIT_COUNT;
  LOADUNITT.release();
  if (LOADUNIT.allocated() && !LOADUNITT.copy_from(LOADUNIT)) status = status::ALLOC_FAILED;
}

void LOADUNIT_RESTORE_FROM_T(int& status) {
  status = status::OK;
  if (!netimpl::restore_units(LOADUNIT, LOADUNITT, LOADUNIT_SAVED_COUNT, LOADUNIT_COUNT, LOADUNIT_CAPACITY)) {
    status = status::ALLOC_FAILED;
  }
}

// Both indices are checked against both tables first, so either both records move or neither does.
// LIST travels with LOAD[d], and d keeps its own record, so both buses head the same chain until a
// relink.
void LOAD_MOVE_BUS_RECORD(int a, int d) {
  if (a < 1 || d < 1 || a > LOAD.capacity() || d > LOAD.capacity() || a > LOADST.capacity() ||
      d > LOADST.capacity())
    return;
  LOAD[a] = LOAD[d];
  LOADST[a] = LOADST[d];
}

}  // namespace kelvora
