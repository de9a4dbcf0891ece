// Sensitivity study data: type codes and texts, the control-set and function
// tables, the element validity tests and the run-time lists built from the
// records against the network of the moment.

#include <algorithm>
#include <cmath>

#include "core/status.h"
#include "core/strings.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/bus/eq_codes.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "steady/dclink.h"
#include "steady/sens.h"

namespace kelvora {

// Holds the sensitivity study's shared state and turns its stored records into run-time lists.
// Records name elements by external number; the two build functions resolve them through expand
// against the network of the moment, drop those that fail the element tests and fill SENS_CNTRL
// and SENS_FUN with internal indices. The record tables are allocated for a type before records
// are appended, and both lists are built before the matrix, whose size and column stride come from
// their counts. A network change makes the lists stale, since they hold indices, not numbers.
std::int32_t SENS_TYPE = 0;
std::int32_t CONTROLSET_COUNT = 0;
std::int32_t SENSFUNC_COUNT = 0;
std::int32_t SENS_CNTRL_COUNT = 0;
std::int32_t SENS_FUN_COUNT = 0;
std::array<FText<60>, 7> SENS_TYPENAME;
std::array<FText<6>, 3> SENS_ELEMCODE;
LOGICAL SENS_CTRL_IN_ROWS = L_FALSE;
LOGICAL SENS_REPORT_ESTIMATES = L_FALSE;
double SENS_RESPONSE = 0.0;
Table<CONTROLSETDATA_REC> CONTROLSETDATA;
Table<SENSFUNCDATA_REC> SENSFUNCDATA;
Table<SENS_CNTRL_REC> SENS_CNTRL;
Table<SENS_FUN_REC> SENS_FUN;
std::vector<double> SENS_MATRIX;

namespace {

// One row ties a type to the control and function kinds it pairs. The two branch flags choose
// whether SENS_DATA_ALLOC sizes a table by branches or by buses, so they must agree with the kinds
// beside them.
struct TypeRow {
  const char* keyword;
  const char* description;
  int ctrl_kind;
  int fun_kind;
  bool ctrl_on_branches;
  bool fun_on_branches;
  double default_delta;
};

// The eight types in code order.
constexpr TypeRow kTypes[SENS_TYPE_COUNT] = {
    {"DPF/DPG", "dPF/dPg   (MW Flow per MW Generation)", 1, 1, false, true, 1.0},
    {"DV/DPL", "dV/dPl    (Load Bus Volt per MW Load)", 3, 2, false, false, 1.0},
    {"DV/DV", "dV/dV     (Load Bus Volt per Controlled Volt)", 2, 2, false, false, 0.01},
    {"DPF/DPF", "dPF/dPF   (MW Flow per branch openning)", 4, 1, true, true, 0.0},
    {"DV/DQSH", "dV/dQsh   (Load Bus Volt per Qshunt)", 5, 2, false, false, 1.0},
    {"DV/DTAP", "dV/dTap   (Load Bus Volt per Tap)", 6, 2, true, false, 0.01},
    {"DQG/DQSH", "dQg/dQsh  (Mvar gen. per Qshunt)", 5, 3, false, false, 1.0},
    // Type 8 has no entry among the descriptions; this text stands for it
    // where one is written (file line 1, execution dialog).
    {"DQG/DPF", "dQg/dPF   (Mvar gen. per branch openning)", 4, 3, true, false, 0.0},
};

// Null for a code outside 1..8; each caller turns that into a blank text, kind 0 or empty tables.
const TypeRow* type_row(int type) { return type >= 1 && type <= SENS_TYPE_COUNT ? &kTypes[type - 1] : nullptr; }

// The range test comes first so that BRANCH is not indexed with 0 or a stale index.
bool branch_closed(int b) { return b >= 1 && b <= BRANCH_COUNT && branch_ends_closed(BRANCH[b]); }

bool bus_active(int i) { return bus_in_use(i) && IS_TRUE(BUS[i].STATUS); }

// Calls f(element, direction) for every element of one record, in order.
template <class F>
void expand(int elem_kind, int kind, bool branch_kind, bool area_yields, const EXTNUM& e1, const EXTNUM& e2,
            const FText<2>& ckt, F&& f) {
  // Both passes of a build function go through here, so counting and filling see the same elements
  // in the same order. An element that is not found is still passed on, as index 0, and the
  // element tests reject it.
  switch (elem_kind) {
    case SENS_ELEM_BUS:
      f(BUS_FIND_INDEX(e1), 0.0);
      return;
    case SENS_ELEM_BRANCH: {
      const int i = BUS_FIND_INDEX(e1);
      const int j = BUS_FIND_INDEX(e2);
      // The circuit is left-adjusted in a copy, because the record is const and keeps its text as
      // entered.
      FText<2> c = ckt;
      ID2_ADJUSTL(c);
      const int b = (i > 0 && j > 0) ? BRANCH_FIND_BY_INDICES(i, j, c) : 0;
      // The direction records which end the user named first. For a branch stored from 10 to 20, a
      // record naming 10, 20 gives +1 and one naming 20, 10 gives -1. A branch that was not found
      // also gets -1, which does no harm as index 0 is dropped.
      const double dir = (b > 0 && EXTNUM_EQUAL(e1, BRANCH[b].FROMBUS)) ? 1.0 : -1.0;
      f(b, dir);
      return;
    }
    case SENS_ELEM_AREA: {
      // Generation functions (SENS_FUN_QGEN) pass false here, so an area record adds nothing for
      // them.
      if (!area_yields) return;
      const int area = e1.main;
      if (branch_kind) {
        for (int b = 1; b <= BRANCH_COUNT; ++b) {
          // Branches taken from an area have no naming order of their own, so they get +1, the
          // stored order.
          if (BRANCH_GET_AREA(b) == area) f(b, 1.0);
        }
        return;
      }
      // A chain that loops must not hold the run: a bus is visited once at most.
      int guard = BUS.count();
      for (int i = AREA_FIRST_BUS(area); i > 0 && guard-- > 0; i = LINKAREABUS_NEXT(i)) f(i, 0.0);
      return;
    }
    default:
      (void)kind;
      return;
  }
}

bool ctrl_on_branch(int kind) { return kind == SENS_CTRL_OPEN || kind == SENS_CTRL_TAP; }

}  // namespace

// Both indices start at 1 and the control index runs fastest. With 3 controls, M(2, 3) is at
// offset (3 - 1) * 3 + 1 = 7. The stride is the current SENS_CNTRL_COUNT, so changing that count
// after the matrix is filled would make old entries read from wrong places.
double& SENS_M(int i, int j) {
  return SENS_MATRIX[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(SENS_CNTRL_COUNT) +
                     static_cast<std::size_t>(i - 1)];
}

std::string SENS_TYPE_KEYWORD(int type) {
  const TypeRow* t = type_row(type);
  return t ? t->keyword : "";
}

FText<60> SENS_TYPE_DESCRIPTION(int type) {
  // SENS_TYPENAME has seven entries, so type 8 must bypass it. A blank entry, as before
  // SENS_DATA_INIT has run, falls back to the constant table.
  if (type >= 1 && type <= 7) {
    if (!SENS_TYPENAME[static_cast<std::size_t>(type - 1)].blank()) return SENS_TYPENAME[static_cast<std::size_t>(type - 1)];
  }
  const TypeRow* t = type_row(type);
  return FText<60>(t ? t->description : "");
}

int SENS_CTRL_KIND_OF_TYPE(int type) {
  const TypeRow* t = type_row(type);
  return t ? t->ctrl_kind : 0;
}

int SENS_FUN_KIND_OF_TYPE(int type) {
  const TypeRow* t = type_row(type);
  return t ? t->fun_kind : 0;
}

int SENS_ELEMENT_KIND(std::string& text) {
  STR_UPPERCASE(std::span<char>(text.data(), text.size()));
  FText<10> t(text);
  if (t == "AREA") return SENS_ELEM_AREA;
  if (t == "BUS") return SENS_ELEM_BUS;
  if (t == "BRANCH") return SENS_ELEM_BRANCH;
  return 0;
}

int SENS_TYPE_CODE(std::string& text) {
  STR_UPPERCASE(std::span<char>(text.data(), text.size()));
  // Eight characters are just enough for the longest keyword, DQG/DQSH; a shorter field could not
  // match it.
  const FText<8> head(text);
  for (int k = 1; k <= SENS_TYPE_COUNT; ++k) {
    if (head == kTypes[k - 1].keyword) return k;
  }
  return 0;
}

// Empties the lists by their counts and restores texts and report options to their defaults.
// SENS_TYPE and the tables' storage are left as they are.
void SENS_DATA_INIT() {
  CONTROLSET_COUNT = 0;
  SENSFUNC_COUNT = 0;
  SENS_CNTRL_COUNT = 0;
  SENS_FUN_COUNT = 0;
  for (int k = 0; k < 7; ++k) SENS_TYPENAME[static_cast<std::size_t>(k)] = kTypes[k].description;
  SENS_ELEMCODE = {FText<6>("BUS"), FText<6>("AREA"), FText<6>("BRANCH")};
  SENS_CTRL_IN_ROWS = L_TRUE;
  SENS_REPORT_ESTIMATES = L_FALSE;
}

void SENS_DATA_CLEAR() {
  CONTROLSET_COUNT = 0;
  SENSFUNC_COUNT = 0;
  SENS_CNTRL_COUNT = 0;
  SENS_FUN_COUNT = 0;
  // Closing the report also discards its records, so a table of the old study cannot be read after
  // its data are gone.
  SENS_REPORT_CLOSE();
}

bool SENS_DATA_LOADED() { return CONTROLSET_COUNT > 0 && SENSFUNC_COUNT > 0; }

// Sizes both record tables for one type: DV/DTAP gets a control entry per branch and a function
// entry per bus. An unknown type gives two tables of size 0. Neither the record counts nor
// SENS_TYPE is set here, so the caller has to keep them in step.
void SENS_DATA_ALLOC(int type, int& status) {
  status = status::OK;
  const TypeRow* t = type_row(type);
  const int nb = BUS_COUNT();
  const int nbr = BRANCH_COUNT;
  const int nc = t ? (t->ctrl_on_branches ? nbr : nb) : 0;
  const int nf = t ? (t->fun_on_branches ? nbr : nb) : 0;
  CONTROLSETDATA_REC c;
  // New control entries start with the type's usual step, for example 0.01 for a voltage or tap
  // and 0 for a branch opening.
  c.VALUE = t ? t->default_delta : 0.0;
  if (!CONTROLSETDATA.allocate(nc, c)) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (!SENSFUNCDATA.allocate(nf, SENSFUNCDATA_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
}

// A table holds the records its type can have; repeated elements can ask for
// more, and the records then find room rather than being dropped.
template <class T>
bool room_for_one_more(Table<T>& t, int count) {
  if (count < t.capacity()) return true;
  // Grows by half plus 8, so repeated appends seldom reallocate and an empty table can grow too: a
  // full table of 10 asks for 23, one of 0 asks for 8.
  return t.grow_to(count + count / 2 + 8);
}

bool SENS_CONTROL_APPEND(const CONTROLSETDATA_REC& r) {
  if (!room_for_one_more(CONTROLSETDATA, CONTROLSET_COUNT)) return false;
  // The count moves after room is assured, so a failed append leaves table and count unchanged.
  CONTROLSETDATA[++CONTROLSET_COUNT] = r;
  return true;
}

bool SENS_FUNCTION_APPEND(const SENSFUNCDATA_REC& r) {
  if (!room_for_one_more(SENSFUNCDATA, SENSFUNC_COUNT)) return false;
  SENSFUNCDATA[++SENSFUNC_COUNT] = r;
  return true;
}

// Decides whether an element can act as a control of the given kind. The branch kinds are settled
// first because their index must not reach the bus tests below.
bool SENS_CNTRL_ELEMENT_OK(int kind, int index) {
  if (index == 0) return false;
  if (kind == SENS_CTRL_OPEN) return branch_closed(index);
  if (kind == SENS_CTRL_TAP) return index >= 1 && index <= BRANCH_COUNT && BRANCH[index].KIND == BRANCH_KIND_FIXED_TAP;
  if (!bus_active(index)) return false;
  switch (kind) {
    case SENS_CTRL_GEN:
      // A bus that a DC pole names as its rectifier or inverter bus also counts as a generation
      // control, even with no generation of its own.
      return BUS_IS_PV_OR_SWING(index) || GEN_GET_P(index) > 0.0 || DCPOLE_FIND_BY_RECBUS(BUS[index].NUM) > 0 ||
             DCPOLE_FIND_BY_INVBUS(BUS[index].NUM) > 0;
    case SENS_CTRL_VOLT:
      // Refuses just the plain load bus; one with the load code but nonzero generation is
      // accepted.
      return !(BUS_GET_EQ_CODE(index) == eq::LOAD && GEN_GET_P(index) == 0.0);
    case SENS_CTRL_LOAD:
      return index <= LOAD.capacity() && LOAD[index].PCV != 0.0;
    case SENS_CTRL_SHUNT:
      return true;
    default:
      return false;
  }
}

bool SENS_FUN_ELEMENT_OK(int kind, int index) {
  if (index == 0) return false;
  if (kind == SENS_FUN_FLOW) return branch_closed(index);
  if (!bus_active(index)) return false;
  switch (kind) {
    case SENS_FUN_VOLT: {
      // A bus passes with any equation code other than the five listed.
      const int c = BUS_GET_EQ_CODE(index);
      return !(c == eq::PV || c == eq::TAP_HELD || c == eq::REMOTE_HELD || c == eq::SHUNTS_HELD || c == eq::OUT_OF_SERVICE);
    }
    case SENS_FUN_QGEN:
      return BUS_IS_PV_OR_SWING(index);
    default:
      return false;
  }
}

void SENS_CNTRL_BUILD(int& status) {
  status = status::OK;
  // The first pass counts accepted elements before duplicates are removed, so n is an upper bound
  // and the second pass cannot overrun the table.
  int n = 0;
  for (int r = 1; r <= CONTROLSET_COUNT; ++r) {
    const CONTROLSETDATA_REC& c = CONTROLSETDATA[r];
    expand(c.ELEMKIND, c.CTRLKIND, ctrl_on_branch(c.CTRLKIND), true, c.ELEM1, c.ELEM2, c.CKT,
           [&](int e, double) { n += SENS_CNTRL_ELEMENT_OK(c.CTRLKIND, e) ? 1 : 0; });
  }
  // Zeroed before the allocation so that a failure leaves an empty list, and because the second
  // pass uses it as its running count.
  SENS_CNTRL_COUNT = 0;
  if (!SENS_CNTRL.allocate(n, SENS_CNTRL_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int r = 1; r <= CONTROLSET_COUNT; ++r) {
    const CONTROLSETDATA_REC& c = CONTROLSETDATA[r];
    expand(c.ELEMKIND, c.CTRLKIND, ctrl_on_branch(c.CTRLKIND), true, c.ELEM1, c.ELEM2, c.CKT, [&](int e, double dir) {
      if (!SENS_CNTRL_ELEMENT_OK(c.CTRLKIND, e)) return;
      for (int k = 1; k <= SENS_CNTRL_COUNT; ++k) {
        // The first record to name an element wins: if bus 5 is listed with step 1 and again
        // through its area with step 2, the step stays 1.
        if (SENS_CNTRL[k].ELEM == e) return;
      }
      SENS_CNTRL[++SENS_CNTRL_COUNT] = SENS_CNTRL_REC{dir, c.VALUE, c.CTRLKIND, e};
    });
  }
  SENS_CNTRL.set_count(SENS_CNTRL_COUNT);
}

void SENS_FUN_BUILD(int& status) {
  status = status::OK;
  int n = 0;
  for (int r = 1; r <= SENSFUNC_COUNT; ++r) {
    const SENSFUNCDATA_REC& f = SENSFUNCDATA[r];
    expand(f.ELEMKIND, f.FUNKIND, f.FUNKIND == SENS_FUN_FLOW, f.FUNKIND != SENS_FUN_QGEN, f.ELEM1, f.ELEM2, f.CKT,
           [&](int e, double) { n += SENS_FUN_ELEMENT_OK(f.FUNKIND, e) ? 1 : 0; });
  }
  SENS_FUN_COUNT = 0;
  if (!SENS_FUN.allocate(n, SENS_FUN_REC{})) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int r = 1; r <= SENSFUNC_COUNT; ++r) {
    const SENSFUNCDATA_REC& f = SENSFUNCDATA[r];
    const bool branch = f.FUNKIND == SENS_FUN_FLOW;
    expand(f.ELEMKIND, f.FUNKIND, branch, f.FUNKIND != SENS_FUN_QGEN, f.ELEM1, f.ELEM2, f.CKT,
           [&](int e, double dir) {
             if (!SENS_FUN_ELEMENT_OK(f.FUNKIND, e)) return;
             for (int k = 1; k <= SENS_FUN_COUNT; ++k) {
               const SENS_FUN_REC& o = SENS_FUN[k];
               if (o.ELEM != e) continue;
               // A branch named against its own order is listed each time it occurs.
               if (!branch || (dir > 0.0 && o.DIR > 0.0)) return;
             }
             // Bus functions store direction 0; for flows the sign decides at which end the base
             // flow is taken.
             SENS_FUN[++SENS_FUN_COUNT] = SENS_FUN_REC{branch ? dir : 0.0, f.FUNKIND, e};
           });
  }
  SENS_FUN.set_count(SENS_FUN_COUNT);
}

void SENS_MATRIX_ALLOC(int& status) {
  status = status::OK;
  try {
    // The old storage is released before the new is requested, so two large matrices are not held
    // at once. If the request fails the matrix stays empty and must not be read through SENS_M.
    std::vector<double>().swap(SENS_MATRIX);
    SENS_MATRIX.assign(static_cast<std::size_t>(SENS_CNTRL_COUNT) * static_cast<std::size_t>(SENS_FUN_COUNT), 0.0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

}  // namespace kelvora
