#pragma once
// Fill-reducing orderings of a sparse matrix with a symmetric pattern.
//
// ORDER_QMD       quotient minimum degree (George and Liu): the simulation
//                 network matrix and the optimal power flow's KKT matrix.
// ORDER_EXACT_MD  minimum degree with exact external degrees on the
//                 approximate-minimum-degree quotient graph, without
//                 aggressive absorption: the power-flow block LU.
//
// ORDER_POSTORDER renumbers a given order by a post-order of its elimination
//                 tree: the same fill and operations, each subtree in
//                 consecutive positions (the power-flow block LU, after
//                 ORDER_EXACT_MD), optionally with rows of equal lengths
//                 taken together within windows of positions.
//
// The orderings take the graph as 1-based adjacency lists without the diagonal and
// return the elimination order (position -> node) and its inverse. The
// adjacency arrays are work space of the call; callers that need their
// graph afterwards pass a copy.

#include "core/table.h"

namespace kelvora::numerics {

// Local results of the orderings (besides 0, 9000 and 9001).
inline constexpr int ORDER_GRAPH_INVALID = 1;  // an index outside 1..n, an unsymmetric
                                               // pattern, arrays shorter than the graph
                                               // needs, or (ORDER_EXACT_MD only) a
                                               // diagonal or repeated entry

// Quotient minimum degree ordering.
//   n      number of nodes; n < 1 returns at once with status 0.
//   NADJ   adjacency size on which the two allocated work arrays are sized.
//   XADJ   n+1 row starts (read): the neighbours of i are ADJNCY(XADJ(i)) to
//          ADJNCY(XADJ(i+1)-1); a list may name its own node.
//   ADJNCY the neighbour lists; overwritten by the quotient graph.
//   PERM   out: PERM(k) is the node eliminated k-th.
//   INVP   out: INVP(PERM(k)) = k.
// Status: 0; ORDER_GRAPH_INVALID (nothing changed); 9000 when a work array
// cannot be allocated (nothing changed).
void ORDER_QMD(int n, int NADJ, const Table<int>& XADJ, Table<int>& ADJNCY, Table<int>& PERM,
               Table<int>& INVP, int& status);

// Minimum degree ordering with exact external degrees.
//   n          number of variables; n < 1 returns at once with status 0.
//   PE, LEN    PE(i) and LEN(i) locate the list of i in IW (destroyed).
//   IW         the neighbour lists (destroyed: work space).
//   work_size  kept for the callers' sake; the work arrays are sized from n.
//   iw_length  words of IW that the lists may occupy.
//   first_free in: one past the input lists; out: the largest extent of the
//              list storage that the run occupied.
//   LAST       out: LAST(k) is the variable in position k.
//   ELEN       out: ELEN(i) is the position of variable i.
// The elimination runs in its own work copy of the lists, which grows when
// the caller's length is too short, so a long run never overflows IW.
// Status: 0; ORDER_GRAPH_INVALID (nothing changed); 9000 when the work
// space cannot be allocated.
void ORDER_EXACT_MD(int n, Table<int>& PE, Table<int>& IW, int work_size, Table<int>& LEN,
                    int iw_length, int& first_free, Table<int>& LAST, Table<int>& ELEN,
                    int& status);

// Post-order of the elimination tree of an order.
//   n      number of nodes; n < 1 returns at once with status 0.
//   XADJ, ADJNCY  the graph as above (read only); each list is read both
//          ways, so the tree is that of the symmetrised pattern.
//   symmetric  the caller knows every list to name the nodes that name its
//          node (as an ordering above has checked): the lists are read as
//          they are, without the symmetrised copy.
//   PERM, INVP    in: an order and its inverse; out: the same order with
//          every node placed right after its subtree in the tree, children
//          taken in their order of before.
//   window  with symmetric lists and a window of 2 or more positions, the
//          post-order is then renumbered within each window of that many
//          consecutive positions, every node still after its descendants
//          (the same tree, fill and operations): nodes whose factor rows
//          hold the same numbers of entries above and below the diagonal
//          (more than 7 counted as 7) are taken one after another where the
//          tree allows, so that a factorisation's or a solve's loops over a
//          row run as many times as over the row before. Otherwise ignored.
//   UPPER_PTR, UPPER_COLS  (when given, with symmetric lists and a window)
//          out: the factor's upper pattern of every position of the new
//          order, which the grouping counts anyway: position k's columns
//          above the diagonal (new positions, each once, in no set order) are
//          UPPER_COLS(UPPER_PTR(k)) .. UPPER_COLS(UPPER_PTR(k+1)-1). Every
//          order after the descendants in the tree has the same fill, so
//          these are the fill of the order that comes out. Released
//          (capacity 0) when not made.
// Status: 0; ORDER_GRAPH_INVALID when an index lies outside 1..n or INVP is
// not the inverse of PERM (nothing changed); 9000 when the work space cannot
// be allocated (nothing changed).
void ORDER_POSTORDER(int n, const Table<int>& XADJ, const Table<int>& ADJNCY, Table<int>& PERM, Table<int>& INVP,
                     int& status, bool symmetric = false, int window = 0, Table<int>* UPPER_PTR = nullptr,
                     Table<int>* UPPER_COLS = nullptr);


}  // namespace kelvora::numerics
