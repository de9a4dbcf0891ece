/*
 * Keeps the governor record of each machine slot and routes calls of the model protocol to the
 * governor type stored there. A data line is read into REGV_TEMP and copied to a slot afterwards,
 * while REGV_CUR points at the record in work and is dropped when the table is cleared or
 * restored. Both dispatchers find the model through resolve, which also holds back blocked and
 * switched-off governors. The machine table reaches the slot operations through the function
 * pointers that REGV_INSTALL hands it.
 */
#include "dynamics/models/controllers/regv.h"

#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"

namespace kelvora {

REGV_REC REGV_TEMP;
REGV_REC* REGV_CUR = nullptr;
std::int32_t REGV_CUR_FIRST = 0;

namespace {

// Slot 0 is never used; 1..MACH_CAPACITY follow the machine table.
std::vector<REGV_REC>& table() {
  // Built at first use, so a call made while the statics of another file are still being
  // initialised finds a full table.
  static std::vector<REGV_REC> t(MACH_CAPACITY + 1);
  return t;
}

std::vector<REGV_REC> saved;
bool saved_held = false;

bool valid_slot(int slot) { return slot >= 1 && slot <= MACH_CAPACITY; }

// The type a call reaches, or nullptr when the call has nothing to do.
// Mode 1 takes the type from the machine line; the other modes take the
// slot's, and skip a blocked or switched-off governor.
const GovModel* resolve(int mode, int slot_or_type) {
  int type = slot_or_type;
  if (mode != DYN_MODE_READ) {
    if (!valid_slot(slot_or_type)) return nullptr;
    const REGV_REC& r = table()[static_cast<std::size_t>(slot_or_type)];
    if (IS_TRUE(r.Skip) || !IS_TRUE(r.Active)) return nullptr;
    type = r.Type;
  }
  if (type == 0) return nullptr;
  if (const GovModel* g = GOV_MODEL_OF(type)) return g;
  // Only a read names a type that is not there: a slot never holds one.
  if (mode != DYN_MODE_READ) return nullptr;
  // With REGV_CUR null, REGV_SLOT_RESTORE_OR_CLEAR clears the slot's type even if its flag asks
  // for a restore, so the refused type is not stored through it.
  REGV_CUR = nullptr;
  MSG_WRITE_NO_MODEL("Reg Vel.", type, MACH_CURRENT().Bus);
  DYN_STATUS = status::DATA_ERROR;
  return nullptr;
}

// The editor and the data-file writer reach a slot whatever its flags: a
// saved machine line that names a governor is always followed by its line.
const GovModel* resolve_data_mode(int mode, int slot) {
  if (mode == DYN_MODE_WRITE || mode == DYN_MODE_EDIT_FORMAT || mode == DYN_MODE_EDIT_PARSE) {
    if (!valid_slot(slot)) return nullptr;
    return GOV_MODEL_OF(table()[static_cast<std::size_t>(slot)].Type);
  }
  return resolve(mode, slot);
}

int slot_type(int slot) { return valid_slot(slot) ? table()[static_cast<std::size_t>(slot)].Type : 0; }

struct Installer {
  // Runs during static initialisation; REGV_TABLE_CLEAR installs the same operations again, which
  // simply repeats the call.
  Installer() { REGV_INSTALL(); }
} installer;

}  // namespace

REGV_REC& REGV(int slot) {
  // A slot outside the table gives element 0, so a stray write through the reference reaches no
  // machine's record.
  return table()[static_cast<std::size_t>(valid_slot(slot) ? slot : 0)];
}

void REGV_DISPATCH_RUN(int mode, int slot_or_type, int& arg) {
  if (const GovModel* g = resolve_data_mode(mode, slot_or_type)) GOV_MODEL_RUN(*g, mode, slot_or_type, arg);
}

void REGV_DISPATCH_EQUATIONS(int mode, int slot, double& value) {
  if (mode == DYN_MODE_READ) return;
  // Goes through resolve directly, so a blocked or inactive governor gets no equation call in
  // whatever mode.
  if (const GovModel* g = resolve(mode, slot)) GOV_MODEL_LINEAR(*g, mode, slot, value);
}

int REGV_SLOT_STATE_COUNT(int slot) {
  if (!valid_slot(slot)) return 0;
  const REGV_REC& r = REGV(slot);
  // The same flags that stop resolve give a count of 0 here, so a governor that is not run claims
  // no states.
  if (r.Type == 0 || IS_TRUE(r.Skip) || !IS_TRUE(r.Active)) return 0;
  return r.NStates;
}

void REGV_SLOT_TO_TEMP(int slot) {
  if (!valid_slot(slot)) return;
  REGV_TEMP = REGV(slot);
  REGV_CUR = &REGV_TEMP;
}

void REGV_SLOT_FROM_TEMP(int slot, const EXTNUM& bus) {
  if (!valid_slot(slot)) return;
  REGV_TEMP.Bus = bus;
  REGV(slot) = REGV_TEMP;
}

void REGV_SLOT_RESTORE_OR_CLEAR(int flag, int slot) {
  if (!valid_slot(slot)) return;
  if (REGV_CUR != nullptr && flag != 0) {
    // A restored governor comes back unblocked and active, whatever flags the current record
    // carried.
    REGV_CUR->Skip = L_FALSE;
    REGV_CUR->Active = L_TRUE;
    REGV(slot) = *REGV_CUR;
  } else {
    // Only the type is reset. The other fields stay, but type 0 keeps the dispatchers and the
    // state count away from them.
    REGV(slot).Type = 0;
  }
  REGV_CUR = nullptr;
}

void REGV_SLOTS_SHIFT_DOWN(int i, int m) {
  // Ascending order matters, as each record must be copied before it is overwritten. With i = 3
  // and m = 5, slot 4 goes to 3 and 5 to 4; slot 5 itself keeps its record.
  for (int k = i; k <= m - 1; ++k) {
    if (valid_slot(k) && valid_slot(k + 1)) REGV(k) = REGV(k + 1);
  }
}

void REGV_PARAM_SET(int slot, int j, double x) {
  if (valid_slot(slot) && j >= 1 && j <= REGV_PARAM_COUNT) REGV(slot).P[static_cast<std::size_t>(j)] = x;
}

double REGV_PARAM_GET(int slot, int j) {
  if (!valid_slot(slot) || j < 1 || j > REGV_PARAM_COUNT) return 0.0;
  return REGV(slot).P[static_cast<std::size_t>(j)];
}

void REGV_SET_ALL_SLOTS(LOGICAL v) {
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (REGV(k).Type != 0) REGV(k).Skip = v;
  }
}

void REGV_SET_ACTIVE_SLOT(int slot, LOGICAL v) {
  if (valid_slot(slot)) REGV(slot).Active = v;
}

LOGICAL REGV_IS_ENABLED_SLOT(int slot) {
  if (!valid_slot(slot)) return L_FALSE;
  return ~REGV(slot).Skip;
}

double REGV_GET_REF(int slot) { return valid_slot(slot) ? REGV(slot).Ref : 0.0; }

void REGV_SET_REF(int slot, double x) {
  if (valid_slot(slot)) REGV(slot).Ref = x;
}

namespace {
// With Ref = 0.8, mode 1 and x = 5 give 105 * 0.8 / 100 = 0.84; another mode with x = 0.05 gives
// 0.85.
void step_ref(REGV_REC& r, int mode, double x) { r.Ref = mode == 1 ? (100.0 + x) * r.Ref / 100.0 : r.Ref + x; }
}  // namespace

void GOV_REF_STEP_ALL(int mode, double x) {
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (IS_TRUE(MAQ[k].InService)) step_ref(REGV(k), mode, x);
  }
}

void GOV_REF_STEP(int mode, double x, int d) {
  if (d < 1 || d > DIN_COUNT()) return;
  // The entry must be a machine's: its instance is taken as a slot number without a look at the
  // category or the service state.
  const int slot = DIN[d].instance;
  if (valid_slot(slot)) step_ref(REGV(slot), mode, x);
}

void REGV_TABLE_CLEAR() {
  REGV_INSTALL();
  for (REGV_REC& r : table()) r = REGV_REC{};
  REGV_TEMP = REGV_REC{};
  REGV_CUR = nullptr;
}

void REGV_TABLE_SAVE() {
  saved = table();
  saved_held = true;
}

void REGV_TABLE_RESTORE() {
  if (!saved_held) return;
  // The saved copy is kept, so a further restore works until REGV_TABLE_DROP_SAVED. REGV_CUR is
  // dropped because the record it pointed at may now hold other data.
  table() = saved;
  REGV_CUR = nullptr;
}

void REGV_TABLE_DROP_SAVED() {
  saved.clear();
  saved.shrink_to_fit();
  saved_held = false;
}

void REGV_INSTALL() {
  MachCtrlOps ops;
  ops.state_count = REGV_SLOT_STATE_COUNT;
  ops.restore_or_clear = REGV_SLOT_RESTORE_OR_CLEAR;
  ops.slot_to_temp = REGV_SLOT_TO_TEMP;
  ops.slot_from_temp = REGV_SLOT_FROM_TEMP;
  ops.shift_down = REGV_SLOTS_SHIFT_DOWN;
  ops.run = REGV_DISPATCH_RUN;
  ops.equations = REGV_DISPATCH_EQUATIONS;
  ops.set_active = REGV_SET_ACTIVE_SLOT;
  ops.is_enabled = REGV_IS_ENABLED_SLOT;
  ops.slot_type = slot_type;
  MACH_CTRL_INSTALL(MACH_CTRL_REGV, ops);
}

}  // namespace kelvora
