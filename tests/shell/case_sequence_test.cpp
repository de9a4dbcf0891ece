// What a user sees when one case follows another, when a case is not solved,
// when a read fails, and the recent-file list: through the frame's commands,
// as the desktop program drives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/messages.h"
#include "network/case_globals.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "reports/report_view.h"
#include "shell/bus_combo.h"
#include "shell/menu.h"
#include "services/dispatch/case_files.h"
#include "shell/run.h"
#include "shell_test_support.h"

namespace kelvora {
namespace {

using shelltest::box_shown;
using shelltest::line_shown;
using shelltest::wait_for_run_end;

std::string data_file(const char* name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

std::vector<std::string> lines_now() { return ui::MSGWIN_LINES_SNAPSHOT(); }

class CaseSequence : public shelltest::ShellTest {
 protected:
  // File > Open of a file over whatever is loaded (the overwrite question answered Yes).
  void open(const std::string& file) {
    if (BUS_COUNT() > 0) ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
    INPUT_FILE_SET(file);
    ASSERT_NE(FILE_INPUT_START(), 0);
    wait_for_run_end();
  }
  // The tool-bar Run Power Flow.
  void solve() {
    FRAME_COMMAND(4190);
    wait_for_run_end();
  }
  // View > Areas Summary and View > System Summary, as written.
  std::vector<std::string> summaries() {
    ui::MSGWIN_CLEAR();
    FRAME_COMMAND(4232);
    FRAME_COMMAND(4230);
    return lines_now();
  }
};

bool any_contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const std::string& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

TEST_F(CaseSequence, NothingOfOneCaseSurvivesIntoTheNext) {
  // The 30-bus file ends its interchange section before its area line, so it
  // defines no area code of its own: nothing may show the 14-bus case's.
  open(data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  solve();
  ASSERT_TRUE(any_contains(summaries(), "IEEE14"));
  open(data_file("ieee30cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 30);
  solve();
  const std::vector<std::string> after_14 = summaries();
  EXPECT_FALSE(any_contains(after_14, "IEEE14"));

  // The PSS/E sample names its area; the area's row keeps its fixed columns
  // (number and code), so the name is not in it.
  open(data_file("t_psse_case2.r29"));
  ASSERT_GT(BUS_COUNT(), 0);
  solve();
  EXPECT_FALSE(any_contains(summaries(), "Nine_Bus"));
  // The 30-bus case after another case reports exactly as after the 14-bus case.
  open(data_file("ieee30cdf.iee"));
  solve();
  EXPECT_EQ(summaries(), after_14);
  EXPECT_EQ(AREA[1].PTOL, 0.0);
}

TEST_F(CaseSequence, ReportsOfAnUnsolvedCaseSaySoInTheirHeading) {
  open(data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  // Read but never solved.
  std::vector<std::string> lines = summaries();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(any_contains(lines, UNSOLVED_CASE_TEXT));
  // One iteration is not enough: "No convergence." and every report says the case is not solved.
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 1;
  for (int b = 1; b <= BUS_COUNT(); ++b) BUS[b].UA = 0.0;  // far from the solution
  solve();
  ASSERT_TRUE(line_shown("No convergence.")) << [] {
    std::string all;
    for (const std::string& l : lines_now()) all += l + "\n";
    return all;
  }();
  lines = summaries();
  EXPECT_TRUE(any_contains(lines, UNSOLVED_CASE_TEXT));
  // The system summary's heading comes right after the note.
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    if (lines[k].find("SYSTEM SUMMARY") == std::string::npos) continue;
    ASSERT_GE(k, 3u);
    EXPECT_EQ(lines[k - 3], UNSOLVED_CASE_TEXT);
  }
  ui::MSGWIN_CLEAR();
  COMBO_SHOW_BUS(1);
  EXPECT_TRUE(line_shown(UNSOLVED_CASE_TEXT));
  // Solved: no such line.
  PF_SETTINGS[PF_SET_NORMAL].MAX_ITER = 20;
  solve();
  ASSERT_TRUE(line_shown("Case converged!"));
  EXPECT_FALSE(any_contains(summaries(), UNSOLVED_CASE_TEXT));
}

// The report switches choose the sections of the case report: a run writes
// its outcome and none of them, and the report saved after it has them.
TEST_F(CaseSequence, RunsLeaveTheReportSectionsToTheCaseReport) {
  open(data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  struct Sections {
    bool bus, flow, area;
    const char* bus_heading;  // nullptr: no bus section in the report
    int branch_lines;         // "To:" lines of the report file
  } const cases[] = {
      {false, false, false, nullptr, 0},
      {true, false, false, " Bus Report", 0},
      // The switches as the options start: Bus Results and Circuit Flow Results on.
      {true, true, false, " Bus & Line Flow Report", 40},
      {false, false, true, nullptr, 0},
  };
  const std::string report = (shelltest::scratch_dir() / "sections.rep").string();
  for (const Sections& c : cases) {
    SCOPED_TRACE(std::to_string(c.bus) + std::to_string(c.flow) + std::to_string(c.area));
    RPT_BUS = c.bus;
    RPT_FLOW = c.flow;
    RPT_AREA = c.area;
    ui::MSGWIN_CLEAR();
    solve();
    ASSERT_TRUE(line_shown("Case converged!"));
    // The message window: the run's own lines, no section of the report.
    for (const std::string& l : lines_now()) {
      EXPECT_EQ(l.find("Bus:"), std::string::npos) << l;
      EXPECT_NE(l.rfind("To:", 0), 0u) << l;
    }
    EXPECT_FALSE(line_shown("Areas Summary Report"));
    EXPECT_FALSE(line_shown(UNSOLVED_CASE_TEXT));

    // The case report saved after the run: one block per bus, each headed by
    // its bus line, and each of the 20 branches once from each end.
    int status = -1;
    CASE_FILE_SAVE(status, report);
    ASSERT_EQ(status, 0);
    std::vector<std::string> file;
    {
      std::ifstream in(report);
      for (std::string line; std::getline(in, line);) file.push_back(line);
    }
    std::filesystem::remove(report);
    int blocks = 0, branches = 0;
    for (const std::string& l : file) {
      if (l.find("Bus:") != std::string::npos) ++blocks;
      if (l.rfind("To:", 0) == 0) ++branches;
    }
    EXPECT_EQ(blocks, c.bus_heading ? 14 : 0);
    EXPECT_EQ(branches, c.branch_lines);
    if (c.bus_heading) {
      EXPECT_NE(std::find(file.begin(), file.end(), c.bus_heading), file.end());
    }
    EXPECT_EQ(std::find(file.begin(), file.end(), " Area Report") != file.end(), c.area);
  }
  RPT_BUS = RPT_FLOW = true;
  RPT_AREA = false;
}

TEST_F(CaseSequence, OneBusReportFollowsTheCircuitFlowOptionFromEveryPlace) {
  open(data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  // Bus 4 of the 14-bus case ends five branches: to 2, 3, 5, 7 and 9.
  struct Place {
    const char* name;
    void (*ask)();
  } const places[] = {
      {"bus box Enter", [] { COMBO_ENTER("4"); }},
      {"bus box item", [] { COMBO_PICK(BUS_FIND_INDEX(EXTNUM{4, 0})); }},
      {"report table bus row", [] { REPTAB_NOTIFY_ELEMENT(REPTAB_NOTIFY_SHOW_ELEMENT, "4        "); }},
  };
  for (const Place& p : places) {
    for (bool flow : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (flow ? " with flows" : " without flows"));
      RPT_FLOW = flow;
      ui::MSGWIN_CLEAR();
      p.ask();
      int buses = 0, branches = 0;
      for (const std::string& l : lines_now()) {
        if (l.rfind("Bus:", 0) == 0) ++buses;
        if (l.rfind("To:", 0) == 0) ++branches;
      }
      EXPECT_EQ(buses, 1);
      EXPECT_EQ(branches, flow ? 5 : 0);
    }
  }
  RPT_FLOW = true;
}

TEST_F(CaseSequence, AFailedReadReportsNoCompletionAndStillEntersTheRecentFiles) {
  // The first 23 lines of the 14-bus file: the file ends inside the bus section.
  const std::string cut = (shelltest::scratch_dir() / "ieee14_cut.iee").string();
  {
    std::ifstream in(data_file("ieee14cdf.iee"));
    std::ofstream out(cut);
    std::string line;
    for (int k = 0; k < 23 && std::getline(in, line); ++k) out << line << '\n';
  }
  open(cut);
  EXPECT_EQ(BUS_COUNT(), 0);
  EXPECT_FALSE(line_shown("Data input completed"));
  EXPECT_FALSE(line_shown("Data check completed"));
  // The line after the last is the one that cannot be read.
  EXPECT_TRUE(line_shown("Error(File): Error reading line     24 .Check file."));
  // An input error, not a severe one: the reader's line says what failed,
  // and the dispatcher's closing line is for severe ends only.
  EXPECT_FALSE(line_shown("Error(file): Data input not completed!"));
  EXPECT_NE(ui::STATUS_BAR_TEXT(1), "Reading Completed");
  // The status's own box, and the file goes on the list: only a severe
  // status keeps it off.
  EXPECT_TRUE(box_shown("Error", "Error: Imput data error, check format."));
  EXPECT_FALSE(box_shown("Error", "ieee14_cut.iee"));
  EXPECT_EQ(INISTRING[0].trimmed(), std::filesystem::path(cut).lexically_normal().string());

  // A damaged line inside the file is reported at its own number.
  const std::string bad = (shelltest::scratch_dir() / "ieee14_bad.iee").string();
  {
    std::ifstream in(data_file("ieee14cdf.iee"));
    std::ofstream out(bad);
    std::string line;
    for (int k = 1; std::getline(in, line); ++k) {
      // A letter inside the voltage column of bus 3.
      if (k == 5) line.replace(line.find("1.010"), 5, "1.0x0");
      out << line << '\n';
    }
  }
  ui::MSGWIN_CLEAR();
  open(bad);
  EXPECT_TRUE(line_shown("Error reading line      5")) << [] {
    std::string all;
    for (const std::string& l : lines_now()) all += l + "\n";
    return all;
  }();
  EXPECT_FALSE(line_shown("Data input completed"));
}

TEST_F(CaseSequence, MissingFileBoxShowsItsTextAlone) {
  const std::string missing = (shelltest::scratch_dir() / "no_such_case.iee").string();
  INPUT_FILE_SET(missing);
  ASSERT_NE(FILE_INPUT_START(), 0);
  wait_for_run_end();
  ASSERT_EQ(ui::BOXES_SHOWN().size(), 1u);
  EXPECT_EQ(ui::BOXES_SHOWN()[0].caption, "Input Data Error");
  EXPECT_EQ(ui::BOXES_SHOWN()[0].text, "Error(Input): Cannot find file.");
  EXPECT_TRUE(INISTRING[0].trimmed().empty());
}

TEST_F(CaseSequence, RecentFilesTakeEveryReadWithoutASevereStatusUnderItsWholePath) {
  // A relative name, as given on the command line, goes on the list whole.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(KELVORA_TEST_DATA);
  open("ieee14cdf.iee");
  std::filesystem::current_path(here);
  ASSERT_EQ(BUS_COUNT(), 14);
  EXPECT_EQ(INISTRING[0].trimmed(), (std::filesystem::path(KELVORA_TEST_DATA) / "ieee14cdf.iee").lexically_normal().string());
  EXPECT_TRUE(std::filesystem::path(INISTRING[0].trimmed()).is_absolute());
  // A file whose read ends with an input error, files of kinds that no
  // opener reads and a case set that was not accepted: none of them ends
  // with a severe status, so each goes to the top, the older ones down and
  // the oldest off the list of four.
  const std::filesystem::path dir = shelltest::scratch_dir();
  std::ofstream(dir / "broken.iee") << "not a case\n";
  std::ofstream(dir / "notes.txt") << "some notes\n";
  std::ofstream(dir / "Dump.plt") << "1 2 3\n";
  std::ofstream(dir / "refused.dsa") << (std::filesystem::path(KELVORA_TEST_DATA) / "ieee14cdf.iee").string() << "\n";
  std::vector<std::string> opened{(std::filesystem::path(KELVORA_TEST_DATA) / "ieee14cdf.iee").lexically_normal().string()};
  for (const char* file : {"broken.iee", "notes.txt", "Dump.plt", "refused.dsa"}) {
    const std::string whole = (dir / file).lexically_normal().string();
    open(whole);
    opened.insert(opened.begin(), whole);
    if (opened.size() > 4) opened.pop_back();
    for (std::size_t k = 0; k < opened.size(); ++k) EXPECT_EQ(INISTRING[k].trimmed(), opened[k]) << file << " " << k;
  }
}

// A loaded kind shows its label and the first 75 characters of its name,
// blanks included; "None" only when nothing of the kind is loaded. File > New
// loads a network that has no name: the label and 75 blanks.
TEST_F(CaseSequence, NewCaseShowsTheNetworkLabelAndABlankNameInTheStatusBar) {
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::YES);
  FRAME_COMMAND(4130);
  ASSERT_EQ(BUS_COUNT(), 1);
  ASSERT_TRUE(FILE_KIND_LOADED("PFD"));
  EXPECT_EQ(ui::STATUS_BAR_TEXT(2), "NTW:" + std::string(75, ' '));
  const std::string long_name = "/d/" + std::string(80, 'x') + ".dyn";
  struct Row {
    const char* what;
    bool loaded;
    std::string name;
    std::string shown;
  };
  const Row rows[] = {
      {"not loaded", false, "", "DYN: None"},
      {"loaded without a name", true, "", "DYN:" + std::string(75, ' ')},
      {"loaded, short name", true, "case.dyn", "DYN:case.dyn" + std::string(75 - 8, ' ')},
      {"loaded, long name", true, long_name, "DYN:" + long_name.substr(0, 75)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FILE_KIND_REMEMBER("DYN", r.name);
    if (r.loaded) FILE_KIND_MARK_LOADED("DYN");
    STATUSBAR_FILES();
    EXPECT_EQ(ui::STATUS_BAR_TEXT(3), r.shown);
  }
}

TEST_F(CaseSequence, DcPowerFlowRunsFromTheRunMenu) {
  open(data_file("ieee14cdf.iee"));
  ASSERT_EQ(BUS_COUNT(), 14);
  FILE_KIND_SET_LOADED("PFD");
  MENU_STATES_BY_DATA();
  ASSERT_TRUE(MENU_ITEM_ENABLED(4289));
  for (int b = 1; b <= BUS_COUNT(); ++b) BUS[b].UA = 0.0;
  ui::MSGWIN_CLEAR();
  FRAME_COMMAND(4289);
  wait_for_run_end();
  EXPECT_FALSE(line_shown("not available in this build"));
  EXPECT_TRUE(line_shown("DC Power Flow completed"));
  // The DC angles of the IEEE 14-bus case from a lossless B' solve, flat voltages
  // held at the file's magnitudes: bus 14 lies near -16 to -17 degrees, a
  // couple of degrees from the AC solution (-16.04), on the same side.
  const int i = BUS_FIND_INDEX(EXTNUM{14, 0});
  ASSERT_GT(i, 0);
  EXPECT_LT(BUS[i].UA * 57.2957795, -13.0);
  EXPECT_GT(BUS[i].UA * 57.2957795, -19.0);
  EXPECT_FALSE(IS_TRUE(PF_CONVERGED));
  EXPECT_TRUE(MENU_ITEM_ENABLED(4115));  // the menus came back
  EXPECT_FALSE(threads::RUN_SLOT_BUSY());
}

}  // namespace
}  // namespace kelvora
