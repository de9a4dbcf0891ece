// A process of a distributed assessment lost while the headless program runs
// a script under the MPI launcher: a slave's worker, a slave's launched
// process or the master's worker killed (SIGKILL) or stopped (SIGSTOP) at
// points of VSA0, TSA1 and VSA2 runs. Every run ends within its time-out
// and a margin, the tasks of the healthy slaves complete, only the lost
// process's task fails, a master that is not the lost process goes on to the
// script's SAVE, and no process of the run is left.
//
// KELVORA_LOST_PROCESS_REPEATS runs every case more times (the kill points
// move on with each round); --gtest_repeat does the same.
// KELVORA_LOST_PROCESS_ROUND sets the first round, KELVORA_LOST_PROCESS_POINTS
// the kill points (milliseconds into the run, -1 for start-up, -2 for the
// end of the job, blank apart).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../dynamics/ctg_fixture.h"
#include "../fixtures/ieee14_machines.h"
#include "../fixtures/mpi_launch.h"
#include "assessment/dsa_tasks.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "platform/rt/sanitizers.h"

extern char** environ;

#if !defined(KELVORA_HEADLESS_PROGRAM)
#define KELVORA_HEADLESS_PROGRAM ""
#endif

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimeout = 3;         // TIMEOUT= of the DSA lines (s)
constexpr int kMarginSeconds = 15;  // beyond it, on a machine shared and loaded
constexpr int kProcesses = 4;

fs::path data_dir() { return fs::temp_directory_path() / ("kelvora_lost_data_" + std::to_string(::getpid())); }

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cases' data, made once, each run long enough (about a second here)
// for the kill points to fall inside it: IEEE 118 with the outage of every
// branch eight times over (VSA0), IEEE 14 with classical machines and 120
// faults each simulated 10 s (TSA1), IEEE 14 with two transfer groups, two
// outages and 360 directions (VSA2).
void write_data(const fs::path& dir) {
  fs::create_directories(dir);
  PRM_SET_DEFAULTS();
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee118cdf.iee", network, true), 0);
  fs::copy_file(std::string(KELVORA_TEST_DATA) + "/ieee118cdf.iee", dir / "ieee118.iee",
                fs::copy_options::overwrite_existing);
  {
    std::ofstream ctg(dir / "outages.ctg");
    for (int round = 1; round <= 8; ++round) {
      for (int b = 1; b <= BRANCH_COUNT; ++b) {
        ctg << "O" << round << "_" << b << "\n BRANCH " << BRANCH[b].FROMBUS.main << " " << BRANCH[b].TOBUS.main
            << " " << BRANCH[b].CKT.trimmed() << "\n END\n";
      }
    }
  }
  fs::copy_file(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", dir / "ieee14.iee",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED((dir / "ieee14.iee").string(), network, true), 0);
  std::ofstream(dir / "classical.dyn") << testdata::kIeee14ClassicalMachines;
  ASSERT_LT(CASE_FILE_OPEN_NAMED((dir / "classical.dyn").string(), network, true), 7000);
  constexpr int kFaults = 120;
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(kFaults);
  TDS_TOTAL_TIME = 10.0;
  for (int k = 1; k <= kFaults; ++k) {
    const std::string name = "F" + std::to_string(k);
    ctgtest::bus_fault(k, name.c_str(), EXTNUM{1 + k % 14, 0}, 0.001, 0.1, 0.1 + 0.01 * (1 + k % 30));
  }
  int status = 0;
  CASE_FILE_SAVE(status, (dir / "faults.evt").string());
  ASSERT_EQ(status, 0);
  // Bus 3 (a condenser) generating 20 MW, so that both transfer groups can move.
  {
    std::ifstream in(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    std::ofstream out(dir / "ieee14_g3.iee");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("   3 Bus 3", 0) == 0) line.replace(58, 9, "     20.0");
      out << line << "\n";
    }
  }
  std::ofstream(dir / "region.ctg") << "L1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n";
  std::ofstream(dir / "groups.def") << " GROUP 1 WEST\n     BUS      2\n     END\n GROUP 2 EAST\n     BUS      3\n"
                                       "     END\n GROUP 3 SWING\n     BUS      1\n     END\n END\n"
                                       " MONITOR\n SYSTEM 0.0 9999.0 BOTH\n END /\n";
}

std::string job_of(const std::string& method) {
  const std::string line = " TIMEOUT=" + std::to_string(kTimeout) + "\n";
  if (method == "VSA0") {
    return "OPEN ieee118.iee\nOPEN outages.ctg\nOPEN groups.def\nDSA VSA0" + line + "SAVE after.sav\nEND\n";
  }
  if (method == "TSA1") {
    return "OPEN ieee14.iee\nOPEN classical.dyn\nOPEN faults.evt\nOPEN groups.def\nDSA TSA1" + line +
           "SAVE after.sav\nEND\n";
  }
  return "OPEN ieee14_g3.iee\nOPEN region.ctg\nOPEN groups.def\nDSA VSA2 DIRECTIONS=360" + line +
         "SAVE after.sav\nEND\n";
}

// A run's folder, fresh, with the cases' data and the job of the method.
void prepare_run_dir(const fs::path& dir, const std::string& method) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& f : fs::directory_iterator(data_dir())) fs::copy_file(f.path(), dir / f.path().filename());
  std::ofstream(dir / "job.spt") << job_of(method);
}

enum class Target { SLAVE_WORKER, SLAVE_LAUNCHED, MASTER_WORKER };

const char* target_name(Target t) {
  switch (t) {
    case Target::SLAVE_WORKER: return "slave 2's worker";
    case Target::SLAVE_LAUNCHED: return "slave 2's launched process";
    case Target::MASTER_WORKER: return "the master's worker";
  }
  return "";
}

long parent_of(long pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 1));
  std::string state;
  long ppid = 0;
  in >> state >> ppid;
  return ppid;
}

bool alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }


struct Outcome {
  bool started = false, ended_in_time = false, none_left = false, saved = false;
  double seconds_after_signal = -1.0;
  int failed = -1, tasks = -1;  // tasks: known when some brought no result
  std::string master_log, output;
};

// Starts args in dir with the caller's environment less the variables
// named in drop, plus add; both output streams go to dir/launcher.out. With
// own_group, in a process group of its own. 0 when it could not start.
pid_t launch(const fs::path& dir, std::vector<std::string> args, const std::vector<std::string>& drop,
             std::vector<std::string> add, bool own_group) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    const bool dropped = std::any_of(drop.begin(), drop.end(), [&](const std::string& name) {
      return v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=';
    });
    if (!dropped) env_text.emplace_back(*e);
  }
  for (std::string& a : add) env_text.push_back(std::move(a));
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string output = (dir / "launcher.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  const auto before = fs::current_path();
  fs::current_path(dir);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
  fs::current_path(before);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return spawned == 0 ? pid : 0;
}

// The kill points: milliseconds after the run began, or one of these.
constexpr int kAtStartUp = -1;  // as soon as every process has started
constexpr int kAtTheEnd = -2;   // as the master ends its job and the library shuts down
// As soon as every process has started, with the master's worker held from
// its start while every guardian is ended, as the launcher ends them all
// when one is killed: the master asks for the slaves' names, and the slaves
// wait for that word, with no guardian left.
constexpr int kBeforeTheNames = -3;

bool runs_program(long pid);

// One run: the job under the launcher, the signal to the target point_ms
// after the run began, at start-up or at the end.
Outcome run_case(const fs::path& dir, const std::string& method, Target target, int sig, int point_ms) {
  Outcome out;
  prepare_run_dir(dir, method);
  // The run's own folder for the case files, whatever the caller set, and
  // the time-out every process knows from its start (a slave learns the DSA
  // line's only with the run's method).
  const pid_t launcher =
      launch(dir,
             {KELVORA_MPIEXEC, "-disable-auto-cleanup", "-n", std::to_string(kProcesses), KELVORA_HEADLESS_PROGRAM,
              "--headless", "job.spt"},
             {"KELVORA_DSA_FOLDER", "KELVORA_DSA_TIMEOUT", "KELVORA_DSA_TRACE"},
             {"KELVORA_DSA_TIMEOUT=" + std::to_string(kTimeout), "KELVORA_DSA_TRACE=" + dir.string()}, true);
  if (launcher == 0) return out;

  // Every process of the run: the workers named by their traces and their
  // launched processes (their parents).
  std::vector<long> pids;
  const auto start_limit = Clock::now() + std::chrono::seconds(60);
  std::vector<long> workers(kProcesses, 0);
  bool all = false;
  while (!all && Clock::now() < start_limit && waitpid(launcher, nullptr, WNOHANG) == 0) {
    all = true;
    for (int i = 0; i < kProcesses; ++i) {
      if (workers[static_cast<std::size_t>(i)] == 0) {
        workers[static_cast<std::size_t>(i)] = testmpi::traced_pid(dir, i);
        if (i == 0 && point_ms == kBeforeTheNames && workers[0] > 0) ::kill(static_cast<pid_t>(workers[0]), SIGSTOP);
      }
      all = all && workers[static_cast<std::size_t>(i)] > 0;
    }
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(point_ms == kBeforeTheNames ? 0 : 5));
  }
  for (long w : workers) {
    if (w <= 0) continue;
    pids.push_back(w);
    const long p = parent_of(w);
    if (p > 1) pids.push_back(p);
  }
  const long master = workers[0], slave2 = workers[2];
  const long victim = target == Target::MASTER_WORKER ? master
                      : target == Target::SLAVE_WORKER ? slave2
                                                       : parent_of(slave2);
  out.started = all && victim > 1;
  int wstatus = 0;
  bool launcher_done = false;
  auto reap = [&] {
    if (!launcher_done && waitpid(launcher, &wstatus, WNOHANG) == launcher) launcher_done = true;
    return launcher_done;
  };
  if (out.started && point_ms >= 0) {
    // The run has begun when the master logs its banner.
    while (Clock::now() < start_limit && !reap() &&
           read_text(dir / "master.log").find("Assessment Date and Time") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(point_ms));
  } else if (out.started && point_ms == kAtTheEnd) {
    while (Clock::now() < start_limit + std::chrono::seconds(60) && !reap() &&
           !testmpi::traced_phase(dir, 0, "finalize_begin")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const auto signalled = Clock::now();
  if (out.started) ::kill(static_cast<pid_t>(victim), sig);
  if (point_ms == kBeforeTheNames && workers[0] > 0) {
    // The launcher's doing when one is killed: every guardian ended, the
    // master going on only then.
    for (long w : workers) {
      const long guardian = parent_of(w);
      if (guardian > 1 && runs_program(guardian)) ::kill(static_cast<pid_t>(guardian), SIGKILL);
    }
    const auto limit = Clock::now() + std::chrono::seconds(2);
    for (bool guarded = true; guarded && Clock::now() < limit;) {
      guarded = false;
      for (long w : workers) guarded = guarded || (alive(w) && runs_program(parent_of(w)));
      if (guarded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(static_cast<pid_t>(workers[0]), SIGCONT);
  }
  const auto deadline = signalled + std::chrono::seconds(kTimeout + kMarginSeconds);
  // The run ends: the launcher returns and every process of the run is gone.
  for (;;) {
    reap();
    bool any = !launcher_done;
    for (long p : pids) any = any || alive(p);
    if (!any) {
      out.ended_in_time = true;
      out.none_left = true;
      break;
    }
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  out.seconds_after_signal = std::chrono::duration<double>(Clock::now() - signalled).count();
  // Whatever is left is ended here, stopped or not.
  for (long p : pids) {
    if (!alive(p)) continue;
    ::kill(static_cast<pid_t>(p), SIGKILL);
    ::kill(static_cast<pid_t>(p), SIGCONT);
  }
  ::kill(-launcher, SIGKILL);
  if (!launcher_done) waitpid(launcher, &wstatus, 0);
  out.master_log = read_text(dir / "master.log");
  out.output = read_text(dir / "launcher.out");
  out.saved = fs::exists(dir / "after.sav");
  // The master names a run that left tasks without a result, with their count.
  static const std::regex counts("assessment is incomplete: *([0-9]+) of *([0-9]+) tasks");
  std::smatch m;
  out.failed = 0;
  if (std::regex_search(out.master_log, m, counts)) {
    out.failed = std::atoi(m[1].str().c_str());
    out.tasks = std::atoi(m[2].str().c_str());
  }
  return out;
}

// The method message carries the run's time-out: a slave waits for the
// master's answers no longer than the master waits for the slave's word. A
// message of the method alone leaves the slave's own time-out.
TEST(DsaMethodMessage, CarriesTheRunsTimeOut) {
  const int command = DSA_COMMAND.load();
  const int timeout = DSA_TASK_TIMEOUT.load();
  struct Case {
    const char* text;  // blank: packed by the master
    int master_timeout, slave_before, slave_after, method;
  } cases[] = {
      {"", 42, 3600, 42, 5},
      {"", 1, 600, 1, 4},
      {"5", 0, 600, 600, 5},       // the method alone
      {"5 0", 0, 600, 600, 5},     // no time-out given
      {"5 abc", 0, 600, 600, 5},   // an unreadable one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    if (*c.text == '\0') {
      DSA_COMMAND.store(c.method);
      DSA_TASK_TIMEOUT.store(c.master_timeout);
      int length = 0, status = 0;
      DSA_MSG_PACK(MSG_METHOD, text, length, status);
      ASSERT_EQ(status, 0);
      ASSERT_EQ(length, DSA_MSG_LENGTH);
    } else {
      text = c.text;
      text.resize(DSA_MSG_LENGTH, ' ');
    }
    DSA_COMMAND.store(0);
    DSA_TASK_TIMEOUT.store(c.slave_before);
    int kind = MSG_METHOD, status = 0;
    DSA_MSG_UNPACK(kind, text, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kind, MSG_READY);
    EXPECT_EQ(DSA_COMMAND.load(), c.method);
    EXPECT_EQ(DSA_TASK_TIMEOUT.load(), c.slave_after);
  }
  DSA_COMMAND.store(command);
  DSA_TASK_TIMEOUT.store(timeout);
}

class DsaLostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { write_data(data_dir()); }
  static void TearDownTestSuite() { fs::remove_all(data_dir()); }
  void SetUp() override {
    if (std::string(KELVORA_MPIEXEC).empty()) GTEST_SKIP() << "no MPI launcher was found at configuration";
    if (std::string(KELVORA_HEADLESS_PROGRAM).empty()) GTEST_SKIP() << "the program is not built";
#if defined(KELVORA_UNDER_TSAN) || defined(KELVORA_UNDER_ASAN)
    // Each run lasts about a second in an optimised build and many times that
    // under a sanitizer, past the time-outs the runs are judged by.
    GTEST_SKIP() << "whole runs of several processes are beyond a sanitizer's pace";
#endif
    ASSERT_TRUE(fs::exists(data_dir() / "faults.evt")) << "the cases' data could not be written";
  }
};

// The cases that failed, said again after the test program's summary: a log
// that keeps only its end still names each case and what its run did.
std::vector<std::string>& failed_cases() {
  static std::vector<std::string> cases;
  return cases;
}

class FailedCasesSummary : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (failed_cases().empty()) return;
    std::string text = "Lost-process cases that failed:";
    for (const std::string& c : failed_cases()) text += " [" + c + "]";
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
};

const bool g_summary_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailedCasesSummary);
  return true;
}();

// One line of what a run did: its end, its counts and the master's errors.
std::string case_summary(const std::string& what, const Outcome& o) {
  std::ostringstream s;
  s << what << ": ended " << (o.ended_in_time ? "" : "not ") << "in time, " << o.seconds_after_signal
    << " s after the signal; " << (o.none_left ? "none left" : "processes left") << "; "
    << (o.saved ? "saved" : "not saved") << "; " << o.failed << " tasks without a result";
  std::istringstream log(o.master_log);
  std::string line;
  int errors = 0;
  while (std::getline(log, line) && errors < 3) {
    if (line.find("Error") == std::string::npos) continue;
    s << "; " << line.substr(0, 120);
    ++errors;
  }
  if (!o.output.empty())
    s << "; launcher's end: " << o.output.substr(o.output.size() - std::min<std::size_t>(o.output.size(), 240));
  std::string text = s.str();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::vector<int> kill_points() {
  const char* v = std::getenv("KELVORA_LOST_PROCESS_POINTS");
  std::vector<int> points;
  if (v != nullptr) {
    std::istringstream in(v);
    for (int p = 0; in >> p;) points.push_back(std::max(kAtTheEnd, p));
  }
  if (points.empty()) points = {kAtStartUp, 0, 40, 150, 400, 900, kAtTheEnd};
  return points;
}

// What every run must do: end in time with no process left and, where the
// master was not the lost process, go on to the SAVE with every task done
// or failed, and only the lost process's task failed.
void check_case(const Outcome& o, Target target) {
  if (!o.started) {
    ADD_FAILURE() << "the run did not start\n" << o.output;
    return;
  }
  EXPECT_TRUE(o.ended_in_time) << "not ended " << o.seconds_after_signal << " s after the signal\n"
                               << o.master_log << o.output;
  EXPECT_TRUE(o.none_left) << o.master_log;
  if (target == Target::MASTER_WORKER) return;
  // The master was not the lost process: its script goes on to the SAVE.
  EXPECT_TRUE(o.saved) << o.master_log << o.output;
  EXPECT_NE(o.master_log.find("Total DPS Processing Time"), std::string::npos) << o.master_log;
  if (target == Target::SLAVE_LAUNCHED) {
    // The worker of a launched process that was lost serves on.
    EXPECT_EQ(o.failed, 0) << o.master_log;
  } else {
    // A slave holds one task at a time.
    EXPECT_LE(o.failed, 1) << o.master_log;
    if (o.failed == 1) {
      EXPECT_NE(o.master_log.find("Slave process   2 lost"), std::string::npos) << o.master_log;
    }
  }
}

int repeats() {
  const char* v = std::getenv("KELVORA_LOST_PROCESS_REPEATS");
  const int n = v != nullptr ? std::atoi(v) : 1;
  return n > 0 ? n : 1;
}

TEST_F(DsaLostProcess, EveryRunEndsAndOnlyTheLostProcessesTaskFails) {
  // The kill points, in milliseconds after the run began, at start-up
  // (before the run) and at the end (in the library's shutdown); each round
  // moves every case on to the next point.
  const std::vector<int> points = kill_points();
  const int kPoints = static_cast<int>(points.size());
  // KELVORA_LOST_PROCESS_ROUND starts the rounds elsewhere (runs side by
  // side then try other points).
  static int round = std::getenv("KELVORA_LOST_PROCESS_ROUND") != nullptr
                         ? std::atoi(std::getenv("KELVORA_LOST_PROCESS_ROUND"))
                         : 0;
  const fs::path dir = fs::temp_directory_path() / ("kelvora_lost_run_" + std::to_string(::getpid()));
  double slowest = 0.0;
  for (int r = 0; r < repeats(); ++r, ++round) {
    int c = 0;
    for (const char* method : {"VSA0", "TSA1", "VSA2"}) {
      for (Target target : {Target::SLAVE_WORKER, Target::SLAVE_LAUNCHED, Target::MASTER_WORKER}) {
        for (int sig : {SIGKILL, SIGSTOP}) {
          const int point = points[(round + c++) % kPoints];
          const std::string what = std::string(method) + ": " + target_name(target) +
                                   (sig == SIGKILL ? " killed" : " stopped") +
                                   (point == kAtStartUp  ? std::string(" at start-up")
                                    : point == kAtTheEnd ? std::string(" as the job ends")
                                                         : " " + std::to_string(point) + " ms into the run");
          SCOPED_TRACE(what);
          const Outcome o = run_case(dir, method, target, sig, point);
          const auto parts = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
          };
          const int parts_before = parts();
          check_case(o, target);
          if (parts() != parts_before) failed_cases().push_back(case_summary(what, o));
          // A launcher that cannot start one run starts none.
          if (!o.started) return;
          slowest = std::max(slowest, o.seconds_after_signal);
        }
      }
    }
  }
  fs::remove_all(dir);
  RecordProperty("slowest_end_after_signal_ms", static_cast<int>(slowest * 1000.0));
}

// The launcher ends every guardian when one is killed; on a loaded computer
// that can come before the master has asked its slaves for their names. The
// slaves, and the master, still run: the names are exchanged and the run
// goes on with every slave, none of them taken for lost.
TEST_F(DsaLostProcess, GuardiansEndedBeforeTheNamesAreExchangedCostNoSlave) {
  const fs::path dir = fs::temp_directory_path() / ("kelvora_lost_names_" + std::to_string(::getpid()));
  for (const char* method : {"VSA0", "TSA1"}) {
    SCOPED_TRACE(method);
    const Outcome o = run_case(dir, method, Target::SLAVE_LAUNCHED, SIGKILL, kBeforeTheNames);
    check_case(o, Target::SLAVE_LAUNCHED);
    EXPECT_EQ(o.master_log.find("lost"), std::string::npos) << o.master_log;
  }
  fs::remove_all(dir);
}

// The processes of the headless program started in dir (a run's folder);
// with rank at 0 or above, only those of that rank: its worker (the process
// whose parent runs the program too) or the process the launcher started.
enum class Role { WORKER, LAUNCHED };

bool runs_program(long pid) {
  std::error_code e;
  static const fs::path program = fs::canonical(KELVORA_HEADLESS_PROGRAM, e);
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e) == program;
}

std::vector<long> run_processes(const fs::path& dir, int rank = -1, Role role = Role::WORKER) {
  std::vector<long> found;
  std::error_code ec;
  const fs::path folder = fs::canonical(dir, ec);
  const std::string wanted = "PMI_RANK=" + std::to_string(rank);
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::atol(name.c_str());
    if (!runs_program(pid)) continue;
    std::error_code e;
    if (fs::read_symlink("/proc/" + name + "/cwd", e) != folder) continue;
    if (rank >= 0) {
      const std::string env = read_text("/proc/" + name + "/environ");
      std::istringstream vars(env);
      bool has_rank = false;
      for (std::string v; std::getline(vars, v, '\0');) has_rank = has_rank || v == wanted;
      if (!has_rank || runs_program(parent_of(pid)) != (role == Role::WORKER)) continue;
    }
    found.push_back(pid);
  }
  return found;
}

// True when a child of pid runs the program: its worker exists.
bool has_worker(long pid) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const long p = std::atol(name.c_str());
    if (parent_of(p) == pid && runs_program(p)) return true;
  }
  return false;
}

// A process stopped while the library starts holds every other process's
// start: they give up at their start limit, the stopped one is ended with
// them, the launcher returns and the processes say what they found. A
// launched process may be stopped before it has split into its guardian and
// its worker (the launcher's own process, which the launcher waits for, then
// holds the start); stopped once its worker runs, it holds nothing and the
// job runs to its end.
TEST_F(DsaLostProcess, AProcessStoppedWhileTheLibraryStartsIsEnded) {
  constexpr int kStartLimit = 5;  // KELVORA_MPI_START_LIMIT (s)
  constexpr int kAsSoonAsSeen = -1;
  const struct {
    const char* what;
    int rank;
    Role role;
    int after_launch_ms;  // or kAsSoonAsSeen
  } cases[] = {
      {"the master's worker", 0, Role::WORKER, kAsSoonAsSeen},
      {"slave 2's worker", 2, Role::WORKER, kAsSoonAsSeen},
      {"the master's launched process as soon as it runs", 0, Role::LAUNCHED, kAsSoonAsSeen},
      {"slave 2's launched process as soon as it runs", 2, Role::LAUNCHED, kAsSoonAsSeen},
      {"slave 1's launched process 30 ms after the launch", 1, Role::LAUNCHED, 30},
      {"slave 3's launched process 70 ms after the launch", 3, Role::LAUNCHED, 70},
  };
  const fs::path dir = fs::temp_directory_path() / ("kelvora_lost_start_" + std::to_string(::getpid()));
  std::string held;  // the cases whose process held the start, for the record
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare_run_dir(dir, "VSA0");
    const auto launched_at = Clock::now();
    const pid_t launcher = launch(dir,
                                  {KELVORA_MPIEXEC, "-disable-auto-cleanup", "-n", std::to_string(kProcesses),
                                   KELVORA_HEADLESS_PROGRAM, "--headless", "job.spt"},
                                  {"KELVORA_DSA_FOLDER", "KELVORA_DSA_TIMEOUT", "KELVORA_MPI_START_LIMIT"},
                                  {"KELVORA_DSA_TIMEOUT=" + std::to_string(kTimeout),
                                   "KELVORA_MPI_START_LIMIT=" + std::to_string(kStartLimit)},
                                  true);
    ASSERT_NE(launcher, 0) << KELVORA_MPIEXEC;
    long victim = 0;
    const auto find_limit = Clock::now() + std::chrono::seconds(30);
    int wstatus = 0;
    bool launcher_done = false;
    while (victim == 0 && Clock::now() < find_limit && !launcher_done) {
      launcher_done = waitpid(launcher, &wstatus, WNOHANG) == launcher;
      const std::vector<long> w = run_processes(dir, c.rank, c.role);
      if (!w.empty()) victim = w.front();
    }
    if (c.after_launch_ms != kAsSoonAsSeen) std::this_thread::sleep_until(launched_at + std::chrono::milliseconds(c.after_launch_ms));
    if (victim != 0) ::kill(static_cast<pid_t>(victim), SIGSTOP);
    const auto signalled = Clock::now();
    // Stopped once its worker ran, a launched process holds no start.
    const bool holds_the_start = victim != 0 && (c.role == Role::WORKER || !has_worker(victim));
    const auto deadline = signalled + std::chrono::seconds(kStartLimit + kMarginSeconds);
    bool ended = false;
    while (Clock::now() < deadline) {
      if (!launcher_done && waitpid(launcher, &wstatus, WNOHANG) == launcher) launcher_done = true;
      if (launcher_done && run_processes(dir).empty()) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    const std::vector<long> left = run_processes(dir);
    for (long p : left) {
      ::kill(static_cast<pid_t>(p), SIGKILL);
      ::kill(static_cast<pid_t>(p), SIGCONT);
    }
    ::kill(-launcher, SIGKILL);
    if (!launcher_done) waitpid(launcher, &wstatus, 0);
    const std::string output = read_text(dir / "launcher.out");
    ASSERT_NE(victim, 0) << "the process was not found\n" << output;
    EXPECT_TRUE(ended) << "not ended " << seconds << " s after the signal, " << left.size()
                       << " process(es) left" << (holds_the_start ? "" : " (stopped after its worker ran)") << "\n"
                       << output;
    if (holds_the_start) {
      held += std::string(held.empty() ? "" : "; ") + c.what;
      EXPECT_NE(output.find("a process of the run was stopped"), std::string::npos) << output;
      EXPECT_EQ(output.find("the launcher cannot be reached"), std::string::npos) << output;
    } else {
      EXPECT_TRUE(fs::exists(dir / "after.sav")) << output;
    }
  }
  fs::remove_all(dir);
  RecordProperty("held_the_start", held);
}

// A lone process under the launcher shuts the library down at its start and
// runs its script on: the watch on a shutdown that hangs must not end it,
// however long the script lasts after the shutdown.
TEST(LoneProcessUnderTheLauncher, RunsItsScriptPastTheShutdownWait) {
  if (std::string(KELVORA_MPIEXEC).empty()) GTEST_SKIP() << "no MPI launcher was found at configuration";
  if (std::string(KELVORA_HEADLESS_PROGRAM).empty()) GTEST_SKIP() << "the program is not built";
#if defined(KELVORA_UNDER_TSAN)
  GTEST_SKIP() << "runs under the launcher are beyond the thread sanitizer's pace";
#endif
  const fs::path dir = fs::temp_directory_path() / ("kelvora_lone_run_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Reading the 10,000-bus case and solving it a few times lasts well past
  // the wait set below (0.3 s).
  std::string job = "OPEN " + std::string(KELVORA_TEST_DATA) + "/ACTIVSg10k.r30\n";
  for (int i = 0; i < 4; ++i) job += "NEWTON\n";
  job += "SAVE after.sav\nEND\n";
  std::ofstream(dir / "job.spt") << job;
  const pid_t launcher = launch(dir, {KELVORA_MPIEXEC, "-n", "1", KELVORA_HEADLESS_PROGRAM, "--headless", "job.spt"},
                                {"KELVORA_MPI_SHUTDOWN_WAIT"}, {"KELVORA_MPI_SHUTDOWN_WAIT=0.3"}, false);
  ASSERT_NE(launcher, 0) << KELVORA_MPIEXEC;
  const std::string output = (dir / "launcher.out").string();
  int wstatus = 0;
  const auto limit = Clock::now() + std::chrono::seconds(600);
  while (waitpid(launcher, &wstatus, WNOHANG) == 0) {
    if (Clock::now() > limit) {
      ::kill(launcher, SIGKILL);
      waitpid(launcher, &wstatus, 0);
      FAIL() << "the run did not end\n" << read_text(output);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string out = read_text(output);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << out;
  EXPECT_EQ(out.find("did not shut down"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "after.sav")) << out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
