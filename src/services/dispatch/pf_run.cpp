// Power-flow run wrappers: the Jacobian store around the Newton driver, the
// result lines, the converged flag and the row of the user-defined tables.

#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/dsa_hooks.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "reports/udt.h"
#include "steady/pf_newton.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Allocates the store, solves with the normal option set and frees the
// store. False when a status stops the run; stop_from is the lowest status
// that stops it after the solve.
bool solve_with_store(int& status, int stop_from) {
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, PF_SOLVER_OPTION());
  if (status != 0) return false;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  if (status >= stop_from) return false;
  int freed = 0;
  PFJ_FREE(freed, PF_SOLVER_OPTION());
  if (freed != 0) {
    status = freed;
    return false;
  }
  return true;
}

}  // namespace

void REPORT_UNSOLVED_HEADING(int unit) {
  if (PF_READ_POINT_RESTORED) {
    MSG_LINE_TO_UNIT(unit, UNSOLVED_CASE_TEXT);
    return;
  }
  if (IS_TRUE(PF_CONVERGED)) return;
  MSG_LINE_TO_UNIT(unit, PF_DC_SOLVED ? DC_SOLUTION_TEXT : UNSOLVED_CASE_TEXT);
}

void PF_RUN_AND_REPORT(int& status) {
  status = 0;
  const double start = CLOCK_SECONDS();
  if (!solve_with_store(status, status::ALLOC_FAILED)) return;
  // A refusal of the driver (a case it cannot solve) is told by the result
  // word below, not by the status of the run.
  if (!MSG_IS_SEVERE(status)) status = 0;
  MSG_FORMAT_LINE("('Elapsed Time = ',F10.4)", {CLOCK_ELAPSED(start, CLOCK_SECONDS())});
  switch (PF_RESULT_CODE) {
    case 0: MSG_LINE("Case converged!"); break;
    case 1: MSG_LINE("No convergence."); break;
    case 2: MSG_LINE("Computation failed. "); break;
    case 3: MSG_LINE("Error solving HVDC. "); break;
    case 4: MSG_LINE("Case did not converge. Minimum step reached."); break;
    case -1: MSG_LINE("Calculation terminated by user."); break;
    default: break;
  }
  PF_CONVERGED = TO_LOGICAL(PF_RESULT_CODE == 0);
  PF_READ_POINT_RESTORED = false;
  // A pole the solution had to block carries nothing; the result line alone
  // would not show it.
  if (PF_RESULT_CODE == 0) {
    for (int k = 1; k <= DCPOLE_COUNT(); ++k) {
      if (HVDC_POLE_BLOCKED(k)) {
        MSG_LINE("Warning(HVDC): Pole " + DCLINK_ID_TEXT(k).trimmed() +
                 " blocked: its converters cannot meet a common DC voltage within their limits");
      }
    }
  }
  switch (PF_SWING_CHECK) {
    case 1: MSG_LINE("Swing bus with MW violation"); break;
    case 2: MSG_LINE("Swing bus with MVAR violation"); break;
    case 3: MSG_LINE("Swing bus with MW & MVAR violation"); break;
    default: break;
  }
  UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, PF_RESULT_CODE == 0, UDT_RUN_CASENAME);
}

void PF_RUN_LOADED_CASE(int& status) {
  status = 0;
  // The case read here replaces the one a slave holds for its run.
  DSA_CASE_FORGET();
  status = DSA_STAGED_FILE_READ("SAV", !MSG_PROCESS_IS_MASTER());
  if (status != 0) return;
  if (!solve_with_store(status, status::ALLOC_FAILED)) return;
  status = 0;
  UDT_RECORD_CASE(UDT_KIND_BASE, UDT_RUN_ROW, PF_RESULT_CODE == 0, UDT_RUN_CASENAME);
}

void PF_RUN_QUIET(int& status) {
  status = 0;
  if (!solve_with_store(status, status::READ_ERROR)) return;
  status = PF_RESULT_CODE == 0 ? 0 : 1;
}

}  // namespace kelvora
