// The DC link of the all-models window: the split case's pole from bus 3 to
// bus 2 with an HVDC01 link and both converter controls, listed with its
// models, and its link and control records opened and stored back unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/dynamic/ef_view.h"
#include "dialogs_test_support.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/registry/din.h"

namespace kelvora {
namespace {

constexpr const char* kLink =
    "HVDC01\n"
    "  3  2  1 2 2 0.5968 10 500 xx xx\n"
    " 50 1.5 5 90 0.002 0.02 0.5 0.1 0.2 30 0.6 0.05 0.2 0.3 20 25 20\n"
    " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n"
    " 50 1.5 95 15 0.002 0 0.1 50 1\n"
    " 0.02 0.02 0.05 0.02 0.02 0.3 1.0 0.1 10 0.01\n"
    " -999 /\n -999 /\n F 0.8 1.0 13.8 F 1.2 1.0 13.8 F 0.7 13.8 F 1.3 13.8 F 0.1 13.8 F F 0.3 F 70 130\n";

std::string written() {
  const auto file = dlgtest::scratch("dclink_written.dyn");
  int status = 0;
  CASE_FILE_SAVE(status, file.string());
  EXPECT_EQ(status, 0);
  std::ifstream in(file);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

class AllModelsDcLink : public dlgtest::DialogTest {
 protected:
  void TearDown() override { DYN_REGISTRY_CLEAR(); }
};

TEST_F(AllModelsDcLink, TheLinkAndItsControlsAreListedAndOpen) {
  ASSERT_EQ(dlgtest::open_split_case(), 0);
  const auto dyn = dlgtest::scratch("dclink.dyn");
  dlgtest::spill(dyn, kLink);
  ASSERT_EQ(dlgtest::open_case(dyn), 0) << [] { std::string t; for (const auto& l : ui::MSGWIN_LINES_SNAPSHOT()) t += l + "\n"; return t; }();
  ASSERT_EQ(HVDC_DYN_COUNT(), 1);
  const std::string before = written();

  EfView v;
  int status = 0;
  v.choose_kind("DC Link", status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(v.row_count(), 1);
  std::vector<std::string> row;
  for (int c = 0; c < v.column_count(); ++c) row.push_back(v.cell(1, c));
  // The key column shows the first 19 characters of the link's key.
  EXPECT_EQ(row, (std::vector<std::string>{"     3   -     2   ", "HVDC1", "RET02", "INV02", "1", "1", "1"}));
  const struct {
    int column;
    const char* tab;
  } opened[] = {{1, ""}, {2, "Ret #1"}, {3, "Inv #1"}};
  for (const auto& o : opened) {
    SCOPED_TRACE(o.column);
    v.back(status);
    v.edit(1, o.column, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(v.record_open());
    // The controls keep their values in the lines after the main line: on the second tab.
    int rows = 0;
    for (int t = 1; t <= v.tab_count(); ++t) {
      v.set_tab(t);
      rows += v.row_count();
    }
    EXPECT_GT(rows, 0);
    EXPECT_EQ(v.tab_title(1), o.tab);
    v.apply(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(written(), before);
  }
}

// The rectifier control's first value changed on its second tab: stored as
// the same line read from a file gives it.
TEST_F(AllModelsDcLink, AnEditedControlValueStoresAsTheFileLineDoes) {
  std::string edited = kLink;
  const std::string from = " 50 1.5 5 90";
  edited.replace(edited.find(from), from.size(), " 60 1.5 5 90");
  ASSERT_EQ(dlgtest::open_split_case(), 0);
  const auto file = dlgtest::scratch("dclink_edited.dyn");
  dlgtest::spill(file, edited);
  ASSERT_EQ(dlgtest::open_case(file), 0);
  const std::string expected = written();
  ASSERT_EQ(dlgtest::open_split_case(), 0);
  const auto dyn = dlgtest::scratch("dclink.dyn");
  dlgtest::spill(dyn, kLink);
  ASSERT_EQ(dlgtest::open_case(dyn), 0);
  ASSERT_NE(written(), expected);

  EfView v;
  int status = 0;
  v.choose_kind("DC Link", status);
  v.edit(1, 2, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(v.tab_count(), 2);
  v.set_tab(2);
  int row = 0;
  for (int p = v.row_count(); p >= 1; --p)
    if (v.cell(p, 1).rfind("50.", 0) == 0) row = p;
  ASSERT_GT(row, 0);
  v.set_cell(row, 1, "60");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(written(), expected);
}

}  // namespace
}  // namespace kelvora
