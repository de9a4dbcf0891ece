#pragma once
// Plot channels of buses and branches: the channel list (mode 18), the curve
// title (mode 8) and the recorded value (mode 9), from the simulated network.

#include "core/extnum.h"

namespace kelvora {

// Channels 1 V(pu), 2 Ang(deg); 3 and 4 belong to the dynamic load model.
void PLOT_BUS_CHANNELS(int mode, const EXTNUM& bus, int& channel);
// Channels 1 Pmw, 2 Qmvr, 3 Smva, 4 Ipu at the end whose bus is given.
void PLOT_BRANCH_CHANNELS(int mode, const EXTNUM& bus, int branch, int& channel);

}  // namespace kelvora
