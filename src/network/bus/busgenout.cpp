// Generation output taken from a solved operating point, and the warnings
// of controls that bounced at their limits.

#include "core/params.h"
#include "network/bus/bus.h"
#include "network/bus/bus_internal.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"

namespace kelvora {

namespace {

// Turns the solved injections into generator output, bus by bus according to the equation code,
// then handles the bounce counters and the voltage limit test. Swing codes receive active and
// reactive output, codes that hold a voltage by generation reactive output alone, and load buses
// keep what they had. PCALC and QCALC must already describe the solution. Warnings have to be
// written before the counters are cleared.
double solved_q(int i) { return BUS[i].QCALC + BUS[i].QSCHED + LOAD[i].QCV - LOAD[i].QEQ; }

bool sets_p_and_q(int c) { return c == eq::SWING || c == eq::SWING_LIMIT || c == eq::AREA_SWING || c == eq::AREA_SWING_LIMIT || c == eq::AREA_SWING_REMOTE || c == eq::SWING_REMOTE || c == eq::SWING_LIMIT_HELD || c == eq::AREA_SWING_LIMIT_HELD; }

// The flag decides whether buses held by shunts also get their reactive output set; without it
// their QG stays unchanged.
void output_from_solution(bool with_shunt_codes) {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!IS_TRUE(BUS[i].STATUS)) continue;
    const int c = BUS[i].TIPO;
    if (sets_p_and_q(c)) {
      GEN[i].QG = solved_q(i);
      GEN_SET_P_BALANCE(i, BUS[i].PCALC);
    } else if (c == eq::PV || c == eq::REMOTE_PV || (with_shunt_codes && (c == eq::SHUNT_HELD || c == eq::SHUNT_REMOTE))) {
      GEN[i].QG = solved_q(i);
    }
  }
}

}  // namespace

void GEN_OUTPUT_FROM_SOLUTION() { output_from_solution(true); }
void GEN_OUTPUT_FROM_SOLUTION_SDPF() { output_from_solution(false); }

void GEN_Q_AT_PV_BUSES(double lambda) {
  for (int i = 1; i <= BUS.count(); ++i) {
    const int c = BUS[i].TIPO;
    // Codes at a reactive limit are left out, so those generators keep the QG they have.
    if (c == eq::PV || c == eq::SWING || c == eq::REMOTE_PV || c == eq::AREA_SWING || c == eq::AREA_SWING_REMOTE || c == eq::SWING_REMOTE) {
      GEN[i].QG = BUS[i].QCALC + LOAD_NET_TERM_Q(lambda, i);
    }
  }
}

void BUS_BOUNCE_WARNINGS(LOGICAL& any_reported) {
  any_reported = L_FALSE;
  const int limit = PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT;
  for (int i = 1; i <= BUS.count(); ++i) {
    const int count = BUS[i].BOUNCE;
    // With a limit of 5, five bounces pass and the sixth is reported.
    if (count <= limit) continue;
    if (SHT_GET(i) == 0) {
      // With neither a shunt device nor units there is nothing to name, so the bus does not set
      // any_reported.
      if (GEN[i].LIST <= 0) continue;
      netimpl::msg("('Warning(Gen): Generator at Bus ',A9,' bouncings at limit:',I2)", {BUS_LABEL_TEXT(i), count});
    } else {
      netimpl::msg("('Warning(Shunt): Shunt at Bus ',A9,' bouncings at limit:',I2)", {BUS_LABEL_TEXT(i), count});
    }
    any_reported = L_TRUE;
  }
}

// Written only where set: at the end of every solution almost every counter
// is already zero, and a store would dirty each bus record.
void BUS_CLEAR_BOUNCE_COUNTS() {
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].BOUNCE != 0) BUS[i].BOUNCE = 0;
  }
}

bool BUS_ANY_VOLT_VIOLATION() {
  for (int i = 1; i <= BUS.count(); ++i) {
    // A voltage exactly on a limit is no violation.
    if (BUS[i].UM > BUS[i].VMAX || BUS[i].UM < BUS[i].VMIN) return true;
  }
  return false;
}

}  // namespace kelvora
