// Damaged binary case files: counts beyond their capacities or beyond the
// bytes, numbers outside their tables, chains that leave their table or
// loop, files cut inside each block. Each is refused with 7000 and leaves
// the case in memory as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "dynamics/events/tdsctg.h"
#include "files/sav/sav.h"
#include "network/groups/zone.h"
#include "platform/ui/window_services.h"
#include "steady/cpf_group.h"
#include "steady/pfctg.h"
#include "sav_case.h"
#include "services/clear_case.h"

namespace kelvora::filestest {
namespace {

class SavDamaged : public ::testing::Test {
 protected:
  void SetUp() override {
    // The block offsets below are those of this case alone: nothing an
    // earlier test of the process read (lists, dynamic data, groups) may
    // travel into its image.
    CLEAR_ALL_DATA();
    int s = 0;
    build_sav_case(s);
    ASSERT_EQ(s, 0);
    whole_ = SAV_WRITE_BYTES();
    at_ = sav_block_starts(sav_case_counts());
    ASSERT_EQ(whole_.size(), at_[B_END]);
  }
  std::vector<unsigned char> whole_;
  std::vector<std::size_t> at_;
};

struct Damage {
  const char* what;
  SavBlock block;
  std::size_t offset;  // from the start of the block
  std::int32_t value;
};

TEST_F(SavDamaged, WordsNoWriterProducesAreRefusedAndLeaveTheCase) {
  const std::size_t bus1 = 16;                        // first bus record in its block
  const std::size_t units = 24 * 14;                  // load-unit head in the load block
  const std::size_t udvcp1 = 16 + 2 * 30;             // first component record
  const std::size_t udtcol1 = 16 + 28;                // first column record
  const Damage cases[] = {
      {"bus count above the capacity", B_BUS, 0, 100000},
      {"negative bus count", B_BUS, 0, -1},
      {"bus capacity far beyond the count", B_BUS, 4, 2000000000},
      {"negative remote-control size", B_BUS, 8, -5},
      {"remote-control size without bound", B_BUS, 12, 2000000000},
      {"bus number 0", B_BUS, bus1 + 96, 0},
      {"bus number above 999999", B_BUS, bus1 + 96, 1000000},
      {"unit count above the capacity", B_UNIT, 0, 1000},
      {"negative unit capacity", B_UNIT, 4, -1},
      {"shunt count above the capacity", B_SHUNT, 0, 11},
      {"load-unit count above the capacity", B_LOAD, units, 22},
      {"branch count above the capacity", B_BRANCH, 0, 41},
      {"branch capacity far beyond the count", B_BRANCH, 4, 200000},
      {"negative pole count", B_POLE, 0, -3},
      {"pole capacity without bound", B_POLE, 4, 1000000000},
      {"more than 1000 areas", B_AREA, 0, 1001},
      {"area number above 1000", B_AREA, 16 + 52, 1001},
      {"area number 0", B_AREA, 16 + 52, 0},
      {"zone count above the zone capacity", B_AREA, 4, 5000},
      {"negative region count", B_REGION, 0, -1},
      {"contingency count above the capacity", B_PFCTG, 8, 5},
      {"more than 200 dynamic contingencies", B_TDSCTG, 8, 201},
      {"generation state of bus 0", B_GENSTATE, 4, 0},
      {"generation state of a bus beyond the table", B_GENSTATE, 4, 15},
      {"more than 510 growth rows", B_GROWTH, 0, 511},
      {"group list longer than 20 areas", B_GROUPS, 4 + 10, 21},
      {"group factors beyond the directions", B_GROUPS, 4 + 10 + 12, 1},
      {"negative number of directions", B_GROUPS, 0, -1},
      {"directions without bound", B_GROUPS, 0, 2000000000},
      {"one direction past the bound", B_GROUPS, 0, 100001},
      {"variable count above its capacity", B_UDV, 8, 6},
      {"component chain beyond the capacity", B_UDV, udvcp1 + 26, 9},
      {"component chain that loops", B_UDV, udvcp1 + 26, 1},
      {"first component beyond the capacity", B_UDV, 16 + 22, 9},
      {"column count above its capacity", B_UDT, 12, 7},
      {"column chain that loops", B_UDT, udtcol1 + 80 + 76, 1},
      {"more than 40000 substations", B_SBT, 0, 40001},
      {"substation number above 40000", B_SBT, 4, 40001},
      {"substation number 0", B_SBT, 4, 0},
      {"substation count beyond the bytes", B_SBT, 0, 2},
  };
  for (const Damage& d : cases) {
    std::vector<unsigned char> b = whole_;
    put_i32_at(b, at_[d.block] + d.offset, d.value);
    int s = 0;
    SAV_READ_BYTES(b, s);
    EXPECT_EQ(s, 7000) << d.what;
    EXPECT_TRUE(SAV_WRITE_BYTES() == whole_) << d.what;
  }
}

// The check names the block and the byte where it stopped, and tells a
// file that ends early from a value out of range.
TEST_F(SavDamaged, CheckSaysWhichBlockAndByteWereWrong) {
  const struct {
    SavBlock block;
    std::size_t offset;
    std::int32_t value;
    const char* name;
    std::size_t stop;  // from the start of the block, when a value is bad
    bool ended;
  } cases[] = {
      {B_BUS, 0, 100000, "bus", 16, false},        // the four head words read
      {B_BUS, 16 + 96, 0, "bus", 16, false},       // the first record, not yet taken
      {B_AREA, 0, 1001, "area and zone", 16, false},
      {B_SBT, 0, 2, "substation", 0, true},        // two records, one in the bytes
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> b = whole_;
    put_i32_at(b, at_[c.block] + c.offset, c.value);
    int s = 0;
    SavFault f;
    SAV_CHECK(SavIn(b), s, f);
    EXPECT_EQ(s, 7000) << c.name;
    EXPECT_STREQ(f.block, c.name);
    EXPECT_EQ(f.block_at, at_[c.block]) << c.name;
    EXPECT_EQ(f.at, c.ended ? b.size() : at_[c.block] + c.stop) << c.name;
    EXPECT_EQ(f.ended, c.ended) << c.name;
  }
  const std::vector<unsigned char> cut(whole_.begin(), whole_.begin() + long(at_[B_BRANCH] + 20));
  int s = 0;
  SavFault f;
  SAV_CHECK(SavIn(cut), s, f);
  EXPECT_STREQ(f.block, "branch");
  EXPECT_TRUE(f.ended);
  EXPECT_EQ(f.at, cut.size());
}

// A file cut inside each block: the first word of the block, the middle of
// the block, its last byte.
TEST_F(SavDamaged, FileCutInsideEachBlockIsRefusedAndLeavesTheCase) {
  for (int k = B_HEADER; k < B_END; ++k) {
    const std::size_t start = at_[std::size_t(k)], end = at_[std::size_t(k) + 1];
    for (std::size_t len : {start + 1, (start + end) / 2, end - 1}) {
      const std::vector<unsigned char> cut(whole_.begin(), whole_.begin() + long(len));
      int s = 0;
      SAV_READ_BYTES(cut, s);
      EXPECT_EQ(s, 7000) << "block " << k << " cut at " << len;
    }
  }
  EXPECT_TRUE(SAV_WRITE_BYTES() == whole_);
}

// Words the reader skips or takes as they are: the reserved real of a shunt
// record changes nothing, and a second save gives the bytes of the first.
TEST_F(SavDamaged, ReservedShuntWordIsIgnored) {
  std::vector<unsigned char> b = whole_;
  const double junk = 123.25;
  std::memcpy(&b[at_[B_SHUNT] + 8 + 16], &junk, 8);
  int s = 0;
  SAV_READ_BYTES(b, s);
  ASSERT_EQ(s, 0);
  CASE_AFTER_BINARY_LOAD();
  EXPECT_TRUE(SAV_WRITE_BYTES() == whole_);
}

// The case of the fixture with one of each list whose records hold reals
// beside the network's: two static contingencies with their events, a
// dynamic contingency with two events, and transfer groups with factors for
// two directions. The fixture's case comes back at the end.
class SavEveryReal : public SavDamaged {
 protected:
  void SetUp() override {
    SavDamaged::SetUp();
    int s = 0;
    const int a = PFCTG_APPEND("FIRST", s);
    PFEVT_INSERT(a, L_TRUE, PFEVT_T_LOAD, EXTNUM{9, 0}, EXTNUM{}, FText<2>("1 "), 10.0, 5.0, s);
    const int b = PFCTG_APPEND("SECOND", s);
    PFEVT_INSERT(b, L_TRUE, PFEVT_T_GEN, EXTNUM{2, 0}, EXTNUM{}, FText<2>(), 12.5, 0.0, s);
    PFEVT_INSERT(b, L_TRUE, PFEVT_T_BRANCH, EXTNUM{2, 0}, EXTNUM{4, 0}, FText<2>("1 "), 0.0, 0.0, s);
    ASSERT_EQ(s, 0);
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = "FAULT";
    TDSCTG[1].NEV = 2;
    TDSCTG[1].V1[0] = 0.01;
    TDSCTG[1].TIME[0] = 0.1;
    TDSCTG[1].V3[1] = 2.0;
    TDSCTG[1].TIME[1] = 0.2;
    SECREG_SET_NDIRECTIONS(2);
    GROUP_ALLOC_FACTORS(s);
    ASSERT_EQ(s, 0);
    GROUP[1].NAME = "G1";
    GROUP[1].NLISTA = 1;
    GROUP[1].LISTA[0] = 1;
    GROUP[1].KPG0 = {1.0, 0.5};
    GROUP[3].KQC0 = {0.25, -0.25};
    SavOut out;
    out.note_reals(&reals_);
    SAV_WRITE(out, s);
    image_ = out.bytes();
  }
  void TearDown() override {
    int s = 0;
    SAV_READ_BYTES(whole_, s);
    CASE_AFTER_BINARY_LOAD();
    TDSCTG_SET_COUNT(0);
    SECREG_SET_NDIRECTIONS(0);
    GROUP_CLEAR_ALL(s);
  }
  std::vector<std::size_t> reals_;
  std::vector<unsigned char> image_;
};

// Every real the writer puts in a file, made NaN or infinite in turn, is
// refused where it lies and leaves the case as it was. Two words no model
// takes are let through: the reserved real of a shunt, and the last run's
// mismatch (an outcome, NaN after a diverged run).
TEST_F(SavEveryReal, EachRealThatIsNotAFiniteNumberIsRefusedWhereItLies) {
  const std::size_t reserved = at_[B_SHUNT] + 8 + 16;
  const std::size_t last_mismatch = 336;
  ASSERT_NE(std::find(reals_.begin(), reals_.end(), reserved), reals_.end());
  ASSERT_NE(std::find(reals_.begin(), reals_.end(), last_mismatch), reals_.end());
  const auto let_through = [&](std::size_t at) { return at == reserved || at == last_mismatch; };
  // Reals of every block that carries some, the lists' records among them.
  ASSERT_GT(reals_.back(), at_[B_GENSTATE]);
  int s = 0;
  SAV_READ_BYTES(image_, s);
  ASSERT_EQ(s, 0);
  const std::vector<unsigned char> loaded = SAV_WRITE_BYTES();
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (std::size_t at : reals_) {
    for (double v : bad) {
      std::vector<unsigned char> b = image_;
      std::memcpy(&b[at], &v, 8);
      SavFault f;
      SAV_CHECK(SavIn(b), s, f);
      if (let_through(at)) {
        EXPECT_EQ(s, 0) << at;
        continue;
      }
      EXPECT_EQ(s, 7000) << "real at byte " << at << " = " << v;
      EXPECT_TRUE(f.not_finite) << at;
      EXPECT_FALSE(f.ended) << at;
      EXPECT_EQ(f.at, at);
      EXPECT_LE(f.block_at, at);
    }
    std::vector<unsigned char> b = image_;
    std::memcpy(&b[at], &bad[0], 8);
    SAV_READ_BYTES(b, s);
    if (let_through(at)) {
      SAV_READ_BYTES(loaded, s);  // taken: the next damage starts from the case again
      continue;
    }
    EXPECT_TRUE(SAV_WRITE_BYTES() == loaded) << "the case changed, real at byte " << at;
  }
}

// A branch rating overwritten by a NaN: the file is refused, and the message
// names the byte, the record and the block.
TEST_F(SavDamaged, BranchRatingThatIsNotANumberIsRefusedNamingItsRecord) {
  std::vector<unsigned char> b = whole_;
  const std::size_t normal = at_[B_BRANCH] + 8 + 2 * 250 + 184;  // branch 3, its first rating
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(&b[normal], &nan, 8);
  const auto file = temp_path("nan_rating.sav");
  spill(file, std::string(b.begin(), b.end()));
  ui::MSGWIN_CLEAR();
  int s = 0;
  SAV_READ_FILE(file, s);
  EXPECT_EQ(s, 7000);
  EXPECT_TRUE(any_line_contains("Error(File): Damaged binary case file: " + file.string()));
  EXPECT_TRUE(any_line_contains("Error(File): Not a finite number (NaN or infinite) at byte " +
                                std::to_string(normal + 1) + " in record 3 of the branch block"));
  EXPECT_TRUE(SAV_WRITE_BYTES() == whole_);
  std::filesystem::remove(file);
}

// A pole table that holds no free record is given one.
TEST_F(SavDamaged, PoleTableWithoutAFreeRecordIsSizedAboveItsCount) {
  std::vector<unsigned char> b = whole_;
  put_i32_at(b, at_[B_POLE] + 4, 1);
  int s = 0;
  SAV_READ_BYTES(b, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(P1.count(), 1);
  EXPECT_GT(P1.capacity(), 1);
}

TEST_F(SavDamaged, AFileThatCannotBeWrittenIsLeftAsItWas) {
  const auto dir = temp_path("sav_no_such_dir");
  std::filesystem::remove_all(dir);
  int s = 0;
  SAV_WRITE_FILE(dir / "case.sav", s);
  EXPECT_EQ(s, 7100);
  // A directory in the place of the file: nothing written, nothing lost.
  std::filesystem::create_directories(dir / "taken.sav");
  SAV_WRITE_FILE(dir / "taken.sav", s);
  EXPECT_EQ(s, 7100);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.sav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "taken.sav.part"));
  // A read-only file keeps its content (unless the tests run with rights
  // that write any file).
  const auto locked = dir / "locked.sav";
  spill(locked, "kept");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  if (::access(locked.c_str(), W_OK) != 0) {
    SAV_WRITE_FILE(locked, s);
    EXPECT_EQ(s, 7100);
    EXPECT_EQ(slurp(locked), "kept");
  }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(dir);
}

TEST_F(SavDamaged, AFileThatIsNotThereIsAnOpenError) {
  int s = 0;
  SAV_READ_FILE(temp_path("missing_case.sav"), s);
  EXPECT_EQ(s, 7100);
  SAV_READ_FILE(std::filesystem::temp_directory_path(), s);
  EXPECT_EQ(s, 7100);
  EXPECT_TRUE(SAV_WRITE_BYTES() == whole_);
}

}  // namespace
}  // namespace kelvora::filestest
