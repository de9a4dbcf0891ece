// The loss-of-field relay on a synchronous machine against an infinite bus:
// a machine whose field voltage is lost draws reactive power and its
// terminal impedance falls into the offset circle below the origin; at
// normal excitation it stays well outside.

#include <gtest/gtest.h>
#include <unistd.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dynamics/events/run_events.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/relays/relay.h"
#include "exc_smib.h"
#include "pass_run.h"

namespace kelvora {
namespace {

using cplx = std::complex<double>;

void read_relay(int type, const std::string& line) {
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvora_lof_relay_" + std::to_string(::getpid()) + ".dyn");
  std::ofstream(path) << line << "\n";
  ASSERT_EQ(rt::UNIT_OPEN(DYN_READ_UNIT, path, rt::OpenMode::READ), 0);
  DYN_STATUS = 0;
  int arg = 0;
  PROT_MODEL_DISPATCH(DYN_MODE_READ, type, arg);
  rt::UNIT_CLOSE(DYN_READ_UNIT);
  std::filesystem::remove(path);
  ASSERT_EQ(DYN_STATUS, 0);
}

class LossOfField : public exctest::ExcSmib {};

TEST_F(LossOfField, MachineWithoutFieldIsShedAndOneAtNormalExcitationIsNot) {
  // Offset 15 ohm, diameter 180 ohm at 1 ohm = 0.01 pu: the circle from
  // -j0.15 to -j1.95 (centre -j1.05, radius 0.9), the usual X'd / 2 and Xd
  // of the machine (0.3 and 1.8 on the 100 MVA base).
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "field lost" : "normal excitation");
    DYN_REGISTRY_CLEAR();
    ASSERT_NO_FATAL_FAILURE(read(exctest::machine_line(0, 0), ""));
    ASSERT_EQ(DYN_STATUS, 0);
    ASSERT_NO_FATAL_FAILURE(read_relay(165, "45 102 1 15 0 100 0 180 0.02 0.05 100000 100 1000 1"));
    ASSERT_EQ(PROT_COUNT(), 1);
    ASSERT_NO_FATAL_FAILURE(start());
    TDS_EVENTS_CLEAR();
    TDS_EVENTS_INIT();
    // At the power-flow point the relay sees the machine's own output:
    // Z = V^2 / conj(S), far outside the circle.
    const cplx z0 = std::norm(v2) / std::conj(s2);
    ASSERT_GT(std::abs(z0 - cplx(0.0, -1.05)), 0.9 + 0.3);
    double tripped_at = -1.0;
    passtest::run(8.0, [&](double t) {
      if (lost && t >= 0.1) MAQ[1].Efd = 0.0;
      if (tripped_at < 0.0 && IS_TRUE(PROTC[1].tripped)) tripped_at = t;
    });
    if (!lost) {
      EXPECT_LT(tripped_at, 0.0);
      EXPECT_EQ(PAREV_COUNT, PAREV_PRELOADED);
      passtest::stop();
      continue;
    }
    ASSERT_GT(tripped_at, 0.1);
    // One unit of the machine's group shed at the bus, after the delays.
    std::vector<EVENT_REC> shed;
    for (int n = PAREV_PRELOADED + 1; n <= PAREV_COUNT; ++n) shed.push_back(PAREV[n]);
    ASSERT_EQ(shed.size(), 1u);
    EXPECT_EQ(shed[0].EVENTTYPE, 18);
    EXPECT_EQ(shed[0].B1, (EXTNUM{102, 0}));
    EXPECT_EQ(shed[0].B2, (EXTNUM{1, 0}));
    EXPECT_GT(shed[0].TIME, 0.1 + 0.07);
    ASSERT_EQ(PROTLOG_COUNT, 1);
    passtest::stop();
  }
}

}  // namespace
}  // namespace kelvora
