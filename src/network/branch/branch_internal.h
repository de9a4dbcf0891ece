#pragma once
// Helpers shared by the branch sources; not part of the public interface.

#include <complex>
#include <vector>

#include "core/ftext.h"

namespace kelvora {

// The branches that loops visit: 1..BRANCH_COUNT, never beyond the records
// actually allocated (a count set by a reader cannot walk past the table).
int branch_used();
// i names a branch in use (1..BRANCH_COUNT).
bool branch_valid_index(int i);
// The run's control list (BRANCH_CONTROL_LIST_SET) while it holds, else null.
const std::vector<int>* branch_control_list();
// Whether a solution's preparation has walked every branch since the list
// was set; noted by that walk.
bool branch_control_list_prepared();
void branch_control_list_note_prepared();
// A circuit number as a 2-character id: (I2) left-justified, "99" when it
// does not fit.
FText<2> branch_ckt_from_int(int n);
// After an append made the count reach the capacity: grows the branch tables
// and every table sized by the branch capacity, and stores the new capacity
// only when all of them grew.
void branch_grow_if_full(int& status);
// Makes sure record BRANCH_COUNT + 1 is allocated before an append.
void branch_make_room(int& status);
// First adjacency entry of internal bus i; 0 when i has no list (outside the
// allocated heads), so that walks over a table not yet linked find nothing.
int branch_first_entry(int i);
// Impedance of an admittance; an absent admittance stands for j 1e10.
inline std::complex<double> branch_impedance_of(double g, double b) {
  if (g == 0.0 && b == 0.0) return {0.0, 10000000000.0};
  return 1.0 / std::complex<double>(g, b);
}
// Active flow leaving the from end of a branch closed at both ends, MW: base
// s, V^2 of the from bus, end shunt gf, series g, tap t, coupling term PFROM.
inline double branch_from_end_mw(double s, double v2, double gf, double g, double t, double pfrom) {
  return s * (v2 * (gf + g * t * t) - pfrom);
}

struct BranchTerm;
struct BranchTerms;
struct BranchLoadingAsk;
// The squared end flows (MVA) of a branch closed at both ends, from its
// packed term, and its end voltages.
struct BranchEndSquares {
  double sf2 = 0.0, st2 = 0.0, uf = 0.0, ut = 0.0;
};
// Those of ask a from the packed term x of its branch; false where the
// packed terms do not describe the branch.
bool branch_ends_packed(const BranchTerm& x, const BranchLoadingAsk& a, BranchEndSquares& e2);
// The loading of a rating above 0 from them, as branch_loading_packed gives it.
double branch_loading_of_squares(const BranchEndSquares& e2, double rating, bool by_current);
// The loading of ask a (rating above 0) from the packed term x of its branch,
// bit for bit BRANCH_LOADING_KNOWN's; false where the packed terms do not
// describe the branch.
bool branch_loading_packed(const BranchTerm& x, const BranchLoadingAsk& a, bool by_current, double& loading);
// The loading of ask a as BRANCH_LOADINGS_KNOWN gives it.
void branch_loading_of(const BranchTerms* terms, const BranchLoadingAsk& a, bool by_current, double& loading);

}  // namespace kelvora
