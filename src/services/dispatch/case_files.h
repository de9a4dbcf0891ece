#pragma once
// Opening and saving files by the kind their extension names, the working
// file sets, the loaded-files list and status-bar texts, and the power-flow
// run wrappers.

#include <functional>
#include <string_view>

#include "core/ftext.h"

namespace kelvora {

namespace status {
inline constexpr int CASE_KIND_UNKNOWN = 4;       // the extension names no kind that can be read
inline constexpr int CASE_KIND_NOT_WRITABLE = 5;  // the extension names no kind that can be written
inline constexpr int CASE_FILE_WRITE_PROTECTED = 6;
inline constexpr int CASE_REOPEN_KIND_UNKNOWN = 1;
inline constexpr int CASE_POST_CONTINGENCY = 8;  // the network holds a post-contingency state
}  // namespace status

// Status-bar text of a read that failed (an error status, 7000 or above).
inline constexpr const char* READING_FAILED_TEXT = "Reading Failed";

// Reads a file by its kind (the upper-cased first three letters of its
// extension). network_read is set when a network file was read and built;
// quiet leaves the status bar alone. Returns the status of the read.
int CASE_FILE_OPEN_NAMED(std::string_view name, bool& network_read, bool quiet);
// Whether the last CASE_FILE_OPEN_NAMED wrote an error line. A reader may go
// on past a record it refuses (a bus that already exists) and return 0: the
// file was not read as it stands, and a batch that opened it has a failed
// command all the same.
bool CASE_FILE_LAST_OPEN_REPORTED_ERRORS();
int CASE_FILE_READ_BY_EXT(std::string_view name, bool& network_read, bool quiet);
// Reads again the remembered file of a kind ("PFD" for the network).
int CASE_FILE_REOPEN_KIND(std::string_view kind, bool& network_read, bool quiet);

// Before a network file is read over a loaded case: asks "Confirm Data
// Overwrite" through the message boxes (the headless form answers No).
// True when the read may go on.
bool CASE_FILE_CONFIRM_OVERWRITE(std::string_view name);

// Writes the current data to a file by its kind. Status 0; 5 an extension of
// no writable kind; 6 a file that cannot be written; 7 (rt::IOSTAT_IO_ERROR)
// a write that failed part way. "Data Saved" is written only on status 0.
void CASE_FILE_SAVE(int& status, std::string_view name);

// The openers of the files that accompany a network, by kind ("DRW", "CPF",
// "OPF", "CTG", "SEN", "DEF", "DYN", "EVT", "PLV", "SPS", "PSW"): the checks
// of the data each depends on (status 1, 3000 or 5002 with its message), the
// open (7100), then the reader of the kind. A drawing read with quiet set is
// skipped with status 0.
bool AUX_FILE_KIND(std::string_view kind);
void AUX_FILE_OPEN(std::string_view kind, bool quiet, int& status);

void LOADED_FILES_LIST();
// Shows the network and dynamic-data file names in parts 2 and 3 of the
// status bar; a loaded network enables the tool bar's power-flow buttons and
// loaded dynamic data its time-domain button (through the forwarders below).
void STATUSBAR_FILES();
void STATUSBAR_SET_TEXT(int part, std::string_view text);

// The tool bar belongs to the frame: the frame installs these (they may be
// called on the file-input or run thread). Unset, the forwarders do nothing.
struct ToolbarForwards {
  std::function<void()> enable_pf;   // Run Power Flow, Pause, Stop
  std::function<void()> enable_tds;  // Run Time Domain Simulation
};
extern ToolbarForwards TOOLBAR_FORWARDS;
void TOOLBAR_ENABLE_PF_FWD();
void TOOLBAR_ENABLE_TDS_FWD();

// The line that heads a report of a case whose last power flow did not
// converge (or that was never solved): its values are no solution.
inline constexpr const char* UNSOLVED_CASE_TEXT = " *** Case not solved: no converged power flow ***";
// The same line for a case that holds the DC power flow's solution: its
// angles, flows and swing outputs are that solution's, its voltage
// magnitudes those the DC power flow held.
inline constexpr const char* DC_SOLUTION_TEXT =
    " *** DC power flow solution: angles solved with voltage magnitudes held, no AC power flow ***";
// The DC power flow command's last line and status-bar text.
inline constexpr const char* DCPF_COMPLETED_TEXT = "DC Power Flow completed";
void REPORT_UNSOLVED_HEADING(int unit);

// Power-flow runs. Statuses: 0, 9000/9001 from the Jacobian store or the
// solver; the outcome itself is a result word, reported in message lines.
void PF_RUN_AND_REPORT(int& status);
// Status 0 when the case converged, 1 when not; no message, no flag.
void PF_RUN_QUIET(int& status);
// Reads the remembered binary case file again (quietly on a slave process)
// and solves it; the converged flag is not changed. Status: the read's
// status, or 9000/9001.
void PF_RUN_LOADED_CASE(int& status);

}  // namespace kelvora
