// Damaged network files: every variant is refused with the line it failed
// on, and the case loaded before stays whole.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/status.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "files/file_kinds.h"
#include "files/ntw/ntw.h"
#include "files_test_support.h"
#include "ieee14_case.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/swing.h"
#include "network/generator/gen.h"
#include "services/prm_file.h"

namespace kelvora::filestest {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Ends each line with a line feed, the last one too, so a file cut short by a variant stops
// cleanly between two lines and not in the middle of one.
std::string join(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}

// Index (0-based) of the first line that begins with the text after blanks.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t b = lines[i].find_first_not_of(' ');
    // A blank line gives npos, and compare would throw out_of_range from that position, so the
    // test for npos has to come first.
    if (b != std::string::npos && lines[i].compare(b, start.size(), start) == 0) return i;
  }
  // No match gives the line count. The variants use the result unchecked, so the section titles
  // they search for must stay spelled as the writer prints them.
  return lines.size();
}

struct Variant {
  const char* what;
  // Changes the good file's lines; returns the 1-based line the report names.
  std::function<int(std::vector<std::string>&)> damage;
  // What the open must return for the damaged file.
  int status;
};

// Builds the 14-bus case, saves it as a network file and opens that file again, so the case in
// memory is one read from the very lines the variants damage.
class NtwDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    PRM_SET_DEFAULTS();
    int s = 0;
    build_ieee14(s);
    NETWORK_BUILD_AFTER_READ(s);
    good_ = temp_path("good14.ntw");
    CASE_FILE_SAVE(s, good_.string());
    ASSERT_EQ(s, 0);
    bool network = false;
    ASSERT_EQ(CASE_FILE_OPEN_NAMED(good_.string(), network, true), 0);
    good_lines_ = lines_of(slurp(good_));
  }
  std::filesystem::path good_;
  std::vector<std::string> good_lines_;
};

TEST_F(NtwDamaged, EveryVariantIsRefusedWithItsLineAndTheCaseStays) {
  const std::vector<Variant> variants = {
      {"cut inside the bus section", [](auto& l) { l.resize(8); return 9; }, 7000},
      {"cut inside the zone section",
       [](auto& l) {
         // Keeps everything up to and including the area terminator; the first line the read
         // misses is then one past the new size.
         l.resize(find_line(l, "0  / END OF AREA DATA") + 1);
         return static_cast<int>(l.size()) + 1;
       },
       7000},
      {"line 1 not an integer", [](auto& l) { l[0] = " x"; return 1; }, 7000},
      {"a letter as first value of a bus line", [](auto& l) { l[5] = "xyz" + l[5].substr(3); return 6; }, 7000},
      {"a letter in a bus voltage",
       [](auto& l) {
         l[6].replace(l[6].find("  1.00000"), 9, "  abc0000");
         return 7;
       },
       7000},
      {"a bus line that stops early", [](auto& l) { l[4] = l[4].substr(0, 40); return 5; }, 7000},
      {"a blank line inside the bus section", [](auto& l) { l.insert(l.begin() + 5, ""); return 6; }, 7000},
      {"asterisks in a load field",
       [](auto& l) {
         const std::size_t k = find_line(l, "0  / END OF BUS DATA") + 1;
         // Takes the first comma at or after index 20, skips it and one more character, and
         // overwrites ten characters of the first load record.
         l[k].replace(l[k].find(',', 20) + 2, 10, "**********");
         return static_cast<int>(k) + 1;
       },
       7000},
      {"not a number as a bus voltage",
       [](auto& l) {
         l[6].replace(l[6].find("  1.00000"), 9, "      NaN");
         return 7;
       },
       7000},
      {"an infinite load",
       [](auto& l) {
         const std::size_t k = find_line(l, "0  / END OF BUS DATA") + 1;
         l[k].replace(l[k].find(',', 20) + 2, 10, "  Infinity");
         return static_cast<int>(k) + 1;
       },
       7000},
      {"a letter in a transformer tap",
       [](auto& l) {
         const std::size_t k = find_line(l, "0  / END OF TRANSMISSION LINE DATA") + 1;
         // The letter O replaces the digit zero, at equal width.
         l[k].replace(l[k].find(" 0.97"), 5, " O.97");
         return static_cast<int>(k) + 1;
       },
       7000},
      {"a DC-link record without its inverter line",
       [](auto& l) {
         const std::size_t k = find_line(l, "0  / END OF SERIES CAPACITOR DATA") + 1;
         l.insert(l.begin() + static_cast<long>(k),
                  {"   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  0.00000",
                   "     1,    1, 15.00,  5.00,   0.0000,   0.0000,    500.0,  1.00000,  1.00000,  1.50000,  "
                   "0.51000,  0.00626,   0.0000"});
         // Counting three lines per record, the pass takes the terminator as
         // the inverter line and the area record as a second pole, and then
         // misses one terminator: it runs off the end of the file.
         return static_cast<int>(l.size()) + 1;
       },
       7000},
  };

  // Taken once before the loop. The good case is not loaded again between variants, so a change
  // left by one of them also fails the checks of those after it.
  const int buses = BUS_COUNT();
  const int branches = BRANCH_COUNT;
  const double v4 = BUS[4].UM;
  const std::string remembered = FILE_KIND_NAME("PFD").trimmed();
  for (const Variant& v : variants) {
    // Each variant damages a fresh copy, so the damages do not add up.
    std::vector<std::string> lines = good_lines_;
    const int line = v.damage(lines);
    const auto bad = temp_path("damaged.ntw");
    spill(bad, join(lines));
    // Without this, a report left by an earlier variant could satisfy the search below.
    ui::MSGWIN_CLEAR();
    // Starts as true so that the check for false shows that the open itself cleared it.
    bool network = true;
    EXPECT_EQ(CASE_FILE_OPEN_NAMED(bad.string(), network, true), v.status) << v.what;
    EXPECT_FALSE(network) << v.what;
    if (line > 0) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "Error(File): Error reading line%7d .Check file.", line);
      std::string shown;
      for (const std::string& m : ui::MSGWIN_LINES_SNAPSHOT()) shown += m + "\n";
      EXPECT_TRUE(any_line_contains(expected)) << v.what << ": expected " << expected << "\nshown:\n" << shown;
    }
    EXPECT_EQ(BUS_COUNT(), buses) << v.what;
    EXPECT_EQ(BRANCH_COUNT, branches) << v.what;
    // Compared exactly, since a refused file must leave the voltage untouched and not merely
    // close.
    EXPECT_EQ(BUS[4].UM, v4) << v.what;
    EXPECT_EQ(FILE_KIND_NAME("PFD").trimmed(), remembered) << v.what;
  }
}

// More swing buses than the swing list holds: the overflow is told and the
// read goes on, so the units and the sections after them are stored.
TEST_F(NtwDamaged, AFullSwingListDoesNotStopTheRead) {
  // One more than fits: with the 10000 places named in the message below, 10001 swing buses. The
  // load bus is numbered 20000 to stay clear of them.
  const int swings = SWINGLIST_CAPACITY + 1;
  std::string text = " 1\n 00/00/00        100.0\nSwings\n";
  for (int i = 1; i <= swings; ++i) {
    text += std::to_string(i) + ", 'S', 138.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n";
  }
  // The first zero ends the buses, the second stands for an empty section before the units.
  text += " 20000, 'LOAD', 138.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0\n 0\n 0\n";
  for (int i = 1; i <= swings; ++i) text += std::to_string(i) + ", '1', 1.0, 0.0, 10.0, -10.0, 1.0 /\n";
  text += " 0\n 0\n";
  // The only branch joins the first swing bus to the load bus and comes after the overflow, so it
  // is stored only if the read goes on.
  text += " 1, 20000, '1', 0.01, 0.1, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 0\n";
  for (int k = 0; k < 8; ++k) text += " 0\n";
  const auto path = temp_path("swings.ntw");
  spill(path, text);
  PRM_CONTROL_LOG = true;  // the overflow is told under the control log
  bool network = false;
  const int status = CASE_FILE_OPEN_NAMED(path.string(), network, true);
  PRM_CONTROL_LOG = false;
  // The overflow is still returned as the status, although the counts below show the whole network
  // stored.
  EXPECT_EQ(status, status::SWINGLIST_FULL);
  EXPECT_TRUE(any_line_contains("Error(Bus): Maximum Number of Swing/Isolated Buses (10000) exceeded."));
  // All swing buses and the load bus, 10002 in the example above; the bus that found no place in
  // the swing list is still a bus and keeps its unit.
  EXPECT_EQ(BUS_COUNT(), swings + 1);
  EXPECT_EQ(GENUNIT_COUNT, swings);
  EXPECT_EQ(BRANCH_COUNT, 1);
}

}  // namespace
}  // namespace kelvora::filestest
