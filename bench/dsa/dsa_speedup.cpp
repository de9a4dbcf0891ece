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
// Each is the median of R fresh runs (3 by default), and its efficiency is
// the speed-up against one process divided by the process count. For the
// largest count the phases of its fastest run are shown, from the
// processes' own trace (see DSA_TRACE): what the serial part of the run is
// made of.
//
//   kelvora_dsa_speedup [--case FILE] [--repeat R] [contingencies] [process counts...]
//   kelvora_dsa_speedup --tsa1 [--repeat R] [faults] [process counts...]
//
// --tsa1: the dynamic contingencies instead (DSA TSA1 against the local
// TDSCTG): faults at buses spread over the 2,000-bus lattice grid with a
// classical machine at every generator bus, each simulated 5 s.
//
// The process counts are run in turn, R rounds of them. Beside the times, from the processes' own trace, the processor
// seconds of one task on a slave against one contingency of the local run
// (both in the second run of a session, the case held), which a loaded
// machine changes far less than the times.
//
// KELVORA_BENCH_PROGRAM names another copy of the program to run (with its
// Kelvora.prm beside it), one that a build going on meanwhile leaves alone.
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

#include "bench/machine_grid.h"
#include "bench/pf_grid.h"
#include "bench/pfctg_case.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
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

bool open_text(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  bool network = false;
  return CASE_FILE_OPEN_NAMED(path.string(), network, true) < 7000;
}

// The lattice grid of the simulation growth benchmark (generation scaled to
// its load, a classical machine at every generator bus sized to its output)
// saved as grid.ntw and grid.dyn, and faults.evt: a fault of 0.001 pu at
// buses spread over the grid at 0.2 s, cleared at 0.3 s, 5 s each.
bool write_tsa1_case(const fs::path& dir, int faults) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PRM_SET_DEFAULTS();
  PF_STEADY_SERVICES_INSTALL();
  constexpr int kBuses = 2000;
  if (!bench::solved_machine_grid(kBuses)) return false;
  int status = 0;
  CASE_FILE_SAVE(status, (dir / "grid.ntw").string());
  if (status != 0) return false;
  const std::string dyn = bench::machine_grid_dyn();
  if (!open_text(dir / "grid.dyn", dyn)) return false;
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(faults);
  TDS_TOTAL_TIME = 5.0;
  const int step = std::max(1, BUS_COUNT() / (faults + 1));
  for (int k = 1; k <= faults; ++k) {
    TDSCTG_REC& c = TDSCTG[k];
    c.NAME = ("F" + std::to_string(k)).c_str();
    c.NEV = 2;
    const int types[2] = {EVENT_TYPE_ADD_BUS_Z, EVENT_TYPE_REMOVE_BUS_Z};
    for (int e = 0; e < 2; ++e) {
      c.EVENTTYPE[e] = types[e];
      c.B1[e] = BUS[k * step].NUM;
      c.V1[e] = 0.0;
      c.V2[e] = 0.001;
      c.TIME[e] = e == 0 ? 0.2 : 0.3;
    }
  }
  CASE_FILE_SAVE(status, (dir / "faults.evt").string());
  return status == 0;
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
  double cpu = std::numeric_limits<double>::quiet_NaN();  // processor seconds of the process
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
      if (!(words >> e.rank >> e.phase >> e.t)) continue;
      double cpu = 0.0;
      if (words >> cpu) e.cpu = cpu;
      events.push_back(e);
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

// Processor seconds of the master's process in the second run of a session
// (the local run's whole analysis), per task.
double local_cpu_per_task(const std::vector<Event>& ev, int tasks) {
  double from = std::numeric_limits<double>::quiet_NaN(), to = from;
  int seen_from = 0, seen_to = 0;
  for (const Event& e : ev) {
    if (e.rank != 0) continue;
    if (e.phase == "run_requested" && seen_from++ == 1) from = e.cpu;
    if (e.phase == "run_returned" && seen_to++ == 1) to = e.cpu;
  }
  return (to - from) / tasks;
}

// Processor seconds of one task on a slave, over the slaves' tasks of the
// second run of a session (the case held from the first).
double slave_cpu_per_task(const std::vector<Event>& ev) {
  const double second = nth(ev, 0, "run_requested", 1);
  std::map<int, double> begun;
  double total = 0.0;
  int tasks = 0;
  for (const Event& e : ev) {
    if (e.rank == 0 || !(e.t > second)) continue;
    if (e.phase == "task_begin") begun[e.rank] = e.cpu;
    if (e.phase == "task_end" && begun.count(e.rank)) {
      total += e.cpu - begun[e.rank];
      ++tasks;
      begun.erase(e.rank);
    }
  }
  return tasks > 0 ? total / tasks : std::numeric_limits<double>::quiet_NaN();
}

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x == x) || x < 0.0; }), v.end());
  if (v.empty()) return -1.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int repeat = 3;
  bool tsa1 = false;
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--tsa1") == 0) {
      tsa1 = true;
    } else {
      numbers.push_back(std::atoi(argv[i]));
    }
  }
  // KELVORA_BENCH_PROGRAM: another copy of the program (one that a build
  // going on meanwhile does not replace), with its Kelvora.prm beside it.
  const char* const other = std::getenv("KELVORA_BENCH_PROGRAM");
  const std::string program = other != nullptr && *other != '\0' ? other : KELVORA_HEADLESS_PROGRAM;
  const int tasks = numbers.empty() ? (tsa1 ? 56 : 200) : numbers.front();
  std::vector<int> counts(numbers.size() > 1 ? numbers.begin() + 1 : numbers.end(), numbers.end());
  if (counts.empty()) counts = {1, 2, 4, 8};
  const auto dir = fs::temp_directory_path() / ("kelvora_dsa_speedup_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (!(tsa1 ? write_tsa1_case(dir, tasks) : write_case(dir, file, tasks))) {
    std::fprintf(stderr, "the case could not be set up\n");
    return 1;
  }
  const int buses = BUS_COUNT();
  // The assessment reads a definitions file again as it starts: one group
  // with no member and the whole system monitored.
  std::ofstream(dir / "plain.def") << " GROUP 1 WEST\n     END\n END\n MONITOR\n SYSTEM 0.0 9999.0 BOTH\n END /\n";
  const std::string head = tsa1 ? "OPEN grid.ntw\nOPEN grid.dyn\nOPEN faults.evt\nOPEN plain.def\n"
                                : "OPEN grid.ntw\nOPEN list.ctg\nOPEN plain.def\n";
  const std::string local = tsa1 ? "TDSCTG\n" : "PFCTG\n";
  const std::string spread = tsa1 ? "DSA TSA1\n" : "DSA VSA0\n";
  std::ofstream(dir / "local1.spt") << head << local << "END\n";
  // The second local run starts, as the first, from the case as read: the
  // first one leaves the last contingency's state in memory.
  std::ofstream(dir / "local2.spt") << head << local << "OPEN grid.ntw\n" << local << "END\n";
  std::ofstream(dir / "spread1.spt") << head << spread << "END\n";
  std::ofstream(dir / "spread2.spt") << head << spread << spread << "END\n";
  if (tsa1) {
    std::printf("%d dynamic contingencies (5 s each) of a %d-bus grid", tasks, buses);
  } else {
    std::printf("%d static contingencies of a %d-bus grid", tasks, buses);
  }
  std::printf(", %ld cores online, medians of %d rounds of the process counts in turn\n",
              sysconf(_SC_NPROCESSORS_ONLN), repeat);
  struct Result {
    int n;
    std::vector<double> whole, cpu, session, local_cpu, slave_cpu;
    Run best;                  // the whole run of the lowest time
    std::vector<Event> trace;  // its trace
  };
  std::vector<Result> results;
  for (int n : counts) results.push_back(Result{n, {}, {}, {}, {}, {}, {}, {}});
  for (int r = 0; r < repeat; ++r) {
    for (Result& res : results) {
      const int n = res.n;
      auto command = [&](const char* script) {
        std::vector<std::string> args;
        if (n > 1) args = {KELVORA_MPIEXEC, "-disable-auto-cleanup", "-n", std::to_string(n)};
        args.insert(args.end(), {program, "--headless", script});
        return args;
      };
      const fs::path trace = dir / ("trace_" + std::to_string(n) + "_" + std::to_string(r));
      fs::create_directories(trace);
      const Run whole = timed_run(dir, command(n > 1 ? "spread1.spt" : "local1.spt"), trace);
      res.whole.push_back(whole.wall);
      res.cpu.push_back(whole.wall >= 0.0 ? whole.cpu : -1.0);
      if (whole.wall >= 0.0 && (res.best.wall < 0.0 || whole.wall < res.best.wall)) {
        res.best = whole;
        res.trace = read_trace(trace);
      }
      const fs::path trace2 = dir / ("trace2_" + std::to_string(n) + "_" + std::to_string(r));
      fs::create_directories(trace2);
      const Run twice = timed_run(dir, command(n > 1 ? "spread2.spt" : "local2.spt"), trace2);
      const std::vector<Event> ev = twice.wall >= 0.0 ? read_trace(trace2) : std::vector<Event>{};
      res.session.push_back(twice.wall >= 0.0 ? session_run(ev) : -1.0);
      if (n <= 1) {
        res.local_cpu.push_back(twice.wall >= 0.0 ? local_cpu_per_task(ev, tasks) : -1.0);
      } else {
        res.slave_cpu.push_back(twice.wall >= 0.0 ? slave_cpu_per_task(ev) : -1.0);
      }
    }
  }
  const Result* one = nullptr;
  for (const Result& r : results) {
    if (r.n <= 1) one = &r;
  }
  const double one_whole = one != nullptr ? median(one->whole) : -1.0;
  const double one_session = one != nullptr ? median(one->session) : -1.0;
  const double one_task = one != nullptr ? median(one->local_cpu) : -1.0;
  std::printf("\n%10s %11s %9s %11s %9s | %12s %9s %11s | %14s %7s\n", "processes", "command (s)", "speed-up",
              "efficiency", "cpu (s)", "session (s)", "speed-up", "efficiency", "cpu/task (ms)", "ratio");
  for (const Result& r : results) {
    const double w = median(r.whole), s = median(r.session);
    if (w < 0.0) {
      std::printf("%10d   run failed\n", r.n);
      continue;
    }
    const double sa = one_whole > 0.0 ? one_whole / w : 0.0;
    const double sb = one_session > 0.0 && s > 0.0 ? one_session / s : 0.0;
    const double task = r.n <= 1 ? one_task : median(r.slave_cpu);
    std::printf("%10d %11.3f %9.2f %10.0f%% %9.2f | %12.3f %9.2f %10.0f%% | %14.2f %7.2f\n", r.n, w, sa,
                100.0 * sa / r.n, median(r.cpu), s, sb, 100.0 * sb / r.n, 1000.0 * task,
                one_task > 0.0 && task > 0.0 ? task / one_task : 0.0);
  }
  std::printf("(cpu/task: processor time of one contingency in the local run, of one task on a slave\n"
              " otherwise, both in the second run of a session; ratio: against the local run's)\n");
  for (const Result& r : results) {
    if (r.n != counts.back() || r.n <= 1 || r.best.wall < 0.0) continue;
    std::printf("\nPhases of the whole command on %d processes (the fastest run):\n", r.n);
    print_breakdown(r.trace, r.best, r.n - 1);
  }
  // KELVORA_BENCH_KEEP keeps the case, the logs and the traces to look at.
  if (std::getenv("KELVORA_BENCH_KEEP") != nullptr) {
    std::printf("kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return 0;
}
