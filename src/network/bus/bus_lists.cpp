// Bus lists for dialogs.

#include "network/bus/bus_lists.h"

#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {

// Fills dialog list controls with one text item per bus. Each item begins with the label and name
// at a fixed width; the full list adds three mark positions, while the filtered lists hand one of
// the tests to a common filler. The tests compare the index with the table's capacity before
// reading, so a bus beyond the end of a smaller table counts as having nothing there.
bool has_load_units(int i) { return i <= LOAD.capacity() && LOAD[i].LIST != 0; }
bool has_gen_units(int i) { return i <= GEN.capacity() && GEN[i].LIST != 0; }
bool has_shunt(int i) { return i <= SHT.capacity() && SHT[i] != 0; }

std::string label_and_name(int i) {
  std::string text;
  BUS_FORMAT_NUMBER_NAME(i, text);
  // Cut and then padded, so the marks that follow stay in the same columns.
  if (text.size() > 22) text.resize(22);
  text.resize(22, ' ');
  return text;
}

// Fills the control with the items of the buses that pass, numbered from 1.
template <typename Pass>
void fill_passing(ui::Dialog& dlg, int control, Pass pass) {
  // The test runs over the buses twice, because the control is given its size before its items.
  int status = 0;
  const int n = BUS_COUNT();
  int count = 0;
  for (int i = 1; i <= n; ++i)
    if (pass(i)) ++count;
  ui::DLG_LIST_SET_COUNT(dlg, control, 0, status);
  ui::DLG_LIST_SET_COUNT(dlg, control, count, status);
  int k = 0;
  for (int i = 1; i <= n; ++i)
    if (pass(i)) ui::DLG_LIST_SET_ITEM(dlg, control, ++k, label_and_name(i), status);
}

}  // namespace

std::string BUS_LIST_ITEM_TEXT(int bus) {
  std::string text = label_and_name(bus) + "  ";
  text += has_load_units(bus) ? 'L' : ' ';
  text += has_gen_units(bus) ? 'G' : ' ';
  text += has_shunt(bus) ? 'S' : ' ';
  return text;
}

void DLG_FILL_BUS_LIST(ui::Dialog& dlg, int control) {
  int status = 0;
  const int n = BUS_COUNT();
  ui::DLG_LIST_SET_COUNT(dlg, control, 0, status);
  ui::DLG_LIST_SET_COUNT(dlg, control, n, status);
  for (int i = 1; i <= n; ++i) ui::DLG_LIST_SET_ITEM(dlg, control, i, BUS_LIST_ITEM_TEXT(i), status);
}

void DLG_FILL_GEN_BUSES(ui::Dialog& dlg, int control) { fill_passing(dlg, control, has_gen_units); }
void DLG_FILL_SHUNT_BUSES(ui::Dialog& dlg, int control) { fill_passing(dlg, control, has_shunt); }

}  // namespace kelvora
