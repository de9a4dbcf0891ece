// Remote voltage-control chains of generators and switched shunts.

#include "network/bus/rmtctrl.h"

#include <algorithm>
#include <vector>

#include "core/status.h"
#include "network/bus/bus.h"
#include "network/chains.h"

namespace kelvora {

Table<RmtCtrlEntry> RMTGENCNTRL;
Table<RmtCtrlEntry> RMTSHTCNTRL;

namespace {

// A negative size is taken as 0.
void alloc(Table<RmtCtrlEntry>& t, int n, int& status) {
  status = 0;
  if (!t.allocate(std::max(n, 0), RmtCtrlEntry{})) status = status::ALLOC_FAILED;
}

// One and a half times the capacity; a table of 0 or 1 records still gains
// at least one, so a chain build never writes past the end.
void grow(Table<RmtCtrlEntry>& t, int& status) {
  status = 0;
  const int cap = t.capacity();
  const int n = std::max(static_cast<int>(1.5 * cap), cap + 1);
  if (!t.grow_to(n, RmtCtrlEntry{})) status = status::ALLOC_FAILED;
}

void insert(Table<RmtCtrlEntry>& t, std::int32_t& head, int key, int k) {
  netimpl::chain_insert_sorted(t, head, k, key, [](const RmtCtrlEntry& x) { return x.CBUS; });
}

}  // namespace

void RMTGENCNTRL_ALLOC(int n, int& status) { alloc(RMTGENCNTRL, n, status); }
void RMTSHTCNTRL_ALLOC(int n, int& status) { alloc(RMTSHTCNTRL, n, status); }
void RMTGENCNTRL_GROW(int& status) { grow(RMTGENCNTRL, status); }
void RMTSHTCNTRL_GROW(int& status) { grow(RMTSHTCNTRL, status); }
void RMTGENCNTRL_FREE(int& status) {
  status = 0;
  RMTGENCNTRL.release();
}
void RMTSHTCNTRL_FREE(int& status) {
  status = 0;
  RMTSHTCNTRL.release();
}
void RMTGEN_CHAIN_INSERT(int r, int key, int k) { insert(RMTGENCNTRL, BUS[r].RMTGEN, key, k); }
void RMTSHT_CHAIN_INSERT(int r, int key, int k) { insert(RMTSHTCNTRL, BUS[r].RMTSHT, key, k); }

// The scan runs in ascending bus index, which gives the list the order the other overload expects.
void RMTGEN_CHAINS_BUILD(int& status) {
  std::vector<int> remote;
  for (int i = 1; i <= BUS.count(); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
    if (holds_remote_by_generation(BUS[i].TIPO)) remote.push_back(i);
  }
  RMTGEN_CHAINS_BUILD(remote, status);
}

// Builds all chains anew from REGBUS, which must be set beforehand. Entries are handed out from 1
// upward, one for each bus whose REGBUS names a bus in use. When growing fails, status is set and
// the buses not yet reached have no entry.
void RMTGEN_CHAINS_BUILD(std::span<const int> remote, int& status) {
  status = 0;
  // Heads are cleared over the whole capacity, so none beyond the buses in use still points at an
  // entry that is about to be reused.
  for (int i = 1; i <= BUS.capacity(); ++i) {
    BUS_WALK_PREFETCH(i, &BusRecord::RMTGEN, true);
    BUS[i].RMTGEN = 0;
  }
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].NEXT = 0;
  for (int e = 1; e <= RMTGENCNTRL.capacity(); ++e) RMTGENCNTRL[e].CBUS = 0;
  int k = 1;
  for (const int i : remote) {
    const int r = BUS[i].REGBUS;
    if (r < 1 || r > BUS.count()) continue;
    // Only a plain load bus takes the new code; a bus already held in another way keeps its own.
    if (BUS[r].TIPO == eq::LOAD) BUS[r].TIPO = eq::REMOTE_HELD;
    // A loop, because one growth may not be enough: a capacity of 0 becomes 1, which k = 1 still
    // reaches, and then 2.
    while (k >= RMTGENCNTRL.capacity()) {
      RMTGENCNTRL_GROW(status);
      if (status != 0) return;
    }
    // The controlling bus is stored before linking, since it is the key the chain is ordered by.
    RMTGENCNTRL[k].CBUS = i;
    RMTGENCNTRL[k].ENGAGED = L_TRUE;
    RMTGEN_CHAIN_INSERT(r, i, k);
    ++k;
  }
}

}  // namespace kelvora
