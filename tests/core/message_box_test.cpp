/*
 * Checks which message boxes a status code, a box kind or a yes/no question produces, and what the
 * caller gets back. No user is needed: the headless interface records each box shown and takes
 * answers from a queue filled beforehand. Both the record and the queue outlive a single test, so
 * the fixture empties them before each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/messages.h"
#include "platform/ui/headless.h"

namespace kelvora {
namespace {

using ui::BoxAnswer;
using ui::BoxKind;

class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_ANSWERS_CLEAR();
  }
};

TEST_F(MessageBoxes, StatusBoxTextsCaptionsAndResults) {
  struct Case {
    int status;
    bool shown;
    const char* caption;
    const char* text;
    bool stop;
  };
  // Only particular codes have a box, not whole ranges: 7000 and 7500 do but 7100 does not, and
  // 9999 shows nothing although 9000, 9001 and 9500 do. The result is true just for the three
  // codes captioned "Severe".
  const Case cases[] = {
      {7000, true, "Error", "Error: Imput data error, check format.", false},
      {7500, true, "Error", "Error: Imput data error, check typing.", false},
      {9000, true, "Severe", "Memory allocation error. It is recommended to terminate the program", true},
      {9001, true, "Severe",
       "Memory deallocation error. Please contact support. It is recommended to terminate the program", true},
      {9500, true, "Severe", "Number of instances greater than program capacity for non-allocatable objects", true},
      {0, false, "", "", false},
      {4101, false, "", "", false},
      {6000, false, "", "", false},
      {7100, false, "", "", false},
      {9999, false, "", "", false},
      {-1, false, "", "", false},
  };
  for (const Case& c : cases) {
    ui::BOXES_SHOWN_CLEAR();
    EXPECT_EQ(MSG_BOX_STATUS(c.status), c.stop) << c.status;
    const auto boxes = ui::BOXES_SHOWN();
    if (!c.shown) {
      EXPECT_TRUE(boxes.empty()) << c.status;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.status;
    EXPECT_EQ(boxes[0].kind, BoxKind::ERROR) << c.status;
    EXPECT_EQ(boxes[0].caption, c.caption) << c.status;
    EXPECT_EQ(boxes[0].text, c.text) << c.status;
  }
}

TEST_F(MessageBoxes, StatusBoxWithCallerText) {
  // The caller's text replaces the standard one and loses its trailing blanks, but the status
  // still decides the caption, the result and whether a box appears at all. That is why four calls
  // leave two boxes.
  EXPECT_FALSE(MSG_BOX_STATUS(7500, "Invalid bus id     "));
  EXPECT_TRUE(MSG_BOX_STATUS(9500, "Too many areas"));
  EXPECT_FALSE(MSG_BOX_STATUS(4101, "never shown"));
  EXPECT_FALSE(MSG_BOX_STATUS(0, "never shown"));
  const auto boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Invalid bus id");
  EXPECT_EQ(boxes[1].caption, "Severe");
  EXPECT_EQ(boxes[1].text, "Too many areas");
}

TEST_F(MessageBoxes, KindBoxesAreCaptionedMessage) {
  struct Case {
    int kind;
    bool shown;
    BoxKind icon;
  };
  // Kinds outside 0 to 3 show nothing; the icon in those two rows only fills the field and is not
  // compared.
  const Case cases[] = {
      {0, true, BoxKind::ERROR},        {1, true, BoxKind::WARNING}, {2, true, BoxKind::INFORMATION},
      {3, true, BoxKind::QUESTION_YESNO}, {4, false, BoxKind::ERROR}, {-1, false, BoxKind::ERROR},
  };
  for (const Case& c : cases) {
    ui::BOXES_SHOWN_CLEAR();
    MSG_BOX_KIND(c.kind, "   Case saved.   ");
    const auto boxes = ui::BOXES_SHOWN();
    if (!c.shown) {
      EXPECT_TRUE(boxes.empty()) << c.kind;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.kind;
    EXPECT_EQ(boxes[0].kind, c.icon) << c.kind;
    EXPECT_EQ(boxes[0].caption, "Message");
    EXPECT_EQ(boxes[0].text, "Case saved.");
  }
}

TEST_F(MessageBoxes, LongTextIsCutAt255) {
  // The text is 302 characters long. Blanks are removed before the cut: cutting first would leave
  // only 253 of the x's.
  MSG_BOX_KIND(1, "  " + std::string(300, 'x'));
  const auto boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(255, 'x'));
}

TEST_F(MessageBoxes, YesNoAnswer) {
  // Answers are used up in the order they were pushed, one for each question.
  ui::HEADLESS_ANSWER_PUSH(BoxAnswer::YES);
  ui::HEADLESS_ANSWER_PUSH(BoxAnswer::NO);
  EXPECT_TRUE(MSG_BOX_YESNO(" Save the case?"));
  EXPECT_FALSE(MSG_BOX_YESNO("Save the case?"));
  EXPECT_FALSE(MSG_BOX_YESNO("Save the case?"));  // nothing queued: No
  const auto boxes = ui::BOXES_SHOWN();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].kind, BoxKind::QUESTION_YESNO);
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[0].text, "Save the case?");
}

}  // namespace
}  // namespace kelvora
