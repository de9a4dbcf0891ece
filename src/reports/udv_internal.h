#pragma once
// Helpers shared by the variable and table cards and their evaluations.

#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora::udv_detail {

// A blank card, or one whose first character is '!' or '('.
bool card_is_comment(std::string_view card);
// The card as the warnings append it: left-justified and trimmed.
std::string card_for_message(std::string_view card);
// Writes "<text><card>" as one message line.
void warn_with_card(std::string_view text, std::string_view card);
// The first word of a card, upper-cased; false, with "<warning><card>"
// written, when the card cannot be read.
bool read_first_word(std::string_view card, FText<10>& word, std::string_view warning);

// A text item of a card: as it is when it reads back as one list item,
// quoted (apostrophes doubled) when it would not.
std::string card_text_item(std::string_view text);
// A real in a card field of width w with d decimals when that field reads
// back to the same number, otherwise the shortest text that does (at least
// w wide, with a blank before it when it fills them). A field filled to its
// first column needs a separator before it.
std::string card_real_item(double value, int w, int d);
// The text of a list item as read, left-justified and trimmed.
std::string item_trimmed(std::string_view text);

// Quantities shared by the variable types and the table columns.
enum class Quantity { PG, QG, SG, PL, QL, SL, QSHT, PFLOW, QFLOW, SFLOW, IPU };

// The quantity of bus b (internal index, bus1 its number) on the power-flow
// state in MW, Mvar or MVA.
double static_bus_term(Quantity q, int b, const EXTNUM& bus1);
// The branch quantity leaving bus1 towards bus2 on the power-flow state
// (MW, Mvar, MVA or pu current). False when no value is given (IPU at a bus
// of zero voltage).
bool static_branch_term(Quantity q, const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& ckt, double& value);
// The branch joining the two buses with that circuit, 0 when none.
int branch_by_key(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& ckt);

// Between these two calls only the cards of one definitions file add
// variables and components: the duplicate test of a component uses an index
// of its variable's components.
void component_batch_begin();
void component_batch_end();

// Stores rec as record count+1 of a table of chained records and links it
// after record `last`, or as the head `first` of its chain when last is 0.
template <class Records, class Record, class Link>
void append_to_chain(Records& table, int& count, const Record& rec, Link& first, int last) {
  ++count;
  table[count] = rec;
  table[count].NEXT = 0;
  if (last == 0)
    first = count;
  else
    table[last].NEXT = count;
}

// The same quantities on the simulation state (the bus voltages of the run
// in progress or just ended). Generation is that of the synchronous
// machines, load that of the bus's dynamic load, shunt Q that of its static
// var compensators.
double dynamic_bus_term(Quantity q, int b);
// The branch quantity at the end of branch k attached to bus1.
double dynamic_branch_term(Quantity q, int k, const EXTNUM& bus1);

// True while a simulation holds bus voltages for every bus of the case: from
// its start until its storage is released.
bool simulation_state_available();
void report_no_simulation(std::string_view tag);

}  // namespace kelvora::udv_detail
