// Fuzz target: the opener of definitions files over the small case. After
// each input the variable and table chains must stay inside their tables and
// end, and the file written from them must read back to the same text.
#include "fuzz_case.h"

#include <sstream>

#include "reports/def_file.h"
#include "reports/udt.h"
#include "reports/udv.h"

namespace {

template <class Records>
void check_chain(const Records& table, int count, int first, const char* what) {
  int steps = 0;
  for (int k = first; k > 0; k = table[k].NEXT) {
    if (k > count || k > table.capacity() || ++steps > count) kelvora::fuzz::violated(what);
  }
}

std::string written() {
  const std::filesystem::path file = kelvora::fuzz::scratch_dir() / "written.def";
  kelvora::rt::UNIT_OPEN(88, file, kelvora::rt::OpenMode::WRITE);
  kelvora::DEFS_DATA_WRITE(88);
  kelvora::rt::UNIT_CLOSE(88);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora;
  fuzz::load_case_once();
  fuzz::open_as(data, size, "def");
  for (int v = 1; v <= UDV_COUNT; ++v) check_chain(UDVCP, UDVCP_COUNT, UDV[v].FIRST, "variable chain");
  for (int t = 1; t <= UDT_COUNT; ++t) check_chain(UDTCOL, UDTCOL_COUNT, UDT[t].FIRST, "table chain");
  // What the program writes it must read back unchanged.
  const std::string first = written();
  DEF_LINES lines;
  std::istringstream in(first);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int result = 0;
  DEFS_DATA_READ_LINES(lines, result);
  if (written() != first) fuzz::violated("definitions written, read and written again differ");
  return 0;
}
