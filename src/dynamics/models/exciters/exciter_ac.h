#pragma once
// The alternator-rectifier exciters: an exciter alternator whose output Ve
// reaches the machine's field through a rectifier with commutation drop,
// Efd = FEX(IN) Ve with the loading IN = Kc Ifd / Ve, the field current Ifd
// taken as an algebraic variable of the exciter.
//
// Variables from the record's first index n: the lead-lag state x1, the
// regulator output VA, the rate-feedback state x3, Ve and Ifd. The exciter
// field voltage is VFE = (Ke + SE(Ve)) Ve + Kd Ifd with the quadratic
// saturation Ve SE(Ve) = B (Ve - A)^2 above A.

#include "core/extnum.h"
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
// The Ve that gives Efd at the field current ifd (0 with a message and
// status 6600 when the rectifier cannot deliver it).
double EXC_AC_SOLVE_VE(const char* keyword, const EXTNUM& bus, double efd, double ifd, double kc);
// Efd = FEX(IN) Ve from the record's Ve and Ifd, and its partial
// derivatives with respect to Ve and Ifd.
double EXC_AC_FIELD_VOLTAGE(const REGT_REC& r, double kc);
void EXC_AC_FIELD_SLOPES(const REGT_REC& r, double kc, double& d_ve, double& d_ifd);
// The companion's two entries (times value) at Ve and Ifd.
void EXC_AC_FIELD_ENTRIES(const REGT_REC& r, double kc, double value);
// The Ifd row: 0 = Ifd(machine) - Ifd; and its residual term.
void EXC_AC_IFD_ROW(const REGT_REC& r);
void EXC_AC_IFD_RESIDUAL(int slot, const REGT_REC& r);
// The upper bound of Ve that keeps VFE at vfemax, never below `lower`
// (no bound while Ke + SE(Ve) is not positive).
double EXC_AC_VE_UPPER(const ExcAcExciter& x, double vfemax, double ve, double ifd, double lower);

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
// States from the power flow: Ifd, Ve (held in [1e-7, VEmax] with a
// field-voltage limit vfemax, else in [1e-7, 1e10]), x3, VA (held in
// [vmin, vmax]), x1, Vref and the gates; the time constants.
void EXC_AC_CHAIN_INIT(REGT_REC& r, const ExcAcChain& c, const MAQ_REC& m, const char* keyword, bool field_limit,
                       double vfemax, double vmin, double vmax, double tb, double ta, double tf, double te);
void EXC_AC_CHAIN_ROWS(int slot, REGT_REC& r, const ExcAcChain& c);
void EXC_AC_CHAIN_RESIDUAL(int slot, REGT_REC& r, const ExcAcChain& c);
// Mode 5: the gates on VR.
void EXC_AC_CHAIN_GATES(int slot, REGT_REC& r, const ExcAcChain& c, int& changed);

}  // namespace kelvora
