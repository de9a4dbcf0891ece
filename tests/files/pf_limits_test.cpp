// Newton power flows with generator reactive limits on hard starting points.
// A point the program calls a solution is checked here on the network
// equations formed from the file's own data: every bus meets its schedule,
// every generator stays within its reactive range, and a generator that does
// not hold its set voltage sits at a limit on the side that explains it (at
// its upper limit below the set voltage, at its lower limit above it). A
// small polar Newton of the test's own, with the same limit switching on a
// dense solve, must accept that point as its own solution.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cdf_reference.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_slots.h"
#include "files_test_support.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "steady/pfctg_solve.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"

namespace kelvora::filestest {
namespace {

constexpr double TOL = 1e-6;  // pu, well below the printed precision

enum Kind { LOAD_BUS, HOLDS_VOLTAGE, AT_UPPER, AT_LOWER, SWING };

struct Point {
  std::vector<cplx> v;     // by position in the file's bus list
  std::vector<Kind> kind;  // what each bus does at this point
};

// Constant-power loads, which turn into constant impedance below vmin
// (the option sets' load voltage threshold).
double load_factor(double v, double vmin) { return v < vmin ? v * v / (vmin * vmin) : 1.0; }

double qmax_pu(const CdfCase& c, const CdfBus& b) { return b.qmax / c.base; }
double qmin_pu(const CdfCase& c, const CdfBus& b) { return b.qmin / c.base; }

// Checks that v solves the case with branch `out` left out, the generators'
// reactive limits enforced; returns what each bus does, or fails the test.
Point check_solution(const Net& net, const std::vector<cplx>& v, int out, double vmin) {
  const CdfCase& c = net.c;
  const std::vector<cplx> inj = net.injections(v, out);
  Point p{v, std::vector<Kind>(static_cast<std::size_t>(net.n), LOAD_BUS)};
  for (int k = 0; k < net.n; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const CdfBus& b = c.buses[kk];
    const cplx s = v[kk] * std::conj(inj[kk]);
    const double vm = std::abs(v[kk]);
    const double vs = b.vspec > 0.0 ? b.vspec : b.v;
    const double f = load_factor(vm, vmin);
    if (b.type == 3) {
      p.kind[kk] = SWING;
      EXPECT_NEAR(vm, vs, TOL) << "swing bus " << b.number;
      continue;
    }
    EXPECT_NEAR(s.real(), (b.pg - f * b.pl) / c.base, TOL) << "P at bus " << b.number;
    if (b.type != 2) {
      EXPECT_NEAR(s.imag(), (b.qg - f * b.ql) / c.base, TOL) << "Q at bus " << b.number;
      continue;
    }
    const double qg = s.imag() + f * b.ql / c.base;
    EXPECT_LE(qg, qmax_pu(c, b) + TOL) << "generator above its upper limit at bus " << b.number;
    EXPECT_GE(qg, qmin_pu(c, b) - TOL) << "generator below its lower limit at bus " << b.number;
    if (std::fabs(vm - vs) <= TOL) {
      p.kind[kk] = HOLDS_VOLTAGE;
    } else if (std::fabs(qg - qmax_pu(c, b)) <= TOL) {
      p.kind[kk] = AT_UPPER;
      EXPECT_LT(vm, vs) << "generator at its upper limit above its set voltage, bus " << b.number;
    } else {
      p.kind[kk] = AT_LOWER;
      EXPECT_NEAR(qg, qmin_pu(c, b), TOL) << "generator off its set voltage and off its limits, bus " << b.number;
      EXPECT_GT(vm, vs) << "generator at its lower limit below its set voltage, bus " << b.number;
    }
  }
  return p;
}

// Polar Newton (Jacobian by central differences, dense solve) with the usual
// limit switching between solutions: a generator beyond a limit is held at
// it, one at a limit whose voltage crossed its set value holds voltage
// again. Every load and every scheduled generation is taken `scale` times,
// the swing making up the balance. Returns false when an inner solution
// fails or the switching does not settle.
bool reference_with_limits(const Net& net, Point& p, int out, double vmin, double scale = 1.0) {
  const CdfCase& c = net.c;
  const int n = net.n;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> theta, mag;
    for (int k = 0; k < n; ++k) {
      const Kind kd = p.kind[static_cast<std::size_t>(k)];
      if (kd == SWING) continue;
      theta.push_back(k);
      if (kd != HOLDS_VOLTAGE) mag.push_back(k);
    }
    auto q_sched = [&](int k, double vm) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
      const Kind kd = p.kind[static_cast<std::size_t>(k)];
      const double qg = kd == AT_UPPER ? qmax_pu(c, b) : kd == AT_LOWER ? qmin_pu(c, b) : scale * b.qg / c.base;
      return qg - scale * load_factor(vm, vmin) * b.ql / c.base;
    };
    const std::size_t m = theta.size() + mag.size();
    auto residual = [&](const std::vector<cplx>& vv) {
      const std::vector<cplx> inj = net.injections(vv, out);
      std::vector<double> f(m);
      std::size_t row = 0;
      for (int k : theta) {
        const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
        const cplx x = vv[static_cast<std::size_t>(k)];
        f[row++] = (x * std::conj(inj[static_cast<std::size_t>(k)])).real() -
                   scale * (b.pg - load_factor(std::abs(x), vmin) * b.pl) / c.base;
      }
      for (int k : mag) {
        const cplx x = vv[static_cast<std::size_t>(k)];
        f[row++] = (x * std::conj(inj[static_cast<std::size_t>(k)])).imag() - q_sched(k, std::abs(x));
      }
      return f;
    };
    auto moved = [&](const std::vector<cplx>& vv, std::size_t var, double h) {
      return moved_polar(vv, theta, mag, var, h);
    };
    for (int k = 0; k < n; ++k) {
      const CdfBus& b = c.buses[static_cast<std::size_t>(k)];
      auto& x = p.v[static_cast<std::size_t>(k)];
      const Kind kd = p.kind[static_cast<std::size_t>(k)];
      if (kd == HOLDS_VOLTAGE || kd == SWING) x = std::polar(b.vspec > 0.0 ? b.vspec : b.v, std::arg(x));
    }
    bool solved = false;
    for (int it = 0; it < 30 && !solved; ++it) {
      std::vector<double> f = residual(p.v);
      double worst = 0.0;
      for (double x : f) worst = std::max(worst, std::fabs(x));
      if (worst < 1e-12) {
        solved = true;
        break;
      }
      std::vector<std::vector<double>> jac(m, std::vector<double>(m));
      for (std::size_t var = 0; var < m; ++var) {
        const std::vector<double> fp = residual(moved(p.v, var, 1e-7));
        const std::vector<double> fm = residual(moved(p.v, var, -1e-7));
        for (std::size_t row = 0; row < m; ++row) jac[row][var] = (fp[row] - fm[row]) / 2e-7;
      }
      if (!dense_solve(jac, f)) return false;
      for (std::size_t var = 0; var < m; ++var) p.v = moved(p.v, var, -f[var]);
    }
    if (!solved) return false;
    const std::vector<cplx> inj = net.injections(p.v, out);
    bool changed = false;
    for (int k = 0; k < n; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const CdfBus& b = c.buses[kk];
      if (b.type != 2) continue;
      const double vm = std::abs(p.v[kk]), vs = b.vspec > 0.0 ? b.vspec : b.v;
      const double qg = (p.v[kk] * std::conj(inj[kk])).imag() + scale * load_factor(vm, vmin) * b.ql / c.base;
      Kind next = p.kind[kk];
      if (next == HOLDS_VOLTAGE && qg > qmax_pu(c, b) + 1e-9) next = AT_UPPER;
      if (next == HOLDS_VOLTAGE && qg < qmin_pu(c, b) - 1e-9) next = AT_LOWER;
      if ((next == AT_UPPER && p.kind[kk] == AT_UPPER && vm > vs) || (next == AT_LOWER && p.kind[kk] == AT_LOWER && vm < vs)) {
        next = HOLDS_VOLTAGE;
      }
      changed = changed || next != p.kind[kk];
      p.kind[kk] = next;
    }
    if (!changed) return true;
  }
  return false;
}

// The largest scale of the case's loads and generation at which the
// reference finds a solution with limits: a continuation of its own from no
// load, each point started from the last, the step halved where the next
// point has no solution. Branch `out` is left out throughout.
double loadability(const Net& net, int out, double vmin) {
  const CdfCase& c = net.c;
  Point p;
  for (const CdfBus& b : c.buses) {
    p.v.push_back(b.type >= 2 ? cplx(b.vspec > 0.0 ? b.vspec : b.v, 0.0) : cplx(1.0, 0.0));
    p.kind.push_back(b.type == 3 ? SWING : b.type == 2 ? HOLDS_VOLTAGE : LOAD_BUS);
  }
  double scale = 0.0, step = 0.1;
  while (step > 1e-5 && scale < 1.0) {
    Point next = p;
    const double to = std::min(1.0, scale + step);
    if (reference_with_limits(net, next, out, vmin, to)) {
      scale = to;
      p = next;
    } else {
      step *= 0.5;
    }
  }
  return scale;
}

std::vector<cplx> program_voltages(const CdfCase& c) {
  std::vector<cplx> v;
  for (const CdfBus& b : c.buses) {
    const int i = BUS_FIND_INDEX(EXTNUM{b.number, 0});
    v.push_back(std::polar(BUS[i].UM, BUS[i].UA));
  }
  return v;
}

int branch_position(const CdfCase& c, int from, int to) {
  for (int e = 0; e < static_cast<int>(c.branches.size()); ++e) {
    const CdfBranch& br = c.branches[static_cast<std::size_t>(e)];
    if (br.from == from && br.to == to) return e;
  }
  return -1;
}

// The file's text without the branch records from-to.
std::string without_branch(const std::string& text, int from, int to) {
  std::istringstream in(text);
  std::string line, out;
  enum { BEFORE, INSIDE, AFTER } at = BEFORE;
  while (std::getline(in, line)) {
    if (at == INSIDE && line.rfind("-999", 0) == 0) at = AFTER;
    if (at == INSIDE && static_cast<int>(pftest::field(line, 0, 4)) == from &&
        static_cast<int>(pftest::field(line, 5, 4)) == to) {
      continue;
    }
    if (at == BEFORE && line.rfind("BRANCH DATA", 0) == 0) at = INSIDE;
    out += line + "\n";
  }
  return out;
}

class ReactiveLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    // As reading the parameter file leaves it: the working set is the normal one.
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    RUN_STOP_FLAG.store(L_FALSE);
  }
  void TearDown() override {
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
  }
  void open(const std::string& file) {
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network, true), 0);
    int s = 0;
    PFJ_FREE(s, L_TRUE);
    PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
    ASSERT_EQ(s, 0);
  }
  static void newton() {
    int s = 0;
    PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
    ASSERT_EQ(s, 0);
  }
};

// IEEE 14 with line 1-2 out and the generators' reactive limits on: the
// outage leaves ten buses near 0.8 pu with the generators at their upper
// limits. The contingency run reaches that point from the base solution;
// a plain run on the network without the line, started from the file's
// voltages (which are the base solution), must reach the same point.
TEST_F(ReactiveLimits, Ieee14WithoutLineOneTwoSolvesFromTheBaseSolution) {
  const std::string file = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  const CdfCase c = pftest::read_cdf(file);
  const Net net(c);
  const int out = branch_position(c, 1, 2);
  ASSERT_GE(out, 0);
  PRM_MISMATCH_TOL = 1e-8;

  // The outage in a contingency run on the whole case.
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0);
  int b12 = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (BRANCH[b].FROMBUS == EXTNUM{1, 0} && BRANCH[b].TOBUS == EXTNUM{2, 0}) b12 = b;
  }
  ASSERT_GT(b12, 0);
  int s = 0;
  PFCTG_RESET_COUNT();
  const int k = PFCTG_APPEND("OUT 1-2", s);
  PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, BRANCH[b12].FROMBUS, BRANCH[b12].TOBUS, BRANCH[b12].CKT, 0.0, 0.0, s);
  ASSERT_EQ(s, 0);
  int status = 0, branch = 0, bus = 0;
  double loading = 0.0, margin = 0.0;
  PFCTG_RUN_ONE(status, loading, branch, margin, bus, k, false, false, 2);
  ASSERT_EQ(status, 0);
  // The contingency option set's loads turn into impedances below its
  // voltage threshold; the plain run below is given the same loads.
  const double vmin = PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P;
  const Point outage = check_solution(net, program_voltages(c), out, vmin);
  CASE_STATE_RESTORE(2);
  int low = 0, limited = 0;
  for (std::size_t q = 0; q < outage.v.size(); ++q) {
    if (std::abs(outage.v[q]) < 0.85) ++low;
    if (outage.kind[q] == AT_UPPER) ++limited;
  }
  EXPECT_GE(low, 10);
  EXPECT_GE(limited, 2);
  Point ref = outage;
  ASSERT_TRUE(reference_with_limits(net, ref, out, vmin));
  for (std::size_t q = 0; q < ref.v.size(); ++q) {
    EXPECT_EQ(ref.kind[q], outage.kind[q]) << "bus " << c.buses[q].number;
    EXPECT_NEAR(std::abs(ref.v[q] - outage.v[q]), 0.0, 1e-7) << "bus " << c.buses[q].number;
  }

  // The same network read from a file without the line.
  const auto cut = temp_path("ieee14_without_1_2.iee");
  spill(cut, without_branch(slurp(file), 1, 2));
  ASSERT_NO_FATAL_FAILURE(open(cut.string()));
  ASSERT_EQ(BRANCH_COUNT, static_cast<int>(c.branches.size()) - 1);
  PF_SETTINGS[PF_SET_NORMAL].VCONST_P = vmin;
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0) << "mismatch " << PF_RESULT_MISMATCH << " after " << PF_RESULT_ITERATIONS;
  EXPECT_LE(PF_RESULT_MISMATCH, 1e-8);
  const Point plain = check_solution(net, program_voltages(c), out, vmin);
  for (std::size_t q = 0; q < ref.v.size(); ++q) {
    EXPECT_EQ(plain.kind[q], ref.kind[q]) << "bus " << c.buses[q].number;
    EXPECT_NEAR(std::abs(plain.v[q] - ref.v[q]), 0.0, 1e-6) << "bus " << c.buses[q].number;
  }
}

// The same network with the normal option set's loads, constant power down
// to a tenth of a volt, has no solution with the generators' limits: the
// reference's own continuation from no load ends at 97.8 % of the case's
// loads and generation (with the contingency set's loads it reaches the
// whole case). The reference Newton with limit switching finds no solution
// from the contingency's point either, and the program must not find one.
// Its solve ends not converged, at a mismatch no larger than that of the
// point it started from (the file's voltages), after every attempt.
// What a solve starts from and can change, at the head of each attempt's
// first pass.
std::vector<std::vector<double>> starts_seen;
void record_start(int k) {
  if (k != 0) return;
  std::vector<double> v;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    v.insert(v.end(), {b.UM, b.UA, b.BSHT, static_cast<double>(b.TIPO), GEN[i].PG, GEN[i].QG, GEN[i].KPG,
                       LOAD[i].PC, LOAD[i].QC});
  }
  for (int e = 1; e <= BRANCH_COUNT; ++e) {
    const BRANCH_REC& r = BRANCH[e];
    v.insert(v.end(), {r.TAP, r.DEF, static_cast<double>(r.TIPO), static_cast<double>(r.ACTIVE)});
  }
  starts_seen.push_back(std::move(v));
}

TEST_F(ReactiveLimits, Ieee14WithoutLineOneTwoAtConstantPowerHasNoSolution) {
  const std::string file = std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee";
  const CdfCase c = pftest::read_cdf(file);
  const Net net(c);
  const int out = branch_position(c, 1, 2);
  ASSERT_GE(out, 0);
  const double vmin = PF_SETTINGS[PF_SET_NORMAL].VCONST_P;
  ASSERT_LT(vmin, 0.5);
  const double limit = loadability(net, out, vmin);
  EXPECT_GT(limit, 0.97);
  EXPECT_LT(limit, 0.985);
  EXPECT_EQ(loadability(net, out, PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P), 1.0);

  // The contingency's point, and the reference from there with these loads.
  const auto cut = temp_path("ieee14_without_1_2.iee");
  spill(cut, without_branch(slurp(file), 1, 2));
  PRM_MISMATCH_TOL = 1e-8;
  PF_SETTINGS[PF_SET_NORMAL].VCONST_P = PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P;
  ASSERT_NO_FATAL_FAILURE(open(cut.string()));
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0);
  Point p = check_solution(net, program_voltages(c), out, PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P);
  EXPECT_FALSE(reference_with_limits(net, p, out, vmin));

  // The file's voltages: the largest mismatch there, by the rows the solve uses.
  PF_SETTINGS[PF_SET_NORMAL].VCONST_P = vmin;
  PRM_MISMATCH_TOL = 1e-3;
  std::vector<cplx> v0;
  for (const CdfBus& b : c.buses) v0.push_back(std::polar(b.v, b.angle_deg * M_PI / 180.0));
  const std::vector<cplx> inj = net.injections(v0, out);
  double start = 0.0;
  for (std::size_t k = 0; k < v0.size(); ++k) {
    const CdfBus& b = c.buses[k];
    if (b.type == 3) continue;
    const cplx s = v0[k] * std::conj(inj[k]);
    start = std::max(start, std::fabs(s.real() - (b.pg - b.pl) / c.base));
    if (b.type != 2) start = std::max(start, std::fabs(s.imag() - (b.qg - b.ql) / c.base));
  }
  ASSERT_GT(start, 1.0);
  ASSERT_NO_FATAL_FAILURE(open(cut.string()));
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  starts_seen.clear();
  PF_PASS_HOOK = record_start;
  newton();
  PF_PASS_HOOK = nullptr;
  const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_EQ(PF_RESULT_CODE, 1);
  // Every later attempt starts from the very point the first started from.
  ASSERT_EQ(starts_seen.size(), 3U);
  EXPECT_EQ(starts_seen[0], starts_seen[1]);
  EXPECT_EQ(starts_seen[0], starts_seen[2]);
  // No attempt converges, so the outcome is the first attempt's: the
  // iteration limit on the scheduled injections' Jacobian.
  EXPECT_EQ(PF_RESULT_ITERATIONS, PF_SETTINGS[PF_SET_NORMAL].MAX_ITER + 1);
  EXPECT_LE(PF_RESULT_MISMATCH, start);
  EXPECT_TRUE(std::isfinite(PF_RESULT_MISMATCH));
  EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("may have no solution") != std::string::npos; }),
            lines.end());
}

// Every generator of the program's solution within its reactive range, and
// one off its set voltage at the limit that explains it.
void expect_generators_within_limits() {
  int limited = 0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    if (!IS_TRUE(b.STATUS) || (b.TB != 2 && b.TB != 3) || !(GEN[i].QMAX - GEN[i].QMIN > 1e-6)) continue;
    const double q = GEN[i].QG, tol = 1e-4;
    EXPECT_LE(q, GEN[i].QMAX + tol) << "bus " << EXTNUM_TO_TEXT(b.NUM).view();
    EXPECT_GE(q, GEN[i].QMIN - tol) << "bus " << EXTNUM_TO_TEXT(b.NUM).view();
    const int r = b.REGBUS > 0 ? b.REGBUS : i;
    const double dv = BUS[r].UM - BUS[r].VSPEC;
    if (std::fabs(dv) <= 1e-3) continue;
    ++limited;
    if (dv < 0.0) {
      EXPECT_NEAR(q, GEN[i].QMAX, tol) << "below its set voltage off its upper limit, bus " << EXTNUM_TO_TEXT(b.NUM).view();
    } else {
      EXPECT_NEAR(q, GEN[i].QMIN, tol) << "above its set voltage off its lower limit, bus " << EXTNUM_TO_TEXT(b.NUM).view();
    }
  }
  EXPECT_GT(limited, 0);
}

// A PSS/E case with every data category. Its solve with the limits on from
// the start is sent away by limits switched far from the solution; the
// equations without limits solve, and enforcing the limits from that
// solution reaches one with every generator within its range (the two
// solutions by hand, as users of such cases do). The default solve must
// find such a solution too (its switched shunts and rounded taps may settle
// on other steps).
TEST_F(ReactiveLimits, PsseSampleSolvesWithItsLimits) {
  const std::string file = std::string(KELVORA_TEST_DATA) + "/psse_sample_r30.r30";
  // The usual two solutions by hand: without limits, then with them from there.
  ASSERT_NO_FATAL_FAILURE(open(file));
  const int qlim = PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM;
  PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM = PF_SETTINGS[PF_SET_NORMAL].MAX_ITER + 1;
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0);
  PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM = qlim;
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0);
  expect_generators_within_limits();

  // One solution with the default options from the file's voltages.
  ASSERT_NO_FATAL_FAILURE(open(file));
  ASSERT_NO_FATAL_FAILURE(newton());
  ASSERT_EQ(PF_RESULT_CODE, 0) << "mismatch " << PF_RESULT_MISMATCH;
  EXPECT_LE(PF_RESULT_MISMATCH, PRM_MISMATCH_TOL);
  expect_generators_within_limits();
}

}  // namespace
}  // namespace kelvora::filestest
