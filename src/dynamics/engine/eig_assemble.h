#pragma once
// The linearised model system for the eigen analysis: the network unknowns
// eliminated densely from the Jacobian pieces A, B and C,
//   M = D^-1 (A - B Yn^-1 C),
// with D the time-derivative coefficients T of the state rows (1 for the
// algebraic rows) and Yn the network matrix whose factors the caller left
// (TDS_NET_LU_FULL without the coupling fold).

#include <vector>

namespace kelvora {

// mat: R x R by columns (R = the closed rows of A, TDS_SYSTEM_SIZES), row and
// column i belonging to model variable i. mask: R entries, -1 for a state
// (T(i) != 0), 0 for an algebraic variable. Both are sized here. Overwrites
// the core's HR, HI and DV. status 0, or 9000 when the work matrices cannot
// be allocated.
void EIG_ASSEMBLE_JACOBIAN(std::vector<double>& mat, std::vector<int>& mask, int& status);

// The same system with the network kept: (R + 2nb) x (R + 2nb) by columns,
// [[A, B], [C, Yn]], the network rows and columns (real and imaginary part
// of each bus) after the model rows, masked 0. For a network that cannot be
// inverted on its own (two sources joined by a reactance): the network and
// the algebraic variables are then eliminated together. Status as above.
void EIG_ASSEMBLE_WITH_NETWORK(std::vector<double>& mat, std::vector<int>& mask, int& status);

}  // namespace kelvora
