// Speed-up of the distributed static contingency assessment: 200 single-branch
// outages of the synthetic 2,000-bus grid, run by the headless program as one
// process (the local contingency analysis) and under the MPI launcher on 2, 4
// and 8 processes (one master, the others slaves). Each run is a fresh
// process; the wall time of the whole run and the assessment's own processing
// time (from master.log) are reported with the speed-up against one process.
//
//   kelvora_dsa_speedup [contingencies] [process counts...]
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
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pfctg_case.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfest.h"

namespace {

using namespace kelvora;

// The grid at a fifth of its load (it solves from a flat start there), saved
// solved as a network file, and a list of single-branch outages spread over it.
bool write_case(const std::filesystem::path& dir, int buses, int outages) {
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  if (!bench::contingency_grid(buses)) return false;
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

// Runs the command in dir; the wall seconds, or a negative value on failure.
// cpu: the processor seconds of every process of the run (the launcher's
// own included), which a loaded machine changes far less than the wall time.
double timed_run(const std::filesystem::path& dir, std::vector<std::string> args, double& cpu) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) std::_Exit(127);
    const int null = ::open("/dev/null", 1);
    if (null >= 0) ::dup2(null, 1);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage before{}, after{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  ::waitpid(pid, &status, 0);
  ::getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1.0;
}

double processing_time(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::string line;
  double t = -1.0;
  while (std::getline(in, line)) {
    const auto at = line.find("Total DPS Processing Time =");
    if (at != std::string::npos) t = std::atof(line.c_str() + at + 27);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int outages = argc > 1 ? std::atoi(argv[1]) : 200;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 2, 4, 8};
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_dsa_speedup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (!write_case(dir, 2000, outages)) {
    std::fprintf(stderr, "the synthetic case could not be set up\n");
    return 1;
  }
  std::ofstream(dir / "local.spt") << "OPEN grid.ntw\nOPEN list.ctg\nPFCTG\nEND\n";
  std::ofstream(dir / "spread.spt") << "OPEN grid.ntw\nOPEN list.ctg\nDSA VSA0\nEND\n";
  std::printf("%d static contingencies of a 2,000-bus grid, %ld cores online\n", outages, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%10s %12s %14s %10s %11s %10s\n", "processes", "wall (s)", "assessment(s)", "speed-up", "efficiency",
              "cpu (s)");
  double one = -1.0;
  for (int n : counts) {
    double wall = 0.0, dps = -1.0, cpu = 0.0;
    if (n <= 1) {
      wall = timed_run(dir, {KELVORA_HEADLESS_PROGRAM, "--headless", "local.spt"}, cpu);
    } else {
      std::filesystem::remove(dir / "master.log");
      wall = timed_run(dir, {KELVORA_MPIEXEC, "-disable-auto-cleanup", "-n", std::to_string(n), KELVORA_HEADLESS_PROGRAM,
                             "--headless", "spread.spt"}, cpu);
      dps = processing_time(dir / "master.log");
    }
    if (wall < 0.0) {
      std::printf("%10d   run failed\n", n);
      continue;
    }
    if (n <= 1) one = wall;
    const double speedup = one > 0.0 ? one / wall : 0.0;
    std::printf("%10d %12.2f %14.2f %10.2f %10.0f%% %10.2f\n", n, wall, dps, speedup, 100.0 * speedup / n, cpu);
  }
  // KELVORA_BENCH_KEEP keeps the case and the logs of the last run to look at.
  if (std::getenv("KELVORA_BENCH_KEEP") != nullptr) {
    std::printf("kept in %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}
