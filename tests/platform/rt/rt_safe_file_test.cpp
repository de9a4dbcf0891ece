// Files written in a folder that other users may write to: what another user
// planted there before the run is never followed nor written through.

#include "platform/rt/safe_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/rt/rt.h"
#include "../../fixtures/pipe_guard.h"

namespace rt = kelvora::rt;
namespace fs = std::filesystem;

namespace {

class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("rt_safe_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    // The shared folder everyone may write to, and a folder of the user's own.
    shared_ = base_ / "shared";
    own_ = base_ / "home";
    fs::create_directories(shared_);
    fs::create_directories(own_);
    ::chmod(shared_.c_str(), 01777);
  }
  void TearDown() override {
    for (int u = 40; u < 44; ++u) rt::UNIT_CLOSE(u);
    fs::remove_all(base_);
  }
  static std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path base_, shared_, own_;
};

TEST_F(SafeFile, NamesPlantedBeforeTheRunAreRefusedAndTheirTargetsKept) {
  // What the other user planted: links to a file of ours and to a name
  // where nothing is yet, a second name of our file, a pipe and a folder.
  const fs::path secret = own_ / "secret.txt";
  std::ofstream(secret) << "mine\n";
  fs::create_symlink(secret, shared_ / "to_file.log");
  fs::create_symlink(own_ / "planted.dyn", shared_ / "dangling.dyn");
  fs::create_hard_link(secret, shared_ / "second_name.log");
  ASSERT_EQ(::mkfifo((shared_ / "pipe.log").c_str(), 0666), 0);
  fs::create_directory(shared_ / "folder.log");
  const struct {
    const char* name;
    const char* why;
  } planted[] = {
      {"to_file.log", "a symbolic link"},
      {"dangling.dyn", "a symbolic link"},
      {"second_name.log", "a file with another name (a hard link)"},
      {"pipe.log", "not a regular file"},
      {"folder.log", ""},  // the system's reason
  };
  for (const auto& p : planted) {
    for (rt::SafeOpen how : {rt::SafeOpen::APPEND, rt::SafeOpen::TRUNCATE, rt::SafeOpen::UPDATE, rt::SafeOpen::NEW}) {
      SCOPED_TRACE(std::string(p.name) + " mode " + std::to_string(static_cast<int>(how)));
      std::string why;
      const int fd = rt::SAFE_OPEN(shared_ / p.name, how, 0644, why);
      EXPECT_LT(fd, 0);
      if (fd >= 0) ::close(fd);
      EXPECT_FALSE(why.empty());
      if (*p.why != '\0' && how != rt::SafeOpen::NEW) EXPECT_EQ(why, p.why);
    }
  }
  // The process log opened as a unit: refused, and said why.
  EXPECT_EQ(rt::UNIT_OPEN(40, shared_ / "to_file.log", rt::OpenMode::APPEND), rt::IOSTAT_OPEN_FAILED);
  EXPECT_NE(rt::UNIT_OPEN_REFUSAL().find("a symbolic link"), std::string::npos) << rt::UNIT_OPEN_REFUSAL();
  EXPECT_EQ(rt::UNIT_OPEN(41, shared_ / "dangling.dyn", rt::OpenMode::WRITE), rt::IOSTAT_OPEN_FAILED);
  EXPECT_EQ(text_of(secret), "mine\n");
  EXPECT_FALSE(fs::exists(own_ / "planted.dyn"));
  EXPECT_TRUE(fs::is_symlink(shared_ / "dangling.dyn"));
}

TEST_F(SafeFile, OwnFilesAreWrittenAsAskedAndNewOnesMade) {
  const fs::path log = shared_ / "master.log";
  std::string why;
  // Created anew, then appended to, then emptied.
  for (const auto& [how, bytes, expected] : {std::tuple{rt::SafeOpen::APPEND, "one\n", "one\n"},
                                             std::tuple{rt::SafeOpen::APPEND, "two\n", "one\ntwo\n"},
                                             std::tuple{rt::SafeOpen::TRUNCATE, "three\n", "three\n"}}) {
    const int fd = rt::SAFE_OPEN(log, how, 0644, why);
    ASSERT_GE(fd, 0) << why;
    EXPECT_TRUE(rt::SAFE_WRITE_ALL(fd, bytes));
    ::close(fd);
    EXPECT_EQ(text_of(log), expected);
  }
  EXPECT_TRUE(rt::SAFE_IS_OWN_FILE(log, why)) << why;
  // An exclusive creation never takes a name that exists.
  EXPECT_LT(rt::SAFE_OPEN(log, rt::SafeOpen::NEW, 0644, why), 0);
  EXPECT_EQ(why, "the name is taken");
}

// Every reader of the run time opens only a regular file: a named pipe
// nobody writes is refused at once (never waited on), and so are a folder
// and a device; each says why. A regular file is read as before.
TEST_F(SafeFile, OnlyARegularFileIsRead) {
  const fs::path pipe = shared_ / "case.iee";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  const fs::path folder = shared_ / "folder.dyn";
  fs::create_directory(folder);
  const fs::path file = own_ / "case.ntw";
  std::ofstream(file) << "one\ntwo\n";
  kelvora::testing_support::PipeGuard guard({pipe});
  const struct {
    fs::path name;
    const char* why;
  } refused[] = {
      {pipe, "not a regular file"},
      {folder, "a folder, not a regular file"},
      {"/dev/null", "not a regular file"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name.string());
    const std::string said = c.name.string() + ": " + c.why;
    std::string why;
    EXPECT_LT(rt::SAFE_OPEN_READ(c.name, why), 0);
    EXPECT_EQ(why, c.why);
    std::string bytes;
    EXPECT_FALSE(rt::SAFE_READ_WHOLE(c.name, bytes, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(rt::UNIT_OPEN(40, c.name, rt::OpenMode::READ), rt::IOSTAT_OPEN_FAILED);
    EXPECT_EQ(rt::UNIT_OPEN_REFUSAL(), said);
    EXPECT_FALSE(rt::UNIT_IS_OPEN(40));
    EXPECT_EQ(rt::READ_WHOLE_FILE(c.name, bytes), rt::IOSTAT_OPEN_FAILED);
    EXPECT_EQ(rt::UNIT_OPEN_REFUSAL(), said);
    rt::BinaryReader reader(c.name);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(rt::UNIT_OPEN_REFUSAL(), said);
  }
  EXPECT_FALSE(guard.fired()) << "a read waited on the pipe";
  // A regular file, and a file that is not there (no refusal: the caller
  // says it is missing).
  std::string bytes, why;
  EXPECT_TRUE(rt::SAFE_READ_WHOLE(file, bytes, why)) << why;
  EXPECT_EQ(bytes, "one\ntwo\n");
  ASSERT_EQ(rt::UNIT_OPEN(41, file, rt::OpenMode::READ), rt::IOSTAT_OK);
  std::string line;
  EXPECT_EQ(rt::UNIT_READ_LINE(41, line), rt::IOSTAT_OK);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(rt::UNIT_OPEN(42, own_ / "missing.ntw", rt::OpenMode::READ), rt::IOSTAT_OPEN_FAILED);
  EXPECT_EQ(rt::UNIT_OPEN_REFUSAL(), "");
  EXPECT_LT(rt::SAFE_OPEN_READ(own_ / "missing.ntw", why), 0);
  EXPECT_EQ(why, "");
}

TEST_F(SafeFile, AFileOfAnotherUserIsRefused) {
  // Only a process with the right to give files away can plant one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  const fs::path theirs = shared_ / "slave.log";
  std::ofstream(theirs) << "theirs\n";
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  std::string why;
  EXPECT_LT(rt::SAFE_OPEN(theirs, rt::SafeOpen::APPEND, 0644, why), 0);
  // The owner is named (by name where the system knows one).
  EXPECT_TRUE(why.starts_with("a file of another user (")) << why;
  EXPECT_NE(why.find("uid 65534)"), std::string::npos) << why;
  EXPECT_EQ(text_of(theirs), "theirs\n");
}

TEST_F(SafeFile, TemporaryFilesHaveUniqueNamesReadableByTheirOwnerOnly) {
  // A link planted at every name the old fixed pattern would give is no matter.
  fs::create_symlink(own_ / "victim", shared_ / ("kelvora-stamp-" + std::to_string(::getpid()) + ".tmp"));
  std::set<fs::path> names;
  for (int i = 0; i < 5; ++i) {
    fs::path made;
    std::string why;
    const int fd = rt::SAFE_TEMP_FILE(shared_, "kelvora-stamp-", ".tmp", made, why);
    ASSERT_GE(fd, 0) << why;
    ::close(fd);
    EXPECT_EQ(made.parent_path(), shared_);
    EXPECT_TRUE(made.filename().string().starts_with("kelvora-stamp-"));
    EXPECT_EQ(made.extension(), ".tmp");
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(made);
  }
  EXPECT_EQ(names.size(), 5u);
  EXPECT_FALSE(fs::exists(own_ / "victim"));
}

TEST_F(SafeFile, AnExactModeIsThereBeforeTheFirstByte) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    const fs::path f = own_ / ("work_" + std::to_string(mode));
    std::string why;
    const int fd = rt::SAFE_CREATE_EXACT(f, mode, why);
    ASSERT_GE(fd, 0) << why;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_size, 0);
    ::close(fd);
    // The mode a replacement takes is the replaced file's.
    EXPECT_EQ(rt::SAFE_REPLACEMENT_MODE(f, 0666), mode);
  }
  // Set-user-ID, set-group-ID and sticky bits are never given to a file
  // made here, asked for or copied from the file it replaces.
  std::string why;
  const fs::path asked = own_ / "asked";
  const int fd = rt::SAFE_CREATE_EXACT(asked, 06777, why);
  ASSERT_GE(fd, 0) << why;
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  ::close(fd);
  for (mode_t planted : {mode_t{06777}, mode_t{04755}, mode_t{02775}, mode_t{01666}}) {
    SCOPED_TRACE(planted);
    ASSERT_EQ(::chmod(asked.c_str(), planted), 0);
    EXPECT_EQ(rt::SAFE_REPLACEMENT_MODE(asked, 0666), planted & 0777);
  }
}

// Another user's file passes none of its bits on, whatever they are: the
// replacement takes the mode of a new file.
TEST_F(SafeFile, AFileOfAnotherUserPassesNoModeOn) {
  const fs::path theirs = shared_ / "study.ntw";
  std::ofstream(theirs) << "theirs\n";
  if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs a second user";
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (mode_t planted : {mode_t{06777}, mode_t{0666}, mode_t{0600}}) {
    SCOPED_TRACE(planted);
    ASSERT_EQ(::chmod(theirs.c_str(), planted), 0);
    EXPECT_EQ(rt::SAFE_REPLACEMENT_MODE(theirs, 0640), 0640 & ~mask);
  }
}

// A child process registers files, then is ended by the signal: the files
// are gone, and the child ended by that signal.
TEST_F(SafeFile, ASignalRemovesTheRegisteredFilesAndEndsTheProcess) {
  // Every signal that ends a process when it is not handled.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(sig);
    const fs::path work = own_ / ("case.sav.kelvora-1-" + std::to_string(sig) + ".saving");
    const fs::path kept = own_ / ("kept_" + std::to_string(sig));
    std::ofstream(kept) << "kept";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit no_core {0, 0};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      rt::SIGNAL_CLEANUP_INSTALL();
      std::string why;
      const int fd = rt::SAFE_OPEN(work, rt::SafeOpen::NEW, 0644, why);
      if (fd < 0 || !rt::SIGNAL_CLEANUP_ADD(work) || !rt::SIGNAL_CLEANUP_ADD(kept)) ::_exit(3);
      rt::SIGNAL_CLEANUP_REMOVE(kept);  // put in its place: no longer removed
      (void)rt::SAFE_WRITE_ALL(fd, "half of it");
      ::kill(::getpid(), sig);
      ::pause();
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(kept));
  }
}

}  // namespace
