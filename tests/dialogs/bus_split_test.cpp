// Bus Split and Bus Merge: the element entries of a bus, the split and the
// merge made through the dialogs as a user makes them, and the totals of the
// case, which no split or merge may change.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/network/bus_split.h"
#include "dialogs_test_support.h"
#include "files/case_edit/case_edit.h"
#include "network/topology/netadj.h"

namespace kelvora::dlgtest {
namespace {

using ui::Dialog;

// Entries have a fixed width of BUSSPLIT_ENTRY_LENGTH, so expected texts are filled with blanks to
// compare equal character for character. A text longer than that would be cut.
std::string pad(std::string s) {
  s.resize(BUSSPLIT_ENTRY_LENGTH, ' ');
  return s;
}

// Takes its argument by value and sorts that copy, so two lists can be compared without fixing the
// order in which the entries come.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Brings the list texts to the same width as pad() gives, whatever trailing blanks the list
// returned.
std::vector<std::string> items(const Dialog& d, int id) {
  std::vector<std::string> out = list_items(d, id);
  for (std::string& t : out) t = pad(t);
  return out;
}

// Each wanted text is only the start of an entry, so it must be long enough to tell parallel lines
// or units apart. The indexes are all collected first and then selected in one call, as one
// multiple selection.
void select_entries(Dialog& d, int id, const std::vector<std::string>& wanted) {
  std::vector<int> idx;
  for (const std::string& w : wanted) idx.push_back(item_starting(d, id, w));
  int s = 0;
  ui::DLG_USER_SELECT_SET(d, id, idx, s);
  EXPECT_EQ(s, 0);
}

// Bus number in the 9-character form of the bus lists.
std::string label(int main, int sub = 0) {
  // The number is right-aligned in six columns and three more hold the sub number: label(2) is "
  // 2   " and label(2, 1) is "     2.1 ". The trailing blanks keep the label of bus 2 from being
  // the start of that of bus 2.1. A main number may have at most six digits, because the count of
  // leading blanks is unsigned.
  std::string t = std::to_string(main);
  t = std::string(6 - t.size(), ' ') + t;
  return sub > 0 ? t + "." + std::to_string(sub) + (sub < 10 ? " " : "") : t + "   ";
}

// Looks for a branch between two bus indexes, in either direction. A negative kind accepts a
// branch of whatever kind; otherwise KIND must match. Records with MARK set are passed over.
bool joined_by(int a, int b, int kind) {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (IS_TRUE(r.MARK)) continue;
    // The ends are compared as bus indexes, so the numbers stored in the branch are looked up
    // first.
    const int f = BUS_FIND_INDEX(r.FROMBUS), t = BUS_FIND_INDEX(r.TOBUS);
    if (((f == a && t == b) || (f == b && t == a)) && (kind < 0 || r.KIND == kind)) return true;
  }
  return false;
}

// Starts each test from a freshly read split case and keeps its totals in before_, the reference
// for the state after a split or merge. If the case cannot be opened, the assertion in SetUp keeps
// the test body from running.
class BusSplitDialog : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_EQ(open_split_case(), 0);
    before_ = case_totals();
  }
  CaseTotals before_;
};

TEST_F(BusSplitDialog, EveryElementOfTheBusIsOneEntry) {
  // Four branches, two units, two loads, two shunts and one DC pole make eleven entries, the
  // number that later tests count on. A branch or pole entry names the bus at its far end.
  const std::vector<std::string> expected = {
      pad("BRANCH      1   #1"), pad("BRANCH      1   #2"), pad("BRANCH      3   #1"), pad("BRANCH      4   #1"),
      pad("GEN   ID 1  Group  1"), pad("GEN   ID 2  Group  2"), pad("LOAD ID 1"), pad("LOAD ID 2"),
      pad("SHUNT  2 X    10.0 MVAR"), pad("SHUNT  1 X    25.0 MVAR"), pad("HVDC       3   #1")};
  EXPECT_EQ(sorted(BUSSPLIT_ELEMENT_ENTRIES(BUS_FIND_INDEX(EXTNUM{2, 0}))), sorted(expected));
  // The rectifier end lists the pole with the inverter bus at the other end.
  const std::vector<std::string> at3 = BUSSPLIT_ELEMENT_ENTRIES(BUS_FIND_INDEX(EXTNUM{3, 0}));
  EXPECT_NE(std::find(at3.begin(), at3.end(), pad("HVDC       2   #1")), at3.end());
}

TEST_F(BusSplitDialog, NewBusNumberFromTheIdField) {
  struct Case {
    int n;
    bool same;
    EXTNUM expected;
  };
  const EXTNUM bus{7, 1};
  // An ID of 0 gives sub number -1, which asks the split for the next free one, whether or not the
  // number is kept. Otherwise the ID is a sub number when the number is kept (2 gives 7.2) and a
  // main number when it is not (500 gives 500.0).
  for (const Case& c : {Case{0, true, {7, -1}}, Case{0, false, {7, -1}}, Case{2, true, {7, 2}}, Case{500, false, {500, 0}}}) {
    EXPECT_EQ(BUSSPLIT_NEW_NUMBER(bus, c.n, c.same), c.expected) << c.n << " " << c.same;
  }
}

TEST_F(BusSplitDialog, ChosenElementsMoveToTheNewBusAndNothingIsLost) {
  std::vector<std::string> after_apply_original, after_apply_moved, label_after_untick;
  // The script is registered here but runs inside BUSSPLIT_DIALOG_OPEN below. What it sees goes
  // into the vectors declared outside it, to be checked once the dialog has closed.
  ui::HEADLESS_DIALOG_SCRIPT(BUSSPLIT_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_CLICK(d, bussplit::SAME_NUMBER, s);
    std::string t;
    ui::DLG_GET_TEXT(d, bussplit::NEW_ID_LABEL, t, s);
    label_after_untick.push_back(t);
    // The second click ticks the box again, so the new bus keeps the number 2 and becomes 2.1.
    ui::DLG_USER_CLICK(d, bussplit::SAME_NUMBER, s);
    ui::DLG_USER_SELECT(d, bussplit::BUS_LIST, item_starting(d, bussplit::BUS_LIST, label(2)), s);
    EXPECT_EQ(items(d, bussplit::ORIGINAL).size(), 11u);
    select_entries(d, bussplit::ORIGINAL,
                   {"BRANCH      4   #1", "BRANCH      1   #2", "GEN   ID 2", "LOAD ID 2", "SHUNT  1 X    25.0",
                    "HVDC       3"});
    ui::DLG_USER_CLICK(d, bussplit::MOVE_RIGHT, s);
    // Six of the eleven entries go over, which leaves five. Moving one parallel line back then
    // makes it five moved and six kept.
    EXPECT_EQ(items(d, bussplit::MOVED).size(), 6u);
    EXPECT_EQ(items(d, bussplit::ORIGINAL).size(), 5u);
    // A change of mind: the second parallel line stays.
    select_entries(d, bussplit::MOVED, {"BRANCH      1   #2"});
    ui::DLG_USER_CLICK(d, bussplit::MOVE_LEFT, s);
    EXPECT_EQ(items(d, bussplit::MOVED).size(), 5u);
    ui::DLG_USER_CLICK(d, bussplit::ADD_JUMPER, s);
    ui::DLG_USER_CLICK(d, bussplit::APPLY, s);
    after_apply_original = items(d, bussplit::ORIGINAL);
    after_apply_moved = items(d, bussplit::MOVED);
    bool jumper = false;
    ui::DLG_GET_CHECK(d, bussplit::ADD_JUMPER, jumper, s);
    EXPECT_TRUE(jumper);  // kept from Apply
  });
  BUSSPLIT_DIALOG_OPEN();
  ASSERT_EQ(label_after_untick, std::vector<std::string>{"Bus No"});
  EXPECT_TRUE(after_apply_original.empty());
  EXPECT_TRUE(after_apply_moved.empty());
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));

  const int old_bus = BUS_FIND_INDEX(EXTNUM{2, 0});
  const int new_bus = BUS_FIND_INDEX(EXTNUM{2, 1});
  ASSERT_GT(new_bus, 0);
  // Five moved elements and the jumper. The jumper is a branch like the others, so each half lists
  // it under the number of the other half: as bus 2 here and as bus 2.1 at the old bus.
  EXPECT_EQ(sorted(BUSSPLIT_ELEMENT_ENTRIES(new_bus)),
            sorted({pad("BRANCH      4   #1"), pad("BRANCH      2   #1"), pad("GEN   ID 2  Group  2"), pad("LOAD ID 2"),
                    pad("SHUNT  1 X    25.0 MVAR"), pad("HVDC       3   #1")}))
      << "the jumper to bus 2 is the new bus's only other branch";
  // The six elements kept and the jumper: with the six entries of the new bus that makes 13, the
  // eleven original ones plus the jumper seen from both ends.
  EXPECT_EQ(sorted(BUSSPLIT_ELEMENT_ENTRIES(old_bus)),
            sorted({pad("BRANCH      1   #1"), pad("BRANCH      1   #2"), pad("BRANCH      3   #1"),
                    pad("BRANCH      2.1 #1"), pad("GEN   ID 1  Group  1"), pad("LOAD ID 1"),
                    pad("SHUNT  2 X    10.0 MVAR")}));
  EXPECT_TRUE(joined_by(old_bus, new_bus, 9));
  EXPECT_EQ(case_totals(), before_);
}

TEST_F(BusSplitDialog, ApplyWithNothingChosenChangesNothing) {
  const int buses = BUS.count();
  ui::HEADLESS_DIALOG_SCRIPT(BUSSPLIT_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_SELECT(d, bussplit::BUS_LIST, item_starting(d, bussplit::BUS_LIST, label(2)), s);
    // Even with the jumper ticked, Apply must not create a bus when no element was moved.
    ui::DLG_USER_CLICK(d, bussplit::ADD_JUMPER, s);
    ui::DLG_USER_CLICK(d, bussplit::APPLY, s);
  });
  BUSSPLIT_DIALOG_OPEN();
  EXPECT_EQ(BUS.count(), buses);
  EXPECT_EQ(case_totals(false), before_);
}

TEST_F(BusSplitDialog, UnreadableIdWarnsAndTakesTheNextSubNumber) {
  ui::HEADLESS_DIALOG_SCRIPT(BUSSPLIT_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_SELECT(d, bussplit::BUS_LIST, item_starting(d, bussplit::BUS_LIST, label(3)), s);
    select_entries(d, bussplit::ORIGINAL, {"LOAD ID 1"});
    ui::DLG_USER_CLICK(d, bussplit::MOVE_RIGHT, s);
    // This text is not a number: the dialog shows a message that names the field and still makes
    // the split, so the load ends up at bus 3.1.
    ui::DLG_USER_EDIT(d, bussplit::NEW_ID, "x7", s);
    ui::DLG_USER_CLICK(d, bussplit::APPLY, s);
  });
  BUSSPLIT_DIALOG_OPEN();
  EXPECT_TRUE(box_shown("Message", "New Bus ID"));
  const int n = BUS_FIND_INDEX(EXTNUM{3, 1});
  ASSERT_GT(n, 0);
  // The jumper box was not ticked here, so the load is the new bus's only entry.
  EXPECT_EQ(BUSSPLIT_ELEMENT_ENTRIES(n), std::vector<std::string>{pad("LOAD ID 1")});
  EXPECT_EQ(case_totals(), before_);
}

TEST_F(BusSplitDialog, NewNumberThatExistsSplitsNothing) {
  const int buses = BUS.count();
  ui::HEADLESS_DIALOG_SCRIPT(BUSSPLIT_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_SELECT(d, bussplit::BUS_LIST, item_starting(d, bussplit::BUS_LIST, label(2)), s);
    select_entries(d, bussplit::ORIGINAL, {"GEN   ID 1"});
    ui::DLG_USER_CLICK(d, bussplit::MOVE_RIGHT, s);
    // With the box unticked, the 4 below is read as a main bus number, which the case already has.
    // Left ticked, it would ask for bus 2.4 instead.
    ui::DLG_USER_CLICK(d, bussplit::SAME_NUMBER, s);
    ui::DLG_USER_EDIT(d, bussplit::NEW_ID, "4", s);
    ui::DLG_USER_CLICK(d, bussplit::APPLY, s);
    EXPECT_TRUE(items(d, bussplit::MOVED).empty());  // reset all the same
  });
  BUSSPLIT_DIALOG_OPEN();
  EXPECT_EQ(BUS.count(), buses);
  // Bus 4 must still have its own two lines and nothing else: the unit chosen at bus 2 has not
  // landed there.
  EXPECT_EQ(sorted(BUSSPLIT_ELEMENT_ENTRIES(BUS_FIND_INDEX(EXTNUM{4, 0}))),
            sorted({pad("BRANCH      2   #1"), pad("BRANCH      3   #1")}));
}

TEST_F(BusSplitDialog, MergeMovesEverythingBackAndRefusesBusesJoinedByALine) {
  // Split bus 2 in two (joined by a jumper), then merge the halves again.
  const int b2 = BUS_FIND_INDEX(EXTNUM{2, 0});
  // Five of the eleven entries, written without their padding, are turned into the element lists
  // that BUS_SPLIT_NEW takes.
  const BusSplitChoice c = BUSSPLIT_RESOLVE_ENTRIES(
      b2, {"BRANCH      4   #1", "GEN   ID 2", "LOAD ID 2", "SHUNT  1 X    25.0 MVAR", "HVDC       3   #1"});
  EXTNUM half{2, -1};
  int status = 0;
  BUS_SPLIT_NEW(EXTNUM{2, 0}, half, c.units, c.loads, c.shunt_sets, c.branches, c.dclinks,
                static_cast<int>(c.branches.size()), L_TRUE, status);
  ASSERT_EQ(status, 0);
  ASSERT_GT(BUS_FIND_INDEX(EXTNUM{2, 1}), 0);
  // Counted after the split, so a successful merge leaves one bus fewer than this.
  const int buses = BUS.count();

  struct Merge {
    std::string bus1, bus2;
    bool merged;
  };
  // The order matters, since the rounds share one case: the two refused pairs (buses joined by a
  // line, and a bus with itself) must leave it intact for the last round, which merges the halves.
  for (const Merge& m : {Merge{label(2), label(3), false}, Merge{label(2), label(2), false},
                         Merge{label(2), label(2, 1), true}}) {
    ui::MSGWIN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPT(BUSMERGE_DIALOG_ID, [&](Dialog& d) {
      int s = 0;
      ui::DLG_USER_SELECT(d, busmerge::BUS1, item_starting(d, busmerge::BUS1, m.bus1), s);
      ui::DLG_USER_SELECT(d, busmerge::BUS2, item_starting(d, busmerge::BUS2, m.bus2), s);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);  // Enter: nothing
      EXPECT_TRUE(ui::DLG_IS_OPEN(d));
      ui::DLG_USER_CLICK(d, busmerge::APPLY, s);
    });
    BUSMERGE_DIALOG_OPEN();
    const int expected = m.merged ? buses - 1 : buses;
    int live = 0;
    // Counts the records not flagged DELETED, because a record flagged so may still be within
    // BUS.count().
    for (int i = 1; i <= BUS.count(); ++i) live += IS_TRUE(BUS[i].DELETED) ? 0 : 1;
    EXPECT_EQ(live, expected) << m.bus1 << "+" << m.bus2;
    EXPECT_EQ(msg_line_shown("Error(Merge): Buses      2    and      3    have connections other than Switch"),
              m.bus2 == label(3));
    EXPECT_EQ(case_totals(), before_) << m.bus1 << "+" << m.bus2;
  }
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{2, 1}), 0);
  // The halves held six and five elements besides the jumper. Eleven entries again means that all
  // came back and the jumper is gone.
  EXPECT_EQ(BUSSPLIT_ELEMENT_ENTRIES(BUS_FIND_INDEX(EXTNUM{2, 0})).size(), 11u);
}

TEST_F(BusSplitDialog, SecondDataDialogIsRefused) {
  // Stands for another data dialog being open. The flag is global, so it is lowered again at the
  // end of the test.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  BUSSPLIT_DIALOG_OPEN();
  BUSMERGE_DIALOG_OPEN();
  EXPECT_TRUE(ui::HEADLESS_DIALOGS_SHOWN().empty());
  EXPECT_TRUE(box_shown("Warning", "Have to close current dialog box to open a new one."));
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

// Solves the case in memory and returns the voltage magnitudes of buses 1 to 14, with bus n at
// position n - 1. Buses are looked up by number, so the result can be compared before and after a
// split. The values count as a solution only if status is 0.
std::vector<double> solved_voltages(int& status) {
  PF_RUN_QUIET(status);
  std::vector<double> v;
  for (int number = 1; number <= 14; ++number) v.push_back(BUS[BUS_FIND_INDEX(EXTNUM{number, 0})].UM);
  return v;
}

// Every bus of the IEEE 14-bus case split in two halves joined by a jumper,
// then merged again: the totals stay, and so does the power-flow solution
// (a jumper joins the halves without impedance, so the network is the same).
TEST_F(DialogTest, Ieee14EveryBusSplitAndMergedKeepsTheCase) {
  ASSERT_EQ(open_case(ieee14_file()), 0);
  const int buses = BUS.count();
  int pf = 0;
  const std::vector<double> solved = solved_voltages(pf);
  ASSERT_EQ(pf, 0);
  // The published solution of the case: a solve of the case as read.
  EXPECT_NEAR(solved[13], 1.036, 5e-4);
  EXPECT_NEAR(solved[8], 1.056, 5e-4);
  // All rounds work on the same case, so each merge must restore it fully before the next bus is
  // split. The voltages in solved remain the reference throughout.
  for (int number = 1; number <= 14; ++number) {
    const int i = BUS_FIND_INDEX(EXTNUM{number, 0});
    ASSERT_GT(i, 0);
    // A solve changes the units' outputs: the totals of the case as it stands.
    const CaseTotals before_split = case_totals();
    std::vector<std::string> entries = BUSSPLIT_ELEMENT_ENTRIES(i);
    std::vector<std::string> half;
    // Takes every second entry, starting with the first: of five entries, numbers 0, 2 and 4 move.
    // A bus with a single entry gives it to the new half and keeps only the jumper.
    for (std::size_t k = 0; k < entries.size(); k += 2) half.push_back(entries[k]);
    const BusSplitChoice c = BUSSPLIT_RESOLVE_ENTRIES(i, half);
    // Shunts are chosen through eight flags rather than a list, so the flags set are counted in
    // with the list sizes.
    EXPECT_EQ(c.branches.size() + c.units.size() + c.loads.size() + c.dclinks.size() +
                  static_cast<std::size_t>(std::count(c.shunt_sets, c.shunt_sets + 8, L_TRUE)),
              half.size())
        << "bus " << number << ": every entry names its element";
    EXTNUM new_bus{number, -1};
    int status = 0;
    BUS_SPLIT_NEW(EXTNUM{number, 0}, new_bus, c.units, c.loads, c.shunt_sets, c.branches, c.dclinks,
                  static_cast<int>(c.branches.size()), L_TRUE, status);
    ASSERT_EQ(status, 0) << number;
    const int n = BUS_FIND_INDEX(EXTNUM{number, 1});
    ASSERT_GT(n, 0) << number;
    EXPECT_EQ(BUSSPLIT_ELEMENT_ENTRIES(n).size(), half.size() + 1) << number;
    EXPECT_EQ(case_totals(), before_split) << "split of bus " << number;
    const std::vector<double> split_solved = solved_voltages(pf);
    ASSERT_EQ(pf, 0) << "split of bus " << number;
    // The jumper is a reactance of PRM_ZMIN: no flow of the case (below 2.5
    // pu) moves a voltage by more than 2.5 PRM_ZMIN across it.
    const double tol = 2.5 * PRM_ZMIN;
    for (int k = 0; k < 14; ++k)
      EXPECT_NEAR(split_solved[static_cast<std::size_t>(k)], solved[static_cast<std::size_t>(k)], tol) << number;
    // The new half lies across the jumper from the original bus, so its voltage is held to the
    // same tolerance.
    EXPECT_NEAR(BUS[n].UM, split_solved[static_cast<std::size_t>(number - 1)], tol) << number;
    // Taken anew because the solve after the split has changed the units' outputs, so before_split
    // no longer fits.
    const CaseTotals solved_totals = case_totals();
    BUS_MERGE(EXTNUM{number, 0}, EXTNUM{number, 1}, L_TRUE, status);
    ASSERT_EQ(status, 0) << number;
    EXPECT_EQ(BUS.count(), buses) << number;
    EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{number, 1}), 0) << number;
    EXPECT_EQ(BUSSPLIT_ELEMENT_ENTRIES(BUS_FIND_INDEX(EXTNUM{number, 0})).size(), entries.size()) << number;
    EXPECT_EQ(case_totals(), solved_totals) << "merge of bus " << number;
  }
}

}  // namespace
}  // namespace kelvora::dlgtest
