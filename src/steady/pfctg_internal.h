#pragma once
// Shared between the event protocol and the apply step of the events, and
// between the run and the ranking.

#include "steady/pfctg.h"

namespace kelvora {
struct NetworkPointCopy;
}

namespace kelvora::pfctg_detail {

// Mode 5 of every event type: the event is applied to the network.
void apply_event(int type, const PFEVT_REC& e, int& status);

// Between these the ranking keeps, from its first use on, the monitored
// branches with their end buses and ratings: a run's events open, close and
// change elements but leave those alone.
void rank_plan_begin();
void rank_plan_end();

// Within a run, the end of every Newton solution keeps the loadings of the
// plan's branches from its packed flow terms; the ranking takes them when
// nothing has run since. A contingency's solution drops them first, and so
// does its start: a ranking after any other way to a solution (a DC run)
// computes its own.
void rank_kept_drop();

// Within a run, the side-by-side copy of its base case when the run's slot is
// `slot` and the copy is still that slot's; nullptr otherwise.
const NetworkPointCopy* base_point(int slot);

}  // namespace kelvora::pfctg_detail
