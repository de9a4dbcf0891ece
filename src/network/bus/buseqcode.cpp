// Equation codes of the buses: the starting code of every bus before a
// solution, the area swing codes and the kind of voltage control of a bus.
//
// Codes: 0 load bus; 2 generator holding its voltage; 3 swing; 4 held by a
// tap changer; 5 generator holding a remote bus; 6 held by remote
// generators; 7 swing at a reactive limit; 8 area swing; 9 area swing at a
// limit; 10 generator at a limit; 11 own switched shunt holds it; 12 shunt
// holding a remote bus; 13 area swing holding a remote bus; 14 held by
// remote shunts; 15 swing holding a remote bus; 16, 17, 18 at a limit but
// still held by remote generators; 20 out of service.

#include <algorithm>
#include <cmath>
#include <vector>

#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {

// Step of a generator or swing bus. A bus that starts at its reactive limit
// keeps its at-limit code even when it names a remote bus of its island: a
// generator without reactive margin cannot hold another bus's voltage.
void init_generator_bus(int i, int first_qlim_iteration) {
  BusRecord& b = BUS[i];
  if (GEN[i].LIST <= 0) {
    if (b.TB == 2) {
      b.TB = 0;
      b.TIPO = eq::LOAD;
    } else {
      b.TIPO = eq::SWING;
    }
    return;
  }
  const double range = GEN[i].QMAX - GEN[i].QMIN;
  if (range < 0.001 && b.TB == 2) {
    b.TIPO = eq::LOAD;
    return;
  }
  b.TIPO = b.TB;
  bool at_limit = false;
  if (first_qlim_iteration == 0 && !(std::abs(range) > 0.002)) {
    b.TIPO = b.TIPO == eq::PV ? eq::PV_LIMIT : eq::SWING_LIMIT;
    GEN_Q_TO_LIMIT(i);
    at_limit = true;
  }
  const int r = b.REGBUS;
  if (r > 0 && r <= BUS.count() && IS_TRUE(BUS[r].STATUS)) {
    if (r == i) return;
    if (BUS[r].ISLAND == b.ISLAND) {
      if (!at_limit) b.TIPO = b.TIPO == eq::PV ? eq::REMOTE_PV : eq::SWING_REMOTE;
    } else {
      b.REGBUS = i;
    }
  } else {
    b.REGBUS = i;
  }
}

}  // namespace

void BUS_INIT_EQ_CODES(int& status, LOGICAL interchange, int first_qlim_iteration) {
  status = 0;
  // The numbers and statuses of the buses for the branch preparation, taken
  // in this walk (it reads neither of them); the buffers only grow.
  static std::vector<EXTNUM> numbers;
  static std::vector<LOGICAL> statuses;
  // The buses whose generators hold another bus, for the chains of remote
  // control. Neither the branch preparation nor the area swings move a code
  // into or out of those codes (an area swing's remote code is one of
  // them, as the code it replaces): the walk's codes give the list.
  static std::vector<int> remote;
  const int n = BUS.count();
  numbers.resize(static_cast<std::size_t>(std::max(n, 0)));
  statuses.resize(numbers.size());
  remote.clear();
  for (int i = 1; i <= n; ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::GC, true);
    BUS_WALK_PREFETCH(i, &BusRecord::STATUS, true);
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO, true);
    BUS_WALK_PREFETCH(i, &BusRecord::NUM);
    BusRecord& b = BUS[i];
    numbers[static_cast<std::size_t>(i - 1)] = b.NUM;
    statuses[static_cast<std::size_t>(i - 1)] = b.STATUS;
    if (!IS_TRUE(b.STATUS)) {
      b.TIPO = eq::OUT_OF_SERVICE;
      continue;
    }
    netimpl::bus_shunt_in_effect(b);
    if (b.TB == 2 || b.TB == 3) {
      init_generator_bus(i, first_qlim_iteration);
      if (holds_remote_by_generation(b.TIPO)) remote.push_back(i);
    } else if (GEN[i].LIST > 0 && GEN[i].QMAX - GEN[i].QMIN >= 0.001) {
      b.TB = 2;
      b.TIPO = eq::PV;
    } else {
      b.TIPO = eq::LOAD;
    }
  }
  BRANCH_PREPARE_SOLUTION(numbers.data(), statuses.data(), n);
  if (IS_TRUE(interchange)) AREA_SWING_EQ_CODES();
  RMTGEN_CHAINS_BUILD(remote, status);
  if (status == 0) SHUNT_REMOTE_SETUP(status);
}

void AREA_SWING_EQ_CODES() {
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    const int i = BUS_FIND_INDEX_ALT(AREA[a].SWING);
    if (i == 0) continue;
    if (BUS[i].TIPO == eq::PV) {
      BUS[i].TIPO = eq::AREA_SWING;
    } else if (BUS[i].TIPO == eq::REMOTE_PV) {
      BUS[i].TIPO = eq::AREA_SWING_REMOTE;
    }
  }
}

int BUS_VOLT_CTRL_KIND(int i) {
  const BusRecord& b = BUS[i];
  const int c = b.TIPO;
  if (b.TB == 2 || b.TB == 3) return 1;
  switch (c) {
    case eq::PV: case eq::SWING: case eq::REMOTE_PV: case eq::SWING_LIMIT: case eq::AREA_SWING: case eq::AREA_SWING_LIMIT: case eq::PV_LIMIT: case eq::AREA_SWING_REMOTE: case eq::SWING_REMOTE: return 1;
    case eq::REMOTE_HELD: return b.RMTGEN != 0 ? 2 : 5;
    case eq::SHUNTS_HELD: return 5;
    case eq::SHUNT_HELD: case eq::SHUNT_REMOTE: return 3;
    case eq::TAP_HELD: return 4;
    default: return 0;
  }
}

}  // namespace kelvora
