// The hooks of the distributed assessment used by its simulation tasks.

#include "services/dispatch/dsa_hooks.h"

#include "core/messages.h"

namespace kelvora {

DsaHooks DSA_HOOKS;

int DSA_PROCESS_RANK() { return DSA_HOOKS.rank ? DSA_HOOKS.rank() : 0; }

void DSA_METHOD_ON_MESSAGE(int call, int a, int b, int c) {
  if (DSA_HOOKS.method_message) {
    DSA_HOOKS.method_message(call, a, b, c);
    return;
  }
  MSG_LINE("Error(DSA): Assessment methods are not available in this build");
}

}  // namespace kelvora
