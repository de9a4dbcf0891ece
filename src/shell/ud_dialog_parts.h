#pragma once
// Pieces shared by the user-defined variable and table dialogs and the
// report filter dialog.

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftext.h"
#include "core/table.h"
#include "platform/ui/dialog.h"

namespace kelvora::uddlg {

void set_text(ui::Dialog& d, int id, std::string_view text);
std::string get_text(const ui::Dialog& d, int id);
void enable(ui::Dialog& d, std::initializer_list<int> ids, bool on);
void clear_list(ui::Dialog& d, int id);
void add_item(ui::Dialog& d, int id, std::string_view text);
// Selected item numbers of a list, increasing.
std::vector<int> selected(const ui::Dialog& d, int id);
// The first word of a field, cut to n characters (blank when none).
std::string first_word(const ui::Dialog& d, int id, std::size_t n);

// The branches at the bus chosen in bus_box, one item per adjacency entry:
// (A,' # ',A2,T50,I6) with the other bus's label and name, the circuit and
// the branch index, negative when the chosen bus is the branch's to-bus.
void fill_branches(ui::Dialog& d, int bus_box, int branch_box);
// The signed branch index of such an item (columns 50 to 55), 0 when none.
int branch_of_item(std::string_view item);

// Opening a data dialog: nothing when another is open (its warning box),
// the failure text in an error box when the dialog cannot be made;
// otherwise true with DIALOG_OPEN_FLAG set.
bool data_dialog_begin(ui::Dialog& d, const ui::DialogTemplate& tpl, const char* failure);
// Runs it modal, releases it and clears DIALOG_OPEN_FLAG.
void data_dialog_run(ui::Dialog& d, int& status);
// The questions before a save and before closing with changes not written
// back: true for Yes (update first; close anyway). Nothing is asked, and
// false (save) or true (close) comes back, without pending changes.
bool update_before_saving(bool pending);
bool close_anyway(bool pending);

// A dialog's copy of a table: room for `extra` records beyond the table's
// capacity word, records 1..count copied; false when the memory cannot be had.
template <class Rec>
bool copy_table(std::vector<Rec>& copy, int capacity, int extra, const Table<Rec>& table, int count, int& copied) {
  try {
    copy.assign(static_cast<std::size_t>(std::max(capacity, 0) + extra) + 1, Rec{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  copied = std::clamp(std::min(count, table.capacity()), 0, static_cast<int>(copy.size()) - 1);
  for (int k = 1; k <= copied; ++k) copy[static_cast<std::size_t>(k)] = table[k];
  return true;
}

// Writes the definitions file: Save uses the loaded file's name, Save as
// (or no loaded file) asks for one starting from it or "*.def".
void save_definitions(bool as);

// Drops the records marked "-1" in their circuit and those no chain holds,
// and rebuilds the chains in increasing index, over owners 1..owner_count
// and records 1..count (element 0 of both unused).
template <class Owner, class Rec>
void purge_chains(std::vector<Owner>& owners, int owner_count, std::vector<Rec>& recs, int& count) {
  std::vector<int> owner(static_cast<std::size_t>(count) + 1, 0);
  for (int t = 1; t <= owner_count; ++t) {
    int steps = 0;
    for (int c = owners[static_cast<std::size_t>(t)].FIRST; c >= 1 && c <= count && steps <= count;
         c = recs[static_cast<std::size_t>(c)].NEXT, ++steps) {
      owner[static_cast<std::size_t>(c)] = t;
    }
    owners[static_cast<std::size_t>(t)].FIRST = 0;
  }
  int kept = 0;
  std::vector<int> kept_owner(static_cast<std::size_t>(count) + 1, 0);
  for (int c = 1; c <= count; ++c) {
    const std::size_t uc = static_cast<std::size_t>(c);
    if (recs[uc].CKT == "-1" || owner[uc] == 0) continue;
    ++kept;
    recs[static_cast<std::size_t>(kept)] = recs[uc];
    recs[static_cast<std::size_t>(kept)].NEXT = 0;
    kept_owner[static_cast<std::size_t>(kept)] = owner[uc];
  }
  for (int c = kept + 1; c <= count; ++c) recs[static_cast<std::size_t>(c)] = Rec{};
  std::vector<int> last(static_cast<std::size_t>(owner_count) + 1, 0);
  for (int c = 1; c <= kept; ++c) {
    const std::size_t t = static_cast<std::size_t>(kept_owner[static_cast<std::size_t>(c)]);
    if (last[t] == 0) {
      owners[t].FIRST = c;
    } else {
      recs[static_cast<std::size_t>(last[t])].NEXT = c;
    }
    last[t] = c;
  }
  count = kept;
}

// Appends record c at the end of the chain headed by first.
template <class Rec>
void append_chain(std::vector<Rec>& recs, std::int32_t& first, int c) {
  recs[static_cast<std::size_t>(c)].NEXT = 0;
  if (first <= 0) {
    first = c;
    return;
  }
  int k = first;
  int steps = 0;
  while (recs[static_cast<std::size_t>(k)].NEXT > 0 && steps++ < static_cast<int>(recs.size())) {
    k = recs[static_cast<std::size_t>(k)].NEXT;
  }
  recs[static_cast<std::size_t>(k)].NEXT = c;
}

// Chain members from first, in order.
template <class Rec>
std::vector<int> chain_of(const std::vector<Rec>& recs, int first, int count) {
  std::vector<int> out;
  for (int c = first; c >= 1 && c <= count && static_cast<int>(out.size()) <= count;
       c = recs[static_cast<std::size_t>(c)].NEXT) {
    out.push_back(c);
  }
  return out;
}

inline constexpr const char* kBufferFullCaption = "Warning: Temporary buffer is full";
inline constexpr const char* kIncompleteCaption = "Error: Data incomplete";
inline constexpr const char* kConfirmCaption = "Confirm Data Update";

}  // namespace kelvora::uddlg
