// FTP download of case files against a real FTP server on 127.0.0.1, the
// settings lines of the case-set file, the password file and the FTP
// command's dialog.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/run_flags.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "network/bus/bus.h"
#include "platform/ftp/ftp_client.h"
#include "platform/settings/settings.h"
#include "platform/ui/headless.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "services/ftp/ftp.h"
#include "services/prm_file.h"

extern char** environ;

namespace kelvora::filestest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "planner";
constexpr const char* kPassword = "s3cret-Pw";
constexpr const char* kPython = "/usr/bin/python3";

std::string all_lines() {
  std::string s;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) s += l + "\n";
  return s;
}

int run_and_wait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int wst = 0;
  waitpid(pid, &wst, 0);
  return WIFEXITED(wst) ? WEXITSTATUS(wst) : -1;
}

bool server_available() {
  static const bool ok = run_and_wait({kPython, "-c", "import pyftpdlib"}) == 0;
  return ok;
}

// The test server over a folder, killed when the object goes.
class FtpServer {
 public:
  FtpServer(const fs::path& root, std::vector<std::string> flags) {
    const std::string script = std::string(KELVORA_TEST_FIXTURES) + "/ftp/ftp_server.py";
    std::vector<std::string> args = {kPython, script, root.string(), kUser, kPassword};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, kPython, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
      char buf[64];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~FtpServer() { kill(); }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool up() const { return pid_ > 0 && port_ > 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

void set_time(const fs::path& p, int year) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  const std::time_t t = ::timegm(&tm);
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A settings file of the test's own for as long as it lives: the servers
// that stored passwords are for are kept there, and suites run side by side.
class OwnSettingsFile {
 public:
  OwnSettingsFile() : old_(settings::SETTINGS_FILE()) {
    file_ = temp_path("ftp_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      ".ini");
    fs::remove(file_);
    settings::SET_SETTINGS_FILE(file_);
  }
  ~OwnSettingsFile() {
    settings::SET_SETTINGS_FILE(old_);
    std::error_code ec;
    fs::remove(file_, ec);
  }

 private:
  fs::path old_, file_;
};

class FtpDownload : public ::testing::Test {
 protected:
  OwnSettingsFile settings_file_;
  void SetUp() override {
    if (!server_available()) GTEST_SKIP() << "pyftpdlib is not installed for " << kPython;
    root_ = temp_path("ftp_root_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    local_ = temp_path("ftp_local_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::remove_all(local_);
    fs::create_directories(root_ / "cases");
    fs::create_directories(local_);
    const std::string data = KELVORA_TEST_DATA;
    fs::copy_file(data + "/ieee14cdf.iee", root_ / "cases" / "old_case.iee");
    fs::copy_file(data + "/ieee30cdf.iee", root_ / "cases" / "new_case.iee");
    spill(root_ / "cases" / "notes.txt", "not a case\n");
    set_time(root_ / "cases" / "old_case.iee", 2001);
    set_time(root_ / "cases" / "new_case.iee", 2020);
    set_time(root_ / "cases" / "notes.txt", 2024);
    settings::SET_SETTING_VALUE("FTP", "TimeoutSeconds", "4");
    PRM_SET_DEFAULTS();
    // The user's case that every failure must leave as it was.
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(data + "/ieee14cdf.iee", network_read, true), 0);
    ASSERT_EQ(BUS_COUNT(), 14);
    kept_local_ = local_ / "keep.iee";
    spill(kept_local_, "the previous download\n");
    before_ = listing(local_);
    ui::MSGWIN_CLEAR();
    RUN_STOP_FLAG.store(L_FALSE);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::remove_all(local_, ec);
  }

  int sync(const FtpServer& server, const std::string& password, const std::string& dir, const std::string& tpl,
           const fs::path& target) {
    return FTP_SYNC_DIRECTORY(server.address(), kUser, password, dir, tpl, target.string());
  }

  // What every failure must leave: the loaded case, the local folder, and no
  // password in any line.
  void expect_nothing_changed() {
    EXPECT_EQ(BUS_COUNT(), 14);
    EXPECT_EQ(listing(local_), before_);
    EXPECT_EQ(slurp(kept_local_), "the previous download\n");
    EXPECT_EQ(all_lines().find(kPassword), std::string::npos);
  }

  // A download of the files matching tpl from a server started with flag,
  // the FTP setting key set to value for it: it fails with message and
  // leaves everything as it was.
  void expect_download_refused(const char* flag, const char* key, const char* value, const char* tpl,
                               const std::string& message) {
    FtpServer server(root_, {flag});
    ASSERT_TRUE(server.up());
    settings::SET_SETTING_VALUE("FTP", key, value);
    const int rc = sync(server, kPassword, "cases", tpl, kept_local_);
    settings::SET_SETTING_VALUE("FTP", key, "");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(all_lines().find(message), std::string::npos) << all_lines();
    expect_nothing_changed();
  }

  fs::path root_, local_, kept_local_;
  std::set<std::string> before_;
};

TEST_F(FtpDownload, NewestMatchingFileIsDownloadedOpenedAndSolved) {
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  FtpRecord& r = FTP[1];
  r.SERVER = server.address();
  r.USERNAME = kUser;
  r.PASSWORD = kPassword;
  r.DIRECTORY = "cases";
  r.FILE_TEMPLATE = "*.IEE";  // letter case does not count in a template
  r.LOCAL_NAME = (local_ / "fetched.iee").string();
  FTP_PASSWORD_BIND(1);  // typed for this server
  FTP_ENABLED_FLAG.store(L_TRUE);
  FTP_OPEN_AFTER_FLAG = L_TRUE;
  FTP_TRANSFER_RUN();
  const std::string lines = all_lines();
  EXPECT_NE(lines.find("FTP Session opened..."), std::string::npos) << lines;
  EXPECT_NE(lines.find("Current Directory:"), std::string::npos) << lines;
  EXPECT_NE(lines.find("  /cases"), std::string::npos) << lines;
  EXPECT_NE(lines.find("File copyied: new_case.iee"), std::string::npos) << lines;
  EXPECT_NE(lines.find("File Date: 15/ 6/2020  12: 0"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(kPassword), std::string::npos);
  EXPECT_EQ(slurp(local_ / "fetched.iee"), slurp(root_ / "cases" / "new_case.iee"));
  // Only the downloaded file is new in the folder: no work file is left.
  std::set<std::string> after = before_;
  after.insert("fetched.iee");
  EXPECT_EQ(listing(local_), after);
  // Opened as the current case and solved.
  EXPECT_EQ(BUS_COUNT(), 30);
  int status = 1;
  PF_RUN_QUIET(status);
  EXPECT_EQ(status, 0);
  FTP_OPEN_AFTER_FLAG = L_FALSE;
  FTP_ENABLED_FLAG.store(L_FALSE);
}

TEST_F(FtpDownload, FailuresSayWhyAndLeaveTheCaseAndTheFolderAsTheyWere) {
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  struct Case {
    const char* what;
    std::string password, dir, tpl;
    const char* message;
  };
  const Case cases[] = {
      {"wrong password", "wrong", "cases", "*.iee", "Error(FTP): InternetConnect error =   530"},
      {"absent folder", kPassword, "nosuch", "*.iee", "Error(FTP): Cannot set directory to nosuch"},
      {"nothing matches", kPassword, "cases", "*.raw", "Error(FTP): No file matching template found"},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(sync(server, c.password, c.dir, c.tpl, kept_local_), 1) << c.what;
    const std::string lines = all_lines();
    EXPECT_NE(lines.find(c.message), std::string::npos) << c.what << "\n" << lines;
    // Each failure is one error line: the login's says its code and no more.
    std::size_t errors = 0;
    for (std::size_t at = lines.find("Error(FTP)"); at != std::string::npos; at = lines.find("Error(FTP)", at + 1))
      ++errors;
    EXPECT_EQ(errors, 1u) << c.what << "\n" << lines;
    expect_nothing_changed();
  }
}

// Whatever the server lists for the template takes part, a directory too;
// the server gives no time for a directory, so any file with a time is
// newer. A directory that wins cannot be downloaded: the transfer fails,
// told by the result alone (no line of its own).
TEST_F(FtpDownload, ListedDirectoriesTakePartAsOlderThanAnyFile) {
  fs::create_directories(root_ / "cases" / "zz_folder.iee");
  fs::create_directories(root_ / "cases" / "aa_folder.iee");
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  struct Case {
    const char* tpl;
    int result;
    const char* said;
  };
  const Case cases[] = {
      // Only directories match: one of them is the newest entry.
      {"*folder.iee", 1, "  /cases"},
      // Files and directories: the newest file wins.
      {"*.iee", 0, "File copyied: new_case.iee"},
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    const fs::path target = local_ / "fetched.iee";
    EXPECT_EQ(sync(server, kPassword, "cases", c.tpl, target), c.result) << c.tpl;
    const std::string lines = all_lines();
    EXPECT_NE(lines.find(c.said), std::string::npos) << c.tpl << "\n" << lines;
    EXPECT_EQ(lines.find("Error(FTP): No file matching template found"), std::string::npos) << c.tpl << "\n"
                                                                                           << lines;
    EXPECT_EQ(lines.find("Download of"), std::string::npos) << c.tpl << "\n" << lines;
    if (c.result == 0) {
      EXPECT_EQ(slurp(target), slurp(root_ / "cases" / "new_case.iee"));
      fs::remove(target);
    }
    expect_nothing_changed();
  }
}

// A download the server fails is told by the result and the FTP command's
// "FTP failed", with no line of its own.
TEST_F(FtpDownload, ServerKilledMidTransferLeavesNoFileBehind) {
  // A case large enough to take seconds at the server's throttled rate.
  std::string big(512 * 1024, 'x');
  spill(root_ / "cases" / "huge_case.iee", big);
  set_time(root_ / "cases" / "huge_case.iee", 2025);
  FtpServer server(root_, {"--slow"});
  ASSERT_TRUE(server.up());
  std::thread killer([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.kill();
  });
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = sync(server, kPassword, "cases", "*.iee", kept_local_);
  killer.join();
  EXPECT_EQ(rc, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_NE(all_lines().find("  /cases"), std::string::npos) << all_lines();
  EXPECT_EQ(all_lines().find("Download of"), std::string::npos) << all_lines();
  EXPECT_EQ(all_lines().find("File copyied"), std::string::npos) << all_lines();
  expect_nothing_changed();
}

// A server that trickles 2 bytes a second is given up once the transfer has
// stayed below the floor rate for the time-out, saying so; the folder is as
// it was (no work file left). A lower floor set by the user is kept to: the
// same trickle then brings a small file whole.
TEST_F(FtpDownload, TrickleBelowTheFloorRateIsGivenUpAndSaid) {
  spill(root_ / "cases" / "trickled.iee", std::string(4096, 'x'));
  set_time(root_ / "cases" / "trickled.iee", 2025);
  FtpServer server(root_, {"--trickle"});
  ASSERT_TRUE(server.up());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(sync(server, kPassword, "cases", "*.iee", kept_local_), 1);
  // The time-out is 4 s: well within 30 s on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  EXPECT_NE(all_lines().find("Error(FTP): Download of trickled.iee failed: given up below the floor rate: fewer "
                             "than 1024 bytes a second for 4 s"),
            std::string::npos)
      << all_lines();
  expect_nothing_changed();

  fs::remove(root_ / "cases" / "trickled.iee");
  spill(root_ / "cases" / "tiny.iee", "abcdefgh\n");
  set_time(root_ / "cases" / "tiny.iee", 2025);
  settings::SET_SETTING_VALUE("FTP", "FloorBytesPerSecond", "1");
  ui::MSGWIN_CLEAR();
  const fs::path tiny = local_ / "tiny.iee";
  EXPECT_EQ(FTP_SYNC_DIRECTORY(server.address(), kUser, kPassword, "cases", "tiny.iee", tiny.string()), 0)
      << all_lines();
  settings::SET_SETTING_VALUE("FTP", "FloorBytesPerSecond", "");
  EXPECT_EQ(slurp(tiny), "abcdefgh\n");
}

// A server that sends far more than the bound (here a setting of 1 MiB) is
// stopped there: the work file goes, the local file stays as it was, and
// the message says why.
TEST_F(FtpDownload, ADownloadStopsAtItsSizeBoundAndSaysWhy) {
  spill(root_ / "cases" / "endless.iee", "small on the disk\n");
  set_time(root_ / "cases" / "endless.iee", 2025);
  expect_download_refused("--endless", "MaxBytes", "1048576", "endless.iee",
                          "Error(FTP): Download of endless.iee failed: the file is larger than 1048576 bytes; "
                          "stopped there");
}

// Each listed name's time is asked of the server, and this one answers each
// just inside the time-out (1.5 s of 4): the whole download has a deadline
// (here 3 s) that those questions count against, and ends there, saying so.
TEST_F(FtpDownload, TheTimeQueriesCountAgainstTheWholeDownloadsDeadline) {
  for (int i = 1; i <= 4; ++i) {
    const fs::path p = root_ / "cases" / ("more_" + std::to_string(i) + ".iee");
    spill(p, "a case\n");
    set_time(p, 2002 + i);
  }
  // Said whichever request the deadline cut short (on a slow machine it may
  // even be the listing).
  expect_download_refused("--slow-time", "DeadlineSeconds", "3", "*.iee", "the download's deadline of 3 s has passed");
}

// A server whose size reply disagrees with what it then sends (a file that
// grew or shrank between the two, or a server that misstates it): the
// download fails either way, the local file stays as it was, the error says
// why, and no "File copyied" is written.
TEST_F(FtpDownload, ALengthOtherThanTheSizeReplyIsAFailedDownload) {
  spill(root_ / "cases" / "grown.iee", std::string(270000, 'g'));
  set_time(root_ / "cases" / "grown.iee", 2025);
  const struct {
    const char* flag;
    const char* message;
  } cases[] = {
      {"--size-small", "Error(FTP): Download of grown.iee failed: 270000 bytes arrived where the server's size reply "
                       "said 10"},
      {"--size-large", "Error(FTP): Download of grown.iee failed: 270000 bytes arrived where the server's size reply "
                       "said 370000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    FtpServer server(root_, {c.flag});
    ASSERT_TRUE(server.up());
    ui::MSGWIN_CLEAR();
    FTP_SETTINGS_INIT();
    FTP[1].SERVER = server.address();
    FTP[1].USERNAME = kUser;
    FTP[1].PASSWORD = kPassword;
    FTP[1].DIRECTORY = "cases";
    FTP[1].FILE_TEMPLATE = "grown.iee";
    FTP[1].LOCAL_NAME = kept_local_.string();
    FTP_PASSWORD_BIND(1);
    FTP_ENABLED_FLAG.store(L_TRUE);
    FTP_TRANSFER_RUN();
    FTP_ENABLED_FLAG.store(L_FALSE);
    const std::string lines = all_lines();
    EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
    EXPECT_NE(lines.find("Error(FTP): FTP failed"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("File copyied"), std::string::npos) << lines;
    expect_nothing_changed();
  }
  FTP_SETTINGS_INIT();
}

// A listing that fails once the directory is current says that the listing
// failed and why, never that the directory could not be set.
TEST_F(FtpDownload, AListingTooLongOrTooSlowSaysTheListingFailed) {
  const struct {
    const char* flag;
    const char* message;
  } cases[] = {
      {"--long-listing", "Error(FTP): Cannot list directory /cases: the listing is longer than 67108864 bytes; "
                         "stopped there"},
      {"--slow-listing", "Error(FTP): Cannot list directory /cases: given up below the floor rate: fewer than 1024 "
                         "bytes a second for 4 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    FtpServer server(root_, {c.flag});
    ASSERT_TRUE(server.up());
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(sync(server, kPassword, "cases", "*.iee", kept_local_), 1);
    const std::string lines = all_lines();
    EXPECT_NE(lines.find("Directory found..."), std::string::npos) << lines;
    EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Cannot set directory"), std::string::npos) << lines;
    expect_nothing_changed();
  }
}

// A timeout or floor rate that is no usable number is said, and the
// download goes on under the default.
TEST_F(FtpDownload, SettingsThatAreNoUsableNumberAreSaidAndTheDefaultsServe) {
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  settings::SET_SETTING_VALUE("FTP", "TimeoutSeconds", "4s");
  settings::SET_SETTING_VALUE("FTP", "FloorBytesPerSecond", "1e308");
  const fs::path target = local_ / "fetched.iee";
  EXPECT_EQ(sync(server, kPassword, "cases", "new_case.iee", target), 0) << all_lines();
  settings::SET_SETTING_VALUE("FTP", "FloorBytesPerSecond", "");
  const std::string lines = all_lines();
  EXPECT_NE(lines.find("Warning(FTP): TimeoutSeconds \"4s\" refused, 30 used: not a whole number of seconds from 1 "
                       "to 3600"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Warning(FTP): FloorBytesPerSecond \"1e308\" refused, 1024 used: not a whole number of "
                       "bytes a second from 1 to 1073741824"),
            std::string::npos)
      << lines;
  EXPECT_EQ(slurp(target), slurp(root_ / "cases" / "new_case.iee"));
}

// The work file a killed download left (its process gone, not written for a
// minute) is removed by the next download into the folder; one of a
// download still running elsewhere is left alone.
TEST_F(FtpDownload, WorkFileOfAKilledDownloadIsRemovedByTheNextOne) {
  // A process that has ended: a child reaped at once.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const fs::path stale = local_ / ("new_case.iee.kelvora-" + std::to_string(gone) + "-1.part");
  const fs::path live = local_ / ("new_case.iee.kelvora-" + std::to_string(::getppid()) + "-1.part");
  spill(stale, "half a case");
  spill(live, "a download under way");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(stale, old_time);
  fs::last_write_time(live, old_time);
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  const fs::path target = local_ / "new_case.iee";
  ASSERT_EQ(sync(server, kPassword, "cases", "*.iee", target), 0) << all_lines();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  std::set<std::string> expected = before_;
  expected.insert(target.filename().string());
  expected.insert(live.filename().string());
  EXPECT_EQ(listing(local_), expected);
}

TEST_F(FtpDownload, HostileNamesFromTheServerAreNeverAskedFor) {
  FtpServer server(root_, {"--hostile"});
  ASSERT_TRUE(server.up());
  EXPECT_EQ(sync(server, kPassword, "cases", "*.iee", local_ / "evil.iee"), 1);
  const std::string lines = all_lines();
  EXPECT_NE(lines.find("Warning(FTP): Listed name skipped: ../evil.iee"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Warning(FTP): Listed name skipped: bad name.iee"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Error(FTP): No file matching template found"), std::string::npos) << lines;
  EXPECT_FALSE(fs::exists(local_.parent_path() / "evil.iee"));
  expect_nothing_changed();
}

TEST_F(FtpDownload, StopBeforeTheListingEndsWithNothingDownloaded) {
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  RUN_STOP_FLAG.store(L_TRUE);
  EXPECT_EQ(sync(server, kPassword, "cases", "*.iee", kept_local_), 1);
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  expect_nothing_changed();
}

TEST_F(FtpDownload, SecondTrialIsTriedWhenTheFirstFails) {
  FtpServer server(root_, {});
  ASSERT_TRUE(server.up());
  FTP_SETTINGS_INIT();
  FTP[1].SERVER = server.address();
  FTP[1].USERNAME = kUser;
  FTP[1].PASSWORD = "wrong";
  FTP[1].DIRECTORY = "cases";
  FTP[1].FILE_TEMPLATE = "*.iee";
  FTP[1].LOCAL_NAME = (local_ / "first.iee").string();
  FTP[2] = FTP[1];
  FTP[2].PASSWORD = kPassword;
  FTP[2].LOCAL_NAME = (local_ / "second.iee").string();
  FTP_PASSWORD_BIND(1);
  FTP_PASSWORD_BIND(2);
  int status = 1;
  FTP_FETCH_CASE_FILES(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FTP_FETCHED_KIND.str(), "IEE");
  EXPECT_FALSE(fs::exists(local_ / "first.iee"));
  EXPECT_EQ(slurp(local_ / "second.iee"), slurp(root_ / "cases" / "new_case.iee"));
  EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), (local_ / "second.iee").string());
  FTP_SETTINGS_INIT();
}

// A stored password goes only to the server (host and port) it was stored
// for. A case set whose FTP lines name another server fails that trial with
// a message before any connection, though that server would take the
// password; naming the password's own server again, it downloads. A
// password file that no server setting matches (an older one) sends its
// password nowhere.
TEST_F(FtpDownload, AStoredPasswordGoesOnlyToTheServerItWasStoredFor) {
  FtpServer own(root_, {});
  FtpServer other(root_, {});
  ASSERT_TRUE(own.up());
  ASSERT_TRUE(other.up());
  const fs::path psw = local_.parent_path() / "ftp_bound.psw";
  FTP_SETTINGS_INIT();
  FTP[1].SERVER = own.address();
  FTP[1].PASSWORD = kPassword;
  FTP[2] = FTP[1];
  FTP_PASSWORD_BIND(1);
  FTP_PASSWORD_BIND(2);
  int st = 1;
  FTP_PASSWORD_FILE_WRITE(psw, st);
  ASSERT_EQ(st, 0);
  auto new_session_with_case_set = [&](const std::string& server) {
    FTP_SETTINGS_INIT();
    int rs = 1;
    FTP_PASSWORD_FILE_READ(psw, rs);
    ASSERT_EQ(rs, 0);
    // Both trials named by the case set.
    for (const char* n : {"1", "2"}) {
      for (const std::string& line : {"FTPSERV" + std::string(n) + "=" + server, "FTPUSER" + std::string(n) + "=" + kUser,
                                      "FTPDIRE" + std::string(n) + "=cases", "FTPTEMP" + std::string(n) + "=*.iee"})
        FTP_PARSE_SETTING(line.substr(0, 8), line, 256);
    }
    FTP_LOCAL_NAME_SET(kept_local_.string());
    ui::MSGWIN_CLEAR();
  };
  new_session_with_case_set(other.address());
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), kPassword);  // read from the file
  int status = 0;
  FTP_FETCH_CASE_FILES(status);
  EXPECT_EQ(status, 1);
  std::string lines = all_lines();
  EXPECT_NE(lines.find("Error(FTP): The password of the 1st Trial is for " + own.address() + ", not for " +
                       other.address() + ": it is not sent."),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("Internet session opened..."), std::string::npos) << lines;  // no connection at all
  expect_nothing_changed();

  new_session_with_case_set(own.address());
  FTP_LOCAL_NAME_SET((local_ / "fetched.iee").string());
  FTP_FETCH_CASE_FILES(status);
  EXPECT_EQ(status, 0) << all_lines();
  EXPECT_EQ(slurp(local_ / "fetched.iee"), slurp(root_ / "cases" / "new_case.iee"));

  // The same password file with no server setting beside it.
  settings::SET_SETTING_VALUE("FTP", "PasswordServer1", "");
  settings::SET_SETTING_VALUE("FTP", "PasswordServer2", "");
  new_session_with_case_set(own.address());
  FTP_FETCH_CASE_FILES(status);
  EXPECT_EQ(status, 1);
  lines = all_lines();
  EXPECT_NE(lines.find("Error(FTP): The password of the 1st Trial was stored for no server, not for " +
                       own.address() + ": it is not sent."),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Error(FTP): The password of the 2nd Trial was stored for no server"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("Internet session opened..."), std::string::npos) << lines;
  fs::remove(psw);
  FTP_SETTINGS_INIT();
}

// Stop pressed while a request waits on the server (here a listener that
// takes the connection and never greets) cuts the request off, and the
// download ends as Stop ends it between the steps: result 1, the flag
// cleared, and no line reporting the request as failed.
TEST(FtpStop, StopDuringTheLoginEndsWithoutAFailureLine) {
  OwnSettingsFile settings_file;
  settings::SET_SETTING_VALUE("FTP", "TimeoutSeconds", "30");
  PRM_SET_DEFAULTS();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string server = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const fs::path target = temp_path("ftp_stop_login.iee");
  fs::remove(target);
  ui::MSGWIN_CLEAR();
  RUN_STOP_FLAG.store(L_FALSE);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RUN_STOP_FLAG.store(L_TRUE);
  });
  const int r = FTP_SYNC_DIRECTORY(server, kUser, kPassword, "cases", "*.iee", target.string());
  stopper.join();
  ::close(fd);
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(IS_TRUE(RUN_STOP_FLAG.load()));
  EXPECT_EQ(all_lines().find("InternetConnect error"), std::string::npos) << all_lines();
  EXPECT_EQ(all_lines().find("Error(FTP)"), std::string::npos) << all_lines();
  EXPECT_FALSE(fs::exists(target));
}

TEST(FtpSettings, AServerIsItsHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {{" Host.Example ", "host.example:21"},
                                                       {"host.example:21", "host.example:21"},
                                                       {"host.example:2121", "host.example:2121"},
                                                       {"[::1]", "[::1]:21"},
                                                       {"[::1]:990", "[::1]:990"},
                                                       {"", ""}};
  for (const auto& [given, key] : cases) EXPECT_EQ(FTP_SERVER_KEY(given), key) << given;
}

TEST(FtpClient, TemplatesAndListedNames) {
  struct Match {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Match matches[] = {{"*.sav", "CASE.SAV", true},  {"case??.raw", "case01.raw", true},
                           {"case??.raw", "case1.raw", false}, {"*", "", true},
                           {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},
                           {"*.iee", "x.iee.bak", false}};
  for (const Match& m : matches) EXPECT_EQ(ftp::TEMPLATE_MATCHES(m.pattern, m.name), m.matches) << m.pattern << " " << m.name;
  for (const char* bad : {"../x.sav", "a/b.sav", "a\\b.sav", "..", "", "x\ny.sav", "/etc/passwd", "c:x.sav"}) {
    EXPECT_FALSE(ftp::Session::safe_remote_name(bad)) << bad;
  }
  EXPECT_TRUE(ftp::Session::safe_remote_name("case 2026-12-14.sav"));
}

TEST(FtpClient, ServerTextThatIsNoHostIsRefusedBeforeAnyConnection) {
  ftp::Session s;
  ftp::Error e;
  ASSERT_TRUE(s.open({}, e)) << e.text;
  for (const char* bad : {"user@host", "host/path", "host:port", "host:123456", "", "host?x", "[zz]:21"}) {
    EXPECT_FALSE(s.connect(bad, "u", "p", e)) << bad;
    EXPECT_EQ(e.code, 3) << bad;
  }
}

// ---- settings lines of the case-set file -----------------------------------

TEST(FtpSettings, CaseSetLinesSetTheFieldsTheirKeysName) {
  FTP_SETTINGS_INIT();
  auto parse = [](const std::string& line) {
    std::string key = line.substr(0, 8);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FTP_PARSE_SETTING(key, line, 256);
  };
  parse("ftpserv2 = host  ");
  EXPECT_EQ(FTP[2].SERVER.trimmed(), "host");
  EXPECT_TRUE(FTP[1].SERVER.blank());
  parse("FTPUSER1=someone");
  parse("FTPUSER1=");
  EXPECT_TRUE(FTP[1].USERNAME.blank());
  parse("FTPDIRE1= /cases/Today ");
  EXPECT_EQ(FTP[1].DIRECTORY.trimmed(), "/cases/Today");
  parse("FTPTEMP3=*.sav");
  EXPECT_TRUE(FTP[1].FILE_TEMPLATE.blank());
  EXPECT_TRUE(FTP[2].FILE_TEMPLATE.blank());
  FTP[1].PASSWORD = "kept";
  parse("FTPPASS1=stolen");
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "kept");
  parse("FTPSERV1=a.very.long.server.name.example");
  EXPECT_EQ(FTP[1].SERVER.trimmed(), "a.very.long.server.n");
  parse("FTPTEMP1 no equals sign");
  EXPECT_TRUE(FTP[1].FILE_TEMPLATE.blank());
  FTP_LOCAL_NAME_SET("base.sav");
  EXPECT_EQ(FTP[2].LOCAL_NAME.trimmed(), "base.sav");
  EXPECT_EQ(FText<256>(FTP_LOCAL_NAME_GET()).trimmed(), "base.sav");
  FTP_SETTINGS_INIT();
}

TEST(FtpSettings, NewestSharedFileIsFoundWithoutAShell) {
  const fs::path share = temp_path("ftp_share");
  fs::remove_all(share);
  fs::create_directories(share / "cases" / "older");
  spill(share / "cases" / "older" / "a.sav", "a");
  spill(share / "cases" / "b.sav", "b");
  spill(share / "cases" / "c.raw", "c");
  spill(share / "cases" / "d; rm -rf x.sav", "d");
  set_time(share / "cases" / "older" / "a.sav", 2024);
  set_time(share / "cases" / "b.sav", 2020);
  set_time(share / "cases" / "c.raw", 2026);
  set_time(share / "cases" / "d; rm -rf x.sav", 2010);
  FTP_SETTINGS_INIT();
  // The server field is a short name: the share is reached from the folder above it.
  const fs::path old = fs::current_path();
  fs::current_path(share.parent_path());
  FTP[1].SERVER = "ftp_share";
  FTP[1].DIRECTORY = "cases";
  FTP[1].FILE_TEMPLATE = "*.sav";
  fs::path newest;
  int status = 1;
  // Nothing is walked before Run in the assessment options set a folder.
  ui::MSGWIN_CLEAR();
  FTP_NEWEST_SHARED_FILE(newest, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(all_lines().find("Error(DSA): No public folder was set in the security assessment options"),
            std::string::npos);
  FTP_COPY_SOURCE_CONFIRM();
  FTP_NEWEST_SHARED_FILE(newest, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(newest, fs::path("ftp_share") / "cases" / "older" / "a.sav");
  // A case set naming another folder afterwards: the user's folder is the
  // one walked, and the other is said. A link in the folder to a newer file
  // elsewhere is not followed.
  fs::create_directories(share / "elsewhere");
  spill(share / "elsewhere" / "z.sav", "z");
  set_time(share / "elsewhere" / "z.sav", 2026);
  fs::create_symlink(share / "elsewhere" / "z.sav", share / "cases" / "link.sav");
  ui::MSGWIN_CLEAR();
  FTP[1].DIRECTORY = "elsewhere";
  FTP_NEWEST_SHARED_FILE(newest, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(newest, fs::path("ftp_share") / "cases" / "older" / "a.sav");
  EXPECT_NE(all_lines().find("Warning(DSA): The 1st Trial now names another public folder, which is not used:\n"
                             "  ftp_share/elsewhere/*.sav\n"
                             "The copy is taken from the folder set in the security assessment options:\n"
                             "  ftp_share/cases/*.sav\n"),
            std::string::npos)
      << all_lines();
  FTP[1].DIRECTORY = "missing";
  FTP_COPY_SOURCE_CONFIRM();
  FTP_NEWEST_SHARED_FILE(newest, status);
  EXPECT_EQ(status, 1);
  fs::current_path(old);
  FTP_SETTINGS_INIT();
  fs::remove_all(share);
}

// ---- the password file -----------------------------------------------------

class FtpPasswords : public ::testing::Test {
 protected:
  OwnSettingsFile settings_file_;
  void SetUp() override {
    file_ = temp_path("ftp_passwords.psw");
    fs::remove(file_);
    FTP_SETTINGS_INIT();
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    fs::remove(file_);
    FTP_SETTINGS_INIT();
  }
  fs::path file_;
};

TEST_F(FtpPasswords, RoundTripOwnerOnlyAndNeverInTheClear) {
  FTP[1].PASSWORD = "first-pw";
  FTP[2].PASSWORD = "second pw 12";
  int status = 1;
  FTP_PASSWORD_FILE_WRITE(file_, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string bytes = slurp(file_);
  EXPECT_EQ(bytes.find("first-pw"), std::string::npos);
  EXPECT_EQ(bytes.find("second pw"), std::string::npos);
  FTP[1].PASSWORD = "";
  FTP[2].PASSWORD = "";
  FTP_PASSWORD_FILE_READ(file_, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "first-pw");
  EXPECT_EQ(FTP[2].PASSWORD.trimmed(), "second pw 12");
  // Written again, the same bytes.
  FTP_PASSWORD_FILE_WRITE(file_, status);
  EXPECT_EQ(slurp(file_), bytes);
  EXPECT_EQ(all_lines().find("first-pw"), std::string::npos);
}

TEST_F(FtpPasswords, FileOthersCanReadIsRefusedNamingIt) {
  FTP[1].PASSWORD = "first-pw";
  int status = 1;
  FTP_PASSWORD_FILE_WRITE(file_, status);
  ASSERT_EQ(status, 0);
  fs::permissions(file_, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
  FTP[1].PASSWORD = "kept";
  FTP_PASSWORD_FILE_READ(file_, status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "kept");
  EXPECT_NE(all_lines().find(file_.string()), std::string::npos) << all_lines();
}

// A damaged password file (cut inside a record, emptied, random bytes, a
// long run of zeros, a device) is said to be damaged and not used: every
// password keeps the value it had, none is half read.
TEST_F(FtpPasswords, DamagedFileIsSaidAndNotUsed) {
  FTP[1].PASSWORD = "first-pw";
  FTP[2].PASSWORD = "second-pw";
  int status = 1;
  FTP_PASSWORD_FILE_WRITE(file_, status);
  ASSERT_EQ(status, 0);
  const std::string bytes = slurp(file_);
  std::string noise(4096, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"cut inside the second record", bytes.substr(0, bytes.size() - 6)},
      {"cut inside the first record", bytes.substr(0, 10)},
      {"empty", ""},
      {"random bytes", noise},
      {"50 MB of zeros", std::string(50u << 20, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spill(file_, c.content);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
    ui::MSGWIN_CLEAR();
    FTP[1].PASSWORD = "x";
    FTP[2].PASSWORD = "y";
    FTP_PASSWORD_FILE_READ(file_, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "x");
    EXPECT_EQ(FTP[2].PASSWORD.trimmed(), "y");
    EXPECT_NE(all_lines().find("Error(FTP): Password file " + file_.string() + " is damaged; it was not used"),
              std::string::npos)
        << all_lines();
  }
}

TEST_F(FtpPasswords, ScramblingKeyIsASetting) {
  FTP[1].PASSWORD = "first-pw";
  int status = 1;
  FTP_PASSWORD_FILE_WRITE(file_, status);
  const std::string with_default = slurp(file_);
  settings::SET_SETTING_VALUE("FTP", "PasswordKey", "another key");
  FTP_PASSWORD_FILE_WRITE(file_, status);
  EXPECT_NE(slurp(file_), with_default);
  FTP[1].PASSWORD = "";
  FTP_PASSWORD_FILE_READ(file_, status);
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "first-pw");
  settings::SET_SETTING_VALUE("FTP", "PasswordKey", "");
}

// ---- the FTP command's dialog --------------------------------------------------

class FtpDialog : public ::testing::Test {
 protected:
  OwnSettingsFile settings_file_;
  void SetUp() override {
    dir_ = temp_path("ftp_dialog");
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    fs::remove(FTP_PASSWORD_FILE);
    FTP_SETTINGS_INIT();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ui::BOXES_SHOWN_CLEAR();
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
    FTP_SETTINGS_INIT();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  }
  static void type(ui::Dialog& d, int id, const std::string& text) {
    int s = 0;
    ui::DLG_USER_EDIT(d, id, text, s);
    ASSERT_EQ(s, 0) << id;
  }
  static bool box_says(const std::string& text) {
    for (const ui::BoxRecord& b : ui::BOXES_SHOWN()) {
      if (b.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  fs::path dir_, old_;
};

TEST_F(FtpDialog, RunStoresRecordOneAndThePasswordFile) {
  ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [](ui::Dialog& d) {
    type(d, 1544, " ems.example.org ");
    type(d, 1955, "planner");
    type(d, 1956, "pw-typed");
    type(d, 1957, "/export/cases");
    type(d, 1958, "*.sge");
    type(d, 1959, "today.sge");
    int s = 0;
    ui::DLG_USER_CLICK(d, 1980, s);  // Open File After FTP
    bool enabled = false;
    ui::DLG_GET_ENABLE(d, 1979, enabled, s);
    EXPECT_TRUE(enabled);
    ui::DLG_USER_CLICK(d, 1979, s);
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  FTP_OPTIONS_DIALOG();
  EXPECT_TRUE(IS_TRUE(FTP_ENABLED_FLAG.load()));
  EXPECT_TRUE(IS_TRUE(FTP_OPEN_AFTER_FLAG));
  EXPECT_TRUE(IS_TRUE(FTP_CONVERT_FLAG));
  // The field's text as typed, up to its width: a leading blank stays.
  EXPECT_EQ(FTP[1].SERVER.trimmed(), " ems.example.org");
  EXPECT_EQ(FTP[1].DIRECTORY.trimmed(), "/export/cases");
  EXPECT_EQ(FTP[1].LOCAL_NAME.trimmed(), "today.sge");
  ASSERT_TRUE(fs::exists(FTP_PASSWORD_FILE));
  // The next opening shows the password from the file.
  FTP[1].PASSWORD = "";
  std::string shown;
  ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [&shown](ui::Dialog& d) {
    int s = 0;
    ui::DLG_GET_TEXT(d, 1956, shown, s);
  });
  FTP_OPTIONS_DIALOG();
  EXPECT_EQ(shown, "pw-typed");
  // Texts are shown left-adjusted.
  std::string server;
  ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [&server](ui::Dialog& d) {
    int s = 0;
    ui::DLG_GET_TEXT(d, 1544, server, s);
  });
  FTP_OPTIONS_DIALOG();
  EXPECT_EQ(server, "ems.example.org");
  EXPECT_FALSE(IS_TRUE(FTP_ENABLED_FLAG.load()));  // cancelled: nothing to transfer
  FTP_OPEN_AFTER_FLAG = L_FALSE;
  FTP_CONVERT_FLAG = L_FALSE;
}

// Run needs the server, the user name and the file name; the password, the
// directory and the local name may each be left blank.
TEST_F(FtpDialog, RunNeedsTheServerTheUserAndTheFileNameOnly) {
  struct Case {
    const char* what;
    int blank;  // the field left empty
    bool enabled;
  } cases[] = {{"no server", 1544, false},   {"no user name", 1955, false}, {"no file name", 1958, false},
               {"no password", 1956, true},  {"no directory", 1957, true}, {"no local name", 1959, true}};
  for (const Case& c : cases) {
    ui::BOXES_SHOWN_CLEAR();
    FTP_SETTINGS_INIT();
    static int blank = 0;
    blank = c.blank;
    ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [](ui::Dialog& d) {
      const std::pair<int, const char*> fields[] = {{1544, "ems.example.org"}, {1955, "planner"}, {1956, "pw"},
                                                    {1957, "/export"},         {1958, "*.sge"},   {1959, "today.sge"}};
      for (const auto& [id, text] : fields) type(d, id, id == blank ? "" : text);
      int s = 0;
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    FTP_OPTIONS_DIALOG();
    EXPECT_EQ(IS_TRUE(FTP_ENABLED_FLAG.load()), c.enabled) << c.what;
    EXPECT_EQ(box_says("Error(FTP): Unable to FTP. Information incomplete."), !c.enabled) << c.what;
  }
  FTP_ENABLED_FLAG.store(L_FALSE);
}

TEST_F(FtpDialog, IncompleteInformationIsSaidAndNothingTransfers) {
  ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [](ui::Dialog& d) {
    type(d, 1544, "ems.example.org");
    type(d, 1958, "*.sge");
    type(d, 1959, "today.sge");
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDOK, s);
  });
  FTP_OPTIONS_DIALOG();
  EXPECT_FALSE(IS_TRUE(FTP_ENABLED_FLAG.load()));
  EXPECT_TRUE(box_says("Error(FTP): Unable to FTP. Information incomplete."));
  EXPECT_EQ(FTP[1].SERVER.trimmed(), "ems.example.org");  // stored all the same
  ui::MSGWIN_CLEAR();
  FTP_TRANSFER_RUN();
  EXPECT_TRUE(ui::MSGWIN_LINES_SNAPSHOT().empty());
}

// The dialog shows a stored password only beside the server it was stored
// for. With the server a case set named, the field is blank and that is
// said; Run without typing keeps the password for its own server and the
// transfer does not send it. Typed beside the new server, it goes there.
TEST_F(FtpDialog, AStoredPasswordIsShownAndSentOnlyBesideItsServer) {
  FTP[1].SERVER = "ems.example.org";
  FTP[1].PASSWORD = "pw-stored";
  FTP_PASSWORD_BIND(1);
  int st = 1;
  FTP_PASSWORD_FILE_WRITE(FTP_PASSWORD_FILE, st);
  ASSERT_EQ(st, 0);
  FTP_SETTINGS_INIT();  // a new session
  FTP[1].SERVER = "other.example.net";  // as a case set's FTPSERV1 line leaves it
  FTP[1].USERNAME = "planner";
  FTP[1].FILE_TEMPLATE = "*.sge";
  static std::string shown;
  static const char* typed = nullptr;
  auto open_and_run = [] {
    ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [](ui::Dialog& d) {
      int s = 0;
      ui::DLG_GET_TEXT(d, 1956, shown, s);
      if (typed != nullptr) type(d, 1956, typed);
      ui::DLG_USER_CLICK(d, ui::IDOK, s);
    });
    ui::MSGWIN_CLEAR();
    FTP_OPTIONS_DIALOG();
  };
  open_and_run();
  EXPECT_EQ(shown, "");
  EXPECT_NE(all_lines().find("Warning(FTP): The stored password of the 1st Trial is not for other.example.net:21: "
                             "it is not shown nor sent there"),
            std::string::npos)
      << all_lines();
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "pw-stored");  // kept for its own server
  ASSERT_TRUE(IS_TRUE(FTP_ENABLED_FLAG.load()));
  ui::MSGWIN_CLEAR();
  FTP_TRANSFER_RUN();
  EXPECT_NE(all_lines().find("Error(FTP): The password of the 1st Trial is for ems.example.org:21, not for "
                             "other.example.net:21: it is not sent."),
            std::string::npos)
      << all_lines();
  EXPECT_NE(all_lines().find("Error(FTP): FTP failed"), std::string::npos);
  EXPECT_EQ(all_lines().find("Internet session opened..."), std::string::npos) << all_lines();
  // The file still holds it for its own server: shown there.
  FTP_SETTINGS_INIT();
  FTP[1].SERVER = "ems.example.org";
  open_and_run();
  EXPECT_EQ(shown, "pw-stored");
  // Typed beside the other server: now for that one.
  FTP[1].SERVER = "other.example.net";
  typed = "pw-other";
  open_and_run();
  typed = nullptr;
  EXPECT_EQ(FTP[1].PASSWORD.trimmed(), "pw-other");
  EXPECT_TRUE(FTP_PASSWORD_MAY_SEND(1));
  FTP_ENABLED_FLAG.store(L_FALSE);
  settings::SET_SETTING_VALUE("FTP", "PasswordServer1", "");
}

TEST_F(FtpDialog, CancelKeepsTheRecord) {
  FTP[1].SERVER = "kept.example.org";
  ui::HEADLESS_DIALOG_SCRIPT(FTP_OPTIONS_DIALOG_ID, [](ui::Dialog& d) {
    type(d, 1544, "typed.example.org");
    int s = 0;
    ui::DLG_USER_CLICK(d, ui::IDCANCEL, s);
  });
  FTP_OPTIONS_DIALOG();
  EXPECT_EQ(FTP[1].SERVER.trimmed(), "kept.example.org");
  EXPECT_FALSE(IS_TRUE(FTP_ENABLED_FLAG.load()));
}

}  // namespace
}  // namespace kelvora::filestest
