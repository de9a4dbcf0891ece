#include "network/branch/branch_terms.h"

#include <bit>
#include <limits>

#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/point_bits.h"
#include "network/topology/netadj.h"

namespace kelvora {

BranchTerms BRANCH_TERMS;

namespace {

// Taps move only on engaged tap changers and shifts only on engaged phase
// shifters; a solution engages only branches of those kinds.
bool may_move(const BRANCH_REC& r) {
  return r.KIND == BRANCH_KIND_TAP_CHANGER || r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_TAP ||
         r.TIPO == BRANCH_CTL_SHIFT;
}

// The flow evaluation adds to each bus, in branch order, every branch closed
// at both ends that has the bus as an end and every branch open at the far
// end whose closed end it is; the single-bus sum walks the adjacency list.
// Marks the buses where both meet the same branches in the same order (from
// and to bus distinct, each branch once).
void check_sum_order(BranchTerms& s) {
  const int nb = s.buses;
  s.sum_in_order.assign(static_cast<std::size_t>(nb) + 1, 0);
  s.adj_first.assign(static_cast<std::size_t>(nb) + 2, 0);
  auto ends = [&](const BranchTerm& t, auto&& f) {
    if (t.mode == BranchFlowMode::BOTH) {
      f(t.from);
      f(t.to);
    } else if (t.mode == BranchFlowMode::OPEN_END) {
      f(t.near());
    }
  };
  std::vector<char> bad(static_cast<std::size_t>(nb) + 1, 0);
  for (int e = 1; e <= s.branches; ++e) {
    const BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    if (t.mode == BranchFlowMode::BOTH && t.from == t.to) bad[static_cast<std::size_t>(t.from)] = 1;
    ends(t, [&](int k) { ++s.adj_first[static_cast<std::size_t>(k) + 1]; });
  }
  for (int k = 1; k <= nb + 1; ++k) s.adj_first[static_cast<std::size_t>(k)] += s.adj_first[static_cast<std::size_t>(k) - 1];
  s.adj_branch.resize(static_cast<std::size_t>(s.adj_first[static_cast<std::size_t>(nb) + 1]) + 1);
  std::vector<int> fill(s.adj_first.begin(), s.adj_first.end());
  for (int e = 1; e <= s.branches; ++e) {
    ends(s.term[static_cast<std::size_t>(e)], [&](int k) { s.adj_branch[static_cast<std::size_t>(fill[static_cast<std::size_t>(k)]++)] = e; });
  }
  // The buses whose list meets its branches in another order keep them in
  // that order (each with the formula of its end), so that their sums need
  // no walk of the list.
  s.listed.assign(static_cast<std::size_t>(nb) + 1, 0);
  s.listed_first.assign(static_cast<std::size_t>(nb) + 2, 0);
  s.listed_entry.clear();
  std::vector<int> entries;
  for (int k = 1; k <= nb; ++k) {
    s.listed_first[static_cast<std::size_t>(k)] = static_cast<int>(s.listed_entry.size());
    if (bad[static_cast<std::size_t>(k)]) continue;
    int at = s.adj_first[static_cast<std::size_t>(k)];
    const int end = s.adj_first[static_cast<std::size_t>(k) + 1];
    bool same = true;
    bool listable = true;
    entries.clear();
    int guard = NET.capacity();
    for (int a = k <= NET_POINT.capacity() ? NET_POINT[k] : 0; a != 0; a = NET[a].NEXT) {
      if (a < 1 || a > NET.capacity() || guard-- <= 0) {
        same = false;
        listable = false;
        break;
      }
      const int br = NET[a].BRANCH;
      if (br < 1 || br > s.branches) {
        same = false;
        listable = false;
        break;
      }
      if (br > BRANCHF.capacity() || br > std::numeric_limits<int>::max() / 4) listable = false;
      const BranchTerm& t = s.term[static_cast<std::size_t>(br)];
      bool adds = false;
      if (t.mode == BranchFlowMode::BOTH) {
        if (k != t.from && k != t.to) same = false;
        adds = true;
        if (listable) entries.push_back(4 * br + (k == t.from ? kListedFromEnd : kListedToEnd));
      } else if (t.mode == BranchFlowMode::OPEN_END) {
        adds = t.near() == k;
        if (adds && listable) entries.push_back(4 * br + kListedOpenEnd);
      }
      if (!adds) continue;
      if (at >= end || s.adj_branch[static_cast<std::size_t>(at)] != br) same = false;
      ++at;
    }
    s.sum_in_order[static_cast<std::size_t>(k)] = same && at == end ? 1 : 0;
    if (s.sum_in_order[static_cast<std::size_t>(k)] == 0 && listable) {
      s.listed[static_cast<std::size_t>(k)] = 1;
      s.listed_entry.insert(s.listed_entry.end(), entries.begin(), entries.end());
    }
  }
  s.listed_first[static_cast<std::size_t>(nb) + 1] = static_cast<int>(s.listed_entry.size());
}

double extra_b(int k) { return k <= LOAD.capacity() ? LOAD_GET_EXTRA_B(k) : 0.0; }

}  // namespace

void BRANCH_TERMS_BUILD() {
  BranchTerms& s = BRANCH_TERMS;
  s.valid = false;
  const int n = BRANCH_COUNT;
  if (n < 0 || n > BRANCH.capacity()) return;
  s.branches = n;
  s.buses = BUS.count();
  s.term.resize(static_cast<std::size_t>(n) + 1);
  // No angle computed yet: a signalling NaN that no subtraction produces.
  const BranchTrig none{std::bit_cast<std::uint64_t>(std::numeric_limits<double>::signaling_NaN()), 0.0, 0.0};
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
    t.live = may_move(r);
    t.from_found = r.FROMIDX == BUS_FIND_INDEX_FROM(r.FROMIDX, r.FROMBUS);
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
        BRANCH_OPEN_END_IMPEDANCE(k, e, t.gf, t.bf, ratio);
        t.mode = BranchFlowMode::OPEN_END;
      }
    }
    if (r.KIND == BRANCH_KIND_PHASE_SHIFTER || r.TIPO == BRANCH_CTL_SHIFT) s.shifters.push_back(e);
    if (t.live) s.live.push_back(e);
  }
  check_sum_order(s);
  s.valid = true;
}

bool BRANCH_TERMS_INPUTS_UNCHANGED(const BranchTerms& terms) {
  if (!terms.evaluated) return false;
  const BranchBusWork* w = terms.bus.data();
  const BranchBusInput* in = terms.bus_input.data();
  for (int k = 1; k <= terms.buses; ++k) {
    const BusRecord& b = BUS[k];
    if (!same_bits(b.UA, w[k].UA) || !same_bits(b.UM, w[k].UM) || !same_bits(b.U2, w[k].U2) ||
        !same_bits(b.GS, in[k].GS) || !same_bits(extra_b(k) + b.BS + b.BSHT, in[k].BSUM)) {
      return false;
    }
  }
  return BRANCH_TERMS_LIVE_UNCHANGED(terms);
}

bool BRANCH_TERMS_LIVE_UNCHANGED(const BranchTerms& terms) {
  if (!terms.evaluated) return false;
  for (int e : terms.live) {
    const BranchTerm& x = terms.term[static_cast<std::size_t>(e)];
    if (!same_bits(BRANCH[e].TAP, x.tap) || !same_bits(BRANCH[e].DEF, x.def)) return false;
  }
  return true;
}

const BranchTerms* branch_terms_evaluated_now() {
  const BranchTerms* s = branch_terms_in_use();
  return s != nullptr && BRANCH_TERMS_INPUTS_UNCHANGED(*s) ? s : nullptr;
}

void BRANCH_TERMS_DROP() { BRANCH_TERMS.valid = false; }

BranchTerms* branch_terms_in_use() {
  BranchTerms& s = BRANCH_TERMS;
  if (!s.valid || s.branches != BRANCH_COUNT || s.buses != BUS.count()) return nullptr;
  return &s;
}

}  // namespace kelvora
