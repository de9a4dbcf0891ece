// DC power flow. For every bus that is not a swing bus the sum over its
// branches of v (theta_e - theta_f), v = -B cos(a0) t Ve Vf, equals its net
// injection corrected by the linearisation constants, the phase shifts and
// the conductance losses at the present point; swing angles are 0 in every
// neighbour's row and in their own.

#include "steady/dcpf.h"

#include <cmath>

#include "core/status.h"
#include "numerics/netmatrix.h"
#include "network/branch/branch.h"
#include "network/case_globals.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

bool in_service(int i) { return IS_TRUE(BUS[i].STATUS); }
bool is_swing(int i) { return BUS[i].TB == 3; }

// Releases both work arrays; false when a release went wrong (it cannot, with
// the tables of this program, but the status word keeps its meaning).
bool release(Table<double>& a, Table<double>& b) {
  a.release();
  b.release();
  return !a.allocated() && !b.allocated();
}

}  // namespace

namespace dcpf_detail {
void stamp_coupling(int e, int f, double v, int& next) {
  const bool se = is_swing(e), sf = is_swing(f);
  if (!se && !sf) {
    TDS_NET_ADD_SHUNT(e, 0.0, v);
    TDS_NET_ADD_SHUNT(f, 0.0, v);
    TDS_NET_ADD_OFFDIAG(e, f, 0.0, v, next);
    TDS_NET_ADD_OFFDIAG(f, e, 0.0, v, next);
    return;
  }
  TDS_NET_ADD_OFFDIAG(e, f, 0.0, 0.0, next);
  TDS_NET_ADD_OFFDIAG(f, e, 0.0, 0.0, next);
  if (!se) {
    TDS_NET_ADD_SHUNT(e, 0.0, v);
    TDS_NET_SET_SHUNT(f, 0.0, 1.0);
  } else {
    TDS_NET_SET_SHUNT(e, 0.0, 1.0);
    TDS_NET_ADD_SHUNT(f, 0.0, v);
  }
}
}  // namespace dcpf_detail

void DCPF_STORE_ANGLES(const Table<double>& DT) {
  const int n = BUS_COUNT();
  for (int i = 1; i <= n && i <= DT.capacity(); ++i) BUS[i].UA = DT[i];
}

bool DCPF_SYSTEM_SINGULAR(const Table<double>& DT) {
  const int n = BUS_COUNT();
  for (int i = 1; i <= n; ++i) {
    if (in_service(i) && !is_swing(i) && TDS_NET.BMD[i] == 0.0) return true;
    if (i <= DT.capacity() && !std::isfinite(DT[i])) return true;
  }
  return false;
}

void DCPF_BUILD_B_MATRIX(Table<double>& PR) {
  const int n = BUS_COUNT();
  // ---- bus rows: right-hand side and starting diagonal
  for (int i = 1; i <= n; ++i) {
    if (!in_service(i)) {
      PR[i] = 0.0;
      TDS_NET_SET_SHUNT(i, 1.0, 0.001);
    } else if (is_swing(i)) {
      PR[i] = 0.0;
      TDS_NET_SET_SHUNT(i, 0.0, 1e-5);
    } else {
      const BusRecord& b = BUS[i];
      PR[i] = GEN_GET_P(i) - BUS_GET_P_SCHED(i) - LOAD[i].PCV + LOAD[i].PEQ - b.U2 * b.GS;
      TDS_NET_SET_SHUNT(i, 0.0, 0.0);
    }
  }
  // ---- branch couplings
  int next = 1;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) continue;
    const int e = r.FROMIDX;
    const int f = r.TOIDX;
    if (e < 1 || e > n || f < 1 || f > n) continue;
    // A branch from a bus to itself has no place off the diagonal and
    // couples nothing (its two angle terms cancel): only its losses count.
    const bool loop = e == f;
    if (!in_service(e)) {
      // Zero entries keep the pattern of the store the same in every case.
      if (!loop) {
        TDS_NET_ADD_OFFDIAG(e, f, 0.0, 0.0, next);
        TDS_NET_ADD_OFFDIAG(f, e, 0.0, 0.0, next);
      }
      continue;
    }
    const double ve = BUS[e].UM, vf = BUS[f].UM;
    const double phi = r.DEF;
    const double a0 = BUS[e].UA + phi - BUS[f].UA;
    const double c = std::cos(a0), s = std::sin(a0);
    const double m = r.TAP * ve * vf;
    const double lin = r.B * m * (s - a0 * c);  // constant of the linearised sine
    const double shift = r.B * c * m * phi;
    const bool se = is_swing(e), sf = is_swing(f);
    if (!se) {
      PR[e] += shift + lin;
      PR[e] -= (r.TAP * r.TAP * ve * ve - c * m) * r.G;
      PR[e] -= ve * ve * r.GFROM;
    }
    if (!sf) {
      PR[f] -= lin + shift;
      PR[f] -= (vf * vf - c * m) * r.G;
      PR[f] -= vf * vf * r.GTO;
    }
    if (!loop) dcpf_detail::stamp_coupling(e, f, -r.B * c * m, next);
  }
}

void DCPF_SOLVE(int& status) {
  status = status::OK;
  // Only the DC power flow command says that its solution stands.
  PF_DC_SOLVED = false;
  const int n = BUS_COUNT();
  Table<double> PR, DT;
  // ---- work arrays and the borrowed store
  if (!PR.allocate(n) || !DT.allocate(n)) {
    status = status::ALLOC_FAILED;
    release(PR, DT);
    return;
  }
  TDS_NET_ALLOC(n, BRANCH_COUNT, status);
  if (status == status::OK) {
    HVDC_DC_NETWORK_SOLVE(0);
    for (int i = 1; i <= n; ++i) PR[i] = 0.0;
    DCPF_BUILD_B_MATRIX(PR);
    TDS_NET_BLOCK_SOLVE_ONCE(PR, DT, status);
    if (status == status::OK && DCPF_SYSTEM_SINGULAR(DT)) status = DCPF_SINGULAR;
    // ---- results: angles, flows, generation of the swing buses, slot 2
    if (status == status::OK) {
      DCPF_STORE_ANGLES(DT);
      BRANCH_FLOWS_COMPUTE(L_TRUE);
      GEN_OUTPUT_FROM_SOLUTION();
      GEN_CHECK_UNITS(false);
      BRANCH_FLOWS_TO_SLOT(2);
    }
  }
  // ---- release
  int free_status = status::OK;
  TDS_NET_FREE(free_status);
  if (!release(PR, DT) && status == status::OK) status = status::RELEASE_FAILED;
  if (free_status != status::OK && status == status::OK) status = free_status;
}

}  // namespace kelvora
