// Fuzz target: the opener of plot-definition files, over the small case with
// one classical machine read from a dynamic data file (the definitions name
// curves of both).
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::load_case_once();
  kelvora::fuzz::load_dynamics_once();
  kelvora::fuzz::open_as(data, size, "plv");
  return 0;
}
