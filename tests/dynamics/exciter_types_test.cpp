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
#include <sstream>
#include <string>
#include <vector>

#include "../core/message_capture.h"
#include "core/params.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/controllers/exciter_functions.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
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
      {13, "  101.1234567 0.0212345 0.9876543 1.2345678 14.1234567 -13.7654321 1.1234567 1.3123456 0.0212345 "
           "0.6123456 1.2123456 2.3123456 0.1123456 3.1123456 0.3312345 9999.1234567 -9999.7654321 /",
       17, "IEEEX2", 5, "Ka", "VAmin", 7, "X5"},
      {14, "  121.1234567 0.1512345 1.1234567 0.0123457 1.0123456 0.5123456 0.0512345 1.1234567 4.8812345 "
           "8.0123456 1.8212345 3.0123456 1.2345678 0.9876543 /",
       14, "ST2A", 8, "Ka", "Tb(s)", 9, "X7"},
      {15, "  0.2123456 -0.2123456 201.1234567 1.1234567 10.1234567 8.1234567 0.4123456 1.1234567 0.0123457 "
           "1.0123456 6.0123456 1.0123456 7.0123456 0.2123456 6.0123456 /",
       15, "AVR15", 7, "VImax", "VGmax", 8, "Ifd"},
      {16, "  10.1234567 -10.1234567 1.1234567 1.2345678 0.9876543 1.0123456 201.1234567 0.0212345 6.1234567 "
           "-5.1234567 6.0123456 -5.0123456 0.0381234 0.0123457 1.1234567 /",
       15, "ST1Ac", 4, "VImax", "Tf(s)", 6, "X4"},
      {17, "  1.1234567 0.9876543 201.1234567 0.0212345 8.1234567 -8.1234567 25.1234567 100.1234567 -100.1234567 "
           "0.6123456 20.1234567 1.0123456 0.0312345 1.0123456 0.2812345 0.3512345 1.0123456 4.4123456 4.4123456 "
           "0.0371234 3.3123456 0.0121234 /",
       22, "AC2", 5, "Tb(s)", "S(E2)", 7, "X5"},
      {18, "  101.1234567 1.1234567 0.5123456 0.3123456 1.1234567 6.1234567 -6.1234567 6.0123456 -6.0123456 0 /",
       10, "BBSEX1", 3, "K", "Switch", 5, "X3"},
      {19, "  20.1234567 0.0512345 5.1234567 -1.1234567 1.4123456 1.0123456 4.5123456 0.2712345 3.0123456 "
           "0.0712345 0.0123457 1.0123456 /",
       12, "IEEEX4", 3, "Trh(s)>0", "Tf(s)", 5, "VR"},
      {20, "  121.1234567 0.1512345 3.1234567 -3.1234567 1.0123456 0.5123456 0.0512345 1.1234567 4.8812345 "
           "8.0123456 1.8212345 3.0123456 1.2345678 0.9876543 /",
       14, "ST2A", 8, "Ka", "Tb(s)", 9, "X7"},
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
      // VRmax 0 is reported, then worked out as the line is read: with Ke 0,
      // E2 S(E2) = 2.3 x 0.1.
      {12, "  50 0.06 0 0 /", 3, 2.3 * 0.1, 6400,
       "Error(AVR12): Integrator upper limit invalid at Bus    102   . Not fixed."},
      // Equal saturation voltages: no saturation.
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 3 0.3 3 0.1 /", 13, 0.0, 0,
       "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102"},
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 3 0.3 3 0.1 /", 14, 0.0, 0, nullptr},
      {12, "  50 0.06 1 -1 0 0.5 0.1 1 0 0.3 2 0.1 /", 14, 0.0, 0, nullptr},
      // Tf1 only with a rate feedback; the VA window is reported, kept.
      {13, "  100 0.02 1 1 14 -14 1 1.3 0.02 0 /", 10, 0.001, 0,
       "Warning(AVR13): Tf1  very small at Bus    102   . Default value assumed."},
      {13, "  100 0.02 1 1 14 -14 1 1.3 0 0 /", 10, 0.0, 0, nullptr},
      {13, "  100 0.0001 /", 2, 0.001, 0, "Warning(AVR13): Ta   very small at Bus    102   . Default value assumed."},
      {13, "  100 0.02 1 1 14 -14 1 1.3 0.02 0.6 1.2 2.3 0.1 3.1 0.33 -1 -2 /", 16, -1.0, 6400,
       "Error(AVR13): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {13, "  0 /", 1, 1e-10, 0, nullptr},
      {14, "  0 /", 1, 1.0, 6400, "Error(AVR14): Ka   invalid at Bus    102   . Changed to 1"},
      {14, "  120 0.15 1 0 1 -0.5 /", 6, 0.001, 6400,
       "Error(AVR14): Te   smaller than zero on Bus    102   . Changed to default"},
      {14, "  120 0.15 1 0 1 0 /", 6, 0.0, 0, nullptr},
      {14, "  120 0.15 1 0 1 0.5 0.05 -1 /", 8, 0.001, 6400,
       "Error(AVR14): Tf   smaller than zero on Bus    102   . Changed to default"},
      {14, "  120 0.15 0 1 /", 3, 0.0, 6400, "Error(AVR14): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {15, "  0.2 -0.2 -5 /", 3, 1.0, 6400, "Error(AVR15): Kj   invalid at Bus    102   . Changed to 1"},
      {15, "  0.2 -0.2 200 1 10 8 0.4 1 0 1 6 1 -7 /", 13, -7.0, 6400,
       "Error(AVR15): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {15, "  0.2 -0.2 200 0 0 /", 5, 1.0, 0, nullptr},
      {16, "  10 -10 1 1 0.5 0 /", 6, 0.001, 6400, "Error(AVR16): Tb1  invalid at Bus   102   . Changed to default"},
      {16, "  10 -10 1 1 1 1 200 0.02 6 -5 6 -5 0.038 0.1 0 /", 15, 0.001, 0,
       "Warning(AVR16): Tf   very small at Bus    102   . Default value assumed."},
      {16, "  10 -10 1 1 1 1 0 /", 7, 1e-10, 0, nullptr},
      {17, "  1 1 200 0.02 8 -8 0 /", 7, 1e-10, 0, nullptr},
      {17, "  1 1 200 0.02 8 -8 25 100 -100 -0.6 /", 10, 0.001, 6400,
       "Error(AVR17): Te   invalid at Bus   102   . Changed to default"},
      {17, "  1 1 200 0.02 8 -8 25 100 -100 0.6 20 1 0 0 /", 14, 0.0, 0, nullptr},
      {18, "  100 -1 /", 2, 0.001, 6400, "Error(AVR18): T1   invalid at Bus   102   . Changed to default"},
      {18, "  100 1 1 1 1 6 -6 -6 6 /", 8, -6.0, 6400,
       "Error(AVR18): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {19, "  0 /", 1, 0.001, 0, "Warning(AVR19): Trh  very small at Bus    102   . Default value assumed."},
      // A band of no width is widened (the rheostat's row would be empty);
      // any positive band, however narrow, is kept as read.
      {19, "  20 0 /", 2, 0.001, 0, "Warning(AVR19): Kv   very small at Bus    102   . Default value assumed."},
      {19, "  20 -0.05 /", 2, 0.001, 6400, "Error(AVR19): Kv   invalid at Bus   102   . Changed to default"},
      {19, "  20 0.0005 /", 2, 0.0005, 0, nullptr},
      {20, "  120 0.15 3 -3 1 0.5 0.05 -1 /", 8, 0.001, 6400,
       "Error(AVR20): Tf   smaller than zero on Bus    102   . Changed to default"},
      {20, "  120 0.15 3 -3 1 0.5 0.05 1 1 0.5 0.2 3 0 0 /", 14, 1.0, 0, nullptr},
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

// Curves of the exciter types record what their name tables say: Vref, the
// field voltage (the machine's, or the type's Efd variable), then the
// type's variables in order (AVR19: its regulator output last). Samples are
// single precision.
TEST_F(ExcTypes, CurvesRecordTheVariablesTheyName) {
  struct Case {
    int avr;
    int first;  // plot variable of the type's first variable
    int curves;
  };
  for (const Case c : {Case{11, 3, 5}, Case{14, 2, 9}, Case{15, 2, 8}, Case{17, 3, 7}, Case{19, 3, 5}}) {
    SCOPED_TRACE(c.avr);
    SetUp();
    build(c.avr, " /");
    // Move every variable off its neighbours so that a shifted curve shows.
    const int f = REGT.at(1).FirstState;
    for (int k = 0; k < REGT.at(1).NStates; ++k) TDS_YN()[f + k] += 0.01 * (k + 1);
    passtest::residuals();
    int status = -1;
    TRENDDEF_ALLOC(c.curves + 1, status);
    for (int k = 1; k <= c.curves + 1; ++k) {
      TRNDDEF_STAGED_RESET();
      TRNDDEF_STAGED.curve = k;
      TRNDDEF_STAGED.category = PLOT_CAT_AVR;
      TRNDDEF_STAGED.variable = k;
      TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
      TRNDDEF_STAGED.id1 = "1 ";
      TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
      int arg = k;
      PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
      ASSERT_EQ(status, 0) << k;
      TRNDDEF_APPEND_STAGED();
    }
    TREND_ALLOC(1, status);
    TREND_RECORD_STEP(0.5);
    const REGT_REC& r = REGT.at(1);
    EXPECT_NEAR(TREND_SAMPLE(1, 1), r.Vref, 1e-6);
    if (c.first == 3) {
      EXPECT_NEAR(TREND_SAMPLE(1, 2), MAQ[1].Efd, 1e-6);
    }
    const int last = c.avr == 19 ? c.curves - 1 : c.curves;
    for (int k = c.first; k <= last; ++k) EXPECT_NEAR(TREND_SAMPLE(1, k), y(k - c.first), 1e-5) << k;
    if (c.avr == 19) {
      EXPECT_NEAR(TREND_SAMPLE(1, 5), y(0), 1e-6);  // VR follows the rheostat
    }
    EXPECT_EQ(TREND_SAMPLE(1, c.curves + 1), 0.0f);                 // beyond the list
    passtest::stop();
  }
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

// A field voltage beyond the output limits at the start: the output starts
// at the limit, with the warning.
TEST_F(ExcTypes, StaticExcitersStartAtTheirOutputLimitWithAWarning) {
  struct Case {
    int avr;
    const char* line;
    const char* warning;
    double kc;  // the limit is Vt - Kc Ifd (VRmax 1), or 1 for Kc < 0
  };
  const Case cases[] = {
      {11, "  100 -100 1 1 200 0.02 1 -10 0.038 0 1 /", "Warning(AVR11): Control initialized at the limit. Bus:    102",
       0.038},
      {16, "  10 -10 1 1 1 1 200 0.02 6 -5 1 -5 0.038 0 1 /",
       "Warning(AVR): Control initialized at the limit. Bus:    102", 0.038},
      {18, "  100 1 1 1 1 1 -6 6 -6 1 /", "Warning(AVR): Control initialized at the limit. Bus:    102", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avr);
    SetUp();
    read(machine_line(c.avr, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    const auto lines = testing_core::slave_lines([&] { start(); });
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.warning), lines.end()) << (lines.empty() ? "" : lines[0]);
    const double limit = c.kc < 0.0 ? 1.0 : std::abs(v2) - c.kc * MAQ[1].Ifd;
    ASSERT_LT(limit, 1.5);  // well below the power-flow field voltage
    passtest::residuals();
    EXPECT_NEAR(MAQ[1].Efd, limit, 1e-12);
    passtest::stop();
  }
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
    const double ke = r.P[5];
    EXPECT_GT(ke, 0.0);
    // The derived Ke stays in the record and is written.
    EXPECT_EQ(r.Entered[5], ke);
    int arg = -1;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    std::istringstream line(DYN_EDIT_LINE);
    std::string word;
    for (int k = 1; k <= 5; ++k) line >> word;
    EXPECT_EQ(std::stod(word), ke);
    passtest::stop();
    // A later start uses it unchanged, with the limits of the first.
    start();
    EXPECT_EQ(REGT.at(1).P[5], ke);
    EXPECT_NEAR(REGT.at(1).P[3], c.vrmax, 1e-12);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    passtest::stop();
  }
}

// ------------------------------------------------------------------ AVR13

// Steady states after a reference step with Vc held: the rate feedback is 0
// (it is a washout of VA), the lead-lag passes the error, VR = Ka (Vref - Vc)
// unless held; the exciter sees VA, VR within VAmin..VAmax, so that
// Ke Efd = VA without saturation.
TEST_F(ExcTypes, Avr13SettlesWhereTheBlockDiagramPutsIt) {
  struct Case {
    const char* name;
    const char* line;
    double va_max;
    bool clamped;
  };
  const Case cases[] = {
      {"inside", "  40 0.05 0.5 2 14 -14 1 0.6 0.02 0.5 0.3 0 0 0 0 10000 -10000 /", 10000.0, false},
      {"VA at its bound", "  40 0.05 0.5 2 14 -14 1 0.6 0.02 0.5 0.3 0 0 0 0 2.5 -10000 /", 2.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    build(13, c.line, true);
    const double efd0 = y(4);
    ASSERT_LT(efd0, c.va_max);
    AVR_VREF_STEP_ALL(2, 0.03);
    TDS_INTEG.hmax = 0.05;
    EXPECT_NEAR(passtest::run(30.0).t, 30.0, 1e-9);
    const REGT_REC& r = REGT.at(1);
    const double vr = 40.0 * (r.Vref - r.Vc);
    EXPECT_NEAR(y(3), vr, 1e-5);
    const double va = std::min(vr, c.va_max);
    EXPECT_NEAR(MAQ[1].Efd, va, 1e-5);  // Ke = 1
    EXPECT_NEAR(y(1), 0.0, 1e-6);       // VF
    EXPECT_EQ(vr > c.va_max, c.clamped);
    EXPECT_GT(MAQ[1].Efd - efd0, 0.3);
    passtest::stop();
  }
}

// ------------------------------------------------------------- AVR14, AVR20

// The compound source by hand: |Kp V + j Ki I| with the machine's current I
// injected into its bus.
double compound_source(double kp, double ki, std::complex<double> v, std::complex<double> i) {
  return std::abs(kp * v + std::complex<double>(0.0, ki) * i);
}

// The rectifier loading factor of a loaded rectifier, by its definition.
double fex(double in) {
  if (in <= 0.0) return 1.0;
  if (in <= 0.433) return 1.0 - 0.577 * in;
  if (in < 0.75) return std::sqrt(0.75 - in * in);
  if (in < 1.0) return 1.732 * (1.0 - in);
  return 0.0;
}

// The machine's current in network coordinates now.
std::complex<double> machine_current() {
  const MAQ_REC& m = MAQ[1];
  return std::complex<double>(TDS_YN()[m.CurrentPos], TDS_YN()[m.CurrentPos + 1]) *
         std::polar(1.0, TDS_YN()[m.AnglePos]);
}

std::complex<double> bus_voltage(int k) { return {TDS_VN()[2 * k - 1], TDS_VN()[2 * k]}; }

// The source starts from the power-flow terminal quantities; after a
// reference step with Vc held, the exciter settles where VR = Ka (Vref - Vc)
// and Te dEfd/dt = 0: Efd = VR VB / Ke (AVR14) or (VR + VB) / Ke (AVR20),
// VB from the terminal quantities then. A small Efdmax holds Efd there.
TEST_F(ExcTypes, CompoundSourceExcitersSettleWhereTheBlockDiagramPutsThem) {
  struct Case {
    const char* name;
    int avr;
    const char* line;
    double ka, ke, kp, ki, kc, step;
    double efdmax;  // 0: as on the line
  };
  const Case cases[] = {
      {"AVR14", 14, "  120 0.15 1 0 1 0.5 0.002 1 4.88 1 1.82 3 1 1 /", 120.0, 1.0, 4.88, 1.0, 1.82, 0.0005, 0.0},
      {"AVR14 at Efdmax", 14, "  120 0.15 1 0 1 0.5 0.002 1 4.88 1 1.82 %.7f 1 1 /", 120.0, 1.0, 4.88, 1.0, 1.82,
       0.002, 0.05},
      {"AVR20", 20, "  120 0.15 3 -3 1.2 0.5 0.002 1 1 0.5 0.2 3 1 1 /", 120.0, 1.2, 1.0, 0.5, 0.2, 0.002, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    double efdmax = 3.0;
    if (c.efdmax > 0.0) {
      // Efdmax a little above the starting field voltage.
      build(c.avr, "  120 0.15 1 0 1 0.5 0.05 1 4.88 8 1.82 3 1 1 /", true);
      efdmax = MAQ[1].Efd + c.efdmax;
      passtest::stop();
      SetUp();
    }
    char line[200];
    std::snprintf(line, sizeof line, c.line, efdmax);
    build(c.avr, line, true);
    // The source at the start, from the power flow.
    const std::complex<double> i0 = std::conj(s2 / v2);
    EXPECT_NEAR(y(5), compound_source(c.kp, c.ki, v2, i0), 1e-9);
    EXPECT_NEAR(y(6), fex(c.kc * y(7) / y(5)), 1e-12);
    EXPECT_NEAR(y(4), y(5) * y(6), 1e-12);
    const double efd0 = y(0);
    AVR_VREF_STEP_ALL(2, c.step);
    TDS_INTEG.hmax = 0.05;
    EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
    const REGT_REC& r = REGT.at(1);
    const double ve = compound_source(c.kp, c.ki, bus_voltage(2), machine_current());
    const double vb = ve * fex(c.kc * MAQ[1].Ifd / ve);
    EXPECT_NEAR(y(4), vb, 1e-6);
    const double vr = c.ka * (r.Vref - r.Vc);
    if (c.efdmax > 0.0) {
      EXPECT_NEAR(MAQ[1].Efd, r.P[12], 1e-12);  // Efdmax as read
      EXPECT_NEAR(r.P[12], efdmax, 1e-7);
      EXPECT_EQ(TDS_STATE_FREE_COEF(r.FirstState), 0.0);
      EXPECT_GT(y(1) * vb / c.ke, efdmax + 0.01);  // the regulator asks for more
    } else {
      EXPECT_NEAR(y(1), vr, 1e-5);
      EXPECT_NEAR(MAQ[1].Efd, (c.avr == 14 ? vr * vb : vr + vb) / c.ke, 1e-5);
      EXPECT_GT(MAQ[1].Efd - efd0, 0.01);
    }
    passtest::stop();
  }
}

// ------------------------------------------------------------------ AVR15

// Efd = Vr VB with Vr = Ka (Kj e - Kg Efd) at rest, e the clamped error:
// Efd = Ka Kj e VB / (1 + Ka Kg VB); the field voltage handed to the machine
// stays within 0..Efdmax.
TEST_F(ExcTypes, Avr15SettlesWhereTheBlockDiagramPutsIt) {
  constexpr double kj = 200.0, ka = 8.0, kg = 1.0, kp = 6.0, ki = 1.0, kc = 0.2;
  build(15, "  0.2 -0.2 200 0.5 1 8 0.4 1 0 1 6 1 7 0.2 6 /", true);
  const double efd0 = MAQ[1].Efd;
  AVR_VREF_STEP_ALL(2, 0.0005);
  TDS_INTEG.hmax = 0.05;
  EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
  const REGT_REC& r = REGT.at(1);
  const double ve = compound_source(kp, ki, bus_voltage(2), machine_current());
  const double vb = ve * fex(kc * MAQ[1].Ifd / ve);
  const double e = r.Vref - r.Vc;
  ASSERT_LT(std::abs(e), 0.2);
  EXPECT_NEAR(MAQ[1].Efd, ka * kj * e * vb / (1.0 + ka * kg * vb), 1e-5);
  EXPECT_NEAR(y(0), MAQ[1].Efd, 1e-9);
  EXPECT_GT(MAQ[1].Efd - efd0, 0.005);
  // Far beyond Efdmax: the machine sees Efdmax.
  passtest::stop();
  SetUp();
  char line[160];
  std::snprintf(line, sizeof line, "  0.2 -0.2 200 0.5 1 8 0.4 1 0 1 6 1 %.7f 0.2 6 /", efd0 + 0.02);
  build(15, line, true);
  AVR_VREF_STEP_ALL(2, 0.01);
  const double efdmax = REGT.at(1).P[13];  // as read
  double worst = 0.0;
  passtest::run(5.0, [&](double) { worst = std::max(worst, MAQ[1].Efd - efdmax); });
  EXPECT_LE(worst, 1e-12);
  EXPECT_NEAR(MAQ[1].Efd, efdmax, 1e-12);
  EXPECT_GT(y(0), efd0 + 0.05);
}

// ------------------------------------------------------------------ AVR16

// Efd = VA = Ka (Vref - Vc) at rest; with a large step Efd sits at the
// window VRmax Vt - Kc Ifd of the present bus voltage and field current.
TEST_F(ExcTypes, Avr16SettlesAndHoldsItsOutputWindow) {
  constexpr double kc = 0.2;
  build(16, "  10 -10 0.5 2 1 0.1 50 0.05 6 -5 6 -5 0.2 0 1 /", true);
  const double efd0 = MAQ[1].Efd, ifd0 = MAQ[1].Ifd, vt0 = std::abs(v2);
  AVR_VREF_STEP_ALL(2, 0.01);
  TDS_INTEG.hmax = 0.05;
  passtest::run(20.0);
  const REGT_REC& r = REGT.at(1);
  EXPECT_NEAR(y(3), 50.0 * (r.Vref - r.Vc), 1e-5);
  EXPECT_NEAR(MAQ[1].Efd, y(3), 1e-9);
  EXPECT_GT(MAQ[1].Efd - efd0, 0.3);
  passtest::stop();
  // VRmax so that the window lies 0.05 above the starting Efd.
  const double vrmax = (efd0 + 0.05 + kc * ifd0) / vt0;
  SetUp();
  char line[160];
  std::snprintf(line, sizeof line, "  10 -10 0.5 2 1 0.1 50 0.05 6 -5 %.7f -5 0.2 0 1 /", vrmax);
  build(16, line, true);
  const int bus = MAQ[1].BusIndex;
  AVR_VREF_STEP_ALL(2, 0.05);
  // Each field voltage uses the field current of the Newton iterate before.
  auto window = [&] { return BUS_VOLTAGE_MAGNITUDE(bus) * REGT.at(1).P[11] - kc * MAQ[1].Ifd; };
  double worst = 0.0;
  passtest::run(5.0, [&](double t) {
    if (t > 1.0) worst = std::max(worst, std::abs(MAQ[1].Efd - window()));
  });
  EXPECT_LT(worst, 1e-4);
  EXPECT_NEAR(MAQ[1].Efd, window(), 1e-5);
  EXPECT_GT(y(3), MAQ[1].Efd + 1.0);
}

// ------------------------------------------------------------------ AVR17

// Without an over-excitation limiter the regulator branch drives: at rest
// VA = Ka (Vref - Vc), VFE = Kb VA / (1 + Kb KH), VE = (VFE - KD Ifd) / KE
// without saturation, and Efd = FEX(KC Ifd / VE) VE.
TEST_F(ExcTypes, Avr17SettlesWhereTheBlockDiagramPutsIt) {
  constexpr double ka = 200.0, kb = 25.0, kh = 1.0, kc = 0.28, kd = 0.35, ke = 1.0;
  build(17, "  1 1 200 0.02 8 -8 25 100 -100 0.6 20 1 0.003 1 0.28 0.35 1 4.4 0 0 0 0 /", true);
  // The starting VE behind the loaded rectifier.
  EXPECT_NEAR(fex(kc * MAQ[1].Ifd / y(3)) * y(3), MAQ[1].Efd, 1e-4);
  const double efd0 = MAQ[1].Efd;
  AVR_VREF_STEP_ALL(2, 0.002);
  TDS_INTEG.hmax = 0.05;
  EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
  const REGT_REC& r = REGT.at(1);
  const double va = ka * (r.Vref - r.Vc);
  EXPECT_NEAR(y(1), va, 1e-5);
  const double vfe = kb * va / (1.0 + kb * kh);
  const double ve = (vfe - kd * MAQ[1].Ifd) / ke;
  EXPECT_NEAR(y(3), ve, 1e-5);
  EXPECT_NEAR(MAQ[1].Efd, fex(kc * MAQ[1].Ifd / ve) * ve, 1e-5);
  EXPECT_GT(MAQ[1].Efd - efd0, 0.05);
  passtest::stop();
  // A loading the rectifier cannot carry at the start (KC Ifd above Efd):
  // reported, VE at its lower bound.
  passtest::stop();
  SetUp();
  build(17, "  1 1 200 0.02 8 -8 25 100 -100 0.6 20 1 0.003 1 0.28 0.35 1 4.4 0 0 0 0 /");
  AVR_PARAM_SET(1, 15, 5.0);
  DYN_STATUS = 0;
  int arg = REGT.at(1).FirstState;
  const auto lines = testing_core::slave_lines([&] { AVR_MODEL_RUN(DYN_MODE_INIT, 1, arg); });
  EXPECT_EQ(DYN_STATUS, status::MODEL_INIT_FAILED);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Error(AVR17): Initialization of rect. commutation voltage drop at bus    102    failed"),
            lines.end());
  EXPECT_EQ(y(3), 1e-7);
  EXPECT_EQ(TDS_STATE_FREE_COEF(REGT.at(1).FirstState + 3), 0.0);
}

// With an over-excitation limiter on the machine the low-value gate lets the
// limiter branch KL (Vlr - VFE) take over from the regulator once it is the
// smaller (a discontinuity of the limit pass); at rest VR = VFE then gives
// VFE = Kb KL Vlr / (1 + Kb KL), whatever the regulator asks.
TEST_F(ExcTypes, Avr17LimiterBranchTakesOverThroughTheGate) {
  constexpr double kb = 25.0, kl = 20.0, kd = 0.35, ke = 1.0;
  constexpr const char* kOel = "  50 50 50 0.1 10 0.1 1 1 -10 /\n";
  auto line = [](double vlr) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  1 1 200 0.02 8 -8 25 100 -100 0.6 20 1 0.003 1 0.28 0.35 1 %.7f 0 0 0 0 /\n",
                  vlr);
    return std::string(buf);
  };
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(17, 0, 101, 0, 0, 0, 0, 1), line(4.4) + kOel, 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const double vfe0 = ke * y(3) + kd * y(4);
  passtest::stop();
  // Vlr 0.3 above the starting VFE: the regulator branch passes at the start.
  SetUp();
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(17, 0, 101, 0, 0, 0, 0, 1), line(vfe0 + 0.3) + kOel, 1e-6);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  const REGT_REC& r = REGT.at(1);
  EXPECT_EQ(r.WorkA[1], 1.0);
  AVR_VREF_STEP_ALL(2, 0.05);
  TDS_INTEG.hmax = 0.05;
  EXPECT_NEAR(passtest::run(30.0).t, 30.0, 1e-9);
  EXPECT_EQ(r.WorkA[1], 0.0);  // the regulator branch is off
  EXPECT_EQ(r.WorkA[2], 1.0);
  const double vlr = r.P[18];
  const double vfe = ke * y(3) + kd * y(4);
  EXPECT_NEAR(vfe, kb * kl * vlr / (1.0 + kb * kl), 1e-5);
  EXPECT_LT(vfe, vfe0 + 0.3);
  EXPECT_GT(vfe, vfe0 + 0.2);
  EXPECT_NEAR(y(1), 8.0, 1e-9);  // the regulator at VAmax, asking for far more
}

// ------------------------------------------------------------------ AVR18

// Vc held, T3 = T4: the regulator K (1 + s T2)/(1 + s T1) answers a step of
// the error with Efd0 + K step (1 - (1 - T2/T1) e^(-t/T1)); a larger step
// holds Efd at VRmax while X3 relaxes to (T1/T2 - 1)/K VRmax.
TEST_F(ExcTypes, Avr18RegulatorStepAndLimit) {
  constexpr double k = 10.0, t1 = 2.0, t2 = 0.5;
  build(18, "  10 2 0.5 1 1 6 -6 6 -6 1 /", true);
  const double efd0 = MAQ[1].Efd;
  AVR_VREF_STEP_ALL(2, 0.01);
  double worst = 0.0;
  passtest::run(6.0, [&](double t) {
    worst = std::max(worst, std::abs(MAQ[1].Efd - (efd0 + k * 0.01 * (1.0 - (1.0 - t2 / t1) * std::exp(-t / t1)))));
  });
  EXPECT_LT(worst, 1e-3);
  passtest::stop();
  SetUp();
  char line[160];
  std::snprintf(line, sizeof line, "  10 2 0.5 1 1 %.7f -6 6 -6 1 /", efd0 + 0.05);
  build(18, line, true);
  AVR_VREF_STEP_ALL(2, 0.05);
  TDS_INTEG.hmax = 0.05;
  passtest::run(20.0);
  const double vrmax = REGT.at(1).P[6];  // as read
  EXPECT_NEAR(vrmax, efd0 + 0.05, 1e-7);
  EXPECT_NEAR(MAQ[1].Efd, vrmax, 1e-12);
  EXPECT_NEAR(y(2), (t1 / t2 - 1.0) / k * vrmax, 1e-5);
}

// Switch 0 adds the stabiliser's signal to VR in front of the field-voltage
// clamp. The field voltage the machine gets is VR plus the signal as the
// exciter's last Jacobian or residual pass stored it, not the stabiliser's
// output of the moment: VR = Efd0 at rest, so Efd = Efd0 + stored Vs.
TEST_F(ExcTypes, Avr18BypassedSignalsAreTheStoredOnes) {
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(18, 1), "  10 2 0.5 1 1 6 -6 6 -6 0 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  const double efd0 = MAQ[1].Efd;
  const REGT_REC& r = REGT.at(1);
  EXPECT_EQ(r.Vs, 0.0);
  // The stabiliser's output beyond its Vmax: it delivers 0.1 once asked.
  TDS_YN()[PSS.at(1).FirstState + 4] = 0.25;
  struct Step {
    bool residual_pass;  // a residual pass first (the exciter stores Vs)
    double vs;
  };
  for (const Step st : {Step{false, 0.0}, Step{true, 0.1}}) {
    SCOPED_TRACE(st.residual_pass);
    if (st.residual_pass) passtest::residuals();
    double zero = 0.0;
    AVR_MODEL_EQUATIONS(7, 1, zero);
    EXPECT_EQ(r.Vs, st.vs);
    EXPECT_NEAR(MAQ[1].Efd, efd0 + st.vs, 1e-10);
  }
}

// ------------------------------------------------------------------ AVR19

// A narrow band says nothing at reading; the checks come in the order Trh,
// Kv, the rheostat's limits (VRmax 0, below VRmin 1: both limit messages).
TEST_F(ExcTypes, Avr19ChecksKvOnlyWhenNotPositive) {
  struct Case {
    const char* line;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"  20 0.0005 /", {}},
      {"  0 0 0 1 /",
       {"Warning(AVR19): Trh  very small at Bus    102   . Default value assumed.",
        "Warning(AVR19): Kv   very small at Bus    102   . Default value assumed.",
        "Error(AVR19): Integrator upper limit invalid at Bus    102   . Not fixed.",
        "Error(AVR19): Integrator limits invalid at Bus    102   . Not fixed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines([&] { read(machine_line(19, 0), std::string(c.line) + "\n"); });
    EXPECT_EQ(lines, c.lines);
  }
}

// The start checks its error of 0 against the band -Kv..Kv: only a band
// turned inside out (a negative Kv set by a parameter sweep) warns.
TEST_F(ExcTypes, Avr19StartWarnsOnlyForAnInvertedBand) {
  const std::string warning = "Warning(AVR): Control initialized at the limit. Bus:    102";
  struct Case {
    double kv;
    bool warns;
  };
  for (const Case c : {Case{0.05, false}, Case{0.0005, false}, Case{-0.05, true}}) {
    SCOPED_TRACE(c.kv);
    SetUp();
    build(19, "  20 0.05 5 -1 0.4 1 0 0 0 0 0 1 /", true);
    AVR_PARAM_SET(1, 2, c.kv);
    int arg = REGT.at(1).FirstState;
    const auto lines = testing_core::slave_lines([&] { AVR_MODEL_RUN(DYN_MODE_INIT, 1, arg); });
    EXPECT_EQ(std::find(lines.begin(), lines.end(), warning) != lines.end(), c.warns);
    EXPECT_EQ(REGT.at(1).P[2], c.kv);
    passtest::stop();
  }
}

// The rheostat with Vc held: inside the band it runs at Rrh e / (Kv Trh),
// beyond it at full speed Rrh / Trh while VR jumps to VRmax (a discontinuity
// of the limit pass); it stops at VRmax.
TEST_F(ExcTypes, Avr19RheostatRunsAtItsSpeeds) {
  constexpr double trh = 20.0, kv = 0.05, vrmax = 5.0, vrmin = -1.0, rrh = vrmax - vrmin;
  struct Case {
    double step;
    double speed;
  };
  for (const Case c : {Case{0.02, rrh * 0.02 / (kv * trh)}, Case{0.2, rrh / trh}}) {
    SCOPED_TRACE(c.step);
    SetUp();
    build(19, "  20 0.05 5 -1 0.4 1 0 0 0 0 0 1 /", true);
    const double x10 = y(0);
    AVR_VREF_STEP_ALL(2, c.step);
    double worst = 0.0;
    passtest::run(2.0, [&](double t) { worst = std::max(worst, std::abs(y(0) - (x10 + c.speed * t))); });
    EXPECT_LT(worst, 5e-5);  // the measured voltage moves by some 1e-5
    if (c.step > kv) {
      // VR at VRmax drives the exciter well beyond the rheostat; Efd heads
      // for Ke Efd = VRmax (no saturation) and the rheostat stops there.
      EXPECT_GT(MAQ[1].Efd, y(0) + 1.0);
      TDS_INTEG.hmax = 0.05;
      passtest::run(60.0);
      EXPECT_NEAR(y(0), vrmax, 1e-9);
      EXPECT_NEAR(MAQ[1].Efd, vrmax, 1e-4);
    } else {
      // VR is the rheostat: Efd lags it by the exciter's 0.4 s.
      EXPECT_NEAR(MAQ[1].Efd, y(0) - c.speed * 0.4, 1e-3);
    }
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
