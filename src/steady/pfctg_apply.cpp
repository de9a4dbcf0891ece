// What each contingency event does to the network when a contingency is
// applied: branch switching, generation and load changes with the island
// balance and the hand-over to other generators, and shunt changes.

#include <cmath>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "steady/pfctg.h"
#include "steady/pfctg_internal.h"
#include "steady/pfpart.h"
#include "steady/pfunits.h"

namespace kelvora::pfctg_detail {

namespace {

// The balance entry of the bus's island grows by x. A bus whose island code
// has no entry (no island search reached it, or an island numbered above
// 3333) leaves the table alone.
void balance_add(int i, double x) {
  if (double* m = PFCTG_BALANCE_ENTRY(BUS[i].ISLAND)) *m += x;
}

// Hands amount a (pu) to the generators of the bus's area or island; the
// balance entry keeps what was not placed.
void redistribute(int i, double a, double scope, int& status) {
  status = 0;
  const int s = static_cast<int>(std::floor(scope + 0.5));
  const double given = a;
  GEN_MW_MARGIN_ENTRY(i, a, s, status);
  // A scope other than 1 or 2 places nothing and is not an error here.
  if (status == GEN_MW_MARGIN_BAD_MODE) {
    status = 0;
    a = given;
  }
  if (MSG_IS_SEVERE(status)) return;
  balance_add(i, a - given);
}

void apply_branch(int type, const PFEVT_REC& e, int& status) {
  const int b = PFEVT_FIND_BRANCH(e);
  if (b <= 0) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  BRANCHD_SAVE_SLOT(b, 1);
  if (type == PFEVT_T_BRANCH) {
    BRANCH_OPEN(b);
  } else {
    BRANCH_CLOSE(b);
  }
}

void apply_gen(int type, int i, const PFEVT_REC& e, int& status) {
  const double base = SYSTEM_MVA_BASE;
  if (type == PFEVT_T_GEN || type == PFEVT_T_GENID) {
    // GENID changes the whole bus, like GEN.
    const double p0 = GEN_GET_P(i);
    int st = 0;
    GEN_SET_P_CAPPED(i, p0 + e.VAL1 / base, st);
    if (st != 0) {
      status = status::PFCTG_INVALID_EVENT;
      return;
    }
    balance_add(i, p0 - GEN_GET_P(i));
    return;
  }
  // The switching events need a unit in service at the bus.
  if (GEN_UNITS_IN_SERVICE(i) < 1) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  const double p0 = GEN_GET_P(i);
  int st = 0;
  if (type == PFEVT_T_GENOFF) {
    GEN_TRIP_UNITS(i, FText<2>(), st);
  } else if (type == PFEVT_T_GENIDOFF) {
    GEN_TRIP_UNITS(i, e.ID, st);
  } else {
    GEN_UNIT_SWITCH_ON(i, e.ID, e.VAL1, st);
  }
  if (st != 0) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  const double lost = type == PFEVT_T_GENOFF ? p0 : p0 - GEN_GET_P(i);
  balance_add(i, lost);
  const double scope = type == PFEVT_T_GENIDON ? e.VAL2 : e.VAL1;
  if (scope > 0.0 && lost != 0.0) redistribute(i, lost, scope, status);
}

bool has_load_units(int i) { return i <= LOAD.capacity() && LOAD[i].LIST != 0; }

void apply_load(int type, int i, const PFEVT_REC& e, int& status) {
  const double base = SYSTEM_MVA_BASE;
  switch (type) {
    case PFEVT_T_LOAD: {
      // Units that carry no load keep none: the change scales what is there.
      const double p0 = LOADUNIT_SUM_P(i);
      if (p0 != 0.0) LOAD_SET_BUS_P(i, p0 + e.VAL1 / base);
      balance_add(i, e.VAL1 / base);
      const double q0 = LOADUNIT_SUM_Q(i);
      if (q0 != 0.0) LOAD_SET_BUS_Q(i, q0 + e.VAL2 / base);
      LOAD_EVAL_PQ(i);
      return;
    }
    case PFEVT_T_LOADSYS: {
      double d = e.VAL1 / base;
      if (ID2_TO_INT(e.ID.view()) == 1) {
        double a = d;
        GEN_MW_MARGIN_ENTRY(i, a, 2, status);
        if (MSG_IS_SEVERE(status)) return;
        status = 0;
        d -= a;  // the generators picked up d; the loads grow by as much
      } else {
        balance_add(i, d);
      }
      LOAD_SCALE_ISLAND(i, d);
      return;
    }
    default: break;
  }
  // Switching: a bus without load units has nothing to switch, and the
  // event cannot be applied.
  if (!has_load_units(i)) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  const double p0 = LOADUNIT_SUM_P(i);
  int st = 0;
  if (type == PFEVT_T_LOADOFF) {
    LOADUNIT_SWITCH_OFF(i, FText<2>(), st);
  } else if (type == PFEVT_T_LOADIDOFF) {
    LOADUNIT_SWITCH_OFF(i, e.ID, st);
  } else {
    LOADUNIT_SWITCH_ON(i, e.ID, st);
  }
  const double lost = p0 - LOADUNIT_SUM_P(i);
  balance_add(i, -lost);
  if (e.VAL1 > 0.0) redistribute(i, -lost, e.VAL1, status);
  LOAD_EVAL_PQ(i);
}

void apply_shunt(int type, int i, const PFEVT_REC& e) {
  const double b0 = BUS_GET_SHUNT_B_ACTIVE(i);
  switch (type) {
    case PFEVT_T_SHUNT: BUS_SET_SHUNT_B(i, b0 + e.VAL2 / SYSTEM_MVA_BASE); break;
    case PFEVT_T_SHUNTSHD: BUS_SET_SHUNT_B(i, b0 * (1.0 - 0.01 * e.VAL2)); break;
    case PFEVT_T_SHUNTON: SHUNT_AT_BUS(e.BUS1, true); break;
    default: SHUNT_AT_BUS(e.BUS1, false); break;
  }
}

}  // namespace

void apply_event(int type, const PFEVT_REC& e, int& status) {
  status = 0;
  if (!IS_TRUE(e.VALID)) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  if (type == PFEVT_T_BRANCH || type == PFEVT_T_BRANCHIN) {
    apply_branch(type, e, status);
    return;
  }
  const int i = BUS_FIND_INDEX(e.BUS1);
  if (i <= 0) {
    status = status::PFCTG_INVALID_EVENT;
    return;
  }
  switch (type) {
    case PFEVT_T_GEN:
    case PFEVT_T_GENOFF:
    case PFEVT_T_GENID:
    case PFEVT_T_GENIDOFF:
    case PFEVT_T_GENIDON: apply_gen(type, i, e, status); return;
    case PFEVT_T_LOAD:
    case PFEVT_T_LOADSYS:
    case PFEVT_T_LOADOFF:
    case PFEVT_T_LOADIDOFF:
    case PFEVT_T_LOADIDON: apply_load(type, i, e, status); return;
    default: apply_shunt(type, i, e); return;
  }
}

}  // namespace kelvora::pfctg_detail
