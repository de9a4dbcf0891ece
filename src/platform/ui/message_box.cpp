// Message boxes: the text as shown, the trip to the GUI thread, and the record
// of every box shown.

#include <deque>
#include <mutex>

#include "platform/ui/form.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"

namespace kelvora::ui {
namespace {

constexpr std::size_t kBoxTextMax = 255;
constexpr std::size_t kBoxesKept = 10000;

std::mutex record_mutex;
std::deque<BoxRecord>& records() {
  static std::deque<BoxRecord> r;
  return r;
}
std::function<void(const BoxRecord&)>& observer() {
  static std::function<void(const BoxRecord&)> o;
  return o;
}

// A text handed over as a C string ends at its NUL; blanks after it are not
// shown, blanks before it are (a text written with a leading 1X keeps it).
std::string shown_text(std::string_view text) {
  const auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > kBoxTextMax) text = text.substr(0, kBoxTextMax);
  return std::string(text);
}

}  // namespace

BoxAnswer MESSAGE_BOX(BoxKind kind, std::string_view caption, std::string_view text) {
  BoxRecord box;
  box.kind = kind;
  box.caption = std::string(caption);
  box.text = shown_text(text);
  BoxAnswer answer = BoxAnswer::OK;
  GUI_CALL([&] { answer = CURRENT_FORM().show_box(box.kind, box.caption, box.text); });
  // Only a question can be answered otherwise than OK, and only with Yes or
  // No, or Cancel where it offers one (a box closed otherwise is a Cancel
  // there and a No elsewhere).
  if (!BOX_IS_QUESTION(kind)) {
    answer = BoxAnswer::OK;
  } else if (kind == BoxKind::QUESTION_YESNOCANCEL) {
    if (answer != BoxAnswer::YES && answer != BoxAnswer::NO) answer = BoxAnswer::CANCEL;
  } else if (answer != BoxAnswer::YES) {
    answer = BoxAnswer::NO;
  }
  box.answer = answer;
  std::function<void(const BoxRecord&)> notify;
  {
    std::lock_guard<std::mutex> lock(record_mutex);
    records().push_back(box);
    if (records().size() > kBoxesKept) records().pop_front();
    notify = observer();
  }
  if (notify) notify(box);
  return answer;
}

std::vector<BoxRecord> BOXES_SHOWN() {
  std::lock_guard<std::mutex> lock(record_mutex);
  return {records().begin(), records().end()};
}

void BOXES_SHOWN_CLEAR() {
  std::lock_guard<std::mutex> lock(record_mutex);
  records().clear();
}

void SET_BOX_OBSERVER(std::function<void(const BoxRecord&)> o) {
  std::lock_guard<std::mutex> lock(record_mutex);
  observer() = std::move(o);
}

std::string BOX_ECHO_TEXT(const BoxRecord& box) {
  std::string line = box.caption + ": " + box.text;
  if (box.kind == BoxKind::QUESTION_YESNO) line += box.answer == BoxAnswer::YES ? " [Yes/No] -> Yes" : " [Yes/No] -> No";
  if (box.kind == BoxKind::QUESTION_YESNOCANCEL) {
    line += box.answer == BoxAnswer::YES  ? " [Yes/No/Cancel] -> Yes"
            : box.answer == BoxAnswer::NO ? " [Yes/No/Cancel] -> No"
                                          : " [Yes/No/Cancel] -> Cancel";
  }
  return line;
}

void BOX_ECHO_TO(std::FILE* stream) {
  if (stream == nullptr) {
    SET_BOX_OBSERVER({});
    return;
  }
  SET_BOX_OBSERVER([stream](const BoxRecord& box) {
    const std::string line = BOX_ECHO_TEXT(box);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  });
}

}  // namespace kelvora::ui
