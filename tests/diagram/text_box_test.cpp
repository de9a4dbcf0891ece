// Text boxes on the IEEE 14-bus case: the labels that name their elements,
// the value texts in the widths of their formats, and the table's order under
// deletion, hits and band selection. Expected texts are written out from the
// formats by hand.

#include <string>
#include <string_view>

#include "diagram_fixture.h"

namespace kelvora::diagramtest {
namespace {

// Each test opens the 14-bus case afresh, puts boxes through put, and reads the results from two
// parallel tables with the same slot number: TXBOXD for the record and its value text, TTTEXT for
// the label. Slots count from 1, and a new box takes the last one, so put can return the table's
// count as the new box's slot.
class TextBoxes : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
  }
  // A box the user puts at (x, y) and binds in the Associate Text dialog:
  // it stays where it is put.
  static int put(int x, int y, int kind, int quantity, EXTNUM a, EXTNUM b = {}, std::string_view id = " ") {
    // Set before the add, which hands the new box's slot to it. The hook stays installed after put
    // returns and holds id as a view, so the characters behind id must outlive any later add that
    // could run it.
    DRW_HOOKS.assoc_text_open = [=](int i) {
      DRW_TEXTBOX_BIND(kind, quantity, a, b, id, i);
      return false;
    };
    // Kind, quantity and buses are all empty here; the element comes from the bind in the hook.
    DRW_TEXTBOX_ADD_FOR_ELEMENT(x, y, true, 0, 0, EXTNUM{}, EXTNUM{}, " ");
    return TXBOXD.count();
  }
  static std::string label(int i) {
    std::string s = TTTEXT[static_cast<std::size_t>(i)];
    // Checked before trimming, so a label must fill its whole field while the tables can list it
    // without padding. An all-blank label comes back as "".
    EXPECT_EQ(s.size(), 60u);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Not trimmed, so the expected texts also pin down the padding.
  static std::string value(int i) { return std::string(TXBOXD[i].VALUE.data(), 22); }
};

TEST_F(TextBoxes, LabelsNameTheElementAndABranchsToFlowsNameItsSecondBusFirst) {
  struct Case {
    int kind, quantity;
    EXTNUM a, b;
    const char* id;
    const char* label;
  } cases[] = {
      {txkind::BUS, 3, {4, 0}, {}, " ", "Bus      4"},
      {txkind::BUS, 1, {4, 2}, {}, " ", "Bus      4.2"},
      {txkind::GEN, 1, {1, 0}, {}, " ", "Gen at Bus      1"},
      {txkind::LOAD, 2, {9, 0}, {}, " ", "Load at Bus      9"},
      {txkind::SHUNT, 1, {9, 0}, {}, " ", "Shunt at Bus      9"},
      {txkind::BRANCH, 1, {4, 0}, {7, 0}, "1     ", "Branch      4   -     7   #1"},
      {txkind::BRANCH, 2, {4, 0}, {7, 0}, "1     ", "Branch      4   -     7   #1"},
      {txkind::BRANCH, 3, {4, 0}, {7, 0}, "1     ", "Branch      7   -     4   #1"},
      {txkind::BRANCH, 4, {4, 0}, {7, 0}, "1     ", "Branch      7   -     4   #1"},
      {txkind::BRANCH, 5, {4, 0}, {7, 0}, "1     ", ""},
      {txkind::DCLINK, 3, {4, 0}, {7, 0}, "2     ", "DCLink      4   -     7   #2"},
      {7, 1, {4, 0}, {}, " ", ""},
  };
  for (const Case& c : cases) {
    // The count is read before the box is added, which puts the boxes at y = 100, 140, 180 and so
    // on.
    const int i = put(100, 100 + 40 * TXBOXD.count(), c.kind, c.quantity, c.a, c.b, c.id);
    EXPECT_EQ(label(i), c.label) << c.kind << "/" << c.quantity;
  }
}

TEST_F(TextBoxes, ValueTextsFillTheirFieldsAndAMissingElementShowsInvalid) {
  const int bus14 = BUS_FIND_INDEX(EXTNUM{14, 0});
  ASSERT_NE(bus14, 0);
  BUS[bus14].UM = 1.0234;
  // UA is in radians and the divisor is 180/pi, so the box shows -12.30. Both values are set
  // before any box is put, because the texts are read with no repaint in between.
  BUS[bus14].UA = -12.3 / 57.29577951307855;
  struct Case {
    int kind, quantity;
    EXTNUM a, b;
    const char* text;  // 22 characters
  } cases[] = {
      {txkind::BUS, 3, {14, 0}, {}, "  1.023/  -12.30      "},
      {txkind::BUS, 4, {14, 0}, {}, " 1.023 pu             "},
      {txkind::BUS, 1, {14, 0}, {}, "    14                "},
      {txkind::BUS, 3, {99, 0}, {}, " Invalid              "},
      {txkind::GEN, 1, {14, 0}, {}, "         0.0 MW       "},  // bus 14 has no generation
      {txkind::GEN, 3, {14, 0}, {}, " Invalid              "},
      {txkind::SHUNT, 1, {14, 0}, {}, " Invalid              "},  // no shunt device there
      {txkind::BRANCH, 1, {4, 0}, {14, 0}, " Invalid              "},
      {txkind::DCLINK, 3, {4, 0}, {7, 0}, " Invalid              "},  // the case has no DC link
  };
  for (const Case& c : cases) {
    const int i = put(100, 100 + 40 * TXBOXD.count(), c.kind, c.quantity, c.a, c.b, "1 ");
    EXPECT_EQ(value(i), c.text) << c.kind << "/" << c.quantity << " bus " << c.a.main;
  }
}

TEST_F(TextBoxes, DeletingTheSecondAndThirdOfFiveMovesTheLastTwoDownWithTheirLabels) {
  for (int n = 1; n <= 5; ++n) put(100, 100 * n, txkind::BUS, 1, EXTNUM{n, 0});
  // Nothing is selected yet: a delete must report false and leave the table alone.
  EXPECT_FALSE(DRW_TEXTBOX_DELETE_SELECTED());
  EXPECT_EQ(TXBOXD.count(), 5);
  // The second hit must not drop the first selection, since the delete below has to take both
  // boxes.
  for (int i : {2, 3}) ASSERT_TRUE(DRW_TEXTBOX_HIT_TEST(TXBOXD[i].LEFT + 1, TXBOXD[i].TOP + 1, false));
  EXPECT_TRUE(DRW_TEXTBOX_DELETE_SELECTED());
  ASSERT_EQ(TXBOXD.count(), 3);
  // Entry 0 is a filler for the 1-based slots. Slot 2 should now hold the box of bus 4, with its
  // top at 400.
  const int left[] = {0, 1, 4, 5};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(TXBOXD[i].NUM1.main, left[i]);
    EXPECT_EQ(TXBOXD[i].TOP, 100 * left[i]);
    // Labels sit in their own table, so this fails if only the records are moved down.
    EXPECT_EQ(label(i), "Bus      " + std::to_string(left[i]));
  }
}

TEST_F(TextBoxes, TheNewestOfTwoOverlappingBoxesIsHitAndABandMustHoldABoxStrictly) {
  const int first = put(100, 100, txkind::BUS, 1, EXTNUM{1, 0});
  const int second = put(120, 104, txkind::BUS, 1, EXTNUM{2, 0});
  const DRAW_TEXT_BOX a = TXBOXD[first];
  // These two make sure the first box also covers (124, 108), which lies 4 px inside the second;
  // otherwise the hit would not choose between them.
  ASSERT_GT(a.RIGHT, 124);
  ASSERT_GT(a.BOTTOM, 108);
  EXPECT_TRUE(DRW_TEXTBOX_HIT_TEST(124, 108, true));
  EXPECT_EQ(TXBOXD[second].SELECTED, 1);
  EXPECT_EQ(TXBOXD[first].SELECTED, 0);
  // Its border belongs to the box; one pixel beyond does not.
  DRW_UNSELECT_ALL();
  EXPECT_FALSE(DRW_TEXTBOX_HIT_TEST(a.LEFT - 1, a.TOP, true));
  // The second box starts at (120, 104), so only the first can be hit at this corner.
  EXPECT_TRUE(DRW_TEXTBOX_HIT_TEST(a.LEFT, a.TOP, true));
  EXPECT_EQ(TXBOXD[first].SELECTED, 1);

  DRW_UNSELECT_ALL();
  int count = 0;
  // The band's edges coincide with the box's border, which is not enough to hold it.
  DRW_TEXTBOX_SELECT_IN_RECT({a.LEFT, a.TOP, a.RIGHT, a.BOTTOM}, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TXBOXD[first].SELECTED, 0);
  // One pixel more on each side holds the first box; the second, 20 px right and 4 px down, must
  // stay out.
  DRW_TEXTBOX_SELECT_IN_RECT({a.LEFT - 1, a.TOP - 1, a.RIGHT + 1, a.BOTTOM + 1}, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TXBOXD[first].SELECTED, 1);
  EXPECT_EQ(TXBOXD[second].SELECTED, 0);
  // A box already selected counts again.
  DRW_TEXTBOX_SELECT_IN_RECT({a.LEFT - 1, a.TOP - 1, a.RIGHT + 1, a.BOTTOM + 1}, count);
  // The call adds to count rather than resetting it: 0, then 1, then 2.
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace kelvora::diagramtest
