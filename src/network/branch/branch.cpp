// Branch table storage, the current-record reference, lookups, accessors,
// the 22-character branch label and the flow text of the one-line diagram.

#include "network/branch/branch.h"

#include <string>

#include "core/status.h"
#include "core/strings.h"
#include "network/branch/branch_internal.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "network/table_backup.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<BRANCH_REC> BRANCH;
Table<BRANCHST_REC> BRANCHST;
Table<BRANCHD_REC> BRANCHD;
Table<BRANCHF_REC> BRANCHF;
Table<BRANCH_REC> BRANCHT;
Table<BRANCHST_REC> BRANCHTST;
Table<BRANCHD_REC> BRANCHTD;
Table<BRANCHF_REC> BRANCHTF;

int BRANCH_COUNT = 0;
int BRANCH_CAPACITY = 0;
int BRANCH_COUNT_SAVED = 0;
BRANCH_REC BRANCH_TEMP;

namespace {

// Either &BRANCH_TEMP or a record of BRANCH. Every allocation, growth and
// restore points it back at the work record, since they move the records.
BRANCH_REC* g_current = &BRANCH_TEMP;

// The default record built over r: fields without a default keep their value.
void reset_to_default(BRANCH_REC& r) {
  BRANCH_REC d;
  d.GFROM = r.GFROM;
  d.BFROM = r.BFROM;
  d.GTO = r.GTO;
  d.BTO = r.BTO;
  d.LENGTH = r.LENGTH;
  d.SIMTAP = r.SIMTAP;
  d.SIMBRKF = r.SIMBRKF;
  d.SIMBRKT = r.SIMBRKT;
  d.FROMIDX = r.FROMIDX;
  d.TOIDX = r.TOIDX;
  d.ACTIVE = r.ACTIVE;
  d.OWNER = r.OWNER;
  r = d;
}

}  // namespace

BRANCH_REC& BRANCH_CURRENT() { return *g_current; }

void BRANCH_SELECT(int i) {
  if (i < 1 || i > BRANCH.capacity()) {
    g_current = &BRANCH_TEMP;
  } else {
    g_current = &BRANCH[i];
  }
}

BRANCH_REC BRANCH_DEFAULT_RECORD() {
  BRANCH_REC r = BRANCH_TEMP;
  reset_to_default(r);
  return r;
}

int branch_used() { return BRANCH_COUNT < BRANCH.capacity() ? BRANCH_COUNT : BRANCH.capacity(); }

bool branch_valid_index(int i) { return i >= 1 && i <= BRANCH_COUNT && i <= BRANCH.capacity(); }

int branch_first_entry(int i) { return (i >= 1 && i <= NET_POINT.capacity()) ? NET_POINT[i] : 0; }

FText<2> branch_ckt_from_int(int n) {
  if (n > 99) return FText<2>("99");
  return ID2_FROM_INT(n);
}

// ------------------------------------------------------------ storage

void BRANCH_ALLOC(int n, int& status) {
  status = status::OK;
  const int m = n > 0 ? n : 0;
  // A new table belongs to a new case: nothing of the last record staged for
  // the old one (its owner, length, shunt totals, cached indices) may become
  // the default of every branch of this one.
  BRANCH_TEMP = BRANCH_REC{};
  g_current = &BRANCH_TEMP;
  // Each allocation replaces what its table held (reusing storage of about
  // the right size); a failure leaves none of the four half-made.
  if (!BRANCH.allocate(m, BRANCH_TEMP) || !BRANCHST.allocate(m) || !BRANCHD.allocate(m) ||
      !BRANCHF.allocate(m)) {
    BRANCH.release();
    BRANCHST.release();
    BRANCHD.release();
    BRANCHF.release();
    status = status::ALLOC_FAILED;
  }
}

// The four tables grow in place; the whole-case backup copies are never used
// as scratch here, so a backup taken before the growth survives it.
void BRANCH_GROW(int& status, int old_capacity, int& new_capacity) {
  status = status::OK;
  new_capacity = old_capacity;
  const int grown = old_capacity + 40;
  reset_to_default(BRANCH_TEMP);
  g_current = &BRANCH_TEMP;
  if (!BRANCH.grow_to(grown, BRANCH_TEMP) || !BRANCHST.grow_to(grown) || !BRANCHD.grow_to(grown) ||
      !BRANCHF.grow_to(grown)) {
    status = status::ALLOC_FAILED;
    return;
  }
  new_capacity = grown;
}

void BRANCH_FREE(int& status) {
  status = status::OK;
  g_current = &BRANCH_TEMP;
  BRANCH.release();
  BRANCHST.release();
  BRANCHD.release();
  BRANCHF.release();
}

void BRANCHT_ALLOC(int n, int& status) {
  status = status::OK;
  const int m = n > 0 ? n : 0;
  if (!BRANCHT.allocate(m) || !BRANCHTST.allocate(m) || !BRANCHTD.allocate(m) || !BRANCHTF.allocate(m)) {
    status = status::ALLOC_FAILED;
  }
}

using netimpl::copy_or_release;

void BRANCH_BACKUP(int& capacity, int& status) {
  capacity = BRANCH_CAPACITY;
  BRANCH_COUNT_SAVED = BRANCH_COUNT;
  BRANCHT_ALLOC(capacity, status);
  if (status != status::OK) return;
  if (!copy_or_release(BRANCHT, BRANCH) || !copy_or_release(BRANCHTST, BRANCHST) ||
      !copy_or_release(BRANCHTD, BRANCHD) || !copy_or_release(BRANCHTF, BRANCHF)) {
    status = status::ALLOC_FAILED;
  }
}

// The tables take the size of their copies again, so that a table grown
// between backup and restore does not keep records of the other case; the
// capacity follows.
void BRANCH_RESTORE(int& status) {
  status = status::OK;
  g_current = &BRANCH_TEMP;
  BRANCH_COUNT = BRANCH_COUNT_SAVED;
  if (!copy_or_release(BRANCH, BRANCHT) || !copy_or_release(BRANCHST, BRANCHTST) ||
      !copy_or_release(BRANCHD, BRANCHTD) || !copy_or_release(BRANCHF, BRANCHTF)) {
    status = status::ALLOC_FAILED;
    return;
  }
  if (BRANCH.allocated()) BRANCH_CAPACITY = BRANCH.capacity();
  if (BRANCH_COUNT > BRANCH.capacity()) BRANCH_COUNT = BRANCH.capacity();
  BRANCHT.release();
  BRANCHTST.release();
  BRANCHTD.release();
  BRANCHTF.release();
}

// ------------------------------------------------------------ lookups

int BRANCH_FIND_BY_INDICES(int i, int j, const FText<2>& ckt) {
  if (i < 1 || i > NET_POINT.capacity()) return 0;
  for (int e = branch_first_entry(i); e > 0; e = NET_ENTRY_NEXT(e)) {
    if (NET_ENTRY_OTHER_BUS(e) != j) continue;
    const int k = NET_ENTRY_BRANCH(e);
    if (k >= 1 && k <= BRANCH.capacity() && BRANCH[k].CKT == ckt) return k;
  }
  return 0;
}

void BRANCH_FIND(const EXTNUM& from_bus, const EXTNUM& to_bus, const FText<2>& ckt, int& index,
                 int& open_state, int& kind, int& reversed) {
  const int fi = BUS_FIND_INDEX(from_bus);
  const int ti = BUS_FIND_INDEX(to_bus);
  index = 0;
  if (fi == 0 || ti == 0) return;
  for (int k = 1; k <= branch_used(); ++k) {
    const BRANCH_REC& r = BRANCH[k];
    const int kf = BUS_FIND_INDEX(r.FROMBUS);
    const int kt = BUS_FIND_INDEX(r.TOBUS);
    int rev = -1;
    if (kf == fi && kt == ti && r.CKT == ckt) {
      rev = 0;
    } else if (kt == fi && kf == ti && r.CKT == ckt) {
      rev = 1;
    }
    if (rev < 0) continue;
    index = k;
    kind = r.KIND;
    reversed = rev;
    const bool f = IS_TRUE(r.SIMBRKF);
    const bool t = IS_TRUE(r.SIMBRKT);
    open_state = (f && t) ? 0 : (f ? 1 : (t ? 2 : 3));
    return;
  }
}

namespace {

// (I6): right-justified, six '*' when the value does not fit.
std::string int6(int v) {
  std::string s = std::to_string(v);
  if (s.size() > 6) return "******";
  return std::string(6 - s.size(), ' ') + s;
}

}  // namespace

FText<22> BRANCH_LABEL_TEXT(int selector) {
  const BRANCH_REC* r = g_current;
  if (selector == 0) {
    r = &BRANCH_TEMP;
  } else if (selector > 0 && selector <= BRANCH.capacity()) {
    r = &BRANCH[selector];
  }
  std::string s = EXTNUM_TO_TEXT(r->FROMBUS).str();
  s += '-';
  s += int6(r->TOBUS.main);
  if (r->TOBUS.sub < 1) {
    s += "   ";
  } else {
    s += '.';
    s += ID2_FROM_INT(r->TOBUS.sub).str();
  }
  s += '#';
  s += r->CKT.str();
  return FText<22>(s);
}

void BRANCH_FLOW_TEXT(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_text,
                      int quantity, std::string& text, int& length) {
  text = " Invalid";
  length = static_cast<int>(text.size());
  FText<2> id = circuit_text.empty() ? std::string_view("0 ") : circuit_text.substr(0, 2);
  ID2_ADJUSTL(id);
  if (quantity < 1 || quantity > 4) return;
  const int fi = BUS_FIND_INDEX(from_bus);
  const int ti = BUS_FIND_INDEX(to_bus);
  if (fi == 0 || ti == 0) return;
  const int k = BRANCH_FIND_BY_INDICES(fi, ti, id);
  if (k == 0) return;
  const int end_bus = quantity <= 2 ? BUS_FIND_INDEX(BRANCH[k].FROMBUS) : BUS_FIND_INDEX(BRANCH[k].TOBUS);
  double p = 0.0;
  double q = 0.0;
  BRANCH_FLOW_AT_END(k, end_bus, p, q);
  const bool active = quantity == 1 || quantity == 3;
  text = active ? rt::FMT("(F12.1,' MW')", {p}) : rt::FMT("(F12.1,' MVAR')", {q});
  length = static_cast<int>(text.size());
}

// ------------------------------------------------------------ accessors

EXTNUM BRANCH_GET_FROM_BUSNO(int i) { return BRANCH[i].FROMBUS; }
EXTNUM BRANCH_GET_TO_BUSNO(int i) { return BRANCH[i].TOBUS; }
FText<2> BRANCH_GET_CIRCUIT_ID(int i) { return BRANCH[i].CKT; }
int BRANCH_GET_AREA(int i) { return BRANCH[i].BRAREA; }

bool BRANCH_IS_TRANSFORMER(int i) {
  const int k = BRANCH[i].KIND;
  return k >= 1 && k <= 4;
}

bool BRANCH_IS_CLOSED(int i) { return IS_TRUE(BRANCH[i].SIMBRKF) && IS_TRUE(BRANCH[i].SIMBRKT); }
LOGICAL BRANCH_SIM_FROM_CLOSED(int i) { return BRANCH[i].SIMBRKF; }
LOGICAL BRANCH_SIM_TO_CLOSED(int i) { return BRANCH[i].SIMBRKT; }

void BRANCH_CLOSE(int i) {
  BRANCH[i].BRKF = L_TRUE;
  BRANCH[i].BRKT = L_TRUE;
}

void BRANCH_OPEN(int i) {
  BRANCH[i].BRKF = L_FALSE;
  BRANCH[i].BRKT = L_FALSE;
}

void BRANCH_MARK(int i) { BRANCH[i].MARK = L_TRUE; }

double BRANCHD_GET_SERIES_B(int i) { return BRANCHD[i].B_[0]; }

}  // namespace kelvora
