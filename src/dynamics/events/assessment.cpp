#include "dynamics/events/assessment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/messages.h"
#include "core/params.h"
#include "core/sort.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/criteria.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/omib/omib.h"
#include "dynamics/run/netquant.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

std::vector<CRTRBUSVIOL_REC> CRTRBUSVIOL;

namespace {

constexpr double kDeg = 57.29577951307855;
constexpr int kRanked = 10;

TDS_CRITERIA_REC g_saved_criteria;

// The final angle record of the angle-spread index.
struct FinalAngles {
  double angle[3] = {0.0, 0.0, 0.0};
  bool exceeded = false;
  bool ran = false;
} g_final;

bool on(int k) { return IS_TRUE(TDS_CRITERIA.on[k]); }

int monitored_buses() { return std::min<int>(BUS_COUNT(), static_cast<int>(CRTRBUSVIOL.size()) - 1); }

// The buses a criterion examines: monitored, at or above its level.
template <class F>
void for_watched_buses(double level, F&& f) {
  if (!TDS_MONITOR_ENABLE_FLAG) return;
  for (int i = 1; i <= monitored_buses(); ++i) {
    if (!BUS_IS_MONITORED(i) || BUS_GET_BASE_KV(i) < level) continue;
    f(i, BUS_VOLTAGE_MAGNITUDE(i));
  }
}

bool machine_angle(int slot, double& delta) {
  if (slot < 1 || slot > MACH_COUNT()) return false;
  // A machine left out of this run has no angle in it.
  if (!MACH_IN_RUN(slot)) return false;
  const MAQ_REC& m = MAQ[slot];
  // The state is the d axis' angle; the rotor angle (the q axis', as the
  // angle curves and the one-machine equivalents take it) leads it by 90
  // degrees. Against an infinite bus's fixed frame the difference shows.
  delta = TDS_YN()[m.AnglePos] + MACH_HALF_PI;
  return true;
}

}  // namespace

// ------------------------------------------------------------ monitoring

void TDS_VIOL_ALLOC(int& status) {
  status = 0;
  CRTRBUSVIOL.clear();
  try {
    CRTRBUSVIOL.assign(static_cast<std::size_t>(std::max(BUS_COUNT(), 0)) + 1, CRTRBUSVIOL_REC{});
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

void TDS_VIOL_FREE(int& status) {
  status = 0;
  std::vector<CRTRBUSVIOL_REC>().swap(CRTRBUSVIOL);
}

void TDS_MONITOR_SETTINGS_SAVE() { g_saved_criteria = TDS_CRITERIA; }
void TDS_MONITOR_SETTINGS_RESTORE() { TDS_CRITERIA = g_saved_criteria; }

void TDS_VIOL_SET_ALL_CRITERIA(bool v) {
  for (int k = 1; k <= 8; ++k) TDS_CRITERIA.on[k] = TO_LOGICAL(v);
}

void TDS_CHECK_VOLT_CRIT_A(double t, double h) {
  for_watched_buses(TDS_CRITERIA.max_v_kv, [&](int i, double v) {
    CRTRBUSVIOL_REC& r = CRTRBUSVIOL[static_cast<std::size_t>(i)];
    if (v > TDS_CRITERIA.max_v_limit && !r.ih) {
      r.ih = true;
      r.ih_time = t + h;
    }
  });
}

void TDS_CHECK_VOLT_CRIT_B(double t, double h) {
  for_watched_buses(TDS_CRITERIA.min_v_kv, [&](int i, double v) {
    CRTRBUSVIOL_REC& r = CRTRBUSVIOL[static_cast<std::size_t>(i)];
    if (v < TDS_CRITERIA.min_v_limit && !r.il) {
      r.il = true;
      r.il_time = t + h;
    }
  });
}

void TDS_CHECK_VOLT_CRIT_C(double t, double h) {
  for_watched_buses(TDS_CRITERIA.high_v_kv, [&](int i, double v) {
    CRTRBUSVIOL_REC& r = CRTRBUSVIOL[static_cast<std::size_t>(i)];
    if (!(v > TDS_CRITERIA.high_v_limit)) {
      r.th_accum = 0.0;
      return;
    }
    r.th_accum += h;
    if (r.th_accum >= TDS_CRITERIA.high_v_time && !r.th) {
      r.th = true;
      r.th_time = t + h;
    }
  });
}

void TDS_CHECK_VOLT_CRIT_D(double t, double h) {
  for_watched_buses(TDS_CRITERIA.low_v_kv, [&](int i, double v) {
    CRTRBUSVIOL_REC& r = CRTRBUSVIOL[static_cast<std::size_t>(i)];
    if (!(v < TDS_CRITERIA.low_v_limit)) {
      r.tl_accum = 0.0;
      return;
    }
    r.tl_accum += h;
    if (r.tl_accum >= TDS_CRITERIA.low_v_time && !r.tl) {
      r.tl = true;
      r.tl_time = t + h;
    }
  });
}

void TDS_MONITOR_RESET() { g_final = FinalAngles{}; }

void TDS_MONITOR_STEP(double h) {
  if (h == 0.0 || !TDS_CTG_EVENTS_DONE() || CRTRBUSVIOL.empty()) return;
  const double t = TDS_TIME;
  if (on(1)) TDS_CHECK_VOLT_CRIT_D(t, h);
  if (on(3)) TDS_CHECK_VOLT_CRIT_B(t, h);
  if (on(2)) TDS_CHECK_VOLT_CRIT_C(t, h);
  if (on(4)) TDS_CHECK_VOLT_CRIT_A(t, h);
}

bool TDS_RUN_CONVERGED() {
  // A run that failed or was cut short proves nothing, whatever it showed before.
  const bool normal_end = TDS_TERM_CODE == TDS_END_TIME || TDS_TERM_CODE == TDS_END_ASYMPTOTIC;
  return normal_end && TDS_STEADY_FLAG;
}

// ------------------------------------------------------------ assessment

void TDS_ASSESS_THERMAL(int k, double& loading, int& branch) {
  TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  std::array<double, kRanked> value{};
  std::array<std::int32_t, kRanked> index{};
  if (TDS_MONITOR_ENABLE_FLAG) {
    const bool by_current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
    for (int i = 1; i <= BRANCH_COUNT; ++i) {
      if (!BRANCH_IS_MONITORED(i)) continue;
      const double rating = std::trunc(BRANCH_RATING(i));
      if (rating == 0.0) continue;
      double s = 0.0;
      if (by_current) {
        double re = 0.0, im = 0.0;
        BRANCH_CURRENT_AT_FROM_END(i, re, im);
        s = std::hypot(re, im);
        BRANCH_CURRENT_AT_TO_END(i, re, im);
        s = std::max(s, std::hypot(re, im));
      } else {
        double p = 0.0, q = 0.0;
        BRANCH_PQ_AT_FROM_END(i, p, q);
        s = std::hypot(p, q);
        BRANCH_PQ_AT_TO_END(i, p, q);
        s = std::max(s, std::hypot(p, q));
      }
      const double l = std::min(100.0 * s / std::max(rating / SYSTEM_MVA_BASE, 1e-7), 999.0);
      SORTED_INSERT_DESC(kRanked, value, l, index, i);
    }
  }
  int n = 0;
  while (n < kRanked && index[static_cast<std::size_t>(n)] != 0) {
    const BRANCH_REC& r = BRANCH[index[static_cast<std::size_t>(n)]];
    c.THRMF[static_cast<std::size_t>(n)] = r.FROMBUS;
    c.THRMT[static_cast<std::size_t>(n)] = r.TOBUS;
    c.THRMC[static_cast<std::size_t>(n)] = r.CKT;
    c.THRMV[static_cast<std::size_t>(n)] = value[static_cast<std::size_t>(n)];
    ++n;
  }
  c.NTHRM = n;
  loading = n > 0 ? c.THRMV[0] : 0.0;
  branch = n > 0 ? index[0] : 0;
}

namespace {

// The two bus indices of the ranked lists.
template <class Value>
int ranked_buses(Value&& value_of, std::array<double, kRanked>& value, std::array<std::int32_t, kRanked>& index) {
  value.fill(0.0);
  index.fill(0);
  if (TDS_MONITOR_ENABLE_FLAG) {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (!BUS_IS_MONITORED(i) || BUS_GET_BASE_KV(i) < TDS_CRITERIA.index_kv) continue;
      double v = 0.0;
      if (value_of(i, v)) SORTED_INSERT_DESC(kRanked, value, v, index, i);
    }
  }
  int n = 0;
  while (n < kRanked && index[static_cast<std::size_t>(n)] != 0) ++n;
  return n;
}

}  // namespace

void TDS_ASSESS_SDBUS(int k) {
  TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  std::array<double, kRanked> value{};
  std::array<std::int32_t, kRanked> index{};
  const int n = ranked_buses(
      [](int i, double& v) {
        v = BUS_GET_VOLTAGE(i) - BUS_VOLTAGE_MAGNITUDE(i);
        return v > TDS_CRITERIA.index_threshold;
      },
      value, index);
  for (int j = 0; j < n; ++j) {
    BUS_COPY_EXTNUM(index[static_cast<std::size_t>(j)], c.SDBUS[static_cast<std::size_t>(j)]);
    c.SDV[static_cast<std::size_t>(j)] = value[static_cast<std::size_t>(j)];
  }
  c.NSDBUS = n;
}

void TDS_ASSESS_SVBUS(int k, double& shortfall, int& bus) {
  TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  std::array<double, kRanked> value{};
  std::array<std::int32_t, kRanked> index{};
  const int n = ranked_buses(
      [](int i, double& v) {
        v = BUS_GET_VLIMIT_LOW(i) - BUS_VOLTAGE_MAGNITUDE(i);
        return v > 0.0;
      },
      value, index);
  for (int j = 0; j < n; ++j) {
    BUS_COPY_EXTNUM(index[static_cast<std::size_t>(j)], c.SVBUS[static_cast<std::size_t>(j)]);
    c.SVV[static_cast<std::size_t>(j)] = value[static_cast<std::size_t>(j)];
  }
  c.NSVBUS = n;
  shortfall = n > 0 ? c.SVV[0] : 0.0;
  bus = n > 0 ? index[0] : 0;
}

void TDS_ASSESS_ANGLE_SPREAD() {
  g_final = FinalAngles{};
  g_final.ran = true;
  for (int j = 0; j < 3; ++j) {
    // A slot the settings never filled names no machine.
    const int slot = TDS_CRITERIA.angle_machine[j];
    double d = 0.0;
    g_final.angle[j] = machine_angle(slot, d) ? d * kDeg : 0.0;
  }
  const double* a = g_final.angle;
  const double spread = std::max({std::abs(a[0] - a[1]), std::abs(a[0] - a[2]), std::abs(a[1] - a[2])});
  g_final.exceeded = spread > TDS_CRITERIA.angle_after;
}

void TDS_ASSESS_MARGINS(int k, int term_code, int& status) {
  (void)status;
  TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  c.ASSESS_MARGIN_OK = L_TRUE;
  c.ASSESS_CMARGIN_OK = L_TRUE;
  c.ASSESS_DAMP_OK = L_TRUE;
  c.ASSESS_DONE = L_TRUE;
  OMIB_MARGINS();
  OMIB_DAMPING_SELECT();
  const auto at = [](int n) { return static_cast<std::size_t>(n); };
  // A run that ended on a failure (no convergence and worse) has no margins
  // to keep: what its equivalents measured up to the failure is no result.
  if (term_code <= TDS_END_UNSTABLE) {
    int n = 0;
    // The machines whose one-machine equivalent has a margin, smallest first:
    // a swing that ran away (margin 0 or below) or one whose decelerating area
    // the post-run fit measured, in MW. Machines whose swing stayed too small
    // to be measured are not listed.
    for (; n < std::min(MARGEM_COUNT, 20); ++n) {
      const MARGEM_REC& e = MARGEM(n + 1);
      c.MBUS[at(n)] = EXTNUM{e.Bus, e.Sub};
      c.BISLND[at(n)] = e.Island;
      c.MARGIN[at(n)] = e.MarginForward;
      c.MARGIN_[at(n)] = e.MarginBack;
      c.BCKSWING[at(n)] = e.BackSide;
      if (e.MarginForward < 0.0 || e.MarginBack < 0.0) c.ASSESS_MARGIN_OK = L_FALSE;
    }
    c.NMBUS = n;
    // The generation groups' and the islands' equivalents.
    for (int g = 0; g < 6; ++g) {
      const MGROUP_REC& gr = MGROUP[at(g + 1)];
      const int r = MACH_COUNT() + g + 1;
      const bool formed = r <= OMIB_RECORD_COUNT() && gr.M > 0.0;
      c.GMARGIN[at(g)] = formed ? gr.MarginForward : 999.0;
      c.GMARGIN_[at(g)] = formed ? gr.MarginBack : 999.0;
      c.GISLND[at(g)] = formed ? gr.Island : 0;
      c.GBCKSWING[at(g)] = formed ? OMIB(r).BackSide : L_FALSE;
    }
    // The margin verdict is the machines' (the margin list's); the groups'
    // and the islands' margins are shown beside it, the islands' with a
    // verdict of their own.
    c.NCMARGIN = std::min(CMARGEM_COUNT, 20);
    for (int l = 0; l < c.NCMARGIN; ++l) {
      const MARGEM_REC& e = CMARGEM(l + 1);
      c.CISLND[at(l)] = e.Island;
      c.CMARGIN[at(l)] = e.MarginForward;
      c.CMARGIN_[at(l)] = e.MarginBack;
      c.CBCKSWING[at(l)] = e.BackSide;
      if (e.MarginForward < 0.0 || e.MarginBack < 0.0) c.ASSESS_CMARGIN_OK = L_FALSE;
    }
  }
  // The oscillation modes of the machines selected for the damping check.
  c.NDBUS = 0;
  // A run that lost synchronism (or ended worse) has no oscillation to fit;
  // one whose window after the last event holds no sample says so.
  const bool fit = term_code < TDS_END_UNSTABLE;
  if (fit && !(OMIB_START_SAMPLE > 0 && OMIB_START_SAMPLE < OMIB_SAMPLE))
    MSG_LINE(" Unable to compute damping factors");
  if (fit && OMIB_START_SAMPLE > 0 && OMIB_START_SAMPLE < OMIB_SAMPLE) {
    for (int d = 1; d <= DAMP_COUNT; ++d) {
      int st = 0;
      OMIB_PRONY_FIT(DAMP(d).Slot, d, st);
      if (st == 1) MSG_LINE("Error(Prony): Root finding process did not converged");
      if (st == 2) MSG_LINE("Warning(Prony): Insufficient time window");
      if (st == 3) MSG_LINE("Error(Prony): ARMA model did not converged");
      if (st != 0 || c.NDBUS >= 20) continue;
      const DAMP_REC& e = DAMP(d);
      const auto j = at(c.NDBUS);
      c.DBUS[j] = EXTNUM{e.Bus, e.Sub};
      c.FREQ1[j] = e.FREQ[0];
      c.DAMP1[j] = e.DAMP[0];
      c.FREQ2[j] = e.FREQ[1];
      c.DAMP2[j] = e.DAMP[1];
      ++c.NDBUS;
      // An oscillation that dies away slower than the damping limit (decay
      // rate in 1/s) fails the damping criterion.
      for (int m = 0; m < 2; ++m)
        if (e.FREQ[m] != 0.0 && e.DAMP[m] < TDS_CRITERIA.damping) c.ASSESS_DAMP_OK = L_FALSE;
    }
  }
  // A run that failed or did not settle is never secure.
  if (!TDS_RUN_CONVERGED() || term_code == TDS_END_UNSTABLE) c.ASSESS_MARGIN_OK = L_FALSE;
  if (!IS_TRUE(c.ASSESS_MARGIN_OK)) c.ASSESS_DAMP_OK = L_FALSE;
}

void TDS_ASSESS_BUS_VIOL(int k, int& status) {
  status = 0;
  TDSCTG_REC& c = TDSCTG[static_cast<std::size_t>(k)];
  c.CONVERGED = TDS_RUN_CONVERGED() ? L_TRUE : L_FALSE;
  c.NTLBUS = c.NTHBUS = c.NILBUS = c.NIHBUS = 0;
  auto add = [](std::int32_t& count, std::array<EXTNUM, 10>& list, int bus) {
    if (count >= 10) return;
    BUS_COPY_EXTNUM(bus, list[static_cast<std::size_t>(count)]);
    ++count;
  };
  for (int i = 1; i <= monitored_buses(); ++i) {
    const CRTRBUSVIOL_REC& r = CRTRBUSVIOL[static_cast<std::size_t>(i)];
    if (r.tl) add(c.NTLBUS, c.TLBUS, i);
    if (r.th) add(c.NTHBUS, c.THBUS, i);
    if (r.il) add(c.NILBUS, c.ILBUS, i);
    if (r.ih) add(c.NIHBUS, c.IHBUS, i);
  }
  const bool exceeded = g_final.ran && g_final.exceeded;
  c.ASSESS_ANGLE1 = exceeded ? g_final.angle[0] : 0.0;
  c.ASSESS_ANGLE2 = exceeded ? g_final.angle[1] : 0.0;
  c.ASSESS_ANGLE3 = exceeded ? g_final.angle[2] : 0.0;
}

void TDS_ASSESS_CASE(int k, double& loading, int& branch, double& shortfall, int& bus, int& status) {
  loading = 0.0;
  branch = 0;
  shortfall = 0.0;
  bus = 0;
  if (k < 1 || k > TDSCTG_CAPACITY) return;
  g_final.ran = false;
  if (TDS_RUN_CONVERGED()) {
    if (on(7)) TDS_ASSESS_THERMAL(k, loading, branch);
    if (on(5)) TDS_ASSESS_SDBUS(k);
    if (on(6)) TDS_ASSESS_SVBUS(k, shortfall, bus);
    if (on(8)) TDS_ASSESS_ANGLE_SPREAD();
  }
  // The relay trips belong to the assessed run only: a run that is not
  // assessed (a controller test) must not overwrite them.
  TDSCTG_STORE_PROTLOG();
  TDS_ASSESS_MARGINS(k, TDS_TERM_CODE, status);
  if (status == 0) TDS_ASSESS_BUS_VIOL(k, status);
}

}  // namespace kelvora
