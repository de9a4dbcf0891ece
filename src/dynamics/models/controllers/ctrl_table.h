#pragma once
// A controller table parallel to the machine table: one record per machine
// slot (1..MACH_CAPACITY), one temporary record that reading and copying go
// through, and the record the model routines work on. The exciter,
// transducer, stabiliser and limiter tables share these slot operations; a
// record type gives Type, NStates and Skip.

#include <algorithm>
#include <vector>

#include "core/extnum.h"
#include "core/lazy_records.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

// Mode 1 of a family dispatcher with a type code it has no model for: the
// family's does-not-exist message naming the code and the machine's bus;
// status 6000.
void CTRL_REFUSE_TYPE(const char* family, int type);

template <class Rec>
struct CtrlTable {
  // Made on first use: most runs have no controllers of a family.
  LazyRecords<Rec, static_cast<std::size_t>(MACH_CAPACITY) + 1> slots;
  Rec temp{};
  Rec* cur = nullptr;  // the temporary record or a slot's; none between reads
  std::vector<Rec> saved;
  bool saved_held = false;

  bool valid(int slot) const { return slot >= 1 && slot <= MACH_CAPACITY; }
  Rec& at(int slot) { return slots[static_cast<std::size_t>(slot)]; }
  // The record a model call works on: the slot's, or the temporary one for
  // slot 0 or a slot outside the table.
  Rec& point_at(int slot) {
    cur = valid(slot) ? &at(slot) : &temp;
    return *cur;
  }
  Rec& point_at_temp() {
    cur = &temp;
    return temp;
  }
  int type(int slot) const { return valid(slot) ? slots[static_cast<std::size_t>(slot)].Type : 0; }
  bool skipped(int slot) const {
    return valid(slot) && (slots[static_cast<std::size_t>(slot)].Skip & 1) != 0;
  }
  int state_count(int slot) const {
    if (!valid(slot)) return 0;
    const Rec& r = slots[static_cast<std::size_t>(slot)];
    return (r.Type == 0 || (r.Skip & 1) != 0) ? 0 : r.NStates;
  }
  void to_temp(int slot) {
    if (!valid(slot)) return;
    temp = at(slot);
    cur = &temp;
  }
  void from_temp(int slot) {
    if (valid(slot)) at(slot) = temp;
  }
  // Registration: the record read with the machine goes into the slot, or
  // the slot is left without a device.
  void restore_or_clear(int flag, int slot) {
    if (valid(slot)) {
      if (cur != nullptr && flag != 0) {
        at(slot) = *cur;
      } else {
        at(slot).Type = 0;
      }
    }
    cur = nullptr;
  }
  void shift_down(int slot, int count) {
    if (!valid(slot)) return;
    count = std::min(count, MACH_CAPACITY);
    for (int k = slot; k < count; ++k) at(k) = at(k + 1);
    if (count >= slot) at(count) = Rec{};
  }
  void set_all(LOGICAL skip) {
    const int n = std::min(MACH_COUNT(), MACH_CAPACITY);
    for (int k = 1; k <= n; ++k)
      if (at(k).Type != 0) at(k).Skip = skip;
  }
  void clear() {
    if (slots.made()) std::fill(slots.begin(), slots.end(), Rec{});
    temp = Rec{};
    cur = nullptr;
  }
  void save() {
    saved.assign(slots.begin(), slots.end());
    saved_held = true;
  }
  void restore() {
    if (saved_held) std::copy(saved.begin(), saved.end(), slots.begin());
    cur = nullptr;
  }
  void drop_saved() {
    saved.clear();
    saved.shrink_to_fit();
    saved_held = false;
  }
};

}  // namespace kelvora
