// Bus and branch quantities of the simulated network against the textbook
// pi-model evaluated here in complex arithmetic from the case's R, X, charging,
// ratio and shift and the simulation's voltages; the plot channels and curve
// resolution of buses, branches and angle differences on top of them.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/channels.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

// Both end currents of a branch from its entered data: ratio a = r·e^(j·shift)
// at the from end, series y, charging b split over the ends.
struct Ends {
  cplx from, to;
};
Ends textbook(const pftest::CdfBranch& d, cplx vi, cplx vk) {
  const cplx y = 1.0 / cplx(d.r, d.x), half(0.0, d.b / 2.0);
  const cplx a = std::polar(d.ratio == 0.0 ? 1.0 : d.ratio, d.shift * M_PI / 180.0);
  return {(y + half) / std::norm(a) * vi - y / std::conj(a) * vk, (y + half) * vk - y / a * vi};
}

class NetworkQuantities : public ::testing::Test {
 protected:
  void SetUp() override {
    suppress_ = MSG_SUPPRESS_FLAG.load();
    data_ = pftest::read_cdf(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
    // A phase shifter and an open-ended line added to the published case.
    data_.branches.push_back({4, 9, 0, 0.002, 0.21, 0.0, 0.97, -4.0});
    data_.branches.push_back({6, 13, 0, 0.03, 0.09, 0.05, 0.0, 0.0});
    pftest::build_cdf(data_, false);
    int status = -1;
    TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
    ASSERT_EQ(status, 0);
    TDS_ALLOC_ALL(1, BUS_COUNT(), BUS_COUNT() + 4, 1, status);
    ASSERT_EQ(status, 0);
    DYN_REFRESH_NETWORK();
    // Voltages away from any power-flow point.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mag(0.9, 1.1), ang(-0.5, 0.5);
    v_.assign(static_cast<std::size_t>(BUS_COUNT()) + 1, cplx{});
    for (int k = 1; k <= BUS_COUNT(); ++k) {
      v_[k] = std::polar(mag(rng), ang(rng));
      TDS_VN()[2 * k - 1] = v_[k].real();
      TDS_VN()[2 * k] = v_[k].imag();
    }
  }
  void TearDown() override {
    int st = 0;
    TDS_FREE_ALL(st);
    TDS_NET_FREE(st);
    TREND_FREE(st);
    MSG_SUPPRESS_FLAG.store(suppress_);
  }
  cplx volt(int bus_number) const { return v_[BUS_FIND_INDEX(EXTNUM{bus_number, 0})]; }

  pftest::CdfCase data_;
  std::vector<cplx> v_;
  LOGICAL suppress_ = L_FALSE;
};

TEST_F(NetworkQuantities, EndCurrentsAndPowersMatchThePiModel) {
  ASSERT_EQ(BRANCH_COUNT, static_cast<int>(data_.branches.size()));
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    const auto& d = data_.branches[static_cast<std::size_t>(i - 1)];
    const cplx vi = volt(d.from), vk = volt(d.to);
    const Ends want = textbook(d, vi, vk);
    double re = 0.0, im = 0.0;
    BRANCH_CURRENT_AT_FROM_END(i, re, im);
    EXPECT_NEAR(re, want.from.real(), 1e-9) << i;
    EXPECT_NEAR(im, want.from.imag(), 1e-9) << i;
    BRANCH_CURRENT_AT_TO_END(i, re, im);
    EXPECT_NEAR(re, want.to.real(), 1e-9) << i;
    EXPECT_NEAR(im, want.to.imag(), 1e-9) << i;
    const cplx sf = vi * std::conj(want.from), st = vk * std::conj(want.to);
    double p = 0.0, q = 0.0;
    BRANCH_PQ_AT_FROM_END(i, p, q);
    EXPECT_NEAR(p, sf.real(), 1e-9) << i;
    EXPECT_NEAR(q, sf.imag(), 1e-9) << i;
    EXPECT_NEAR(BRANCH_P_AT_TO_END(i), st.real(), 1e-9) << i;
    EXPECT_NEAR(BRANCH_Q_AT_TO_END(i), st.imag(), 1e-9) << i;
    // Chosen by a bus: MW, Mvar and MVA on the system base, current in pu;
    // a bus at neither end gives the to end.
    const EXTNUM from{d.from, 0}, other{999, 0};
    EXPECT_NEAR(BRANCH_P_MW_AT_BUS(i, from), 100.0 * sf.real(), 1e-7) << i;
    EXPECT_NEAR(BRANCH_Q_MVAR_AT_BUS(i, other), 100.0 * st.imag(), 1e-7) << i;
    EXPECT_NEAR(BRANCH_MVA_SEEN_FROM_BUS(i, from), 100.0 * std::abs(sf), 1e-7) << i;
    EXPECT_NEAR(BRANCH_I_AT_BUS(i, other), std::abs(want.to), 1e-9) << i;
  }
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    EXPECT_NEAR(BUS_VOLTAGE_MAGNITUDE(k), std::abs(v_[k]), 1e-12);
    EXPECT_NEAR(BUS_VOLTAGE_ANGLE(k), std::arg(v_[k]), 1e-12);
  }
}

TEST_F(NetworkQuantities, TapDeviationMovesTheTransformerRatio) {
  // A tap changer's deviation adds to the internal tap (the reciprocal of the
  // entered ratio), so the pi model sees the ratio 1 / (1 / ratio + deviation).
  int transformers = 0;
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    auto d = data_.branches[static_cast<std::size_t>(i - 1)];
    if (d.ratio == 0.0) continue;
    ++transformers;
    for (double dev : {0.0125, -0.03}) {
      BRANCH[i].SIMTAP = dev;
      d.ratio = 1.0 / (1.0 / data_.branches[static_cast<std::size_t>(i - 1)].ratio + dev);
      const Ends want = textbook(d, volt(d.from), volt(d.to));
      double re = 0.0, im = 0.0;
      BRANCH_CURRENT_AT_FROM_END(i, re, im);
      EXPECT_NEAR(re, want.from.real(), 1e-9) << i << " " << dev;
      EXPECT_NEAR(im, want.from.imag(), 1e-9) << i << " " << dev;
      BRANCH_CURRENT_AT_TO_END(i, re, im);
      EXPECT_NEAR(re, want.to.real(), 1e-9) << i << " " << dev;
      EXPECT_NEAR(im, want.to.imag(), 1e-9) << i << " " << dev;
    }
  }
  EXPECT_GE(transformers, 4);
  // The next run starts from the entered ratios: the refresh before it drops
  // the deviation a tap changer left.
  DYN_REFRESH_NETWORK();
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    TDS_VN()[2 * k - 1] = v_[k].real();
    TDS_VN()[2 * k] = v_[k].imag();
  }
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    const auto& d = data_.branches[static_cast<std::size_t>(i - 1)];
    if (d.ratio == 0.0) continue;
    EXPECT_EQ(BRANCH[i].SIMTAP, 0.0) << i;
    const Ends want = textbook(d, volt(d.from), volt(d.to));
    double re = 0.0, im = 0.0;
    BRANCH_CURRENT_AT_FROM_END(i, re, im);
    EXPECT_NEAR(re, want.from.real(), 1e-9) << i;
    EXPECT_NEAR(im, want.from.imag(), 1e-9) << i;
  }
}

TEST_F(NetworkQuantities, BranchCurrentsAddUpToTheNetworkMatrixProduct) {
  // Y·V of the simulation's matrix at each bus is the bus shunt current plus
  // the currents into its branches.
  Table<double> hr, hi;
  hr.allocate(BUS_COUNT(), 0.0);
  hi.allocate(BUS_COUNT(), 0.0);
  TDS_NET_RESIDUAL(BUS_COUNT(), TDS_VN(), hr, hi);
  std::vector<cplx> sum(v_.size());
  for (int k = 1; k <= BUS_COUNT(); ++k) sum[k] = cplx(BUS[k].GS, BUS[k].BS) * v_[k];
  for (int i = 1; i <= BRANCH_COUNT; ++i) {
    double re = 0.0, im = 0.0;
    BRANCH_CURRENT_AT_FROM_END(i, re, im);
    sum[BUS_FIND_INDEX(BRANCH[i].FROMBUS)] += cplx(re, im);
    BRANCH_CURRENT_AT_TO_END(i, re, im);
    sum[BUS_FIND_INDEX(BRANCH[i].TOBUS)] += cplx(re, im);
  }
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    EXPECT_NEAR(hr[k], sum[k].real(), 1e-9) << k;
    EXPECT_NEAR(hi[k], sum[k].imag(), 1e-9) << k;
  }
}

TEST_F(NetworkQuantities, OpenEnds) {
  const int i = BRANCH_COUNT;  // the added line 6-13
  const auto& d = data_.branches.back();
  const cplx v6 = volt(6);
  // To end open: the from end sees its charging half beside the series
  // impedance ended by the other half.
  BRANCH[i].SIMBRKT = L_FALSE;
  const cplx y = 1.0 / cplx(d.r, d.x), half(0.0, d.b / 2.0);
  const cplx yeq = half + 1.0 / (1.0 / y + 1.0 / half);
  double re = 0.0, im = 0.0;
  BRANCH_CURRENT_AT_FROM_END(i, re, im);
  EXPECT_NEAR(re, (yeq * v6).real(), 1e-12);
  EXPECT_NEAR(im, (yeq * v6).imag(), 1e-12);
  BRANCH_CURRENT_AT_TO_END(i, re, im);
  EXPECT_EQ(re, 0.0);
  EXPECT_EQ(im, 0.0);
  // A pure susceptance feeds reactive power into the bus: Q = -Beq |V|².
  EXPECT_NEAR(BRANCH_Q_AT_FROM_END(i), -yeq.imag() * std::norm(v6), 1e-12);
  // From end open: nothing at the from end, whatever the to end.
  BRANCH[i].SIMBRKF = L_FALSE;
  BRANCH[i].SIMBRKT = L_TRUE;
  EXPECT_EQ(BRANCH_P_AT_FROM_END(i), 0.0);
  EXPECT_EQ(BRANCH_Q_AT_FROM_END(i), 0.0);
  EXPECT_NE(BRANCH_P_AT_TO_END(i), 0.0);
}

TEST_F(NetworkQuantities, SeriesDevicePartialsMatchFiniteDifferences) {
  const int i = 1;  // line 1-2
  const int bi = BUS_FIND_INDEX(BRANCH[i].FROMBUS), bk = BUS_FIND_INDEX(BRANCH[i].TOBUS);
  const double dg = 0.0, db = 1.5;
  double a[5], b[4];
  SERIES_DEV_PARTIALS_1(i, dg, db, a[0], a[1], a[2], a[3], a[4]);
  const int cols[4] = {2 * bi - 1, 2 * bi, 2 * bk - 1, 2 * bk};
  const double h = 1e-6;
  for (int c = 0; c < 4; ++c) {
    const double keep = TDS_VN()[cols[c]];
    TDS_VN()[cols[c]] = keep + h;
    const double up = TCSC_P_AT_TO_END(i, dg, db);
    TDS_VN()[cols[c]] = keep - h;
    const double down = TCSC_P_AT_TO_END(i, dg, db);
    TDS_VN()[cols[c]] = keep;
    // Line 1-2 has charging, the partials are of the series power alone: the
    // charging term of the to end, 0 for P, leaves the difference exact.
    EXPECT_NEAR(a[c], (up - down) / (2 * h), 1e-6) << c;
  }
  EXPECT_NEAR(a[4], (TCSC_P_AT_TO_END(i, dg, db + h) - TCSC_P_AT_TO_END(i, dg, db - h)) / (2 * h), 1e-6);
  SERIES_DEV_PARTIALS_1(i, 0.0, 0.0, a[0], a[1], a[2], a[3], a[4]);
  SERIES_DEV_PARTIALS_3(i, b[0], b[1], b[2], b[3]);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(a[c], b[c]) << c;
  EXPECT_EQ(TCSC_P_AT_TO_END(i, 0.0, 0.0), BRANCH_P_AT_TO_END(i));
  // From end open: routine 1 keeps the two to-bus partials, routine 2 none.
  BRANCH[i].SIMBRKF = L_FALSE;
  SERIES_DEV_PARTIALS_1(i, dg, db, a[0], a[1], a[2], a[3], a[4]);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_NE(a[2], 0.0);
  EXPECT_EQ(a[4], 0.0);
  SERIES_DEV_PARTIALS_2(i, dg, db, a[0], a[1], a[2], a[3], a[4]);
  for (double x : a) EXPECT_EQ(x, 0.0);
}

// Curves of the bus, branch and angle-difference categories: resolution gives
// the title, recording stores the value of the quantity (times the scale).
TEST_F(NetworkQuantities, BusAndBranchCurvesRecordTheirQuantities) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  ui::MSGWIN_CLEAR();
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  struct Curve {
    int category, variable, bus1, bus2;
    const char* ckt;
    float scale;
    const char* title;
  };
  const Curve curves[] = {
      {PLOT_CAT_BUS, 1, 4, 0, "0 ", 1.0F, "V(pu)         4"},
      {PLOT_CAT_BUS, 2, 4, 0, "0 ", 1.0F, "Ang(deg)      4"},
      {PLOT_CAT_BRA, 1, 5, 4, "0 ", 1.0F, "Pmw       5   -     4"},
      {PLOT_CAT_BRA, 2, 5, 4, "0 ", 2.0F, "Qmvr      5   -     4"},
      {PLOT_CAT_BRA, 3, 5, 4, "0 ", 1.0F, "Smva      5   -     4"},
      {PLOT_CAT_BRA, 4, 5, 4, "0 ", 1.0F, "Ipu       5   -     4"},
      {PLOT_CAT_AA, 0, 4, 9, "0 ", 3.0F, "VAng:     4   -     9"},
  };
  int number = 0;
  for (const Curve& c : curves) {
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = ++number;
    TRNDDEF_STAGED.category = c.category;
    TRNDDEF_STAGED.variable = c.variable;
    TRNDDEF_STAGED.element1 = EXTNUM{c.bus1, 0};
    TRNDDEF_STAGED.element2 = EXTNUM{c.bus2, 0};
    TRNDDEF_STAGED.id2 = c.ckt;
    TRNDDEF_STAGED.scale = c.scale;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = c.variable;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    ASSERT_EQ(status, 0) << number;
    EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), c.title) << number;
    TRNDDEF_APPEND_STAGED();
  }
  EXPECT_TRUE(bustest::messages().empty());
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.5);
  // Branch 5-4 is stored as 4-5: the curve at bus 5 is its to end.
  const cplx v4 = volt(4), v5 = volt(5), v9 = volt(9);
  pftest::CdfBranch d{};
  for (const auto& b : data_.branches)
    if (b.from == 4 && b.to == 5) d = b;
  const Ends e = textbook(d, v4, v5);
  const cplx s5 = v5 * std::conj(e.to);
  const float want[] = {static_cast<float>(std::abs(v4)),
                        static_cast<float>(std::arg(v4) * 180.0 / M_PI),
                        static_cast<float>(100.0 * s5.real()),
                        static_cast<float>(200.0 * s5.imag()),
                        static_cast<float>(100.0 * std::abs(s5)),
                        static_cast<float>(std::abs(e.to)),
                        static_cast<float>((std::arg(v4) - std::arg(v9)) * 180.0 / M_PI)};  // no scale
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(TREND_SAMPLE(1, k), want[k - 1], 1e-5 * (1 + std::abs(want[k - 1]))) << k;
}

// A branch curve whose stored index lies past the branch table (the table
// was rebuilt smaller after the curve was resolved) records 0: the record
// there is a stale or empty one, and past the records the index would stop
// the program.
TEST_F(NetworkQuantities, ABranchCurvePastTheBranchTableRecordsZero) {
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = 1;
  TRNDDEF_STAGED.category = PLOT_CAT_BRA;
  TRNDDEF_STAGED.variable = 1;
  TRNDDEF_STAGED.element1 = EXTNUM{5, 0};
  TRNDDEF_STAGED.element2 = EXTNUM{4, 0};
  TRNDDEF_STAGED.id2 = "0 ";
  TRNDDEF_STAGED.scale = 1.0F;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
  ASSERT_EQ(status, 0);
  TRNDDEF_APPEND_STAGED();
  TREND_ALLOC(1, status);
  TREND_RECORD_STEP(0.0);
  ASSERT_NE(TREND_SAMPLE(1, 1), 0.0F);  // the resolved branch carries power
  for (const int index : {BRANCH_COUNT + 1, BRANCH_CAPACITY + 1}) {
    TRNDDEF(1).device1 = index;
    TREND_ALLOC(1, status);
    TREND_RECORD_STEP(0.5);
    EXPECT_EQ(TREND_SAMPLE(1, 1), 0.0F) << index;
  }
}

// A bus lists four channels, its own two and the dynamic load model's two,
// whether or not the case has dynamic loads.
TEST_F(NetworkQuantities, ABusListsItsLoadChannelsToo) {
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.curve = 1;
  TRNDDEF_STAGED.category = PLOT_CAT_BUS;
  TRNDDEF_STAGED.element1 = EXTNUM{4, 0};
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int n = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, n, status);
  ASSERT_EQ(n, 4);
  const char* want[] = {"Bus", "V(pu)", "Ang(deg)", "Pc(pu)", "Qc(pu)"};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(TITL0[static_cast<std::size_t>(i)].trimmed(), want[i]) << i;
  int channel = 0;
  PLOT_BUS_CHANNELS(DYN_MODE_PLOT_LIST, EXTNUM{4, 0}, channel);
  EXPECT_EQ(channel, 4);
}

TEST_F(NetworkQuantities, CurvesThatDoNotResolve) {
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  int status = -1;
  TRENDDEF_ALLOC(10, status);
  struct Case {
    int category, bus1, bus2;
    const char* id1;
    const char* ckt;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {PLOT_CAT_BUS, 77, 0, "0 ", "0 ", 6500, "Error(Plot): Curve    1 Bus     77    not found."},
      {PLOT_CAT_BRA, 5, 4, "0 ", "7 ", 6500, "Warning(Plot): Curve    1 Branch     5    -      4    #7  not found."},
      {PLOT_CAT_AA, 4, 88, "0 ", "0 ", 6500, "Error(Plot): Curve    1 Bus     88    not found."},
      {PLOT_CAT_SM, 2, 0, "x ", "0 ", 7000, "Warning(Plot): Format error in curve    1"},
      {PLOT_CAT_SM, 2, 0, "1 ", "0 ", 6500,
       "Warning(Plot): Curve    1 Synchronous machine not found at Bus      2    or bus is not PV"},
      {PLOT_CAT_INF, 2, 0, "0 ", "0 ", 6500, "Warning(Plot): Curve    1 Infinit Bus not found at Bus      2   "},
      {PLOT_CAT_PROT, 2, 0, "1 ", "0 ", 6500, "Warning(Plot): Curve    1 Protection Dynamic Model not found."},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    TRNDDEF_STAGED_RESET();
    TRNDDEF_STAGED.curve = 1;
    TRNDDEF_STAGED.category = c.category;
    TRNDDEF_STAGED.variable = 1;
    TRNDDEF_STAGED.element1 = EXTNUM{c.bus1, 0};
    TRNDDEF_STAGED.element2 = EXTNUM{c.bus2, 0};
    TRNDDEF_STAGED.id1 = c.id1;
    TRNDDEF_STAGED.id2 = c.ckt;
    TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
    int arg = 1;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, arg, status);
    EXPECT_EQ(status, c.status) << c.message;
    ASSERT_FALSE(bustest::messages().empty()) << c.message;
    EXPECT_EQ(bustest::messages()[0], std::string(c.message).substr(0, std::string(c.message).find_last_not_of(' ') + 1));
  }
}

TEST(PlotCatalogue, CategoriesTagsAndIntegratorTitles) {
  EXPECT_EQ(PLOT_VAR_COUNT(), 26);
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.category = 5;
  EXPECT_EQ(PLOT_CURVE_RESOLVE("ENGr"), 24);
  EXPECT_EQ(PLOT_CURVE_RESOLVE("EN  "), 23);
  EXPECT_EQ(PLOT_CURVE_RESOLVE("TD"), 4);
  EXPECT_EQ(PLOT_CURVE_RESOLVE("XYZ "), 0);
  EXPECT_EQ(TRNDDEF_STAGED.category, 5);
  int n = 0;
  PLOT_INTEGRATOR_TITLES(18, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(TITL0[0].trimmed(), "VSVO");
  EXPECT_EQ(TITL0[4].trimmed(), "Convergence");
  n = 5;
  PLOT_INTEGRATOR_TITLES(8, n);
  EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), "Error");
  // Model titles: name(1:8), bus, "#", id, two blanks.
  TRNDDEF_STAGED.element1 = EXTNUM{1234, 0};
  TRNDDEF_STAGED.id1 = "1 ";
  PLOT_TITLE_MODEL("Pe(pu)      ");
  EXPECT_EQ(std::string(TRNDDEF_STAGED.title.view()), "Pe(pu)    1234   #1   ");
  PLOT_TITLE_NAME_NUM("Vt(pu)", 3);
  EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), "Vt(pu)     3");
  PLOT_TITLE_JOIN("  SCH1  ", "BLK     ");
  EXPECT_EQ(TRNDDEF_STAGED.title.trimmed(), "SCH1  BLK");
  EXPECT_NEAR(RAD_TO_DEG(3.14159265359), 180.0, 1e-9);
}

}  // namespace
}  // namespace kelvora
