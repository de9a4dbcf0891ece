#include "shell/command_line.h"

#include <array>

namespace kelvora {

namespace {

// Options of the toolkit that take a value; the value is no file.
constexpr std::array<std::string_view, 23> kToolkitWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "style", "stylesheet", "session", "display",
    "geometry", "qwindowgeometry", "qwindowicon", "qwindowtitle", "name", "title", "qmljsdebugger", "fn",
    "font", "bg", "background", "fg", "foreground", "btn", "button"};
// Options of the toolkit without a value.
constexpr std::array<std::string_view, 6> kToolkitFlags = {"reverse", "nograb", "dograb", "sync", "widgetcount",
                                                           "testability"};

// The option's name without its dashes and without a "=value" part.
std::string_view option_name(std::string_view arg) {
  arg.remove_prefix(arg.find_first_not_of('-') == std::string_view::npos ? arg.size()
                                                                         : arg.find_first_not_of('-'));
  return arg.substr(0, arg.find('='));
}

bool toolkit_option(std::string_view arg) {
  const std::string_view name = option_name(arg);
  for (std::string_view o : kToolkitWithValue)
    if (name == o) return true;
  for (std::string_view o : kToolkitFlags)
    if (name == o) return true;
  return false;
}

}  // namespace

bool TOOLKIT_OPTION_TAKES_VALUE(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string_view::npos) return false;
  const std::string_view name = option_name(arg);
  for (std::string_view o : kToolkitWithValue)
    if (name == o) return true;
  return false;
}

CommandLine COMMAND_LINE_PARSE(int argc, const char* const* argv) {
  CommandLine help, version, unknown, headless, desktop;
  std::string extra;  // a file named after the first
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--help" || arg == "-h" || arg == "-help") {
      help.action = CommandLineAction::HELP;
    } else if (arg == "--version") {
      version.action = CommandLineAction::VERSION;
    } else if (arg == "--headless") {
      if (headless.action == CommandLineAction::HEADLESS || headless.action == CommandLineAction::MISSING_FILE) {
        // A second job: only one is run, so none is.
        if (i + 1 < argc && extra.empty()) extra = argv[i + 1];
        ++i;
        continue;
      }
      if (i + 1 >= argc) {
        headless.action = CommandLineAction::MISSING_FILE;
      } else {
        headless.action = CommandLineAction::HEADLESS;
        headless.file = argv[++i];
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Single-dash options go to the toolkit, which takes what it knows;
      // a two-dash option must be ours or the toolkit's.
      if (TOOLKIT_OPTION_TAKES_VALUE(arg)) {
        ++i;
      } else if (arg.substr(0, 2) == "--" && !toolkit_option(arg) && unknown.bad.empty()) {
        unknown.action = CommandLineAction::UNKNOWN_OPTION;
        unknown.bad = std::string(arg);
      }
    } else if (desktop.file.empty() && !arg.empty()) {
      desktop.file = std::string(arg);
    } else if (extra.empty() && !arg.empty()) {
      extra = std::string(arg);
    }
  }
  if (help.action == CommandLineAction::HELP) return help;
  if (version.action == CommandLineAction::VERSION) return version;
  if (unknown.action == CommandLineAction::UNKNOWN_OPTION) return unknown;
  // A batch run takes one file: another one named beside it (a case and a
  // script, say) would be left out while the run reports success.
  if (headless.action == CommandLineAction::HEADLESS) {
    const std::string& more = !desktop.file.empty() ? desktop.file : extra;
    if (!more.empty()) {
      CommandLine refused;
      refused.action = CommandLineAction::EXTRA_FILE;
      refused.file = headless.file;
      refused.bad = more;
      return refused;
    }
  }
  if (headless.action != CommandLineAction::DESKTOP) return headless;
  return desktop;
}

std::string COMMAND_LINE_USAGE() {
  return "usage: kelvora [FILE]            start the desktop program, opening FILE when named\n"
         "       kelvora --headless FILE   open FILE, or run the script FILE, with no window\n"
         "       kelvora --version         print the version\n"
         "       kelvora --help            print this text\n";
}

}  // namespace kelvora
