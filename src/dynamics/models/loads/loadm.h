#pragma once
// Dynamic loads: the load-model records of the dynamic data file (LOADIN),
// the per-bus work records of one simulation run (LOADM) with their network
// terms, and the load events.
//
// A bus load is either a constant admittance stamped into the network matrix
// (model 0) or three active and three reactive components, each a
// coefficient times a power of the voltage magnitude, with a frequency
// factor; such a load enters the network solution as a current injection
// with its 2x2 current-voltage derivative block. Loads have no state
// variables and are not in the model registry: the passes call LOADM_MODEL
// directly.
//
// Each run starts from the load the power flow solved (LOAD's PCV, QCV at
// the bus voltage), copied into per-run totals that the induction motors
// take their shares from: the case's own load totals are never changed by a
// run.

#include <array>
#include <cstdint>

#include "core/extnum.h"
#include "core/table.h"

namespace kelvora {

// One load-model record: as read (LOADIN) or applied to a bus (LOADM).
struct LOADM_REC {
  EXTNUM bus;             // bus (type B), area number in the main word (type A)
  std::int32_t model = 0; // 1 or 2 as read; in LOADM 0 marks a constant admittance
  char type = 'B';        // 'S' system, 'A' area, 'B' or ' ' one bus
  std::array<double, 3> Kp{0.0, 0.0, 1.0};  // shares of the bus's P per component
  std::array<double, 3> Ep{0.0, 0.0, 0.0};  // voltage exponents of P
  std::array<double, 3> Kq{0.0, 0.0, 1.0};
  std::array<double, 3> Eq{0.0, 0.0, 0.0};
  double Kfp = 0.0, Kfq = 0.0;  // frequency coefficients
  // Run-time fields, set afresh at every build.
  double RAMPP = 0.0, RAMPQ = 0.0;
  std::array<double, 3> PCOMP{}, QCOMP{};    // component coefficients at 1 pu, present
  std::array<double, 3> PCOMP0{}, QCOMP0{};  // their references
  double GADM = 0.0, BADM = 0.0, GADM0 = 0.0, BADM0 = 0.0;
  double RAMPEND = 0.0;
};

// ------------------------------------------------------------ input records
extern Table<LOADM_REC> LOADIN;  // 1..LOADIN_COUNT in use; grows when full
extern int LOADIN_COUNT;
extern LOADM_REC LOADIN_STAGE;

void LOADIN_ALLOC(int& status);  // 0, 9000, 9001
void LOADIN_FREE(int& status);   // 0, 9001
// Reads the load section of the dynamic data file up to its "-999" line;
// status 6000 when a line was refused for a value no run can use (reading
// goes on past it).
void LOADM_READ_SECTION(int& status);
// Appends a copy of every bus record of a bus to the buses that share its
// main number and carry load units.
void LOADIN_REPLICATE_SAME_NUMBER();
// Appends, for every bus record of `from`, a copy for `to` (bus split).
void LOADIN_COPY_BUS(const EXTNUM& from, const EXTNUM& to);
// Around the governor test: keep the load data, put one constant-power
// system record in their place, and give them back.
void LOADIN_SAVE_FOR_TEST(int& status);
void LOADIN_SET_TEST_RECORD();
void LOADIN_RESTORE_AFTER_TEST(int& status);
// Whole copy kept with the case backup and given back with the case
// restore: a case read releases the table, and the records name the
// buses of the case they came with. A restore without a kept copy does
// nothing. Statuses 0, 9000.
void LOADIN_BACKUP(int& status);
void LOADIN_RESTORE_BACKUP(int& status);
// The all-or-nothing read of the dynamic data file.
void LOADIN_TABLE_CLEAR();
void LOADIN_TABLE_SAVE();
void LOADIN_TABLE_RESTORE();
void LOADIN_TABLE_DROP_SAVED();

// ------------------------------------------------------------ work records
extern Table<LOADM_REC> LOADM;  // one record per bus while a run is set up
extern double LOADM_VMIN, LOADM_VMAX, LOADM_VMIN_SAVED, LOADM_VMAX_SAVED;

// Mode codes of LOADM_MODEL beyond the common protocol.
inline constexpr int LOADM_MODE_ADMITTANCE = 13;
inline constexpr int LOADM_MODE_SHED = 14;
inline constexpr int LOADM_MODE_RAMP_SET = 15;
inline constexpr int LOADM_MODE_RAMP_STEP = 16;
inline constexpr int LOADM_MODE_RESTORE = 17;
inline constexpr int LOADM_MODE_STEP = 25;

// Location types of the scoped load events.
inline constexpr int LOADM_AT_SYSTEM = 0;
inline constexpr int LOADM_AT_AREA = 1;
inline constexpr int LOADM_AT_ZONE = 2;
inline constexpr int LOADM_AT_BUS = 3;

void LOADM_ALLOC(int& status);  // 0, 9000, 9001
void LOADM_FREE(int& status);   // 0, 9001
bool LOADM_ACTIVE();            // LOADM is allocated for the present buses

// Every mode of the load model:
//  1/-2  parse the line buffer (DYN_EDIT_LINE) and append a record; n = status
//  -1/-3 format record sel for the editor / write it; n = status
//  3     build the work records (n = 0 from LOADIN, n != 0 from the static load law)
//  2     device derivative block of every bus;  4  load current of every bus
//  18    sel = 4 and the titles of bus plot variables 3 and 4
//  13-17, 25  load events (n location, sel location type, x1..x3 values)
void LOADM_MODEL(int mode, int& n, int& sel, double& x1, double& x2, double& x3);
// Convenience for callers that pass values.
void LOADM_CALL(int mode, int n = 0, int sel = 0, double x1 = 0.0, double x2 = 0.0, double x3 = 0.0);

// The load each run starts from: the power flow's load of the bus, less
// what the induction motors took over in this run.
void LOADM_RUN_START();
double LOADM_RUN_P(int bus);
double LOADM_RUN_Q(int bus);
// Takes fraction s of the bus's run load P and returns it.
double LOADM_TAKE_SHARE_P(int bus, double s);
void LOADM_SUBTRACT_Q(int bus, double q);

double LOADM_COMP_P(int bus, int k, double v);
double LOADM_COMP_Q(int bus, int k, double v);
double LOADM_VC(double v);  // v held between the limits
// Consumed P, and Q with the sign of an injection, at the present voltage.
double LOADM_BUS_P(int bus);
double LOADM_BUS_Q(int bus);
// Derivative block of one component, times V^2 (the caller divides).
void LOADM_NORTON_BLOCK(int bus, double v, double ep, double eq, double p, double q, double& gg1, double& gg2,
                        double& bb1, double& bb2);
void LOADM_VLIMITS_RESTORE();
// Bus plot variables 3 (Pc) and 4 (Qc); 0 for any other.
double LOADM_PLOT_VALUE(int bus, int variable);

// The fixed parts of the bus loads as shunts of the simulation network.
void LOAD_FIXED_TO_NETWORK();

}  // namespace kelvora
