// Alternator-rectifier, compound-source and DC exciters (AVR21..AVR27) on a
// machine against an infinite bus: their data lines read, checked, written
// and read back; values the types derive at initialisation kept out of the
// file; steady states after reference steps worked by hand from the block
// diagrams; limits that must hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/exciters/exciter_ac.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/passes.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "pass_run.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

constexpr const char* kSm02 = "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";

std::string machine_line(int avr, int ctrl = 102) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "  102 %d 0 0 %d 0 0 0 0 0 1 xx xx", avr, ctrl);
  return buf;
}

// Rectifier loading factor and two-point quadratic saturation, as the
// standard excitation-system models define them.
double fex(double in) {
  if (in <= 0.0) return 1.0;
  if (in <= 0.433) return 1.0 - 0.577 * in;
  if (in < 0.75) return std::sqrt(0.75 - in * in);
  if (in < 1.0) return 1.732 * (1.0 - in);
  return 0.0;
}
struct Quad {
  double a = 0.0, b = 0.0;
  Quad(double e1, double s1, double e2, double s2) {
    // B (E - A)^2 through both points.
    const double q = std::sqrt(s1 / s2);
    a = (e1 - q * e2) / (1.0 - q);
    b = s1 / ((e1 - a) * (e1 - a));
  }
  double se(double e) const { return e > a ? b * (e - a) * (e - a) / e : 0.0; }
};

// Root of f on [lo, hi] by bisection (f changes sign there).
double bisect(const std::function<double(double)>& f, double lo, double hi) {
  double flo = f(lo);
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    const double fm = f(mid);
    if ((fm < 0.0) == (flo < 0.0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Bus 101 an infinite bus behind XB, bus 102 the machine; line XL.
class ExcRect : public ::testing::Test {
 protected:
  static constexpr double XL = 0.3, P = 0.8, V2 = 1.02;

  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(101, 0, 2);
    bustest::add_bus(102, 0, 1);
    SYSTEM_MVA_BASE = 100.0;
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    PRM_SGEN_FREQ = false;
    remote = PRM_TDS_REMOTE_CONTROL;
    PRM_TDS_REMOTE_CONTROL = true;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
    theta = std::asin(P * XL / V2);
    v1 = 1.0;
    v2 = std::polar(V2, theta);
    const cplx i12 = (v1 - v2) / cplx(0.0, XL);
    s1 = v1 * std::conj(i12);
    s2 = v2 * std::conj(-i12);
    GEN[1].PG = s1.real();
    GEN[1].QG = s1.imag();
    GEN[2].PG = s2.real();
    GEN[2].QG = s2.imag();
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[u].GROUP = 1;
    GENUNIT[u].PGEN = s2.real();
    GENUNIT[u].QGEN = s2.imag();
  }
  void TearDown() override {
    passtest::stop();
    PRM_TDS_REMOTE_CONTROL = remote;
  }

  // The infinite bus and the machine with its exciter line; the messages.
  std::vector<std::string> read(int avr, const std::string& exciter, int ctrl = 102, double xb = 0.1,
                                int sm = SM02_TYPE, const char* machine = kSm02) {
    char binf[80];
    std::snprintf(binf, sizeof binf, "  101 xx 100 100\n  %.8f 100\n", xb);
    passtest::read_record(BINF_TYPE, binf);
    EXPECT_EQ(DYN_STATUS, 0);
    return testing_core::slave_lines(
        [&] { passtest::read_record(sm, machine_line(avr, ctrl) + "\n" + machine + "\n" + exciter + "\n"); });
  }

  // The initialisation pass; its status and messages.
  int init_pass(std::vector<std::string>* lines = nullptr) {
    int status = -1;
    TDS_NET_ALLOC(2, 4, status);
    EXPECT_EQ(status, 0);
    int next = 1;
    TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
    TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / XL);
    TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
    TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
    TDS_ALLOC_ALL(2 + MACH_STATE_TOTAL(1), 2, 6, DIN_COUNT() + 1, status);
    EXPECT_EQ(status, 0);
    TDS_INTEG_INIT(1e-5, 100.0, 0.001, 1e-4, 1e-4, 2.0, 0.3, 2);
    TDS_SET_ASSEMBLY_MODE(-1);
    TDS_JAC_CLEAR_ALL();
    TDS_SWAP_STEP_BUFFERS();
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
    const auto out = testing_core::slave_lines([&] { DYN_INIT_PASS(status); });
    if (lines != nullptr) *lines = out;
    return status;
  }

  void start() {
    ASSERT_EQ(init_pass(), 0);
    int status = -1;
    DYN_CHECK_INITIAL(status);
    ASSERT_EQ(status, 0);
    TDS_SET_ASSEMBLY_MODE(0);
    TDS_NET_ANALYSE(status);
    ASSERT_EQ(status, 0);
  }

  // The exciter's data line as the editor formats it.
  static std::string formatted() {
    int arg = -1;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    return DYN_EDIT_LINE;
  }

  double theta = 0.0;
  cplx v1, v2, s1, s2;
  bool remote = true;
};

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// ------------------------------------------------------------------ data lines

// What each type's reading checks correct, refuse or keep.
TEST_F(ExcRect, ReadingChecksCorrectOrReportValues) {
  struct Case {
    int avr;
    const char* line;
    int status;
    std::vector<std::pair<int, double>> values;  // position in the line, value after the checks
    const char* message;
  };
  const Case cases[] = {
      {21, " /", 0, {{1, 1.0}, {3, 200.0}, {12, 1.0}, {17, 6.0}, {20, 1.0}}, nullptr},
      // Tc given small, Tb 0: Tc raised with a warning, Tb invalid.
      {21, "  0 0.0005 /", 6400, {{1, 0.001}, {2, 0.001}}, "Error(AVR21): Tb   invalid at Bus   102   . Changed to default"},
      {21, "  0 0.0005 /", 6400, {}, "Warning(AVR21): Tc   very small at Bus    102   . Default value assumed."},
      // Both lead-lags given as 0: pass-through with 1 and 1, silently.
      {22, "  0 0 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 6 -5 0 0 /", 0,
       {{1, 1.0}, {2, 1.0}, {19, 1.0}, {20, 1.0}}, nullptr},
      // Ka 0 becomes 1e-10 silently.
      {21, "  1 1 0 /", 0, {{3, 1.0e-10}}, nullptr},
      // Without rate feedback gain the time constant is not checked.
      {21, "  1 1 200 0.02 15 -15 0.8 0 -1 /", 0, {{9, -1.0}}, nullptr},
      {22, "  1 1 200 0.02 15 -15 0.8 0.03 -1 /", 6400, {{9, 0.001}},
       "Error(AVR22): Tf   invalid at Bus   102   . Changed to default"},
      {21, "  1 1 200 -0.02 15 -15 0.0002 /", 6400, {{4, 0.001}, {7, 0.001}},
       "Warning(AVR21): Te   very small at Bus    102   . Default value assumed."},
      // Vmax 0 asks for derived limits: reported, then +-S(E2) (Ke + E2) with
      // the default Ke 1 and E2 3.14, S(E2) 0.03.
      {21, "  1 1 200 0.02 0 0 /", 6400, {{5, 0.03 * (1.0 + 3.14)}, {6, -0.03 * (1.0 + 3.14)}},
       "Error(AVR21): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {22, "  1 1 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 -5 6 /", 6400, {{17, -5.0}, {18, 6.0}},
       "Error(AVR22): Integrator limits invalid at Bus    102   . Not fixed."},
      // Equal saturation points: reported, no saturation.
      {21, "  1 1 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 3 0.1 3 0.03 /", 0, {{13, 3.0}},
       "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102"},
      {23, " /", 0, {{1, 102.0}, {2, 5.0}, {4, 100.0}, {13, 9.0}, {14, -8.0}}, nullptr},
      {23, "  102 0 -1 100 0 /", 6400, {{2, 0.001}, {3, 0.001}, {5, 0.001}},
       "Error(AVR23): Te   invalid at Bus   102   . Changed to default"},
      {23, "  102 5 0.8 0 -3 /", 0, {{5, -3.0}}, nullptr},  // Kf 0: Tf not checked
      {23, "  102 5 0.8 100 0.1 0.2 0.38 1 4.18 0.1 3.14 0.03 -1 2 /", 6400, {{13, -1.0}, {14, 2.0}},
       "Error(AVR23): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {24, " /", 0, {{3, 200.0}, {4, 0.02}, {15, 6.0}}, nullptr},
      // Tc 0: a pure lag; Ka 0 becomes 1e-10 silently.
      {24, "  0.5 0 0 -1 /", 6400, {{1, 0.5}, {2, 0.0}, {3, 1.0e-10}, {4, 0.001}},
       "Error(AVR24): Ta   invalid at Bus   102   . Changed to default"},
      {24, "  0.5 0 0 0 /", 0, {{4, 0.001}}, "Warning(AVR24): Ta   very small at Bus    102   . Default value assumed."},
      {25, " /", 0, {{1, 0.003}, {4, 42.0}, {9, 0.38}}, nullptr},
      // The regulator's constants are not checked; Te is.
      {25, "  -1 -2 -3 -4 15 -15 0 /", 0, {{1, -1.0}, {2, -2.0}, {3, -3.0}, {4, -4.0}, {7, 0.001}},
       "Warning(AVR25): Te   very small at Bus    102   . Default value assumed."},
      {25, "  0.003 0.1 2 42 5 5 /", 6400, {{5, 5.0}, {6, 5.0}},
       "Error(AVR25): Integrator limits invalid at Bus    102   . Not fixed."},
      {26, " /", 0, {{1, 0.2}, {6, 8.0}, {11, 6.0}, {18, 10.0}, {19, -10.0}}, nullptr},
      {26, "  0.2 -0.2 0 1 1 -2 /", 6400, {{3, 1.0}, {6, 1.0}}, "Error(AVR26): Kr   invalid at Bus    102   . Changed to 1"},
      {26, "  0.2 -0.2 20 1 1 -2 /", 6400, {{6, 1.0}}, "Error(AVR26): Ka   invalid at Bus    102   . Changed to 1"},
      {26, "  0.2 -0.2 20 1 1 8 0.4 1 0 1 6 1 7 0 0.2 6 0 -10 10 /", 6400, {{18, -10.0}, {19, 10.0}},
       "Error(AVR26): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {27, " /", 0, {{1, 50.0}, {6, 1.0}, {9, -1.0}, {10, 1.0}, {14, 1.14}}, nullptr},
      {27, "  0 0 0 0 0 0 0 -1 /", 6400, {{1, 1.0}, {2, 0.001}, {4, 0.001}, {6, 0.0}, {8, 0.001}},
       "Error(AVR27): Tf   invalid at Bus   102   . Changed to default"},
      {27, "  50 0.06 0 0.5 1 1 0.1 1 -1 0 /", 6400, {{10, 0.0}},
       "Error(AVR27): Integrator upper limit invalid at Bus    102   . Not fixed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = read(c.avr, c.line);
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC& r = REGT.at(1);
    EXPECT_EQ(r.Type, c.avr);
    for (const auto& [pos, value] : c.values) EXPECT_DOUBLE_EQ(r.P[pos], value) << pos;
    if (c.message != nullptr) {
      EXPECT_TRUE(has_line(lines, c.message)) << (lines.empty() ? "" : lines[0]);
    }
  }
}

TEST_F(ExcRect, UnreadableLinesAreRefused) {
  for (const int avr : {21, 22, 23, 24, 25, 26, 27}) {
    SetUp();
    const auto lines = read(avr, "  1 1 x /");
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Error(AVR" + std::to_string(avr) + "   ): Incorrect parameters for    102   . Check Format.");
  }
}

// Write, read, write: the same line, the same values to 7 decimals; the
// editor's titles and the plot names of each type.
TEST_F(ExcRect, LinesWriteReadAndWriteBackUnchanged) {
  struct Case {
    int avr;
    const char* line;
    int count;
    const char* title;  // of the last parameter
    std::vector<const char*> plots;
  };
  const Case cases[] = {
      {21, "  2.5 0.123456789 321.5 0.0312345 14.5 -13.25 0.75 0.0412345 1.25 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 "
           "-5.5 0.3 1.2 /",
       20, "Tf2", {"AVR21", "Vref", "Efd", "X2", "X3", "X4", "Ifd"}},
      {22, "  2.5 0.123456789 321.5 0.0312345 14.5 -13.25 0.75 0.0412345 1.25 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 "
           "-5.5 0.3 1.2 /",
       20, "Tf2(s)", {"AVR22", "Vref", "Efd", "X2", "X3", "X4", "Ifd"}},
      {23, "  98.7654321 4.5 0.75 87.25 0.125 0.17 0.41 0.9 4.2 0.11 3.1 0.035 8.5 -7.75 /", 14, "VRmin",
       {"AVR23", "Vref", "Efd", "X2", "X3", "X5", "Ifd"}},
      {24, "  2.5 0.123456789 321.5 0.0312345 14.5 -13.25 0.75 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 /", 16,
       "VRmin", {"AVR24", "Vref", "Efd", "X2", "X3", "X4", "Ifd"}},
      {25, "  0.0031234 0.125 2.5 41.75 14.5 -13.25 0.75 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 /", 16,
       "VRmin", {"AVR25", "Vref", "Efd", "X2", "X3", "X4", "Ifd"}},
      {26, "  0.25 -0.15 21.5 1.125 0.875 7.5 0.35 1.25 -0.05 0.95 5.5 1.05 6.75 -0.5 0.175 5.5 -0.25 9.5 -9.25 /",
       19, "VRmin", {"AVR26", "Vref", "Efd", "Vr", "X3", "Vb", "Vex", "Fex", "Ifd"}},
      {27, "  48.5 0.055 0.25 0.45 0.9 1.1 0.095 0.9 -1.25 1.75 4.5 0.11 6.1 1.2 0.8 1.3 /", 16, "Tb1(s)",
       {"AVR27", "Vref", "Efd", "X1", "X2", "X3", "X4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    const REGT_REC first = REGT.at(1);
    const std::string written = formatted();
    EXPECT_EQ(DYN_EDIT_NF0, c.count);
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.count)].trimmed(), c.title);
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.count + 1)].trimmed(), "void");
    SetUp();
    read(c.avr, written);
    ASSERT_EQ(DYN_STATUS, 0);
    for (int j = 1; j <= c.count; ++j) EXPECT_NEAR(REGT.at(1).P[j], first.P[j], 5e-8) << j;
    EXPECT_EQ(formatted(), written);
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, arg);
    ASSERT_EQ(arg, static_cast<int>(c.plots.size()) - 1);
    for (int k = 0; k <= arg; ++k) EXPECT_EQ(TITL0[static_cast<std::size_t>(k)].trimmed(), c.plots[k]) << k;
  }
}

// The controller test bench lists the editor's titles and reads and sweeps
// the record's word of the chosen item's number: the item titled "E1" (AVR26:
// "VRmax") shows the value the line gave, and a sweep of it (stored, not
// read again) gives another saturation curve at the next start.
TEST_F(ExcRect, BenchItemOfTheSaturationPointReadsAndSweepsIt) {
  struct Case {
    int avr;
    const char* line;
    const char* title;
    double value, swept;  // swept 0: no sweep compared
  };
  const Case cases[] = {
      {21, "  2.5 0.12 321.5 0.03 14.5 -13.25 0.75 0.04 1.25 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 0.3 1.2 /",
       "E1", 4.2, 6.0},
      {22, "  2.5 0.12 321.5 0.03 14.5 -13.25 0.75 0.04 1.25 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 0.3 1.2 /",
       "E1", 4.2, 6.0},
      {23, "  98.75 4.5 0.75 87.25 0.125 0.17 0.41 0.9 4.2 0.11 3.1 0.035 8.5 -7.75 /", "E1", 4.2, 6.0},
      {24, "  2.5 0.12 321.5 0.03 14.5 -13.25 0.75 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 /", "E1", 4.2, 6.0},
      {25, "  0.003 0.125 2.5 41.75 14.5 -13.25 0.75 0.17 0.41 0.9 4.2 0.11 3.1 0.035 6.5 -5.5 /", "E1", 4.2, 6.0},
      {26, "  0.25 -0.15 21.5 1.125 0.875 7.5 0.35 1.25 -0.05 0.95 5.5 1.05 6.75 -0.5 0.175 5.5 -0.25 9.5 -9.25 /",
       "VRmax", 9.5, 0.0},
      {27, "  48.5 0.055 0.25 0.45 0.9 1.1 0.095 0.9 -1.25 1.75 4.5 0.11 6.1 1.2 0.8 1.3 /", "E1", 4.5, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    formatted();  // the bench's list: the editor's titles, item k = title k
    int item = 0;
    for (int k = 1; k <= DYN_EDIT_NF0; ++k)
      if (TITL0[static_cast<std::size_t>(k)].trimmed() == c.title) item = k;
    ASSERT_NE(item, 0);
    EXPECT_DOUBLE_EQ(AVR_PARAM_GET(1, item), c.value);
    if (c.swept == 0.0) continue;
    ASSERT_EQ(init_pass(), 0);
    const int n = REGT.at(1).FirstState, count = REGT.at(1).NStates;
    std::vector<double> before;
    for (int k = 0; k < count; ++k) before.push_back(TDS_YN()[n + k]);
    passtest::stop();
    AVR_PARAM_SET(1, item, c.swept);
    EXPECT_DOUBLE_EQ(AVR_PARAM_GET(1, item), c.swept);
    ASSERT_EQ(init_pass(), 0);
    double moved = 0.0;
    for (int k = 0; k < count; ++k) moved = std::max(moved, std::abs(TDS_YN()[n + k] - before[k]));
    EXPECT_GT(moved, 1e-4);
  }
}

// Constants given as 0 are derived: the limits of the regulator from the
// second saturation point as the line is read (with Ke 0: +-E2 S(E2)), Ke
// at the first start from the operating point and the saturation curve, so
// that the exciter takes a tenth of a limit. Both stay in the record: a
// later start uses them unchanged and the file is written with them.
TEST_F(ExcRect, DerivedConstantsAreKeptAndWritten) {
  struct Case {
    int avr;
    const char* line;
    int vmax, ke, limit;  // positions: limits derived (0 none), Ke, the limit Ke is taken from
  };
  const Case cases[] = {
      {21, "  1 1 200 0.02 0 0 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 6 -5 1 1 /", 5, 12, 5},
      {22, "  1 1 200 0.02 0 0 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 6 -5 1 1 /", 5, 12, 5},
      {23, "  102 5 0.8 100 0.1 0.2 0.38 0 /", 0, 8, 13},
      {24, "  1 1 200 0.02 0 0 0.8 0.2 0.38 0 /", 5, 10, 5},
      {25, "  0.003 0.1 2 42 0 0 0.8 0.2 0.38 0 /", 5, 10, 5},
  };
  const Quad sat(4.18, 0.1, 3.14, 0.03);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(MACH_COUNT(), 1);
    const std::string before = formatted();
    EXPECT_EQ(init_pass(), 0);
    const REGT_REC& r = REGT.at(1);
    const double efd = MAQ[1].Efd;
    if (c.vmax != 0) {
      EXPECT_DOUBLE_EQ(r.P[c.vmax], 3.14 * 0.03);
      EXPECT_DOUBLE_EQ(r.P[c.vmax + 1], -3.14 * 0.03);
      EXPECT_EQ(r.Entered[c.vmax], r.P[c.vmax]);
      EXPECT_EQ(r.Entered[c.vmax + 1], r.P[c.vmax + 1]);
    }
    const double ke = r.P[c.ke], limit = r.P[c.limit];
    EXPECT_NEAR((ke + sat.se(efd)) * efd, 0.1 * limit, 1e-12);
    EXPECT_EQ(r.Entered[c.ke], ke);
    // The line as written: Ke derived, every other value as read (the
    // limits derived with it).
    std::istringstream was(before), now(formatted());
    int k = 0;
    for (std::string a, b; was >> a && now >> b;) {
      ++k;
      if (k == c.ke) {
        EXPECT_EQ(std::stod(b), ke);
      } else if (c.vmax != 0 && (k == c.vmax || k == c.vmax + 1)) {
        EXPECT_EQ(std::stod(b), r.P[k]);
        EXPECT_EQ(std::stod(a), r.P[k]);
      } else {
        EXPECT_EQ(b, a) << k;
      }
    }
    EXPECT_GT(k, c.ke);
    // A later start keeps Ke and gives the same limits.
    passtest::stop();
    EXPECT_EQ(init_pass(), 0);
    EXPECT_EQ(REGT.at(1).P[c.ke], ke);
    EXPECT_EQ(REGT.at(1).P[c.limit], limit);
  }
  // AVR27 with Vmax 0: the amplifier's limits are +-Vr0 = (Ke + SE) Efd0;
  // without saturation and Ke 1 that is +-Efd0.
  SetUp();
  read(27, "  50 0.06 1 0.5 1 1 0.1 1 -1 0 4.75 0 6.24 1.14 /");
  const std::string before = formatted();
  EXPECT_EQ(init_pass(), 0);
  const REGT_REC& r = REGT.at(1);
  const int n = r.FirstState;
  EXPECT_DOUBLE_EQ(TDS_YN()[n + 1], MAQ[1].Efd);
  EXPECT_EQ(TDS_STATE_FREE_COEF(n + 1), 0.0);  // at its derived upper limit
  EXPECT_EQ(r.Entered[10], 0.0);
  EXPECT_EQ(formatted(), before);
}

// Limits asked from the operating point (Vmax 0) belong to the start that
// derives them: a later start from a higher field voltage begins with the
// amplifier at its own rest value, not held at the first start's bound.
TEST_F(ExcRect, Avr27LimitsFromTheOperatingPointFollowEachStart) {
  read(27, "  50 0.06 1 0.5 1 1 0.1 1 -1 0 4.75 0 6.24 1.14 /");
  ASSERT_EQ(init_pass(), 0);
  const double efd1 = MAQ[1].Efd;
  passtest::stop();
  // More reactive power from the machine: a higher field voltage at rest.
  const int u = GEN[2].LIST;
  GEN[2].QG += 0.3;
  GENUNIT[u].QGEN += 0.3;
  ASSERT_EQ(init_pass(), 0);
  const REGT_REC& r = REGT.at(1);
  const int n = r.FirstState;
  const double efd2 = MAQ[1].Efd;
  ASSERT_GT(efd2, efd1 + 0.05);
  // Ke 1 and no saturation: at rest Vr = Efd0 and the reference gives it.
  EXPECT_DOUBLE_EQ(TDS_YN()[n], efd2);
  EXPECT_DOUBLE_EQ(TDS_YN()[n + 1], efd2);
  EXPECT_DOUBLE_EQ(r.Vref, efd2 / 50.0 + r.Vc);
  EXPECT_EQ(r.Entered[10], 0.0);
}

// A commutating reactance so large that no exciter voltage gives the field
// voltage: 6600 with the type's message. The alternator types start VE at
// its lower bound; AVR26 starts its amplifier at Vmax.
TEST_F(ExcRect, RectifierThatCannotCarryTheFieldCurrentFailsInitialisation) {
  struct Case {
    int avr;
    const char* line;
    int var;
    double value;
  };
  const Case cases[] = {
      {21, "  1 1 200 0.02 15 -15 0.8 0.03 1 5 0.38 1 /", 3, 1.0e-7},
      {22, "  1 1 200 0.02 15 -15 0.8 0.03 1 5 0.38 1 /", 3, 1.0e-7},
      {23, "  102 5 0.8 100 0.1 5 /", 3, 1.0e-7},
      {24, "  1 1 200 0.02 15 -15 0.8 5 /", 3, 1.0e-7},
      {25, "  0.003 0.1 2 42 15 -15 0.8 5 /", 3, 1.0e-7},
      {26, "  0.2 -0.2 20 1 1 8 0.4 1 0 1 6 1 7 0 50 /", 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    std::vector<std::string> lines;
    EXPECT_EQ(init_pass(&lines), status::MODEL_INIT_FAILED);
    const std::string msg = "Error(AVR" + std::to_string(c.avr) +
                            "): Initialization of rect. commutation voltage drop at bus    102    failed";
    EXPECT_TRUE(has_line(lines, msg)) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(TDS_YN()[REGT.at(1).FirstState + c.var], c.value);
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_TRUE(std::isfinite(TDS_YN()[i])) << i;
  }
}

// ------------------------------------------------------------------ behaviour

// Reference steps with the measured voltage held (the infinite bus measured
// behind a tiny reactance). The rate feedback washes out, so the steady
// state is VFE = VR = clamp(Ka (Vref - Vc)); with Ifd = Efd (SM02 at rest)
// and the rectifier on its first segment, Efd = VE / (1 + 0.577 Kc), and
// (Ke + SE(VE)) VE + Kd Efd = VFE fixes VE. A large step drives VA to Vmax
// and VR to VRmax.
TEST_F(ExcRect, Ac1aReferenceStepsSettleWhereTheBlockDiagramPutsThem) {
  struct Case {
    int avr;
    double step;
    bool clamped;
  };
  const Case cases[] = {{21, 0.004, false}, {22, 0.004, false}, {21, 0.1, true}, {22, 0.1, true}};
  constexpr double ka = 200.0, kc = 0.2, kd = 0.38, ke = 1.0, vrmax = 6.0;
  const Quad sat(4.18, 0.1, 3.14, 0.03);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.avr) + " " + std::to_string(c.step));
    SetUp();
    // Lead-lag 2/0.5 s, feedback lead-lag 0.3/1.2 s: only the steady state counts.
    read(c.avr, "  2 0.5 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 6 -5 0.3 1.2 /", 101, 1e-6);
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const REGT_REC& r = REGT.at(1);
    const int n = r.FirstState;
    AVR_VREF_STEP_ALL(2, c.step);
    TDS_INTEG.hmax = 0.5;
    const double vc0 = r.Vc;
    EXPECT_NEAR(passtest::run(150.0).t, 150.0, 1e-9);
    EXPECT_LT(std::abs(r.Vc - vc0), 1e-4);  // the measured voltage barely moves
    const double u = r.Vref - r.Vc;
    const double vfe = c.clamped ? vrmax : ka * u;
    const double ve = bisect(
        [&](double x) { return (ke + sat.se(x)) * x + kd * x / (1.0 + 0.577 * kc) - vfe; }, 0.1, 20.0);
    const double efd = ve / (1.0 + 0.577 * kc);
    ASSERT_LE(kc * efd / ve, 0.433);
    EXPECT_NEAR(TDS_YN()[n + 3], ve, 1e-4);
    EXPECT_NEAR(MAQ[1].Efd, efd, 1e-4);
    EXPECT_NEAR(fex(kc * TDS_YN()[n + 4] / TDS_YN()[n + 3]) * TDS_YN()[n + 3], MAQ[1].Efd, 1e-9);
    if (c.clamped) {
      // VA held at Vmax, its row empty; the VE row keeps its entries.
      EXPECT_DOUBLE_EQ(TDS_YN()[n + 1], 15.0);
      EXPECT_EQ(TDS_STATE_FREE_COEF(n + 1), 0.0);
      DYN_JACOBIAN_PASS();
      for (int q = TDS.POINTA[n + 1]; q < TDS.POINTA[n + 2]; ++q) EXPECT_EQ(TDS.A[q], 0.0);
      EXPECT_LT(passtest::a_entry(n + 3, n + 3), -1.0);
    } else {
      EXPECT_NEAR(TDS_YN()[n + 1], vfe, 1e-4);
    }
  }
}

// Regulators with integral action bring the measured terminal voltage to the
// reference: after a step of the reference the terminal voltage settles at
// it. A step too large for the regulator's limits leaves the output at its
// limit instead; stepped back, the regulator leaves the limit and the
// voltage settles at the reference again.
TEST_F(ExcRect, IntegratingRegulatorsBringTheTerminalVoltageToTheReference) {
  struct Case {
    int avr;
    const char* line;
    double step;
    int clamped;     // variable that ends at the limit (-1 none)
    double limit;
  };
  const Case cases[] = {
      {23, " /", 0.01, -1, 0.0},
      {23, "  102 5 0.8 100 0.1 0.2 0.38 1 4.18 0.1 3.14 0.03 4.5 -4 /", 0.2, 1, 4.5},  // xR settles at VRmax
      {24, "  1 0.5 20 2 /", 0.01, -1, 0.0},
      {25, " /", 0.01, -1, 0.0},
      {26, " /", 0.01, -1, 0.0},
      {26, "  0.2 -0.2 20 1 1 8 0.4 0.36 /", 0.15, 1, 0.36},  // Vr settles at Vmax
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.avr) + " " + std::to_string(c.step));
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const REGT_REC& r = REGT.at(1);
    const int n = r.FirstState;
    EXPECT_NEAR(r.Vref, std::abs(v2), 1e-12);  // at rest the error is 0
    AVR_VREF_STEP_ALL(2, c.step);
    TDS_INTEG.hmax = 0.2;
    EXPECT_NEAR(passtest::run(150.0).t, 150.0, 1e-9);
    const double vt = std::hypot(TDS_VN()[3], TDS_VN()[4]);
    if (c.clamped < 0) {
      EXPECT_NEAR(vt, r.Vref, 1e-5);
    } else {
      EXPECT_LT(vt, r.Vref - 0.01);
      EXPECT_NEAR(TDS_YN()[n + c.clamped], c.limit, 1e-5);
      AVR_VREF_STEP_ALL(2, -c.step);
      EXPECT_NEAR(passtest::run(300.0).t, 300.0, 1e-9);
      EXPECT_NEAR(std::hypot(TDS_VN()[3], TDS_VN()[4]), r.Vref, 1e-5);
    }
  }
}

// DC1A: the default saturation points give B = 1.633298, A = 4.27241e-5
// (S(4.75) = 0.1, S(6.24) = 1.14); with the measured voltage held the rate
// feedback washes out, both lead-lags pass their input, and the field
// voltage settles where (Ke + A e^(B Efd)) Efd = Ka (Vref - Vc).
TEST_F(ExcRect, Dc1aSettlesOnItsSaturationCurve) {
  const double b = std::log(1.14 / 0.1) / (6.24 - 4.75);
  const double a = 1.14 / std::exp(b * 6.24);
  EXPECT_NEAR(b, 1.633298, 1e-6);
  EXPECT_NEAR(a, 4.27241e-5, 1e-10);
  constexpr double ka = 50.0, ke = 1.0;
  read(27, "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 4.75 0.1 6.24 1.14 2 0.3 /", 101, 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  const REGT_REC& r = REGT.at(1);
  const int n = r.FirstState;
  const double efd0 = MAQ[1].Efd;
  EXPECT_NEAR(TDS_YN()[n + 1], (ke + a * std::exp(b * efd0)) * efd0, 1e-9);
  AVR_VREF_STEP_ALL(2, 0.01);
  TDS_INTEG.hmax = 0.2;
  EXPECT_NEAR(passtest::run(150.0).t, 150.0, 1e-9);
  const double vr = ka * (r.Vref - r.Vc);
  const double efd = bisect([&](double e) { return (ke + a * std::exp(b * e)) * e - vr; }, 0.0, 10.0);
  EXPECT_GT(efd, efd0 + 0.3);
  EXPECT_NEAR(TDS_YN()[n], efd, 1e-5);
  EXPECT_NEAR(MAQ[1].Efd, efd, 1e-5);
  EXPECT_NEAR(TDS_YN()[n + 1], vr, 1e-5);
}

// AVR26 at the power-flow point, by hand: the source voltage |Kp V + j Ki I|,
// its loading factor, the amplifier output that gives Efd; and the field
// voltage the machine receives held at Efdmax.
TEST_F(ExcRect, CompoundSourceStartsFromTheTerminalPhasors) {
  read(26, " /");
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  const REGT_REC& r = REGT.at(1);
  const int n = r.FirstState;
  const cplx i2 = std::conj(s2 / v2);
  const double efd = MAQ[1].Efd, ifd = MAQ[1].Ifd;
  EXPECT_NEAR(ifd, efd, 1e-9);  // SM02 at rest
  const double vex = std::abs(6.0 * v2 + cplx(0.0, 1.0) * i2);
  const double f = fex(0.2 * ifd / vex);
  EXPECT_NEAR(TDS_YN()[n + 4], vex, 1e-9);
  EXPECT_NEAR(TDS_YN()[n + 5], f, 1e-9);
  EXPECT_NEAR(TDS_YN()[n + 3], vex * f, 1e-9);
  EXPECT_NEAR(TDS_YN()[n + 1], efd / (vex * f), 1e-9);
  EXPECT_NEAR(TDS_YN()[n + 2], efd + efd / (vex * f) / 8.0, 1e-9);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  passtest::stop();
  // Efdmax below the operating point: the machine gets Efdmax and no entry.
  SetUp();
  read(26, "  0.2 -0.2 20 1 1 8 0.4 1 0 1 6 1 2 0 0.2 6 0 10 -10 /");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(init_pass(), 0);
  const int m = REGT.at(1).FirstState;
  ASSERT_GT(TDS_YN()[m], 2.0);
  double zero = 0.0;
  AVR_MODEL_EQUATIONS(7, 1, zero);
  EXPECT_EQ(MAQ[1].Efd, 2.0);
}

// The limiter gates: a UEL output strictly above the regulator signal takes
// over at the high-value gate, an OEL output below the result takes over at
// the low-value gate, and the exciter's rows follow the selection. The
// slot's limiter types are set by hand, skipped (no variables, companions
// that leave the record alone), and their outputs written into the record.
TEST_F(ExcRect, LimiterGatesPassTheSelectedSignal) {
  struct Case {
    int avr;
    const char* line;
    int reg;  // variable of the regulator signal at the high-value gate, -1: the error (0 at rest)
    int row;  // the row that takes the gated signal
    double gain;  // of the gated signal in that row
    bool low_gate;
  };
  const Case cases[] = {
      {21, " /", 1, 3, 1.0, true},
      {22, " /", 1, 3, 1.0, true},
      {23, " /", 2, 3, 1.0, true},
      {24, " /", -1, 2, 1.0, false},
      {25, " /", -1, 2, 1.0, false},
      {27, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 /", -2, 1, 50.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(c.avr, c.line);
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    REGT_REC& r = REGT.at(1);
    const int n = r.FirstState;
    // The regulator signal at rest: a variable, the error 0, or AVR27's Vr / Ka.
    const double reg = c.reg >= 0 ? TDS_YN()[n + c.reg] : c.reg == -1 ? 0.0 : TDS_YN()[n + 1] / 50.0;
    UEL.at(1).Type = 1;
    UEL.at(1).Skip = L_TRUE;
    int arg = 0;
    // Equal to the regulator signal: the regulator keeps the gate (AVR27's
    // signal is formed from its variables, equal to Vr / Ka only to rounding).
    r.Vuel = c.reg == -2 ? reg - 1e-9 : reg;
    AVR_MODEL_RUN(DYN_MODE_LIMITS, 1, arg);
    EXPECT_EQ(arg, 0);
    EXPECT_EQ(r.WorkA[1], 1.0);
    r.Vuel = reg + 0.05;
    AVR_MODEL_RUN(DYN_MODE_LIMITS, 1, arg);
    EXPECT_EQ(arg, 1);
    EXPECT_EQ(r.WorkA[1], 0.0);
    EXPECT_EQ(r.WorkA[2], 1.0);
    passtest::residuals();
    EXPECT_NEAR(TDS.F[n + c.row], c.gain * 0.05, 1e-9);
    passtest::expect_jacobian_matches_differences(3e-6);
    if (c.low_gate) {
      OEL.at(1).Type = 1;
      OEL.at(1).Skip = L_TRUE;
      r.Voel = r.Vuel - 0.02;
      arg = 0;
      AVR_MODEL_RUN(DYN_MODE_LIMITS, 1, arg);
      EXPECT_EQ(arg, 1);
      EXPECT_EQ(r.WorkA[3], 0.0);
      EXPECT_EQ(r.WorkA[4], 1.0);
      passtest::residuals();
      EXPECT_NEAR(TDS.F[n + c.row], 0.03, 1e-9);
      passtest::expect_jacobian_matches_differences(3e-6);
    }
    UEL.at(1).Type = 0;
    OEL.at(1).Type = 0;
    UEL.at(1).Skip = OEL.at(1).Skip = L_FALSE;
  }
}

// The field current enters as a variable whose row copies the machine's
// field-current entries: on every detailed machine model the types that use
// it start at rest and their rows match finite differences.
TEST_F(ExcRect, FieldCurrentRowsOnEveryDetailedMachine) {
  struct Machine {
    int type;
    const char* line;
  };
  const Machine machines[] = {
      {SM03_TYPE, "  1.8 0.3 1.7 0.55 0.003 0 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /"},
      {SM04_TYPE, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /"},
      {SM05_TYPE, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /"},
  };
  for (const Machine& mc : machines) {
    for (const int avr : {8, 9, 10, 21, 23, 25, 26}) {
      SCOPED_TRACE(std::to_string(mc.type) + " AVR" + std::to_string(avr));
      SetUp();
      read(avr, " /", 102, 0.1, mc.type, mc.line);
      ASSERT_EQ(DYN_STATUS, 0);
      ASSERT_EQ(MACH_COUNT(), 1);
      start();
      EXPECT_LT(passtest::largest_residual(), 1e-9);
      EXPECT_LT(passtest::largest_mismatch(), 1e-9);
      passtest::expect_jacobian_matches_differences(3e-6);
      passtest::stop();
    }
  }
}


// The field-voltage limit VFE = (Ke + SE) Ve + Kd Ifd <= Vfemax bounds Ve from
// above only while Ke + SE is positive. With Ke + SE negative VFE falls as Ve
// rises, so the limit holds for every Ve beyond (Vfemax - Kd Ifd)/(Ke + SE):
// taking that quotient as Ve's upper bound would hold Ve where the limit is
// broken. Hand values: Ke = 0.5, Kd = 1, Ifd = 1, Vfemax = 4 give 3/0.5 = 6;
// Ke = -0.5, Ifd = 3, Vfemax = 1 give 4, and Ve = 5 has VFE = 0.5.
TEST(AcExciterFieldLimit, BoundsVeFromAboveOnlyWhileKePlusSeIsPositive) {
  ExcAcExciter x;
  x.ke = 0.5;
  x.kd = 1.0;
  EXPECT_NEAR(EXC_AC_VE_UPPER(x, 4.0, 1.0, 1.0, 1e-7), 6.0, 1e-12);
  x.ke = -0.5;
  EXPECT_NEAR(EXC_AC_VFE(x, 5.0, 3.0), 0.5, 1e-12);
  EXPECT_GE(EXC_AC_VE_UPPER(x, 1.0, 5.0, 3.0, 1e-7), 1e10);
}

}  // namespace
}  // namespace kelvora
