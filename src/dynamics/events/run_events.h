#pragma once
// The run-time event list: the events of one simulation run in time order,
// the contingency's own first, then those that relays, compensators and
// protection schemes add while the run goes on. The run loop asks for the
// next event time and applies the due events through the catalogue.
//
// A test or the generator test bench may install an event source of its own
// (TDS_EVENT_SOURCE); while one is installed the loop reaches it instead of
// the list.

#include <cstdint>
#include <functional>

#include "core/extnum.h"
#include "core/ftext.h"
#include "dynamics/events/tdsctg.h"

namespace kelvora {

// Far beyond any run: no event is pending.
inline constexpr double TDS_NO_EVENT_TIME = 1.0e30;
// Time of the list's end entry, never reached.
inline constexpr double TDS_EVENT_SENTINEL_TIME = 1.0e10;
// Entries of the list: the contingency's events, the end entry and the added ones.
inline constexpr int PAREV_CAPACITY = 201;

struct EVENT_REC {
  double V1 = 0.0;
  double V2 = 0.0;
  double TIME = 0.0;
  double V3 = 0.0;
  std::int32_t EVENTTYPE = 0;
  EXTNUM B1;
  EXTNUM B2;
  FText<2> CRCID;
  std::int32_t INSTANCE = 0;  // model instance (DIN entry) a controller or shedding event found
  FText<12> B1NAME;
  FText<12> B2NAME;
};

struct TdsEventSource {
  std::function<void()> init;                   // the list starts from the current contingency
  std::function<double()> next_time;            // time of the next pending event
  std::function<void(bool& resolve)> apply_due; // applies the next pending event and those at its time
  std::function<bool()> done;                   // every event of the contingency applied
};
extern TdsEventSource TDS_EVENT_SOURCE;

// The list (index 1..PAREV_CAPACITY) and its state.
extern EVENT_REC PAREV[PAREV_CAPACITY + 1];
extern int PAREV_COUNT;       // entries in use during a run
extern int PAREV_PENDING;     // entry applied next
extern int PAREV_CTG_COUNT;   // entries copied from the contingency
extern int PAREV_PRELOADED;   // entries filled before the run, the end entry included
extern int LINKEV_HEAD;
// The record readers and dialogs fill before they hand it on.
extern EVENT_REC EVENT_STAGED;
// The record the catalogue works on: EVENT_STAGED or a list entry.
extern EVENT_REC* EVENT_CURRENT;

void TDS_EVENTS_INIT();
double TDS_NEXT_EVENT_TIME();
// Time of the contingency's last event in list order; 0 without events.
double TDS_LAST_EVENT_TIME();
// resolve is set when an applied event asks for the instant to be re-solved.
void TDS_APPLY_DUE_EVENTS(bool& resolve);
// No contingency events, or the pending event comes after the time of the
// contingency's last event in list order.
bool TDS_CTG_EVENTS_DONE();
// Adds an event during a run. False (with a message) when the list is full.
bool TDS_EVENT_ADD(int type, const EXTNUM& b1, const EXTNUM& b2, const FText<2>& circuit, double v1, double v2,
                   double time, double v3);
// Makes contingency k current and copies its events into the list.
void TDS_LOAD_CTG_EVENTS(int k);
// The one-event lists of the controller test bench: a reference step of the
// flagged machines' governors (98) or exciters (99).
void TESTBENCH_GOV_EVENTS(double step, double time, int step_kind);
void TESTBENCH_AVR_EVENTS(double step, double time, int step_kind);
// Empties the list (no contingency events, only the end entry).
void TDS_EVENTS_CLEAR();

}  // namespace kelvora
