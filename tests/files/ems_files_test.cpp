// The files of the state-estimator conversion (planning knowledge base, EMS
// table, EMS knowledge base): written and read back, damaged lines refused
// with their line numbers while the tables already loaded stay; and the bus
// comparisons the mapping relies on, against hand-worked values.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "files/case_network.h"
#include "files/ems/ems.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "text_case_support.h"
#include "../fixtures/file_size_limit.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

using textcase::file_lines;
using textcase::message_seen;
using textcase::put_lines;

fs::path program_dir() {
  static const fs::path dir = textcase::scratch_in("kelvora_emsfiles_", "program");
  fs::create_directories(dir);
  return dir;
}

class EmsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    MSG_SET_PROCESS_MASTER(true);
    for (const auto& e : fs::directory_iterator(program_dir())) fs::remove_all(e.path());
    settings::SET_APP_DIRECTORY_FOR_RUN(program_dir());
    int s = 0;
    CONVERSION_TABLES_RELEASE(s);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int s = 0;
    CONVERSION_TABLES_RELEASE(s);
    settings::SET_APP_DIRECTORY_FOR_RUN({});
  }
  static void load_ieee14() {
    bool network_read = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network_read, true), 0);
    for (int i = 1; i <= BUS.count(); ++i) BUS[i].KV = BUS[i].NUM.main <= 5 ? 132.0 : 33.0;
  }
};

int bus(int number) { return BUS_FIND_INDEX(EXTNUM{number, 0}); }

// ------------------------------------------------------------ planning knowledge base

TEST_F(EmsFiles, KnowledgeBaseHoldsEveryBusWithItsBranchEnds) {
  load_ieee14();
  // A name with blanks and a quote, a sub-numbered bus and a parallel circuit.
  BUS[bus(3)].NAME = FText<12>("A \"B\" C");
  int s = -1;
  PLANNING_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  PLANNING_KB_READ(s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(PLANNING_KB_COUNT, 14);
  EXPECT_EQ(PLANNING_KB_MAX_NUMBER, 14);
  const PLAN_KB_REC& b3 = *KB_RECORD(3);
  EXPECT_EQ(b3.BUSNAME.str(), FText<12>("A \"B\" C").str());
  // Bus 4 of the IEEE 14-bus case: lines to 2, 3, 5, transformers to 7 and 9,
  // in the order of the bus at the other end.
  const PLAN_KB_REC& b4 = *KB_RECORD(4);
  ASSERT_EQ(b4.NNBR, 5);
  const int others[] = {2, 3, 5, 7, 9};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(b4.BNBR[static_cast<std::size_t>(j)].main, others[j]);
  EXPECT_EQ(b4.BRANCHTYPE[0], 0);
  EXPECT_NE(b4.BRANCHTYPE[3], 0);
  EXPECT_NE(b4.BRANCHTYPE[4], 0);
  // Impedance magnitude in percent from the published R and X of branch 2-4
  // (0.05811, 0.17632): 100 * sqrt(R^2 + X^2) = 18.5649.
  EXPECT_NEAR(b4.IMP[0], 100.0 * std::hypot(0.05811, 0.17632), 1e-4);
  // Generation in MW on the 100 MVA base; bus 2 makes 40 MW in the file.
  EXPECT_NEAR(KB_RECORD(2)->PGEN, 40.0, 1e-9);
  EXPECT_EQ(KB_RECORD(2)->BUSTYPE, 2);
  EXPECT_EQ(KB_RECORD(1)->BUSTYPE, 3);
  EXPECT_DOUBLE_EQ(KB_RECORD(4)->VBASE, 132.0);
  EXPECT_EQ(KB_RECORD(8)->NNBR, 1);
  EXPECT_EQ(KB_RECORD(4)->NAGR, 0);
}

// Powers and impedances come out of per unit: a value its field holds
// within the network files' read-back tolerance is written in the field,
// not with the conversion's last bits, and a value the field would cut is
// still written in full.
TEST_F(EmsFiles, KnowledgeBaseWritesConvertedValuesInTheirFields) {
  load_ieee14();
  // Bus 1 of the IEEE 14-bus case makes 232.4 MW (2.324 pu on 100 MVA).
  GEN[bus(1)].PG = 2.324;
  GEN[bus(2)].PG = 0.4012345678;  // 40.12345678 MW: F7.1 would cut it
  int s = -1;
  PLANNING_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  std::ifstream in(program_dir() / PLANNING_KB_FILE);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("   232.4 "), std::string::npos) << text.substr(0, 300);
  EXPECT_EQ(text.find("232.39999"), std::string::npos);
  EXPECT_NE(text.find("40.12345678"), std::string::npos) << text.substr(0, 600);
  PLANNING_KB_READ(s);
  ASSERT_EQ(s, 0);
  EXPECT_NEAR(KB_RECORD(1)->PGEN, 232.4, 1e-9);
  EXPECT_NEAR(KB_RECORD(2)->PGEN, 40.12345678, 1e-9);
}

TEST_F(EmsFiles, KnowledgeBaseLinesReadFreeFormat) {
  put_lines(program_dir() / PLANNING_KB_FILE,
            {"   500.1 \"NORTH 500\"    2   7   500.0   120.0    80.0   2",
             "     600 \"SOUTH\"  1  9  11.7050",
             "600  \"SOUTH\" 2 0 3.5",
             "600 \"SOUTH\" 0 7 230 0 0 1",
             "   500.1 \"NORTH 500\" \"1 \" 1 11.705",
             "   500 \"NORTH\" 0 7 500 0 0 0",
             ""});
  int s = -1;
  PLANNING_KB_READ(s);
  EXPECT_EQ(s, -1);  // unchanged: only an allocation failure sets it
  ASSERT_EQ(PLANNING_KB_COUNT, 3);
  EXPECT_EQ(PLANNING_KB_MAX_NUMBER, 600);
  // Two lines of main number 500: the later one owns the index entry.
  EXPECT_EQ(PLANKBE2I[500], 3);
  const PLAN_KB_REC& a = PLAN2EMS[1];
  EXPECT_EQ(a.BUSID, (EXTNUM{500, 1}));
  EXPECT_EQ(a.BUSNAME.trimmed(), "NORTH 500");
  EXPECT_EQ(a.NNBR, 2);
  EXPECT_EQ(a.BNBR[1], (EXTNUM{600, 0}));
  EXPECT_EQ(a.BRANCHTYPE[0], 9);
  EXPECT_DOUBLE_EQ(a.IMP[1], 3.5);
  EXPECT_DOUBLE_EQ(a.PMAX, 80.0);
  EXPECT_EQ(PLAN2EMS[3].NNBR, 0);
}

// Values a line can hold that no case writes: a bus type other than 0, 2
// and 3, a branch type other than the six codes, a negative branch count
// (no branch lines follow). Each is read as it stands.
TEST_F(EmsFiles, KnowledgeBaseTakesTheTypesAndCountsItsLinesHold) {
  put_lines(program_dir() / PLANNING_KB_FILE,
            {"     1 \"ONE\"  5   1   132.0   10.0   20.0   1",
             "          2 \"TWO\" 1  7  5.0",
             "     2 \"TWO\" -1   1   132.0    0.0    0.0  -1",
             "     3 \"THREE\" 12  1  33.0  0 0 1",
             "          1 \"ONE\" 2  -3  8.25"});
  int s = 0;
  PLANNING_KB_READ(s);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(message_seen("Error(EMS2Planning): Error reading Planning KB file."));
  ASSERT_EQ(PLANNING_KB_COUNT, 3);
  EXPECT_EQ(KB_RECORD(1)->BUSTYPE, 5);
  EXPECT_EQ(KB_RECORD(1)->BRANCHTYPE[0], 7);
  EXPECT_EQ(KB_RECORD(2)->BUSTYPE, -1);
  EXPECT_EQ(KB_RECORD(2)->NNBR, 0);
  EXPECT_EQ(KB_RECORD(3)->BUSTYPE, 12);
  ASSERT_EQ(KB_RECORD(3)->NNBR, 1);
  EXPECT_EQ(KB_RECORD(3)->BNBR[0].main, 1);
  EXPECT_EQ(KB_RECORD(3)->BRANCHTYPE[0], -3);
  EXPECT_DOUBLE_EQ(KB_RECORD(3)->IMP[0], 8.25);
}

// A branch without series admittance has no impedance 100/|y| to record: it
// is written as 0.0000, so the base reads back whole (a value that is no
// number would make the next conversion refuse the whole base), and it
// matches no branch of a state-estimator case.
TEST_F(EmsFiles, ABranchWithoutAdmittanceIsWrittenWithImpedanceZero) {
  load_ieee14();
  int k = 0;
  for (int b = 1; b <= BRANCH_COUNT && k == 0; ++b) {
    if (BRANCH[b].FROMBUS == EXTNUM{2, 0} && BRANCH[b].TOBUS == EXTNUM{4, 0}) k = b;
  }
  ASSERT_NE(k, 0);
  BRANCH[k].G = 0.0;
  BRANCH[k].B = 0.0;
  int s = -1;
  PLANNING_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  bool zero_line = false;
  for (const std::string& line : file_lines(program_dir() / PLANNING_KB_FILE)) {
    if (line.rfind("          4 ", 0) == 0 && line.size() >= 45 && line.substr(35, 10) == "    0.0000") zero_line = true;
  }
  EXPECT_TRUE(zero_line);
  PLANNING_KB_READ(s);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(message_seen("Error(EMS2Planning): Error reading Planning KB file."));
  ASSERT_EQ(PLANNING_KB_COUNT, 14);
  const PLAN_KB_REC& b2 = *KB_RECORD(2);
  bool found = false;
  for (int j = 0; j < b2.NNBR; ++j) {
    if (b2.BNBR[static_cast<std::size_t>(j)].main == 4) {
      found = true;
      EXPECT_DOUBLE_EQ(b2.IMP[static_cast<std::size_t>(j)], 0.0);
    }
  }
  EXPECT_TRUE(found);
}

struct DamagedKb {
  const char* what;
  std::vector<std::string> lines;
  int line;
};

TEST_F(EmsFiles, DamagedKnowledgeBaseIsRefusedWithItsLineAndTheLoadedBaseStays) {
  const std::vector<std::string> good = {"     1 \"ONE\"  3   1   132.0   100.0   100.0   1",
                                         "          2 \"TWO\" 1  0  5.0",
                                         "     2 \"TWO\"  0   1   132.0     0.0     0.0   1",
                                         "          1 \"ONE\" 1  0  5.0"};
  const DamagedKb cases[] = {
      {"letters in the type", {good[0], good[1], "     2 \"TWO\"  X   1   132.0 0 0 1", good[3]}, 3},
      {"branch line without impedance", {good[0], "          2 \"TWO\" 1  0"}, 2},
      {"cut among the branch lines", {good[0], good[1], good[2]}, 4},
      {"number that is no number", {good[0], good[1], "    2a \"TWO\" 0 1 132 0 0 1", good[3]}, 3},
      {"unquoted name with a blank", {"     1 ONE TWO  3   1   132.0   1   1  0"}, 1},
      // The index runs from number 1: a bus 0 has no entry to own.
      {"bus number 0", {good[0], good[1], "     0 \"ZERO\"  0   1   132.0 0 0 0"}, 3},
  };
  put_lines(program_dir() / PLANNING_KB_FILE, good);
  int s = 0;
  PLANNING_KB_READ(s);
  ASSERT_EQ(PLANNING_KB_COUNT, 2);
  for (const DamagedKb& c : cases) {
    SCOPED_TRACE(c.what);
    ui::MSGWIN_CLEAR();
    put_lines(program_dir() / PLANNING_KB_FILE, c.lines);
    PLANNING_KB_READ(s);
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(message_seen("Error(EMS2Planning): Error reading Planning KB file."));
    // The one line names the file's fault; nothing more is said.
    EXPECT_FALSE(message_seen("line " + std::to_string(c.line))) << c.line;
    ASSERT_EQ(PLANNING_KB_COUNT, 2);
    EXPECT_EQ(KB_RECORD(2)->BUSNAME.trimmed(), "TWO");
    EXPECT_EQ(KB_RECORD(1)->BNBR[0].main, 2);
  }
}

TEST_F(EmsFiles, MissingKnowledgeBaseSaysWhereItLooked) {
  int s = 0;
  PLANNING_KB_READ(s);
  EXPECT_EQ(PLANNING_KB_COUNT, 0);
  EXPECT_TRUE(message_seen("Error(EMS2Planning): Planning KB file not found: " +
                           (program_dir() / PLANNING_KB_FILE).string()));
}

// ------------------------------------------------------------ EMS table and EMS knowledge base

TEST_F(EmsFiles, EmsTablesWriteAndReadBackAlike) {
  int s = 0;
  EMS_TABLE_ALLOC(3, s);
  EMSTABLE_COUNT = 3;
  EMSTABLE[1] = EMS_TABLE_ROW{120, FText<12>("SUB A 138")};
  EMSTABLE[2] = EMS_TABLE_ROW{7, FText<12>("X/Y,Z")};
  EMSTABLE[3] = EMS_TABLE_ROW{99999, FText<12>("Q\"T")};
  EMSKB_ROWS = {EMS_KB_ROW{}, EMS_KB_ROW{FText<12>("ALPHA"), 12, 0.125, 3},
                EMS_KB_ROW{FText<12>("BETA GAMMA"), 9500, -1.5e-7, 0},
                EMS_KB_ROW{FText<12>("DELTA"), 40, 2.0, 1}};
  EMS_TABLE_WRITE(s);
  ASSERT_EQ(s, 0);
  EMS_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  const std::vector<std::string> table_text = file_lines(program_dir() / EMS_TABLE_FILE);
  const std::vector<std::string> kb_text = file_lines(program_dir() / EMS_KB_FILE);

  CONVERSION_TABLES_RELEASE(s);
  EMS_TABLE_READ(s);
  EMS_KB_READ(s);
  ASSERT_EQ(EMSTABLE_COUNT, 3);
  EXPECT_EQ(EMSTABLE[1].NAME.trimmed(), "SUB A 138");
  EXPECT_EQ(EMSTABLE[1].NUMBER, 120);
  EXPECT_EQ(EMSTABLE[2].NAME.trimmed(), "X/Y,Z");
  EXPECT_EQ(EMSTABLE[3].NAME.trimmed(), "Q\"T");
  EXPECT_EQ(EMSTABLE[3].NUMBER, 99999);
  ASSERT_EQ(EMSKB_ROWS.size(), 4u);
  EXPECT_EQ(EMSKB_ROWS[2].NAME.trimmed(), "BETA GAMMA");
  EXPECT_DOUBLE_EQ(EMSKB_ROWS[2].VALUE, -1.5e-7);
  // 9500 raises the highest number but takes no index entry; 40 is the second row kept.
  EXPECT_EQ(EMS_KB_MAX_NUMBER, 9500);
  EXPECT_EQ(EMSKBE2I[12], 1);
  EXPECT_EQ(EMSKBE2I[40], 2);
  EXPECT_EQ(EMSKBE2I[9500], 0);

  EMS_TABLE_WRITE(s);
  EMS_KB_WRITE(s);
  EXPECT_EQ(file_lines(program_dir() / EMS_TABLE_FILE), table_text);
  EXPECT_EQ(file_lines(program_dir() / EMS_KB_FILE), kb_text);
}

// The knowledge bases and the EMS table grow over many conversions: written
// again on a disk that fills, each says so and keeps the file written before.
TEST_F(EmsFiles, BasesRewrittenOnAFullDiskKeepTheFilesWrittenBefore) {
  load_ieee14();
  int s = 0;
  EMS_TABLE_ALLOC(2, s);
  EMSTABLE_COUNT = 2;
  EMSTABLE[1] = EMS_TABLE_ROW{120, FText<12>("SUB A 138")};
  EMSTABLE[2] = EMS_TABLE_ROW{7, FText<12>("SUB B 69")};
  EMSKB_ROWS = {EMS_KB_ROW{}, EMS_KB_ROW{FText<12>("ALPHA"), 12, 0.125, 3}};
  PLANNING_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  EMS_TABLE_WRITE(s);
  ASSERT_EQ(s, 0);
  EMS_KB_WRITE(s);
  ASSERT_EQ(s, 0);
  const struct {
    std::string file;
    void (*write)(int&);
    const char* message;
  } bases[] = {
      {PLANNING_KB_FILE, PLANNING_KB_WRITE, "Planning KB file cannot be written"},
      {EMS_TABLE_FILE, EMS_TABLE_WRITE, "EMS Table file cannot be written"},
      {EMS_KB_FILE, EMS_KB_WRITE, "EMS KB file cannot be written"},
  };
  for (const auto& b : bases) {
    const fs::path file = program_dir() / b.file;
    const std::vector<std::string> before = file_lines(file);
    ASSERT_FALSE(before.empty()) << b.file;
    ui::MSGWIN_CLEAR();
    s = 0;
    {
      const testfix::FileSizeLimit full(40);
      ASSERT_TRUE(full.ok());
      b.write(s);
    }
    EXPECT_NE(s, 0) << b.file;
    EXPECT_TRUE(message_seen(b.message)) << b.file;
    EXPECT_EQ(file_lines(file), before) << b.file;
  }
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(program_dir())) ++files;
  EXPECT_EQ(files, 3) << "a work file was left beside the bases";
}

TEST_F(EmsFiles, DamagedEmsTableRowsAreSkippedSilentlyAndTheRestKept) {
  put_lines(program_dir() / EMS_TABLE_FILE,
            {"heading one", "heading two", "'AAA' 10", "BBB 1.5", "'C D' 30", "E F 40", "", "GGG,50"});
  put_lines(program_dir() / EMS_KB_FILE, {"heading", "A 5 1.0 1", "B x 1.0 1", "C 0 1.0 1", "D 7 1.0"});
  int s = 0;
  EMS_TABLE_READ(s);
  EMS_KB_READ(s);
  ASSERT_EQ(EMSTABLE_COUNT, 3);
  EXPECT_EQ(EMSTABLE[1].NUMBER, 10);
  EXPECT_EQ(EMSTABLE[2].NAME.trimmed(), "C D");
  EXPECT_EQ(EMSTABLE[3].NAME.trimmed(), "GGG");
  EXPECT_EQ(EMSTABLE[3].NUMBER, 50);
  EXPECT_EQ(EMS_KB_MAX_NUMBER, 5);
  EXPECT_EQ(EMSKBE2I[5], 1);
  // Skipped rows are passed over without a word.
  EXPECT_FALSE(message_seen("cannot be read"));
  EXPECT_FALSE(message_seen("skipped"));
}

// ------------------------------------------------------------ similarity tests

// One planning record of number 50 and the IEEE case's bus 2 as the EMS bus.
struct Pair {
  int ems_type;
  double ems_kv;
  double ems_p_mw;
  double ems_unit_pmax_mw;
  int kb_type;
  double kb_kv;
  double kb_pgen;
  double kb_pmax;
};

class EmsSimilarity : public EmsFiles {
 protected:
  int i = 0;
  void make(const Pair& p) {
    load_ieee14();
    i = bus(2);
    BUS[i].TB = p.ems_type;
    BUS[i].KV = p.ems_kv;
    BUS[i].AREA = 1;
    GEN[i].PG = p.ems_p_mw / SYSTEM_MVA_BASE;
    for (int u = GEN[i].LIST; u != 0; u = GENUNIT[u].NEXT) GENUNIT[u].PMAX = p.ems_unit_pmax_mw / SYSTEM_MVA_BASE;
    int s = 0;
    PLANNING_KB_ALLOC(50, 1, s);
    PLANNING_KB_COUNT = 1;
    PLANNING_KB_MAX_NUMBER = 50;
    PLANKBE2I[50] = 1;
    PLAN_KB_REC& r = PLAN2EMS[1];
    r.BUSID = EXTNUM{50, 0};
    r.BUSTYPE = p.kb_type;
    r.VBASE = p.kb_kv;
    r.PGEN = p.kb_pgen;
    r.PMAX = p.kb_pmax;
    r.BUSAREA = 1;
  }
};

TEST_F(EmsSimilarity, BusTestsFollowTheirRules) {
  struct Row {
    const char* what;
    Pair p;
    bool kind, generation, capacity, pmax;
  };
  const Row rows[] = {
      // Two load buses pass every generation test whatever their values.
      {"two load buses", {0, 132, 50, 0, 0, 132, 900, 7}, true, true, true, true},
      {"planning generator, EMS load bus", {0, 132, 0, 0, 2, 132, 10, 10}, true, false, false, false},
      {"planning load bus, EMS generator", {2, 132, 10, 10, 0, 132, 0, 0}, false, false, false, false},
      {"both idle generators", {2, 132, 0, 50, 2, 132, 0, 50}, true, true, true, true},
      {"planning idle, EMS generating", {2, 132, 5, 50, 2, 132, 0, 50}, true, false, true, true},
      // Unit Pmax within 5 %: |52.5 - 50| / 50 = 0.05 holds, 52.6 does not.
      {"unit Pmax 5 % apart", {2, 132, 40, 50, 2, 132, 30, 52.5}, true, true, true, true},
      {"unit Pmax over 5 % apart", {2, 132, 40, 50, 2, 132, 30, 52.6}, true, true, true, false},
      {"capacity below the EMS output", {3, 132, 60, 50, 3, 132, 30, 59}, true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    make(r.p);
    EXPECT_EQ(KB_KIND_ALLOWED(i, 50), r.kind);
    EXPECT_EQ(KB_GENERATION_MATCH(i, 50), r.generation);
    EXPECT_EQ(KB_CAPACITY_MATCH(i, 50), r.capacity);
    EXPECT_EQ(KB_PMAX_MATCH(i, 50), r.pmax);
  }
}

TEST_F(EmsSimilarity, BaseVoltagesMatchWithinTenPercentOfTheLarger) {
  struct Row {
    int ems_type;
    double ems_kv, kb_kv;
    bool accept_999, match;
  };
  const Row rows[] = {
      {0, 230, 253, true, true},   // 23 * 100 / 253 = 9.09
      {0, 230, 256, true, false},  // 26 * 100 / 256 = 10.16
      {0, 253, 230, true, true},
      {2, 1.0, 25, true, true},    // a generator without base voltage: 25 kV and below
      {2, 1.0, 25.5, true, false},
      {0, 1.0, 999, true, true},   // a load bus without base voltage: only 999 kV
      {0, 1.0, 999, false, false},
      {0, 1.0, 25, true, false},
      {0, 132, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.ems_kv) + " / " + std::to_string(r.kb_kv));
    make(Pair{r.ems_type, r.ems_kv, 0, 0, r.ems_type, r.kb_kv, 0, 0});
    EXPECT_EQ(KB_BASE_KV_MATCH(i, r.accept_999, 50), r.match);
  }
}

TEST_F(EmsSimilarity, SimilarityAddsItsSixTerms) {
  // Number differs (0), kind, voltage, area, generation, unit Pmax: 5.
  make(Pair{2, 132, 40, 50, 2, 132, 40, 50});
  EXPECT_EQ(KB_SIMILARITY(i, 50), 5);
  // The same bus under its own number scores 6.
  PLANKBE2I.assign(51, 0);
  PLANKBE2I[2] = 1;
  PLAN2EMS[1].BUSID = EXTNUM{2, 0};
  PLANNING_KB_MAX_NUMBER = 50;
  EXPECT_EQ(KB_SIMILARITY(i, 2), 6);
  // A generator offered a planning load bus of another voltage and area: -2 -1 -1 = -4.
  make(Pair{2, 132, 40, 50, 0, 33, 0, 0});
  PLAN2EMS[1].BUSAREA = 2;
  EXPECT_EQ(KB_SIMILARITY(i, 50), -4);
}

TEST_F(EmsSimilarity, BranchTestsCompareKindAndImpedance) {
  make(Pair{0, 132, 0, 0, 0, 132, 0, 0});
  PLAN_KB_REC& r = PLAN2EMS[1];
  r.NNBR = 2;
  r.BRANCHTYPE[0] = 0;
  r.BRANCHTYPE[1] = 9;  // a planning jumper counts as a transformer
  const int line = 1;   // branch 1-2 of the IEEE case: 0.01938 + j0.05917
  const double z = 100.0 * std::hypot(0.01938, 0.05917);
  r.IMP[0] = z * 1.0099;
  r.IMP[1] = z;
  EXPECT_TRUE(KB_BRANCH_TYPE_MATCH(50, line, 1));
  EXPECT_FALSE(KB_BRANCH_TYPE_MATCH(50, line, 2));
  EXPECT_TRUE(KB_IMPEDANCE_MATCH(50, line, 1));
  r.IMP[0] = z * 1.0101;
  EXPECT_FALSE(KB_IMPEDANCE_MATCH(50, line, 1));
  BRANCH[line].KIND = BRANCH_KIND_JUMPER;  // a switch pairs with a planning line only
  EXPECT_TRUE(KB_BRANCH_TYPE_MATCH(50, line, 1));
  EXPECT_FALSE(KB_BRANCH_TYPE_MATCH(50, line, 2));
  BRANCH[line].G = 0.0;
  BRANCH[line].B = 0.0;
  EXPECT_FALSE(KB_IMPEDANCE_MATCH(50, line, 2));
}

}  // namespace
}  // namespace kelvora
