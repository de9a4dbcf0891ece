// The headless form: boxes answered from a queue, dialogs driven by scripts.

#include "platform/ui/headless.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/ui/form.h"
#include "platform/ui/window_services.h"

namespace kelvora::ui {
namespace {

std::mutex headless_mutex;
std::deque<BoxAnswer> answers;
std::map<int, std::deque<DialogScript>> scripts;
std::vector<DialogRecord> dialogs_shown;

// Scripts of a resource number are used up in the order they were added. With two added for 162,
// the first two runs of dialog 162 take them and the third gets an empty script, which the callers
// test as false.
DialogScript next_script(int resource) {
  std::lock_guard<std::mutex> lock(headless_mutex);
  auto it = scripts.find(resource);
  if (it == scripts.end() || it->second.empty()) return {};
  DialogScript s = std::move(it->second.front());
  it->second.pop_front();
  return s;
}

// Returns the record's index so that run_modal can add the result later. The last record will not
// do for that: a script may open further dialogs, which add records of their own.
std::size_t record_dialog(const Dialog& dlg, bool modal, bool scripted) {
  std::lock_guard<std::mutex> lock(headless_mutex);
  DialogRecord r;
  r.resource = dlg.state().tpl.resource;
  r.caption = dlg.state().tpl.caption;
  r.modal = modal;
  r.scripted = scripted;
  dialogs_shown.push_back(r);
  return dialogs_shown.size() - 1;
}

class HeadlessForm final : public Form {
 public:
  BoxAnswer show_box(BoxKind kind, const std::string&, const std::string&) override {
    // Boxes that ask nothing leave the queued answers untouched for the next question.
    if (!BOX_IS_QUESTION(kind)) return BoxAnswer::OK;
    std::lock_guard<std::mutex> lock(headless_mutex);
    // Unanswered, a question that offers Cancel keeps things as they are.
    if (answers.empty()) return kind == BoxKind::QUESTION_YESNOCANCEL ? BoxAnswer::CANCEL : BoxAnswer::NO;
    const BoxAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  void run_modal(Dialog& dlg) override {
    DialogScript script = next_script(dlg.state().tpl.resource);
    const std::size_t record = record_dialog(dlg, true, static_cast<bool>(script));
    DLG_SHOWN(dlg);
    // The INIT callback fired by DLG_SHOWN may already have ended the dialog. The script runs
    // without headless_mutex held, so it can push answers or open other dialogs.
    if (script && DLG_IS_OPEN(dlg)) script(dlg);
    // A script that leaves the dialog open, or no script at all, ends in a click on Cancel, so the
    // dialog's own Cancel callback still runs.
    if (DLG_IS_OPEN(dlg)) {
      int status = 0;
      DLG_USER_CLOSE(dlg, status);
    }
    // That callback may keep the dialog open; nobody is there to act further, so it is ended by
    // force and run_modal can return.
    if (DLG_IS_OPEN(dlg)) DLG_EXIT(dlg, IDCANCEL);
    std::lock_guard<std::mutex> lock(headless_mutex);
    dialogs_shown[record].result = DLG_RESULT(dlg);
  }

  // No closing step follows the script: a modeless dialog stays open after this returns, and its
  // record is given no result here.
  void show_modeless(Dialog& dlg) override {
    DialogScript script = next_script(dlg.state().tpl.resource);
    record_dialog(dlg, false, static_cast<bool>(script));
    DLG_SHOWN(dlg);
    if (script && DLG_IS_OPEN(dlg)) script(dlg);
  }

  void wake() override {}  // the headless GUI thread waits on the queue itself
  void wait_for_events(int ms) override { GUI_QUEUE_WAIT(ms); }
};

std::mutex echo_mutex;
// 0 means no observer is registered.
int echo_token = 0;

}  // namespace

Form& HEADLESS_FORM() {
  static HeadlessForm form;
  return form;
}

void HEADLESS_ANSWER_PUSH(BoxAnswer answer) {
  std::lock_guard<std::mutex> lock(headless_mutex);
  answers.push_back(answer);
}

void HEADLESS_ANSWERS_CLEAR() {
  std::lock_guard<std::mutex> lock(headless_mutex);
  answers.clear();
}

int HEADLESS_ANSWERS_PENDING() {
  std::lock_guard<std::mutex> lock(headless_mutex);
  return static_cast<int>(answers.size());
}

void HEADLESS_DIALOG_SCRIPT(int resource, DialogScript script) {
  std::lock_guard<std::mutex> lock(headless_mutex);
  scripts[resource].push_back(std::move(script));
}

void HEADLESS_DIALOG_SCRIPTS_CLEAR() {
  std::lock_guard<std::mutex> lock(headless_mutex);
  scripts.clear();
}

// The copy is made under the lock, so the caller can read it while further dialogs are recorded.
std::vector<DialogRecord> HEADLESS_DIALOGS_SHOWN() {
  std::lock_guard<std::mutex> lock(headless_mutex);
  return dialogs_shown;
}

void HEADLESS_DIALOGS_SHOWN_CLEAR() {
  std::lock_guard<std::mutex> lock(headless_mutex);
  dialogs_shown.clear();
}

void MSGWIN_ECHO_TO(std::FILE* stream) {
  std::lock_guard<std::mutex> lock(echo_mutex);
  // The former observer goes first, so a second call moves the echo instead of doubling each line;
  // a null stream just stops it.
  if (echo_token != 0) MSGWIN_UNOBSERVE(echo_token);
  echo_token = 0;
  if (stream == nullptr) return;
  // The observer keeps the bare pointer, so the stream must stay open until the echo is moved or
  // stopped.
  echo_token = MSGWIN_OBSERVE([stream](MsgwinEvent event, const std::string& line) {
    if (event != MsgwinEvent::APPENDED) return;
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  });
}

}  // namespace kelvora::ui
