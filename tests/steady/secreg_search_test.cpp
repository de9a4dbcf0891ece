// The edge search of the static security region on a five-bus case with
// three transfer groups and one line outage: along every direction the
// thermal crossing must lie where DC transfer factors of the outage network
// (a dense solve here) put the branch at its rating, and where a bisection of
// repeated AC power flows of the outage case finds it; the end of the secure
// stretch must lie at the last distance at which the outage case still
// solves (bisection of Newton solutions), within the edge resolution.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/case_slots.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "assessment/dsa_tasks.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "pf_case_fixture.h"
#include "platform/rt/rt.h"
#include "services/dispatch/cpf_tasks.h"
#include "steady/pfctg_solve.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"
#include "steady/cpf_secreg.h"
#include "files/ctg/ctg_file.h"
#include "steady/pfctg.h"
#include "steady/pfpart.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using namespace pftest;

constexpr double kRating = 250.0;   // MVA of the watched branch 2-4
constexpr int kWatched = 2;         // its index
constexpr int kOutage = 6;          // branch 2-3, the contingency's outage
constexpr double kTol = 20.0;       // edge resolution of the search, MW

// Bus 1 swing (G3), bus 2 (G1) and bus 3 (G2) generators holding 1.0 pu,
// loads at buses 4 and 5. Bus 3 reaches the rest through 3-5 and 2-3.
void region_case() {
  new_case(10, 10);
  add_bus(1, 3);
  add_bus(2, 2);
  add_bus(3, 2);
  add_bus(4, 0);
  add_bus(5, 0);
  add_gen(1, 4.0, 0.0, -9.0, 9.0, 10.0);
  add_gen(2, 1.0, 0.0, -9.0, 9.0, 4.0);
  add_gen(3, 1.0, 0.0, -9.0, 9.0, 6.0);
  add_load(4, 4.0, 0.2);
  add_load(5, 2.0, 0.2);
  add_branch(1, 4, 0.005, 0.08, 0.0);  // 1
  add_branch(2, 4, 0.005, 0.10, 0.0);  // 2 watched
  add_branch(3, 5, 0.005, 0.40, 0.0);  // 3
  add_branch(4, 5, 0.005, 0.10, 0.0);  // 4
  add_branch(1, 5, 0.005, 0.10, 0.0);  // 5
  add_branch(2, 3, 0.005, 0.20, 0.0);  // 6 the outage
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    BRANCH[b].NORMAL = 9999.0;
    BRANCH[b].MONITOR = TO_LOGICAL(b == kWatched);
  }
  BRANCH[kWatched].NORMAL = kRating;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].MONITOR = L_FALSE;
    BUS[i].VMIN = 0.9;
    BUS[i].VMAX = 1.1;
  }
  finish();
  int s = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  GROUP_CLEAR_ALL(s);
  const int groups[] = {0, 3, 1, 2, 0, 0};
  for (int b = 1; b <= 5; ++b) BUS_SET_GROUP(BUS_FIND_INDEX(EXTNUM{b, 0}), groups[b]);
  for (int g = 1; g <= 3; ++g) GROUP[g].NLISTB = 1;
  // The one contingency: the line 2-3 out.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvora_secreg_" + std::to_string(::getpid()) + ".ctg");
  std::ofstream(file) << "L2_3\n BRANCH 2 3 " << std::string(BRANCH[kOutage].CKT.view()) << "\n END\n";
  const int unit = rt::UNIT_FREE();
  ASSERT_EQ(rt::UNIT_OPEN(unit, file, rt::OpenMode::READ), rt::IOSTAT_OK);
  int last = 0, line = 0;
  PFCTG_FILE_READ(unit, last, s, line);
  rt::UNIT_CLOSE(unit);
  std::filesystem::remove(file);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(PFCTG_NUMBER, 1);
}

// Generation of buses 1..3 in MW.
std::array<double, 4> gen_mw() {
  std::array<double, 4> p{};
  for (int b = 1; b <= 3; ++b) p[static_cast<std::size_t>(b)] = GEN_GET_P(BUS_FIND_INDEX(EXTNUM{b, 0})) * 100.0;
  return p;
}

// ------------------------------------------------------------ DC reference

// DC flows of the outage network for bus injections p (MW, bus 1 the slack):
// B' theta = p by a dense solve.
std::vector<double> dc_flows(const std::array<double, 6>& p) {
  struct Line {
    int f, t;
    double x;
  };
  const Line lines[] = {{1, 4, 0.08}, {2, 4, 0.10}, {3, 5, 0.40}, {4, 5, 0.10}, {1, 5, 0.10}, {2, 3, 0.20}};
  constexpr int n = 4;  // unknown angles of buses 2..5
  double a[n][n + 1] = {};
  for (int k = 0; k < 6; ++k) {
    if (k + 1 == kOutage) continue;
    const Line& l = lines[k];
    const double y = 1.0 / l.x;
    const int i = l.f - 2, j = l.t - 2;
    if (i >= 0) a[i][i] += y;
    if (j >= 0) a[j][j] += y;
    if (i >= 0 && j >= 0) {
      a[i][j] -= y;
      a[j][i] -= y;
    }
  }
  for (int i = 0; i < n; ++i) a[i][n] = p[static_cast<std::size_t>(i + 2)] / 100.0;
  for (int c = 0; c < n; ++c) {
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  double th[6] = {};
  for (int r = n - 1; r >= 0; --r) {
    double v = a[r][n];
    for (int k = r + 1; k < n; ++k) v -= a[r][k] * th[k + 2];
    th[r + 2] = v / a[r][r];
  }
  std::vector<double> flows;
  for (const Line& l : lines) flows.push_back((th[l.f] - th[l.t]) / l.x * 100.0);
  return flows;
}

// The DC factor of the watched branch for one MW at G1 and at G2 (the slack
// G3 taking it up).
std::array<double, 2> dc_factors() {
  const std::array<double, 6> none{};
  std::array<double, 6> p1{}, p2{};
  p1[2] = 1.0;
  p2[3] = 1.0;
  const double f0 = dc_flows(none)[kWatched - 1];
  return {dc_flows(p1)[kWatched - 1] - f0, dc_flows(p2)[kWatched - 1] - f0};
}

// ------------------------------------------------------------ AC reference

// The outage case with G1 and G2 moved by t MW along angle a (degrees) from
// the operating point: solved, and the watched branch's loading in percent.
struct AcPoint {
  bool solved = false;
  double loading = 0.0;
};

AcPoint ac_point(double t, double angle) {
  CASE_STATE_RESTORE(3);
  const double rad = angle * M_PI / 180.0;
  GEN[BUS_FIND_INDEX(EXTNUM{2, 0})].PG += t * std::sin(rad) / 100.0;
  GEN[BUS_FIND_INDEX(EXTNUM{3, 0})].PG += t * std::cos(rad) / 100.0;
  BRANCH[kOutage].BRKF = BRANCH[kOutage].BRKT = L_FALSE;
  int s = 0;
  PFCTG_NETWORK_REBUILD(s);
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  AcPoint r;
  r.solved = s == 0 && PF_RESULT_CODE == 0;
  if (r.solved) {
    double flow = 0.0, rating = 0.0;
    BRANCH_LOADING(kWatched, r.loading, flow, rating);
  }
  BRANCH[kOutage].BRKF = BRANCH[kOutage].BRKT = L_TRUE;
  CASE_STATE_RESTORE(3);
  PFCTG_NETWORK_REBUILD(s);
  return r;
}

// Bisection between a distance that passes and one that fails.
template <class Pass>
double bisect(double lo, double hi, Pass pass) {
  for (int i = 0; i < 40 && hi - lo > 0.05; ++i) {
    const double mid = 0.5 * (lo + hi);
    (pass(mid) ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// ------------------------------------------------------------ the search

struct Edge {
  int code = 0;
  double dist = 0.0;
};

struct Outcome {
  std::vector<Edge> edges;
  SecregSearchState state;
};

// at_check, when given, looks at the case at every checked point.
Outcome search(int d, const std::function<void()>& at_check = {}) {
  Outcome o;
  CASE_STATE_RESTORE(3);
  SECREG_CHECKS_INSTALL();
  SECREG_HOOKS.exchange = [&o, &at_check](int, bool& stop, int& status) {
    stop = false;
    status = 0;
    if (SECREG_STATE.REPORT > 0) o.edges.push_back({SECREG_STATE.REPORT, CPF_DIST});
    if (at_check) at_check();
  };
  SECREG_TASK = SecregTaskInputs{};
  SECREG_TASK.ctg = 1;
  SECREG_TASK.direction = d;
  CPF_MODE = CPF_MODE_STATIC_EDGE;
  CPF_NPLOT = 0;
  CPF_NCRIT = 6;
  int status = 0;
  CPF_PREDICTOR_CORRECTOR(status);
  EXPECT_EQ(status, 0) << d;
  o.state = SECREG_STATE;
  SECREG_HOOKS = SecregHooks{};
  CASE_STATE_RESTORE(3);
  int s = 0;
  PFCTG_NETWORK_REBUILD(s);
  return o;
}

class StaticRegion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(region_case());
    SECREG_SET_NDIRECTIONS(8);
    int s = 0;
    SECREG_BUILD_DIRECTIONS(s);
    ASSERT_EQ(s, 0);
    CASE_STATE_SAVE(3);
  }
  void TearDown() override {
    int s = 0;
    GROUP_CLEAR_ALL(s);
    SECREG_SET_NDIRECTIONS(0);
    GROUP_ALLOC_FACTORS(s);
    SECREG_HOOKS = SecregHooks{};
    SECREG_TASK = SecregTaskInputs{};
    CPF_MODE = CPF_MODE_LOAD_LEVEL;
  }
};

TEST_F(StaticRegion, ThermalCrossingsLieOnTheDcLinesAndMatchAcBisection) {
  const std::array<double, 2> k = dc_factors();
  // The watched branch's loading after the outage at the operating point,
  // from an AC solution: the DC factors carry it along the direction.
  const AcPoint op = ac_point(0.0, 0.0);
  ASSERT_TRUE(op.solved);
  ASSERT_LT(op.loading, 100.0);
  int crossed = 0;
  for (int d = 1; d <= 8; ++d) {
    const double angle = ANG[static_cast<std::size_t>(d - 1)];
    const Outcome o = search(d);
    ASSERT_FALSE(o.edges.empty()) << d;
    const double end = o.edges.back().dist;  // where the secure stretch ends
    ASSERT_TRUE(o.state.TH_FOUND) << d;
    EXPECT_NEAR(o.state.TH_IN, 0.0, 1e-9) << d;
    // The branch's flow in MW moves by the DC factors along the ray (its
    // reactive flow is small beside the rating).
    const double rate = k[0] * std::sin(angle * M_PI / 180.0) + k[1] * std::cos(angle * M_PI / 180.0);
    const double predicted = rate > 0.0 ? (kRating - kRating * op.loading / 100.0) / rate : 1e9;
    if (predicted > end - kTol) {
      // No thermal limit before the stretch ends: the thermal stretch ends
      // with it, or at a checked point where the outage case did not solve
      // (near the nose a solution may fail and one farther on succeed).
      bool at_failed_point = false;
      for (const SECREG_POINT& p : o.state.RECORD) {
        at_failed_point = at_failed_point || (p.DIST == o.state.TH_OUT && p.THRM == SECREG_THRM_FAILED);
      }
      EXPECT_TRUE(at_failed_point || std::fabs(o.state.TH_OUT - end) < 1e-9)
          << "direction " << d << ": " << o.state.TH_OUT << " " << end;
      EXPECT_LE(o.state.TH_OUT, end + 1e-9) << d;
      continue;
    }
    EXPECT_EQ(o.state.TH_OUT_EL, kWatched) << d;
    EXPECT_NEAR(o.state.TH_OUT, predicted, kTol) << "direction " << d;
    const double ac = bisect(0.0, end, [&](double t) {
      const AcPoint p = ac_point(t, angle);
      return p.solved && p.loading <= 100.0;
    });
    EXPECT_NEAR(o.state.TH_OUT, ac, kTol) << "direction " << d;
    ++crossed;
  }
  EXPECT_GE(crossed, 2);
}

TEST_F(StaticRegion, SecureStretchEndsWhereTheOutageCaseStopsSolving) {
  int checked = 0;
  for (int d = 1; d <= 8; ++d) {
    const double angle = ANG[static_cast<std::size_t>(d - 1)];
    const Outcome o = search(d);
    ASSERT_FALSE(o.edges.empty()) << d;
    EXPECT_EQ(o.edges.front().code, 1) << d;  // the operating point is secure
    EXPECT_EQ(o.edges.front().dist, 0.0) << d;
    const Edge last = o.edges.back();
    ASSERT_EQ(last.code, 2) << d;
    if (o.state.LIMIT == SECREG_LIMIT_GENERATION) continue;
    const double nose = bisect(0.0, last.dist + 200.0, [&](double t) { return ac_point(t, angle).solved; });
    EXPECT_NEAR(last.dist, nose, kTol) << "direction " << d << " limit " << o.state.LIMIT;
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// A direction along which neither G1 nor G2 has generation to move ends at
// once with its message, and the search reports that it found no edge.
TEST_F(StaticRegion, ADirectionWithNothingToMoveEndsAtOnce) {
  GROUP[1].KPG0[2] = GROUP[2].KPG0[2] = 0.0;
  const Outcome o = search(3);
  EXPECT_EQ(PF_LAST_RESULT, CPF_RESULT_FAILED);
  EXPECT_EQ(CPF_STEP_COUNT, 0);
  EXPECT_EQ(o.state.REPORT, SECREG_REPORT_NO_EDGE);
  EXPECT_EQ(o.state.EDGES, 0);
}

// Only the grouped buses take the direction's participation factors and
// load increments. A bus outside every group keeps those it had: the swing
// taken out of G3 keeps its factor, and a load given its own growth grows
// along the path by its increment times the parameter (constant power, so
// the load drawn is the base plus that growth), beside one without growth.
TEST_F(StaticRegion, BusesOutsideEveryGroupKeepTheirFactorsAndIncrements) {
  CASE_STATE_RESTORE(3);
  const int b1 = BUS_FIND_INDEX(EXTNUM{1, 0}), b4 = BUS_FIND_INDEX(EXTNUM{4, 0}), b5 = BUS_FIND_INDEX(EXTNUM{5, 0});
  BUS_SET_GROUP(b1, 0);
  GROUP[3].NLISTB = 0;
  GEN[b1].KPG = 0.3;
  LOAD_SET_INCREMENT(b4, 10.0, 50.0);
  CASE_STATE_SAVE(3);
  struct Row {
    const char* what;
    int bus;
    double kpg, kpc, kqc, p0, q0;
  };
  const Row rows[] = {
      {"swing outside every group, factor 0.3", b1, 0.3, 0.0, 0.0, 0.0, 0.0},
      {"load outside every group, 10 % / 50 % growth", b4, 0.0, 0.4, 0.1, 4.0, 0.2},
      {"load outside every group, no growth", b5, 0.0, 0.0, 0.0, 2.0, 0.2},
  };
  int checks = 0;
  double largest = 0.0;
  search(3, [&] {
    ++checks;
    largest = std::max(largest, CPF_LAMBDA);
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      EXPECT_NEAR(GEN_GET_PART_FACTOR(r.bus), r.kpg, 1e-12) << CPF_LAMBDA;
      EXPECT_NEAR(LOAD[r.bus].KPC, r.kpc, 1e-12) << CPF_LAMBDA;
      EXPECT_NEAR(LOAD[r.bus].KQC, r.kqc, 1e-12) << CPF_LAMBDA;
      if (r.p0 == 0.0) continue;
      EXPECT_NEAR(LOAD[r.bus].PCV, r.p0 + CPF_LAMBDA * r.kpc, 1e-9) << CPF_LAMBDA;
      EXPECT_NEAR(LOAD[r.bus].QCV, r.q0 + CPF_LAMBDA * r.kqc, 1e-9) << CPF_LAMBDA;
    }
  });
  EXPECT_GE(checks, 2);
  EXPECT_GT(largest, 0.0);
}

// A task of the static region reads the case the master saved and searches
// with the settings every region task shares, whatever the case was saved
// with: the losses on the swing bus ("Losses shared among generators" off),
// six critical points, no voltage or MW stop, the parameter on the axis.
TEST_F(StaticRegion, ATaskSearchesWithTheSettingsEveryRegionTaskShares) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvora_secreg_task_" + std::to_string(::getpid()) + ".sav");
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "saved with the losses shared" : "saved with the losses on the swing bus");
    CASE_STATE_RESTORE(3);
    PF_SETTINGS[PF_SET_CONTINUATION].DISTRIBUTED_SLACK = TO_LOGICAL(shared);
    int status = -1;
    CASE_FILE_SAVE(status, file.string());
    ASSERT_EQ(status, 0);
    FILE_KIND_REMEMBER("SAV", file.string());
    CPF_VSTOP = CPF_MWSTOP = L_TRUE;
    CPF_AXIS_LAMBDA = L_FALSE;
    CPF_NCRIT = 2;
    CPF_MODE = CPF_MODE_LOAD_LEVEL;
    TASK_MSG = TASK_RECORD{};
    TASK_MSG.CTG = 1;
    TASK_MSG.IPARAM[0] = 3;
    SECREG_CHECKS_INSTALL();
    SECREG_HOOKS.exchange = [](int, bool& stop, int& st) {
      stop = false;
      st = 0;
    };
    status = -1;
    CPF_TASK_INIT_PF(status);
    EXPECT_EQ(status, 0);
    // The case read is the one saved, the switch as it was saved...
    EXPECT_TRUE(DSA_RESULT_READY);
    // ... and the search ran with the settings of every region task.
    EXPECT_EQ(CPF_MODE, CPF_MODE_STATIC_EDGE);
    EXPECT_FALSE(IS_TRUE(PF_SETTINGS[PF_SET_CONTINUATION].DISTRIBUTED_SLACK));
    EXPECT_FALSE(IS_TRUE(CPF_VSTOP));
    EXPECT_FALSE(IS_TRUE(CPF_MWSTOP));
    EXPECT_TRUE(IS_TRUE(CPF_AXIS_LAMBDA));
    EXPECT_EQ(CPF_NCRIT, 6);
    DSA_RESULT_READY = false;
  }
  std::filesystem::remove(file);
  PF_SETTINGS[PF_SET_CONTINUATION].DISTRIBUTED_SLACK = L_FALSE;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
}

// A contingency task of the continuation reports to the master whether its
// outage case solved: the line 2-3 out solves on this case, so the result
// handed back carries a secure base point.
TEST_F(StaticRegion, AContingencyTaskReportsThatItsOutageCaseSolved) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvora_secreg_ctgtask_" + std::to_string(::getpid()) + ".sav");
  int status = -1;
  CASE_FILE_SAVE(status, file.string());
  ASSERT_EQ(status, 0);
  FILE_KIND_REMEMBER("SAV", file.string());
  TASK_MSG = TASK_RECORD{};
  TASK_MSG.CTG = 1;
  TASK_MSG.IPARAM[0] = 3;
  SECREG_STATE.BASE_SECURE = false;
  SECREG_HOOKS.exchange = [](int, bool& stop, int& st) {
    stop = true;
    st = 0;
  };
  status = -1;
  CPF_RUN_TASK(1, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SECREG_STATE.BASE_SECURE);
  EXPECT_TRUE(DSA_RESULT_READY);
  DSA_RESULT_READY = false;
  std::filesystem::remove(file);
}

// A region task solves the case it read with the check of the generating
// units: a bus in fixed mode whose two units share one capability group keeps
// only the units its output needs (1.0 pu of P against a group maximum of
// 4.0 pu and a Q well inside 9.0 pu: one unit for each), where a solution
// without the check would leave both units in service.
TEST_F(StaticRegion, ATaskChecksTheUnitsOfTheCaseItSolved) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvora_secreg_units_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path sav = dir / "region.sav";
  const std::filesystem::path dyn = dir / "machines.dyn";
  // Dynamic data: a classical machine at each generator bus and the criteria.
  std::ofstream(dyn) << "SM01\n  1 0 10 'G3' /\n  0.2 0 0 0 5.0 2.0 /\n"
                        "SM01\n  2 0 10 'G1' /\n  0.2 0 0 0 5.0 2.0 /\n"
                        "SM01\n  3 0 10 'G2' /\n  0.2 0 0 0 5.0 2.0 /\n"
                        " -999 /\n -999 /\n"
                        " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 T 70.0 130.0 "
                        "1 2 3\n"
                        " -999 /\n";
  const LOGICAL detail = MSG_DETAIL_FLAG.load();
  CASE_STATE_RESTORE(3);
  const int bus2 = BUS_FIND_INDEX(EXTNUM{2, 0});
  add_gen(bus2, 0.0, 0.0, -9.0, 9.0, 4.0);  // a second unit, first in the bus's list
  GEN[bus2].MODE = genmode::FIX;
  const auto in_service = [bus2] {
    int n = 0;
    for (int u = GEN[bus2].LIST; u > 0; u = GENUNIT[u].NEXT) n += IS_TRUE(GENUNIT[u].STAT) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(in_service(), 2);
  int status = -1;
  CASE_FILE_SAVE(status, sav.string());
  ASSERT_EQ(status, 0);
  const struct {
    const char* what;
    void (*task)(int&);
  } tasks[] = {
      {"static region task", CPF_TASK_INIT_PF},
      {"dynamic region task", CPF_TASK_PREPARE},
  };
  for (const auto& t : tasks) {
    SCOPED_TRACE(t.what);
    FILE_KIND_REMEMBER("SAV", sav.string());
    FILE_KIND_REMEMBER("DYN", dyn.string());
    TASK_MSG = TASK_RECORD{};
    TASK_MSG.CTG = 1;
    TASK_MSG.IPARAM[0] = 3;
    SECREG_CHECKS_INSTALL();
    // A search that gets as far as its base point ends there.
    SECREG_HOOKS.exchange = [](int, bool& stop, int& st) {
      stop = true;
      st = 0;
    };
    status = -1;
    t.task(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(in_service(), 1);
    DSA_RESULT_READY = false;
  }
  MSG_DETAIL_FLAG.store(detail);
  std::filesystem::remove_all(dir);
}

// A dynamic check whose simulation ends with an input error (status 7000 or
// more) leaves the point unrecorded and the flag as it was, and the step
// goes on with that flag: a regular check whose flag equals the previous one
// saves the point as the last checked one and reports progress to the
// master; a binary step whose flag still differs halves the search again.
TEST_F(StaticRegion, AnInputErrorOfTheSimulationLeavesTheFlagAndTheSearchGoesOn) {
  const double interval = CPF_CHECK_INTERVAL;
  CPF_MODE = CPF_MODE_DYNAMIC_EDGE;
  CPF_CHECK_INTERVAL = 200.0;
  int exchanges = 0;
  SECREG_HOOKS.check = [](int, int, bool, bool& secure, double&, int&, double&, int&, int& status) {
    secure = false;
    status = 7000;
  };
  SECREG_HOOKS.exchange = [&exchanges](int, bool& stop, int& status) {
    stop = false;
    status = 0;
    ++exchanges;
  };
  struct Row {
    const char* what;
    bool binary;
    bool prev;  // the previous check's flag; the last check found secure
    int exchanges, hist;
    double step;
  };
  const Row rows[] = {
      {"regular check, flag as before", false, true, 1, 5, 1.0},
      {"binary step, flag still changed", true, false, 0, 6, 0.25},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    exchanges = 0;
    SECREG_SEARCH_RESET(1);
    SecregSearchState& s = SECREG_STATE;
    s.SECURE = true;
    s.PREV_SECURE = r.prev;
    s.BINARY = r.binary;
    s.HIST = 6;
    if (r.binary) SECREG_HISTORY_ADVANCE();  // a point in slot 7 to go back to
    s.HIST_DIST = 30.0;
    s.CHECK_DIST = 150.0;
    s.FRACTION = 0.5;
    CPF_STEP = 1.0;
    CPF_END = L_FALSE;
    CPF_GROUPGENCHANGE = 60.0;
    int status = -1;
    SECREG_STEP(2, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(s.RECORD.empty());
    EXPECT_TRUE(s.SECURE);
    EXPECT_EQ(exchanges, r.exchanges);
    EXPECT_EQ(s.HIST, r.hist);
    EXPECT_NEAR(CPF_STEP, r.step, 1e-12);
    if (!r.binary) {
      EXPECT_EQ(s.REPORT, SECREG_REPORT_PROGRESS);
      EXPECT_EQ(s.HIST_DIST, 0.0);
    }
    EXPECT_EQ(s.CHECK_DIST, 0.0);
  }
  CPF_CHECK_INTERVAL = interval;
}

// The search's moves after a change of security, on points placed by hand:
// each history slot holds a distance and the length of the step that reached
// it, and the check finds the point secure below (or above) a given distance.
//  - a binary search goes on with its binary step when the run is ending: a
//    change still wider than the resolution restores the history point and
//    halves the search fraction again, and the run goes on;
//  - in the backward search, after a history point whose security is the
//    present one, the segment is the step that reached that point: the change
//    behind it lies within the resolution (10 MW step, 20 MW resolution) and
//    is the edge, though the points lie 50 MW apart;
//  - a change from an insecure history point to the secure present one goes
//    back one more history point first, and the point kept as the last checked
//    one is that one; the flag the search goes on with is the present one's.
TEST_F(StaticRegion, ChangesOfSecurityAreFollowedBackAndSplitAsTheSearchStates) {
  CPF_MODE = CPF_MODE_STATIC_EDGE;
  static double g_edge = 0.0;
  static bool g_secure_below = true;
  SECREG_HOOKS.check = [](int, int, bool, bool& secure, double& thrm, int&, double& volt, int&, int& status) {
    secure = (CPF_DIST < g_edge) == g_secure_below;
    thrm = secure ? 50.0 : 150.0;
    volt = secure ? -0.1 : 0.1;
    status = 0;
  };
  SECREG_HOOKS.exchange = [](int, bool& stop, int& status) {
    stop = false;
    status = 0;
  };
  struct Row {
    const char* what;
    bool binary, ending;  // a binary search under way; CPF_END set
    double edge;
    bool secure_below;
    double present;  // distance of the present point; the history at 50, 100, 150
    const char* line;  // the search's last line
    int edges, hist;
    double dist;  // distance of the point the search goes on from
    bool prev_secure, end;
  };
  const Row rows[] = {
      {"binary step of an ending run", true, true, 120.0, true, 170.0, nullptr, 0, 7, 150.0, true, false},
      {"backward: segment of the last step", false, false, 120.0, true, 190.0, "Edge Found", 1, 5, 100.0, false,
       false},
      {"backward: one more point into the secure side", false, false, 140.0, false, 190.0, "Edge Found", 1, 5, 50.0,
       true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_edge = r.edge;
    g_secure_below = r.secure_below;
    SECREG_SEARCH_RESET(1);
    SecregSearchState& s = SECREG_STATE;
    CPF_STEP = 1.0;
    CPF_GROUPGENCHANGE = 10.0;
    s.HIST = 5;
    for (double d : {50.0, 100.0, 150.0}) {
      CPF_DIST = d;
      SECREG_HISTORY_ADVANCE();
    }
    ASSERT_EQ(s.HIST, 8);
    const bool before = r.secure_below;  // the flag of the points up to the edge
    s.SECURE = s.PREV_SECURE = before;
    s.EDGES = 0;
    s.BINARY = r.binary;
    s.FRACTION = 0.5;
    CPF_DIST = r.present;
    CPF_GROUPGENCHANGE = r.binary ? 60.0 : 10.0;
    s.HIST_DIST = r.present - 150.0;
    s.CHECK_DIST = CPF_CHECK_INTERVAL;  // a regular check is due
    CPF_END = TO_LOGICAL(r.ending);
    ui::MSGWIN_CLEAR();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    int status = -1;
    SECREG_STEP(2, status);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    ASSERT_EQ(status, 0);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    ASSERT_FALSE(lines.empty());
    if (r.line != nullptr) {
      EXPECT_EQ(lines.back(), r.line);
    } else {
      for (const std::string& l : lines) EXPECT_EQ(l.find("search"), std::string::npos) << l;
      EXPECT_NEAR(s.FRACTION, 0.25, 1e-12);
      EXPECT_TRUE(s.BINARY);
    }
    EXPECT_EQ(s.EDGES, r.edges);
    EXPECT_EQ(s.HIST, r.hist);
    EXPECT_NEAR(CPF_DIST, r.dist, 1e-9);
    EXPECT_EQ(s.PREV_SECURE, r.prev_secure);
    EXPECT_EQ(IS_TRUE(CPF_END), r.end);
  }
}

// Bounce counts belong to one solution. The static check solves the outage
// case inside the step control, before the continuation clears the counts its
// corrector left; carried into the outage solve, a count above the bounce
// limit would keep G1 (Qmax 0.4 pu) on the limit it reaches in the first
// iterations, though its voltage calls it off again. The check gives the
// watched branch's loading of the outage case solved on its own.
TEST_F(StaticRegion, TheOutageCheckSolvesWithoutTheCorrectorsBounceCounts) {
  const int g1 = BUS_FIND_INDEX(EXTNUM{2, 0});
  auto limit_g1 = [g1] {
    CASE_STATE_RESTORE(3);
    GEN[g1].QMAX = 0.4;
    for (int u = GEN[g1].LIST; u > 0; u = GENUNIT[u].NEXT) GENUNIT[u].QMAX = 0.4;
  };
  // The outage case on its own.
  limit_g1();
  BRANCH[kOutage].BRKF = BRANCH[kOutage].BRKT = L_FALSE;
  int s = 0;
  PFCTG_NETWORK_REBUILD(s);
  PF_NEWTON_SOLVE(PF_SET_CONTINGENCY, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  EXPECT_LT(GEN[g1].QG, 0.4 - 1e-3);  // off its limit in the solution
  double loading = 0.0, flow = 0.0, rating = 0.0;
  BRANCH_LOADING(kWatched, loading, flow, rating);
  BRANCH[kOutage].BRKF = BRANCH[kOutage].BRKT = L_TRUE;
  limit_g1();
  PFCTG_NETWORK_REBUILD(s);
  // The check from the operating point, G1 having bounced six times.
  CPF_MODE = CPF_MODE_STATIC_EDGE;
  SECREG_CHECKS_INSTALL();
  BUS[g1].BOUNCE = 6;
  bool secure = false;
  double thrm = 0.0, volt = 0.0;
  int tidx = 0, vidx = 0;
  s = -1;
  SECREG_HOOKS.check(CPF_MODE, 1, false, secure, thrm, tidx, volt, vidx, s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(secure);
  EXPECT_EQ(tidx, kWatched);
  EXPECT_NEAR(thrm, loading, 1e-3);
}

// Crossings over the checked points, the record kept in distance order
// whatever order the points come in, hand-computed interpolation.
TEST(SecregRecord, CrossingsInterpolateBetweenTheCheckedPoints) {
  SECREG_SEARCH_RESET(1);
  struct P {
    double dist, thrm, volt;
    int tidx, vidx;
  };
  // Out of order as a binary search leaves them.
  const P points[] = {{100.0, 90.0, -0.05, 7, 4}, {0.0, 120.0, 0.02, 5, 3}, {200.0, 130.0, 0.03, 7, 4},
                      {50.0, 95.0, -0.01, 6, 3},  {150.0, SECREG_THRM_FAILED, SECREG_VOLT_FAILED, 0, 0}};
  for (const P& p : points) {
    CPF_DIST = p.dist;
    SECREG_POINT_RECORD(p.thrm, p.volt, p.tidx, p.vidx);
  }
  ASSERT_EQ(SECREG_STATE.RECORD.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_LT(SECREG_STATE.RECORD[i - 1].DIST, SECREG_STATE.RECORD[i].DIST);
  SECREG_EDGE_DISTANCES();
  const SecregSearchState& s = SECREG_STATE;
  // Thermal: enters between 0 (120) and 50 (95): 0 + (100-120)*50/(95-120) = 40;
  // leaves at the failed point 150, which gives its own distance.
  EXPECT_TRUE(s.TH_FOUND);
  EXPECT_NEAR(s.TH_IN, 40.0, 1e-9);
  EXPECT_EQ(s.TH_IN_EL, 5);  // the branch of the point before the entry
  EXPECT_NEAR(s.TH_OUT, 150.0, 1e-9);
  EXPECT_EQ(s.TH_OUT_EL, 0);
  // Voltage: enters between 0 (0.02) and 50 (-0.01): 0 + (0-0.02)*50/(-0.03) = 33.33.
  EXPECT_TRUE(s.VV_FOUND);
  EXPECT_NEAR(s.VV_IN, 100.0 / 3.0, 1e-9);
  EXPECT_NEAR(s.VV_OUT, 150.0, 1e-9);
  // A record that never comes inside finds no crossing.
  SECREG_SEARCH_RESET(1);
  CPF_DIST = 0.0;
  SECREG_POINT_RECORD(150.0, 0.5, 1, 1);
  SECREG_EDGE_DISTANCES();
  EXPECT_FALSE(SECREG_STATE.TH_FOUND);
  EXPECT_FALSE(SECREG_STATE.VV_FOUND);
  // Equal neighbours: the later point's distance.
  SECREG_SEARCH_RESET(1);
  CPF_DIST = 0.0;
  SECREG_POINT_RECORD(100.0, 0.0, 1, 1);
  CPF_DIST = 30.0;
  SECREG_POINT_RECORD(100.0, 0.0, 1, 1);
  EXPECT_NEAR(SECREG_THERMAL_CROSSING(2), 30.0, 1e-12);
  EXPECT_NEAR(SECREG_THERMAL_CROSSING(1), 0.0, 1e-12);
}

}  // namespace
}  // namespace kelvora
