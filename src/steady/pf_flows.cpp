// Branch flows: the calculated injection and self admittance of every bus and
// the four coupling terms of every branch closed at both ends, from the
// present voltages. The mismatch, the Jacobian and the end-flow routine of
// the branch table read them without trigonometry of their own.

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/clock.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/bus/bus_wrap.h"
#include "network/load/load.h"
#include "network/point_bits.h"
#include "steady/pf_newton.h"

namespace kelvora {

std::int64_t BRANCH_FLOWS_FROM_START = 0;

namespace {

// LOAD_GET_EXTRA_B of a bus index from 1 up, without the call.
inline double extra_b(int k) { return k <= LOAD.capacity() ? LOAD[k].BEQ : 0.0; }

// The two ends of a branch closed at both ends; add_closed and the sums of
// single buses share them.
template <class Bus>
inline void add_from_end(Bus& bi, const BRANCHF_REC& f, double g, double b, double t2, double gf, double bf) {
  bi.PCALC += (g * t2 + gf) * bi.U2 - f.PFROM;
  bi.QCALC += -(b * t2 + bf) * bi.U2 + f.QFROM;
  bi.GZ += g * t2 + gf;
  bi.BZ += bf + b * t2;
}
template <class Bus>
inline void add_to_end(Bus& bj, const BRANCHF_REC& f, double g, double b, double gt, double bt) {
  bj.PCALC += (g + gt) * bj.U2 - f.PTO;
  bj.QCALC += -(bt + b) * bj.U2 + f.QTO;
  bj.GZ += g + gt;
  bj.BZ += bt + b;
}

// One branch closed at both ends; the packed and the record loop share it so
// that both give the same bits. With packed terms, the cosine and sine come
// through the branch's memo.
template <class Bus>
inline void add_closed(Bus& bi, Bus& bj, BRANCHF_REC& f, double g, double b, double t, double def,
                       double gf, double bf, double gt, double bt, BranchTerms* terms, int e) {
  const double t2 = t * t;
  const double kk = t * bi.UM * bj.UM;
  const double th = bi.UA - bj.UA + def;
  double c, s;
  if (terms != nullptr) {
    branch_cos_sin(*terms, e, th, c, s);
  } else {
    c = std::cos(th);
    s = std::sin(th);
  }
  f.PFROM = (g * c + b * s) * kk;
  f.QFROM = (b * c - g * s) * kk;
  f.PTO = (g * c - b * s) * kk;
  f.QTO = (g * s + b * c) * kk;
  // Each sum takes the from end before the to end, also where both ends
  // are one bus.
  add_from_end(bi, f, g, b, t2, gf, bf);
  add_to_end(bj, f, g, b, gt, bt);
}

// A branch open at its far end: a shunt admittance at bus k.
template <class Bus>
inline void add_open_end(Bus& bk, double g, double b) {
  bk.GZ += g;
  bk.BZ += b;
  bk.PCALC += g * bk.U2;
  bk.QCALC -= b * bk.U2;
}

// The bus fields of the flows live in the solution's work array while the
// branches add to them: one cache line per bus instead of two lines of a
// 296-byte record, for the random accesses of the branch pass.

// When every bus's inputs are those of the evaluation in w and in, its
// results go back to the bus records and true is returned; the check and
// the copy share one walk over the records. A bus found changed ends the
// check: the records before it then hold that evaluation's results, which
// the new evaluation overwrites. `first` is done to every record before
// its check, also to those after a changed bus (a walk of another pass
// over the records, made here while each record is at hand); `then` to
// each bus whose check passed.
template <class First, class Then>
bool put_back_walk(const BranchBusWork* w, const BranchBusInput* in, int nb, First&& first, Then&& then) {
  for (int k = 1; k <= nb; ++k) {
    BusRecord& b = BUS[k];
    first(b);
    const BranchBusWork& x = w[k];
    if (!same_bits(b.UA, x.UA) || !same_bits(b.UM, x.UM) || !same_bits(b.U2, x.U2) || !same_bits(b.GS, in[k].GS) ||
        !same_bits(extra_b(k) + b.BS + b.BSHT, in[k].BSUM)) {
      for (++k; k <= nb; ++k) first(BUS[k]);
      return false;
    }
    b.GZ = x.GZ;
    b.BZ = x.BZ;
    b.PCALC = x.PCALC;
    b.QCALC = x.QCALC;
    then(k);
  }
  return true;
}
bool put_back_walk(const BranchBusWork* w, const BranchBusInput* in, int nb) {
  return put_back_walk(w, in, nb, [](BusRecord&) {}, [](int) {});
}

bool put_back_if_unchanged(const BranchTerms& terms) {
  return BRANCH_TERMS_LIVE_UNCHANGED(terms) && put_back_walk(terms.bus.data(), terms.bus_input.data(), terms.buses);
}

// The bus passes and the branch pass of a whole evaluation; staged: the
// first bus pass was made by the Newton update.
void evaluate_all(BranchTerms& terms, bool staged) {
  BranchBusWork* w = terms.bus.data();
  const int nb = terms.buses;
  BranchBusInput* in = terms.bus_input.data();
  if (!staged) {
    for (int k = 1; k <= nb; ++k) branch_bus_start(w[k], in[k], BUS[k], extra_b(k));
  }
#ifndef NDEBUG
  // A writer that left the staged pass in place would show here.
  for (int k = 1; staged && k <= nb; ++k) {
    BranchBusWork x;
    BranchBusInput y;
    branch_bus_start(x, y, BUS[k], extra_b(k));
    assert(same_bits(x.UM, w[k].UM) && same_bits(x.U2, w[k].U2) && same_bits(x.UA, w[k].UA) &&
           same_bits(y.GS, in[k].GS) && same_bits(y.BSUM, in[k].BSUM) && same_bits(x.PCALC, w[k].PCALC) &&
           same_bits(x.QCALC, w[k].QCALC) && same_bits(x.GZ, w[k].GZ) && same_bits(x.BZ, w[k].BZ));
  }
#endif
  BranchTerm* t = terms.term.data();
  // The end buses of a branch some way ahead asked for now: branches come
  // in index order, their buses all over the work array.
  constexpr int kAhead = 8;
  for (int e = 1; e <= terms.branches; ++e) {
    if (e + kAhead <= terms.branches && t[e + kAhead].mode == BranchFlowMode::BOTH) {
      const BranchTerm& y = t[e + kAhead];
      __builtin_prefetch(&w[y.from], 1);
      __builtin_prefetch(&w[y.to], 1);
    }
    BranchTerm& x = t[e];
    if (x.mode == BranchFlowMode::BOTH) {
      if (x.live) {
        const BRANCH_REC& r = BRANCH[e];
        x.tap = r.TAP;
        x.def = r.DEF;
      }
      add_closed(w[x.from], w[x.to], BRANCHF[e], x.g, x.b, x.tap, x.def, x.gf, x.bf, x.gt, x.bt, &terms, e);
    } else if (x.mode == BranchFlowMode::OPEN_END) {
      add_open_end(w[x.near()], x.gf, x.bf);
    }
  }
  for (int k = 1; k <= nb; ++k) {
    // The two lines it writes, a few records on.
    BUS_WALK_PREFETCH(k, &BusRecord::GZ, true);
    BUS_WALK_PREFETCH(k, &BusRecord::PCALC, true);
    BusRecord& b = BUS[k];
    const BranchBusWork& x = w[k];
    b.GZ = x.GZ;
    b.BZ = x.BZ;
    b.PCALC = x.PCALC;
    b.QCALC = x.QCALC;
  }
  terms.evaluated = true;
}

// The first evaluation of a solution, kept with the packing it was made
// over. A contingency that starts from the base case's point and opens one
// branch asks for the same evaluation but at the branch's two end buses:
// every other bus has the same inputs, summed in the same order, and every
// other branch the same terms. Those are copied and the end buses summed
// again from their branches, in the evaluation's order.
struct StartEvaluation {
  bool held = false;
  std::uint64_t packing = 0;
  int misses = 0;                  // first evaluations in a row that found other inputs
  std::vector<int> differ;         // the packing's differing branches then
  std::vector<int> live;           // the live branches then, with their taps and shifts
  std::vector<double> live_tap, live_def;
  std::vector<BranchBusWork> bus;  // 1-based
  std::vector<BranchBusInput> input;
  std::vector<BranchTerm> term;    // 1-based
  std::vector<int> closed;         // branches closed at both ends then
  std::vector<BRANCHF_REC> flow;   // 1-based
  // Work space.
  std::vector<int> changed, buses, adj;
  std::vector<char> mark;          // by bus
};
StartEvaluation g_start;

void start_capture(const BranchTerms& terms) {
  StartEvaluation& z = g_start;
  z.held = false;
  z.packing = terms.packing;
  z.misses = 0;
  z.differ = terms.differ;
  z.live = terms.live;
  z.live_tap.clear();
  z.live_def.clear();
  for (const int e : terms.live) {
    z.live_tap.push_back(terms.term[static_cast<std::size_t>(e)].tap);
    z.live_def.push_back(terms.term[static_cast<std::size_t>(e)].def);
  }
  z.bus.assign(terms.bus.begin(), terms.bus.end());
  z.input.assign(terms.bus_input.begin(), terms.bus_input.end());
  z.term.assign(terms.term.begin(), terms.term.end());
  z.closed.clear();
  z.flow.resize(static_cast<std::size_t>(terms.branches) + 1);
  for (int e = 1; e <= terms.branches; ++e) {
    if (terms.term[static_cast<std::size_t>(e)].mode != BranchFlowMode::BOTH) continue;
    z.closed.push_back(e);
    z.flow[static_cast<std::size_t>(e)] = BRANCHF[e];
  }
  z.mark.assign(static_cast<std::size_t>(terms.buses) + 1, 0);
  z.held = true;
}

// The evaluation from the kept one, when its premise holds: false (with
// the bus records partly overwritten) when it does not.
bool evaluate_from_start(BranchTerms& terms) {
  StartEvaluation& z = g_start;
  if (!z.held || z.packing != terms.packing || z.bus.size() != terms.bus.size() || z.live != terms.live) return false;
  // The branches whose terms may differ from those of the kept evaluation.
  constexpr std::size_t kMostChanged = 64;
  z.changed.clear();
  std::set_union(terms.differ.begin(), terms.differ.end(), z.differ.begin(), z.differ.end(), std::back_inserter(z.changed));
  if (z.changed.size() > kMostChanged) return false;
  for (std::size_t p = 0; p < z.live.size(); ++p) {
    const BRANCH_REC& r = BRANCH[z.live[p]];
    if (!same_bits(r.TAP, z.live_tap[p]) || !same_bits(r.DEF, z.live_def[p])) return false;
  }
  // Every bus's inputs those of the kept evaluation: its results go to the
  // records and to the work in the same walk (work that a bus found
  // changed leaves half copied, the whole evaluation then writes anew).
  const int nb = terms.buses;
  BranchBusWork* to_work = terms.bus.data();
  BranchBusInput* to_input = terms.bus_input.data();
  const BranchBusWork* kept_work = z.bus.data();
  const BranchBusInput* kept_input = z.input.data();
  const auto take = [&](int k) {
    to_work[k] = kept_work[k];
    to_input[k] = kept_input[k];
  };
  if (!put_back_walk(kept_work, kept_input, nb, [](BusRecord&) {}, take)) return false;
  to_work[0] = kept_work[0];
  to_input[0] = kept_input[0];
  // The live taps and shifts as the branch pass takes them.
  BranchTerm* t = terms.term.data();
  for (const int e : terms.live) {
    BranchTerm& x = t[e];
    if (x.mode != BranchFlowMode::BOTH) continue;
    x.tap = BRANCH[e].TAP;
    x.def = BRANCH[e].DEF;
  }
  // The end flows: kept, but those of the changed branches computed (into
  // a scratch bus pair: their sums are made below).
  z.buses.clear();
  const auto touch = [&](int k) {
    if (k < 1 || k > nb || z.mark[static_cast<std::size_t>(k)] != 0) return;
    z.mark[static_cast<std::size_t>(k)] = 1;
    z.buses.push_back(k);
  };
  std::size_t q = 0;
  for (const int e : z.closed) {
    while (q < z.changed.size() && z.changed[q] < e) ++q;
    if (q < z.changed.size() && z.changed[q] == e) continue;
    BRANCHF[e] = z.flow[static_cast<std::size_t>(e)];
  }
  for (const int e : z.changed) {
    const BranchTerm& x = t[e];
    const BranchTerm& was = z.term[static_cast<std::size_t>(e)];
    if (x.mode == BranchFlowMode::BOTH) {
      BranchBusWork a = terms.bus[static_cast<std::size_t>(x.from)];
      BranchBusWork c = terms.bus[static_cast<std::size_t>(x.to)];
      add_closed(a, c, BRANCHF[e], x.g, x.b, x.tap, x.def, x.gf, x.bf, x.gt, x.bt, &terms, e);
    }
    if (x.mode == BranchFlowMode::BOTH) {
      touch(x.from);
      touch(x.to);
    } else if (x.mode == BranchFlowMode::OPEN_END) {
      touch(x.near());
    }
    if (was.mode == BranchFlowMode::BOTH) {
      touch(was.from);
      touch(was.to);
    } else if (was.mode == BranchFlowMode::OPEN_END) {
      touch(was.near());
    }
  }
  // The sums of the buses the changed branches reach, as the bus pass and
  // the branch pass make them.
  BranchBusWork* w = terms.bus.data();
  for (const int k : z.buses) {
    z.mark[static_cast<std::size_t>(k)] = 0;
    BranchBusWork& x = w[k];
    const BranchBusInput& in = terms.bus_input[static_cast<std::size_t>(k)];
    x.GZ = in.GS;
    x.BZ = in.BSUM;
    x.PCALC = in.GS * x.U2;
    x.QCALC = -x.U2 * in.BSUM;
    BRANCH_TERMS_BUS_BRANCHES(terms, k, z.adj);
    int last = 0;
    for (const int e : z.adj) {
      if (e == last) continue;  // both ends at k: one visit adds both
      last = e;
      const BranchTerm& y = t[e];
      if (y.mode == BranchFlowMode::BOTH) {
        if (y.from == k) add_from_end(x, BRANCHF[e], y.g, y.b, y.tap * y.tap, y.gf, y.bf);
        if (y.to == k) add_to_end(x, BRANCHF[e], y.g, y.b, y.gt, y.bt);
      } else if (y.mode == BranchFlowMode::OPEN_END) {
        add_open_end(x, y.gf, y.bf);
      }
    }
    BusRecord& b = BUS[k];
    b.GZ = x.GZ;
    b.BZ = x.BZ;
    b.PCALC = x.PCALC;
    b.QCALC = x.QCALC;
  }
  ++BRANCH_FLOWS_FROM_START;
  return true;
}

void flows_packed(BranchTerms& terms) {
  // Within one Newton pass the flows are asked for before and after the
  // controls; when the controls moved nothing, the second evaluation would
  // repeat the first.
  if (terms.staged) {
    terms.staged = false;
    evaluate_all(terms, true);
    return;
  }
  if (terms.evaluated && put_back_if_unchanged(terms)) return;
  if (terms.started) {
    evaluate_all(terms, false);
    return;
  }
  terms.started = true;
  terms.evaluated = true;
  if (evaluate_from_start(terms)) {
    g_start.misses = 0;
    return;
  }
  evaluate_all(terms, false);
  // Kept anew when none is held for this packing, when this one is made
  // over the kept packing itself, or after two misses in a row; never over
  // a packing that no later build starts from.
  StartEvaluation& z = g_start;
  const bool own = z.held && z.packing == terms.packing;
  if (own) ++z.misses;
  if ((!own || terms.differ.empty() || z.misses >= 2) && BRANCH_TERMS_PACKING_KEPT(terms.packing)) {
    start_capture(terms);
  }
}

// A cached or looked-up end index that names no bus leaves the branch out.
void flows_records(bool cached) {
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    const int i = cached ? r.FROMIDX : BUS_FIND_INDEX_ALT(r.FROMBUS);
    const int j = cached ? r.TOIDX : BUS_FIND_INDEX_ALT(r.TOBUS);
    const bool fc = IS_TRUE(r.BRKF);
    const bool tc = IS_TRUE(r.BRKT);
    if (fc && tc) {
      if (!bus_in_use(i) || !bus_in_use(j)) continue;
      add_closed(BUS[i], BUS[j], BRANCHF[e], r.G, r.B, r.TAP, r.DEF, r.GFROM, r.BFROM, r.GTO, r.BTO, nullptr, e);
    } else if (fc || tc) {
      const int k = fc ? i : j;
      if (!bus_in_use(k)) continue;
      double g = 0.0, b = 0.0, ratio = 0.0;
      BRANCH_OPEN_END_IMPEDANCE(k, e, g, b, ratio);
      add_open_end(BUS[k], g, b);
    }
  }
}

}  // namespace

void BRANCH_FLOWS_COMPUTE(LOGICAL use_cached) {
  const PfPhaseScope phase(&PfPhaseTimes::flows);
  const bool cached = IS_TRUE(use_cached);
  BranchTerms* terms = cached ? branch_terms_in_use() : nullptr;
  if (terms != nullptr) {
    flows_packed(*terms);
  } else {
    // The records may now hold another evaluation than the packed work.
    BRANCH_TERMS.evaluated = false;
    BRANCH_TERMS.started = false;
    BRANCH_TERMS.staged = false;
    const int nb = BUS.count();
    for (int k = 1; k <= nb; ++k) {
      BusRecord& b = BUS[k];
      const double bsum = extra_b(k) + b.BS + b.BSHT;
      b.GZ = b.GS;
      b.BZ = bsum;
      b.PCALC = b.GS * b.U2;
      b.QCALC = -b.U2 * bsum;
    }
    flows_records(cached);
  }
}

void BRANCH_FLOWS_COMPUTE_WRAPPED() {
  BranchTerms* terms = branch_terms_in_use();
  if (terms == nullptr || terms->staged || !terms->evaluated) {
    BUS_WRAP_ANGLES();
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    return;
  }
  const PfPhaseScope phase(&PfPhaseTimes::flows);
  const auto wrap = [](BusRecord& b) { BUS_WRAP_ANGLE(b.UA); };
  if (!BRANCH_TERMS_LIVE_UNCHANGED(*terms)) {
    for (int k = 1; k <= terms->buses; ++k) wrap(BUS[k]);
  } else if (put_back_walk(terms->bus.data(), terms->bus_input.data(), terms->buses, wrap, [](int) {})) {
    return;
  }
  evaluate_all(*terms, false);
}

}  // namespace kelvora
