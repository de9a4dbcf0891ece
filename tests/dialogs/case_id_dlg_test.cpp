// The Case Identification dialog, headless: the case's date, base and title
// shown; Apply stores the date cut to 8 characters and both without leading
// blanks, and the network file written afterwards carries them; Cancel
// stores nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "acdata_case.h"
#include "dialogs/dynamic/case_id_dlg.h"
#include "network/case_globals.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora {
namespace {

using CaseIdentification = acdatatest::AcdataTest;

TEST_F(CaseIdentification, ShowsTheCaseAndStoresWhatApplyReads) {
  CASE_DATE = "05/06/07";
  CASE_TITLE = "IEEE 14 bus";
  const struct {
    const char* name;
    const char* date;
    const char* title;
    int button;
    const char* stored_date;
    const char* stored_title;
  } cases[] = {
      {"Apply", "  12/14/2026", "   Winter peak", 1016, "12/14/20", "Winter peak"},
      {"Cancel", "01/01/01", "Cancelled", 1008, "12/14/20", "Winter peak"},
  };
  std::string shown_date = "05/06/07", shown_title = "IEEE 14 bus";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::HEADLESS_DIALOG_SCRIPT(CASE_ID_DIALOG, [&](ui::Dialog& d) {
      EXPECT_EQ(acdatatest::text_of(d, 1255), shown_date);
      EXPECT_EQ(acdatatest::text_of(d, 1035), "100.0");
      EXPECT_EQ(acdatatest::text_of(d, 1210), shown_title);
      acdatatest::type(d, 1255, c.date);
      acdatatest::type(d, 1210, c.title);
      acdatatest::click(d, c.button);
    });
    ASSERT_TRUE(FRAME_COMMAND(cmd::EDIT_CASE_IDENTIFICATION));
    EXPECT_EQ(std::string(CASE_DATE.view()), c.stored_date);
    EXPECT_EQ(std::string(CASE_TITLE.view()).substr(0, 12), std::string(c.stored_title) + " ");
    EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
    shown_date = c.stored_date;
    shown_title = c.stored_title;
  }
  // The network file written afterwards carries them.
  const std::string file = acdatatest::scratch("case_id.ntw").string();
  int status = 0;
  CASE_FILE_SAVE(status, file);
  ASSERT_EQ(status, 0);
  std::ifstream in(file);
  std::string line1, line2, line3;
  std::getline(in, line1);
  std::getline(in, line2);
  std::getline(in, line3);
  EXPECT_NE(line2.find("12/14/20"), std::string::npos) << line2;
  EXPECT_NE(line3.find("Winter peak"), std::string::npos) << line3;
}

}  // namespace
}  // namespace kelvora
