// Definition card blocks of a script: DBTB (bus voltages with their limits)
// and DFTB, DPGE, DQGE (branch flows, active and reactive generation, with
// sums of them) become user-defined tables and variables, through the same
// card parsers that read a definitions file.

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "platform/rt/rt.h"
#include "reports/udt.h"
#include "reports/udv.h"
#include "script/script.h"
#include "script/script_internal.h"

namespace kelvora {

namespace {

// Blocks of each kind opened in the current run; they number the tables.
int g_dbtb = 0, g_dftb = 0, g_dpge = 0, g_dqge = 0;

// The table the open DBTB block adds its columns to.
UDT_REC g_dbtb_table;

// Work entries of a DFTB, DPGE or DQGE block, one per card.
struct SumEntry {
  double factor = 0.0;
  int bf = 0, bt = 0, cn = 0;
  double vmx = 0.0;
  int udvindex = 0;
};

enum class Sum { DFTB, DPGE, DQGE };

struct SumBlock {
  std::vector<SumEntry> entries;
  std::vector<std::string> names;  // by sum number, 1-based (index 0 unused)
  int terms = 0, udvs = 0, last_group = 0;
};
SumBlock g_sum;

const char* element_code(Sum k) { return k == Sum::DFTB ? "PFLOW" : k == Sum::DPGE ? "PG" : "QG"; }
const char* table_prefix(Sum k) { return k == Sum::DFTB ? "DFTB_" : k == Sum::DPGE ? "DPGE_" : "DQGE_"; }
const char* sum_prefix(Sum k) { return k == Sum::DFTB ? "UDVPF_" : k == Sum::DPGE ? "UDVPG_" : "UDVQG_"; }
int& counter(Sum k) { return k == Sum::DFTB ? g_dftb : k == Sum::DPGE ? g_dpge : g_dqge; }

std::string number3(int n) { return rt::FMT("(I3.3)", {n}).find('*') == std::string::npos ? rt::FMT("(I3.3)", {n}) : std::to_string(n); }

// The element of a component or column card.
std::string element(Sum k, const SumEntry& e) {
  if (k == Sum::DFTB) return rt::FMT("(1X,I5,1X,I5,1X,I2)", {e.bf, e.bt, e.cn});
  return rt::FMT("(I5)", {e.bf});
}

// A card for a parser, written into the script line as the parsers' reader
// of a definitions file would see it.
std::string to_line(const std::string& card) {
  SCRPT = card;
  return card;
}

// Opening steps shared by the four blocks. False with the status set when
// the block does not open.
bool open_definition_block(int& status, int& count) {
  status = 0;
  if (!script::data_loaded("PFD")) {
    status = script_status::NO_CASE;
    return false;
  }
  // Definitions loaded earlier do not survive the first block of a run.
  if (g_dbtb == 0 && g_dftb == 0 && g_dpge == 0 && g_dqge == 0) {
    UDV_RESET_ALL();
    UDT_RESET_ALL();
  }
  ++count;
  return true;
}


// The recorded rows restart with the new definitions.
void matrix_restart(int& status) {
  int s = 0;
  UDT_MATRIX_RESET(s);
  if (s != 0) {
    status = script_status::STOP;
    return;
  }
  UDT_RESET_CASE_STATE();
}


// A sum's name: left-adjusted, 10 characters, blanks inside made "_".
std::string sum_name(const std::string& text) {
  std::string n = script::left_adjusted(text).substr(0, 10);
  n = script::left_adjusted(n);
  std::replace(n.begin(), n.end(), ' ', '_');
  return script::upper(n);
}

// ------------------------------------------------------------ end of a sum block

int end_sum_block(Sum k) {
  SumBlock& b = g_sum;
  const int n = static_cast<int>(b.entries.size());
  const std::string code = element_code(k);
  FText<10> type_word(code);
  const int type = UDV_TYPE_CODE(type_word);
  b.names.resize(static_cast<std::size_t>(n) + 2);

  // Variables: one per sum, its terms and closing card as components.
  int s = 0;
  bool mark = true;
  for (const SumEntry& e : b.entries) {
    if (e.udvindex == 0) continue;
    if (mark) {
      ++s;
      std::string& name = b.names[static_cast<std::size_t>(s)];
      if (name.empty()) name = sum_prefix(k) + number3(s);
      UDV_REC var;
      const int r = UDV_PARSE_VAR_CARD(to_line("UDV " + name + " " + code), var, true);
      if (MSG_IS_SEVERE(r)) return r;
      if (r != 1) return script_status::STOP;
      mark = false;
    }
    if (std::abs(e.udvindex) == s) {
      UDVCP_REC cp;
      const int r =
          UDV_PARSE_COMPONENT_CARD(type, to_line(element(k, e) + rt::FMT("(1X,F4.1)", {e.factor})), cp, true);
      if (MSG_IS_SEVERE(r)) return r;
      if (r != 1) return script_status::STOP;
      if (e.udvindex > 0) mark = true;
    }
  }

  // The table: of the element kind, of one sum made of every card, or mixed.
  std::string ttype = code;
  int qty = UDT_QTY_CODE(std::string_view(code));
  if (b.udvs > 0 && n == b.last_group) {
    ttype = "UDV";
    qty = UDT_QTY_UDV;
  } else if (b.udvs > 0) {
    ttype = "MIX";
    qty = UDT_QTY_MIX;
  }
  UDT_REC table;
  const std::string tcard = "UDT  " + std::string(table_prefix(k)) + number3(counter(k)) + " " + ttype;
  const int tr = UDT_PARSE_TABLE_CARD(to_line(tcard), table, true);
  if (MSG_IS_SEVERE(tr)) return tr;
  if (tr != 0) return script_status::STOP;

  // Columns: each sum where it closes, each card that stands alone.
  s = 0;
  for (const SumEntry& e : b.entries) {
    if (e.udvindex < 0) continue;
    const std::string limits = rt::FMT("(' 1.000 0.000 ',F6.1)", {e.vmx});
    std::string col;
    if (e.udvindex > 0) {
      ++s;
      const std::string& name = b.names[static_cast<std::size_t>(s)];
      col = (qty == UDT_QTY_MIX ? "UDV " : "") + name + limits;
    } else {
      col = (qty == UDT_QTY_MIX ? code + " " : "") + element(k, e) + limits;
    }
    UDTCOL_REC rec;
    const int r = UDT_PARSE_COLUMN_CARD(qty, rec, true, to_line(col));
    if (MSG_IS_SEVERE(r)) return r;
    if (r != 1) break;
  }
  int status = 0;
  matrix_restart(status);
  return status;
}

void sum_block(Sum k, int& status, bool& more) {
  std::string word;
  if (!script::card_first_word(status, more, word)) return;
  if (word == "9999") {
    more = false;
    status = end_sum_block(k);
    g_sum = SumBlock{};
    return;
  }
  SumBlock& b = g_sum;
  SumEntry e;
  std::string name;
  char op = ' ';
  std::vector<std::int32_t> values(7, 0);
  if (k == Sum::DFTB) {
    std::int32_t bf = 0, bt = 0, cn = 0;
    std::vector<rt::Target> t = {rt::Target::of(bf), rt::Target::of(bt), rt::Target::of(cn)};
    for (auto& v : values) t.push_back(rt::Target::of(v));
    if (rt::FORMAT_READ(SCRPT.view(), "(T1,I4,T6,I4,T11,I2,T43,I4,T48,I4,T53,I4,T58,I4,T63,I4,T68,I4,T73,I4)", t) != 0) {
      status = status::READ_ERROR;
      return;
    }
    e.bf = bf;
    e.bt = bt;
    e.cn = CARD_CIRCUIT(bf, bt, cn);
    op = SCRPT.c[13];
    name = script::line_columns(16, 12);
  } else {
    std::int32_t bus = 0;
    if (rt::FORMAT_READ(SCRPT.view(), "(I4)", std::vector<rt::Target>{rt::Target::of(bus)}) != 0) {
      status = status::READ_ERROR;
      return;
    }
    e.bf = bus;
    op = SCRPT.c[5];
    name = script::line_columns(8, 12);
  }
  const std::string n = sum_name(name);
  if (op == '=' || op == ' ') {
    if (!n.empty() || b.terms > 0) {
      b.last_group = b.terms + 1;
      b.terms = 0;
      e.factor = 1.0;
      ++b.udvs;
      e.udvindex = b.udvs;
      if (b.names.size() <= static_cast<std::size_t>(b.udvs)) b.names.resize(static_cast<std::size_t>(b.udvs) + 1);
      b.names[static_cast<std::size_t>(b.udvs)] = n;
    }
    if (k == Sum::DFTB) e.vmx = *std::max_element(values.begin(), values.end());
  } else if (op == '+' || op == '-') {
    ++b.terms;
    e.factor = op == '+' ? 1.0 : -1.0;
    e.udvindex = -(b.udvs + 1);
  }
  b.entries.push_back(e);
}

bool open_sum_block(Sum k, int& status) {
  if (!open_definition_block(status, counter(k))) return false;
  g_sum = SumBlock{};
  g_sum.entries.reserve(64);
  return true;
}

}  // namespace

void SCRIPT_DEF_BLOCKS_RESET() {
  g_dbtb = g_dftb = g_dpge = g_dqge = 0;
  g_sum = SumBlock{};
}

void SCRIPT_RELEASE_UDV_WORK(int& status) {
  status = 0;
  g_sum = SumBlock{};
}

bool SCRIPT_OPEN_DEFINITION_BLOCK(std::int32_t state, int& status) {
  switch (state) {
    case script_block::DBTB: {
      if (!open_definition_block(status, g_dbtb)) return false;
      const std::string card = " UDT    DBTB_" + number3(g_dbtb) + "   VPU";
      const int r = UDT_PARSE_TABLE_CARD(to_line(card), g_dbtb_table, true);
      if (MSG_IS_SEVERE(r)) {
        status = r;
        return false;
      }
      if (r != 0) {
        status = script_status::STOP;
        return false;
      }
      return true;
    }
    case script_block::DFTB: return open_sum_block(Sum::DFTB, status);
    case script_block::DPGE: return open_sum_block(Sum::DPGE, status);
    case script_block::DQGE: return open_sum_block(Sum::DQGE, status);
    default: return false;
  }
}

void SCRIPT_BLOCK_DBTB(int& status, bool& more) {
  std::string word;
  if (!script::card_first_word(status, more, word)) return;
  if (word == "9999") {
    more = false;
    matrix_restart(status);
    return;
  }
  std::int32_t bus = 0;
  double lower = 0.0, upper = 0.0;
  if (rt::FORMAT_READ(SCRPT.view(), "(I4,1X,F5.0,1X,F5.0)",
                      std::vector<rt::Target>{rt::Target::of(bus), rt::Target::of(lower), rt::Target::of(upper)}) != 0) {
    status = status::READ_ERROR;
    return;
  }
  const std::string col = rt::FMT("(I4,' 1.000',2(1X,F7.4))", {bus, lower / 100.0, upper / 100.0});
  UDTCOL_REC rec;
  const int r = UDT_PARSE_COLUMN_CARD(g_dbtb_table.TYPE, rec, true, to_line(col));
  if (MSG_IS_SEVERE(r)) {
    status = r;
  } else if (r == status::READ_ERROR || r == -2 || r == -3) {
    status = script_status::STOP;
    more = false;
  } else if (r != 1) {
    status = r;
  }
}

void SCRIPT_UDV_BLOCK(int& status, bool& more) { sum_block(Sum::DFTB, status, more); }
void SCRIPT_BLOCK_DPGE(int& status, bool& more) { sum_block(Sum::DPGE, status, more); }
void SCRIPT_BLOCK_DQGE(int& status, bool& more) { sum_block(Sum::DQGE, status, more); }

}  // namespace kelvora
