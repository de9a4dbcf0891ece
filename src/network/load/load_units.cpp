// Load units: adding, chaining, lookup, editing, removal, and keeping the
// chains right when buses are renumbered, merged or removed. Every change of
// a bus's units re-totals the bus. (The units moved by a split carry their
// dynamic data along: files/case_edit/.)

#include <algorithm>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "network/load/load.h"
#include "network/load/load_internal.h"

namespace kelvora {

using load_detail::bus_ok;
using load_detail::walk_chain;

namespace load_detail {

void relink_all() {
  for (int i = 1; i <= LOAD.capacity(); ++i) LOAD[i].LIST = 0;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    const int i = BUS_FIND_INDEX(LOADUNIT[u].BUS);
    if (i > 0 && bus_ok(i)) {
      LOADUNIT_LINK(i, u);
      LOAD_SUM_UNITS(i);
    }
  }
}

}  // namespace load_detail

void LOADUNIT_ADD_FROM_TEMP(int& status) {
  status = status::OK;
  const int n = LOADUNIT_COUNT + 1;
  // The table keeps a free record after the last unit; a failed growth
  // leaves the count as it was so that no index names a missing record.
  while (n >= LOADUNIT.capacity() || n >= LOADUNIT_CAPACITY) {
    LOADUNIT_GROW(status);
    if (status != status::OK) return;
  }
  LOADUNIT_COUNT = n;
  LOADUNIT[n] = LOADUNIT_TEMP;
  // A unit added after an operating point was saved keeps, on a restore of
  // that slot, what it was added with rather than what the staged record carried.
  LOADUNIT_REC& l = LOADUNIT[n];
  l.STB.fill(l.STATUS);
  l.PCB.fill(l.PL);
  l.QCB.fill(l.QL);
  const int i = BUS_FIND_INDEX(l.BUS);
  if (i > 0 && bus_ok(i)) {
    LOADUNIT_LINK(i, n);
    LOAD_SUM_UNITS(i);
  }
}

void LOADUNIT_ADD(const EXTNUM& bus, double pl, double ql, double fip, double fzp, double fiq, double fzq, int area,
                  int zone, LOGICAL in_service, int& status) {
  LOADUNIT_REC& t = LOADUNIT_TEMP;
  t.BUS = bus;
  t.PL = pl;
  t.QL = ql;
  t.FIP = fip;
  t.FZP = fzp;
  t.FIQ = fiq;
  t.FZQ = fzq;
  t.AREA = area;
  t.ZONE = zone;
  t.STATUS = in_service;
  t.ID = FText<2>("1 ");
  LOADUNIT_ADD_FROM_TEMP(status);
}

void LOADUNIT_ADD_DEFAULT(const EXTNUM& bus, int& status) {
  LOADUNIT_ADD(bus, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, status);
}

void LOADUNIT_TEMP_TO_PU() {
  LOADUNIT_TEMP.PL /= SYSTEM_MVA_BASE;
  LOADUNIT_TEMP.QL /= SYSTEM_MVA_BASE;
}

void LOADUNIT_LINK(int i, int u) {
  if (!bus_ok(i) || u < 1 || u > LOADUNIT.capacity()) return;
  LOADUNIT[u].NEXT = 0;
  if (LOAD[i].LIST == 0) {
    LOAD[i].LIST = u;
    return;
  }
  int last = 0;
  walk_chain(i, [&](int v) {
    last = v;
    return true;
  });
  if (last > 0 && last != u) LOADUNIT[last].NEXT = u;
}

void LOADUNIT_RELINK_ALL() { load_detail::relink_all(); }

int LOADUNIT_FIND(const EXTNUM& bus, const FText<2>& id) {
  if (!BUS_EXISTS(bus)) return 0;
  int found = 0;
  walk_chain(BUS_FIND_INDEX(bus), [&](int u) {
    if (LOADUNIT[u].ID == id) {
      found = u;
      return false;
    }
    return true;
  });
  return found;
}

void LOADUNIT_GET_KEY(int u, EXTNUM& bus, FText<2>& id) {
  if (u < 1 || u > LOADUNIT.capacity()) return;
  bus = LOADUNIT[u].BUS;
  id = LOADUNIT[u].ID;
}

int LOADUNIT_ID_STATUS(const EXTNUM& bus, const FText<2>& id) {
  if (id.blank()) return 1;
  return LOADUNIT_FIND(bus, id) > 0 ? 2 : 0;
}

void LOAD_CHECK_DUP_IDS() {
  const int i = BUS_FIND_INDEX(LOADUNIT_TEMP.BUS);
  if (i < 1) return;
  const FText<9> label = EXTNUM_TO_TEXT(LOADUNIT_TEMP.BUS);
  walk_chain(i, [&](int u) {
    if (LOADUNIT[u].ID == LOADUNIT_TEMP.ID)
      MSG_FORMAT_LINE("('Warning(Load): Loads at Bus ',A9,' with the same Id')", {label});
    return true;
  });
}

void LOADUNIT_EDIT_APPLY(const EXTNUM& bus, const FText<2>& id) {
  const int i = BUS_FIND_INDEX(bus);
  const LOADUNIT_REC& t = LOADUNIT_TEMP;
  walk_chain(i, [&](int u) {
    LOADUNIT_REC& l = LOADUNIT[u];
    if (!(l.ID == id)) return true;
    l.AREA = t.AREA;
    l.ZONE = t.ZONE;
    l.STATUS = t.STATUS;
    l.PL = t.PL;
    l.QL = t.QL;
    l.FIP = t.FIP;
    l.FZP = t.FZP;
    l.FIQ = t.FIQ;
    l.FZQ = t.FZQ;
    return false;
  });
  LOAD_SUM_UNITS(i);
}

void LOADUNIT_DELETE(int i, const FText<2>& id, int& status) {
  status = status::OK;
  walk_chain(i, [&](int u) {
    if (!(LOADUNIT[u].ID == id)) return true;
    LOADUNIT[u].BUS = EXTNUM_FROM_INT(0);
    return false;
  });
  LOADUNIT_COMPACT(status);
  if (status != status::OK) return;
  LOAD_SUM_UNITS(i);
}

void LOADUNIT_DETACH_BUS(const EXTNUM& bus) {
  const int i = BUS_FIND_INDEX(bus);
  if (!bus_ok(i)) return;
  walk_chain(i, [&](int u) {
    LOADUNIT[u].BUS = EXTNUM_FROM_INT(0);
    return true;
  });
  LOAD[i].LIST = 0;
}

// Compaction keeps its transfer copy local: LOADUNITT may hold a backup.
void LOADUNIT_COMPACT(int& status) {
  status = status::OK;
  Table<LOADUNIT_REC> kept;
  if (!kept.allocate(LOADUNIT.capacity(), LOADUNIT_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  int k = 0;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u)
    if (BUS_FIND_INDEX(LOADUNIT[u].BUS) > 0) kept[++k] = LOADUNIT[u];
  for (int u = 1; u <= LOADUNIT.capacity(); ++u) LOADUNIT[u] = kept[u];
  LOADUNIT_COUNT = k;
  load_detail::relink_all();
}

void LOAD_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  bool changed = false;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    if (EXTNUM_EQUAL(LOADUNIT[u].BUS, old_bus)) {
      LOADUNIT[u].BUS = new_bus;
      changed = true;
    }
  }
  if (changed) load_detail::relink_all();
}

void LOADUNIT_FIX_IDS(const EXTNUM& target, const EXTNUM& source, bool report) {
  const int it = BUS_FIND_INDEX(target);
  const int is = BUS_FIND_INDEX(source);
  // A bus merged into itself has nothing to move; renaming its ids would be wrong.
  if (it < 1 || is < 1 || it == is) return;

  int n = ID_LARGEST_NUMERIC([&](auto&& f) { walk_chain(it, [&](int t) { return f(LOADUNIT[t].ID.view()); }); });
  const FText<9> label = EXTNUM_TO_TEXT(target);
  bool any = false;
  walk_chain(is, [&](int f) {
    any = true;
    bool clash = false;
    walk_chain(it, [&](int t) {
      if (LOADUNIT[t].ID == LOADUNIT[f].ID) {
        clash = true;
        return false;
      }
      return true;
    });
    if (!clash) return true;
    ++n;
    if (report)
      MSG_FORMAT_LINE("('Warning(Gen):Unit Id ',A2,' changed to ',I2,' at bus: ',A9)", {LOADUNIT[f].ID, n, label});
    LOADUNIT[f].ID = ID2_FROM_INT(n);
    return true;
  });
  if (!any) return;
  walk_chain(is, [&](int f) {
    LOADUNIT[f].BUS = target;
    return true;
  });
  load_detail::relink_all();
  LOAD_SUM_UNITS(is);
}

}  // namespace kelvora
