// The tasks of the contingency-list methods as a slave runs them, in this
// process: static tasks against the local contingency run (results, and the
// factor order they share), a dynamic task against the local simulation of
// the same contingency (its end time), and the files the master stages for
// its slaves beside a user's files of the same names.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../dynamics/ctg_fixture.h"
#include "../fixtures/ieee14_machines.h"
#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "network/branch/branch.h"
#include "network/load/load.h"
#include "platform/rt/safe_file.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/cpf_tasks.h"
#include "services/dispatch/dsa_hooks.h"
#include "services/dispatch/pfctg_run.h"
#include "services/dispatch/tds_run.h"
#include "services/dsa_methods.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with it; the message words put back.
class SlaveTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvora_slavetasks_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    PRM_SET_DEFAULTS();
    method_ = DSA_METHOD_CODE.load();
    hooks_ = DSA_HOOKS;
  }
  void TearDown() override {
    DSA_CASE_NEW_RUN();
    DSA_CASE_FORGET();
    int freed = 0;
    PFJ_FREE(freed, L_TRUE);
    DSA_HOOKS = hooks_;
    DSA_METHOD_CODE = method_;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // The case in memory saved as the run's binary case file and told to this
  // process as the master tells a slave at the start of a run.
  void stage(int method) {
    int status = 0;
    CASE_FILE_SAVE(status, path("case.sav"));
    ASSERT_EQ(status, 0);
    FILE_KIND_REMEMBER("SAV", path("case.sav"));
    std::uint64_t stamp = 0;
    ASSERT_TRUE(SAV_FILE_STAMP(path("case.sav"), stamp));
    DSA_METHOD_CODE = method;
    DSA_CASE_NEW_RUN();
    DSA_CASE_STAGED(path("case.sav"), stamp);
  }
  fs::path dir_;
  int method_ = 0;
  DsaHooks hooks_;
};

struct Outcome {
  int state = 0, nvhigh = 0, nvlow = 0, ndv = 0, ndqg = 0, nload = 0;
  std::vector<double> values;
  std::vector<int> buses;
};

Outcome outcome_of(int k) {
  const PFCTG_REC& c = PFCTG[k];
  Outcome o{c.SOLSTATE, c.NVHIGH, c.NVLOW, c.NDV, c.NDQG, c.NLOADING, {}, {}};
  for (int j = 0; j < c.NVLOW; ++j) o.values.push_back(c.REP[static_cast<std::size_t>(j)].VLOW);
  for (int j = 0; j < c.NVHIGH; ++j) o.values.push_back(c.REP[static_cast<std::size_t>(j)].VHIGH);
  for (int j = 0; j < c.NDV; ++j) {
    o.values.push_back(c.REP[static_cast<std::size_t>(j)].DV);
    o.buses.push_back(c.REP[static_cast<std::size_t>(j)].BUSDV.main);
  }
  for (int j = 0; j < c.NDQG; ++j) o.values.push_back(c.REP[static_cast<std::size_t>(j)].DQG);
  for (int j = 0; j < c.NLOADING; ++j) o.values.push_back(c.REP[static_cast<std::size_t>(j)].LOADING);
  return o;
}

void expect_same(const Outcome& slave, const Outcome& local, int k, const char* which) {
  EXPECT_EQ(slave.state, local.state) << which << k;
  EXPECT_EQ(slave.nvhigh, local.nvhigh) << which << k;
  EXPECT_EQ(slave.nvlow, local.nvlow) << which << k;
  EXPECT_EQ(slave.ndv, local.ndv) << which << k;
  EXPECT_EQ(slave.ndqg, local.ndqg) << which << k;
  EXPECT_EQ(slave.nload, local.nload) << which << k;
  EXPECT_EQ(slave.buses, local.buses) << which << k;
  ASSERT_EQ(slave.values.size(), local.values.size()) << which << k;
  for (std::size_t i = 0; i < local.values.size(); ++i) {
    EXPECT_NEAR(slave.values[i], local.values[i], 1e-8) << which << k << " value " << i;
  }
}

// A slave's tasks of one run come in any order, one at a time: each must give
// the local run's result for its contingency (an islanding outage among them), and, as the contingencies of
// the local run share the factor order of the first, so do the tasks: a
// slave that ordered its factor anew for each task (a new solver store, a
// restored case whose Jacobian lost its outaged branches) pays for it in
// every task of a large case.
TEST_F(SlaveTasks, StaticTasksGiveTheLocalResultsOnTheLocalRunsFactorOrders) {
  PRM_MISMATCH_TOL = 1e-11;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee30cdf.iee", network, true), 0);
  std::ofstream(dir_ / "list.ctg") << "L1_2\n BRANCH 1 2 1\n END\n"
                                      "L2_4\n BRANCH 2 4 1\n END\n"
                                      "L6_8\n BRANCH 6 8 1\n END\n"
                                      "L10_21\n BRANCH 10 21 1\n END\n"
                                      "L15_23\n BRANCH 15 23 1\n END\n"
                                      "L27_29\n BRANCH 27 29 1\n END\n"
                                      "L25_26\n BRANCH 25 26 1\n END\n";
  ASSERT_LT(CASE_FILE_OPEN_NAMED(path("list.ctg"), network, true), 6000);
  ASSERT_EQ(PFCTG_NUMBER, 7);
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(stage(DSA_VSA0));
  const std::int64_t before_local = PFJ_ORDERINGS_COMPUTED;
  // What the local run puts back between its contingencies whatever they are.
  static int local_changeable = -1;
  PFCTG_CASE_HOOK = [](int, int) { local_changeable = PFCTG_RUN_CHANGEABLE_BRANCHES(); };
  PFCTG_ANALYSIS_RUN(false, status);
  PFCTG_CASE_HOOK = nullptr;
  ASSERT_LT(status, 9000);
  ASSERT_GE(local_changeable, 0);
  ASSERT_LT(local_changeable, BRANCH_COUNT);
  const std::int64_t local_orders = PFJ_ORDERINGS_COMPUTED - before_local;
  std::vector<Outcome> local(8);
  int converged = 0;
  for (int k = 1; k <= 7; ++k) {
    local[static_cast<std::size_t>(k)] = outcome_of(k);
    converged += PFCTG[k].SOLSTATE == PFCTG_CONVERGED && PFCTG[k].NDV > 0 ? 1 : 0;
  }
  // Solved outages with ranked changes, or the comparison proves little.
  ASSERT_GE(converged, 4);
  for (const char* which : {"first run ", "second run "}) {
    for (int k = 1; k <= 7; ++k) {
      PFCTG_CLEAR_COUNTS(k);
      PFCTG[k].SOLSTATE = PFCTG_NOT_SOLVED;
    }
    // The next run of the same case: the slave keeps what it holds.
    DSA_CASE_NEW_RUN();
    std::uint64_t stamp = 0;
    ASSERT_TRUE(SAV_FILE_STAMP(path("case.sav"), stamp));
    DSA_CASE_STAGED(path("case.sav"), stamp);
    const std::int64_t before = PFJ_ORDERINGS_COMPUTED;
    for (int k : {4, 1, 6, 2, 5, 3}) {
      PF_RUN_SAVED_CASE(k, status);
      EXPECT_LT(status, 9000) << which << k;
      expect_same(outcome_of(k), local[static_cast<std::size_t>(k)], k, which);
    }
    // The case read from the staged file carries no control states: its
    // branches held as the local run's base case holds them, or every one
    // is put back, checked and prepared in every task.
    EXPECT_EQ(PFCTG_RUN_CHANGEABLE_BRANCHES(), local_changeable) << which;
    const std::int64_t orders = PFJ_ORDERINGS_COMPUTED - before;
    if (std::string(which) == "first run ") {
      EXPECT_EQ(orders, local_orders) << "the tasks order their factor as often as the local run";
    } else {
      EXPECT_EQ(orders, 0) << "the case held from the run before keeps its factor order";
    }
    // The outage that leaves bus 26 alone, and a task after it: the base
    // case comes back whole.
    for (int k : {7, 4}) {
      PF_RUN_SAVED_CASE(k, status);
      EXPECT_LT(status, 9000) << which << k;
      expect_same(outcome_of(k), local[static_cast<std::size_t>(k)], k, which);
    }
    // A task of no contingency of the list fails alone; the next is served
    // from the case as it was.
    PF_RUN_SAVED_CASE(8, status);
    EXPECT_EQ(status, status::PFCTG_NOT_FOUND) << which;
    PF_RUN_SAVED_CASE(2, status);
    expect_same(outcome_of(2), local[2], 2, which);
  }
}

// A security-region task whose starting power flow does not converge runs
// no search and hands back the solver's own status; only the static one
// says so.
TEST_F(SlaveTasks, ARegionTaskWhoseStartDoesNotSolveRunsNothing) {
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  std::ofstream(dir_ / "classical.dyn") << testdata::kIeee14ClassicalMachines;
  ASSERT_LT(CASE_FILE_OPEN_NAMED(path("classical.dyn"), network, true), 7000);
  // Ten times the load: no solution for the Newton to find.
  for (int u = 1; u <= LOADUNIT_COUNT; ++u) {
    LOADUNIT[u].PL *= 10.0;
    LOADUNIT[u].QL *= 10.0;
  }
  LOAD_SUM_UNITS_ALL();
  ASSERT_NO_FATAL_FAILURE(stage(DSA_VSA2));
  FILE_KIND_REMEMBER("DYN", path("classical.dyn"));
  // The static task says why it stops, the dynamic one ends without a word;
  // neither brings a result, and both hand back the solver's status.
  const struct {
    const char* what;
    void (*task)(int&);
    bool says_so;
  } tasks[] = {
      {"static region task", CPF_TASK_INIT_PF, true},
      {"dynamic region task", CPF_TASK_PREPARE, false},
  };
  const std::string message = "Error: Initiallization Power Flow does not converge";
  for (const auto& t : tasks) {
    SCOPED_TRACE(t.what);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    DSA_RESULT_READY = false;
    int status = -1;
    t.task(status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(DSA_RESULT_READY);
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), message) != lines.end(), t.says_so);
  }
}

// The end time of a dynamic contingency list travels in the run's case file:
// a slave whose own setting says otherwise (its parameter file's 15 s)
// simulates each task to the end time of the run, taking the steps the local
// simulation takes.
TEST_F(SlaveTasks, ADynamicTaskSimulatesToTheEndTimeOfItsRun) {
  PRM_MISMATCH_TOL = 1e-11;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  std::ofstream(dir_ / "classical.dyn") << testdata::kIeee14ClassicalMachines;
  ASSERT_LT(CASE_FILE_OPEN_NAMED(path("classical.dyn"), network, true), 7000);
  ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAR", EXTNUM{14, 0}, 0.001, 0.1, 0.2);
  int status = 0;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  int handed = 0;
  DSA_HOOKS.method_message = [&handed](int, int, int, int) { ++handed; };
  std::vector<long> steps;
  for (double end : {200.0, 5000.0}) {
    TDS_TOTAL_TIME = end;
    TDSCTG_SET_CURRENT_INDEX(1);
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0) << end;
    ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME) << end;
    ASSERT_GE(TDS_TIME, end - 1e-9) << end;
    const long local_steps = TDS_RUN_SUMMARY.steps;
    ASSERT_NO_FATAL_FAILURE(stage(DSA_TSA1));
    TDS_TOTAL_TIME = 15.0;
    TDS_TIME = 0.0;
    handed = 0;
    TDS_RUN_DSA(1, status);
    EXPECT_EQ(status, 0) << end;
    EXPECT_EQ(handed, 1) << end;
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME) << end;
    EXPECT_GE(TDS_TIME, end - 1e-9) << end;
    // The worker solves the base case again, which moves it by round-off:
    // the run takes its steps where the local run does, give or take a few.
    EXPECT_NEAR(TDS_RUN_SUMMARY.steps, local_steps, 0.01 * local_steps) << end;
    steps.push_back(local_steps);
  }
  EXPECT_GT(steps[1], steps[0]) << "a longer run takes more steps, or the end time proves nothing";
}

// ============================================================ staged files

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool shown(const std::string& text) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The user keeps an "assessment_case.sav" and an "assessment.dyn" of their
// own in the shared folder: the master stages the run's files under free
// names beside them and says so, serves the session's later runs from those
// names, and removes them (and only them) at the end of the session. With
// every name taken it stages nothing and says why.
TEST_F(SlaveTasks, AUsersFilesOfTheStagedNamesAreNeverWrittenOver) {
  const fs::path shared = dir_ / "shared", other = dir_ / "other";
  fs::create_directories(shared);
  fs::create_directories(other);
  const auto put = [](const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; };
  put(shared / "assessment_case.sav", "the user's own case\n");
  put(shared / "assessment.dyn", "the user's own models\n");
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  put(other / "models.dyn", testdata::kIeee14ClassicalMachines);
  FILE_KIND_REMEMBER("DYN", (other / "models.dyn").string());
  const FText<256> kept = DSA_SHARED_FOLDER;
  DSA_SHARED_FOLDER = shared.string();
  DSA_METHODS_INSTALL();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();

  // The slaves are told the dynamic data's name before it is placed.
  EXPECT_EQ(DSA_FILE_HOOKS.name("DYN"), "assessment_2.dyn");
  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_EQ(text_of(shared / "assessment_case.sav"), "the user's own case\n");
  EXPECT_EQ(text_of(shared / "assessment.dyn"), "the user's own models\n");
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "assessment_case_2.sav").string());
  EXPECT_TRUE(DSA_FILE_IS_STAGED_CASE((shared / "assessment_case_2.sav").string()));
  EXPECT_EQ(text_of(shared / "assessment_2.dyn"), testdata::kIeee14ClassicalMachines);
  EXPECT_TRUE(shown("Warning(DSA): assessment_case.sav in the shared folder is not the program's own"));
  EXPECT_TRUE(shown("Warning(DSA): assessment.dyn in the shared folder is not the program's own"));

  // The next run of the session: the same names, nothing new beside them.
  FILE_KIND_REMEMBER("DYN", (other / "models.dyn").string());
  EXPECT_EQ(DSA_FILE_HOOKS.name("DYN"), "assessment_2.dyn");
  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_FALSE(fs::exists(shared / "assessment_case_3.sav"));
  EXPECT_FALSE(fs::exists(shared / "assessment_3.dyn"));

  DSA_STAGED_FILES_REMOVE();
  EXPECT_FALSE(fs::exists(shared / "assessment_case_2.sav"));
  EXPECT_FALSE(fs::exists(shared / "assessment_2.dyn"));
  EXPECT_EQ(text_of(shared / "assessment_case.sav"), "the user's own case\n");
  EXPECT_EQ(text_of(shared / "assessment.dyn"), "the user's own models\n");

  // Every name the program would take is the user's: nothing is staged.
  for (int i = 2; i <= 99; ++i) put(shared / ("assessment_case_" + std::to_string(i) + ".sav"), "kept\n");
  int status = 0;
  CASE_FILE_SAVE(status, (other / "base.sav").string());
  ASSERT_EQ(status, 0);
  FILE_KIND_REMEMBER("SAV", (other / "base.sav").string());
  ui::MSGWIN_CLEAR();
  EXPECT_FALSE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(shown("Error(DSA): assessment_case.sav and its alternatives up to assessment_case_99.sav"));
  EXPECT_EQ(text_of(shared / "assessment_case.sav"), "the user's own case\n");
  for (int i = 2; i <= 99; ++i) EXPECT_EQ(text_of(shared / ("assessment_case_" + std::to_string(i) + ".sav")), "kept\n");
  DSA_STAGED_FILES_REMOVE();
  DSA_SHARED_FOLDER = kept;
}

// The IEEE 14-bus case open with its dynamic data in other, and shared the
// assessment's shared folder: the folder set before is given back.
FText<256> open_case_to_stage(const fs::path& shared, const fs::path& other) {
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
  std::ofstream(other / "models.dyn", std::ios::binary) << testdata::kIeee14ClassicalMachines;
  FILE_KIND_REMEMBER("DYN", (other / "models.dyn").string());
  const FText<256> kept = DSA_SHARED_FOLDER;
  DSA_SHARED_FOLDER = shared.string();
  DSA_METHODS_INSTALL();
  return kept;
}

// The shared folder is one every user may write to (mode 1777). Before the
// run another user planted a link to nothing under "assessment.dyn" (the
// staged data would be written at its target) and one to nothing under
// "assessment_case.sav" (which stopped every assessment there): both are
// left as they are, the run stages under names of its own beside them, and
// nothing is written where the links point.
TEST_F(SlaveTasks, LinksPlantedInTheSharedFolderAreNeverFollowed) {
  const fs::path shared = dir_ / "shared", other = dir_ / "other";
  fs::create_directories(shared);
  fs::create_directories(other);
  ::chmod(shared.c_str(), 01777);
  fs::create_symlink(other / "planted.dyn", shared / "assessment.dyn");
  fs::create_symlink(other / "planted.sav", shared / "assessment_case.sav");
  const FText<256> kept = open_case_to_stage(shared, other);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();

  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "assessment_case_2.sav").string());
  EXPECT_EQ(text_of(shared / "assessment_2.dyn"), testdata::kIeee14ClassicalMachines);
  EXPECT_FALSE(fs::exists(other / "planted.dyn"));
  EXPECT_FALSE(fs::exists(other / "planted.sav"));
  EXPECT_TRUE(fs::is_symlink(shared / "assessment.dyn"));
  EXPECT_TRUE(fs::is_symlink(shared / "assessment_case.sav"));
  EXPECT_TRUE(shown("Warning(DSA): assessment.dyn in the shared folder is not the program's own"));

  // A link put under the session's own name between two runs is not
  // written through either: the next run takes another name.
  fs::remove(shared / "assessment_2.dyn");
  fs::create_symlink(other / "planted.dyn", shared / "assessment_2.dyn");
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_FALSE(fs::exists(other / "planted.dyn"));
  EXPECT_TRUE(fs::is_symlink(shared / "assessment_2.dyn"));
  EXPECT_EQ(text_of(shared / "assessment_3.dyn"), testdata::kIeee14ClassicalMachines);

  DSA_STAGED_FILES_REMOVE();
  EXPECT_TRUE(fs::is_symlink(shared / "assessment_2.dyn"));
  EXPECT_FALSE(fs::exists(shared / "assessment_3.dyn"));
  EXPECT_FALSE(fs::exists(shared / "assessment_case_2.sav"));
  DSA_SHARED_FOLDER = kept;
}

// An assessment ended by a signal removes its staged files; one that ended
// unseen (killed outright) leaves them with their markers, and the next run
// knows them for staged files, removes them and stages under the same
// names: no "_2", "_3", ... piles up. A file of the user under a staged
// name, or one a run that still goes on staged, stays.
TEST_F(SlaveTasks, StagedFilesOfARunThatEndedAreRemovedOrTakenAgain) {
  const fs::path shared = dir_ / "shared", other = dir_ / "other";
  fs::create_directories(shared);
  fs::create_directories(other);
  const FText<256> kept = open_case_to_stage(shared, other);
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shared)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // An earlier run in a process of its own, which stages and then ends
  // by the signal (sig > 0) or unseen (sig 0).
  const auto earlier_run = [&](int sig) {
    const pid_t child = ::fork();
    if (child == 0) {
      rt::SIGNAL_CLEANUP_INSTALL();
      if (!DSA_SAVE_CASE_FOR_SLAVES() || !DSA_PLACE_DYNAMIC_DATA()) ::_exit(3);
      if (sig != 0) ::kill(::getpid(), sig);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  };
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const int status = earlier_run(sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
  const int status = earlier_run(0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(entries(), (std::vector<std::string>{"assessment.dyn", "assessment.dyn.kelvora-staged",
                                                 "assessment_case.sav", "assessment_case.sav.kelvora-staged"}));
  ui::MSGWIN_CLEAR();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "assessment_case.sav").string());
  EXPECT_TRUE(DSA_FILE_IS_STAGED_CASE((shared / "assessment_case.sav").string()));
  EXPECT_TRUE(shown("assessment_case.sav was left in the shared folder by an earlier run that ended: removed"));
  DSA_STAGED_FILES_REMOVE();
  EXPECT_EQ(entries(), std::vector<std::string>{});

  // The marker alone does not make a file staged: a file of the user put in
  // the staged file's place stays, and so does the name of a run that still
  // goes on (this test's parent process stands for it).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  char host[256] = {};
  ::gethostname(host, sizeof(host) - 1);
  std::ofstream(shared / "assessment.dyn") << "the user's own models\n";
  std::ofstream(shared / "assessment.dyn.kelvora-staged") << "kelvora-staged " << host << ' ' << gone << "\n1 1\n";
  std::ofstream(shared / "assessment_case.sav.kelvora-staged") << "kelvora-staged " << host << ' ' << ::getppid() << '\n';
  EXPECT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  EXPECT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), (shared / "assessment_case_2.sav").string());
  EXPECT_EQ(text_of(shared / "assessment_2.dyn"), testdata::kIeee14ClassicalMachines);
  EXPECT_EQ(text_of(shared / "assessment.dyn"), "the user's own models\n");
  DSA_STAGED_FILES_REMOVE();
  EXPECT_EQ(entries(), (std::vector<std::string>{"assessment.dyn", "assessment.dyn.kelvora-staged",
                                                 "assessment_case.sav.kelvora-staged"}));
  DSA_SHARED_FOLDER = kept;
}

// The staged copies are the run's own: the network and dynamic data files the
// user opened stay the remembered ones (the status bar's NTW field names the
// network file, unchanged or edited).
TEST_F(SlaveTasks, TheStagedCopiesStandInForTheUsersFilesWithoutTakingTheirNames) {
  const fs::path shared = dir_ / "shared", own = dir_ / "own";
  fs::create_directories(shared);
  fs::create_directories(own);
  const fs::path network = own / "ieee14.iee", models = own / "models.dyn";
  fs::copy_file(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network);
  std::ofstream(models) << testdata::kIeee14ClassicalMachines;
  bool read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(network.string(), read, true), 0);
  FILE_KIND_REMEMBER("DYN", models.string());
  FILE_KIND_MARK_EDITED("PFD");
  const FText<256> kept = DSA_SHARED_FOLDER;
  DSA_SHARED_FOLDER = shared.string();
  DSA_METHODS_INSTALL();

  ASSERT_TRUE(DSA_SAVE_CASE_FOR_SLAVES());
  ASSERT_TRUE(DSA_PLACE_DYNAMIC_DATA());
  const std::string staged = (shared / "assessment_case.sav").string();
  EXPECT_EQ(FILE_KIND_NAME("SAV").trimmed(), staged);
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), network.string());
  EXPECT_EQ(FILE_KIND_NAME("DYN").trimmed(), models.string());
  EXPECT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_TRUE(FILE_KIND_EDITED("PFD"));  // the staging saved no edit of the user's
  EXPECT_EQ(ui::STATUS_BAR_TEXT(2).find("assessment_case"), std::string::npos) << ui::STATUS_BAR_TEXT(2);
  EXPECT_EQ(text_of(shared / "assessment.dyn"), testdata::kIeee14ClassicalMachines);

  DSA_STAGED_FILES_REMOVE();
  DSA_SHARED_FOLDER = kept;
}

}  // namespace
}  // namespace kelvora
