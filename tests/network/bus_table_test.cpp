// The bus store: corrections of the staged record, refusals, sub-numbers,
// growth of every per-bus table, and the whole-case backup across growth.

#include <gtest/gtest.h>

#include <cmath>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::message_seen;
using bustest::new_network;

// Drives the bus store through its staged record and checks what reaches the table. A test fills
// BUS_WORK, or lets add_bus or BUS_READ_RECORD supply the values, and the store then corrects
// them, warns or refuses, and enters the bus in the number index. Later tests fill the table until
// it grows, and take a backup, change the case and restore it. The tables, index and message
// window are shared state, so each case starts with new_network.
struct StoreCase {
  const char* what;
  int type, area, zone;
  double kv, vspec, um, angle_deg;
  LOGICAL ss;
  // expected
  int type_out, area_out, zone_out;
  double kv_out, vspec_out, ua_out, gs_out, bs_out;
};

TEST(BusStore, CorrectsTheStagedRecord) {
  // Angles: the program takes pi as 3.14159265359, so 30 degrees is 30 x 3.14159265359 / 180 rad.
  const StoreCase cases[] = {
      {"type 5 becomes a load bus", 5, 1, 1, 138, 1.0, 1.0, 0, L_FALSE, 0, 1, 1, 138, 1.0, 0, 0, 0},
      {"area 0 and zone 0", 0, 0, 0, 138, 1.0, 1.0, 0, L_FALSE, 0, 999, 1, 138, 1.0, 0, 0, 0},
      {"area 1000 and zone 1001", 2, 1000, 1001, 138, 1.0, 1.0, 0, L_FALSE, 2, 999, 1, 138, 1.0, 0, 0, 0},
      {"negative base voltage", 3, 5, 7, -5, 1.0, 1.0, 0, L_FALSE, 3, 5, 7, 1.0, 1.0, 0, 0, 0},
      {"scheduled voltage 0 takes the magnitude", 0, 1, 1, 138, 0.0, 1.03, 0, L_FALSE, 0, 1, 1, 138, 1.03, 0, 0, 0},
      {"angle in degrees", 0, 1, 1, 138, 1.0, 1.0, 30, L_FALSE, 0, 1, 1, 138, 1.0, 30 * 3.14159265359 / 180, 0, 0},
      {"shunt on copies G and B", 0, 1, 1, 138, 1.0, 1.0, 0, L_TRUE, 0, 1, 1, 138, 1.0, 0, 0.02, -0.5},
  };
  int main_number = 100;
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    new_network();
    BUS_DEFAULT_STAGED();
    BUS_WORK.NUM = EXTNUM{++main_number, 0};
    BUS_WORK.TB = c.type;
    BUS_WORK.AREA = c.area;
    BUS_WORK.ZONE = c.zone;
    BUS_WORK.KV = c.kv;
    BUS_WORK.VSPEC = c.vspec;
    BUS_WORK.UM = c.um;
    BUS_WORK.UA = c.angle_deg;
    BUS_WORK.SS = c.ss;
    // G and B are staged in every case, but GS and BS stay 0 unless SS is on; only the last case
    // expects 0.02 and -0.5.
    BUS_WORK.GC = 0.02;
    BUS_WORK.BC = -0.5;
    // Nonzero on purpose: the store must clear both limits, which a staged 0 could not show.
    BUS_WORK.VCLO = 0.9;
    BUS_WORK.VCHI = 1.1;
    int s = -1;
    BUS_TABLE_ADD(s);
    ASSERT_EQ(s, 0);
    ASSERT_EQ(BUS_COUNT(), 1);
    const BusRecord& b = BUS[1];
    EXPECT_EQ(b.TB, c.type_out);
    EXPECT_EQ(b.TIPO, c.type_out);
    EXPECT_EQ(b.AREA, c.area_out);
    EXPECT_EQ(b.ZONE, c.zone_out);
    EXPECT_DOUBLE_EQ(b.KV, c.kv_out);
    EXPECT_DOUBLE_EQ(b.VSPEC, c.vspec_out);
    EXPECT_DOUBLE_EQ(b.UA, c.ua_out);
    EXPECT_DOUBLE_EQ(b.GS, c.gs_out);
    EXPECT_DOUBLE_EQ(b.BS, c.bs_out);
    // U2 holds the square of the magnitude: with UM 1.03 it is 1.0609.
    EXPECT_DOUBLE_EQ(b.U2, c.um * c.um);
    EXPECT_EQ(b.VCLO, 0.0);
    EXPECT_EQ(b.VCHI, 0.0);
    EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{main_number, 0}), 1);
  }
}

TEST(BusStore, WarningsOfTypeAndVoltage) {
  new_network();
  BUS_DEFAULT_STAGED();
  BUS_WORK.NUM = EXTNUM{5, 0};
  BUS_WORK.TB = 5;
  BUS_WORK.UM = 0.7;
  int s = 0;
  BUS_TABLE_ADD(s);
  // The blanks are part of the match: the main number is right-aligned in six columns, and blanks
  // follow it where this bus has no sub-number to show.
  EXPECT_TRUE(message_seen("Warning(Bus): Bus      5    with invalid bus type (default to load bus)"));
  EXPECT_TRUE(message_seen("Warning(Bus): Voltage at bus      5    is very low"));
  BUS_WORK.NUM = EXTNUM{6, 0};
  BUS_WORK.UM = 1.25;
  BUS_TABLE_ADD(s);
  EXPECT_TRUE(message_seen("Warning(Bus): Voltage at bus      6    is very high"));
}

TEST(BusStore, DuplicateNumberIsRefusedButStillChecked) {
  new_network();
  ASSERT_EQ(add_bus(42, 0), 0);
  // Clears what the first store may have written, so the messages found below come from the
  // refused one.
  ui::MSGWIN_CLEAR();
  BUS_DEFAULT_STAGED();
  BUS_WORK.NUM = EXTNUM{42, 0};
  BUS_WORK.TB = 7;
  BUS_WORK.UM = 0.5;
  int s = 0;
  BUS_TABLE_ADD(s);
  EXPECT_EQ(s, status::BUS_ALREADY_EXISTS);
  EXPECT_EQ(BUS_COUNT(), 1);
  EXPECT_TRUE(message_seen("Error(Bus): Bus     42    already exists"));
  // The type and voltage checks report even for a refused record, so one attempt shows all its
  // faults.
  EXPECT_TRUE(message_seen("with invalid bus type"));
  EXPECT_TRUE(message_seen("is very low"));
}

TEST(BusStore, NumbersOutsideTheIndexAreRefused) {
  // Main numbers 0, -4 and 1000000 have no slot in the index: refused, never stored.
  for (int main_number : {0, -4, 1000000}) {
    SCOPED_TRACE(main_number);
    new_network();
    EXPECT_EQ(add_bus(main_number, 0), status::BUS_INDEX_REFUSED);
    EXPECT_EQ(BUS_COUNT(), 0);
    EXPECT_TRUE(message_seen("is invalid and has been discarded!"));
    // The lookup must answer 0 for these numbers too, without reading the index outside its range.
    EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{main_number, 0}), 0);
  }
}

TEST(BusStore, NegativeSubNumberTakesTheNextFree) {
  new_network();
  ASSERT_EQ(add_bus(12, 0), 0);
  ASSERT_EQ(add_bus(12, -1), 0);
  ASSERT_EQ(add_bus(12, -1), 0);
  EXPECT_EQ(BUS[2].NUM.sub, 1);
  EXPECT_EQ(BUS[3].NUM.sub, 2);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{12, 2}), 3);
}

TEST(BusReadRecord, TypesNumbersAndZones) {
  new_network();
  int s = 0;
  // Type 4 marks an isolated bus. It is not refused: it is stored as load bus 0 with STATUS off,
  // after a warning.
  BUS_READ_RECORD(EXTNUM{7, 0}, "SEVEN", 1.0, 0.0, 4, 2, 12, L_FALSE, L_TRUE, s);
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(message_seen("Warning(Bus): Isolated Bus Number:      7"));
  EXPECT_EQ(BUS[1].TB, 0);
  EXPECT_FALSE(IS_TRUE(BUS[1].STATUS));
  EXPECT_NE(ZONE_INDEX_OF(12), 0);
  EXPECT_EQ(BUS[1].NAME, std::string_view("SEVEN"));
  // The call passes no voltage band, so the limits come from the parameters.
  EXPECT_DOUBLE_EQ(BUS[1].VMIN, PRM_VBAND_LOW);
  EXPECT_DOUBLE_EQ(BUS[1].VMAX, PRM_VBAND_HIGH);

  BUS_READ_RECORD(EXTNUM{8, 0}, "EIGHT", 1.02, -10.0, 1, 2, 12, L_FALSE, L_TRUE, s);
  EXPECT_EQ(s, 0);
  // Type 1 in the record also ends as load bus 0, here without the isolated-bus treatment.
  EXPECT_EQ(BUS[2].TB, 0);
  EXPECT_DOUBLE_EQ(BUS[2].VSPEC, 1.02);
  EXPECT_FALSE(IS_TRUE(BUS[2].SS));

  BUS_READ_RECORD(EXTNUM{1000000, 0}, "BIG", 1.0, 0.0, 0, 1, 1, L_FALSE, L_TRUE, s);
  EXPECT_EQ(s, status::BUS_NUMBER_INVALID);
  // 1000000 has seven digits and the number field only six, so the message shows asterisks
  // instead.
  EXPECT_TRUE(message_seen("Error(Bus): Invalid Bus Number: ******"));
  EXPECT_EQ(BUS_COUNT(), 2);
}

TEST(BusGrowth, EveryPerBusTableGrowsByForty) {
  new_network(11, 20);
  int a = 3;
  EXTNUM none{};
  AREA_ADD(a, none, 50.0, 5.0, "AR3", "AREA THREE");
  int sb = 4;
  SUBST_SET_NAME(sb, "STATION FOUR");
  // Ten buses still fit a capacity of 11. The eleventh triggers the growth to 11 + 40 = 51, so the
  // table grows before its last record is used.
  for (int n = 1; n <= 10; ++n) ASSERT_EQ(add_bus(n, 0), 0);
  EXPECT_EQ(BUS_CAPACITY(), 11);
  ASSERT_EQ(add_bus(11, 0), 0);
  EXPECT_EQ(BUS_COUNT(), 11);
  EXPECT_EQ(BUS_CAPACITY(), 51);
  EXPECT_EQ(BUS.capacity(), 51);
  EXPECT_EQ(BUSST.capacity(), 51);
  // These tables may be larger than the bus table, but must never be smaller, so only a lower
  // bound is tested.
  EXPECT_GE(GEN.capacity(), 51);
  EXPECT_GE(GENST.capacity(), 51);
  EXPECT_GE(LOAD.capacity(), 51);
  EXPECT_GE(SHT.capacity(), 51);
  EXPECT_EQ(NET_POINT.capacity(), 51);
  EXPECT_EQ(LINKAREABUS.capacity(), 51);
  EXPECT_EQ(LINKSBTBUS.capacity(), 51);
  // Free slots hold the default record.
  EXPECT_DOUBLE_EQ(BUS[51].VMAX, 2.0);
  EXPECT_DOUBLE_EQ(BUS[51].VSPEC, 1.0);
  // Areas and substations survive the growth of the bus table.
  EXPECT_EQ(AREA_GET_NAME(3), std::string_view("AREA THREE"));
  // The area keeps its interchange as a hundredth of the 50.0 passed in, that is 0.5.
  EXPECT_DOUBLE_EQ(AREA_GET_PDES(3) * 100.0, 50.0);
  EXPECT_EQ(SUBST_GET_NAME(4), std::string_view("STATION FOUR"));
  // Every bus is still found.
  for (int n = 1; n <= 11; ++n) EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{n, 0}), n);
  // Two more growths.
  for (int n = 12; n <= 95; ++n) ASSERT_EQ(add_bus(n, 0), 0);
  // The 51st bus takes the capacity to 91 and the 91st to 131; bus 95 still fits.
  EXPECT_EQ(BUS_CAPACITY(), 131);
  EXPECT_EQ(LINKSBTBUS.capacity(), 131);
}

TEST(BusBackup, RestoreWithoutGrowth) {
  new_network(30, 20);
  for (int n = 1; n <= 5; ++n) ASSERT_EQ(add_bus(n, 0, n == 1 ? 3 : 0), 0);
  int s = 0;
  SWINGLIST_BUILD(s);
  // Differs from the one swing bus in the list and from the 0 set later, so the restored value can
  // only come from the backup.
  SWING_AUTO_COUNT = 2;
  int cap = 0;
  BUS_BACKUP(cap, s);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(cap, 30);
  BUS[2].UM = 0.5;
  // A second swing bus changes the count, the index and the swing list at once; the restore must
  // undo all three.
  ASSERT_EQ(add_bus(77, 0, 3), 0);
  SWINGLIST_BUILD(s);
  SWING_AUTO_COUNT = 0;
  EXPECT_EQ(SWINGLIST_COUNT(), 2);
  BUS_RESTORE_BACKUP(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 5);
  EXPECT_DOUBLE_EQ(BUS[2].UM, 1.0);
  EXPECT_EQ(SWINGLIST_COUNT(), 1);
  EXPECT_EQ(SWINGLIST[1].BUS, 1);
  EXPECT_EQ(SWING_AUTO_COUNT, 2);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{77, 0}), 0);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{5, 0}), 5);
}

TEST(BusBackup, BackupSurvivesGrowth) {
  // Growth of the table must not use or release the backup copies.
  new_network(11, 20);
  for (int n = 1; n <= 8; ++n) ASSERT_EQ(add_bus(n, 0), 0);
  BUS[3].UM = 1.04;
  int cap = 0;
  int s = 0;
  BUS_BACKUP(cap, s);
  ASSERT_EQ(cap, 11);
  // These 46 buses raise the count from 8 to 54, passing both growth points, at 11 and 51, while
  // the backup still holds 11 records.
  for (int n = 100; n <= 145; ++n) ASSERT_EQ(add_bus(n, 0), 0);
  EXPECT_EQ(BUS_CAPACITY(), 91);
  EXPECT_TRUE(BUST.allocated());
  // Changed only after the growth, so the 1.04 expected below must come from the backup copy and
  // not from the grown table.
  BUS[3].UM = 0.2;
  BUS_RESTORE_BACKUP(s);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(BUS_COUNT(), 8);
  EXPECT_DOUBLE_EQ(BUS[3].UM, 1.04);
  // The capacity stays with the other per-bus tables, the records above the backup are free again.
  EXPECT_EQ(BUS_CAPACITY(), 91);
  EXPECT_EQ(BUS.capacity(), 91);
  // Record 20 held bus 111 before the restore.
  EXPECT_EQ(BUS[20].NUM.main, 0);
  // Buses 120 and 145 sat at indices 29 and 54. An index entry left behind would point at a freed
  // record.
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{120, 0}), 0);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{145, 0}), 0);
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{8, 0}), 8);
  // Stores go on after the restore.
  ASSERT_EQ(add_bus(120, 0), 0);
  // The new bus takes the record after the eight restored ones, not its former index 29.
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{120, 0}), 9);
}

}  // namespace
}  // namespace kelvora
