// Contingency events: the dispatcher, the keyword lookup, the status texts,
// the text line of each event type (read and written) and the skeleton every
// event routine follows. What an event does to the network when applied is
// in pfctg_apply.cpp.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/status.h"
#include "core/strings.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"
#include "steady/pfctg.h"
#include "steady/pfctg_internal.h"

namespace kelvora {

// The line passes between caller and event routines through this global: the template and format
// modes write it, the two parse modes read it.
FText<128> PFCTG_EVENT_LINE;
// The staged event lives outside the event table; modes -3 and -4 work on it without touching any
// stored event.
PFEVT_REC PFEVT_WORK;
// Indexed by type code and filled one entry at a time by the keyword mode, so a name is there only
// after that mode has run for its type.
std::array<FText<10>, PFEVT_TYPE_COUNT + 1> PFCTG_EVTNAME;
// The fields mode sets all four flags at once, so they describe the type asked about last.
LOGICAL PFEVT_FIELD_BUS1 = L_FALSE;
LOGICAL PFEVT_FIELD_BUS2 = L_FALSE;
LOGICAL PFEVT_FIELD_MW = L_FALSE;
LOGICAL PFEVT_FIELD_MVAR = L_FALSE;

namespace pfctg_detail {

// The fields that follow the keyword, in line order.
enum class Layout { BRANCH, BUS_V1, BUS_V2, BUS_ID_V1, BUS_ID_V1_V2, BUS_V1_V2, BUS_V1_ID, BUS };

// One row per type drives reading, writing and the dialog flags. Row 0 is a placeholder that lets
// the type code index the table directly.
struct TypeInfo {
  const char* keyword;
  Layout layout;
  // These follow VAL1 and VAL2 rather than a unit: GENOFF sets mw although its VAL1 is the
  // hand-over scope when applied.
  bool mw, mvar;  // dialog fields used besides the bus fields
};

// Index = type code.
constexpr TypeInfo kTypes[PFEVT_TYPE_COUNT + 1] = {
    {"", Layout::BUS, false, false},
    {"BRANCH", Layout::BRANCH, false, false},        {"GEN", Layout::BUS_V1, true, false},
    {"GENOFF", Layout::BUS_V1, true, false},         {"LOAD", Layout::BUS_V1_V2, true, true},
    {"LOADOFF", Layout::BUS_V1, true, false},        {"SHUNT", Layout::BUS_V2, false, true},
    {"SHUNTSHD", Layout::BUS_V2, false, true},       {"GENID", Layout::BUS_ID_V1, true, false},
    {"GENIDOFF", Layout::BUS_ID_V1, true, false},    {"LOADSYS", Layout::BUS_V1_ID, true, false},
    {"BRANCHIN", Layout::BRANCH, false, false},      {"SHUNTON", Layout::BUS, false, false},
    {"SHUNTOFF", Layout::BUS, false, false},         {"GENIDON", Layout::BUS_ID_V1_V2, true, true},
    {"LOADIDOFF", Layout::BUS_ID_V1, true, false},   {"LOADIDON", Layout::BUS_ID_V1, true, false},
};

// The three layout tests must agree with the targets in read_line and the formats in
// PFCTG_EVENT_WRITE. A field missing here is blanked or zeroed after parsing, even though the line
// supplied it.
bool layout_has_id(Layout l) {
  return l == Layout::BRANCH || l == Layout::BUS_ID_V1 || l == Layout::BUS_ID_V1_V2 || l == Layout::BUS_V1_ID;
}
bool layout_has_v1(Layout l) {
  return l == Layout::BUS_V1 || l == Layout::BUS_ID_V1 || l == Layout::BUS_ID_V1_V2 || l == Layout::BUS_V1_V2 ||
         l == Layout::BUS_V1_ID;
}
bool layout_has_v2(Layout l) {
  return l == Layout::BUS_V2 || l == Layout::BUS_ID_V1_V2 || l == Layout::BUS_V1_V2;
}

// The items of one event line as read.
struct LineItems {
  // Read only to step over the first item: nothing here compares it with the type, which the
  // caller has already chosen.
  FText<10> keyword;
  FText<12> bus1, bus2;
  FText<2> id;
  // The zero defaults also let the finite check in read_line pass for layouts that carry no
  // values.
  double v1 = 0.0, v2 = 0.0;
};

// Reads the line in the type's item order; false when it cannot supply
// every field.
bool read_line(int type, std::string_view line, LineItems& it) {
  using rt::Target;
  const Layout l = kTypes[type].layout;
  // The targets point into the caller's items and are filled in the order pushed, so this order is
  // the line format and must match PFCTG_EVENT_WRITE.
  std::vector<Target> t;
  t.push_back(Target::of(it.keyword));
  t.push_back(Target::of(it.bus1));
  switch (l) {
    case Layout::BRANCH:
      t.push_back(Target::of(it.bus2));
      t.push_back(Target::of(it.id));
      break;
    case Layout::BUS_V1: t.push_back(Target::of(it.v1)); break;
    case Layout::BUS_V2: t.push_back(Target::of(it.v2)); break;
    case Layout::BUS_ID_V1:
      t.push_back(Target::of(it.id));
      t.push_back(Target::of(it.v1));
      break;
    case Layout::BUS_ID_V1_V2:
      t.push_back(Target::of(it.id));
      t.push_back(Target::of(it.v1));
      t.push_back(Target::of(it.v2));
      break;
    case Layout::BUS_V1_V2:
      t.push_back(Target::of(it.v1));
      t.push_back(Target::of(it.v2));
      break;
    case Layout::BUS_V1_ID:
      t.push_back(Target::of(it.v1));
      t.push_back(Target::of(it.id));
      break;
    case Layout::BUS: break;
  }
  const int ios = rt::LIST_READ(line, t);
  // A number can be read successfully and still be infinite or NaN; such a line is refused like an
  // unreadable one.
  return ios == rt::IOSTAT_OK && std::isfinite(it.v1) && std::isfinite(it.v2);
}

// PFCTG_EVENT_WRITE picks the format and items, and the callback turns them into text. If
// formatting fails, s stays empty and the line becomes blank; for a type out of range the callback
// does not run and the old line stays.
void write_line(int type, const PFEVT_REC& e) {
  PFCTG_EVENT_WRITE(type, e, [](std::string_view format, std::span<const rt::Value> items) {
    std::vector<std::string> records;
    std::string s;
    if (rt::FORMAT_WRITE(format, items, records) == rt::IOSTAT_OK) {
      // The newline goes between records only: two records A and B give A, newline, B, and a
      // single record gets none.
      for (std::size_t i = 0; i < records.size(); ++i) s += (i > 0 ? "\n" : "") + records[i];
    }
    PFCTG_EVENT_LINE = s;
  });
}

bool type_is_branch(int type) { return type == PFEVT_T_BRANCH || type == PFEVT_T_BRANCHIN; }
bool type_is_gen(int type) {
  return type == PFEVT_T_GEN || type == PFEVT_T_GENOFF || type == PFEVT_T_GENID || type == PFEVT_T_GENIDOFF ||
         type == PFEVT_T_GENIDON;
}
// GEN and GENOFF have no id on their line, so there is nothing to check. The load types with an id
// are stored without this check.
bool type_checks_unit_id(int type) {
  return type == PFEVT_T_GENID || type == PFEVT_T_GENIDOFF || type == PFEVT_T_GENIDON;
}

// Mode 4: parse the line into a new event of contingency k.
void parse_into_table(int type, int k, int& status) {
  status = 0;
  LineItems it;
  // An unreadable line returns before the insertion, so the table stays as it was.
  if (!read_line(type, PFCTG_EVENT_LINE.view(), it)) {
    status = status::READ_ERROR;
    return;
  }
  const Layout l = kTypes[type].layout;
  EXTNUM b1 = PFCTG_PARSE_BUS_FIELD(it.bus1);
  EXTNUM b2;
  if (l == Layout::BRANCH) {
    ID2_ADJUSTL(it.id);
    b2 = PFCTG_PARSE_BUS_FIELD(it.bus2);
  }
  if (!layout_has_id(l)) it.id = FText<2>();
  const int i = BUS_FIND_INDEX(b1);
  bool valid = false;
  // Kept apart from status because a missing element does not stop the insertion: the event is
  // still stored, marked invalid, and the caller is told afterwards.
  int found = 0;
  if (type_is_branch(type)) {
    const int j = BUS_FIND_INDEX(b2);
    valid = i > 0 && j > 0 && BRANCH_FIND_BY_INDICES(i, j, it.id) > 0;
    if (!valid) found = status::PFCTG_NOT_FOUND;
  } else if (type_is_gen(type)) {
    valid = i > 0 && BUS_HAS_GEN(i);
    if (!valid) {
      found = status::PFCTG_NOT_FOUND;
    } else if (type_checks_unit_id(type)) {
      // A unit id that the bus lacks makes the event invalid without an error.
      valid = GEN_UNIT_ID_STATUS(b1, it.id) == 2;
    }
  } else {
    valid = i > 0;
    if (!valid) found = status::PFCTG_NOT_FOUND;
  }
  // VAL2 is a percentage here, and applying it multiplies the shunt by 1 - 0.01 * VAL2. The clamp
  // keeps that factor between 0 and 1: 150 becomes 100 and leaves nothing, -5 becomes 0 and
  // changes nothing.
  if (type == PFEVT_T_SHUNTSHD) it.v2 = std::clamp(it.v2, 0.0, 100.0);
  const double v1 = layout_has_v1(l) ? it.v1 : 0.0;
  const double v2 = layout_has_v2(l) ? it.v2 : 0.0;
  // The validity flag travels with the event, and apply_event refuses an event whose flag is
  // false.
  PFEVT_INSERT(k, TO_LOGICAL(valid), type, b1, b2, it.id, v1, v2, status);
  // An insertion error takes precedence over the missing element.
  if (status == 0) status = found;
}

// Mode -4: parse the line into the staged event.
void parse_into_work(int type, int& status) {
  status = 0;
  const Layout l = kTypes[type].layout;
  LineItems it;
  // Starting from the staged values means that a value the read does not fill keeps what was
  // staged instead of dropping to zero.
  it.v1 = PFEVT_WORK.VAL1;
  it.v2 = PFEVT_WORK.VAL2;
  // A failed read sets the status but does not return: the staged event still takes whatever the
  // items hold at that point.
  if (!read_line(type, PFCTG_EVENT_LINE.view(), it)) status = status::READ_ERROR;
  // Nine characters is the width of the bus field in the written line; the item itself holds
  // twelve.
  PFEVT_WORK.BUS1 = EXTNUM_FROM_TEXT(it.bus1.view().substr(0, 9));
  if (l == Layout::BRANCH) {
    ID2_ADJUSTL(it.id);
    PFEVT_WORK.BUS2 = EXTNUM_FROM_TEXT(it.bus2.view().substr(0, 9));
  } else {
    // Clears a second bus left over from a branch event staged earlier.
    PFEVT_WORK.BUS2 = EXTNUM{};
  }
  PFEVT_WORK.ID = layout_has_id(l) ? it.id : FText<2>();
  if (type_is_branch(type)) return;  // the values stay as they were
  // For these four types a staged VAL2 survives the parse although their line has no such field.
  // With VAL2 at 5, GENOFF leaves 5 while LOADOFF sets it to 0.
  const bool keeps_v2 = type == PFEVT_T_GEN || type == PFEVT_T_GENOFF || type == PFEVT_T_GENID ||
                        type == PFEVT_T_GENIDOFF;
  PFEVT_WORK.VAL1 = layout_has_v1(l) ? it.v1 : 0.0;
  if (!keeps_v2) PFEVT_WORK.VAL2 = layout_has_v2(l) ? it.v2 : 0.0;
}

// Mode -3: format the staged event and check its element.
void format_work(int type, int& status) {
  status = 0;
  // Written before the check, so the caller gets the text even when the element is not found.
  write_line(type, PFEVT_WORK);
  const int i = BUS_FIND_INDEX(PFEVT_WORK.BUS1);
  if (type_is_branch(type)) {
    if (PFEVT_FIND_BRANCH(PFEVT_WORK) == 0) status = status::PFCTG_NOT_FOUND;
  } else if (i <= 0) {
    status = status::PFCTG_NOT_FOUND;
  }
}

// The skeleton every event routine follows.
void event_routine(int type, int mode, int k, int event, int& status) {
  status = 0;
  // No range check here: type must already lie in 1 to PFEVT_TYPE_COUNT, which PFCTG_APPLY_EVENT
  // ensures before it dispatches.
  const TypeInfo& t = kTypes[type];
  switch (mode) {
    case PFEVT_MODE_TEMPLATE:
      // The keyword fills columns 1 to 10, 49 blanks follow, and the type code stands
      // right-aligned in columns 60 and 61.
      PFCTG_EVENT_LINE = rt::FMT("(A10,49X,I2)", {FText<10>(t.keyword), type});
      return;
    case PFEVT_MODE_FIELDS:
      PFEVT_FIELD_BUS1 = L_TRUE;
      PFEVT_FIELD_BUS2 = TO_LOGICAL(t.layout == Layout::BRANCH);
      PFEVT_FIELD_MW = TO_LOGICAL(t.mw);
      PFEVT_FIELD_MVAR = TO_LOGICAL(t.mvar);
      return;
    // The event number is used as an index as it comes; PFCTG_APPLY_EVENT has checked it for this
    // mode and for apply.
    case PFEVT_MODE_FORMAT: write_line(type, PFEVT[event]); return;
    case PFEVT_MODE_PARSE: parse_into_table(type, k, status); return;
    case PFEVT_MODE_APPLY: apply_event(type, PFEVT[event], status); return;
    case PFEVT_MODE_KEYWORD: PFCTG_EVTNAME[static_cast<std::size_t>(type)] = t.keyword; return;
    case PFEVT_MODE_FORMAT_WORK: format_work(type, status); return;
    case PFEVT_MODE_PARSE_WORK: parse_into_work(type, status); return;
    default: status = status::PFCTG_UNKNOWN_MODE; return;
  }
}

}  // namespace pfctg_detail

void PFCTG_EVENT_WRITE(int type, const PFEVT_REC& e, const PfctgEventWriter& write) {
  using pfctg_detail::Layout;
  // An unknown type returns without calling the writer and without reporting anything.
  if (type < 1 || type > PFEVT_TYPE_COUNT) return;
  const Layout l = pfctg_detail::kTypes[type].layout;
  const FText<10> kw = pfctg_detail::kTypes[type].keyword;
  const FText<9> b1 = EXTNUM_TO_TEXT(e.BUS1), b2 = EXTNUM_TO_TEXT(e.BUS2);
  // The span refers to a temporary list that lives only for this call, so a writer must use the
  // items before it returns.
  auto out = [&write](std::string_view format, std::initializer_list<rt::Value> items) {
    write(format, std::span<const rt::Value>(items.begin(), items.size()));
  };
  switch (l) {
    case Layout::BRANCH: out("(A10,1X,2(A9,1X),A2)", {kw, b1, b2, e.ID}); break;
    case Layout::BUS_V1: out("(A10,1X,A9,1X,F9.2)", {kw, b1, e.VAL1}); break;
    case Layout::BUS_V2: out("(A10,1X,A9,1X,F9.2)", {kw, b1, e.VAL2}); break;
    case Layout::BUS_ID_V1: out("(A10,1X,A9,1X,A2,1X,F9.2)", {kw, b1, e.ID, e.VAL1}); break;
    case Layout::BUS_ID_V1_V2: out("(A10,1X,A9,1X,A2,2(1X,F9.2))", {kw, b1, e.ID, e.VAL1, e.VAL2}); break;
    case Layout::BUS_V1_V2: out("(A10,1X,A9,2(1X,F9.2))", {kw, b1, e.VAL1, e.VAL2}); break;
    case Layout::BUS_V1_ID: out("(A10,1X,A9,1X,F9.2,1X,A2)", {kw, b1, e.VAL1, e.ID}); break;
    case Layout::BUS: out("(A10,1X,A9)", {kw, b1}); break;
  }
}

using pfctg_detail::event_routine;

// Each of these routines only binds its type code, which gives all types the one signature that
// the table in PFCTG_APPLY_EVENT needs.
void PFEVT_BRANCH(int mode, int k, int event, int& status) { event_routine(PFEVT_T_BRANCH, mode, k, event, status); }
void PFEVT_GEN(int mode, int k, int event, int& status) { event_routine(PFEVT_T_GEN, mode, k, event, status); }
void PFEVT_GENOFF(int mode, int k, int event, int& status) { event_routine(PFEVT_T_GENOFF, mode, k, event, status); }
void PFEVT_LOAD(int mode, int k, int event, int& status) { event_routine(PFEVT_T_LOAD, mode, k, event, status); }
void PFEVT_LOADOFF(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_LOADOFF, mode, k, event, status);
}
void PFEVT_SHUNT(int mode, int k, int event, int& status) { event_routine(PFEVT_T_SHUNT, mode, k, event, status); }
void PFEVT_SHUNTSHD(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_SHUNTSHD, mode, k, event, status);
}
void PFEVT_GENID(int mode, int k, int event, int& status) { event_routine(PFEVT_T_GENID, mode, k, event, status); }
void PFEVT_GENIDOFF(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_GENIDOFF, mode, k, event, status);
}
void PFEVT_LOADSYS(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_LOADSYS, mode, k, event, status);
}
void PFEVT_BRANCHIN(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_BRANCHIN, mode, k, event, status);
}
void PFEVT_SHUNTON(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_SHUNTON, mode, k, event, status);
}
void PFEVT_SHUNTOFF(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_SHUNTOFF, mode, k, event, status);
}
void PFEVT_GENIDON(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_GENIDON, mode, k, event, status);
}
void PFEVT_LOADIDOFF(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_LOADIDOFF, mode, k, event, status);
}
void PFEVT_LOADIDON(int mode, int k, int event, int& status) {
  event_routine(PFEVT_T_LOADIDON, mode, k, event, status);
}

// The single entry for all modes: it checks the numbers the mode depends on, then calls the type's
// routine. For format and apply, type is an output taken from the stored event; for the other
// modes it is an input.
void PFCTG_APPLY_EVENT(int mode, int k, int event, int& type, int& status) {
  status = 0;
  if (mode == PFEVT_MODE_FORMAT || mode == PFEVT_MODE_APPLY) {
    if (event < 1 || event > NEVT) {
      status = status::PFCTG_NOT_FOUND;
      return;
    }
    type = PFEVT[event].TYPE;
  }
  // Only parsing into the table uses k as the contingency that receives the event, so only that
  // mode checks it.
  if (mode == PFEVT_MODE_PARSE && (k < 1 || k > PFCTG_NUMBER)) {
    status = status::PFCTG_NOT_FOUND;
    return;
  }
  using Routine = void (*)(int, int, int, int&);
  // The order must follow the type codes, as in kTypes; a swapped entry would run another type's
  // routine. The null entry 0 is never reached because of the range check below.
  static constexpr Routine kRoutines[PFEVT_TYPE_COUNT + 1] = {
      nullptr,       PFEVT_BRANCH,   PFEVT_GEN,      PFEVT_GENOFF,   PFEVT_LOAD,     PFEVT_LOADOFF,
      PFEVT_SHUNT,   PFEVT_SHUNTSHD, PFEVT_GENID,    PFEVT_GENIDOFF, PFEVT_LOADSYS,  PFEVT_BRANCHIN,
      PFEVT_SHUNTON, PFEVT_SHUNTOFF, PFEVT_GENIDON,  PFEVT_LOADIDOFF, PFEVT_LOADIDON};
  // Placed after the type is taken from the record, so a stored event with a bad type is caught as
  // well.
  if (type < 1 || type > PFEVT_TYPE_COUNT) {
    status = status::PFCTG_NOT_FOUND;
    return;
  }
  kRoutines[type](mode, k, event, status);
}

// Returns the type code, or 0 when no keyword matches. The caller's text is changed to upper case
// in place.
int PFCTG_EVENT_NAME(FText<10>& keyword) {
  STR_UPPERCASE(keyword);
  for (int type = 1; type <= PFEVT_TYPE_COUNT; ++type) {
    int scratch = 0;
    // The dispatcher takes type by reference, so it gets a copy and not the loop counter.
    int t = type;
    PFCTG_APPLY_EVENT(PFEVT_MODE_KEYWORD, 0, 0, t, scratch);
  }
  const std::string wanted = keyword.trimmed();
  for (int type = 1; type <= PFEVT_TYPE_COUNT; ++type) {
    // The whole trimmed word must match, so GEN does not find GENOFF.
    if (PFCTG_EVTNAME[static_cast<std::size_t>(type)].trimmed() == wanted) return type;
  }
  return 0;
}

// The result has exactly length characters, cut or padded with blanks: length 10 gives
// "Error(PFCt", and zero or a negative length gives an empty string.
std::string PFCTG_ERROR_TEXT(int status, int length) {
  std::string_view text;
  switch (status) {
    case 1: text = "Error(PFCtg): Object not found. "; break;
    case 3: text = "Error(PFCtg): Corrupted data. "; break;
    case 4: text = "Error(PFCtg): Invalid event. "; break;
    case 5: text = "Error(PFCtg): Unkown operation. "; break;
    case status::ALLOC_FAILED:
    case status::RELEASE_FAILED: text = "Error(PFCtg): Memory violation. "; break;
    default: text = "Error(PFCtg): Unrecognized error. "; break;
  }
  std::string out(text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(length, 0)))));
  out.resize(static_cast<std::size_t>(std::max(length, 0)), ' ');
  return out;
}

// Gives 0 when either end bus is unknown, without searching for the branch.
int PFEVT_FIND_BRANCH(const PFEVT_REC& e) {
  const int i = BUS_FIND_INDEX(e.BUS1);
  const int j = BUS_FIND_INDEX(e.BUS2);
  if (i <= 0 || j <= 0) return 0;
  return BRANCH_FIND_BY_INDICES(i, j, e.ID);
}

int PFCTG_APPLY_EVENTS(int k) {
  // Cleared first so that the imbalance of an earlier contingency does not carry over; the events
  // then add to it.
  PFCTG_MWBALANCE.fill(0.0);
  // The events of k end where those of k + 1 begin, so the entry after the last contingency must
  // hold a valid start too. Starts of 4 and 7 apply events 4, 5 and 6; equal starts apply none.
  for (int e = PFCTG[k].FIRSTEVT; e < PFCTG[k + 1].FIRSTEVT; ++e) {
    int type = 0;
    int status = 0;
    PFCTG_APPLY_EVENT(PFEVT_MODE_APPLY, k, e, type, status);
    // The first failing event ends the loop. Those before it stay applied, since nothing is rolled
    // back here.
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace kelvora
