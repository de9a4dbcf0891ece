// Anarede cards inside a script: the ANA command (one card on its own line)
// and the DBAR bus card block. Add cards go to the same record parsers as the
// case reader, so a card changes the tables exactly as that record read from
// a file would; delete and modify cards become BUS, GEN and LOAD lines.

#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "files/anarede.h"
#include "files/anarede_layout.h"
#include "files/case_slots.h"
#include "network/area.h"
#include "network/branch.h"
#include "network/case_base.h"
#include "network/substation.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

namespace {

// A parser's 7000 (card that cannot be read, or a severe store status) stops
// the script at that line; its end record (1) is nothing to report.
int parser_status(int s) { return s == 1 ? 0 : s; }

// Columns first..first+width-1 of the current line, 1-based.
std::string columns(int first, int width) {
  const std::string_view line = SCRPT.view();
  const std::size_t from = static_cast<std::size_t>(first - 1);
  if (from >= line.size()) return std::string(static_cast<std::size_t>(width), ' ');
  std::string s(line.substr(from, static_cast<std::size_t>(width)));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Start of every card line: comment lines and the end line ("9999"). True
// when the line is a card for the block routine.
bool card_line_start(int& status, bool& more) {
  status = 0;
  more = true;
  if (!SCRIPT_CARD_NOT_COMMENT()) return false;
  FText<4> word;
  if (script::list_read(SCRPT.view(), {rt::Target::of(word)}) != 0 || word.blank()) {
    status = status::READ_ERROR;
    return false;
  }
  if (script::upper(script::left_adjusted(word.view())) == "9999") {
    more = false;
    return false;
  }
  return true;
}

enum class Op { ADD, DEL, MODIFY, IGNORE };

Op operation(char c) {
  switch (c) {
    case ' ': case 'A': case 'a': case '0': return Op::ADD;
    case 'E': case 'e': case '1': return Op::DEL;
    case 'M': case 'm': case '2': return Op::MODIFY;
    default: return Op::IGNORE;
  }
}

// The pending keyword entries of one modify card, sent as one command line.
enum class Kind { NONE, BUS, GEN, LOAD, NOT_APPLIED };

struct Pending {
  int bus = 0;
  Kind kind = Kind::NONE;
  std::string entries[4];
  int count = 0;

  void send(int& status) {
    if (count == 0) return;
    std::string head;
    switch (kind) {
      case Kind::BUS: head = "BUS  "; break;
      case Kind::GEN: head = "GEN  "; break;
      case Kind::LOAD: head = "LOAD "; break;
      default: head = "!GEN "; break;
    }
    std::string line = head + rt::FMT("(I4)", {bus});
    for (int k = 0; k < count; ++k) line += entries[k];
    SCRPT = line;
    count = 0;
    switch (kind) {
      case Kind::BUS: SCRIPT_CMD_BUS(status); break;
      case Kind::GEN: SCRIPT_CMD_GEN(status); break;
      case Kind::LOAD: SCRIPT_CMD_LOAD(status); break;
      default: break;  // the reactive limits and controlled bus change nothing
    }
  }

  void add(int& status, Kind k, std::string entry) {
    if (count == 4 || (count > 0 && kind != k)) send(status);
    kind = k;
    entry.resize(20, ' ');
    entries[count++] = std::move(entry);
  }
};

std::string real_entry(const char* key, double v) { return rt::FMT("(1X,A5,' = ',F10.4)", {std::string(key), v}); }
std::string int_entry(const char* key, int v) { return rt::FMT("(1X,A5,' = ',I4)", {std::string(key), v}); }

enum class Value { REAL, INT, VOLTAGE, SHUNT };

struct ModifyField {
  int field;  // ana::dbar index
  const char* key;
  Kind kind;
  Value value;
};

// Column order; both voltage fields take the layout's implied decimals.
const ModifyField kDbarModify[] = {
    {ana::dbar::V, "V", Kind::GEN, Value::VOLTAGE},      {ana::dbar::ANGLE, "Ang", Kind::BUS, Value::REAL},
    {ana::dbar::PG, "PG", Kind::GEN, Value::REAL},       {ana::dbar::QG, "QG", Kind::NOT_APPLIED, Value::REAL},
    {ana::dbar::QMIN, "QMIN", Kind::NOT_APPLIED, Value::REAL},
    {ana::dbar::QMAX, "QMAX", Kind::NOT_APPLIED, Value::REAL},
    {ana::dbar::CTRL, "CB", Kind::NOT_APPLIED, Value::INT},
    {ana::dbar::PL, "PL", Kind::LOAD, Value::REAL},      {ana::dbar::QL, "QL", Kind::LOAD, Value::REAL},
    {ana::dbar::BSH, "BSHT", Kind::BUS, Value::SHUNT},   {ana::dbar::AREANUM, "AREA", Kind::BUS, Value::INT},
    {ana::dbar::VLOAD, "V", Kind::GEN, Value::VOLTAGE},
};

void dbar_modify(int& status, int bus, const std::string& card) {
  Pending p;
  p.bus = bus;
  for (const ModifyField& f : kDbarModify) {
    const ana::Field& col = ana::DBAR[f.field];
    std::string text = card.substr(static_cast<std::size_t>(col.col - 1), static_cast<std::size_t>(col.width));
    if (blank(text)) continue;
    status = 0;
    if (f.value == Value::INT) {
      std::int32_t v = 0;
      if (script::list_read(text, {rt::Target::of(v)}) != 0) {
        status = status::READ_ERROR;
        return;
      }
      p.add(status, f.kind, int_entry(f.key, v));
      continue;
    }
    double v = 0.0;
    if (script::list_read(text, {rt::Target::of(v)}) != 0) {
      status = status::READ_ERROR;
      return;
    }
    if (f.value == Value::VOLTAGE && text.find('.') == std::string::npos) v /= 1000.0;
    if (f.value == Value::SHUNT) v /= SYSTEM_MVA_BASE;
    p.add(status, f.kind, real_entry(f.key, v));
  }
  p.send(status);
}

}  // namespace

void SCRIPT_CMD_ANA(int& status) {
  status = 0;
  FText<4> kind;
  if (!SCRIPT_READ_CARD_NAME(status, kind)) return;
  const std::string key = kind.trimmed();
  if (key.empty()) {
    status = status::READ_ERROR;
    return;
  }
  // The kind is found without regard to case: "ana dbar=..." carries its card too.
  const std::string line = script::upper(std::string(SCRPT.view()));
  const std::size_t p = line.find(key);
  SCRIPT_ARG_TEXT = p == std::string::npos || p + 5 > line.size() ? std::string_view()
                                                                  : SCRPT.view().substr(p + 5);
  const std::string_view card = SCRIPT_ARG_TEXT.view();
  const int n = SCRIPT_LINE_NUMBER;
  if (key == "DBAR") {
    status = parser_status(ANA_PARSE_DBAR(card, n));
  } else if (key == "DLIN") {
    status = parser_status(ANA_PARSE_DLIN(card, n));
    BRANCH_LINK_ALL();
    AREA_REBUILD_LINKS();
    SUBST_REBUILD_LINKS();
  } else if (key == "DSHL") {
    status = parser_status(ANA_PARSE_DSHL(card, n));
  } else if (key == "DCAR") {
    status = parser_status(ANA_PARSE_DCAR(card, n, false));
  } else if (key == "DINJ") {
    status = parser_status(ANA_PARSE_DINJ(card, n));
  } else if (key == "DOPC") {
    status = parser_status(ANA_PARSE_DOPC(card, n));
  } else {
    MSG_FORMAT_LINE("('Error(Script): Anarede command not recognized at line ',I4)", {SCRIPT_LINE_NUMBER});
  }
}

void SCRIPT_BLOCK_DBAR(int& status, bool& more) {
  if (!card_line_start(status, more)) return;
  std::string card = columns(1, 80);
  std::int32_t bus = 0;
  if (rt::FORMAT_READ(card, "(I4)", std::vector<rt::Target>{rt::Target::of(bus)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  switch (operation(card[5])) {
    case Op::ADD: {
      // The card again in its layout: the number right-justified, the
      // skipped columns blank, nothing after the last field.
      const ana::Field& last = ana::DBAR[ana::DBAR.size() - 1];
      std::string text = rt::FMT("(I4)", {bus}) + " " + card[5] + " " +
                         card.substr(7, static_cast<std::size_t>(last.col + last.width - 8));
      SCRPT = "ANA DBAR=" + text;
      SCRIPT_CMD_ANA(status);
      break;
    }
    case Op::DEL:
      SCRPT = "BUS  " + rt::FMT("(I4)", {bus}) + " DEL";
      SCRIPT_CMD_BUS(status);
      break;
    case Op::MODIFY:
      dbar_modify(status, bus, card);
      break;
    case Op::IGNORE:
      break;
  }
}

// ---------------------------------------------------------------- block undo

namespace script {

// The line of the keyword that opened the block, for the undo message.
int g_block_line = 0;

bool card_block_begin(int& status) {
  g_block_line = SCRIPT_LINE_NUMBER;
  CASE_BACKUP_ALL(status);
  if (status == 0) return true;
  MSG_FORMAT_LINE("('Error(Script): Line(',I4,') No room to keep the case before the card block')",
                  {SCRIPT_LINE_NUMBER});
  return false;
}

void card_block_undo() {
  int s = 0;
  CASE_RESTORE_ALL(s);
  BRANCH_LINK_ALL();
  AREA_REBUILD_LINKS();
  SUBST_REBUILD_LINKS();
  MSG_FORMAT_LINE("('Info(Script): Case restored as before the card block of line ',I4)", {g_block_line});
}

}  // namespace script

}  // namespace kelvora
