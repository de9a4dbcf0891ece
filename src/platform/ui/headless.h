#pragma once
// The headless form of the user interface: no window. It stands whenever no
// Qt form is installed (tests, the headless program, slave processes).
//
// Message boxes are answered without waiting: a question takes the next
// answer queued by HEADLESS_ANSWER_PUSH, or No when none is queued; every
// other box is answered OK. A dialog run modal or modeless runs the next
// script queued for its resource number once its INIT callback has run; a
// modal dialog still shown when its script ends (or that has no script) is
// closed as by the close box, that is, cancelled.
//
// Every box shown, in either form, is recorded (BOXES_SHOWN) and handed to
// the box observer; the headless program prints them with BOX_ECHO_TO_STDERR.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace kelvora::ui {

struct BoxRecord {
  BoxKind kind = BoxKind::INFORMATION;
  std::string caption;
  std::string text;   // as shown: trimmed and cut at 255 characters
  BoxAnswer answer = BoxAnswer::OK;
};

// The boxes shown so far (the newest 10000), oldest first.
std::vector<BoxRecord> BOXES_SHOWN();
void BOXES_SHOWN_CLEAR();
// Called after every box with what was shown and answered (any thread; keep it short).
void SET_BOX_OBSERVER(std::function<void(const BoxRecord&)> observer);
// Writes every box as "<caption>: <text>" on stream, with " [Yes/No] -> Yes|No" for questions.
void BOX_ECHO_TO(std::FILE* stream);
inline void BOX_ECHO_TO_STDERR() { BOX_ECHO_TO(stderr); }
// The text BOX_ECHO_TO writes for a box, without the line end.
std::string BOX_ECHO_TEXT(const BoxRecord& box);

// Answers for the next question boxes of the headless form, in order.
void HEADLESS_ANSWER_PUSH(BoxAnswer answer);
void HEADLESS_ANSWERS_CLEAR();
int HEADLESS_ANSWERS_PENDING();

// Actions run by the headless form when a dialog of that resource is shown,
// in the order queued; they act through the DLG_USER_ routines, as in
//   HEADLESS_DIALOG_SCRIPT(162, [](Dialog& d) {
//     int s = 0;
//     DLG_USER_EDIT(d, 1145, "abc", s);
//     DLG_USER_CLICK(d, 1318, s);
//   });
using DialogScript = std::function<void(Dialog& dlg)>;
void HEADLESS_DIALOG_SCRIPT(int resource, DialogScript script);
void HEADLESS_DIALOG_SCRIPTS_CLEAR();

struct DialogRecord {
  int resource = 0;
  std::string caption;
  bool modal = false;
  bool scripted = false;
  int result = 0;     // modal dialogs: the result they ended with
};
// The dialogs the headless form has shown, oldest first.
std::vector<DialogRecord> HEADLESS_DIALOGS_SHOWN();
void HEADLESS_DIALOGS_SHOWN_CLEAR();

// Writes every message-window line on stream as it is appended (nullptr stops it).
void MSGWIN_ECHO_TO(std::FILE* stream);

}  // namespace kelvora::ui
