#pragma once
// The command line of the program: what it asks for, and the usage text.
// Both programs (the headless one and the desktop one it hands over to) read
// it the same way, so that a typing error is said before any window or
// toolkit is started.

#include <string>
#include <string_view>

namespace kelvora {

enum class CommandLineAction {
  DESKTOP,         // the desktop program, opening `file` when one is named
  HEADLESS,        // --headless FILE
  VERSION,         // --version
  HELP,            // --help or -h
  UNKNOWN_OPTION,  // an option that is neither ours nor the toolkit's: `bad`
  MISSING_FILE,    // --headless with nothing after it
  EXTRA_FILE,      // --headless FILE and one more file, which would not be run: `bad`
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::DESKTOP;
  std::string file;
  std::string bad;
};

// True for an option of the GUI toolkit that takes the next argument as its
// value ("-platform offscreen", also written with two dashes).
bool TOOLKIT_OPTION_TAKES_VALUE(std::string_view arg);

CommandLine COMMAND_LINE_PARSE(int argc, const char* const* argv);

// The usage text, several lines, each ending in a new line.
std::string COMMAND_LINE_USAGE();

}  // namespace kelvora
