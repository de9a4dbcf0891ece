#pragma once
// The eight operating-point slots of the case. Slot 2 keeps the base case of
// the contingency analyses.

#include <span>

namespace kelvora {

struct NetworkPointCopy;

// The operating point (voltages, generation, loads, shunt and branch
// switching and control states) and the continuation state into slot k
// (1..8) and back. A restore also recomputes the branch flows and the swing
// generation and runs the island check, whose result is not reported.
void CASE_STATE_SAVE(int k);
void CASE_STATE_RESTORE(int k);
// The operating point alone, without the branch flows, swing generation and
// island check of a full restore: for a caller that changes the topology,
// rebuilds it and solves right after (the contingency run between cases).
void CASE_STATE_RESTORE_POINT(int k);
// The same from c, a side-by-side copy of slot k (NETWORK_POINT_COPY_SLOT)
// made since the slot was last saved, while the tables hold what they held
// then; from the slot itself otherwise. For a caller that puts one slot back
// many times.
void CASE_STATE_RESTORE_POINT_FROM(int k, const NetworkPointCopy& c);
// The same with the loads evaluated at the restored voltages
// (LOAD_EVAL_ALL_BUSES) before the continuation state comes back.
void CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(int k, const NetworkPointCopy& c);
// The same with only the branches of `branches` put back from c, as
// NETWORK_POINT_RESTORE_COPY_AND_LOADS_SOME puts them; every one from the
// slot when c does not serve.
void CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(int k, const NetworkPointCopy& c, std::span<const int> branches);

}  // namespace kelvora
