#pragma once
// The script interpreter: the line interpreter with its keyword table and
// block states, the argument readers with the PARAM table, the runner that
// takes a script line by line on the run thread, the run, file, title and
// condition commands, the data-change commands and the load-growth commands.
//
// A script is plain text, one statement or card per line. The state below is
// one instance for the whole program; only one script runs at a time, on the
// run thread, and nothing else touches it meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/table.h"
#include "network/load/gf_table.h"
#include "services/script_text.h"
#include "steady/dclink.h"

namespace kelvora {

// ------------------------------------------------------------ status words
// What a command leaves for the runner (0 goes on with the next line).
namespace script_status {
inline constexpr int UNRECOGNIZED_OPERATION = 1;  // element word not a number, or a card name with a digit
inline constexpr int UNRECOGNIZED_PARAMETER = 2;  // a name that is no keyword of the command
inline constexpr int STOP = 3;                    // the command wrote its own message (or END, ENDIF)
inline constexpr int NO_CASE = 4;                 // no network case loaded
inline constexpr int BUS_NOT_FOUND = 5;           // the bus of a bus-keyed command does not exist
}  // namespace script_status

// Command kinds that tell the runner which plot windows to renew.
inline constexpr int SCRIPT_KIND_OTHER = 0;
inline constexpr int SCRIPT_KIND_POWER_FLOW = 1;
inline constexpr int SCRIPT_KIND_CPF_CURVES = 2;
inline constexpr int SCRIPT_KIND_TDS_CURVES = 3;
inline constexpr int SCRIPT_KIND_DATA_CHANGE = 4;

// Card blocks: the block a keyword line opened, which receives every later
// line until its end card. 0 while no block is open.
namespace script_block {
enum : std::int32_t {
  NONE = 0,
  DBAR = 1,
  DLIN = 2,
  DSHL = 3,
  DCAR = 4,
  DINJ = 5,
  DOPC = 6,
  DANC = 7,
  DC_LINK = 8,  // DELO, DCCV, DCNV, DCBA, DCRE; the opening keyword is kept
  DBTB = 9,
  DFTB = 10,
  DPGE = 11,
  DQGE = 12,
  TITU = 13,
  UDV = 14,
  UDT = 15,
  LAST = UDT,
};
}  // namespace script_block

// ------------------------------------------------------------ interpreter state
inline constexpr int SCRIPT_LINE_WIDTH = 256;
extern FText<256> SCRPT;               // the current line, blank-padded
extern FText<8> SCRIPT_WORD;           // its first word, left-adjusted
extern std::int32_t SCRIPT_LINE_NUMBER;
extern std::int32_t SCRIPT_LINE_LENGTH;
extern std::int32_t SCRIPT_BLOCK_STATE;  // a script_block value
extern FText<4> SCRIPT_DC_KEYWORD;       // the keyword that opened the DC-link block
extern LOGICAL SCRIPT_PF_CONVERGED;      // last NEWTON or SDPF converged
extern LOGICAL SCRIPT_TDS_STABLE;        // last TDS reached its end time

// name=value pairs of the current line, in line order.
struct SCRIPT_PARAM_REC {
  FText<8> NAME;
  FText<10> VALUE;
};
inline constexpr int PARAM_CAPACITY = 10;
extern FixedTable<SCRIPT_PARAM_REC, PARAM_CAPACITY> PARAM;
extern std::int32_t PARAM_COUNT;  // leading entries with a non-blank name
extern FText<256> SCRIPT_ARG_TEXT;   // file or directory argument; rest of a card line
extern FText<256> SCRIPT_ARG_TEXT2;  // destination of COPY

// Clears the block state and both ENDIF conditions; the runner calls it at
// the start of every run.
void SCRIPT_STATE_RESET();

// ------------------------------------------------------------ line interpreter
// Executes one line: status and kind are set to 0 on entry; the line is cut
// to 256 characters.
void SCRIPT_EXEC_LINE(int& status, int& kind, int line_length, int line_number, std::string_view line);
// The command words of the line interpreter, in its order of comparison.
std::vector<std::string_view> SCRIPT_COMMAND_WORDS();

// ------------------------------------------------------------ argument readers
bool SCRIPT_CARD_NOT_COMMENT();
bool SCRIPT_READ_LOGICAL(std::string_view text);
FText<2> SCRIPT_READ_ID2(std::string_view text);
std::int32_t SCRIPT_READ_INT(std::string_view text);
double SCRIPT_READ_REAL(std::string_view text);
// True when the text is one finite number (a whole one when `integer`): a
// value the data-change commands may store.
bool SCRIPT_VALUE_IS_NUMBER(std::string_view text, bool integer);
bool SCRIPT_READ_OPTION_LIST(int& status);
bool SCRIPT_READ_BUS_ARGS(int& status, FText<9>& bus);
bool SCRIPT_READ_BRANCH_ARGS(int& status, FText<9>& from_bus, FText<9>& to_bus, FText<2>& ckt);
// 1 SYSTEM, 2 AREA, 3 ZONE, 4 BUS, 5 RESET, 0 none or failure.
int SCRIPT_READ_GF_SCOPE(int& status, FText<9>& number);
bool SCRIPT_READ_CARD_NAME(int& status, FText<4>& name);
bool SCRIPT_READ_CARD_NAME(int& status, FText<8>& name);
// The name of pair k (1..PARAM_COUNT) left-adjusted and upper-cased in place,
// and its value left-adjusted in place.
void SCRIPT_PARAM_NORMALISE(int k);

// ------------------------------------------------------------ commands
void SCRIPT_CMD_NEWTON(int& status);
void SCRIPT_CMD_EXLF(int& status);
void SCRIPT_CMD_SDPF(int& status);
void SCRIPT_CMD_PFCTG(int& status);
void SCRIPT_CMD_CPF(int& status);
void SCRIPT_CMD_TDS(int& status);
void SCRIPT_CMD_TDSCTG(int& status);
void SCRIPT_CMD_REP(int& status);

void SCRIPT_CMD_OPEN(int& status);
void SCRIPT_CMD_SAVE(int& status);
void SCRIPT_CMD_CHDIR(int& status);
void SCRIPT_CMD_COPY(int& status);
void SCRIPT_CMD_DEL(int& status);
void SCRIPT_CMD_PSSE(int& status);
void SCRIPT_CMD_KEL(int& status);

void SCRIPT_BLOCK_TITU(int& status, bool& more);
void SCRIPT_ENDIF(int& status);

// Variable and table definition blocks: the UDV or UDT line opens the block
// (more true), its component or column cards follow up to END (more false).
// Called for the opening line and for every line of the open block.
void SCRIPT_CMD_UDV(int& status, bool& more);
void SCRIPT_CMD_UDT(int& status, bool& more);

void SCRIPT_CMD_BUS(int& status);
void SCRIPT_CMD_BRANCH(int& status);
void SCRIPT_CMD_HVDC(int& status);
void SCRIPT_CMD_GEN(int& status);
void SCRIPT_CMD_GENUNIT(int& status);
void SCRIPT_CMD_LOAD(int& status);
void SCRIPT_CMD_LOADUNIT(int& status);
void SCRIPT_CMD_SHUNT(int& status);

void SCRIPT_CMD_GF(int& status);
void SCRIPT_BLOCK_DANC(int& status, bool& more);

// Anarede cards: ANA carries one card ("ANA DBAR=card"); the DBAR block takes
// one bus card a line until "9999".
void SCRIPT_CMD_ANA(int& status);
void SCRIPT_BLOCK_DBAR(int& status, bool& more);
// DLIN and DSHL: branch and line-end shunt cards; DCAR, DINJ, DOPC: cards
// passed whole to their parser.
void SCRIPT_BLOCK_DLIN(int& status, bool& more);
void SCRIPT_BLOCK_DSHL(int& status, bool& more);
void SCRIPT_BLOCK_DCAR(int& status, bool& more);
void SCRIPT_BLOCK_DINJ(int& status, bool& more);
void SCRIPT_BLOCK_DOPC(int& status, bool& more);
// DC-link cards (DELO, DCBA, DCNV, DCCV, DCRE, the keyword that opened the
// block) on the poles the Anarede reader built.
void SCRIPT_BLOCK_DC(const FText<4>& keyword, int& status, bool& more);

// Definition card blocks: DBTB (bus voltages and limits), DFTB (branch
// flows), DPGE and DQGE (active and reactive generation) define user tables
// and variables named after the block and its number in the run. Opening
// takes the keyword line (false, status set, when the block does not open);
// the block routines take every later line.
bool SCRIPT_OPEN_DEFINITION_BLOCK(std::int32_t state, int& status);
void SCRIPT_BLOCK_DBTB(int& status, bool& more);
void SCRIPT_UDV_BLOCK(int& status, bool& more);
void SCRIPT_BLOCK_DPGE(int& status, bool& more);
void SCRIPT_BLOCK_DQGE(int& status, bool& more);
// The block counters and work arrays of a run; END and FIM release the work arrays.
void SCRIPT_DEF_BLOCKS_RESET();
void SCRIPT_RELEASE_UDV_WORK(int& status);

// ------------------------------------------------------------ DC links
// Applies one normalised HVDC pair to a pole record in the form the pole
// table holds it (per unit on the system base and the pole's DC voltage base
// VBASER, radians, reciprocal taps). Returns 1 when applied, 2 for DEL, 0
// when the name is no keyword of the command.
int SCRIPT_HVDC_APPLY_PAIR(DCPOLE_REC& pole, const FText<8>& name, std::string_view value, double system_base);

// ------------------------------------------------------------ script text and runner

// Runs the whole script text; status is the status of the line that stopped it.
void SCRIPT_RUN_LINES(int& status);
// The run-thread body: runs the script, shows the status box, reports the end.
void SCRIPT_THREAD();
// Run > Script: starts SCRIPT_THREAD on the run slot; 0 while a run is under way.
std::intptr_t SCRIPT_RUN_START();
// The status with which the last script run ended.
int SCRIPT_LAST_STATUS();
// True when the last script run reached its END (or a conditional
// termination) with every command successful.
bool SCRIPT_LAST_RUN_SUCCEEDED();
// Who hears of the end of a script run (the frame's WM_RUN_FINISHED); told
// once, as the last act of the run thread.
void SCRIPT_SET_FINISH_SINK(std::function<void(int wparam)> sink);

}  // namespace kelvora
