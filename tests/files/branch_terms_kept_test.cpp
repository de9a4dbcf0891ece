// The packed branch terms kept between builds, and the first flow
// evaluation of a solution made from the kept first evaluation of an
// earlier one. On the public IEEE 118-bus case a table of changes to the
// records (outages, an end opened, taps, shifts, admittances, voltages,
// shunts, a reordered adjacency list) is applied between builds: the kept
// packing and the evaluation made from it must be, bit for bit, a packing
// and an evaluation made afresh, and each must be refused where its
// premise fails. On the IEEE 57-bus case a contingency run (one-branch
// outages, two events, an island, a generator taken out, a tap changer
// that its control moves) must give the same bits with and without them,
// and what each contingency solved alone gives. The bus pass of a flow
// evaluation that the Newton update makes must give way to whatever writes
// a bus quantity of the flows before the evaluation.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../steady/pf_case_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

int branch_between(int from, int to, int circuit = 1) {
  int seen = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].FROMBUS == EXTNUM{from, 0} && BRANCH[b].TOBUS == EXTNUM{to, 0} && ++seen == circuit) return b;
  }
  return 0;
}

int bus_of(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

std::uint64_t bits(double x) {
  std::uint64_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Everything a packing holds that its readers use, and the results of a
// flow evaluation over it, as bits.
struct Packed {
  std::vector<std::uint64_t> values;
  std::vector<int> ints;
  bool operator==(const Packed&) const = default;
};

Packed snapshot() {
  Packed p;
  const BranchTerms& s = BRANCH_TERMS;
  for (int e = 1; e <= s.branches; ++e) {
    const BranchTerm& t = s.term[static_cast<std::size_t>(e)];
    p.ints.insert(p.ints.end(), {t.from, t.to, static_cast<int>(t.mode), t.live, t.from_found, t.line_like, t.from_closed,
                                 t.to_closed, t.shifter});
    for (double x : {t.g, t.b, t.tap, t.def, t.gf, t.bf, t.gt, t.bt}) p.values.push_back(bits(x));
    const BRANCHF_REC& f = BRANCHF[e];
    for (double x : {f.PFROM, f.QFROM, f.PTO, f.QTO}) p.values.push_back(bits(x));
  }
  p.ints.push_back(-1);
  p.ints.insert(p.ints.end(), s.live.begin(), s.live.end());
  p.ints.push_back(-2);
  p.ints.insert(p.ints.end(), s.shifters.begin(), s.shifters.end());
  std::vector<int> adj;
  for (int k = 1; k <= s.buses; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    p.ints.insert(p.ints.end(), {-3, k, s.sum_in_order[kk], s.listed[kk]});
    if (s.listed[kk] != 0) {
      p.ints.insert(p.ints.end(), s.listed_entry.begin() + s.listed_first[kk], s.listed_entry.begin() + s.listed_end[kk]);
    }
    BRANCH_TERMS_BUS_BRANCHES(s, k, adj);
    p.ints.push_back(-4);
    p.ints.insert(p.ints.end(), adj.begin(), adj.end());
    const BusRecord& b = BUS[k];
    for (double x : {b.PCALC, b.QCALC, b.GZ, b.BZ}) p.values.push_back(bits(x));
    const BranchBusWork& w = s.bus[kk];
    for (double x : {w.UM, w.U2, w.UA, w.PCALC, w.QCALC, w.GZ, w.BZ}) p.values.push_back(bits(x));
  }
  return p;
}

void solve_case() {
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
}

// A data file opened and solved to a tight tolerance, no control acting.
void open_and_solve(const std::string& name) {
  PRM_SET_DEFAULTS();
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  RUN_STOP_FLAG.store(L_FALSE);
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/" + name, network, true), 0);
  hold_controls_in_both_sets();
  PRM_MISMATCH_TOL = 1e-11;
  int status = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, status, L_TRUE);
  ASSERT_EQ(status, 0);
  solve_case();
}

// A build and a first evaluation over it, as a solution makes them.
Packed build_and_evaluate() {
  BRANCH_TERMS_BUILD();
  EXPECT_NE(branch_terms_in_use(), nullptr);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  Packed p = snapshot();
  BRANCH_TERMS_DROP();
  return p;
}

class KeptTerms : public ::testing::Test {
 protected:
  void SetUp() override { open_and_solve("ieee118cdf.iee"); }
  void TearDown() override {
    BRANCH_TERMS_KEEPING = true;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
};

struct Change {
  const char* what;
  std::function<void()> make, undo;
  bool kept;        // the build starts from the kept packing
  bool from_start;  // the evaluation is made from the kept one
};

TEST_F(KeptTerms, KeptPackingAndEvaluationAreThoseMadeAfresh) {
  const int line = branch_between(1, 2);
  const int other = branch_between(5, 6);
  const int far = branch_between(100, 103);
  const int fixed_tap = branch_between(8, 5);
  ASSERT_GT(line, 0);
  ASSERT_GT(other, 0);
  ASSERT_GT(far, 0);
  ASSERT_GT(fixed_tap, 0);
  ASSERT_NE(BRANCH[fixed_tap].TAP, 1.0);
  const int bus5 = bus_of(5);
  const BRANCH_REC was_line = BRANCH[line], was_other = BRANCH[other], was_tap = BRANCH[fixed_tap];
  const BusRecord was_bus5 = BUS[bus5];
  const double was_beq = LOAD[bus5].BEQ;
  // Bus 5's adjacency list with its first two entries swapped.
  const auto swap_list = [bus5] {
    const int a = NET_POINT[bus5];
    const int b = NET[a].NEXT;
    ASSERT_GT(b, 0);
    NET[a].NEXT = NET[b].NEXT;
    NET[b].NEXT = a;
    NET_POINT[bus5] = b;
  };
  const auto unswap_list = [bus5] {
    const int b = NET_POINT[bus5];
    const int a = NET[b].NEXT;
    NET[b].NEXT = NET[a].NEXT;
    NET[a].NEXT = b;
    NET_POINT[bus5] = a;
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, [] {}, true, true},
      {"a line opened", [&] { BRANCH[line].BRKF = BRANCH[line].BRKT = L_FALSE; }, [&] { BRANCH[line] = was_line; }, true, true},
      {"a line opened at its to end", [&] { BRANCH[line].BRKT = L_FALSE; }, [&] { BRANCH[line] = was_line; }, true, true},
      {"two lines opened",
       [&] {
         BRANCH[line].BRKF = BRANCH[line].BRKT = L_FALSE;
         BRANCH[other].BRKF = BRANCH[other].BRKT = L_FALSE;
       },
       [&] {
         BRANCH[line] = was_line;
         BRANCH[other] = was_other;
       },
       true, true},
      {"a fixed tap moved", [&] { BRANCH[fixed_tap].TAP *= 1.01; }, [&] { BRANCH[fixed_tap] = was_tap; }, true, true},
      {"a phase shift set", [&] { BRANCH[fixed_tap].DEF = 0.05; }, [&] { BRANCH[fixed_tap] = was_tap; }, true, true},
      {"an admittance reduced",
       [&] {
         BRANCH[line].G *= 0.5;
         BRANCH[line].B *= 0.5;
       },
       [&] { BRANCH[line] = was_line; }, true, true},
      {"a branch made a tap changer", [&] { BRANCH[fixed_tap].KIND = BRANCH_KIND_TAP_CHANGER; },
       [&] { BRANCH[fixed_tap] = was_tap; }, true, false},
      {"a line opened and an angle moved",
       [&] {
         BRANCH[line].BRKF = BRANCH[line].BRKT = L_FALSE;
         BUS[bus5].UA += 1e-3;
       },
       [&] {
         BRANCH[line] = was_line;
         BUS[bus5] = was_bus5;
       },
       true, false},
      {"a magnitude moved",
       [&] {
         BUS[bus5].UM *= 1.001;
         BUS[bus5].U2 = BUS[bus5].UM * BUS[bus5].UM;
       },
       [&] { BUS[bus5] = was_bus5; }, true, false},
      {"a shunt switched", [&] { BUS[bus5].BSHT += 0.1; }, [&] { BUS[bus5] = was_bus5; }, true, false},
      {"a load susceptance changed", [&] { LOAD[bus5].BEQ += 0.02; }, [&] { LOAD[bus5].BEQ = was_beq; }, true, false},
      {"an adjacency list reordered", swap_list, unswap_list, false, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // The kept packing and evaluation of the base case, and a build after
    // it with another branch out (the next build puts it back).
    BRANCH_TERMS_FORGET();
    build_and_evaluate();
    BRANCH[far].BRKF = BRANCH[far].BRKT = L_FALSE;
    build_and_evaluate();
    BRANCH[far].BRKF = BRANCH[far].BRKT = L_TRUE;
    c.make();
    const std::int64_t kept = BRANCH_TERMS_KEPT_BUILDS, from_start = BRANCH_FLOWS_FROM_START;
    const Packed reused = build_and_evaluate();
    EXPECT_EQ(BRANCH_TERMS_KEPT_BUILDS - kept, c.kept ? 1 : 0);
    EXPECT_EQ(BRANCH_FLOWS_FROM_START - from_start, c.from_start ? 1 : 0);
    BRANCH_TERMS_KEEPING = false;
    const Packed fresh = build_and_evaluate();
    BRANCH_TERMS_KEEPING = true;
    EXPECT_EQ(BRANCH_FLOWS_FROM_START - from_start, c.from_start ? 1 : 0);
    EXPECT_TRUE(reused == fresh);
    c.undo();
  }
}

// Every record field a branch's term comes from, changed alone on one
// transformer: the kept build finds that branch (and only it) differing and
// packs it again, and the packing and evaluation are those made afresh and
// not those of the base case.
TEST_F(KeptTerms, EachSourceFieldChangedAloneIsRepacked) {
  const int e = branch_between(8, 5);
  ASSERT_GT(e, 0);
  const int bus6 = bus_of(6), bus7 = bus_of(7);
  ASSERT_GT(bus6, 0);
  ASSERT_GT(bus7, 0);
  ASSERT_NE(BRANCH[e].FROMIDX, bus6);
  ASSERT_NE(BRANCH[e].TOIDX, bus7);
  const BRANCH_REC was = BRANCH[e];
  struct Field {
    const char* name;
    std::function<void(BRANCH_REC&)> change;
  };
  const std::vector<Field> fields = {
      {"G", [](BRANCH_REC& r) { r.G += 0.01; }},
      {"B", [](BRANCH_REC& r) { r.B *= 1.5; }},
      {"TAP", [](BRANCH_REC& r) { r.TAP *= 1.01; }},
      {"DEF", [](BRANCH_REC& r) { r.DEF += 0.05; }},
      {"GFROM", [](BRANCH_REC& r) { r.GFROM += 0.01; }},
      {"BFROM", [](BRANCH_REC& r) { r.BFROM += 0.02; }},
      {"GTO", [](BRANCH_REC& r) { r.GTO += 0.01; }},
      {"BTO", [](BRANCH_REC& r) { r.BTO += 0.02; }},
      {"FROMIDX", [&](BRANCH_REC& r) { r.FROMIDX = bus6; }},
      {"TOIDX", [&](BRANCH_REC& r) { r.TOIDX = bus7; }},
      {"KIND", [](BRANCH_REC& r) { r.KIND = BRANCH_KIND_PHASE_SHIFTER; }},
      {"TIPO", [](BRANCH_REC& r) { r.TIPO = BRANCH_CTL_TAP; }},
      {"BRKF", [](BRANCH_REC& r) { r.BRKF = L_FALSE; }},
      {"BRKT", [](BRANCH_REC& r) { r.BRKT = L_FALSE; }},
      {"FROMBUS", [](BRANCH_REC& r) { r.FROMBUS = EXTNUM{6, 0}; }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    BRANCH_TERMS_FORGET();
    const Packed base = build_and_evaluate();
    f.change(BRANCH[e]);
    const std::int64_t kept = BRANCH_TERMS_KEPT_BUILDS;
    const Packed reused = build_and_evaluate();
    EXPECT_EQ(BRANCH_TERMS_KEPT_BUILDS - kept, 1);
    EXPECT_EQ(BRANCH_TERMS.differ, std::vector<int>{e});
    BRANCH_TERMS_KEEPING = false;
    const Packed fresh = build_and_evaluate();
    BRANCH_TERMS_KEEPING = true;
    EXPECT_TRUE(reused == fresh);
    EXPECT_FALSE(fresh == base);
    BRANCH[e] = was;
  }
}

// ------------------------------------------------------------ staged bus pass

// The reactive injection of bus i from the complex currents of its shunts
// and branches at the records' state.
double q_injection(int i) {
  using cplx = std::complex<double>;
  const auto v = [](int k) { return std::polar(BUS[k].UM, BUS[k].UA); };
  cplx current = cplx(BUS[i].GS, BUS[i].BS + BUS[i].BSHT + LOAD[i].BEQ) * v(i);
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) continue;  // the case has no branch open at one end
    const cplx y(r.G, r.B);
    const double t = r.TAP;
    if (r.FROMIDX == i) current += (y * t * t + cplx(r.GFROM, r.BFROM)) * v(i) - y * t * std::polar(1.0, -r.DEF) * v(r.TOIDX);
    if (r.TOIDX == i) current += (y + cplx(r.GTO, r.BTO)) * v(i) - y * t * std::polar(1.0, r.DEF) * v(r.FROMIDX);
  }
  return (v(i) * std::conj(current)).imag();
}

struct StagedWatch {
  int write_pass = 0;
  std::function<void()> write;
  std::vector<int> buses;      // voltage-holding buses
  std::vector<double> expect;  // their reactive outputs after the next evaluation
  bool checked = false;
};
StagedWatch g_watch;

// At the head of write_pass, before the pass's first flow evaluation: the
// write, and the outputs that evaluation must give the voltage-holding
// buses; at the head of the next pass, the outputs it gave.
void staged_hook(int k) {
  StagedWatch& w = g_watch;
  if (k == w.write_pass) {
    w.write();
    w.buses.clear();
    w.expect.clear();
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (BUS[i].TIPO != eq::PV && BUS[i].TIPO != eq::SWING) continue;
      w.buses.push_back(i);
      w.expect.push_back(q_injection(i) + LOAD[i].QCV - LOAD[i].QEQ + BUS[i].QSCHED);
    }
  } else if (k == w.write_pass + 1) {
    for (std::size_t n = 0; n < w.buses.size(); ++n) {
      EXPECT_NEAR(GEN[w.buses[n]].QG, w.expect[n], 1e-9) << "bus " << w.buses[n];
    }
    w.checked = true;
  }
}

// The Newton update makes the next flow evaluation's bus pass. A hook that
// writes a bus quantity of the flows at the head of a pass, after an
// update and before the pass's first evaluation (whose reactive injections
// the generator outputs take), must be seen by that evaluation.
TEST_F(KeptTerms, StagedBusPassGivesWayToAHooksWrite) {
  const int pv = BUS_FIND_INDEX(first_gen_and_load_buses().pv);
  ASSERT_GT(pv, 0);
  const BusRecord was = BUS[pv];
  const double was_beq = LOAD[pv].BEQ;
  struct Write {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Write> writes = {
      {"a voltage moved",
       [pv] {
         BUS[pv].UM *= 1.02;
         BUS[pv].U2 = BUS[pv].UM * BUS[pv].UM;
       }},
      {"an angle moved", [pv] { BUS[pv].UA += 0.02; }},
      {"a shunt switched", [pv] { BUS[pv].BSHT += 0.3; }},
      {"a fixed shunt put in", [pv] { BUS[pv].BS += 0.3; }},
      {"a shunt conductance put in", [pv] { BUS[pv].GS += 0.05; }},
      {"a load susceptance changed", [pv] { LOAD[pv].BEQ += 0.3; }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.what);
    // Away from the solution, so that pass 0 takes a step.
    for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].UA *= 0.9;
    g_watch = StagedWatch{1, w.make};
    PF_PASS_HOOK = staged_hook;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    PF_PASS_HOOK = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(g_watch.checked);
    EXPECT_FALSE(g_watch.buses.empty());
    BUS[pv] = was;
    LOAD[pv].BEQ = was_beq;
    solve_case();
  }
}

bool g_stop = false;

void turn_hook(int k) {
  if (k != 1) return;
  // Every angle a turn on: the end of the solution wraps them back.
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].UA += 6.28318530718;
  if (g_stop) RUN_STOP_FLAG.store(L_TRUE);
}

// A solution whose angles went a turn on ends with them wrapped, in the
// walk that checks the last evaluation's inputs: its last evaluation must be
// made from the wrapped angles (a turn taken off two angles leaves their
// difference the same bits, so the flows alone would not tell) and be the
// records' own. Stopped right after an update, the update's bus pass must
// not stand in for it.
TEST_F(KeptTerms, LastEvaluationAtTheWrappedAngles) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped after an update" : "converged");
    for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].UA *= 0.9;
    g_stop = stop;
    PF_PASS_HOOK = turn_hook;
    int status = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
    PF_PASS_HOOK = nullptr;
    EXPECT_EQ(PF_RESULT_CODE, stop ? -1 : 0);
    if (stop) EXPECT_EQ(PF_RESULT_ITERATIONS, 2);
    std::vector<std::uint64_t> solved;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      ASSERT_LT(std::abs(BUS[i].UA), 2.0);
      EXPECT_EQ(bits(BRANCH_TERMS.bus[static_cast<std::size_t>(i)].UA), bits(BUS[i].UA)) << "bus " << i;
      for (double x : {BUS[i].PCALC, BUS[i].GZ, BUS[i].BZ}) solved.push_back(bits(x));
    }
    for (int e = 1; e <= BRANCH_COUNT; ++e) {
      for (double x : {BRANCHF[e].PFROM, BRANCHF[e].QFROM, BRANCHF[e].PTO, BRANCHF[e].QTO}) solved.push_back(bits(x));
    }
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    std::vector<std::uint64_t> records;
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      for (double x : {BUS[i].PCALC, BUS[i].GZ, BUS[i].BZ}) records.push_back(bits(x));
    }
    for (int e = 1; e <= BRANCH_COUNT; ++e) {
      for (double x : {BRANCHF[e].PFROM, BRANCHF[e].QFROM, BRANCHF[e].PTO, BRANCHF[e].QTO}) records.push_back(bits(x));
    }
    EXPECT_TRUE(solved == records);
    solve_case();
  }
}

// ------------------------------------------------------------ contingency run

struct Outcome {
  int state = 0;
  int iterations = -1;
  std::vector<std::uint64_t> bits;  // voltages and end flows
  std::vector<double> values;
  double tap = 0.0;
};
std::vector<Outcome> g_out;
int g_tap_branch = 0;

Outcome outcome_now(int state) {
  Outcome o;
  o.state = state;
  o.iterations = PF_RESULT_ITERATIONS;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    for (double x : {BUS[i].UM, BUS[i].UA, BUS[i].PCALC, BUS[i].QCALC, GEN[i].QG}) {
      o.bits.push_back(bits(x));
      o.values.push_back(x);
    }
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    if (!branch_ends_closed(BRANCH[e])) continue;
    const BRANCHF_REC& f = BRANCHF[e];
    for (double x : {f.PFROM, f.QFROM, f.PTO, f.QTO}) o.bits.push_back(bits(x));
  }
  o.tap = BRANCH[g_tap_branch].TAP;
  return o;
}

void case_hook(int k, int) { g_out[static_cast<std::size_t>(k)] = outcome_now(PFCTG[k].SOLSTATE); }

class KeptTermsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    open_and_solve("ieee57cdf.iee");
    // Transformer 7-29 holds bus 29 in a narrow band about its voltage in
    // the contingencies' solutions.
    g_tap_branch = branch_between(7, 29);
    ASSERT_GT(g_tap_branch, 0);
    BRANCH_REC& r = BRANCH[g_tap_branch];
    r.KIND = BRANCH_KIND_TAP_CHANGER;
    r.ACTIVE = 1;
    r.BC = EXTNUM{29, 0};
    r.SIDE = 2;
    r.CTLSIGN = 1.0;
    r.TAPMIN = 1.0 / 1.1;
    r.TAPMAX = 1.0 / 0.9;
    BusRecord& b29 = BUS[bus_of(29)];
    b29.VCLO = b29.UM - 0.002;
    b29.VCHI = b29.UM + 0.002;
    PF_SETTINGS[PF_SET_CONTINGENCY].BLOCK_TAP = L_FALSE;
    solve_case();
    PFCTG_RESTORE_FLAG = L_TRUE;  // each run hands the base case back
    base_tap_ = BRANCH[g_tap_branch].TAP;
    PFCTG_RESET_COUNT();
    const auto append = [](std::vector<std::array<int, 2>> branches, int gen_bus) {
      int st = 0;
      const int k = PFCTG_APPEND("CTG" + std::to_string(PFCTG_NUMBER + 1), st);
      for (const auto& [f, t] : branches) {
        const int b = branch_between(f, t);
        ASSERT_GT(b, 0);
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b].FROMBUS, BRANCH[b].TOBUS, BRANCH[b].CKT, 0.0, 0.0, st);
        ASSERT_EQ(st, 0);
      }
      if (gen_bus > 0) {
        PFEVT_INSERT(k, L_TRUE, PFEVT_T_GENOFF, EXTNUM{gen_bus, 0}, EXTNUM{}, FText<2>("1 "), 0.0, 0.0, st);
        ASSERT_EQ(st, 0);
      }
    };
    append({{13, 14}}, 0);
    append({{28, 29}}, 0);            // moves the tap of 7-29
    append({{12, 13}, {13, 15}}, 0);  // two events
    append({{32, 33}}, 0);            // a bridge: bus 33 alone
    append({}, 12);                   // a generator out
    append({{8, 9}}, 0);
    append({{7, 29}}, 0);             // the tap changer itself
    append({{4, 18}}, 0);
  }
  void TearDown() override {
    BRANCH_TERMS_KEEPING = true;
    PFCTG_CASE_HOOK = nullptr;
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }

  // The run with the kept packing and evaluation or without (the hook and
  // the switch come back in TearDown).
  static std::vector<Outcome> run(bool keeping) {
    g_out.assign(static_cast<std::size_t>(PFCTG_NUMBER) + 1, Outcome{});
    BRANCH_TERMS_KEEPING = keeping;
    PFCTG_CASE_HOOK = case_hook;
    int status = 0;
    PFCTG_RUN_SELECTED(false, 2, status);
    // The last contingency's outcome is the run's: none ends it as severe.
    EXPECT_FALSE(MSG_IS_SEVERE(status));
    return g_out;
  }

  double base_tap_ = 0.0;
};

TEST_F(KeptTermsRun, SameBitsWithAndWithoutAndAsEachAlone) {
  const std::int64_t kept = BRANCH_TERMS_KEPT_BUILDS, from_start = BRANCH_FLOWS_FROM_START;
  const std::vector<Outcome> with = run(true);
  EXPECT_GE(BRANCH_TERMS_KEPT_BUILDS - kept, PFCTG_NUMBER);
  // The one-branch outages that keep the base case's network at least.
  EXPECT_GE(BRANCH_FLOWS_FROM_START - from_start, 4);
  const std::int64_t kept_with = BRANCH_TERMS_KEPT_BUILDS, from_start_with = BRANCH_FLOWS_FROM_START;
  const std::vector<Outcome> without = run(false);
  PFCTG_CASE_HOOK = nullptr;
  BRANCH_TERMS_KEEPING = true;
  EXPECT_EQ(BRANCH_TERMS_KEPT_BUILDS, kept_with);
  EXPECT_EQ(BRANCH_FLOWS_FROM_START, from_start_with);
  bool tap_moved = false;
  for (int k = 1; k <= PFCTG_NUMBER; ++k) {
    SCOPED_TRACE("contingency " + std::to_string(k));
    const Outcome& a = with[static_cast<std::size_t>(k)];
    const Outcome& b = without[static_cast<std::size_t>(k)];
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_TRUE(a.bits == b.bits);
    tap_moved = tap_moved || (a.state == PFCTG_CONVERGED && a.tap != base_tap_);
    // Solved alone, from its own save of the case.
    int status = 0, branch = 0, bus = 0;
    double loading = 0.0, margin = 0.0;
    BRANCH_TERMS_FORGET();
    PFCTG_RUN_ONE(status, loading, branch, margin, bus, k, false, false, 2);
    const Outcome alone = outcome_now(PFCTG[k].SOLSTATE);
    PFCTG_RESTORE_SLOT(2);
    EXPECT_EQ(a.state, alone.state);
    if (a.state != PFCTG_CONVERGED) continue;
    EXPECT_EQ(a.iterations, alone.iterations);
    ASSERT_EQ(a.values.size(), alone.values.size());
    for (std::size_t v = 0; v < a.values.size(); ++v) EXPECT_NEAR(a.values[v], alone.values[v], 1e-9) << v;
  }
  EXPECT_TRUE(tap_moved);
  EXPECT_NE(with[4].state, PFCTG_CONVERGED);  // the island
}

}  // namespace
}  // namespace kelvora::filestest
