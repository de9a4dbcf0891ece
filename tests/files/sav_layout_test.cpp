// The binary case file byte by byte: block sizes and order, the header and
// settings images with their defaults, records at their offsets, logical
// words and texts as held, little-endian words.

#include <gtest/gtest.h>

#include <string>

#include "files/sav/sav.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "sav_case.h"
#include "steady/pfctg.h"

namespace kelvora::filestest {
namespace {

class SavLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    int s = 0;
    build_sav_case(s);
    ASSERT_EQ(s, 0);
    bytes_ = SAV_WRITE_BYTES();
    at_ = sav_block_starts(sav_case_counts());
  }
  std::vector<unsigned char> bytes_;
  std::vector<std::size_t> at_;
};

TEST_F(SavLayout, BlocksFollowEachOtherWithTheSizesOfTheLayout) {
  ASSERT_EQ(bytes_.size(), at_[B_END]);
  EXPECT_EQ(at_[B_SETTINGS], 352u);
  EXPECT_EQ(at_[B_BUS], 640u);
  EXPECT_EQ(at_[B_UNIT] - at_[B_BUS], 16u + 136u * 14u);
  // Count and capacity words at the head of each table block.
  struct Head {
    SavBlock block;
    std::size_t offset;
    std::int32_t count;
  };
  const Head heads[] = {
      {B_BUS, 0, 14},         {B_UNIT, 0, 5},     {B_SHUNT, 0, 1},  {B_LOAD, 24 * 14, 11},
      {B_BRANCH, 0, 20},      {B_POLE, 0, 1},     {B_AREA, 0, 1},   {B_REGION, 0, 1},
      {B_PFCTG, 8, 0},        {B_TDSCTG, 8, 0},   {B_GENSTATE, 0, 5}, {B_GROWTH, 0, 1},
      {B_UDV, 8, 2},          {B_UDV, 12, 3},     {B_UDT, 8, 1},    {B_UDT, 12, 2},
      {B_SBT, 0, 1},
  };
  for (const Head& h : heads) {
    EXPECT_EQ(i32_at(bytes_, at_[h.block] + h.offset), h.count) << "block " << h.block << " +" << h.offset;
  }
  EXPECT_EQ(i32_at(bytes_, at_[B_BUS] + 4), BUS_CAPACITY());
  EXPECT_EQ(i32_at(bytes_, at_[B_UNIT] + 4), GENUNIT_CAPACITY);
  EXPECT_EQ(i32_at(bytes_, at_[B_BRANCH] + 4), BRANCH_CAPACITY);
  EXPECT_EQ(i32_at(bytes_, at_[B_POLE] + 4), 5);
  EXPECT_EQ(i32_at(bytes_, at_[B_AREA] + 12), -1);  // the interchange flag
  EXPECT_EQ(i32_at(bytes_, at_[B_UDV]), 5);
  EXPECT_EQ(i32_at(bytes_, at_[B_UDV] + 4), 8);
}

// A case that never had a contingency list holds no table: the block carries
// the count and both capacities as 0, and such a file opens with nothing
// allocated, as the program starts.
TEST_F(SavLayout, CaseWithoutContingencyListCarriesZeroSizesAndOpens) {
  int s = 0;
  PFCTG_NUMBER = 0;
  NEVT = 0;
  PFCTG_FREE(s);
  PFEVT_FREE(s);
  const std::vector<unsigned char> b = SAV_WRITE_BYTES();
  for (std::size_t k = 8; k < 24; k += 4) EXPECT_EQ(i32_at(b, at_[B_PFCTG] + k), 0) << "head word at +" << k;
  PFCTG_CAPACITY = 7;  // whatever the previous case held
  SAV_READ_BYTES(b, s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(PFCTG_NUMBER, 0);
  EXPECT_EQ(PFCTG_CAPACITY, 0);
  EXPECT_EQ(PFEVT_CAPACITY, 0);
  const std::vector<unsigned char> again = SAV_WRITE_BYTES();
  for (std::size_t k = 8; k < 24; k += 4) EXPECT_EQ(i32_at(again, at_[B_PFCTG] + k), 0) << "head word at +" << k;
}

// Header of the case: title, date and base, then the defaults of the case
// parameters and of the last power-flow outcome, as the layout lists them.
TEST_F(SavLayout, HeaderHoldsTitleDateBaseAndTheDefaultRecords) {
  EXPECT_EQ(std::string(bytes_.begin(), bytes_.begin() + 120), FText<120>("IEEE 14 BUS TEST CASE").str());
  EXPECT_EQ(std::string(bytes_.begin() + 120, bytes_.begin() + 128), "08/19/93");
  EXPECT_EQ(f64_at(bytes_, 128), 100.0);
  const double reals[20] = {0.8, 1.2, 0.0001, 100.0, 1.0, 0.6, 1.1, 0.9, 2.0, -60.0,
                            60.0, 0.0001, 0.0, 0.0001, 0.0, 30.0, 0.0, 30.0, 0.9, 1.1};
  for (int k = 0; k < 20; ++k) EXPECT_EQ(f64_at(bytes_, 136 + 8 * k), reals[k]) << "parameter at " << 8 * k;
  EXPECT_EQ(i32_at(bytes_, 136 + 160), 1);
  for (std::size_t k = 136 + 164; k < 136 + 172; ++k) EXPECT_EQ(bytes_[k], 0xFF) << k;  // two logicals true
  EXPECT_EQ(f64_at(bytes_, 312 + 16), 0.001);
}

// The three stored option sets in the order normal, continuation,
// contingency, with the defaults of the layout.
TEST_F(SavLayout, SettingsBlockHoldsNormalThenContinuationThenContingency) {
  struct Word {
    int set;  // 0 normal, 1 continuation, 2 contingency
    int word;
    std::int32_t value;
  };
  const Word words[] = {
      {0, 0, 30}, {1, 0, 16}, {2, 0, 30}, {0, 4, 0},  {1, 4, 3},   {1, 5, 3},  {0, 7, 5},   {1, 7, 3},
      {0, 10, 0}, {2, 10, -1}, {0, 11, -1}, {2, 11, 0}, {0, 15, -1}, {2, 15, 0}, {1, 17, -1}, {2, 18, -1},
  };
  for (const Word& w : words) {
    EXPECT_EQ(i32_at(bytes_, 352 + 96 * w.set + 4 * w.word), w.value) << "set " << w.set << " word " << w.word;
  }
  const double thresholds[3] = {0.1, 0.01, 0.8};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f64_at(bytes_, 352 + 96 * k + 32), thresholds[k]);
}

TEST_F(SavLayout, BusRecordsCarryNumberNameAndVoltageAtTheirOffsets) {
  for (int i = 1; i <= 14; ++i) {
    const std::size_t r = at_[B_BUS] + 16 + 136 * std::size_t(i - 1);
    EXPECT_EQ(std::string(bytes_.begin() + long(r), bytes_.begin() + long(r) + 12), BUS[i].NAME.str());
    EXPECT_EQ(f64_at(bytes_, r + 12), BUS[i].UM);
    EXPECT_EQ(f64_at(bytes_, r + 20), BUS[i].UA);  // radians, as held
    EXPECT_EQ(i32_at(bytes_, r + 96), BUS[i].NUM.main);
    EXPECT_EQ(i32_at(bytes_, r + 100), 0);
    EXPECT_EQ(i32_at(bytes_, r + 132), -1);  // in service
  }
}

// One pole: 459 bytes, its bus pair 416 bytes in, a sub-number as the
// second little-endian word, texts byte for byte.
TEST_F(SavLayout, DcPoleRecordHasTheBusPairAt416AndTextsAtTheEnd) {
  const std::size_t r = at_[B_POLE] + 8;
  EXPECT_EQ(at_[B_AREA] - at_[B_POLE], 467u);
  EXPECT_EQ(f64_at(bytes_, r), 0.0123);
  EXPECT_EQ(f64_at(bytes_, r + 6 * 8), 500.0);  // the voltage base, item 7
  const unsigned char pair[8] = {0xB0, 0x04, 0, 0, 0x02, 0, 0, 0};  // 1200 and 2
  EXPECT_EQ(std::memcmp(&bytes_[r + 416], pair, 8), 0);
  EXPECT_EQ(i32_at(bytes_, r + 424), 14);
  EXPECT_EQ(std::string(bytes_.begin() + long(r) + 448, bytes_.begin() + long(r) + 450), "0 ");
  EXPECT_EQ(std::string(bytes_.begin() + long(r) + 454, bytes_.begin() + long(r) + 459), "1 1  ");
}

TEST_F(SavLayout, SmallBlocksCarryTheirRecordsInFileOrder) {
  // Area 1 only: the defined area without buses is not written.
  const std::size_t a = at_[B_AREA] + 16;
  EXPECT_EQ(std::string(bytes_.begin() + long(a), bytes_.begin() + long(a) + 5), "NORTH");
  EXPECT_EQ(f64_at(bytes_, a + 30), 0.25);
  EXPECT_EQ(i32_at(bytes_, a + 52), 1);
  EXPECT_EQ(i32_at(bytes_, a + 56), 1);  // swing bus
  // Growth row: P generation first, kind 4, bus 1234.5.
  const std::size_t g = at_[B_GROWTH] + 4;
  EXPECT_EQ(f64_at(bytes_, g), 10.0);
  EXPECT_EQ(f64_at(bytes_, g + 8), 5.0);
  EXPECT_EQ(f64_at(bytes_, g + 16), 0.0);
  EXPECT_EQ(i32_at(bytes_, g + 24), 4);
  EXPECT_EQ(i32_at(bytes_, g + 28), 1234);
  EXPECT_EQ(i32_at(bytes_, g + 32), 5);
  // Substation 17 with its name.
  EXPECT_EQ(i32_at(bytes_, at_[B_SBT] + 4), 17);
  EXPECT_EQ(std::string(bytes_.begin() + long(at_[B_SBT]) + 8, bytes_.end()), "SUB SEVENTEE");
  // The table name fills its 20 characters.
  EXPECT_EQ(std::string(bytes_.begin() + long(at_[B_UDT]) + 16, bytes_.begin() + long(at_[B_UDT]) + 36),
            "A TABLE NAME 20 CHRS");
  // Empty lists of this build: four blank groups after zero directions.
  EXPECT_EQ(i32_at(bytes_, at_[B_GROUPS]), 0);
  EXPECT_EQ(std::string(bytes_.begin() + long(at_[B_GROUPS]) + 4, bytes_.begin() + long(at_[B_GROUPS]) + 14),
            std::string(10, ' '));
}

// Bus states: index then state word, for each bus with units.
TEST_F(SavLayout, GenerationStatesListTheBusesWithUnits) {
  std::vector<int> listed;
  for (int k = 0; k < 5; ++k) listed.push_back(i32_at(bytes_, at_[B_GENSTATE] + 4 + 8 * std::size_t(k)));
  std::vector<int> expected;
  for (int i = 1; i <= 14; ++i) {
    if (GEN[i].LIST != 0) expected.push_back(i);
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace kelvora::filestest
