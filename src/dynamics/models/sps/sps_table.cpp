// The scheme and block tables, the statement language and the checks made
// when a scheme is closed.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/messages.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

// Stores the schemes with their blocks and turns statement lines into sorted, runnable schemes.
// SPS_RESET opens scheme 1, SPS_OPEN_SCHEME names the open one, SPS_PARSE_STATEMENT adds a block
// from COMMANDLINE, and SPS_CLOSE_SCHEME checks, links and sorts the blocks before opening the
// next scheme; SPS_READ_FINISH then drops the one left open. Blocks of the schemes share one
// table, a scheme running from its FIRST up to the next scheme's FIRST. The remaining functions
// look up names and save or restore the tables.
std::array<SPS_REC, SPS_CAPACITY + 1> SPS{};
// While schemes are being read this is the number of the open scheme; after SPS_READ_FINISH it is
// the number of closed ones.
std::int32_t NSPS = 0;
std::int32_t NCMD = 0;
FText<SPS_LINE_LENGTH> COMMANDLINE;
// Arguments count from 1. They belong to the statement being parsed and are overwritten by the
// next, so a block must copy what it needs during DEFINE.
std::array<FText<20>, SPS_MAX_ARGS + 1> ARG{};
std::int32_t NARG = 0;

namespace {

// Allocated on first use: most runs of the program never read a scheme.
std::vector<CMD_REC>& cmd_table() {
  // The table is never resized, so a reference returned by CMD stays valid while further blocks
  // are added.
  static std::vector<CMD_REC> table(SPS_CMD_CAPACITY + 1);
  return table;
}

std::string left_adjusted(std::string_view s) {
  const std::size_t p = s.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

void upper(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Cut to 8 characters, upper-cased and left-adjusted, as names are compared.
FText<8> name_key(std::string_view s) {
  // The cut comes before the left adjustment, so leading blanks use up part of the eight
  // characters.
  std::string t(s.substr(0, std::min<std::size_t>(8, s.size())));
  upper(t);
  return FText<8>(left_adjusted(t));
}

// A position past the end counts as blank. Tested at index 8, ABCDEFGH passes and ABCDEFGHI does
// not.
bool char_blank_at(const std::string& s, std::size_t i) { return i >= s.size() || s[i] == ' '; }

// A block's statement number in four columns (asterisks where it is wider).
std::string statement_number(int b) { return rt::FMT("(I4)", {b}); }

}  // namespace

// Any index outside 1 to SPS_CMD_CAPACITY gives the shared record 0, so a bad number cannot reach
// outside the table.
CMD_REC& CMD(int k) {
  auto& t = cmd_table();
  if (k < 1 || k > SPS_CMD_CAPACITY) return t[0];  // never a block of a scheme
  return t[static_cast<std::size_t>(k)];
}

// Scheme 1 is open from the start, with its first block at 1. The block records are not wiped;
// setting NCMD to 0 only makes their places free again.
void SPS_RESET() {
  NCMD = 0;
  NSPS = 1;
  for (SPS_REC& s : SPS) s.FIRST = 0;
  SPS[1].FIRST = 1;
}

namespace {

// One snapshot of the tables. A second save replaces the first, and held tells whether there is
// anything to restore.
struct SavedSchemes {
  bool held = false;
  std::array<SPS_REC, SPS_CAPACITY + 1> schemes{};
  std::int32_t nsps = 0, ncmd = 0;
  std::vector<CMD_REC> blocks;
};
SavedSchemes saved_schemes;

}  // namespace

void SPS_TABLES_SAVE() {
  SavedSchemes& s = saved_schemes;
  s.held = true;
  s.schemes = SPS;
  s.nsps = NSPS;
  s.ncmd = std::clamp(NCMD, 0, SPS_CMD_CAPACITY);
  // Only the blocks in use are copied; the extra place keeps the numbering from 1.
  s.blocks.assign(static_cast<std::size_t>(s.ncmd) + 1, CMD_REC{});
  for (int k = 1; k <= s.ncmd; ++k) s.blocks[static_cast<std::size_t>(k)] = CMD(k);
}

void SPS_TABLES_RESTORE() {
  SavedSchemes& s = saved_schemes;
  if (!s.held) return;
  SPS = s.schemes;
  NSPS = s.nsps;
  NCMD = s.ncmd;
  for (int k = 1; k <= s.ncmd; ++k) CMD(k) = s.blocks[static_cast<std::size_t>(k)];
  // Restoring uses up the snapshot, so a second restore without a new save does nothing.
  SPS_TABLES_DROP_SAVED();
}

void SPS_TABLES_DROP_SAVED() {
  saved_schemes.held = false;
  saved_schemes.blocks.clear();
  saved_schemes.blocks.shrink_to_fit();
}

void SPS_OPEN_SCHEME() {
  std::string line = COMMANDLINE.str();
  // The first three columns hold the line's keyword and are blanked, leaving the name to be taken
  // from what follows. Its case is kept as typed, because SPS_FIND_BY_NAME folds case when it
  // compares.
  for (std::size_t i = 0; i < 3 && i < line.size(); ++i) line[i] = ' ';
  line = left_adjusted(line);
  if (NSPS >= 1 && NSPS <= SPS_CAPACITY) SPS[static_cast<std::size_t>(NSPS)].NAME = line.substr(0, std::min<std::size_t>(8, line.size()));
}

// Splits "name = keyword(arguments)", adds the block and lets its own DEFINE check the arguments.
// The checks up to the table-full test leave the tables unchanged; after that the statement keeps
// its block number even if it fails.
void SPS_PARSE_STATEMENT(int& status) {
  status = 0;
  const std::string line = COMMANDLINE.str();
  const std::size_t eq = line.find('=');
  const std::size_t open = line.find('(');
  const std::size_t close = line.find(')');
  // At least one character must stand between the equals sign and the bracket, and one between the
  // brackets. A=OR() is therefore a syntax error, while A=OR( ) passes with no arguments.
  if (eq == std::string::npos || eq < 1 || open == std::string::npos || close == std::string::npos ||
      open <= eq + 1 || close <= open + 1) {
    status = SPS_ERR_SYNTAX;
    return;
  }
  std::string name = left_adjusted(line.substr(0, std::min<std::size_t>(eq, 100)));
  if (name.empty()) {
    status = SPS_ERR_SYNTAX;
    return;
  }
  if (!char_blank_at(name, 8)) {
    status = SPS_ERR_NAME_LENGTH;
    return;
  }
  upper(name);
  std::string keyword = left_adjusted(line.substr(eq + 1, std::min<std::size_t>(open - eq - 1, 100)));
  if (keyword.empty()) {
    status = SPS_ERR_SYNTAX;
    return;
  }
  if (!char_blank_at(keyword, 8)) {
    status = SPS_ERR_COMMAND;
    return;
  }
  upper(keyword);
  if (NCMD >= SPS_CMD_CAPACITY) {
    status = SPS_ERR_FULL;
    return;
  }
  ++NCMD;
  CMD_REC& b = CMD(NCMD);
  b.NAME = name.substr(0, 8);
  b.KEYWORD = keyword.substr(0, 8);

  std::string args = line.substr(open + 1, std::min<std::size_t>(close - open - 1, 200));
  // With commas turned into blanks, both separate arguments alike.
  std::replace(args.begin(), args.end(), ',', ' ');
  args = left_adjusted(args);
  NARG = 0;
  // Old arguments must go first: the count below stops at the first blank entry, so leftovers from
  // a longer statement would be counted.
  for (auto& a : ARG) a = "";
  std::array<rt::Target, SPS_MAX_ARGS> targets{
      rt::Target::of(ARG[1]),  rt::Target::of(ARG[2]),  rt::Target::of(ARG[3]),  rt::Target::of(ARG[4]),
      rt::Target::of(ARG[5]),  rt::Target::of(ARG[6]),  rt::Target::of(ARG[7]),  rt::Target::of(ARG[8]),
      rt::Target::of(ARG[9]),  rt::Target::of(ARG[10]), rt::Target::of(ARG[11]), rt::Target::of(ARG[12]),
      rt::Target::of(ARG[13]), rt::Target::of(ARG[14]), rt::Target::of(ARG[15]), rt::Target::of(ARG[16]),
      rt::Target::of(ARG[17]), rt::Target::of(ARG[18]), rt::Target::of(ARG[19]), rt::Target::of(ARG[20])};
  const int io = rt::LIST_READ(args, targets);
  // Running out of text is the normal end, since a statement may have fewer than twenty arguments.
  if (io != rt::IOSTAT_OK && io != rt::IOSTAT_END) {
    status = SPS_ERR_ARGS_UNREADABLE;
    return;
  }
  for (int i = 1; i <= SPS_MAX_ARGS; ++i) {
    if (ARG[static_cast<std::size_t>(i)].blank()) break;
    std::string a = left_adjusted(ARG[static_cast<std::size_t>(i)].view());
    // Upper case here lets block names and quantity names be compared exactly later on.
    upper(a);
    ARG[static_cast<std::size_t>(i)] = a;
    NARG = i;
  }
  // Comes last because the block's DEFINE reads ARG and NARG; its status becomes the result of the
  // statement.
  SPS_BLOCK_DISPATCH(SPS_MODE_DEFINE, b.KEYWORD, NCMD, status);
}

void SPS_CLOSE_SCHEME(int& status) {
  status = 0;
  // The next scheme needs an entry, even if it stays empty, because its FIRST marks where this one
  // ends.
  if (NSPS >= SPS_CAPACITY) {
    status = SPS_ERR_FULL;
    return;
  }
  ++NSPS;
  // If the scheme being closed has blocks 1 to 5, the next starts at 6. This is set before the
  // checks, so a scheme that fails them still has its end marked.
  SPS[static_cast<std::size_t>(NSPS)].FIRST = NCMD + 1;
  const int k = NSPS - 1;
  const int first = SPS[static_cast<std::size_t>(k)].FIRST;
  const int last = NCMD;
  // Every later definition of a name is paired with its first, in the order
  // a pairwise scan meets those pairs: a name defined n times gives n - 1
  // lines, not the n(n - 1)/2 of every pair, so no file makes the messages
  // grow as its square.
  std::unordered_map<std::string, std::vector<int>> by_name;
  for (int i = first; i <= last; ++i) by_name[CMD(i).NAME.str()].push_back(i);
  for (int i = first; i <= last; ++i) {
    const auto& same = by_name[CMD(i).NAME.str()];
    // Names are reported from their first block only: a name at 2, 5 and 9 gives the pairs 2 and
    // 5, then 2 and 9.
    if (same.front() != i) continue;
    for (std::size_t n = 1; n < same.size(); ++n) {
      MSG_LINE("Error(UDSPS): Var name duplicity at lines " + statement_number(i) + " and " + statement_number(same[n]));
      status = SPS_ERR_DUPLICATE;
    }
  }
  if (status != 0) return;
  // The order matters: names must be unique before inputs are looked up by name, and sorting
  // follows the block numbers found here.
  SPS_RESOLVE_INPUTS(first, status, last);
  if (status != 0) return;
  int levels = 0;
  SPS_SORT_BLOCKS(first, levels, last, status);
  SPS[static_cast<std::size_t>(k)].NLEV = levels;
}

void SPS_RESOLVE_INPUTS(int first, int& status, int last) {
  status = 0;
  // The first two blocks of each name: a block never finds itself, so the
  // second stands in when the first is the block asking.
  std::unordered_map<std::string, std::pair<int, int>> by_name;
  // The whole scheme is indexed before any input is looked up, so a statement may use a block
  // defined further down.
  for (int c = first; c <= last; ++c) {
    auto [it, fresh] = by_name.try_emplace(CMD(c).NAME.str(), c, 0);
    if (!fresh && it->second.second == 0) it->second.second = c;
  }
  for (int b = first; b <= last; ++b) {
    CMD_REC& r = CMD(b);
    const int n = std::clamp(r.NINP, 0, SPS_MAX_INPUTS);
    for (int i = 1; i <= n; ++i) {
      r.INPIDX[static_cast<std::size_t>(i)] = 0;
      const auto it = by_name.find(r.INPNM[static_cast<std::size_t>(i)].str());
      if (it != by_name.end()) {
        // When a block names itself and no other block has that name, this gives 0 and the input
        // is reported as not found.
        const int c = it->second.first != b ? it->second.first : it->second.second;
        r.INPIDX[static_cast<std::size_t>(i)] = c;
      }
      if (r.INPIDX[static_cast<std::size_t>(i)] == 0) {
        MSG_LINE("Error(UDSPS): Input var not found at command " + statement_number(b));
        status = SPS_ERR_INPUT;
        return;
      }
    }
  }
}

// Gives each block a level by repeated passes, placing a block once its inputs have levels. With A
// reading B and C, B reading C, and C a constant, written in the order A, B, C: C starts at 1, B
// gets 2 in the first pass and A gets 3 in the next.
void SPS_SORT_BLOCKS(int first, int& levels, int last, int& status) {
  status = 0;
  const int n = last - first + 1;
  // Reports the highest level handed out, which stays 1 when no block had to be placed.
  levels = 1;
  int level = 1;
  for (;;) {
    ++level;
    bool progress = false;
    bool pending = false;
    if (level <= n) {
      for (int b = first; b <= last; ++b) {
        CMD_REC& r = CMD(b);
        if (r.LEVEL != 0) continue;
        bool ready = true;
        const int m = std::clamp(r.NINP, 0, SPS_MAX_INPUTS);
        // An input placed earlier in this same pass counts as ready, so a block can share the
        // level of an input written above it. Blocks of one level must therefore be run in
        // statement order.
        for (int i = 1; i <= m && ready; ++i) ready = CMD(r.INPIDX[static_cast<std::size_t>(i)]).LEVEL != 0;
        if (ready) {
          r.LEVEL = level;
          levels = level;
          progress = true;
        } else {
          pending = true;
        }
      }
      if (!pending) return;
    }
    // A pass that levelled nothing never will: the inputs form a cycle.
    if (level > n || !progress) {
      MSG_LINE("Error(UDSPS): Unable to sort SPS between lines " + statement_number(first) + " and " +
               statement_number(last));
      status = SPS_ERR_SORT;
      return;
    }
  }
}

void SPS_READ_MESSAGE(int line, int status) {
  // The line in its four columns (three for a syntax error); a wider number
  // fills its field with asterisks.
  const std::string at = rt::FMT("(I4)", {line});
  switch (status) {
    case SPS_ERR_COMMAND:
      MSG_LINE("Error(UDSPS): Unrecognized command at line " + at);
      break;
    case SPS_ERR_PARAMETER:
      MSG_LINE("Error(UDSPS): Unrecognized parameter at line " + at);
      break;
    case SPS_ERR_SYNTAX:
      MSG_LINE("Error(UDSPS): Sintax error at line " + rt::FMT("(I3)", {line}));
      break;
    case SPS_ERR_NAME_LENGTH:
      MSG_LINE("Error(UDSPS): Name had more than 8 characters at line " + at);
      break;
    case SPS_ERR_BUS:
      MSG_LINE("Error(UDSPS): Bus not found at line " + at);
      break;
    case SPS_ERR_ARG_COUNT:
      MSG_LINE("Error(UDSPS): Wrong number of parameters at line " + at);
      break;
    case SPS_ERR_FULL:
      MSG_LINE("Error(UDSPS): More statements or schemes than the tables hold at line " + at);
      break;
    case SPS_ERR_ARGS_UNREADABLE:
      MSG_LINE("Error(UDSPS): Cannot read line " + at);
      break;
    case SPS_ERR_VALUE:
      MSG_LINE("Error(UDSPS): " + SPS_VALUE_FAULT + " at line " + at);
      // The text is cleared once printed so that it cannot appear again with a later fault.
      SPS_VALUE_FAULT.clear();
      break;
    // Duplicate names, unresolved inputs and sorting failures print nothing here, because their
    // messages are written where they are found.
    default:
      break;
  }
}

// After the last close an empty scheme is still open and must not be counted: two closed schemes
// leave NSPS at 3, which becomes 2.
void SPS_READ_FINISH() { NSPS = std::max(0, NSPS - 1); }

int SPS_COUNT() { return NSPS; }

int SPS_FIND_BY_NAME(std::string_view name) {
  const FText<8> key = name_key(name);
  for (int k = 1; k <= NSPS; ++k) {
    // Both names go through the same key, so case and blanks at the start do not matter. The first
    // match wins and 0 means none.
    if (name_key(SPS[static_cast<std::size_t>(k)].NAME.view()) == key) return k;
  }
  return 0;
}

FText<8> SPS_NAME_AT(int k) {
  if (k < 1 || k > NSPS) return FText<8>("Error");
  return SPS[static_cast<std::size_t>(k)].NAME;
}

int SPS_BLOCK_COUNT(int k) {
  if (k < 1 || k >= SPS_CAPACITY) return 0;
  // The entry after k supplies the end, which is why k must stay below SPS_CAPACITY. Starts of 1
  // and 6 give five blocks.
  return SPS[static_cast<std::size_t>(k) + 1].FIRST - SPS[static_cast<std::size_t>(k)].FIRST;
}

FText<8> SPS_BLOCK_NAME_AT(int k, int j) {
  if (j < 1 || k < 1 || k >= SPS_CAPACITY) return FText<8>("Error");
  // Here j counts within the scheme, so j = 3 in a scheme starting at 6 is block 8. It must stay
  // within SPS_BLOCK_COUNT(k), since the next scheme's blocks follow directly.
  return CMD(SPS[static_cast<std::size_t>(k)].FIRST + j - 1).NAME;
}

// Links a plotted variable to a block in two calls: mode 8 finds the numbers by name and sets the
// title, and mode 9 stores the value using the block number found.
void SPS_VAR_ACCESS(int mode, int& scheme, int& block, std::string_view scheme_name, std::string_view block_name) {
  if (mode == 8) {
    // Both are cleared first, so a name that is not found leaves 0, which mode 9 records as 0.0.
    scheme = 0;
    block = 0;
    const int k = SPS_FIND_BY_NAME(scheme_name);
    if (k == 0) return;
    const FText<8> key = name_key(block_name);
    const int n = SPS_BLOCK_COUNT(k);
    for (int j = 1; j <= n; ++j) {
      const int b = SPS[static_cast<std::size_t>(k)].FIRST + j - 1;
      if (name_key(CMD(b).NAME.view()) == key) {
        scheme = k;
        // This is the number in the shared block table, not the position within the scheme, so
        // mode 9 needs no scheme.
        block = b;
        PLOT_TITLE_JOIN(SPS[static_cast<std::size_t>(k)].NAME.view(), CMD(b).NAME.view());
        return;
      }
    }
  } else if (mode == 9) {
    TREND_PUT_VALUE(block < 1 ? 0.0 : CMD(block).ANAOUT);
  }
}

}  // namespace kelvora
