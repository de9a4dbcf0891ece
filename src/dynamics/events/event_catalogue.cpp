// The dispatcher, the checks all event types share, and the reference steps
// of every flagged machine that only the controller test bench creates.

#include "dynamics/events/event_catalogue.h"

#include <cmath>

#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora {

// Answers of the describing modes travel through these two globals, not through arguments: mode 3
// fills the field description, modes 4 and 5 the text. The next such call overwrites them, so a
// caller copies what it wants to keep.
EVENT_FIELD_DESC_REC EVENT_FIELD_DESC;
FText<40> EVENT_TEXT;

namespace {

// Type 22 lies inside the 15 to 25 range of the control events but is handled as network
// switching, so the dispatcher must ask this test before that range.
bool network_type(int type) { return (type >= 1 && type <= 14) || type == EVENT_TYPE_OPEN_BUS; }

// Reference step of every flagged machine (test bench only).
void all_machines_step(int type, int mode, int& status, bool& changed) {
  status = 0;
  if (mode != EVENT_MODE_APPLY) return;
  const int kind = ID2_TO_INT(EVENT_CURRENT->CRCID.view());
  if (type == EVENT_TYPE_GOV_ALL) {
    GOV_REF_STEP_ALL(kind, EVENT_CURRENT->V1);
  } else {
    AVR_VREF_STEP_ALL(kind, EVENT_CURRENT->V1);
  }
  // Set for every all-machine step, whereas the single-machine steps of types 15 and 16 report
  // false.
  changed = true;
}

}  // namespace

void TDS_EVENT_DISPATCH(int mode, int& status, bool& changed, int type) {
  if (type == 0) type = EVENT_CURRENT->EVENTTYPE;
  if (network_type(type)) {
    EVENT_NETWORK_TYPE(type, mode, status, changed);
  } else if (type >= 15 && type <= 25) {
    EVENT_CONTROL_TYPE(type, mode, status, changed);
  } else if (type == EVENT_TYPE_GOV_ALL || type == EVENT_TYPE_AVR_ALL) {
    all_machines_step(type, mode, status, changed);
  } else {
    // status and changed keep the values the caller passed in; an unknown type is only reported.
    MSG_LINE("Warning(Event): Attempt to access unkown event");
  }
}

// The finite test comes first because a NaN compares false with both time limits and would slip
// through them. A time equal to the total simulation time is accepted. Types 98 and 99 can be
// dispatched but are refused here. status must be 0 before the dispatch, since the control routine
// writes it only on refusal.
void TDS_EVENT_VALIDATE(int& status) {
  status = 0;
  const EVENT_REC& e = *EVENT_CURRENT;
  if (!std::isfinite(e.TIME)) {
    // Never reached by a run: the event would be kept and never applied.
    MSG_LINE("Error(Event): Event time is not a number.");
    status = EVENT_INVALID;
  } else if (e.TIME < 0.0) {
    MSG_LINE("Error(Event): Event time smaller than 0.0.");
    status = EVENT_INVALID;
  } else if (e.TIME > TDS_TOTAL_TIME) {
    MSG_LINE("Error(Event): Event time greater than total simulation time.");
    status = EVENT_INVALID;
  } else if (e.EVENTTYPE < 1 || e.EVENTTYPE > 25) {
    MSG_LINE("Error(Event): Unkown event.");
    status = EVENT_INVALID;
  } else {
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_VALIDATE, status, changed);
  }
}

FText<12> TDS_EVENT_TYPE_INFO() {
  int status = 0;
  bool changed = false;
  TDS_EVENT_DISPATCH(EVENT_MODE_SECOND_BUS, status, changed);
  return FText<12>(EVENT_TEXT.view().substr(0, 12));
}

FText<12> TDS_EVENT_BUS_NAME() {
  const int i = BUS_FIND_INDEX(EVENT_CURRENT->B1);
  if (i < 1) return FText<12>();
  return BUS_GET_NAME(i);
}

// When a bus is missing, state and kind are left untouched, so test the returned index before
// reading them. The orientation BRANCH_FIND reports is dropped.
int TDS_EVENT_CHECK_BRANCH(EXTNUM& b1, std::string_view b1_name, EXTNUM& b2, std::string_view b2_name,
                           const FText<2>& circuit, int& state, int& kind) {
  if (!BUS_RESOLVE_REF(b1, b1_name)) {
    MSG_WRITE_BUS_NOT_FOUND("Event", b1, b1_name, 2);
    return 0;
  }
  if (!BUS_RESOLVE_REF(b2, b2_name)) {
    MSG_WRITE_BUS_NOT_FOUND("Event", b2, b2_name, 2);
    return 0;
  }
  int index = 0, reversed = 0;
  state = 0;
  kind = 0;
  BRANCH_FIND(b1, b2, circuit, index, state, kind, reversed);
  if (index == 0) {
    MSG_FORMAT_LINE("('Error(Event): Branch ',A9,'-',A9,' # ',A2,' does not exist.')",
                    {EXTNUM_TO_TEXT(b1), EXTNUM_TO_TEXT(b2), circuit});
  }
  return index;
}

}  // namespace kelvora
