// Post-order of the elimination tree: an equivalent order (the same fill,
// the same operations), in which every subtree's nodes take consecutive
// positions, so that a factorisation that reads the rows of a node's
// subtree finds them next to each other and next to the rows it has just
// written.

#include <algorithm>
#include <new>
#include <vector>

#include "core/status.h"
#include "numerics/order.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

void ORDER_POSTORDER(int n, const Table<int>& XADJ, const Table<int>& ADJNCY, Table<int>& PERM, Table<int>& INVP,
                     int& status, bool symmetric) {
  status = status::OK;
  if (n < 1) return;
  const Array1<const int> xadj = ONE_BASED(XADJ);
  const Array1<const int> adj = ONE_BASED(ADJNCY);
  const Array1<int> perm = ONE_BASED(PERM);
  const Array1<int> invp = ONE_BASED(INVP);
  for (int k = 1; k <= n; ++k) {
    const int node = perm[k];
    if (node < 1 || node > n || invp[node] != k) {
      status = ORDER_GRAPH_INVALID;
      return;
    }
  }
  try {
    const auto un = static_cast<std::size_t>(n) + 1;
    std::vector<int> parent(un, 0), anc(un, 0);
    // Liu's elimination tree by position, with path compression: row k's
    // entries below the diagonal, i, each joined to k through its root.
    const auto join = [&](int i, int k) {
      while (i != 0 && i != k) {
        const int next = anc[static_cast<std::size_t>(i)];
        anc[static_cast<std::size_t>(i)] = k;
        if (next == 0) parent[static_cast<std::size_t>(i)] = k;
        i = next;
      }
    };
    if (symmetric) {
      // Row k's lower entries are those of node perm[k]'s own list.
      for (int k = 1; k <= n; ++k) {
        const int node = perm[k];
        for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
          const int j = adj[p];
          if (j < 1 || j > n) {
            status = ORDER_GRAPH_INVALID;
            return;
          }
          if (invp[j] < k) join(invp[j], k);
        }
      }
    } else {
      for (int node = 1; node <= n; ++node) {
        for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
          if (adj[p] < 1 || adj[p] > n) {
            status = ORDER_GRAPH_INVALID;
            return;
          }
        }
      }
      // The pattern below the diagonal by position, every list read both
      // ways (the tree of the symmetrised pattern, whose fill the new order
      // keeps).
      std::vector<int> lptr(un + 1, 0);
      for (int node = 1; node <= n; ++node) {
        const int k = invp[node];
        for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
          const int j = invp[adj[p]];
          if (j != k) ++lptr[static_cast<std::size_t>(std::max(j, k))];
        }
      }
      for (std::size_t k = 1; k <= un; ++k) lptr[k] += lptr[k - 1];
      std::vector<int> lower(static_cast<std::size_t>(lptr[un]), 0);
      for (int node = 1; node <= n; ++node) {
        const int k = invp[node];
        for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
          const int j = invp[adj[p]];
          if (j == k) continue;
          const auto row = static_cast<std::size_t>(std::max(j, k));
          lower[static_cast<std::size_t>(--lptr[row])] = std::min(j, k);
        }
      }
      for (int k = 1; k <= n; ++k) {
        for (int t = lptr[static_cast<std::size_t>(k)]; t < lptr[static_cast<std::size_t>(k) + 1]; ++t) {
          join(lower[static_cast<std::size_t>(t)], k);
        }
      }
    }
    // Children in ascending position, then a depth-first walk that numbers
    // each node after its subtree.
    std::vector<int> head(un, 0), next(un, 0), stack, order(un, 0);
    for (int k = n; k >= 1; --k) {
      const int p = parent[static_cast<std::size_t>(k)];
      if (p == 0) continue;
      next[static_cast<std::size_t>(k)] = head[static_cast<std::size_t>(p)];
      head[static_cast<std::size_t>(p)] = k;
    }
    stack.reserve(un);
    int pos = 0;
    for (int root = 1; root <= n; ++root) {
      if (parent[static_cast<std::size_t>(root)] != 0) continue;
      stack.push_back(root);
      while (!stack.empty()) {
        const int k = stack.back();
        const int child = head[static_cast<std::size_t>(k)];
        if (child != 0) {
          head[static_cast<std::size_t>(k)] = next[static_cast<std::size_t>(child)];
          stack.push_back(child);
        } else {
          stack.pop_back();
          order[static_cast<std::size_t>(++pos)] = k;
        }
      }
    }
    std::vector<int> nodes(un, 0);
    for (int k = 1; k <= n; ++k) nodes[static_cast<std::size_t>(k)] = perm[order[static_cast<std::size_t>(k)]];
    for (int k = 1; k <= n; ++k) {
      perm[k] = nodes[static_cast<std::size_t>(k)];
      invp[perm[k]] = k;
    }
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

}  // namespace kelvora::numerics
