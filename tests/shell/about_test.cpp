// Help > About: the labels show the version block's values, and those the
// block lacks keep their own names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "shell/about.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

class AboutBox : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ShellTest::TearDown();
  }
};

TEST_F(AboutBox, LabelsShowTheVersionBlockAndOkEndsIt) {
  ui::HEADLESS_DIALOGS_SHOWN_CLEAR();
  std::vector<std::string> shown;
  ui::HEADLESS_DIALOG_SCRIPT(ABOUT_DIALOG_RESOURCE, [&](ui::Dialog& d) {
    for (int id = 400; id <= 404; ++id) {
      std::string t;
      int s = 0;
      ui::DLG_GET_TEXT(d, id, t, s);
      EXPECT_EQ(s, 0) << id;
      shown.push_back(t);
      // The values from the block get the 14-pixel font; the names kept do not.
      EXPECT_EQ(ui::DLG_FONT_PIXELS(d, id, s), id <= 402 ? 14 : 0) << id;
    }
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
    EXPECT_EQ(s, 0);
  });
  ASSERT_TRUE(FRAME_COMMAND(cmd::HELP_ABOUT));
  const std::vector<std::string> expected = {"Vosk", "Tessaric Version", "1, 0, 0, 0", "Comments", "Legaltrademarks"};
  EXPECT_EQ(shown, expected);
  const std::vector<ui::DialogRecord> dialogs = ui::HEADLESS_DIALOGS_SHOWN();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].resource, ABOUT_DIALOG_RESOURCE);
  EXPECT_EQ(dialogs[0].caption, "About Kelvora");
  EXPECT_TRUE(dialogs[0].modal);
  EXPECT_EQ(dialogs[0].result, ui::IDOK);
  EXPECT_TRUE(ui::BOXES_SHOWN().empty());
}

// Names are looked up as the labels spell them: without regard to case.
TEST_F(AboutBox, VersionBlockLookupIgnoresCase) {
  const struct {
    const char* path;
    bool found;
    const char* value;
  } cases[] = {
      {"\\StringFileInfo\\080904B0\\CompanyName", true, "Vosk"},
      {"\\StringFileInfo\\080904B0\\Filedescription", true, "Tessaric Version"},
      {"\\stringfileinfo\\080904b0\\PRODUCTVERSION", true, "1, 0, 0, 0"},
      {"\\StringFileInfo\\080904B0\\Comments", false, ""},
      {"\\StringFileInfo\\080904B0\\Legaltrademarks", false, ""},
      {"\\StringFileInfo\\040904B0\\CompanyName", false, ""},
      {"CompanyName", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string value = "unchanged";
    EXPECT_EQ(VERSION_BLOCK_QUERY(c.path, value), c.found);
    EXPECT_EQ(value, c.found ? std::string(c.value) : std::string("unchanged"));
  }
}

}  // namespace
}  // namespace kelvora
