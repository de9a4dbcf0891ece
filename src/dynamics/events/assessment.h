#pragma once
// Voltage criteria watched while a run goes on, and the indices that condense
// a finished run of a dynamic contingency into its record of the contingency
// table: most loaded branches, voltage drops and shortfalls, the final angle
// spread of three machines, rotor-angle stability margins and the buses that
// violated a voltage criterion.

#include <vector>

namespace kelvora {

// Per-bus record of the four voltage criteria during one run.
struct CRTRBUSVIOL_REC {
  double tl_time = 0.0, tl_accum = 0.0;  // timed low: first violation, time below the limit
  bool tl = false;
  double th_time = 0.0, th_accum = 0.0;  // timed high
  bool th = false;
  double il_time = 0.0;  // instantaneous low
  bool il = false;
  double ih_time = 0.0;  // instantaneous high
  bool ih = false;
};
// Index = internal bus index (0 unused).
extern std::vector<CRTRBUSVIOL_REC> CRTRBUSVIOL;

// Status 0, or 9000 when the table cannot be had.
void TDS_VIOL_ALLOC(int& status);
void TDS_VIOL_FREE(int& status);
void TDS_MONITOR_SETTINGS_SAVE();
void TDS_MONITOR_SETTINGS_RESTORE();
void TDS_VIOL_SET_ALL_CRITERIA(bool on);

// The checks at the point just computed (time t + h).
void TDS_CHECK_VOLT_CRIT_A(double t, double h);  // instantaneous high
void TDS_CHECK_VOLT_CRIT_B(double t, double h);  // instantaneous low
void TDS_CHECK_VOLT_CRIT_C(double t, double h);  // timed high
void TDS_CHECK_VOLT_CRIT_D(double t, double h);  // timed low
// What the run loop does after each accepted step of length h, before the
// time advances: the voltage criteria, once every contingency event has been
// applied.
void TDS_MONITOR_STEP(double h);
// Clears the run's final-angle record at the start of a run.
void TDS_MONITOR_RESET();

// The run ended normally (end time, asymptotic stability) and settled.
bool TDS_RUN_CONVERGED();

// The assessment of contingency k after its run. Outputs: the largest
// loading and its branch, the largest shortfall and its bus. status comes in
// as the run loop's: a run that ended on a non-number (TDS_NAN_IN_DY or
// TDS_NAN_IN_DV) keeps it and gets no bus-violation lists.
void TDS_ASSESS_CASE(int k, double& loading, int& branch, double& shortfall, int& bus, int& status);
void TDS_ASSESS_THERMAL(int k, double& loading, int& branch);
void TDS_ASSESS_SDBUS(int k);
void TDS_ASSESS_SVBUS(int k, double& shortfall, int& bus);
void TDS_ASSESS_ANGLE_SPREAD();
void TDS_ASSESS_MARGINS(int k, int term_code, int& status);
void TDS_ASSESS_BUS_VIOL(int k, int& status);

}  // namespace kelvora
