// Participation factors, MW placement within generator margins and the
// distributed-slack step.

#include "steady/pfpart.h"

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/table.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/topology/island.h"
#include "network/load/load.h"
#include "network/bus/swing.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace kpg {
std::array<double, 3> RES{};
std::array<double, 3> TOTKPG{};
}  // namespace kpg

namespace {

constexpr int kMaxPasses = 31;

bool has_units(int i) { return GEN[i].LIST > 0; }
double lower_limit(int i, LOGICAL use_pmin) { return IS_TRUE(use_pmin) ? GEN[i].PMIN : 0.0; }

// Limit check of the redefinition: a generator that would cross a limit takes
// what brings it to the limit; below 1e-6 it is put on the limit.
void redefine_check(int i, double lambda, double k, double a, double& r, double& t, LOGICAL use_pmin) {
  GEN_REC& g = GEN[i];
  const double s = lambda * k;
  const double low = lower_limit(i, use_pmin);
  bool cut = false;
  double bound = 0.0;
  if (s >= 0.0) {
    cut = g.PG + s > g.PMAX;
    bound = g.PMAX;
  } else {
    cut = !(g.PG + s >= low);
    bound = low;
  }
  if (!cut) {
    g.KPG += a;
    t += g.KPG;
    return;
  }
  double f = (bound - g.PG) / lambda;
  if (std::fabs(f) < 1e-6) {
    f = 0.0;
    g.PG = bound;
  }
  r += k - f;
  g.KPG = f;
}

// Limit check of the prediction: Pmax first whatever the sign; PG never moves.
void predict_check(int i, double lambda, double k, double a, double& r, double& t, LOGICAL use_pmin) {
  GEN_REC& g = GEN[i];
  const double s = lambda * k;
  const double low = lower_limit(i, use_pmin);
  if (g.PG + s > g.PMAX) {
    double f = (g.PMAX - g.PG) / lambda;
    if (f < 0.0001) f = 0.0;
    r += k - f;
    g.KPG = f;
  } else if (g.PG + s >= low) {
    g.KPG += a;
    t += g.KPG;
  } else {
    double f = (low - g.PG) / lambda;
    if (f > 0.0001) f = 0.0;
    r += k - f;
    g.KPG = f;
  }
}

// Free: the generator can still move in the direction of its share of the
// step (up to Pmax when lambda x KPG > 0, down to the lower limit when it is
// below 0). Testing the direction rather than the sign of KPG alone keeps a
// falling step (negative lambda) from counting a generator at its lower limit
// as free, which would hand it shares it gives back in every pass and leave
// the factors summing to more than they did.
bool is_free(int i, double lambda, LOGICAL use_pmin) {
  const GEN_REC& g = GEN[i];
  const double s = lambda * g.KPG;
  if (s > 0.0) return g.PMAX - g.PG - s > 0.0001;
  if (s < 0.0) return lower_limit(i, use_pmin) - g.PG - s < -0.0001;
  return false;
}

}  // namespace

// ============================================================ participation factors

void KPG_REDEFINE(double lambda, LOGICAL& changed, LOGICAL use_pmin) {
  changed = L_FALSE;
  if (std::fabs(lambda) < 1e-8) {
    MSG_LINE("Info(Gen): Lambda too small in redefining KPgs");
    return;
  }
  kpg::RES.fill(0.0);
  kpg::TOTKPG.fill(0.0);
  const int n = BUS_COUNT();
  auto group_of = [](int i) { return BUS_GET_GROUP(i); };

  // ---- first pass: cut the generators that would cross a limit
  for (int i = 1; i <= n; ++i) {
    const int g = group_of(i);
    if (!has_units(i) || g < 1 || g > 3 || GEN[i].KPG == 0.0) continue;
    redefine_check(i, lambda, GEN[i].KPG, 0.0, kpg::RES[g - 1], kpg::TOTKPG[g - 1], use_pmin);
  }
  for (int g = 1; g <= 3; ++g) {
    if (std::fabs(kpg::RES[g - 1]) > 0.001) changed = L_TRUE;
  }

  // ---- hand what was cut to the free generators of the group
  for (int g = 1; g <= 3; ++g) {
    double t = kpg::TOTKPG[g - 1];
    double r = kpg::RES[g - 1];
    if (std::fabs(r) <= 0.001) continue;
    for (int pass = 1;; ++pass) {
      if (std::fabs(t) < 1e-10) {
        MSG_LINE("Error(Gen): Lack of partic. factor in redefining KPgs");
        changed = L_FALSE;
        break;
      }
      double r2 = 0.0, t2 = 0.0;
      for (int i = 1; i <= n; ++i) {
        if (!has_units(i) || group_of(i) != g || !is_free(i, lambda, use_pmin)) continue;
        const double a = r * GEN[i].KPG / t;
        const double k = GEN[i].KPG + a;
        if (k != 0.0) redefine_check(i, lambda, k, a, r2, t2, use_pmin);
      }
      r = r2;
      t = t2;
      if (pass >= kMaxPasses) {
        MSG_LINE("Error(Gen): Max iteration exceeded in redefining KPgs");
        break;
      }
      if (std::fabs(r) <= 0.001) break;
    }
  }
}

void KPG_PREDICT_LIMITS(int island, double lambda, LOGICAL& changed, LOGICAL use_pmin) {
  changed = L_FALSE;
  if (std::fabs(lambda) < 1e-8) {
    MSG_LINE("Info(Gen): Lambda too small in redefining KPgs");
    return;
  }
  const int n = BUS_COUNT();
  const int code = 3 * island;
  double r = 0.0, t = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (!has_units(i) || BUS_GET_ISLAND_CODE(i) != code || GEN[i].KPG == 0.0) continue;
    predict_check(i, lambda, GEN[i].KPG, 0.0, r, t, use_pmin);
  }
  changed = TO_LOGICAL(std::fabs(lambda * r) > 0.001);
  if (!IS_TRUE(changed)) return;
  for (int pass = 1;; ++pass) {
    if (std::fabs(t) < 1e-7) {
      MSG_LINE("Info(Gen): Prediction of generators at capacity limit");
      return;
    }
    double r2 = 0.0, t2 = 0.0;
    for (int i = 1; i <= n; ++i) {
      if (BUS_GET_ISLAND_CODE(i) != code) continue;
      const double a = r * GEN[i].KPG / t;
      const double k = GEN[i].KPG + a;
      if (k != 0.0) predict_check(i, lambda, k, a, r2, t2, use_pmin);
    }
    if (pass >= kMaxPasses) {
      MSG_LINE("Error(Gen): Max iteration exceeded in redefining KPgs");
      return;
    }
    if (std::fabs(lambda * r2) <= 0.001) return;
    r = r2;
    t = t2;
  }
}

double KPG_MAX_STEP_FRACTION(int island, double dp, LOGICAL use_pmin) {
  const int n = BUS_COUNT();
  const int code = 3 * island;
  double d = 0.0, up = 0.0, down = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (BUS_GET_ISLAND_CODE(i) != code || GEN[i].KPG == 0.0) continue;
    const GEN_REC& g = GEN[i];
    d += g.KPG * dp;
    up += g.PMAX - g.PG;
    down += IS_TRUE(use_pmin) ? g.PG - g.PMIN : g.PG;
  }
  double fraction = 1.0;
  if (d > 0.0) {
    fraction = up >= d ? 1.0 : up / d;
  } else if (d < 0.0) {
    fraction = -d <= down ? 1.0 : down / (-d);
  }
  return fraction < 0.0 ? 0.0 : fraction;
}

double GEN_GET_PART_FACTOR(int bus) { return GEN[bus].KPG; }
int GEN_FIRST_UNIT(int bus) { return GEN[bus].LIST; }
double GEN_GET_VCTRL_PART(int bus) { return GEN[bus].VCPART; }

// ============================================================ MW placement

void GEN_MW_MARGIN(int bus, double& change, int mode, int& status) {
  const int n = BUS_COUNT();
  Table<double> MARG;
  if (!MARG.allocate(n, 0.0)) {
    status = status::ALLOC_FAILED;
    return;
  }
  status = status::OK;
  if (mode != 1 && mode != 2) {
    status = GEN_MW_MARGIN_BAD_MODE;
    return;
  }
  if (bus < 1 || bus > n) return;  // no such bus: nothing can be placed

  // ---- participants and their margins in the direction of the change
  const int area = BUS[bus].AREA;
  const int code = BUS[bus].ISLAND;
  double sum_pmax = 0.0, sum_marg = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (mode == 1 && BUS[i].AREA != area) continue;
    if (BUS[i].ISLAND != code || GEN[i].LIST <= 0 || GEN[i].PG <= 0.0) continue;
    if (BUS[i].TB != 2 && BUS[i].TB != 3) continue;
    sum_pmax += GEN[i].PMAX;
    MARG[i] = change > 0.0 ? GEN[i].PMAX - GEN[i].PG : GEN[i].PG;
    sum_marg += MARG[i];
  }

  // ---- a change beyond the total margin puts everyone on the limit
  if (std::fabs(change) >= std::fabs(sum_marg)) {
    for (int i = 1; i <= n; ++i) {
      if (MARG[i] <= 0.0) continue;
      GEN[i].PG = change > 0.0 ? GEN[i].PMAX : GEN[i].PMIN;
    }
    change = change > 0.0 ? change - sum_marg : change + sum_marg;
    return;
  }

  // ---- passes: shares by Pmax, capped at each margin. With no Pmax to share
  // by, or a pass that places nothing, the rest stays unplaced.
  if (sum_pmax <= 0.0) return;
  const double sign = change > 0.0 ? 1.0 : -1.0;
  while (change * sign > 0.0) {
    double rest = change;
    for (int i = 1; i <= n; ++i) {
      if (MARG[i] <= 0.0) continue;
      const double share = change * GEN[i].PMAX / sum_pmax;
      if (share * sign >= MARG[i]) {
        GEN[i].PG = sign > 0.0 ? GEN[i].PMAX : GEN[i].PMIN;
        rest -= sign * MARG[i];
        MARG[i] = 0.0;
      } else {
        GEN[i].PG += share;
        rest -= share;
        MARG[i] -= sign * share;
      }
    }
    if (rest == change) break;
    change = std::fabs(rest) >= 0.001 ? rest : 0.0;
  }
}

void GEN_MW_MARGIN_ENTRY(int bus, double& change, int mode, int& status) { GEN_MW_MARGIN(bus, change, mode, status); }

void PF_SWING_MW_REDISTRIBUTE(int& status) {
  const int count = SWINGLIST.count();
  const int n = BUS_COUNT();
  // Swing buses have no power equation: what they lack is not a mismatch.
  std::vector<char> swing(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 1; j <= count; ++j) {
    const int k = SWINGLIST[j].BUS;
    if (k >= 1 && k <= n) swing[static_cast<std::size_t>(k)] = 1;
  }
  for (int j = 1; j <= count; ++j) {
    const int k = SWINGLIST[j].BUS;
    if (k < 1 || k > n) continue;
    // The swing's balance at this iterate, plus what the other buses of its
    // island still lack: what the network draws there now, the swing must
    // deliver once they are served. From a flat start the balance alone can
    // point the wrong way (the other buses have not yet taken their load).
    double lacking = 0.0;
    const int island = BUS[k].ISLAND;
    for (int i = 1; i <= n; ++i) {
      if (swing[static_cast<std::size_t>(i)] != 0 || BUS[i].ISLAND != island || !IS_TRUE(BUS[i].STATUS)) continue;
      lacking -= PF_BUS_P_MISMATCH(i);
    }
    GEN[k].PG = BUS[k].PCALC + BUS_GET_P_SCHED(k) + LOAD[k].PCV - LOAD[k].PEQ + lacking;
    double d = GEN[k].PG - SWINGLIST[j].PG;
    if (std::fabs(d) > 0.1) GEN_MW_MARGIN(k, d, 2, status);
  }
}

}  // namespace kelvora
