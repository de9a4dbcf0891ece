// The script editor in the desktop frame on the offscreen platform: View >
// Script Editor opens it, what is typed is saved to a .spt file, a .spt file
// opened from File > Open is shown in it, and Run > Script runs what it shows
// with the run's messages in the message window, the text taking no edits
// while it runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../shell/shell_test_support.h"
#include "gui/frame.h"
#include "gui/message_window.h"
#include "gui/script_editor.h"
#include "shell/menu.h"
#include "platform/ui/qt/qt_form.h"
#include "services/dispatch/case_files.h"
#include "services/script_text.h"
#include "shell/menu_ids.h"
#include "../fixtures/qt_app.h"

namespace kelvora::gui {
namespace {

void settle() {
  for (int k = 0; k < 5; ++k) {
    ui::GUI_WAIT_WHILE([] { return false; });
    QApplication::processEvents();
  }
}

void wait_for_run() {
  ui::GUI_WAIT_WHILE([] { return threads::RUN_SLOT_BUSY(); });
  threads::RUN_SLOT_JOIN();
  settle();
}

QString message_text(Frame& f) {
  for (QMdiSubWindow* w : f.mdi_area()->subWindowList())
    if (auto* m = qobject_cast<MessageWindow*>(w->widget())) return m->toPlainText();
  return {};
}

QMdiSubWindow* script_window(Frame& f) {
  for (QMdiSubWindow* w : f.mdi_area()->subWindowList())
    if (dynamic_cast<ScriptEditor*>(w->widget()) != nullptr) return w;
  return nullptr;
}

// The frame shown, with View > Script Editor opened in it.
QMdiSubWindow* open_script_window(Frame& frame) {
  frame.resize(1024, 700);
  frame.show();
  settle();
  FRAME_COMMAND(cmd::VIEW_SCRIPT_EDITOR);
  settle();
  return script_window(frame);
}

// Reads the IEEE 14-bus case and solves it.
QString power_flow_script() {
  const std::string network = shelltest::ieee14_network_file();
  EXPECT_FALSE(network.empty());
  return QString("OPEN '%1'\nNEWTON\nEND").arg(QString::fromStdString(network));
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Types text into the editor key by key, as a user does.
void type(QWidget* w, const QString& text) {
  w->setFocus();
  for (QChar ch : text) {
    const int key = ch == '\n' ? Qt::Key_Return : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, ch == '\n' ? QString("\r") : QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

class ScriptEditorQt : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    testqt::ensure_qt_app();
    if (!ui::qtform::QT_FORM_INSTALLED()) ui::qtform::QT_FORM_INSTALL();
    ShellTest::SetUp();
    ui::MDI_CLOSE_ALL();
  }
  void TearDown() override {
    wait_for_run();
    ShellTest::TearDown();
  }
};

// The script's Edit items (Undo, Clear, Cut, Copy, Paste, Select All) are
// greyed until the script window opens, by View > Script Editor or by a
// script file read while it is not open, and again once it closes.
TEST_F(ScriptEditorQt, EditItemsFollowTheWindow) {
  Frame frame;
  const int items[] = {cmd::SCRIPT_UNDO, cmd::SCRIPT_CLEAR, cmd::SCRIPT_CUT,
                       cmd::SCRIPT_COPY, cmd::SCRIPT_PASTE, cmd::SCRIPT_SELECT_ALL};
  const auto file = shelltest::scratch_dir() / "edit_items.spt";
  std::ofstream(file, std::ios::binary) << "! a script\r\nEND\r\n";
  struct Opener {
    const char* name;
    std::function<QMdiSubWindow*(Frame&)> open;
  } const openers[] = {
      {"View > Script Editor", [](Frame& f) { return open_script_window(f); }},
      {"a script file read",
       [&file](Frame& f) {
         f.resize(1024, 700);
         f.show();
         settle();
         f.open_file(QString::fromStdString(file.string()));
         wait_for_run();
         return script_window(f);
       }},
  };
  for (const Opener& o : openers) {
    SCOPED_TRACE(o.name);
    MENU_EDIT_ITEMS(false);
    for (int id : items) EXPECT_FALSE(MENU_ITEM_ENABLED(id)) << id;
    QMdiSubWindow* sub = o.open(frame);
    ASSERT_NE(sub, nullptr);
    for (int id : items) EXPECT_TRUE(MENU_ITEM_ENABLED(id)) << id;
    sub->close();
    settle();
    // The window goes when the event loop deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(script_window(frame), nullptr);
    for (int id : items) EXPECT_FALSE(MENU_ITEM_ENABLED(id)) << id;
  }
}

TEST_F(ScriptEditorQt, OpensEditsSavesAndRunsAScript) {
  Frame frame;
  QMdiSubWindow* sub = open_script_window(frame);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->windowTitle(), "Untitle.spt");
  EXPECT_EQ(ui::MDI_CHILDREN("Script").size(), 1u);
  auto* editor = dynamic_cast<ScriptEditor*>(sub->widget());
  ASSERT_NE(editor, nullptr);

  // Edit: the typed script is what File > Save writes.
  const std::string network = shelltest::ieee14_network_file();
  ASSERT_FALSE(network.empty());
  const QString script = QString("OPEN '%1'\nNEWTON\nEND").arg(QString::fromStdString(network));
  type(editor, script);
  settle();
  EXPECT_EQ(editor->toPlainText(), script);
  const auto saved = shelltest::scratch_dir() / "typed.spt";
  int status = -1;
  CASE_FILE_SAVE(status, saved.string());
  settle();
  EXPECT_EQ(status, 0);
  const std::string expected = "OPEN '" + network + "'\r\nNEWTON\r\nEND";
  EXPECT_EQ(slurp(saved), expected + '\0');  // the text ends there: its terminating NUL follows
  EXPECT_EQ(sub->windowTitle().toStdString(), saved.string());

  // A .spt file opened from File > Open replaces the text; blank lines at
  // its end are dropped.
  const auto other = shelltest::scratch_dir() / "other.spt";
  std::ofstream(other, std::ios::binary) << "! from the file\r\n" << expected << "\r\n\r\n";
  frame.open_file(QString::fromStdString(other.string()));
  wait_for_run();
  EXPECT_EQ(editor->toPlainText().toStdString(), "! from the file\n" + std::string("OPEN '") + network +
                                                      "'\nNEWTON\nEND");
  EXPECT_EQ(sub->windowTitle().toStdString(), other.string());

  // Run > Script runs it; its messages are in the message window.
  FRAME_COMMAND(cmd::RUN_SCRIPT);
  wait_for_run();
  const QString messages = message_text(frame);
  EXPECT_TRUE(messages.contains("Script started"));
  EXPECT_TRUE(messages.contains("Case converged!"));
  EXPECT_TRUE(messages.contains("Script completed"));
  EXPECT_EQ(BUS_COUNT(), 14);

  // View > Script Editor again clears the open window.
  FRAME_COMMAND(cmd::VIEW_SCRIPT_EDITOR);
  settle();
  EXPECT_EQ(script_window(frame), sub);
  EXPECT_EQ(editor->toPlainText(), " ");
  EXPECT_EQ(sub->windowTitle(), "Untitle.spt ");

  // Closed, the window takes its text along: nothing is left to run.
  sub->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  settle();
  EXPECT_TRUE(ui::MDI_CHILDREN("Script").empty());
  FRAME_COMMAND(cmd::RUN_SCRIPT);
  wait_for_run();
  EXPECT_TRUE(message_text(frame).contains("Cannot Run Script, there is no command line"));
}


// Handles events until the condition holds; false after 30 s.
bool settles_to(const std::function<bool()>& done) {
  for (int k = 0; k < 3000 && !done(); ++k) {
    settle();
    QThread::msleep(10);
  }
  return done();
}

TEST_F(ScriptEditorQt, TextTakesNoEditsWhileItsScriptRuns) {
  Frame frame;
  QMdiSubWindow* sub = open_script_window(frame);
  ASSERT_NE(sub, nullptr);
  auto* editor = dynamic_cast<ScriptEditor*>(sub->widget());
  ASSERT_NE(editor, nullptr);
  const QString script = power_flow_script();
  type(editor, script);
  settle();
  ASSERT_EQ(editor->toPlainText(), script);
  EXPECT_FALSE(editor->isReadOnly());

  // Paused before it starts, the script waits in its power flow.
  threads::RUN_HOLD_TOGGLE();
  FRAME_COMMAND(cmd::RUN_SCRIPT);
  ASSERT_TRUE(settles_to([editor] { return editor->isReadOnly(); }));
  EXPECT_TRUE(threads::RUN_SLOT_BUSY());

  // Typing, pasting, cutting, clearing and undoing the typing change nothing.
  QApplication::clipboard()->setText("NEWTON\n");
  editor->moveCursor(QTextCursor::End);
  type(editor, "\nNEWTON");
  settle();
  EXPECT_EQ(editor->toPlainText(), script);
  for (const int id : {cmd::SCRIPT_PASTE, cmd::ACCEL_PASTE, cmd::SCRIPT_CUT, cmd::ACCEL_CUT, cmd::SCRIPT_CLEAR,
                       cmd::SCRIPT_UNDO}) {
    editor->selectAll();
    EXPECT_TRUE(editor->command(id)) << id;
    settle();
    EXPECT_EQ(editor->toPlainText().toStdString(), script.toStdString()) << id;
  }
  EXPECT_EQ(SCRIPT_TEXT_GET(), QString(script).replace("\n", "\r\n").toStdString());
  // Reading it still works.
  editor->selectAll();
  editor->command(cmd::SCRIPT_COPY);
  EXPECT_EQ(QApplication::clipboard()->text(), script);

  threads::RUN_HOLD_TOGGLE();
  wait_for_run();
  ASSERT_TRUE(settles_to([editor] { return !editor->isReadOnly(); }));
  EXPECT_TRUE(message_text(frame).contains("Case converged!"));
  EXPECT_TRUE(message_text(frame).contains("Script completed"));

  // Once the run is over the text takes edits again.
  editor->moveCursor(QTextCursor::End);
  type(editor, "\n");
  settle();
  EXPECT_EQ(editor->toPlainText(), script + "\n");
  editor->command(cmd::SCRIPT_UNDO);
  EXPECT_EQ(editor->toPlainText(), script);
}

}  // namespace
}  // namespace kelvora::gui
