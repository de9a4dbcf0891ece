// Pictures of plots from real runs, for the eye, written only when
// KELVORA_PICTURES names a folder: the rotor angles of the IEEE 14-bus case
// with classical machines through a fault at bus 4, and the P-V curves of
// the same case from a continuation run to the nose and down its lower branch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../dynamics/ctg_fixture.h"
#include "../files/ieee14_case.h"
#include "../fixtures/ieee14_machines.h"
#include "../fixtures/ieee14_rotor_curves.h"
#include "../fixtures/qt_app.h"
#include "../steady/pf_case_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "gui/plot_window.h"
#include "network/bus/bus.h"
#include "plots/plot_list.h"
#include "plots/plot_load.h"
#include "plots/plot_prefs.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/cpf.h"
#include "steady/pf_newton.h"

namespace kelvora::gui {
namespace {

const char* pictures_dir() { return std::getenv("KELVORA_PICTURES"); }

void default_colours() {
  PLOT_PREFS_FILE_SET(std::filesystem::temp_directory_path() / ("plotpref_none_" + std::to_string(::getpid())));
  PLOT_COLOR_DEFAULTS();
  PLOT_PREFS_APPLY();
}

TEST(PlotPictures, RotorAnglesThroughAFaultOnTheIeee14BusCase) {
  const char* dir = pictures_dir();
  if (dir == nullptr) GTEST_SKIP() << "KELVORA_PICTURES not set";
  testqt::ensure_qt_app();
  default_colours();
  PLOT_HOOKS_SET({});
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  PRM_SET_DEFAULTS();
  int status = 0;
  filestest::build_ieee14(status);
  ASSERT_EQ(status, 0);
  NETWORK_BUILD_AFTER_READ(status);
  ASSERT_EQ(status, 0);
  FILE_KIND_MARK_LOADED("PFD");
  PRM_MISMATCH_TOL = 1e-8;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);
  const auto dyn = std::filesystem::temp_directory_path() / ("kelvora_pictures_" + std::to_string(::getpid()) + ".dyn");
  std::ofstream(dyn) << testdata::kIeee14ClassicalMachines;
  bool network = false;
  ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network, true), 0);
  std::filesystem::remove(dyn);
  // The rotor angle of each machine.
  ASSERT_NO_FATAL_FAILURE(testdata::ieee14_rotor_angle_curves(10));
  PLT_ALLOC(5, status);
  PLT_REC g;
  g.TITLE = "Rotor angles, fault at bus 4";
  g.GRID_X = g.GRID_Y = -1;
  g.LEGEND = -1;
  PLT_APPEND_GRAPH(g);
  for (int k = 1; k <= 5; ++k) PLT_ADD_INTERNAL(k, 1);
  // A bolted fault at bus 4 from 0.5 s, cleared after 0.1 s; 4 s in all.
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAULT AT BUS 4", EXTNUM{4, 0}, 1e-4, 0.5, 0.6);
  TDSCTG_SET_CURRENT_INDEX(1);
  TDS_TOTAL_TIME = 4.0;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, 0);
  ASSERT_GT(TREND_ROW_COUNT(), 10);
  PLOT_NEW_TDS_CURVES();
  PlotWindow w(1);
  w.resize(900, 560);
  EXPECT_TRUE(w.save_image(QString(dir) + "/rotor_angles_ieee14_fault.png"));
  TDSCTG_CLEAR_TABLE();
  TDS_TOTAL_TIME = 15.0;
  FILE_KINDS_CLEAR();
  PLOT_PREFS_FILE_SET({});
}

TEST(PlotPictures, PvCurvesOfAContinuationRunOnTheIeee14BusCase) {
  const char* dir = pictures_dir();
  if (dir == nullptr) GTEST_SKIP() << "KELVORA_PICTURES not set";
  testqt::ensure_qt_app();
  default_colours();
  PLOT_HOOKS_SET({});
  MSG_SUPPRESS_FLAG.store(L_TRUE);
  pftest::build_cdf(pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee"), true);
  int status = 0;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, status);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  // Every load grows at its power factor; the swing takes up the growth.
  CPF_GROWTH_TABLE_CLEAR();
  CPF_GROWTH_DEFINE(EXTNUM{}, 'S', 100.0, 100.0, 0.0, status);
  CPF_GROWTH_DEFINE(EXTNUM{1, 0}, 'B', 0.0, 0.0, 100.0, status);
  CPF_MODE = CPF_MODE_NOSE_CURVE;
  CPF_NCRIT = 6;
  CPF_VSTOP = CPF_MWSTOP = L_FALSE;
  CPF_AXIS_LAMBDA = L_FALSE;
  CPF_UDT_RECORD_ENTRY = nullptr;
  CPF_NPLOT = 4;
  const int buses[] = {14, 10, 5, 4};
  for (int i = 0; i < 4; ++i) BIDCV[i] = EXTNUM{buses[i], 0};
  CPF_CURVES = CpfCurves{};
  CPF_PREDICTOR_CORRECTOR(status);
  ASSERT_EQ(status, 0);
  ASSERT_GT(CPF_CURVES.rows.size(), 4u);
  PLOT_SHOW_CPF_RESULT();
  PlotWindow w(1);
  w.resize(900, 560);
  EXPECT_TRUE(w.save_image(QString(dir) + "/pv_curves_ieee14.png"));
  CPF_GROWTH_TABLE_CLEAR();
  PLOT_PREFS_FILE_SET({});
}

}  // namespace
}  // namespace kelvora::gui
