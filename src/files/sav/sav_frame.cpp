// The binary case file as a whole: the header and settings blocks, the order
// of the blocks, the structure check that runs before a read replaces
// anything, the re-derivation after a read, and the file forms.

#include <filesystem>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/messages.h"
#include "core/work_file.h"
#include "core/params.h"
#include "core/status.h"
#include "platform/rt/safe_file.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "files/psse/psse_raw_kept.h"
#include "files/sav/sav.h"
#include "files/sav/sav_internal.h"
#include "files/text_lines.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/monitreg.h"
#include "network/shunt/shunt.h"
#include "steady/cpf_group.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

// The settings sets as the file holds them: normal, continuation, contingency.
constexpr int kStoredSets[3] = {PF_SET_NORMAL, PF_SET_CONTINUATION, PF_SET_CONTINGENCY};

void put_set(SavOut& out, const PF_SETTINGS_SET& s) {
  out.i32(s.MAX_ITER);
  out.i32(s.ITER_GEN_QLIM);
  out.i32(s.ITER_TAP);
  out.i32(s.ITER_SHUNT);
  out.i32(s.LOAD_MODEL_P);
  out.i32(s.LOAD_MODEL_Q);
  out.i32(s.RATING_SET);
  out.i32(s.BOUNCE_LIMIT);
  out.f64(s.VCONST_P);
  out.i32(s.BLOCK_TAP);
  out.i32(s.DISCRETE_TAP);
  out.i32(s.BLOCK_SHIFT);
  out.i32(s.BLOCK_SHUNT);
  out.i32(s.INTERCHANGE);
  out.i32(s.RESET_VOLTAGES);
  out.i32(s.FLAT_START);
  out.i32(s.AUTO_SWING);
  out.i32(s.LOADING_BY_CURRENT);
  out.i32(s.PF_RESERVED);
  out.i32(s.START_SWITCH);
  out.i32(s.DISTRIBUTED_SLACK);
  out.i32(s.TARGET_MID_RANGE);
  out.i32(s.PF_PAD);
}

bool get_set(SavIn& in, PF_SETTINGS_SET& s) {
  return in.i32(s.MAX_ITER) && in.i32(s.ITER_GEN_QLIM) && in.i32(s.ITER_TAP) && in.i32(s.ITER_SHUNT) &&
         in.i32(s.LOAD_MODEL_P) && in.i32(s.LOAD_MODEL_Q) && in.i32(s.RATING_SET) && in.i32(s.BOUNCE_LIMIT) &&
         in.f64(s.VCONST_P) && in.i32(s.BLOCK_TAP) && in.i32(s.DISCRETE_TAP) && in.i32(s.BLOCK_SHIFT) &&
         in.i32(s.BLOCK_SHUNT) && in.i32(s.INTERCHANGE) && in.i32(s.RESET_VOLTAGES) && in.i32(s.FLAT_START) &&
         in.i32(s.AUTO_SWING) && in.i32(s.LOADING_BY_CURRENT) && in.i32(s.PF_RESERVED) &&
         in.i32(s.START_SWITCH) && in.i32(s.DISTRIBUTED_SLACK) && in.i32(s.TARGET_MID_RANGE) &&
         in.i32(s.PF_PAD);
}

// The real run parameters of the case-parameter record, in file order.
double* const kCaseReals[20] = {
    &PRM_VCHECK_MIN,  &PRM_VCHECK_MAX,     &PRM_ZMIN,         &PRM_ZMAX,        &PRM_TAP_DEFAULT,
    &PRM_TAPMIN_LOW,  &PRM_TAPMIN_HIGH,    &PRM_TAPMAX_LOW,   &PRM_TAPMAX_HIGH, &PRM_SHIFT_MIN,
    &PRM_SHIFT_MAX,   &PRM_DC_RLINE_MIN,   &PRM_DC_RGROUND_MAX, &PRM_DC_XLINE_MAX, &PRM_ALPHA_MIN,
    &PRM_ALPHA_MAX,   &PRM_GAMMA_MIN,      &PRM_GAMMA_MAX,    &PRM_VBAND_LOW,   &PRM_VBAND_HIGH};

// Logical words of the header as last read. The program keeps these
// switches as bool; a word read back is written again as it came (1 stays
// 1) unless the switch has changed since.
LOGICAL g_shunt_merge_word = L_TRUE;
LOGICAL g_diag_pivot_word = L_TRUE;

LOGICAL word_of(bool value, LOGICAL kept) { return IS_TRUE(kept) == value ? kept : TO_LOGICAL(value); }

// The alignment words of the case-parameter and outcome records as last
// read: they belong to the records' images, so a case read and saved again
// gives its header back byte for byte.
std::int32_t g_case_pad = 0;
std::int32_t g_outcome_pad_after_code = 0;
std::int32_t g_outcome_pad_after_flag = 0;

}  // namespace

// ------------------------------------------------------------ header and settings

void SAV_READ_HEADER(SavIn& in, int& status) {
  status = 0;
  if (!in.holds(1, SAV_HEADER_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  in.text(CASE_TITLE);
  in.text(CASE_DATE);
  in.f64(SYSTEM_MVA_BASE);
  for (double* p : kCaseReals) in.f64(*p);
  in.i32(PRM_GENUNIT_MODE);
  in.i32(g_shunt_merge_word);
  in.i32(g_diag_pivot_word);
  in.i32(g_case_pad);
  PRM_SHUNT_MERGE = IS_TRUE(g_shunt_merge_word);
  PRM_DIAG_PIVOTING = IS_TRUE(g_diag_pivot_word);
  in.i32(PF_RESULT_ITERATIONS);
  in.i32(PF_RESULT_CODE);
  in.i32(PF_SWING_CHECK);
  in.i32(g_outcome_pad_after_code);
  double tolerance = 0.0;
  in.f64(tolerance);
  CASE_RUN_SETTING_SET(CaseRunSetting::MISMATCH_TOL,
                       PRM_MISMATCH_TOL_TAKEN(tolerance, std::filesystem::path(INPUT_FILE_NAME.trimmed()).filename().string() + " header"));
  in.f64(PF_RESULT_MISMATCH);
  in.i32(PF_CONVERGED);
  in.i32(g_outcome_pad_after_flag);
}

void SAV_WRITE_PF_SETTINGS(SavOut& out, int& /*status*/) {
  for (int k : kStoredSets) put_set(out, PF_SETTINGS[k]);
}

void SAV_READ_PF_SETTINGS(SavIn& in, int& status) {
  status = 0;
  if (!in.holds(1, SAV_SETTINGS_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  for (int k : kStoredSets) get_set(in, PF_SETTINGS[k]);
}

// ------------------------------------------------------------ frame

void SAV_WRITE(SavOut& out, int& status) {
  out.text(CASE_TITLE);
  out.text(CASE_DATE);
  out.f64(SYSTEM_MVA_BASE);
  for (const double* p : kCaseReals) out.f64(*p);
  out.i32(PRM_GENUNIT_MODE);
  out.i32(word_of(PRM_SHUNT_MERGE, g_shunt_merge_word));
  out.i32(word_of(PRM_DIAG_PIVOTING, g_diag_pivot_word));
  out.i32(g_case_pad);
  out.i32(PF_RESULT_ITERATIONS);
  out.i32(PF_RESULT_CODE);
  out.i32(PF_SWING_CHECK);
  out.i32(g_outcome_pad_after_code);
  out.f64(PRM_MISMATCH_TOL);
  out.f64(PF_RESULT_MISMATCH);
  out.i32(PF_CONVERGED);
  out.i32(g_outcome_pad_after_flag);
  SAV_WRITE_PF_SETTINGS(out, status);
  SAV_WRITE_BUSES(out, status);
  SAV_WRITE_GENUNITS(out, status);
  SAV_WRITE_SHUNTS(out, status);
  SAV_WRITE_LOADS(out, status);
  SAV_WRITE_BRANCHES(out, status);
  SAV_WRITE_DCPOLES(out, status);
  SAV_WRITE_AREAS_ZONES(out, status);
  SAV_WRITE_MONITREG(out, status);
  SAV_WRITE_PFCTG(out, status);
  SAV_WRITE_TDSCTG(out, status);
  SAV_WRITE_GEN_STATES(out, status);
  SAV_WRITE_CPF_GROWTH(out, status);
  SAV_WRITE_GROUPS(out, status);
  SAV_WRITE_UDV(out, status);
  SAV_WRITE_UDT(out, status);
  SAV_WRITE_SUBSTATIONS(out, status);
}

namespace {

using Reader = void (*)(SavIn&, int&);

// The header of a network read: the title, the date and the MVA base; the
// run parameters and the last run's outcome that follow are walked over.
void read_header_network(SavIn& in, int& status) {
  status = 0;
  if (!in.holds(1, SAV_HEADER_BYTES)) {
    status = status::READ_ERROR;
    return;
  }
  const std::size_t start = in.position();
  in.text(CASE_TITLE);
  in.text(CASE_DATE);
  in.f64(SYSTEM_MVA_BASE);
  in.skip(SAV_HEADER_BYTES - (in.position() - start));
}

// A block of the study set-up walked over as the structure check walks it.
template <bool (*Walk)(SavIn&)>
void walk_over(SavIn& in, int& status) {
  status = Walk(in) ? 0 : status::READ_ERROR;
}

bool skip_settings(SavIn& in) { return in.skip(SAV_SETTINGS_BYTES); }
bool skip_tdsctg(SavIn& in) {
  double time = 0.0;
  return savimpl::skip_tdsctg(in, time);
}

// The blocks in file order: the reader of a whole-case read and that of a
// network read (the same for the network's own blocks).
struct Block {
  Reader whole;
  Reader network;
};
constexpr Block kBlocks[] = {
    {SAV_READ_HEADER, read_header_network},
    {SAV_READ_PF_SETTINGS, walk_over<skip_settings>},
    {SAV_READ_BUSES, SAV_READ_BUSES},
    {SAV_READ_GENUNITS, SAV_READ_GENUNITS},
    {SAV_READ_SHUNTS, SAV_READ_SHUNTS},
    {SAV_READ_LOADS, SAV_READ_LOADS},
    {SAV_READ_BRANCHES, SAV_READ_BRANCHES},
    {SAV_READ_DCPOLES, SAV_READ_DCPOLES},
    {SAV_READ_AREAS_ZONES, SAV_READ_AREAS_ZONES},
    {SAV_READ_MONITREG, walk_over<savimpl::skip_monitreg>},
    {SAV_READ_PFCTG, walk_over<savimpl::skip_pfctg>},
    {SAV_READ_TDSCTG, walk_over<skip_tdsctg>},
    {SAV_READ_GEN_STATES, SAV_READ_GEN_STATES},
    {SAV_READ_CPF_GROWTH, walk_over<savimpl::skip_growth>},
    {SAV_READ_GROUPS, walk_over<savimpl::skip_groups>},
    {SAV_READ_UDV, walk_over<savimpl::skip_udv>},
    {SAV_READ_UDT, walk_over<savimpl::skip_udt>},
    {SAV_READ_SUBSTATIONS, SAV_READ_SUBSTATIONS}};

SavTake g_open_take = SavTake::WHOLE_CASE;

// What CASE_AFTER_BINARY_LOAD re-derives from the network alone.
void after_network_load() {
  NE2NI_REBUILD_INSERT();
  GEN_RELINK_ALL();
  SHUNT_CLEAR_INDEX();
  LOADUNIT_RELINK_ALL();
}

}  // namespace

void SAV_READ(SavIn& in, int& status, SavTake take) {
  status = 0;
  for (const Block& b : kBlocks) {
    (take == SavTake::NETWORK ? b.network : b.whole)(in, status);
    if (status != 0) return;
  }
}

void CASE_AFTER_BINARY_LOAD() {
  after_network_load();
  // Listed members first; the other buses take the groups of their areas and zones.
  GROUP_REBUILD_LISTS();
  BUS_ASSIGN_GROUPS();
  MONREG_MARK_ENTRY();
}

SavNetworkOnlyOpen::SavNetworkOnlyOpen() : kept_(g_open_take) { g_open_take = SavTake::NETWORK; }
SavNetworkOnlyOpen::~SavNetworkOnlyOpen() { g_open_take = kept_; }

// ------------------------------------------------------------ bytes and files

std::vector<unsigned char> SAV_WRITE_BYTES() {
  SavOut out;
  out.reserve(SAV_HEADER_BYTES + SAV_SETTINGS_BYTES + static_cast<std::size_t>(BUS_COUNT()) * 200 +
              static_cast<std::size_t>(BRANCH_COUNT) * SAV_BRANCH_BYTES +
              static_cast<std::size_t>(GENUNIT_COUNT) * SAV_GENUNIT_BYTES +
              static_cast<std::size_t>(LOADUNIT_COUNT) * SAV_LOADUNIT_BYTES + 4096);
  int status = 0;
  SAV_WRITE(out, status);
  return std::move(out.bytes());
}

void SAV_READ_BYTES(const std::vector<unsigned char>& bytes, int& status) {
  status = 0;
  SavFault fault;
  SAV_CHECK(SavIn(bytes), status, fault);
  if (status != 0) {
    SAV_REPORT_FAULT("case image received", fault);
    return;
  }
  SavIn in(bytes);
  SAV_READ(in, status);
}

void SAV_WRITE_FILE(const std::filesystem::path& file, int& status) {
  status = 0;
  auto refuse = [&](const std::string& why) {
    MSG_LINE("Error(File): Unable to write file " + file.string() + ": " + why);
    status = status::OPEN_ERROR;
  };
  const std::vector<unsigned char> bytes = SAV_WRITE_BYTES();
  // The file must read back: a value the reader refuses (a real that is not
  // a finite number) is never written, and the earlier file stays.
  SavFault fault;
  int check = 0;
  SAV_CHECK(SavIn(bytes), check, fault);
  if (check != 0) {
    if (fault.not_finite) {
      SAV_REPORT_NOT_SAVED(file.string(), fault);
      status = status::VALUE_NOT_FINITE;
    } else {
      MSG_LINE("Error(File): " + file.string() + " not saved:");
      MSG_LINE("Error(File): The case would not read back, " + SAV_FAULT_RECORD(fault));
      status = status::READ_ERROR;
    }
    return;
  }
  // Written to a work file of its own beside the target and put in its place
  // only when whole: a write that fails part way leaves the file that was
  // there, and a save of the same file by another program at the same time
  // never writes into this one's bytes. A file that may not be written is
  // refused before anything is written.
  std::string why;
  if (!WORK_FILE_WRITE_WHOLE(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), why,
                             "part")) {
    refuse(why);
    return;
  }
  RAW_KEPT_TABLES_WRITTEN_WITH(file);
}

std::uint64_t SAV_IMAGE_STAMP(const unsigned char* bytes, std::size_t size) {
  // Eight bytes at a time, each word multiplied into the state and folded
  // back: a few tenths of a millisecond for a case of a million bytes.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0xCBF29CE484222325ull ^ (static_cast<std::uint64_t>(size) * kMul);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  if (i < size) std::memcpy(&tail, bytes + i, size - i);
  h = (h ^ tail) * kMul;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h == 0 ? 1 : h;
}

bool SAV_FILE_STAMP(const std::filesystem::path& file, std::uint64_t& stamp) {
  stamp = 0;
  // A regular file only: a named pipe put in its place would hold the look.
  std::string bytes;
  std::string why;
  if (!rt::SAFE_READ_WHOLE(file, bytes, why)) return false;
  stamp = SAV_IMAGE_STAMP(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return true;
}

namespace {
// Why the last SAV_READ_FILE of this thread did not open its file, when the
// name held something other than a regular file.
thread_local std::string t_open_refusal;
}  // namespace

void SAV_READ_FILE(const std::filesystem::path& file, int& status, SavTake take) {
  status = 0;
  t_open_refusal.clear();
  // The file is mapped rather than copied: a large case is then checked and
  // read straight from the page cache. Only a regular file is opened (a
  // named pipe is never waited on).
  std::string why;
  const int fd = rt::SAFE_OPEN_READ(file, why);
  if (fd < 0) {
    if (!why.empty()) t_open_refusal = file.string() + ": " + why;
    status = status::OPEN_ERROR;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    status = status::OPEN_ERROR;
    return;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    SAV_REPORT_FAULT(file.string(), SavFault{"header", 0, 0, true});
    status = status::READ_ERROR;
    return;
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    status = status::OPEN_ERROR;
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(map);
  SavFault fault;
  SAV_CHECK(SavIn(bytes, size), status, fault);
  if (status == 0) {
    SavIn in(bytes, size);
    SAV_READ(in, status, take);
  } else {
    SAV_REPORT_FAULT(file.string(), fault);
  }
  ::munmap(map, size);
}

void SAV_OPEN_CASE(int& status) {
  status = 0;
  const std::string name = INPUT_FILE_NAME.trimmed();
  const SavTake take = g_open_take;
  SAV_READ_FILE(name, status, take);
  if (status == status::OPEN_ERROR) {
    // The name shown from its first character.
    const std::size_t first = name.find_first_not_of(' ');
    MSG_LINE("Error(File): Unable to open binary file: " + (first == std::string::npos ? std::string() : name.substr(first)));
    if (!t_open_refusal.empty()) MSG_LINE("Error(File): " + t_open_refusal);
    return;
  }
  // A file that fails to read has left the case in memory whole, so it is
  // neither remembered nor allowed to take the old case's dynamic data. The
  // dispatcher says the input was not completed.
  if (status != 0) return;
  MSG_LINE("Data input completed");
  MSG_BLANK_LINE();
  // The raw file equipment kept in memory belongs to another case, unless
  // this file was written with it: a raw save of this case must not give
  // it back.
  if (!RAW_KEPT_TABLES_BELONG_TO(name)) RAW_KEPT_TABLES_CLEAR();
  FILE_KIND_NETWORK_REPLACED();
  NETWORK_FILE_REMEMBER_READ();
  int scratch = 0;
  NETWORK_DYN_DATA_FREE(scratch);
  // The groups and monitored flags come from the study set-up, which a
  // network read leaves to the case in memory: they are not derived for
  // the file's buses from another case's lists.
  if (take == SavTake::NETWORK) {
    after_network_load();
  } else {
    CASE_AFTER_BINARY_LOAD();
  }
  NETWORK_BUILD_AFTER_READ(status);
  MSG_LINE("Data check completed");
  MSG_BLANK_LINE();
  if (status != 0) return;
  BRANCH_FLOWS_COMPUTE(L_FALSE);
  CASE_STATE_SAVE(1);
}

}  // namespace kelvora
