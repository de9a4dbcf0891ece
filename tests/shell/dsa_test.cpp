// The distributed security assessment: the task table, the message texts,
// the result blocks of the two contingency-list methods in one process; and
// whole runs under the MPI launcher: the static and dynamic contingency lists
// spread over slaves give the results of the local runs, and a slave killed
// in the middle of a task costs that task only.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../dynamics/ctg_fixture.h"
#include "../fixtures/definitions.h"
#include "../fixtures/ieee14_machines.h"
#include "../fixtures/ieee14_rotor_curves.h"
#include "../fixtures/mpi_launch.h"
#include "../fixtures/region_fault.h"
#include "../network/gen_test_support.h"
#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_report.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"
#include "platform/ui/gui_thread.h"
#include "reports/report_buffer.h"
#include "reports/report_build.h"
#include "reports/udt.h"
#include "core/status.h"
#include "files/sav/sav.h"
#include "network/load/load.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/cpf_tasks.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/pfctg_run.h"
#include "services/dispatch/tds_run.h"
#include "services/dsa_methods.h"
#include "services/prm_file.h"
#include "steady/cpf_group.h"
#include "dialogs/dsa_options.h"
#include "services/ftp/ftp.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "script/script.h"
#include "shell/commands.h"
#include "shell/dsa_process.h"
#include "shell/process.h"
#include "steady/pfctg.h"

extern char** environ;

namespace kelvora {
namespace {

using testmpi::kRegionGroups;
// A definitions file of one group with no member and the whole system
// monitored: what an assessment start needs to read again.
constexpr const char* kPlainDefinitions = " GROUP 1 WEST\n     END\n END\n MONITOR\n SYSTEM 0.0 9999.0 BOTH\n END /\n";
using testmpi::launch;
using testmpi::launcher_known;
using testmpi::LaunchResult;
using testmpi::open_region_fault;
using testmpi::write_ieee14_g3;

// ============================================================ one process

TEST(DsaTasks, HandOutPaceAndGroupChangesFollowTheTaskStates) {
  TASK_TEMPLATES_INIT();
  int status = -1;
  TASKLIST_ALLOC(0, status);
  ASSERT_EQ(status, 0);
  int out = -1;
  TASK_NEXT_PENDING(4, out, 1.0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(TASK_MSG.TYPE, TASK_NO_MORE);
  EXPECT_EQ(TASK_MSG.STATE, TASK_RUNNING);
  EXPECT_EQ(TASK_MSG.PROCESS, 4);
  bool none = false;
  TASK_NONE_RUNNING(none);
  EXPECT_TRUE(none);

  TASKLIST_ALLOC(4, status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= 4; ++i) {
    TASKLIST[i].TYPE = TASK_PF_CTG;
    TASKLIST[i].CTG = i <= 2 ? 7 : 9;
    TASKLIST[i].IPARAM[0] = 5;
    TASKLIST[i].LPARAM[0] = L_TRUE;
  }
  TASK_NEXT_PENDING(2, out, 10.0);
  ASSERT_EQ(out, 1);
  EXPECT_EQ(TASK_MSG.CTG, 7);
  EXPECT_EQ(TASKLIST[1].STATE, TASK_RUNNING);
  // Right after the hand-out the two report times are equal: a pace of 0 stays 0.
  TASK_PACE_UPDATE(0.0);
  EXPECT_EQ(TASKLIST[1].PACE, 0.0f);
  TASK_PUSH_TIME(1, 12.0);
  EXPECT_EQ(TASKLIST[1].TPREV, 10.0f);
  TASK_PACE_UPDATE(0.0);
  EXPECT_EQ(TASKLIST[1].PACE, 2.0f);
  TASK_PACE_UPDATE(0.0);
  EXPECT_EQ(TASKLIST[1].PACE, 2.0f);  // (2 + 2) x 0.5

  // Group changes touch pending tasks of the key only, never the given one.
  TASK_SHARE_RESULT(1, 0.5, 0.25, 3, 4);
  EXPECT_EQ(TASKLIST[2].RPARAM[2], 0.5f);
  EXPECT_EQ(TASKLIST[2].IPARAM[3], 4);
  EXPECT_EQ(TASKLIST[1].IPARAM[2], 0);  // running
  EXPECT_EQ(TASKLIST[3].IPARAM[2], 0);  // other key
  TASK_CLEAR_FLAG_SAME_KEY(2, 6);
  EXPECT_EQ(TASKLIST[2].LPARAM[0], L_TRUE);  // the task itself
  EXPECT_EQ(TASKLIST[1].LPARAM[0], L_TRUE);  // running
  TASK_CLEAR_FLAG_SAME_KEY(1, 6);
  EXPECT_EQ(TASKLIST[2].LPARAM[0], 0);
  EXPECT_EQ(TASKLIST[2].LPARAM[1], 6);
  TASK_MARK_BY_WORD16(5);
  EXPECT_EQ(TASKLIST[1].STATE, TASK_RUNNING);
  EXPECT_EQ(TASKLIST[4].STATE, TASK_FINISHED);
  TASK_MARK_DONE(1);
  TASK_NONE_RUNNING(none);
  EXPECT_TRUE(none);
  // Indices outside the table are refused, not written.
  TASK_MARK_DONE(99);
  TASK_PUSH_TIME(-1, 3.0);
}

TEST(DsaTasks, ComputersAreCountedByTheirWholeFortyCharacterName) {
  int status = -1;
  PROCLIST_ALLOC(3, status);
  ASSERT_EQ(status, 0);
  COMPUTER_START("A");
  for (const char* name : {"B", "A", "B"}) COMPUTER_ADD_SLAVE(name);
  COMPUTER_RANGES();
  ASSERT_EQ(NCOMPUTERS, 2);
  EXPECT_EQ(COMPUTER[1].COUNT, 1);
  EXPECT_EQ(COMPUTER[2].COUNT, 2);
  EXPECT_EQ(COMPUTER[1].FIRST, 1);
  EXPECT_EQ(COMPUTER[1].LAST, 1);
  EXPECT_EQ(COMPUTER[2].FIRST, 2);
  EXPECT_EQ(COMPUTER[2].LAST, 3);
  const std::string long_a(40, 'x');
  COMPUTER_START(long_a + "1");
  COMPUTER_ADD_SLAVE(long_a + "2");
  EXPECT_EQ(NCOMPUTERS, 1);
}

// The end of a run reaches every slave but those the process list counts
// lost, also when the list could not be built (it then holds no slave).
TEST(DsaTasks, TheEndMessageGoesToEverySlaveNotCountedLost) {
  int status = -1;
  PROCLIST_ALLOC(3, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(DSA_END_RANKS(3), (std::vector<int>{1, 2, 3}));
  PROCLIST[2].ALIVE = false;
  EXPECT_EQ(DSA_END_RANKS(3), (std::vector<int>{1, 3}));
  // The list a failed allocation leaves: no entry for any slave.
  PROCLIST.assign(1, PROCLIST_REC{});
  EXPECT_EQ(DSA_END_RANKS(3), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(DSA_END_RANKS(0).empty());
}

// The dispatch reaches a method only through the code of the run. Code 1
// (VSA1) has no method of its own: no control requests it, and a start with
// it is refused as invalid data rather than reported as started; a code
// outside 1 to 5 leaves the run's method and result word as they were.
TEST(DsaTasks, OnlyACodeWithItsMethodStartsARun) {
  DSA_METHODS_INSTALL();
  DSA_METHOD_CODE = 0;
  DSA_METHOD_CODE_SET(9);
  EXPECT_EQ(DSA_METHOD_CODE.load(), 0);
  int r = 7;
  DSA_METHOD_START(r);
  EXPECT_EQ(r, 7);
  DSA_METHOD_CODE_SET(DSA_VSA1);
  EXPECT_EQ(DSA_METHOD_CODE.load(), DSA_VSA1);
  EXPECT_FALSE(DSA_METHOD_REGISTERED(DSA_VSA1));
  r = -1;
  DSA_METHOD_START(r);
  EXPECT_EQ(r, 2);
  int e = 5;
  DSA_METHOD_END(e);
  EXPECT_EQ(e, 5);
  for (int code : {DSA_VSA2, DSA_DSA2, DSA_TSA1, DSA_VSA0}) EXPECT_TRUE(DSA_METHOD_REGISTERED(code)) << code;
  DSA_METHOD_CODE = 0;
}

// Every kind that carries values comes back as it went; reals at the
// precision they are held in, texts with their blanks, commas and quotes.
// The idle master looks at the request word, Stop and the cycle after every
// 500 ms of the process's processor time, which its waiting thread spends: a
// Stop with a cycle on is taken up only once that much has been used.
TEST(DsaMasterLoop, IdleLooksComeAfterHalfASecondOfProcessorTime) {
  const auto process_cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  DSA_COMMAND.store(0);
  DSA_CYCLIC_FLAG = true;
  RUN_STOP_FLAG.store(L_TRUE);
  const double cpu0 = process_cpu();
  int status = -7;
  std::thread master([&status] { DSA_MASTER_LOOP(status); });
  const auto t0 = std::chrono::steady_clock::now();
  while (IS_TRUE(RUN_STOP_FLAG.load()) && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double cpu_seconds = process_cpu() - cpu0;
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  EXPECT_FALSE(DSA_CYCLIC_FLAG.load());
  EXPECT_GE(cpu_seconds, 0.5);
  DSA_COMMAND.store(-1);
  DSA_COMMAND_NOTIFY();
  master.join();
  EXPECT_EQ(status, 0);
  RUN_STOP_FLAG.store(L_FALSE);
  DSA_CYCLIC_FLAG = false;
  DSA_COMMAND.store(0);
}

TEST(DsaMessages, EveryKindRoundTripsAndADamagedTextChangesNothing) {
  TASK_RECORD t;
  t.TYPE = TASK_CPF_CTG;
  t.CTG = 17;
  t.PROCESS = 3;
  t.STATE = TASK_RUNNING;
  t.REAL = 0.1f;
  t.TLAST = 12345.678f;
  t.RPARAM = {1.0f / 3.0f, -2.5e-7f, 3e30f, 0.0f};
  t.LPARAM = {L_TRUE, L_FALSE, L_TRUE, L_FALSE};
  t.IPARAM = {-1, 2147483647, 0, 9};
  TASK_MSG = t;
  std::string text;
  int length = 0, status = -1;
  DSA_MSG_PACK(MSG_TASK, text, length, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(length, DSA_MSG_LENGTH);
  ASSERT_EQ(text.size(), static_cast<std::size_t>(DSA_MSG_LENGTH));
  TASK_MSG = TASK_RECORD{};
  int kind = MSG_TASK;
  DSA_MSG_UNPACK(kind, text, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::memcmp(&TASK_MSG, &t, sizeof t), 0);

  DSA_MSGBUF_CLEAR();
  REALDAT[1] = M_PI;
  REALDAT[230] = -1e-300;
  DSA_T[3] = 6.02e23;
  INTDAT[430] = -2147483647;
  LOGDAT[100] = L_TRUE;
  BIDDAT[210] = EXTNUM{99999, 7};
  CHARDAT[1] = "Relay 'A', zone 2";
  CHARDAT[40] = "";
  CID[105] = "1 ";
  RESINT[4] = 8;
  DSA_SLAVE_READY = 0;
  DSA_MSG_PACK(MSG_FINISHED, text, length, status);
  ASSERT_EQ(status, 0);
  const auto realdat = REALDAT;
  const auto chardat = CHARDAT;
  DSA_MSGBUF_CLEAR();
  DSA_SLAVE_READY = 1;
  kind = MSG_FINISHED;
  DSA_MSG_UNPACK(kind, text, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(REALDAT, realdat);
  EXPECT_EQ(CHARDAT, chardat);
  EXPECT_EQ(DSA_T[3], 6.02e23);
  EXPECT_EQ(INTDAT[430], -2147483647);
  EXPECT_EQ(LOGDAT[100], L_TRUE);
  EXPECT_EQ(BIDDAT[210], (EXTNUM{99999, 7}));
  EXPECT_EQ(CID[105].str(), "1 ");
  EXPECT_EQ(RESINT[4], 8);
  EXPECT_EQ(DSA_SLAVE_READY.load(), 0);

  // Cut short, a word of the wrong form, a text left open: refused whole.
  std::string cut = text.substr(0, 300) + std::string(DSA_MSG_LENGTH - 300, ' ');
  std::string letter = text;
  letter[2] = 'x';  // inside the first real
  std::string open = text;
  open[open.rfind('\'')] = ' ';
  for (const std::string* bad : {&cut, &letter, &open}) {
    DSA_MSGBUF_CLEAR();
    REALDAT[1] = 42.0;
    kind = MSG_FINISHED;
    DSA_MSG_UNPACK(kind, *bad, status);
    EXPECT_EQ(status, DSA_PACK_FAILED) << bad->substr(0, 40);
    EXPECT_EQ(REALDAT[1], 42.0);
  }
  kind = 77;
  DSA_MSG_UNPACK(kind, text, status);
  EXPECT_EQ(status, DSA_KIND_UNKNOWN);
  DSA_MSG_PACK(77, text, length, status);
  EXPECT_EQ(status, DSA_PACK_FAILED);
}

TEST(DsaMessages, FileNamesFromAnotherProcessStayInsideTheSharedFolder) {
  const FText<256> kept = DSA_SHARED_FOLDER;
  DSA_SHARED_FOLDER = "/data/shared";
  std::string path;
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"case.sav", true},  {"  case.dyn  ", true}, {"../case.sav", false}, {"/etc/passwd", false},
               {"sub/case.sav", false}, {"..", false},       {"", false},            {"a\\b.sav", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DSA_RECEIVED_NAME_OK(c.name, path), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::filesystem::path(path).parent_path(), "/data/shared") << c.name;
    }
  }
  DSA_SHARED_FOLDER = kept;
}

// The case file's message carries the stamp of the staged case and the
// marks of the staged files; a text without them (or with a damaged one)
// still names the file, with no stamp or mark.
TEST(DsaMessages, TheCaseFileMessageCarriesTheStampOfTheStagedCase) {
  const DsaFileHooks kept = DSA_FILE_HOOKS;
  std::string got_name;
  std::uint64_t got_stamp = 1;
  DSA_FILE_HOOKS.name = [](std::string_view) { return std::string("case.sav"); };
  DSA_FILE_HOOKS.stamp = [](std::string_view) { return std::uint64_t{0xF00DCAFE12345678ull}; };
  DSA_FILE_HOOKS.remember = [&](std::string_view kind, std::string_view name, std::uint64_t stamp) {
    EXPECT_EQ(kind, "SAV");
    got_name = name;
    got_stamp = stamp;
    return true;
  };
  // The marks of the staged files travel with it: the case file's, and the
  // dynamic data file's when the run staged one (none here).
  DSA_FILE_HOOKS.mark = [](std::string_view kind) {
    DsaStagedMark m;
    if (kind == "SAV") m = {true, 0xF00DCAFE12345678ull, 123456789012ull, 1000};
    return m;
  };
  std::map<std::string, DsaStagedMark> got_marks;
  DSA_FILE_HOOKS.remember_mark = [&](std::string_view kind, const DsaStagedMark& m) {
    got_marks[std::string(kind)] = m;
  };
  std::string text;
  int length = 0, status = -1;
  DSA_MSG_PACK(MSG_SAV_FILE, text, length, status);
  ASSERT_EQ(status, 0);
  int kind = MSG_SAV_FILE;
  DSA_MSG_UNPACK(kind, text, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(kind, MSG_READY);
  EXPECT_EQ(got_name, "case.sav");
  EXPECT_EQ(got_stamp, 0xF00DCAFE12345678ull);
  ASSERT_EQ(got_marks.size(), 2u);
  EXPECT_TRUE(got_marks["SAV"].known);
  EXPECT_EQ(got_marks["SAV"].digest, 0xF00DCAFE12345678ull);
  EXPECT_EQ(got_marks["SAV"].size, 123456789012ull);
  EXPECT_EQ(got_marks["SAV"].owner, 1000u);
  EXPECT_FALSE(got_marks["DYN"].known);
  // A text without marks (or with a damaged one) marks nothing.
  for (const char* bare : {"'case.sav'", "'case.sav' 'not hex'", "'case.sav' '0000000000000001' '1' 'x' '3'"}) {
    std::string old(DSA_MSG_LENGTH, ' ');
    old.replace(0, std::strlen(bare), bare);
    got_stamp = 1;
    got_marks.clear();
    kind = MSG_SAV_FILE;
    DSA_MSG_UNPACK(kind, old, status);
    EXPECT_EQ(status, 0) << bare;
    EXPECT_EQ(got_name, "case.sav") << bare;
    EXPECT_EQ(got_stamp, std::string(bare).find("0001") != std::string::npos ? 1u : 0u) << bare;
    EXPECT_FALSE(got_marks["SAV"].known) << bare;
    EXPECT_FALSE(got_marks["DYN"].known) << bare;
  }
  DSA_FILE_HOOKS = kept;
}

// A slave's case across runs: kept while the master stages the same case for
// the same method, read again when the case or the method changed or when a
// run did not confirm it, and refused when the file does not hold the case
// the master staged.
TEST(DsaCase, TheHeldCaseServesTheNextRunOnlyWhileItsStampIsTheSame) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_dsa_case_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PRM_SET_DEFAULTS();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  const std::string file = (dir / "case.sav").string();
  auto stage = [&](double load_scale) {
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) LOADUNIT[u].PL *= load_scale;
    int status = 0;
    CASE_FILE_SAVE(status, file);
    EXPECT_EQ(status, 0);
    std::uint64_t stamp = 0;
    EXPECT_TRUE(SAV_FILE_STAMP(file, stamp));
    return stamp;
  };
  const std::uint64_t first = stage(1.0);
  const int method = DSA_METHOD_CODE.load();
  DSA_METHOD_CODE = DSA_VSA0;
  int restored = 0;
  // One run: new run, the staging message, one task asking for the base case.
  auto run = [&](std::uint64_t stamp, bool staged, bool& read_now, int& status) {
    DSA_CASE_NEW_RUN();
    if (staged) DSA_CASE_STAGED(file, stamp);
    DSA_CASE_BASE(true, read_now, status);
    if (status == 0) DSA_CASE_CHANGED([&](bool) { ++restored; });
  };
  bool read_now = false;
  int status = -1;
  run(first, true, read_now, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(read_now);
  run(first, true, read_now, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(read_now) << "the same case staged again is kept";
  EXPECT_EQ(restored, 1);
  const std::uint64_t second = stage(1.1);
  EXPECT_NE(second, first);
  run(second, true, read_now, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(read_now) << "a changed case is read again";
  DSA_METHOD_CODE = DSA_TSA1;
  run(second, true, read_now, status);
  EXPECT_TRUE(read_now) << "another method reads the case afresh";
  run(second, false, read_now, status);
  EXPECT_TRUE(read_now) << "a run that did not confirm the case reads it";
  // The file does not hold the case the message names (a shared folder
  // that still shows an older file): no case is read, the task fails.
  run(first, true, read_now, status);
  EXPECT_EQ(status, status::READ_ERROR);
  EXPECT_FALSE(read_now);
  EXPECT_EQ(restored, 1);
  // No such file where this process looks (a master that staged it in
  // another folder): the message says where the process looked.
  std::filesystem::remove(file);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  run(second, true, read_now, status);
  EXPECT_EQ(status, status::READ_ERROR);
  EXPECT_FALSE(read_now);
  bool said_where = false;
  for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT())
    said_where = said_where || line.find("the master staged is not in the folder") != std::string::npos;
  EXPECT_TRUE(said_where);
  DSA_CASE_NEW_RUN();
  DSA_CASE_FORGET();
  DSA_METHOD_CODE = method;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  std::filesystem::remove_all(dir);
}

// The case and its dynamic data staged for the slaves in the shared folder
// when they were last saved or read elsewhere: a file of the same name in the
// shared folder (another case the user keeps there) is neither written over
// nor sent; they are staged under the program's own names. A remembered file
// that lies in the shared folder is staged under its own name.
TEST(DsaStaging, SameNamedFilesOfTheSharedFolderAreLeftAlone) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvora_dsa_stage_" + std::to_string(::getpid()));
  const fs::path shared = dir / "shared", other = dir / "other";
  fs::remove_all(dir);
  fs::create_directories(shared);
  fs::create_directories(other);
  const auto text_of = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const auto put = [](const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; };
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PRM_SET_DEFAULTS();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  int status = 0;
  CASE_FILE_SAVE(status, (other / "base.sav").string());
  ASSERT_EQ(status, 0);
  put(shared / "base.sav", "the user's other case\n");
  put(other / "models.dyn", testdata::kIeee14ClassicalMachines);
  FILE_KIND_REMEMBER("DYN", (other / "models.dyn").string());
  put(shared / "models.dyn", "the user's other models\n");
  const FText<256> kept = DSA_SHARED_FOLDER;
  DSA_SHARED_FOLDER = shared.string();

  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_EQ(text_of(shared / "base.sav"), "the user's other case\n");
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "assessment_case.sav").string());
  EXPECT_TRUE(DSA_FILE_IS_STAGED_CASE((shared / "assessment_case.sav").string()));
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_EQ(text_of(shared / "models.dyn"), "the user's other models\n");
  EXPECT_EQ(text_of(shared / "assessment.dyn"), testdata::kIeee14ClassicalMachines);

  CASE_FILE_SAVE(status, (shared / "mine.sav").string());
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "mine.sav").string());

  DSA_SHARED_FOLDER = kept;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  fs::remove_all(dir);
}

// The bookkeeping of a contingency-list run on the master: requests, results,
// a slave that asks while it holds a task, and the end of the run.
TEST(DsaHandler, ResultsLandInTheirContingencyAndAGivenUpTaskFails) {
  TASK_TEMPLATES_INIT();
  int status = 0;
  TASKLIST_ALLOC(3, status);
  for (int i = 1; i <= 3; ++i) {
    TASKLIST[i].TYPE = TASK_PF_CTG;
    TASKLIST[i].CTG = 2 * i;
  }
  PROCLIST_ALLOC(2, status);
  DSA_LAST_RUN = DsaRunSummary{};
  DSA_TASKS_DONE_FLAG = false;
  RUN_STOP_FLAG.store(L_FALSE);
  std::vector<int> recorded;
  auto record = [&](int ctg) {
    recorded.push_back(ctg);
    return true;
  };
  DSA_HANDLE_TASK_MESSAGE(1, MSG_TASK, record, true);
  EXPECT_EQ(PROCLIST[1].TASK, 1);
  DSA_HANDLE_TASK_MESSAGE(2, MSG_TASK, record, true);
  EXPECT_EQ(PROCLIST[2].TASK, 2);
  DSA_HANDLE_TASK_MESSAGE(1, MSG_FINISHED, record, true);
  EXPECT_EQ(recorded, std::vector<int>({2}));
  EXPECT_EQ(PROCLIST[1].TASK, 3);
  // Slave 2 asks again while it holds task 2: that task brought nothing.
  DSA_HANDLE_TASK_MESSAGE(2, MSG_TASK, record, true);
  EXPECT_EQ(TASKLIST[2].STATE, TASK_FAILED);
  EXPECT_EQ(TASK_MSG.TYPE, TASK_NO_MORE);
  EXPECT_FALSE(DSA_TASKS_DONE_FLAG.load());
  DSA_HANDLE_TASK_MESSAGE(1, MSG_FINISHED, record, true);
  EXPECT_EQ(recorded, std::vector<int>({2, 6}));
  EXPECT_TRUE(DSA_TASKS_DONE_FLAG.load());
  EXPECT_EQ(DSA_LAST_RUN.finished, 2);
  EXPECT_EQ(DSA_LAST_RUN.failed, 1);
  // A result from a rank outside the table changes nothing.
  DSA_HANDLE_TASK_MESSAGE(9, MSG_FINISHED, record, true);
  EXPECT_EQ(recorded.size(), 2u);
}

// Only the contingency-list methods log each task handed out; a region
// search, whose points come and go many times a second, logs none.
TEST(DsaHandler, OnlyTheContingencyListsLogTheTasksTheyHandOut) {
  const LOGICAL suppress = MSG_SUPPRESS_FLAG.load();
  const int method = DSA_METHOD_CODE.load();
  DSA_METHODS_INSTALL();
  TASK_TEMPLATES_INIT();
  RUN_STOP_FLAG.store(L_FALSE);
  struct Case {
    int code;
    bool logged;
  };
  for (const Case c : {Case{DSA_VSA0, true}, Case{DSA_TSA1, true}, Case{DSA_VSA2, false}, Case{DSA_DSA2, false}}) {
    SCOPED_TRACE(c.code);
    int status = 0;
    TASKLIST_ALLOC(1, status);
    TASKLIST[1].TYPE = TASK_PF_CTG;
    TASKLIST[1].CTG = 1;
    PROCLIST_ALLOC(1, status);
    DSA_METHOD_CODE = c.code;
    MSG_SUPPRESS_FLAG = L_FALSE;
    ui::MSGWIN_CLEAR();
    int a = 1, b = MSG_TASK, k = 0;
    DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_MASTER_MESSAGE, a, b, k);
    MSG_SUPPRESS_FLAG = suppress;
    EXPECT_EQ(PROCLIST[1].TASK, 1);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Task    1 assigned to process   1"), c.logged ? 1 : 0);
  }
  DSA_METHOD_CODE = method;
}

// The continuation tasks on a slave end with their own finished line and
// send their result.
TEST(DsaSlave, ContinuationTasksSayTheyFinished) {
  const LOGICAL suppress = MSG_SUPPRESS_FLAG.load();
  MSG_SUPPRESS_FLAG = L_FALSE;
  struct Case {
    int type;
    const char* line;
  } cases[] = {
      {TASK_CPF_CTG, "Rank   0: Finished Continuation Ctg No.  7"},
      {TASK_CPF_SAVED, "Rank   0: Finished Continuation with Ctg No.  7"},
      {TASK_CPF_TDS, "Rank   0: Finished Continuation Method w/ TDS Ctg No.  7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    int ran = 0;
    DSA_TASK_RUNNER_REGISTER(c.type, [&ran](int ctg, int& status) {
      ran = ctg;
      status = 0;
      DSA_RESULT_READY = true;
    });
    ui::MSGWIN_CLEAR();
    TASK_MSG.TYPE = c.type;
    TASK_MSG.CTG = 7;
    int k = 0, status = -1;
    DSA_RUN_ONE_TASK(k, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ran, 7);
    EXPECT_EQ(k, MSG_FINISHED);
    int seen = 0;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) seen += l == c.line ? 1 : 0;
    EXPECT_EQ(seen, 1);
  }
  // The real task runners back for the tests that follow.
  CPF_TASKS_INSTALL();
  MSG_SUPPRESS_FLAG.store(suppress);
}

// A static contingency result packed on one side and unpacked into another
// contingency's record: slots as laid out, lists and counts whole.
TEST(DsaResults, StaticResultTravelsIntoTheContingencyRecord) {
  PFCTG_RESET_COUNT();
  int status = 0;
  for (const char* name : {"ONE", "TWO"}) PFCTG_APPEND(name, status);
  ASSERT_EQ(PFCTG_NUMBER, 2);
  PFCTG_REC& c = PFCTG[1];
  c.SOLSTATE = 0;
  c.NVHIGH = 3;
  c.NVLOW = 0;
  c.NDV = 10;
  c.NDQG = 2;
  c.NLOADING = 4;
  for (int j = 0; j < 10; ++j) {
    PFCTG_REP& r = c.REP[j];
    r.VHIGH = 1.1 + 0.01 * j;
    r.DV = 0.001 * (j + 1);
    r.DQG = 10.0 + j;
    r.LOADING = 120.0 - j;
    r.BUSVHIGH = EXTNUM{100 + j, 0};
    r.BUSDV = EXTNUM{200 + j, 0};
    r.BUSDQG = EXTNUM{300 + j, 1};
    r.BUSFROM = EXTNUM{400 + j, 0};
    r.BUSTO = EXTNUM{500 + j, 0};
    r.CKT = j % 2 == 0 ? "1 " : "2A";
  }
  DSA_MSGBUF_CLEAR();
  DSA_RESULT_READY = false;
  VSA0_PACK_RESULT(0, 1);
  EXPECT_TRUE(DSA_RESULT_READY);
  EXPECT_EQ(INTDAT[1], 1);
  EXPECT_EQ(INTDAT[11], 0);  // no user tables
  // 3 + 0 + 10 + 2 + 2 x 4 element numbers, 3 + 0 + 10 + 2 + 4 values.
  EXPECT_EQ(BIDDAT[23], (EXTNUM{503, 0}));
  EXPECT_EQ(BIDDAT[24], (EXTNUM{0, 0}));
  EXPECT_EQ(REALDAT[19], 117.0);
  EXPECT_EQ(REALDAT[20], 0.0);
  EXPECT_EQ(BIDDAT[14], (EXTNUM{300, 1}));  // first reactive-change bus after 3 + 10
  ASSERT_TRUE(VSA0_UNPACK_RESULT(2));
  const PFCTG_REC& d = PFCTG[2];
  EXPECT_EQ(d.SOLSTATE, 0);
  EXPECT_EQ(d.NVHIGH, 3);
  EXPECT_EQ(d.NDV, 10);
  EXPECT_EQ(d.NDQG, 2);
  EXPECT_EQ(d.NLOADING, 4);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(d.REP[j].LOADING, c.REP[j].LOADING);
    EXPECT_EQ(d.REP[j].BUSTO, c.REP[j].BUSTO);
    EXPECT_EQ(d.REP[j].CKT, c.REP[j].CKT);
  }
  for (int j = 0; j < 10; ++j) EXPECT_EQ(d.REP[j].BUSDV, c.REP[j].BUSDV);
  EXPECT_EQ(d.REP[1].DQG, 11.0);
  EXPECT_EQ(d.REP[2].VHIGH, c.REP[2].VHIGH);

  // A count beyond the list from another process is refused, record kept.
  INTDAT[8] = 11;
  PFCTG[2].NLOADING = 4;
  EXPECT_FALSE(VSA0_UNPACK_RESULT(2));
  EXPECT_EQ(PFCTG[2].NLOADING, 4);
  EXPECT_FALSE(VSA0_UNPACK_RESULT(3));  // no such contingency
  PFCTG_RESET_COUNT();
}

// A contingency that did not solve has no solution to evaluate the user
// table on: its distributed row says "Not Checked", as the local run's row
// does; one that solved sends its column values.
TEST(DsaResults, StaticContingencyWithoutSolutionSendsNoUserTableValues) {
  testdefs::reset_definitions();
  UDT_REC table;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT ENDS MIX", table, true), 0);
  UDTCOL_REC col;
  ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, col, true, "VPU 2"), 1);
  int status = 0;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  PFCTG_RESET_COUNT();
  for (const char* name : {"SOLVED", "DIVERGED"}) PFCTG_APPEND(name, status);
  ASSERT_EQ(PFCTG_NUMBER, 2);
  int r = 0;
  VSA0_BUILD_TASKS(r);  // reserves a row per contingency
  ASSERT_EQ(UDT_ROW_COUNT, 2);
  struct Case {
    int k, solstate;
    bool sends;
  };
  for (const Case& c : {Case{1, PFCTG_CONVERGED, true}, Case{2, 1, false}, Case{2, -1, false}}) {
    PFCTG_CLEAR_COUNTS(c.k);
    PFCTG[c.k].SOLSTATE = c.solstate;
    DSA_MSGBUF_CLEAR();
    VSA0_PACK_RESULT(0, c.k);
    EXPECT_EQ(INTDAT[11] > 0, c.sends) << c.solstate;
    ASSERT_TRUE(VSA0_UNPACK_RESULT(c.k)) << c.solstate;
    const int row = VSA0_REP[static_cast<std::size_t>(c.k)].ROW;
    ASSERT_GE(row, 1);
    EXPECT_EQ(UDTMATRIX(row, 1).STATE != UDT_CELL_NOT_CHECKED, c.sends) << c.solstate;
  }
  VSA0_END(r);
  PFCTG_RESET_COUNT();
  testdefs::reset_definitions();
}

TEST(DsaResults, DynamicResultTravelsWholeWithItsTripsAndTermination) {
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(2);
  TDSCTG_REC& c = TDSCTG[1];
  c.NAME = "FAULT";
  c.NMBUS = 3;
  for (int j = 0; j < 20; ++j) {
    c.MARGIN[j] = 0.5 - 0.1 * j;
    c.MARGIN_[j] = j;
    c.MBUS[j] = EXTNUM{j + 1, 0};
    c.BISLND[j] = j;
    c.BCKSWING[j] = j % 2 == 0 ? L_TRUE : L_FALSE;
  }
  c.ASSESS_MARGIN_OK = L_FALSE;
  c.ASSESS_DONE = L_TRUE;
  c.NCMARGIN = 2;
  c.CISLND[19] = 77;
  c.NPROT = 4;
  c.PROTTM[3] = 0.0;
  c.PROTID[3] = "should not travel";
  c.PROTTM[0] = 0.25;
  c.PROTID[0] = "Relay at bus 4, zone 1";
  c.ASSESS_ANGLE3 = 123.5;
  // The limiters that acted on the slave: the summary's OEL column says so
  // for a distributed run as for a local one.
  c.NOLBUS = 2;
  c.OLBUS[0] = EXTNUM{4, 0};
  c.OLBUS[1] = EXTNUM{9, 1};
  DSA_MSGBUF_CLEAR();
  int a = 3, b = 3, k = 1;
  DSA_METHOD_CODE = DSA_TSA1;
  DSA_METHODS_INSTALL();
  // The result routine itself, as a simulation task reaches it.
  TSA1_ON_MESSAGE(DSA_CALL_SLAVE_RESULT, a, b, k);
  EXPECT_EQ(RESINT[1], 3);
  EXPECT_EQ(INTDAT[40 + 19], 77);
  EXPECT_EQ(CHARDAT[4].trimmed(), " 0");
  TSA1_BUILD_TASKS(a);  // the master's table of termination codes
  ASSERT_TRUE(TSA1_UNPACK_RESULT(2));
  const TDSCTG_REC& d = TDSCTG[2];
  EXPECT_EQ(d.NMBUS, 3);
  for (int j = 0; j < 20; ++j) {
    EXPECT_EQ(d.MARGIN[j], c.MARGIN[j]) << j;
    EXPECT_EQ(d.MBUS[j], c.MBUS[j]) << j;
    EXPECT_EQ(d.BCKSWING[j], c.BCKSWING[j]) << j;
  }
  EXPECT_EQ(d.ASSESS_MARGIN_OK, L_FALSE);
  EXPECT_EQ(d.NCMARGIN, 2);
  EXPECT_EQ(d.CISLND[19], 77);
  EXPECT_EQ(d.PROTID[3].trimmed(), " 0");
  EXPECT_EQ(d.PROTID[0], c.PROTID[0]);
  EXPECT_EQ(d.ASSESS_ANGLE3, 123.5);
  EXPECT_EQ(d.NOLBUS, 2);
  EXPECT_EQ(d.OLBUS[0], c.OLBUS[0]);
  EXPECT_EQ(d.OLBUS[1], c.OLBUS[1]);
  EXPECT_EQ(TSA1_TERM_CODE(2), 3);
  INTDAT[13] = 21;
  EXPECT_FALSE(TSA1_UNPACK_RESULT(2));
  DSA_METHOD_CODE = 0;
  TDSCTG_CLEAR_TABLE();
}

// ============================================================ dialog and script

// The events of a fault at bus 2 from 0.1 s cleared at 0.35 s, without the
// line of the run's length that begins the file.
constexpr const char* kFaultAt2Events =
    "   1      'F2                            ' /\n"
    "   4      2         0          0.000   0.0001    0.100 'xxxxxxxxxx  ' 'xxxxxxxxxx  '    0.000 /\n"
    "   6      2         0          0.000   0.0001    0.350 'xxxxxxxxxx  ' 'xxxxxxxxxx  '    0.000 /\n"
    " -99 /\n -999 /\n";

class DsaOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::GUI_THREAD_ATTACH();
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    FILE_KINDS_CLEAR();
    DSA_METHOD_CHOICE = 0;
    DSA_FTP_FLAG = false;
    DSA_COPY_FLAG = false;
    FTP_SETTINGS_INIT();
    command_ = DSA_COMMAND.load();
    // Run writes the password file into the current directory: a scratch one.
    old_dir_ = std::filesystem::current_path();
    scratch_ = std::filesystem::temp_directory_path() / ("kelvora_dsa_options_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch_);
    std::filesystem::current_path(scratch_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(scratch_);
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    FILE_KINDS_CLEAR();
    DSA_COMMAND.store(command_);
    DSA_METHOD_CHOICE = 0;
    ui::GUI_THREAD_DETACH();
  }
  // What the region runs start from: the methods installed, a shared folder
  // in the scratch directory, no directions run yet and the IEEE 14-bus case
  // written there.
  static void prepare_region_runs() {
    DSA_METHODS_INSTALL();
    const std::filesystem::path shared = std::filesystem::current_path() / "shared";
    std::filesystem::create_directories(shared);
    DSA_SHARED_FOLDER = shared.string();
    DSA_RUN_DIRECTIONS = 0;
    write_ieee14_g3();
  }
  // Starts `method` over four directions from an empty message window and no
  // task left from before; what its start gives back.
  static int start_over_four_directions(int method) {
    SECREG_SET_NDIRECTIONS(4);
    ui::MSGWIN_CLEAR();
    TASK_COUNT = 0;
    DSA_METHOD_CODE_SET(method);
    int r = -1;
    DSA_METHOD_START(r);
    return r;
  }
  static void end_region_runs() {
    DSA_SHARED_FOLDER = FText<256>();
    PFCTG_RESET();
    TDSCTG_CLEAR_TABLE();
    DSA_METHOD_CODE = 0;
  }
  static bool box(const std::string& text) {
    for (const ui::BoxRecord& b : ui::BOXES_SHOWN())
      if (b.text.find(text) != std::string::npos) return true;
    return false;
  }
  int command_ = 0;
  std::filesystem::path old_dir_, scratch_;
};

TEST_F(DsaOptions, TheCaseSetDecidesTheMethodsAndRunRequestsTheChosenOne) {
  FILE_KIND_REMEMBER("CTG", "list.ctg");
  FILE_KIND_REMEMBER("DYN", "m.dyn");
  FILE_KIND_REMEMBER("EVT", "f.evt");
  DSA_COMMAND.store(0);  // as under the launcher: the master loop waits
  ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
    int s = 0;
    bool on = false, enabled = true;
    ui::DLG_GET_CHECK(d, 1550, on, s);
    EXPECT_TRUE(on);  // static first when both are offered
    ui::DLG_GET_ENABLE(d, 1551, enabled, s);
    EXPECT_FALSE(enabled);  // no definitions: no static region
    ui::DLG_GET_ENABLE(d, 1553, enabled, s);
    EXPECT_TRUE(enabled);
    // The methods offered without definitions do not run without them
    // either: the dialog says that a .def must be opened first.
    std::string note;
    ui::DLG_GET_TEXT(d, 2033, note, s);
    EXPECT_EQ(s, 0);
    EXPECT_NE(note.find("Every method needs a definitions file (.def)"), std::string::npos) << note;
    EXPECT_NE(note.find("before Run"), std::string::npos) << note;
    ui::DLG_USER_CLICK(d, 1553, s);
    ui::DLG_USER_EDIT(d, 1544, "12.9", s);
    ui::DLG_USER_CLICK(d, 1980, s);  // copy from a public folder
    ui::DLG_USER_CLICK(d, 1960, s);  // FTP unchecks the copy
    ui::DLG_GET_CHECK(d, 1980, on, s);
    EXPECT_FALSE(on);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  DSA_OPTIONS_DIALOG();
  EXPECT_EQ(DSA_COMMAND.load(), DSA_TSA1);
  EXPECT_EQ(DSA_REFRESH_INTERVAL.load(), 12);
  // FTP asked with neither trial complete: said, and not done.
  EXPECT_TRUE(box("Error(FTP): FTP can not be done. Information incomplete."));
  EXPECT_FALSE(DSA_FTP_FLAG.load());

  // Run while an assessment is under way changes nothing.
  ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, 1550, s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  DSA_OPTIONS_DIALOG();
  EXPECT_TRUE(box("Security assessment is already running."));
  EXPECT_EQ(DSA_COMMAND.load(), DSA_TSA1);
}

TEST_F(DsaOptions, OneProcessCannotRunAnAssessment) {
  FILE_KIND_REMEMBER("CTG", "list.ctg");
  DSA_COMMAND.store(-1);
  ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  DSA_OPTIONS_DIALOG();
  EXPECT_TRUE(box("Cannot run security assessment with only one process."));
  EXPECT_EQ(DSA_COMMAND.load(), -1);
  // The script command says the same, and the script counts it failed.
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("DSA VSA0\nDSA METHOD=XYZ\nEND\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  bool said = false;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) said = said || l == "Cannot run security assessment with only one process.";
  EXPECT_TRUE(said);
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
}

// Where only one process runs, the message-passing layer has ended
// (DSA_COMMAND -1) and no master loop takes a request. Run pressed while no
// method is offered (no case set loaded) must leave that mark: otherwise a
// later Run with a method went through as a request nobody serves, said
// nothing, and from then on every Run was "already running".
TEST_F(DsaOptions, RunWithoutAMethodKeepsTheOneProcessMark) {
  DSA_COMMAND.store(-1);
  ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_EDIT(d, 1544, "30", s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  DSA_OPTIONS_DIALOG();
  EXPECT_EQ(DSA_COMMAND.load(), -1);
  EXPECT_EQ(DSA_REFRESH_INTERVAL.load(), 30);  // the options themselves are kept
  FILE_KIND_REMEMBER("CTG", "list.ctg");
  ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  DSA_OPTIONS_DIALOG();
  EXPECT_TRUE(box("Cannot run security assessment with only one process."));
  EXPECT_FALSE(box("Security assessment is already running."));
  EXPECT_EQ(DSA_COMMAND.load(), -1);
}

// The interval is shown as written in six columns and left-adjusted, blanks
// after the number; the local name typed is stored left-adjusted and trimmed
// in both trials, so the download goes to the file named, not to one whose
// name begins with blanks.
TEST_F(DsaOptions, IntervalInSixColumnsAndLocalNameLeftAdjusted) {
  const struct {
    int interval;
    const char* shown;
    const char* typed;
    const char* stored;
  } cases[] = {
      {10000, "10000 ", "   study.ntw  ", "study.ntw"},
      {0, "0     ", "case.raw", "case.raw"},
      {123456, "123456", "  a b.ntw", "a b.ntw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    DSA_REFRESH_INTERVAL = c.interval;
    DSA_COMMAND.store(-1);  // nothing is requested
    std::string shown = "?";
    const std::string typed = c.typed;
    ui::HEADLESS_DIALOG_SCRIPT(133, [&shown, typed](ui::Dialog& d) {
      int s = 0;
      ui::DLG_GET_TEXT(d, 1544, shown, s);
      ui::DLG_USER_EDIT(d, 1545, typed, s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    DSA_OPTIONS_DIALOG();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(FTP[1].LOCAL_NAME.trimmed(), c.stored);
    EXPECT_EQ(FTP[2].LOCAL_NAME.trimmed(), c.stored);
    EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), c.stored);
  }
  DSA_REFRESH_INTERVAL = 0;
}

// The trial pages show the passwords kept in the password file, which the
// dialog reads on opening as the FTP dialog does: in a new session nothing
// else holds them, and Run stores what the pages show for the assessment's
// transfers. A password file that other users can read is refused.
TEST_F(DsaOptions, TrialPagesShowThePasswordsOfThePasswordFile) {
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_psw_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  FTP[1].PASSWORD = "stored-pw";
  FTP[2].PASSWORD = "other-pw";
  int st = 0;
  FTP_PASSWORD_FILE_WRITE(FTP_PASSWORD_FILE, st);
  ASSERT_EQ(st, 0);
  auto run = [] {
    FTP_SETTINGS_INIT();  // a new session: no password in memory
    ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    DSA_COMMAND.store(0);
    DSA_OPTIONS_DIALOG();
  };
  run();
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "stored-pw");
  EXPECT_EQ(FTP[2].PASSWORD.trimmed(), "other-pw");
  std::filesystem::permissions(FTP_PASSWORD_FILE, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
  ui::MSGWIN_CLEAR();
  run();
  EXPECT_TRUE(FTP[1].PASSWORD.trimmed().empty());
  bool refused = false;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) refused = refused || l.find("can be read or written by other users") != std::string::npos;
  EXPECT_TRUE(refused);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  FTP_SETTINGS_INIT();
}

// Run writes the password file every time, whatever the pages hold: with no
// file yet or a damaged one and blank passwords as well. The file written is
// readable by its owner only and reads back whole; a password is not in it
// as typed.
TEST_F(DsaOptions, RunAlwaysWritesThePasswordFile) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("kelvora_dsa_psw_run_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const struct {
    const char* name;
    const char* file_before;  // nullptr: no file
    const char* second_password;
  } cases[] = {
      {"no file, blank passwords", nullptr, ""},
      {"damaged file, blank passwords", "junk!", ""},
      {"no file, a password on the second page", nullptr, "typed-pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(FTP_PASSWORD_FILE);
    if (c.file_before != nullptr) {
      std::ofstream(FTP_PASSWORD_FILE, std::ios::binary) << c.file_before;
      fs::permissions(FTP_PASSWORD_FILE, fs::perms::owner_read | fs::perms::owner_write);
    }
    FTP_SETTINGS_INIT();
    FTP[2].PASSWORD = c.second_password;  // shown on page 161
    ui::HEADLESS_DIALOG_SCRIPT(133, [](ui::Dialog& d) {
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    DSA_COMMAND.store(0);
    DSA_OPTIONS_DIALOG();
    ASSERT_TRUE(fs::exists(FTP_PASSWORD_FILE));
    EXPECT_EQ(fs::status(FTP_PASSWORD_FILE).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    std::ifstream in(FTP_PASSWORD_FILE, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (*c.second_password != '\0') EXPECT_EQ(raw.find(c.second_password), std::string::npos);
    FTP[1].PASSWORD = "left";
    FTP[2].PASSWORD = "left";
    int st = 0;
    FTP_PASSWORD_FILE_READ(FTP_PASSWORD_FILE, st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(FTP[1].PASSWORD.trimmed().empty());
    EXPECT_EQ(FTP[2].PASSWORD.trimmed(), c.second_password);
  }
  fs::current_path(old);
  fs::remove_all(dir);
  FTP_SETTINGS_INIT();
}

// A static run asked for where no list file was opened ends as for a list
// file that cannot be read again (5, said by the master loop), also for a
// list built in memory with no file behind it. None says anything of a file
// with no extension: no file of the kind is there to be read again.
TEST_F(DsaOptions, AStartWithoutContingenciesEndsWithTheMasterLoopsStatus) {
  DSA_METHODS_INSTALL();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_nolist_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  ASSERT_TRUE(FILE_KIND_NAME("CTG").blank());
  PFCTG_RESET();
  TDSCTG_CLEAR_TABLE();
  struct Case {
    int method;
    int result;
  } cases[] = {{DSA_VSA0, 5},
               {DSA_TSA1, 5},  // no dynamic data: its own start failure
               {DSA_VSA2, 5}};  // no list file to read again
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ui::MSGWIN_CLEAR();
    DSA_METHOD_CODE_SET(c.method);
    int r = -1;
    DSA_METHOD_START(r);
    EXPECT_EQ(r, c.result);
    bool said = false, extension = false;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
      said = said || l.find("(DSA)") != std::string::npos;
      extension = extension || l.find("has no extension") != std::string::npos;
    }
    EXPECT_FALSE(said);
    EXPECT_FALSE(extension);
  }
  // One contingency in memory, its file forgotten: no run either.
  std::ofstream(dir / "one.ctg") << "L1_2\n BRANCH 1 2 1\n END\n";
  ASSERT_LT(CASE_FILE_OPEN_NAMED((dir / "one.ctg").string(), network, true), 6000);
  ASSERT_EQ(PFCTG_NUMBER, 1);
  FILE_KIND_REMEMBER("CTG", "");
  DSA_SHARED_FOLDER = dir.string();
  DSA_METHOD_CODE_SET(DSA_VSA0);
  int r = -1;
  TASK_COUNT = 0;
  DSA_METHOD_START(r);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(TASK_COUNT, 0);
  DSA_SHARED_FOLDER = FText<256>();
  std::filesystem::remove_all(dir);
  PFCTG_RESET();
  DSA_METHOD_CODE = 0;
}

// The list file is read again at the start of a static run: a file that
// cannot be opened, or one with an invalid event, stops the start with
// result 5 and no task; a clean file starts the run.
TEST_F(DsaOptions, AStaticRunStartsOnlyFromAListThatReadsClean) {
  DSA_METHODS_INSTALL();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_badlist_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  std::ofstream(dir / "groups.def") << kPlainDefinitions;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED((dir / "groups.def").string(), network, true), 0);
  DSA_SHARED_FOLDER = dir.string();
  struct Case {
    const char* what;
    const char* text;  // nullptr: the file is gone by the start
    int result;
    int tasks;
  } cases[] = {
      {"clean", "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n", 0, 2},
      {"one invalid event", "L1_2\n BRANCH 1 2 1\n END\nBAD\n BRANCH 2 3 1\n SHUNT 99 10\n END\n", 5, 0},
      {"file gone", nullptr, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path list = dir / "list.ctg";
    std::ofstream(list) << (c.text != nullptr ? c.text : "L1_2\n BRANCH 1 2 1\n END\n");
    ASSERT_LT(CASE_FILE_OPEN_NAMED(list.string(), network, true), 6000);
    if (c.text == nullptr) std::filesystem::remove(list);
    ui::MSGWIN_CLEAR();
    TASK_COUNT = 0;  // none left from the case before
    DSA_METHOD_CODE_SET(DSA_VSA0);
    int r = -1;
    DSA_METHOD_START(r);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(TASK_COUNT, c.tasks);
  }
  DSA_SHARED_FOLDER = FText<256>();
  std::filesystem::remove_all(dir);
  PFCTG_RESET();
  DSA_METHOD_CODE = 0;
}

// The region runs read the contingency list, the dynamic data and the
// events again at their start; any of them that reads with a warning stops
// the start, with 5 for the list and the dynamic data and 4 for the events.
// The dynamic list's start stops on dynamic data with a warning (5) but goes
// on from events with one. Clean files start every run.
TEST_F(DsaOptions, AssessmentStartsStopOnDataThatReadWithAWarning) {
  prepare_region_runs();
  const std::string clean_ctg = "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
  // An outage of a shunt at a bus the case does not have.
  const std::string warned_ctg = "L1_2\n BRANCH 1 2 1\n END\nBAD\n BRANCH 2 3 1\n SHUNT 99 10\n END\n";
  const std::string clean_dyn = testdata::kIeee14ClassicalMachines;
  // A record of a model this program does not know, passed over.
  const std::string warned_dyn = std::string("XX99\n  4 0 10 'X4' /\n  1.0 /\n") + clean_dyn;
  // A fault at bus 2 from 0.1 s cleared at 0.35 s, in a run of 1 s; the
  // warned file ends its runs at 0.3 s, before the clearing.
  const std::string clean_evt = std::string("    1.000 /\n") + kFaultAt2Events;
  const std::string warned_evt = std::string("    0.300 /\n") + kFaultAt2Events;
  struct Case {
    const char* what;
    int method;
    const char* warned;  // the kind of the file that reads with a warning, or ""
    int result;
    int tasks;  // -1: not checked
  } cases[] = {
      {"static region, clean", DSA_VSA2, "", 0, 8},
      {"static region, list warned", DSA_VSA2, "CTG", 5, 0},
      {"dynamic region, clean", DSA_DSA2, "", 0, 4},
      {"dynamic region, dynamic data warned", DSA_DSA2, "DYN", 5, 0},
      {"dynamic region, events warned", DSA_DSA2, "EVT", 4, 0},
      {"dynamic list, clean", DSA_TSA1, "", 0, 1},
      {"dynamic list, dynamic data warned", DSA_TSA1, "DYN", 5, 0},
      {"dynamic list, events warned", DSA_TSA1, "EVT", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string warned = c.warned;
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
    const struct {
      const char* kind;
      const char* file;
      const std::string& clean;
      const std::string& with_warning;
    } files[] = {
        {"CTG", "region.ctg", clean_ctg, warned_ctg},
        {"DEF", "groups.def", kRegionGroups, kRegionGroups},
        {"DYN", "classical.dyn", clean_dyn, warned_dyn},
        {"EVT", "fault.evt", clean_evt, warned_evt},
    };
    for (const auto& f : files) {
      const bool with_warning = warned == f.kind;
      std::ofstream(f.file) << (with_warning ? f.with_warning : f.clean);
      const int read = CASE_FILE_OPEN_NAMED(f.file, network, true);
      if (with_warning) {
        // The file is loaded, with a warning in its status.
        EXPECT_GT(read, 0) << f.file;
        EXPECT_LT(read, 7000) << f.file;
      } else {
        ASSERT_EQ(read, 0) << f.file;
      }
    }
    ASSERT_EQ(PFCTG_COUNT(), 2);
    ASSERT_EQ(TDSCTG_COUNT(), 1);
    EXPECT_EQ(start_over_four_directions(c.method), c.result);
    if (c.tasks >= 0) EXPECT_EQ(TASK_COUNT, c.tasks);
    int ended = -1;
    DSA_METHOD_END(ended);
  }
  end_region_runs();
}

// The region and assessment runs read their files again at their start, and
// a kind with no file remembered has none to read: the data in memory
// (groups, a list or events made without a file) do not start the run. No
// definitions file ends the start with 2, no list file (static) with 5, no
// events file (dynamic region) with 4; nothing is said of a file with no
// extension.
TEST_F(DsaOptions, RegionStartsStopWhenAFileOfTheirsWasNeverOpened) {
  prepare_region_runs();
  const std::string evt = std::string("    1.000 /\n") + kFaultAt2Events;
  struct Case {
    const char* what;
    int method;
    const char* forgotten;  // the kind whose remembered name is blanked, or ""
    int result;
    int tasks;
  } cases[] = {
      {"static region, every file", DSA_VSA2, "", 0, 8},
      {"static region, no definitions file", DSA_VSA2, "DEF", 2, 0},
      {"static region, no list file", DSA_VSA2, "CTG", 5, 0},
      {"dynamic region, every file", DSA_DSA2, "", 0, 4},
      {"dynamic region, no definitions file", DSA_DSA2, "DEF", 2, 0},
      {"dynamic region, no events file", DSA_DSA2, "EVT", 4, 0},
      {"static assessment, every file", DSA_VSA0, "", 0, 2},
      {"static assessment, no definitions file", DSA_VSA0, "DEF", 2, 0},
      {"static assessment, no list file", DSA_VSA0, "CTG", 5, 0},
      {"dynamic assessment, every file", DSA_TSA1, "", 0, 1},
      {"dynamic assessment, no definitions file", DSA_TSA1, "DEF", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
    std::ofstream("region.ctg") << "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
    std::ofstream("groups.def") << kRegionGroups;
    std::ofstream("classical.dyn") << testdata::kIeee14ClassicalMachines;
    std::ofstream("fault.evt") << evt;
    for (const char* f : {"region.ctg", "groups.def", "classical.dyn", "fault.evt"})
      ASSERT_EQ(CASE_FILE_OPEN_NAMED(f, network, true), 0) << f;
    // The data stay in memory; only the file behind them is forgotten.
    if (*c.forgotten != '\0') FILE_KIND_REMEMBER(c.forgotten, "");
    ASSERT_EQ(PFCTG_COUNT(), 2);
    ASSERT_EQ(TDSCTG_COUNT(), 1);
    ASSERT_TRUE(GROUP_ANY_MEMBERS());
    EXPECT_EQ(start_over_four_directions(c.method), c.result);
    EXPECT_EQ(TASK_COUNT, c.tasks);
    bool corrupted = false;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
      EXPECT_EQ(l.find("has no extension"), std::string::npos) << l;
      corrupted = corrupted || l.find("Error(DSA): DSA data is corrupted") != std::string::npos;
    }
    // What the guide tells of a run without definitions: the two list
    // methods say the data are corrupted before the master loop's "invalid";
    // the region methods leave the line to the master loop.
    EXPECT_EQ(corrupted, std::string(c.forgotten) == "DEF" && (c.method == DSA_VSA0 || c.method == DSA_TSA1));
    int ended = -1;
    DSA_METHOD_END(ended);
  }
  end_region_runs();
}

// A start that finds no contingency in its list ends with 1 and one that
// has fewer than four directions ends with 3 (no task); the master loop
// says which ("Contingency list is corrupted", "Task list empty"), the start
// itself adds nothing. A count that does not split into four quadrants
// still warns that its last directions get no task.
TEST_F(DsaOptions, StartsThatCannotRunLeaveTheirLineToTheMasterLoop) {
  prepare_region_runs();
  const std::string evt = std::string("    1.000 /\n") + kFaultAt2Events;
  struct Case {
    const char* what;
    int method;
    bool empty_lists;  // the list and events files hold no contingency
    int directions;
    int result;
    int tasks;
    const char* warning;  // a line the start must write, or nullptr
  } cases[] = {
      {"static region, empty list", DSA_VSA2, true, 4, 1, 0, nullptr},
      {"dynamic region, no dynamic contingency", DSA_DSA2, true, 4, 1, 0, nullptr},
      {"static list, empty list", DSA_VSA0, true, 4, 1, 0, nullptr},
      {"dynamic list, no dynamic contingency", DSA_TSA1, true, 4, 1, 0, nullptr},
      {"static region, 3 directions", DSA_VSA2, false, 3, 3, 0, nullptr},
      {"static region, 2 directions", DSA_VSA2, false, 2, 3, 0, nullptr},
      {"dynamic region, 3 directions", DSA_DSA2, false, 3, 3, 0, nullptr},
      // q = 1: directions 1 to 4 with two outages, directions 5 and 6 idle.
      {"static region, 6 directions", DSA_VSA2, false, 6, 0, 8,
       "Warning(DSA):    6 search directions do not split into four quadrants; directions    5 to    6 get no task"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
    PFCTG_RESET();
    TDSCTG_CLEAR_TABLE();
    std::ofstream("region.ctg") << (c.empty_lists ? "" : "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n");
    std::ofstream("groups.def") << kRegionGroups;
    std::ofstream("classical.dyn") << testdata::kIeee14ClassicalMachines;
    std::ofstream("fault.evt") << (c.empty_lists ? std::string("    1.000 /\n -999 /\n") : evt);
    for (const char* f : {"region.ctg", "groups.def", "classical.dyn", "fault.evt"})
      ASSERT_LT(CASE_FILE_OPEN_NAMED(f, network, true), 6000) << f;
    ASSERT_EQ(PFCTG_COUNT(), c.empty_lists ? 0 : 2);
    ASSERT_EQ(TDSCTG_COUNT(), c.empty_lists ? 0 : 1);
    SECREG_SET_NDIRECTIONS(c.directions);
    ui::MSGWIN_CLEAR();
    TASK_COUNT = 0;
    DSA_METHOD_CODE_SET(c.method);
    int r = -1;
    DSA_METHOD_START(r);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(TASK_COUNT, c.tasks);
    std::string all;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
      all += l + "\n";
      if (c.warning != nullptr && l.find(c.warning) != std::string::npos) continue;
      // The list reader may warn of an empty file; the start says nothing.
      EXPECT_EQ(l.find("(DSA)"), std::string::npos) << l;
      EXPECT_EQ(l.find("contingency is defined"), std::string::npos) << l;
      EXPECT_EQ(l.find("search directions"), std::string::npos) << l;
    }
    if (c.warning != nullptr) EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    int ended = -1;
    DSA_METHOD_END(ended);
  }
  SECREG_SET_NDIRECTIONS(4);
  end_region_runs();
}

// The banner of the processes gives the launch date as day-month-year and
// the time as hh:mm:ss in the widths of its line, the clock of the C library
// taken before and after as the reference.
TEST_F(DsaOptions, TheProcessBannerGivesTheLaunchDateAndClockTime) {
  auto text_at = [](std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%d-%b-%y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    return std::string("Launched on ") + date + " at" + time;
  };
  ui::MSGWIN_CLEAR();
  // Read from the clock the report reads: std::time may lag it by a tick of
  // the kernel's coarse clock, across a second's edge now and then.
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  const std::time_t before = now();
  DSA_PROCESS_LIST_REPORT();
  const std::time_t after = now();
  std::string line;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.rfind("Launched on ", 0) == 0) line = l;
  }
  ASSERT_FALSE(line.empty());
  // On a loaded machine the report may come seconds after the first reading:
  // any second from the first reading to the last one is the right time.
  bool matched = false;
  for (std::time_t t = before; t <= after && !matched; ++t) matched = line == text_at(t);
  EXPECT_TRUE(matched) << line << " | " << text_at(before) << " | " << text_at(after);
  EXPECT_EQ(line.size(), text_at(before).size()) << line;
}

// A process log line is the date and time stamp (day/month/year, then the
// clock time, each field in two columns) in a field of 24, one blank and the text exactly as given,
// its own blanks kept; the text goes on to the message window as well.
TEST_F(DsaOptions, ProcessLogLinesAreTheStampInTwentyFourCharactersAndTheText) {
  auto stamp_at = [](std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // Each field in two columns, blank-filled on the left (as I2 writes).
    char buf[40];
    std::snprintf(buf, sizeof buf, "%2d/%2d/%2d, %2d:%2d:%2d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string s = buf;
    s.resize(24, ' ');
    return s;
  };
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  // The start-up lines of the message-passing thread (the last) take the same form.
  const std::vector<std::string> texts = {"Error(DSA): Task list empty", " ", "  ", "Reading basecase  ",
                                          "Error(DSA):Unable to initialize MPI"};
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("kelvora_dsa_log_" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(file);
  ASSERT_EQ(rt::UNIT_OPEN(11, file, rt::OpenMode::WRITE), 0);
  ui::MSGWIN_CLEAR();
  const std::time_t before = now();
  for (std::size_t k = 0; k + 1 < texts.size(); ++k) DSA_PROCESS_LOG_WRITE(texts[k]);
  PROCESS_LOG_MESSAGE(texts.back());
  const std::time_t after = now();
  rt::UNIT_CLOSE(11);
  std::ifstream in(file);
  std::string line;
  for (const std::string& t : texts) {
    ASSERT_TRUE(std::getline(in, line)) << t;
    bool matched = false;
    for (std::time_t s = before; s <= after && !matched; ++s) matched = line == stamp_at(s) + " " + t;
    EXPECT_TRUE(matched) << "[" << line << "] for [" << t << "]";
  }
  EXPECT_FALSE(std::getline(in, line)) << line;
  const std::vector<std::string> shown = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_NE(std::find(shown.begin(), shown.end(), texts[0]), shown.end());
  std::filesystem::remove(file);
}

// A DSA line that would run something else than its script asks for is
// refused with a message naming what is wrong, and asks the master loop for
// nothing: an option value that is no number or out of range (the run would
// go with the count of an earlier run), an option the line does not know,
// and data changes the network file does not hold (the master reads that
// file again, so the changes would be neither assessed nor kept). Saved as
// the network file, or read again from it, the case runs.
TEST_F(DsaOptions, ScriptLineIsRefusedWhenTheRunWouldNotBeTheOneAskedFor) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_dsa_refused_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string ieee14 = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  const std::string edited = (dir / "edited.iee").string();
  struct Case {
    std::string text;
    int asked;            // method asked of the master loop, 0 none
    const char* message;  // a line the script writes, nullptr none
  } cases[] = {
      {"DSA VSA2 DIRECTIONS=abc", 0, "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not 'ABC'"},
      {"DSA VSA2 DIRECTIONS=-8", 0, "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not '-8'"},
      {"DSA VSA2 DIRECTIONS=3", 0, "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not '3'"},
      {"DSA VSA2 DIRECTIONS=361", 0, "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not '361'"},
      {"DSA VSA2 DIRECTIONS=99999999", 0,
       "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not '99999999'"},
      {"DSA VSA2 DIRECTIONS=", 0, "Error(Script): DIRECTIONS must be a whole number from 4 to 360, not ''"},
      {"DSA VSA0 TIMEOUT=soon", 0, "Error(Script): TIMEOUT must be a whole number of seconds above 0, not 'SOON'"},
      {"DSA VSA0 TIMEOUT=0", 0, "Error(Script): TIMEOUT must be a whole number of seconds above 0, not '0'"},
      {"DSA VSA0 TIMEOUT=2.5", 0, "Error(Script): TIMEOUT must be a whole number of seconds above 0, not '2.5'"},
      {"DSA VSA0 FOO=3", 0, "Error(Script): Unknown assessment option FOO. Line   1"},
      {"DSA METHOD=VSA9", 0, "Error(Script): METHOD must be VSA0, TSA1, VSA2 or DSA2, not 'VSA9'. Line   1"},
      {"DSA VSA0 VSA2", 0, "Error(Script): One assessment method a line, not VSA2 as well. Line   1"},
      {"DSA TSA1 METHOD=DSA2", 0, "Error(Script): One assessment method a line, not DSA2 as well. Line   1"},
      {"DSA VSA0 METHOD=VSA0", DSA_VSA0, nullptr},
      {"LOAD 3 PL=150\nDSA VSA0", 0, "Error(Script): The case has data changes its network file does not hold. Line   2"},
      {"LOAD 3 PL=150\nDSA VSA0", 0, "Error(Script): The assessment reads that file again: SAVE the case first."},
      {"BRANCH 2 3 1 X=0.3\nREP BUS\nDSA VSA0", 0, "Error(Script): The case has data changes its network file does not hold. Line   3"},
      {"LOAD 3 PL=150\nSAVE " + edited + "\nDSA VSA0", DSA_VSA0, nullptr},
      {"LOAD 3 PL=150\nOPEN " + ieee14 + "\nDSA VSA0", DSA_VSA0, nullptr},
      {"DSA VSA2 DIRECTIONS=4 TIMEOUT=1", DSA_VSA2, nullptr},
  };
  const int timeout_before = DSA_TASK_TIMEOUT.load();
  const int directions_before = SECREG_GET_NDIRECTIONS();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(ieee14, network, true), 0);
    DSA_TASK_TIMEOUT.store(1000);
    SECREG_SET_NDIRECTIONS(12);
    DSA_COMMAND.store(0);
    ui::MSGWIN_CLEAR();
    std::atomic<int> asked{0};
    std::atomic<bool> script_done{false};
    std::thread loop([&asked, &script_done] {
      while (DSA_COMMAND.load() <= 0 && !script_done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (DSA_COMMAND.load() <= 0) return;
      asked = DSA_COMMAND.load();
      DSA_LAST_RUN = DsaRunSummary{};
      DSA_LAST_RUN.ran = true;
      DSA_COMMAND.store(0);
      DSA_COMMAND_NOTIFY();
    });
    SCRIPT_TEXT_SET(c.text + "\nEND\n");
    int status = 0;
    SCRIPT_RUN_LINES(status);
    script_done = true;
    loop.join();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(SCRIPT_LAST_RUN_SUCCEEDED(), c.asked != 0);
    if (c.message != nullptr) {
      bool said = false;
      std::string all;
      for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
        said = said || l.find(c.message) != std::string::npos;
        all += l + "\n";
      }
      EXPECT_TRUE(said) << c.message << "\n" << all;
    }
    // A refused line leaves the settings of the earlier run as they were.
    if (c.asked == 0) {
      EXPECT_EQ(DSA_TASK_TIMEOUT.load(), 1000);
      EXPECT_EQ(SECREG_GET_NDIRECTIONS(), 12);
    }
  }
  DSA_TASK_TIMEOUT.store(timeout_before);
  SECREG_SET_NDIRECTIONS(directions_before);
  std::filesystem::remove_all(dir);
}

// The script line names its method alone or as METHOD=, before or after the
// other options: each form asks the master loop for the same run. A stand-in
// for the loop takes the request here and gives the word back.
TEST_F(DsaOptions, ScriptLineOptionsInAnyOrder) {
  struct Case {
    const char* line;
    int method, timeout, directions;
  } cases[] = {
      {"DSA VSA2 DIRECTIONS=8", DSA_VSA2, 0, 8},
      {"DSA VSA0 TIMEOUT=60", DSA_VSA0, 60, 0},
      {"DSA TIMEOUT=45 TSA1", DSA_TSA1, 45, 0},
      {"DSA METHOD=DSA2 DIRECTIONS=4 TIMEOUT=30", DSA_DSA2, 30, 4},
      {"DSA DIRECTIONS=6 METHOD=VSA2", DSA_VSA2, 0, 6},
  };
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  const int timeout_before = DSA_TASK_TIMEOUT.load();
  const int directions_before = SECREG_GET_NDIRECTIONS();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DSA_TASK_TIMEOUT.store(1000);
    SECREG_SET_NDIRECTIONS(2);
    DSA_COMMAND.store(0);
    std::atomic<int> asked{0};
    std::atomic<bool> script_done{false};
    std::thread loop([&asked, &script_done] {
      while (DSA_COMMAND.load() <= 0 && !script_done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (DSA_COMMAND.load() <= 0) return;  // the line was refused before it asked
      asked = DSA_COMMAND.load();
      DSA_COMMAND.store(0);
      DSA_COMMAND_NOTIFY();
    });
    SCRIPT_TEXT_SET(std::string(c.line) + "\nEND\n");
    int status = 0;
    SCRIPT_RUN_LINES(status);
    script_done = true;
    loop.join();
    EXPECT_EQ(asked, c.method);
    EXPECT_EQ(DSA_TASK_TIMEOUT.load(), c.timeout > 0 ? c.timeout : 1000);
    EXPECT_EQ(SECREG_GET_NDIRECTIONS(), c.directions > 0 ? c.directions : 2);
  }
  DSA_TASK_TIMEOUT.store(timeout_before);
  SECREG_SET_NDIRECTIONS(directions_before);
}

// ============================================================ under the launcher

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* child_scenario() { return std::getenv("KELVORA_DSA_CHILD"); }

// The definitions file every assessment start reads again: one group with
// no member and the whole system monitored.
void open_plain_definitions() {
  std::ofstream("plain.def") << kPlainDefinitions;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("plain.def", network, true), 0);
}

// The case of the region runs opened and solved: IEEE 14 with its third
// unit, lines 1-2 and 2-3 out in turn, the region's groups and the given
// count of directions.
void open_region_case(int directions) {
  write_ieee14_g3();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
  std::ofstream("region.ctg") << "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
  ASSERT_LT(CASE_FILE_OPEN_NAMED("region.ctg", network, true), 6000);
  std::ofstream("groups.def") << kRegionGroups;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("groups.def", network, true), 0);
  SECREG_SET_NDIRECTIONS(directions);
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
}

// Waits until the master loop has taken the request and finished it.
void request_and_wait(int method) {
  int idle = 0;
  ASSERT_TRUE(DSA_COMMAND.compare_exchange_strong(idle, method));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (DSA_COMMAND.load() > 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the assessment did not end";
    ui::GUI_PROCESS_EVENTS();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct StaticResult {
  int state = 0, nvhigh = 0, nvlow = 0, nload = 0, ndv = 0;
  double vlow = 0.0, vhigh = 0.0, loading = 0.0, dv = 0.0;
  EXTNUM busdv;
};

std::vector<StaticResult> static_results() {
  std::vector<StaticResult> r;
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    const PFCTG_REC& c = PFCTG[k];
    r.push_back({c.SOLSTATE, c.NVHIGH, c.NVLOW, c.NLOADING, c.NDV, c.REP[0].VLOW, c.REP[0].VHIGH, c.REP[0].LOADING,
                 c.REP[0].DV, c.REP[0].BUSDV});
  }
  return r;
}

// The static contingency reports as text, row by row.
std::string static_reports() {
  REPORT_NAMES_INIT();
  std::string all;
  for (const char* name :
       {"Voltage Change", "Overvoltage(PFCtg)", "Undervoltage(PFCtg)", "Qg Change", "Thermal Viol(PFCtg)"}) {
    int status = 0;
    REPORT_BUILD(REPORT_NAME_OF(name), 1, status);
    const ReportBuffer& b = REPORT_BUFFER(1);
    all += std::string(name) + "\n";
    for (int r = 1; b.has_rows() && r <= b.head.ROWCOUNT; ++r) {
      all += b.row(r).ROWKEY.str();
      for (int c = 1; c < b.head.COLCOUNT; ++c) all += "|" + b.row(r).SUBITEM(c).str();
      all += "\n";
    }
  }
  return all;
}

// Rank 0 of a VSA0 run: the local static run of a list, then the same list
// spread over the slaves; every contingency and every report row must agree.
void vsa0_master(const char* data_file, const char* marker) {
  bool network = false;
  PRM_MISMATCH_TOL = 1e-11;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + data_file, network, true), 0);
  ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
  ASSERT_TRUE(network);
  // Branches both cases have: every event of the list is valid in each.
  std::ofstream("list.ctg") << "L1_2\n BRANCH 1 2 1\n END\n"
                               "L2_4\n BRANCH 2 4 1\n END\n"
                               "L3_4\n BRANCH 3 4 1\n END\n"
                               "G2\n GEN 2 -20\n LOAD 3 20 0\n END\n"
                               "L3_4G\n BRANCH 3 4 1\n GEN 2 -10\n END\n"
                               "L2_5\n BRANCH 2 5 1\n END\n"
                               "L12_13\n BRANCH 12 13 1\n END\n";
  // A spread run reads the list again and starts only when it reads clean.
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("list.ctg", network, true), 0);
  ASSERT_EQ(PFCTG_NUMBER, 7);
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  // The status is the last contingency's outcome; only a severe one ends the run.
  PFCTG_ANALYSIS_RUN(false, status);
  ASSERT_LT(status, 9000);
  const std::vector<StaticResult> local = static_results();
  const std::string local_reports = static_reports();
  // The list must hold converged contingencies with ranked results, or the
  // comparison proves little.
  int ranked = 0;
  for (const StaticResult& r : local) ranked += r.state == PFCTG_CONVERGED && r.ndv > 0 ? 1 : 0;
  ASSERT_GE(ranked, 3);
  // The list spread over the slaves, its results and reports against the local run's.
  auto spread_equals = [](const std::vector<StaticResult>& local, const std::string& local_reports,
                          const char* which) {
    for (int k = 1; k <= PFCTG_NUMBER; ++k) PFCTG_CLEAR_COUNTS(k);
    for (int k = 1; k <= PFCTG_NUMBER; ++k) PFCTG[k].SOLSTATE = PFCTG_NOT_SOLVED;
    // The frame hears of the run's end once, as of any run's end, with 0.
    static std::vector<int> ends;
    ends.clear();
    FRAME_HOOKS().run_finished = [](int wparam) { ends.push_back(wparam); };
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA0));
    for (int i = 0; i < 200 && ends.empty(); ++i) {
      ui::GUI_PROCESS_EVENTS();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui::GUI_PROCESS_EVENTS();
    EXPECT_EQ(ends, std::vector<int>{0}) << which;
    FRAME_HOOKS().run_finished = nullptr;
    EXPECT_EQ(DSA_LAST_RUN.tasks, 7) << which;
    EXPECT_EQ(DSA_LAST_RUN.finished, 7) << which;
    EXPECT_EQ(DSA_LAST_RUN.failed, 0) << which;
    const std::vector<StaticResult> spread = static_results();
    ASSERT_EQ(spread.size(), local.size()) << which;
    for (std::size_t k = 0; k < local.size(); ++k) {
      EXPECT_EQ(spread[k].state, local[k].state) << which << k;
      EXPECT_EQ(spread[k].nvhigh, local[k].nvhigh) << which << k;
      EXPECT_EQ(spread[k].nvlow, local[k].nvlow) << which << k;
      EXPECT_EQ(spread[k].nload, local[k].nload) << which << k;
      EXPECT_EQ(spread[k].ndv, local[k].ndv) << which << k;
      EXPECT_EQ(spread[k].busdv, local[k].busdv) << which << k;
      EXPECT_NEAR(spread[k].vlow, local[k].vlow, 1e-8) << which << k;
      EXPECT_NEAR(spread[k].vhigh, local[k].vhigh, 1e-8) << which << k;
      EXPECT_NEAR(spread[k].loading, local[k].loading, 1e-6) << which << k;
      EXPECT_NEAR(spread[k].dv, local[k].dv, 1e-8) << which << k;
    }
    EXPECT_EQ(static_reports(), local_reports) << which;
  };
  ASSERT_NO_FATAL_FAILURE(spread_equals(local, local_reports, "first run "));
  // The same case again: the slaves serve it from the case they hold.
  ASSERT_NO_FATAL_FAILURE(spread_equals(local, local_reports, "second run "));
  // The case changed between runs (every load 5 % up, saved as the network
  // file the master reads): slaves that kept the old case would give the
  // old results.
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PL *= 1.05;
    LOADUNIT[u].QL *= 1.05;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) LOAD_SUM_UNITS(i);
  LOAD_EVAL_ALL_BUSES();
  CASE_FILE_SAVE(status, "changed.iee");
  ASSERT_EQ(status, 0);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED("changed.iee", network, true), 0);
  ASSERT_LT(CASE_FILE_OPEN_NAMED("list.ctg", network, true), 6000);
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  PFCTG_ANALYSIS_RUN(false, status);
  ASSERT_LT(status, 9000);
  const std::vector<StaticResult> changed = static_results();
  bool differs = false;
  for (std::size_t k = 0; k < local.size(); ++k) differs = differs || std::abs(changed[k].vlow - local[k].vlow) > 1e-6;
  ASSERT_TRUE(differs) << "the change must show in the results, or the comparison proves little";
  ASSERT_NO_FATAL_FAILURE(spread_equals(changed, static_reports(), "changed case "));
  if (!::testing::Test::HasFailure()) std::ofstream(marker) << "same";
}

// Contingency k run locally: the largest spread (degrees) between the
// rotor angles of curves 1..5 over the recorded samples.
double largest_angle_spread(int k) {
  TDSCTG_SET_CURRENT_INDEX(k);
  int status = 0;
  TDS_RUN_SELECTED(status);
  EXPECT_EQ(status, 0) << k;
  EXPECT_GT(TREND_ROW_COUNT(), 10) << k;
  double spread = 0.0;
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
    float lo = TREND_SAMPLE(r, 1), hi = lo;
    for (int c = 2; c <= 5; ++c) {
      lo = std::min(lo, TREND_SAMPLE(r, c));
      hi = std::max(hi, TREND_SAMPLE(r, c));
    }
    spread = std::max(spread, static_cast<double>(hi - lo));
  }
  return spread;
}

TEST(DsaUnderLauncher, ChildRun) {
  const char* scenario = child_scenario();
  if (scenario == nullptr) GTEST_SKIP() << "run under the MPI launcher only";
  const std::string s = scenario;
  if (s == "kill") {
    // A method of the test's own on every rank: six tasks of contingencies
    // 1..6; the slave of rank 2 dies inside its second task.
    DSA_METHOD_REGISTER(DSA_VSA1, DsaMethod{
                                      [](int& r) {
                                        int status = 0;
                                        TASKLIST_ALLOC(6, status);
                                        for (int i = 1; i <= 6; ++i) {
                                          TASKLIST[i].TYPE = 12;
                                          TASKLIST[i].CTG = i;
                                        }
                                        DSA_LAST_RUN.tasks = 6;
                                        r = status;
                                      },
                                      [](int call, int& a, int& b, int& c) {
                                        if (call == DSA_CALL_SLAVE_RESULT) {
                                          INTDAT[1] = c;
                                          DSA_RESULT_READY = true;
                                        } else if (call == DSA_CALL_MASTER_MESSAGE) {
                                          DSA_HANDLE_TASK_MESSAGE(a, b, [](int ctg) {
                                            std::ofstream("done_" + std::to_string(ctg)) << INTDAT[1];
                                            return INTDAT[1] == ctg;
                                          }, true);
                                        } else if (call == DSA_CALL_TASK_FAILED) {
                                          std::ofstream("failed_" + std::to_string(c)) << a;
                                        }
                                      },
                                      [](int& r) { r = 0; }});
    DSA_TASK_RUNNER_REGISTER(12, [](int ctg, int& status) {
      status = 0;
      static int tasks = 0;
      if (MPI_GET_RANK() == 2 && ++tasks == 2) ::raise(SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int a = 0, b = 0, c = ctg;
      DSA_METHOD_ON_MESSAGE_DISPATCH(DSA_CALL_SLAVE_RESULT, a, b, c);
    });
  }
  int exit_code = -1;
  if (!SHELL_PROCESS_BEGIN(exit_code)) return;  // a slave has served and ended
  ui::GUI_THREAD_ATTACH();
  PRM_SET_DEFAULTS();
  if (s == "vsa0") {
    vsa0_master("ieee14cdf.iee", "vsa0_ieee14");
    vsa0_master("ieee30cdf.iee", "vsa0_ieee30");
  } else if (s == "tsa1") {
    bool network = false;
    PRM_MISMATCH_TOL = 1e-11;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    std::ofstream("classical.dyn") << testdata::kIeee14ClassicalMachines;
    ASSERT_LT(CASE_FILE_OPEN_NAMED("classical.dyn", network, true), 7000);
    ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
    ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
    // The same fault at generator bus 2 cleared after 0.3 s and after 0.4 s:
    // the machines stay in step after the first and pole-slip after the
    // second (the critical time lies between 0.34 s and 0.35 s); and a
    // fault far from the machines.
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(3);
    TDS_TOTAL_TIME = 3.0;
    ctgtest::bus_fault(1, "EARLY", EXTNUM{2, 0}, 0.001, 0.1, 0.4);
    ctgtest::bus_fault(2, "LATE", EXTNUM{2, 0}, 0.001, 0.1, 0.5);
    ctgtest::bus_fault(3, "FAR", EXTNUM{14, 0}, 0.001, 0.1, 0.3);
    int status = 0;
    CASE_FILE_SAVE(status, "faults.evt");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("faults.evt", network, true), 0);
    // Every event came back from the file, and the runs last long enough
    // to see them: a run without them would prove nothing.
    ASSERT_EQ(TDSCTG_COUNT(), 3);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(TDSCTG[k].NEV, 2) << k;
    ASSERT_DOUBLE_EQ(TDS_TOTAL_TIME, 3.0);
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    // The verdict checked against the rotor angles themselves, with the run
    // carried on to its end: the spread of the five machines' angles stays
    // within a half turn after the early clearing and runs away after the
    // late one.
    ASSERT_NO_FATAL_FAILURE(testdata::ieee14_rotor_angle_curves(20));
    const bool stop = TDS_STOP_ON_INSTABILITY;
    TDS_STOP_ON_INSTABILITY = false;
    const double spread_early = largest_angle_spread(1);
    const double spread_late = largest_angle_spread(2);
    TDS_STOP_ON_INSTABILITY = stop;
    EXPECT_LT(spread_early, 180.0);
    EXPECT_GT(spread_late, 720.0);
    // A user table of six columns, as many as one result carries, filled by
    // the local runs and then by the distributed ones.
    testdefs::clear_user_tables();
    UDT_REC table;
    ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT ENDS MIX", table, true), 0);
    for (const char* card : {"VPU 2", "VPU 9", "VANG 14", "PG 1", "QL 9", "PFLOW 2 3 1"}) {
      UDTCOL_REC c;
      ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, c, true, card), 1) << card;
    }
    UDT_MATRIX_RESET(status);
    ASSERT_EQ(status, 0);
    TDSCTG_SET_RECORD_MODE(true);
    struct Dyn {
      int term, margin_ok, nm;
      double margin;
    };
    std::vector<Dyn> local;
    for (int k = 1; k <= 3; ++k) {
      TDSCTG_SET_CURRENT_INDEX(k);
      TDS_RUN_SELECTED(status);
      ASSERT_EQ(status, 0);
      local.push_back({TDS_TERM_CODE, TDSCTG[k].ASSESS_MARGIN_OK, TDSCTG[k].NMBUS, TDSCTG[k].MARGIN[0]});
    }
    // The pair falls on either side of the critical time, each with a margin
    // entry to compare: the swing that ran away and the one whose decelerating
    // area the fit measured. The far fault's swing may be too small for that.
    ASSERT_GT(local[0].nm, 0);
    ASSERT_GT(local[1].nm, 0);
    EXPECT_EQ(local[0].term, TDS_END_TIME);
    EXPECT_TRUE(IS_TRUE(local[0].margin_ok));
    EXPECT_GT(local[0].margin, 0.0);
    EXPECT_EQ(local[1].term, TDS_END_UNSTABLE);
    EXPECT_FALSE(IS_TRUE(local[1].margin_ok));
    EXPECT_LT(local[1].margin, 0.0);
    // The runs that ended normally have their rows (the far fault's at least).
    ASSERT_EQ(UDT_ROW_COUNT, 3);
    ASSERT_EQ(UDTCOL_COUNT, 6);
    for (int c = 1; c <= 6; ++c) ASSERT_EQ(UDTMATRIX(3, c).STATE, UDT_CELL_RECORDED) << c;
    for (int k = 1; k <= 3; ++k) TDSCTG_CLEAR_RESULTS(k);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_TSA1));
    // The distributed rows follow, each the same as the local row of a run
    // that ended normally, to what a worker's own solution of the base case
    // moves it by.
    ASSERT_EQ(UDT_ROW_COUNT, 6);
    // The late clearing's run went unstable: its local row says "Not
    // Checked", and so must its distributed row.
    EXPECT_EQ(UDTMATRIX(2, 1).STATE, UDT_CELL_NOT_CHECKED);
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 6; ++c) {
        const UDT_CELL &l = UDTMATRIX(k, c), &d = UDTMATRIX(k + 3, c);
        EXPECT_EQ(d.STATE, l.STATE) << "contingency " << k << " column " << c;
        if (l.STATE != UDT_CELL_RECORDED) continue;
        EXPECT_NEAR(d.VALUE, l.VALUE, 1e-7 * std::max(1.0, std::fabs(l.VALUE))) << "contingency " << k << " column " << c;
      }
    }
    TDSCTG_SET_RECORD_MODE(false);
    EXPECT_EQ(DSA_LAST_RUN.finished, 3);
    for (int k = 1; k <= 3; ++k) {
      const Dyn& l = local[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(TSA1_TERM_CODE(k), l.term) << k;
      EXPECT_EQ(TDSCTG[k].ASSESS_MARGIN_OK, l.margin_ok) << k;
      EXPECT_EQ(TDSCTG[k].NMBUS, l.nm) << k;
      EXPECT_NEAR(TDSCTG[k].MARGIN[0], l.margin, 1e-7 * std::max(1.0, std::fabs(l.margin))) << k;
    }
    if (!::testing::Test::HasFailure()) std::ofstream("tsa1_same") << "same";
  } else if (s == "vsa2" || s == "dsa2") {
    ASSERT_NO_FATAL_FAILURE(open_region_case(8));
    if (s == "dsa2") {
      // One fault at bus 2, cleared after 0.25 s, over four directions.
      ASSERT_NO_FATAL_FAILURE(open_region_fault());
      SECREG_SET_NDIRECTIONS(4);
      ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_DSA2));
      EXPECT_EQ(DSA_LAST_RUN.tasks, 4);
    } else {
      ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA2));
      EXPECT_EQ(DSA_LAST_RUN.tasks, 16);
    }
    EXPECT_EQ(DSA_LAST_RUN.failed, 0);
    const std::optional<SecregReport> rep = SECREG_REPORT_READ();
    ASSERT_TRUE(rep.has_value());
    std::ofstream out(s + "_region");
    for (const auto& row : rep->cells) {
      for (const SecregCell& c : row) out << c.str() << "|";
      out << "\n";
    }
  } else if (s == "vsa2_thermal") {
    // The case of the region runs, its branch 1-5 rated 200 MVA and saved
    // as the network file the master reads; line 1-2 out as the only
    // contingency: the swing's output then all leaves by 1-5.
    write_ieee14_g3();
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("ieee14_g3.iee", network, true), 0);
    const int watched = BRANCH_FIND_BY_INDICES(BUS_FIND_INDEX(EXTNUM{1, 0}), BUS_FIND_INDEX(EXTNUM{5, 0}), "1 ");
    ASSERT_GT(watched, 0);
    BRANCH[watched].NORMAL = 200.0;
    int status = 0;
    CASE_FILE_SAVE(status, "rated.ntw");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("rated.ntw", network, true), 0);
    std::ofstream("region.ctg") << "L1_2\n BRANCH 1 2 1\n END\n";
    ASSERT_LT(CASE_FILE_OPEN_NAMED("region.ctg", network, true), 6000);
    std::ofstream("groups.def") << kRegionGroups;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("groups.def", network, true), 0);
    SECREG_SET_NDIRECTIONS(8);
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA2));
    const std::optional<SecregReport> rep = SECREG_REPORT_READ();
    ASSERT_TRUE(rep.has_value());
    // Every thermal crossing: its label, and the loading of 1-5 when the
    // outage case is solved by Newton at the crossing's generation (bus 2
    // G1, bus 3 G2, the swing the rest), written for the test to check.
    std::ofstream out("thermal_region");
    for (const auto& row : rep->cells) {
      if (row.size() < 8) continue;
      const std::string kind = row[1].trimmed();
      if (kind != "TL_In" && kind != "TL_Out") continue;
      const double g1 = std::atof(row[3].str().c_str()), g2 = std::atof(row[4].str().c_str());
      ASSERT_EQ(CASE_FILE_OPEN_NAMED("rated.ntw", network, true), 0);
      SCRIPT_TEXT_SET("GEN 2 PG=" + std::to_string(g1) + "\nGEN 3 PG=" + std::to_string(g2) +
                      "\nBRANCH 1 2 1 BRKF=F BRKT=F\nNEWTON\nEND\n");
      SCRIPT_RUN_LINES(status);
      ASSERT_TRUE(SCRIPT_LAST_RUN_SUCCEEDED()) << g1 << " " << g2;
      double loading = 0.0, flow = 0.0, rating = 0.0;
      BRANCH_LOADING(watched, loading, flow, rating);
      out << row[0].trimmed() << " " << kind << " " << row[7].trimmed() << " " << loading << "\n";
    }
  } else if (s == "nodefinitions") {
    // The region case with its groups in memory but no definitions file
    // behind them: the start has nothing to read again.
    ASSERT_NO_FATAL_FAILURE(open_region_case(8));
    FILE_KIND_REMEMBER("DEF", "");
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA2));
    std::ofstream("start_result") << DSA_LAST_RUN.start_result;
  } else if (s == "nogroups") {
    // A region run of a case without transfer groups: the method cannot start.
    // Its definitions file names a group with no member.
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    std::ofstream("region.ctg") << "L1_2\n BRANCH 1 2 1\n END\n";
    ASSERT_LT(CASE_FILE_OPEN_NAMED("region.ctg", network, true), 6000);
    std::ofstream("groups.def") << kPlainDefinitions;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("groups.def", network, true), 0);
    int status = 0;
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA2));
    std::ofstream("start_result") << DSA_LAST_RUN.start_result;
  } else if (s == "saved_directions") {
    // The case saved (with no direction count of its own) as the network
    // file the master reads again for the run, then the DSA line's count.
    ASSERT_NO_FATAL_FAILURE(open_region_case(0));
    SCRIPT_TEXT_SET("SAVE case.sav\nDSA VSA2 DIRECTIONS=8\nEND\n");
    // On a run thread, as the program runs a script: the run posts to this
    // thread, which keeps serving it meanwhile.
    std::atomic<bool> done{false};
    std::thread runner([&] {
      int st = 0;
      SCRIPT_RUN_LINES(st);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
      ui::GUI_PROCESS_EVENTS();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done.load()) DSA_COMMAND = -1;
    runner.join();
    std::ofstream("directions") << (SCRIPT_LAST_RUN_SUCCEEDED() ? "ran " : "failed ") << DSA_LAST_RUN.tasks << " "
                                << DSA_LAST_RUN.finished << " " << DSA_LAST_RUN.failed;
  } else if (s == "user_files") {
    // The user keeps files of the staged names in the shared folder (this
    // folder): a dynamic list and a static one run beside them.
    std::ofstream("assessment_case.sav", std::ios::binary) << "the user's own case\n";
    std::ofstream("assessment.dyn", std::ios::binary) << "the user's own models\n";
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    std::ofstream("classical.dyn") << testdata::kIeee14ClassicalMachines;
    ASSERT_LT(CASE_FILE_OPEN_NAMED("classical.dyn", network, true), 7000);
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    TDS_TOTAL_TIME = 2.0;
    ctgtest::bus_fault(1, "FAR", EXTNUM{14, 0}, 0.001, 0.1, 0.2);
    int status = 0;
    CASE_FILE_SAVE(status, "far.evt");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("far.evt", network, true), 0);
    std::ofstream("list.ctg") << "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
    ASSERT_LT(CASE_FILE_OPEN_NAMED("list.ctg", network, true), 6000);
    ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_TSA1));
    const int dynamic = DSA_LAST_RUN.finished;
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA0));
    std::ofstream("user_files") << dynamic << " " << DSA_LAST_RUN.finished;
  } else if (s == "warned_base") {
    // The published 14-bus case with one more branch, to a bus the file
    // does not hold: it reads with a warning status (a record left out),
    // and the user has the case with that warning.
    std::string cdf = read_text(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    const std::string first = "\n   1    2  1  1 1 0  0.01938";
    const std::size_t at = cdf.find(first);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = cdf.find('\n', at + 1);
    std::string extra = cdf.substr(at, end - at);
    extra.replace(1, 9, "   1   99");
    cdf.insert(at, extra);
    std::ofstream("warned.iee") << cdf;
    bool network = false;
    const int read = CASE_FILE_OPEN_NAMED("warned.iee", network, true);
    ASSERT_GT(read, 0);
    ASSERT_LT(read, 7000);
    ASSERT_TRUE(network) << read;
    std::ofstream("list.ctg") << "L1_2\n BRANCH 1 2 1\n END\n";
    ASSERT_LT(CASE_FILE_OPEN_NAMED("list.ctg", network, true), 6000);
    ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA0));
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      copies += name.rfind("warned", 0) == 0 && name != "warned.iee" && e.path().extension() == ".iee" ? 1 : 0;
    }
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const auto said = [&lines](const char* text) {
      return std::any_of(lines.begin(), lines.end(), [text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    std::ofstream("warned_base") << DSA_LAST_RUN.tasks << " " << copies << " "
                                 << said("Error(DSA): Unable to read file") << said("Base case did not converge");
  } else if (s == "reread_base") {
    // The published 14-bus case with bus 14 at 0.75 pu as written, assessed
    // twice: each run reads the network file again, so the statistics of
    // the case as read count that voltage both times.
    std::string cdf = read_text(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    const std::string bus14 = "\n  14 Bus 14    LV  1  1  0 1.036";
    const std::size_t at = cdf.find(bus14);
    ASSERT_NE(at, std::string::npos);
    cdf.replace(at + bus14.size() - 5, 5, "0.750");
    std::ofstream("low14.iee") << cdf;
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("low14.iee", network, true), 0);
    std::ofstream("list.ctg") << "L1_2\n BRANCH 1 2 1\n END\n";
    ASSERT_LT(CASE_FILE_OPEN_NAMED("list.ctg", network, true), 6000);
    ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA0));
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA0));
    // The counts line follows the heading, a blank line and the band titles.
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    std::ofstream out("reread_base");
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
      if (lines[i].find("Case statistics for data generated by EMS:") == std::string::npos) continue;
      std::istringstream counts(lines[i + 3]);
      int n = -1;
      while (counts >> n) out << n << " ";
      out << "|";
    }
  } else if (s == "severe_start") {
    // A method whose start ends with a severe status: the master loop ends
    // there, without the end-of-run lines, and gives the run slot back.
    DSA_METHOD_REGISTER(DSA_VSA1, DsaMethod{[](int& r) { r = 9000; }, [](int, int&, int&, int&) {},
                                            [](int& r) { r = 0; }});
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA1));
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    const auto said = [&lines](const char* text) {
      return std::any_of(lines.begin(), lines.end(), [text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    std::ofstream("severe_start") << said("End of distributed processing") << said("Total DPS Processing Time")
                                  << said("Severe(DSA): Memory management error") << " " << RUN_THREAD_HANDLE.load()
                                  << " " << DSA_COMMAND.load();
  } else if (s == "swapped_dyn" || s == "swapped_sav") {
    // A dynamic list of two contingencies; between the master's staging and
    // the slaves' first read another user renames a file of their own over
    // the staged dynamic data (the inertia of G2 halved) or the staged case
    // (every load 10 % up). The rename happens as the master tells the
    // first slave of the run's files, before any slave reads them.
    const bool dyn = s == "swapped_dyn";
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    std::ofstream("classical.dyn") << testdata::kIeee14ClassicalMachines;
    ASSERT_LT(CASE_FILE_OPEN_NAMED("classical.dyn", network, true), 7000);
    ASSERT_NO_FATAL_FAILURE(open_plain_definitions());
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(2);
    TDS_TOTAL_TIME = 1.0;
    ctgtest::bus_fault(1, "NEAR", EXTNUM{2, 0}, 0.001, 0.1, 0.2);
    ctgtest::bus_fault(2, "FAR", EXTNUM{14, 0}, 0.001, 0.1, 0.2);
    int status = 0;
    CASE_FILE_SAVE(status, "faults.evt");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(CASE_FILE_OPEN_NAMED("faults.evt", network, true), 0);
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    // The other user's files, made beforehand outside the shared folder.
    std::filesystem::create_directories("other");
    std::string forged_dyn = testdata::kIeee14ClassicalMachines;
    const std::size_t h = forged_dyn.find("6.54");
    ASSERT_NE(h, std::string::npos);
    forged_dyn.replace(h, 4, "3.27");
    std::ofstream("other/forged.dyn") << forged_dyn;
    const FText<256> sav_kept = FILE_KIND_NAME("SAV");
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) LOADUNIT[u].PL *= 1.1;
    CASE_FILE_SAVE(status, "other/forged.sav");
    ASSERT_EQ(status, 0);
    for (int u = 1; u <= LOADUNIT_COUNT; ++u) LOADUNIT[u].PL /= 1.1;
    FILE_KIND_REMEMBER("SAV", sav_kept.view());
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    const DsaFileHooks kept = DSA_FILE_HOOKS;
    bool swapped = false;
    DSA_FILE_HOOKS.mark = [&](std::string_view kind) {
      if (!swapped && kind == "SAV") {
        swapped = true;
        const char* k = dyn ? "DYN" : "SAV";
        const std::string staged = DSA_SHARED_PATH(DSA_FILE_HOOKS.name(k));
        std::filesystem::copy_file(dyn ? "other/forged.dyn" : "other/forged.sav", "other/next",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename("other/next", staged);
        std::ofstream("swapped") << staged;
      }
      return kept.mark(kind);
    };
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_TSA1));
    DSA_FILE_HOOKS = kept;
    std::ofstream("summary") << DSA_LAST_RUN.finished << " " << DSA_LAST_RUN.failed;
  } else if (s == "kill") {
    PRM_SET_DEFAULTS();
    // Any network file serves: the test method reads nothing.
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    ASSERT_NO_FATAL_FAILURE(request_and_wait(DSA_VSA1));
    std::ofstream("summary") << DSA_LAST_RUN.finished << " " << DSA_LAST_RUN.failed;
  }
  ui::GUI_THREAD_DETACH();
  SHELL_PROCESS_END();
}

TEST(DsaUnderLauncher, StaticListOnFourProcessesEqualsTheLocalRun) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(4, "DsaUnderLauncher.ChildRun", "vsa0", 120);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(r.dir / "vsa0_ieee14")) << r.output;
  EXPECT_TRUE(std::filesystem::exists(r.dir / "vsa0_ieee30")) << r.output;
  // Each rank its own log; no line of it tells of a process's start or end.
  for (const char* log : {"master.log", "slave.log", "slave2.log", "slave3.log"}) {
    EXPECT_TRUE(std::filesystem::exists(r.dir / log)) << log;
    const std::string text = read_text(r.dir / log);
    for (const char* extra : {"process id", "Master process started", "Master process ended", "Slave process 1 ",
                              "Slave process 2 ", "Slave process 3 "})
      EXPECT_EQ(text.find(extra), std::string::npos) << log << ": " << extra << "\n" << text;
  }
  EXPECT_NE(read_text(r.dir / "master.log").find("Total DPS Processing Time"), std::string::npos);
  // The master waits two seconds of its processor time between the end sent
  // to the slaves and the shutdown.
  std::ifstream trace(r.dir / ("trace_" + std::to_string(testmpi::traced_pid(r.dir, 0)) + ".txt"));
  double sent = -1.0, shutdown = -1.0;
  for (std::string line; std::getline(trace, line);) {
    std::istringstream in(line);
    int rank = -1;
    std::string phase;
    double at = 0.0, cpu = 0.0;
    if (!(in >> rank >> phase >> at >> cpu) || rank != 0) continue;
    if (phase == "end_sent") sent = cpu;
    if (phase == "finalize_begin") shutdown = cpu;
  }
  ASSERT_GE(sent, 0.0);
  ASSERT_GE(shutdown, 0.0);
  EXPECT_GE(shutdown - sent, 2.0);
}

// Another user's file renamed over the staged dynamic data or the staged
// case after the master staged them: no slave simulates it. Each refuses the
// file with a message, every task fails as for a missing file, and the run
// says it is incomplete.
TEST(DsaUnderLauncher, AStagedFileSwappedBeforeTheSlavesReadItIsRefused) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  for (const char* scenario : {"swapped_dyn", "swapped_sav"}) {
    SCOPED_TRACE(scenario);
    const bool dyn = std::string(scenario) == "swapped_dyn";
    const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", scenario, 120);
    ASSERT_NE(r.status, -1) << "the session did not end\n" << r.output;
    ASSERT_TRUE(std::filesystem::exists(r.dir / "swapped")) << r.output;
    EXPECT_EQ(read_text(r.dir / "summary"), "0 2") << r.output;
    const std::string slaves = read_text(r.dir / "slave.log") + read_text(r.dir / "slave2.log");
    EXPECT_NE(slaves.find(dyn ? "does not hold the data the master staged" : "does not hold the case the master staged"),
              std::string::npos)
        << slaves;
    EXPECT_NE(slaves.find(" Not read: "), std::string::npos) << slaves;
    const std::string master = read_text(r.dir / "master.log");
    EXPECT_NE(master.find("Error(DSA): The assessment is incomplete:"), std::string::npos) << master;
  }
}

TEST(DsaUnderLauncher, DynamicListOnThreeProcessesEqualsTheLocalRuns) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "tsa1", 180);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(r.dir / "tsa1_same")) << r.output;
}

// The security region of two line outages over eight directions: the same
// report, row for row and number for number, with one slave and with three.
TEST(DsaUnderLauncher, StaticRegionIsTheSameOnOneAndOnThreeSlaves) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult one = launch(2, "DsaUnderLauncher.ChildRun", "vsa2", 240, {"-disable-auto-cleanup"});
  ASSERT_EQ(one.status, 0) << one.output;
  const std::string first = read_text(one.dir / "vsa2_region");
  const LaunchResult three = launch(4, "DsaUnderLauncher.ChildRun", "vsa2", 240, {"-disable-auto-cleanup"});
  ASSERT_EQ(three.status, 0) << three.output;
  const std::string second = read_text(three.dir / "vsa2_region");
  EXPECT_EQ(first, second);
  // Three fixed rows, then rows of the eight directions.
  EXPECT_GE(std::count(first.begin(), first.end(), '\n'), 3 + 8) << first;
}

// The dynamic region of one fault over four directions, the same with one
// slave and with three.
TEST(DsaUnderLauncher, DynamicRegionIsTheSameOnOneAndOnThreeSlaves) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult one = launch(2, "DsaUnderLauncher.ChildRun", "dsa2", 240, {"-disable-auto-cleanup"});
  ASSERT_EQ(one.status, 0) << one.output;
  const std::string first = read_text(one.dir / "dsa2_region");
  const LaunchResult three = launch(4, "DsaUnderLauncher.ChildRun", "dsa2", 240, {"-disable-auto-cleanup"});
  ASSERT_EQ(three.status, 0) << three.output;
  EXPECT_EQ(first, read_text(three.dir / "dsa2_region"));
  EXPECT_GE(std::count(first.begin(), first.end(), '\n'), 3 + 4) << first;
}

// The thermal edges of a region whose only rated branch is 1-5 (200 MVA),
// with line 1-2 out: on one slave, where each task after the first takes
// the operating point's result from an earlier task, and on eight, where
// every task solves it itself. Each crossing names 1-5, and the outage case
// solved by Newton at the crossing's generation loads 1-5 to its rating.
TEST(DsaUnderLauncher, ThermalEdgesNameTheLimitingBranchHoweverTheTasksFall) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  for (int n : {2, 9}) {
    SCOPED_TRACE(n);
    const LaunchResult r = launch(n, "DsaUnderLauncher.ChildRun", "vsa2_thermal", 240, {"-disable-auto-cleanup"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(read_text(r.dir / "thermal_region"));
    int crossings = 0;
    std::string direction, kind, label;
    double loading = 0.0;
    while (in >> direction >> kind >> label >> loading) {
      ++crossings;
      EXPECT_EQ(label, "1-5#1") << direction << " " << kind;
      // Within the search's resolution: a fiftieth of the diagonal of the
      // G1-G2 range (1.8 MW here) moves 1-5's loading by about 1 %.
      EXPECT_NEAR(loading, 100.0, 2.0) << direction << " " << kind;
    }
    // The directions that raise G1 or G2 lower the swing's output through
    // 1-5 and cross into the thermally secure part.
    EXPECT_GE(crossings, 3) << read_text(r.dir / "thermal_region");
  }
}

// A base case whose read ended with a warning (a network file with a record
// left out) is not assessed: a dated copy of the network file is kept,
// "Error(DSA): Unable to read file" is logged and no task is handed out.
TEST(DsaUnderLauncher, ABaseCaseReadWithAWarningIsNotAssessed) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(2, "DsaUnderLauncher.ChildRun", "warned_base", 60);
  ASSERT_EQ(r.status, 0) << r.output;
  // No task, one dated copy, the message and no other.
  EXPECT_EQ(read_text(r.dir / "warned_base"), "0 1 10") << r.output;
}

// Every run reads the remembered network file again and solves it: the
// second of two runs on an unchanged file counts, as read, the bus the file
// holds at 0.75 pu, as the first does.
TEST(DsaUnderLauncher, EveryRunReadsTheNetworkFileAgain) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(2, "DsaUnderLauncher.ChildRun", "reread_base", 120);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "reread_base"), "0 0 1 0 0 0 |0 0 1 0 0 0 |") << r.output;
}

// A severe status ends the master loop without the end-of-run lines; the
// run slot is given back all the same, and the session ends.
TEST(DsaUnderLauncher, ASevereStatusEndsTheLoopWithoutTheEndOfRunLines) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(2, "DsaUnderLauncher.ChildRun", "severe_start", 60);
  ASSERT_NE(r.status, -1) << "the session did not end\n" << r.output;
  EXPECT_EQ(read_text(r.dir / "severe_start"), "001 0 -1") << r.output;
}

// A run whose method cannot start (a region search without transfer groups)
// has told the slaves of the run: the session still ends, every process with it.
TEST(DsaUnderLauncher, ARunThatCannotStartLetsTheSessionEnd) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "nogroups", 60);
  ASSERT_NE(r.status, -1) << "the session did not end\n" << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "start_result"), "2") << r.output;
  const std::string log = read_text(r.dir / "master.log") + r.output;
  EXPECT_NE(log.find("Error(DSA): The transfer groups have no members"), std::string::npos) << log;
}

// A region run with no definitions file remembered cannot read the file
// again: the start ends with 2, the master says the data are invalid, and
// the session ends.
TEST(DsaUnderLauncher, ARegionRunWithoutADefinitionsFileSaysTheDataAreInvalid) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "nodefinitions", 60);
  ASSERT_NE(r.status, -1) << "the session did not end\n" << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "start_result"), "2") << r.output;
  const std::string log = read_text(r.dir / "master.log");
  EXPECT_NE(log.find("Error(DSA): DSA data is invalid"), std::string::npos) << log;
}

// The flow the script line's failure message recommends: SAVE the case,
// then the DSA line. The master reads the saved case again for the run;
// the direction count of the line holds for the run all the same (eight
// directions, two outages: sixteen tasks).
TEST(DsaUnderLauncher, TheDirectionsOfTheLineHoldAfterTheCaseIsSaved) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "saved_directions", 240, {"-disable-auto-cleanup"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "directions"), "ran 16 16 0") << r.output;
  // A run whose every task brought its result ends with no count line.
  const std::string log = read_text(r.dir / "master.log");
  EXPECT_NE(log.find("Total DPS Processing Time"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tasks:"), std::string::npos) << log;
  EXPECT_EQ(log.find("incomplete"), std::string::npos) << log;
  EXPECT_EQ(r.output.find("search directions: at least 4 are needed"), std::string::npos) << r.output;
}

// A user's own "assessment_case.sav" and "assessment.dyn" in the shared
// folder come out of a session of a dynamic and a static run as they went
// in; the files the master staged beside them are gone with the session.
TEST(DsaUnderLauncher, AUsersFilesOfTheStagedNamesOutliveTheSession) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "user_files", 120, {"-disable-auto-cleanup"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "user_files"), "1 2") << r.output;
  EXPECT_EQ(read_text(r.dir / "assessment_case.sav"), "the user's own case\n");
  EXPECT_EQ(read_text(r.dir / "assessment.dyn"), "the user's own models\n");
  EXPECT_FALSE(std::filesystem::exists(r.dir / "assessment_case_2.sav"));
  EXPECT_FALSE(std::filesystem::exists(r.dir / "assessment_2.dyn"));
  EXPECT_NE(read_text(r.dir / "master.log").find("is not the program's own"), std::string::npos);
}

// The launcher is told not to end every process when one dies, as the
// README says an assessment run must be started.
TEST(DsaUnderLauncher, AKilledSlaveCostsItsTaskOnly) {
  if (!launcher_known()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  const LaunchResult r = launch(3, "DsaUnderLauncher.ChildRun", "kill", 120, {"-disable-auto-cleanup"});
  ASSERT_NE(r.status, -1) << "the run did not end in time\n" << r.output;
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_EQ(read_text(r.dir / "summary"), "5 1") << r.output;
  int failed = 0, done = 0;
  for (int k = 1; k <= 6; ++k) {
    const bool f = std::filesystem::exists(r.dir / ("failed_" + std::to_string(k)));
    const bool d = std::filesystem::exists(r.dir / ("done_" + std::to_string(k)));
    EXPECT_NE(f, d) << k;
    failed += f ? 1 : 0;
    done += d ? 1 : 0;
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(done, 5);
  EXPECT_NE(read_text(r.dir / "master.log").find("Error(DSA): The assessment is incomplete:     1 of     6 tasks"),
            std::string::npos)
      << read_text(r.dir / "master.log");
  // No process of the run is left.
  for (int rank = 0; rank < 3; ++rank) {
    const long pid = testmpi::traced_pid(r.dir, rank);
    ASSERT_GT(pid, 0) << rank;
    // The launcher has returned; a worker ends with its guardian, within moments.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << rank << " " << pid;
  }
  const std::string log = read_text(r.dir / "master.log");
  EXPECT_NE(log.find("Slave process   2 lost"), std::string::npos) << log;
  EXPECT_NE(log.find("failed on process"), std::string::npos) << log;
  EXPECT_NE(log.find("ending every process of the run"), std::string::npos) << log;
}

// The generator limit counts of the case statistics: PV and swing buses
// only, below a lower limit by more than 0.001 pu, above an upper limit by
// more than 1000 pu. Counted by hand: bus 4 below Pmin, bus 2 above Pmax and
// Qmax by more than 1000, bus 1 below Qmin; bus 1 just over its Pmax and the
// PQ bus 3 far below its Pmin are not counted.
TEST(DsaStatistics, GeneratorLimitCountsTakeOnlyPvAndSwingBusesOutsideTheirThresholds) {
  gentest::reset_case();
  const int b1 = gentest::add_bus(1, 3);
  const int b2 = gentest::add_bus(2, 2);
  const int b3 = gentest::add_bus(3, 0);
  const int b4 = gentest::add_bus(4, 2);
  for (int n = 1; n <= 4; ++n) gentest::add_unit(n, {.pmin = 0.2, .pmax = 1.0, .qmin = -0.5, .qmax = 0.5});
  for (int i : {b1, b2, b3, b4}) {
    GEN[i].PG = 0.5;
    GEN[i].QG = 0.0;
  }
  GEN[b1].PG = GEN[b1].PMAX + 1e-9;
  GEN[b1].QG = GEN[b1].QMIN - 0.01;
  GEN[b2].PG = GEN[b2].PMAX + 1000.5;
  GEN[b2].QG = GEN[b2].QMAX + 1002.0;
  GEN[b3].PG = GEN[b3].PMIN - 1.0;
  GEN[b4].PG = GEN[b4].PMIN - 0.01;
  ui::MSGWIN_CLEAR();
  DSA_CASE_STATISTICS(false);
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  const auto head = std::find(lines.begin(), lines.end(), " Pg < Pmin   Pg > Pmax   Qg < Qmin   Qg > Qmax");
  ASSERT_NE(head, lines.end());
  ASSERT_NE(head + 1, lines.end());
  EXPECT_EQ(*(head + 1), "         1           1           1           1");
}

}  // namespace
}  // namespace kelvora
