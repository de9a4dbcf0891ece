// Generation share of the stored operating points (slots 1..8).
//
// A slot holds values only: bus PG, QG, KPG and chain head, unit PGEN, QGEN
// and STAT. Units may have been added or removed since the save, so the
// chains are rebuilt from the units as they are now instead of taking back
// heads that would no longer match the links between units.

#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_internal.h"

namespace kelvora {

namespace {
bool slot_ok(int k) { return k >= 1 && k <= GEN_SLOT_COUNT; }
}  // namespace

void GEN_STATE_SAVE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int i = 1; i <= BUS_COUNT() && i <= GEN.capacity() && i <= GENST.capacity(); ++i) {
    GENST[i].PG[s] = GEN[i].PG;
    GENST[i].QG[s] = GEN[i].QG;
    GENST[i].KPG[s] = GEN[i].KPG;
    GENST[i].LIST[s] = GEN[i].LIST;
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT[u].PGB[s] = GENUNIT[u].PGEN;
    GENUNIT[u].QGB[s] = GENUNIT[u].QGEN;
    GENUNIT[u].STB[s] = GENUNIT[u].STAT;
  }
}

void GEN_STATE_RESTORE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  for (int i = 1; i <= BUS_COUNT() && i <= GEN.capacity() && i <= GENST.capacity(); ++i) {
    GEN[i].PG = GENST[i].PG[s];
    GEN[i].QG = GENST[i].QG[s];
    GEN[i].KPG = GENST[i].KPG[s];
  }
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT[u].PGEN = GENUNIT[u].PGB[s];
    GENUNIT[u].QGEN = GENUNIT[u].QGB[s];
    GENUNIT[u].STAT = GENUNIT[u].STB[s];
  }
  gen_detail::relink_chains_only();
}

void GEN_MOVE_BUS_RECORD(int a, int d) {
  if (!gen_detail::bus_ok(a) || !gen_detail::bus_ok(d) || a > GENST.capacity() || d > GENST.capacity()) return;
  GEN[a] = GEN[d];
  GENST[a] = GENST[d];
}

}  // namespace kelvora
