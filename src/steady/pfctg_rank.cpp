// Ranking of a converged contingency: the ten worst monitored buses or
// branches of five kinds, measured against the limits and against the
// pre-contingency operating point in slot 2.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/sort.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/op_point.h"
#include "steady/pfctg.h"
#include "steady/pf_newton.h"
#include "steady/pfctg_internal.h"
#include "steady/pfctg_solve.h"

namespace kelvora {

namespace {

constexpr int kPreSlot = 2;

struct Ranking {
  std::array<double, PFCTG_REP_COUNT> value{};
  std::array<std::int32_t, PFCTG_REP_COUNT> index{};
  int n = 0;

  void start(int length, double v) {
    n = length;
    value.fill(v);
    index.fill(0);
  }
  // Most values of a large network fall below the last kept one: the test
  // of the insertion itself, made here without the call.
  void offer(double v, int i) {
    if (n > 0 && v > value[static_cast<std::size_t>(n - 1)]) {
      SORTED_INSERT_DESC(n, std::span<double>(value.data(), n), v, std::span<std::int32_t>(index.data(), n), i);
    }
  }
  // Entries stored while j <= n, the entry names an element and keep holds.
  template <class Keep>
  int stored(Keep keep) const {
    int j = 0;
    while (j < n && index[static_cast<std::size_t>(j)] > 0 && keep(value[static_cast<std::size_t>(j)])) ++j;
    return j;
  }
};

EXTNUM bus_number(int i) { return BUS[i].NUM; }

// The monitored branches as the loading needs them, and the monitored
// buses in index order, each with its voltage in the run's copy of the
// pre-contingency point where there is one: the ranking reads them side by
// side instead of a slot record a bus.
struct PlanBus {
  int bus = 0;
  double pre_um = 0.0;
};
bool g_plan_on = false;
bool g_plan_built = false;
std::vector<BranchLoadingAsk> g_plan;
std::vector<PlanBus> g_plan_buses;
int g_plan_bus_count = 0;  // BUS_COUNT() when the buses were listed
bool g_plan_pre = false;   // pre_um taken from the run's copy (which a new run's plan follows)

// The branch ranking of the plan's loadings at the end of the last
// solution, while valid: made in the walk that puts the flows in the slot,
// which leaves out the loadings the ranking would not take.
Ranking g_kept;
bool g_kept_valid = false;

void start_branch_ranking(Ranking& rk) { rk.start(std::min(PFCTG_REP_COUNT, BRANCH_COUNT), 0.0); }

// The plan's loadings offered in its order. A loading enters only above the
// last entry kept (offer): that entry is the floor below which none is
// needed.
class RankingSink final : public BranchLoadingSink {
 public:
  explicit RankingSink(Ranking& rk) : rk_(rk) {}
  double take(std::size_t j, double v) override {
    rk_.offer(v, g_plan[j].branch);
    return floor();
  }
  double floor() const { return rk_.n > 0 ? rk_.value[static_cast<std::size_t>(rk_.n - 1)] : 0.0; }

 private:
  Ranking& rk_;
};

bool keep_loadings(int slot) {
  g_kept_valid = false;
  if (!g_plan_built) return false;
  start_branch_ranking(g_kept);
  RankingSink sink(g_kept);
  BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(slot, g_plan, sink, sink.floor());
  g_kept_valid = true;
  return true;
}

void build_plan() {
  g_plan.clear();
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    if (!BRANCH_IS_MONITORED(b)) continue;
    const BRANCH_REC& r = BRANCH[b];
    g_plan.push_back({b, BUS_FIND_INDEX(r.FROMBUS), BUS_FIND_INDEX(r.TOBUS), BRANCH_RATING(b)});
  }
  g_plan_buses.clear();
  g_plan_bus_count = BUS_COUNT();
  const NetworkPointCopy* pre = pfctg_detail::base_point(kPreSlot);
  g_plan_pre = pre != nullptr;
  for (int i = 1; i <= g_plan_bus_count; ++i) {
    if (BUS_IS_MONITORED(i)) g_plan_buses.push_back({i, g_plan_pre ? pre->bus.bus[static_cast<std::size_t>(i - 1)].UM : 0.0});
  }
  g_plan_built = true;
}

// f(i, pre_um) for every monitored bus, in index order: from the plan within
// a run, with the bus's voltage in the run's copy of the pre-contingency
// point (nullptr where the plan has none).
template <class F>
void for_each_monitored_bus(F&& f) {
  if (g_plan_on) {
    if (!g_plan_built) build_plan();
    if (g_plan_bus_count == BUS_COUNT()) {
      for (const PlanBus& b : g_plan_buses) f(b.bus, g_plan_pre ? &b.pre_um : nullptr);
      return;
    }
  }
  const int n = BUS_COUNT();
  for (int i = 1; i <= n; ++i) {
    if (BUS_IS_MONITORED(i)) f(i, nullptr);
  }
}

}  // namespace

namespace pfctg_detail {

void rank_plan_begin() {
  g_plan_on = true;
  g_plan_built = false;
  g_plan.clear();
  g_plan_buses.clear();
  g_kept_valid = false;
  PF_FINISH_HOOK = keep_loadings;
}

void rank_plan_end() {
  g_plan_on = false;
  g_plan_built = false;
  g_plan.clear();
  g_plan_buses.clear();
  g_kept_valid = false;
  if (PF_FINISH_HOOK == keep_loadings) PF_FINISH_HOOK = nullptr;
}

void rank_kept_drop() { g_kept_valid = false; }

}  // namespace pfctg_detail

void PFCTG_RANK_RESULTS(int k, double& loading, int& branch, double& margin, int& bus) {
  PFCTG_REC& r = PFCTG[k];
  const int nbus = BUS_COUNT();
  const int nb = std::min(PFCTG_REP_COUNT, nbus);
  auto any = [](double) { return true; };
  auto positive = [](double v) { return v > 0.0; };

  // The four bus rankings in one walk over the buses.
  Ranking dv, over, under, dqg;
  dv.start(nb, 0.0);
  over.start(nb, 0.0);
  under.start(nb, -10.0);
  dqg.start(nb, -10000.0);
  // Within a run the pre-contingency point is read from the run's copy of
  // it, side by side, instead of from the slot's stride through the tables.
  const NetworkPointCopy* pre = pfctg_detail::base_point(kPreSlot);
  const BusSlot* pre_bus = pre != nullptr ? pre->bus.bus.data() : nullptr;
  const double* pre_gen = pre != nullptr && pre->gen_buses >= nbus ? pre->gen.data() : nullptr;
  // The monitored buses come from the run's plan, listed with its branches.
  constexpr int kGenAhead = 12;
  const int gens = std::min(nbus, GEN.capacity());
  for_each_monitored_bus([&](int i, const double* pre_um) {
    const auto at = static_cast<std::size_t>(i - 1);
    // The three lines of the bus record and the generator line the walk
    // reads, a few buses on: it comes after the solution's walks over other
    // tables, which leave little of these in the nearer caches.
    BUS_WALK_PREFETCH(i, &BusRecord::UM);
    BUS_WALK_PREFETCH(i, &BusRecord::TB);
    BUS_WALK_PREFETCH(i, &BusRecord::VMIN);
    if (i + kGenAhead <= gens) __builtin_prefetch(&GEN[i + kGenAhead].QG);
    // 1. voltage change since the pre-contingency state
    if (pre_bus != nullptr) {
      dv.offer(std::fabs(BUS[i].UM - (pre_um != nullptr ? *pre_um : pre_bus[at].UM)), i);
    } else {
      dv.offer(std::fabs(BUS_VOLT_CHANGE_SINCE_SLOT(i, kPreSlot)), i);
    }
    // 2. over-voltage
    over.offer(BUS[i].UM - BUS[i].VMAX, i);
    // 3. under-voltage; the first entry exists whenever a bus is monitored
    under.offer(BUS[i].VMIN - BUS[i].UM, i);
    // 4. reactive-generation change at PV and swing buses, signed
    if (BUS_IS_PV_OR_SWING(i)) {
      dqg.offer(pre_gen != nullptr ? (GEN[i].QG - pre_gen[3 * at + 1]) * SYSTEM_MVA_BASE : BUS_GEN_Q_CHANGE(i), i);
    }
  });
  r.NDV = dv.stored(any);
  for (int j = 0; j < r.NDV; ++j) {
    r.REP[static_cast<std::size_t>(j)].DV = dv.value[static_cast<std::size_t>(j)];
    r.REP[static_cast<std::size_t>(j)].BUSDV = bus_number(dv.index[static_cast<std::size_t>(j)]);
  }
  r.NVHIGH = over.stored(positive);
  for (int j = 0; j < r.NVHIGH; ++j) {
    const int i = over.index[static_cast<std::size_t>(j)];
    r.REP[static_cast<std::size_t>(j)].VHIGH = BUS[i].UM;
    r.REP[static_cast<std::size_t>(j)].BUSVHIGH = bus_number(i);
  }
  r.NVLOW = under.stored(positive);
  for (int j = 0; j < r.NVLOW; ++j) {
    const int i = under.index[static_cast<std::size_t>(j)];
    r.REP[static_cast<std::size_t>(j)].VLOW = BUS[i].UM;
    r.REP[static_cast<std::size_t>(j)].BUSVLOW = bus_number(i);
  }
  bus = nb > 0 ? under.index[0] : 0;
  margin = bus > 0 ? BUS[bus].VMIN - BUS[bus].UM : 0.0;
  r.NDQG = dqg.stored(any);
  for (int j = 0; j < r.NDQG; ++j) {
    r.REP[static_cast<std::size_t>(j)].DQG = dqg.value[static_cast<std::size_t>(j)];
    r.REP[static_cast<std::size_t>(j)].BUSDQG = bus_number(dqg.index[static_cast<std::size_t>(j)]);
  }

  // 5. branch loading
  Ranking rk;
  start_branch_ranking(rk);
  if (g_plan_on) {
    if (!g_plan_built) build_plan();
    if (g_kept_valid && g_kept.n == rk.n) {
      ++PFCTG_RANKS_FROM_SOLUTION;
      rk = g_kept;
    } else {
      // Kept between calls: a run that ranks from the records (direct
      // current solutions) comes here for every contingency.
      static std::vector<double> loadings;
      loadings.resize(g_plan.size());
      BRANCH_LOADINGS_KNOWN(nullptr, g_plan, loadings);
      for (std::size_t j = 0; j < g_plan.size(); ++j) rk.offer(loadings[j], g_plan[j].branch);
    }
    g_kept_valid = false;
    // The branch loaded last stays selected, as with the loadings one by one.
    for (auto x = g_plan.rbegin(); x != g_plan.rend(); ++x) {
      if (x->rating > 0.0) {
        BRANCH_SELECT(x->branch);
        break;
      }
    }
  } else {
    for (int b = 1; b <= BRANCH_COUNT; ++b) {
      if (!BRANCH_IS_MONITORED(b)) continue;
      double l = 0.0, flow = 0.0, rating = 0.0;
      BRANCH_LOADING(b, l, flow, rating);
      rk.offer(l, b);
    }
  }
  r.NLOADING = rk.stored(any);
  for (int j = 0; j < r.NLOADING; ++j) {
    PFCTG_REP& e = r.REP[static_cast<std::size_t>(j)];
    const int b = rk.index[static_cast<std::size_t>(j)];
    e.LOADING = rk.value[static_cast<std::size_t>(j)];
    e.BUSFROM = BRANCH[b].FROMBUS;
    e.BUSTO = BRANCH[b].TOBUS;
    e.CKT = BRANCH[b].CKT;
  }
  branch = rk.n > 0 ? rk.index[0] : 0;
  loading = branch > 0 ? rk.value[0] : 0.0;
}

}  // namespace kelvora
