#include "numerics/order_graph.h"

#include <algorithm>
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
