#pragma once
// Test and benchmark helpers for the orderings: graph builders in the
// 1-based adjacency form the orderings take, and the fill of an order,
// counted independently of either ordering by the elimination tree and the
// row subtrees of the Cholesky factor.

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace kelvora::ordertest {

struct Graph {
  int n = 0;
  std::vector<int> xadj;    // 1-based: xadj[1..n+1]; xadj[0] unused
  std::vector<int> adjncy;  // 1-based: adjncy[1..nnz]; adjncy[0] unused
  int nnz() const { return xadj[n + 1] - 1; }
};

inline Graph from_edges(int n, const std::vector<std::pair<int, int>>& edges) {
  std::vector<std::set<int>> nb(static_cast<std::size_t>(n) + 1);
  for (auto [a, b] : edges) {
    if (a == b) continue;
    nb[a].insert(b);
    nb[b].insert(a);
  }
  Graph g;
  g.n = n;
  g.xadj.assign(static_cast<std::size_t>(n) + 2, 0);
  g.adjncy.assign(1, 0);
  g.xadj[1] = 1;
  for (int i = 1; i <= n; ++i) {
    for (int j : nb[i]) g.adjncy.push_back(j);
    g.xadj[i + 1] = static_cast<int>(g.adjncy.size());
  }
  return g;
}

// rows x cols grid, 5-point stencil, node (r, c) = r*cols + c + 1.
inline Graph grid(int rows, int cols) {
  std::vector<std::pair<int, int>> e;
  e.reserve(static_cast<std::size_t>(rows) * cols * 2);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int v = r * cols + c + 1;
      if (c + 1 < cols) e.emplace_back(v, v + 1);
      if (r + 1 < rows) e.emplace_back(v, v + cols);
    }
  return from_edges(rows * cols, e);
}

// A meshed network shape: a random spanning tree plus extra random ties.
inline Graph random_network(int n, int extra, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<int, int>> e;
  for (int i = 2; i <= n; ++i) e.emplace_back(i, 1 + static_cast<int>(rng() % static_cast<unsigned>(i - 1)));
  for (int k = 0; k < extra && n > 1; ++k) {
    const int a = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    const int b = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    e.emplace_back(a, b);
  }
  return from_edges(n, e);
}

// A meshed network of local shape: n buses on a near-square grid, each tied
// to its right and lower neighbours with probability percent/100 (0.8 by
// default) and to a diagonal neighbour with probability 0.1; may fall apart
// into several islands. About 60 gives the mean degree of real transmission
// networks (2.5 to 3).
inline Graph random_grid_network(int n, unsigned seed, int percent = 80) {
  std::mt19937 rng(seed);
  int cols = 1;
  while (cols * cols < n) ++cols;
  std::vector<std::pair<int, int>> e;
  for (int v = 1; v <= n; ++v) {
    const int c = (v - 1) % cols;
    if (c + 1 < cols && v + 1 <= n && static_cast<int>(rng() % 100) < percent) e.emplace_back(v, v + 1);
    if (v + cols <= n && static_cast<int>(rng() % 100) < percent) e.emplace_back(v, v + cols);
    if (c + 1 < cols && v + cols + 1 <= n && rng() % 10 < 1) e.emplace_back(v, v + cols + 1);
  }
  return from_edges(n, e);
}

// Elimination tree of the pattern when the nodes are eliminated in the
// order perm (1-based, perm[k] = node at position k): parent[k] is the
// position of the parent of position k, 0 for a root (Liu, with path
// compression).
inline std::vector<int> elimination_tree(const Graph& g, const std::vector<int>& perm) {
  const int n = g.n;
  std::vector<int> invp(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n; ++k) invp[perm[k]] = k;
  std::vector<int> parent(static_cast<std::size_t>(n) + 1, 0), anc(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) {
    const int node = perm[k];
    for (int p = g.xadj[node]; p < g.xadj[node + 1]; ++p) {
      int i = invp[g.adjncy[p]];
      if (i >= k) continue;
      while (i != 0 && i != k) {
        const int next = anc[i];
        anc[i] = k;
        if (next == 0) parent[i] = k;
        i = next;
      }
    }
  }
  return parent;
}

// Entries of each column of the Cholesky factor below the diagonal, by
// position, for the order perm: row k of L is the union of the tree paths
// from its lower neighbours up to k.
inline std::vector<std::int64_t> cholesky_column_counts(const Graph& g, const std::vector<int>& perm) {
  const int n = g.n;
  std::vector<int> invp(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n; ++k) invp[perm[k]] = k;
  const std::vector<int> parent = elimination_tree(g, perm);
  std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::int64_t> counts(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) {
    mark[k] = k;
    const int node = perm[k];
    for (int p = g.xadj[node]; p < g.xadj[node + 1]; ++p) {
      for (int i = invp[g.adjncy[p]]; i < k && mark[i] != k; i = parent[i]) {
        mark[i] = k;
        ++counts[i];
      }
    }
  }
  return counts;
}

// Entries of the Cholesky factor below the diagonal for the order perm.
inline std::int64_t cholesky_fill(const Graph& g, const std::vector<int>& perm) {
  std::int64_t fill = 0;
  for (const std::int64_t c : cholesky_column_counts(g, perm)) fill += c;
  return fill;
}

}  // namespace kelvora::ordertest
