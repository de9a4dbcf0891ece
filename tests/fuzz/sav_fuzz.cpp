// Fuzz target: the sav reader through the open entry, reading the whole
// case and (as a comparison of cases does) its network alone.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::open_as(data, size, "sav");
  const kelvora::SavNetworkOnlyOpen network_only;
  kelvora::fuzz::open_as(data, size, "sav");
  return 0;
}
