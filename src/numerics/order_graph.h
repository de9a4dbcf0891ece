#pragma once
// Internal to the orderings: the check of an input graph, so that a wrong
// list can never send the in-place quotient graph outside its stretches.

#include <cstdint>

#include "numerics/lu_array1.h"

namespace kelvora::numerics::detail {

// Graph of n nodes with 1-based arrays: the list of node i is
// adj[start[i]] .. adj[start[i] + len[i] - 1] (len[i] = start[i+1] - start[i]
// when len views nothing); adj holds adj_words words. Returns 0 when every index
// lies in 1..n, every list lies inside adj and the pattern of distinct
// off-diagonal entries is symmetric; when strict, also no list may name its
// own node or a node twice. ORDER_GRAPH_INVALID otherwise; 9000 when the
// check's work space cannot be allocated.
int order_graph_check(int n, Array1<const int> start, Array1<const int> len, Array1<const int> adj, std::int64_t adj_words,
                      bool strict);

}  // namespace kelvora::numerics::detail
