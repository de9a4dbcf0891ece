// The script text: what the script editor holds, what File > Open of a .spt
// file loads and File > Save writes, and what Run > Script hands line by line
// to the interpreter.

#include "services/script_text.h"

#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/work_file.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"

namespace kelvora {

namespace {

constexpr std::size_t kScriptFileLimit = 256000;

std::mutex g_text_mutex;
std::vector<std::string> g_lines;
std::mutex g_observer_mutex;
std::function<void(int, const std::string&)> g_observer;
std::atomic<bool> g_running{false};
// The text as its file holds it (empty before any load or save).
std::string g_filed_text;

void notify(int event, const std::string& name) {
  std::function<void(int, const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(event, name);
}

// The text up to its last character above code 32.
std::string cut_trailing(std::string text) {
  std::size_t k = text.size();
  while (k > 0 && static_cast<unsigned char>(text[k - 1]) <= 32) --k;
  text.resize(k);
  return text;
}

std::string left_adjusted(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::string out(s.substr(b));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void SCRIPT_TEXT_SET(std::string_view text) {
  std::vector<std::string> lines = rt::TEXT_LINES(text);
  // A text that ends with a line end has an empty last line, as an edit control shows it.
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) lines.emplace_back();
  std::lock_guard<std::mutex> lock(g_text_mutex);
  g_lines = std::move(lines);
}

namespace {
std::string SCRIPT_TEXT_GET_LOCKED() {
  std::string out;
  for (std::size_t i = 0; i < g_lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += g_lines[i];
  }
  return out;
}
}  // namespace

std::string SCRIPT_TEXT_GET() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  return SCRIPT_TEXT_GET_LOCKED();
}

void SCRIPT_TEXT_RESET() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  g_lines.clear();
  g_filed_text.clear();
}

bool SCRIPT_TEXT_CHANGED_SINCE_FILE() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  return cut_trailing(SCRIPT_TEXT_GET_LOCKED()) != g_filed_text;
}

int SCRIPT_TEXT_LINE_COUNT() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  return static_cast<int>(g_lines.size());
}

void SCRIPT_TEXT_LOAD(const std::string& path, int& status) {
  status = 1;
  MSG_LINE(path);
  // Read up to the edit control's limit and no further: a device or a pipe
  // named in place of a script never ends.
  std::string text;
  const int ios = rt::READ_WHOLE_FILE(path, text, kScriptFileLimit);
  if (ios == rt::IOSTAT_OPEN_FAILED) {
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Unable to open script file");
    return;
  }
  if (ios == rt::IOSTAT_TOO_LARGE) {
    rt::READ_FAILURE_CLEAR();  // the box says why
    ui::MESSAGE_BOX(ui::BoxKind::QUESTION_OK, path, "File to large for edit control");
    return;
  }
  if (ios != rt::IOSTAT_OK) {
    MSG_LINE("Error(File): " + rt::READ_FAILURE_TEXT());
    rt::READ_FAILURE_CLEAR();
    return;
  }
  // Editors that save UTF-8 may put a byte-order mark before the text; left
  // there it joins the first word, and the script's first line (its OPEN)
  // names no command.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  text = cut_trailing(std::move(text));
  SCRIPT_TEXT_SET(text);
  {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    g_filed_text = cut_trailing(SCRIPT_TEXT_GET_LOCKED());
  }
  status = 0;
  notify(SCRIPT_TEXT_LOADED, path);
}

void SCRIPT_TEXT_OBSERVE(std::function<void(int event, const std::string& name)> observer) {
  std::lock_guard<std::mutex> lock(g_observer_mutex);
  g_observer = std::move(observer);
}

void SCRIPT_TEXT_SET_RUNNING(bool running) {
  g_running.store(running);
  notify(SCRIPT_TEXT_RUN, std::string());
}

bool SCRIPT_TEXT_RUNNING() { return g_running.load(); }

void SCRIPT_LOAD_FILE(int& status) { SCRIPT_TEXT_LOAD(left_adjusted(INPUT_FILE_GET().view()), status); }

void SCRIPT_SAVE_FILE(std::string_view name, int& status) {
  status = 0;
  const std::string file = left_adjusted(name);
  // The extension is checked in upper case; the file keeps the name as given,
  // since file names are case-sensitive here.
  if (upper(file).find(".SPT") == std::string::npos) {
    ui::MESSAGE_BOX(ui::BoxKind::WARNING, "Warning", "Unable to save script file");
    status = SCRIPT_SAVE_REFUSED;
    return;
  }
  FILE_KIND_REMEMBER("SPT", file);
  const std::string text = SCRIPT_TEXT_GET();
  // The text through the character that follows its last character above
  // code 32: the CR of the line end after it, or the text's terminating NUL
  // when the text ends there. Loading drops them again.
  const std::size_t k = cut_trailing(text).size();
  std::string kept = text.substr(0, k);
  kept.push_back(k < text.size() ? text[k] : '\0');
  // Written whole beside the file before it takes the file's place: a full
  // disk or a refused write leaves the script saved before as it was, and
  // does not pass for a saved script.
  std::string why;
  if (!WORK_FILE_WRITE_WHOLE(file, kept, why)) status = status::OPEN_ERROR;
  if (status != 0) return;
  {
    std::lock_guard<std::mutex> lock(g_text_mutex);
    g_filed_text = cut_trailing(text);
  }
  notify(SCRIPT_TEXT_SAVED, file);
}

std::vector<std::string> SCRIPT_TEXT_LINES() {
  std::lock_guard<std::mutex> lock(g_text_mutex);
  return g_lines;
}

}  // namespace kelvora
