// Fuzz target: the dynamic data file on its own, over the small case: the
// model section (machines with their controllers, compensators, links,
// motors, wind generators, every relay type, area controls), the load
// section and the criteria line.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::open_as(data, size, "dyn");
  // Each input starts without dynamic data, as after the starting case.
  int s = 0;
  kelvora::NETWORK_DYN_DATA_FREE(s);
  return 0;
}
