#pragma once
// Electrical quantities of the simulated network, computed on demand from the
// simulation's bus voltages VN and the branch working set (BRANCHD slot 1),
// never from the power-flow voltages: bus voltage magnitude and angle, branch
// end currents and powers, and area interchange.
//
// Currents are positive from the end's bus into the branch; powers are those
// leaving the end's bus. Per unit on the system base, angles in radians,
// unless a routine says MW, Mvar or MVA.

#include "core/extnum.h"
#include "dynamics/engine/tdscore.h"

namespace kelvora {

// BUS_VOLTAGE_MAGNITUDE and BUS_VOLTAGE_ANGLE are those of the core (tdscore.h).

void BRANCH_CURRENT_AT_FROM_END(int i, double& re, double& im);
void BRANCH_CURRENT_AT_TO_END(int i, double& re, double& im);
void BRANCH_PQ_AT_FROM_END(int i, double& p, double& q);
void BRANCH_PQ_AT_TO_END(int i, double& p, double& q);
double BRANCH_P_AT_FROM_END(int i);
double BRANCH_P_AT_TO_END(int i);
double BRANCH_Q_AT_FROM_END(int i);
double BRANCH_Q_AT_TO_END(int i);

// The end chosen by a bus: the from end when bus is the from bus, else the to end.
double BRANCH_I_AT_BUS(int i, const EXTNUM& bus);
double BRANCH_P_MW_AT_BUS(int i, const EXTNUM& bus);
double BRANCH_Q_MVAR_AT_BUS(int i, const EXTNUM& bus);
double BRANCH_MVA_SEEN_FROM_BUS(int i, const EXTNUM& bus);

void AREA_NET_INTERCHANGE(int area, double& value);
void AREA_TIE_BRANCH_EXPORT(int i, int area, double& value);

// With caller-given series increments dG, dB (series compensators); the
// branch's own series device is not asked.
void TCSC_I_AT_FROM_END(int i, double dg, double db, double& re, double& im);
void TCSC_I_AT_TO_END(int i, double dg, double db, double& re, double& im);
double TCSC_P_AT_FROM_END(int i, double dg, double db);
double TCSC_P_AT_TO_END(int i, double dg, double db);
// Partials of the series-branch active power (plain line model) by e_i, f_i,
// e_k, f_k and (1, 2) the series susceptance: 1 and 3 at the to end, 2 and 4
// at the from end; 3 and 4 without increments.
void SERIES_DEV_PARTIALS_1(int i, double dg, double db, double& dei, double& dfi, double& dek, double& dfk,
                           double& dbs);
void SERIES_DEV_PARTIALS_2(int i, double dg, double db, double& dei, double& dfi, double& dek, double& dfk,
                           double& dbs);
void SERIES_DEV_PARTIALS_3(int i, double& dei, double& dfi, double& dek, double& dfk);
void SERIES_DEV_PARTIALS_4(int i, double& dei, double& dfi, double& dek, double& dfk);

}  // namespace kelvora
