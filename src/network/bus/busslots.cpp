// The bus side of the eight operating-point slots.

#include "network/bus/bus.h"
#include "network/bus/bus_point.h"
#include "network/bus/rmtctrl.h"

namespace kelvora {

namespace {

// A save or restore touches the first three cache lines of a record (the
// fields of a point share them) and one of the slots: their lines a few
// buses ahead are asked for early, so that the walk does not wait for each
// record in turn.
constexpr int kAhead = 12;

void prefetch_point(int i, int s) {
  bus_point_prefetch(BUS[i]);
  __builtin_prefetch(&BUSST[i].SLOT[static_cast<std::size_t>(s)], 1);
}

}  // namespace

void BUS_STATE_SAVE(int k) {
  const int s = k - 1;
  const int n = BUS.count();
  for (int i = 1; i <= n; ++i) {
    if (i + kAhead <= n) prefetch_point(i + kAhead, s);
    bus_point_take(BUS[i], BUSST[i].SLOT[static_cast<std::size_t>(s)]);
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].STATUSB[s] = RMTGENCNTRL[e].ENGAGED;
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) RMTSHTCNTRL[e].STATUSB[s] = RMTSHTCNTRL[e].ENGAGED;
}

void BUS_STATE_RESTORE(int k) {
  const int s = k - 1;
  const int n = BUS.count();
  for (int i = 1; i <= n; ++i) {
    if (i + kAhead <= n) prefetch_point(i + kAhead, s);
    bus_point_put(BUS[i], BUSST[i].SLOT[static_cast<std::size_t>(s)]);
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].ENGAGED = RMTGENCNTRL[e].STATUSB[s];
  for (int e = 1; e <= RMTSHTCNTRL.capacity(); ++e) RMTSHTCNTRL[e].ENGAGED = RMTSHTCNTRL[e].STATUSB[s];
}

}  // namespace kelvora
