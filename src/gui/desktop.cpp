// The desktop program.

#include "gui/desktop.h"

#include <QApplication>

#include <string>

#include "gui/frame.h"
#include "platform/threads/threads.h"
#include "platform/ui/qt/qt_form.h"
#include "shell/process.h"

namespace kelvora::gui {

int DESKTOP_MAIN(int argc, char** argv) {
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.empty() && arg[0] != '-') {
      file = arg;
      break;
    }
  }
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
