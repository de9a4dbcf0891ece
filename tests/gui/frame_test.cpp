// The desktop frame on the offscreen platform: menus, tool bar, status bar,
// the message window, File > Open, Run > Newton Power Flow by its key, Stop,
// menu states, drop of files, printing to PDF and a picture of the frame, the
// continuation dialogs from their menu items.

#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBoundaryFinder>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>
#include <QRegularExpression>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <QDialog>
#include <QToolBar>
#include <QUrl>
#ifdef KELVORA_HAVE_QTTEST
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#endif

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <iostream>
#include <climits>
#include <map>
#include <set>

#include "../dynamics/ctg_fixture.h"
#include "assessment/dsa_tasks.h"
#include "dynamics/events/tdsctg.h"
#include "../shell/shell_test_support.h"
#include "diagram/drw_state.h"
#include "dialogs/dsa_options.h"
#include "gui/desktop.h"
#include "gui/frame.h"
#include "gui/help_window.h"
#include "gui/message_window.h"
#include "gui/printing.h"
#include "gui/report_font.h"
#include "platform/ui/qt/qt_form.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "services/dispatch/case_files.h"
#include "services/dsa_caseset.h"
#include "services/ftp/ftp.h"
#include "services/script_text.h"
#include "shell/menu_ids.h"
#include "shell/file_dialogs.h"
#include "shell/menu.h"
#include "shell/process.h"
#include "shell/run.h"
#include "shell/unsaved.h"
#include "plots/plot_load.h"
#include "reports/report_view.h"
#include "script/script.h"
#include "platform/ui/help_book.h"
#include "files/case_slots.h"
#include "steady/cpf.h"
#include "steady/pfctg.h"
#include "../fixtures/qt_app.h"

namespace kelvora::gui {
namespace {

void ensure_app() {
  testqt::ensure_qt_app();
  if (!ui::qtform::QT_FORM_INSTALLED()) ui::qtform::QT_FORM_INSTALL();
}

// Runs `act` on the event loop every 20 ms until it reports that it found what
// it looks for: a modal dialog can take longer than any fixed delay to appear
// on a loaded machine (the font dialog reads the font database first), and a
// single-shot look that came too early would leave the dialog open for ever.
// After 60 s the modal widget is closed, so the test fails instead of hanging.
void when_shown(std::function<bool()> act) {
  auto* timer = new QTimer;
  auto* started = new QElapsedTimer;
  started->start();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, started, act] {
    bool done = act();
    if (!done && started->elapsed() > 60000) {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      done = true;
    }
    if (done) {
      timer->stop();
      timer->deleteLater();
      delete started;
    }
  });
  timer->start();
}

// Answers every message box the Qt form shows, so a test never waits on one.
class BoxCloser {
 public:
  // Yes instead of No for the questions, while set.
  bool answer_yes = false;
  // Cancel, where a question offers it, while set (before answer_yes).
  bool answer_cancel = false;
  // The texts of the boxes closed, as shown.
  QStringList texts;
  // Called with each box before it is answered (a picture of it).
  std::function<void(QMessageBox*)> before_answer;

  BoxCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
          texts << box->text();
          if (before_answer) before_answer(box);
          QAbstractButton* b = answer_cancel ? box->button(QMessageBox::Cancel) : nullptr;
          if (b == nullptr) b = box->button(answer_yes ? QMessageBox::Yes : QMessageBox::No);
          if (b == nullptr) b = box->button(QMessageBox::Ok);
          if (b != nullptr) b->click();
        }
      }
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

void settle(int ms = 50) {
  ui::GUI_WAIT_WHILE([] { return false; });
  QApplication::processEvents();
  QTimer t;
  t.setSingleShot(true);
  bool done = false;
  QObject::connect(&t, &QTimer::timeout, [&done] { done = true; });
  t.start(ms);
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void wait_for_run() {
  ui::GUI_WAIT_WHILE([] { return threads::RUN_SLOT_BUSY(); });
  threads::RUN_SLOT_JOIN();
  settle();
}

std::vector<QString> status_texts(Frame& f) {
  std::vector<QString> texts;
  for (QLabel* l : f.statusBar()->findChildren<QLabel*>()) texts.push_back(l->text());
  return texts;
}

QString message_text(Frame& f) {
  for (QMdiSubWindow* w : f.mdi_area()->subWindowList())
    if (auto* m = qobject_cast<MessageWindow*>(w->widget())) return m->toPlainText();
  return {};
}

class FrameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ensure_app();
    closer_ = std::make_unique<BoxCloser>();
    ShellTest::SetUp();
    ui::MDI_CLOSE_ALL();
  }
  void TearDown() override {
    wait_for_run();
    ShellTest::TearDown();
    closer_.reset();
  }
  // Starts a run that goes on until it is told to stop, greys the menus as a
  // started run does and waits until the run is under way. runs_ counts the
  // run's starts; TearDown waits for the run's end.
  void start_run_until_stopped() {
    RUN_PERMIT_SET();
    RunBody body;
    body.run = [this](int&) {
      ++runs_;
      running_ = true;
      while (!IS_TRUE(RUN_STOP_FLAG.load())) threads::SLEEP_MS(5);
      RUN_STOP_FLAG.store(L_FALSE);
    };
    ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
    MENU_GREY_FOR_RUN();
    ui::GUI_WAIT_WHILE([this] { return !running_.load(); });
  }
  std::unique_ptr<BoxCloser> closer_;
  std::atomic<bool> running_{false};
  std::atomic<int> runs_{0};
};

TEST_F(FrameTest, OpensWithMenusToolBarStatusBarAndMessageWindow) {
  Frame frame;
  frame.resize(1024, 700);
  frame.show();
  settle();
  EXPECT_TRUE(frame.windowTitle().startsWith("TESSARIC KELVORA")) << frame.windowTitle().toStdString();
  EXPECT_TRUE(frame.created_fully());
  QStringList titles;
  for (QAction* a : frame.menuBar()->actions()) titles << a->text().remove('&');
  EXPECT_EQ(titles, QStringList({"File", "Edit", "View", "Run", "Tools", "Window", "Help"}));
  // Status bar: three parts with the start texts.
  const std::vector<QString> parts = status_texts(frame);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "NTW: None");
  EXPECT_EQ(parts[2], "DYN: None");
  // Tool bar: 24 buttons with their tooltips; run buttons wait for a case.
  int buttons = 0;
  for (QAction* a : frame.tool_bar()->actions()) {
    if (a->isSeparator()) continue;
    ++buttons;
    EXPECT_FALSE(a->toolTip().isEmpty());
    EXPECT_FALSE(a->icon().isNull());
  }
  EXPECT_EQ(buttons, 24);
  EXPECT_EQ(frame.tool_action(4190)->toolTip(), "Run Power Flow");
  EXPECT_FALSE(frame.tool_action(4190)->isEnabled());
  EXPECT_TRUE(frame.tool_action(4176)->isEnabled());
  EXPECT_TRUE(frame.bus_combo()->isEditable());
  // The message window is a child of the MDI area and greets the user.
  EXPECT_EQ(ui::MDI_CHILDREN("MDITxt").size(), 1u);
  EXPECT_TRUE(message_text(frame).contains("Power System Analysis Toolbox"));
  // Without data the data commands are greyed, Open is not.
  EXPECT_FALSE(frame.menu_action(4115)->isEnabled());
  EXPECT_FALSE(frame.menu_action(202)->isEnabled());
  EXPECT_TRUE(frame.menu_action(201)->isEnabled());
  EXPECT_EQ(frame.key_action(4115)->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(FRAME_WINDOW(), &frame);
  EXPECT_EQ(FRAME_MDI_AREA(), frame.mdi_area());
}

TEST_F(FrameTest, OpenTheIeee14CaseRunNewtonByItsKeyAndTakeAPicture) {
  Frame frame;
  frame.resize(1280, 800);
  frame.show();
  frame.activateWindow();
  settle();
  // The public common-format file when its reader is in the build; the same
  // case in the program's network file otherwise.
  const std::string iee = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  std::string chosen = iee;
  FRAME_HOOKS().file_open_dialog = [&chosen](std::string_view, std::string& name) {
    name = chosen;
    return true;
  };
  frame.menu_action(201)->trigger();
  wait_for_run();
  if (BUS_COUNT() != 14) {
    chosen = shelltest::ieee14_network_file();
    ASSERT_FALSE(chosen.empty());
    frame.menu_action(201)->trigger();
    wait_for_run();
  }
  ASSERT_EQ(BUS_COUNT(), 14);
  const std::string base = std::filesystem::path(chosen).filename().string();
  const std::vector<QString> parts = status_texts(frame);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(parts[1].startsWith("NTW:")) << parts[1].toStdString();
  EXPECT_TRUE(parts[1].contains(QString::fromStdString(base))) << parts[1].toStdString();
  EXPECT_EQ(frame.bus_combo()->count(), 14);
  EXPECT_TRUE(frame.menu_action(4115)->isEnabled());
  EXPECT_TRUE(frame.tool_action(4190)->isEnabled());
  EXPECT_TRUE(frame.menu_action(4225)->text().contains(QString::fromStdString(base)));

  // Ctrl+N opens the execution controls; their Run button starts the run.
  bool dialog_seen = false;
  QTimer::singleShot(0, [&dialog_seen] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return;
    dialog_seen = dlg->windowTitle() == "Power Flow Execution Controls (Newton)";
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
      if (b->text() == "Run") {
        b->click();
        return;
      }
    }
    dlg->close();
  });
#ifdef KELVORA_HAVE_QTTEST
  QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
#else
  frame.key_action(4115)->trigger();
#endif
  EXPECT_TRUE(dialog_seen);
  wait_for_run();
  EXPECT_TRUE(message_text(frame).contains("Case converged!"));
  const int i = BUS_FIND_INDEX(EXTNUM{14, 0});
  ASSERT_GT(i, 0);
  EXPECT_NEAR(BUS[i].UM, 1.036, 1.5e-3);  // published solution of the case
  EXPECT_TRUE(frame.menu_action(4115)->isEnabled());

  // Bus numbers typed into the combo box and Enter: one line per bus, in order.
  frame.bus_combo()->setEditText("4 14");
  emit frame.bus_combo()->lineEdit()->returnPressed();
  settle();
  const QString text = message_text(frame);
  const int at4 = text.indexOf(QRegularExpression("Bus: +4 "));
  const int at14 = text.indexOf(QRegularExpression("Bus: +14 "));
  EXPECT_GE(at4, 0);
  EXPECT_GT(at14, at4);

  // A picture of the frame as the user sees it.
  const QString picture = QDir::temp().filePath("kelvora_frame.png");
  EXPECT_TRUE(frame.grab().save(picture));
  EXPECT_GT(QFile(picture).size(), 10000);
}

TEST_F(FrameTest, StopEndsARunAndTheMenusComeBack) {
  Frame frame;
  frame.show();
  settle();
  FILE_KIND_SET_LOADED("PFD");
  MENU_STATES_BY_DATA();
  TOOLBAR_ENABLE_PF();
  ASSERT_NO_FATAL_FAILURE(start_run_until_stopped());
  settle();
  EXPECT_FALSE(frame.menu_action(4115)->isEnabled());
  EXPECT_TRUE(frame.menu_action(4209)->isEnabled());
  frame.tool_action(4195)->trigger();
  wait_for_run();
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
  EXPECT_TRUE(frame.menu_action(4115)->isEnabled());
}

// A script's OPEN enables the tool bar's run buttons as soon as the file is
// read: a network gives Run Power Flow, Pause and Stop, dynamic data Run Time
// Domain Simulation. The script runs on this thread here, so no end of a run
// thread is there to enable them.
TEST_F(FrameTest, AScriptsOpenEnablesTheRunButtonsAtOnce) {
  Frame frame;
  frame.show();
  settle();
  const int pf_buttons[] = {cmd::TB_RUN_POWER_FLOW, cmd::TB_PAUSE, cmd::TB_STOP};
  for (int id : pf_buttons) ASSERT_FALSE(frame.tool_action(id)->isEnabled()) << id;
  ASSERT_FALSE(frame.tool_action(cmd::TB_RUN_TDS)->isEnabled());

  const auto dyn = shelltest::scratch_dir() / "opened_by_script.dyn";
  std::ofstream(dyn) << shelltest::kIeee14ClassicalMachines;
  SCRIPT_TEXT_SET("OPEN " + std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  ASSERT_TRUE(FILE_KIND_LOADED("PFD"));
  settle();
  for (int id : pf_buttons) {
    EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(id)) << id;
    EXPECT_TRUE(frame.tool_action(id)->isEnabled()) << id;
  }
  EXPECT_FALSE(frame.tool_action(cmd::TB_RUN_TDS)->isEnabled());  // no dynamic data yet

  SCRIPT_TEXT_SET("OPEN " + dyn.string() + "\n");
  SCRIPT_RUN_LINES(status);
  ASSERT_TRUE(FILE_KIND_LOADED("DYN"));
  settle();
  EXPECT_TRUE(TOOLBAR_BUTTON_ENABLED(cmd::TB_RUN_TDS));
  EXPECT_TRUE(frame.tool_action(cmd::TB_RUN_TDS)->isEnabled());
}

// While a run is under way the enabled run buttons start nothing: Run Power
// Flow leaves the run alone (one run at a time), and Run Time Domain
// Simulation, whose checks read the case, is refused as every command that
// reads the case is.
TEST_F(FrameTest, RunButtonsPressedDuringARunStartNothing) {
  Frame frame;
  frame.show();
  settle();
  FILE_KIND_SET_LOADED("PFD");
  FILE_KIND_SET_LOADED("DYN");
  TOOLBAR_ENABLE_PF();
  TOOLBAR_ENABLE_TDS();
  ASSERT_NO_FATAL_FAILURE(start_run_until_stopped());
  const std::intptr_t handle = RUN_THREAD_HANDLE.load();
  settle();
  ASSERT_TRUE(frame.tool_action(cmd::TB_RUN_POWER_FLOW)->isEnabled());
  ASSERT_TRUE(frame.tool_action(cmd::TB_RUN_TDS)->isEnabled());

  closer_->texts.clear();
  frame.tool_action(cmd::TB_RUN_POWER_FLOW)->trigger();
  settle();
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), handle);
  EXPECT_TRUE(closer_->texts.isEmpty()) << closer_->texts.join("|").toStdString();

  frame.tool_action(cmd::TB_RUN_TDS)->trigger();
  settle();
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), handle);
  EXPECT_EQ(closer_->texts.join("|").toStdString(), RUN_BUSY_TEXT);

  // A file dropped on the frame is a file input: during the run it ends
  // without a word and leaves the input-file name the run reads alone.
  closer_->texts.clear();
  INPUT_FILE_SET("before.ntw");
  frame.drop_files({QUrl::fromLocalFile("/tmp/dropped.ntw")});
  settle();
  EXPECT_EQ(RUN_THREAD_HANDLE.load(), handle);
  EXPECT_TRUE(closer_->texts.isEmpty()) << closer_->texts.join("|").toStdString();
  EXPECT_EQ(INPUT_FILE_GET().trimmed(), "before.ntw");

  frame.tool_action(cmd::TB_STOP)->trigger();
  wait_for_run();
  EXPECT_EQ(runs_.load(), 1);
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

// Closing the frame during a run asks nothing: it stops the run and closes
// only after the run has finished the file it was writing.
TEST_F(FrameTest, ClosingDuringARunStopsTheRunAndWaitsForIt) {
  Frame frame;
  frame.show();
  settle();
  const auto file = shelltest::scratch_dir() / "written_at_the_end.txt";
  std::filesystem::remove(file);
  std::atomic<bool> running{false};
  RUN_PERMIT_SET();
  RunBody body;
  body.run = [&running, file](int&) {
    running = true;
    while (!IS_TRUE(RUN_STOP_FLAG.load())) threads::SLEEP_MS(5);
    RUN_STOP_FLAG.store(L_FALSE);
    // The run's last act takes a while: a file written line by line.
    std::ofstream out(file);
    for (int i = 0; i < 20; ++i) {
      out << "line " << i << '\n';
      out.flush();
      threads::SLEEP_MS(10);
    }
    out << "end\n";
  };
  ASSERT_NE(RUN_THREAD_START([body] { RUN_BODY_COMMON(body); }, "('x',I5)", "x"), 0);
  MENU_GREY_FOR_RUN();
  ui::GUI_WAIT_WHILE([&running] { return !running.load(); });

  closer_->texts.clear();
  closer_->answer_yes = false;
  EXPECT_TRUE(frame.close());
  EXPECT_TRUE(closer_->texts.isEmpty()) << closer_->texts.join("|").toStdString();
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.size() > 4 && text.compare(text.size() - 4, 4, "end\n") == 0) << text;
}

// Ctrl+T, the menu item and the tool-bar button are one command: while the
// button is enabled without dynamic data, the key gives the button's message.
TEST_F(FrameTest, TheTdsKeyDoesWhatItsToolButtonDoes) {
  Frame frame;
  frame.show();
  settle();
  MENU_STATES_BY_DATA();
  TOOLBAR_ENABLE_TDS();
  settle();
  ASSERT_FALSE(frame.menu_action(cmd::RUN_TDS_SINGLE)->isEnabled());
  ASSERT_TRUE(frame.tool_action(cmd::TB_RUN_TDS)->isEnabled());
  const QString message = "Can not run simulation without dynamic data";
  closer_->texts.clear();
  frame.tool_action(cmd::TB_RUN_TDS)->trigger();
  settle();
  EXPECT_EQ(closer_->texts.count(message), 1) << closer_->texts.join("|").toStdString();
  ASSERT_EQ(frame.key_action(cmd::RUN_TDS_SINGLE)->shortcut(), QKeySequence("Ctrl+T"));
  frame.key_action(cmd::RUN_TDS_SINGLE)->trigger();
  settle();
  EXPECT_EQ(closer_->texts.count(message), 2) << closer_->texts.join("|").toStdString();
  // With the button greyed too, the key stays as inert as the menu item.
  TOOLBAR_BUTTONS_RESET();
  settle();
  frame.key_action(cmd::RUN_TDS_SINGLE)->trigger();
  settle();
  EXPECT_EQ(closer_->texts.count(message), 2);
}

TEST_F(FrameTest, TwoDroppedFilesOpenNeither) {
  Frame frame;
  frame.show();
  settle();
  ui::BOXES_SHOWN_CLEAR();
  EXPECT_TRUE(frame.acceptDrops());
  frame.drop_files({QUrl::fromLocalFile("/tmp/a.ntw"), QUrl::fromLocalFile("/tmp/b.ntw")});
  settle();
  EXPECT_TRUE(shelltest::box_shown("", "One file at a time, please."));
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
  EXPECT_EQ(BUS_COUNT(), 0);
}

// A case-set file given on the command line brings FTP settings, which the
// frame's start-up defaults reset: the file is read only once every default
// is in place, so the settings it brings are the ones left after the start.
TEST_F(FrameTest, ACommandLineCaseSetKeepsItsFtpSettingsThroughTheStart) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_cmdline_set_" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(dir);
  for (const char* f : {"grid.raw", "list.ctg", "models.dyn", "faults.evt", "defs.def"}) std::ofstream(dir / f) << "x\n";
  std::string set = "FTPSERV1=ems.example.org\n";
  for (const char* f : {"grid.raw", "case.sav", "list.ctg", "models.dyn", "faults.evt", "defs.def", "run.log"})
    set += (dir / f).string() + "\n";
  std::ofstream(dir / "set.dsa") << set;
  const bool given = COMMAND_LINE_FILE_GIVEN;
  const auto file = COMMAND_LINE_FILE;
  COMMAND_LINE_FILE_GIVEN = true;
  COMMAND_LINE_FILE = (dir / "set.dsa").string();

  // The steps of the frame's creation one by one: the shell's, the window
  // layer's defaults, then the last steps with the command-line file.
  FTP_SETTINGS_INIT();
  ASSERT_TRUE(FRAME_CREATE_STEPS());
  wait_for_run();
  FTP_SETTINGS_INIT();
  FRAME_CREATE_FINISH();
  wait_for_run();
  EXPECT_TRUE(FILE_KIND_LOADED("DSA"));
  EXPECT_EQ(FTP[1].SERVER.trimmed(), "ems.example.org");

  // The frame itself.
  FTP_SETTINGS_INIT();
  FILE_KIND_CLEAR_LOADED("DSA");
  {
    Frame frame;
    wait_for_run();
    EXPECT_TRUE(FILE_KIND_LOADED("DSA"));
    EXPECT_EQ(FTP[1].SERVER.trimmed(), "ems.example.org");
  }
  COMMAND_LINE_FILE_GIVEN = given;
  COMMAND_LINE_FILE = file;
  FTP_SETTINGS_INIT();
  FILE_KINDS_CLEAR();
  FILE_KIND_CLEAR_LOADED("DSA");
  std::filesystem::remove_all(dir);
}

// Ctrl+C is the frame's key (command 4270) also while the message window has
// the focus: it copies the marked lines whole, each ended by a carriage
// return, not the characters the mouse went over.
TEST_F(FrameTest, CtrlCInTheMessageWindowCopiesTheMarkedLines) {
  Frame frame;
  frame.show();
  frame.activateWindow();
  settle();
  MessageWindow* messages = nullptr;
  for (QMdiSubWindow* w : frame.mdi_area()->subWindowList())
    if (auto* m = qobject_cast<MessageWindow*>(w->widget())) messages = m;
  ASSERT_NE(messages, nullptr);
  messages->command(4281);
  for (const char* line : {"first line", "second line", "third line"}) ui::MSGWIN_APPEND(line);
  settle();
  ASSERT_EQ(messages->line_count(), 3);
  QTextCursor c = messages->textCursor();
  c.setPosition(3);
  c.setPosition(messages->document()->findBlockByNumber(1).position() + 2, QTextCursor::KeepAnchor);
  messages->setTextCursor(c);
  messages->setFocus();
  settle();
  ASSERT_TRUE(messages->hasFocus());
  QApplication::clipboard()->setText("before");
  QTest::keyClick(messages, Qt::Key_C, Qt::ControlModifier);
  settle();
  EXPECT_EQ(QApplication::clipboard()->text(), "first line\rsecond line\r");
}

TEST_F(FrameTest, CloseAllBringsTheMessageWindowBack) {
  Frame frame;
  frame.show();
  settle();
  frame.menu_action(33)->trigger();
  settle();
  EXPECT_EQ(ui::MDI_CHILDREN("MDITxt").size(), 1u);
  ASSERT_EQ(frame.mdi_area()->subWindowList().size(), 1);
  // The user cannot close it.
  frame.mdi_area()->subWindowList().front()->close();
  settle();
  EXPECT_EQ(frame.mdi_area()->subWindowList().size(), 1);
}

// Every place that tiles the children tiles them horizontally, one above the
// other across the whole width: opening the Report Tables, Window > Tile
// after a cascade, and closing the plot windows before a run.
TEST_F(FrameTest, TilingPutsTheWindowsOneAboveTheOther) {
  Frame frame;
  frame.resize(1200, 800);
  frame.show();
  settle();
  const auto stacked = [&frame](int n) {
    const QList<QMdiSubWindow*> windows = frame.mdi_area()->subWindowList();
    EXPECT_EQ(windows.size(), n);
    const QSize room = frame.mdi_area()->viewport()->size();
    std::vector<int> tops;
    for (QMdiSubWindow* w : windows) {
      EXPECT_EQ(w->geometry().x(), 0) << w->windowTitle().toStdString();
      EXPECT_EQ(w->geometry().width(), room.width()) << w->windowTitle().toStdString();
      EXPECT_EQ(w->geometry().height(), room.height() / n) << w->windowTitle().toStdString();
      tops.push_back(w->geometry().y());
    }
    std::sort(tops.begin(), tops.end());
    for (int k = 0; k < static_cast<int>(tops.size()); ++k) EXPECT_EQ(tops[k], k * (room.height() / n));
  };
  FRAME_COMMAND(cmd::VIEW_REPORT_TABLES);
  settle();
  stacked(2);
  FRAME_COMMAND(cmd::WINDOW_CASCADE);
  settle();
  const QList<QMdiSubWindow*> windows = frame.mdi_area()->subWindowList();
  ASSERT_EQ(windows.size(), 2);
  EXPECT_NE(windows[0]->geometry().topLeft(), windows[1]->geometry().topLeft());
  FRAME_COMMAND(cmd::WINDOW_TILE);
  settle();
  stacked(2);
  FRAME_COMMAND(cmd::VIEW_SCRIPT_EDITOR);
  settle();
  PLOT_CLOSE_ALL();
  settle();
  stacked(3);
}

// The three region plots open once a method is under way, base-case methods
// included; the dialog closed without Run opens none, whatever method it
// shows. No master loop takes the request here, so it stands. Opening them
// again replaces the open ones.
TEST_F(FrameTest, SecurityAssessmentOpensTheThreeRegionPlotsOnlyForAMethodUnderWay) {
  // Run writes the password file into the current directory: a scratch one.
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("kelvora_frame_dsa_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  Frame frame;
  frame.show();
  settle();
  FILE_KIND_SET_LOADED("PFD");
  FILE_KIND_REMEMBER("CTG", "list.ctg");
  FILE_KIND_REMEMBER("DEF", "regions.def");
  FILE_KIND_MARK_LOADED("DSA");
  const int kept = DSA_COMMAND.load();
  const struct {
    const char* method;
    bool run;
  } cases[] = {
      {"Static Security Region", false},
      {"Static Security for Base Case", true},
      {"Static Security Region", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.run ? " run" : " closed"));
    DSA_COMMAND.store(0);
    MENU_STATES_BY_DATA();
    settle();
    when_shown([&c] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) return false;
      for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == c.method) b->click();
      if (!c.run) {
        dlg->close();
        return true;
      }
      for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text().remove('&') == "Run") b->click();
      return true;
    });
    frame.menu_action(cmd::RUN_SECURITY_ASSESSMENT)->trigger();
    settle();
    // The windows a second opening closed go at the event loop's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::MDI_CHILDREN("WndSReg_Class").size(), c.run ? 3u : 0u);
    EXPECT_EQ(frame.menu_action(cmd::RUN_NEWTON)->isEnabled(), !c.run);
  }
  DSA_COMMAND.store(kept);
  MENU_STATES_BY_DATA();
  std::filesystem::current_path(here);
  std::filesystem::remove_all(scratch);
}

TEST_F(FrameTest, CommandsWithoutTheirPartSaySoAndHelpWithoutItsFile) {
  Frame frame;
  frame.show();
  settle();
  FILE_KIND_SET_LOADED("PFD");
  FILE_KIND_MARK_LOADED("DYN");
  FILE_KIND_MARK_LOADED("DSA");
  MENU_STATES_BY_DATA();
  settle();
  ui::BOXES_SHOWN_CLEAR();
  // Every command of the menus is built: Security Assessment opens its options.
  QString title;
  when_shown([&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return false;
    title = dlg->windowTitle();
    dlg->close();
    return true;
  });
  ASSERT_TRUE(frame.menu_action(cmd::RUN_SECURITY_ASSESSMENT)->isEnabled());
  frame.menu_action(cmd::RUN_SECURITY_ASSESSMENT)->trigger();
  settle();
  EXPECT_EQ(title, "Security Assement Execution Options");
  EXPECT_FALSE(shelltest::box_shown("Kelvora", "Security Assessment is not available in this build."));
  // AC Components opens its dialog.
  title.clear();
  when_shown([&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return false;
    title = dlg->windowTitle();
    dlg->close();
    return true;
  });
  ASSERT_TRUE(frame.menu_action(4076)->isEnabled());
  frame.menu_action(4076)->trigger();
  settle();
  EXPECT_EQ(title, "AC Data");
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  frame.menu_action(401)->trigger();
  settle();
  EXPECT_TRUE(shelltest::box_shown("Kelvora", "Unable to activate help"));
}

TEST_F(FrameTest, DynamicDataCommandsOpenTheirWindowAndDialog) {
  Frame frame;
  frame.show();
  settle();
  FILE_KIND_SET_LOADED("PFD");
  FILE_KIND_MARK_LOADED("DYN");
  MENU_STATES_BY_DATA();
  settle();
  ASSERT_TRUE(frame.menu_action(4299)->isEnabled());
  // All Models: one window, however often it is asked for.
  for (int k = 0; k < 2; ++k) {
    frame.menu_action(4299)->trigger();
    settle();
  }
  EXPECT_EQ(ui::MDI_CHILDREN("EFClass").size(), 1u);
  QString title;
  when_shown([&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return false;
    title = dlg->windowTitle();
    dlg->close();
    return true;
  });
  ASSERT_TRUE(frame.menu_action(4059)->isEnabled());
  frame.menu_action(4059)->trigger();
  settle();
  EXPECT_EQ(title, "Dynamic Models Data");
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(FrameTest, WindowMenuListsTheChildren) {
  Frame frame;
  frame.show();
  settle();
  QMenu* window = nullptr;
  for (QAction* a : frame.menuBar()->actions())
    if (a->text() == "&Window") window = a->menu();
  ASSERT_NE(window, nullptr);
  emit window->aboutToShow();
  QStringList items;
  for (QAction* a : window->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, QStringList({"&Cascade", "&Tile", "Arrange &Icons", "C&lose All", "&1 Message Window"}));
}

TEST_F(FrameTest, OptionsDialogShowsItsFourPages) {
  Frame frame;
  frame.show();
  settle();
  QStringList tabs;
  when_shown([&tabs] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Default Options and Paramters Values") dialog = w;
    }
    if (dialog == nullptr) return false;
    if (auto* tab = dialog->findChild<QTabWidget*>()) {
      for (int k = 0; k < tab->count(); ++k) tabs << tab->tabText(k);
      tab->setCurrentIndex(1);
    }
    QApplication::processEvents();
    dialog->grab().save(QDir::temp().filePath("kelvora_options.png"));
    dialog->close();
    return true;
  });
  frame.menu_action(4157)->trigger();
  EXPECT_EQ(tabs, QStringList({"Report", "Power Flow", "TDS", "Network"}));
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// File > Open of a file through the frame's own menu item.
void open_through_menu(Frame& frame, const std::string& file) {
  FRAME_HOOKS().file_open_dialog = [file](std::string_view, std::string& name) {
    name = file;
    return true;
  };
  frame.menu_action(201)->trigger();
  wait_for_run();
}

std::string data_file(const char* name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

// The frame shown at 1280 x 800 with the IEEE 14-bus case opened through its menu.
void show_large_with_ieee14(Frame& frame) {
  frame.resize(1280, 800);
  frame.show();
  settle();
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
}

// The first 23 lines of the IEEE 14-bus file: a file that ends inside its bus section.
bool write_cut_ieee14(const QString& cut) {
  QFile in(QString::fromStdString(data_file("ieee14cdf.iee")));
  QFile out(cut);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (int k = 0; k < 23; ++k) out.write(in.readLine());
  return true;
}

// Text Font starts from the font in use, offers every screen font with a
// text colour beside the effects, and keeps what was chosen, a proportional
// font too. The message window draws in its own fixed-pitch font whatever
// was chosen (one made again by Close All included).
TEST_F(FrameTest, TextFontKeepsTheChosenFontAndColour) {
  Frame frame;
  frame.show();
  settle();
  MessageWindow* messages = nullptr;
  for (QMdiSubWindow* w : frame.mdi_area()->subWindowList())
    if (auto* m = qobject_cast<MessageWindow*>(w->widget())) messages = m;
  ASSERT_NE(messages, nullptr);
  const QFont before = messages->font();
  const QColor text_before = messages->palette().color(QPalette::Text);
  QString proportional;
  for (const QString& family : QFontDatabase::families()) {
    if (!FONT_FIXED_PITCH(QFont(family))) {
      proportional = family;
      break;
    }
  }
  if (proportional.isEmpty()) GTEST_SKIP() << "no proportional font is installed";
  QString started_with;
  bool monospaced_only = true;
  bool has_colour = false;
  when_shown([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFontDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      started_with = QFontInfo(dialog->currentFont()).family();
      monospaced_only = dialog->testOption(QFontDialog::MonospacedFonts);
      auto* colour = dialog->findChild<QComboBox*>("TextColour");
      has_colour = colour != nullptr;
      if (colour != nullptr) colour->setCurrentIndex(colour->findText("Maroon"));
      QFont chosen(proportional);
      chosen.setPointSize(11);
      dialog->setCurrentFont(chosen);
      dialog->accept();
      return true;
    }
    return false;
  });
  ASSERT_TRUE(frame.menu_action(301) != nullptr);
  FILE_KIND_SET_LOADED("PFD");
  MENU_STATES_BY_DATA();
  settle();
  frame.menu_action(301)->trigger();
  EXPECT_EQ(started_with, QFontInfo(before).family());
  EXPECT_FALSE(monospaced_only);
  ASSERT_TRUE(has_colour);
  EXPECT_EQ(frame.text_font().family(), QFont(proportional).family());
  EXPECT_EQ(frame.text_colour(), QColor(0x80, 0, 0));
  ASSERT_NE(QFontInfo(before).family(), QFontInfo(frame.text_font()).family());
  EXPECT_EQ(messages->font(), before);
  EXPECT_EQ(messages->palette().color(QPalette::Text), text_before);
  // Nor does the message window made again by Close All take them.
  frame.menu_action(33)->trigger();
  settle();
  int seen = 0;
  for (QMdiSubWindow* w : frame.mdi_area()->subWindowList()) {
    if (auto* m = qobject_cast<MessageWindow*>(w->widget())) {
      ++seen;
      EXPECT_EQ(m->font(), before);
      EXPECT_EQ(m->palette().color(QPalette::Text), text_before);
    }
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(FrameTest, BusListBelongsToTheCaseAndIs160By250Pixels) {
  Frame frame;
  frame.show();
  settle();
  // The bus box carries no tip of its own and the toolkit's own font.
  EXPECT_TRUE(frame.bus_combo()->toolTip().isEmpty());
  EXPECT_EQ(frame.bus_combo()->font(), QApplication::font(frame.bus_combo()));
  // Whatever the font, an item no longer fits in 160 pixels at 40-pixel text:
  // neither the box nor its list grows for it.
  QFont large = frame.bus_combo()->font();
  large.setPixelSize(40);
  frame.bus_combo()->setFont(large);
  frame.bus_combo()->view()->setFont(large);
  settle();
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  ASSERT_EQ(frame.bus_combo()->count(), 14);
  // The box is 160 pixels wide with a case loaded, and so is its list dropped.
  EXPECT_EQ(frame.bus_combo()->width(), 160);
  EXPECT_LE(frame.bus_combo()->view()->minimumWidth(), 160);
  // Box and dropped list are 250 pixels high together, whatever the row
  // height: 14 rows of 40-pixel text would need far more, 14 of 8 far less.
  for (int pixels : {40, 8}) {
    SCOPED_TRACE(pixels);
    QFont font = frame.bus_combo()->font();
    font.setPixelSize(pixels);
    frame.bus_combo()->setFont(font);
    frame.bus_combo()->view()->setFont(font);
    settle();
    frame.bus_combo()->showPopup();
    settle();
    const QWidget* list = frame.bus_combo()->view()->window();
    ASSERT_NE(list, frame.window());
    EXPECT_EQ(list->width(), 160);
    // Dropped below the box (there is room): box top to list bottom.
    const int box_top = frame.bus_combo()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_GT(list->y(), box_top);
    EXPECT_EQ(list->y() + list->height() - box_top, 250);
    frame.bus_combo()->hidePopup();
    settle();
  }
  // A bus picked from this case...
  frame.bus_combo()->setCurrentIndex(13);
  EXPECT_FALSE(frame.bus_combo()->currentText().isEmpty());
  // ... is gone once another case is opened, and again after File > New.
  closer_->answer_yes = true;
  open_through_menu(frame, data_file("ieee30cdf.iee"));
  ASSERT_EQ(frame.bus_combo()->count(), 30);
  EXPECT_TRUE(frame.bus_combo()->currentText().isEmpty());
  frame.bus_combo()->setCurrentIndex(29);
  // A case whose network build stops at its islands (bus 15 has no branch,
  // and no swing is chosen for it) still holds its 15 buses in memory: the
  // list names those, never the 30 of the case before.
  {
    const std::filesystem::path isolated =
        std::filesystem::temp_directory_path() / ("kelvora_isolated_" + std::to_string(::getpid()) + ".iee");
    std::ifstream in(data_file("ieee14cdf.iee"));
    std::ofstream out(isolated);
    for (std::string line; std::getline(in, line);) {
      out << line << '\n';
      if (line.rfind("  14 Bus 14 ", 0) == 0) out << "  15 Bus 15 " << line.substr(12) << '\n';
    }
    out.close();
    const LOGICAL auto_swing = PF_SETTINGS[PF_SET_WORKING].AUTO_SWING;
    PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = L_FALSE;
    open_through_menu(frame, isolated.string());
    PF_SETTINGS[PF_SET_WORKING].AUTO_SWING = auto_swing;
    std::filesystem::remove(isolated);
    ASSERT_EQ(BUS_COUNT(), 15);
    EXPECT_FALSE(FILE_KIND_NAME("PFD").trimmed() == isolated.string());  // not read as a case
    EXPECT_EQ(frame.bus_combo()->count(), 15);
    EXPECT_TRUE(frame.bus_combo()->currentText().isEmpty());
  }
  frame.menu_action(4130)->trigger();
  settle();
  ASSERT_EQ(BUS_COUNT(), 1);
  EXPECT_EQ(frame.bus_combo()->count(), 1);
  EXPECT_TRUE(frame.bus_combo()->currentText().isEmpty());
  // A run on the same case keeps what was typed.
  frame.bus_combo()->setEditText("1");
  frame.tool_action(4190)->trigger();
  wait_for_run();
  EXPECT_EQ(frame.bus_combo()->currentText(), "1");
}

TEST_F(FrameTest, TitleRecentFilesAndStatusFollowTheCase) {
  Frame frame;
  frame.show();
  settle();
  // No history: every slot is an item with its digit and a blank only, in
  // a submenu that stays open to the user.
  QMenu* recent = nullptr;
  for (QMenu* m : frame.findChildren<QMenu*>())
    if (m->title() == "&Recent Files") recent = m;
  ASSERT_NE(recent, nullptr);
  EXPECT_TRUE(recent->isEnabled());
  for (int id = 4225; id <= 4228; ++id) {
    EXPECT_TRUE(frame.menu_action(id)->isVisible()) << id;
    EXPECT_EQ(frame.menu_action(id)->text(), QString::number(id - 4224) + " ") << id;
  }
  // (A maximised child adds its own title at the end.)
  EXPECT_TRUE(frame.windowTitle().startsWith("TESSARIC KELVORA")) << frame.windowTitle().toStdString();
  EXPECT_FALSE(frame.windowTitle().contains(".iee"));
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  // The title stays the program's own with a case loaded.
  EXPECT_EQ(FRAME_TITLE(), "TESSARIC KELVORA");
  EXPECT_TRUE(frame.windowTitle().startsWith("TESSARIC KELVORA")) << frame.windowTitle().toStdString();
  EXPECT_FALSE(frame.windowTitle().contains("ieee14cdf")) << frame.windowTitle().toStdString();
  EXPECT_TRUE(frame.menu_action(4225)->isVisible());
  EXPECT_TRUE(frame.menu_action(4225)->text().contains("ieee14cdf.iee"));
  EXPECT_TRUE(frame.menu_action(4226)->isVisible());
  EXPECT_EQ(frame.menu_action(4226)->text(), "2 ");
  // File > New: a case without a file; its network is loaded, with a blank name.

  closer_->answer_yes = true;
  frame.menu_action(4130)->trigger();
  settle();
  ASSERT_EQ(BUS_COUNT(), 1);
  EXPECT_TRUE(frame.windowTitle().startsWith("TESSARIC KELVORA")) << frame.windowTitle().toStdString();
  EXPECT_FALSE(frame.windowTitle().contains(".iee"));
  const std::vector<QString> parts = status_texts(frame);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], "NTW:" + QString(75, ' '));
}

TEST_F(FrameTest, ControlsWithoutAnEffectAreGreyedOrSayWhatHappened) {
  Frame frame;
  frame.show();
  settle();
  // No drawing window: its items and buttons are greyed.
  for (int id : {4048, 4049, 4169, 4206, 4207, 4238, 4247, 4159}) {
    EXPECT_FALSE(frame.menu_action(id)->isEnabled()) << id;
  }
  for (int id : {4016, 4018, 4186, 4187, 4188}) {
    EXPECT_FALSE(frame.tool_action(id)->isEnabled()) << id;
  }
  // Restore Initial PF State stays enabled without a case, where it does nothing.
  ASSERT_TRUE(frame.menu_action(4239)->isEnabled());
  const QString said = message_text(frame);
  frame.menu_action(4239)->trigger();
  settle();
  EXPECT_EQ(message_text(frame), said);
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  ASSERT_TRUE(frame.menu_action(4239)->isEnabled());
  frame.tool_action(4190)->trigger();
  wait_for_run();
  ASSERT_TRUE(message_text(frame).contains("Case converged!"));
  frame.menu_action(4239)->trigger();
  settle();
}

TEST_F(FrameTest, DcPowerFlowIsWired) {
  Frame frame;
  frame.show();
  settle();
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  ASSERT_TRUE(frame.menu_action(4289)->isEnabled());
  ui::BOXES_SHOWN_CLEAR();
  frame.menu_action(4289)->trigger();
  wait_for_run();
  EXPECT_TRUE(message_text(frame).contains("DC Power Flow completed"));
  EXPECT_FALSE(message_text(frame).contains("not available in this build"));
  EXPECT_TRUE(frame.menu_action(4115)->isEnabled());
}

// Presses the button of that caption in the modal dialog shown now.
bool press(const QString& caption) {
  QWidget* dlg = QApplication::activeModalWidget();
  if (dlg == nullptr) return false;
  for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>()) {
    if (b->text() == caption) {
      b->click();
      return true;
    }
  }
  return false;
}

// File > Exit after a bus was edited in AC Data (Apply, Close) asks before the
// edit is lost: Cancel keeps the frame, No closes it. With nothing changed
// since the case was read, Exit asks nothing.
TEST_F(FrameTest, ExitAsksBeforeAnEditIsLostAndOnlyThen) {
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "bus edited" : "nothing changed");
    Frame frame;
    closer_->answer_yes = true;  // over the case of the round before
    ASSERT_NO_FATAL_FAILURE(show_large_with_ieee14(frame));
    closer_->answer_yes = false;
    if (edit) {
      bool acted = false;
      when_shown([&acted] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (dlg == nullptr || dlg->windowTitle() != "AC Data") return false;
        acted = true;
        // Bus 9 (1.056 pu as the file gives it): its voltage typed and applied.
        QLineEdit* voltage = nullptr;
        for (auto* e : dlg->findChildren<QLineEdit*>())
          if (voltage == nullptr && e->isVisible() && e->text() == "1.056 pu") voltage = e;
        EXPECT_NE(voltage, nullptr);
        if (voltage == nullptr) {
          press("Close");
          return true;
        }
        // Typed over the whole field, as a user does.
        voltage->setFocus();
        voltage->selectAll();
        voltage->insert("1.05");
        // The frame's Apply (the hidden pages have buttons of that caption too).
        QAbstractButton* apply = nullptr;
        for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text() == "Apply") apply = b;
        EXPECT_NE(apply, nullptr);
        if (apply != nullptr) apply->click();
        QApplication::processEvents();
        EXPECT_EQ(voltage->text(), "1.050 pu");
        EXPECT_TRUE(press("Close"));
        return true;
      });
      // A double-click on bus 9's row of the report tables opens AC Data there.
      REPTAB_NOTIFY_ELEMENT(REPTAB_NOTIFY_EDIT_ELEMENT, "BU 9");
      settle();
      ASSERT_TRUE(acted) << closer_->texts.join("|").toStdString();
      ASSERT_TRUE(FILE_KIND_EDITED("PFD"));
    }
    closer_->texts.clear();
    closer_->answer_cancel = true;
    frame.menu_action(cmd::FILE_EXIT)->trigger();
    settle();
    closer_->answer_cancel = false;
    EXPECT_EQ(frame.isVisible(), edit);
    const QString question = QString::fromStdString(UNSAVED_QUESTION({{"PFD", "network data"}}));
    EXPECT_EQ(closer_->texts, edit ? QStringList{question} : QStringList{}) << closer_->texts.join("|").toStdString();
    if (!edit) continue;
    // No: the frame closes without saving.
    closer_->texts.clear();
    frame.menu_action(cmd::FILE_EXIT)->trigger();
    settle();
    EXPECT_EQ(closer_->texts, QStringList{question});
    EXPECT_FALSE(frame.isVisible());
  }
}

// Edit > Continuation Power Flow: a system row of 10 % load and generation typed and applied in
// the data dialog; then Run > Continuation Power Flow shows the execution
// controls, whose Run starts the run on the solved case.
TEST_F(FrameTest, ContinuationDialogsOpenFromTheirMenuItemsAndRun) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(show_large_with_ieee14(frame));
  QTimer::singleShot(0, [] { press("Run"); });
  frame.menu_action(4115)->trigger();
  wait_for_run();
  ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));

  QString data_title;
  int rows_shown = -1;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return;
    data_title = dlg->windowTitle();
    EXPECT_TRUE(dlg->grab().save(QDir::temp().filePath("kelvora_cpf_data.png")));
    // P Load (%) and P Gen (%), the first and third of the three, as typed.
    int field = 0;
    for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) {
      if (e->text() != "0.0") continue;
      if (field == 0 || field == 2) {
        e->setText("10");
        emit e->textEdited("10");
      }
      ++field;
    }
    EXPECT_TRUE(press("Add to Selected Controls List ->"));
    QApplication::processEvents();
    for (QAbstractItemView* v : dlg->findChildren<QAbstractItemView*>())
      if (v->model() != nullptr && v->model()->rowCount() > 0) rows_shown = v->model()->rowCount();
    press("Apply");
    press("Close");
  });
  frame.menu_action(4133)->trigger();
  settle();
  EXPECT_EQ(data_title, "Continuation Power Flow Data");
  EXPECT_EQ(rows_shown, 1);
  ASSERT_TRUE(CPF_GROWTH_DEFINED());
  ASSERT_TRUE(frame.menu_action(4117)->isEnabled());

  QString ctrl_title;
  QTimer::singleShot(0, [&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return;
    ctrl_title = dlg->windowTitle();
    EXPECT_TRUE(dlg->grab().save(QDir::temp().filePath("kelvora_cpf_controls.png")));
    press("Run");
  });
  CPF_CURVES = CpfCurves{};
  frame.menu_action(4117)->trigger();
  wait_for_run();
  EXPECT_EQ(ctrl_title, "Continuation Power Flow Execution Controls");
  EXPECT_EQ(CPF_MODE, CPF_MODE_LOAD_LEVEL);
  EXPECT_GT(CPF_CURVES.rows.size(), 1u) << message_text(frame).toStdString();
  CPF_GROWTH_TABLE_CLEAR();
}

// The three static contingency dialogs open from their menu items in their
// Qt form: the data dialog (Edit > Contingency) adds a contingency typed into
// its list, the builder (Tools > Build PF Contingency) is cancelled, and the

// The drawing editor's tool-bar buttons do what their menu items do: each

// Three execution dialogs laid out for what they show: the dynamic
// simulation's title whole in a bold title-bar face, the sensitivity type
// from its start and whole, the contingency list taking the dialog's spare
// height (at least eight rows) instead of a few rows in an empty window.
// The frame shown at the given size with the IEEE 14-bus case solved through
// its menus, with two contingencies, a sensitivity set, classical machines and
// one fault on bus 4: data for every execution and data dialog to open with.
void show_solved_ieee14_with_its_data(Frame& frame, QSize size) {
  frame.resize(size);
  frame.show();
  settle();
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  when_shown([] { return press("Run"); });
  frame.menu_action(cmd::RUN_NEWTON)->trigger();
  wait_for_run();
  ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  const QDir dir = QDir::temp();
  const auto write = [&dir](const char* name, const std::string& text) {
    const std::string path = dir.filePath(QString("kelvora_%1_%2").arg(::getpid()).arg(name)).toStdString();
    std::ofstream(path) << text;
    return path;
  };
  open_through_menu(frame, write("layout.ctg", "L2_3\n BRANCH 2 3 1\n END\nL4_5\n BRANCH 4 5 1\n END\n"));
  open_through_menu(frame, write("layout.sen", "DPF/DPG\n CONTROL SET\n BUS 2 10\n END\n SENSITIVITY FUNCTIONS\n"
                                                " BRANCH 1 2 1\n END\n"));
  open_through_menu(frame, write("layout.dyn", shelltest::kIeee14ClassicalMachines));
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAULT AT BUS 4", EXTNUM{4, 0}, 1e-4, 0.5, 0.6);
  MENU_STATES_BY_DATA();
  settle();
}

TEST_F(FrameTest, ExecutionDialogsShowTitlesFieldsAndListsWhole) {
  Frame frame;
  closer_->answer_yes = true;
  ASSERT_NO_FATAL_FAILURE(show_solved_ieee14_with_its_data(frame, QSize(1280, 800)));
  // A title measured in the bold face title bars use, beside an icon and
  // three buttons.
  const auto title_fits = [](QWidget* dlg) {
    QFont f = QApplication::font("QMdiSubWindowTitleBar");
    f.setBold(true);
    const QFontMetrics m(f);
    return dlg->width() >= m.horizontalAdvance(dlg->windowTitle()) + 4 * m.height();
  };
  struct Seen {
    QString title;
    bool title_fits = false;
    int list_rows = 0;
    QString field;
    bool field_whole = false;
  };
  const struct {
    int command;
    const char* cancel;
  } dialogs[] = {{cmd::RUN_TDS_SINGLE, "Cancel"}, {cmd::RUN_SENSITIVITY, "Cancel"}, {cmd::RUN_CONTINGENCY, "Cancel"}};
  std::vector<Seen> seen;
  for (const auto& d : dialogs) {
    Seen one;
    when_shown([&] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (dlg == nullptr) return false;
      QApplication::processEvents();
      one.title = dlg->windowTitle();
      one.title_fits = title_fits(dlg);
      for (QListWidget* l : dlg->findChildren<QListWidget*>()) {
        if (!l->isVisible()) continue;
        const int rows = l->viewport()->height() / std::max(l->fontMetrics().height(), 1);
        one.list_rows = std::max(one.list_rows, rows);
      }
      for (QLineEdit* e : dlg->findChildren<QLineEdit*>()) {
        if (e->isEnabled() || e->text().trimmed().isEmpty()) continue;
        one.field = e->text();
        one.field_whole = e->cursorPosition() == 0 &&
                          e->width() >= e->fontMetrics().horizontalAdvance(e->text());
      }
      EXPECT_TRUE(dlg->grab().save(QDir::temp().filePath(QString("kelvora_layout_%1.png").arg(d.command))));
      if (!press(d.cancel)) dlg->close();
      return true;
    });
    frame.menu_action(d.command)->trigger();
    settle();
    wait_for_run();
    seen.push_back(one);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].title, "Time Domain Simulation Execution Controls");
  EXPECT_TRUE(seen[0].title_fits);
  EXPECT_FALSE(seen[1].field.isEmpty());
  EXPECT_TRUE(seen[1].field_whole) << seen[1].field.toStdString() << " in " << seen[1].title.toStdString();
  EXPECT_GE(seen[2].list_rows, 8) << seen[2].title.toStdString();
  for (const Seen& one : seen) EXPECT_TRUE(one.title_fits) << one.title.toStdString();
  TDSCTG_CLEAR_TABLE();
}

// Sensitivity Analysis Data: the dependent side stands below the control
// side, each with its selected entries beside its element fields, and every
// button is in sight without scrolling.
TEST_F(FrameTest, SensitivityDataSidesStandOneAboveTheOther) {
  Frame frame;
  closer_->answer_yes = true;
  ASSERT_NO_FATAL_FAILURE(show_solved_ieee14_with_its_data(frame, QSize(1280, 800)));
  std::map<QString, QRect> boxes;
  QStringList hidden;
  bool seen = false;
  when_shown([&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return false;
    QApplication::processEvents();
    seen = dlg->windowTitle() == "Sensitivity Analysis Data";
    for (QGroupBox* g : dlg->findChildren<QGroupBox*>())
      boxes[g->title()] = QRect(g->mapTo(dlg, QPoint(0, 0)), g->size());
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
      if (!b->visibleRegion().contains(b->rect().center())) hidden << b->text();
    dlg->close();
    return true;
  });
  frame.menu_action(cmd::EDIT_SENSITIVITY_DATA)->trigger();
  settle();
  ASSERT_TRUE(seen);
  const QRect ctrl = boxes["Control Variables (dVcontrol)"];
  const QRect fun = boxes["Dependent Variables (dVdependent)"];
  ASSERT_FALSE(ctrl.isEmpty());
  ASSERT_FALSE(fun.isEmpty());
  EXPECT_GE(fun.top(), ctrl.bottom()) << "dependent side beside the control side";
  EXPECT_EQ(fun.left(), ctrl.left());
  for (const auto& [selected, side] : {std::pair{"Selected Control Variables", ctrl},
                                       std::pair{"Selected Dependent Variables", fun}}) {
    SCOPED_TRACE(selected);
    const QRect r = boxes[selected];
    EXPECT_TRUE(side.contains(r)) << "inside its side";
    EXPECT_GT(r.left(), side.left() + side.width() / 4) << "beside the element fields";
  }
  EXPECT_TRUE(hidden.isEmpty()) << hidden.join(", ").toStdString();
}

// The dialogs on a laptop screen: a suite of its own, so that it also runs on
// a screen of that size (see tests/CMakeLists.txt).
class DialogsOnScreen : public FrameTest {};

// Every dialog the menus open, with a case and all its kinds of data loaded,
// fits the screen it is shown on (at most 1366 x 768 less a task bar) with
// the window manager's frame around it, and each of its buttons is where the
// user sees it. Each dialog is closed as its close box does (no run starts).
TEST_F(DialogsOnScreen, EveryDialogFitsALaptopScreenWithItsButtonsInSight) {
  Frame frame;
  closer_->answer_yes = true;
  ASSERT_NO_FATAL_FAILURE(show_solved_ieee14_with_its_data(frame, QSize(1280, 700)));
  // A 1366 x 768 laptop screen less a task bar of 48 pixels, or the screen
  // the tests run on where that is smaller.
  const QRect screen = frame.screen()->availableGeometry().intersected(QRect(0, 0, 1366, 768 - 48));
  // What the window manager adds: a title bar of two lines and the borders.
  const int line = QFontMetrics(QApplication::font()).height();
  const QSize frame_allowance(16, 2 * line + 16);
  struct Seen {
    int command = 0;
    QSize size;
    QStringList buttons_out_of_sight;
  };
  std::map<QString, Seen> seen;
  int command = 0;
  std::set<int> opened;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = qobject_cast<QDialog*>(w);
      if (dlg == nullptr || !dlg->isVisible() || qobject_cast<QMessageBox*>(dlg) != nullptr) continue;
      // A window is measured once (a later one may take the same address).
      if (dlg->property("kelvora_measured").toBool()) continue;
      dlg->setProperty("kelvora_measured", true);
      QApplication::processEvents();
      Seen one;
      one.command = command;
      opened.insert(command);
      one.size = dlg->size();
      // The buttons of every page of a tab control, each page shown in turn.
      const auto look = [&](const QString& page) {
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
          if (!b->isVisibleTo(dlg)) continue;
          const QPoint middle = b->mapToGlobal(b->rect().center());
          if (!b->visibleRegion().contains(b->rect().center()) || !screen.contains(middle))
            one.buttons_out_of_sight << page + b->text();
        }
      };
      look("");
      for (QTabWidget* tabs : dlg->findChildren<QTabWidget*>()) {
        for (int k = 0; k < tabs->count(); ++k) {
          tabs->setCurrentIndex(k);
          QApplication::processEvents();
          look(tabs->tabText(k) + ": ");
        }
        tabs->setCurrentIndex(0);
      }
      EXPECT_TRUE(dlg->grab().save(
          QDir::temp().filePath(QString("kelvora_dialog_%1_%2.png").arg(::getpid()).arg(seen.size()))));
      seen[dlg->windowTitle()] = one;
      dlg->close();
    }
  });
  watch.start();
  const int commands[] = {
      cmd::EDIT_AC_COMPONENTS,  cmd::EDIT_DC_LINK,      cmd::EDIT_CASE_IDENTIFICATION, cmd::EDIT_CPF_DATA,
      cmd::EDIT_CONTINGENCY_DATA, cmd::EDIT_SENSITIVITY_DATA, cmd::EDIT_BUS_SPLIT,      cmd::EDIT_BUS_MERGE,
      cmd::EDIT_EVENTS,         cmd::EDIT_PLOTTINGS,    cmd::EDIT_SYNCHRONOUS_MACHINE, cmd::EDIT_GROUPS,
      cmd::EDIT_REPORT_FILTER,  cmd::EDIT_USER_VARIABLES, cmd::EDIT_USER_REPORTS,     cmd::VIEW_DC_LINK_REPORT,
      cmd::RUN_NEWTON,          cmd::RUN_CONTINGENCY,   cmd::RUN_SENSITIVITY,         cmd::RUN_TDS_SINGLE,
      cmd::RUN_TDS_CONTINGENCY, cmd::RUN_MULTI_GEN_TEST, cmd::RUN_SINGLE_GEN_TEST,   cmd::TOOLS_BUILD_PF_CONTINGENCY,
      cmd::TOOLS_BUILD_TDS_CONTINGENCY, cmd::TOOLS_COMPARE_CASES, cmd::TOOLS_OPTIONS, cmd::TOOLS_DRAWING_PLOTS,
      cmd::TOOLS_TDS_PLOTS,     cmd::FILE_FTP};
  std::map<int, QStringList> boxes;
  for (int c : commands) {
    QAction* item = frame.menu_action(c);
    ASSERT_NE(item, nullptr) << c;
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    if (!item->isEnabled()) continue;
    command = c;
    const qsizetype before = closer_->texts.size();
    item->trigger();
    wait_for_run();
    settle();
    boxes[c] = closer_->texts.mid(before);
  }
  // The execution dialogs whose items wait for data of their own (a
  // continuation or optimal power flow set, an assessment's case set), opened
  // as their items do.
  const std::pair<int, std::function<void()>> openers[] = {
      {cmd::RUN_CPF, FRAME_HOOKS().cpf_exec_dialog},
      {cmd::RUN_OPF, FRAME_HOOKS().opf_control_dialog},
      {cmd::RUN_SECURITY_ASSESSMENT, [] { DSA_OPTIONS_DIALOG(); }}};
  for (const auto& [c, open] : openers) {
    ASSERT_TRUE(open) << c;
    command = c;
    open();
    settle();
  }
  watch.stop();
  for (const auto& [title, one] : seen) {
    SCOPED_TRACE(title.toStdString());
    EXPECT_LE(one.size.width() + frame_allowance.width(), screen.width()) << one.size.width();
    EXPECT_LE(one.size.height() + frame_allowance.height(), screen.height()) << one.size.height();
    EXPECT_TRUE(one.buttons_out_of_sight.isEmpty()) << one.buttons_out_of_sight.join(", ").toStdString();
  }
  // Each item opened its dialog (a box instead would say that data was missing).
  for (const auto& [c, open] : openers) EXPECT_EQ(opened.count(c), 1u) << frame.menu_action(c)->text().toStdString();
  for (int c : commands)
    EXPECT_EQ(opened.count(c), 1u) << frame.menu_action(c)->text().toStdString() << ": "
                                   << boxes[c].join(" | ").toStdString();
  for (const char* title : {"Static Contingency Analysis Execution Controls", "Sensitivity Analysis Data",
                            "Drawing Color Preferences", "AC Data"})
    EXPECT_EQ(seen.count(title), 1u) << title;
  std::cout << "[ dialogs  ] " << seen.size() << " dialogs on a " << screen.width() << " x " << screen.height()
            << " screen\n";
  for (const auto& [title, one] : seen)
    std::cout << "  " << one.size.width() << " x " << one.size.height() << "  " << title.toStdString() << "\n";
  TDSCTG_CLEAR_TABLE();
}

// A drawing file opened from File > Open ends as View > Drawing Editor does:
// one drawing window, the item checked and the Drawing items enabled, whether
// or not the window was open before.
TEST_F(FrameTest, DrawingFileOpensTheEditorAsItsMenuItemDoes) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(show_large_with_ieee14(frame));
  // An empty drawing: ten counts of zero.
  const auto drw = shelltest::scratch_dir() / "empty.drw";
  {
    std::ofstream out(drw, std::ios::binary);
    out << std::string(40, '\0');
  }
  for (const char* when : {"no window yet", "window already open"}) {
    SCOPED_TRACE(when);
    open_through_menu(frame, drw.string());
    settle();
    EXPECT_EQ(ui::MDI_CHILDREN("MDIClass").size(), 1u);
    EXPECT_TRUE(MENU_ITEM_CHECKED(cmd::VIEW_DRAWING_EDITOR));
    EXPECT_TRUE(frame.menu_action(cmd::VIEW_DRAWING_EDITOR)->isChecked());
    EXPECT_TRUE(frame.menu_action(cmd::DRAW_BUS)->isEnabled());
  }
}

// insert button starts placing its kind, the zoom buttons change the zoom.
TEST_F(FrameTest, DrawingToolButtonsActOnTheDrawingWindow) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(show_large_with_ieee14(frame));
  frame.menu_action(cmd::VIEW_DRAWING_EDITOR)->trigger();
  settle();
  ASSERT_EQ(ui::MDI_CHILDREN("MDIClass").size(), 1u);
  const struct {
    int button;
    int kind;
  } inserts[] = {{cmd::TB_INSERT_BUS, drwkind::BUS},
                 {cmd::TB_INSERT_GENERATOR, drwkind::GENERATOR},
                 {cmd::TB_INSERT_LINE, drwkind::LINE},
                 {cmd::TB_INSERT_TRANSFORMER, drwkind::TRANSFORMER},
                 {cmd::TB_INSERT_LOAD, drwkind::LOAD}};
  for (const auto& c : inserts) {
    DRW_EDIT_STATE = 0;
    DRW_ACTIVE_KIND = 0;
    QAction* a = frame.tool_action(c.button);
    ASSERT_NE(a, nullptr) << c.button;
    EXPECT_TRUE(a->isEnabled()) << c.button;
    a->trigger();
    settle();
    EXPECT_EQ(DRW_EDIT_STATE, 2) << c.button;
    EXPECT_EQ(DRW_ACTIVE_KIND, c.kind) << c.button;
  }
  // Zoom In one level up from where Zoom Out left it (levels 1 to 6).
  DRW_EDIT_STATE = 0;
  const int before = DRW_ZOOM;
  frame.tool_action(cmd::TB_ZOOM_OUT)->trigger();
  settle();
  EXPECT_EQ(DRW_ZOOM, std::max(before - 1, 1));
  const int out = DRW_ZOOM;
  frame.tool_action(cmd::TB_ZOOM_IN)->trigger();
  settle();
  EXPECT_EQ(DRW_ZOOM, out + 1);
}

// execution controls (Run > Contingency Analysis) start the run.
TEST_F(FrameTest, ContingencyDialogsOpenFromTheirMenuItems) {
  Frame frame;
  ASSERT_NO_FATAL_FAILURE(show_large_with_ieee14(frame));
  when_shown([] { return press("Run"); });
  frame.menu_action(4115)->trigger();
  wait_for_run();
  ASSERT_TRUE(IS_TRUE(PF_CONVERGED_FLAG()));
  PFCTG_RESET_COUNT();

  QString data_title;
  when_shown([&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return false;
    data_title = dlg->windowTitle();
    EXPECT_TRUE(dlg->grab().save(QDir::temp().filePath("kelvora_pfctg_data.png")));
    for (QComboBox* c : dlg->findChildren<QComboBox*>()) {
      if (!c->isEditable() || c->count() != 0 || c->lineEdit() == nullptr) continue;
      c->lineEdit()->setText("L2_3");
      emit c->lineEdit()->textEdited("L2_3");
      break;
    }
    QApplication::processEvents();
    EXPECT_TRUE(press("Add Contingency"));
    QApplication::processEvents();
    press("Close");
    return true;
  });
  frame.menu_action(4134)->trigger();
  settle();
  EXPECT_EQ(data_title, "Static Contingency Analysis Data");
  ASSERT_EQ(PFCTG_COUNT(), 1);
  int s = 0;
  PFEVT_INSERT(1, L_TRUE, PFEVT_T_BRANCH, EXTNUM{2, 0}, EXTNUM{3, 0}, FText<2>("1"), 0.0, 0.0, s);
  ASSERT_EQ(s, 0);

  QString builder_title;
  when_shown([&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return false;
    builder_title = dlg->windowTitle();
    press("Cancel");
    return true;
  });
  frame.menu_action(4283)->trigger();
  settle();
  EXPECT_EQ(builder_title, "Build List of PF Contingencies");

  MENU_STATES_BY_DATA();
  ASSERT_TRUE(frame.menu_action(4119)->isEnabled());
  QString run_title;
  when_shown([&] {
    QWidget* dlg = QApplication::activeModalWidget();
    if (dlg == nullptr) return false;
    run_title = dlg->windowTitle();
    EXPECT_TRUE(dlg->grab().save(QDir::temp().filePath("kelvora_pfctg_controls.png")));
    press("Run");
    return true;
  });
  frame.menu_action(4119)->trigger();
  wait_for_run();
  EXPECT_EQ(run_title, "Static Contingency Analysis Execution Controls");
  EXPECT_EQ(PFCTG[1].SOLSTATE, PFCTG_CONVERGED);
  EXPECT_FALSE(message_text(frame).contains("not available"));
  PFCTG_RESET_COUNT();
}

TEST_F(FrameTest, AFailedReadShowsItsStatusBoxAndNoCompletionAndIsARecentFile) {
  Frame frame;
  frame.show();
  settle();
  const QString cut = QDir::temp().filePath("kelvora_cut_case.iee");
  ASSERT_TRUE(write_cut_ieee14(cut));
  open_through_menu(frame, cut.toStdString());
  settle(100);
  const std::vector<QString> parts = status_texts(frame);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_NE(parts[0], "Reading Completed");
  EXPECT_FALSE(message_text(frame).contains("Data input completed"));
  // The status's own box; an input error is not severe, so the file goes
  // on the recent list.
  EXPECT_TRUE(closer_->texts.contains("Error: Imput data error, check format."))
      << closer_->texts.join(" | ").toStdString();
  EXPECT_TRUE(frame.menu_action(4225)->isVisible());
  EXPECT_TRUE(frame.menu_action(4225)->text().contains("kelvora_cut_case.iee"));
}

// Pictures of what a user sees, for a look by eye: the solved IEEE 14-bus
// case, a failed read with its box, and a case that did not converge. The
// folder is KELVORA_PICTURES when set (a run under Xvfb), else the temporary folder.
TEST_F(FrameTest, PicturesOfSolvedFailedAndUnsolvedCases) {
  const QString dir = qEnvironmentVariableIsSet("KELVORA_PICTURES") ? qEnvironmentVariable("KELVORA_PICTURES")
                                                                     : QDir::tempPath();
  Frame frame;
  frame.resize(1280, 860);
  frame.show();
  settle();
  auto picture = [&](const QString& name) {
    settle(200);
    const QString file = QDir(dir).filePath(name);
    EXPECT_TRUE(frame.grab().save(file)) << file.toStdString();
    EXPECT_GT(QFile(file).size(), 10000);
  };
  // Solved: Newton, the system summary and the bus 14 report.
  open_through_menu(frame, data_file("ieee14cdf.iee"));
  frame.tool_action(4190)->trigger();
  wait_for_run();
  frame.menu_action(4230)->trigger();
  frame.bus_combo()->setEditText("14");
  emit frame.bus_combo()->lineEdit()->returnPressed();
  picture("kelvora_solved_ieee14.png");
  EXPECT_TRUE(message_text(frame).contains("Case converged!"));

  // A failed read: the box and the frame after it.
  const QString cut = QDir::temp().filePath("kelvora_cut_ieee14.iee");
  ASSERT_TRUE(write_cut_ieee14(cut));
  closer_->answer_yes = true;
  // The read's own status box (the question before it names the case open).
  QFile::remove(QDir(dir).filePath("kelvora_failed_read_box.png"));
  closer_->before_answer = [&dir](QMessageBox* box) {
    if (!box->text().contains("Imput data error")) return;
    box->grab().save(QDir(dir).filePath("kelvora_failed_read_box.png"));
  };
  open_through_menu(frame, cut.toStdString());
  picture("kelvora_failed_read.png");
  closer_->before_answer = nullptr;
  EXPECT_TRUE(QFile(QDir(dir).filePath("kelvora_failed_read_box.png")).exists());

  // Not converged: one iteration from a flat start, then the system summary.
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 1;
  for (int b = 1; b <= BUS_COUNT(); ++b) BUS[b].UA = 0.0;
  frame.tool_action(4190)->trigger();
  wait_for_run();
  frame.menu_action(4230)->trigger();
  picture("kelvora_unsolved_ieee14.png");
  EXPECT_TRUE(message_text(frame).contains("No convergence."));
  EXPECT_TRUE(message_text(frame).contains(UNSOLVED_CASE_TEXT));
}

// The Open dialog's file-name field starts with the pattern of the kind
// asked for ("*.sav" for a case), as the Save dialog's starts with its
// proposal.
TEST_F(FrameTest, OpenDialogStartsWithTheKindsPatternInItsNameField) {
  Frame frame;
  frame.show();
  settle();
  const struct {
    const char* proposal;
    const char* field;
  } cases[] = {{"", "*.sav"}, {"case.ntw", "*.sav"}, {"curves.plt", "*.plt"}, {"run.spt", "*.spt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposal);
    QString field = "no dialog";
    QTimer::singleShot(0, [&field] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) return;
      const auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
      field = edit != nullptr ? edit->text() : QString("no name field");
      dlg->reject();
    });
    std::string chosen;
    EXPECT_FALSE(FRAME_HOOKS().file_open_dialog(c.proposal, chosen));
    EXPECT_EQ(field.toStdString(), c.field);
  }
}

TEST(FileDialogFilters, OpenOffersRevision27AndOnlyTheKindsItReads) {
  const QStringList f = QT_OPEN_FILTERS("");
  ASSERT_EQ(f.size(), 18) << f.join(" | ").toStdString();
  EXPECT_EQ(f.front(), "Kelvora Binary Data Files (*.sav)");
  EXPECT_EQ(f.back(), "Script Files (*.spt)");
  bool psse = false;
  for (const QString& line : f) {
    EXPECT_FALSE(line.contains("(*)")) << line.toStdString();
    if (line.startsWith("PSSE")) psse = line.contains("*.r27") && line.contains("*.r30");
  }
  EXPECT_TRUE(psse) << f.join(" | ").toStdString();
  EXPECT_EQ(QT_OPEN_FILTERS("x.spt"), QStringList({"Script Files (*.spt)"}));
  EXPECT_EQ(QT_OPEN_FILTERS("x.plt"), QStringList({"External Plot Files (*.plt)"}));
}

TEST(MessageBoxText, APathWrapsAsAWhole) {
  const std::string path = "/work/cases/regional/summer_peak/ieee14cdf.iee";
  const QString shown = ui::qtform::BOX_DISPLAY_TEXT(
      " Current data will be lost. Do you want to continue?  Current data File: " + path + "            ");
  EXPECT_FALSE(shown.endsWith(' '));
  QString plain = shown;
  plain.remove(QChar(0x2060));
  EXPECT_TRUE(plain.endsWith(QString::fromStdString(path)));
  // No line may break inside the path.
  const int start = static_cast<int>(shown.indexOf("work")) - 2;
  ASSERT_GE(start, 0);
  EXPECT_EQ(shown[start], QChar('/'));
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
  for (int k = start + 1; k < shown.size(); ++k) {
    lines.setPosition(k);
    EXPECT_FALSE(lines.isAtBoundary()) << k;
  }
}

TEST(Desktop, CommandLineFileSkipsToolkitOptions) {
  const struct {
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {{"kelvora"}, ""},
      {{"kelvora", "case.ntw"}, "case.ntw"},
      {{"kelvora", "-platform", "offscreen", "case.sav"}, "case.sav"},
      {{"kelvora", "--style", "fusion", "-reverse", "a.iee", "b.iee"}, "a.iee"},
      {{"kelvora", "-platform", "offscreen"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(DESKTOP_COMMAND_LINE_FILE(static_cast<int>(args.size()), argv.data()), c.file);
  }
}

TEST(Printing, MarginsInDevicePixels) {
  const struct {
    int margin, dpi, pixels;
  } cases[] = {{2500, 1200, 1200}, {1000, 600, 240}, {1050, 600, 240}, {999, 300, 108}, {0, 300, 0}};
  for (const auto& c : cases) EXPECT_EQ(MARGIN_PIXELS(c.margin, c.dpi), c.pixels) << c.margin << " " << c.dpi;
}

TEST(Printing, TextLinesToPdfPages) {
  ensure_app();
  const QString file = QDir::temp().filePath("kelvora_messages.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  printer.setPageSize(QPageSize(QPageSize::A4));
  PAGESETUP_DEFAULTS_INIT();
  EXPECT_EQ(PRINT_TEXT_LINES_TO(printer, {}), 0);
  const int per_page = PRINT_LINES_PER_PAGE(printer);
  // A4 is 297 mm high; 25 mm top and bottom margins leave 247 mm, which at
  // 10-point lines (about 4.2 mm apart with the font's leading) holds from
  // 45 to 62 lines whatever fixed font the machine has.
  EXPECT_GE(per_page, 45);
  EXPECT_LE(per_page, 62);
  std::vector<std::string> lines;
  for (int k = 1; k <= 2 * per_page + 1; ++k) lines.push_back("Line " + std::to_string(k) + "\tend");
  EXPECT_EQ(PRINT_TEXT_LINES_TO(printer, lines), 3);
  QFile pdf(file);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(4) == "%PDF");
  QPrinter small(QPrinter::HighResolution);
  small.setOutputFormat(QPrinter::PdfFormat);
  small.setOutputFileName(QDir::temp().filePath("kelvora_three.pdf"));
  EXPECT_EQ(PRINT_TEXT_LINES_TO(small, {"a", "b", "c"}), 1);
}

TEST(Printing, PageNumberHangsBelowHalfTheBottomMargin) {
  ensure_app();
  // A page of 1000 x 1200 pixels at 254 dots per inch with the default 25 mm
  // bottom margin: the number's top is 1200 - 25 * 254 / 50 = 1073.
  QImage page(1000, 1200, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  QFont font = painter.font();
  font.setPixelSize(40);
  painter.setFont(font);
  PRINT_PAGE_NUMBER(painter, page.width(), page.height(), 2500, 254, 88);
  painter.end();
  int first = -1, last = -1;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      if (qGray(page.pixel(x, y)) < 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ASSERT_GE(first, 0) << "no number drawn";
  // The glyphs stand between the top line and a font height below it.
  EXPECT_GE(first, 1073);
  EXPECT_LT(last, 1073 + 60);
}

// A picture of one colour.
QImage blue_picture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  return picture;
}

void print_to_pdf(QPrinter& printer, const QString& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
}

TEST(Printing, PictureOnOnePage) {
  ensure_app();
  const QImage picture = blue_picture(400, 200);
  QPrinter printer(QPrinter::HighResolution);
  print_to_pdf(printer, QDir::temp().filePath("kelvora_picture.pdf"));
  EXPECT_TRUE(PRINT_BITMAP_TO(printer, picture));
  EXPECT_FALSE(PRINT_BITMAP_TO(printer, QImage()));
}

// A plot window prints a picture of its outer size (frame and caption of its
// MDI child included) taken from the client's origin: the client picture at
// the top left, blank paper beyond it.
TEST(Printing, APictureOfTheOuterWindowHoldsTheClientAtItsOrigin) {
  ensure_app();
  QMdiArea area;
  area.resize(800, 600);
  auto* client = new QWidget;
  QMdiSubWindow* sub = area.addSubWindow(client);
  area.show();
  sub->resize(400, 300);
  const QImage picture = blue_picture(client->width(), client->height());
  const QImage printed = PRINT_OUTER_PICTURE(client, picture);
  EXPECT_EQ(printed.size(), sub->frameGeometry().size());
  EXPECT_GT(printed.height(), picture.height());
  EXPECT_EQ(printed.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(printed.pixelColor(picture.width() - 1, picture.height() - 1), QColor(Qt::blue));
  EXPECT_EQ(printed.pixelColor(printed.width() - 1, printed.height() - 1), QColor(Qt::white));
}

// A printer that cannot be drawn on (here a PDF file in a folder that does
// not exist) says so in a box with the question icon and OK alone.
TEST(Printing, PictureWithoutAPrinterSaysSo) {
  ensure_app();
  const QImage picture = blue_picture(40, 20);
  QPrinter printer(QPrinter::HighResolution);
  print_to_pdf(printer, QDir::temp().filePath("kelvora_no_such_folder/sub/picture.pdf"));
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  BoxCloser closer;
  closer.before_answer = [&](QMessageBox* box) {
    icon = box->icon();
    buttons = box->standardButtons();
  };
  ui::BOXES_SHOWN_CLEAR();
  EXPECT_FALSE(PRINT_BITMAP_TO(printer, picture));
  const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Print Bitmap Error");
  EXPECT_EQ(boxes[0].text, "Cannot get a printer DC");
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::QUESTION_OK);
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// A printer whose engine cannot stretch pictures: an A4 page at 96 dpi that
// counts what is drawn on it and prints nothing.
class NoStretchPaintEngine : public QPaintEngine {
 public:
  NoStretchPaintEngine() : QPaintEngine(QPaintEngine::PaintEngineFeatures(QPaintEngine::AllFeatures) & ~QPaintEngine::PaintEngineFeatures(QPaintEngine::PixmapTransform)) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++pictures; }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++pictures; }
  // Where the painter draws a picture that must be scaled for the engine.
  void drawPath(const QPainterPath&) override { ++pictures; }
  Type type() const override { return QPaintEngine::User; }
  int pictures = 0;
};

class A4PrintEngine : public QPrintEngine {
 public:
  void setProperty(PrintEnginePropertyKey key, const QVariant& value) override { values_[key] = value; }
  QVariant property(PrintEnginePropertyKey key) const override {
    if (key == PPK_QPageLayout) return QVariant::fromValue(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    if (key == PPK_Resolution) return 96;
    const auto it = values_.find(key);
    return it == values_.end() ? QVariant() : it->second;
  }
  bool newPage() override { return true; }
  bool abort() override { return false; }
  int metric(QPaintDevice::PaintDeviceMetric m) const override {
    switch (m) {
      case QPaintDevice::PdmWidth: return 794;
      case QPaintDevice::PdmHeight: return 1123;
      case QPaintDevice::PdmWidthMM: return 210;
      case QPaintDevice::PdmHeightMM: return 297;
      case QPaintDevice::PdmNumColors: return INT_MAX;
      case QPaintDevice::PdmDepth: return 32;
      case QPaintDevice::PdmDevicePixelRatio: return 1;
      case QPaintDevice::PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default: return 96;  // the resolutions
    }
  }
  QPrinter::PrinterState printerState() const override { return QPrinter::Idle; }

 private:
  std::map<PrintEnginePropertyKey, QVariant> values_;
};

class NoStretchPrinter : public QPrinter {
 public:
  NoStretchPrinter() { setEngines(&print_, &paint_); }
  int pictures() const { return paint_.pictures; }

 private:
  A4PrintEngine print_;
  NoStretchPaintEngine paint_;
};

// A printer that cannot stretch pictures is told of in a box with the
// question icon, and the picture is printed all the same; a PDF printer
// stretches them and says nothing.
TEST(Printing, APrinterThatCannotStretchPicturesSaysSoAndPrintsOn) {
  ensure_app();
  const QImage picture = blue_picture(40, 20);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  BoxCloser closer;
  closer.before_answer = [&](QMessageBox* box) { icon = box->icon(); };
  {
    QPrinter pdf(QPrinter::HighResolution);
    print_to_pdf(pdf, QDir::temp().filePath("kelvora_stretched.pdf"));
    ui::BOXES_SHOWN_CLEAR();
    EXPECT_TRUE(PRINT_BITMAP_TO(pdf, picture));
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  }
  NoStretchPrinter printer;
  ui::BOXES_SHOWN_CLEAR();
  EXPECT_TRUE(PRINT_BITMAP_TO(printer, picture));
  const std::vector<ui::BoxRecord> boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Print Bitmap Error");
  EXPECT_EQ(boxes[0].text, "Printer cannot print bitmap");
  EXPECT_EQ(boxes[0].kind, ui::BoxKind::QUESTION_OK);
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(printer.pictures(), 1);
}

TEST(FileDialogFilters, QtFiltersNameEveryPattern) {
  const QStringList f = QT_FILTERS(FILE_OPEN_FILTER_TEXT(""));
  ASSERT_EQ(f.size(), 18);
  EXPECT_EQ(f[1], "Kelvora ASCII Data Files (*.ntw *.stm)");
  EXPECT_EQ(f[4], "IEEE Format (*.iee)");
  EXPECT_EQ(QT_FILTERS(FILE_SAVE_FILTER_TEXT("a.ctg")), QStringList({"Static Contingencies Data Files (*.ctg)"}));
}

// ---------------------------------------------------------------- help

// The help file as the build installs it: the guide's contents page in help/
// beside the parameter file of the build.
std::filesystem::path installed_help() { return std::filesystem::path(KELVORA_BUILD_HELP) / "Kelproj.html"; }

// Notes that a window was closed or hidden.
class CloseSpy : public QObject {
 public:
  CloseSpy(QObject* parent, bool& closed) : QObject(parent), closed_(closed) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close || e->type() == QEvent::Hide) closed_ = true;
    return false;
  }

 private:
  bool& closed_;
};

class HelpTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    kept_ = HELP_FILE_PATH;
    HELP_FILE_PATH = installed_help().string();
    close_help();
  }
  void TearDown() override {
    close_help();
    HELP_FILE_PATH = kept_;
    FrameTest::TearDown();
  }
  static void close_help() {
    if (HelpWindow* w = HELP_WINDOW()) w->close();
    settle();
  }
  FText<256> kept_;
};

TEST_F(HelpTest, TheBuildInstallsTheGuideBesideTheParameterFile) {
  const std::filesystem::path help = installed_help();
  ASSERT_TRUE(std::filesystem::exists(help)) << help;
  EXPECT_TRUE(std::filesystem::exists(help.parent_path().parent_path() / "Kelvora.prm"));
  ui::HelpBook book;
  ASSERT_TRUE(ui::HELP_BOOK_LOAD(help, book));
  // Every page the contents names is there and has a title of its own.
  ASSERT_GE(book.pages.size(), 15u);
  std::set<std::string> titles;
  for (const ui::HelpPage& p : book.pages) {
    EXPECT_FALSE(p.title.empty()) << p.file;
    EXPECT_NE(p.title, p.file.stem().string()) << p.file;
    titles.insert(p.title);
  }
  EXPECT_EQ(titles.size(), book.pages.size());
  // Every link of every page reaches a page of the guide, and its anchor.
  auto text_of = [](const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::regex href("href=\"([^\"#]*)(#([^\"]*))?\"");
  for (const ui::HelpPage& p : book.pages) {
    const std::string html = text_of(p.file);
    for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it) {
      const std::string target = (*it)[1].str(), anchor = (*it)[3].str();
      const std::filesystem::path file = target.empty() ? p.file : p.file.parent_path() / target;
      ASSERT_TRUE(std::filesystem::exists(file)) << p.file << " links " << target;
      if (!anchor.empty()) {
        EXPECT_NE(text_of(file).find("id=\"" + anchor + "\""), std::string::npos) << p.file << " links " << target << "#" << anchor;
      }
    }
  }
}

TEST_F(HelpTest, ContentsOpensTheHelpWindowOnTheContentsPage) {
  Frame frame;
  frame.show();
  settle();
  frame.menu_action(cmd::HELP_CONTENTS)->trigger();
  settle();
  HelpWindow* w = HELP_WINDOW();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->current_tab(), HelpWindow::CONTENTS);
  EXPECT_EQ(w->current_page(), installed_help());
  EXPECT_EQ(w->current_title(), "Kelvora user's guide");
  EXPECT_TRUE(w->browser()->toPlainText().contains("Contingencies and their ranking"));
  EXPECT_TRUE(w->contents_titles().contains("Scripts"));
  EXPECT_FALSE(shelltest::box_shown("Kelvora", "Unable to activate help"));
  // The tool-bar Help opens the same window on the contents page again.
  w->show_page(w->book().pages.back().file);
  frame.tool_action(cmd::TB_HELP)->trigger();
  settle();
  EXPECT_EQ(HELP_WINDOW(), w);
  EXPECT_EQ(w->current_page(), installed_help());
}

// The Dynamic Models Data dialog closes the help window when another bus or
// group is chosen, when the page changes, before it shows a model's diagram
// and when it closes.
TEST_F(HelpTest, ModelDialogClosesTheHelpWindowAtEachOfItsSteps) {
  Frame frame;
  frame.show();
  settle();
  ASSERT_NO_FATAL_FAILURE(shelltest::open_ieee14_with_classical_machines());
  MENU_STATES_BY_DATA();
  settle();
  const auto help_shown = [] { return HELP_WINDOW() != nullptr && HELP_WINDOW()->isVisible(); };
  const auto open_help = [&frame] {
    ASSERT_TRUE(HELP_WINDOW_OPEN(&frame, 1));
    QApplication::processEvents();
  };
  std::vector<std::string> steps_left_open;
  bool acted = false;
  when_shown([&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || dlg->windowTitle() != "Dynamic Models Data") return false;
    acted = true;
    QComboBox* bus = nullptr;
    QComboBox* group = nullptr;
    for (QComboBox* c : dlg->findChildren<QComboBox*>()) {
      if (c->isEditable() && c->count() == 5 && bus == nullptr) bus = c;
    }
    auto* tabs = dlg->findChild<QTabWidget*>();
    if (bus == nullptr || tabs == nullptr) {
      ADD_FAILURE() << "no bus box or pages";
      dlg->close();
      return true;
    }
    const auto step = [&](const std::string& name, const std::function<void()>& act) {
      open_help();
      if (!help_shown()) steps_left_open.push_back(name + ": help not opened");
      act();
      QApplication::processEvents();
      if (help_shown()) steps_left_open.push_back(name);
    };
    step("bus", [&] {
      bus->setCurrentIndex(1);
      emit bus->activated(1);
    });
    for (QComboBox* c : dlg->findChildren<QComboBox*>())
      if (!c->isEditable() && c->count() == 1 && group == nullptr) group = c;
    if (group == nullptr) {
      ADD_FAILURE() << "no group box";
    } else {
      step("group", [&] {
        group->setCurrentIndex(0);
        emit group->activated(0);
      });
    }
    step("tab", [&] { tabs->setCurrentIndex(1); });
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    // The diagram opens the help window again: the one open before is closed first.
    open_help();
    QPointer<HelpWindow> before = HELP_WINDOW();
    bool closed_before = false;
    if (before) {
      before->installEventFilter(new CloseSpy(before, closed_before));
    }
    QPushButton* diagram = nullptr;
    for (QPushButton* b : tabs->currentWidget()->findChildren<QPushButton*>())
      if (b->text() == "Show Model Diagram") diagram = b;
    if (diagram == nullptr || !diagram->isEnabled()) {
      ADD_FAILURE() << "no Show Model Diagram button";
    } else {
      diagram->click();
      QApplication::processEvents();
      if (!closed_before) steps_left_open.push_back("diagram");
      if (!help_shown()) steps_left_open.push_back("diagram: no help shown");
    }
    open_help();
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
      if (b->text() == "Close") b->click();
    return true;
  });
  frame.menu_action(4059)->trigger();
  settle();
  EXPECT_TRUE(acted);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  if (help_shown()) steps_left_open.push_back("dialog closed");
  EXPECT_EQ(steps_left_open, std::vector<std::string>{});
}

TEST_F(HelpTest, SearchFindsThePageOnContingencies) {
  Frame frame;
  frame.show();
  settle();
  frame.menu_action(cmd::HELP_SEARCH)->trigger();
  settle();
  HelpWindow* w = HELP_WINDOW();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->current_tab(), HelpWindow::SEARCH);
  const QStringList hits = w->search("contingency");
  ASSERT_FALSE(hits.isEmpty());
  EXPECT_EQ(hits.front(), "Contingencies and their ranking");
  EXPECT_TRUE(w->search("no such word anywhere").isEmpty());
  // A hit opens its page.
  w->search("continuation nose");
  auto* list = w->findChild<QListWidget*>("help_hits");
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count(), 0);
  emit list->itemActivated(list->item(0));
  settle();
  EXPECT_EQ(w->current_page().filename(), "continuation.html");
}

TEST_F(HelpTest, IndexListsEveryScriptCommandAndOpensItsPlace) {
  Frame frame;
  frame.show();
  settle();
  frame.menu_action(cmd::HELP_INDEX)->trigger();
  settle();
  HelpWindow* w = HELP_WINDOW();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->current_tab(), HelpWindow::INDEX);
  const QStringList terms = w->index_terms();
  for (std::string_view word : SCRIPT_COMMAND_WORDS())
    EXPECT_TRUE(terms.contains(QString::fromUtf8(word.data(), static_cast<int>(word.size())))) << word;
  auto* filter = w->findChild<QLineEdit*>("help_index_filter");
  auto* list = w->findChild<QListWidget*>("help_index");
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(list, nullptr);
  // The list shows each term once; ".cpf", a keyword of two pages, is
  // followed by those pages, indented.
  std::set<std::string> shown;
  int cpf = -1;
  for (int i = 0; i < list->count(); ++i) {
    const QString text = list->item(i)->text();
    if (text.startsWith(' ')) continue;
    EXPECT_TRUE(shown.insert(text.toLower().toStdString()).second) << "twice: " << text.toStdString();
    if (text == ".cpf") cpf = i;
  }
  ASSERT_GE(cpf, 0);
  ASSERT_LT(cpf + 2, list->count());
  QStringList pages = {list->item(cpf + 1)->text().trimmed(), list->item(cpf + 2)->text().trimmed()};
  pages.sort();
  EXPECT_EQ(pages, (QStringList{"Continuation power flow", "File formats"}));
  EXPECT_TRUE(list->item(cpf + 1)->text().startsWith("    "));
  // Typing filters the index; the first entry opens the command's heading.
  filter->setText("NEWTON");
  ASSERT_GT(list->count(), 0);
  EXPECT_EQ(list->item(0)->text(), "NEWTON");
  emit filter->returnPressed();
  settle();
  EXPECT_EQ(w->current_page().filename(), "scripts.html");
  EXPECT_EQ(w->browser()->source().fragment(), "cmd-NEWTON");
}

TEST_F(HelpTest, LinksStayInsideTheGuide) {
  ASSERT_TRUE(HELP_WINDOW_OPEN(nullptr, ui::HELP_REQUEST_CONTENTS));
  HelpWindow* w = HELP_WINDOW();
  ASSERT_NE(w, nullptr);
  // A page of the guide is followed, with its anchor.
  emit w->browser()->anchorClicked(QUrl("scripts.html#cmd-PFCTG"));
  settle();
  EXPECT_EQ(w->current_page().filename(), "scripts.html");
  // Nothing of the network or outside the guide's folder is opened.
  for (const char* url : {"http://example.com/a.html", "mailto:someone@example.com", "../Kelvora.prm",
                          "file:///etc/passwd"}) {
    emit w->browser()->anchorClicked(QUrl(url));
    settle();
    EXPECT_EQ(w->current_page().filename(), "scripts.html") << url;
  }
}

TEST_F(HelpTest, EveryPageShowsStyledByTheGuidesStyleSheet) {
  ASSERT_TRUE(HELP_WINDOW_OPEN(nullptr, ui::HELP_REQUEST_CONTENTS));
  HelpWindow* w = HELP_WINDOW();
  ASSERT_NE(w, nullptr);
  // The pages hold no style of their own: the shading of examples comes
  // from the linked kelvora.css beside them.
  const QColor shade("#f2f2f2");
  int examples = 0;
  for (const ui::HelpPage& p : w->book().pages) {
    w->show_page(p.file);
    settle();
    for (QTextBlock b = w->browser()->document()->begin(); b.isValid(); b = b.next()) {
      if (!b.blockFormat().nonBreakableLines()) continue;  // not a <pre> line
      ++examples;
      EXPECT_EQ(b.blockFormat().background().color(), shade) << p.file << ": " << b.text().toStdString();
    }
  }
  EXPECT_GT(examples, 0);
}

TEST_F(HelpTest, AMissingHelpFileStillGivesUnableToActivateHelp) {
  HELP_FILE_PATH = (std::filesystem::temp_directory_path() / "no_such_folder" / "Kelproj.html").string();
  Frame frame;
  frame.show();
  settle();
  for (int id : {cmd::HELP_CONTENTS, cmd::HELP_SEARCH, cmd::HELP_INDEX}) {
    ui::BOXES_SHOWN_CLEAR();
    frame.menu_action(id)->trigger();
    settle();
    EXPECT_TRUE(shelltest::box_shown("Kelvora", "Unable to activate help")) << id;
    EXPECT_EQ(HELP_WINDOW(), nullptr) << id;
  }
  ui::BOXES_SHOWN_CLEAR();
  frame.tool_action(cmd::TB_HELP)->trigger();
  settle();
  EXPECT_TRUE(shelltest::box_shown("Kelvora", "Unable to activate help"));
}

}  // namespace
}  // namespace kelvora::gui

namespace kelvora::gui {
namespace {

class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_app();
    ui::MSGWIN_CLEAR();
  }
};

TEST_F(MessageWindowTest, CopiesWholeSelectedLinesEachEndedByACarriageReturn) {
  MessageWindow w;
  for (const char* line : {"first line", "second line   ", "third line"}) ui::MSGWIN_APPEND(line);
  settle();
  ASSERT_EQ(w.line_count(), 3);
  // A selection from the middle of line 1 into line 2 takes both lines whole.
  QTextCursor c = w.textCursor();
  c.setPosition(3);
  c.setPosition(w.document()->findBlockByNumber(1).position() + 2, QTextCursor::KeepAnchor);
  w.setTextCursor(c);
  w.command(4212);
  EXPECT_EQ(QApplication::clipboard()->text(), "first line\rsecond line\r");
  // With nothing selected the clipboard is emptied.
  c.clearSelection();
  w.setTextCursor(c);
  w.command(4270);
  EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

// Every new line is followed, wherever the user had scrolled: the view goes
// to the newest line and the caret after it; lines the user selected stay
// selected (and are what Copy takes) while newer lines arrive, until a plain
// click.
// A line wider than the window, or a look to the right, does not hide the
// start of the lines that follow: each new line brings the view back to the
// left edge.
TEST_F(MessageWindowTest, EveryNewLineShowsItsStart) {
  MessageWindow w;
  w.resize(300, 200);
  w.show();
  ui::MSGWIN_APPEND("short");
  ui::MSGWIN_APPEND(std::string(110, 'w') + " end of a wide line");
  settle();
  QScrollBar* bar = w.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->minimum());
  bar->setValue(bar->maximum());
  ui::MSGWIN_APPEND("next");
  settle();
  EXPECT_EQ(bar->value(), bar->minimum());
}

TEST_F(MessageWindowTest, FollowsEveryNewLineAndKeepsTheSelectedLines) {
  struct Case {
    const char* name;
    bool scrolled_up;
    bool selected;
  };
  const Case cases[] = {
      {"at the bottom", false, false},
      {"scrolled up", true, false},
      {"scrolled up with lines selected", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::MSGWIN_CLEAR();
    MessageWindow w;
    w.resize(400, 200);
    w.show();
    for (int k = 1; k <= 200; ++k) ui::MSGWIN_APPEND("line " + std::to_string(k));
    settle();
    QScrollBar* bar = w.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    if (c.scrolled_up) bar->setValue(0);
    if (c.selected) {
      QTextCursor cursor = w.textCursor();
      cursor.setPosition(w.document()->findBlockByNumber(1).position());
      cursor.setPosition(w.document()->findBlockByNumber(2).position() + 1, QTextCursor::KeepAnchor);
      w.setTextCursor(cursor);
    }
    ui::MSGWIN_APPEND("newest");
    ui::MSGWIN_APPEND("newest but one more");
    settle();
    // The row after the newest line (202) is the last whole row of the view.
    const QRect after = w.cursorRect(QTextCursor(w.document()->findBlockByNumber(202)));
    EXPECT_LE(after.top() + after.height(), w.viewport()->height());
    EXPECT_GT(after.top() + 2 * after.height(), w.viewport()->height());
    EXPECT_FALSE(w.textCursor().hasSelection());
    EXPECT_EQ(w.textCursor().position(), w.document()->findBlockByNumber(202).position());
    const std::vector<std::string> want =
        c.selected ? std::vector<std::string>{"line 2", "line 3"} : std::vector<std::string>{};
    EXPECT_EQ(w.selected_lines(), want);
    w.command(4212);
    EXPECT_EQ(QApplication::clipboard()->text(), c.selected ? "line 2\rline 3\r" : "");
  }
  // A plain click takes the marks away.
  ui::MSGWIN_CLEAR();
  MessageWindow w;
  w.resize(400, 200);
  w.show();
  for (const char* line : {"one", "two", "three"}) ui::MSGWIN_APPEND(line);
  settle();
  QTextCursor cursor = w.textCursor();
  cursor.setPosition(0);
  cursor.setPosition(w.document()->findBlockByNumber(1).position(), QTextCursor::KeepAnchor);
  w.setTextCursor(cursor);
  ui::MSGWIN_APPEND("four");
  settle();
  ASSERT_EQ(w.selected_lines(), (std::vector<std::string>{"one", "two"}));
  const QPoint at = w.cursorRect(QTextCursor(w.document()->findBlockByNumber(2))).center();
  QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(w.selected_lines().empty());
}

TEST_F(MessageWindowTest, KeepsTheNewestThousandLinesAndClears) {
  MessageWindow w;
  for (int k = 1; k <= 1005; ++k) ui::MSGWIN_APPEND("line " + std::to_string(k));
  settle();
  // A full ring: the newest line is the last row, with no blank row after it.
  EXPECT_EQ(w.line_count(), 1000);
  EXPECT_EQ(w.blockCount(), 1000);
  EXPECT_EQ(w.shown_line(0), "line 6");
  EXPECT_EQ(w.shown_line(999), "line 1005");
  w.command(4281);
  EXPECT_EQ(ui::MSGWIN_LINE_COUNT(), 0);
  EXPECT_EQ(w.line_count(), 0);
  ui::MSGWIN_APPEND("after clear");
  settle();
  EXPECT_EQ(w.line_count(), 1);
  EXPECT_EQ(w.shown_line(0), "after clear");
  // A second window shows what the ring already holds, and the blank row
  // after the newest line.
  MessageWindow again;
  EXPECT_EQ(again.line_count(), 1);
  EXPECT_EQ(again.shown_line(0), "after clear");
  EXPECT_EQ(again.blockCount(), 1000);  // the rows past the line count are blank
  EXPECT_EQ(again.shown_line(1), "");
  // A blank first line is a line like any other: the next one goes below it.
  w.command(4281);
  for (const char* line : {"", "below the blank one"}) {
    ui::MSGWIN_APPEND(line);
    settle();
  }
  EXPECT_EQ(w.line_count(), 2);
  EXPECT_EQ(w.shown_line(0), "");
  EXPECT_EQ(w.shown_line(1), "below the blank one");
}

TEST_F(MessageWindowTest, TheScrollRangeIsTheThousandRowsAndAppendsBringTheNewestLineIntoView) {
  // The view's top row p is the bar's value; a page is the whole rows the
  // view holds. The bar runs over all 1000 rows whatever the line count, so
  // the blank rows below the text can be scrolled to. Each append moves the
  // view only when the row after the newest line (R, the line count) is out
  // of it: above the view the newest line becomes the top row (p = R - 1,
  // not below 0), at or below its bottom R becomes the view's last row
  // (p = R - page + 1, kept within 1000 - page); an append that drops the
  // oldest line leaves the view at the bottom.
  struct Run {
    int lines;   // appended in this run
    int height;  // the window's height for the run
    int start;   // the view's top row before the run (-1: the bar's end)
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"short log", {{5, 300, 0}}},
      {"short log, view in the blank rows", {{5, 300, 0}, {1, 300, -1}, {1, 170, 500}}},
      {"long log", {{300, 300, 0}, {1, 420, 0}, {20, 300, 100}}},
      {"full ring", {{1000, 300, 0}, {1, 170, 0}, {1, 300, 400}}},
      {"several runs", {{40, 300, 0}, {120, 170, -1}, {3, 420, 20}, {250, 300, 200}, {700, 170, -1}, {15, 420, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::MSGWIN_CLEAR();
    MessageWindow w;
    w.resize(400, 300);
    w.show();
    settle(5);
    QScrollBar* bar = w.verticalScrollBar();
    const auto page_of = [&w] {
      const double exact = w.document()->documentLayout()->blockBoundingRect(w.document()->firstBlock()).height();
      return std::max(1, static_cast<int>(std::floor(w.viewport()->height() / exact)));
    };
    int appended = 0;
    int run_no = 0;
    for (const Run& run : c.runs) {
      SCOPED_TRACE("run " + std::to_string(run_no++));
      w.resize(400, run.height);
      settle(5);
      const int page = page_of();
      ASSERT_GT(page, 2);
      // The range is the 1000 rows, with a page of whole rows.
      EXPECT_EQ(bar->minimum(), 0);
      EXPECT_EQ(bar->maximum(), 1000 - page);
      EXPECT_EQ(bar->pageStep(), page);
      bar->setValue(run.start < 0 ? bar->maximum() : run.start);
      settle(5);
      int p = bar->value();
      ASSERT_EQ(p, run.start < 0 ? 1000 - page : run.start);
      for (int k = 0; k < run.lines; ++k) {
        ui::MSGWIN_APPEND("line " + std::to_string(++appended));
        const int rows = std::min(appended, 1000);
        if (appended > 1000) {
          p = 1000 - page;
        } else if (rows < p) {
          p = std::max(0, rows - 1);
        } else if (rows >= p + page) {
          p = std::min({999, rows - page + 1, 1000 - page});
        }
      }
      settle(5);
      const int held = std::min(appended, 1000);
      ASSERT_EQ(w.line_count(), held);
      ASSERT_EQ(w.shown_line(held - 1), QString("line %1").arg(appended));
      EXPECT_EQ(bar->maximum(), 1000 - page);
      EXPECT_EQ(bar->value(), p);
      // The newest line is in the view.
      const QRect newest = w.cursorRect(QTextCursor(w.document()->findBlockByNumber(held - 1)));
      EXPECT_GE(newest.top(), 0);
      EXPECT_LT(newest.bottom(), w.viewport()->height());
      // The thumb dragged to the end, the bar's end and its down arrow all
      // reach the last 'page' of the 1000 rows, blank past the text.
      for (const char* how : {"thumb", "bottom", "down arrow"}) {
        SCOPED_TRACE(how);
        bar->setValue(0);
        settle(5);
        if (std::string(how) == "thumb") {
          bar->setSliderDown(true);
          bar->setSliderPosition(bar->maximum() + 50);
          bar->setSliderDown(false);
        } else if (std::string(how) == "bottom") {
          bar->triggerAction(QAbstractSlider::SliderToMaximum);
        } else {
          for (int k = 0; k < 1005; ++k) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        settle(5);
        EXPECT_EQ(bar->value(), 1000 - page);
        EXPECT_EQ(w.cursorForPosition(QPoint(1, 1)).blockNumber(), 1000 - page);
        const QRect last_row = w.cursorRect(QTextCursor(w.document()->findBlockByNumber(999)));
        EXPECT_GE(last_row.top(), 0);
        EXPECT_LT(last_row.bottom(), w.viewport()->height());
        if (held < 1000 - page) {
          EXPECT_TRUE(w.shown_line(1000 - page).isEmpty());
        }
      }
    }
  }
}

// Shift and a click mark the rows from the current line (the row after the
// last release) to the row clicked, in either order; the press alone changes
// nothing. Copy then takes exactly those lines.
TEST_F(MessageWindowTest, ShiftClickMarksFromTheCurrentLine) {
  MessageWindow w;
  w.resize(400, 600);
  w.show();
  for (int k = 0; k < 20; ++k) ui::MSGWIN_APPEND("row " + std::to_string(k));
  settle();
  QScrollBar* bar = w.verticalScrollBar();
  bar->setValue(0);
  settle();
  const auto block_top = [&w](int row) { return w.cursorRect(QTextCursor(w.document()->findBlockByNumber(row))).top(); };
  const int pitch = block_top(1) - block_top(0);
  ASSERT_GT(pitch, 0);
  ASSERT_GT(w.viewport()->height(), block_top(19) + pitch);  // every line in view
  // The view scrolls over the 1000 rows whatever the line count.
  EXPECT_EQ(bar->maximum() + bar->pageStep(), 1000);
  const auto at = [&](int row) { return QPoint(30, block_top(row) + pitch / 2); };
  const auto click = [&](int row, Qt::KeyboardModifiers keys) {
    QTest::mousePress(w.viewport(), Qt::LeftButton, keys, at(row));
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, keys, at(row));
    settle();
  };
  const auto marked = [&w] { return w.selected_lines(); };
  const auto rows = [](int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k) out.push_back("row " + std::to_string(k));
    return out;
  };
  click(5, Qt::NoModifier);
  EXPECT_TRUE(marked().empty());
  QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(10));
  settle();
  EXPECT_TRUE(marked().empty());  // the press alone marks nothing
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(10));
  settle();
  EXPECT_EQ(marked(), rows(6, 10));
  // A drag over rows 2 to 4, then Shift and a click on row 8: rows 5 to 8.
  QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, at(2));
  QMouseEvent drag(QEvent::MouseMove, QPointF(at(4)), QPointF(w.viewport()->mapToGlobal(at(4))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.viewport(), &drag);
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, at(4));
  settle();
  EXPECT_EQ(marked(), rows(2, 4));
  click(8, Qt::ShiftModifier);
  EXPECT_EQ(marked(), rows(5, 8));
  // Upwards from the row after row 8.
  click(3, Qt::ShiftModifier);
  EXPECT_EQ(marked(), rows(3, 9));
  w.command(4212);
  EXPECT_EQ(QApplication::clipboard()->text(), "row 3\rrow 4\rrow 5\rrow 6\rrow 7\rrow 8\rrow 9\r");
}

// A move with the left button alone down marks the rows from the pressed
// row to the row under the mouse, whatever the characters under it: inside
// one row, over marked rows (no drag of the text) and into the blank rows
// past the lines. A double click is a second press.
TEST_F(MessageWindowTest, DraggingMarksTheRowsFromThePressedRow) {
  MessageWindow w;
  w.resize(400, 600);
  w.show();
  for (int k = 0; k < 10; ++k) ui::MSGWIN_APPEND("row " + std::to_string(k));
  settle();
  w.verticalScrollBar()->setValue(0);
  settle();
  const auto block_top = [&w](int row) { return w.cursorRect(QTextCursor(w.document()->findBlockByNumber(row))).top(); };
  const int pitch = block_top(1) - block_top(0);
  ASSERT_GT(pitch, 0);
  const auto at = [&](int row, int x) { return QPoint(x, block_top(row) + pitch / 2); };
  const auto drag = [&](QPoint from, QPoint to) {
    QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w.viewport()->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.viewport(), &move);
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    settle();
  };
  // Within one row, one pixel apart.
  drag(at(3, 30), at(3, 31));
  EXPECT_EQ(w.selected_lines(), (std::vector<std::string>{"row 3"}));
  w.command(4212);
  EXPECT_EQ(QApplication::clipboard()->text(), "row 3\r");
  // A drag that starts on a marked row marks anew.
  drag(at(3, 30), at(5, 30));
  EXPECT_EQ(w.selected_lines(), (std::vector<std::string>{"row 3", "row 4", "row 5"}));
  // Into the blank rows past the lines, upwards from there.
  drag(at(11, 30), at(8, 30));
  EXPECT_EQ(w.selected_lines(), (std::vector<std::string>{"row 8", "row 9", "", ""}));
  w.command(4212);
  EXPECT_EQ(QApplication::clipboard()->text(), "row 8\rrow 9\r\r\r");
  // A double click takes the marks away like a press, and marks nothing.
  QTest::mouseDClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, at(2, 30));
  settle();
  EXPECT_TRUE(w.selected_lines().empty());
}

// A window created again (Window > Close All) shows the lines held, each
// on its row, with the marks of the window before; Shift and a click while
// the window follows new lines keeps the current line it sets; Tab keeps the
// focus; the horizontal arrows move one column; a drag carried outside the
// view marks no row beyond it.
TEST_F(MessageWindowTest, AWindowCreatedAgainKeepsRowsAndMarks) {
  auto first = std::make_unique<MessageWindow>();
  first->resize(400, 600);
  first->show();
  for (int k = 0; k < 10; ++k) ui::MSGWIN_APPEND("row " + std::to_string(k));
  settle();
  first->verticalScrollBar()->setValue(0);
  settle();
  const auto block_top = [](MessageWindow& w, int row) {
    return w.cursorRect(QTextCursor(w.document()->findBlockByNumber(row))).top();
  };
  const int pitch = block_top(*first, 1) - block_top(*first, 0);
  ASSERT_GT(pitch, 0);
  const auto at = [&](MessageWindow& w, int row) { return QPoint(30, block_top(w, row) + pitch / 2); };
  // Still following: Shift and a click on row 3, then on row 6.
  QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(*first, 3));
  settle();
  QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(*first, 6));
  settle();
  EXPECT_EQ(first->selected_lines(), (std::vector<std::string>{"row 4", "row 5", "row 6"}));
  // Tab keeps the focus; the horizontal arrows move one column.
  first->setFocus();
  settle();
  QTest::keyClick(first.get(), Qt::Key_Tab);
  settle();
  EXPECT_TRUE(first->hasFocus());
  EXPECT_EQ(first->horizontalScrollBar()->singleStep(), first->fontMetrics().averageCharWidth());
  // A drag carried below the view marks the rows up to its last row in view
  // (the view at the top again: made smaller, it kept the newest line).
  first->resize(400, 8 * pitch);
  settle();
  first->verticalScrollBar()->setValue(0);
  settle();
  const int shown_rows = first->viewport()->height() / pitch;
  ASSERT_LT(shown_rows, 20);
  QTest::mousePress(first->viewport(), Qt::LeftButton, Qt::NoModifier, at(*first, 1));
  const QPoint inside = at(*first, 2);
  const QPoint outside(30, first->viewport()->height() + 30 * pitch);
  for (const QPoint to : {inside, outside}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(first->viewport()->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(first->viewport(), &move);
  }
  QTest::mouseRelease(first->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  settle();
  EXPECT_EQ(first->selected_lines(), (std::vector<std::string>{"row 1", "row 2"}));
  // Created again: every line on its own row, the marks as they were.
  first.reset();
  MessageWindow again;
  EXPECT_EQ(again.line_count(), 10);
  EXPECT_EQ(again.blockCount(), 1000);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(again.shown_line(k), QString("row %1").arg(k));
  EXPECT_EQ(again.selected_lines(), (std::vector<std::string>{"row 1", "row 2"}));
}

// The caret as it stands on the screen (read back without painting again):
// the pixels of columns 1 to 3, left of the text, that differ from column 0
// of the same pixel row. Null when there is none.
QRect drawn_caret(MessageWindow& w) {
  QWidget* top = w.window();
  const QPoint origin = w.viewport()->mapTo(top, QPoint(0, 0));
  const QImage image = top->screen()
                           ->grabWindow(top->winId(), origin.x(), origin.y(), w.viewport()->width(), w.viewport()->height())
                           .toImage();
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 1; x <= 3; ++x)
      if (image.pixel(x, y) != image.pixel(0, y)) found |= QRect(x, y, 1, 1);
  return found;
}

// The caret is a bar 2 pixels wide and one line high at x = 1, shown only
// while the window has the focus, on the current line: after the newest line
// while the window follows new lines, where a plain press went, on the row
// after the row of a release (not past the row after the newest line), on
// the first row after Clear. The arrows move it a row at a time; no key
// scrolls the view, and a scroll keeps the caret on its line.
TEST_F(MessageWindowTest, TheCaretStandsOnTheCurrentLineAndNoKeyScrolls) {
  MessageWindow w;
  w.resize(400, 300);
  w.show();
  w.activateWindow();
  w.setFocus();
  for (const char* line : {"line 1", "line 2", "line 3"}) ui::MSGWIN_APPEND(line);
  settle();
  ASSERT_TRUE(w.hasFocus());
  const auto block_top = [&w](int row) { return w.cursorRect(QTextCursor(w.document()->findBlockByNumber(row))).top(); };
  // One line high: the distance from one line to the next.
  const int pitch = block_top(1) - block_top(0);
  ASSERT_GT(pitch, 0);
  const auto row_top = [&](int row) { return block_top(0) + row * pitch; };
  const auto at_row = [&](int row) { return QRect(1, row_top(row), 2, pitch); };
  const auto press = [&w, &row_top, pitch](int row, bool release) {
    const QPoint at(40, row_top(row) + pitch / 2);
    if (release) {
      QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
      QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    QRect want;   // null: no caret
  };
  const Step steps[] = {
      {"after the appends", [] {}, at_row(3)},
      {"without the focus", [&w] { w.clearFocus(); }, QRect()},
      {"with the focus again", [&w] { w.setFocus(); }, at_row(3)},
      {"up", [&w] { QTest::keyClick(&w, Qt::Key_Up); }, at_row(2)},
      {"down twice", [&w] { QTest::keyClick(&w, Qt::Key_Down); QTest::keyClick(&w, Qt::Key_Down); }, at_row(4)},
      {"press on line 2", [&] { press(1, false); }, at_row(1)},
      {"release on line 2", [&] { press(1, true); }, at_row(2)},
      {"painted again, no longer following", [&w] { w.viewport()->update(); }, at_row(2)},
      {"press below the lines", [&] { press(6, false); }, at_row(6)},
      {"release below the lines", [&] { press(6, true); }, at_row(3)},
      {"a new line", [] { ui::MSGWIN_APPEND("line 4"); }, at_row(4)},
      {"clear", [&w] { w.command(4281); }, at_row(0)},
      {"a line after the clear", [] { ui::MSGWIN_APPEND("line 1"); }, at_row(1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    settle();
    EXPECT_EQ(drawn_caret(w), step.want);
  }

  // A long list, the view at the bottom: no key moves the view.
  for (int k = 2; k <= 200; ++k) ui::MSGWIN_APPEND("line " + std::to_string(k));
  settle();
  QScrollBar* bar = w.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10);
  // The view follows the newest line, not the bottom of the 1000 rows.
  ASSERT_LT(bar->value(), bar->maximum());
  ASSERT_EQ(bar->maximum() + bar->pageStep(), 1000);
  // The row after the newest line, where the caret stands, is the last
  // whole row of the view, whatever part of a row the height leaves over.
  for (int extra = 0; extra < pitch; extra += 3) {
    SCOPED_TRACE(extra);
    w.resize(400, 300 + extra);
    ui::MSGWIN_APPEND("line " + std::to_string(201 + extra));
    settle();
    const QRect caret = drawn_caret(w);
    EXPECT_EQ(caret, QRect(1, caret.top(), 2, pitch));
    EXPECT_GT(caret.bottom() + 1 + pitch, w.viewport()->height());
  }
  w.resize(400, 300);
  ui::MSGWIN_APPEND("the newest line");
  settle();
  const QRect newest = drawn_caret(w);
  ASSERT_FALSE(newest.isNull());
  EXPECT_EQ(newest, QRect(1, newest.top(), 2, pitch));
  EXPECT_GT(newest.bottom() + 1 + pitch, w.viewport()->height());
  const int following = bar->value();
  QTest::keyClick(&w, Qt::Key_Up);
  settle();
  EXPECT_EQ(bar->value(), following);
  EXPECT_EQ(drawn_caret(w), QRect(1, newest.top() - pitch, 2, pitch));
  const int middle = bar->maximum() / 2;
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    bar->setValue(middle);
    settle();
    QTest::keyClick(&w, key);
    settle();
    EXPECT_EQ(bar->value(), middle);
  }
  // A scroll keeps the caret on its line.
  bar->setValue(middle);
  settle();
  const int line = middle + 2;
  const QPoint on_line(40, block_top(line) + pitch / 2);
  QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, on_line);
  settle();
  EXPECT_EQ(drawn_caret(w), QRect(1, block_top(line), 2, pitch));
  bar->setValue(middle - 1);
  settle();
  EXPECT_EQ(drawn_caret(w), QRect(1, block_top(line), 2, pitch));
  EXPECT_EQ(block_top(line), on_line.y() - pitch / 2 + pitch);
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, on_line);
}

// The text moves only by what its bars answer: the vertical bar's arrows,
// page areas, thumb (while it is dragged), top and bottom; the horizontal
// bar's arrows, page areas and thumb where it is released. No key, no turn
// of the wheel (over the text or over a bar, with or without Alt or Ctrl)
// and neither end of the horizontal bar's menu moves it.
TEST_F(MessageWindowTest, OnlyTheBarsStatedActionsScrollTheText) {
  MessageWindow w;
  w.resize(150, 200);
  w.show();
  w.setFocus();
  for (int k = 1; k <= 200; ++k) ui::MSGWIN_APPEND("line " + std::to_string(k) + " " + std::string(100, 'w'));
  settle();
  QScrollBar* h = w.horizontalScrollBar();
  QScrollBar* v = w.verticalScrollBar();
  ASSERT_GT(h->maximum(), 2 * h->pageStep() + 10);
  ASSERT_GT(v->maximum(), 2 * v->pageStep() + 10);
  const int h0 = h->maximum() / 2, v0 = v->maximum() / 2;
  const QFont font = w.font();
  const auto wheel = [](QWidget* target, QPoint delta, Qt::KeyboardModifiers mods) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
  };
  const auto drag = [](QScrollBar* bar, int to, bool release) {
    bar->setSliderDown(true);
    bar->setSliderPosition(to);
    if (release) bar->setSliderDown(false);
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    int h, v;   // the bars' values afterwards
  };
  const Case cases[] = {
      {"Page Up", [&w] { QTest::keyClick(&w, Qt::Key_PageUp); }, h0, v0},
      {"Page Down", [&w] { QTest::keyClick(&w, Qt::Key_PageDown); }, h0, v0},
      {"Home", [&w] { QTest::keyClick(&w, Qt::Key_Home); }, h0, v0},
      {"End", [&w] { QTest::keyClick(&w, Qt::Key_End); }, h0, v0},
      {"Ctrl+End", [&w] { QTest::keyClick(&w, Qt::Key_End, Qt::ControlModifier); }, h0, v0},
      {"wheel down", [&] { wheel(w.viewport(), {0, -120}, Qt::NoModifier); }, h0, v0},
      {"wheel up", [&] { wheel(w.viewport(), {0, 120}, Qt::NoModifier); }, h0, v0},
      {"wheel right", [&] { wheel(w.viewport(), {-120, 0}, Qt::NoModifier); }, h0, v0},
      {"Alt+wheel", [&] { wheel(w.viewport(), {0, -120}, Qt::AltModifier); }, h0, v0},
      {"Shift+wheel", [&] { wheel(w.viewport(), {0, -120}, Qt::ShiftModifier); }, h0, v0},
      {"Ctrl+wheel", [&] { wheel(w.viewport(), {0, 120}, Qt::ControlModifier); }, h0, v0},
      {"wheel over the vertical bar", [&] { wheel(v, {0, -120}, Qt::NoModifier); }, h0, v0},
      {"wheel over the horizontal bar", [&] { wheel(h, {0, -120}, Qt::NoModifier); }, h0, v0},
      {"left edge", [h] { h->triggerAction(QAbstractSlider::SliderToMinimum); }, h0, v0},
      {"right edge", [h] { h->triggerAction(QAbstractSlider::SliderToMaximum); }, h0, v0},
      {"horizontal thumb dragged", [&] { drag(h, h0 + 7, false); }, h0, v0},
      {"horizontal thumb released", [&] { drag(h, h0 + 7, true); }, h0 + 7, v0},
      {"line right", [h] { h->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, h0 + h->singleStep(), v0},
      {"line left", [h] { h->triggerAction(QAbstractSlider::SliderSingleStepSub); }, h0 - h->singleStep(), v0},
      {"page right", [h] { h->triggerAction(QAbstractSlider::SliderPageStepAdd); }, h0 + h->pageStep(), v0},
      {"page left", [h] { h->triggerAction(QAbstractSlider::SliderPageStepSub); }, h0 - h->pageStep(), v0},
      {"vertical thumb dragged", [&] { drag(v, v0 + 5, false); }, h0, v0 + 5},
      {"line down", [v] { v->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, h0, v0 + 1},
      {"line up", [v] { v->triggerAction(QAbstractSlider::SliderSingleStepSub); }, h0, v0 - 1},
      {"page down", [v] { v->triggerAction(QAbstractSlider::SliderPageStepAdd); }, h0, v0 + v->pageStep()},
      {"page up", [v] { v->triggerAction(QAbstractSlider::SliderPageStepSub); }, h0, v0 - v->pageStep()},
      {"top", [v] { v->triggerAction(QAbstractSlider::SliderToMinimum); }, h0, 0},
      {"bottom", [v] { v->triggerAction(QAbstractSlider::SliderToMaximum); }, h0, v->maximum()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h->setSliderDown(false);
    v->setSliderDown(false);
    if (!(w.font() == font)) w.setFont(font);
    h->setValue(h0);
    v->setValue(v0);
    settle(0);
    c.act();
    settle(0);
    EXPECT_EQ(h->value(), c.h);
    EXPECT_EQ(v->value(), c.v);
    EXPECT_TRUE(w.font() == font);  // Ctrl+wheel does not zoom either
  }
  h->setSliderDown(false);
  v->setSliderDown(false);

}

// The status bar's three parts share its width equally, whatever text each
// holds: a long network file name is cut at its part's edge and moves
// neither the other parts nor the frame's width.
TEST_F(FrameTest, StatusPartsShareTheWidthEquallyWhateverTheirTexts) {
  Frame frame;
  frame.resize(602, 500);
  frame.show();
  settle();
  const struct {
    const char* ntw;
    const char* dyn;
  } cases[] = {
      {"NTW: None", "DYN: None"},
      {"NTW: /a/very/long/folder/name/that/goes/on/and/on/and/on/case_of_the_network.ntw", "DYN: None"},
      {"NTW: case.ntw", "DYN: /another/long/folder/name/for/the/dynamic/data/of/the/case.dyn"},
  };
  for (const auto& c : cases) {
    STATUSBAR_SET_TEXT(2, c.ntw);
    STATUSBAR_SET_TEXT(3, c.dyn);
    settle();
    const QList<QLabel*> labels = frame.statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(frame.width(), 602);
    const int w = frame.width() / 3;
    for (int k = 0; k < 3; ++k) {
      // Each part ends near k + 1 thirds of the width (the bar's own
      // margins and grip take a few pixels).
      EXPECT_NEAR(labels[k]->width(), labels[0]->width(), 1) << c.ntw << " part " << k + 1;
      EXPECT_NEAR(labels[k]->x() + labels[k]->width(), (k + 1) * w, 24) << c.ntw << " part " << k + 1;
    }
  }
}

}  // namespace
}  // namespace kelvora::gui
