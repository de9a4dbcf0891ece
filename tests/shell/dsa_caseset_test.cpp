// The assessment case-set file (.dsa): what a set records and when it is
// accepted, the order its lines must keep, its FTP lines, and a damaged file
// refused with its line while what was loaded stays.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "services/dsa_caseset.h"
#include "services/ftp/ftp.h"
#include "files/file_kinds.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"

namespace kelvora {
namespace {

class DsaCaseSet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelvora_dsaset_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* f : {"grid.raw", "list.ctg", "models.dyn", "faults.evt", "defs.def", "run.log", "plots.plv"}) {
      std::ofstream(dir_ / f) << "x\n";
    }
    FILE_KINDS_CLEAR();
    FILE_KIND_CLEAR_LOADED("DSA");
    FTP_SETTINGS_INIT();
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    FILE_KINDS_CLEAR();
    FILE_KIND_CLEAR_LOADED("DSA");
    std::filesystem::remove_all(dir_);
  }
  std::string p(const char* name) const { return (dir_ / name).string(); }
  int read(const std::string& text, const char* name = "set.dsa") {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    bool network = false;
    return CASE_FILE_OPEN_NAMED(p(name), network, true);
  }
  std::string full_set() const {
    return p("grid.raw") + "\n" + p("case.sav") + "\n" + p("list.ctg") + "\n" + p("models.dyn") + "\n" +
           p("faults.evt") + "\n" + p("plots.plv") + "\n" + p("defs.def") + "\n" + p("run.log") + "\n";
  }
  static bool shown(const std::string& text) {
    for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::filesystem::path dir_;
};

TEST_F(DsaCaseSet, AWholeSetIsAcceptedAndItsNamesRoundTrip) {
  ASSERT_EQ(read(full_set()), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("DSA"));
  EXPECT_TRUE(shown("DSA file accepted"));
  // Reading a set loads nothing: only the names are recorded.
  EXPECT_FALSE(FILE_KIND_LOADED("CTG"));
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"PFD", "grid.raw"}, {"SAV", "case.sav"}, {"CTG", "list.ctg"},  {"DYN", "models.dyn"},
      {"EVT", "faults.evt"}, {"PLV", "plots.plv"}, {"DEF", "defs.def"}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(FILE_KIND_NAME(kind).trimmed(), p(name)) << kind;
  EXPECT_EQ(FILE_KIND_NAME("DSA").trimmed(), p("set.dsa"));
  // The names written back in the same order make the same set.
  std::string again;
  for (const auto& [kind, name] : kinds) again += FILE_KIND_NAME(kind).trimmed() + "\n";
  again += p("run.log") + "\n";
  FILE_KINDS_CLEAR();
  ASSERT_EQ(read(again, "again.dsa"), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("DSA"));
  for (const auto& [kind, name] : kinds) EXPECT_EQ(FILE_KIND_NAME(kind).trimmed(), p(name)) << kind;
}

// What each line of a set needs before it, and what a set needs to be accepted.
TEST_F(DsaCaseSet, OrderAndMissingPartsDecideAcceptance) {
  const struct {
    const char* why;
    std::string text;
    bool accepted;
    const char* message;
  } cases[] = {
      {"contingencies before the network", p("list.ctg") + "\n" + full_set(), true, "Wrong file name sequence"},
      {"events before the dynamic data",
       p("grid.raw") + "\n" + p("faults.evt") + "\n" + p("case.sav") + "\n" + p("list.ctg") + "\n" + p("defs.def") +
           "\n" + p("run.log") + "\n" + p("models.dyn") + "\n",
       false, ".EVT file missing"},
      {"a binary case that does not exist yet", full_set(), true, "DSA file accepted"},
      {"a log that does not exist yet, after the network",
       p("grid.raw") + "\n" + p("case.sav") + "\n" + p("list.ctg") + "\n" + p("models.dyn") + "\n" + p("faults.evt") +
           "\n" + p("defs.def") + "\n" + p("new.log") + "\n",
       true, "DSA file accepted"},
      {"no network line",
       p("case.sav") + "\n" + p("list.ctg") + "\n" + p("models.dyn") + "\n" + p("defs.def") + "\n", false,
       "Network data file missing"},
  };
  for (const auto& c : cases) {
    FILE_KINDS_CLEAR();
    FILE_KIND_CLEAR_LOADED("DSA");
    ui::MSGWIN_CLEAR();
    read(c.text);
    EXPECT_EQ(FILE_KIND_LOADED("DSA"), c.accepted) << c.why;
    EXPECT_TRUE(shown(c.message)) << c.why;
  }
  // A contingency file named before the network is not recorded.
  FILE_KINDS_CLEAR();
  read(p("list.ctg") + "\n" + p("grid.raw") + "\n");
  EXPECT_TRUE(FILE_KIND_NAME("CTG").trimmed().empty());
}

// A set that is refused (a file missing) names what is missing and records
// nothing: the names, the FTP settings and the set loaded before all stay.
TEST_F(DsaCaseSet, AMissingFileIsNamedAndARefusedSetRecordsNothing) {
  ASSERT_EQ(read(full_set()), 0);
  ASSERT_TRUE(FILE_KIND_LOADED("DSA"));
  for (const char* f : {"other.raw", "other.dyn"}) std::ofstream(dir_ / f) << "x\n";
  // A named pipe and a folder planted under names of the set's files: no
  // run could read them (the pipe would hold it for ever).
  ASSERT_EQ(::mkfifo(p("piped.dyn").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(p("piped.sav").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_ / "folder.ctg");
  auto with = [&](const char* from, const char* to) {
    std::string text = full_set();
    text.replace(text.find(p(from)), p(from).size(), p(to));
    return text;
  };
  const struct {
    const char* why;
    std::string text;
    int status;
    std::string message;
  } refused[] = {
      {"a contingency file that does not exist",
       p("other.raw") + "\n" + p("gone.ctg") + "\n" + p("other.dyn") + "\n", 7200, p("gone.ctg")},
      {"no binary case, log, events or definitions",
       "ftpserv1=elsewhere.example.org\n" + p("other.raw") + "\n" + p("list.ctg") + "\n" + p("other.dyn") + "\n", 0,
       ".SAV file missing"},
      {"dynamic data that is a named pipe", with("models.dyn", "piped.dyn"), 7100,
       p("piped.dyn") + ": not a regular file"},
      {"a binary case that is a named pipe", with("case.sav", "piped.sav"), 7100,
       p("piped.sav") + ": not a regular file"},
      {"contingencies that are a folder", with("list.ctg", "folder.ctg"), 7100,
       p("folder.ctg") + ": a folder, not a regular file"},
  };
  for (const auto& c : refused) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read(c.text, "refused.dsa"), c.status) << c.why;
    EXPECT_TRUE(shown(c.message)) << c.why;
    EXPECT_TRUE(shown("Warning(Input): DSA file not accepted")) << c.why;
    EXPECT_TRUE(FILE_KIND_LOADED("DSA")) << c.why;
    EXPECT_EQ(FILE_KIND_NAME("DSA").trimmed(), p("set.dsa")) << c.why;
    EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), p("grid.raw")) << c.why;
    EXPECT_EQ(FILE_KIND_NAME("DYN").trimmed(), p("models.dyn")) << c.why;
    EXPECT_TRUE(FTP[1].SERVER.trimmed().empty()) << c.why;
    EXPECT_EQ(FTP[1].LOCAL_NAME.trimmed(), p("grid.raw")) << c.why;
  }
  // The status bar, written after the open as the desktop writes it, does
  // not name the refused set's network.
  FILE_KIND_MARK_LOADED("PFD");
  STATUSBAR_FILES();
  EXPECT_EQ(ui::STATUS_BAR_TEXT(2).find("other.raw"), std::string::npos) << ui::STATUS_BAR_TEXT(2);
  EXPECT_NE(ui::STATUS_BAR_TEXT(2).find("grid.raw"), std::string::npos) << ui::STATUS_BAR_TEXT(2);
}

// Every line that is no FTP setting names a file: a blank one names none
// that exists, and is reported like any missing member while the rest of
// the set is read on.
TEST_F(DsaCaseSet, ABlankLineIsAMemberNotFound) {
  const struct {
    const char* why;
    std::string line;
  } blanks[] = {{"an empty line", ""}, {"a line of blanks", "   "}};
  for (const auto& b : blanks) {
    FILE_KINDS_CLEAR();
    FILE_KIND_CLEAR_LOADED("DSA");
    ui::MSGWIN_CLEAR();
    const std::string whole = full_set();
    const std::size_t cut = whole.find(p("list.ctg"));
    const std::string text = whole.substr(0, cut) + b.line + "\n" + whole.substr(cut);
    EXPECT_EQ(read(text), 7200) << b.why;
    EXPECT_TRUE(shown("Error(Input): Following file not found:")) << b.why;
    // The members after it are read: the set is whole and accepted.
    EXPECT_TRUE(FILE_KIND_LOADED("DSA")) << b.why;
    EXPECT_EQ(FILE_KIND_NAME("CTG").trimmed(), p("list.ctg")) << b.why;
    EXPECT_EQ(FILE_KIND_NAME("DEF").trimmed(), p("defs.def")) << b.why;
  }
}

TEST_F(DsaCaseSet, FtpLinesInAnyCaseSetTheTrialsButNeverAPassword) {
  ASSERT_EQ(read("ftpserv1=ems.example.org\nFTPUSER1= planner\nftppass1=s3cret\nFTPDIRE2=/cases\n" + full_set()), 0);
  EXPECT_EQ(FTP[1].SERVER.trimmed(), "ems.example.org");
  EXPECT_EQ(FTP[1].USERNAME.trimmed(), "planner");
  EXPECT_TRUE(FTP[1].PASSWORD.trimmed().empty());
  EXPECT_EQ(FTP[2].DIRECTORY.trimmed(), "/cases");
  // The network line names where both transfers put the case they fetch.
  EXPECT_EQ(FTP[2].LOCAL_NAME.trimmed(), p("grid.raw"));
  EXPECT_FALSE(shown("s3cret"));
}

// A damaged file changes nothing that was loaded, and says on which line.
TEST_F(DsaCaseSet, ADamagedFileIsRefusedWithItsLineAndLeavesTheLoadedSet) {
  ASSERT_EQ(read(full_set()), 0);
  ASSERT_TRUE(FILE_KIND_LOADED("DSA"));
  const struct {
    const char* why;
    std::string text;
    int line;
  } damaged[] = {{"control character", p("grid.raw") + "\n" + "bad\x01name.ctg\n", 2},
                 {"line of 300 characters", std::string(300, 'a') + "\n", 1}};
  for (const auto& d : damaged) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read(d.text, "damaged.dsa"), 7000) << d.why;
    EXPECT_TRUE(shown("Error(Input): Reading *.DSA file")) << d.why;
    EXPECT_TRUE(shown("Error reading line" + std::string(7 - std::to_string(d.line).size(), ' ') +
                      std::to_string(d.line)))
        << d.why;
    EXPECT_TRUE(FILE_KIND_LOADED("DSA")) << d.why;
    EXPECT_EQ(FILE_KIND_NAME("DSA").trimmed(), p("set.dsa")) << d.why;
    EXPECT_EQ(FILE_KIND_NAME("CTG").trimmed(), p("list.ctg")) << d.why;
  }
}

}  // namespace
}  // namespace kelvora
