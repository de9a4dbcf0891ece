// Load share of the stored operating points (slots 1..8): bus totals and
// continuation increments, and each unit's base values and status. Values
// only: the set of units and the chains are not part of a slot.

#include "network/load/load.h"
#include "network/load/load_internal.h"

namespace kelvora {

namespace {
bool slot_ok(int k) { return k >= 1 && k <= LOAD_SLOT_COUNT; }
bool bus_slot_ok(int i) { return load_detail::bus_ok(i) && i <= LOADST.capacity(); }
}  // namespace

void LOAD_STATE_SAVE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int i = 1; i <= BUS_COUNT() && bus_slot_ok(i); ++i) {
    LOADST[i].PC[s] = LOAD[i].PC;
    LOADST[i].QC[s] = LOAD[i].QC;
    LOADST[i].KPC[s] = LOAD[i].KPC;
    LOADST[i].KQC[s] = LOAD[i].KQC;
  }
  LOADUNIT_STATE_SAVE(k);
}

void LOADUNIT_STATE_SAVE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PCB[s] = LOADUNIT[u].PL;
    LOADUNIT[u].QCB[s] = LOADUNIT[u].QL;
    LOADUNIT[u].STB[s] = LOADUNIT[u].STATUS;
  }
  LOAD_EVAL_ALL_BUSES();
}

void LOAD_STATE_RESTORE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int i = 1; i <= BUS_COUNT() && bus_slot_ok(i); ++i) {
    LOAD[i].PC = LOADST[i].PC[s];
    LOAD[i].QC = LOADST[i].QC[s];
    LOAD[i].KPC = LOADST[i].KPC[s];
    LOAD[i].KQC = LOADST[i].KQC[s];
  }
  LOADUNIT_STATE_RESTORE(k);
}

void LOADUNIT_STATE_RESTORE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PL = LOADUNIT[u].PCB[s];
    LOADUNIT[u].QL = LOADUNIT[u].QCB[s];
    LOADUNIT[u].STATUS = LOADUNIT[u].STB[s];
  }
}

}  // namespace kelvora
