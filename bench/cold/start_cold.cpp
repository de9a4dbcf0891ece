// Start-up of the headless program: `kelvora --headless` on an empty script,
// started afresh each round, timed from the start of the process to its end
// (loading, static initialisation, the parameter file, the script run and the
// exit). Prints the median and the quickest round; a batch user pays this for
// every run, and the start should stay near 0.05 s on a quiet machine.
//
//   kelvora_start_cold [ROUNDS]

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

// Seconds from the start of one headless run to its end; negative when it
// could not be started or was killed.
double run_once(const std::string& program, const std::string& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program;
  std::string flag = "--headless";
  std::string file = script;
  char* argv[] = {arg0.data(), flag.data(), file.data(), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1.0;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(wstatus) ? t : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string program = KELVORA_HEADLESS_PROGRAM;
  const auto script = std::filesystem::temp_directory_path() / ("kelvora_start_" + std::to_string(::getpid()) + ".spt");
  { std::ofstream(script).flush(); }
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    const double s = run_once(program, script.string());
    if (s < 0.0) {
      std::fprintf(stderr, "%s could not be run\n", program.c_str());
      std::filesystem::remove(script);
      return 1;
    }
    t.push_back(s);
  }
  std::filesystem::remove(script);
  std::sort(t.begin(), t.end());
  const std::size_t h = t.size() / 2;
  const double median = t.size() % 2 != 0 ? t[h] : 0.5 * (t[h - 1] + t[h]);
  std::printf("empty headless script, %d rounds\n", rounds);
  std::printf("  median    %8.1f ms\n", 1e3 * median);
  std::printf("  quickest  %8.1f ms\n", 1e3 * t.front());
  return 0;
}
