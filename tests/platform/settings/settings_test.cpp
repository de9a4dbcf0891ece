// The settings file of the user: program directory, recent files and other values.

#include "platform/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvora::settings {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kelvora_settings_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    file = dir / "conf" / "kelvora.ini";
    SET_SETTINGS_FILE(file);
    SET_APP_DIRECTORY_FOR_RUN({});
  }
  void TearDown() override {
    SET_APP_DIRECTORY_FOR_RUN({});
    fs::remove_all(dir);
  }
  void write_file(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::string read_file() {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
  fs::path file;
};

TEST_F(SettingsTest, ProgramDirectoryFallsBackToTheExecutablesFolder) {
  EXPECT_EQ(APP_DIRECTORY(), fs::canonical("/proc/self/exe").parent_path());
  EXPECT_FALSE(fs::exists(file));  // reading creates nothing
  // A blank-padded value, as the original slots were, counts as empty.
  write_file("[CurrentVersion]\nAppDirectory=     \n");
  EXPECT_EQ(APP_DIRECTORY(), fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(SettingsTest, ProgramDirectoryRoundTripsThroughTheFile) {
  SET_APP_DIRECTORY("/opt/kelvora dir/bin");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(APP_DIRECTORY(), fs::path("/opt/kelvora dir/bin"));
  // Another process reading the same file sees the value.
  SET_SETTINGS_FILE("/nonexistent-kelvora/none.ini");
  EXPECT_EQ(APP_DIRECTORY(), fs::canonical("/proc/self/exe").parent_path());
  SET_SETTINGS_FILE(file);
  EXPECT_EQ(APP_DIRECTORY(), fs::path("/opt/kelvora dir/bin"));
  // A directory for this run only wins and leaves the file alone.
  SET_APP_DIRECTORY_FOR_RUN("/tmp/run-only");
  EXPECT_EQ(APP_DIRECTORY(), fs::path("/tmp/run-only"));
  SET_APP_DIRECTORY_FOR_RUN({});
  EXPECT_EQ(APP_DIRECTORY(), fs::path("/opt/kelvora dir/bin"));
  // No scratch file is left beside the settings.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, RecentListKeepsTheNewestFourNewestFirst) {
  struct Step {
    const char* opened;
    std::vector<std::string> after;
  } steps[] = {
      {"a.ntw", {"a.ntw"}},
      {"b.sav", {"b.sav", "a.ntw"}},
      {"c.raw", {"c.raw", "b.sav", "a.ntw"}},
      {"a.ntw", {"a.ntw", "c.raw", "b.sav"}},                  // moves up from slot 3
      {"d.iee", {"d.iee", "a.ntw", "c.raw", "b.sav"}},
      {"e.pwf", {"e.pwf", "d.iee", "a.ntw", "c.raw"}},         // the fifth drops the oldest
      {"c.raw", {"c.raw", "e.pwf", "d.iee", "a.ntw"}},         // from slot 4
      {"c.raw", {"c.raw", "e.pwf", "d.iee", "a.ntw"}},         // already newest
      {"d.iee   ", {"d.iee", "c.raw", "e.pwf", "a.ntw"}},      // trailing blanks do not count
      {"", {"d.iee", "c.raw", "e.pwf", "a.ntw"}},              // an empty name is not kept
  };
  for (const auto& s : steps) {
    RECENT_FILE_ADD(s.opened);
    EXPECT_EQ(RECENT_FILES(), s.after) << "after opening '" << s.opened << "'";
  }
  const std::string text = read_file();
  EXPECT_NE(text.find("RF1=d.iee\n"), std::string::npos);
  EXPECT_NE(text.find("RF4=a.ntw\n"), std::string::npos);
  EXPECT_NE(text.find("Total Count=4\n"), std::string::npos);
}

TEST_F(SettingsTest, OpeningTheNewestFileWritesNothing) {
  RECENT_FILE_ADD("/data/ieee14.ntw");
  fs::remove(file);
  RECENT_FILE_ADD("/data/ieee14.ntw");  // compared with the value in memory: slot 1
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsTest, RecentListReadsWhatTheFileHolds) {
  // A count that is not one of 0..4 is refused, and the four slots are read.
  struct Case {
    const char* file_text;
    std::vector<std::string> files;
    bool refused;
  } cases[] = {
      {"[Recent File List]\nRF1=x\nRF2=y\n", {}, false},                          // no count: nothing
      {"[Recent File List]\nTotal Count=2\nRF1=x\nRF2=y\nRF3=z\n", {"x", "y"}, false},
      {"[Recent File List]\nTotal Count=9\nRF1=1\nRF2=2\nRF3=3\nRF4=4\nRF5=5\n", {"1", "2", "3", "4"}, true},
      // A blank slot between names keeps the later names in their slots.
      {"[Recent File List]\nTotal Count=4\nRF1=p   \nRF2=\nRF3=q\n", {"p", "", "q"}, false},
      {"[Recent File List]\nTotal Count=lots\nRF1=x\n", {"x"}, true},
      {"[Recent File List]\nTotal Count=2x\nRF1=x\nRF2=y\nRF3=z\n", {"x", "y", "z"}, true},
      {"[Recent File List]\nTotal Count=-1\nRF1=x\n", {"x"}, true},
      {"garbage line\n[Recent File List]\nTotal Count=1\nRF1=C:\\\\cases\\\\a.ntw\n", {"C:\\cases\\a.ntw"}, false},
  };
  for (const auto& c : cases) {
    write_file(c.file_text);
    std::string refusal;
    EXPECT_EQ(RECENT_FILES(&refusal), c.files) << c.file_text;
    EXPECT_EQ(!refusal.empty(), c.refused) << c.file_text << refusal;
    if (c.refused) {
      EXPECT_NE(refusal.find("Total Count"), std::string::npos) << refusal;
    }
  }
}

TEST_F(SettingsTest, OtherValuesSurviveAndAwkwardTextsRoundTrip) {
  write_file("; kept by the user\n[FTP]\nKey=abc\n");
  const std::string awkward = "line one\nline two\\end\r=x ";
  SET_SETTING_VALUE("Odd", "Text", awkward);
  RECENT_FILE_ADD("/cases/with = sign.ntw");
  SET_APP_DIRECTORY("/opt/k");
  bool found = false;
  EXPECT_EQ(SETTING_VALUE("FTP", "Key", found), "abc");
  EXPECT_TRUE(found);
  EXPECT_EQ(SETTING_VALUE("Odd", "Text", found), awkward);
  EXPECT_EQ(RECENT_FILES(), (std::vector<std::string>{"/cases/with = sign.ntw"}));
  SETTING_VALUE("Odd", "Missing", found);
  EXPECT_FALSE(found);
  // Names that would not read back are refused.
  for (const char* key : {"a=b", "two\nlines", " padded", "[x"}) {
    SET_SETTING_VALUE("Odd", key, "v");
    SETTING_VALUE("Odd", key, found);
    EXPECT_FALSE(found) << key;
  }
}

TEST_F(SettingsTest, UnwritableFileKeepsValuesForTheRun) {
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "not a directory";
  SET_SETTINGS_FILE(dir / "plain" / "kelvora.ini");
  RECENT_FILE_ADD("a.ntw");
  SET_APP_DIRECTORY("/opt/k");
  EXPECT_EQ(RECENT_FILES(), (std::vector<std::string>{"a.ntw"}));
  EXPECT_EQ(APP_DIRECTORY(), fs::path("/opt/k"));
}

// Adding a recent file rewrites the settings file: its permissions and every
// value it did not change stay, and a file that cannot be read or may not be
// written is left as it is, with a message.
TEST_F(SettingsTest, ARewriteKeepsPermissionsAndValuesAndLeavesAProtectedFileAlone) {
  const std::string kept_text =
      "[CurrentVersion]\nAppDirectory=/opt/kelvora\n[FTP]\nPasswordKey=k3y\nTimeoutSeconds=30\n";
  struct Case {
    const char* name;
    mode_t mode;
    bool rewritten;
  } cases[] = {
      {"private", 0600, true},
      {"group", 0640, true},
      {"read-only", 0400, false},
      {"unreadable", 0200, false},
      {"nothing", 0000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    SET_SETTINGS_FILE(file);  // nothing of the last case kept in memory
    write_file(kept_text);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    (void)SETTINGS_PROBLEM();
    RECENT_FILE_ADD("/data/a.ntw");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (!c.rewritten) {
      // What could not be written stays for the rest of the run.
      EXPECT_EQ(RECENT_FILES(), (std::vector<std::string>{"/data/a.ntw"}));
      SET_SETTING_VALUE("FTP", "TimeoutSeconds", "45");
      bool found = false;
      EXPECT_EQ(SETTING_VALUE("FTP", "TimeoutSeconds", found), "45");
    }
    ::chmod(file.c_str(), 0600);
    const std::string now = read_file();
    if (c.rewritten) {
      EXPECT_NE(now.find("AppDirectory=/opt/kelvora\n"), std::string::npos) << now;
      EXPECT_NE(now.find("PasswordKey=k3y\n"), std::string::npos) << now;
      EXPECT_NE(now.find("TimeoutSeconds=30\n"), std::string::npos) << now;
      EXPECT_NE(now.find("RF1=/data/a.ntw\n"), std::string::npos) << now;
      EXPECT_EQ(SETTINGS_PROBLEM(), "");
    } else {
      EXPECT_EQ(now, kept_text);
      const std::string problem = SETTINGS_PROBLEM();
      EXPECT_NE(problem.find(file.string()), std::string::npos) << problem;
      EXPECT_NE(problem.find("left as it is"), std::string::npos) << problem;
    }
    // No scratch file is left beside the settings.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
  }
  // A new settings file is readable by its owner only: it may come to hold the key.
  fs::remove_all(file.parent_path());
  RECENT_FILE_ADD("/data/b.ntw");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(SettingsTest, DefaultFileFollowsTheEnvironment) {
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  } saved[] = {{"KELVORA_SETTINGS_FILE", false, {}}, {"XDG_CONFIG_HOME", false, {}}, {"HOME", false, {}}};
  for (auto& s : saved) {
    const char* v = std::getenv(s.name);
    s.had = v != nullptr;
    if (v) s.value = v;
  }
  auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  struct Case {
    const char* settings;
    const char* xdg;
    const char* home;
    fs::path expected;
  } cases[] = {
      {"/etc/k.ini", "/xdg", "/home/u", "/etc/k.ini"},
      {nullptr, "/xdg", "/home/u", "/xdg/kelvora/kelvora.ini"},
      {"", "relative/xdg", "/home/u", "/home/u/.config/kelvora/kelvora.ini"},  // XDG must be absolute
      {nullptr, nullptr, "/home/u", "/home/u/.config/kelvora/kelvora.ini"},
      {nullptr, nullptr, nullptr, fs::path()},                                  // memory only
  };
  for (const auto& c : cases) {
    set("KELVORA_SETTINGS_FILE", c.settings);
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(DEFAULT_SETTINGS_FILE(), c.expected);
  }
  for (const auto& s : saved) set(s.name, s.had ? s.value.c_str() : nullptr);

  SET_SETTINGS_FILE({});
  EXPECT_EQ(SETTINGS_FILE(), fs::path());
  RECENT_FILE_ADD("memory.ntw");
  EXPECT_EQ(RECENT_FILES(), (std::vector<std::string>{"memory.ntw"}));
}

}  // namespace
}  // namespace kelvora::settings
