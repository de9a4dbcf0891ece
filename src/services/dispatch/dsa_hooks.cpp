// The hooks of the distributed assessment used by its simulation tasks.

#include "services/dispatch/dsa_hooks.h"

#include "assessment/dsa_tasks.h"

namespace kelvora {

DsaHooks DSA_HOOKS;

int DSA_PROCESS_RANK() { return DSA_HOOKS.rank ? DSA_HOOKS.rank() : 0; }

void DSA_METHOD_ON_MESSAGE(int call, int a, int b, int c) {
  if (DSA_HOOKS.method_message) {
    DSA_HOOKS.method_message(call, a, b, c);
    return;
  }
  // The method of the current run; none outside a run.
  DSA_METHOD_ON_MESSAGE_DISPATCH(call, a, b, c);
}

}  // namespace kelvora
