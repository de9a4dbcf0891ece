// Data-change commands: BUS, BRANCH, HVDC, GEN, GENUNIT, LOAD, LOADUNIT and
// SHUNT. Each names one element, applies its name=value pairs in line order
// and commits them, or removes the element for DEL.

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/topology/island.h"
#include "script/script.h"
#include "script/script_internal.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

double pair_real(int k) { return SCRIPT_READ_REAL(script::pair_number_text(k)); }
LOGICAL pair_logical(int k) { return TO_LOGICAL(SCRIPT_READ_LOGICAL(PARAM[k].VALUE.view())); }
std::string pair_name(int k) {
  SCRIPT_PARAM_NORMALISE(k);
  return PARAM[k].NAME.trimmed();
}

// A case must be loaded and the line read up to its bus.
bool read_bus_line(int& status, FText<9>& bus) {
  status = 0;
  if (!script::data_loaded("PFD")) {
    status = script_status::NO_CASE;
    return false;
  }
  return SCRIPT_READ_BUS_ARGS(status, bus);
}

// The bus's internal index, 0 (and the status set) when there is none.
int find_bus(const FText<9>& bus, int& status) {
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(bus.view()));
  if (i == 0) status = script_status::BUS_NOT_FOUND;
  return i;
}

// Steps shared by the bus-keyed commands: a case must be loaded, the line
// read, the bus found. Returns the bus's internal index, 0 when the command ends.
int bus_command_start(int& status) {
  FText<9> bus;
  if (!read_bus_line(status, bus)) return 0;
  return find_bus(bus, status);
}

// The script goes on (status 0), but the line changed nothing: the run has
// a failed command.
void branch_not_found() {
  MSG_LINE("Error(Script): Branch not found at line " + script::line_i4());
  script::note_failure();
}

// GENUNIT and LOADUNIT lines begin with ID=<identifier>. A line without it
// is refused with its message and the script goes on, a failed command.
bool first_pair_is_id() {
  SCRIPT_PARAM_NORMALISE(1);
  if (PARAM_COUNT >= 1 && PARAM[1].NAME.trimmed() == "ID") return true;
  MSG_FORMAT_LINE("('Error(Script): Parameter ',A5,' is not valid')", {PARAM[1].NAME});
  script::note_failure();
  return false;
}

// The same steps for GENUNIT and LOADUNIT, with the ID pair checked before
// the bus is looked up; `id` is the unit named.
int unit_command_start(int& status, FText<2>& id) {
  FText<9> bus;
  if (!read_bus_line(status, bus) || !first_pair_is_id()) return 0;
  const int i = find_bus(bus, status);
  if (i != 0) id = SCRIPT_READ_ID2(PARAM[1].VALUE.view());
  return i;
}

// The unit with identifier `id` in a bus's unit list, 0 when there is none.
template <class Units>
int find_unit(const Units& units, int first, const FText<2>& id) {
  int u = first;
  while (u != 0 && !(units[u].ID == id)) u = units[u].NEXT;
  return u;
}

// DEL on a bus removes its units one by one; a severe status stops it.
template <class Units, class Remove>
void remove_all_units(const Units& units, int first, int& status, Remove remove) {
  std::vector<FText<2>> ids;
  for (int u = first; u != 0; u = units[u].NEXT) ids.push_back(units[u].ID);
  for (const auto& id : ids) {
    int s = 0;
    remove(id, s);
    if (MSG_IS_SEVERE(s)) {
      status = s;
      return;
    }
  }
}

// The bus's staged record with its angle in degrees, as it is edited.
void bus_work_load(int i) {
  BUS_WORK = BUS[i];
  BUS_WORK.UA = BUS[i].UA / DEG_TO_RAD;
}

}  // namespace

// ---------------------------------------------------------------- BUS

void SCRIPT_CMD_BUS(int& status) {
  const int i = bus_command_start(status);
  if (i == 0) return;
  if (!script::values_are_numbers(1, {"V", "ANG", "GSHT", "BSHT", "VINF", "VSUP"}, {}, status)) return;
  bus_work_load(i);
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "V") {
      BUS_WORK.UM = pair_real(k);
      BUS_WORK.U2 = BUS_WORK.UM * BUS_WORK.UM;
    } else if (n == "ANG") {
      BUS_WORK.UA = pair_real(k);
    } else if (n == "GSHT") {
      BUS_WORK.GC = pair_real(k);
    } else if (n == "BSHT") {
      BUS_WORK.BC = pair_real(k);
    } else if (n == "SHTST") {
      BUS_WORK.SS = pair_logical(k);
    } else if (n == "VINF") {
      BUS_WORK.VMIN = pair_real(k);
    } else if (n == "VSUP") {
      BUS_WORK.VMAX = pair_real(k);
    } else if (n == "DEL") {
      BUS_REMOVE(BUS[i].NUM);
      script::note_bus_removed();
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
    // Every pair is committed on its own; the next pair edits the bus as
    // stored, its angle back in degrees, so that no commit converts an angle
    // that is already in radians.
    BUS_SET_DATA(i);
    bus_work_load(i);
  }
}

// ---------------------------------------------------------------- BRANCH

void SCRIPT_CMD_BRANCH(int& status) {
  status = 0;
  if (!script::data_loaded("PFD")) {
    status = script_status::NO_CASE;
    return;
  }
  FText<9> from_text, to_text;
  FText<2> ckt;
  if (!SCRIPT_READ_BRANCH_ARGS(status, from_text, to_text, ckt)) return;
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(from_text.view()));
  const int j = BUS_FIND_INDEX(EXTNUM_FROM_TEXT(to_text.view()));
  const int b = (i == 0 || j == 0) ? 0 : BRANCH_FIND_BY_INDICES(i, j, SCRIPT_READ_ID2(ckt.view()));
  if (b == 0) {
    branch_not_found();
    return;
  }
  if (!script::values_are_numbers(1,
                          {"R", "X", "BSH", "TAP", "TAPMIN", "TAPMAX", "DEF", "VMIN", "VMAX", "NORMAL", "OVERL",
                           "EMERG", "BSHTFR", "BSHTTO", "GSHTFR", "GSHTTO"},
                          {"BC", "SIDE"}, status)) {
    return;
  }

  // The branch in entered form: R and X, the taps as entered, angles in degrees.
  BRANCH_REC& w = BRANCH_TEMP;
  w = BRANCH[b];
  const bool was_from_closed = IS_TRUE(w.BRKF), was_to_closed = IS_TRUE(w.BRKT);
  const double g = w.G, bb = w.B, y2 = g * g + bb * bb;
  w.G = y2 > 0.0 ? g / y2 : 0.0;
  w.B = y2 > 0.0 ? -bb / y2 : 0.0;
  TAP_TO_INTERNAL(w.TAP, w.TAPMIN, w.TAPMAX);
  w.DEF /= DEG_TO_RAD;
  w.DEFMIN /= DEG_TO_RAD;
  w.DEFMAX /= DEG_TO_RAD;

  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "R") w.G = pair_real(k);
    else if (n == "X") w.B = pair_real(k);
    else if (n == "BSH") w.BSH = pair_real(k);
    else if (n == "BC") w.BC = EXTNUM_FROM_INT(SCRIPT_READ_INT(script::pair_number_text(k)));
    else if (n == "SIDE") w.SIDE = SCRIPT_READ_INT(script::pair_number_text(k));
    else if (n == "TAP") w.TAP = pair_real(k);
    else if (n == "TAPMIN") w.TAPMIN = pair_real(k);
    else if (n == "TAPMAX") w.TAPMAX = pair_real(k);
    else if (n == "DEF") w.DEF = pair_real(k);
    else if (n == "BRKF") w.BRKF = pair_logical(k);
    else if (n == "BRKT") w.BRKT = pair_logical(k);
    else if (n == "SHTFST") w.SHTFST = pair_logical(k);
    else if (n == "SHTTST") w.SHTTST = pair_logical(k);
    else if (n == "VMIN") w.VMIN = pair_real(k);
    else if (n == "VMAX") w.VMAX = pair_real(k);
    else if (n == "NORMAL") w.NORMAL = pair_real(k);
    else if (n == "OVERL") w.OVERL = pair_real(k);
    else if (n == "EMERG") w.EMERG = pair_real(k);
    else if (n == "BSHTFR") w.BSHTFR = pair_real(k);
    else if (n == "BSHTTO") w.BSHTTO = pair_real(k);
    else if (n == "GSHTFR") w.GSHTFR = pair_real(k);
    else if (n == "GSHTTO") w.GSHTTO = pair_real(k);
    else if (n == "DEL") {
      BRANCH_MARK(b);
      script::case_check_and_build(status);
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  const bool want_from = IS_TRUE(w.BRKF), want_to = IS_TRUE(w.BRKT);
  const bool closing = (want_from && !was_from_closed) || (want_to && !was_to_closed);
  BRANCH_TO_INTERNAL(0);
  BRANCH_STORE_CURRENT(b, status);
  if (MSG_IS_SEVERE(status)) return;
  // The branch check opens every end at a bus out of service. A bus the
  // island search switched off (an island without generation) could then
  // never be joined back: when the line closes a breaker, the closed ends
  // stand, and the search below brings the bus back when it reaches a swing.
  if (closing) {
    if (want_from && !IS_TRUE(BUS[BUS_FIND_INDEX(BRANCH[b].FROMBUS)].STATUS)) BRANCH[b].BRKF = L_TRUE;
    if (want_to && !IS_TRUE(BUS[BUS_FIND_INDEX(BRANCH[b].TOBUS)].STATUS)) BRANCH[b].BRKT = L_TRUE;
  }
  // A breaker that opens or closes can split or join islands: search them
  // again so that an island cut off from its swing gets one (or goes out of
  // service) before the next solution, instead of a singular Jacobian there.
  if (IS_TRUE(BRANCH[b].BRKF) != was_from_closed || IS_TRUE(BRANCH[b].BRKT) != was_to_closed) {
    int islands = 0;
    NETWORK_ISLAND_CHECK(islands);
  }
}

// ---------------------------------------------------------------- HVDC

int SCRIPT_HVDC_APPLY_PAIR(DCPOLE_REC& p, const FText<8>& name, std::string_view value, double system_base) {
  const std::string n = name.trimmed();
  const double v = SCRIPT_READ_REAL(value);
  // A stored tap limit is the reciprocal of an entered one; 0 leaves it.
  auto reciprocal_into = [v](double& limit) {
    if (v != 0.0) limit = 1.0 / v;
  };
  if (n == "MODE") p.MODE = SCRIPT_READ_INT(value);
  else if (n == "PD") p.PD = v / system_base;
  else if (n == "ID") p.ID = v * p.VBASER / (system_base * 1000.0);
  // A pole without a DC voltage base keeps its set point rather than take an infinite one.
  else if (n == "VD") p.VD = p.VBASER != 0.0 ? v / p.VBASER : p.VD;
  else if (n == "ALFA") p.ALFA = v * DEG_TO_RAD;
  else if (n == "ALFAMIN") p.ALFAMIN = v * DEG_TO_RAD;
  else if (n == "ALFAMAX") p.ALFAMAX = v * DEG_TO_RAD;
  else if (n == "GAMA") p.GAMA = v * DEG_TO_RAD;
  else if (n == "GAMAMIN") p.GAMAMIN = v * DEG_TO_RAD;
  else if (n == "GAMAMAX") p.GAMAMAX = v * DEG_TO_RAD;
  else if (n == "TAPMINR") reciprocal_into(p.TAPMINR);
  else if (n == "TAPRMAXR") reciprocal_into(p.TAPRMAXR);
  else if (n == "TAPMINI") reciprocal_into(p.TAPMINI);
  else if (n == "TAPRMAXI") reciprocal_into(p.TAPRMAXI);
  else if (n == "IMARG") p.IMARG = v;
  else if (n == "VCCMIN") p.VCCMIN = v;
  else if (n == "NCONV") p.NCONV = SCRIPT_READ_INT(value);
  else if (n == "DEL") return 2;
  else return 0;
  return 1;
}

void SCRIPT_CMD_HVDC(int& status) {
  status = 0;
  if (!script::data_loaded("PFD")) {
    status = script_status::NO_CASE;
    return;
  }
  FText<9> rect_text, inv_text;
  FText<2> ckt;
  if (!SCRIPT_READ_BRANCH_ARGS(status, rect_text, inv_text, ckt)) return;
  const EXTNUM rect = EXTNUM_FROM_TEXT(rect_text.view());
  const EXTNUM inv = EXTNUM_FROM_TEXT(inv_text.view());
  const int found = (BUS_FIND_INDEX(rect) == 0 || BUS_FIND_INDEX(inv) == 0)
                        ? 0
                        : DCPOLE_FIND_BY_BUSES(rect, inv, SCRIPT_READ_ID2(ckt.view()));
  if (found == 0) {
    branch_not_found();
    return;
  }
  if (!script::values_are_numbers(1,
                          {"PD", "ID", "VD", "ALFA", "ALFAMIN", "ALFAMAX", "GAMA", "GAMAMIN", "GAMAMAX", "TAPMINR",
                           "TAPRMAXR", "TAPMINI", "TAPRMAXI", "IMARG", "VCCMIN"},
                          {"MODE", "NCONV"}, status)) {
    return;
  }
  // Either orientation names the pole as it is stored.
  const int k = found < 0 ? -found : found;
  DCLINK_WORK = P1[k];
  for (int j = 1; j <= PARAM_COUNT; ++j) {
    SCRIPT_PARAM_NORMALISE(j);
    const int r = SCRIPT_HVDC_APPLY_PAIR(DCLINK_WORK, PARAM[j].NAME, script::pair_number_text(j), SYSTEM_MVA_BASE);
    if (r == 2) {
      // The link's powers leave its buses with it (a file saved before the
      // next solution would carry them as loads).
      HVDC_POLE_INJECTIONS_CLEAR(k);
      P1[k].RECBUS = EXTNUM_FROM_INT(0);
      script::case_check_and_build(status);
      return;
    }
    if (r == 0) {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  DCPOLE_STORE_AT(k);
}

// ---------------------------------------------------------------- GEN, GENUNIT

void SCRIPT_CMD_GEN(int& status) {
  const int i = bus_command_start(status);
  if (i == 0) return;
  if (!script::values_are_numbers(1, {"V", "PG"}, {}, status)) return;
  if (GEN[i].LIST == 0) return;
  const EXTNUM num = BUS[i].NUM;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "V") {
      const double v = pair_real(k);
      for (int u = GEN[i].LIST; u != 0;) {
        const int next = GENUNIT[u].NEXT;
        GENUNIT_STAGED = GENUNIT[u];
        GENUNIT_STAGED.VSET = v;
        GEN_UNIT_SET(num, GENUNIT[u].ID);
        u = next;
      }
    } else if (n == "PG") {
      int s = 0;
      const double p = pair_real(k) / SYSTEM_MVA_BASE;
      GEN_SET_P_CAPPED(i, p, s);
      // The bus gives no more than the available maximum of its units: a
      // request above it is cut, and the user is told so.
      if (s == 0 && GEN[i].PG < p) {
        MSG_LINE("Warning(Script): Setting MW above gen limit, line " + script::line_i4());
      }
    } else if (n == "MODE") {
      const std::string m = script::upper(script::left_adjusted(PARAM[k].VALUE.view()));
      if (m == "MAX") GEN[i].MODE = genmode::MAX;
      if (m == "MIN") GEN[i].MODE = genmode::MIN;
      if (m == "FIX") GEN[i].MODE = genmode::FIX;
    } else if (n == "DEL") {
      remove_all_units(GENUNIT, GEN[i].LIST, status, [&](const FText<2>& id, int& s) { GEN_UNIT_REMOVE(num, id, s); });
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
}

void SCRIPT_CMD_GENUNIT(int& status) {
  FText<2> id;
  const int i = unit_command_start(status, id);
  if (i == 0) return;
  const int u = find_unit(GENUNIT, GEN[i].LIST, id);
  if (u == 0) return;
  if (!script::values_are_numbers(2, {"V", "PG", "PMAX", "PMIN", "QMAX", "QMIN"}, {}, status)) return;
  const EXTNUM num = BUS[i].NUM;
  GENUNIT_STAGED = GENUNIT[u];
  GENUNIT_REC& w = GENUNIT_STAGED;
  const double base = SYSTEM_MVA_BASE;
  for (int k = 2; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "V") w.VSET = pair_real(k);
    else if (n == "PG") w.PGEN = pair_real(k) / base;
    else if (n == "PMAX") w.PMAX = pair_real(k) / base;
    else if (n == "PMIN") w.PMIN = pair_real(k) / base;
    else if (n == "QMAX") w.QMAX = pair_real(k) / base;
    else if (n == "QMIN") w.QMIN = pair_real(k) / base;
    else if (n == "STAT") w.STAT = pair_logical(k);
    else if (n == "BLCK") w.BLCK = pair_logical(k);
    else if (n == "DEL") {
      GEN_UNIT_REMOVE(num, id, status);
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  GEN_UNIT_SET(num, id);
}

// ---------------------------------------------------------------- LOAD, LOADUNIT, SHUNT

void SCRIPT_CMD_LOAD(int& status) {
  const int i = bus_command_start(status);
  if (i == 0) return;
  if (!script::values_are_numbers(1, {"PL", "QL"}, {}, status)) return;
  if (LOAD[i].LIST == 0) return;
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "PL") {
      LOAD_SET_BUS_P(i, pair_real(k) / SYSTEM_MVA_BASE);
    } else if (n == "QL") {
      LOAD_SET_BUS_Q(i, pair_real(k) / SYSTEM_MVA_BASE);
    } else if (n == "DEL") {
      remove_all_units(LOADUNIT, LOAD[i].LIST, status, [&](const FText<2>& id, int& s) { LOADUNIT_DELETE(i, id, s); });
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
}

void SCRIPT_CMD_LOADUNIT(int& status) {
  FText<2> id;
  const int i = unit_command_start(status, id);
  if (i == 0) return;
  const int u = find_unit(LOADUNIT, LOAD[i].LIST, id);
  if (u == 0) return;
  if (!script::values_are_numbers(2, {"PL", "QL"}, {}, status)) return;
  LOADUNIT_TEMP = LOADUNIT[u];
  LOADUNIT_REC& w = LOADUNIT_TEMP;
  for (int k = 2; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "PL") w.PL = pair_real(k) / SYSTEM_MVA_BASE;
    else if (n == "QL") w.QL = pair_real(k) / SYSTEM_MVA_BASE;
    else if (n == "STATUS") w.STATUS = pair_logical(k);
    else if (n == "DEL") {
      LOADUNIT_DELETE(i, id, status);
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  LOADUNIT_EDIT_APPLY(BUS[i].NUM, id);
}

void SCRIPT_CMD_SHUNT(int& status) {
  const int i = bus_command_start(status);
  if (i == 0) return;
  if (!script::values_are_numbers(1, {"VMIN", "VMAX"}, {}, status)) return;
  const int d = i <= SHT.capacity() ? SHT[i] : 0;
  if (d < 1 || d > SHUNT.capacity()) return;
  SHUNT_TEMP = SHUNT[d];
  for (int k = 1; k <= PARAM_COUNT; ++k) {
    const std::string n = pair_name(k);
    if (n == "VMIN") {
      SHUNT_TEMP.VMIN = pair_real(k);
    } else if (n == "VMAX") {
      SHUNT_TEMP.VMAX = pair_real(k);
    } else if (n == "DEL") {
      SHUNT_REMOVE_AT_BUS(BUS[i].NUM, status);
      return;
    } else {
      status = script_status::UNRECOGNIZED_PARAMETER;
      return;
    }
  }
  SHUNT[d] = SHUNT_TEMP;
}

}  // namespace kelvora
