#pragma once
// Generic control blocks: self-contained pieces of a block diagram, each with
// its own simulation rows (their terms from the pure blocks of
// control_blocks.h) in the form T dy/dt = F under the common mode
// protocol (1 take positions, 2 Jacobian row, 3 initial values, 4 residual,
// 5 discrete logic, 9 output). No model keyword selects them; controller
// models and tests build diagrams from them.

#include "core/extnum.h"

namespace kelvora {

// What the blocks need of the simulation they run in. Entries put with the
// linear flag are constant coefficients the simulation multiplies into F
// itself before mode 4; mode 4 adds only the other terms.
class BLOCK_SIMULATION {
 public:
  virtual ~BLOCK_SIMULATION() = default;
  virtual double& YN(int k) = 0;
  virtual double& F(int k) = 0;
  virtual void SET_TIME_CONSTANT(int k, double t) = 0;
  // Opens the row of variable k for the entries that follow.
  virtual void JAC_BEGIN_ROW(int k) = 0;
  virtual void JAC_PUT(double value, int column, bool linear) = 0;
  virtual void JAC_END_ROW() = 0;
};

// What the blocks that read the network need of it. The default form is the
// network of the running simulation.
class BLOCK_NETWORK {
 public:
  virtual ~BLOCK_NETWORK() = default;
  // Index of the bus, 0 when it does not exist.
  virtual int BUS_INDEX(const EXTNUM& bus);
  // Real and imaginary part of bus k's voltage.
  virtual double VR(int k);
  virtual double VI(int k);
  // An entry of the coupling of model row `row` to network column `column`
  // (2k-1 the real, 2k the imaginary voltage of bus k).
  virtual void JAC_ADD_B(double value, int row, int column);
  // A zero off-diagonal entry of the network matrix at (i, j).
  virtual void ADD_OFFDIAG(int i, int j);
};

inline constexpr int BLOCK_POSITIONS = 1000;
// Limits of a lag or integrator given without limits.
inline constexpr double BLOCK_NO_LIMIT = 10000000.0;

void BLOCK_SIMULATION_SET(BLOCK_SIMULATION* sim);
// nullptr: the running simulation's network.
void BLOCK_NETWORK_SET(BLOCK_NETWORK* net);
// The next free position handed out in mode 1.
void BLOCK_POSITION_SET(int next);
// Forgets every block.
void BLOCK_LIBRARY_CLEAR();

// Each routine: mode, position (out in mode 1), the block's arguments (kept
// in mode 1; the initial value used in mode 3), and for mode 5 a flag that is
// set to 1 when the block changed something the Jacobian depends on. Every
// routine returns the block's output in mode 9, 0 otherwise. A position
// outside 1..1000 does nothing.
double BLOCK_LV_GATE(int mode, int& pos, int in1, int in2, double init, int& flag);
double BLOCK_LIMITER(int mode, int& pos, int input, double lower, double upper, double init);
// Two positions: the state (time constant Tb) and the output after it.
double BLOCK_LEAD_LAG(int mode, int& pos, int input, double ta, double tb, double init);
// Two positions: the lag state and the output input - state.
double BLOCK_WASHOUT(int mode, int& pos, int input, double t, double init);
// T dy/dt = K u - y held in [lower, upper] without wind-up.
double BLOCK_LAG_LIMITED(int mode, int& pos, int input, double k, double t, double lower, double upper, double init,
                         int& flag);
// dy/dt = K u held in [lower, upper] without wind-up.
double BLOCK_INTEGRATOR_LIMITED(int mode, int& pos, int input, double k, double lower, double upper, double init,
                                int& flag);
double BLOCK_QUOTIENT(int mode, int& pos, int in1, int in2, double init);
double BLOCK_PRODUCT(int mode, int& pos, int in1, int in2, double init);
double BLOCK_SUM2(int mode, int& pos, int in1, int in2, double k1, double k2, double init);
double BLOCK_SUM3(int mode, int& pos, int in1, int in2, int in3, double k1, double k2, double k3, double init);
// y = voltage magnitude of bus2. Mode 1 keeps a zero network entry between
// the two buses when both exist and differ, and names them when either does
// not (the block then gives 0).
double BLOCK_IMPORT_VT(int mode, int& pos, const EXTNUM& bus1, const EXTNUM& bus2, double init);

// The row's entries of position pos sorted by ascending column, each
// coefficient moving with its column.
void BLOCK_SORT_ENTRIES(int pos, int n);

}  // namespace kelvora
