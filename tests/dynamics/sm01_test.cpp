// The classical machine against an infinite bus through a line: read from its
// data lines, it starts at rest at the power-flow point, its Jacobian rows and
// network couplings are the derivatives of its equations, a run without an
// event stays put, and a small speed kick swings at the frequency and with
// the damping of the swing equation linearised by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "pass_run.h"
#include "smib_fixture.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm01.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

using passtest::read_record;
using smibtest::start_on_network;

// The machine against the infinite bus of the shared fixture.
class Sm01Smib : public smibtest::SmibFixture {
 protected:
  // The infinite bus (X 0.1 on the system base) and the machine from their
  // data lines, then the core started at the power-flow voltages.
  void build(const std::string& machine_line2) { build(SM01_TYPE, "  102 0 1 'GEN' /", machine_line2, 4); }
  void build(int type, const std::string& line1, const std::string& line2, int states) {
    read_infinite_bus();
    read_record(type, line1 + "\n" + line2 + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start(2 + states);
  }
};

TEST_F(Sm01Smib, StartsAtRestAtThePowerFlowPoint) {
  build("  0.25 0.01 0 0.05 3.5 2.0 /");
  const MAQ_REC& m = MAQ[1];
  // One unit of 100 MVA: the system base; X'd + Xt on it.
  EXPECT_DOUBLE_EQ(m.Scale, 1.0);
  EXPECT_DOUBLE_EQ(m.Xld, 0.3);
  EXPECT_DOUBLE_EQ(m.TwoH, 7.0);
  passtest::residuals();
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_NEAR(TDS.F[i], 0.0, 1e-12) << i;
  EXPECT_NEAR(TDS.HR[1], 0.0, 1e-12);
  EXPECT_NEAR(TDS.HI[1], 0.0, 1e-12);
  EXPECT_NEAR(TDS.HR[2], 0.0, 1e-12);
  EXPECT_NEAR(TDS.HI[2], 0.0, 1e-12);
  // E' from the terminal by hand: V + (Ra + jX) I with I = conj(S / V).
  const cplx s2(GEN[2].PG, GEN[2].QG);
  const cplx i2 = std::conj(s2 / v2);
  const cplx e = v2 + cplx(0.01, 0.3) * i2;
  EXPECT_NEAR(m.Efd, std::abs(e), 1e-12);
  // The q axis lies on E': the rotor angle is E's angle less 90 degrees.
  EXPECT_NEAR(TDS_YN()[m.AnglePos], std::arg(e) - M_PI / 2, 1e-12);
  EXPECT_NEAR(m.Pm, s2.real() + 0.01 * std::norm(i2), 1e-12);
  EXPECT_NEAR(m.Pe, m.Pm, 1e-12);
}

TEST_F(Sm01Smib, JacobianMatchesFiniteDifferences) {
  build("  0.25 0.01 0 0.05 3.5 2.0 /");
  passtest::expect_jacobian_matches_differences(2e-6);
  // Away from the equilibrium too: speed, angle, currents and voltages moved.
  const MAQ_REC& m = MAQ[1];
  TDS_YN()[m.FirstState] = 1.013;
  TDS_YN()[m.AnglePos] += 0.07;
  TDS_YN()[m.CurrentPos] += 0.05;
  TDS_YN()[m.CurrentPos + 1] -= 0.04;
  TDS_VN()[3] += 0.02;
  TDS_VN()[4] -= 0.03;
  passtest::expect_jacobian_matches_differences(2e-6);
}

TEST_F(Sm01Smib, TenSecondsWithoutAnEventStayFlat) {
  build("  0.25 0.01 0 0.05 3.5 2.0 /");
  const auto r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

// Linearised: 2H s^2 + (D + Pm) s + w0 K = 0, with K = E' Eb cos(d12) / XT
// the synchronising power between the machine's E' and the infinite bus's
// internal voltage through X'd + Xt, the line and the source reactance (the
// Pm / w term of the swing equation adds Pm to the damping).
TEST_F(Sm01Smib, SwingFrequencyAndDampingMatchTheLinearisation) {
  build("  0.25 0.0 0 0.05 3.5 2.0 /");
  const double h = 3.5, d = 2.0, xm = 0.3, xb = 0.1, w0 = 376.9911184308;
  const cplx s2(GEN[2].PG, GEN[2].QG), s1(GEN[1].PG, GEN[1].QG);
  const cplx e = v2 + cplx(0.0, xm) * std::conj(s2 / v2);
  const cplx eb = v1 + cplx(0.0, xb) * std::conj(s1 / v1);
  const double pm = s2.real();
  const double k = std::abs(e) * std::abs(eb) * std::cos(std::arg(e) - std::arg(eb)) / (xm + XL + xb);
  const double sigma = (d + pm) / (2.0 * 2.0 * h);
  const double wd = std::sqrt(w0 * k / (2.0 * h) - sigma * sigma);

  // A small speed kick, then the angle's swing.
  const MAQ_REC& m = MAQ[1];
  const double delta0 = TDS_YN()[m.AnglePos];
  TDS_YN()[m.FirstState] = 1.0 + 1e-4;
  TDS_SYNC_YN_BUFFERS();
  TDS_INTEG.hmax = 0.005;
  std::vector<double> t, x;
  const auto r = passtest::run(6.0, [&](double tt) {
    t.push_back(tt);
    x.push_back(TDS_YN()[m.AnglePos] - delta0);
  });
  ASSERT_NEAR(r.t, 6.0, 1e-9);
  // Upward zero crossings give the period; successive maxima the decay.
  std::vector<double> up, peak_t, peak_x;
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    if (x[i - 1] < 0.0 && x[i] >= 0.0) up.push_back(t[i - 1] + (t[i] - t[i - 1]) * (-x[i - 1]) / (x[i] - x[i - 1]));
    if (x[i] > x[i - 1] && x[i] >= x[i + 1] && x[i] > 0.0) {
      // Parabola through the three samples around the maximum.
      const double a = t[i - 1], b = t[i], c = t[i + 1];
      const double fa = x[i - 1], fb = x[i], fc = x[i + 1];
      const double den = (a - b) * (a - c) * (b - c);
      const double pa = (c * (fb - fa) + b * (fa - fc) + a * (fc - fb)) / den;
      const double pb = (c * c * (fa - fb) + b * b * (fc - fa) + a * a * (fb - fc)) / den;
      const double pc = (b * c * (b - c) * fa + c * a * (c - a) * fb + a * b * (a - b) * fc) / den;
      const double tp = -pb / (2 * pa);
      peak_t.push_back(tp);
      peak_x.push_back(pa * tp * tp + pb * tp + pc);
    }
  }
  ASSERT_GE(up.size(), 4u);
  ASSERT_GE(peak_x.size(), 4u);
  const double period = (up.back() - up.front()) / static_cast<double>(up.size() - 1);
  EXPECT_NEAR(2.0 * M_PI / period, wd, 0.005 * wd);
  const double decay = std::log(peak_x.front() / peak_x.back()) / (peak_t.back() - peak_t.front());
  EXPECT_NEAR(decay, sigma, 0.03 * sigma);
}

// A file that ends inside a machine record: the machine line is read first,
// so a missing parameter line is reported under its bus, not bus 0 nor the
// bus of an earlier machine, and is not taken as a short line; a machine
// line that does not read reports itself.
TEST_F(Sm01Smib, AFileEndingInsideARecordNamesTheBusJustRead) {
  const struct Type {
    int type;
    std::string at102, line1_101, unreadable;
    const char* tag;
  } types[] = {
      {SM01_TYPE, "  102 0 1 'GEN' /\n  0.3 0 0 0 3.5 0 /\n", "  101 0 1 'G1' /", "  101 x 1 'G1' /", "SM01    "},
      {SM05_TYPE,
       "  102 0 0 0 102 0.0 0.0 0.0 0 0 1 'GEN' 'GEN'\n"
       "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /\n",
       "  101 0 0 0 101 0.0 0.0 0.0 0 0 1 'G1' 'G1'", "  101 0 0 0 101 0.0 x 0.0 0 0 1 'G1' 'G1'", "SM05    "},
  };
  for (const Type& t : types) {
    const std::string eof = std::string("Error(") + t.tag + "): End of File. Data for ";
    const struct {
      const char* what;
      bool earlier;  // the machine at bus 102 read first
      std::string lines;
      std::string message;  // the beginning of the one message expected
    } cases[] = {
        {"machine line alone at the end", false, t.line1_101 + "\n", eof + "   101   could not be read."},
        {"after a machine at another bus", true, t.line1_101 + "\n", eof + "   101   could not be read."},
        {"nothing after the keyword", true, "", eof + "     0   could not be read."},
        {"unreadable machine line at the end", true, t.unreadable + "\n",
         std::string("Error(") + t.tag + "): Incorrect parameters for "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(t.type) + " " + c.what);
      DYN_REGISTRY_CLEAR();
      int count = 0;
      if (c.earlier) {
        read_record(t.type, t.at102);
        ASSERT_EQ(DYN_STATUS, 0);
        count = 1;
      }
      ASSERT_EQ(MACH_COUNT(), count);
      ui::MSGWIN_CLEAR();
      read_record(t.type, c.lines);
      EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
      EXPECT_EQ(MACH_COUNT(), count);
      const std::vector<std::string> lines = bustest::messages();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].substr(0, c.message.size()), c.message);
    }
  }
}

// The detailed models in the same system, each from its data lines.
struct DetailedCase {
  const char* name;
  int type;
  int states;
  const char* line2;
};

const char* const kLine1 = "  102 0 0 0 102 0.0 0.0 0.0 0 0 1 'GEN' 'GEN'";
const DetailedCase kDetailed[] = {
    {"SM02", SM02_TYPE, 5, "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /"},
    {"SM03", SM03_TYPE, 6, "  1.8 0.3 1.7 0.55 0.003 0 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /"},
    {"SM04", SM04_TYPE, 7, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /"},
    {"SM05", SM05_TYPE, 8, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /"},
};

class DetailedSmib : public Sm01Smib, public ::testing::WithParamInterface<DetailedCase> {
 protected:
  void SetUp() override {
    Sm01Smib::SetUp();
    PRM_SGEN_FREQ = false;
    const DetailedCase& c = GetParam();
    build(c.type, kLine1, c.line2, c.states);
  }
  void TearDown() override {
    PRM_SGEN_FREQ = false;
    Sm01Smib::TearDown();
  }
};

TEST_P(DetailedSmib, StartsAtRestAtThePowerFlowPoint) {
  const MAQ_REC& m = MAQ[1];
  passtest::residuals();
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_NEAR(TDS.F[i], 0.0, 1e-9) << i;
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NEAR(TDS.HR[k], 0.0, 1e-9) << k;
    EXPECT_NEAR(TDS.HI[k], 0.0, 1e-9) << k;
  }
  // The machine delivers the bus generation; Pm covers it and the losses.
  const cplx s2(GEN[2].PG, GEN[2].QG);
  const cplx i2 = std::conj(s2 / v2);
  double ir = 0.0, ii = 0.0;
  ROTATE_BY_ANGLE(TDS_YN()[m.AnglePos], TDS_YN()[m.CurrentPos], TDS_YN()[m.CurrentPos + 1], ir, ii);
  EXPECT_NEAR(ir, i2.real(), 1e-9);
  EXPECT_NEAR(ii, i2.imag(), 1e-9);
  EXPECT_NEAR(m.Pm, s2.real() + 0.003 * std::norm(i2), 1e-9);
  EXPECT_NEAR(m.Efd, m.Ifd, 1e-9);
  EXPECT_EQ(TDS_YN()[m.AnglePos - 1], 1.0);
}

TEST_P(DetailedSmib, JacobianMatchesFiniteDifferences) {
  passtest::expect_jacobian_matches_differences(3e-6);
  // Away from the equilibrium: every variable and both bus voltages moved.
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS_YN()[i] += 0.01 * ((i % 3) - 1) + 0.003;
  TDS_VN()[3] += 0.02;
  TDS_VN()[4] -= 0.03;
  passtest::expect_jacobian_matches_differences(3e-6);
  // With the speed-dependent option the speed terms enter the speed and
  // stator rows; the flux rows (those before the speed) keep no entry in the
  // speed column, so the linearisation leaves their speed terms out. The
  // speed row's Id and Iq entries keep X''d and X''q without the speed
  // (pinned by SpeedRow.HoldsTheAirGapPowerWrittenWithTheStatorEquations).
  PRM_SGEN_FREQ = true;
  const int w = MAQ[1].AnglePos - 1, id = MAQ[1].CurrentPos;
  TDS_YN()[w] = 1.02;
  const auto left_out = [&](int i, int j) {
    return (j == w && i >= MAQ[1].FirstState && i < w) || (i == w && (j == id || j == id + 1));
  };
  passtest::expect_jacobian_matches_differences(3e-6, {}, {}, left_out);
  for (int i = MAQ[1].FirstState; i < w; ++i) {
    for (int p = TDS.POINTA[i]; p < TDS.POINTA[i + 1]; ++p) EXPECT_NE(TDS.COLA[p], w) << i;
  }
}

TEST_P(DetailedSmib, TenSecondsWithoutAnEventStayFlat) {
  const auto r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

// The speed row of every model, worked by hand on a state away from rest:
// the air-gap power written with the stator equations (its flux columns,
// then the speed, Id and Iq, each divided by the speed factor wf), with no
// rotor-angle or bus-voltage entry. One unit on the system base: every
// stored reactance is the line's plus Xt = 0.05, so X'd = 0.35, X''d = 0.30,
// X'q = 0.60, X''q = 0.33, Xl = 0.20, Xq = 1.75; Kd1 = (0.30 - 0.20)/0.15,
// Kd2 = 0.05/0.15, Kq1 = (0.33 - 0.20)/0.40, Kq2 = 0.27/0.40.
TEST_F(Sm01Smib, SpeedRowHoldsTheAirGapPowerWrittenWithTheStatorEquations) {
  struct State {
    double w, delta, id, iq, vr, vi, pe, pm;
    double vd() const { return vr * std::cos(delta) + vi * std::sin(delta); }
    double vq() const { return vi * std::cos(delta) - vr * std::sin(delta); }
  };
  // Entries as (offset of the column from the first variable, value).
  using Row = std::vector<std::pair<int, double>>;
  struct Case {
    const char* name;
    int type, states;
    const char *line1, *line2;
    bool option;
    double w;
    std::function<Row(const State&)> row;
  };
  const double kd1 = 0.10 / 0.15, kd2 = 0.05 / 0.15, kq1 = 0.13 / 0.40, kq2 = 0.27 / 0.40, ra = 0.003;
  const char* sm01 = "  0.25 0.01 0 0.05 3.5 2.0 /";
  const char* sm02 = "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /";
  const char* sm03 = "  1.8 0.3 1.7 0.55 0.003 0 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /";
  const char* sm04 = "  1.8 0.3 0.25 1.7 0.55 0.28 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /";
  const char* sm05 = "  1.8 0.3 0.25 1.7 0.55 0.28 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /";
  const char* line1 = "  102 0 1 'GEN' /";
  // Without the option: the speed equation's (Pm - Pe) carries no speed factor.
  const auto sm04_row = [=](const State& s, double wf, double c) {
    return Row{{0, -s.iq * kd1 / wf}, {1, -s.iq * kd2 / wf}, {2, -s.id / wf}, {3, -1.0 - c},
               {5, -(ra * s.id + s.vd() - 0.30 * s.iq) / wf}, {6, -(ra * s.iq + 0.33 * s.id + s.vq()) / wf}};
  };
  const auto sm05_row = [=](const State& s, double wf, double c) {
    return Row{{0, -s.iq * kd1 / wf},
               {1, -s.iq * kd2 / wf},
               {2, -s.id * kq1 / wf},
               {3, -s.id * kq2 / wf},
               {4, -1.0 - c},
               {6, -(ra * s.id + s.vd() - 0.30 * s.iq) / wf},
               {7, -(ra * s.iq + 0.33 * s.id + s.vq()) / wf}};
  };
  const auto slope = [](const State& s) { return s.w >= 0.1 ? (s.pm - s.pe) / (s.w * s.w) : 10.0 * (s.pm - s.pe); };
  const Case cases[] = {
      {"SM01", SM01_TYPE, 4, line1, sm01, false, 1.013,
       [](const State& s) {
         return Row{{0, -2.0 - s.pm / (s.w * s.w)},
                    {2, -(0.01 * s.id + s.vd() - 0.30 * s.iq)},
                    {3, -(0.01 * s.iq + 0.30 * s.id + s.vq())}};
       }},
      {"SM02", SM02_TYPE, 5, kLine1, sm02, false, 1.013,
       [=](const State& s) {
         return Row{{0, -s.iq}, {1, -1.0}, {3, -(ra * s.id + s.vd() - 0.35 * s.iq)},
                    {4, -(ra * s.iq + 1.75 * s.id + s.vq())}};
       }},
      {"SM03", SM03_TYPE, 6, kLine1, sm03, true, 1.013,
       [=](const State& s) {
         return Row{{0, -s.iq}, {1, -s.id}, {2, -1.0}, {4, -(ra * s.id + s.vd() - 0.35 * s.iq)},
                    {5, -(ra * s.iq + 0.60 * s.id + s.vq())}};
       }},
      {"SM04", SM04_TYPE, 7, kLine1, sm04, false, 1.013, [=](const State& s) { return sm04_row(s, 1.0, 0.0); }},
      {"SM04 w 1.02", SM04_TYPE, 7, kLine1, sm04, true, 1.02,
       [=](const State& s) { return sm04_row(s, s.w, slope(s)); }},
      {"SM04 w 0.05", SM04_TYPE, 7, kLine1, sm04, true, 0.05,
       [=](const State& s) { return sm04_row(s, s.w, slope(s)); }},
      {"SM05", SM05_TYPE, 8, kLine1, sm05, false, 1.013, [=](const State& s) { return sm05_row(s, 1.0, 0.0); }},
      {"SM05 w 1.02", SM05_TYPE, 8, kLine1, sm05, true, 1.02,
       [=](const State& s) { return sm05_row(s, s.w, slope(s)); }},
      {"SM05 w 0.05", SM05_TYPE, 8, kLine1, sm05, true, 0.05,
       [=](const State& s) { return sm05_row(s, s.w, slope(s)); }},
  };
  const double flux[] = {1.05, 0.98, 0.31, 0.27};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    PRM_SGEN_FREQ = c.option;
    build(c.type, c.line1, c.line2, c.states);
    const MAQ_REC& m = MAQ[1];
    const int n = m.FirstState, w = m.AnglePos - 1, b = m.BusIndex;
    State s{c.w, 0.62, 0.43, 0.71, 0.96, 0.21, 0.0, m.Pm};
    s.pe = s.vd() * s.id + s.vq() * s.iq + m.Ra * (s.id * s.id + s.iq * s.iq);
    for (int i = n; i < w; ++i) TDS_YN()[i] = flux[i - n];
    TDS_YN()[w] = s.w;
    TDS_YN()[m.AnglePos] = s.delta;
    TDS_YN()[m.CurrentPos] = s.id;
    TDS_YN()[m.CurrentPos + 1] = s.iq;
    TDS_VN()[2 * b - 1] = s.vr;
    TDS_VN()[2 * b] = s.vi;
    passtest::residuals();
    EXPECT_NEAR(m.Pe, s.pe, 1e-12);
    DYN_JACOBIAN_PASS();
    Row expected = c.row(s);
    for (auto& e : expected) e.first += n;
    passtest::expect_a_row_alone(w, expected);
    passtest::stop();
  }
  PRM_SGEN_FREQ = false;
}

// The saturation entries of the field rows, worked by hand from each model's
// own form on states below and above the cap of the exponential (exponent
// (x - 0.8) Bg > 10, where S stays at Ag 22026): SM02 and SM05 keep the
// slope Bg S there, SM04 takes none; SM03 uses the factor (Bg - 1)/E' and
// the q-axis share (Xq - Xl)/(Xd - Xl). Stored reactances as above (Xt =
// 0.05 added): Xd 1.85, X'd 0.35, X''d 0.30, Xq 1.75, X'q 0.60, X''q 0.30,
// Xl 0.20; SM05's S(1.0) = 0.1, S(1.2) = 0.4 give Bg = 5 ln 4, Ag = 0.025.
TEST_F(Sm01Smib, FieldRowsTakeEachModelsSaturationSlope) {
  // Entries as (row offset, column offset from the first variable, value).
  struct Entry {
    int row, col;
    double value;
  };
  struct Case {
    const char* name;
    int type, states;
    std::vector<double> flux;
    std::vector<Entry> entries;
  };
  const double ag = 0.02, bg = 6.0;
  const auto s_exp = [](double a, double b, double x) {
    return (x - 0.8) * b <= 10.0 ? a * std::exp((x - 0.8) * b) : a * 22026.0;
  };
  const double kd_plus1 = 1.0 + 1.50 * 0.05 / (0.15 * 0.15);
  // SM03 at E'q = 1.1, E'd = 0.3: Sr = S(E')/E', m = Bg - 1, Kr = 1.55/1.65.
  const double e3 = std::hypot(1.1, 0.3), sr3 = s_exp(ag, bg, e3) / e3, m3 = bg - 1.0, kr = 1.55 / 1.65;
  // SM05 with psi''d = 2/3 E'q + 1/3 psi_kd, psi''q = 0.25 E'd + 0.75 psi_kq.
  const double bg5 = 5.0 * std::log(4.0), ag5 = 0.025;
  const auto sm05_entries = [=](double pd, double pq) {
    const double p = std::hypot(pd, pq), sr = s_exp(ag5, bg5, p) / p;
    const double k = (bg5 * p - 1.0) * sr / (p * p);
    return std::vector<Entry>{
        {0, 0, -kd_plus1 - (2.0 / 3.0) * (sr + k * pd * pd)}, {0, 2, -0.25 * k * pd * pq}, {0, 3, -0.75 * k * pd * pq}};
  };
  const Case cases[] = {
      {"SM02 below the cap", SM02_TYPE, 5, {1.05}, {{0, 0, -1.0 - bg * s_exp(ag, bg, 1.05)}}},
      {"SM02 above the cap", SM02_TYPE, 5, {2.8}, {{0, 0, -1.0 - bg * ag * 22026.0}}},
      {"SM04 below the cap", SM04_TYPE, 7, {1.05, 1.0, 0.3}, {{0, 0, -kd_plus1 - bg * s_exp(ag, bg, 1.05)}}},
      {"SM04 above the cap", SM04_TYPE, 7, {2.8, 2.7, 0.3}, {{0, 0, -kd_plus1}}},
      {"SM05 below the cap", SM05_TYPE, 8, {1.05, 0.95, 0.35, 0.25}, sm05_entries(1.05 * 2 / 3 + 0.95 / 3, 0.275)},
      {"SM05 above the cap", SM05_TYPE, 8, {2.7, 2.4, 0.4, 0.4}, sm05_entries(2.6, 0.4)},
      {"SM03", SM03_TYPE, 6, {1.1, 0.3},
       {{0, 0, -1.0 - sr3 * (1.0 + m3 * 1.1 * 1.1 / e3)},
        {0, 1, -m3 * sr3 * 0.3 * 1.1 / e3},
        {1, 0, -kr * m3 * sr3 * 0.3 * 1.1 / e3},
        {1, 1, -1.0 - kr * sr3 * (1.0 + m3 * 0.3 * 0.3 / e3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    const DetailedCase& line = kDetailed[c.type - SM02_TYPE];
    ASSERT_EQ(line.type, c.type);
    build(c.type, kLine1, line.line2, c.states);
    const int n = MAQ[1].FirstState;
    for (std::size_t i = 0; i < c.flux.size(); ++i) TDS_YN()[n + static_cast<int>(i)] = c.flux[i];
    passtest::residuals();
    DYN_JACOBIAN_PASS();
    for (const Entry& e : c.entries) {
      EXPECT_NEAR(passtest::a_entry(n + e.row, n + e.col), e.value, 1e-9 * (1.0 + std::abs(e.value)))
          << e.row << "," << e.col;
    }
    passtest::stop();
  }
}

// The saturation term of the field equation in the residual pass, worked by
// hand: it takes the flux magnitude as it stands, the floor of 1e-5 being
// the Jacobian's and the start's only. With the q-axis flux 0 the term is
// S(x) itself (SM05: psi''d Sr, psi''d = E'q when E'q = psi_kd, Kd1 + Kd2 = 1;
// SM03: Sr E'q with E'd = 0), read off the field current the pass leaves:
// SM05 Ifd = psi''d Sr + KdPlus1 E'q - Kd psi_kd + Cd Id, SM03 Ifd =
// (1 + Sr) E'q + KdPlus1 Id. No flux at all gives no saturation term.
TEST_F(Sm01Smib, FieldSaturationOfTheResidualsTakesTheFluxAsItStands) {
  struct Case {
    const char* name;
    int type, states;
    double flux;       // E'q (and psi_kd for SM05); the q-axis fluxes 0
    double ag, bg;     // the model's exponential
  };
  const double bg5 = 5.0 * std::log(4.0), ag5 = 0.025;  // S(1.0) = 0.1, S(1.2) = 0.4
  const Case cases[] = {
      {"SM05 at 3e-6", SM05_TYPE, 8, 3e-6, ag5, bg5},
      {"SM05 at 1.05", SM05_TYPE, 8, 1.05, ag5, bg5},
      {"SM05 at 0", SM05_TYPE, 8, 0.0, ag5, bg5},
      {"SM03 at 3e-6", SM03_TYPE, 6, 3e-6, 0.02, 6.0},
      {"SM03 at 1.05", SM03_TYPE, 6, 1.05, 0.02, 6.0},
      {"SM03 at 0", SM03_TYPE, 6, 0.0, 0.02, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    const DetailedCase& line = kDetailed[c.type - SM02_TYPE];
    ASSERT_EQ(line.type, c.type);
    build(c.type, kLine1, line.line2, c.states);
    const MAQ_REC& m = MAQ[1];
    const int n = m.FirstState;
    auto& y = TDS_YN();
    for (int i = 0; i < (c.type == SM05_TYPE ? 4 : 2); ++i) y[n + i] = 0.0;
    y[n] = c.flux;
    if (c.type == SM05_TYPE) y[n + 1] = c.flux;
    passtest::residuals();
    const double id = y[m.CurrentPos];
    const double term = c.type == SM05_TYPE ? m.Ifd - m.KdPlus1 * c.flux + m.Kd * c.flux - m.Cd * id
                                            : m.Ifd - c.flux - m.KdPlus1 * id;
    const double expected = c.flux == 0.0 ? 0.0 : c.ag * std::exp(c.bg * (c.flux - 0.8));
    EXPECT_NEAR(term, expected, 1e-12 + 1e-9 * expected);
    passtest::stop();
  }
}

// A cross-compound unit: the high-pressure shaft (group 1) and the
// low-pressure shaft (group 2, governor type -1) of one bus. The low-pressure
// shaft asks the governor of the slot before it for its power and its speed-
// row entries, and its variables join the high-pressure shaft's block.
struct GovCall {
  int mode, slot;
};
std::vector<GovCall> gov_calls;
void fake_gov_equations(int mode, int slot, double&) { gov_calls.push_back({mode, slot}); }

class CrossCompound : public Sm01Smib {
 protected:
  void SetUp() override {
    Sm01Smib::SetUp();
    // The bus generation split 60/40 between the groups.
    GENUNIT[1].PGEN *= 0.6;
    GENUNIT[1].QGEN *= 0.6;
    const int u = bustest::give_unit(2, 9.0, -9.0, 2.0);
    GENUNIT[1].NEXT = u;
    GEN[2].LIST = 1;
    GENUNIT[u].GROUP = 2;
    GENUNIT[u].PGEN = GEN[2].PG * 0.4;
    GENUNIT[u].QGEN = GEN[2].QG * 0.4;
    real_governors = MACH_CTRL(MACH_CTRL_REGV);
    MachCtrlOps ops;
    ops.equations = fake_gov_equations;
    MACH_CTRL_INSTALL(MACH_CTRL_REGV, ops);
    gov_calls.clear();
  }
  void TearDown() override {
    MACH_CTRL_INSTALL(MACH_CTRL_REGV, real_governors);
    Sm01Smib::TearDown();
  }
  MachCtrlOps real_governors;
  static constexpr const char* kSm03 = "  1.8 0.3 1.7 0.55 0.003 0 0.15 0.05 6.0 0.5 3.5 1.0 0.02 6.0 /";
};

TEST_F(CrossCompound, TheLowPressureShaftJoinsItsHighPressureShaft) {
  read_record(BINF_TYPE, "  101 xx 100 100\n  0.1 100\n");
  read_record(SM03_TYPE, std::string("  102 0 0 0 102 0 0 0 0 0 1 xx xx\n") + kSm03 + "\n");
  read_record(SM03_TYPE, std::string("  102 0 0 -1 102 0 0 0 0 0 2 xx xx\n") + kSm03 + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  int status = -1;
  TDS_NET_ALLOC(2, 4, status);
  int next = 1;
  TDS_NET_ADD_SHUNT(1, 0.0, -1.0 / XL);
  TDS_NET_ADD_SHUNT(2, 0.0, -1.0 / XL);
  TDS_NET_ADD_OFFDIAG(1, 2, 0.0, -1.0 / XL, next);
  TDS_NET_ADD_OFFDIAG(2, 1, 0.0, -1.0 / XL, next);
  start_on_network(14, [&] {
    TDS_SET_BUS_VOLTAGE_POLAR(1, std::abs(v1), std::arg(v1));
    TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
  });
  // One block for both shafts: the low-pressure shaft's own entry is empty.
  ASSERT_EQ(TDS_MODEL_COUNT(), 3);
  EXPECT_EQ(TDS_MODEL_FIRST_VAR(2), 3);
  EXPECT_EQ(TDS_MODEL_LAST_VAR(2), 14);
  EXPECT_GT(TDS_MODEL_FIRST_VAR(3), TDS_MODEL_LAST_VAR(3));
  // Each shaft carries its own group's share of the bus generation.
  EXPECT_NEAR(MAQ[1].PShare, 0.6, 1e-12);
  EXPECT_NEAR(MAQ[2].PShare, 0.4, 1e-12);
  gov_calls.clear();
  passtest::residuals();
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_NEAR(TDS.F[i], 0.0, 1e-9) << i;
  DYN_JACOBIAN_PASS();
  // The governor companion of slot 1 answered the low-pressure shaft only.
  ASSERT_EQ(gov_calls.size(), 2u);
  EXPECT_EQ(gov_calls[0].mode, 71);
  EXPECT_EQ(gov_calls[0].slot, 1);
  EXPECT_EQ(gov_calls[1].mode, 61);
  EXPECT_EQ(gov_calls[1].slot, 1);
  passtest::expect_jacobian_matches_differences(3e-6);
  const auto r = passtest::run(10.0);
  EXPECT_NEAR(r.t, 10.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

TEST_F(CrossCompound, ALowPressureShaftWithoutAHighPressureShaftIsRefused) {
  read_record(SM05_TYPE, "  102 0 0 -1 102 0 0 0 0 0 1 xx xx\n"
                         "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.1 0.4 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  int status = -1;
  TDS_NET_ALLOC(2, 4, status);
  TDS_ALLOC_ALL(8, 2, 6, 3, status);
  TDS_SWAP_STEP_BUFFERS();
  TDS_SET_BUS_VOLTAGE_POLAR(2, std::abs(v2), std::arg(v2));
  ui::MSGWIN_CLEAR();
  DYN_INIT_PASS(status);
  EXPECT_EQ(status, status::MODEL_INIT_FAILED);
  ASSERT_FALSE(bustest::messages().empty());
  EXPECT_EQ(bustest::messages().back(),
            "Error(SM05): At Bus    102   . Data of low pressure shaft entered before high pressure");
}

// SM02 and SM04 have no low-pressure shaft: a negative governor type on
// their line is refused when read, and the machine, still in the case, runs
// with the power it started with while the machine before it, which carries
// GOV12 with its low-pressure shares, follows a reference step. Its start
// power is its own share of the bus generation plus the armature loss:
// 0.4 P + Ra |0.4 S / V|^2.
TEST_F(CrossCompound, ModelsWithoutALowPressureShaftKeepTheirOwnPower) {
  MACH_CTRL_INSTALL(MACH_CTRL_REGV, real_governors);
  struct Case {
    const char* name;
    int type, states;
    const char* line2;
  };
  const Case cases[] = {
      {"SM02", SM02_TYPE, 5, "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0.02 6.0 /"},
      {"SM04", SM04_TYPE, 7, "  1.8 0.3 0.25 1.7 0.55 0.25 0.003 0 0.15 0.05 6.0 0.05 0.5 3.5 1.0 0.07 0.02 6.0 /"},
  };
  const double ra = 0.003;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DYN_REGISTRY_CLEAR();
    read_infinite_bus();
    read_record(SM01_TYPE, "  102 12 1 xx /\n  0.25 0 0 0.05 3.5 2.0 /\n"
                           "  20 1 2 0.1 0.1 -0.1 2 0 0.25 0.3 0 5 0.1 0.2 5 0.1 0.1 0.4 0.1 0.1 /\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ui::MSGWIN_CLEAR();
    read_record(c.type, std::string("  102 0 0 -12 102 0 0 0 0 0 2 xx xx\n") + c.line2 + "\n");
    EXPECT_EQ(DYN_STATUS, status::MODEL_INIT_FAILED);
    EXPECT_TRUE(bustest::message_seen(std::string("Error(") + c.name + "): Synchr. Machine at bus   102    " +
                                      "does not accept negative HP/LP governor model"));
    ASSERT_EQ(MACH_COUNT(), 2);
    start(2 + 4 + 6 + c.states);
    const cplx s = 0.4 * s2;
    const double pm0 = s.real() + ra * std::norm(s / v2);
    EXPECT_NEAR(MAQ[2].Pm, pm0, 1e-9);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    passtest::expect_jacobian_matches_differences(3e-6);

    const double d = 0.01, pm1 = MAQ[1].Pm, pm2 = MAQ[2].Pm;
    REGV(1).Ref += d;
    double moved = 0.0;
    const auto r = passtest::run(2.0, [&](double) { moved = std::max(moved, std::abs(MAQ[2].Pm - pm2)); });
    EXPECT_NEAR(r.t, 2.0, 1e-9);
    EXPECT_EQ(moved, 0.0);
    EXPECT_GT(MAQ[1].Pm - pm1, 0.1 * d);  // the governor did act
    passtest::expect_jacobian_matches_differences(3e-6);
    passtest::stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DetailedSmib, ::testing::ValuesIn(kDetailed),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvora
