// Speed-up of the distributed static contingency assessment: single-branch
// outages of a grid (the synthetic 2,000-bus grid, or a case file named with
// --case), run by the headless program as one process (the local contingency
// analysis) and under the MPI launcher on 2, 4 and 8 processes (one master,
// the others slaves). Two figures per process count:
//
//  (a) the whole command as a user runs it, launcher to exit: process start,
//      the script reading the case, one run, the end of every process;
//  (b) one run inside a live session: the second of two runs of one script,
//      from the script's run command to its return (processes, case and
//      slaves already there).
//
// Each is the best of a few fresh runs, and its efficiency is the speed-up
// against one process divided by the process count. For the largest count
// the run's phases are shown, from the processes' own trace (see DSA_TRACE):
// what the serial part of the run is made of.
//
//   kelvora_dsa_speedup [--case FILE] [--repeat R] [contingencies] [process counts...]
//
// On a shared or small machine the figures say what that machine gave at
// that moment: the processes compete with whatever else runs. The processor
// seconds of each run (all its processes) say more there: against the one
// process run they show what spreading the work costs beyond the work.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/pfctg_case.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"

namespace {

using namespace kelvora;
namespace fs = std::filesystem;

// The case (the grid at a fifth of its load, which solves from a flat start,
// or the named file, solved), saved as a network file, and a list of
// single-branch outages spread over it.
bool write_case(const fs::path& dir, const std::string& file, int outages) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  if (file.empty()) {
    if (!bench::contingency_grid(2000)) return false;
  } else {
    PRM_SET_DEFAULTS();
    PF_STEADY_SERVICES_INSTALL();
    bool network = false;
    if (CASE_FILE_OPEN_NAMED(fs::absolute(file).string(), network, true) != 0 || !network) return false;
    int status = 0;
    PF_RUN_QUIET(status);
    if (status != 0) return false;
  }
  int status = 0;
  CASE_FILE_SAVE(status, (dir / "grid.ntw").string());
  if (status != 0) return false;
  std::ofstream ctg(dir / "list.ctg");
  const int step = std::max(1, BRANCH_COUNT / outages);
  int written = 0;
  for (int b = 1; b <= BRANCH_COUNT && written < outages; b += step, ++written) {
    ctg << "OUT" << b << "\n BRANCH " << BRANCH[b].FROMBUS.main << " " << BRANCH[b].TOBUS.main << " "
        << BRANCH[b].CKT.trimmed() << "\n END\n";
  }
  return written == outages;
}

double epoch_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Run {
  double wall = -1.0;  // negative: failed
  double cpu = 0.0;    // processor seconds of every process of the run
  double launched = 0.0, ended = 0.0;  // wall-clock (epoch) seconds
};

// Runs the command in dir with the trace going to trace (blank: none).
// cpu: the processor seconds of every process of the run (the launcher's
// own included), which a loaded machine changes far less than the wall time.
Run timed_run(const fs::path& dir, std::vector<std::string> args, const fs::path& trace) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run run;
  rusage before{}, after{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  run.launched = epoch_now();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) std::_Exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    if (trace.empty()) {
      ::unsetenv("KELVORA_DSA_TRACE");
    } else {
      ::setenv("KELVORA_DSA_TRACE", trace.c_str(), 1);
    }
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.ended = epoch_now();
  ::getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  run.cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.wall = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1.0;
  return run;
}

// ---------------------------------------------------------------- trace

struct Event {
  int rank;
  std::string phase;
  double t;
};

std::vector<Event> read_trace(const fs::path& folder) {
  std::vector<Event> events;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      Event e;
      if (words >> e.rank >> e.phase >> e.t) events.push_back(e);
    }
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
  return events;
}

// The n-th (from 0) time of a phase on a rank (negative rank: any slave).
double nth(const std::vector<Event>& ev, int rank, const std::string& phase, int n = 0) {
  for (const Event& e : ev) {
    if (e.phase != phase || (rank >= 0 ? e.rank != rank : e.rank == 0)) continue;
    if (n-- == 0) return e.t;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Earliest and latest time of a phase over the slaves (or rank 0, or all).
struct Span {
  double first = std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  bool seen() const { return first <= last; }
};
enum class Who { MASTER, SLAVES, ALL };
Span span(const std::vector<Event>& ev, Who who, const std::string& phase, bool last_per_rank = false) {
  std::map<int, std::pair<double, double>> per_rank;
  for (const Event& e : ev) {
    if (e.phase != phase) continue;
    if ((who == Who::MASTER && e.rank != 0) || (who == Who::SLAVES && e.rank == 0)) continue;
    auto [it, fresh] = per_rank.try_emplace(e.rank, e.t, e.t);
    if (!fresh) it->second.second = e.t;
  }
  Span s;
  for (const auto& [rank, t] : per_rank) {
    const double v = last_per_rank ? t.second : t.first;
    s.first = std::min(s.first, v);
    s.last = std::max(s.last, v);
  }
  return s;
}

void print_breakdown(const std::vector<Event>& ev, const Run& run, int slaves) {
  const double t0 = run.launched;
  auto ms = [t0](double t) { return 1000.0 * (t - t0); };
  auto row = [&](const char* what, const Span& s) {
    if (!s.seen()) return;
    if (s.last - s.first < 0.0005) {
      std::printf("  %-46s %9.1f\n", what, ms(s.first));
    } else {
      std::printf("  %-46s %9.1f .. %.1f\n", what, ms(s.first), ms(s.last));
    }
  };
  struct Phase {
    const char* what;
    Who who;
    const char* phase;
    bool last_per_rank;
  };
  static const Phase kPhases[] = {
      {"processes started (every rank)", Who::ALL, "start", false},
      {"MPI_Init done (every rank)", Who::ALL, "mpi_init_done", false},
      {"master: script asks for the run (case read)", Who::MASTER, "run_requested", false},
      {"master: run taken by the master loop", Who::MASTER, "run_begin", false},
      {"master: base case read again", Who::MASTER, "case_read", false},
      {"master: base case solved", Who::MASTER, "base_solved", false},
      {"master: slaves told method and files", Who::MASTER, "slaves_told", false},
      {"master: method started (list, case staged)", Who::MASTER, "method_started", false},
      {"master: start handshake done", Who::MASTER, "handshake_done", false},
      {"slaves: case read", Who::SLAVES, "case_read", false},
      {"slaves: first task begins", Who::SLAVES, "task_begin", false},
      {"slaves: last task ends", Who::SLAVES, "task_end", true},
      {"master: every task back", Who::MASTER, "tasks_done", false},
      {"master: every slave released", Who::MASTER, "slaves_released", false},
      {"master: end of the run", Who::MASTER, "run_end", false},
      {"master: script goes on", Who::MASTER, "run_returned", false},
      {"MPI_Finalize begins (every rank)", Who::ALL, "finalize_begin", false},
      {"MPI_Finalize done (every rank)", Who::ALL, "finalize_done", false},
  };
  std::printf("  %-46s %9s\n", "phase (ms after the launcher started)", "time");
  row("launcher started", Span{t0, t0});
  for (const Phase& p : kPhases) row(p.what, span(ev, p.who, p.phase, p.last_per_rank));
  row("launcher ended", Span{run.ended, run.ended});
  // How busy the slaves were between the first task given and the last back.
  const double from = span(ev, Who::SLAVES, "task_begin").first;
  const double to = nth(ev, 0, "tasks_done");
  std::map<int, double> busy, begun;
  for (const Event& e : ev) {
    if (e.rank == 0) continue;
    if (e.phase == "task_begin") begun[e.rank] = e.t;
    if (e.phase == "task_end" && begun.count(e.rank)) busy[e.rank] += e.t - begun[e.rank];
  }
  double total = 0.0;
  for (const auto& [rank, b] : busy) total += b;
  if (to == to && to > from && slaves > 0) {
    std::printf("  slaves busy with tasks %.0f%% of %d x %.1f ms (first task to last back)\n",
                100.0 * total / (slaves * (to - from)), slaves, 1000.0 * (to - from));
  }
}

// The second run of a live session: its script command to its return.
double session_run(const std::vector<Event>& ev) {
  return nth(ev, 0, "run_returned", 1) - nth(ev, 0, "run_requested", 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int repeat = 3;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  const int outages = numbers.empty() ? 200 : numbers.front();
  std::vector<int> counts(numbers.size() > 1 ? numbers.begin() + 1 : numbers.end(), numbers.end());
  if (counts.empty()) counts = {1, 2, 4, 8};
  const auto dir = fs::temp_directory_path() / ("kelvora_dsa_speedup_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (!write_case(dir, file, outages)) {
    std::fprintf(stderr, "the case could not be set up\n");
    return 1;
  }
  const int buses = BUS_COUNT();
  const std::string head = "OPEN grid.ntw\nOPEN list.ctg\n";
  std::ofstream(dir / "local1.spt") << head << "PFCTG\nEND\n";
  // The second local run starts, as the first, from the case as read: the
  // first one leaves the last contingency's state in memory.
  std::ofstream(dir / "local2.spt") << head << "PFCTG\nOPEN grid.ntw\nPFCTG\nEND\n";
  std::ofstream(dir / "spread1.spt") << head << "DSA VSA0\nEND\n";
  std::ofstream(dir / "spread2.spt") << head << "DSA VSA0\nDSA VSA0\nEND\n";
  std::printf("%d static contingencies of a %d-bus grid, %ld cores online, best of %d runs\n", outages, buses,
              sysconf(_SC_NPROCESSORS_ONLN), repeat);
  struct Result {
    int n;
    Run whole;                // (a), best wall
    double session = -1.0;    // (b), best
    std::vector<Event> trace;  // of the best whole run
  };
  std::vector<Result> results;
  for (int n : counts) {
    Result res{n, {}, -1.0, {}};
    auto command = [&](const char* script) {
      std::vector<std::string> args;
      if (n > 1) args = {KELVORA_MPIEXEC, "-disable-auto-cleanup", "-n", std::to_string(n)};
      args.insert(args.end(), {KELVORA_HEADLESS_PROGRAM, "--headless", script});
      return args;
    };
    for (int r = 0; r < repeat; ++r) {
      const fs::path trace = dir / ("trace_" + std::to_string(n) + "_" + std::to_string(r));
      fs::create_directories(trace);
      const Run whole = timed_run(dir, command(n > 1 ? "spread1.spt" : "local1.spt"), trace);
      if (whole.wall >= 0.0 && (res.whole.wall < 0.0 || whole.wall < res.whole.wall)) {
        res.whole = whole;
        res.trace = read_trace(trace);
      }
      const fs::path trace2 = dir / ("trace2_" + std::to_string(n) + "_" + std::to_string(r));
      fs::create_directories(trace2);
      const Run twice = timed_run(dir, command(n > 1 ? "spread2.spt" : "local2.spt"), trace2);
      const double s = twice.wall >= 0.0 ? session_run(read_trace(trace2)) : -1.0;
      if (s == s && s > 0.0 && (res.session < 0.0 || s < res.session)) res.session = s;
    }
    results.push_back(std::move(res));
  }
  const Result* one = nullptr;
  for (const Result& r : results) {
    if (r.n <= 1) one = &r;
  }
  std::printf("\n%10s %11s %9s %11s %9s | %12s %9s %11s\n", "processes", "command (s)", "speed-up", "efficiency",
              "cpu (s)", "session (s)", "speed-up", "efficiency");
  for (const Result& r : results) {
    if (r.whole.wall < 0.0) {
      std::printf("%10d   run failed\n", r.n);
      continue;
    }
    const double sa = one != nullptr && one->whole.wall > 0.0 ? one->whole.wall / r.whole.wall : 0.0;
    const double sb = one != nullptr && one->session > 0.0 && r.session > 0.0 ? one->session / r.session : 0.0;
    std::printf("%10d %11.3f %9.2f %10.0f%% %9.2f | %12.3f %9.2f %10.0f%%\n", r.n, r.whole.wall, sa,
                100.0 * sa / r.n, r.whole.cpu, r.session, sb, 100.0 * sb / r.n);
  }
  for (const Result& r : results) {
    if (r.n != counts.back() || r.n <= 1 || r.whole.wall < 0.0) continue;
    std::printf("\nPhases of the whole command on %d processes (the best run):\n", r.n);
    print_breakdown(r.trace, r.whole, r.n - 1);
  }
  // KELVORA_BENCH_KEEP keeps the case, the logs and the traces to look at.
  if (std::getenv("KELVORA_BENCH_KEEP") != nullptr) {
    std::printf("kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return 0;
}
