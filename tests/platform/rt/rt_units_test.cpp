// Numbered line files, internal writes and the calls around the golden rows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/rt/rt.h"
#include "../../fixtures/file_size_limit.h"

namespace rt = kelvora::rt;
namespace fs = std::filesystem;

namespace {

class RtUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rt_units_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (int u = 10; u < 40; ++u) rt::UNIT_CLOSE(u);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name, const std::string& content = {}, bool create = false) {
    const auto p = dir_ / name;
    if (create) {
      std::ofstream out(p, std::ios::binary);
      out << content;
    }
    return p;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(RtUnits, LinesReadBackWithoutLineEnds) {
  // CRLF files from Windows and a last line without its end read as plain records.
  const auto p = file("a.txt", "first\r\nsecond\n\nlast", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(11, p, rt::OpenMode::READ));
  std::string line;
  const char* expected[] = {"first", "second", "", "last"};
  for (const char* e : expected) {
    ASSERT_EQ(0, rt::UNIT_READ_LINE(11, line));
    EXPECT_EQ(e, line);
  }
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_READ_LINE(11, line));
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_READ_LINE(11, line));
  ASSERT_EQ(0, rt::UNIT_REWIND(11));
  ASSERT_EQ(0, rt::UNIT_READ_LINE(11, line));
  EXPECT_EQ("first", line);
}

// A carriage return ends a line as a line feed does, alone (old Mac
// editors) or before one (Windows); the three readers of lines (a unit, a
// text held whole, a stream) cut every text into the same lines.
TEST_F(RtUnits, EveryLineEndCutsTheSameLinesInEachReader) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"line feeds", "a 1\nb 2\n", {"a 1", "b 2"}},
      {"carriage returns", "a 1\rb 2\r", {"a 1", "b 2"}},
      {"both", "a 1\r\nb 2\r\n", {"a 1", "b 2"}},
      {"no end after the last", "a 1\rb 2", {"a 1", "b 2"}},
      {"empty lines", "\r\ra\r\r\n\nb\n\r", {"", "", "a", "", "", "b", ""}},
      {"mixed in one file", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a line feed then a carriage return is two ends", "a\n\rb", {"a", "", "b"}},
      {"a lone end", "\r", {""}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    const auto p = file("ends.txt", c.text, true);
    ASSERT_EQ(0, rt::UNIT_OPEN(11, p, rt::OpenMode::READ)) << c.what;
    std::vector<std::string> by_unit;
    std::string line;
    int ios = 0;
    while ((ios = rt::UNIT_READ_LINE(11, line)) == rt::IOSTAT_OK) by_unit.push_back(line);
    EXPECT_EQ(rt::IOSTAT_END, ios) << c.what;
    ASSERT_EQ(0, rt::UNIT_CLOSE(11));
    EXPECT_EQ(c.lines, by_unit) << c.what;
    EXPECT_EQ(c.lines, rt::TEXT_LINES(c.text)) << c.what;
    std::istringstream in(c.text);
    std::vector<std::string> by_stream;
    while (rt::STREAM_READ_LINE(in, line)) by_stream.push_back(line);
    EXPECT_EQ(c.lines, by_stream) << c.what;
  }
}

// A stream the system refuses to read (here a folder) ends its lines with
// the stream bad, not at an end of file and not by a throw.
TEST_F(RtUnits, AStreamThatCannotBeReadEndsBad) {
  std::ifstream in(dir_);
  if (!in) GTEST_SKIP() << "this system opens no folder as a stream";
  std::string line;
  EXPECT_FALSE(rt::STREAM_READ_LINE(in, line));
  EXPECT_TRUE(in.bad());
}

// A list-directed read that goes on to later records finds them past a
// carriage return, and the next read starts at the record after.
TEST_F(RtUnits, ListReadCrossesRecordsEndedByCarriageReturns) {
  const auto p = file("list.txt", "1 2\r3\r4 /\r", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(11, p, rt::OpenMode::READ));
  int a = 0, b = 0, c = 0;
  const rt::Target t[] = {rt::Target::of(a), rt::Target::of(b), rt::Target::of(c)};
  ASSERT_EQ(0, rt::UNIT_LIST_READ(11, t));
  EXPECT_EQ(std::make_tuple(1, 2, 3), std::make_tuple(a, b, c));
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(11, line));
  EXPECT_EQ("4 /", line);
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_READ_LINE(11, line));
}

// A real written as NaN or infinity, by a format or a list write, marks the
// first line written after it on the unit: no reader takes such a file back.
TEST_F(RtUnits, LineHoldingANonFiniteValueIsFound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::function<std::string()> second_line;
    std::uint64_t expected;
  } cases[] = {
      {"finite values", [] { return rt::FMT("(F8.3,E12.4)", {1.5, -2.0e10}); }, 0},
      {"NaN under F", [&] { return rt::FMT("(F8.3)", {nan}); }, 2},
      {"infinity under E", [&] { return rt::FMT("(E12.4)", {-inf}); }, 2},
      {"infinity too wide for its field", [&] { return rt::FMT("(F2.0)", {inf}); }, 2},
      {"NaN in a list write", [&] {
         const rt::Value v[] = {1.0, nan};
         return rt::LIST_WRITE(v);
       }, 2},
  };
  for (const auto& c : cases) {
    // A value written before the open is no part of the file.
    (void)rt::FMT("(F8.3)", {nan});
    const auto p = file("nan.txt");
    ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::WRITE));
    ASSERT_EQ(0, rt::UNIT_WRITE_LINE(12, "first"));
    ASSERT_EQ(0, rt::UNIT_WRITE_LINE(12, c.second_line()));
    ASSERT_EQ(0, rt::UNIT_WRITE_LINE(12, rt::FMT("(F8.3)", {nan})));
    ASSERT_EQ(0, rt::UNIT_WRITE_LINE(12, "last"));
    // The third line holds a NaN in every case: the first is named.
    EXPECT_EQ(c.expected == 0 ? 3u : c.expected, rt::UNIT_NOT_FINITE_LINE(12)) << c.what;
    ASSERT_EQ(0, rt::UNIT_CLOSE(12));
  }
  const auto p = file("clean.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::WRITE));
  ASSERT_EQ(0, rt::UNIT_WRITE_LINE(12, rt::FMT("(F8.3)", {0.25})));
  EXPECT_EQ(0u, rt::UNIT_NOT_FINITE_LINE(12));
  ASSERT_EQ(0, rt::UNIT_CLOSE(12));
}

// A UTF-8 byte-order mark before the first record (editors that save UTF-8
// put one there) is no part of it, also when the file is read again after a
// rewind or by a list read; the same bytes further on are data and stay.
TEST_F(RtUnits, ByteOrderMarkBeforeTheFirstRecordIsDropped) {
  const std::string bom = "\xEF\xBB\xBF";
  const auto p = file("bom.txt", bom + "'first' 1\r\n" + bom + "second\n", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(11, p, rt::OpenMode::READ));
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(11, line));
  EXPECT_EQ("'first' 1", line);
  ASSERT_EQ(0, rt::UNIT_READ_LINE(11, line));
  EXPECT_EQ(bom + "second", line);
  ASSERT_EQ(0, rt::UNIT_REWIND(11));
  std::string word;
  int n = 0;
  const rt::Target t[] = {rt::Target::text(word, 10), rt::Target::of(n)};
  ASSERT_EQ(0, rt::UNIT_LIST_READ(11, t));
  EXPECT_EQ("first", word.substr(0, word.find_last_not_of(' ') + 1));
  EXPECT_EQ(1, n);
  // A file of the mark alone reads as one empty record.
  const auto q = file("only.txt", bom, true);
  ASSERT_EQ(0, rt::UNIT_OPEN(12, q, rt::OpenMode::READ));
  ASSERT_EQ(0, rt::UNIT_READ_LINE(12, line));
  EXPECT_EQ("", line);
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_READ_LINE(12, line));
}

TEST_F(RtUnits, OpenModes) {
  const auto p = file("m.txt");
  EXPECT_EQ(rt::IOSTAT_OPEN_FAILED, rt::UNIT_OPEN(12, p, rt::OpenMode::READ));  // missing file
  EXPECT_FALSE(rt::UNIT_IS_OPEN(12));
  ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::WRITE));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(12, "one"));
  std::string line;
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_READ_LINE(12, line));  // opened for writing
  ASSERT_EQ(0, rt::UNIT_CLOSE(12));
  ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::APPEND));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(12, "two"));
  ASSERT_EQ(0, rt::UNIT_CLOSE(12));
  EXPECT_EQ("one\ntwo\n", slurp(p));
  ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::READWRITE));  // keeps the content
  ASSERT_EQ(0, rt::UNIT_READ_LINE(12, line));
  EXPECT_EQ("one", line);
  ASSERT_EQ(0, rt::UNIT_CLOSE(12));
  EXPECT_EQ("one\ntwo\n", slurp(p));
  ASSERT_EQ(0, rt::UNIT_OPEN(12, p, rt::OpenMode::WRITE));  // empties it
  ASSERT_EQ(0, rt::UNIT_CLOSE(12));
  EXPECT_EQ("", slurp(p));
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_WRITE_LINE(13, "x"));
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_READ_LINE(13, line));
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_REWIND(13));
  EXPECT_EQ(0, rt::UNIT_CLOSE(13));  // closing a unit that is not open is harmless
  EXPECT_EQ(rt::IOSTAT_OPEN_FAILED, rt::UNIT_OPEN(12, dir_, rt::OpenMode::READ));  // a directory
  EXPECT_EQ(rt::IOSTAT_OPEN_FAILED, rt::UNIT_OPEN(-1, p, rt::OpenMode::READ));
}

TEST_F(RtUnits, WritingAfterRewindOrReadEndsTheFile) {
  const auto p = file("r.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(22, p, rt::OpenMode::WRITE));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(22, "old 1"));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(22, "old 2"));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(22, "old 3"));
  ASSERT_EQ(0, rt::UNIT_REWIND(22));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(22, "new"));
  ASSERT_EQ(0, rt::UNIT_CLOSE(22));
  EXPECT_EQ("new\n", slurp(p));  // no stale tail of the longer old content

  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "a\nb\nc\n";
  }
  ASSERT_EQ(0, rt::UNIT_OPEN(22, p, rt::OpenMode::READWRITE));
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(22, line));
  EXPECT_EQ(0, rt::UNIT_WRITE_LINE(22, "B"));
  ASSERT_EQ(0, rt::UNIT_CLOSE(22));
  EXPECT_EQ("a\nB\n", slurp(p));
}

TEST_F(RtUnits, InquiryAndFreeUnits) {
  const auto p = file("q.txt", "x\n", true);
  EXPECT_TRUE(rt::FILE_EXISTS(p));
  EXPECT_FALSE(rt::FILE_EXISTS(dir_ / "none.txt"));
  EXPECT_FALSE(rt::FILE_EXISTS(dir_));
  EXPECT_FALSE(rt::FILE_IS_OPEN(p));
  EXPECT_TRUE(rt::UNIT_IS_OPEN(6));  // standard output is preconnected
  const int u = rt::UNIT_FREE(5);
  EXPECT_GE(u, 7);
  ASSERT_EQ(0, rt::UNIT_OPEN(20, p, rt::OpenMode::READ));
  EXPECT_TRUE(rt::FILE_IS_OPEN(p));
  // The same file under another spelling of its path.
  EXPECT_TRUE(rt::FILE_IS_OPEN(dir_ / "." / "q.txt"));
  EXPECT_EQ(rt::IOSTAT_OPEN_FAILED, rt::UNIT_OPEN(21, dir_ / "." / "q.txt", rt::OpenMode::READ));
  EXPECT_EQ(21, rt::UNIT_FREE(20));
  ASSERT_EQ(0, rt::UNIT_CLOSE(20));
  EXPECT_FALSE(rt::FILE_IS_OPEN(p));
  EXPECT_FALSE(rt::UNIT_IS_OPEN(20));
  EXPECT_EQ(20, rt::UNIT_FREE(20));
}

TEST_F(RtUnits, ReopeningAUnitClosesItsFile) {
  const auto a = file("a.txt", "from a\n", true);
  const auto b = file("b.txt", "from b\n", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(14, a, rt::OpenMode::READ));
  ASSERT_EQ(0, rt::UNIT_OPEN(14, b, rt::OpenMode::READ));
  EXPECT_FALSE(rt::FILE_IS_OPEN(a));
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(14, line));
  EXPECT_EQ("from b", line);
}

TEST_F(RtUnits, FormattedRecordsOnUnits) {
  const auto p = file("f.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(15, p, rt::OpenMode::WRITE));
  const rt::Value items[] = {1, 2, 3};
  EXPECT_EQ(0, rt::UNIT_FORMAT_WRITE(15, "(I3/I3,I3)", items));
  const rt::Value bad[] = {1.5};
  EXPECT_EQ(rt::IOSTAT_MISMATCH, rt::UNIT_FORMAT_WRITE(15, "(I3)", bad));
  ASSERT_EQ(0, rt::UNIT_CLOSE(15));
  EXPECT_EQ("  1\n  2  3\n", slurp(p));

  ASSERT_EQ(0, rt::UNIT_OPEN(15, p, rt::OpenMode::READ));
  std::int32_t i = 0, j = 0, k = 0;
  const rt::Target t[] = {rt::Target::of(i), rt::Target::of(j), rt::Target::of(k)};
  EXPECT_EQ(0, rt::UNIT_FORMAT_READ(15, "(I3/2I3)", t));  // the slash takes the next record
  EXPECT_EQ(1, i);
  EXPECT_EQ(2, j);
  EXPECT_EQ(3, k);
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_FORMAT_READ(15, "(I3)", std::span<const rt::Target>(t, 1)));
}

TEST_F(RtUnits, ListWriteAndFlush) {
  const auto p = file("w.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(18, p, rt::OpenMode::WRITE));
  const rt::Value items[] = {"TAG", 3};
  ASSERT_EQ(0, rt::UNIT_LIST_WRITE(18, items));
  // Visible to another reader before the unit is closed.
  ASSERT_EQ(0, rt::UNIT_FLUSH(18));
  EXPECT_EQ(" TAG           3\n", slurp(p));
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_FLUSH(19));
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_LIST_WRITE(19, items));
}

// A write that failed (the disk full for a while) is a failed file even when
// the disk has room again by the close and the last buffer goes out: the
// close says so, so that no writer takes the file for whole.
TEST_F(RtUnits, CloseReportsAWriteThatFailedEarlier) {
  const auto p = file("gap.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(18, p, rt::OpenMode::WRITE));
  const std::string line(3000, 'x');
  {
    const kelvora::testfix::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    for (int i = 0; i < 8; ++i) rt::UNIT_WRITE_LINE(18, line);
    rt::UNIT_FLUSH(18);
  }
  rt::UNIT_WRITE_LINE(18, "last line");
  EXPECT_EQ(rt::IOSTAT_IO_ERROR, rt::UNIT_CLOSE(18));
  EXPECT_LT(fs::file_size(p), 8 * 3001u);
}

TEST_F(RtUnits, FixedLengthTextRecords) {
  // "(A)" reads of a fixed length: cut when longer, padded when shorter.
  const auto p = file("t.txt", "ABCDEFGHIJKL\nAB\n", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(16, p, rt::OpenMode::READ));
  kelvora::FText<8> t;
  const rt::Target target[] = {rt::Target::of(t)};
  ASSERT_EQ(0, rt::UNIT_FORMAT_READ(16, "(A)", target));
  EXPECT_EQ("ABCDEFGH", t.str());
  ASSERT_EQ(0, rt::UNIT_FORMAT_READ(16, "(A)", target));
  EXPECT_EQ("AB      ", t.str());
}

TEST_F(RtUnits, ListReadSkipsTheRestOfItsLastRecord) {
  const auto p = file("l.txt", "1 2\n3 4 5\nnext line\n", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(17, p, rt::OpenMode::READ));
  std::int32_t v[3] = {0, 0, 0};
  const rt::Target t[] = {rt::Target::of(v[0]), rt::Target::of(v[1]), rt::Target::of(v[2])};
  ASSERT_EQ(0, rt::UNIT_LIST_READ(17, t));
  EXPECT_EQ(3, v[2]);
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(17, line));
  EXPECT_EQ("next line", line);
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_LIST_READ(17, t));
}

// The stream form reads as the unit form does: one read an item list, each
// from a new line, blank lines passed over, "/" and an empty item leaving
// their target, the rest of the last line skipped, the end of the stream
// told apart from a bad item.
TEST(RtStreamListRead, ReadsRecordByRecordAsTheUnitFormDoes) {
  std::istringstream in("7 8\n\n   \n9\n/\n,\n\r\n10 /\nx\n11\n");
  const int expected[][2] = {{0, 7}, {0, 9}, {0, -1}, {0, -1}, {0, 10}, {rt::IOSTAT_BAD_DATA, -1}, {0, 11}};
  for (const auto& e : expected) {
    int v = -1;
    const rt::Target t[] = {rt::Target::of(v)};
    EXPECT_EQ(e[0], rt::STREAM_LIST_READ(in, t));
    EXPECT_EQ(e[1], v);
  }
  int v = -1;
  const rt::Target t[] = {rt::Target::of(v)};
  EXPECT_EQ(rt::IOSTAT_END, rt::STREAM_LIST_READ(in, t));
  EXPECT_EQ(-1, v);
}

TEST(RtInternalWrite, BufferIsBlankFilledAndBounded) {
  char buf[10];
  std::memset(buf, 'z', sizeof buf);
  const rt::Value v[] = {42};
  EXPECT_EQ(0, rt::FORMAT_WRITE_INTERNAL(buf, 8, "(I4)", v));
  EXPECT_EQ(std::string("  42    zz", 10), std::string(buf, 10));

  const rt::Value long_text[] = {"abcdefghijk"};
  EXPECT_EQ(rt::IOSTAT_RECORD_LENGTH, rt::FORMAT_WRITE_INTERNAL(buf, 8, "(A)", long_text));
  EXPECT_EQ("abcdefgh", std::string(buf, 8));

  // A character variable holds one record.
  const rt::Value two[] = {1, 2};
  EXPECT_EQ(rt::IOSTAT_END, rt::FORMAT_WRITE_INTERNAL(buf, 8, "(I2)", two));
  EXPECT_EQ(" 1      ", std::string(buf, 8));

  EXPECT_EQ(rt::IOSTAT_BAD_FORMAT, rt::FORMAT_WRITE_INTERNAL(buf, 8, "(I2", v));
  EXPECT_EQ("        ", std::string(buf, 8));
}

TEST(RtFmt, JoinsRecordsAndGivesNothingOnErrors) {
  EXPECT_EQ("  1\n  2", rt::FMT("(I3)", {1, 2}));
  EXPECT_EQ("", rt::FMT("(I3", {1}));
  EXPECT_EQ("", rt::FMT("(I3)", {1.0}));
  EXPECT_EQ("Bus   7 ok", rt::FMT("('Bus',I4,1X,A)", {7, "ok"}));
  // Text kinds, logicals as bool and as 32-bit logical words.
  const std::string s = "str";
  const kelvora::FText<5> ft("ft");
  EXPECT_EQ("str|ft   |T|F|T", rt::FMT("(A,'|',A,'|',L1,'|',L1,'|',L1)", {s, ft, true, false, kelvora::L_TRUE}));
  EXPECT_EQ(" 1.50", rt::FMT("(F5.2)", {1.5F}));
  std::size_t n = 12;
  EXPECT_EQ("12", rt::FMT("(I2)", {n}));
}

TEST(RtReadErrors, TargetsThatDoNotSuitTheirDescriptor) {
  std::int32_t i = 5;
  double x = 5.0;
  std::string s;
  const rt::Target ti[] = {rt::Target::of(i)};
  const rt::Target tx[] = {rt::Target::of(x)};
  const rt::Target ts[] = {rt::Target::text(s, 4)};
  EXPECT_EQ(rt::IOSTAT_MISMATCH, rt::FORMAT_READ("abcd", "(A4)", ti));
  EXPECT_EQ(rt::IOSTAT_MISMATCH, rt::FORMAT_READ("1234", "(I4)", tx));
  EXPECT_EQ(rt::IOSTAT_MISMATCH, rt::FORMAT_READ("T", "(L1)", ti));
  EXPECT_EQ(rt::IOSTAT_BAD_FORMAT, rt::FORMAT_READ("12", "(I0)", ti));
  EXPECT_EQ(0, rt::FORMAT_READ("ab", "(A)", ts));
  EXPECT_EQ("ab  ", s);
  // A short record read with L reads as false rather than failing.
  std::int32_t l = -1;
  const rt::Target tl[] = {rt::Target::logical(l)};
  EXPECT_EQ(0, rt::FORMAT_READ("", "(L1)", tl));
  EXPECT_EQ(0, l);
  // An empty list reads nothing and succeeds.
  EXPECT_EQ(0, rt::LIST_READ("1 2", {}));
  // List-directed texts into a std::string target are padded to its length.
  EXPECT_EQ(0, rt::LIST_READ("'a b'", ts));
  EXPECT_EQ("a b ", s);
}

}  // namespace

namespace {

TEST_F(RtUnits, UnitsAndFormatsServeSeveralThreads) {
  // Two threads write their own units while formatting; each file keeps its lines whole and in order.
  const auto a = file("ta.txt");
  const auto b = file("tb.txt");
  ASSERT_EQ(0, rt::UNIT_OPEN(30, a, rt::OpenMode::WRITE));
  ASSERT_EQ(0, rt::UNIT_OPEN(31, b, rt::OpenMode::WRITE));
  auto work = [](int unit) {
    for (int i = 0; i < 2000; ++i) {
      const rt::Value items[] = {unit, i, 0.5 * i};
      rt::UNIT_FORMAT_WRITE(unit, "(I3,I6,F9.1)", items);
    }
  };
  std::thread t1(work, 30);
  std::thread t2(work, 31);
  t1.join();
  t2.join();
  ASSERT_EQ(0, rt::UNIT_CLOSE(30));
  ASSERT_EQ(0, rt::UNIT_CLOSE(31));
  for (const auto& [path, unit] : {std::pair{a, 30}, std::pair{b, 31}}) {
    std::ifstream in(path);
    std::string line;
    int i = 0;
    while (std::getline(in, line)) {
      ASSERT_EQ(rt::FMT("(I3,I6,F9.1)", {unit, i, 0.5 * i}), line);
      ++i;
    }
    EXPECT_EQ(2000, i);
  }
}

}  // namespace

// ------------------------------------------------------------ inputs without end

namespace {

// Reads lines until the unit says anything but OK; the count of lines read.
std::uint64_t read_until_stop(int unit, int& ios) {
  std::string line;
  std::uint64_t n = 0;
  while ((ios = rt::UNIT_READ_LINE(unit, line)) == rt::IOSTAT_OK) ++n;
  return n;
}

}  // namespace

// A file without a line end (sparse: no disk is used), a file of more
// lines than a unit takes and one of more bytes: each read stops at its
// limit with the reason and the line, before it holds more than the limit.
// (Devices and pipes, which never end, are not opened at all.)
TEST_F(RtUnits, InputsWithoutEndStopAtTheReadingLimits) {
  rt::READ_FAILURE_CLEAR();
  const fs::path zeros = dir_ / "zeros.raw";
  std::ofstream(zeros).close();
  fs::resize_file(zeros, std::uint64_t{8} << 20);
  ASSERT_EQ(0, rt::UNIT_OPEN(21, zeros, rt::OpenMode::READ));
  int ios = 0;
  EXPECT_EQ(read_until_stop(21, ios), 0u);
  EXPECT_EQ(ios, rt::IOSTAT_TOO_LARGE);
  EXPECT_EQ(rt::READ_FAILURE_TEXT(),
            "Reading stopped at line 1: the line has more than 4194304 characters, which no case file has");
  rt::UNIT_CLOSE(21);

  // The limits lowered on the unit stand for the readers' own, which the
  // same count reaches on a larger file.
  struct Case {
    std::string line;
    std::uint64_t bytes_max;
    std::uint64_t lines_max;
    std::uint64_t lines_read;
    const char* said;
  };
  const std::string long_line = "BUS" + std::string(196, '7');  // 200 bytes with its end
  const Case cases[] = {
      {" 1 'ONE' 1 /", rt::READ_BYTES_MAX, 5000, 5000,
       "Reading stopped at line 5001: the file has more than 5000 lines, which no case file has"},
      {long_line, 200 * 1000 + 100, rt::READ_LINES_MAX, 1000,
       "Reading stopped at line 1001: the file has more than 200100 bytes, which no case file has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const fs::path many = dir_ / "many.raw";
    {
      std::ofstream out(many, std::ios::binary);
      for (int k = 0; k < 6000; ++k) out << c.line << '\n';
    }
    rt::READ_FAILURE_CLEAR();
    ASSERT_EQ(0, rt::UNIT_OPEN(22, many, rt::OpenMode::READ));
    ASSERT_EQ(0, rt::UNIT_SET_READ_LIMITS(22, c.bytes_max, c.lines_max));
    EXPECT_EQ(read_until_stop(22, ios), c.lines_read);
    EXPECT_EQ(ios, rt::IOSTAT_TOO_LARGE);
    rt::UNIT_CLOSE(22);
    EXPECT_EQ(rt::READ_FAILURE_TEXT(), c.said);
  }
}

// The limits count from the open or the last rewind, and a unit whose
// records are streamed may be given wider ones; a file within them reads
// to its end, a line of a million characters included.
TEST_F(RtUnits, ReadingLimitsCountFromTheOpenAndCanBeWidened) {
  const std::string big(1'000'000, 'x');
  const auto p = file("big.txt", big + "\nlast\n", true);
  ASSERT_EQ(0, rt::UNIT_OPEN(23, p, rt::OpenMode::READ));
  std::string line;
  ASSERT_EQ(0, rt::UNIT_READ_LINE(23, line));
  EXPECT_EQ(line.size(), big.size());
  ASSERT_EQ(0, rt::UNIT_READ_LINE(23, line));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(rt::IOSTAT_END, rt::UNIT_READ_LINE(23, line));
  rt::UNIT_CLOSE(23);

  // More lines than the readers' limit, in a file of 10 MB.
  const fs::path samples = dir_ / "samples.plt";
  const std::uint64_t lines = rt::READ_LINES_MAX + 1000;
  {
    std::ofstream out(samples, std::ios::binary);
    const std::string chunk = [] {
      std::string c;
      for (int k = 0; k < 1000; ++k) c += "1\n";
      return c;
    }();
    for (std::uint64_t k = 0; k < lines / 1000; ++k) out << chunk;
  }
  ASSERT_EQ(0, rt::UNIT_OPEN(24, samples, rt::OpenMode::READ));
  int ios = 0;
  EXPECT_EQ(read_until_stop(24, ios), rt::READ_LINES_MAX);
  EXPECT_EQ(ios, rt::IOSTAT_TOO_LARGE);
  ASSERT_EQ(0, rt::UNIT_REWIND(24));
  ASSERT_EQ(0, rt::UNIT_SET_READ_LIMITS(24, rt::READ_BYTES_MAX * 4, rt::READ_LINES_MAX * 2));
  EXPECT_EQ(read_until_stop(24, ios), lines);
  EXPECT_EQ(ios, rt::IOSTAT_END);
  rt::UNIT_CLOSE(24);
  EXPECT_EQ(rt::IOSTAT_NOT_OPEN, rt::UNIT_SET_READ_LIMITS(24, 1, 1));
}

// A whole file read into memory stops at its limit, saying so; a file that
// cannot be opened says nothing of a limit.
TEST_F(RtUnits, WholeFileReadsStopAtTheirLimit) {
  std::string bytes;
  rt::READ_FAILURE_CLEAR();
  const fs::path zeros = dir_ / "zeros.dsa";
  std::ofstream(zeros).close();
  fs::resize_file(zeros, 200000);
  EXPECT_EQ(rt::READ_WHOLE_FILE(zeros, bytes, 100000), rt::IOSTAT_TOO_LARGE);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(rt::READ_FAILURE_TEXT(),
            "Reading stopped at line 1: the file has more than 100000 bytes, which no case file has");
  rt::READ_FAILURE_CLEAR();
  const auto p = file("small.txt", "a\nb\n", true);
  EXPECT_EQ(rt::READ_WHOLE_FILE(p, bytes, 4), rt::IOSTAT_OK);
  EXPECT_EQ(bytes, "a\nb\n");
  EXPECT_EQ(rt::READ_WHOLE_FILE(p, bytes, 3), rt::IOSTAT_TOO_LARGE);
  EXPECT_EQ(rt::READ_FAILURE_TEXT(), "Reading stopped at line 1: the file has more than 3 bytes, which no case file has");
  rt::READ_FAILURE_CLEAR();
  EXPECT_EQ(rt::READ_WHOLE_FILE(dir_ / "missing.txt", bytes), rt::IOSTAT_OPEN_FAILED);
  EXPECT_EQ(rt::READ_FAILURE_TEXT(), "");
}

// A number in its field, or whole where the field is too narrow for it.
TEST(RtFmt, FitWritesWholeNumbersThatOverflowTheirField) {
  const struct {
    const char* format;
    std::int64_t value;
    const char* text;
  } cases[] = {{"(I3)", 7, "  7"},          {"(I3)", 999, "999"},     {"(I3)", 1000, "1000"},
               {"(I3)", -99, "-99"},        {"(I3)", -100, "-100"},   {"(I4)", 100000, "100000"},
               {"(I4)", 2147483647, "2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(rt::FMT_FIT(c.format, c.value), c.text) << c.format << " " << c.value;
}

// A real in its field where it fits (rounded as the format rounds it), and
// otherwise whole: a text that reads back to the very value.
TEST(RtFmt, FitRealWritesWholeValuesThatOverflowTheirField) {
  const struct {
    const char* format;
    double value;
    bool fits;
    const char* text;  // where it fits
  } cases[] = {{"(F10.5)", 1.0, true, "   1.00000"},   {"(F10.5)", 0.123456789, true, "   0.12346"},
               {"(F10.5)", -999.5, true, "-999.50000"},  {"(F10.5)", -9999.5, false, ""},
               {"(F10.5)", 123456.0, false, ""},
               {"(F10.5)", -99999.5, false, ""},       {"(F9.2)", 1.5e12, false, ""},
               {"(F15.7)", 1.0e10, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
    const std::string t = rt::FMT_FIT_REAL(c.format, c.value);
    EXPECT_EQ(t.find('*'), std::string::npos) << t;
    if (c.fits) {
      EXPECT_EQ(t, c.text);
    } else {
      EXPECT_EQ(std::stod(t), c.value) << t;
    }
  }
}
