#pragma once
// Numeric functions the excitation-system models share: two-point fits of
// the exciter saturation curve, the quadratic saturation function, the
// automatic exciter constant, a default limit pair, the rectifier loading
// factor FEX of rectifier-fed exciters, the exciter voltage behind a loaded
// rectifier and the compound source voltage. They keep no state.

#include <string_view>

#include "core/extnum.h"
#include "dynamics/models/controllers/exciter_table.h"

namespace kelvora {

// S(E) = A e^(B E) through (E1, S1) and (E2, S2); A = B = 0 for no saturation.
// Equal abscissae are reported with the bus.
void EXC_SAT_EXP_COEFFS(double e1, double s1, double e2, double s2, double& a, double& b, const EXTNUM& bus);
// S(E) = B (E - A)^2 through both points.
void EXC_SAT_QUAD_COEFFS(double e1, double s1, double e2, double s2, double& a, double& b, const EXTNUM& bus);
// The same fits without a report: the exciters fit their curve again at
// every start, from the parameters as they then stand.
void EXC_SAT_EXP_FIT(double e1, double s1, double e2, double s2, double& a, double& b);
void EXC_SAT_QUAD_FIT(double e1, double s1, double e2, double s2, double& a, double& b);
// S(E) = A e^(B E) with the exponent capped at 15, and the entry the
// exciters' rows take for the slope of S(E) E: A e^(min(B E, 15)) (1 + B E),
// the factor (1 + B E) kept above the cap as well.
double EXC_SAT_EXP(double a, double b, double e);
double EXC_SAT_EXP_SLOPE(double a, double b, double e);
double REG_CURVE_QUAD2(double e, double a, double b);  // B (E - A)^2 / E above A, else 0
double REG_CURVE_QUAD1(double e, double a, double b);  // its derivative B (1 - A^2/E^2)
// Sets Ke (r.P[ke]) when it was given as 0 so that (Ke + SE) Efd is a
// tenth of the limit, and keeps it as the record's entered Ke: later starts
// use it unchanged and the data line is written with it, until the line is
// read or edited again.
void EXC_KE_AUTO_INIT(std::string_view family, const EXTNUM& bus, double limit, double efd, double a, double b,
                      REGT_REC& r, int ke);
void REG_BLOCK_INIT_PAIR(double b, double g, double k, double& upper, double& lower);
double EXC_RECT_LOADING_FEX(double in);
double EXC_RECT_LOADING_DFEX(double in);
double REG_SAFE_RATIO(double a, double x);
// x with x FEX(b/x) = a; status 0, 1 (no convergence) or 2 (fully loaded).
double REG_SOLVE_ITERATIVE(double a, double b, int& status);

// The compound source voltage |KP V + j KI s I| (floor 1e-7) from the terminal
// voltage (network frame), the rotor angle and the stator currents in the
// machine frame; the machine-slot form reads these from the machine table.
double EXC_COMP_VOLTAGE_AT(double vr, double vi, double delta, double id, double iq, double kp, double ki, double s);
// Its partial derivatives with respect to delta, Iq, Id, Vi and Vr (all 0
// when the magnitude is at most 1e-4).
void EXC_COMP_VOLTAGE_LIN_AT(double vr, double vi, double delta, double id, double iq, double kp, double ki,
                             double s, double& d_delta, double& d_iq, double& d_id, double& d_vi, double& d_vr);
// The same for the machine of a slot as it stands in the simulation: its
// bus voltage, rotor angle and stator currents; c scales the current (the
// machine's current scaling value).
double EXC_COMP_VOLTAGE(int slot, double kp, double ki, double c);
// Entries of k times that magnitude in the row being built (rotor angle and
// stator currents) and in the coupling to the bus voltage (B, at `row`).
void EXC_COMP_VOLTAGE_ENTRIES(int slot, double kp, double ki, double c, int row, double k);

}  // namespace kelvora
