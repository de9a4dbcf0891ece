// Fuzz target: the opener of events files, over the small case with one
// classical machine read from a dynamic data file (events need both).
#include "fuzz_case.h"

namespace {

void load_dynamics_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // A file without its criteria line is refused whole.
  const std::string dyn =
      "SM01\n     2 0 1 'ONE' /\n  0.25 0.003 250.0 0.05 4.1 0.0 /\n -999 /\n -999 /\n"
      " T 0.8 0.08 13.8 T 1.2 0.2 138.0 T 0.6 13.8 T 1.3 13.8 T 0.1 13.8 T T 0.35 F 80.0 140.0 0 0 0\n -999 /\n";
  const std::filesystem::path file =
      kelvora::fuzz::write_input(reinterpret_cast<const std::uint8_t*>(dyn.data()), dyn.size(), "dyn");
  bool network_read = false;
  kelvora::CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  if (!kelvora::FILE_KIND_LOADED("DYN")) kelvora::fuzz::violated("the dynamic data do not load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzz::load_case_once();
  load_dynamics_once();
  kelvora::fuzz::open_as(data, size, "evt");
  return 0;
}
