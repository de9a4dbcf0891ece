// Events that act on controllers, machines, loads and DC links during a run:
// reference steps, generator and load shedding, load ramps, steps and
// restoration, DC pole blocking and current steps.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/run/tdsrun.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/zone.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// The load ramp is left out on purpose: it shares the location fields, but its values are rates
// rather than percentages of load, and its location number later carries a sign.
bool load_type(int type) {
  return type == EVENT_TYPE_LOAD_SHED || type == EVENT_TYPE_LOAD_RESTORE || type == EVENT_TYPE_LOAD_STEP;
}
bool machine_type(int type) {
  return type == EVENT_TYPE_GOV_STEP || type == EVENT_TYPE_AVR_STEP || type == EVENT_TYPE_GEN_SHED;
}

// The model instance an event acts on; 0 when there is none.
int find_instance(const EVENT_REC& e, int type) {
  // For machine events B2 holds the group number, not a bus. An infinite bus is always looked up
  // as number 1, so B2 plays no part there.
  int entry = 0;
  const bool found = type == EVENT_TYPE_INF_BUS_STEP ? DIN_FIND_ON_BUS(e.B1, DYN_CAT_IBUS, 1, entry)
                                                     : DIN_FIND_ON_BUS(e.B1, DYN_CAT_SGEN, e.B2.main, entry);
  return found ? entry : 0;
}

// Each word is padded to six characters to fill the A6 field of the result lines.
std::string_view location_word(int type) {
  switch (type) {
    case LOADM_AT_SYSTEM: return "System";
    case LOADM_AT_AREA: return "Area  ";
    case LOADM_AT_ZONE: return "Zone  ";
    case LOADM_AT_BUS: return "Bus   ";
    default: return "      ";
  }
}

// The location number the load model expects; false for an unknown type.
bool location_number(const EVENT_REC& e, int type, int& n) {
  // Areas and zones go by their own number, a bus by its internal index. The whole system has no
  // number and gives 0, which the ramp replaces afterwards.
  switch (type) {
    case LOADM_AT_AREA:
    case LOADM_AT_ZONE: n = e.B2.main; return true;
    case LOADM_AT_BUS: n = BUS_FIND_INDEX(e.B2); return true;
    case LOADM_AT_SYSTEM: n = 0; return true;
    default: n = 0; return false;
  }
}

// Check of a load location; type is the location type as checked.
bool location_exists(EVENT_REC& e, int type, std::string_view name) {
  // The default branch covers the whole system, which has nothing to look up. An unknown type
  // passes here as well; apply() then makes no load model call for it, because location_number()
  // returns false.
  switch (type) {
    case LOADM_AT_AREA: return AREA_HAS_BUSES(e.B2.main);
    case LOADM_AT_ZONE: return ZONE_HAS_BUSES(e.B2.main);
    case LOADM_AT_BUS: return BUS_RESOLVE_REF(e.B2, name);
    default: return true;
  }
}

// Besides checking, this rewrites fields of the event into the form apply() relies on, so an event
// should pass through here before it is applied. status is written only on refusal; the caller
// sets it to 0 beforehand.
void validate(int type, int& status) {
  EVENT_REC& e = *EVENT_CURRENT;
  if (machine_type(type) || type == EVENT_TYPE_INF_BUS_STEP) {
    if (!BUS_RESOLVE_REF(e.B1, e.B1NAME.view())) {
      MSG_WRITE_BUS_NOT_FOUND("Evento  ", e.B1, e.B1NAME.view(), 2);
      status = EVENT_INVALID;
      return;
    }
    e.INSTANCE = find_instance(e, type);
    if (e.INSTANCE == 0) {
      MSG_FORMAT_LINE(type == EVENT_TYPE_INF_BUS_STEP
                          ? "('Warning(Event  ): Infinit bus not found at Bus ',A9)"
                          : "('Warning(Event  ): Synchronous machine not found at Bus ',A9)",
                      {EXTNUM_TO_TEXT(e.B1)});
      status = EVENT_INVALID;
      return;
    }
    if (type == EVENT_TYPE_GEN_SHED) {
      // For generator shedding the circuit field holds the number of units. Zero or less draws a
      // warning but does not refuse the event: the count is stored as 0, so applying it sheds no
      // units.
      const int units = ID2_TO_INT(e.CRCID.view());
      if (units <= 0) {
        MSG_FORMAT_LINE(units == 0 ? "('Warning(Event  ): Undefined Gen Shedding at Bus ',A9)"
                                   : "('Warning(Event  ): Negative Gen Shedding at Bus ',A9)",
                        {EXTNUM_TO_TEXT(e.B1)});
        e.CRCID = "0 ";
      }
    }
    return;
  }
  if (load_type(type)) {
    const int where = std::abs(e.B1.main);
    if (!location_exists(e, where, e.B1NAME.view())) {
      MSG_WRITE_BUS_NOT_FOUND("Event   ", e.B2, e.B1NAME.view(), 2);
      status = EVENT_INVALID;
      return;
    }
    // The location type is stored without its sign only after the check has passed. apply()
    // compares this field directly with the location codes, so a negative one would match none of
    // the positive codes there.
    e.B1.main = where;
    if (type != EVENT_TYPE_LOAD_STEP) {
      // Shedding and restoration are shares of a load, so 120 becomes 100 and -5 becomes 0. A load
      // step is exempt and may be negative or exceed 100 percent.
      e.V1 = std::clamp(e.V1, 0.0, 100.0);
      e.V2 = std::clamp(e.V2, 0.0, 100.0);
    }
    return;
  }
  if (type == EVENT_TYPE_LOAD_RAMP) {
    if (!location_exists(e, e.B1.main, e.B2NAME.view())) {
      MSG_WRITE_BUS_NOT_FOUND("Evento  ", e.B2, e.B1NAME.view(), 2);
      status = EVENT_INVALID;
      return;
    }
    // The sign is removed because apply() uses the sign of the location number to tell percent
    // from MVA; a negative number kept here would reverse that choice.
    e.B2.main = std::abs(e.B2.main);
    return;
  }
  // DC poles, named rectifier bus first: a pole found only with its buses
  // the other way round is refused like a missing one, as applying the
  // event would leave it alone.
  const int pole = DCPOLE_FIND_BY_BUSES(e.B1, e.B2, e.CRCID);
  if (pole <= 0) {
    MSG_FORMAT_LINE("('Warning(Event): Pole ',A9,' -',A9,' # ',A2,' not found')",
                    {EXTNUM_TO_TEXT(e.B1), EXTNUM_TO_TEXT(e.B2), e.CRCID});
    status = EVENT_INVALID;
    return;
  }
  // A pole without a dynamic link keeps the event; applied, it does nothing.
  if (HVDC_FIND_BY_ID(pole) == 0) {
    MSG_FORMAT_LINE("('Warning(Event): Dynamic data for pole ',A9,' -',A9,' # ',A2,' not found')",
                    {EXTNUM_TO_TEXT(e.B1), EXTNUM_TO_TEXT(e.B2), e.CRCID});
  }
}

// Each branch looks its target up again at the time of the event. When a machine, infinite bus or
// DC link is not found, the event ends silently with changed false and status as it came in.
void apply(int type, int& status, bool& changed) {
  EVENT_REC& e = *EVENT_CURRENT;
  const FText<9> b1 = EXTNUM_TO_TEXT(e.B1), b2 = EXTNUM_TO_TEXT(e.B2);
  if (machine_type(type) || type == EVENT_TYPE_INF_BUS_STEP) {
    changed = false;
    e.INSTANCE = find_instance(e, type);
    if (e.INSTANCE == 0) return;
    // The circuit field has two meanings: for the reference and voltage steps it selects percent
    // (1) or per unit (0), for generator shedding it is the number of units.
    const int kind = ID2_TO_INT(e.CRCID.view());
    switch (type) {
      case EVENT_TYPE_GOV_STEP: GOV_REF_STEP(kind, e.V1, e.INSTANCE); break;
      case EVENT_TYPE_AVR_STEP: AVR_VREF_STEP(kind, e.V1, e.INSTANCE); break;
      case EVENT_TYPE_INF_BUS_STEP: BINF_VOLTAGE_STEP(kind, e.V1, e.INSTANCE); break;
      default: {
        // The count is floored at 0 and handed over in a variable of its own; the result line
        // works it out again from kind, so it shows the number requested.
        int units = std::max(0, kind);
        DYN_MODEL_CALL(DYN_MODE_SHED_UNITS, e.INSTANCE, units);
        status = MSG_FORMAT_LINE("('Time = ',F6.3,'s. Gen Shedding of ',I2,' unit(s), at bus ',A9,' Group ',A9)",
                                 {TDS_TIME, std::max(0, kind), b1, b2});
        break;
      }
    }
    return;
  }
  if (load_type(type) || type == EVENT_TYPE_LOAD_RAMP) {
    const int where = e.B1.main;
    int n = 0;
    const bool known = location_number(e, where, n);
    if (type == EVENT_TYPE_LOAD_RAMP) {
      // location_number() returned 0 for the whole system; a ramp uses the number entered in B2
      // instead, so that there is something to carry the sign.
      if (where == LOADM_AT_SYSTEM) n = e.B2.main;
      const bool percent = e.CRCID == "0 ";
      // The unit travels in the sign of the location number; a whole-system
      // ramp numbered 0 carries it as -0 would not, so it is given as -1/1.
      if (where == LOADM_AT_SYSTEM && n == 0) n = 1;
      // A negative number means percent per minute, a positive one MVA per minute. Zone 3 in
      // percent goes out as -3; the whole system with number 0 was raised to 1 above and goes out
      // as -1.
      if (percent) n = -n;
      status = MSG_FORMAT_LINE("('Time = ',F6.3,'s. Starts Load Ramping of (',F8.4,',',F8.4,')',A11,A6,' ',A9)",
                               {TDS_TIME, e.V1, e.V2, percent ? "%/min   at " : "MVA/min at ",
                                location_word(where), b2});
      int sel = where;
      // Dividing by 6000 turns percent per minute into a fraction per second (60 seconds times
      // 100): 30 %/min gives 0.005. MVA rates get the same divisor. V3 is a duration, but the
      // model receives the end time: a ramp of 5 s starting at 2 s passes 7.
      double x1 = e.V1 / 6000.0, x2 = e.V2 / 6000.0, x3 = TDS_TIME + e.V3;
      if (known) LOADM_MODEL(LOADM_MODE_RAMP_SET, n, sel, x1, x2, x3);
    } else {
      const int mode = type == EVENT_TYPE_LOAD_SHED     ? LOADM_MODE_SHED
                       : type == EVENT_TYPE_LOAD_RESTORE ? LOADM_MODE_RESTORE
                                                         : LOADM_MODE_STEP;
      int sel = where;
      // Percent becomes a fraction, 25 giving 0.25. x3 has no use in these modes' data and is
      // passed as 0; only the ramp fills it.
      double x1 = e.V1 / 100.0, x2 = e.V2 / 100.0, x3 = 0.0;
      if (known) LOADM_MODEL(mode, n, sel, x1, x2, x3);
      status = MSG_FORMAT_LINE(
          type == EVENT_TYPE_LOAD_SHED
              ? "('Time = ',F6.3,'s. Load Shedding of ',F8.4,'%(MW), ',F8.4,'%(MVAR) at ',A6,' ',A9)"
              : "('Time = ',F6.3,'s. Load Restoration of ',F8.4,'%(MW), ',F8.4,'%(MVAR) at ',A6,' ',A9)",
          {TDS_TIME, e.V1, e.V2, location_word(where), b2});
    }
    // Load events report a changed network, unlike the machine, infinite bus and DC events of this
    // routine.
    changed = true;
    return;
  }
  // DC poles: the dynamic link of the pole named rectifier bus first.
  changed = false;
  // Both lookups must succeed: the pole is found by its buses and circuit, then its dynamic link
  // by the pole's number. A pole without dynamic data passed validation with a warning and ends
  // here.
  const int pole = DCPOLE_FIND_BY_BUSES(e.B1, e.B2, e.CRCID);
  const int link = pole > 0 ? HVDC_FIND_BY_ID(pole) : 0;
  if (link == 0) return;
  // No result line: the pole's own plot variables show what it did.
  if (type == EVENT_TYPE_BLOCK_POLE) {
    HVDC_BLOCK(link);
  } else {
    HVDC_CURRENT_ORDER_STEP(link, e.V1);
  }
  // The network is not marked changed: the pole's new state enters with the
  // next step's solution.
}

// The description is built in a fresh local record and assigned as a whole at the end, so no flag
// or label of a previously described type survives. Flags not set below keep the defaults of the
// record.
void describe(int type) {
  EVENT_FIELD_DESC_REC d;
  d.label_v1 = d.label_v2 = d.label_v3 = d.label_bus1 = d.label_bus2 = d.label_mode = " ";
  d.use_time = true;
  d.use_bus1 = true;
  switch (type) {
    case EVENT_TYPE_GOV_STEP:
    case EVENT_TYPE_AVR_STEP:
    case EVENT_TYPE_GEN_SHED:
      d.bus1_list = 2;
      d.bus2_list = 6;
      d.use_bus2 = d.use_mode = true;
      // Shedding needs no value: its unit count is entered in the mode field.
      d.use_v1 = type != EVENT_TYPE_GEN_SHED;
      d.label_bus1 = "Gen Bus";
      d.label_bus2 = "Group";
      if (type == EVENT_TYPE_GOV_STEP) {
        d.label_mode = "Step Type 1 (%) or 0 (pu)";
        d.label_v1 = "Step (% or pu)";
      } else if (type == EVENT_TYPE_AVR_STEP) {
        d.label_mode = "1 (%) or 0 (pu)";
        d.label_v1 = "Step";
      } else {
        d.label_mode = "No of Units";
      }
      break;
    case EVENT_TYPE_LOAD_SHED:
    case EVENT_TYPE_LOAD_RESTORE:
    case EVENT_TYPE_LOAD_STEP:
    case EVENT_TYPE_LOAD_RAMP:
      d.bus1_list = 4;
      d.bus2_list = 7;
      d.use_bus2 = d.use_v1 = d.use_v2 = true;
      d.label_bus1 = "Location Type";
      d.label_bus2 = "Number of area, zone or bus";
      if (type == EVENT_TYPE_LOAD_SHED) {
        d.label_v1 = "MW Shedding (%)";
        d.label_v2 = "MVAR Shedding (%)";
      } else if (type == EVENT_TYPE_LOAD_RESTORE) {
        d.label_v1 = "MW Restoring (%)";
        d.label_v2 = "MVAR Restoring (%)";
      } else if (type == EVENT_TYPE_LOAD_STEP) {
        d.label_v1 = "MW Step (%)";
        d.label_v2 = "MVAR Step (%)";
      } else {
        // The ramp is the only type here with a third value, its duration. It also replaces the
        // second bus label set for all load events above, so this must come after it.
        d.use_mode = d.use_v3 = true;
        d.label_bus2 = "No of bus, area or zone";
        d.label_mode = "0 (%/Min) or 1 (MVA/Min)#";
        d.label_v1 = "%/Min or MW/Min";
        d.label_v2 = "%/Min or MVAR/Min";
        d.label_v3 = "Duration ";
      }
      break;
    case EVENT_TYPE_BLOCK_POLE:
    case EVENT_TYPE_DC_CURRENT_STEP:
      d.bus1_list = 8;
      d.bus2_list = 9;
      d.use_bus2 = true;
      d.label_bus1 = "Bus 1";
      d.label_bus2 = "Bus 2                # Circ";
      if (type == EVENT_TYPE_DC_CURRENT_STEP) {
        d.use_v1 = true;
        d.label_v1 = "Step(%)";
      }
      break;
    // Infinite-bus step, and also whatever type has no case above; a new control type needs its
    // own case or it is offered with these fields.
    default:  // infinite-bus step
      d.bus1_list = 3;
      d.bus2_list = 0;
      d.use_mode = d.use_v1 = true;
      d.label_bus1 = "Inf Bus";
      d.label_mode = "1 (%) or 0 (pu)";
      d.label_v1 = "Step";
      break;
  }
  EVENT_FIELD_DESC = d;
}

// The default stands for type 25, so a type added without a case would be shown as a load step.
// Type 22 has no entry because the dispatcher sends it to the network routine.
std::string_view type_name(int type) {
  switch (type) {
    case 15: return "15 Governor Step";
    case 16: return "16 AVR Step";
    case 17: return "17 Load Shedding";
    case 18: return "18 Gen Shedding";
    case 19: return "19 Load Ramp";
    case 20: return "20 Block DC Link Pole";
    case 21: return "21 DC Link Current Step Change";
    case 23: return "23 Inf.Bus Step";
    case 24: return "24 Load Restoration";
    default: return "25 Load Step";
  }
}

}  // namespace

void EVENT_CONTROL_TYPE(int type, int mode, int& status, bool& changed) {
  switch (mode) {
    case EVENT_MODE_VALIDATE: validate(type, status); break;
    case EVENT_MODE_APPLY: apply(type, status, changed); break;
    case EVENT_MODE_DESCRIBE: describe(type); break;
    case EVENT_MODE_NAME: EVENT_TEXT = type_name(type); break;
    case EVENT_MODE_SECOND_BUS: {
      // Only the DC events have a bus as their second end. For machine events B2 is a group and
      // for load events a location number, so looking it up as a bus could give an unrelated name;
      // those types answer with blank text.
      const int j = type == EVENT_TYPE_BLOCK_POLE || type == EVENT_TYPE_DC_CURRENT_STEP
                        ? BUS_FIND_INDEX(EVENT_CURRENT->B2)
                        : 0;
      EVENT_TEXT = j > 0 ? BUS_GET_NAME(j).view() : std::string_view();
      break;
    }
    default: break;
  }
}

}  // namespace kelvora
