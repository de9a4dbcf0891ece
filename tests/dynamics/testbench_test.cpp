// The controller test bench on machines of the IEEE 14-bus case: the two-bus
// systems against hand-worked voltages and flows, the eigenvalues of a
// classical machine against an infinite bus against the linearised swing
// equation, the AVR step at no load against the exciter's and field's block
// diagram, the governor step on an isolated load, the Prony analysis of a
// swing, and the user's case written to the binary case file and the dynamic
// data file identically before and after every kind of test.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../fixtures/run_unheld.h"
#include "../files/ieee14_case.h"
#include "ctg_fixture.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/case_globals.h"
#include "numerics/prony.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "numerics/eigen_rg.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/threads/threads.h"
#include "platform/ui/ui.h"
#include "reports/report_buffer.h"
#include "reports/report_build.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "services/testbench.h"
#include "steady/pfreset.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

constexpr double kW0 = 376.9911184308;

// Bus 1: a classical machine on a 200 MVA base (X'd 0.25 + Xt 0.05, H 3.5,
// D 2). Bus 2: a one-axis machine without saturation under AVR01 (D 2). Bus 3: a
// one-axis machine with the droop governor GOV09 (R 0.05) and no damping.
// Buses 6 and 8: bus 2's machine and exciter with the stabiliser PS01 fed by
// the speed deviation (6) and by the accelerating power (8).
const char* const kDyn =
    "SM01\n  1 0 10 'G1' /\n  0.25 0 200 0.05 3.5 2.0 /\n"
    "SM02\n  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n  50 0.05 -5 5 /\n"
    "SM02\n  3 0 0 9 3 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 0 0 0 /\n"
    "  0.05 0.5 9 0 2 6 /\n"
    "SM02\n  6 1 1 0 6 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n  50 0.05 -5 5 /\n"
    "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 20.0 -0.1 0.1 1\n"
    "SM02\n  8 1 1 0 8 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n  50 0.05 -5 5 /\n"
    "  0.2 0.1 0.05 0.3 0.4 0.02 3.0 1.5 -0.1 0.1 2\n"
    " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";

std::string messages() {
  std::string all;
  for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) all += l + "\n";
  return all;
}

std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// The rows of the last block of Dump.plt: its head and its numbers.
struct DumpBlock {
  int columns = 0;
  std::vector<std::string> titles;
  std::vector<std::vector<double>> rows;
};

// The first line of a Prony dump: the parameter index and its 33 values.
struct PronyLine {
  std::string text;
  int param = -1;
  std::vector<double> v = std::vector<double>(33);
};
PronyLine prony_line(const fs::path& p) {
  PronyLine l;
  std::ifstream in(p);
  std::getline(in, l.text);
  std::istringstream fields(l.text);
  fields >> l.param;
  for (double& x : l.v) fields >> x;
  return l;
}

DumpBlock last_block(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  DumpBlock b;
  std::size_t start = lines.size();
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i + 1] == "Tempo - segundos") start = i;
  if (start >= lines.size()) return b;
  b.columns = std::stoi(lines[start]);
  std::size_t i = start + 2;
  for (int k = 1; k < b.columns && i < lines.size(); ++k, ++i) b.titles.push_back(lines[i]);
  for (; i < lines.size(); ++i) {
    std::istringstream s(lines[i]);
    std::vector<double> row;
    for (double v; s >> v;) row.push_back(v);
    if (!row.empty()) b.rows.push_back(row);
  }
  return b;
}


// A stabiliser on the exciter's summing junction, from its block diagram:
// input u (1 speed deviation, 2 accelerating power, 3 electrical power, on
// the machine base) -> washout sTw/(1+sTw) -> filter 1/(1+sT6) -> lead-lag
// (1+sT1)/(1+sT3) -> lead-lag (1+sT2)/(1+sT4) -> K/(1+sT5).
struct Stabiliser {
  int input = 0;  // 0: none
  double t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0, tw = 0, k = 0;
};

// The one-axis machine under AVR01 against the infinite bus, written from
// the block diagram: states E'q, w, delta, Efd and, with a stabiliser, the
// washout, filter, two lead-lag and output-lag states; the stator and the
// network (X + Xb to the infinite bus's internal voltage) solved in closed
// form; the state matrix by central differences, its eigenvalues by the
// dense solver.
struct OneAxisAvr {
  double xd = 1.8, xld = 0.3, xq = 1.7, td0 = 6.0, two_h = 7.0, d = 2.0, ka = 50.0, ta = 0.05;
  double x = 0.0;  // line and infinite-bus reactance
  cplx eb;
  double pm = 0.0, vref = 0.0;
  Stabiliser pss;
  std::vector<double> x0;

  OneAxisAvr(double p, double q, double vt, double xe, Stabiliser st = {}) : pss(st) {
    const double xb = 1e-5;
    x = xe + xb;
    const cplx v1(vt, 0.0);
    const cplx i = std::conj(cplx(p, q) / v1);
    eb = v1 - cplx(0.0, x) * i;
    // The q axis lies along V + jXq I, the d axis (at delta) a quarter turn behind.
    const double delta = std::arg(v1 + cplx(0.0, xq) * i) - M_PI / 2.0;
    const cplx vdq = v1 * std::polar(1.0, -delta), idq = i * std::polar(1.0, -delta);
    const double eq = vdq.imag() + xld * idq.real();
    const double efd = eq + (xd - xld) * idq.real();
    pm = vdq.real() * idq.real() + vdq.imag() * idq.imag();
    vref = vt + efd / ka;
    x0 = {eq, 1.0, delta, efd};
    if (pss.input != 0) {
      // In steady state only the washout state carries the input.
      const double u = pss.input == 3 ? pm : 0.0;
      x0.insert(x0.end(), {u, 0.0, 0.0, 0.0, 0.0});
    }
  }
  std::vector<double> f(const std::vector<double>& s) const {
    const double eq = s[0], w = s[1], delta = s[2], efd = s[3];
    const cplx e = eb * std::polar(1.0, -delta);
    const double iq = e.real() / (xq + x);
    const double id = (eq - e.imag()) / (xld + x);
    const double vd = xq * iq, vq = eq - xld * id;
    const double pe = vd * id + vq * iq;
    double vs = 0.0;
    std::vector<double> out = {(efd - eq - (xd - xld) * id) / td0, (pm - pe + d * (1.0 - w)) / two_h,
                               kW0 * (w - 1.0), 0.0};
    if (pss.input != 0) {
      const double u = pss.input == 1 ? w - 1.0 : pss.input == 2 ? pm - pe : pe;
      const double wash = s[4], filt = s[5], ll1 = s[6], ll2 = s[7], lag = s[8];
      const double washed = u - wash;
      const double y1 = pss.t1 / pss.t3 * filt + (1.0 - pss.t1 / pss.t3) * ll1;
      const double y2 = pss.t2 / pss.t4 * y1 + (1.0 - pss.t2 / pss.t4) * ll2;
      out.insert(out.end(), {washed / pss.tw, (washed - filt) / pss.t6, (filt - ll1) / pss.t3, (y1 - ll2) / pss.t4,
                             (pss.k * y2 - lag) / pss.t5});
      vs = lag;
    }
    out[3] = (ka * (vref - std::hypot(vd, vq) + vs) - efd) / ta;
    return out;
  }
  // The state matrix at x0 by central differences, by columns.
  std::vector<double> state_matrix() const {
    const auto un = x0.size();
    std::vector<double> a(un * un);
    for (std::size_t j = 0; j < un; ++j) {
      std::vector<double> up = x0, dn = x0;
      const double h = 1e-6 * std::max(1.0, std::abs(x0[j]));
      up[j] += h;
      dn[j] -= h;
      const auto fu = f(up), fd = f(dn);
      for (std::size_t i = 0; i < un; ++i) a[j * un + i] = (fu[i] - fd[i]) / (2 * h);
    }
    return a;
  }
  // The reference raised by dv and x0 moved to the equilibrium that gives
  // (Newton's method on f = 0, each step a dense solve with partial pivoting).
  void settle(double dv) {
    vref += dv;
    const std::size_t n = x0.size();
    for (int iter = 0; iter < 20; ++iter) {
      std::vector<double> a = state_matrix(), r = f(x0);
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i)
          if (std::abs(a[k * n + i]) > std::abs(a[k * n + p])) p = i;
        for (std::size_t j = 0; j < n; ++j) std::swap(a[j * n + k], a[j * n + p]);
        std::swap(r[k], r[p]);
        for (std::size_t i = k + 1; i < n; ++i) {
          const double m = a[k * n + i] / a[k * n + k];
          for (std::size_t j = k; j < n; ++j) a[j * n + i] -= m * a[j * n + k];
          r[i] -= m * r[k];
        }
      }
      for (std::size_t k = n; k-- > 0;) {
        for (std::size_t j = k + 1; j < n; ++j) r[k] -= a[j * n + k] * r[j];
        r[k] /= a[k * n + k];
        x0[k] -= r[k];
      }
    }
  }
  std::vector<cplx> eigenvalues() const {
    const int n = static_cast<int>(x0.size());
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> a = state_matrix();
    std::vector<double> wr(un), wi(un), z(1), scale(un);
    std::vector<int> work(un);
    int ierr = 0;
    EIG_RG_DRIVER(n, n, a.data(), wr.data(), wi.data(), 0, z.data(), work.data(), scale.data(), ierr);
    EXPECT_EQ(ierr, 0);
    std::vector<cplx> out;
    for (std::size_t i = 0; i < un; ++i) out.emplace_back(wr[i], wi[i]);
    return out;
  }
};

class TestBench : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    dir_ = fs::temp_directory_path() / ("kelvora_testbench_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    settings::SET_APP_DIRECTORY_FOR_RUN(dir_);
    int status = 0;
    filestest::build_ieee14(status);
    ASSERT_EQ(status, 0);
    NETWORK_BUILD_AFTER_READ(status);
    ASSERT_EQ(status, 0);
    FILE_KIND_MARK_LOADED("PFD");
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    const fs::path dyn = dir_ / "bench.dyn";
    std::ofstream(dyn) << kDyn;
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
    ASSERT_EQ(MACH_COUNT(), 5);
    TESTBENCH_SETTINGS_DEFAULTS();
    TDS_TOTAL_TIME = 6.0;
  }
  void TearDown() override {
    settings::SET_APP_DIRECTORY_FOR_RUN({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
    MSG_SUPPRESS_FLAG.store(suppress_);
    TDS_TOTAL_TIME = 15.0;
  }

  // The AVR step of 0.02 at 0.5 s at no load on machine slot k alone, 4 s:
  // the last Dump.plt block, time, Vt and Efd.
  static void no_load_avr_step_run(int k, DumpBlock& b) {
    select_only(k);
    auto& s = TESTBENCH_SETTINGS;
    s.test_type = TESTBENCH_NO_LOAD;
    s.step_value = 0.02;
    s.step_time = 0.5;
    s.block_avr = false;
    TDS_TOTAL_TIME = 4.0;
    DUMP_PLT_OPEN();
    int status = -1;
    CTRL_TEST_RUN(0.0, false, status);
    DUMP_PLT_CLOSE();
    ASSERT_EQ(status, 0);
    b = last_block(DUMP_PLT_PATH());
    ASSERT_EQ(b.columns, 3);
  }
  // The selected contingency run for `seconds` to its end time.
  static void run_selected_contingency(double seconds) {
    TDS_TOTAL_TIME = seconds;
    int status = 0;
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  }
  // A controller test of machine slot k alone, as the test bench's Run
  // starts it: the AVR step of 0.02 at 0.5 s at no load, 1 s. The other
  // settings (the limiters' blocks) stay as the caller left them.
  static void no_load_avr_step_of_1s(int k) {
    select_only(k);
    auto& s = TESTBENCH_SETTINGS;
    s.machine = k;
    s.test_type = TESTBENCH_NO_LOAD;
    s.step_value = 0.02;
    s.step_time = 0.5;
    s.block_avr = false;
    TDS_TOTAL_TIME = 1.0;
    int status = -1;
    DUMP_PLT_OPEN();
    CTRL_TEST_RUN(0.0, false, status);
    DUMP_PLT_CLOSE();
    ASSERT_EQ(status, 0);
  }
  // Only machine slot k is tested.
  static void select_only(int k) {
    int status = 0;
    SGENINTCND_ALLOC(status);
    ASSERT_EQ(status, 0);
    for (int i = 1; i <= SGENINTCND.count(); ++i) SGENINTCND[i].Selected = i == k ? 1 : 0;
  }
  static int slot_at(int bus) {
    for (int k = 1; k <= MACH_COUNT(); ++k)
      if (MAQ[k].Bus.main == bus) return k;
    return 0;
  }
  // A sweep of machine k's exciter gain Ka over 20 to 50 in three
  // sequential simulations of 2 s, each a no-load 0.02 pu step at 0.5 s
  // from 1 pu with the exciter free.
  static void exciter_gain_sweep(int k) {
    auto& s = TESTBENCH_SETTINGS;
    s.machine = k;
    s.vt = 1.0;
    s.test_type = TESTBENCH_NO_LOAD;
    s.step_value = 0.02;
    s.step_time = 0.5;
    s.block_avr = false;
    s.device = 1;
    s.param = 1;
    s.param_change = 1;
    s.param_min = 20.0;
    s.param_max = 50.0;
    s.simulations = 3;
    TDS_TOTAL_TIME = 2.0;
  }
  // The case files as the user would write them now.
  std::pair<std::string, std::string> written(const char* tag) {
    const fs::path sav = dir_ / (std::string(tag) + ".sav"), dyn = dir_ / (std::string(tag) + ".dyn");
    int status = 0;
    CASE_FILE_SAVE(status, sav.string());
    EXPECT_EQ(status, 0);
    CASE_FILE_SAVE(status, dyn.string());
    EXPECT_EQ(status, 0);
    return {file_bytes(sav), file_bytes(dyn)};
  }

  // The case's models with an infinite bus entered at 50 % of bus 1's P and
  // Q beside the classical machine there.
  void read_with_infinite_bus_at_1() {
    const fs::path dyn = dir_ / "binf.dyn";
    std::ofstream(dyn) << (std::string("BINF\n   1   'ONE' 50.0 50.0\n  0.01 0.0\n") + kDyn);
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
    ASSERT_EQ(BINF_COUNT(), 1);
  }
  // The classical machine of bus 1 (X'd + Xt = 0.3, H 3.5, D 2 on 200 MVA)
  // against the infinite bus through Xe: the upper root of 2H s^2 +
  // (D + Pm) s + w0 K on the system base, K = E' Eb cos(dE - dEb) /
  // (X'd + X + Xb), E' and Eb the internal voltages behind X'd and the
  // infinite bus's own 1e-5.
  static cplx classical_swing_root(double pg, double qg, double vt, double xe) {
    const double scale = 0.5, xd = 0.3 * scale, x = xe * scale, xb = 1e-5;
    const double two_h = 7.0 / scale, d = 2.0 / scale, pm = pg;
    const cplx v1(vt, 0.0);
    const cplx i = std::conj(cplx(pg, qg) / v1);
    const cplx e = v1 + cplx(0.0, xd) * i;
    const cplx v2 = v1 - cplx(0.0, x) * i;
    const cplx eb = v2 - cplx(0.0, xb) * i;
    const double kk = std::abs(e) * std::abs(eb) * std::cos(std::arg(e) - std::arg(eb)) / (xd + x + xb);
    const double a = two_h, b = d + pm, c = kW0 * kk;
    return (-b + std::sqrt(cplx(b * b - 4.0 * a * c, 0.0))) / (2.0 * a);
  }

  fs::path dir_;
  LOGICAL suppress_ = L_FALSE;
};

// The two-bus systems from the machine's operating point: buses, flows,
// units and the infinite bus, as worked by hand.
TEST_F(TestBench, TwoBusSystemsCarryTheHandWorkedVoltagesAndFlows) {
  const int k = slot_at(1);
  select_only(k);
  int saved = 0, status = 0;
  TESTBENCH_ISOLATE(saved, status);
  ASSERT_EQ(status, 0);
  const int binf_before = BINF_COUNT();
  struct Case {
    const char* name;
    int type;
    double p, q, vt, xe;
  };
  const double scale = 0.5;  // 100 MVA system, 200 MVA machine
  for (const Case c : {Case{"infinite bus", TESTBENCH_INFINITE_BUS, 1.0, 0.0, 1.0, 0.2},
                       Case{"infinite bus, lagging", TESTBENCH_INFINITE_BUS, 0.8, 0.3, 1.03, 0.4},
                       Case{"open end", TESTBENCH_NO_LOAD, 0.8, 0.3, 1.03, 0.4},
                       Case{"isolated load", TESTBENCH_ISOLATED_LOAD, 0.8, 0.3, 1.03, 0.4},
                       Case{"Xe 0 takes X'd", TESTBENCH_INFINITE_BUS, 0.5, 0.1, 1.0, 0.0}}) {
    SCOPED_TRACE(c.name);
    SGENINTCND_SET_OPERATING_POINT(k, c.p, c.q, c.vt);
    NETWORK_RESET_COUNTS();
    TESTBENCH_ADD_MACHINE_BUS(k, status);
    ASSERT_EQ(status, 0);
    TESTBENCH_ADD_BUS2(c.type, k, c.xe, status);
    ASSERT_EQ(status, 0);
    TESTBENCH_BUILD_NETWORK(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(BUS_COUNT(), 2);
    ASSERT_EQ(BRANCH_COUNT, 1);
    EXPECT_DOUBLE_EQ(BRANCH[1].G, 0.0);
    // The test bus keeps the machine's number; bus 2 is the first free one.
    EXPECT_EQ(BUS[1].NUM.main, 1);
    EXPECT_EQ(BUS[2].NUM.main, 2);
    EXPECT_EQ(BUS[1].NAME.trimmed(), "Bus 1");
    EXPECT_EQ(BUS[2].NAME.trimmed(), "Bus 2");
    // Hand-worked: X on the system base, I = (P - jQ)/V1, V2 = V1 - jX I.
    double x = c.xe == 0.0 ? 0.3 * scale : c.xe * scale;
    double p = c.p, q = c.q;
    if (c.type == TESTBENCH_NO_LOAD) p = q = 0.0;
    if (c.type == TESTBENCH_ISOLATED_LOAD) x = 0.001;
    const cplx v1(c.vt, 0.0);
    const cplx i = std::conj(cplx(p, q) / v1);
    const cplx v2 = v1 - cplx(0.0, x) * i;
    const cplx s2 = v2 * std::conj(i);  // what reaches bus 2
    EXPECT_NEAR(BRANCH[1].B, -1.0 / x, 1e-9 / x);
    EXPECT_NEAR(BUS_GET_VOLTAGE(1), c.vt, 1e-12);
    EXPECT_NEAR(BUS_GET_VOLTAGE(2), std::abs(v2), 1e-12);
    EXPECT_NEAR(BUS_GET_ANGLE(2), std::arg(v2), 1e-9);
    EXPECT_NEAR(GEN_GET_P(1), p, 1e-9);
    EXPECT_NEAR(GEN_GET_Q(1), q, 1e-9);
    if (c.type == TESTBENCH_INFINITE_BUS) {
      // The far unit takes what arrives; the infinite bus holds bus 2.
      EXPECT_NEAR(GEN_GET_P(2), -s2.real(), 1e-9);
      EXPECT_NEAR(GEN_GET_Q(2), -s2.imag(), 1e-9);
      EXPECT_EQ(BINF_COUNT(), binf_before + 1);
      EXPECT_EQ(BINF[BINF_COUNT()].bus.main, 2);
      EXPECT_EQ(BUS_GET_TYPE(2), 3);
      BINF_REMOVE(BINF_COUNT());
    } else if (c.type == TESTBENCH_ISOLATED_LOAD) {
      EXPECT_NEAR(LOAD[2].PC, s2.real(), 1e-9);
      EXPECT_NEAR(LOAD[2].QC, s2.imag(), 1e-9);
      EXPECT_EQ(BUS_GET_TYPE(2), 0);
    } else {
      // The open end stands at the machine's voltage.
      EXPECT_NEAR(BUS_GET_VOLTAGE(2), c.vt, 1e-12);
      EXPECT_NEAR(BUS_GET_ANGLE(2), 0.0, 1e-12);
    }
  }
  // The worked example: Pg 1, Qg 0, V1 1, X 0.1 gives V2 = 1 - j0.1.
  SGENINTCND_SET_OPERATING_POINT(k, 1.0, 0.0, 1.0);
  NETWORK_RESET_COUNTS();
  TESTBENCH_ADD_MACHINE_BUS(k, status);
  TESTBENCH_ADD_BUS2(TESTBENCH_INFINITE_BUS, k, 0.2, status);
  EXPECT_NEAR(BUS_GET_VOLTAGE(2), 1.0049876, 1e-7);
  EXPECT_NEAR(BUS_GET_ANGLE(2) * 57.29577951307855, -5.7106, 1e-4);
  EXPECT_NEAR(GEN_GET_Q(2), 0.1, 1e-9);
  TESTBENCH_RESTORE(saved, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(BINF_COUNT(), binf_before);
}

// Two tested machines on one bus get the same main number.
TEST_F(TestBench, SecondMachineOnABusTakesTheNextSubNumber) {
  int saved = 0, status = 0;
  TESTBENCH_ISOLATE(saved, status);
  ASSERT_EQ(status, 0);
  NETWORK_RESET_COUNTS();
  const int a = slot_at(1), b = slot_at(2);
  SGENINTCND[b].Bus = SGENINTCND[a].Bus;
  TESTBENCH_ADD_MACHINE_BUS(a, status);
  TESTBENCH_ADD_MACHINE_BUS(b, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(BUS[1].NUM, (EXTNUM{1, 0}));
  EXPECT_EQ(BUS[2].NUM, (EXTNUM{1, 1}));
  EXPECT_EQ(SGENINTCND[b].Bus, (EXTNUM{1, 1}));
  EXPECT_EQ(MAQ[b].Bus, (EXTNUM{1, 1}));
  TESTBENCH_RESTORE(saved, status);
}

// A machine sharing its bus with an infinite bus is saved at its part of the
// bus's generation, before a run and after one alike: its units are all of
// bus 1's (100 %), the source is entered at 50 %, so the machine keeps
// 1 / 1.5 of the bus, as a simulation gives it.
TEST_F(TestBench, MachineBesideAnInfiniteBusIsSavedAtItsPartWhetherOrNotARunCameFirst) {
  ASSERT_NO_FATAL_FAILURE(read_with_infinite_bus_at_1());
  const int k = slot_at(1);
  const int b = BUS_FIND_INDEX(EXTNUM{1, 0});
  const double pg = GEN_GET_P(b), qg = GEN_GET_Q(b);
  ASSERT_GT(pg, 2.0);
  auto saved_point = [&](double& p, double& q) {
    int saved = 0, status = 0;
    TESTBENCH_ISOLATE(saved, status);
    ASSERT_EQ(status, 0);
    p = SGENINTCND[k].Pg;
    q = SGENINTCND[k].Qg;
    TESTBENCH_RESTORE(saved, status);
    EXPECT_EQ(status, 0);
  };
  double p0 = 0.0, q0 = 0.0;
  saved_point(p0, q0);
  EXPECT_NEAR(p0, pg / 1.5, 1e-12);
  EXPECT_NEAR(q0, qg / 1.5, 1e-12);
  int status = 0;
  TRENDDEF_ALLOC(5, status);
  ASSERT_EQ(status, 0);
  TDS_TOTAL_TIME = 0.2;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  double p1 = 0.0, q1 = 0.0;
  saved_point(p1, q1);
  EXPECT_DOUBLE_EQ(p1, p0);
  EXPECT_DOUBLE_EQ(q1, q0);
}

// A contingency whose fault trips an undervoltage relay keeps that trip in
// its record and in the protection report after a controller test: the test
// is no assessed run of the contingency (its relays are out and its trip log
// starts empty), so it must leave the contingency's trips alone.
TEST_F(TestBench, ControllerTestLeavesTheRelayTripsOfTheLastContingencyRun) {
  // PROT12 at bus 4: Vp 0.8, 0.05 s below it trips (Trelay 0.02, Treset 0.1,
  // breaker 0.05); a solid fault at bus 4 from 0.1 s to 0.25 s holds bus 4
  // near 0, so the relay trips once, after 0.15 s and before the clearing.
  const fs::path dyn = dir_ / "relay.dyn";
  std::ofstream(dyn) << (std::string("PROT12\n  3 4 0.8 0.05 0.02 0.1 0.05\n") + kDyn);
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAULT 4", EXTNUM{4, 0}, 0.001, 0.1, 0.25);
  TDSCTG_SET_CURRENT_INDEX(1);
  int status = 0;
  TRENDDEF_ALLOC(5, status);
  ASSERT_EQ(status, 0);
  ASSERT_NO_FATAL_FAILURE(run_selected_contingency(1.0));
  auto expect_the_trip = [](const char* when) {
    SCOPED_TRACE(when);
    const TDSCTG_REC& c = TDSCTG[1];
    ASSERT_EQ(c.NPROT, 1);
    EXPECT_EQ(c.PROTID[0].trimmed(), "PROT12:Bus     4");
    EXPECT_GT(c.PROTTM[0], 0.15);
    EXPECT_LT(c.PROTTM[0], 0.25);
    int st = -1;
    REPORT_BUILD(REPORT_NAME_OF("Protection Events"), 1, st);
    ASSERT_EQ(st, 0);
    const ReportBuffer& b = REPORT_BUFFER(1);
    ASSERT_EQ(b.head.ROWCOUNT, 1);
    // The report shows the first 15 characters of the trip.
    EXPECT_EQ(b.row(1).SUBITEM(1).trimmed(), "PROT12:Bus");
  };
  expect_the_trip("after the contingency run");

  const int k = slot_at(2);
  ASSERT_NO_FATAL_FAILURE(no_load_avr_step_of_1s(k));
  expect_the_trip("after the controller test");
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// A contingency whose fault drives bus 2's field current past its
// over-excitation limiter keeps bus 2 in its list of limiters that acted
// after a controller test of that very machine with its limiter free: the
// test runs the machine at no load on its own two buses, where the limiter
// does not act, and is no run of the contingency.
TEST_F(TestBench, ControllerTestLeavesTheLimitersThatActedInTheLastContingencyRun) {
  int status = 0;
  TRENDDEF_ALLOC(5, status);
  ASSERT_EQ(status, 0);
  const int k = slot_at(2);
  ASSERT_GT(k, 0);
  // The field current of bus 2's machine at the operating point: a
  // contingency without events holds it.
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NAME = "QUIET";
  TDSCTG_SET_CURRENT_INDEX(1);
  ASSERT_NO_FATAL_FAILURE(run_selected_contingency(0.1));
  const double ifd0 = MAQ[k].Ifd;
  ASSERT_GT(ifd0, 0.5);
  EXPECT_EQ(TDSCTG[1].NOLBUS, 0);

  // OEL01 on bus 2's machine (only there): pickup 1 %, continuous limit 2 %
  // and instantaneous limit 5 % above that current, unit gain. Ready to act
  // only when the field current rises: at rest its signal is positive and
  // held at 0 by the summing junction.
  char oel[200];
  std::snprintf(oel, sizeof oel, "  %.10f %.10f %.10f 1 1 0.05 0 0 -5 /\n", 1.01 * ifd0, 1.05 * ifd0,
                1.02 * ifd0);
  std::string text = kDyn;
  const std::string bus2 = "  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n"
                           "  50 0.05 -5 5 /\n";
  const std::size_t at = text.find(bus2);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, bus2.size(),
               "  2 1 0 0 2 0 0 0 0 1 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n  50 0.05 -5 5 /\n" +
                   std::string(oel));
  const fs::path dyn = dir_ / "oel.dyn";
  std::ofstream(dyn) << text;
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
  ASSERT_EQ(MACH_COUNT(), 5);
  ASSERT_EQ(slot_at(2), k);
  // At rest the limiter does not act.
  ASSERT_NO_FATAL_FAILURE(run_selected_contingency(1.0));
  EXPECT_EQ(TDSCTG[1].NOLBUS, 0);

  // A solid fault at bus 2 from 0.1 s to 0.2 s: the machine's terminal
  // voltage collapses, its exciter goes to its ceiling and the field current
  // runs far past the 5 % instantaneous limit.
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAULT 2", EXTNUM{2, 0}, 0.001, 0.1, 0.2);
  TDSCTG_SET_CURRENT_INDEX(1);
  ASSERT_NO_FATAL_FAILURE(run_selected_contingency(1.0));
  auto expect_bus_2 = [](const char* when) {
    SCOPED_TRACE(when);
    const TDSCTG_REC& c = TDSCTG[1];
    ASSERT_EQ(c.NOLBUS, 1);
    EXPECT_EQ(c.OLBUS[0].main, 2);
    EXPECT_EQ(c.OLBUS[0].sub, 0);
  };
  expect_bus_2("after the contingency run");

  TESTBENCH_SETTINGS.block_oel = false;
  ASSERT_NO_FATAL_FAILURE(no_load_avr_step_of_1s(k));
  expect_bus_2("after the controller test");
  TDSCTG_CLEAR_TABLE();
  TDS_EVENTS_CLEAR();
}

// The classical machine against the infinite bus has the roots of its swing
// equation; the same when an infinite bus shares the machine's bus in the
// case: on the test's own two buses the machine carries all of its
// operating point.
TEST_F(TestBench, EigenvaluesOfAClassicalMachineAreThoseOfTheSwingEquation) {
  for (const bool shared : {false, true}) {
    if (shared) {
      ASSERT_NO_FATAL_FAILURE(read_with_infinite_bus_at_1());
    }
    const int k = slot_at(1);
    // A random initial condition draws P, Q and Vt (here from ranges of one
    // value each) but leaves the reactance at the one given.
    struct Case {
      double xe;
      bool random;
    };
    for (const Case c : {Case{0.2, false}, Case{0.6, false}, Case{0.6, true}}) {
      const double xe = c.xe;
      SCOPED_TRACE(std::string(shared ? "infinite bus beside it, " : "") + std::to_string(xe) +
                   (c.random ? ", random initial condition" : ""));
      select_only(k);
      auto& s = TESTBENCH_SETTINGS;
      s.test_type = TESTBENCH_EIGENVALUES;
      s.machine = k;
      s.ic_change = c.random ? 1 : 0;
      s.pg = c.random ? 0.1 : 0.9;
      s.qg = c.random ? 0.0 : 0.2;
      s.vt = c.random ? 1.0 : 1.02;
      s.xe = xe;
      s.pg_min = s.pg_max = 0.9;
      s.qg_min = s.qg_max = 0.2;
      s.vt_min = s.vt_max = 1.02;
      s.xe_min = s.xe_max = 1.5;
      int status = -1;
      MSG_SUPPRESS_FLAG.store(L_FALSE);
      ui::MSGWIN_CLEAR();
      CTRL_TEST_RUN(0.0, false, status);
      ASSERT_EQ(status, 0);
      ASSERT_EQ(TESTBENCH_EIGEN_RESULTS.size(), 1u);
      const EigenStateResult& r = TESTBENCH_EIGEN_RESULTS[0];
      ASSERT_EQ(r.ns, 2) << messages();
      const cplx root = classical_swing_root(0.9, 0.2, 1.02, xe);
      const int up = r.wi[0] > 0.0 ? 0 : 1;
      EXPECT_NEAR(r.wr[up], root.real(), 1e-6 * std::abs(root));
      EXPECT_NEAR(r.wi[up], root.imag(), 1e-6 * std::abs(root));
      EXPECT_NEAR(r.wr[1 - up], root.real(), 1e-6 * std::abs(root));
      EXPECT_NEAR(r.wi[1 - up], -root.imag(), 1e-6 * std::abs(root));
    }
  }
}

// The eigenvalue test of machine slot k at P 0.9, Q 0.2 and Vt 1.02 pu
// behind Xe 0.2 pu, with its messages shown.
void set_eigenvalue_test(int k) {
  auto& s = TESTBENCH_SETTINGS;
  s.test_type = TESTBENCH_EIGENVALUES;
  s.machine = k;
  s.pg = 0.9;
  s.qg = 0.2;
  s.vt = 1.02;
  s.xe = 0.2;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
}

// Several machines in one eigenvalue test: each is tested on its own two
// buses, so the classical machine tested after another has the eigenvalues
// of its swing equation as when it is tested alone.
TEST_F(TestBench, EachMachineOfAnEigenvalueTestHasItsOwnTwoBuses) {
  const fs::path dyn = dir_ / "two_machines.dyn";
  std::ofstream(dyn) << "SM02\n  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0 100 0.15 0 6.0 3.5 2.0 0 0 /\n"
                        "  50 0.05 -5 5 /\n"
                        "SM01\n  1 0 10 'G1' /\n  0.25 0 200 0.05 3.5 2.0 /\n"
                        " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
  bool network_read = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  const int k = slot_at(1);
  ASSERT_EQ(k, 2);
  int status = 0;
  SGENINTCND_ALLOC(status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= SGENINTCND.count(); ++i) SGENINTCND[i].Selected = 1;
  const int binf = BINF_COUNT();
  set_eigenvalue_test(k);
  status = -1;
  CTRL_TEST_RUN(0.0, false, status);
  ASSERT_EQ(status, 0) << messages();
  EXPECT_EQ(messages().find("Initialization mismatches"), std::string::npos) << messages();
  ASSERT_EQ(TESTBENCH_EIGEN_RESULTS.size(), 2u);
  const EigenStateResult& r = TESTBENCH_EIGEN_RESULTS[1];
  ASSERT_EQ(r.ns, 2) << messages();
  const cplx root = classical_swing_root(0.9, 0.2, 1.02, 0.2);
  const int up = r.wi[0] > 0.0 ? 0 : 1;
  EXPECT_NEAR(r.wr[up], root.real(), 1e-6 * std::abs(root));
  EXPECT_NEAR(r.wi[up], root.imag(), 1e-6 * std::abs(root));
  // The test's infinite buses are gone with their test systems.
  EXPECT_EQ(BINF_COUNT(), binf);
}

// The AVR step at no load: Td0' dE'q/dt = Efd - E'q, Ta dEfd/dt = Ka (Vref -
// Vt) - Efd with Vt = E'q, a second-order response integrated here by fine
// RK4 (Td0' 6 s, Ta 0.05 s, a step of 0.02 at 0.5 s): the changes of E'q
// and Efd at time t.
std::pair<double, double> no_load_avr_step(double ka, double t) {
  const double td0 = 6.0, ta = 0.05, step = 0.02;
  double e = 0.0, f = 0.0;
  const double h = 1e-4;
  const int n = static_cast<int>(std::round(std::max(t - 0.5, 0.0) / h));
  auto de = [&](double ee, double ff) { return (ff - ee) / td0; };
  auto df = [&](double ee, double ff) { return (ka * (step - ee) - ff) / ta; };
  for (int j = 0; j < n; ++j) {
    const double k1e = de(e, f), k1f = df(e, f);
    const double k2e = de(e + h / 2 * k1e, f + h / 2 * k1f), k2f = df(e + h / 2 * k1e, f + h / 2 * k1f);
    const double k3e = de(e + h / 2 * k2e, f + h / 2 * k2f), k3f = df(e + h / 2 * k2e, f + h / 2 * k2f);
    const double k4e = de(e + h * k3e, f + h * k3f), k4f = df(e + h * k3e, f + h * k3f);
    e += h / 6 * (k1e + 2 * k2e + 2 * k3e + k4e);
    f += h / 6 * (k1f + 2 * k2f + 2 * k3f + k4f);
  }
  return {e, f};
}

TEST_F(TestBench, AvrStepAtNoLoadFollowsTheExciterAndFieldBlockDiagram) {
  const int k = slot_at(2);
  DumpBlock b;
  ASSERT_NO_FATAL_FAILURE(no_load_avr_step_run(k, b));
  ASSERT_EQ(b.titles.size(), 2u);
  // Quantity, a blank, the bus label, '#' and the group in three columns.
  const std::string bus(EXTNUM_TO_TEXT(EXTNUM{2, 0}).view());
  EXPECT_EQ(b.titles[0], "Vt  " + bus + "# 10   ");
  EXPECT_EQ(b.titles[1], "Efd " + bus + "# 10   ");
  ASSERT_GT(b.rows.size(), 20u);
  const double vt0 = b.rows.front()[1];
  EXPECT_NEAR(b.rows.front()[2], vt0, 1e-6);  // no load: Efd = E'q = Vt
  // The linear response from the step on, by fine RK4.
  int checked = 0;
  for (const auto& row : b.rows) {
    const double t = row[0];
    if (t < 0.6) continue;
    const auto [e, f] = no_load_avr_step(50.0, t);
    EXPECT_NEAR(row[1] - vt0, e, 2e-4) << "t = " << t;
    EXPECT_NEAR(row[2] - vt0, f, 2e-2 * std::max(std::abs(f), 0.05)) << "t = " << t;
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

// The subtransient machines at no load under the same AVR01 (Ka 50, Ta
// 0.05). Open-circuited, Id = Iq = 0 and the q axis stays at rest; the d axis
// of the two-axis subtransient model (Xl the leakage reactance) is
//   T'd0 dE'q/dt = Efd - (1 + Kd) E'q + Kd psi_kd,  T''d0 dpsi_kd/dt = E'q - psi_kd,
//   Vt = K1 E'q + K2 psi_kd,  K1 = (X''d - Xl)/(X'd - Xl), K2 = 1 - K1,
//   Kd = (Xd - X'd)(X'd - X''d)/(X'd - Xl)^2,
// that is Vt/Efd = (K1 + K2/(1 + sT''d0)) / (1 + sT'd0 + Kd sT''d0/(1 + sT''d0)),
// and the one-axis SM03 its limit Vt/Efd = 1/(1 + sT'd0). The step response of
// that transfer function in the exciter's loop, by fine RK4, against each
// machine's Dump.plt block.
TEST_F(TestBench, SubtransientMachinesAtNoLoadFollowTheirOpenCircuitTransferFunction) {
  struct Case {
    const char* name;
    const char* record;
    double xd, xld, xlld, xl, td0, tdd0;
  };
  const Case cases[] = {
      {"SM03", "SM03\n  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 1.7 0.55 0 100 0.15 0 6.0 0.5 3.5 2.0 0 0 /\n",
       1.8, 0.3, 0.3, 0.15, 6.0, 1.0},
      {"SM04",
       "SM04\n  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 0.25 1.7 0.55 0.25 0 100 0.15 0 6.0 0.05 0.5 3.5 2.0 0.07 0 0 /\n",
       1.8, 0.3, 0.25, 0.15, 6.0, 0.05},
      {"SM05",
       "SM05\n  2 1 0 0 2 0 0 0 0 0 10 xx xx\n  1.8 0.3 0.2 1.7 0.55 0.2 0 100 0.1 0 5.0 0.08 0.5 3.5 2.0 0.07 0 0 /\n",
       1.8, 0.3, 0.2, 0.1, 5.0, 0.08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dyn = dir_ / "subtransient.dyn";
    std::ofstream(dyn) << (std::string(c.record) + "  50 0.05 -5 5 /\n" +
                           " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n");
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network_read, true), 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    DumpBlock b;
    ASSERT_NO_FATAL_FAILURE(no_load_avr_step_run(1, b));
    ASSERT_GT(b.rows.size(), 20u);
    const double vt0 = b.rows.front()[1];
    EXPECT_NEAR(b.rows.front()[2], vt0, 1e-6);  // no load: Efd = E'q = Vt
    const double k1 = (c.xlld - c.xl) / (c.xld - c.xl), k2 = 1.0 - k1;
    const double kd = (c.xd - c.xld) * (c.xld - c.xlld) / ((c.xld - c.xl) * (c.xld - c.xl));
    const double ka = 50.0, ta = 0.05, step = 0.02, h = 1e-5;
    // States: E'q, psi_kd, Efd, as deviations from the start.
    auto rate = [&](const std::array<double, 3>& x) {
      const double vt = k1 * x[0] + k2 * x[1];
      return std::array<double, 3>{(x[2] - (1.0 + kd) * x[0] + kd * x[1]) / c.td0, (x[0] - x[1]) / c.tdd0,
                                   (ka * (step - vt) - x[2]) / ta};
    };
    std::array<double, 3> x{};
    double t = 0.5;
    int checked = 0;
    for (const auto& row : b.rows) {
      if (row[0] < 0.6) continue;
      while (t < row[0] - h / 2) {
        auto along = [&](const std::array<double, 3>& k, double f) {
          return std::array<double, 3>{x[0] + f * k[0], x[1] + f * k[1], x[2] + f * k[2]};
        };
        const auto a = rate(x), bb = rate(along(a, h / 2)), cc = rate(along(bb, h / 2)), d = rate(along(cc, h));
        for (int i = 0; i < 3; ++i) x[static_cast<std::size_t>(i)] += h / 6 * (a[i] + 2 * bb[i] + 2 * cc[i] + d[i]);
        t += h;
      }
      const double vt = k1 * x[0] + k2 * x[1];
      EXPECT_NEAR(row[1] - vt0, vt, 2e-4) << "t = " << row[0];
      EXPECT_NEAR(row[2] - vt0, x[2], 2e-2 * std::max(std::abs(x[2]), 0.05)) << "t = " << row[0];
      ++checked;
    }
    EXPECT_GT(checked, 5);
    // Settled: Vt rises by Ka/(1 + Ka) of the step.
    EXPECT_NEAR(b.rows.back()[1] - vt0, ka / (1.0 + ka) * step, 2e-3);
  }
}

// A sweep of the exciter gain Ka over 20, 35 and 50 (sequential, three
// simulations): each block of Dump.plt is the no-load step response of its
// own gain, and the gain is 50 again afterwards.
TEST_F(TestBench, SweepOfTheExciterGainGivesEachBlockTheResponseOfItsGain) {
  const int k = slot_at(2);
  select_only(k);
  ASSERT_EQ(AVR_PARAM_GET(k, 1), 50.0);
  exciter_gain_sweep(k);  // the sweep's machine, started at no load and 1 pu
  auto& s = TESTBENCH_SETTINGS;
  s.pg = 0.0;
  s.qg = 0.0;
  s.xe = 0.4;
  int status = -1;
  CTRL_TEST_SWEEP(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(AVR_PARAM_GET(k, 1), 50.0);
  // The blocks in file order.
  std::ifstream in(DUMP_PLT_PATH());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<std::vector<std::vector<double>>> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i + 1 < lines.size() && lines[i + 1] == "Tempo - segundos") {
      blocks.emplace_back();
      i += 1 + static_cast<std::size_t>(std::stoi(lines[i]) - 1);
      continue;
    }
    std::istringstream row(lines[i]);
    std::vector<double> v;
    for (double x; row >> x;) v.push_back(x);
    if (!v.empty() && !blocks.empty()) blocks.back().push_back(v);
  }
  ASSERT_EQ(blocks.size(), 3u);
  const double gains[] = {20.0, 35.0, 50.0};
  for (std::size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(gains[b]);
    ASSERT_GT(blocks[b].size(), 20u);
    const double vt0 = blocks[b].front()[1];
    int checked = 0;
    for (const auto& row : blocks[b]) {
      if (row[0] < 0.6) continue;
      EXPECT_NEAR(row[1] - vt0, no_load_avr_step(gains[b], row[0]).first, 2e-4) << "t = " << row[0];
      ++checked;
    }
    EXPECT_GT(checked, 5);
    // Settled where the loop gain puts it: Ka / (1 + Ka) of the step.
    EXPECT_NEAR(blocks[b].back()[1] - vt0, 0.02 * gains[b] / (1.0 + gains[b]), 2e-4);
  }
}

// Sweeps with random draws (of the swept gain, of the initial condition, or
// both) run their simulations like any other sweep and write only the tests'
// own lines: nothing about the draws reaches the message window.
TEST_F(TestBench, RandomSweepsWriteOnlyTheTestsOwnLines) {
  const int k = slot_at(2);
  struct Case {
    const char* name;
    int param_change, ic_change;
  };
  for (const Case c : {Case{"random gain", 2, 0}, Case{"random initial condition", 0, 1},
                       Case{"random gain and initial condition", 2, 1}}) {
    SCOPED_TRACE(c.name);
    select_only(k);
    exciter_gain_sweep(k);
    auto& s = TESTBENCH_SETTINGS;
    s.param_change = c.param_change;
    s.ic_change = c.ic_change;
    s.simulations = 2;
    s.param_spec = 35.0;  // the gain of the fixed-gain case
    s.pg = s.pg_min = s.pg_max = 0.0;
    s.qg = s.qg_min = s.qg_max = 0.0;
    s.vt_min = s.vt_max = 1.0;
    s.xe = s.xe_min = s.xe_max = 0.4;
    TDS_TOTAL_TIME = 1.0;
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    int status = -1;
    CTRL_TEST_SWEEP(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(AVR_PARAM_GET(k, 1), 50.0);
    std::ifstream in(DUMP_PLT_PATH());
    int blocks = 0;
    for (std::string l; std::getline(in, l);) blocks += l == "Tempo - segundos";
    EXPECT_EQ(blocks, 2);
    int testing = 0, dumped = 0;
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) {
      testing += l == "Testing AVRs for speed no load condition ...";
      dumped += l.rfind("Test response dumped in file: ", 0) == 0;
      EXPECT_EQ(l.find("seed"), std::string::npos) << l;
    }
    EXPECT_EQ(testing, 2) << messages();
    EXPECT_EQ(dumped, 2) << messages();
  }
}

// Stop pressed during a sweep ends the sweep: the simulation under way ends
// early and no further one runs (the run loop takes the request back, so
// the sweep has to end by itself); the swept gain is put back.
TEST_F(TestBench, StopDuringASweepEndsTheSweep) {
  const int k = slot_at(2);
  select_only(k);
  exciter_gain_sweep(k);
  RUN_STOP_FLAG.store(L_TRUE);
  int status = 0;
  CTRL_TEST_SWEEP(status);
  const bool left = IS_TRUE(RUN_STOP_FLAG.load());
  RUN_STOP_FLAG.store(L_FALSE);
  EXPECT_FALSE(left);
  EXPECT_NE(status, 0);
  EXPECT_EQ(AVR_PARAM_GET(k, 1), 50.0);
  std::ifstream in(DUMP_PLT_PATH());
  int blocks = 0;
  double last_time = 0.0;
  for (std::string l; std::getline(in, l);) {
    if (l == "Tempo - segundos") ++blocks;
    std::istringstream row(l);
    double t = 0.0;
    if (l.find('.') != std::string::npos && (row >> t)) last_time = t;
  }
  EXPECT_EQ(blocks, 1);
  EXPECT_LT(last_time, 2.0);
}

// Each test run starts unheld: a hold set before it, on the run thread or
// elsewhere, does not hold the run, which goes to its end.
TEST_F(TestBench, ARunStartsUnheld) {
  const int k = slot_at(2);
  select_only(k);
  auto& s = TESTBENCH_SETTINGS;
  s.test_type = TESTBENCH_NO_LOAD;
  s.step_time = 0.2;
  TDS_TOTAL_TIME = 1.0;
  int status = -1;
  EXPECT_TRUE(runtest::RUNS_UNHELD_WITH_A_HOLD_SET_BEFORE([&status] { CTRL_TEST_SWEEP(status); }))
      << "the run was held";
  EXPECT_EQ(status, 0);

  RUN_HOLD_FLAG.store(L_TRUE);
  status = -1;
  DUMP_PLT_OPEN();
  CTRL_TEST_RUN(0.0, false, status);
  DUMP_PLT_CLOSE();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(IS_TRUE(RUN_HOLD_FLAG.load()));
  RUN_HOLD_FLAG.store(L_FALSE);
}

// The governor step on an isolated constant-power load: the droop settles
// where the gate is back at the load, so the speed rises by the step.
TEST_F(TestBench, GovernorStepOnAnIsolatedLoadSettlesAtTheDroopFrequency) {
  const int k = slot_at(3);
  select_only(k);
  auto& s = TESTBENCH_SETTINGS;
  s.test_type = TESTBENCH_ISOLATED_LOAD;
  s.machine = k;
  s.pg = 0.5;
  s.qg = 0.1;
  s.vt = 1.0;
  s.step_value = 0.01;
  s.step_time = 0.5;
  s.block_gov = false;
  TDS_TOTAL_TIME = 60.0;
  DUMP_PLT_OPEN();
  int status = -1;
  CTRL_TEST_RUN(0.0, false, status);
  DUMP_PLT_CLOSE();
  ASSERT_EQ(status, 0);
  const DumpBlock b = last_block(DUMP_PLT_PATH());
  ASSERT_EQ(b.columns, 3);
  EXPECT_EQ(b.titles[0].substr(0, 3), "Fr ");
  EXPECT_EQ(b.titles[1].substr(0, 3), "Pm ");
  ASSERT_GT(b.rows.size(), 10u);
  const auto& first = b.rows.front();
  const auto& last = b.rows.back();

  EXPECT_NEAR(first[1], 60.0, 1e-6);
  EXPECT_GE(last[0], 60.0);
  EXPECT_NEAR(last[1], 60.0 * (1.0 + 0.01), 0.003);
  // The load is constant power: Pm ends where it started.
  EXPECT_NEAR(last[2], first[2], 0.01 * std::abs(first[2]) + 0.05);
}

// With AVR01 on a one-axis machine, alone and under a stabiliser fed by the
// speed deviation or by the accelerating power, the eigenvalues are those of
// the linearised block diagram, each to 1e-6 of its own size.
TEST_F(TestBench, EigenvaluesWithAvr01AndPs01AreThoseOfTheLinearisedBlockDiagram) {
  struct Case {
    const char* name;
    int bus;
    Stabiliser pss;
  };
  for (const Case& c : {Case{"AVR01", 2, {}},
                       Case{"AVR01 + PS01 on speed", 6, {1, 0.15, 0.22, 0.015, 0.39, 0.5, 0.011, 1.5, 20.0}},
                       Case{"AVR01 + PS01 on accelerating power", 8, {2, 0.2, 0.1, 0.05, 0.3, 0.4, 0.02, 3.0, 1.5}}}) {
    SCOPED_TRACE(c.name);
    const int k = slot_at(c.bus);
    select_only(k);
    auto& s = TESTBENCH_SETTINGS;
    s.test_type = TESTBENCH_EIGENVALUES;
    s.machine = k;
    s.pg = 0.8;
    s.qg = 0.1;
    s.vt = 1.0;
    s.xe = 0.4;
    s.block_avr = false;
    s.block_pss = false;
    int status = -1;
    CTRL_TEST_RUN(0.0, false, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(TESTBENCH_EIGEN_RESULTS.size(), 1u);
    const EigenStateResult& r = TESTBENCH_EIGEN_RESULTS[0];
    const auto want = OneAxisAvr(0.8, 0.1, 1.0, 0.4, c.pss).eigenvalues();
    ASSERT_EQ(r.ns, static_cast<int>(want.size()));
    // Each eigenvalue of the program against the nearest one of the diagram,
    // each of the diagram's taken once.
    std::vector<bool> used(want.size(), false);
    for (int i = 0; i < r.ns; ++i) {
      const cplx got(r.wr[static_cast<std::size_t>(i)], r.wi[static_cast<std::size_t>(i)]);
      std::size_t best = want.size();
      for (std::size_t j = 0; j < want.size(); ++j)
        if (!used[j] && (best == want.size() || std::abs(want[j] - got) < std::abs(want[best] - got))) best = j;
      ASSERT_LT(best, want.size());
      used[best] = true;
      EXPECT_LE(std::abs(got - want[best]), 1e-6 * std::abs(want[best])) << got << " against " << want[best];
    }
  }
}

// The electrical power after an AVR step against the infinite bus: the
// Prony analysis finds the swing mode of the linearised block diagram. The
// machine swings about the equilibrium the raised reference leads to, so the
// diagram is linearised there: for this step its swing is 6.5% more damped
// than at the starting point.
TEST_F(TestBench, PronyOfAnAvrStepFindsTheSwingMode) {
  const double step = 0.005;
  OneAxisAvr after(0.8, 0.1, 1.0, 0.4);
  after.settle(step);
  const auto modes = after.eigenvalues();
  double f_swing = 0.0, sigma = 0.0;
  for (const cplx& l : modes) {
    const double f = l.imag() / (2.0 * M_PI);
    if (f > 0.1 && f < 3.0) {
      f_swing = f;
      sigma = -l.real();
    }
  }
  ASSERT_GT(f_swing, 0.1);
  const int k = slot_at(2);
  select_only(k);
  auto& s = TESTBENCH_SETTINGS;
  s.test_type = TESTBENCH_INFINITE_BUS;
  s.machine = k;
  s.pg = 0.8;
  s.qg = 0.1;
  s.vt = 1.0;
  s.xe = 0.4;
  s.block_avr = false;
  s.signal = 2;
  s.param = 1;
  s.step_value = step;
  s.step_time = 0.5;
  TDS_TOTAL_TIME = 10.0;
  // Steps short against the swing's period, so that the integration keeps
  // its frequency and damping well inside the tolerance below.
  const double step_max = PRM_TDS_STEP_MAX;
  PRM_TDS_STEP_MAX = 0.002;
  DUMP_PLT_OPEN();
  int status = -1;
  CTRL_TEST_RUN(1.5, true, status);
  DUMP_PLT_CLOSE();
  PRM_TDS_STEP_MAX = step_max;
  ASSERT_EQ(status, 0);
  const PronyLine line = prony_line(DUMP_PLT_PATH());
  ASSERT_EQ(line.text.size(), 4u + 33u * 12u) << line.text;
  const std::vector<double>& v = line.v;
  EXPECT_EQ(line.param, 1);
  EXPECT_NEAR(v[0], 1.5, 1e-4);
  EXPECT_NEAR(v[1], 0.8, 1e-4);
  EXPECT_NEAR(v[4], 0.4, 1e-4);
  // The strongest selected mode is the swing.
  EXPECT_NEAR(v[8], f_swing, 0.01 * f_swing);
  EXPECT_NEAR(v[9], sigma, 0.01 * std::abs(sigma));
  EXPECT_GT(v[10], 0.0);
  EXPECT_LE(v[10], 1.0);
  EXPECT_NEAR(v[24], 1.0, 1e-4);  // the first spectrum peak is the reference
}

// The case files the user writes after any kind of test are the ones written
// before it, byte for byte, and the curves the plot windows show and the
// message flags are as they were: a test that ran, one that failed after the
// isolation, one stopped by the user, one with messages suppressed, and a
// sweep, which also puts the swept parameter back.
// A Dump.plt that cannot be written (here a folder of that name in the
// program directory): the opening says so, and a test that would write its
// response there does not run at all rather than run and then report the
// response dumped; the case is as before. The eigenvalue test, which writes
// nothing there, still runs.
TEST_F(TestBench, TestsWhoseDumpFileCannotBeOpenedDoNotRunNorClaimItWasDumped) {
  fs::create_directories(dir_ / "Dump.plt");
  select_only(slot_at(2));
  TDS_TOTAL_TIME = 1.0;
  const auto before = written("before");
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  auto& s = TESTBENCH_SETTINGS;
  struct Case {
    const char* name;
    int type;
    bool prony;
  };
  for (const Case c : {Case{"no load", TESTBENCH_NO_LOAD, false}, Case{"infinite bus", TESTBENCH_INFINITE_BUS, false},
                       Case{"infinite bus, Prony", TESTBENCH_INFINITE_BUS, true},
                       Case{"isolated load", TESTBENCH_ISOLATED_LOAD, false}}) {
    s.test_type = c.type;
    DUMP_PLT_OPEN();
    int status = -1;
    CTRL_TEST_RUN(0.0, c.prony, status);
    DUMP_PLT_CLOSE();
    EXPECT_EQ(status, status::OPEN_ERROR) << c.name;
  }
  const std::string all = messages();
  EXPECT_NE(all.find("Error(TDS): Unable to open file: "), std::string::npos) << all;
  EXPECT_EQ(all.find("Test response dumped in file"), std::string::npos) << all;
  EXPECT_EQ(all.find("Testing"), std::string::npos) << all;
  const auto after = written("after");
  EXPECT_TRUE(after.first == before.first) << "binary case file differs at byte " << first_difference(after.first, before.first);
  EXPECT_TRUE(after.second == before.second) << "dynamic data file differs";

  s.test_type = TESTBENCH_EIGENVALUES;
  int status = -1;
  CTRL_TEST_RUN(0.0, false, status);
  EXPECT_EQ(status, 0);
}

// The eigenvalue test writes nothing to Dump.plt: the response an earlier
// test left there stays whole, and no line says a response was dumped.
TEST_F(TestBench, AnEigenvalueTestLeavesDumpPltAndSaysNothingWasDumped) {
  const std::string earlier = "  3\nTempo - segundos\nVt  an earlier test\n 0.0 1.0 2.0\n";
  std::ofstream(DUMP_PLT_PATH()) << earlier;
  select_only(slot_at(1));
  set_eigenvalue_test(slot_at(1));
  TESTBENCH_SETTINGS.param_change = 0;
  TESTBENCH_SETTINGS.ic_change = 0;
  int status = -1;
  CTRL_TEST_SWEEP(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TESTBENCH_EIGEN_RESULTS.size(), 1u);
  std::ifstream in(DUMP_PLT_PATH());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);
  const std::string all = messages();
  EXPECT_EQ(all.find("Test response dumped in file"), std::string::npos) << all;
}

// A response that the disk does not take whole (a full disk) is not said to
// be dumped, and the test ends with a status.
TEST_F(TestBench, AResponseTheDiskDidNotTakeIsNotClaimedDumped) {
  select_only(slot_at(2));
  TDS_TOTAL_TIME = 1.0;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  TESTBENCH_SETTINGS.test_type = TESTBENCH_NO_LOAD;
  int status = -1;
  {
    const testfix::FileSizeLimit full(200);
    ASSERT_TRUE(full.ok());
    DUMP_PLT_OPEN();
    CTRL_TEST_RUN(0.0, false, status);
  }
  DUMP_PLT_CLOSE();
  EXPECT_EQ(status, rt::IOSTAT_IO_ERROR);
  const std::string all = messages();
  EXPECT_NE(all.find("Error(TDS): Unable to write file: "), std::string::npos) << all;
  EXPECT_EQ(all.find("Test response dumped in file"), std::string::npos) << all;
}

TEST_F(TestBench, UserCaseComesBackExactlyAfterEveryKindOfTest) {
  int status = 0;
  TRENDDEF_ALLOC(5, status);
  ASSERT_EQ(status, 0);
  TDS_TOTAL_TIME = 1.0;
  const auto before = written("before");
  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  TRNDS.rows = 7;
  TRNDS.column(0)[6] = 42.0F;
  const int binf = BINF_COUNT();
  const LOGICAL converged = PF_CONVERGED;
  const int k = slot_at(2);
  const double ka = AVR_PARAM_GET(k, 1);
  struct Case {
    const char* name;
    double vt;
    bool stop, suppress, sweep, fails;
  };
  for (const Case c : {Case{"ran", 1.0, false, false, false, false},
                       // An unattended run's wall-clock budget spent at once: it ends early.
                       Case{"failed", 1.0, false, false, false, true},
                       Case{"stopped", 1.0, true, false, false, true},
                       Case{"suppressed", 1.0, false, true, false, false},
                       Case{"sweep", 1.0, false, false, true, false}}) {
    SCOPED_TRACE(c.name);
    select_only(k);
    auto& s = TESTBENCH_SETTINGS;
    s = TESTBENCH_SETTINGS_REC{};
    s.test_type = TESTBENCH_NO_LOAD;
    s.machine = k;
    s.pg = 0.5;
    s.vt = c.vt;
    s.step_time = 0.2;
    MSG_SUPPRESS_FLAG.store(c.suppress ? L_TRUE : L_FALSE);
    if (c.stop) RUN_STOP_FLAG.store(L_TRUE);
    const double budget = TDS_TIME_BUDGET;
    if (std::string(c.name) == "failed") {
      TDS_RUNS_UNATTENDED = true;
      TDS_TIME_BUDGET = 1e-12;
    }
    status = -1;
    if (c.sweep) {
      s.device = 1;
      s.param = 1;
      s.param_change = 1;
      s.param_min = 1.0;
      s.param_max = 2.0;
      s.simulations = 3;
      CTRL_TEST_SWEEP(status);
      std::ifstream in(DUMP_PLT_PATH());
      int blocks = 0;
      for (std::string l; std::getline(in, l);) blocks += l == "Tempo - segundos";
      EXPECT_EQ(blocks, 3);
    } else {
      DUMP_PLT_OPEN();
      CTRL_TEST_RUN(0.0, false, status);
      DUMP_PLT_CLOSE();
    }
    RUN_STOP_FLAG.store(L_FALSE);
    TDS_RUNS_UNATTENDED = false;
    TDS_TIME_BUDGET = budget;
    if (c.fails) {
      EXPECT_NE(status, 0);
    } else {
      EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(MSG_SUPPRESS_FLAG.load(), c.suppress ? L_TRUE : L_FALSE);
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    EXPECT_EQ(BINF_COUNT(), binf);
    EXPECT_EQ(PF_CONVERGED, converged);
    EXPECT_EQ(TRNDS.rows, 7);
    EXPECT_EQ(TRNDS.column(0)[6], 42.0F);
    EXPECT_EQ(AVR_PARAM_GET(k, 1), ka);
    const auto after = written("after");
    EXPECT_TRUE(after.first == before.first) << "binary case file differs at byte " << first_difference(after.first, before.first);
    EXPECT_TRUE(after.second == before.second) << "dynamic data file differs";
  }
}

// The Prony line PRONY_OF_RESPONSE writes (parameter `param`, weights
// `first`, 0.8, 0.1, 1.0, 0.4) for the rows `record` puts in fresh trend
// tables, from a file of its own: its first line, its size and the status.
struct PronyFile {
  PronyLine line;
  std::uintmax_t bytes = 0;
  int status = -1;
};
PronyFile prony_of_response(const char* tag, int param, double first, const std::function<void()>& record) {
  TDS_EVENTS_CLEAR();
  int status = 0;
  TRENDDEF_ALLOC(3, status);
  EXPECT_EQ(status, 0);
  TREND_ALLOC(1, status);
  EXPECT_EQ(status, 0);
  record();
  const fs::path path =
      fs::temp_directory_path() / (std::string("kelvora_prony_") + tag + "_" + std::to_string(::getpid()) + ".plt");
  EXPECT_EQ(rt::UNIT_OPEN(TDS_TEST_UNIT, path, rt::OpenMode::WRITE), rt::IOSTAT_OK);
  PronyFile f;
  PRONY_OF_RESPONSE(param, first, 0.8, 0.1, 1.0, 0.4, 0.0, 0.0, 2, f.status);
  rt::UNIT_CLOSE(TDS_TEST_UNIT);
  TREND_FREE(status);
  TRENDDEF_FREE(status);
  f.line = prony_line(path);
  f.bytes = fs::file_size(path);
  fs::remove(path);
  return f;
}

// The Prony line of a recorded response: 5 + 0.1 sin(2 pi t) in the
// electrical-power column, every 0.05 s for 40 s after an event at 0. The fit
// shifts the samples by the first one and filters them; the spectrum is
// taken of what the fit left, so its strongest peaks are the bins beside the
// 1 Hz swing, where the samples as recorded would put the first at 0 Hz, the
// offset.
TEST(PronyOfResponse, TheSpectrumIsOfTheSignalAsTheFitLeftIt) {
  const PronyFile f = prony_of_response("line", 3, 1.5, [] {
    for (int i = 0; i <= 800; ++i) {
      const double t = 0.05 * i;
      const double pe = 5.0 + 0.1 * std::sin(2.0 * M_PI * t);
      TREND_RECORD_TEST_ROW(t, 1.0, pe, 1.0);
    }
    EXPECT_EQ(TRNDS.rows, 801);
  });
  const PronyLine& line = f.line;
  ASSERT_EQ(line.text.size(), 4u + 33u * 12u) << line.text;
  const std::vector<double>& v = line.v;
  EXPECT_EQ(line.param, 3);
  // 64 bins of (0.5 / 0.05) / 64 = 0.15625 Hz: the 1 Hz line falls between
  // the bins at 0.9375 and 1.09375 Hz, the nearer one the stronger.
  EXPECT_NEAR(v[23], 0.9375, 1e-4) << line.text;
  EXPECT_NEAR(v[24], 1.0, 1e-4);
  EXPECT_NEAR(v[25], 1.09375, 1e-4) << line.text;
  EXPECT_GT(v[26], 0.5);
  EXPECT_LT(v[26], 1.0);
}

// A response of one recorded row long after the event still goes to the fit,
// which finds its window too short: the status says so and no line is
// written.
TEST(PronyOfResponse, OneRecordedRowIsAnInsufficientWindow) {
  const PronyFile f = prony_of_response("one", 1, 1.0, [] {
    TREND_RECORD_TEST_ROW(10.0, 1.0, 5.0, 1.0);
    EXPECT_EQ(TRNDS.rows, 1);
  });
  EXPECT_EQ(f.bytes, 0u);
  EXPECT_EQ(f.status, PRONY_SHORT_WINDOW);
}

}  // namespace
}  // namespace kelvora
