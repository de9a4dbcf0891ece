// The foreign formats through the case openers: a public case opens and is
// built, and a damaged copy leaves the opened case as it was.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files_test_support.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "services/prm_file.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

TEST(ForeignOpen, PublicCasesOpenAndDamagedCopiesKeepThem) {
  PRM_SET_DEFAULTS();
  const filestest::QuietMessages quiet;
  const fs::path dir = fs::temp_directory_path() / ("kelvora_open_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* file;
    int buses, branches;
    const char* damaged_name;
  } cases[] = {{"ieee14cdf.iee", 14, 20, "damaged.iee"}, {"t_psse_case2.r29", 10, 10, "damaged.r29"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(KELVORA_TEST_DATA) + "/" + c.file;
    INPUT_FILE_SET(path);
    int status = -1;
    const bool ieee = std::string(c.file).ends_with(".iee");
    if (ieee) {
      FILE_OPEN_IEEE(status);
    } else {
      FILE_OPEN_RAW(status, 29);
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(BUS_COUNT(), c.buses);
    EXPECT_EQ(BRANCH_COUNT, c.branches);

    // The same file with a letter for the last digit of its fifth line.
    std::vector<std::string> lines;
    {
      std::ifstream in(path);
      std::string l;
      while (std::getline(in, l)) lines.push_back(l);
    }
    lines[4][lines[4].find_last_of("0123456789")] = 'X';
    const fs::path damaged = dir / c.damaged_name;
    {
      std::ofstream out(damaged);
      for (const std::string& l : lines) out << l << '\n';
    }
    INPUT_FILE_SET(damaged.string());
    if (ieee) {
      FILE_OPEN_IEEE(status);
    } else {
      FILE_OPEN_RAW(status, 29);
    }
    EXPECT_EQ(status, status::READ_ERROR);
    EXPECT_EQ(BUS_COUNT(), c.buses);
    EXPECT_EQ(BRANCH_COUNT, c.branches);
  }
}

// Readers leave a branch's length and owner as they are when their format has
// no such field: each record starts from the default of a new table, never
// from the last record of the case read before.
TEST(ForeignOpen, AnIeeeCaseTakesNothingOfTheBranchesReadBefore) {
  PRM_SET_DEFAULTS();
  const filestest::QuietMessages quiet;
  INPUT_FILE_SET(std::string(KELVORA_TEST_FIXTURES) + "/raw/every_section.r30");
  int status = -1;
  FILE_OPEN_RAW(status, 30);
  ASSERT_FALSE(MSG_IS_ERROR(status));
  bool owned = false, measured = false;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    owned = owned || BRANCH[k].OWNER > 1;
    measured = measured || BRANCH[k].LENGTH > 0.0;
  }
  ASSERT_TRUE(owned && measured);

  INPUT_FILE_SET(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee");
  FILE_OPEN_IEEE(status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(BRANCH_COUNT, 20);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(BRANCH[k].OWNER, 0);
    EXPECT_EQ(BRANCH[k].LENGTH, 0.0);
  }
}

}  // namespace
}  // namespace kelvora
