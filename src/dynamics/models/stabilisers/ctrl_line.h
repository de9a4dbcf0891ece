#pragma once
// Reading the data line of a controller on a machine slot, the steps the
// stabilisers and the excitation limiters share: mode 1 reads the next line
// of the dynamic data file into a fresh temporary record, mode -2 re-reads
// the edited line over a copy of the slot and puts it back only when it
// reads. `prepare` stores a type's defaults, `parse` reads the text (false:
// refused, reported and DYN_STATUS set), `usable` refuses a value no run can
// use (false: the machine is refused with it, reported), `check` corrects
// and derives.

#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/controllers/ctrl_table.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "platform/rt/rt.h"

namespace kelvora {

// A tag as the read-error messages write it: 8 characters, blank-padded.
inline std::string CTRL_TAG8(const char* text) {
  std::string s(text);
  s.resize(8, ' ');
  return s;
}

template <class Rec, class Prepare, class Parse, class Usable, class Check>
void CTRL_READ_RECORD(CtrlTable<Rec>& table, int type, int nstates, const char* tag, int& arg, Prepare prepare,
                      Parse parse, Usable usable, Check check) {
  Rec& r = table.point_at_temp();
  r = Rec{};
  prepare(r);
  r.NStates = nstates;
  r.Type = type;
  arg += nstates;
  const EXTNUM bus = MACH_CURRENT().Bus;
  std::string text;
  if (DYN_READ_DATA_LINE(text) != rt::IOSTAT_OK) {
    DYN_STATUS = status::READ_ERROR;
    MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, bus, CTRL_TAG8(tag));
    return;
  }
  if (!parse(std::string_view(text), r, bus)) return;
  if (!usable(r, bus, MACH_CURRENT().UnitGroup)) return;
  check(r, bus);
}

template <class Rec, class Parse, class Usable, class Check>
void CTRL_EDIT_RECORD(CtrlTable<Rec>& table, int slot, Parse parse, Usable usable, Check check) {
  if (!table.valid(slot)) return;
  table.to_temp(slot);
  if (!parse(std::string_view(DYN_EDIT_LINE), table.temp, MAQ[slot].Bus)) return;
  if (!usable(table.temp, MAQ[slot].Bus, MAQ[slot].UnitGroup)) return;
  check(table.temp, MAQ[slot].Bus);
  table.from_temp(slot);
}

}  // namespace kelvora
