// The first read of a 50,000-bus case in a freshly started process, from the
// binary case file and from the ASCII network file. Each read runs in a
// process of its own (this program started again with "--read KIND FILE"),
// so both pay for the fresh memory of their tables as a user's first open
// does. Prints the median of several rounds of each and their ratio; the
// binary read should be at least ten times faster.
//
//   kelvora_read_cold [ROUNDS]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/grid_case.h"
#include "core/params.h"
#include "services/prm_file.h"

extern char** environ;

namespace {

constexpr int kBuses = 50000;

// One read in this process; prints its seconds on standard output.
int read_once(const std::string& kind, const std::filesystem::path& file) {
  kelvora::PRM_SET_DEFAULTS();
  const double t = kind == "sav" ? kelvora::bench::seconds_of(kelvora::bench::sav_read, file)
                                 : kelvora::bench::seconds_of(kelvora::bench::ntw_read, file);
  if (t < 0.0) return 1;
  std::printf("%.9f\n", t);
  return 0;
}

// Starts this program again to read `file` once, and returns the seconds it
// reports (negative on any failure).
double read_in_child(const std::string& kind, const std::filesystem::path& file) {
  int fds[2];
  if (::pipe(fds) != 0) return -1.0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string flag = "--read";
  std::string kind_arg = kind;
  std::string file_arg = file.string();
  char* argv[] = {self.data(), flag.data(), kind_arg.data(), file_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1.0;
  }
  std::string out;
  char buf[256];
  ssize_t got = 0;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return -1.0;
  // The read's own messages come first; the time is the last line.
  const auto end = out.find_last_not_of('\n');
  if (end == std::string::npos) return -1.0;
  const auto start = out.rfind('\n', end);
  return std::strtod(out.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 != 0 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) return read_once(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  kelvora::PRM_SET_DEFAULTS();
  const auto ntw = kelvora::bench::grid_ntw(kBuses);
  const auto sav = ntw.empty() ? ntw : kelvora::bench::grid_sav(kBuses, ntw);
  if (sav.empty()) {
    std::fprintf(stderr, "the benchmark case could not be written\n");
    return 1;
  }
  std::vector<double> text, binary;
  for (int r = 0; r < rounds; ++r) {
    const double b = read_in_child("sav", sav);
    const double t = read_in_child("ntw", ntw);
    if (b <= 0.0 || t <= 0.0) {
      std::fprintf(stderr, "a read failed\n");
      return 1;
    }
    binary.push_back(b);
    text.push_back(t);
  }
  const double mt = median(text), mb = median(binary);
  std::printf("first read in a fresh process, %d buses, median of %d rounds\n", kBuses, rounds);
  std::printf("  network file (.ntw)      %8.1f ms\n", 1e3 * mt);
  std::printf("  binary case file (.sav)  %8.1f ms\n", 1e3 * mb);
  std::printf("  ratio                    %8.1f x\n", mt / mb);
  return 0;
}
