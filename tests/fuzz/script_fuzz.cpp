// Fuzz target: the script interpreter, run against the small case. File
// commands stay inside the scratch folder: it is the current directory, and a
// line that names a path (a '/') or changes the directory is left out. After
// the run the case must be internally consistent.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "fuzz_case.h"
#include "script/script.h"
#include "services/script_text.h"

namespace {

bool confined(std::string line) {
  if (line.find('/') != std::string::npos) return false;
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::toupper(c); });
  std::istringstream words(line);
  std::string first;
  words >> first;
  return first != "CHDIR";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora;
  fuzz::load_case_once();
  fuzz::restore_case();
  static const bool in_scratch = [] {
    std::filesystem::current_path(fuzz::scratch_dir());
    return true;
  }();
  (void)in_scratch;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string text, line;
  while (std::getline(in, line)) text += (confined(line) ? line : std::string()) + "\n";
  SCRIPT_TEXT_SET(text);
  int status = 0;
  SCRIPT_RUN_LINES(status);
  fuzz::check_after(0);
  return 0;
}
