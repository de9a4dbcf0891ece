// Mismatch of the Newton power flow by equation code, the area interchange
// that the area swing rows hold, the phase-shifter MW rows, and the
// iteration report line.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "core/clock.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/branch/branch_terms.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/point_bits.h"
#include "network/bus/rmtctrl.h"
#include "steady/pf_newton.h"

namespace kelvora {

namespace {

double gen_p(int i) { return i <= GEN.capacity() ? GEN[i].PG : 0.0; }
double gen_q(int i) { return i <= GEN.capacity() ? GEN[i].QG : 0.0; }
double part(int i) { return i <= GEN.capacity() ? GEN[i].VCPART : 0.0; }
double load_p(int i) { return i <= LOAD.capacity() ? LOAD[i].PCV - LOAD[i].PEQ : 0.0; }
double load_q(int i) { return i <= LOAD.capacity() ? LOAD[i].QCV - LOAD[i].QEQ : 0.0; }
// The continuation's growth at increment dl: the generation pick-up less the
// load increment (a bus without load units has no load to grow).
double growth_p(int i, double dl) {
  if (dl == 0.0) return 0.0;
  const double kpg = i <= GEN.capacity() ? GEN[i].KPG : 0.0;
  const double kpc = i <= LOAD.capacity() && LOAD[i].LIST >= 1 ? LOAD[i].KPC : 0.0;
  return dl * (kpg - kpc);
}
double growth_q(int i, double dl) {
  if (dl == 0.0 || i > LOAD.capacity() || LOAD[i].LIST < 1) return 0.0;
  return -dl * LOAD[i].KQC;
}

// The balances of bus i, written out where the rows are made (a call per
// bus and row cost more than the sums).
[[gnu::always_inline]] inline double p_mismatch(int i, double dl) {
  return gen_p(i) + growth_p(i, dl) - load_p(i) - BUS[i].PSCHED - BUS[i].PCALC;
}
[[gnu::always_inline]] inline double q_mismatch(int i, double dl) {
  return gen_q(i) + growth_q(i, dl) - load_q(i) - BUS[i].QSCHED - BUS[i].QCALC;
}

// Buses whose rows take a remote controller's term after every row is set,
// found in the pass that sets the rows; kept between calls (it only grows).
std::vector<int> chain_rows;


// Walks a remote-control chain from its head; guarded by the table size.
template <class F>
void walk_chain(const Table<RmtCtrlEntry>& t, int head, F&& f) {
  int guard = t.capacity();
  for (int e = head; e > 0 && e <= t.capacity() && guard-- > 0; e = t[e].NEXT) {
    if (!f(t[e])) return;
  }
}


}  // namespace

double PF_BUS_P_MISMATCH_AT(int i, double dl) { return p_mismatch(i, dl); }

double PF_BUS_Q_MISMATCH_AT(int i, double dl) { return q_mismatch(i, dl); }

double PF_BUS_P_MISMATCH(int i) { return PF_BUS_P_MISMATCH_AT(i, 0.0); }

double PF_BUS_Q_MISMATCH(int i) { return PF_BUS_Q_MISMATCH_AT(i, 0.0); }

void PF_TIE_FLOW_ADD(int k, int a, double& sum) {
  if (k < 1 || k > BRANCH_COUNT) return;
  const BRANCH_REC& r = BRANCH[k];
  if (!branch_ends_closed(r)) return;
  const int f = r.FROMIDX;
  const int t = r.TOIDX;
  if (!bus_in_use(f) || !bus_in_use(t)) return;
  const bool from_in = BUS[f].AREA == a;
  const bool owned = r.BRAREA == a;
  bool at_from;
  double sign;
  if (from_in) {
    at_from = !owned;
    sign = owned ? -1.0 : 1.0;
  } else {
    at_from = owned;
    sign = owned ? -1.0 : 1.0;
  }
  const double vf = BUS[f].UM, vt = BUS[t].UM;
  const double ap = r.DEF + BUS[f].UA - BUS[t].UA;
  const double c = std::cos(ap), s = std::sin(ap);
  const double tap = r.TAP;
  if (at_from) {
    sum += sign * ((r.G * tap * tap + r.GFROM) * vf * vf - (r.G * c + r.B * s) * tap * vf * vt);
  } else {
    sum += sign * ((r.G + r.GTO) * vt * vt - (r.G * c - r.B * s) * tap * vf * vt);
  }
}

double PF_AREA_INTERCHANGE(int a) {
  double sum = 0.0;
  if (a < 1 || a > AREA_CAPACITY) return sum;
  int guard = AREANET.capacity();
  for (int e = AREA[a].TIEHEAD; e > 0 && e <= AREANET.capacity() && guard-- > 0; e = AREANET[e].NEXT) {
    PF_TIE_FLOW_ADD(AREANET[e].BRIDX, a, sum);
  }
  return sum;
}

namespace {

std::string bus_number_text(int i) {
  std::string t = EXTNUM_TO_TEXT(BUS[i].NUM).str();
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

}  // namespace

// A tie owned by one of its two areas is metered at the same end for both,
// with opposite signs (PF_TIE_FLOW_ADD), so the interchanges of areas whose
// closed ties join them only to each other add up to zero in any state. When
// each of them holds its interchange, the rows are dependent: the Newton
// matrix is singular, and with schedules that do not sum to zero there is no
// solution at all. A tie owned by a third area adds its losses to the sum and
// leaves the rows independent.
bool PF_AREA_ROWS_INDEPENDENT(bool report) {
  constexpr int na = AREA_CAPACITY;
  std::vector<int> holder(na + 1, 0);
  bool any = false;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!eq::holds_interchange(BUS[i].TIPO)) continue;
    const int a = BUS[i].AREA;
    if (a < 1 || a > na) continue;
    if (holder[a] != 0) {
      if (report) {
        MSG_LINE("Error(Area): Buses " + bus_number_text(holder[a]) + " and " + bus_number_text(i) +
                 " both hold the interchange of area " + std::to_string(a));
      }
      return false;
    }
    holder[a] = i;
    any = true;
  }
  if (!any) return true;

  std::vector<int> up(na + 1);
  for (int a = 0; a <= na; ++a) up[a] = a;
  const auto root = [&up](int a) {
    while (up[a] != a) a = up[a] = up[up[a]];
    return a;
  };
  std::vector<char> tied(na + 1, 0), leaks(na + 1, 0);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (!branch_ends_closed(r) || !bus_in_use(r.FROMIDX) || !bus_in_use(r.TOIDX)) continue;
    const int af = BUS[r.FROMIDX].AREA, at = BUS[r.TOIDX].AREA;
    if (af == at || af < 1 || af > na || at < 1 || at > na) continue;
    tied[af] = tied[at] = 1;
    const bool leak = leaks[root(af)] || leaks[root(at)] || (r.BRAREA != af && r.BRAREA != at);
    up[root(af)] = root(at);
    leaks[root(at)] = leak ? 1 : 0;
  }
  // A group is free when one of its areas is left to the swing.
  std::vector<char> free_group(na + 1, 0);
  for (int a = 1; a <= na; ++a) {
    if (tied[a] && holder[a] == 0) free_group[root(a)] = 1;
  }
  for (int a = 1; a <= na; ++a) {
    const int g = root(a);
    if (!tied[a] || free_group[g] || leaks[g]) continue;
    if (report) {
      std::string list;
      int listed = 0;
      for (int b = a; b <= na; ++b) {
        if (!tied[b] || root(b) != g) continue;
        if (listed == 10) {
          list += " ...";
          break;
        }
        list += " " + std::to_string(b);
        ++listed;
      }
      MSG_LINE("Error(Area): Areas" + list + " hold their interchange and are tied only to each other");
      MSG_LINE("Error(Area): Their interchanges sum to zero: leave one of them (the swing bus's area) without an area swing bus");
    }
    return false;
  }
  return true;
}

namespace {

void shifter_row(int k, int& order) {
  const BRANCH_REC& r = BRANCH[k];
  if (!branch_ends_closed(r) || r.TIPO != BRANCH_CTL_SHIFT) return;
  ++order;
  const int f = r.FROMIDX, t = r.TOIDX;
  double d = 0.0;
  if (bus_in_use(f) && bus_in_use(t)) {
    const double vf = BUS[f].UM, vt = BUS[t].UM;
    const double ap = BUS[f].UA - BUS[t].UA + r.DEF;
    const double flow = r.G * r.TAP * r.TAP * vf * vf - r.TAP * vf * vt * (r.G * std::cos(ap) + r.B * std::sin(ap));
    const double lim = 0.01 * std::fabs(r.B);
    d = std::clamp(r.PTARGET - flow, -lim, lim);
  }
  PFJ_RHS_SET(order, d, 0.0);
}

}  // namespace

// Within a solution only phase shifters can be under MW control, so the
// packed list of them replaces the walk over every branch record.
void PF_BRANCH_FLOW_TERMS(int& order) {
  if (const BranchTerms* terms = branch_terms_in_use()) {
    for (int k : terms->shifters) shifter_row(k, order);
  } else {
    for (int k = 1; k <= BRANCH_COUNT; ++k) shifter_row(k, order);
  }
}

void PF_MISMATCH(double& mismatch, int& order, LOGICAL& more) { PF_MISMATCH_AT(0.0, mismatch, order, more); }

namespace {

// The balances of buses whose records lie within every table, read through
// plain views: the same sums as p_mismatch and q_mismatch.
struct PlainBalance {
  const BusRecord* bus;  // 1-based
  const GEN_REC* gen;
  const LOAD_REC* load;
  double dl;
  double p(int i) const {
    const LOAD_REC& l = load[i];
    const double growth = dl == 0.0 ? 0.0 : dl * (gen[i].KPG - (l.LIST >= 1 ? l.KPC : 0.0));
    return gen[i].PG + growth - (l.PCV - l.PEQ) - bus[i].PSCHED - bus[i].PCALC;
  }
  double q(int i) const {
    const LOAD_REC& l = load[i];
    const double growth = dl == 0.0 || l.LIST < 1 ? 0.0 : -dl * l.KQC;
    return gen[i].QG + growth - (l.QCV - l.QEQ) - bus[i].QSCHED - bus[i].QCALC;
  }
  // The generation and load lines of bus i asked for (the walk's own
  // stride outruns the processor's guess).
  void ahead(int i) const {
    __builtin_prefetch(&gen[i].PG);
    __builtin_prefetch(&load[i].PCV);
  }
};
struct CheckedBalance {
  double dl;
  double p(int i) const { return p_mismatch(i, dl); }
  double q(int i) const { return q_mismatch(i, dl); }
  void ahead(int) const {}
};

// The codes by the rows their balances fill, as bits (the switch below
// names the same codes).
constexpr std::uint64_t code_bits(std::initializer_list<std::int32_t> codes) {
  std::uint64_t m = 0;
  for (const std::int32_t c : codes) m |= std::uint64_t{1} << c;
  return m;
}
constexpr std::uint64_t kActiveRowCodes =
    code_bits({eq::LOAD, eq::TAP_HELD, eq::PV_LIMIT, eq::PV, eq::REMOTE_PV, eq::REMOTE_HELD, eq::SHUNT_HELD,
               eq::SHUNT_REMOTE, eq::SHUNTS_HELD, eq::PV_LIMIT_HELD});
constexpr std::uint64_t kReactiveRowCodes = code_bits({eq::LOAD, eq::TAP_HELD, eq::PV_LIMIT, eq::SWING_LIMIT});
constexpr std::uint64_t kAreaRowCodes =
    code_bits({eq::AREA_SWING, eq::AREA_SWING_REMOTE, eq::AREA_SWING_LIMIT_HELD, eq::AREA_SWING_LIMIT});
constexpr std::uint64_t kChainRowCodes =
    code_bits({eq::REMOTE_PV, eq::AREA_SWING_REMOTE, eq::SWING_REMOTE, eq::SHUNTS_HELD});

// The bit of an equation code in the sets above; none for a code outside them.
constexpr std::uint64_t code_bit(std::int32_t code) {
  const auto c = static_cast<std::uint32_t>(code);
  return c < 64 ? std::uint64_t{1} << c : 0;
}

void write_row(bool room, int i, double r1, double r2) {
  if (room) {
    PFJ.RU1[i] = r1;
    PFJ.RU2[i] = r2;
  } else {
    PFJ_RHS_SET(i, r1, r2);
  }
}

// Rows 1..n by equation code, in one pass that also lists the buses whose
// rows take a remote controller's term afterwards.
template <class Balance>
void set_rows(int n, const Balance& b) {
  // The rows written straight into the store once it has room for them all.
  const bool room = PFJ_RHS_ROOM(n);
  constexpr int kBalanceAhead = 8;
  for (int i = 1; i <= n; ++i) {
    // The line of the code and the injections a few records on: the walk
    // comes after others over the whole bus table, which leave none of it
    // in the nearer caches.
    BUS_WALK_PREFETCH(i, &BusRecord::TIPO);
    if (i + kBalanceAhead <= n) b.ahead(i + kBalanceAhead);
    double r1 = 0.0, r2 = 0.0;
    const BusRecord& bus = BUS[i];
    const int code = bus.TIPO;
    if constexpr (std::is_same_v<Balance, PlainBalance>) {
      // Both balances made at every bus and kept by the code's bits, without
      // a branch on codes that come in no order a predictor could learn; the
      // area rows, which few buses hold, apart.
      const std::uint64_t bit = code_bit(code);
      if ((bit & kAreaRowCodes) == 0) {
        r1 = pick_bits(mask_of((bit & kActiveRowCodes) != 0), b.p(i), 0.0);
        r2 = pick_bits(mask_of((bit & kReactiveRowCodes) != 0), b.q(i), 0.0);
        write_row(room, i, r1, r2);
        if ((bit & kChainRowCodes) != 0 && IS_TRUE(bus.STATUS)) chain_rows.push_back(i);
        continue;
      }
    }
    switch (code) {
      case eq::LOAD: case eq::TAP_HELD: case eq::PV_LIMIT:
        r1 = b.p(i);
        r2 = b.q(i);
        break;
      case eq::PV: case eq::REMOTE_PV: case eq::REMOTE_HELD: case eq::SHUNT_HELD: case eq::SHUNT_REMOTE: case eq::SHUNTS_HELD: case eq::PV_LIMIT_HELD:
        r1 = b.p(i);
        break;
      case eq::SWING_LIMIT:
        r2 = b.q(i);
        break;
      case eq::AREA_SWING: case eq::AREA_SWING_REMOTE: case eq::AREA_SWING_LIMIT_HELD:
        r1 = AREA_GET_PDES(bus.AREA) - PF_AREA_INTERCHANGE(bus.AREA);
        break;
      case eq::AREA_SWING_LIMIT:
        r1 = AREA_GET_PDES(bus.AREA) - PF_AREA_INTERCHANGE(bus.AREA);
        r2 = b.q(i);
        break;
      default:
        break;
    }
    write_row(room, i, r1, r2);
    if ((code_bit(code) & kChainRowCodes) != 0 && IS_TRUE(bus.STATUS)) {
      chain_rows.push_back(i);
    }
  }
}

}  // namespace

void PF_MISMATCH_AT(double dl, double& mismatch, int& order, LOGICAL& more) {
  const PfPhaseScope phase(&PfPhaseTimes::mismatch);
  const int n = BUS.count();
  order = n;
  chain_rows.clear();
  if (n >= 1 && n <= GEN.capacity() && n <= LOAD.capacity()) {
    set_rows(n, PlainBalance{BUS.begin() - 1, GEN.begin() - 1, LOAD.begin() - 1, dl});
  } else if (n >= 1) {
    set_rows(n, CheckedBalance{dl});
  }
  for (const int i : chain_rows) {
    const int code = BUS[i].TIPO;
    if (code == eq::REMOTE_PV || code == eq::AREA_SWING_REMOTE || code == eq::SWING_REMOTE) {
      const int r = BUS[i].REGBUS;
      if (!bus_in_use(r)) continue;
      int f = 0;
      int prev = 0;
      walk_chain(RMTGENCNTRL, BUS[r].RMTGEN, [&](const RmtCtrlEntry& e) {
        if (!IS_TRUE(e.ENGAGED)) return true;
        if (f == 0) {
          f = e.CBUS;
          prev = f;
          if (f == i) {
            const int rc = BUS[r].TIPO;
            if (rc == eq::REMOTE_HELD || rc == eq::PV_LIMIT_HELD || rc == eq::SWING_LIMIT_HELD || rc == eq::AREA_SWING_LIMIT_HELD) {
              PFJ_RHS_ADD(i, 0.0, q_mismatch(r, dl));
            } else {
              PFJ_RHS_ADD(i, 0.0, part(r) * BUS[i].QCALC - part(i) * BUS[r].QCALC);
            }
            return false;
          }
          return true;
        }
        if (e.CBUS == i) {
          if (bus_in_use(prev)) PFJ_RHS_ADD(i, 0.0, part(prev) * BUS[i].QCALC - part(i) * BUS[prev].QCALC);
          return false;
        }
        prev = e.CBUS;
        return true;
      });
    } else if (code == eq::SHUNTS_HELD) {
      int prev = 0;
      walk_chain(RMTSHTCNTRL, BUS[i].RMTSHT, [&](const RmtCtrlEntry& e) {
        if (!IS_TRUE(e.ENGAGED) || !bus_in_use(e.CBUS)) return true;
        const int s = e.CBUS;
        if (prev == 0) {
          PFJ_RHS_ADD(s, 0.0, q_mismatch(i, dl));
        } else {
          PFJ_RHS_ADD(s, 0.0, BUS[s].QCALC - BUS[prev].QCALC);
        }
        prev = s;
        return true;
      });
    }
  }
  PF_BRANCH_FLOW_TERMS(order);
  mismatch = PFJ_RHS_MAX_ABS(order);
  if (mismatch > PRM_MISMATCH_TOL) more = L_TRUE;
}

void PF_BUS_SCHEDULED_INJECTION() { PF_BUS_SCHEDULED_INJECTION_AT(0.0); }

namespace {

// The codes whose injections the scheduled values replace, as bits.
constexpr std::uint64_t kScheduledCodes =
    code_bits({eq::LOAD, eq::TAP_HELD, eq::REMOTE_HELD, eq::PV_LIMIT, eq::SHUNTS_HELD});

}  // namespace

void PF_BUS_SCHEDULED_INJECTION_AT(double dl) {
  const int n = BUS.count();
  if (n >= 1 && n <= GEN.capacity() && n <= LOAD.capacity()) {
    // Records within every table, through plain views: every bus's values
    // made as below, stored where its code takes them (the others store
    // back what they hold).
    BusRecord* const bus = BUS.begin() - 1;
    const GEN_REC* const gen = GEN.begin() - 1;
    const LOAD_REC* const load = LOAD.begin() - 1;
    for (int i = 1; i <= n; ++i) {
      BusRecord& b = bus[i];
      const LOAD_REC& l = load[i];
      const bool listed = (code_bit(b.TIPO) & kScheduledCodes) != 0;
      const std::uint64_t take = mask_of(IS_TRUE(b.STATUS) && listed);
      const double gq = dl == 0.0 || l.LIST < 1 ? 0.0 : -dl * l.KQC;
      const double gp = dl == 0.0 ? 0.0 : dl * (gen[i].KPG - (l.LIST >= 1 ? l.KPC : 0.0));
      const double q = gen[i].QG + gq - b.QSCHED - (l.QCV - l.QEQ);
      const double p = gen[i].PG + gp - (l.PCV - l.PEQ) - b.PSCHED;
      b.QCALC = pick_bits(take, q, b.QCALC);
      b.PCALC = pick_bits(take, p, b.PCALC);
    }
    return;
  }
  for (int i = 1; i <= BUS.count(); ++i) {
    if (!IS_TRUE(BUS[i].STATUS)) continue;
    const int c = BUS[i].TIPO;
    if (c != eq::LOAD && c != eq::TAP_HELD && c != eq::REMOTE_HELD && c != eq::PV_LIMIT && c != eq::SHUNTS_HELD) continue;
    BUS[i].QCALC = gen_q(i) + growth_q(i, dl) - BUS[i].QSCHED - load_q(i);
    BUS[i].PCALC = gen_p(i) + growth_p(i, dl) - load_p(i) - BUS[i].PSCHED;
  }
}

// ------------------------------------------------------------ iteration report

namespace {

struct Top3 {
  double m[6] = {0, 0, 0, 0, 0, 0};
  int bus[6] = {0, 0, 0, 0, 0, 0};
};

void top3_insert(Top3& t, int o, int i, double v) {
  double* m = t.m + o;
  int* b = t.bus + o;
  if (v > m[0]) {
    m[2] = m[1];
    b[2] = b[1];
    m[1] = m[0];
    b[1] = b[0];
    m[0] = v;
    b[0] = i;
  } else if (v > m[1]) {
    m[2] = m[1];
    b[2] = b[1];
    m[1] = v;
    b[1] = i;
  } else if (v > m[2]) {
    m[2] = v;
    b[2] = i;
  }
}

}  // namespace

void PF_ITER_REPORT(int k, double alpha) {
  Top3 t;
  double total = 0.0;
  for (int i = 1; i <= BUS.count(); ++i) {
    double p = 0.0, q = 0.0;
    PFJ_RHS_GET(i, p, q);
    top3_insert(t, 0, i, std::fabs(p));
    top3_insert(t, 3, i, std::fabs(q));
    total += std::fabs(p) + std::fabs(q);
  }
  FText<9> label[6];
  for (int e = 0; e < 6; ++e) {
    label[e] = EXTNUM_TO_TEXT(t.bus[e] == 0 ? EXTNUM_FROM_INT(0) : BUS[t.bus[e]].NUM);
  }
  MSG_FORMAT_LINE("(I3,1X,E10.4,1X,F6.4,2(1X,E10.4,3(1X,A9)))",
                  {k, total, alpha, t.m[0], label[0], label[1], label[2], t.m[3], label[3], label[4], label[5]});
}

}  // namespace kelvora
