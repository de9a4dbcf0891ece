// Edits of the branch table: commit of the staged record, branches built from
// a few values, copies, compaction, and the updates of branch ends and
// circuit ids when buses are renumbered, split or merged.

#include <algorithm>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/models/registry.h"
#include "dynamics/models/compensator/compensator.h"
#include "files/case_network.h"
#include "network/area.h"
#include "network/branch.h"
#include "network/branch_validate.h"
#include "network/branch_internal.h"
#include "network/bus.h"
#include "network/netadj.h"
#include "network/substation.h"

namespace kelvora {

// ------------------------------------------------------------ growth

void branch_grow_if_full(int& status) {
  // The table is kept with at least one free record: it grows as soon as the count reaches the
  // capacity, not when the next branch arrives.
  status = status::OK;
  if (BRANCH_COUNT < BRANCH_CAPACITY) return;
  const int old_capacity = BRANCH_CAPACITY;
  int new_capacity = old_capacity;
  BRANCH_GROW(status, old_capacity, new_capacity);
  if (status != status::OK) return;
  // NET_RESIZE takes the new capacity first, while the area and substation tables take the old one
  // first.
  NET_RESIZE(new_capacity, old_capacity, status);
  if (status != status::OK) return;
  AREANET_RESIZE(old_capacity, new_capacity, status);
  if (status != status::OK) return;
  SBTNET_RESIZE(old_capacity, new_capacity, status);
  if (status != status::OK) return;
  // The new capacity is stored only after every table has grown. After a failure the old value
  // remains, so the next call still finds the table full and tries again.
  BRANCH_CAPACITY = new_capacity;
}

// A table that was never sized for this case (or lost its spare record)
// grows before the record is stored rather than writing past its end.
void branch_make_room(int& status) {
  status = status::OK;
  // Both limits are tested, as the array itself can be smaller than the recorded capacity.
  if (BRANCH_COUNT + 1 <= BRANCH.capacity() && BRANCH_COUNT + 1 <= BRANCH_CAPACITY) return;
  if (BRANCH_CAPACITY < BRANCH_COUNT) BRANCH_CAPACITY = BRANCH_COUNT;
  const int saved = BRANCH_COUNT;
  // branch_grow_if_full acts only on a full table, so the count is raised to the capacity for the
  // call. With 10 branches, a recorded capacity of 20 and an array of 10, the count reads 20
  // during the growth and is 10 again afterwards, also when the growth fails.
  BRANCH_COUNT = BRANCH_CAPACITY;
  branch_grow_if_full(status);
  BRANCH_COUNT = saved;
}

// ------------------------------------------------------------ add, store, copy

void BRANCH_APPEND_CURRENT(int& status) {
  // Index 0 says that no stored branch is meant. A record that fails here leaves the table
  // unchanged.
  BRANCH_VALIDATE(0, status);
  if (status != status::OK) return;
  branch_make_room(status);
  if (status != status::OK) return;
  ++BRANCH_COUNT;
  BRANCH[BRANCH_COUNT] = BRANCH_TEMP;
  // This restores the free record for the next branch. A failure is reported in status although
  // the new branch is already stored and counted.
  branch_grow_if_full(status);
}

void BRANCH_STORE_CURRENT(int i, int& status) {
  status = status::OK;
  if (!branch_valid_index(i)) {
    status = BRANCH_INDEX_INVALID;
    return;
  }
  // The branch being replaced is no duplicate of its own new values.
  BRANCH_VALIDATE_REPLACING(i, status);
  if (status != status::OK) return;
  // The whole record is replaced and the count stays. When the validation fails, the stored branch
  // keeps its old values.
  BRANCH[i] = BRANCH_TEMP;
}

// The work record starts from the default record, so nothing of a branch
// staged earlier (its controlled bus, its end shunts) leaks into this one;
// the end totals match its zero charging until the next validation.
void BRANCH_ADD_FROM_DATA(const EXTNUM& from_bus, const EXTNUM& to_bus, double g, double b,
                          int circuit_number, int kind, int area, int zone, int end_status,
                          int& status) {
  status = status::OK;
  // w is the staged record itself, so whatever the caller had staged is lost, even when no branch
  // is added in the end.
  BRANCH_REC& w = BRANCH_TEMP;
  w = BRANCH_DEFAULT_RECORD();
  w.TAP = 1.0;
  w.GFROM = w.BFROM = w.GTO = w.BTO = 0.0;
  w.LENGTH = 0.0;
  w.ACTIVE = 1;
  w.KIND = kind;
  w.FROMBUS = from_bus;
  w.TOBUS = to_bus;
  w.CIRCNUM = circuit_number;
  w.CKT = branch_ckt_from_int(circuit_number);
  w.G = g;
  w.B = b;
  w.BRAREA = area;
  w.BRZONE = zone;
  w.OWNER = 1;
  // Area 0 asks for the area of an end bus. A negative TOBUS number chooses the from bus: with
  // TOBUS -205 the branch ends at 205 and takes the area of FROMBUS. The sign has to go before the
  // lookups below, which need the real number.
  if (w.BRAREA == 0) {
    if (w.TOBUS.main < 0) {
      w.TOBUS.main = -w.TOBUS.main;
      const int f = BUS_FIND_INDEX(w.FROMBUS);
      if (f > 0) w.BRAREA = BUS_GET_AREA_NUMBER(f);
    } else {
      const int t = BUS_FIND_INDEX(w.TOBUS);
      if (t > 0) w.BRAREA = BUS_GET_AREA_NUMBER(t);
    }
  }
  w.NORMAL = w.OVERL = w.EMERG = BRANCH_NO_RATING;
  // End status 1 closes both ends and any other value opens both. An inactive bus at either end
  // overrides this further down and opens both.
  w.BRKF = w.BRKT = end_status == 1 ? L_TRUE : L_FALSE;

  const int f = BUS_FIND_INDEX(w.FROMBUS);
  const int t = BUS_FIND_INDEX(w.TOBUS);
  const char* missing = "('Warning(Branch): Bus ',A9,' does not exist. Branch:',A20)";
  if (f == 0) {
    MSG_FORMAT_LINE(missing, {EXTNUM_TO_TEXT(w.FROMBUS), BRANCH_LABEL_TEXT(0)});
  } else if (BUS_IS_INACTIVE(f)) {
    w.BRKF = w.BRKT = L_FALSE;
  }
  if (t == 0) {
    MSG_FORMAT_LINE(missing, {EXTNUM_TO_TEXT(w.TOBUS), BRANCH_LABEL_TEXT(0)});
  } else if (BUS_IS_INACTIVE(t)) {
    w.BRKF = w.BRKT = L_FALSE;
  }
  // The return waits until both ends were looked up, so two missing buses give two warnings. No
  // branch is added, yet status stays OK.
  if (f == 0 || t == 0) return;
  branch_make_room(status);
  if (status != status::OK) return;
  ++BRANCH_COUNT;
  BRANCH[BRANCH_COUNT] = w;
  branch_grow_if_full(status);
}

void BRANCH_APPEND_COPY(int i, const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt,
                        int& status) {
  status = status::OK;
  if (!branch_valid_index(i)) {
    status = BRANCH_INDEX_INVALID;
    return;
  }
  // Room is made before the source is read, because growth can move the records. The source is
  // therefore addressed by index afterwards.
  branch_make_room(status);
  if (status != status::OK) return;
  ++BRANCH_COUNT;
  BRANCH_REC& r = BRANCH[BRANCH_COUNT];
  // Everything not set below is inherited, including the controlled bus and the ratings. No
  // validation runs, so the caller must pick a circuit id that is still free between the two
  // buses.
  r = BRANCH[i];
  r.FROMBUS = from_bus;
  r.TOBUS = to_bus;
  r.CKT = ckt;
  r.CIRCNUM = ID2_TO_INT(ckt.view());
  branch_grow_if_full(status);
}

void BRANCH_COMPACT() {
  const int old_count = branch_used();
  int n = 0;
  // Kept records move down in place, and since n never exceeds j no unread record is overwritten.
  // Of five branches with 2 and 4 dropped, 3 moves to 2 and 5 to 3, and the count becomes 3.
  for (int j = 1; j <= old_count; ++j) {
    const BRANCH_REC& r = BRANCH[j];
    if (IS_TRUE(r.MARK) || !BUS_EXISTS(r.FROMBUS) || !BUS_EXISTS(r.TOBUS)) continue;
    ++n;
    if (n != j) {
      // The companion tables share the branch index and must move together with the record.
      BRANCH[n] = BRANCH[j];
      BRANCHST[n] = BRANCHST[j];
      BRANCHD[n] = BRANCHD[j];
      BRANCHF[n] = BRANCHF[j];
    }
    BRANCH_REC& s = BRANCH[n];
    if (s.KIND == BRANCH_KIND_TAP_CHANGER) {
      if (!BUS_EXISTS(s.BC)) {
        // A tap changer whose controlled bus is gone stays in the table as a fixed tap.
        s.KIND = BRANCH_KIND_FIXED_TAP;
        s.CTLBUSIDX = 0;
      }
    } else {
      s.CTLBUSIDX = 0;
    }
  }
  // Indexes taken before this point may now name other branches. The adjacency entries are not
  // renumbered here, so they need a rebuild.
  BRANCH_COUNT = n;
  BRANCH_SELECT(0);
}

// ------------------------------------------------------------ jumper removal

namespace {

// The check and the build must have run for the merged case to be usable:
// besides severe statuses, a missing case-file service ends the run too,
// rather than reporting the jumpers as removed.
bool must_stop(int status) {
  return MSG_IS_SEVERE(status) || status == status::CASE_SERVICE_NOT_AVAILABLE;
}

}  // namespace

// A jumper whose buses cannot be merged (they are also joined by a branch
// other than a switch) is kept, with a warning, so that the two buses stay
// connected; only jumpers whose buses were merged are marked for removal.
void BRANCH_REMOVE_JUMPERS(int& status) {
  status = status::OK;
  MSG_BLANK_LINE();
  MSG_LINE("Removing Jumpers");
  for (int i = 1; i <= branch_used(); ++i) {
    const BRANCH_REC& r = BRANCH[i];
    if (r.KIND != BRANCH_KIND_JUMPER || !IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT) || IS_TRUE(r.MARK)) continue;
    // The ends are copied by value, so they stay as read whatever the merge does to the branch
    // record.
    const EXTNUM from = r.FROMBUS;
    const EXTNUM to = r.TOBUS;
    // The lower bus number survives, and with equal numbers the lower sub number: of 120/0 and
    // 120/2, 120/0 is kept.
    const bool keep_from = from.main < to.main || (from.main == to.main && from.sub < to.sub);
    const EXTNUM survivor = keep_from ? from : to;
    const EXTNUM removed = keep_from ? to : from;
    const int s_idx = BUS_FIND_INDEX(survivor);
    const int r_idx = BUS_FIND_INDEX(removed);
    if (s_idx != 0 && s_idx == r_idx) {
      // Both ends already became one bus through earlier merges.
      BRANCH_MARK(i);
      continue;
    }
    BUS_MERGE(survivor, removed, L_FALSE, status);
    if (MSG_IS_SEVERE(status)) return;
    // Whether the merge took place is read from the removed bus, not from status, as only severe
    // statuses return above.
    if (r_idx != 0 && s_idx != 0 && !IS_TRUE(BUS[r_idx].DELETED)) {
      MSG_FORMAT_LINE("('Warning(Branch): Jumper ',A20,' kept, its buses cannot be merged')",
                      {BRANCH_LABEL_TEXT(i)});
      continue;
    }
    BRANCH_MARK(i);
  }
  // Lesser statuses of the merges are dropped so that they cannot be taken for a result of the
  // check. The marked jumpers stay in the table until BRANCH_COMPACT skips them.
  status = status::OK;
  CASE_DATA_CHECK(status);
  if (must_stop(status)) return;
  status = status::OK;
  NETWORK_BUILD_AFTER_READ(status);
  if (must_stop(status)) return;
  status = status::OK;
  MSG_LINE("Jumpers Removed");
  MSG_BLANK_LINE();
}

// ------------------------------------------------------------ bus changes

void BRANCH_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  for (int k = 1; k <= branch_used(); ++k) {
    BRANCH_REC& r = BRANCH[k];
    // The three fields are tested one by one because a tap changer can control its own end: 10 -
    // 20 controlling 20 becomes 10 - 25 controlling 25 when 20 is renumbered to 25.
    if (r.FROMBUS == old_bus) r.FROMBUS = new_bus;
    if (r.TOBUS == old_bus) r.TOBUS = new_bus;
    if (r.BC == old_bus) r.BC = new_bus;
  }
}

void BRANCH_SPLIT_MOVE(const EXTNUM& old_bus, const EXTNUM& new_bus, bool add_jumper, int area,
                       int zone, std::span<const int> branches, int& status) {
  status = status::OK;
  const int o = BUS_FIND_INDEX(old_bus);
  const int n = BUS_FIND_INDEX(new_bus);
  if (o == 0 || n == 0 || o == n) return;
  for (const int b : branches) {
    if (!branch_valid_index(b)) continue;
    // Both calls come before the ends are changed, while the branch still carries old_bus.
    TCSC_RENUMBER_BUS(b, old_bus, new_bus);
    ULTC_RESOLVE_BRANCH(b, old_bus, new_bus);
    BRANCH_REC& r = BRANCH[b];
    if (r.FROMBUS == old_bus) r.FROMBUS = new_bus;
    if (r.TOBUS == old_bus) r.TOBUS = new_bus;
  }
  // Control follows the split for all branches that controlled the old bus, not just for the moved
  // ones.
  for (int k = 1; k <= branch_used(); ++k) {
    if (BRANCH[k].BC == old_bus) BRANCH[k].BC = new_bus;
  }
  if (add_jumper) {
    // The jumper is a closed branch of the smallest impedance: with PRM_ZMIN at 0.0001 its
    // susceptance is -10000. When area is 0, it takes the area of the new bus.
    BRANCH_ADD_FROM_DATA(old_bus, new_bus, 0.0, -1.0 / PRM_ZMIN, 1, BRANCH_KIND_JUMPER, area, zone, 1,
                         status);
  }
}

void BRANCH_RECONNECT_BUS(const EXTNUM& keep, const EXTNUM& remove, bool report) {
  const int r = BUS_FIND_INDEX(remove);
  const int k = BUS_FIND_INDEX(keep);
  if (r == 0 || k == 0 || r == k) return;

  // Circuit clashes with the branches the kept bus already has.
  for (int e = branch_first_entry(r); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    const int o = NET_ENTRY_OTHER_BUS(e);
    bool clash = false;
    int m = 0;
    for (int f = branch_first_entry(k); f > 0; f = NET_ENTRY_NEXT(f)) {
      if (NET_ENTRY_OTHER_BUS(f) != o) continue;
      const int b2 = NET_ENTRY_BRANCH(f);
      if (BRANCH[b2].CKT == BRANCH[b].CKT) {
        clash = true;
        m = std::max(m, ID2_TO_INT(BRANCH[b2].CKT.view()));
      }
    }
    if (!clash) continue;
    const FText<2> old_id = BRANCH[b].CKT;
    const FText<2> new_id = branch_ckt_from_int(m + 1);
    if (report) {
      const bool removed_is_to = BRANCH[b].TOBUS == remove;
      // The ends are not rewritten yet, so the warning puts in the kept bus to show the branch as
      // it will be after the merge.
      const EXTNUM a = removed_is_to ? BRANCH[b].FROMBUS : keep;
      const EXTNUM c = removed_is_to ? keep : BRANCH[b].TOBUS;
      MSG_FORMAT_LINE("('Warning(Branch): Circ.# ',A2,' changed to ',A2,' at branch: ',A9,' - ',A9)",
                      {old_id, new_id, EXTNUM_TO_TEXT(a), EXTNUM_TO_TEXT(c)});
    }
    BRANCH[b].CKT = new_id;
  }

  for (int e = branch_first_entry(r); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int b = NET_ENTRY_BRANCH(e);
    TCSC_RENUMBER_BUS(b, remove, keep);
    ULTC_RESOLVE_BRANCH(b, remove, keep);
    if (BRANCH[b].FROMBUS == remove) BRANCH[b].FROMBUS = keep;
    if (BRANCH[b].TOBUS == remove) BRANCH[b].TOBUS = keep;
  }
  for (int j = 1; j <= branch_used(); ++j) {
    // Any branch in the table may control the removed bus, so the adjacency list of that bus is
    // not enough here.
    if (BRANCH[j].BC == remove) BRANCH[j].BC = keep;
  }

  // The removed bus's list goes after the kept bus's last entry.
  const int head_r = branch_first_entry(r);
  if (head_r != 0 && k <= NET_POINT.capacity()) {
    int last = NET_POINT[k];
    if (last == 0) {
      NET_POINT[k] = head_r;
    } else {
      while (NET[last].NEXT != 0) last = NET[last].NEXT;
      NET[last].NEXT = head_r;
    }
    // Without this both buses would start walks into the same entries.
    NET_POINT[r] = 0;
  }
}

// ------------------------------------------------------------ circuit ids

void BRANCH_FIX_DUPLICATE_CIRCUITS(int n) {
  const int buses = std::min(n, NET_POINT.capacity());
  for (int p = 1; p <= buses; ++p) {
    // m lives for the whole walk of one bus, so new ids keep rising. Three parallel branches with
    // circuit 1 become 2, 3 and 1: each is compared only with later entries, and the last one
    // keeps its id.
    int m = 0;
    for (int e = branch_first_entry(p); e > 0; e = NET_ENTRY_NEXT(e)) {
      const int b = NET_ENTRY_BRANCH(e);
      const int o = NET_ENTRY_OTHER_BUS(e);
      bool dup = false;
      for (int f = NET_ENTRY_NEXT(e); f > 0; f = NET_ENTRY_NEXT(f)) {
        if (NET_ENTRY_OTHER_BUS(f) != o) continue;
        const int b2 = NET_ENTRY_BRANCH(f);
        if (BRANCH[b2].CKT == BRANCH[b].CKT) {
          dup = true;
          m = std::max(m, ID2_TO_INT(BRANCH[b2].CKT.view()));
        }
      }
      if (dup) {
        ++m;
        BRANCH[b].CKT = branch_ckt_from_int(m);
      }
    }
  }
}

void BRANCH_SET_CIRCUIT_NUMBER(int i) {
  if (!branch_valid_index(i)) return;
  BRANCH_REC& r = BRANCH[i];
  const int own = ID2_TO_INT(r.CKT.view());
  // A circuit id that reads as a number decides. Otherwise the branch gets one more than the
  // highest number among its parallels: beside circuits 1 and 3 it becomes 4. The text in CKT is
  // not changed.
  if (own != 0) {
    r.CIRCNUM = own;
    return;
  }
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  int m = 0;
  if (f > 0) {
    for (int e = branch_first_entry(f); e > 0; e = NET_ENTRY_NEXT(e)) {
      // The branch meets itself in this list, but its own id counts as 0 and cannot raise the
      // maximum.
      if (NET_ENTRY_OTHER_BUS(e) != t) continue;
      m = std::max(m, ID2_TO_INT(BRANCH[NET_ENTRY_BRANCH(e)].CKT.view()));
    }
  }
  r.CIRCNUM = m + 1;
}

void BRANCH_RENUMBER_CIRCUITS() {
  const int buses = std::min(BUS_COUNT(), NET_POINT.capacity());
  for (int p = 1; p <= buses; ++p) {
    for (int e = branch_first_entry(p); e > 0; e = NET_ENTRY_NEXT(e)) {
      const int b = NET_ENTRY_BRANCH(e);
      // Negative numbers mark branches already handled, so the walk from the other end skips them.
      // A branch with number 0 starts no group of its own.
      if (BRANCH[b].CIRCNUM <= 0) continue;
      BRANCH[b].CIRCNUM = -1;
      int next = -2;
      const int o = NET_ENTRY_OTHER_BUS(e);
      for (int f = NET_ENTRY_NEXT(e); f > 0; f = NET_ENTRY_NEXT(f)) {
        if (NET_ENTRY_OTHER_BUS(f) != o) continue;
        // Three parallel branches get -1, -2 and -3 in list order, and the last loop turns them
        // into circuits 1, 2 and 3.
        BRANCH[NET_ENTRY_BRANCH(f)].CIRCNUM = next--;
      }
    }
  }
  // The signs are turned only after all buses were walked, because until then they tell finished
  // branches from open ones.
  for (int k = 1; k <= branch_used(); ++k) {
    BRANCH_REC& r = BRANCH[k];
    if (r.CIRCNUM < 0) {
      r.CIRCNUM = -r.CIRCNUM;
      r.CKT = branch_ckt_from_int(r.CIRCNUM);
    }
  }
}

}  // namespace kelvora
