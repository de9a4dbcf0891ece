// Quotient minimum degree ordering (George and Liu).
//
// Lists may name their own node (the optimal power flow passes its block
// pattern with the diagonal blocks): such an entry counts in the starting
// degree and is never reached, as the node itself is marked whenever its
// list is walked.
//
// The elimination is simulated on a quotient graph kept inside ADJNCY: an
// eliminated node that still stands for a live element keeps in its stretch
// the nodes reachable through it, continuing in the stretch of an absorbed
// element (-k in the last word links to node k's stretch, 0 ends the list).
// Indistinguishable nodes are merged into supernodes (QSIZE, QLINK) and
// eliminated together; a cyclic threshold search over PERM picks the next
// node of minimum degree.
//
// All arrays below are 1-based raw views of the caller's tables and of the
// call's work arrays.

#include <algorithm>
#include <new>
#include <vector>

#include "core/status.h"
#include "numerics/order.h"
#include "numerics/lu_array1.h"
#include "numerics/order_graph.h"

namespace kelvora::numerics {
namespace {

// MARKER values of the quotient graph.
constexpr int kFree = 0;
constexpr int kReached = 1;
constexpr int kOverlap = 2;
constexpr int kGone = -1;

struct QmdGraph {
  Array1<const int> xadj;  // n+1 stretch starts
  Array1<int> adjncy;      // stretches: lists of nodes, then the quotient graph
  int* deg;         // degree of an uneliminated node, -1 once eliminated
  int* marker;
  int* qsize;       // nodes in the supernode headed by a node
  int* qlink;       // next node of the same supernode, 0 ends the chain
};

// Calls visit(u) for every node reached through the element e, following the
// links into absorbed stretches.
template <class Visit>
void walk_element(const QmdGraph& g, int e, Visit visit) {
  int node = e;
  for (;;) {
    const int jstop = g.xadj[node + 1] - 1;
    int next_node = 0;
    for (int j = g.xadj[node]; j <= jstop; ++j) {
      const int u = g.adjncy[j];
      if (u < 0) {
        next_node = -u;
        break;
      }
      if (u == 0) return;
      visit(u);
    }
    if (next_node == 0) return;
    node = next_node;
  }
}

// Reach set of root: its uneliminated neighbours and the nodes reachable
// through its eliminated neighbours, which are collected in nbrhd.
void QMD_REACH_SET(const QmdGraph& g, int root, int* rchset, int& rchsze, int* nbrhd, int& nbrsze) {
  rchsze = 0;
  nbrsze = 0;
  for (int j = g.xadj[root]; j < g.xadj[root + 1]; ++j) {
    const int v = g.adjncy[j];
    if (v == 0) return;
    if (v < 0 || g.marker[v] != kFree) continue;
    if (g.deg[v] >= 0) {
      rchset[++rchsze] = v;
      g.marker[v] = kReached;
      continue;
    }
    g.marker[v] = kGone;
    nbrhd[++nbrsze] = v;
    walk_element(g, v, [&](int u) {
      if (g.marker[u] != kFree) return;
      rchset[++rchsze] = u;
      g.marker[u] = kReached;
    });
  }
}

// Merges the indistinguishable nodes of the list being updated (marked 1)
// that each eliminated supernode of nbrhd reaches. deg0 is the list weight.
// rchset and ovrlp are scratch.
void QMD_MERGE(const QmdGraph& g, int deg0, const int* nbrhd, int nhdsze, int* rchset, int* ovrlp) {
  if (nhdsze <= 0) return;
  for (int inhd = 1; inhd <= nhdsze; ++inhd) g.marker[nbrhd[inhd]] = kFree;
  for (int inhd = 1; inhd <= nhdsze; ++inhd) {
    const int root = nbrhd[inhd];
    g.marker[root] = kGone;
    int rchsze = 0;
    int novrlp = 0;
    int deg1 = 0;
    walk_element(g, root, [&](int u) {
      const int mark = g.marker[u];
      if (mark == kFree) {
        rchset[++rchsze] = u;
        deg1 += g.qsize[u];
        g.marker[u] = kReached;
      } else if (mark == kReached) {
        ovrlp[++novrlp] = u;
        g.marker[u] = kOverlap;
      }
    });
    // An overlap node none of whose neighbours is free is indistinguishable
    // from the others: chain it into the new supernode.
    int head = 0;
    int mrgsze = 0;
    for (int iov = 1; iov <= novrlp; ++iov) {
      const int u = ovrlp[iov];
      bool distinct = false;
      for (int j = g.xadj[u]; j < g.xadj[u + 1]; ++j) {
        const int v = g.adjncy[j];
        if (v > 0 && g.marker[v] == kFree) {
          distinct = true;
          break;
        }
      }
      if (distinct) {
        g.marker[u] = kReached;
        continue;
      }
      mrgsze += g.qsize[u];
      g.marker[u] = kGone;
      int lnode = u;
      while (g.qlink[lnode] > 0) lnode = g.qlink[lnode];
      g.qlink[lnode] = head;
      head = u;
    }
    if (head > 0) {
      g.qsize[head] = mrgsze;
      g.deg[head] = deg0 + deg1 - 1;
      g.marker[head] = kOverlap;
    }
    g.marker[root] = kFree;
    for (int irch = 1; irch <= rchsze; ++irch) g.marker[rchset[irch]] = kFree;
  }
}

// New degrees of the nodes of list (the reach set of the node just
// eliminated, all marked 1). rchset and nbrhd are scratch.
void QMD_DEGREE_UPDATE(const QmdGraph& g, const int* list, int nlist, int* rchset, int* nbrhd) {
  if (nlist <= 0) return;
  int deg0 = 0;
  int nhdsze = 0;
  for (int il = 1; il <= nlist; ++il) {
    const int x = list[il];
    deg0 += g.qsize[x];
    for (int j = g.xadj[x]; j < g.xadj[x + 1]; ++j) {
      const int v = g.adjncy[j];
      if (v <= 0) continue;
      if (g.marker[v] == kFree && g.deg[v] < 0) {
        g.marker[v] = kGone;
        nbrhd[++nhdsze] = v;
      }
    }
  }
  if (nhdsze > 0) QMD_MERGE(g, deg0, nbrhd, nhdsze, rchset, nbrhd + nhdsze);
  for (int il = 1; il <= nlist; ++il) {
    const int x = list[il];
    const int mark = g.marker[x];
    if (mark > kReached || mark < 0) continue;
    g.marker[x] = kOverlap;
    int rchsze = 0;
    int nbrsze = 0;
    QMD_REACH_SET(g, x, rchset, rchsze, nbrhd, nbrsze);
    int deg1 = deg0;
    for (int irch = 1; irch <= rchsze; ++irch) {
      deg1 += g.qsize[rchset[irch]];
      g.marker[rchset[irch]] = kFree;
    }
    g.deg[x] = deg1 - 1;
    for (int inhd = 1; inhd <= nbrsze; ++inhd) g.marker[nbrhd[inhd]] = kFree;
  }
}

// Turns root into an element: its reach set is written into its stretch,
// continuing into the stretches of the absorbed supernodes of nbrhd, and
// each reach member's first eliminated neighbour is replaced by root.
void QMD_QUOTIENT_TRANSFORM(const QmdGraph& g, int root, const int* rchset, int rchsze, const int* nbrhd,
                            int nbrsze) {
  int irch = 0;
  int inhd = 0;
  int node = root;
  int last_written = 0;
  while (last_written == 0) {
    const int jstrt = g.xadj[node];
    const int jstop = g.xadj[node + 1] - 2;
    if (jstop + 1 < jstrt) {
      // An empty stretch has no word for a link; a consistent graph never
      // leads here.
      if (inhd >= nbrsze) return;
      node = nbrhd[++inhd];
      continue;
    }
    for (int j = jstrt; j <= jstop; ++j) {
      g.adjncy[j] = rchset[++irch];
      if (irch >= rchsze) {
        last_written = j;
        break;
      }
    }
    if (last_written != 0) break;
    const int link = g.adjncy[jstop + 1];
    if (link < 0) {
      node = -link;
      continue;
    }
    // A consistent graph always has another absorbed stretch here; the
    // checked input guarantees it, the guard keeps writes inside ADJNCY.
    if (inhd >= nbrsze) return;
    node = nbrhd[++inhd];
    g.adjncy[jstop + 1] = -node;
  }
  g.adjncy[last_written + 1] = 0;
  for (irch = 1; irch <= rchsze; ++irch) {
    const int i = rchset[irch];
    if (g.marker[i] < 0) continue;
    for (int j = g.xadj[i]; j < g.xadj[i + 1]; ++j) {
      const int v = g.adjncy[j];
      if (v > 0 && g.marker[v] < 0) {
        g.adjncy[j] = root;
        break;
      }
    }
  }
}

}  // namespace

void ORDER_QMD(int n, int NADJ, const Table<int>& XADJ, Table<int>& ADJNCY, Table<int>& PERM, Table<int>& INVP,
               int& status) {
  status = status::OK;
  // An empty graph has nothing to order; the threshold search would find no
  // position to scan and never end.
  if (n < 1) return;
  if (XADJ.capacity() < n + 1 || PERM.capacity() < n || INVP.capacity() < n) {
    status = ORDER_GRAPH_INVALID;
    return;
  }
  const Array1<const int> xadj = ONE_BASED(XADJ);
  if (xadj[1] < 1 || xadj[n + 1] - 1 > ADJNCY.capacity()) {
    status = ORDER_GRAPH_INVALID;
    return;
  }
  for (int i = 1; i <= n; ++i) {
    if (xadj[i + 1] < xadj[i]) {
      status = ORDER_GRAPH_INVALID;
      return;
    }
  }
  const Array1<int> adjncy = ONE_BASED(ADJNCY);
  const int check = detail::order_graph_check(n, xadj, {}, adjncy, xadj[n + 1] - 1, false);
  if (check != status::OK) {
    status = check;
    return;
  }

  // Work arrays. RCHSET and NBRHD hold a reach set (or a list of supernodes)
  // followed by the scratch of the degree update; 2n words always suffice,
  // n + NADJ is what the callers size them on.
  std::vector<int> deg_v, marker_v, qsize_v, qlink_v, rchset_v, nbrhd_v;
  try {
    const std::size_t nn = static_cast<std::size_t>(n) + 2;
    const std::size_t wide = nn + static_cast<std::size_t>(std::max(n, NADJ));
    deg_v.resize(nn);
    marker_v.resize(nn);
    qsize_v.resize(nn);
    qlink_v.resize(nn);
    rchset_v.resize(wide);
    nbrhd_v.resize(wide);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  const Array1<int> perm = ONE_BASED(PERM);
  const Array1<int> invp = ONE_BASED(INVP);
  int* rchset = rchset_v.data();
  int* nbrhd = nbrhd_v.data();
  const QmdGraph g{xadj, adjncy, deg_v.data(), marker_v.data(), qsize_v.data(), qlink_v.data()};

  int mindeg = n;
  for (int i = 1; i <= n; ++i) {
    perm[i] = i;
    invp[i] = i;
    g.marker[i] = kFree;
    g.qsize[i] = 1;
    g.qlink[i] = 0;
    g.deg[i] = xadj[i + 1] - xadj[i];
    mindeg = std::min(mindeg, g.deg[i]);
  }

  int num = 0;     // nodes eliminated so far
  int search = 1;  // position where the threshold search resumes
  int thresh = mindeg;
  mindeg = n;
  while (num < n) {
    // Threshold search: the first node at or below the threshold from the
    // search position on; a pass without one raises the threshold to the
    // smallest degree it met.
    search = std::max(search, num + 1);
    int node = 0;
    for (int j = search; j <= n; ++j) {
      const int y = perm[j];
      if (g.marker[y] < 0) continue;
      if (g.deg[y] <= thresh) {
        node = y;
        search = j;
        break;
      }
      mindeg = std::min(mindeg, g.deg[y]);
    }
    if (node == 0) {
      search = 1;
      thresh = mindeg;
      mindeg = n;
      continue;
    }

    g.marker[node] = kReached;
    int rchsze = 0;
    int nbrsze = 0;
    QMD_REACH_SET(g, node, rchset, rchsze, nbrhd, nbrsze);

    // Eliminate the whole supernode: its members take consecutive positions.
    for (int x = node; x > 0; x = g.qlink[x]) {
      ++num;
      const int p = invp[x];
      const int z = perm[num];
      perm[p] = z;
      invp[z] = p;
      perm[num] = x;
      invp[x] = num;
      g.deg[x] = -1;
    }
    if (rchsze <= 0) continue;

    QMD_DEGREE_UPDATE(g, rchset, rchsze, rchset + rchsze, nbrhd + nbrsze);
    g.marker[node] = kFree;
    for (int irch = 1; irch <= rchsze; ++irch) {
      const int i = rchset[irch];
      if (g.marker[i] < 0) continue;
      g.marker[i] = kFree;
      const int d = g.deg[i];
      mindeg = std::min(mindeg, d);
      if (d > thresh) continue;
      mindeg = thresh;
      thresh = d;
      search = invp[i];
    }
    if (nbrsze > 0) QMD_QUOTIENT_TRANSFORM(g, node, rchset, rchsze, nbrhd, nbrsze);
  }
}

}  // namespace kelvora::numerics
