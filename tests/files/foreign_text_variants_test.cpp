// Case files of the foreign text formats as other editors and systems save
// them: the same case with other line ends, a byte-order mark before the
// first line or an end-of-file mark after the last reads into the very same
// tables as the plain file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/run_flags.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_layout.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "network/load/load.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/prm_file.h"
#include "text_case_support.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) { return textcase::scratch_in("kelvora_variants_", name); }

std::string data(const std::string& name) { return std::string(KELVORA_TEST_DATA) + "/" + name; }

std::string whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

enum class Format { IEEE, RAW30, ANAREDE };

int read_case(Format f, const fs::path& p) {
  return textcase::through_unit(p, rt::OpenMode::READ, [&](int unit, int& status) {
    switch (f) {
      case Format::IEEE: IEEE_CDF_READ(unit, status); break;
      case Format::RAW30: RAW_READ_CASE(unit, 30, status); break;
      case Format::ANAREDE: ANA_PWF_READ(unit, p, status); break;
    }
  });
}

// What a read leaves in the tables, compared value for value.
struct Snapshot {
  std::string title;
  double base = 0;
  std::vector<double> values;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  s.title = CASE_TITLE.str();
  s.base = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    s.values.insert(s.values.end(), {double(b.NUM.main), b.UM, b.UA, b.KV, b.GC, b.BC, LOAD[i].PC, LOAD[i].QC});
  }
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    s.values.insert(s.values.end(), {double(r.FROMBUS.main), double(r.TOBUS.main), r.G, r.B, r.BSH, r.TAP});
  }
  return s;
}

// The plain text with every line end replaced, a mark put before the first
// line, or a mark after the last.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ForeignTextVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    PF_SETTINGS[PF_SET_WORKING] = PF_SETTINGS[PF_SET_NORMAL];
    MSG_SUPPRESS_FLAG.store(L_TRUE);
    VBASE.set_count(0);
    VLIMIT.set_count(0);
  }
};

TEST_F(ForeignTextVariants, LineEndsAndMarksOfOtherEditorsReadAsThePlainFile) {
  // The Anarede deck is the IEEE 14-bus case written by this program.
  ASSERT_EQ(read_case(Format::IEEE, data("ieee14cdf.iee")), 0);
  const fs::path deck = scratch("ieee14.pwf");
  ASSERT_EQ(textcase::through_unit(deck, rt::OpenMode::WRITE, [](int unit, int& status) { ANA_PWF_WRITE(unit, status); }),
            0);
  struct Source {
    const char* what;
    Format format;
    fs::path file;
  } sources[] = {{"IEEE common format", Format::IEEE, data("ieee14cdf.iee")},
                 {"PSS/E revision 30", Format::RAW30, data("psse_sample_r30.r30")},
                 {"Anarede", Format::ANAREDE, deck}};
  struct Variant {
    const char* what;
    std::string (*make)(const std::string&);
  } variants[] = {
      {"carriage return before every line end", [](const std::string& t) { return crlf(t); }},
      {"byte-order mark", [](const std::string& t) { return std::string("\xEF\xBB\xBF") + t; }},
      {"byte-order mark and carriage returns", [](const std::string& t) { return "\xEF\xBB\xBF" + crlf(t); }},
      {"end-of-file mark after the last line", [](const std::string& t) { return t + "\x1a"; }},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.what);
    ASSERT_EQ(read_case(src.format, src.file), 0);
    const Snapshot plain = snapshot();
    ASSERT_GT(plain.values.size(), 100u);
    const std::string text = whole(src.file);
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.what);
      const fs::path p = scratch(std::string("variant") + src.file.extension().string());
      put(p, v.make(text));
      ASSERT_EQ(read_case(src.format, p), 0);
      const Snapshot got = snapshot();
      EXPECT_EQ(got.title, plain.title);
      EXPECT_EQ(got.base, plain.base);
      EXPECT_TRUE(got.values == plain.values);
    }
  }
}

}  // namespace
}  // namespace kelvora
