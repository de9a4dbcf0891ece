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
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/passes.h"
#include "network/case_base.h"
#include "network/gen.h"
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
  std::vector<std::string> read(int avr, const std::string& exciter, int ctrl = 102, double xb = 0.1) {
    char binf[80];
    std::snprintf(binf, sizeof binf, "  101 xx 100 100\n  %.8f 100\n", xb);
    passtest::read_record(BINF_TYPE, binf);
    EXPECT_EQ(DYN_STATUS, 0);
    return testing_core::slave_lines(
        [&] { passtest::read_record(SM02_TYPE, machine_line(avr, ctrl) + "\n" + kSm02 + "\n" + exciter + "\n"); });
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
      // Vmax 0 asks for derived limits: reported, kept as entered.
      {21, "  1 1 200 0.02 0 0 /", 6400, {{5, 0.0}, {6, 0.0}},
       "Error(AVR21): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {22, "  1 1 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 -5 6 /", 6400, {{17, -5.0}, {18, 6.0}},
       "Error(AVR22): Integrator limits invalid at Bus    102   . Not fixed."},
      // Equal saturation points: reported, no saturation.
      {21, "  1 1 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 3 0.1 3 0.03 /", 0, {{13, 3.0}},
       "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102"},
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
    if (c.message != nullptr) EXPECT_TRUE(has_line(lines, c.message)) << (lines.empty() ? "" : lines[0]);
  }
}

TEST_F(ExcRect, UnreadableLinesAreRefused) {
  for (const int avr : {21, 22}) {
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

// Ke and the limits of VA given as 0 are derived at initialisation from the
// operating point and the saturation curve; the file keeps the zeros.
TEST_F(ExcRect, DerivedConstantsAreNotWrittenBack) {
  for (const int avr : {21, 22}) {
    SCOPED_TRACE(avr);
    SetUp();
    // Vmax 0 and Ke 0.
    read(avr, "  1 1 200 0.02 0 0 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 6 -5 1 1 /");
    ASSERT_EQ(MACH_COUNT(), 1);
    const std::string before = formatted();
    DYN_STATUS = 0;
    std::vector<std::string> lines;
    EXPECT_EQ(init_pass(&lines), 0);
    const REGT_REC& r = REGT.at(1);
    const double efd = MAQ[1].Efd;
    // Vmax from the second saturation point with Ke 0: E2 S(E2).
    EXPECT_DOUBLE_EQ(r.P[5], 3.14 * 0.03);
    EXPECT_DOUBLE_EQ(r.P[6], -3.14 * 0.03);
    // Ke so that the exciter takes a tenth of Vmax at the operating point.
    const Quad sat(4.18, 0.1, 3.14, 0.03);
    EXPECT_NEAR((r.P[12] + sat.se(efd)) * efd, 0.1 * r.P[5], 1e-12);
    EXPECT_EQ(formatted(), before);
    EXPECT_EQ(r.Entered[12], 0.0);
    EXPECT_EQ(r.Entered[5], 0.0);
  }
}

// A commutating reactance so large that no exciter voltage gives the field
// voltage: 6600 with the type's message; VE starts at its lower bound.
TEST_F(ExcRect, RectifierThatCannotCarryTheFieldCurrentFailsInitialisation) {
  for (const int avr : {21, 22}) {
    SCOPED_TRACE(avr);
    SetUp();
    read(avr, "  1 1 200 0.02 15 -15 0.8 0.03 1 5 0.38 1 /");
    ASSERT_EQ(DYN_STATUS, 0);
    std::vector<std::string> lines;
    EXPECT_EQ(init_pass(&lines), status::MODEL_INIT_FAILED);
    const std::string msg = "Error(AVR" + std::to_string(avr) +
                            "): Initialization of rect. commutation voltage drop at bus    102    failed";
    EXPECT_TRUE(has_line(lines, msg)) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(TDS_YN()[REGT.at(1).FirstState + 3], 1.0e-7);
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
      // VA held at Vmax.
      EXPECT_DOUBLE_EQ(TDS_YN()[n + 1], 15.0);
      EXPECT_EQ(TDS_STATE_FREE_COEF(n + 1), 0.0);
    } else {
      EXPECT_NEAR(TDS_YN()[n + 1], vfe, 1e-4);
    }
  }
}

}  // namespace
}  // namespace kelvora
