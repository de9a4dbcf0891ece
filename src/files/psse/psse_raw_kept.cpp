// The raw-only tables: storage and their reset at every raw read.

#include "files/psse/psse_raw_kept.h"

#include <system_error>

#include "core/status.h"

namespace kelvora {

namespace {

std::filesystem::path g_written_with;

// Resolves links and relative parts, also for a path that does not exist yet, so that two
// spellings of one file compare equal. When resolving fails the path is kept as given, and only
// the same spelling then matches.
std::filesystem::path same_file_name(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(file, ec);
  return ec ? file : p;
}

}  // namespace

int MaxMSL = 200;

FixedTable<ZTRAFOCTC_REC, ZTRAFOCTC_CAPACITY> ZTRAFOCTC;
Table<MTDC_REC> MTDC;
Table<DCCONV_REC> DCCONV;
Table<DCBUS_REC> DCBUS;
Table<DCLIN_REC> DCLIN;
Table<MSL_REC> MSL;
Table<IAT_REC> IAT;
Table<FACTS_REC> FACTS;
Table<VSCDC_REC> VSCDC;

void RAW_KEPT_TABLES_RESET(int& status) {
  status = 0;
  g_written_with.clear();
  // After a failed allocation the remaining calls return at once: status keeps the failure, and
  // the tables further down the list stay as they were, neither released nor emptied.
  const auto reset = [&status](auto& table, int capacity) {
    if (status != 0) return;
    table.release();
    if (!table.allocate(capacity)) status = status::ALLOC_FAILED;
    table.set_count(0);
  };
  reset(MTDC, MaxMTDC);
  reset(DCBUS, MaxDCBus);
  reset(DCCONV, MaxDCConv);
  reset(DCLIN, MaxDCLin);
  reset(MSL, MaxMSL);
  reset(IAT, MaxIAT);
  reset(FACTS, MaxFACTS);
  reset(VSCDC, 0);
}

void RAW_KEPT_TABLES_CLEAR() {
  g_written_with.clear();
  ZTRAFOCTC.reset();
  MTDC.set_count(0);
  DCCONV.set_count(0);
  DCBUS.set_count(0);
  DCLIN.set_count(0);
  MSL.set_count(0);
  IAT.set_count(0);
  FACTS.set_count(0);
  VSCDC.set_count(0);
}

void RAW_KEPT_TABLES_WRITTEN_WITH(const std::filesystem::path& file) { g_written_with = same_file_name(file); }

bool RAW_KEPT_TABLES_BELONG_TO(const std::filesystem::path& file) {
  // An empty remembered path stands for no file. Without the first test an empty argument could
  // compare equal to it.
  return !g_written_with.empty() && g_written_with == same_file_name(file);
}

}  // namespace kelvora
