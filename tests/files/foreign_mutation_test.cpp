// Damaged copies of the public cases: every copy with one character
// changed, one line dropped or the file cut must read to a defined end --
// the case as read (possibly with records left out) or a read error that
// keeps the case in memory -- and never crash or half-replace the case.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "services/prm_file.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

// A line's '\n' is dropped and a last line without one still counts. A file that can't be opened
// gives an empty list, which the test stops on before it draws a line number.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

int read_with(const fs::path& path, bool ieee) {
  const int unit = rt::UNIT_FREE(20);
  EXPECT_EQ(rt::UNIT_OPEN(unit, path, rt::OpenMode::READ), rt::IOSTAT_OK);
  // Starts nonzero so that a reader that never sets it can't pass for a good read.
  int status = -1;
  if (ieee) {
    IEEE_CDF_READ(unit, status);
  } else {
    RAW_READ_CASE(unit, 29, status);
  }
  rt::UNIT_CLOSE(unit);
  return status;
}

TEST(ForeignMutation, DamagedCopiesEndCleanly) {
  PRM_SET_DEFAULTS();
  const filestest::QuietMessages quiet;
  const fs::path dir = fs::temp_directory_path() / ("kelvora_mut_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const char alphabet[] = "0123456789 -.,'/XQ";
  struct Source {
    const char* file;
    bool ieee;
  } sources[] = {{"ieee14cdf.iee", true}, {"t_psse_case2.r29", false}};
  // A fixed seed repeats the same damage on every run. The sequence runs on from one source to the
  // next, so another trial count changes the second file's damage too.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after few steps, so the low eight are dropped. n
    // must not be 0.
    return (seed >> 8) % n;
  };
  for (const Source& s : sources) {
    const std::vector<std::string> good = lines_of(std::string(KELVORA_TEST_DATA) + "/" + s.file);
    ASSERT_FALSE(good.empty());
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<std::string> lines = good;
      const std::size_t at = next(static_cast<std::uint32_t>(lines.size()));
      // Of ten kinds, 0 drops the line, 1 cuts the file there, and 2 to 9 change one character.
      const int kind = static_cast<int>(next(10));
      if (kind == 0) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (kind == 1) {
        // Keeps the lines ahead of the drawn one; at 0 the copy is empty.
        lines.resize(at);
      } else if (!lines[at].empty()) {
        // The - 1 leaves out the terminating null: 18 characters, indexes 0 to 17. The draw may
        // hit the character already there, leaving the copy unchanged.
        lines[at][next(static_cast<std::uint32_t>(lines[at].size()))] = alphabet[next(sizeof alphabet - 1)];
      }
      const fs::path p = dir / "mutated.txt";
      {
        // The inner block closes the stream, so the text is on disk before the read.
        std::ofstream out(p);
        for (const std::string& l : lines) out << l << '\n';
      }
      // A known case in memory first.
      ASSERT_EQ(read_with(std::string(KELVORA_TEST_DATA) + "/" + s.file, s.ieee), 0);
      // Taken anew in each trial, as an accepted damaged copy replaces the tables.
      const int buses = BUS_COUNT();
      const int branches = BRANCH_COUNT;
      const int status = read_with(p, s.ieee);
      SCOPED_TRACE(std::string(s.file) + " trial " + std::to_string(trial) + " line " + std::to_string(at + 1));
      EXPECT_TRUE(status == 0 || status == status::FOREIGN_RECORDS_SKIPPED || status == status::READ_ERROR)
          << status;
      if (status == status::READ_ERROR) {
        EXPECT_EQ(BUS_COUNT(), buses);
        EXPECT_EQ(BRANCH_COUNT, branches);
      }
    }
  }
}

}  // namespace
}  // namespace kelvora
