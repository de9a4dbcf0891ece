#include "network/op_point.h"

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"

namespace kelvora {

void NETWORK_POINT_SAVE(int k) {
  if (k < 1 || k > 8) return;
  BUS_STATE_SAVE(k);
  GEN_STATE_SAVE(k);
  SHUNT_STATE_SAVE(k);
  LOAD_STATE_SAVE(k);
  BRANCH_STATE_SAVE(k);
}

void NETWORK_POINT_RESTORE(int k) {
  if (k < 1 || k > 8) return;
  BUS_STATE_RESTORE(k);
  GEN_STATE_RESTORE(k);
  SHUNT_STATE_RESTORE(k);
  LOAD_STATE_RESTORE(k);
  BRANCH_STATE_RESTORE(k);
}

}  // namespace kelvora
