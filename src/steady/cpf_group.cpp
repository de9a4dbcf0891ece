// Transfer groups and the fan of security-region search directions in the
// plane of the G1 and G2 generation totals.

#include "steady/cpf_group.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/status.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "steady/pfpart.h"

namespace kelvora {

std::array<GROUP_REC, GROUP_RECORDS + 1> GROUP{};
std::array<double, 3> GRPDELTPG1{};
std::array<double, 3> DPG{};
std::int32_t SECREG_NDIRECTIONS = 0;
std::vector<double> ANG;
double SECREG_DIST_TOL = 0.0;

namespace {

constexpr double kLimitTol = 0.0001;  // MW
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

bool valid_group(int g) { return g >= 1 && g <= GROUP_RECORDS; }

// The transfer group of bus i, 0 outside 1..3.
int group_of(int i) {
  const int g = BUS_GET_GROUP(i);
  return g >= 1 && g <= 3 ? g : 0;
}

// Whole degrees, halves away from zero.
double round_degrees(double a) { return a >= 0.0 ? std::trunc(a + 0.5) : std::trunc(a - 0.5); }

}  // namespace

std::int32_t SECREG_GET_NDIRECTIONS() { return SECREG_NDIRECTIONS; }
void SECREG_SET_NDIRECTIONS(std::int32_t n) { SECREG_NDIRECTIONS = n; }

void GROUP_FREE_FACTORS(int& status) {
  status = 0;
  std::vector<double>().swap(ANG);
  for (GROUP_REC& r : GROUP) {
    std::vector<double>().swap(r.KPG0);
    std::vector<double>().swap(r.KPC0);
    std::vector<double>().swap(r.KQC0);
  }
}

void GROUP_CLEAR_ALL(int& status) {
  GROUP_FREE_FACTORS(status);
  if (status != 0) return;
  for (GROUP_REC& r : GROUP) r = GROUP_REC{};
}

void GROUP_ALLOC_FACTORS(int& status) {
  GROUP_FREE_FACTORS(status);
  if (status != 0) return;
  const std::size_t n = SECREG_NDIRECTIONS > 0 ? static_cast<std::size_t>(SECREG_NDIRECTIONS) : 0;
  try {
    ANG.assign(n, 0.0);
    for (int g = 1; g <= GROUP_RECORDS; ++g) {
      GROUP_REC& r = GROUP[g];
      r.KPG0.assign(n, 0.0);
      r.KPC0.assign(n, 0.0);
      r.KQC0.assign(n, 0.0);
      r.NDIR = static_cast<std::int32_t>(n);
    }
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

// ------------------------------------------------------------ accessors

int GROUP_AREA_COUNT(int g) { return valid_group(g) ? GROUP[g].NLISTA : 0; }
int GROUP_ZONE_COUNT(int g) { return valid_group(g) ? GROUP[g].NLISTZ : 0; }
int GROUP_BUS_COUNT(int g) { return valid_group(g) ? GROUP[g].NLISTB : 0; }
int GROUP_AREA(int g, int k) { return valid_group(g) && k >= 1 && k <= GROUP_AREAS_MAX ? GROUP[g].LISTA[k - 1] : 0; }
int GROUP_ZONE(int g, int k) { return valid_group(g) && k >= 1 && k <= GROUP_ZONES_MAX ? GROUP[g].LISTZ[k - 1] : 0; }
EXTNUM GROUP_BUS(int g, int k) {
  return valid_group(g) && k >= 1 && k <= GROUP_BUSES_MAX ? GROUP[g].LISTB[k - 1] : EXTNUM{};
}
FText<10> GROUP_GET_NAME(int g) { return valid_group(g) ? GROUP[g].NAME : FText<10>(); }
double GROUP_GET_GEN_P(int g) { return g >= 1 && g <= 3 ? GROUP[g].PG : 0.0; }

bool GROUP_ANY_MEMBERS() {
  for (int g = 1; g <= 3; ++g) {
    const GROUP_REC& r = GROUP[g];
    if (r.NLISTA > 0 || r.NLISTZ > 0 || r.NLISTB > 0) return true;
  }
  return false;
}

// ------------------------------------------------------------ transfer computations

void GROUP_TOTAL_CAPACITY() {
  for (int g = 1; g <= 3; ++g) GROUP[g].PGMAX = GROUP[g].PGMIN = GROUP[g].PGREF = 0.0;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int g = group_of(i);
    if (g == 0) continue;
    double p = 0.0, pmax = 0.0, pmin = 0.0;
    GEN_CAPACITY_MW(i, p, pmax, pmin);
    GROUP[g].PGMAX += pmax;
    GROUP[g].PGREF += p;
  }
  for (int g = 1; g <= 3; ++g) GROUP[g].PG = GROUP[g].PGPREV = GROUP[g].PGREF;
}

void GROUP_SETUP_DIRECTION(int r, double& group_step, LOGICAL& use_pmin) {
  use_pmin = L_FALSE;
  group_step = 0.0;
  auto factor = [r](const std::vector<double>& v) {
    return r >= 1 && static_cast<std::size_t>(r) <= v.size() ? v[static_cast<std::size_t>(r - 1)] : 0.0;
  };
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int g = group_of(i);
    if (g == 0) continue;
    LOAD_SET_INCREMENT(i, factor(GROUP[g].KPC0), factor(GROUP[g].KQC0));
    GEN_SET_KPG_FROM_MARGIN(i, factor(GROUP[g].KPG0), L_FALSE);
  }
  GROUP_TOTAL_CAPACITY();

  auto sums = [] {
    std::array<double, 4> s{};
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      const int g = group_of(i);
      if (g > 0) s[static_cast<std::size_t>(g)] += GEN_GET_PART_FACTOR(i);
    }
    return s;
  };
  std::array<double, 4> s = sums();
  const double a1 = std::fabs(s[1]), a2 = std::fabs(s[2]);
  const double k1 = factor(GROUP[1].KPG0), k2 = factor(GROUP[2].KPG0);
  // The group with the larger sum gets +-0.5; the other stands to it as the
  // two groups' percentages of the direction do.
  if (a2 > a1 && a2 > 0.0) {
    const double f2 = 0.5 / a2;
    GEN_SCALE_KPG_GROUP(2, f2);
    if (a1 > 0.0) GEN_SCALE_KPG_GROUP(1, s[2] * f2 * k1 / (k2 * s[1]));
  } else if (a1 > 0.0) {
    const double f1 = 0.5 / a1;
    GEN_SCALE_KPG_GROUP(1, f1);
    if (a2 > 0.0) GEN_SCALE_KPG_GROUP(2, s[1] * f1 * k2 / (k1 * s[2]));
  }
  s = sums();
  for (int g = 1; g <= 3; ++g) GROUP[g].DKPG = s[static_cast<std::size_t>(g)];

  // G3 takes up what G1 and G2 give.
  const double f3 = GROUP[3].DKPG != 0.0 ? -(GROUP[1].DKPG + GROUP[2].DKPG) / GROUP[3].DKPG : 0.0;
  GROUP[3].DKPG *= f3;
  GEN_SCALE_KPG_GROUP(3, f3);

  double alpha = 1.0e12;
  for (int g = 1; g <= 3; ++g) {
    const GROUP_REC& q = GROUP[g];
    if (q.DKPG > 0.0) {
      alpha = std::min({alpha, (q.PGMAX - q.PGREF) / q.DKPG, 1.0e10});
    } else if (q.DKPG < 0.0) {
      alpha = std::min(alpha, (q.PGMIN - q.PGREF) / q.DKPG);
    }
  }
  const double along = std::hypot(alpha * GROUP[1].DKPG, alpha * GROUP[2].DKPG);
  const double diagonal = std::hypot(GROUP[1].PGMAX - GROUP[1].PGMIN, GROUP[2].PGMAX - GROUP[2].PGMIN);
  group_step = std::min(along, diagonal);
}

double GROUP_MAX_STEP_FRACTION(double dlambda) {
  GRPDELTPG1.fill(0.0);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int g = group_of(i);
    if (g == 0 || !GEN_P_INSIDE_RANGE(i, L_FALSE)) continue;
    GRPDELTPG1[static_cast<std::size_t>(g - 1)] += GEN_GET_PART_FACTOR(i);
  }
  double fraction = 1.0;
  for (int j = 1; j <= 3; ++j) {
    double& change = GRPDELTPG1[static_cast<std::size_t>(j - 1)];
    change = dlambda * change * SYSTEM_MVA_BASE;
    if (change == 0.0) continue;
    const GROUP_REC& q = GROUP[j];
    if (q.PG + change >= q.PGMAX) {
      fraction = std::min(fraction, (q.PGMAX - q.PG) / change);
    } else if (q.PG + change <= q.PGMIN) {
      fraction = std::min(fraction, (q.PGMIN - q.PG) / change);
    }
  }
  return fraction;
}

void GROUP_RETOTAL_CHECK(LOGICAL& limit) {
  for (int g = 1; g <= 3; ++g) {
    GROUP[g].PGPREV = GROUP[g].PG;
    GROUP[g].PG = 0.0;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int g = group_of(i);
    if (g > 0) GROUP[g].PG += GEN_GET_P(i) * SYSTEM_MVA_BASE;
  }
  limit = L_FALSE;
  for (int j = 1; j <= 3; ++j) {
    const GROUP_REC& q = GROUP[j];
    const double d = q.PG - q.PGPREV;
    DPG[static_cast<std::size_t>(j - 1)] = d;
    if ((d > 0.0 && q.PGMAX - q.PG < kLimitTol) || (d < 0.0 && q.PG - q.PGMIN < kLimitTol)) limit = L_TRUE;
  }
}

double SECREG_LAST_STEP_DIST() { return std::hypot(GROUP[1].PG - GROUP[1].PGPREV, GROUP[2].PG - GROUP[2].PGPREV); }

double SECREG_DIST_EDGE() { return std::hypot(GROUP[2].PG - GROUP[2].PGREF, GROUP[1].PG - GROUP[1].PGREF); }

double SECREG_STEP_TO_EDGE(double target) {
  const double d = SECREG_DIST_EDGE();
  if (target <= d) return 0.0;
  const double m = std::hypot(GROUP[1].DKPG, GROUP[2].DKPG) * SYSTEM_MVA_BASE;
  return m > 0.0 ? (target - d) / m : (target - d) * 1000.0;
}

void GROUP_REBUILD_LISTS() {
  for (int g = 1; g <= 3; ++g) {
    const GROUP_REC& r = GROUP[g];
    for (int k = 0; k < std::clamp(r.NLISTA, 0, GROUP_AREAS_MAX); ++k)
      if (r.LISTA[static_cast<std::size_t>(k)] != 0) AREA_SET_GROUP(r.LISTA[static_cast<std::size_t>(k)], g);
    for (int k = 0; k < std::clamp(r.NLISTZ, 0, GROUP_ZONES_MAX); ++k) {
      const int z = ZONE_INDEX_OF(r.LISTZ[static_cast<std::size_t>(k)]);
      if (z > 0) ZONE_SET_GROUP(z, g);
    }
    for (int k = 0; k < std::clamp(r.NLISTB, 0, GROUP_BUSES_MAX); ++k) {
      const int i = BUS_FIND_INDEX(r.LISTB[static_cast<std::size_t>(k)]);
      if (i > 0) BUS_SET_GROUP(i, g);
    }
  }
}

// ------------------------------------------------------------ search directions

void SECREG_BUILD_DIRECTIONS(int& status) {
  status = 0;
  GEN_RESPREAD_GROUP_BUSES();
  GROUP_TOTAL_CAPACITY();
  GROUP_ALLOC_FACTORS(status);
  if (status != 0) return;

  const GROUP_REC &g1 = GROUP[1], &g2 = GROUP[2], &g3 = GROUP[3];
  const double m1 = g1.PGMAX - g1.PGREF, m2 = g2.PGMAX - g2.PGREF, m3 = g3.PGMAX - g3.PGREF;
  const double l1 = std::max(g1.PGMIN, 0.95 * (g1.PGREF - m2 - m3));
  const double l2 = std::max(g2.PGMIN, 0.95 * (g2.PGREF - m1 - m3));
  const double w1 = g1.PGMAX - l1, w2 = g2.PGMAX - l2;
  SECREG_DIST_TOL = std::hypot(w1, w2) / 50.0;

  const int n = SECREG_NDIRECTIONS;
  const int q = n / 4;
  int k = 0;
  // One side of the box: q points from a corner, the running coordinate
  // moving by step; on the axis itself the angle is the side's own.
  auto side = [&](double d1, double d2, bool run_d1, double step, double on_axis) {
    for (int i = 1; i <= q; ++i) {
      const double running = run_d1 ? d1 : d2;
      ANG[static_cast<std::size_t>(k++)] =
          std::fabs(running) < kLimitTol ? on_axis : round_degrees(std::atan2(d1, d2) * kDegrees);
      (run_d1 ? d1 : d2) += step;
    }
  };
  if (q > 0) {
    side(m1, l2 - g2.PGREF, false, w2 / q, 90.0);
    side(m1, m2, true, -w1 / q, 0.0);
    side(l1 - g1.PGREF, m2, false, -w2 / q, -90.0);
    side(l1 - g1.PGREF, l2 - g2.PGREF, true, w1 / q, 180.0);
  }

  for (std::size_t d = 0; d < static_cast<std::size_t>(n > 0 ? n : 0); ++d) {
    const double theta = ANG[d] * kRadians;
    double f1 = std::sin(theta), f2 = std::cos(theta);
    if (std::fabs(f1) < 0.001) f1 = 0.0;
    if (std::fabs(f2) < 0.001) f2 = 0.0;
    GROUP[1].KPG0[d] = f1;
    GROUP[2].KPG0[d] = f2;
    GROUP[3].KPG0[d] = -(f1 + f2);
  }
}

}  // namespace kelvora
