// The script text and its runner: the lines are handed one by one to the
// line interpreter on the run thread, and the status of each decides whether
// the script goes on.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "plots/plot_load.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "services/script_text.h"

namespace kelvora {

namespace {

std::atomic<int> g_last_status{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_planned_end{false};
std::atomic<bool> g_succeeded{false};
// The case in memory holds data changes its network file does not.
std::atomic<bool> g_case_changed{false};
std::mutex g_sink_mutex;
std::function<void(int)> g_finish_sink;


void runner_message(int status, int n) {
  const std::string num = rt::FMT("(I4)", {n});
  switch (status) {
    case script_status::UNRECOGNIZED_OPERATION:
      MSG_LINE("Error(Script): Line(" + num + ") Unrecognized operation: ");
      break;
    case script_status::UNRECOGNIZED_PARAMETER:
      MSG_LINE("Error(Script): Line(" + num + ") Unrecognized parameter: ");
      break;
    case script_status::NO_CASE:
      MSG_LINE("Error(Script): Line (" + num + ") No power flow data to be changed: ");
      break;
    case script_status::BUS_NOT_FOUND:
      MSG_LINE("Error(Script): Line (" + num + ") Bus not found");
      break;
    case status::READ_ERROR:
      MSG_LINE("Error(Script): Cannot read line " + num);
      break;
    default:
      break;
  }
}

}  // namespace

bool script::stops_script(int status) {
  switch (status) {
    case script_status::UNRECOGNIZED_OPERATION:
    case script_status::UNRECOGNIZED_PARAMETER:
    case script_status::STOP:
    case script_status::NO_CASE:
    case status::READ_ERROR:
      return true;
    default:
      return MSG_IS_SEVERE(status);
  }
}

namespace script {
void note_failure() { g_failed.store(true); }
void note_planned_end() { g_planned_end.store(true); }
void note_case_changed() { g_case_changed.store(true); }
void note_case_as_in_file() { g_case_changed.store(false); }
bool case_changed_since_file() { return g_case_changed.load(); }
}  // namespace script

// ---------------------------------------------------------------- runner

void SCRIPT_RUN_LINES(int& status) {
  status = 0;
  std::vector<std::string> lines;
  {
    lines = SCRIPT_TEXT_LINES();
  }
  const int count = static_cast<int>(lines.size());
  g_failed.store(false);
  g_planned_end.store(false);
  g_succeeded.store(false);
  g_case_changed.store(false);
  MSG_BLANK_LINE();
  MSG_LINE("Script started");
  // Run on the run slot, the slot's handle stands for the run and is released
  // by the slot when the thread ends; run directly, the runner holds it itself.
  std::intptr_t idle = 0;
  const bool own_handle = RUN_THREAD_HANDLE.compare_exchange_strong(idle, 1);
  if (count <= 0) {
    MSG_LINE("Cannot Run Script, there is no command line");
  } else {
    SCRIPT_STATE_RESET();
    // The editor takes no edits while its lines run.
    SCRIPT_TEXT_SET_RUNNING(true);
    // A Stop pressed before the script began is not meant for it. Later ones
    // end the analysis that honours them; the script goes on with its next line.
    RUN_STOP_FLAG.store(0);
    for (int n = 1;; ++n) {
      status = 0;
      if (n > count) {
        MSG_LINE("Error(Script): Unexpected end of commands");
        status = script_status::STOP;
        break;
      }
      std::string line = lines[static_cast<std::size_t>(std::min(n, count) - 1)];
      if (line.size() > SCRIPT_LINE_WIDTH) line.resize(SCRIPT_LINE_WIDTH);
      const int length = static_cast<int>(line.size());
      line.resize(SCRIPT_LINE_WIDTH, ' ');
      int kind = 0;
      SCRIPT_EXEC_LINE(status, kind, length, n, line);
      runner_message(status, n);
      // A line whose bus is not in the case changed nothing: the script goes
      // on, but the run has a failed command.
      if (status >= status::CLASS_DATA || status == script_status::BUS_NOT_FOUND) script::note_failure();
      if (script::stops_script(status)) break;
      // The plot windows show the curves of what the line ran: one window
      // per graph, empty when it recorded none.
      if (kind == SCRIPT_KIND_CPF_CURVES) {
        PLOT_CLOSE_ALL();
        PLOT_NEW_CPF_CURVES();
      } else if (kind == SCRIPT_KIND_TDS_CURVES) {
        PLOT_CLOSE_ALL();
        PLOT_NEW_TDS_CURVES();
      }
    }
  }
  if (count > 0) SCRIPT_TEXT_SET_RUNNING(false);
  if (own_handle) {
    std::intptr_t mine = 1;
    RUN_THREAD_HANDLE.compare_exchange_strong(mine, 0);
  }
  // Only a script that ran to its planned end with no failed command
  // succeeded; a stop for any other reason is a failure.
  const bool planned = status == script_status::STOP && g_planned_end.load();
  g_succeeded.store(count > 0 && planned && !g_failed.load());
  // A script with no line did not run: it is not said to be completed.
  if (count > 0) MSG_LINE("Script completed");
  MSG_BLANK_LINE();
  g_last_status.store(status);
}

void SCRIPT_THREAD() {
  int status = 0;
  SCRIPT_RUN_LINES(status);
  MSG_BOX_STATUS(status);
  std::function<void(int)> sink;
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    sink = g_finish_sink;
  }
  // The one end-of-run report; the slot itself is released when this thread ends.
  if (sink) sink(0);
}

std::intptr_t SCRIPT_RUN_START() { return threads::RUN_SLOT_START([] { SCRIPT_THREAD(); }); }

int SCRIPT_LAST_STATUS() { return g_last_status.load(); }

bool SCRIPT_LAST_RUN_SUCCEEDED() { return g_succeeded.load(); }

void SCRIPT_SET_FINISH_SINK(std::function<void(int wparam)> sink) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_finish_sink = std::move(sink);
}

}  // namespace kelvora
