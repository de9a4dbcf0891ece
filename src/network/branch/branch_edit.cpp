// Edits of the branch table: commit of the staged record, branches built from
// a few values, copies, compaction, branch ends of a renumbered bus and
// circuit ids. (Jumper removal and the branch moves of a split or merge are
// case edits: files/case_edit/.)

#include <algorithm>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "core/strings.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/branch/branch_validate.h"
#include "network/branch/branch_internal.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "network/groups/substation.h"

namespace kelvora {

// ------------------------------------------------------------ growth

void branch_grow_if_full(int& status) {
  status = status::OK;
  if (BRANCH_COUNT < BRANCH_CAPACITY) return;
  const int old_capacity = BRANCH_CAPACITY;
  int new_capacity = old_capacity;
  BRANCH_GROW(status, old_capacity, new_capacity);
  if (status != status::OK) return;
  NET_RESIZE(new_capacity, old_capacity, status);
  if (status != status::OK) return;
  AREANET_RESIZE(old_capacity, new_capacity, status);
  if (status != status::OK) return;
  SBTNET_RESIZE(old_capacity, new_capacity, status);
  if (status != status::OK) return;
  BRANCH_CAPACITY = new_capacity;
}

// A table that was never sized for this case (or lost its spare record)
// grows before the record is stored rather than writing past its end. The
// growth resets the work record, which here is still to be stored: it is
// kept across the growth.
void branch_make_room(int& status) {
  status = status::OK;
  if (BRANCH_COUNT + 1 <= BRANCH.capacity() && BRANCH_COUNT + 1 <= BRANCH_CAPACITY) return;
  if (BRANCH_CAPACITY < BRANCH_COUNT) BRANCH_CAPACITY = BRANCH_COUNT;
  const int saved = BRANCH_COUNT;
  const BRANCH_REC staged = BRANCH_TEMP;
  BRANCH_COUNT = BRANCH_CAPACITY;
  branch_grow_if_full(status);
  BRANCH_COUNT = saved;
  BRANCH_TEMP = staged;
}

// ------------------------------------------------------------ add, store, copy

void BRANCH_APPEND_CURRENT(int& status) {
  BRANCH_VALIDATE(0, status);
  if (status != status::OK) return;
  branch_make_room(status);
  if (status != status::OK) return;
  ++BRANCH_COUNT;
  BRANCH[BRANCH_COUNT] = BRANCH_TEMP;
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
  BRANCH[i] = BRANCH_TEMP;
}

// The work record starts from the default record, so nothing of a branch
// staged earlier (its controlled bus, its end shunts) leaks into this one;
// the end totals match its zero charging until the next validation.
void BRANCH_ADD_FROM_DATA(const EXTNUM& from_bus, const EXTNUM& to_bus, double g, double b,
                          int circuit_number, int kind, int area, int zone, int end_status,
                          int& status) {
  status = status::OK;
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
  branch_make_room(status);
  if (status != status::OK) return;
  ++BRANCH_COUNT;
  BRANCH_REC& r = BRANCH[BRANCH_COUNT];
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
  for (int j = 1; j <= old_count; ++j) {
    const BRANCH_REC& r = BRANCH[j];
    if (IS_TRUE(r.MARK) || !BUS_EXISTS(r.FROMBUS) || !BUS_EXISTS(r.TOBUS)) continue;
    ++n;
    if (n != j) {
      BRANCH[n] = BRANCH[j];
      BRANCHST[n] = BRANCHST[j];
      BRANCHD[n] = BRANCHD[j];
      BRANCHF[n] = BRANCHF[j];
    }
    BRANCH_REC& s = BRANCH[n];
    if (s.KIND == BRANCH_KIND_TAP_CHANGER) {
      if (!BUS_EXISTS(s.BC)) {
        s.KIND = BRANCH_KIND_FIXED_TAP;
        s.CTLBUSIDX = 0;
      }
    } else {
      s.CTLBUSIDX = 0;
    }
  }
  BRANCH_COUNT = n;
  BRANCH_SELECT(0);
}

// ------------------------------------------------------------ bus changes

void BRANCH_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  for (int k = 1; k <= branch_used(); ++k) {
    BRANCH_REC& r = BRANCH[k];
    if (r.FROMBUS == old_bus) r.FROMBUS = new_bus;
    if (r.TOBUS == old_bus) r.TOBUS = new_bus;
    if (r.BC == old_bus) r.BC = new_bus;
  }
}

// ------------------------------------------------------------ circuit ids

void BRANCH_FIX_DUPLICATE_CIRCUITS(int n) {
  const int buses = std::min(n, NET_POINT.capacity());
  for (int p = 1; p <= buses; ++p) {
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
  if (own != 0) {
    r.CIRCNUM = own;
    return;
  }
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  // The largest non-zero id of the parallels, a negative one too; 0 when
  // none has one, so the branch takes 1.
  int m = 0;
  if (f > 0) {
    for (int e = branch_first_entry(f); e > 0; e = NET_ENTRY_NEXT(e)) {
      if (NET_ENTRY_OTHER_BUS(e) != t) continue;
      const int v = ID2_TO_INT(BRANCH[NET_ENTRY_BRANCH(e)].CKT.view());
      if (v != 0 && (m == 0 || v > m)) m = v;
    }
  }
  r.CIRCNUM = m + 1;
}

void BRANCH_RENUMBER_CIRCUITS() {
  const int buses = std::min(BUS_COUNT(), NET_POINT.capacity());
  for (int p = 1; p <= buses; ++p) {
    for (int e = branch_first_entry(p); e > 0; e = NET_ENTRY_NEXT(e)) {
      const int b = NET_ENTRY_BRANCH(e);
      if (BRANCH[b].CIRCNUM <= 0) continue;
      BRANCH[b].CIRCNUM = -1;
      int next = -2;
      const int o = NET_ENTRY_OTHER_BUS(e);
      for (int f = NET_ENTRY_NEXT(e); f > 0; f = NET_ENTRY_NEXT(f)) {
        if (NET_ENTRY_OTHER_BUS(f) != o) continue;
        BRANCH[NET_ENTRY_BRANCH(f)].CIRCNUM = next--;
      }
    }
  }
  for (int k = 1; k <= branch_used(); ++k) {
    BRANCH_REC& r = BRANCH[k];
    if (r.CIRCNUM < 0) {
      r.CIRCNUM = -r.CIRCNUM;
      r.CKT = branch_ckt_from_int(r.CIRCNUM);
    }
  }
}

}  // namespace kelvora
