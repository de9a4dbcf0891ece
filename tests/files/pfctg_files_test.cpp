// Contingency text files and the contingency block of the binary case file:
// reading rules, refused lines, damaged files, write-read-write identity,
// and the block's round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_globals.h"
#include "services/dispatch/case_files.h"
#include "services/dispatch/pfctg_run.h"
#include "core/strings.h"
#include "files/ctg/ctg_file.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "files_test_support.h"
#include "services/prm_file.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/pfctg_solve.h"

namespace kelvora::filestest {
namespace {

class PfctgFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(std::string(KELVORA_TEST_DATA) + "/ieee14cdf.iee", network, true), 0);
    PFCTG_RESET_COUNT();
    ui::MSGWIN_CLEAR();
  }
  int open(const std::string& name, const std::string& text) {
    const auto p = temp_path(name);
    spill(p, text);
    bool network = false;
    return CASE_FILE_OPEN_NAMED(p.string(), network, true);
  }
  std::string save(const std::string& name) {
    const auto p = temp_path(name);
    int s = 0;
    CASE_FILE_SAVE(s, p.string());
    EXPECT_EQ(s, 0);
    return slurp(p);
  }
  int events_of(int k) { return PFCTG[k + 1].FIRSTEVT - PFCTG[k].FIRSTEVT; }
};

// One of each event type, a quoted name with blanks, and the reading rules.
constexpr const char* kEveryType =
    "( a comment before the first header\n"
    "\n"
    "LINE_2_4\n"
    "  branch 2 4 1\n"
    "  BRANCHIN 2 4 1\n"
    "! comment\n"
    "     END /\n"
    "'GEN AND LOAD'\n"
    " GEN 2 10\n"
    " GENOFF 3 1\n"
    " GENID 2 1 -5\n"
    " GENIDOFF 6 1 2\n"
    " GENIDON 8 1 0.25 2\n"
    " LOAD 9 10 5\n"
    " LOADSYS 9 20 1\n"
    " LOADOFF 14 0\n"
    " LOADIDOFF 13 1 0\n"
    " LOADIDON 13 1 0\n"
    " END\n"
    "shunts and the rest of this line\n"
    " SHUNT 9 19\n"
    " SHUNTSHD 9 25\n"
    " SHUNTON 9\n"
    " SHUNTOFF 9\n";

TEST_F(PfctgFiles, EveryEventTypeIsReadAndWrittenBackTheSame) {
  ASSERT_EQ(open("all.ctg", kEveryType), 0);
  EXPECT_TRUE(any_line_contains("Contingency data Ok"));
  ASSERT_EQ(PFCTG_COUNT(), 3);
  EXPECT_EQ(PFCTG_GET_NAME(1).trimmed(), "LINE_2_4");
  EXPECT_EQ(PFCTG_GET_NAME(2).trimmed(), "GEN AND LOAD");
  EXPECT_EQ(PFCTG_GET_NAME(3).trimmed(), "SHUNTS");
  EXPECT_EQ(events_of(1), 2);
  EXPECT_EQ(events_of(2), 10);
  EXPECT_EQ(events_of(3), 4);  // the last block ends with the file
  for (int t = 1; t <= PFEVT_TYPE_COUNT; ++t) {
    int found = 0;
    for (int e = 1; e <= NEVT; ++e) found += PFEVT[e].TYPE == t ? 1 : 0;
    EXPECT_EQ(found, 1) << "type " << t;
  }
  const std::string first = save("first.ctg");
  PFCTG_RESET_COUNT();
  ASSERT_EQ(open("again.ctg", first), 0);
  const std::string second = save("second.ctg");
  EXPECT_EQ(first, second);
  EXPECT_NE(first.find(" 'GEN AND LOAD'\n"), std::string::npos);
  EXPECT_NE(first.find(" LINE_2_4                      \n"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 18), "     END /\n END /\n");
}

// Names as the contingency dialog may enter them: every name but a blank one
// comes back from a save and a read (upper-cased), each with its event; a
// first "(" or "!" and END are written between apostrophes, which make them
// names for the reader.
TEST_F(PfctgFiles, EveryNameTheFileKeepsComesBackAndTheOthersAreRefused) {
  const struct {
    const char* name;
    bool kept;
  } names[] = {
      {"L2_3", true},        {"(N-1) 1-2", true},  {"!OUTAGE", true},     {"(X", true},
      {"END", true},         {" END ", true},     {"", false},           {"ENDING", true},
      {"X(1)", true},        {"A B", true},        {"X,Y", true},         {"P/Q", true},
      {"IT'S", true},        {"SAY \"HI\"", true}, {" LEADING ( !", true}, {"A!", true},
  };
  std::vector<std::string> kept;
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(PFCTG_NAME_KEPT_BY_FILE(n.name), n.kept);
    if (!n.kept) continue;
    int s = 0;
    const int k = PFCTG_APPEND(n.name, s);
    ASSERT_EQ(s, 0);
    ASSERT_GT(k, 0);
    PFEVT_INSERT(k, L_TRUE, PFEVT_T_BRANCH, EXTNUM{2, 0}, EXTNUM{3, 0}, FText<2>("1 "), 0.0, 0.0, s);
    ASSERT_EQ(s, 0);
    FText<30> upper(n.name);
    STR_UPPERCASE(upper);
    kept.push_back(upper.trimmed());
  }
  const std::string first = save("names.ctg");
  PFCTG_RESET_COUNT();
  ASSERT_EQ(open("names_again.ctg", first), 0) << first;
  EXPECT_TRUE(any_line_contains("Contingency data Ok"));
  ASSERT_EQ(PFCTG_COUNT(), static_cast<int>(kept.size())) << first;
  for (int k = 1; k <= PFCTG_COUNT(); ++k) {
    EXPECT_EQ(PFCTG_GET_NAME(k).trimmed(), kept[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(events_of(k), 1) << k;
  }
  EXPECT_EQ(save("names_second.ctg"), first);
}

// A header between apostrophes is a name, whatever it begins with: the
// list below lost the event of its first contingency (its header taken for
// a comment, its event line for the next header) and said "Contingency data
// Ok". Bare, "(" still starts a comment and END still ends the file.
TEST_F(PfctgFiles, AQuotedHeaderIsANameWhateverItBeginsWith) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"quoted, beginning with (",
       "'(N-1) 1-2'\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\nEND\n",
       {"(N-1) 1-2", "L2_3"}},
      {"between quotation marks, beginning with !",
       "\"!OUT 1-5\" the rest of the line\n BRANCH 1 5 1\n END\nL2_3\n BRANCH 2 3 1\n END\n",
       {"!OUT 1-5", "L2_3"}},
      {"quoted END", "  'end'\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n", {"END", "L2_3"}},
      {"bare (: a comment", "(N-1) a comment\nL1_2\n BRANCH 1 2 1\n END\nL2_3\n BRANCH 2 3 1\n END\n",
       {"L1_2", "L2_3"}},
      {"bare END: the end", "L1_2\n BRANCH 1 2 1\n END\nEND\nL2_3\n BRANCH 2 3 1\n END\n", {"L1_2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PFCTG_RESET_COUNT();
    ui::MSGWIN_CLEAR();
    ASSERT_EQ(open("quoted.ctg", c.text), 0);
    EXPECT_TRUE(any_line_contains("Contingency data Ok"));
    ASSERT_EQ(PFCTG_COUNT(), static_cast<int>(c.names.size()));
    for (int k = 1; k <= PFCTG_COUNT(); ++k) {
      EXPECT_EQ(PFCTG_GET_NAME(k).trimmed(), c.names[static_cast<std::size_t>(k - 1)]);
      EXPECT_EQ(events_of(k), 1) << k;
    }
    // Saved and read again: the same names, each with its event.
    const std::string first = save("quoted_first.ctg");
    PFCTG_RESET_COUNT();
    ASSERT_EQ(open("quoted_again.ctg", first), 0) << first;
    ASSERT_EQ(PFCTG_COUNT(), static_cast<int>(c.names.size())) << first;
    for (int k = 1; k <= PFCTG_COUNT(); ++k) {
      EXPECT_EQ(PFCTG_GET_NAME(k).trimmed(), c.names[static_cast<std::size_t>(k - 1)]);
      EXPECT_EQ(events_of(k), 1) << k;
    }
    EXPECT_EQ(save("quoted_second.ctg"), first);
  }
}

// Amounts too wide for their F9.2 columns (1e6 and more, -1e5 and less):
// written in full with the writer's warning instead of asterisks that the
// reader would refuse, they read back as typed, and a second write gives the
// same text.
TEST_F(PfctgFiles, AmountsTooLargeForTheirColumnsComeBackWhole) {
  const struct {
    const char* line;
    double v1, v2;
  } events[] = {
      {" GEN 2 1234567.5", 1234567.5, 0.0},
      {" LOAD 9 -2500000 99999999.25", -2500000.0, 99999999.25},
      {" GENID 2 1 12345678.125", 12345678.125, 0.0},
      {" SHUNT 9 -100000.5", 0.0, -100000.5},  // the shunt amount is the second value
      {" LOAD 14 999999.99 -99999.99", 999999.99, -99999.99},  // these fit
  };
  std::string text = "BIG\n";
  for (const auto& e : events) text += std::string(e.line) + "\n";
  text += " END\n";
  ASSERT_EQ(open("big.ctg", text), 0);
  ASSERT_EQ(PFCTG_COUNT(), 1);
  ASSERT_EQ(events_of(1), 5);
  ui::MSGWIN_CLEAR();
  const std::string first = save("big_first.ctg");
  EXPECT_EQ(first.find('*'), std::string::npos) << first;
  EXPECT_TRUE(any_line_contains("Warning(File): Values too large for their fields are written in full, first in line      2"));
  EXPECT_NE(first.find("\nLOAD           14    999999.99 -99999.99\n"), std::string::npos) << first;
  PFCTG_RESET_COUNT();
  ASSERT_EQ(open("big_again.ctg", first), 0);
  ASSERT_EQ(events_of(1), 5);
  int k = 0;
  for (int e = PFCTG[1].FIRSTEVT; e < PFCTG[2].FIRSTEVT; ++e, ++k) {
    SCOPED_TRACE(events[k].line);
    EXPECT_EQ(PFEVT[e].VAL1, events[k].v1);
    EXPECT_EQ(PFEVT[e].VAL2, events[k].v2);
  }
  EXPECT_EQ(save("big_second.ctg"), first);
}

TEST_F(PfctgFiles, RefusedLinesAreCountedAndTold) {
  const std::string text =
      "A\n"
      " BRANCH 2 9 1\n"      // no such branch: kept, not valid
      "  ! not a comment\n"   // blanks before the mark
      " GENX 2 10\n"          // no such keyword
      " GEN 2 10\n"
      " END\n"
      "B\n"
      " END\n"
      "END\n"
      "C\n"
      " GEN 2 10\n";
  EXPECT_EQ(open("refused.ctg", text), 3);
  EXPECT_TRUE(any_line_contains("Error(PFCtg): Object not found. BRANCH 2 9 1"));
  EXPECT_TRUE(any_line_contains("Error(PFCtg):    3 invalid events"));
  ASSERT_EQ(PFCTG_COUNT(), 2);  // nothing after the END header
  EXPECT_EQ(events_of(1), 2);
  EXPECT_TRUE(PFCTG_IS_SELECTED(1));
  EXPECT_FALSE(PFCTG_IS_SELECTED(2));  // no event: not selected
}

// An amount that is no finite number is refused where it is read: the line
// is told with its text, counted among the invalid events and not taken.
TEST_F(PfctgFiles, AmountsThatAreNoFiniteNumbersAreRefusedWithTheirLine) {
  for (const char* bad : {"inf", "-Infinity", "nan", "3e600", "3+600"}) {
    SCOPED_TRACE(bad);
    ui::MSGWIN_CLEAR();
    const std::string load = std::string(" LOAD 9 ") + bad + " 5";
    const std::string gen = std::string(" GEN 2 ") + bad;
    EXPECT_EQ(open("not_finite.ctg", "A\n" + load + "\n" + gen + "\n BRANCH 2 3 1\n END\nEND\n"), 2);
    EXPECT_TRUE(any_line_contains("Error(PFCtg): Unrecognized error. " + load.substr(1)))
        << testing::PrintToString(ui::MSGWIN_LINES_SNAPSHOT());
    EXPECT_TRUE(any_line_contains("Error(PFCtg): Unrecognized error. " + gen.substr(1)));
    EXPECT_TRUE(any_line_contains("Error(PFCtg):    2 invalid events"));
    ASSERT_EQ(PFCTG_COUNT(), 1);
    EXPECT_EQ(events_of(1), 1);
  }
}

// A list naming elements the case does not have: each contingency with such
// an event is told and left unsolved as a whole (its valid events are not
// run alone), and the others solve as they do in a list of their own.
TEST_F(PfctgFiles, ContingenciesWithUnknownElementsAreToldAndNotRun) {
  const std::string text =
      "GOOD_2_3\n BRANCH 2 3 1\n END\n"
      "NOBUS\n BRANCH 2 99 1\n END\n"
      "NOBRANCH\n BRANCH 1 14 1\n END\n"
      "WRONGCKT\n BRANCH 2 3 2\n END\n"
      "GENNOGEN\n GENOFF 14 0\n END\n"
      "LOADNOBUS\n LOAD 77 10 5\n END\n"
      "MIXED\n BRANCH 4 5 1\n BRANCH 5 99 1\n END\n"
      "GOOD_4_5\n BRANCH 4 5 1\n END\n";
  EXPECT_EQ(open("unknown.ctg", text), 6);
  for (const char* line : {"Object not found. BRANCH 2 99 1", "Object not found. BRANCH 1 14 1",
                           "Object not found. BRANCH 2 3 2", "Object not found. GENOFF 14 0",
                           "Object not found. LOAD 77 10 5", "Object not found. BRANCH 5 99 1",
                           "Error(PFCtg):    6 invalid events"}) {
    EXPECT_TRUE(any_line_contains(line)) << line;
  }
  ASSERT_EQ(PFCTG_COUNT(), 8);
  int s = 0;
  PFJ_ALLOC(BUS_COUNT(), BRANCH_COUNT, s, L_TRUE);
  PRM_MISMATCH_TOL = 1e-10;
  PF_NEWTON_SOLVE(0, L_FALSE, L_FALSE, s);
  ASSERT_EQ(PF_RESULT_CODE, 0);
  PFJ_FREE(s, L_TRUE);
  std::vector<double> base;
  for (int i = 1; i <= BUS_COUNT(); ++i) base.push_back(BUS[i].UM);
  // Each contingency's voltages as the run leaves them.
  static std::vector<std::vector<double>> seen;
  seen.assign(9, {});
  PFCTG_CASE_HOOK = [](int k, int) {
    for (int i = 1; i <= BUS_COUNT(); ++i) seen[static_cast<std::size_t>(k)].push_back(BUS[i].UM);
  };
  ui::MSGWIN_CLEAR();
  PFCTG_RESTORE_FLAG = L_TRUE;
  PFCTG_DCPF_FLAG = L_FALSE;
  int status = 0;
  PFCTG_ANALYSIS_RUN(false, status);
  PFCTG_CASE_HOOK = nullptr;
  EXPECT_FALSE(MSG_IS_SEVERE(status));
  for (int k : {1, 8}) EXPECT_EQ(PFCTG[k].SOLSTATE, PFCTG_CONVERGED) << k;
  for (int k = 2; k <= 7; ++k) {
    SCOPED_TRACE(PFCTG_GET_NAME(k).trimmed());
    EXPECT_EQ(PFCTG[k].SOLSTATE, PFCTG_EVENTS_FAILED);
    EXPECT_TRUE(any_line_contains("Error(PFCtg): Invalid event. Contingency:" + PFCTG_GET_NAME(k).trimmed()));
    EXPECT_FALSE(any_line_contains("Running contingency " + PFCTG_GET_NAME(k).trimmed()));
    EXPECT_EQ(PFCTG[k].NLOADING, 0);
    EXPECT_EQ(PFCTG[k].NDV, 0);
  }
  // The mixed contingency's valid outage was not solved alone: 4-5 out moves
  // the voltages (as GOOD_4_5 shows), and the run did not leave them so.
  ASSERT_EQ(seen[7].size(), base.size());
  ASSERT_EQ(seen[8].size(), base.size());
  double moved = 0.0, mixed = 0.0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    moved = std::max(moved, std::abs(seen[8][i] - base[i]));
    mixed = std::max(mixed, std::abs(seen[7][i] - base[i]));
  }
  EXPECT_GT(moved, 1e-4);
  EXPECT_LT(mixed, 1e-12);
}

TEST_F(PfctgFiles, DamagedFileIsRefusedAndTheLoadedListStays) {
  ASSERT_EQ(open("good.ctg", "KEEP\n BRANCH 2 4 1\n END\n"), 0);
  ASSERT_EQ(PFCTG_COUNT(), 1);
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(open("damaged.ctg", "NEW\n GEN 2 10\n\n GEN 3 10\n END\n"), 7000);
  EXPECT_TRUE(any_line_contains("Error(File): Error reading line      3 .Check file."));
  ASSERT_EQ(PFCTG_COUNT(), 1);
  EXPECT_EQ(PFCTG_GET_NAME(1).trimmed(), "KEEP");
  EXPECT_EQ(PFEVT[PFCTG[1].FIRSTEVT].TYPE, PFEVT_T_BRANCH);
  EXPECT_EQ(NEVT, 1);
}

TEST_F(PfctgFiles, ContingencyFileNeedsANetwork) {
  FILE_KINDS_CLEAR();
  EXPECT_EQ(open("no_network.ctg", "A\n"), 3000);
  EXPECT_TRUE(any_line_contains("Error(File): PF Contingencies data requires network data"));
}

TEST_F(PfctgFiles, BinaryCaseFileCarriesTheListAndTheOptions) {
  int s = 0;
  const int a = PFCTG_APPEND("A", s);
  PFEVT_INSERT(a, L_TRUE, PFEVT_T_GEN, EXTNUM{2, 0}, EXTNUM{}, FText<2>(), 10.0, 0.0, s);
  PFEVT_INSERT(a, L_FALSE, PFEVT_T_LOAD, EXTNUM{9, 0}, EXTNUM{}, FText<2>(), 1.0, 2.0, s);
  PFEVT[2].RESERVED = {'r', 'e', 's', 'e', 'r', 'v'};
  PFCTG_APPEND("B", s);
  const int c = PFCTG_APPEND("C", s);
  PFEVT_INSERT(c, L_TRUE, PFEVT_T_BRANCH, EXTNUM{2, 0}, EXTNUM{4, 0}, FText<2>("1 "), 0.0, 0.0, s);
  PFCTG[c].SOLSTATE = 0;
  PFCTG[c].NLOADING = 3;
  YFR0 = 12.5;
  PFCTG_YRED_FLAG = L_TRUE;
  PFCTG_RESTORE_FLAG = L_FALSE;
  const std::vector<PFEVT_REC> events(PFEVT.begin(), PFEVT.begin() + NEVT);
  const std::vector<unsigned char> bytes = SAV_WRITE_BYTES();

  PFCTG_SETTINGS_RESET();
  PFCTG_RESTORE_FLAG = L_TRUE;
  SAV_READ_BYTES(bytes, s);
  ASSERT_EQ(s, 0);
  ASSERT_EQ(PFCTG_COUNT(), 3);
  ASSERT_EQ(NEVT, 3);
  EXPECT_EQ(PFCTG[4].FIRSTEVT, 4);
  EXPECT_EQ(events_of(1), 2);
  EXPECT_EQ(events_of(2), 0);
  EXPECT_EQ(PFCTG_GET_NAME(3).trimmed(), "C");
  EXPECT_TRUE(PFCTG_IS_SELECTED(3));
  EXPECT_FALSE(PFCTG_IS_SELECTED(2));
  EXPECT_EQ(PFCTG[3].NLOADING, 0);  // results are not carried
  for (int e = 1; e <= 3; ++e) {
    EXPECT_EQ(std::memcmp(&PFEVT[e], &events[static_cast<std::size_t>(e - 1)], sizeof(PFEVT_REC)), 0) << e;
  }
  EXPECT_EQ(YFR0, 12.5);
  EXPECT_TRUE(IS_TRUE(PFCTG_YRED_FLAG));
  EXPECT_FALSE(IS_TRUE(PFCTG_RESTORE_FLAG));
  // Read and written again, the same bytes (the first write came from a
  // case read from its text file, which the binary form need not repeat).
  const std::vector<unsigned char> once = SAV_WRITE_BYTES();
  SAV_READ_BYTES(once, s);
  ASSERT_EQ(s, 0);
  const std::vector<unsigned char> again = SAV_WRITE_BYTES();
  const std::vector<unsigned char>& bytes_ = once;
  ASSERT_EQ(again.size(), bytes_.size());
  const auto diff = std::mismatch(again.begin(), again.end(), bytes_.begin());
  EXPECT_TRUE(diff.first == again.end()) << "first difference at byte " << (diff.first - again.begin());
}

}  // namespace
}  // namespace kelvora::filestest
