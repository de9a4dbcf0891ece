// Branch operating-point slots, tap-changer engagement, flows at one end,
// loading and ratings, the preparation before a solution, and the monitored
// flags.
//
// End flows combine the self terms at the asked end (present voltage there)
// with the mutual terms of BRANCHF from the last all-branch flow computation.

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/params.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/branch/branch_internal.h"
#include "network/branch/branch_point.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"

namespace kelvora {

namespace {

using cplx = std::complex<double>;

bool slot_ok(int k) { return k >= 1 && k <= 8; }

bool bus_ok(int p) { return p >= 1 && p <= BUS.capacity(); }

}  // namespace

// ------------------------------------------------------------ slots

// A record is six cache lines, of which a save or restore touches two
// (and one of the slots): their lines a few branches ahead are asked for
// early, so that the walk does not wait for each record in turn.
namespace {

constexpr int kAhead = 24;

void prefetch_point(int i, int s) {
  branch_point_prefetch(BRANCH[i]);
  __builtin_prefetch(&BRANCHST[i].SLOT[static_cast<std::size_t>(s)], 1);
}

}  // namespace

void BRANCH_STATE_SAVE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  const int n = branch_used();
  for (int i = 1; i <= n; ++i) {
    if (i + kAhead <= n) prefetch_point(i + kAhead, s);
    branch_point_take(BRANCH[i], BRANCHST[i].SLOT[static_cast<std::size_t>(s)]);
  }
}

void BRANCH_STATE_RESTORE(int k) {
  if (!slot_ok(k)) return;
  const int s = k - 1;
  const int n = branch_used();
  for (int i = 1; i <= n; ++i) {
    if (i + kAhead <= n) prefetch_point(i + kAhead, s);
    branch_point_put(i, BRANCH[i], BRANCHST[i].SLOT[static_cast<std::size_t>(s)]);
  }
}

void BRANCH_STATUS_RESTORE(int i, int k) {
  if (!slot_ok(k) || !branch_valid_index(i)) return;
  BRANCH[i].BRKF = BRANCHST[i].SLOT[static_cast<std::size_t>(k - 1)].CONDF;
  BRANCH[i].BRKT = BRANCHST[i].SLOT[static_cast<std::size_t>(k - 1)].CONDT;
}

void BRANCHD_SAVE_SLOT(int i, int k) {
  if (k < 1 || k > 2 || !branch_valid_index(i)) return;
  const int s = k - 1;
  const BRANCH_REC& r = BRANCH[i];
  BRANCHD_REC& d = BRANCHD[i];
  d.G_[s] = r.G;
  d.B_[s] = r.B;
  d.BSH_[s] = r.BSH;
  d.BSF_[s] = r.BFROM;
  d.BST_[s] = r.BTO;
  d.GSF_[s] = r.GFROM;
  d.GST_[s] = r.GTO;
}

void BRANCHD_RESTORE_SLOT(int i, int k) {
  if (k < 1 || k > 2 || !branch_valid_index(i)) return;
  const int s = k - 1;
  BRANCH_REC& r = BRANCH[i];
  const BRANCHD_REC& d = BRANCHD[i];
  r.G = d.G_[s];
  r.B = d.B_[s];
  r.BSH = d.BSH_[s];
  r.BFROM = d.BSF_[s];
  r.BTO = d.BST_[s];
  r.GFROM = d.GSF_[s];
  r.GTO = d.GST_[s];
}

void BRANCH_ADMITTANCE_REDUCE(int i, double percent) {
  if (!branch_valid_index(i)) return;
  BRANCH_REC& r = BRANCH[i];
  const double factor = 1.0 - percent / 100.0;
  for (double* x : {&r.G, &r.B, &r.BSH, &r.GFROM, &r.BFROM, &r.GTO, &r.BTO}) {
    if (std::fabs(*x) <= 1e-6) continue;
    const double y = *x * factor;
    *x = std::fabs(y) >= 1e-6 ? y : (*x > 0.0 ? 1e-6 : -1e-6);
  }
}

// ------------------------------------------------------------ tap-changer engagement

bool OLTC_CAN_CONTROL(int i) {
  if (!branch_valid_index(i)) return false;
  const BRANCH_REC& r = BRANCH[i];
  if (r.ACTIVE <= 0) return false;
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  double p = 0.0;
  double q = 0.0;
  BRANCH_FLOW_AT_END(i, f, p, q);
  if (!(std::fabs(p) > 0.02 * std::fabs(r.B))) return false;
  const int c = BUS_FIND_INDEX(r.BC);
  if (c == 0) return false;
  const int kind = BUS_VOLT_CTRL_KIND(c);
  if (kind != 0 && kind != 4) return false;
  const int terminal = r.SIDE == 1 ? f : t;
  if (c != terminal) {
    if (terminal == 0) return false;
    const int tk = BUS_VOLT_CTRL_KIND(terminal);
    if (tk != 0 && tk != 4) return false;
  }
  const double v = BUS[c].UM;
  const double lo = BUS[c].VCLO;
  const double hi = BUS[c].VCHI;
  const double tap = r.TAP;
  if (v > hi + 0.001) {
    return r.SIDE == 1 ? r.TAPMAX - 0.005 > tap : tap > r.TAPMIN + 0.005;
  }
  if (v < lo - 0.001) {
    return r.SIDE == 1 ? tap > r.TAPMIN + 0.005 : r.TAPMAX - 0.005 > tap;
  }
  return true;
}

void OLTC_ENGAGE(int i, bool move_into_band, bool force) {
  if (!branch_valid_index(i)) return;
  BRANCH_REC& r = BRANCH[i];
  if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) return;
  if (!force && !OLTC_CAN_CONTROL(i)) return;
  r.TIPO = BRANCH_CTL_TAP;
  r.CTLBUSIDX = BUS_FIND_INDEX(r.BC);
  if (r.CTLBUSIDX == 0) return;
  BUS_SET_CODE4(r.CTLBUSIDX);
  if (move_into_band) {
    double change = 0.0;
    BUS_VOLT_INTO_BAND(r.CTLBUSIDX, L_TRUE, change);
  }
}

// ------------------------------------------------------------ flows

namespace {

// The end flows of a branch closed at both ends; the record routine and the
// packed one below share them, so that both give the same bits.
inline void closed_from_end(double s, double v2, double g, double b, double t, double gf, double bf,
                            const BRANCHF_REC& f, double& p_mw, double& q_mvar) {
  p_mw = branch_from_end_mw(s, v2, gf, g, t, f.PFROM);
  q_mvar = s * (-v2 * (b * t * t + bf) + f.QFROM);
}

inline void closed_to_end(double s, double v2, double g, double b, double gt, double bt, const BRANCHF_REC& f,
                          double& p_mw, double& q_mvar) {
  p_mw = s * (v2 * (gt + g) - f.PTO);
  q_mvar = s * (-v2 * (bt + b) + f.QTO);
}

// The larger end flow against the rating; vf and vt are the end voltages
// (0 for an end bus not known), read only on the current basis.
inline void loading_of_ends(double sf, double st, double vf, double vt, double rating, double& loading,
                            double& flow) {
  if (IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT)) {
    if (vf != 0.0) sf /= vf;
    if (vt != 0.0) st /= vt;
  }
  const double m = sf > st ? sf : st;
  flow = m;
  loading = 100.0 * m / rating;
  if (loading > 999.0) loading = 999.0;
}

// The flow out of end p of branch i, where the caller already knows whether
// p is the from end (the ranking walks every branch and looks each end up once).
void flow_at_end(int i, int p, bool at_from, double& p_mw, double& q_mvar) {
  p_mw = 0.0;
  q_mvar = 0.0;
  if (!branch_valid_index(i) || !bus_ok(p)) return;
  const BRANCH_REC& r = BRANCH[i];
  const double s = SYSTEM_MVA_BASE;
  const double v = BUS_GET_VOLTAGE(p);
  const double v2 = v * v;
  const bool from_closed = IS_TRUE(r.BRKF);
  const bool to_closed = IS_TRUE(r.BRKT);
  if (from_closed && to_closed) {
    const BRANCHF_REC& f = BRANCHF[i];
    if (at_from) {
      const double t = (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER) ? 1.0 : r.TAP;
      closed_from_end(s, v2, r.G, r.B, t, r.GFROM, r.BFROM, f, p_mw, q_mvar);
    } else {
      closed_to_end(s, v2, r.G, r.B, r.GTO, r.BTO, f, p_mw, q_mvar);
    }
    return;
  }
  if ((at_from && from_closed) || (!at_from && to_closed)) {
    double g = 0.0;
    double b = 0.0;
    double ratio = 0.0;
    BRANCH_OPEN_END_IMPEDANCE(p, i, g, b, ratio);
    p_mw = s * v2 * g;
    q_mvar = -s * v2 * b;
  }
}

}  // namespace

void BRANCH_FLOW_AT_END(int i, int p, double& p_mw, double& q_mvar) {
  BRANCH_SELECT(i);
  const bool at_from = branch_valid_index(i) && bus_ok(p) && p == BUS_FIND_INDEX(BRANCH[i].FROMBUS);
  flow_at_end(i, p, at_from, p_mw, q_mvar);
}

// A zero series admittance counts as an impedance of j 1e10, like an absent
// shunt, instead of dividing by zero.
void BRANCH_OPEN_END_IMPEDANCE(int p, int i, double& g, double& b, double& ratio) {
  const BRANCH_REC& r = BRANCH[i];
  const bool near_from = p == BUS_FIND_INDEX(r.FROMBUS);
  const cplx zn = near_from ? branch_impedance_of(r.GFROM, r.BFROM) : branch_impedance_of(r.GTO, r.BTO);
  const cplx zf = near_from ? branch_impedance_of(r.GTO, r.BTO) : branch_impedance_of(r.GFROM, r.BFROM);
  const cplx zs = branch_impedance_of(r.G, r.B);
  const cplx y = 1.0 / zn + 1.0 / (zs + zf);
  g = y.real();
  b = y.imag();
  ratio = std::abs(zf / (zs + zf));
}

void BRANCH_END_SHUNT_MVAR(int i, int p, double& near_mvar, double& far_mvar) {
  near_mvar = 0.0;
  far_mvar = 0.0;
  if (!branch_valid_index(i)) return;
  const BRANCH_REC& r = BRANCH[i];
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  if (p == 0 || (p != f && p != t)) return;
  const bool at_from = p == f;
  const int o = at_from ? t : f;
  const double b_from = IS_TRUE(r.SHTFST) ? r.BSHTFR : 0.0;
  const double b_to = IS_TRUE(r.SHTTST) ? r.BSHTTO : 0.0;
  const double bn = at_from ? b_from : b_to;
  const double bf = at_from ? b_to : b_from;
  const bool near_closed = at_from ? IS_TRUE(r.BRKF) : IS_TRUE(r.BRKT);
  const bool far_closed = at_from ? IS_TRUE(r.BRKT) : IS_TRUE(r.BRKF);
  const double s = SYSTEM_MVA_BASE;
  const double vp = BUS_GET_VOLTAGE(p);
  const double vo = o > 0 ? BUS_GET_VOLTAGE(o) : 0.0;
  double g = 0.0;
  double b = 0.0;
  double ratio = 0.0;
  if (near_closed && far_closed) {
    near_mvar = s * bn * vp * vp;
    far_mvar = s * bf * vo * vo;
  } else if (near_closed) {
    BRANCH_OPEN_END_IMPEDANCE(p, i, g, b, ratio);
    near_mvar = s * bn * vp * vp;
    far_mvar = s * bf * (ratio * vp) * (ratio * vp);
  } else if (far_closed) {
    BRANCH_OPEN_END_IMPEDANCE(o, i, g, b, ratio);
    far_mvar = s * bf * vo * vo;
    near_mvar = s * bn * (ratio * vo) * (ratio * vo);
  }
}

void BRANCH_FLOW_BY_KEY(const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt, int ignored,
                        double& p_mw, double& q_mvar) {
  (void)ignored;
  p_mw = 0.0;
  q_mvar = 0.0;
  const int a = BUS_FIND_INDEX(from_bus);
  const int b = BUS_FIND_INDEX(to_bus);
  if (a == 0 || b == 0) return;
  for (int e = branch_first_entry(a); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int k = NET_ENTRY_BRANCH(e);
    if (NET_ENTRY_OTHER_BUS(e) == b && BRANCH[k].CKT == ckt) {
      BRANCH_FLOW_AT_END(k, a, p_mw, q_mvar);
      return;
    }
  }
}

void AREA_TIE_FLOW_ADD(int i, int area, std::span<double> ptemp, std::span<double> qtemp) {
  if (!branch_valid_index(i)) return;
  const BRANCH_REC& r = BRANCH[i];
  const int f = BUS_FIND_INDEX(r.FROMBUS);
  const int t = BUS_FIND_INDEX(r.TOBUS);
  if (f == 0 || t == 0) return;
  const double s = SYSTEM_MVA_BASE;
  double p = 0.0;
  double q = 0.0;
  int far_area = 0;
  if (BUS_GET_AREA_NUMBER(f) == area) {
    BRANCH_FLOW_AT_END(i, f, p, q);
    far_area = BUS_GET_AREA_NUMBER(t);
  } else {
    BRANCH_FLOW_AT_END(i, t, p, q);
    far_area = BUS_GET_AREA_NUMBER(f);
  }
  if (far_area < 0 || static_cast<std::size_t>(far_area) >= ptemp.size() ||
      static_cast<std::size_t>(far_area) >= qtemp.size()) {
    return;
  }
  ptemp[static_cast<std::size_t>(far_area)] += p / s;
  qtemp[static_cast<std::size_t>(far_area)] += q / s;
}

double BRANCH_RATING(int i) {
  if (i < 1 || !branch_valid_index(i)) return 0.0;
  const BRANCH_REC& r = BRANCH[i];
  switch (PF_SETTINGS[PF_SET_WORKING].RATING_SET) {
    case 3:
      return r.EMERG;
    case 2:
      return r.OVERL;
    default:
      return r.NORMAL;
  }
}

// The current basis divides by the end voltage; an end at 0 pu keeps its MVA
// instead of dividing by zero.
void BRANCH_LOADING(int i, double& loading, double& flow, double& rating) {
  rating = BRANCH_RATING(i);
  if (!(rating > 0.0)) {
    loading = 999.0;
    return;
  }
  const BRANCH_REC& r = BRANCH[i];
  BRANCH_LOADING_KNOWN(i, BUS_FIND_INDEX(r.FROMBUS), BUS_FIND_INDEX(r.TOBUS), rating, loading, flow);
}

namespace {

// BRANCH_LOADING_KNOWN without the selection of the branch.
void loading_known(int i, int f, int t, double rating, double& loading, double& flow) {
  double p = 0.0;
  double q = 0.0;
  flow_at_end(i, f, true, p, q);
  const double sf = std::sqrt(p * p + q * q);
  flow_at_end(i, t, t == f, p, q);
  const double st = std::sqrt(p * p + q * q);
  const bool current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
  const double vf = current && f > 0 ? BUS_GET_VOLTAGE(f) : 0.0;
  const double vt = current && t > 0 ? BUS_GET_VOLTAGE(t) : 0.0;
  loading_of_ends(sf, st, vf, vt, rating, loading, flow);
}

}  // namespace

void BRANCH_LOADING_KNOWN(int i, int f, int t, double rating, double& loading, double& flow) {
  BRANCH_SELECT(i);
  loading_known(i, f, t, rating, loading, flow);
}

bool branch_ends_packed(const BranchTerm& x, const BranchLoadingAsk& a, BranchEndSquares& e2) {
  const int i = a.branch, f = a.from, t = a.to;
  // The packed terms stand for the record's where the branch is closed at
  // both ends on the asked buses (the flow evaluation wrote its mutual
  // terms).
  if (x.mode != BranchFlowMode::BOTH || x.from != f || x.to != t || f == t || !bus_ok(f) || !bus_ok(t)) {
    return false;
  }
  const double s = SYSTEM_MVA_BASE;
  const BRANCHF_REC& e = BRANCHF[i];
  e2.uf = BUS[f].UM;
  e2.ut = BUS[t].UM;
  const double tap = x.line_like ? 1.0 : (x.live ? BRANCH[i].TAP : x.tap);
  double p = 0.0, q = 0.0;
  closed_from_end(s, e2.uf * e2.uf, x.g, x.b, tap, x.gf, x.bf, e, p, q);
  e2.sf2 = p * p + q * q;
  closed_to_end(s, e2.ut * e2.ut, x.g, x.b, x.gt, x.bt, e, p, q);
  e2.st2 = p * p + q * q;
  return true;
}

double branch_loading_of_squares(const BranchEndSquares& e2, double rating, bool by_current) {
  double loading = 0.0, flow = 0.0;
  if (by_current) {
    loading_of_ends(std::sqrt(e2.sf2), std::sqrt(e2.st2), e2.uf, e2.ut, rating, loading, flow);
  } else {
    // The square root is monotonic and correctly rounded: that of the larger
    // square is the larger root, to the bit (and the same NaN).
    const double m = std::sqrt(e2.sf2 > e2.st2 ? e2.sf2 : e2.st2);
    loading_of_ends(m, m, 0.0, 0.0, rating, loading, flow);
  }
  return loading;
}

bool branch_loading_packed(const BranchTerm& x, const BranchLoadingAsk& a, bool by_current, double& loading) {
  BranchEndSquares e2;
  if (!branch_ends_packed(x, a, e2)) return false;
  loading = branch_loading_of_squares(e2, a.rating, by_current);
  return true;
}

void branch_loading_of(const BranchTerms* terms, const BranchLoadingAsk& a, bool by_current, double& loading) {
  if (!(a.rating > 0.0)) {
    loading = 999.0;
    return;
  }
  if (terms != nullptr && a.branch >= 1 && a.branch <= terms->branches &&
      branch_loading_packed(terms->term[static_cast<std::size_t>(a.branch)], a, by_current, loading)) {
    return;
  }
  double flow = 0.0;
  loading_known(a.branch, a.from, a.to, a.rating, loading, flow);
}

void BRANCH_LOADINGS_KNOWN(const BranchTerms* terms, std::span<const BranchLoadingAsk> asks,
                           std::span<double> loading) {
  const bool by_current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
  for (std::size_t j = 0; j < asks.size(); ++j) branch_loading_of(terms, asks[j], by_current, loading[j]);
}

void BRANCH_PREPARE_SOLUTION() {
  const int n = BUS.count();
  std::vector<EXTNUM> num(static_cast<std::size_t>(std::max(n, 0)));
  std::vector<LOGICAL> status(num.size());
  for (int i = 1; i <= n; ++i) {
    num[static_cast<std::size_t>(i - 1)] = BUS[i].NUM;
    status[static_cast<std::size_t>(i - 1)] = BUS[i].STATUS;
  }
  BRANCH_PREPARE_SOLUTION(num.data(), status.data(), n);
}

void BRANCH_PREPARE_SOLUTION(const EXTNUM* num, const LOGICAL* status, int n) {
  // BUS_FIND_INDEX_FROM on the numbers side by side: the buses of a main
  // number compared in the copy (a bus record is five cache lines, the
  // copy's numbers sit together), their chain followed in the records.
  const auto find_from = [num, n](int hint, const EXTNUM& want) {
    if (hint >= 1 && hint <= n && num[hint - 1] == want) return hint;
    if (!BUS_NUMBER_IS_VALID(want.main)) return 0;
    for (int p = NE2NI[static_cast<std::size_t>(want.main)]; p > 0 && p <= n; p = BUS[p].NEXTNUM) {
      if (num[p - 1].sub == want.sub) return p;
    }
    return 0;
  };
  const auto inactive = [status](int i) { return !IS_TRUE(status[i - 1]); };
  BUS_CLEAR_TAP_CHAINS();
  // The chain links of the branches in use are cleared in the walk below,
  // each before its own branch can be linked.
  const int used = branch_used();
  for (int j = used + 1; j <= BRANCH.capacity(); ++j) BRANCH[j].CTLNEXT = 0;
  const auto prepare = [&](int j) {
    BRANCH_REC& r = BRANCH[j];
    r.CTLNEXT = 0;
    // The indices of the last preparation hold while the buses keep their places.
    r.FROMIDX = find_from(r.FROMIDX, r.FROMBUS);
    r.TOIDX = find_from(r.TOIDX, r.TOBUS);
    if (r.FROMIDX > 0 && inactive(r.FROMIDX)) r.BRKF = L_FALSE;
    if (r.TOIDX > 0 && inactive(r.TOIDX)) r.BRKT = L_FALSE;
    if (r.KIND == BRANCH_KIND_TAP_CHANGER && r.ACTIVE > 0) {
      if (IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT)) {
        r.CTLBUSIDX = BUS_FIND_INDEX(r.BC);
        const int c = r.CTLBUSIDX;
        if (c > 0 && r.FROMIDX > 0 && BUS[c].ISLAND == BUS[r.FROMIDX].ISLAND) {
          r.CTLNEXT = BUS[c].TAPCNTRL;
          BUS[c].TAPCNTRL = j;
        } else {
          r.ACTIVE = 0;
        }
      } else {
        r.ACTIVE = 0;
      }
    }
    r.TIPO = BRANCH_CTL_RELEASED;
  };
  // Within a run with a control list, once a walk over every branch has
  // prepared them, a branch off the list keeps what that walk gave it: no
  // control state or chain link but a tap changer's, the end statuses
  // unchanged while every bus is in service, the bus indices while the
  // buses keep their places (a run changes none).
  const std::vector<int>* list = branch_control_list();
  if (list != nullptr && branch_control_list_prepared() &&
      std::all_of(status, status + std::max(n, 0), [](LOGICAL s) { return IS_TRUE(s); })) {
    for (const int j : *list) prepare(j);
    return;
  }
  for (int j = 1; j <= used; ++j) {
    // The walk reads and writes three lines of every record, a few records
    // ahead asked for early (the stride outruns the processor's own guess).
    if (j + kAhead <= used) {
      const BRANCH_REC& a = BRANCH[j + kAhead];
      __builtin_prefetch(&a.BRKF, 1);
      __builtin_prefetch(&a.FROMIDX, 1);
      __builtin_prefetch(&a.FROMBUS, 0);
    }
    prepare(j);
  }
  branch_control_list_note_prepared();
}

// ------------------------------------------------------------ monitoring flags

namespace {

bool monitored(int bus) { return bus > 0 && BUS_IS_MONITORED(bus); }

bool kv_in(int bus, double low, double high) {
  if (bus <= 0) return false;
  const double kv = BUS_GET_BASE_KV(bus);
  return low <= kv && kv <= high;
}

bool monitor_by(double low, double high, bool both, bool (*qualifies)(const BRANCH_REC&, int, int, int),
                int key) {
  if (high == 0.0) high = 99999.0;
  bool any = false;
  for (int i = 1; i <= branch_used(); ++i) {
    BRANCH_REC& r = BRANCH[i];
    const int f = BUS_FIND_INDEX(r.FROMBUS);
    const int t = BUS_FIND_INDEX(r.TOBUS);
    if (!qualifies(r, f, t, key)) continue;
    const bool vf = kv_in(f, low, high);
    const bool vt = kv_in(t, low, high);
    if (both ? (vf && vt) : (vf || vt)) {
      r.MONITOR = L_TRUE;
      any = true;
    }
  }
  return any;
}

}  // namespace

bool BRANCH_IS_MONITORED(int i) { return IS_TRUE(BRANCH[i].MONITOR); }

void BRANCH_SET_MONITORED_ALL(bool value) {
  for (int i = 1; i <= branch_used(); ++i) BRANCH[i].MONITOR = TO_LOGICAL(value);
}

void BRANCH_MONITOR_BY_BUSES(bool both) {
  for (int i = 1; i <= branch_used(); ++i) {
    BRANCH_REC& r = BRANCH[i];
    const bool mf = monitored(BUS_FIND_INDEX(r.FROMBUS));
    const bool mt = monitored(BUS_FIND_INDEX(r.TOBUS));
    r.MONITOR = TO_LOGICAL(both ? (mf && mt) : (mf || mt));
  }
}

void BRANCH_MONITOR_AT_BUS(const EXTNUM& bus, bool both) {
  const int p = BUS_FIND_INDEX(bus);
  if (p == 0) return;
  for (int e = branch_first_entry(p); e > 0; e = NET_ENTRY_NEXT(e)) {
    BRANCH[NET_ENTRY_BRANCH(e)].MONITOR = TO_LOGICAL(both ? monitored(NET_ENTRY_OTHER_BUS(e)) : true);
  }
}

bool BRANCH_MONITOR_BY_ZONE(double kv_low, double kv_high, int zone, bool both) {
  if (both) {
    return monitor_by(kv_low, kv_high, true,
                      [](const BRANCH_REC&, int f, int t, int z) {
                        return f > 0 && t > 0 && BUS_GET_ZONE_NUMBER(f) == z && BUS_GET_ZONE_NUMBER(t) == z;
                      },
                      zone);
  }
  return monitor_by(kv_low, kv_high, false,
                    [](const BRANCH_REC&, int f, int t, int z) {
                      return (f > 0 && BUS_GET_ZONE_NUMBER(f) == z) || (t > 0 && BUS_GET_ZONE_NUMBER(t) == z);
                    },
                    zone);
}

bool BRANCH_MONITOR_BY_AREA(double kv_low, double kv_high, int area, bool both) {
  return monitor_by(kv_low, kv_high, both,
                    [](const BRANCH_REC& r, int, int, int a) { return r.BRAREA == a; }, area);
}

}  // namespace kelvora
