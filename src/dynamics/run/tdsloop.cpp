// The run loop of a time-domain simulation.
//
// Each pass makes one attempt: a zero-step solve at an event instant, or a
// step h that ends accepted, rejected, diverged, discarded by a model
// discontinuity, or stopped. The loop owns no arrays: the core, the network
// matrix and the trend store are allocated by the drivers.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/assessment.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/inject_shunt.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/models/sps/sps.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/tdsrun.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/threads/threads.h"
#include "platform/ui/window_services.h"

namespace kelvora {

TdsRunTimes TDS_RUN_TIMES;
bool TDS_RUN_TIMING = false;

namespace {

double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An event is due when the time has reached it; a landing step computed as
// t_ev - t - h may fall short of t_ev by a rounding error.
bool event_due(double t, double t_ev) { return t_ev < TDS_NO_EVENT_TIME && t >= t_ev - 1e-9 * std::max(1.0, std::abs(t_ev)); }

// The machines and infinite buses learn their islands after every search:
// the island frame follows the network.
void island_search() {
  int count = 0;
  TDS_FIND_ISLANDS(TDS.nb, count);
  MACH_SET_ISLANDS();
  BINF_SET_ISLANDS();
}

// The 35-character field of the status bar, its last character a NUL.
void status_text(std::string_view text) {
  char field[35];
  const std::size_t n = std::min<std::size_t>(text.size(), 34);
  std::fill(std::copy_n(text.data(), n, field), field + 34, ' ');
  field[34] = '\0';
  ui::STATUS_BAR_SET_TEXT(1, std::string_view(field, 34));
}

EXTNUM bus_extnum(int index) {
  EXTNUM n;
  if (index >= 1 && index <= BUS_COUNT()) BUS_GET_EXTNUM(index, n);
  return n;
}

struct Loop {
  int nb = 0;
  bool event_instant = true;
  bool refactor = false;
  bool first_step = false;
  bool accepted = false;
  bool after_divergence = false;
  bool stop = false;
  int steps = 0, factorisations = 0, rejected = 0, divergences = 0;
  double smallest = 10.0;
  double sample_time = 1.0, sampled_rms = 10.0;
  int fatal = 0;  // a store status that ends the run as an error

  // Rebuilds and refactorises the iteration matrix; false when the run ends.
  bool refactorise(bool event_form) {
    DYN_JACOBIAN_PASS();
    int row = 0, bus = 0, st = 0;
    auto& g = TDS_INTEG;
    if (event_form) {
      first_step = false;
      TDS_NET_BUILD_BLOCKS();
      island_search();
      TDS_FACTORIZE(1, TDS.SS, g.h, row, bus, st);
      refactor = true;
    } else {
      ++factorisations;
      TDS_NET_BUILD_BLOCKS();
      TDS_FACTORIZE(0, TDS.SS, g.h, row, bus, st);
      refactor = false;
      TDS_NET_CHANGED_FLAG = false;
    }
    // A store that could not grow is no model fault: the run ends as an error
    // naming the array, instead of blaming a variable.
    if (st == status::ALLOC_FAILED || st == 9500 || bus == -1) {
      fatal = st != 0 ? st : status::ALLOC_FAILED;
      MSG_FORMAT_LINE("('Error(TDS): Simulation storage exhausted (',A,')')",
                      {std::string_view(bus == -1 ? "network factor" : TDS_CORE_STORE_LIMIT())});
      return false;
    }
    if (st != 0) {
      DYN_DESCRIBE_VARIABLE(row);
      TDS_TERM_CODE = st > 0 ? TDS_END_NO_DIAGONAL : st == -1 ? TDS_END_BAD_ENTRY : TDS_END_ZERO_DIAGONAL;
      return false;
    }
    if (bus > 0) {
      TDS_TERM_CODE = TDS_END_NET_SINGULAR;
      TDS_RUN_SUMMARY.bus = bus_extnum(bus);
      const FText<9> text = EXTNUM_TO_TEXT(TDS_RUN_SUMMARY.bus);
      TDS_RUN_REPEATING_LINE(rt::FMT("('Warning(TDS): Ybus singularity - bus:',A8)", {text.view().substr(0, 8)}));
    }
    return true;
  }

  void end_of_run() {
    if (!TDS_STEADY_FLAG && TDS_MAX_VOLTAGE_CHANGE(nb) < 0.001) TDS_STEADY_FLAG = true;
    TDS_RUN_SUMMARY.smallest_step = smallest;
    TDS_RUN_SUMMARY.steps = steps;
    TDS_RUN_SUMMARY.factorisations = factorisations;
    TDS_RUN_SUMMARY.rejected = rejected;
    TDS_RUN_SUMMARY.divergences = divergences;
    status_text("Simulation Completed ");
  }
};

// The variable behind a failure goes into the summary for the report.
void summary_from_fail_info() {
  const TDS_FAIL_INFO_REC& f = TDS_FAIL_INFO;
  TDS_RUN_SUMMARY.part_position = f.part_position;
  TDS_RUN_SUMMARY.local = f.local;
  TDS_RUN_SUMMARY.position = f.position;
  TDS_RUN_SUMMARY.entry = f.entry;
  TDS_RUN_SUMMARY.part = f.part;
  TDS_RUN_SUMMARY.bus = f.bus1;
  TDS_RUN_SUMMARY.bus2 = f.bus2;
  TDS_RUN_SUMMARY.id = f.id;
}

}  // namespace

namespace {

std::string seconds_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

bool TDS_RUN_SETTINGS_OK() {
  if (!TDS_SIM_TIME_VALID(TDS_TOTAL_TIME)) {
    MSG_LINE("Error(TDS): Simulation Time = " + seconds_text(TDS_TOTAL_TIME) +
             " s cannot be reached; the longest is " + seconds_text(TDS_SIM_TIME_MAX) + " s. Simulation not started.");
    return false;
  }
  struct Setting {
    const char* name;
    double& value;
    double lowest;
  };
  const Setting settings[] = {{"Minimum Step", PRM_TDS_STEP_MIN, PRM_TDS_STEP_LOWEST},
                              {"Maximum Step", PRM_TDS_STEP_MAX, PRM_TDS_STEP_LOWEST},
                              {"Relative Tolerance", PRM_TDS_RTOL, PRM_TDS_TOL_LOWEST},
                              {"Absolute Tolerance", PRM_TDS_ATOL, PRM_TDS_TOL_LOWEST}};
  for (const Setting& k : settings) {
    // Not a number: no step or tolerance of it can be taken at all.
    if (std::isnan(k.value)) {
      MSG_LINE(std::string("Error(TDS): ") + k.name + " is not a number. Simulation not started.");
      return false;
    }
    if (k.value < k.lowest) {
      MSG_LINE(std::string("Warning(TDS): ") + k.name + " = " + seconds_text(k.value) +
               " is below the smallest value allowed; " + seconds_text(k.lowest) + " used");
      k.value = k.lowest;
    }
  }
  // A run whose smallest step exceeds its largest has no step at all: it
  // would stop on the first divergence, or never leave the smallest step.
  if (PRM_TDS_STEP_MIN > PRM_TDS_STEP_MAX) {
    MSG_LINE("Error(TDS): Minimum Step = " + seconds_text(PRM_TDS_STEP_MIN) + " s is above Maximum Step = " +
             seconds_text(PRM_TDS_STEP_MAX) + " s (Kelvora.prm lines 54 and 55). Simulation not started.");
    return false;
  }
  return true;
}

void TDS_RUN_TIME_LOOP(bool convert, int mode, int& status) {
  status = 0;
  auto& g = TDS_INTEG;
  Loop s;
  s.nb = TDS.nb;
  const double elapsed_start = TDS_RUN_SUMMARY.elapsed;
  TDS_RUN_SUMMARY = TDS_RUN_SUMMARY_REC{};
  TDS_RUN_SUMMARY.elapsed = elapsed_start;
  TDS_RUN_TIMES = TdsRunTimes{};

  // ---- Set-up ----
  // The repeating lines of this run, closed on every way out.
  struct RunLines {
    RunLines() { TDS_RUN_LINES_BEGIN(); }
    ~RunLines() { TDS_RUN_LINES_END(); }
  } run_lines;
  MSG_DETAIL_FLAG.store(L_TRUE);
  TDS_EVENTS_INIT();
  TDS_MONITOR_RESET();
  TDS_TIME = 0.0;
  TDS_TIME_SHOWN.store(0.0, std::memory_order_relaxed);
  TDS_STEADY_FLAG = false;
  TDS_TERM_CODE = 0;
  TDS_FAIL_INFO = TDS_FAIL_INFO_REC{};
  TDS_NET_CHANGED_FLAG = false;
  TDS_INTEG_INIT(PRM_TDS_STEP_MIN, PRM_TDS_STEP_MAX, 0.001, PRM_TDS_RTOL, PRM_TDS_ATOL, 2.0, 0.3, 2);
  TDS_SET_ASSEMBLY_MODE(-1);
  TDS_JAC_CLEAR_ALL();
  island_search();
  TDS_SWAP_STEP_BUFFERS();
  // The models take their shares of the bus generation as they initialise;
  // the conversion below assumes the shares of each bus balanced, so they
  // are balanced first, from the machines' counts and the entered shares of
  // infinite buses, and every run starts from the same shares.
  if (convert) DYN_GEN_SHARE_START();
  DYN_INIT_PASS(status);
  if (status != 0) return;
  if (convert) {
    DYN_GEN_TO_SHUNT();
    DYN_INJ_TO_SHUNT();
  }
  SPS_INIT_ALL();
  MSG_LINE("Begining of initial conditon analysis >>>>");
  OMIB_SAMPLE_ADVANCE();
  DYN_CHECK_INITIAL(status);
  if (status != 0) return;
  OMIB_SAMPLE_RETREAT();
  MSG_LINE("End of initial conditon analysis      <<<<");
  if (TDS_TERM_CODE < 0) {
    MSG_LINE("INITIALIZATION ERROR! Please, see error messages ");
    return;
  }
  TDS_SET_ASSEMBLY_MODE(0);
  DYN_JACOBIAN_PASS();
  TDS_NET_ANALYSE(status);
  if (status != 0) return;
  island_search();
  s.sample_time = 1.0;
  s.sampled_rms = 10.0;

  const double loop_start = wall_now();
  // Time the run spent held by Pause: the budget counts computing only.
  double held_time = 0.0;
  double record_time = 0.0;
  bool ended_early = false;

  // ---- Time loop ----
  while (!s.stop) {
    // 1. Due events.
    double t_ev = TDS_NEXT_EVENT_TIME();
    if (!s.event_instant && event_due(TDS_TIME, t_ev)) {
      bool resolve = false;
      TDS_APPLY_DUE_EVENTS(resolve);
      if (resolve) s.event_instant = true;
    }
    // 2. The previous pass accepted its step: its values become history.
    if (s.accepted) TDS_SWAP_STEP_BUFFERS();
    // 3. Step of this pass.
    if (s.event_instant) {
      TDS_SET_STEP(0.0);
      if (!s.refactorise(true)) {
        ended_early = true;
        break;
      }
    } else if (s.refactor) {
      TDS_SET_STEP(-1.0);
    }
    // 4. Prediction.
    TDS_PREDICT(g.atol, g.rtol);
    OMIB_SAMPLE_ADVANCE();
    s.accepted = true;
    bool diverged = false;
    // 5. Newton iterations.
    for (;;) {
      for (int k = 1; k <= s.nb; ++k) TDS.HR[k] = TDS.HI[k] = 0.0;
      int refactor_word = s.refactor ? -1 : 0, discontinuity = 0, st = 0;
      DYN_DERIV_PASS(refactor_word, discontinuity, st);
      s.refactor = refactor_word != 0;
      if (st != 0) {
        s.stop = true;
        break;
      }
      if (s.sample_time == 0.0) s.sampled_rms = TDS_RESIDUAL_RMS();
      if (discontinuity != 0) {
        s.event_instant = true;
        s.accepted = false;
        break;
      }
      TDS_SUBTRACT_DERIV_TERM(TDS.T);
      TDS_NET_RESIDUAL(s.nb, TDS_VN(), TDS.HR, TDS.HI);
      if (s.after_divergence || s.refactor) {
        if (!s.refactorise(s.event_instant)) {
          s.stop = true;
          break;
        }
      }
      TDS_BLOCK_SOLVE();
      st = static_cast<int>((g.h == 0.0 ? 10.0 : 1.0) / g.atol);
      int index = 0;
      const int result = TDS_NEWTON_CORRECT(st, index);
      if (st == TDS_NAN_IN_DY) {
        DYN_DESCRIBE_VARIABLE(index);
        summary_from_fail_info();
        TDS_TERM_CODE = TDS_END_FUNCTION_NAN;
        status = st;
        return;
      }
      if (st != 0) {
        TDS_RUN_SUMMARY.bus = bus_extnum(index);
        TDS_TERM_CODE = TDS_END_NET_NAN;
        status = st;
        return;
      }
      if (result == TDS_NEWTON_DIVERGED) {
        diverged = true;
        break;
      }
      if (result == TDS_NEWTON_CONVERGED) break;
      if (result == TDS_NEWTON_REFACTOR) s.refactor = true;
    }

    // 6. Outcome of the attempt.
    if (s.stop) {
      // ends below
    } else if (diverged) {
      s.accepted = false;
      TDS_DIVERGENCE_REPORT();
      ++s.divergences;
      s.refactor = true;
      if (TDS_STEP_AFTER_DIVERGENCE()) {
        TDS_TERM_CODE = TDS_END_NO_CONVERGENCE;
        MSG_LINE("Not-converged with h < hmin.");
        s.stop = true;
      } else {
        TDS_ITER_COEFFS(1, TDS.SS);
        s.after_divergence = true;
      }
    } else if (s.accepted) {
      TDS_LIMITED_HISTORY_RESTART();
      if (s.event_instant) {
        TDS_RESET_STEP_TO_H0();
        s.event_instant = false;
      } else if (!s.first_step) {
        s.first_step = true;
      } else {
        TDS_ERROR_NORMS(s.refactor, s.accepted);
        if (s.accepted) {
          int changed = 0, accept = -1;
          DYN_LIMITS_PASS(changed, accept);
          if (changed != 0) s.refactor = true;
          if (accept == 0) {
            s.accepted = false;
            TDS_SHRINK_STEP(0.5);
            s.refactor = true;
          }
        }
        t_ev = TDS_NEXT_EVENT_TIME();
        TDS_STEP_TO_NEXT_EVENT(s.accepted, s.refactor, TDS_TIME, t_ev);
      }
      if (s.accepted) {
        // Accepted-step block.
        const double h = g.h;
        if (h != 0.0) {
          if (TDS_CTG_EVENTS_DONE()) {
            if (s.sample_time != 0.0) {
              if (TDS_TIME - s.sample_time > 1.0) s.sample_time = 0.0;
            } else {
              s.sample_time = TDS_TIME;
            }
          }
          if (s.sampled_rms < 0.01) TDS_STEADY_FLAG = true;
        }
        ISLAND_UPDATE(h);
        bool unstable = false;
        OMIB_STEP(unstable, h != 0.0);
        BUS_FREQUENCY_STEP(h);
        if (unstable && TDS_STOP_ON_INSTABILITY && TDS_TERM_CODE != TDS_END_UNSTABLE) {
          TDS_TERM_CODE = TDS_END_UNSTABLE;
          s.stop = true;
        }
        // Criteria and rotor-angle extremes at the point just computed.
        TDS_MONITOR_STEP(h);
        // The area controls commit the values of the step just accepted.
        AGC_RUN_ALL(AGC_MODE_STEP);
        SPS_STEP_ALL();
        TDS_TIME += h;
        TDS_TIME_SHOWN.store(TDS_TIME, std::memory_order_relaxed);
        LOADM_CALL(LOADM_MODE_RAMP_STEP, 0, 0, h, TDS_TIME);
        ++s.steps;
        if (TDS_TIME >= TDS_TOTAL_TIME) s.stop = true;
        if (h != 0.0) s.smallest = std::min(s.smallest, h);
        if (mode == TDS_OUTPUT_TREND) {
          if (TDS_RUN_TIMING) {
            const double t0 = wall_now();
            TREND_RECORD_STEP(TDS_TIME);
            record_time += wall_now() - t0;
          } else {
            TREND_RECORD_STEP(TDS_TIME);
          }
        } else if (mode > TDS_OUTPUT_TREND) {
          TDS_TEST_OUTPUT_STEP(mode, TDS_TIME);
        }
        char text[34];
        const rt::Value items[] = {TDS_TIME, h};
        rt::FORMAT_WRITE_INTERNAL(text, sizeof text, "('Time=',F10.4,'    Step=',F9.4)", items);
        status_text(std::string_view(text, sizeof text));
      } else {
        ++s.rejected;
      }
      s.after_divergence = false;
    }
    // An attempt that was not accepted gives its sample back.
    if (!s.accepted) OMIB_SAMPLE_RETREAT();

    // 7. End-of-pass checks.
    const double hold_start = wall_now();
    const bool stop_asked = threads::RUN_HOLD_WAIT();
    held_time += wall_now() - hold_start;
    if (stop_asked || IS_TRUE(RUN_STOP_FLAG.load())) {
      RUN_STOP_FLAG.store(L_FALSE);
      TDS_TERM_CODE = TDS_END_USER;
      s.stop = true;
    }
    if (!s.stop && TDS_RUNS_UNATTENDED && TDS_TIME_BUDGET > 0.0 &&
        wall_now() - loop_start - held_time > TDS_TIME_BUDGET) {
      TDS_TERM_CODE = TDS_END_BUDGET;
      s.stop = true;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", TDS_TIME_BUDGET);
      MSG_LINE(std::string("Warning(TDS): Run ended by the time budget of unattended runs: ") + TDS_BUDGET_SETTING +
               " = " + seconds + " s of computing");
    }
  }
  (void)ended_early;
  OMIB_POST_RUN();
  if (s.fatal != 0) {
    status = s.fatal;
    return;
  }
  if (TDS_TERM_CODE >= TDS_END_BAD_ENTRY && TDS_TERM_CODE <= TDS_END_FUNCTION_ZERO_DIVIDE) summary_from_fail_info();

  // ---- End of the run ----
  s.end_of_run();
  // The limiters that acted belong to the contingency under way. The test
  // bench (the one caller that converts nothing) runs its own two-bus
  // systems, no run of that contingency: it must leave its record alone.
  if (convert) TDSCTG_STORE_OLBUS();
  TDS_RUN_TIMES.loop = wall_now() - loop_start;
  TDS_RUN_TIMES.recording = record_time;
}

}  // namespace kelvora
