/*
 * Keeps the numbered list of dynamic model instances (DIN) and, for each bus, a linked chain of
 * the entries that touch it. Registering appends an entry, settles its id against the chain of its
 * first bus and then links it on its buses; the lookups walk a chain through DINONBUS and return
 * entry or instance numbers. Entries and links are addressed by position from 1, with 0 meaning
 * none, so a removal closes the gap and renumbers what pointed beyond it. Chain heads live in the
 * bus records, which ties both tables to the current bus order.
 */
#include "dynamics/models/registry/din.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

Table<DIN_REC> DIN;
Table<DINONBUS_REC> DINONBUS;
std::int32_t DYN_RELAY_COUNT = 0;
std::int32_t DYN_AGC_COUNT = 0;
DYN_TREE_NODE DYN_TREE_NODES[10];

namespace {

// Running sum of the states of all entries. Registration, removal and clearing adjust it in step,
// and DIN_COUNT_STATES rebuilds it when the table was filled some other way.
std::int32_t state_total = 0;

// Safe to call repeatedly: a table is allocated only on its first use, so existing entries
// survive.
void ensure_tables() {
  if (!DIN.allocated()) DIN.allocate(DIN_CAPACITY);
  if (!DINONBUS.allocated()) DINONBUS.allocate(DIN_CAPACITY);
}

// Blank-padded or cut to n characters.
std::string fit(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, ' ');
  return out;
}

std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// Returns a reference, so that linking and unlinking can assign a new head straight into the bus
// record.
int& chain_head(int bus_index) { return BUS[bus_index].DYNHEAD; }

// Id compared as text, character collation.
bool id_greater(const FText<2>& a, const FText<2>& b) { return a.view() > b.view(); }

}  // namespace

// Two characters hold -9 to 99; a value outside that range, such as 100 or -10, becomes "99".
FText<2> DIN_ID_FROM_INT(int value) {
  if (value > 99 || value < -9) return FText<2>("99");
  return ID2_FROM_INT(value);
}

int DIN_COUNT() { return DIN.count(); }
int DIN_STATE_TOTAL() { return state_total; }

// Links the newest entry, DIN.count(), into the bus's chain, so it must run right after the entry
// was appended and its id stored. Order is by text, not by number: "10" comes before "2 ".
void DINONBUS_LINK(int bus_index, const FText<2>& id) {
  ensure_tables();
  const int n = DINONBUS.count() + 1;
  DINONBUS.set_count(n);
  DINONBUS[n].entry = DIN.count();
  DINONBUS[n].next = 0;
  int& head = chain_head(bus_index);
  if (head == 0) {
    head = n;
    return;
  }
  // A smaller id than the head's takes over the head, the one case that changes the bus record of
  // a chain that already has links.
  if (id_greater(DIN[DINONBUS[head].entry].id, id)) {
    DINONBUS[n].next = head;
    head = n;
    return;
  }
  int cur = head;
  while (true) {
    const int next = DINONBUS[cur].next;
    // Stops before the first link whose id is not smaller than the new one, or at the end. With a
    // chain of "1 ", "3 " and the new id "2 ", cur is the link of "1 " and the new link goes
    // between the two.
    if (next == 0 || !id_greater(id, DIN[DINONBUS[next].entry].id)) {
      DINONBUS[n].next = next;
      DINONBUS[cur].next = n;
      return;
    }
    cur = next;
  }
}

// Settles the id of an entry that is not yet linked. The id "0 " asks for a number; any other id
// is kept as given, and a clash within the same family only produces a warning.
void DIN_CHECK_DUPLICATE(std::string_view model_name, int category, int bus1_index, int bus2_index, FText<2>& id) {
  if (bus1_index < 1 || bus1_index > BUS.count()) return;
  if (id == "0 ") {
    // Takes one more than the largest number the family already uses on this bus: "1 " and "3 "
    // give "4 ", and a bus without such entries gives "1 ". Gaps are not filled.
    int largest = 0;
    for (int l = chain_head(bus1_index); l != 0; l = DINONBUS[l].next) {
      const DIN_REC& e = DIN[DINONBUS[l].entry];
      if (e.category != category) continue;
      std::int32_t v = 0;
      // Ids that do not read as an integer, such as letters, have no part in the numbering.
      if (rt::FORMAT_READ(e.id.view(), "(I2)", std::array{rt::Target::of(v)}) != rt::IOSTAT_OK) continue;
      largest = std::max(largest, static_cast<int>(v));
    }
    id = DIN_ID_FROM_INT(largest + 1);
    return;
  }
  const std::string name = fit(model_name, 7);
  for (int l = chain_head(bus1_index); l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category != category || !(e.id == id)) continue;
    // For a link the same id is a duplicate only if the other end matches too, so two links from
    // one bus to different buses may share an id without a warning.
    if (bus2_index != 0) {
      if (BUS_FIND_INDEX(e.bus2) == bus2_index) {
        MSG_FORMAT_LINE("('Warning(',A7,'): Duplicated equipment at link ',A9,' - ',A9)",
                        {name, EXTNUM_TO_TEXT(BUS[bus1_index].NUM), EXTNUM_TO_TEXT(BUS[bus2_index].NUM)});
      }
    } else {
      MSG_FORMAT_LINE("('Warning(',A7,'): Duplicated equipment at Bus ',A9)",
                      {name, EXTNUM_TO_TEXT(BUS[bus1_index].NUM)});
    }
  }
}

namespace {

// Common path of both registrations. The capacity test comes before any change, so a refused entry
// leaves the tables, the id and the state total as they were.
void register_entry(int category, int instance, std::string_view model_name, const EXTNUM& bus1, const EXTNUM& bus2,
                    int states, FText<2>& id, int type, bool link_model, int& status) {
  ensure_tables();
  status = 0;
  // Every entry takes one link per bus; either table full refuses it whole.
  const int links = (bus1 == EXTNUM{} ? 0 : 1) + (bus2 == EXTNUM{} ? 0 : 1);
  if (DIN.count() >= DIN_CAPACITY || DINONBUS.count() + links > DIN_CAPACITY) {
    MSG_WRITE_CAPACITY(model_name);
    status = status::CAPACITY;
    return;
  }
  const int k1 = BUS_FIND_INDEX(bus1);
  const int k2 = bus2 == EXTNUM{} ? 0 : BUS_FIND_INDEX(bus2);
  state_total += states;
  const int n = DIN.count() + 1;
  DIN.set_count(n);
  DIN_REC& e = DIN[n];
  e = DIN_REC{};
  e.category = category;
  // The check runs before the entry is linked, so the entry cannot be found as a duplicate of
  // itself. With an unknown first bus the entry is still stored, with id "0 " and no link there,
  // and chain lookups on that bus cannot find it.
  if (k1 > 0) {
    DIN_CHECK_DUPLICATE(model_name, category, k1, link_model ? k2 : 0, id);
  } else {
    id = "0 ";
  }
  e.type = type;
  e.instance = instance;
  e.id = id;
  e.bus1 = bus1;
  e.bus2 = bus2;
  e.states = states;
  e.active = L_TRUE;
  // A bus number that names no bus is never linked into a chain.
  if (k1 > 0) DINONBUS_LINK(k1, id);
  if (k2 > 0) DINONBUS_LINK(k2, id);
}

}  // namespace

void DIN_REGISTER_BUS_MODEL(int category, int instance, std::string_view model_name, const EXTNUM& bus1,
                            const EXTNUM& bus2, int states, int& id, int type, int& status) {
  FText<2> text = DIN_ID_FROM_INT(id);
  register_entry(category, instance, model_name, bus1, bus2, states, text, type, false, status);
  // The caller learns the id the entry got (0 when its bus does not exist).
  if (status == 0) id = BUS_FIND_INDEX(bus1) > 0 ? ID2_TO_INT(text.view()) : 0;
}

void DIN_REGISTER_LINK_MODEL(int category, int instance, std::string_view model_name, const EXTNUM& bus1,
                             const EXTNUM& bus2, int states, FText<2>& id, int type, int& status) {
  register_entry(category, instance, model_name, bus1, bus2, states, id, type, true, status);
}

bool DINONBUS_MATCH(int link, const FText<2>& id, int category) {
  const DIN_REC& e = DIN[DINONBUS[link].entry];
  return e.category == category && e.id == id;
}

// Finds the link by id and family along the chain, remembering the link before it so the chain can
// be joined around it. Status stays 1, with nothing changed, when the bus index is out of range or
// no link matches.
void DINONBUS_UNLINK(int i, int bus_index, int& status) {
  status = 1;
  if (bus_index < 1 || bus_index > BUS.count()) return;
  const DIN_REC& target = DIN[i];
  int prev = 0;
  int n = chain_head(bus_index);
  while (n != 0 && !DINONBUS_MATCH(n, target.id, target.category)) {
    prev = n;
    n = DINONBUS[n].next;
  }
  if (n == 0) return;
  status = 0;
  if (prev == 0) {
    chain_head(bus_index) = DINONBUS[n].next;
  } else {
    DINONBUS[prev].next = DINONBUS[n].next;
  }
  // Link n is about to be squeezed out of the table, so each reference to a higher link number
  // drops by one, in the chains and in the bus heads. With n = 4, a next of 6 becomes 5.
  const int count = DINONBUS.count();
  for (int l = 1; l <= count; ++l) {
    if (DINONBUS[l].next > n) --DINONBUS[l].next;
    if (DINONBUS[l].entry > i) --DINONBUS[l].entry;
  }
  for (int b = 1; b <= BUS.count(); ++b) {
    if (BUS[b].DYNHEAD > n) --BUS[b].DYNHEAD;
  }
  for (int l = n; l < count; ++l) DINONBUS[l] = DINONBUS[l + 1];
  DINONBUS[count] = DINONBUS_REC{};
  DINONBUS.set_count(count - 1);
}

// Entries behind i move down one place, so entry numbers held by a caller are stale after a
// success.
void DIN_REMOVE(int i, int& status) {
  status = 1;
  if (i < 1 || i > DIN.count()) return;
  // The link on the first bus decides: without it the removal stops here, before the state total
  // or DIN has changed. An entry registered on an unknown bus has no such link and stays.
  DINONBUS_UNLINK(i, BUS_FIND_INDEX(DIN[i].bus1), status);
  if (status != 0) return;
  if (!(DIN[i].bus2 == EXTNUM{})) {
    int ignored = 0;
    DINONBUS_UNLINK(i, BUS_FIND_INDEX(DIN[i].bus2), ignored);
  }
  state_total -= DIN[i].states;
  const int category = DIN[i].category;
  const int count = DIN.count();
  for (int k = i; k < count; ++k) {
    DIN[k] = DIN[k + 1];
    // Later entries of the same family also lose one from their instance number: after removing
    // instance 2, a later instance 3 becomes 2.
    if (DIN[k].category == category) --DIN[k].instance;
  }
  DIN[count] = DIN_REC{};
  DIN.set_count(count - 1);
  // Tables that keep entry indices (infinite buses, motors) follow the move.
  DYN_FAMILY_DIN_REMOVED(i);
}

int DIN_INSTANCE_OF(int i) { return i >= 1 && i <= DIN.count() ? DIN[i].instance : 0; }

// Gives the first match in the chain, which is the one whose id sorts lowest as text, or 0 when
// the bus is unknown or has none of the family.
int DIN_INSTANCE_ON_BUS(int category, const EXTNUM& bus) {
  const int k = BUS_FIND_INDEX(bus);
  if (k <= 0) return 0;
  for (int l = chain_head(k); l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category == category) return e.instance;
  }
  return 0;
}

// An unknown bus sets entry to 0, but a known bus without a match leaves entry as it was, so the
// return value has to be tested.
bool DIN_FIND_ON_BUS(const EXTNUM& bus, int category, int id, int& entry) {
  const int k = BUS_FIND_INDEX(bus);
  if (k <= 0) {
    entry = 0;
    return false;
  }
  const FText<2> want = DIN_ID_FROM_INT(id);
  for (int l = chain_head(k); l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category == category && e.id == want) {
      entry = DINONBUS[l].entry;
      return true;
    }
  }
  return false;
}

// Walks the chain of bus1 and compares both ends in order, so a link registered from bus2 to bus1
// is not found. On failure entry keeps its old value.
bool DIN_FIND_LINK(const EXTNUM& bus1, const EXTNUM& bus2, int category, std::string_view id, int& entry) {
  const int k = BUS_FIND_INDEX(bus1);
  if (k <= 0) return false;
  const FText<2> want(id);
  for (int l = chain_head(k); l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category == category && e.id == want && EXTNUM_EQUAL(e.bus1, bus1) && EXTNUM_EQUAL(e.bus2, bus2)) {
      entry = DINONBUS[l].entry;
      return true;
    }
  }
  return false;
}

bool DIN_FIND_LINK_UC(const EXTNUM& bus1, const EXTNUM& bus2, int category, int id, int& entry) {
  return DIN_FIND_LINK(bus1, bus2, category, DIN_ID_FROM_INT(id).view(), entry);
}

namespace {

// A null id accepts any entry of the family; otherwise the id must match as well.
bool bus_has(int bus_index, int category, const FText<2>* id) {
  if (bus_index < 1 || bus_index > BUS.count()) return false;
  for (int l = chain_head(bus_index); l != 0; l = DINONBUS[l].next) {
    const DIN_REC& e = DIN[DINONBUS[l].entry];
    if (e.category == category && (id == nullptr || e.id == *id)) return true;
  }
  return false;
}

}  // namespace

bool DIN_BUS_HAS_HVDC(int bus_index) { return bus_has(bus_index, DYN_CAT_HVDC, nullptr); }
bool DIN_BUS_HAS_MACHINE(int bus_index) { return bus_has(bus_index, DYN_CAT_SGEN, nullptr); }
bool DIN_BUS_HAS_MACHINE(int bus_index, int id) {
  const FText<2> want = DIN_ID_FROM_INT(id);
  return bus_has(bus_index, DYN_CAT_SGEN, &want);
}

// The part selects a component of a machine or DC link: part 3 of a machine gives "AVR ". A part
// outside the range of its list leaves the label unchanged, and the other families ignore it.
void DIN_CATEGORY_LABEL(int i, int part, int& category, FText<4>& label) {
  if (i < 1 || i > DIN.count()) {
    label = "    ";
    return;
  }
  category = DIN[i].category;
  static constexpr const char* kMachine[] = {"SGEN", "SGEN", "TRND", "AVR ", "PSS ", "OEL ", "UEL ", "GOV "};
  static constexpr const char* kHvdc[] = {"HVDC", "HVDC", "RET ", "INV "};
  switch (category) {
    case DYN_CAT_SGEN:
      if (part >= 0 && part <= 7) label = kMachine[part];
      break;
    case DYN_CAT_HVDC:
      if (part >= 0 && part <= 3) label = kHvdc[part];
      break;
    case DYN_CAT_SVC: label = "SVC "; break;
    case DYN_CAT_IMOT: label = "IMOT"; break;
    case DYN_CAT_IBUS: label = "IBUS"; break;
    case DYN_CAT_LOAD: label = "LOAD"; break;
    case DYN_CAT_OLTC: label = "OLTC"; break;
    case DYN_CAT_TCSC: label = "TCSC"; break;
    case DYN_CAT_WGEN: label = "WGEN"; break;
    default: break;
  }
}

void DYN_CATEGORY_LABEL_ENTRY(int i, int part, int& category, FText<4>& label) {
  DIN_CATEGORY_LABEL(i, part, category, label);
}

// Recounts from the entries themselves; DYN_MODELS_RESTORE_KEEP needs this because it copies the
// tables without going through registration.
int DIN_COUNT_STATES() {
  int total = 0;
  for (int i = 1; i <= DIN.count(); ++i) total += DIN[i].states;
  state_total = total;
  return total;
}

// An entry whose flag is off keeps its place and its links, but dispatch passes over it in every
// mode except reading.
void DIN_SET_FLAGS(int i, LOGICAL value) {
  if (i >= 1 && i <= DIN.count()) DIN[i].active = value;
}

void DIN_SET_ALL_FLAGS(LOGICAL value) {
  for (int i = 1; i <= DIN.count(); ++i) DIN[i].active = value;
}

void DIN_CLEAR_ENTRIES() {
  ensure_tables();
  // The records are blanked while the counts still give the loop bounds; the counts go to 0
  // afterwards.
  for (int i = 1; i <= DIN.count(); ++i) DIN[i] = DIN_REC{};
  for (int l = 1; l <= DINONBUS.count(); ++l) DINONBUS[l] = DINONBUS_REC{};
  DIN.set_count(0);
  DINONBUS.set_count(0);
  // A head left standing would point to a link that no longer exists.
  for (int b = 1; b <= BUS.count(); ++b) BUS[b].DYNHEAD = 0;
  DYN_RELAY_COUNT = 0;
  DYN_AGC_COUNT = 0;
  state_total = 0;
}

// The name is cut to 8 characters and loses its trailing blanks before it is shown.
void DYN_WARN_BUS_NOT_FOUND(std::string_view model_name, const EXTNUM& bus) {
  MSG_FORMAT_LINE("('Warning(',A,'): Bus',A9,' not found.')",
                  {trim_right(model_name.substr(0, std::min<std::size_t>(8, model_name.size()))),
                   EXTNUM_TO_TEXT(bus)});
}

void DYN_CATEGORY_NAMES_INIT() {
  static constexpr const char* kCaptions[] = {"SGEN",         "SVC",        "DC Link",         "TCSC",
                                              "OLTC",         "Infinite Bus", "Protection",    "Induction Motor",
                                              "Wind Turbine", "AGC"};
  for (int k = 0; k < 10; ++k) {
    DYN_TREE_NODE& node = DYN_TREE_NODES[k];
    // Blanks fill the field first, then the caption and its terminating zero go over them. The
    // longest caption has 15 characters, so the zero still fits in the 20.
    std::memset(node.caption, ' ', sizeof node.caption);
    const std::size_t n = std::strlen(kCaptions[k]);
    std::memcpy(node.caption, kCaptions[k], n);
    node.caption[n] = '\0';
    node.word = 0;
  }
}

}  // namespace kelvora
