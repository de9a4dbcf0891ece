// The first Newton step of a solution that opens one branch of a solved
// base case, from the base case's own factor.
//
// At the base case's solution V0 every branch but the opened one gives the
// flows it gives in the base case, so the first Jacobian J differs from the
// base case's J0 only in the rows and columns of the branch's two end buses:
// J = J0 + P M P^T with M 4x4 (P: the two end buses' unknowns). With
// y = J0^-1 b and S = P^T J0^-1 P, the step is J0^-1 (b - P w) with
// w = (I + M S)^-1 M P^T y: one solve on the kept factor, whose extra rows
// are those the two buses reach in its elimination tree, instead of an
// assembly and a factorisation.
// The premise is checked on the inputs of the Jacobian themselves, bit for
// bit, so a step is only ever taken where it is the Newton step.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/bus/eq_codes.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"

namespace kelvora {

std::int64_t PF_FIRST_STEPS_KEPT_FACTOR = 0;
bool PF_FIRST_STEP_ALLOWED = true;
bool PF_FIRST_STEP_ALWAYS = false;

namespace {

// The bus fields the Jacobian reads, per bus.
constexpr int kBusFields = 7;  // UM, UA, U2, PCALC, QCALC, GZ, BZ
void bus_fields(const BusRecord& b, double* x) {
  x[0] = b.UM;
  x[1] = b.UA;
  x[2] = b.U2;
  x[3] = b.PCALC;
  x[4] = b.QCALC;
  x[5] = b.GZ;
  x[6] = b.BZ;
}

struct BaseInputs {
  bool held = false;
  int n = 0;
  int branches = 0;
  std::vector<std::int32_t> code;   // by bus - 1
  std::vector<double> bus;          // kBusFields per bus
  std::vector<BRANCHF_REC> flow;    // by branch - 1
  std::vector<char> closed;         // by branch - 1
};
BaseInputs g_base;

bool capture_next = false, capture_now = false;
int outage_next = 0, outage_now = 0;

// Codes whose blocks are the diagonal and the branch couplings alone (no
// remote, tap, area or shifter rows and columns).
bool plain_code(int c) {
  switch (c) {
    case eq::LOAD: case eq::PV: case eq::SWING: case eq::SWING_LIMIT: case eq::PV_LIMIT: case eq::OUT_OF_SERVICE:
      return true;
    default:
      return false;
  }
}

bool controlled(const BRANCH_REC& r) { return r.TIPO == BRANCH_CTL_TAP || r.TIPO == BRANCH_CTL_SHIFT; }

// Compared as bit patterns, inline: a library call per bus costs more than
// the comparison.
bool same_bits(const double* a, const double* b, int k) {
  std::uint64_t differ = 0;
  for (int q = 0; q < k; ++q) differ |= std::bit_cast<std::uint64_t>(a[q]) ^ std::bit_cast<std::uint64_t>(b[q]);
  return differ == 0;
}

// Whether branches from .. from + count - 1 hold the flow terms kept for
// them (one comparison of the whole run: the records hold nothing but the
// four terms).
static_assert(sizeof(BRANCHF_REC) == 4 * sizeof(double));
bool same_flows(int from, int count, const std::vector<BRANCHF_REC>& kept) {
  if (count < 1) return true;
  return std::memcmp(&BRANCHF[from], &kept[static_cast<std::size_t>(from - 1)],
                     sizeof(BRANCHF_REC) * static_cast<std::size_t>(count)) == 0;
}

}  // namespace

void PF_FIRST_STEP_CAPTURE() { capture_next = PF_FIRST_STEP_ALLOWED; }

void PF_FIRST_STEP_OUTAGE(int branch) { outage_next = branch; }

bool PF_FIRST_STEP_HELD() { return g_base.held; }

void PF_FIRST_STEP_DROP() {
  g_base.held = false;
  capture_next = capture_now = false;
  outage_next = outage_now = 0;
  PFJ_KEPT_FACTOR_DROP();
}

void PF_FIRST_STEP_SOLUTION_BEGIN() {
  capture_now = capture_next;
  outage_now = outage_next;
  capture_next = false;
  outage_next = 0;
}

// The base case's first Jacobian, just factorised: kept with its inputs
// when it holds nothing but diagonal blocks and branch couplings.
void PF_FIRST_STEP_KEEP(int order) {
  if (!capture_now) return;
  capture_now = false;
  g_base.held = false;
  const int n = BUS.count();
  if (order != n || P1.count() != 0 || n < 1) return;
  for (int i = 1; i <= n; ++i) {
    if (!plain_code(BUS[i].TIPO)) return;
  }
  const int m = BRANCH_COUNT;
  for (int e = 1; e <= m; ++e) {
    if (controlled(BRANCH[e])) return;
  }
  if (!PFJ_KEPT_FACTOR_SAVE(n)) return;
  g_base.n = n;
  g_base.branches = m;
  g_base.code.resize(static_cast<std::size_t>(n));
  g_base.bus.resize(static_cast<std::size_t>(n) * kBusFields);
  for (int i = 1; i <= n; ++i) {
    g_base.code[static_cast<std::size_t>(i - 1)] = BUS[i].TIPO;
    bus_fields(BUS[i], &g_base.bus[static_cast<std::size_t>(i - 1) * kBusFields]);
  }
  g_base.flow.resize(static_cast<std::size_t>(m));
  g_base.closed.resize(static_cast<std::size_t>(m));
  for (int e = 1; e <= m; ++e) {
    g_base.flow[static_cast<std::size_t>(e - 1)] = BRANCHF[e];
    g_base.closed[static_cast<std::size_t>(e - 1)] = branch_ends_closed(BRANCH[e]) ? 1 : 0;
  }
  g_base.held = true;
}

bool PF_FIRST_STEP_TRY(int& order) {
  const int b = outage_now;
  outage_now = 0;
  if (b == 0 || !g_base.held || !PF_FIRST_STEP_ALLOWED) return false;
  const int n = BUS.count();
  const int m = BRANCH_COUNT;
  if (n != g_base.n || m != g_base.branches || order != n || P1.count() != 0 || !PFJ_KEPT_FACTOR_FITS(n)) return false;
  if (b < 1 || b > m || m > BRANCHF.capacity()) return false;
  const BRANCH_REC& br = BRANCH[b];
  const int f = br.FROMIDX, t = br.TOIDX;
  if (!bus_in_use(f) || !bus_in_use(t) || f == t) return false;
  if (branch_ends_closed(br) || !g_base.closed[static_cast<std::size_t>(b - 1)]) return false;
  if (!PF_FIRST_STEP_ALWAYS && !PFJ_KEPT_FACTOR_WORTH(n, f, t)) return false;
  // The branches whose control state may move since the base case.
  const BranchTerms* terms = branch_terms_in_use();
  if (terms == nullptr || terms->branches != m) return false;
  for (const int e : terms->live) {
    if (controlled(BRANCH[e])) return false;
  }
  // Everything the Jacobian reads is the base case's, but at the two ends.
  for (int i = 1; i <= n; ++i) {
    // Both lines it compares, a few records on.
    BUS_WALK_PREFETCH(i, &BusRecord::UM);
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
    const BusRecord& r = BUS[i];
    if (r.TIPO != g_base.code[static_cast<std::size_t>(i - 1)]) return false;
    double x[kBusFields];
    bus_fields(r, x);
    const double* y = &g_base.bus[static_cast<std::size_t>(i - 1) * kBusFields];
    if (!same_bits(x, y, i == f || i == t ? 3 : kBusFields)) return false;
  }
  if (!same_flows(1, b - 1, g_base.flow) || !same_flows(b + 1, m - b, g_base.flow)) return false;

  // M: rows and columns (f P/angle, f Q/voltage, t P/angle, t Q/voltage).
  double mm[4][4] = {};
  const double* bf = &g_base.bus[static_cast<std::size_t>(f - 1) * kBusFields];
  const double* bt = &g_base.bus[static_cast<std::size_t>(t - 1) * kBusFields];
  double now[4], was[4];
  PF_JAC_DIAGONAL_VALUES(f, BUS[f].PCALC, BUS[f].QCALC, BUS[f].GZ, BUS[f].BZ, now);
  PF_JAC_DIAGONAL_VALUES(f, bf[3], bf[4], bf[5], bf[6], was);
  for (int q = 0; q < 4; ++q) mm[q / 2][q % 2] = now[q] - was[q];
  PF_JAC_DIAGONAL_VALUES(t, BUS[t].PCALC, BUS[t].QCALC, BUS[t].GZ, BUS[t].BZ, now);
  PF_JAC_DIAGONAL_VALUES(t, bt[3], bt[4], bt[5], bt[6], was);
  for (int q = 0; q < 4; ++q) mm[2 + q / 2][2 + q % 2] = now[q] - was[q];
  const BRANCHF_REC& fl = g_base.flow[static_cast<std::size_t>(b - 1)];
  PF_JAC_COUPLING_VALUES(f, t, fl.QFROM, -fl.PFROM, fl.PFROM, fl.QFROM, was);
  for (int q = 0; q < 4; ++q) mm[q / 2][2 + q % 2] = -was[q];
  PF_JAC_COUPLING_VALUES(t, f, fl.QTO, -fl.PTO, fl.PTO, fl.QTO, was);
  for (int q = 0; q < 4; ++q) mm[2 + q / 2][q % 2] = -was[q];

  if (!PFJ_KEPT_FACTOR_SOLVE_CORRECTED(n, f, t, mm)) return false;
  order = n;
  ++PF_FIRST_STEPS_KEPT_FACTOR;
  return true;
}

}  // namespace kelvora
