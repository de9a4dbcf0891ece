// Exciters and stabilisers on a machine against an infinite bus: data lines
// read, checked, written and read back; the dispatchers' refusals; a start
// at rest from the power flow; Jacobian rows against finite differences; the
// first-order response of AVR01 to a reference step; the damping PS01 adds
// to the electromechanical mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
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
#include "dynamics/modal/state_matrix.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/controllers/stabiliser_tables.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/machine_services.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "network/generator/gen.h"
#include "exc_smib.h"
#include "pass_run.h"

namespace kelvora {
namespace {

using exctest::cplx;
using exctest::ExcSmib;
using exctest::kAvr01;
using exctest::kSm02;
using exctest::machine_line;

// ------------------------------------------------------------------ data lines

TEST_F(ExcSmib, Avr01LinesAreReadAndChecked) {
  struct Case {
    const char* line;
    double ka, ta, lo, hi;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {" /", 50.0, 0.02, -5.0, 5.0, 0, nullptr},
      {"  40 /", 40.0, 0.02, -5.0, 5.0, 0, nullptr},
      {"  0 0.0005 -5 5 /", 1.0, 0.001, -5.0, 5.0, 6400, "Error(AVR01): Ka   invalid at Bus    102   . Changed to 1"},
      {"  30 0.0005 -5 5 /", 30.0, 0.001, -5.0, 5.0, 0,
       "Warning(AVR01): Ta   very small at Bus    102   . Default value assumed."},
      {"  30 -0.1 -5 5 /", 30.0, 0.001, -5.0, 5.0, 6400, "Error(AVR01): Ta   invalid at Bus   102   . Changed to default"},
      {"  30 0.1 1 -1 /", 30.0, 0.1, 1.0, -1.0, 6400, "Error(AVR01): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {"  30 0.1 2 1 /", 30.0, 0.1, 2.0, 1.0, 6400, "Error(AVR01): Integrator limits invalid at Bus    102   . Not fixed."},
      // More values than the type reads: the rest is ignored.
      {"  30 0.1 -4 4 7 8 9", 30.0, 0.1, -4.0, 4.0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    std::vector<std::string> lines;
    lines = testing_core::slave_lines([&] { read(machine_line(1, 0), std::string(c.line) + "\n"); });
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC& r = REGT.at(1);
    EXPECT_EQ(r.Type, 1);
    EXPECT_EQ(r.NStates, 1);
    EXPECT_EQ(r.Tag.trimmed(), "ST00");
    EXPECT_DOUBLE_EQ(r.P[1], c.ka);
    EXPECT_DOUBLE_EQ(r.P[2], c.ta);
    EXPECT_DOUBLE_EQ(r.P[3], c.lo);
    EXPECT_DOUBLE_EQ(r.P[4], c.hi);
    if (c.message != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << lines.size();
    }
  }
}

TEST_F(ExcSmib, AnUnreadableLineIsRefusedWithoutItsStabiliser) {
  const auto lines = testing_core::slave_lines([&] {
    read(machine_line(1, 1), "  50 abc -5 5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n");
  });
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Error(AVR01   ): Incorrect parameters for    102   . Check Format.");
  // The stabiliser read nothing: its record is still the empty one.
  EXPECT_EQ(PSS.temp.Type, 0);
}

TEST_F(ExcSmib, TypesThatAreNotBuiltOrDoNotExistAreRefusedByName) {
  struct Case {
    std::string line1;
    const char* message;
  };
  // Every exciter type of the family is built: only a code outside it is
  // refused.
  const Case cases[] = {
      {machine_line(28, 0), "Error(AVR     ): Specified model:  28, at bus    102   , does not exist."},
      {machine_line(1, 8), "Error(PSS     ): Specified model:   8, at bus    102   , does not exist."},
      {machine_line(1, 0, 102, 0, 0, 0, 4, 0), "Error(Lim.Sub.): Specified model:   4, at bus    102   , does not exist."},
      {machine_line(1, 0, 102, 0, 0, 0, 0, 3), "Error(Lim.Sobr): Specified model:   3, at bus    102   , does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    SetUp();
    const auto lines = testing_core::slave_lines([&] { read(c.line1, std::string(kAvr01) + "\n"); });
    EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
    // Codes outside the family get the does-not-exist message.
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == c.message; });
    EXPECT_TRUE(found) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(MACH_COUNT(), 0);
  }
}

// Write, read, write: the same text, the same values to the last written digit.
TEST_F(ExcSmib, LinesWriteReadAndWriteBackUnchanged) {
  struct Case {
    int pss;
    const char* lines;
  };
  const Case cases[] = {
      {0, "  123.45678912 0.0512345678 -4.2 6.123456789 /\n"},
      {0, "  2000000 0.3 -999999 9999999 /\n"},
      {1, "  50 0.05 -5 5 /\n  0.1512345 0.2212345 0.0151234 0.3912345 0.5012345 0.0112345 0 5.3312345 -0.1 0.1 3 /\n"},
      {1, "  50 0.05 -5 5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -7.25 -0.1 0.1 2 /\n"},
      {2, "  50 0.05 -5 5 /\n  0.3123456 0.0512345 0.2 0.4 0.1 0.02 0.5 0.3 0 3.25 4.5 5.125 6.75 -0.7 0.8 -0.1 0.1 /\n"},
      {3, "  50 0.05 -5 5 /\n  0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0 1.2345678 -2.5 -0.1 0.1 1 /\n"},
      // T5 as given, whatever is in effect; K and the cut-offs as reading
      // stores them.
      {4, "  50 0.05 -5 5 /\n  0.02 0.0001 0.01 0.00005 0.0123457 0.00002 0.3 0.05 0.2 0.4 0 0.5 -0.1 0.1 0 0 3 /\n"},
      {5, "  50 0.05 -5 5 /\n  3 102 5 101 5.25 -2.5 0.8 0 0 2.5 0.1 0.2 0.3 0.4 0.5 0 0.1 -0.1 0.05 0 /\n"},
      {6, "  50 0.05 -5 5 /\n  0.3123456 0.05 0.2 0.4 0.1 0.02 0.5 0.3 0 3.25 4.5 5 6 0.7 0.8 -0.1 0.1 5 4 /\n"},
      {7, "  50 0.05 -5 5 /\n  5 102 4 102 5.25 -2.5 0.8 0 0 2.5 0.1 0.2 0.3 0.4 0.5 0.6 0.1 -0.1 0 1.5 /\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    SetUp();
    read(machine_line(1, c.pss), c.lines);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC first = REGT.at(1);
    const PSS_REC pss_first = PSS.at(1);
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    std::string written = DYN_EDIT_LINE;
    if (c.pss != 0) {
      PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      written += "\n" + DYN_EDIT_LINE;
    }
    // Read it back as a fresh machine.
    SetUp();
    read(machine_line(1, c.pss), written + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(REGT.at(1).P[j], first.P[j], 5e-8) << j;
    for (int j = 1; j <= 24; ++j) EXPECT_NEAR(PSS.at(1).P[j], pss_first.P[j], 5e-8) << j;
    EXPECT_EQ(PSS.at(1).IWork1, pss_first.IWork1);
    EXPECT_EQ(PSS.at(1).IWork2, pss_first.IWork2);
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    std::string again = DYN_EDIT_LINE;
    if (c.pss != 0) {
      PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      again += "\n" + DYN_EDIT_LINE;
    }
    EXPECT_EQ(again, written);
  }
  // The layout of the written line: F15.7 with one blank, ended by " /".
  SetUp();
  read(machine_line(1, 0), " /\n");
  int arg = 0;
  AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
  EXPECT_EQ(DYN_EDIT_LINE, "     50.0000000       0.0200000      -5.0000000       5.0000000 /");
  EXPECT_EQ(DYN_EDIT_NF0, 4);
  EXPECT_EQ(TITL0[2].trimmed(), "Ta(s)>0");
  EXPECT_EQ(TITL0[5].trimmed(), "void");
}

// The data dialog's round: format a slot (mode -1), edit the line, apply it
// (mode -2). A line that reads replaces the slot's values after the checks;
// one that does not leaves the slot as it was.
TEST_F(ExcSmib, EditedLinesApplyToTheSlotOrLeaveIt) {
  read(machine_line(1, 1, 101, 0.01, 0.02, 0.03),
       std::string(kAvr01) + "\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  struct Case {
    bool stabiliser;
    const char* edited;
    int status;
    double p1;  // Ka or T1 afterwards (the cases follow one another on the slot)
  };
  const Case cases[] = {
      {false, "  80 0.1 /", 0, 80.0},         // the values after "/" stay
      {false, "  -3 0.1 -5 5 /", 6400, 1.0},  // checked as on reading
      {false, "  80 x /", 7000, 1.0},         // the slot keeps its values
      {true, "  0.3 /", 0, 0.3},
      {true, "  0.7 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 q /", 7000, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    const REGT_REC avr = REGT.at(1);
    const PSS_REC pss = PSS.at(1);
    int arg = -1;
    if (c.stabiliser) {
      PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      EXPECT_EQ(DYN_EDIT_NF0, 11);
      EXPECT_EQ(TITL0[11].trimmed(), "Type");
      EXPECT_EQ(TITL0[12].trimmed(), "void");
    } else {
      AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
      EXPECT_EQ(DYN_EDIT_NF0, 4);
    }
    EXPECT_EQ(arg, 0);
    DYN_SET_LINE(DYN_EDIT_LINE, c.edited);
    DYN_STATUS = 0;
    testing_core::slave_lines([&] {
      if (c.stabiliser) {
        PSS_MODEL_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
      } else {
        AVR_MODEL_RUN(DYN_MODE_EDIT_PARSE, 1, arg);
      }
    });
    EXPECT_EQ(DYN_STATUS, c.status);
    if (c.stabiliser) {
      EXPECT_DOUBLE_EQ(PSS.at(1).P[1], c.p1);
      EXPECT_DOUBLE_EQ(PSS.at(1).P[8], pss.P[8]);
      EXPECT_EQ(PSS.at(1).IWork1, pss.IWork1);
      // PS01 derives its cascade from the edited values.
      EXPECT_DOUBLE_EQ(PSS.at(1).P[25], PSS.at(1).P[1] / PSS.at(1).P[3]);
    } else {
      EXPECT_DOUBLE_EQ(REGT.at(1).P[1], c.p1);
      EXPECT_DOUBLE_EQ(REGT.at(1).Entered[1], c.p1);
      EXPECT_DOUBLE_EQ(REGT.at(1).P[3], avr.P[3]);
      EXPECT_EQ(REGT.at(1).Type, 1);
    }
  }
  // The transducer's editor line: Rc, Xc, Tr and the controlled bus.
  int arg = -1;
  TRANSD(DYN_MODE_EDIT_FORMAT, 1, arg, 0.0);
  EXPECT_EQ(DYN_EDIT_LINE, "      0.0100000       0.0200000       0.0300000    101 /");
  EXPECT_EQ(TITL0[4].trimmed(), "Cntrl Bus");
  // Its edited line: a value that is not finite does not read (a NaN lag
  // would make the measured voltage NaN); the record keeps its values.
  const struct {
    const char* edited;
    int status;
    double rc, xc, tr;
  } transducer_cases[] = {
      {"  nan 0.02 0.03 101 /", 7000, 0.01, 0.02, 0.03},
      {"  0.01 inf 0.03 /", 7000, 0.01, 0.02, 0.03},
      {"  0.01 0.02 -Infinity /", 7000, 0.01, 0.02, 0.03},
      {"  0.01 0.02 1e999 /", 7000, 0.01, 0.02, 0.03},
      {"  0.05 0.06 0.07 101 /", 0, 0.05, 0.06, 0.07},
  };
  for (const auto& c : transducer_cases) {
    SCOPED_TRACE(c.edited);
    DYN_SET_LINE(DYN_EDIT_LINE, c.edited);
    DYN_STATUS = 0;
    testing_core::slave_lines([&] { TRANSD(DYN_MODE_EDIT_PARSE, 1, arg, 0.0); });
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(1).Rc, c.rc);
    EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(1).Xc, c.xc);
    EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(1).Tr, c.tr);
  }
  // Plot lists: keyword in slot 0, the variable names after it.
  AVR_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, arg);
  EXPECT_EQ(arg, 4);
  EXPECT_EQ(TITL0[0].trimmed(), "AVR01");
  EXPECT_EQ(TITL0[4].trimmed(), "Ve");
  PSS_MODEL_RUN(DYN_MODE_PLOT_LIST, 1, arg);
  EXPECT_EQ(arg, 1);
  EXPECT_EQ(TITL0[0].trimmed(), "PS01");
  EXPECT_EQ(TITL0[1].trimmed(), "Pss(pu)");
}

TEST_F(ExcSmib, Ps01LinesAreReadAndChecked) {
  struct Case {
    const char* line;
    int status;
    double k1, gain, tw1, a1;
    int type;
  };
  const Case cases[] = {
      // Only T1..T4 given: the rest keeps the defaults, accelerating power.
      {"  0.15 0.22 0.015 0.39 /", 0, 5.33, 5.33, 1.5, 10.0, 2},
      // A gain of the wrong sign for its input is replaced by its opposite
      // (negative for electrical power, positive otherwise) and written so.
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5 -0.1 0.1 3 /", 0, -5.0, -5.0, 1.5, 10.0, 3},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -5 -0.1 0.1 1 /", 0, 5.0, 5.0, 1.5, 10.0, 1},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -5 -0.1 0.1 2 /", 0, 5.0, 5.0, 1.5, 10.0, 2},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -5 -0.1 0.1 3 /", 0, -5.0, -5.0, 1.5, 10.0, 3},
      // Tw 0: 30 s in effect; T3 0: the first lead-lag passes its input.
      {"  0.15 0.22 0 0.39 0.5 0.011 0 5 -0.1 0.1 1 /", 0, 5.0, 5.0, 30.0, 0.0, 1},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 -1 5 -0.1 0.1 1 /", 6400, 5.0, 5.0, 0.001, 10.0, 1},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5 0.1 0.05 1 /", 6400, 5.0, 5.0, 1.5, 10.0, 1},
      {"  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5 -0.1 0.1 4 /", 6500, 5.0, 5.0, 1.5, 10.0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(1, 1), std::string(kAvr01) + "\n" + c.line + "\n");
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    const PSS_REC& r = PSS.at(1);
    EXPECT_EQ(r.Type, 1);
    EXPECT_EQ(r.NStates, 5);
    EXPECT_EQ(r.IWork1, c.type);
    EXPECT_DOUBLE_EQ(r.P[8], c.k1);
    EXPECT_DOUBLE_EQ(r.P[12], c.gain);
    EXPECT_DOUBLE_EQ(r.P[11], c.tw1);
    EXPECT_DOUBLE_EQ(r.P[25], c.a1);
    EXPECT_DOUBLE_EQ(r.P[31], r.P[25] * r.P[27] * c.gain);
    // The row text carries K1 as the simulation uses it.
    int arg = 0;
    PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    const std::string written = DYN_EDIT_LINE;
    std::istringstream row(written);
    double field = 0.0;
    for (int i = 0; i < 8; ++i) row >> field;
    EXPECT_DOUBLE_EQ(field, c.k1) << written;
  }
  // The sign rule is the reading's: a gain set by number afterwards (the
  // test bench's sweep) runs as set, whatever its sign.
  SetUp();
  read(machine_line(1, 1), std::string(kAvr01) + "\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5 -0.1 0.1 1 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  PSS_PARAM_SET(1, 8, -5.0);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_DOUBLE_EQ(PSS.at(1).P[8], -5.0);
  EXPECT_DOUBLE_EQ(PSS.at(1).P[12], -5.0);
  // A line shorter than the list must end with "/".
  SetUp();
  read(machine_line(1, 1), std::string(kAvr01) + "\n  0.15 0.22 0.015\n");
  EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
}

// The machine framework copies a machine with its controllers (the copy's
// transducer measures the copy's controlled bus) and shifts the controller
// records with the machines when one is deleted.
TEST_F(ExcSmib, ControllersFollowTheirMachineWhenCopiedOrDeleted) {
  read(machine_line(1, 1, 102, 0.01, 0.02, 0.03),
       "  77 0.1 -4 4 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  MACH_DUPLICATE_SLOT(1, EXTNUM{101, 0}, EXTNUM{101, 0});
  ASSERT_EQ(MACH_COUNT(), 2);
  EXPECT_EQ(REGT.at(2).Type, 1);
  EXPECT_DOUBLE_EQ(REGT.at(2).P[1], 77.0);
  EXPECT_EQ(PSS.at(2).Type, 1);
  EXPECT_EQ(PSS.at(2).IWork1, 3);
  EXPECT_EQ(TRANSD_TABLE.at(2).CtrlBus, (EXTNUM{101, 0}));
  EXPECT_EQ(TRANSD_TABLE.at(1).CtrlBus, (EXTNUM{102, 0}));
  EXPECT_DOUBLE_EQ(TRANSD_TABLE.at(2).Tr, 0.03);
  EXPECT_EQ(MACH_STATE_TOTAL(2), MACH_STATE_TOTAL(1));
  // The copy's own values, then the first machine goes: slot 1 is the copy.
  REGT.at(2).Entered[1] = REGT.at(2).P[1] = 66.0;
  MACH_DELETE(EXTNUM{102, 0}, 1);
  ASSERT_EQ(MACH_COUNT(), 1);
  EXPECT_EQ(MAQ[1].Bus, (EXTNUM{101, 0}));
  EXPECT_DOUBLE_EQ(REGT.at(1).P[1], 66.0);
  EXPECT_EQ(TRANSD_TABLE.at(1).CtrlBus, (EXTNUM{101, 0}));
  EXPECT_EQ(PSS.at(1).Type, 1);
  EXPECT_EQ(REGT.at(2).Type, 0);
  EXPECT_EQ(PSS.at(2).Type, 0);
}

// A copy takes the stabiliser and limiters of the machine it copies, whatever
// the machine line read last carried: here the last line has no stabiliser,
// and the copy of the first machine keeps its PS01.
TEST_F(ExcSmib, ACopyKeepsItsSourcesStabiliserWhateverTheLastLineRead) {
  read(machine_line(1, 1), std::string(kAvr01) + "\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n");
  ASSERT_EQ(DYN_STATUS, 0);
  std::string second = machine_line(1, 0);
  second.replace(second.rfind(" 1 xx xx"), 8, " 2 xx xx");
  passtest::read_record(SM02_TYPE, second + "\n" + kSm02 + "\n" + kAvr01 + "\n");
  ASSERT_EQ(DYN_STATUS, 0);
  ASSERT_EQ(MACH_COUNT(), 2);
  ASSERT_EQ(PSS.at(2).Type, 0);
  MACH_DUPLICATE_SLOT(1, EXTNUM{101, 0}, EXTNUM{101, 0});
  ASSERT_EQ(MACH_COUNT(), 3);
  EXPECT_EQ(PSS.at(3).Type, 1);
  EXPECT_EQ(PSS.at(3).IWork1, 3);
  EXPECT_EQ(MACH_STATE_TOTAL(3), MACH_STATE_TOTAL(1));
}

// ------------------------------------------------------------------ simulation

struct SimCase {
  const char* name;
  int pss;
  int ctrl;
  double rc, xc, tr;
  const char* controllers;
  int avr = 1;
  int uel = 0, oel = 0;
};

const SimCase kSim[] = {
    {"Avr01", 0, 102, 0, 0, 0, "  50 0.05 -5 5 /\n"},
    {"Avr01Lag", 0, 102, 0, 0, 0.02, "  50 0.05 -5 5 /\n"},
    {"Avr01Compensated", 0, 102, 0.01, 0.05, 0, "  50 0.05 -5 5 /\n"},
    {"Avr01RemoteBusWithLag", 0, 101, 0, 0.02, 0.02, "  50 0.05 -5 5 /\n"},
    {"Ps01Speed", 1, 102, 0, 0, 0.02,
     "  50 0.05 -5 5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n"},
    {"Ps01AcceleratingPower", 1, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n"},
    {"Ps01ElectricalPower", 1, 102, 0.01, 0.05, 0,
     "  50 0.05 -5 5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 -5.33 -0.1 0.1 3 /\n"},
    {"Ps01AlgebraicStages", 1, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  0.15 0.22 0 0.39 0 0 0 5.33 -0.1 0.1 2 /\n"},
    {"Avr02", 0, 102, 0, 0, 0, "  50 0.05 0.02 0.5 /\n", 2},
    {"Avr02CompensatedWithLag", 0, 102, 0.01, 0.05, 0.02, "  50 0.05 0.02 0.5 /\n", 2},
    // Tf 0: the feedback state is algebraic.
    {"Avr02AlgebraicFeedback", 0, 101, 0, 0.02, 0, "  50 0.05 0.02 0 /\n", 2},
    {"Avr02WithStabiliser", 1, 102, 0, 0, 0,
     "  50 0.05 0.02 0.5 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 2},
    {"Avr03", 0, 102, 0, 0, 0, "  50 0.05 0.5 2 0.2 0.1 /\n", 3},
    // Tc = Tb = 0: the first lead-lag passes its input.
    {"Avr03OneLeadLagWithLag", 0, 102, 0.01, 0.05, 0.02, "  50 0.05 0 0 0.2 0.1 /\n", 3},
    {"Avr03WithStabiliser", 1, 101, 0, 0.02, 0.02,
     "  50 0.05 0.5 2 0.2 0.1 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", 3},
    // Ke 0: chosen at the start so that the regulator starts at 0.
    {"Avr04", 0, 102, 0, 0, 0, " /\n", 4},
    {"Avr04SaturatedWithLeadLags", 0, 102, 0.01, 0.05, 0.02,
     "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 0.4 0.2 0.1 /\n", 4},
    // Both lags 0: the lead-lags are bypassed and their states algebraic.
    {"Avr04AlgebraicLeadLags", 0, 101, 0, 0.02, 0, "  50 0.06 1 0.5 0.5 0 0.1 1 -10 10 1.5 0.05 3 0.4 0.2 0 /\n",
     4},
    {"Avr04WithStabiliser", 1, 102, 0, 0, 0.02,
     "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 0.4 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n",
     4},
    {"Avr05", 0, 102, 0, 0, 0, " /\n", 5},
    {"Avr05CompensatedWithLag", 0, 102, 0.01, 0.05, 0.02, "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 /\n", 5},
    // Te 0: the field voltage is algebraic.
    {"Avr05AlgebraicExciter", 1, 101, 0, 0.02, 0,
     "  50 0.05 1 0 0.5 2 0.1 1 0.05 1.2 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", 5},
    {"Avr06", 0, 102, 0, 0, 0, " /\n", 6},
    // A discharge path: x3 = -0.5 Ifd, which follows the field current.
    {"Avr06DischargePathCompensatedWithLag", 0, 102, 0.01, 0.05, 0.02, "  50 0.05 0.5 2 -2 2 -5 6 0.02 0.5 /\n", 6},
    {"Avr06WithStabiliser", 1, 101, 0, 0.02, 0,
     "  50 0.05 0.5 2 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n", 6},
    {"Avr07", 0, 102, 0, 0, 0, " /\n", 7},
    // Ta 0: the regulator output is algebraic.
    {"Avr07AlgebraicRegulatorCompensatedWithLag", 0, 102, 0.01, 0.05, 0.02, "  50 0 1 2 -5 6 -5 6 0.5 2 0.1 /\n", 7},
    {"Avr07WithStabiliser", 1, 101, 0, 0.02, 0.02,
     "  50 0.02 1 2 -5 6 -5 6 0.5 2 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 7},
    {"Avr08", 0, 102, 0, 0, 0, " /\n", 8},
    // Ke 0: chosen at the start.
    {"Avr08DerivedKeCompensatedWithLag", 0, 102, 0.01, 0.05, 0.02,
     "  2 0.5 100 0.02 15 -15 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 /\n", 8},
    // Kf 0 and Tf 0: no rate feedback, its state algebraic.
    {"Avr08WithoutRateFeedback", 1, 101, 0, 0.02, 0,
     "  2 0.5 100 0.02 15 -15 0.8 0 0 0.2 0.38 1 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n",
     8},
    // The same saturation output at both voltages: no curve passes through
    // both points, so the exciter runs without saturation.
    {"Avr08EqualSaturationOutputs", 0, 102, 0, 0, 0,
     "  2 0.5 100 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 3.14 0.05 4.18 0.05 /\n", 8},
    // Saturation outputs of opposite signs fit no curve: the exciter runs
    // without saturation, quadratic and exponential form alike.
    {"Avr08OppositeSignSaturationOutputs", 0, 102, 0, 0, 0,
     "  2 0.5 100 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 3.14 -0.05 4.18 0.1 /\n", 8},
    {"Avr04OppositeSignSaturationOutputs", 0, 102, 0, 0, 0,
     "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 -0.4 0.2 0.1 /\n", 4},
    {"Avr09", 0, 102, 0, 0, 0, " /\n", 9},
    // Tb 0: the lead-lag passes its input; Ke 0: chosen at the start.
    {"Avr09DerivedKeCompensatedWithLag", 0, 102, 0.01, 0.05, 0.02,
     "  0 0.5 100 0.02 20 -20 25 100 -100 0.6 40 1 0.03 1 0.28 0.35 0 /\n", 9},
    {"Avr09WithStabiliser", 1, 101, 0, 0.02, 0,
     "  2 0.5 100 0.02 8 -8 25 100 -100 0.6 4.4 1 0.03 0 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n",
     9},
    {"Avr10", 0, 102, 0, 0, 0, " /\n", 10},
    // Efd above Efdn: the feedback's slope is Kn.
    {"Avr10UpperFeedbackSlopeCompensatedWithLag", 0, 102, 0.01, 0.05, 0.02,
     "  2 0.5 50 0.02 1 -1 1.2 0.1 3.77 0.14 1 0.05 1.0 /\n", 10},
    {"Avr10WithStabiliser", 1, 101, 0, 0.02, 0,
     "  2 0.5 50 0.02 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n", 10},
    // A lead-lag and the rate feedback in use.
    {"Avr11", 0, 102, 0, 0, 0, "  100 -100 1 10 50 0.05 10 -10 0.038 0.05 1 /\n", 11},
    {"Avr11Compensated", 0, 102, 0.01, 0.05, 0.02, "  0.5 -0.5 2 0.5 30 0 8 -8 0.1 0.1 0.5 /\n", 11},
    {"Avr11WithStabiliser", 1, 102, 0, 0, 0,
     "  /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 11},
    // Defaults: saturation, Ke worked out at the start.
    {"Avr12", 0, 102, 0, 0, 0, " /\n", 12},
    {"Avr12RemoteBusWithLag", 0, 101, 0, 0.02, 0.02, "  40 0.05 5 -5 1 0.4 0.05 0.8 3.5 0.2 4.5 0.5 /\n", 12},
    // A lead ahead of the regulator; a lead-lag without lag (algebraic).
    {"Avr13", 0, 102, 0, 0, 0, "  100 0.02 0.5 2 14 -14 1 1.3 0.02 0.6 1.2 2.3 0.1 3.1 0.33 10000 -10000 /\n", 13},
    {"Avr13AlgebraicLeadLag", 0, 102, 0.01, 0.05, 0.02, "  100 0.02 0 1 14 -14 1 0 0.02 0.6 0 0 0 0 0 /\n", 13},
    {"Avr14", 0, 102, 0, 0, 0, " /\n", 14},
    {"Avr14LeadLagWithStabiliser", 1, 102, 0.01, 0.05, 0.02,
     "  120 0.15 1 0 1 0.5 0.05 1 4.88 8 1.82 3 0.5 2 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n",
     14},
    {"Avr15", 0, 102, 0, 0, 0, " /\n", 15},
    {"Avr15WithStabiliser", 1, 102, 0, 0, 0.02,
     "  /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 15},
    {"Avr16", 0, 102, 0, 0, 0, " /\n", 16},
    {"Avr16RateFeedback", 0, 102, 0.01, 0.05, 0, "  10 -10 0.5 2 1 0.1 200 0.02 6 -5 6 -5 0.038 0.05 1 /\n", 16},
    {"Avr17", 0, 102, 0, 0, 0, " /\n", 17},
    {"Avr17LeadLag", 0, 101, 0, 0.02, 0.02,
     "  2 0.5 200 0.02 8 -8 25 100 -100 0.6 20 1 0.03 1 0.28 0.35 1 4.4 0 0 0 0 /\n", 17},
    {"Avr18", 0, 102, 0, 0, 0, "  50 2 0.5 0.3 1 6 -6 6 -6 1 /\n", 18},
    {"Avr18SignalsBypassTheRegulator", 1, 102, 0, 0, 0.02,
     "  100 1 1 1 1 6 -6 6 -6 0 /\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 18},
    {"Avr19", 0, 102, 0, 0, 0, " /\n", 19},
    {"Avr19RateFeedback", 0, 102, 0.01, 0.05, 0.02, "  20 0.05 5 -1 1.4 1 4.5 0.27 3 0.07 0.05 1 /\n", 19},
    {"Avr20", 0, 102, 0, 0, 0, "  120 0.15 3 -3 1 0.5 0.05 1 1 0.5 0.2 3 1 1 /\n", 20},
    {"Avr21", 0, 102, 0, 0, 0, " /\n", 21},
    // Ke derived, both lead-lags active, stabiliser and transducer lag.
    {"Avr21FullLoop", 1, 102, 0, 0, 0.02,
     "  10 1 400 0.02 15 -15 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 6 -5 0.3 1.2 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 21},
    // Kf and Tf 0: no rate feedback, z2 algebraic; compensated remote bus.
    {"Avr21NoRateFeedback", 0, 101, 0.01, 0.05, 0,
     "  2 0.5 150 0.05 15 -15 0.5 0 0 0.3 0.5 1 /\n", 21},
    {"Avr22", 0, 102, 0, 0, 0, " /\n", 22},
    {"Avr22FullLoop", 1, 102, 0.01, 0.05, 0.02,
     "  10 1 400 0.02 15 -15 0.8 0.05 1.5 0.2 0.38 0 4.18 0.1 3.14 0.03 6 -5 0.3 1.2 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", 22},
    {"Avr23", 0, 102, 0, 0, 0, " /\n", 23},
    // Ke derived, Kf 0 with Tf 0 (algebraic feedback state), stabiliser.
    {"Avr23NoRateFeedback", 1, 101, 0.01, 0.05, 0.02, "  80 3 0.6 0 0 0.25 0.4 0 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 23},
    {"Avr24", 0, 102, 0, 0, 0, " /\n", 24},
    // A pure lag (Tc 0), Ke derived, stabiliser on accelerating power.
    {"Avr24LagAndStabiliser", 1, 102, 0.01, 0.05, 0.02, "  0.5 0 40 1 15 -15 0.6 0.25 0.4 0 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", 24},
    {"Avr25", 0, 102, 0, 0, 0, " /\n", 25},
    // Td 0: the derivative state is algebraic.
    {"Avr25AlgebraicDerivative", 1, 101, 0, 0.02, 0.02, "  0.01 0 3 30 15 -15 0.6 0.25 0.4 0 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n", 25},
    {"Avr26", 0, 102, 0, 0, 0, " /\n", 26},
    {"Avr26CompensatedWithStabiliser", 1, 102, 0.01, 0.05, 0.02, "  0.3 -0.3 15 1.2 0.8 10 0.3 1.5 -0.5 0.8 5 1.5 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 3 /\n", 26},
    {"Avr27", 0, 102, 0, 0, 0, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 /\n", 27},
    // Tb 0 (first lead-lag bypassed), both lead-lags otherwise active.
    {"Avr27LeadLagsAndStabiliser", 1, 101, 0.01, 0.05, 0.02,
     "  40 0.05 0.8 0.4 0.5 0 0.08 0.7 -10 10 4.75 0.1 6.24 1.14 0.4 1.6 /\n"
     "  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 2 /\n", 27},
    {"Ps02", 2, 102, 0.01, 0.05, 0.02,
     "  50 0.05 -5 5 /\n  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1 /\n"},
    {"Ps02DefaultsAlgebraicLags", 2, 102, 0, 0, 0, "  50 0.05 -5 5 /\n  0.31 0.01 0.31 0.31 0 0 0 0 0 0 0 0 8 1 1 /\n"},
    {"Ps03AcceleratingPower", 3, 102, 0, 0, 0.02,
     "  50 0.05 -5 5 /\n  0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 3 1.5 2.5 -0.1 0.1 0 /\n"},
    {"Ps03ElectricalPowerAlgebraicPaths", 3, 102, 0.01, 0.05, 0,
     "  50 0.05 -5 5 /\n  0 0 0.3 0.4 0.5 0.6 0.7 0.8 3 -1.5 2.5 -0.1 0.1 1 /\n"},
    {"Ps04SpeedBothQuadratics", 4, 102, 0, 0, 0.02,
     "  50 0.05 -5 5 /\n  0.02 0.0001 0.01 0.00005 0.01 0.00002 0.3 0.05 0.2 0.4 2 8 -0.1 0.1 1.2 0.8 1 /\n"},
    {"Ps04ElectricalPowerSecondQuadraticOnly", 4, 102, 0.01, 0.05, 0,
     "  50 0.05 -5 5 /\n  0 0 0.01 0.0001 0.005 0 0.3 0.05 0.2 0.4 0 0.5 -0.1 0.1 0 0 3 /\n"},
    {"Ps04AcceleratingPowerNoFilter", 4, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  0 0 0.02 0 0 0 0.31 0.01 0.31 0.31 2.1 8 -0.1 0.1 0 0 4 /\n"},
    {"Ps05SpeedAndElectricalPower", 5, 102, 0, 0, 0.02,
     "  50 0.05 -5 5 /\n  1 102 3 102 8 0.5 0.05 0.1 2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 /\n"},
    {"Ps05AcceleratingPowerAndVoltageAlgebraic", 5, 101, 0.01, 0.05, 0,
     "  50 0.05 -5 5 /\n  4 102 5 102 2 -0.5 0 0 0 0 0 0 0.2 0 0.6 0 0.1 -0.1 /\n"},
    {"Ps06VoltageAndAcceleratingPower", 6, 101, 0.01, 0.05, 0.02,
     "  50 0.05 -5 5 /\n  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 -2 0.7 0.8 -0.1 0.1 5 4 /\n"},
    {"Ps06PowerAndNothingAlgebraicLags", 6, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  0.31 0.01 0.31 0.31 0 0 0 0 0 0 0 0 -8 1 1 -0.1 0.1 3 0 /\n"},
    {"Ps07VoltageAndSpeed", 7, 101, 0.01, 0.05, 0.02,
     "  50 0.05 -5 5 /\n  5 102 1 102 -0.5 4 0.05 0.1 2 2.5 0.3 0.05 0.2 0.4 0.6 0.7 0.1 -0.1 1.2 0.8 /\n"},
    {"Ps07PowerAndAcceleratingPowerAlgebraicLags", 7, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  3 102 4 102 2 1 0 0 0 0 0 0 0 0 0 0 0.1 -0.1 /\n"},
    {"Ps04TerminalVoltage", 4, 101, 0, 0.02, 0.02,
     "  50 0.05 -5 5 /\n  0.02 0.0001 0 0 0 0 0.3 0.05 0.2 0.4 2 -1 -0.1 0.1 0 0 5 /\n"},
    // The machine's (P, Q) lies inside the limiters' circles: the under-
    // excitation limiters start held at 0, the over-excitation limiters' field
    // current is below the pickup.
    {"Uel01", 0, 102, 0, 0, 0, "  50 0.05 -5 5 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 1, 1, 0},
    {"Uel02", 0, 102, 0, 0, 0.02, "  50 0.05 -5 5 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 1, 2, 0},
    {"Uel02AlgebraicLag", 0, 102, 0.01, 0.05, 0, "  50 0.05 -5 5 /\n  0.5 2 3 0 0 10 0.2 2 /\n", 1, 2, 0},
    {"Uel03", 0, 102, 0, 0, 0, "  50 0.05 -5 5 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 1, 3, 0},
    {"Oel01", 0, 102, 0, 0, 0, "  50 0.05 -5 5 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 1, 0, 1},
    {"Oel02", 0, 102, 0, 0, 0, "  50 0.05 -5 5 /\n  150 90 /\n", 1, 0, 2},
    {"Ps02Uel02Oel01", 2, 102, 0, 0, 0,
     "  50 0.05 -5 5 /\n  0.3 0.05 0.2 0.4 0.1 0.02 0.5 0.3 2 3 4 5 6 0.7 0.8 -0.1 0.1 /\n"
     "  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n",
     1, 2, 1},
    // Both limiters behind the gates of an exciter (low-value gate for Voel),
    // and the UEL behind the high-value gate of one without it.
    {"Avr21Uel02Oel01", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 21, 2,
     1},
    {"Avr24Uel03Oel02", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  150 90 /\n", 24, 3, 2},
    // The limiters behind the gates of the types 2 to 10 (high-value gate only
    // in types 4, 5, 6 and 10).
    {"Avr02Uel02Oel01", 0, 102, 0, 0, 0,
     "  50 0.05 0.02 0.5 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 2, 2, 1},
    {"Avr03Uel03Oel02", 0, 102, 0, 0, 0,
     "  50 0.05 0.5 2 0.2 0.1 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  150 90 /\n", 3, 3, 2},
    {"Avr04Uel02", 0, 102, 0, 0, 0,
     " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 4, 2, 0},
    {"Avr05Uel03", 0, 102, 0, 0, 0,
     "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 5, 3, 0},
    {"Avr06Uel02", 0, 102, 0, 0, 0,
     "  50 0.05 0.5 2 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 6, 2, 0},
    {"Avr07Uel02Oel01", 0, 102, 0, 0, 0,
     "  50 0.02 1 2 -5 6 -5 6 0.5 2 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 7, 2, 1},
    {"Avr08Uel03Oel02", 0, 102, 0, 0, 0,
     " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  150 90 /\n", 8, 3, 2},
    {"Avr09Uel02Oel01", 0, 102, 0, 0, 0,
     " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 9, 2, 1},
    {"Avr10Uel03", 0, 102, 0, 0, 0,
     " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n", 10, 3, 0},
    {"Avr22Uel03Oel02", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  150 90 /\n", 22, 3, 2},
    {"Avr23Uel02Oel01", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 23, 2,
     1},
    {"Avr25Uel02Oel01", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 25, 2,
     1},
    // At the summing point of the compound-source exciter.
    {"Avr26Uel03Oel02", 0, 102, 0, 0, 0, " /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  150 90 /\n", 26, 3, 2},
    {"Avr27Uel02Oel01", 0, 102, 0, 0, 0,
     "  50 0.06 1 0.5 1 1 0.1 1 -10 10 /\n  0.5 2 3 0.1 0 10 0.2 2 /\n  2.5 3 2.6 0.5 10 0.1 1 0.2 -1 /\n", 27, 2, 1},
};

class ExcSim : public ExcSmib, public ::testing::WithParamInterface<SimCase> {
 protected:
  void SetUp() override {
    ExcSmib::SetUp();
    PRM_TDS_REMOTE_CONTROL = true;
    const SimCase& c = GetParam();
    read(machine_line(c.avr, c.pss, c.ctrl, c.rc, c.xc, c.tr, c.uel, c.oel), c.controllers);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
  }
};

TEST_P(ExcSim, StartsAtRestAtThePowerFlowPoint) {
  const SimCase& c = GetParam();
  const MAQ_REC& m = MAQ[1];
  const REGT_REC& r = REGT.at(1);
  // Positions: machine, transducer, exciter, stabiliser.
  EXPECT_EQ(r.FirstState, m.FirstState + m.NStates + (c.tr > 0 ? 1 : 0));
  EXPECT_EQ(TDS_VAR_COUNT(), 2 + MACH_STATE_TOTAL(1));
  passtest::residuals();
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_NEAR(TDS.F[i], 0.0, 1e-9) << i;
  for (int k = 1; k <= 2; ++k) EXPECT_NEAR(std::hypot(TDS.HR[k], TDS.HI[k]), 0.0, 1e-9) << k;
  // The measured voltage by hand: the bus voltage, plus (Rc + jXc) I when
  // compensated (machine base = system base here).
  const cplx i2 = std::conj(s2 / v2);
  const cplx vbus = c.ctrl == 101 ? v1 : v2;
  const double vc = std::abs(vbus + cplx(c.rc, c.xc) * i2);
  EXPECT_NEAR(r.Vc, vc, 1e-9);
  if (c.avr == 1) {
    EXPECT_NEAR(TDS_YN()[r.FirstState], m.Efd, 1e-12);
    EXPECT_NEAR(r.Vref, m.Efd / 50.0 + vc, 1e-12);
  }
  if (c.pss != 0) {
    const PSS_REC& p = PSS.at(1);
    const double pe = s2.real() + 0.003 * std::norm(i2);
    if (p.Type == 1) {
      // Electrical power input: the washout state starts at kb Pe.
      EXPECT_NEAR(TDS_YN()[p.FirstState], p.IWork1 == 3 ? pe : 0.0, 1e-9);
    } else if (p.Type == 2) {
      // The first power washout holds the power, the first speed washout 1.
      EXPECT_NEAR(TDS_YN()[p.FirstState + 8], pe, 1e-9);
      EXPECT_NEAR(TDS_YN()[p.FirstState + 11], 1.0, 1e-12);
    } else if (p.Type == 3) {
      // The power path and the washout state start at K1 times the power.
      EXPECT_NEAR(TDS_YN()[p.FirstState + 1], p.IWork1 == 1 ? p.P[10] * pe : 0.0, 1e-9);
      EXPECT_NEAR(TDS_YN()[p.FirstState + 2], TDS_YN()[p.FirstState + 1], 1e-12);
    }
    EXPECT_EQ(p.FirstState, r.FirstState + r.NStates);
    EXPECT_EQ(r.Vs, 0.0);
  }
}

TEST_P(ExcSim, JacobianMatchesFiniteDifferences) {
  // At a bound a limited residual is not differentiable (it holds the
  // variable there): the differences are taken with every limited variable
  // just inside its bounds.
  auto inside_bounds = [] {
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) {
      const TdsVar& v = TDS.Y[i];
      if (v.limited != 0) TDS_YN()[i] = std::clamp(TDS_YN()[i], v.lower + 1e-3, v.upper - 1e-3);
    }
    passtest::residuals();
  };
  // AVR18 hands the machine its bypassed signals as its own last pass stored
  // them: its differences are taken with the signals stored at each point.
  const int passes = GetParam().avr == 18 ? 2 : 1;
  inside_bounds();
  passtest::expect_jacobian_matches_differences(3e-6, {}, {}, {}, passes);
  // Away from the equilibrium: every variable and both bus voltages moved.
  for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS_YN()[i] += 0.01 * ((i % 3) - 1) + 0.003;
  TDS_VN()[3] += 0.02;
  TDS_VN()[4] -= 0.03;
  inside_bounds();
  passtest::expect_jacobian_matches_differences(3e-6, {}, {}, {}, passes);
}

TEST_P(ExcSim, FiveSecondsWithoutAnEventStayFlat) {
  const auto r = passtest::run(5.0);
  EXPECT_NEAR(r.t, 5.0, 1e-9);
  EXPECT_LT(r.drift, 1e-6);
}

// A parameter the test bench's sweep stores acts as the same value read
// from the data line: whatever an exciter or a stabiliser derives from its
// parameters is derived again at every start, so the start (values,
// residuals, rows) matches that of a line that carried the value.
TEST_P(ExcSim, ASweptParameterStartsAsTheSameValueRead) {
  const ExcModel* md = EXC_MODEL_OF(GetParam().avr);
  ASSERT_NE(md, nullptr);
  const REGT_REC exciter = REGT.at(1);
  passtest::SweptController avr;
  avr.count = std::min<int>(static_cast<int>(md->params.size()), EXC_PARAMS);
  avr.saved_value = [&](int j) { return exciter.P[static_cast<std::size_t>(j)]; };
  avr.restore = [&] { REGT.at(1) = exciter; };
  avr.set = [](int j, double v) { AVR_PARAM_SET(1, j, v); };
  avr.reread = [] {
    const auto entered = REGT.at(1).Entered;
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    DYN_STATUS = 0;
    testing_core::slave_lines([&] { AVR_MODEL_RUN(DYN_MODE_EDIT_PARSE, 1, arg); });
    return DYN_STATUS == 0 && REGT.at(1).Entered == entered;
  };
  avr.restart = [&] {
    passtest::stop();
    start();
  };
  EXPECT_GT(passtest::expect_swept_starts_as_read(avr), 0);
  if (GetParam().pss == 0) return;
  const PSS_REC stabiliser = PSS.at(1);
  passtest::SweptController pss = avr;
  pss.count = 24;
  pss.saved_value = [&](int j) { return stabiliser.P[static_cast<std::size_t>(j)]; };
  pss.restore = [&] { PSS.at(1) = stabiliser; };
  pss.set = [](int j, double v) { PSS_PARAM_SET(1, j, v); };
  pss.reread = [&] {
    const PSS_REC before = PSS.at(1);
    int arg = 0;
    PSS_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    DYN_STATUS = 0;
    testing_core::slave_lines([&] { PSS_MODEL_RUN(DYN_MODE_EDIT_PARSE, 1, arg); });
    return DYN_STATUS == 0 && std::equal(before.P.begin(), before.P.begin() + 25, PSS.at(1).P.begin()) &&
           !std::equal(before.P.begin(), before.P.begin() + 25, stabiliser.P.begin());
  };
  EXPECT_GT(passtest::expect_swept_starts_as_read(pss), 0);
}

INSTANTIATE_TEST_SUITE_P(Controllers, ExcSim, ::testing::ValuesIn(kSim),
                         [](const auto& info) { return std::string(info.param.name); });

// Without remote control the transducer measures the machine's own terminal,
// uncompensated, whatever controlled bus and Rc, Xc the machine line gives.
TEST_F(ExcSmib, WithoutRemoteControlTheTerminalIsMeasured) {
  PRM_TDS_REMOTE_CONTROL = false;
  read(machine_line(1, 0, 101, 0.01, 0.05, 0.0), std::string(kAvr01) + "\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const TRANSD_REC& t = TRANSD_TABLE.at(1);
  EXPECT_EQ(t.CtrlBus, (EXTNUM{102, 0}));
  EXPECT_EQ(t.RcSys, 0.0);
  EXPECT_EQ(t.XcSys, 0.0);
  EXPECT_NEAR(REGT.at(1).Vc, std::abs(v2), 1e-12);
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  passtest::expect_jacobian_matches_differences(3e-6);
}

// Efd outside its limits at the start is clamped and held; its row is then
// empty and its residual 0 while the error pushes outward.
TEST_F(ExcSmib, Avr01StartsAtTheNearerLimitAndHoldsThere) {
  double efd_pf = 0.0;  // the machine's field voltage at the power-flow point
  struct Case {
    const char* line;
    bool held;
  };
  for (const Case c : {Case{"  50 0.05 -5 5 /", false}, Case{"  50 0.05 -5 1.2 /", true}}) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(1, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const REGT_REC& r = REGT.at(1);
    const int first = r.FirstState;
    if (!c.held) efd_pf = MAQ[1].Efd;
    ASSERT_GT(efd_pf, 1.2);
    const double efd = c.held ? 1.2 : efd_pf;
    EXPECT_DOUBLE_EQ(TDS_YN()[first], efd);
    EXPECT_NEAR(r.Vref, efd / 50.0 + std::abs(v2), 1e-12);
    EXPECT_EQ(TDS_STATE_FREE_COEF(first), c.held ? 0.0 : 1.0);
    DYN_JACOBIAN_PASS();
    if (c.held) {
      for (int p = TDS.POINTA[first]; p < TDS.POINTA[first + 1]; ++p) EXPECT_EQ(TDS.A[p], 0.0);
    }
    // Raise the reference: a held state pushed outward stays put.
    REGT.at(1).Vref += 0.01;
    int refactor = 0, event = 0, status = 0;
    DYN_DERIV_PASS(refactor, event, status);
    EXPECT_NEAR(TDS.F[first], c.held ? 0.0 : 50.0 * 0.01, 1e-9);
    // Lower it below where it started: the state leaves the bound.
    REGT.at(1).Vref -= 0.03;
    DYN_DERIV_PASS(refactor, event, status);
    EXPECT_NEAR(TDS.F[first], -50.0 * 0.02, 1e-9);
    EXPECT_EQ(TDS_STATE_FREE_COEF(first), 1.0);
    passtest::stop();
  }
}

// Blocked exciters take no variables: the machine runs on its own Efd.
TEST_F(ExcSmib, BlockedControllersTakeNoVariables) {
  read(machine_line(1, 1, 102, 0, 0, 0.02),
       std::string(kAvr01) + "\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  EXPECT_EQ(MACH_STATE_TOTAL(1), 5 + 1 + 1 + 5);
  AVR_SET_ALL_SLOTS(L_TRUE);
  EXPECT_EQ(MACH_STATE_TOTAL(1), 5 + 0 + 0 + 5);  // the stabiliser is blocked on its own
  PSS_SET_ALL_SLOTS(L_TRUE);
  EXPECT_EQ(MACH_STATE_TOTAL(1), 5);
  start();
  const double efd = MAQ[1].Efd;
  EXPECT_LT(passtest::largest_residual(), 1e-9);
  const auto r = passtest::run(1.0);
  EXPECT_LT(r.drift, 1e-6);
  EXPECT_EQ(MAQ[1].Efd, efd);
}

// Stages curve `number` of a controller variable of the machine at bus 102
// (unit 1) and resolves it through the catalogue; the catalogue's status.
int stage_curve(int number, int category, int variable) {
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = number;
  TRNDDEF_STAGED.category = category;
  TRNDDEF_STAGED.variable = variable;
  TRNDDEF_STAGED.element1 = EXTNUM{102, 0};
  TRNDDEF_STAGED.id1 = "1 ";
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = variable, status = -1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
  return status;
}

// Curves of the exciter, its transducer and its stabiliser: resolved by the
// machine's bus and unit, titled, and recorded from the running values.
TEST_F(ExcSmib, ControllerCurvesResolveAndRecord) {
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(1, 1, 102, 0, 0, 0.02),
       std::string(kAvr01) + "\n  0.15 0.22 0.015 0.39 0.5 0.011 1.5 5.33 -0.1 0.1 1 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  // Move the operating point so that every curve has a value of its own.
  TDS_YN()[PSS.at(1).FirstState + 4] = 0.25;  // beyond Vmax: the curve shows 0.1
  passtest::residuals();
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  struct Curve {
    int category, variable;
    const char* title;
  };
  const Curve curves[] = {
      {PLOT_CAT_AVR, 1, "Vref       102   #1"}, {PLOT_CAT_AVR, 2, "Efd        102   #1"},
      {PLOT_CAT_AVR, 3, "Vc         102   #1"}, {PLOT_CAT_AVR, 4, "Ve         102   #1"},
      {PLOT_CAT_TD, 1, "Vc(pu)     102   #1"},  {PLOT_CAT_PSS, 1, "Pss(pu)    102   #1"},
      {PLOT_CAT_AVR, 5, "Erro       102   #1"},
  };
  int number = 0;
  for (const Curve& c : curves) {
    ASSERT_EQ(stage_curve(++number, c.category, c.variable), 0) << number;
    EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), c.title) << number;
    TRNDDEF_APPEND_STAGED();
  }
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.5);
  const REGT_REC& r = REGT.at(1);
  const double want[] = {r.Vref, MAQ[1].Efd, r.Vc, r.Vref - r.Vc + 0.1, r.Vc, 0.1, 0.0};
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(TREND_SAMPLE(1, k), want[k - 1], 1e-6) << k;
  EXPECT_EQ(r.Vs, 0.1);
  // A machine without the controller (the stabiliser taken away, the
  // governor never given: the machine line names type 0), and a bus without
  // a machine. Nothing is resolved: no device for the recorded values, and
  // element 2 and id 2 back at their defaults.
  struct Missing {
    int category, bus;
    const char* message;
  };
  const Missing missing[] = {
      {PLOT_CAT_PSS, 102, "Warning(Plot): Curve    9 Stabilizer not found at Bus    102"},
      {PLOT_CAT_GOV, 102, "Warning(Plot): Curve    9 Governor not found at Bus    102"},
      {PLOT_CAT_AVR, 101,
       "Warning(Plot): Curve    9 Synchronous machine not found at Bus    101    or bus is not PV"},
  };
  ASSERT_EQ(MAQ[1].GovType, 0);
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.message);
    PSS.at(1).Type = 0;
    ui::MSGWIN_CLEAR();
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = 9;
    TRNDDEF_STAGED.category = m.category;
    TRNDDEF_STAGED.variable = 1;
    TRNDDEF_STAGED.element1 = EXTNUM{m.bus, 0};
    TRNDDEF_STAGED.id1 = "1 ";
    TRNDDEF_STAGED.element2 = EXTNUM{101, 0};
    TRNDDEF_STAGED.id2 = "3 ";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    EXPECT_EQ(status, 6500);
    ASSERT_FALSE(bustest::messages().empty());
    EXPECT_EQ(bustest::messages()[0], m.message);
    EXPECT_EQ(TRNDDEF_STAGED.device1, 0);
    EXPECT_EQ(TRNDDEF_STAGED.element2.main, 0);
    EXPECT_EQ(TRNDDEF_STAGED.element2.sub, 0);
    EXPECT_EQ(std::string(TRNDDEF_STAGED.id2.view()), "0 ");
  }
}

// A reference step of 0.01 with the measured voltage held (a remote bus
// behind a very small source reactance): Efd follows the first-order
// response of the regulator, Efd0 + Ka 0.01 (1 - exp(-t/Ta)).
TEST_F(ExcSmib, Avr01ReferenceStepIsTheFirstOrderResponse) {
  PRM_TDS_REMOTE_CONTROL = true;
  constexpr double ka = 20.0, ta = 0.4;
  read(machine_line(1, 0, 101), "  20 0.4 -5 5 /\n", 1e-6);
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const REGT_REC& r = REGT.at(1);
  const int first = r.FirstState;
  const double efd0 = TDS_YN()[first], vc0 = r.Vc;
  ASSERT_LT(passtest::largest_residual(), 1e-9);
  AVR_VREF_STEP_ALL(2, 0.01);
  double worst = 0.0, vc_moved = 0.0;
  const auto run = passtest::run(2.0, [&](double t) {
    const double expected = efd0 + ka * 0.01 * (1.0 - std::exp(-t / ta));
    worst = std::max(worst, std::abs(TDS_YN()[first] - expected));
    vc_moved = std::max(vc_moved, std::abs(REGT.at(1).Vc - vc0));
  });
  EXPECT_NEAR(run.t, 2.0, 1e-9);
  EXPECT_LT(vc_moved, 1e-5);
  EXPECT_LT(worst, 1e-3);
  // After 5 Ta the step has all but settled.
  EXPECT_NEAR(TDS_YN()[first], efd0 + ka * 0.01 * (1.0 - std::exp(-2.0 / ta)), 1e-3);
}

TEST_F(ExcSmib, ReferenceStepsChangeVrefOfMachinesInService) {
  read(machine_line(1, 0), std::string(kAvr01) + "\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  REGT.at(1).Vref = 1.02;
  AVR_VREF_STEP_ALL(1, 5.0);
  EXPECT_NEAR(REGT.at(1).Vref, 1.071, 1e-12);
  REGT.at(1).Vref = 1.02;
  AVR_VREF_STEP(2, 0.05, MAQ[1].DinIndex);
  EXPECT_NEAR(REGT.at(1).Vref, 1.07, 1e-12);
  // The run-time reference-step events reach the same routines: one for the
  // machine at its bus and unit, one for every machine.
  EVENT_REC ev;
  ev.B1 = MAQ[1].Bus;
  ev.B2 = EXTNUM{MAQ[1].UnitGroup, 0};
  ev.CRCID = "1 ";
  ev.V1 = 10.0;
  EVENT_REC* const kept = EVENT_CURRENT;
  EVENT_CURRENT = &ev;
  for (int type : {EVENT_TYPE_AVR_STEP, EVENT_TYPE_AVR_ALL}) {
    ev.EVENTTYPE = type;
    int st = 0;
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_APPLY, st, changed, 0);
    EXPECT_EQ(st, 0) << type;
  }
  EVENT_CURRENT = kept;
  EXPECT_NEAR(REGT.at(1).Vref, 1.07 * 1.21, 1e-12);
  MAQ[1].InService = L_FALSE;
  AVR_VREF_STEP_ALL(2, 0.05);
  EXPECT_NEAR(REGT.at(1).Vref, 1.07 * 1.21, 1e-12);
}

// The electromechanical mode of the machine with a fast high-gain exciter,
// with and without PS01 on its speed deviation (lead compensation for the
// exciter's lag): the exciter alone leaves the mode unstable, the stabiliser
// moves it well into the left half-plane. Runs after a reference step show
// the same without the modal code: the speed swing grows without the
// stabiliser and dies away with it, at about the rates of the eigenvalues.
TEST_F(ExcSmib, Ps01AddsDampingToTheElectromechanicalMode) {
  struct Mode {
    double sigma = 0.0, omega = 0.0;
  };
  auto em_mode = [&](const std::string& controllers, int pss) {
    SetUp();
    read(machine_line(1, pss), controllers);
    EXPECT_EQ(MACH_COUNT(), 1);
    alloc_for_eigen();
    EigenStateResult r;
    int status = -1;
    testing_core::slave_lines([&] { EIGEN_STATE_MATRIX_SETUP(false, status, &r); });
    EXPECT_EQ(status, 0);
    // The swing mode of one machine: the complex pair between 0.5 and 3 Hz.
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
  // The largest speed deviation within [0.3, 1] s and within [2.3, 3] s of
  // a run after a reference step of 0.01.
  auto swing = [&](const std::string& controllers, int pss, double& early, double& late) {
    SetUp();
    read(machine_line(1, pss), controllers);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    // Steps of at most 20 ms follow a swing of 1.4 Hz closely.
    TDS_INTEG.hmax = 0.02;
    AVR_VREF_STEP_ALL(2, 0.01);
    const int w = MAQ[1].AnglePos - 1;
    early = late = 0.0;
    passtest::run(3.0, [&](double t) {
      const double dw = std::abs(TDS_YN()[w] - 1.0);
      if (t >= 0.3 && t <= 1.0) early = std::max(early, dw);
      if (t >= 2.3) late = std::max(late, dw);
    });
    passtest::stop();
  };
  const std::string avr = "  200 0.02 -10 10 /\n";
  const std::string ps01 = "  0.15 0.15 0.03 0.03 0 0 3 20 -0.1 0.1 1 /\n";
  const Mode without = em_mode(avr, 0);
  const Mode with = em_mode(avr + ps01, 1);
  EXPECT_GT(without.sigma, 0.5);
  EXPECT_LT(with.sigma, -1.0);
  const double zeta0 = -without.sigma / std::hypot(without.sigma, without.omega);
  const double zeta1 = -with.sigma / std::hypot(with.sigma, with.omega);
  EXPECT_GT(zeta1, zeta0 + 0.3) << zeta0 << " " << zeta1;
  double early0 = 0, late0 = 0, early1 = 0, late1 = 0;
  swing(avr, 0, early0, late0);
  swing(avr + ps01, 1, early1, late1);
  // Two seconds on: e^(2 sigma), 7.7 without and 0.02 with the stabiliser.
  EXPECT_GT(late0 / early0, 3.0);
  EXPECT_LT(late1 / early1, 0.1);
}

// One machine with AVR01, GOV09 and PS01 on its accelerating power against
// the infinite bus. A governor reference step of 0.05 R raises the power by
// 0.05 pu; the run settles where the steady-state equations of the machine,
// the regulator and the network, solved here by Newton on their own, put it.
TEST_F(ExcSmib, ExciterGovernorAndStabiliserSettleAtTheNewOperatingPoint) {
  PRM_TDS_REMOTE_CONTROL = true;
  // SM02 without saturation, so that its steady state is the classical one:
  // V = j Efd e^(j delta) - (Ra + j Xd) Id - (Ra + j Xq) Iq in the rotor frame.
  constexpr const char* kPlain = "  1.8 0.3 1.7 0.003 0 0.15 0.05 6.0 3.5 1.0 0 0 /";
  constexpr double ka = 50.0, R = 0.04, XB = 0.1;
  auto build = [&](const char* ps01) {
    read("  102 1 1 9 102 0 0 0 0 0 1 xx xx", std::string("  50 0.05 -5 5 /\n") + ps01 + "  0.04 0.3 2 0 1 3 /\n",
         XB, kPlain);
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    ASSERT_EQ(REGV(1).Type, 9);
    ASSERT_EQ(PSS.at(1).Type, 1);
    start();
    EXPECT_LT(passtest::largest_residual(), 1e-9);
  };
  // On the accelerating power the governor's output enters the stabiliser's rows.
  build("  0.15 0.15 0.03 0.03 0 0 3 5 -0.1 0.1 2 /\n");
  passtest::expect_jacobian_matches_differences(3e-6);
  passtest::stop();
  SetUp();
  PRM_TDS_REMOTE_CONTROL = true;
  build("  0.15 0.15 0.03 0.03 0 0 3 20 -0.1 0.1 1 /\n");
  passtest::expect_jacobian_matches_differences(3e-6);
  const MAQ_REC& m = MAQ[1];
  const double vref = REGT.at(1).Vref;
  const double xd = m.Xd, xq = m.Xq, ra = m.Ra, p1 = s2.real() + ra * std::norm(s2 / v2) + 0.05;
  const cplx eb = v1 + cplx(0.0, XB) * std::conj(s1 / v1);

  // x: delta, id, iq, Efd, V2 (re, im), V1 (re, im).
  using Vec = std::array<double, 8>;
  auto f = [&](const Vec& x) {
    const cplx rot = std::polar(1.0, x[0]);
    const double vd = xq * x[2] - ra * x[1], vq = x[3] - xd * x[1] - ra * x[2];
    const cplx v2n(x[4], x[5]), v1n(x[6], x[7]);
    const cplx i = cplx(x[1], x[2]) * rot;
    const cplx e1 = v2n - cplx(vd, vq) * rot;
    const cplx e2 = i - (cplx(0.0, BS) * v2n + (v2n - v1n) / cplx(0.0, XL));
    const cplx e3 = (v1n - v2n) / cplx(0.0, XL) - (eb - v1n) / cplx(0.0, XB);
    return Vec{e1.real(), e1.imag(), e2.real(), e2.imag(), e3.real(), e3.imag(),
               vd * x[1] + vq * x[2] + ra * (x[1] * x[1] + x[2] * x[2]) - p1, x[3] - ka * (vref - std::abs(v2n))};
  };
  Vec x = {TDS_YN()[m.AnglePos], TDS_YN()[m.CurrentPos], TDS_YN()[m.CurrentPos + 1], m.Efd,
           v2.real(), v2.imag(), v1.real(), v1.imag()};
  for (int it = 0; it < 30; ++it) {
    const Vec r = f(x);
    double a[8][9];
    for (int j = 0; j < 8; ++j) {
      Vec xp = x;
      xp[j] += 1e-7;
      const Vec rp = f(xp);
      for (int i = 0; i < 8; ++i) a[i][j] = (rp[i] - r[i]) / 1e-7;
    }
    for (int i = 0; i < 8; ++i) a[i][8] = -r[i];
    for (int c = 0; c < 8; ++c) {  // Gauss with partial pivoting
      int p = c;
      for (int i = c + 1; i < 8; ++i)
        if (std::abs(a[i][c]) > std::abs(a[p][c])) p = i;
      std::swap(a[c], a[p]);
      for (int i = c + 1; i < 8; ++i) {
        const double q = a[i][c] / a[c][c];
        for (int k = c; k < 9; ++k) a[i][k] -= q * a[c][k];
      }
    }
    Vec dx{};
    for (int i = 7; i >= 0; --i) {
      double t = a[i][8];
      for (int k = i + 1; k < 8; ++k) t -= a[i][k] * dx[k];
      dx[i] = t / a[i][i];
    }
    for (int i = 0; i < 8; ++i) x[i] += dx[i];
  }
  for (const double r : f(x)) ASSERT_LT(std::abs(r), 1e-10);
  ASSERT_GT(std::abs(x[0] - TDS_YN()[m.AnglePos]), 0.01);  // the step does move the rotor

  REGV(1).Ref += 0.05 * R * m.Scale;
  TDS_INTEG.hmax = 0.05;
  EXPECT_NEAR(passtest::run(60.0).t, 60.0, 1e-9);
  EXPECT_NEAR(TDS_YN()[m.AnglePos - 1], 1.0, 1e-7);
  EXPECT_NEAR(m.Pm, p1, 1e-5);
  EXPECT_NEAR(TDS_YN()[m.AnglePos], x[0], 1e-5);
  EXPECT_NEAR(TDS_YN()[REGT.at(1).FirstState], x[3], 1e-5);
  EXPECT_NEAR(TDS_VN()[3], x[4], 1e-5);
  EXPECT_NEAR(TDS_VN()[4], x[5], 1e-5);
  EXPECT_NEAR(REGT.at(1).Vs, 0.0, 1e-5);  // the washout has let go
}


// ------------------------------------------------------------------ static and rotating exciter types

// Reading checks of the further exciter types: defaults for values the line
// lacks, replaced values with their status and message, kept values.
TEST_F(ExcSmib, FurtherExciterLinesAreReadAndChecked) {
  struct Case {
    int type;
    const char* line;
    std::vector<double> p;  // P(1), P(2), ... as read and checked
    int status;
    const char* message;
  };
  const Case cases[] = {
      {2, " /", {200, 0.02, 0.015, 1, -1, 1, -5, 5, -5, 5, 0.038}, 0, nullptr},
      {2, "  0 -0.1 0.02 0 /", {1, 0.001, 0.02, 0, -1, 1, -5, 5, -5, 5, 0.038}, 6400,
       "Error(AVR02): Ka   invalid at Bus    102   . Changed to 1"},
      {2, "  50 0.05 0.02 -2 /", {50, 0.05, 0.02, 0.001, -1, 1, -5, 5, -5, 5, 0.038}, 6400,
       "Error(AVR02): Tf   smaller than zero on Bus    102   . Changed to default"},
      {2, "  50 0.05 0.02 1 1 -1 /", {50, 0.05, 0.02, 1, 1, -1, -5, 5, -5, 5, 0.038}, 6400,
       "Error(AVR02): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {2, "  50 0.0002 0.02 1 -1 1 -5 5 -5 5 0 9 9 /", {50, 0.001, 0.02, 1, -1, 1, -5, 5, -5, 5, 0}, 0,
       "Warning(AVR02): Ta   very small at Bus    102   . Default value assumed."},
      {3, " /", {200, 0.02, 1, 4, 1, 1, -1, 1, -5, 5, -5, 5, 0.038}, 0, nullptr},
      // Both time constants of a lead-lag 0: it passes its input (1 and 1).
      {3, "  50 0.05 0 0 0.0005 0.0002 /", {50, 0.05, 1, 1, 0.001, 0.001, -1, 1, -5, 5, -5, 5, 0.038}, 0,
       "Warning(AVR03): Tb1  very small at Bus    102   . Default value assumed."},
      {3, "  50 0.05 0.5 -1 /", {50, 0.05, 0.5, 0.001, 1, 1, -1, 1, -5, 5, -5, 5, 0.038}, 6400,
       "Error(AVR03): Tb   invalid at Bus   102   . Changed to default"},
      {3, "  50 0.05 1 4 1 1 -1 1 -5 5 2 1 /", {50, 0.05, 1, 4, 1, 1, -1, 1, -5, 5, 2, 1, 0.038}, 6400,
       "Error(AVR03): Integrator limits invalid at Bus    102   . Not fixed."},
      {4, " /", {50, 0.06, 0, 0.5, 1, 1, 0.1, 1, -1, 1, 4.75, 0.1, 6.24, 1.14, 1, 1}, 0, nullptr},
      // Vmax 0 asks for limits from the starting point: reported, kept.
      {4, "  50 0.06 1 0 1 1 0.1 0.0001 -1 0 /", {50, 0.06, 1, 0.001, 1, 1, 0.1, 0.001, -1, 0, 4.75, 0.1, 6.24, 1.14, 1, 1},
       6400, "Error(AVR04): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {4, "  50 0.06 1 -0.5 /", {50, 0.06, 1, 0.001, 1, 1, 0.1, 1, -1, 1, 4.75, 0.1, 6.24, 1.14, 1, 1}, 6400,
       "Error(AVR04): Te   invalid at Bus   102   . Changed to default"},
      // A negative lag of a lead-lag bypasses the block.
      {4, "  50 0.06 1 0.5 1 -2 0.1 1 -1 1 1 1 2 2 1 -1 /", {50, 0.06, 1, 0.5, 1, 0, 0.1, 1, -1, 1, 1, 1, 2, 2, 1, 0}, 6400,
       "Error(AVR04): Tb1  Invalid at Bus   102   . Changed to 0."},
      {5, " /", {200, 0.01, 1, 1.3, 1, 1, 0.148, 0.675, 0.012, 1, -5, 5}, 0, nullptr},
      {5, "  50 0.05 1 0.8 0 0 /", {50, 0.05, 1, 0.8, 1, 1, 0.148, 0.675, 0.012, 1, -5, 5}, 0, nullptr},
      {5, "  50 0.05 1 0.8 0.5 -1 /", {50, 0.05, 1, 0.8, 0.5, 0.001, 0.148, 0.675, 0.012, 1, -5, 5}, 6400,
       "Error(AVR05): Tb   invalid at Bus   102   . Changed to default"},
      {5, "  50 0.05 1 -0.8 /", {50, 0.05, 1, 0, 1, 1, 0.148, 0.675, 0.012, 1, -5, 5}, 6400,
       "Error(AVR05): Te   Invalid at Bus   102   . Changed to 0."},
      {6, " /", {200, 0.015, 1, 10, -2, 2, -5, 6, 0.02, 0}, 0, nullptr},
      {6, "  -5 0.0001 0 0 /", {1, 0.001, 1, 1, -2, 2, -5, 6, 0.02, 0}, 6400,
       "Error(AVR06): Ka   invalid at Bus    102   . Changed to 1"},
      {6, "  50 0.05 1 10 -2 2 6 -5 /", {50, 0.05, 1, 10, -2, 2, 6, -5, 0.02, 0}, 6400,
       "Error(AVR06): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {7, " /", {100, 0.01, 1, 2, -5, 6, -5, 6, 1, 1, 0}, 0, nullptr},
      // Ta is not checked: 0 makes the regulator algebraic.
      {7, "  50 0 -1 /", {50, 0, 1, 2, -5, 6, -5, 6, 1, 1, 0}, 6400,
       "Error(AVR07): Ke   invalid at Bus    102   . Changed to 1"},
      {7, "  50 0 1 2 -5 6 -5 6 0.5 0 /", {50, 0, 1, 2, -5, 6, -5, 6, 0.5, 0.001, 0}, 6400,
       "Error(AVR07): Tb   invalid at Bus   102   . Changed to default"},
      {8, " /", {1, 1, 200, 0.02, 15, -15, 0.8, 0.03, 1, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 6, -5}, 0, nullptr},
      // Ka 0 becomes 1e-10 silently; Tf is checked only with a rate feedback.
      {8, "  1 1 0 0.02 15 -15 0.8 0 0 /", {1, 1, 1e-10, 0.02, 15, -15, 0.8, 0, 0, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 6, -5},
       0, nullptr},
      {8, "  1 1 200 0.02 15 -15 0.8 0.03 0 /", {1, 1, 200, 0.02, 15, -15, 0.8, 0.03, 0.001, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 6, -5},
       0, "Warning(AVR08): Tf   very small at Bus    102   . Default value assumed."},
      // Vmax 0 is reported, then derived as the line is read: +-S(E2) (Ke + E2).
      {8, "  1 1 200 0.02 0 0 /",
       {1, 1, 200, 0.02, 0.03 * (1 + 3.14), -0.03 * (1 + 3.14), 0.8, 0.03, 1, 0.2, 0.38, 1, 4.18, 0.1, 3.14, 0.03, 6, -5},
       6400,
       "Error(AVR08): Integrator upper limit invalid at Bus    102   . Not fixed."},
      {9, " /", {1, 1, 200, 0.02, 8, -8, 25, 100, -100, 0.6, 4.4, 1, 0.03, 1, 0.28, 0.35, 1, 4.4, 0.037, 3.3, 0.012}, 0,
       nullptr},
      {9, "  0 1 0 0.02 8 -8 0 /", {0, 1, 1e-10, 0.02, 8, -8, 1e-10, 100, -100, 0.6, 4.4, 1, 0.03, 1, 0.28, 0.35, 1, 4.4,
                                     0.037, 3.3, 0.012}, 0, nullptr},
      {9, "  1 1 200 -0.02 8 -8 25 100 -100 0.6 4.4 1 0.03 1 0.28 0.35 1 4.4 0.037 4.4 0.012 /",
       {1, 1, 200, 0.001, 8, -8, 25, 100, -100, 0.6, 4.4, 1, 0.03, 1, 0.28, 0.35, 1, 4.4, 0.037, 4.4, 0.012}, 6400,
       "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102"},
      {10, " /", {1, 1, 50, 0.02, 1, -1, 1.2, 0.8, 3.77, 0.14, 1, 0.05, 2.36, 0.1, 0.5, 1, 16, 6.24, 1.14, 4.68, 0.1}, 0,
       nullptr},
      {10, "  0 0 0 0.02 1 -1 1.2 0.8 0 0.14 0 /", {1, 1, 1e-10, 0.02, 1, -1, 1.2, 0.8, 1e-10, 0.14, 0.001, 0.05, 2.36, 0.1,
                                                 0.5, 1, 16, 6.24, 1.14, 4.68, 0.1}, 0,
       "Warning(AVR10): Tf   very small at Bus    102   . Default value assumed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines([&] { read(machine_line(c.type, 0), std::string(c.line) + "\n"); });
    EXPECT_EQ(DYN_STATUS, c.status);
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC& r = REGT.at(1);
    EXPECT_EQ(r.Type, c.type);
    for (std::size_t j = 0; j < c.p.size(); ++j) EXPECT_DOUBLE_EQ(r.P[j + 1], c.p[j]) << j + 1;
    if (c.message != nullptr) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end()) << (lines.empty() ? "" : lines[0]);
    }
  }
}

// A line with several faults: the messages come in the order the type
// checks its values (its saturation fit and lead-lag pairs before the single
// values), so the first line a user reads is the first fault found.
TEST_F(ExcSmib, ExciterCheckMessagesComeInTheOrderOfTheirChecks) {
  const char* sat_same = "Error(AVR): Saturation points S1 and S2 cannot be the same. Bus:   102";
  struct Case {
    int type;
    const char* line;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      // The exponential fit, then Ta, then the limit pair (both of its tests).
      {4, "  50 -0.06 0 0.5 1 1 0.1 1 1 -1 5 0.1 5 1.14 1 1 /",
       {sat_same, "Error(AVR04): Ta   invalid at Bus   102   . Changed to default",
        "Error(AVR04): Integrator upper limit invalid at Bus    102   . Not fixed.",
        "Error(AVR04): Integrator limits invalid at Bus    102   . Not fixed."}},
      // The quadratic fit, then the lead-lag pair.
      {8, "  -1 0.5 200 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 4 0.1 4 0.03 6 -5 /",
       {sat_same, "Error(AVR08): Tb   invalid at Bus   102   . Changed to default"}},
      // The lead-lag pair, then Ka.
      {3, "  0 0.02 0.5 -1 /",
       {"Error(AVR03): Tb   invalid at Bus   102   . Changed to default",
        "Error(AVR03): Ka   invalid at Bus    102   . Changed to 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    const auto lines = testing_core::slave_lines([&] { read(machine_line(c.type, 0), std::string(c.line) + "\n"); });
    std::vector<std::string> found;
    for (const std::string& l : lines)
      if (l.rfind("Error(", 0) == 0 || l.rfind("Warning(", 0) == 0) found.push_back(l);
    EXPECT_EQ(found, c.messages);
    EXPECT_EQ(DYN_STATUS, 6400);
  }
}

// Mode -3 to the data file: AVR01 writes its whole line buffer, blank-padded
// after the " /"; the other types write the line trimmed. Both read back.
TEST_F(ExcSmib, ExciterLinesGoToTheDataFileInTheirWidth) {
  struct Case {
    int type;
    const char* text;  // the line as formatted, before any padding
    std::size_t width;
  };
  const Case cases[] = {
      {1, "     50.0000000       0.0200000      -5.0000000       5.0000000 /", 1500},
      {2,
       "    200.0000000       0.0200000       0.0150000       1.0000000      -1.0000000       1.0000000      -5.0000000"
       "       5.0000000      -5.0000000       5.0000000       0.0380000 /",
       0},
  };
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_exc_width_" + std::to_string(::getpid()) + ".dyn");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0), " /\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    const REGT_REC first = REGT.at(1);
    ASSERT_EQ(rt::UNIT_OPEN(DYN_WRITE_UNIT, path, rt::OpenMode::WRITE), 0);
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_WRITE, 1, arg);
    rt::UNIT_CLOSE(DYN_WRITE_UNIT);
    std::ifstream in(path);
    std::string written;
    std::getline(in, written);
    in.close();
    std::string expected = c.text;
    if (c.width > expected.size()) expected.resize(c.width, ' ');
    EXPECT_EQ(written, expected);
    // The written line reads back to the same record.
    SetUp();
    read(machine_line(c.type, 0), written + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    EXPECT_EQ(DYN_STATUS, 0);
    for (int j = 1; j <= 11; ++j) EXPECT_DOUBLE_EQ(REGT.at(1).P[j], first.P[j]) << j;
  }
  std::filesystem::remove(path);
}

// The step response y(t) of N(s) / (lead (s - p1) ... (s - pn)) with distinct
// real poles: N(0)/D(0) plus one decaying term per pole (residues by hand).
double step_response(const std::vector<double>& num, double lead, const std::vector<double>& poles, double t) {
  auto n_at = [&](double s) {
    double v = 0.0;
    for (std::size_t k = num.size(); k-- > 0;) v = v * s + num[k];
    return v;
  };
  double d0 = lead;
  for (const double p : poles) d0 *= -p;
  double y = n_at(0.0) / d0;
  for (std::size_t i = 0; i < poles.size(); ++i) {
    double d = lead * poles[i];
    for (std::size_t j = 0; j < poles.size(); ++j)
      if (j != i) d *= poles[i] - poles[j];
    y += n_at(poles[i]) / d * std::exp(poles[i] * t);
  }
  return y;
}

// A reference step with the measured voltage held (a remote bus behind a
// very small source reactance): the regulator output follows the step
// response of the linear blocks, written as a transfer function by hand.
TEST_F(ExcSmib, FurtherExcitersFollowTheStepResponseOfTheirBlocks) {
  PRM_TDS_REMOTE_CONTROL = true;
  struct Case {
    int type;
    const char* line;
    double step;
    std::vector<double> num;  // ascending powers of s
    double lead;
    std::vector<double> poles;
  };
  // AVR02, Ka 50, Ta 0.05, Kf 0.02, Tf 0.5: the feedback Kf u - x2 with
  // Tf dx2/dt = Kf u - x2 is s Kf Tf/(1 + s Tf), so VA/dVref = Ka (1 + s Tf) /
  // ((1 + s Ta)(1 + s Tf) + Ka Kf Tf s) = 50 (1 + 0.5 s) / (0.025 s^2 + 1.05 s + 1).
  const double b = 1.05 / 0.025, c = 1.0 / 0.025, disc = std::sqrt(b * b - 4.0 * c);
  // AVR03, Ka 50, Ta 0.05, Tc/Tb 0.5/2, Tc1/Tb1 0.2/0.1: VA/dVref =
  // Ka (1 + 0.5 s)(1 + 0.2 s) / ((1 + 2 s)(1 + 0.1 s)(1 + 0.05 s)).
  const Case cases[] = {
      {2, "  50 0.05 0.02 0.5 /", 0.005, {50.0, 25.0}, 0.025, {(-b + disc) / 2.0, (-b - disc) / 2.0}},
      {3, "  50 0.05 0.5 2 0.2 0.1 /", 0.005, {50.0, 35.0, 5.0}, 2.0 * 0.1 * 0.05, {-0.5, -10.0, -20.0}},
      // AVR06, Ka 50, Ta 0.05, Tc/Tb 0.5/2: Ka (1 + 0.5 s) / ((1 + 2 s)(1 + 0.05 s)).
      {6, "  50 0.05 0.5 2 /", 0.005, {50.0, 25.0}, 2.0 * 0.05, {-0.5, -20.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    SetUp();
    read(machine_line(k.type, 0, 101), std::string(k.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int first = REGT.at(1).FirstState;
    const double va0 = TDS_YN()[first], vc0 = REGT.at(1).Vc;
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    AVR_VREF_STEP_ALL(2, k.step);
    TDS_INTEG.hmax = 0.01;
    double worst = 0.0, efd_off = 0.0, vc_moved = 0.0;
    const auto run = passtest::run(3.0, [&](double t) {
      const double expected = va0 + k.step * step_response(k.num, k.lead, k.poles, t);
      worst = std::max(worst, std::abs(TDS_YN()[first] - expected));
      efd_off = std::max(efd_off, std::abs(MAQ[1].Efd - TDS_YN()[first]));
      vc_moved = std::max(vc_moved, std::abs(REGT.at(1).Vc - vc0));
    });
    EXPECT_NEAR(run.t, 3.0, 1e-9);
    EXPECT_LT(vc_moved, 1e-5);
    EXPECT_LT(worst, 2e-3);
    EXPECT_LT(efd_off, 1e-9);  // inside the output window Efd is the regulator's output
    passtest::stop();
  }
}

// A large reference step: the error window, the regulator's non-windup
// limit and the output window all hold. The regulator settles at Vmax and
// Efd at Efdmax Vt - Kc Ifd, worked from the bus voltage and field current.
TEST_F(ExcSmib, StaticExcitersHoldTheirLimitsAndOutputWindow) {
  PRM_TDS_REMOTE_CONTROL = true;
  for (const int type : {2, 3}) {
    SCOPED_TRACE(type);
    SetUp();
    // Vmax 6 above the window's top (about 5.1 - 0.2 Ifd).
    read(machine_line(type, 0, 101),
         type == 2 ? "  50 0.05 0.02 0.5 -1 1 -6 6 -5 5 0.2 /\n" : "  50 0.05 0.5 2 0.2 0.1 -1 1 -6 6 -5 5 0.2 /\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int first = REGT.at(1).FirstState;
    AVR_VREF_STEP_ALL(2, 0.5);
    TDS_INTEG.hmax = 0.02;
    // The window a step's Efd obeys is the one the limit pass before it set.
    // Efdmax Vt - Kc Ifd from the bus voltage and field current at a step's
    // end: the top of the window the next step obeys.
    const auto window_top = [] { return 5.0 * std::hypot(TDS_VN()[3], TDS_VN()[4]) - 0.2 * MAQ[1].Ifd; };
    double va_max = -1e9, efd_excess = -1e9, ehi = REGT.at(1).P[21];
    double top_before_last = window_top(), top = top_before_last;
    passtest::run(4.0, [&](double) {
      va_max = std::max(va_max, TDS_YN()[first]);
      efd_excess = std::max(efd_excess, MAQ[1].Efd - ehi);
      ehi = REGT.at(1).P[21];
      top_before_last = top;
      top = window_top();
    });
    EXPECT_LE(va_max, 6.0 + 1e-9);
    EXPECT_NEAR(TDS_YN()[first], 6.0, 1e-9);
    EXPECT_EQ(TDS_STATE_FREE_COEF(first), 0.0);
    EXPECT_LE(efd_excess, 1e-4);
    // The regulator settles at Vmax and Efd at the window's top as the
    // voltage and field current at the start of the last step give it (the
    // machine still swings, so the top moves on during the step).
    EXPECT_NEAR(MAQ[1].Efd, top_before_last, 1e-4);
    // At the window's edge Efd does not move with the regulator: the
    // companion's entries in the machine's rows are 0.
    DYN_JACOBIAN_PASS();
    for (int row = MAQ[1].FirstState; row < MAQ[1].FirstState + MAQ[1].NStates; ++row)
      EXPECT_EQ(passtest::a_entry(row, first), 0.0) << row;
    passtest::stop();
  }
}

// Initial points at or beyond a limit: the state starts at the bound.
// AVR03 also checks the output window and says so; AVR02 does not.
TEST_F(ExcSmib, StaticExcitersStartAtTheLimitTheyMeet) {
  struct Case {
    int type;
    const char* line;
    double va;  // 0: the window's top
    bool held, warned;
  };
  const Case cases[] = {
      {2, "  50 0.05 0.02 0.5 -1 1 -1 1.2 /", 1.2, true, false},
      {3, "  50 0.05 0.5 2 0.2 0.1 -1 1 -1 1.2 /", 1.2, true, false},
      // Efdmax 1.2: the window's top 1.2 Vt - Kc Ifd lies below Efd0.
      {3, "  50 0.05 0.5 2 0.2 0.1 -1 1 -5 5 -5 1.2 /", 0.0, false, true},
      // AVR07 starts its regulator at 0 (Vref = Vc) and its integrator at Efd0.
      {7, "  50 0.02 1 2 -1 1.2 /", 1.2, true, false},
      {7, "  50 0.02 1 2 -5 5 -5 1.2 1 1 0.038 /", 0.0, false, true},
  };
  // The machine's field voltage at the power-flow point, with no limit met.
  read(machine_line(3, 0), " /\n");
  start();
  const double efd_pf = MAQ[1].Efd;
  ASSERT_GT(efd_pf, 1.3);
  passtest::stop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(c.type, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    std::vector<std::string> lines;
    MSG_DETAIL_FLAG = L_FALSE;  // the warning does not depend on it
    lines = testing_core::slave_lines([&] { start(); });
    const REGT_REC& r = REGT.at(1);
    const int first = r.FirstState;
    const double va = c.va != 0.0 ? c.va : 1.2 * std::abs(v2) - 0.038 * MAQ[1].Ifd;
    EXPECT_NEAR(TDS_YN()[first], va, 1e-12);
    EXPECT_NEAR(r.Vref, c.type == 7 ? std::abs(v2) : va / 50.0 + std::abs(v2), 1e-12);
    EXPECT_EQ(TDS_STATE_FREE_COEF(first), c.held ? 0.0 : 1.0);
    const std::string warning =
        "Warning(AVR0" + std::to_string(c.type) + "): Control initialized at the limit. Bus:    102";
    const bool warned = std::find(lines.begin(), lines.end(), warning) != lines.end();
    EXPECT_EQ(warned, c.warned) << (lines.empty() ? "" : lines[0]);
    passtest::stop();
  }
}


// DC exciters after a reference step with the measured voltage held: the
// regulator settles at X1 = X1(0) + Ka dVref (the lead-lags and the rate
// feedback pass nothing in steady state) and the field voltage where the
// saturated exciter (Ke + A e^(B E)) E meets it, solved here by Newton.
TEST_F(ExcSmib, DcExcitersSettleWhereTheSaturatedExciterMeetsTheRegulator) {
  PRM_TDS_REMOTE_CONTROL = true;
  struct Case {
    int type;
    const char* line;
    double ka, ke, a, b;
  };
  // AVR04 fits A e^(B E) through (1.5, 0.05) and (3, 0.4): B = ln 8 / 1.5.
  const double b4 = std::log(8.0) / 1.5, a4 = 0.4 / std::exp(3.0 * b4);
  const Case cases[] = {
      {4, "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 0.4 0.2 0.1 /", 50.0, 1.0, a4, b4},
      {5, "  50 0.05 0.8 0.8 0.5 2 0.1 1 0.05 1.2 -10 10 /", 50.0, 0.8, 0.05, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int f = REGT.at(1).FirstState;
    const double e0 = TDS_YN()[f];
    auto exciter = [&](double e) { return (c.ke + c.a * std::exp(c.b * e)) * e; };
    EXPECT_NEAR(TDS_YN()[f + 1], exciter(e0), 1e-12);
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const double step = 0.004;
    AVR_VREF_STEP_ALL(2, step);
    TDS_INTEG.hmax = 0.05;
    const double vc0 = REGT.at(1).Vc;
    // The rate feedback leaves a slow mode of several seconds.
    passtest::run(80.0);
    // The remote bus gives a little (some 1e-5): the error is the step less
    // the change of the measured voltage.
    const double dvc = REGT.at(1).Vc - vc0;
    EXPECT_LT(std::abs(dvc), 1e-4);
    const double x1 = exciter(e0) + c.ka * (step - dvc);
    double e = e0;
    for (int it = 0; it < 50; ++it) {
      const double g = exciter(e) - x1;
      const double dg = c.ke + c.a * std::exp(c.b * e) * (1.0 + c.b * e);
      e -= g / dg;
    }
    ASSERT_NEAR(exciter(e), x1, 1e-12);
    ASSERT_GT(e - e0, 0.05);
    EXPECT_NEAR(TDS_YN()[f + 1], x1, 2e-4);
    EXPECT_NEAR(TDS_YN()[f], e, 2e-4);
    EXPECT_NEAR(MAQ[1].Efd, e, 2e-4);
    EXPECT_NEAR(TDS_YN()[f + 3], 0.1 * e, 2e-5);  // the feedback lag holds Kf Efd
    passtest::stop();
  }
}

// AVR04's settings chosen at the start: a Ke of 0 starts the regulator at 0
// with Vref = Vc; a Vmax of 0 gives limits +-(Ke + SE0) Efd0, so a positive
// Ke starts the regulator held at the upper one. The line keeps its zeros.
TEST_F(ExcSmib, Avr04ChoosesKeAndLimitsAtTheStart) {
  struct Case {
    const char* line;
    bool x1_zero, held;
    double vmax;
  };
  const Case cases[] = {
      {"  50 0.06 0 0.5 1 1 0.1 1 -1 1 1.5 0.05 3 0.4 /", true, false, 1.0},
      {"  50 0.06 1 0.5 1 1 0.1 1 -1 0 1.5 0.05 3 0.4 /", false, true, 0.0},
      {"  50 0.06 0 0.5 1 1 0.1 1 -1 0 1.5 0.05 3 0.4 /", true, false, 0.0},
  };
  const double b = std::log(8.0) / 1.5, a = 0.4 / std::exp(3.0 * b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(4, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const REGT_REC& r = REGT.at(1);
    const int f = r.FirstState;
    const double e0 = MAQ[1].Efd, se0 = a * std::exp(b * e0);
    const double x1 = c.x1_zero ? 0.0 : (1.0 + se0) * e0;
    EXPECT_NEAR(TDS_YN()[f + 1], x1, 1e-12);
    EXPECT_NEAR(r.Vref, x1 / 50.0 + r.Vc, 1e-12);
    EXPECT_EQ(TDS_STATE_FREE_COEF(f + 1), c.held ? 0.0 : 1.0);
    EXPECT_LT(passtest::largest_residual(), 1e-9);
    if (c.vmax == 0.0) {
      const double limit = c.x1_zero ? se0 * e0 : (1.0 + se0) * e0;
      EXPECT_NEAR(TDS.Y[f + 1].upper, limit, 1e-12);
      EXPECT_NEAR(TDS.Y[f + 1].lower, -limit, 1e-12);
    }
    // The written line gives Ke and Vmax as entered.
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    const std::string written = DYN_EDIT_LINE;
    EXPECT_EQ(std::stod(written.substr(32, 15)), c.x1_zero ? 0.0 : 1.0);
    EXPECT_EQ(std::stod(written.substr(144, 15)), c.vmax);
    passtest::stop();
  }
}

// AVR05's regulator limits are Vmin VT and Vmax VT at the bus voltage of
// the last limit pass.
TEST_F(ExcSmib, Avr05LimitsFollowTheBusVoltage) {
  read(machine_line(5, 0), "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 -2 3 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const int x1 = REGT.at(1).FirstState + 1;
  EXPECT_NEAR(TDS.Y[x1].upper, 3.0 * V2, 1e-12);
  EXPECT_NEAR(TDS.Y[x1].lower, -2.0 * V2, 1e-12);
  // A dip to 0.6 of the voltage at the machine's bus.
  TDS_VN()[3] *= 0.6;
  TDS_VN()[4] *= 0.6;
  int changed = 0, accept = -1;
  DYN_LIMITS_PASS(changed, accept);
  EXPECT_NEAR(TDS.Y[x1].upper, 3.0 * 0.6 * V2, 1e-12);
  EXPECT_NEAR(TDS.Y[x1].lower, -2.0 * 0.6 * V2, 1e-12);
  EXPECT_EQ(changed, 0);
}


// AVR06's field-discharge path: while x3 = -(rc/rfd) Ifd lies above the
// regulator's output it is the field voltage, and the companion's entry
// follows it. (A ratio of -2 puts x3 at twice the field current.)
TEST_F(ExcSmib, Avr06DischargePathCarriesTheFieldWhenAboveTheRegulator) {
  PRM_TDS_REMOTE_CONTROL = true;
  read(machine_line(6, 0), "  50 0.05 0.5 2 -2 2 -5 6 0.02 -2 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const int f = REGT.at(1).FirstState;
  passtest::residuals();
  EXPECT_NEAR(TDS_YN()[f + 2], 2.0 * MAQ[1].Ifd, 1e-12);
  EXPECT_GT(TDS_YN()[f + 2], TDS_YN()[f]);
  EXPECT_EQ(MAQ[1].Efd, TDS_YN()[f + 2]);
  passtest::expect_jacobian_matches_differences(3e-6);
}

// AVR07 integrates the gated regulator output: after a reference step the
// measured terminal voltage settles at the new reference exactly, the
// regulator output and the lead-lag back at 0.
TEST_F(ExcSmib, Avr07IntegralStageRemovesTheVoltageError) {
  read(machine_line(7, 0), "  50 0.02 1 2 -5 6 -5 6 0.5 2 /\n");
  ASSERT_EQ(MACH_COUNT(), 1);
  start();
  const int f = REGT.at(1).FirstState;
  EXPECT_NEAR(REGT.at(1).Vref, V2, 1e-12);
  EXPECT_EQ(TDS_YN()[f + 1], 0.0);
  AVR_VREF_STEP_ALL(2, 0.01);
  TDS_INTEG.hmax = 0.05;
  passtest::run(40.0);
  EXPECT_NEAR(std::hypot(TDS_VN()[3], TDS_VN()[4]), V2 + 0.01, 1e-5);
  EXPECT_NEAR(TDS_YN()[f + 1], 0.0, 1e-5);
  EXPECT_NEAR(TDS_YN()[f + 2], 0.0, 1e-5);
  EXPECT_NEAR(MAQ[1].Efd, TDS_YN()[f], 1e-5);
}


// AVR07's X1 row is g's entries whether X1 moves or sits held at Vmax
// (Efd0 above Vmax = 1.2): 0 at X1 itself, wH wA = 1 at VA, not scaled by
// the free coefficient. Held, the residual of X1 stops at the bound, so its
// row is not compared with the differences; every other row is.
TEST_F(ExcSmib, Avr07IntegratorRowIsTheSameHeldOrFree) {
  struct Case {
    const char* line;
    bool held;
  };
  const Case cases[] = {
      {"  50 0.02 1 2 -1 1.2 /", true},
      {"  50 0.02 1 2 -5 6 -5 6 0.5 2 /", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(7, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int f = REGT.at(1).FirstState;
    ASSERT_EQ(TDS_STATE_FREE_COEF(f), c.held ? 0.0 : 1.0);
    passtest::residuals();
    passtest::expect_jacobian_matches_differences(3e-6, {}, {}, [&](int i, int) { return c.held && i == f; });
    EXPECT_EQ(passtest::a_entry(f, f), 0.0);
    EXPECT_EQ(passtest::a_entry(f, f + 1), 1.0);
    EXPECT_EQ(passtest::a_entry(f, f + 2), 0.0);
    passtest::stop();
  }
}


// Alternator-rectifier exciters after a reference step with the measured
// voltage held. In steady state the lead-lag and the rate feedback pass the
// error, the regulator sits at Ka e, the exciter field voltage VFE meets its
// drive, the machine's field current equals its field voltage, and
// Efd = FEX(Kc Efd / Ve) Ve. Solved here by Newton on (Efd, Ve):
//   AVR08: VFE(Ve, Efd) = Ka e;  AVR09: VFE = Kb Ka e / (1 + Kb Kh).
TEST_F(ExcSmib, AlternatorRectifierExcitersSettleWhereTheirBlocksMeet) {
  PRM_TDS_REMOTE_CONTROL = true;
  auto fex = [](double in) {
    if (in <= 0.0) return 1.0;
    if (in <= 0.433) return 1.0 - 0.577 * in;
    if (in < 0.75) return std::sqrt(0.75 - in * in);
    if (in < 1.0) return 1.732 * (1.0 - in);
    return 0.0;
  };
  struct Case {
    int type;
    const char* line;
    double ka, ke, kd, kc, e1, s1, e2, s2;
    double drive;  // VFE per unit of VA
  };
  const Case cases[] = {
      {8, "  2 0.5 100 0.05 15 -15 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 6 -5 /", 100, 1, 0.38, 0.2, 4.18, 0.1,
       3.14, 0.03, 1.0},
      {9, "  2 0.5 100 0.05 8 -8 25 100 -100 0.6 8 1 0.03 1 0.28 0.35 1 4.4 0.037 3.3 0.012 /", 100, 1, 0.35, 0.28,
       4.4, 0.037, 3.3, 0.012, 25.0 / 26.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const int n = REGT.at(1).FirstState;
    // The quadratic saturation through both points, by hand.
    const double q = std::sqrt(c.s1 / c.s2), a = (c.e1 - c.e2 * q) / (1.0 - q), b = c.s1 / ((c.e1 - a) * (c.e1 - a));
    auto vfe = [&](double ve, double ifd) { return c.ke * ve + (ve > a ? b * (ve - a) * (ve - a) : 0.0) + c.kd * ifd; };
    const double va0 = TDS_YN()[n + 1], vc0 = REGT.at(1).Vc, step = 0.001;
    AVR_VREF_STEP_ALL(2, step);
    TDS_INTEG.hmax = 0.05;
    passtest::run(60.0);
    const double dvc = REGT.at(1).Vc - vc0;
    EXPECT_LT(std::abs(dvc), 1e-4);
    const double va = va0 + c.ka * (step - dvc);
    // Newton on (E, Ve) with a difference Jacobian.
    auto f = [&](double e, double ve) {
      return std::array<double, 2>{vfe(ve, e) - c.drive * va, e - fex(c.kc * e / ve) * ve};
    };
    double e = MAQ[1].Efd, ve = TDS_YN()[n + 3];
    for (int it = 0; it < 40; ++it) {
      const auto r0 = f(e, ve), re = f(e + 1e-8, ve), rv = f(e, ve + 1e-8);
      const double j11 = (re[0] - r0[0]) / 1e-8, j12 = (rv[0] - r0[0]) / 1e-8;
      const double j21 = (re[1] - r0[1]) / 1e-8, j22 = (rv[1] - r0[1]) / 1e-8;
      const double det = j11 * j22 - j12 * j21;
      e -= (r0[0] * j22 - r0[1] * j12) / det;
      ve -= (j11 * r0[1] - j21 * r0[0]) / det;
    }
    ASSERT_LT(std::abs(f(e, ve)[0]) + std::abs(f(e, ve)[1]), 1e-10);
    EXPECT_NEAR(TDS_YN()[n + 1], va, 1e-4);
    EXPECT_NEAR(MAQ[1].Efd, e, 1e-4);
    EXPECT_NEAR(TDS_YN()[n + 3], ve, 1e-4);
    EXPECT_NEAR(TDS_YN()[n + 4], e, 1e-4);  // the field current in steady state
    passtest::stop();
  }
}

// The DC exciters with exponential saturation (AVR04, AVR05, AVR27) enter
// -(Ke + A e^(min(B Efd, 15)) (1 + B Efd)) at Efd in its own row: above the
// cap the exponential stops at 15 while the factor (1 + B Efd) goes on, which
// is not the derivative of the capped residual there (A e^15 alone). A and B
// from the two points by hand: B = ln(S2/S1) / (E2 - E1), A = S2 / e^(B E2);
// points with B = ln 10 and A = 1e-7 put the cap at Efd = 6.51. Every other
// entry still matches the differences.
TEST_F(ExcSmib, DcExcitersKeepTheSaturationFactorAboveTheExponentCap) {
  struct Case {
    int type;
    const char* line;
    double a, b, ke;
  };
  const double b10 = std::log(10.0), a10 = 1e-5 / std::exp(2.0 * b10);
  const Case cases[] = {
      {4, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 1 1e-6 2 1e-5 /", a10, b10, 1.0},
      {5, "  200 0.01 0.8 1.3 1 1 0.148 0.675 1e-7 2.302585092994046 -5 5 /", 1e-7, b10, 0.8},
      {27, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 1 1e-6 2 1e-5 /", a10, b10, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0), std::string(c.line) + "\n");
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    const int n = REGT.at(1).FirstState;
    for (const double efd : {3.0, 7.0}) {
      SCOPED_TRACE(efd);
      TDS_YN()[n] = efd;
      passtest::residuals();
      const bool capped = c.b * efd > 15.0;
      passtest::expect_jacobian_matches_differences(3e-6, {}, {},
                                                    [n, capped](int i, int j) { return capped && i == n && j == n; });
      const double se = c.a * std::exp(std::min(c.b * efd, 15.0));
      EXPECT_NEAR(passtest::a_entry(n, n), -(c.ke + se * (1.0 + c.b * efd)), 1e-9 * se * c.b * efd);
    }
    passtest::stop();
  }
}

// What the alternator-rectifier types work out at the start: a Ke given as 0
// (0.1 Vmax / Efd - SE(Efd)) and a limit given as 0 (S(E2) (Ke + E2), or
// E2 S(E2) when Ke is 0), both kept out of the written line; a rectifier
// that cannot deliver Efd (Kc Ifd >= Efd) starts Ve at its lower bound with
// status 6600 and a message.
TEST_F(ExcSmib, AlternatorRectifierExcitersStartFromTheirDerivedValues) {
  struct Case {
    int type;
    const char* line;
    int limit;  // the derived upper limit's position on the line
    double limit_given;
    bool ke_auto;
    int status;
  };
  // The limits derived from the saturation data are small: those starts
  // hold the regulator at them.
  const Case cases[] = {
      {8, "  1 1 200 0.02 0 0 0.8 0.03 1 0.2 0.38 0 4.18 0.1 3.14 0.03 /", 5, 0.0, true, 6400},
      {8, "  1 1 200 0.02 0 0 0.8 0.03 1 0.2 0.38 1 4.18 0.1 3.14 0.03 /", 5, 0.0, false, 6400},
      {9, "  1 1 200 0.02 8 -8 25 0 0 0.6 4.4 1 0.03 1 0.28 0.35 0 /", 8, 0.0, true, 6400},
      {9, "  1 1 200 0.02 20 -20 25 50 -50 0.6 40 1 0.03 1 0.28 0.35 0 /", 8, 50.0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    read(machine_line(c.type, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    EXPECT_EQ(DYN_STATUS, c.status);
    DYN_STATUS = 0;
    start();
    EXPECT_EQ(DYN_STATUS, 0);
    const REGT_REC& r = REGT.at(1);
    const int ke = c.type == 8 ? 12 : 17, e1 = ke + 1;
    const double q = std::sqrt(r.P[e1 + 1] / r.P[e1 + 3]);
    const double a = (r.P[e1] - r.P[e1 + 2] * q) / (1.0 - q), b = r.P[e1 + 1] / ((r.P[e1] - a) * (r.P[e1] - a));
    const double e2 = r.P[e1 + 2], s2 = r.P[e1 + 3];
    const double given_ke = c.ke_auto ? 0.0 : 1.0;
    const double limit = c.limit_given != 0.0 ? c.limit_given : (given_ke > 0.0 ? s2 * (given_ke + e2) : e2 * s2);
    EXPECT_NEAR(r.P[c.limit], limit, 1e-12);
    EXPECT_NEAR(r.P[c.limit + 1], c.limit_given != 0.0 ? -50.0 : -limit, 1e-12);
    const double efd = MAQ[1].Efd;
    const double se = efd > a ? b * (efd - a) * (efd - a) / efd : 0.0;
    EXPECT_NEAR(r.P[ke], c.ke_auto ? 0.1 * limit / efd - se : 1.0, 1e-12);
    if (c.limit_given != 0.0) {
      EXPECT_LT(passtest::largest_residual(), 1e-9);
      passtest::expect_jacobian_matches_differences(3e-6);
    }
    // The file is written with the limit as the reading derived it, and
    // Ke as the start did.
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_EDIT_FORMAT, 1, arg);
    std::istringstream written(DYN_EDIT_LINE);
    std::vector<double> values;
    for (std::string w; written >> w && w != "/";) values.push_back(std::stod(w));
    ASSERT_GE(values.size(), static_cast<std::size_t>(std::max(ke, c.limit)));
    EXPECT_EQ(values[static_cast<std::size_t>(ke - 1)], c.ke_auto ? r.P[ke] : given_ke);
    EXPECT_EQ(values[static_cast<std::size_t>(c.limit - 1)], r.P[c.limit]);
    passtest::stop();
  }
  // Kc Ifd above Efd: the rectifier cannot deliver the field voltage.
  for (const int type : {8, 9, 10}) {
    SCOPED_TRACE(type);
    SetUp();
    const std::string line = type == 8    ? "  1 1 200 0.02 15 -15 0.8 0.03 1 1.5 /\n"
                             : type == 9  ? "  1 1 200 0.02 8 -8 25 100 -100 0.6 4.4 1 0.03 1 1.5 /\n"
                                          : "  1 1 50 0.02 1 -1 1.2 0.1 3.77 0.14 1 0.05 2.36 1.5 /\n";
    read(machine_line(type, 0), line);
    ASSERT_EQ(MACH_COUNT(), 1);
    // Only the initialisation pass: the start is not at rest.
    alloc_for_eigen();
    int status = -1;
    const auto lines = testing_core::slave_lines([&] { DYN_INIT_PASS(status); });
    EXPECT_EQ(status, 6600);  // the pass reports it; every variable has its start
    EXPECT_EQ(DYN_STATUS, 6600);
    const std::string message = "Error(AVR" + std::string(type < 10 ? "0" : "") + std::to_string(type) +
                                "): Initialization of rect. commutation voltage drop at bus    102    failed";
    EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(TDS_YN()[REGT.at(1).FirstState + 3], type == 10 ? 0.1 : 1e-7);
    passtest::stop();
  }
}


// AVR10 whose rectifier cannot deliver the field voltage at the start
// (Kc Ifd above Efd): the solution is 0, brought into VEmin..VEmax, so Ve
// starts at 0 with VEmin at or below 0 (held at a VEmin of 0, free below it)
// and at VEmin above 0. With a loading Kc Ifd / Ve of 1 or more (or Ve
// below 1e-7) the rectifier gives Efd = 0.
TEST_F(ExcSmib, Avr10FailedStartBringsZeroIntoItsBounds) {
  struct Case {
    const char* vemin;
    double ve;
    double free;
  };
  const Case cases[] = {{"0", 0.0, 0.0}, {"-0.5", 0.0, 1.0}, {"0.1", 0.1, 0.0}, {"5e-8", 5e-8, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vemin);
    SetUp();
    read(machine_line(10, 0), std::string("  1 1 50 0.02 1 -1 1.2 ") + c.vemin + " 3.77 0.14 1 0.05 2.36 1.5 /\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    alloc_for_eigen();
    int status = -1;
    testing_core::slave_lines([&] { DYN_INIT_PASS(status); });
    EXPECT_EQ(status, 6600);
    const int ve = REGT.at(1).FirstState + 3;
    EXPECT_EQ(TDS_YN()[ve], c.ve);
    EXPECT_EQ(TDS_STATE_FREE_COEF(ve), c.free);
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) EXPECT_TRUE(std::isfinite(TDS_YN()[i])) << i;
    double zero = 0.0;
    AVR_MODEL_EQUATIONS(7, 1, zero);
    EXPECT_EQ(MAQ[1].Efd, 0.0);
    passtest::stop();
  }
}

// A large reference step against the field-voltage limit: the regulator
// runs to Vmax and the exciter's output to the VEmax that keeps its field
// voltage (Ke + SE(Ve)) Ve + Kd Ifd at Vfemax, with SE fitted by hand.
TEST_F(ExcSmib, AlternatorRectifierExcitersHoldTheFieldVoltageLimit) {
  PRM_TDS_REMOTE_CONTROL = true;
  struct Case {
    int type;
    const char* line;
    double vmax, vfemax, ke, kd, e1, s1, e2, s2;
  };
  const Case cases[] = {
      {9, "  2 0.5 100 0.05 8 -8 25 100 -100 0.6 3.5 1 0.03 1 0.28 0.35 1 4.4 0.037 3.3 0.012 /", 8.0, 3.5, 1.0, 0.35,
       4.4, 0.037, 3.3, 0.012},
      {10, "  2 0.5 50 0.05 3 -3 1.2 0.1 3.77 0.14 1 0.05 2.36 0.1 0.5 1 3.5 6.24 1.14 4.68 0.1 /", 3.0, 3.5, 1.0, 0.5,
       6.24, 1.14, 4.68, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0, 101), std::string(c.line) + "\n", 1e-6);
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    ASSERT_LT(passtest::largest_residual(), 1e-9);
    const int n = REGT.at(1).FirstState;
    const double q = std::sqrt(c.s1 / c.s2), a = (c.e1 - c.e2 * q) / (1.0 - q), b = c.s1 / ((c.e1 - a) * (c.e1 - a));
    auto vfe = [&](double ve, double ifd) { return c.ke * ve + (ve > a ? b * (ve - a) * (ve - a) : 0.0) + c.kd * ifd; };
    ASSERT_LT(vfe(TDS_YN()[n + 3], TDS_YN()[n + 4]), c.vfemax);
    AVR_VREF_STEP_ALL(2, 0.5);
    TDS_INTEG.hmax = 0.05;
    double worst = -1e9;
    passtest::run(20.0, [&](double) { worst = std::max(worst, vfe(TDS_YN()[n + 3], TDS_YN()[n + 4])); });
    EXPECT_NEAR(TDS_YN()[n + 1], c.vmax, 1e-9);
    EXPECT_EQ(TDS_STATE_FREE_COEF(n + 3), 0.0);
    // Held at the bound of the last limit pass, which follows Ifd.
    EXPECT_NEAR(vfe(TDS_YN()[n + 3], TDS_YN()[n + 4]), c.vfemax, 1e-3);
    EXPECT_LT(worst, c.vfemax + 1e-2);
    passtest::stop();
  }
}


// Curves of the further exciter types at their start, where the block
// diagram fixes what each records: a rate feedback or a regulator input that
// is 0 at rest, a lead-lag output equal to VA/Ka, the field current of the
// machine; a variable beyond the type's list records 0 under "Erro".
TEST_F(ExcSmib, FurtherExciterCurvesRecordTheirVariablesAtRest) {
  enum Kind { ZERO, VA_OVER_KA, MACH_IFD, HALF_IFD_NEGATED, MACH_EFD };
  struct Case {
    int type;
    const char* line;
    int variable;
    const char* name;
    Kind kind;
  };
  const Case cases[] = {
      {2, "  50 0.05 0.02 0.5 /", 4, "X2", ZERO},  // VF, not the state x2 = Kf VA
      {2, "  50 0.05 0.02 0.5 /", 5, "Erro", ZERO},
      {3, "  50 0.05 0.5 2 0.2 0.1 /", 5, "Ve", VA_OVER_KA},
      {4, " /", 3, "X1", ZERO},  // Ke chosen so that the regulator starts at 0
      {6, "  50 0.05 0.5 2 -2 2 -5 6 0.02 0.5 /", 3, "X1", VA_OVER_KA},
      {6, "  50 0.05 0.5 2 -2 2 -5 6 0.02 0.5 /", 4, "VI", HALF_IFD_NEGATED},
      {7, " /", 4, "X2", ZERO},
      {8, " /", 5, "Ifd", MACH_IFD},
      {9, " /", 7, "X5", MACH_IFD},
      {10, " /", 2, "Efd", MACH_EFD},
      {10, " /", 8, "Erro", ZERO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.name);
    SetUp();
    read(machine_line(c.type, 0), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    int status = -1;
    TRENDDEF_ALLOC(2, status);
    ASSERT_EQ(stage_curve(1, PLOT_CAT_AVR, c.variable), 0);
    std::string title = c.name;
    title.resize(8, ' ');
    EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), title + "   102   #1");
    TRNDDEF_APPEND_STAGED();
    TREND_ALLOC(1, status);
    TREND_RECORD_STEP(0.0);
    const int f = REGT.at(1).FirstState;
    double want = 0.0;
    switch (c.kind) {
      case ZERO: want = 0.0; break;
      case VA_OVER_KA: want = TDS_YN()[f] / 50.0; break;
      case MACH_IFD: want = MAQ[1].Ifd; break;
      case HALF_IFD_NEGATED: want = -0.5 * MAQ[1].Ifd; break;
      case MACH_EFD: want = MAQ[1].Efd; break;
    }
    if (c.kind != ZERO) {
      ASSERT_GT(std::abs(want), 1e-3);
    }
    EXPECT_NEAR(TREND_SAMPLE(1, 1), want, 1e-6);
    passtest::stop();
  }
}


// The gates as a limit pass leaves them when a limiter's signal wins: the
// UEL signal through the high-value gate (all the gated types) or the OEL
// signal through the low-value gate (types 2, 3, 7, 8, 9). No limiter model
// is on the machine, so the signals stay as set here; the rows must still
// be the derivatives of the residuals, and the static types' field voltage
// is the winning signal (AVR07: X1 + Ke times it), clamped to their window.
TEST_F(ExcSmib, GatedExcitersFollowTheSignalTheirGatesPass) {
  struct Case {
    int type;
    const char* line;
    bool low_gate;
  };
  const Case cases[] = {
      {2, "  50 0.05 0.02 0.5 /", true},
      {3, "  50 0.05 0.5 2 0.2 0.1 /", true},
      {4, "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 0.4 0.2 0.1 /", false},
      {5, "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 /", false},
      {6, "  50 0.05 0.5 2 /", false},
      {7, "  50 0.02 1 2 -5 6 -5 6 0.5 2 /", true},
      {8, "  2 0.5 100 0.02 15 -15 0.8 0.03 1 0.2 0.38 1 /", true},
      {9, "  2 0.5 100 0.02 8 -8 25 100 -100 0.6 4.4 1 0.03 1 /", true},
      {10, "  2 0.5 50 0.02 /", false},
  };
  for (const Case& c : cases) {
    for (const bool oel : {false, true}) {
      if (oel && !c.low_gate) continue;
      SCOPED_TRACE(std::to_string(c.type) + (oel ? " OEL" : " UEL"));
      SetUp();
      read(machine_line(c.type, 0), std::string(c.line) + "\n");
      ASSERT_EQ(MACH_COUNT(), 1);
      start();
      REGT_REC& r = REGT.at(1);
      if (oel) {
        r.WorkA[3] = 0.0;  // the low-value gate passes the OEL signal
        r.WorkA[4] = 1.0;
        r.Voel = 0.4;
      } else {
        r.WorkA[1] = 0.0;  // the high-value gate passes the UEL signal
        r.WorkA[2] = 1.0;
        r.Vuel = 0.02;
      }
      passtest::expect_jacobian_matches_differences(3e-6);
      const double signal = oel ? 0.4 : 0.02;
      if (c.type == 2 || c.type == 3) {
        EXPECT_NEAR(MAQ[1].Efd, signal, 1e-12);
      } else if (c.type == 7) {
        EXPECT_NEAR(MAQ[1].Efd, TDS_YN()[r.FirstState] + signal, 1e-12);
      }
      passtest::stop();
    }
  }
}

// The DC exciters' high-value gate weighs the UEL signal against the
// regulator input formed from the voltage the last residual pass measured:
// a measurement that moved since (here the transducer's state, raised by
// 0.05) changes nothing until the next residual pass takes it in, and then
// the input falls by Ka r1 r2 times the rise (25 x 0.05 for AVR04, 12.5 x
// 0.05 for AVR05), well below a UEL signal 0.001 under the rest value.
// AVR27 does the same with its lead-lags' output, X1 / Ka at rest, which
// falls by r1 r2 times the rise (1 x 0.05).
TEST_F(ExcSmib, DcExcitersGateOnTheVoltageTheLastResidualPassMeasured) {
  struct Case {
    int type;
    const char* line;
    double ka;  // the regulator signal at rest is X1 / ka
  };
  const Case cases[] = {
      {4, "  50 0.06 1 0.5 0.5 2 0.1 1 -10 10 1.5 0.05 3 0.4 0.2 0.1 /", 1.0},
      {5, "  50 0.05 1 0.8 0.5 2 0.1 1 0.05 1.2 /", 1.0},
      {27, "  50 0.06 1 0.5 1 1 0.1 1 -10 10 /", 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SetUp();
    read(machine_line(c.type, 0, 102, 0.0, 0.0, 0.02), std::string(c.line) + "\n");
    ASSERT_EQ(MACH_COUNT(), 1);
    start();
    REGT_REC& r = REGT.at(1);
    const int t = TRANSD_TABLE.at(1).FirstState;
    ASSERT_GT(t, 0);
    // A limiter on the machine, skipped: its signal stays as set here.
    UEL.at(1).Type = 1;
    UEL.at(1).Skip = L_TRUE;
    const double vc = r.Vc;
    r.Vuel = TDS_YN()[r.FirstState + 1] / c.ka - 0.001;  // X1 = Ka y at rest
    TDS_YN()[t] += 0.05;
    int arg = 0;
    AVR_MODEL_RUN(DYN_MODE_LIMITS, 1, arg);
    EXPECT_EQ(arg, 0);
    EXPECT_EQ(r.WorkA[1], 1.0);
    EXPECT_EQ(r.Vc, vc);
    passtest::residuals();
    EXPECT_NEAR(r.Vc, vc + 0.05, 1e-12);
    AVR_MODEL_RUN(DYN_MODE_LIMITS, 1, arg);
    EXPECT_EQ(arg, 1);
    EXPECT_EQ(r.WorkA[1], 0.0);
    EXPECT_EQ(r.WorkA[2], 1.0);
    UEL.at(1).Type = 0;
    UEL.at(1).Skip = L_FALSE;
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
