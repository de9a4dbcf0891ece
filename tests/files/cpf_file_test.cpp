// The continuation data file on the IEEE 14-bus case: its lines as written,
// write-read-write identity, the reader's free-format rules and statuses,
// and the open and save dispatch of the kind.

#include <gtest/gtest.h>

#include <string>

#include "core/params.h"
#include "files/case_network.h"
#include "files/cpf/cpf_file.h"
#include "files/file_kinds.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/load/gf_table.h"
#include "platform/rt/rt.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "steady/cpf.h"

namespace kelvora::filestest {
namespace {

constexpr int kUnit = 31;

class CpfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    FILE_KINDS_CLEAR();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    FILE_KIND_SET_LOADED("PFD");
    CPF_GROWTH_TABLE_CLEAR();
    ui::MSGWIN_CLEAR();
  }

  static std::string written(const std::string& name) {
    const auto p = temp_path(name);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::WRITE), rt::IOSTAT_OK);
    CPF_DATA_WRITE(kUnit);
    rt::UNIT_CLOSE(kUnit);
    return slurp(p);
  }
  static int read_text(const std::string& name, const std::string& text) {
    const auto p = temp_path(name);
    spill(p, text);
    EXPECT_EQ(rt::UNIT_OPEN(kUnit, p, rt::OpenMode::READ), rt::IOSTAT_OK);
    int s = -1;
    CPF_DATA_READ(kUnit, s);
    rt::UNIT_CLOSE(kUnit);
    return s;
  }
};

TEST_F(CpfFile, RowsAreWrittenInTheirColumnsAndReadBackTheSame) {
  CPF_GROWTH_STORE(1, CPF_KIND_BUS, EXTNUM{1234, 5}, 10.0, 5.0, 2.0);
  CPF_GROWTH_STORE(2, CPF_KIND_AREA, EXTNUM{7, 0}, 1.0, 1.0, 0.0);
  CPF_GROWTH_STORE(3, CPF_KIND_SYSTEM, EXTNUM{}, -2.5, 0.125, 100.0);
  GF.set_count(3);
  const std::string first = written("first.cpf");
  EXPECT_EQ(first,
            "  1234.5  B  10.000   5.000   2.000\n"
            "     7    A   1.000   1.000   0.000\n"
            "     0    S  -2.500   0.125 100.000\n");
  CPF_GROWTH_TABLE_CLEAR();
  ASSERT_EQ(read_text("again.cpf", first), 0);
  ASSERT_EQ(CPF_GROWTH_COUNT(), 3);
  EXPECT_EQ(GF[1].SCOPE, CPF_KIND_BUS);
  EXPECT_EQ(GF[1].ELEMENT, (EXTNUM{1234, 5}));
  EXPECT_DOUBLE_EQ(GF[1].KPC, 10.0);
  EXPECT_DOUBLE_EQ(GF[1].KQC, 5.0);
  EXPECT_DOUBLE_EQ(GF[1].KPG, 2.0);
  EXPECT_EQ(GF[2].SCOPE, CPF_KIND_AREA);
  EXPECT_EQ(GF[2].ELEMENT, (EXTNUM{7, 0}));
  EXPECT_EQ(written("second.cpf"), first);
  EXPECT_TRUE(any_line_contains("Reading CPF data ..."));
  EXPECT_TRUE(any_line_contains("CPF data read"));
}

// Percentages beyond the field are written in full, not as asterisks, and
// read back unchanged.
TEST_F(CpfFile, WideValuesAreWrittenInFull) {
  CPF_GROWTH_STORE(1, CPF_KIND_BUS, EXTNUM{2, 0}, 749900.0, 0.0, 100.0);
  GF.set_count(1);
  const std::string text = written("wide.cpf");
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  EXPECT_TRUE(any_line_contains("Warning(File): Values too large for their fields are written in full"));
  CPF_GROWTH_TABLE_CLEAR();
  ASSERT_EQ(read_text("wide_again.cpf", text), 0);
  ASSERT_EQ(CPF_GROWTH_COUNT(), 1);
  EXPECT_DOUBLE_EQ(GF[1].KPC, 749900.0);
}

TEST_F(CpfFile, FreeFormatLinesAndTheirStatuses) {
  struct Case {
    const char* text;
    int status;
    int rows;
  };
  const Case cases[] = {
      {"7 a 1 1 0\n", 0, 1},                     // lower-case letter, blanks between fields
      {"7,z,1,,0\n", 0, 1},                      // commas and a null field
      {"14 B 10\n 5 0\n", 0, 1},                 // a short line goes on to the next
      {"", 1, 0},                                // empty file: read, but no growth
      {"  14 B 0 0 0\n 1 S 0 0 0\n", 1, 2},      // rows, all zero
      // A refused file leaves the rows read before it (here the two above).
      {"14 B 1 2 3\n 14 X 1 2 3\n", 7000, 2},     // not a kind
      {"14 B one 2 3\n", 7000, 2},               // not a number
  };
  for (const Case& c : cases) {
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("case.cpf", c.text), c.status) << c.text;
    EXPECT_EQ(CPF_GROWTH_COUNT(), c.rows) << c.text;
  }
  // A "/" keeps the previous row's values for the fields it closes off.
  ASSERT_EQ(read_text("slash.cpf", "14 B 10 5 2\n 13 B 7 /\n"), 0);
  ASSERT_EQ(CPF_GROWTH_COUNT(), 2);
  EXPECT_DOUBLE_EQ(GF[2].KPC, 7.0);
  EXPECT_DOUBLE_EQ(GF[2].KQC, 5.0);
  EXPECT_DOUBLE_EQ(GF[2].KPG, 2.0);
  EXPECT_EQ(read_text("zero.cpf", "1 S 0 0 0\n"), 1);
  EXPECT_TRUE(any_line_contains("Warning(Continuation): Problems in CPF data."));
  EXPECT_EQ(read_text("bad.cpf", "1 Q 0 0 0\n"), 7000);
  EXPECT_TRUE(any_line_contains("Error(Continuation): Invalid continuation data"));
}

// A growth of NaN or infinity reads as a number but is no percentage: the
// line is refused as unreadable, and the table keeps what it held.
TEST_F(CpfFile, GrowthThatIsNoNumberIsRefused) {
  for (const char* line : {"14 B nan 1 1\n", "14 B 1 inf 1\n", "14 B 1 1 -Infinity\n", "14 B 1 1 1e999\n",
                           "14 B 1 1 3+600\n"}) {
    ASSERT_EQ(read_text("good.cpf", "13 B 1 2 3\n"), 0);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text("nan.cpf", std::string(" 1 S 1 1 1\n") + line), 7000) << line;
    EXPECT_TRUE(any_line_contains("Error(File): Error reading line      2 .Check file.")) << line;
    EXPECT_TRUE(any_line_contains("Error(Continuation): Invalid continuation data")) << line;
    ASSERT_EQ(CPF_GROWTH_COUNT(), 1) << line;
    EXPECT_EQ(GF[1].ELEMENT, (EXTNUM{13, 0}));
    EXPECT_DOUBLE_EQ(GF[1].KQC, 2.0);
  }
}

TEST_F(CpfFile, MoreRowsThanTheTableHoldsAreRefused) {
  std::string text;
  for (int k = 0; k <= GF_CAPACITY; ++k) text += "14 B 1 1 1\n";
  ASSERT_EQ(read_text("one.cpf", "14 B 1 1 1\n"), 0);
  EXPECT_EQ(read_text("long.cpf", text), 7000);
  EXPECT_EQ(CPF_GROWTH_COUNT(), 1);
}

// A file read whole names the growth in memory, even one that defines no
// growth; a refused file has left the rows read before it and is not named.
TEST_F(CpfFile, TheOpenerRemembersEveryFileWhoseRowsItTook) {
  struct Case {
    const char* name;
    const char* text;
    int status;
    bool remembered;
  };
  const Case cases[] = {
      {"growth.cpf", "14 B 1 2 3\n", 0, true},
      {"nogrowth.cpf", "1 S 0 0 0\n", 1, true},
      {"refused.cpf", "14 Q 1 2 3\n", 7000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = temp_path("before.cpf");
    spill(before, "13 B 1 1 1\n");
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(before.string(), network, true), 0);
    const auto p = temp_path(c.name);
    spill(p, c.text);
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, true), c.status);
    EXPECT_EQ(FILE_KIND_NAME("CPF").trimmed(), (c.remembered ? p : before).string());
  }
}

TEST_F(CpfFile, OpenAndSaveThroughTheCaseFileDispatch) {
  const auto p = temp_path("dispatch.cpf");
  spill(p, "     0    S 100.000 100.000 100.000\n");
  bool network = false;
  EXPECT_EQ(CASE_FILE_OPEN_NAMED(p.string(), network, false), 0);
  EXPECT_TRUE(FILE_KIND_LOADED("CPF"));
  ASSERT_EQ(CPF_GROWTH_COUNT(), 1);
  EXPECT_TRUE(CPF_GROWTH_DEFINED());
  const auto out = temp_path("saved.cpf");
  int s = 0;
  CASE_FILE_SAVE(s, out.string());
  EXPECT_EQ(s, 0);
  EXPECT_EQ(slurp(out), "     0    S 100.000 100.000 100.000\n");
}

}  // namespace
}  // namespace kelvora::filestest
