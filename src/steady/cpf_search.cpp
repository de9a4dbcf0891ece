// The edge search of the group modes: security checks at regular distances
// along the path, a binary search where the security changes, a backward
// search through the history points, and the crossings of the thermal and
// voltage indices over the checked points.

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/status.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/op_point.h"
#include "platform/rt/rt.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"
#include "steady/cpf_secreg.h"
#include "steady/pf_newton.h"

namespace kelvora {

// One search at a time lives in this object. SECREG_STEP advances it, the checks write SECURE, and
// PREV_SECURE holds the side of the region the path is known to be on. An edge is a check where
// the two differ.
SecregSearchState SECREG_STATE;
SecregTaskInputs SECREG_TASK;
SecregHooks SECREG_HOOKS;
double CPF_EDGE_TOL = 20.0;
double CPF_CHECK_INTERVAL = 200.0;

namespace {

SecregSearchState& S() { return SECREG_STATE; }

// The network point and the continuation state go under the same slot number, so that a restore
// brings back a matching pair.
void slot_save(int k) {
  NETWORK_POINT_SAVE(k);
  CPF_STATE_SAVE(k);
}

// A history point back: the totals of the groups follow it, and the
// predictor starts afresh from it.
void slot_restore(int k) {
  // Flows, generator reactive power and group totals are derived from the restored point, so they
  // are recomputed after both restores. The limit flag handed to the retotal is not read here.
  NETWORK_POINT_RESTORE(k);
  CPF_STATE_RESTORE(k);
  BRANCH_FLOWS_COMPUTE(L_TRUE);
  GEN_Q_AT_PV_BUSES(0.0);
  LOGICAL limit = L_FALSE;
  GROUP_RETOTAL_CHECK(limit);
  CPF_SEARCH_RESTARTED = true;
}

// Slot 5 is the floor: from 7 the index goes to 6, then 5, and stays there.
void history_back() {
  if (S().HIST > 5) --S().HIST;
}

// Putting HIST back to 5 puts the points in slots 6 to 8 out of reach, so a later search cannot go
// back beyond this point.
void last_checked_save() {
  slot_save(5);
  S().HIST = 5;
  S().HIST_DIST = 0.0;
}

// The check of the present point; false when a severe status ends the
// step control. An input error of the simulation leaves the point
// unrecorded and the flag as the last check left it, and the search goes on
// with that flag.
bool check_present(bool base, int& status) {
  status = 0;
  bool secure = false;
  double thrm = SECREG_THRM_FAILED, volt = SECREG_VOLT_FAILED;
  int tidx = 0, vidx = 0;
  if (!SECREG_HOOKS.check) {
    status = CPF_NOT_AVAILABLE;
    return false;
  }
  SECREG_HOOKS.check(CPF_MODE, S().CTG, base, secure, thrm, tidx, volt, vidx, status);
  // Callers return at once on false, with the severe status still set and their distance counters
  // untouched.
  if (MSG_IS_SEVERE(status)) return false;
  if (MSG_IS_ERROR(status)) {
    status = 0;
    return true;
  }
  status = 0;
  // An insecure point gets the failure values whatever the hook measured. Both lie outside their
  // limits, and crossing() does not interpolate through them, so the point's own distance serves
  // as the crossing.
  if (!secure) {
    thrm = SECREG_THRM_FAILED;
    volt = SECREG_VOLT_FAILED;
  }
  if (!base) {
    S().SECURE = secure;
    SECREG_POINT_RECORD(thrm, volt, tidx, vidx);
  } else {
    S().SECURE = secure;
  }
  return true;
}

// An edge at the present point. final_check: the run is ending, and an
// edge other than the second reports that no second edge will come.
void edge_found(bool final_check, int& status) {
  SecregSearchState& s = S();
  // EDGES starts at 1 when the base point is secure, so the first change found is then already the
  // second edge and ends the run.
  ++s.EDGES;
  // The step was cut down by the binary search; the walk to the next edge starts again at full
  // size.
  CPF_STEP = 1.0;
  s.BINARY = false;
  s.LIMIT = SECREG_LIMIT_KIND();
  if (s.EDGES >= 2) {
    CPF_END = L_TRUE;
    s.SECURE = s.PREV_SECURE = false;
  } else {
    // The next check has to be compared with the side just entered, and slot 5 must hold this
    // point so that no later search goes back across the edge.
    s.PREV_SECURE = s.SECURE;
    last_checked_save();
  }
  int r = s.EDGES;
  if (final_check && s.EDGES != 2) r = SECREG_REPORT_NO_EDGE;
  SECREG_EXCHANGE(r, status);
  MSG_LINE("Edge Found");
}

void binary_start(const char* text) {
  SecregSearchState& s = S();
  slot_restore(5);
  history_back();
  // The halving follows the restore, so it acts on the step that stands after it. The end flags
  // were raised by the point being left; kept, they would stop the run before the smaller steps
  // were tried.
  s.FRACTION = 0.5;
  CPF_STEP *= 0.5;
  s.BINARY = true;
  CPF_GENLIMITREACHED = CPF_END = L_FALSE;
  MSG_LINE(text);
}

// The check of the last point of a run that is ending.
void final_check(int& status) {
  SecregSearchState& s = S();
  if (!check_present(false, status)) return;
  // Without a change since the last check, the summary only chooses the report code and the
  // exchange after it sends that code.
  if (s.SECURE == s.PREV_SECURE) {
    SECREG_END_SUMMARY();
    SECREG_EXCHANGE(s.REPORT, status);
  } else if (s.HIST > 5) {
    double f = 0.5;
    // With the resolution at 20, a distance of 15 since the last check and a last change of 10
    // give 25, so the search goes on. With 5 and 10 the edge is placed here.
    SECREG_EDGE_SEARCH(f, status);
  } else if (s.CHECK_DIST + CPF_GROUPGENCHANGE > CPF_EDGE_TOL) {
    binary_start("Start binary search 2");
  } else {
    edge_found(true, status);
  }
  s.CHECK_DIST = 0.0;
  s.STEPS = 0;
}

}  // namespace

bool CPF_SEARCH_RESTARTED = false;

bool CPF_IS_GROUP_MODE(int mode) {
  return mode == CPF_MODE_GROUP_TRANSFER || mode == CPF_MODE_STATIC_EDGE || mode == CPF_MODE_DYNAMIC_EDGE;
}

int SECREG_LIMIT_KIND() {
  // Several flags can be set together; the first match wins, so generation goes before nose and
  // nose before convergence.
  if (IS_TRUE(CPF_GENLIMITREACHED)) return SECREG_LIMIT_GENERATION;
  if (IS_TRUE(CPF_NOSEREACHED)) return SECREG_LIMIT_NOSE;
  if (IS_TRUE(CPF_CONVERGENCELIMIT)) return SECREG_LIMIT_CONVERGENCE;
  return SECREG_LIMIT_SECURITY;
}

void SECREG_EXCHANGE(int r, int& status, int point_kind) {
  // The hook is given no report code, so REPORT, and LIMIT for an edge, must stand in the state
  // before the call. A hook status below severe is dropped, and a stop can raise CPF_END but not
  // clear it.
  S().REPORT = r;
  if (!SECREG_HOOKS.exchange) return;
  bool stop = false;
  int st = 0;
  SECREG_HOOKS.exchange(point_kind, stop, st);
  if (MSG_IS_SEVERE(st)) status = st;
  if (stop) CPF_END = L_TRUE;
}

void SECREG_SEARCH_RESET(int ctg) {
  SECREG_STATE = SecregSearchState{};
  SECREG_STATE.CTG = ctg;
  CPF_SEARCH_RESTARTED = false;
}

void SECREG_HISTORY_ADVANCE() {
  SecregSearchState& s = S();
  // From slot 8 on, the newest point is overwritten. With a spacing of 200 a point is kept after
  // each 50 or more, so slots 6, 7 and 8 lie about 50, 100 and 150 past the last check.
  s.HIST = s.HIST == 5 ? 6 : s.HIST == 6 ? 7 : 8;
  slot_save(s.HIST);
  s.HIST_DIST = 0.0;
}

void SECREG_POINT_RECORD(double thrm, double volt, int tidx, int vidx) {
  std::vector<SECREG_POINT>& r = S().RECORD;
  const SECREG_POINT p{CPF_DIST, thrm, volt, tidx, vidx};
  // Backward and binary searches check points out of distance order, while the crossings
  // interpolate between neighbours, so the record is kept sorted. A point at an equal distance
  // goes behind the earlier one.
  const auto at = std::upper_bound(r.begin(), r.end(), p.DIST,
                                   [](double d, const SECREG_POINT& q) { return d < q.DIST; });
  r.insert(at, p);
  // A full record loses its farthest point, which can be the one just inserted.
  if (r.size() > static_cast<std::size_t>(SECREG_RECORD_MAX)) r.resize(SECREG_RECORD_MAX);
}

void SECREG_BASE_CHECK(int& status) {
  status = 0;
  SecregSearchState& s = S();
  if (CPF_MODE != CPF_MODE_STATIC_EDGE && CPF_MODE != CPF_MODE_DYNAMIC_EDGE) return;
  bool secure = false;
  double thrm = 101.0, volt = SECREG_VOLT_FAILED;
  int tidx = 0, vidx = 0;
  bool decided = false;
  if (SECREG_TASK.check_base) {
    if (!SECREG_HOOKS.check) {
      status = CPF_NOT_AVAILABLE;
      return;
    }
    SECREG_HOOKS.check(CPF_MODE, s.CTG, true, secure, thrm, tidx, volt, vidx, status);
    if (MSG_IS_SEVERE(status)) return;
    status = 0;
    // Only a secure answer keeps the indices of the hook; an insecure one falls through to the
    // fixed values below.
    decided = secure;
  } else if (SECREG_TASK.shared_secure) {
    secure = true;
    thrm = SECREG_TASK.thrm;
    volt = SECREG_TASK.volt;
    tidx = SECREG_TASK.tidx;
    vidx = SECREG_TASK.vidx;
    decided = true;
  }
  if (!decided) {
    secure = false;
    // 101 lies just outside the thermal limit but is not the failure value, so crossing() does
    // interpolate from it: 101 at 0 and 80 at 200 give a crossing at about 9.5.
    thrm = 101.0;
    volt = SECREG_VOLT_FAILED;
    tidx = vidx = 0;
  }
  s.EDGES = secure ? 1 : 0;
  s.SECURE = s.PREV_SECURE = s.BASE_SECURE = secure;
  s.RECORD.clear();
  s.RECORD.push_back(SECREG_POINT{0.0, thrm, volt, tidx, vidx});
  SECREG_EXCHANGE(s.EDGES, status, 1);
  // In the static mode slot 5 must already hold a saved point. The restart flag is set separately
  // because the dynamic mode skips this restore.
  if (CPF_MODE == CPF_MODE_STATIC_EDGE) slot_restore(5);
  CPF_SEARCH_RESTARTED = true;
}

void SECREG_CHECK_POINT(int& status) { check_present(false, status); }

void SECREG_STEP(int k, int& status) {
  (void)k;
  status = 0;
  SecregSearchState& s = S();
  MSG_LINE(rt::FMT("('Corrector: Step = ',F9.4,' Distance = ',F9.4,' Param = ',I1,' Iter.= ',I3)",
                   {CPF_STEP, CPF_DIST, CPF_PARAM, k}));
  // CPF_END is raised before the branches, so outside a binary search this same call goes on to
  // the final check. A binary step that backs up again clears it.
  if (CPF_STEP < CPF_MIN_STEP) {
    MSG_LINE("Step limit reached");
    CPF_END = L_TRUE;
  }
  if (s.BINARY) {
    // The binary step.
    if (!check_present(false, status)) return;
    // The change happened within the step just taken. While that step is wider than the
    // resolution, the point goes back and a smaller step is tried; otherwise the edge is here.
    if (s.SECURE != s.PREV_SECURE && CPF_GROUPGENCHANGE > CPF_EDGE_TOL) {
      slot_restore(s.HIST);
      history_back();
      // FRACTION itself shrinks first, so from 0.5 the factors on the step are 0.25, 0.125 and
      // 0.0625, which is faster than plain halving.
      s.FRACTION *= 0.5;
      CPF_STEP *= s.FRACTION;
      CPF_GENLIMITREACHED = CPF_END = L_FALSE;
    } else if (s.SECURE != s.PREV_SECURE) {
      edge_found(false, status);
    } else {
      // No change yet, so this point becomes the new near end of the search. BINARY stays set, and
      // the next step is checked as well.
      last_checked_save();
      SECREG_EXCHANGE(SECREG_REPORT_PROGRESS, status);
    }
    s.CHECK_DIST = 0.0;
    s.STEPS = 0;
    return;
  }
  if (IS_TRUE(CPF_END)) {
    final_check(status);
    return;
  }
  // With a spacing of 200, 150 covered and a step of 40 gives 190 and no check; a step of 60 gives
  // 210 and the check is due now.
  if (s.CHECK_DIST + CPF_GROUPGENCHANGE < CPF_CHECK_INTERVAL) {
    s.CHECK_DIST += CPF_GROUPGENCHANGE;
    s.HIST_DIST += CPF_GROUPGENCHANGE;
    ++s.STEPS;
    if (s.HIST_DIST >= 0.25 * CPF_CHECK_INTERVAL) SECREG_HISTORY_ADVANCE();
    return;
  }
  if (!check_present(false, status)) return;
  if (s.SECURE == s.PREV_SECURE) {
    last_checked_save();
    SECREG_EXCHANGE(SECREG_REPORT_PROGRESS, status);
  } else if (s.HIST == 5) {
    // Without a history point since the last check, the only place to go back to is slot 5.
    binary_start("Start binary Search 1");
  } else {
    double f = 0.5;
    SECREG_EDGE_SEARCH(f, status);
  }
  s.CHECK_DIST = 0.0;
  s.STEPS = 0;
}

void SECREG_EDGE_SEARCH(double& fraction, int& status) {
  SecregSearchState& s = S();
  CPF_GENLIMITREACHED = L_FALSE;
  status = 0;
  MSG_LINE("Start backward search");
  double segment = s.HIST_DIST > 0.0 ? s.HIST_DIST : CPF_GROUPGENCHANGE;
  // This is the flag of the point beyond the change. The loop walks back until a check gives the
  // other answer, and each restored point that gets checked also enters the record.
  const bool remembered = s.SECURE;
  while (s.HIST > 5) {
    slot_restore(s.HIST);
    history_back();
    if (!check_present(false, status)) return;
    if (s.SECURE == remembered) {
      segment = CPF_GROUPGENCHANGE;
      continue;
    }
    if (CPF_EDGE_TOL >= segment) {
      // The change lies within the resolution behind this point. Entering
      // the secure side, the search goes on from one history point further
      // back.
      if (remembered && !s.SECURE && s.HIST > 5) {
        slot_restore(s.HIST);
        history_back();
      }
      // The path goes on from here across this edge: the flag it is to be
      // compared with is that of the far side, or the next check would find
      // the same edge again and count it as the second.
      s.SECURE = remembered;
      edge_found(false, status);
      return;
    }
    break;
  }
  // Reached with a change wider than the resolution or with the slots above 5 used up. The walk
  // resumes from the restored point at half the step, and BINARY has SECREG_STEP check each step
  // from there.
  CPF_STEP *= 0.5;
  fraction = 0.5;
  s.FRACTION = fraction;
  s.BINARY = true;
  CPF_GENLIMITREACHED = CPF_END = L_FALSE;
  MSG_LINE("Start binary search 3");
}

void SECREG_END_SUMMARY() {
  SecregSearchState& s = S();
  if (s.SECURE) {
    if (s.EDGES == 0) {
      MSG_LINE("Error(Cont): Did not found edge 1");
      s.REPORT = SECREG_REPORT_NO_EDGE;
    } else if (s.EDGES == 1) {
      // The path ended while still secure, so its end counts as the second edge, and the run's
      // flags tell which limit stopped it.
      CPF_STEP = 1.0;
      s.BINARY = false;
      s.EDGES = 2;
      CPF_END = L_TRUE;
      s.SECURE = s.PREV_SECURE = false;
      s.REPORT = 2;
      s.LIMIT = SECREG_LIMIT_KIND();
      MSG_LINE("Edge Found");
    } else {
      MSG_LINE("Error(Cont): Process continued after finding edge 2");
      s.REPORT = SECREG_REPORT_PROGRESS;
    }
  } else {
    if (s.EDGES == 0) {
      MSG_LINE("No edges found for this contingency");
      s.REPORT = SECREG_REPORT_NO_EDGE;
    } else if (s.EDGES == 1) {
      MSG_LINE("Error(Cont): Did not found edge 2");
      s.REPORT = SECREG_REPORT_NO_EDGE;
    } else {
      MSG_LINE("Error(Cont): Process continued after finding edge 2");
      s.REPORT = SECREG_REPORT_PROGRESS;
    }
  }
}

namespace {

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

double crossing(int k, double limit, double failed, bool thermal) {
  const std::vector<SECREG_POINT>& r = S().RECORD;
  if (k < 1 || k > static_cast<int>(r.size())) return 0.0;
  const SECREG_POINT& b = r[static_cast<std::size_t>(k - 1)];
  if (k == 1) return b.DIST;
  const SECREG_POINT& a = r[static_cast<std::size_t>(k - 2)];
  const double ia = thermal ? a.THRM : a.VOLT;
  const double ib = thermal ? b.THRM : b.VOLT;
  // A failure value is no measured index, and nearly equal indices would divide by almost zero; in
  // both cases the distance of point k stands.
  if (near(ia, failed, 0.0001) || near(ib, failed, 0.0001) || std::fabs(ib - ia) <= 0.00001) return b.DIST;
  // With thermal indices 90 at 200 and 110 at 400, the limit 100 is crossed at 200 + 10 * 200 / 20
  // = 300.
  return a.DIST + (limit - ia) * (b.DIST - a.DIST) / (ib - ia);
}

}  // namespace

double SECREG_THERMAL_CROSSING(int k) { return crossing(k, 100.0, SECREG_THRM_FAILED, true); }
double SECREG_VOLTAGE_CROSSING(int k) { return crossing(k, 0.0, SECREG_VOLT_FAILED, false); }

void SECREG_EDGE_DISTANCES() {
  SecregSearchState& s = S();
  const std::vector<SECREG_POINT>& r = s.RECORD;
  const int n = static_cast<int>(r.size());
  auto pass = [&](bool thermal, bool& found, double& din, double& dout, std::int32_t& ein, std::int32_t& eout) {
    found = false;
    din = dout = 0.0;
    ein = eout = 0;
    auto index = [&](int k) { return thermal ? r[static_cast<std::size_t>(k - 1)].THRM : r[static_cast<std::size_t>(k - 1)].VOLT; };
    auto element = [&](int k) { return thermal ? r[static_cast<std::size_t>(k - 1)].TIDX : r[static_cast<std::size_t>(k - 1)].VIDX; };
    auto inside = [&](int k) { return thermal ? index(k) <= 100.0 : index(k) <= 0.0; };
    // Points count from 1, so 0 means that none lies inside; a value exactly at the limit is
    // inside.
    int in = 0;
    for (int k = 1; k <= n; ++k) {
      if (inside(k)) {
        in = k;
        break;
      }
    }
    if (in == 0) return;
    found = true;
    din = thermal ? SECREG_THERMAL_CROSSING(in) : SECREG_VOLTAGE_CROSSING(in);
    // The element that held the path outside is that of the last point before entry. If the first
    // point is already inside, its own element is taken.
    ein = element(in > 1 ? in - 1 : in);
    // Only the first exit counts. Thermal indices 120, 80, 90 and 110 at 0, 200, 400 and 600 give
    // entry at 100 and exit at 500.
    for (int k = in + 1; k <= n; ++k) {
      if (!inside(k)) {
        dout = thermal ? SECREG_THERMAL_CROSSING(k) : SECREG_VOLTAGE_CROSSING(k);
        eout = element(k);
        return;
      }
    }
    // The path never left again, so the last checked point closes the range.
    dout = r[static_cast<std::size_t>(n - 1)].DIST;
    eout = element(n);
  };
  pass(true, s.TH_FOUND, s.TH_IN, s.TH_OUT, s.TH_IN_EL, s.TH_OUT_EL);
  pass(false, s.VV_FOUND, s.VV_IN, s.VV_OUT, s.VV_IN_EL, s.VV_OUT_EL);
}

}  // namespace kelvora
