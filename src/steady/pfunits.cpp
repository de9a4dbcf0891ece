// Unit switching with the bus totals rebuilt from the in-service units.

#include "steady/pfunits.h"

#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora {

namespace {

void clear_totals(GEN_REC& g) { g.PG = g.QG = g.PMIN = g.PMAX = g.QMIN = g.QMAX = 0.0; }

// Walks the unit chain of bus i; the guard stops a damaged (cyclic) chain.
template <class F>
void for_each_unit(int i, F&& f) {
  int guard = GENUNIT_CAPACITY;
  for (int u = GEN[i].LIST; u >= 1 && u <= GENUNIT.capacity() && guard-- > 0; u = GENUNIT[u].NEXT) f(GENUNIT[u]);
}

// Sets the matched units with set_unit, then re-totals from the units in
// service; returns how many are in service.
template <class F>
int rebuild(int i, const FText<2>& id, F&& set_unit) {
  GEN_REC& g = GEN[i];
  clear_totals(g);
  int in_service = 0;
  for_each_unit(i, [&](GENUNIT_REC& u) {
    if (u.ID == id) set_unit(u);
    if (!IS_TRUE(u.STAT)) return;
    ++in_service;
    g.PG += u.PGEN;
    g.QG += u.QGEN;
    g.PMIN += u.PMIN;
    g.PMAX += u.PMAX;
    g.QMIN += u.QMIN;
    g.QMAX += u.QMAX;
  });
  return in_service;
}

bool no_units(int bus) { return bus < 1 || bus > BUS_COUNT() || GEN[bus].LIST < 1; }

}  // namespace

void GEN_TRIP_UNITS(int bus, const FText<2>& id, int& status) {
  status = 0;
  if (no_units(bus)) {
    status = GEN_SWITCH_NO_UNITS;
    return;
  }
  if (id.blank()) {
    clear_totals(GEN[bus]);
    BUS[bus].TIPO = eq::LOAD;
    for_each_unit(bus, [](GENUNIT_REC& u) {
      u.PGEN = u.QGEN = 0.0;
      u.STAT = L_FALSE;
    });
    return;
  }
  const int left = rebuild(bus, id, [](GENUNIT_REC& u) {
    u.PGEN = u.QGEN = 0.0;
    u.STAT = L_FALSE;
  });
  if (left == 0) BUS[bus].TIPO = eq::LOAD;
}

void GEN_UNIT_SWITCH_ON(int bus, const FText<2>& id, double p, int& status) {
  status = 0;
  if (no_units(bus)) {
    status = GEN_SWITCH_NO_UNITS;
    return;
  }
  rebuild(bus, id, [p](GENUNIT_REC& u) {
    u.PGEN = p;
    u.QGEN = 0.0;
    u.STAT = L_TRUE;
  });
}

}  // namespace kelvora
