/*
 * Links each curve category to the model that owns its variables. PLOT_VAR_CATALOGUE works on the
 * current trend record: resolving checks its buses and ids, stores the device found and has the
 * title made; recording then uses that stored device to put one value in the trend store; listing
 * fills TITL0 with variable titles and PLOT_CATALOGUE_TEXT with a heading. Device curves must be
 * resolved before values are recorded, because an entry of 0 is passed over. The last functions
 * translate between category codes and the four-character tags of the curve definitions.
 */
#include "dynamics/models/trends/catalogue.h"

#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/channels.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/netquant.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

// One row per category, placed at its code. The first four characters of the title double as the
// category's tag in curve definitions, so they must stay distinct: of two equal tags only the
// lower code would be found. The flags are handed out unchanged as PLOT_LIST1_FLAG,
// PLOT_LIST2_FLAG and PLOT_VARLIST_FLAG.
struct Category {
  const char* title;
  bool first, second, variables;
};

// Indexed by category code 1..26.
constexpr Category kCategories[PLOT_CATEGORY_COUNT + 1] = {
    {"", false, false, false},
    {"AGC  - Automatic Generation Control", true, false, true},
    {"SM   - Synchronous Machine", true, false, true},
    {"AVR  - Excitation System", true, false, true},
    {"TD   - Transducer", true, false, true},
    {"PSS  - Power System Stabilizer", true, false, true},
    {"UEL  - Under-Excitation Limiter", true, false, true},
    {"OEL  - Over-Excitation Limiter", true, false, true},
    {"GOV  - Governor", true, false, true},
    {"IM   - Induction Motor", true, false, true},
    {"SVC  - Static Var Compensator", true, false, true},
    {"DC   - HVDC link", true, false, true},
    {"RECT - HVDC Rectifier", true, false, true},
    {"INV  - HVDC Inverter", true, false, true},
    {"OLTC - On-line Tap Changer", true, false, true},
    {"TCSC - Tyristor Cont. Series Comp.", true, false, true},
    {"PROT - Protection systems", true, false, true},
    {"INF  - Infinity Bus", true, false, true},
    {"WGEN - Wind Generator", true, false, true},
    {"AA   - Bus angle differences", true, true, false},
    {"RR   - Rotor angle differences", true, true, false},
    {"BUS  - Bus Variables", true, false, true},
    {"BRA  - Branch Variables", true, true, true},
    {"EN   - Island Energy functions", true, false, true},
    {"ENGr - Group energy functions", true, false, true},
    {"INT  - Integration Method", false, false, true},
    {"SPS  - Special Protection Scheme", true, true, true},
};

// Tells resolve whether element 1 is a bus to look up. In the excluded categories it is an area,
// relay or group number, or is cleared because the curve has no element.
bool names_bus(int cat) {
  return cat != PLOT_CAT_AGC && cat != PLOT_CAT_PROT && cat != PLOT_CAT_ENGR && cat != PLOT_CAT_INT &&
         cat != PLOT_CAT_SPS;
}

// DIN category of the device of a model category; 0 for the others.
int din_category(int cat) {
  switch (cat) {
    case PLOT_CAT_SM: return DYN_CAT_SGEN;
    case PLOT_CAT_GOV: return DYN_CAT_SGEN;  // the machine that carries it
    case PLOT_CAT_IM: return DYN_CAT_IMOT;
    case PLOT_CAT_SVC: return DYN_CAT_SVC;
    case PLOT_CAT_WGEN: return DYN_CAT_WGEN;
    case PLOT_CAT_INF: return DYN_CAT_IBUS;
    case PLOT_CAT_DC: case PLOT_CAT_RECT: case PLOT_CAT_INV: return DYN_CAT_HVDC;
    case PLOT_CAT_OLTC: return DYN_CAT_OLTC;
    case PLOT_CAT_TCSC: return DYN_CAT_TCSC;
    // The exciter, transducer, stabiliser and limiter categories end here too; their lookups
    // search for the machine entry directly and do not ask this function.
    default: return 0;
  }
}

// These texts take the place of the heading when list_variables finds nothing; resolve also uses
// them for controls and relays, whose messages name no bus.
const char* not_found_text(int cat) {
  switch (cat) {
    case PLOT_CAT_AGC: return "AGC Dynamic Model not found.";
    case PLOT_CAT_SM: return "Sync.Mach. Dynamic Model not found.";
    case PLOT_CAT_AVR: return "AVR Dynamic Model not found.";
    case PLOT_CAT_TD: return "Transducer Dynamic Model not found.";
    case PLOT_CAT_PSS: return "PSS Dynamic Model not found.";
    case PLOT_CAT_UEL: return "UEL Dynamic Model not found.";
    case PLOT_CAT_OEL: return "OEL Dynamic Model not found.";
    case PLOT_CAT_GOV: return "Governor Dynamic Model not found.";
    case PLOT_CAT_IM: return "Ind. Motor Dynamic Model not found.";
    case PLOT_CAT_SVC: return "SVC Dynamic Model not found.";
    case PLOT_CAT_DC: return "HVDC Dynamic Model not found.";
    case PLOT_CAT_RECT: return "Rectifier Dynamic Model not found.";
    case PLOT_CAT_INV: return "Inverter Dynamic Model not found.";
    case PLOT_CAT_OLTC: return "OLTC Dynamic Model not found.";
    case PLOT_CAT_TCSC: return "TCSC Dynamic Model not found.";
    case PLOT_CAT_PROT: return "Protection Dynamic Model not found.";
    case PLOT_CAT_INF: return "Infinity Bus Dynamic Model not found.";
    case PLOT_CAT_WGEN: return "Wind Generator Dynamic Model not found.";
    case PLOT_CAT_BRA: return "Branch not found.";
    default: return "";
  }
}

// Both headings end in a blank because the model's name is appended straight after them.
const char* heading_of(int cat) {
  switch (cat) {
    case PLOT_CAT_AGC: case PLOT_CAT_IM: case PLOT_CAT_SVC: case PLOT_CAT_PROT: case PLOT_CAT_INF:
    case PLOT_CAT_WGEN:
      return "Variables for Model: ";
    default:
      return "Variables of Model: ";
  }
}

// Fills the gap in resolve's "not found at Bus" message. Synchronous machines, infinite buses and
// DC links have messages of their own and so get no text here.
const char* missing_device_text(int cat) {
  switch (cat) {
    case PLOT_CAT_IM: return "Induction Motor";
    case PLOT_CAT_SVC: return "Static Var compensator";
    case PLOT_CAT_WGEN: return "Wind generator";
    case PLOT_CAT_OLTC: return "OLTC";
    case PLOT_CAT_TCSC: return "TCSC";
    case PLOT_CAT_AVR: return "Excitation system";
    case PLOT_CAT_TD: return "Transducer";
    case PLOT_CAT_PSS: return "Stabilizer";
    case PLOT_CAT_UEL: return "Under-excitation limiter";
    case PLOT_CAT_OEL: return "Over-excitation limiter";
    case PLOT_CAT_GOV: return "Governor";
    default: return "";
  }
}

// Controllers on a machine slot: reached through the machine's DIN entry.
bool on_machine_slot(int cat) {
  // A category accepted here also needs a case in slot_call; without one its list would come back
  // with no variables and be reported as not found.
  return cat == PLOT_CAT_AVR || cat == PLOT_CAT_TD || cat == PLOT_CAT_PSS || cat == PLOT_CAT_UEL || cat == PLOT_CAT_OEL ||
         cat == PLOT_CAT_GOV;
}

// Whether the machine of a DIN entry carries the controller of the category
// (the governor included).
bool slot_has(int cat, int entry) {
  const int slot = DIN_INSTANCE_OF(entry);
  switch (cat) {
    case PLOT_CAT_GOV: return MACH_CTRL_SLOT_TYPE(MACH_CTRL_REGV, slot) != 0;
    case PLOT_CAT_PSS: return PSS_SLOT_TYPE(slot) != 0;
    case PLOT_CAT_UEL: return UEL_SLOT_TYPE(slot) != 0;
    case PLOT_CAT_OEL: return OEL_SLOT_TYPE(slot) != 0;
    // Exciter and transducer share this test, so a transducer counts as present when the slot has
    // an exciter type.
    default: return AVR_SLOT_TYPE(slot) != 0;
  }
}

// The meaning of arg follows the mode: the variable number for a title or a value, the number of
// variables on return from a list. The entry is the machine's, turned into its slot before the
// controller is called.
void slot_call(int cat, int mode, int entry, int& arg) {
  const int slot = DIN_INSTANCE_OF(entry);
  switch (cat) {
    case PLOT_CAT_AVR: AVR_MODEL_RUN(mode, slot, arg); return;
    case PLOT_CAT_TD: TRANSD(mode, slot, arg, 0.0); return;
    case PLOT_CAT_PSS: PSS_MODEL_RUN(mode, slot, arg); return;
    case PLOT_CAT_UEL: UEL_MODEL_RUN(mode, slot, arg); return;
    case PLOT_CAT_OEL: OEL_MODEL_RUN(mode, slot, arg); return;
    case PLOT_CAT_GOV: REGV_MODEL_RUN(mode, slot, arg); return;
    default: return;
  }
}

// The number comes from the current record, so the messages using it are right only while the
// record being resolved is the current one.
int curve_number() { return TREND_CURRENT_RECORD().curve; }

// A relay curve holds the relay number in element 1: the number the relay
// dispatcher maps to its record, and the one the data file names it by.
int relay_record(const TRNDDEF_REC& r) {
  const int number = r.element1.main;
  // The range test protects the table index; a number outside it gives 0, which callers take as no
  // relay.
  return number >= 1 && number <= PROT_NUMBER_MAX ? PEXT2PINT[static_cast<std::size_t>(number)] : 0;
}

// An area generation control curve holds the controlled area's number in
// element 1, as the data file names the control; the dispatcher maps it to
// the control's record and writes that back into its argument, so it gets a
// copy.
int agc_record(const TRNDDEF_REC& r) {
  const int area = r.element1.main;
  if (area < 1 || area > AREA_CAPACITY) return 0;
  const int k = AREA_GET_AGC_LINK(area);
  // A link counts only if it points inside the control table and that record has a type, so an
  // area without a control gives 0.
  return k >= 1 && k <= AGC_COUNT() && AGC[k].type != 0 ? k : 0;
}

void agc_call(const TRNDDEF_REC& r, int mode, int& variable) {
  int area = r.element1.main;
  AGC_MODEL_RUN(mode, area, variable);
}

std::string text_of(const EXTNUM& n) { return std::string(EXTNUM_TO_TEXT(n).view()); }

void msg_format_error(int& status) {
  // The parameter has the same name as the namespace, but a name before :: is looked up only among
  // namespaces, types and templates, so the constant is still found.
  status = status::READ_ERROR;
  MSG_FORMAT_LINE("('Warning(Plot): Format error in curve ',I4)", {curve_number()});
}

void msg_bus_not_found(const EXTNUM& bus, int& status) {
  // Missing buses, machines and devices share this status, while an unreadable id gives
  // READ_ERROR, so a caller can tell the two apart.
  status = 6500;
  MSG_FORMAT_LINE("('Error(Plot): Curve ',I4,' Bus ',A9,' not found.')", {curve_number(), text_of(bus)});
}

void msg_machine_not_found(const EXTNUM& bus, int& status) {
  status = 6500;
  MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' Synchronous machine not found at Bus ',A9,' or bus is not PV')",
                  {curve_number(), text_of(bus)});
}

// An id read as an integer (I2); false when it is no number.
bool read_id(const FText<2>& id, int& value) {
  const std::string t = id.trimmed();
  if (t.empty()) {
    // A blank id is accepted as 0. Units start at 1, so callers that require a unit then treat it
    // as a device not found, not as a format error.
    value = 0;
    return true;
  }
  std::size_t used = 0;
  try {
    // stoi throws both when there is no leading number and when the number is too large; either
    // way the id is refused.
    value = std::stoi(t, &used);
  } catch (...) {
    return false;
  }
  // stoi stops at the first character that is not a digit: for "1A" it returns 1 with one
  // character used out of two, and this comparison refuses the id.
  return used == t.size();
}

// The machine of element/id into ref; false with the messages of a failure.
bool resolve_machine(const EXTNUM& bus, const FText<2>& id, int& ref, int& status, bool format_message) {
  // On failure ref keeps its old value and status is set; on success status is left alone, so an
  // earlier failure is not wiped out.
  int unit = 0;
  if (!read_id(id, unit)) {
    // Without format_message an unreadable id only sets the status; the message for a machine that
    // was not found is printed in either case.
    if (format_message) {
      msg_format_error(status);
    } else {
      status = status::READ_ERROR;
    }
    return false;
  }
  int entry = 0;
  if (unit >= 1 && DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, unit, entry)) {
    ref = entry;
    return true;
  }
  msg_machine_not_found(bus, status);
  return false;
}

// A DC link's curves: the link's own, or those of its rectifier or inverter
// control, which have no registry entry of their own.
bool link_has_part(int cat, int entry) {
  // A rectifier or inverter control exists for this link when it has states; the link's own curves
  // need no such test.
  const int i = DIN_INSTANCE_OF(entry);
  if (cat == PLOT_CAT_RECT) return RETCTRL_STATE_COUNT(i) > 0;
  if (cat == PLOT_CAT_INV) return INVCTRL_STATE_COUNT(i) > 0;
  return true;
}

void link_call(int cat, int mode, int entry, int& variable) {
  const int i = DIN_INSTANCE_OF(entry);
  // The control routines take one more argument than the registry call; nothing is read back from
  // it here.
  double unused = 0.0;
  if (cat == PLOT_CAT_RECT) {
    HVDC_REC_CTRL_RUN(mode, i, variable, unused);
  } else if (cat == PLOT_CAT_INV) {
    HVDC_INV_CTRL_RUN(mode, i, variable, unused);
  } else {
    // The registry call takes the entry itself, whereas the two control calls above take the
    // link's instance number.
    DYN_MODEL_CALL(mode, entry, variable);
  }
}

// The registry entry of a DC link curve. An inverter curve names the link
// from its inverter end (element 1 the inverter bus); the link list names
// every link from its rectifier, so an inverter curve chosen there is found
// in that order too.
bool find_link(int cat, const TRNDDEF_REC& r, int unit, int& entry) {
  if (cat == PLOT_CAT_INV && DIN_FIND_LINK_UC(r.element2, r.element1, DYN_CAT_HVDC, unit, entry)) return true;
  return DIN_FIND_LINK_UC(r.element1, r.element2, DYN_CAT_HVDC, unit, entry);
}

// The device a model category names, without messages (lists), 0 when none.
int find_device(const TRNDDEF_REC& r) {
  // Follows the same lookups as resolve but changes nothing in the record. For a controller the
  // result is the entry of the machine that carries it, ready for slot_call.
  const int cat = r.category;
  int entry = 0, unit = 0;
  switch (cat) {
    case PLOT_CAT_SM: case PLOT_CAT_IM: case PLOT_CAT_SVC: case PLOT_CAT_WGEN:
      if (!read_id(r.id1, unit) || unit < 1) return 0;
      return DIN_FIND_ON_BUS(r.element1, din_category(cat), unit, entry) ? entry : 0;
    case PLOT_CAT_AVR: case PLOT_CAT_TD: case PLOT_CAT_PSS: case PLOT_CAT_UEL: case PLOT_CAT_OEL:
    case PLOT_CAT_GOV:
      if (!read_id(r.id1, unit) || unit < 1) return 0;
      // The controller test needs the entry that the search fills in, so the search has to come
      // first.
      return DIN_FIND_ON_BUS(r.element1, DYN_CAT_SGEN, unit, entry) && slot_has(cat, entry) ? entry : 0;
    case PLOT_CAT_INF:
      // Infinite buses are searched as unit 1; the id of the record plays no part.
      return DIN_FIND_ON_BUS(r.element1, DYN_CAT_IBUS, 1, entry) ? entry : 0;
    case PLOT_CAT_DC: case PLOT_CAT_RECT: case PLOT_CAT_INV:
      if (!read_id(r.id1, unit) || unit < 1) return 0;
      if (!find_link(cat, r, unit, entry)) return 0;
      return link_has_part(cat, entry) ? entry : 0;
    case PLOT_CAT_OLTC: case PLOT_CAT_TCSC:
      // Here the id is compared as text and never passes through read_id, so it need not be a
      // number.
      return DIN_FIND_LINK(r.element1, r.element2, din_category(cat), r.id1.view(), entry) ? entry : 0;
    default:
      return 0;
  }
}

// The island variables take a bus, the group variables (numbered from 5) a
// group number as element.
void energy_call(const TRNDDEF_REC& r, int mode) {
  // Group variable 1 becomes code 5 and group variable 2 code 6, while island variables keep their
  // own number.
  int code = r.category == PLOT_CAT_ENGR ? r.variable + 4 : r.variable;
  ENERGY_PLOT_VARS(mode, r.element1, code);
}

int find_branch(const TRNDDEF_REC& r) {
  int index = 0, open = 0, kind = 0, reversed = 0;
  // Only the index matters here; the other results of the search are dropped, and an index that is
  // not positive becomes 0.
  BRANCH_FIND(r.element1, r.element2, r.id2, index, open, kind, reversed);
  return index > 0 ? index : 0;
}

// Checks the record's references, stores what was found in device1 and device2, has the owning
// model set the curve title, and resets the fields its category does not use. Failures are
// reported through status and a message.
void resolve(TRNDDEF_REC& r, int& status) {
  const int cat = r.category;
  // The bus comes first because the device searches below go by it. When it is missing the record
  // is left without any further changes.
  if (names_bus(cat) && !BUS_RESOLVE_REF(r.element1, r.name1.view())) {
    msg_bus_not_found(r.element1, status);
    return;
  }
  // The models take this argument by reference, so they get a copy and the record's own variable
  // number cannot be altered.
  int variable = r.variable;
  switch (cat) {
    case PLOT_CAT_AVR: case PLOT_CAT_TD: case PLOT_CAT_PSS: case PLOT_CAT_UEL: case PLOT_CAT_OEL:
    case PLOT_CAT_GOV:
      // The controllers' owners take the machine's slot; a machine without
      // the controller is refused rather than handed to an empty slot.
      if (resolve_machine(r.element1, r.id1, r.device1, status, true)) {
        if (slot_has(cat, r.device1)) {
          slot_call(cat, DYN_MODE_PLOT_TITLE, r.device1, variable);
        } else {
          status = 6500;
          MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' ',A,' not found at Bus ',A9)",
                          {r.curve, std::string_view(missing_device_text(cat)), text_of(r.element1)});
          // The machine was found but lacks the controller. Clearing the entry makes record_value
          // pass over the curve.
          r.device1 = 0;
        }
      }
      // A curve on one machine has no second element, so whatever stood there is reset.
      r.element2 = EXTNUM{};
      r.id2 = "0 ";
      return;
    case PLOT_CAT_SM:
      if (resolve_machine(r.element1, r.id1, r.device1, status, true))
        DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, r.device1, variable);
      r.element2 = EXTNUM{};
      r.id2 = "0 ";
      return;
    case PLOT_CAT_IM: case PLOT_CAT_SVC: case PLOT_CAT_WGEN: case PLOT_CAT_INF: {
      // An infinite bus keeps this preset unit, since its id is not read.
      int unit = 1;
      if (cat != PLOT_CAT_INF && !read_id(r.id1, unit)) {
        msg_format_error(status);
      } else {
        int entry = 0;
        if (unit >= 1 && DIN_FIND_ON_BUS(r.element1, din_category(cat), unit, entry)) {
          r.device1 = entry;
          DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, entry, variable);
        } else {
          status = 6500;
          if (cat == PLOT_CAT_INF) {
            MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' Infinit Bus not found at Bus ',A9)",
                            {r.curve, text_of(r.element1)});
          } else {
            MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' ',A,' not found at Bus ',A9)",
                            {r.curve, std::string_view(missing_device_text(cat)), text_of(r.element1)});
          }
        }
      }
      r.element2 = EXTNUM{};
      r.id2 = "0 ";
      return;
    }
    case PLOT_CAT_DC: case PLOT_CAT_RECT: case PLOT_CAT_INV: {
      int unit = 0;
      if (!read_id(r.id1, unit)) {
        msg_format_error(status);
      } else {
        int entry = 0;
        // The order of the tests matters: the unit must be valid before the search, and the search
        // must fill entry before the control on it can be examined.
        if (unit >= 1 && find_link(cat, r, unit, entry) &&
            link_has_part(cat, entry)) {
          r.device1 = entry;
          link_call(cat, DYN_MODE_PLOT_TITLE, entry, variable);
        } else {
          status = 6500;
          MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' Link CC not found at Bus ',A9)",
                          {r.curve, text_of(r.element1)});
        }
      }
      // Both ends and the first id identify the link and are kept; only the second id is unused.
      r.id2 = "0 ";
      return;
    }
    case PLOT_CAT_OLTC: case PLOT_CAT_TCSC: {
      int entry = 0;
      if (DIN_FIND_LINK(r.element1, r.element2, din_category(cat), r.id1.view(), entry)) {
        r.device1 = entry;
        DYN_MODEL_CALL(DYN_MODE_PLOT_TITLE, entry, variable);
      } else {
        status = 6500;
        MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' ',A,' not found at Bus ',A9)",
                        {r.curve, std::string_view(missing_device_text(cat)), text_of(r.element1)});
      }
      r.id2 = "0 ";
      return;
    }
    case PLOT_CAT_AGC:
      // Nothing is stored for a control: its record is derived from the area number again whenever
      // it is needed. Relays are handled in the same way.
      if (agc_record(r) > 0) {
        agc_call(r, DYN_MODE_PLOT_TITLE, variable);
      } else {
        status = 6500;
        MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' ',A)", {r.curve, std::string_view(not_found_text(cat))});
      }
      r.element2 = EXTNUM{};
      r.id1 = r.id2 = "0 ";
      return;
    case PLOT_CAT_PROT:
      if (relay_record(r) > 0) {
        int number = r.element1.main;
        PROT_MODEL_DISPATCH(DYN_MODE_PLOT_TITLE, number, variable);
      } else {
        status = 6500;
        MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' ',A)", {r.curve, std::string_view(not_found_text(cat))});
      }
      r.element2 = EXTNUM{};
      r.id1 = r.id2 = "0 ";
      return;
    case PLOT_CAT_BUS:
      PLOT_BUS_CHANNELS(DYN_MODE_PLOT_TITLE, r.element1, variable);
      r.id1 = "0 ";
      r.element2 = EXTNUM{};
      r.id2 = "0 ";
      return;
    case PLOT_CAT_BRA: {
      if (!BUS_RESOLVE_REF(r.element2, r.name2.view())) {
        msg_bus_not_found(r.element2, status);
      } else if (const int k = find_branch(r); k > 0) {
        // For a branch device1 holds the branch index, not a registry entry, and is passed on as
        // such when values are recorded.
        r.device1 = k;
        PLOT_BRANCH_CHANNELS(DYN_MODE_PLOT_TITLE, r.element1, k, variable);
      } else {
        status = 6500;
        MSG_FORMAT_LINE("('Warning(Plot): Curve ',I4,' Branch',A9,' - ',A9,' #',A2,' not found.')",
                        {r.curve, text_of(r.element1), text_of(r.element2), r.id2});
      }
      // The branch is identified by its second id, so that one is kept and the first is reset.
      r.id1 = "0 ";
      return;
    }
    case PLOT_CAT_AA:
      if (!BUS_RESOLVE_REF(r.element2, r.name2.view())) msg_bus_not_found(r.element2, status);
      // The title is made from both elements even if the second bus was not found.
      PLOT_TITLE_PAIR("VAng:", r.element1, r.element2);
      r.id1 = "0 ";
      r.id2 = "0 ";
      return;
    case PLOT_CAT_RR:
      if (!BUS_RESOLVE_REF(r.element2, r.name2.view())) {
        msg_bus_not_found(r.element2, status);
      } else {
        // Both machines are looked up even if the first fails, so one pass reports the problems of
        // both ends. Their entries are kept separately for the angle difference.
        resolve_machine(r.element1, r.id1, r.device1, status, false);
        resolve_machine(r.element2, r.id2, r.device2, status, false);
      }
      PLOT_TITLE_PAIR("RAng:", r.element1, r.element2);
      return;
    case PLOT_CAT_INT:
      PLOT_INTEGRATOR_TITLES(DYN_MODE_PLOT_TITLE, variable);
      r.element1 = r.element2 = EXTNUM{};
      r.id1 = r.id2 = "0 ";
      return;
    case PLOT_CAT_EN: case PLOT_CAT_ENGR:
      energy_call(r, DYN_MODE_PLOT_TITLE);
      r.element2 = EXTNUM{};
      r.id1 = r.id2 = "0 ";
      return;
    case PLOT_CAT_SPS:
      // Schemes are named, not placed: a scheme read after the curves is
      // found again at the next resolution.
      SPS_VAR_ACCESS(8, r.device1, r.device2, r.name1.view(), r.name2.view());
      r.element1 = r.element2 = EXTNUM{};
      r.id1 = r.id2 = "0 ";
      // A scheme curve has a single variable, the block itself, as list_variables also shows.
      r.variable = 1;
      return;
    default:
      return;
  }
}

// Puts the present value of one curve in the trend store, directly or through its model. It prints
// no messages: a device curve without a stored entry is passed over.
void record_value(TRNDDEF_REC& r) {
  int variable = r.variable;
  switch (r.category) {
    case PLOT_CAT_EN: case PLOT_CAT_ENGR:
      energy_call(r, DYN_MODE_PLOT_VALUE);
      return;
    case PLOT_CAT_AVR: case PLOT_CAT_TD: case PLOT_CAT_PSS: case PLOT_CAT_UEL: case PLOT_CAT_OEL:
    case PLOT_CAT_GOV:
      if (r.device1 > 0) slot_call(r.category, DYN_MODE_PLOT_VALUE, r.device1, variable);
      return;
    case PLOT_CAT_SM: case PLOT_CAT_IM: case PLOT_CAT_SVC: case PLOT_CAT_DC: case PLOT_CAT_OLTC:
    case PLOT_CAT_TCSC: case PLOT_CAT_INF: case PLOT_CAT_WGEN:
      if (r.device1 > 0) DYN_MODEL_CALL(DYN_MODE_PLOT_VALUE, r.device1, variable);
      return;
    case PLOT_CAT_RECT: case PLOT_CAT_INV:
      if (r.device1 > 0) link_call(r.category, DYN_MODE_PLOT_VALUE, r.device1, variable);
      return;
    case PLOT_CAT_AGC:
      // The link from area to control is checked at each recording, so a control that is no longer
      // there is not called.
      if (agc_record(r) > 0) agc_call(r, DYN_MODE_PLOT_VALUE, variable);
      return;
    case PLOT_CAT_PROT:
      if (relay_record(r) > 0) {
        int number = r.element1.main;
        PROT_MODEL_DISPATCH(DYN_MODE_PLOT_VALUE, number, variable);
      }
      return;
    case PLOT_CAT_BUS:
      PLOT_BUS_CHANNELS(DYN_MODE_PLOT_VALUE, r.element1, variable);
      return;
    case PLOT_CAT_BRA:
      PLOT_BRANCH_CHANNELS(DYN_MODE_PLOT_VALUE, r.element1, r.device1, variable);
      return;
    case PLOT_CAT_INT: {
      double value = 0.0;
      // The integrator only returns its value, so it is stored here; the model calls above do that
      // themselves.
      TDS_INTEGRATOR_CHANNEL(r.variable, value);
      TREND_PUT_VALUE(value);
      return;
    }
    case PLOT_CAT_AA: {
      const int a = BUS_FIND_INDEX(r.element1), b = BUS_FIND_INDEX(r.element2);
      // A bus that cannot be found contributes an angle of 0, so the curve then shows the other
      // bus's angle alone, with its sign.
      const double d = (a > 0 ? BUS_VOLTAGE_ANGLE(a) : 0.0) - (b > 0 ? BUS_VOLTAGE_ANGLE(b) : 0.0);
      // The difference is rounded to single precision before the conversion: 0.5 rad is recorded
      // as about 28.65 degrees.
      TREND_PUT_VALUE_UNSCALED(RAD_TO_DEG(static_cast<double>(static_cast<float>(d))));
      return;
    }
    case PLOT_CAT_RR: {
      // The angles are taken by the two machine entries that resolve stored, with no new search by
      // bus and id.
      const double d = MACH_ROTOR_ANGLE(r.device1) - MACH_ROTOR_ANGLE(r.device2);
      TREND_PUT_VALUE_UNSCALED(RAD_TO_DEG(static_cast<double>(static_cast<float>(d))));
      return;
    }
    case PLOT_CAT_SPS:
      // Call 8 in resolve filled device1 and device2 from the names; call 9 uses them to record
      // the value.
      SPS_VAR_ACCESS(9, r.device1, r.device2, r.name1.view(), r.name2.view());
      return;
    default:
      return;
  }
}

// Mode 18: the variables of the device the record names.
void list_variables(TRNDDEF_REC& r, int& n, int& status) {
  const int cat = r.category;
  // The count starts at zero, so categories without variables return an empty list and not the
  // caller's old number.
  n = 0;
  switch (cat) {
    case PLOT_CAT_BUS:
      PLOT_BUS_CHANNELS(DYN_MODE_PLOT_LIST, r.element1, n);
      PLOT_CATALOGUE_TEXT = "Variables for Bus: ";
      return;
    case PLOT_CAT_INT:
      PLOT_INTEGRATOR_TITLES(DYN_MODE_PLOT_LIST, n);
      PLOT_CATALOGUE_TEXT = "Variables for Integration Method: ";
      return;
    case PLOT_CAT_AA: case PLOT_CAT_RR:
      // An angle difference is a single quantity with nothing to choose from, so an empty list is
      // no failure here.
      PLOT_CATALOGUE_TEXT = "  ";
      return;
    case PLOT_CAT_SPS:
      TITL0[1] = "Block";
      n = 1;
      PLOT_CATALOGUE_TEXT = "Variables for SPS: ";
      return;
    case PLOT_CAT_EN: case PLOT_CAT_ENGR:
      // The element's number picks the set: 0 lists the island functions and 1 the group
      // functions, so no actual island or group is needed.
      ENERGY_PLOT_VARS(DYN_MODE_PLOT_LIST, EXTNUM{cat == PLOT_CAT_EN ? 0 : 1, 0}, n);
      PLOT_CATALOGUE_TEXT = cat == PLOT_CAT_EN ? "Island Energy Functions: " : "Group Energy Functions:";
      return;
    case PLOT_CAT_AGC:
      if (int k = agc_record(r); k > 0) {
        int arg = 0;
        AGC_MODEL_RUN(DYN_MODE_PLOT_LIST, k, arg);
        n = arg;
        // A model that offers no variables is treated like a missing one and goes on to the common
        // ending.
        if (n > 0) {
          // After a list call TITL0[0] holds the name used in the heading; the variable titles
          // start at element 1.
          PLOT_CATALOGUE_TEXT = heading_of(cat) + TITL0[0].trimmed();
          return;
        }
      }
      break;
    case PLOT_CAT_PROT:
      if (const int k = relay_record(r); k > 0) {
        PROT_MODEL_DISPATCH(DYN_MODE_PLOT_LIST, k, n);
        if (n > 0) {
          PLOT_CATALOGUE_TEXT = heading_of(cat) + TITL0[0].trimmed();
          return;
        }
      }
      break;
    case PLOT_CAT_BRA:
      if (const int k = find_branch(r); k > 0) {
        PLOT_BRANCH_CHANNELS(DYN_MODE_PLOT_LIST, r.element1, k, n);
        PLOT_CATALOGUE_TEXT = "Variables for:" + TITL0[0].trimmed();
        return;
      }
      break;
    default:
      // The remaining categories name a device, and the entry found goes to whichever owner
      // understands it: controller slot, DC link control or registry.
      if (const int entry = find_device(r); entry > 0) {
        if (on_machine_slot(cat)) {
          slot_call(cat, DYN_MODE_PLOT_LIST, entry, n);
        } else if (cat == PLOT_CAT_RECT || cat == PLOT_CAT_INV) {
          link_call(cat, DYN_MODE_PLOT_LIST, entry, n);
        } else {
          DYN_MODEL_CALL(DYN_MODE_PLOT_LIST, entry, n);
        }
        if (n > 0) {
          PLOT_CATALOGUE_TEXT = heading_of(cat) + TITL0[0].trimmed();
          return;
        }
      }
      break;
  }
  // Each case that broke off above ends here: the count is cleared again, since a failed call may
  // have changed it, and the explanation replaces the heading.
  n = 0;
  status = 1;
  PLOT_CATALOGUE_TEXT = not_found_text(cat);
}

}  // namespace

// Carries the text result of the title and variable list modes. The next such call overwrites it,
// so it must be read before then.
FText<50> PLOT_CATALOGUE_TEXT;
bool PLOT_LIST1_FLAG = false, PLOT_LIST2_FLAG = false, PLOT_VARLIST_FLAG = false;

// What argument means depends on the mode: it returns the number of categories or of variables,
// and is not used for titles, flags, values or resolution. Status starts at 0 and is changed only
// by the work of the chosen mode.
void PLOT_VAR_CATALOGUE(int mode, int& argument, int& status) {
  status = 0;
  // The count is answered before the current record is touched, so PLOT_VAR_COUNT needs no record
  // to be set.
  if (mode == PLOT_MODE_COUNT) {
    argument = PLOT_CATEGORY_COUNT;
    return;
  }
  TRNDDEF_REC& rec = TREND_CURRENT_RECORD();
  const int cat = rec.category;
  // This keeps the table index within bounds. A record with no valid category returns with status
  // 0 and nothing else changed.
  if (cat < 1 || cat > PLOT_CATEGORY_COUNT) return;
  const Category& c = kCategories[cat];
  switch (mode) {
    case PLOT_MODE_TITLE:
      PLOT_CATALOGUE_TEXT = c.title;
      return;
    case PLOT_MODE_FLAGS:
      PLOT_LIST1_FLAG = c.first;
      PLOT_LIST2_FLAG = c.second;
      PLOT_VARLIST_FLAG = c.variables;
      return;
    case PLOT_MODE_VALUE:
      record_value(rec);
      return;
    case PLOT_MODE_RESOLVE:
      resolve(rec, status);
      return;
    case PLOT_MODE_VARIABLES:
      list_variables(rec, argument, status);
      return;
    case PLOT_MODE_LIST_COUNT: case PLOT_MODE_LIST_NEXT: case PLOT_MODE_LIST2_NEXT: case PLOT_MODE_PRESELECT:
    case PLOT_MODE_PARSE1: case PLOT_MODE_PARSE2:
      PLOT_CATALOGUE_LISTS(mode, rec, argument, status);
      return;
    default:
      return;
  }
}

int PLOT_VAR_COUNT() {
  int n = 0, status = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_COUNT, n, status);
  return n;
}

// Returns the category code of a tag, or 0 when no title matches. It leaves the staged record as
// the current one.
int PLOT_CURVE_RESOLVE(std::string_view tag) {
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  const int kept = TRNDDEF_STAGED.category;
  std::string want(tag.substr(0, std::min<std::size_t>(tag.size(), 4)));
  // Cutting or padding to four characters makes short tags exact: "EN" becomes "EN" with two
  // blanks and so does not match "ENGr". Upper and lower case count as different.
  want.resize(4, ' ');
  int found = 0;
  for (int c = 1; c <= PLOT_CATEGORY_COUNT && found == 0; ++c) {
    if (std::string(kCategories[c].title).substr(0, 4) == want) found = c;
  }
  TRNDDEF_STAGED.category = kept;
  return found;
}

// The reverse of PLOT_CURVE_RESOLVE: category 5 gives "PSS" and a blank, which that function turns
// back into 5. It also makes record k the current one.
FText<4> PLOT_DEF_WRITE_HELPER(int k) {
  TREND_SET_CURRENT(k, &TRNDDEF(k));
  const int cat = TRNDDEF(k).category;
  // A record without a valid category is written with a blank tag, which matches no title when
  // read back.
  if (cat < 1 || cat > PLOT_CATEGORY_COUNT) return FText<4>("    ");
  return FText<4>(std::string_view(kCategories[cat].title).substr(0, 4));
}

}  // namespace kelvora
