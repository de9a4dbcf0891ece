#pragma once
// Switch-connected node groups for topology processing: numbered by
// breadth-first search over switches (branch kind 9), with per group the
// chain of its buses and of the switches inside it, and per bus a flag for
// connections outside its group.

#include <cstdint>

#include "core/table.h"

namespace kelvora {

struct SndRecord {
  std::int32_t NETHEAD = 0;  // first SNDNET entry of the group's switch chain, 0 none
  std::int32_t BUSHEAD = 0;  // first bus of the group's bus chain
  std::int32_t NUMBER = 0;   // group number (= record index)
  std::int32_t NBUS = 0;     // buses in the group
};
struct SndBusEntry {
  std::int32_t NEXT = 0;      // next bus of the same group, 0 ends
  std::int32_t EXTERNAL = 0;  // 1 when the bus connects to something outside its group
};
struct SndNetEntry {
  std::int32_t NEXT = 0;   // next entry of the group's switch chain, 0 ends
  std::int32_t BRIDX = 0;  // switch branch index
};

extern Table<SndRecord> SND;
extern Table<SndBusEntry> SNDBUS;
extern Table<SndNetEntry> SNDNET;
extern std::int32_t NODE_GROUP_COUNT;

void TOPO_SWITCH_NETS_UPDATE(int nb, int nl, int& status);
void TOPO_FREE_SWITCH_NETS(int& status);
void TOPO_NODE_GROUPS();
void NODE_GROUP_BFS(int start, int& counter, int& size);
void SWITCH_NETS_BUILD();
void SNDBUS_APPEND(int g, int i);
void SNDNET_APPEND(int g, int b, int k);

}  // namespace kelvora
