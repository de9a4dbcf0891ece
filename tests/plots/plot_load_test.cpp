// The curve loader: the range of every curve and graph, the margin, the
// user's fixed limits, the size checks, and the external curves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <unistd.h>

#include "plot_fixture.h"
#include "plots/plot_file.h"

namespace kelvora {
namespace {

using plottest::add_graph;
using plottest::make_set;

struct RangeCase {
  const char* name;
  float lo, hi;            // the curve goes linearly from lo to hi
  float ymin, ymax;        // the user's limits
  float want_lo, want_hi;  // the graph's working limits
};

class PlotLoadRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PlotLoadRange, MarginOrFixedLimits) {
  const RangeCase c = GetParam();
  make_set(1, 11, [&](int r, int col) {
    return col == 0 ? 0.1F * (r - 1) : c.lo + (c.hi - c.lo) * (r - 1) / 10.0F;
  });
  const int g = add_graph("g", {1});
  PLT(g).YMIN = c.ymin;
  PLT(g).YMAX = c.ymax;
  PLOT_NEW_TDS_CURVES();
  EXPECT_NEAR(PLT(g).YMIN_PLOT, c.want_lo, 1e-6) << c.name;
  EXPECT_NEAR(PLT(g).YMAX_PLOT, c.want_hi, 1e-6) << c.name;
  EXPECT_EQ(PLT(g).YFIXED != 0, c.ymin != 0.0F || c.ymax != 0.0F);
  EXPECT_FLOAT_EQ(PLT(g).XMIN, 0.0F);
  EXPECT_FLOAT_EQ(PLT(g).XMAX, 1.0F);
  EXPECT_EQ(PLT(g).YMIN_VIEW, PLT(g).YMIN_PLOT);
  EXPECT_EQ(PLT(g).XMAX_VIEW, PLT(g).XMAX);
}

// Hand-worked: 1 % of the width on each side, or of the lower end's level
// when the width is below 2, or 0.001 near zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotLoadRange,
    ::testing::Values(RangeCase{"flat one", 1, 1, 0, 0, 0.99F, 1.01F},
                      RangeCase{"flat zero", 0, 0, 0, 0, -0.001F, 0.001F},
                      RangeCase{"0 to 100", 0, 100, 0, 0, -1.0F, 101.0F},
                      RangeCase{"falling 5 to 4", 5, 4, 0, 0, 3.96F, 5.04F},
                      RangeCase{"fixed -1..0", 3, 7, -1, 0, -1.0F, 0.0F},
                      RangeCase{"fixed 0..2", 3, 7, 0, 2, 0.0F, 2.0F}));

TEST(PlotLoad, GraphRangeIsTheUnionOfItsCurvesAndXFollowsItsReference) {
  // Curve 1 from -2 to 2, curve 2 from 10 to 6, curve 3 the x variable 5..9.
  make_set(3, 5, [](int r, int c) {
    switch (c) {
      case 0: return 0.5F * r;
      case 1: return -2.0F + (r - 1);
      case 2: return 10.0F - (r - 1);
      default: return 4.0F + r;
    }
  });
  const int g = add_graph("both", {1, 2}, 3);
  PLOT_NEW_TDS_CURVES();
  EXPECT_NEAR(PLT(g).YMIN_PLOT, -2.0F - 0.12F, 1e-5);
  EXPECT_NEAR(PLT(g).YMAX_PLOT, 10.0F + 0.12F, 1e-5);
  EXPECT_FLOAT_EQ(PLT(g).XMIN, 5.0F);
  EXPECT_FLOAT_EQ(PLT(g).XMAX, 9.0F);
  EXPECT_FLOAT_EQ(PLOT_CURVE_MIN(0), 0.5F);  // time: first and last row
  EXPECT_FLOAT_EQ(PLOT_CURVE_MAX(0), 2.5F);
}

TEST(PlotLoad, NoRowCollapsesEveryRangeToTheFirstRow) {
  make_set(1, 0, [](int, int) { return 0.0F; });
  TRNDS.column(0)[0] = 3.0F;
  TRNDS.column(1)[0] = 2.0F;
  const int g = add_graph("g", {1});
  PLOT_LOAD_CURVES(1, PlotSet::TDS, NPLT, 0, "");
  EXPECT_FLOAT_EQ(PLT(g).XMIN, 3.0F);
  EXPECT_FLOAT_EQ(PLT(g).XMAX, 3.0F);
  EXPECT_NEAR(PLT(g).YMIN_PLOT, 1.98F, 1e-6);
}

// A run that recorded no row still opens one window per graph with curves,
// empty, without a box: after a simulation and after a continuation, also
// when the sample store holds the other set's samples or none.
TEST(PlotLoad, ARunThatRecordedNoRowOpensAnEmptyWindowPerGraph) {
  make_set(2, 0, [](int, int) { return 0.0F; });
  add_graph("first", {1});
  add_graph("none", {});
  add_graph("third", {2});
  struct Case {
    const char* name;
    std::function<void()> store;
  } cases[] = {
      {"simulation, own store", [] {}},
      {"simulation, other set's store",
       [] {
         int s = 0;
         TREND_ALLOC(2, s);
       }},
      {"simulation, no store",
       [] {
         int s = 0;
         TREND_FREE(s);
       }},
  };
  for (const Case& c : cases) {
    c.store();
    ui::BOXES_SHOWN_CLEAR();
    std::vector<int> opened;
    PLOT_HOOKS_SET(plottest::recording_windows(opened));
    PLOT_NEW_TDS_CURVES();
    PLOT_HOOKS_SET({});
    EXPECT_TRUE(ui::BOXES_SHOWN().empty()) << c.name;
    EXPECT_EQ(opened, (std::vector<int>{1, 3})) << c.name;
    EXPECT_EQ(PLOT_ROW_COUNT, 0) << c.name;
    EXPECT_TRUE(std::isfinite(PLT(3).YMIN_PLOT) && std::isfinite(PLT(3).YMAX_PLOT)) << c.name;
  }
}

// Closing the plot windows before a run tiles the windows left.
TEST(PlotLoad, CloseAllClosesThePlotWindowsThenTilesTheRest) {
  std::string done;
  PlotHooks h;
  h.close_windows = [&done] { done += "close "; };
  h.tile = [&done] { done += "tile"; };
  PLOT_HOOKS_SET(h);
  PLOT_CLOSE_ALL();
  PLOT_HOOKS_SET({});
  EXPECT_EQ(done, "close tile");
}

TEST(PlotLoad, SizeChecksRefuseAndOpenNoWindow) {
  struct Case {
    int n, g, r;
    const char* text;
  } cases[] = {{1, 1, 5000, "Number of points wrong."},
               {1, 51, 3, "Number of plots wrong."},
               {7, 1, 3, "Number of curves wrong."}};
  for (const Case& c : cases) {
    make_set(1, 3, [](int r, int) { return static_cast<float>(r); });
    add_graph("g", {1});
    int opened = 0;
    PlotHooks h;
    h.open_window = [&opened](int, std::string_view) { return ++opened; };
    PLOT_HOOKS_SET(h);
    PLOT_LOAD_CURVES(c.n, PlotSet::TDS, c.g, c.r, "");
    const auto boxes = ui::BOXES_SHOWN();
    ASSERT_EQ(boxes.size(), 1U) << c.text;
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Plot - Error");
    EXPECT_EQ(opened, 0);
    PLOT_HOOKS_SET({});
  }
}

TEST(PlotLoad, OneWindowPerGraphWithCurvesInOrder) {
  make_set(2, 3, [](int r, int) { return static_cast<float>(r); });
  add_graph("first graph title long", {1});
  add_graph("empty", {});
  add_graph("third", {2});
  std::vector<std::pair<int, std::string>> opened;
  int closes = 0;
  PlotHooks h;
  h.open_window = [&opened](int g, std::string_view t) {
    opened.emplace_back(g, std::string(t));
    return 1;
  };
  int tiles = 0;
  h.close_windows = [&closes] { ++closes; };
  h.tile = [&tiles] { ++tiles; };
  PLOT_HOOKS_SET(h);
  PLOT_NEW_TDS_CURVES();
  PLOT_HOOKS_SET({});
  // Only the plot windows are closed: the other windows keep their places.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(tiles, 0);
  ASSERT_EQ(opened.size(), 2U);
  EXPECT_EQ(opened[0].first, 1);
  EXPECT_EQ(opened[1].first, 3);
  EXPECT_EQ(FText<30>(opened[1].second).trimmed(), "third");
}

std::string scratch(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
}

TEST(PlotLoad, ExternalCurvesWidenEveryGraphsXRangeAndScaleTheirOwnGraph) {
  const std::string file = scratch("ext.plt");
  {
    std::ofstream out(file);
    out << "  2\nTempo - segundos\nOld angle\n";
    for (int r = 0; r <= 40; ++r) out << 0.5 * r << ' ' << 100.0 + r << '\n';  // time 0..20
  }
  make_set(1, 11, [](int r, int c) { return c == 0 ? (r - 1) * 1.0F : 1.0F; });  // time 0..10
  const int internal = add_graph("internal", {1});
  PLT_REC e;
  e.TITLE = "external only";
  PLT_APPEND_GRAPH(e);
  PLT_ADD_EXTERNAL(1, NPLT);
  const int external = NPLT;
  EXT_PLOT_FILE = file;
  int windows = 0;
  PlotHooks h;
  h.open_window = [&windows](int, std::string_view) { return ++windows; };
  PLOT_HOOKS_SET(h);
  PLOT_NEW_TDS_CURVES();
  PLOT_HOOKS_SET({});
  EXPECT_TRUE(PLOT_EXT_CURVES_ON);
  EXPECT_EQ(windows, 2);
  EXPECT_EQ(TRNDSE_ROWS, 41);
  EXPECT_FLOAT_EQ(PLT(internal).XMAX, 20.0F);
  EXPECT_FLOAT_EQ(PLT(external).XMAX, 20.0F);
  EXPECT_NEAR(PLT(external).YMIN_PLOT, 100.0F - 0.4F, 1e-4);
  EXPECT_NEAR(PLT(external).YMAX_PLOT, 140.0F + 0.4F, 1e-4);

  // The file gone: internal curves only, no message.
  std::filesystem::remove(file);
  ui::BOXES_SHOWN_CLEAR();
  PLOT_NEW_TDS_CURVES();
  EXPECT_FALSE(PLOT_EXT_CURVES_ON);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  EXPECT_FLOAT_EQ(PLT(internal).XMAX, 10.0F);

  // A folder of that name exists but holds no samples: the read is tried and
  // says why it failed; the internal curves are shown alone.
  std::filesystem::create_directory(file);
  ui::MSGWIN_CLEAR();
  PLOT_NEW_TDS_CURVES();
  std::filesystem::remove(file);
  EXPECT_FALSE(PLOT_EXT_CURVES_ON);
  EXPECT_FLOAT_EQ(PLT(internal).XMAX, 10.0F);
  const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("not a regular file"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace kelvora

#include "steady/cpf.h"

namespace kelvora {
namespace {

TEST(PlotLoad, ContinuationResultTableBecomesOneGraphOfVoltageAgainstLambda) {
  // Two-bus nose by hand: V against lambda for three buses, x = lambda.
  CPF_CURVES = CpfCurves{};
  CPF_CURVES.plot_title = "S x V Curve";
  CPF_CURVES.titles = {"Lambda", "   101", "   102", "   103"};
  for (int i = 0; i <= 10; ++i) {
    const double l = 0.1 * i;
    CPF_CURVES.rows.push_back({l, 1.0 - 0.05 * l, 1.0 - 0.2 * l * l, 0.98});
  }
  std::vector<int> opened;
  PLOT_HOOKS_SET(plottest::recording_windows(opened));
  PLOT_SHOW_CPF_RESULT();
  PLOT_HOOKS_SET({});
  ASSERT_EQ(opened, std::vector<int>{1});
  EXPECT_EQ(PLOT_BOUND_SET(), PlotSet::SECOND);
  EXPECT_EQ(PLOT_ROW_COUNT, 11);
  const PLT_REC& g = GRAFP(1);
  EXPECT_EQ(g.TITLE.trimmed(), "S x V Curve");
  EXPECT_EQ(g.XREF, 1);
  ASSERT_EQ(g.NVARID, 3);
  EXPECT_EQ(CVP(g.VARID[2]).title.trimmed(), "   102");
  EXPECT_EQ(CVP(g.XREF).title.trimmed(), "Lambda");
  EXPECT_FLOAT_EQ(g.XMIN, 0.0F);
  EXPECT_FLOAT_EQ(g.XMAX, 1.0F);
  // Fixed limits: the lowest and highest voltage recorded.
  EXPECT_NE(g.YFIXED, 0);
  EXPECT_FLOAT_EQ(g.YMIN_PLOT, 0.8F);
  EXPECT_FLOAT_EQ(g.YMAX_PLOT, 1.0F);
  EXPECT_FLOAT_EQ(PLOT_COLUMN(3)[10], 0.8F);
}

// A continuation that recorded no point opens its graph empty, without a
// box; its limits stay at their starting 9999 and -9999 and are taken as
// fixed.
TEST(PlotLoad, AContinuationThatRecordedNoPointOpensItsGraphEmpty) {
  CPF_CURVES = CpfCurves{};
  CPF_CURVES.plot_title = "S x V Curve";
  CPF_CURVES.titles = {"Lambda", "   101", "   102"};
  ui::BOXES_SHOWN_CLEAR();
  std::vector<int> opened;
  PLOT_HOOKS_SET(plottest::recording_windows(opened));
  PLOT_SHOW_CPF_RESULT();
  PLOT_HOOKS_SET({});
  EXPECT_EQ(opened, std::vector<int>{1});
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
  EXPECT_EQ(PLOT_ROW_COUNT, 0);
  EXPECT_NE(GRAFP(1).YFIXED, 0);
  EXPECT_EQ(GRAFP(1).YMIN_PLOT, 9999.0F);
  EXPECT_EQ(GRAFP(1).YMAX_PLOT, -9999.0F);
}

// A continuation point has no time: the first column of every sample holds
// 0, and the exported samples carry it before the parameter and the
// voltages, which the graph draws against each other as before.
TEST(PlotLoad, ContinuationSamplesKeepAZeroFirstColumnInTheExport) {
  CPF_CURVES = CpfCurves{};
  CPF_CURVES.plot_title = "S x V Curve";
  CPF_CURVES.titles = {"Lambda", "        2"};
  CPF_CURVES.rows = {{0.0, 1.0}, {0.25, 0.875}, {0.5, 0.75}};
  int status = -1;
  PLOT_STORE_CPF_CURVES(status);
  ASSERT_EQ(status, 0);
  PlotHooks h;
  h.open_window = [](int, std::string_view) { return 1; };
  PLOT_HOOKS_SET(h);
  PLOT_NEW_CPF_CURVES();
  PLOT_HOOKS_SET({});
  ASSERT_EQ(PLOT_ROW_COUNT, 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(PLOT_COLUMN(0)[r], 0.0F) << r;
  EXPECT_FLOAT_EQ(GRAFP(1).XMIN, 0.0F);
  EXPECT_FLOAT_EQ(GRAFP(1).XMAX, 0.5F);
  const std::string file =
      (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_cpf_samples.plt")).string();
  PLOT_DATA_SAVE(file, status);
  ASSERT_EQ(status, 0);
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  in.close();
  std::filesystem::remove(file);
  const std::vector<std::string> samples = {" 0 0 1", " 0 0.25 0.875", " 0 0.5 0.75"};
  ASSERT_EQ(lines.size(), 4u + samples.size());
  EXPECT_EQ(lines[0], "  3");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), samples);
}

}  // namespace
}  // namespace kelvora
