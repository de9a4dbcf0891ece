// Work lists of one node group: the sets of nodes joined by closed breakers,
// their refinement by every contingency that operates breakers of the group,
// the local buses formed from them and the ties between local buses.

#include <algorithm>

#include "steady/topo.h"

namespace kelvora {

// Finds connected sets of nodes by a breadth-first walk over closed breakers, then splits the base
// lists wherever a contingency separates their nodes. All steps work on shared arrays, so order
// matters: the node count comes first, then base lists in set 1, then for each contingency its
// lists in set 2 followed by the refinement, which narrows set 1 in place. Local buses are read
// from what remains of set 1. The bare-node placement and the ties read set 2 again, so it must be
// rebuilt for them.
TopoNodes IDX2BUS{}, BNODE{}, MNODE{};
TopoMatrix BREAKER1{}, BREAKER2{};
TopoNodes NLST1{}, NLST2{}, NLST3{};
TopoMatrix ND_LST1{}, ND_LST2{}, ND_LST3{};
TopoNodes IW{};
std::array<std::int32_t, TOPO_QUEUE_SIZE + 1> QUEUE{};
TopoMatrix MASK{}, MASK2{};
TopoNodes NMSK{}, MYGRP{};
TopoNodes N2B{}, NDPRBS{};
TopoMatrix BS_LST{};
TopoNodes NTMP{}, TN2B{};
TopoMatrix TMPLST{};
TopoMatrix LIB{};
TopoNodes TMP{};

namespace {

int node_count = 0;
// The list set TOPO_NODE_SETS writes while it runs.
TopoNodes* nlst = nullptr;
TopoMatrix* nd_lst = nullptr;

void clear(TopoNodes& a) { a.fill(0); }
void clear(TopoMatrix& m) {
  for (TopoNodes& row : m) row.fill(0);
}

}  // namespace

int TOPO_NODE_COUNT() { return node_count; }

// Counts above 90 are cut to 90, which keeps every 1-based loop inside the arrays.
void TOPO_SET_NODE_COUNT(int n) { node_count = std::clamp(n, 0, TOPO_MAX_NODES); }

// IW holds the state of a node: 1 unvisited, c + 1 queued, c + 2 done. A node leaves state 1 when
// queued, so it enters the queue only once. The caller fills IW with 1 and builds the neighbour
// lists in set 3 first.
void TOPO_NODE_SET_BFS(int c, int s) {
  QUEUE[1] = s;
  IW[s] = c + 1;
  int write = 2;
  int read = 1;
  while (read != write) {
    const int v = QUEUE[read];
    for (int p = 1; p <= NLST3[v]; ++p) {
      const int w = ND_LST3[p][v];
      if (IW[w] != 1) continue;
      QUEUE[write] = w;
      IW[w] = c + 1;
      write = write == TOPO_QUEUE_SIZE ? 1 : write + 1;
    }
    read = read == TOPO_QUEUE_SIZE ? 1 : read + 1;
    IW[v] = c + 2;
  }
}

void TOPO_NODE_SETS(bool all_nodes, const TopoNodes& bnode, int list_set, const TopoMatrix& breaker) {
  const int n = node_count;
  nlst = list_set == 1 ? &NLST1 : &NLST2;
  nd_lst = list_set == 1 ? &ND_LST1 : &ND_LST2;
  clear(*nlst);
  clear(*nd_lst);
  clear(NLST3);
  clear(ND_LST3);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (j == i || breaker[i][j] != 1) continue;
      ND_LST3[++NLST3[i]][i] = j;
    }
  }
  IW.fill(1);
  int c = 1;
  for (int i = 1; i <= n; ++i) {
    if (IW[i] != 1) continue;
    TOPO_NODE_SET_BFS(c, i);
    // Steps of 3 keep the states of different sets apart: c = 1, 4, 7 leave finished nodes at 3,
    // 6, 9, hence the test against 3 * k below.
    c += 3;
  }
  const int sets = (c - 1) / 3;
  std::array<std::int32_t, TOPO_MAX_NODES + 1> members{};
  for (int k = 1; k <= sets; ++k) {
    int count = 0;
    for (int i = 1; i <= n; ++i) {
      if (IW[i] == 3 * k && (all_nodes || bnode[i] == 1)) members[++count] = i;
    }
    for (int m = 1; m <= count; ++m) {
      const int i = members[m];
      (*nlst)[i] = count;
      // Each member gets the same ascending list, itself included; an unlisted node keeps count 0.
      for (int p = 1; p <= count; ++p) (*nd_lst)[p][i] = members[p];
    }
  }
  nlst = nullptr;
  nd_lst = nullptr;
}

// Marks the base entries of a node that are still joined to it after the contingency. With base
// list 1, 2, 3 and contingency list 1, 3, the mask is 1, 0, 1.
void TOPO_CTG_MASKS() {
  clear(MASK);
  clear(MASK2);
  for (int i = 1; i <= node_count; ++i) {
    for (int p = 1; p <= NLST1[i]; ++p) {
      for (int q = 1; q <= NLST2[i]; ++q) {
        if (ND_LST2[q][i] != ND_LST1[p][i]) continue;
        MASK[p][i] = 1;
        MASK2[q][i] = 1;
        break;
      }
    }
  }
}

namespace {

// Position of node v in node i's base list, 0 when absent.
int base_position(int i, int v) {
  for (int p = 1; p <= NLST1[i]; ++p) {
    if (ND_LST1[p][i] == v) return p;
  }
  return 0;
}

bool same_masked_list(int i, int j) {
  if (NMSK[j] != NMSK[i] || NLST1[j] != NLST1[i]) return false;
  for (int p = 1; p <= NLST1[i]; ++p) {
    if (MASK[p][j] != MASK[p][i] || ND_LST1[p][j] != ND_LST1[p][i]) return false;
  }
  return true;
}

}  // namespace

void TOPO_REFINE_LISTS(const TopoNodes& mnode) {
  const int n = node_count;
  for (int i = 1; i <= n; ++i) {
    NMSK[i] = 0;
    for (int p = 1; p <= NLST1[i]; ++p) NMSK[i] += MASK[p][i];
  }
  for (int i = 1; i <= n; ++i) MYGRP[i] = 0;
  for (int i = 1; i <= n; ++i) {
    // A node left alone gets no group yet, so the next pass can still attach it to a partner.
    if (MYGRP[i] != 0 || NMSK[i] <= 1) continue;
    MYGRP[i] = i;
    for (int j = i + 1; j <= n; ++j) {
      if (MYGRP[j] == 0 && same_masked_list(i, j)) MYGRP[j] = i;
    }
  }
  // A node of weight below 2 that the contingency isolates stays with its
  // partner: it would otherwise become a bus of its own for nothing.
  for (int i = 1; i <= n; ++i) {
    for (int p = 1; p <= NLST1[i]; ++p) {
      if (MASK[p][i] != 0) continue;
      const int v = ND_LST1[p][i];
      // The group test lets an isolated light node join one group only. If base set 1, 2, 3 loses
      // node 3 of weight 1, node 3 takes group 1 through node 1, and the pair 2, 3 is then
      // restored too.
      const bool keep_v = NLST2[v] == 1 && mnode[v] < 2 && (MYGRP[v] == 0 || MYGRP[v] == MYGRP[i]);
      const bool keep_i = NLST2[i] == 1 && mnode[i] < 2 && (MYGRP[i] == 0 || MYGRP[i] == MYGRP[v]);
      if (!keep_v && !keep_i) continue;
      MASK[p][i] = 1;
      const int q = base_position(v, i);
      if (q > 0) MASK[q][v] = 1;
      if (MYGRP[v] == 0) {
        if (MYGRP[i] == 0) {
          MYGRP[i] = i;
          MYGRP[v] = i;
        } else {
          MYGRP[v] = MYGRP[i];
        }
      } else if (MYGRP[i] == 0) {
        MYGRP[i] = MYGRP[v];
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    int kept = 0;
    for (int p = 1; p <= NLST1[i]; ++p) {
      if (MASK[p][i] == 0) continue;
      // Compacting in place works because kept never passes p. The shortened list is the base for
      // the next contingency, so splits accumulate.
      ND_LST1[++kept][i] = ND_LST1[p][i];
    }
    for (int p = kept + 1; p <= NLST1[i]; ++p) ND_LST1[p][i] = 0;
    NLST1[i] = kept;
  }
}

void TOPO_REFINE_BY_CTG(const TopoNodes& mnode) {
  TOPO_CTG_MASKS();
  TOPO_REFINE_LISTS(mnode);
}

// Relies on members of a set having identical lists: the first unassigned node claims its whole
// list. Nodes with an empty list keep bus 0.
void TOPO_FORM_BUSES(int& nbus, TopoNodes& n2b, TopoNodes& ndprbs, TopoMatrix& bs_lst) {
  n2b.fill(0);
  nbus = 0;
  for (int i = 1; i <= node_count; ++i) {
    if (n2b[i] != 0 || NLST1[i] == 0) continue;
    const int b = ++nbus;
    ndprbs[b] = NLST1[i];
    for (int p = 1; p <= NLST1[i]; ++p) {
      const int v = ND_LST1[p][i];
      bs_lst[p][b] = v;
      n2b[v] = b;
    }
  }
}

void TOPO_BUS_NODE_LISTS(int& used, int& newbus, int nbus, TopoNodes& n2b, const TopoNodes& mnode,
                         const TopoNodes& ndprbs, const TopoNodes& idx2bus, const TopoMatrix& bs_lst,
                         std::vector<std::int32_t>& busndlst, std::vector<std::int32_t>& pntbus) {
  const int n = node_count;
  // A group without local buses puts its weightless nodes together in one new bus.
  if (nbus == 0) {
    bool any = false;
    for (int i = 1; i <= n; ++i) {
      if (n2b[i] != 0 || mnode[i] != 0) continue;
      busndlst[static_cast<std::size_t>(++used)] = idx2bus[i];
      n2b[i] = 1;
      any = true;
    }
    if (any) {
      // The entry is the start of the following bus: from used = 0 and newbus = 0, three nodes
      // give pntbus[2] = 4. The caller provides pntbus[1].
      pntbus[static_cast<std::size_t>(newbus + 2)] = used + 1;
      ++newbus;
    }
    return;
  }
  NTMP.fill(0);
  for (int b = 1; b <= nbus; ++b) {
    NTMP[b] = ndprbs[b];
    for (int p = 1; p <= ndprbs[b]; ++p) TMPLST[p][b] = bs_lst[p][b];
  }
  // Placement is tracked in a copy, so n2b still shows bare nodes as 0 afterwards.
  for (int i = 1; i <= n; ++i) TN2B[i] = n2b[i];
  // A bare node joins the bus of the first node of its base-case set that
  // has one; a bare node with no such neighbour goes to the first bus.
  for (int i = 1; i <= n; ++i) {
    if (TN2B[i] != 0) continue;
    int bus = 1;
    for (int p = 1; p <= NLST2[i]; ++p) {
      const int u = ND_LST2[p][i];
      if (TN2B[u] != 0) {
        bus = TN2B[u];
        break;
      }
    }
    TMPLST[++NTMP[bus]][bus] = i;
    TN2B[i] = bus;
  }
  for (int b = 1; b <= nbus; ++b) {
    for (int p = 1; p <= NTMP[b]; ++p) busndlst[static_cast<std::size_t>(++used)] = idx2bus[TMPLST[p][b]];
    pntbus[static_cast<std::size_t>(newbus + 2)] = used + 1;
    ++newbus;
  }
}

void TOPO_BUS_TIES(const TopoNodes& n2b, TopoNodes& tmp, TopoMatrix& lib) {
  clear(lib);
  tmp.fill(0);
  for (int i = 1; i <= node_count; ++i) {
    if (tmp[i] == 0 && NLST2[i] >= 1) {
      // Ties form a star around the bus of the set's first node: buses 1, 2, 3 give ties 1-2 and
      // 1-3, but not 2-3.
      const int g = n2b[ND_LST2[1][i]];
      if (NLST2[i] >= 2) {
        for (int p = 1; p <= NLST2[i]; ++p) {
          const int h = ND_LST2[p][i];
          const int l = n2b[h];
          if (l == g) continue;
          lib[g][l] = 1;
          lib[l][g] = 1;
          tmp[i] = 1;
          tmp[h] = 1;
        }
      }
    }
    if (NLST2[i] > 1) tmp[i] = 1;
  }
}

}  // namespace kelvora
