#pragma once
// The synthetic dynamic power flow: the slow controls of a solved case
// (voltage-regulating generators with reactive limits, continuous and
// discrete switched shunts, tap changers and phase shifters) become devices
// with a few states each, integrated over pseudo-time on the simulation core
// together with the network until every control has settled; the settled
// point is then written back into the case.
//
// Devices are driven through one integer mode per pass (register, Jacobian,
// initialise, residual, discrete logic, write-back, plot value). The loads
// take part through the dynamic load model, the generation without a device
// as constant-power injections, the DC links as constant-power injections
// corrected around a constant admittance.

#include <string>
#include <vector>

#include "core/extnum.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora {

// ---- Device protocol ----
inline constexpr int SDPF_MODE_REGISTER = 1;
inline constexpr int SDPF_MODE_JACOBIAN = 2;
inline constexpr int SDPF_MODE_INIT = 3;
inline constexpr int SDPF_MODE_RESIDUAL = 4;
inline constexpr int SDPF_MODE_DISCRETE = 5;
inline constexpr int SDPF_MODE_WRITE_BACK = 10;
inline constexpr int SDPF_MODE_PLOT_VALUE = 35;

inline constexpr int SDPF_KIND_PV = 1;
inline constexpr int SDPF_KIND_SHUNT_CONT = 2;
inline constexpr int SDPF_KIND_OLTC = 3;
inline constexpr int SDPF_KIND_PHST = 4;
inline constexpr int SDPF_KIND_SHUNT_DISCR = 5;

// Limit states of a PV device.
inline constexpr int SDPF_PV_VOLTAGE_CONTROL = 0;
inline constexpr int SDPF_PV_AT_QMAX = 1;
inline constexpr int SDPF_PV_AT_QMIN = 2;

inline constexpr double SDPF_PV_SOURCE_REACTANCE = 0.001;
inline constexpr double SDPF_SHUNT_GAIN = 10.0;

// Termination codes of the integration (SDPF_END_CODE).
inline constexpr int SDPF_END_SETTLED = -2;
inline constexpr int SDPF_END_USER = -1;
inline constexpr int SDPF_END_NONE = 0;
inline constexpr int SDPF_END_CPU_TIME = 1;
inline constexpr int SDPF_END_TIME = 2;
inline constexpr int SDPF_END_DIVERGED = 3;
inline constexpr int SDPF_END_BAD_ENTRY = 6;
inline constexpr int SDPF_END_NO_DIAGONAL = 7;
inline constexpr int SDPF_END_FACTOR_FAILED = 8;
inline constexpr int SDPF_END_NET_NAN = 9;
inline constexpr int SDPF_END_FUNCTION_NAN = 10;
inline constexpr int SDPF_END_NET_SINGULAR = 11;

// Pseudo-time the run allows, and the processor time while detail is off
// (seconds; the time a hold spends waiting is not counted).
inline constexpr double SDPF_TIME_END = 400.0;
inline double SDPF_CPU_LIMIT = 120.0;

// One device. `bus` is the device's bus (the from bus of a branch device);
// `bus2` the controlled bus of a shunt or the to bus of a branch device;
// `bus3` the regulated bus of a PV device or the controlled bus of a tap
// changer.
struct SDPF_DEVICE {
  int element = 0;  // bus (PV), shunt (kinds 2, 5) or branch (kinds 3, 4) index
  int kind = 0;
  int states = 0;
  EXTNUM bus, bus2, bus3;
  int limit = SDPF_PV_VOLTAGE_CONTROL;  // PV devices only
};

// Device table, 1..SDPF_DEVICE_COUNT in registration order.
extern std::vector<SDPF_DEVICE> DIN2;
extern int SDPF_DEVICE_COUNT;
extern int SDPF_STATE_COUNT;
extern double SDPF_PLOT_VALUE;

// Per-bus converted generation (load convention) of the present run.
extern std::vector<double> CPG, CQG;
extern std::vector<char> CSG;
// Per-bus MW of the generation that the conversion left in the network as a
// shunt (what the bus's dynamic models leave over); the PV device carries
// the rest of its bus's MW. Zero when the run converts nothing.
extern std::vector<double> SDPF_SHUNTED_PG;
// Per-bus susceptance of the same shunt for the MVAR left over (its MVAR at
// the solved voltage over that voltage squared). The PV device carries the
// rest of its bus's MVAR, and its reactive limits are the bus's less what the
// shunt gives at the present voltage, so that the bus's whole output keeps
// within them.
extern std::vector<double> SDPF_SHUNTED_BQ;

// Per-island work of the discrete pass: an island still holds a voltage
// reference (REF), and the PV device at its swing bus (SWG, 0 none).
extern std::vector<char> SDPF_REF;
extern std::vector<int> SDPF_SWG;

// Settling flags of the loop, read by the device models.
extern double SDPF_RESIDUE;
extern bool SDPF_BELOW_1, SDPF_BELOW_2, SDPF_BELOW_001, SDPF_UNSETTLED, SDPF_SHUNT_ARMED;
extern int SDPF_LIMIT_CHANGES;
extern double SDPF_PV_VOLTAGE_GAIN, SDPF_PV_REACTIVE_GAIN, SDPF_DISCR_SHUNT_GAIN;

// Outcome of the last integration.
extern int SDPF_END_CODE;
extern EXTNUM SDPF_END_BUS;
extern double SDPF_TIME;  // pseudo-time of the integration
extern double SDPF_ELAPSED_TIME;

// What the trajectories record: 5, one curve per phase-shifter device.
inline constexpr int SDPF_CURVES_PHASE_SHIFTERS = 5;
extern int SDPF_CURVE_KIND;

// Counters of the last integration (its report).
struct SdpfCounters {
  int steps = 0, factorisations = 0, divergences = 0, rejected = 0;
};
extern SdpfCounters SDPF_COUNTERS;

// ---- Device models ----
void SDPF_MODEL_PV(int mode, int device, int& third);
void SDPF_MODEL_SHUNT_CONT(int mode, int device, int& third);
void SDPF_MODEL_SHUNT_DISCR(int mode, int device, int& third);
void SDPF_MODEL_OLTC(int mode, int device, int& third);
void SDPF_MODEL_PHST(int mode, int device, int& third);

// Real and imaginary part of bus k's simulated voltage.
namespace sdpf {
inline double ve(int k) { return TDS_VN()[2 * k - 1]; }
inline double vf(int k) { return TDS_VN()[2 * k]; }
}  // namespace sdpf

// First simulation variable of device i (device i owns model-list entry i).
int SDPF_FIRST_VAR(int i);
// The device's buses as internal indices (0 when the number names no bus).
int SDPF_BUS_INDEX(const EXTNUM& n);
// The same, `fallback` when the number names no bus (a regulated or
// controlled bus missing: the device holds its own).
inline int SDPF_BUS_INDEX_OR(const EXTNUM& n, int fallback) {
  const int k = SDPF_BUS_INDEX(n);
  return k != 0 ? k : fallback;
}

// ---- Passes ----
void SDPF_ALLOC(int capacity, int& status);
void SDPF_FREE(int& status);
void SDPF_COUNT_DEVICES(int& pv, int& oltc, int& phst);
void SDPF_CALL(int mode, int device, int& third);
void SDPF_CONVERT_GENERATION();
void SDPF_FIXED_SHUNTS();
void SDPF_GEN_INJECTIONS();
void SDPF_GEN_JACOBIAN();
void SDPF_DCLINK_INIT();
void SDPF_DCLINK_INJECTIONS();
void SDPF_DCLINK_BLOCKS();
void SDPF_STATE_COUNT_CHECK(int& status);
void SDPF_PASS_PATTERN();
void SDPF_PASS_RESIDUAL(int& status);
void SDPF_PASS_DISCRETE(bool& refresh);
void SDPF_ROW_PHST(std::vector<float>& row);
void SDPF_WRITE_BACK();
void SDPF_NOT_CONVERGED_MSG();

// ---- Integration and run ----
// status: 0, 9000, or the status of the state-count check or the network
// analysis; the outcome is SDPF_END_CODE.
void SDPF_INTEGRATE(bool convert_generation, int curves, int& status);
// Its start: converted generation and fixed shunts, the flags, the
// integrator, the devices initialised from the power flow, the pattern and
// the network analysis, the per-island work. status as above.
void SDPF_INTEGRATION_START(bool convert_generation, int& status);

// The whole run on the case in memory. status: 0 or the first failing code;
// the outcome is SDPF_END_CODE and the result line. The curve titles of the
// trajectories (the step counter first) are left in SDPF_TITLES for the
// plot definition of the caller.
void SDPF_RUN(int& status);
// Its first part, up to the refreshed network (curves: the phase-shifter
// devices), and its last, the case's own load model given back and every
// array of the run released; a setup that fails has released already.
void SDPF_RUN_SETUP(int& curves, int& status);
void SDPF_RUN_RELEASE(int& status);
extern std::vector<std::string> SDPF_TITLES;

}  // namespace kelvora
