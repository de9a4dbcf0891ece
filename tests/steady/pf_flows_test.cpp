// Branch flows against complex arithmetic: every bus injection equals
// V·conj(I) of the two-port currents (tap on the from side, shift as held),
// the self terms equal the diagonal of the admittance matrix, a branch open
// at one end is a shunt of its open-end admittance, a branch open at both
// ends is nothing; the one-bus sums agree with the all-branch computation.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "pf_case_fixture.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus_injection.h"
#include "network/generator/gen_balance.h"

namespace kelvora {
namespace {

using namespace pftest;
using cplx = std::complex<double>;

cplx voltage(int i) { return std::polar(BUS[i].UM, BUS[i].UA); }

// Both ways of reading the branches: the records, and the packed terms that a
// Newton solution holds (whose tap changer moves its tap and shift after the
// packing, and whose angles change between two evaluations).
TEST(NewtonBranchFlows, InjectionsMatchComplexCurrents) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed terms" : "branch records");
    new_case(10, 10);
    add_bus(1, 3, 1.03, 0.0);
    add_bus(2, 0, 0.98, -4.0);
    add_bus(3, 0, 1.01, -9.0);
    add_bus(4, 0, 0.97, -6.0);
    add_bus(5, 0, 1.0, 2.0);  // reached only through a branch open at its far end
    add_branch(1, 2, 0.02, 0.08, 0.04);
    const int moving = add_branch(2, 3, 0.0, 0.12, 0.0, 1.04, 6.0, BRANCH_KIND_TAP_CHANGER);  // tap and shift
    add_branch(3, 4, 0.03, 0.10, 0.02);
    add_branch(1, 4, 0.01, 0.05, 0.03, 0.97);
    const int half_open = add_branch(4, 5, 0.02, 0.06, 0.05);
    const int both_open = add_branch(2, 4, 0.02, 0.06, 0.05);
    const int from_open = add_branch(1, 5, 0.02, 0.06, 0.0);
    add_branch(3, 5, 0.02, 0.07, 0.01);
    add_gen(1, 0.0, 0.0, -5.0, 5.0);
    BRANCH[3].GFROM = 0.01;
    BRANCH[3].GTO = 0.02;
    BUS[3].GC = 0.05;
    BUS[3].BC = 0.2;
    BUS[3].SS = L_TRUE;
    BUS[2].BSHT = 0.15;
    add_load(4, 0.5, 0.2);
    LOAD[4].BEQ = 0.07;
    finish();
    int st = 0;
    BUS_INIT_EQ_CODES(st, L_FALSE, 0);
    BRANCH[half_open].BRKT = L_FALSE;
    BRANCH[from_open].BRKF = L_FALSE;
    BRANCH[both_open].BRKF = L_FALSE;
    BRANCH[both_open].BRKT = L_FALSE;
    BRANCHF[both_open] = BRANCHF_REC{1.0, 2.0, 3.0, 4.0};
    if (packed) {
      BRANCH_TERMS_BUILD();
      ASSERT_NE(branch_terms_in_use(), nullptr);
    }

    const int n = BUS_COUNT();
    auto check = [&] {
      std::vector<cplx> current(static_cast<std::size_t>(n) + 1), diag(static_cast<std::size_t>(n) + 1);
      for (int i = 1; i <= n; ++i) {
        const cplx ysh(BUS[i].GS, BUS[i].BS + BUS[i].BSHT + LOAD[i].BEQ);
        current[i] = ysh * voltage(i);
        diag[i] = ysh;
      }
      for (int e = 1; e <= BRANCH_COUNT; ++e) {
        const BRANCH_REC& r = BRANCH[e];
        const int i = r.FROMIDX, j = r.TOIDX;
        const cplx y(r.G, r.B), yf(r.GFROM, r.BFROM), yt(r.GTO, r.BTO);
        const double t = r.TAP;
        const bool fc = IS_TRUE(r.BRKF), tc = IS_TRUE(r.BRKT);
        if (fc && tc) {
          current[i] += (y * t * t + yf) * voltage(i) - y * t * std::polar(1.0, -r.DEF) * voltage(j);
          current[j] += (y + yt) * voltage(j) - y * t * std::polar(1.0, r.DEF) * voltage(i);
          diag[i] += y * t * t + yf;
          diag[j] += y + yt;
        } else if (fc || tc) {
          const int k = fc ? i : j;
          auto z_of = [](cplx a) { return a == cplx(0.0, 0.0) ? cplx(0.0, 1e10) : 1.0 / a; };
          const cplx zn = z_of(fc ? yf : yt), zf = z_of(fc ? yt : yf);
          const cplx yeq = 1.0 / zn + 1.0 / (1.0 / y + zf);
          current[k] += yeq * voltage(k);
          diag[k] += yeq;
        }
      }
      for (int i = 1; i <= n; ++i) {
        const cplx s = voltage(i) * std::conj(current[i]);
        EXPECT_NEAR(BUS[i].PCALC, s.real(), 1e-12) << "bus " << i;
        EXPECT_NEAR(BUS[i].QCALC, s.imag(), 1e-12) << "bus " << i;
        EXPECT_NEAR(BUS[i].GZ, diag[i].real(), 1e-12) << "bus " << i;
        EXPECT_NEAR(BUS[i].BZ, diag[i].imag(), 1e-12) << "bus " << i;
        const double q_before = BUS[i].QCALC;
        double q = 0.0, p = 0.0;
        BUS_INJECTION_SUM(i, q);
        BUS_P_INJECTION_SUM(i, p);
        EXPECT_NEAR(q, q_before, 1e-13) << "bus " << i;
        EXPECT_NEAR(p, BUS[i].PCALC, 1e-13) << "bus " << i;
        // Where the adjacency list meets the branches in the evaluation's
        // order, the two sums are the same bits (the generator outputs rely
        // on it).
        if (packed && BRANCH_TERMS.sum_in_order[static_cast<std::size_t>(i)] != 0) {
          EXPECT_EQ(q, q_before) << "bus " << i;
        }
        BUS[i].QCALC = q_before;
      }
      if (packed) {
        // The generator outputs from the evaluation just made, and from the
        // single-bus sums: the same bits.
        ASSERT_NE(branch_terms_evaluated_now(), nullptr);
        EXPECT_NE(BRANCH_TERMS.sum_in_order[1], 0);
        GEN_Q_FROM_BALANCE();
        const double qg = GEN[1].QG;
        GEN_Q_FROM_BALANCE(true);  // told that the evaluation is current: no check
        EXPECT_EQ(GEN[1].QG, qg);
        BRANCH_TERMS.evaluated = false;
        GEN_Q_FROM_BALANCE();
        EXPECT_EQ(GEN[1].QG, qg);
        // Told so while no evaluation is held: the single-bus sums.
        GEN_Q_FROM_BALANCE(true);
        EXPECT_EQ(GEN[1].QG, qg);
        BRANCH_FLOWS_COMPUTE(L_TRUE);
      }
      // The MW flow stored for the slot is the from-end flow of the same
      // currents: open at the from end, nothing.
      BRANCH_FLOWS_TO_SLOT(2);
      for (int e = 1; e <= BRANCH_COUNT; ++e) {
        const BRANCH_REC& r = BRANCH[e];
        const int i = r.FROMIDX, j = r.TOIDX;
        const cplx y(r.G, r.B), yf(r.GFROM, r.BFROM), yt(r.GTO, r.BTO);
        const double t = r.TAP;
        cplx cur = 0.0;
        if (IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT)) {
          cur = (y * t * t + yf) * voltage(i) - y * t * std::polar(1.0, -r.DEF) * voltage(j);
        } else if (IS_TRUE(r.BRKF)) {
          auto z_of = [](cplx a) { return a == cplx(0.0, 0.0) ? cplx(0.0, 1e10) : 1.0 / a; };
          cur = (1.0 / z_of(yf) + 1.0 / (1.0 / y + z_of(yt))) * voltage(i);
        }
        EXPECT_NEAR(BRANCHST[e].MWFLOW[1], SYSTEM_MVA_BASE * (voltage(i) * std::conj(cur)).real(), 1e-9)
            << "branch " << e;
      }
    };
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    check();
    EXPECT_EQ(BRANCHF[both_open].QTO, 1.0);
    EXPECT_EQ(BRANCHF[both_open].PTO, 4.0);
    // Calling again on unchanged data changes nothing.
    const double p3 = BUS[3].PCALC;
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    EXPECT_EQ(BUS[3].PCALC, p3);
    // Looked up by number instead of the cached indices: the same result.
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    EXPECT_EQ(BUS[3].PCALC, p3);
    // One input moves at a time: each is seen by the next evaluation.
    const std::vector<std::pair<const char*, std::function<void()>>> moves = {
        {"tap", [&] { BRANCH[moving].TAP *= 1.03; }},
        {"shift", [&] { BRANCH[moving].DEF += 0.05; }},
        {"angle", [] { BUS[3].UA += 0.02; }},
        {"magnitude", [] {
           BUS[4].UM = 0.99;
           BUS[4].U2 = 0.99 * 0.99;
         }},
        {"switched shunt", [] { BUS[2].BSHT = 0.1; }},
        {"fixed shunt", [] { BUS[3].GS = 0.08; }},
        {"load susceptance", [] { LOAD[4].BEQ = 0.03; }},
    };
    for (const auto& [what, move] : moves) {
      SCOPED_TRACE(what);
      move();
      BRANCH_FLOWS_COMPUTE(L_TRUE);
      check();
    }
    BRANCH_TERMS_DROP();
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// A generator bus whose adjacency list (ordered by the neighbour's number)
// meets its branches in another order than the flow evaluation (by branch
// index) takes the single-bus sum; within a solution that sum is taken from
// the evaluation's stored mutual terms. It must keep the bits of the sum
// worked out from the voltages, through a moving tap changer, a branch open
// at its far end and one open at both ends, and agree with V conj(I).
TEST(NewtonBranchFlows, GeneratorOutputOutOfOrderKeepsTheSingleBusSum) {
  new_case(10, 10);
  add_bus(1, 3, 1.02, 0.0);
  add_bus(2, 0, 0.99, -3.0);
  add_bus(3, 2, 1.01, -5.0);  // the generator bus
  add_bus(4, 0, 0.98, -7.0);
  add_bus(5, 0, 1.0, -2.0);
  // Bus 3's branches by index: to 4, to 2 (a tap changer with a shift), to 5
  // (open at bus 5), to 1, to 2 (open at both ends): its list meets them as
  // 1, 2, 2, 4, 5.
  add_branch(3, 4, 0.02, 0.09, 0.03);
  const int moving = add_branch(3, 2, 0.0, 0.11, 0.0, 1.03, 4.0, BRANCH_KIND_TAP_CHANGER);
  const int half_open = add_branch(3, 5, 0.01, 0.06, 0.04);
  add_branch(1, 3, 0.015, 0.07, 0.02, 0.98);
  const int both_open = add_branch(2, 3, 0.02, 0.05, 0.01);
  add_branch(1, 2, 0.02, 0.08, 0.02);
  add_branch(4, 5, 0.03, 0.1, 0.01);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  add_gen(3, 0.4, 0.0, -5.0, 5.0);
  add_load(3, 0.3, 0.1);
  LOAD[3].BEQ = 0.05;
  BUS[3].GC = 0.02;
  BUS[3].BC = 0.1;
  BUS[3].SS = L_TRUE;
  BUS[3].BSHT = 0.07;
  BRANCH[half_open].GTO = 0.01;
  finish();
  int st = 0;
  BUS_INIT_EQ_CODES(st, L_FALSE, 0);
  BRANCH[half_open].BRKT = L_FALSE;
  BRANCH[both_open].BRKF = L_FALSE;
  BRANCH[both_open].BRKT = L_FALSE;
  ASSERT_EQ(BUS[3].TIPO, eq::PV);
  BRANCH_TERMS_BUILD();
  ASSERT_NE(branch_terms_in_use(), nullptr);
  ASSERT_EQ(BRANCH_TERMS.sum_in_order[3], 0);
  ASSERT_EQ(BRANCH_TERMS.listed[3], 1);

  // The reactive injection of bus 3 from the complex currents of its branches.
  const auto injection = [] {
    const int k = 3;
    cplx current = cplx(BUS[k].GS, BUS[k].BS + BUS[k].BSHT + LOAD[k].BEQ) * voltage(k);
    for (int e = 1; e <= BRANCH_COUNT; ++e) {
      const BRANCH_REC& r = BRANCH[e];
      const int i = r.FROMIDX, j = r.TOIDX;
      if (i != k && j != k) continue;
      const cplx y(r.G, r.B), yf(r.GFROM, r.BFROM), yt(r.GTO, r.BTO);
      const double t = r.TAP;
      const bool fc = IS_TRUE(r.BRKF), tc = IS_TRUE(r.BRKT);
      if (fc && tc) {
        current += i == k ? (y * t * t + yf) * voltage(i) - y * t * std::polar(1.0, -r.DEF) * voltage(j)
                          : (y + yt) * voltage(j) - y * t * std::polar(1.0, r.DEF) * voltage(i);
      } else if ((fc && i == k) || (tc && j == k)) {
        auto z_of = [](cplx a) { return a == cplx(0.0, 0.0) ? cplx(0.0, 1e10) : 1.0 / a; };
        const cplx zn = z_of(fc ? yf : yt), zf = z_of(fc ? yt : yf);
        current += (1.0 / zn + 1.0 / (1.0 / y + zf)) * voltage(k);
      }
    }
    return (voltage(k) * std::conj(current)).imag();
  };
  const std::vector<std::pair<const char*, std::function<void()>>> moves = {
      {"as built", [] {}},
      {"tap and shift", [&] {
         BRANCH[moving].TAP *= 1.02;
         BRANCH[moving].DEF += 0.03;
       }},
      {"angles", [] {
         BUS[2].UA += 0.01;
         BUS[4].UA -= 0.02;
       }},
      {"magnitude", [] {
         BUS[3].UM = 1.015;
         BUS[3].U2 = 1.015 * 1.015;
       }},
  };
  for (const auto& [what, move] : moves) {
    SCOPED_TRACE(what);
    move();
    BRANCH_FLOWS_COMPUTE(L_TRUE);
    ASSERT_NE(branch_terms_evaluated_now(), nullptr);
    // The sum worked out from the voltages, as outside a solution.
    double q = 0.0;
    BUS_INJECTION_SUM(3, q);
    const double expected = q + (LOAD[3].QCV - LOAD[3].QEQ) + BUS[3].QSCHED;
    EXPECT_NEAR(q, injection(), 1e-12);
    GEN[3].QG = 0.0;
    GEN_Q_FROM_BALANCE(true);  // the evaluation just made
    EXPECT_EQ(GEN[3].QG, expected);
    EXPECT_EQ(BUS[3].QCALC, q);
    GEN[3].QG = 0.0;
    GEN_Q_FROM_BALANCE();  // the evaluation found current by its check
    EXPECT_EQ(GEN[3].QG, expected);
    GEN[3].QG = 0.0;
    GEN_Q_FROM_BALANCE(std::span<const int>(std::vector<int>{1, 3}), true);  // a solution's control set
    EXPECT_EQ(GEN[3].QG, expected);
  }
  BRANCH_TERMS_DROP();
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// A Newton solution whose controls move a tap and a shift and hold a
// generator at its limit: its flows read the packed branch terms; the same
// solution with the terms dropped at every pass reads the records. Both end
// in the same bits.
bool g_packed_seen = true;
void drop_terms(int) { BRANCH_TERMS_DROP(); }
void see_terms(int) { g_packed_seen = g_packed_seen && branch_terms_in_use() != nullptr; }

TEST(NewtonBranchFlows, PackedTermsSolveToTheBitsOfTheRecords) {
  struct End {
    std::vector<double> bus, branch;
    int iterations = 0;
  };
  auto solve = [](PfPassHook hook) {
    const int tc = tap_changer_case();
    add_bus(4, 0, 1.0);
    add_bus(5, 2, 1.02);
    add_branch(1, 4, 0.01, 0.08, 0.02);
    const int ps = add_branch(1, 4, 0.0, 0.06, 0.0, 1.0, 0.0, BRANCH_KIND_PHASE_SHIFTER);
    add_branch(4, 3, 0.02, 0.09, 0.02);
    add_branch(4, 5, 0.01, 0.05, 0.01);
    const int open_end = add_branch(5, 3, 0.02, 0.07, 0.04);
    add_gen(5, 0.4, 0.0, -0.05, 0.05);
    add_load(4, 0.3, 0.1);
    BRANCH_REC& r = BRANCH[ps];
    r.ACTIVE = 1;
    r.VMIN = 0.25;
    r.VMAX = 0.25;
    r.DEFMIN = -0.5;
    r.DEFMAX = 0.5;
    BRANCH[open_end].BRKT = L_FALSE;
    finish();
    PF_SETTINGS_SET& set = PF_SETTINGS[PF_SET_NORMAL];
    set.BLOCK_TAP = L_FALSE;
    set.BLOCK_SHIFT = L_FALSE;
    set.ITER_GEN_QLIM = 0;
    PRM_MISMATCH_TOL = 1e-10;
    PF_PASS_HOOK = hook;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    PF_PASS_HOOK = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PF_RESULT_CODE, 0);
    EXPECT_EQ(branch_terms_in_use(), nullptr);  // dropped when the solution ends
    End e;
    e.iterations = PF_RESULT_ITERATIONS;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      e.bus.insert(e.bus.end(), {BUS[i].UM, BUS[i].UA, BUS[i].PCALC, BUS[i].QCALC, BUS[i].GZ, BUS[i].BZ, GEN[i].QG});
    }
    for (int k = 1; k <= BRANCH_COUNT; ++k) {
      const BRANCHF_REC& f = BRANCHF[k];
      e.branch.insert(e.branch.end(),
                      {BRANCH[k].TAP, BRANCH[k].DEF, f.PFROM, f.QFROM, f.PTO, f.QTO, BRANCHST[k].MWFLOW[0]});
    }
    // The controls acted: the tap moved, the shifter holds its flow.
    EXPECT_NE(BRANCH[tc].TAP, 1.0);
    EXPECT_NE(BRANCH[ps].DEF, 0.0);
    EXPECT_NEAR(BRANCHST[ps].MWFLOW[0], 25.0, 1e-4);
    EXPECT_NEAR(std::fabs(GEN[5].QG), 0.05, 1e-9);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    return e;
  };
  const PF_SETTINGS_SET saved = PF_SETTINGS[PF_SET_NORMAL];
  g_packed_seen = true;
  const End packed = solve(see_terms);
  EXPECT_TRUE(g_packed_seen);
  const End records = solve(drop_terms);
  PF_SETTINGS[PF_SET_NORMAL] = saved;
  EXPECT_EQ(packed.iterations, records.iterations);
  ASSERT_EQ(packed.bus.size(), records.bus.size());
  ASSERT_EQ(packed.branch.size(), records.branch.size());
  for (std::size_t k = 0; k < packed.bus.size(); ++k) EXPECT_EQ(packed.bus[k], records.bus[k]) << "bus value " << k;
  for (std::size_t k = 0; k < packed.branch.size(); ++k) {
    EXPECT_EQ(packed.branch[k], records.branch[k]) << "branch value " << k;
  }
}

// Losses of a line without shunts, tap or shift: the two end flows add up
// to g·|Vi - Vj|².
TEST(NewtonBranchFlows, LineLossesFromTheEndFlows) {
  new_case(5, 5);
  add_bus(1, 3, 1.05, 0.0);
  add_bus(2, 0, 0.95, -10.0);
  add_branch(1, 2, 0.05, 0.2, 0.0);
  add_gen(1, 0.0, 0.0, -5.0, 5.0);
  finish();
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  const double g = BRANCH[1].G;
  const double loss = g * std::norm(voltage(1) - voltage(2));
  EXPECT_NEAR(BUS[1].PCALC + BUS[2].PCALC, loss, 1e-13);
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

}  // namespace
}  // namespace kelvora
