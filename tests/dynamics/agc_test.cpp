// Area generation controls: their records in the dynamic data file (read,
// written and read back), the checks made on reading, the dispatcher, and
// the control laws worked by hand against the models' evaluations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../core/message_capture.h"
#include "../network/bus_fixture.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/controllers/regv.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/machines/sm_models.h"
#include "dynamics/run/netquant.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "pass_run.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/trends/catalogue.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "platform/rt/rt.h"

namespace kelvora {
namespace {

std::filesystem::path temp_file(const char* tag) {
  return std::filesystem::temp_directory_path() /
         ("kelvora_agc_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".dyn");
}

// Reads the records of `text` (keyword lines included) the way the dynamic
// data reader does: the keyword line is consumed, the model reads the rest.
void read_records(const std::string& text) {
  const auto path = temp_file("in");
  { std::ofstream(path) << text; }
  ASSERT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), 0);
  std::string line;
  while (DYN_READ_DATA_LINE(line) == rt::IOSTAT_OK) {
    int type = 0;
    std::istringstream in(line);
    std::string word;
    in >> word;
    DYN_KEYWORD_TO_TYPE(word, type);
    if (type == 0) continue;
    int arg = 0;
    AGC_MODEL_RUN(DYN_MODE_READ, type, arg);
    if (DYN_STATUS >= status::READ_ERROR) break;
  }
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  std::filesystem::remove(path);
}

std::string write_records() {
  const auto path = temp_file("out");
  EXPECT_EQ(rt::UNIT_OPEN(DYN_WRITE_UNIT, path, rt::OpenMode::WRITE), 0);
  for (int k = 1; k <= AGC_COUNT(); ++k) {
    int n = k, arg = 0;
    AGC_MODEL_RUN(DYN_MODE_WRITE, n, arg);
  }
  rt::UNIT_CLOSE(DYN_WRITE_UNIT);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::filesystem::remove(path);
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Buses 1001 and 1003 in area 1, 1002 and 1004 in area 2; lines 1001-1002
// circuit 1 and 1003-1004 circuit 1 tie the areas, 1001-1003 lies inside
// area 1. No machines: participants stay in their lists without one.
class AgcData : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    bustest::add_bus(1001, 0, 2, 1);
    bustest::add_bus(1002, 0, 1, 2);
    bustest::add_bus(1003, 0, 1, 1);
    bustest::add_bus(1004, 0, 1, 2);
    BRANCH[bustest::add_branch({1001, 0}, {1002, 0})].CKT = "1 ";
    BRANCH[bustest::add_branch({1003, 0}, {1004, 0})].CKT = "1 ";
    BRANCH[bustest::add_branch({1001, 0}, {1003, 0})].CKT = "1 ";
    bustest::link_all();
    MSG_SUPPRESS_FLAG = L_FALSE;
    MSG_DETAIL_FLAG = L_TRUE;
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
  }
};

const char* kAgc01 =
    " AGC01\n"
    "  1 1001 20.0 0.5 -3 0.01 -0.002 0.2 -0.2 0.1 -0.1 /\n"
    " 1003 1 0.6 1 xxx\n"
    " 1001 2 0.4 0 xxx\n"
    " -99 /\n";

const char* kAgc02 =
    " AGC02\n"
    "  2 1002 15 -0.01 0.5 0.2 30 2 0.01 -1 1 0.3 0.6 1.0 0.05 0.1 0.2 xx\n"
    " -1001 1002 1\n"
    " 1004 1003 0\n"
    " -99 /\n"
    " 1002 1 1.2 0.1 1 0.5 2 0.2 1 0.05 -0.05 1 0.1 xx\n"
    " -99 /\n";

const char* kAgc03 =
    " AGC03\n"
    "  1 1003 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16 xx\n"
    " 1003 1001 1\n"
    " -99 /\n"
    " 1003 1 1.5 0.2 1 0.5 3 0.3 1.5 2 xx\n"
    " 1001 4 1.5 0.2 1 0.5 3 0.3 1.5 1 xx\n"
    " -99 /\n";

TEST_F(AgcData, RecordsWrittenAndReadBackGiveTheSameFile) {
  read_records(std::string(kAgc01) + kAgc02 + kAgc03);
  ASSERT_EQ(AGC_COUNT(), 3);
  const std::string first = write_records();
  DYN_REGISTRY_CLEAR();
  EXPECT_EQ(AGC_COUNT(), 0);
  read_records(first);
  ASSERT_EQ(AGC_COUNT(), 3);
  EXPECT_EQ(write_records(), first);

  // What the file says, and the corrections made on reading.
  const AGC_REC& a = AGC[1];
  EXPECT_EQ(a.type, AGC01_TYPE);
  EXPECT_EQ(a.P[3], 0.0);    // T1 below 0 set to 0
  EXPECT_EQ(a.P[5], 0.02);   // T2 below 0.02 raised
  EXPECT_EQ(a.P[14], 0.002); // negative dead band made positive
  EXPECT_EQ(a.P[16], -0.2);  // limits exchanged
  EXPECT_EQ(a.P[17], 0.2);
  EXPECT_EQ(a.P[18], -0.1);
  EXPECT_EQ(a.P[19], 0.1);
  const auto lines = lines_of(first);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], " AGC01");
  EXPECT_NE(lines[1].find("     0.0200"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("     0.0020"), std::string::npos) << lines[1];
  // AGC01's participant lines and its end line " -99 /" go to the file as
  // their whole 1500-character line buffer, blank-padded; its main line and
  // AGC02's lines are trimmed, AGC02's end lines written list-directed. A
  // participant with status 0 is kept and written with status 0. (The
  // record read back above from these lines wrote the same file again.)
  struct Written {
    std::size_t at;
    const char* text;
    std::size_t width;  // 0: as the text
  };
  const Written written[] = {{2, "  1003     1      0.60 1          xxx", 1500},
                             {3, "  1001     2      0.40 0          xxx", 1500},
                             {4, " -99 /", 1500},
                             {5, " AGC02", 0},
                             {9, "  -99 /", 0}};
  ASSERT_GE(lines.size(), 10u);
  for (const Written& w : written) {
    std::string expected = w.text;
    if (w.width > expected.size()) expected.resize(w.width, ' ');
    EXPECT_EQ(lines[w.at], expected) << w.at;
  }
  EXPECT_EQ(lines[1].substr(lines[1].size() - 3), " xx") << lines[1];

  // AGC02: the tie line given from -1001 counts with the opposite sign and
  // is written with "-" before 1001; circuit 0 reads as 1.
  const AGC_REC& b = AGC[2];
  ASSERT_EQ(b.ties, 2);
  EXPECT_EQ(b.DRCTN[1], -1.0);
  EXPECT_EQ(b.BF[1].main, 1001);
  EXPECT_EQ(b.DRCTN[2], 1.0);
  EXPECT_EQ(b.CRCID[2], "1 ");
  EXPECT_EQ(b.tie_branch[1], 1);
  EXPECT_EQ(b.P[14], 0.01);  // db
  EXPECT_EQ(b.P[2], 0.3);    // G1n after the limits in the line
  EXPECT_EQ(b.P[12], 0.2);   // G2e
  bool minus = false;
  for (const auto& l : lines) minus = minus || l.rfind(" -1001", 0) == 0;
  EXPECT_TRUE(minus);

  // Participants: consecutive in the link table, each list ending with 0;
  // AGC03's participant on a bus of area 1 with unit 4 has no machine.
  EXPECT_EQ(a.head, 1);
  EXPECT_EQ(AGCLINK[1].next, 2);
  EXPECT_EQ(AGCLINK[2].next, 0);
  EXPECT_EQ(b.head, 3);
  EXPECT_EQ(AGCLINK[3].next, 0);
  const AGC_REC& c = AGC[3];
  EXPECT_EQ(c.head, 4);
  EXPECT_EQ(AGCLINK[4].next, 5);
  EXPECT_EQ(AGCLINK[5].din, 0);
  EXPECT_EQ(AGCLINK[5].gain, 1.0);
  EXPECT_EQ(AGCLINK_COUNT, 5);
  // Area 1 was entered twice: it names the later record.
  EXPECT_TRUE(bustest::message_seen("Warning(AGC03): AGC data for area    1 already entered"));
  EXPECT_EQ(AREA_GET_AGC_LINK(1), 3);
  EXPECT_EQ(AREA_GET_AGC_LINK(2), 2);
}

TEST_F(AgcData, ValuesBeyondTheFieldDecimalsSurviveTheFile) {
  read_records(" AGC01\n 1 1001 0.00012345 2.5e-5 0 0.05 0 -1 1 -1 1 /\n 1003 1 0.0075 1 xxx\n -99 /\n");
  ASSERT_EQ(AGC_COUNT(), 1);
  const std::string text = write_records();
  DYN_REGISTRY_CLEAR();
  read_records(text);
  ASSERT_EQ(AGC_COUNT(), 1);
  EXPECT_DOUBLE_EQ(AGC[1].P[1], 0.00012345);
  EXPECT_DOUBLE_EQ(AGC[1].P[2], 2.5e-5);
  EXPECT_DOUBLE_EQ(AGCLINK[1].gain, 0.0075);
}

TEST_F(AgcData, TieLinesAndParticipantsThatDoNotFit) {
  std::string text = " AGC02\n 1 1001 15 0 0.5 0.2 30 2 0.5 -1 1 0.3 0.6 1 0.05 0.1 0.2 /\n";
  for (int i = 0; i < 51; ++i) text += " 1001 1002 1\n";
  text += " 1001 1002 7\n 1001 1009 1\n -99 /\n";
  // One participant in area 2: refused; one without a machine: kept.
  text += " 1002 1 1 0 1 1 1 1 1 1 -1 1 1 xx\n 1003 3 1 0 1 1 1 1 1 1 -1 1 1 /\n -99 /\n";
  read_records(text);
  ASSERT_EQ(AGC_COUNT(), 1);
  EXPECT_EQ(AGC[1].ties, AGC_TIE_MAX);
  EXPECT_TRUE(bustest::message_seen("Warning(AGC02): Interties exceed maximum allowed:  50"));
  EXPECT_TRUE(bustest::message_seen("Warning(AGC02): Branch  1001    -   1002    #7  not found."));
  EXPECT_TRUE(bustest::message_seen("Warning(AGC02): Bus  1009    not found."));
  EXPECT_TRUE(bustest::message_seen("Warning(AGC): Generator 1 at bus  1002    does not belong to AGC area   1"));
  EXPECT_TRUE(bustest::message_seen("Warning(AGC): Generator 3 at bus  1003    not found"));
  ASSERT_EQ(AGC[1].head, 1);
  EXPECT_EQ(AGCLINK[1].bus.main, 1003);
  EXPECT_EQ(AGCLINK[1].din, 0);
  EXPECT_EQ(AGCLINK_COUNT, 1);
}

// A tie line is written as a blank, the sign, the from bus left-justified
// in 9 columns, the to bus as its 9-column label and the circuit right after
// it. Where a label fills its 9 columns (a two-digit sub-number, a six-digit
// number) the next field would join it into one word when the line is read
// back, and the tie line would be lost or read as another; a blank keeps
// them apart there and only there.
TEST_F(AgcData, TieLinesAreWrittenInTheirColumnsAndReadBackAsTheSameLines) {
  bustest::add_bus(1002, 12, 1, 2);
  bustest::add_bus(1003, 5, 1, 2);
  bustest::add_bus(123456, 12, 1, 1);
  bustest::add_bus(123457, 0, 1, 2);
  BRANCH[bustest::add_branch({1001, 0}, {1002, 12})].CKT = "1 ";
  BRANCH[bustest::add_branch({1001, 0}, {1003, 5})].CKT = "1 ";
  BRANCH[bustest::add_branch({123456, 12}, {123457, 0})].CKT = "2 ";
  bustest::link_all();
  struct Tie {
    const char* given;
    const char* written;
    EXTNUM from, to;
    const char* ckt;
    double direction;
  };
  const Tie ties[] = {
      {" 1001 1002 1", "  1001       1002   1", {1001, 0}, {1002, 0}, "1 ", 1.0},
      {" -1001 1003.5 1", " -1001       1003.5 1", {1001, 0}, {1003, 5}, "1 ", -1.0},
      {" 1001 1002.12 1", "  1001       1002.12 1", {1001, 0}, {1002, 12}, "1 ", 1.0},
      {" 123456.12 123457 2", "  123456.12 123457   2", {123456, 12}, {123457, 0}, "2 ", 1.0},
  };
  std::string text = " AGC02\n 1 1001 15 0 0.5 0.2 30 2 0.5 -1 1 0.3 0.6 1 0.05 0.1 0.2 /\n";
  for (const Tie& t : ties) text += std::string(t.given) + "\n";
  text += " -99 /\n -99 /\n";
  read_records(text);
  ASSERT_EQ(AGC_COUNT(), 1);
  const std::string first = write_records();
  const auto lines = lines_of(first);
  ASSERT_EQ(lines.size(), 2u + std::size(ties) + 2u) << first;
  for (std::size_t i = 0; i < std::size(ties); ++i) EXPECT_EQ(lines[2 + i], ties[i].written) << i;
  DYN_REGISTRY_CLEAR();
  read_records(first);
  ASSERT_EQ(AGC_COUNT(), 1);
  ASSERT_EQ(AGC[1].ties, static_cast<int>(std::size(ties)));
  for (std::size_t i = 0; i < std::size(ties); ++i) {
    SCOPED_TRACE(ties[i].given);
    const Tie& t = ties[i];
    EXPECT_EQ(AGC[1].BF[i + 1].main, t.from.main);
    EXPECT_EQ(AGC[1].BF[i + 1].sub, t.from.sub);
    EXPECT_EQ(AGC[1].BT[i + 1].main, t.to.main);
    EXPECT_EQ(AGC[1].BT[i + 1].sub, t.to.sub);
    EXPECT_EQ(AGC[1].CRCID[i + 1], t.ckt);
    EXPECT_EQ(AGC[1].DRCTN[i + 1], t.direction);
    EXPECT_GT(AGC[1].tie_branch[i + 1], 0);
  }
  EXPECT_EQ(write_records(), first);
}

// A record's participant block is not bounded by the editor's 200 line
// buffers: every participant is stored and written back; the editor is
// given the first 199 and the end line. The link table (buses + 20) is made
// large enough here with buses of area 1 and 2 that carry nothing.
TEST_F(AgcData, ParticipantsBeyondTheEditorsLinesAreKeptAndWritten) {
  for (int b = 1; b <= 190; ++b) bustest::add_bus(2000 + b, 0, 1, 1 + b % 2);
  bustest::link_all();
  DYN_REGISTRY_CLEAR();
  constexpr int kCount = 205;
  struct Case {
    const char* head;         // keyword, main line, tie lines and their end line
    const char* participant;  // %d: the participant's number, in a real field
    double (*value)(const AGCLINK_REC&);
    bool second_rows;  // participants in DBF2 (AGC02, AGC03) or DBF1 (AGC01)
  };
  const Case cases[] = {
      {" AGC01\n  1 1001 20.0 0.5 -3 0.01 -0.002 0.2 -0.2 0.1 -0.1 /\n", " 1003 1 %d 1 xxx\n",
       [](const AGCLINK_REC& p) { return p.gain; }, false},
      {" AGC02\n  2 1002 15 -0.01 0.5 0.2 30 2 0.01 -1 1 0.3 0.6 1.0 0.05 0.1 0.2 xx\n -99 /\n",
       " 1002 1 %d 0.1 1 0.5 2 0.2 1 0.05 -0.05 1 0.1 xx\n", [](const AGCLINK_REC& p) { return p.Pmax; }, true},
      {" AGC03\n  1 1003 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16 xx\n -99 /\n",
       " 1003 1 %d 0.2 1 0.5 3 0.3 1.5 2 xx\n", [](const AGCLINK_REC& p) { return p.Pmax; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    DYN_REGISTRY_CLEAR();
    DYN_STATUS = 0;
    std::string text = c.head;
    for (int j = 1; j <= kCount; ++j) {
      char line[128];
      std::snprintf(line, sizeof line, c.participant, j);
      text += line;
    }
    text += " -99 /\n";
    read_records(text);
    ASSERT_EQ(AGC_COUNT(), 1);
    ASSERT_EQ(AGCLINK_COUNT, kCount);
    int n = 0;
    for (int p = AGC[1].head; p != 0; p = AGCLINK[p].next) EXPECT_EQ(c.value(AGCLINK[p]), ++n);
    EXPECT_EQ(n, kCount);

    const std::string first = write_records();
    const auto lines = lines_of(first);
    // Keyword, main line, the tie lines' end line, the participants, the end line.
    ASSERT_EQ(lines.size(), (c.second_rows ? 3u : 2u) + kCount + 1u);
    DYN_REGISTRY_CLEAR();
    read_records(first);
    ASSERT_EQ(AGCLINK_COUNT, kCount);
    EXPECT_EQ(c.value(AGCLINK[kCount]), kCount);
    EXPECT_EQ(write_records(), first);

    int k = 1, arg = 0;
    AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
    const auto& rows = c.second_rows ? DBF2 : DBF1;
    EXPECT_EQ(c.second_rows ? DYN_EDIT_NL2 : DYN_EDIT_NL1, DYN_EXTRA_LINES - 1);
    EXPECT_EQ(std::string(rows[DYN_EXTRA_LINES]).substr(0, 6), " -99 /");
    // Taking the editor's lines back rewrites those 199 in place; the rest stay.
    AGC_MODEL_RUN(DYN_MODE_EDIT_PARSE, k, arg);
    EXPECT_EQ(AGCLINK_COUNT, kCount);
    EXPECT_EQ(write_records(), first);
  }
}

TEST_F(AgcData, BadRecords) {
  struct Case {
    const char* name;
    const char* text;
    int status;
    int count;  // records stored
    int links;  // participants stored
    const char* message;  // nullptr: no message looked for
  };
  const char* end01 = "Error(AGC01   ): End of File. Data for      1   could not be read.";
  const char* end02 = "Error(AGC02   ): End of File. Data for      1   could not be read.";
  const char* end03 = "Error(AGC03   ): End of File. Data for      1   could not be read.";
  const Case cases[] = {
      {"area beyond the table", " AGC01\n 1001 1001 1 1 0 0.05 0 -1 1 -1 1 /\n -99 /\n", status::INVALID_ITEM, 0, 0,
       "Error(AGC01): Area 1001 does not exist."},
      // A frequency bus that does not exist still stores its record (area 1).
      {"frequency bus missing", " AGC03\n 1 77 1 0 1 1 1 1 1 -1 1 1 1 1 1 1 1 'NOBUS'\n -99 /\n -99 /\n",
       status::INVALID_ITEM, 1, 0,
       "Error(AGC03): Bus    77    - NOBUS        does not exist. Can not measure frequency."},
      {"unreadable main line", " AGC02\n 1 1001 abc\n", status::READ_ERROR, 0, 0,
       "Error(AGC02   ): Incorrect parameters for      1   . Check Format."},
      {"file ends inside the block", " AGC01\n 1 1001 1 1 0 0.05 0 -1 1 -1 1 /\n 1003 1 0.5 1 xxx\n",
       status::READ_ERROR, 0, 0, end01},
      // A main or participant line that ends before its bus name runs out of
      // data (the end-of-file form) and the record is not stored; a "/"
      // before the name leaves the name blank and the record is read.
      {"AGC01 main line without its name", " AGC01\n 1 1001 1 1 0 0.05 0 -1 1 -1 1\n -99 /\n", status::READ_ERROR,
       0, 0, end01},
      {"AGC01 main line ended by /", " AGC01\n 1 1001 1 1 0 0.05 0 -1 1 -1 1 /\n -99 /\n", 0, 1, 0, nullptr},
      {"AGC01 participant without its name", " AGC01\n 1 1001 1 1 0 0.05 0 -1 1 -1 1 /\n 1003 1 0.5 1\n -99 /\n",
       status::READ_ERROR, 0, 0, end01},
      {"AGC01 participant ended by /", " AGC01\n 1 1001 1 1 0 0.05 0 -1 1 -1 1 /\n 1003 1 0.5 1 /\n -99 /\n", 0, 1, 1,
       nullptr},
      {"AGC02 main line without its name",
       " AGC02\n 1 1001 15 0 0.5 0.2 30 2 0.5 -1 1 0.3 0.6 1 0.05 0.1 0.2\n -99 /\n -99 /\n", status::READ_ERROR, 0, 0,
       end02},
      {"AGC02 participant without its name",
       " AGC02\n 1 1001 15 0 0.5 0.2 30 2 0.5 -1 1 0.3 0.6 1 0.05 0.1 0.2 xx\n -99 /\n"
       " 1003 3 1 0 1 1 1 1 1 1 -1 1 1\n -99 /\n",
       status::READ_ERROR, 0, 0, end02},
      {"AGC02 participant ended by /",
       " AGC02\n 1 1001 15 0 0.5 0.2 30 2 0.5 -1 1 0.3 0.6 1 0.05 0.1 0.2 /\n -99 /\n"
       " 1003 3 1 0 1 1 1 1 1 1 -1 1 1 /\n -99 /\n",
       0, 1, 1, nullptr},
      {"AGC03 main line without its name",
       " AGC03\n 1 1001 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16\n -99 /\n -99 /\n",
       status::READ_ERROR, 0, 0, end03},
      {"AGC03 participant without its name",
       " AGC03\n 1 1001 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16 xx\n -99 /\n"
       " 1003 1 1.5 0.2 1 0.5 3 0.3 1.5 2\n -99 /\n",
       status::READ_ERROR, 0, 0, end03},
      {"AGC03 participant ended by /",
       " AGC03\n 1 1001 10 0.002 0.4 0.1 20 1 0.5 -2 2 0.2 0.4 0.8 0.04 0.08 0.16 /\n -99 /\n"
       " 1003 1 1.5 0.2 1 0.5 3 0.3 1.5 2 /\n -99 /\n",
       0, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    read_records(c.text);
    EXPECT_EQ(DYN_STATUS, c.status);
    EXPECT_EQ(AGC_COUNT(), c.count);
    EXPECT_EQ(AGCLINK_COUNT, c.links);
    EXPECT_EQ(AREA_GET_AGC_LINK(1), c.count);
    if (c.message != nullptr) {
      EXPECT_TRUE(bustest::message_seen(c.message)) << ::testing::PrintToString(bustest::messages());
    }
  }
}

TEST_F(AgcData, DispatcherRoutesByTypeAndSkipsRecordsOutOfService) {
  read_records(kAgc01);
  ASSERT_EQ(AGC_COUNT(), 1);
  // A plot request for an area without a record.
  DYN_STATUS = 0;
  int area = 2, arg = 1;
  AGC_MODEL_RUN(DYN_MODE_PLOT_TITLE, area, arg);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(DYN_STATUS, status::DATA_ERROR);
  EXPECT_TRUE(bustest::message_seen("Error(AGC     ): Specified model:   0, at bus      0   , does not exist."));
  // Area 0 asks nothing.
  DYN_STATUS = 0;
  area = 0;
  AGC_MODEL_RUN(DYN_MODE_PLOT_TITLE, area, arg);
  EXPECT_EQ(DYN_STATUS, 0);
  // Out of service: no request reaches the record, plot titles included.
  AGC_SET_ALL_FLAGS(L_TRUE);
  DYN_REGISTRY_CLEAR();
  read_records(kAgc01);
  AGC[1].out_of_service = L_TRUE;
  int k = 1;
  arg = 0;
  AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  EXPECT_EQ(arg, 0);
  AGC_SET_ALL_FLAGS(L_FALSE);
  AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  EXPECT_EQ(arg, 1);
  EXPECT_EQ(DYN_EDIT_NL1, 2);
  EXPECT_EQ(DBF1[3], " -99 /");
  EXPECT_EQ(TITL1[4], "Status");
  std::string label;
  AGC_LIST_LABEL(1, label);
  EXPECT_EQ(label.substr(0, 14), "  1       1   ");
  int back = 0;
  AGC_READ_INT(back, label);
  EXPECT_EQ(back, 1);
  // Mode 18 of each type.
  int titles = 0;
  AGC02_MODEL(DYN_MODE_PLOT_LIST, 0, titles);
  EXPECT_EQ(titles, 5);
  EXPECT_EQ(TITL0[0], "AGC02");
  EXPECT_EQ(TITL0[5], "ACEintg");
}

TEST_F(AgcData, EditedLinesRewriteTheRecordInPlace) {
  read_records(std::string(kAgc01) + kAgc02);
  int k = 2, arg = 0;
  AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, k, arg);
  ASSERT_EQ(arg, 2);
  EXPECT_EQ(DYN_EDIT_NL1, 2);
  EXPECT_EQ(DYN_EDIT_NL2, 1);
  EXPECT_EQ(DBF2[2], " -99 /");
  // The editor takes out the second tie line and changes the participant's K3.
  DBF1[2] = " -99 /";
  DBF2[1] = " 1002 1 1.2 0.1 1 0.5 2 0.2 1 0.05 -0.05 1 0.7 xx";
  AGC_MODEL_RUN(DYN_MODE_EDIT_PARSE, k, arg);
  EXPECT_EQ(AGC[2].ties, 1);
  EXPECT_EQ(AGCLINK[3].K3, 0.7);
  EXPECT_EQ(AGCLINK[3].next, 0);
  // The first record's participants are untouched.
  EXPECT_EQ(AGCLINK[1].gain, 0.6);
  EXPECT_EQ(AGCLINK[2].gain, 0.4);
  EXPECT_EQ(AGC_COUNT(), 2);
  EXPECT_EQ(AGCLINK_COUNT, 3);

  // An edited line that ends before its bus name does not read: status 7000,
  // the end-of-file message naming the record, and the record stays as it was.
  struct Edit {
    int k;
    DynLine* line;  // the editor's line that is changed
    const char* text;
    const char* message;
  };
  const Edit edits[] = {
      {2, &DBF2[1], " 1002 1 1.2 0.1 1 0.5 2 0.2 1 0.05 -0.05 1 0.9",
       "Error(AGC02   ): End of File. Data for      2   could not be read."},
      {1, &DYN_EDIT_LINE, "  1 1001 30 0.5 0 0.02 0.002 -0.2 0.2 -0.1 0.1",
       "Error(AGC01   ): End of File. Data for      1   could not be read."},
      {1, &DBF1[1], " 1003 1 0.9 1", "Error(AGC01   ): End of File. Data for      1   could not be read."},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.text);
    int n = e.k;
    AGC_MODEL_RUN(DYN_MODE_EDIT_FORMAT, n, arg);
    *e.line = e.text;
    ui::MSGWIN_CLEAR();
    DYN_STATUS = 0;
    AGC_MODEL_RUN(DYN_MODE_EDIT_PARSE, n, arg);
    EXPECT_EQ(DYN_STATUS, status::READ_ERROR);
    EXPECT_EQ(bustest::count_messages(e.message), 1) << ::testing::PrintToString(bustest::messages());
    EXPECT_EQ(AGCLINK[3].K3, 0.7);
    EXPECT_EQ(AGC[1].P[1], 20.0);
    EXPECT_EQ(AGCLINK[1].gain, 0.6);
  }
  DYN_STATUS = 0;
}

// Kundur's two-area system (Power System Stability and Control, Example
// 12.6) with G1, G2 and buses 5 to 7 in area 1, the rest in area 2; every
// machine on a droop governor (R 0.05 on 900 MVA), no exciters, the loads
// constant admittances. A 1.0 pu conductance switched in at bus 7 moves the
// interchange by about 0.2 pu. Area 1 runs an AGC01 on its interchange alone
// (flat tie-line control: the bias is zero) with G1 and G2 taking part 2:1.
//
// Worked by hand: the controller integrates the ACE, so it rests only where
// the ACE is zero, that is with area 1 exporting its scheduled interchange
// again; area 2's references are never touched; and every accepted step adds
// output x h x gain to each participant, so their reference changes stay
// exactly in the ratio of the gains.
// The case with its machines and governors and the given AGC record (two %d:
// the unit ids of G1 and G2), started at rest.
void start_kundur(const char* record) {
  PRM_SET_DEFAULTS();
  PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
  PRM_SGEN_FREQ = false;
  MSG_SUPPRESS_FLAG = L_FALSE;
  bool network = false;
  const std::string iee = std::string(KELVORA_TEST_FIXTURES) + "/modal/kundur_two_area.iee";
  int opened = -1;
  const auto read_lines = testing_core::slave_lines([&] { opened = CASE_FILE_OPEN_NAMED(iee, network, true); });
  ASSERT_EQ(opened, 0) << ::testing::PrintToString(read_lines);
  for (int b : {3, 4, 8, 9, 10, 11}) BUS[BUS_FIND_INDEX(EXTNUM{b, 0})].AREA = 2;
  AREA_REBUILD_LINKS();
  int status = -1;
  PF_RUN_QUIET(status);
  ASSERT_EQ(status, 0);

  DYN_REGISTRY_CLEAR();
  const double s10 = 0.015 * std::exp(9.6 * 0.1), s12 = 0.015 * std::exp(9.6 * 0.3);
  int unit[5] = {0, 0, 0, 0, 0};
  for (int g = 1; g <= 4; ++g) {
    for (int u = 1; u <= GENUNIT_COUNT; ++u)
      if (GENUNIT[u].BUS.main == g) unit[g] = GENUNIT[u].GROUP;
    const double h = g <= 2 ? 6.5 : 6.175;
    char l1[120], l2[200];
    std::snprintf(l1, sizeof l1, "  %d 0 0 11 %d 0.0 0.0 0.0 0 0 %d 'G%d' 'G%d'", g, g, unit[g], g, g);
    std::snprintf(l2, sizeof l2,
                  "  1.8 0.3 0.25 1.7 0.55 0.25 0.0025 900 0.2 0 8.0 0.03 0.4 %.3f 2 0.05 %.6f %.6f /", h, s10, s12);
    passtest::read_record(SM05_TYPE, std::string(l1) + "\n" + l2 + "\n  0.05 0.5 2 10 1 50 1 0 /\n");
    ASSERT_EQ(DYN_STATUS, 0) << "machine " << g;
  }
  ASSERT_EQ(MACH_COUNT(), 4);
  char agc[512];
  std::snprintf(agc, sizeof agc, record, unit[1], unit[2]);
  read_records(agc);
  ASSERT_EQ(AGC_COUNT(), 1);
  ASSERT_GT(AGCLINK[1].din, 0);
  ASSERT_GT(AGCLINK[2].din, 0);

  passtest::start(DIN_COUNT_STATES());
}

struct RunCase {
  const char* name;
  const char* record;  // two %d: the unit ids of G1 and G2
  double scale;        // the record's interchange per per-unit interchange
  bool split_as_gains;
};
const RunCase kRunCases[] = {
    {"AGC01", " AGC01\n 1 1 0 1 0 0.05 0 -10 10 -10 10 /\n 1 %d 0.002 1 /\n 2 %d 0.001 1 /\n -99 /\n", 1.0, true},
};

class AgcRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AgcRun, LoadStepInOneAreaIsTakenBackToSchedule) {
  const RunCase& c = GetParam();
  start_kundur(c.record);
  if (::testing::Test::HasFatalFailure()) return;
  const int slot1 = DIN[AGCLINK[1].din].instance, slot2 = DIN[AGCLINK[2].din].instance;
  const double ref1 = REGV_GET_REF(slot1), ref2 = REGV_GET_REF(slot2);
  const double ref3 = REGV_GET_REF(3), ref4 = REGV_GET_REF(4);
  double p0 = 0.0;
  AREA_NET_INTERCHANGE(1, p0);
  EXPECT_NEAR(AGC[1].P0, c.scale * p0, 1e-9 * c.scale);
  EXPECT_GT(p0, 3.0);  // area 1 sends about 400 MW to area 2
  // At rest nothing moves.
  EXPECT_LT(passtest::largest_residual(), 1e-6);
  EXPECT_EQ(REGV_GET_REF(slot1), ref1);

  // The load step: 1.0 pu conductance at bus 7.
  TDS_NET_ADD_SHUNT(BUS_FIND_INDEX(EXTNUM{7, 0}), 1.0, 0.0);
  TDS_NET_CHANGED_FLAG = true;
  double worst_ace = 0.0;
  const passtest::Run r = passtest::run(150.0, [&](double) {
    AGC_RUN_ALL(AGC_MODE_STEP);
    worst_ace = std::max(worst_ace, std::abs(AGC[1].ACE) / c.scale);
  });
  ASSERT_GE(r.t, 150.0 - 1e-9);
  // The step did move the tie line, and the control took it back.
  EXPECT_GT(worst_ace, 0.15);
  double p_end = 0.0;
  AREA_NET_INTERCHANGE(1, p_end);
  EXPECT_NEAR(p_end, p0, 0.005);
  EXPECT_NEAR(AGC[1].ACE / c.scale, 0.0, 0.005);
  // Area 2's references are untouched; area 1's moved 2:1.
  EXPECT_EQ(REGV_GET_REF(3), ref3);
  EXPECT_EQ(REGV_GET_REF(4), ref4);
  const double d1 = REGV_GET_REF(slot1) - ref1, d2 = REGV_GET_REF(slot2) - ref2;
  if (c.split_as_gains) { EXPECT_NEAR(d1 / d2, 2.0, 1e-9); }
  EXPECT_GT(d1, 1e-5);
  EXPECT_GT(d2, 1e-5);
  passtest::stop();
}

// The control's curves: the catalogue lists the control, takes a chosen
// entry back as the control's area, finds the entry again from the curve,
// composes the titles and records, at every step of the load-step run, the
// interchange and area control error the control itself computed. An area
// without a control has no curves.
TEST(AgcCurves, InterchangeAndControlErrorCurvesRecordTheControllersValues) {
  start_kundur(kRunCases[0].record);
  if (::testing::Test::HasFatalFailure()) return;
  int status = -1;
  TRENDDEF_ALLOC(5, status);
  ASSERT_EQ(status, 0);
  TRNDDEF_STAGED_RESET();
  TRNDDEF_STAGED.category = PLOT_CAT_AGC;
  TREND_SET_CURRENT(0, &TRNDDEF_STAGED);
  int arg = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_COUNT, arg, status);
  EXPECT_EQ(arg, 1);
  EXPECT_EQ(PLOT_CATALOGUE_TEXT.trimmed(), "#AGC  #Area   Area");
  arg = 0;
  PLOT_VAR_CATALOGUE(PLOT_MODE_LIST_NEXT, arg, status);
  ASSERT_EQ(arg, 1);
  PLOT_VAR_CATALOGUE(PLOT_MODE_PARSE1, arg, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(TRNDDEF_STAGED.element1, (EXTNUM{1, 0}));
  arg = 1;
  PLOT_VAR_CATALOGUE(PLOT_MODE_PRESELECT, arg, status);
  EXPECT_EQ(arg, 1);
  PLOT_VAR_CATALOGUE(PLOT_MODE_VARIABLES, arg, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(arg, 4);

  // The model names its variable at the head of the title.
  const char* const titles[] = {"Pintchg", "ACE(pu)"};
  for (int variable : {2, 3}) {
    TRNDDEF_STAGED.curve = variable - 1;
    TRNDDEF_STAGED.variable = variable;
    int v = variable;
    PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, v, status);
    ASSERT_EQ(status, 0) << variable;
    EXPECT_EQ(TRNDDEF_STAGED.title.str().rfind(titles[variable - 2], 0), 0u) << TRNDDEF_STAGED.title.str();
    EXPECT_EQ(TRNDDEF_STAGED.element1, (EXTNUM{1, 0}));  // the area stays, not the record
    TRNDDEF_APPEND_STAGED();
  }
  ui::MSGWIN_CLEAR();
  TRNDDEF_STAGED.curve = 3;
  TRNDDEF_STAGED.element1 = EXTNUM{2, 0};
  int v = 3;
  PLOT_VAR_CATALOGUE(PLOT_MODE_RESOLVE, v, status);
  EXPECT_EQ(status, 6500);
  EXPECT_TRUE(bustest::message_seen("Warning(Plot): Curve    3 AGC Dynamic Model not found."));
  ASSERT_EQ(TRENDDEF_COUNT(), 2);

  TREND_ALLOC(1, status);
  ASSERT_EQ(status, 0);
  TDS_NET_ADD_SHUNT(BUS_FIND_INDEX(EXTNUM{7, 0}), 1.0, 0.0);
  TDS_NET_CHANGED_FLAG = true;
  int checked = 0;
  double worst_ace = 0.0;
  passtest::run(5.0, [&](double t) {
    TREND_RECORD_STEP(t);
    const int r = TREND_ROW_COUNT();
    EXPECT_EQ(TREND_SAMPLE(r, 1), static_cast<float>(AGC[1].Pint)) << t;
    EXPECT_EQ(TREND_SAMPLE(r, 2), static_cast<float>(AGC[1].ACE)) << t;
    worst_ace = std::max(worst_ace, std::abs(AGC[1].ACE));
    ++checked;
    AGC_RUN_ALL(AGC_MODE_STEP);
  });
  EXPECT_GT(checked, 10);
  EXPECT_GT(worst_ace, 0.05);  // the step did move the interchange
  TREND_FREE(status);
  TRENDDEF_FREE(status);
  passtest::stop();
}

// The record of an AGC02 or AGC03 for the Kundur case: area 1 measured at
// bus 1, the two circuits of the tie 7-8, G1 taking part with the given
// participant line and G2 with a zero gain.
std::string kundur_discrete_record(const std::string& keyword, const char* participant) {
  return " " + keyword + "\n 1 1 10 0 0.05 0.02 2 0.5 0.05 -100 100 0.3 0.6 1 0.05 0.1 0.2 /\n 7 8 1\n 7 8 2\n -99 /\n" +
         participant + " 2 %d 10 0 0 0 1 1 1" + (keyword == "AGC02" ? " 1 -1 0 0.2" : " 0") + " /\n -99 /\n";
}

struct DiscreteCase {
  const char* keyword;
  const char* participant;
};
const DiscreteCase kDiscreteCases[] = {{"AGC02", " 1 %d 10 0 1 2 0.4 0.3 0.6 1 -1 0.5 0.2 /\n"},
                                       {"AGC03", " 1 %d 10 0 1 2 0.4 0.3 0.6 0.5 /\n"}};

// One limits pass of AGC02 and AGC03 at rest with the reference frequency
// raised to 0.01, worked by hand for h = 0.1: F = 0, P = P0, so ACE = Bias x
// 0.01 = 0.1, beyond Emr (0.05): emergency gains 1 and 0.2; the band decays
// from Emr, D = 2 x 0.05 / 2.1 = 0.0476 < ACE, so ACEprop = 0.1, while
// I = h x ACE = 0.01 stays inside it (ACEintg = 0). At a participant (K1 1,
// T1 0.4, T2 0.3, T3 0.6, Gain 0.5, K3 0.2): u = 0.1, y1 = 0.01 / 0.5 = 0.02,
// e = 0.5 y1 = 0.01 (its power still at Pe0), y2 = 0.1 x 0.5 x 0.01 / 0.7,
// v = 0.5 e + y2 = 0.0057143. AGC02 moves the reference by K3 h v, AGC03 by v.
TEST(AgcStep, OneLimitsPassWorkedByHand) {
  const double v = 0.5 * 0.01 + 0.1 * 0.5 * 0.01 / 0.7;
  for (const DiscreteCase& c : kDiscreteCases) {
    SCOPED_TRACE(c.keyword);
    const double moved = std::string(c.keyword) == "AGC02" ? 0.2 * 0.1 * v : v;
    // G2 takes part with a zero gain: its reference must stay.
    start_kundur(kundur_discrete_record(c.keyword, c.participant).c_str());
    if (::testing::Test::HasFatalFailure()) return;
    const int slot1 = DIN[AGCLINK[1].din].instance, slot2 = DIN[AGCLINK[2].din].instance;
    const double r1 = REGV_GET_REF(slot1), r2 = REGV_GET_REF(slot2);
    AGC[1].fref = 0.01;
    TDS_INTEG.h = 0.1;
    // Twice before the step is accepted: the same references.
    for (int pass = 0; pass < 2; ++pass) {
      AGC_RUN_ALL(DYN_MODE_LIMITS);
      EXPECT_NEAR(AGC[1].ACE, 0.1, 1e-9);
      EXPECT_NEAR(AGC[1].D, 0.1 / 2.1, 1e-12);
      EXPECT_NEAR(AGC[1].prop, 0.1, 1e-9);
      EXPECT_EQ(AGC[1].intg, 0.0);
      EXPECT_NEAR(AGCLINK[1].y1, 0.02, 1e-10);
      EXPECT_NEAR(REGV_GET_REF(slot1) - r1, moved, 1e-10);
      EXPECT_NEAR(REGV_GET_REF(slot2), r2, 1e-12);
    }
    AGC_RUN_ALL(AGC_MODE_STEP);
    EXPECT_NEAR(AGCLINK[1].y1_acc, 0.02, 1e-10);
    EXPECT_NEAR(AGC[1].I_acc, 0.01, 1e-10);
    passtest::stop();
  }
}

// Every start begins with the effective dead band held at Emr, as it is
// while the ACE stays inside db, whatever the band was when the previous run
// ended: a case run twice acts the same both times. Worked by hand as above
// (h 0.1, ACE 0.1): D = 2 x 0.05 / 2.1 at the first pass of either start;
// from the band the first run committed (0.1 / 2.1) it would be
// 2 x (0.1 / 2.1) / 2.1 and the participant's path would differ.
TEST(AgcStep, ASecondStartActsAsTheFirst) {
  for (const DiscreteCase& c : kDiscreteCases) {
    SCOPED_TRACE(c.keyword);
    start_kundur(kundur_discrete_record(c.keyword, c.participant).c_str());
    if (::testing::Test::HasFatalFailure()) return;
    TDS_INTEG.h = 0.1;
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      if (start == 1) AGC_RUN_ALL(DYN_MODE_INIT);
      AGC[1].fref = 0.01;
      AGC_RUN_ALL(DYN_MODE_LIMITS);
      EXPECT_NEAR(AGC[1].D, 0.1 / 2.1, 1e-12);
      EXPECT_NEAR(AGC[1].prop, 0.1, 1e-9);
      EXPECT_NEAR(AGCLINK[1].y1, 0.02, 1e-10);
      AGC_RUN_ALL(AGC_MODE_STEP);
    }
    passtest::stop();
  }
}

// Every start finds the tie lines' branches again. A tie line one of whose
// buses no longer exists counts nothing: the branch it had at an earlier
// start is another branch, or none, once the network changed. Kundur's tie
// 7-8 has two identical circuits, each carrying half the interchange.
TEST(AgcStep, ATieLineWhoseBusIsGoneCountsNothingAtTheNextStart) {
  for (const DiscreteCase& c : kDiscreteCases) {
    SCOPED_TRACE(c.keyword);
    start_kundur(kundur_discrete_record(c.keyword, c.participant).c_str());
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(AGC[1].ties, 2);
    ASSERT_GT(AGC[1].tie_branch[2], 0);
    const double both = AGC[1].P0;
    ASSERT_GT(std::abs(both), 1.0);
    AGC[1].BT[2] = EXTNUM{99, 0};
    AGC_RUN_ALL(DYN_MODE_INIT);
    EXPECT_EQ(AGC[1].tie_branch[2], 0);
    EXPECT_NEAR(AGC[1].P0, both / 2.0, 1e-9 * std::abs(both));
    passtest::stop();
  }
}

// Within one residual evaluation the machines go first and the area control
// after them, so a governor sees the reference the control set at the
// previous iteration. AGC01 of the load-step case (K 1, dead band 0, gains
// 0.002 and 0.001) with its schedule raised by 1 pu: ACE = 1, output 1, and
// with h = 0.1 G1's reference moves by 1 x 0.1 x 0.002 = 2e-4 in the first
// evaluation while every residual still reads the rest point; the second
// evaluation's governor sees the moved reference.
TEST(AgcStep, GovernorsWorkWithTheReferenceOfThePreviousIteration) {
  start_kundur(kRunCases[0].record);
  if (::testing::Test::HasFatalFailure()) return;
  const int slot1 = DIN[AGCLINK[1].din].instance;
  const double r1 = REGV_GET_REF(slot1);
  ASSERT_LT(passtest::largest_residual(), 1e-6);
  AGC[1].P0 += 1.0;
  TDS_INTEG.h = 0.1;
  const double first = passtest::largest_residual();
  EXPECT_NEAR(REGV_GET_REF(slot1) - r1, 2e-4, 1e-12);
  EXPECT_LT(first, 1e-6);
  const double second = passtest::largest_residual();
  EXPECT_NEAR(REGV_GET_REF(slot1) - r1, 2e-4, 1e-12);
  EXPECT_GT(second, 1e-5);
  passtest::stop();
}

INSTANTIATE_TEST_SUITE_P(Types, AgcRun, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvora
