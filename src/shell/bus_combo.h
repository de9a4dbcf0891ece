#pragma once
// The bus combo box of the tool bar, on the engine side: its items in the
// order of the bus numbers, and the buses that a typed text names.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

struct ComboBusItem {
  int bus;            // internal index
  std::string text;   // (A9,1X,A12): label, a blank, the name
};
// One item per bus: main numbers from 1 to the largest, the buses of one main
// number in the order of their same-number chain.
std::vector<ComboBusItem> COMBO_BUS_ITEMS(int largest_number);
// The buses a typed text names: up to 10 words read list-directed (blanks or
// commas between them, quoted names, repeat counts, "/" to end), looked up up
// to the first blank word, each cut to 9 characters; a word that is the number
// of an existing bus names that bus, any other word every bus whose
// upper-cased name contains it. A text that does not read names none.
std::vector<int> COMBO_TYPED_BUSES(std::string_view text);
// Writes the report of one bus into the message window.
void COMBO_SHOW_BUS(int bus);
// Enter in the combo box: the report of every bus the text names. A chosen
// item: the report of its bus. Both read the case tables, so while a run is
// under way they write nothing and say so in a box; false then.
bool COMBO_ENTER(std::string_view text);
bool COMBO_PICK(int bus);

}  // namespace kelvora
