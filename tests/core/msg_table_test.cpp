#include "core/msg_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/rt/rt.h"

namespace kelvora {
namespace {

// The slot numbers that hold a text; every other slot is blank.
std::set<int> used_slots() {
  std::set<int> s = {1, 2};
  for (int k = 999; k <= 1050; ++k) s.insert(k);
  for (int k : {1008, 1011, 1013, 1015, 1040, 1041}) s.erase(k);
  s.insert({1063, 1064});
  for (int k = 1128; k <= 1149; ++k) s.insert(k);
  for (int k = 1200; k <= 1238; ++k) s.insert(k);
  return s;
}

TEST(MessageTable, FilledSlotsAndBlankSlots) {
  MSG_TABLE[5] = std::string_view("left over");
  DSA_MESSAGES_INIT();
  const std::set<int> used = used_slots();
  for (int k = 1; k <= MSG_TABLE_SLOTS; ++k) {
    if (used.count(k)) {
      EXPECT_FALSE(MSG_TABLE[k].blank()) << "slot " << k;
    } else {
      EXPECT_TRUE(MSG_TABLE[k].blank()) << "slot " << k;
    }
  }
  EXPECT_EQ(MSG_TABLE[1134].str(), "Directory found..." + std::string(110, ' '));
  EXPECT_EQ(MSG_TABLE[1238].trimmed(), "('Shunt ',A8,' w/ different status')");
  EXPECT_EQ(MSG_TABLE[1133].trimmed(), "('Error(FTP): Cannot set directory to ',A<ret>)");
  EXPECT_EQ(MSG_TABLE[1149].trimmed(), "Error(DPS): Unkown MPI error");
}

TEST(MessageTable, FormatsAreUsedThroughTheRunTimeLayer) {
  DSA_MESSAGES_INIT();
  EXPECT_EQ(rt::FMT(MSG_TABLE[1063].trimmed(), {7}), "Task    7 completed");
  EXPECT_EQ(rt::FMT(MSG_TABLE[1064].trimmed(), {12, 3}), "Task   12 assigned to process   3");
  EXPECT_EQ(rt::FMT(MSG_TABLE[1023].trimmed(), {1.5}), "Total DPS Processing Time =      1.50000s");
  // A10 right-justifies a shorter text.
  EXPECT_EQ(rt::FMT(MSG_TABLE[1050].trimmed(), {2, "Hydro", 123.4567}),
            "          Group(2)      Hydro: Pg =    123.457 MW");
  // Every line of the case comparison writes (a bad format would write nothing);
  // A8 shows the first 8 of the 9 characters of a bus number.
  EXPECT_EQ(rt::FMT(MSG_TABLE[1215].trimmed(), {"  1234.12", "G1"}), "Gen   1234.1 ID G1 only in previous file");
  EXPECT_EQ(rt::FMT(MSG_TABLE[1238].trimmed(), {"     7   "}), "Shunt      7   w/ different status");
  EXPECT_EQ(rt::FMT(MSG_TABLE[1227].trimmed(), {"     7   ", 1.05, 1.1}),
            "Shunt      7   w/ different Vmax. Current =   1.050 Previous =   1.100");
}

}  // namespace
}  // namespace kelvora
