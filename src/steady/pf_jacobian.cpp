// Jacobian of the Newton power flow in 2x2 blocks: diagonal blocks by
// equation code, the remote voltage-control rows, the branch couplings with
// the tap columns, the area-interchange rows, the DC-link voltage terms and
// the phase-shifter rows. Every value comes from the injections and coupling
// terms of the last branch-flow computation: no trigonometry here.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/pool_alloc.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/bus/rmtctrl.h"
#include "network/shunt/shunt.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

constexpr double EPS = 1e-7;  // placeholder on a diagonal whose row other terms fill

constexpr bool row1_kept_code(int c) {
  switch (c) {
    case eq::LOAD: case eq::TAP_HELD: case eq::PV_LIMIT: case eq::PV: case eq::REMOTE_PV: case eq::REMOTE_HELD: case eq::SHUNT_HELD: case eq::SHUNT_REMOTE: case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD: return true;
    default: return false;
  }
}
constexpr bool row2_kept_code(int c) { return c == eq::LOAD || c == eq::TAP_HELD || c == eq::PV_LIMIT || c == eq::SWING_LIMIT || c == eq::AREA_SWING_LIMIT; }
// Code 9 keeps its angle column: its angle is an unknown (the area row moves
// it), so the rows of its neighbours must see it.
constexpr bool col1_kept_code(int c) {
  switch (c) {
    case eq::LOAD: case eq::REMOTE_PV: case eq::AREA_SWING_LIMIT: case eq::PV_LIMIT: case eq::SHUNT_REMOTE: case eq::AREA_SWING_REMOTE: case eq::PV: case eq::TAP_HELD: case eq::REMOTE_HELD: case eq::AREA_SWING: case eq::SHUNT_HELD: case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD:
    case 18:
      return true;
    default: return false;
  }
}
constexpr bool col2_kept_code(int c) {
  switch (c) {
    case 0: case 5: case 10: case 12: case 13: case 7: case 9: case 15: return true;
    default: return false;
  }
}
// The four masks of every code in one table: the branch terms ask them
// four times per branch end.
struct Masks {
  bool row1, row2, col1, col2;
};
constexpr int MASK_CODES = 32;
constexpr auto MASKS = [] {
  std::array<Masks, MASK_CODES> t{};
  for (int c = 0; c < MASK_CODES; ++c) t[static_cast<std::size_t>(c)] = {row1_kept_code(c), row2_kept_code(c), col1_kept_code(c), col2_kept_code(c)};
  return t;
}();
Masks masks(int c) {
  if (c >= 0 && c < MASK_CODES) return MASKS[static_cast<std::size_t>(c)];
  return {row1_kept_code(c), row2_kept_code(c), col1_kept_code(c), col2_kept_code(c)};
}
bool row1_kept(int c) { return masks(c).row1; }
bool row2_kept(int c) { return masks(c).row2; }
bool col1_kept(int c) { return masks(c).col1; }
bool col2_kept(int c) { return masks(c).col2; }
bool area_col1(int c) { return col1_kept(c); }
bool area_col2(int c) { return col2_kept(c); }

// Equation codes copied once per build: the branch terms look up the codes
// of both ends, and the far ends lie all over the bus table.
Table<std::int32_t> CODES;
int codes_n = 0;  // codes held for buses 1..codes_n while a build runs, else 0
const std::int32_t* codes = nullptr;  // 1-based view of CODES while codes_n > 0

inline int code(int i) {
  return static_cast<unsigned>(i - 1) < static_cast<unsigned>(codes_n) ? codes[i] : BUS[i].TIPO;
}
double part(int i) { return i <= GEN.capacity() ? GEN[i].VCPART : 0.0; }

// Self terms of bus i (load derivatives in N and L).
struct SelfTerms {
  double h, n, j, l, lnet;  // lnet: V dQ/dV of the calculated injection alone
};
// The injections and self admittance given (those of the bus record, or
// another evaluation's).
SelfTerms self_terms_of(int i, double pcalc, double qcalc, double gz, double bz) {
  const double u2 = BUS[i].U2;
  // A bus without load units has no load derivatives (spared the calls).
  const bool loaded = i <= LOAD.capacity() && LOAD[i].LIST >= 1;
  const double dp = loaded ? LOAD_DPDV(i) : 0.0;
  const double dq = loaded ? LOAD_DQDV(i) : 0.0;
  SelfTerms s;
  s.h = -qcalc - bz * u2;
  s.n = pcalc + gz * u2 + dp;
  s.j = pcalc - gz * u2;
  s.lnet = qcalc - bz * u2;
  s.l = s.lnet + dq;
  return s;
}
SelfTerms self_terms(int i) {
  const BusRecord& b = BUS[i];
  return self_terms_of(i, b.PCALC, b.QCALC, b.GZ, b.BZ);
}

// First engaged controller of a chain (its bus), 0 when none; prev_of_i
// receives the engaged controller before bus i (0 when i is first or absent).
int first_engaged(const Table<RmtCtrlEntry>& t, int head, int i, int& prev_of_i, bool& found_i) {
  int first = 0;
  int prev = 0;
  prev_of_i = 0;
  found_i = false;
  int guard = t.capacity();
  for (int e = head; e > 0 && e <= t.capacity() && guard-- > 0; e = t[e].NEXT) {
    if (!IS_TRUE(t[e].ENGAGED)) continue;
    const int b = t[e].CBUS;
    if (first == 0) first = b;
    if (b == i) {
      prev_of_i = prev;
      found_i = true;
      return first;
    }
    prev = b;
  }
  return first;
}

void add_pair(int a, int b, double j11, double j12, double j21, double j22) {
  PFJ_ADD_BLOCK(a, b, j11, j12, j21, j22);
  if (a != b) PFJ_ADD_PATTERN_BLOCK(b, a);
}

void diagonal_values(int c, const SelfTerms& s, double d[4]) {
  const auto set = [d](double a, double b, double e, double f) {
    d[0] = a;
    d[1] = b;
    d[2] = e;
    d[3] = f;
  };
  switch (c) {
    case eq::LOAD: case eq::PV_LIMIT: set(s.h, s.n, s.j, s.l); break;
    case eq::PV: case eq::SHUNT_HELD: case eq::REMOTE_HELD: case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD: set(s.h, 0.0, 0.0, 1.0); break;
    case eq::SWING: case eq::SWING_LIMIT_HELD: case eq::OUT_OF_SERVICE: set(1.0, 0.0, 0.0, 1.0); break;
    case eq::TAP_HELD: set(s.h, 0.0, s.j, EPS); break;
    case eq::REMOTE_PV: case eq::SHUNT_REMOTE: set(s.h, s.n, 0.0, EPS); break;
    case eq::AREA_SWING_REMOTE: set(EPS, 0.0, 0.0, EPS); break;
    case eq::SWING_REMOTE: set(1.0, 0.0, 0.0, EPS); break;
    case eq::SWING_LIMIT: set(1.0, 0.0, 0.0, s.l); break;
    case eq::AREA_SWING: case eq::AREA_SWING_LIMIT_HELD: set(EPS, 0.0, 0.0, 1.0); break;
    case eq::AREA_SWING_LIMIT: set(EPS, 0.0, s.j, s.l); break;
    default:
      // A code outside the table (a damaged case) keeps its unknowns still.
      set(1.0, 0.0, 0.0, 1.0);
      break;
  }
}

void diagonal_block(int i, const SelfTerms& s, PfjInPlaceBuild* in_place) {
  double d[4];
  diagonal_values(code(i), s, d);
  if (in_place != nullptr) {
    PFJ_IN_PLACE_ADD(*in_place, i, i, d[0], d[1], d[2], d[3]);
  } else {
    PFJ_ADD_BLOCK(i, i, d[0], d[1], d[2], d[3]);
  }
}

// Row 2 of i shares reactive power with controller p: alpha_i Q_p - alpha_p Q_i.
// The shared quantity is the calculated injection, so its voltage
// derivatives carry no load term.
void sharing_row(int i, int p) {
  const SelfTerms sp = self_terms(p);
  const SelfTerms si = self_terms(i);
  const double ai = part(i), ap = part(p);
  add_pair(i, p, 0.0, 0.0, ai * sp.j, ai * sp.lnet);
  PF_JAC_Q_ROW_TERMS(i, p, ai);
  PFJ_ADD_BLOCK(i, i, 0.0, 0.0, -ap * si.j, -ap * si.lnet);
  PF_JAC_Q_ROW_TERMS(i, i, -ap);
}

void remote_generator_rows(int i) {
  const int k = BUS[i].REGBUS;
  if (!bus_in_use(k)) return;
  int prev = 0;
  bool found = false;
  const int m = first_engaged(RMTGENCNTRL, BUS[k].RMTGEN, i, prev, found);
  if (m == 0) return;
  if (m == i) {
    const int kc = code(k);
    if (kc == eq::REMOTE_HELD || kc == eq::PV_LIMIT_HELD || kc == eq::SWING_LIMIT_HELD || kc == eq::AREA_SWING_LIMIT_HELD) {
      add_pair(i, k, 0.0, 0.0, self_terms(k).j, 0.0);
      PF_JAC_Q_ROW_TERMS(i, k, 1.0);
    } else {
      sharing_row(i, k);
    }
    return;
  }
  if (found && prev != 0) sharing_row(i, prev);
}

void remote_shunt_rows(int i) {
  const int d = i <= SHT.capacity() ? SHT[i] : 0;
  if (d < 1 || d > SHUNT.capacity()) return;
  const int k = BUS_FIND_INDEX_ALT(SHUNT[d].CTRLBUS);
  if (!bus_in_use(k)) return;
  int prev = 0;
  bool found = false;
  const int m = first_engaged(RMTSHTCNTRL, BUS[k].RMTSHT, i, prev, found);
  if (m == 0) return;
  if (m == i) {
    add_pair(i, k, 0.0, 0.0, self_terms(k).j, 0.0);
    PF_JAC_Q_ROW_TERMS(i, k, 1.0);
    return;
  }
  if (!found || prev == 0) return;
  const SelfTerms sp = self_terms(prev);
  const SelfTerms si = self_terms(i);
  add_pair(i, prev, 0.0, 0.0, sp.j, sp.lnet);
  PF_JAC_Q_ROW_TERMS(i, prev, 1.0);
  PFJ_ADD_BLOCK(i, i, 0.0, 0.0, -si.j, -si.lnet);
  PF_JAC_Q_ROW_TERMS(i, i, -1.0);
}

void add_row_masked(int i, int c, double d1, double d2) {
  // [0, d1; 0, d2] with the row group of i, unmasked column (the tap unknown of c).
  const int ci = code(i);
  add_pair(i, c, 0.0, row1_kept(ci) ? d1 : 0.0, 0.0, row2_kept(ci) ? d2 : 0.0);
}

// Branch ends of the recorded build, bus by bus in assembly order. A build
// in place reads its branch terms from this list instead of the adjacency
// lists and the branch records (a cache miss per branch end on a large
// network). The list holds while the branch data that decide which ends a
// bus visits (end statuses, end buses, control state, controlled bus) are
// those of the recorded build; one pass in branch order checks that first.
// Ends of a tap-controlled branch still read the branch record, whose tap
// moves during a solution.
struct BranchEnd {
  std::int32_t branch;
  std::int32_t other;
  std::int32_t flags;  // END_FROM: the bus is the from end; END_TAP: tap control engaged
};
constexpr std::int32_t END_FROM = 1, END_TAP = 2;

struct BranchState {
  std::int32_t from, to, ctlbus, tipo;
  bool closed;
  bool operator==(const BranchState&) const = default;
};
BranchState state_of(const BRANCH_REC& r) {
  return BranchState{r.FROMIDX, r.TOIDX, r.CTLBUSIDX, r.TIPO, branch_ends_closed(r)};
}

struct EndList {
  Table<BranchEnd> END;
  Table<std::int32_t> FIRST;  // first end of each bus, 1..buses+1
  Table<BranchState> STATE;   // of each branch at the recording
  Table<std::int32_t> SHIFT;  // branches with a phase-shifter row, in branch order
  // Per branch, 1 when open at the last check of the list: the build reads
  // this byte instead of a packed term or branch record per end.
  Table<char> OPEN;
  int ends = 0, shifts = 0, branches = 0, buses = 0;
  std::uint64_t solution = 0;  // the Newton solution the list was recorded in, 0 none
  bool recording = false;  // the present build records the list
  bool lost = false;       // recording failed (no room)
  // Recorded while outaged branches keep their blocks (PFJ_KEEP_OPEN_BRANCHES):
  // the list holds the branches open at the recording too.
  bool keep_open = false;
  bool held = false;       // the list of the last recorded build
  bool in_use = false;     // the present build reads the list
};
EndList EL;

// The Newton solution under way (0: none). Within one solution the branches
// keep their ends, statuses and buses, and only those that may move (the
// packed branch terms' live ones: tap changers and phase shifters) change
// their control state, as the flows of the solution assume too.
std::uint64_t solution_now = 0, solutions = 0;

}  // namespace

std::int64_t PFJ_KEPT_ENDS_BUILDS = 0;

namespace {

// Sized to the present network: each record is made again when it grows.
template <class T>
bool room(Table<T>& t, int n) {
  return n <= t.capacity() || t.allocate(n + 16);
}

void record_end(int br, int j, bool from, bool tap) {
  const int k = EL.ends + 1;
  if (EL.lost || !(k <= EL.END.capacity() || EL.END.grow_to(k + k / 2 + 16))) {
    EL.lost = true;
    return;
  }
  EL.END[k] = BranchEnd{br, j, (from ? END_FROM : 0) | (tap ? END_TAP : 0)};
  EL.ends = k;
}

// The branch states that the recorded build saw, and its phase-shifter rows.
void finish_recording(int n) {
  EL.held = false;
  const int nb = BRANCH_COUNT;
  if (EL.lost || !room(EL.STATE, std::max(nb, 1)) || !room(EL.SHIFT, std::max(nb, 1))) return;
  EL.shifts = 0;
  if (!room(EL.OPEN, std::max(nb, 1))) return;
  for (int e = 1; e <= nb; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    EL.STATE[e] = state_of(r);
    EL.OPEN[e] = EL.STATE[e].closed ? 0 : 1;
    if (branch_ends_closed(r) && r.TIPO == BRANCH_CTL_SHIFT) EL.SHIFT[++EL.shifts] = e;
  }
  EL.FIRST[n + 1] = EL.ends + 1;
  EL.keep_open = PFJ_KEEP_OPEN_BRANCHES;
  EL.solution = solution_now;
  EL.branches = nb;
  EL.buses = n;
  EL.held = true;
}

// Whether a branch recorded in state `was` visits the same ends now. While
// outaged branches keep their blocks, a branch the list holds may have
// opened or closed since (its ends then give zero blocks, read at the
// build), except a phase shifter, whose row comes and goes with it.
// `keep_open`: outaged branches keep their blocks now (PFJ_KEEP_OPEN_BRANCHES);
// `listed_open`: the list holds branches open at its recording. Both are
// passed in: the loops below store bytes, which the compiler must assume
// may change any global it reads.
bool same_ends(const BranchState& now, const BranchState& was, bool keep_open, bool listed_open) {
  if (!keep_open) return now == was;
  if (now.from != was.from || now.to != was.to || now.ctlbus != was.ctlbus || now.tipo != was.tipo) return false;
  if (now.tipo == BRANCH_CTL_SHIFT) return now.closed == was.closed;
  return was.closed || listed_open;
}

// The same for a branch that cannot move in the present solution, from its
// packed term (made from the record at the solution's start, one cache line
// where the record gives two). Its control state neither adds a tap column
// nor a shifter row, as long as the recorded one did not either.
bool same_fixed_ends(const BranchTerm& now, const BranchState& was, bool keep_open, bool listed_open) {
  if (was.tipo == BRANCH_CTL_TAP || was.tipo == BRANCH_CTL_SHIFT) return false;
  if (now.from != was.from || now.to != was.to) return false;
  if (!keep_open) return (now.from_closed && now.to_closed) == was.closed;
  return was.closed || listed_open;
}

bool ends_hold(int n) {
  if (!EL.held || EL.buses != n || EL.branches != BRANCH_COUNT || BRANCHF.capacity() < EL.branches) return false;
  // A list with open branches, outside a run that keeps their blocks.
  if (EL.keep_open && !PFJ_KEEP_OPEN_BRANCHES) return false;
  const bool keep_open = PFJ_KEEP_OPEN_BRANCHES, listed_open = EL.keep_open;
  const int nb = EL.branches;
  const BranchState* const state = EL.STATE.begin() - 1;
  char* const open = EL.OPEN.begin() - 1;
  const BRANCH_REC* const branch = BRANCH.begin() - 1;
  // Recorded in the present solution, or found whole in it: only the
  // branches that may move can differ since (a pass over every branch
  // record reads two of its cache lines). The open bytes follow the same
  // checks: the other branches keep their statuses within the solution.
  const BranchTerms* terms = solution_now != 0 ? branch_terms_in_use() : nullptr;
  if (terms != nullptr && terms->branches != nb) terms = nullptr;
  if (terms != nullptr && EL.solution == solution_now) {
    for (const int e : terms->live) {
      const BranchState now = state_of(branch[e]);
      if (!same_ends(now, state[e], keep_open, listed_open)) return false;
      open[e] = now.closed ? 0 : 1;
    }
    return true;
  }
  if (terms != nullptr) {
    const BranchTerm* const term = terms->term.data();
    for (int e = 1; e <= nb; ++e) {
      const BranchTerm& t = term[e];
      if (t.live) {
        const BranchState now = state_of(branch[e]);
        if (!same_ends(now, state[e], keep_open, listed_open)) return false;
        open[e] = now.closed ? 0 : 1;
      } else {
        if (!same_fixed_ends(t, state[e], keep_open, listed_open)) return false;
        open[e] = t.from_closed && t.to_closed ? 0 : 1;
      }
    }
    EL.solution = solution_now;
    return true;
  }
  for (int e = 1; e <= nb; ++e) {
    const BranchState now = state_of(branch[e]);
    if (!same_ends(now, state[e], keep_open, listed_open)) return false;
    open[e] = now.closed ? 0 : 1;
  }
  return true;
}

// The tap column of a tap-controlled branch's end at bus i.
void tap_terms(int i, const BRANCH_REC& r, const BRANCHF_REC& f, bool from, double vi2) {
  const double s = r.CTLSIGN;
  const double t2 = r.TAP * r.TAP;
  const double dp = from ? s * (2.0 * r.G * t2 * vi2 - f.PFROM) : -s * f.PTO;
  const double dq = from ? s * (f.QFROM - 2.0 * r.B * t2 * vi2) : s * f.QTO;
  add_row_masked(i, r.CTLBUSIDX, dp, dq);
}

// x where keep holds, else +0.0, by its bits: the far ends' codes come in
// no order a branch could guess.
[[gnu::always_inline]] inline double kept_or_zero(double x, bool keep) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (std::uint64_t{0} - static_cast<std::uint64_t>(keep)));
}

// The masked coupling block of bus i with bus j and its transpose's pattern
// (PF_JAC_ADD_MASKED_BLOCK), straight into the factor of a build in place.
[[gnu::always_inline]] inline void masked_pair_in_place(PfjInPlaceBuild& r, int i, const Masks& mi, int j, double j11, double j12,
                                 double j21, double j22) {
  const Masks mj = masks(code(j));
  j11 = kept_or_zero(j11, mi.row1 && mj.col1);
  j12 = kept_or_zero(j12, mi.row1 && mj.col2);
  j21 = kept_or_zero(j21, mi.row2 && mj.col1);
  j22 = kept_or_zero(j22, mi.row2 && mj.col2);
  PFJ_IN_PLACE_ADD(r, i, j, j11, j12, j21, j22);
  if (i != j) PFJ_IN_PLACE_ADD(r, j, i, 0.0, 0.0, 0.0, 0.0);
}

void kept_branch_terms(int i) {
  const double vi2 = BUS[i].U2;
  // Plain views: the list was checked whole, and its branches are those of BRANCHF.
  const BranchEnd* ends = EL.END.begin() - 1;
  const BRANCHF_REC* flows = BRANCHF.begin() - 1;
  const int last = EL.FIRST[i + 1];
  // Branches open now (the list kept outaged branches) give zero blocks.
  const char* const open = EL.OPEN.begin() - 1;
  const bool keep_open = PFJ_KEEP_OPEN_BRANCHES;
  const auto open_now = [open, keep_open](int br) { return keep_open && open[br] != 0; };
  const auto open_blocks = [i](const BranchEnd& end) {
    if ((end.flags & END_TAP) != 0) add_row_masked(i, BRANCH[end.branch].CTLBUSIDX, 0.0, 0.0);
    add_pair(i, end.other, 0.0, 0.0, 0.0, 0.0);
  };
  if (PfjInPlaceBuild* r = PFJ_IN_PLACE_BUILD()) {
    // A build in place: the calls of PF_JAC_ADD_MASKED_BLOCK written here,
    // the row's masks found once.
    const Masks mi = masks(code(i));
    // The end terms of a branch some ends on: the ends come bus by bus,
    // their branches all over the table.
    constexpr int kAhead = 8;
    const int listed = EL.ends;
    for (int k = EL.FIRST[i]; k < last; ++k) {
      if (k + kAhead <= listed) __builtin_prefetch(&flows[ends[k + kAhead].branch]);
      const BranchEnd& end = ends[k];
      if (open_now(end.branch)) {
        open_blocks(end);
        continue;
      }
      const BRANCHF_REC& f = flows[end.branch];
      const bool from = (end.flags & END_FROM) != 0;
      if ((end.flags & END_TAP) != 0) tap_terms(i, BRANCH[end.branch], f, from, vi2);
      // The end's two terms read at offsets reckoned from the end's side (no
      // branch: the ends come from either side in no order it could guess).
      const auto* const bytes = reinterpret_cast<const unsigned char*>(&f);
      const auto offset = [from](std::size_t at_from, std::size_t at_to) {
        const auto side = static_cast<std::ptrdiff_t>(from);
        const auto to = static_cast<std::ptrdiff_t>(at_to);
        return to + side * (static_cast<std::ptrdiff_t>(at_from) - to);
      };
      double p = 0.0, q = 0.0;
      std::memcpy(&p, bytes + offset(offsetof(BRANCHF_REC, PFROM), offsetof(BRANCHF_REC, PTO)), sizeof p);
      std::memcpy(&q, bytes + offset(offsetof(BRANCHF_REC, QFROM), offsetof(BRANCHF_REC, QTO)), sizeof q);
      masked_pair_in_place(*r, i, mi, end.other, q, -p, p, q);
    }
    return;
  }
  for (int k = EL.FIRST[i]; k < last; ++k) {
    const BranchEnd& end = ends[k];
    if (open_now(end.branch)) {
      open_blocks(end);
      continue;
    }
    const BRANCHF_REC& f = flows[end.branch];
    const bool from = (end.flags & END_FROM) != 0;
    if ((end.flags & END_TAP) != 0) tap_terms(i, BRANCH[end.branch], f, from, vi2);
    if (from) {
      PF_JAC_ADD_MASKED_BLOCK(i, end.other, f.QFROM, -f.PFROM, f.PFROM, f.QFROM);
    } else {
      PF_JAC_ADD_MASKED_BLOCK(i, end.other, f.QTO, -f.PTO, f.PTO, f.QTO);
    }
  }
}

// What a build that walks the adjacency lists needs of a branch's packed
// term (80 bytes, of which it reads six), side by side: copied in table
// order as the build starts, read per end from a table that the second-level
// cache holds.
struct EndBits {
  std::int32_t from = 0;  // FROMIDX
  bool closed = false;    // closed at both ends
  bool live = false;      // tap or shift may move
};
// On the solvers' storage: a block given back there, or touched before, where one is free.
std::vector<EndBits, PooledAllocator<EndBits>> END_BITS;
const EndBits* end_bits = nullptr;  // END_BITS (1-based) while a build walks the lists with packed terms

// A build that walks the adjacency lists (the first of a solution) reads,
// per end, its list entry, its packed term and its flow terms: three
// records in branch order, which on a case numbered apart from its buses
// lie all over their tables. The bus loop goes in index order: at the start
// of each window of buses the lists of the next window are walked side by
// side and the terms and flows they name asked for.
void ends_ahead(int i, const BranchTerms& packed) {
  if ((i - 1) % kNetListsSideBySide != 0) return;
  const int terms = static_cast<int>(packed.term.size()) - 1;
  const int flows = BRANCHF.capacity();
  const BranchTerm* const term = packed.term.data();
  const BRANCHF_REC* const flow = BRANCHF.begin() - 1;
  const EndBits* const bits = end_bits;
  const int bits_last = bits != nullptr ? std::min(terms, BRANCH_COUNT) : terms;
  NET_LISTS_SIDE_BY_SIDE(i + kNetListsSideBySide, kNetListsSideBySide, [&](int br) {
    if (br >= 1 && br <= bits_last) __builtin_prefetch(bits != nullptr ? static_cast<const void*>(&bits[br]) : &term[br]);
    if (br >= 1 && br <= flows) __builtin_prefetch(&flow[br]);
  });
}

}  // namespace

// ------------------------------------------------------------ branch terms

void PF_JAC_ADD_MASKED_BLOCK(int i, int j, double j11, double j12, double j21, double j22) {
  const Masks mi = masks(code(i));
  const Masks mj = masks(code(j));
  if (!mi.row1 && !mi.row2) {
    add_pair(i, j, 0.0, 0.0, 0.0, 0.0);
    return;
  }
  if (!mi.row1) j11 = j12 = 0.0;
  if (!mi.row2) j21 = j22 = 0.0;
  if (!mj.col1) j11 = j21 = 0.0;
  if (!mj.col2) j12 = j22 = 0.0;
  add_pair(i, j, j11, j12, j21, j22);
}

void PF_JAC_DIAGONAL_VALUES(int i, double pcalc, double qcalc, double gz, double bz, double out[4]) {
  diagonal_values(code(i), self_terms_of(i, pcalc, qcalc, gz, bz), out);
}

void PF_JAC_COUPLING_VALUES(int i, int j, double j11, double j12, double j21, double j22, double out[4]) {
  const Masks mi = masks(code(i));
  const Masks mj = masks(code(j));
  out[0] = mi.row1 && mj.col1 ? j11 : 0.0;
  out[1] = mi.row1 && mj.col2 ? j12 : 0.0;
  out[2] = mi.row2 && mj.col1 ? j21 : 0.0;
  out[3] = mi.row2 && mj.col2 ? j22 : 0.0;
}

void PF_JAC_BUS_BRANCH_TERMS(int i) {
  if (EL.in_use) {
    kept_branch_terms(i);
    return;
  }
  if (EL.recording) EL.FIRST[i] = EL.ends + 1;
  if (i > NET_POINT.capacity()) return;
  const double vi2 = BUS[i].U2;
  // Within a solution the packed terms say which branches are closed and
  // which end is the from end (a branch record is six cache lines of which
  // this reads three, all over the table); only a branch that may move can
  // hold a tap column, and its record says whether it does.
  const BranchTerms* packed = branch_terms_in_use();
  if (packed != nullptr && packed->branches != BRANCH_COUNT) packed = nullptr;
  if (packed != nullptr) ends_ahead(i, *packed);
  const EndBits* const bits = packed != nullptr ? end_bits : nullptr;
  for (int e = NET_POINT[i]; e != 0; e = NET[e].NEXT) {
    const int br = NET[e].BRANCH;
    bool closed = false, from = false, tap = false;
    if (bits != nullptr) {
      const EndBits& t = bits[static_cast<std::size_t>(br)];
      closed = t.closed;
      from = t.from == i;
      if (t.live) {
        const BRANCH_REC& r = BRANCH[br];
        tap = r.TIPO == BRANCH_CTL_TAP && bus_in_use(r.CTLBUSIDX);
      }
    } else if (packed != nullptr) {
      const BranchTerm& t = packed->term[static_cast<std::size_t>(br)];
      closed = t.from_closed && t.to_closed;
      from = t.from == i;
      if (t.live) {
        const BRANCH_REC& r = BRANCH[br];
        tap = r.TIPO == BRANCH_CTL_TAP && bus_in_use(r.CTLBUSIDX);
      }
    } else {
      const BRANCH_REC& r = BRANCH[br];
      closed = branch_ends_closed(r);
      from = r.FROMIDX == i;
      tap = r.TIPO == BRANCH_CTL_TAP && bus_in_use(r.CTLBUSIDX);
    }
    if (!closed && !PFJ_KEEP_OPEN_BRANCHES) continue;
    const int j = NET[e].OTHER;
    if (!bus_in_use(j)) continue;
    if (!closed) {
      const BRANCH_REC& r = BRANCH[br];
      // The blocks of a closed branch, zero: the same calls in the same order.
      if (EL.recording) record_end(br, j, from, tap);
      if (tap) add_row_masked(i, r.CTLBUSIDX, 0.0, 0.0);
      add_pair(i, j, 0.0, 0.0, 0.0, 0.0);
      continue;
    }
    const BRANCHF_REC& f = BRANCHF[br];
    if (EL.recording) record_end(br, j, from, tap);
    if (tap) tap_terms(i, BRANCH[br], f, from, vi2);
    if (from) {
      PF_JAC_ADD_MASKED_BLOCK(i, j, f.QFROM, -f.PFROM, f.PFROM, f.QFROM);
    } else {
      PF_JAC_ADD_MASKED_BLOCK(i, j, f.QTO, -f.PTO, f.PTO, f.QTO);
    }
  }
}

void PF_JAC_Q_ROW_TERMS(int r, int b, double fac) {
  if (b > NET_POINT.capacity()) return;
  const double vb2 = BUS[b].U2;
  for (int e = NET_POINT[b]; e != 0; e = NET[e].NEXT) {
    const int br = NET[e].BRANCH;
    const BRANCH_REC& rec = BRANCH[br];
    const bool closed = branch_ends_closed(rec);
    if (!closed && !PFJ_KEEP_OPEN_BRANCHES) continue;
    const int j = NET[e].OTHER;
    if (!bus_in_use(j)) continue;
    if (!closed) {
      add_pair(r, j, 0.0, 0.0, 0.0, 0.0);
      if (rec.TIPO == BRANCH_CTL_TAP && bus_in_use(rec.CTLBUSIDX)) add_pair(r, rec.CTLBUSIDX, 0.0, 0.0, 0.0, 0.0);
      continue;
    }
    const BRANCHF_REC& f = BRANCHF[br];
    const bool from = rec.FROMIDX == b;
    const double ct = fac * (from ? f.PFROM : f.PTO);
    const double cv = fac * (from ? f.QFROM : f.QTO);
    const int cj = code(j);
    add_pair(r, j, 0.0, 0.0, col1_kept(cj) ? ct : 0.0, col2_kept(cj) ? cv : 0.0);
    if (rec.TIPO == BRANCH_CTL_TAP && bus_in_use(rec.CTLBUSIDX)) {
      const double value = from ? fac * rec.CTLSIGN * (f.QFROM - 2.0 * rec.B * rec.TAP * rec.TAP * vb2)
                                : fac * rec.CTLSIGN * f.QTO;
      add_pair(r, rec.CTLBUSIDX, 0.0, 0.0, 0.0, value);
    }
  }
}

namespace {

void shifter_row(int e, int& order) {
  const BRANCH_REC& r = BRANCH[e];
  ++order;
  const int n = order;
  const int p = r.FROMIDX, q = r.TOIDX;
  if (!bus_in_use(p) || !bus_in_use(q)) {
    PFJ_ADD_BLOCK(n, n, 1.0, 0.0, 0.0, 1.0);
    return;
  }
  const BRANCHF_REC& f = BRANCHF[e];
  const double vp = BUS_GET_VOLTAGE(p);
  const double gt2v2 = r.G * r.TAP * r.TAP * vp * vp;
  const int cp = code(p), cq = code(q);
  add_pair(p, n, row1_kept(cp) ? -f.QFROM : 0.0, 0.0, row2_kept(cp) ? -f.PFROM : 0.0, 0.0);
  add_pair(q, n, row1_kept(cq) ? f.QTO : 0.0, 0.0, row2_kept(cq) ? f.PTO : 0.0, 0.0);
  add_pair(n, p, col1_kept(cp) ? -f.QFROM : 0.0, col2_kept(cp) ? 2.0 * gt2v2 - f.PFROM : 0.0, 0.0, 0.0);
  add_pair(n, q, col1_kept(cq) ? f.QFROM : 0.0, col2_kept(cq) ? -f.PFROM : 0.0, 0.0, 0.0);
  PFJ_ADD_BLOCK(n, n, -f.QFROM, 0.0, 0.0, 1.0);
}

}  // namespace

void PF_JAC_PHASE_SHIFTER_ROWS(int& order) {
  if (EL.in_use) {
    for (int k = 1; k <= EL.shifts; ++k) shifter_row(EL.SHIFT[k], order);
    return;
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    if (!branch_ends_closed(r) || r.TIPO != BRANCH_CTL_SHIFT) continue;
    shifter_row(e, order);
  }
}

// ------------------------------------------------------------ area rows

// The counted flow's voltage derivative includes the end-shunt conductance,
// which the interchange of the mismatch counts; the tap column does not
// (the shunt does not move with the tap).
void PF_JAC_AREA_TIE_TERMS(int e, int i, int a) {
  if (e < 1 || e > BRANCH_COUNT) return;
  const BRANCH_REC& r = BRANCH[e];
  if (!branch_ends_closed(r)) return;
  const int p = r.FROMIDX, q = r.TOIDX;
  if (!bus_in_use(p) || !bus_in_use(q)) return;
  const bool from_in = BUS[p].AREA == a;
  const bool owned = r.BRAREA == a;
  const bool at_from = from_in ? !owned : owned;
  const double sigma = owned ? -1.0 : 1.0;
  const BRANCHF_REC& f = BRANCHF[e];
  double dtp, dvp, dtq, dvq, tapx;
  if (at_from) {
    const double vp2 = BUS[p].U2;
    tapx = 2.0 * r.G * r.TAP * r.TAP * vp2 - f.PFROM;
    dtp = -f.QFROM;
    dvp = tapx + 2.0 * r.GFROM * vp2;
    dtq = f.QFROM;
    dvq = -f.PFROM;
  } else {
    const double vq2 = BUS[q].U2;
    tapx = -f.PTO;
    dtp = f.QTO;
    dvp = -f.PTO;
    dtq = -f.QTO;
    dvq = 2.0 * (r.G + r.GTO) * vq2 - f.PTO;
  }
  if (r.TIPO == BRANCH_CTL_TAP && bus_in_use(r.CTLBUSIDX)) add_pair(i, r.CTLBUSIDX, 0.0, sigma * r.CTLSIGN * tapx, 0.0, 0.0);
  const int ends[2] = {p, q};
  const double dt[2] = {dtp, dtq};
  const double dv[2] = {dvp, dvq};
  for (int k = 0; k < 2; ++k) {
    const int x = ends[k];
    const int c = code(x);
    if (!area_col1(c) && !area_col2(c)) continue;
    add_pair(i, x, area_col1(c) ? sigma * dt[k] : 0.0, area_col2(c) ? sigma * dv[k] : 0.0, 0.0, 0.0);
  }
}

void PF_JAC_AREA_ROWS(int a, int i) {
  if (a < 1 || a > AREA_CAPACITY) return;
  int guard = AREANET.capacity();
  for (int e = AREA[a].TIEHEAD; e > 0 && e <= AREANET.capacity() && guard-- > 0; e = AREANET[e].NEXT) {
    PF_JAC_AREA_TIE_TERMS(AREANET[e].BRIDX, i, a);
  }
}

// ------------------------------------------------------------ DC links

void PF_JAC_DCLINK_POLE_TERMS(int r, int v, const double d[8]) {
  if (!bus_in_use(r) || !bus_in_use(v)) return;
  PF_JAC_ADD_MASKED_BLOCK(r, r, 0.0, d[0], 0.0, d[1]);
  PF_JAC_ADD_MASKED_BLOCK(r, v, 0.0, d[2], 0.0, d[3]);
  PF_JAC_ADD_MASKED_BLOCK(v, r, 0.0, d[6], 0.0, d[7]);
  PF_JAC_ADD_MASKED_BLOCK(v, v, 0.0, d[4], 0.0, d[5]);
}

// Remote, tap, area, DC-link and phase-shifter terms are not foreseen: a
// build that makes them analyses its own pattern. Made as a solution starts,
// before the branches are prepared for it (their end indices may not be set
// yet): the couplings are those of the adjacency lists, as the build walks
// them, and a branch with an end at a bus out of service counts as open, as
// the preparation makes it. The statuses are copied here, in table order;
// the lists, which no solution changes, are walked on the analysis's thread
// (their entries lie all over their table: a miss after a miss).
void PF_JAC_ANALYSE_AHEAD() {
  const int n = BUS.count();
  if (!PFJ_ANALYSIS_AHEAD_WANTED(n) || n > NET_POINT.capacity()) return;
  const bool keep_open = PFJ_KEEP_OPEN_BRANCHES;
  const int branches = std::max(BRANCH_COUNT, 0);
  std::vector<char> in_service, closed;
  try {
    in_service.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
      BUS_WALK_PREFETCH(i, &BusRecord::STATUS);
      in_service[static_cast<std::size_t>(i)] = IS_TRUE(BUS[i].STATUS) ? 1 : 0;
    }
    closed.assign(static_cast<std::size_t>(branches) + 1, 0);
    for (int e = 1; e <= branches; ++e) closed[static_cast<std::size_t>(e)] = branch_ends_closed(BRANCH[e]) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return;
  }
  PFJ_ANALYSE_AHEAD(n, [n, keep_open, branches, in_service = std::move(in_service), closed = std::move(closed)](
                           std::vector<std::int32_t>& start, std::vector<std::int32_t>& cols) {
    // Each list names its other buses in ascending order, parallel branches
    // one after the other: the row comes out as the store's chain holds it.
    start.assign(static_cast<std::size_t>(n) + 2, 0);
    cols.reserve(2 * static_cast<std::size_t>(branches));
    const int entries = NET.capacity();
    const NetEntry* const net = NET.begin() - 1;
    const std::int32_t* const head = NET_POINT.begin() - 1;
    for (int i = 1; i <= n; ++i) {
      start[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(cols.size());
      const bool i_in = in_service[static_cast<std::size_t>(i)] != 0;
      int last = 0;
      for (int e = head[i]; e >= 1 && e <= entries; e = net[e].NEXT) {
        const int j = net[e].OTHER, br = net[e].BRANCH;
        if (j == i || j == last || j < 1 || j > n || br < 1 || br > branches) continue;
        if (!keep_open && !(closed[static_cast<std::size_t>(br)] != 0 && i_in && in_service[static_cast<std::size_t>(j)] != 0)) {
          continue;
        }
        cols.push_back(j);
        last = j;
      }
    }
    start[static_cast<std::size_t>(n) + 1] = static_cast<std::int32_t>(cols.size());
  });
}

// The voltage sensitivities that the last DC-link solution left per pole,
// masked by the codes of the two terminals.
void PF_JAC_DCLINK_TERMS() { HVDC_JACOBIAN_TERMS(PF_JAC_ADD_MASKED_BLOCK); }

// ------------------------------------------------------------ assembly

namespace {

void assemble(int& order) {
  const int n = BUS.count();
  codes_n = 0;
  if (n <= CODES.capacity() || CODES.allocate(n + n / 4 + 16)) {
    for (int i = 1; i <= n; ++i) {
      BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
      CODES[i] = BUS[i].TIPO;
    }
    codes = CODES.begin() - 1;
    codes_n = n;
  }
  // The diagonal blocks of a build in place go straight to the factor.
  PfjInPlaceBuild* const in_place = PFJ_IN_PLACE_BUILD();
  // A build that walks the adjacency lists with packed terms reads their
  // end bits from a copy side by side.
  end_bits = nullptr;
  if (!EL.in_use) {
    const BranchTerms* packed = branch_terms_in_use();
    if (packed != nullptr && packed->branches == BRANCH_COUNT && BRANCH_COUNT >= 1 &&
        packed->term.size() > static_cast<std::size_t>(BRANCH_COUNT)) {
      try {
        END_BITS.resize(static_cast<std::size_t>(BRANCH_COUNT) + 1);
        const BranchTerm* const term = packed->term.data();
        for (int e = 1; e <= BRANCH_COUNT; ++e) {
          const BranchTerm& t = term[e];
          END_BITS[static_cast<std::size_t>(e)] = EndBits{t.from, t.from_closed && t.to_closed, t.live};
        }
        end_bits = END_BITS.data();
      } catch (const std::bad_alloc&) {
        end_bits = nullptr;
      }
    }
  }
  constexpr int kLoadAhead = 8;
  const int loads = std::min(n, LOAD.capacity());
  for (int i = 1; i <= n; ++i) {
    // The self terms' lines of the bus and load records a few buses on.
    BUS_WALK_PREFETCH(i, &BusRecord::GZ);
    BUS_WALK_PREFETCH(i, &BusRecord::PCALC);
    if (i + kLoadAhead <= loads) {
      __builtin_prefetch(&LOAD[i + kLoadAhead].LIST);
      __builtin_prefetch(&LOAD[i + kLoadAhead].PC);
    }
    const int c = code(i);
    if (c == eq::AREA_SWING || c == eq::AREA_SWING_LIMIT || c == eq::AREA_SWING_REMOTE || c == eq::AREA_SWING_LIMIT_HELD) PF_JAC_AREA_ROWS(BUS[i].AREA, i);
    diagonal_block(i, self_terms(i), in_place);
    if (c == eq::REMOTE_PV || c == eq::AREA_SWING_REMOTE || c == eq::SWING_REMOTE) remote_generator_rows(i);
    if (c == eq::SHUNT_REMOTE) remote_shunt_rows(i);
    PF_JAC_BUS_BRANCH_TERMS(i);
  }
  end_bits = nullptr;
  PF_JAC_DCLINK_TERMS();
  order = n;
  PF_JAC_PHASE_SHIFTER_ROWS(order);
  codes_n = 0;
}

}  // namespace

// Assembled in place into the kept factor while the blocks arrive as in the
// last analysed build; a build that departs from it (a code, control or
// branch changed the pattern) is made again through the store. Builds
// through the store record the branch ends their buses visit.
void PF_JACOBIAN_BUILD(int& order) {
  const PfPhaseScope phase(&PfPhaseTimes::assembly);
  const int n = BUS.count();
  auto record = [&] {
    EL.held = false;
    EL.ends = 0;
    EL.lost = !room(EL.FIRST, n + 1) || !room(EL.END, 2 * BRANCH_COUNT + 1);
    EL.recording = !EL.lost;
    assemble(order);
    EL.recording = false;
    finish_recording(n);
  };
  if (!PFJ_BLOCK_PATH()) {
    // The general LU never builds in place: nothing to record.
    PFJ_BUILD_BEGIN(false);
    assemble(order);
    PFJ_BUILD_END();
  } else if (PFJ_BUILD_BEGIN(true)) {
    EL.in_use = ends_hold(n);
    if (EL.in_use) ++PFJ_KEPT_ENDS_BUILDS;
    // A build in place whose list does not hold (another network since, as
    // in a run of outages) records it for the builds after it.
    const bool recording = !EL.in_use;
    if (recording) {
      EL.held = false;
      EL.ends = 0;
      EL.lost = !room(EL.FIRST, n + 1) || !room(EL.END, 2 * BRANCH_COUNT + 1);
      EL.recording = !EL.lost;
    }
    assemble(order);
    EL.in_use = false;
    EL.recording = false;
    if (PFJ_BUILD_END()) {
      if (recording) finish_recording(n);
    } else {
      PFJ_BUILD_BEGIN(false);
      record();
      PFJ_BUILD_END();
    }
  } else {
    record();
    PFJ_BUILD_END();
  }
}

PfJacobianSolutionScope::PfJacobianSolutionScope() { solution_now = ++solutions; }
PfJacobianSolutionScope::~PfJacobianSolutionScope() { solution_now = 0; }

}  // namespace kelvora
