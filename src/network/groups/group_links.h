#pragma once
// The chains of a grouping of buses (areas, substations) rebuilt from the bus
// and branch tables; shared by the sources of the groupings, not part of the
// public interface.

#include <algorithm>
#include <cstdint>

#include "core/table.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora::netimpl {

// Every bus goes on the bus chain of its group (group_of, valid in
// 1..groups), every branch between two valid groups on the net chains of
// both ends, two entries a branch; the net list grows when the branches need
// more, and the rebuild stops where it cannot. The caller resets its counts
// and cached chain tails first.
template <class Entry, class GroupOf, class BusHead, class NetHead, class AppendBus, class AppendNet>
void rebuild_group_links(int groups, Table<std::int32_t>& links, Table<Entry>& net, GroupOf group_of,
                         BusHead bus_head, NetHead net_head, AppendBus append_bus, AppendNet append_net) {
  auto valid = [groups](int g) { return g >= 1 && g <= groups; };
  for (int g = 1; g <= groups; ++g) bus_head(g) = 0;
  for (int i = 1; i <= links.capacity(); ++i) links[i] = 0;
  const int nb = std::min(BUS.count(), links.capacity());
  for (int i = 1; i <= nb; ++i) {
    if (valid(group_of(i))) append_bus(group_of(i), i);
  }
  for (int g = 1; g <= groups; ++g) net_head(g) = 0;
  for (int e = 1; e <= net.capacity(); ++e) net[e] = Entry{};
  int k = 0;
  int counter = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const int f = BUS_FIND_INDEX(BRANCH[b].FROMBUS);
    const int t = BUS_FIND_INDEX(BRANCH[b].TOBUS);
    if (f == 0 || t == 0) continue;
    const int gf = group_of(f);
    const int gt = group_of(t);
    if (gf == gt || !valid(gf) || !valid(gt)) continue;
    if (k + 2 > net.capacity() && !net.grow_to(k + 2, Entry{})) return;
    append_net(gf, ++k, counter, b);
    append_net(gt, ++k, counter, b);
  }
}

}  // namespace kelvora::netimpl
