// Stabilisers beyond PS01 and the excitation limiters on a machine against
// an infinite bus: data lines read, checked, written and read back; each
// stabiliser's path from the speed against its block diagram; an under- and
// an over-excitation limiter holding the machine at their settings on
// AVR01; the limiters' curves; the variables that the stabilisers, and the
// GOV08 and GOV15 governors on the same machine, leave in the fast set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../core/message_capture.h"
#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/modal/state_matrix.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "exc_smib.h"
#include "pass_run.h"
#include "rk4_curve.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using exctest::cplx;
using exctest::ExcSmib;
using exctest::kAvr01;
using exctest::machine_line;

// ------------------------------------------------------------------ data lines

// Stabiliser types beyond PS01: values kept or corrected by the checks of
// reading, with the status each line leaves.
TEST_F(ExcSmib, StabiliserLinesAreReadAndChecked) {
  struct Value {
    int j;
    double v;
  };
  struct Case {
    int pss;
    const char* line;
    int status;
    std::vector<Value> values;
    const char* message = nullptr;  // the first message, when one is expected
    int type = -1;                  // the input code afterwards, when checked
    std::vector<double> written = {};  // the reals of the line written back, when checked
  };
  const Case cases[] = {
      // PS02: a short line keeps the defaults; the default filter pair 0, 0
      // becomes 1, 1 (1/(1 + s)^2 twice); washouts in effect beside them.
      {2, "  0.4 0.02 0.5 0.25 /", 0, {{1, 0.4}, {5, 1.0}, {8, 1.0}, {9, 2.5}, {13, 8.0}, {17, 0.1}, {25, 20.0},
                                       {26, -1.0}, {31, 0.0}, {32, 1.0}, {33, 2.0}, {35, 2.5}, {38, 3.0}}},
      // A line that stops without "/" is taken as well.
      {2, "  0.4 0.02 0.5 0.25", 0, {{4, 0.25}, {7, 1.0}}},
      // Tw1 0: 30 s in effect, 0 kept; T6 and T7 0 allowed.
      {2, "  0.3 0.05 0.2 0.4 0.1 0 0 0.3 0 3 4 5 6 0.7 0.8 -0.1 0.1 /", 0,
       {{9, 0.0}, {35, 30.0}, {6, 0.0}, {7, 0.0}, {32, 3.0}, {31, -2.0}}},
      {2, "  0.3 0 0.2 0.4 /", 6400, {{2, 0.001}}, "Error(PS02): T2   invalid at Bus   102   . Changed to default"},
      {2, "  0.3 0.05 0.2 0.4 0.1 -1 /", 6400, {{6, 0.001}},
       "Error(PS02): T6   smaller than zero on Bus    102   . Changed to default"},
      {2, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 -4 /", 6400, {{11, -4.0}, {37, 0.001}},
       "Error(PS02): Tw3  smaller than zero on Bus    102   . Changed to default"},
      {2, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 0.1 -0.1 /", 6400, {{16, 0.1}, {17, -0.1}}},
      {2, "  0.3 x /", 7000, {}, "Error(PS02    ): Incorrect parameters for    102   . Check Format."},
      // PS03: a type outside 0..1 becomes 0 (accelerating power) with a
      // warning; a lead-lag pair 0, 0 becomes 1, 1; Tq 0 is 30 s in effect.
      {3, "  0.1 0.2 0 0 0.3 0.4 0.5 0.6 0 1.5 2.5 -0.1 0.1 2 /", 0,
       {{3, 1.0}, {4, 1.0}, {9, 0.0}, {35, 30.0}, {25, 0.5 / 0.6}, {26, 0.5 / 0.6 * 0.75}, {28, 0.0},
        {33, 0.75 * (1.0 - 0.5 / 0.6)}},
       "Warning(PS03 ): Invalid PSS type at bus    102"},
      {3, "  0.1 0.2 0.3 0.4 0.3 0.4 0.5 0.6 -1 1.5 2.5 -0.1 0.1 1 /", 6400, {{9, -1.0}, {35, 0.001}},
       "Error(PS03): Tq   invalid at Bus   102   . Changed to default"},
      {3, "  -0.1 0.2 0.3 0.4 0.3 0.4 0.5 0.6 1 1.5 2.5 -0.1 0.1 1 /", 6400, {{1, 0.001}},
       "Error(PS03): T1   smaller than zero on Bus    102   . Changed to default"},
      // No defaults: a "/" leaves the rest at 0, which the checks settle.
      {3, "  0.1 0.2 /", 6400, {{3, 1.0}, {8, 1.0}, {35, 30.0}, {10, 0.0}}},
      // A line shorter than the list must end with "/".
      {3, "  0.1 0.2 0.3 0.4", 7000, {}, "Error(PS03    ): End of File. Data for    102   could not be read."},
      // PS04: electrical power with a positive gain becomes -K with a
      // warning; cut-offs of 0 or less become 1000 and -1000 (no cut-off);
      // all three are written back so. T5 keeps 0 (30 s in effect).
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 0 0.5 -0.1 0.1 0 -1 3 /", 0,
       {{12, -0.5}, {40, -0.5}, {11, 0.0}, {39, 30.0}, {15, 1000.0}, {16, -1000.0}, {20, 1000.0}, {21, -1000.0},
        {30, -0.25}, {31, -1.5}},
       "Warning(PS04 ): Gain sign may be wrong at Bus    102", 3,
       {0, 0, 0.01, 0, 0, 0, 0.3, 0.05, 0.2, 0.4, 0, -0.5, -0.1, 0.1, 1000, -1000}},
      // A negative K on electrical power and a band given are kept.
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 0 -0.5 -0.1 0.1 1.2 0.8 3 /", 0,
       {{12, -0.5}, {40, -0.5}, {15, 1.2}, {16, 0.8}}, nullptr, 3,
       {0, 0, 0.01, 0, 0, 0, 0.3, 0.05, 0.2, 0.4, 0, -0.5, -0.1, 0.1, 1.2, 0.8}},
      // A positive K on another input keeps its sign.
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 0 0.5 -0.1 0.1 0 0 4 /", 0, {{12, 0.5}, {40, 0.5}}, nullptr, 4},
      // Type 6 is taken as 0; (A1, A2) the first quadratic, (A3, A4) the
      // second; with b2 = 0 the first is bypassed and A6 is reported.
      {4, "  0.02 0 0.01 0.0001 0.5 0.3 0.31 0.01 0.31 0.31 2.1 8 -0.1 0.1 0 0 6 /", 0,
       {{17, 1.0}, {18, 0.01}, {19, 0.0}, {25, 1.0}, {26, 0.0}, {34, 1.0}, {37, 0.01}, {38, 0.0001}},
       "Warning(PS04): Invalid value for A6 at Bus    102", 0},
      {4, "  0 0 0 0.0004 0.01 0.0002 /", 0, {{26, 1.0}, {25, 0.5}, {32, 0.0}, {33, 0.01}, {17, 0.0}, {19, 1.0}}},
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 2.1 8 -0.1 0.1 1.1 0.9 9 /", 6500, {{15, 1.1}, {20, 1.1}, {21, 0.9}}},
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 -2 8 -0.1 0.1 1.1 0.9 1 /", 6400, {{11, -2.0}, {39, 0.001}},
       "Error(PS04): T5   invalid at Bus   102   . Changed to default"},
      // PS05: the selectors and their bus fields first; a "/" keeps the
      // defaults; the gains in effect carry Tw1'/Tw2'.
      {5, "  4 102 0 102 12 /", 0,
       {{5, 12.0}, {6, 0.0}, {7, 0.8}, {16, 0.2}, {17, 0.1}, {18, -0.1}, {19, 4.0}, {20, 0.0}, {37, 12.0},
        {35, 2.5}, {36, 2.5}, {39, 4.0}, {40, -1000.0}, {28, 1.0}, {27, 0.0}}, nullptr, 4},
      {5, "  9 102 0 102 /", 0, {}, "Warning(PS05 ): Invalid input signal 1 at bus    102", 0},
      {5, "  0 102 7 102 /", 0, {}, "Warning(PS05): Invalid input signal 2 at bus    102", 0},
      // Electrical power with K1 5: K1' negative, K1 kept.
      {5, "  3 102 0 102 5 /", 0, {{5, 5.0}, {37, -5.0}}, "Warning(PS05): Gain sign changed at Bus    102", 3},
      // Tw1 = Tw2 = 0: Tw1' = 1, Tw2' = 30; T3 = T4 = 0 become 1 and 1.
      {5, "  1 102 0 102 3 0 0.8 0.8 0 0 0 0 1 0 0.4 0 /", 0,
       {{9, 0.0}, {10, 0.0}, {36, 1.0}, {35, 30.0}, {37, 0.1}, {11, 1.0}, {12, 1.0}, {34, 0.0}, {25, 0.0},
        {31, 1.0}}},
      {5, "  1 102 0 102 8 0 0.8 0.8 2.5 -2 /", 6400, {{10, -2.0}, {35, 0.001}},
       "Error(PS05): Tw1  invalid at Bus   102   . Changed to default"},
      {5, "  1 102 0 102 8 x /", 7000, {}, "Error(PS05    ): Incorrect parameters for    102   . Check Format."},
      // PS06: PS02's parameters and checks, then the two input codes; a code
      // outside 0..5 becomes 0 with a warning.
      {6, "  0.4 0.02 0.5 0.25 0 0.01 1 0 0 2.5 3 3 8 0 0 -0.1 0.1 6 3 /", 0,
       {{5, 1.0}, {8, 1.0}, {9, 0.0}, {35, 30.0}, {25, 20.0}}, "Warning(PS06): Invalid input signal 1 at bus    102",
       0},
      {6, "  0.4 0.02 0.5 0.25 0 0.01 1 0 0 2.5 3 3 8 0 0 -0.1 0.1 1 -1 /", 0, {},
       "Warning(PS06): Invalid input signal 2 at bus    102", 1},
      {6, "  0.4 0.02 0.5 0.25 0 0.01 -1 /", 6400, {{7, 0.001}},
       "Error(PS06): T7   smaller than zero on Bus    102   . Changed to default"},
      // PS07: PS05's line; no cut-off unless given: a side given as 0 or
      // less is stored and written back as 1000 or -1000 (the band is
      // absolute); every lead-lag pair is checked.
      {7, "  4 102 0 102 12 /", 0,
       {{5, 12.0}, {6, 0.0}, {16, 0.2}, {19, 1000.0}, {20, -1000.0}, {39, 1000.0}, {40, -1000.0}, {37, 12.0}}, nullptr, 4,
       {12, 0, 0.8, 0.8, 2.5, 2.5, 0, 0.01, 1, 1, 0.4, 0.2, 0.1, -0.1, 1000, -1000}},
      {7, "  1 102 0 102 8 0 0.8 0.8 2.5 2.5 0 0.01 1 1 0.4 0.2 0.1 -0.1 1.1 -0.5 /", 0,
       {{19, 1.1}, {20, -1000.0}, {39, 1.1}, {40, -1000.0}}, nullptr, 1,
       {8, 0, 0.8, 0.8, 2.5, 2.5, 0, 0.01, 1, 1, 0.4, 0.2, 0.1, -0.1, 1.1, -1000}},
      // PS05's band lies round the case's start: its cut-offs are kept as given.
      {5, "  4 102 0 102 12 0 0.8 0.8 2.5 2.5 0 0.01 1 1 0.4 0.2 0.1 -0.1 0 -0.5 /", 0, {{19, 0.0}, {20, -0.5}}, nullptr,
       4, {12, 0, 0.8, 0.8, 2.5, 2.5, 0, 0.01, 1, 1, 0.4, 0.2, 0.1, -0.1, 0, -0.5}},
      {7, "  1 102 0 102 8 0 0.8 0.8 2.5 2.5 0 0 0 0 0.4 0.2 0.1 -0.1 1.1 0.9 /", 0,
       {{11, 1.0}, {12, 1.0}, {13, 1.0}, {14, 1.0}, {39, 1.1}, {40, 0.9}, {26, 2.0}}},
      {7, "  1 102 0 102 8 0 0.8 0.8 2.5 2.5 0.5 0 /", 6400, {{12, 0.001}},
       "Error(PS07): T4   invalid at Bus   102   . Changed to default"},
      {7, "  9 102 3 102 8 2 0.8 0.8 2.5 2.5 /", 0, {{38, -2.0}}, "Warning(PS07): Invalid input signal 1 at bus    102",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines(
        [&] { read(machine_line(1, c.pss), std::string(kAvr01) + "\n" + c.line + "\n"); });
    EXPECT_EQ(DYN_STATUS, c.status);
    if (c.message != nullptr) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.message);
    }
    if (c.status == status::READ_ERROR) continue;
    ASSERT_EQ(MACH_COUNT(), 1);
    const PSS_REC& r = PSS.at(1);
    EXPECT_EQ(r.Type, c.pss);
    for (const Value& v : c.values) EXPECT_DOUBLE_EQ(r.P[v.j], v.v) << v.j;
    if (c.type >= 0) {
      EXPECT_EQ(r.IWork1, c.type);
    }
    if (!c.written.empty()) {
      // PS07: (2(I2,1X,A9),16(1X,F15.7)) with the machine's bus; PS05 the
      // same with a blank after the first bus field; PS04: (16(F15.7,1X),I2).
      const bool codes_first = c.pss == 5 || c.pss == 7;
      std::string expected;
      char field[64];
      if (codes_first) {
        std::snprintf(field, sizeof field, c.pss == 7 ? "%2d %s%2d %s" : "%2d %s %2d %s", r.IWork1, "   102   ",
                      r.IWork2, "   102   ");
        expected += field;
      }
      for (double v : c.written) {
        std::snprintf(field, sizeof field, codes_first ? " %15.7f" : "%15.7f ", v);
        expected += field;
      }
      if (codes_first) {
        expected += " /";
      } else {
        std::snprintf(field, sizeof field, "%2d /", r.IWork1);
        expected += field;
      }
      int arg = -1;
      PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      EXPECT_EQ(std::string(DYN_EDIT_LINE), expected);
    }
  }
}

// PS04's gain-sign rule is the reading's: a gain set by number afterwards
// (the test bench's sweep) runs as set, whatever the input.
TEST_F(ExcSmib, Ps04GainSetByNumberRunsAsSet) {
  read(machine_line(1, 4), std::string(kAvr01) + "\n  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 2.1 0.5 -0.1 0.1 0 0 3 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_DOUBLE_EQ(PSS.at(1).P[12], -0.5);
  PSS_PARAM_SET(1, 12, 0.5);
  ASSERT_NO_FATAL_FAILURE(start());
  const PSS_REC& r = PSS.at(1);
  EXPECT_DOUBLE_EQ(r.P[12], 0.5);
  EXPECT_DOUBLE_EQ(r.P[40], 0.5);                    // the gain in force
  EXPECT_DOUBLE_EQ(r.P[30], 0.5 * 0.2 / 0.4);        // K T3/T4
  EXPECT_DOUBLE_EQ(r.P[31], 0.5 * 0.3 / 0.05 * 0.5);  // K (T1/T2)(T3/T4)
}

// With the detail setting off the input corrections still happen, but only
// PS03's invalid-type warning is written; the others stay silent.
TEST_F(ExcSmib, StabiliserInputWarningsWithoutDetail) {
  struct Case {
    int pss;
    const char* line;
    int type;                 // the input code afterwards
    const char* message;      // nullptr: nothing written
  };
  const Case cases[] = {
      {3, "  0.1 0.2 0 0 0.3 0.4 0.5 0.6 0 1.5 2.5 -0.1 0.1 2 /", 0, "Warning(PS03 ): Invalid PSS type at bus    102"},
      {3, "  0.1 0.2 0 0 0.3 0.4 0.5 0.6 0 1.5 2.5 -0.1 0.1 -1 /", 0,
       "Warning(PS03 ): Invalid PSS type at bus    102"},
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 0 0.5 -0.1 0.1 0 -1 3 /", 3, nullptr},
      {5, "  9 102 0 102 /", 0, nullptr},
      {6, "  0.4 0.02 0.5 0.25 0 0.01 1 0 0 2.5 3 3 8 0 0 -0.1 0.1 6 3 /", 0, nullptr},
      {7, "  9 102 3 102 8 2 0.8 0.8 2.5 2.5 /", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    MSG_DETAIL_FLAG = L_FALSE;
    const auto lines = testing_core::slave_lines(
        [&] { read(machine_line(1, c.pss), std::string(kAvr01) + "\n" + c.line + "\n"); });
    EXPECT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    EXPECT_EQ(PSS.at(1).IWork1, c.type);
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1U);
      EXPECT_EQ(lines[0], c.message);
    }
  }
}

// Limiter lines: the values land in their record fields (the data line's
// order is not the record's), the checks correct or report, and an
// unreadable line is refused with the type's tag.
TEST_F(ExcSmib, LimiterLinesAreReadAndChecked) {
  struct Value {
    int j;
    double v;
  };
  struct Case {
    int uel, oel;
    const char* line;
    int status;
    std::vector<Value> values;
    const char* message = nullptr;
  };
  const Case cases[] = {
      // Kf, Tf, Km, Tm, UELmin, UELmax, Qo, r into P(3), P(4), P(1), P(2),
      // P(9), P(10), P(8), P(7); reversed limits are not reported.
      {2, 0, "  0.5 2 3 0.1 1 -1 0.2 0.9 /", 0,
       {{3, 0.5}, {4, 2.0}, {1, 3.0}, {2, 0.1}, {9, 1.0}, {10, -1.0}, {8, 0.2}, {7, 0.9}}},
      {1, 0, "  0.5 -1 3 0.1 0 1 0.2 0.9 /", 6400, {{4, 0.001}},
       "Error(UEL01): T2   invalid at Bus   102   . Changed to default"},
      {2, 0, "  0.5 0.0005 3 0 0 1 0.2 0.9 /", 0, {{4, 0.001}, {2, 0.0}},
       "Warning(UEL02): T2   very small at Bus    102   . Default value assumed."},
      {3, 0, "  0.5 2 3 -1 0 1 0.2 0.9 /", 6400, {{2, 0.001}},
       "Error(UEL03): T1   smaller than zero on Bus    102   . Changed to default"},
      {2, 0, "  0.5 2 3", 7000, {}, "Error(UEL02   ): End of File. Data for    102   could not be read."},
      // OEL01: Itfpu, Iinst, Ilim, Kramp, Ka, Ta, Tb, Tc, Vmin into P(6),
      // P(8), P(7), P(1), P(2), P(3), P(4), P(5) and P(16); Tc = Tb = 0 become
      // 1 and 1: the lead-lag passes its input (P(13) = 0, P(14) = Ka).
      {0, 1, "  2.5 3 2.6 0.5 10 0.1 0 0 -1 /", 0,
       {{6, 2.5}, {8, 3.0}, {7, 2.6}, {1, 0.5}, {2, 10.0}, {3, 0.1}, {4, 1.0}, {5, 1.0}, {16, -1.0}, {13, 0.0},
        {14, 10.0}}},
      {0, 1, "  2.5 3 2.6 0.5 10 -1 10 2 -1 /", 6400, {{3, 0.001}, {13, 0.8}, {14, 2.0}},
       "Error(OvExLimt): Ta   smaller than zero on Bus    102   . Changed to default"},
      {0, 1, "  2.5 x /", 7000, {}, "Error(OEL     ): Incorrect parameters for    102   . Check Format."},
      // OEL02: Pmax and Qmax of the bus's generation (pu times the base)
      // unless given, then the defaults; a line may stop without "/".
      {0, 2, "  /", 0,
       {{9, 200.0}, {10, 900.0}, {11, 1.1}, {12, 1.6}, {1, 0.02}, {2, 100.0}, {3, 0.05}, {4, 10.0}, {5, 2.0},
        {16, -10.0}}},
      {0, 2, "  150 90 1.2", 0, {{9, 150.0}, {10, 90.0}, {11, 1.2}, {12, 1.6}}},
      {0, 2, "  150 90 1.2 1.5 0.02 100 0.05 0 0.1 /", 6400, {{4, 0.001}},
       "Error(OEL02): Tb   invalid at Bus   102   . Changed to default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines([&] {
      read(machine_line(1, 0, 102, 0, 0, 0, c.uel, c.oel), std::string(kAvr01) + "\n" + c.line + "\n");
    });
    EXPECT_EQ(DYN_STATUS, c.status);
    if (c.message != nullptr) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.message);
    }
    if (c.status == status::READ_ERROR) continue;
    ASSERT_EQ(MACH_COUNT(), 1);
    if (c.uel != 0) {
      EXPECT_EQ(UEL.at(1).Type, c.uel);
      EXPECT_EQ(UEL.at(1).NStates, c.uel == 3 ? 3 : 2);
      for (const Value& v : c.values) EXPECT_DOUBLE_EQ(UEL.at(1).P[v.j], v.v) << v.j;
    } else {
      EXPECT_EQ(OEL.at(1).Type, c.oel);
      EXPECT_EQ(OEL.at(1).NStates, 3);
      for (const Value& v : c.values) EXPECT_DOUBLE_EQ(OEL.at(1).P[v.j], v.v) << v.j;
    }
  }
}

// Write, read, write for the limiters; the values an initialisation puts in
// force (OEL02's gain and floor at a summing junction) are not written.
TEST_F(ExcSmib, LimiterLinesWriteReadAndWriteBackUnchanged) {
  struct Case {
    int uel, oel;
    const char* line;
    int columns;
  };
  const Case cases[] = {
      {1, 0, "  0.5123456 2.25 3.125 0.1 -0.5 10.75 0.2 0.9123457 /", 8},
      {2, 0, "  0 0.001 30 0 0 1 -0.25 1.5 /", 8},
      {3, 0, "  0.5 2 3 0.1 0 1 0.2 0.9 /", 8},
      {0, 1, "  2.5 3.1234567 2.6 0.5 10 0.1 10 2 -1.5 /", 9},
      {0, 2, "  150.25 90.125 1.15 1.55 0.03 100 0.05 10 2 -10 /", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const std::string line1 = machine_line(1, 0, 102, 0, 0, 0, c.uel, c.oel);
    read(line1, std::string(kAvr01) + "\n" + c.line + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    auto write = [&] {
      int arg = -1;
      if (c.uel != 0) {
        UEL_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      } else {
        OEL_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      }
      EXPECT_EQ(arg, 0);
      EXPECT_EQ(DYN_EDIT_NF0, c.columns);
      EXPECT_EQ(TITL0[static_cast<std::size_t>(c.columns + 1)].trimmed(), "void");
      return std::string(DYN_EDIT_LINE);
    };
    const UEL_REC uel = UEL.at(1);
    const OEL_REC oel = OEL.at(1);
    const std::string written = write();
    EXPECT_EQ(written.substr(written.size() - 2), " /");
    if (c.oel == 2) {
      // A simulation on AVR01 (summing junction) works with Ka 1 and a
      // floor of -0.3; the line still says what the user gave.
      start();
      EXPECT_DOUBLE_EQ(OEL.at(1).P[15], 1.0);
      EXPECT_DOUBLE_EQ(OEL.at(1).P[17], -0.3);
      EXPECT_DOUBLE_EQ(OEL.at(1).P[18], 0.0);
      EXPECT_EQ(write(), written);
      passtest::stop();
    }
    SetUp();
    read(line1, std::string(kAvr01) + "\n" + written + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    for (int j = 1; j <= 10; ++j) EXPECT_NEAR(UEL.at(1).P[j], uel.P[j], 5e-8) << j;
    for (int j = 1; j <= 16; ++j) EXPECT_NEAR(OEL.at(1).P[j], oel.P[j], 5e-8) << j;
    EXPECT_EQ(write(), written);
  }
  // Headings in the data line's order.
  SetUp();
  read(machine_line(1, 0, 102, 0, 0, 0, 2, 0), std::string(kAvr01) + "\n  0.5 2 3 0.1 0 1 0.2 0.9 /\n");
  int arg = -1;
  UEL_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(TITL0[1].trimmed(), "Kf");
  EXPECT_EQ(TITL0[8].trimmed(), "r");
  EXPECT_EQ(DYN_EDIT_LINE,
            "      0.5000000       2.0000000       3.0000000       0.1000000       0.0000000       1.0000000"
            "       0.2000000       0.9000000 /");
  UEL_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, arg);
  EXPECT_EQ(arg, 4);
  EXPECT_EQ(TITL0[0].trimmed(), "UEL02");
  EXPECT_EQ(TITL0[1].trimmed(), "UELout(pu)");
}

// ------------------------------------------------------------------ fast variables

// The fast set after initialisation. A type that clears the fast flag keeps
// its algebraic variables and short lags out of it; a type that leaves the
// flag to the engine has every variable with T <= 0.01 s in it. Each line
// gives the model short and zero time constants, so the two ways differ.
TEST_F(ExcSmib, ControllersLeaveTheFastSetAsTheirTypesRequire) {
  struct Case {
    const char* model;
    int pss, gov;
    std::string line;
    std::vector<double> t;  // each variable's time constant, in registration order
    std::vector<int> fast;  // and its fast flag
  };
  // PS02's parameters: T1..T8, Tw1..Tw4, K1, K2, K3, Vmin, Vmax. The
  // variables take T4, T2, T5 four times, T7, Tw4, Tw3, T6, Tw2 and Tw1.
  const std::string ps02 = "  0.3 0.01 0.2 0.4 0.005 0 0 0 2 3 4 5 8 0.5 0.7 -0.1 0.1";
  const std::vector<double> t02 = {0.4, 0.01, 0.005, 0.005, 0.005, 0.005, 0.0, 5.0, 4.0, 0.0, 3.0, 2.0};
  // PS05's line: speed on input 1, none on input 2, K1 8, K2 0, T1 0.01,
  // T2 0, Tw1 = Tw2 = 2.5, then the lead-lags (0, 0.005), (0, 0.01), (0.4,
  // 0.2). The variables take T1, T2, Tw2, T4, T6 and T8.
  const std::string ps05 = "  1 102 0 102 8 0 0.01 0 2.5 2.5 0 0.005 0 0.01 0.4 0.2 0.1 -0.1 /";
  const std::vector<double> t05 = {0.01, 0.0, 2.5, 0.005, 0.01, 0.2};
  const Case cases[] = {
      // Every variable cleared.
      {"PS02", 2, 0, ps02 + " /", t02, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The same variables, the engine's rule.
      {"PS06", 6, 0, ps02 + " 1 3 /", t02, {0, -1, -1, -1, -1, -1, -1, 0, 0, -1, 0, 0}},
      // Speed input, A3 0.01 and A4 0: neither quadratic in use, so x1, x2,
      // x5 and x8 are algebraic and x3, x4 take 1 s; x6 T2, x7 T4, x9 T5.
      {"PS04", 4, 0, "  0 0 0.01 0 0 0 0.3 0.01 0.2 0.4 2.1 8 -0.1 0.1 0 0 1 /", {0, 0, 1, 1, 0, 0.01, 0.4, 0, 2.1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The engine's rule throughout.
      {"PS05", 5, 0, ps05, t05, {-1, -1, 0, -1, -1, 0}},
      // The input lags cleared, the rest by the engine's rule.
      {"PS07", 7, 0, ps05, t05, {0, 0, 0, -1, -1, 0}},
      // T1..T6, K1, K2, K3, Pmax, Pmin: x1 T1, x2 T3, x3 T4, x4 T5, x5 T6,
      // every one cleared.
      {"GOV08", 0, 8, "  0.01 0 0.3 0.005 4 0.01 20 0.25 0.5 5 0 /", {0.01, 0.3, 0.005, 4.0, 0.01}, {0, 0, 0, 0, 0}},
      {"GOV15", 0, 15, "  0.01 0 0.3 0.005 4 0.01 20 0.25 0.5 5 0 /", {0.01, 0.3, 0.005, 4.0, 0.01}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SetUp();
    char line1[80];
    std::snprintf(line1, sizeof line1, "  102 1 %d %d 102 0 0 0 0 0 1 xx xx", c.pss, c.gov);
    read(line1, std::string(kAvr01) + "\n" + c.line + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int first = c.pss != 0 ? PSS.at(1).FirstState : REGV(1).FirstState;
    for (std::size_t k = 0; k < c.t.size(); ++k) {
      const int i = first + static_cast<int>(k);
      EXPECT_DOUBLE_EQ(TDS.T[i], c.t[k]) << "x" << k + 1;
      EXPECT_EQ(TDS.Y[i].fast, c.fast[k]) << "x" << k + 1;
    }
    passtest::stop();
  }
}

// ------------------------------------------------------------------ simulation

// The response of the stabiliser on slot 1 from its machine's speed to Vs at
// s = j w, from its own rows: (s T - J) x = J_w u with J the entries of its
// rows at its own variables and J_w those at the speed, Vs = c x with c the
// partial derivatives of Vs (central differences; Vs is linear inside its
// limits).
cplx stabiliser_speed_response(double w) {
  DYN_JACOBIAN_PASS();
  const PSS_REC& p = PSS.at(1);
  const int f = p.FirstState, n = p.NStates, speed = MAQ[1].AnglePos - 1;
  std::vector<std::vector<cplx>> m(static_cast<std::size_t>(n), std::vector<cplx>(static_cast<std::size_t>(n) + 1));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      m[i][j] = (i == j ? cplx(0.0, w * TDS.T[f + i]) : cplx()) - passtest::a_entry(f + i, f + j);
    m[i][n] = passtest::a_entry(f + i, speed);
  }
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(m[i][k]) > std::abs(m[piv][k])) piv = i;
    std::swap(m[k], m[piv]);
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const cplx q = m[i][k] / m[k][k];
      for (int j = k; j <= n; ++j) m[i][j] -= q * m[k][j];
    }
  }
  auto vs = [] {
    double zero = 0.0;
    PSS_MODEL_EQUATIONS(7, 1, zero);
    return REGT.at(1).Vs;
  };
  cplx h;
  for (int j = 0; j < n; ++j) {
    const double y0 = TDS_YN()[f + j], d = 1e-6;
    TDS_YN()[f + j] = y0 + d;
    const double up = vs();
    TDS_YN()[f + j] = y0 - d;
    const double down = vs();
    TDS_YN()[f + j] = y0;
    h += (up - down) / (2.0 * d) * m[j][n] / m[j][j];
  }
  return h;
}

// A stabiliser measuring the electrical or accelerating power holds Pe in
// its input row as the machine's speed row does, written with the stator
// equations: kb times Iq at E'q, Vd + Ra Id - X'd Iq at Id and
// Vq + Ra Iq + Xq Id at Iq (negated for the accelerating power), then -1 at
// its first state; no rotor-angle and no bus-voltage entry. Worked by hand
// on an SM02 state away from rest, its stored reactances the line's plus
// Xt = 0.05: X'd = 0.35, Xq = 1.75, Ra = 0.003.
TEST_F(ExcSmib, PowerSignalsHoldTheAirGapPowerWrittenWithTheStatorEquations) {
  struct Case {
    const char* name;
    const char* ps01;
    double sign;  // of Pe in the signal
  };
  const Case cases[] = {
      {"electrical", "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -5.33 -0.1 0.1 3 /\n", 1.0},
      {"accelerating", "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", -1.0},
  };
  const double eq = 1.05, w = 1.013, delta = 0.62, id = 0.43, iq = 0.71, vr = 0.96, vi = 0.21, ra = 0.003;
  const double vd = vr * std::cos(delta) + vi * std::sin(delta), vq = vi * std::cos(delta) - vr * std::sin(delta);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) SetUp();
    read(machine_line(1, 1), std::string(kAvr01) + "\n" + c.ps01);
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    const MAQ_REC& m = MAQ[1];
    const int n = m.FirstState, b = m.BusIndex, row = PSS.at(1).FirstState;
    const double k = c.sign * m.Scale;
    const double values[] = {eq, w, delta, id, iq};
    for (int i = 0; i < 5; ++i) TDS_YN()[n + i] = values[i];
    TDS_VN()[2 * b - 1] = vr;
    TDS_VN()[2 * b] = vi;
    passtest::residuals();
    DYN_JACOBIAN_PASS();
    passtest::expect_a_row_alone(
        row, {{n, k * iq}, {n + 3, k * (vd + ra * id - 0.35 * iq)}, {n + 4, k * (vq + ra * iq + 1.75 * id)}, {row, -1.0}});
    passtest::stop();
  }
}

// Each stabiliser's path from the speed against the product of its blocks'
// transfer functions (washouts, lags, lead-lags, filters, gains) written out.
TEST_F(ExcSmib, StabiliserSpeedPathsAreTheirBlockDiagrams) {
  using H = std::function<cplx(cplx)>;
  const auto lag = [](cplx s, double t) { return 1.0 / (1.0 + s * t); };
  const auto washout = [](cplx s, double t) { return s * t / (1.0 + s * t); };
  const auto leadlag = [](cplx s, double a, double b) { return (1.0 + s * a) / (1.0 + s * b); };
  struct Case {
    const char* name;
    int pss;
    const char* line;
    H expected;
  };
  const Case cases[] = {
      {"PS01 on speed", 1, "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /",
       [&](cplx s) {
         return 5.33 * washout(s, 1.5) * lag(s, 0.011) * leadlag(s, 0.15, 0.015) * leadlag(s, 0.22, 0.39) *
                lag(s, 0.5);
       }},
      {"PS02", 2, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1 /",
       [&](cplx s) {
         const cplx ramp = leadlag(s, 0.3, 0.1) * lag(s, 0.1);
         return 6.0 * washout(s, 2.0) * washout(s, 3.0) * lag(s, 0.02) * ramp * ramp * leadlag(s, 0.3, 0.05) *
                leadlag(s, 0.2, 0.4);
       }},
      // T8 = T5 = 0 become 1 and 1: the filter is [(1 + s)/(1 + s)^2]^2.
      {"PS02 with washouts of 0 and the default filter", 2, "  0.3 0.05 0.2 0.4 0 0.02 0.5 0 0 0 /",
       [&](cplx s) {
         return 8.0 * washout(s, 30.0) * washout(s, 30.0) * lag(s, 0.02) * std::pow(lag(s, 1.0), 2) *
                leadlag(s, 0.3, 0.05) * leadlag(s, 0.2, 0.4);
       }},
      {"PS04 with both quadratics", 4,
       "  0.02 0.0001 0.01 0.00005 0.01 0.00002 0.3 0.05 0.2 0.4 2 8 -0.1 0.1 1.2 0.8 1 /",
       [&](cplx s) {
         return 1.0 / (1.0 + 0.01 * s + 0.00005 * s * s) * (1.0 + 0.01 * s + 0.00002 * s * s) /
                (1.0 + 0.02 * s + 0.0001 * s * s) * leadlag(s, 0.3, 0.05) * leadlag(s, 0.2, 0.4) * 8.0 *
                washout(s, 2.0);
       }},
      // A1 > 0 with A2 = 0: the first quadratic is bypassed (A5 has no effect),
      // (A3, A4) = (0.01, 0) is a first-order second "quadratic".
      {"PS04 with a first-order second quadratic", 4,
       "  0.02 0 0.01 0 0.005 0 0.3 0.05 0.2 0.4 0 8 -0.1 0.1 0 0 2 /",
       [&](cplx s) { return lag(s, 0.01) * leadlag(s, 0.3, 0.05) * leadlag(s, 0.2, 0.4) * 8.0 * washout(s, 30.0); }},
      {"PS05 on input 2", 5, "  0 102 2 102 3 1.5 0.1 0.2 1.2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 /",
       [&](cplx s) {
         return 1.5 * s * 1.2 / (1.0 + s * 2.5) * lag(s, 0.2) * leadlag(s, 0.3, 0.05) * leadlag(s, 0.2, 0.4) *
                leadlag(s, 0.6, 0.7);
       }},
      {"PS07 on input 1", 7, "  2 102 0 102 3 1.5 0.1 0.2 1.2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 /",
       [&](cplx s) {
         return 3.0 * s * 1.2 / (1.0 + s * 2.5) * lag(s, 0.1) * leadlag(s, 0.3, 0.05) * leadlag(s, 0.2, 0.4) *
                leadlag(s, 0.6, 0.7);
       }},
      {"PS05 with stages passed through", 5, "  1 102 0 102 3 0 0 0.2 0 0 0.3 0.05 0.2 0 0.6 0 0.1 -0.1 /",
       [&](cplx s) { return 3.0 * s / (1.0 + s * 30.0) * leadlag(s, 0.3, 0.05); }},
      {"PS06 with the speed on input 1", 6, "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1 2 5 /",
       [&](cplx s) {
         const cplx ramp = leadlag(s, 0.3, 0.1) * lag(s, 0.1);
         return 6.0 * washout(s, 2.0) * washout(s, 3.0) * lag(s, 0.02) * ramp * ramp * leadlag(s, 0.3, 0.05) *
                leadlag(s, 0.2, 0.4);
       }},
      {"PS03", 3, "  0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 3 1.5 2.5 -0.1 0.1 0 /",
       [&](cplx s) {
         return 2.5 * lag(s, 0.2) * washout(s, 3.0) * leadlag(s, 0.3, 0.4) * leadlag(s, 0.5, 0.6) *
                leadlag(s, 0.7, 0.8);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    read(machine_line(1, c.pss), std::string(kAvr01) + "\n" + c.line + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    for (double w : {0.05, 0.7, 3.0, 12.0, 80.0}) {
      const cplx got = stabiliser_speed_response(w), want = c.expected(cplx(0.0, w));
      EXPECT_NEAR(std::abs(got - want), 0.0, 1e-7 * std::max(1.0, std::abs(want))) << w << " " << got << " " << want;
    }
    passtest::stop();
  }
}

// PS03, PS04, PS05 and PS07 set up with PS01's speed path (a washout of 3 s,
// two leads 0.15/0.03, gain 20, every other stage a pass-through) give the
// swing mode of the machine with a fast exciter the eigenvalue that PS01
// gives it, well into the left half-plane; without a stabiliser the mode is
// unstable.
TEST_F(ExcSmib, StabilisersWithPs01sSpeedPathDampTheSwingModeAlike) {
  struct Mode {
    double sigma = 0.0, omega = 0.0;
  };
  auto swing_mode = [&](int pss, const std::string& line) {
    SetUp();
    read(machine_line(1, pss), std::string("  200 0.02 -10 10 /\n") + line);
    EXPECT_EQ(DYN_STATUS, 0);
    EXPECT_EQ(MACH_COUNT(), 1);
    alloc_for_eigen();
    EigenStateResult r;
    int status = -1;
    testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
    EXPECT_EQ(status, 0);
    Mode best;
    int found = 0;
    for (std::size_t i = 0; i < r.wr.size(); ++i) {
      const double f = r.wi[i] / (2.0 * M_PI);
      if (f < 0.5 || f > 3.0) continue;
      best = {r.wr[i], r.wi[i]};
      ++found;
    }
    EXPECT_EQ(found, 1);
    passtest::stop();
    return best;
  };
  const Mode without = swing_mode(0, "");
  const Mode ps01 = swing_mode(1, "  0.15 0.15 0.03 0.03 0 0 3 20 -0.1 0.1 1 /\n");
  EXPECT_GT(without.sigma, 0.5);
  EXPECT_LT(ps01.sigma, -1.0);
  struct Case {
    int pss;
    const char* line;
  };
  const Case cases[] = {
      {3, "  0 0 0.15 0.03 0.15 0.03 0 0 3 0 20 -0.1 0.1 0 /\n"},
      {4, "  0 0 0 0 0 0 0.15 0.03 0.15 0.03 3 20 -0.1 0.1 0 0 1 /\n"},
      {5, "  1 102 0 102 20 0 0 0 3 3 0.15 0.03 0.15 0.03 0 0 0.1 -0.1 0 0 /\n"},
      {7, "  1 102 0 102 20 0 0 0 3 3 0.15 0.03 0.15 0.03 0 0 0.1 -0.1 0 0 /\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pss);
    const Mode m = swing_mode(c.pss, c.line);
    EXPECT_NEAR(m.sigma, ps01.sigma, 1e-6);
    EXPECT_NEAR(m.omega, ps01.omega, 1e-6);
  }
}

// PS06 with speed on input 1 and electrical power on input 2 is PS02: the
// same initial values, time constants, rows, couplings and residuals, away
// from the operating point as well.
TEST_F(ExcSmib, Ps06WithSpeedAndPowerIsPs02) {
  const std::string params = "  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1";
  struct Snapshot {
    std::vector<double> y, t, f, a, b;
  };
  auto take = [&](int pss, const std::string& codes) {
    SetUp();
    read(machine_line(1, pss, 102, 0.01, 0.05), std::string(kAvr01) + "\n" + params + codes + " /\n");
    EXPECT_EQ(DYN_STATUS, 0);
    start();
    Snapshot sn;
    const int f = PSS.at(1).FirstState, n = TDS_VAR_COUNT();
    for (int i = 1; i <= n; ++i) sn.y.push_back(TDS_YN()[i]), sn.t.push_back(TDS.T[i]);
    for (int i = 1; i <= n; ++i) TDS_YN()[i] += 0.01 * ((i % 3) - 1) + 0.002;
    passtest::residuals();
    DYN_JACOBIAN_PASS();
    for (int i = 1; i <= n; ++i) sn.f.push_back(TDS.F[i]);
    for (int i = f; i < f + 12; ++i) {
      for (int j = 1; j <= n; ++j) sn.a.push_back(passtest::a_entry(i, j));
      for (int j = 1; j <= 4; ++j) sn.b.push_back(passtest::b_entry(i, j));
    }
    passtest::stop();
    return sn;
  };
  const Snapshot ps02 = take(2, ""), ps06 = take(6, " 1 3"), codes2 = take(6, " 2 3");
  for (const Snapshot* other : {&ps06, &codes2}) {
    ASSERT_EQ(other->y.size(), ps02.y.size());
    for (std::size_t i = 0; i < ps02.y.size(); ++i) {
      EXPECT_DOUBLE_EQ(other->y[i], ps02.y[i]) << i;
      EXPECT_DOUBLE_EQ(other->t[i], ps02.t[i]) << i;
      EXPECT_DOUBLE_EQ(other->f[i], ps02.f[i]) << i;
    }
    for (std::size_t i = 0; i < ps02.a.size(); ++i) EXPECT_DOUBLE_EQ(other->a[i], ps02.a[i]) << i;
    for (std::size_t i = 0; i < ps02.b.size(); ++i) EXPECT_DOUBLE_EQ(other->b[i], ps02.b[i]) << i;
  }
}

// PS04's, PS05's and PS07's outputs pass only while the terminal voltage
// lies within their band, the bounds included; outside, Vs is 0 and the
// exciter's row has no entry for it. PS05 places its band around the case's
// initial voltage.
TEST_F(ExcSmib, VoltageBandsSwitchTheStabiliserOutput) {
  struct Model {
    int pss;
    const char* line;
    int out;        // the variable (from the first) that Vs follows
    int up, low;    // the record's thresholds in effect
    double up0, low0;  // their values after the start, by hand
  };
  const double vt = std::abs(v2);
  const Model models[] = {
      {4, "  0 0 0.01 0 0 0 0.3 0.05 0.2 0.4 2 8 -0.1 0.1 1.2 0.8 1 /", 7, 20, 21, 1.2, 0.8},
      {5, "  1 x 0 x 8 0 0.8 0.8 2.5 2.5 0 0.01 1 1 0.4 0.2 0.1 -0.1 0.1 0.3 /", 5, 39, 40, vt + 0.1, vt - 0.3},
      {7, "  1 x 0 x 8 0 0.8 0.8 2.5 2.5 0 0.01 1 1 0.4 0.2 0.1 -0.1 1.1 0.9 /", 5, 39, 40, 1.1, 0.9},
  };
  for (const Model& md : models) {
    SCOPED_TRACE(md.pss);
    SetUp();
    read(machine_line(1, md.pss), std::string(kAvr01) + "\n" + md.line + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    PSS_REC& p = PSS.at(1);
    EXPECT_NEAR(p.P[md.up], md.up0, 1e-12);
    EXPECT_NEAR(p.P[md.low], md.low0, 1e-12);
    const int out = p.FirstState + md.out, efd = REGT.at(1).FirstState;
    TDS_YN()[out] = 0.05;
    struct Case {
      double upper, lower;
      bool passes;
    };
    const Case cases[] = {
        {1.2, 0.8, true}, {vt, 0.8, true}, {vt - 1e-9, 0.8, false}, {1.2, vt, true}, {1.2, vt + 1e-9, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.upper);
      p.P[md.up] = c.upper;
      p.P[md.low] = c.lower;
      double zero = 0.0;
      PSS_MODEL_EQUATIONS(7, 1, zero);
      EXPECT_DOUBLE_EQ(REGT.at(1).Vs, c.passes ? 0.05 : 0.0);
      DYN_JACOBIAN_PASS();
      EXPECT_DOUBLE_EQ(passtest::a_entry(efd, out), c.passes ? 50.0 : 0.0);
    }
    passtest::stop();
  }
}

// The buses that a contingency's record takes as those of machines whose
// over-excitation limiter acted, as the end of a run stores them.
std::vector<int> oel_buses_recorded() {
  const int kept = TDSCTG_CURRENT_INDEX();
  TDSCTG_SET_CURRENT_INDEX(1);
  TDSCTG_CLEAR_RESULTS(1);
  TDSCTG_STORE_OLBUS();
  std::vector<int> buses;
  for (int i = 0; i < TDSCTG[1].NOLBUS; ++i) buses.push_back(TDSCTG[1].OLBUS[static_cast<std::size_t>(i)].main);
  TDSCTG_CLEAR_RESULTS(1);
  TDSCTG_SET_CURRENT_INDEX(kept);
  return buses;
}

// A reference step that would raise the field current well past the
// over-excitation limiter's continuous limit, on AVR01 measuring the
// infinite bus (Vc fixed at 1). The reference ramps down from Iinst to Ilim
// and stays there; in the steady state Ifd = Efd (SM02's field row) and
// Efd = Ka (Vref - Vc + Voel) with Voel = Koel (Ilim - Ifd), so that
// Efd = Ka (Vref - Vc + Koel Ilim) / (1 + Ka Koel), a little above Ilim.
TEST_F(ExcSmib, Oel01HoldsTheFieldCurrentAtItsContinuousLimit) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double ka = 20.0, koel = 1.0, step = 0.05;
  // The operating point's field voltage first, to place the thresholds.
  read(machine_line(1, 0, 101), "  20 0.4 -5 5 /\n", 1e-6);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const double ifd0 = MAQ[1].Ifd;
  passtest::stop();
  const double ilim = 1.1 * ifd0, itfpu = 1.09 * ifd0, iinst = 1.5 * ifd0;
  char oel[160];
  std::snprintf(oel, sizeof oel, "  %.10f %.10f %.10f 1 %.1f 0.05 0 0 -5 /\n", itfpu, iinst, ilim, koel);
  SetUp();
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(1, 0, 101, 0, 0, 0, 0, 1), std::string("  20 0.4 -5 5 /\n") + oel, 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  const OEL_REC& o = OEL.at(1);
  const int x0 = o.FirstState;
  // The reference starts held at Iinst (as read back from the line).
  EXPECT_NEAR(TDS_YN()[x0], iinst, 1e-9);
  EXPECT_DOUBLE_EQ(TDS_YN()[x0], o.P[8]);
  EXPECT_EQ(TDS_STATE_FREE_COEF(x0), 0.0);
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_EQ(oel_buses_recorded(), std::vector<int>{});
  AVR_VREF_STEP_ALL(2, step);
  const double vref = REGT.at(1).Vref, vc = REGT.at(1).Vc;
  double lowest_ref = iinst;
  const auto lines = testing_core::slave_lines([&] {
    passtest::run(80.0, [&](double) { lowest_ref = std::min(lowest_ref, TDS_YN()[x0]); });
  });
  const double efd = TDS_YN()[REGT.at(1).FirstState];
  // Without the limiter the field would settle at Ifd0 + Ka step.
  ASSERT_GT(ifd0 + ka * step, ilim + 0.5);
  EXPECT_NEAR(REGT.at(1).Vc, vc, 1e-4);
  EXPECT_NEAR(TDS_YN()[x0], ilim, 1e-9);
  EXPECT_GE(lowest_ref, ilim - 1e-9);
  EXPECT_NEAR(MAQ[1].Ifd, efd, 1e-5);
  const double vc1 = REGT.at(1).Vc;
  EXPECT_NEAR(efd, ka * (vref - vc1 + koel * ilim) / (1.0 + ka * koel), 1e-5);
  EXPECT_NEAR(REGT.at(1).Voel, koel * (ilim - MAQ[1].Ifd), 1e-5);
  EXPECT_LT(REGT.at(1).Voel, 0.0);
  EXPECT_EQ(o.IWork1, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OEL activated at bus    102"), lines.end());
  EXPECT_EQ(oel_buses_recorded(), std::vector<int>{102});
  // The reference back down: the limiter lets go, yet it did act in the run.
  AVR_VREF_STEP_ALL(2, -step);
  const auto later = testing_core::slave_lines([&] { passtest::run(80.0); });
  EXPECT_EQ(o.IWork1, 0);
  EXPECT_NE(std::find(later.begin(), later.end(), "OEL deactivated at bus    102"), later.end());
  EXPECT_EQ(oel_buses_recorded(), std::vector<int>{102});
  passtest::stop();
}

// OEL01 followed over time at a summing junction: a reference step drives
// the field current past the pickup; the current reference ramps down at
// Kramp (Itfpu - Ifd) from Iinst, held between Ilim and Iinst, and the error
// passes the lead-lag Tc/Tb and Ka/(1 + s Ta), of which only the negative part
// reaches the exciter. Integrated separately with the field current of the run.
TEST_F(ExcSmib, Oel01FollowsItsBlockDiagramWithTheFieldCurrentOfTheRun) {
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(1, 0, 101), "  20 0.4 -5 5 /\n", 1e-6);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const double ifd0 = MAQ[1].Ifd;
  passtest::stop();
  const double itfpu = 1.09 * ifd0, ilim = 1.1 * ifd0, iinst = 1.3 * ifd0, kramp = 0.5, ka = 4.0, ta = 0.1,
               tb = 1.0, tc = 0.2, vmin = -1.0;
  char oel[200];
  std::snprintf(oel, sizeof oel, "  %.10f %.10f %.10f %g %g %g %g %g %g /\n", itfpu, iinst, ilim, kramp, ka, ta, tb, tc,
                vmin);
  SetUp();
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(1, 0, 101, 0, 0, 0, 0, 1), std::string("  20 0.4 -5 5 /\n") + oel, 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  AVR_VREF_STEP_ALL(2, 0.05);
  std::vector<double> t{0.0}, ifd{ifd0}, voel{0.0};
  TDS_INTEG.hmax = 0.01;
  passtest::run(12.0, [&](double now) {
    t.push_back(now);
    ifd.push_back(MAQ[1].Ifd);
    voel.push_back(REGT.at(1).Voel);
  });
  const auto ifd_at = [&](double now) {
    const auto it = std::upper_bound(t.begin(), t.end(), now);
    if (it == t.end()) return ifd.back();
    const std::size_t k = static_cast<std::size_t>(it - t.begin());
    const double w = (now - t[k - 1]) / (t[k] - t[k - 1]);
    return (1.0 - w) * ifd[k - 1] + w * ifd[k];
  };
  // x0, the lead-lag's state, x2 and the time.
  const auto f = [&](const rk4test::State& x) {
    const double i = ifd_at(x[3]), e = x[0] - i;
    return rk4test::State{kramp * (itfpu - i), ((1.0 - tc / tb) * e - x[1]) / tb,
                          (ka * (tc / tb * e + x[1]) - x[2]) / ta, 1.0};
  };
  const double e0 = iinst - ifd0, x10 = (1.0 - tc / tb) * e0;
  const rk4test::Curve ref(f, {iinst, x10, ka * (tc / tb * e0 + x10), 0.0}, 12.0, 1e-4, {{0, ilim, iinst}});
  double worst = 0.0, worst_t = 0.0, lowest = 0.0;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double want = std::clamp(ref.at(t[k], [](const rk4test::State& x) { return x[2]; }), vmin, 0.0);
    lowest = std::min(lowest, want);
    if (std::abs(voel[k] - want) > worst) {
      worst = std::abs(voel[k] - want);
      worst_t = t[k];
    }
  }
  EXPECT_LT(lowest, -0.05);  // the limiter acts
  EXPECT_LT(worst, 1e-2 * std::abs(lowest)) << "at t = " << worst_t;
}

// The same limiter behind AVR21's low-value gate: the gate passes Voel once
// the field current has run past the reference, which the limiter reports.
// Voel then drives the exciter, and the reference, which ramps at
// Kramp (Itfpu - Ifd), stops only where Ifd = Itfpu: the field current
// settles at the pickup, the reference between its limits, and
// Voel = Koel (x0 - Ifd) (lead-lag 1 in the steady state).
TEST_F(ExcSmib, Oel01BehindALowValueGateHoldsTheFieldCurrent) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double koel = 5.0;
  read(machine_line(21, 0, 101), " /\n", 1e-6);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const double ifd0 = MAQ[1].Ifd;
  passtest::stop();
  const double ilim = 1.1 * ifd0, itfpu = 1.09 * ifd0, iinst = 1.5 * ifd0;
  char oel[160];
  std::snprintf(oel, sizeof oel, "  %.10f %.10f %.10f 1 %.1f 0.05 0 0 -5 /\n", itfpu, iinst, ilim, koel);
  SetUp();
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(21, 0, 101, 0, 0, 0, 0, 1), std::string(" /\n") + oel, 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  EXPECT_EQ(OEL.at(1).P[18], 1e10);  // a gate: the whole signal passes
  AVR_VREF_STEP_ALL(2, 0.05);
  const auto lines = testing_core::slave_lines([&] { passtest::run(80.0); });
  const OEL_REC& o = OEL.at(1);
  EXPECT_EQ(REGT.at(1).WorkA[4], 1.0);
  EXPECT_EQ(o.IWork1, 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "OEL activated at bus    102"), lines.end());
  EXPECT_EQ(oel_buses_recorded(), std::vector<int>{102});
  const double x0 = TDS_YN()[o.FirstState];
  EXPECT_NEAR(MAQ[1].Ifd, itfpu, 1e-5);
  EXPECT_GT(x0, ilim);
  EXPECT_LT(x0, iinst);
  EXPECT_NEAR(REGT.at(1).Voel, koel * (x0 - MAQ[1].Ifd), 1e-5);
  passtest::stop();
}

// A reference step down that would draw the machine's (P, Q) out of the
// under-excitation limiter's circle: the limiter holds it near the circle.
// In the steady state the washout feeds nothing back, x1 = Km u and
// Efd = Ka (Vref - Vc + x1); so u = (Efd / Ka - (Vref - Vc)) / Km, and
// Q lies that far from the circle's edge Qo V^2 - sqrt((r V^2)^2 - P^2).
TEST_F(ExcSmib, Uel02HoldsTheMachineNearItsCircle) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double ka = 5.0, km = 20.0, qo = 0.0, r = 0.9, step = -0.04;
  // lowest: the lowest Q within the first 10 s.
  double efd = 0.0;
  auto run = [&](int uel, double& q, double& p, double& v, double& x1, double& lowest) {
    SetUp();
    PRM_TDS_REMOTE_CONTROL = true;
    char line[120];
    std::snprintf(line, sizeof line, "  0.1 1 %g 0.1 0 10 %g %g /\n", km, qo, r);
    read(machine_line(1, 0, 101, 0, 0, 0, uel, 0), std::string("  5 0.4 -5 5 /\n") + line, 1e-6);
    ASSERT_EQ(DYN_STATUS, 0);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    AVR_VREF_STEP_ALL(2, step);
    lowest = 0.0;
    passtest::run(uel != 0 ? 60.0 : 10.0, [&](double t) {
      if (t <= 10.0) lowest = std::min(lowest, MACH_Q_NOW(1));
    });
    q = MACH_Q_NOW(1);
    p = MACH_P_NOW(1);
    v = BUS_VOLTAGE_MAGNITUDE(MAQ[1].BusIndex);
    x1 = uel != 0 ? TDS_YN()[UEL.at(1).FirstState] : 0.0;
    efd = TDS_YN()[REGT.at(1).FirstState];
    passtest::stop();
  };
  double q0 = 0, p0 = 0, v0 = 0, unused = 0, lowest0 = 0, lowest = 0;
  run(0, q0, p0, v0, unused, lowest0);
  double q = 0, p = 0, v = 0, x1 = 0;
  run(2, q, p, v, x1, lowest);
  const double edge = qo * v * v - std::sqrt(std::pow(r * v * v, 2) - p * p);
  // Without the limiter Q falls well past the edge within 10 s (and the
  // machine goes on to lose step); with it, x1 acts and Q stays close to
  // the edge.
  EXPECT_LT(lowest0, edge - 0.05);
  EXPECT_GT(x1, 0.01);
  const REGT_REC& e = REGT.at(1);
  const double u = (efd / ka - (e.Vref - e.Vc)) / km;
  EXPECT_NEAR(x1, km * u, 1e-5);
  // u = (D - r V^2) / V: Q below the edge by the matching distance.
  const double d = v * u + r * v * v;
  EXPECT_NEAR(q, qo * v * v - std::sqrt(d * d - p * p), 1e-5);
  EXPECT_LT(std::abs(q - edge), 0.02);
}

// UEL02 followed over time as the machine is drawn out of its circle: the
// distance u = |P + j(Q - Qo V^2)| / V - r V from the machine's power and
// voltage of the run, the lag Km/(1 + s Tm) with the washout feedback
// Kf s Tf/(1 + s Tf) of its own output, held between UELmin and UELmax,
// integrated separately.
TEST_F(ExcSmib, Uel02FollowsItsBlockDiagramWithThePowerAndVoltageOfTheRun) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double kf = 0.1, tf = 1.0, km = 20.0, tm = 0.1, umin = 0.0, umax = 10.0, qo = 0.0, r = 0.9;
  read(machine_line(1, 0, 101, 0, 0, 0, 2, 0), "  5 0.4 -5 5 /\n  0.1 1 20 0.1 0 10 0 0.9 /\n", 1e-6);
  ASSERT_EQ(DYN_STATUS, 0);
  start();
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  AVR_VREF_STEP_ALL(2, -0.04);
  std::vector<double> t{0.0}, p{MACH_P_NOW(1)}, q{MACH_Q_NOW(1)}, v{BUS_VOLTAGE_MAGNITUDE(MAQ[1].BusIndex)},
      vuel{REGT.at(1).Vuel};
  TDS_INTEG.hmax = 0.01;
  passtest::run(20.0, [&](double now) {
    t.push_back(now);
    p.push_back(MACH_P_NOW(1));
    q.push_back(MACH_Q_NOW(1));
    v.push_back(BUS_VOLTAGE_MAGNITUDE(MAQ[1].BusIndex));
    vuel.push_back(REGT.at(1).Vuel);
  });
  const auto at = [&](const std::vector<double>& y, double now) {
    const auto it = std::upper_bound(t.begin() + 1, t.end(), now);
    if (it == t.end()) return y.back();
    const std::size_t k = static_cast<std::size_t>(it - t.begin());
    const double w = std::clamp((now - t[k - 1]) / (t[k] - t[k - 1]), 0.0, 1.0);
    return (1.0 - w) * y[k - 1] + w * y[k];
  };
  const auto u_at = [&](double now) {
    const double vv = at(v, now);
    return std::hypot(at(p, now), at(q, now) - qo * vv * vv) / vv - r * vv;
  };
  ASSERT_LT(u_at(0.0), 0.0);  // inside the circle at the start
  // x1, x2 and the time; x1 starts held at UELmin with the feedback at rest.
  const rk4test::Curve ref(
      [&](const rk4test::State& x) {
        return rk4test::State{(km * (u_at(x[2]) - (kf * x[0] - x[1])) - x[0]) / tm, (kf * x[0] - x[1]) / tf, 1.0};
      },
      {umin, kf * umin, 0.0}, 20.0, 1e-4, {{0, umin, umax}});
  double worst = 0.0, worst_t = 0.0, top = 0.0;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const double want = ref.at(t[k], [](const rk4test::State& x) { return x[0]; });
    top = std::max(top, want);
    if (std::abs(vuel[k] - want) > worst) {
      worst = std::abs(vuel[k] - want);
      worst_t = t[k];
    }
  }
  EXPECT_GT(top, 0.02);  // the machine leaves the circle and the limiter acts
  EXPECT_LT(worst, 1e-2 * top) << "at t = " << worst_t;
}

// An under-excitation limiter whose circle the machine's (P, Q) already lies
// outside at the power-flow point acts from the first step (behind a
// high-value gate its signal takes over the field): the start says so, with
// the exciters' message for a control that starts at its limit. Inside the
// circle nothing is said. Inside or outside is worked from the hand-solved
// power flow: D = |P + j(Q - Qo V^2)| against r V^2.
TEST_F(ExcSmib, UnderExcitationLimiterActingAtTheStartIsReported) {
  const double p = s2.real(), q = s2.imag(), v = V2;
  for (const int type : {1, 2, 3}) {
    for (const double r : {0.5, 2.0}) {
      SCOPED_TRACE(std::to_string(type) + " r " + std::to_string(r));
      SetUp();
      const bool outside = std::hypot(p, q - 0.1 * v * v) > r * v * v;
      char line[120];
      std::snprintf(line, sizeof line, "  0.5 2 50 0.1 -10 10 0.1 %g /\n", r);
      read(machine_line(2, 0, 102, 0, 0, 0, type, 0), std::string("  50 0.05 0.02 0.5 /\n") + line);
      ASSERT_EQ(DYN_STATUS, 0);
      ui::MSGWIN_CLEAR();
      start();
      const std::string want = "Warning(UEL0" + std::to_string(type) + "): Control initialized at the limit. Bus:    102";
      EXPECT_EQ(bustest::message_seen(want), outside) << want;
      passtest::stop();
    }
  }
}

// The limiters' curves through their machine, recorded against values
// worked from the variables: UEL02's output, feedback, distance (from P, Q
// and V) and lag input; OEL01's output, current error and lead-lag output.
TEST_F(ExcSmib, LimiterCurvesResolveAndRecord) {
  read(machine_line(1, 0, 102, 0, 0, 0, 2, 1),
       std::string(kAvr01) + "\n  0.5 2 3 0.1 -10 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 4 1 -1 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const int u1 = UEL.at(1).FirstState, o1 = OEL.at(1).FirstState;
  TDS_YN()[u1] = -0.3;
  TDS_YN()[u1 + 1] = 0.05;
  TDS_YN()[o1] = 2.8;
  TDS_YN()[o1 + 1] = 0.2;
  TDS_YN()[o1 + 2] = -0.4;
  passtest::residuals();
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  struct Curve {
    int category, variable;
    const char* title;
  };
  const Curve curves[] = {
      {PLOT_CAT_UEL, 1, "UELout(p   102   #1"}, {PLOT_CAT_UEL, 2, "UEL1(pu)   102   #1"},
      {PLOT_CAT_UEL, 3, "UEL2(pu)   102   #1"}, {PLOT_CAT_UEL, 4, "UEL3(pu)   102   #1"},
      {PLOT_CAT_OEL, 1, "OELout(p   102   #1"}, {PLOT_CAT_OEL, 2, "OEL1(pu)   102   #1"},
      {PLOT_CAT_OEL, 3, "OEL2(pu)   102   #1"},
  };
  int number = 0;
  for (const Curve& c : curves) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = ++number;
    TRNDDEF_STAGED.category = c.category;
    TRNDDEF_STAGED.variable = c.variable;
    TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
    TRNDDEF_STAGED.id1 = "1 ";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = c.variable;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << number;
    EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), c.title) << number;
    TRNDDEF_APPEND_STAGED();
  }
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.5);
  // The machine's terminal power from the bus voltage and its current.
  const MAQ_REC& m = MAQ[1];
  const cplx v(TDS_VN()[3], TDS_VN()[4]);
  const double d = TDS_YN()[m.AnglePos], id = TDS_YN()[m.CurrentPos], iq = TDS_YN()[m.CurrentPos + 1];
  const cplx i = cplx(id, iq) * std::polar(1.0, d);
  const cplx s = v * std::conj(i);
  const double vm = std::abs(v);
  const double u = std::hypot(s.real(), s.imag() - 0.2 * vm * vm) / vm - 2.0 * vm;
  const double feedback = 0.5 * -0.3 - 0.05, e = 2.8 - m.Ifd, y = 0.25 * e + 0.2;
  const double want[] = {-0.3, feedback, u, u - feedback, -0.4, e, y};
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(TREND_SAMPLE(1, k), want[k - 1], 1e-6) << k;
  EXPECT_EQ(REGT.at(1).Vuel, -0.3);
  EXPECT_EQ(REGT.at(1).Voel, -0.4);
  // A machine without the limiter.
  UEL.at(1).Type = 0;
  ui::MSGWIN_CLEAR();
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = 9;
  TRNDDEF_STAGED.category = PLOT_CAT_UEL;
  TRNDDEF_STAGED.variable = 1;
  TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
  TRNDDEF_STAGED.id1 = "1 ";
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
  EXPECT_EQ(status, 6500);
  ASSERT_FALSE(bustest::messages().empty());
  EXPECT_EQ(bustest::messages()[0], "Warning(Plot): Curve    9 Under-excitation limiter not found at Bus    102");
}

}  // namespace
}  // namespace kelvora
