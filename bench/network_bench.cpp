// Building the connectivity of a 50,000-bus synthetic network: bus store
// through the external-number index, adjacency lists, islands, area chains
// and substation grouping. Goal: the whole build well under a second.
//
// The network is a 250 x 200 grid of buses. Each row is split into
// substations of five buses joined by transformers; lines join the
// substations of a row and the rows to each other. Areas hold 500 buses each.

#include <benchmark/benchmark.h>

#include "core/messages.h"
#include "core/params.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"

namespace kelvora {
namespace {

constexpr int kCols = 250;
constexpr int kRows = 200;
constexpr int kBuses = kCols * kRows;
constexpr int kBranches = 2 * kBuses;

int bus_number(int row, int col) { return row * kCols + col + 1; }

void allocate(int bus_capacity, int branch_capacity) {
  int s = 0;
  BUS_ALLOC(bus_capacity, s);
  GEN_ALLOC(bus_capacity, s);
  LOAD_ALLOC(bus_capacity, s);
  SHT_ALLOC(bus_capacity, s);
  NET_POINT_ALLOC(s, bus_capacity);
  NET_ALLOC(s, 2 * branch_capacity);
  LINKAREABUS_ALLOC(bus_capacity, s);
  AREANET_ALLOC(branch_capacity, s);
  LINKSBTBUS_ALLOC(bus_capacity, s);
  SBTNET_ALLOC(branch_capacity, s);
  ZONE_FREE(s);
  ZONE_ALLOC(1000, s);
  BRANCH_ALLOC(branch_capacity, s);
  BRANCH_COUNT = 0;
  BRANCH_CAPACITY = branch_capacity;
  NE2NI_CLEAR();
  SWINGLIST_CLEAR();
}

void store_buses(int areas_size) {
  int s = 0;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int n = bus_number(r, c);
      BUS_DEFAULT_STAGED();
      BUS_WORK.NUM = EXTNUM{n, 0};
      BUS_WORK.UM = 1.0;
      BUS_WORK.KV = (c % 5 == 0) ? 230.0 : 138.0;
      BUS_WORK.STATUS = L_TRUE;
      BUS_WORK.TB = (n == 1) ? 3 : 0;
      BUS_WORK.AREA = 1 + (n - 1) / areas_size;
      BUS_WORK.ZONE = 1;
      BUS_TABLE_ADD(s);
    }
  }
}

void add_branch(int from, int to, int kind) {
  const int k = ++BRANCH_COUNT;
  auto& br = BRANCH[k];
  br.FROMBUS = EXTNUM{from, 0};
  br.TOBUS = EXTNUM{to, 0};
  br.KIND = kind;
  br.G = 1.0;
  br.B = -10.0;
  br.BRKF = L_TRUE;
  br.BRKT = L_TRUE;
  br.MARK = L_FALSE;
}

void store_branches() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int n = bus_number(r, c);
      if (c + 1 < kCols) add_branch(n, bus_number(r, c + 1), (c + 1) % 5 == 0 ? 0 : 1);
      if (r + 1 < kRows) add_branch(n, bus_number(r + 1, c), 0);
    }
  }
}

void link_all() {
  NET_CLEAR_ALL();
  int e = 1;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    NET_ADD_BRANCH(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), BUS_FIND_INDEX(BRANCH[b].TOBUS), e);
  }
}

void build_all(int areas_size) {
  allocate(kBuses + 10, kBranches + 10);
  store_buses(areas_size);
  store_branches();
  link_all();
  int s = 0;
  SWINGLIST_BUILD(s);
  NETWORK_ISLAND_CHECK(s);
  AREA_REBUILD_LINKS();
  SUBST_NUMBER_BY_BFS();
  SUBST_REBUILD_LINKS();
}

void BM_NetworkBuild50k(benchmark::State& state) {
  MSG_OUTPUT_SUPPRESS();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  for (auto _ : state) {
    build_all(500);
    benchmark::DoNotOptimize(SUBST_COUNT);
  }
  state.counters["islands"] = ISLAND_COUNT();
  state.counters["areas"] = AREAS_WITH_BUSES;
  state.counters["substations"] = SUBST_COUNT;
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_NetworkBuild50k)->Unit(benchmark::kMillisecond);

// The store alone grows every per-bus table when the capacity is left small.
void BM_BusStoreWithGrowth50k(benchmark::State& state) {
  MSG_OUTPUT_SUPPRESS();
  for (auto _ : state) {
    allocate(11, 10);
    store_buses(500);
    benchmark::DoNotOptimize(BUS_COUNT());
  }
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_BusStoreWithGrowth50k)->Unit(benchmark::kMillisecond);

// Chains of one area holding every bus: appends must not walk the chain.
void BM_AreaRebuildOneArea50k(benchmark::State& state) {
  MSG_OUTPUT_SUPPRESS();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  build_all(kBuses);
  for (auto _ : state) {
    AREA_REBUILD_LINKS();
    SUBST_REBUILD_LINKS();
    benchmark::DoNotOptimize(AREAS_WITH_BUSES);
  }
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_AreaRebuildOneArea50k)->Unit(benchmark::kMillisecond);

void BM_IslandCheck50k(benchmark::State& state) {
  MSG_OUTPUT_SUPPRESS();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  build_all(500);
  for (auto _ : state) {
    int s = 0;
    NETWORK_ISLAND_CHECK(s);
    benchmark::DoNotOptimize(s);
  }
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_IslandCheck50k)->Unit(benchmark::kMillisecond);

// A grid cut into 2,500 islands of 20 buses by opening its branches, each
// island with one generator bus and no swing of its own: the automatic choice
// gives every island its swing (a network after many outages).
void BM_IslandCheckManyIslands50k(benchmark::State& state) {
  MSG_OUTPUT_SUPPRESS();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_TRUE;
  build_all(500);
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const int from = BRANCH[b].FROMBUS.main, to = BRANCH[b].TOBUS.main;
    const bool across = (from - 1) / kCols != (to - 1) / kCols || (from - 1) % kCols / 20 != (to - 1) % kCols / 20;
    if (across) BRANCH[b].BRKF = L_FALSE;
  }
  int units = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    const int n = BUS[i].NUM.main - 1;
    if (n % kCols % 20 != 0 || n == 0) continue;
    GEN[i].LIST = ++units;
    GEN[i].PMIN = 0.0;
    GEN[i].PMAX = 1.0 + (n % 7);
    BUS[i].TB = 2;
  }
  for (auto _ : state) {
    int s = 0;
    NETWORK_ISLAND_CHECK(s);
    benchmark::DoNotOptimize(s);
  }
  state.counters["islands"] = ISLAND_COUNT();
  PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
  MSG_OUTPUT_RESUME();
}
BENCHMARK(BM_IslandCheckManyIslands50k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvora
