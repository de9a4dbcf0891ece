#include "dynamics/models/registry/inject_shunt.h"

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/models/compensator/svc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/din.h"
#include "network/case_base.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

constexpr int kMaxGroups = 20;

template <class F>
void walk_chain(int bus_index, F f) {
  for (int l = BUS[bus_index].DYNHEAD; l != 0; l = DINONBUS[l].next) f(DINONBUS[l].entry);
}

bool bus_has_units(int k) { return GEN[k].LIST != 0; }

// Machines share P and Q, compensators Q, infinite buses both.
void bus_share_totals(int k, double& sp, double& sq) {
  walk_chain(k, [&](int e) {
    switch (DIN[e].category) {
      case DYN_CAT_SGEN: MACH_SHARES_ADD(sp, sq, DIN[e].instance); break;
      case DYN_CAT_SVC: SVC_QSHARE_ADD(sq, DIN[e].instance); break;
      case DYN_CAT_IBUS: BINF_SUM_PQ(sp, sq, DIN[e].instance); break;
      default: break;
    }
  });
}

// The models of a bus with units that take a share other than all or none of
// its generation leave the rest over.
bool leaves_over(int k, double share) { return std::abs(share - 1.0) > 0.0001 && share != 0.0 && bus_has_units(k); }

}  // namespace

void DYN_GEN_SHARE_LEFT_OVER(int k, double& p, double& q) {
  p = q = 0.0;
  if (k < 1 || k > BUS_COUNT() || BUS[k].DYNHEAD == 0) return;
  double sp = 0.0, sq = 0.0;
  bus_share_totals(k, sp, sq);
  if (leaves_over(k, sp)) p = (1.0 - sp) * GEN[k].PG;
  if (leaves_over(k, sq)) q = (1.0 - sq) * GEN[k].QG;
}

void DYN_SHUNT_FROM_INJECTION(int bus_index, double g, double b) {
  TDS_NET_ADD_SHUNT(bus_index, g, b);
  const FText<9> bus = EXTNUM_TO_TEXT(BUS[bus_index].NUM);
  if (std::abs(g) > 0.5) {
    MSG_FORMAT_LINE("('Warning(Gen): ',F7.1,' MW generation transformed into fixed shunt at Bus ',A9)",
                    {g * SYSTEM_MVA_BASE, bus});
  }
  if (std::abs(b) > 0.5) {
    MSG_FORMAT_LINE("('Warning(Bus): ',F7.1,' MVAR generation transformed into fixed shunt at Bus ',A9)",
                    {b * SYSTEM_MVA_BASE, bus});
  }
}

bool DIN_BUS_COVERS_GROUP(int bus_index, int group) {
  const FText<2> id = DIN_ID_FROM_INT(group);
  bool covered = false;
  walk_chain(bus_index, [&](int e) {
    if (covered) return;
    const DIN_REC& r = DIN[e];
    if ((r.category == DYN_CAT_SGEN || r.category == DYN_CAT_WGEN) && r.id == id) covered = true;
    if (r.category == DYN_CAT_IBUS) covered = true;
  });
  return covered;
}

bool DIN_BUS_HAS_SVC_KIND1(int bus_index) { return SVC_BUS_HAS_KIND(bus_index, 1); }
bool DIN_BUS_HAS_SVC_KIND2(int bus_index) { return SVC_BUS_HAS_KIND(bus_index, 2); }

void DYN_GEN_SHARE_BALANCE(bool flag) {
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    if (BUS[k].DYNHEAD == 0) continue;
    double sp = 0.0, sq = 0.0;
    bus_share_totals(k, sp, sq);
    if (!flag) {
      // Shares that sum to more than the whole bus (a compensator entered
      // above 100 %, two models each taking all) are scaled down with the rest.
      walk_chain(k, [&](int e) {
        switch (DIN[e].category) {
          case DYN_CAT_SGEN: MACH_SHARES_DIVIDE(sp, sq, DIN[e].instance); break;
          case DYN_CAT_SVC: SVC_QSHARE_DIVIDE(sq, DIN[e].instance); break;
          case DYN_CAT_IBUS: BINF_SCALE_PQ(sp, sq, DIN[e].instance); break;
          default: break;
        }
      });
      continue;
    }
    const double v2 = BUS[k].U2 > 0.0 ? BUS[k].U2 : BUS[k].UM * BUS[k].UM;
    const FText<9> bus = EXTNUM_TO_TEXT(BUS[k].NUM);
    if (leaves_over(k, sp)) {
      MSG_FORMAT_LINE("('Warning(Gen    ): Missing dynamic model for MW generation at bus ',A9)", {bus});
      const double g = -(1.0 - sp) * GEN[k].PG / v2;
      TDS_NET_ADD_SHUNT(k, g, 0.0);
      if (std::abs(g) > 0.1) {
        MSG_FORMAT_LINE("('Warning(Gen    ): ',F7.1,' MW generation transformed into fixed shunt at Bus ',A9)",
                        {-g * SYSTEM_MVA_BASE, bus});
      }
    }
    if (leaves_over(k, sq)) {
      MSG_FORMAT_LINE("('Warning(Gen    ): Missing dynamic model for MVAR generation at bus ',A9)", {bus});
      const double b = (1.0 - sq) * GEN[k].QG / v2;
      TDS_NET_ADD_SHUNT(k, 0.0, b);
      if (std::abs(b) > 0.1) {
        MSG_FORMAT_LINE("('Warning(Gen    ): ',F7.1,' MVAR generation transformed into fixed shunt at Bus ',A9)",
                        {-b * SYSTEM_MVA_BASE, bus});
      }
    }
  }
}

namespace {

bool bus_has_source(int k) {
  bool has = false;
  walk_chain(k, [&](int e) { has = has || DIN[e].category == DYN_CAT_IBUS; });
  return has;
}

// The part of its count each machine of a bus holding an infinite bus keeps:
// one over the sum of the machines' counts and the entered shares, read
// without touching the records, so that what it gives does not depend on
// what an earlier run left in them.
void source_bus_part(int k, double& part_p, double& part_q) {
  double sp = 0.0, sq = 0.0;
  walk_chain(k, [&](int e) {
    switch (DIN[e].category) {
      case DYN_CAT_SGEN: {
        double p = 0.0, q = 0.0;
        MACH_SHARES_COUNTED(DIN[e].instance, p, q);
        sp += p;
        sq += q;
        break;
      }
      case DYN_CAT_SVC: SVC_QSHARE_ADD(sq, DIN[e].instance); break;
      case DYN_CAT_IBUS: BINF_SUM_ENTERED(sp, sq, DIN[e].instance); break;
      default: break;
    }
  });
  part_p = sp != 0.0 ? 1.0 / sp : 1.0;
  part_q = sq != 0.0 ? 1.0 / sq : 1.0;
}

}  // namespace

void DYN_GEN_SHARE_START() {
  // Machines recount their shares at every initialisation while an infinite
  // bus keeps what the last balance left it: on a bus holding both, the
  // balance starts from the counts and the entered shares, and each machine
  // keeps the part of its count that the balance gives it, so that the
  // models take the bus's generation once, and each run as the first.
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    if (BUS[k].DYNHEAD == 0) continue;
    const bool has_source = bus_has_source(k);
    double part_p = 1.0, part_q = 1.0;
    if (has_source) source_bus_part(k, part_p, part_q);
    walk_chain(k, [&](int e) {
      if (DIN[e].category == DYN_CAT_SGEN) {
        if (has_source) MACH_SHARES_RECOUNT(DIN[e].instance);
        MACH_SHARES_SET_BUS_PART(part_p, part_q, DIN[e].instance);
      }
      if (DIN[e].category == DYN_CAT_IBUS) BINF_RESTORE_SHARES(DIN[e].instance);
    });
  }
  DYN_GEN_SHARE_BALANCE(false);
}

void DYN_MACH_SHARES_AT_START(int slot, double& p, double& q) {
  p = q = 0.0;
  if (!MACH_SHARES_COUNTED(slot, p, q)) return;
  const int k = BUS_FIND_INDEX(MAQ[slot].Bus);
  if (k <= 0 || BUS[k].DYNHEAD == 0 || !bus_has_source(k)) return;
  double part_p = 1.0, part_q = 1.0;
  source_bus_part(k, part_p, part_q);
  p *= part_p;
  q *= part_q;
}

void DYN_GEN_TO_SHUNT_ENTRY(bool flag) { DYN_GEN_SHARE_BALANCE(flag); }

void DYN_GEN_TO_SHUNT() {
  DYN_GEN_SHARE_BALANCE(false);
  for (int k = 1; k <= BUS_COUNT(); ++k) {
    const double v2 = BUS[k].U2 > 0.0 ? BUS[k].U2 : BUS[k].UM * BUS[k].UM;
    const double pg = GEN[k].PG;
    const double qg = GEN[k].QG;
    if (pg != 0.0 || qg != 0.0) {
      if (!bus_has_units(k)) {
        DYN_SHUNT_FROM_INJECTION(k, -pg / v2, qg / v2);
      } else {
        // Sum per unit group, in order of first appearance.
        std::vector<int> groups;
        std::vector<double> p, q;
        for (int u = GEN[k].LIST; u != 0 && u <= GENUNIT_COUNT; u = GENUNIT[u].NEXT) {
          const int g = GENUNIT[u].GROUP;
          std::size_t at = 0;
          while (at < groups.size() && groups[at] != g) ++at;
          if (at == groups.size()) {
            // Groups beyond the work lists' 20 are added to the last one.
            if (groups.size() < kMaxGroups) {
              groups.push_back(g);
              p.push_back(0.0);
              q.push_back(0.0);
            } else {
              at = groups.size() - 1;
            }
          }
          p[at] += GENUNIT[u].PGEN;
          q[at] += GENUNIT[u].QGEN;
        }
        // Compensators that start from the bus's reactive generation carry
        // their share of it already.
        const double q_left = 1.0 - SVC_GEN_Q_SHARE(k);
        for (std::size_t i = 0; i < groups.size(); ++i) {
          if (!DIN_BUS_COVERS_GROUP(k, groups[i])) DYN_SHUNT_FROM_INJECTION(k, -p[i] / v2, q_left * q[i] / v2);
        }
      }
    }
    if (!DIN_BUS_HAS_SVC_KIND1(k) && !DIN_BUS_HAS_SVC_KIND2(k) && BUS[k].BSHT != 0.0) {
      DYN_SHUNT_FROM_INJECTION(k, 0.0, BUS[k].BSHT);
    }
  }
}

void DYN_INJ_TO_SHUNT() {
  const bool detail = IS_TRUE(MSG_DETAIL_FLAG.load());
  for (int p = 1; p <= DCPOLE_COUNT(); ++p) {
    const DCPOLE_REC& pole = P1[p];
    const int r = BUS_FIND_INDEX(pole.RECBUS);
    const int i = BUS_FIND_INDEX(pole.INVBUS);
    // A pole with a dynamic model draws its power through the model.
    if (r <= 0 || i <= 0 || HVDC_POLE_HAS_MODEL(p)) continue;
    const struct End {
      int bus;
      double p, q;
    } ends[] = {{r, pole.PREC, pole.QREC}, {i, pole.PINV, pole.QINV}};
    for (const End& e : ends) {
      const double v2 = BUS[e.bus].U2 > 0.0 ? BUS[e.bus].U2 : BUS[e.bus].UM * BUS[e.bus].UM;
      TDS_NET_ADD_SHUNT(e.bus, e.p / v2, -e.q / v2);
      if (detail) {
        const FText<9> bus = EXTNUM_TO_TEXT(BUS[e.bus].NUM);
        MSG_FORMAT_LINE("('Warning(Link DC): ',F7.1,' MW injection transformed into fixed shunt at Bus ',A9)",
                        {e.p * SYSTEM_MVA_BASE, bus});
        MSG_FORMAT_LINE("('Warning(Link DC): ',F7.1,' MVAR injection transformed into fixed shunt at Bus ',A9)",
                        {e.q * SYSTEM_MVA_BASE, bus});
      }
    }
  }
}

}  // namespace kelvora
