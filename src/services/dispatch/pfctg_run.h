#pragma once
// The run wrappers of the static contingency analysis: the Jacobian store
// held around the run (steady/pfctg_solve.h), and the user-defined tables
// that record its results.

namespace kelvora {

// Every selected contingency, the base case kept in slot 2.
void PFCTG_ANALYSIS_RUN(bool abort_on_imbalance, int& status);
// Contingency k as an assessment task, on the case of the run: the binary
// case file read by the run's first task, the base case put back for each
// later one.
void PF_RUN_SAVED_CASE(int k, int& status);

}  // namespace kelvora
