#pragma once
// Helpers shared by the bus, area, island and substation sources; not part of
// the public interface.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"

namespace kelvora::netimpl {

// Formats one message line with a house format text and writes it.
inline void msg(std::string_view format, std::initializer_list<rt::Value> items) {
  MSG_LINE(rt::FMT(format, items));
}

inline constexpr double DEG_TO_RAD = 0.017453292519944444;
inline constexpr double RAD_TO_DEG = 57.29577951307855;

// Checks and completes one bus record in place as the store and the bus check
// do: type, equation code, area, zone, voltage warnings, control band,
// in-service shunt, base and scheduled voltage, voltage squared.
void bus_check_record(BusRecord& r);

// The fixed shunt in effect: the entered one while it is in service, none otherwise.
inline void bus_shunt_in_effect(BusRecord& r) {
  r.GS = IS_TRUE(r.SS) ? r.GC : 0.0;
  r.BS = IS_TRUE(r.SS) ? r.BC : 0.0;
}

// Forgets the cached chain tails of the area and substation lists (after any
// change of their heads made outside an append).
void area_tails_reset();
void subst_tails_reset();

// Breadth-first walk over the adjacency lists from `start`, which the caller
// has marked. For every neighbour w of a bus taken from the queue, reached
// through adjacency entry e, enter(e, w) decides whether w joins; it marks w
// when it does, so that no bus is queued twice and the bus count bounds the
// queue. Returns the number of buses reached, start included.
template <class Enter>
int bfs_from(std::vector<std::int32_t>& queue, int start, Enter&& enter) {
  queue.resize(static_cast<std::size_t>(BUS.count()) + 2);
  std::size_t head = 0;
  std::size_t tail = 0;
  queue[tail++] = start;
  while (head != tail) {
    const int u = queue[head++];
    for (int e = NET_BUS_FIRST_ENTRY(u); e != 0; e = NET[e].NEXT) {
      const int w = NET[e].OTHER;
      if (enter(e, w)) queue[tail++] = w;
    }
  }
  return static_cast<int>(tail);
}

}  // namespace kelvora::netimpl
