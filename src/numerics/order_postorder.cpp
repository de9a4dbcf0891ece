// Post-order of the elimination tree: an equivalent order (the same fill,
// the same operations), in which every subtree's nodes take consecutive
// positions, so that a factorisation that reads the rows of a node's
// subtree finds them next to each other and next to the rows it has just
// written.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <vector>

#include "core/pool_alloc.h"
#include "core/status.h"
#include "numerics/order.h"
#include "numerics/lu_array1.h"

namespace kelvora::numerics {

namespace {
// Work arrays on the solvers' storage: a large case's work arrays are
// neither faulted in page by page nor handed back to the system each call.
using Work = std::vector<int, PooledAllocator<int>>;

// Row lengths above this share one class.
constexpr int kLongest = 7;
constexpr int kClasses = (kLongest + 1) * (kLongest + 1);
static_assert(kClasses <= 64);

// The elimination tree and the number of blocks above and below the
// diagonal in every row of the factor, by position, of symmetric lists: the
// upper pattern of row k is its own later neighbours joined with its
// children's patterns (less k itself), and its parent the least position of
// that pattern (the first entry below the diagonal in its column), so each
// row's children are known when it is reached. The upper patterns are left
// in upper, row k's (positions) from uptr[k] to uptr[k+1]-1. False (nothing
// of the caller's changed) when an index lies outside 1..n.
bool tree_and_row_lengths(int n, Array1<const int> xadj, Array1<const int> adj, Array1<const int> perm,
                          Array1<const int> invp, Work& parent, Work& ulen, Work& llen, Work& upper, Work& uptr) {
  const auto at = [](int k) { return static_cast<std::size_t>(k); };
  Work mark(at(n) + 1, 0), child(at(n) + 1, 0), sibling(at(n) + 1, 0);
  uptr.assign(at(n) + 2, 0);
  upper.clear();
  upper.reserve(4 * (at(n) + 1));
  for (int k = 1; k <= n; ++k) {
    uptr[at(k)] = static_cast<int>(upper.size());
    mark[at(k)] = k;
    const int node = perm[k];
    int least = n + 1;
    for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
      const int j = adj[p];
      if (j < 1 || j > n) return false;
      const int c = invp[j];
      if (c <= k || mark[at(c)] == k) continue;
      mark[at(c)] = k;
      upper.push_back(c);
      least = std::min(least, c);
    }
    for (int ch = child[at(k)]; ch != 0; ch = sibling[at(ch)]) {
      for (int t = uptr[at(ch)]; t < uptr[at(ch) + 1]; ++t) {
        const int c = upper[at(t)];
        if (mark[at(c)] == k) continue;
        mark[at(c)] = k;
        upper.push_back(c);
        least = std::min(least, c);
      }
    }
    uptr[at(k) + 1] = static_cast<int>(upper.size());
    if (least <= n) {
      parent[at(k)] = least;
      sibling[at(k)] = child[at(least)];
      child[at(least)] = k;
    }
    ulen[at(k)] = uptr[at(k) + 1] - uptr[at(k)];
    for (int t = uptr[at(k)]; t < uptr[at(k) + 1]; ++t) ++llen[at(upper[at(t)])];
  }
  return true;
}

// Renumbers a post-order (order: position -> node of the tree, parent by
// node) within each window of consecutive positions by a list schedule: of
// the nodes whose children in the window are placed, one of the class
// placed last, else one of its upper length, else the first to become
// ready, each class a queue in the order its nodes became ready. A node
// still comes after all its descendants.
void group_windows(int n, int window, const Work& parent, const Work& klass, Work& order) {
  const auto at = [](int k) { return static_cast<std::size_t>(k); };
  Work place(at(n) + 1, 0), waiting(at(n) + 1, 0), queued(at(n) + 1, 0), grouped(at(n) + 1, 0);
  for (int k = 1; k <= n; ++k) place[at(order[at(k)])] = k;
  // The parent of position k, by position.
  const auto up = [&](int k) {
    const int p = parent[at(order[at(k)])];
    return p == 0 ? 0 : place[at(p)];
  };
  int first[kClasses], last[kClasses];
  std::fill(first, first + kClasses, 0);
  std::fill(last, last + kClasses, 0);
  std::uint64_t filled = 0;  // the classes with a ready node
  const auto put = [&](int k) {
    const int c = klass[at(order[at(k)])];
    queued[at(k)] = 0;
    if (first[c] == 0) {
      first[c] = k;
      filled |= std::uint64_t{1} << c;
    } else {
      queued[at(last[c])] = k;
    }
    last[c] = k;
  };
  int pos = 0;
  int current = -1;
  for (int s = 1, e = 0; s <= n; s = e + 1) {
    e = window > n - s ? n : s + (window - 1);
    for (int k = s; k <= e; ++k) {
      const int p = up(k);
      if (p != 0 && p <= e) ++waiting[at(p)];
    }
    for (int k = s; k <= e; ++k) {
      if (waiting[at(k)] == 0) put(k);
    }
    for (int placed = s; placed <= e; ++placed) {
      if (current < 0 || first[current] == 0) {
        int best = -1, best_same = -1;
        for (std::uint64_t bits = filled; bits != 0; bits &= bits - 1) {
          const int c = std::countr_zero(bits);
          if (best < 0 || first[c] < first[best]) best = c;
          if (current >= 0 && c / (kLongest + 1) == current / (kLongest + 1) &&
              (best_same < 0 || first[c] < first[best_same])) {
            best_same = c;
          }
        }
        current = best_same >= 0 ? best_same : best;
      }
      const int k = first[current];
      first[current] = queued[at(k)];
      if (first[current] == 0) filled &= ~(std::uint64_t{1} << current);
      grouped[at(++pos)] = order[at(k)];
      const int p = up(k);
      if (p != 0 && p <= e && --waiting[at(p)] == 0) put(p);
    }
  }
  order.swap(grouped);
}

}  // namespace

void ORDER_POSTORDER(int n, const Table<int>& XADJ, const Table<int>& ADJNCY, Table<int>& PERM, Table<int>& INVP,
                     int& status, bool symmetric, int window, Table<int>* UPPER_PTR, Table<int>* UPPER_COLS) {
  status = status::OK;
  const bool want_upper = UPPER_PTR != nullptr && UPPER_COLS != nullptr;
  // Tables not made on the way out are emptied (their storage stays for the next call when made).
  struct UpperGuard {
    Table<int>* ptr;
    Table<int>* cols;
    bool made = false;
    ~UpperGuard() {
      if (made || ptr == nullptr || cols == nullptr) return;
      ptr->release();
      cols->release();
    }
  } upper_guard{UPPER_PTR, UPPER_COLS};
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
    Work parent(un, 0), anc(un, 0);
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
    const bool grouping = symmetric && window >= 2;
    Work klass, upper, uptr;
    if (grouping) {
      // The tree comes with the row lengths the grouping needs.
      Work ulen(un, 0), llen(un, 0);
      if (!tree_and_row_lengths(n, xadj, adj, perm, invp, parent, ulen, llen, upper, uptr)) {
        status = ORDER_GRAPH_INVALID;
        return;
      }
      klass.assign(un, 0);
      for (std::size_t k = 1; k < un; ++k) {
        klass[k] = std::min(ulen[k], kLongest) * (kLongest + 1) + std::min(llen[k], kLongest);
      }
    } else if (symmetric) {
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
      Work lptr(un + 1, 0);
      for (int node = 1; node <= n; ++node) {
        const int k = invp[node];
        for (int p = xadj[node]; p < xadj[node + 1]; ++p) {
          const int j = invp[adj[p]];
          if (j != k) ++lptr[static_cast<std::size_t>(std::max(j, k))];
        }
      }
      for (std::size_t k = 1; k <= un; ++k) lptr[k] += lptr[k - 1];
      Work lower(static_cast<std::size_t>(lptr[un]), 0);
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
    Work head(un, 0), next(un, 0), stack, order(un, 0);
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
    if (grouping) group_windows(n, window, parent, klass, order);
    if (grouping && want_upper) {
      // The upper patterns by new position: the same tree, renumbered.
      Work moved(un, 0);
      for (int k = 1; k <= n; ++k) moved[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
      const auto total = static_cast<int>(upper.size());
      if (!UPPER_PTR->allocate(n + 1) || !UPPER_COLS->allocate(std::max(total, 1))) throw std::bad_alloc();
      const Array1<int> uptr_out = ONE_BASED(*UPPER_PTR);
      const Array1<int> ucols_out = ONE_BASED(*UPPER_COLS);
      int t = 1;
      for (int k = 1; k <= n; ++k) {
        uptr_out[k] = t;
        const auto from = static_cast<std::size_t>(order[static_cast<std::size_t>(k)]);
        for (int q = uptr[from]; q < uptr[from + 1]; ++q) {
          ucols_out[t++] = moved[static_cast<std::size_t>(upper[static_cast<std::size_t>(q)])];
        }
      }
      uptr_out[n + 1] = t;
      upper_guard.made = true;
    }
    Work nodes(un, 0);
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
