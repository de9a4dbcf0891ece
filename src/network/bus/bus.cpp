// Bus table storage, the whole-case backup and the two store routines.

#include "network/bus/bus.h"

#include <algorithm>
#include <vector>

#include "core/params.h"
#include "core/status.h"
#include "network/groups/area.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"

namespace kelvora {

Table<BusRecord> BUS;
Table<BusSlots> BUSST;
BusRecord BUS_WORK;
Table<BusRecord> BUST;
Table<BusSlots> BUSTST;
std::int32_t SWING_AUTO_COUNT = 0;

namespace {

// The capacity every per-bus table agrees on. It moves only when a growth of
// all of them succeeded, so a failed growth is retried by the next store.
int bus_capacity = 0;

struct BusBackupState {
  int bus_count = 0;
  int swing_count = 0;
  int swing_auto = 0;
  std::vector<SwingEntry> swing;
};
BusBackupState backup;

// Grows BUS and every per-bus table from old_cap to new_cap, in the fixed order.
void grow_per_bus_tables(int old_cap, int& status) {
  int new_cap = old_cap + BUS_GROWTH_STEP;
  BUS_GROW(old_cap, new_cap, status);
  if (status == 0) GEN_GROW(old_cap, new_cap, status);
  if (status == 0) SHT_GROW(old_cap, new_cap, status);
  if (status == 0) LOAD_GROW(old_cap, new_cap, status);
  if (status == 0) NET_POINT_GROW(new_cap, old_cap, status);
  if (status == 0) LINKAREABUS_GROW(old_cap, new_cap, status);
  if (status == 0) LINKSBTBUS_GROW(old_cap, new_cap, status);
  if (status == 0) {
    bus_capacity = new_cap;
  } else {
    MSG_LINE("Error(Bus): Unable to increase memory allocation!");
  }
}

}  // namespace

int BUS_COUNT() { return BUS.count(); }
int BUS_CAPACITY() { return bus_capacity; }

void BUS_ALLOC(int n, int& status) {
  status = 0;
  bus_capacity = 0;
  // A new table holds no bus, so the index must name none. Every record is
  // replaced by the default one (no same-number link) or freed below, so the
  // old records need no walk of their own.
  NE2NI_CLEAR_INDEX();
  BUS_DEFAULT_STAGED();
  if (!BUS.allocate(std::max(n, 0), BUS_WORK) || !BUSST.allocate(std::max(n, 0), BusSlots{})) {
    BUS.release();
    BUSST.release();
    status = status::ALLOC_FAILED;
    return;
  }
  bus_capacity = std::max(n, 0);
}

void BUS_FREE(int& status) {
  status = 0;
  NE2NI_CLEAR();
  BUS.release();
  BUSST.release();
  bus_capacity = 0;
}

// The table is enlarged in place; the whole-case backup copies BUST/BUSTST
// are never used as scratch space, so a backup survives any growth.
void BUS_GROW(int old_capacity, int& new_capacity, int& status) {
  status = 0;
  new_capacity = old_capacity + BUS_GROWTH_STEP;
  const int target = std::max(new_capacity, BUS.capacity());
  if (!BUS.grow_to(target, BusRecord{}) || !BUSST.grow_to(target, BusSlots{})) {
    status = status::ALLOC_FAILED;
  }
}

void BUS_BACKUP(int& capacity, int& status) {
  status = 0;
  capacity = bus_capacity;
  backup.bus_count = BUS.count();
  if (BUS.allocated()) {
    if (!BUST.copy_from(BUS) || !BUSTST.copy_from(BUSST)) {
      BUST.release();
      BUSTST.release();
      status = status::ALLOC_FAILED;
      return;
    }
  } else {
    BUST.release();
    BUSTST.release();
  }
  backup.swing_count = SWINGLIST.count();
  backup.swing_auto = SWING_AUTO_COUNT;
  backup.swing.assign(SWINGLIST_CAPACITY, SwingEntry{});
  for (int k = 1; k <= SWINGLIST_CAPACITY; ++k) backup.swing[static_cast<std::size_t>(k - 1)] = SWINGLIST[k];
}

// When the table grew after the backup, the records of the backup go back
// into the larger table and the records above them become free slots again:
// the other per-bus tables keep their larger size, so the capacity stays.
void BUS_RESTORE_BACKUP(int& status) {
  status = 0;
  if (BUST.allocated()) {
    if (BUS.capacity() <= BUST.capacity()) {
      if (!BUS.copy_from(BUST) || !BUSST.copy_from(BUSTST)) {
        status = status::ALLOC_FAILED;
        return;
      }
      bus_capacity = std::max(bus_capacity, BUS.capacity());
    } else {
      const BusRecord fill{};
      for (int i = 1; i <= BUS.capacity(); ++i) {
        BUS[i] = i <= BUST.capacity() ? BUST[i] : fill;
        if (i <= BUSTST.capacity()) BUSST[i] = BUSTST[i];
      }
    }
    BUS.set_count(std::min(backup.bus_count, BUS.capacity()));
  } else {
    BUS.release();
    BUSST.release();
    bus_capacity = 0;
  }
  BUST.release();
  BUSTST.release();
  if (!backup.swing.empty()) {
    for (int k = 1; k <= SWINGLIST_CAPACITY; ++k) SWINGLIST[k] = backup.swing[static_cast<std::size_t>(k - 1)];
  }
  SWINGLIST.set_count(std::clamp(backup.swing_count, 0, SWINGLIST_CAPACITY));
  SWING_AUTO_COUNT = backup.swing_auto;
  // Buses stored after the backup are gone: the index must not name them.
  NE2NI_REBUILD();
}

void BUS_DEFAULT_STAGED() { BUS_WORK = BusRecord{}; }

namespace netimpl {

void bus_check_record(BusRecord& r) {
  const FText<9> label = EXTNUM_TO_TEXT(r.NUM);
  if (r.TB < 0 || r.TB > 3) {
    msg("('Warning(Bus): Bus ',A9,' with invalid bus type (default to load bus)')", {label});
    r.TB = 0;
  }
  r.TIPO = r.TB;
  if (r.AREA < 1 || r.AREA > 999) r.AREA = 999;
  if (r.ZONE < 1 || r.ZONE > 1000) r.ZONE = 1;
  if (r.UM < PRM_VCHECK_MIN) {
    msg("('Warning(Bus): Voltage at bus ',A9,' is very low')", {label});
  } else if (r.UM > PRM_VCHECK_MAX) {
    msg("('Warning(Bus): Voltage at bus ',A9,' is very high')", {label});
  }
  r.VCLO = 0.0;
  r.VCHI = 0.0;
  bus_shunt_in_effect(r);
  if (!(r.KV > 0.0)) r.KV = 1.0;
  if (r.VSPEC == 0.0) r.VSPEC = r.UM;
  r.U2 = r.UM * r.UM;
}

}  // namespace netimpl

void BUS_TABLE_ADD(int& status) {
  status = 0;
  BUS_WORK.UA *= netimpl::DEG_TO_RAD;
  const FText<9> label = EXTNUM_TO_TEXT(BUS_WORK.NUM);
  if (BUS_FIND_INDEX_ALT(BUS_WORK.NUM) != 0) {
    netimpl::msg("('Error(Bus): Bus ',A9,' already exists')", {label});
    status = status::BUS_ALREADY_EXISTS;
  }
  netimpl::bus_check_record(BUS_WORK);
  if (status != 0) return;

  // A table left full by a failed growth gets another attempt before the store.
  if (BUS.count() >= bus_capacity) {
    grow_per_bus_tables(bus_capacity, status);
    if (status != 0) return;
  }
  const int k = BUS.count() + 1;
  BUS.set_count(k);
  BUS[k] = BUS_WORK;
  const int sub = BUS_WORK.NUM.sub >= 0 ? BUS_WORK.NUM.sub : NE2NI_NO_SUB;
  if (NE2NI_INSERT(k, BUS_WORK.NUM.main, sub) != 0) {
    status = status::BUS_INDEX_REFUSED;
    netimpl::msg("('Error(Bus): Bus ID ',A9,' is invalid and has been discarded!')", {label});
    BUS[k] = BusRecord{};
    BUS.set_count(k - 1);
    return;
  }
  if (BUS.count() >= bus_capacity) grow_per_bus_tables(bus_capacity, status);
}

void BUS_STORE_STAGED(int& status) { BUS_TABLE_ADD(status); }

void BUS_READ_RECORD(const EXTNUM& num, std::string_view name, double vm, double angle_deg, int type, int area,
                     int zone, LOGICAL star_point, LOGICAL bus_status, int& status) {
  status = 0;
  BUS_WORK.NUM = num;
  BUS_WORK.NAME = name;
  BUS_WORK.VMIN = PRM_VBAND_LOW;
  BUS_WORK.VMAX = PRM_VBAND_HIGH;
  BUS_WORK.KV = 1.0;
  BUS_WORK.GC = 0.0;
  BUS_WORK.BC = 0.0;
  BUS_WORK.OWNER = 1;
  BUS_WORK.TB = type;
  BUS_WORK.AREA = area;
  BUS_WORK.ZONE = zone;
  BUS_WORK.UM = vm;
  BUS_WORK.UA = angle_deg;
  BUS_WORK.U2 = vm * vm;
  BUS_WORK.STARPT = star_point;
  BUS_WORK.STATUS = bus_status;

  int zstatus = 0;
  ZONE_FIND_OR_ADD(zone, zstatus);
  if (!BUS_NUMBER_IS_VALID(num.main)) {
    netimpl::msg("('Error(Bus): Invalid Bus Number: ',A9)", {EXTNUM_TO_TEXT(num)});
    status = status::BUS_NUMBER_INVALID;
    return;
  }
  if (BUS_WORK.TB == 1) BUS_WORK.TB = 0;
  if (BUS_WORK.TB == 4) {
    netimpl::msg("('Warning(Bus): Isolated Bus Number: ',A9)", {EXTNUM_TO_TEXT(num)});
    BUS_WORK.TB = 0;
    BUS_WORK.STATUS = L_FALSE;
  }
  BUS_WORK.VSPEC = BUS_WORK.UM;
  BUS_WORK.SS = L_FALSE;
  BUS_TABLE_ADD(status);
  if (status == 0 && zstatus != 0) status = zstatus;
}

}  // namespace kelvora
