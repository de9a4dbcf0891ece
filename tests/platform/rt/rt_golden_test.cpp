// Every row of the golden table (printed by gfortran from golden/rt_golden_gen.f90)
// checked against this run-time layer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rt/rt.h"

namespace rt = kelvora::rt;

namespace {

// Replays a tab-separated table of expected results against the run-time layer. The table is
// parsed once into rows, and each test picks its rows by the kind in field 0. The kind also fixes
// where the input, the expected status and the items stand in the row. Item fields become either
// output values to write or preset targets to read into, and the resulting status, text, values or
// bytes are compared with the row. The line number kept with a row serves the failure traces.
struct Row {
  int line = 0;
  std::vector<std::string> f;  // unescaped fields; f[0] is the row kind
};

// A backslash followed by t or n gives a tab or a newline, and before any other character it gives
// that character, so a doubled backslash becomes one. A lone backslash at the end of the text is
// kept as it is.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "[text]" -> "text"
std::string bracketed(const std::string& s) {
  // The length test comes first: front() and back() need a non-empty string, and a single bracket
  // must not count as both ends.
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
    ADD_FAILURE() << "not a bracketed text: " << s;
    return s;
  }
  return s.substr(1, s.size() - 2);
}

// The rows are built on the first call and shared by all tests, so references to them stay valid
// between calls. If the file cannot be opened, the failure is recorded once and the table stays
// empty.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out;
    // Not __FILE__: a shared compiler cache may make it relative to the build folder.
    const auto path = std::filesystem::path(KELVORA_TEST_FIXTURES).parent_path() / "platform" / "rt" / "golden" / "rt_golden.tsv";
    std::ifstream in(path);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this lambda
    // must return the rows.
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      // Counted before blank lines are skipped, so the number matches the line in the table file.
      ++n;
      if (line.empty()) continue;
      Row r;
      r.line = n;
      std::size_t start = 0;
      // The field is stored before the test for a further tab, so the last field is kept even when
      // empty: "a", tab, "b", tab gives "a", "b" and "". Every row therefore has a field 0.
      for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Splitting comes before unescaping; otherwise an escaped tab inside a field would be
        // taken for a separator.
        r.f.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      out.push_back(std::move(r));
    }
    return out;
  }();
  return rows;
}

// Status of the table: "0", "-1" or "+" (any error).
void expect_status(const std::string& expected, int got) {
  if (expected == "+") {
    EXPECT_GT(got, 0);
  } else {
    EXPECT_EQ(std::atoi(expected.c_str()), got);
  }
}

// Output items of a row, with the texts they reference kept alive.
struct Items {
  // A deque, because push_back leaves its existing strings in place. In a growing vector they
  // would move, and views of short strings would dangle.
  std::deque<std::string> texts;
  std::vector<rt::Value> values;
};

// An item is a kind letter, a colon and a value: "I:12" gives the integer 12. The letter chooses
// the C++ type handed to rt::Value, so the same digits under I, K, R and S can take different
// constructors.
Items items_of(const Row& r, std::size_t from) {
  Items it;
  for (std::size_t k = from; k < r.f.size(); ++k) {
    const std::string& s = r.f[k];
    const std::string v = s.substr(2);
    switch (s[0]) {
      case 'I': it.values.emplace_back(std::atoi(v.c_str())); break;
      case 'K': it.values.emplace_back(std::atoll(v.c_str())); break;
      case 'R': it.values.emplace_back(std::strtod(v.c_str(), nullptr)); break;
      // Parsed straight to float, which avoids rounding twice by way of double.
      case 'S': it.values.emplace_back(std::strtof(v.c_str(), nullptr)); break;
      case 'L': it.values.emplace_back(rt::Logical{v == "T" ? -1 : 0}); break;
      case 'A':
        it.texts.push_back(bracketed(v));
        it.values.emplace_back(std::string_view(it.texts.back()));
        break;
      default: ADD_FAILURE() << "unknown item " << s;
    }
  }
  return it;
}

// Newlines go between records only, so no records and one empty record both give an empty text.
std::string joined(const std::vector<std::string>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += records[i];
  }
  return out;
}

int count_rows(const char* kind) {
  int n = 0;
  for (const Row& r : table()) n += r.f[0] == kind ? 1 : 0;
  return n;
}

// The formatted write test loops over W rows without counting them, so this is what fails when
// there are none.
TEST(RtGolden, TableIsPresent) {
  EXPECT_GT(count_rows("W"), 0);
}

// Formatted output: every edit descriptor, rounding, overflow, positions,
// records and reversion.
TEST(RtGolden, FormattedWrite) {
  for (const Row& r : table()) {
    if (r.f[0] != "W") continue;
    // Format, status and text fill fields 1 to 3; a row with exactly four fields writes no items.
    ASSERT_GE(r.f.size(), 4U);
    SCOPED_TRACE("golden line " + std::to_string(r.line) + ": " + r.f[1]);
    const Items it = items_of(r, 4);
    std::vector<std::string> records;
    const int st = rt::FORMAT_WRITE(r.f[1], it.values, records);
    expect_status(r.f[2], st);
    if (st == 0) {
      EXPECT_EQ(bracketed(r.f[3]), joined(records));
    }
  }
}

}  // namespace

namespace {

// Input targets of a row, preset as the generator presets them.
struct Targets {
  // Each vector has one slot per target, whatever its kind, so index k means the same target
  // everywhere. The targets in list refer to these slots, so the vectors must not be resized once
  // list is filled.
  std::vector<std::int32_t> ints;
  std::vector<double> reals;
  std::vector<float> singles;
  std::vector<kelvora::FText<8>> texts8;
  std::vector<std::string> texts3;
  std::vector<std::int32_t> logicals;
  std::vector<rt::Target> list;
  std::vector<std::string> expected;  // the row's fields, "I:12" ...

  // The row must have at least "from" fields, as the subtraction is unsigned. A row of five fields
  // read from index 3 gives two targets.
  explicit Targets(const Row& r, std::size_t from) {
    const std::size_t n = r.f.size() - from;
    // A target that the read passes over keeps its preset, so a row can expect -999 to show that
    // nothing was stored.
    ints.assign(n, -999);
    reals.assign(n, -999.0);
    singles.assign(n, -999.0F);
    texts8.assign(n, kelvora::FText<8>("unset"));
    texts3.assign(n, "uns");
    logicals.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& s = r.f[from + k];
      expected.push_back(s);
      switch (s[0]) {
        case 'I': list.push_back(rt::Target::of(ints[k])); break;
        case 'R': list.push_back(rt::Target::of(reals[k])); break;
        case 'S': list.push_back(rt::Target::of(singles[k])); break;
        case 'A': list.push_back(rt::Target::of(texts8[k])); break;
        case 'B': list.push_back(rt::Target::text(texts3[k], 3)); break;
        case 'L': list.push_back(rt::Target::logical(logicals[k])); break;
        default: ADD_FAILURE() << "unknown target " << s;
      }
    }
  }

  void check() const {
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::string& s = expected[k];
      const std::string v = s.substr(2);
      SCOPED_TRACE("target " + std::to_string(k + 1) + " " + s);
      switch (s[0]) {
        case 'I': EXPECT_EQ(std::atoi(v.c_str()), ints[k]); break;
        case 'R': {
          const double x = std::strtod(v.c_str(), nullptr);
          // NaN never equals itself, so it needs its own test.
          if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(reals[k]));
          } else {
            EXPECT_EQ(x, reals[k]);
            // Zero and minus zero compare equal; only the sign bit tells them apart.
            EXPECT_EQ(std::signbit(x), std::signbit(reals[k]));
          }
          break;
        }
        case 'S': EXPECT_EQ(std::strtof(v.c_str(), nullptr), singles[k]); break;
        case 'A': EXPECT_EQ(bracketed(v), texts8[k].str()); break;
        case 'B': EXPECT_EQ(bracketed(v), texts3[k]); break;
        case 'L': EXPECT_EQ(v == "T", kelvora::IS_TRUE(logicals[k])); break;
        default: break;
      }
    }
  }
};

// List-directed read of one text: separators, nulls, slash, repeats, quotes,
// logicals, end of data against errors.
TEST(RtGolden, ListRead) {
  EXPECT_GT(count_rows("L"), 0);
  for (const Row& r : table()) {
    if (r.f[0] != "L") continue;
    SCOPED_TRACE("golden line " + std::to_string(r.line) + ": " + r.f[1]);
    Targets t(r, 3);
    const int st = rt::LIST_READ(bracketed(r.f[1]), t.list);
    expect_status(r.f[2], st);
    // After an error the values of a read are undefined.
    if (st <= 0) t.check();
  }
}

// Formatted read of one record: columns, blanks, implied decimals,
// exponents, scale factor, texts, logicals, positions.
TEST(RtGolden, FormattedRead) {
  EXPECT_GT(count_rows("R"), 0);
  for (const Row& r : table()) {
    if (r.f[0] != "R") continue;
    SCOPED_TRACE("golden line " + std::to_string(r.line) + ": " + r.f[1] + " " + r.f[2]);
    Targets t(r, 4);
    const int st = rt::FORMAT_READ(bracketed(r.f[2]), r.f[1], t.list);
    expect_status(r.f[3], st);
    // End of data is negative, so its targets are checked too; only positive statuses skip the
    // check.
    if (st <= 0) t.check();
  }
}

}  // namespace

namespace {

// List-directed read of a file: the list goes on over record ends, a slash
// or a satisfied list ends it.
TEST(RtGolden, ListReadOfFile) {
  EXPECT_GT(count_rows("U"), 0);
  const auto path = std::filesystem::temp_directory_path() / ("rt_golden_u_" + std::to_string(::getpid()) + ".txt");
  for (const Row& r : table()) {
    if (r.f[0] != "U") continue;
    SCOPED_TRACE("golden line " + std::to_string(r.line) + ": " + r.f[1]);
    {
      // The inner block closes the stream, so the whole text is in the file before the unit opens
      // it.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bracketed(r.f[1]) << '\n';
    }
    const int unit = rt::UNIT_FREE();
    ASSERT_EQ(0, rt::UNIT_OPEN(unit, path, rt::OpenMode::READ));
    Targets t(r, 3);
    const int st = rt::UNIT_LIST_READ(unit, t.list);
    expect_status(r.f[2], st);
    if (st <= 0) t.check();
    // Closed for every row, also after a read error, before the next row rewrites the same file.
    EXPECT_EQ(0, rt::UNIT_CLOSE(unit));
  }
  std::filesystem::remove(path);
}

}  // namespace

namespace {

// List-directed output: separators, field widths, F or E form by magnitude.
TEST(RtGolden, ListWrite) {
  EXPECT_GT(count_rows("LW"), 0);
  for (const Row& r : table()) {
    if (r.f[0] != "LW") continue;
    SCOPED_TRACE("golden line " + std::to_string(r.line));
    const Items it = items_of(r, 3);
    EXPECT_EQ(bracketed(r.f[2]), rt::LIST_WRITE(it.values));
  }
}

}  // namespace

namespace {

// Two digits make one byte: "0a10" gives 10 and 16. An odd last digit is ignored.
std::vector<unsigned char> from_hex(const std::string& h) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::vector<unsigned char> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the row's items and compares the bytes with gfortran's, then reads
// gfortran's bytes back into the same items.
void check_binary_row(const Row& r) {
  const auto path = std::filesystem::temp_directory_path() / ("rt_golden_b_" + std::to_string(::getpid()) + ".bin");
  const std::vector<unsigned char> expected = from_hex(r.f[1]);
  {
    rt::BinaryWriter w(path);
    ASSERT_TRUE(w.ok());
    for (std::size_t k = 2; k < r.f.size(); ++k) {
      const std::string& s = r.f[k];
      if (s == "(") {
        w.begin_record();
      } else if (s == ")") {
        w.end_record();
      } else if (s[0] == 'I') {
        w.put_i32(std::atoi(s.c_str() + 2));
      } else if (s[0] == 'R') {
        w.put_f64(std::strtod(s.c_str() + 2, nullptr));
      } else if (s[0] == 'S') {
        w.put_f32(std::strtof(s.c_str() + 2, nullptr));
      } else if (s[0] == 'T') {
        // "T5:[abc]" gives length 5 and text "abc". The first colon ends the length, so the text
        // may contain colons itself.
        const auto colon = s.find(':');
        w.put_text(bracketed(s.substr(colon + 1)), std::stoul(s.substr(1, colon - 1)));
      }
    }
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(0, w.close());
  }
  EXPECT_EQ(expected, file_bytes(path));
  {
    // The expected bytes replace the writer's output, so the reading half does not depend on what
    // the writer produced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(expected.data()), static_cast<std::streamsize>(expected.size()));
  }
  rt::BinaryReader rd(path);
  ASSERT_TRUE(rd.ok());
  for (std::size_t k = 2; k < r.f.size(); ++k) {
    const std::string& s = r.f[k];
    SCOPED_TRACE(s);
    if (s == "(") {
      EXPECT_EQ(0, rd.begin_record());
    } else if (s == ")") {
      EXPECT_EQ(0, rd.end_record());
    } else if (s[0] == 'I') {
      std::int32_t v = 0;
      EXPECT_EQ(0, rd.get_i32(v));
      EXPECT_EQ(std::atoi(s.c_str() + 2), v);
    } else if (s[0] == 'R') {
      double v = 0;
      EXPECT_EQ(0, rd.get_f64(v));
      const double x = std::strtod(s.c_str() + 2, nullptr);
      EXPECT_EQ(x, v);
      EXPECT_EQ(std::signbit(x), std::signbit(v));
    } else if (s[0] == 'S') {
      float v = 0;
      EXPECT_EQ(0, rd.get_f32(v));
      EXPECT_EQ(std::strtof(s.c_str() + 2, nullptr), v);
    } else if (s[0] == 'T') {
      const auto colon = s.find(':');
      const std::size_t len = std::stoul(s.substr(1, colon - 1));
      std::string v;
      EXPECT_EQ(0, rd.get_text(v, len));
      std::string want = bracketed(s.substr(colon + 1));
      // The length in the row decides what comes back: "abc" with length 5 is expected with two
      // trailing blanks, with length 2 as "ab".
      want.resize(len, ' ');
      EXPECT_EQ(want, v);
    }
  }
  EXPECT_TRUE(rd.at_end());
  std::int32_t v = 0;
  // With no bytes left, a read reports the end of the file, not a bad record.
  EXPECT_EQ(rt::IOSTAT_END, rd.get_i32(v));
  std::filesystem::remove(path);
}

// A fatal assertion in check_binary_row leaves only that helper, so the remaining rows are still
// checked.
TEST(RtGolden, BinaryFilesMatchGfortranBytes) {
  EXPECT_GT(count_rows("BS"), 0);
  EXPECT_GT(count_rows("BT"), 0);
  for (const Row& r : table()) {
    if (r.f[0] != "BS" && r.f[0] != "BT") continue;
    SCOPED_TRACE("golden line " + std::to_string(r.line));
    check_binary_row(r);
  }
}

}  // namespace
