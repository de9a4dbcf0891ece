#pragma once
// Pieces the alternator-rectifier and gated exciter types share: the words of
// the exciter record by number, the entries of the controller outputs that
// reach the regulator in a row, the high- and low-value gates
// of the excitation limiters, the machine's field current held as an
// algebraic variable, the exciter's saturated field current and the field
// voltage behind a loaded rectifier.

#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

// Word k (1..52) of an exciter record: 1..28 the parameter array, 29..32 the
// gate weights, 33 Vref, 34 Vs, 35 Vuel, 36 Voel, 37 Vc, 38..52 the type's own.
double& EXC_WORD(REGT_REC& r, int k);
double EXC_WORD(const REGT_REC& r, int k);

// c times the derivatives of Vc, Vs, Vuel or Voel in the row being built.
void EXC_VC_ENTRIES(int slot, double c);
void EXC_VS_ENTRIES(int slot, double c);
void EXC_VUEL_ENTRIES(int slot, double c);
void EXC_VOEL_ENTRIES(int slot, double c);

// The gates select the regulator signal; the UEL output starts at -1e10 and,
// with the low-value gate, the OEL output at +1e10 (else 0).
void EXC_GATES_INIT(REGT_REC& r, bool low_gate);
// (w29 x reg + w30 x Vuel) x w31 + w32 x Voel: the signal after both gates.
double EXC_GATED(const REGT_REC& r, double reg);
// Mode 5: refreshes the limiter outputs of the limiters the machine has and
// lets each gate choose; changed := 1 when a selection changed.
void EXC_GATES_DECIDE(int slot, REGT_REC& r, double reg, bool low_gate, int& changed);

// The field current as the algebraic variable i: 0 = Ifd(machine) - y(i).
void EXC_IFD_INIT(int i, const MAQ_REC& m);
void EXC_IFD_ROW(int i);
void EXC_IFD_RESIDUAL(int i, const MAQ_REC& m);

// The exciter's saturated output term (Ke + SE(VE)) VE with the quadratic
// curve B (VE - A)^2 / VE, and its slope Ke + SE + VE SE'.
double EXC_QUAD_VX(double ve, double ke, double a, double b);
double EXC_QUAD_VX_SLOPE(double ve, double ke, double a, double b);

// The alternator-rectifier types hold the exciter voltage VE and the field
// current Ifd as their variables 3 and 4.
inline constexpr int EXC_RECT_VE = 3, EXC_RECT_IFD = 4;
// Field voltage FEX(Kc Ifd / VE) VE behind the loaded rectifier, and c times
// its derivatives at the VE and Ifd columns.
double EXC_RECT_EFD(const REGT_REC& r, double kc);
void EXC_RECT_EFD_ENTRIES(const REGT_REC& r, double kc, double c);
// Their plot channels: Vref, the machine's Efd, variable x2, VE twice, Ifd.
double EXC_RECT_PLOT(int slot, const REGT_REC& r, int k, int x2);
// Their VE row when the gated regulator signal (variable reg) drives it:
// Te dVE/dt = clamp(G, lo, hi) - VFE, VFE's slope in VE given; all zero
// while a limit holds VE.
void EXC_GATED_VE_ROW(int slot, const REGT_REC& r, int reg, double lo, double hi, double slope, double kd);
// The exciter voltage VE of variable i that gives the machine's Efd through
// the loaded rectifier, held within [lower, 1e10]. When no VE does, 6600 and
// the keyword's message; VE then starts from 0 brought into those bounds.
// The value returned is the solution kept within [1e-7, 1e10], for the
// caller's saturation terms (SE divides by VE).
double EXC_RECT_VE_INIT(int i, const char* keyword, const MAQ_REC& m, double kc, double ifd, double lower = 1.0e-7);

}  // namespace kelvora
