// The per-step records a run writes for the generator test bench.

#include <cmath>
#include <vector>

#include "core/extnum.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// Samples the machines in service once per step for the generator test bench. TDS_TEST_OUTPUT_STEP
// picks the record by output mode: one list-directed record covering every machine in service, or
// a trend-store row for the first such machine, with one of its values also written as a pair with
// the time. Records go to TDS_TEST_UNIT, which must already be open.
bool in_service(int slot) { return IS_TRUE(MAQ[slot].InService); }

double terminal_voltage(int slot) {
  const int b = MAQ[slot].BusIndex;
  // A machine whose bus index lies outside 1..TDS.nb reads as 0.0 instead of indexing past the
  // network's buses.
  return b >= 1 && b <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(b) : 0.0;
}

void write(const std::vector<rt::Value>& items) { rt::UNIT_LIST_WRITE(TDS_TEST_UNIT, items); }

}  // namespace

void TDS_TEST_MACHINE_VALUES(double& v, double& pe, double& i) {
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (!in_service(k)) continue;
    v = terminal_voltage(k);
    pe = MACH_PE(k);
    i = MACH_CURRENT_MAG(k);
    return;
  }
}

void TDS_TEST_OUTPUT_VOLT_EFD(double time) {
  std::vector<rt::Value> items{time};
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    // Skipped machines leave no gap: with 1 and 3 in service the record is time, v1, efd1, v3,
    // efd3.
    if (!in_service(k)) continue;
    const double v = terminal_voltage(k), efd = MACH_EFD(k);
    // The saved operating points may be unallocated or fewer than the machines; the record gets
    // the values either way.
    if (SGENINTCND.allocated() && k <= SGENINTCND.count()) {
      SGENINTCND[k].SampleV = v;
      SGENINTCND[k].SampleX = efd;
    }
    items.emplace_back(v);
    items.emplace_back(efd);
  }
  write(items);
}

void TDS_TEST_OUTPUT_FREQ_PM(double time) {
  std::vector<rt::Value> items{time};
  for (int k = 1; k <= MACH_COUNT(); ++k) {
    if (!in_service(k)) continue;
    const int b = BUS_FIND_INDEX(MAQ[k].Bus);
    // FREQ is a per-unit deviation: 0.01 gives 60.6 Hz, and a bus not found gives 60.
    const double hz = 60.0 * (1.0 + (b > 0 ? BUS[b].FREQ : 0.0));
    const double pm = MAQ[k].Pm * SYSTEM_MVA_BASE;
    if (SGENINTCND.allocated() && k <= SGENINTCND.count()) {
      // The same two fields hold voltage and Efd in the other mode, so their meaning depends on
      // which record ran last.
      SGENINTCND[k].SampleV = hz;
      SGENINTCND[k].SampleX = pm;
    }
    items.emplace_back(hz);
    items.emplace_back(pm);
  }
  write(items);
}

void TDS_TEST_OUTPUT_PAIR(double a, double b) { write({a, b}); }

void TDS_TEST_OUTPUT_STEP(int mode, double time) {
  switch (mode) {
    case TDS_OUTPUT_VOLT_EFD: TDS_TEST_OUTPUT_VOLT_EFD(time); return;
    case TDS_OUTPUT_FREQ_PM: TDS_TEST_OUTPUT_FREQ_PM(time); return;
    case TDS_OUTPUT_TEST_CURVES:
    case TDS_OUTPUT_TEST_PE:
    case TDS_OUTPUT_TEST_CURRENT: {
      // The zeros matter: with no machine in service the call below leaves them as they are, and a
      // row of zeros is recorded.
      double v = 0.0, pe = 0.0, i = 0.0;
      TDS_TEST_MACHINE_VALUES(v, pe, i);
      TREND_RECORD_TEST_ROW(time, v, pe, i);
      if (mode == TDS_OUTPUT_TEST_PE) TDS_TEST_OUTPUT_PAIR(time, pe);
      if (mode == TDS_OUTPUT_TEST_CURRENT) TDS_TEST_OUTPUT_PAIR(time, i);
      return;
    }
    default: return;
  }
}

}  // namespace kelvora
