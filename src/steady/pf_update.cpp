// State update of a Newton step (angles, voltages, taps of the controlling
// transformers, phase shifts), the tap step guard, the texts of the solver
// codes and the recovery from a null pivot.

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/params.h"
#include "core/sort.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/load/load.h"
#include "network/branch/tapctrl.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

constexpr double PI_HOUSE = 3.14159265359;


template <class F>
void for_each_chain_member(int i, F&& f) {
  int guard = BRANCH_COUNT;
  for (int b = BUS_FIRST_CHAIN_BRANCH(i); b > 0 && b <= BRANCH_COUNT && guard-- > 0; b = BRANCH[b].CTLNEXT) f(b);
}

void set_voltage(BusRecord& b, double v) {
  b.UM = v;
  b.U2 = v * v;
}

}  // namespace

void PF_TAP_UPDATE(int i, double alpha, double x2) {
  for_each_chain_member(i, [&](int b) {
    BRANCH_REC& r = BRANCH[b];
    if (r.TIPO == BRANCH_CTL_TAP) r.TAP *= 1.0 + r.CTLSIGN * alpha * x2;
  });
}

// Within a solution the packed list of the branches that may carry a
// phase-shifter row (in index order) replaces the walk over every branch
// record, as for the rows' mismatch.
void PF_SHIFT_UPDATE(int& row, double alpha) {
  const auto shift = [&](int e) {
    BRANCH_REC& r = BRANCH[e];
    if (!branch_ends_closed(r) || r.TIPO != BRANCH_CTL_SHIFT) return;
    ++row;
    r.DEF += alpha * PFJ.X1[row];
    if (r.DEF > r.DEFMAX) r.DEF = r.DEFMAX + 0.001;
    if (r.DEF < r.DEFMIN) r.DEF = r.DEFMIN - 0.001;
  };
  if (const BranchTerms* terms = branch_terms_in_use()) {
    for (const int e : terms->shifters) shift(e);
  } else {
    for (int e = 1; e <= BRANCH_COUNT; ++e) shift(e);
  }
}

// The loads of every bus go to the new voltages in the same pass, while
// the bus's record is at hand (the phase shifts that follow move no bus
// quantity that a load reads). Within a solution that has evaluated its
// flows, the same pass makes the next flow evaluation's bus pass
// (BranchTerms::staged).
void PF_STATE_UPDATE(double alpha) {
  const int n = BUS.count();
  const int loads = std::min(n, LOAD.capacity());
  BranchTerms* terms = branch_terms_in_use();
  if (terms != nullptr && !terms->started) terms = nullptr;
  BranchBusWork* w = nullptr;
  BranchBusInput* in = nullptr;
  if (terms != nullptr) {
    terms->staged = false;
    // The work no longer holds a whole evaluation from here on.
    terms->evaluated = false;
    w = terms->bus.data();
    in = terms->bus_input.data();
  }
  constexpr int kLoadAhead = 8;
  for (int i = 1; i <= n; ++i) {
    // The record's lines a few buses on: the walk reads three of them.
    BUS_WALK_PREFETCH(i, &BusRecord::UM, true);
    BUS_WALK_PREFETCH(i, &BusRecord::BSHT);
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
    // And both lines of the load record the law reads and writes.
    if (i + kLoadAhead <= loads) {
      __builtin_prefetch(&LOAD[i + kLoadAhead].PCV, 1);
      __builtin_prefetch(&LOAD[i + kLoadAhead].PC);
    }
    BusRecord& b = BUS[i];
    const double x1 = PFJ.X1[i];
    const double x2 = PFJ.X2[i];
    switch (b.TIPO) {
      case eq::LOAD: case eq::REMOTE_PV: case eq::AREA_SWING_LIMIT: case eq::PV_LIMIT: case eq::SHUNT_REMOTE: case eq::AREA_SWING_REMOTE: {
        b.UA += alpha * x1;
        double v = b.UM * (1.0 + alpha * x2);
        if (v < 0.0) {
          v = -v;
          b.UA += b.UA >= 0.0 ? -PI_HOUSE : PI_HOUSE;
        } else if (v < 0.01) {
          v = 0.01;
        }
        set_voltage(b, v);
        break;
      }
      case eq::PV: case eq::AREA_SWING: case eq::SHUNT_HELD: case eq::REMOTE_HELD: case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD: case eq::AREA_SWING_LIMIT_HELD:
        b.UA += alpha * x1;
        break;
      case eq::TAP_HELD:
        b.UA += alpha * x1;
        PF_TAP_UPDATE(i, alpha, x2);
        break;
      case eq::SWING_LIMIT: case eq::SWING_REMOTE:
        set_voltage(b, b.UM * (1.0 + alpha * x2));
        break;
      default:
        break;
    }
    if (i <= loads) LOAD_EVAL_AT_VOLTAGE(i);
    if (w != nullptr) branch_bus_start(w[i], in[i], b, i <= LOAD.capacity() ? LOAD[i].BEQ : 0.0);
  }
  int row = n;
  PF_SHIFT_UPDATE(row, alpha);
  if (terms != nullptr) terms->staged = true;
}

void PF_TAP_STEP_GUARD(double alpha, LOGICAL& step_kept, double limit) {
  step_kept = L_TRUE;
  const int bounce = PF_SETTINGS[PF_SET_WORKING].BOUNCE_LIMIT;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (BUS[i].TIPO != eq::TAP_HELD) continue;
    const double x2 = PFJ.X2[i];
    if (!(std::fabs(x2) > 5.0 && limit - std::fabs(alpha * x2) <= 0.05)) continue;
    for_each_chain_member(i, [&](int b) {
      BRANCH[b].CHGMODE = bounce + 1;
      OLTC_RELEASE(b);
      step_kept = L_FALSE;
    });
  }
}

// ------------------------------------------------------------ solver codes

void PF_SOLVE_STATUS_MSG(int code, int rows, int columns) {
  switch (code) {
    case -1: MSG_LINE("Error(Solve): Number of equations less than 1."); break;
    case -2: MSG_LINE("Error(Solve): Number of entries in the matrix less than 1."); break;
    case -3: MSG_LINE("Warning(Solve): Indexes dimension has to be increased."); break;
    case -4: MSG_LINE("Warning(Solve): Matrix dimension has to be increased."); break;
    case -5: MSG_LINE("Warning(Solve): Indexes and matrix dimension have to be increased."); break;
    case 1: case 3: MSG_LINE("Warning(Solve): Invalid entries in the matrix."); break;
    case 4: case 6: MSG_LINE("Warning(Solve): Singular matrix."); break;
    case 5: case 7: MSG_LINE("Warning(Solve): Invalid entries in singular matrix."); break;
    case 11: MSG_FORMAT_LINE("('Error(Solve): Rectangular matrix ',I5,'x',I5)", {rows, columns}); break;
    case 12: MSG_FORMAT_LINE("('Error(Solve): Null pivot element')", {}); break;
    case 13: MSG_FORMAT_LINE("('Error(Solve): Insufficient allocated space')", {}); break;
    default: break;
  }
}

// ------------------------------------------------------------ null pivot

void PF_NULL_PIVOT_RECOVER(int order, LOGICAL& unresolved) {
  double val1[5] = {0, 0, 0, 0, 0}, val2[5] = {0, 0, 0, 0, 0};
  std::int32_t ind1[5] = {0, 0, 0, 0, 0}, ind2[5] = {0, 0, 0, 0, 0};
  unresolved = L_TRUE;
  if (order < 1) return;
  double s1 = 0.0, s2 = 0.0;
  for (int r = 1; r <= order; ++r) {
    const double x1 = PFJ.X1[r], x2 = PFJ.X2[r];
    s1 += x1 + x2;
    s2 += x1 * x1 + x2 * x2;
    SORTED_INSERT_DESC(5, val1, std::fabs(x1), ind1, r);
    SORTED_INSERT_DESC(5, val2, std::fabs(x2), ind2, r);
  }
  const double mean = 0.5 * s1 / order;
  const double band = 3.0 * std::sqrt(std::max(0.0, 0.5 * s2 / order - mean * mean));
  auto outliers = [&](const double* v) {
    int c = 0;
    while (c < 5 && std::fabs(v[c] - mean) >= band && std::fabs(v[c]) > 0.2) ++c;
    return c;
  };
  const int c1 = outliers(val1);
  const int c2 = outliers(val2);
  const int n = BUS.count();
  for (int k = 0; k < c1; ++k) {
    if (ind1[k] > n) {
      PHSHIFT_DROP_NTH_CONTROL(ind1[k] - n);
      unresolved = L_FALSE;
      return;
    }
  }
  for (int k = 0; k < c2; ++k) {
    const int b = ind2[k];
    if (b >= 1 && b <= n && BUS[b].TIPO == eq::TAP_HELD) {
      OLTC_DROP_AT_BUS(b);
      unresolved = L_FALSE;
      return;
    }
  }
}

}  // namespace kelvora
