#pragma once
// The desktop program: start-up of the process, the frame on the master and
// its event loop; a slave process serves the master with no window.

#include <string>

namespace kelvora::gui {

// The file named on the command line: the first argument that is neither an
// option nor the value of a toolkit option ("-platform offscreen"); "" for none.
std::string DESKTOP_COMMAND_LINE_FILE(int argc, char** argv);

// The whole desktop program; returns the process exit code. The first
// argument that is not an option is the file to open once the frame exists.
int DESKTOP_MAIN(int argc, char** argv);

}  // namespace kelvora::gui
