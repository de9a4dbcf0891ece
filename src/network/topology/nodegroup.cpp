// Switch-connected node groups of topology processing.

#include "network/topology/nodegroup.h"

#include <algorithm>
#include <vector>

#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/topology/netadj.h"

namespace kelvora {

Table<SndRecord> SND;
Table<SndBusEntry> SNDBUS;
Table<SndNetEntry> SNDNET;
std::int32_t NODE_GROUP_COUNT = 0;

namespace {
int bus_size = 0;
int branch_size = 0;
std::vector<std::int32_t> queue;  // every bus enters it at most once per search
std::vector<std::int32_t> bus_tail;
std::vector<std::int32_t> net_tail;
}  // namespace

void TOPO_SWITCH_NETS_UPDATE(int nb, int nl, int& status) {
  status = 0;
  nb = std::max(nb, 0);
  nl = std::max(nl, 0);
  if (!SNDNET.allocate(nl, SndNetEntry{}) || !SNDBUS.allocate(nb, SndBusEntry{}) || !SND.allocate(nb, SndRecord{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  bus_size = std::min(nb, BUS.count());
  branch_size = std::min(nl, BRANCH_COUNT);
  bus_tail.assign(static_cast<std::size_t>(nb) + 1, 0);
  net_tail.assign(static_cast<std::size_t>(nb) + 1, 0);
}

void TOPO_FREE_SWITCH_NETS(int& status) {
  status = 0;
  SNDNET.release();
  SNDBUS.release();
  SND.release();
}

void NODE_GROUP_BFS(int start, int& counter, int& size) {
  const int g = ++counter;
  BUS[start].NODEGRP = g;
  size = netimpl::bfs_from(queue, start, [g](int e, int w) {
    if (BRANCH[NET[e].BRANCH].KIND != 9 || BUS[w].NODEGRP != 0) return false;
    BUS[w].NODEGRP = g;
    return true;
  });
}

void TOPO_NODE_GROUPS() {
  NODE_GROUP_COUNT = 0;
  for (int i = 1; i <= bus_size; ++i) {
    if (BUS[i].NODEGRP != 0) continue;
    int size = 0;
    NODE_GROUP_BFS(i, NODE_GROUP_COUNT, size);
    const int g = NODE_GROUP_COUNT;
    if (g <= SND.capacity()) {
      SND[g].NUMBER = g;
      SND[g].NBUS = size;
    }
  }
  SWITCH_NETS_BUILD();
}

void SNDBUS_APPEND(int g, int i) {
  SNDBUS[i].NEXT = 0;
  if (SND[g].BUSHEAD == 0) {
    SND[g].BUSHEAD = i;
    ++NODE_GROUP_COUNT;
  } else {
    int t = bus_tail[static_cast<std::size_t>(g)];
    if (t == 0 || SNDBUS[t].NEXT != 0) {
      t = SND[g].BUSHEAD;
      while (SNDBUS[t].NEXT != 0) t = SNDBUS[t].NEXT;
    }
    SNDBUS[t].NEXT = i;
  }
  bus_tail[static_cast<std::size_t>(g)] = i;
}

void SNDNET_APPEND(int g, int b, int k) {
  SNDNET[k] = SndNetEntry{0, b};
  if (SND[g].NETHEAD == 0) {
    SND[g].NETHEAD = k;
  } else {
    int t = net_tail[static_cast<std::size_t>(g)];
    if (t == 0 || SNDNET[t].NEXT != 0) {
      t = SND[g].NETHEAD;
      while (SNDNET[t].NEXT != 0) t = SNDNET[t].NEXT;
    }
    SNDNET[t].NEXT = k;
  }
  net_tail[static_cast<std::size_t>(g)] = k;
}

void SWITCH_NETS_BUILD() {
  for (int g = 1; g <= SND.capacity(); ++g) SND[g].BUSHEAD = 0;
  for (int i = 1; i <= SNDBUS.capacity(); ++i) SNDBUS[i] = SndBusEntry{};
  NODE_GROUP_COUNT = 0;
  std::fill(bus_tail.begin(), bus_tail.end(), 0);
  std::fill(net_tail.begin(), net_tail.end(), 0);
  for (int i = 1; i <= bus_size; ++i) {
    const int g = BUS[i].NODEGRP;
    if (g > 0 && g <= SND.capacity()) SNDBUS_APPEND(g, i);
  }
  for (int g = 1; g <= SND.capacity(); ++g) SND[g].NETHEAD = 0;
  for (int e = 1; e <= SNDNET.capacity(); ++e) SNDNET[e] = SndNetEntry{};
  int k = 0;
  for (int b = 1; b <= branch_size; ++b) {
    const int f = BUS_FIND_INDEX(BRANCH[b].FROMBUS);
    const int t = BUS_FIND_INDEX(BRANCH[b].TOBUS);
    const int gf = f > 0 ? BUS[f].NODEGRP : 0;
    const int gt = t > 0 ? BUS[t].NODEGRP : 0;
    if (gf == gt && gf != 0 && BRANCH[b].KIND == 9 && gf <= SND.capacity()) {
      SNDNET_APPEND(gf, b, ++k);
    } else {
      if (f > 0 && f <= SNDBUS.capacity()) SNDBUS[f].EXTERNAL = 1;
      if (t > 0 && t <= SNDBUS.capacity()) SNDBUS[t].EXTERNAL = 1;
    }
  }
}

}  // namespace kelvora
