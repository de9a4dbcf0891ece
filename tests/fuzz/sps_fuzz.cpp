// Fuzz target: the opener of special protection scheme files, over the small
// case with one classical machine. Besides the shared invariant, the tables
// must hold together after any input (block ranges inside the block table,
// inputs resolved inside their own scheme and evaluated before their block),
// and a file read without error must write back to a text that reads back
// without error and writes the same text again.
#include <sstream>

#include "dynamics/models/sps/sps.h"
#include "files/sps/sps_file.h"
#include "fuzz_case.h"
#include "platform/rt/rt.h"

namespace {

using namespace kelvora;

void check_tables() {
  if (NSPS < 0 || NSPS >= SPS_CAPACITY || NCMD < 0 || NCMD > SPS_CMD_CAPACITY) fuzz::violated("table counts");
  for (int k = 1; k <= NSPS; ++k) {
    const int first = SPS[static_cast<std::size_t>(k)].FIRST;
    const int end = SPS[static_cast<std::size_t>(k) + 1].FIRST;
    if (first < 1 || end < first || end > NCMD + 1) fuzz::violated("scheme block range");
    for (int b = first; b < end; ++b) {
      const CMD_REC& r = CMD(b);
      if (r.LEVEL < 1 || r.LEVEL > SPS[static_cast<std::size_t>(k)].NLEV) continue;  // never evaluated
      if (r.NINP < 0 || r.NINP > SPS_MAX_INPUTS) fuzz::violated("input count");
      for (int i = 1; i <= r.NINP; ++i) {
        const int c = r.INPIDX[static_cast<std::size_t>(i)];
        if (c < first || c >= end || c == b) fuzz::violated("input outside its scheme");
        // Evaluated before its block: a lower level, or the same level and a lower index.
        const int l = CMD(c).LEVEL;
        if (l < 1 || l > r.LEVEL || (l == r.LEVEL && c > b)) fuzz::violated("input not evaluated before its block");
      }
    }
  }
}

std::string written() {
  const std::filesystem::path file = fuzz::scratch_dir() / "written.sps";
  rt::UNIT_OPEN(78, file, rt::OpenMode::WRITE);
  SPS_DATA_WRITE(78);
  rt::UNIT_CLOSE(78);
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int read_back(const std::string& text) {
  const std::filesystem::path file = fuzz::scratch_dir() / "again.sps";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  rt::UNIT_OPEN(78, file, rt::OpenMode::READ);
  int status = -1;
  SPS_DATA_READ(78, status);
  rt::UNIT_CLOSE(78);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::load_case_once();
  fuzz::load_dynamics_once();
  fuzz::restore_case();
  const std::filesystem::path file = fuzz::write_input(data, size, "sps");
  bool network_read = false;
  const int status = CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  fuzz::check_after(status);
  check_tables();
  if (status != 0) return 0;
  const std::string first = written();
  if (read_back(first) != 0) fuzz::violated("a written scheme file does not read back");
  check_tables();
  if (written() != first) fuzz::violated("a written scheme file reads back differently");
  return 0;
}
