// Integration loop of the synthetic dynamic power flow: the device states
// with the network on the simulation core's variable-step integrator, until
// the largest residual of the equations falls below 0.0001. Pseudo-time is
// only a continuation parameter; the run allows 400 units of it.

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/sdpf/sdpf.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/threads/threads.h"
#include "platform/ui/window_services.h"
#include "steady/dclink.h"

namespace kelvora {

double SDPF_RESIDUE = 0.0;
bool SDPF_BELOW_1 = false, SDPF_BELOW_2 = false, SDPF_BELOW_001 = false;
bool SDPF_UNSETTLED = true, SDPF_SHUNT_ARMED = true;
int SDPF_LIMIT_CHANGES = 0;
int SDPF_END_CODE = 0;
EXTNUM SDPF_END_BUS;
double SDPF_TIME = 0.0;
int SDPF_CURVE_KIND = 0;
SdpfCounters SDPF_COUNTERS;

namespace {

// Step control of the integrator: smallest and largest step, first step,
// tolerances, growth cap and damping, highest order.
constexpr double kHmin = 0.00001, kHmax = 10.0, kH0 = 0.004, kTol = 0.001;
// Largest residual of a settled point, and how often a settled step may
// still be moved on by the controls (an island whose swing device keeps
// coming back to voltage control and going to a limit ends there).
constexpr double kSettled = 0.0001;
constexpr int kSettleChecks = 20;

// The 56-character field of status-bar pane 1, its last character a NUL.
void status_text(std::string_view text) {
  char field[56];
  const std::size_t n = std::min<std::size_t>(text.size(), 55);
  std::fill(std::copy_n(text.data(), n, field), field + 55, ' ');
  field[55] = '\0';
  ui::STATUS_BAR_SET_TEXT(1, std::string_view(field, 55));
}

EXTNUM bus_extnum(int index) {
  EXTNUM n;
  if (index >= 1 && index <= BUS_COUNT()) BUS_GET_EXTNUM(index, n);
  return n;
}

struct Loop {
  bool first_step = true;
  bool refresh = false;
  bool latch = false;          // error control applies
  bool forced_refresh = false; // every iteration refactorises after a divergence
  bool accepted = false;
  int discrete_counter = 0;
  int fatal = 0;

  int settle_checks = 0;
  // The current buffers hold an accepted point (or the initial one); false
  // from the prediction of an attempt until the attempt is accepted.
  bool at_accepted_point = true;

  // A run that ends inside an attempt (a divergence, a non-number, a failed
  // factorisation, a Stop after a rejection) takes back the last accepted
  // point, kept in the previous-step buffers, so the case never receives the
  // values of a failed iteration.
  void back_to_accepted_point() {
    if (at_accepted_point) return;
    for (int i = 1; i <= TDS_VAR_COUNT(); ++i) TDS_YN()[i] = TDS_YN_1()[i];
    for (int j = 1; j <= 2 * TDS.nb; ++j) TDS_VN()[j] = TDS_VN_1()[j];
    at_accepted_point = true;
  }

  // At a settled step: the discrete logic, then the residuals again under
  // the flags this step has set. False (and a fresh Jacobian) when either
  // moves something.
  bool at_rest_after_flags() {
    bool changed = false;
    SDPF_PASS_DISCRETE(changed);
    if (changed) {
      if (SDPF_BELOW_001) SDPF_SHUNT_ARMED = false;
      refresh = true;
      return false;
    }
    int st = 0;
    SDPF_PASS_RESIDUAL(st);
    if (TDS_RESIDUAL_MAX() < kSettled) return true;
    refresh = true;
    return false;
  }

  // Jacobian, network blocks and the factorisation; false ends the loop.
  bool jacobian_pass() {
    SDPF_PASS_PATTERN();
    int row = 0, bus = 0, st = 0;
    if (first_step) {
      latch = false;
      TDS_NET_BUILD_BLOCKS();
      SDPF_DCLINK_BLOCKS();
      int islands = 0;
      TDS_FIND_ISLANDS(TDS.nb, islands);
      TDS_FACTORIZE(1, TDS.SS, TDS_INTEG.h, row, bus, st);
      refresh = true;
    } else {
      ++SDPF_COUNTERS.factorisations;
      TDS_NET_BUILD_BLOCKS();
      SDPF_DCLINK_BLOCKS();
      TDS_FACTORIZE(0, TDS.SS, TDS_INTEG.h, row, bus, st);
      TDS_NET_CHANGED_FLAG = false;
      refresh = false;
    }
    // A store that could not grow ends the run as an error naming the array.
    if (st == status::ALLOC_FAILED || st == 9500 || bus == -1) {
      fatal = st != 0 ? st : status::ALLOC_FAILED;
      MSG_FORMAT_LINE("('Error(SDPF): Storage exhausted (',A,')')",
                      {std::string_view(bus == -1 ? "network factor" : TDS_CORE_STORE_LIMIT())});
      return false;
    }
    if (st > 0) {
      SDPF_END_CODE = SDPF_END_NO_DIAGONAL;
      return false;
    }
    if (st == -1) {
      SDPF_END_CODE = SDPF_END_BAD_ENTRY;
      return false;
    }
    if (st < 0) {
      SDPF_END_CODE = SDPF_END_FACTOR_FAILED;
      return false;
    }
    if (bus > 0) {
      SDPF_END_CODE = SDPF_END_NET_SINGULAR;
      SDPF_END_BUS = bus_extnum(bus);
      return false;
    }
    return true;
  }
};

void integration_report(const Loop&) {
  const SdpfCounters& c = SDPF_COUNTERS;
  const std::string dashes(44, '-');
  MSG_BLANK_LINE();
  MSG_LINE(dashes);
  MSG_LINE(" Integration Report");
  MSG_LINE(dashes);
  MSG_FORMAT_LINE("('Residue                  =',F8.3)", {SDPF_RESIDUE});
  // Counts in eight columns: the three blanks and five digits of short runs,
  // and no asterisks for a long one.
  MSG_FORMAT_LINE("('Number of Steps          =',I8)", {c.steps});
  MSG_FORMAT_LINE("('Number of factorization  =',I8)", {c.factorisations});
  MSG_FORMAT_LINE("('Number of not-converged  =',I8)", {c.divergences});
  MSG_FORMAT_LINE("('Number of rejected steps =',I8)", {c.rejected});
  MSG_FORMAT_LINE("('Number of Limit changes  =',I8)", {SDPF_LIMIT_CHANGES});
  MSG_LINE(dashes);
}

}  // namespace

void SDPF_INTEGRATION_START(bool convert_generation, int& status) {
  status = 0;
  MSG_LINE("Checking load-flow and dynamic models consistency.");
  if (convert_generation) {
    SDPF_CONVERT_GENERATION();
    SDPF_FIXED_SHUNTS();
  }
  SDPF_TIME = 0.0;
  SDPF_END_CODE = SDPF_END_NONE;
  SDPF_END_BUS = EXTNUM{};
  SDPF_RESIDUE = 0.0;
  SDPF_BELOW_1 = SDPF_BELOW_2 = SDPF_BELOW_001 = false;
  SDPF_UNSETTLED = SDPF_SHUNT_ARMED = true;
  SDPF_LIMIT_CHANGES = 0;
  SDPF_COUNTERS = SdpfCounters{};
  TDS_INTEG_INIT(kHmin, kHmax, kH0, kTol, kTol, 2.0, 1.0, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  int islands = 0;
  TDS_FIND_ISLANDS(TDS.nb, islands);
  TDS_SWAP_STEP_BUFFERS();
  SDPF_STATE_COUNT_CHECK(status);
  if (status != 0) return;
  SDPF_PASS_PATTERN();
  TDS_NET_ANALYSE(status);
  if (status != 0) return;
  SDPF_DCLINK_BLOCKS();
  TDS_FIND_ISLANDS(TDS.nb, islands);
  SDPF_REF.assign(static_cast<std::size_t>(std::max(islands, 0)) + 1, 0);
  SDPF_SWG.assign(static_cast<std::size_t>(std::max(islands, 0)) + 1, 0);
  TDS_SET_ASSEMBLY_MODE(0);
}

namespace {

double simulated_magnitude(int bus) { return bus >= 1 && bus <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(bus) : 0.0; }

// The DC links are solved from the simulated voltages while the run lasts.
struct DcVoltageSource {
  DclinkVoltageFn before = HVDC_NETWORK_VOLTAGE_ENTRY;
  DcVoltageSource() { HVDC_NETWORK_VOLTAGE_ENTRY = simulated_magnitude; }
  ~DcVoltageSource() { HVDC_NETWORK_VOLTAGE_ENTRY = before; }
};

// The static load law replaces the load models' voltage limits when the
// integration builds the loads; whatever way the integration ends, the
// simulation's own limits come back, or a time-domain run after this one
// would take its loads as constant impedance from the static law's voltage.
struct LoadLimitsRestored {
  ~LoadLimitsRestored() { LOADM_VLIMITS_RESTORE(); }
};

}  // namespace

void SDPF_INTEGRATE(bool convert_generation, int curves, int& status) {
  const DcVoltageSource dc_voltages;
  const LoadLimitsRestored load_limits;
  SDPF_INTEGRATION_START(convert_generation, status);
  if (status != 0) return;
  Loop s;
  std::vector<float> row;
  if (curves > 0) row.assign(static_cast<std::size_t>(curves) + 2, 0.0F);

  // The Newton divergence bound follows the simulation's relative tolerance.
  const double rtol = std::max(PRM_TDS_RTOL, 1e-7);
  const std::clock_t cpu_start = std::clock();
  // Processor time spent in holds: a held run spins while it waits, and
  // that time is not the run's work.
  std::clock_t held = 0;
  bool stop = false;
  while (!stop) {
    if (s.accepted) TDS_SWAP_STEP_BUFFERS();
    if (s.first_step) {
      TDS_SET_STEP(0.0);
      if (!s.jacobian_pass()) break;
    } else if (s.refresh) {
      TDS_SET_STEP(-1.0);
    }
    const double h = TDS_INTEG.h;
    s.at_accepted_point = false;
    TDS_PREDICT(kTol, kTol);
    s.accepted = true;
    bool diverged = false;
    for (;;) {
      int st = 0;
      SDPF_PASS_RESIDUAL(st);
      SDPF_RESIDUE = TDS_RESIDUAL_MAX();
      if (st != 0) {
        stop = true;
        break;
      }
      TDS_SUBTRACT_DERIV_TERM(TDS.T);
      TDS_NET_RESIDUAL(TDS.nb, TDS_VN(), TDS.HR, TDS.HI);
      if (s.forced_refresh || s.refresh) {
        if (!s.jacobian_pass()) {
          stop = true;
          break;
        }
      }
      TDS_BLOCK_SOLVE();
      int word = static_cast<int>((h == 0.0 ? 10.0 : 1.0) / rtol), index = 0;
      const int result = TDS_NEWTON_CORRECT(word, index);
      if (word == TDS_NAN_IN_DY) {
        DYN_DESCRIBE_VARIABLE(index);
        SDPF_END_CODE = SDPF_END_FUNCTION_NAN;
        stop = true;
        break;
      }
      if (word != 0) {
        SDPF_END_BUS = bus_extnum(index);
        SDPF_END_CODE = SDPF_END_NET_NAN;
        stop = true;
        break;
      }
      if (result == TDS_NEWTON_DIVERGED) {
        diverged = true;
        break;
      }
      if (result == TDS_NEWTON_CONVERGED) break;
      if (result == TDS_NEWTON_REFACTOR) s.refresh = true;
    }

    if (stop) {
      // ends below
    } else if (diverged) {
      s.accepted = false;
      SDPF_NOT_CONVERGED_MSG();
      ++SDPF_COUNTERS.divergences;
      s.refresh = true;
      if (h == 0.0 || TDS_STEP_AFTER_DIVERGENCE()) {
        SDPF_END_CODE = SDPF_END_DIVERGED;
        MSG_LINE("Diverged with h < hmin.");
        stop = true;
      } else {
        TDS_ITER_COEFFS(1, TDS.SS);
        s.forced_refresh = true;
      }
    } else {
      TDS_LIMITED_HISTORY_RESTART();
      if (s.first_step) {
        TDS_RESET_STEP_TO_H0();
        s.first_step = false;
      } else if (s.latch) {
        TDS_ERROR_NORMS(s.refresh, s.accepted);
        if (s.accepted) {
          if (s.discrete_counter >= 4) {
            SDPF_PASS_DISCRETE(s.refresh);
            if (SDPF_BELOW_001) SDPF_SHUNT_ARMED = false;
            s.discrete_counter = 0;
          } else {
            ++s.discrete_counter;
          }
        }
        TDS_STEP_TO_NEXT_EVENT(s.accepted, s.refresh, SDPF_TIME, SDPF_TIME_END);
      } else {
        s.latch = true;
      }
      if (!s.accepted) {
        ++SDPF_COUNTERS.rejected;
      } else {
        s.at_accepted_point = true;
        SDPF_TIME += h;
        ++SDPF_COUNTERS.steps;
        if (!SDPF_BELOW_1) {
          if (SDPF_RESIDUE < 1.0) SDPF_BELOW_1 = true;
        } else if (SDPF_RESIDUE < 0.005) {
          SDPF_UNSETTLED = false;
        }
        if (SDPF_RESIDUE < 0.01 && SDPF_SHUNT_ARMED) SDPF_BELOW_001 = true;
        if (SDPF_RESIDUE < 2.0) SDPF_BELOW_2 = true;
        if (SDPF_RESIDUE < kSettled) {
          // Settled only when the controls agree: a limit or a rounding due
          // now, or a control that the flags of this step let act, moves on.
          if (s.settle_checks < kSettleChecks && !s.at_rest_after_flags()) {
            ++s.settle_checks;
          } else {
            SDPF_END_CODE = SDPF_END_SETTLED;
            stop = true;
          }
        } else if (SDPF_TIME >= SDPF_TIME_END) {
          SDPF_END_CODE = SDPF_END_TIME;
          stop = true;
        }
        char text[55];
        const rt::Value items[] = {SDPF_TIME, h, SDPF_RESIDUE};
        rt::FORMAT_WRITE_INTERNAL(text, sizeof text, "('Time=',F10.4,'    Step=',F9.4,' Res=',F9.4)", items);
        status_text(std::string_view(text, sizeof text));
        if (SDPF_CURVE_KIND != 0 && curves > 0) {
          row[0] = row[1] = static_cast<float>(SDPF_COUNTERS.steps);
          if (SDPF_CURVE_KIND == SDPF_CURVES_PHASE_SHIFTERS) SDPF_ROW_PHST(row);
          TREND_APPEND_ROW(row.data());
        }
      }
      s.forced_refresh = false;
    }

    // End of every pass: processor time, pause and stop.
    const double cpu = static_cast<double>(std::clock() - cpu_start - held) / CLOCKS_PER_SEC;
    if (cpu > SDPF_CPU_LIMIT && !IS_TRUE(MSG_DETAIL_FLAG.load())) {
      SDPF_END_CODE = SDPF_END_CPU_TIME;
      stop = true;
    }
    const std::clock_t hold_start = std::clock();
    const bool stop_asked = threads::RUN_HOLD_WAIT();
    held += std::clock() - hold_start;
    if (stop_asked || IS_TRUE(RUN_STOP_FLAG.load())) {
      RUN_STOP_FLAG.store(L_FALSE);
      SDPF_END_CODE = SDPF_END_USER;
      stop = true;
    }
  }
  s.back_to_accepted_point();
  if (s.fatal != 0) status = s.fatal;
  SDPF_REF.clear();
  SDPF_SWG.clear();
  if (IS_TRUE(MSG_DETAIL_FLAG.load())) integration_report(s);
  status_text("Simulation Finished");
}

}  // namespace kelvora
