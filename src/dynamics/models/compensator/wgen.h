#pragma once
// Wind generators: the WGEN table (one record per instance of the model
// WGEN01 on a bus), the turbine's power coefficient and the wind speed and
// pitch that start it at the power-flow point, and the model WGEN01 itself
// (pitch control, two-mass shaft, torque controller and a converter-fed
// generator that the network sees as a current source at its bus).

#include <cstdint>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/table.h"

namespace kelvora {

inline constexpr int WGEN_CAPACITY = 100;
inline constexpr int WGEN01_TYPE = 61;
inline constexpr int WGEN01_STATES = 14;

struct WGEN_REC {
  std::int32_t ID = 1;
  // Parameters, per unit on the generator's base Base unless stated.
  double Base = 33.0, Xll = 0.55, Tc = 0.02, Kvi = 15.0, Ipmx = 1.1, XQmax = 0.3, XQmin = -0.35, Kqi = 0.05;
  double T5 = 5.0, Tpc = 0.05, Pmax = 1.12, Pmin = 0.1, Pnom = 30.0, dPmax = 0.45, dPmin = -0.45;
  double Kpt = 3.0, Kit = 0.6, Kpc = 3.0, Kic = 30.0, Kpp = 150.0, Kip = 25.0, Tp = 0.3;
  double Tmax = 27.0, Tmin = 1.0, dTmax = 10.0, dTmin = -10.0;  // pitch, degrees
  double Ht = 3.82, Hg = 0.57, Dtg = 1.5, Ktg = 1.246, Wbase = 125.66, Kar = 0.00159, Kb = 56.6;
  // Set at initialisation and by the residual pass.
  double Vref = 0.0, Pref = 0.0, Vw = 14.0, Lambda = 0.0, Teta0 = 9.6, Pele = 0.0, Qele = 0.0;
  EXTNUM bus;
  std::int32_t type = WGEN01_TYPE;
  std::int32_t first = 0;
  std::int32_t states = WGEN01_STATES;
  std::int32_t bus_index = 0;
  std::int32_t din = 0;
};

extern Table<WGEN_REC> WGEN;  // fixed capacity WGEN_CAPACITY
extern WGEN_REC WGEN_TEMP;    // work record of reading and editing
extern WGEN_REC* WGEN_CUR;    // record being worked on

int WGEN_COUNT();
// The defaults into *WGEN_CUR.
void WGEN01_DEFAULTS();
// Appends WGEN_TEMP as the next instance and registers it (capacity message
// and 9500 when full, the bus-not-found warning when its bus is missing).
void WGEN_ADD(int states);
void WGEN_PLOT_LABEL(int i, std::string& text);
EXTNUM WGEN_GET_BUS(int i);
void WGEN_SET_ALL_OFF(LOGICAL v);
void WGEN_SET_OFF(int i, LOGICAL v);
void WGEN_IDS_AT_BUS(int bus_index, int& n, std::vector<int>& ids);
bool WGEN_AT_BUS(const EXTNUM& bus);

// The power coefficient Cp(theta, lambda), theta the pitch in degrees and
// lambda the tip-speed ratio, and its partial derivatives.
double WGEN_CP(double theta, double lambda);
double WGEN_CP_DLAMBDA(double theta, double lambda);
double WGEN_CP_DTHETA(double theta, double lambda);
// Newton solutions of Cp(theta, lambda)/lambda^3 = q for lambda (theta
// held) or for theta (lambda held, not below Tmin of *WGEN_CUR): 0 when
// converged, -1 after 60 iterations.
int WGEN_SOLVE_LAMBDA(double q, double theta, double& lambda);
int WGEN_SOLVE_PITCH(double q, double& theta, double lambda);
// Vw, Lambda and Teta0 of *WGEN_CUR that deliver p (pu on Base) at the
// speed w0; rated = Pnom / Base.
void WGEN_INIT_WIND_SPEED(double p, double w0, double rated);

void WGEN01_MODEL(int mode, int i, int& arg, int entry);

void WGEN_TABLE_CLEAR();
void WGEN_TABLE_SAVE();
void WGEN_TABLE_RESTORE();
void WGEN_TABLE_DROP_SAVED();
void WGEN_DIN_REMOVED(int entry);

}  // namespace kelvora
