#include "services/dispatch/pfctg_run.h"

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/branch/tapctrl.h"
#include "network/bus/bus.h"
#include "reports/udt.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora {

namespace {


bool udt_reserve(int count) { return UDT_RESERVE_CTG_ROWS(count); }

void udt_record(int status, int k) {
  FText<30> name = PFCTG[k].NAME;
  UDT_RECORD_CTG_CASE(status, PFCTG[k].UDTROW, name.data(), 20);
}

void recorder_install() { PFCTG_RECORDER = PfctgRecorder{udt_reserve, udt_record}; }

// The store allocated, whole (an allocation takes every table, a release
// frees them all), for this network and the block solver: a task of the
// run's case may keep it, and what its factorisations grew.
bool solver_store_held() { return PFJ_STORE_FITS(BUS_COUNT(), BRANCH_COUNT, PF_SOLVER_OPTION()); }

bool solver_store_alloc(int& status) {
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  return status == 0;
}

void solver_store_free(int& status) {
  int freed = 0;
  PFJ_FREE(freed, PF_SOLVER_OPTION());
  if (freed != 0) status = freed;
}

}  // namespace

void PFCTG_ANALYSIS_RUN(bool abort_on_imbalance, int& status) {
  status = 0;
  recorder_install();
  if (!solver_store_alloc(status)) return;
  PFCTG_RUN_SELECTED(abort_on_imbalance, 2, status);
  if (status >= status::CLASS_INPUT) return;
  solver_store_free(status);
}

void PF_RUN_SAVED_CASE(int k, int& status) {
  status = 0;
  recorder_install();
  bool read_now = false;
  DSA_CASE_BASE(true, read_now, status);
  if (status != 0) return;
  if (k < 1 || k > PFCTG_NUMBER) {
    status = status::PFCTG_NOT_FOUND;
    // The case is as the task found it: the next task takes it as it is.
    DSA_CASE_CHANGED([](bool) {});
    return;
  }
  // The solver store, like the case, serves every task of the run, as it
  // serves every contingency of a local run: a store allocated anew would
  // grow its factors anew for each task. The next run's start releases it,
  // as does a solution that fails severely.
  if ((read_now || !solver_store_held()) && !solver_store_alloc(status)) return;
  // The base case stays in slot 2, saved by the run's first task here: the
  // next task starts from it as the next contingency of a local run does,
  // with what the run built once, outaged branches kept in the Jacobian so
  // that the factor pattern of the first task serves the later ones.
  // The case as read carries no control states: the master's solution of
  // the base case left every branch released, and so must the base case
  // held here, or every branch would differ from the state each task's
  // preparation gives it, and be put back, checked and prepared in every
  // task as one a contingency can change.
  if (read_now) BRANCH_CONTROLS_RELEASE_ALL();
  if (read_now || !PFCTG_HELD_RUN_OPEN(2)) PFCTG_HELD_RUN_BEGIN(2);
  double loading = 0.0, margin = 0.0;
  int branch = 0, bus = 0;
  {
    const bool was = PFJ_KEEP_OPEN_BRANCHES;
    PFJ_KEEP_OPEN_BRANCHES = true;
    PFCTG_HELD_RUN_ONE(status, loading, branch, margin, bus, k, true);
    PFJ_KEEP_OPEN_BRANCHES = was;
  }
  if (MSG_IS_SEVERE(status)) {
    int freed = 0;
    solver_store_free(freed);
    return;
  }
  // The held run puts the base case back itself before its next
  // contingency; any other way back ends it.
  DSA_CASE_CHANGED([](bool rebuilds) {
    if (rebuilds && PFCTG_HELD_RUN_OPEN(2)) return;
    PFCTG_HELD_RUN_END();
    PFCTG_BASE_RESTORE(2, rebuilds);
  });
}

}  // namespace kelvora
