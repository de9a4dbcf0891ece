// Fill-reducing orderings: valid permutations on every test graph, the small
// orders worked out by hand from the selection rules, bad input refused, the
// fill on grid graphs against SuiteSparse AMD when that is installed, and the
// post-order of an order's elimination tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/table.h"
#include "numerics/order.h"
#include "order_fill.h"

#ifdef KELVORA_HAVE_AMD
#include <amd.h>
#endif

namespace kelvora::numerics {
namespace {

using ordertest::Graph;

Table<int> table_of(const std::vector<int>& v1, int extra = 0) {
  // v1 is 1-based (v1[0] unused).
  Table<int> t;
  const int n = static_cast<int>(v1.size()) - 1;
  t.allocate(std::max(n + extra, 1));
  for (int i = 1; i <= n; ++i) t[i] = v1[static_cast<std::size_t>(i)];
  return t;
}

struct Ordered {
  int status = -1;
  std::vector<int> perm;  // 1-based
  std::vector<int> invp;  // 1-based
};

Ordered run_qmd(const Graph& g) {
  Table<int> xadj = table_of(g.xadj.size() > 1 ? std::vector<int>(g.xadj.begin(), g.xadj.begin() + g.n + 2)
                                               : std::vector<int>{0, 1});
  Table<int> adj = table_of(g.adjncy);
  Table<int> perm, invp;
  perm.allocate(std::max(g.n, 1));
  invp.allocate(std::max(g.n, 1));
  Ordered r;
  ORDER_QMD(g.n, 2 * g.nnz() + 1, xadj, adj, perm, invp, r.status);
  r.perm.assign(1, 0);
  r.invp.assign(1, 0);
  for (int i = 1; i <= g.n; ++i) {
    r.perm.push_back(perm[i]);
    r.invp.push_back(invp[i]);
  }
  return r;
}

// iw_slack: words of IW the ordering may use beyond the input lists.
Ordered run_exact(const Graph& g, int iw_slack, int* first_free_out = nullptr) {
  const int n = g.n;
  std::vector<int> pe(static_cast<std::size_t>(n) + 1), len(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    pe[i] = g.xadj[i];
    len[i] = g.xadj[i + 1] - g.xadj[i];
  }
  Table<int> PE = table_of(pe), LEN = table_of(len), IW = table_of(g.adjncy, iw_slack);
  Table<int> LAST, ELEN;
  LAST.allocate(std::max(n, 1));
  ELEN.allocate(std::max(n, 1));
  int first_free = g.nnz() + 1;
  Ordered r;
  ORDER_EXACT_MD(n, PE, IW, n + 1, LEN, g.nnz() + iw_slack, first_free, LAST, ELEN, r.status);
  if (first_free_out) *first_free_out = first_free;
  r.perm.assign(1, 0);
  r.invp.assign(1, 0);
  for (int i = 1; i <= n; ++i) {
    r.perm.push_back(LAST[i]);
    r.invp.push_back(ELEN[i]);
  }
  return r;
}

void expect_permutation(const Ordered& r, int n, const std::string& what) {
  ASSERT_EQ(r.status, 0) << what;
  std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) {
    const int i = r.perm[k];
    ASSERT_TRUE(i >= 1 && i <= n) << what << " position " << k;
    ASSERT_EQ(seen[i]++, 0) << what << " node " << i << " twice";
    ASSERT_EQ(r.invp[i], k) << what << " inverse of node " << i;
  }
}

struct NamedGraph {
  std::string name;
  Graph g;
};

std::vector<NamedGraph> test_graphs() {
  std::vector<NamedGraph> gs;
  gs.push_back({"single node", ordertest::from_edges(1, {})});
  gs.push_back({"no edges", ordertest::from_edges(6, {})});
  gs.push_back({"path", ordertest::from_edges(3, {{1, 2}, {2, 3}})});
  gs.push_back({"star", ordertest::from_edges(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}})});
  gs.push_back({"clique", ordertest::from_edges(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5},
                                                     {3, 4}, {3, 5}, {4, 5}})});
  gs.push_back({"cycle", ordertest::from_edges(7, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 1}})});
  gs.push_back({"two islands and isolated nodes",
                 ordertest::from_edges(9, {{1, 2}, {2, 3}, {3, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {5, 7}})});
  gs.push_back({"twin nodes", ordertest::from_edges(6, {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {1, 2}, {3, 5}, {4, 6}})});
  gs.push_back({"grid 7x9", ordertest::grid(7, 9)});
  gs.push_back({"grid 30x30", ordertest::grid(30, 30)});
  for (unsigned seed = 1; seed <= 6; ++seed)
    gs.push_back({"network " + std::to_string(seed),
                  ordertest::random_network(50 + 300 * static_cast<int>(seed), 40 * static_cast<int>(seed), seed)});
  gs.push_back({"dense random", ordertest::random_network(120, 2000, 99)});
  return gs;
}

TEST(OrderQmd, ValidPermutationOnEveryTestGraph) {
  for (const auto& [name, g] : test_graphs()) expect_permutation(run_qmd(g), g.n, name);
}

TEST(OrderExactMd, ValidPermutationOnEveryTestGraph) {
  for (const auto& [name, g] : test_graphs()) {
    expect_permutation(run_exact(g, g.n + 1), g.n, name);
    expect_permutation(run_exact(g, 0), g.n, name + " (tight list storage)");
  }
}

// The orders of the small cases follow from the selection rules: QMD takes
// the first node at or below the threshold from the search position; the
// exact ordering takes the head of the lowest degree list, where the last
// variable inserted sits, and places mass-eliminated variables before the
// element that absorbed them.
TEST(OrderQmd, SmallCasesGiveTheOrdersOfTheSelectionRule) {
  struct Case {
    std::string name;
    Graph g;
    std::vector<int> perm;
  };
  const std::vector<Case> cases = {
      {"single node", ordertest::from_edges(1, {}), {0, 1}},
      {"no edges", ordertest::from_edges(4, {}), {0, 1, 2, 3, 4}},
      {"path", ordertest::from_edges(3, {{1, 2}, {2, 3}}), {0, 1, 2, 3}},
      // Leaf 2 is the first node at the threshold 1. When leaves 2, 3 and 4
      // are gone the centre's degree has fallen to 1, equal to the threshold,
      // and the search resumes at the centre's position (4, where the swaps
      // of the eliminations moved it), ahead of leaf 5 at position 5.
      {"star", ordertest::from_edges(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}), {0, 2, 3, 4, 1, 5}},
  };
  for (const auto& c : cases) {
    const Ordered r = run_qmd(c.g);
    expect_permutation(r, c.g.n, c.name);
    EXPECT_EQ(r.perm, c.perm) << c.name;
  }
}

TEST(OrderExactMd, SmallCasesGiveTheOrdersOfTheSelectionRule) {
  struct Case {
    std::string name;
    Graph g;
    std::vector<int> last;
    std::vector<int> elen;
  };
  const std::vector<Case> cases = {
      {"single node", ordertest::from_edges(1, {}), {0, 1}, {0, 1}},
      {"no edges", ordertest::from_edges(4, {}), {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"path", ordertest::from_edges(3, {{1, 2}, {2, 3}}), {0, 3, 1, 2}, {0, 2, 3, 1}},
      // Leaves of degree 1 go first, the last inserted (highest) first; the
      // centre keeps the leaves' elements and comes last.
      {"star", ordertest::from_edges(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}}), {0, 5, 4, 3, 2, 1}, {0, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    const Ordered r = run_exact(c.g, c.g.n);
    expect_permutation(r, c.g.n, c.name);
    EXPECT_EQ(r.perm, c.last) << c.name;
    EXPECT_EQ(r.invp, c.elen) << c.name;
  }
}

// Replays an order on the explicit elimination graph: every node must have
// the least degree of the nodes left, or be indistinguishable from the node
// eliminated just before it (a member of the same supernode).
void expect_minimum_degree_order(const Graph& g, const std::vector<int>& perm, const std::string& what) {
  const int n = g.n;
  std::vector<std::set<int>> adj(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i)
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) adj[i].insert(g.adjncy[p]);
  std::vector<char> gone(static_cast<std::size_t>(n) + 1, 0);
  std::set<int> closed_prev;
  int prev = 0;
  for (int k = 1; k <= n; ++k) {
    const int v = perm[k];
    std::size_t least = adj[v].size();
    for (int i = 1; i <= n; ++i)
      if (!gone[i]) least = std::min(least, adj[i].size());
    if (adj[v].size() != least) {
      std::set<int> closed_v = adj[v];
      closed_v.insert(v);
      closed_v.insert(prev);
      ASSERT_TRUE(prev != 0 && closed_prev.count(v) && closed_v == closed_prev)
          << what << ": position " << k << " node " << v << " degree " << adj[v].size() << " least " << least;
    }
    closed_prev = adj[v];
    closed_prev.insert(v);
    prev = v;
    for (int a : adj[v]) {
      adj[a].erase(v);
      for (int b : adj[v])
        if (b != a) adj[a].insert(b);
    }
    adj[v].clear();
    gone[v] = 1;
  }
}

TEST(OrderQmd, EveryNodeHasTheLeastDegreeWhenEliminated) {
  for (const auto& [name, g] : test_graphs()) {
    if (g.n > 2000) continue;
    const Ordered r = run_qmd(g);
    expect_permutation(r, g.n, name);
    expect_minimum_degree_order(g, r.perm, name);
  }
}

TEST(OrderExactMd, IdenticalAdjacencyTakesConsecutivePositions) {
  // 1 and 2 see each other and the same nodes 3 and 4: once 5 (or 6) goes,
  // they land in one supervariable.
  const Graph twins = ordertest::from_edges(6, {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {1, 2}, {3, 5}, {4, 6}});
  const Ordered r = run_exact(twins, 6);
  expect_permutation(r, 6, "twin nodes");
  EXPECT_EQ(std::abs(r.invp[1] - r.invp[2]), 1);
}

TEST(OrderQmd, EmptyGraphReturnsAtOnce) {
  Table<int> xadj, adj, perm, invp;
  xadj.allocate(1);
  xadj[1] = 1;
  int status = -1;
  ORDER_QMD(0, 0, xadj, adj, perm, invp, status);
  EXPECT_EQ(status, 0);
  ORDER_QMD(-3, 0, xadj, adj, perm, invp, status);
  EXPECT_EQ(status, 0);
}

TEST(OrderExactMd, EmptyGraphReturnsAtOnce) {
  Table<int> pe, iw, len, last, elen;
  int first_free = 1;
  int status = -1;
  ORDER_EXACT_MD(0, pe, iw, 1, len, 0, first_free, last, elen, status);
  EXPECT_EQ(status, 0);
}

TEST(Order, BadGraphsAreRefusedAndLeaveTheOutputs) {
  struct Case {
    std::string name;
    std::vector<int> xadj;    // 1-based
    std::vector<int> adjncy;  // 1-based
    bool qmd_accepts;         // own-node and repeated entries are harmless to QMD
  };
  const std::vector<Case> cases = {
      {"index above n", {0, 1, 2, 3}, {0, 2, 3}, false},
      {"index zero", {0, 1, 2, 3}, {0, 2, 0}, false},
      {"diagonal entry", {0, 1, 3, 4}, {0, 2, 1, 1}, true},
      {"repeated entry", {0, 1, 3, 5}, {0, 2, 2, 1, 1}, true},
      {"unsymmetric", {0, 1, 2, 2}, {0, 2}, false},
      {"lists past the storage", {0, 1, 2, 9}, {0, 2, 1}, false},
  };
  for (const auto& c : cases) {
    const int n = 2;
    Table<int> perm, invp;
    perm.allocate(n, -7);
    invp.allocate(n, -7);
    {
      Table<int> xadj = table_of(c.xadj), adj = table_of(c.adjncy);
      int status = 0;
      ORDER_QMD(n, 10, xadj, adj, perm, invp, status);
      if (c.qmd_accepts) {
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(perm[1] + perm[2], 3) << c.name;
        perm[1] = perm[2] = -7;
      } else {
        EXPECT_EQ(status, ORDER_GRAPH_INVALID) << c.name;
        EXPECT_EQ(perm[1], -7) << c.name;
      }
    }
    {
      std::vector<int> pe{0, c.xadj[1], c.xadj[2]}, len{0, c.xadj[2] - c.xadj[1], c.xadj[3] - c.xadj[2]};
      Table<int> PE = table_of(pe), LEN = table_of(len), IW = table_of(c.adjncy);
      int first_free = static_cast<int>(c.adjncy.size());
      int status = 0;
      ORDER_EXACT_MD(n, PE, IW, n + 1, LEN, first_free - 1, first_free, perm, invp, status);
      EXPECT_EQ(status, ORDER_GRAPH_INVALID) << c.name;
      EXPECT_EQ(perm[1], -7) << c.name;
    }
  }
}

// Unsymmetric patterns whose every node has as many entries in its row as
// in its column (a one-way cycle, a path 1-2-3 with 3 -> 4 -> 2), and an
// edge 3-1 only in the list of 3.
// The same graphs made symmetric, their lists in no order, are ordered.
TEST(OrderExactMd, PatternsWithEqualRowAndColumnCountsButOneWayEdgesAreRefused) {
  struct Case {
    std::string name;
    std::vector<int> xadj, adjncy;  // 1-based
    bool symmetric;
  };
  const std::vector<Case> cases = {
      {"one-way cycle", {0, 1, 2, 3, 4}, {0, 2, 3, 1}, false},
      {"two-way cycle, lists unsorted", {0, 1, 3, 5, 7}, {0, 3, 2, 1, 3, 2, 1}, true},
      {"path with its last edge turned", {0, 1, 2, 4, 5, 6}, {0, 2, 1, 3, 4, 2}, false},
      {"an edge named by its higher node only", {0, 1, 2, 3, 5}, {0, 2, 1, 1, 2}, false},
      {"star, hub list unsorted", {0, 1, 5, 6, 7, 8, 9}, {0, 5, 3, 2, 4, 1, 1, 1, 1}, true},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.xadj.size()) - 2;
    std::vector<int> pe(1, 0), len(1, 0);
    for (int i = 1; i <= n; ++i) {
      pe.push_back(c.xadj[i]);
      len.push_back(c.xadj[i + 1] - c.xadj[i]);
    }
    Table<int> PE = table_of(pe), LEN = table_of(len), IW = table_of(c.adjncy), perm, invp;
    perm.allocate(n, -7);
    invp.allocate(n, -7);
    int first_free = static_cast<int>(c.adjncy.size());
    int status = -1;
    ORDER_EXACT_MD(n, PE, IW, n + 1, LEN, first_free - 1 + n, first_free, perm, invp, status);
    if (c.symmetric) {
      EXPECT_EQ(status, 0) << c.name;
      std::vector<int> seen;
      for (int k = 1; k <= n; ++k) seen.push_back(perm[k]);
      std::sort(seen.begin(), seen.end());
      for (int k = 1; k <= n; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(k - 1)], k) << c.name;
    } else {
      EXPECT_EQ(status, ORDER_GRAPH_INVALID) << c.name;
      EXPECT_EQ(perm[1], -7) << c.name;
    }
  }
}

TEST(OrderQmd, BlockPatternWithItsDiagonalIsOrdered) {
  // The KKT caller passes every row with its own diagonal block. One bus
  // alone: PERM = INVP = 1. A grid with the diagonals: a valid order whose
  // fill stays that of a minimum degree order.
  {
    Table<int> xadj, adj, perm, invp;
    xadj.allocate(2);
    xadj[1] = 1;
    xadj[2] = 2;
    adj.allocate(1);
    adj[1] = 1;
    perm.allocate(1);
    invp.allocate(1);
    int status = -1;
    ORDER_QMD(1, 2, xadj, adj, perm, invp, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(invp[1], 1);
  }
  const Graph g = ordertest::grid(20, 20);
  Graph with_diag = g;
  with_diag.adjncy.assign(1, 0);
  with_diag.xadj[1] = 1;
  for (int i = 1; i <= g.n; ++i) {
    bool placed = false;
    for (int p = g.xadj[i]; p < g.xadj[i + 1]; ++p) {
      if (!placed && g.adjncy[p] > i) with_diag.adjncy.push_back(i), placed = true;
      with_diag.adjncy.push_back(g.adjncy[p]);
    }
    if (!placed) with_diag.adjncy.push_back(i);
    with_diag.xadj[i + 1] = static_cast<int>(with_diag.adjncy.size());
  }
  const Ordered r = run_qmd(with_diag);
  expect_permutation(r, g.n, "grid with diagonals");
  const Ordered plain = run_qmd(g);
  EXPECT_LE(ordertest::cholesky_fill(g, r.perm), ordertest::cholesky_fill(g, plain.perm) * 12 / 10);
}

TEST(OrderExactMd, ShortListStorageGivesTheSameOrder) {
  // Compressing (and growing) the list storage moves lists but never changes
  // their contents, so the order cannot depend on the room given.
  for (const auto& [name, g] : test_graphs()) {
    const Ordered roomy = run_exact(g, 10 * g.n + 10);
    const Ordered tight = run_exact(g, 0);
    EXPECT_EQ(roomy.perm, tight.perm) << name;
  }
}

TEST(OrderExactMd, FirstFreeIsAtLeastTheInputExtent) {
  const Graph g = ordertest::grid(20, 20);
  int first_free = 0;
  expect_permutation(run_exact(g, g.n, &first_free), g.n, "grid");
  EXPECT_GE(first_free, g.nnz());
}

TEST(Order, FillOnSmallGridsIsFarBelowTheNaturalOrder) {
  // A 30x30 grid in natural order fills the whole band: about n*30 entries.
  const Graph g = ordertest::grid(30, 30);
  std::vector<int> natural(static_cast<std::size_t>(g.n) + 1);
  std::iota(natural.begin(), natural.end(), 0);
  const auto band = ordertest::cholesky_fill(g, natural);
  EXPECT_GT(band, 25000);
  EXPECT_LT(ordertest::cholesky_fill(g, run_qmd(g).perm), band * 6 / 10);
  EXPECT_LT(ordertest::cholesky_fill(g, run_exact(g, g.n).perm), band * 6 / 10);
}

TEST(OrderFillCount, MatchesHandCountedSmallCases) {
  // Star eliminated centre first: the leaves become a clique of 4: 4 + 6.
  const Graph star = ordertest::from_edges(5, {{1, 2}, {1, 3}, {1, 4}, {1, 5}});
  EXPECT_EQ(ordertest::cholesky_fill(star, {0, 1, 2, 3, 4, 5}), 10);
  EXPECT_EQ(ordertest::cholesky_fill(star, {0, 2, 3, 4, 5, 1}), 4);
  // A 6-cycle in natural order: eliminating 1 joins 2 and 6, then 2 joins 3
  // and 6, 3 joins 4 and 6; 4's neighbours 5 and 6 are already joined: 6 + 3.
  const Graph cycle = ordertest::from_edges(6, {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}});
  EXPECT_EQ(ordertest::cholesky_fill(cycle, {0, 1, 2, 3, 4, 5, 6}), 9);
}

// Post-order of the elimination tree. The tree and the column counts of the
// factor come from the test's own count, not from the routine.
Ordered run_postorder(const Graph& g, const std::vector<int>& perm, bool symmetric = false, int window = 0) {
  const int n = g.n;
  Table<int> xadj = table_of(std::vector<int>(g.xadj.begin(), g.xadj.begin() + n + 2));
  Table<int> adj = table_of(g.adjncy);
  std::vector<int> invp(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) invp[perm[k]] = k;
  Table<int> P = table_of(perm), I = table_of(invp);
  Ordered r;
  ORDER_POSTORDER(n, xadj, adj, P, I, r.status, symmetric, window);
  r.perm.assign(1, 0);
  r.invp.assign(1, 0);
  for (int i = 1; i <= n; ++i) {
    r.perm.push_back(P[i]);
    r.invp.push_back(I[i]);
  }
  return r;
}

// Every subtree in consecutive positions: a node's descendants all come
// before it, so they are consecutive when the first of them lies exactly as
// many positions back as there are of them.
void expect_subtrees_consecutive(const Graph& g, const std::vector<int>& perm, const std::string& what) {
  const std::vector<int> parent = ordertest::elimination_tree(g, perm);
  std::vector<int> size(static_cast<std::size_t>(g.n) + 1, 1), first(static_cast<std::size_t>(g.n) + 1);
  std::iota(first.begin(), first.end(), 0);
  for (int k = 1; k <= g.n; ++k) {
    ASSERT_TRUE(parent[k] == 0 || parent[k] > k) << what;
    if (parent[k] == 0) continue;
    size[parent[k]] += size[k];
    first[parent[k]] = std::min(first[parent[k]], first[k]);
  }
  for (int k = 1; k <= g.n; ++k) ASSERT_EQ(k - first[k] + 1, size[k]) << what << ": subtree of position " << k;
}

std::vector<std::int64_t> sorted_counts(const Graph& g, const std::vector<int>& perm) {
  std::vector<std::int64_t> c = ordertest::cholesky_column_counts(g, perm);
  std::sort(c.begin(), c.end());
  return c;
}

TEST(OrderPostorder, KeepsFillAndWorkAndMakesEverySubtreeConsecutive) {
  std::mt19937 rng(5);
  for (const auto& [name, g] : test_graphs()) {
    // The minimum degree order, and a random one whose tree is far from
    // post-ordered.
    std::vector<int> shuffled(static_cast<std::size_t>(g.n) + 1);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin() + 1, shuffled.end(), rng);
    for (const auto& [how, perm] : {std::pair{"exact", run_exact(g, g.n).perm}, std::pair{"random", shuffled}}) {
      const std::string what = name + " (" + how + ")";
      const Ordered post = run_postorder(g, perm);
      expect_permutation(post, g.n, what);
      // Equal column counts: the same fill and the same operations (the sum
      // of their squares).
      EXPECT_EQ(sorted_counts(g, post.perm), sorted_counts(g, perm)) << what;
      expect_subtrees_consecutive(g, post.perm, what);
      // Children keep their order, so a post-order is its own post-order.
      EXPECT_EQ(run_postorder(g, post.perm).perm, post.perm) << what;
      // Symmetric lists read as they are give the same order.
      EXPECT_EQ(run_postorder(g, perm, true).perm, post.perm) << what;
    }
  }
}

TEST(OrderPostorder, SmallTreeGivesTheHandOrder) {
  // Tree 1-4, 3-4, 2-5, 4-5 in natural order: 5 is the root with children
  // 2 and 4, 4 has children 1 and 3. Children in ascending position: 2, then
  // 4's subtree 1, 3, 4, then 5.
  const Graph g = ordertest::from_edges(5, {{1, 4}, {3, 4}, {2, 5}, {4, 5}});
  const Ordered r = run_postorder(g, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{0, 2, 1, 3, 4, 5}));
  EXPECT_EQ(r.invp, (std::vector<int>{0, 2, 1, 3, 4, 5}));
}

TEST(OrderPostorder, OneSidedListsGiveTheTreeOfTheSymmetrisedPattern) {
  const Graph full = ordertest::random_grid_network(400, 3, 60);
  // Each edge named by its higher node only, then by its lower node only.
  for (const bool keep_lower : {true, false}) {
    Graph half;
    half.n = full.n;
    half.xadj.assign(static_cast<std::size_t>(full.n) + 2, 0);
    half.adjncy.assign(1, 0);
    half.xadj[1] = 1;
    for (int i = 1; i <= full.n; ++i) {
      for (int p = full.xadj[i]; p < full.xadj[i + 1]; ++p) {
        if ((full.adjncy[p] < i) == keep_lower) half.adjncy.push_back(full.adjncy[p]);
      }
      half.xadj[i + 1] = static_cast<int>(half.adjncy.size());
    }
    const std::vector<int> perm = run_exact(full, full.n).perm;
    const Ordered post = run_postorder(half, perm);
    expect_permutation(post, full.n, keep_lower ? "lower lists" : "upper lists");
    EXPECT_EQ(ordertest::cholesky_fill(full, post.perm), ordertest::cholesky_fill(full, perm));
    expect_subtrees_consecutive(full, post.perm, keep_lower ? "lower lists" : "upper lists");
  }
}

// The numbers of entries below the diagonal in each column and each row of
// the Cholesky factor, by node: the blocks above and below the diagonal of
// the node's row of a structurally symmetric LU factor. Row k holds the
// tree paths from its lower neighbours up to k.
struct RowLengths {
  std::vector<int> upper, lower;
};
RowLengths row_lengths_by_node(const Graph& g, const std::vector<int>& perm) {
  const int n = g.n;
  std::vector<int> invp(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n; ++k) invp[perm[k]] = k;
  const std::vector<int> parent = ordertest::elimination_tree(g, perm);
  std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
  RowLengths r{std::vector<int>(static_cast<std::size_t>(n) + 1, 0), std::vector<int>(static_cast<std::size_t>(n) + 1, 0)};
  for (int k = 1; k <= n; ++k) {
    mark[k] = k;
    const int node = perm[k];
    for (int p = g.xadj[node]; p < g.xadj[node + 1]; ++p) {
      for (int i = invp[g.adjncy[p]]; i < k && mark[i] != k; i = parent[i]) {
        mark[i] = k;
        ++r.upper[perm[i]];
        ++r.lower[node];
      }
    }
  }
  return r;
}

// The parent node of every node in the elimination tree of perm.
std::vector<int> tree_by_node(const Graph& g, const std::vector<int>& perm) {
  const std::vector<int> parent = ordertest::elimination_tree(g, perm);
  std::vector<int> by_node(static_cast<std::size_t>(g.n) + 1, 0);
  for (int k = 1; k <= g.n; ++k) by_node[perm[k]] = parent[k] == 0 ? 0 : perm[parent[k]];
  return by_node;
}

// Consecutive positions whose rows differ in length above or below the
// diagonal (lengths above 7 taken as one, as the grouping takes them).
int length_changes(const RowLengths& len, const std::vector<int>& perm) {
  const auto cls = [&](int node) {
    return std::pair{std::min(len.upper[node], 7), std::min(len.lower[node], 7)};
  };
  int changes = 0;
  for (std::size_t k = 2; k < perm.size(); ++k) changes += cls(perm[k]) != cls(perm[k - 1]) ? 1 : 0;
  return changes;
}

TEST(OrderPostorder, GroupingByRowLengthsKeepsTheTreeWithinEachWindow) {
  std::vector<NamedGraph> graphs = test_graphs();
  graphs.push_back({"transmission-like 2000", ordertest::random_grid_network(2000, 7, 60)});
  graphs.push_back({"transmission-like 10000", ordertest::random_grid_network(10000, 11, 60)});
  for (const auto& [name, g] : graphs) {
    const std::vector<int> exact = run_exact(g, g.n).perm;
    const Ordered post = run_postorder(g, exact, true);
    ASSERT_EQ(post.status, 0) << name;
    const std::vector<int> parent = tree_by_node(g, post.perm);
    const RowLengths len = row_lengths_by_node(g, post.perm);
    for (const int window : {2, 5, 64, 1024, g.n + 1}) {
      const std::string what = name + ", window " + std::to_string(window);
      const Ordered grouped = run_postorder(g, exact, true, window);
      expect_permutation(grouped, g.n, what);
      // The same tree, so the same fill and the same operations in every row:
      // a node after all its descendants, each row as long as before.
      EXPECT_EQ(tree_by_node(g, grouped.perm), parent) << what;
      const RowLengths now = row_lengths_by_node(g, grouped.perm);
      EXPECT_EQ(now.upper, len.upper) << what;
      EXPECT_EQ(now.lower, len.lower) << what;
      // Each node within its window of the post-order.
      for (int k = 1; k <= g.n; ++k) {
        ASSERT_EQ((grouped.invp[k] - 1) / window, (post.invp[k] - 1) / window) << what << ": node " << k;
      }
      EXPECT_LE(length_changes(len, grouped.perm), length_changes(len, post.perm)) << what;
      // Unsymmetric lists are post-ordered alone.
      EXPECT_EQ(run_postorder(g, exact, false, window).perm, post.perm) << what;
    }
    // Below two positions a window leaves the post-order; the largest window
    // is one over all nodes.
    EXPECT_EQ(run_postorder(g, exact, true, 1).perm, post.perm) << name;
    EXPECT_EQ(run_postorder(g, exact, true, std::numeric_limits<int>::max()).perm,
              run_postorder(g, exact, true, g.n).perm)
        << name;
  }
  // On a network of the size of a large transmission grid, whole windows of
  // equal rows: far fewer changes of length from one row to the next.
  const Graph& big = graphs.back().g;
  const std::vector<int> exact = run_exact(big, big.n).perm;
  const std::vector<int> post = run_postorder(big, exact, true).perm;
  const RowLengths len = row_lengths_by_node(big, post);
  EXPECT_LT(length_changes(len, run_postorder(big, exact, true, 1024).perm), length_changes(len, post) / 2);
}

// The upper patterns handed out with a grouped post-order are the fill of
// the order that comes out, counted here from its own elimination tree and
// row subtrees; without grouping, or on lists not known symmetric, none are
// made and the tables come back empty.
TEST(OrderPostorder, UpperPatternsAreTheFillOfTheOrderThatComesOut) {
  std::vector<NamedGraph> graphs = test_graphs();
  graphs.push_back({"transmission-like 2000", ordertest::random_grid_network(2000, 7, 60)});
  for (const auto& [name, g] : graphs) {
    const int n = g.n;
    const std::vector<int> exact = run_exact(g, g.n).perm;
    for (const int window : {2, 64, 1024}) {
      const std::string what = name + ", window " + std::to_string(window);
      Table<int> xadj = table_of(std::vector<int>(g.xadj.begin(), g.xadj.begin() + n + 2));
      Table<int> adj = table_of(g.adjncy);
      std::vector<int> invp0(static_cast<std::size_t>(n) + 1, 0);
      for (int k = 1; k <= n; ++k) invp0[exact[k]] = k;
      Table<int> P = table_of(exact), I = table_of(invp0), uptr, ucols;
      int st = -1;
      ORDER_POSTORDER(n, xadj, adj, P, I, st, true, window, &uptr, &ucols);
      ASSERT_EQ(st, 0) << what;
      std::vector<int> perm(1, 0), invp(static_cast<std::size_t>(n) + 1, 0);
      for (int k = 1; k <= n; ++k) {
        perm.push_back(P[k]);
        invp[P[k]] = k;
      }
      // Row k of L: the tree paths from k's lower neighbours up to k; each
      // position i met there has k in its upper pattern.
      const std::vector<int> parent = ordertest::elimination_tree(g, perm);
      std::vector<std::vector<int>> want(static_cast<std::size_t>(n) + 1);
      std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
      for (int k = 1; k <= n; ++k) {
        mark[k] = k;
        for (int p = g.xadj[perm[k]]; p < g.xadj[perm[k] + 1]; ++p) {
          for (int i = invp[g.adjncy[p]]; i < k && mark[i] != k; i = parent[i]) {
            mark[i] = k;
            want[i].push_back(k);
          }
        }
      }
      ASSERT_GE(uptr.capacity(), n + 1) << what;
      ASSERT_EQ(uptr[1], 1) << what;
      for (int k = 1; k <= n; ++k) {
        std::vector<int> got;
        for (int t = uptr[k]; t < uptr[k + 1]; ++t) got.push_back(ucols[t]);
        std::sort(got.begin(), got.end());
        std::sort(want[k].begin(), want[k].end());
        ASSERT_EQ(got, want[k]) << what << ": position " << k;
      }
    }
    // No grouping, or lists read both ways: nothing made, the tables emptied.
    for (const auto& [symmetric, window] : {std::pair{true, 0}, std::pair{false, 64}}) {
      Table<int> xadj = table_of(std::vector<int>(g.xadj.begin(), g.xadj.begin() + n + 2));
      Table<int> adj = table_of(g.adjncy);
      std::vector<int> invp0(static_cast<std::size_t>(n) + 1, 0);
      for (int k = 1; k <= n; ++k) invp0[exact[k]] = k;
      Table<int> P = table_of(exact), I = table_of(invp0), uptr = table_of({0, 7, 7}), ucols = table_of({0, 3});
      int st = -1;
      ORDER_POSTORDER(n, xadj, adj, P, I, st, symmetric, window, &uptr, &ucols);
      ASSERT_EQ(st, 0) << name;
      EXPECT_EQ(uptr.capacity(), 0) << name << (symmetric ? ", no window" : ", unsymmetric lists");
      EXPECT_EQ(ucols.capacity(), 0) << name;
    }
  }
}

TEST(OrderPostorder, GroupingTakesRowsOfOneLengthTogetherInTheHandOrder) {
  // A tree as its own graph (no fill): 7 the root with children 3 and 6, 3
  // with leaves 1 and 2, 6 with leaves 4 and 5. Rows: the leaves one block
  // above the diagonal and none below, 3 and 6 one above and two below, 7
  // none above and two below.
  const Graph g = ordertest::from_edges(7, {{1, 3}, {2, 3}, {4, 6}, {5, 6}, {3, 7}, {6, 7}});
  const std::vector<int> natural{0, 1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(run_postorder(g, natural, true).perm, natural);
  // One window: the four leaves, then 3 and 6, then the root.
  EXPECT_EQ(run_postorder(g, natural, true, 7).perm, (std::vector<int>{0, 1, 2, 4, 5, 3, 6, 7}));
  // Windows of four: 1, 2, 4 before 3 within the first; 5, 6, 7 as they were.
  EXPECT_EQ(run_postorder(g, natural, true, 4).perm, (std::vector<int>{0, 1, 2, 4, 3, 5, 6, 7}));
}

TEST(OrderPostorder, BadInputIsRefusedAndLeavesTheOrder) {
  const Graph g = ordertest::from_edges(4, {{1, 2}, {2, 3}, {3, 4}});
  const std::vector<int> perm{0, 4, 3, 2, 1};
  const auto refused = [&](const Graph& graph, const std::vector<int>& p, const std::vector<int>& i) {
    Table<int> xadj = table_of(std::vector<int>(graph.xadj.begin(), graph.xadj.begin() + graph.n + 2));
    Table<int> adj = table_of(graph.adjncy);
    Table<int> P = table_of(p), I = table_of(i);
    // Unsymmetric lists, symmetric ones, and symmetric ones grouped (whose
    // tree comes with the row lengths) with their upper patterns asked for.
    for (const auto& [symmetric, window] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{true, 4}}) {
      int st = -1;
      Table<int> uptr = table_of({0, 1, 1}), ucols = table_of({0, 2});
      ORDER_POSTORDER(graph.n, xadj, adj, P, I, st, symmetric, window, &uptr, &ucols);
      EXPECT_EQ(st, ORDER_GRAPH_INVALID);
      EXPECT_EQ(uptr.capacity(), 0);
      EXPECT_EQ(ucols.capacity(), 0);
      for (int k = 1; k <= graph.n; ++k) {
        EXPECT_EQ(P[k], p[k]);
        EXPECT_EQ(I[k], i[k]);
      }
    }
  };
  refused(g, perm, {0, 4, 3, 1, 2});  // not the inverse
  refused(g, {0, 4, 3, 3, 1}, {0, 4, 3, 2, 1});  // not a permutation
  Graph outside = g;
  outside.adjncy[1] = 5;
  refused(outside, perm, {0, 4, 3, 2, 1});
  Table<int> none;
  int st = -1;
  ORDER_POSTORDER(0, none, none, none, none, st);
  EXPECT_EQ(st, 0);
}

#ifdef KELVORA_HAVE_AMD
std::vector<int> amd_perm(const Graph& g) {
  std::vector<int> ap(static_cast<std::size_t>(g.n) + 1), ai(static_cast<std::size_t>(g.nnz())), p(g.n);
  for (int i = 1; i <= g.n + 1; ++i) ap[i - 1] = g.xadj[i] - 1;
  for (int k = 1; k <= g.nnz(); ++k) ai[k - 1] = g.adjncy[k] - 1;
  double control[AMD_CONTROL], info[AMD_INFO];
  amd_defaults(control);
  EXPECT_EQ(amd_order(g.n, ap.data(), ai.data(), p.data(), control, info), AMD_OK);
  std::vector<int> perm(1, 0);
  for (int k = 0; k < g.n; ++k) perm.push_back(p[k] + 1);
  return perm;
}
#endif

TEST(Order, GridFillIsWithinTwentyPercentOfSuiteSparseAmd) {
#ifndef KELVORA_HAVE_AMD
  GTEST_SKIP() << "SuiteSparse AMD is not installed";
#else
  // 10,000 and 100,000 nodes.
  for (auto [rows, cols] : {std::pair{100, 100}, std::pair{250, 400}}) {
    const Graph g = ordertest::grid(rows, cols);
    const std::string side = std::to_string(rows) + "x" + std::to_string(cols);
    const double ref = static_cast<double>(ordertest::cholesky_fill(g, amd_perm(g)));
    const Ordered q = run_qmd(g);
    expect_permutation(q, g.n, "qmd grid");
    const Ordered e = run_exact(g, g.n);
    expect_permutation(e, g.n, "exact grid");
    const double fq = static_cast<double>(ordertest::cholesky_fill(g, q.perm));
    const double fe = static_cast<double>(ordertest::cholesky_fill(g, e.perm));
    EXPECT_LE(fq, 1.2 * ref) << side << ": qmd " << fq << " amd " << ref;
    EXPECT_LE(fe, 1.2 * ref) << side << ": exact " << fe << " amd " << ref;
    RecordProperty("grid" + side + "_fill_ratio_qmd", std::to_string(fq / ref));
    RecordProperty("grid" + side + "_fill_ratio_exact", std::to_string(fe / ref));
  }
#endif
}

}  // namespace
}  // namespace kelvora::numerics
