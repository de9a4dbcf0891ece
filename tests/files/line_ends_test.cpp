// Text files with the line ends of each system: line feeds (Unix), carriage
// returns with line feeds (Windows) and carriage returns alone (old Mac
// editors). Every text format the program reads takes the same data from
// each, with the same status and the same messages; before, a contingency
// list with carriage returns alone kept its first contingency without its
// event and lost the second, and a scheme file loaded no scheme, both
// without a word.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "files/case_network.h"
#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "files/sps/sps_file.h"
#include "files_test_support.h"
#include "text_case_support.h"
#include "ieee14_case.h"
#include "platform/ui/window_services.h"
#include "services/dispatch/case_files.h"
#include "services/prm_file.h"
#include "services/script_text.h"

namespace kelvora::filestest {
namespace {

namespace fs = std::filesystem;

enum class Ends { LF, CRLF, CR };
constexpr Ends kEnds[] = {Ends::LF, Ends::CRLF, Ends::CR};

const char* end_text(Ends e) { return e == Ends::LF ? "\n" : e == Ends::CRLF ? "\r\n" : "\r"; }
const char* end_name(Ends e) { return e == Ends::LF ? "LF" : e == Ends::CRLF ? "CR LF" : "CR"; }

// The text with every line ended as asked; the source has line feeds,
// with or without a carriage return before each.
std::string ended(const std::string& text, Ends e) {
  std::string out, line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += line + end_text(e);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out += line + end_text(e);
  return out;
}

std::string data_file(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

// What a read leaves: its status, its messages and what a writer gives of
// the data (or another view of them where no writer exists).
struct Read {
  int status = 0;
  std::vector<std::string> messages;
  std::string data;
};

// The dynamic data the event, scheme and plot-definition files refer to.
constexpr const char* kDyn =
    "SM01\n     2 0 1 'ONE' /\n  0.25 0.003 250.0 0.05 4.1 0.0 /\n -999 /\n -999 /\n"
    " T 0.8 0.08 13.8 T 1.2 0.2 138.0 T 0.6 13.8 T 1.3 13.8 T 0.1 13.8 T T 0.35 F 80.0 140.0 0 0 0\n"
    " -999 /\n";
constexpr const char* kCtg =
    "LINE_2_4\n BRANCH 2 4 1\n END /\n'GEN AND LOAD'\n GEN 2 10\n LOAD 9 10 5\n END /\n END /\n";
constexpr const char* kDef = " GROUP 1 NORTH\n     BUS 1\n     END\n END\n MONITOR\n BUS 14 BOTH\n END /\n";
constexpr const char* kEvt =
    "   15.000 /\n   1 'TRIP' /\n   7  2  1  1  0.0  0.0  0.2 'x' 'y' 0.0 /\n -99 /\n"
    "   2 'SECOND' /\n   7  2  4  1  0.0  0.0  0.5 'x' 'y' 0.0 /\n -99 /\n -999 /\n";

class LineEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    FILE_KINDS_CLEAR();
    dir_ = temp_path("line_ends");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    network_ = dir_ / "ieee14.ntw";
    load_network();
    int s = 0;
    CASE_FILE_SAVE(s, network_.string());
    ASSERT_EQ(s, 0);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PRM_SET_DEFAULTS();
  }

  void load_network() {
    int s = 0;
    build_ieee14(s);
    ASSERT_EQ(s, 0);
    NETWORK_BUILD_AFTER_READ(s);
    ASSERT_EQ(s, 0);
    FILE_KINDS_CLEAR();
    FILE_KIND_REMEMBER("PFD", network_.string());
    FILE_KIND_MARK_LOADED("PFD");
  }
  void load_dynamics() {
    const fs::path dyn = dir_ / "machines.dyn";
    spill(dyn, kDyn);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(dyn.string(), network, true), 0);
  }
  // The text of a file saved by the program as the given kind.
  std::string saved_as(const std::string& ext) {
    const fs::path out = dir_ / ("saved." + ext);
    fs::remove(out);
    int s = 0;
    CASE_FILE_SAVE(s, out.string());
    EXPECT_EQ(s, 0) << "saving ." << ext;
    return slurp(out);
  }
  // A file the program writes, as its source text.
  std::string written_as(const std::string& ext) {
    load_network();
    return saved_as(ext);
  }

  fs::path dir_;
  fs::path network_;
};

TEST_F(LineEnds, EveryTextFormatReadsTheSameWithEachLineEnd) {
  struct Format {
    const char* ext;
    std::function<std::string()> source;  // the file's text, with line feeds
    std::function<void()> before;         // what the file is read over
    std::function<std::string()> data;    // what the read left
    const char* must_hold;                // in the data of the plain file
  };
  const auto text = [](const char* t) { return [t] { return std::string(t); }; };
  const auto file = [](const std::string& name) { return [name] { return slurp(data_file(name)); }; };
  const auto nothing = [] {};
  const auto network = [this] { load_network(); };
  const auto dynamics = [this] {
    load_network();
    load_dynamics();
  };
  // Plot definitions take their room from the parameter file's counts.
  const auto plots = [this] {
    int s = 0;
    PRM_FILE_READ_FROM(std::string(KELVORA_TEST_DATA) + "/../Kelvora.prm", s);
    load_network();
    load_dynamics();
  };
  const auto as = [this](const char* ext) { return [this, ext] { return saved_as(ext); }; };
  const auto remembered = [] {
    std::string names;
    for (const char* k : {"DSA", "PFD", "SAV", "CTG", "DYN", "EVT", "DEF"})
      names += std::string(k) + "=" + FILE_KIND_NAME(k).trimmed() + ";";
    return names;
  };
  const Format formats[] = {
      {"ntw", [this] { return written_as("ntw"); }, nothing, as("ntw"), "Bus 14"},
      {"stm", [this] { return written_as("ntw"); }, nothing, as("ntw"), "Bus 14"},
      {"iee", file("ieee14cdf.iee"), nothing, as("iee"), "Bus 14"},
      {"raw", [this] { return written_as("raw"); }, nothing, as("raw"), "Bus 14"},
      {"r29", file("t_psse_case2.r29"), nothing, as("r29"), "'1 '"},
      {"r30", file("psse_sample_r30.r30"), nothing, as("r30"), "'1 '"},
      {"pwf", [this] { return written_as("pwf"); }, nothing, as("pwf"), "DBAR"},
      {"sge", [this] { return written_as("pwf"); }, nothing, as("sge"), "DBAR"},
      {"ctg", text(kCtg), network, as("ctg"), "LOAD"},
      {"sen", text("DV/DPL\n CONTROL SET\n BUS 4 10\n END\n SENSITIVITY FUNCTIONS\n BUS 14\n END\n"), network,
       as("sen"), "14"},
      {"cpf", text("  14 B 10 5 2\n  13 B 1 2 3\n   0 S 100 100 100\n"), network, as("cpf"), "13"},
      {"opf", text("MWDISP\n BUS 2 1.5\n BUS 3 0.25\n END\n"), network, as("opf"), "0.250"},
      {"dyn", text(kDyn), network, as("dyn"), "SM01"},
      {"evt", text(kEvt), dynamics, as("evt"), "SECOND"},
      {"sps",
       text("SPS UVLS\n  V2 = BUS(2, VOLT)\n  U = REL27(V2, 0.9)\n  T = TIMER(U, 0.5)\n"
            "  LS = LOADSHED(T, 3, 20, 10, 0.05)\nEND\nSPS TWO\n  A = PARAM(1.5)\n  G = GAIN(A, 3)\nEND\n"),
       dynamics,
       // Schemes are read, never saved: their writer gives the text read.
       [this] {
         const fs::path out = dir_ / "written.sps";
         textcase::through_unit(out, rt::OpenMode::WRITE, [](int unit, int& status) {
           SPS_DATA_WRITE(unit);
           status = 0;
         });
         return slurp(out);
       },
       "TWO"},
      {"plv",
       text("   1 SM    1         2  1         0 0      1.00000 '   ' '   ' /\n"
            "   2 BUS   1         2 0          0 0      1.00000 '   ' '   ' /\n"
            "   3 BRA   1         2 0          4  1     1.00000 '   ' '   ' /\n -9 /\n   '' /\n"
            " 'Machine' 0.0 0.0 0 0 'Q' /\n     1  0 /\n     2  0 /\n     3  0 /\n -9 /\n '-99' /\n"),
       plots, as("plv"), "Machine"},
      {"def", text(kDef), network, as("def"), "NORTH"},
      {"wfs", [this] { return network_.string() + "\n" + (dir_ / "member.ctg").string() + "\n"; }, nothing,
       [&] { return saved_as("ntw") + saved_as("ctg"); }, "GEN AND LOAD"},
      {"dsa",
       [this] {
         std::string set = "case.sav\n" + network_.string() + "\n";
         for (const char* m : {"member.ctg", "member.dyn", "member.def", "member.evt", "run.log"})
           set += (dir_ / m).string() + "\n";
         return set;
       },
       nothing, remembered, "member.evt"},
      {"spt", text("! a comment\nOPEN ieee14cdf.iee\n\nNEWTON\nEND\n"), nothing,
       [] { return SCRIPT_TEXT_GET() + "|" + std::to_string(SCRIPT_TEXT_LINE_COUNT()); }, "NEWTON"},
  };
  // The members of the working set and of the case set, with line feeds.
  spill(dir_ / "member.ctg", kCtg);
  spill(dir_ / "member.dyn", kDyn);
  spill(dir_ / "member.def", kDef);
  spill(dir_ / "member.evt", kEvt);

  for (const Format& f : formats) {
    SCOPED_TRACE(f.ext);
    const std::string source = f.source();
    ASSERT_FALSE(source.empty());
    const fs::path in = dir_ / (std::string("input.") + f.ext);
    Read reads[3];
    for (Ends e : kEnds) {
      Read& r = reads[static_cast<int>(e)];
      f.before();
      spill(in, ended(source, e));
      ui::MSGWIN_CLEAR();
      bool network_read = false;
      r.status = CASE_FILE_OPEN_NAMED(in.string(), network_read, true);
      r.messages = ui::MSGWIN_LINES_SNAPSHOT();
      r.data = f.data();
    }
    const Read& plain = reads[static_cast<int>(Ends::LF)];
    EXPECT_FALSE(MSG_IS_ERROR(plain.status)) << plain.status;
    EXPECT_NE(plain.data.find(f.must_hold), std::string::npos) << plain.data;
    for (Ends e : {Ends::CRLF, Ends::CR}) {
      const Read& r = reads[static_cast<int>(e)];
      EXPECT_EQ(r.status, plain.status) << end_name(e);
      EXPECT_EQ(r.messages, plain.messages) << end_name(e);
      EXPECT_EQ(r.data, plain.data) << end_name(e);
    }
  }
}

// The parameter file, read at the start from the program directory.
TEST_F(LineEnds, ParameterFileReadsTheSameWithEachLineEnd) {
  const std::string source = slurp(std::string(KELVORA_TEST_DATA) + "/../Kelvora.prm");
  ASSERT_FALSE(source.empty());
  const fs::path in = dir_ / "Kelvora.prm";
  Read reads[3];
  for (Ends e : kEnds) {
    Read& r = reads[static_cast<int>(e)];
    spill(in, ended(source, e));
    ui::MSGWIN_CLEAR();
    PRM_FILE_READ_FROM(in, r.status);
    r.messages = ui::MSGWIN_LINES_SNAPSHOT();
    // The parameters travel in the head of a binary case image.
    const std::vector<unsigned char> image = SAV_WRITE_BYTES();
    r.data.assign(image.begin(), image.begin() + std::ptrdiff_t(SAV_HEADER_BYTES + SAV_SETTINGS_BYTES));
  }
  const Read& plain = reads[static_cast<int>(Ends::LF)];
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(plain.messages.empty()) << plain.messages.front();
  for (Ends e : {Ends::CRLF, Ends::CR}) {
    const Read& r = reads[static_cast<int>(e)];
    EXPECT_EQ(r.status, plain.status) << end_name(e);
    EXPECT_EQ(r.messages, plain.messages) << end_name(e);
    EXPECT_TRUE(r.data == plain.data) << end_name(e);
  }
}

}  // namespace
}  // namespace kelvora::filestest
