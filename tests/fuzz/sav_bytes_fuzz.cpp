// Fuzz target: the case image a slave process receives, read as the slave
// reads it.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora;
  fuzz::load_case_once();
  fuzz::restore_case();
  const std::vector<unsigned char> bytes(data, data + size);
  int status = 0;
  SAV_READ_BYTES(bytes, status);
  if (status == 0) {
    CASE_AFTER_BINARY_LOAD();
    NETWORK_BUILD_AFTER_READ(status);
    fuzz::baseline().dirty = true;
    status = 0;
  }
  fuzz::check_after(status);
  return 0;
}
