#pragma once
// The run-time events as the run loop reaches them, and the dynamic
// contingencies the drivers run.
//
// The event catalogue and the dynamic-contingency table are not in this
// build: a run has no events unless a source is installed (the generator
// test bench and tests install one), and the contingency table is empty.

#include <functional>

namespace kelvora {

// Far beyond any run: no event is pending.
inline constexpr double TDS_NO_EVENT_TIME = 1.0e30;

struct TdsEventSource {
  std::function<void()> init;                   // the list starts from the current contingency
  std::function<double()> next_time;            // time of the next pending event
  std::function<void(bool& resolve)> apply_due; // applies the next pending event and those at its time
  std::function<bool()> done;                   // every event of the contingency applied
};
extern TdsEventSource TDS_EVENT_SOURCE;

void TDS_EVENTS_INIT();
double TDS_NEXT_EVENT_TIME();
// resolve is set when an applied event asks for the instant to be re-solved.
void TDS_APPLY_DUE_EVENTS(bool& resolve);
bool TDS_CTG_EVENTS_DONE();

// Dynamic contingencies: count, the selected one (0: none), and making
// contingency k's events current.
int TDSCTG_COUNT();
int TDSCTG_CURRENT_INDEX();
void TDS_LOAD_CTG_EVENTS(int k);
// Whether the results of each contingency are recorded in the user tables.
void TDSCTG_SET_RECORD_MODE(bool on);
bool TDSCTG_GET_RECORD_MODE();

}  // namespace kelvora
