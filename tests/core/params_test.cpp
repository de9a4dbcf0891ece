#include "core/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/status.h"

#include <algorithm>
#include <cmath>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "dynamics/events/tds_settings.h"
#include "network/case_globals.h"
#include "message_capture.h"
#include "platform/settings/settings.h"
#include "services/prm_file.h"
#include "steady/pfctg.h"
#include "../fixtures/pipe_guard.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using testing_core::slave_lines;

const fs::path kDefaults = fs::path(KELVORA_TEST_FIXTURES) / "core" / "prm" / "defaults.prm";

const char* const kNotFound = "Error(PRM): Kelvora.prm not found";
const char* const kNotOpened = "Waring(Miscelaneous): Kelvora.prm could not be opened. Default parameters will be used";
const char* const kCorrupted =
    "Waring(Miscelaneous): Parameters file (Kelvora.prm) corrupted. Default parameters will be used";

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Column 60 on of a value line replaced by value.
std::string with_value(std::string line, const std::string& value) {
  line.resize(59, ' ');
  return line + value;
}

class ParameterFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvora_prm_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    lines_ = read_lines(kDefaults);
    ASSERT_EQ(lines_.size(), 113u);
    // Not set by the defaults step: give them their program-start values.
    PRM_TDS_STOP_UNSTABLE = true;
    PRM_SGEN_FREQ = false;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::vector<std::string>& lines) {
    const fs::path p = dir_ / "Kelvora.prm";
    std::ofstream out(p);
    for (const auto& l : lines) out << l << '\n';
    return p;
  }

  // Reads the file and returns the message lines written.
  std::vector<std::string> read(const fs::path& p, int& status) {
    return slave_lines([&] { PRM_FILE_READ_FROM(p, status); });
  }

  fs::path dir_;
  std::vector<std::string> lines_;
};

// Every value equals its built-in default.
void expect_all_defaults() {
  EXPECT_DOUBLE_EQ(PRM_ZMIN, 0.0001);
  EXPECT_DOUBLE_EQ(PRM_ZMAX, 100.0);
  EXPECT_DOUBLE_EQ(PRM_TAP_DEFAULT, 1.0);
  EXPECT_DOUBLE_EQ(PRM_TAPMIN_LOW, 0.6);
  EXPECT_DOUBLE_EQ(PRM_TAPMIN_HIGH, 1.1);
  EXPECT_DOUBLE_EQ(PRM_TAPMAX_LOW, 0.9);
  EXPECT_DOUBLE_EQ(PRM_TAPMAX_HIGH, 2.0);
  EXPECT_DOUBLE_EQ(PRM_SHIFT_MIN, -60.0);
  EXPECT_DOUBLE_EQ(PRM_SHIFT_MAX, 60.0);
  EXPECT_DOUBLE_EQ(PRM_DC_RLINE_MIN, 0.0001);
  EXPECT_DOUBLE_EQ(PRM_DC_RGROUND_MAX, 0.0);
  EXPECT_DOUBLE_EQ(PRM_DC_XLINE_MAX, 0.0001);
  EXPECT_DOUBLE_EQ(PRM_ALPHA_MIN, 0.0);
  EXPECT_DOUBLE_EQ(PRM_ALPHA_MAX, 30.0);
  EXPECT_DOUBLE_EQ(PRM_GAMMA_MIN, 0.0);
  EXPECT_DOUBLE_EQ(PRM_GAMMA_MAX, 30.0);
  EXPECT_DOUBLE_EQ(PRM_VBAND_LOW, 0.9);
  EXPECT_DOUBLE_EQ(PRM_VBAND_HIGH, 1.1);
  EXPECT_TRUE(PRM_SHUNT_MERGE);
  EXPECT_DOUBLE_EQ(PRM_MISMATCH_TOL, 0.001);
  EXPECT_DOUBLE_EQ(PRM_VCHECK_MIN, 0.8);
  EXPECT_DOUBLE_EQ(PRM_VCHECK_MAX, 1.2);
  EXPECT_EQ(PRM_GENUNIT_MODE, 1);
  EXPECT_DOUBLE_EQ(PRM_TDS_STEP_MIN, 0.00001);
  EXPECT_DOUBLE_EQ(PRM_TDS_STEP_MAX, 100.0);
  EXPECT_DOUBLE_EQ(PRM_TDS_RTOL, 0.0001);
  EXPECT_DOUBLE_EQ(PRM_TDS_ATOL, 0.0001);
  EXPECT_EQ(PRM_CURVE_COUNT, 500);
  EXPECT_EQ(PRM_GRAPH_COUNT, 50);
  EXPECT_TRUE(PRM_DIAG_PIVOTING);
  EXPECT_FALSE(PRM_CONTROL_LOG);
  EXPECT_TRUE(PRM_TDS_STOP_UNSTABLE);
  EXPECT_FALSE(PRM_SGEN_FREQ);
  EXPECT_TRUE(PRM_TDS_REMOTE_CONTROL);
  EXPECT_TRUE(RPT_BUS);
  EXPECT_TRUE(RPT_FLOW);
  for (bool f : {RPT_DCLINK, RPT_AREA, RPT_GEN, RPT_BRANCH, RPT_UNDERV, RPT_OVERV, RPT_PFCTG, RPT_TDSCTG, RPT_UDT})
    EXPECT_FALSE(f);

  // Option sets: normal, contingency, continuation as tabled.
  struct SetDefaults {
    int set, max_iter, load_p, load_q, bounce;
    double vconst;
    LOGICAL block_tap, discrete_tap, block_shift, block_shunt, reset_voltages;
  };
  const SetDefaults sets[] = {
      {PF_SET_NORMAL, 30, 0, 0, 5, 0.1, L_FALSE, L_TRUE, L_FALSE, L_FALSE, L_TRUE},
      {PF_SET_CONTINGENCY, 30, 0, 0, 5, 0.8, L_TRUE, L_FALSE, L_TRUE, L_TRUE, L_FALSE},
      {PF_SET_CONTINUATION, 16, 3, 3, 3, 0.01, L_FALSE, L_FALSE, L_FALSE, L_FALSE, L_FALSE},
  };
  for (const SetDefaults& d : sets) {
    const PF_SETTINGS_SET& s = PF_SETTINGS[d.set];
    EXPECT_EQ(s.MAX_ITER, d.max_iter) << d.set;
    EXPECT_EQ(s.ITER_GEN_QLIM, 0);
    EXPECT_EQ(s.ITER_TAP, 0);
    EXPECT_EQ(s.ITER_SHUNT, 0);
    EXPECT_EQ(s.LOAD_MODEL_P, d.load_p) << d.set;
    EXPECT_EQ(s.LOAD_MODEL_Q, d.load_q) << d.set;
    EXPECT_EQ(s.RATING_SET, 1);
    EXPECT_EQ(s.BOUNCE_LIMIT, d.bounce) << d.set;
    EXPECT_DOUBLE_EQ(s.VCONST_P, d.vconst) << d.set;
    EXPECT_EQ(s.BLOCK_TAP, d.block_tap) << d.set;
    EXPECT_EQ(s.DISCRETE_TAP, d.discrete_tap) << d.set;
    EXPECT_EQ(s.BLOCK_SHIFT, d.block_shift) << d.set;
    EXPECT_EQ(s.BLOCK_SHUNT, d.block_shunt) << d.set;
    EXPECT_EQ(s.INTERCHANGE, L_FALSE);
    EXPECT_EQ(s.RESET_VOLTAGES, d.reset_voltages) << d.set;
    EXPECT_EQ(s.FLAT_START, L_FALSE);
    EXPECT_EQ(s.AUTO_SWING, L_TRUE);
    EXPECT_EQ(s.LOADING_BY_CURRENT, L_TRUE);
    EXPECT_EQ(s.PF_RESERVED, 0);
    EXPECT_EQ(s.START_SWITCH, L_FALSE);
    EXPECT_EQ(s.DISTRIBUTED_SLACK, L_FALSE);
    EXPECT_EQ(s.TARGET_MID_RANGE, L_FALSE);
  }
  // The working set starts as a copy of the normal set.
  EXPECT_EQ(std::memcmp(&PF_SETTINGS[PF_SET_WORKING], &PF_SETTINGS[PF_SET_NORMAL], sizeof(PF_SETTINGS_SET)), 0);

  EXPECT_TRUE(CASE_TITLE.blank());
  EXPECT_TRUE(CASE_DATE.blank());
  EXPECT_DOUBLE_EQ(SYSTEM_MVA_BASE, 100.0);
  EXPECT_EQ(PF_CONVERGED, L_FALSE);
  EXPECT_DOUBLE_EQ(TDS_SIM_TIME, 15.0);
  EXPECT_EQ(PFCTG_RESTORE_OPTION, L_TRUE);
}

// Disturbs every value so that a test sees which ones the read sets.
void scramble() {
  PRM_ZMIN = PRM_ZMAX = PRM_VBAND_LOW = PRM_TDS_RTOL = -5.0;
  PRM_GENUNIT_MODE = PRM_CURVE_COUNT = 77;
  PRM_SHUNT_MERGE = false;
  RPT_UDT = true;
  for (int k = 1; k <= PF_SET_COUNT; ++k) {
    PF_SETTINGS[k].MAX_ITER = 99;
    PF_SETTINGS[k].START_SWITCH = L_TRUE;
    PF_SETTINGS[k].VCONST_P = 9.0;
  }
  CASE_TITLE = std::string_view("old case");
  CASE_DATE = std::string_view("01/01/01");
  SYSTEM_MVA_BASE = 1000.0;
  PF_CONVERGED = L_TRUE;
  TDS_SIM_TIME = 3.0;
  PFCTG_RESTORE_OPTION = L_FALSE;
}

TEST(PfSettingsLayout, TwentyFourWordsPerSetFiveSetsInARow) {
  EXPECT_EQ(sizeof(PF_SETTINGS_SET), 96u);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, MAX_ITER), 0u);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, BOUNCE_LIMIT), 7u * 4);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, VCONST_P), 8u * 4);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, LOADING_BY_CURRENT), 18u * 4);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, START_SWITCH), 20u * 4);
  EXPECT_EQ(offsetof(PF_SETTINGS_SET, TARGET_MID_RANGE), 22u * 4);
  EXPECT_EQ(reinterpret_cast<const char*>(&PF_SETTINGS[PF_SET_BACKUP]) -
                reinterpret_cast<const char*>(&PF_SETTINGS[PF_SET_WORKING]),
            4 * 96);
}

TEST_F(ParameterFile, MissingFileKeepsDefaultsAndSaysSo) {
  scramble();
  int status = -1;
  const auto msgs = read(dir_ / "Kelvora.prm", status);
  EXPECT_EQ(status, 0);  // reported by the lines only
  EXPECT_EQ(msgs, (std::vector<std::string>{kNotFound, kNotOpened}));
  expect_all_defaults();
}

TEST_F(ParameterFile, ProgramDirectoryIsWhereTheFileIsRead) {
  lines_[31] = with_value(lines_[31], "   50");
  write(lines_);
  // A directory for this run only, so the user's settings file is not touched.
  settings::SET_APP_DIRECTORY_FOR_RUN(dir_);
  int status = -1;
  const auto msgs = slave_lines([&] { PRM_FILE_READ(status); });
  settings::SET_APP_DIRECTORY_FOR_RUN({});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 50);
}

TEST_F(ParameterFile, UnopenableFileWritesOnlyTheSecondLine) {
  const fs::path as_directory = dir_ / "sub" / "Kelvora.prm";
  fs::create_directories(as_directory);
  int status = -1;
  const auto msgs = read(as_directory, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msgs, (std::vector<std::string>{kNotOpened}));
  expect_all_defaults();
}

// A named pipe nobody writes under the parameter file's name: the start
// does not wait on it; it is named and the defaults stand.
TEST_F(ParameterFile, APipeInPlaceOfTheFileIsNotWaitedOn) {
  const fs::path pipe = dir_ / "piped" / "Kelvora.prm";
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  kelvora::testing_support::PipeGuard guard({pipe});
  int status = -1;
  const auto msgs = read(pipe, status);
  EXPECT_FALSE(guard.fired()) << "the read waited on the pipe";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msgs, (std::vector<std::string>{"Error(PRM): " + pipe.string() + ": not a regular file", kNotOpened}));
  expect_all_defaults();
}

TEST_F(ParameterFile, FileOfDefaultsReadsSilently) {
  scramble();
  int status = -1;
  const auto msgs = read(write(lines_), status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(msgs.empty());
  expect_all_defaults();
}

TEST_F(ParameterFile, DosLineEndsReadTheSame) {
  std::vector<std::string> dos = lines_;
  for (auto& l : dos) l += '\r';
  dos[31] = with_value(lines_[31], "   42\r");
  int status = -1;
  const auto msgs = read(write(dos), status);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 42);
  EXPECT_DOUBLE_EQ(PRM_ZMAX, 100.0);
}

// One line changed: that parameter (and nothing else) takes the new value.
struct LineCase {
  int line;
  const char* value;
  std::function<bool()> took_effect;
  bool raised = false;  // replaced, with a warning
};

TEST_F(ParameterFile, ChangedLineChangesExactlyItsParameter) {
  const LineCase cases[] = {
      {2, "0.002", [] { return PRM_ZMIN == 0.002; }},
      {2, "0", [] { return PRM_ZMIN == 1e-7; }},  // below the floor: raised in silence
      {3, "250", [] { return PRM_ZMAX == 250.0; }},
      {9, "-45.5", [] { return PRM_SHIFT_MIN == -45.5; }},
      {12, "  0.5E-2", [] { return PRM_DC_RGROUND_MAX == 0.005; }},
      {19, "1.05", [] { return PRM_VBAND_HIGH == 1.05; }},
      {20, "N", [] { return !PRM_SHUNT_MERGE; }},
      {20, "n", [] { return !PRM_SHUNT_MERGE; }},
      {22, "0.0001", [] { return PRM_MISMATCH_TOL == 0.0001; }},
      {25, "0.5", [] { return PF_SETTINGS[PF_SET_NORMAL].VCONST_P == 0.5; }},
      {26, "0.001", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].VCONST_P == 0.01; }},  // floor, in silence
      {27, "0.3", [] { return PF_SETTINGS[PF_SET_CONTINUATION].VCONST_P == 0.3; }},
      {28, "2", [] { return PRM_GENUNIT_MODE == 2; }},
      {30, "9", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].BOUNCE_LIMIT == 9; }},
      {34, "25", [] { return PF_SETTINGS[PF_SET_CONTINUATION].MAX_ITER == 25; }},
      {35, "2", [] {
         return PF_SETTINGS[PF_SET_NORMAL].ITER_GEN_QLIM == 2 && PF_SETTINGS[PF_SET_WORKING].ITER_GEN_QLIM == 2;
       }},
      // A count below 0 is kept, but the contingency set's counts before the
      // reactive limits and the taps are raised to 0 after the read.
      {36, "-3", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].ITER_GEN_QLIM == 0; }},
      {37, "-3", [] { return PF_SETTINGS[PF_SET_CONTINUATION].ITER_GEN_QLIM == -3; }},
      {39, "4", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].ITER_SHUNT == 4; }},
      {42, "-2", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].ITER_TAP == 0; }},
      {43, "6", [] { return PF_SETTINGS[PF_SET_CONTINUATION].ITER_TAP == 6; }},
      {44, "2", [] { return PF_SETTINGS[PF_SET_NORMAL].LOAD_MODEL_P == 2; }},
      {48, "1", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].LOAD_MODEL_Q == 1; }},
      {52, "3", [] { return PF_SETTINGS[PF_SET_CONTINUATION].RATING_SET == 3; }},
      {54, "0.000001", [] { return PRM_TDS_STEP_MIN == 0.00001; }, true},  // floor
      {55, "0.5", [] { return PRM_TDS_STEP_MAX == 0.5; }},
      {56, "0", [] { return PRM_TDS_RTOL == 1e-7; }, true},  // floor
      {22, "0", [] { return PRM_MISMATCH_TOL == 1e-12; }, true},  // never met: the lowest tolerance, told
      {58, "1000", [] { return PRM_CURVE_COUNT == 1000; }},
      {59, "10", [] { return PRM_GRAPH_COUNT == 10; }},
      {61, "N", [] { return PF_SETTINGS[PF_SET_NORMAL].RESET_VOLTAGES == L_FALSE; }},
      {65, "y", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].FLAT_START == L_TRUE; }},
      {69, "Y", [] { return PF_SETTINGS[PF_SET_CONTINUATION].BLOCK_SHUNT == L_TRUE; }},
      {71, "N", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].BLOCK_TAP == L_FALSE; }},
      {73, "N", [] {
         return PF_SETTINGS[PF_SET_NORMAL].DISCRETE_TAP == L_FALSE && PF_SETTINGS[PF_SET_WORKING].DISCRETE_TAP == L_FALSE;
       }},
      {78, "Y", [] { return PF_SETTINGS[PF_SET_CONTINUATION].BLOCK_SHIFT == L_TRUE; }},
      {84, "N", [] { return PF_SETTINGS[PF_SET_CONTINUATION].AUTO_SWING == L_FALSE; }},
      {85, "N", [] { return PF_SETTINGS[PF_SET_NORMAL].LOADING_BY_CURRENT == L_FALSE; }},
      {89, "Y", [] { return PF_SETTINGS[PF_SET_CONTINGENCY].DISTRIBUTED_SLACK == L_TRUE; }},
      {93, "Y", [] { return PF_SETTINGS[PF_SET_CONTINUATION].TARGET_MID_RANGE == L_TRUE; }},
      {94, "N", [] { return !PRM_DIAG_PIVOTING; }},
      {95, "Y", [] { return PRM_CONTROL_LOG; }},
      {96, "Y", [] {
         return PF_SETTINGS[PF_SET_NORMAL].START_SWITCH == L_TRUE &&
                PF_SETTINGS[PF_SET_CONTINGENCY].START_SWITCH == L_TRUE &&
                PF_SETTINGS[PF_SET_CONTINUATION].START_SWITCH == L_TRUE;
       }},
      {98, "N", [] { return !PRM_TDS_STOP_UNSTABLE; }},
      {99, "Y", [] { return PRM_SGEN_FREQ; }},
      {100, "N", [] { return !PRM_TDS_REMOTE_CONTROL; }},
      {102, "N", [] { return !RPT_BUS; }},
      {104, "Y", [] { return RPT_DCLINK; }},
      {109, "Y", [] { return RPT_OVERV; }},
      {111, "Y", [] { return RPT_PFCTG; }},
      {113, "Y", [] { return RPT_UDT; }},
  };
  for (const LineCase& c : cases) {
    std::vector<std::string> lines = lines_;
    lines[static_cast<std::size_t>(c.line - 1)] = with_value(lines[static_cast<std::size_t>(c.line - 1)], c.value);
    const fs::path p = write(lines);
    int status = -1;
    const auto msgs = read(p, status);
    EXPECT_EQ(status, 0) << "line " << c.line;
    if (c.raised) {
      ASSERT_EQ(msgs.size(), 1u) << "line " << c.line;
      EXPECT_EQ(msgs[0].rfind("Warning(PRM): Kelvora.prm line " + std::to_string(c.line) + ": ", 0), 0u) << msgs[0];
    } else {
      EXPECT_TRUE(msgs.empty()) << "line " << c.line;
    }
    EXPECT_TRUE(c.took_effect()) << "line " << c.line << " value " << c.value;

    // Back to the file of defaults, everything is default again: the change
    // above touched only its own parameter.
    PRM_TDS_STOP_UNSTABLE = true;
    PRM_SGEN_FREQ = false;
    const auto again = read(write(lines_), status);
    EXPECT_TRUE(again.empty());
  }
}

TEST_F(ParameterFile, ChangedLinesLeaveTheOtherParametersAtDefault) {
  // A change on a line must not leak to its neighbours: change one line of
  // each kind and compare everything else with the defaults.
  std::vector<std::string> lines = lines_;
  lines[2] = with_value(lines[2], "250");   // line 3, PRM_ZMAX
  lines[32] = with_value(lines[32], "45");  // line 33, contingency MAX_ITER
  lines[111] = with_value(lines[111], "Y"); // line 112, RPT_TDSCTG
  int status = -1;
  read(write(lines), status);
  EXPECT_DOUBLE_EQ(PRM_ZMAX, 250.0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINGENCY].MAX_ITER, 45);
  EXPECT_TRUE(RPT_TDSCTG);
  PRM_ZMAX = 100.0;
  PF_SETTINGS[PF_SET_CONTINGENCY].MAX_ITER = 30;
  RPT_TDSCTG = false;
  expect_all_defaults();
}

TEST_F(ParameterFile, InterchangeLinesHaveNoEffect) {
  std::vector<std::string> lines = lines_;
  for (int l : {79, 80, 81}) lines[static_cast<std::size_t>(l - 1)] = with_value(lines[static_cast<std::size_t>(l - 1)], "Y");
  int status = -1;
  const auto msgs = read(write(lines), status);
  EXPECT_TRUE(msgs.empty());
  for (int k : {PF_SET_NORMAL, PF_SET_CONTINGENCY, PF_SET_CONTINUATION}) EXPECT_EQ(PF_SETTINGS[k].INTERCHANGE, L_FALSE);
}

TEST_F(ParameterFile, ShortValueLinesReadZeroAndNo) {
  std::vector<std::string> lines = lines_;
  lines[3] = "Default tap";        // line 4, real: 0, then the floor
  lines[27] = "Unit mode";         // line 28, integer: 0
  lines[31] = "Maximum iterations";  // line 32, integer: 0, no floor
  lines[101] = "Bus results";      // line 102, switch: no
  int status = -1;
  const auto msgs = read(write(lines), status);
  EXPECT_TRUE(msgs.empty());  // the default tap's floor acts without a word
  EXPECT_DOUBLE_EQ(PRM_TAP_DEFAULT, 1e-7);
  EXPECT_EQ(PRM_GENUNIT_MODE, 0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_WORKING].MAX_ITER, 0);
  EXPECT_FALSE(RPT_BUS);
}

TEST_F(ParameterFile, TruncatedFileKeepsWhatWasReadAndDefaultsTheRest) {
  std::vector<std::string> lines(lines_.begin(), lines_.begin() + 60);
  lines[1] = with_value(lines[1], "0.003");   // line 2
  lines[58] = with_value(lines[58], "20");    // line 59
  lines[19] = with_value(lines[19], "N");     // line 20
  scramble();
  int status = -1;
  const auto msgs = read(write(lines), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msgs, (std::vector<std::string>{kCorrupted}));
  EXPECT_DOUBLE_EQ(PRM_ZMIN, 0.003);
  EXPECT_EQ(PRM_GRAPH_COUNT, 20);
  EXPECT_FALSE(PRM_SHUNT_MERGE);
  // Switches of lines 61 to 113 keep their defaults.
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].RESET_VOLTAGES, L_TRUE);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINGENCY].BLOCK_TAP, L_TRUE);
  EXPECT_TRUE(PRM_DIAG_PIVOTING);
  EXPECT_TRUE(RPT_BUS);
  EXPECT_FALSE(RPT_UDT);
}

TEST_F(ParameterFile, BadLineStopsTheReadThere) {
  std::vector<std::string> lines = lines_;
  lines[1] = with_value(lines[1], "0.003");             // line 2, read before the bad line
  lines[28] = with_value(lines[28], "9");               // line 29, read before the bad line
  lines[29] = with_value(lines[29], "  X");             // line 30: letter in column 62
  lines[31] = with_value(lines[31], "77");              // line 32, after it: not read
  lines[101] = with_value(lines[101], "N");             // line 102, after it: not read
  int status = -1;
  const auto msgs = read(write(lines), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msgs, (std::vector<std::string>{kCorrupted}));
  EXPECT_DOUBLE_EQ(PRM_ZMIN, 0.003);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].BOUNCE_LIMIT, 9);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINGENCY].BOUNCE_LIMIT, 5);
  EXPECT_EQ(PF_SETTINGS[PF_SET_NORMAL].MAX_ITER, 30);
  EXPECT_EQ(PF_SETTINGS[PF_SET_WORKING].MAX_ITER, 30);
  EXPECT_TRUE(RPT_BUS);
}

TEST_F(ParameterFile, LetterInARealFieldIsABadLine) {
  std::vector<std::string> lines = lines_;
  lines[22] = with_value(lines[22], "0.8a");  // line 23
  lines[23] = with_value(lines[23], "1.3");   // line 24: not read
  int status = -1;
  const auto msgs = read(write(lines), status);
  EXPECT_EQ(msgs, (std::vector<std::string>{kCorrupted}));
  EXPECT_DOUBLE_EQ(PRM_VCHECK_MIN, 0.8);
  EXPECT_DOUBLE_EQ(PRM_VCHECK_MAX, 1.2);
}

// Steps below their floor are raised to it with a warning naming the line; a
// value that is no finite number (the exponent without its letter, "3+600",
// among them) is a bad line, named; a minimum step above the maximum step is
// named with both lines (a run then refuses to start).
TEST_F(ParameterFile, IntegrationStepsBelowTheirFloorAreRaisedAndNonNumbersRefused) {
  const std::string raised = " is below the smallest value allowed; 1e-05 used";
  const struct {
    int line;
    const char* value;
    std::vector<std::string> said;
  } cases[] = {
      {54, "0", {"Warning(PRM): Kelvora.prm line 54: 0" + raised}},
      {55, "-1", {"Warning(PRM): Kelvora.prm line 55: -1" + raised}},
      {54, "0.000001", {"Warning(PRM): Kelvora.prm line 54: 1e-06" + raised}},
      {54, "NaN", {"Warning(PRM): Kelvora.prm line 54 cannot be read", kCorrupted}},
      {55, "Inf", {"Warning(PRM): Kelvora.prm line 55 cannot be read", kCorrupted}},
      {56, "-Infinity", {"Warning(PRM): Kelvora.prm line 56 cannot be read", kCorrupted}},
      {54, "3e600", {"Warning(PRM): Kelvora.prm line 54 cannot be read", kCorrupted}},
      {55, "3+600", {"Warning(PRM): Kelvora.prm line 55 cannot be read", kCorrupted}},
      {54, "200", {"Warning(PRM): Kelvora.prm lines 54 and 55: Minimum Step 200 is above Maximum Step 100; no "
                   "simulation runs with them"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = lines_;
    lines[static_cast<std::size_t>(c.line - 1)] = with_value(lines[static_cast<std::size_t>(c.line - 1)], c.value);
    int status = -1;
    EXPECT_EQ(read(write(lines), status), c.said) << c.value;
    for (double v : {PRM_TDS_STEP_MIN, PRM_TDS_STEP_MAX, PRM_TDS_RTOL}) {
      EXPECT_TRUE(std::isfinite(v)) << c.value;
      EXPECT_GE(v, 1e-7) << c.value;
    }
  }
}

// Every number line, value in and value stored. A line's floor (2-8, 25-27,
// 54-57) replaces a smaller value, without a word on lines 2-8 and 25-27 and
// with a warning on the simulation's lines 54-57; a line without one keeps what
// it reads, however unusual (a rating set of 7 acts as 1 where the rating is
// taken but is stored as 7); a short line reads 0. The contingency set's
// counts before the reactive limits and the taps are raised to 0 after the
// read. Only the mismatch tolerance has a lowest value of its own (1e-12: a
// tolerance of 0 or less is never met), and a value moved there is told.
TEST_F(ParameterFile, EveryNumberLineKeepsItsValueOrTakesItsFloor) {
  using Get = std::function<double()>;
  auto real = [](const double& v) -> Get { return [&v] { return v; }; };
  auto whole = [](const std::int32_t& v) -> Get { return [&v] { return static_cast<double>(v); }; };
  auto set = [](int k, std::int32_t PF_SETTINGS_SET::*f) -> Get {
    return [k, f] { return static_cast<double>(PF_SETTINGS[k].*f); };
  };
  auto vconst = [](int k) -> Get { return [k] { return PF_SETTINGS[k].VCONST_P; }; };
  constexpr int N = PF_SET_NORMAL, C = PF_SET_CONTINGENCY, P = PF_SET_CONTINUATION;
  const std::string below = " is below the smallest value allowed; ";
  const std::string kShort = "<short>";  // the line cut before column 60
  struct Case {
    int line;
    std::string value;
    std::string said;  // after "Warning(PRM): Kelvora.prm line N: "; empty: taken silently
    Get got;
    double used;
  };
  const std::vector<Case> cases{
      {2, "1e308", "", real(PRM_ZMIN), 1e308},
      {2, "0.2", "", real(PRM_ZMIN), 0.2},
      {2, "0", "", real(PRM_ZMIN), 1e-7},
      {2, kShort, "", real(PRM_ZMIN), 1e-7},
      {2, "1e-7", "", real(PRM_ZMIN), 1e-7},
      {3, "1e300", "", real(PRM_ZMAX), 1e300},
      {3, "-1", "", real(PRM_ZMAX), 1e-7},
      {4, "11", "", real(PRM_TAP_DEFAULT), 11.0},
      {5, "-0.5", "", real(PRM_TAPMIN_LOW), 1e-7},
      {6, "20", "", real(PRM_TAPMIN_HIGH), 20.0},
      {7, "1e300", "", real(PRM_TAPMAX_LOW), 1e300},
      {8, "0", "", real(PRM_TAPMAX_HIGH), 1e-7},
      {9, "10", "", real(PRM_SHIFT_MIN), 10.0},
      {9, "-181", "", real(PRM_SHIFT_MIN), -181.0},
      {10, "-10", "", real(PRM_SHIFT_MAX), -10.0},
      {11, "0", "", real(PRM_DC_RLINE_MIN), 0.0},
      {11, "5", "", real(PRM_DC_RLINE_MIN), 5.0},
      {12, "-1", "", real(PRM_DC_RGROUND_MAX), -1.0},
      {13, "1", "", real(PRM_DC_XLINE_MAX), 1.0},
      {14, "-5", "", real(PRM_ALPHA_MIN), -5.0},
      {15, "120", "", real(PRM_ALPHA_MAX), 120.0},
      {16, "91", "", real(PRM_GAMMA_MIN), 91.0},
      {17, "-1", "", real(PRM_GAMMA_MAX), -1.0},
      {18, "1.02", "", real(PRM_VBAND_LOW), 1.02},
      {18, "-0.1", "", real(PRM_VBAND_LOW), -0.1},
      {19, "0.95", "", real(PRM_VBAND_HIGH), 0.95},
      {19, "3", "", real(PRM_VBAND_HIGH), 3.0},
      {22, "0", "0" + below + "1e-12 used", real(PRM_MISMATCH_TOL), 1e-12},
      {22, kShort, "0" + below + "1e-12 used", real(PRM_MISMATCH_TOL), 1e-12},
      {22, "-1", "-1" + below + "1e-12 used", real(PRM_MISMATCH_TOL), 1e-12},
      {22, "1e-14", "1e-14" + below + "1e-12 used", real(PRM_MISMATCH_TOL), 1e-12},
      {22, "5", "", real(PRM_MISMATCH_TOL), 5.0},
      {22, "1e-8", "", real(PRM_MISMATCH_TOL), 1e-8},
      {22, "1e-12", "", real(PRM_MISMATCH_TOL), 1e-12},
      {23, "1.1", "", real(PRM_VCHECK_MIN), 1.1},
      {23, "-0.2", "", real(PRM_VCHECK_MIN), -0.2},
      {24, "0.9", "", real(PRM_VCHECK_MAX), 0.9},
      {24, "10", "", real(PRM_VCHECK_MAX), 10.0},
      {25, "2", "", vconst(N), 2.0},
      {25, kShort, "", vconst(N), 0.01},
      {26, "1e9", "", vconst(C), 1e9},
      {27, "-1", "", vconst(P), 0.01},
      {28, "3", "", whole(PRM_GENUNIT_MODE), 3.0},
      {28, "-1", "", whole(PRM_GENUNIT_MODE), -1.0},
      {29, "-1", "", set(N, &PF_SETTINGS_SET::BOUNCE_LIMIT), -1.0},
      {30, "-9", "", set(C, &PF_SETTINGS_SET::BOUNCE_LIMIT), -9.0},
      {31, "-4", "", set(P, &PF_SETTINGS_SET::BOUNCE_LIMIT), -4.0},
      {32, "0", "", set(N, &PF_SETTINGS_SET::MAX_ITER), 0.0},
      {32, kShort, "", set(N, &PF_SETTINGS_SET::MAX_ITER), 0.0},
      {32, "99999", "", set(N, &PF_SETTINGS_SET::MAX_ITER), 99999.0},
      {33, "-5", "", set(C, &PF_SETTINGS_SET::MAX_ITER), -5.0},
      {34, "0", "", set(P, &PF_SETTINGS_SET::MAX_ITER), 0.0},
      {35, "-1", "", set(N, &PF_SETTINGS_SET::ITER_GEN_QLIM), -1.0},
      {36, "-7", "", set(C, &PF_SETTINGS_SET::ITER_GEN_QLIM), 0.0},
      {37, "-3", "", set(P, &PF_SETTINGS_SET::ITER_GEN_QLIM), -3.0},
      {38, "-1", "", set(N, &PF_SETTINGS_SET::ITER_SHUNT), -1.0},
      {39, "-2", "", set(C, &PF_SETTINGS_SET::ITER_SHUNT), -2.0},
      {40, "-9999", "", set(P, &PF_SETTINGS_SET::ITER_SHUNT), -9999.0},
      {41, "-1", "", set(N, &PF_SETTINGS_SET::ITER_TAP), -1.0},
      {42, "-2", "", set(C, &PF_SETTINGS_SET::ITER_TAP), 0.0},
      {43, "-3", "", set(P, &PF_SETTINGS_SET::ITER_TAP), -3.0},
      {44, "4", "", set(N, &PF_SETTINGS_SET::LOAD_MODEL_P), 4.0},
      {45, "-1", "", set(C, &PF_SETTINGS_SET::LOAD_MODEL_P), -1.0},
      {46, "9", "", set(P, &PF_SETTINGS_SET::LOAD_MODEL_P), 9.0},
      {47, "7", "", set(N, &PF_SETTINGS_SET::LOAD_MODEL_Q), 7.0},
      {48, "-2", "", set(C, &PF_SETTINGS_SET::LOAD_MODEL_Q), -2.0},
      {49, "4", "", set(P, &PF_SETTINGS_SET::LOAD_MODEL_Q), 4.0},
      {50, "0", "", set(N, &PF_SETTINGS_SET::RATING_SET), 0.0},
      {51, "-3", "", set(C, &PF_SETTINGS_SET::RATING_SET), -3.0},
      {52, "7", "", set(P, &PF_SETTINGS_SET::RATING_SET), 7.0},
      {54, "2", "", real(PRM_TDS_STEP_MIN), 2.0},
      {54, "0", "0" + below + "1e-05 used", real(PRM_TDS_STEP_MIN), 0.00001},
      {55, "1e5", "", real(PRM_TDS_STEP_MAX), 1e5},
      {55, kShort, "0" + below + "1e-05 used", real(PRM_TDS_STEP_MAX), 0.00001},
      {56, "2", "", real(PRM_TDS_RTOL), 2.0},
      {57, "1.5", "", real(PRM_TDS_ATOL), 1.5},
      {57, "0", "0" + below + "1e-07 used", real(PRM_TDS_ATOL), 1e-7},
      {58, "-1", "", whole(PRM_CURVE_COUNT), -1.0},
      {58, "99999", "", whole(PRM_CURVE_COUNT), 99999.0},
      {59, "-1", "", whole(PRM_GRAPH_COUNT), -1.0},
      {59, "0", "", whole(PRM_GRAPH_COUNT), 0.0},
  };
  // Every number line is in the table.
  for (int line = 2; line <= 113; ++line) {
    const bool number = (line <= 19) || (line >= 22 && line <= 52) || (line >= 54 && line <= 59);
    if (!number) continue;
    const bool listed =
        std::any_of(cases.begin(), cases.end(), [line](const Case& c) { return c.line == line; });
    EXPECT_TRUE(listed) << "line " << line << " is not in the table";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " value " + c.value);
    std::vector<std::string> lines = lines_;
    // A line after the 113th, which the reader does not read.
    lines.push_back(with_value("Memory for recorded samples (MB)", "256"));
    std::string& at = lines[static_cast<std::size_t>(c.line - 1)];
    at = c.value == kShort ? at.substr(0, std::min<std::size_t>(at.size(), 40)) : with_value(at, c.value);
    int status = -1;
    const auto msgs = read(write(lines), status);
    EXPECT_EQ(status, 0);
    if (c.said.empty())
      EXPECT_TRUE(msgs.empty());
    else
      EXPECT_EQ(msgs, (std::vector<std::string>{"Warning(PRM): Kelvora.prm line " + std::to_string(c.line) + ": " +
                                                c.said}));
    EXPECT_DOUBLE_EQ(c.got(), c.used);
    EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 0);
    // The working set is the normal set as read.
    EXPECT_EQ(std::memcmp(&PF_SETTINGS[PF_SET_WORKING], &PF_SETTINGS[PF_SET_NORMAL], sizeof(PF_SETTINGS_SET)), 0);
  }
}

// What the check of the ranges reports of values set from elsewhere (the
// options dialog, a case file): the first line whose value is out of range.
TEST_F(ParameterFile, OutOfRangeValuesAreFoundByTheirLine) {
  int status = -1;
  read(write(lines_), status);
  EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 0);
  PRM_MISMATCH_TOL = 0.0;
  EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 22);
  PRM_ZMIN = std::nan("");
  EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 2);
  PRM_ZMIN = 0.0001;
  PRM_MISMATCH_TOL = 0.001;
  // A rating set outside 1 to 3 is a value the line may give.
  PF_SETTINGS[PF_SET_CONTINUATION].RATING_SET = 7;
  EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 0);
  PF_SETTINGS[PF_SET_CONTINUATION].RATING_SET = 1;
  PRM_TDS_STEP_MIN = 0.0;  // below its floor
  EXPECT_EQ(PRM_LINE_OUT_OF_RANGE(), 54);
  PRM_TDS_STEP_MIN = 0.00001;
}

// Only the 113 lines are read: a file with more lines after them (a line 114
// of earlier files, whatever it holds) reads as the same file without them,
// silently.
TEST_F(ParameterFile, LinesAfterTheLastAreNotRead) {
  for (const char* value : {"256", "64", "0", "-3", "2e6", "NaN", "lots"}) {
    SCOPED_TRACE(value);
    std::vector<std::string> lines = lines_;
    lines.push_back(with_value("Memory for recorded samples (MB)", value));
    lines.push_back("and a line of free text");
    scramble();
    int status = -1;
    EXPECT_TRUE(read(write(lines), status).empty());
    EXPECT_EQ(status, 0);
    expect_all_defaults();
  }
  // The 113th line is still read when lines follow it.
  std::vector<std::string> lines = lines_;
  lines[112] = with_value(lines[112], "Y");
  lines.push_back(with_value("Memory for recorded samples (MB)", "lots"));
  int status = -1;
  EXPECT_TRUE(read(write(lines), status).empty());
  EXPECT_TRUE(RPT_UDT);
}

TEST_F(ParameterFile, EmptyFileIsCorrupted) {
  int status = -1;
  const auto msgs = read(write({}), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msgs, (std::vector<std::string>{kCorrupted}));
  expect_all_defaults();
}

// The curve table is sized from the count, which is kept as read: a negative
// one makes an empty table, and the read and the allocation succeed.
TEST_F(ParameterFile, NegativeCurveCountTakesNoCurves) {
  std::vector<std::string> lines = lines_;
  lines[57] = with_value(lines[57], "-5");  // line 58
  lines[58] = with_value(lines[58], "-2");  // line 59
  int status = -1;
  EXPECT_TRUE(read(write(lines), status).empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PRM_CURVE_COUNT, -5);
  EXPECT_EQ(PRM_GRAPH_COUNT, -2);
}

}  // namespace
}  // namespace kelvora
