#pragma once
// The real cases of the case benchmarks: found through an environment
// variable naming a file, or in the shared data folder beside the source
// tree, and read as a fresh program reads them.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/messages.h"
#include "core/params.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pfest.h"

namespace kelvora::bench {

// The file the variable env names (nothing when that file is missing), else
// name in the shared data folder beside the main tree or beside a worktree's
// folder; nothing when it is in neither, and the benchmark is not registered.
inline std::string CASE_BENCH_FILE(const char* env, const char* name) {
  if (const char* f = std::getenv(env); f != nullptr && *f != '\0') {
    return std::filesystem::exists(f) ? std::string(f) : std::string();
  }
  const std::filesystem::path src = KELVORA_SOURCE_DIR;
  for (const auto& p : {src / ".." / "shared" / "data", src / ".." / ".." / "shared" / "data"}) {
    const auto f = p / name;
    if (std::filesystem::exists(f)) return f.lexically_normal().string();
  }
  return {};
}

// The case read with the defaults of a fresh program, its messages kept
// quiet, and the steady-state services installed with the normal power-flow
// settings at work; false when the read failed or gave no network.
inline bool CASE_BENCH_OPEN(const std::string& file) {
  PRM_SET_DEFAULTS();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  RUN_STOP_FLAG.store(L_FALSE);
  bool network = false;
  if (CASE_FILE_OPEN_NAMED(file, network, true) != 0 || !network) return false;
  PF_STEADY_SERVICES_INSTALL();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  return true;
}

}  // namespace kelvora::bench
