// Every entry of the Newton Jacobian against central finite differences of
// the mismatch, for every equation code, the tap columns of tap-held buses,
// the remote-control rows of generators and switched shunts, the area
// interchange rows, the phase-shifter rows and the voltage terms of a DC
// pole (its converter powers solved again at every perturbed voltage). Only entries whose row holds
// an equation and whose column is an unknown are compared: the others are
// structural (unit diagonals, placeholders, masked zeros).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "network/branch/branch_terms.h"
#include "pf_case_fixture.h"

namespace kelvora {
namespace {

using namespace pftest;

bool row1_eq(int c) {
  for (int x : {0, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 18}) if (c == x) return true;
  return false;
}
bool row2_eq(int c) {
  for (int x : {0, 4, 5, 7, 9, 10, 12, 13, 15}) if (c == x) return true;
  return false;
}
bool col1_unknown(int c) {
  for (int x : {0, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 18}) if (c == x) return true;
  return false;
}
bool col2_unknown(int c) {
  for (int x : {0, 4, 5, 7, 9, 10, 12, 13, 15}) if (c == x) return true;
  return false;
}

// Eight buses in two areas (1-4, 5-8), a mesh of lines, transformers with
// taps and a fixed shift, ties between the areas (one with end-shunt
// conductance), loads of every kind, voltages and angles away from flat.
void base_case() {
  new_case(20, 30);
  const double v[8] = {1.04, 1.02, 0.98, 0.97, 1.01, 0.96, 1.03, 0.99};
  const double a[8] = {0.0, -3.0, -7.5, -9.0, -6.0, -11.0, -4.0, -8.0};
  for (int k = 0; k < 8; ++k) add_bus(k + 1, k == 0 ? 3 : 0, v[k], a[k], k < 4 ? 1 : 2);
  add_branch(1, 2, 0.02, 0.06, 0.05);
  add_branch(1, 3, 0.05, 0.20, 0.04);
  add_branch(2, 3, 0.04, 0.18, 0.03);
  add_branch(3, 4, 0.0, 0.20, 0.0, 0.97);        // 4: tap changer, holds bus 4 from its from end (to bus = 4)
  add_branch(4, 5, 0.01, 0.25, 0.0, 1.03);       // 5: tie transformer, from end = 4
  add_branch(2, 6, 0.06, 0.17, 0.03);            // 6: tie line
  add_branch(5, 6, 0.03, 0.10, 0.02);
  add_branch(6, 7, 0.0, 0.15, 0.0, 1.0, 4.0);    // 8: phase shifter
  add_branch(7, 8, 0.02, 0.08, 0.02);
  add_branch(5, 8, 0.04, 0.12, 0.02);
  add_branch(3, 7, 0.05, 0.21, 0.02);            // 11: tie with end-shunt conductance
  add_branch(4, 2, 0.03, 0.09, 0.01);
  BRANCH[11].GFROM = 0.01;
  BRANCH[11].GTO = 0.02;
  BRANCH[6].BRAREA = 2;  // a tie owned by the other area
  add_gen(1, 1.0, 0.2, -2.0, 2.0);
  add_gen(2, 0.4, 0.1, -1.0, 1.0, 10.0, 60.0);
  add_gen(3, 0.3, 0.1, -1.0, 1.0, 10.0, 50.0);
  add_gen(5, 0.5, 0.1, -1.0, 1.0, 10.0, 60.0);
  add_gen(7, 0.2, 0.1, -1.0, 1.0, 10.0, 40.0);
  add_gen(8, 0.1, 0.0, -1.0, 1.0, 10.0, 50.0);
  add_load(3, 0.6, 0.2, 0.3, 0.2, 0.1, 0.5);
  add_load(4, 0.5, 0.15, 0.0, 1.0, 0.0, 1.0);
  add_load(6, 0.7, 0.25, 0.5, 0.0, 0.3, 0.3);
  add_load(8, 0.3, 0.1);
  add_pole(3, 6, 0.3);
  finish();
  for (int i = 1; i <= 8; ++i) {
    BUS[i].RMTGEN = 0;
    BUS[i].RMTSHT = 0;
    BUS[i].TAPCNTRL = 0;
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    BRANCH[e].TIPO = BRANCH_CTL_RELEASED;
    BRANCH[e].CTLNEXT = 0;
  }
}

int next_gen_entry = 0;
int next_sht_entry = 0;

void gen_chain(int r, std::vector<int> controllers) {
  int prev = 0;
  for (int c : controllers) {
    const int e = ++next_gen_entry;
    RMTGENCNTRL[e].CBUS = c;
    RMTGENCNTRL[e].ENGAGED = L_TRUE;
    RMTGENCNTRL[e].NEXT = 0;
    if (prev == 0) BUS[r].RMTGEN = e; else RMTGENCNTRL[prev].NEXT = e;
    prev = e;
    regulate(c, r);
  }
}

void shunt_chain(int r, std::vector<int> owners) {
  int prev = 0;
  for (int o : owners) {
    const int d = ++SHUNT_COUNT;
    SHUNT[d] = SHUNT_REC{};
    SHUNT[d].SHTBUS = BUS[o].NUM;
    SHUNT[d].CTRLBUS = BUS[r].NUM;
    SHUNT[d].MODE = SHUNT_MODE_CONTINUOUS;
    SHUNT[d].DISCR = L_FALSE;
    SHT[o] = d;
    if (o == r) continue;
    const int e = ++next_sht_entry;
    RMTSHTCNTRL[e].CBUS = o;
    RMTSHTCNTRL[e].ENGAGED = L_TRUE;
    RMTSHTCNTRL[e].NEXT = 0;
    if (prev == 0) BUS[r].RMTSHT = e; else RMTSHTCNTRL[prev].NEXT = e;
    prev = e;
  }
}

void tap_control(int e, int c) {
  BRANCH_REC& r = BRANCH[e];
  r.TIPO = BRANCH_CTL_TAP;
  r.CTLBUSIDX = c;
  r.BC = BUS[c].NUM;
  r.CTLSIGN = r.TOIDX == c ? 1.0 : -1.0;
  r.CTLNEXT = BUS[c].TAPCNTRL;
  BUS[c].TAPCNTRL = e;
}

void shift_control(int e) {
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  BRANCH_REC& r = BRANCH[e];
  r.TIPO = BRANCH_CTL_SHIFT;
  const double vp = BUS[r.FROMIDX].UM;
  r.PTARGET = r.G * r.TAP * r.TAP * vp * vp - BRANCHF[e].PFROM + 0.001;
}

struct Scenario {
  const char* name;
  std::vector<int> codes;
  std::function<void()> setup;
};

// Mismatch rows 1..order after the DC links, flows and loads of the present state.
std::vector<double> mismatch(int order) {
  HVDC_DC_NETWORK_SOLVE(0);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  LOAD_EVAL_ALL_BUSES();
  double m = 0.0;
  int o = 0;
  LOGICAL more = L_FALSE;
  PF_MISMATCH(m, o, more);
  EXPECT_EQ(o, order);
  std::vector<double> r(static_cast<std::size_t>(2 * order));
  for (int i = 1; i <= order; ++i) {
    r[static_cast<std::size_t>(2 * i - 2)] = PFJ.RU1[i];
    r[static_cast<std::size_t>(2 * i - 1)] = PFJ.RU2[i];
  }
  return r;
}

// Moves unknown (row block k, component c) by h.
void perturb(int k, int c, double h) {
  const int n = BUS_COUNT();
  if (k > n) {
    int seen = 0;
    for (int e = 1; e <= BRANCH_COUNT; ++e) {
      if (BRANCH[e].TIPO == BRANCH_CTL_SHIFT && ++seen == k - n) BRANCH[e].DEF += h;
    }
    return;
  }
  if (c == 0) {
    BUS[k].UA += h;
  } else if (BUS[k].TIPO == 4) {
    for (int e = BUS[k].TAPCNTRL; e > 0; e = BRANCH[e].CTLNEXT) {
      if (BRANCH[e].TIPO == BRANCH_CTL_TAP) BRANCH[e].TAP *= 1.0 + BRANCH[e].CTLSIGN * h;
    }
  } else {
    BUS[k].UM *= 1.0 + h;
    BUS[k].U2 = BUS[k].UM * BUS[k].UM;
  }
}

struct Saved {
  std::vector<double> ua, um, u2, tap, def;
};
Saved save() {
  Saved s;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    s.ua.push_back(BUS[i].UA);
    s.um.push_back(BUS[i].UM);
    s.u2.push_back(BUS[i].U2);
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    s.tap.push_back(BRANCH[e].TAP);
    s.def.push_back(BRANCH[e].DEF);
  }
  return s;
}
void restore(const Saved& s) {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].UA = s.ua[static_cast<std::size_t>(i - 1)];
    BUS[i].UM = s.um[static_cast<std::size_t>(i - 1)];
    BUS[i].U2 = s.u2[static_cast<std::size_t>(i - 1)];
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    BRANCH[e].TAP = s.tap[static_cast<std::size_t>(e - 1)];
    BRANCH[e].DEF = s.def[static_cast<std::size_t>(e - 1)];
  }
}

void check_against_differences(const Scenario& sc) {
  const int n = BUS_COUNT();
  HVDC_DC_NETWORK_SOLVE(0);
  ASSERT_NE(DSDV[1].d[1], 0.0) << sc.name;  // the pole is solved and has voltage terms
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  LOAD_EVAL_ALL_BUSES();
  int order = 0;
  PF_JACOBIAN_BUILD(order);
  ASSERT_EQ(PFJ_MAX_ROW, order) << sc.name;
  ASSERT_EQ(PFJ_MAX_COL, order) << sc.name;
  const std::size_t dim = static_cast<std::size_t>(2 * order);
  std::vector<double> jac(dim * dim, 0.0);
  for (int i = 1; i <= order; ++i) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      const std::size_t r = static_cast<std::size_t>(2 * i - 2), c = static_cast<std::size_t>(2 * PFJ.JCOL[e] - 2);
      jac[r * dim + c] = PFJ.JO11[e];
      jac[r * dim + c + 1] = PFJ.JO12[e];
      jac[(r + 1) * dim + c] = PFJ.JO21[e];
      jac[(r + 1) * dim + c + 1] = PFJ.JO22[e];
    }
  }
  auto row_holds = [&](int k, int comp) {
    if (k > n) return comp == 0;
    return comp == 0 ? row1_eq(BUS[k].TIPO) : row2_eq(BUS[k].TIPO);
  };
  auto col_unknown = [&](int k, int comp) {
    if (k > n) return comp == 0;
    return comp == 0 ? col1_unknown(BUS[k].TIPO) : col2_unknown(BUS[k].TIPO);
  };
  const Saved s0 = save();
  const double h = 1e-6;
  int compared = 0;
  for (int k = 1; k <= order; ++k) {
    for (int comp = 0; comp < 2; ++comp) {
      if (!col_unknown(k, comp)) continue;
      perturb(k, comp, h);
      const std::vector<double> up = mismatch(order);
      restore(s0);
      perturb(k, comp, -h);
      const std::vector<double> dn = mismatch(order);
      restore(s0);
      const std::size_t col = static_cast<std::size_t>(2 * k - 2 + comp);
      for (int r = 1; r <= order; ++r) {
        for (int rc = 0; rc < 2; ++rc) {
          if (!row_holds(r, rc)) continue;
          const std::size_t row = static_cast<std::size_t>(2 * r - 2 + rc);
          const double fd = -(up[row] - dn[row]) / (2.0 * h);
          const double an = jac[row * dim + col];
          EXPECT_NEAR(an, fd, 1e-6 * std::max(1.0, std::fabs(fd)))
              << sc.name << ": row " << r << "." << rc + 1 << " (code " << (r <= n ? BUS[r].TIPO : -1) << "), column "
              << k << "." << comp + 1 << " (code " << (k <= n ? BUS[k].TIPO : -1) << ")";
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 50) << sc.name;
  BRANCH_FLOWS_COMPUTE(L_TRUE);
}

std::vector<Scenario> every_code_scenarios() {
  return {
      {"load and generator buses", {3, 2, 0, 10, 0, 0, 2, 0}, [] {}},
      {"buses held by two tap changers",
       {3, 2, 0, 4, 0, 0, 2, 0},
       [] {
         tap_control(4, 4);
         tap_control(5, 4);
       }},
      {"generators sharing a remote bus",
       {3, 0, 2, 0, 5, 6, 5, 5},
       [] {
         gen_chain(6, {5, 7});
         gen_chain(3, {8});
       }},
      {"controllers at their limits",
       {7, 0, 17, 0, 5, 16, 5, 15},
       [] {
         gen_chain(6, {5, 7});
         gen_chain(3, {8});
       }},
      {"area interchange", {3, 2, 0, 0, 0, 8, 9, 0}, [] {}},
      {"area swings with remote control",
       {3, 13, 0, 6, 5, 18, 5, 0},
       [] {
         gen_chain(4, {2});
         gen_chain(6, {5, 7});
       }},
      {"switched shunts", {3, 2, 11, 14, 12, 12, 0, 0}, [] { shunt_chain(4, {5, 6}); shunt_chain(3, {3}); }},
      {"phase shifters and a tap-changing tie",
       {3, 2, 0, 4, 0, 8, 0, 0},
       [] {
         tap_control(5, 4);
         shift_control(8);
         shift_control(2);
       }},
      {"out-of-service and unassigned codes", {3, 2, 0, 20, 0, 0, 1, 0}, [] {
         BUS[4].STATUS = L_FALSE;
         BRANCH_PREPARE_SOLUTION();
       }},
  };
}

void set_up(const Scenario& sc) {
  base_case();
  next_gen_entry = 0;
  next_sht_entry = 0;
  for (int i = 1; i <= 8; ++i) BUS[i].TIPO = sc.codes[static_cast<std::size_t>(i - 1)];
  sc.setup();
}

TEST(NewtonJacobian, MatchesFiniteDifferencesForEveryCode) {
  for (const Scenario& sc : every_code_scenarios()) {
    set_up(sc);
    check_against_differences(sc);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// One Newton step's linear system on the present state: the Jacobian built
// (in place when it may; fresh: analysed afresh through the store), a fixed
// right-hand side, the solve into X1/X2. Returns the order; in_place counts
// the builds made in place.
int newton_step(bool fresh, std::int64_t& in_place, int& status) {
  HVDC_DC_NETWORK_SOLVE(0);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  LOAD_EVAL_ALL_BUSES();
  PFJ_ANALYSE_EVERY_TIME = fresh;
  const std::int64_t before = PFJ_IN_PLACE_BUILDS;
  int order = 0;
  PF_JACOBIAN_BUILD(order);
  in_place = PFJ_IN_PLACE_BUILDS - before;
  for (int k = 1; k <= order; ++k) PFJ_RHS_SET(k, 1.0 + 0.1 * k, 0.5 - 0.07 * k);
  int rows = 0, columns = 0;
  PFJ_FACTOR_SOLVE(status, rows, columns, 1, L_TRUE);
  PFJ_ANALYSE_EVERY_TIME = false;
  return order;
}

// The case of the kept-list tests: the base case with its codes, a tap
// changer on 3-4 holding bus 4, and the store allocated.
void tap_held_case() {
  base_case();
  next_gen_entry = 0;
  next_sht_entry = 0;
  const std::vector<int> codes = {3, 2, 0, 4, 0, 0, 2, 0};
  for (int i = 1; i <= 8; ++i) BUS[i].TIPO = codes[static_cast<std::size_t>(i - 1)];
  tap_control(4, 4);
  int s = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  ASSERT_EQ(s, 0);
}

// One Newton step's solution as bit patterns (the sign of zero included).
std::vector<std::uint64_t> step_bits(bool fresh, std::int64_t& in_place) {
  int status = 0;
  const int order = newton_step(fresh, in_place, status);
  EXPECT_EQ(status, 0);
  std::vector<std::uint64_t> x;
  for (int k = 1; k <= order; ++k) {
    x.push_back(std::bit_cast<std::uint64_t>(PFJ.X1[k]));
    x.push_back(std::bit_cast<std::uint64_t>(PFJ.X2[k]));
  }
  return x;
}

// A build written in place into the kept factor solves bit for bit as one
// made through the store and analysed afresh, for every code: at the state
// of the recorded build, after the state moved (same blocks, new values),
// after a branch opened and after another one opened instead (other blocks:
// made through the store again).
TEST(NewtonJacobian, InPlaceBuildSolvesBitForBitAsTheStore) {
  struct Solved {
    int status = 0;
    std::vector<std::uint64_t> bits;  // X1, X2 of every row, sign of zero included
  };
  auto solve = [](bool fresh, bool expect_in_place, const char* name, const char* step) {
    Solved out;
    std::int64_t in_place = 0;
    const int order = newton_step(fresh, in_place, out.status);
    EXPECT_EQ(in_place, expect_in_place ? 1 : 0) << name << ", " << step;
    for (int k = 1; k <= order; ++k) {
      out.bits.push_back(std::bit_cast<std::uint64_t>(PFJ.X1[k]));
      out.bits.push_back(std::bit_cast<std::uint64_t>(PFJ.X2[k]));
    }
    return out;
  };
  auto same = [](const Solved& a, const Solved& b, const char* name, const char* step) {
    EXPECT_EQ(a.status, b.status) << name << ", " << step;
    EXPECT_EQ(a.bits, b.bits) << name << ", " << step;
  };
  for (const Scenario& sc : every_code_scenarios()) {
    set_up(sc);
    int s = 0;
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
    const Solved recorded = solve(true, false, sc.name, "recorded");
    same(solve(false, true, sc.name, "same state"), recorded, sc.name, "same state");
    for (int i = 1; i <= 8; ++i) {
      BUS[i].UM *= 1.0 + 0.01 * i;
      BUS[i].U2 = BUS[i].UM * BUS[i].UM;
      BUS[i].UA += 0.5 * i;
    }
    const Solved moved = solve(false, true, sc.name, "state moved");
    same(moved, solve(true, false, sc.name, "state moved, fresh"), sc.name, "state moved");
    BRANCH[9].BRKF = L_FALSE;  // 7-8, away from the bus some scenarios take out of service
    const Solved opened = solve(false, false, sc.name, "branch opened");
    same(opened, solve(true, false, sc.name, "branch opened, fresh"), sc.name, "branch opened");
    // Another line opened instead: as many blocks as before, in other places.
    BRANCH[9].BRKF = L_TRUE;
    BRANCH[10].BRKF = L_FALSE;  // 5-8
    const Solved swapped = solve(false, false, sc.name, "other branch opened");
    same(swapped, solve(true, false, sc.name, "other branch opened, fresh"), sc.name, "other branch opened");
    PFJ_FREE(s, L_TRUE);
  }
}

// Within one Newton solution the kept list of branch ends is checked
// against the branches that may move alone. A tap changer released within
// the solution, and a line opened between two solutions, each make the
// build leave the list: the step then equals one through the store analysed
// afresh, where a build from the stale list would keep the old blocks.
TEST(NewtonJacobian, KeptBranchEndsFollowControlsWithinASolutionAndOutagesBetweenSolutions) {
  auto step = [](bool fresh, std::int64_t& in_place) {
    int status = 0;
    const int order = newton_step(fresh, in_place, status);
    EXPECT_EQ(status, 0);
    std::vector<double> x;
    for (int k = 1; k <= order; ++k) {
      x.push_back(PFJ.X1[k]);
      x.push_back(PFJ.X2[k]);
    }
    return x;
  };
  tap_held_case();
  int s = 0;
  std::int64_t in_place = 0;
  {
    const BranchTermsScope terms;
    const PfJacobianSolutionScope solution;
    ASSERT_NE(branch_terms_in_use(), nullptr);
    step(true, in_place);  // recorded
    const std::vector<double> again = step(false, in_place);
    EXPECT_EQ(in_place, 1) << "the same state within the solution";
    EXPECT_EQ(again, step(true, in_place));
    // The tap changer on branch 4 released: bus 4 loses its tap column.
    BRANCH[4].TIPO = BRANCH_CTL_RELEASED;
    BRANCH[4].CTLBUSIDX = 0;
    BUS[4].TIPO = 0;
    BUS[4].TAPCNTRL = 0;
    const std::vector<double> released = step(false, in_place);
    EXPECT_EQ(in_place, 0) << "tap changer released";
    EXPECT_EQ(released, step(true, in_place)) << "tap changer released";
  }
  // The next solution, after a line was opened between the two.
  BRANCH[9].BRKF = L_FALSE;  // 7-8
  {
    const BranchTermsScope terms;
    const PfJacobianSolutionScope solution;
    const std::vector<double> opened = step(false, in_place);
    EXPECT_EQ(in_place, 0) << "line opened between solutions";
    EXPECT_EQ(opened, step(true, in_place)) << "line opened between solutions";
  }
  // A third solution, nothing changed: the list recorded in the second one
  // is checked whole at the first build and serves it.
  {
    const BranchTermsScope terms;
    const PfJacobianSolutionScope solution;
    for (int k = 0; k < 2; ++k) {
      const std::vector<double> kept = step(false, in_place);
      EXPECT_EQ(in_place, 1) << "unchanged, build " << k;
      EXPECT_EQ(kept, step(true, in_place)) << "unchanged, build " << k;
    }
  }
  PFJ_FREE(s, L_TRUE);
}

// The first build of a solution checks the kept list of branch ends against
// every branch: one that may move against its record, the others against
// their packed terms. A change between two solutions that adds or drops a
// tap column, or a block, must make the build leave the list; a control
// state that adds neither keeps it. Each build is compared bit for bit with
// one through the store analysed afresh.
TEST(NewtonJacobian, KeptBranchEndsCheckedAtTheFirstBuildOfEachSolution) {
  struct Change {
    const char* name;
    std::function<void()> apply;
    bool kept;  // the list serves the next solution
  };
  const std::vector<Change> changes = {
      {"nothing", [] {}, true},
      {"tap changer 3-4 released",
       [] {
         BRANCH[4].TIPO = BRANCH_CTL_RELEASED;
         BRANCH[4].CTLBUSIDX = 0;
         BUS[4].TIPO = 0;
         BUS[4].TAPCNTRL = 0;
       },
       false},
      {"transformer 4-5 given tap control of bus 4", [] { tap_control(5, 4); }, false},
      {"line 7-8 opened", [] { BRANCH[9].BRKF = L_FALSE; }, false},
      {"line 5-8 opened at its to end", [] { BRANCH[10].BRKT = L_FALSE; }, false},
      {"line 2-3 released from a control it never had", [] { BRANCH[3].TIPO = BRANCH_CTL_RELEASED; }, true},
  };
  const auto step = step_bits;
  for (const Change& c : changes) {
    tap_held_case();
    int s = 0;
    std::int64_t in_place = 0;
    {
      const BranchTermsScope terms;
      const PfJacobianSolutionScope solution;
      step(true, in_place);  // recorded
    }
    c.apply();
    {
      const BranchTermsScope terms;
      const PfJacobianSolutionScope solution;
      const std::int64_t kept_before = PFJ_KEPT_ENDS_BUILDS;
      const std::vector<std::uint64_t> first = step(false, in_place);
      EXPECT_EQ(PFJ_KEPT_ENDS_BUILDS - kept_before, c.kept ? 1 : 0) << c.name;
      EXPECT_EQ(first, step(true, in_place)) << c.name;
    }
    PFJ_FREE(s, L_TRUE);
  }
}

// While outaged branches keep their blocks (the held run of outages), the
// kept list serves a build whichever branch is open, and the branches open
// now give zero blocks. Which ones are open is taken at the list's check
// of each build: an outage moved to another branch between solutions, or
// between builds outside a solution, must show at once. Every build is
// compared bit for bit with one through the store analysed afresh.
TEST(NewtonJacobian, KeptBranchEndsFollowWhichBranchIsOpenWhileOutagesKeepTheirBlocks) {
  const auto step = step_bits;
  tap_held_case();
  const bool kept_open = PFJ_KEEP_OPEN_BRANCHES;
  PFJ_KEEP_OPEN_BRANCHES = true;
  int s = 0;
  struct Outage {
    const char* name;
    int branch;        // opened at its from end for the solution, 0 none
    bool in_solution;  // within a Newton solution's scopes, or outside any
  };
  // 9: 7-8, 10: 5-8. The first row records the list (with branch 9 open).
  const std::vector<Outage> outages = {
      {"record, 9 open", 9, true},    {"10 open instead", 10, true}, {"none open", 0, true},
      {"9 open again", 9, true},      {"10 open, no solution", 10, false}, {"9 open, no solution", 9, false},
      {"10 open, solution after", 10, true},
  };
  std::int64_t in_place = 0;
  for (std::size_t k = 0; k < outages.size(); ++k) {
    const Outage& o = outages[k];
    BRANCH[9].BRKF = L_TRUE;
    BRANCH[10].BRKF = L_TRUE;
    if (o.branch != 0) BRANCH[o.branch].BRKF = L_FALSE;
    std::optional<BranchTermsScope> terms;
    std::optional<PfJacobianSolutionScope> solution;
    if (o.in_solution) {
      terms.emplace();
      solution.emplace();
    }
    if (k == 0) step(true, in_place);
    // Two kept builds: the first checks the whole list, the second (within a
    // solution) the branches that may move alone; then the fresh one, which
    // records the list again for the next row.
    std::vector<std::uint64_t> kept[2];
    for (int b = 0; b < 2; ++b) {
      kept[b] = step(false, in_place);
      EXPECT_EQ(in_place, 1) << o.name << ", build " << b;
    }
    const std::vector<std::uint64_t> fresh = step(true, in_place);
    EXPECT_EQ(kept[0], fresh) << o.name << ", first build";
    EXPECT_EQ(kept[1], fresh) << o.name << ", second build";
  }
  BRANCH[9].BRKF = L_TRUE;
  BRANCH[10].BRKF = L_TRUE;
  PFJ_KEEP_OPEN_BRANCHES = kept_open;
  PFJ_FREE(s, L_TRUE);
}

// The same on the public cases, with two generators holding a load bus's
// voltage: in place at the recorded state and after the state moved, through
// the store after a line opened, and bit for bit as a fresh analysis each time.
TEST(NewtonJacobian, InPlaceBuildOfPublicCasesSolvesAsTheStore) {
  const auto solved = step_bits;
  for (const char* file : {"/ieee57cdf.iee", "/ieee118cdf.iee"}) {
    build_cdf(read_cdf(std::string(KELVORA_TEST_DATA) + file), false);
    std::vector<int> gens;
    int load_bus = 0;
    for (int i = 1; i <= BUS.count(); ++i) {
      if (BUS[i].TB == 0 && load_bus == 0) load_bus = i;
      if (BUS[i].TB == 2 && gens.size() < 2) gens.push_back(i);
    }
    for (const int g : gens) regulate(g, load_bus);
    int st = 0;
    BUS_INIT_EQ_CODES(st, L_FALSE, 1);
    ASSERT_EQ(st, 0);
    std::int64_t in_place = 0;
    {
      const BranchTermsScope terms;
      const PfJacobianSolutionScope solution;
      const std::vector<std::uint64_t> recorded = solved(true, in_place);
      EXPECT_EQ(solved(false, in_place), recorded) << file;
      EXPECT_EQ(in_place, 1) << file << ": the recorded state";
      for (int i = 1; i <= BUS.count(); i += 3) {
        BUS[i].UA += 0.01 * (i % 4);
        if (BUS[i].TIPO == eq::LOAD) {
          BUS[i].UM *= 1.0 - 0.002 * (i % 5);
          BUS[i].U2 = BUS[i].UM * BUS[i].UM;
        }
      }
      const std::vector<std::uint64_t> moved = solved(false, in_place);
      EXPECT_EQ(in_place, 1) << file << ": the state moved";
      EXPECT_EQ(moved, solved(true, in_place)) << file << ": the state moved";
    }
    BRANCH[5].BRKF = L_FALSE;
    {
      const BranchTermsScope terms;
      const PfJacobianSolutionScope solution;
      const std::vector<std::uint64_t> opened = solved(false, in_place);
      EXPECT_EQ(in_place, 0) << file << ": a line opened";
      EXPECT_EQ(opened, solved(true, in_place)) << file << ": a line opened";
    }
    int s = 0;
    PFJ_FREE(s, L_TRUE);
  }
}

// The assembly keeps the block pattern structurally symmetric and gives
// every row its diagonal block; the order counts the phase-shifter rows.
TEST(NewtonJacobian, PatternSymmetricWithDiagonalAndShifterRows) {
  base_case();
  for (int i = 1; i <= 8; ++i) BUS[i].TIPO = i == 1 ? 3 : 0;
  shift_control(8);
  shift_control(2);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  int order = 0;
  PF_JACOBIAN_BUILD(order);
  EXPECT_EQ(order, 10);
  auto has = [](int i, int j) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      if (PFJ.JCOL[e] == j) return true;
    }
    return false;
  };
  for (int i = 1; i <= order; ++i) {
    EXPECT_TRUE(has(i, i)) << "row " << i;
    int last = 0;
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      EXPECT_GT(PFJ.JCOL[e], last) << "row " << i << " not in column order";
      last = PFJ.JCOL[e];
      EXPECT_TRUE(has(PFJ.JCOL[e], i)) << "block (" << i << "," << PFJ.JCOL[e] << ") without its transpose";
    }
  }
  // The swing bus row is the identity, and its columns are empty in other rows.
  for (int e = PFJ.POINT[1]; e != 0; e = PFJ.LINK[e]) {
    const bool diag = PFJ.JCOL[e] == 1;
    EXPECT_EQ(PFJ.JO11[e], diag ? 1.0 : 0.0);
    EXPECT_EQ(PFJ.JO22[e], diag ? 1.0 : 0.0);
  }
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

// The DC-pole block masks by the codes of the two terminals (the example of
// a rectifier that holds its own voltage).
TEST(NewtonJacobian, DcPoleTermsMaskedByTerminalCodes) {
  base_case();
  for (int i = 1; i <= 8; ++i) BUS[i].TIPO = 0;
  BUS[2].TIPO = 2;
  PFJ_CLEAR();
  const double d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PF_JAC_DCLINK_POLE_TERMS(2, 3, d);
  auto block = [](int i, int j) {
    for (int e = PFJ.POINT[i]; e != 0; e = PFJ.LINK[e]) {
      if (PFJ.JCOL[e] == j) return std::vector<double>{PFJ.JO11[e], PFJ.JO12[e], PFJ.JO21[e], PFJ.JO22[e]};
    }
    return std::vector<double>{};
  };
  EXPECT_EQ(block(2, 2), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(block(2, 3), (std::vector<double>{0, 3, 0, 0}));
  EXPECT_EQ(block(3, 2), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(block(3, 3), (std::vector<double>{0, 5, 0, 6}));
  int s = 0;
  PFJ_FREE(s, L_TRUE);
}

}  // namespace
}  // namespace kelvora
