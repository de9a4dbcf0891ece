#pragma once
// Helpers shared by the script interpreter's files, and the services of other
// subsystems the commands reach (script_services.cpp keeps every such call in
// one place, so that an analysis that is not part of this build says so once).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "platform/rt/rt.h"

namespace kelvora::script {

// Text helpers.
std::string left_adjusted(std::string_view s);  // leading and trailing blanks removed
std::string upper(std::string s);
bool begins_with_digit(std::string_view s);
// rt::LIST_READ where running out of the text is no error; returns the iostat otherwise.
int list_read(std::string_view text, std::vector<rt::Target> targets);

// Outcome of a script run, for the exit status of the headless program: a
// command that failed (a file not opened or saved, a run that did not
// converge, a refused command) marks the run as failed; END, FIM and a
// conditional termination end it as planned.
void note_failure();
void note_planned_end();

// The network in memory against the network file that a security assessment
// reads again: a data-change line marks the case changed; an OPEN that reads
// a network, or a SAVE that becomes the remembered network file, marks it as
// its file holds it again. Cleared at the start of every run.
void note_case_changed();
void note_case_as_in_file();
bool case_changed_since_file();

// The value of pair k as written on the line, whole: the text numbers are
// read from. PARAM's value field keeps only the first 10 characters of a
// longer item (1.49000e+01 would be 1.49).
std::string pair_number_text(int k);

// "Error(Script): Parameter <name> is not valid": a value the command
// cannot take.
void parameter_not_valid(std::string_view name);

// The value of every pair of the line, from pair `first` on, whose name is
// one of `reals` or `integers` is a number; otherwise the line is refused
// with its message and status 3, before any pair is applied.
bool values_are_numbers(int first, std::initializer_list<std::string_view> reals,
                        std::initializer_list<std::string_view> integers, int& status);

// A status after which the runner stops the script.
bool stops_script(int status);

// Columns first..first+width-1 of the current line (1-based), blank-padded.
std::string line_columns(int first, int width);
// Start of a card line: false for a comment line ("(" in column 1) and for a
// line without a word (status 7000); otherwise its first word, 4 characters
// upper-cased.
bool card_first_word(int& status, bool& more, std::string& word);

// The line number as the runner and the commands write it: I4 (or I3 for the
// run commands), asterisks when it does not fit.
std::string line_i4();
std::string line_i3();

// ------------------------------------------------------------ services
// Data of a file kind ("PFD", "CTG", "CPF", "DYN", "EVT") loaded.
bool data_loaded(std::string_view kind);
// The open dispatcher (messages its own); returns its status. network_read
// tells whether the file was a network.
int case_file_open(std::string_view name, bool& network_read);
// Whether that open wrote an error line (a record it refused), whatever its status.
bool case_file_open_reported_errors();
// True when the file is the network file the program remembers (the one an
// assessment reads again).
bool is_remembered_network_file(std::string_view name);
// The save dispatcher; status as it leaves it.
void case_file_save(std::string_view name, int& status);
// The interactive power-flow run with its result lines; status as it leaves it.
void pf_run_and_report(int& status);
bool pf_converged();
// The five control options of the normal power-flow option set.
struct RunOptions {
  LOGICAL tap = L_FALSE, tdscr = L_FALSE, shunt = L_FALSE, inchg = L_FALSE, shift = L_FALSE;
};
RunOptions run_options_get();
void run_options_set(const RunOptions& o);
// Records the case in the user-defined tables (kind 0, a new row) under name.
void udt_record_base_case(const FText<10>& name, bool evaluate);
void pfctg_set_record_mode(bool on);
void tdsctg_set_record_mode(bool on);
void tds_set_end_time(double t);
void tds_select_contingency(int k);
// Analyses whose run routine is not part of this build report that here and
// leave status 3; they stand in the same places as their routines.
void sdpf_run(int& status);
void pfctg_analysis_run(int& status);
void cpf_run_sv_curve(int& status);
// The last continuation traced its path to the end: converged, not stopped.
bool cpf_succeeded();
void tds_run_selected(int& status);
void tds_run_contingencies(int& status);
bool tds_last_run_ok();
// A run of the last TDS or TDSCTG ended in an initialisation error or a model
// inconsistency.
bool tds_model_failed();
// The last simulation ended before its end time for a cause the user did not set.
bool tds_ended_early();
// Case check and network build after a deletion.
void case_check_and_build(int& status);
// A BUS line with DEL marks the bus removed and leaves it in the tables; the
// first later line that is not a data change (a run, a save, a report, END)
// completes the removal with the case check and network build first, so that
// no analysis or file sees the bus half removed.
void note_bus_removed();
void complete_pending_removal(int& status);
// 0 done, 1 the directory does not exist, 2 the name is no directory.
int dir_change(std::string_view dir);
}  // namespace kelvora::script

namespace kelvora {
// The circuit a branch card means by circuit 0 (a blank): "0" where the case
// has a branch of that circuit between the buses (the case reader's blank
// circuit), else 1; any other circuit as given (script_cards.cpp).
int CARD_CIRCUIT(int from, int to, int circuit);
// DSA: a security assessment over the processes of the run (script_run_cmds.cpp).
void SCRIPT_CMD_DSA(int& status);
}  // namespace kelvora
