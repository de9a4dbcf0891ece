#pragma once
// The drivers of time-domain simulations: the selected contingency, every
// dynamic contingency, and one contingency inside a search. Each simulated
// case allocates its storage, refreshes the simulation network from the case,
// runs the run loop, reports and releases the storage.

namespace kelvora {

// A dynamic data file has been read, so a simulation can run.
bool TDS_DYN_DATA_LOADED();
// The last run ended with termination code 0.
bool TDS_LAST_RUN_OK();

// Status 0, 6000 without dynamic data, or the first error status of a case.
void TDS_RUN_SELECTED(int& status);
void TDS_RUN_CONTINGENCIES(int& status);
// result 0: the case passed (it reached its end time), 1: it failed, was
// stopped or could not be run.
void TDS_RUN_FOR_SEARCH(int& result, int k, int& status);
// The Time Domain Simulation Execution Controls dialog (resource 126): on
// Run it stores the options and sets RUN_PERMIT_FLAG.
inline constexpr int TDS_RUN_DIALOG = 126;
void TDS_RUN_DIALOG_OPEN();

// Releases the storage of a case.
void TDS_FREE_RUN_ARRAYS(int& status);

}  // namespace kelvora
