#pragma once
// The drivers of time-domain simulations: the selected contingency, every
// dynamic contingency, one contingency as a task of the distributed
// assessment, and one contingency inside a search. Each simulated case
// allocates its storage, refreshes the simulation network from the case,
// runs the run loop, reports and releases the storage.

#include <atomic>
#include <string>

namespace kelvora {

// A dynamic data file has been read, so a simulation can run.
bool TDS_DYN_DATA_LOADED();
// The last run ended with termination code 0.
bool TDS_LAST_RUN_OK();
// A run of the last TDS_RUN_SELECTED or TDS_RUN_CONTINGENCIES ended in an
// initialisation error or a model inconsistency: a failure of the command,
// not a result of the case.
extern bool TDS_MODEL_FAILURE_SEEN;
// The run of the last TDS_RUN_SELECTED ended before its end time for a cause
// the user did not set (TDS_ENDED_EARLY) or could not start with no
// contingency selected, or a contingency of the last
// TDS_RUN_CONTINGENCIES was stopped or cut by the time budget.
extern bool TDS_EARLY_END_SEEN;

// Status 0, 6000 without dynamic data, or the first error status of a case.
void TDS_RUN_SELECTED(int& status);
void TDS_RUN_CONTINGENCIES(int& status);
// result 0: the case passed (it reached its end time), 1: it failed, was
// stopped or could not be run. Records nothing in the user-defined tables.
// The four outputs are those of the run's assessment: the largest branch
// loading (%) with its branch index, the largest shortfall below a lower
// voltage limit (pu) with its bus index; 0 when the case was not assessed.
void TDS_RUN_FOR_SEARCH(int& result, int k, double& loading, int& branch, double& shortfall, int& bus,
                        int& status);

// On a worker process: the binary case file and the dynamic data file have
// been read and the power flow solved here. The process start and the task
// runner clear it when a new case is to be read.
extern std::atomic<bool> TDS_WORKER_CASE_READY;
// Contingency k as a task on a worker: reads the case and its dynamic data
// and solves the power flow first unless TDS_WORKER_CASE_READY (a power flow
// that does not converge runs nothing: status 1), then runs, assesses and
// records k and hands its termination code to the current assessment method.
// Status 0, 6000 without dynamic data, or the first error status.
void TDS_RUN_DSA(int k, int& status);
// Marks the runs of this process unattended (a slave's) and gives them the
// time budget of the setting TDS_BUDGET_SETTING: whole seconds, 0 for none,
// 600 when unset. A value that is not usable is refused with `refusal`
// saying so and the 600 s then used; refusal is emptied otherwise.
void TDS_UNATTENDED_BUDGET_SET(std::string& refusal);

// The skip flags of the controller families: governors, under- and
// over-excitation limiters, stabilisers, exciters (a blocked exciter blocks
// its stabiliser and limiters too).
void CONTROL_BLOCKING_APPLY(bool gov, bool uel, bool oel, bool pss, bool avr);

// Releases the storage of a case.
void TDS_FREE_RUN_ARRAYS(int& status);

}  // namespace kelvora
