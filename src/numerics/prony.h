#pragma once
// Prony analysis: fits a sum of damped complex exponentials to one sampled
// signal by linear prediction (least squares through the SVD), the roots of
// the characteristic polynomial (Laguerre) and the residues from a complex
// Vandermonde system. One row per mode: frequency (Hz), damping (decay rate
// in 1/s divided by 2 pi, positive when decaying), amplitude, phase (deg).

namespace kelvora {

inline constexpr int PRONY_NS = 1000;            // conditioned sample capacity
inline constexpr int PRONY_DEFAULT_ORDER = 40;   // model order before anyone sets it
inline constexpr int PRONY_MODE_CAPACITY = 100;  // the mode capacity all callers pass

// Statuses besides 0 and the severe 9000 (a work array not allocated).
inline constexpr int PRONY_ROOTS_FAILED = 1;
inline constexpr int PRONY_SHORT_WINDOW = 2;
inline constexpr int PRONY_FIT_FAILED = 3;

// The model order that an analysis called with order request 0 uses. Kept for
// the whole program; the Prony dialog and the callers' requests set it. An
// analysis whose window holds too few samples lowers the stored order, for
// the analyses that follow too. Safe to call from any thread.
int PRONY_GET_ORDER();
void PRONY_SET_ORDER(int order);
// The number and spacing of the conditioned samples of the last analysis.
int PRONY_LAST_NP();
double PRONY_LAST_DT();

// One analysis.
//  order_request: non-zero becomes the stored order; 0 uses the stored one.
//  n: number of samples in; on success the number of conditioned samples.
//  ndim: length of tm and val, at least max(n, PRONY_NS).
//  tm, val: times (non-decreasing; a repeated time marks a discontinuity) and
//    values; val is shifted by its first value before anything else, and on
//    success both hold the conditioned signal.
//  start_time: earliest window start in, the start used out.
//  freq, damp, ampl, theta (m each): the mode table, zero past the modes.
//  nmodes: the order used; 0 on failure. fit_error: residual sum of squares
//  of the prediction equations. status: 0, PRONY_*, or 9000.
// Analyses from several threads are serialised.
void PRONY_CORE(int order_request, int& n, int ndim, double* tm, double* val, double& start_time, double* freq,
                double* damp, double* ampl, double* theta, int m, int& nmodes, double& fit_error, int& status);

// Modulus and phase (radians, 0 when both parts are 0).
void CMPLX_MOD_PHASE(double re, double im, double& modulus, double& phase);
void CMPLX_FROM_POLAR(double modulus, double angle, double& re, double& im);

// Roots (xr, xi; n) to frequency and damping at spacing dt, as the fit does;
// moduli(i) = |z(i)| for the roots inside the unit circle (0 otherwise).
void PRONY_ROOTS_TO_MODES(const double* xr, const double* xi, int n, double dt, double* freq, double* damp, int m,
                          double* moduli);

// Sets both roots of every nearly conjugate pair (|z(i) - conj z(j)| below
// 0.01 sqrt(|z(i)| |z(j)|)) to 1e-4 + 1e-4 i.
void PRONY_PAIR_FILTER(double* xr, double* xi, int n);

// Solves sum over i of w(i) x(i)^(k-1) = q(k), k = 1..n, in order n^2.
// Returns false for n outside 1..15.
bool VANDER_SOLVE_REAL(const double* x, const double* q, int n, double* w);

}  // namespace kelvora
