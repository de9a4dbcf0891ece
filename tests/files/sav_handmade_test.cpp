// A two-bus binary case file put together byte by byte from the file
// layout, independently of the writer: the reader takes every value to its
// table, the writer gives back the same bytes, and the case solves to the
// closed-form solution of a lossless line feeding a load.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dynamics/events/tds_settings.h"
#include "files/case_network.h"
#include "services/dispatch/case_files.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/area.h"
#include "network/groups/zone.h"
#include "services/prm_file.h"
#include "sav_case.h"

namespace kelvora::filestest {
namespace {

// Little-endian bytes, whatever the host.
struct Bytes {
  std::vector<unsigned char> b;
  void i32(std::int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k)));
  }
  void f64(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
  void text(const std::string& s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) b.push_back(k < s.size() ? static_cast<unsigned char>(s[k]) : ' ');
  }
  void ext(std::int32_t main, std::int32_t sub) {
    i32(main);
    i32(sub);
  }
};

constexpr std::int32_t T = -1, F = 0;

void normal_set(Bytes& o, int iterations, int load_model, int bounces, double threshold) {
  for (int w : {iterations, 0, 0, 0, load_model, load_model, 1, bounces}) o.i32(w);
  o.f64(threshold);
  for (std::int32_t w : {F, T, F, F, F, T, F, T, T, F, F, F, F, 0}) o.i32(w);
}

// Bus 1 (swing, one unit of 50 MW), bus 2.1 (a 50 MW load), one line of
// reactance 0.1 pu between them. `interchange` is the area-interchange word.
std::vector<unsigned char> two_bus_file(std::int32_t interchange = F) {
  Bytes o;
  o.text("TWO BUS CASE", 120);
  o.text("12/13/26", 8);
  o.f64(100.0);
  for (double v : {0.8, 1.2, 0.0001, 100.0, 1.0, 0.6, 1.1, 0.9, 2.0, -60.0, 60.0, 0.0001, 0.0, 0.0001, 0.0, 30.0,
                   0.0, 30.0, 0.9, 1.1})
    o.f64(v);
  o.i32(1);
  o.i32(T);
  o.i32(T);
  o.i32(0);
  o.i32(0);
  o.i32(0);
  o.i32(0);
  o.i32(0);
  o.f64(0.001);
  o.f64(0.0);
  o.i32(F);
  o.i32(0);
  normal_set(o, 30, 0, 5, 0.1);  // normal
  normal_set(o, 16, 3, 3, 0.01);  // continuation
  normal_set(o, 30, 0, 5, 0.8);  // contingency
  // Buses.
  o.i32(2);
  o.i32(4);
  o.i32(10);
  o.i32(10);
  const struct {
    const char* name;
    int main, sub, type;
  } buses[] = {{"ONE", 1, 0, 3}, {"TWO", 2, 1, 0}};
  for (const auto& b : buses) {
    o.text(b.name, 12);
    for (double v : {1.0, 0.0, 138.0, 1.0, 0.0, 0.0}) o.f64(v);
    o.i32(T);
    for (double v : {0.0, 0.0, 0.9, 1.1}) o.f64(v);
    o.ext(b.main, b.sub);
    for (int w : {1, 1, 1, b.type}) o.i32(w);
    o.ext(0, 0);
    o.i32(0);
    o.i32(T);
  }
  // One generating unit, holding all of its bus's P and Q.
  o.i32(1);
  o.i32(10);
  for (double v : {1.0, 0.5, 0.0, 99.0, -99.0, 100.0, 1.0, 1.0, 99.0, 0.0, 100.0, 0.0, 0.0001, 0.0, 0.0, 1.0, 1.0,
                   1.0, 1.0, 1.0})
    o.f64(v);
  o.ext(1, 0);
  o.ext(1, 0);
  for (int w : {1, 10, F, 1, 0}) o.i32(w);
  o.text("1", 2);
  o.i32(T);
  // No shunt device.
  o.i32(0);
  o.i32(10);
  // Fixed loads of both buses, then one load unit.
  for (int k = 0; k < 6; ++k) o.f64(0.0);
  o.i32(1);
  o.i32(10);
  for (double v : {0.5, 0.0, 0.0, 0.0, 0.0, 0.0}) o.f64(v);
  o.ext(2, 1);
  for (int w : {1, 1, 1}) o.i32(w);
  o.text("1", 2);
  o.i32(T);
  // One line, X = 0.1 pu: G = 0, B = -10.
  o.i32(1);
  o.i32(21);
  for (double v : {0.0, -10.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}) o.f64(v);
  o.i32(F);
  o.i32(F);
  o.f64(0.0);
  o.ext(1, 0);
  o.ext(2, 1);
  for (int w : {1, 1, 1, 0}) o.i32(w);
  for (double v : {99999.0, 99999.0, 99999.0}) o.f64(v);
  o.ext(0, 0);
  for (int w : {0, 1, 0}) o.i32(w);
  o.text("1", 2);
  o.text("", 12);
  o.i32(T);
  o.i32(T);
  // No DC pole.
  o.i32(0);
  o.i32(5);
  // One area, one zone.
  o.i32(1);
  o.i32(1);
  o.i32(10);
  o.i32(interchange);
  o.text("AREA ONE", 30);
  o.f64(0.0);
  o.f64(0.1);
  o.text("A1", 6);
  o.i32(1);
  o.ext(1, 0);
  o.text("ZONE 1", 8);
  o.i32(1);
  // No monitored region.
  o.i32(0);
  // Empty contingency lists, 20 s of simulation.
  o.f64(0.0);
  for (int w : {0, 1, 0, 1, F, F, F}) o.i32(w);
  o.f64(20.0);
  o.i32(0);
  // Bus 1's generation state.
  o.i32(1);
  o.i32(1);
  o.i32(2);
  // No growth row, four empty groups.
  o.i32(0);
  o.i32(0);
  for (int g = 0; g < 4; ++g) {
    o.text("", 10);
    for (int w = 0; w < 4; ++w) o.i32(0);
  }
  // No variable, no table.
  for (int w : {10, 10, 0, 0, 10, 10, 0, 0}) o.i32(w);
  // Substation 3.
  o.i32(1);
  o.i32(3);
  o.text("SUB THREE", 12);
  return o.b;
}

TEST(SavHandmade, ReaderTakesEveryValueAndWriterGivesTheBytesBack) {
  int s = 0;
  build_sav_case(s);
  ASSERT_EQ(s, 0);
  const std::vector<unsigned char> file = two_bus_file();
  SAV_READ_BYTES(file, s);
  ASSERT_EQ(s, 0);
  CASE_AFTER_BINARY_LOAD();
  EXPECT_EQ(CASE_TITLE, "TWO BUS CASE");
  EXPECT_EQ(BUS_COUNT(), 2);
  EXPECT_EQ(BUS_CAPACITY(), 4);
  EXPECT_EQ(BUS[2].NAME, "TWO");
  EXPECT_EQ(BUS_FIND_INDEX(EXTNUM{2, 1}), 2);
  EXPECT_EQ(GENUNIT_COUNT, 1);
  EXPECT_EQ(GENUNIT_CAPACITY, 10);
  EXPECT_EQ(GEN[1].PG, 0.5);
  EXPECT_EQ(GEN[1].MODE, 2);
  EXPECT_EQ(LOAD[2].PC, 0.5);
  EXPECT_EQ(BRANCH_COUNT, 1);
  EXPECT_EQ(BRANCH[1].B, -10.0);
  EXPECT_EQ(BRANCH[1].TOBUS, (EXTNUM{2, 1}));
  EXPECT_EQ(P1.count(), 0);
  EXPECT_EQ(AREA[1].NAME, "AREA ONE");
  EXPECT_EQ(ZONE.count(), 1);
  EXPECT_EQ(ZONE.capacity(), 10);
  EXPECT_EQ(SBT[3].NAME, "SUB THREE");
  EXPECT_EQ(TDS_SIM_TIME, 20.0);
  EXPECT_EQ(PF_SETTINGS[PF_SET_CONTINUATION].MAX_ITER, 16);
  EXPECT_EQ(UDV_COUNT, 0);
  EXPECT_EQ(UDT_CAPACITY, 10);
  const std::vector<unsigned char> again = SAV_WRITE_BYTES();
  ASSERT_EQ(again.size(), file.size());
  for (std::size_t k = 0; k < file.size(); ++k) ASSERT_EQ(again[k], file[k]) << "byte " << k;
  TDS_SIM_TIME = 15.0;
}

// Words a case file carries as the case holds them, whatever they hold: the
// alignment words of the header's records and a logical word of 1 (not the
// writer's -1). A case read and saved again gives every byte back.
TEST(SavHandmade, WordsCarriedAsHeldComeBackUnchanged) {
  struct Case {
    const char* what;
    std::size_t at;  // byte of the header poked, or 0 for none
    std::int32_t word;
    std::int32_t interchange;
  };
  const Case cases[] = {
      {"alignment word of the case parameters", 136 + 172, 0x5A5A5A5A, F},
      {"alignment word after the swing-limit code", 312 + 12, -7, F},
      {"alignment word after the converged flag", 312 + 36, 123456, F},
      {"area-interchange word of 1", 0, 0, 1},
      {"area-interchange word of -1", 0, 0, T},
  };
  int s = 0;
  build_sav_case(s);
  ASSERT_EQ(s, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> file = two_bus_file(c.interchange);
    if (c.at != 0) {
      for (int k = 0; k < 4; ++k) file[c.at + k] = static_cast<unsigned char>(static_cast<std::uint32_t>(c.word) >> (8 * k));
    }
    SAV_READ_BYTES(file, s);
    ASSERT_EQ(s, 0);
    CASE_AFTER_BINARY_LOAD();
    EXPECT_EQ(AREA_INTERCHANGE_FLAG(), c.interchange != F);
    const std::vector<unsigned char> again = SAV_WRITE_BYTES();
    ASSERT_EQ(again.size(), file.size());
    for (std::size_t k = 0; k < file.size(); ++k) ASSERT_EQ(again[k], file[k]) << "byte " << k;
  }
  // Zero words again for the tests that follow.
  SAV_READ_BYTES(two_bus_file(), s);
  ASSERT_EQ(s, 0);
  TDS_SIM_TIME = 15.0;
}

// Lossless line of reactance X from a 1.0 pu source to a load P at unity
// power factor: V2^2 = (1 + sqrt(1 - 4 P^2 X^2)) / 2 and
// sin(delta) = P X / V2, the load bus lagging.
TEST(SavHandmade, TwoBusCaseSolvesToTheClosedForm) {
  int s = 0;
  PRM_SET_DEFAULTS();
  SAV_READ_BYTES(two_bus_file(), s);
  ASSERT_EQ(s, 0);
  CASE_AFTER_BINARY_LOAD();
  NETWORK_BUILD_AFTER_READ(s);
  ASSERT_EQ(s, 0);
  PRM_MISMATCH_TOL = 1e-10;
  PF_RUN_AND_REPORT(s);
  PRM_MISMATCH_TOL = 0.001;
  ASSERT_EQ(s, 0);
  const double p = 0.5, x = 0.1;
  const double v2 = std::sqrt((1.0 + std::sqrt(1.0 - 4.0 * p * p * x * x)) / 2.0);
  EXPECT_NEAR(BUS[2].UM, v2, 1e-9);
  EXPECT_NEAR(BUS[2].UA, -std::asin(p * x / v2), 1e-9);
  TDS_SIM_TIME = 15.0;
}

}  // namespace
}  // namespace kelvora::filestest
