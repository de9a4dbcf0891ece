// The hooks of the distributed assessment used by its tasks, and the case a
// slave holds for the tasks of a run.

#include "services/dispatch/dsa_hooks.h"

#include <filesystem>
#include <string>
#include <utility>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/sav/sav.h"
#include "platform/threads/threads.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "steady/pf_newton.h"
#include "steady/pfctg_solve.h"

namespace kelvora {

DsaHooks DSA_HOOKS;

namespace {

bool g_case_held = false;
std::function<void(bool)> g_way_back;
// What the held case is: its file, its stamp (0: unknown) and the method of
// the run that read it.
std::string g_held_file;
std::uint64_t g_held_stamp = 0;
int g_held_method = 0;
// The case file and stamp of the present run (0: none told).
std::string g_staged_file;
std::uint64_t g_staged_stamp = 0;
// False from the start of a run until its staging has said whether the held
// case is still the run's case: a case held from an earlier run serves only
// once the run has confirmed it.
bool g_case_current = true;

// The held case let go, and the solver store its tasks kept.
void let_go() {
  DSA_CASE_FORGET();
  int freed = 0;
  PFJ_FREE(freed, L_TRUE);
}

// Waits, a while, for the case file to hold the staged case: false when it
// does not (the file is then not read).
bool staged_file_there() {
  if (g_staged_stamp == 0) return true;
  constexpr int kLooks = 20;
  for (int look = 0; look < kLooks; ++look) {
    std::uint64_t stamp = 0;
    if (SAV_FILE_STAMP(g_staged_file, stamp) && stamp == g_staged_stamp) return true;
    threads::SLEEP_MS(100);
  }
  // No file at all: the master staged it in a folder this process does not
  // look in (a master that changed its directory, or folders not shared).
  std::error_code ec;
  if (!std::filesystem::exists(g_staged_file, ec)) {
    DSA_LOG_MESSAGE("Error(DSA): The case file " + g_staged_file + " the master staged is not in the folder " +
                    std::filesystem::current_path(ec).string() +
                    " of this process (KELVORA_DSA_FOLDER names a folder shared by every process)");
    return false;
  }
  DSA_LOG_MESSAGE("Error(DSA): The case file " + g_staged_file + " does not hold the case the master staged");
  return false;
}

}  // namespace

int DSA_PROCESS_RANK() { return DSA_HOOKS.rank ? DSA_HOOKS.rank() : 0; }

void DSA_METHOD_ON_MESSAGE(int call, int a, int b, int c) {
  if (DSA_HOOKS.method_message) {
    DSA_HOOKS.method_message(call, a, b, c);
    return;
  }
  // The method of the current run; none outside a run.
  DSA_METHOD_ON_MESSAGE_DISPATCH(call, a, b, c);
}

void DSA_CASE_NEW_RUN() {
  // The simulation tasks stage their case and dynamic data anew each run.
  TDS_WORKER_CASE_READY = false;
  DSA_TDS_CASE_FLAG = false;
  g_staged_file.clear();
  g_staged_stamp = 0;
  g_case_current = false;
}

void DSA_CASE_STAGED(std::string_view file, std::uint64_t stamp) {
  g_staged_file = std::string(file);
  g_staged_stamp = stamp;
  const bool same = g_case_held && stamp != 0 && stamp == g_held_stamp && g_staged_file == g_held_file &&
                    DSA_METHOD_CODE.load() == g_held_method;
  if (!same) let_go();
  g_case_current = true;
}

void DSA_CASE_FORGET() {
  PFCTG_HELD_RUN_END();
  g_case_held = false;
  g_way_back = nullptr;
}

void DSA_CASE_BASE(bool rebuilds, bool& read_now, int& status) {
  status = 0;
  read_now = false;
  // Taken out first: each way back serves once. A task that left none may
  // have changed the case in any way: the file is read again.
  if (!g_case_current) {
    let_go();
    g_case_current = true;
  }
  auto way_back = std::exchange(g_way_back, nullptr);
  if (g_case_held && way_back) {
    way_back(rebuilds);
    return;
  }
  g_case_held = false;
  // Nothing of a contingency run on the case before may serve the new read.
  PFCTG_HELD_RUN_END();
  if (!staged_file_there()) {
    status = status::READ_ERROR;
    return;
  }
  bool network = false;
  status = CASE_FILE_REOPEN_KIND("SAV", network, !MSG_PROCESS_IS_MASTER());
  if (status != 0) return;
  // The simulation's own staging read the case over its dynamic data.
  TDS_WORKER_CASE_READY = false;
  g_case_held = true;
  g_held_file = g_staged_file;
  g_held_stamp = g_staged_stamp;
  g_held_method = DSA_METHOD_CODE.load();
  read_now = true;
  DSA_TRACE("case_read");
}

void DSA_CASE_CHANGED(std::function<void(bool rebuilds)> restore) {
  if (!g_case_held) return;
  g_way_back = std::move(restore);
}

}  // namespace kelvora
