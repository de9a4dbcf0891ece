// The frequency of a run against the swing equation worked here: one
// classical machine (H 3 s, D 2 pu, no governor) feeds a constant-power load
// over a lossless line, the load steps up by 10 % at t = 1 s, the frequency
// falls, and an under-frequency load-shedding stage (59.7 Hz, 0.2 s, breaker
// 0.05 s) sheds 10 % of the load. The case and the models are read from
// files as a user gives them and the run is the selected run.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "platform/ui/ui.h"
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

class FrequencyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    detail_ = MSG_DETAIL_FLAG.load();
    tol_ = PRM_MISMATCH_TOL;
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    dir_ = fs::temp_directory_path() / ("kelvora_frequency_run_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_NO_FATAL_FAILURE(open("case.iee", kCase));
    PRM_MISMATCH_TOL = 1e-10;
    int status = 0;
    PF_RUN_QUIET(status);
    ASSERT_EQ(status, 0);
    const int k = BUS_FIND_INDEX(EXTNUM{1, 0});
    ASSERT_GT(k, 0);
    ASSERT_GT(GEN[k].LIST, 0);
    ASSERT_NO_FATAL_FAILURE(open("models.dyn", models(GENUNIT[GEN[k].LIST].GROUP)));
    ASSERT_EQ(MACH_COUNT(), 1);
    TRENDDEF_ALLOC(4, status);
    ASSERT_EQ(status, 0);
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_RUN_ARRAYS(st);
    TREND_FREE(st);
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
    TDS_TOTAL_TIME = 15.0;
    PRM_MISMATCH_TOL = tol_;
    PRM_SET_DEFAULTS();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    MSG_SUPPRESS_FLAG.store(suppress_);
    MSG_DETAIL_FLAG.store(detail_);
  }
  void open(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network_read, true), 0) << name;
  }
  static void curve(int number, int category, int variable, int bus1, const char* id1) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = number;
    TRNDDEF_STAGED.category = category;
    TRNDDEF_STAGED.variable = variable;
    TRNDDEF_STAGED.element1 = EXTNUM{bus1, 0};
    TRNDDEF_STAGED.id1 = id1;
    TRNDDEF_STAGED.id2 = "1 ";
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = variable, status = -1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << number;
    TRNDDEF_APPEND_STAGED();
  }

  fs::path dir_;
  LOGICAL suppress_ = L_FALSE, detail_ = L_FALSE;
  double tol_ = 0.0;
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

TEST_F(FrequencyRun, LoadStepFrequencyAndUnderFrequencySheddingFollowTheSwingEquation) {
  const Reference ref = reference(0.1, 0.1);
  ASSERT_GT(ref.shed_at, 1.3);
  ASSERT_LT(ref.shed_at, 2.0);
  ASSERT_NO_FATAL_FAILURE(curve(1, PLOT_CAT_SM, 5, 1, "10"));
  TDS_TOTAL_TIME = 15.0;
  PRM_TDS_STEP_MAX = 0.01;
  TDSCTG_SET_COUNT(1);
  TDSCTG[1].NAME = "LOAD STEP";
  TDSCTG[1].NEV = 1;
  TDSCTG[1].EVENTTYPE[0] = EVENT_TYPE_LOAD_STEP;
  TDSCTG[1].B1[0] = EXTNUM{0, 0};  // the whole system
  TDSCTG[1].B2[0] = EXTNUM{0, 0};
  TDSCTG[1].CRCID[0] = "0 ";
  TDSCTG[1].V1[0] = 10.0;
  TDSCTG[1].V2[0] = 10.0;
  TDSCTG[1].TIME[0] = 1.0;
  TDSCTG_SET_CURRENT_INDEX(1);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  int status = -1;
  TDS_RUN_SELECTED(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TDS_TERM_CODE, TDS_END_TIME);
  // The shedding event falls where the reference stage trips, within two steps.
  double shed_at = -1.0;
  for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) {
    EXPECT_EQ(l.find("Error"), std::string::npos) << l;
    const auto p = l.find("s. Load Shedding of  10.0000%(MW)");
    if (p != std::string::npos && l.rfind("Time = ", 0) == 0) shed_at = std::stod(l.substr(7, p - 7));
  }
  EXPECT_NEAR(shed_at, ref.shed_at, 0.02);
  // The speed through the fall, the shedding and the recovery, against the
  // reference shedding where the run did.
  const Reference at = reference(0.1, 0.1, shed_at);
  auto sample = [](double tt) {
    for (int r = 2; r <= TREND_ROW_COUNT(); ++r) {
      const double t0 = TREND_SAMPLE(r - 1, 0), t1 = TREND_SAMPLE(r, 0);
      if (t1 >= tt && t1 > t0) {
        const double f = (tt - t0) / (t1 - t0);
        return (1.0 - f) * TREND_SAMPLE(r - 1, 1) + f * TREND_SAMPLE(r, 1);
      }
    }
    return std::nan("");
  };
  auto want = [&](double tt) {
    for (std::size_t i = 0; i < at.t.size(); ++i)
      if (at.t[i] >= tt - 1e-9) return at.w[i];
    return at.w.back();
  };
  EXPECT_NEAR(sample(0.9), 1.0, 1e-6);
  for (double tt : {1.2, 1.5, 2.0, 3.0, 6.0, 15.0}) EXPECT_NEAR(sample(tt), want(tt), 2e-5) << "t " << tt;
  // Settling (time constant 2H / (D + Pm) = 2 s) where (1 - w) D + 1/w = 0.99:
  // 2 w^2 - 1.01 w - 1 = 0.
  EXPECT_NEAR(sample(15.0), (1.01 + std::sqrt(1.01 * 1.01 + 8.0)) / 4.0, 5e-5);
}

}  // namespace
}  // namespace kelvora
