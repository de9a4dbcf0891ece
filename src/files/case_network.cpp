// Placeholders of the case-file operations: they say that they are not
// available, so that no caller takes their result for a rebuilt network.

#include "files/case_network.h"

#include "core/messages.h"

namespace kelvora {

void NETWORK_BUILD_AFTER_READ(int& status) {
  MSG_LINE("Error(File): The network build is not available in this build");
  status = status::CASE_SERVICE_NOT_AVAILABLE;
}

void CASE_DATA_CHECK(int& status) {
  MSG_LINE("Error(File): The case data check is not available in this build");
  status = status::CASE_SERVICE_NOT_AVAILABLE;
}

void CASE_STATE_SAVE(int k) {
  (void)k;
  MSG_LINE("Error(File): Saving the operating point is not available in this build");
}

}  // namespace kelvora
