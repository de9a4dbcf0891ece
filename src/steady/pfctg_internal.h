#pragma once
// Shared between the event protocol and the apply step of the events.

#include "steady/pfctg.h"

namespace kelvora::pfctg_detail {

// Mode 5 of every event type: the event is applied to the network.
void apply_event(int type, const PFEVT_REC& e, int& status);

}  // namespace kelvora::pfctg_detail
