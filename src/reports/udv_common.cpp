// Card helpers and the network terms shared by the variables and the tables.

#include <cmath>

#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/run/netquant.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "reports/udv_internal.h"

namespace kelvora::udv_detail {

// Handles the text of definition cards and computes the network quantities that variables and
// tables are built from. The card helpers recognise comments, read the first word, report an
// unreadable card and write items so that a later list read returns the same value. The term
// functions come in two sets taking the same Quantity: the static ones read the power-flow
// solution, the dynamic ones the simulation state. A caller checks simulation_state_available
// before asking for dynamic terms, and finds the branch with branch_by_key before asking for its
// flow.
bool card_is_comment(std::string_view card) {
  // Also catches the empty card, on which front() below would be undefined.
  if (card.find_first_not_of(" \t") == std::string_view::npos) return true;
  // Only a mark in the first column makes a comment: an indented one is read as a card.
  return card.front() == '!' || card.front() == '(';
}

std::string item_trimmed(std::string_view text) {
  const std::size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return std::string();
  const std::size_t b = text.find_last_not_of(' ');
  // For "  AB " a is 2 and b is 3, so two characters are kept.
  return std::string(text.substr(a, b - a + 1));
}

std::string card_for_message(std::string_view card) {
  std::string s(card);
  // Tabs become blanks before the trim because item_trimmed strips blanks only.
  for (char& c : s)
    if (c == '\t') c = ' ';
  return item_trimmed(s);
}

void warn_with_card(std::string_view text, std::string_view card) {
  std::string line(text);
  line += card_for_message(card);
  MSG_LINE(line);
}

bool read_first_word(std::string_view card, FText<10>& word, std::string_view warning) {
  const rt::Target target[] = {rt::Target::of(word)};
  const int ios = rt::LIST_READ(card, target);
  // Reaching the end of the card is accepted like a full read; any other status warns and leaves
  // the word as it stands, not upper-cased.
  if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
    warn_with_card(warning, card);
    return false;
  }
  STR_UPPERCASE(word);
  return true;
}

std::string card_text_item(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  const std::string_view body = text.substr(0, n);
  // Separators, quotes, a '*' (repeat count) or leading blanks would not
  // survive an unquoted list read.
  const bool plain = !body.empty() && body.front() != ' ' &&
                     body.find_first_of(" ,/'\"\t*") == std::string_view::npos;
  if (plain) return std::string(body);
  // An all-blank text arrives here with an empty body, so it is still written as an item and the
  // items after it keep their places.
  return STR_QUOTED(body);
}

std::string card_real_item(double value, int w, int d) {
  return rt::FMT_EXACT("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {value});
}

// --------------------------------------------------------------- network terms

double static_bus_term(Quantity q, int b, const EXTNUM& bus1) {
  const double base = SYSTEM_MVA_BASE;
  switch (q) {
    case Quantity::PG: return GEN_GET_P(b) * base;
    case Quantity::QG: return GEN_GET_Q(b) * base;
    case Quantity::SG: return std::hypot(GEN_GET_P(b), GEN_GET_Q(b)) * base;
    case Quantity::PL: return LOAD[b].PCV * base;
    case Quantity::QL: return LOAD[b].QCV * base;
    case Quantity::SL: return std::hypot(LOAD[b].PCV, LOAD[b].QCV) * base;
    case Quantity::QSHT: {
      const double v = BUS_GET_VOLTAGE(b);
      // Susceptance times voltage squared: 0.2 pu at 1.1 pu on a 100 MVA base gives 24.2 Mvar.
      return SHUNT_B_AT_BUS(bus1) * v * v * base;
    }
    default: return 0.0;
  }
}

int branch_by_key(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& ckt) {
  const int b = BUS_FIND_INDEX(bus1);
  const int b2 = BUS_FIND_INDEX(bus2);
  // An unknown bus gives the same 0 as a missing branch, so callers need only test for a result
  // below 1.
  if (b < 1 || b2 < 1) return 0;
  return BRANCH_FIND_BY_INDICES(b, b2, ckt);
}

bool static_branch_term(Quantity q, const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& ckt, double& value) {
  double p = 0.0;
  double qv = 0.0;
  BRANCH_FLOW_BY_KEY(bus1, bus2, ckt, 0, p, qv);
  switch (q) {
    case Quantity::PFLOW: value = p; return true;
    case Quantity::QFLOW: value = qv; return true;
    case Quantity::SFLOW: value = std::hypot(p, qv); return true;
    case Quantity::IPU: {
      const int b = BUS_FIND_INDEX(bus1);
      const double v = b > 0 ? BUS_GET_VOLTAGE(b) : 0.0;
      // Written as a negation so that a NaN voltage is refused along with zero; value is then left
      // untouched.
      if (!(v > 0.0)) return false;
      // With 30 MW and 40 Mvar at 1.25 pu on a 100 MVA base, this is 50 / 125 = 0.4 pu.
      value = std::hypot(p, qv) / (v * SYSTEM_MVA_BASE);
      return true;
    }
    default: return false;
  }
}

double dynamic_bus_term(Quantity q, int b) {
  const double base = SYSTEM_MVA_BASE;
  switch (q) {
    case Quantity::PG: return BUS_DYN_MACH_P_SUM(b) * base;
    case Quantity::QG: return BUS_DYN_MACH_Q_SUM(b) * base;
    case Quantity::SG: return std::hypot(BUS_DYN_MACH_P_SUM(b), BUS_DYN_MACH_Q_SUM(b)) * base;
    case Quantity::PL: return LOADM_BUS_P(b) * base;
    case Quantity::QL: return LOADM_BUS_Q(b) * base;
    case Quantity::SL: return std::hypot(LOADM_BUS_P(b), LOADM_BUS_Q(b)) * base;
    // Already in Mvar, so it is not multiplied by the base as the other terms are.
    case Quantity::QSHT: return SVC_BUS_MVAR(b);
    default: return 0.0;
  }
}

// Index k must already be valid; unlike the static version, this one cannot signal a missing
// value.
double dynamic_branch_term(Quantity q, int k, const EXTNUM& bus1) {
  switch (q) {
    case Quantity::PFLOW: return BRANCH_P_MW_AT_BUS(k, bus1);
    case Quantity::QFLOW: return BRANCH_Q_MVAR_AT_BUS(k, bus1);
    case Quantity::SFLOW: return BRANCH_MVA_SEEN_FROM_BUS(k, bus1);
    case Quantity::IPU: return BRANCH_I_AT_BUS(k, bus1);
    default: return 0.0;
  }
}

bool simulation_state_available() {
  // The null test must come first. A case of 14 buses needs nb of at least 14 and room for 28
  // entries, two per bus.
  return TDS.VN != nullptr && TDS.nb >= BUS_COUNT() && TDS.VN->capacity() >= 2 * BUS_COUNT();
}

void report_no_simulation(std::string_view tag) {
  std::string line = "Warning(";
  line += tag;
  line += "): No simulation has run. Dynamic quantities not evaluated";
  MSG_LINE(line);
}

}  // namespace kelvora::udv_detail
