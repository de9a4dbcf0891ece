// Bus lists of the dialogs and the bus combo box on the IEEE 14-bus case.

#include <gtest/gtest.h>

#include "core/dlg_readers.h"
#include "shell/bus_combo.h"
#include "network/bus/bus_lists.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

class BusLists : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const std::string file = shelltest::ieee14_network_file();
    ASSERT_FALSE(file.empty());
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(file, network_read, true), 0);
    int status = 0;
    if (!ui::DLG_TEMPLATE_EXISTS(7701)) {
      ui::DialogTemplate t{7701, "Buses", {}};
      t.controls.push_back(ui::ControlTemplate{10, ui::ControlKind::LIST_BOX, "", 0, 0});
      t.controls.push_back(ui::ControlTemplate{11, ui::ControlKind::EDIT, "", 1, 0});
      ui::DLG_TEMPLATE_REGISTER(t, status);
    }
    ui::DLG_INIT(dlg, 7701, status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    ui::DLG_UNINIT(dlg);
    ShellTest::TearDown();
  }
  std::string item(int control, int index) {
    int status = 0;
    std::string text;
    ui::DLG_LIST_GET_ITEM(dlg, control, index, text, status);
    EXPECT_EQ(status, 0);
    return text;
  }
  ui::Dialog dlg;
};

TEST_F(BusLists, EveryBusWithItsMarks) {
  DLG_FILL_BUS_LIST(dlg, 10);
  int status = 0;
  ASSERT_EQ(ui::DLG_LIST_COUNT(dlg, 10, status), 14);
  // From the public file: bus 1 generation only, bus 2 load and generation,
  // bus 4 load only, bus 7 neither (a fixed bus shunt is no shunt device).
  const struct {
    int bus;
    const char* marks;
  } cases[] = {{1, " G "}, {2, "LG "}, {4, "L  "}, {7, "   "}, {14, "L  "}};
  for (const auto& c : cases) {
    const int i = BUS_FIND_INDEX(EXTNUM{c.bus, 0});
    const std::string text = item(10, i);
    ASSERT_EQ(text.size(), 27u) << text;
    EXPECT_EQ(text.substr(24, 3), c.marks) << text;
    EXPECT_EQ(text.substr(10, 12), BUS_GET_NAME(i).str());
  }
  // The label at the head of every item reads back as the bus's number.
  for (int i = 1; i <= 14; ++i) {
    ui::DLG_SET_TEXT(dlg, 11, item(10, i), status);
    const EXTNUM n = DLG_READ_BUSNUM(dlg, 11, "Bus");
    EXPECT_EQ(BUS_FIND_INDEX(n), i);
  }
}

TEST_F(BusLists, GeneratorBusesOnly) {
  DLG_FILL_GEN_BUSES(dlg, 10);
  int status = 0;
  // Buses 1, 2, 3, 6 and 8 have generating units in the public file.
  ASSERT_EQ(ui::DLG_LIST_COUNT(dlg, 10, status), 5);
  std::vector<int> numbers;
  for (int k = 1; k <= 5; ++k) numbers.push_back(std::stoi(item(10, k).substr(0, 6)));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 6, 8}));
  DLG_FILL_SHUNT_BUSES(dlg, 10);
  EXPECT_EQ(ui::DLG_LIST_COUNT(dlg, 10, status), 0);
}

TEST_F(BusLists, ComboItemsInNumberOrderAndTypedWords) {
  const std::vector<ComboBusItem> items = COMBO_BUS_ITEMS(BUS_MAX_NUMBER());
  ASSERT_EQ(items.size(), 14u);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(std::stoi(items[static_cast<std::size_t>(k)].text.substr(0, 6)), k + 1);
  auto numbers = [](const std::vector<int>& buses) {
    std::vector<int> out;
    for (int i : buses) out.push_back(BUS[i].NUM.main);
    return out;
  };
  const struct {
    const char* typed;
    std::vector<int> buses;
  } cases[] = {
      {"2 5,14", {2, 5, 14}},
      {"hv", {1, 2, 3, 4, 5}},              // names "Bus n     HV"
      {"Lv", {6, 9, 10, 11, 12, 13, 14}},
      {"99", {}},                           // no bus 99 and no name holds it
      {"", {}},
      {"1 1 1 1 1 1 1 1 1 1 2", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},  // the eleventh word is ignored
      {"bus", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"1        4", {1, 4}},
      {"  4", {4}},
      {"2\t5", {2, 5}},                     // a tab separates as a blank does
      // The words are read list-directed: a quoted name keeps its blank,
      // "Bus 1" is in the names of buses 1 and 10 to 14.
      {"'Bus 1' 4", {1, 10, 11, 12, 13, 14, 4}},
      {"'  5'", {5}},                       // left-adjusted
      {"'lv'", {6, 9, 10, 11, 12, 13, 14}},
      {"'Bus 7     ZV'", {7}},              // cut to "Bus 7    "
      {"2*5 3", {5, 5, 3}},                 // a repeat count
      {"3*7,2", {7, 7, 7, 2}},
      {"10*1 2", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"4 / 5", {4}},                       // a slash ends the words
      {"4/5", {4}},
      {"4,,5", {4}},                        // an empty word ends the lookup
      {"4, ,5", {4}},
      {",4", {}},
      {"2* 4", {}},                         // two empty words
      {"4 0*5", {}},                        // a zero count: the text does not read
      // Every word is read as an extended number first: what the number
      // reader takes names the bus, whatever else the word holds.
      {"+5", {5}},
      {"3.x", {3}},
      {"12.", {12}},
      {"-5", {}},                           // no bus -5 and no name holds it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers(COMBO_TYPED_BUSES(c.typed)), c.buses) << c.typed;
  }
}

}  // namespace
}  // namespace kelvora
