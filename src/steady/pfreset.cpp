// Network reset in place.

#include "steady/pfreset.h"

#include <algorithm>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "steady/dclink.h"

namespace kelvora {

void NETWORK_RESET_COUNTS() {
  // ---- counts (module words and the tables' own counters)
  BUS.set_count(0);
  LOADUNIT_COUNT = 0;
  LOADUNIT.set_count(0);
  GENUNIT_COUNT = 0;
  GENUNIT.set_count(0);
  BRANCH_COUNT = 0;
  BRANCH.set_count(0);
  P1.set_count(0);
  SHUNT_COUNT = 0;
  SHUNT.set_count(0);

  // ---- chain heads and totals of every allocated record, not only those counted
  for (int i = 1; i <= GEN.capacity(); ++i) GEN[i].LIST = 0;
  for (int i = 1; i <= LOAD.capacity(); ++i) {
    LOAD_REC& l = LOAD[i];
    l.LIST = 0;
    l.PC = l.QC = l.PEQ = l.QEQ = l.BEQ = 0.0;
  }
  for (int i = 1; i <= SHT.capacity(); ++i) SHT[i] = 0;
  NE2NI_CLEAR_INDEX();
  for (int i = 1; i <= BUS.capacity(); ++i) BUS[i].NEXTNUM = 0;
}

}  // namespace kelvora
