#pragma once
// Services of the user interface that the engine calls: message boxes and the
// message window. Two forms stand behind them: the headless form (tests and
// the headless program) and the Qt form the desktop user sees, installed by
// the GUI library at start-up. Both are callable from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::ui {

// QUESTION_OK: the question icon with an OK button alone; it asks nothing,
// so it is no question (BOX_IS_QUESTION) and its answer is OK.
enum class BoxKind { ERROR, WARNING, INFORMATION, QUESTION_YESNO, QUESTION_YESNOCANCEL, QUESTION_OK };
enum class BoxAnswer { OK, YES, NO, CANCEL };
inline bool BOX_IS_QUESTION(BoxKind kind) {
  return kind == BoxKind::QUESTION_YESNO || kind == BoxKind::QUESTION_YESNOCANCEL;
}

// Shows a system-modal box and waits for the answer. The text is trimmed and
// cut at 255 characters. From a worker thread it waits for the GUI thread.
BoxAnswer MESSAGE_BOX(BoxKind kind, std::string_view caption, std::string_view text);

// The message window: a ring of the newest 1000 lines of 120 characters.
inline constexpr int MSGWIN_LINES = 1000;
inline constexpr int MSGWIN_WIDTH = 120;
void MSGWIN_APPEND(std::string_view line);
std::vector<std::string> MSGWIN_LINES_SNAPSHOT();
void MSGWIN_CLEAR();

}  // namespace kelvora::ui
