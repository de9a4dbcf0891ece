#pragma once
// Topology processing: the node-breaker model of a case (substations drawn
// as buses joined by switch branches, kind 9) becomes a bus-branch model.
//
// The work lists below hold one node group at a time (at most TOPO_MAX_NODES
// buses, numbered 1..N locally in the order of the group's bus chain); every
// per-node array and every matrix is 1-based with index 0 unused. In a list
// matrix the first subscript is the position in the list and the second the
// node that owns the list: ND_LST1[p][i] is entry p of node i's base list.
//
// The run itself (TOPO_PROCESS) needs the case check and the network build
// and lives with the run wrappers (services/dispatch/topo_run.h).

#include <array>
#include <cstdint>
#include <vector>

namespace kelvora {

inline constexpr int TOPO_MAX_NODES = 90;
inline constexpr int TOPO_QUEUE_SIZE = 1000;

using TopoNodes = std::array<std::int32_t, TOPO_MAX_NODES + 1>;
using TopoMatrix = std::array<TopoNodes, TOPO_MAX_NODES + 1>;

// ------------------------------------------------------------ per node of the group
extern TopoNodes IDX2BUS;   // internal bus index of node k
extern TopoNodes BNODE;     // 1 branch node (non-switch branch, generation, load or shunt device)
extern TopoNodes MNODE;     // weight: non-switch branches + 1 generation + 2 load + 2 shunt device
extern TopoMatrix BREAKER1; // 1 where a closed switch joins nodes i and j in the base case
extern TopoMatrix BREAKER2; // the same after one contingency's breaker operations

// ------------------------------------------------------------ work lists
extern TopoNodes NLST1, NLST2, NLST3;
extern TopoMatrix ND_LST1, ND_LST2, ND_LST3;
extern TopoNodes IW;
extern std::array<std::int32_t, TOPO_QUEUE_SIZE + 1> QUEUE;
extern TopoMatrix MASK, MASK2;
extern TopoNodes NMSK, MYGRP;
extern TopoNodes N2B;       // local bus of each node, 0 none
extern TopoNodes NDPRBS;    // nodes of each local bus
extern TopoMatrix BS_LST;   // BS_LST[p][b]: p-th node of local bus b
extern TopoNodes NTMP, TN2B;
extern TopoMatrix TMPLST;
extern TopoMatrix LIB;      // ties between local buses
extern TopoNodes TMP;       // 1 when the node is tied to another branch node

int TOPO_NODE_COUNT();
void TOPO_SET_NODE_COUNT(int n);
// Writes the node lists of the sets joined by closed breakers into list set 1
// when list_set is 1, else into list set 2. With all_nodes false only branch
// nodes (bnode 1) are listed.
void TOPO_NODE_SETS(bool all_nodes, const TopoNodes& bnode, int list_set, const TopoMatrix& breaker);
void TOPO_NODE_SET_BFS(int c, int s);
void TOPO_REFINE_BY_CTG(const TopoNodes& mnode);
void TOPO_CTG_MASKS();
void TOPO_REFINE_LISTS(const TopoNodes& mnode);
void TOPO_FORM_BUSES(int& nbus, TopoNodes& n2b, TopoNodes& ndprbs, TopoMatrix& bs_lst);
// Appends the new buses of this group to busndlst/pntbus (1-based vectors
// sized by the caller: busndlst by the bus count, pntbus by bus count + 1).
void TOPO_BUS_NODE_LISTS(int& used, int& newbus, int nbus, TopoNodes& n2b, const TopoNodes& mnode,
                         const TopoNodes& ndprbs, const TopoNodes& idx2bus, const TopoMatrix& bs_lst,
                         std::vector<std::int32_t>& busndlst, std::vector<std::int32_t>& pntbus);
void TOPO_BUS_TIES(const TopoNodes& n2b, TopoNodes& tmp, TopoMatrix& lib);

}  // namespace kelvora
