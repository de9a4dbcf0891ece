#pragma once
// The group modes of the continuation: generation moves between the
// transfer groups G1, G2 and G3 along one search direction, and in modes 5
// and 7 the security of the point under one contingency is checked at
// regular distances to find where the path enters and leaves the secure
// region (the edges), by spacing, binary search and a backward search
// through the saved history points.
//
// The security check itself and the exchange with the master of an
// assessment live in higher layers and are installed as hooks; without an
// exchange hook the search runs alone (a local run, a test).

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvora {

inline constexpr int CPF_MODE_GROUP_TRANSFER = 4;
inline constexpr int CPF_MODE_STATIC_EDGE = 5;
inline constexpr int CPF_MODE_DYNAMIC_EDGE = 7;
bool CPF_IS_GROUP_MODE(int mode);

// Edge resolution and check spacing of a search, MW (set by every run).
extern double CPF_EDGE_TOL;
extern double CPF_CHECK_INTERVAL;
// Set when the search moved the point back to a saved one: the next
// prediction starts without the tangent of the point it left.
extern bool CPF_SEARCH_RESTARTED;

// Failure values of the indices of a point whose check did not solve.
inline constexpr double SECREG_THRM_FAILED = 1000.0;
inline constexpr double SECREG_VOLT_FAILED = 10.0;
inline constexpr int SECREG_RECORD_MAX = 100;

// One checked point of the search record.
struct SECREG_POINT {
  double DIST = 0.0;  // CPF_DIST of the point, MW
  double THRM = 0.0;  // thermal index, 100 at the limit
  double VOLT = 0.0;  // voltage index, 0 at the limit
  std::int32_t TIDX = 0;  // branch that sets THRM
  std::int32_t VIDX = 0;  // bus that sets VOLT
};

// Report codes sent to the master and limit kinds.
inline constexpr int SECREG_REPORT_PROGRESS = 0;
inline constexpr int SECREG_REPORT_NO_EDGE = 3;
inline constexpr int SECREG_LIMIT_SECURITY = 0;
inline constexpr int SECREG_LIMIT_GENERATION = 1;
inline constexpr int SECREG_LIMIT_NOSE = 2;
inline constexpr int SECREG_LIMIT_CONVERGENCE = 3;

// The state of one search (one direction and contingency).
struct SecregSearchState {
  int HIST = 5;         // slot (5..8) of the newest history point
  int EDGES = 0;        // edges found, 0..2
  bool SECURE = false;  // last check
  bool PREV_SECURE = false;
  bool BASE_SECURE = false;
  bool BINARY = false;
  double FRACTION = 0.5;
  double CHECK_DIST = 0.0;
  double HIST_DIST = 0.0;
  int STEPS = 0;        // converged steps since the last check
  int REPORT = 0;       // report code of the last exchange
  int LIMIT = 0;        // limit kind of the last edge
  int CTG = 0;          // the contingency checked
  std::vector<SECREG_POINT> RECORD;  // ascending DIST, at most 100
  // Edge results of the record (after the run).
  bool TH_FOUND = false, VV_FOUND = false;
  double TH_IN = 0.0, TH_OUT = 0.0, VV_IN = 0.0, VV_OUT = 0.0;
  std::int32_t TH_IN_EL = 0, TH_OUT_EL = 0, VV_IN_EL = 0, VV_OUT_EL = 0;
};
extern SecregSearchState SECREG_STATE;

// What the task gives the search: the contingency, the direction, and the
// operating-point result of the contingency as the master handed it on
// (the task's logical and integer parameters).
struct SecregTaskInputs {
  int ctg = 0;
  int direction = 1;
  bool check_base = true;    // the task still has to check the base point itself
  bool shared_secure = false;  // otherwise: the result handed on says it solved
  double thrm = 0.0, volt = 0.0;
  int tidx = 0, vidx = 0;
};
extern SecregTaskInputs SECREG_TASK;

// Installed from above.
struct SecregHooks {
  // Security of the present point under contingency ctg in mode 5 or 7;
  // base: the check of the base point. secure, the two indices and their
  // elements; a severe status ends the search. The present point is left as
  // it was found.
  std::function<void(int mode, int ctg, bool base, bool& secure, double& thrm, int& tidx, double& volt, int& vidx,
                     int& status)>
      check;
  // The report code and the limit kind to the master; stop true when the
  // master answers with a stop. point_kind 1: the result of the base check.
  std::function<void(int point_kind, bool& stop, int& status)> exchange;
};
extern SecregHooks SECREG_HOOKS;

// ------------------------------------------------------------ search routines
void SECREG_SEARCH_RESET(int ctg);
void SECREG_BASE_CHECK(int& status);
// The security search of one converged step (after it was committed);
// k the corrector's iteration count.
void SECREG_STEP(int k, int& status);
void SECREG_CHECK_POINT(int& status);
void SECREG_EDGE_SEARCH(double& fraction, int& status);
void SECREG_HISTORY_ADVANCE();
void SECREG_POINT_RECORD(double thrm, double volt, int tidx, int vidx);
void SECREG_END_SUMMARY();
void SECREG_EDGE_DISTANCES();
// Interpolated crossing distance at record point k (1-based).
double SECREG_THERMAL_CROSSING(int k);
double SECREG_VOLTAGE_CROSSING(int k);
// A progress exchange with the report code r: the master's stop ends the run.
void SECREG_EXCHANGE(int r, int& status, int point_kind = 0);
// The limit kind from the run's flags.
int SECREG_LIMIT_KIND();

}  // namespace kelvora
