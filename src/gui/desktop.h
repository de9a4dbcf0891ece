#pragma once
// The desktop program: start-up of the process, the frame on the master and
// its event loop; a slave process serves the master with no window.

namespace kelvora::gui {

// The whole desktop program; returns the process exit code. The first
// argument that is not an option is the file to open once the frame exists.
int DESKTOP_MAIN(int argc, char** argv);

}  // namespace kelvora::gui
