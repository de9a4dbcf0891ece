#pragma once
// Remote voltage-control chains: for every regulated bus, the chain of buses
// whose generators (RMTGENCNTRL) or switched shunts (RMTSHTCNTRL) hold its
// voltage, in ascending order of the controlling bus, with an engaged flag.

#include <cstdint>
#include <span>

#include "core/ftext.h"
#include "core/table.h"
#include "network/bus/eq_codes.h"

namespace kelvora {

struct RmtCtrlEntry {
  std::int32_t NEXT = 0;        // next entry of the same chain, 0 ends
  std::int32_t CBUS = 0;        // controlling bus (internal index), the order key
  LOGICAL ENGAGED = L_FALSE;    // the member takes part in the control
  LOGICAL STATUSB[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // ENGAGED saved with slots 1..8
};

extern Table<RmtCtrlEntry> RMTGENCNTRL;
extern Table<RmtCtrlEntry> RMTSHTCNTRL;

void RMTGENCNTRL_ALLOC(int n, int& status);
void RMTSHTCNTRL_ALLOC(int n, int& status);
void RMTGENCNTRL_GROW(int& status);
void RMTSHTCNTRL_GROW(int& status);
void RMTGENCNTRL_FREE(int& status);
void RMTSHTCNTRL_FREE(int& status);
void RMTGEN_CHAIN_INSERT(int r, int key, int k);
void RMTSHT_CHAIN_INSERT(int r, int key, int k);
// Statuses: 0, 9000, 9001.
void RMTGEN_CHAINS_BUILD(int& status);
// The same for a caller that has the buses whose code holds another bus by
// their generation (holds_remote_by_generation) at hand, in ascending
// order: the build walks them instead of every bus's code.
void RMTGEN_CHAINS_BUILD(std::span<const int> remote, int& status);

// The codes of a bus whose generators hold another bus's voltage: the
// members of the generators' chains.
constexpr bool holds_remote_by_generation(std::int32_t code) {
  return code == eq::REMOTE_PV || code == eq::AREA_SWING_REMOTE || code == eq::SWING_REMOTE;
}

}  // namespace kelvora
