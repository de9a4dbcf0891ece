// The kelvora executable: desktop program, or headless with --headless FILE.
//
// Without --headless the desktop program starts (when the build has its
// forms), opening the file named on the command line. The headless program
// links no GUI library (batch runs start it thousands of times, and loading
// the Qt stack was most of its start-up); it hands a desktop start to the
// desktop executable beside it, which is built from this same file.
//
// Headless, no window is created: FILE is opened as File > Open opens it, or,
// for a script (.spt), the script runs on the run thread and the program ends
// with it. Message lines go to standard output, message boxes to standard
// error with their caption, each answered with its default (No for Yes/No).
// Exit status: 0 when the file was opened, or the script reached its end with
// every command successful; 1 when a command failed or the script stopped
// early; 2 when the file cannot be read at all. Batch users rely on it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/messages.h"
#include "core/params.h"
#include "core/paths.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "core/work_file.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "kelvora_version.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/headless.h"
#include "script/script.h"
#include "services/prm_file.h"
#include "shell/command_line.h"
#include "shell/process.h"
#if defined(KELVORA_WITH_GUI)
#include "gui/desktop.h"
#endif

namespace {

using namespace kelvora;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitUsage = 2;  // an option the program does not know

int exit_code(int status) { return status == 0 ? kExitDone : kExitFailed; }

// A file that is not there, or cannot be opened for reading.
bool unreadable(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return true;
  return ::access(file.c_str(), R_OK) != 0;
}

// The master's whole job: open the file or run the script.
int headless_job(const std::string& file) {
  // This thread answers the run thread's calls to the user interface while it waits.
  ui::GUI_THREAD_ATTACH();
  int status = 0;
  PRM_FILE_READ(status);
  if (MSG_BOX_STATUS(status)) {
    ui::GUI_THREAD_DETACH();
    return kExitFailed;
  }
  if (unreadable(file)) {
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Input Data Error", "Error(Input): Cannot find file.");
    ui::GUI_THREAD_DETACH();
    return kExitUnreadable;
  }

  status = 0;
  if (FILE_EXTENSION_CODE(file).str() == "SPT") {
    int loaded = 0;
    SCRIPT_TEXT_LOAD(file, loaded);
    if (loaded != 0) {
      ui::GUI_THREAD_DETACH();
      return kExitUnreadable;
    }
    FILE_KIND_REMEMBER("SPT", file);
    FILE_KIND_MARK_LOADED("SPT");
    if (SCRIPT_RUN_START() == 0) {
      ui::GUI_THREAD_DETACH();
      return kExitFailed;
    }
    threads::RUN_SLOT_JOIN();
    ui::GUI_THREAD_DETACH();
    return SCRIPT_LAST_RUN_SUCCEEDED() ? kExitDone : kExitFailed;
  } else {
    // What the file-input thread of File > Open does, with the status kept
    // for the exit code.
    const std::intptr_t h = threads::RUN_SLOT_START([&status, file] {
      if (!rt::FILE_EXISTS(file)) {
        ui::MESSAGE_BOX(ui::BoxKind::ERROR, "Input Data Error", "Error(Input): Cannot find file.");
        status = kelvora::status::OPEN_ERROR;
        return;
      }
      bool network_read = false;
      status = CASE_FILE_OPEN_NAMED(file, network_read, false);
      MSG_BOX_STATUS(status);
      // A file read past a record it refused was not read as it stands.
      if (status == 0 && CASE_FILE_LAST_OPEN_REPORTED_ERRORS()) status = kelvora::status::READ_ERROR;
    });
    if (h == 0) {
      ui::GUI_THREAD_DETACH();
      return kExitFailed;
    }
    threads::RUN_SLOT_JOIN();
  }
  ui::GUI_THREAD_DETACH();
  return exit_code(status);
}

int run_headless(const std::string& file) {
  ui::MSGWIN_ECHO_TO(stdout);
  ui::BOX_ECHO_TO_STDERR();
  // Under an MPI launcher the other ranks serve the master's tasks and end
  // here when its job is done.
  int code = 0;
  if (!SHELL_PROCESS_BEGIN(code, file)) return code;
  SHELL_PROCESS_SHOW_START_BOX();
  code = headless_job(file);
  SHELL_PROCESS_END();
  // The messages are the batch's record of its run (the reports among them):
  // when they could not all be written (a log on a full disk), the run is
  // not reported as done.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kelvora: the messages could not all be written to standard output\n");
    if (code == kExitDone) code = kExitFailed;
  }
  std::fflush(stderr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A request for the usage or a typing error is answered before any
  // toolkit starts: the desktop's toolkit would abort where no display is.
  using namespace kelvora;
  const CommandLine line = COMMAND_LINE_PARSE(argc, argv);
  switch (line.action) {
    case CommandLineAction::HELP:
      std::fputs(COMMAND_LINE_USAGE().c_str(), stdout);
      return 0;
    case CommandLineAction::VERSION:
      std::printf("Kelvora %s\n", KELVORA_VERSION);
      return 0;
    case CommandLineAction::UNKNOWN_OPTION:
      std::fprintf(stderr, "kelvora: unknown option '%s'\n%s", line.bad.c_str(), COMMAND_LINE_USAGE().c_str());
      return kExitUsage;
    case CommandLineAction::MISSING_FILE:
      std::fprintf(stderr, "kelvora: --headless needs a FILE\n%s", COMMAND_LINE_USAGE().c_str());
      return kExitUsage;
    case CommandLineAction::EXTRA_FILE:
      std::fprintf(stderr, "kelvora: --headless runs one FILE: '%s' given beside '%s' would not be run\n%s",
                   line.bad.c_str(), line.file.c_str(), COMMAND_LINE_USAGE().c_str());
      return kExitUsage;
    case CommandLineAction::HEADLESS:
    case CommandLineAction::DESKTOP:
      // Ctrl-C, a SIGTERM, a closed terminal (SIGHUP) or any other signal
      // that ends a process ends the program without its half-written work
      // files and its staged assessment files.
      rt::SIGNAL_CLEANUP_INSTALL();
      // Work files that saves killed part way left behind.
      WORK_FILES_SWEEP_ONCE(".");
      if (!line.file.empty()) WORK_FILES_SWEEP_ONCE(WORK_FILE_FOLDER(line.file));
      break;
  }
  if (line.action == CommandLineAction::HEADLESS) return run_headless(line.file);
#if defined(KELVORA_WITH_GUI)
  return kelvora::gui::DESKTOP_MAIN(argc, argv);
#else
#if defined(KELVORA_DESKTOP_PROGRAM)
  const std::string desktop = (kelvora::settings::EXECUTABLE_DIRECTORY() / KELVORA_DESKTOP_PROGRAM).string();
  if (::access(desktop.c_str(), X_OK) == 0) {
    argv[0] = const_cast<char*>(desktop.c_str());
    ::execv(desktop.c_str(), argv);
    std::perror(desktop.c_str());
    return 1;
  }
  // This build has its desktop, as a program of its own: name the one that
  // is not there (or cannot be run) rather than blame the build.
  const bool missing = errno == ENOENT;
  std::fprintf(stderr, "kelvora: the desktop program %s %s; run it as kelvora --headless FILE.\n", desktop.c_str(),
               missing ? "is missing" : "cannot be run");
  return 1;
#else
  std::fprintf(stderr, "Kelvora %s was built without the desktop forms; run it as kelvora --headless FILE.\n",
               KELVORA_VERSION);
  return 1;
#endif
#endif
}
