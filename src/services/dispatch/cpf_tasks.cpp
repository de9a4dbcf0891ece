// The group-mode continuation tasks of the security-region assessments and
// the security checks of their edge search.

#include "services/dispatch/cpf_tasks.h"

#include <algorithm>
#include <cmath>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/case_slots.h"
#include "services/dispatch/dsa_hooks.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "services/dispatch/case_files.h"
#include "steady/pfctg_solve.h"
#include "services/dispatch/tds_run.h"
#include "steady/cpf.h"
#include "steady/cpf_secreg.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

constexpr int kCheckSlot = 2;

int rank() { return DSA_OWN_RANK; }

void store_free() {
  int freed = 0;
  PFJ_FREE(freed, PF_SOLVER_OPTION());
}

// The static check: the contingency solved from the present point, which
// comes back afterwards with its own topology and option set.
void static_check(int ctg, bool& secure, double& thrm, int& tidx, double& volt, int& vidx, int& status) {
  // The solution starts afresh: what the continuation's corrections left in
  // the bus bounce counts must not decide how the outage case is solved, or
  // the same point could pass once and fail the next time.
  BUS_CLEAR_BOUNCE_COUNTS();
  PF_SETTINGS_SAVE();
  double loading = 0.0, margin = 0.0;
  int branch = 0, bus = 0;
  PFCTG_RUN_ONE(status, loading, branch, margin, bus, ctg, false, true, kCheckSlot);
  const int outcome = status;
  if (!MSG_IS_SEVERE(status)) {
    secure = outcome == 0;
    // The indices the outage run ranked: its largest loading and its largest
    // shortfall below a lower voltage limit.
    if (secure) {
      thrm = loading;
      tidx = branch;
      volt = margin;
      vidx = bus;
    }
  }
  PFCTG_RESTORE_SLOT(kCheckSlot);
  PF_SETTINGS_RESTORE();
  BUS_CLEAR_BOUNCE_COUNTS();
  if (!MSG_IS_SEVERE(status)) status = 0;
}

// The dynamic check: a time-domain run of the contingency from the present
// point, which is kept in the scratch slot meanwhile.
void dynamic_check(int ctg, bool base, bool& secure, double& thrm, int& tidx, double& volt, int& vidx, int& status) {
  CASE_STATE_SAVE(kCheckSlot);
  if (base) {
    PF_SETTINGS_SAVE();
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    PF_SETTINGS_RESTORE();
    if (MSG_IS_SEVERE(status)) return;
    status = 0;
  }
  SHUNT_FROM_GEN_Q();
  GEN_OUTPUT_FROM_SOLUTION();
  LOAD_SPREAD_TO_UNITS_ALL();
  GEN_CHECK_UNITS(false);
  int result = 1;
  // The thermal and voltage indices are those the run's assessment found.
  TDS_RUN_FOR_SEARCH(result, ctg, thrm, tidx, volt, vidx, status);
  if (status == status::DATA_ERROR) MSG_LINE("Error(TDS): Load data is not ok. It must be corrected and reloaded");
  CASE_STATE_RESTORE(kCheckSlot);
  if (MSG_IS_SEVERE(status)) return;
  if (MSG_IS_ERROR(status)) return;  // an input error: the point is not judged
  secure = result == 0;
  status = 0;
}

// The progress exchange of a slave's search: the point packed by the
// running method and sent; the master's answer may stop the search.
void slave_exchange(int point_kind, bool& stop, int& status) {
  stop = false;
  status = 0;
  if (!DSA_PROCESS_MODE_CHECK) return;
  int a = 0, b = point_kind, c = 0;
  DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_SLAVE_RESULT, a, b, c);
  DSA_PROCESS_MODE_CHECK(stop, status);
}

void read_task_inputs() {
  SECREG_TASK = SecregTaskInputs{};
  SECREG_TASK.ctg = DSA_TASK_CTG_GET();
  SECREG_TASK.direction = DSA_IPARAM_GET(1);
  SECREG_TASK.check_base = DSA_LPARAM_GET(1);
  SECREG_TASK.shared_secure = DSA_LPARAM_GET(2);
  SECREG_TASK.thrm = DSA_RPARAM_GET(3);
  SECREG_TASK.volt = DSA_RPARAM_GET(4);
  SECREG_TASK.tidx = DSA_IPARAM_GET(3);
  SECREG_TASK.vidx = DSA_IPARAM_GET(4);
}

// The settings every security-region task searches with, whatever the case
// was saved with: the edges of a region are those of the swing bus taking
// the losses.
void common_settings(int mode) {
  CPF_NCRIT = 6;
  PF_SETTINGS[PF_SET_CONTINUATION].DISTRIBUTED_SLACK = L_FALSE;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_TRUE;
  CPF_NPLOT = 0;
  CPF_MODE = mode;
}

// The end of a task that ran its search: the result of the last point is
// packed by the method and the task brings it to the master.
void task_result() {
  int a = 0, b = 0, c = 0;
  DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_SLAVE_RESULT, a, b, c);
  DSA_RESULT_READY = true;
}

int read_saved_case() {
  // The case read here replaces the one a slave holds for its tasks.
  DSA_CASE_FORGET();
  return DSA_STAGED_FILE_READ("SAV", !MSG_PROCESS_IS_MASTER());
}

// Searches the edge from the solved case in the given mode and reports the
// task's result; the solver store is released either way.
void search_and_report(int mode, int& status) {
  common_settings(mode);
  CPF_PREDICTOR_CORRECTOR(status);
  if (MSG_IS_ERROR(status)) {
    store_free();
    return;
  }
  status = 0;
  store_free();
  task_result();
}

}  // namespace

void SECREG_CHECKS_INSTALL() {
  SECREG_HOOKS.check = [](int mode, int ctg, bool base, bool& secure, double& thrm, int& tidx, double& volt,
                          int& vidx, int& status) {
    secure = false;
    status = 0;
    if (mode == CPF_MODE_DYNAMIC_EDGE) {
      dynamic_check(ctg, base, secure, thrm, tidx, volt, vidx, status);
    } else {
      static_check(ctg, secure, thrm, tidx, volt, vidx, status);
    }
  };
}

void CPF_TASK_INIT_PF(int& status) {
  status = read_saved_case();
  if (status != 0) {
    MSG_LINE("Error: Reading saved case");
    return;
  }
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  if (status != 0) return;
  // The units are checked against the solved case before the search starts from it.
  PF_NEWTON_SOLVE(0, L_FALSE, L_TRUE, status);
  if (MSG_IS_ERROR(status)) {
    store_free();
    return;
  }
  if (PF_RESULT_CODE != 0) {
    MSG_LINE("Error: Initiallization Power Flow does not converge");
    store_free();
    return;
  }
  read_task_inputs();
  search_and_report(CPF_MODE_STATIC_EDGE, status);
}

void CPF_TASK_PREPARE(int& status) {
  MSG_DETAIL_FLAG.store(L_FALSE);
  status = read_saved_case();
  if (status != 0) {
    MSG_LINE(rt::FMT("('Error(Rank',I2,') Reading Saved Case')", {rank()}));
    return;
  }
  const int dyn = DSA_STAGED_FILE_READ("DYN", true);
  if (dyn != 0) {
    MSG_LINE(rt::FMT("('Error(Rank',I2,') Reading DYN File')", {rank()}));
    if (dyn >= status::CLASS_INPUT) {
      status = dyn;
      return;
    }
    if (dyn >= status::DATA_ERROR) {
      MSG_LINE(rt::FMT("('Error(Rank',I2,') Invalid Dynamic Data')", {rank()}));
      status = dyn;
      return;
    }
  }
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  if (status != 0) return;
  PF_NEWTON_SOLVE(0, L_FALSE, L_TRUE, status);
  if (MSG_IS_ERROR(status)) {
    store_free();
    return;
  }
  if (PF_RESULT_CODE != 0) {
    // Nothing to search from: the task ends without a word and brings no
    // result, with the solver's status.
    store_free();
    return;
  }
  status = 0;
  read_task_inputs();
  search_and_report(CPF_MODE_DYNAMIC_EDGE, status);
}

void CPF_RUN_TASK(int ctg, int& status) {
  status = read_saved_case();
  if (status != 0) return;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  if (status != 0) return;
  double loading = 0.0, margin = 0.0;
  int branch = 0, bus = 0;
  PFCTG_RUN_ONE(status, loading, branch, margin, bus, ctg, false, false, kCheckSlot);
  if (MSG_IS_SEVERE(status)) return;
  const bool solved = status == 0;
  status = 0;
  read_task_inputs();
  SECREG_SEARCH_RESET(ctg);
  // The result the master reads says whether the outage case solved.
  SECREG_STATE.BASE_SECURE = solved;
  SECREG_EXCHANGE(SECREG_REPORT_PROGRESS, status, 1);
  if (MSG_IS_SEVERE(status)) return;
  if (!solved) {
    CPF_END = L_TRUE;
    MSG_LINE(std::string(10, ' ') + rt::FMT("('Warning(Continuation): Contingency ',I3,' failed')", {ctg}));
  } else {
    common_settings(CPF_MODE_GROUP_TRANSFER);
    CPF_PREDICTOR_CORRECTOR(status);
    if (MSG_IS_ERROR(status)) {
      store_free();
      return;
    }
    status = 0;
  }
  store_free();
  task_result();
}

void CPF_TASKS_INSTALL() {
  SECREG_CHECKS_INSTALL();
  SECREG_HOOKS.exchange = slave_exchange;
  DSA_TASK_RUNNER_REGISTER(TASK_CPF_CTG, [](int ctg, int& status) { CPF_RUN_TASK(ctg, status); });
  DSA_TASK_RUNNER_REGISTER(TASK_CPF_SAVED, [](int, int& status) { CPF_TASK_INIT_PF(status); });
  DSA_TASK_RUNNER_REGISTER(TASK_CPF_TDS, [](int, int& status) { CPF_TASK_PREPARE(status); });
}

}  // namespace kelvora
