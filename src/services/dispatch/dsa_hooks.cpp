// The hooks of the distributed assessment used by its tasks, and the case a
// slave holds for the tasks of a run.

#include "services/dispatch/dsa_hooks.h"

#include <utility>

#include "assessment/dsa_tasks.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "steady/pf_newton.h"

namespace kelvora {

DsaHooks DSA_HOOKS;

namespace {

bool g_case_held = false;
std::function<void(bool)> g_way_back;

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
  DSA_CASE_FORGET();
  TDS_WORKER_CASE_READY = false;
  DSA_TDS_CASE_FLAG = false;
  // The solver store the last run's tasks kept.
  int freed = 0;
  PFJ_FREE(freed, L_TRUE);
}

void DSA_CASE_FORGET() {
  g_case_held = false;
  g_way_back = nullptr;
}

void DSA_CASE_BASE(bool rebuilds, bool& read_now, int& status) {
  status = 0;
  read_now = false;
  // Taken out first: each way back serves once. A task that left none may
  // have changed the case in any way: the file is read again.
  auto way_back = std::exchange(g_way_back, nullptr);
  if (g_case_held && way_back) {
    way_back(rebuilds);
    return;
  }
  g_case_held = false;
  bool network = false;
  status = CASE_FILE_REOPEN_KIND("SAV", network, !MSG_PROCESS_IS_MASTER());
  if (status != 0) return;
  // The simulation's own staging read the case over its dynamic data.
  TDS_WORKER_CASE_READY = false;
  g_case_held = true;
  read_now = true;
}

void DSA_CASE_CHANGED(std::function<void(bool rebuilds)> restore) {
  if (!g_case_held) return;
  g_way_back = std::move(restore);
}

}  // namespace kelvora
