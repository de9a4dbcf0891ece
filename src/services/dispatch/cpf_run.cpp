#include "services/dispatch/cpf_run.h"

#include "network/case_globals.h"
#include "network/op_point.h"
#include "services/dispatch/case_files.h"
#include "reports/udt.h"
#include "steady/cpf.h"
#include "steady/pf_newton.h"

namespace kelvora {

bool CPF_LAST_RUN_SUCCEEDED = false;

namespace {

void record_point(const FText<10>& name) {
  FText<10> n = name;
  int row = 0;
  UDT_RECORD_CASE(UDT_KIND_STATIC, row, true, n);
}

}  // namespace

void CPF_RUN_AND_RECORD(int& status) {
  status = 0;
  // The curve is the run's result; the case goes back to the point it
  // started from. The last point of a lower branch solves no load flow of
  // the loads put back, and a later run would start (or linearise) there.
  NetworkPointCopy start;
  NETWORK_POINT_TAKE(start);
  const LOGICAL solved_before = PF_CONVERGED;
  CPF_UDT_RECORD_ENTRY = UDT_GET_TABLE_COUNT() > 0 ? record_point : nullptr;
  CPF_RUN_SV_CURVE(status);
  CPF_UDT_RECORD_ENTRY = nullptr;
  CPF_LAST_RUN_SUCCEEDED = status == 0 && PF_LAST_RESULT == CPF_RESULT_CONVERGED;
  if (NETWORK_POINT_PUT_TAKEN(start)) {
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    PF_CONVERGED = solved_before;
  } else {
    // Tables of another size: the point cannot come back, and the one
    // left is no solution.
    PF_CONVERGED = L_FALSE;
  }
  STATUSBAR_SET_TEXT(1, IS_TRUE(PF_CONVERGED) ? "Power flow converged" : "Power flow not converged");
}

}  // namespace kelvora
