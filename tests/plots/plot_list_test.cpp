// The plot list: adding and removing curves and graphs, the renumbering
// after curve definitions are deleted, and the second set's graphs.

#include <gtest/gtest.h>

#include "plot_fixture.h"

namespace kelvora {
namespace {

using plottest::add_graph;
using plottest::make_set;

TEST(PlotList, CurveListsRefuseDuplicatesUnknownCodesAndAFullGraph) {
  make_set(450, 1, [](int, int) { return 0.0F; });
  const int g = add_graph("full", {});
  for (int c = 1; c <= 399; ++c) PLT_ADD_INTERNAL(c, g);
  PLT_ADD_EXTERNAL(7, g);
  EXPECT_EQ(PLT(g).NVARID, 399);
  EXPECT_EQ(PLT(g).NVARID2, 1);
  PLT_ADD_INTERNAL(400, g);  // the 401st curve of either kind
  PLT_ADD_EXTERNAL(8, g);
  EXPECT_EQ(PLT(g).NVARID, 399);
  EXPECT_EQ(PLT(g).NVARID2, 1);

  const int h = add_graph("small", {3, 3, 999, 5});
  EXPECT_EQ(PLT(h).NVARID, 2);
  EXPECT_EQ(PLT(h).VARID[1], 3);
  EXPECT_EQ(PLT(h).VARID[2], 5);
  PLT_ADD_EXTERNAL(2, h);
  PLT_ADD_EXTERNAL(3, h);
  PLT_ADD_EXTERNAL(2, h);
  PLT_REMOVE_EXTERNAL(2, h);
  ASSERT_EQ(PLT(h).NVARID2, 1);
  EXPECT_EQ(PLT(h).VARID2[1], 3);
}

TEST(PlotList, DeletingGraphsShiftsTheRestAndClearsTheFreedSlot) {
  make_set(3, 1, [](int, int) { return 0.0F; });
  add_graph("one", {1});
  add_graph("two", {2});
  add_graph("three", {1, 3});
  PLT_DELETE_GRAPH(7);  // above NPLT: nothing
  EXPECT_EQ(NPLT, 3);
  PLT_DELETE_GRAPH(2);
  ASSERT_EQ(NPLT, 2);
  EXPECT_EQ(PLT(2).TITLE.trimmed(), "three");
  EXPECT_EQ(PLT(3).NVARID, 0);
  EXPECT_EQ(PLT(3).VARID[1], 0);
  PLT_DELETE_GRAPH(2);  // the last one
  EXPECT_EQ(NPLT, 1);
  EXPECT_EQ(PLT(2).NVARID, 0);
}

TEST(PlotList, DeletedDefinitionsLeaveEveryGraphRenumberedAndTheirXReferenceOnTime) {
  make_set(5, 1, [](int, int) { return 0.0F; });
  const int a = add_graph("a", {1, 2, 4, 5}, 2);
  const int b = add_graph("b", {5, 3}, 4);
  // Delete codes 2 and 3, as the dialog does.
  PLT_INDEXES_TO_CODES();
  TRNDDEF_DELETE(2);
  TRNDDEF_DELETE(3);
  PLT_DROP_MISSING_CURVES();
  PLT_CODES_TO_INDEXES();
  TRNDDEF_COMPACT_CODES();
  ASSERT_EQ(TRENDDEF_COUNT(), 3);
  // Old 1, 4, 5 are now records and codes 1, 2, 3.
  ASSERT_EQ(PLT(a).NVARID, 3);
  EXPECT_EQ(PLT(a).VARID[1], 1);
  EXPECT_EQ(PLT(a).VARID[2], 2);
  EXPECT_EQ(PLT(a).VARID[3], 3);
  EXPECT_EQ(PLT(a).XREF, 0);  // was curve 2: gone, time axis
  ASSERT_EQ(PLT(b).NVARID, 1);
  EXPECT_EQ(PLT(b).VARID[1], 3);
  EXPECT_EQ(PLT(b).XREF, 2);  // was curve 4, now record 2
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(TRNDDEF(k).curve, k);
  EXPECT_EQ(TRNDDEF(2).title.trimmed(), "Curve 4");
}

struct Trend2Case {
  int variables, x, graphs;
  int second_nvarid;     // curves of graph 2 (when there is one)
  int second_first;      // its first column
};

class Trend2Define : public ::testing::TestWithParam<Trend2Case> {};

TEST_P(Trend2Define, DealsTheVariablesToGraphsOfAtMost400Columns) {
  const Trend2Case c = GetParam();
  int s = 0;
  TRENDDEF2_ALLOC(c.variables, s);
  TREND_ALLOC(2, s);
  std::vector<std::string> titles;
  for (int i = 1; i <= c.variables; ++i) titles.push_back("v" + std::to_string(i));
  TREND2_DEFINE(c.x, titles, "S x V Curve", true, s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(NPLT2, c.graphs);
  EXPECT_EQ(PLT2(1).NVARID, std::min(c.variables, 400) - c.x);
  EXPECT_EQ(PLT2(1).VARID[1], 1 + c.x);
  EXPECT_EQ(PLT2(1).XREF, c.x);
  EXPECT_EQ(PLT2(1).TITLE.trimmed(), "S x V Curve");
  if (c.graphs > 1) {
    EXPECT_EQ(PLT2(2).NVARID, c.second_nvarid);
    if (c.second_nvarid > 0) {
      EXPECT_EQ(PLT2(2).VARID[1], c.second_first);
    }
  }
  EXPECT_EQ(TRNDDEF2(0).title.trimmed(), "time");
  EXPECT_EQ(TRNDDEF2(c.variables).curve, c.variables);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trend2Define,
                         ::testing::Values(Trend2Case{400, 0, 1, 0, 0}, Trend2Case{401, 0, 2, 1, 401},
                                           Trend2Case{401, 1, 2, 0, 0}, Trend2Case{3, 1, 1, 0, 0}));

TEST(PlotList, SecondSetLimitsAreTheTrueExtremesOfItsCurves) {
  int s = 0;
  TRENDDEF2_ALLOC(3, s);
  TREND_ALLOC(2, s);
  // Column 1 the x variable, columns 2 and 3 only rise.
  for (int r = 0; r < 5; ++r) {
    const float row[4] = {static_cast<float>(r), 0.1F * r, 0.5F + 0.1F * r, 0.7F + 0.05F * r};
    TREND_APPEND_ROW(row);
  }
  TREND2_DEFINE(1, {"Lambda", "B1", "B2"}, "S x V Curve", true, s);
  EXPECT_FLOAT_EQ(PLT2(1).YMIN, 0.5F);
  EXPECT_FLOAT_EQ(PLT2(1).YMAX, 0.9F);
}

// Limits of a block that saw no value: no row recorded, or (401 variables
// against x = 1) a second graph without a curve. They keep their starting
// 9999 and -9999, so the window shows them as fixed limits.
TEST(PlotList, SecondSetLimitsStayAtTheirStartWithoutAValue) {
  struct Case {
    int variables, x, rows, graph;
  };
  const Case cases[] = {{3, 1, 0, 1}, {3, 0, 0, 1}, {401, 1, 0, 2}, {401, 1, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.variables) + " variables, x " + std::to_string(c.x) + ", " +
                 std::to_string(c.rows) + " rows");
    int s = 0;
    TRENDDEF2_ALLOC(c.variables, s);
    TREND_ALLOC(2, s);
    std::vector<float> row(static_cast<std::size_t>(c.variables) + 1, 0.5F);
    for (int r = 0; r < c.rows; ++r) TREND_APPEND_ROW(row.data());
    std::vector<std::string> titles;
    for (int i = 1; i <= c.variables; ++i) titles.push_back("v" + std::to_string(i));
    TREND2_DEFINE(c.x, titles, "S x V Curve", true, s);
    ASSERT_EQ(s, 0);
    ASSERT_GE(NPLT2, c.graph);
    EXPECT_EQ(PLT2(c.graph).YMIN, 9999.0F);
    EXPECT_EQ(PLT2(c.graph).YMAX, -9999.0F);
  }
}

}  // namespace
}  // namespace kelvora
