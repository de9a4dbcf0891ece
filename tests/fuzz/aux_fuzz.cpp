// Fuzz target: the openers of the files that accompany a network (the aux
// frame and the readers behind it); the first byte picks the kind.
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kExt[] = {"dyn", "sen", "ctg", "cpf", "opf", "def", "evt", "plv"};
  kelvora::fuzz::open_as(data + 1, size - 1, kExt[data[0] % 8]);
  // Each input starts without dynamic data, as after the starting case.
  int s = 0;
  kelvora::NETWORK_DYN_DATA_FREE(s);
  return 0;
}
