// Zones: a dense table in order of first appearance.

#include "network/groups/zone.h"

#include <algorithm>

#include "core/status.h"
#include "network/bus/bus.h"
#include "network/table_backup.h"

namespace kelvora {

// Keeps the zones in a table searched by number, with new zones added at the end. ZONE_ADD stores
// a zone with its name and overwrites the name of a known one, while ZONE_FIND_OR_ADD leaves a
// known zone alone and adds a missing one under a placeholder name. Both append through one helper
// that grows the table when needed. Backup and restore move records and count to a second table
// and back.
Table<ZoneRecord> ZONE;

namespace {
Table<ZoneRecord> ZONET;
int zone_count_saved = 0;

// Reallocates keeping the count (the table's own allocate clears it).
bool realloc_keep_count(Table<ZoneRecord>& t, int n) {
  const int count = t.count();
  if (!t.allocate(std::max(n, 0), ZoneRecord{})) return false;
  // A count of 30 in a table cut to 20 becomes 20.
  t.set_count(std::min(count, t.capacity()));
  return true;
}

// Appends a record; grows the table by 100 when it is full.
void append(int z, const FText<8>& name, bool set_name, int& status) {
  // Does not look for duplicates; the callers search first.
  status = 0;
  if (ZONE.count() + 1 > ZONE.capacity()) {
    ZONE_GROW(status);
    if (status != 0) return;
  }
  const int k = ZONE.count() + 1;
  ZONE.set_count(k);
  ZONE[k].NUMBER = z;
  if (set_name) ZONE[k].NAME = name;
}
}  // namespace

int ZONE_COUNT() { return ZONE.count(); }

void ZONE_ADD(int z, std::string_view name, int& status) {
  status = 0;
  // Zone 0 skips the search, so each call with it appends a row.
  if (z != 0) {
    for (int i = 1; i <= ZONE.count(); ++i) {
      if (ZONE[i].NUMBER == z) {
        ZONE[i].NAME = name;
        return;
      }
    }
  }
  append(z, FText<8>(name), true, status);
}

void ZONE_FIND_OR_ADD(int z, int& status) {
  status = 0;
  // Numbers below 1 are ignored with status 0, so success does not mean that a row exists.
  if (z < 1 || ZONE_INDEX_OF(z) != 0) return;
  append(z, FText<8>("No Name "), true, status);
}

void ZONE_FIND_OR_ADD(int z) {
  int status = 0;
  // The status is dropped; a caller that must know of a failed growth uses the other overload.
  ZONE_FIND_OR_ADD(z, status);
}

int ZONE_INDEX_OF(int z) {
  if (z == 0) return 0;
  for (int i = 1; i <= ZONE.count(); ++i) {
    if (ZONE[i].NUMBER == z) return i;
  }
  return 0;
}

bool ZONE_HAS_BUSES(int z) {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].ZONE == z) return true;
  }
  return false;
}

// These four take a row index, as ZONE_INDEX_OF returns it, not a zone number; its 0 for "not
// found" must be ruled out first.
int ZONE_NUMBER(int i) { return ZONE[i].NUMBER; }
FText<8> ZONE_NAME(int i) { return ZONE[i].NAME; }
int ZONE_GET_GROUP(int i) { return ZONE[i].TRGROUP; }
void ZONE_SET_GROUP(int i, int g) { ZONE[i].TRGROUP = g; }

void ZONE_ALLOC(int n, int& status) {
  status = 0;
  if (!realloc_keep_count(ZONE, n)) status = status::ALLOC_FAILED;
}

void ZONE_GROW(int& status) {
  status = 0;
  if (!ZONE.grow_to(ZONE.capacity() + ZONE_GROWTH_STEP, ZoneRecord{})) status = status::ALLOC_FAILED;
}

void ZONE_BACKUP(int& status) {
  status = 0;
  zone_count_saved = ZONE.count();
  if (!netimpl::copy_or_release(ZONET, ZONE)) status = status::ALLOC_FAILED;
}

void ZONE_RESTORE(int& status) {
  status = 0;
  // On a failure the copy stays, so that nothing of the backup is lost.
  if (!netimpl::restore_from_copy(ZONE, ZONET)) {
    status = status::ALLOC_FAILED;
    return;
  }
  // The restored count is held to the capacity, and the copy is released only after that.
  ZONE.set_count(std::min(zone_count_saved, ZONE.capacity()));
  ZONET.release();
}

void ZONE_FREE(int& status) {
  status = 0;
  ZONE.release();
}
void ZONET_FREE(int& status) {
  status = 0;
  ZONET.release();
}
void ZONET_ALLOC(int n, int& status) {
  status = 0;
  if (!ZONET.allocate(std::max(n, 0), ZoneRecord{})) status = status::ALLOC_FAILED;
}

}  // namespace kelvora
