#pragma once
// Shared between the event protocol and the apply step of the events, and
// between the run and the ranking.

#include "steady/pfctg.h"

namespace kelvora::pfctg_detail {

// Mode 5 of every event type: the event is applied to the network.
void apply_event(int type, const PFEVT_REC& e, int& status);

// Between these the ranking keeps, from its first use on, the monitored
// branches with their end buses and ratings: a run's events open, close and
// change elements but leave those alone.
void rank_plan_begin();
void rank_plan_end();

}  // namespace kelvora::pfctg_detail
