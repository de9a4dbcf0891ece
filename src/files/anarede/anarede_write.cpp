// Writer of Anarede case files: the columns the reader takes, from the
// layouts it takes them with. Buses that carry a sub-number are written
// under plain numbers of their own, handed out from 1 upward past every
// plain bus number in use.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/strings.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_layout.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using ana::Line;

constexpr double kRadToDeg = 57.29577951307855;
constexpr double kTwoPi = 6.28318530718;
constexpr int kMaxNumber = 9999;
constexpr int kMaxPoles = 249;  // DC bus numbers 40k stay within four columns

class Out {
 public:
  explicit Out(int unit) : unit_(unit) {}
  void line(std::string_view text) {
    if (ok_ && rt::UNIT_WRITE_LINE(unit_, text) != rt::IOSTAT_OK) ok_ = false;
  }
  void line(const Line& l) { line(l.text()); }
  // "9999" closing a section, then the next header.
  void next(std::string_view header) {
    line("9999");
    line(header);
  }
  bool ok() const { return ok_; }

 private:
  int unit_;
  bool ok_ = true;
};

double base() { return SYSTEM_MVA_BASE; }

int written_number(const EXTNUM& num) { return BUSNO_GET(BUS_FIND_INDEX(num)); }

long long round_half_away(double x) { return static_cast<long long>(x < 0.0 ? x - 0.5 : x + 0.5); }

void refuse(const std::string& what, int& status) { REFUSE_TOO_WIDE("Anarede", what, status); }

// ------------------------------------------------------------ control section

void write_constants(Out& out) {
  const ana::Layout& codes = ana::DCTE;
  const double s = base();
  const PF_SETTINGS_SET& pf = PF_SETTINGS[PF_SET_NORMAL];
  const auto real_line = [&](const char* code, double v) {
    Line l(codes);
    l.put_left(ana::dcte_code(0), code).put_real(ana::dcte_value(0), v, false);
    out.line(l);
  };
  real_line("BASE", s);
  real_line("TEPA", PRM_MISMATCH_TOL * s);
  real_line("TEPR", PRM_MISMATCH_TOL * s);
  real_line("VFLD", pf.VCONST_P * 100.0);
  Line l(codes);
  l.put_left(ana::dcte_code(0), "ACIT").put_int(ana::dcte_value(0), pf.MAX_ITER);
  out.line(l);
}

// ------------------------------------------------------------ buses

// The groups the bus records name: those read with the case, and new ones
// for the base voltages and voltage limits that none of those holds (a case
// read from another format holds none), or the file read back would give
// those buses 1 kV and the parameter file's band. A bus the reader gives the
// same values without a group needs none.
std::vector<AnaVbase> g_kv_groups;
std::vector<AnaVlimit> g_limit_groups;

char group_letter_kv(double kv) {
  for (const AnaVbase& g : g_kv_groups) {
    if (g.KV == kv) return g.GROUP;
  }
  return ' ';
}

char group_letter_limits(double vmin, double vmax) {
  for (const AnaVlimit& g : g_limit_groups) {
    if (g.VMAX == vmax && g.VMIN == vmin) return g.GROUP;
  }
  return ' ';
}

// A letter no group of the table uses yet; blank when none is left.
char free_letter(const std::string& used) {
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    if (used.find(c) == std::string::npos) return c;
  }
  return ' ';
}

void plan_groups() {
  g_kv_groups.clear();
  g_limit_groups.clear();
  std::string kv_used, limit_used;
  for (int e = 1; e <= VBASE.count(); ++e) {
    g_kv_groups.push_back(VBASE[e]);
    kv_used += VBASE[e].GROUP;
  }
  for (int e = 1; e <= VLIMIT.count(); ++e) {
    g_limit_groups.push_back(VLIMIT[e]);
    limit_used += VLIMIT[e].GROUP;
  }
  const auto room = static_cast<std::size_t>(ANA_GROUP_CAPACITY);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& r = BUS[i];
    if (!IS_TRUE(r.STATUS)) continue;
    if (r.KV != 1.0 && group_letter_kv(r.KV) == ' ' && g_kv_groups.size() < room) {
      const char c = free_letter(kv_used);
      if (c != ' ') {
        g_kv_groups.push_back(AnaVbase{c, r.KV});
        kv_used += c;
      }
    }
    const bool band = r.VMIN == PRM_VBAND_LOW && r.VMAX == PRM_VBAND_HIGH;
    if (!band && group_letter_limits(r.VMIN, r.VMAX) == ' ' && g_limit_groups.size() < room) {
      const char c = free_letter(limit_used);
      if (c != ' ') {
        g_limit_groups.push_back(AnaVlimit{c, r.VMIN, r.VMAX});
        limit_used += c;
      }
    }
  }
}

double load_at_definition(int i, bool reactive) {
  const double v0 = BUS[i].VLOAD < 0.01 ? 1.0 : BUS[i].VLOAD;
  double total = 0.0;
  int guard = LOADUNIT_COUNT;
  for (int u = LOAD[i].LIST; u >= 1 && u <= LOADUNIT_COUNT && guard-- > 0; u = LOADUNIT[u].NEXT) {
    const LOADUNIT_REC& r = LOADUNIT[u];
    if (reactive) {
      total += r.QL * (1.0 + r.FIQ * (v0 - 1.0) + r.FZQ * (v0 * v0 - 1.0));
    } else {
      total += r.PL * (1.0 + r.FIP * (v0 - 1.0) + r.FZP * (v0 * v0 - 1.0));
    }
  }
  return total * base();
}

bool write_buses(Out& out, int& status) {
  using namespace ana::dbar;
  const double s = base();
  int counter = 1;
  // Every bus gets its number first: a controlled bus may come later.
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& r = BUS[i];
    const int plain = BUSNO_ASSIGN(i, counter);
    if (plain != r.NUM.main) MSG_FORMAT_LINE("('Bus ',A9,' mapped to ',I5)", {EXTNUM_TO_TEXT(r.NUM), plain});
    if (plain > kMaxNumber) {
      refuse("Bus " + EXTNUM_TO_TEXT(r.NUM).trimmed() + " (number " + std::to_string(plain) + ")", status);
      return false;
    }
    if (r.AREA > 99) {
      refuse("Area " + std::to_string(r.AREA) + " of bus " + EXTNUM_TO_TEXT(r.NUM).trimmed(), status);
      return false;
    }
  }
  // The voltage field is also the set point of a voltage the generators
  // hold: such a bus is written at its set point, which a generator at its
  // Mvar limit no longer meets. So is a bus a compensator of its own record
  // holds (written with no slope, which would lower the set point again).
  std::vector<bool> held(static_cast<std::size_t>(BUS_COUNT()) + 1, false);
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    if (!IS_TRUE(GENUNIT[u].STAT)) continue;
    const int c = BUS_FIND_INDEX(GENUNIT[u].CTRLBUS);
    if (c != 0) held[static_cast<std::size_t>(c)] = true;
  }
  for (int d = 1; d <= SHUNT_COUNT; ++d) {
    if (SHUNT[d].MODE != SHUNT_MODE_CONTINUOUS || BUS_FIND_INDEX(SHUNT[d].SHTBUS) == 0) continue;
    const int c = BUS_FIND_INDEX(SHUNT[d].CTRLBUS);
    if (c != 0) held[static_cast<std::size_t>(c)] = true;
  }
  for (int i = 1; i <= BUS_COUNT() && out.ok(); ++i) {
    const BusRecord& r = BUS[i];
    if (!IS_TRUE(r.STATUS)) continue;
    const bool pv_or_swing = r.TB == 2 || r.TB == 3;
    const double v = pv_or_swing || held[static_cast<std::size_t>(i)] ? r.VSPEC : r.UM;
    Line l(ana::DBAR);
    l.put_int(NUM, BUSNO_GET(i));
    l.put_int(TYPE, r.TB == 2 ? 1 : (r.TB == 3 ? 2 : 0));
    l.put(VBGROUP, std::string(1, group_letter_kv(r.KV)));
    l.put_left(NAME, r.NAME.view());
    l.put(VLGROUP, std::string(1, group_letter_limits(r.VMIN, r.VMAX)));
    l.put_int(V, static_cast<long long>(v * 1000.0 + 0.5));
    l.put_real(ANGLE, r.UA * kRadToDeg, false);
    l.put_real(PG, GEN_GET_P(i) * s, true);
    l.put_real(QG, GEN[i].QG * s, true);
    if (pv_or_swing) {
      l.put_real(QMIN, std::max(GEN[i].QMIN * s, -9999.0), false);
      l.put_real(QMAX, std::min(GEN[i].QMAX * s, 99999.0), false);
    } else {
      l.put(QMIN, "").put(QMAX, "");
    }
    if (r.CNTRB.main != 0) {
      l.put_int(CTRL, written_number(r.CNTRB));
    } else {
      l.put(CTRL, "");
    }
    l.put_real(PL, load_at_definition(i, false), true);
    l.put_real(QL, load_at_definition(i, true), true);
    double shunt = r.BS * s;
    const int d = SHT_GET(i);
    if (d >= 1 && d <= SHUNT_COUNT && SHUNT[d].MODE < SHUNT_MODE_CONTINUOUS) shunt += SHUNT[d].BO * s;
    l.put_real(BSH, shunt, true);
    l.put_int(AREANUM, r.AREA);
    // Cut to thousandths, not rounded; the small lift keeps a value read
    // with three decimals (1.001 is held as 1.000999...) from losing one.
    l.put_int(VLOAD, static_cast<long long>(1000.0 * r.VLOAD + 1e-6));
    out.line(l);
  }
  return true;
}

// The groups whose letters the bus records carry: without them a file read
// back would lose the base voltages and limits the letters stand for.
void write_groups(Out& out) {
  if (!g_kv_groups.empty()) {
    out.line("DGBT");
    for (const AnaVbase& g : g_kv_groups) {
      Line l(ana::DGBT);
      l.put(ana::dgbt::GROUP, std::string(1, g.GROUP)).put_real(ana::dgbt::KV, g.KV, false);
      out.line(l);
    }
    out.line("99");
  }
  if (!g_limit_groups.empty()) {
    out.line("DGLT");
    for (const AnaVlimit& g : g_limit_groups) {
      Line l(ana::DGLT);
      l.put(ana::dglt::GROUP, std::string(1, g.GROUP));
      l.put_real(ana::dglt::VMIN, g.VMIN, false).put_real(ana::dglt::VMAX, g.VMAX, false);
      out.line(l);
    }
    out.line("99");
  }
}

// ------------------------------------------------------------ branches, areas, generators, loads, shunts

void write_branches(Out& out) {
  using namespace ana::dlin;
  const double s = base();
  for (int k = 1; k <= BRANCH_COUNT && out.ok(); ++k) {
    const BRANCH_REC& b = BRANCH[k];
    const int from = BUS_FIND_INDEX(b.FROMBUS);
    Line l(ana::DLIN);
    l.put_int(FROM, BUSNO_GET(from));
    l.put_int(TO, written_number(b.TOBUS));
    l.put(CIRCUIT, b.CKT.view());
    l.put(STATE, IS_TRUE(b.BRKF) && IS_TRUE(b.BRKT) ? " " : "D");
    l.put(OWNER, from != 0 && b.BRAREA != BUS[from].AREA ? "T" : " ");
    const double d = b.G * b.G + b.B * b.B;
    l.put_real(R, d != 0.0 ? b.G / d * 100.0 : 0.0, true);
    l.put_real(X, d != 0.0 ? -b.B / d * 100.0 : 0.0, true);
    l.put_real(B, b.BSH * s, true);
    // A phase shifter has no record of its own: written with its ratio and
    // angle, it comes back as a fixed-tap transformer holding both.
    const bool transformer = b.KIND == BRANCH_KIND_FIXED_TAP || b.KIND == BRANCH_KIND_TAP_CHANGER ||
                             b.KIND == BRANCH_KIND_PHASE_SHIFTER;
    const bool changer = b.KIND == BRANCH_KIND_TAP_CHANGER;
    const auto reciprocal = [](double x) { return x != 0.0 ? 1.0 / x : 0.0; };
    l.put(TAP, "").put(TAPMIN, "").put(TAPMAX, "").put(PHASE, "");
    if (transformer) {
      l.put_real(TAP, reciprocal(b.TAP), true);
      l.put_real(PHASE, b.DEF * kRadToDeg, true);
    }
    if (changer) {
      l.put_real(TAPMIN, reciprocal(b.TAPMAX), true);
      l.put_real(TAPMAX, reciprocal(b.TAPMIN), true);
    }
    l.put(CTRL, "");
    if (changer) {
      const int c = BUS_FIND_INDEX(b.BC);
      if (c != 0) l.put(CTRL, (b.SIDE == 2 ? "-" : " ") + rt::FMT("(I4)", {BUSNO_GET(c)}));
    }
    // No rating is written as 0, which the reader takes as none; 9999 would
    // come back as a rating of 9999 MVA.
    const auto rating = [](double x) {
      if (x == BRANCH_NO_RATING) return 0LL;
      return static_cast<long long>(std::min(std::trunc(x), static_cast<double>(kMaxNumber)));
    };
    l.put_int(NORMAL, rating(b.NORMAL));
    l.put_int(EMERG, rating(b.OVERL));
    if (changer && b.TAPSTEP != 0.0) {
      l.put_int(STEPS, round_half_away((reciprocal(b.TAPMIN) - reciprocal(b.TAPMAX)) / b.TAPSTEP));
    } else {
      l.put(STEPS, "");
    }
    out.line(l);
  }
}

void write_areas(Out& out) {
  using namespace ana::dare;
  for (int a = 1; a <= AREA_CAPACITY && out.ok(); ++a) {
    if (AREA[a].BUSHEAD == 0) continue;
    Line l(ana::DARE);
    l.put_int(NUM, a).put_real(PNET, AREA[a].PDES * base(), true).put_left(NAME, AREA[a].NAME.view());
    out.line(l);
  }
}

// The units of a bus in service, as the bus totals take them: the reader
// gives a bus one unit and puts the generator record on it.
struct UnitTotals {
  int count = 0;
  double pmin = 0.0, mvabase = 0.0, partic = 0.0;
};

UnitTotals units_in_service(int i) {
  UnitTotals t;
  int guard = GENUNIT_COUNT;
  for (int u = GEN[i].LIST; u >= 1 && u <= GENUNIT_COUNT && guard-- > 0; u = GENUNIT[u].NEXT) {
    const GENUNIT_REC& r = GENUNIT[u];
    if (!IS_TRUE(r.STAT)) continue;
    ++t.count;
    t.pmin += r.PMIN;
    t.mvabase += r.MVABASE;
    t.partic += r.PARTIC;
  }
  return t;
}

void write_generators(Out& out) {
  using namespace ana::dger;
  const double s = base();
  // What a bus record alone gives its unit when read back.
  const double bus_card_pmax = 9999.0 / s;
  for (int i = 1; i <= BUS_COUNT() && out.ok(); ++i) {
    if (BUS[i].TB != 2 && BUS[i].TB != 3) continue;
    const double pmax = GEN[i].PMAX;
    const UnitTotals t = units_in_service(i);
    // A maximum of its own, or units whose minimum, machine base or
    // participation the bus record cannot carry.
    const bool own_pmax = pmax > 0.0 && pmax != 99.99;
    const bool own_rest =
        t.count > 0 && (pmax != bus_card_pmax || t.pmin != 0.0 || t.mvabase != 0.0 || t.partic != 100.0);
    if (!own_pmax && !own_rest) continue;
    Line l(ana::DGER);
    l.put_int(NUM, BUSNO_GET(i));
    l.put_real(PMIN, t.pmin * s, true);
    l.put_real(PMAX, pmax * s, false);
    l.put(PERCENT, "");
    // A blank participation would leave the unit the 100 % of its bus record.
    l.put_real(PARTIC, t.partic, false);
    l.put_real(MVABASE, t.mvabase, true);
    out.line(l);
  }
}

void write_injections(Out& out) {
  using namespace ana::dinj;
  const double s = base();
  for (int i = 1; i <= BUS_COUNT() && out.ok(); ++i) {
    const LOAD_REC& r = LOAD[i];
    if (r.PEQ == 0.0 && r.QEQ == 0.0 && r.BEQ == 0.0) continue;
    Line l(ana::DINJ);
    l.put_int(NUM, BUSNO_GET(i)).put_real(P, r.PEQ * s, true).put_real(Q, r.QEQ * s, true);
    l.put_real(BSH, r.BEQ * s, true);
    out.line(l);
  }
}

void write_load_models(Out& out) {
  using namespace ana::dcar;
  for (int i = 1; i <= BUS_COUNT() && out.ok(); ++i) {
    const LOAD_REC& r = LOAD[i];
    if (r.FIP <= 0.0 && r.FZP <= 0.0 && r.FIQ <= 0.0 && r.FZQ <= 0.0) continue;
    // The shares of the base values, as the reader takes them: with the load
    // written at the load-definition voltage, the reader's rescaling there
    // gives the same base values back.
    const auto pct = [](double x) { return std::min(round_half_away(100.0 * x), 100LL); };
    Line l(ana::DCAR);
    l.put_left(CODE1, "BARR").put_int(EL1, BUSNO_GET(i));
    l.put_int(IP, pct(r.FIP)).put_int(ZP, pct(r.FZP));
    l.put_int(IQ, pct(r.FIQ)).put_int(ZQ, pct(r.FZQ));
    l.put(THRESHOLD, "");
    out.line(l);
  }
}

void write_compensators(Out& out) {
  using namespace ana::dcer;
  const double s = base();
  for (int d = 1; d <= SHUNT_COUNT && out.ok(); ++d) {
    const SHUNT_REC& r = SHUNT[d];
    if (r.MODE != SHUNT_MODE_CONTINUOUS) continue;
    Line l(ana::DCER);
    l.put_int(NUM, written_number(r.SHTBUS)).put_int(GROUP, 1).put_int(UNITS, 1);
    // The reader lowers the bus card's voltage by the slope's droop at this
    // output; the card already holds the set point the droop gave.
    l.put_int(CTRL, written_number(r.CTRLBUS)).put_fixed(SLOPE, 0.0, 3);
    l.put_fixed(Q, r.BO * s, 0).put_fixed(QMIN, r.BMIN * s, 0).put_fixed(QMAX, r.BMAX * s, 0);
    out.line(l);
  }
}

void write_line_shunts(Out& out) {
  using namespace ana::dshl;
  const double s = base();
  for (int k = 1; k <= BRANCH_COUNT && out.ok(); ++k) {
    const BRANCH_REC& b = BRANCH[k];
    if (b.BSHTFR == 0.0 && b.BSHTTO == 0.0) continue;
    Line l(ana::DSHL);
    l.put_int(FROM, written_number(b.FROMBUS)).put_int(TO, written_number(b.TOBUS));
    l.put(CIRCUIT, b.CKT.view());
    l.put_real(BFROM, IS_TRUE(b.SHTFST) ? b.BSHTFR * s : 0.0, true);
    l.put_real(BTO, IS_TRUE(b.SHTTST) ? b.BSHTTO * s : 0.0, true);
    out.line(l);
  }
}

// ------------------------------------------------------------ DC links

bool inverter_controlled(const DCPOLE_REC& p) {
  return p.MODE == DCLINK_MODE_POWER_INV || p.MODE == DCLINK_MODE_CURRENT_INV;
}
bool power_mode(const DCPOLE_REC& p) { return p.MODE == DCLINK_MODE_POWER_INV || p.MODE == DCLINK_MODE_POWER_REC; }

double current_amps(const DCPOLE_REC& p) { return p.VBASER != 0.0 ? p.ID * base() * 1000.0 / p.VBASER : 0.0; }

double set_point_mw(const DCPOLE_REC& p) {
  if (power_mode(p)) return p.PD * base();
  const double v = p.MODE == DCLINK_MODE_CURRENT_INV ? p.VDI : p.VDR;
  return v * p.ID * base();
}

double capacitance(double freq, double x) {
  if (x == 0.0 || freq == 0.0) return 0.0;
  return 1.0e6 / (freq * kTwoPi * x);
}

void write_dc(Out& out) {
  const double s = base();
  const int n = P1.count();
  for (int k = 1; k <= n; ++k) {
    const DCPOLE_REC& p = P1[k];
    Line l(ana::DELO);
    l.put_head(ana::delo::NUM, p.POLE.view());
    l.put_real(ana::delo::V, p.VD * p.VBASER, false).put_real(ana::delo::P, set_point_mw(p), false);
    l.put(ana::delo::LETTER, "N");
    out.line(l);
  }
  out.next("DCBA");
  for (int k = 1; k <= n && out.ok(); ++k) {
    using namespace ana::dcba;
    const DCPOLE_REC& p = P1[k];
    const int b = 40 * (k - 1);
    const double vb = p.VBASER;
    const double half_ground = p.RGROUND * vb * vb / s * 0.5;
    const std::string id = p.POLE.str();
    struct DcBus {
      int number;
      const char* prefix;
      bool marked;
      bool neutral;
      double v;
    };
    const DcBus buses[4] = {{b + 10, "+Rtf", !inverter_controlled(p), false, p.VDR * vb},
                            {b + 20, "+Inv", inverter_controlled(p), false, p.VDI * vb},
                            {b + 30, "0NRf", false, true, 0.0},
                            {b + 40, "0NIv", false, true, 0.0}};
    for (const DcBus& d : buses) {
      Line l(ana::DCBA);
      l.put_int(NUM, d.number).put(KIND, d.marked ? "1" : " ").put_left(NAME, std::string(d.prefix) + id);
      // The neutral buses carry half the ground resistance each, where the
      // reader sums it.
      if (d.neutral) {
        l.put(V, "").put_real(RGROUND, half_ground, false);
      } else {
        l.put_real(V, d.v, false).put(RGROUND, "");
      }
      l.put_head(LINK, p.POLE.view());
      out.line(l);
    }
  }
  out.next("DCLI");
  for (int k = 1; k <= n && out.ok(); ++k) {
    using namespace ana::dcli;
    const DCPOLE_REC& p = P1[k];
    const int b = 40 * (k - 1);
    const double vb = p.VBASER;
    Line l(ana::DCLI);
    l.put_int(FROM, b + 10).put_int(TO, b + 20).put_real(R, p.RLINE * vb * vb / s, false);
    l.put_real(CAPACITY, p.VD * vb * p.IMAX, false);
    out.line(l);
  }
  out.next("DCNV");
  for (int k = 1; k <= n && out.ok(); ++k) {
    using namespace ana::dcnv;
    const DCPOLE_REC& p = P1[k];
    const int b = 40 * (k - 1);
    for (int end = 0; end < 2; ++end) {
      const bool rec = end == 0;
      Line l(ana::DCNV);
      l.put_int(NUM, rec ? 2 * k - 1 : 2 * k);
      l.put_int(AC, written_number(rec ? p.RECBUS : p.INVBUS));
      l.put_int(DC, rec ? b + 10 : b + 20).put_int(NEUTRAL, rec ? b + 30 : b + 40);
      l.put(OP, rec ? "R" : "I").put_int(BRIDGES, p.NCONV);
      l.put_real(RATING, current_amps(p), false);
      const double x = rec ? p.XCR : p.XCI;
      const double pbase = rec ? p.PBASER : p.PBASEI;
      l.put_real(XC, x * pbase / s * 100.0, false);
      l.put_real(VB, rec ? p.VBASER : p.VBASEI, false).put_real(PB, pbase, false);
      const double freq = rec ? p.FREQR : p.FREQI;
      l.put_real(CAP, capacitance(freq, rec ? p.XRCCC : p.XICCC), true);
      l.put_int(FREQ, static_cast<long long>(freq));
      out.line(l);
    }
  }
  out.next("DCCV");
  for (int k = 1; k <= n && out.ok(); ++k) {
    using namespace ana::dccv;
    const DCPOLE_REC& p = P1[k];
    const auto reciprocal = [](double x) { return x != 0.0 ? 1.0 / x : 0.0; };
    for (int end = 0; end < 2; ++end) {
      const bool rec = end == 0;
      Line l(ana::DCCV);
      l.put_int(NUM, rec ? 2 * k - 1 : 2 * k);
      l.put(END, rec == inverter_controlled(p) ? "F" : " ");
      l.put(CTRL, power_mode(p) ? "P" : "C");
      l.put_real(SET, power_mode(p) ? p.PD * s : current_amps(p), false);
      l.put_real(ANGLE, (rec ? p.ALFA : p.GAMA) * kRadToDeg, false);
      l.put_real(ANGMIN, (rec ? p.ALFAMIN : p.GAMAMIN) * kRadToDeg, false);
      l.put_real(ANGMAX, (rec ? p.ALFAMAX : p.GAMAMAX) * kRadToDeg, false);
      // Taps are held inverted: the lower inverted limit belongs to the
      // highest ratio.
      l.put_real(TAPMIN, reciprocal(rec ? p.TAPRMAXR : p.TAPRMAXI), false);
      l.put_real(TAPMAX, reciprocal(rec ? p.TAPMINR : p.TAPMINI), false);
      l.put_real(VMIN, p.VD != 0.0 ? p.VCCMIN / p.VD : 0.0, false);
      out.line(l);
    }
  }
}

}  // namespace

void ANA_PWF_WRITE(int unit, int& status) {
  status = 0;
  Out out(unit);
  if (P1.count() > kMaxPoles) {
    refuse("DC pole " + std::to_string(kMaxPoles + 1), status);
    return;
  }
  out.line("TITU");
  out.line(CASE_TITLE.view());
  out.line("DCTE");
  write_constants(out);
  out.next("DBAR");
  BUSNO_BUILD(BUS_COUNT(), status);
  if (status != 0) {
    MSG_LINE("Error(Memory): Memory allocation failure");
    return;
  }
  plan_groups();
  if (write_buses(out, status)) {
    out.line("9999");
    write_groups(out);
    out.line("DLIN");
    write_branches(out);
    out.next("DARE");
    write_areas(out);
    if (P1.count() > 0) {
      out.next("DELO");
      write_dc(out);
    }
    out.next("DGER");
    write_generators(out);
    out.next("DINJ");
    write_injections(out);
    out.next("DCAR");
    write_load_models(out);
    out.next("DCER");
    write_compensators(out);
    out.next("DSHL");
    write_line_shunts(out);
    out.next("FIM ");
  }
  int s = 0;
  BUSNO_FREE(s);
  if (status == 0) status = s;
  if (status == 0 && !out.ok()) status = rt::IOSTAT_IO_ERROR;
}

}  // namespace kelvora
