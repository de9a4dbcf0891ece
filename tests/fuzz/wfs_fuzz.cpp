// Fuzz target: the reader of working file sets over the small case. The set
// is read in a folder that holds a few members (a network, a contingency
// list, continuation data, dynamic data), so that inputs naming them reach
// the openers behind the set. Members read before a failing one stay loaded,
// so a refused set need not leave the case as it was; whatever the set did,
// the case must pass the structure check, and the set's own name must be the
// file name the dispatcher hands back.
#include <fstream>

#include "files/file_kinds.h"
#include "fuzz_case.h"

namespace {

using namespace kelvora;

void copy_member(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::copy_file(from, fuzz::scratch_dir() / to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) fuzz::violated("a member of the set cannot be put in place");
}

void write_member(const char* name, const char* text) {
  std::ofstream(fuzz::scratch_dir() / name, std::ios::binary | std::ios::trunc) << text;
}

// The members the seeds name, in the folder the set is read from.
void members_once() {
  static bool done = false;
  if (done) return;
  done = true;
  copy_member(KELVORA_FUZZ_CASE, "case.iee");
  write_member("m.ctg", "LINE_2_4\n BRANCH 2 4 1\n END /\n'GEN 2'\n GEN 2 10\n END /\n END /\n");
  write_member("m.cpf", "  1234.5  B  10.000   5.000   2.000\n     7    A   1.000   1.000   0.000\n"
                        "     0    S 100.000 100.000 100.000\n");
  write_member("m.dyn",
               "SM01\n     2 0 1 'ONE' /\n  0.25 0.003 250.0 0.05 4.1 0.0 /\n -999 /\n -999 /\n"
               " T 0.8 0.08 13.8 T 1.2 0.2 138.0 T 0.6 13.8 T 1.3 13.8 T 0.1 13.8 T T 0.35 F 80.0 140.0 0 0 0\n"
               " -999 /\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::load_case_once();
  members_once();
  fuzz::restore_case();
  const std::filesystem::path file = fuzz::write_input(data, size, "wfs");
  bool network_read = false;
  // The members are named relative to the folder the set is read from; the
  // fuzzer's own folder is put back afterwards (its corpus paths are relative).
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(fuzz::scratch_dir());
  CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  std::filesystem::current_path(here);
  if (INPUT_FILE_NAME.trimmed() != file.string()) fuzz::violated("the set's name is not handed back");
  // Members may have been read whatever the status: check the case and put
  // the starting one back for the next input.
  fuzz::baseline().dirty = true;
  int s = 0;
  SAV_CHECK(SavIn(fuzz::case_image()), s);
  if (s != 0) fuzz::violated("a working file set left an inconsistent case");
  NETWORK_DYN_DATA_FREE(s);
  return 0;
}
