// Voltage set points, control bands, squared voltages and voltage counts.

#include <cmath>

#include "core/params.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"

namespace kelvora {

// Moves the voltage of bus i to its set point, or, with move_into_band, only as far as the band
// requires. change is not written when the voltage already lies in the band, so the caller must
// set it beforehand.
void BUS_VOLT_INTO_BAND(int i, LOGICAL move_into_band, double& change) {
  BusRecord& b = BUS[i];
  bool large = false;
  if (!IS_TRUE(move_into_band)) {
    change = b.VSPEC - b.UM;
    b.UM = b.VSPEC;
    b.U2 = b.UM * b.UM;
    large = std::abs(change) > 0.02;
  } else {
    const bool mid = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].TARGET_MID_RANGE);
    const double middle = (b.VCHI + b.VCLO) * 0.5;
    if (b.UM > b.VCHI) {
      const double target = mid ? middle : b.VCHI;
      // With a band of 0.95 to 1.05, a voltage of 1.08 goes to 1.05, a change of -0.03, which
      // counts as large; with the mid-range setting it goes to 1.00.
      change = target - b.UM;
      b.UM = target;
      b.U2 = b.UM * b.UM;
      large = -change > 0.02;
    } else if (b.UM < b.VCLO) {
      const double target = mid ? middle : b.VCLO;
      change = target - b.UM;
      b.UM = target;
      b.U2 = b.UM * b.UM;
      large = change > 0.02;
    }
  }
  if (!large) return;
  // A large move is carried across very low impedances to neighbouring load buses.
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET[e].NEXT) {
    const auto& br = BRANCH[NET[e].BRANCH];
    // Written as a negated comparison so that an admittance that is not a number is skipped too.
    if (!(std::sqrt(br.G * br.G + br.B * br.B) >= 999.0)) continue;
    int j = BUS_FIND_INDEX(br.FROMBUS);
    // The branch may be stored in either direction, so the end that is not bus i is the neighbour.
    if (j == i) j = BUS_FIND_INDEX(br.TOBUS);
    if (j == 0 || BUS[j].TIPO != eq::LOAD) continue;
    BUS[j].UM = BUS[i].UM;
    BUS[j].U2 = BUS[j].UM * BUS[j].UM;
  }
}

void PF_BUSES_VOLT_INTO_BAND() {
  for (int i = 1; i <= BUS.count(); ++i) {
    const BusRecord& b = BUS[i];
    const int c = b.TIPO;
    if (!IS_TRUE(b.STATUS) || !(c == eq::PV || c == eq::SWING || c == eq::REMOTE_HELD || c == eq::AREA_SWING) || b.UM == b.VSPEC) continue;
    double change = 0.0;
    BUS_VOLT_INTO_BAND(i, L_FALSE, change);
  }
}

void BUS_UPDATE_VSQUARED() {
  for (int i = 1; i <= BUS.count(); ++i) BUS[i].U2 = BUS[i].UM * BUS[i].UM;
}

// Voltages between 0.8 and 1.2, both ends excluded on the inside, are counted nowhere. The high
// limits are tested from the top down, so 1.45 falls to counts[4] and not to counts[3].
void BUS_VOLTAGE_BAND_COUNTS(std::int32_t counts[6]) {
  for (int k = 0; k < 6; ++k) counts[k] = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    const double v = BUS[i].UM;
    if (v <= 0.5) {
      ++counts[0];
    } else if (v <= 0.6) {
      ++counts[1];
    } else if (v <= 0.8) {
      ++counts[2];
    } else if (v >= 1.5) {
      ++counts[5];
    } else if (v >= 1.4) {
      ++counts[4];
    } else if (v >= 1.2) {
      ++counts[3];
    }
  }
}

}  // namespace kelvora
