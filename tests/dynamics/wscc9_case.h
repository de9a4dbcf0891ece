#pragma once
// The WSCC 9-bus case as a user has it: a PSS/E revision 30 file, opened and
// solved tightly, then dynamic data and event files opened the same way.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "wscc9_reference.h"

namespace kelvora::wscc9 {

// Opens the case and solves it to a mismatch far below what the runs resolve.
inline void open_solved_case() {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  bool network = false;
  int opened = -1;
  const std::string raw = std::string(KELVORA_TEST_FIXTURES) + "/raw/wscc9.r30";
  const auto lines = testing_core::slave_lines([&] { opened = CASE_FILE_OPEN_NAMED(raw, network, true); });
  ASSERT_EQ(opened, 0) << ::testing::PrintToString(lines);
  ASSERT_TRUE(network);
  PRM_MISMATCH_TOL = 1e-10;
  int status = -1;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
}

// Opens a file of the given extension holding text; returns the message
// lines and puts the status of the open into `opened`.
inline std::vector<std::string> open_text(const std::string& extension, const std::string& text, int& opened) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_wscc9_" + std::to_string(::getpid()) + "." + extension);
  std::ofstream(path) << text;
  bool network = false;
  const auto lines = testing_core::slave_lines([&] { opened = CASE_FILE_OPEN_NAMED(path.string(), network, true); });
  std::filesystem::remove(path);
  return lines;
}

// The end of the models, the empty relay section and the criteria line.
inline constexpr const char* kDynEnd =
    " -999 /\n -999 /\n"
    " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0 1 2 3\n"
    " -999 /\n";

// Dynamic data of the three classical machines with the given machine ids
// (D 0: the model's smallest damping).
inline std::string classical_machines(const int (&ids)[3]) {
  std::string t;
  for (int k = 0; k < 3; ++k) {
    const Machine& m = kMachines[k];
    t += "SM01\n  " + std::to_string(m.bus) + " 0 " + std::to_string(ids[k]) + " 'x' /\n  " + std::to_string(m.xd) +
         " 0 0 0 " + std::to_string(m.h) + " 0 /\n";
  }
  return t + kDynEnd;
}

inline bool any_contains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

inline int count_containing(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

}  // namespace kelvora::wscc9
