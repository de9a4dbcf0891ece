// The desktop program.

#include "gui/desktop.h"

#include <QApplication>

#include <set>
#include <string>

#include "gui/frame.h"
#include "platform/threads/threads.h"
#include "platform/ui/qt/qt_form.h"
#include "shell/process.h"

namespace kelvora::gui {

std::string DESKTOP_COMMAND_LINE_FILE(int argc, char** argv) {
  // Options of the toolkit that take a value; the value is no file.
  static const std::set<std::string> kWithValue = {
      "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-style", "-stylesheet", "-session",
      "-display", "-geometry", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-name", "-title",
      "-qmljsdebugger", "-fn", "-font", "-bg", "-background", "-fg", "-foreground", "-btn", "-button"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.empty()) continue;
    if (arg[0] == '-') {
      if (kWithValue.count(arg) != 0 || kWithValue.count(arg.substr(1)) != 0) ++i;
      continue;
    }
    return arg;
  }
  return {};
}

int DESKTOP_MAIN(int argc, char** argv) {
  const std::string file = DESKTOP_COMMAND_LINE_FILE(argc, argv);
  int exit_code = 0;
  if (!SHELL_PROCESS_BEGIN(exit_code, file)) return exit_code;
  int rc = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvora");
    ui::qtform::QT_FORM_INSTALL();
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
