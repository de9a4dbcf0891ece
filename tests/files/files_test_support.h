#pragma once
// Temporary files and whole-file texts for the case-file tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora::filestest {

// One folder per process: the test runner starts tests in parallel processes.
inline std::filesystem::path temp_path(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_files_tests_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline bool any_line_contains(const std::string& needle) {
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Messages kept out of the window for one test: the flag is shared by the
// whole test program, so it comes back as it was whatever way the test ends.
class QuietMessages {
 public:
  QuietMessages() : was_(MSG_SUPPRESS_FLAG.load()) { MSG_SUPPRESS_FLAG.store(L_TRUE); }
  ~QuietMessages() { MSG_SUPPRESS_FLAG.store(was_); }
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  LOGICAL was_;
};

// A sample case of the test data opened as the reader takes it, on the
// default parameters with no stop asked for: a file that starts with a tape
// line ahead of its title (the published IEEE 300-bus case) is read from a
// scratch copy without it, named after `scratch`. path gets the file read;
// false when it could not be opened.
inline bool open_sample_case(const std::string& name, const std::string& scratch, std::string& path) {
  PRM_SET_DEFAULTS();
  RUN_STOP_FLAG.store(L_FALSE);
  path = std::string(KELVORA_TEST_DATA) + "/" + name;
  std::string text = slurp(path);
  if (text.rfind("TAPE", 0) == 0) {
    text.erase(0, text.find('\n') + 1);
    path = temp_path(scratch + name).string();
    spill(path, text);
  }
  bool network = false;
  return CASE_FILE_OPEN_NAMED(path, network, true) == 0;
}

// Generators hold their voltages and no control acts, in the normal and the
// contingency settings: what a reference written without limits and controls
// compares against.
inline void hold_controls_in_both_sets() {
  for (int set : {PF_SET_NORMAL, PF_SET_CONTINGENCY}) {
    PF_SETTINGS_SET& s = PF_SETTINGS[set];
    s.MAX_ITER = 30;
    s.ITER_GEN_QLIM = 999;
    s.BLOCK_TAP = s.BLOCK_SHIFT = s.BLOCK_SHUNT = L_TRUE;
    s.FLAT_START = L_FALSE;
    s.AUTO_SWING = L_FALSE;
  }
}

// A solver store of its own for the case now loaded, and its base case
// solved with the normal settings.
inline void solve_base_case_on_a_new_store() {
  int s = 0;
  PFJ_FREE(s, L_TRUE);
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  ASSERT_EQ(s, 0);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
}

// The first bus with units that holds its voltage (not the swing) and the
// first bus with load; a number of 0 where the case has none.
struct GenAndLoadBuses {
  EXTNUM pv{}, load{};
};
inline GenAndLoadBuses first_gen_and_load_buses() {
  GenAndLoadBuses r;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    if (r.pv.main == 0 && BUS[i].TB == 2 && GEN[i].LIST > 0) r.pv = BUS[i].NUM;
    if (r.load.main == 0 && LOAD[i].LIST > 0) r.load = BUS[i].NUM;
  }
  return r;
}

}  // namespace kelvora::filestest
