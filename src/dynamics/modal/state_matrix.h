#pragma once
// The state matrix of the dynamic system linearised at its initial operating
// point, and its eigenvalues.
//
// EIGEN_STATE_MATRIX_SETUP prepares the simulation core as a run starts
// (island search, model initialisation, initial-condition check, network
// factorisation), eliminates the network and then the algebraic variables,
// and writes the eigenvalue table. The caller has allocated the simulation
// arrays for the system and solved its power flow; it releases them after.

#include <vector>

namespace kelvora {

// Statuses of the set-up besides those of the model passes (1, 6000s, 9000).
inline constexpr int EIG_STATUS_ZERO_PIVOT = 5101;     // an algebraic equation does not determine its variable
inline constexpr int EIG_STATUS_SOLVER_FAILED = 5102;  // the QR iteration reached its limit
inline constexpr int EIG_STATUS_SINGULAR_NETWORK = 5103;  // the network matrix alone cannot be inverted

// Eliminates the algebraic variables (mask 0) of the n x n matrix a (by
// columns, leading dimension n) one by one in increasing index, each on its
// own diagonal entry. On return the leading ns x ns block is the state
// matrix. zero_pivot: 0, or the 1-based variable whose diagonal was exactly
// zero when its turn came; the reduction then stops and ns is 0.
void EIG_REDUCE_TO_STATES(int n, int& ns, double* a, const int* mask, int& zero_pivot);

// What one set-up found, for callers that go on with it.
struct EigenStateResult {
  int ns = 0;                   // number of states
  std::vector<double> a;        // the state matrix, ns x ns by columns
  std::vector<int> states;      // the model variable of each state row
  std::vector<double> wr, wi;   // eigenvalues in the solver's layout
  std::vector<double> freq, damping;
  int solver_error = 0;
};

// convert: turn generation and DC-link injections without a dynamic model
// into fixed shunts first. status 0; the failing pass's status; 9000;
// EIG_STATUS_ZERO_PIVOT, EIG_STATUS_SOLVER_FAILED or
// EIG_STATUS_SINGULAR_NETWORK (the network is eliminated on its own, so a
// network without a path to ground, such as a line between two sources,
// has no state matrix this way). An initial mismatch
// too large to linearise writes its line and gives 0 with no table.
// network_with_models: a network that cannot be inverted on its own (no
// path to ground) is eliminated together with the algebraic variables, by
// pivoted dense elimination, instead of being refused.
void EIGEN_STATE_MATRIX_SETUP(bool convert, int& status, EigenStateResult* result = nullptr,
                              bool network_with_models = false);

// Eliminates every variable whose mask is 0 from the n x n matrix a (by
// columns) at once, with row pivoting: a becomes the ns x ns state matrix in
// its leading entries. singular: the eliminated block cannot be inverted
// (ns is then 0).
void EIG_REDUCE_PIVOTED(int n, int& ns, double* a, const int* mask, bool& singular);

// Mode shapes and participation factors of a state matrix (ns x ns by
// columns): the right eigenvectors, those of the transposed matrix as the
// left ones, then the report. status 0 or EIG_STATUS_SOLVER_FAILED.
void EIG_MODE_SHAPES_OF(const std::vector<double>& a, int ns, int& status);

}  // namespace kelvora
