#include "services/dispatch/cpf_run.h"

#include "network/case_globals.h"
#include "reports/udt.h"
#include "steady/cpf.h"

namespace kelvora {

namespace {

void record_point(const FText<10>& name) {
  FText<10> n = name;
  int row = 0;
  UDT_RECORD_CASE(UDT_KIND_STATIC, row, true, n);
}

}  // namespace

void CPF_RUN_AND_RECORD(int& status) {
  status = 0;
  CPF_UDT_RECORD_ENTRY = UDT_GET_TABLE_COUNT() > 0 ? record_point : nullptr;
  CPF_RUN_SV_CURVE(status);
  CPF_UDT_RECORD_ENTRY = nullptr;
  PF_CONVERGED = TO_LOGICAL(status == 0 && PF_LAST_RESULT == CPF_RESULT_CONVERGED);
}

}  // namespace kelvora
