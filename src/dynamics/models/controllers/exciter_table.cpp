/*
 * Keeps the exciter records by machine slot and connects five controller families to the machine
 * framework. A static initialiser installs a set of slot operations for each family, through which
 * the framework reaches the tables and the families' routines. For an exciter, the slot's type
 * code selects the model that does the work. Clearing, saving, restoring and dropping the saved
 * copy go through all five tables together, so that their slots keep describing the same machines.
 */
#include "dynamics/models/controllers/exciter_table.h"

#include <cstdio>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

CtrlTable<REGT_REC> REGT;

void CTRL_REFUSE_TYPE(const char* family, int type) {
  // Every type of every family has its model: only a code outside the family
  // gets here.
  MSG_WRITE_NO_MODEL(family, type, MACH_CURRENT().Bus);
  DYN_STATUS = status::DATA_ERROR;
}

namespace {

// Editing and writing reach a skipped exciter too: a file written while the
// exciters are blocked keeps their lines, which the machine lines announce.
bool passes_skip(int mode) {
  return mode == DYN_MODE_READ || mode == DYN_MODE_WRITE || mode == DYN_MODE_EDIT_FORMAT ||
         mode == DYN_MODE_EDIT_PARSE;
}

}  // namespace

void AVR_MODEL_RUN_TABLE(int mode, int slot_or_type, int& arg) {
  // In read mode the argument is the type code itself; in the other modes it is a slot, and the
  // type comes from its record. Type 0 means no exciter and returns silently, while an unknown
  // code is refused only on reading.
  int type = slot_or_type;
  if (mode != DYN_MODE_READ) {
    if (!REGT.valid(slot_or_type)) return;
    if (!passes_skip(mode) && REGT.skipped(slot_or_type)) return;
    type = REGT.type(slot_or_type);
  }
  if (type == 0) return;
  if (const ExcModel* md = EXC_MODEL_OF(type)) {
    EXC_MODEL_RUN(*md, mode, slot_or_type, arg);
    return;
  }
  if (mode == DYN_MODE_READ) CTRL_REFUSE_TYPE("AVR     ", type);
}

void AVR_MODEL_EQUATIONS_TABLE(int mode, int slot, double& value) {
  // A slot that is invalid, skipped or without a model leaves the caller's value as it was passed
  // in.
  if (!REGT.valid(slot) || REGT.skipped(slot)) return;
  const ExcModel* md = EXC_MODEL_OF(REGT.type(slot));
  if (md != nullptr) EXC_MODEL_LINEAR(*md, mode, slot, value);
}

int AVR_SLOT_TYPE(int slot) { return REGT.type(slot); }
int AVR_SLOT_STATE_COUNT(int slot) { return REGT.state_count(slot); }
void AVR_SLOT_TO_TEMP(int slot) { REGT.to_temp(slot); }
void AVR_SLOT_FROM_TEMP(int slot) { REGT.from_temp(slot); }
void AVR_SLOT_RESTORE_OR_CLEAR(int flag, int slot) { REGT.restore_or_clear(flag, slot); }
void AVR_SLOTS_SHIFT_DOWN(int slot, int count) { REGT.shift_down(slot, count); }

void AVR_PARAM_SET(int slot, int j, double x) {
  // Parameters count from 1 to EXC_PARAMS. Outside that range, or for an invalid slot, setting
  // does nothing and AVR_PARAM_GET returns 0, which a caller cannot tell from a stored 0.
  if (!REGT.valid(slot) || j < 1 || j > EXC_PARAMS) return;
  REGT.at(slot).P[static_cast<std::size_t>(j)] = x;
  // The entered copy follows the working value, so a changed Ke, for example, is also the one the
  // data line is written with.
  REGT.at(slot).Entered[static_cast<std::size_t>(j)] = x;
}

double AVR_PARAM_GET(int slot, int j) {
  if (!REGT.valid(slot) || j < 1 || j > EXC_PARAMS) return 0.0;
  return REGT.at(slot).P[static_cast<std::size_t>(j)];
}

void AVR_SET_ALL_SLOTS(LOGICAL skip) { REGT.set_all(skip); }

namespace {

void step(REGT_REC& r, int mode, double x) {
  // Mode 1 takes x as a percentage of the present reference, any other mode as an amount to add.
  // From 1.05, x = 2 in mode 1 gives 1.071, and x = 0.02 in another mode gives 1.07. Repeated
  // steps build on each other.
  r.Vref = mode == 1 ? (100.0 + x) * r.Vref / 100.0 : r.Vref + x;
}

}  // namespace

void AVR_VREF_STEP_ALL(int mode, double x) {
  const int n = std::min(MACH_COUNT(), MACH_CAPACITY);
  for (int k = 1; k <= n; ++k)
    if (IS_TRUE(MAQ[k].InService)) step(REGT.at(k), mode, x);
}

void AVR_VREF_STEP(int mode, double x, int entry) {
  if (entry < 1 || entry > DIN_COUNT()) return;
  // The table entry is translated to its instance number, which serves as the machine slot.
  const int slot = DIN_INSTANCE_OF(entry);
  if (REGT.valid(slot)) step(REGT.at(slot), mode, x);
}

void EXC_TABLES_CLEAR() {
  // Clearing REGT leaves its saved copy alone, so a later restore can still bring the records
  // back.
  REGT.clear();
  TRANSD_TABLE.clear();
  PSS.clear();
  UEL.clear();
  OEL.clear();
}

void EXC_TABLES_SAVE() {
  REGT.save();
  TRANSD_TABLE.save();
  PSS.save();
  UEL.save();
  OEL.save();
}

void EXC_TABLES_RESTORE() {
  // Restoring copies the saved records without using them up, so it can be repeated until they are
  // dropped. With no copy held, REGT keeps its records and only its current-record pointer is
  // reset.
  REGT.restore();
  TRANSD_TABLE.restore();
  PSS.restore();
  UEL.restore();
  OEL.restore();
}

void EXC_TABLES_DROP_SAVED() {
  REGT.drop_saved();
  TRANSD_TABLE.drop_saved();
  PSS.drop_saved();
  UEL.drop_saved();
  OEL.drop_saved();
}

namespace {

// The machine framework reaches the tables through its controller slots.
template <class Rec>
MachCtrlOps slot_ops(CtrlTable<Rec>& t) {
  // The lambdas capture nothing and find their table through this static. There is one such
  // pointer per record type, set on the first call only, so each table passed here needs a record
  // type of its own; a second table of the same type would be served by the first.
  static CtrlTable<Rec>* table = &t;
  MachCtrlOps o;
  o.state_count = [](int slot) { return table->state_count(slot); };
  o.restore_or_clear = [](int flag, int slot) { table->restore_or_clear(flag, slot); };
  o.slot_to_temp = [](int slot) { table->to_temp(slot); };
  o.slot_from_temp = [](int slot, const EXTNUM&) { table->from_temp(slot); };
  o.shift_down = [](int slot, int count) { table->shift_down(slot, count); };
  o.slot_type = [](int slot) { return table->type(slot); };
  return o;
}

// Runs during static initialisation. slot_ops stores only a table's address and reads no records,
// so it does not depend on the order in which the tables are constructed. The return value exists
// to initialise a constant.
bool install() {
  MachCtrlOps avr = slot_ops(REGT);
  avr.run = AVR_MODEL_RUN_TABLE;
  avr.equations = AVR_MODEL_EQUATIONS_TABLE;
  MACH_CTRL_INSTALL(MACH_CTRL_AVR, avr);
  MachCtrlOps pss = slot_ops(PSS);
  pss.run = PSS_MODEL_RUN;
  pss.equations = PSS_MODEL_EQUATIONS;
  MACH_CTRL_INSTALL(MACH_CTRL_PSS, pss);
  MachCtrlOps uel = slot_ops(UEL);
  uel.run = UEL_MODEL_RUN;
  uel.equations = UEL_MODEL_EQUATIONS;
  MACH_CTRL_INSTALL(MACH_CTRL_UEL, uel);
  MachCtrlOps oel = slot_ops(OEL);
  oel.run = OEL_MODEL_RUN;
  oel.equations = OEL_MODEL_EQUATIONS;
  MACH_CTRL_INSTALL(MACH_CTRL_OEL, oel);
  // The transducer supplies its own slot functions instead of slot_ops. It sets no run or
  // equations hook here, but adds hooks for the controlled bus and the parameters.
  MachCtrlOps td;
  td.state_count = TRANSD_SLOT_STATE_COUNT;
  td.restore_or_clear = TRANSD_SLOT_RESTORE_OR_CLEAR;
  td.slot_to_temp = TRANSD_SLOT_TO_TEMP;
  td.slot_from_temp = TRANSD_SLOT_FROM_TEMP;
  td.shift_down = TRANSD_SLOTS_SHIFT_DOWN;
  td.set_ctrl_bus = TRANSD_SET_CTRL_BUS;
  td.get_params = TRANSD_GET_PARAMS;
  MACH_CTRL_INSTALL(MACH_CTRL_TRANSD, td);
  return true;
}

// The registry's family list names this file's table hooks, so it is always
// linked and installs the slot operations before any case is read.
const bool installed = install();

}  // namespace

}  // namespace kelvora
