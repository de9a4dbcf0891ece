#pragma once
// Start-up of every process and its role: the message-passing thread joins
// the MPI world, rank 0 becomes the master (the one with the user interface
// or the headless job) and every other rank a slave with no window that
// serves the master until it is told to stop. Started without an MPI
// launcher the program is one process, the master.
//
// The desktop program and the headless program start alike:
//   int exit_code = 0;
//   if (!kelvora::SHELL_PROCESS_BEGIN(exit_code)) return exit_code;  // a slave has served and ended
//   ... the master's work ...
//   kelvora::SHELL_PROCESS_END();

#include <string>
#include <string_view>

#include "core/ftext.h"
#include "platform/settings/system.h"

namespace kelvora {

// Module state of the start-up (one copy per process).
extern FText<256> APP_DIRECTORY;       // where parameter, preference and help files are read
extern FText<256> HELP_FILE_PATH;      // APP_DIRECTORY followed by the help file name
extern FText<256> COMMAND_LINE_FILE;   // the file named on the command line, or blank
extern bool COMMAND_LINE_FILE_GIVEN;

inline constexpr const char* HELP_FILE_NAME = "Kelproj.chm";

// ---- the MPI layer -------------------------------------------------------------
// Status of MPI_START: 0; 1 initialisation, 2 size, 3 rank failed.
void MPI_START(int& status);
void MPI_STOP();
int MPI_GET_RANK();           // 0 until known
bool MPI_IS_MASTER();         // rank 0, also when MPI could not be started
int MPI_PROCESS_COUNT();      // 1 until known
int MPI_SLAVE_COUNT();

// The log of this process: "master.log" on rank 0; "slave.log" on rank 1 and
// "slave<rank>.log" on the other slaves, so that slaves sharing a directory
// never write one file. Unit 11.
inline constexpr int PROCESS_LOG_UNIT = 11;
std::string PROCESS_LOG_NAME(int rank);
// Opens the named log on unit 11 (an existing log is kept and written at its end).
void LOG_FILE_OPEN(std::string_view name);
// A time-stamped line to the process log and the message output.
void PROCESS_LOG_MESSAGE(std::string_view text);

// ---- launcher ---------------------------------------------------------------------
// Who started this process: no MPI launcher (one process, MPI never
// initialised), the launcher of the MPI the program was built with, or the
// launcher of another MPI, which it cannot talk to.
enum class LAUNCHER_KIND { NONE, OWN, FOREIGN };
LAUNCHER_KIND LAUNCHER_OF_THIS_PROCESS();
// What the program says when started by another MPI's launcher.
std::string LAUNCHER_FOREIGN_MESSAGE();

// ---- start-up ---------------------------------------------------------------------
// Body of the message-passing thread.
void PARALLEL_START_THREAD();

// Every process: run-control state, message table, the message-passing
// thread (only under an MPI launcher), the program directory and help file,
// then waits until that thread has its MPI status. Started by another MPI's
// launcher, or when MPI cannot start under the launcher, it says so and
// returns false with exit_code 1. On the master returns true. On a slave, waits until
// the master ends the distributed work, ends the process's own share
// (SHELL_PROCESS_END) and returns false with exit_code 0.
// command_line_file is kept as COMMAND_LINE_FILE only when one process runs.
bool SHELL_PROCESS_BEGIN(int& exit_code, std::string_view command_line_file = {});
// End of every process: DSA_COMMAND -1, then waits for the message-passing
// thread to end (it stops the slaves and finalises MPI first).
void SHELL_PROCESS_END();
// True while the distributed work has not ended (DSA_COMMAND is not -1).
bool DSA_STATE_NOT_ENDED();

// The loop of the message-passing thread when several processes run: the
// master polls DSA_COMMAND every 500 ms and, once it is -1, tells every slave
// to stop; a slave waits for that word. Assessment methods are not part of
// this build: a request for one is answered with a message and cleared.
void PROCESS_ROLE_LOOP(int& status);


}  // namespace kelvora
