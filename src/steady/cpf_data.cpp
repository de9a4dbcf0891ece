// The load-growth table of the continuation power flow: definition of its
// rows, the growth direction built from them, and the continuation state with
// its operating-point slots.

#include <array>

#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/gf_table.h"
#include "network/load/load.h"
#include "network/groups/zone.h"
#include "steady/cpf.h"
#include "steady/cpf_group.h"

namespace kelvora {

double CPF_DIST = 0.0;
std::int32_t CPF_PARAM = 0;
std::int32_t CPF_PARAM_BUS = 0;
double CPF_E_K = 1.0;
double CPF_STEP = 1.0;
double CPF_GROUPGENCHANGE = 0.0;
double CPF_LAMBDA = 0.0;
LOGICAL CPF_NOSEREACHED = L_FALSE;
LOGICAL CPF_GENLIMITREACHED = L_FALSE;
LOGICAL CPF_CONVERGENCELIMIT = L_FALSE;

namespace {

constexpr int kSlots = 8;

struct StateSlot {
  double dist = 0.0;
  std::int32_t param = 0;
  std::int32_t bus = 0;
  double e_k = 1.0;
  double step = 1.0;
  double group_change = 0.0;
  double lambda = 0.0;
  LOGICAL nose = L_FALSE;
  LOGICAL gen_limit = L_FALSE;
  LOGICAL conv_limit = L_FALSE;
};
std::array<StateSlot, kSlots> SLOTS;

int kind_of_letter(char c) {
  switch (c) {
    case 'S': case 's': return CPF_KIND_SYSTEM;
    case 'A': case 'a': return CPF_KIND_AREA;
    case 'Z': case 'z': return CPF_KIND_ZONE;
    case 'B': case 'b': return CPF_KIND_BUS;
    default: return 0;
  }
}

// Later rows replace what earlier rows set on the same bus.
void grow_bus(int i, const GF_ROW& r) {
  LOAD_SET_INCREMENT(i, r.KPC, r.KQC);
  GEN_SET_KPG_FROM_MARGIN(i, r.KPG, L_FALSE);
}

}  // namespace

char CPF_KIND_LETTER(int kind) {
  static constexpr char kLetters[] = {' ', 'S', 'A', 'Z', 'B'};
  return kind >= 1 && kind <= 4 ? kLetters[kind] : ' ';
}

const char* CPF_GROWTH_ERROR_TEXT(int status) {
  switch (status) {
    case CPF_AREA_MISSING: return "Error(Continuation): Specified Area does not exist";
    case CPF_AREA_INVALID: return "Error(Continuation): Invalid Area Number";
    case CPF_ZONE_MISSING: return "Error(Continuation): Specified Zone does not exist";
    case CPF_ZONE_INVALID: return "Error(Continuation): Invalid Zone Number";
    case CPF_BUS_MISSING: return "Error(Continuation): Specified Bus does not exist";
    case CPF_BUS_INVALID: return "Error(Continuation): Invalid Bus Number!";
    case CPF_TABLE_FULL: return "Error(Continuation): Load growth table is full";
    default: return "";
  }
}

void CPF_GROWTH_STORE(int row, int kind, const EXTNUM& element, double plr, double qlr, double pgr) {
  if (row < 1 || row > GF_CAPACITY) return;
  GF_ROW& r = GF[row];
  r.SCOPE = kind;
  r.ELEMENT = element;
  r.KPC = plr;
  r.KQC = qlr;
  r.KPG = pgr;
}

void CPF_GROWTH_DEFINE(const EXTNUM& element, char letter, double plr, double qlr, double pgr, int& status) {
  status = 0;
  const int kind = kind_of_letter(letter);
  if (kind == 0) return;
  EXTNUM e = element;
  switch (kind) {
    case CPF_KIND_SYSTEM:
      e = EXTNUM{};
      break;
    case CPF_KIND_AREA:
      if (e.main < 1 || e.main > AREA_CAPACITY) {
        status = CPF_AREA_INVALID;
      } else if (AREA_FIRST_BUS(e.main) == 0) {
        status = CPF_AREA_MISSING;
      }
      break;
    case CPF_KIND_ZONE:
      if (e.main < 1) {
        status = CPF_ZONE_INVALID;
      } else if (!ZONE_HAS_BUSES(e.main)) {
        status = CPF_ZONE_MISSING;
      }
      break;
    default:
      if (!BUS_NUMBER_IS_VALID(e.main)) {
        status = CPF_BUS_INVALID;
      } else if (BUS_FIND_INDEX_ALT(e) == 0) {
        status = CPF_BUS_MISSING;
      }
      break;
  }
  if (status != 0) return;
  // The table has 510 rows; the callers report a full table.
  if (GF.count() >= GF_CAPACITY) {
    status = CPF_TABLE_FULL;
    return;
  }
  GF.set_count(GF.count() + 1);
  CPF_GROWTH_STORE(GF.count(), kind, e, plr, qlr, pgr);
}

int CPF_GROWTH_COUNT() { return GF.count(); }

bool CPF_GROWTH_DEFINED() {
  for (int k = 1; k <= GF.count(); ++k) {
    const GF_ROW& r = GF[k];
    if (r.KPG != 0.0 || r.KPC != 0.0 || r.KQC != 0.0) return true;
  }
  return false;
}

void CPF_GROWTH_TABLE_CLEAR() { GF.set_count(0); }

void CPF_GROWTH_DIRECTIONS(int& status) {
  status = 0;
  GEN_CLEAR_KPG();
  LOAD_CLEAR_INCREMENTS();
  const int n = BUS_COUNT();
  for (int k = 1; k <= GF.count(); ++k) {
    const GF_ROW& r = GF[k];
    switch (r.SCOPE) {
      case CPF_KIND_SYSTEM:
        for (int i = 1; i <= n; ++i) grow_bus(i, r);
        break;
      case CPF_KIND_AREA: {
        if (r.ELEMENT.main < 1 || r.ELEMENT.main > AREA_CAPACITY) break;
        int guard = n;
        for (int i = AREA_FIRST_BUS(r.ELEMENT.main); i > 0 && guard-- > 0; i = LINKAREABUS_NEXT(i)) grow_bus(i, r);
        break;
      }
      case CPF_KIND_ZONE:
        if (r.ELEMENT.main < 1) break;
        for (int i = 1; i <= n; ++i) {
          if (BUS_GET_ZONE_NUMBER(i) == r.ELEMENT.main) grow_bus(i, r);
        }
        break;
      case CPF_KIND_BUS: {
        const int i = BUS_FIND_INDEX(r.ELEMENT);
        if (i > 0) grow_bus(i, r);
        break;
      }
      default:
        break;
    }
  }
  GEN_BALANCE_KPG_BY_ISLAND(status);
  // The step control re-totals the transfer groups in every mode: a group
  // that reaches its capacity ends the run.
  GROUP_TOTAL_CAPACITY();
}

void CPF_STATE_SAVE(int k) {
  if (k < 1 || k > kSlots) return;
  SLOTS[k - 1] = StateSlot{CPF_DIST,   CPF_PARAM,          CPF_PARAM_BUS, CPF_E_K,          CPF_STEP,
                           CPF_GROUPGENCHANGE, CPF_LAMBDA, CPF_NOSEREACHED, CPF_GENLIMITREACHED,
                           CPF_CONVERGENCELIMIT};
}

void CPF_STATE_RESTORE(int k) {
  if (k < 1 || k > kSlots) return;
  const StateSlot& s = SLOTS[k - 1];
  CPF_DIST = s.dist;
  CPF_PARAM = s.param;
  CPF_PARAM_BUS = s.bus;
  CPF_E_K = s.e_k;
  CPF_STEP = s.step;
  CPF_GROUPGENCHANGE = s.group_change;
  CPF_LAMBDA = s.lambda;
  CPF_NOSEREACHED = s.nose;
  CPF_GENLIMITREACHED = s.gen_limit;
  CPF_CONVERGENCELIMIT = s.conv_limit;
}

}  // namespace kelvora
