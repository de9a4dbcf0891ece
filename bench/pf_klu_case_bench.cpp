// The program's Newton power flow against the reference Newton loop on KLU
// on a real case read from a file: the public synthetic 10,000-bus grid
// ACTIVSg10k (PSS/E revision 30), found through KELVORA_NEWTON_CASE (a file)
// or in the shared data folder beside the source tree. The benchmark is
// registered only when the file is there.
//
// What a user's NEWTON costs is timed as a user meets it: the first solve
// in a fresh process (this program started again to run it; reading
// excluded, the store's allocation, the ordering and the first touches of
// every array included), and the solve repeated in a process that has solved
// before. The reference is timed warm (its analysis once per solve, its
// refactorisation in later iterations). Both solve the same equations (the
// injections that the program's solution balances, with the case's taps and
// shifts) from the same start to 1e-8 pu: the voltages of the file, as a
// user's NEWTON starts without a flat start, a bus that holds its voltage at
// its set point.
//
// Counters: both times, their ratio (first and repeated; the first the
// median of five fresh processes), the same by processor time (`_cpu_`:
// what a loaded machine moves least), the iteration counts, the program's
// phases per iteration in the first solve and in the repeated ones, its minor
// page faults and the memory it touched for the first time (`first_fresh_mb`),
// the factor entries of its ordering against those of AMD on the same bus
// graph, and the largest voltage difference between the solutions.

#include <amd.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/case_file.h"
#include "bench/klu_newton.h"
#include "bench/pf_case_file.h"
#include "bench/perf_control.h"
#include "core/messages.h"
#include "network/bus/bus.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"

extern char** environ;

namespace {

using namespace kelvora;
using namespace kelvora::bench;

std::string case_file() { return CASE_BENCH_FILE("KELVORA_NEWTON_CASE", "ACTIVSg10k.r30"); }

bool read_case(const std::string& file) { return read_shared_case(file); }

// The start of both solves.
struct Start {
  std::vector<double> v, a;
};

Start start_point() {
  const int n = BUS_COUNT();
  Start s;
  s.v.resize(static_cast<std::size_t>(n));
  s.a.resize(s.v.size());
  for (int i = 1; i <= n; ++i) {
    const BusRecord& b = BUS[i];
    const bool holds = b.TB == 2 || b.TB == 3;
    s.v[static_cast<std::size_t>(i - 1)] = holds ? b.VSPEC : b.UM;
    s.a[static_cast<std::size_t>(i - 1)] = b.UA;
  }
  return s;
}

void apply(const Start& s) {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UM = s.v[static_cast<std::size_t>(i - 1)];
    BUS[i].U2 = BUS[i].UM * BUS[i].UM;
    BUS[i].UA = s.a[static_cast<std::size_t>(i - 1)];
  }
}

// Processor time of this thread, seconds: on a loaded machine the clock
// also counts the time the solve waited for a processor, this does not.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One solve as the program's NEWTON makes it: the store allocated, the
// solve, the store freed. Returns seconds; entries the factor blocks; cpu
// (when given) the processor seconds.
double user_solve(int& entries, double* cpu = nullptr) {
  const double c0 = thread_seconds();
  const auto t0 = Clock::now();
  int status = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
  if (status == 0) PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  const double t = seconds_since(t0);
  entries = PFJ_FACTOR_ENTRIES();
  const auto t1 = Clock::now();
  int freed = 0;
  PFJ_FREE(freed, L_TRUE);
  const double t_all = t + seconds_since(t1);
  if (cpu != nullptr) *cpu = thread_seconds() - c0;
  return status == 0 ? t_all : -1.0;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Anonymous memory of this process in memory, kB (what fresh pages add to).
long anonymous_kb() {
  std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "Anonymous: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

// What the fresh process reports: its time, result, faults and phases, then
// the voltages and angles of its solution.
struct Cold {
  double seconds = -1.0;
  double cpu_seconds = 0.0;  // processor time of the same solve
  int iterations = 0, code = -1, entries = 0, orderings = 0, analyses = 0, in_place = 0;
  int ahead_taken = 0, ahead_dropped = 0;  // analyses made ahead on a second thread, taken and dropped
  long faults = 0;
  PfPhaseTimes phases{};
  long fresh_kb = 0;  // memory the solve touched for the first time (the process's anonymous memory grew by)
};

bool write_all(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::write(fd, c, n);
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The first solve in this process, written to file descriptor fd; the
// process then ends.
[[noreturn]] void cold_child(const std::string& file, int fd) {
  Cold c;
  if (read_case(file)) {
    apply(start_point());
    PF_PHASE_TIMES = PfPhaseTimes{};
    PF_PHASE_TIMING = true;
    const std::int64_t orderings = PFJ_ORDERINGS_COMPUTED;
    const std::int64_t analyses = PFJ_ANALYSES, in_place = PFJ_IN_PLACE_BUILDS;
    const std::int64_t taken = PFJ_ANALYSES_AHEAD_TAKEN, dropped = PFJ_ANALYSES_AHEAD_DROPPED;
    const long kb0 = anonymous_kb();
    const long f0 = minor_faults();
    // Only the first solve is recorded under KELVORA_PERF_CTL.
    perf_control("enable\n");
    c.seconds = user_solve(c.entries, &c.cpu_seconds);
    perf_control("disable\n");
    c.faults = minor_faults() - f0;
    c.fresh_kb = anonymous_kb() - kb0;
    c.orderings = static_cast<int>(PFJ_ORDERINGS_COMPUTED - orderings);
    c.analyses = static_cast<int>(PFJ_ANALYSES - analyses);
    c.in_place = static_cast<int>(PFJ_IN_PLACE_BUILDS - in_place);
    c.ahead_taken = static_cast<int>(PFJ_ANALYSES_AHEAD_TAKEN - taken);
    c.ahead_dropped = static_cast<int>(PFJ_ANALYSES_AHEAD_DROPPED - dropped);
    c.phases = PF_PHASE_TIMES;
    c.iterations = PF_RESULT_ITERATIONS;
    c.code = PF_RESULT_CODE;
  }
  const int n = c.seconds >= 0.0 ? BUS_COUNT() : 0;
  std::vector<double> um(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) um[static_cast<std::size_t>(i - 1)] = BUS[i].UM;
  const bool ok = write_all(fd, &c, sizeof c) && write_all(fd, &n, sizeof n) &&
                  write_all(fd, um.data(), um.size() * sizeof(double));
  ::close(fd);
  std::_Exit(ok ? 0 : 1);
}

constexpr const char* kChildFd = "KELVORA_NEWTON_CASE_CHILD_FD";

// The first solve in a fresh process: this program started again to run
// this benchmark alone, which then solves once and reports through a pipe
// (a fork would share the pages this process touched before). False on any
// failure.
bool cold_solve(Cold& out, std::vector<double>& v) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--benchmark_filter=^BM_NewtonAgainstKluCase";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildFd) + "=" + std::to_string(fds[1]));
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The child's own report goes nowhere.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  int n = 0;
  bool ok = read_all(fds[0], &out, sizeof out) && read_all(fds[0], &n, sizeof n);
  if (ok) {
    v.resize(static_cast<std::size_t>(n));
    ok = read_all(fds[0], v.data(), v.size() * sizeof(double));
  }
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return ok && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 && out.seconds >= 0.0;
}

// Strictly lower factor entries of AMD's order of the bus graph (the
// Ybus pattern), as block entries of an LU on that pattern: 2 L + diagonal.
double amd_factor_entries(const Ybus& Y) {
  std::vector<int> ap(static_cast<std::size_t>(Y.n) + 1), ai;
  for (int i = 0; i < Y.n; ++i) {
    for (int e = Y.ptr[static_cast<std::size_t>(i)]; e < Y.ptr[static_cast<std::size_t>(i) + 1]; ++e) {
      ai.push_back(Y.col[static_cast<std::size_t>(e)] - 1);
    }
    ap[static_cast<std::size_t>(i) + 1] = static_cast<int>(ai.size());
  }
  std::vector<int> perm(static_cast<std::size_t>(Y.n));
  double control[AMD_CONTROL], info[AMD_INFO];
  amd_defaults(control);
  if (amd_order(Y.n, ap.data(), ai.data(), perm.data(), control, info) < AMD_OK) return 0.0;
  return 2.0 * info[AMD_LNZ] + Y.n;
}

void BM_NewtonAgainstKluCase(benchmark::State& state) {
  const std::string file = case_file();
  if (const char* fd = std::getenv(kChildFd)) cold_child(file, std::atoi(fd));
  // Several fresh processes: the time of the first solve follows the
  // machine's load and what the system's fresh pages cost, so the median
  // is reported (and its process's phases), with the quickest and slowest.
  constexpr int kFreshProcesses = 5;
  std::vector<Cold> colds;
  std::vector<double> cold_v, other_v;
  double cold_spread_pu = 0.0;  // voltages of the fresh processes against each other
  for (int k = 0; k < kFreshProcesses; ++k) {
    Cold c;
    if (!cold_solve(c, k == 0 ? cold_v : other_v)) {
      state.SkipWithError("the first solve in a fresh process failed");
      return;
    }
    if (k > 0) {
      if (other_v.size() != cold_v.size()) cold_spread_pu = HUGE_VAL;
      for (std::size_t i = 0; i < std::min(cold_v.size(), other_v.size()); ++i) {
        cold_spread_pu = std::max(cold_spread_pu, std::fabs(other_v[i] - cold_v[i]));
      }
    }
    colds.push_back(c);
  }
  std::vector<Cold> by_time = colds;
  std::sort(by_time.begin(), by_time.end(), [](const Cold& a, const Cold& b) { return a.seconds < b.seconds; });
  const Cold cold = by_time[by_time.size() / 2];
  std::vector<double> cpu_times;
  for (const Cold& c : colds) cpu_times.push_back(c.cpu_seconds);
  std::sort(cpu_times.begin(), cpu_times.end());
  const double first_cpu = cpu_times[cpu_times.size() / 2];
  if (!read_case(file)) {
    state.SkipWithError("the case could not be read");
    return;
  }
  const int n = BUS_COUNT();
  const Start s0 = start_point();
  // The reference's schedule: the injections that the program's solution
  // balances, on the admittances of the case's branches.
  apply(s0);
  int entries = 0;
  if (user_solve(entries) < 0.0 || PF_RESULT_CODE != 0) {
    state.SkipWithError("the program's solve failed");
    return;
  }
  const Ybus Y = build_ybus();
  std::vector<double> vs(static_cast<std::size_t>(n)), as(vs.size()), ps(vs.size()), qs(vs.size());
  std::vector<int> type(vs.size());
  for (int i = 1; i <= n; ++i) {
    vs[static_cast<std::size_t>(i - 1)] = BUS[i].UM;
    as[static_cast<std::size_t>(i - 1)] = BUS[i].UA;
    type[static_cast<std::size_t>(i - 1)] = BUS[i].TB;
  }
  injections(Y, vs, as, ps, qs);

  double ours = 0.0, ref = 0.0, vdiff = 0.0, ref_factor = 0.0, ours_cpu = 0.0, ref_cpu = 0.0;
  long our_iters = 0, ref_iters = 0, runs = 0;
  PfPhaseTimes again{};
  bool ok = true;
  for (auto _ : state) {
    apply(s0);
    PF_PHASE_TIMES = PfPhaseTimes{};
    PF_PHASE_TIMING = true;
    double cpu = 0.0;
    const double t = user_solve(entries, &cpu);
    ours_cpu += cpu;
    PF_PHASE_TIMING = false;
    add_phases(again, PF_PHASE_TIMES);
    ok = ok && t >= 0.0 && PF_RESULT_CODE == 0;
    ours += t;
    our_iters += PF_RESULT_ITERATIONS;
    const double c0 = thread_seconds();
    const ReferenceResult r = reference_newton(Y, type, s0.v, s0.a, ps, qs, 1e-8, 30, false);
    ref_cpu += thread_seconds() - c0;
    ok = ok && r.converged;
    ref += r.seconds;
    ref_iters += r.iterations;
    ref_factor += r.factor;
    for (int i = 0; i < n; ++i) {
      vdiff = std::max(vdiff, std::fabs(r.v[static_cast<std::size_t>(i)] - BUS[i + 1].UM));
      if (static_cast<std::size_t>(i) < cold_v.size()) {
        vdiff = std::max(vdiff, std::fabs(r.v[static_cast<std::size_t>(i)] - cold_v[static_cast<std::size_t>(i)]));
      }
    }
    ++runs;
  }
  ok = ok && cold.code == 0 && static_cast<int>(cold_v.size()) == n;
  const double klu_ms = runs > 0 ? 1000.0 * ref / static_cast<double>(runs) : 0.0;
  const double ours_ms = runs > 0 ? 1000.0 * ours / static_cast<double>(runs) : 0.0;
  const double per_it = cold.iterations > 0 ? 1000.0 / cold.iterations : 0.0;
  state.counters["buses"] = n;
  state.counters["first_ms"] = 1000.0 * cold.seconds;
  state.counters["first_ms_quickest"] = 1000.0 * by_time.front().seconds;
  state.counters["first_ms_slowest"] = 1000.0 * by_time.back().seconds;
  state.counters["first_dv_between_processes_pu"] = cold_spread_pu;
  state.counters["again_ms"] = ours_ms;
  state.counters["klu_ms"] = klu_ms;
  state.counters["first_over_klu"] = klu_ms > 0.0 ? 1000.0 * cold.seconds / klu_ms : 0.0;
  state.counters["again_over_klu"] = klu_ms > 0.0 ? ours_ms / klu_ms : 0.0;
  state.counters["ours_iters"] = cold.iterations;
  state.counters["klu_iters"] = runs > 0 ? static_cast<double>(ref_iters) / runs : 0.0;
  state.counters["first_faults"] = static_cast<double>(cold.faults);
  state.counters["first_fresh_mb"] = static_cast<double>(cold.fresh_kb) / 1024.0;
  phase_counters(state.counters, "", cold.phases, per_it);
  // The first solve whole, phase by phase: every phase once, and what the
  // phases leave of the solve's time (the clock readings between them).
  phase_counters(state.counters, "first_", cold.phases, 1000.0);
  state.counters["first_phases_ms"] = 1000.0 * phase_sum(cold.phases);
  // The same by processor time (the clock's figures on a loaded machine
  // also hold the waits for a processor, in the one process or the other).
  const double klu_cpu_ms = runs > 0 ? 1000.0 * ref_cpu / static_cast<double>(runs) : 0.0;
  state.counters["first_cpu_ms"] = 1000.0 * first_cpu;
  state.counters["klu_cpu_ms"] = klu_cpu_ms;
  state.counters["first_cpu_over_klu_cpu"] = klu_cpu_ms > 0.0 ? 1000.0 * first_cpu / klu_cpu_ms : 0.0;
  state.counters["again_cpu_over_klu_cpu"] = klu_cpu_ms > 0.0 && runs > 0 ? 1000.0 * ours_cpu / runs / klu_cpu_ms : 0.0;
  state.counters["first_unaccounted_ms"] = 1000.0 * (cold.seconds - phase_sum(cold.phases));
  state.counters["klu_factor_ms"] = ref_iters > 0 ? 1000.0 * ref_factor / static_cast<double>(ref_iters) : 0.0;
  state.counters["factor_entries"] = cold.entries;
  // The first solve's analyses (ordering and fill) and its builds straight
  // into the kept factor: one analysis per pattern.
  state.counters["first_orderings"] = cold.orderings;
  state.counters["first_analyses"] = cold.analyses;
  state.counters["first_in_place_builds"] = cold.in_place;
  // The first analysis's order and fill made ahead on a second thread
  // (where the process may run on two processors or more), taken or dropped.
  state.counters["first_analyses_ahead_taken"] = cold.ahead_taken;
  state.counters["first_analyses_ahead_dropped"] = cold.ahead_dropped;
  state.counters["amd_factor_entries"] = amd_factor_entries(Y);
  state.counters["max_dv_pu"] = vdiff;
  // The phases of the repeated solves, per iteration.
  const double per_again_it = our_iters > 0 ? 1000.0 / static_cast<double>(our_iters) : 0.0;
  phase_counters(state.counters, "again_", again, per_again_it);
  if (!ok) state.SkipWithError("a solve did not converge");
}

// Registered only when the case is there: without it there is nothing to time.
const bool registered = [] {
  if (case_file().empty()) return false;
  benchmark::RegisterBenchmark("BM_NewtonAgainstKluCase", BM_NewtonAgainstKluCase)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  return true;
}();

}  // namespace
