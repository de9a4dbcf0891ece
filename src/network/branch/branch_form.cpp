// Branch conversion to internal form, the adjacency rebuild, the two-port
// admittance terms and the validation of one branch.
//
// The two-port is the pi model with a complex ratio at the from end: series
// admittance y = G + jB between the ratio's secondary and the to bus, the
// end totals (half the charging plus the in-service line shunt) directly at
// each terminal. With t = TAP (the reciprocal of the entered ratio) and
// phi = DEF (the sign-reversed entered angle):
//   Yff = t^2 y + yf, Ytt = y + yt, Yft = -t y e^{-j phi}, Ytf = -t y e^{+j phi}.

#include <cmath>
#include <complex>

#include "core/messages.h"
#include "core/params.h"
#include "network/branch/branch.h"
#include "network/branch/branch_validate.h"
#include "network/branch/branch_internal.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/topology/netadj.h"

namespace kelvora {

namespace {
// The stored branch that the staged record is about to replace (0: none).
int g_replaced = 0;
}  // namespace

namespace {

using cplx = std::complex<double>;

void convert_current() {
  BRANCH_REC& r = BRANCH_CURRENT();
  const double z = PRM_ZMIN;
  double rr = r.G;
  double xx = r.B;
  double s = rr * rr + xx * xx;
  const double zabs = std::sqrt(s);
  if (zabs < z) {
    if (r.KIND == BRANCH_KIND_TAP_CHANGER) r.KIND = BRANCH_KIND_FIXED_TAP;
    if (s == 0.0) {
      rr = 0.0;
      xx = -z;
      s = z * z;
    } else {
      rr *= z / zabs;
      xx *= z / zabs;
      s = rr * rr + xx * xx;
    }
  }
  r.G = rr / s;
  r.B = -xx / s;
  DEG_TO_RAD3(r.DEF, r.DEFMIN, r.DEFMAX);
  if (r.KIND == BRANCH_KIND_FIXED_TAP) {
    if (r.TAPMIN == 0.0) r.TAPMIN = r.TAP;
    if (r.TAPMAX == 0.0) r.TAPMAX = r.TAP;
  }
  if (r.KIND >= 1 && r.KIND <= 8) {
    TAP_TO_INTERNAL(r.TAP, r.TAPMIN, r.TAPMAX);
  } else {
    // Lines, jumpers, and kinds that validation will turn into lines.
    r.TAP = 1.0;
  }
}

}  // namespace

void BRANCH_TO_INTERNAL(int i) {
  BRANCH_SELECT(i);
  convert_current();
}

void BRANCHES_TO_INTERNAL() {
  for (int i = 1; i <= branch_used(); ++i) BRANCH_TO_INTERNAL(i);
}

void TAP_TO_INTERNAL(double& tap, double& tap_min, double& tap_max) {
  if (tap <= 0.0) tap = 1.0;
  tap = 1.0 / tap;
  const double old_min = tap_min;
  const double old_max = tap_max;
  tap_min = old_max == 0.0 ? 0.0 : 1.0 / old_max;
  tap_max = old_min == 0.0 ? BRANCH_TAP_UNLIMITED : 1.0 / old_min;
}

void DEG_TO_RAD3(double& a, double& b, double& c) {
  a *= DEG_TO_RAD;
  b *= DEG_TO_RAD;
  c *= DEG_TO_RAD;
}

// Branches whose end buses do not exist are not linked: they have no list to
// enter, and the next compaction removes them.
void BRANCH_LINK_ALL() {
  NET_CLEAR_ALL();
  int next_free = 1;
  for (int k = 1; k <= branch_used(); ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (IS_TRUE(r.MARK)) continue;
    const int i = BUS_FIND_INDEX(r.FROMBUS);
    const int j = BUS_FIND_INDEX(r.TOBUS);
    if (i == 0 || j == 0) continue;
    NET_ADD_BRANCH(k, i, j, next_free);
  }
}

void BRANCH_ADMITTANCES(int i, bool use_working_set, int p, double& gpp, double& bpp, double& gqq,
                        double& bqq, double& gpq, double& bpq, double& gqp, double& bqp) {
  const BRANCH_REC& r = BRANCH[i];
  double g = r.G;
  double b = r.B;
  double gf = r.GFROM;
  double bf = r.BFROM;
  double gt = r.GTO;
  double bt = r.BTO;
  if (use_working_set) {
    const BRANCHD_REC& d = BRANCHD[i];
    g = d.G_[0];
    b = d.B_[0];
    gf += d.GSF_[0];
    bf += d.BSF_[0];
    gt += d.GST_[0];
    bt += d.BST_[0];
  }
  const double t = r.TAP;
  const double cs = std::cos(r.DEF);
  const double sn = std::sin(r.DEF);
  const double gff = t * t * g + gf;
  const double bff = t * t * b + bf;
  const double gtt = g + gt;
  const double btt = b + bt;
  const double gft = t * (g * cs + b * sn);
  const double bft = t * (b * cs - g * sn);
  const double gtf = t * (g * cs - b * sn);
  const double btf = t * (g * sn + b * cs);
  if (p == BUS_FIND_INDEX(r.FROMBUS)) {
    gpp = gff, bpp = bff, gqq = gtt, bqq = btt;
    gpq = gft, bpq = bft, gqp = gtf, bqp = btf;
  } else {
    gpp = gtt, bpp = btt, gqq = gff, bqq = bff;
    gpq = gtf, bpq = btf, gqp = gft, bqp = bft;
  }
}

// Kinds 3 and 5..8 carry TAP and DEF like transformers, as the admittance
// terms apply them to every kind.
void BRANCH_END_VALUES(int p, double& tap, double& tap_factor, double& g_near, double& b_near,
                       double& g_far, double& b_far, double& angle) {
  const BRANCH_REC& r = BRANCH_CURRENT();
  const bool at_from = p == BUS_FIND_INDEX(r.FROMBUS);
  if (at_from) {
    g_near = r.GFROM, b_near = r.BFROM, g_far = r.GTO, b_far = r.BTO;
  } else {
    g_near = r.GTO, b_near = r.BTO, g_far = r.GFROM, b_far = r.BFROM;
  }
  if (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER) {
    tap = 1.0;
    tap_factor = 1.0;
    angle = 0.0;
    return;
  }
  tap = r.TAP;
  if (p == BUS_FIND_INDEX(r.TOBUS)) {
    tap_factor = 1.0;
    angle = -r.DEF;
  } else {
    tap_factor = r.TAP * r.TAP;
    angle = r.DEF;
  }
}

void BRANCH_FLOWS_FROM_STATE(int p, int i, double& g, double& b, double& ratio) {
  const BRANCH_REC& r = BRANCH[i];
  const BRANCHD_REC& d = BRANCHD[i];
  const double gf = r.GFROM + d.GSF_[0];
  const double bf = r.BFROM + d.BSF_[0];
  const double gt = r.GTO + d.GST_[0];
  const double bt = r.BTO + d.BST_[0];
  const bool near_from = p == BUS_FIND_INDEX(r.FROMBUS);
  const cplx zn = near_from ? branch_impedance_of(gf, bf) : branch_impedance_of(gt, bt);
  const cplx zf = near_from ? branch_impedance_of(gt, bt) : branch_impedance_of(gf, bf);
  const cplx zs = branch_impedance_of(d.G_[0], d.B_[0]);
  const cplx za = zs + zf;
  const cplx y = (zn + za) / (zn * za);
  g = y.real();
  b = y.imag();
  ratio = std::abs(zf / za);
}

namespace {

// The from-end MW flow of branch i from its packed terms, as
// BRANCH_FLOW_AT_END(i, FROMIDX) gives it; false when only the full routine
// can tell (a cached index that is not the from bus's, an open-end case it
// meters elsewhere).
bool from_end_mw_packed(const BranchTerm& x, int i, double& p) {
  if (!x.from_found) return false;
  if (!x.from_closed) {
    p = 0.0;
    return true;
  }
  if (x.mode == BranchFlowMode::BOTH) {
    const double v = BUS[x.from].UM;
    const double t = x.line_like ? 1.0 : (x.live ? BRANCH[i].TAP : x.tap);
    p = branch_from_end_mw(SYSTEM_MVA_BASE, v * v, x.gf, x.g, t, BRANCHF[i].PFROM);
    return true;
  }
  if (x.mode == BranchFlowMode::OPEN_END && x.near() == x.from && !x.to_closed) {
    const double v = BUS[x.from].UM;
    p = SYSTEM_MVA_BASE * (v * v) * x.gf;
    return true;
  }
  return false;
}

// Ask j's loading to the sink, unless it lies at or below the floor with
// room to spare for the rounding of the square root, product and quotient
// that make it; the floor the sink gives back.
double offer_loading(const BranchTerms* terms, const BranchLoadingAsk& a, std::size_t j, bool by_current,
                     BranchLoadingSink& sink, double floor) {
  if (terms != nullptr && a.rating > 0.0 && a.branch >= 1 && a.branch <= terms->branches) {
    BranchEndSquares e2;
    if (branch_ends_packed(terms->term[static_cast<std::size_t>(a.branch)], a, e2)) {
      if (floor > 0.0) {
        // 100 s / rating below the floor: s^2 below (floor rating / 100)^2,
        // with s the end's MVA, on the current basis over the end's voltage
        // (one at 0 pu keeps its MVA).
        const double b = floor * a.rating * 0.01;
        const double bb = b * b * (1.0 - 1e-12);
        const double vf = by_current && e2.uf != 0.0 ? e2.uf : 1.0;
        const double vt = by_current && e2.ut != 0.0 ? e2.ut : 1.0;
        if (e2.sf2 < bb * (vf * vf) && e2.st2 < bb * (vt * vt)) return floor;
      }
      return sink.take(j, branch_loading_of_squares(e2, a.rating, by_current));
    }
  }
  double loading = 0.0;
  branch_loading_of(terms, a, by_current, loading);
  return sink.take(j, loading);
}

// Every loading into a span.
class LoadingsInto final : public BranchLoadingSink {
 public:
  explicit LoadingsInto(std::span<double> loading) : loading_(loading) {}
  double take(std::size_t j, double v) override {
    loading_[j] = v;
    return 0.0;
  }

 private:
  std::span<double> loading_;
};

}  // namespace

void BRANCH_FLOWS_TO_SLOT(int k) { BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(k, {}, {}); }

void BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(int k, std::span<const BranchLoadingAsk> asks, std::span<double> loading) {
  LoadingsInto into(loading);
  BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(k, asks, into, 0.0);
}

void BRANCH_FLOWS_TO_SLOT_WITH_LOADINGS(int k, std::span<const BranchLoadingAsk> asks, BranchLoadingSink& sink,
                                        double floor) {
  const BranchTerms* terms = branch_terms_in_use();
  const bool by_current = IS_TRUE(PF_SETTINGS[PF_SET_WORKING].LOADING_BY_CURRENT);
  std::size_t j = 0;  // the next ask, met in the walk while they come in branch order
  if (k >= 1 && k <= 8) {
    const int n = branch_used();
    // The slot's values lie a record apart, and the end buses anywhere in
    // the bus table: their lines are asked for a few branches ahead, so that
    // the walk does not wait for each in turn.
    constexpr int kAhead = 16;
    for (int i = 1; i <= n; ++i) {
      if (i + kAhead <= n) {
        __builtin_prefetch(&BRANCHST[i + kAhead].MWFLOW[static_cast<std::size_t>(k - 1)], 1);
        if (terms != nullptr) {
          const BranchTerm& y = terms->term[static_cast<std::size_t>(i + kAhead)];
          if (y.mode == BranchFlowMode::BOTH) {
            __builtin_prefetch(&BUS[y.from].UM);
            if (!asks.empty()) __builtin_prefetch(&BUS[y.to].UM);
          }
        }
      }
      double p = 0.0;
      if (terms == nullptr || !from_end_mw_packed(terms->term[static_cast<std::size_t>(i)], i, p)) {
        double q = 0.0;
        BRANCH_FLOW_AT_END(i, BRANCH[i].FROMIDX, p, q);
      }
      BRANCHST[i].MWFLOW[k - 1] = p;
      // The branch's terms and end flows are at hand.
      for (; j < asks.size() && asks[j].branch == i; ++j) floor = offer_loading(terms, asks[j], j, by_current, sink, floor);
    }
    // The end-flow routine leaves the last branch selected.
    if (terms != nullptr && n >= 1) BRANCH_SELECT(n);
  }
  for (; j < asks.size(); ++j) floor = offer_loading(terms, asks[j], j, by_current, sink, floor);
}

// ------------------------------------------------------------ validation

namespace {

FText<22> current_label() { return BRANCH_LABEL_TEXT(-1); }

void warn_label(const char* format) { MSG_FORMAT_LINE(format, {current_label()}); }

void warn_bus(const char* format, const EXTNUM& bus) { MSG_FORMAT_LINE(format, {EXTNUM_TO_TEXT(bus)}); }

void validate_tap_changer(BRANCH_REC& r) {
  const int cb = BUS_FIND_INDEX(r.BC);
  if (cb == 0) {
    MSG_FORMAT_LINE("('Warning(Branch): Bus',A9,' controlled by transf. ',A20,' does not exist')",
                    {EXTNUM_TO_TEXT(r.BC), current_label()});
    r.ACTIVE = 0;
    return;
  }
  if (r.BC == r.TOBUS) {
    r.SIDE = 2;
  } else if (r.BC == r.FROMBUS) {
    r.SIDE = 1;
  } else if (r.SIDE != 1 && r.SIDE != 2) {
    warn_label("('Warning(Branch): Controlled bus is not on the specified side on ',A20)");
    r.ACTIVE = 0;
  }
  if (r.VMIN == 0.0 || r.VMAX == 0.0) {
    r.VMIN = BUS_GET_VSPEC(cb);
    r.VMAX = r.VMIN;
  }
  if (r.VMIN > PRM_VCHECK_MAX) {
    r.VMIN = 1.0;
    warn_bus("('Warning(Branch): Invalid Min. Voltage Limit for bus ',A9,'. Default to 1.')", r.BC);
  }
  if (r.VMAX < r.VMIN) {
    r.VMIN = 1.0;
    r.VMAX = 1.0;
    warn_bus("('Warning(Branch): Invalid Voltage Limits for bus ',A9,'. Default to 1.')", r.BC);
  }
  if (r.TAPMAX < r.TAPMIN) {
    warn_label("('Warning(Branch): Minimum tap greater than maximum tap for ',A20)");
    r.ACTIVE = 0;
  }
  if (BUS_IS_INACTIVE(cb)) warn_label("('Warning(Branch): Transf. ',A20,' controlling an disconected bus')");
  BUS_WIDEN_VOLT_BAND(cb, r.VMIN, r.VMAX);
}

}  // namespace

void BRANCH_VALIDATE_REPLACING(int replaced, int& status) {
  g_replaced = replaced;
  BRANCH_VALIDATE(0, status);
  g_replaced = 0;
}

void BRANCH_END_TOTALS(BRANCH_REC& r) {
  const bool sf = IS_TRUE(r.SHTFST);
  const bool st = IS_TRUE(r.SHTTST);
  r.GFROM = sf ? r.GSHTFR : 0.0;
  r.BFROM = r.BSH / 2.0 + (sf ? r.BSHTFR : 0.0);
  r.GTO = st ? r.GSHTTO : 0.0;
  r.BTO = r.BSH / 2.0 + (st ? r.BSHTTO : 0.0);
}

void BRANCH_VALIDATE(int i, int& status) {
  status = status::OK;
  BRANCH_SELECT(i);
  BRANCH_REC& r = BRANCH_CURRENT();
  const double k = DEG_TO_RAD;

  const int fb = BUS_FIND_INDEX(r.FROMBUS);
  if (fb == 0) {
    MSG_FORMAT_LINE("('Error(Branch): Bus ',A9,' of Branch ',A20,' does not exist')",
                    {EXTNUM_TO_TEXT(r.FROMBUS), current_label()});
    status = BRANCH_NO_FROM_BUS;
    return;
  }
  if (BUS_IS_INACTIVE(fb)) r.BRKF = L_FALSE;
  const int tb = BUS_FIND_INDEX(r.TOBUS);
  if (tb == 0) {
    MSG_FORMAT_LINE("('Error(Branch): Bus ',A9,' of Branch ',A20,' does not exist')",
                    {EXTNUM_TO_TEXT(r.TOBUS), current_label()});
    status = BRANCH_NO_TO_BUS;
    return;
  }
  if (BUS_IS_INACTIVE(tb)) r.BRKT = L_FALSE;
  if (fb == tb) {
    warn_bus("('Error(Branch): Bus From:',A9,' equal to Bus To')", r.TOBUS);
    status = BRANCH_SAME_BUS;
    return;
  }

  // A second linked branch with the same ends and circuit id.
  for (int e = branch_first_entry(fb); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int other = NET_ENTRY_BRANCH(e);
    if (NET_ENTRY_OTHER_BUS(e) == tb && other != i && other != g_replaced && BRANCH[other].CKT == r.CKT) {
      warn_label("('Warning(Branch): Branch ',A20,' is duplicated')");
      break;
    }
  }

  if (r.BRAREA == 0) {
    warn_label("('Warning(Branch): Branch ',A20,'. Invalid area (=> default)')");
    r.BRAREA = 100;
  }
  if (r.KIND < 0 || r.KIND > 9) {
    warn_label("('Warning(Branch): Branch ',A20,'. Invalid type (=> default)')");
    r.KIND = BRANCH_KIND_LINE;
  }
  if (r.NORMAL == 0.0) r.NORMAL = BRANCH_NO_RATING;
  if (r.OVERL == 0.0) r.OVERL = BRANCH_NO_RATING;
  if (r.EMERG == 0.0) r.EMERG = BRANCH_NO_RATING;

  BRANCH_END_TOTALS(r);

  r.ACTIVE = 1;
  if (r.KIND == BRANCH_KIND_TAP_CHANGER) validate_tap_changer(r);

  r.CTLSIGN = (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER || r.SIDE == 2) ? 1.0 : -1.0;
  if (r.KIND < 1 || r.KIND > 4) return;

  const double def_high = -PRM_SHIFT_MIN * k;
  const double def_low = -PRM_SHIFT_MAX * k;
  if (r.DEF > def_high) {
    r.DEF = def_high;
    warn_label("('Warning(Branch): Reseting phase shift for ',A20)");
  } else if (r.DEF < def_low) {
    r.DEF = def_low;
    warn_label("('Warning(Branch): Reseting phase shift for ',A20)");
  }
  r.DEFREF = r.DEF;

  if (r.KIND == BRANCH_KIND_TAP_CHANGER) {
    if (r.TAP < r.TAPMIN - 0.00001) {
      warn_label("('Warning(Branch): Tap < Tmin in Transf. ',A20)");
    } else if (r.TAP > r.TAPMAX + 0.00001) {
      warn_label("('Warning(Branch): Tap > Tmax in Transf. ',A20)");
    }
  }
  if (r.KIND == BRANCH_KIND_PHASE_SHIFTER) {
    if (r.DEFMAX < r.DEFMIN) {
      r.DEFMAX = def_high;
      r.ACTIVE = 0;
      warn_label("('Warning(Branch): Reseting phase shift min. limit for ',A20)");
    }
    r.PTARGET = (r.VMIN + r.VMAX) * 0.5;
  }
}

void BRANCH_VALIDATE_EACH() {
  for (int i = 1; i <= branch_used(); ++i) {
    int status = 0;
    BRANCH_VALIDATE(i, status);
  }
}

}  // namespace kelvora
