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
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

namespace {

constexpr std::size_t kScriptFileLimit = 256000;

std::mutex g_text_mutex;
std::vector<std::string> g_lines;
std::atomic<int> g_last_status{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_planned_end{false};
std::atomic<bool> g_succeeded{false};
std::mutex g_sink_mutex;
std::function<void(int)> g_finish_sink;

// The text up to its last character above code 32.
std::string cut_trailing(std::string text) {
  std::size_t k = text.size();
  while (k > 0 && static_cast<unsigned char>(text[k - 1]) <= 32) --k;
  text.resize(k);
  return text;
}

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

bool stops_script(int status) {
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

}  // namespace

namespace script {
void note_failure() { g_failed.store(true); }
void note_planned_end() { g_planned_end.store(true); }
}  // namespace script

// ---------------------------------------------------------------- script text

void SCRIPT_TEXT_SET(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (last) break;
    start = end + 1;
    // A text that ends with a line end has an empty last line, as an edit control shows it.
    if (start == text.size()) lines.emplace_back();
  }
  std::lock_guard<std::mutex> lock(g_text_mutex);
  g_lines = std::move(lines);
}

std::string SCRIPT_TEXT_GET() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  std::string out;
  for (std::size_t i = 0; i < g_lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += g_lines[i];
  }
  return out;
}

int SCRIPT_TEXT_LINE_COUNT() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  return static_cast<int>(g_lines.size());
}

void SCRIPT_TEXT_LOAD(const std::string& path, int& status) {
  status = 1;
  MSG_LINE(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Unable to open script file");
    return;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > kScriptFileLimit) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, path, "File to large for edit control");
    return;
  }
  SCRIPT_TEXT_SET(cut_trailing(std::move(text)));
  status = 0;
}

void SCRIPT_LOAD_FILE(int& status) { SCRIPT_TEXT_LOAD(script::left_adjusted(INPUT_FILE_GET().view()), status); }

void SCRIPT_SAVE_FILE(std::string_view name, int& status) {
  status = 0;
  const std::string file = script::left_adjusted(name);
  // The extension is checked in upper case; the file keeps the name as given,
  // since file names are case-sensitive here.
  if (script::upper(file).find(".SPT") == std::string::npos) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Unable to save script file");
    status = SCRIPT_SAVE_REFUSED;
    return;
  }
  FILE_KIND_REMEMBER("SPT", file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    status = status::OPEN_ERROR;
    return;
  }
  const std::string text = SCRIPT_TEXT_GET();
  const std::string kept = cut_trailing(text);
  // Through the character that follows the last one above code 32: the CR of
  // a line end, or the terminating NUL at the end of the text.
  out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  const char after = kept.size() < text.size() ? text[kept.size()] : '\0';
  out.put(after);
  out.close();
  // A full disk or a refused write must not pass for a saved script.
  if (!out) status = status::OPEN_ERROR;
}

// ---------------------------------------------------------------- runner

void SCRIPT_RUN_LINES(int& status) {
  status = 0;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    lines = g_lines;
  }
  const int count = static_cast<int>(lines.size());
  g_failed.store(false);
  g_planned_end.store(false);
  g_succeeded.store(false);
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
    // A Stop pressed before the script began is not meant for it.
    RUN_STOP_FLAG.store(0);
    for (int n = 1;; ++n) {
      status = 0;
      // Stop between lines ends the script; a Stop honoured by a solver ends
      // only that analysis, which clears the flag.
      if (n > 1 && IS_TRUE(RUN_STOP_FLAG.load())) {
        RUN_STOP_FLAG.store(0);
        MSG_LINE("Error(Script): Script terminated by user before line " + rt::FMT("(I4)", {n}));
        status = script_status::STOP;
        break;
      }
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
      if (status >= status::CLASS_DATA) script::note_failure();
      if (stops_script(status)) break;
      // Kinds 2 and 3 renew the plot windows of the curves; no plot window
      // exists in this build, so there is nothing to renew.
    }
  }
  if (own_handle) {
    std::intptr_t mine = 1;
    RUN_THREAD_HANDLE.compare_exchange_strong(mine, 0);
  }
  // Only a script that ran to its planned end with no failed command
  // succeeded; a stop for any other reason is a failure.
  g_succeeded.store(count > 0 && status == script_status::STOP && g_planned_end.load() && !g_failed.load());
  MSG_LINE("Script completed");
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
