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

#include <functional>
#include <string>
#include <cstdint>
#include <string_view>

#include "core/ftext.h"
#include "platform/settings/system.h"

namespace kelvora {

// Module state of the start-up (one copy per process).
extern FText<256> APP_DIRECTORY;       // where parameter, preference and help files are read
extern FText<256> HELP_FILE_PATH;      // APP_DIRECTORY followed by the help file name
extern FText<256> COMMAND_LINE_FILE;   // the file named on the command line, or blank
extern bool COMMAND_LINE_FILE_GIVEN;

// The help file: the contents page of the user's guide, whose HTML pages the
// build puts in the folder help/ beside the program.
inline constexpr const char* HELP_FILE_NAME = "help/Kelproj.html";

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
// When the message-passing thread could not be created (the process then
// goes on as one), the box that says so: captioned "DSA", with an OK button.
// SHELL_PROCESS_BEGIN notes it; the program shows it once its boxes can be
// shown (the desktop once its toolkit runs).
void SHELL_PROCESS_NOTE_THREAD_FAILURE(int code);
void SHELL_PROCESS_SHOW_START_BOX();
// End of every process: DSA_COMMAND -1, then waits for the message-passing
// thread to end (it stops the slaves and finalises MPI first).
void SHELL_PROCESS_END();
// True while the distributed work has not ended (DSA_COMMAND is not -1).
bool DSA_STATE_NOT_ENDED();

void DSA_COMMAND_SET(int value);
int DSA_PROCESS_MODE_GET();
// Waits up to the given time for the end of the distributed work (true when
// it has ended); a change of DSA_COMMAND through DSA_COMMAND_SET wakes it.
bool DSA_WAIT_END_SIGNAL(int milliseconds);

// ---- text messages (the message-passing thread only) ------------------------------
// Wall-clock seconds of the MPI library (a steady clock without it).
double MPI_TIME();
// Sends count characters of text with the tag; status 1 when the send
// fails or is not taken within limit_seconds (0: no limit).
void MPI_SEND_TEXT(int tag, int dest, const std::string& text, int count, int& status, double limit_seconds = 0.0);
// Receives one text from the rank from (-1: any) with any tag into text
// (count characters, blank-padded); tag and source of the message. Status 2
// on failure or a longer message, MPI_RECV_TIMED_OUT when nothing came
// within limit_seconds (negative: no limit). Waits sleep.
inline constexpr int MPI_RECV_TIMED_OUT = 4;
void MPI_RECV_TEXT(int& tag, int& source, std::string& text, int count, int& status, double limit_seconds = -1.0,
                   int from = -1);
// Asked about once a second while a send to a rank, or a receive from one,
// waits: true when that rank is certainly gone, and the wait ends at once.
extern std::function<bool(int)> MPI_PEER_GONE;
// When a complete message of the source was last seen (MPI_TIME), taken or
// still waiting to be: a master slow to answer still knows who has spoken.
double MPI_LAST_ARRIVAL(int source);
// Broadcasts from rank 0; status 1 on failure.
void MPI_BCAST_CHARACTER(std::string& text, int count, int& status);
void MPI_BCAST_INTEGER(std::int32_t* buffer, int count, int& status);
void MPI_BCAST_REAL(float* buffer, int count, int& status);
void MPI_BCAST_LOGICAL(std::int32_t* buffer, int count, int& status);
// True in a process started under the launcher whose guardian (the process
// the launcher started) has ended: the launcher has ended the run.
bool LAUNCHER_GONE();
// On a slave: the master's process id when it runs on this computer (0 when
// not or not known); a slave whose launcher is gone goes on only while it sees it.
void MPI_MASTER_PROCESS_SET(long pid);
// True when a process of this id on this computer is stopped.
bool PROCESS_STOPPED(long pid);
// In a process whose library has shut down: a worker of the run on this
// computer that is stopped would keep the launcher waiting for ever once the
// others are gone, with nothing left to end it (the library's shutdown does
// not always wait for it). It is given the shutdown's time to go on, and
// ended if it does not.
void END_STOPPED_PEERS_AFTER_SHUTDOWN();
// Ends every process of the run with the code: the launcher ends the others,
// but for workers on this computer that are stopped, out of its reach, which
// are ended first.
[[noreturn]] void MPI_ABORT_ALL(int code);

// ---- the distributed assessment ---------------------------------------------------
// The body of the message-passing thread when several processes run: the
// master loop on rank 0, the slave loop elsewhere. Returns when the process is
// done with the assessment, with MPI finalised.
void DSA_PROCESS_MAIN(int& status);


}  // namespace kelvora
