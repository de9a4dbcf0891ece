#pragma once

// The branch data that the network-wide flow loops read, packed into one
// small record per branch. A branch record is 376 bytes and the flow terms
// are spread over five of its cache lines; a pass over 100,000 branches then
// streams tens of megabytes per iteration.
//
// The packed copy is made for one Newton solution (BRANCH_TERMS_BUILD at its
// start, BRANCH_TERMS_DROP at every exit): within a solution only the tap and
// the phase shift of controlled transformers move, and those branches are
// marked live so that every reader takes them from the branch record. While
// no copy is held (everywhere outside a Newton solution) readers use the
// branch records themselves.
//
// A build keeps what it packed, with the record fields each term came from:
// the next build compares the records with them and packs again only the
// branches that differ (the outage of a contingency, a branch a control or
// an event touched), so that the contingencies of a run share one packing.

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/pool_alloc.h"

namespace kelvora {

// What BRANCH_FLOWS_COMPUTE does with a branch.
enum class BranchFlowMode : std::uint8_t {
  NONE = 0,      // both ends open, or an end bus not in use: nothing
  BOTH = 1,      // closed at both ends: coupling terms and end flows
  OPEN_END = 2,  // closed at one end only: gf/bf hold the admittance it shows at `near`
};

// 80 bytes: the flow loop reads every field but the four flags after `live`.
struct BranchTerm {
  std::int32_t from = 0;  // FROMIDX
  std::int32_t to = 0;    // TOIDX
  BranchFlowMode mode = BranchFlowMode::NONE;
  bool live = false;        // tap or shift may move: read TAP and DEF from the record
  bool from_found = false;  // FROMIDX is the index of the branch's from bus
  bool line_like = false;   // a line or a jumper (the end-flow routine takes tap 1)
  bool from_closed = false;
  bool to_closed = false;
  bool shifter = false;  // may carry a phase-shifter MW row (listed in `shifters`)
  // OPEN_END: the bus at the closed end.
  std::int32_t near() const { return from_closed ? from : to; }
  double g = 0.0, b = 0.0;  // series admittance
  double tap = 0.0, def = 0.0;  // live: those of the last flow evaluation
  double gf = 0.0, bf = 0.0;  // from-end shunt totals (OPEN_END: admittance at `near`)
  double gt = 0.0, bt = 0.0;  // to-end shunt totals
};
static_assert(sizeof(BranchTerm) == 80);

// The cosine and sine of a branch's last angle. Several flow evaluations of
// one Newton pass see the same angles (before and after the controls, the
// single-bus sums of the generator outputs); they take the pair from here
// when the angle has the very same bits.
struct BranchTrig {
  std::uint64_t th_bits = 0;
  double c = 0.0, s = 0.0;
};

// The bus quantities of one flow evaluation, bus by bus (names as in the bus
// record).
struct alignas(64) BranchBusWork {
  double UM = 0.0, U2 = 0.0, UA = 0.0;
  double PCALC = 0.0, QCALC = 0.0, GZ = 0.0, BZ = 0.0;
  double spare = 0.0;  // one cache line per bus
};

// The shunt terms the last evaluation started each bus from.
struct BranchBusInput {
  double GS = 0.0;
  double BSUM = 0.0;  // load extra susceptance + in-service shunt + switched shunt
};

// The bus pass of a flow evaluation at one bus: the inputs it is made from,
// and the sums the branch pass adds to. The evaluation and the Newton update
// that stages it (BranchTerms::staged) share it, so that both give the same
// bits. extra_b: the load's extra susceptance at the bus.
template <class Bus>
inline void branch_bus_start(BranchBusWork& x, BranchBusInput& in, const Bus& b, double extra_b) {
  const double bsum = extra_b + b.BS + b.BSHT;
  in.GS = b.GS;
  in.BSUM = bsum;
  x.UM = b.UM;
  x.U2 = b.U2;
  x.UA = b.UA;
  x.GZ = b.GS;
  x.BZ = bsum;
  x.PCALC = b.GS * b.U2;
  x.QCALC = -b.U2 * bsum;
}

// How a listed branch adds to the single-bus sum of its bus: as its from
// end, as its to end (both ends closed), or as the closed end of a branch
// open at the other.
constexpr int kListedFromEnd = 0, kListedToEnd = 1, kListedOpenEnd = 2;

struct BranchTerms {
  bool valid = false;
  int branches = 0;  // BRANCH_COUNT at the build
  int buses = 0;     // BUS.count() at the build
  // Work arrays of a solution, on the storage of the solver arrays.
  template <class T>
  using Work = std::vector<T, PooledAllocator<T>>;
  Work<BranchTerm> term;   // 1-based: term[e] is branch e
  std::vector<int> shifters;  // branches that may carry a phase-shifter MW row, in index order
  Work<BranchTrig> trig;   // 1-based like term
  Work<BranchBusWork> bus;         // 1-based, work space of the flow evaluation
  Work<BranchBusInput> bus_input;  // 1-based, the shunt inputs of the last evaluation
  std::vector<int> live;           // the live branches, in index order
  bool evaluated = false;          // bus, bus_input and BRANCHF hold a whole evaluation
  bool started = false;            // a flow evaluation was made over this build
  // bus and bus_input hold the bus pass of the records as they stand: the
  // Newton update, which walks every bus anyway, wrote it for the next
  // evaluation. Whatever writes a voltage or a shunt term of a bus before
  // that evaluation clears it (BRANCH_TERMS_UNSTAGE).
  bool staged = false;
  // Per bus: its adjacency list meets its contributing branches in the order
  // in which the flow evaluation adds them, so that the single-bus reactive
  // sum equals the evaluation's reactive injection bit for bit.
  std::vector<char> sum_in_order;
  std::vector<int> adj_first, adj_branch;  // work space of that check
  // Per bus whose list meets them in another order (listed 1): its
  // contributing branches in the list's order, 4 e + the end's formula
  // (kListed...), at listed_entry[listed_first[k] .. listed_end[k] - 1].
  std::vector<char> listed;
  std::vector<int> listed_first, listed_end, listed_entry;
  // The branches whose terms differ from those of the kept packing the build
  // started from (in index order), and that packing's number: two builds
  // with the same number and no differing branch hold the same terms.
  std::vector<int> differ;
  std::uint64_t packing = 0;
};

// cos th and sin th, through branch e's memo.
inline void branch_cos_sin(BranchTerms& terms, int e, double th, double& c, double& s) {
  BranchTrig& m = terms.trig[static_cast<std::size_t>(e)];
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(th);
  if (m.th_bits == bits) {
    c = m.c;
    s = m.s;
    return;
  }
  c = std::cos(th);
  s = std::sin(th);
  m.th_bits = bits;
  m.c = c;
  m.s = s;
}

extern BranchTerms BRANCH_TERMS;

// Packs every branch. Storage is kept between solutions, so a rebuild for a
// network of the same size allocates nothing; a rebuild of the kept packing
// packs only the branches whose record fields changed.
void BRANCH_TERMS_BUILD();
void BRANCH_TERMS_DROP();
// The staged bus pass dropped: the next evaluation reads the bus records.
void BRANCH_TERMS_UNSTAGE();
// The kept packing forgotten: the next build packs every branch afresh.
void BRANCH_TERMS_FORGET();
// Whether the packing of that number is the kept one (what a later build
// starts from).
bool BRANCH_TERMS_PACKING_KEPT(std::uint64_t packing);
// Builds that started from the kept packing (for tests and benchmarks).
extern std::int64_t BRANCH_TERMS_KEPT_BUILDS;
// Whether builds start from the kept packing (tests and benchmarks compare
// with every build afresh).
extern bool BRANCH_TERMS_KEEPING;

// The branches that add to bus k's sums in the flow evaluation, in the order
// in which it adds them (index order; a branch with both ends at k twice).
void BRANCH_TERMS_BUS_BRANCHES(const BranchTerms& terms, int k, std::vector<int>& out);

// The packed copy when it describes the present tables, else nullptr.
BranchTerms* branch_terms_in_use();

// Whether the voltages, shunt terms and live taps and shifts are bit for bit
// those of the last flow evaluation over the terms.
bool BRANCH_TERMS_INPUTS_UNCHANGED(const BranchTerms& terms);

// Whether the taps and shifts of the live branches are bit for bit those of
// the last flow evaluation (the part of the check above that the tap and
// shift controls can change: they move no bus quantity of the flows).
bool BRANCH_TERMS_LIVE_UNCHANGED(const BranchTerms& terms);

// The packed copy when, besides, its last flow evaluation describes the
// present inputs (one pass over the buses), else nullptr.
const BranchTerms* branch_terms_evaluated_now();

// Held for the life of one solution.
struct BranchTermsScope {
  BranchTermsScope() { BRANCH_TERMS_BUILD(); }
  ~BranchTermsScope() { BRANCH_TERMS_DROP(); }
  BranchTermsScope(const BranchTermsScope&) = delete;
  BranchTermsScope& operator=(const BranchTermsScope&) = delete;
};

}  // namespace kelvora
