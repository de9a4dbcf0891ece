// Work lists of one node group, on small groups worked out by hand: which
// nodes end on one local bus, how bare nodes attach, how a contingency
// splits a set and how a dead-end node stays with its partner, and the
// star of ties between local buses.

#include <gtest/gtest.h>

#include <vector>

#include "steady/topo.h"

namespace kelvora {
namespace {

struct Group {
  int n;
  std::vector<int> weight;                      // per node, 1-based order
  std::vector<std::pair<int, int>> closed;      // base-case closed breakers
  std::vector<std::vector<std::pair<int, int>>> ctg_open;  // breakers each contingency opens
};

void set_breakers(TopoMatrix& m, const std::vector<std::pair<int, int>>& closed) {
  for (auto& row : m) row.fill(0);
  for (auto [i, j] : closed) m[i][j] = m[j][i] = 1;
}

// The local bus of every branch node (bare nodes have none) after the
// refinement by every contingency, and the old buses of the group's new
// buses, kept bus first.
struct Result {
  std::vector<int> bus_of;       // per node 1..n
  std::vector<std::vector<int>> new_buses;  // internal bus indices (node k = bus 100 + k)
};

Result run(const Group& g) {
  TOPO_SET_NODE_COUNT(g.n);
  TopoNodes bnode{}, mnode{};
  for (int k = 1; k <= g.n; ++k) {
    mnode[k] = g.weight[static_cast<std::size_t>(k - 1)];
    bnode[k] = mnode[k] > 0 ? 1 : 0;
    IDX2BUS[k] = 100 + k;
  }
  set_breakers(BREAKER1, g.closed);
  TOPO_NODE_SETS(false, bnode, 1, BREAKER1);
  for (const auto& open : g.ctg_open) {
    BREAKER2 = BREAKER1;
    for (auto [i, j] : open) BREAKER2[i][j] = BREAKER2[j][i] = 0;
    TOPO_NODE_SETS(false, bnode, 2, BREAKER2);
    TOPO_REFINE_BY_CTG(mnode);
  }
  TOPO_NODE_SETS(true, bnode, 2, BREAKER1);
  int nbus = 0;
  TOPO_FORM_BUSES(nbus, N2B, NDPRBS, BS_LST);
  Result r;
  for (int k = 1; k <= g.n; ++k) r.bus_of.push_back(N2B[k]);
  std::vector<std::int32_t> list(200, 0), pnt(201, 0);
  pnt[1] = 1;
  int used = 0, made = 0;
  TOPO_BUS_NODE_LISTS(used, made, nbus, N2B, mnode, NDPRBS, IDX2BUS, BS_LST, list, pnt);
  for (int b = 1; b <= made; ++b) {
    r.new_buses.emplace_back(list.begin() + pnt[static_cast<std::size_t>(b)],
                             list.begin() + pnt[static_cast<std::size_t>(b + 1)]);
  }
  return r;
}

TEST(TopologyWorkLists, LocalBusesAndNewBuses) {
  struct Case {
    const char* what;
    Group g;
    std::vector<int> bus_of;
    std::vector<std::vector<int>> new_buses;
  };
  const std::vector<Case> cases = {
      {"bare nodes only: one new bus on the first node", {3, {0, 0, 0}, {{1, 2}}, {}}, {0, 0, 0}, {{101, 102, 103}}},
      {"a branch node without closed breakers is a bus of its own",
       {3, {2, 0, 3}, {{2, 3}}, {}}, {1, 0, 2}, {{101}, {103, 102}}},
      {"a bare node with no bus in its set joins the first bus",
       {3, {2, 2, 0}, {{1, 2}}, {}}, {1, 1, 0}, {{101, 102, 103}}},
      {"a contingency that parts two heavy nodes splits their bus",
       {3, {2, 0, 2}, {{1, 2}, {2, 3}}, {{{2, 3}}}}, {1, 0, 2}, {{101, 102}, {103}}},
      {"a dead-end node a contingency cuts off stays with its partner",
       {3, {1, 0, 2}, {{1, 2}, {2, 3}}, {{{1, 2}}}}, {1, 0, 1}, {{101, 103, 102}}},
  };
  for (const Case& c : cases) {
    const Result r = run(c.g);
    EXPECT_EQ(r.bus_of, c.bus_of) << c.what;
    EXPECT_EQ(r.new_buses, c.new_buses) << c.what;
  }
}

TEST(TopologyWorkLists, TiesFormAStarFromTheFirstNodesBus) {
  // Three heavy nodes joined in the base case, each parted from the others
  // by its own contingency: three local buses, tied 1-2 and 1-3 only.
  const Group g{3, {2, 2, 2}, {{1, 2}, {2, 3}}, {{{1, 2}}, {{2, 3}}}};
  const Result r = run(g);
  ASSERT_EQ(r.bus_of, (std::vector<int>{1, 2, 3}));
  TopoNodes bnode{};
  bnode.fill(1);
  TOPO_NODE_SETS(false, bnode, 2, BREAKER1);
  TopoNodes tmp{};
  TopoMatrix lib{};
  TOPO_BUS_TIES(N2B, tmp, lib);
  EXPECT_EQ(lib[1][2], 1);
  EXPECT_EQ(lib[1][3], 1);
  EXPECT_EQ(lib[2][3], 0);
  EXPECT_EQ(lib[2][1], 1);
  EXPECT_EQ(tmp[1] + tmp[2] + tmp[3], 3);
}

}  // namespace
}  // namespace kelvora
