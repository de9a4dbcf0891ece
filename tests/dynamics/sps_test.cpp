// Special protection schemes: the statement language and its messages, the
// checks made when a scheme is closed, the file written back as read, and
// every computing, relay and timing block against values worked out by hand
// for known inputs and step lengths.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../network/bus_fixture.h"
#include "core/run_flags.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/run/tdsrun.h"
#include "files/sps/sps_file.h"
#include "network/branch/branch.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

constexpr int kUnit = 77;

std::filesystem::path scratch(const std::string& tag) {
  return std::filesystem::temp_directory_path() /
         ("kelvora_sps_" + tag + "_" + std::to_string(::getpid()) + ".sps");
}

std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// n constants P1 .. Pn, one statement each.
std::string params(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "P" + std::to_string(i) + " = PARAM(" + std::to_string(i) + ")\n";
  return out;
}

// Reads the text as an .sps file; returns the status.
int read_text(const std::string& text) {
  const auto path = scratch("read");
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(rt::UNIT_OPEN(kUnit, path, rt::OpenMode::READ), 0);
  int status = -1;
  SPS_DATA_READ(kUnit, status);
  rt::UNIT_CLOSE(kUnit);
  std::filesystem::remove(path);
  return status;
}

std::string write_text() {
  const auto path = scratch("write");
  EXPECT_EQ(rt::UNIT_OPEN(kUnit, path, rt::OpenMode::WRITE), 0);
  SPS_DATA_WRITE(kUnit);
  rt::UNIT_CLOSE(kUnit);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::filesystem::remove(path);
  return s.str();
}

// The block of that name in scheme k; 0 when none.
int block(const std::string& name, int k = 1) {
  for (int j = 1; j <= SPS_BLOCK_COUNT(k); ++j) {
    if (SPS_BLOCK_NAME_AT(k, j).trimmed() == name) return SPS[static_cast<std::size_t>(k)].FIRST + j - 1;
  }
  return 0;
}

bool seen(const std::string& line) {
  for (const std::string& m : bustest::messages())
    if (m == line) return true;
  return false;
}

// Buses 1001..1004; lines 1001-1002 (circuit 1) and 1003-1002 (circuit 2),
// a transformer 1002-1004.
class SpsBase : public ::testing::Test {
 protected:
  void SetUp() override {
    bustest::new_network();
    for (int b = 1001; b <= 1004; ++b) bustest::add_bus(b, 0);
    bustest::add_branch(EXTNUM{1001, 0}, EXTNUM{1002, 0});
    BRANCH[1].CKT = "1 ";
    bustest::add_branch(EXTNUM{1003, 0}, EXTNUM{1002, 0});
    BRANCH[2].CKT = "2 ";
    bustest::add_branch(EXTNUM{1002, 0}, EXTNUM{1004, 0}, 1);
    BRANCH[3].CKT = "1 ";
    bustest::link_all();
    DYN_REGISTRY_CLEAR();
    // Reading leaves the fields a keyword does not set as the last file left
    // them (NaN from an earlier test would fail every comparison): the tests
    // start from empty block records.
    for (int k = 1; k <= SPS_CMD_CAPACITY; ++k) CMD(k) = CMD_REC{};
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
    step_ = TDS_INTEG.h;
    time_ = TDS_TIME;
  }
  void TearDown() override {
    TDS_INTEG.h = step_;
    TDS_TIME = time_;
    read_text("");  // no scheme left for other tests' runs
  }
  double step_ = 0.0, time_ = 0.0;
};

// ------------------------------------------------------------ statements

using SpsLanguage = SpsBase;

TEST_F(SpsLanguage, StatementFormsAndTheirStatus) {
  struct Case {
    const char* statement;
    int status;
    const char* name;     // defined block, when status is 0
    const char* keyword;
    std::vector<const char*> inputs;
  };
  const std::vector<Case> cases{
      {"X = GT(A B)", 0, "X", "GT", {"A", "B"}},
      {"X = GT(A,B)", 0, "X", "GT", {"A", "B"}},
      {"X = GT(A,,B)", 0, "X", "GT", {"A", "B"}},
      {"x = gt(a, b)", 0, "X", "GT", {"A", "B"}},
      {"X = GT(A,B) trailing text", 0, "X", "GT", {"A", "B"}},
      {"X = AND( )", 0, "X", "AND", {}},
      {"X = AND(A,B,C,D,E,F)", 0, "X", "AND", {"A", "B", "C", "D", "E", "F"}},
      {"ABCDEFGH I = PARAM(1)", 0, "ABCDEFGH", "PARAM", {}},
      {"X = NOT( )", 0, "X", "NOT", {""}},
      {"X = ADDP(2.0, A, -1.0, B, 3.0)", 0, "X", "ADDP", {"A", "B"}},
      {"X = AND()", SPS_ERR_SYNTAX, "", "", {}},
      {"= GT(A,B)", SPS_ERR_SYNTAX, "", "", {}},
      {"X GT(A,B)", SPS_ERR_SYNTAX, "", "", {}},
      {"X = GT A,B", SPS_ERR_SYNTAX, "", "", {}},
      {"X(1) = GT(A,B)", SPS_ERR_SYNTAX, "", "", {}},
      {"X = (A,B)", SPS_ERR_SYNTAX, "", "", {}},
      {"X = GT)A,B(", SPS_ERR_SYNTAX, "", "", {}},
      {"ABCDEFGHI = PARAM(1)", SPS_ERR_NAME_LENGTH, "", "", {}},
      {"X = ABCDEFGHI(1)", SPS_ERR_COMMAND, "", "", {}},
      {"X = ADDX(1)", SPS_ERR_COMMAND, "", "", {}},
      {"X = PARAM(ABC)", SPS_ERR_PARAMETER, "", "", {}},
      {"X = PARAM(1, 2)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = GT(A)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = OR(A,B,C,D,E,F)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = ADD(A)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = MULT(A,B,C,D,E,F)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = ADDP(2.0, A, B)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = ADDP(2.0, A, Q, B)", SPS_ERR_PARAMETER, "", "", {}},
      {"X = DELAY(A)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = TIMER(A, SOON)", SPS_ERR_PARAMETER, "", "", {}},
      {"X = REL27(A)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = REL59(A, 1.1, 2)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"X = PARAM('1'X)", SPS_ERR_ARGS_UNREADABLE, "", "", {}},
      {"V = BUS(1001, volt)", 0, "V", "BUS", {}},
      {"V = BUS(1001)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"V = BUS(1001, VOLT, 2)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"V = BUS(ALPHA, VOLT)", SPS_ERR_BUS, "", "", {}},
      {"V = BUS(1009, VOLT)", SPS_ERR_BUS, "", "", {}},
      {"V = BUS(1001, AMPS)", SPS_ERR_PARAMETER, "", "", {}},
      {"G = GEN(1001, X1, PG)", SPS_ERR_PARAMETER, "", "", {}},
      {"R = PROTEC(5)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"R = PROTEC(5, ANYTHING)", 0, "R", "PROTEC", {}},
      {"L = TLINE(1001, 1002, 1)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"L = TLINE(1001, 1002, 1, PFLOW, 2)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"L = TLINE(1001, 1002, 1, WATTS)", SPS_ERR_PARAMETER, "", "", {}},
      {"S = SHUNT(T, 1001, 0.5, 0.1, add)", 0, "S", "SHUNT", {"T"}},
      {"S = SHUNT(T, 1001, 0.5, 0.1)", SPS_ERR_ARG_COUNT, "", "", {}},
      {"S = SHUNT(T, 1001, 0.5, 0.1, SWAP)", SPS_ERR_PARAMETER, "", "", {}},
      {"O = OPEN(T, 1001, 1009, 1, 0.1)", SPS_ERR_BUS, "", "", {}},
      {"O = LOADSHED(T, 1001, 50, 20)", SPS_ERR_ARG_COUNT, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    SPS_RESET();
    COMMANDLINE = c.statement;
    int status = -1;
    SPS_PARSE_STATEMENT(status);
    EXPECT_EQ(status, c.status);
    if (c.status != 0) continue;
    ASSERT_EQ(NCMD, 1);
    EXPECT_EQ(CMD(1).NAME.trimmed(), c.name);
    EXPECT_EQ(CMD(1).KEYWORD.trimmed(), c.keyword);
    ASSERT_EQ(CMD(1).NINP, static_cast<int>(c.inputs.size()));
    for (std::size_t i = 0; i < c.inputs.size(); ++i) EXPECT_EQ(CMD(1).INPNM[i + 1].trimmed(), c.inputs[i]);
  }
  // A statement refused before its name and keyword are taken uses no block.
  SPS_RESET();
  COMMANDLINE = "X GT(A,B)";
  int status = 0;
  SPS_PARSE_STATEMENT(status);
  EXPECT_EQ(NCMD, 0);
}

TEST_F(SpsLanguage, FileErrorsStopTheReadingWithTheirLineNumber) {
  struct Case {
    const char* what;
    std::string text;
    int status;
    const char* message;
  };
  const std::vector<Case> cases{
      {"syntax, after a blank and a comment line", "SPS A\n\n! note\nX = GT A,B\nEND\n", SPS_ERR_SYNTAX,
       "Error(UDSPS): Sintax error at line   4"},
      {"unknown keyword", "SPS A\nX = FOO(1)\nEND\n", SPS_ERR_COMMAND, "Error(UDSPS): Unrecognized command at line    2"},
      {"unreadable number", "SPS A\nX = PARAM(ABC)\n", SPS_ERR_PARAMETER,
       "Error(UDSPS): Unrecognized parameter at line    2"},
      {"long name", "SPS A\nABCDEFGHI = PARAM(1)\n", SPS_ERR_NAME_LENGTH,
       "Error(UDSPS): Name had more than 8 characters at line    2"},
      {"bus", "SPS A\nV = BUS(99, VOLT)\n", SPS_ERR_BUS, "Error(UDSPS): Bus not found at line    2"},
      {"argument count", "SPS A\nX = GT(A)\n", SPS_ERR_ARG_COUNT,
       "Error(UDSPS): Wrong number of parameters at line    2"},
      {"argument list", "SPS A\nX = PARAM(0*1)\n", SPS_ERR_ARGS_UNREADABLE, "Error(UDSPS): Cannot read line    2"},
      // A scheme's close names statements by their number counted from the
      // start of the file, comment, SPS and END lines not counted.
      {"duplicate names", "SPS A\nY = PARAM(1)\nZ = PARAM(2)\nY = PARAM(3)\nEND\n", SPS_ERR_DUPLICATE,
       "Error(UDSPS): Var name duplicity at lines    1 and    3"},
      {"missing input", "SPS A\nP = PARAM(1)\nX = GT(P, Q)\nEND\n", SPS_ERR_INPUT,
       "Error(UDSPS): Input var not found at command    2"},
      {"cycle", "SPS A\nA = GT(B, P)\nB = GT(A, P)\nP = PARAM(1)\nEND\n", SPS_ERR_SORT,
       "Error(UDSPS): Unable to sort SPS between lines    1 and    3"},
      {"one block without inputs", "SPS A\nP = PARAM(1)\nEND\n", SPS_ERR_SORT,
       "Error(UDSPS): Unable to sort SPS between lines    1 and    1"},
      // No block: the scheme's first block would be the next, its last the one before.
      {"no block", "SPS A\n! none\nEND\n", SPS_ERR_SORT, "Error(UDSPS): Unable to sort SPS between lines    1 and    0"},
      {"a second scheme's cycle", "SPS A\nP = PARAM(1)\nQ = GT(P, P)\nEND\nSPS B\nA = GT(B, P)\nB = GT(A, P)\nP = PARAM(1)\nEND\n",
       SPS_ERR_SORT, "Error(UDSPS): Unable to sort SPS between lines    3 and    5"},
      {"a 100,000-character scheme name", "SPS " + std::string(100000, 'N') + "\nP = PARAM(1)\nEND\n", SPS_ERR_SORT,
       "Error(UDSPS): Unable to sort SPS between lines    1 and    1"},
      {"beyond line 9999", repeated("! note\n", 12000) + "SPS A\nP = PARAM(1)\nEND\n", SPS_ERR_SORT,
       "Error(UDSPS): Unable to sort SPS between lines    1 and    1"},
      // The line has four columns (three for a syntax error); a number wider
      // than its field fills it with asterisks.
      {"a value beyond line 9999", repeated("! note\n", 12000) + "SPS A\nP = PARAM(1e400)\nEND\n", SPS_ERR_VALUE,
       "Error(UDSPS): PARAM constant = inf is no usable number at line ****"},
      {"unknown keyword at line 9999", repeated("! note\n", 9997) + "SPS A\nX = FOO(1)\n", SPS_ERR_COMMAND,
       "Error(UDSPS): Unrecognized command at line 9999"},
      {"unknown keyword at line 10000", repeated("! note\n", 9998) + "SPS A\nX = FOO(1)\n", SPS_ERR_COMMAND,
       "Error(UDSPS): Unrecognized command at line ****"},
      {"syntax at line 999", repeated("! note\n", 997) + "SPS A\nX = GT A,B\n", SPS_ERR_SYNTAX,
       "Error(UDSPS): Sintax error at line 999"},
      {"syntax at line 1000", repeated("! note\n", 998) + "SPS A\nX = GT A,B\n", SPS_ERR_SYNTAX,
       "Error(UDSPS): Sintax error at line ***"},
      {"syntax at line 12002", repeated("! note\n", 12000) + "SPS A\nX = GT A,B\n", SPS_ERR_SYNTAX,
       "Error(UDSPS): Sintax error at line ***"},
      // Statement numbers have four columns as well: the 10000th statement
      // fills them with asterisks.
      {"a duplicate at statement 10000", "SPS A\n" + params(9999) + "P1 = PARAM(0)\nEND\n", SPS_ERR_DUPLICATE,
       "Error(UDSPS): Var name duplicity at lines    1 and ****"},
      {"a missing input at statement 10000", "SPS A\n" + params(9999) + "X = GT(P1, Q)\nEND\n", SPS_ERR_INPUT,
       "Error(UDSPS): Input var not found at command ****"},
      {"a missing input at statement 9999", "SPS A\n" + params(9998) + "X = GT(P1, Q)\nEND\n", SPS_ERR_INPUT,
       "Error(UDSPS): Input var not found at command 9999"},
      {"tab before END", "SPS A\nP = PARAM(1)\nQ = PARAM(1)\n\tEND\n", SPS_ERR_SYNTAX,
       "Error(UDSPS): Sintax error at line   4"},
      {"no block refers to itself", "SPS A\nP = PARAM(1)\nX = NOT(X)\nEND\n", SPS_ERR_INPUT,
       "Error(UDSPS): Input var not found at command    2"},
      {"NOT without input", "SPS A\nP = PARAM(1)\nX = NOT( )\nEND\n", SPS_ERR_INPUT,
       "Error(UDSPS): Input var not found at command    2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text(c.text), c.status);
    EXPECT_TRUE(seen(c.message));
    EXPECT_TRUE(seen("End of Reading SPS data"));
  }
  // An empty file: the heading, set off by a blank line, and the closing lines.
  ui::MSGWIN_CLEAR();
  EXPECT_EQ(read_text(""), 0);
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT(),
            (std::vector<std::string>{"", "Reading SPS data", "End of Reading SPS data", ""}));
  // Names are local to a scheme: the same name in two schemes is no duplicate.
  EXPECT_EQ(read_text("SPS A\nY = PARAM(1)\nZ = NOT(W)\nW = GT(Y, Y)\nEND\nSPS B\nY = PARAM(2)\nQ = PARAM(1)\nEND\n"), 0);
  EXPECT_EQ(SPS_COUNT(), 2);
}

// Each later definition of a name is reported once, against the name's first
// definition, by statement numbers: the messages grow with the file, never as
// its square.
TEST_F(SpsLanguage, DuplicateNamesAreReportedOncePerLaterDefinition) {
  const std::string prefix = "Error(UDSPS): Var name duplicity at lines ";
  auto duplicity_lines = [&] {
    std::vector<std::string> out;
    for (const std::string& m : bustest::messages())
      if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> pairs;
  };
  std::string many = "SPS A\n";
  for (int i = 0; i < 40; ++i) many += "X = PARAM(" + std::to_string(i) + ")\n";
  many += "END\n";
  std::vector<std::string> many_pairs;
  for (int n = 2; n <= 40; ++n) many_pairs.push_back("   1 and " + std::string(n < 10 ? "   " : "  ") + std::to_string(n));
  const std::vector<Case> cases{
      {"two names interleaved, in the order of their first definitions",
       "SPS A\nA = PARAM(1)\nB = PARAM(2)\nA = PARAM(3)\nB = PARAM(4)\nA = PARAM(5)\nEND\n",
       {"   1 and    3", "   1 and    5", "   2 and    4"}},
      {"a name defined 40 times: 39 lines, not 780", many, many_pairs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::MSGWIN_CLEAR();
    EXPECT_EQ(read_text(c.text), SPS_ERR_DUPLICATE);
    EXPECT_EQ(duplicity_lines(), c.pairs);
  }
}

// Values no block can use stop the reading at their line, naming the block,
// the value and why; their neighbours are read. A filter's time constant
// below 0.01 s is raised to it without a word.
TEST_F(SpsLanguage, BlockValuesNoSchemeCanUseAreRefusedWithTheirLine) {
  struct Case {
    const char* statement;  // line 3, after "SPS A" and "A = PARAM(1)"
    const char* message;    // "" read without a word
  };
  const Case cases[] = {
      {"X = PARAM(NaN)", "Error(UDSPS): PARAM constant = nan is no usable number at line    3"},
      {"X = PARAM(1e400)", "Error(UDSPS): PARAM constant = inf is no usable number at line    3"},
      {"X = PARAM(-1e308)", "Error(UDSPS): PARAM constant = -1e+308 is no usable number at line    3"},
      // A number is refused only when its square overflows (1.34e154).
      {"X = PARAM(1.01e10)", ""},
      {"X = PARAM(-1e10)", ""},
      {"X = PARAM(-1.3e154)", ""},
      {"X = PARAM(1.35e154)", "Error(UDSPS): PARAM constant = 1.35e+154 is no usable number at line    3"},
      {"X = DELAY(A, NaN)", "Error(UDSPS): DELAY delay = nan is no usable number at line    3"},
      // A delay or pick-up time below 0 runs out at the first step; a period
      // below 0 samples at every step.
      {"X = DELAY(A, -5)", ""},
      {"X = DELAY(A, 1e308)", "Error(UDSPS): DELAY delay = 1e+308 is no usable number at line    3"},
      {"X = DELAY(A, 1e20)", ""},
      {"X = DELAY(A, 0)", ""},
      {"X = TIMER(A, NaN)", "Error(UDSPS): TIMER pick-up time = nan is no usable number at line    3"},
      {"X = TIMER(A, -5)", ""},
      {"X = TIMER(A, 1e308)", "Error(UDSPS): TIMER pick-up time = 1e+308 is no usable number at line    3"},
      {"X = TIMER(A, 5)", ""},
      {"X = SAMPLE(A, -0.1)", ""},
      {"X = SAMPLE(A, 0.1)", ""},
      // An action's event due before the step that fires it would never be
      // applied.
      {"X = OPEN(A, 1001, 1002, 1, -1)", "Error(UDSPS): OPEN delay = -1 must be a number not below 0 at line    3"},
      {"X = OPEN(A, 1001, 1002, 1, 0)", ""},
      {"X = GAIN(A, 1e308)", "Error(UDSPS): GAIN gain = 1e+308 is no usable number at line    3"},
      {"X = GAIN(A, 1e12)", ""},
      {"X = ADDP(2, A, 1e308, A)", "Error(UDSPS): ADDP coefficient = 1e+308 is no usable number at line    3"},
      {"X = REL59(A, NaN)", "Error(UDSPS): REL59 setting = nan is no usable number at line    3"},
      {"X = LPASS1(A, 1e308)", "Error(UDSPS): LPASS1 time constant = 1e+308 is no usable number at line    3"},
      {"X = LPASS1(A, 0)", ""},
      {"X = LPASS1(A, -5)", ""},
      {"X = LPASS1(A, 0.01)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ui::MSGWIN_CLEAR();
    const bool refused = std::string_view(c.message).starts_with("Error");
    ASSERT_EQ(read_text(""), 0);
    EXPECT_EQ(read_text(std::string("SPS A\nA = PARAM(1)\n") + c.statement + "\nEND\n"),
              refused ? SPS_ERR_VALUE : 0);
    if (*c.message != '\0') {
      EXPECT_TRUE(seen(c.message));
    } else {
      EXPECT_FALSE(seen("(UDSPS)"));
    }
    EXPECT_EQ(SPS_COUNT(), refused ? 0 : 1);
  }
  // A refused file leaves the schemes loaded before it as they were.
  ASSERT_EQ(read_text("SPS KEEP\nA = PARAM(1)\nB = GAIN(A, 2)\nEND\n"), 0);
  EXPECT_EQ(read_text("SPS NEW\nC = PARAM(3)\nD = GAIN(C, 1)\nEND\nSPS BAD\nE = PARAM(1e400)\nEND\n"), SPS_ERR_VALUE);
  ASSERT_EQ(SPS_COUNT(), 1);
  EXPECT_EQ(SPS_NAME_AT(1).trimmed(), "KEEP");
  EXPECT_EQ(SPS_BLOCK_COUNT(1), 2);
  EXPECT_EQ(SPS_BLOCK_NAME_AT(1, 2).trimmed(), "B");
  EXPECT_EQ(CMD(SPS[1].FIRST + 1).RPARAM[1], 2.0);
}

TEST_F(SpsLanguage, SchemesLevelsAndLookups) {
  // Blocks written consumers first are levelled producers first.
  ASSERT_EQ(read_text("sps alpha\n  A = GT(B, P)\n  B = ADD(P, P)\n  P = PARAM(1)\nEND\n"
                      "SPS LONGNAME10\n\tX = PARAM(2)\n  Y = PARAM(3)\nend\n"
                      "SPS OPEN\n  Z = PARAM(1)\n"),
            0);
  EXPECT_EQ(SPS_COUNT(), 2);  // the last scheme has no END
  EXPECT_EQ(CMD(block("P")).LEVEL, 1);
  EXPECT_EQ(CMD(block("B")).LEVEL, 2);
  EXPECT_EQ(CMD(block("A")).LEVEL, 3);
  EXPECT_EQ(SPS[1].NLEV, 3);
  EXPECT_EQ(CMD(block("A")).INPIDX[1], block("B"));
  EXPECT_EQ(SPS[2].NLEV, 1);  // two sources: nothing pending after the first pass

  EXPECT_EQ(SPS_FIND_BY_NAME("ALPHA"), 1);
  EXPECT_EQ(SPS_FIND_BY_NAME(" alpha"), 1);
  EXPECT_EQ(SPS_FIND_BY_NAME("LONGNAME"), 2);  // stored as its first 8 characters
  EXPECT_EQ(SPS_FIND_BY_NAME("OPEN"), 0);
  EXPECT_EQ(SPS_NAME_AT(1).str(), "alpha   ");
  EXPECT_EQ(SPS_NAME_AT(3).str(), "Error   ");
  EXPECT_EQ(SPS_NAME_AT(0).str(), "Error   ");
  EXPECT_EQ(SPS_BLOCK_COUNT(1), 3);
  EXPECT_EQ(SPS_BLOCK_COUNT(2), 2);
  EXPECT_EQ(SPS_BLOCK_NAME_AT(2, 1).trimmed(), "X");
  EXPECT_EQ(SPS_BLOCK_NAME_AT(2, 0).trimmed(), "Error");

  int scheme = -1, blk = -1;
  SPS_VAR_ACCESS(8, scheme, blk, "longname", "y");
  EXPECT_EQ(scheme, 2);
  EXPECT_EQ(blk, 5);
  SPS_VAR_ACCESS(8, scheme, blk, "alpha", "Y");  // Y belongs to the other scheme
  EXPECT_EQ(scheme, 0);
  EXPECT_EQ(blk, 0);

  // A file without END lines holds no scheme.
  EXPECT_EQ(read_text("SPS A\nP = PARAM(1)\nQ = PARAM(2)\n"), 0);
  EXPECT_EQ(SPS_COUNT(), 0);

  // AND and OR take inputs: given none they start unlevelled like any
  // block that takes inputs, and are levelled in the first pass (level 2),
  // not taken as sources (level 1).
  for (const char* keyword : {"AND", "OR"}) {
    SCOPED_TRACE(keyword);
    ASSERT_EQ(read_text(std::string("SPS A\nP = PARAM(1)\nE = ") + keyword + "( )\nEND\n"), 0);
    EXPECT_EQ(CMD(block("P")).LEVEL, 1);
    EXPECT_EQ(CMD(block("E")).LEVEL, 2);
    EXPECT_EQ(SPS[1].NLEV, 2);
  }
}

// Every keyword written, read back and written again: the same text, and
// each block's fields as the first reading left them.
TEST_F(SpsLanguage, WrittenSchemesReadBackTheSame) {
  const std::string text =
      "SPS measure\n"
      "  F = BUS(1001, FREQ)\n"
      "  V = BUS(1002.0, VOLT)\n"
      "  PL = BUS(1003, PL)\n"
      "  G = GEN(1001, 1, W)\n"
      "  H = HVDC(1001, 1002, 1, BLOCK)\n"
      "  R = PROTEC(12, X)\n"
      "  L = TLINE(1002, 1001, 1, PFLOW)\n"
      "  T = TRAFO(1002, 1004, 1, STATUS)\n"
      "  C = SERCAP(1003, 1002, 2, IFLOW)\n"
      "  K = PARAM(-.12345678)\n"
      "  K2 = PARAM(1.5E-7)\n"
      "  K3 = PARAM(250000)\n"
      "  A = AND(R, T)\n"
      "  O = OR(R, T, A)\n"
      "  N = NOT(A)\n"
      "  CMP = GE(V, K)\n"
      "  D = DELAY(N, 0.15)\n"
      "  TM = TIMER(N, 2)\n"
      "  SM = SAMPLE(V, 0.5)\n"
      "  LS = LAST(V)\n"
      "  S = ADD(V, K, K2)\n"
      "  SP = ADDP(2, V, -1.25, K)\n"
      "  DF = SUB(V, K)\n"
      "  M = MULT(V, K)\n"
      "  Q = DIVIDE(V, K)\n"
      "  GN = GAIN(V, 3.25)\n"
      "  TR = TRUNC(V)\n"
      "  RD = ROUND(V)\n"
      "  U = REL27(V, 0.85)\n"
      "  X = REL81X(F, 2.5)\n"
      "  LP = LPASS1(V, 0)\n"
      "  ENDV = REL59(V, 1.1)\n"
      "  SPSX = REL81U(F, 59.5)\n"
      "  OP = OPEN(U, 1001, 1002, 1, 0.1)\n"
      "  OF = OPENF(U, 1002, 1003, 2, 0)\n"
      "  OT = OPENT(U, 1001, 1002, 1, 0.05)\n"
      "  LD = LOADSHED(U, 1003, 50, 25, 0.2)\n"
      "  LR = LOADRSTR(U, 1003, 10, 5, 1)\n"
      "  GS = GENSHED(U, 1001, 1, 3, 0)\n"
      "  SH = SHUNT(U, 1004, 0.75, 0.1, REMOVE)\n"
      "END\n"
      "SPS second\n"
      "  P = PARAM(1)\n"
      "  Z = GT(P, P)\n"
      "END\n";
  // In the text above, lines 32 and 33 start with END and SPS: a tab keeps them statements.
  std::string input = text;
  for (const char* name : {"  ENDV", "  SPSX"}) input.replace(input.find(name), 2, "\t");
  ASSERT_EQ(read_text(input), 0);
  ASSERT_EQ(SPS_COUNT(), 2);
  const int blocks = NCMD;
  std::vector<CMD_REC> first;
  for (int k = 1; k <= blocks; ++k) first.push_back(CMD(k));
  const std::string written = write_text();

  ASSERT_EQ(read_text(written), 0);
  ASSERT_EQ(NCMD, blocks);
  EXPECT_EQ(write_text(), written);
  for (int k = 1; k <= blocks; ++k) {
    const CMD_REC& a = first[static_cast<std::size_t>(k - 1)];
    const CMD_REC& b = CMD(k);
    SCOPED_TRACE(a.NAME.str());
    EXPECT_EQ(a.NAME, b.NAME);
    EXPECT_EQ(a.KEYWORD, b.KEYWORD);
    EXPECT_EQ(a.NINP, b.NINP);
    EXPECT_EQ(a.LEVEL, b.LEVEL);
    EXPECT_EQ(a.INPIDX, b.INPIDX);
    EXPECT_EQ(a.INPNM, b.INPNM);
    EXPECT_EQ(a.IPAR[1], b.IPAR[1]);
    EXPECT_EQ(a.IPAR[2], b.IPAR[2]);
    EXPECT_EQ(a.RPARAM, b.RPARAM);
    EXPECT_EQ(a.BUS1, b.BUS1);
    EXPECT_EQ(a.BUS2, b.BUS2);
    EXPECT_EQ(a.CKT, b.CKT);
  }
  // Values as the statements gave them.
  EXPECT_EQ(CMD(block("K")).RPARAM[1], -0.12345678);
  EXPECT_EQ(CMD(block("K2")).RPARAM[1], 1.5e-7);
  EXPECT_EQ(CMD(block("K3")).RPARAM[1], 250000.0);
  EXPECT_EQ(CMD(block("LP")).RPARAM[1], 0.01);  // raised to the smallest time constant
  EXPECT_EQ(CMD(block("SH")).IPAR[1], 5);
  EXPECT_EQ(CMD(block("GS")).IPAR[2], 3);
  EXPECT_EQ(CMD(block("L")).BUS1, (EXTNUM{1002, 0}));
  EXPECT_EQ(CMD(block("C")).CKT.str(), "2 ");
  EXPECT_EQ(CMD(block("G")).IPAR[1], 1);
  EXPECT_EQ(CMD(block("G")).IPAR[2], 7);
  EXPECT_EQ(CMD(block("ENDV")).KEYWORD.trimmed(), "REL59");
  EXPECT_EQ(CMD(block("SPSX")).KEYWORD.trimmed(), "REL81U");
  // No machine at 1001 and no DC pole: defined with their warnings.
  EXPECT_TRUE(bustest::message_seen("Warning(SPS): No gen model at bus   1001"));
  EXPECT_TRUE(bustest::message_seen("Warning(SPS): No hvdc model at   1001   -  1002   #1"));
  EXPECT_TRUE(bustest::message_seen("Warning(SPS): No dynamic gen model found for shedding at bus   1001"));
}

// Names the argument list would split or end, and a list that only fits the
// reader's 200 characters without blanks, come back as they were read.
TEST_F(SpsLanguage, QuotedNamesAndFullListsReadBackTheSame) {
  std::string pairs;
  for (int i = 0; i < 10; ++i) pairs += std::string(i == 0 ? "" : ",") + ".123456789,ABCDEFGH";
  ASSERT_EQ(read_text("SPS Q\nA B = PARAM(1)\nC'D = PARAM(2)\nE/F = PARAM(3)\nABCDEFGH = PARAM(4)\n"
                      "X = GT('A B', C'D)\nZ = LT('E/F', 'A B')\nY = ADDP(" + pairs + ")\nEND\n"),
            0);
  ASSERT_EQ(CMD(5).NINP, 2);
  EXPECT_EQ(CMD(5).INPIDX[1], 1);
  EXPECT_EQ(CMD(5).INPIDX[2], 2);
  EXPECT_EQ(CMD(6).INPIDX[1], 3);
  ASSERT_EQ(CMD(7).NINP, 10);
  const std::string written = write_text();
  ASSERT_EQ(read_text(written), 0) << written;
  EXPECT_EQ(write_text(), written);
  EXPECT_EQ(CMD(5).INPIDX[2], 2);
  EXPECT_EQ(CMD(6).INPIDX[1], 3);
  EXPECT_EQ(CMD(7).NINP, 10);
  EXPECT_EQ(CMD(7).RPARAM[10], 0.123456789);
}

TEST_F(SpsLanguage, MissingBranchesAreWarnedAndTheBlockKept) {
  ASSERT_EQ(read_text("SPS WEST\n  L = TLINE(1001, 1003, 1, PFLOW)\n  T = GT(L, L)\n"
                      "  OPNAME12 = OPEN(T, 1001, 1004, 7, 0)\nEND\n"),
            0);
  EXPECT_TRUE(seen("Warning(SPS): Branch   1001   -  1003   #1  not found"));
  EXPECT_TRUE(seen("Warning(SPS): Branch definition <  1001   ,  1004   ,7 > at OPNA of SPS WEST     not found"));
  EXPECT_EQ(SPS_COUNT(), 1);
}

// ------------------------------------------------------------ block values

// A scheme around the block under test X: constants A, B, C (set between the
// passes), Z = 0, logical inputs LA = A > 0 and LB = B > 0.
class SpsBlocks : public SpsBase {
 protected:
  void load(const std::string& statement) {
    ASSERT_EQ(read_text("SPS T\n A = PARAM(0)\n B = PARAM(0)\n C = PARAM(0)\n Z = PARAM(0)\n"
                        " LA = GT(A, Z)\n LB = GT(B, Z)\n X = " +
                        statement + "\nEND\n"),
              0);
  }
  static void set(double a, double b, double c) {
    CMD(1).RPARAM[1] = a;
    CMD(2).RPARAM[1] = b;
    CMD(3).RPARAM[1] = c;
  }
  static const CMD_REC& x() { return CMD(7); }
};

TEST_F(SpsBlocks, EachBlockFromKnownInputs) {
  struct Case {
    const char* statement;
    double a, b, c;      // inputs at the step (also at initialisation)
    double ana, logic;   // expected outputs after one step; NAN: not checked
  };
  const double n = NAN;
  const std::vector<Case> cases{
      {"ADD(A, B, C)", 1.0, 2.0, 4.0, 7.0, n},
      {"ADDP(2.0, A, -1.0, B)", 3.0, 5.0, 0.0, 1.0, n},
      {"ADDP(2.0, A, -1.0, B, 3.0)", 3.0, 5.0, 0.0, 1.0, n},
      {"SUB(A, B)", 3.0, 5.0, 0.0, -2.0, n},
      {"MULT(A, B, C)", 3.0, 5.0, -2.0, -30.0, n},
      {"DIVIDE(A, B)", 3.0, -4.0, 0.0, -0.75, n},
      {"DIVIDE(A, B)", 3.0, 0.0, 0.0, 3.0e10, n},
      {"DIVIDE(A, B)", 3.0, -1.0e-12, 0.0, 3.0e10, n},
      {"GAIN(A, 2.5)", -4.0, 0.0, 0.0, -10.0, n},
      {"PARAM(2.5)", 0.0, 0.0, 0.0, 2.5, n},
      {"TRUNC(A)", -2.7, 0.0, 0.0, -2.0, n},
      {"TRUNC(A)", 2.7, 0.0, 0.0, 2.0, n},
      {"ROUND(A)", 2.5, 0.0, 0.0, 3.0, n},
      {"ROUND(A)", -2.5, 0.0, 0.0, -3.0, n},
      {"ROUND(A)", -2.4, 0.0, 0.0, -2.0, n},
      {"ROUND(A)", 1.0e12, 0.0, 0.0, 2147483647.0, n},
      {"GT(A, B)", 1.0, 1.0, 0.0, n, 0.0},
      {"GE(A, B)", 1.0, 1.0, 0.0, n, 1.0},
      {"LT(A, B)", 1.0, 1.0, 0.0, n, 0.0},
      {"LE(A, B)", 1.0, 1.0, 0.0, n, 1.0},
      {"EQ(A, B)", 1.0, 1.0, 0.0, n, 1.0},
      {"EQ(A, B)", 1.0, 1.0 + 1e-15, 0.0, n, 0.0},
      {"NE(A, B)", 1.0, 2.0, 0.0, n, 1.0},
      {"GT(A, B)", 2.0, 1.0, 0.0, n, 1.0},
      {"LT(A, B)", 1.0, 2.0, 0.0, n, 1.0},
      {"AND(LA, LB)", 1.0, 1.0, 0.0, n, 1.0},
      {"AND(LA, LB)", 1.0, -1.0, 0.0, n, 0.0},
      {"AND( )", 0.0, 0.0, 0.0, n, 1.0},
      {"OR(LA, LB)", 0.0, 1.0, 0.0, n, 1.0},
      {"OR(LA, LB)", 0.0, 0.0, 0.0, n, 0.0},
      {"OR( )", 1.0, 1.0, 0.0, n, 0.0},
      {"NOT(LA)", 1.0, 0.0, 0.0, n, 0.0},
      {"NOT(LA)", 0.0, 0.0, 0.0, n, 1.0},
      {"REL27(A, 0.9)", 0.9, 0.0, 0.0, n, 0.0},
      {"REL27(A, 0.9)", 0.8999, 0.0, 0.0, n, 1.0},
      {"REL37(A, 0.1)", 0.05, 0.0, 0.0, n, 1.0},
      {"REL40(A, -0.5)", -0.4, 0.0, 0.0, n, 0.0},
      {"REL50(A, 2)", 2.0001, 0.0, 0.0, n, 1.0},
      {"REL59(A, 1.1)", 1.1, 0.0, 0.0, n, 0.0},
      {"REL81O(A, 61)", 61.5, 0.0, 0.0, n, 1.0},
      {"REL81U(A, 59.5)", 59.4, 0.0, 0.0, n, 1.0},
      {"REL81U(A, 59.5)", NAN, 0.0, 0.0, n, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement + std::string(" a=") + std::to_string(c.a) + " b=" + std::to_string(c.b));
    ASSERT_NO_FATAL_FAILURE(load(c.statement));
    set(c.a, c.b, c.c);
    TDS_INTEG.h = 0.01;
    SPS_INIT_ALL();
    SPS_STEP_ALL();
    if (!std::isnan(c.ana)) {
      EXPECT_DOUBLE_EQ(x().ANAOUT, c.ana);
    }
    if (!std::isnan(c.logic)) {
      EXPECT_EQ(x().LOGOUT, c.logic);
    }
  }
}

// Blocks with a memory: trips that hold, previous values, the filter and
// the rate of change, each over a few steps worked by hand.
TEST_F(SpsBlocks, BlocksWithMemoryOverSteps) {
  // A relay tripped holds when the input recovers; the next run clears it.
  ASSERT_NO_FATAL_FAILURE(load("REL27(A, 0.9)"));
  set(1.0, 0, 0);
  TDS_INTEG.h = 0.01;
  SPS_INIT_ALL();
  EXPECT_EQ(x().LOGOUT, 0.0);
  set(0.8, 0, 0);
  SPS_STEP_ALL();
  EXPECT_EQ(x().LOGOUT, 1.0);
  set(1.0, 0, 0);
  SPS_STEP_ALL();
  EXPECT_EQ(x().LOGOUT, 1.0);
  SPS_INIT_ALL();
  EXPECT_EQ(x().LOGOUT, 0.0);
  // Violated at the initial point: tripped before the first step.
  set(0.5, 0, 0);
  SPS_INIT_ALL();
  EXPECT_EQ(x().LOGOUT, 1.0);

  // Rate of change: 60.0 to 59.9 is -2.5 per second in 0.04 s, -1 in 0.1 s;
  // a zero step takes the value without a test.
  for (const auto& [h, trips] : std::vector<std::pair<double, double>>{{0.04, 1.0}, {0.1, 0.0}, {0.0, 0.0}}) {
    ASSERT_NO_FATAL_FAILURE(load("REL81X(A, 2)"));
    set(60.0, 0, 0);
    SPS_INIT_ALL();
    EXPECT_EQ(x().ANAOUT, 60.0);
    set(59.9, 0, 0);
    TDS_INTEG.h = h;
    SPS_STEP_ALL();
    EXPECT_EQ(x().LOGOUT, trips) << h;
    EXPECT_EQ(x().ANAOUT, 59.9);
  }

  // Low-pass filter, T = 0.25 and h = 0.05: each step closes h / (T + h) = 1/6
  // of the difference; constant input stays; a zero step changes nothing.
  ASSERT_NO_FATAL_FAILURE(load("LPASS1(A, 0.25)"));
  set(1.0, 0, 0);
  SPS_INIT_ALL();
  TDS_INTEG.h = 0.05;
  SPS_STEP_ALL();
  EXPECT_DOUBLE_EQ(x().ANAOUT, 1.0);
  set(2.2, 0, 0);
  SPS_STEP_ALL();
  EXPECT_DOUBLE_EQ(x().ANAOUT, 1.2);
  SPS_STEP_ALL();
  EXPECT_DOUBLE_EQ(x().ANAOUT, 1.2 + 1.0 / 6.0);
  TDS_INTEG.h = 0.0;
  SPS_STEP_ALL();
  EXPECT_DOUBLE_EQ(x().ANAOUT, 1.2 + 1.0 / 6.0);

  // Two LAST blocks each give their own input's previous value.
  ASSERT_EQ(read_text("SPS T\n A = PARAM(0)\n B = PARAM(0)\n LA = LAST(A)\n LB = LAST(B)\nEND\n"), 0);
  CMD(1).RPARAM[1] = 1.0;
  CMD(2).RPARAM[1] = 10.0;
  SPS_INIT_ALL();
  CMD(1).RPARAM[1] = 2.0;
  CMD(2).RPARAM[1] = 20.0;
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(3).ANAOUT, 1.0);
  EXPECT_EQ(CMD(4).ANAOUT, 10.0);
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(3).ANAOUT, 2.0);
  EXPECT_EQ(CMD(4).ANAOUT, 20.0);
}

// Timing blocks over a sequence of steps whose lengths are exact in binary,
// so that sums of steps reach a setting exactly where the hand count says.
TEST_F(SpsBlocks, TimingBlocksAgainstHandWorkedTimes) {
  // Input A: true from an event instant at t = 0.25 (a zero step) until
  // t = 0.3125, and again from t = 0.5 on; steps of 1/32 s.
  ASSERT_EQ(read_text("SPS T\n A = PARAM(0)\n Z = PARAM(0)\n IN = GT(A, Z)\n"
                      " D = DELAY(IN, 0.125)\n TM = TIMER(IN, 0.125)\nEND\n"),
            0);
  const int d = block("D"), tm = block("TM");
  const double h = 1.0 / 32.0;
  bool after_event = false;
  auto input = [&](double t) { return (after_event && t < 0.3125) || t >= 0.5 ? 1.0 : 0.0; };
  CMD(1).RPARAM[1] = 0.0;
  SPS_INIT_ALL();
  std::vector<double> d_rise, d_fall, tm_rise;
  double t = 0.0, d_prev = 0.0, tm_prev = 0.0;
  while (t < 1.0) {
    double step = h;
    if (t == 0.25 && !after_event) {
      step = 0.0;
      after_event = true;
    }
    TDS_INTEG.h = step;
    t += step;
    CMD(1).RPARAM[1] = input(t);
    SPS_STEP_ALL();
    if (CMD(d).LOGOUT != d_prev) (CMD(d).LOGOUT > 0 ? d_rise : d_fall).push_back(t);
    if (CMD(tm).LOGOUT > tm_prev) tm_rise.push_back(t);
    d_prev = CMD(d).LOGOUT;
    tm_prev = CMD(tm).LOGOUT;
  }
  // An edge is timed by the steps summed from the point that saw it, that
  // point's own step included. The rise seen in the zero step at 0.25 adds
  // nothing there and completes 4 steps later, at 0.375; the fall seen at
  // 0.3125 counts its own step and completes at 0.40625; the rise seen at
  // 0.5 completes at 0.59375.
  EXPECT_EQ(d_rise, (std::vector<double>{0.375, 0.59375}));
  EXPECT_EQ(d_fall, (std::vector<double>{0.40625}));
  // The timer counts only while the input is true: the pulse (one step of
  // 1/32 after the zero step) never reaches 0.125; from 0.5 on it does at
  // 0.59375, and it keeps counting.
  EXPECT_EQ(tm_rise, (std::vector<double>{0.59375}));
  EXPECT_EQ(CMD(tm).ANAOUT, t - 0.46875);
}

TEST_F(SpsBlocks, SampleHoldsTheInterpolatedValueOfEachPeriod) {
  // Period 0.1, steps of 0.0625: the first sample falls at t = 0.125 (0.125
  // >= 0.1), interpolated for t = 0.1 between the points 0.0625 and 0.125 of
  // a ramp x = 8 t, so 0.8; the count restarts at 0.125 and the next sample
  // falls at 0.25, for t = 0.225, 1.8.
  ASSERT_EQ(read_text("SPS T\n A = PARAM(0)\n S = SAMPLE(A, 0.1)\n Y = SAMPLE(A, 0)\nEND\n"), 0);
  const double h = 0.0625;
  SPS_INIT_ALL();
  EXPECT_EQ(CMD(2).ANAOUT, 0.0);
  std::vector<double> outputs;
  for (int i = 1; i <= 4; ++i) {
    TDS_INTEG.h = h;
    CMD(1).RPARAM[1] = 8.0 * h * i;
    SPS_STEP_ALL();
    outputs.push_back(CMD(2).ANAOUT);
  }
  EXPECT_DOUBLE_EQ(outputs[0], 0.0);
  EXPECT_DOUBLE_EQ(outputs[1], 0.8);
  EXPECT_DOUBLE_EQ(outputs[2], 0.8);
  EXPECT_DOUBLE_EQ(outputs[3], 1.8);
  // At a zero step a period of 0 copies the input; the other waits.
  TDS_INTEG.h = 0.0;
  CMD(1).RPARAM[1] = 5.0;
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(3).ANAOUT, 5.0);
  EXPECT_DOUBLE_EQ(CMD(2).ANAOUT, 1.8);
}

TEST_F(SpsBlocks, NoSchemeAndUnlevelledBlocksAreNotEvaluated) {
  ASSERT_EQ(read_text(""), 0);
  SPS_INIT_ALL();
  SPS_STEP_ALL();
  // A scheme that failed its ordering keeps its blocks unlevelled. Built
  // through the table routines as the reader drives them: the reader itself
  // gives back the schemes loaded before a file it refuses.
  SPS_RESET();
  int status = 0;
  COMMANDLINE = "SPS A";
  SPS_OPEN_SCHEME();
  for (const char* statement : {"A = GT(B, P)", "B = GT(A, P)", "P = PARAM(4)"}) {
    COMMANDLINE = statement;
    SPS_PARSE_STATEMENT(status);
    ASSERT_EQ(status, 0) << statement;
  }
  SPS_CLOSE_SCHEME(status);
  EXPECT_EQ(status, SPS_ERR_SORT);
  SPS_READ_FINISH();
  EXPECT_EQ(SPS_COUNT(), 1);
  CMD(1).LOGOUT = 7.0;
  SPS_INIT_ALL();
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 7.0);
  EXPECT_EQ(CMD(3).ANAOUT, 4.0);  // the source has level 1 and is evaluated
}

// A relay block asks the relay dispatcher at every step; a relay that does
// not answer (none with that number, or switched off) reads as not tripped.
TEST_F(SpsBlocks, ProtecFollowsTheRelaysTripState) {
  PROT_STAGED = PROT_REC{};
  PROT_STAGED.type = 108;
  PROT_STAGED.number = 12;
  PROT_APPEND_RECORD();
  const int k = PEXT2PINT[12];
  ASSERT_GT(k, 0);
  ASSERT_EQ(read_text("SPS R\n R = PROTEC(12, TRIP)\n Q = PROTEC(13, TRIP)\nEND\n"), 0);
  DYN_STATUS = 0;
  TDS_INTEG.h = 0.01;
  SPS_INIT_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 0.0);
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 0.0);
  PROTC[k].tripped = L_TRUE;
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 1.0);
  EXPECT_EQ(CMD(2).LOGOUT, 0.0);
  EXPECT_TRUE(bustest::message_seen("Error(Mod Prot): Specified model:"));
  EXPECT_EQ(DYN_STATUS, 0);
  // Mode 2 of the next run clears it before the relay is asked again.
  SPS_INIT_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 0.0);
  PROTC[k].out_of_service = L_TRUE;
  SPS_STEP_ALL();
  EXPECT_EQ(CMD(1).LOGOUT, 0.0);
  DYN_REGISTRY_CLEAR();
}

// Action blocks schedule one event a run, at the step's end plus their
// delay, and only onto a branch end that is closed in the simulation.
TEST_F(SpsBlocks, ActionsFireOnceIntoTheEventList) {
  for (int k = 1; k <= BRANCH_COUNT; ++k) BRANCH[k].SIMBRKF = BRANCH[k].SIMBRKT = L_TRUE;
  BRANCH[1].SIMBRKT = L_FALSE;  // 1001-1002: only the from end closed
  ASSERT_EQ(read_text("SPS ACT\n A = PARAM(0)\n Z = PARAM(0)\n T = GT(A, Z)\n"
                      " O = OPEN(T, 1001, 1002, 1, 0)\n"
                      " OF = OPENF(T, 1002, 1001, 1, 0.5)\n"
                      " OT = OPENT(T, 1001, 1002, 1, 0)\n"
                      " O2 = OPEN(T, 1003, 1002, 2, 0.25)\n"
                      " LS = LOADSHED(T, 1003, 40, 20, 0.1)\n"
                      " LR = LOADRSTR(T, 1003, 10, 5, 0)\n"
                      " SH = SHUNT(T, 1004, -0.3, 0, remove)\n"
                      " GS = GENSHED(T, 1001, 1, 3, 0)\nEND\n"),
            0);
  TDS_EVENTS_CLEAR();
  TDS_EVENTS_INIT();
  auto added = [] {
    std::vector<EVENT_REC> out;
    for (int n = PAREV_PRELOADED + 1; n <= PAREV_COUNT; ++n) out.push_back(PAREV[n]);
    return out;
  };
  SPS_INIT_ALL();
  TDS_TIME = 2.0;
  TDS_INTEG.h = 0.0625;
  SPS_STEP_ALL();  // input still false
  EXPECT_TRUE(added().empty());
  CMD(1).RPARAM[1] = 1.0;
  SPS_STEP_ALL();
  const std::vector<EVENT_REC> ev = added();
  ASSERT_EQ(ev.size(), 6u);
  // OPENF acts on the closed from end, whatever order the statement names the buses in.
  EXPECT_EQ(ev[0].EVENTTYPE, EVENT_TYPE_OPEN_FROM_END);
  EXPECT_EQ(ev[0].B1, (EXTNUM{1002, 0}));
  EXPECT_EQ(ev[0].B2, (EXTNUM{1001, 0}));
  EXPECT_EQ(ev[0].TIME, 2.5625);
  EXPECT_EQ(ev[1].EVENTTYPE, EVENT_TYPE_OPEN_BRANCH);
  EXPECT_EQ(ev[1].B1, (EXTNUM{1003, 0}));
  EXPECT_EQ(ev[1].CRCID.str(), "2 ");
  EXPECT_EQ(ev[1].TIME, 2.3125);
  EXPECT_EQ(ev[2].EVENTTYPE, EVENT_TYPE_LOAD_SHED);
  EXPECT_EQ(ev[2].B1, (EXTNUM{3, 0}));
  EXPECT_EQ(ev[2].B2, (EXTNUM{1003, 0}));
  EXPECT_EQ(ev[2].CRCID.str(), "0 ");
  EXPECT_EQ(ev[2].V1, 40.0);
  EXPECT_EQ(ev[2].V2, 20.0);
  EXPECT_EQ(ev[2].TIME, (2.0 + 0.1) + 0.0625);
  EXPECT_EQ(ev[3].EVENTTYPE, EVENT_TYPE_LOAD_RESTORE);
  EXPECT_EQ(ev[3].V1, 10.0);
  EXPECT_EQ(ev[3].TIME, 2.0625);
  EXPECT_EQ(ev[4].EVENTTYPE, EVENT_TYPE_REMOVE_BUS_Y);
  EXPECT_EQ(ev[4].B1, (EXTNUM{1004, 0}));
  EXPECT_EQ(ev[4].V1, 0.0);
  EXPECT_EQ(ev[4].V2, -0.3);
  // GENSHED without a machine of group 1 at 1001 schedules its event all the
  // same (applied, it finds no machine): 3 units in the circuit id.
  EXPECT_EQ(ev[5].EVENTTYPE, EVENT_TYPE_GEN_SHED);
  EXPECT_EQ(ev[5].EVENTTYPE, 18);
  EXPECT_EQ(ev[5].B1, (EXTNUM{1001, 0}));
  EXPECT_EQ(ev[5].B2, (EXTNUM{1, 0}));
  EXPECT_EQ(ev[5].CRCID.str(), "3 ");
  EXPECT_EQ(ev[5].V1, 0.0);
  EXPECT_EQ(ev[5].V2, 0.0);
  EXPECT_EQ(ev[5].TIME, 2.0625);
  // OPEN and OPENT met an open to end: nothing, but all fired.
  for (const char* name : {"O", "OT", "GS", "OF", "LS"}) EXPECT_EQ(CMD(block(name)).LOGOUT, 1.0) << name;

  // Falling and rising again in the same run schedules nothing more.
  CMD(1).RPARAM[1] = 0.0;
  SPS_STEP_ALL();
  CMD(1).RPARAM[1] = 1.0;
  SPS_STEP_ALL();
  EXPECT_EQ(added().size(), ev.size());
  // A new run re-arms every block.
  TDS_EVENTS_INIT();
  SPS_INIT_ALL();
  SPS_STEP_ALL();
  EXPECT_EQ(added().size(), ev.size());
  TDS_EVENTS_CLEAR();
}

}  // namespace
}  // namespace kelvora
