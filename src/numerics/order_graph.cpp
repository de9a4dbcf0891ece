#include "numerics/order_graph.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "core/status.h"
#include "numerics/order.h"

namespace kelvora::numerics::detail {

int order_graph_check(int n, Array1<const int> start, Array1<const int> len, Array1<const int> adj, std::int64_t adj_words,
                      bool strict) {
  auto row_len = [&](int i) -> std::int64_t {
    return len.p != nullptr ? static_cast<std::int64_t>(len[i])
               : static_cast<std::int64_t>(start[i + 1]) - start[i];
  };
  std::int64_t total = 0;
  for (int i = 1; i <= n; ++i) {
    const std::int64_t l = row_len(i);
    if (l < 0) return ORDER_GRAPH_INVALID;
    if (l > 0 && (start[i] < 1 || start[i] + l - 1 > adj_words)) return ORDER_GRAPH_INVALID;
    total += l;
  }
  if (strict) {
    // Lists in strictly ascending order (a store's rows, as they mostly come):
    // the lower entries of each list are met in ascending order when the
    // lists are walked in order, so one cursor per list checks every pair
    // without a transposed copy.
    bool ascending = true;
    for (int i = 1; i <= n && ascending; ++i) {
      const auto from = static_cast<std::int64_t>(start[i]), to = from + row_len(i);
      for (std::int64_t p = from; p < to; ++p) {
        const int j = adj[p];
        if (j < 1 || j > n || j == i) return ORDER_GRAPH_INVALID;
        if (p > from && j <= adj[p - 1]) {
          ascending = false;
          break;
        }
      }
    }
    if (ascending) {
      try {
        std::vector<std::int64_t> cursor(static_cast<std::size_t>(n) + 1, 0);
        for (int i = 1; i <= n; ++i) cursor[static_cast<std::size_t>(i)] = start[i];
        for (int i = 1; i <= n; ++i) {
          const auto from = static_cast<std::int64_t>(start[i]), to = from + row_len(i);
          for (std::int64_t p = from; p < to; ++p) {
            const int j = adj[p];
            if (j < i) continue;
            std::int64_t& c = cursor[static_cast<std::size_t>(j)];
            if (c >= static_cast<std::int64_t>(start[j]) + row_len(j) || adj[c] != i) return ORDER_GRAPH_INVALID;
            ++c;
          }
        }
        // Every lower entry of every list was met from its other end.
        for (int j = 1; j <= n; ++j) {
          const std::int64_t c = cursor[static_cast<std::size_t>(j)];
          if (c < static_cast<std::int64_t>(start[j]) + row_len(j) && adj[c] < j) return ORDER_GRAPH_INVALID;
        }
      } catch (const std::bad_alloc&) {
        return status::ALLOC_FAILED;
      }
      return status::OK;
    }
  }
  if (strict && total < std::numeric_limits<int>::max() / 2 && n < std::numeric_limits<int>::max() / 2) {
    // No list may name its own node or a node twice: the counts need no
    // marks of their own, and every row's distinct entries are all of it.
    try {
      const auto un = static_cast<std::size_t>(n);
      // mark[j]: the last row seen naming j (1..n), then n + i while row i is compared.
      std::vector<int> mark(un + 1, 0), tstart(un + 2, 0), at(un + 2, 0);
      std::vector<int> tadj(static_cast<std::size_t>(total) + 1, 0);
      for (int i = 1; i <= n; ++i) {
        const auto from = static_cast<std::int64_t>(start[i]), to = from + row_len(i);
        for (std::int64_t p = from; p < to; ++p) {
          const int j = adj[p];
          if (j < 1 || j > n || j == i || mark[static_cast<std::size_t>(j)] == i) return ORDER_GRAPH_INVALID;
          mark[static_cast<std::size_t>(j)] = i;
          ++tstart[static_cast<std::size_t>(j) + 1];
        }
      }
      tstart[1] = 1;
      for (std::size_t j = 1; j <= un; ++j) tstart[j + 1] += tstart[j];
      std::copy(tstart.begin(), tstart.end(), at.begin());
      for (int i = 1; i <= n; ++i) {
        const auto from = static_cast<std::int64_t>(start[i]), to = from + row_len(i);
        for (std::int64_t p = from; p < to; ++p) tadj[static_cast<std::size_t>(at[static_cast<std::size_t>(adj[p])]++)] = i;
      }
      // Symmetric when every row's entries equal its transposed row: equal
      // counts and inclusion suffice.
      for (int i = 1; i <= n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const std::int64_t l = row_len(i);
        if (tstart[ui + 1] - tstart[ui] != l) return ORDER_GRAPH_INVALID;
        const int stamp = n + i;
        for (std::int64_t p = start[i]; p < start[i] + l; ++p) mark[static_cast<std::size_t>(adj[p])] = stamp;
        for (int t = tstart[ui]; t < tstart[ui + 1]; ++t) {
          if (mark[static_cast<std::size_t>(tadj[static_cast<std::size_t>(t)])] != stamp) return ORDER_GRAPH_INVALID;
        }
      }
    } catch (const std::bad_alloc&) {
      return status::ALLOC_FAILED;
    }
    return status::OK;
  }
  try {
    // mark[j] = i while row i is examined; distinct[i]: distinct off-diagonal
    // entries of row i; tstart/tadj: the transposed distinct entries.
    std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::int64_t> distinct(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::int64_t> tstart(static_cast<std::size_t>(n) + 2, 0);
    std::vector<int> tadj(static_cast<std::size_t>(total) + 1, 0);
    for (int i = 1; i <= n; ++i) {
      const std::int64_t l = row_len(i);
      for (std::int64_t p = start[i]; p < start[i] + l; ++p) {
        const int j = adj[p];
        if (j < 1 || j > n) return ORDER_GRAPH_INVALID;
        if (j == i || mark[j] == i) {
          if (strict) return ORDER_GRAPH_INVALID;
          continue;
        }
        mark[j] = i;
        ++distinct[i];
        ++tstart[j + 1];
      }
    }
    tstart[1] = 1;
    for (int j = 1; j <= n; ++j) tstart[j + 1] += tstart[j];
    std::vector<std::int64_t> fill(tstart.begin(), tstart.end());
    std::fill(mark.begin(), mark.end(), 0);
    for (int i = 1; i <= n; ++i) {
      const std::int64_t l = row_len(i);
      for (std::int64_t p = start[i]; p < start[i] + l; ++p) {
        const int j = adj[p];
        if (j == i || mark[j] == i) continue;
        mark[j] = i;
        tadj[static_cast<std::size_t>(fill[j]++)] = i;
      }
    }
    // Symmetric when every row's distinct entries equal its transposed row:
    // equal counts and inclusion suffice.
    std::fill(mark.begin(), mark.end(), 0);
    for (int i = 1; i <= n; ++i) {
      if (tstart[i + 1] - tstart[i] != distinct[i]) return ORDER_GRAPH_INVALID;
      const std::int64_t l = row_len(i);
      for (std::int64_t p = start[i]; p < start[i] + l; ++p) mark[adj[p]] = i;
      for (std::int64_t p = tstart[i]; p < tstart[i + 1]; ++p)
        if (mark[tadj[static_cast<std::size_t>(p)]] != i) return ORDER_GRAPH_INVALID;
    }
  } catch (const std::bad_alloc&) {
    return status::ALLOC_FAILED;
  }
  return status::OK;
}

}  // namespace kelvora::numerics::detail
