/*
 * Keeps the table of machine records and carries each change through to the controller tables and
 * the model registry. A new machine is staged in MAQ_TEMP and committed by SGEN_REGISTER; copies
 * take the same path after MACH_SLOT_TO_TEMP has loaded the source. Controllers and islands are
 * reached through installed function tables, and an empty entry there is passed over or answered
 * with a neutral value. Slots count from 1 and are shared with the controller tables, so moving or
 * deleting a machine has to shift both. Routines without a slot argument generally act on the
 * record MACH_CUR points to, which must be set beforehand.
 */
#include "dynamics/models/machines/maq.h"

#include <algorithm>
#include <array>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<MAQ_REC> MAQ;
MAQ_REC MAQ_TEMP;
// Points either at the staging record or into MAQ. Deleting, clearing or restoring the table sets
// it back to MAQ_TEMP, because a slot may then hold a different machine.
MAQ_REC* MACH_CUR = &MAQ_TEMP;
MACH_WORK_REC MACH_WORK;
// Carries the stabiliser and limiter types to SGEN_REGISTER, which does not take them from the
// machine record.
MACH_LINE1_REC MACH_LINE1;

namespace {

// Constant-initialised: the controller tables install themselves during
// static initialisation.
constinit std::array<MachCtrlOps, MACH_CTRL_KINDS> ctrl_ops{};
MachIslandOps island_ops{};

// Family words of the controller dispatchers, for the not-available message.
constexpr const char* kCtrlWords[MACH_CTRL_KINDS] = {"Transd. ", "AVR     ", "PSS     ", "UEL     ", "OEL     ",
                                                     "Reg Vel."};

Table<MAQ_REC> saved;
// True only after a complete save, so a failed copy is never restored over the live table.
bool saved_held = false;

void ensure_table() {
  if (!MAQ.allocated()) MAQ.allocate(MACH_CAPACITY);
}

bool valid_slot(int slot) { return slot >= 1 && slot <= MACH_COUNT(); }

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// The transducer of a copy measures the copy's controlled bus: the copy's
// record (in the temporary) gets it, the source keeps its own.
void hand_ctrl_bus_to_copy(const EXTNUM& ctrl) {
  // The temporary transducer record is committed by SGEN_REGISTER into the
  // new slot; it must carry the new controlled bus, not the source's.
  const MachCtrlOps& t = ctrl_ops[MACH_CTRL_TRANSD];
  if (t.set_ctrl_bus != nullptr) t.set_ctrl_bus(0, ctrl);
}

// Registers the temporary record as a copy of a registered machine: every
// controller stores what its temporary record took from the source.
void register_copy() {
  const MACH_LINE1_REC staged = MACH_LINE1;
  // The transducer, AVR and governor flags come from the record copied from the source; these
  // three come from MACH_LINE1, which describes the last line read and not the source. They are
  // set to -1 for the registration and put back afterwards.
  MACH_LINE1.PssType = MACH_LINE1.UelType = MACH_LINE1.OelType = -1;
  SGEN_REGISTER();
  MACH_LINE1 = staged;
}

}  // namespace

MAQ_REC& MACH_CURRENT() { return *MACH_CUR; }

void MACH_POINT_AT_SLOT(int slot) {
  ensure_table();
  // Accepts slots up to the capacity, not just the count, so a slot may be prepared before it is
  // counted. Other numbers select the staging record.
  MACH_CUR = (slot >= 1 && slot <= MACH_CAPACITY) ? &MAQ[slot] : &MAQ_TEMP;
}

void MACH_POINT_AT_TEMP() { MACH_CUR = &MAQ_TEMP; }

// ------------------------------------------------------------------ controllers

void MACH_CTRL_INSTALL(MachCtrlKind kind, const MachCtrlOps& ops) { ctrl_ops[kind] = ops; }
const MachCtrlOps& MACH_CTRL(MachCtrlKind kind) { return ctrl_ops[kind]; }

int MACH_CTRL_STATE_COUNT(MachCtrlKind kind, int slot) {
  const MachCtrlOps& o = ctrl_ops[kind];
  // A family that is not installed counts no states, so the position sums need no special case.
  return o.state_count != nullptr ? o.state_count(slot) : 0;
}

int MACH_CTRL_SLOT_TYPE(MachCtrlKind kind, int slot) {
  const MachCtrlOps& o = ctrl_ops[kind];
  return o.slot_type != nullptr ? o.slot_type(slot) : 0;
}

namespace {

void ctrl_run(MachCtrlKind kind, const char* family, int mode, int slot_or_type, int& arg) {
  const MachCtrlOps& o = ctrl_ops[kind];
  if (o.run != nullptr) {
    o.run(mode, slot_or_type, arg);
    return;
  }
  // Every controller family installs its routines; a machine line naming a
  // type of a family without them names a model that does not exist.
  if (mode == DYN_MODE_READ && slot_or_type != 0) {
    MSG_WRITE_NO_MODEL(family, slot_or_type, MACH_CURRENT().Bus);
    DYN_STATUS = status::DATA_ERROR;
  }
}

}  // namespace

void REGV_MODEL_RUN(int mode, int slot_or_type, int& arg) {
  ctrl_run(MACH_CTRL_REGV, "Reg Vel.", mode, slot_or_type, arg);
}

void REGV_MODEL_EQUATIONS(int mode, int slot, double& value) {
  const MachCtrlOps& o = ctrl_ops[MACH_CTRL_REGV];
  // Without an installed routine value stays as the caller set it.
  if (o.equations != nullptr) o.equations(mode, slot, value);
}

void AVR_MODEL_RUN(int mode, int slot_or_type, int& arg) {
  ctrl_run(MACH_CTRL_AVR, "AVR     ", mode, slot_or_type, arg);
}

void AVR_MODEL_EQUATIONS(int mode, int slot, double& value) {
  const MachCtrlOps& o = ctrl_ops[MACH_CTRL_AVR];
  if (o.equations != nullptr) o.equations(mode, slot, value);
}

LOGICAL REGV_IS_ENABLED(int slot) {
  const MachCtrlOps& o = ctrl_ops[MACH_CTRL_REGV];
  return o.is_enabled != nullptr ? o.is_enabled(slot) : L_FALSE;
}

void REGV_SET_ACTIVE(int slot, LOGICAL value) {
  const MachCtrlOps& o = ctrl_ops[MACH_CTRL_REGV];
  if (o.set_active != nullptr) o.set_active(slot, value);
}

// ------------------------------------------------------------------ islands

void MACH_ISLAND_INSTALL(const MachIslandOps& ops) { island_ops = ops; }

// Without island routines the speed is nominal, 1.0 per unit, and the reference angle below is 0.
double ISLAND_GET_SPEED(int island) { return island_ops.speed != nullptr ? island_ops.speed(island) : 1.0; }

double ISLAND_GET_ANGLE(int island) { return island_ops.angle != nullptr ? island_ops.angle(island) : 0.0; }

// ------------------------------------------------------------------ registration

int MACH_COUNT() { return MAQ.allocated() ? MAQ.count() : 0; }

void MACH_SET_COUNT(int n) {
  ensure_table();
  MAQ.set_count(std::clamp(n, 0, MACH_CAPACITY));
}

void SGEN_REGISTER() {
  ensure_table();
  // A full table is refused before anything is changed, and the status tells the caller.
  if (MACH_COUNT() >= MACH_CAPACITY) {
    MSG_WRITE_CAPACITY("SGen");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  MAQ_REC& cur = MACH_CURRENT();
  // A missing bus only brings a warning; the machine is registered all the same.
  if (BUS_FIND_INDEX(cur.Bus) == 0) DYN_WARN_BUS_NOT_FOUND("SGen    ", cur.Bus);
  const int n = MACH_COUNT() + 1;
  MAQ.set_count(n);
  MAQ[n] = cur;
  MACH_CUR = &MAQ[n];
  MAQ_REC& m = MAQ[n];
  // Controllers read with the machine line go into the new slot.
  const int flags[MACH_CTRL_KINDS] = {m.AvrType,           m.AvrType,           MACH_LINE1.PssType,
                                      MACH_LINE1.UelType, MACH_LINE1.OelType, m.GovType};
  // The transducer and the AVR both follow AvrType, and the last kind follows GovType. This has to
  // come before the state total, which asks each controller about slot n.
  for (int k = 0; k < MACH_CTRL_KINDS; ++k) {
    const MachCtrlOps& o = ctrl_ops[k];
    if (o.restore_or_clear != nullptr) o.restore_or_clear(flags[k], n);
  }
  const int total = MACH_STATE_TOTAL(n);
  int id = m.UnitGroup;
  int st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SGEN, n, "SGen", m.Bus, EXTNUM{}, total, id, m.SmType, st);
  if (st != 0) {
    // The registry refused the entry: the slot is given back.
    MAQ[n] = MAQ_REC{};
    MAQ.set_count(n - 1);
    MACH_CUR = &MAQ_TEMP;
    DYN_STATUS = st;
    return;
  }
  // Relies on the registry having put the new entry last.
  m.DinIndex = DIN_COUNT();
}

void MACH_SLOT_TO_TEMP(int slot) {
  if (!valid_slot(slot)) return;
  // Loads the machine and its controllers into the staging records and makes MAQ_TEMP current,
  // ready for SGEN_REGISTER. An invalid slot leaves the staging records unchanged.
  MAQ_TEMP = MAQ[slot];
  for (int k = 0; k < MACH_CTRL_KINDS; ++k) {
    if (ctrl_ops[k].slot_to_temp != nullptr) ctrl_ops[k].slot_to_temp(slot);
  }
  MACH_CUR = &MAQ_TEMP;
}

void MACH_TEMP_TO_SLOT(int slot, const EXTNUM& bus, const EXTNUM& ctrl_bus) {
  if (slot < 1 || slot > MACH_CAPACITY) return;
  ensure_table();
  MAQ_TEMP.Bus = bus;
  MAQ_TEMP.CtrlBus = ctrl_bus;
  // Overwrites the slot with the whole staged record, DinIndex included. Neither the machine count
  // nor the registry is touched, so this does not add a machine.
  MAQ[slot] = MAQ_TEMP;
  for (int k = 0; k < MACH_CTRL_KINDS; ++k) {
    // The transducer gets the bus it measures; the other controllers get the machine's own bus.
    if (ctrl_ops[k].slot_from_temp != nullptr) ctrl_ops[k].slot_from_temp(slot, k == MACH_CTRL_TRANSD ? ctrl_bus : bus);
  }
}

void MACH_COPY_SLOT(int from, int to, const EXTNUM& bus, const EXTNUM& ctrl_bus) {
  MACH_SLOT_TO_TEMP(from);
  MACH_TEMP_TO_SLOT(to, bus, ctrl_bus);
}

void MACH_DUPLICATE_SLOT(int slot, const EXTNUM& bus, const EXTNUM& ctrl_bus) {
  if (!valid_slot(slot)) return;
  // Unlike MACH_COPY_SLOT, which overwrites a given slot, this appends a new registered machine.
  MACH_SLOT_TO_TEMP(slot);
  MAQ_TEMP.Bus = bus;
  MAQ_TEMP.CtrlBus = ctrl_bus;
  hand_ctrl_bus_to_copy(ctrl_bus);
  register_copy();
}

void MACH_MOVE_TO_BUS(int slot, const EXTNUM& bus, const EXTNUM& regulated) {
  if (!valid_slot(slot)) return;
  MAQ[slot].Bus = bus;
  // A regulated bus that cannot be found is replaced by the machine's own bus, so the transducer
  // still has a voltage to measure. The CtrlBus in the machine record is not changed.
  const EXTNUM measured = BUS_FIND_INDEX(regulated) > 0 ? regulated : bus;
  const MachCtrlOps& t = ctrl_ops[MACH_CTRL_TRANSD];
  if (t.set_ctrl_bus != nullptr) t.set_ctrl_bus(slot, measured);
}

void SGEN_REPLICATE_TO_UNITS() {
  // The count is taken once, so copies appended by the loop are not themselves replicated.
  const int count = MACH_COUNT();
  for (int i = 1; i <= count; ++i) {
    const EXTNUM home = MAQ[i].Bus;
    const int group = MAQ[i].UnitGroup;
    EXTNUM list[99];
    int n = 0;
    // Candidates are the buses sharing the main number of the home bus, at most 99 of them; the
    // home bus itself is skipped below.
    BUS_LIST_BY_NUMBER(99, home.main, n, list);
    n = std::min(n, 99);
    for (int l = 0; l < n; ++l) {
      const EXTNUM b = list[l];
      if (!EXTNUM_NOT_EQUAL(b, home)) continue;
      const int k = BUS_FIND_INDEX(b);
      if (k <= 0) continue;
      for (int u = GEN[k].LIST; u != 0; u = GENUNIT[u].NEXT) {
        if (GENUNIT[u].GROUP != group) continue;
        int entry = 0;
        // One machine stands for a whole group on a bus. An existing model ends the search, and so
        // does the first copy, so three units of group 1 on a bus still get a single machine.
        if (DIN_FIND_ON_BUS(b, DYN_CAT_SGEN, group, entry)) break;
        MACH_SLOT_TO_TEMP(i);
        MAQ_TEMP.Bus = b;
        MAQ_TEMP.CtrlBus = GENUNIT[u].CTRLBUS;
        hand_ctrl_bus_to_copy(GENUNIT[u].CTRLBUS);
        register_copy();
        break;
      }
    }
  }
}

void MACH_COPY_TO_BUS(const EXTNUM& source, int group, const EXTNUM& target, const EXTNUM& ctrl) {
  if (MACH_COUNT() == 0) return;
  int entry = 0;
  // The target is checked first because entry is reused for the source; an existing model on the
  // target is kept.
  if (DIN_FIND_ON_BUS(target, DYN_CAT_SGEN, group, entry)) return;
  if (!DIN_FIND_ON_BUS(source, DYN_CAT_SGEN, group, entry)) return;
  const int s = DIN_INSTANCE_OF(entry);
  if (!valid_slot(s)) return;
  MACH_SLOT_TO_TEMP(s);
  MAQ_TEMP.Bus = target;
  MAQ_TEMP.CtrlBus = ctrl;
  hand_ctrl_bus_to_copy(ctrl);
  register_copy();
}

void MACH_DELETE(const EXTNUM& bus, int group) {
  int entry = 0;
  if (!DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, group, entry)) return;
  const int s = DIN_INSTANCE_OF(entry);
  if (!valid_slot(s)) return;
  const int removed = MAQ[s].DinIndex;
  int st = 0;
  DIN_REMOVE(removed, st);
  // The registry goes first: if it refuses, the table and the controllers are still as they were.
  if (st != 0) return;
  const int count = MACH_COUNT();
  // Closes the gap so the slots stay contiguous, and the controller tables shift the same way.
  // Deleting slot 2 of 4 turns slots 3 and 4 into 2 and 3.
  for (int k = s; k < count; ++k) MAQ[k] = MAQ[k + 1];
  MAQ[count] = MAQ_REC{};
  for (int k = 0; k < MACH_CTRL_KINDS; ++k) {
    if (ctrl_ops[k].shift_down != nullptr) ctrl_ops[k].shift_down(s, count);
  }
  for (int k = 1; k < count; ++k) {
    // Registry entries behind the removed one moved down too: with entry 6 removed, a link to
    // entry 9 becomes 8, while a link to entry 4 stays.
    if (MAQ[k].DinIndex > removed) --MAQ[k].DinIndex;
  }
  MAQ.set_count(count - 1);
  MACH_CUR = &MAQ_TEMP;
}

void MACH_SET_ISLANDS() {
  for (int i = 1; i <= MACH_COUNT(); ++i) {
    const int k = BUS_FIND_INDEX(MAQ[i].Bus);
    // A machine whose bus is not found keeps its previous island.
    if (k > 0) MAQ[i].Island = TDS_BUS_ISLAND_COLOR(k);
  }
}

// ------------------------------------------------------------------ units

void MACH_INIT_UNITS(int bus_index, int& units, LOGICAL& in_service) {
  MAQ_REC& m = MACH_CURRENT();
  in_service = L_TRUE;
  double p = 0.0, q = 0.0;
  if (bus_index != 0) {
    // Id 0 asks for the next free number on the bus; the machine then takes
    // the units of that number, the same ones the shunt conversion leaves
    // to it, so no generation is counted twice.
    if (m.UnitGroup == 0) {
      FText<2> id("0 ");
      DIN_CHECK_DUPLICATE("SGen", DYN_CAT_SGEN, bus_index, 0, id);
      m.UnitGroup = ID2_TO_INT(id.view());
    }
    const int n = GEN_SUM_GROUP_PQ(bus_index, m.UnitGroup, p, q);
    // With no units in the group the machine is reported out of service but still counts as one
    // unit, so the scale below stays defined.
    if (n == 0) {
      units = 1;
      in_service = L_FALSE;
    } else {
      units = n;
    }
  } else {
    units = 1;
    in_service = L_FALSE;
  }
  m.NUnits = std::max(units, 1);
  // On entry Scale holds the machine MVA as read, and 0 stands for the system base. The last line
  // replaces it with the per-unit factor, so a second call would take that factor for an MVA
  // value.
  const double mva = m.Scale != 0.0 ? m.Scale : SYSTEM_MVA_BASE;
  m.MvaBase = mva;
  m.PShare = p > 0.0 ? p : 1.0;
  m.QShare = q > 0.0 ? q : 1.0;
  // For a system base of 100 and two units of 200 MVA this is 100 / 400 = 0.25.
  m.Scale = SYSTEM_MVA_BASE / (mva * m.NUnits);
}

void MACH_SET_UNITS(int bus_index, LOGICAL& in_service, int removed, bool recount) {
  MAQ_REC& m = MACH_CURRENT();
  // Refreshes unit count, shares and scale, and rebases the parameters when the scale changes.
  // With recount the generator tables supply the numbers; without it, removed units are taken off
  // the last count.
  in_service = L_TRUE;
  m.InService = L_TRUE;
  int n = 1;
  double p = 1.0, q = 1.0;
  if (bus_index != 0) {
    if (recount) {
      n = GEN_SUM_GROUP_PQ(bus_index, m.UnitGroup, p, q);
    } else {
      // Shedding has no fresh count: the shares stay as they are.
      n = m.UnitsOn;
      p = m.PShare;
      q = m.QShare;
    }
    n -= removed;
    // UnitsOn keeps the real remaining count for the next shedding, while NUnits below never drops
    // under 1.
    m.UnitsOn = n;
    if (p <= 0.0) p = 1.0;
    if (q <= 0.0) q = 1.0;
    if (recount) {
      // Fresh sums cover only the group on its bus, so the bus part is applied again. Without a
      // recount PShare and QShare already include it.
      p *= m.BusShareP;
      q *= m.BusShareQ;
    }
    if (n <= 0) {
      in_service = L_FALSE;
      m.InService = L_FALSE;
      // One unit is kept for the scale, which is divided by n; the zero shares take the power
      // away.
      n = 1;
      p = q = 0.0;
    }
  }
  m.PShare = p;
  m.QShare = q;
  m.NUnits = n;
  const double scale = m.MvaBase != 0.0 ? SYSTEM_MVA_BASE / (m.MvaBase * n) : 1.0 / n;
  if (scale != m.Scale && m.Scale != 0.0) {
    // Rebases by the ratio of scales. With MvaBase = 200 on a base of 100, going from two units to
    // one moves the scale from 0.25 to 0.5, so r = 2: reactances and resistance double, while
    // inertia, damping and turbine power halve.
    const double r = scale / m.Scale;
    m.Xd *= r;
    m.Xld *= r;
    m.Xlld *= r;
    m.Xq *= r;
    // SM04 carries X'q unused and as read, so that it is written back as it came.
    if (m.SmType != 4) m.Xlq *= r;
    m.Xllq *= r;
    m.Xl *= r;
    m.Ra *= r;
    m.TwoH /= r;
    m.D /= r;
    // The units left carry their own share of the turbine power, not the
    // whole group's. A governor follows by itself: its output is on the
    // group's base, which the new scale names.
    m.Pm /= r;
    // During a run the speed equation's inertia is the one of the units left.
    const int speed = m.AnglePos - 1;
    if (!recount && IS_TRUE(m.InService) && speed >= 1 && speed <= TDS_VAR_COUNT()) TDS_SET_TIME_CONSTANT(speed, m.TwoH);
  }
  m.Scale = scale;
}

void MACH_SET_STATE_POSITIONS(int slot) {
  MAQ_REC& m = MACH_CURRENT();
  int c[5] = {0, 0, 0, 0, 0};
  if (m.SmType >= 2 && m.SmType <= 5) {
    c[0] = MACH_CTRL_STATE_COUNT(MACH_CTRL_TRANSD, slot);
    c[1] = MACH_CTRL_STATE_COUNT(MACH_CTRL_AVR, slot);
    c[2] = MACH_CTRL_STATE_COUNT(MACH_CTRL_PSS, slot);
    c[3] = MACH_CTRL_STATE_COUNT(MACH_CTRL_UEL, slot);
    c[4] = MACH_CTRL_STATE_COUNT(MACH_CTRL_OEL, slot);
  }
  // Lays the blocks end to end in a fixed order that MACH_STATE_OWNER must follow. With a first
  // state of 10, NStates = 8, one transducer, three AVR and two PSS states, the starts are 18, 19
  // and 22, and the UEL, OEL and governor all start at 24.
  m.TrndStart = MACH_WORK.WorkFirstState + m.NStates;
  m.AvrStart = m.TrndStart + c[0];
  m.PssStart = m.AvrStart + c[1];
  m.UelStart = m.PssStart + c[2];
  m.OelStart = m.UelStart + c[3];
  m.GovStart = m.OelStart + c[4];
  // The d and q currents are the last two of the machine's own NStates, here 16 and 17 in the same
  // example.
  m.IdPos = MACH_WORK.WorkFirstState + m.NStates - 2;
}

int MACH_STATE_TOTAL(int slot) {
  if (slot < 1 || slot > MACH_CAPACITY) return 0;
  int total = MAQ[slot].NStates;
  for (int k = 0; k < MACH_CTRL_KINDS; ++k) total += MACH_CTRL_STATE_COUNT(static_cast<MachCtrlKind>(k), slot);
  return total;
}

void MACH_STATE_OWNER(int slot, int p, int& part, int& offset) {
  part = 0;
  offset = 0;
  if (!valid_slot(slot)) return;
  const int ns = MAQ[slot].NStates;
  // p counts from 1 within the machine and its controllers, not within the whole state vector.
  if (p <= ns) {
    part = 1;
    offset = p;
    return;
  }
  // Ranges in the order the positions are handed out, with their part codes.
  const struct {
    MachCtrlKind kind;
    int part;
  } order[] = {{MACH_CTRL_TRANSD, 2}, {MACH_CTRL_AVR, 3}, {MACH_CTRL_PSS, 4},
               {MACH_CTRL_UEL, 6},    {MACH_CTRL_OEL, 5}, {MACH_CTRL_REGV, 7}};
  // With NStates = 8, one transducer and three AVR states, p = 11 lies past the transducer at 9
  // and inside the AVR range 10 to 12, so part is 3 and offset 2. A position beyond the last block
  // leaves both at 0.
  int start = ns + 1;
  for (const auto& r : order) {
    const int n = MACH_CTRL_STATE_COUNT(r.kind, slot);
    if (p <= start + n - 1) {
      part = r.part;
      offset = p - (start - 1);
      return;
    }
    start += n;
  }
}

void MACH_SHARES_ADD(double& p, double& q, int slot) {
  if (!valid_slot(slot)) return;
  // First half of a normalisation: the caller sums the shares of its machines here, then passes
  // the totals to MACH_SHARES_DIVIDE. Shares 0.6 and 0.2 total 0.8 and become 0.75 and 0.25.
  p += MAQ[slot].PShare;
  q += MAQ[slot].QShare;
}

void MACH_SHARES_DIVIDE(double p, double q, int slot) {
  if (!valid_slot(slot)) return;
  // A zero total leaves the share as it is rather than dividing by it.
  if (p != 0.0) MAQ[slot].PShare /= p;
  if (q != 0.0) MAQ[slot].QShare /= q;
}

bool MACH_SHARES_COUNTED(int slot, double& p, double& q) {
  // Reports the shares without storing them. False means the slot or its bus was not found, and
  // both outputs are then 0.
  p = q = 0.0;
  if (!valid_slot(slot)) return false;
  const MAQ_REC& m = MAQ[slot];
  const int b = BUS_FIND_INDEX(m.Bus);
  if (b <= 0) return false;
  double sp = 1.0, sq = 1.0;
  const int n = GEN_SUM_GROUP_PQ(b, m.UnitGroup, sp, sq);
  // As the initialisation counts them (no unit in service: no share).
  p = n <= 0 ? 0.0 : (sp > 0.0 ? sp : 1.0);
  q = n <= 0 ? 0.0 : (sq > 0.0 ? sq : 1.0);
  return true;
}

void MACH_SHARES_RECOUNT(int slot) {
  if (!valid_slot(slot)) return;
  MAQ_REC& m = MAQ[slot];
  // The bus parts go back to 1 even when the bus is not found, so MACH_SHARES_SET_BUS_PART has to
  // come after a recount, not before.
  m.BusShareP = m.BusShareQ = 1.0;
  double p = 0.0, q = 0.0;
  if (!MACH_SHARES_COUNTED(slot, p, q)) return;
  m.PShare = p;
  m.QShare = q;
}

void MACH_SHARES_SET_BUS_PART(double p, double q, int slot) {
  if (!valid_slot(slot)) return;
  // Takes effect at the next MACH_SET_UNITS with recount, which multiplies the fresh shares by
  // these parts.
  MAQ[slot].BusShareP = p;
  MAQ[slot].BusShareQ = q;
}

// ------------------------------------------------------------------ status, texts

void MACH_SET_STATUS(int slot, LOGICAL value) {
  if (!valid_slot(slot)) return;
  const int d = MAQ[slot].DinIndex;
  // Value has the out-of-service sense. Only the registry entry is changed here; InService in the
  // machine record is not.
  if (d >= 1 && d <= DIN_COUNT()) DIN[d].out_of_service = value;
}

void MACH_SET_ALL_STATUS(LOGICAL value) {
  for (int i = 1; i <= MACH_COUNT(); ++i) {
    MACH_SET_STATUS(i, value);
    // InService has the opposite sense of the status value, hence the complement.
    MAQ[i].InService = ~value;
  }
}

void MACH_LOCATION_TEXT(int slot, std::string& text) {
  if (!valid_slot(slot)) return;
  const std::string id = rt::FMT("(I2)", {MAQ[slot].UnitGroup});
  BUS_UNIT_LABEL_TEXT(BUS_FIND_INDEX(MAQ[slot].Bus), id, text);
}

void MACH_WARN_GOV_DEACTIVATED(const EXTNUM& bus, std::string_view tag) {
  if (!detail()) return;
  MSG_FORMAT_LINE("('Warning(',A,'): Governor with negative output deactivated at bus ',A9)",
                  {std::string(tag), EXTNUM_TO_TEXT(bus)});
}

// ------------------------------------------------------------------ accessors

double MACH_EFD(int slot) { return valid_slot(slot) ? MAQ[slot].Efd : 0.0; }
double MACH_IFD(int slot) { return valid_slot(slot) ? MAQ[slot].Ifd : 0.0; }
int MACH_UNITS(int slot) { return valid_slot(slot) ? MAQ[slot].NUnits : 0; }
int MACH_UNIT_GROUP(int slot) { return valid_slot(slot) ? MAQ[slot].UnitGroup : 0; }
EXTNUM MACH_BUS_NUMBER(int slot) { return valid_slot(slot) ? MAQ[slot].Bus : EXTNUM{}; }
double MACH_MVA_BASE(int slot) { return valid_slot(slot) ? MAQ[slot].MvaBase : 0.0; }

double MACH_SOURCE_X(int slot) {
  if (!valid_slot(slot) || MAQ[slot].Scale == 0.0) return 0.0;
  return MAQ[slot].Xt / MAQ[slot].Scale;
}

double MACH_XLD_MACHINE_BASE(int slot) {
  if (!valid_slot(slot) || MAQ[slot].Scale == 0.0) return 0.0;
  // Dividing takes the scale out again: Xld = 0.075 with Scale = 0.25 gives 0.3. A scale of 0
  // answers 0 instead of dividing.
  return MAQ[slot].Xld / MAQ[slot].Scale;
}

int MACH_FIND_BY_BUS_ID(const EXTNUM& bus, int id) {
  int entry = 0;
  // Slot 0 means not found, and the slot accessors above answer it with zero values.
  if (!DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, id, entry)) return 0;
  return DIN_INSTANCE_OF(entry);
}

// ------------------------------------------------------------------ table

void MAQ_TABLE_CLEAR() {
  ensure_table();
  // Records are reset as well as uncounted, so a slot taken later does not start from old
  // contents.
  for (int i = 1; i <= MAQ.count(); ++i) MAQ[i] = MAQ_REC{};
  MAQ.set_count(0);
  MAQ_TEMP = MAQ_REC{};
  MACH_CUR = &MAQ_TEMP;
}

void MAQ_TABLE_SAVE() {
  ensure_table();
  saved_held = saved.copy_from(MAQ);
}

void MAQ_TABLE_RESTORE() {
  // The saved copy is kept, so the same state can be restored again until it is dropped.
  if (saved_held) MAQ.copy_from(saved);
  MACH_CUR = &MAQ_TEMP;
}

void MAQ_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

}  // namespace kelvora
