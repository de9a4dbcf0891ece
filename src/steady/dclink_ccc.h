#pragma once
// Capacitor-commutated converters: the steady state of one DC pole whose
// converters have a series capacitor between transformer and valve bridge.
//
// Per unit of the converter: AC voltages on the rectifier's AC base (the
// inverter voltage arrives already referred to it), DC voltages on
// Vdb = n * 1.350474 * VBASER kV, DC current on Ib = n * S * 1000 / VBASER A,
// powers on Vdb * Ib. Angles among the variables are in degrees.
//
// Variables x[1..9]: 1 E_r (tap_r V_r), 2 alpha_r, 3 theta (rectifier
// auxiliary angle), 4 mu_r, 5 Id, 6 E_i (tap_i V_i), 7 alpha_i, 8 gamma,
// 9 mu_i.
//
// Each side s has a transformer commutation resistance Rt_s and a capacitor
// commutation resistance Rc_s; nu = sqrt(Rc/Rt) is the resonance of the
// commutation circuit over the network frequency, K = 0.5 / (Rc - Rt). The
// equations are written with the capacitor-voltage phasor in Cartesian form
// (p, q) and sin(nu m)/nu taken as m at nu = 0, so a side without a
// capacitor (Rc = 0) gives the plain bridge's relations exactly instead of
// 0 * infinity.
//
// A workspace belongs to one solve: the pole solve builds a fresh one for
// every pole, so no value of one pole leaks into the next.

namespace kelvora {

inline constexpr int CCC_RECTIFIER = 0;
inline constexpr int CCC_INVERTER = 1;

// Local results of the converter solves.
namespace status {
inline constexpr int CCC_NOT_CONVERGED = 1;   // the step stayed >= 0.001 for 30 iterations
inline constexpr int CCC_SINGULAR = 2;        // the Newton matrix was singular
inline constexpr int CCC_BAD_SIDE_DATA = 3;   // Rt <= 0, Rc < 0 or Rc = Rt: no valid commutation circuit
inline constexpr int CCC_NOT_FINITE = 4;      // a residual was not a finite number
}  // namespace status

struct CCC_WORKSPACE {
  // Side constants, index CCC_RECTIFIER / CCC_INVERTER.
  double RT[2] = {0.0, 0.0};   // transformer commutation resistance
  double RC[2] = {0.0, 0.0};   // capacitor commutation resistance
  double NU[2] = {0.0, 0.0};   // sqrt(Rc / Rt)
  double KK[2] = {0.0, 0.0};   // 0.5 / (Rc - Rt)
  double RDC = 0.0;            // DC line resistance
  // Limits and settings of the pole (taps in internal form, angles in degrees).
  double TAPMIN_R = 1.0, TAPMAX_R = 1.0, TAPMIN_I = 1.0, TAPMAX_I = 1.0;
  double ALFA = 15.0, ALFAMIN = 5.0, GAMA = 15.0;
  double IMARG = 0.0;
  // AC voltage magnitudes of the present solve.
  double V_R = 1.0, V_I = 1.0;
  double X[10] = {0, 1.0, 15.0, 15.0, 12.0, 0.0, 1.0, 165.0, 15.0, 12.0};  // X[1..9]
  // Results.
  double VDR = 0.0, VDI = 0.0;    // DC voltages (VDI positive in normal operation)
  double TAP_R = 1.0, TAP_I = 1.0;
  double PR = 0.0, QR = 0.0, PI = 0.0, QI = 0.0;  // powers drawn from the AC buses
  // Newton solves of the present call that failed, and the first failure.
  int FAILURES = 0;
  int FIRST_FAILURE = 0;
};

// Sets the constants of one side from Rt and Rc; status CCC_BAD_SIDE_DATA
// when no valid commutation circuit results (the side is then unusable).
void CCC_SET_SIDE(CCC_WORKSPACE& w, int side, double rt, double rc, int& status);

// DC voltage of one converter at E, alpha, mu (degrees) and Id; negative for
// an inverter.
double CCC_DC_VOLTAGE(const CCC_WORKSPACE& w, int side, double e, double alpha, double mu, double id);
// The capacitor-voltage phasor of one side: magnitude vm and angle phi in
// [0, 2 pi).
void CCC_CAP_VOLTAGE(const CCC_WORKSPACE& w, double e, double alpha, double mu, double id, int side, double& vm,
                     double& phi);
// Residual of equation eq (1, 2, 3, 6, 7, 8) at X, with variable var raised
// by 0.0001 (none for var 0).
double CCC_RESIDUAL(const CCC_WORKSPACE& w, int eq, int var, double target);
// Powers drawn by one converter at E, alpha, mu and Id.
void CCC_AC_POWER(const CCC_WORKSPACE& w, int side, double e, double alpha, double mu, double id, double& p,
                  double& q);

// Solves configuration 1, 2, 3 (inverter), 6, 8 or 9 (rectifier) in place on
// X, starting from the configuration's own initial values. Converged when a
// step is below 0.001 (norm returns that step); a few further steps then take
// the solution to rounding level while the step keeps shrinking. Status 0,
// CCC_NOT_CONVERGED (X holds the last iterate), CCC_SINGULAR or
// CCC_NOT_FINITE (X as reached); every failure is also counted in the
// workspace.
void HVDC_CONVERTER_NEWTON(CCC_WORKSPACE& w, int configuration, double target, int& iterations, double& norm,
                           int& status);
void CCC_RECT_SOLVE(CCC_WORKSPACE& w, double target, double& norm);
void CCC_INV_SOLVE(CCC_WORKSPACE& w, double target, double& norm);
void CCC_LIMIT_VOLTAGES(CCC_WORKSPACE& w, double& r1, double& r2, double& r3);

// The whole pole: mode 1..4 (see the DC-link control modes), V_r and V_i,
// the scheduled DC voltage, the current order and the power order in the
// converter's per unit. norm_r and norm_i receive the final step norms of
// the last rectifier and inverter solves. Status 0, or the first failure of
// any Newton solve of the call (the results are then not to be trusted).
void HVDC_CONV_SOLVE(CCC_WORKSPACE& w, int mode, double v_r, double v_i, double vd_sched, double i_order,
                     double p_order, double& norm_r, double& norm_i, int& status);

}  // namespace kelvora
