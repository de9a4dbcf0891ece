// Runs of a source and its load over one line, read from files as a user
// gives them, against what is worked here: one classical machine (H 3 s,
// D 2 pu, no governor) feeding a constant-power load that steps up by 10 %,
// its frequency from the swing equation and an under-frequency stage that
// sheds 10 % of the load; and an infinite bus whose voltage steps under a
// load of three voltage laws.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../fixtures/definitions.h"
#include "../fixtures/dynamic_run.h"
#include "../fixtures/run_unheld.h"
#include "ctg_fixture.h"
#include "run_curves.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dialogs/dynamic/events_dlg.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/threads/threads.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "reports/report_build.h"
#include "reports/report_view.h"
#include "reports/udt.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/tds_run.h"
#include "services/prm_file.h"
#include "steady/pfreset.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

// Bus 1 the swing bus at 1.0 pu, bus 2 a load of 100 MW and 20 Mvar, a line
// of X 0.1 without resistance or charging (common format).
constexpr const char* kCase =
    " 12/15/26 KELVORA             100.0  2026 W ONE MACHINE AND ITS LOAD\n"
    "BUS DATA FOLLOWS                             2 ITEMS\n"
    "   1 Gen           1  1  3 1.000    0.0      0.0      0.0    100.0    20.0     0.0  1.000     0.0   "
    "  0.0   0.0    0.0        0\n"
    "   2 Load          1  1  0 1.000    0.0    100.0     20.0      0.0     0.0     0.0  0.0       0.0   "
    "  0.0   0.0    0.0        0\n"
    "-999\n"
    "BRANCH DATA FOLLOWS                          1 ITEMS\n"
    "   1    2  1  1 1 0  0.0       0.1         0.0        0     0     0    0 0  0.0       0.0 0.0    0.0"
    "     0.0    0.0   0.0\n"
    "-999\n"
    "LOSS ZONES FOLLOWS                     1 ITEMS\n"
    "  1 ONE\n"
    "-99\n"
    "INTERCHANGE DATA FOLLOWS                 0 ITEMS\n"
    "-9\n"
    "TIE LINES FOLLOWS                     0 ITEMS\n"
    "-999\n"
    "END OF DATA\n";

constexpr double kH = 3.0, kD = 2.0;

std::string models(int group) {
  return "SM01\n  1 0 " + std::to_string(group) +
         " xx /\n  0.2 0 100 0 3.0 2.0 /\n"
         "PROT04\n  2 1 UFLS 1 0 0\n  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0\n"
         " -999 /\n"
         "0 S 1 100 100 0 0\n"
         " -999 /\n"
         " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";
}

// The infinite bus at bus 1 and no machine, every criterion off.
const char* const kInfiniteBusAlone =
    "BINF\n  1 xx 100 100\n  0.01 0\n -999 /\n0 S 1 0 0 0 0\n -999 /\n"
    " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";

// User tables from a clean set of definitions; recording is off again and
// the definitions cleared when the test ends.
struct CleanDefinitions {
  CleanDefinitions() { testdefs::reset_definitions(); }
  ~CleanDefinitions() {
    TDSCTG_SET_RECORD_MODE(false);
    testdefs::reset_definitions();
  }
};

class TwoBusRun : public dyntest::DynamicRunTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DynamicRunTest::SetUp());
    dir_ = fs::temp_directory_path() / ("kelvora_two_bus_run_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_NO_FATAL_FAILURE(open("case.iee", kCase));
    ASSERT_NO_FATAL_FAILURE(solve(1e-10));
    const int k = BUS_FIND_INDEX(EXTNUM{1, 0});
    ASSERT_GT(k, 0);
    ASSERT_GT(GEN[k].LIST, 0);
    group_ = GENUNIT[GEN[k].LIST].GROUP;
    int status = 0;
    TRENDDEF_ALLOC(4, status);
    ASSERT_EQ(status, 0);
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
  }
  void TearDown() override {
    PRM_SET_DEFAULTS();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    DynamicRunTest::TearDown();
  }
  void open(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network_read, true), 0) << name;
  }
  static void curve(int number, int category, int variable, int bus1, const char* id1) {
    runcurves::add(number, category, variable, bus1, 0, id1);
  }

  // Contingency 1, made current, of one event.
  static void one_event(const char* name, int type, EXTNUM b1, const char* id, double v1, double v2, double at,
                        EXTNUM b2 = EXTNUM{0, 0}) {
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = name;
    TDSCTG[1].NEV = 1;
    TDSCTG[1].EVENTTYPE[0] = type;
    TDSCTG[1].B1[0] = b1;
    TDSCTG[1].B2[0] = b2;
    TDSCTG[1].CRCID[0] = id;
    TDSCTG[1].V1[0] = v1;
    TDSCTG[1].V2[0] = v2;
    TDSCTG[1].TIME[0] = at;
    TDSCTG_SET_CURRENT_INDEX(1);
  }
  // A user table (its card given) of bus 2's voltage, cleared, with
  // recording on for runs of 2 s.
  static void record_bus2_voltage(const char* card) {
    UDT_REC table;
    ASSERT_EQ(UDT_PARSE_TABLE_CARD(card, table, true), 0);
    UDTCOL_REC column;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, column, true, "VPU 2"), 1);
    int status = -1;
    UDT_MATRIX_RESET(status);
    ASSERT_EQ(status, 0);
    TDSCTG_SET_RECORD_MODE(true);
    TDS_TOTAL_TIME = 2.0;
  }
  // The run of one contingency of one event; the curves defined before.
  static void run_one_event(const char* name, int type, EXTNUM b1, const char* id, double v1, double v2, double at,
                            EXTNUM b2 = EXTNUM{0, 0}) {
    one_event(name, type, b1, id, v1, v2, at, b2);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    int status = -1;
    TDS_RUN_SELECTED(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) EXPECT_EQ(l.find("Error"), std::string::npos) << l;
  }
  static double sample(int c, double tt) { return runcurves::sample(c, tt); }
  // The time of the last run's 10 % load shedding from its message line, -1
  // when there was none.
  static double shed_time() {
    double at = -1.0;
    for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) {
      const auto p = l.find("s. Load Shedding of  10.0000%(MW)");
      if (p != std::string::npos && l.rfind("Time = ", 0) == 0) at = std::stod(l.substr(7, p - 7));
    }
    return at;
  }
  // The load of the whole system up by 10 % at 1 s, in steps of at most
  // 0.01 s, for `total` seconds.
  static void run_load_step(double total) {
    TDS_TOTAL_TIME = total;
    PRM_TDS_STEP_MAX = 0.01;
    ASSERT_NO_FATAL_FAILURE(run_one_event("LOAD STEP", EVENT_TYPE_LOAD_STEP, EXTNUM{0, 0}, "0 ", 10.0, 10.0, 1.0));
  }
  // Bus 2's classical machine (X'd 0.2, H 3 s, damping d, no governor)
  // sends 100 MW over j0.1 to the infinite bus (internal reactance 0.01) at
  // bus 1, both at 1 pu; the damping criterion's limit is 0.3 1/s. group is
  // the machine's unit group.
  void open_machine_against_infinite_bus(double d, int& group) {
    ASSERT_NO_FATAL_FAILURE(open("machine.iee",
        " 12/15/26 KELVORA             100.0  2026 W A MACHINE AND AN INFINITE BUS\n"
        "BUS DATA FOLLOWS                             2 ITEMS\n"
        "   1 Inf           1  1  3 1.000    0.0      0.0      0.0      0.0     0.0     0.0  1.000     0.0     0.0"
        "   0.0    0.0        0\n"
        "   2 Gen2          1  1  2 1.000    0.0      0.0      0.0    100.0     0.0     0.0  1.000   999.0  -999.0"
        "   0.0    0.0        0\n"
        "-999\n"
        "BRANCH DATA FOLLOWS                          1 ITEMS\n"
        "   1    2  1  1 1 0  0.0       0.1         0.0        0     0     0    0 0  0.0       0.0 0.0    0.0"
        "     0.0    0.0   0.0\n"
        "-999\n"
        "LOSS ZONES FOLLOWS                     1 ITEMS\n  1 ONE\n-99\n"
        "INTERCHANGE DATA FOLLOWS                 0 ITEMS\n-9\n"
        "TIE LINES FOLLOWS                     0 ITEMS\n-999\n"
        "END OF DATA\n"));
    ASSERT_NO_FATAL_FAILURE(solve(1e-10));
    const int k2 = BUS_FIND_INDEX(EXTNUM{2, 0});
    ASSERT_GT(k2, 0);
    ASSERT_GT(GEN[k2].LIST, 0);
    group = GENUNIT[GEN[k2].LIST].GROUP;
    ASSERT_NO_FATAL_FAILURE(open("machine.dyn",
                                 "BINF\n  1 xx 100 100\n  0.01 0\n"
                                 "SM01\n  2 0 " + std::to_string(group) + " xx /\n  0.2 0 100 0 3.0 " + std::to_string(d) +
                                     " /\n -999 /\n -999 /\n"
                                 " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n"));
  }
  // A report table of the last run as the Report Tables window shows it.
  static ReportView table(const char* name) {
    int status = -1;
    REPORT_BUILD(REPORT_NAME_OF(name), 1, status);
    EXPECT_EQ(status, 0) << name;
    ReportView view;
    view.show(REPORT_BUFFER(1));
    return view;
  }

  fs::path dir_;
  int group_ = 0;
};

// The reference: M dw/dt = (1 - w) D + Pm / w - Pe (the machine's own
// swing equation on a 100 MVA base, Pm 1, Pe the load as nothing else draws
// power), and the bus frequency a lag of 0.05 s on the speed, as the run
// estimates it. The stage times from where that frequency passes 59.7 Hz.
struct Reference {
  std::vector<double> t, w;
  double shed_at = 0.0;
};

// With shed_at given, the load is shed then instead of where the stage of
// the reference trips.
Reference reference(double pe_step, double shed_share, double shed_at = -1.0) {
  Reference r;
  const double h = 1e-4, lag = 0.05, f1 = 59.7 / 60.0 - 1.0;
  double t = 1.0, w = 1.0, f = 0.0, crossed = -1.0;
  double pe = 1.0 + pe_step;
  bool shed = false;
  auto dw = [&](double ww) { return ((1.0 - ww) * kD + 1.0 / ww - pe) / (2.0 * kH); };
  while (t < 15.0 - 1e-12) {
    const double k1 = dw(w), k2 = dw(w + h / 2 * k1), k3 = dw(w + h / 2 * k2), k4 = dw(w + h * k3);
    const double w_next = w + h / 6.0 * (k1 + 2 * k2 + 2 * k3 + k4);
    f += h * ((w - 1.0) - f) / lag;
    w = w_next;
    t += h;
    if (crossed < 0.0 && f < f1) crossed = t;
    const bool due = shed_at > 0.0 ? t >= shed_at - 1e-9 : crossed > 0.0 && t >= crossed + 0.2 + 0.05;
    if (!shed && due) {
      shed = true;
      r.shed_at = t;
      pe *= 1.0 - shed_share;
    }
    r.t.push_back(t);
    r.w.push_back(w);
  }
  return r;
}

TEST_F(TwoBusRun, LoadStepFrequencyAndUnderFrequencySheddingFollowTheSwingEquation) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", models(group_)));
  ASSERT_EQ(MACH_COUNT(), 1);
  const Reference ref = reference(0.1, 0.1);
  ASSERT_GT(ref.shed_at, 1.3);
  ASSERT_LT(ref.shed_at, 2.0);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_SM, 5, 1, "10"));
  ASSERT_NO_FATAL_FAILURE(run_load_step(15.0));
  // The shedding event falls where the reference stage trips, within two steps.
  const double shed_at = shed_time();
  EXPECT_NEAR(shed_at, ref.shed_at, 0.02);
  // The speed through the fall, the shedding and the recovery, against the
  // reference shedding where the run did.
  const Reference at = reference(0.1, 0.1, shed_at);
  auto want = [&](double tt) {
    for (std::size_t i = 0; i < at.t.size(); ++i)
      if (at.t[i] >= tt - 1e-9) return at.w[i];
    return at.w.back();
  };
  EXPECT_NEAR(sample(1, 0.9), 1.0, 1e-6);
  for (double tt : {1.2, 1.5, 2.0, 3.0, 6.0, 15.0}) EXPECT_NEAR(sample(1, tt), want(tt), 2e-5) << "t " << tt;
  // Settling (time constant 2H / (D + Pm) = 2 s) where (1 - w) D + 1/w = 0.99:
  // 2 w^2 - 1.01 w - 1 = 0.
  EXPECT_NEAR(sample(1, 15.0), (1.01 + std::sqrt(1.01 * 1.01 + 8.0)) / 4.0, 5e-5);
}

// The same load step under a stage whose delay follows the frequency: the
// characteristic (59.8 Hz, 1.0 s), (59.5, 0.6), (59.2, 0.4), (58.9, 0.2),
// timed only while the frequency falls (df/dt 0). Its timer runs from where
// the measured frequency (the speed through the 0.05 s lag of the reference)
// passes 59.8 Hz, and it trips once the timer exceeds the delay the
// characteristic gives at the frequency of that moment: at about 1.785 s,
// near 59.39 Hz, between the second and third points. The load goes
// Tbreaker (0.05 s) after the step in which it trips.
TEST_F(TwoBusRun, UnderFrequencyStageWithACharacteristicTripsWhereItsTimerMeetsItsCurve) {
  std::string text = models(group_);
  const std::string stage = "  0 10 0 1.0 0 0.05 59.7 0.2 59 0 58 0 57 0\n";
  ASSERT_NE(text.find(stage), std::string::npos);
  text.replace(text.find(stage), stage.size(), "  1 10 0 1.0 0 0.05 59.8 1.0 59.5 0.6 59.2 0.4 58.9 0.2\n");
  ASSERT_NO_FATAL_FAILURE(open("characteristic.dyn", text));
  ASSERT_EQ(MACH_COUNT(), 1);
  // The speed without any shedding, its measured frequency, the stage.
  const Reference ref = reference(0.1, 0.0);
  const double fs[4] = {59.8, 59.5, 59.2, 58.9}, ts[4] = {1.0, 0.6, 0.4, 0.2};
  auto delay = [&](double hz) {
    if (hz > fs[0]) return 1e6;
    for (int i = 1; i < 4; ++i)
      if (hz > fs[i]) return ts[i] + (ts[i - 1] - ts[i]) * (hz - fs[i]) / (fs[i - 1] - fs[i]);
    return ts[3];
  };
  double f = 0.0, crossed = -1.0, trip = -1.0, t_prev = 1.0, w_prev = 1.0;
  for (std::size_t i = 0; i < ref.t.size() && trip < 0.0; ++i) {
    f += (ref.t[i] - t_prev) * ((w_prev - 1.0) - f) / 0.05;
    t_prev = ref.t[i];
    w_prev = ref.w[i];
    const double hz = 60.0 * (1.0 + f);
    if (crossed < 0.0 && hz < fs[0]) crossed = ref.t[i];
    if (crossed > 0.0 && ref.t[i] - crossed > delay(hz)) trip = ref.t[i];
  }
  ASSERT_GT(trip, 1.7);
  ASSERT_LT(trip, 1.9);
  ASSERT_NO_FATAL_FAILURE(run_load_step(3.0));
  const double shed_at = shed_time();
  EXPECT_NEAR(shed_at, trip + 0.05, 0.02);
}

// A user's events, as the events dialog takes them: a contingency of two
// load steps at bus 2 (+10 % at 1 s, -4 % at 3 s) typed into the dialog and
// saved as an events file; the table cleared and the file read back; the
// second step edited in the dialog (-8 %, Update Event), saved again, read
// back. Each file's run gives the same curves, bit for bit, as the same
// contingency built directly in the table (the reference).
TEST_F(TwoBusRun, EventsTypedInTheDialogSavedAndReadBackRunAsTheContingencyTheyDescribe) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", models(group_)));
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_SM, 5, 1, std::to_string(group_).c_str()));
  ASSERT_NO_FATAL_FAILURE(curve(2, PLOT_CAT_BUS, 1, 2, "0 "));
  PRM_TDS_STEP_MAX = 0.01;
  namespace ev = evdlg;
  auto edit = [](ui::Dialog& d, int id, const std::string& text) {
    int st = 0;
    ui::DLG_USER_EDIT(d, id, text, st);
    EXPECT_EQ(st, 0) << id;
  };
  auto click = [](ui::Dialog& d, int id) {
    int st = 0;
    ui::DLG_USER_CLICK(d, id, st);
    EXPECT_EQ(st, 0) << id;
  };
  auto choose = [](ui::Dialog& d, int id, int index) {
    int st = 0;
    ui::DLG_USER_SELECT(d, id, index, st);
    EXPECT_EQ(st, 0) << id;
  };
  const std::string bus2(EXTNUM_TO_TEXT(EXTNUM{2, 0}).view());
  auto add_step = [&](ui::Dialog& d, const char* percent, const char* at) {
    choose(d, ev::TYPE, EVENT_TYPE_LOAD_STEP);
    edit(d, ev::BUS1, "3 Location");
    edit(d, ev::BUS2, bus2);
    edit(d, ev::V1, percent);
    edit(d, ev::V2, percent);
    edit(d, ev::TIME, at);
    click(d, ev::ADD_EVENT);
  };
  const std::string file = (dir_ / "steps.evt").string();
  struct Hooks {
    ~Hooks() {
      TDS_EVENTS_SAVE_FILE_DIALOG = nullptr;
      ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    }
  } hooks;
  TDS_EVENTS_SAVE_FILE_DIALOG = [&](std::string_view, std::string& chosen) {
    chosen = file;
    return true;
  };
  // Every sample of the last run's curves.
  auto curves = [] {
    std::vector<float> v;
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r)
      for (int c = 0; c <= 2; ++c) v.push_back(TREND_SAMPLE(r, c));
    return v;
  };
  auto run_first = [&] {
    TDSCTG_SET_CURRENT_INDEX(1);
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    int status = -1;
    TDS_RUN_SELECTED(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
    return curves();
  };
  auto read_back = [&] {
    TDSCTG_CLEAR_TABLE();
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network_read, true), 0);
  };
  auto direct = [&](double second) {
    TDSCTG_CLEAR_TABLE();  // which also sets the total time to 0
    TDS_TOTAL_TIME = 5.0;
    TDSCTG_SET_COUNT(1);
    TDSCTG_REC& c = TDSCTG[1];
    c.NAME = "LOAD STEPS";
    c.NEV = 2;
    const double v[2] = {10.0, second}, at[2] = {1.0, 3.0};
    for (std::size_t e = 0; e < 2; ++e) {
      c.EVENTTYPE[e] = EVENT_TYPE_LOAD_STEP;
      c.B1[e] = EXTNUM{3, 0};
      c.B2[e] = EXTNUM{2, 0};
      c.CRCID[e] = "0 ";
      c.V1[e] = c.V2[e] = v[e];
      c.TIME[e] = at[e];
    }
    return run_first();
  };
  const std::vector<float> want_first = direct(-4.0), want_edited = direct(-8.0);
  ASSERT_NE(want_first, want_edited);

  TDSCTG_CLEAR_TABLE();
  ui::HEADLESS_DIALOG_SCRIPT(TDS_EVENTS_DIALOG, [&](ui::Dialog& d) {
    edit(d, ev::TOTAL_TIME, "5");
    edit(d, ev::CTG, "LOAD STEPS");
    click(d, ev::ADD_CTG);
    add_step(d, "10", "1");
    add_step(d, "-4", "3");
    click(d, ev::SAVE_AS);
  });
  TDS_EVENTS_DLG_OPEN();
  ASSERT_EQ(TDSCTG_COUNT(), 1);
  ASSERT_EQ(TDSCTG[1].NEV, 2);
  ASSERT_TRUE(fs::exists(file));
  ASSERT_NO_FATAL_FAILURE(read_back());
  ASSERT_EQ(TDSCTG[1].NEV, 2);
  EXPECT_EQ(run_first(), want_first);

  // The second step edited: chosen in the list, its value typed, updated in
  // place and saved under the file's own name.
  ui::HEADLESS_DIALOG_SCRIPT(TDS_EVENTS_DIALOG, [&](ui::Dialog& d) {
    choose(d, ev::CTG, 1);
    choose(d, ev::EVENTS, 2);
    edit(d, ev::V1, "-8");
    edit(d, ev::V2, "-8");
    click(d, ev::UPDATE_EVENT);
    click(d, ev::SAVE);
  });
  TDS_EVENTS_DLG_OPEN();
  ASSERT_EQ(TDSCTG[1].NEV, 2);
  EXPECT_EQ(TDSCTG[1].V1[1], -8.0);
  ASSERT_NO_FATAL_FAILURE(read_back());
  EXPECT_EQ(run_first(), want_edited);
}

// A user table of a simulation saved as CSV and read back. The circuit of
// the voltage criteria below (infinite bus, constant-impedance load 1 + j0.2
// at 0.97419 pu over j0.1): after the infinite bus steps down 25 % every
// voltage is 0.75 of its power-flow value at the same angle, bus 2's angle
// -asin(0.1 / 0.97419) rad, since 1 pu flows over j0.1 from 1 pu to
// 0.97419 pu. The run records its end state as a row of the table.
TEST_F(TwoBusRun, UserTableOfARunSavedAsCsvReadsBackTheEndStateOfTheCircuit) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", kInfiniteBusAlone));
  const CleanDefinitions defs;
  UDT_REC table;
  ASSERT_EQ(UDT_PARSE_TABLE_CARD("UDT RUNEND MIX", table, true), 0);
  for (const char* card : {"VPU 1", "VPU 2", "VANG 2"}) {
    UDTCOL_REC c;
    ASSERT_EQ(UDT_PARSE_COLUMN_CARD(table.TYPE, c, true, card), 1) << card;
  }
  int status = -1;
  UDT_MATRIX_RESET(status);
  ASSERT_EQ(status, 0);
  TDSCTG_SET_RECORD_MODE(true);
  TDS_TOTAL_TIME = 2.0;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5));
  ASSERT_EQ(UDT_ROW_COUNT, 1);
  // The report list names the table just defined, as opening the Report
  // Tables window does; a list filled before (by an earlier test) would not
  // know it, and the build would leave the buffer as it was.
  REPORT_NAMES_INIT();
  status = -1;
  REPORT_BUILD(REPORT_NAME_OF("UDT01:RUNEND"), 1, status);
  ASSERT_EQ(status, 0);
  ReportView view;
  view.show(REPORT_BUFFER(1));
  const std::string csv = (dir_ / "run end.csv").string();
  view.save(csv, status);
  ASSERT_EQ(status, 0);
  std::ifstream in(csv);
  std::vector<std::vector<std::string>> lines;
  for (std::string l; std::getline(in, l);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t comma; (comma = l.find(',', at)) != std::string::npos; at = comma + 1)
      fields.push_back(l.substr(at, comma - at));
    fields.push_back(l.substr(at));
    lines.push_back(fields);
  }
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 4u);
  ASSERT_EQ(lines[1].size(), 4u);
  EXPECT_NE(lines[1][0].find("E DOWN 25"), std::string::npos) << lines[1][0];
  const double v0 = std::sqrt((0.96 + std::sqrt(0.88)) / 2.0);
  EXPECT_NEAR(std::stod(lines[1][1]), 0.75, 5e-4 + 1e-6);
  EXPECT_NEAR(std::stod(lines[1][2]), 0.75 * v0, 5e-4 + 1e-6);
  // A simulation row keeps the angle in radians (a power-flow row in
  // degrees), written with one decimal like every angle.
  EXPECT_NEAR(std::stod(lines[1][3]), -std::asin(0.1 / v0), 0.05 + 1e-6);
}

// A search simulates the contingency as one point of its search, not as a
// case of the user's: with recording on, its run leaves the user-defined
// tables without a row, where the same contingency run by the user is
// recorded.
TEST_F(TwoBusRun, SearchRunsLeaveNoRowInTheUserTables) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", kInfiniteBusAlone));
  const CleanDefinitions defs;
  ASSERT_NO_FATAL_FAILURE(record_bus2_voltage("UDT SEARCH MIX"));
  one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5);
  int result = -1, branch = 0, bus = 0;
  double loading = 0.0, shortfall = 0.0;
  int status = -1;
  TDS_RUN_FOR_SEARCH(result, 1, loading, branch, shortfall, bus, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(UDT_ROW_COUNT, 0);
  EXPECT_EQ(TDSCTG[1].UDTID, 0);
  ASSERT_NO_FATAL_FAILURE(run_one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5));
  EXPECT_EQ(UDT_ROW_COUNT, 1);
  EXPECT_EQ(TDSCTG[1].UDTID, 1);
}

// A run whose Newton correction turns into a non-number (here the infinite
// bus's voltage stepped by a NaN percentage) is reported and assessed but
// leaves no row in the user-defined tables, run as the selected contingency
// or from the list; the same contingency stepped by a number is recorded.
TEST_F(TwoBusRun, RunEndingOnANonNumberLeavesNoRowInTheUserTables) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", kInfiniteBusAlone));
  const CleanDefinitions defs;
  ASSERT_NO_FATAL_FAILURE(record_bus2_voltage("UDT NANRUN MIX"));
  struct Driver {
    const char* name;
    void (*run)(int&);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Driver& d : {Driver{"selected", TDS_RUN_SELECTED}, Driver{"list", TDS_RUN_CONTINGENCIES}}) {
    for (const double step : {nan, -25.0}) {
      const bool number = !std::isnan(step);
      const int rows = UDT_ROW_COUNT;
      one_event("E STEP", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", step, 0.0, 0.5);
      TDSCTG[1].UDTID = 0;
      int status = -1;
      d.run(status);
      if (number) {
        EXPECT_EQ(status, 0) << d.name;
        EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME) << d.name;
      } else {
        EXPECT_TRUE(status == TDS_NAN_IN_DY || status == TDS_NAN_IN_DV) << d.name << ": " << status;
        EXPECT_TRUE(TDS_TERM_CODE == TDS_END_FUNCTION_NAN || TDS_TERM_CODE == TDS_END_NET_NAN)
            << d.name << ": " << TDS_TERM_CODE;
      }
      EXPECT_TRUE(IS_TRUE(TDSCTG[1].ASSESS_DONE)) << d.name << " " << step;
      EXPECT_EQ(UDT_ROW_COUNT, rows + (number ? 1 : 0)) << d.name << " " << step;
      EXPECT_EQ(TDSCTG[1].UDTID, number ? rows + 1 : 0) << d.name << " " << step;
    }
  }
}

// The time of a case runs from before its network is refreshed to the end of
// its run. The clock here stands at 100 s until the simulation network of the
// case under way holds its line (the refresh builds it), then at 160 s: the
// refresh takes one minute and nothing else any time, so the selected
// contingency's run takes 60 s, as does each of a list of two, whose total is
// 120 s.
double refresh_takes_a_minute() {
  const bool built = TDS_NET.POINT.capacity() >= 1 && TDS_NET.POINT[1] != 0;
  return built ? 160.0 : 100.0;
}

TEST_F(TwoBusRun, CaseTimeTakesInTheNetworkRefresh) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", kInfiniteBusAlone));
  TDS_TOTAL_TIME = 1.0;
  one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5);
  struct FakeClock {
    FakeClock() { CLOCK_SECONDS_SOURCE = refresh_takes_a_minute; }
    ~FakeClock() { CLOCK_SECONDS_SOURCE = nullptr; }
  } const clock;
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int status = -1;
  TDS_RUN_SUMMARY.elapsed = -1.0;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_DOUBLE_EQ(TDS_RUN_SUMMARY.elapsed, 60.0);

  TDSCTG_SET_COUNT(2);
  TDSCTG[2] = TDSCTG[1];
  TDSCTG[2].NAME = "E DOWN AGAIN";
  ui::MSGWIN_CLEAR();
  status = -1;
  TDS_RUN_SUMMARY.elapsed = -1.0;
  TDS_RUN_CONTINGENCIES(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  EXPECT_DOUBLE_EQ(TDS_RUN_SUMMARY.elapsed, 60.0);
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total contingency analysis processing time =     120.00"),
            lines.end());
}

// The same machine with a governor (droop R 0.05, valve servo T1 0.5 s,
// turbine lead-lag (1 + 2s)/(1 + 6s)) whose speed reference a Governor Step
// event raises by 0.01 pu at 1 s. Reference: an RK4 of the three states,
// 2H dw/dt = (1 - w) D + Pm / w - 1, T1 dx1/dt = (ref - w) / R - x1,
// T3 dx2/dt = (1 - T2/T3) x1 - x2, Pm = (T2/T3) x1 + x2, all on 100 MVA.
// It settles where the droop and the swing equation meet: with w = 1 + x,
// 2(-x) + (0.06 - x) / (0.05 (1 + x)) = 1, i.e. 0.1 x^2 + 1.15 x - 0.01 = 0.
TEST_F(TwoBusRun, GovernorStepMovesTheIsolatedMachineAlongItsDroop) {
  std::string text = models(group_);
  const std::string machine = "  1 0 " + std::to_string(group_) + " xx /\n  0.2 0 100 0 3.0 2.0 /\n";
  ASSERT_NE(text.find(machine), std::string::npos);
  text.replace(text.find(machine), machine.size(),
               "  1 9 " + std::to_string(group_) + " xx /\n  0.2 0 100 0 3.0 2.0 /\n  0.05 0.5 2.0 0 2 6 /\n");
  ASSERT_NO_FATAL_FAILURE(open("governed.dyn", text));
  ASSERT_EQ(MACH_COUNT(), 1);
  const std::string id = std::to_string(group_);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_SM, 5, 1, id.c_str()));   // speed
  ASSERT_NO_FATAL_FAILURE(curve(2, PLOT_CAT_GOV, 2, 1, id.c_str()));  // Pm
  ASSERT_NO_FATAL_FAILURE(curve(3, PLOT_CAT_GOV, 3, 1, id.c_str()));  // gate
  TDS_TOTAL_TIME = 30.0;
  PRM_TDS_STEP_MAX = 0.01;
  PRM_TDS_RTOL = PRM_TDS_ATOL = 1e-6;
  ASSERT_NO_FATAL_FAILURE(
      run_one_event("GOV UP", EVENT_TYPE_GOV_STEP, EXTNUM{1, 0}, "0 ", 0.01, 0.0, 1.0, EXTNUM{group_, 0}));
  const double r = 0.05, t1 = 0.5, t2 = 2.0, t3 = 6.0, ref = 1.0 + r + 0.01;
  struct State {
    double w, x1, x2;
  };
  auto rate = [&](const State& y) {
    const double pm = t2 / t3 * y.x1 + y.x2;
    return State{((1.0 - y.w) * kD + pm / y.w - 1.0) / (2.0 * kH), ((ref - y.w) / r - y.x1) / t1,
                 ((1.0 - t2 / t3) * y.x1 - y.x2) / t3};
  };
  auto along = [](const State& y, const State& k, double h) {
    return State{y.w + h * k.w, y.x1 + h * k.x1, y.x2 + h * k.x2};
  };
  std::vector<std::pair<double, State>> ref_curve;
  State y{1.0, 1.0, 1.0 - t2 / t3};
  const double h = 1e-3;
  for (int n = 0; n < 29000; ++n) {
    const State k1 = rate(y), k2 = rate(along(y, k1, h / 2)), k3 = rate(along(y, k2, h / 2)), k4 = rate(along(y, k3, h));
    y = State{y.w + h / 6 * (k1.w + 2 * k2.w + 2 * k3.w + k4.w), y.x1 + h / 6 * (k1.x1 + 2 * k2.x1 + 2 * k3.x1 + k4.x1),
              y.x2 + h / 6 * (k1.x2 + 2 * k2.x2 + 2 * k3.x2 + k4.x2)};
    ref_curve.emplace_back(1.0 + (n + 1) * h, y);
  }
  auto want = [&](double tt) { return ref_curve[static_cast<std::size_t>(std::lround((tt - 1.0) / h)) - 1].second; };
  EXPECT_NEAR(sample(1, 0.9), 1.0, 1e-7);
  EXPECT_NEAR(sample(2, 0.9), 1.0, 1e-7);
  for (double tt : {1.5, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0}) {
    const State w = want(tt);
    EXPECT_NEAR(sample(1, tt), w.w, 2e-5) << "t " << tt;
    EXPECT_NEAR(sample(2, tt), t2 / t3 * w.x1 + w.x2, 2e-3) << "t " << tt;
    EXPECT_NEAR(sample(3, tt), w.x1, 2e-3) << "t " << tt;
  }
  const double x = (-1.15 + std::sqrt(1.15 * 1.15 + 4 * 0.1 * 0.01)) / 0.2;
  EXPECT_NEAR(sample(1, 30.0), 1.0 + x, 2e-5);
  EXPECT_NEAR(sample(3, 30.0), (0.06 - x) / r, 1e-3);
}

// An infinite bus (X 0.01) feeds the load through the line; its internal
// voltage steps up by 5 % and the load (30 % constant power, 20 % constant
// current, 50 % constant impedance of P; 40, 10 and 50 % of Q) takes the
// voltage that the network and its voltage law give together, worked here
// with a Newton solve of the two-bus circuit.
TEST_F(TwoBusRun, ZipLoadTakesTheVoltageOfAnInfiniteBusStep) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n -999 /\n0 S 1 30 40 20 10\n -999 /\n"
                               " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n"));
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  // The power flow by hand: V1 = 1, a load of 1 + j0.2 at the end of j0.1.
  auto newton = [](auto residual, cplx v) {
    for (int it = 0; it < 50; ++it) {
      const cplx f = residual(v);
      const double h = 1e-7;
      const cplx dr = (residual(v + h) - f) / h, di = (residual(v + cplx(0.0, h)) - f) / h;
      // Two real equations in (Re v, Im v).
      const double det = dr.real() * di.imag() - di.real() * dr.imag();
      const double dx = (f.real() * di.imag() - di.real() * f.imag()) / det;
      const double dy = (dr.real() * f.imag() - f.real() * dr.imag()) / det;
      v -= cplx(dx, dy);
      if (std::abs(f) < 1e-14) break;
    }
    return v;
  };
  const cplx s0(1.0, 0.2);
  const cplx v2 = newton([&](cplx v) { return (1.0 - v) / (0.1 * j) - std::conj(s0 / v); }, cplx(1.0, 0.0));
  const double v0 = std::abs(v2);
  const cplx i1 = (1.0 - v2) / (0.1 * j);
  const cplx e = 1.0 + 0.01 * j * i1;
  auto load = [&](double v) {
    const double x = v / v0;
    return cplx(0.3 + 0.2 * x + 0.5 * x * x, 0.2 * (0.4 + 0.1 * x + 0.5 * x * x));
  };
  const cplx v2s = newton([&](cplx v) { return (1.05 * e - v) / (0.11 * j) - std::conj(load(std::abs(v)) / v); }, v2);
  const double vs = std::abs(v2s);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  ASSERT_NO_FATAL_FAILURE(curve(2, PLOT_CAT_BUS, 3, 2, "0 "));
  ASSERT_NO_FATAL_FAILURE(curve(3, PLOT_CAT_BUS, 4, 2, "0 "));
  ASSERT_NO_FATAL_FAILURE(curve(4, PLOT_CAT_BUS, 1, 1, "0 "));
  TDS_TOTAL_TIME = 1.0;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E UP 5%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", 5.0, 0.0, 0.5));
  // Before: the power-flow point (Pc and Qc the consumed powers).
  EXPECT_NEAR(sample(1, 0.4), v0, 2e-6);
  EXPECT_NEAR(sample(2, 0.4), 1.0, 2e-6);
  EXPECT_NEAR(sample(3, 0.4), 0.2, 2e-6);
  EXPECT_NEAR(sample(4, 0.4), 1.0, 2e-6);
  // After: the worked point (everything here is algebraic).
  EXPECT_GT(vs, v0 + 0.03);
  EXPECT_NEAR(sample(1, 0.9), vs, 2e-6);
  EXPECT_NEAR(sample(2, 0.9), load(vs).real(), 2e-6);
  EXPECT_NEAR(sample(3, 0.9), load(vs).imag(), 2e-6);
  EXPECT_NEAR(sample(4, 0.9), std::abs(1.05 * e - 0.01 * j * (1.05 * e - v2s) / (0.11 * j)), 2e-6);
}

// The same step under an induction motor that takes half the active load
// (R 0.013, X 3.867, X' 0.23, T'0 1.17 s, H 1.5 s, load torque as the speed
// squared, on 100 MVA) beside a constant-admittance rest of the load: the
// motor settles at the slip where the torque of its equivalent circuit
// R + jX' + j(X - X')/(1 + j s w0 T'0) meets the load torque, at the voltage
// the circuit and the network give together, solved here by Newton.
TEST_F(TwoBusRun, InductionMotorSettlesWhereItsCircuitAndTheNetworkMeetAfterAnInfiniteBusStep) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n"
                               "IM01\n  2  1  xx  50\n  0.013 3.867 0.23 1.17 1.5 2.0 100\n"
                               " -999 /\n -999 /\n"
                               " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n"));
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  const double r = 0.013, x = 3.867, xt = 0.23, k = 376.9911184308 * 1.17, d = 2.0;
  auto z = [&](double s) { return r + j * xt + j * (x - xt) / (1.0 + j * s * k); };
  // Newton on n real unknowns with a difference Jacobian and a dense solve.
  auto newton = [](auto residual, std::vector<double> u) {
    const std::size_t n = u.size();
    for (int it = 0; it < 60; ++it) {
      const std::vector<double> f = residual(u);
      double norm = 0.0;
      for (double v : f) norm = std::max(norm, std::abs(v));
      if (norm < 1e-13) break;
      std::vector<std::vector<double>> a(n, std::vector<double>(n + 1));
      for (std::size_t c = 0; c < n; ++c) {
        std::vector<double> up = u;
        up[c] += 1e-8;
        const std::vector<double> g = residual(up);
        for (std::size_t row = 0; row < n; ++row) a[row][c] = (g[row] - f[row]) / 1e-8;
      }
      for (std::size_t row = 0; row < n; ++row) a[row][n] = -f[row];
      for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t row = c + 1; row < n; ++row)
          if (std::abs(a[row][c]) > std::abs(a[piv][c])) piv = row;
        std::swap(a[c], a[piv]);
        for (std::size_t row = 0; row < n; ++row) {
          if (row == c) continue;
          const double m = a[row][c] / a[c][c];
          for (std::size_t q = c; q <= n; ++q) a[row][q] -= m * a[c][q];
        }
      }
      for (std::size_t c = 0; c < n; ++c) u[c] += a[c][n] / a[c][c];
    }
    return u;
  };
  // The power flow: V1 = 1, 1 + j0.2 at the end of j0.1.
  const cplx s0(1.0, 0.2);
  auto pf = newton(
      [&](const std::vector<double>& u) {
        const cplx v(u[0], u[1]);
        const cplx m = (1.0 - v) / (0.1 * j) - std::conj(s0 / v);
        return std::vector<double>{m.real(), m.imag()};
      },
      {1.0, 0.0});
  const cplx v0(pf[0], pf[1]);
  const cplx e = 1.0 + 0.01 * j * (1.0 - v0) / (0.1 * j);
  // The motor's slip where its circuit draws 0.5 at v0 (the branch below pull-out).
  const double s_start = newton(
      [&](const std::vector<double>& u) {
        return std::vector<double>{std::real(std::norm(v0) / std::conj(z(u[0]))) - 0.5};
      },
      {0.005})[0];
  const cplx i0 = v0 / z(s_start);
  const double tm0 = (0.5 - r * std::norm(i0)) / std::pow(1.0 - s_start, d);
  // The rest of the load as an admittance at v0.
  const cplx rest = s0 - v0 * std::conj(i0);
  const cplx y = std::conj(rest) / std::norm(v0);
  // After the step: V2 and s.
  const auto after = newton(
      [&](const std::vector<double>& u) {
        const cplx v(u[0], u[1]);
        const cplx im = v / z(u[2]);
        const cplx net = (1.05 * e - v) / (0.11 * j) - im - y * v;
        const double torque = std::real(v * std::conj(im)) - r * std::norm(im) - tm0 * std::pow(1.0 - u[2], d);
        return std::vector<double>{net.real(), net.imag(), torque};
      },
      {v0.real(), v0.imag(), s_start});
  const double vs = std::hypot(after[0], after[1]), ss = after[2];
  ASSERT_GT(s_start, 0.0);
  ASSERT_LT(s_start, 0.05);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  ASSERT_NO_FATAL_FAILURE(curve(2, PLOT_CAT_IM, 4, 2, "1 "));
  ASSERT_NO_FATAL_FAILURE(curve(3, PLOT_CAT_IM, 2, 2, "1 "));
  TDS_TOTAL_TIME = 30.0;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E UP 5%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", 5.0, 0.0, 0.5));
  EXPECT_NEAR(sample(1, 0.4), std::abs(v0), 2e-6);
  EXPECT_NEAR(sample(2, 0.4), s_start, 2e-7);
  EXPECT_NEAR(sample(3, 0.4), 0.5, 2e-6);
  // Settled: the motor speeds up under the higher voltage.
  EXPECT_LT(ss, s_start);
  EXPECT_NEAR(sample(1, 30.0), vs, 1e-5);
  EXPECT_NEAR(sample(2, 30.0), ss, 1e-6);
  EXPECT_NEAR(sample(3, 30.0), std::real(std::complex<double>(after[0], after[1]) *
                                         std::conj(std::complex<double>(after[0], after[1]) / z(ss))),
              1e-5);
}


// Voltage relays at the load bus in a run whose voltage is known by hand: the
// load is all constant impedance, so when the infinite bus's internal voltage
// steps down by 30 % at 0.5 s every voltage of the circuit falls to 0.7 of its
// power-flow value. Bus 2 held 1 + j0.2 at the end of j0.1 from 1 pu:
// V^4 - 0.96 V^2 + 0.0104 = 0, so V = 0.7 sqrt((0.96 + sqrt(0.88)) / 2).
// The inverse-time under-voltage relay (Vp 0.8, D 0.5) trips when the sum of
// h / T reaches 1, T = D / (1 - V / Vp); the definite-time one (Vp 0.75,
// D 0.3) once its timer passes D; both at the first accepted point there
// (in this quiet run the steps grow to about 0.2 s: the relays see no more).
// The run's protection table lists them with their logged times, and its CSV
// text reads back to the same names and times.
TEST_F(TwoBusRun, VoltageRelaysTripAtTheTimesTheirCharacteristicsGiveAndTheRunTablesListThem) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n"
                               "D6027\n 4 2 0.8 1 0.5 0.02 0.1 0.05\n"
                               "PROT12\n 3 2 0.75 0.3 0.02 0.1 0.05\n"
                               " -999 /\n0 S 1 0 0 0 0\n -999 /\n"
                               " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n"));
  ASSERT_EQ(PROT_COUNT(), 2);
  const double v = 0.7 * std::sqrt((0.96 + std::sqrt(0.88)) / 2.0);
  const double inverse = 0.5 + 0.5 / (1.0 - v / 0.8), definite = 0.5 + 0.3;
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  TDS_TOTAL_TIME = 5.0;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E DOWN 30%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -30.0, 0.0, 0.5));
  EXPECT_NEAR(sample(1, 0.6), v, 1e-6);
  EXPECT_NEAR(sample(1, 4.9), v, 1e-6);
  // The first recorded point at or past a time (every accepted point is recorded).
  auto first_point_from = [](double t) {
    for (int r = 1; r <= TREND_ROW_COUNT(); ++r)
      if (TREND_SAMPLE(r, 0) >= t - 1e-7) return static_cast<double>(TREND_SAMPLE(r, 0));
    return -1.0;
  };
  ASSERT_EQ(PROTLOG_COUNT, 2);
  EXPECT_EQ(PROTLOG[1].number, 3);
  EXPECT_NEAR(PROTLOG[1].time, first_point_from(definite + 1e-6), 1e-6);
  EXPECT_EQ(PROTLOG[2].number, 4);
  EXPECT_NEAR(PROTLOG[2].time, first_point_from(inverse), 1e-6);
  EXPECT_GE(PROTLOG[2].time, inverse - 1e-6);
  // The trip messages add the relay and breaker times (0.02 + 0.05 s).
  for (const auto& [number, name] : {std::pair<int, const char*>{1, "PROT12 ID:  3"}, {2, "D60-27 ID:  4"}}) {
    char want[64];
    std::snprintf(want, sizeof want, "Time = %8.3fs, trip of %s", PROTLOG[static_cast<std::size_t>(number)].time + 0.07,
                  name);
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(want)), lines.end()) << want;
  }

  // The protection table of the run and its CSV text.
  ReportView view = table("Protection Events");
  ASSERT_EQ(view.row_count(), 2);
  ASSERT_EQ(view.column_count(), 3);
  const std::vector<std::string> csv = view.csv_lines();
  ASSERT_EQ(csv.size(), 3u);
  auto trim = [](std::string t) {
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  };
  for (int p = 1; p <= 2; ++p) {
    const PROTLOG_REC& e = PROTLOG[static_cast<std::size_t>(p)];
    SCOPED_TRACE(e.text.str());
    EXPECT_EQ(view.cell(p, 0), "E DOWN 30%");
    EXPECT_EQ(view.cell(p, 1), trim(std::string(e.text.view().substr(0, 15))));
    EXPECT_NEAR(std::stod(view.cell(p, 2)), e.time, 5e-4);
    // Cells split at commas outside quotes, blanks and quotes taken off.
    std::vector<std::string> cells;
    std::string cur;
    bool quoted = false;
    for (char ch : csv[static_cast<std::size_t>(p)]) {
      if (ch == '"') {
        quoted = !quoted;
      } else if (ch == ',' && !quoted) {
        cells.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(ch);
      }
    }
    cells.push_back(cur);
    ASSERT_EQ(cells.size(), 3u) << csv[static_cast<std::size_t>(p)];
    EXPECT_EQ(trim(cells[0]), "E DOWN 30%");
    EXPECT_EQ(trim(cells[1]), view.cell(p, 1));
    EXPECT_NEAR(std::stod(cells[2]), e.time, 5e-4);
  }
  // The run's summary row says that protection operated.
  view = table("Time Domain");
  ASSERT_EQ(view.row_count(), 1);
  EXPECT_EQ(view.title(12), "Protection");
  EXPECT_EQ(view.cell(1, 12), "Yes");
}


// A machine against an infinite bus, the run's damping table against the
// swing equation. Bus 2 sends 100 MW to the infinite bus over j0.1 at 1 pu
// both ends; the classical machine (X'd 0.2, H 3 s, D 2 pu, no governor)
// and the infinite bus's internal reactance 0.01 put 0.31 between the two
// internal voltages. The infinite bus steps up by 2 % at 1 s and the rotor
// swings about the new point: linearised, 2H s^2 + (D + Pm) s + w0 K = 0
// with K = E' E cos(delta) / 0.31 there, a mode decaying at (D + Pm) / 4H.
TEST_F(TwoBusRun, DampingTableOfAMachineAgainstAnInfiniteBusHasTheSwingEquationsMode) {
  int group = 0;
  ASSERT_NO_FATAL_FAILURE(open_machine_against_infinite_bus(kD, group));
  ASSERT_EQ(MACH_COUNT(), 1);
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  const double theta = std::asin(0.1);
  const cplx v2 = std::polar(1.0, theta);
  const cplx i2 = std::conj(cplx(1.0, (1.0 - std::cos(theta)) / 0.1) / v2);  // injected at bus 2
  const double e_machine = std::abs(v2 + 0.2 * j * i2), e_infinite = 1.02 * std::abs(1.0 - 0.01 * j * i2);
  const double delta = std::asin(0.31 / (e_machine * e_infinite));
  const double k = e_machine * e_infinite * std::cos(delta) / 0.31;
  const double w0 = 2.0 * M_PI * 60.0, sigma = (kD + 1.0) / (4.0 * kH);
  const double freq = std::sqrt(w0 * k / (2.0 * kH) - sigma * sigma) / (2.0 * M_PI);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_SM, 5, 2, std::to_string(group).c_str()));
  ASSERT_NO_FATAL_FAILURE(curve(2, PLOT_CAT_SM, 4, 2, std::to_string(group).c_str()));  // rotor angle, degrees
  TDS_TOTAL_TIME = 15.0;
  // A swing of 2e-4 pu of speed is below the default error control (1e-4),
  // whose steps would damp it twice as fast: a damping study asks for more.
  PRM_TDS_RTOL = PRM_TDS_ATOL = 1e-6;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E UP 2%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", 2.0, 0.0, 1.0));
  ReportView view = table("Damping");
  ASSERT_EQ(view.row_count(), 1);
  EXPECT_EQ(view.title(5), "Damp1(1/s)");
  EXPECT_EQ(std::stoi(view.cell(1, 1)), 2);  // the machine's bus
  EXPECT_NEAR(std::stod(view.cell(1, 4)), freq, 0.01 * freq);
  EXPECT_NEAR(std::stod(view.cell(1, 5)), sigma, 0.02);
  // The speed itself: the mode's frequency between successive peaks.
  std::vector<double> peaks;
  for (int r = 2; r < TREND_ROW_COUNT(); ++r)
    if (TREND_SAMPLE(r, 0) > 1.2 && TREND_SAMPLE(r, 1) > TREND_SAMPLE(r - 1, 1) && TREND_SAMPLE(r, 1) >= TREND_SAMPLE(r + 1, 1))
      peaks.push_back(TREND_SAMPLE(r, 0));
  ASSERT_GE(peaks.size(), 10u);
  EXPECT_NEAR((peaks.size() - 1) / (peaks.back() - peaks.front()), freq, 0.01 * freq);
  // Against the synchronous frame of the infinite bus the rotor angle is the
  // one it started at, the angle of E' = V2 + j0.2 I2.
  const double angle0 = std::arg(v2 + 0.2 * j * i2);
  EXPECT_NEAR(sample(2, 0.5) * M_PI / 180.0, angle0, 1e-6);
  // A swing of a fraction of a degree leaves the post-run fit nothing to
  // measure and nothing ran away: the margin table, whose margins are MW,
  // lists no machine rather than a number of another kind.
  view = table("Margin");
  EXPECT_EQ(view.row_count(), 0);
  EXPECT_EQ(view.title(5), "MarginF(MW)");
}


// The damping criterion of the run's assessment: the same swing with a
// damping D gives the mode (D + Pm) / 4H by the linearised swing equation,
// below the limit 0.3 1/s of the criteria line for D = 1.5 (0.208 1/s) and
// above it for D = 4 (0.417 1/s); the "Time Domain" summary says "Damped"
// "Not OK" and "Ok" for them.
TEST_F(TwoBusRun, DampingCriterionFailsAModeThatDecaysSlowerThanItsLimit) {
  struct Case {
    double d;
    const char* damped;
  };
  for (const Case& c : {Case{1.5, "Not OK"}, Case{4.0, "Ok"}}) {
    SCOPED_TRACE(c.d);
    int group = 0;
    ASSERT_NO_FATAL_FAILURE(open_machine_against_infinite_bus(c.d, group));
    ASSERT_EQ(MACH_COUNT(), 1);
    TDS_TOTAL_TIME = 15.0;
    PRM_TDS_RTOL = PRM_TDS_ATOL = 1e-6;
    ASSERT_NO_FATAL_FAILURE(run_one_event("E UP 2%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", 2.0, 0.0, 1.0));
    const double sigma = (c.d + 1.0) / (4.0 * kH);
    ReportView view = table("Damping");
    ASSERT_EQ(view.row_count(), 1);
    EXPECT_NEAR(std::stod(view.cell(1, 5)), sigma, 0.02);
    view = table("Time Domain");
    ASSERT_EQ(view.row_count(), 1);
    EXPECT_EQ(view.title(2), "Damped");
    EXPECT_EQ(view.cell(1, 1), "Ok");  // stable
    EXPECT_EQ(view.cell(1, 2), c.damped);
  }
}

// kCase with its line of X 0.1 split into two lines of X 0.2 (circuits 1
// and 2), each rated 80 MVA: the same power flow.
std::string parallel_lines_case() {
  auto line = [](int circuit) {
    return "   1    2  1  1 " + std::to_string(circuit) +
           " 0  0.0       0.2         0.0       80     0     0    0 0  0.0       0.0 0.0    0.0     0.0    0.0   0.0\n";
  };
  std::string text = kCase;
  const std::string one = "   1    2  1  1 1 0  0.0       0.1";
  const std::size_t at = text.find(one);
  const std::size_t end = text.find('\n', at);
  text.replace(at, end - at + 1, line(1) + line(2));
  const std::string count = "BRANCH DATA FOLLOWS                          1 ITEMS";
  text.replace(text.find(count), count.size(), "BRANCH DATA FOLLOWS                          2 ITEMS");
  return text;
}

// The overloads of a run against the circuit by hand. The load of kCase
// (1 + j0.2 at 1 pu: all constant impedance here) is fed from an infinite
// bus (internal reactance 0.01) over two lines of X 0.2 rated 80 MVA; the
// second opens at 0.5 s. The circuit is linear: the internal voltage E of
// the power-flow point drives the load's impedance through j0.21, and the
// line carries I = E / (Zload + j0.21), 126 % of its rating taken as a
// current (the default loading). The run's overload table lists the line
// with its loading as the assessment ends the run.
TEST_F(TwoBusRun, OverloadTableOfARunCarriesTheLoadingOfTheCircuitByHand) {
  ASSERT_NO_FATAL_FAILURE(open("parallel.iee", parallel_lines_case()));
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n -999 /\n0 S 1 0 0 0 0\n -999 /\n"
                               " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F T 0.3 F 70 130\n"));
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  // The overload check on (the seventh criterion of the line above).
  // The power-flow point, as for kCase: V^4 - 0.96 V^2 + 0.0104 = 0, sin(theta) = P X / V.
  const double v0 = std::sqrt((0.96 + std::sqrt(0.88)) / 2.0);
  const cplx v2 = std::polar(v0, -std::asin(0.1 / v0));
  const cplx i0 = (1.0 - v2) / (0.1 * j);
  const cplx e = 1.0 + 0.01 * j * i0;
  const cplx zl = v0 * v0 / std::conj(cplx(1.0, 0.2));
  const cplx i = e / (zl + 0.21 * j);
  // Loadings are currents by default (MVA at 1 pu): |I| at both ends here.
  ASSERT_TRUE(IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT));
  const double current = std::abs(i);
  ASSERT_GT(current, 0.8);
  TDS_TOTAL_TIME = 1.0;
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  ASSERT_NO_FATAL_FAILURE(
      run_one_event("LINE 2 OUT", EVENT_TYPE_OPEN_BRANCH, EXTNUM{1, 0}, "2 ", 0.0, 0.0, 0.5, EXTNUM{2, 0}));
  ReportView view = table("Thermal Viol(TDS)");
  ASSERT_EQ(view.row_count(), 1);
  EXPECT_EQ(std::stoi(view.cell(1, 1)), 1);
  EXPECT_EQ(view.cell(1, 3).substr(view.cell(1, 3).size() - 2), "#1");
  EXPECT_EQ(view.title(5), "MVA/V");
  EXPECT_EQ(view.title(6), "% Limit/V");
  EXPECT_NEAR(std::stod(view.cell(1, 5)), 100.0 * current, 0.01);
  EXPECT_NEAR(std::stod(view.cell(1, 6)), 100.0 * current / 0.8, 0.01);
  EXPECT_EQ(std::stoi(view.cell(1, 7)), 80);
  EXPECT_NEAR(sample(1, 0.9), std::abs(zl * i), 1e-6);
}


// The voltage criteria of a run against the same linear circuit: the
// infinite bus steps down by 25 % at 0.5 s under the constant-impedance
// load, so bus 1 falls to 0.75 pu and bus 2 to 0.75 x 0.97419. With both
// buses at 138 kV, the timed low criterion (0.8 pu for 1 s) lists both,
// the instantaneous one (0.74 pu) bus 2 alone, the steady drops are 0.25
// and 0.25 x 0.97419, and both end below their lower limit of 0.9 pu, bus 2
// the further.
TEST_F(TwoBusRun, VoltageCriteriaOfARunListTheBusesTheCircuitPutsBelowThem) {
  std::string text = kCase;
  for (const char* bus : {"   1 Gen ", "   2 Load"}) {
    const std::size_t at = text.find(bus);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(text.substr(at + 75, 7), "    0.0");
    text.replace(at + 75, 7, "  138.0");  // base voltage
  }
  ASSERT_NO_FATAL_FAILURE(open("kv.iee", text));
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n -999 /\n0 S 1 0 0 0 0\n -999 /\n"
                               " T 0.8 1.0 13.8 F 1.2 1.0 13.8 T 0.74 13.8 F 1.3 13.8 T 0.1 13.8 T F 0.3 F 70 130\n"));
  const double v0 = std::sqrt((0.96 + std::sqrt(0.88)) / 2.0);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  TDS_TOTAL_TIME = 2.0;
  ASSERT_NO_FATAL_FAILURE(run_one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5));
  EXPECT_NEAR(sample(1, 1.9), 0.75 * v0, 1e-6);
  struct Expect {
    const char* table;
    std::vector<int> buses;
    std::vector<double> values;  // the value column, when the table has one
  };
  const Expect tables[] = {
      {"VsagTemp", {1, 2}, {}},
      {"VsagInst", {2}, {}},
      {"VswllTemp", {}, {}},
      {"Vdrop SS", {1, 2}, {0.25, 0.25 * v0}},
      // "Volt(pu)" here is the shortfall below the limit, as the list keeps it.
      {"Vlimit ", {2, 1}, {0.9 - 0.75 * v0, 0.9 - 0.75}},
  };
  for (const Expect& e : tables) {
    SCOPED_TRACE(e.table);
    const ReportView view = table(e.table);
    ASSERT_EQ(view.row_count(), static_cast<int>(e.buses.size()));
    for (int p = 1; p <= view.row_count(); ++p) {
      EXPECT_EQ(std::stoi(view.cell(p, 1)), e.buses[static_cast<std::size_t>(p - 1)]) << p;
      if (!e.values.empty()) {
        EXPECT_NEAR(std::stod(view.cell(p, 4)), e.values[static_cast<std::size_t>(p - 1)], 1e-4) << p;
      }
    }
  }
  // A search run of the same contingency hands its caller the assessment's
  // largest shortfall and its bus, bus 2 with 0.9 - 0.75 v0; no branch is
  // monitored for overloads on this line, so the loading is 0.
  int result = -1, branch = -1, bus = -1, status = -1;
  double loading = -1.0, shortfall = -1.0;
  TDS_RUN_FOR_SEARCH(result, 1, loading, branch, shortfall, bus, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(shortfall, 0.9 - 0.75 * v0, 1e-4);
  EXPECT_EQ(bus, BUS_FIND_INDEX(EXTNUM{2, 0}));
  EXPECT_EQ(loading, 0.0);
  EXPECT_EQ(branch, 0);
  // The summary row: each criterion by its own switch of the line.
  ReportView view = table("Time Domain");
  ASSERT_EQ(view.row_count(), 1);
  const std::pair<const char*, const char*> verdicts[] = {
      {"Temp Vsag", "Not OK"}, {"Temp Vswell", "Not Checked"}, {"Inst Vsag", "Not OK"}, {"Inst Vswell", "Not Checked"},
      {"Vdrop", "Not OK"},     {"Vlimit", "Not OK"},           {"Overload", "Not Checked"}};
  for (const auto& [title, verdict] : verdicts) {
    int c = 1;
    while (c < view.column_count() && view.title(c) != title) ++c;
    ASSERT_LT(c, view.column_count()) << title;
    EXPECT_EQ(view.cell(1, c), verdict) << title;
  }
}


// A simulation starts unheld: a hold set before the run, on the run thread
// too, does not hold its loop.
TEST_F(TwoBusRun, ASimulationStartsUnheld) {
  ASSERT_NO_FATAL_FAILURE(open("models.dyn", kInfiniteBusAlone));
  one_event("E DOWN 25%", EVENT_TYPE_INF_BUS_STEP, EXTNUM{1, 0}, "1 ", -25.0, 0.0, 0.5);
  TDS_TOTAL_TIME = 1.0;
  int status = -1;
  EXPECT_TRUE(runtest::RUNS_UNHELD_WITH_A_HOLD_SET_BEFORE([&status] { TDS_RUN_SELECTED(status); }))
      << "the run was held";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TDS_TERM_CODE, TDS_END_TIME);
}

// An impedance relay on line 2 at bus 1 (circle about j0.1 of radius 0.12)
// in the parallel-line circuit. Before the fault it sees 2 Zload + j0.2,
// far outside; a fault at bus 2 (X 1e-4) from 0.5 s puts bus 2 near 0, and
// the relay sees its own line, j0.2, inside: it trips in the fault's first
// step that runs the discrete logic, and line 2 opens Trelay + Tbreaker =
// 0.07 s after that step. The
// fault goes at 0.8 s; the load is then fed over line 1 alone, at the
// voltage the circuit gives by hand: |E Zload / (Zload + j0.21)|.
TEST_F(TwoBusRun, ImpedanceRelayOpensItsLineWhenAFaultBringsItsImpedanceInsideTheCircle) {
  ASSERT_NO_FATAL_FAILURE(open("parallel.iee", parallel_lines_case()));
  ASSERT_NO_FATAL_FAILURE(solve(1e-10));
  ASSERT_NO_FATAL_FAILURE(open("models.dyn",
                               "BINF\n  1 xx 100 100\n  0.01 0\n"
                               "PROT01\n 7 1 2 2 0.0 0.1 0.12 0.02 0.05\n"
                               " -999 /\n0 S 1 0 0 0 0\n -999 /\n"
                               " F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n"));
  ASSERT_EQ(PROT_COUNT(), 1);
  using cplx = std::complex<double>;
  const cplx j(0.0, 1.0);
  const double v0 = std::sqrt((0.96 + std::sqrt(0.88)) / 2.0);
  const cplx v2 = std::polar(v0, -std::asin(0.1 / v0));
  const cplx e = 1.0 + 0.01 * j * (1.0 - v2) / (0.1 * j);
  const cplx zl = v0 * v0 / std::conj(cplx(1.0, 0.2));
  const double alone = std::abs(e * zl / (zl + 0.21 * j));
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_BUS, 1, 2, "0 "));
  TDS_TOTAL_TIME = 1.5;
  TDSCTG_SET_COUNT(1);
  ctgtest::bus_fault(1, "FAULT AT 2", EXTNUM{2, 0}, 1e-4, 0.5, 0.8);
  TDSCTG_SET_CURRENT_INDEX(1);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  ASSERT_EQ(PROTLOG_COUNT, 1);
  // The first step after an event is taken without the discrete logic, so
  // the relay sees the fault in the second: the log keeps that step's start,
  // the opening comes Trelay + Tbreaker after its end.
  std::vector<double> after;
  for (int r = 1; r <= TREND_ROW_COUNT() && after.size() < 2; ++r)
    if (TREND_SAMPLE(r, 0) > 0.5 + 1e-7) after.push_back(TREND_SAMPLE(r, 0));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NEAR(PROTLOG[1].time, after[0], 1e-6);
  EXPECT_EQ(PROTLOG[1].number, 7);
  // Line 2 opened by the relay: the run's events list its opening.
  bool opened = false;
  for (int n = PAREV_PRELOADED + 1; n <= PAREV_COUNT; ++n)
    opened = opened || (PAREV[n].EVENTTYPE == EVENT_TYPE_OPEN_BRANCH && PAREV[n].B2 == (EXTNUM{2, 0}) &&
                        std::abs(PAREV[n].TIME - (after[1] + 0.07)) < 1e-6);
  EXPECT_TRUE(opened);
  EXPECT_NEAR(sample(1, 1.4), alone, 1e-6);
  EXPECT_LT(alone, v0 - 0.02);
}

}  // namespace
}  // namespace kelvora
