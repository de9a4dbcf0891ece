#pragma once
// Remote voltage-control chains: for every regulated bus, the chain of buses
// whose generators (RMTGENCNTRL) or switched shunts (RMTSHTCNTRL) hold its
// voltage, in ascending order of the controlling bus, with an engaged flag.

#include <cstdint>

#include "core/ftext.h"
#include "core/table.h"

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

}  // namespace kelvora
