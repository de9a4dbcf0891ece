#pragma once
// One time-domain run: the state it shares with its callers and the models,
// the run loop that carries a case from the power-flow point to its end, and
// the reports that turn the run summary into text.
//
// The termination code (TDS_TERM_CODE), the refactorisation request of the
// models (TDS_NET_CHANGED_FLAG) and the variable behind a failure
// (TDS_FAIL_INFO) are those of the model passes.

#include <atomic>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/params.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/models/registry/passes.h"

namespace kelvora {

// ---- Run state ----
inline double TDS_TIME = 0.0;                     // simulation time (s)
// The simulation time as other threads may read it during a run (the run
// thread alone touches TDS_TIME).
inline std::atomic<double> TDS_TIME_SHOWN{0.0};
inline double& TDS_TOTAL_TIME = TDS_SIM_TIME;     // end time of a run (s)
inline bool TDS_STEADY_FLAG = false;              // the run reached a steady state
inline bool& TDS_STOP_ON_INSTABILITY = PRM_TDS_STOP_UNSTABLE;
inline bool TDS_MONITOR_ENABLE_FLAG = false;      // run-time criteria checks on
// Transducers measure the controlled bus (compensated) rather than the terminal.
inline bool& TDS_REMOTE_CONTROL = PRM_TDS_REMOTE_CONTROL;
// Controller families the user blocked for the runs (execution-controls
// dialog); the controller tables' skip flags follow them.
inline bool TDS_BLOCK_GOV = false, TDS_BLOCK_AVR = false, TDS_BLOCK_PSS = false, TDS_BLOCK_OEL = false,
            TDS_BLOCK_UEL = false;
// A run on the desktop or in a script ends only at its end time, on Stop or on
// a failure, however long it computes. The runs of a slave process (the
// tasks of an assessment or a continuation) have nobody to press Stop: they
// may be given a budget of wall-clock seconds of computing, time held by
// Pause not counted, after which a run ends with code 1 and says so by the
// setting's name. 0: no budget.
inline bool TDS_RUNS_UNATTENDED = false;
inline double TDS_TIME_BUDGET = 600.0;
inline constexpr const char* TDS_BUDGET_SETTING = "[Simulation] UnattendedTimeBudget";

// Termination codes.
inline constexpr int TDS_END_TIME = 0;
inline constexpr int TDS_END_USER = -1;
inline constexpr int TDS_END_ASYMPTOTIC = -2;
inline constexpr int TDS_END_INIT_MISMATCH = -5;
inline constexpr int TDS_END_BUDGET = 1;
inline constexpr int TDS_END_UNSTABLE = 2;
inline constexpr int TDS_END_NO_CONVERGENCE = 3;
inline constexpr int TDS_END_BAD_ENTRY = 6;
inline constexpr int TDS_END_NO_DIAGONAL = 7;
inline constexpr int TDS_END_ZERO_DIAGONAL = 8;
inline constexpr int TDS_END_NET_NAN = 9;
inline constexpr int TDS_END_FUNCTION_NAN = 10;
inline constexpr int TDS_END_FUNCTION_ZERO_DIVIDE = 11;
inline constexpr int TDS_END_NET_SINGULAR = 12;

struct TDS_RUN_SUMMARY_REC {
  double elapsed = 0.0;        // processing time of the case (s)
  double smallest_step = 10.0; // smallest non-zero accepted step
  int steps = 0;               // accepted steps, zero steps included
  int factorisations = 0;      // ordinary refactorisations
  int rejected = 0;
  int divergences = 0;
  int part_position = 0, local = 0, position = 0;  // failure position
  int entry = 0, part = 0;                         // failure owner
  EXTNUM bus, bus2;
  FText<2> id = "0 ";
};
inline TDS_RUN_SUMMARY_REC TDS_RUN_SUMMARY;

// Output modes of the run loop: nothing, the trend store, or the per-step
// records of the generator test bench (1 terminal voltage and Efd of every
// machine, 2 frequency and Pm of every machine, 3 the first machine's
// voltage, power and current into the trend store, 4 and 5 as 3 with that
// machine's Pe or current also written).
inline constexpr int TDS_OUTPUT_NONE = -1;
inline constexpr int TDS_OUTPUT_TREND = 0;
inline constexpr int TDS_OUTPUT_VOLT_EFD = 1;
inline constexpr int TDS_OUTPUT_FREQ_PM = 2;
inline constexpr int TDS_OUTPUT_TEST_CURVES = 3;
inline constexpr int TDS_OUTPUT_TEST_PE = 4;
inline constexpr int TDS_OUTPUT_TEST_CURRENT = 5;

// ---- Per-step records of the generator test bench ----
// The unit of the test-bench output file, opened and closed by the bench.
inline constexpr int TDS_TEST_UNIT = 4;
// Terminal voltage, Pe and stator current of the first machine in service;
// the outputs keep their values when no machine is in service.
void TDS_TEST_MACHINE_VALUES(double& v, double& pe, double& i);
// One list-directed record: the time, then per machine in service its
// terminal voltage and Efd (kept also in its saved operating point).
void TDS_TEST_OUTPUT_VOLT_EFD(double time);
// The same with the bus frequency in Hz and Pm in MW.
void TDS_TEST_OUTPUT_FREQ_PM(double time);
void TDS_TEST_OUTPUT_PAIR(double a, double b);
// The per-step record of an output mode above 0.
void TDS_TEST_OUTPUT_STEP(int mode, double time);

// Carries one case from t = 0 to TDS_TOTAL_TIME (or a stop). convert turns
// injections without a model into shunts; every driver of a contingency
// converts, the controller test bench does not, and only a converted run
// stores its acted limiters in the current contingency. status: 0, the
// status of the registration or the network analysis, a store status (9000,
// 9500), or TDS_NAN_IN_DY / TDS_NAN_IN_DV; every other end goes to
// TDS_TERM_CODE.
void TDS_RUN_TIME_LOOP(bool convert, int mode, int& status);
// The settings a run is started with, checked before its storage is taken:
// an end time no run reaches (not finite, beyond TDS_SIM_TIME_MAX) or a
// minimum step above the maximum step is refused with a message naming it
// (false); a step bound or tolerance below the smallest allowed is raised to
// it with a warning naming it.
bool TDS_RUN_SETTINGS_OK();

// ---- Reports ----
void TDS_INTEGRATION_REPORT();
// Why a run ended, as the report's termination line says it ("Unable to
// converge"), for the codes that line has no text for a short phrase.
std::string TDS_TERMINATION_TEXT(int code);
// The run ended before its end time for a cause the user did not set as a
// criterion (instability detection and asymptotic stability are such
// criteria): not converged, a model or network fault, stopped, over budget.
inline bool TDS_ENDED_EARLY(int code) {
  return code != TDS_END_TIME && code != TDS_END_UNSTABLE && code != TDS_END_ASYMPTOTIC;
}
void TDS_DIVERGENCE_REPORT();
// The lines a run may write at any step (the divergence line, the network
// singularity warning): a line equal to the one before it is not written
// again but counted, the count written (" (the line above repeated N more times)")
// when another line comes or the run ends; past TDS_RUN_LINES_MAX lines a
// run says once that it lists no more. BEGIN and END frame one run.
inline constexpr int TDS_RUN_LINES_MAX = 200;
void TDS_RUN_LINES_BEGIN();
void TDS_RUN_LINES_END();
void TDS_RUN_REPEATING_LINE(const std::string& line);

// Wall-clock and step timing of the last run, for the benchmark: seconds in
// the whole loop and in the per-step recording.
struct TdsRunTimes {
  double loop = 0.0;
  double recording = 0.0;
};
extern TdsRunTimes TDS_RUN_TIMES;
extern bool TDS_RUN_TIMING;  // off by default: no clock reads per step

}  // namespace kelvora
