#pragma once
// The alternator-rectifier exciters AVR08 to AVR10: an exciter alternator
// whose output Ve reaches the machine's field through a loaded rectifier
// (exciter_blocks.h: Efd = FEX(Kc Ifd / Ve) Ve, the field current Ifd an
// algebraic variable of the exciter).
//
// Variables from the record's first index n: the lead-lag state x1, the
// regulator output VA, the rate-feedback state x3, Ve and Ifd. The exciter
// field voltage is VFE = (Ke + SE(Ve)) Ve + Kd Ifd with the quadratic
// saturation Ve SE(Ve) = B (Ve - A)^2 above A.

#include "dynamics/models/controllers/exciter_table.h"
#include "dynamics/models/machines/maq.h"

namespace kelvora {

struct ExcAcExciter {
  double ke = 0.0, kd = 0.0, kc = 0.0;
  double sat_a = 0.0, sat_b = 0.0;
};

// VFE, and Q = dVFE/dVe.
double EXC_AC_VFE(const ExcAcExciter& x, double ve, double ifd);
double EXC_AC_VFE_SLOPE(const ExcAcExciter& x, double ve);
// The partial derivatives of Efd = FEX(IN) Ve with respect to Ve and Ifd.
void EXC_AC_FIELD_SLOPES(const REGT_REC& r, double kc, double& d_ve, double& d_ifd);
// Ifd and Ve of the start: the Ve that gives the machine's Efd behind the
// rectifier (6600 and the keyword's message when none does), held in
// [lower, VEmax]; VEmax keeps VFE at vfemax when `field_limit`, else 1e10.
void EXC_AC_START_EXCITER(REGT_REC& r, const ExcAcExciter& x, const MAQ_REC& m, const char* keyword,
                          bool field_limit, double vfemax, double lower);
// The upper bound of Ve that keeps VFE at vfemax, never below `lower`
// (no bound while Ke + SE(Ve) is not positive).
double EXC_AC_VE_UPPER(const ExcAcExciter& x, double vfemax, double ve, double ifd, double lower);
// Plot variables of the types that show all five: Vref, Efd, then x1..Ifd.
double EXC_AC_PLOT_VALUE(int slot, const REGT_REC& r, int k);

// The regulator chain shared by the types whose rate feedback is taken from
// VFE before the lead-lag: e = Vref + Vs - Vc, VF = (Kf/Tf) VFE - x3,
//   Tb dx1/dt = (1 - r) (e - VF) - x1,   Ta dVA/dt = Ka (x1 + r (e - VF)) - VA,
//   Tf dx3/dt = (Kf/Tf) VFE - x3,       Te dVe/dt = CLAMP(VR0, VRmin, VRmax) - VFE,
// with VR = Kb (VA - Kh VFE) through the UEL's high-value and the OEL's
// low-value gate to VR0 (Kb = 1, Kh = 0: VA itself).
struct ExcAcChain {
  ExcAcExciter x;
  double ka = 0.0, r = 0.0, kft = 0.0;  // r = Tc/Tb, kft = Kf/Tf
  double kb = 1.0, kh = 0.0;
  double vrmin = 0.0, vrmax = 0.0;
};
// States from the power flow (the exciter as EXC_AC_START_EXCITER, Ve's
// lower bound 1e-7), x3, VA (held in [vmin, vmax]), x1, Vref and the gates;
// the time constants.
void EXC_AC_CHAIN_INIT(REGT_REC& r, const ExcAcChain& c, const MAQ_REC& m, const char* keyword, bool field_limit,
                       double vfemax, double vmin, double vmax, double tb, double ta, double tf, double te);
void EXC_AC_CHAIN_ROWS(int slot, REGT_REC& r, const ExcAcChain& c);
void EXC_AC_CHAIN_RESIDUAL(int slot, REGT_REC& r, const ExcAcChain& c);
// Mode 5: the gates on VR.
void EXC_AC_CHAIN_GATES(int slot, REGT_REC& r, const ExcAcChain& c, int& changed);

}  // namespace kelvora
