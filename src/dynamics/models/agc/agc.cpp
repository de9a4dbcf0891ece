/*
 * Keeps the shared tables of area generation control, controller records and their linked
 * participants, and sends each call to one of three models by the record's type code. Reading
 * builds a record in AGC_STAGED, with AGC_CURRENT pointing at it; AGC_ADD_LINK then checks and
 * chains each staged participant before the model copies the record into AGC. Indices are 1-based
 * and 0 means none. The area table holds a back link from area to record, so clearing and
 * restoring must keep it in step with AGC.
 */
#include "dynamics/models/agc/agc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"

namespace kelvora {

Table<AGC_REC> AGC;
Table<AGCLINK_REC> AGCLINK;
std::int32_t AGCLINK_COUNT = 0;
AGC_REC AGC_STAGED;
AGCLINK_REC AGCLINK_STAGED;
// The record that AGC_ADD_LINK and AGC_LINK_APPEND work on: the staged one while a record is read
// or edited, the table's own during the run passes. It must be set before either is called.
AGC_REC* AGC_CURRENT = nullptr;

namespace {

struct Saved {
  bool held = false;
  Table<AGC_REC> agc;
  Table<AGCLINK_REC> links;
  std::int32_t link_count = 0;
};
Saved saved;

// Areas name their records; a record read later for the same area wins.
void set_area_links(bool on) {
  // Removal scans the whole capacity, so it does not depend on DYN_AGC_COUNT still matching the
  // table; setting trusts that count.
  const int last = on ? AGC_COUNT() : AGC.capacity();
  for (int k = 1; k <= last; ++k) {
    const int a = AGC[k].area;
    if (AGC[k].type != 0 && a >= 1 && a <= AREA_CAPACITY) AREA_SET_AGC_LINK(a, on ? k : 0);
  }
}

}  // namespace

namespace agcdetail {

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

std::string area_text(int area) {
  char b[24];
  std::snprintf(b, sizeof b, "%5d", area);
  return b;
}

std::string fixed_or_full(double x, int width, int decimals) {
  // The line is read back list-directed: a value the fixed field would
  // change is written with the digits that keep it.
  return rt::FMT_EXACT("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", {x});
}

std::string real11(double x) { return " " + fixed_or_full(x, 11, 4); }

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool read_line(std::string& line, std::string_view name) {
  if (DYN_READ_DATA_LINE(line) == rt::IOSTAT_OK) return true;
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(rt::IOSTAT_END, EXTNUM{1, 0}, name);
  return false;
}

void bad_params(int ios, int element, std::string_view name) {
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios == rt::IOSTAT_END ? rt::IOSTAT_END : 1, EXTNUM{element, 0}, name);
}

// Gives 0 for an unset or out-of-range registry entry; the models' evaluation loops skip a
// participant whose slot is not positive.
int machine_slot(const AGCLINK_REC& p) {
  if (p.din < 1 || p.din > DIN.count()) return 0;
  return DIN[p.din].instance;
}

// titles must hold n + 1 strings, the model name first. With n = 4, slots 0 to 4 are filled and
// "void" goes to slot 5.
void plot_titles(const char* const* titles, int n, int& arg) {
  for (int j = 0; j <= n; ++j) TITL0[static_cast<std::size_t>(j)] = titles[j];
  TITL0[static_cast<std::size_t>(n + 1)] = "void";
  arg = n;
}

}  // namespace agcdetail

int AGC_COUNT() { return AGC.allocated() ? DYN_AGC_COUNT : 0; }

void AGC_FREE(int& status) {
  status = 0;
  AGC.release();
  AGCLINK.release();
  AGCLINK_COUNT = 0;
  DYN_AGC_COUNT = 0;
}

void AGC_ALLOC(int& status) {
  AGC_FREE(status);
  if (status != 0) return;
  if (!AGC.allocate(AGC_CAPACITY) || !AGCLINK.allocate(BUS_COUNT() + 20)) {
    status = status::ALLOC_FAILED;
    return;
  }
  // Both tables are opened to full capacity at once; how much is in use is told by DYN_AGC_COUNT
  // and AGCLINK_COUNT.
  AGC.set_count(AGC_CAPACITY);
  AGCLINK.set_count(AGCLINK.capacity());
  AGC_INIT();
}

// Resets just the fields that mark a slot as free or chained; other values stay until a new record
// overwrites them. DYN_AGC_COUNT is left to the caller.
void AGC_INIT() {
  AGCLINK_COUNT = 0;
  for (int k = 1; k <= AGC.capacity(); ++k) {
    AGC[k].type = 0;
    AGC[k].head = 0;
  }
  for (int n = 1; n <= AGCLINK.capacity(); ++n) {
    AGCLINK[n].next = 0;
    AGCLINK[n].din = 0;
    AGCLINK[n].status = L_FALSE;
  }
}

void AGC_LINK_APPEND(int n) {
  AGC_REC& r = *AGC_CURRENT;
  if (r.head == 0) {
    r.head = n;
  } else {
    int last = r.head;
    while (AGCLINK[last].next != 0) last = AGCLINK[last].next;
    AGCLINK[last].next = n;
  }
  AGCLINK[n].next = 0;
}

void AGC_ADD_LINK(int mode, int& count, std::string_view bus_name) {
  AGCLINK_REC& s = AGCLINK_STAGED;
  const bool detail = agcdetail::detail();
  EXTNUM bus = s.bus;
  if (!BUS_RESOLVE_REF(bus, bus_name)) {
    if (detail) MSG_LINE("Warning(AGC): Bus" + EXTNUM_TO_TEXT(s.bus).str() + " does not exist");
    return;
  }
  s.bus = bus;
  const int area = BUS_GET_AREA_NUMBER(BUS_FIND_INDEX(bus));
  char id[16];
  std::snprintf(id, sizeof id, "%2d", static_cast<int>(s.id));
  if (area != AGC_CURRENT->area) {
    if (detail) {
      char a[16];
      std::snprintf(a, sizeof a, "%4d", static_cast<int>(AGC_CURRENT->area));
      MSG_LINE(std::string("Warning(AGC): Generator") + id + " at bus" + EXTNUM_TO_TEXT(bus).str() +
               " does not belong to AGC area" + a);
    }
    return;
  }
  // A machine that is not found does not refuse the participant: it is stored with din 0.
  int entry = 0;
  if (DIN_FIND_ON_BUS(bus, DYN_CAT_SGEN, s.id, entry)) {
    s.din = entry;
  } else {
    s.din = 0;
    if (detail) MSG_LINE(std::string("Warning(AGC): Generator") + id + " at bus" + EXTNUM_TO_TEXT(bus).str() + " not found");
  }
  // The table holds BUS_COUNT + 20 participants over all records; one that
  // does not fit is left out rather than written past the end.
  if (count + 1 > AGCLINK.capacity()) {
    MSG_LINE(std::string("Warning(AGC): Too many participating generators. Generator") + id + " at bus" +
             EXTNUM_TO_TEXT(bus).str() + " ignored");
    return;
  }
  // count moves only when a participant is stored, which is how AGC_EDIT_PARTICIPANTS tells an
  // accepted line from a refused one.
  ++count;
  if (mode == DYN_MODE_EDIT_PARSE) {
    // Rewritten in place: the list itself stays as it is.
    const int next = AGCLINK[count].next;
    AGCLINK[count] = s;
    // The staged copy carries its own next, so without this the list would be cut or misdirected
    // here.
    AGCLINK[count].next = next;
    return;
  }
  AGCLINK[count] = s;
  AGC_LINK_APPEND(count);
}

void AGC_MODEL_RUN(int mode, int& k, int& arg) {
  int type = 0;
  if (mode == DYN_MODE_READ) {
    // In read mode k carries the type code, not a record index; the models build the record in
    // AGC_STAGED, so the index passed on is a plain 1.
    type = k;
    if (!AGC.allocated()) {
      int st = 0;
      AGC_ALLOC(st);
      if (st != 0) {
        DYN_STATUS = st;
        return;
      }
    }
  } else {
    if (mode == DYN_MODE_PLOT_TITLE || mode == DYN_MODE_PLOT_VALUE || mode == 20) {
      if (k == 0) return;
      // The area number is replaced in the caller's variable too, since k is a reference.
      k = (k >= 1 && k <= AREA_CAPACITY) ? AREA_GET_AGC_LINK(k) : 0;
    }
    if (k >= 1 && k <= AGC_COUNT()) {
      if ((AGC[k].out_of_service & 1) != 0) return;
      type = AGC[k].type;
    }
  }
  const int n = mode == DYN_MODE_READ ? 1 : k;
  switch (type) {
    case AGC01_TYPE: AGC01_MODEL(mode, n, arg); break;
    case AGC02_TYPE: AGC02_MODEL(mode, n, arg); break;
    case AGC03_TYPE: AGC03_MODEL(mode, n, arg); break;
    default:
      MSG_WRITE_NO_MODEL("AGC     ", type, EXTNUM{});
      DYN_STATUS = status::DATA_ERROR;
      break;
  }
}

void AGC_RUN_ALL(int mode) {
  for (int k = 1; k <= AGC_COUNT(); ++k) {
    // A copy is passed because AGC_MODEL_RUN may overwrite its index argument, which would disturb
    // the loop.
    int n = k, arg = 0;
    AGC_MODEL_RUN(mode, n, arg);
  }
}

void AGC_LIST_LABEL(int k, std::string& text) {
  char b[64];
  const int area = k >= 1 && k <= AGC_COUNT() ? AGC[k].area : 0;
  std::snprintf(b, sizeof b, "%3d   %5d   ", k, area);
  text = b;
  text += area >= 1 && area <= AREA_CAPACITY ? AREA_GET_NAME(area).str() : std::string(30, ' ');
  if (text.size() > 50) text.resize(50);
}

void AGC_READ_INT(int& value, std::string_view text) {
  // Reading into a copy leaves value untouched when the text does not read.
  std::int32_t v = value;
  const rt::Target t[] = {rt::Target::of(v)};
  if (rt::LIST_READ(text, t) == rt::IOSTAT_OK) value = v;
}

void AGC_SET_ALL_FLAGS(LOGICAL value) {
  for (int k = 1; k <= AGC.capacity(); ++k) AGC[k].out_of_service = value;
}

void AGC_TABLES_CLEAR() {
  // The links must go first: they are found through the type and area of records that AGC_INIT
  // marks free.
  if (AGC.allocated()) set_area_links(false);
  // The participant table is sized on the case's buses.
  if (!AGC.allocated() || AGCLINK.capacity() < BUS_COUNT() + 20) {
    int st = 0;
    AGC_ALLOC(st);
  } else {
    AGC_INIT();
  }
  DYN_AGC_COUNT = 0;
}

void AGC_TABLES_SAVE() {
  // held is true only when both copies succeed, so a restore never mixes a saved table with a
  // current one.
  saved.held = AGC.allocated() && saved.agc.copy_from(AGC) && saved.links.copy_from(AGCLINK);
  saved.link_count = AGCLINK_COUNT;
}

void AGC_TABLES_RESTORE() {
  if (AGC.allocated()) set_area_links(false);
  if (!saved.held) return;
  AGC.copy_from(saved.agc);
  AGCLINK.copy_from(saved.links);
  AGCLINK_COUNT = saved.link_count;
  // The registry puts the record count back before the family tables.
  set_area_links(true);
}

void AGC_TABLES_DROP_SAVED() {
  saved.held = false;
  saved.agc.release();
  saved.links.release();
}

bool AGC_EDIT_PARTICIPANTS(int k, std::span<const std::string> lines,
                           const std::function<int(const std::string& line, FText<12>& name)>& parse) {
  int m = 0;
  for (int p = AGC[k].head; p != 0; p = AGCLINK[p].next) ++m;
  // Relies on a record's participants lying in consecutive slots, as reading stores them. With
  // head 5 and three participants, running starts at 4 and accepted lines rewrite 5, 6 and 7; a
  // refused line leaves its slot to the next one.
  int running = AGC[k].head - 1, accepted = 0;
  FText<12> name;
  for (const std::string& line : lines) {
    const int got = parse(line, name);
    if (got < 0) return false;
    if (got == 0) break;
    // Surplus lines are skipped only after parsing, so an unreadable one among them still makes
    // the call return false.
    if (accepted >= m) continue;
    const int before = running;
    AGC_ADD_LINK(DYN_MODE_EDIT_PARSE, running, name.view());
    if (running != before) ++accepted;
  }
  return true;
}

}  // namespace kelvora
