#pragma once
// The DC commutator exciters with one or two lead-lags on the voltage error,
// a regulator held between working limits, an exciter with exponential
// saturation and a rate feedback from the field voltage; the under-
// excitation limiter reaches the regulator through a high-value gate.
//
// States from the record's first index f: Efd, the regulator output X1, the
// first lead-lag's X2, the feedback's X3 and, with a second lead-lag, X4.
//   Te dEfd/dt = X1 - (Ke + SE(Efd)) Efd,   SE(E) = A e^min(B E, 15)
//   Ta dX1/dt  = Ka y2 - X1  (voltage path)  or  Ka Vuel - X1
//   Tb dX2/dt  = (1 - r1)(u - VF) - X2,      y1 = X2 + r1 (u - VF)
//   Tf dX3/dt  = Kf Efd - X3,                VF = Kf Efd - X3
//   Tb1 dX4/dt = (1 - r2) y1 - X4,           y2 = X4 + r2 y1
// with u = Vref - Vc + Vs + Voel. Without the second lead-lag y2 = y1.

#include "dynamics/models/controllers/exciter_table.h"

namespace kelvora {

struct ExcDcBlock {
  double ka = 0.0, kf = 0.0, ke = 0.0;  // ke: the Ke in effect
  double sat_a = 0.0, sat_b = 0.0;
  double r1 = 0.0, r2 = 1.0;  // lead/lag ratios (0 for a bypassed block)
  bool second_leadlag = false;
};

// SE(E); SE(E) E and its derivative, the exponent capped at 15 as the exciter
// saturation is everywhere.
double EXC_DC_SE(const ExcDcBlock& b, double efd);
double EXC_DC_SATURATED(const ExcDcBlock& b, double efd);
double EXC_DC_SATURATED_SLOPE(const ExcDcBlock& b, double efd);

// States from the field voltage and the (limited) regulator output x1, Vref,
// the gate and the signals. Time constants te, ta, tb, tf, tb1; ta and tf
// are marked fast when `fast` is set.
void EXC_DC_INIT(REGT_REC& r, const ExcDcBlock& b, double efd0, double x1, double te, double ta, double tb,
                 double tf, double tb1, bool fast);
void EXC_DC_ROWS(int slot, REGT_REC& r, const ExcDcBlock& b);
void EXC_DC_RESIDUAL(REGT_REC& r, const ExcDcBlock& b);
// Mode 5: the high-value gate between Ka y2 and Vuel (with a UEL only).
void EXC_DC_GATE(int slot, REGT_REC& r, const ExcDcBlock& b, int& changed);

}  // namespace kelvora
