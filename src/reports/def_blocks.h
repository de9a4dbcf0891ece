#pragma once
// The variable and table definition blocks, one line at a time: an opening
// card (UDV or UDT) and the component or column cards that follow it up to
// END. The definitions file and the script hand their lines to the same
// routines, so a block means the same in both.

#include <string_view>

namespace kelvora {

struct DEF_BLOCK {
  bool open = false;  // an opening card was accepted and END not yet seen
  int type = 0;       // the variable type or table quantity of the open block
};

// While the block is closed the line is offered as a variable card, and an
// accepted one (result 1) opens the block; while it is open the line is a
// component card of the block's type, and END (result 2) closes it. The
// result is the card parser's (UDV_PARSE_VAR_CARD or
// UDV_PARSE_COMPONENT_CARD); the cards are added to the tables.
int UDV_BLOCK_LINE(DEF_BLOCK& block, std::string_view line);

// The same for tables: a table card that is accepted and added (or names an
// existing table of the same quantity) opens the block with result 0; a
// column card gives UDT_PARSE_COLUMN_CARD's result, END (2) closes it.
int UDT_BLOCK_LINE(DEF_BLOCK& block, std::string_view line);

}  // namespace kelvora
