// The swing list and the checks that make bus types agree with generation.

#include "network/bus/swing.h"

#include <vector>

#include "core/params.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"

namespace kelvora {

FixedTable<SwingEntry, SWINGLIST_CAPACITY> SWINGLIST;

int SWINGLIST_COUNT() { return SWINGLIST.count(); }

// Only the counts are reset; the old entries stay in place and must not be read past the count.
void SWINGLIST_CLEAR() {
  SWINGLIST.set_count(0);
  SWING_AUTO_COUNT = 0;
}

bool SWINGLIST_APPEND(int i, int entry_type, double pg) {
  if (SWINGLIST.count() >= SWINGLIST_CAPACITY) return false;
  const int k = SWINGLIST.count() + 1;
  SWINGLIST.set_count(k);
  SWINGLIST[k] = SwingEntry{i, entry_type, pg};
  return true;
}

// Completes the list rather than starting over: entries already there are kept, those chosen by
// the island check included. A caller wanting a list from the bus types alone clears it first.
void SWINGLIST_BUILD(int& status) {
  status = 0;
  const int n = BUS.count();
  // Buses already listed, so that completing the list stays linear.
  std::vector<char> listed(static_cast<std::size_t>(n) + 1, 0);
  if (SWINGLIST.count() == 0) {
    for (int k = 1; k <= SWINGLIST_CAPACITY; ++k) SWINGLIST[k].BUS = 0;
  } else {
    for (int k = 1; k <= SWINGLIST.count(); ++k) {
      const int b = SWINGLIST[k].BUS;
      if (b >= 1 && b <= n) listed[static_cast<std::size_t>(b)] = 1;
    }
  }
  for (int i = 1; i <= n; ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::TB);
    if (BUS[i].TB != 3 || listed[static_cast<std::size_t>(i)]) continue;
    if (!SWINGLIST_APPEND(i, 3, GEN[i].PG)) {
      if (PRM_CONTROL_LOG) {
        netimpl::msg("('Error(Bus): Maximum Number of Swing/Isolated Buses (',I5,') exceeded.')",
                     {SWINGLIST_CAPACITY});
      }
      status = status::SWINGLIST_FULL;
    }
  }
}

// Compacts in place. The write position never passes the read position, so no entry is overwritten
// before it is read. Entries of another type stay whatever their bus has become.
void SWINGLIST_DROP_FORMER_SWINGS() {
  const int n = SWINGLIST.count();
  int kept = 0;
  for (int k = 1; k <= n; ++k) {
    const SwingEntry e = SWINGLIST[k];
    const bool former = e.TYPE == 3 && (e.BUS < 1 || e.BUS > BUS.count() || BUS[e.BUS].TB != 3);
    if (former) continue;
    SWINGLIST[++kept] = e;
  }
  for (int k = kept + 1; k <= n; ++k) SWINGLIST[k].BUS = 0;
  SWINGLIST.set_count(kept);
}

// The first entry in list order wins when an island has several; 0 means none.
int SWINGLIST_FIND(int island_code) {
  for (int k = 1; k <= SWINGLIST.count(); ++k) {
    const int b = SWINGLIST[k].BUS;
    if (b >= 1 && b <= BUS.count() && BUS[b].ISLAND == island_code) return b;
  }
  return 0;
}

// Must run before SWINGLIST_BUILD, which would otherwise list a type 3 bus that has no units.
void BUS_DEMOTE_PV_WITHOUT_GEN() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if ((BUS[i].TB == 2 || BUS[i].TB == 3) && GEN[i].LIST <= 0) {
      BUS[i].TB = 0;
      BUS[i].TIPO = eq::LOAD;
    }
  }
}

void SWING_CHECK_GEN() {
  for (int v = 1; v <= BUS.count(); ++v) {
    BusRecord& b = BUS[v];
    const int u = GEN[v].LIST;
    // A reactive range of 0.001 or less cannot hold a voltage, so the bus becomes a load bus,
    // except a swing bus, which is still needed as such.
    if (u <= 0 || GEN[v].QMAX - GEN[v].QMIN <= 0.001) {
      if (b.TB != 3) b.TB = 0;
      continue;
    }
    if (b.TB != 0) continue;
    b.TB = 2;
    GENUNIT_REC& unit = GENUNIT[u];
    // The first unit in the bus's list decides which bus is regulated.
    const int r = BUS_FIND_INDEX(unit.CTRLBUS);
    if (r == 0 || unit.CTRLBUS == b.NUM) {
      unit.CTRLBUS = b.NUM;
      b.CNTRB = b.NUM;
      b.REGBUS = v;
    } else if (BUS[r].TB != 2 && BUS[r].TB != 3) {
      // Remote control is accepted only when the target is not itself of type 2 or 3; otherwise
      // the bus regulates itself, while the unit keeps its CTRLBUS.
      b.CNTRB = unit.CTRLBUS;
      b.REGBUS = r;
    } else {
      b.CNTRB = b.NUM;
      b.REGBUS = v;
    }
  }
}

}  // namespace kelvora
