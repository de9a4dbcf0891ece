// The desktop program.

#include "gui/desktop.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gui/frame.h"
#include "platform/threads/threads.h"
#include "platform/ui/headless.h"
#include "platform/ui/qt/qt_form.h"
#include "shell/command_line.h"
#include "shell/process.h"

namespace kelvora::gui {

std::string DESKTOP_COMMAND_LINE_FILE(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.empty()) continue;
    if (arg[0] == '-') {
      if (TOOLKIT_OPTION_TAKES_VALUE(arg)) ++i;
      continue;
    }
    return arg;
  }
  return {};
}

namespace {

constexpr const char* kNoDisplay = "kelvora: cannot open display; use kelvora --headless FILE to run without a window\n";

// The toolkit ends the process (abort) when no platform can be started, as
// where no display is: that is said here, with a failure status, instead.
// What the toolkit says while it starts is kept to be shown with it.
std::string g_start_messages;
void on_toolkit_start_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
  g_start_messages += text.toStdString() + "\n";
  if (type != QtFatalMsg) return;
  std::fputs(kNoDisplay, stderr);
  std::fputs(g_start_messages.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

// False when the platform the toolkit would start needs a display that is
// not named: no DISPLAY nor WAYLAND_DISPLAY, and no platform chosen.
bool display_named(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") || arg.starts_with("--platform="))
      return true;
  }
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (set("QT_QPA_PLATFORM")) {
    const std::string_view p = std::getenv("QT_QPA_PLATFORM");
    if (p.starts_with("xcb")) return set("DISPLAY");
    if (p.starts_with("wayland")) return set("WAYLAND_DISPLAY");
    return true;
  }
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int DESKTOP_MAIN(int argc, char** argv) {
  const std::string file = DESKTOP_COMMAND_LINE_FILE(argc, argv);
  int exit_code = 0;
  if (!SHELL_PROCESS_BEGIN(exit_code, file)) return exit_code;
  int rc = 0;
  if (!display_named(argc, argv)) {
    std::fputs(kNoDisplay, stderr);
    // A box the start had for the user is not lost with the desktop.
    ui::BOX_ECHO_TO_STDERR();
    SHELL_PROCESS_SHOW_START_BOX();
    SHELL_PROCESS_END();
    return 1;
  }
  {
    const QtMessageHandler before = qInstallMessageHandler(on_toolkit_start_message);
    QApplication app(argc, argv);
    qInstallMessageHandler(before);
    g_start_messages.clear();
    QApplication::setApplicationName("Kelvora");
    ui::qtform::QT_FORM_INSTALL();
    SHELL_PROCESS_SHOW_START_BOX();
    {
      Frame frame;
      frame.showMaximized();
      rc = QApplication::exec();
      if (threads::RUN_SLOT_BUSY()) threads::RUN_STOP_REQUEST();
      threads::RUN_SLOT_JOIN();
    }
    ui::qtform::QT_FORM_UNINSTALL();
  }
  SHELL_PROCESS_END();
  return rc == 0 ? 0 : 1;
}

}  // namespace kelvora::gui
