#pragma once
// Transfer groups G1, G2 and G3 (and a fourth record that never gets
// members): named sets of areas, zones and buses whose generation moves as
// one quantity along the directions of the security-region searches. The
// element records carry the membership (a group number per bus, area and
// zone); these records carry the lists that define it, the group totals of
// the present search, and the per-direction participation percentages.

#include <array>
#include <cstdint>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"

namespace kelvora {

inline constexpr int GROUP_RECORDS = 4;
inline constexpr int GROUP_AREAS_MAX = 20;
inline constexpr int GROUP_ZONES_MAX = 50;
inline constexpr int GROUP_BUSES_MAX = 100;

struct GROUP_REC {
  std::int32_t NLISTA = 0;
  std::array<std::int32_t, GROUP_AREAS_MAX> LISTA{};  // area numbers
  std::int32_t NLISTZ = 0;
  std::array<std::int32_t, GROUP_ZONES_MAX> LISTZ{};  // zone numbers
  std::int32_t NLISTB = 0;
  std::int32_t NDIR = 0;  // length of the factor arrays
  double PGMAX = 0.0;     // MW
  double PGMIN = 0.0;     // MW, always 0
  double PG = 0.0;        // MW
  double PGPREV = 0.0;    // MW, before the last re-total
  double PGREF = 0.0;     // MW, when the present direction was set up
  double DKPG = 0.0;      // sum of the participation factors along the present direction
  std::array<EXTNUM, GROUP_BUSES_MAX> LISTB{};
  FText<10> NAME;
  // Per direction k (element k - 1): signed percentages of each generator's
  // margin, and the active and reactive load growth in percent.
  std::vector<double> KPG0, KPC0, KQC0;
};

// Records 1..4 (element 0 unused).
extern std::array<GROUP_REC, GROUP_RECORDS + 1> GROUP;
// Each group's MW change for the step under test, and each group's change at
// the last re-total (groups 1..3 at elements 0..2).
extern std::array<double, 3> GRPDELTPG1;
extern std::array<double, 3> DPG;

// ------------------------------------------------------------ search directions
// Number of directions of the security-region searches (0 until the
// assessment options set it), the direction angles in whole degrees
// (element k - 1 for direction k) and the distance tolerance of the edges.
extern std::int32_t SECREG_NDIRECTIONS;
// The most directions a run may ask for: they lie at whole degrees, so more
// would only repeat angles. The region curves are sized for it.
inline constexpr std::int32_t SECREG_MAX_DIRECTIONS = 360;
extern std::vector<double> ANG;
extern double SECREG_DIST_TOL;
std::int32_t SECREG_GET_NDIRECTIONS();
void SECREG_SET_NDIRECTIONS(std::int32_t n);

// Releases ANG and the factor arrays of the four groups (status 0).
void GROUP_FREE_FACTORS(int& status);
// Releases the factor arrays and empties the four groups (status 0).
void GROUP_CLEAR_ALL(int& status);
// ANG and the factor arrays of all four groups re-made with
// SECREG_NDIRECTIONS elements (none when it is not positive), all 0; NDIR set.
// Status 9000 when the storage cannot be had.
void GROUP_ALLOC_FACTORS(int& status);

// ------------------------------------------------------------ accessors (group 1..4)
int GROUP_AREA_COUNT(int g);
int GROUP_ZONE_COUNT(int g);
int GROUP_BUS_COUNT(int g);
int GROUP_AREA(int g, int k);
int GROUP_ZONE(int g, int k);
EXTNUM GROUP_BUS(int g, int k);
FText<10> GROUP_GET_NAME(int g);
// PG of groups 1..3, 0 for group 4.
double GROUP_GET_GEN_P(int g);
// Some group 1..3 has an area, a zone or a bus.
bool GROUP_ANY_MEMBERS();

// ------------------------------------------------------------ transfer computations
// PGMAX, PGMIN (0), PGREF, PG and PGPREV of groups 1..3 from their buses.
void GROUP_TOTAL_CAPACITY();
// Sets up direction r (1..NDIR): load increments and participation factors
// of the grouped buses, G1 and G2 normalised, G3 balancing. Returns the
// distance in MW in the G1-G2 plane to the first group limit (capped by the
// capacity diagonal); use_pmin is set false.
void GROUP_SETUP_DIRECTION(int r, double& group_step, LOGICAL& use_pmin);
// The fraction (at most 1, not clipped below) of a change dlambda of the
// load-growth parameter that keeps every group within its bounds.
double GROUP_MAX_STEP_FRACTION(double dlambda);
// Re-totals PG of every group; limit true when a group reached a bound in
// the direction of its change.
void GROUP_RETOTAL_CHECK(LOGICAL& limit);
double SECREG_LAST_STEP_DIST();
double SECREG_DIST_EDGE();
double SECREG_STEP_TO_EDGE(double target);
// The group numbers of groups 1..3 written into the areas, zones and buses
// of their lists (later groups win); nothing is cleared first.
void GROUP_REBUILD_LISTS();
inline void GROUP_APPLY_MEMBERS() { GROUP_REBUILD_LISTS(); }

// The fan of search directions round the box of the G1-G2 plane: ANG, the
// per-direction factors, SECREG_DIST_TOL. Status of GROUP_ALLOC_FACTORS.
void SECREG_BUILD_DIRECTIONS(int& status);

}  // namespace kelvora
