/*
 * Moves the case between its tables and numbered slots by pairing two stores, the network point
 * and the continuation state, under one slot number. The restores differ in where the network
 * point comes from and in how much is recomputed afterwards. A slot number outside 1..8 is
 * silently ignored, so callers get no sign that nothing happened.
 */
#include "steady/op_slots.h"

#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/island.h"
#include "network/op_point.h"
#include "steady/cpf.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora {

// The continuation state is saved and restored last.
void CASE_STATE_SAVE(int k) {
  if (k < 1 || k > 8) return;
  NETWORK_POINT_SAVE(k);
  CPF_STATE_SAVE(k);
}

void CASE_STATE_RESTORE_POINT(int k) {
  if (k < 1 || k > 8) return;
  NETWORK_POINT_RESTORE(k);
  CPF_STATE_RESTORE(k);
}

void CASE_STATE_RESTORE_POINT_FROM(int k, const NetworkPointCopy& c) {
  if (k < 1 || k > 8) return;
  // A copy of slot 2 passed with k = 3 fails this test, and slot 3 itself is restored.
  if (c.slot == k && NETWORK_POINT_COPY_FITS(c)) {
    NETWORK_POINT_RESTORE_COPY(c);
  } else {
    NETWORK_POINT_RESTORE(k);
  }
  CPF_STATE_RESTORE(k);
}

namespace {
// branches: those put back from c, every one when null.
void restore_point_and_loads(int k, const NetworkPointCopy& c, const std::span<const int>* branches) {
  if (k < 1 || k > 8) return;
  if (c.slot == k && NETWORK_POINT_COPY_FITS(c)) {
    // Null and an empty span differ: null selects every branch, an empty span names none.
    if (branches != nullptr) {
      NETWORK_POINT_RESTORE_COPY_AND_LOADS_SOME(c, *branches);
    } else {
      NETWORK_POINT_RESTORE_COPY_AND_LOADS(c);
    }
  } else {
    NETWORK_POINT_RESTORE(k);
    LOAD_EVAL_ALL_BUSES();
  }
  CPF_STATE_RESTORE(k);
}
}  // namespace

void CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(int k, const NetworkPointCopy& c) { restore_point_and_loads(k, c, nullptr); }

void CASE_STATE_RESTORE_POINT_AND_LOADS_FROM(int k, const NetworkPointCopy& c, std::span<const int> branches) {
  restore_point_and_loads(k, c, &branches);
}

void CASE_STATE_RESTORE(int k) {
  // Tested here as well because the callee's return would not stop the recomputation below: k = 9
  // would still change flows and swing generation.
  if (k < 1 || k > 8) return;
  CASE_STATE_RESTORE_POINT(k);
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  GEN_SWING_FROM_BALANCE();
  int scratch = 0;
  NETWORK_ISLAND_CHECK(scratch);
  // Slot 2 keeps the base case of the contingency analyses.
  if (k == 2) PFCTG_POST_CONTINGENCY_STATE = false;
}

}  // namespace kelvora
