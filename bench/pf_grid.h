#pragma once
// The synthetic power-flow case of the Newton benchmarks, built in the case
// tables directly, and its flat start.

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/case_base.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "network/bus/swing.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora::bench {

// One line of a synthetic case: terminal buses, series resistance and
// reactance, total charging (per unit).
struct GridLine {
  int from, to;
  double r, x, b;
};

// The case tables of a synthetic network of `buses` buses joined by `lines`:
// a load at every bus, a generator holding its voltage where `generator`
// says (together they cover the load), the swing at bus 1.
inline void build_case(int buses, const std::vector<GridLine>& lines, const std::vector<char>& generator) {
  const int n = buses;
  int s = 0;
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  SYSTEM_MVA_BASE = 100.0;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  MSG_DETAIL_FLAG.store(L_FALSE);
  const int nbr_cap = std::max(static_cast<int>(lines.size()), 3 * n) + 10;
  int gens = 0;
  for (int i = 1; i <= n; ++i) gens += generator[static_cast<std::size_t>(i)] != 0 || i == 1 ? 1 : 0;
  NE2NI_CLEAR();
  BUS_ALLOC(n + 10, s);
  GEN_ALLOC(n + 10, s);
  LOAD_ALLOC(n + 10, s);
  SHT_ALLOC(n + 10, s);
  NET_POINT_ALLOC(s, n + 10);
  NET_ALLOC(s, 2 * nbr_cap);
  LINKAREABUS_ALLOC(n + 10, s);
  AREANET_ALLOC(nbr_cap, s);
  AREA_RESET_ALL();
  BRANCH_ALLOC(nbr_cap, s);
  BRANCH_COUNT = 0;
  BRANCH_CAPACITY = nbr_cap;
  GENUNIT_COUNT = 0;
  GENUNIT_CAPACITY = gens + 10;
  GENUNIT_ALLOC(GENUNIT_CAPACITY, s);
  LOADUNIT_COUNT = 0;
  LOADUNIT_CAPACITY = n + 10;
  LOADUNIT_ALLOC(LOADUNIT_CAPACITY, s);
  SHUNT_ALLOC(10, s);
  SHUNT_COUNT = 0;
  RMTGENCNTRL_ALLOC(10, s);
  RMTSHTCNTRL_ALLOC(10, s);
  SWINGLIST_CLEAR();
  for (int i = 1; i <= n; ++i) {
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = EXTNUM{i, 0};
    BUS_WORK.STATUS = L_TRUE;
    BUS_WORK.TB = i == 1 ? 3 : (generator[static_cast<std::size_t>(i)] != 0 ? 2 : 0);
    BUS_WORK.AREA = 1;
    BUS_WORK.ZONE = 1;
    BUS_WORK.KV = 230.0;
    BUS_TABLE_ADD(s);
    BUS[i].REGBUS = i;
    BUS[i].CNTRB = BUS[i].NUM;
    BUS[i].VSPEC = BUS[i].TB != 0 ? 1.02 : 1.0;
    if (BUS[i].TB != 0) {
      const int u = ++GENUNIT_COUNT;
      GENUNIT_REC& g = GENUNIT[u];
      g = GENUNIT_REC{};
      g.BUS = BUS[i].NUM;
      g.CTRLBUS = BUS[i].NUM;
      g.STAT = L_TRUE;
      g.PGEN = i == 1 ? 0.0 : 0.2;
      g.QMIN = -5.0;
      g.QMAX = 5.0;
      g.PMAX = 10.0;
      g.VSET = 1.02;
      GEN[i].LIST = u;
      GEN_SUM_UNITS(i);
    }
    LOADUNIT_ADD(BUS[i].NUM, 0.02, 0.008, 0.0, 0.0, 0.0, 0.0, 1, 1, L_TRUE, s);
    LOAD_SUM_UNITS(i);
  }
  for (const GridLine& l : lines) {
    const int k = ++BRANCH_COUNT;
    BRANCH_REC& br = BRANCH[k];
    br = BRANCH_DEFAULT_RECORD();
    br.FROMBUS = BUS[l.from].NUM;
    br.TOBUS = BUS[l.to].NUM;
    const double z2 = l.r * l.r + l.x * l.x;
    br.G = l.r / z2;
    br.B = -l.x / z2;
    br.BFROM = l.b / 2.0;
    br.BTO = l.b / 2.0;
    br.TAP = 1.0;
    br.BRKF = L_TRUE;
    br.BRKT = L_TRUE;
    br.BRAREA = 1;
  }
  NET_CLEAR_ALL();
  int e = 1;
  for (int b = 1; b <= BRANCH_COUNT; ++b) NET_ADD_BRANCH(b, BUS_FIND_INDEX(BRANCH[b].FROMBUS), BUS_FIND_INDEX(BRANCH[b].TOBUS), e);
  AREA_REBUILD_LINKS();
  SWINGLIST_BUILD(s);
  NETWORK_ISLAND_CHECK(s);
  BRANCH_PREPARE_SOLUTION();
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
}

// A meshed grid of transmission-system degree (about 2.7 branches per bus):
// every row of a square layout joined along its length and to the next row
// at alternate ends (so the network is one island), a third of the other
// vertical links and a chord across one cell in twenty. A generator at every
// tenth bus. A planar lattice: its separators grow like the square root of
// the bus count, and so does the factor work per bus.
inline void build_grid(int buses) {
  int side = 1;
  while (side * side < buses) ++side;
  const int n = buses;
  std::vector<GridLine> lines;
  std::vector<char> generator(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 10; i <= n; i += 10) generator[static_cast<std::size_t>(i)] = 1;
  std::mt19937 rng(11);
  for (int v = 1; v <= n; ++v) {
    const int c = (v - 1) % side;
    const int row = (v - 1) / side;
    if (c + 1 < side && v + 1 <= n) lines.push_back({v, v + 1, 0.004, 0.04, 0.02});
    if (v + side <= n) {
      const bool end_link = (row % 2 == 0) ? (c + 1 == side || v + 1 > n) : c == 0;
      if (end_link || rng() % 3 == 0) lines.push_back({v, v + side, 0.004, 0.04, 0.02});
    }
    if (c + 1 < side && v + side + 1 <= n && rng() % 20 == 0) lines.push_back({v, v + side + 1, 0.006, 0.06, 0.02});
  }
  build_case(n, lines, generator);
}

// A transmission-like network (about 2.6 branches per bus, as large real
// systems have): regions of about a hundred meshed buses scattered over a
// plane, each meshed locally (the shortest tree over its buses plus short
// links to near neighbours), neighbouring regions tied by two lines each,
// and radial feeders of one to four buses hanging off the meshed buses
// (about a third of all buses). Larger systems have more regions, not larger
// ones, as interconnections grow by adding utilities. Buses are numbered
// region by region, feeders after their region's meshed buses; a generator
// at every seventh meshed bus.
inline void build_transmission(int buses) {
  const int n = buses;
  std::mt19937 rng(17);
  auto uniform = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
  const int meshed = std::max(2, static_cast<int>(0.65 * n + 0.5));
  const int regions = std::max(1, (meshed + 50) / 100);
  struct Point {
    double x, y;
  };
  auto dist2 = [](const Point& a, const Point& b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  // Region centres, one per unit of area; each region's buses within a disc.
  const double side = std::sqrt(static_cast<double>(regions));
  std::vector<Point> centre(static_cast<std::size_t>(regions));
  for (Point& c : centre) c = {side * uniform(), side * uniform()};
  std::vector<GridLine> lines;
  std::vector<char> generator(static_cast<std::size_t>(n) + 1, 0);
  std::vector<Point> where(static_cast<std::size_t>(n) + 1);
  std::vector<std::vector<int>> members(static_cast<std::size_t>(regions));  // meshed buses
  auto length_line = [&](int a, int b, double per_unit) {
    const double d = std::max(0.05, std::sqrt(dist2(where[static_cast<std::size_t>(a)], where[static_cast<std::size_t>(b)])));
    lines.push_back({a, b, 0.04 * per_unit * d, 0.4 * per_unit * d, 0.2 * d});
  };
  int next = 0;
  int feeders_left = n - meshed;
  for (int r = 0; r < regions; ++r) {
    const int size = meshed / regions + (r < meshed % regions ? 1 : 0);
    const int feeder_buses = r + 1 == regions ? feeders_left : std::min(feeders_left, (n - meshed) / regions);
    feeders_left -= feeder_buses;
    std::vector<int>& bus = members[static_cast<std::size_t>(r)];
    for (int k = 0; k < size; ++k) {
      const int b = ++next;
      bus.push_back(b);
      const double rad = 0.5 * std::sqrt(uniform()), ang = 6.283185307179586 * uniform();
      where[static_cast<std::size_t>(b)] = {centre[static_cast<std::size_t>(r)].x + rad * std::cos(ang),
                                            centre[static_cast<std::size_t>(r)].y + rad * std::sin(ang)};
      if (k % 7 == 6) generator[static_cast<std::size_t>(b)] = 1;
    }
    // The shortest tree over the region's buses (Prim), then the shortest
    // links to each bus's four nearest neighbours up to 1.43 links per bus.
    const auto m = static_cast<std::size_t>(size);
    std::vector<char> in(m, 0);
    std::vector<double> best(m, 1e300);
    std::vector<int> from(m, -1);
    std::vector<std::pair<int, int>> have;
    best[0] = 0.0;
    for (std::size_t step = 0; step < m; ++step) {
      std::size_t u = m;
      for (std::size_t k = 0; k < m; ++k)
        if (!in[k] && (u == m || best[k] < best[u])) u = k;
      in[u] = 1;
      if (from[u] >= 0) have.emplace_back(std::min(from[u], static_cast<int>(u)), std::max(from[u], static_cast<int>(u)));
      for (std::size_t k = 0; k < m; ++k) {
        const double d = dist2(where[static_cast<std::size_t>(bus[u])], where[static_cast<std::size_t>(bus[k])]);
        if (!in[k] && d < best[k]) {
          best[k] = d;
          from[k] = static_cast<int>(u);
        }
      }
    }
    std::vector<std::pair<double, std::pair<int, int>>> candidates;
    for (std::size_t a = 0; a < m; ++a) {
      std::vector<std::pair<double, int>> near;
      for (std::size_t k = 0; k < m; ++k)
        if (k != a) near.emplace_back(dist2(where[static_cast<std::size_t>(bus[a])], where[static_cast<std::size_t>(bus[k])]), static_cast<int>(k));
      const std::size_t keep = std::min<std::size_t>(4, near.size());
      std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
      for (std::size_t q = 0; q < keep; ++q) {
        const int x = std::min(static_cast<int>(a), near[q].second), y = std::max(static_cast<int>(a), near[q].second);
        candidates.push_back({near[q].first, {x, y}});
      }
    }
    std::sort(candidates.begin(), candidates.end());
    std::sort(have.begin(), have.end());
    const std::size_t target = static_cast<std::size_t>(1.43 * size);
    for (const auto& c : candidates) {
      if (have.size() >= target) break;
      const auto at = std::lower_bound(have.begin(), have.end(), c.second);
      if (at != have.end() && *at == c.second) continue;
      have.insert(at, c.second);
    }
    for (const auto& h : have) length_line(bus[static_cast<std::size_t>(h.first)], bus[static_cast<std::size_t>(h.second)], 1.0);
    // Radial feeders: chains of one to four buses from random meshed buses.
    int placed = 0;
    while (placed < feeder_buses) {
      int prev = bus[static_cast<std::size_t>(rng() % m)];
      const int chain = std::min(feeder_buses - placed, 1 + static_cast<int>(rng() % 4));
      for (int k = 0; k < chain; ++k) {
        const int b = ++next;
        const double ang = 6.283185307179586 * uniform();
        where[static_cast<std::size_t>(b)] = {where[static_cast<std::size_t>(prev)].x + 0.05 * std::cos(ang),
                                              where[static_cast<std::size_t>(prev)].y + 0.05 * std::sin(ang)};
        length_line(prev, b, 1.0);
        prev = b;
      }
      placed += chain;
    }
  }
  // Region ties: each region to its two nearest regions (and the shortest
  // tree over the centres, so the network is one island), two lines per
  // pair of regions between their closest meshed buses.
  std::vector<std::pair<int, int>> pairs;
  for (int r = 0; r < regions; ++r) {
    std::vector<std::pair<double, int>> near;
    for (int q = 0; q < regions; ++q)
      if (q != r) near.emplace_back(dist2(centre[static_cast<std::size_t>(r)], centre[static_cast<std::size_t>(q)]), q);
    const std::size_t keep = std::min<std::size_t>(2, near.size());
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
    for (std::size_t k = 0; k < keep; ++k) pairs.emplace_back(std::min(r, near[k].second), std::max(r, near[k].second));
  }
  {
    std::vector<char> in(static_cast<std::size_t>(regions), 0);
    std::vector<double> best(static_cast<std::size_t>(regions), 1e300);
    std::vector<int> from(static_cast<std::size_t>(regions), -1);
    best[0] = 0.0;
    for (int step = 0; step < regions; ++step) {
      int u = -1;
      for (int k = 0; k < regions; ++k)
        if (!in[static_cast<std::size_t>(k)] && (u < 0 || best[static_cast<std::size_t>(k)] < best[static_cast<std::size_t>(u)])) u = k;
      in[static_cast<std::size_t>(u)] = 1;
      if (from[static_cast<std::size_t>(u)] >= 0) pairs.emplace_back(std::min(from[static_cast<std::size_t>(u)], u), std::max(from[static_cast<std::size_t>(u)], u));
      for (int k = 0; k < regions; ++k) {
        const double d = dist2(centre[static_cast<std::size_t>(u)], centre[static_cast<std::size_t>(k)]);
        if (!in[static_cast<std::size_t>(k)] && d < best[static_cast<std::size_t>(k)]) {
          best[static_cast<std::size_t>(k)] = d;
          from[static_cast<std::size_t>(k)] = u;
        }
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& [ra, rb] : pairs) {
    std::vector<std::pair<double, std::pair<int, int>>> close;
    for (int a : members[static_cast<std::size_t>(ra)])
      for (int b : members[static_cast<std::size_t>(rb)])
        close.push_back({dist2(where[static_cast<std::size_t>(a)], where[static_cast<std::size_t>(b)]), {a, b}});
    std::sort(close.begin(), close.end());
    int used_a = 0, used_b = 0, ties = 0;
    for (const auto& c : close) {
      if (ties == 2) break;
      if (c.second.first == used_a || c.second.second == used_b) continue;
      length_line(c.second.first, c.second.second, 0.5);
      used_a = c.second.first;
      used_b = c.second.second;
      ++ties;
    }
  }
  build_case(n, lines, generator);
}

inline void flat() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UM = BUS[i].VSPEC;
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    BUS[i].UA = 0.0;
  }
}

}  // namespace kelvora::bench
