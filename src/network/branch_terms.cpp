/*
 * Packs what the flow sums need from each branch record into one table, indexed from 1 like
 * BRANCH. A build copies the values, sorts branches by which ends are closed and lists those whose
 * tap or shift may move. Readers fetch it through branch_terms_in_use and walk the records
 * themselves when that returns null.
 */
#include "network/branch_terms.h"

#include <bit>
#include <limits>

#include "network/branch.h"
#include "network/bus.h"

namespace kelvora {

BranchTerms BRANCH_TERMS;

namespace {

// Taps move only on engaged tap changers and shifts only on engaged phase
// shifters; a solution engages only branches of those kinds.
bool may_move(const BRANCH_REC& r) {
  return r.KIND == BRANCH_KIND_TAP_CHANGER || r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_TAP ||
         r.TIPO == BRANCH_CTL_SHIFT;
}

}  // namespace

void BRANCH_TERMS_BUILD() {
  BranchTerms& s = BRANCH_TERMS;
  // Cleared first, so the early return below leaves the table refused, not half built.
  s.valid = false;
  const int n = BRANCH_COUNT;
  if (n < 0 || n > BRANCH.capacity()) return;
  s.branches = n;
  s.buses = BUS.count();
  s.term.resize(static_cast<std::size_t>(n) + 1);
  // No angle computed yet: a signalling NaN that no subtraction produces.
  const BranchTrig none{std::bit_cast<std::uint64_t>(std::numeric_limits<double>::signaling_NaN()), 0.0, 0.0};
  // assign overwrites every entry, so no angle from an earlier build survives.
  s.trig.assign(static_cast<std::size_t>(n) + 1, none);
  s.bus.resize(static_cast<std::size_t>(s.buses) + 1);
  s.bus_input.resize(static_cast<std::size_t>(s.buses) + 1);
  s.evaluated = false;
  s.shifters.clear();
  s.live.clear();
  for (int e = 1; e <= n; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    t = BranchTerm{};
    t.from = r.FROMIDX;
    t.to = r.TOIDX;
    // For a live branch the copied tap and def can go stale, so readers take both from BRANCH.
    t.live = may_move(r);
    t.from_found = r.FROMIDX == BUS_FIND_INDEX(r.FROMBUS);
    t.line_like = r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER;
    t.g = r.G;
    t.b = r.B;
    t.tap = r.TAP;
    t.def = r.DEF;
    t.gf = r.GFROM;
    t.bf = r.BFROM;
    t.gt = r.GTO;
    t.bt = r.BTO;
    const bool fc = IS_TRUE(r.BRKF);
    const bool tc = IS_TRUE(r.BRKT);
    t.from_closed = fc;
    t.to_closed = tc;
    if (fc && tc) {
      if (bus_in_use(t.from) && bus_in_use(t.to)) t.mode = BranchFlowMode::BOTH;
    } else if (fc || tc) {
      const int k = fc ? t.from : t.to;
      if (bus_in_use(k)) {
        double ratio = 0.0;
        // Replaces the copied from-end shunt with the one seen from the closed end, even when that
        // is the to end.
        BRANCH_OPEN_END_IMPEDANCE(k, e, t.gf, t.bf, ratio);
        t.mode = BranchFlowMode::OPEN_END;
        t.near = k;
      }
    }
    if (r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_SHIFT) s.shifters.push_back(e);
    if (t.live) s.live.push_back(e);
  }
  s.valid = true;
}

void BRANCH_TERMS_DROP() { BRANCH_TERMS.valid = false; }

BranchTerms* branch_terms_in_use() {
  BranchTerms& s = BRANCH_TERMS;
  // Only the counts are compared, so an edit that keeps both needs a drop or a new build.
  if (!s.valid || s.branches != BRANCH_COUNT || s.buses != BUS.count()) return nullptr;
  return &s;
}

}  // namespace kelvora
