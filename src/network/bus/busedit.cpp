// Bus edits of the bus table as a whole: check, store into a bus, the one-bus
// case, removal and compaction. (Renumbering, split and merge carry dynamic
// models and DC poles along: files/case_edit/.)

#include "core/messages.h"
#include "core/status.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"
#include "network/branch/tapctrl.h"

namespace kelvora {

// Checks, stores, removes and compacts whole bus records, and builds the one-bus case. New data
// passes through the staged record BUS_WORK, which is checked or filled before it enters the
// table. Removal has two stages: BUS_REMOVE marks the record and detaches its equipment, and
// BUS_COMPACT_TABLE later closes the gaps, after which internal indexes held elsewhere may name
// another bus.
void BUS_CHECK_ALL() {
  for (int i = 1; i <= BUS.count(); ++i) netimpl::bus_check_record(BUS[i]);
}

void BUS_SET_DATA(int i) {
  // The staged angle arrives in degrees and is converted in place, so the record must be staged
  // afresh before another call.
  BUS_WORK.UA *= netimpl::DEG_TO_RAD;
  netimpl::bus_check_record(BUS_WORK);
  BUS[i] = BUS_WORK;
  if (BUS[i].TB == 0) GEN_UNITS_ALL_OFF(i);
}

void BUS_NEW_CASE(int& status) {
  status = 0;
  BUS_DEFAULT_STAGED();
  BusRecord& w = BUS_WORK;
  w.NUM = EXTNUM{1, 0};
  w.NAME = std::string_view("Bus 1");
  w.UM = 1.0;
  w.U2 = 1.0;
  w.UA = 0.0;
  w.KV = 1.0;
  w.VSPEC = 1.0;
  w.GC = w.BC = 0.0;
  w.BSHT = 0.0;
  w.PSCHED = w.QSCHED = 0.0;
  w.AREA = 1;
  w.ZONE = 0;
  w.STATUS = L_TRUE;
  w.SBT = 1;
  w.TB = 3;
  w.TIPO = eq::SWING;
  w.REGBUS = 1;
  w.CNTRB = EXTNUM{1, 0};
  // Emptying the table first gives the staged bus index 1, which REGBUS and the calls below rely
  // on.
  BUS.set_count(0);
  BUS_TABLE_ADD(status);
  if (MSG_IS_SEVERE(status)) return;
  SWINGLIST.set_count(0);
  SWINGLIST_APPEND(1, 3, 0.0);
  GEN_NEW_CASE_UNIT(1, status);
  if (MSG_IS_SEVERE(status)) return;
  LOADUNIT_ADD_DEFAULT(EXTNUM{1, 0}, status);
}

void BUS_REMOVE(const EXTNUM& num) {
  const int i = BUS_FIND_INDEX(num);
  if (i == 0) return;
  BUS[i].DELETED = L_TRUE;
  netimpl::msg("('Warning(Bus): Bus ',A9,' removed.')", {EXTNUM_TO_TEXT(num)});
  SHUNT_DELETE_AT_BUS(num);
  GEN_DETACH_BUS_UNITS(num);
  LOADUNIT_DETACH_BUS(num);
  OLTC_CLEAR_AT_BUS(i);
  BUS_MARK_BRANCHES(i);
  AREA_CLEAR_SWING_IF(BUS[i].AREA, num);
}

void BUS_COMPACT_TABLE(int& status) {
  status = 0;
  const int former = BUS.count();
  BUS.set_count(0);
  SWINGLIST_CLEAR();
  int k = 0;
  for (int i = 1; i <= former; ++i) {
    if (IS_TRUE(BUS[i].DELETED)) continue;
    ++k;
    // Records only move down, so no copy overwrites one still to be read. With bus 2 of 5 deleted,
    // 3 to 5 become 2 to 4.
    if (k != i) {
      BUS[k] = BUS[i];
      BUSST[k] = BUSST[i];
      GEN_MOVE_BUS_RECORD(k, i);
      LOAD_MOVE_BUS_RECORD(k, i);
    }
  }
  BUS.set_count(k);
  NE2NI_REBUILD();
  LOADUNIT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  GENUNIT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  SHUNT_COMPACT(status);
  if (MSG_IS_SEVERE(status)) return;
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
}

}  // namespace kelvora
