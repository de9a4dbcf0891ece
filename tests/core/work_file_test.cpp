#include "core/work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

// A named pipe in the target's place (a report read by another program as
// it is written) is written in place: a rename would put a plain file in its
// stead and the reader would get nothing. A failed save never removes it.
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

TEST_F(WorkFiles, ANamedPipeIsWrittenInPlaceAndKept) {
  const fs::path pipe = dir_ / "report.rep";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = dir_ / "link.rep";
  fs::create_symlink(pipe, link);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(pipe, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  std::string why;
  const bool written = WORK_FILE_WRITE_WHOLE(link, "the whole report\n", why);
  reader.join();
  EXPECT_TRUE(written) << why;
  EXPECT_EQ(received, "the whole report\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(link));
  WorkFileSave save;
  ASSERT_TRUE(WORK_FILE_BEGIN(link, "saving", save, why)) << why;
  EXPECT_TRUE(save.in_place);
  WORK_FILE_DISCARD(save);
  EXPECT_TRUE(fs::is_fifo(pipe));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace kelvora
