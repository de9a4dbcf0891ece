#pragma once
// The real cases of the power-flow comparisons: a file named by an
// environment variable, or one of the public cases in the shared data folder
// beside the source tree (or beside a worktree's folder). Read with the
// defaults of a fresh program and the comparison's settings (controls off,
// tolerance 1e-8 pu).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/klu_newton.h"
#include "core/messages.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pfest.h"

namespace kelvora::bench {

// The file that `variable` names (empty when it is not there), else `name`
// in the shared data folder; empty when there is none.
inline std::string shared_case_file(const char* variable, const char* name) {
  if (const char* f = std::getenv(variable); f != nullptr && *f != '\0') {
    return std::filesystem::exists(f) ? std::string(f) : std::string();
  }
  const std::filesystem::path src = KELVORA_SOURCE_DIR;
  for (const auto& p : {src / ".." / "shared" / "data", src / ".." / ".." / "shared" / "data"}) {
    const auto f = p / name;
    if (std::filesystem::exists(f)) return f.lexically_normal().string();
  }
  return {};
}

// Reads the case with the defaults of a fresh program; false when no network
// came of it.
inline bool read_shared_case(const std::string& file) {
  PRM_SET_DEFAULTS();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  bool network = false;
  const int st = CASE_FILE_OPEN_NAMED(file, network, true);
  PF_STEADY_SERVICES_INSTALL();
  controls_off();
  return network && st < 7000;
}

}  // namespace kelvora::bench
