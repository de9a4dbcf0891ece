// Topology processing: analysis of every node group on the work lists, then
// the conversion of the whole case (merged buses, removed switches, pseudo-
// breakers, rewritten contingencies), the case check and the network build.

#include "files/case_edit/case_edit.h"
#include "services/dispatch/topo_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/case_slots.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/topology/nodegroup.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "steady/pfctg.h"
#include "steady/topo.h"

namespace kelvora {

namespace {

constexpr int kSwitch = BRANCH_KIND_JUMPER;  // kind 9: a breaker or disconnector
constexpr double kPseudoB = -10000.0;         // series susceptance of a pseudo-breaker, pu

enum ElementKind { kBranch = 1, kGenUnit = 2, kLoadUnit = 3, kShuntDevice = 4 };

struct CtgLib {
  int branch = 0, ctg = 0, state = 0;
};
struct CtgBr {
  int element = 0, ctg = 0, state = 0, kind = 0;
};

// Run-wide work tables, alive from the allocation to the release of a run.
struct Work {
  std::vector<std::int32_t> bus2idx, pntbus, busndlst;
  std::vector<CtgLib> ctglib;
  std::vector<CtgBr> ctgbr;
  std::vector<char> evtmsk, brmsk, ctgmsk;
  int used = 0, newbus = 0, pseudo = 0, removed_buses = 0, removed_switches = 0;
  int first_pseudo = 0;  // pseudo-breakers are the branches from here on
};

Work* work = nullptr;
TopoCounts last_counts;

TopoNodes TMP1{}, TMP2{};
TopoMatrix LIBC1{}, LIBC2{};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool is_closed(const BRANCH_REC& r) { return IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT); }

void topo_alloc_work(int& status) {
  status = 0;
  const int nb = BUS_COUNT();
  const int nl = BRANCH_COUNT;
  const int nc = PFCTG_NUMBER;
  try {
    work = new Work;
    work->bus2idx.assign(at(nb) + 1, 0);
    work->pntbus.assign(at(nb) + 2, 0);
    work->busndlst.assign(at(nb) + 1, 0);
    work->ctglib.reserve(at(3 * nc));
    work->ctgbr.reserve(at(4 * nc));
    work->evtmsk.assign(at(std::max(NEVT, 1)) + 1, 0);
    work->brmsk.assign(at(2 * nl) + 1, 0);
    work->ctgmsk.assign(at(nc) + 1, 0);
  } catch (const std::bad_alloc&) {
    delete work;
    work = nullptr;
    status = status::ALLOC_FAILED;
    return;
  }
  TOPO_SWITCH_NETS_UPDATE(nb, nl, status);
}

void topo_free_work(int& status) {
  status = 0;
  TOPO_FREE_SWITCH_NETS(status);
  delete work;
  work = nullptr;
}

// Non-switch branches at the bus; every switch at it is marked for removal.
int topo_node_branch_count(int bus) {
  int count = 0;
  for (int e = NET_BUS_FIRST_ENTRY(bus); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int br = NET_ENTRY_BRANCH(e);
    if (BRANCH[br].KIND == kSwitch) {
      if (at(br) < work->brmsk.size()) work->brmsk[at(br)] = 1;
    } else {
      ++count;
    }
  }
  return count;
}

// The breaker events of contingency c inside group g, applied to the matrix.
bool topo_ctg_breaker_events(int g, int c, TopoMatrix& breaker) {
  bool changed = false;
  for (int e = PFCTG[c].FIRSTEVT; e < PFCTG[c + 1].FIRSTEVT; ++e) {
    const PFEVT_REC& ev = PFEVT[e];
    if (!IS_TRUE(ev.VALID) || (ev.TYPE != PFEVT_T_BRANCH && ev.TYPE != PFEVT_T_BRANCHIN)) continue;
    const int a = BUS_FIND_INDEX(ev.BUS1);
    const int b = BUS_FIND_INDEX(ev.BUS2);
    if (a < 1 || b < 1 || BUS[a].NODEGRP != g || BUS[b].NODEGRP != g) continue;
    const int br = BRANCH_FIND_BY_INDICES(a, b, ev.ID);
    if (br < 1 || BRANCH[br].KIND != kSwitch) continue;
    const int i = work->bus2idx[at(a)];
    const int j = work->bus2idx[at(b)];
    const int value = ev.TYPE == PFEVT_T_BRANCH ? 0 : 1;
    breaker[i][j] = value;
    breaker[j][i] = value;
    changed = true;
    work->evtmsk[at(e)] = 1;
  }
  return changed;
}

// The pseudo-breaker between buses a and b added in this run, or a new one.
int topo_pseudo_breaker(int a, int b, const FText<2>& ckt, int state, int& status) {
  for (int br = work->first_pseudo; br <= BRANCH_COUNT; ++br) {
    const int f = BUS_FIND_INDEX(BRANCH[br].FROMBUS);
    const int t = BUS_FIND_INDEX(BRANCH[br].TOBUS);
    if (((f == a && t == b) || (f == b && t == a)) && BRANCH[br].CKT == ckt) {
      if (state == 1) BRANCH_CLOSE(br);
      return br;
    }
  }
  BRANCH_ADD_FROM_DATA(BUS[a].NUM, BUS[b].NUM, 0.0, kPseudoB, 1, BRANCH_KIND_LINE, BUS[a].AREA, BUS[a].ZONE,
                       state == 1 ? 1 : 0, status);
  ++work->pseudo;
  return BRANCH_COUNT;
}

void ctglib_append(int branch, int c, int state) { work->ctglib.push_back({branch, c, state}); }

void ctgbr_append(int element, int c, int state, int kind) {
  for (const CtgBr& r : work->ctgbr) {
    if (r.element == element && r.ctg == c && r.kind == kind) return;
  }
  work->ctgbr.push_back({element, c, state, kind});
}

// The element that stands for a dead-end node: its last non-switch branch,
// else its last generating unit, load unit or its shunt device. Units and
// the shunt device are put out of service when the node is cut off; a tied
// node leaves their statuses as the case has them (a unit out of service
// for its own reasons stays out).
void topo_node_element(bool apply, int bus, int state, int& element, int& kind) {
  const LOGICAL value = state != 0 ? L_TRUE : L_FALSE;
  element = 0;
  kind = 0;
  for (int e = NET_BUS_FIRST_ENTRY(bus); e > 0; e = NET_ENTRY_NEXT(e)) {
    const int br = NET_ENTRY_BRANCH(e);
    if (BRANCH[br].KIND == kSwitch) continue;
    element = br;
    kind = kBranch;
    if (apply) BRANCH[br].BRKF = BRANCH[br].BRKT = value;
  }
  if (element != 0) return;
  for (int u = GEN[bus].LIST; u > 0; u = GENUNIT[u].NEXT) {
    if (state == 0) GENUNIT[u].STAT = value;
    element = u;
    kind = kGenUnit;
  }
  if (element != 0) {
    GEN_SUM_UNITS(bus);
    return;
  }
  for (int u = LOAD[bus].LIST; u > 0; u = LOADUNIT[u].NEXT) {
    if (state == 0) LOADUNIT[u].STATUS = value;
    element = u;
    kind = kLoadUnit;
  }
  if (element != 0) {
    LOAD_SUM_UNITS(bus);
    return;
  }
  if (SHT[bus] > 0) {
    if (state == 0) SHUNT[SHT[bus]].STATUS = value;
    element = SHT[bus];
    kind = kShuntDevice;
  }
}

void topo_pseudo_event_insert(int a, int b, const FText<2>& ckt, int c, int state, int& status) {
  EXTNUM from, to;
  BUS_GET_EXTNUM_ALT(a, from);
  BUS_GET_EXTNUM_ALT(b, to);
  PFEVT_INSERT(c, L_TRUE, state == 0 ? PFEVT_T_BRANCH : PFEVT_T_BRANCHIN, from, to, ckt, 0.0, 0.0, status);
}

void topo_element_event_insert(int element, int kind, int c, int state, int& status) {
  EXTNUM none;
  EXTNUM_CLEAR(none);
  switch (kind) {
    case kBranch:
      PFEVT_INSERT(c, L_TRUE, state == 0 ? PFEVT_T_BRANCH : PFEVT_T_BRANCHIN, BRANCH[element].FROMBUS,
                   BRANCH[element].TOBUS, BRANCH[element].CKT, 0.0, 0.0, status);
      break;
    case kGenUnit:
      PFEVT_INSERT(c, L_TRUE, state == 0 ? PFEVT_T_GENIDOFF : PFEVT_T_GENIDON, GENUNIT[element].BUS, none,
                   GENUNIT[element].ID, 0.0, 0.0, status);
      break;
    case kLoadUnit:
      PFEVT_INSERT(c, L_TRUE, state == 0 ? PFEVT_T_LOADIDOFF : PFEVT_T_LOADIDON, LOADUNIT[element].BUS, none,
                   LOADUNIT[element].ID, 0.0, 0.0, status);
      break;
    case kShuntDevice:
      PFEVT_INSERT(c, L_TRUE, state == 0 ? PFEVT_T_SHUNTOFF : PFEVT_T_SHUNTON, SHUNT[element].SHTBUS, none,
                   FText<2>(), 0.0, 0.0, status);
      break;
    default:
      break;
  }
}

int kept_bus_of(int local_bus) { return IDX2BUS[BS_LST[1][local_bus]]; }

// One node group of two or more buses.
void analyse_group(int g, int& status) {
  const int n = SND[g].NBUS;
  TOPO_SET_NODE_COUNT(n);
  MNODE.fill(0);
  BNODE.fill(0);
  IDX2BUS.fill(0);
  int k = 0;
  for (int bus = SND[g].BUSHEAD; bus > 0 && k < n; bus = SNDBUS[bus].NEXT) {
    ++k;
    IDX2BUS[k] = bus;
    work->bus2idx[at(bus)] = k;
    BNODE[k] = SNDBUS[bus].EXTERNAL;
    int weight = topo_node_branch_count(bus);
    if (GEN[bus].LIST != 0) {
      BNODE[k] = 1;
      weight += 1;
    }
    if (LOAD[bus].LIST != 0) {
      BNODE[k] = 1;
      weight += 2;
    }
    if (SHT[bus] != 0) {
      BNODE[k] = 1;
      weight += 2;
    }
    MNODE[k] = weight;
  }
  for (TopoNodes& row : BREAKER1) row.fill(0);
  for (TopoNodes& row : BREAKER2) row.fill(0);
  for (int e = SND[g].NETHEAD; e > 0; e = SNDNET[e].NEXT) {
    const BRANCH_REC& r = BRANCH[SNDNET[e].BRIDX];
    if (r.KIND != kSwitch || !is_closed(r)) continue;
    const int i = work->bus2idx[at(BUS_FIND_INDEX(r.FROMBUS))];
    const int j = work->bus2idx[at(BUS_FIND_INDEX(r.TOBUS))];
    BREAKER1[i][j] = 1;
    BREAKER1[j][i] = 1;
  }
  TOPO_NODE_SETS(false, BNODE, 1, BREAKER1);

  const int nc = PFCTG_NUMBER;
  for (int c = 1; c <= nc; ++c) {
    work->ctgmsk[at(c)] = 0;
    BREAKER2 = BREAKER1;
    if (!topo_ctg_breaker_events(g, c, BREAKER2)) continue;
    work->ctgmsk[at(c)] = 1;
    TOPO_NODE_SETS(false, BNODE, 2, BREAKER2);
    TOPO_REFINE_BY_CTG(MNODE);
  }

  TOPO_NODE_SETS(true, BNODE, 2, BREAKER1);
  int nbus = 0;
  TOPO_FORM_BUSES(nbus, N2B, NDPRBS, BS_LST);
  TOPO_BUS_NODE_LISTS(work->used, work->newbus, nbus, N2B, MNODE, NDPRBS, IDX2BUS, BS_LST, work->busndlst,
                      work->pntbus);

  const FText<2> ckt("1 ");
  TOPO_NODE_SETS(false, BNODE, 2, BREAKER1);
  TOPO_BUS_TIES(N2B, TMP1, LIBC1);
  for (int i = 1; i <= nbus; ++i) {
    for (int j = i + 1; j <= nbus; ++j) {
      if (LIBC1[i][j] == 1) topo_pseudo_breaker(kept_bus_of(j), kept_bus_of(i), ckt, 1, status);
      if (MSG_IS_SEVERE(status)) return;
    }
  }

  for (int c = 1; c <= nc; ++c) {
    if (work->ctgmsk[at(c)] == 0) continue;
    BREAKER2 = BREAKER1;
    if (!topo_ctg_breaker_events(g, c, BREAKER2)) continue;
    TOPO_NODE_SETS(false, BNODE, 2, BREAKER2);
    TOPO_BUS_TIES(N2B, TMP2, LIBC2);
    for (int i = 1; i <= nbus; ++i) {
      for (int j = i + 1; j <= nbus; ++j) {
        if (LIBC1[i][j] == 0 && LIBC2[i][j] == 1) {
          ctglib_append(topo_pseudo_breaker(kept_bus_of(j), kept_bus_of(i), ckt, 0, status), c, 1);
        } else if (LIBC1[i][j] == 1 && LIBC2[i][j] == 0) {
          ctglib_append(topo_pseudo_breaker(kept_bus_of(j), kept_bus_of(i), ckt, 1, status), c, 0);
        }
        if (MSG_IS_SEVERE(status)) return;
      }
    }
    for (int node = 1; node <= n; ++node) {
      if (MNODE[node] != 1) continue;
      int element = 0, kind = 0;
      if (TMP1[node] == 0) {
        topo_node_element(false, IDX2BUS[node], 0, element, kind);
        if (TMP2[node] == 1 && element != 0) ctgbr_append(element, c, 1, kind);
      } else {
        topo_node_element(false, IDX2BUS[node], 1, element, kind);
        if (TMP2[node] == 0 && element != 0) ctgbr_append(element, c, 0, kind);
      }
    }
  }
}

// The fixed shunt of a removed bus joins that of the kept bus. The network
// build takes the shunt in effect from the entered values and the shunt
// status, so both are carried, not only the values in effect.
void merge_fixed_shunt(BusRecord& kept, const BusRecord& gone) {
  const bool kept_on = IS_TRUE(kept.SS);
  const bool gone_on = IS_TRUE(gone.SS);
  if (gone_on && !kept_on) {
    kept.GC = gone.GC;
    kept.BC = gone.BC;
    kept.SS = L_TRUE;
  } else if (gone_on == kept_on) {
    kept.GC += gone.GC;
    kept.BC += gone.BC;
  }
  kept.GS = IS_TRUE(kept.SS) ? kept.GC : 0.0;
  kept.BS = IS_TRUE(kept.SS) ? kept.BC : 0.0;
}

void merge_bus(int kb, int xb) {
  BusRecord& K = BUS[kb];
  const BusRecord& X = BUS[xb];
  if (X.TB == 3) {
    K.TB = 3;
  } else if (X.TB == 2 && K.TB == 0) {
    // Generation moved onto a load bus keeps its voltage control.
    K.TB = 2;
  }
  merge_fixed_shunt(K, X);
  const EXTNUM xn = X.NUM;
  const EXTNUM kn = K.NUM;
  DCPOLE_RENUMBER_BUS(xn, kn);
  AREA_RENAME_SWING_FIRST(xn, kn);
  LOADUNIT_FIX_IDS(kn, xn, false);
  GEN_RECONNECT_BUS(kn, xn, false);
  SHUNT_AGGREGATE_BUSES(kn, xn);
  BRANCH_RECONNECT_BUS(kn, xn, false);
  BUS[xb].DELETED = L_TRUE;
  ++work->removed_buses;
  for (int e = 1; e <= NEVT; ++e) {
    if (PFEVT[e].BUS1 == xn) PFEVT[e].BUS1 = kn;
    if (PFEVT[e].BUS2 == xn) PFEVT[e].BUS2 = kn;
  }
}

void model_conversion(int& status) {
  for (int c = PFCTG_NUMBER; c >= 1; --c) {
    for (int e = PFCTG[c + 1].FIRSTEVT - 1; e >= PFCTG[c].FIRSTEVT; --e) {
      if (at(e) < work->evtmsk.size() && work->evtmsk[at(e)] != 0) PFEVT_DELETE(c, e - PFCTG[c].FIRSTEVT + 1);
    }
  }
  last_counts.events_retained = NEVT;

  for (int br = 1; br < static_cast<int>(work->brmsk.size()) && br <= BRANCH_COUNT; ++br) {
    if (work->brmsk[at(br)] == 0) continue;
    BRANCH[br].MARK = L_TRUE;
    ++work->removed_switches;
  }
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].DELETED = L_FALSE;

  // The branch each remaining branch event names: merging buses can give a
  // moved branch a new circuit id, and the event must follow its branch
  // rather than name whichever branch takes over the old id. The same for
  // the unit events that name one unit by its id: a unit moved onto the
  // kept bus takes a new id where its own is taken there, and the event
  // must follow it rather than name the kept bus's unit.
  struct Named {
    int event, branch;
    bool reversed;
  };
  struct NamedUnit {
    int event, unit;
    bool load;
  };
  std::vector<Named> named;
  std::vector<NamedUnit> units;
  for (int e = 1; e <= NEVT; ++e) {
    const PFEVT_REC& ev = PFEVT[e];
    if (ev.TYPE == PFEVT_T_BRANCH || ev.TYPE == PFEVT_T_BRANCHIN) {
      const int br = PFEVT_FIND_BRANCH(ev);
      if (br < 1 || BRANCH[br].KIND == kSwitch) continue;
      named.push_back({e, br, BRANCH[br].FROMBUS != ev.BUS1});
      continue;
    }
    const bool gen = ev.TYPE == PFEVT_T_GENID || ev.TYPE == PFEVT_T_GENIDOFF || ev.TYPE == PFEVT_T_GENIDON;
    const bool load = ev.TYPE == PFEVT_T_LOADIDOFF || ev.TYPE == PFEVT_T_LOADIDON;
    if (!(gen || load) || ev.ID.trimmed().empty()) continue;
    const int bus = BUS_FIND_INDEX(ev.BUS1);
    if (bus < 1) continue;
    int unit = 0, matches = 0;
    if (gen) {
      for (int u = GEN[bus].LIST; u > 0; u = GENUNIT[u].NEXT) {
        if (GENUNIT[u].ID == ev.ID && matches++ == 0) unit = u;
      }
    } else {
      for (int u = LOAD[bus].LIST; u > 0; u = LOADUNIT[u].NEXT) {
        if (LOADUNIT[u].ID == ev.ID && matches++ == 0) unit = u;
      }
    }
    // Several units under one id are all the event's: no single one to follow.
    if (matches == 1) units.push_back({e, unit, load});
  }

  for (int b = 1; b <= work->newbus; ++b) {
    const int first = work->pntbus[at(b)];
    const int end = work->pntbus[at(b + 1)];
    const int kb = work->busndlst[at(first)];
    for (int p = first + 1; p < end; ++p) merge_bus(kb, work->busndlst[at(p)]);
  }

  BRANCH_LINK_ALL();
  BRANCH_FIX_DUPLICATE_CIRCUITS(BUS_COUNT());
  GEN_REGROUP_UNITS();
  for (const Named& n : named) {
    PFEVT_REC& ev = PFEVT[n.event];
    const BRANCH_REC& r = BRANCH[n.branch];
    ev.BUS1 = n.reversed ? r.TOBUS : r.FROMBUS;
    ev.BUS2 = n.reversed ? r.FROMBUS : r.TOBUS;
    ev.ID = r.CKT;
  }
  for (const NamedUnit& n : units) {
    PFEVT_REC& ev = PFEVT[n.event];
    ev.BUS1 = n.load ? LOADUNIT[n.unit].BUS : GENUNIT[n.unit].BUS;
    ev.ID = n.load ? LOADUNIT[n.unit].ID : GENUNIT[n.unit].ID;
  }

  for (const CtgLib& r : work->ctglib) {
    topo_pseudo_event_insert(BUS_FIND_INDEX(BRANCH[r.branch].FROMBUS), BUS_FIND_INDEX(BRANCH[r.branch].TOBUS),
                             BRANCH[r.branch].CKT, r.ctg, r.state, status);
    if (MSG_IS_SEVERE(status)) return;
  }
  for (const CtgBr& r : work->ctgbr) {
    topo_element_event_insert(r.element, r.kind, r.ctg, r.state, status);
    if (MSG_IS_SEVERE(status)) return;
  }
}

void count_line(const char* label, int value) {
  const std::vector<rt::Value> items{rt::Value(label), rt::Value(value)};
  MSG_LINE(rt::LIST_WRITE(items));
}

}  // namespace

TopoCounts TOPO_LAST_COUNTS() { return last_counts; }

void TOPO_PROCESS(int& status) {
  status = 0;
  bool any_switch = false;
  for (int br = 1; br <= BRANCH_COUNT && !any_switch; ++br) any_switch = BRANCH[br].KIND == kSwitch;
  if (!any_switch) {
    MSG_LINE("No need to process topology");
    return;
  }
  // Set voltages follow the bus voltages only when these are a solution: the
  // voltages of a case as read would overwrite the set points with guesses.
  const bool solved = IS_TRUE(PF_CONVERGED);
  topo_alloc_work(status);
  if (status != 0) {
    int ignored = 0;
    topo_free_work(ignored);
    return;
  }
  // Groups are numbered afresh: numbers left from an earlier run would keep
  // buses out of the search.
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].NODEGRP = 0;
  TOPO_NODE_GROUPS();
  last_counts = TopoCounts{};
  last_counts.buses_initial = BUS_COUNT();
  last_counts.branches_initial = BRANCH_COUNT;
  last_counts.events_initial = NEVT;
  last_counts.groups = NODE_GROUP_COUNT;
  work->pntbus[1] = 1;
  work->first_pseudo = BRANCH_COUNT + 1;
  for (int i = 1; i <= BUS_COUNT(); ++i) BUS[i].DELETED = L_FALSE;

  // The work lists hold TOPO_MAX_NODES nodes: a larger group is refused
  // before anything changes.
  for (int g = 1; g <= NODE_GROUP_COUNT; ++g) {
    if (SND[g].NBUS <= TOPO_MAX_NODES) continue;
    MSG_FORMAT_LINE("('Error(Topology): Node group ',I6,' has ',I6,' buses; at most ',I3,' can be processed')",
                    {g, SND[g].NBUS, TOPO_MAX_NODES});
    int ignored = 0;
    topo_free_work(ignored);
    status = status::TOPO_GROUP_TOO_LARGE;
    return;
  }

  MSG_LINE("Begin of analysis...");
  for (int g = 1; g <= NODE_GROUP_COUNT; ++g) {
    if (SND[g].NBUS > 1) analyse_group(g, status);
    if (MSG_IS_SEVERE(status)) {
      int ignored = 0;
      topo_free_work(ignored);
      return;
    }
    if (g % 100 == 0) MSG_FORMAT_LINE("(I5,A)", {g, " node groups processed"});
  }
  MSG_FORMAT_LINE("(I5,A)", {NODE_GROUP_COUNT, " node groups processed"});
  MSG_LINE("End of analysis");
  MSG_LINE(" ");
  MSG_LINE("Begin of model conversion...");

  model_conversion(status);
  if (!MSG_IS_SEVERE(status)) {
    status = 0;
    CASE_DATA_CHECK(status);
    if (solved) GEN_VSET_FROM_VOLTAGES();
    status = 0;
    NETWORK_BUILD_AFTER_READ(status);
    // The converted case is the case now: slot 1 ("Restore Initial PF
    // State") must describe its tables, not the node-breaker ones.
    BRANCH_FLOWS_COMPUTE(L_FALSE);
    CASE_STATE_SAVE(1);
  }
  last_counts.buses_removed = work->removed_buses;
  last_counts.switches_removed = work->removed_switches;
  last_counts.pseudo_breakers = work->pseudo;
  last_counts.events_final = NEVT;
  topo_free_work(status);

  MSG_LINE("End of data conversion");
  MSG_LINE(" ");
  const std::string rule(54, '-');
  MSG_LINE(rule);
  const TopoCounts& k = last_counts;
  count_line("Initial number of buses    = ", k.buses_initial);
  count_line("Final number of buses      = ", k.buses_initial - k.buses_removed);
  count_line("Initial number of branches = ", k.branches_initial);
  count_line("Final number of  branches  = ", k.branches_initial - k.switches_removed);
  count_line("Pseudo breaker branches    = ", k.pseudo_breakers);
  count_line("Initial number of events   = ", k.events_initial);
  count_line("Retained number of events  = ", k.events_retained);
  count_line("Final number of events     = ", k.events_final);
  MSG_LINE(rule);
}

}  // namespace kelvora
