// Branch flows: the calculated injection and self admittance of every bus and
// the four coupling terms of every branch closed at both ends, from the
// present voltages. The mismatch, the Jacobian and the end-flow routine of
// the branch table read them without trigonometry of their own.

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/clock.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/point_bits.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

double extra_b(int k) { return k <= LOAD.capacity() ? LOAD_GET_EXTRA_B(k) : 0.0; }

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
  bi.PCALC += (g * t2 + gf) * bi.U2 - f.PFROM;
  bi.QCALC += -(b * t2 + bf) * bi.U2 + f.QFROM;
  bj.PCALC += (g + gt) * bj.U2 - f.PTO;
  bj.QCALC += -(bt + b) * bj.U2 + f.QTO;
  bi.GZ += g * t2 + gf;
  bi.BZ += bf + b * t2;
  bj.GZ += g + gt;
  bj.BZ += bt + b;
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

// When every input is that of the last evaluation, its results go back to
// the bus records and true is returned; the check and the copy share one
// walk over the records. A bus found changed ends the walk: the records
// before it then hold the last evaluation's results, which the new
// evaluation overwrites.
bool put_back_if_unchanged(const BranchTerms& terms) {
  if (!BRANCH_TERMS_LIVE_UNCHANGED(terms)) return false;
  const BranchBusWork* w = terms.bus.data();
  const BranchBusInput* in = terms.bus_input.data();
  for (int k = 1; k <= terms.buses; ++k) {
    BusRecord& b = BUS[k];
    const BranchBusWork& x = w[k];
    if (!same_bits(b.UA, x.UA) || !same_bits(b.UM, x.UM) || !same_bits(b.U2, x.U2) || !same_bits(b.GS, in[k].GS) ||
        !same_bits(extra_b(k) + b.BS + b.BSHT, in[k].BSUM)) {
      return false;
    }
    b.GZ = x.GZ;
    b.BZ = x.BZ;
    b.PCALC = x.PCALC;
    b.QCALC = x.QCALC;
  }
  return true;
}

void flows_packed(BranchTerms& terms) {
  BranchBusWork* w = terms.bus.data();
  const int nb = terms.buses;
  // Within one Newton pass the flows are asked for before and after the
  // controls; when the controls moved nothing, the second evaluation would
  // repeat the first.
  if (!terms.evaluated || !put_back_if_unchanged(terms)) {
    BranchBusInput* in = terms.bus_input.data();
    for (int k = 1; k <= nb; ++k) {
      const BusRecord& b = BUS[k];
      BranchBusWork& x = w[k];
      const double bsum = extra_b(k) + b.BS + b.BSHT;
      in[k].GS = b.GS;
      in[k].BSUM = bsum;
      x.UM = b.UM;
      x.U2 = b.U2;
      x.UA = b.UA;
      x.GZ = b.GS;
      x.BZ = bsum;
      x.PCALC = b.GS * b.U2;
      x.QCALC = -b.U2 * bsum;
    }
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
    terms.evaluated = true;
    for (int k = 1; k <= nb; ++k) {
      BusRecord& b = BUS[k];
      const BranchBusWork& x = w[k];
      b.GZ = x.GZ;
      b.BZ = x.BZ;
      b.PCALC = x.PCALC;
      b.QCALC = x.QCALC;
    }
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

}  // namespace kelvora
