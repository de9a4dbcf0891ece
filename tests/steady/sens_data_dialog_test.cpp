// The sensitivity data dialog driven headless on the IEEE 14-bus case: the
// type choice, the two sides set up per type, entries added and deleted with
// the tables following the lists, the Delta as stored, and the warnings.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dialogs/steady/sens_dlg.h"
#include "platform/ui/headless.h"
#include "sens_fixture.h"

namespace kelvora {
namespace {

using namespace ui;
using namespace senstest;

constexpr int kDialog = 168;

std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  DLG_GET_TEXT(d, id, t, s);
  return t;
}
bool enabled(const Dialog& d, int id) {
  bool e = false;
  int s = 0;
  DLG_GET_ENABLE(d, id, e, s);
  return e;
}
// Chooses the item of a combo or list whose text starts with prefix.
void choose(Dialog& d, int id, const std::string& prefix) {
  int s = 0;
  const int n = DLG_LIST_COUNT(d, id, s);
  for (int i = 1; i <= n; ++i) {
    std::string t;
    DLG_LIST_GET_ITEM(d, id, i, t, s);
    if (t.rfind(prefix, 0) == 0) {
      DLG_USER_SELECT(d, id, i, s);
      EXPECT_EQ(s, 0);
      return;
    }
  }
  ADD_FAILURE() << "no item " << prefix << " in " << id;
}
void click(Dialog& d, int id) {
  int s = 0;
  DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << id;
}
void edit(Dialog& d, int id, const std::string& t) {
  int s = 0;
  DLG_USER_EDIT(d, id, t, s);
  EXPECT_EQ(s, 0) << id;
}
int count(const Dialog& d, int id) {
  int s = 0;
  return DLG_LIST_COUNT(d, id, s);
}

class SensDataDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(build_public_case("ieee14cdf.iee"));
    ASSERT_NO_FATAL_FAILURE(solve_tight());
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    BOXES_SHOWN_CLEAR();
    DIALOG_OPEN_FLAG.store(L_FALSE);
    SENS_TYPE = 0;
    SENS_DATA_CLEAR();
    SENS_DATA_SAVE_ENTRY = nullptr;
  }
  void TearDown() override {
    HEADLESS_DIALOG_SCRIPTS_CLEAR();
    SENS_DATA_CLEAR();
    SENS_DATA_SAVE_ENTRY = nullptr;
  }
  void open(const std::function<void(Dialog&)>& script) {
    HEADLESS_DIALOG_SCRIPT(kDialog, [script](Dialog& d) { script(d); });
    SENS_DATA_DLG_OPEN();
    EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  }
  static bool warned(const std::string& t) {
    for (const BoxRecord& b : BOXES_SHOWN()) {
      if (b.text.find(t) != std::string::npos) return true;
    }
    return false;
  }
};

// The user's guide marks the kinds the data dialog offers: the same as the
// dialog's type list, by their keywords.
TEST_F(SensDataDialog, TheGuideNamesTheKindsTheTypeListOffers) {
  std::set<std::string> offered;
  open([&offered](Dialog& d) {
    for (int k = 1; k <= count(d, 2021); ++k) {
      std::string item;
      int s = 0;
      DLG_LIST_GET_ITEM(d, 2021, k, item, s);
      item.erase(0, item.find_first_not_of(' '));
      std::string keyword = item.substr(0, item.find(' '));
      for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      offered.insert(keyword);
    }
    click(d, 2);
  });
  std::ifstream in(std::filesystem::path(KELVORA_TEST_DATA) / ".." / "help" / "sensitivities.html");
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());
  const std::regex row("<tr><td>([A-Z/]+)</td><td>[^<]*</td><td>([^<]*)</td></tr>");
  std::set<std::string> in_guide, every;
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    every.insert((*it)[1]);
    if ((*it)[2] == "yes") in_guide.insert((*it)[1]);
  }
  EXPECT_EQ(every.size(), 8u);
  EXPECT_EQ(in_guide, offered);
  EXPECT_EQ(page.find("written in the message window"), std::string::npos);
}

TEST_F(SensDataDialog, LoadStudyBuiltEntryByEntry) {
  open([](Dialog& d) {
    // No type yet: only the type, Save As and Close act.
    EXPECT_EQ(count(d, 2021), 7);
    EXPECT_FALSE(enabled(d, 2057));
    EXPECT_FALSE(enabled(d, 2061));
    EXPECT_FALSE(enabled(d, 2078));
    EXPECT_TRUE(enabled(d, 2215));
    choose(d, 2021, "dV/dPl");
    EXPECT_EQ(text(d, 2072), "Loads");
    EXPECT_EQ(text(d, 1544), "100.0");
    EXPECT_EQ(text(d, 2214), "MW");
    EXPECT_EQ(text(d, 2070), "BUS");
    EXPECT_EQ(text(d, 2075), "Load Bus Voltages");
    // Load buses only: bus 1 (no load) is not offered.
    choose(d, 2059, "     4");
    click(d, 2061);
    choose(d, 2059, "     9");
    edit(d, 1544, "0.123456");
    click(d, 2061);
    EXPECT_EQ(count(d, 2062), 2);
    EXPECT_FALSE(enabled(d, 2078));  // no dependent entry yet
    click(d, 2065);  // Bus item type on the dependent side
    choose(d, 2067, "    14");
    click(d, 2069);
    EXPECT_TRUE(enabled(d, 2078));
    click(d, 2);
  });
  EXPECT_EQ(SENS_TYPE, 2);
  ASSERT_EQ(CONTROLSET_COUNT, 2);
  EXPECT_EQ(CONTROLSETDATA[1].VALUE, 100.0);
  EXPECT_EQ(CONTROLSETDATA[1].CTRLKIND, SENS_CTRL_LOAD);
  EXPECT_EQ(CONTROLSETDATA[1].ELEM1, (EXTNUM{4, 0}));
  EXPECT_EQ(CONTROLSETDATA[2].VALUE, 0.12346);
  ASSERT_EQ(SENSFUNC_COUNT, 1);
  EXPECT_EQ(SENSFUNCDATA[1].FUNKIND, SENS_FUN_VOLT);
  EXPECT_EQ(SENSFUNCDATA[1].ELEM1, (EXTNUM{14, 0}));
  EXPECT_TRUE(SENS_DATA_LOADED());

  // Reopened: the entries come back; Delete of the first control leaves the other.
  open([](Dialog& d) {
    EXPECT_EQ(count(d, 2062), 2);
    std::string first;
    int s = 0;
    DLG_LIST_GET_ITEM(d, 2062, 1, first, s);
    EXPECT_EQ(first, "BUS         4     100.00000");
    DLG_USER_SELECT_SET(d, 2062, {1}, s);
    click(d, 2063);
    EXPECT_EQ(count(d, 2062), 1);
    click(d, 2);
  });
  ASSERT_EQ(CONTROLSET_COUNT, 1);
  EXPECT_EQ(CONTROLSETDATA[1].ELEM1, (EXTNUM{9, 0}));

  // Another type empties both lists and tables without asking.
  open([](Dialog& d) {
    choose(d, 2021, "dPF/dPF");
    EXPECT_EQ(count(d, 2062), 0);
    EXPECT_EQ(count(d, 2077), 0);
    EXPECT_FALSE(enabled(d, 1544));
    EXPECT_FALSE(enabled(d, 2057));
    EXPECT_EQ(text(d, 2070), "BRANCH");
    choose(d, 2059, "     4");
    choose(d, 2060, "     7");
    click(d, 2061);
    EXPECT_EQ(count(d, 2062), 1);
    click(d, 2);
  });
  EXPECT_EQ(SENS_TYPE, 4);
  ASSERT_EQ(CONTROLSET_COUNT, 1);
  EXPECT_EQ(CONTROLSETDATA[1].ELEMKIND, SENS_ELEM_BRANCH);
  EXPECT_EQ(CONTROLSETDATA[1].ELEM2, (EXTNUM{7, 0}));
  EXPECT_EQ(CONTROLSETDATA[1].VALUE, 0.0);
  EXPECT_EQ(SENSFUNC_COUNT, 0);
  EXPECT_TRUE(warned("Error(Sensitivity): No sensitivity function specified!"));
}

// Data of the type the combo does not list (DQG/DPF, read from a data file)
// open with the sides of branch openings against Qg, entries without a Delta,
// and survive a Delete that removes nothing and an Add.
TEST_F(SensDataDialog, TypeEightDataOpenWithTheirSides) {
  ASSERT_NO_FATAL_FAILURE(start_study(8));
  ASSERT_NO_FATAL_FAILURE(add_control_branch(EXTNUM{4, 0}, EXTNUM{7, 0}, "1 ", 0.0));
  ASSERT_NO_FATAL_FAILURE(add_function_bus(2));
  open([](Dialog& d) {
    EXPECT_EQ(text(d, 2021).substr(0, 7), "dQg/dPF");
    EXPECT_EQ(text(d, 2072), "Branches to Open");
    EXPECT_EQ(text(d, 2075), "Qg in Generators");
    EXPECT_EQ(text(d, 2070), "BRANCH");
    EXPECT_FALSE(enabled(d, 1544));
    EXPECT_TRUE(enabled(d, 2061));
    ASSERT_EQ(count(d, 2062), 1);
    std::string first;
    int s = 0;
    DLG_LIST_GET_ITEM(d, 2062, 1, first, s);
    EXPECT_EQ(first, std::string("BRANCH") + " " + "     4   " + " " + "     7   " + " " + "1 ");
    click(d, 2076);  // nothing selected
    choose(d, 2059, "     2");
    choose(d, 2060, "     3");
    click(d, 2061);
    EXPECT_EQ(count(d, 2062), 2);
    click(d, 2);
  });
  EXPECT_EQ(SENS_TYPE, 8);
  ASSERT_EQ(CONTROLSET_COUNT, 2);
  EXPECT_EQ(CONTROLSETDATA[1].CTRLKIND, SENS_CTRL_OPEN);
  EXPECT_EQ(CONTROLSETDATA[2].CTRLKIND, SENS_CTRL_OPEN);
  EXPECT_EQ(CONTROLSETDATA[2].ELEM2, (EXTNUM{3, 0}));
  EXPECT_EQ(CONTROLSETDATA[2].VALUE, 0.0);
  ASSERT_EQ(SENSFUNC_COUNT, 1);
  EXPECT_EQ(SENSFUNCDATA[1].FUNKIND, SENS_FUN_QGEN);
  EXPECT_EQ(SENSFUNCDATA[1].ELEM1, (EXTNUM{2, 0}));
}

// Values read from a data file that the Delta's 10 columns cannot show come
// out as asterisks in their entries; an Add or a Delete elsewhere in the list
// stores the lists again and must not turn them into 0.
TEST_F(SensDataDialog, WideValuesSurviveTheNextStore) {
  struct Control {
    int bus;
    double value;
  };
  struct Case {
    const char* name;
    bool add;  // Add bus 14 with the default Delta; otherwise Delete the first entry
    std::vector<Control> after;
  };
  const Case cases[] = {
      {"add", true, {{9, 0.5}, {4, 123456.0}, {5, -12345.0}, {10, 0.25}, {14, 100.0}}},
      {"delete first", false, {{4, 123456.0}, {5, -12345.0}, {10, 0.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SENS_DATA_CLEAR();
    ASSERT_NO_FATAL_FAILURE(start_study(2));
    ASSERT_NO_FATAL_FAILURE(add_control_bus(9, 0.5));
    ASSERT_NO_FATAL_FAILURE(add_control_bus(4, 123456.0));
    ASSERT_NO_FATAL_FAILURE(add_control_bus(5, -12345.0));
    ASSERT_NO_FATAL_FAILURE(add_control_bus(10, 0.25));
    ASSERT_NO_FATAL_FAILURE(add_function_bus(14));
    open([&c](Dialog& d) {
      ASSERT_EQ(count(d, 2062), 4);
      std::string wide;
      int s = 0;
      DLG_LIST_GET_ITEM(d, 2062, 2, wide, s);
      // The entry keeps its fixed columns: F10.5 cannot hold 123456.0.
      EXPECT_EQ(wide, std::string("BUS   ") + " " + "     4   " + " " + "**********");
      if (c.add) {
        choose(d, 2059, "    14");
        click(d, 2061);
      } else {
        DLG_USER_SELECT_SET(d, 2062, {1}, s);
        click(d, 2063);
      }
      EXPECT_EQ(count(d, 2062), static_cast<int>(c.after.size()));
      click(d, 2);
    });
    ASSERT_EQ(CONTROLSET_COUNT, static_cast<int>(c.after.size()));
    for (std::size_t k = 0; k < c.after.size(); ++k) {
      const CONTROLSETDATA_REC& r = CONTROLSETDATA[static_cast<int>(k) + 1];
      EXPECT_EQ(r.ELEM1, (EXTNUM{c.after[k].bus, 0})) << "record " << k + 1;
      EXPECT_EQ(r.VALUE, c.after[k].value) << "record " << k + 1;
      EXPECT_EQ(r.CTRLKIND, SENS_CTRL_LOAD) << "record " << k + 1;
    }
  }
}

TEST_F(SensDataDialog, WarningsLeaveTheListsAsTheyWere) {
  open([](Dialog& d) {
    choose(d, 2021, "dV/dPl");
    edit(d, 2059, "   777");
    click(d, 2061);
    EXPECT_TRUE(warned("Error(Sensitivity): Bus does not exist!"));
    click(d, 2056);  // area item type
    edit(d, 2059, "");
    click(d, 2061);
    EXPECT_TRUE(warned("Error(Sensitivity): Area has no bus!"));
    click(d, 2057);
    choose(d, 2059, "     4");
    edit(d, 1544, "ten");
    click(d, 2061);
    EXPECT_TRUE(warned("Error(Sensitivity): Invalid Delta!"));
    EXPECT_EQ(count(d, 2062), 0);
    click(d, 2);
  });
  EXPECT_EQ(CONTROLSET_COUNT, 0);
  EXPECT_TRUE(warned("Error(Sensitivity): No control variable specified!"));
}

TEST_F(SensDataDialog, SaveGoesThroughTheInstalledEntry) {
  static int saves = 0;
  static bool asked = false;
  saves = 0;
  SENS_DATA_SAVE_ENTRY = [](bool ask) {
    ++saves;
    asked = ask;
  };
  open([](Dialog& d) {
    choose(d, 2021, "dV/dPl");
    click(d, 2215);
    click(d, 2);
  });
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace kelvora
