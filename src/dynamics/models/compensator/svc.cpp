/*
 * Keeps the table of static var compensators in step with the dynamic-model registry and runs the
 * mode switch that their models share. Records sit at 1 to SVC_COUNT without gaps; a record's
 * position is its instance number in the registry and its din leads back to the entry, so adding
 * and removing must change both sides. New records are built in CE_TEMP and appended through
 * CE_CUR. Further routines follow bus edits, balance the reactive shares of a bus and hold a saved
 * copy of the table.
 */
#include "dynamics/models/compensator/svc.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/compensator/compensator.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<CE_REC> CE;
CE_REC CE_TEMP;
// SVC_APPEND takes its record through this pointer, and SVC_BUS_MVAR can leave it inside the
// table, so set it before appending.
CE_REC* CE_CUR = &CE_TEMP;

namespace {

Table<CE_REC> saved;
bool saved_held = false;
void ensure_table() { SVC_TABLE_ENSURE(); }

bool valid(int i) { return i >= 1 && i <= SVC_COUNT(); }

// The first record at the bus, 0 when the bus does not exist or has none.
int first_at(const EXTNUM& bus) {
  if (BUS_FIND_INDEX(bus) <= 0) return 0;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (EXTNUM_EQUAL(CE[i].bus, bus)) return i;
  return 0;
}

// Copies record i into the work record, moved from its bus to new_bus, and
// appends it; copies past the table's capacity are refused.
void append_copy(int i, const EXTNUM& new_bus) {
  if (SVC_COUNT() >= CE_CAPACITY) {
    MSG_WRITE_CAPACITY("SVC01");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  CE_TEMP = CE[i];
  CE_CUR = &CE_TEMP;
  // Compared before bus changes: a copy that controlled its own bus controls the new one, while a
  // remote controlled bus stays.
  if (EXTNUM_EQUAL(CE_TEMP.ctrl_bus, CE_TEMP.bus)) CE_TEMP.ctrl_bus = new_bus;
  CE_TEMP.bus = new_bus;
  SVC_APPEND();
}

}  // namespace

EXTNUM SVC_BUS_FROM_TEXT(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

namespace {

void to_exchange(const SvcModel& m, const CE_REC& r) {
  std::string a, b;
  m.format(r, a, b);
  DYN_SET_LINE(DYN_EDIT_LINE, a);
  DYN_SET_LINE(DBF1[1], b);
  for (std::size_t k = 1; k <= DYN_TITLE_SLOTS; ++k) TITL0[k] = TITL1[k] = "void";
  for (std::size_t k = 0; k < m.id_titles.size(); ++k) TITL0[k + 1] = m.id_titles[k];
  for (std::size_t k = 0; k < m.par_titles.size(); ++k) TITL1[k + 1] = m.par_titles[k];
  DYN_EDIT_NF0 = static_cast<int>(m.id_titles.size());
  DYN_EDIT_NF1 = static_cast<int>(m.par_titles.size());
  DYN_EDIT_NL1 = 1;
}

// After a failure the remaining lines are not written, and the code of that first failure is
// returned.
int write_lines(const SvcModel& m, const CE_REC& r) {
  std::string a, b;
  m.format(r, a, b);
  const rt::Value kw[] = {m.keyword};
  int ios = DYN_WRITE_DATA_LINE(rt::LIST_WRITE(kw));
  for (std::string* s : {&a, &b}) {
    while (!s->empty() && s->back() == ' ') s->pop_back();
    if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(*s);
  }
  return ios;
}

}  // namespace

void SVC_MODEL_CALL(const SvcModel& m, int mode, int i, int& arg, int entry) {
  ensure_table();
  const bool known = valid(i);
  // The test of known comes first so that CE[i] is not read for a number outside the table.
  const bool running = known && IS_TRUE(CE[i].active);
  switch (mode) {
    case DYN_MODE_READ: {
      CE_CUR = &CE_TEMP;
      // Both lines are taken whatever they hold; one past the end of the
      // file is empty and its parse reports it, the parameter line under
      // the bus just read.
      std::string a, b;
      DYN_READ_DATA_LINE(a);
      DYN_READ_DATA_LINE(b);
      // A line that fails leaves the work record as it was.
      CE_REC rec;
      rec.bus = CE_TEMP.bus;
      if (!m.parse(rec, a, b)) return;
      CE_TEMP = rec;
      if (SVC_COUNT() < CE_CAPACITY) {
        SVC_APPEND();
      } else {
        MSG_WRITE_CAPACITY(m.keyword);
        DYN_STATUS = status::CAPACITY;
      }
      break;
    }
    case DYN_MODE_EDIT_PARSE: {
      arg = 0;
      if (!known) return;
      // The parse works on a copy; a refused edit leaves the instance as it is.
      CE_REC rec = CE[i];
      CE_CUR = &CE_TEMP;
      if (!m.parse(rec, DYN_EDIT_LINE, DBF1[1])) return;
      // The instance keeps its registry entry.
      rec.din = CE[i].din;
      CE_TEMP = rec;
      CE[i] = rec;
      break;
    }
    case DYN_MODE_EDIT_FORMAT:
      if (!known) return;
      to_exchange(m, CE[i]);
      arg = 1;
      break;
    case DYN_MODE_WRITE:
      if (!known) return;
      if (write_lines(m, CE[i]) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
      arg = 1;
      break;
    case DYN_MODE_INIT:
      if (known) m.init(CE[i], arg, entry);
      break;
    case DYN_MODE_JACOBIAN:
      if (running && m.jacobian != nullptr) m.jacobian(CE[i]);
      break;
    case DYN_MODE_RESIDUAL:
      if (running && m.residual != nullptr) m.residual(CE[i]);
      break;
    case DYN_MODE_LIMITS:
      if (running && m.limits != nullptr) m.limits(CE[i]);
      break;
    case DYN_MODE_PLOT_LIST:
      arg = DYN_NAMES_PLOT_LIST(m.keyword, m.plots);
      break;
    case DYN_MODE_PLOT_TITLE:
      DYN_NAMES_PLOT_TITLE(m.plots, arg);
      break;
    case DYN_MODE_PLOT_VALUE:
      TREND_PUT_VALUE(known ? m.plot(CE[i], arg) : 0.0);
      break;
    default:
      break;
  }
}

void SVC_APPEND() {
  ensure_table();
  const CE_REC rec = *CE_CUR;
  if (BUS_FIND_INDEX(rec.bus) <= 0) {
    DYN_WARN_BUS_NOT_FOUND("SVC   ", rec.bus);
    return;
  }
  int id = rec.id;
  int st = 0;
  // The registry is told the position the record is about to take, and the table grows only if the
  // registration succeeds; a refusal leaves the table unchanged.
  DIN_REGISTER_BUS_MODEL(DYN_CAT_SVC, SVC_COUNT() + 1, "SVC     ", rec.bus, EXTNUM{}, rec.states, id, rec.type,
                         st);
  if (st != 0) {
    DYN_STATUS = st;
    return;
  }
  const int n = SVC_COUNT() + 1;
  CE.set_count(n);
  CE[n] = rec;
  // The entry just registered is the registry's last.
  CE[n].din = DIN_COUNT();
}

void SVC_LINK_AFTER_READ() {
  // Taken before the loop, so the copies appended below are not copied in turn.
  const int count = SVC_COUNT();
  EXTNUM list[99];
  for (int i = 1; i <= count; ++i) {
    int n = 0;
    BUS_LIST_BY_NUMBER(99, CE[i].bus.main, n, list);
    // The array holds 99 buses; a larger count must not carry the loop past it.
    n = std::min(n, 99);
    for (int l = 0; l < n; ++l) {
      const EXTNUM& b = list[l];
      if (EXTNUM_EQUAL(b, CE[i].bus)) continue;
      const int k = BUS_FIND_INDEX(b);
      if (k <= 0 || SHT_GET(k) == 0) continue;
      int entry = 0;
      // A section that already has a compensator with this id keeps it and gets no copy.
      if (DIN_FIND_ON_BUS(b, DYN_CAT_SVC, CE[i].id, entry)) continue;
      append_copy(i, b);
    }
  }
}

void SVC_COPY_TO_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const int i = first_at(old_bus);
  if (i > 0) append_copy(i, new_bus);
}

void SVC_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  // Works on the first record at the bus; its registry entry is not touched here.
  const int i = first_at(old_bus);
  if (i == 0) return;
  if (EXTNUM_EQUAL(CE[i].ctrl_bus, old_bus)) CE[i].ctrl_bus = new_bus;
  CE[i].bus = new_bus;
}

void SVC_REMOVE_AT_BUS(const EXTNUM& bus) {
  const int i = first_at(bus);
  if (i == 0) return;
  const int n = SVC_COUNT();
  // Move the table first: the registry removal then renumbers the entries
  // behind, and the records' entry indices with them.
  const int entry = CE[i].din;
  // Closes the gap: with five records and the second removed, 3 to 5 move to 2 to 4 and slot 5 is
  // reset. The entry number was saved above because CE[i] can be overwritten here.
  for (int j = i; j < n; ++j) CE[j] = CE[j + 1];
  CE[n] = CE_REC{};
  CE.set_count(n - 1);
  int st = 0;
  if (entry >= 1 && entry <= DIN_COUNT()) DIN_REMOVE(entry, st);
}

// Adds up voltage squared times susceptance on the system base over the compensators registered at
// the bus: 0.9 pu voltage, 0.5 pu susceptance and 100 MVA give 40.5 Mvar.
double SVC_BUS_MVAR(int bus_index) {
  if (bus_index < 1 || bus_index > BUS.count()) return 0.0;
  double q = 0.0;
  for (int l = BUS[bus_index].DYNHEAD; l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category != DYN_CAT_SVC || !valid(e.instance)) continue;
    CE_CUR = &CE[e.instance];
    const int sh = CE_CUR->shunt;
    // Only a compensator driving the bus's shunt device has one to report.
    if (sh < 1 || sh > SHUNT_COUNT) continue;
    const int k = CE_CUR->bus_index;
    // A record whose bus_index is not a bus of the run counts with zero voltage and so adds
    // nothing.
    const double v = k >= 1 && k <= TDS.nb ? BUS_VOLTAGE_MAGNITUDE(k) : 0.0;
    // A switching compensator in a run holds the device's susceptance itself.
    const bool switching = CE_CUR->kind == 2 && IS_TRUE(CE_CUR->active);
    q += v * v * (switching ? CE_CUR->Bsim : SHUNT[sh].BO) * SYSTEM_MVA_BASE;
  }
  return q;
}

void SVC_PLOT_LABEL(int i, std::string& text) {
  if (!valid(i)) {
    BUS_UNIT_LABEL_TEXT(0, "  ", text);
    return;
  }
  BUS_UNIT_LABEL_TEXT(BUS_FIND_INDEX(CE[i].bus), rt::FMT("(I2)", {CE[i].id}), text);
}

EXTNUM SVC_BUS_OF(int i) { return valid(i) ? CE[i].bus : EXTNUM{}; }

// The bus total must be complete before SVC_QSHARE_DIVIDE is given it as divisor.
void SVC_QSHARE_ADD(double& sum, int i) {
  if (valid(i)) sum += CE[i].Fq;
}

void SVC_QSHARE_DIVIDE(double divisor, int i) {
  // A zero total leaves the share as entered rather than dividing by it.
  if (valid(i)) CE[i].FqRun = divisor != 0.0 ? CE[i].Fq / divisor : CE[i].Fq;
}

// Shares of 0.3 and 0.2 total 0.5 and balance to 0.6 and 0.4, yet the smaller entered values
// stand. Two shares of 1.0 balance to 0.5 each, and there the balanced value is taken.
double SVC_START_SHARE(const CE_REC& r) { return std::min(r.Fq, r.FqRun); }

void SVC_SET_ALL_OFF(LOGICAL v) {
  for (int i = 1; i <= SVC_COUNT(); ++i) SVC_SET_OFF(i, v);
}

// The flag lives in the registry entry, not in the CE record; a record without a valid entry is
// passed over.
void SVC_SET_OFF(int i, LOGICAL v) {
  if (!valid(i)) return;
  const int e = CE[i].din;
  if (e >= 1 && e <= DIN_COUNT()) DIN[e].out_of_service = v;
}

bool SVC_FIND_AT_BUS(const EXTNUM& bus, int& i) {
  const int f = first_at(bus);
  if (f == 0) return false;
  i = f;
  return true;
}

void SVC_LIST_IDS_AT_BUS(int bus_index, int& n, std::vector<int>& ids) {
  n = 0;
  ids.clear();
  if (bus_index <= 0) return;
  for (int i = 1; i <= SVC_COUNT(); ++i) {
    if (BUS_FIND_INDEX(CE[i].bus) != bus_index) continue;
    ++n;
    ids.push_back(CE[i].id);
  }
}

bool SVC_BUS_HAS_KIND(int bus_index, int kind) {
  // By the records' own buses: a renumbered record leaves its registry
  // entry on the old bus's chain.
  if (bus_index < 1) return false;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].kind == kind && BUS_FIND_INDEX(CE[i].bus) == bus_index && IS_TRUE(CE[i].active))
      return true;
  return false;
}

// Gives zero with a MODE 2 shunt device, because SVC01 then starts from the device's susceptance.
// Only active records count, so the compensators must have been initialised before the result can
// be used.
double SVC_GEN_Q_SHARE(int bus_index) {
  const int sh = SHT_GET(bus_index);
  if (bus_index < 1 || (sh >= 1 && SHUNT[sh].MODE == 2)) return 0.0;
  double share = 0.0;
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].kind == 1 && IS_TRUE(CE[i].active) && CE[i].bus_index == bus_index) share += SVC_START_SHARE(CE[i]);
  return std::clamp(share, 0.0, 1.0);
}

void SVC_SET_COUNT(int n) {
  ensure_table();
  CE.set_count(std::clamp(n, 0, CE_CAPACITY));
}

// Gives 0 before the table is allocated, which lets valid and the search loops run without
// allocating it.
int SVC_COUNT() { return CE.allocated() ? CE.count() : 0; }

void SVC_TABLE_ENSURE() {
  if (!CE.allocated()) CE.allocate(CE_CAPACITY);
}

// The records are reset along with the count so that no old values stay in the slots, and CE_CUR
// is brought back in case it pointed into the table.
void SVC_TABLE_CLEAR() {
  ensure_table();
  for (int i = 1; i <= CE.count(); ++i) CE[i] = CE_REC{};
  CE.set_count(0);
  CE_CUR = &CE_TEMP;
}

void SVC_TABLE_SAVE() {
  ensure_table();
  // When the copy fails nothing is held, and SVC_TABLE_RESTORE then does nothing.
  saved_held = saved.copy_from(CE);
}

void SVC_TABLE_RESTORE() {
  // The saved copy stays held, so it can be restored again until it is dropped.
  if (saved_held) CE.copy_from(saved);
}

void SVC_TABLE_DROP_SAVED() {
  saved.release();
  saved_held = false;
}

// Entry numbers above the removed one move down by one: with entry 4 gone, 7 becomes 6 and 3
// stays.
void SVC_DIN_REMOVED(int entry) {
  for (int i = 1; i <= SVC_COUNT(); ++i)
    if (CE[i].din > entry) --CE[i].din;
}

}  // namespace kelvora
