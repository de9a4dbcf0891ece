// The line interpreter: the first word of a line chooses the command, unless
// a card block is open, in which case the line belongs to that block.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/status.h"
#include "files/file_kinds.h"
#include "network/bus/bus.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

// The current line, cut to the script width. Every command and card routine reads its text from
// here instead of taking it as an argument, so it has to be set before the dispatch.
FText<256> SCRPT;
// First word of the current line. It is replaced on each line, card lines included, and is
// upper-cased only when no block is open.
FText<8> SCRIPT_WORD;
std::int32_t SCRIPT_LINE_NUMBER = 0;
std::int32_t SCRIPT_LINE_LENGTH = 0;
// Decides who gets the next line: NONE sends it to the keyword table, any other value to that
// block's routine.
std::int32_t SCRIPT_BLOCK_STATE = script_block::NONE;
FText<4> SCRIPT_DC_KEYWORD;
// This flag and the next are what ENDIF tests. Both start false, so NOTCONV and NOTSTAB hold until
// something sets them.
LOGICAL SCRIPT_PF_CONVERGED = L_FALSE;
LOGICAL SCRIPT_TDS_STABLE = L_FALSE;

namespace script {

// The line number of a message in its fixed field, right-justified; a number
// wider than the field fills it with asterisks.
std::string line_i4() { return rt::FMT("(I4)", {SCRIPT_LINE_NUMBER}); }
std::string line_i3() { return rt::FMT("(I3)", {SCRIPT_LINE_NUMBER}); }

}  // namespace script

namespace {

using Command = void (*)(int& status);

// The planned end is noted apart from the status, because a rejected card or a failed command also
// returns STOP. The result of the release goes into a local and does not alter the outcome.
void script_end(int& status) {
  int s = 0;
  SCRIPT_RELEASE_UDV_WORK(s);
  script::note_planned_end();
  status = script_status::STOP;
}

void open_titu(int& status) {
  status = 0;
  SCRIPT_BLOCK_STATE = script_block::TITU;
}

// The keyword line goes through the same routine as the cards after it. The block opens only if
// that routine sets more, which starts false here.
void open_danc(int& status) {
  bool more = false;
  SCRIPT_BLOCK_DANC(status, more);
  if (more) SCRIPT_BLOCK_STATE = script_block::DANC;
}

// Card blocks change the case card by card: a card that stops the script
// leaves the cards before it applied.
template <std::int32_t State>
void open_card_block(int& status) {
  status = 0;
  SCRIPT_BLOCK_STATE = State;
}

// SCRIPT_CMD_UDV tells the opening line from a card by SCRIPT_BLOCK_STATE, so the state must
// change after the call. Set earlier, the keyword line itself would be read as a card.
void open_udv(int& status) {
  bool more = false;
  SCRIPT_CMD_UDV(status, more);
  if (more) SCRIPT_BLOCK_STATE = script_block::UDV;
}

void open_udt(int& status) {
  bool more = false;
  SCRIPT_CMD_UDT(status, more);
  if (more) SCRIPT_BLOCK_STATE = script_block::UDT;
}

// Several keywords share the DC_LINK state. The keyword is kept here because the first word of
// each following card overwrites SCRIPT_WORD before the block routine runs.
void open_dc_block(int& status) {
  status = 0;
  SCRIPT_DC_KEYWORD = SCRIPT_WORD.view().substr(0, 4);
  SCRIPT_BLOCK_STATE = script_block::DC_LINK;
}

// Unlike the card blocks, opening can be refused: the state stays NONE unless the opener returns
// true, and the status is the opener's.
template <std::int32_t State>
void open_definition_block(int& status) {
  if (SCRIPT_OPEN_DEFINITION_BLOCK(State, status)) SCRIPT_BLOCK_STATE = State;
}

struct Keyword {
  // Upper case and at most 8 characters, since it is compared with an upper-cased word held in 8;
  // LOADUNIT just fits.
  std::string_view word;
  Command action;
  // Returned to the caller after the action has run. Kinds other than a data change also make a
  // pending removal complete first.
  int kind;
};

// In the order of comparison; every comparison is whole-word equality.
const Keyword kKeywords[] = {
    {"BUS", SCRIPT_CMD_BUS, SCRIPT_KIND_DATA_CHANGE},
    {"GEN", SCRIPT_CMD_GEN, SCRIPT_KIND_DATA_CHANGE},
    {"GENUNIT", SCRIPT_CMD_GENUNIT, SCRIPT_KIND_DATA_CHANGE},
    {"LOAD", SCRIPT_CMD_LOAD, SCRIPT_KIND_DATA_CHANGE},
    {"LOADUNIT", SCRIPT_CMD_LOADUNIT, SCRIPT_KIND_DATA_CHANGE},
    {"SHUNT", SCRIPT_CMD_SHUNT, SCRIPT_KIND_DATA_CHANGE},
    {"BRANCH", SCRIPT_CMD_BRANCH, SCRIPT_KIND_DATA_CHANGE},
    {"HVDC", SCRIPT_CMD_HVDC, SCRIPT_KIND_DATA_CHANGE},
    {"UDV", open_udv, SCRIPT_KIND_OTHER},
    {"UDT", open_udt, SCRIPT_KIND_OTHER},
    {"GF", SCRIPT_CMD_GF, SCRIPT_KIND_OTHER},
    {"NEWTON", SCRIPT_CMD_NEWTON, SCRIPT_KIND_POWER_FLOW},
    {"EXLF", SCRIPT_CMD_EXLF, SCRIPT_KIND_POWER_FLOW},
    {"SDPF", SCRIPT_CMD_SDPF, SCRIPT_KIND_CPF_CURVES},
    {"PFCTG", SCRIPT_CMD_PFCTG, SCRIPT_KIND_POWER_FLOW},
    {"CPF", SCRIPT_CMD_CPF, SCRIPT_KIND_CPF_CURVES},
    {"TDS", SCRIPT_CMD_TDS, SCRIPT_KIND_TDS_CURVES},
    {"TDSCTG", SCRIPT_CMD_TDSCTG, SCRIPT_KIND_TDS_CURVES},
    {"REP", SCRIPT_CMD_REP, SCRIPT_KIND_OTHER},
    {"DSA", SCRIPT_CMD_DSA, SCRIPT_KIND_OTHER},
    {"OPEN", SCRIPT_CMD_OPEN, SCRIPT_KIND_CPF_CURVES},
    {"SAVE", SCRIPT_CMD_SAVE, SCRIPT_KIND_OTHER},
    {"CHDIR", SCRIPT_CMD_CHDIR, SCRIPT_KIND_OTHER},
    {"COPY", SCRIPT_CMD_COPY, SCRIPT_KIND_OTHER},
    {"DEL", SCRIPT_CMD_DEL, SCRIPT_KIND_OTHER},
    {"ANA", SCRIPT_CMD_ANA, SCRIPT_KIND_DATA_CHANGE},
    {"PSSE", SCRIPT_CMD_PSSE, SCRIPT_KIND_DATA_CHANGE},
    {"KEL", SCRIPT_CMD_KEL, SCRIPT_KIND_DATA_CHANGE},
    {"DBAR", open_card_block<script_block::DBAR>, SCRIPT_KIND_DATA_CHANGE},
    {"DLIN", open_card_block<script_block::DLIN>, SCRIPT_KIND_DATA_CHANGE},
    {"DSHL", open_card_block<script_block::DSHL>, SCRIPT_KIND_DATA_CHANGE},
    {"DCAR", open_card_block<script_block::DCAR>, SCRIPT_KIND_DATA_CHANGE},
    {"DINJ", open_card_block<script_block::DINJ>, SCRIPT_KIND_DATA_CHANGE},
    {"DOPC", open_card_block<script_block::DOPC>, SCRIPT_KIND_DATA_CHANGE},
    {"DANC", open_danc, SCRIPT_KIND_DATA_CHANGE},
    {"DELO", open_dc_block, SCRIPT_KIND_DATA_CHANGE},
    {"DCCV", open_dc_block, SCRIPT_KIND_DATA_CHANGE},
    {"DCNV", open_dc_block, SCRIPT_KIND_DATA_CHANGE},
    {"DCBA", open_dc_block, SCRIPT_KIND_DATA_CHANGE},
    {"DCRE", open_dc_block, SCRIPT_KIND_DATA_CHANGE},
    {"DBTB", open_definition_block<script_block::DBTB>, SCRIPT_KIND_DATA_CHANGE},
    {"DFTB", open_definition_block<script_block::DFTB>, SCRIPT_KIND_DATA_CHANGE},
    {"DPGE", open_definition_block<script_block::DPGE>, SCRIPT_KIND_DATA_CHANGE},
    {"DQGE", open_definition_block<script_block::DQGE>, SCRIPT_KIND_DATA_CHANGE},
    {"TITU", open_titu, SCRIPT_KIND_DATA_CHANGE},
    {"ENDIF", SCRIPT_ENDIF, SCRIPT_KIND_OTHER},
    {"END", script_end, SCRIPT_KIND_OTHER},
    {"FIM", script_end, SCRIPT_KIND_OTHER},
};

// Passes the current line to the routine of the open block. The routine reports through more
// whether the block stays open, independently of the status it returns.
void run_open_block(int& status) {
  bool more = true;
  switch (SCRIPT_BLOCK_STATE) {
    case script_block::DANC:
      SCRIPT_BLOCK_DANC(status, more);
      break;
    case script_block::DBAR:
    case script_block::DLIN:
    case script_block::DSHL:
    case script_block::DCAR:
    case script_block::DINJ:
    case script_block::DOPC: {
      using Block = void (*)(int&, bool&);
      static constexpr Block kCards[] = {SCRIPT_BLOCK_DBAR, SCRIPT_BLOCK_DLIN, SCRIPT_BLOCK_DSHL,
                                         SCRIPT_BLOCK_DCAR, SCRIPT_BLOCK_DINJ, SCRIPT_BLOCK_DOPC};
      // The state is used as an index, so the constants DBAR to DOPC must be consecutive and in
      // the order of kCards: DLIN, one above DBAR, picks entry 1. A new block needs its place in
      // both.
      kCards[SCRIPT_BLOCK_STATE - script_block::DBAR](status, more);
      break;
    }
    case script_block::DBTB:
    case script_block::DFTB:
    case script_block::DPGE:
    case script_block::DQGE: {
      using Block = void (*)(int&, bool&);
      // Indexed from DBTB in the same way, so this order must follow the constants DBTB, DFTB,
      // DPGE, DQGE.
      static constexpr Block kDefs[] = {SCRIPT_BLOCK_DBTB, SCRIPT_UDV_BLOCK, SCRIPT_BLOCK_DPGE, SCRIPT_BLOCK_DQGE};
      // A stopped block leaves the definitions made so far.
      kDefs[SCRIPT_BLOCK_STATE - script_block::DBTB](status, more);
      break;
    }
    case script_block::DC_LINK:
      SCRIPT_BLOCK_DC(SCRIPT_DC_KEYWORD, status, more);
      break;
    case script_block::TITU:
      SCRIPT_BLOCK_TITU(status, more);
      break;
    case script_block::UDV:
      SCRIPT_CMD_UDV(status, more);
      break;
    case script_block::UDT:
      SCRIPT_CMD_UDT(status, more);
      break;
    default:
      // Every block state has its routine: any other value is no block.
      MSG_FORMAT_LINE("('Warning(Script): Invade data for command: ',A8,' at line(',I4,')')",
                      {SCRIPT_WORD, SCRIPT_LINE_NUMBER});
      status = script_status::STOP;
      return;
  }
  if (!more) SCRIPT_BLOCK_STATE = script_block::NONE;
}

// The commands and card blocks that change the network data in memory.
bool changes_network(const std::string& w) {
  // Separate from the kind in the keyword table: a new command that alters the network has to be
  // listed here too, or its change is not noted.
  static constexpr std::string_view kWords[] = {"BUS",  "GEN",  "GENUNIT", "LOAD", "LOADUNIT", "SHUNT", "BRANCH",
                                                "HVDC", "ANA",  "DBAR",    "DLIN", "DSHL",     "DCAR",  "DINJ",
                                                "DELO", "DCCV", "DCNV",    "DCBA", "DCRE"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

}  // namespace

// The state outlives a script. Without this reset, a block left open by a stopped run would take
// the next script's first line as a card.
void SCRIPT_STATE_RESET() {
  SCRIPT_BLOCK_STATE = script_block::NONE;
  SCRIPT_DEF_BLOCKS_RESET();
  SCRIPT_PF_CONVERGED = L_FALSE;
  SCRIPT_TDS_STABLE = L_FALSE;
}

// The views point at the string literals of the table, so they stay valid after the return.
std::vector<std::string_view> SCRIPT_COMMAND_WORDS() {
  std::vector<std::string_view> words;
  for (const Keyword& k : kKeywords) words.push_back(k.word);
  return words;
}

void SCRIPT_EXEC_LINE(int& status, int& kind, int line_length, int line_number, std::string_view line) {
  status = 0;
  // Stays 0 for card lines, blank lines, comments and unrecognized words; only an executed command
  // sets it.
  kind = 0;
  SCRIPT_LINE_LENGTH = line_length;
  SCRIPT_LINE_NUMBER = line_number;
  SCRPT = line.substr(0, std::min<std::size_t>(line.size(), SCRIPT_LINE_WIDTH));

  FText<8> word;
  // Done before the open block is looked at, so a card whose first word cannot be read also ends
  // in READ_ERROR and never reaches its block.
  if (script::list_read(SCRPT.view(), {rt::Target::of(word)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  SCRIPT_WORD = script::left_adjusted(word.view());

  // Must come before the blank and comment tests: inside a block, the block's routine decides what
  // such lines mean.
  if (SCRIPT_BLOCK_STATE != script_block::NONE) {
    run_open_block(status);
    return;
  }
  // A line that holds no word at all does nothing.
  if (SCRIPT_WORD.blank()) return;
  if (SCRIPT_WORD.c[0] == '!' || SCRIPT_WORD.c[0] == '(') return;

  SCRIPT_WORD = script::upper(SCRIPT_WORD.str());
  const std::string w = SCRIPT_WORD.trimmed();
  // With no bus in memory only OPEN gets through. The test precedes the table search, so an
  // unknown word then gives NO_CASE, not the warning below.
  if (BUS_COUNT() == 0 && w != "OPEN") {
    status = script_status::NO_CASE;
    return;
  }
  for (const Keyword& k : kKeywords) {
    if (k.word == w) {
      // A run of data changes may leave a removal pending; the first command of another kind
      // settles it before acting, so that it does not work on a half-changed network.
      if (k.kind != SCRIPT_KIND_DATA_CHANGE) {
        script::complete_pending_removal(status);
        if (MSG_IS_SEVERE(status)) return;
      }
      k.action(status);
      kind = k.kind;
      // Card lines return earlier, so for a card block the change is noted once, when its keyword
      // opens it. The status of the action is not consulted.
      if (changes_network(w)) {
        script::note_case_changed();
        // The desktop asks before such a change would be lost at exit.
        FILE_KIND_MARK_EDITED("PFD");
      }
      return;
    }
  }
  // The status remains 0: the script goes on, with the failure recorded.
  MSG_FORMAT_LINE("('Warning(Script): Line(',I4,') Unrecognized command: ',A8)", {SCRIPT_LINE_NUMBER, SCRIPT_WORD});
  script::note_failure();
}

// ---------------------------------------------------------------- TITU, ENDIF

void SCRIPT_BLOCK_TITU(int& status, bool& more) {
  // Comment cards keep the block open; the first other card becomes the title, up to 120
  // characters, and closes the block without an end card.
  status = 0;
  more = true;
  if (!SCRIPT_CARD_NOT_COMMENT()) return;
  CASE_TITLE = SCRPT.view().substr(0, 120);
  more = false;
}

// Ends the script when the named condition holds. With SCRIPT_PF_CONVERGED false, "ENDIF notconv"
// is upper-cased, matches NOTCONV and returns STOP as a planned end, while CONV lets the script
// continue.
void SCRIPT_ENDIF(int& status) {
  status = 0;
  FText<8> scratch, cond;
  if (script::list_read(SCRPT.view(), {rt::Target::of(scratch), rt::Target::of(cond)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  const std::string c = script::upper(script::left_adjusted(cond.view()));
  // A word that matches none of the four conditions leaves this false, so the line has no effect.
  bool holds = false;
  if (c == "CONV") holds = IS_TRUE(SCRIPT_PF_CONVERGED);
  if (c == "NOTCONV") holds = !IS_TRUE(SCRIPT_PF_CONVERGED);
  if (c == "STAB") holds = IS_TRUE(SCRIPT_TDS_STABLE);
  if (c == "NOTSTAB") holds = !IS_TRUE(SCRIPT_TDS_STABLE);
  if (holds) {
    MSG_LINE("Info(Script): Conditional termination");
    script::note_planned_end();
    status = script_status::STOP;
  }
}

}  // namespace kelvora
