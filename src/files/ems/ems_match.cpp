// How an EMS bus is compared with a planning bus of the knowledge base: the
// bus tests, the branch tests, and the two neighbourhood heuristics that
// propose a planning bus for an unmapped EMS bus.

#include <array>
#include <cmath>

#include "files/ems/ems.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"

namespace kelvora {

namespace {

// Lets the tests below run on default field values when c has no record. The two heuristics call
// KB_RECORD themselves where a missing record must rule a candidate out.
const PLAN_KB_REC& kb(int c) {
  static const PLAN_KB_REC none{};
  const PLAN_KB_REC* r = KB_RECORD(c);
  return r != nullptr ? *r : none;
}

// Type 1 is neither load nor generator: KB_KIND_ALLOWED accepts it on either side, while
// both_kinds answers 0 for it.
bool is_load(int type) { return type < 1; }
bool is_generator(int type) { return type >= 2; }

// A line or a jumper; everything else counts as a transformer.
bool line_like(int kind) { return kind == BRANCH_KIND_LINE || kind == BRANCH_KIND_JUMPER; }

// Magnitude of the series value: G = 3 and B = -4 give 5.
double branch_admittance(int b) {
  const BRANCH_REC& r = BRANCH[b];
  return std::sqrt(r.G * r.G + r.B * r.B);
}

// The first three steps shared by the generation, capacity and Pmax tests:
// 1 true, 0 false, -1 both are generator buses (the test's own step decides).
int both_kinds(int i, const PLAN_KB_REC& k) {
  const int t = BUS[i].TB;
  // The load pair must be tested first, since the next line would reject it. Planning type 0
  // against EMS type 2 gives 0, and 2 against 2 gives -1.
  if (is_load(k.BUSTYPE) && is_load(t)) return 1;
  if (k.BUSTYPE < 2) return 0;
  if (t < 2) return 0;
  return -1;
}

}  // namespace

int EMS_PLAN_OF_BUS(int i) {
  const int n = BUS[i].NUM.main;
  if (n < 1 || n >= static_cast<int>(EMS2PLAN.size())) return 0;
  return EMS2PLAN[static_cast<std::size_t>(n)];
}

// Only one pairing is refused, an EMS generator on a planning load. A planning generator may stand
// for an EMS load.
bool KB_KIND_ALLOWED(int i, int c) { return !(is_load(kb(c).BUSTYPE) && is_generator(BUS[i].TB)); }

bool KB_GENERATION_MATCH(int i, int c) {
  const PLAN_KB_REC& k = kb(c);
  const int s = both_kinds(i, k);
  if (s >= 0) return s == 1;
  const double p = GEN_GET_P(i);
  if (k.PGEN > 0.0 && p > 0.0) return true;
  // A planning unit at exactly zero also accepts a negative EMS output, but a negative PGEN
  // matches nothing.
  return k.PGEN == 0.0 && p <= 0.0;
}

bool KB_CAPACITY_MATCH(int i, int c) {
  const PLAN_KB_REC& k = kb(c);
  const int s = both_kinds(i, k);
  if (s >= 0) return s == 1;
  // The EMS output is scaled by the system base before the comparison: with a base of 100, an
  // output of 2.5 needs a PMAX of at least 250.
  return k.PMAX >= GEN_GET_P(i) * SYSTEM_MVA_BASE;
}

bool KB_PMAX_MATCH(int i, int c) {
  const PLAN_KB_REC& k = kb(c);
  const int s = both_kinds(i, k);
  if (s >= 0) return s == 1;
  const double m = GEN_MAX_UNIT_PMAX(i) * SYSTEM_MVA_BASE;
  // Keeps the division below defined. The tolerance is relative to the EMS value, so 200 accepts
  // 190 to 210.
  if (m == 0.0) return false;
  return std::fabs(k.PMAX - m) / m <= 0.05;
}

bool KB_BASE_KV_MATCH(int i, bool accept_999, int c) {
  const PLAN_KB_REC& k = kb(c);
  const double v = BUS[i].KV;
  if (v != 1.0) {
    // The difference is measured against the larger voltage, which makes the test symmetric: 138
    // and 125 differ by 9.4 percent and pass, 138 and 124 by 10.1 and fail.
    const double o = k.VBASE >= v ? k.VBASE : v;
    if (o <= 0.0) return false;
    return std::fabs(k.VBASE - v) * 100.0 / o <= 10.0;
  }
  // 1.0 kV is a bus whose base voltage the state estimator did not give.
  if (is_generator(BUS[i].TB)) return k.VBASE <= 25.0;
  return accept_999 && k.VBASE == 999.0;
}

// Adds up the single tests to a score from -4 to 6. Two loads pass both the generation and the
// Pmax test, so with equal area and voltage but different numbers they reach 5.
int KB_SIMILARITY(int i, int c) {
  int s = 0;
  if (BUS[i].NUM.main == c) s += 1;
  s += KB_KIND_ALLOWED(i, c) ? 1 : -2;
  s += KB_BASE_KV_MATCH(i, true, c) ? 1 : -1;
  s += kb(c).BUSAREA == BUS[i].AREA ? 1 : -1;
  if (KB_GENERATION_MATCH(i, c)) s += 1;
  if (KB_PMAX_MATCH(i, c)) s += 1;
  return s;
}

// j counts the branch ends of p from 1, and an end out of range never matches. A nonzero
// BRANCHTYPE calls for an EMS branch that is neither line nor jumper.
bool KB_BRANCH_TYPE_MATCH(int p, int b, int j) {
  const PLAN_KB_REC& k = kb(p);
  if (j < 1 || j > k.NNBR) return false;
  const bool ems_line = line_like(BRANCH[b].KIND);
  return k.BRANCHTYPE[static_cast<std::size_t>(j - 1)] != 0 ? !ems_line : ems_line;
}

bool KB_IMPEDANCE_MATCH(int p, int b, int j) {
  const PLAN_KB_REC& k = kb(p);
  if (j < 1 || j > k.NNBR) return false;
  const double y = branch_admittance(b);
  // Written as a negation so that NaN is rejected along with zero. An admittance of 50 then gives
  // z = 2, which accepts about 1.98 to 2.02.
  if (!(y > 0.0)) return false;
  const double z = 100.0 / y;
  return std::fabs(k.IMP[static_cast<std::size_t>(j - 1)] - z) / z <= 0.01;
}

// True when c should replace the current candidate a. Capacity decides if only one has it;
// otherwise a gives way when EMS buses are already mapped onto it, whatever c holds.
bool KB_CANDIDATE_PREFER(int i, int a, int c) {
  const bool ca = KB_CAPACITY_MATCH(i, a);
  const bool cc = KB_CAPACITY_MATCH(i, c);
  if (ca != cc) return cc;
  return kb(a).NAGR != 0;
}

namespace {

// Keeps the best candidate: a higher score wins, an equal one by the tie rule.
void offer(int i, int c, int s, int& best, int& candidate) {
  if (s > best) {
    best = s;
    candidate = c;
  } else if (s == best && candidate != 0 && KB_CANDIDATE_PREFER(i, candidate, c)) {
    candidate = c;
  }
}

bool mapped(int i) { return i >= 1 && i < static_cast<int>(EMSBUSMAPPED.size()) && EMSBUSMAPPED[static_cast<std::size_t>(i)] != 0; }

}  // namespace

// Starts from the similarity of i and c, then pairs each EMS branch on the chain from EMSFIRST[i]
// with the best free branch end of c. The pairing is greedy: an end once taken is not given back,
// so entry order can affect the score.
int NEIGHBOURHOOD_SCORE(int i, int c) {
  const PLAN_KB_REC& k = kb(c);
  // Marks used planning ends, so parallel EMS branches cannot all claim the same one. NNBR must
  // not exceed KB_MAX_BRANCH_ENDS.
  std::array<bool, KB_MAX_BRANCH_ENDS> checked{};
  int s = KB_SIMILARITY(i, c);
  for (int t = EMSFIRST[static_cast<std::size_t>(i)]; t > 0; t = EMSLINK[static_cast<std::size_t>(t)]) {
    for (int e = NET_BUS_FIRST_ENTRY(t); e != 0; e = NET_ENTRY_NEXT(e)) {
      if (k.NNBR == 0) {
        s -= 1;
        continue;
      }
      const int nb = NET_ENTRY_OTHER_BUS(e);
      const int b = NET_ENTRY_BRANCH(e);
      int best = 0, best_w = 0;
      for (int w = 1; w <= k.NNBR; ++w) {
        if (checked[static_cast<std::size_t>(w - 1)]) continue;
        const int cw = k.BNBR[static_cast<std::size_t>(w - 1)].main;
        if (!KB_BRANCH_TYPE_MATCH(c, b, w)) continue;
        if (!KB_BASE_KV_MATCH(t, true, c) || !KB_BASE_KV_MATCH(nb, true, cw)) continue;
        if (!KB_KIND_ALLOWED(t, c) || !KB_KIND_ALLOWED(nb, cw)) continue;
        const int v = KB_SIMILARITY(nb, cw) + (KB_IMPEDANCE_MATCH(c, b, w) ? 1 : 0);
        // Starting at 0 means an end needs a positive value to match, and the first of equals is
        // kept.
        if (v > best) {
          best = v;
          best_w = w;
        }
      }
      if (best <= 0) {
        s -= 1;
      } else {
        s += best;
        checked[static_cast<std::size_t>(best_w - 1)] = true;
      }
    }
  }
  // Unclaimed planning ends cost one each. Similarity 5, two EMS branches of which one matches
  // with 4, and three planning ends give 5 + 4 - 1 - 2 = 6.
  for (int w = 1; w <= k.NNBR; ++w) {
    if (!checked[static_cast<std::size_t>(w - 1)]) s -= 1;
  }
  return s;
}

// Each neighbour already mapped to a planning bus p offers the neighbours of p as candidates for
// i. It returns the best one's number, or 0 if i is mapped already or no score suffices; it
// records nothing itself.
int MAP_BY_NEIGHBOURHOOD(int i, bool impedance_test_off, bool kind_test_off) {
  if (mapped(i)) return 0;
  int best = 0, candidate = 0, l = 0, m = 0;
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
    ++m;
    const int nb = NET_ENTRY_OTHER_BUS(e);
    const int b = NET_ENTRY_BRANCH(e);
    const int p = EMS_PLAN_OF_BUS(nb);
    if (p == 0) continue;
    const PLAN_KB_REC* rp = KB_RECORD(p);
    if (rp == nullptr) continue;
    ++l;
    for (int j = 1; j <= rp->NNBR; ++j) {
      const int c = rp->BNBR[static_cast<std::size_t>(j - 1)].main;
      if (KB_RECORD(c) == nullptr) continue;
      if (!KB_KIND_ALLOWED(i, c)) continue;
      if (!kind_test_off && !KB_GENERATION_MATCH(i, c)) continue;
      if (!KB_BRANCH_TYPE_MATCH(p, b, j)) continue;
      if (!impedance_test_off && !KB_IMPEDANCE_MATCH(p, b, j)) continue;
      const int s = NEIGHBOURHOOD_SCORE(i, c);
      if (s <= 0) continue;
      offer(i, c, s, best, candidate);
    }
  }
  // The demand grows with the branch count m and eases as rounds run out. With m = 4 and l = 2
  // usable mapped neighbours, 3 rounds left need 3 * 5 + 2 = 17, and 1 round left needs 5.
  int threshold = CONV_ROUNDS_LEFT * (m + 1);
  if (CONV_ROUNDS_LEFT >= 3) threshold += l;
  return candidate != 0 && best >= threshold ? candidate : 0;
}

// Looks two branches away: from i over a transformer to t, then on to a mapped bus u. The second
// branch must be a transformer in transformer_mode, otherwise a line or jumper whose 100 / y is at
// most 0.2, that is, y of at least 500.
int MAP_BY_SECOND_NEIGHBOURHOOD(int i, bool transformer_mode) {
  if (mapped(i)) return 0;
  int best = 0, candidate = 0;
  for (int e1 = NET_BUS_FIRST_ENTRY(i); e1 != 0; e1 = NET_ENTRY_NEXT(e1)) {
    if (line_like(BRANCH[NET_ENTRY_BRANCH(e1)].KIND)) continue;
    const int t = NET_ENTRY_OTHER_BUS(e1);
    for (int e2 = NET_BUS_FIRST_ENTRY(t); e2 != 0; e2 = NET_ENTRY_NEXT(e2)) {
      const int b2 = NET_ENTRY_BRANCH(e2);
      const int u = NET_ENTRY_OTHER_BUS(e2);
      if (transformer_mode) {
        if (line_like(BRANCH[b2].KIND)) continue;
      } else {
        const double y = branch_admittance(b2);
        if (!line_like(BRANCH[b2].KIND) || !(y > 0.0) || 100.0 / y > 0.2) continue;
      }
      const int p = EMS_PLAN_OF_BUS(u);
      if (p <= 0) continue;
      const PLAN_KB_REC* rp = KB_RECORD(p);
      if (rp == nullptr || rp->NNBR == 0 || rp->NAGR == 0) continue;
      for (int j = 1; j <= rp->NNBR; ++j) {
        const int c = rp->BNBR[static_cast<std::size_t>(j - 1)].main;
        if (KB_RECORD(c) == nullptr) continue;
        if (!KB_KIND_ALLOWED(i, c)) continue;
        // The planning end must be a transformer too, to mirror the transformer at i.
        if (rp->BRANCHTYPE[static_cast<std::size_t>(j - 1)] == 0) continue;
        const int v = KB_SIMILARITY(i, c);
        if (v <= 0) continue;
        offer(i, c, v, best, candidate);
      }
    }
  }
  // Scores here are plain similarities of at most 6, so nothing is proposed while more than 6
  // rounds are left.
  return candidate != 0 && best >= CONV_ROUNDS_LEFT ? candidate : 0;
}

}  // namespace kelvora
