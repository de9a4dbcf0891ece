// Exciter types beyond the first on a machine against an infinite bus: their
// data lines (read, checked, written and read back), and their responses to
// reference steps against closed forms and steady states worked by hand from
// the block diagrams. The measured voltage is held where a closed form needs
// it: the transducer then measures the infinite bus, behind a source
// reactance of 1e-6.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "exc_smib.h"
#include "pass_run.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using exctest::ExcSmib;
using exctest::machine_line;

class ExcTypes : public ExcSmib {
 protected:
  // One machine whose exciter is `avr` with the given line; with `held`
  // the transducer measures the infinite bus.
  void build(int avr, const std::string& line, bool held = false) {
    PRM_TDS_REMOTE_CONTROL = true;
    read(machine_line(avr, 0, held ? 101 : 102), line + "\n", held ? 1e-6 : 0.1);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
  }
  double y(int k) const { return TDS_YN()[REGT.at(1).FirstState + k]; }
};

// ------------------------------------------------------------------ data lines

// Write, read, write: the same text, the same values to the last written
// digit, with the editor's column titles.
TEST_F(ExcTypes, LinesWriteReadAndWriteBackUnchanged) {
  struct Case {
    int avr;
    const char* line;
    int values;
    const char* tag;
    int states;
    const char* first_title;
    const char* last_title;
    int plots;
    const char* last_plot;
  };
  const Case cases[] = {
      {2, "  123.45678912 0.0512345678 0.0151234567 0.7654321 -1.1 1.2 -4.5 4.5 -3.25 3.75 0.0456789 /",
       11, "ST1Aa", 2, "Ka", "Kc", 4, "X2"},
      {3, "  123.45678912 0.0512345678 0.51234567 2.1234567 0.2345678 0.1234567 -1.1 1.2 -4.5 4.5 -3.25 3.75 0.0456789 /",
       13, "ST1Ab", 3, "Ka", "Kc", 5, "Ve"},
      {4, "  51.2345678 0.0612345678 0 0.512345678 1.0123456 1.1234567 0.1012345 1.0123456 -1.0123456 1.2345678 4.7512345 "
       "0.1012345 6.2412345 1.1412345 0.9876543 0.8765432 /",
       16, "DC1A", 5, "Ka", "Tb1(s)", 6, "X4"},
      {5, "  201.2345678 0.0112345678 -0.25 1.3123456 1.0123456 1.1234567 0.1481234 0.6751234 0.0121234 1.0123456 "
       "-5.1234567 5.1234567 /",
       12, "DC2A", 4, "Ka", "Vmax", 3, "X1"},
      {6, "  201.2345678 0.0152345678 1.0123456 10.1234567 -2.1234567 2.1234567 -5.1234567 6.1234567 0.0212345 "
       "0.1234567 /",
       10, "AC4A", 3, "Ka", "rc/rfd", 5, "Vf"},
      {7, "  101.2345678 0.0112345678 1.0123456 2.1234567 -5.1234567 6.1234567 -5.2345678 6.2345678 1.0123456 "
       "1.1234567 0.0123456 /",
       11, "ST01", 3, "Ka", "Kc", 4, "X2"},
      {8, "  1.0123456 1.1234567 201.2345678 0.0212345 15.0123456 -15.0123456 0.8123456 0.0312345 1.0123456 0.2123456 "
           "0.3812345 0 "
       "4.1812345 0.1012345 3.1412345 0.0312345 6.0123456 -5.0123456 /",
       18, "AC1A", 5, "Tb(s)", "VRmin", 5, "Ifd"},
      {9, "  1.0123456 1.1234567 201.2345678 0.0212345 8.0123456 -8.0123456 25.0123456 100.0123456 -100.0123456 "
           "0.6123456 4.4123456 "
       "1.0123456 0.0312345 1.0123456 0.2812345 0.3512345 0 4.4123456 0.0371234 3.3123456 0.0121234 /",
       21, "AC2A", 5, "Tb(s)", "S(E2)", 7, "X5"},
      {10, "  1.0123456 1.1234567 51.2345678 0.0212345 1.0123456 -1.0123456 1.2123456 0.8123456 3.7712345 0.1412345 "
       "1.0123456 0.0512345 2.3612345 0.1012345 0.5012345 1.0123456 16.0123456 6.2412345 1.1412345 4.6812345 "
       "0.1012345 /",
       21, "AC3A", 5, "Tb(s)", "S(E2)", 7, "X5"},
      {11, "  12.3456789 -11.1111111 0.1234567 2.7182818 321.1234567 0.0123457 7.7777777 -6.6666666 0.0381234 "
           "0.0512345 1.2345678 /",
       11, "EXST1", 3, "VImax", "Tf", 5, "X3"},
      {12, "  45.6789012 0.0612345 1.2345678 -1.2345678 0 0.5123456 0.1012345 1.0123456 3.1234567 0.3312345 "
           "2.3123456 0.1012345 /",
       12, "IEEET1", 3, "Ka", "S(E2)", 5, "X3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(machine_line(c.avr, 0), std::string(c.line) + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC first = REGT.at(1);
    EXPECT_EQ(first.Type, c.avr);
    EXPECT_EQ(first.Tag.trimmed(), c.tag);
    EXPECT_EQ(first.NStates, c.states);
    EXPECT_EQ(MACH_STATE_TOTAL(1), 5 + c.states);
    int arg = -1;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    EXPECT_EQ(arg, 0);
    EXPECT_EQ(DYN_EDIT_NF0, c.values);
    EXPECT_EQ(TITL0[1].trimmed(), c.first_title);
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.values)].trimmed(), c.last_title);
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.values + 1)].trimmed(), "void");
    const std::string written = DYN_EDIT_LINE;
    // Every value in F15.7 and a blank, then "/".
    EXPECT_EQ(written.size(), 16 * static_cast<std::size_t>(c.values) + 1);
    SetUp();
    read(machine_line(c.avr, 0), written + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    for (int j = 1; j <= c.values; ++j) EXPECT_NEAR(REGT.at(1).P[j], first.P[j], 5e-8) << j;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    EXPECT_EQ(DYN_EDIT_LINE, written);
    // Plot list: the keyword, then the variables.
    AVR_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, arg);
    EXPECT_EQ(arg, c.plots);
    char keyword[8];
    std::snprintf(keyword, sizeof keyword, "AVR%02d", c.avr);
    EXPECT_EQ(TITL0[0].trimmed(), keyword);
    EXPECT_EQ(TITL0[1].trimmed(), "Vref");
    EXPECT_EQ(TITL0[2].trimmed(), "Efd");
    EXPECT_EQ(TITL0[static_cast<std::size_t>(c.plots)].trimmed(), c.last_plot);
  }
}

// The checks each value gets on reading: replaced, or reported and kept.
TEST_F(ExcTypes, LinesAreCheckedOnReading) {
  struct Case {
    int avr;
    const char* line;
    int index;  // the value looked at
    double value;
    int status;
    const char* message;  // nullptr: none expected
  };
  const Case cases[] = {
      // Lead-lag: both 0 give 1 and 1; a lag of 0 behind a lead becomes 0.001.
      {11, "  100 -100 0 0 /", 3, 1.0, 0, nullptr},
      {11, "  100 -100 0 0 /", 4, 1.0, 0, nullptr},
      {11, "  100 -100 0.5 0 /", 4, 0.001, 6400, "Error(AVR11): Tb   invalid at Bus   102   . Changed to default"},
      {11, "  100 -100 0 0.5 /", 3, 0.0, 0, nullptr},
      {11, "  100 -100 1 1 200 0.02 10 -10 0.038 0 0 /", 11, 0.001, 0,
       "Warning(AVR11): Tf   very small at Bus    102   . Default value assumed."},
      {11, "  -1 1 /", 1, -1.0, 6400, "Error(AVR11): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {11, "  100 -100 1 1 200 0.02 -10 10 /", 7, -10.0, 6400,
       "Error(AVR11): Integrator limits invalid at Bus    102   . Not fixed."},
      {11, "  100 -100 1 1 0 /", 5, 1e-10, 0, nullptr},
      {12, "  0 /", 1, 1e-10, 0, nullptr},
      {12, "  50 -0.1 /", 2, 0.001, 6400, "Error(AVR12): Ta   invalid at Bus   102   . Changed to default"},
      {12, "  50 0.06 1 -1 0 -2 /", 6, 0.001, 6400, "Error(AVR12): Te   invalid at Bus   102   . Changed to default"},
      // Tf is checked only with a rate feedback.
      {12, "  50 0.06 1 -1 0 0.5 0 0 /", 8, 0.0, 0, nullptr},
      {12, "  50 0.06 1 -1 0 0.5 0.1 0 /", 8, 0.001, 0,
       "Warning(AVR12): Tf   very small at Bus    102   . Default value assumed."},
      // VRmax 0 is worked out at the start: reported here, kept as entered.
      {12, "  50 0.06 0 0 /", 3, 0.0, 6400,
       "Error(AVR12): Integrator upper limit invalid at Bus    102   . Not fixed."},
      // Equal saturation voltages: no saturation.
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 3 0.3 3 0.1 /", 13, 0.0, 0,
       "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102"},
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 3 0.3 3 0.1 /", 14, 0.0, 0, nullptr},
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 0 0.3 2 0.1 /", 14, 0.0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines([&] { read(machine_line(c.avr, 0), std::string(c.line) + "\n"); });
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    EXPECT_DOUBLE_EQ(REGT.at(1).P[c.index], c.value);
    if (c.message != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << (lines.empty() ? "" : lines[0]);
    }
  }
  // A field that does not read: the type's name in the message.
  SetUp();
  const auto lines = testing_core::slave_lines([&] { read(machine_line(12, 0), "  50 x /\n"); });
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Error(AVR12   ): Incorrect parameters for    102   . Check Format.");
}

// The saturation values of the line are the exciter's saturation output
// E SE(E) at the two field voltages.
TEST_F(ExcTypes, SaturationPassesThroughItsTwoPoints) {
  read(machine_line(12, 0), "  50 0.06 1 -1 1 0.5 0.1 1 3.1 0.33 2.3 0.1 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  const REGT_REC& r = REGT.at(1);
  EXPECT_NEAR(3.1 * REG_CURVE_QUAD2(3.1, r.P[13], r.P[14]), 0.33, 1e-12);
  EXPECT_NEAR(2.3 * REG_CURVE_QUAD2(2.3, r.P[13], r.P[14]), 0.1, 1e-12);
}

// ------------------------------------------------------------------ AVR11

// Kf 0, Vc held: the regulator output is the step response of
// Ka (1 + s Tc) / ((1 + s Tb)(1 + s Ta)), and Efd follows it inside its limits.
TEST_F(ExcTypes, Avr11ReferenceStepIsTheLeadLagAndLagResponse) {
  constexpr double ka = 20.0, ta = 0.4, tc = 0.5, tb = 2.0, step = 0.01;
  build(11, "  100 -100 0.5 2 20 0.4 10 -10 0.038 0 1 /", true);
  const double x30 = y(2);
  EXPECT_DOUBLE_EQ(MAQ[1].Efd, x30);
  AVR_VREF_STEP_ALL(2, step);
  double worst = 0.0, worst_efd = 0.0;
  const auto run = passtest::run(4.0, [&](double t) {
    const double expected = x30 + ka * step *
                                      (1.0 - (tb - tc) / (tb - ta) * std::exp(-t / tb) -
                                       (ta - tc) / (ta - tb) * std::exp(-t / ta));
    worst = std::max(worst, std::abs(y(2) - expected));
    worst_efd = std::max(worst_efd, std::abs(MAQ[1].Efd - y(2)));
  });
  EXPECT_NEAR(run.t, 4.0, 1e-9);
  EXPECT_LT(worst, 1e-3);
  EXPECT_LT(worst_efd, 1e-6);
  EXPECT_GT(y(2) - x30, 0.5 * ka * step);  // it has moved
}

// The output limits follow the terminal voltage and field current: after a
// large step Efd sits at Vt VRmax - Kc Ifd while the regulator runs on beyond
// it; when the step is taken back, Efd follows the regulator again.
TEST_F(ExcTypes, Avr11OutputLimitFollowsTerminalVoltageAndFieldCurrent) {
  constexpr double kc = 0.2;
  build(11, "  100 -100 1 1 50 0.05 10 -10 0.2 0 1 /", true);
  const double efd0 = MAQ[1].Efd, ifd0 = MAQ[1].Ifd, vt0 = std::abs(v2);
  // VRmax so that the upper limit lies 0.05 above the starting Efd.
  const double vrmax = (efd0 + 0.05 + kc * ifd0) / vt0;
  passtest::stop();
  SetUp();
  char line[160];
  std::snprintf(line, sizeof line, "  100 -100 1 1 50 0.05 %.7f -10 0.2 0 1 /", vrmax);
  build(11, line, true);
  const int bus = MAQ[1].BusIndex;
  EXPECT_NEAR(MAQ[1].Efd, efd0, 1e-9);
  AVR_VREF_STEP_ALL(2, 0.05);
  // Each step uses the limit renewed after the step before it, from the
  // voltage and field current then.
  double limit = BUS_VOLTAGE_MAGNITUDE(bus) * vrmax - kc * MAQ[1].Ifd, worst = 0.0;
  passtest::run(5.0, [&](double t) {
    if (t > 0.5) worst = std::max(worst, std::abs(MAQ[1].Efd - limit));
    limit = BUS_VOLTAGE_MAGNITUDE(bus) * vrmax - kc * MAQ[1].Ifd;
  });
  EXPECT_LT(worst, 1e-7);
  EXPECT_GT(MAQ[1].Efd, efd0 + 0.01);
  // No hold: the regulator output is far beyond the limit.
  EXPECT_GT(y(2), limit + 1.0);
  // Back inside: Efd is the regulator output again, Ka (Vref - Vc).
  AVR_VREF_STEP_ALL(2, -0.05);
  passtest::run(3.0);
  const REGT_REC& r = REGT.at(1);
  EXPECT_NEAR(y(2), 50.0 * (r.Vref - r.Vc), 1e-6);
  EXPECT_NEAR(MAQ[1].Efd, y(2), 1e-6);
  EXPECT_NEAR(MAQ[1].Efd, efd0, 0.01);
}

// ------------------------------------------------------------------ AVR12

// Steady states after a reference step, by hand from the block diagram: the
// rate feedback is 0, so VR = Ka (Vref - Vc) unless held at VRmax, and Efd
// solves Ke Efd + B (Efd - A)^2 = VR, the saturation output B (E - A)^2
// fitted through the two points of the line.
TEST_F(ExcTypes, Avr12SettlesWhereTheBlockDiagramPutsIt) {
  struct Case {
    const char* name;
    const char* line;
    double ka, ke, vrmax;
    double e1, s1, e2, s2;
    bool held;
    double step;
  };
  const Case cases[] = {
      {"linear", "  40 0.05 5 -5 1 0.4 0.01 0.2 0 0 0 0 /", 40.0, 1.0, 5.0, 0, 0, 0, 0, false, 0.01},
      {"held at VRmax", "  40 0.05 2.5 -5 1 0.4 0.01 0.2 0 0 0 0 /", 40.0, 1.0, 2.5, 0, 0, 0, 0, true, 0.1},
      {"saturated", "  40 0.05 5 -5 1 0.4 0.01 0.2 3.1 0.33 2.3 0.1 /", 40.0, 1.0, 5.0, 3.1, 0.33, 2.3, 0.1, false,
       0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    build(12, c.line, true);
    const double efd0 = y(2);
    AVR_VREF_STEP_ALL(2, c.step);
    TDS_INTEG.hmax = 0.05;
    EXPECT_NEAR(passtest::run(30.0).t, 30.0, 1e-9);
    const REGT_REC& r = REGT.at(1);
    const double vr = c.held ? c.vrmax : c.ka * (r.Vref - r.Vc);
    EXPECT_NEAR(y(0), vr, 1e-5);
    if (c.held) {
      EXPECT_EQ(TDS_STATE_FREE_COEF(r.FirstState), 0.0);
      EXPECT_LT(vr, c.ka * (r.Vref - r.Vc));
    }
    double efd = vr / c.ke;
    if (c.s1 > 0.0) {
      const double q = std::sqrt(c.s1 / c.s2);
      const double a = (c.e1 - q * c.e2) / (1.0 - q), b = c.s1 / ((c.e1 - a) * (c.e1 - a));
      const double p = c.ke - 2.0 * a * b;
      efd = (-p + std::sqrt(p * p - 4.0 * b * (b * a * a - vr))) / (2.0 * b);
      ASSERT_GT(efd, a);
    }
    EXPECT_NEAR(y(2), efd, 1e-5);
    EXPECT_NEAR(MAQ[1].Efd, efd, 1e-5);
    // The rate feedback has let go: x2 = (Kf/Tf) Efd.
    EXPECT_NEAR(y(1), 0.05 * efd, 1e-5);
    EXPECT_GT(std::abs(efd - efd0), 0.05);
    passtest::stop();
  }
}

// Ke and VRmax given as 0 are worked out at each start: the regulator starts
// at a tenth of VRmax, VRmax from the second saturation point; the line
// keeps the zeros.
TEST_F(ExcTypes, Avr12WorksOutKeAndVrmaxAtTheStart) {
  struct Case {
    const char* line;
    double vrmax;  // in effect
  };
  const Case cases[] = {
      {"  50 0.06 1.5 -1.5 0 0.5 0.1 1 3.1 0.33 2.3 0.1 /", 1.5},
      // VRmax from E2 S(E2) while Ke is still 0 on the line.
      {"  50 0.06 0 0 0 0.5 0.1 1 3.1 0.33 2.3 0.1 /", 2.3 * 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    testing_core::slave_lines([&] { read(machine_line(12, 0), std::string(c.line) + "\n"); });
    DYN_STATUS = 0;
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const REGT_REC& r = REGT.at(1);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    EXPECT_NEAR(y(0), 0.1 * c.vrmax, 1e-12);
    EXPECT_NEAR(r.P[3], c.vrmax, 1e-12);
    EXPECT_NEAR(r.P[4], -c.vrmax, 1e-12);
    // Ke itself: VR = (Ke + SE(Efd)) Efd.
    const double se = REG_CURVE_QUAD2(y(2), r.P[13], r.P[14]);
    EXPECT_NEAR((r.P[5] + se) * y(2), 0.1 * c.vrmax, 1e-12);
    EXPECT_GT(r.P[5], 0.0);
    EXPECT_EQ(r.Entered[5], 0.0);
    int arg = -1;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    EXPECT_EQ(DYN_EDIT_LINE.substr(64, 15), "      0.0000000");  // Ke as entered
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
