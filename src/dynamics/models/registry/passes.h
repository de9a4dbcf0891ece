#pragma once
// The passes the simulation runs over every model instance of the registry:
// initialisation from the power flow, the Jacobian rows, the residuals of one
// Newton iteration and the discrete logic after an accepted step; and the
// owner of a simulation variable for the engine's failure reports.

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

// Termination code of the run: 10 invalid operation, 11 division by zero in a
// model function; the initialisation pass resets it.
inline int TDS_TERM_CODE = 0;
// Set by whatever changed the network matrix, or a limiter that changed a
// model row of the iteration matrix, since the last factorisation.
inline bool TDS_NET_CHANGED_FLAG = false;

// The variable behind a failure, as DIN_VARIABLE_OWNER describes it.
struct TDS_FAIL_INFO_REC {
  int position = 0, local = 0, part_position = 0, entry = 0, instance = 0, part = 0;
  EXTNUM bus1, bus2;
  FText<2> id = "0 ";
};
inline TDS_FAIL_INFO_REC TDS_FAIL_INFO;

// The bus loads take part in the passes while their work records exist: a
// run's driver calls LOADM_ALLOC before DYN_REFRESH_NETWORK and this pass,
// and LOADM_FREE at the end of the case.
void DYN_INIT_PASS(int& status);
void DYN_JACOBIAN_PASS();
// refactor is set (never cleared) when the network changed; event is -1 when a
// model asks for the instant to be solved again.
void DYN_DERIV_PASS(int& refactor, int& event, int& status);
// changed is set (never cleared) when a model changed anything the Jacobian
// depends on; accept is false when a relay asks for the step again.
void DYN_LIMITS_PASS(int& changed, int& accept);
void DIN_VARIABLE_OWNER(int position, EXTNUM& bus1, EXTNUM& bus2, FText<2>& id, int& entry, int& instance,
                        int& local, int& part, int& part_position);
void DYN_DESCRIBE_VARIABLE(int position);
// Before the first step: reports every model whose largest residual is away
// from zero and every bus whose mismatch exceeds twice the power-flow
// tolerance; a gross mismatch sets TDS_TERM_CODE -5. status 0, 9000 or 9001.
void DYN_CHECK_INITIAL(int& status);

}  // namespace kelvora
