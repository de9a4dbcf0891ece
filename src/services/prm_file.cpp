// The parameter file and the case-wide start values: the defaults of every
// subsystem's run parameters, the reading of Kelvora.prm and the tables it
// sizes. Above the subsystems it sets.

#include "services/prm_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/params.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/registry.h"
#include "network/case_globals.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/settings/settings.h"
#include "plots/plot_list.h"
#include "steady/pfctg.h"

namespace kelvora {

void PRM_SET_DEFAULTS() {
  for (int k : {PF_SET_NORMAL, PF_SET_CONTINGENCY, PF_SET_CONTINUATION}) PF_SETTINGS[k] = PF_SETTINGS_DEFAULT(k);

  PRM_ZMIN = 0.0001;
  PRM_ZMAX = 100.0;
  PRM_TAP_DEFAULT = 1.0;
  PRM_TAPMIN_LOW = 0.6;
  PRM_TAPMIN_HIGH = 1.1;
  PRM_TAPMAX_LOW = 0.9;
  PRM_TAPMAX_HIGH = 2.0;
  PRM_SHIFT_MIN = -60.0;
  PRM_SHIFT_MAX = 60.0;
  PRM_DC_RLINE_MIN = 0.0001;
  PRM_DC_RGROUND_MAX = 0.0;
  PRM_DC_XLINE_MAX = 0.0001;
  PRM_ALPHA_MIN = 0.0;
  PRM_ALPHA_MAX = 30.0;
  PRM_GAMMA_MIN = 0.0;
  PRM_GAMMA_MAX = 30.0;
  PRM_VBAND_LOW = 0.9;
  PRM_VBAND_HIGH = 1.1;
  PRM_SHUNT_MERGE = true;
  PRM_MISMATCH_TOL = 0.001;
  PRM_VCHECK_MIN = 0.8;
  PRM_VCHECK_MAX = 1.2;
  PRM_GENUNIT_MODE = 1;
  PRM_TDS_STEP_MIN = 0.00001;
  PRM_TDS_STEP_MAX = 100.0;
  PRM_TDS_RTOL = 0.0001;
  PRM_TDS_ATOL = 0.0001;
  PRM_CURVE_COUNT = 500;
  PRM_GRAPH_COUNT = 50;
  PRM_DIAG_PIVOTING = true;
  PRM_CONTROL_LOG = false;
  // PRM_TDS_STOP_UNSTABLE and PRM_SGEN_FREQ keep their program-start values.
  PRM_TDS_REMOTE_CONTROL = true;

  RPT_BUS = true;
  RPT_FLOW = true;
  RPT_DCLINK = false;
  RPT_AREA = false;
  RPT_GEN = false;
  RPT_BRANCH = false;
  RPT_UNDERV = false;
  RPT_OVERV = false;
  RPT_PFCTG = false;
  RPT_TDSCTG = false;
  RPT_UDT = false;

  CASE_DATE = FText<8>();
  CASE_TITLE = FText<120>();
  SYSTEM_MVA_BASE = 100.0;
  PF_CONVERGED = L_FALSE;
  TDS_SIM_TIME = 15.0;
  PFCTG_RESTORE_OPTION = L_TRUE;
  PFCTG_DEFAULTS();
}

}  // namespace kelvora

// ---------------------------------------------------------- parameter file
namespace kelvora {

namespace {

enum class LineKind { HEADING, REAL, INTEGER, SWITCH };

// One line of the parameter file and where its value goes. A switch goes to a
// run parameter (flag), to one option-set word (word) or to START_SWITCH of
// all three stored sets (all_sets); a switch with no target is read and
// ignored. A number may have a floor: a smaller value is raised to it without
// a word, except for the simulation's steps and tolerances, whose raise the
// warning tells (told). A few numbers also have a lowest safe value (lo),
// below which a routine would be handed a value it cannot work with; a value
// below it is raised to it and the warning says so. No number has an upper
// end.
struct PrmLine {
  LineKind kind = LineKind::HEADING;
  double* real = nullptr;
  std::int32_t* integer = nullptr;
  bool* flag = nullptr;
  LOGICAL* word = nullptr;
  bool all_sets = false;
  double floor = -std::numeric_limits<double>::infinity();
  double lo = -std::numeric_limits<double>::infinity();
  bool told = false;
};

constexpr int kStoredSets[3] = {PF_SET_NORMAL, PF_SET_CONTINGENCY, PF_SET_CONTINUATION};

// The 113 lines in file order; lines after them are not read.
std::vector<PrmLine> prm_layout() {
  std::vector<PrmLine> L;
  auto heading = [&] { L.push_back(PrmLine{}); };
  auto real = [&](double& v) { L.push_back(PrmLine{.kind = LineKind::REAL, .real = &v}); };
  auto real_floor = [&](double& v, double floor) {
    L.push_back(PrmLine{.kind = LineKind::REAL, .real = &v, .floor = floor});
  };
  auto real_floor_told = [&](double& v, double floor) {
    L.push_back(PrmLine{.kind = LineKind::REAL, .real = &v, .floor = floor, .told = true});
  };
  auto real_safe = [&](double& v, double lo) { L.push_back(PrmLine{.kind = LineKind::REAL, .real = &v, .lo = lo}); };
  auto integer = [&](std::int32_t& v) { L.push_back(PrmLine{.kind = LineKind::INTEGER, .integer = &v}); };
  auto flag = [&](bool& v) { L.push_back(PrmLine{.kind = LineKind::SWITCH, .flag = &v}); };
  auto ignored_switch = [&] { L.push_back(PrmLine{.kind = LineKind::SWITCH}); };
  auto set_ints = [&](std::int32_t PF_SETTINGS_SET::*field) {
    for (int k : kStoredSets) integer(PF_SETTINGS[k].*field);
  };
  auto set_words = [&](LOGICAL PF_SETTINGS_SET::*field) {
    for (int k : kStoredSets) L.push_back(PrmLine{.kind = LineKind::SWITCH, .word = &(PF_SETTINGS[k].*field)});
  };

  heading();                                   // 1
  real_floor(PRM_ZMIN, 1e-7);                  // 2: impedances (pu)
  real_floor(PRM_ZMAX, 1e-7);
  real_floor(PRM_TAP_DEFAULT, 1e-7);           // 4: taps (pu)
  real_floor(PRM_TAPMIN_LOW, 1e-7);
  real_floor(PRM_TAPMIN_HIGH, 1e-7);
  real_floor(PRM_TAPMAX_LOW, 1e-7);
  real_floor(PRM_TAPMAX_HIGH, 1e-7);           // 8
  real(PRM_SHIFT_MIN);                         // 9: degrees
  real(PRM_SHIFT_MAX);
  real(PRM_DC_RLINE_MIN);                      // 11: pu
  real(PRM_DC_RGROUND_MAX);
  real(PRM_DC_XLINE_MAX);
  for (double* angle : {&PRM_ALPHA_MIN, &PRM_ALPHA_MAX, &PRM_GAMMA_MIN, &PRM_GAMMA_MAX})
    real(*angle);                              // 14-17: degrees
  real(PRM_VBAND_LOW);                         // 18: pu
  real(PRM_VBAND_HIGH);
  flag(PRM_SHUNT_MERGE);                       // 20
  heading();                                   // 21
  // The Newton loop stops when the largest mismatch is at or below the
  // tolerance: one of 0 or less is never met and every run ends unconverged
  // after its last iteration. Down to what double precision reaches is taken.
  real_safe(PRM_MISMATCH_TOL, PRM_MISMATCH_TOL_LOWEST);  // 22
  real(PRM_VCHECK_MIN);
  real(PRM_VCHECK_MAX);                        // 24
  for (int k : kStoredSets) real_floor(PF_SETTINGS[k].VCONST_P, 0.01);  // 25-27
  integer(PRM_GENUNIT_MODE);                   // 28
  set_ints(&PF_SETTINGS_SET::BOUNCE_LIMIT);    // 29-31
  set_ints(&PF_SETTINGS_SET::MAX_ITER);        // 32-34
  set_ints(&PF_SETTINGS_SET::ITER_GEN_QLIM);   // 35-37
  set_ints(&PF_SETTINGS_SET::ITER_SHUNT);      // 38-40
  set_ints(&PF_SETTINGS_SET::ITER_TAP);        // 41-43
  set_ints(&PF_SETTINGS_SET::LOAD_MODEL_P);    // 44-46
  set_ints(&PF_SETTINGS_SET::LOAD_MODEL_Q);    // 47-49
  // Stored as read; a code other than 1 to 3 acts as the normal rating where
  // the rating is taken (BRANCH_RATING).
  set_ints(&PF_SETTINGS_SET::RATING_SET);      // 50-52
  heading();                                   // 53
  real_floor_told(PRM_TDS_STEP_MIN, PRM_TDS_STEP_LOWEST);  // 54: seconds
  real_floor_told(PRM_TDS_STEP_MAX, PRM_TDS_STEP_LOWEST);
  real_floor_told(PRM_TDS_RTOL, PRM_TDS_TOL_LOWEST);
  real_floor_told(PRM_TDS_ATOL, PRM_TDS_TOL_LOWEST);       // 57
  // Sizes of the curve table and the plot list: TRENDDEF_ALLOC and PLT_ALLOC
  // make a negative count an empty table.
  integer(PRM_CURVE_COUNT);                    // 58
  integer(PRM_GRAPH_COUNT);                    // 59
  heading();                                   // 60
  set_words(&PF_SETTINGS_SET::RESET_VOLTAGES);      // 61-63
  set_words(&PF_SETTINGS_SET::FLAT_START);          // 64-66
  set_words(&PF_SETTINGS_SET::BLOCK_SHUNT);         // 67-69
  set_words(&PF_SETTINGS_SET::BLOCK_TAP);           // 70-72
  set_words(&PF_SETTINGS_SET::DISCRETE_TAP);        // 73-75
  set_words(&PF_SETTINGS_SET::BLOCK_SHIFT);         // 76-78
  for (int i = 0; i < 3; ++i) ignored_switch();     // 79-81: area interchange is switched on per run only
  set_words(&PF_SETTINGS_SET::AUTO_SWING);          // 82-84
  set_words(&PF_SETTINGS_SET::LOADING_BY_CURRENT);  // 85-87
  set_words(&PF_SETTINGS_SET::DISTRIBUTED_SLACK);   // 88-90
  set_words(&PF_SETTINGS_SET::TARGET_MID_RANGE);    // 91-93
  flag(PRM_DIAG_PIVOTING);                     // 94
  flag(PRM_CONTROL_LOG);                       // 95
  L.push_back(PrmLine{.kind = LineKind::SWITCH, .all_sets = true});  // 96
  heading();                                   // 97
  flag(PRM_TDS_STOP_UNSTABLE);                 // 98
  flag(PRM_SGEN_FREQ);
  flag(PRM_TDS_REMOTE_CONTROL);                // 100
  heading();                                   // 101
  for (bool* f : {&RPT_BUS, &RPT_FLOW, &RPT_DCLINK, &RPT_AREA, &RPT_GEN, &RPT_BRANCH, &RPT_UNDERV, &RPT_OVERV})
    flag(*f);                                  // 102-109
  ignored_switch();                            // 110
  flag(RPT_PFCTG);                             // 111
  flag(RPT_TDSCTG);
  flag(RPT_UDT);                               // 113
  return L;
}

enum class LineRead { OK, UNREADABLE, NOT_FINITE };

// Applies one record to its parameter. Not OK when the record cannot be read
// as its kind demands, or reads as a real that is no finite number; the
// parameter then keeps its value.
LineRead apply_line(const PrmLine& p, std::string_view record) {
  switch (p.kind) {
    case LineKind::HEADING:
      return LineRead::OK;
    case LineKind::REAL: {
      double v = 0.0;
      const rt::Target t = rt::Target::of(v);
      if (rt::FORMAT_READ(record, "(T60,F15.0)", std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK)
        return LineRead::UNREADABLE;
      // Not a number or infinite: no parameter can take it.
      if (!std::isfinite(v)) return LineRead::NOT_FINITE;
      *p.real = v;
      return LineRead::OK;
    }
    case LineKind::INTEGER: {
      std::int32_t v = 0;
      const rt::Target t = rt::Target::of(v);
      if (rt::FORMAT_READ(record, "(T60,I5)", std::span<const rt::Target>(&t, 1)) != rt::IOSTAT_OK)
        return LineRead::UNREADABLE;
      *p.integer = v;
      return LineRead::OK;
    }
    case LineKind::SWITCH: {
      const char c = record.size() >= 60 ? record[59] : ' ';
      const bool yes = c == 'Y' || c == 'y';
      if (p.flag) *p.flag = yes;
      if (p.word) *p.word = TO_LOGICAL(yes);
      if (p.all_sets)
        for (int k : kStoredSets) PF_SETTINGS[k].START_SWITCH = TO_LOGICAL(yes);
      return LineRead::OK;
    }
  }
  return LineRead::UNREADABLE;
}

std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The value of a number line as a double (an integer fits exactly).
double value_of(const PrmLine& p) {
  return p.kind == LineKind::REAL ? *p.real : static_cast<double>(*p.integer);
}

void set_value(const PrmLine& p, double v) {
  if (p.kind == LineKind::REAL)
    *p.real = v;
  else
    *p.integer = static_cast<std::int32_t>(v);
}

bool is_number(const PrmLine& p) { return p.kind == LineKind::REAL || p.kind == LineKind::INTEGER; }

// Raises each number to its floor or its lowest safe value. The raise to a
// lowest safe value, and to the floor of a simulation step or tolerance, is
// told by a warning naming the line and the value used instead; the other
// floors act without a word. Only a value read from the file can be below
// either.
void check_ranges(const std::vector<PrmLine>& layout) {
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const PrmLine& p = layout[k];
    if (!is_number(p)) continue;
    const double v = value_of(p);
    const double lowest = std::max(p.floor, p.lo);
    if (v < lowest) {
      if (p.told || v < p.lo) {
        MSG_LINE("Warning(PRM): Kelvora.prm line " + std::to_string(k + 1) + ": " + shown(v) +
                 " is below the smallest value allowed; " + shown(lowest) + " used");
      }
      set_value(p, lowest);
    }
  }
  // Each step line reads well alone; together they may leave no step a run
  // can take, which the run refuses.
  if (PRM_TDS_STEP_MIN > PRM_TDS_STEP_MAX) {
    MSG_LINE("Warning(PRM): Kelvora.prm lines 54 and 55: Minimum Step " + shown(PRM_TDS_STEP_MIN) +
             " is above Maximum Step " + shown(PRM_TDS_STEP_MAX) + "; no simulation runs with them");
  }
}

// Reads the lines of the file into the parameters, stopping at the first bad
// line. False when a line could not be read or the file ended early.
bool read_prm_lines(std::istream& in, const std::vector<PrmLine>& layout) {
  std::string record;
  int number = 0;
  for (const PrmLine& p : layout) {
    ++number;
    if (!rt::STREAM_READ_LINE(in, record)) return false;
    const LineRead r = apply_line(p, record);
    if (r == LineRead::OK) continue;
    // A value that is no finite number is named with its line; a line that
    // cannot be read at all (a letter in a number) is told by the corrupted
    // file's line alone.
    if (r == LineRead::NOT_FINITE)
      MSG_LINE("Warning(PRM): Kelvora.prm line " + std::to_string(number) + " cannot be read");
    return false;
  }
  return true;
}

}  // namespace

int PRM_LINE_OUT_OF_RANGE() {
  const std::vector<PrmLine> layout = prm_layout();
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const PrmLine& p = layout[k];
    if (is_number(p) && !(value_of(p) >= p.floor && value_of(p) >= p.lo)) return static_cast<int>(k + 1);
  }
  return 0;
}

void PRM_FILE_READ(int& status) {
  PRM_FILE_READ_FROM(settings::APP_DIRECTORY() / PRM_FILE_NAME, status);
}

void PRM_FILE_READ_FROM(const std::filesystem::path& file, int& status) {
  PRM_SET_DEFAULTS();
  status = 0;

  const std::vector<PrmLine> layout = prm_layout();
  // A missing or damaged file only says so: the defaults (and whatever was
  // read before the damage) stand, and the status is the allocations' alone.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    MSG_LINE("Error(PRM): Kelvora.prm not found");
    MSG_LINE("Waring(Miscelaneous): Kelvora.prm could not be opened. Default parameters will be used");
  } else {
    // Read whole, and only from a regular file: a named pipe in its place
    // would hold the start for ever.
    std::string bytes;
    std::string why;
    const bool opened = rt::SAFE_READ_WHOLE(file, bytes, why, rt::READ_BYTES_MAX);
    std::istringstream in(bytes);
    if (!opened) {
      // A folder of the name only says it could not be opened.
      if (why == "not a regular file") MSG_LINE("Error(PRM): " + file.string() + ": " + why);
      MSG_LINE("Waring(Miscelaneous): Kelvora.prm could not be opened. Default parameters will be used");
    } else if (!read_prm_lines(in, layout)) {
      MSG_LINE("Waring(Miscelaneous): Parameters file (Kelvora.prm) corrupted. Default parameters will be used");
    }
  }
  check_ranges(layout);
  // Area interchange is never switched on from the file; the run dialog does it.
  for (int k : kStoredSets) PF_SETTINGS[k].INTERCHANGE = L_FALSE;
  TRENDDEF_ALLOC(PRM_CURVE_COUNT, status);
  if (MSG_IS_SEVERE(status)) return;
  PLT_ALLOC(PRM_GRAPH_COUNT, status);
  if (MSG_IS_SEVERE(status)) return;

  PF_SETTINGS_SET& ctg = PF_SETTINGS[PF_SET_CONTINGENCY];
  ctg.ITER_GEN_QLIM = std::max(ctg.ITER_GEN_QLIM, 0);
  ctg.ITER_TAP = std::max(ctg.ITER_TAP, 0);
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  GENTEST_SETTINGS_DEFAULT();
}

}  // namespace kelvora
