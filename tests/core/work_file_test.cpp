#include "core/work_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "platform/rt/safe_file.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

class WorkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvora_work_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path put(const std::string& name, bool old) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "partial";
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return p;
  }

  // The id of a process that has ended.
  static long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int st = 0;
    ::waitpid(child, &st, 0);
    return child;
  }

  fs::path dir_;
};

TEST_F(WorkFiles, EachSaveHasItsOwnFileAndTheRenameReplacesTheTarget) {
  const fs::path target = dir_ / "case.ntw";
  std::string why;
  const fs::path a = WORK_FILE_CREATE(target, "saving", why);
  const fs::path b = WORK_FILE_CREATE(target, "saving", why);
  ASSERT_FALSE(a.empty()) << why;
  ASSERT_FALSE(b.empty()) << why;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir_);
  std::string named;
  long pid = 0;
  ASSERT_TRUE(WORK_FILE_NAME_PARTS(a.filename().string(), named, pid));
  EXPECT_EQ(named, "case.ntw");
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  std::ofstream(a) << "whole";
  ASSERT_TRUE(WORK_FILE_COMMIT(a, target, why)) << why;
  EXPECT_FALSE(fs::exists(a));
  // A rename that cannot happen (a folder in the target's place) says why
  // and leaves no work file.
  fs::create_directories(dir_ / "taken.ntw" / "inside");
  EXPECT_FALSE(WORK_FILE_COMMIT(b, dir_ / "taken.ntw", why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists(b));
  // No folder, no work file: the reason is given.
  why.clear();
  EXPECT_TRUE(WORK_FILE_CREATE(dir_ / "no_such_dir" / "x.sav", "part", why).empty());
  EXPECT_FALSE(why.empty());
}

TEST_F(WorkFiles, SweepRemovesOnlyStaleWorkFilesOfEndedProcesses) {
  const std::string ended = std::to_string(ended_process());
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      {"big.ntw.kelvora-" + ended + "-1.saving", true, true},
      {"big.sav.kelvora-" + ended + "-7.part", true, true},
      // Still being written, perhaps by a process on another machine.
      {"fresh.ntw.kelvora-" + ended + "-2.saving", false, false},
      // This process's own save in progress.
      {"mine.ntw.kelvora-" + self + "-3.saving", true, false},
      // Files of the user that only look alike.
      {"notes.2024-1.part", true, false},
      {"data.kelvora-x-1.saving", true, false},
      {"case.ntw", true, false},
  };
  for (const auto& c : cases) put(c.name, c.old);
  EXPECT_EQ(WORK_FILES_SWEEP(dir_), 2);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
}

// A target whose name is as long as a folder takes (255 bytes here, with a
// two-byte character where the work file's name is cut) is saved all the
// same: the work file's name is cut to fit, and the sweep still knows it.
TEST_F(WorkFiles, ATargetWithALongNameIsSaved) {
  std::string name = std::string(224, 'n') + "\xC3\xBC" + std::string(25, 'n') + ".ntw";
  ASSERT_EQ(name.size(), 255u);
  const fs::path target = dir_ / name;
  std::string why;
  ASSERT_TRUE(WORK_FILE_WRITE_WHOLE(target, "whole\n", why)) << why;
  std::ifstream in(target);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "whole");
  const fs::path work = WORK_FILE_CREATE(target, "saving", why);
  ASSERT_FALSE(work.empty()) << why;
  EXPECT_LE(work.filename().string().size(), 255u);
  std::string named;
  long pid = 0;
  EXPECT_TRUE(WORK_FILE_NAME_PARTS(work.filename().string(), named, pid));
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  fs::remove(work);
}

// Only a regular file, or a link to one, is a save target. A named pipe
// with no reader would keep the save waiting for ever and a device or a
// folder would be replaced by the renamed work file; a link to nothing would
// be replaced by a file. Each is refused before anything is written, and
// left as it was; a link to a regular file is saved through.
TEST_F(WorkFiles, ATargetThatIsNotARegularFileIsRefused) {
  const fs::path pipe = dir_ / "report.rep";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, dir_ / "to_pipe.rep");
  fs::create_symlink(dir_ / "gone.ntw", dir_ / "dangling.ntw");
  fs::create_symlink(dir_ / "dangling.ntw", dir_ / "to_dangling.ntw");
  fs::create_directory(dir_ / "folder.ntw");
  std::ofstream(dir_ / "plain.ntw") << "old\n";
  fs::create_symlink(dir_ / "plain.ntw", dir_ / "to_plain.ntw");
  const struct {
    fs::path target;
    const char* why;  // empty: saved
  } cases[] = {
      {pipe, "not a regular file"},
      {dir_ / "to_pipe.rep", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir_ / "dangling.ntw", "a symbolic link to nothing"},
      {dir_ / "to_dangling.ntw", "a symbolic link to nothing"},
      {dir_ / "folder.ntw", "a folder, not a file"},
      {dir_ / "to_plain.ntw", ""},
      {dir_ / "new.ntw", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    std::string why;
    // A save that opened the pipe would wait for a reader: one is given after
    // a while so that the test fails instead of hanging.
    auto save = std::async(std::launch::async, [&] { return WORK_FILE_WRITE_WHOLE(c.target, "saved\n", why); });
    if (save.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the save waits on the pipe";
      std::ifstream release(pipe);
    }
    const bool saved = save.get();
    EXPECT_EQ(saved, *c.why == '\0');
    EXPECT_EQ(why, c.why);
    std::string why_begin;
    WorkFileSave begun;
    EXPECT_EQ(WORK_FILE_BEGIN(c.target, "saving", begun, why_begin), *c.why == '\0');
    EXPECT_EQ(why_begin, c.why);
    WORK_FILE_DISCARD(begun);
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to_pipe.rep"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.ntw"));
  EXPECT_FALSE(fs::exists(dir_ / "gone.ntw"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.ntw"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to_plain.ntw"));
  std::ifstream plain(dir_ / "plain.ntw");
  std::string line;
  std::getline(plain, line);
  EXPECT_EQ(line, "saved");
  // Nothing else was left in the folder: no work file, no file in a link's stead.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 8);
}

// A link another user put in a shared folder under the name the user saves
// to is not followed: the file it points at stays as it was.
TEST_F(WorkFiles, ALinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  const fs::path mine = dir_ / "thesis.txt";
  std::ofstream(mine) << "mine";
  const fs::path link = dir_ / "report.rep";
  fs::create_symlink(mine, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_FALSE(WORK_FILE_WRITE_WHOLE(link, "the report", why));
  EXPECT_EQ(why, "a symbolic link of another user");
  std::ifstream in(mine);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "mine");
  EXPECT_TRUE(fs::is_symlink(link));
}

// Any signal that ends the process during a save (Ctrl-C, a closed terminal,
// a kill, a broken pipe, an alarm): the earlier file stays whole and the
// half-written work file is removed as the process ends.
TEST_F(WorkFiles, ASignalDuringASaveRemovesTheWorkFile) {
  const fs::path target = dir_ / "case.sav";
  std::ofstream(target) << "the earlier case";
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(sig);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core {0, 0};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      rt::SIGNAL_CLEANUP_INSTALL();
      WorkFileSave save;
      std::string why;
      if (!WORK_FILE_BEGIN(target, "saving", save, why)) ::_exit(3);
      std::ofstream(save.work) << "half of the new ca";
      ::kill(::getpid(), sig);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the earlier case");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1);
  }
}

// In a folder others may write to, another user plants the name the user
// saves to as a file of their own, open to all or set-ID: the save is
// refused, naming the owner, and their file stays as it was.
TEST_F(WorkFiles, AFileOfAnotherUserIsNotReplacedNorItsModeTaken) {
  ASSERT_EQ(::chmod(dir_.c_str(), 02777), 0);
  for (mode_t planted : {mode_t{06777}, mode_t{0666}}) {
    SCOPED_TRACE(planted);
    const fs::path theirs = dir_ / ("study_" + std::to_string(planted) + ".ntw");
    std::ofstream(theirs) << "theirs";
    if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs a second user";
    ASSERT_EQ(::chmod(theirs.c_str(), planted), 0);
    std::string why;
    EXPECT_FALSE(WORK_FILE_WRITE_WHOLE(theirs, "the user's case", why));
    EXPECT_TRUE(why.starts_with("a file of another user (")) << why;
    EXPECT_NE(why.find("uid 65534)"), std::string::npos) << why;
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, planted);
    std::ifstream in(theirs);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "theirs");
    // Nor does a work file made for that name take its mode.
    const fs::path work = WORK_FILE_CREATE(theirs, "saving", why);
    ASSERT_FALSE(work.empty()) << why;
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_NE(st.st_mode & 0777, planted & 0777);
    fs::remove(work);
  }
}

// A file of the user's own that is set-ID gives its permission bits to the
// file saved in its place, but never the set-ID or sticky bits.
TEST_F(WorkFiles, ASavedFileIsNeverSetID) {
  for (mode_t own : {mode_t{06777}, mode_t{04755}, mode_t{02770}, mode_t{01644}}) {
    SCOPED_TRACE(own);
    const fs::path target = dir_ / ("tool_" + std::to_string(own) + ".ntw");
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), own), 0);
    std::string why;
    ASSERT_TRUE(WORK_FILE_WRITE_WHOLE(target, "new", why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, own & 0777);
  }
}

// A work file is readable by whom the file it replaces is before its first
// byte: a private file is never open to others while it is saved, nor after
// a save that was cut short.
TEST_F(WorkFiles, AWorkFileTakesThePermissionsOfTheFileItReplaces) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    const fs::path target = dir_ / ("private_" + std::to_string(mode) + ".ntw");
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    std::string why;
    const fs::path work = WORK_FILE_CREATE(target, "saving", why);
    ASSERT_FALSE(work.empty()) << why;
    struct stat st {};
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_TRUE(WORK_FILE_COMMIT(work, target, why)) << why;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // A file that holds a secret is made owner-only whatever it replaces.
  std::string why;
  const fs::path secret = WORK_FILE_CREATE(dir_ / "new.psw", "saving", why, true);
  ASSERT_FALSE(secret.empty()) << why;
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace kelvora
