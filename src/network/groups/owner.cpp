// Owners: number and name in order of first appearance.

#include "network/groups/owner.h"

#include <algorithm>

#include "core/status.h"
#include "network/table_backup.h"

namespace kelvora {

// Keeps the owners in a table searched by number, where a new number goes to the end and a known
// one keeps its row. OWN_STORE does both and grows the table when it is full. OWN_BACKUP copies
// the table and its count aside, and OWN_RESTORE brings both back and then releases the copy.
Table<OwnRecord> OWN;

namespace {
Table<OwnRecord> OWNT;
int own_count_saved = 0;
}  // namespace

int OWN_COUNT() { return OWN.count(); }

void OWN_STORE(int n, std::string_view name, int& status) {
  status = 0;
  // Number 0 is never found by OWN_INDEX_OF, so each store of owner 0 appends another row.
  const int i = OWN_INDEX_OF(n);
  if (i != 0) {
    OWN[i].NUMBER = n;
    OWN[i].NAME = name;
    return;
  }
  if (OWN.count() + 1 > OWN.capacity()) {
    OWN_GROW(status);
    if (status != 0) return;
  }
  const int k = OWN.count() + 1;
  OWN.set_count(k);
  OWN[k] = OwnRecord{n, FText<8>(name)};
}

int OWN_INDEX_OF(int n) {
  if (n == 0) return 0;
  for (int i = 1; i <= OWN.count(); ++i) {
    if (OWN[i].NUMBER == n) return i;
  }
  return 0;
}

void OWN_ALLOC(int n, int& status) {
  status = 0;
  const int count = OWN.count();
  if (!OWN.allocate(std::max(n, 0), OwnRecord{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  // A smaller table cuts the count: 30 owners in a table of 20 leave 20.
  OWN.set_count(std::min(count, OWN.capacity()));
}

void OWN_GROW(int& status) {
  status = 0;
  if (!OWN.grow_to(OWN.capacity() + 100, OwnRecord{})) status = status::ALLOC_FAILED;
}

void OWN_BACKUP(int& status) {
  status = 0;
  own_count_saved = OWN.count();
  if (!netimpl::copy_or_release(OWNT, OWN)) status = status::ALLOC_FAILED;
}

void OWN_RESTORE(int& status) {
  status = 0;
  // On a failure the copy stays, so that nothing of the backup is lost.
  if (!netimpl::restore_from_copy(OWN, OWNT)) {
    status = status::ALLOC_FAILED;
    return;
  }
  // The count is set apart from the records, held to what the table can take.
  OWN.set_count(std::min(own_count_saved, OWN.capacity()));
  OWNT.release();
}

void OWN_FREE(int& status) {
  status = 0;
  OWN.release();
}
void OWNT_ALLOC(int n, int& status) {
  status = 0;
  if (!OWNT.allocate(std::max(n, 0), OwnRecord{})) status = status::ALLOC_FAILED;
}
void OWNT_FREE(int& status) {
  status = 0;
  OWNT.release();
}

}  // namespace kelvora
