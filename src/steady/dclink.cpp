// DC-pole operations over the (still empty) DC-pole table.

#include "steady/dclink.h"

namespace kelvora {

int DCPOLE_COUNT() { return 0; }

void DCPOLE_RENUMBER_BUS(const EXTNUM&, const EXTNUM&) {}

void DCPOLE_RECONNECT_BUS(const EXTNUM&, const EXTNUM&) {}

void HVDC_LIST_AT_BUS(const EXTNUM&, const EXTNUM&, const std::vector<int>& flags) {
  // With no pole in the table a flag can name no pole; the list is only bounded here.
  (void)flags;
}

}  // namespace kelvora
