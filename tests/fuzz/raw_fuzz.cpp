// Fuzz target: the PSS/E raw reader of each revision through the open entry;
// the first byte picks the revision.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kExt[] = {"raw", "r28", "r29", "r30"};
  kelvora::fuzz::open_as(data + 1, size - 1, kExt[data[0] % 4]);
  return 0;
}
