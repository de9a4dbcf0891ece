// Fuzz target: the parameter file. A damaged file is reported and the
// defaults (or the lines before the bad one) stay; whatever the input, every
// parameter holds a value of its line's range afterwards.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::load_case_once();
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "prm");
  int status = 0;
  kelvora::PRM_FILE_READ_FROM(file, status);
  if (status > 8999) kelvora::fuzz::violated("the parameter file read failed its allocations");
  if (kelvora::PRM_LINE_OUT_OF_RANGE() != 0) kelvora::fuzz::violated("a parameter outside its line's range");
  return 0;
}
