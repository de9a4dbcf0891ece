// The all-models tables, headless: the summary of every kind lists every
// model of the fixture, one row per instance with its identification and
// model names; a model opened from its cell shows its record as Name/Value
// rows, and Apply stores them as the same line read from a file does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dialogs/dynamic/ef_store.h"
#include "files/file_kinds.h"
#include "dialogs/dynamic/ef_view.h"
#include "dynamics/models/controllers/transducer.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/motors/im01.h"
#include "dynamics/models/relays/relay.h"
#include "model_case.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

using namespace modeltest;

// The fixture's machines, an infinite bus at bus 6, an induction motor at
// bus 9, an undervoltage relay (number 3) at bus 2, a wind generator at bus
// 14 and the area generation control of area 1 with the machine of bus 1.
constexpr const char* kMore =
    "BINF\n  6 xx 0 0\n  0.1 0\n"
    "IM01\n  9  1  xx  35.5\n  0.0131313 3.8765432 0.2345678 1.1712345 1.4567891 2.25 12.5\n"
    "PROT12\n  3 2 0.8 0.5 0.02 0.1 0.05\n"
    "WGEN01\n  14 10 xx\n 33 30 /\n"
    " AGC01\n  1 1 20.0 0.5 -3 0.01 -0.002 0.2 -0.2 0.1 -0.1 /\n 1 10 1.0 1 xxx\n -99 /\n";

std::string fixture_text() {
  std::string t = dyn_text(Lines{});
  t.insert(t.find(" -999 /"), kMore);
  return t;
}

std::vector<std::string> row_cells(const EfView& v, int p) {
  std::vector<std::string> out;
  for (int c = 0; c < v.column_count(); ++c) out.push_back(v.cell(p, c));
  return out;
}

std::vector<std::string> titles(const EfView& v) {
  std::vector<std::string> out;
  for (int c = 0; c < v.column_count(); ++c) out.push_back(v.title(c));
  return out;
}

// The list's store made by hand, emptied again after each test.
class AllModelsList : public ::testing::Test {
 protected:
  void TearDown() override { EF = EfStore{}; }
  // An empty store of `rows` rows for a list of `kind` with `columns`
  // columns; tab_rows gives the rows of tabs 1, 2, ... in turn.
  static void make_store(int rows, int kind, int columns, std::initializer_list<int> tab_rows) {
    int status = 0;
    EF = EfStore{};
    EFRM_ALLOC(rows, status);
    ASSERT_EQ(status, 0);
    EF.EFKIND = kind;
    EF.NCOL = columns;
    int tab = 1;
    for (int n : tab_rows) EF.SZREP[tab++] = n;
  }
  // The same for a model's parameters: instance 1 of `kind`, `blocks` blocks
  // after the first tab.
  static void make_model_store(int rows, int kind, int blocks, int columns, std::initializer_list<int> tab_rows) {
    make_store(rows, kind, columns, tab_rows);
    EF.EFINST = 1;
    EF.NBLK = blocks;
  }
};

class AllModels : public acdatatest::AcdataTest {
 protected:
  void SetUp() override {
    AcdataTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(read_dyn(fixture_text()));
    ASSERT_EQ(MACH_COUNT(), 3);
    ASSERT_EQ(BINF_COUNT(), 1);
    ASSERT_EQ(IMOTOR_COUNT(), 1);
    ASSERT_EQ(PROT_COUNT(), 1);
  }
  void TearDown() override {
    DYN_REGISTRY_CLEAR();
    AcdataTest::TearDown();
  }
};

TEST_F(AllModels, EveryKindListsEveryModelOfTheCase) {
  // Bus keys as the extended numbers are written (trailing blanks not shown), the rest by hand.
  const std::string b1 = "     1", b2 = "     2", b3 = "     3", b6 = "     6", b9 = "     9";
  const struct Kind {
    const char* name;
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
  } kinds[] = {
      {"SGEN",
       {"Bus", "Bus Name", "Group ID", "SM", "AVR", "TRNSDCR", "PSS", "OEL", "UEL", "GOV", "Area", "Zone", "Owner"},
       {{b1, "Bus 1     HV", "10", "SGEN2", "AVR01", "TRNSD01", "PSS01", "--", "--", "GOV01", "1", "1", "1"},
        {b2, "Bus 2     HV", "10", "SGEN2", "AVR01", "TRNSD01", "--", "--", "--", "--", "1", "1", "1"},
        {b3, "Bus 3     HV", "10", "SGEN1", "--", "TRNSD01", "--", "--", "--", "--", "1", "1", "1"}}},
      {"SVC", {"Bus", "Bus Name", "ID", "SVC", "Area", "Zone", "Owner"}, {}},
      {"DC Link", {"Pole", "DC Link", "Rectifier", "Inverter", "Area", "Zone", "Owner"}, {}},
      {"TCSC", {"Branch", "TCSC Model", "Area", "Zone", "Owner"}, {}},
      {"OLTC", {"Branch", "OLTC Model", "Area", "Zone", "Owner"}, {}},
      {"Infinite Bus",
       {"Bus", "Bus Name", "IB Model", "Area", "Zone", "Owner"},
       {{b6, "Bus 6     LV", "BINF", "1", "1", "1"}}},
      {"Protection", {"ID", "Protection Model"}, {{"    3", "PROT12"}}},
      {"Induction Motor",
       {"Bus", "Bus Name", "ID", "Ind Motor Model", "Area", "Zone", "Owner"},
       {{b9, "Bus 9     LV", " 1", "IM01", "1", "1", "1"}}},
      {"Wind Turbine",
       {"Bus", "Bus Name", "ID", "Wind Turb Model", "Area", "Zone", "Owner"},
       {{"    14", "Bus 14    LV", "10", "WG01", "1", "1", "1"}}},
      {"AGC", {"Area", "Model"}, {{"   1", "AGC01"}}},
  };
  EfView v;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    int status = 0;
    v.choose_kind(k.name, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(titles(v), k.titles);
    ASSERT_EQ(v.row_count(), static_cast<int>(k.rows.size()));
    for (int p = 1; p <= v.row_count(); ++p) EXPECT_EQ(row_cells(v, p), k.rows[static_cast<std::size_t>(p - 1)]);
    EXPECT_FALSE(v.record_open());
    EXPECT_EQ(v.tab_count(), 1);
  }
  // A text that names no kind keeps the table shown.
  int status = 0;
  v.choose_kind("Nothing", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v.title(0), "Area");
}

TEST_F(AllModels, AMachineWhoseBusIsGoneShowsQuestionMarks) {
  MAQ[3].Bus = EXTNUM{77, 0};
  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  const std::vector<std::string> row = row_cells(v, 3);
  EXPECT_EQ(row[0], "    77");
  EXPECT_EQ(row[1], "???");
  EXPECT_EQ(row[3], "SGEN1");
  EXPECT_EQ((std::vector<std::string>{row[10], row[11], row[12]}), (std::vector<std::string>{"???", "???", "???"}));
}

// Choosing a kind in the tree keeps the last Find match: the next Find Next
// goes on after it (only closing Find or a search that finds nothing forget it).
TEST_F(AllModels, ChoosingAKindKeepsTheLastFindMatch) {
  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  ASSERT_GE(v.row_count(), 3);
  v.find_reset();
  ASSERT_EQ(v.find_next("SGEN", false, true), 1);
  v.choose_kind("SGEN", status);
  EXPECT_EQ(v.find_next("SGEN", false, true), 2);
}

// A bus name held with leading blanks shows from the cell's first character
// in every table that has a Bus Name column, and sorts by its first letter.
TEST_F(AllModels, BusNamesShowLeftAdjusted) {
  const struct Named {
    int bus;
    const char* held;
    const char* kind;
    const char* shown;
  } named[] = {
      {1, "   Zed", "SGEN", "Zed"},
      {6, "  Six  LV", "Infinite Bus", "Six  LV"},
      {9, " Nine", "Induction Motor", "Nine"},
      {14, "    Far End", "Wind Turbine", "Far End"},
  };
  for (const Named& n : named) {
    const int b = BUS_FIND_INDEX_ALT(EXTNUM{n.bus, 0});
    ASSERT_GT(b, 0);
    BUS[b].NAME = std::string_view(n.held);
  }
  EfView v;
  for (const Named& n : named) {
    SCOPED_TRACE(n.kind);
    int status = 0;
    v.choose_kind(n.kind, status);
    ASSERT_EQ(status, 0);
    ASSERT_GE(v.row_count(), 1);
    EXPECT_EQ(v.cell(1, 0), std::string(5 - (n.bus >= 10 ? 1 : 0), ' ') + std::to_string(n.bus));
    EXPECT_EQ(v.cell(1, 1), n.shown);
  }
  int status = 0;
  v.choose_kind("SGEN", status);
  v.sort(1, status);
  EXPECT_EQ((std::vector<std::string>{v.cell(1, 1), v.cell(2, 1), v.cell(3, 1)}),
            (std::vector<std::string>{"Bus 2     HV", "Bus 3     HV", "Zed"}));
}

// The exciter of bus 1 opened from its AVR cell and edited in the Value column.
TEST_F(AllModels, AnExciterEditedAsNameValueRowsStoresAsTheFileLineDoes) {
  Lines edited;
  edited.avr1 = "  50 0.05 -5 6.5 /";
  acdatatest::load_case();
  std::string t = dyn_text(edited);
  t.insert(t.find(" -999 /"), kMore);
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  const SlotValues expected = slot_values(slot_of(1));
  const std::string expected_file = dyn_written();
  acdatatest::load_case();
  ASSERT_NO_FATAL_FAILURE(read_dyn(fixture_text()));

  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  EXPECT_FALSE(v.can_edit(1, 2));  // the group column is edited in place, it opens nothing
  ASSERT_TRUE(v.can_edit(1, 4));
  v.edit(1, 4, status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(v.record_open());
  EXPECT_EQ(titles(v), (std::vector<std::string>{"Name", "Value"}));
  ASSERT_EQ(v.row_count(), 4);
  EXPECT_EQ(v.tab_count(), 1);
  EXPECT_EQ(v.cell(1, 1), "50.0000000");
  EXPECT_EQ(v.cell(4, 1), "5.0000000");
  EXPECT_TRUE(v.cell_editable(1));
  // A gain the model replaces by its default is stored: the data counts as
  // edited, so that Exit, New and Open ask before it is lost.
  FILE_KIND_CLEAR_EDITED("DYN");
  v.set_cell(1, 1, "-5");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(FILE_KIND_EDITED("DYN"));
  v.set_cell(1, 1, "50.0000000");
  v.set_cell(4, 1, "6.5");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slot_values(slot_of(1)), expected);
  EXPECT_EQ(dyn_written(), expected_file);

  // An unreadable value changes nothing: the model says so in the message
  // window, the store itself reports nothing.
  const SlotValues before = slot_values(slot_of(1));
  const std::size_t said = ui::MSGWIN_LINES_SNAPSHOT().size();
  v.set_cell(2, 1, "abc");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_GT(ui::MSGWIN_LINES_SNAPSHOT().size(), said);
  EXPECT_EQ(slot_values(slot_of(1)), before);
  v.set_cell(2, 1, "");
  v.apply(status);
  EXPECT_EQ(status, 7500);
  EXPECT_EQ(slot_values(slot_of(1)), before);
  // Nor does a value that is no finite number, which the model would take
  // and the dynamic data file would carry.
  const std::string file_before = dyn_written();
  for (const char* typed : {"nan", "-inf", "1e999"}) {
    v.set_cell(2, 1, typed);
    v.apply(status);
    EXPECT_EQ(status, 7000) << typed;
    EXPECT_EQ(slot_values(slot_of(1)), before) << typed;
  }
  EXPECT_EQ(dyn_written(), file_before);

  // Back shows the summary again; Apply then does nothing.
  v.back(status);
  EXPECT_FALSE(v.record_open());
  EXPECT_EQ(v.row_count(), 3);
}

// The machine model of bus 2 from its SM cell: the identification line on
// tab 1, the parameters on tab 2.
TEST_F(AllModels, AMachineModelHasItsParametersOnASecondTab) {
  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  v.edit(2, 3, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(v.tab_count(), 2);
  EXPECT_EQ(v.tab_title(1), "SGen #1");
  EXPECT_EQ(v.tab_title(2), "SGen #2");
  EXPECT_EQ(v.cell(1, 0), "Bus");
  v.set_tab(2);
  ASSERT_EQ(v.row_count(), 12);
  // Values of the file's line, in its order; H (the 9th) changed and stored.
  EXPECT_EQ(v.cell(9, 1), "3.5000000");
  v.set_cell(9, 1, "4.25");
  v.apply(status);
  EXPECT_EQ(status, 0);
  // Written before the case is read again: a new network releases the area
  // generation controls with the rest of its dynamic data.
  const std::string got_file = dyn_written();
  Lines edited;
  acdatatest::load_case();
  std::string t = dyn_text(edited);
  const std::string sm02_bus2 = std::string(kSm02);
  t.replace(t.find(sm02_bus2, t.find("SM02\n  2 ")), sm02_bus2.size(),
            "  1.8 0.3 1.7 0.003 615 0.15 0.05 6.0 4.25 1.0 0.02 6.0 /");
  t.insert(t.find(" -999 /"), kMore);
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  EXPECT_EQ(got_file, dyn_written());
}

// The transducer of bus 2 from its TRNSDCR cell: Rc, Xc, Tr and the controlled bus.
TEST_F(AllModels, ATransducerStoresWhatTheMachineLineGives) {
  acdatatest::load_case();
  std::string t = fixture_text();
  const std::string from = "  2 1 0 0 2 0.01 0.05 0.02";
  t.replace(t.find(from), from.size(), "  2 1 0 0 2 0.03 0.05 0.5");
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  const TRANSD_REC expected = TRANSD_TABLE.at(slot_of(2));
  const std::string expected_file = dyn_written();
  acdatatest::load_case();
  ASSERT_NO_FATAL_FAILURE(read_dyn(fixture_text()));

  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  v.edit(2, 5, status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(v.row_count(), 4);
  EXPECT_EQ(v.cell(1, 0), "Rc(pu)");
  EXPECT_EQ(v.cell(1, 1), "0.0100000");
  EXPECT_EQ(v.cell(4, 1), "2");
  v.set_cell(1, 1, "0.03");
  v.set_cell(3, 1, "0.5");
  v.apply(status);
  EXPECT_EQ(status, 0);
  const TRANSD_REC& got = TRANSD_TABLE.at(slot_of(2));
  EXPECT_DOUBLE_EQ(got.Rc, expected.Rc);
  EXPECT_DOUBLE_EQ(got.Xc, expected.Xc);
  EXPECT_DOUBLE_EQ(got.Tr, expected.Tr);
  EXPECT_TRUE(EXTNUM_EQUAL(got.CtrlBus, expected.CtrlBus));
  EXPECT_EQ(dyn_written(), expected_file);
}

// The relay opened from its model cell, its delay changed: as the file's line.
TEST_F(AllModels, ARelayStoresWhatTheFileLineGives) {
  acdatatest::load_case();
  std::string t = fixture_text();
  const std::string from = "  3 2 0.8 0.5 0.02 0.1 0.05";
  t.replace(t.find(from), from.size(), "  3 2 0.8 0.75 0.02 0.1 0.05");
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  const std::string expected_file = dyn_written();
  const auto expected = PROTC[1].R;
  acdatatest::load_case();
  ASSERT_NO_FATAL_FAILURE(read_dyn(fixture_text()));

  EfView v;
  int status = 0;
  v.choose_kind("Protection", status);
  ASSERT_EQ(v.row_count(), 1);
  v.edit(1, 1, status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(v.record_open());
  int row = 0;
  for (int p = 1; p <= v.row_count(); ++p)
    if (std::strtod(v.cell(p, 1).c_str(), nullptr) == 0.5) row = p;
  ASSERT_GT(row, 0);
  v.set_cell(row, 1, "0.75");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PROTC[1].R, expected);
  EXPECT_EQ(dyn_written(), expected_file);
}

// A relay's name, quoted in its editor line, shows bare in its Value cell
// (as a free-format read takes it) and is stored back as it was.
TEST_F(AllModels, QuotedItemsShowBareAndStoreBack) {
  acdatatest::load_case();
  std::string t = fixture_text();
  t.insert(t.find(" -999 /"),
           "PROT02\n31 DIST1 1 2 3 1 3 4 1 0 0 0 0 0 0 1 1 7.5 0.25 1.5707963267948966 0.125 18 0.4"
           " 1.5707963267948966 0.2 30 0.6 1.5707963267948966 0.3 0 0 3 30 3 30 1 0.5 0 -2 -0.4 75\n");
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  EfView v;
  int status = 0;
  v.choose_kind("Protection", status);
  ASSERT_EQ(v.row_count(), 2);
  v.edit(2, 1, status);
  ASSERT_TRUE(v.record_open());
  int named = 0;
  for (int p = 1; p <= v.row_count(); ++p) {
    EXPECT_EQ(v.cell(p, 1).find('\''), std::string::npos) << v.cell(p, 1);
    if (v.cell(p, 1) == "DIST1") named = p;
  }
  EXPECT_GT(named, 0);
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(dyn_written().find("  31       DIST1     1      2"), std::string::npos);
}

// The area generation control opened from its model cell: its main line on
// the first tab, its participants on the next; a changed value stored as the
// file's line gives it.
TEST_F(AllModels, AnAreaControlStoresWhatTheFileLineGives) {
  acdatatest::load_case();
  std::string t = fixture_text();
  const std::string from = "  1 1 20.0 0.5";
  t.replace(t.find(from), from.size(), "  1 1 25.0 0.5");
  ASSERT_NO_FATAL_FAILURE(read_dyn(t));
  const std::string expected_file = dyn_written();
  acdatatest::load_case();
  ASSERT_NO_FATAL_FAILURE(read_dyn(fixture_text()));
  ASSERT_NE(dyn_written(), expected_file);

  EfView v;
  int status = 0;
  v.choose_kind("AGC", status);
  ASSERT_EQ(v.row_count(), 1);
  v.edit(1, 1, status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(v.record_open());
  EXPECT_EQ(v.tab_title(1), "AGC #1");
  int row = 0;
  for (int p = 1; p <= v.row_count(); ++p)
    if (std::strtod(v.cell(p, 1).c_str(), nullptr) == 20.0) row = p;
  ASSERT_GT(row, 0);
  v.set_cell(row, 1, "25");
  v.apply(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dyn_written(), expected_file);
}

// Edit on a row that names no model: an identification that cannot be read
// (a blank identifier, relay number or area has no value to read), or a
// relay number or area of 0, leaves the list without columns; a machine
// group that no machine has gives the empty Name/Value table. Nothing opens.
TEST_F(AllModels, EditOnARowThatNamesNoModelOpensNothing) {
  const struct {
    const char* kind;
    int column;
    const char* group;  // typed into the group cell, or nullptr
    const char* key;    // written over the row's key, or nullptr
    bool read_fails;
    std::vector<std::string> titles;
  } cases[] = {
      {"SGEN", 4, "x", nullptr, true, {}},
      {"SGEN", 4, "9", nullptr, false, {"Name", "Value"}},
      {"Protection", 1, nullptr, "     0", false, {}},
      {"AGC", 1, nullptr, "     0", false, {}},
      {"SGEN", 4, "", nullptr, true, {}},
      {"Protection", 1, nullptr, "", true, {}},
      {"AGC", 1, nullptr, "", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + (c.group != nullptr ? c.group : c.key));
    EfView v;
    int status = 0;
    v.choose_kind(c.kind, status);
    ASSERT_EQ(status, 0);
    if (c.group != nullptr) v.set_cell(1, 2, c.group);
    if (c.key != nullptr) EF.row(1).key = c.key;
    ASSERT_TRUE(v.can_edit(1, c.column));
    v.edit(1, c.column, status);
    EXPECT_EQ(status != 0, c.read_fails);
    EXPECT_FALSE(v.record_open());
    EXPECT_EQ(titles(v), c.titles);
    if (!c.titles.empty()) {
      EXPECT_EQ(v.row_count(), 0);
    }
    // Apply has no record to store.
    v.apply(status);
    EXPECT_EQ(status, 0);
  }
}

// The models of the kinds on a bus, opened from their model cell and applied
// unchanged: the record reads back as it was written.
TEST_F(AllModels, BusModelsOpenAndStoreBackUnchanged) {
  const struct {
    const char* kind;
    int column;
  } kinds[] = {{"Infinite Bus", 2}, {"Induction Motor", 3}, {"Wind Turbine", 3}};
  const std::string before = dyn_written();
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    EfView v;
    int status = 0;
    v.choose_kind(k.kind, status);
    ASSERT_TRUE(v.can_edit(1, k.column));
    v.edit(1, k.column, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(v.record_open());
    EXPECT_GT(v.row_count(), 0);
    v.apply(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dyn_written(), before);
  }
}

// Equal cells do not keep their row order: eight equal items, traced by
// hand through the median of three and one partition of the index sort,
// come out as rows 1 6 7 4 5 2 3 8, and the second click reverses that.
TEST_F(AllModelsList, EqualCellsTakeTheIndexSortsOrderAndItsReverse) {
  int status = 0;
  ASSERT_NO_FATAL_FAILURE(make_store(8, efkind::SGEN, 3, {8}));
  EF.MODE[1] = true;
  for (int r = 1; r <= 8; ++r) {
    EF.row(r).key = std::to_string(r);
    EF.row(r).V[1] = "  2.5";
    EF.row(r).V[2] = "AVR01";
  }
  EfView v;
  auto keys = [&] {
    std::string k;
    for (int p = 1; p <= v.row_count(); ++p) k += v.cell(p, 0);
    return k;
  };
  for (int column : {1, 2}) {
    SCOPED_TRACE(column);
    v.sort(column, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(keys(), "16745238");
    v.sort(column, status);
    EXPECT_EQ(keys(), "83254761");
  }
}

// A record of two blocks, made by hand: tab 1 shows keys A1..A3 with values
// 1.0..3.0, tab 2 its own names K1, K2 with values X, Y (kept in V(2), V(3)).
// Find on tab 2 looks at what tab 2 shows, and the column sorted last is
// remembered over a visit to another tab.
TEST_F(AllModelsList, TabsFindWhatTheyShowAndKeepTheSortMemory) {
  int status = 0;
  ASSERT_NO_FATAL_FAILURE(make_model_store(3, efkind::SGEN, 1, 2, {3, 2}));
  const char* keys[] = {"A1", "A2", "A3"};
  const char* values[] = {"1.0", "2.0", "3.0"};
  for (int r = 1; r <= 3; ++r) {
    EF.row(r).key = keys[r - 1];
    EF.row(r).V[1] = values[r - 1];
  }
  EF.row(1).V[2] = "K1";
  EF.row(1).V[3] = "X";
  EF.row(2).V[2] = "K2";
  EF.row(2).V[3] = "Y";
  EfView v;
  ASSERT_EQ(v.tab_count(), 2);
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "A1");
  v.set_tab(2);
  ASSERT_EQ(v.row_count(), 2);
  EXPECT_EQ(v.cell(2, 0), "K2");
  struct Case {
    const char* text;
    int found;
  };
  for (const Case& c : {Case{"A1", 0}, Case{"2.0", 0}, Case{"K2", 2}, Case{"X", 1}, Case{"Y", 2}}) {
    SCOPED_TRACE(c.text);
    v.find_reset();
    EXPECT_EQ(v.find_next(c.text, false, true), c.found);
  }
  v.set_tab(1);
  // The second click on the key column after the visit: descending.
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "A3");
  // A sort keeps the position of the last match: the next search goes on
  // after it.
  v.find_reset();
  EXPECT_EQ(v.find_next("A", false, true), 1);
  v.sort(1, status);
  EXPECT_EQ(v.find_next("A", false, true), 2);
}

// A match kept from a longer list lies past the end of a shorter one: Find
// Down starts at the shorter list's last row (the last match + 1, at most
// the row count), then goes round from the top.
TEST_F(AllModelsList, AMatchPastTheEndStartsTheNextSearchAtTheLastRow) {
  ASSERT_NO_FATAL_FAILURE(make_model_store(4, efkind::SGEN, 1, 2, {4, 2}));
  const char* keys[] = {"A1", "A2", "A3", "A4"};
  for (int r = 1; r <= 4; ++r) {
    EF.row(r).key = keys[r - 1];
    EF.row(r).V[1] = "1.0";
  }
  EF.row(1).V[2] = "K1";
  EF.row(1).V[3] = "X";
  EF.row(2).V[2] = "K2";
  EF.row(2).V[3] = "X";
  EfView v;
  v.find_reset();
  ASSERT_EQ(v.find_next("A4", false, true), 4);
  v.set_tab(2);
  ASSERT_EQ(v.row_count(), 2);
  EXPECT_EQ(v.find_next("X", false, true), 2);
  // Up from past the end: from the last row down.
  v.set_tab(1);
  ASSERT_EQ(v.find_next("A4", false, true), 4);
  v.set_tab(2);
  EXPECT_EQ(v.find_next("X", false, false), 2);
}

// The key column shows at most 19 characters of a key without its trailing
// blanks; Copy still writes the key whole (22 characters after 2 blanks),
// Find still searches it whole, and Edit still finds the row's link by it.
TEST_F(AllModelsList, TheKeyColumnShowsAtMost19Characters) {
  ASSERT_NO_FATAL_FAILURE(make_store(4, efkind::DC_LINK, 2, {4}));
  const struct {
    const char* key;
    const char* shown;
  } rows[] = {
      {"     3   -     2   #cc", "     3   -     2   "},  // a link's key: its first 19
      {"123456789-ABCDEFGHI#cc", "123456789-ABCDEFGHI"},
      {"1234567890123456789   ", "1234567890123456789"},  // 19 before the blanks: whole
      {"     7", "     7"},
  };
  for (int r = 1; r <= 4; ++r) {
    EF.row(r).key = rows[r - 1].key;
    EF.row(r).V[1] = "HVDC1";
  }
  EfView v;
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(v.cell(p, 0), rows[p - 1].shown) << p;
  const std::vector<std::string> lines = v.lines({2});
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1].substr(0, 24), "  123456789-ABCDEFGHI#cc");
  EXPECT_EQ(v.find_next("#cc", false, true), 1);
}

// The names of tab 1 longer than 15 characters come back cut to their first
// 15 after a visit to another tab; the values and the names of the other
// tabs stay as they were, and the cut names are what Copy writes then.
TEST_F(AllModelsList, Tab1NamesComeBackCutTo15Characters) {
  ASSERT_NO_FATAL_FAILURE(make_model_store(3, efkind::SGEN, 2, 2, {3, 1, 1}));
  const struct {
    const char* key;
    const char* value;
    const char* after;  // shown after the visit
  } rows[] = {
      {"Armature resistance", "0.003", "Armature resist"},
      {"Inertia constant H", "6.0", "Inertia constan"},
      {"Xd", "1.8", "Xd"},
  };
  for (int r = 1; r <= 3; ++r) {
    EF.row(r).key = rows[r - 1].key;
    EF.row(r).V[1] = rows[r - 1].value;
  }
  EF.row(1).V[2] = "K1";
  EF.row(1).V[3] = "X";
  EF.row(1).V[4] = "M1";
  EF.row(1).V[5] = "Y";
  EfView v;
  ASSERT_EQ(v.tab_count(), 3);
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(v.cell(p, 0), rows[p - 1].key) << p;
  // 1 -> 2 -> 3 -> 1, and 1 -> 3 -> 1: the names are cut once and stay so.
  for (const std::vector<int>& visit : {std::vector<int>{2, 3, 1}, std::vector<int>{3, 1}}) {
    for (int t : visit) v.set_tab(t);
    ASSERT_EQ(v.tab(), 1);
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(v.cell(p, 0), rows[p - 1].after);
      EXPECT_EQ(v.cell(p, 1), rows[p - 1].value);
    }
  }
  EXPECT_EQ(v.lines({1})[1].substr(0, 24), "  Armature resist       ");
  v.set_tab(2);
  EXPECT_EQ(v.cell(1, 0), "K1");
  v.set_tab(3);
  EXPECT_EQ(v.cell(1, 0), "M1");
}

// The column sorted last stays over Edit and Back; only a kind chosen anew
// forgets it. Print of every row follows row order, not the list's sort.
TEST_F(AllModels, SortMemoryOutlivesEditAndBackAndPrintTakesRowOrder) {
  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "     1");
  v.edit(2, 3, status);
  ASSERT_EQ(status, 0);
  v.back(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(v.cell(1, 0), "     1");  // shown again in row order
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "     3");  // the second click: descending
  v.choose_kind("SGEN", status);
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "     1");
  v.sort(0, status);
  ASSERT_EQ(v.cell(1, 0), "     3");
  const std::vector<std::string> lines = v.lines({});
  ASSERT_EQ(lines.size(), 4U);
  const char* expected[] = {"     1", "     2", "     3"};
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].substr(2, 6), expected[i - 1]) << i;
}

TEST_F(AllModels, SortFindAndCopy) {
  EfView v;
  int status = 0;
  v.choose_kind("SGEN", status);
  // Text column: descending by the AVR names after a second click.
  v.sort(4, status);
  EXPECT_EQ((std::vector<std::string>{v.cell(1, 4), v.cell(2, 4), v.cell(3, 4)}),
            (std::vector<std::string>{"--", "AVR01", "AVR01"}));
  v.sort(4, status);
  EXPECT_EQ(v.cell(1, 4), "AVR01");
  EXPECT_EQ(v.cell(3, 4), "--");
  // The key column sorts ascending at its first click.
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "     1");
  v.sort(0, status);
  EXPECT_EQ(v.cell(1, 0), "     3");

  v.sort(0, status);
  EXPECT_EQ(v.find_next("GOV01", false, true), 1);
  EXPECT_EQ(v.find_next("GOV01", false, true), 1);  // wraps round to itself
  EXPECT_EQ(v.find_next("SGEN1", false, true), 3);
  EXPECT_EQ(v.find_next("nothing", false, true), 0);
  // A whole word needs a blank before and after it: "SGEN2" begins its
  // cell, "1" stands inside "Bus 1     HV".
  EXPECT_EQ(v.find_next("SGEN2", true, true), 0);
  EXPECT_EQ(v.find_next("1", true, true), 1);
  EXPECT_EQ(v.find_next("Bus", true, true), 0);
  EXPECT_EQ(v.find_next("2", true, false), 2);  // "Bus 2     HV"

  const std::vector<std::string> lines = v.lines({3, 1});
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].substr(0, 33), "Bus                     ,Bus Name");
  // Rows in row order, the key right-aligned in 24 columns, each cell after ",    ".
  const auto pad = [](std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
  };
  EXPECT_EQ(lines[1].substr(0, 56), "  " + pad("     1", 22) + ",    " + pad("Bus 1     HV", 15) + "     ,    10");
  EXPECT_EQ(lines[2].substr(0, 56), "  " + pad("     3", 22) + ",    " + pad("Bus 3     HV", 15) + "     ,    10");
}

}  // namespace
}  // namespace kelvora
