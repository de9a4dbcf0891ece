/*
 * Keeps the timed events of a simulation run and hands them to the dispatcher when they fall due.
 * Events sit in the 1-based array PAREV, while LINKEV chains them in time order and PAREV_PENDING
 * marks the next one to apply. Loading only fills the slots and adds an end entry; TDS_EVENTS_INIT
 * must follow to build the chain, and TDS_EVENT_ADD belongs after that because it appends behind
 * PAREV_COUNT. An installed TDS_EVENT_SOURCE takes over initialisation, timing and application
 * from the list.
 */
#include "dynamics/events/run_events.h"

#include <algorithm>

#include "core/messages.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/tdsctg.h"

namespace kelvora {

TdsEventSource TDS_EVENT_SOURCE;

// Slot 0 is unused, since index 0 means no entry in the links and in PAREV_PENDING.
EVENT_REC PAREV[PAREV_CAPACITY + 1];
int PAREV_COUNT = 0;
int PAREV_PENDING = 0;
int PAREV_CTG_COUNT = 0;
// Number of slots filled by loading, end entry included; TDS_EVENTS_INIT links exactly these.
int PAREV_PRELOADED = 0;
int LINKEV_HEAD = 0;
EVENT_REC EVENT_STAGED;
EVENT_REC* EVENT_CURRENT = &EVENT_STAGED;

namespace {

int LINKEV[PAREV_CAPACITY + 1];

// next_time alone decides; the other callbacks are optional and tested before use.
bool source_installed() { return static_cast<bool>(TDS_EVENT_SOURCE.next_time); }

// Inserts entry n after every entry of the same or an earlier time.
void link(int n) {
  const double t = PAREV[n].TIME;
  LINKEV[n] = 0;
  if (LINKEV_HEAD == 0) {
    LINKEV_HEAD = n;
    PAREV_PENDING = n;
    return;
  }
  if (PAREV[LINKEV_HEAD].TIME > t) {
    // If the old head has already been applied, the pending mark stays where it is and the new,
    // earlier entry is not run.
    const bool was_pending = LINKEV_HEAD == PAREV_PENDING;
    LINKEV[n] = LINKEV_HEAD;
    LINKEV_HEAD = n;
    if (was_pending) PAREV_PENDING = n;
    return;
  }
  int p = LINKEV_HEAD;
  while (LINKEV[p] != 0 && PAREV[LINKEV[p]].TIME <= t) p = LINKEV[p];
  LINKEV[n] = LINKEV[p];
  LINKEV[p] = n;
  // With 1 s applied and 5 s pending, an entry for 3 s lands just before the pending one and takes
  // its place.
  if (LINKEV[n] != 0 && LINKEV[n] == PAREV_PENDING) PAREV_PENDING = n;
}

void set_sentinel(int n) {
  PAREV[n] = EVENT_REC{};
  PAREV[n].TIME = TDS_EVENT_SENTINEL_TIME;
  PAREV[n].EVENTTYPE = 0;
}

}  // namespace

void TDS_EVENTS_CLEAR() {
  PAREV_COUNT = 0;
  PAREV_CTG_COUNT = 0;
  set_sentinel(1);
  PAREV_PRELOADED = 1;
  LINKEV_HEAD = 0;
  PAREV_PENDING = 0;
  EVENT_CURRENT = &EVENT_STAGED;
}

void TDS_EVENTS_INIT() {
  if (source_installed()) {
    if (TDS_EVENT_SOURCE.init) TDS_EVENT_SOURCE.init();
    return;
  }
  if (PAREV_PRELOADED < 1) TDS_EVENTS_CLEAR();
  // The chain is rebuilt from nothing, which drops events added during an earlier run and makes
  // the loaded ones pending again.
  LINKEV_HEAD = 0;
  PAREV_PENDING = 0;
  PAREV_COUNT = 0;
  for (int n = 1; n <= PAREV_PRELOADED; ++n) {
    PAREV_COUNT = n;
    link(n);
  }
  // The pending event is the earliest one.
  PAREV_PENDING = LINKEV_HEAD;
}

double TDS_NEXT_EVENT_TIME() {
  if (source_installed()) return TDS_EVENT_SOURCE.next_time();
  if (PAREV_PENDING < 1) return TDS_NO_EVENT_TIME;
  return PAREV[PAREV_PENDING].TIME;
}

double TDS_LAST_EVENT_TIME() { return PAREV_CTG_COUNT < 1 ? 0.0 : PAREV[PAREV_CTG_COUNT].TIME; }

bool TDS_CTG_EVENTS_DONE() {
  if (source_installed()) return TDS_EVENT_SOURCE.done ? TDS_EVENT_SOURCE.done() : true;
  // The comparison is strict, so while the last contingency event is itself pending the times are
  // equal and the answer is false.
  return PAREV_CTG_COUNT < 1 || TDS_LAST_EVENT_TIME() < TDS_NEXT_EVENT_TIME();
}

// Does not look at the simulation time; the caller decides when the pending event is due. Entries
// with exactly the same time are applied in one call.
void TDS_APPLY_DUE_EVENTS(bool& resolve) {
  if (source_installed()) {
    if (TDS_EVENT_SOURCE.apply_due) TDS_EVENT_SOURCE.apply_due(resolve);
    return;
  }
  if (PAREV_PENDING < 1) return;
  for (;;) {
    const int a = PAREV_PENDING;
    // The end entry is never applied.
    if (PAREV[a].EVENTTYPE == 0 && PAREV[a].TIME >= TDS_EVENT_SENTINEL_TIME) return;
    EVENT_CURRENT = &PAREV[a];
    int status = 0;
    TDS_EVENT_DISPATCH(EVENT_MODE_APPLY, status, resolve);
    // The link is read after the dispatch, so an entry chained behind this one meanwhile is still
    // seen.
    if (LINKEV[a] == 0) {
      // Nothing after it: the list is spent.
      PAREV_PENDING = 0;
      return;
    }
    PAREV_PENDING = LINKEV[a];
    if (PAREV[PAREV_PENDING].TIME != PAREV[a].TIME) return;
  }
}

bool TDS_EVENT_ADD(int type, const EXTNUM& b1, const EXTNUM& b2, const FText<2>& circuit, double v1, double v2,
                   double time, double v3) {
  const int n = PAREV_COUNT + 1;
  if (n > PAREV_CAPACITY) {
    MSG_LINE("Error(Event): Number of events greater than the capacity of the program.");
    return false;
  }
  EVENT_REC& e = PAREV[n];
  e = EVENT_REC{};
  e.EVENTTYPE = type;
  e.B1 = b1;
  e.B2 = b2;
  e.CRCID = circuit.blank() ? FText<2>("0 ") : circuit;
  e.V1 = v1;
  e.V2 = v2;
  e.TIME = time;
  e.V3 = v3;
  EVENT_CURRENT = &e;
  PAREV_COUNT = n;
  link(n);
  return true;
}

void TDS_LOAD_CTG_EVENTS(int k) {
  TDS_EVENTS_CLEAR();
  if (k < 1 || k > TDSCTG_CAPACITY) return;
  TDSCTG_SET_CURRENT_INDEX(k);
  const TDSCTG_REC& c = TDSCTG[k];
  int n = 0;
  for (int i = 0; i < std::clamp(c.NEV, 0, TDSCTG_EVENTS); ++i) {
    // Keeps one slot free for the end entry.
    if (n + 1 >= PAREV_CAPACITY) {
      MSG_LINE("Error(Event): Number of events greater than the capacity of the program.");
      continue;
    }
    EVENT_REC& e = PAREV[++n];
    e = EVENT_REC{};
    e.EVENTTYPE = c.EVENTTYPE[i];
    e.B1 = c.B1[i];
    e.B2 = c.B2[i];
    e.CRCID = c.CRCID[i];
    e.V1 = c.V1[i];
    e.V2 = c.V2[i];
    e.TIME = c.TIME[i];
    e.V3 = c.V3[i];
    e.B1NAME = c.B1NAME[i];
    e.B2NAME = c.B2NAME[i];
  }
  set_sentinel(n + 1);
  PAREV_CTG_COUNT = n;
  PAREV_PRELOADED = n + 1;
  LINKEV_HEAD = 0;
  // Nothing is linked yet; TDS_EVENTS_INIT counts the entries again as it chains them.
  PAREV_COUNT = 0;
  EVENT_CURRENT = &EVENT_STAGED;
}

namespace {

void testbench_list(int type, double step, double time, int step_kind) {
  TDS_EVENTS_CLEAR();
  EVENT_REC& e = PAREV[1];
  e = EVENT_REC{};
  e.EVENTTYPE = type;
  e.V1 = step;
  e.TIME = time;
  // The step kind travels in the circuit field, which this event type does not need for a branch.
  e.CRCID = step_kind == 1 ? "1 " : "0 ";
  set_sentinel(2);
  PAREV_CTG_COUNT = 1;
  PAREV_PRELOADED = 2;
}

}  // namespace

void TESTBENCH_GOV_EVENTS(double step, double time, int step_kind) {
  testbench_list(EVENT_TYPE_GOV_ALL, step, time, step_kind);
}
void TESTBENCH_AVR_EVENTS(double step, double time, int step_kind) {
  testbench_list(EVENT_TYPE_AVR_ALL, step, time, step_kind);
}

}  // namespace kelvora
