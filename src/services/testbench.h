#pragma once
// The controller test bench: excitation, governor and eigenvalue tests of
// the case's synchronous machines, each on a two-bus system of its own
// built in place of the loaded network, with parameter sweeps and the Prony
// analysis of a response.
//
// Every test is bracketed by the isolation and the restore: the network,
// the dynamic models (parameters, in-service words, buses), the recorded
// curves, the monitoring settings and the message flags are exactly as they
// were afterwards, whether the test succeeded, failed or was stopped.
// Curves of a test go to "Dump.plt" in the program directory.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "dynamics/modal/state_matrix.h"

namespace kelvora {

struct TESTBENCH_SETTINGS_REC {
  int test_type = 2;      // 1 speed no load, 2 against an infinite bus, 3 isolated load, 4 eigenvalues
  int step_mode = 0;      // 0 step in per unit, 1 in percent of the reference
  double step_value = 0.02;
  double step_time = 1.0;
  int device = 1;         // swept family: 1 exciter, 2 stabiliser, 3 governor
  int machine = 0;        // machine slot of the single-generator test, 0 none
  int param = 0;          // swept parameter of that family's record
  int signal = 1;         // 1 terminal voltage, 2 electrical power, 3 current
  int simulations = 1;
  int param_change = 0;   // 0 fixed, 1 sequential, 2 random
  int ic_change = 0;      // 0 specified, 1 random initial condition
  double param_spec = 0.0, param_min = 0.0, param_max = 0.0;
  double xe = 0.0, xe_min = 0.1, xe_max = 0.8;
  double pg = 0.0, pg_min = 0.0, pg_max = 1.0;
  double qg = 0.0, qg_min = -0.5, qg_max = 0.5;
  double vt = 0.0, vt_min = 0.95, vt_max = 1.05;
  bool all_machines = true;
  bool prony = false;
  bool block_avr = false, block_pss = false, block_oel = true, block_uel = true, block_gov = true;
};
extern TESTBENCH_SETTINGS_REC TESTBENCH_SETTINGS;
void TESTBENCH_SETTINGS_DEFAULTS();

// Test types.
inline constexpr int TESTBENCH_NO_LOAD = 1;
inline constexpr int TESTBENCH_INFINITE_BUS = 2;
inline constexpr int TESTBENCH_ISOLATED_LOAD = 3;
inline constexpr int TESTBENCH_EIGENVALUES = 4;

// ---- Case isolation and the two-bus systems ----
void TESTBENCH_ISOLATE(int& saved_binf, int& status);
void TESTBENCH_RESTORE(int saved_binf, int& status);
// "Bus 1" of machine slot n and the machine moved onto it.
void TESTBENCH_ADD_MACHINE_BUS(int n, int& status);
// "Bus 2", the branch, units, loads and infinite bus of slot n's system; xe
// on the machine base (0: the machine's X'd).
void TESTBENCH_ADD_BUS2(int test_type, int n, double xe, int& status);
void TESTBENCH_BUILD_NETWORK(int& status);

// ---- Tests ----
// One test of the type in the settings; v is the swept parameter's value,
// handed to the Prony analysis. status 0, 6000 without dynamic data, or the
// first error status; the case is restored whatever happened.
void CTRL_TEST_RUN(double v, bool prony, int& status);
// The single-generator test with its sweep over one controller parameter.
void CTRL_TEST_SWEEP(int& status);
void TESTBENCH_SIM_ALLOC(int& status);
// What the eigenvalue test found, one entry per machine tested, in slot order.
extern std::vector<EigenStateResult> TESTBENCH_EIGEN_RESULTS;
void TESTBENCH_DUMP_AVR();
void TESTBENCH_DUMP_GOV();
// Whether the test of the settings simulates: every test but the eigenvalue
// test runs on a curve store of its own (the plot windows close for it) and
// writes its response to "Dump.plt". The eigenvalue test reports in the
// message window and touches neither the plot windows nor that file.
bool TESTBENCH_SIMULATES();
std::filesystem::path DUMP_PLT_PATH();
// Opens "Dump.plt" afresh for a test that simulates; nothing otherwise.
void DUMP_PLT_OPEN();
void DUMP_PLT_CLOSE();

// The Prony fit and the spectrum of the recorded response of an
// infinite-bus test: one line of "Dump.plt".
void PRONY_OF_RESPONSE(int param, double v, double pg, double qg, double vt, double xe, double z, double sigz2,
                       int signal, int& status);

}  // namespace kelvora
