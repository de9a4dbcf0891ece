// The IEEE 14-bus case with a classical machine at each of its five
// generator buses, run without an event from a tightly solved power flow:
// the run stays where it started, the driver writes the Integration Report,
// and the bus and branch quantities of the run match the textbook pi-model
// evaluated here from the case data and the simulated voltages.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../files/ieee14_case.h"
#include "../fixtures/definitions.h"
#include "../fixtures/dynamic_run.h"
#include "../fixtures/ieee14_machines.h"
#include "ctg_fixture.h"
#include "run_curves.h"
#include "../steady/pf_case_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "platform/ui/window_services.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/modal/state_matrix.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/netquant.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "numerics/eigen_rg.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "script/script.h"
#include "services/script_text.h"
#include "reports/report_build.h"
#include "reports/report_buffer.h"
#include "reports/udt.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

using testdata::kIeee14ClassicalMachines;

class Ieee14Run : public dyntest::DynamicRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(build_ieee14());
    // A flat run needs a power flow solved far below the drift it is held to.
    ASSERT_NO_FATAL_FAILURE(solve(1e-10));
    ASSERT_NO_FATAL_FAILURE(open_text(".dyn", kIeee14ClassicalMachines));
    ASSERT_EQ(MACH_COUNT(), 5);
    int status = 0;
    TRENDDEF_ALLOC(20, status);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  static void curve(int number, int category, int variable, int bus1, int bus2, const char* id1) {
    runcurves::add(number, category, variable, bus1, bus2, id1);
  }
  // The final-angle index's set-up: the machines with the angle criterion
  // at 1 degree and one contingency without events, set to run for 1 s.
  void set_up_flat_final_angle_run() {
    std::string text = kIeee14ClassicalMachines;
    const std::string limit = "T 70.0 130.0 1 2 3";
    ASSERT_NE(text.find(limit), std::string::npos);
    text.replace(text.find(limit), limit.size(), "T 70.0 1.0 1 2 3");
    ASSERT_NO_FATAL_FAILURE(open_text(".dyn", text));
    dyntest::select_one_contingency_without_events();
    TDS_TOTAL_TIME = 1.0;
  }
};

TEST_F(Ieee14Run, FifteenSecondsWithoutAnEventStayFlatAndAreReported) {
  // Rotor angles of the five machines, voltages of three buses, flows of two branches.
  int n = 0;
  for (int b : {1, 2, 3, 6, 8}) curve(++n, PLOT_CAT_SM, 4, b, 0, "10");
  for (int b : {4, 9, 14}) curve(++n, PLOT_CAT_BUS, 1, b, 0, "0 ");
  curve(++n, PLOT_CAT_BRA, 1, 4, 5, "0 ");
  curve(++n, PLOT_CAT_BRA, 2, 7, 9, "0 ");
  TDS_TOTAL_TIME = 15.0;
  dyntest::select_one_contingency_without_events();
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_TRUE(TDS_LAST_RUN_OK());
  const auto& lines = ui::MSGWIN_LINES_SNAPSHOT();
  auto shown = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(shown("Starting Simulation..."));
  EXPECT_TRUE(shown(" Integration Report"));
  EXPECT_TRUE(shown(" Termination code         : Simulation Time"));
  // Every curve keeps its first value to single precision over the 15 s.
  ASSERT_GT(TREND_ROW_COUNT(), 10);
  EXPECT_GE(TREND_SAMPLE(TREND_ROW_COUNT(), 0), 15.0F);
  for (int c = 1; c <= n; ++c) {
    const float first = TREND_SAMPLE(1, c);
    for (int r = 2; r <= TREND_ROW_COUNT(); ++r)
      ASSERT_NEAR(TREND_SAMPLE(r, c), first, 2e-6 * (1.0F + std::abs(first))) << c << " row " << r;
  }
}

// Curves saved after their definitions changed (another plot-definition file
// read once the run is over) are the curves the run recorded, under their
// own titles, read back from the file value for value.
// A simulation that stops before its end time for a cause the user did not
// set fails the script (the headless program's status 1) and says so, with
// the reason, in the message window and the status bar; one that reaches its
// end time does not. The stop here is the time budget of unattended runs,
// cut to nothing. Before, the script succeeded and the status bar read
// "Simulation Completed".
TEST_F(Ieee14Run, ARunThatEndsBeforeItsEndTimeFailsTheScriptAndSaysWhy) {
  dyntest::select_one_contingency_without_events();
  FILE_KIND_MARK_LOADED("EVT");
  const bool unattended = TDS_RUNS_UNATTENDED;
  const double budget = TDS_TIME_BUDGET;
  struct Case {
    double budget;  // 0: none
    bool succeeded;
  };
  for (const Case c : {Case{1e-12, false}, Case{0.0, true}}) {
    TDS_RUNS_UNATTENDED = c.budget > 0.0;
    TDS_TIME_BUDGET = c.budget;
    ui::MSGWIN_CLEAR();
    SCRIPT_TEXT_SET("TDS TIME=1\r\nEND\r\n");
    int status = 0;
    SCRIPT_RUN_LINES(status);
    TDS_RUNS_UNATTENDED = unattended;
    TDS_TIME_BUDGET = budget;
    EXPECT_EQ(status, 3) << c.budget;
    EXPECT_EQ(SCRIPT_LAST_RUN_SUCCEEDED(), c.succeeded) << c.budget;
    const auto& lines = ui::MSGWIN_LINES_SNAPSHOT();
    const auto early = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("Warning(TDS): Simulation ended early at t =");
    });
    if (c.succeeded) {
      EXPECT_EQ(early, lines.end());
      EXPECT_EQ(ui::STATUS_BAR_TEXT(1).substr(0, 20), "Simulation Completed");
    } else {
      ASSERT_NE(early, lines.end());
      EXPECT_TRUE(early->ends_with(" s of    1.0000 s: CPU time exceeded")) << *early;
      EXPECT_EQ(ui::STATUS_BAR_TEXT(1), "Simulation Ended Early");
    }
  }
  // No contingency selected: nothing ran, and the script has failed.
  TDSCTG_SET_CURRENT_INDEX(0);
  ui::MSGWIN_CLEAR();
  SCRIPT_TEXT_SET("TDS TIME=1\r\nEND\r\n");
  int status = 0;
  SCRIPT_RUN_LINES(status);
  EXPECT_EQ(status, 3);
  EXPECT_FALSE(SCRIPT_LAST_RUN_SUCCEEDED());
  const auto& lines = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Error(TDS): Unable to run TDS. No contingency selected"),
            lines.end());
}

TEST_F(Ieee14Run, SavedCurvesAreThoseTheRunRecordedWhenTheDefinitionsChangeAfterIt) {
  curve(1, PLOT_CAT_SM, 4, 2, 0, "10");
  curve(2, PLOT_CAT_BUS, 1, 4, 0, "0 ");
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "F4", EXTNUM{4, 0}, 0.01, 0.1, 0.2);
  TDSCTG_SET_CURRENT_INDEX(1);
  TDS_TOTAL_TIME = 1.0;
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_GT(TREND_ROW_COUNT(), 10);
  // The file holds the first 15 characters of each title.
  const std::vector<std::string> titles = {TRNDDEF(1).title.str().substr(0, 15), TRNDDEF(2).title.str().substr(0, 15)};
  std::vector<std::vector<float>> rows;
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) rows.push_back({TREND_SAMPLE(r, 0), TREND_SAMPLE(r, 1), TREND_SAMPLE(r, 2)});
  // Other curves, three of them, defined after the run.
  TRENDDEF_RESET();
  curve(1, PLOT_CAT_BUS, 1, 14, 0, "0 ");
  curve(2, PLOT_CAT_SM, 5, 1, 0, "10");
  curve(3, PLOT_CAT_BUS, 1, 9, 0, "0 ");
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_ieee14_saved_" + std::to_string(::getpid()) + ".plt");
  CASE_FILE_SAVE(status, path.string());
  ASSERT_EQ(status, 0);
  std::ifstream in(path);
  int columns = 0;
  in >> columns;
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(columns, 3);
  std::vector<std::string> read_titles;
  for (int k = 0; k < columns && std::getline(in, line); ++k) read_titles.push_back(line);
  ASSERT_EQ(read_titles.size(), 3u);
  EXPECT_EQ(read_titles[0], "Tempo - segundos");
  for (std::size_t k = 0; k < titles.size() && k + 1 < read_titles.size(); ++k)
    EXPECT_EQ(read_titles[k + 1], titles[k]) << k;
  std::size_t r = 0;
  for (; std::getline(in, line) && r < rows.size(); ++r) {
    std::istringstream values(line);
    std::vector<float> got;
    for (float v = 0.0F; values >> v;) got.push_back(v);
    ASSERT_EQ(got, rows[r]) << "row " << r + 1;
  }
  EXPECT_EQ(r, rows.size());
  std::filesystem::remove(path);
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// The same run through the run loop on storage set up as the driver does,
// kept after the run: the drift in double precision, and the network
// quantities at its end against an independent evaluation.
TEST_F(Ieee14Run, DriftAndNetworkQuantitiesInDoublePrecision) {
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(allocate_run(false));
  std::vector<double> v0;
  for (int j = 1; j <= 2 * BUS_COUNT(); ++j) v0.push_back(TDS_VN()[j]);
  TDS_TOTAL_TIME = 15.0;
  TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_NONE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  double drift = 0.0;
  for (int j = 1; j <= 2 * BUS_COUNT(); ++j) drift = std::max(drift, std::abs(TDS_VN()[j] - v0[j - 1]));
  EXPECT_LT(drift, 1e-8);
  // Machine states: the speeds stay at zero deviation, the angles where they began.
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    const int p = MAQ[k].AnglePos;
    EXPECT_LT(std::abs(TDS_YN()[p] - TDS_YN_1()[p]), 1e-8) << k;
  }

  // Branch flows from the case data (R, X, charging, ratio of the common
  // format file) and the simulated voltages.
  const pftest::CdfCase data = pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  auto volt = [](int number) {
    const int k = BUS_FIND_INDEX(EXTNUM{number, 0});
    return cplx(TDS_VN()[2 * k - 1], TDS_VN()[2 * k]);
  };
  for (const auto& d : data.branches) {
    const cplx vi = volt(d.from), vk = volt(d.to);
    const cplx y = 1.0 / cplx(d.r, d.x), half(0.0, d.b / 2.0);
    const double a = d.ratio == 0.0 ? 1.0 : d.ratio;
    const cplx i_from = (y + half) / (a * a) * vi - y / a * vk, i_to = (y + half) * vk - y / a * vi;
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(EXTNUM{d.from, 0}, EXTNUM{d.to, 0}, FText<2>("1 "), index, open, kind, reversed);
    ASSERT_GT(index, 0);
    const cplx sf = vi * std::conj(i_from), st = vk * std::conj(i_to);
    EXPECT_NEAR(BRANCH_P_MW_AT_BUS(index, EXTNUM{d.from, 0}), 100.0 * sf.real(), 1e-6) << d.from << "-" << d.to;
    EXPECT_NEAR(BRANCH_Q_MVAR_AT_BUS(index, EXTNUM{d.from, 0}), 100.0 * sf.imag(), 1e-6) << d.from << "-" << d.to;
    EXPECT_NEAR(BRANCH_P_MW_AT_BUS(index, EXTNUM{d.to, 0}), 100.0 * st.real(), 1e-6) << d.from << "-" << d.to;
    EXPECT_NEAR(BRANCH_I_AT_BUS(index, EXTNUM{d.to, 0}), std::abs(i_to), 1e-6) << d.from << "-" << d.to;
  }
  for (const auto& b : data.buses) {
    const int k = BUS_FIND_INDEX(EXTNUM{b.number, 0});
    EXPECT_NEAR(BUS_VOLTAGE_MAGNITUDE(k), std::abs(volt(b.number)), 1e-12);
    EXPECT_NEAR(BUS_VOLTAGE_ANGLE(k), std::arg(volt(b.number)), 1e-12);
  }
  int st = 0;
  LOADM_FREE(st);
}

// A load switched on at bus 9 with no governor: the five machines form one
// island whose centre-of-inertia speed is the inertia-weighted mean of their
// speeds and falls at about dP / (sum of 2H); the rotor angles the machines
// report are taken from that centre, so their inertia-weighted sum is zero.
TEST_F(Ieee14Run, LoadStepSlowsTheIslandAtTheRateOfItsInertia) {
  int n = 0;
  for (int b : {1, 2, 3, 6, 8}) curve(++n, PLOT_CAT_SM, 4, b, 0, "10");
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(allocate_run(true));
  const int k9 = BUS_FIND_INDEX(EXTNUM{9, 0});
  const double v9 = std::hypot(TDS_VN()[2 * k9 - 1], TDS_VN()[2 * k9]);
  constexpr double kG = 0.2, kAt = 0.1, kEnd = 0.15;
  bool applied = false;
  TDS_EVENT_SOURCE.init = [&] { applied = false; };
  TDS_EVENT_SOURCE.next_time = [&] { return applied ? TDS_NO_EVENT_TIME : kAt; };
  TDS_EVENT_SOURCE.apply_due = [&](bool& resolve) {
    TDS_NET_ADD_SHUNT(k9, kG, 0.0);
    applied = true;
    resolve = true;
  };
  TDS_EVENT_SOURCE.done = [&] { return applied; };
  OMIB_ALLOC(400, 1500, 20, 10, status);
  ASSERT_EQ(status, 0);
  TDS_TOTAL_TIME = kEnd;
  TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_TREND, status);
  TDS_EVENT_SOURCE = TdsEventSource{};
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  ASSERT_TRUE(applied);

  std::vector<double> two_h;
  double mt = 0.0, mw = 0.0;
  const int island = MAQ[1].Island;
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    const MAQ_REC& m = MAQ[k];
    ASSERT_EQ(m.Island, island);
    two_h.push_back(m.TwoH);
    mt += m.TwoH;
    mw += m.TwoH * TDS_YN()[m.AnglePos - 1];
  }
  // Sampled at the last Newton iterate of the step, before its final correction.
  EXPECT_NEAR(ISLAND_GET_SPEED(island), mw / mt, 1e-9);
  // The load draws G |V|^2 at the voltage before the step; the voltage sags
  // a little when it is switched on.
  const double rate = (ISLAND_GET_SPEED(island) - 1.0) / (kEnd - kAt);
  const double hand = -kG * v9 * v9 / mt;
  EXPECT_LT(rate, 0.75 * hand);
  EXPECT_GT(rate, 1.25 * hand);
  ASSERT_GT(TREND_ROW_COUNT(), 10);
  for (int r = 1; r <= TREND_ROW_COUNT(); ++r) {
    double weighted = 0.0, scale = 0.0;
    for (int c = 1; c <= n; ++c) {
      weighted += two_h[static_cast<std::size_t>(c - 1)] * TREND_SAMPLE(r, c);
      scale += two_h[static_cast<std::size_t>(c - 1)] * std::abs(TREND_SAMPLE(r, c));
    }
    ASSERT_NEAR(weighted, 0.0, 1e-6 * scale) << "row " << r;
  }
  int st = 0;
  LOADM_FREE(st);
}


// Solves a x = b for a dense complex matrix by Gaussian elimination with
// partial pivoting (a is n x n by rows; b holds m right-hand sides by rows).
void dense_solve(std::vector<cplx> a, std::vector<cplx>& b, int n, int m) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r * n + c]) > std::abs(a[p * n + c])) p = r;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
    for (int k = 0; k < m; ++k) std::swap(b[c * m + k], b[p * m + k]);
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const cplx f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      for (int k = 0; k < m; ++k) b[r * m + k] -= f * b[c * m + k];
    }
  }
  for (int r = 0; r < n; ++r)
    for (int k = 0; k < m; ++k) b[r * m + k] /= a[r * n + r];
}

// The five classical machines of the case worked here from its data: the
// network of the common format file with its loads as constant admittances
// at the solved voltages, each machine's internal voltage behind its
// reactance, and the network reduced to the internal nodes.
struct ClassicalReference {
  struct Machine {
    int bus;
    double x, two_h, d;  // system base
    cplx e, s;
  };
  pftest::CdfCase data;
  int nb = 0;
  std::vector<cplx> y;  // buses by rows, loads and machine reactances included
  std::vector<Machine> mach{{1, 0.2995 * 100.0 / 300.0, 2.0 * 5.148 * 3.0, 2.0 * 3.0, {}, {}},
                            {2, 0.185, 2.0 * 6.54, 2.0, {}, {}},
                            {3, 0.185, 2.0 * 6.54, 2.0, {}, {}},
                            {6, 0.1198, 2.0 * 5.06, 2.0, {}, {}},
                            {8, 0.1198, 2.0 * 5.06, 2.0, {}, {}}};

  int at(int number) const {
    for (int i = 0; i < nb; ++i)
      if (data.buses[static_cast<std::size_t>(i)].number == number) return i;
    return -1;
  }
  cplx& Y(std::vector<cplx>& m, int i, int j) const { return m[static_cast<std::size_t>(i * nb + j)]; }
  int ng() const { return static_cast<int>(mach.size()); }

  // From the voltages of the power flow the program solved.
  ClassicalReference() : data(pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee")) {
    nb = static_cast<int>(data.buses.size());
    std::vector<cplx> v(static_cast<std::size_t>(nb));
    for (int i = 0; i < nb; ++i) {
      const int k = BUS_FIND_INDEX(EXTNUM{data.buses[static_cast<std::size_t>(i)].number, 0});
      v[static_cast<std::size_t>(i)] = std::polar(BUS_GET_VOLTAGE(k), BUS_GET_ANGLE(k));
    }
    y.assign(static_cast<std::size_t>(nb * nb), cplx(0.0));
    for (const auto& d : data.branches) branch(y, d, 1.0);
    for (int i = 0; i < nb; ++i) {
      const auto& b = data.buses[static_cast<std::size_t>(i)];
      Y(y, i, i) += cplx(b.g, b.b);
    }
    // Generation at the solved voltages: what the network and the load take.
    for (Machine& m : mach) {
      const int i = at(m.bus);
      cplx inj = 0.0;
      for (int j = 0; j < nb; ++j) inj += Y(y, i, j) * v[static_cast<std::size_t>(j)];
      const auto& b = data.buses[static_cast<std::size_t>(i)];
      m.s = v[static_cast<std::size_t>(i)] * std::conj(inj) + cplx(b.pl, b.ql) / data.base;
      m.e = v[static_cast<std::size_t>(i)] + cplx(0.0, m.x) * std::conj(m.s / v[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < nb; ++i) {
      const auto& b = data.buses[static_cast<std::size_t>(i)];
      Y(y, i, i) += cplx(b.pl, -b.ql) / data.base / std::norm(v[static_cast<std::size_t>(i)]);
    }
    for (const Machine& m : mach) Y(y, at(m.bus), at(m.bus)) += 1.0 / cplx(0.0, m.x);
  }
  // A branch's pi model added to (sign 1) or taken from (sign -1) a matrix.
  void branch(std::vector<cplx>& m, const pftest::CdfBranch& d, double sign) const {
    const int i = at(d.from), j = at(d.to);
    const cplx ys = 1.0 / cplx(d.r, d.x), half(0.0, d.b / 2.0);
    const double a = d.ratio == 0.0 ? 1.0 : d.ratio;
    Y(m, i, i) += sign * (ys + half) / (a * a);
    Y(m, j, j) += sign * (ys + half);
    Y(m, i, j) -= sign * ys / a;
    Y(m, j, i) -= sign * ys / a;
  }
  // Yred = Y_EE - Y_EN Y_NN^-1 Y_NE on the internal nodes of the machines in
  // service (a tripped machine's row and column are zero).
  std::vector<cplx> reduced(std::vector<cplx> m, const std::vector<bool>& on) const {
    const int n = ng();
    for (int g = 0; g < n; ++g)
      if (!on[static_cast<std::size_t>(g)]) Y(m, at(mach[static_cast<std::size_t>(g)].bus), at(mach[static_cast<std::size_t>(g)].bus)) -= 1.0 / cplx(0.0, mach[static_cast<std::size_t>(g)].x);
    std::vector<cplx> x(static_cast<std::size_t>(nb * n));
    for (int g = 0; g < n; ++g) x[static_cast<std::size_t>(at(mach[static_cast<std::size_t>(g)].bus) * n + g)] = -1.0 / cplx(0.0, mach[static_cast<std::size_t>(g)].x);
    dense_solve(m, x, nb, n);
    std::vector<cplx> red(static_cast<std::size_t>(n * n));
    for (int g = 0; g < n; ++g) {
      if (!on[static_cast<std::size_t>(g)]) continue;
      const cplx yg = 1.0 / cplx(0.0, mach[static_cast<std::size_t>(g)].x);
      for (int h = 0; h < n; ++h) {
        if (!on[static_cast<std::size_t>(h)]) continue;
        red[static_cast<std::size_t>(g * n + h)] = (g == h ? yg : cplx(0.0)) + yg * x[static_cast<std::size_t>(at(mach[static_cast<std::size_t>(g)].bus) * n + h)];
      }
    }
    return red;
  }
  std::vector<double> pe(const std::vector<cplx>& red, const std::vector<double>& delta) const {
    const int n = ng();
    std::vector<double> p(static_cast<std::size_t>(n));
    for (int g = 0; g < n; ++g) {
      cplx i = 0.0;
      for (int h = 0; h < n; ++h) i += red[static_cast<std::size_t>(g * n + h)] * std::polar(std::abs(mach[static_cast<std::size_t>(h)].e), delta[static_cast<std::size_t>(h)]);
      p[static_cast<std::size_t>(g)] = std::real(std::polar(std::abs(mach[static_cast<std::size_t>(g)].e), delta[static_cast<std::size_t>(g)]) * std::conj(i));
    }
    return p;
  }
};

// The linearised classical machines against the reduction worked here: the
// synchronising coefficients dPe_i/ddelta_j of the reduced admittances give
// the speed rows of the state matrix, with the swing equation's damping.
TEST_F(Ieee14Run, ClassicalStateMatrixIsTheReducedNetworkLinearisation) {
  ASSERT_NO_FATAL_FAILURE(allocate_run(false));
  EigenStateResult r;
  int status = -1;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  EIGEN_STATE_MATRIX_SETUP(true, status, &r);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(r.ns, 10);

  const ClassicalReference ref;
  const int ng = ref.ng();
  const std::vector<cplx> yred = ref.reduced(ref.y, std::vector<bool>(static_cast<std::size_t>(ng), true));
  // The reduction reproduces each machine's output (a check of the working).
  std::vector<double> delta;
  for (const auto& m : ref.mach) delta.push_back(std::arg(m.e));
  const std::vector<double> pe = ref.pe(yred, delta);
  for (int g = 0; g < ng; ++g) ASSERT_NEAR(pe[static_cast<std::size_t>(g)], ref.mach[static_cast<std::size_t>(g)].s.real(), 1e-9);
  // K_gh = dPe_g/ddelta_h.
  std::vector<double> k(static_cast<std::size_t>(ng * ng));
  for (int g = 0; g < ng; ++g) {
    double diag = 0.0;
    for (int h = 0; h < ng; ++h) {
      if (h == g) continue;
      const cplx yy = yred[static_cast<std::size_t>(g * ng + h)];
      const cplx eg = ref.mach[static_cast<std::size_t>(g)].e, eh = ref.mach[static_cast<std::size_t>(h)].e;
      const double th = std::arg(eg) - std::arg(eh);
      const double kg = std::abs(eg) * std::abs(eh) * (yy.real() * std::sin(th) - yy.imag() * std::cos(th));
      k[static_cast<std::size_t>(g * ng + h)] = kg;
      diag -= kg;
    }
    k[static_cast<std::size_t>(g * ng + g)] = diag;
  }

  // The program's state matrix, row by row of the machine speeds and angles.
  auto row_of = [&](int var) {
    return static_cast<int>(std::find(r.states.begin(), r.states.end(), var) - r.states.begin());
  };
  auto A = [&](int row, int col) { return r.a[static_cast<std::size_t>(col * r.ns + row)]; };
  ASSERT_EQ(MACH_COUNT(), ng);
  for (int g = 0; g < ng; ++g) {
    const auto& m = ref.mach[static_cast<std::size_t>(g)];
    const MAQ_REC& q = MAQ[g + 1];
    ASSERT_EQ(q.Bus.main, m.bus);
    const int w = row_of(q.AnglePos - 1), dl = row_of(q.AnglePos);
    ASSERT_LT(w, r.ns);
    ASSERT_LT(dl, r.ns);
    EXPECT_NEAR(A(w, w), -(m.d + m.s.real()) / m.two_h, 1e-7) << "bus " << m.bus;
    for (int h = 0; h < ng; ++h) {
      const int dh = row_of(MAQ[h + 1].AnglePos);
      EXPECT_NEAR(A(w, dh), -k[static_cast<std::size_t>(g * ng + h)] / m.two_h, 1e-7) << "bus " << m.bus << " angle " << h;
    }
    // The angle advances with the machine's own speed in the synchronous frame.
    for (int c = 0; c < r.ns; ++c) EXPECT_EQ(A(dl, c), c == w ? 376.9911184308 : 0.0) << "bus " << m.bus << " column " << c;
  }
}

// Disturbances run through the events of a dynamic contingency against an
// independent simulation of the same machines: the swing equations
// 2H dw/dt = Pm/w - Pe - D(w - 1), ddelta/dt = w0 (w - 1) on the reduced
// network before and after each change, by fourth-order Runge-Kutta with a
// 0.5 ms step. Compared: the angle of machine 1 against machine 3 and the
// speed of machine 1, half a second, one and two seconds into the run.
TEST_F(Ieee14Run, EventsFollowAnIndependentClassicalSimulation) {
  const ClassicalReference ref;
  const int ng = ref.ng();
  const std::vector<bool> all(static_cast<std::size_t>(ng), true);
  auto data_branch = [&](int from, int to) {
    for (const auto& d : ref.data.branches)
      if (d.from == from && d.to == to) return d;
    ADD_FAILURE() << from << "-" << to;
    return pftest::CdfBranch{};
  };
  std::vector<cplx> fault4 = ref.y, no45 = ref.y, no23 = ref.y;
  ref.Y(fault4, ref.at(4), ref.at(4)) += 1.0 / cplx(0.0, 1e-4);
  ref.branch(no45, data_branch(4, 5), -1.0);
  ref.branch(no23, data_branch(2, 3), -1.0);
  std::vector<bool> without2 = all;
  without2[1] = false;

  struct Stage {
    double from;             // time the network below takes over
    std::vector<cplx> red;   // reduced network
    std::vector<bool> on;    // machines in service
  };
  struct Case {
    const char* name;
    std::vector<EVENT_REC> events;
    std::vector<Stage> stages;
  };
  auto event = [](int type, int b1, int b2, const char* ckt, double x, double t) {
    return ctgtest::event_of(type, b1, b2, ckt, t, 0.0, x);
  };
  const std::vector<cplx> pre = ref.reduced(ref.y, all);
  const std::vector<Case> cases{
      {"fault at bus 4 cleared", {event(4, 4, 0, "0 ", 1e-4, 0.1), event(6, 4, 0, "0 ", 1e-4, 0.3)},
       {{0.0, pre, all}, {0.1, ref.reduced(fault4, all), all}, {0.3, pre, all}}},
      {"fault at bus 4 cleared by opening 4-5",
       {event(4, 4, 0, "0 ", 1e-4, 0.1), event(6, 4, 0, "0 ", 1e-4, 0.25), event(7, 4, 5, "1 ", 0.0, 0.25)},
       {{0.0, pre, all}, {0.1, ref.reduced(fault4, all), all}, {0.25, ref.reduced(no45, all), all}}},
      {"line 2-3 opened", {event(7, 2, 3, "1 ", 0.0, 0.1)}, {{0.0, pre, all}, {0.1, ref.reduced(no23, all), all}}},
      {"unit at bus 2 tripped", {event(18, 2, 10, "1 ", 0.0, 0.1)},
       {{0.0, pre, all}, {0.1, ref.reduced(ref.y, without2), without2}}},
  };
  const double times[] = {0.5, 1.0, 2.0};
  int n = 0;
  for (int b : {1, 3}) curve(++n, PLOT_CAT_SM, 4, b, 0, "10");
  curve(++n, PLOT_CAT_SM, 5, 1, 0, "10");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference: states delta_g, w_g.
    std::vector<double> st;
    for (const auto& m : ref.mach) st.push_back(std::arg(m.e));
    for (int g = 0; g < ng; ++g) st.push_back(1.0);
    auto deriv = [&](const std::vector<double>& x, const Stage& s) {
      std::vector<double> d(x.size());
      const std::vector<double> pe = ref.pe(s.red, std::vector<double>(x.begin(), x.begin() + ng));
      for (int g = 0; g < ng; ++g) {
        if (!s.on[static_cast<std::size_t>(g)]) continue;
        const auto& m = ref.mach[static_cast<std::size_t>(g)];
        const double w = x[static_cast<std::size_t>(ng + g)];
        d[static_cast<std::size_t>(g)] = 376.9911184308 * (w - 1.0);
        d[static_cast<std::size_t>(ng + g)] = (m.s.real() / w - pe[static_cast<std::size_t>(g)] - m.d * (w - 1.0)) / m.two_h;
      }
      return d;
    };
    std::vector<std::array<double, 2>> want;
    double t = 0.0;
    std::size_t stage = 0, next_time = 0;
    while (next_time < std::size(times)) {
      while (stage + 1 < c.stages.size() && t >= c.stages[stage + 1].from - 1e-12) ++stage;
      double h = 5e-4;
      if (stage + 1 < c.stages.size()) h = std::min(h, c.stages[stage + 1].from - t);
      h = std::min(h, times[next_time] - t);
      const Stage& s = c.stages[stage];
      auto step = [&](const std::vector<double>& x, const std::vector<double>& k, double f) {
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] + f * k[i];
        return y;
      };
      const auto k1 = deriv(st, s), k2 = deriv(step(st, k1, h / 2), s), k3 = deriv(step(st, k2, h / 2), s),
                 k4 = deriv(step(st, k3, h), s);
      for (std::size_t i = 0; i < st.size(); ++i) st[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
      t += h;
      if (std::abs(t - times[next_time]) < 1e-12) {
        want.push_back({(st[0] - st[2]) * 180.0 / M_PI, st[static_cast<std::size_t>(ng)]});
        ++next_time;
      }
    }
    // The program, through a dynamic contingency of these events.
    TDSCTG_CLEAR_TABLE();  // (the total time with it)
    TDS_TOTAL_TIME = 2.0;
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = c.name;
    TDSCTG[1].NEV = static_cast<int>(c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      const EVENT_REC& e = c.events[i];
      TDSCTG[1].EVENTTYPE[i] = e.EVENTTYPE;
      TDSCTG[1].B1[i] = e.B1;
      TDSCTG[1].B2[i] = e.B2;
      TDSCTG[1].CRCID[i] = e.CRCID;
      TDSCTG[1].V1[i] = 0.0;
      TDSCTG[1].V2[i] = e.V2;
      TDSCTG[1].V3[i] = 0.0;
      TDSCTG[1].TIME[i] = e.TIME;
    }
    TDSCTG_SET_CURRENT_INDEX(1);
    int status = -1;
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    using runcurves::sample;
    for (std::size_t i = 0; i < std::size(times); ++i) {
      EXPECT_NEAR(sample(1, times[i]) - sample(2, times[i]), want[i][0], 0.15) << "t " << times[i];
      EXPECT_NEAR(sample(3, times[i]), want[i][1], 3e-5) << "t " << times[i];
    }
  }
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// A user table filled from the power flow and again from a run without an
// event: a flat run is the power-flow state, so every column reads the same
// but for the units of the simulation state (angles in radians, the load's
// reactive power with the sign of an injection). The power-flow row is the
// published solution of the case at bus 9 (1.056 pu at -14.94 degrees, a
// load of 29.5 MW and 16.6 Mvar) and its own data.
// The final-angle index of a flat run of one contingency without events:
// with its limit lowered to 1 degree the spread of machines 1, 2 and 3 is
// over it, and the table lists their rotor angles, those of the internal
// voltages E' = V + jX'd I the case's solved flows give, worked here.
TEST_F(Ieee14Run, FinalAnglesOfAFlatRunAreTheRotorAnglesOfThePowerFlow) {
  ASSERT_NO_FATAL_FAILURE(set_up_flat_final_angle_run());
  const ClassicalReference ref;
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  REPORT_BUILD(REPORT_NAME_OF("Max Steady Angle"), 1, status);
  ASSERT_EQ(status, 0);
  const ReportBuffer& b = REPORT_BUFFER(1);
  ASSERT_EQ(b.head.ROWCOUNT, 1);
  for (int g = 0; g < 3; ++g) {
    const double want = std::arg(ref.mach[static_cast<std::size_t>(g)].e) * 180.0 / M_PI;
    EXPECT_NEAR(std::stod(b.row(1).SUBITEM(g + 1).str()), want, 0.006) << "machine at bus " << g + 1;
  }
}

// The same index after the condenser at bus 3 lost its only unit between two
// runs: the second run leaves that machine out, so the table shows no angle
// for it (0.00), not what now lies where its angle lay in the first run;
// machines 1 and 2 show the rotor angles of the new power flow, worked as
// above.
TEST_F(Ieee14Run, FinalAnglesLeaveOutAMachineWhoseUnitWentOutOfService) {
  ASSERT_NO_FATAL_FAILURE(set_up_flat_final_angle_run());
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(unit_out_of_service(EXTNUM{3, 0}));
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  const ClassicalReference ref;
  ASSERT_LT(std::abs(ref.mach[2].s), 1e-8);  // no generation left at bus 3
  status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  REPORT_BUILD(REPORT_NAME_OF("Max Steady Angle"), 1, status);
  ASSERT_EQ(status, 0);
  const ReportBuffer& b = REPORT_BUFFER(1);
  ASSERT_EQ(b.head.ROWCOUNT, 1);
  for (int g : {0, 1}) {
    const double want = std::arg(ref.mach[static_cast<std::size_t>(g)].e) * 180.0 / M_PI;
    EXPECT_NEAR(std::stod(b.row(1).SUBITEM(g + 1).str()), want, 0.006) << "machine at bus " << g + 1;
  }
  EXPECT_EQ(std::stod(b.row(1).SUBITEM(3).str()), 0.0);
}

TEST_F(Ieee14Run, UserTableRowOfAFlatRunIsThePowerFlowRow) {
  int status = 0;
  testdefs::clear_user_tables();
  UDT_REC table;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT FLAT MIX", table, true), 0);
  const std::vector<std::string> cards{"VPU 9 1.0 0 0", "VANG 9 1.0 0 0", "PL 9 1.0 0 0",   "QL 9 1.0 0 0",
                                       "SL 9 1.0 0 0",  "PG 1 1.0 0 0",   "QG 2 1.0 0 0",   "PFLOW 4 5 1 1.0 0 0",
                                       "QFLOW 4 5 1 1.0 0 0"};
  for (const std::string& card : cards) {
    UDTCOL_REC c;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, c, true, card), 1) << card;
  }
  ASSERT_EQ(UDTCOL_COUNT, static_cast<int>(cards.size()));
  UDT_EVAL_STATIC();
  std::vector<double> flow;
  for (int c = 1; c <= UDTCOL_COUNT; ++c) {
    ASSERT_EQ(UDT_COL_GET_FLAG(c), 0) << cards[static_cast<std::size_t>(c - 1)];
    flow.push_back(UDT_COL_GET_VALUE(c));
  }
  EXPECT_NEAR(flow[0], 1.056, 0.001);
  EXPECT_NEAR(flow[1], -14.94, 0.02);
  EXPECT_NEAR(flow[2], 29.5, 1e-9);
  EXPECT_NEAR(flow[3], 16.6, 1e-9);
  EXPECT_NEAR(flow[4], std::hypot(29.5, 16.6), 1e-9);

  ASSERT_NO_FATAL_FAILURE(allocate_run(false));
  TDS_TOTAL_TIME = 1.0;
  TDS_RUN_TIME_LOOP(true, TDS_OUTPUT_NONE, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  UDT_EVAL_DYNAMIC();
  for (int c = 1; c <= UDTCOL_COUNT; ++c) {
    ASSERT_EQ(UDT_COL_GET_FLAG(c), 0) << cards[static_cast<std::size_t>(c - 1)];
    double want = flow[static_cast<std::size_t>(c - 1)];
    if (c == 2) want /= 57.29577951307855;
    if (c == 4) want = -want;
    EXPECT_NEAR(UDT_COL_GET_VALUE(c), want, 1e-6 * (1.0 + std::abs(want))) << cards[static_cast<std::size_t>(c - 1)];
  }
  testdefs::clear_user_tables();
  int st = 0;
  LOADM_FREE(st);
}


// An infinite bus entered with 60 % of bus 1's generation is the only model
// there: the shares of a bus are balanced to its models, so it takes the
// whole of it (232.4 MW of the power flow), and a second run of the same
// case starts from the same point as the first.
TEST_F(Ieee14Run, InfiniteBusShareIsBalancedBeforeTheFirstRunAsForLaterOnes) {
  const std::string models = std::string("BINF\n   1   'ONE' 60.0 0.0\n  0.01 0.0\n") +
                             "SM01\n  2 0 10 'G2' /\n  0.185 0 0 0 6.54 2.0 /\n"
                             "SM01\n  3 0 10 'C3' /\n  0.185 0 0 0 6.54 2.0 /\n"
                             "SM01\n  6 0 10 'C6' /\n  0.1198 0 0 0 5.06 2.0 /\n"
                             "SM01\n  8 0 10 'C8' /\n  0.1198 0 0 0 5.06 2.0 /\n"
                             " -999 /\n -999 /\n"
                             " T 0.75 0.09 13.8 T 1.15 0.25 138.0 F 0.55 13.8 T 1.35 13.8 T 0.1 13.8 T T 0.3 F 70.0 130.0\n"
                             " -999 /\n";
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_ieee14_binf_" + std::to_string(::getpid()) + ".dyn");
  std::ofstream(path) << models;
  bool network_read = false;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network_read, true), 0);
  std::filesystem::remove(path);
  ASSERT_EQ(BINF_COUNT(), 1);
  int n = 0;
  curve(++n, PLOT_CAT_INF, 1, 1, 0, "1 ");
  for (int b : {2, 3}) curve(++n, PLOT_CAT_SM, 4, b, 0, "10");
  curve(++n, PLOT_CAT_BUS, 1, 4, 0, "0 ");
  TDS_TOTAL_TIME = 1.0;
  dyntest::select_one_contingency_without_events();
  std::vector<std::vector<float>> runs;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    int status = -1;
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    ASSERT_GT(TREND_ROW_COUNT(), 2);
    std::vector<float> last;
    for (int c = 1; c <= n; ++c) last.push_back(TREND_SAMPLE(TREND_ROW_COUNT(), c));
    runs.push_back(last);
    // The source delivers the bus's whole generation, and the run stays there.
    EXPECT_NEAR(TREND_SAMPLE(1, 1), 2.3239, 1e-3);
    EXPECT_NEAR(TREND_SAMPLE(TREND_ROW_COUNT(), 1), TREND_SAMPLE(1, 1), 1e-5);
  }
  for (int c = 0; c < n; ++c) EXPECT_EQ(runs[0][static_cast<std::size_t>(c)], runs[1][static_cast<std::size_t>(c)]) << c;
}

TEST_F(Ieee14Run, InfiniteBusAndMachineOnOneBusShareItsGenerationOnceInEveryRun) {
  // Source entered at 50 % of bus 1's P and Q, the machine counts all of its
  // units (100 %): balanced, they take 1/3 and 2/3 of the bus's generation.
  const std::string models = std::string("BINF\n   1   'ONE' 50.0 50.0\n  0.01 0.0\n") + kIeee14ClassicalMachines;
  const auto path = std::filesystem::temp_directory_path() / ("kelvora_ieee14_binf_sm_" + std::to_string(::getpid()) + ".dyn");
  std::ofstream(path) << models;
  bool network_read = false;
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(path.string(), network_read, true), 0);
  std::filesystem::remove(path);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ASSERT_EQ(BINF_COUNT(), 1);
  const int k = BUS_FIND_INDEX(EXTNUM{1, 0});
  const double pg = GEN_GET_P(k), qg = GEN_GET_Q(k);
  EXPECT_NEAR(pg, 2.3239, 1e-3);  // 232.4 MW of the published solution
  int n = 0;
  curve(++n, PLOT_CAT_INF, 1, 1, 0, "1 ");
  curve(++n, PLOT_CAT_INF, 2, 1, 0, "1 ");
  curve(++n, PLOT_CAT_SM, 2, 1, 0, "10");
  curve(++n, PLOT_CAT_SM, 3, 1, 0, "10");
  curve(++n, PLOT_CAT_SM, 4, 2, 0, "10");
  curve(++n, PLOT_CAT_BUS, 1, 4, 0, "0 ");
  TDS_TOTAL_TIME = 1.0;
  dyntest::select_one_contingency_without_events();
  std::vector<std::vector<float>> runs;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ui::MSGWIN_CLEAR();
    int status = -1;
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    for (const auto& line : ui::MSGWIN_LINES_SNAPSHOT()) EXPECT_EQ(line.find("INITIALIZATION ERROR"), std::string::npos) << line;
    ASSERT_GT(TREND_ROW_COUNT(), 2);
    EXPECT_NEAR(TREND_SAMPLE(1, 1), pg / 3.0, 1e-4);
    EXPECT_NEAR(TREND_SAMPLE(1, 2), qg / 3.0, 1e-4);
    // Together the two cover the bus exactly, and nothing moves.
    EXPECT_NEAR(TREND_SAMPLE(1, 1) + TREND_SAMPLE(1, 3), pg, 1e-4);
    EXPECT_NEAR(TREND_SAMPLE(1, 2) + TREND_SAMPLE(1, 4), qg, 1e-4);
    std::vector<float> last;
    for (int c = 1; c <= n; ++c) {
      last.push_back(TREND_SAMPLE(TREND_ROW_COUNT(), c));
      EXPECT_NEAR(last.back(), TREND_SAMPLE(1, c), 1e-4) << c;
    }
    runs.push_back(last);
  }
  for (int c = 0; c < n; ++c) EXPECT_EQ(runs[0][static_cast<std::size_t>(c)], runs[1][static_cast<std::size_t>(c)]) << c;
}

// Machine models and events stay loaded when another network is read (only
// File > New clears them): that open names them; the case read again, or
// saved under another name and read back, is the same case. A network read
// after the models leaves them unlinked from its buses, and so a simulation
// then says which network file they were read with; read again, they run.
TEST_F(Ieee14Run, ModelsReadBeforeTheNetworkAreNamedWhereTheyStayAndWhereTheyRun) {
  const auto dir = std::filesystem::temp_directory_path() / ("kelvora_other_network_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string own = (dir / "own.sav").string(), copy = (dir / "copy.sav").string(),
                    other = (dir / "other.sav").string(), dyn = (dir / "machines.dyn").string(),
                    evt = (dir / "fault.evt").string();
  int status = 0;
  CASE_FILE_SAVE(status, own);
  ASSERT_EQ(status, 0);
  std::filesystem::copy_file(own, other);
  std::ofstream(dyn) << kIeee14ClassicalMachines;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(own, network, true), 0);
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn, network, true), 0);
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "F2", EXTNUM{2, 0}, 1e-4, 0.1, 0.2);
  CASE_FILE_SAVE(status, evt);
  ASSERT_EQ(status, 0);
  ASSERT_LT(CASE_FILE_OPEN_NAMED(evt, network, true), 7000);
  ASSERT_TRUE(FILE_KIND_LOADED("EVT"));
  TDSCTG_SET_CURRENT_INDEX(1);
  TDS_TOTAL_TIME = 0.3;
  CASE_FILE_SAVE(status, copy);
  ASSERT_EQ(status, 0);

  const auto said = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  const auto run = [&] {
    ui::MSGWIN_CLEAR();
    status = -1;
    TDS_RUN_SELECTED(status);
    return ui::MSGWIN_LINES_SNAPSHOT();
  };
  const auto warned = [&](const std::vector<std::string>& lines) {
    return said(lines, "Warning(TDS): The dynamic data was read before the network in memory") &&
           said(lines, " Dynamic data: " + dyn) && said(lines, " Read with:    " + own);
  };
  const struct {
    std::string network;
    bool other;
  } opens[] = {{own, false}, {copy, false}, {other, true}};
  for (const auto& o : opens) {
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(o.network, network, true), 0) << o.network;
    const auto opened = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_EQ(said(opened, "Warning(File): Data read for another network stay loaded"), o.other) << o.network;
    EXPECT_EQ(said(opened, " Dynamic data: " + dyn), o.other) << o.network;
    EXPECT_EQ(said(opened, " Events:       " + evt), o.other) << o.network;
    ASSERT_NO_FATAL_FAILURE(solve(1e-10));
    EXPECT_TRUE(warned(run())) << o.network;
  }
  // The models read again for the network in memory run without a word.
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn, network, true), 0);
  const auto lines = run();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(warned(lines));
  EXPECT_TRUE(said(lines, " Termination code         : Simulation Time"));
  // File > New forgets the models with their files.
  FILE_KINDS_CLEAR();
  EXPECT_FALSE(FILE_KIND_NETWORK_READ_SINCE("DYN"));
  EXPECT_FALSE(FILE_KIND_READ_FOR_OTHER_NETWORK("EVT"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

bool line_seen(const std::string& line) {
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Run settings no run can work with: an end time beyond what the time fields
// of the run's lines show (or no finite number) and a minimum step above the
// maximum step are refused before any storage is taken, with a line naming
// them; a step or tolerance below the smallest allowed is raised to it with a
// warning naming it, and the run goes on.
TEST_F(Ieee14Run, RunSettingsNoRunCanUseAreRefusedOrRaisedWithTheirName) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double end, hmin, hmax, rtol;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"end time of 1e9 s", 1e9, 1e-5, 100.0, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Simulation Time = 1000000000 s cannot be reached; the longest is 99999.9999 s. Simulation not "
        "started."}},
      {"end time just past the time field", 100000.0, 1e-5, 100.0, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Simulation Time = 100000 s cannot be reached; the longest is 99999.9999 s. Simulation not "
        "started."}},
      {"end time infinite", std::numeric_limits<double>::infinity(), 1e-5, 100.0, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Simulation Time = inf s cannot be reached; the longest is 99999.9999 s. Simulation not started."}},
      {"end time not a number", nan, 1e-5, 100.0, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Simulation Time = nan s cannot be reached; the longest is 99999.9999 s. Simulation not started."}},
      {"minimum step above the maximum", 0.1, 0.1, 0.01, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Minimum Step = 0.1 s is above Maximum Step = 0.01 s (Kelvora.prm lines 54 and 55). Simulation "
        "not started."}},
      {"minimum step not a number", 0.1, nan, 100.0, 1e-4, status::RUN_SETTINGS_REFUSED,
       {"Error(TDS): Minimum Step is not a number. Simulation not started."}},
      {"minimum step of 0", 0.1, 0.0, 100.0, 1e-4, 0,
       {"Warning(TDS): Minimum Step = 0 is below the smallest value allowed; 1e-05 used"}},
      {"maximum step below the smallest", 0.1, 1e-5, 1e-6, 1e-4, 0,
       {"Warning(TDS): Maximum Step = 1e-06 is below the smallest value allowed; 1e-05 used"}},
      {"relative tolerance of 0", 0.1, 1e-5, 100.0, 0.0, 0,
       {"Warning(TDS): Relative Tolerance = 0 is below the smallest value allowed; 1e-07 used"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PRM_TDS_STEP_MIN = c.hmin;
    PRM_TDS_STEP_MAX = c.hmax;
    PRM_TDS_RTOL = c.rtol;
    dyntest::select_one_contingency_without_events();
    TDS_TOTAL_TIME = c.end;
    TDS_TERM_CODE = 99;
    ui::MSGWIN_CLEAR();
    int status = -1;
    TDS_RUN_SELECTED(status);
    EXPECT_EQ(status, c.status);
    for (const std::string& l : c.said) EXPECT_TRUE(line_seen(l)) << l << "\n" << testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
    if (c.status != 0) {
      // Nothing ran: no report, the last code untouched.
      EXPECT_FALSE(line_seen(" Integration Report"));
      EXPECT_EQ(TDS_TERM_CODE, 99);
    } else {
      EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
      EXPECT_GE(PRM_TDS_STEP_MIN, PRM_TDS_STEP_LOWEST);
      EXPECT_GE(PRM_TDS_STEP_MAX, PRM_TDS_STEP_LOWEST);
      EXPECT_GE(PRM_TDS_RTOL, PRM_TDS_TOL_LOWEST);
    }
  }
  PRM_SET_DEFAULTS();
  // The longest end time accepted is a time a run is started with.
  TDS_TOTAL_TIME = TDS_SIM_TIME_MAX;
  EXPECT_TRUE(TDS_RUN_SETTINGS_OK());
}

// The longest run accepted can be stopped: Stop, pressed once the run has
// begun stepping, reaches the loop, which ends with the user's code.
TEST_F(Ieee14Run, TheLongestRunAcceptedEndsOnStop) {
  dyntest::select_one_contingency_without_events();
  TDS_TOTAL_TIME = TDS_SIM_TIME_MAX;
  const int token = ui::MSGWIN_OBSERVE([](ui::MsgwinEvent e, const std::string& line) {
    if (e == ui::MsgwinEvent::APPENDED && line.find("End of initial conditon analysis") != std::string::npos) {
      RUN_STOP_FLAG.store(L_TRUE);
    }
  });
  int status = -1;
  TDS_RUN_SELECTED(status);
  ui::MSGWIN_UNOBSERVE(token);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_USER);
  EXPECT_LT(TDS_TIME, 1.0);
  EXPECT_TRUE(line_seen(" Termination code         : User requested"));
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
}

// The lines a run may write at every step: a line equal to the one before it
// is counted, not written again, and a run lists no more than its bound.
TEST(RunRepeatingLines, EqualLinesAreCountedAndARunListsABoundedNumber) {
  ui::MSGWIN_CLEAR();
  const LOGICAL suppress = MSG_SUPPRESS_FLAG.load();
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  TDS_RUN_LINES_BEGIN();
  for (int k = 0; k < 5; ++k) TDS_RUN_REPEATING_LINE("Mismatch(**********s)>> SM01, ID:1");
  TDS_RUN_REPEATING_LINE("Warning(TDS): Ybus singularity - bus:     14");
  TDS_RUN_REPEATING_LINE("Warning(TDS): Ybus singularity - bus:     14");
  TDS_RUN_LINES_END();
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT(),
            (std::vector<std::string>{"Mismatch(**********s)>> SM01, ID:1", " (the line above repeated 4 more times)",
                                      "Warning(TDS): Ybus singularity - bus:     14",
                                      " (the line above repeated 1 more time)"}));
  ui::MSGWIN_CLEAR();
  TDS_RUN_LINES_BEGIN();
  for (int k = 0; k < 3 * TDS_RUN_LINES_MAX; ++k) TDS_RUN_REPEATING_LINE("line " + std::to_string(k));
  TDS_RUN_LINES_END();
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(TDS_RUN_LINES_MAX) + 1);
  EXPECT_EQ(lines.back(), "Warning(TDS): More than 200 divergence and singularity lines in this run; the others are "
                          "not listed");
  // The next run lists its own lines again.
  ui::MSGWIN_CLEAR();
  TDS_RUN_LINES_BEGIN();
  TDS_RUN_REPEATING_LINE("line 0");
  TDS_RUN_LINES_END();
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT(), std::vector<std::string>{"line 0"});
  MSG_SUPPRESS_FLAG.store(suppress);
}

}  // namespace
}  // namespace kelvora
