// Anarede cards inside a script: the ANA command (one card on its own line)
// and the card blocks (DBAR, DLIN, DSHL, DCAR, DINJ, DOPC and the DC-link
// blocks DELO, DCBA, DCNV, DCCV, DCRE). Add cards go to
// the same record parsers as the case reader, so a card changes the tables
// exactly as that record read from a file would; delete and modify cards
// become BUS, GEN, LOAD, BRANCH and HVDC lines. Every column is taken from the
// shared Anarede layouts.

#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_layout.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/groups/substation.h"
#include "network/topology/island.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "steady/dclink.h"

namespace kelvora {

// The circuit a card that changes or names a branch means by circuit 0 (a
// blank): circuit "0" where the case has a branch of that circuit between the
// two buses, as the case reader stores a blank circuit; circuit 1 otherwise.
int CARD_CIRCUIT(int from, int to, int circuit) {
  if (circuit != 0) return circuit;
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_INT(from));
  const int j = BUS_FIND_INDEX(EXTNUM_FROM_INT(to));
  if (i != 0 && j != 0 && BRANCH_FIND_BY_INDICES(i, j, ANA_ID2(0)) != 0) return 0;
  return 1;
}

namespace {

// The card parsers set no status of the script: a card they cannot read has
// been named by their own "Error reading line" message and the script goes
// on, but the run has a failed command (the headless status says so). Only a
// severe status (the store could not grow) stops it; the end record (1) is
// nothing to report.
int parser_status(int s) {
  if (MSG_IS_SEVERE(s)) return s;
  if (s != 0 && s != 1) script::note_failure();
  return 0;
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Start of every card line: comment lines and the end line ("9999"). True
// when the line is a card for the block routine.
bool card_line_start(int& status, bool& more) {
  std::string word;
  if (!script::card_first_word(status, more, word)) return false;
  if (word != "9999") return true;
  more = false;
  return false;
}

// The integer fields a block reads first (bus numbers, circuit), from the
// shared layout's columns. False when one of them is not a number.
bool read_ints(const std::string& card, const ana::Layout& l, int count, std::int32_t* out) {
  for (int k = 0; k < count; ++k) {
    double v = 0.0;
    if (!ana::READ_FIELD(card, l[k], v)) return false;
    out[k] = static_cast<std::int32_t>(v);
  }
  return true;
}

// The card again in its layout for the parser: the first `ints` fields
// (read as integers) right-justified, the operation code in column 6, the
// other fields as written, columns no field names blank, nothing after the
// last field.
std::string card_again(const std::string& card, const ana::Layout& l, int ints, const std::int32_t* values) {
  ana::Line out(l);
  for (int k = 0; k < l.size(); ++k) {
    if (k < ints) {
      out.put_int(k, values[k]);
    } else {
      const ana::Field& f = l[k];
      out.put_head(k, card.substr(static_cast<std::size_t>(f.col - 1), static_cast<std::size_t>(f.width)));
    }
  }
  std::string text = out.text();
  if (text.size() < 6) text.resize(6, ' ');
  text[5] = card[5];
  return text;
}

void run_ana(int& status, const char* kind, const std::string& text) {
  SCRPT = std::string("ANA ") + kind + "=" + text;
  SCRIPT_CMD_ANA(status);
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

// A value in the 10 columns the line reader keeps, with as many decimals as
// fit: four fixed decimals would cut a per-unit impedance or shunt taken
// from a percent or Mvar field.
std::string value10(double v) {
  for (int d = 8; d >= 0; --d) {
    std::string t = rt::FMT("(F10." + std::to_string(d) + ")", {v});
    if (t.find('*') == std::string::npos) return t;
  }
  return rt::FMT("(ES10.3)", {v});
}

std::string real_entry(const char* key, double v) { return rt::FMT("(1X,A5,' = ')", {std::string(key)}) + value10(v); }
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

namespace {

// A line added in service (state L or blank in its column) to a bus that the
// island search switched off with its island: the branch check opened the
// end at that bus, so the bus stayed out of service, and the next solution
// went without it and its load, saying nothing. The added line's ends stand
// closed and the island search brings the bus back, as a closed breaker
// does (SCRIPT_CMD_BRANCH).
void join_added_line(int k, std::string_view card) {
  const ana::Field& state = ana::DLIN[ana::dlin::STATE];
  const std::size_t at = static_cast<std::size_t>(state.col - 1);
  const char c = at < card.size() ? card[at] : ' ';
  if (c != 'L' && c != 'l' && c != ' ') return;
  BRANCH_REC& b = BRANCH[k];
  const int from = BUS_FIND_INDEX(b.FROMBUS), to = BUS_FIND_INDEX(b.TOBUS);
  if (from == 0 || to == 0) return;
  const bool from_off = !IS_TRUE(BUS[from].STATUS), to_off = !IS_TRUE(BUS[to].STATUS);
  if (!from_off && !to_off) return;
  b.BRKF = L_TRUE;
  b.BRKT = L_TRUE;
  int islands = 0;
  NETWORK_ISLAND_CHECK(islands);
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
    const int before = BRANCH_COUNT;
    status = parser_status(ANA_PARSE_DLIN(card, n));
    BRANCH_LINK_ALL();
    AREA_REBUILD_LINKS();
    SUBST_REBUILD_LINKS();
    if (BRANCH_COUNT > before) join_added_line(BRANCH_COUNT, card);
  } else if (key == "DSHL") {
    status = parser_status(ANA_PARSE_DSHL(card, n));
  } else if (key == "DCAR") {
    status = parser_status(ANA_PARSE_DCAR(card, n, false));
  } else if (key == "DINJ") {
    status = parser_status(ANA_PARSE_DINJ(card, n));
  } else if (key == "DOPC") {
    status = parser_status(ANA_PARSE_DOPC(card, n));
  } else {
    // The script goes on; the line was refused, a failed command.
    MSG_LINE("Error(Script): Anarede command not recognized at line " + script::line_i4());
    script::note_failure();
  }
}

void SCRIPT_BLOCK_DBAR(int& status, bool& more) {
  if (!card_line_start(status, more)) return;
  std::string card = script::line_columns(1, 80);
  std::int32_t bus = 0;
  if (rt::FORMAT_READ(card, "(I4)", std::vector<rt::Target>{rt::Target::of(bus)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  switch (operation(card[5])) {
    case Op::ADD:
      run_ana(status, "DBAR", card_again(card, ana::DBAR, 1, &bus));
      break;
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

// ---------------------------------------------------------------- DLIN, DSHL

namespace {

// The stored branch a card names, 0 when there is none.
int card_branch(int from, int to, int circuit) {
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_INT(from));
  const int j = BUS_FIND_INDEX(EXTNUM_FROM_INT(to));
  return i == 0 || j == 0 ? 0 : BRANCH_FIND_BY_INDICES(i, j, ANA_ID2(circuit));
}

std::string branch_head(int from, int to, int circuit) {
  return rt::FMT("('BRANCH  ',I4,1X,I4,1X,I2)", {from, to, circuit});
}

void run_branch(int& status, const std::string& line) {
  SCRPT = line;
  SCRIPT_CMD_BRANCH(status);
}

// Entries of one command line, sent three at a time.
struct CommandLine {
  CommandLine(void (*runner)(int& status, const std::string& line), std::string command)
      : run(runner), head(std::move(command)) {}

  void (*run)(int& status, const std::string& line);
  std::string head;
  std::string entries;
  int count = 0;

  void send(int& status) {
    if (count == 0) return;
    run(status, head + entries);
    entries.clear();
    count = 0;
  }
  void add(int& status, std::string entry, std::size_t width = 20) {
    if (count == 3) send(status);
    entry.resize(width, ' ');
    entries += entry;
    ++count;
  }
};

// The keyword left-justified in its 6 columns: A6 of the bare keyword would
// put "R" at the right.
std::string branch_entry(const char* key, double v) {
  return rt::FMT("(1X,A6,' = ')", {FText<6>(key)}) + value10(v);
}

enum class BranchValue { PERCENT, MVAR, PLAIN, RATING, CONTROL };

struct BranchField {
  int field;  // ana::dlin index
  const char* key;
  BranchValue value;
};

// Column order from column 18. Each field is read by the layout's rules
// (implied decimals included) and converted as the case reader converts it.
const BranchField kDlinModify[] = {
    {ana::dlin::R, "R", BranchValue::PERCENT},         {ana::dlin::X, "X", BranchValue::PERCENT},
    {ana::dlin::B, "BSH", BranchValue::MVAR},          {ana::dlin::TAP, "TAP", BranchValue::PLAIN},
    {ana::dlin::TAPMIN, "TAPMIN", BranchValue::PLAIN}, {ana::dlin::TAPMAX, "TAPMAX", BranchValue::PLAIN},
    {ana::dlin::PHASE, "DEF", BranchValue::PLAIN},     {ana::dlin::CTRL, "BC", BranchValue::CONTROL},
    {ana::dlin::NORMAL, "NORMAL", BranchValue::RATING}, {ana::dlin::EMERG, "OVERL", BranchValue::RATING},
};

bool blank_field(const std::string& card, const ana::Field& f) {
  return blank(std::string_view(card).substr(static_cast<std::size_t>(f.col - 1), static_cast<std::size_t>(f.width)));
}

void dlin_modify(int& status, int from, int to, int circuit, const std::string& card) {
  CommandLine line(run_branch, branch_head(from, to, CARD_CIRCUIT(from, to, circuit)));
  const char state = card[ana::DLIN[ana::dlin::STATE].col - 1];
  if (state != ' ') {
    line.add(status, state == 'D' || state == 'd' ? " BRKF = O  BRKT = O" : " BRKF = C  BRKT = C");
  }
  for (const BranchField& f : kDlinModify) {
    const ana::Field& col = ana::DLIN[f.field];
    if (blank_field(card, col)) continue;
    double v = 0.0;
    // A rating is the number as written in its columns, a decimal point
    // allowed, where the case reader takes a whole number.
    const ana::Field as_read = f.value == BranchValue::RATING ? ana::Field{col.col, col.width, ana::Edit::F, 0} : col;
    if (!ana::READ_FIELD(card, as_read, v)) {
      status = status::READ_ERROR;
      return;
    }
    status = 0;
    switch (f.value) {
      case BranchValue::PERCENT: line.add(status, branch_entry(f.key, v / 100.0)); break;
      case BranchValue::MVAR: line.add(status, branch_entry(f.key, v / SYSTEM_MVA_BASE)); break;
      case BranchValue::PLAIN:
      case BranchValue::RATING: line.add(status, branch_entry(f.key, v)); break;
      case BranchValue::CONTROL: {
        // A negative controlled bus is on the to side.
        const int n = static_cast<int>(v);
        line.add(status, rt::FMT("(' BC = ',I5,' SIDE = ',I1)", {n < 0 ? -n : n, n < 0 ? 2 : 1}));
        break;
      }
    }
  }
  line.send(status);
}

// Line-end shunts in per unit at the ends of the stored branch (a card may
// name it from either end), each given shunt in service, as the case reader
// sets them; a delete card clears both as a branch read without them.
void dshl_change(int& status, int from, int to, int circuit, const std::string& card, bool del) {
  // A delete card names the circuit as read.
  const int c = del ? circuit : CARD_CIRCUIT(from, to, circuit);
  const int k = card_branch(from, to, c);
  const bool reversed = k != 0 && BRANCH[k].FROMBUS.main != from;
  const char* keys[2][2] = {{"BSHTFR", "SHTFST"}, {"BSHTTO", "SHTTST"}};
  const int fields[2] = {ana::dshl::BFROM, ana::dshl::BTO};
  CommandLine line(run_branch, branch_head(from, to, c));
  for (int end = 0; end < 2; ++end) {
    const int e = reversed ? 1 - end : end;
    if (del) {
      line.entries += std::string(" ") + keys[e][0] + " = 0 " + keys[e][1] + " = F";
      continue;
    }
    const ana::Field& col = ana::DSHL[fields[end]];
    if (blank_field(card, col)) continue;
    double v = 0.0;
    if (!ana::READ_FIELD(card, col, v)) {
      status = status::READ_ERROR;
      return;
    }
    line.entries += " " + branch_entry(keys[e][0], v / SYSTEM_MVA_BASE) + " " + keys[e][1] + " = T";
  }
  if (line.entries.empty()) return;
  status = 0;
  run_branch(status, line.head + line.entries);
}

// Start of a branch card: the end line, comments, the two bus numbers and
// the circuit. False when the card ends there.
bool branch_card(int& status, bool& more, const ana::Layout& l, std::string& card, std::int32_t (&ints)[3]) {
  if (!card_line_start(status, more)) return false;
  card = script::line_columns(1, 80);
  if (!read_ints(card, l, 3, ints)) {
    status = status::READ_ERROR;
    return false;
  }
  return true;
}

// DCAR, DINJ and DOPC cards go whole (cut to their columns) to their parser.
void pass_through(int& status, bool& more, const char* kind, int columns_passed) {
  if (!card_line_start(status, more)) return;
  run_ana(status, kind, script::line_columns(1, columns_passed));
}

}  // namespace

void SCRIPT_BLOCK_DLIN(int& status, bool& more) {
  std::string card;
  std::int32_t n[3] = {};
  if (!branch_card(status, more, ana::DLIN, card, n)) return;
  switch (operation(card[5])) {
    case Op::ADD:
      run_ana(status, "DLIN", card_again(card, ana::DLIN, 3, n));
      break;
    case Op::DEL:
      run_branch(status, branch_head(n[0], n[1], n[2]) + " DEL");
      break;
    case Op::MODIFY:
      dlin_modify(status, n[0], n[1], n[2], card);
      break;
    case Op::IGNORE:
      break;
  }
}

void SCRIPT_BLOCK_DSHL(int& status, bool& more) {
  std::string card;
  std::int32_t n[3] = {};
  if (!branch_card(status, more, ana::DSHL, card, n)) return;
  switch (operation(card[5])) {
    case Op::ADD:
      run_ana(status, "DSHL", card_again(card, ana::DSHL, 3, n));
      break;
    case Op::DEL:
    case Op::MODIFY:
      dshl_change(status, n[0], n[1], n[2], card, operation(card[5]) == Op::DEL);
      break;
    case Op::IGNORE:
      break;
  }
}

void SCRIPT_BLOCK_DCAR(int& status, bool& more) { pass_through(status, more, "DCAR", 70); }
void SCRIPT_BLOCK_DINJ(int& status, bool& more) { pass_through(status, more, "DINJ", 35); }
void SCRIPT_BLOCK_DOPC(int& status, bool& more) { pass_through(status, more, "DOPC", 69); }

// ---------------------------------------------------------------- DC links

namespace {

// The pole a DC card names, as the HVDC command names it.
struct DcPole {
  int rectifier = 0, inverter = 0;
  FText<2> circuit;
};

std::string hvdc_head(const DcPole& p) {
  return rt::FMT("('HVDC  ',2(I4,1X),1X,A2)", {p.rectifier, p.inverter, p.circuit});
}

void run_hvdc(int& status, const std::string& line) {
  SCRPT = line;
  SCRIPT_CMD_HVDC(status);
}

void dc_delete(int& status, const DcPole& p) { run_hvdc(status, hvdc_head(p) + " DEL"); }

// An HVDC keyword entry: 8 columns for the keywords the command knows.
std::string hvdc_entry(const std::string& key, const std::string& value) {
  return rt::FMT("(1X,A8,' = ')", {key}) + value;
}

// A DC card's number (columns 1-4) and the field reader of its layout.
bool dc_number(int& status, const std::string& card, const ana::Layout& l, std::int32_t& n) {
  if (read_ints(card, l, 1, &n)) return true;
  status = status::READ_ERROR;
  return false;
}

// One numeric modify field by the layout's rules; false (status 7000) when
// it cannot be read, true with `given` false when it is blank.
bool dc_field(int& status, const std::string& card, const ana::Field& f, bool& given, double& v) {
  given = !blank_field(card, f);
  if (!given) return true;
  if (ana::READ_FIELD(card, f, v)) {
    status = 0;
    return true;
  }
  status = status::READ_ERROR;
  return false;
}

// The DC link of a converter: the link of its DC bus.
int converter_link(int converter) {
  const int c = ANA_DC_CONVERTER_ENTRY(converter);
  const int b = c != 0 ? ANA_DC_BUS_ENTRY(DCNV[c].DC) : 0;
  return b != 0 ? DCBA[b].LINK : 0;
}

// Add cards of DC data are not taken by the ANA command: it says so.
void dc_add(int& status, const char* kind, const std::string& card) { run_ana(status, kind, card.substr(0, 80)); }

void card_dcre(int& status, const std::string& card) {
  std::int32_t bus = 0;
  if (!dc_number(status, card, ana::DCBA, bus)) return;
  const char option = card[5];
  std::vector<int> signs;
  if (option == 'B' || option == 'b' || option == ' ') signs = {+1, -1};
  if (option == 'P' || option == 'p') signs = {+1};
  if (option == 'N' || option == 'n') signs = {-1};
  for (const int sign : signs) {
    // The DC bus of that polarity names its link, whose pole goes.
    for (int e = 1; e <= DCBA.count(); ++e) {
      const AnaDcba& b = DCBA[e];
      if (b.NUM != bus || !((b.POL == '+' && sign > 0) || (b.POL == '-' && sign < 0))) continue;
      DcPole p;
      if (ANA_FIND_DC_BUS(b.LINK, sign, p.rectifier, p.inverter, p.circuit)) dc_delete(status, p);
      break;
    }
  }
}

void card_delo(int& status, const std::string& card) {
  std::int32_t link = 0;
  if (!dc_number(status, card, ana::DELO, link)) return;
  // The pole built for the link carries the link number as its circuit.
  const int k = DCPOLE_FIND_BY_CIRCUIT(ANA_ID2(link));
  if (k == 0) return;
  DcPole p;
  EXTNUM rec, inv;
  DCPOLE_GET_BUSES_CIRCUIT(k, rec, inv, p.circuit);
  p.rectifier = rec.main;
  p.inverter = inv.main;
  switch (operation(card[5])) {
    case Op::ADD: dc_add(status, "DELO", card); break;
    case Op::DEL: dc_delete(status, p); break;
    default: break;
  }
}

void card_dcba(int& status, const std::string& card) {
  std::int32_t bus = 0;
  if (!dc_number(status, card, ana::DCBA, bus)) return;
  DcPole p;
  if (!ANA_FIND_DC_LINK(bus, p.rectifier, p.inverter, p.circuit)) return;
  switch (operation(card[5])) {
    case Op::ADD: dc_add(status, "DCBA", card); break;
    case Op::DEL: dc_delete(status, p); break;
    case Op::MODIFY: {
      bool given = false;
      double v = 0.0;
      if (!dc_field(status, card, ana::DCBA[ana::dcba::V], given, v)) return;
      if (!given) return;
      CommandLine line(run_hvdc, hvdc_head(p));
      line.add(status, hvdc_entry("VD", value10(v)), 22);
      line.send(status);
      if (status != 0) return;
      AnaDcba& record = DCBA[ANA_DC_BUS_ENTRY(bus)];
      record.V = v;
      ANA_DC_RESTATE(record.LINK, ANA_DC_BUS_VOLTAGE);
      break;
    }
    case Op::IGNORE: break;
  }
}

void card_dcnv(int& status, const std::string& card) {
  std::int32_t converter = 0;
  if (!dc_number(status, card, ana::DCNV, converter)) return;
  DcPole p;
  bool control = false, rectifier = false;
  if (!ANA_FIND_DC_CONVERTER(converter, p.rectifier, p.inverter, p.circuit, control, rectifier)) return;
  switch (operation(card[5])) {
    case Op::ADD: dc_add(status, "DCNV", card); break;
    case Op::DEL: dc_delete(status, p); break;
    case Op::MODIFY: {
      bool given = false;
      double v = 0.0;
      if (!dc_field(status, card, ana::DCNV[ana::dcnv::BRIDGES], given, v)) return;
      if (!given) return;
      CommandLine line(run_hvdc, hvdc_head(p));
      line.add(status, hvdc_entry("NCONV", rt::FMT("(I1)", {static_cast<int>(v)})), 22);
      line.send(status);
      if (status != 0) return;
      DCNV[ANA_DC_CONVERTER_ENTRY(converter)].BRIDGES = static_cast<std::int32_t>(v);
      ANA_DC_RESTATE(converter_link(converter), ANA_DC_BRIDGES);
      break;
    }
    case Op::IGNORE: break;
  }
}

void dccv_modify(int& status, const std::string& card, const DcPole& p, int converter, bool control,
                 bool rectifier) {
  CommandLine line(run_hvdc, hvdc_head(p));
  // The control record as a file with this card's fields would hold it.
  AnaDccv record = DCCV[ANA_DC_CONTROL_ENTRY(converter)];
  const char mode = card[ana::DCCV[ana::dccv::CTRL].col - 1];
  if (mode != ' ') record.CTRL = mode;
  if (mode == 'P' || mode == 'p') line.add(status, hvdc_entry("MODE", rectifier ? "3" : "1"), 22);
  if (mode == 'C' || mode == 'c') line.add(status, hvdc_entry("MODE", rectifier ? "4" : "2"), 22);
  // The tap limits go in as the case reader enters them: the lowest ratio
  // is the reciprocal of the pole's highest, and the other way round.
  struct F {
    int field;
    const char* rect;
    const char* inv;
    double AnaDccv::*in_record;
  };
  const F fields[] = {
      {ana::dccv::SET, control ? "PD" : "ID", control ? "PD" : "ID", &AnaDccv::SET},
      {ana::dccv::R2, "IMARG", "IMARG", &AnaDccv::R2},
      {ana::dccv::ANGLE, "ALFA", "GAMA", &AnaDccv::ANGLE},
      {ana::dccv::ANGMIN, "ALFAMIN", "GAMAMIN", &AnaDccv::ANGMIN},
      {ana::dccv::ANGMAX, "ALFAMAX", "GAMAMAX", &AnaDccv::ANGMAX},
      {ana::dccv::TAPMIN, "TAPRMAXR", "TAPRMAXI", &AnaDccv::TAPMIN},
      {ana::dccv::TAPMAX, "TAPMINR", "TAPMINI", &AnaDccv::TAPMAX},
      {ana::dccv::VMIN, "VCCMIN", "VCCMIN", &AnaDccv::VMIN},
  };
  for (const F& f : fields) {
    bool given = false;
    double v = 0.0;
    if (!dc_field(status, card, ana::DCCV[f.field], given, v)) return;
    if (!given) continue;
    record.*(f.in_record) = v;
    if (f.field == ana::dccv::R2) v /= 100.0;
    if (f.field == ana::dccv::VMIN) {
      // The pole holds its minimum voltage on its own scheduled voltage, as
      // the case reader puts it.
      const int k = DCPOLE_FIND_BY_CIRCUIT(p.circuit);
      if (k != 0) v *= P1[k].VD;
    }
    line.add(status, hvdc_entry(rectifier ? f.rect : f.inv, value10(v)), 22);
  }
  line.send(status);
  if (status != 0) return;
  // The pole then follows the records as a read of them gives it: the mode
  // from both control letters, the order at the end that holds the voltage,
  // the angles' copies, the minimum voltage of the controlling end.
  DCCV[ANA_DC_CONTROL_ENTRY(converter)] = record;
  ANA_DC_RESTATE(converter_link(converter), ANA_DC_CONTROLS);
}

void card_dccv(int& status, const std::string& card) {
  std::int32_t converter = 0;
  if (!dc_number(status, card, ana::DCCV, converter)) return;
  DcPole p;
  bool control = false, rectifier = false;
  if (!ANA_FIND_DC_CONVERTER(converter, p.rectifier, p.inverter, p.circuit, control, rectifier)) return;
  switch (operation(card[5])) {
    case Op::ADD: dc_add(status, "DCCV", card); break;
    case Op::DEL: dc_delete(status, p); break;
    case Op::MODIFY: dccv_modify(status, card, p, converter, control, rectifier); break;
    case Op::IGNORE: break;
  }
}

}  // namespace

void SCRIPT_BLOCK_DC(const FText<4>& keyword, int& status, bool& more) {
  if (!card_line_start(status, more)) return;
  const std::string card = script::line_columns(1, 80);
  const std::string k = script::upper(keyword.trimmed());
  if (k == "DCRE") card_dcre(status, card);
  else if (k == "DELO") card_delo(status, card);
  else if (k == "DCBA") card_dcba(status, card);
  else if (k == "DCNV") card_dcnv(status, card);
  else if (k == "DCCV") card_dccv(status, card);
}

// ---------------------------------------------------------------- card lines

namespace script {

std::string line_columns(int first, int width) {
  const std::string_view line = SCRPT.view();
  const auto from = static_cast<std::size_t>(first - 1);
  std::string s = from < line.size() ? std::string(line.substr(from, static_cast<std::size_t>(width))) : "";
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

bool card_first_word(int& status, bool& more, std::string& word) {
  status = 0;
  more = true;
  if (!SCRIPT_CARD_NOT_COMMENT()) return false;
  FText<4> w;
  if (list_read(SCRPT.view(), {rt::Target::of(w)}) != 0 || w.blank()) {
    status = status::READ_ERROR;
    return false;
  }
  word = upper(left_adjusted(w.view()));
  return true;
}

}  // namespace script

}  // namespace kelvora
