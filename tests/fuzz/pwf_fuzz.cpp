// Fuzz target: the Anarede reader through the open entry.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::open_as(data, size, "pwf");
  return 0;
}
