// Allocation, growth, whole-case backup and restore of the generation tables.
//
// Growth works on the live tables in place and never uses GENT, GENTST or
// GENUNITT as scratch: those copies may hold the whole-case backup of a
// comparison or a test bench, and a bus or unit added meanwhile must not
// destroy it.

#include <algorithm>

#include "core/status.h"
#include "network/generator/gen.h"
#include "network/table_backup.h"

namespace kelvora {

using netimpl::copy_first;

Table<GEN_REC> GEN;
Table<GENST_REC> GENST;
GenUnitTable GENUNIT;
Table<GEN_REC> GENT;
Table<GENST_REC> GENTST;
GenUnitTable GENUNITT;
GENUNIT_REC GENUNIT_STAGED;
int GENUNIT_COUNT = 0;
int GENUNIT_CAPACITY = 0;
int GENUNIT_COUNT_SAVED = 0;

void GEN_ALLOC(int n, int& status) {
  status = status::OK;
  n = std::max(n, 0);
  if (!GEN.allocate(n, GEN_REC{}) || !GENST.allocate(n, GENST_REC{})) status = status::ALLOC_FAILED;
}

void GEN_GROW(int n_keep, int n_new, int& status) {
  status = status::OK;
  n_keep = std::clamp(n_keep, 0, std::max(n_new, 0));
  // Records above n_keep start as a freshly allocated record.
  for (int k = n_keep + 1; k <= std::min(GEN.capacity(), n_new); ++k) GEN[k] = GEN_REC{};
  for (int k = n_keep + 1; k <= std::min(GENST.capacity(), n_new); ++k) GENST[k] = GENST_REC{};
  if (n_new <= GEN.capacity() && n_new <= GENST.capacity()) return;
  if (!GEN.grow_to(std::max(n_new, GEN.capacity()), GEN_REC{}) ||
      !GENST.grow_to(std::max(n_new, GENST.capacity()), GENST_REC{})) {
    status = status::ALLOC_FAILED;
  }
}

void GEN_BACKUP(int n, int& status) {
  status = status::OK;
  GENT.release();
  GENTST.release();
  if (GEN.allocated()) {
    if (!copy_first(GENT, GEN, n)) {
      status = status::ALLOC_FAILED;
      return;
    }
  }
  if (GENST.allocated()) {
    if (!copy_first(GENTST, GENST, n)) status = status::ALLOC_FAILED;
  }
}

void GEN_RESTORE_BACKUP(int& status) {
  status = status::OK;
  if (!netimpl::restore_from_copy(GEN, GENT)) status = status::ALLOC_FAILED;
  if (!netimpl::restore_from_copy(GENST, GENTST)) status = status::ALLOC_FAILED;
  // On a failure the copies stay, so that nothing of the backup is lost.
  if (status != status::OK) return;
  GENT.release();
  GENTST.release();
}

void GENUNIT_ALLOC(int n, int& status) {
  status = status::OK;
  if (!GENUNIT.allocate(std::max(n, 0), GENUNIT_REC{})) status = status::ALLOC_FAILED;
}

void GENUNIT_GROW(int& capacity, int& status) {
  status = status::OK;
  const int target = std::max(capacity, 0) + GEN_UNIT_GROW_STEP;
  if (!GENUNIT.grow_to(std::max(target, GENUNIT.capacity()), GENUNIT_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  capacity = GENUNIT.capacity();
}

void GENUNIT_BACKUP(int& status) {
  status = status::OK;
  GENUNIT_COUNT_SAVED = GENUNIT_COUNT;
  GENUNITT.release();
  if (!GENUNIT.allocated()) return;
  if (!GENUNITT.copy_from(GENUNIT)) status = status::ALLOC_FAILED;
}

void GENUNIT_RESTORE_BACKUP(int& status) {
  status = status::OK;
  if (!netimpl::restore_units(GENUNIT, GENUNITT, GENUNIT_COUNT_SAVED, GENUNIT_COUNT, GENUNIT_CAPACITY)) {
    status = status::ALLOC_FAILED;
  }
}

void GENUNITT_ALLOC(int n, int& status) {
  status = status::OK;
  if (!GENUNITT.allocate(std::max(n, 0), GENUNIT_REC{})) status = status::ALLOC_FAILED;
}

void GENUNITT_FREE(int& status) {
  status = status::OK;
  GENUNITT.release();
}

}  // namespace kelvora
