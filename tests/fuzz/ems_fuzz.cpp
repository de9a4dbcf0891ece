// Fuzz target: the files of the state-estimator conversion. The first byte
// picks the file (planning knowledge base, EMS table, EMS knowledge base);
// the rest is written under that name into a program directory of its own.
// The reader must leave tables whose counts and indices agree; then the
// whole conversion runs over the small starting case with that file (a
// knowledge base written from the case stands beside the other two kinds)
// and must leave a case that passes the structure check.

#include "fuzz_case.h"

#include "files/ems/ems.h"
#include "platform/settings/settings.h"

namespace {

using namespace kelvora;

void check_tables() {
  if (PLANNING_KB_COUNT != 0) {
    if (static_cast<int>(PLAN2EMS.size()) != PLANNING_KB_COUNT + 1) fuzz::violated("knowledge-base count");
    if (static_cast<int>(PLANKBE2I.size()) != PLANNING_KB_MAX_NUMBER + 1) fuzz::violated("knowledge-base index size");
    for (int d = 1; d <= PLANNING_KB_COUNT; ++d) {
      const PLAN_KB_REC& r = PLAN2EMS[static_cast<std::size_t>(d)];
      if (r.NNBR < 0 || r.NNBR > KB_MAX_BRANCH_ENDS || r.NAGR != 0) fuzz::violated("knowledge-base record");
      if (r.BUSID.main < 1 || r.BUSID.main > PLANNING_KB_MAX_NUMBER) fuzz::violated("knowledge-base number");
    }
    for (int n = 1; n <= PLANNING_KB_MAX_NUMBER; ++n) {
      const int d = PLANKBE2I[static_cast<std::size_t>(n)];
      if (d < 0 || d > PLANNING_KB_COUNT) fuzz::violated("knowledge-base index entry");
      if (d > 0 && PLAN2EMS[static_cast<std::size_t>(d)].BUSID.main != n) fuzz::violated("knowledge-base index target");
    }
  }
  if (EMSTABLE_COUNT != 0 && static_cast<int>(EMSTABLE.size()) != EMSTABLE_COUNT + 1) fuzz::violated("EMS table count");
  if (EMS_KB_MAX_NUMBER != 0) {
    if (static_cast<int>(EMSKBE2I.size()) != EMS_KB_MAX_NUMBER + 1) fuzz::violated("EMS knowledge-base index size");
    const int rows = static_cast<int>(EMSKB_ROWS.size()) - 1;
    for (int n = 1; n <= EMS_KB_MAX_NUMBER; ++n) {
      const int k = EMSKBE2I[static_cast<std::size_t>(n)];
      if (k < 0 || k > rows || (k > 0 && n >= 9000)) fuzz::violated("EMS knowledge-base index entry");
    }
  }
}

const std::filesystem::path& program_dir() {
  static const std::filesystem::path dir = [] {
    auto d = fuzz::scratch_dir() / "program";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kFiles[] = {PLANNING_KB_FILE, EMS_TABLE_FILE, EMS_KB_FILE};
  const int kind = data[0] % 3;
  fuzz::load_case_once();
  fuzz::restore_case();
  settings::SET_APP_DIRECTORY_FOR_RUN(program_dir());
  std::error_code ec;
  for (const char* f : kFiles) std::filesystem::remove(program_dir() / f, ec);
  int s = 0;
  if (kind != 0) PLANNING_KB_WRITE(s);
  {
    std::ofstream out(program_dir() / kFiles[kind], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  CONVERSION_TABLES_RELEASE(s);
  PLANNING_KB_READ(s);
  EMS_TABLE_READ(s);
  EMS_KB_READ(s);
  check_tables();
  CONVERSION_TABLES_RELEASE(s);

  s = 0;
  EMS_TO_PLANNING_CONVERT(false, s);
  // A conversion that stops keeps the state it reached: the case must still be whole.
  fuzz::check_after(0);
  CONVERSION_TABLES_RELEASE(s);
  return 0;
}
