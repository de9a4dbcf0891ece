/*
 * Holds the protection relay table and sends each call to the model routine that the record's type
 * code selects. A data line is parsed into one shared staging record, and store then appends it to
 * the table or, for an edit, copies it over the edited record. Reading follows a fixed order:
 * settings_begin, the parse calls, settings_end, then store, with refusals reported through
 * DYN_STATUS. The rest covers the trip log, a saved copy of the table for an abandoned read, and
 * the formatting, plotting and measuring helpers that models share.
 */
#include "dynamics/models/relays/relay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "dynamics/run/netquant.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/threads/run_flags.h"

namespace kelvora {

Table<PROT_REC> PROTC;
PROT_REC PROT_STAGED;
PROT_REC* PROT_CURRENT = &PROT_STAGED;
// One slot longer than the highest number, so that a relay number indexes it directly without an
// offset.
std::array<std::int32_t, PROT_NUMBER_MAX + 1> PEXT2PINT{};
std::array<PROTLOG_REC, PROTLOG_CAPACITY + 1> PROTLOG{};
std::int32_t PROTLOG_COUNT = 0;

namespace {

// One copy of the table and number map. DYN_RELAY_COUNT is not part of it, so a restore leaves the
// count as it finds it.
struct Saved {
  bool held = false;
  Table<PROT_REC> table;
  std::array<std::int32_t, PROT_NUMBER_MAX + 1> map{};
};
Saved saved;

// The whole table is allocated at once: records keep their index for the
// life of the loaded data, and the out-of-service switch reaches all of them.
bool ensure_table() {
  if (PROTC.allocated()) return true;
  if (!PROTC.allocate(PROT_CAPACITY)) return false;
  // The table's own count is the full capacity from here on; the number of relays really loaded
  // comes from PROT_COUNT.
  PROTC.set_count(PROT_CAPACITY);
  return true;
}

// A number in its field, or whole where it is wider (a number of 1000 or
// more would print asterisks).
std::string i3(int v) { return rt::FMT_FIT("(I3)", v); }

// The first value of the record being read that no relay can use (a finite
// number whose square is none), noted by the shared parse and said,
// with the relay, when the record's lines are all read.
struct Unusable {
  bool set = false;
  // Counted from 1 within one parse call, so in a record of several lines it restarts with each
  // line.
  int position = 0;
  double value = 0.0;
};
Unusable g_unusable;
// File line on which the record being read starts; 0 during an edit, which makes relay_place leave
// the line out.
std::int32_t g_record_line = 0;

std::string relay_place(std::string_view tag, int number) {
  std::string place = "(" + std::string(tag) + "): Protection " + std::to_string(number);
  if (g_record_line > 0) place += " at line " + std::to_string(g_record_line);
  return place + ": ";
}

}  // namespace

// ------------------------------------------------------------ framework

int PROT_COUNT() { return PROTC.allocated() ? std::clamp<int>(DYN_RELAY_COUNT, 0, PROT_CAPACITY) : 0; }

// The staged number must already lie within the map, which store ensures through number_ok. When
// two relays share a number, the map points to the later one, while PROT_FIND_BY_ID returns the
// earlier one.
void PROT_APPEND_RECORD() {
  if (!ensure_table()) return;
  // A new relay starts in service even after PROT_SET_ALL_OFF, because the staged flag overwrites
  // the one in the unused record.
  PROT_STAGED.out_of_service = L_FALSE;
  const int k = PROT_COUNT() + 1;
  DYN_RELAY_COUNT = k;
  PEXT2PINT[static_cast<std::size_t>(PROT_STAGED.number)] = k;
  PROTC[k] = PROT_STAGED;
}

// The meaning of number depends on the mode: a type code when reading, the user's relay number for
// the plot title, plot value, 20 and tripped modes, and a record index otherwise. If relay 57 sits
// in record 3, the tripped mode is called with 57 and the initialisation with 3.
void PROT_MODEL_DISPATCH(int mode, int number, int& answer) {
  if (number < 1) return;
  int k = 0;
  int type = 0;
  if (mode == DYN_MODE_READ) {
    if (!ensure_table()) {
      DYN_STATUS = status::ALLOC_FAILED;
      return;
    }
    type = number;
    // No record exists yet, so k is a placeholder; store appends in this mode and does not look at
    // it.
    k = 1;
    // Each line starts from a clean staging record.
    PROT_STAGED = PROT_REC{};
  } else {
    if (mode == DYN_MODE_PLOT_TITLE || mode == DYN_MODE_PLOT_VALUE || mode == 20 || mode == PROT_MODE_TRIPPED) {
      // Numbers above the map's range become index 0, which ends in the no-model error below.
      k = number <= PROT_NUMBER_MAX ? PEXT2PINT[static_cast<std::size_t>(number)] : 0;
    } else {
      k = number;
    }
    // An index outside the loaded records leaves type at 0, so an unknown relay is reported just
    // like an unknown type.
    if (k >= 1 && k <= PROT_COUNT()) {
      // An out-of-service relay returns silently with answer untouched, so callers must set answer
      // beforehand.
      if ((PROTC[k].out_of_service & 1) != 0) return;
      type = PROTC[k].type;
      // An edit re-parses into a copy of the record, so fields its line
      // does not carry keep their values.
      if (mode == DYN_MODE_EDIT_PARSE) PROT_STAGED = PROTC[k];
    }
  }
  // Every relay type of the table has its model.
  const ProtModelType* t = type != 0 ? PROT_MODEL_TYPE_OF(type) : nullptr;
  if (t == nullptr || t->routine == nullptr) {
    MSG_WRITE_NO_MODEL("Mod Prot", type, EXTNUM{});
    DYN_STATUS = status::DATA_ERROR;
    return;
  }
  PROT_CURRENT = (mode == DYN_MODE_READ || mode == DYN_MODE_EDIT_PARSE) ? &PROT_STAGED : &PROTC[k];
  t->routine(mode, k, answer);
}

// Reads the leading number of a label such as the ones PROT_LIST_LABEL builds; "12 ABC" looks for
// relay 12. A label that does not start with a readable number gives index 0.
void PROT_FIND_BY_ID(int& index, std::string_view label) {
  index = 0;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number)};
  if (rt::LIST_READ(label, t) != rt::IOSTAT_OK) return;
  for (int k = 1; k <= PROT_COUNT(); ++k) {
    if (PROTC[k].number == number) {
      index = k;
      return;
    }
  }
}

void PROT_LIST_LABEL(int k, std::string& text) {
  text.clear();
  if (k < 1 || k > PROT_COUNT()) return;
  text = std::to_string(PROTC[k].number) + " " + PROTC[k].name.str();
}

void PROT_SET_OFF(int k, LOGICAL flag) {
  if (k >= 1 && k <= PROT_COUNT()) PROTC[k].out_of_service = flag;
}

void PROT_SET_ALL_OFF(LOGICAL flag) {
  if (!ensure_table()) return;
  for (int k = 1; k <= PROT_CAPACITY; ++k) PROTC[k].out_of_service = flag;
}

void PROT_TRIP_MESSAGE(double time, std::string_view name, int number) {
  const std::string_view shown = name.substr(0, std::min<std::size_t>(6, name.size()));
  MSG_LINE(rt::FMT("('Time = ',F8.3,'s, trip of ',A6,' ID:')", {time, shown}) + i3(number));
}

// The count goes on rising once the log is full, while the text of later trips is dropped: trip
// 101 raises it to 101 and entries 1 to 100 keep the first trips. Readers must therefore limit the
// count to the capacity.
void PROTLOG_APPEND(int number, double time, std::string_view text) {
  ++PROTLOG_COUNT;
  if (PROTLOG_COUNT > PROTLOG_CAPACITY) return;
  PROTLOG_REC& e = PROTLOG[static_cast<std::size_t>(PROTLOG_COUNT)];
  e.number = number;
  e.time = time;
  e.text = text;
}

// The entries keep their old contents; those above the count are simply no longer valid.
void PROTLOG_CLEAR() { PROTLOG_COUNT = 0; }

void PROT_MSG_NO_BRANCH(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& circuit) {
  if (!protdetail::detail()) return;
  MSG_FORMAT_LINE("('Error(Protec): Branch ',A9,'-',A9,' # ',A2,' does not exist.')",
                  {EXTNUM_TO_TEXT(bus1), EXTNUM_TO_TEXT(bus2), circuit});
}

// Sets no status: transfer_checks calls it and carries on with the record.
void PROT_WARN_NO_BRANCH(const EXTNUM& bus1, const EXTNUM& bus2, const FText<2>& circuit) {
  if (!protdetail::detail()) return;
  MSG_FORMAT_LINE("('Warning(Protec ): Branch ',A9,'-',A9,' # ',A2,' does not exist.')",
                  {EXTNUM_TO_TEXT(bus1), EXTNUM_TO_TEXT(bus2), circuit});
}

// Relays run in record order and share one answer word, so each model sees what earlier ones left
// in it. The loop passes record indices, so it suits the modes that the dispatcher takes by index
// and not those taken by relay number.
int PROT_RUN_ALL(int mode) {
  if (mode == DYN_MODE_INIT) PROTLOG_CLEAR();
  int answer = 0;
  for (int k = 1; k <= PROT_COUNT(); ++k) PROT_MODEL_DISPATCH(mode, k, answer);
  return answer;
}

// The zero count is what empties the table; the records stay allocated and are overwritten as new
// relays are appended.
void PROT_TABLES_CLEAR() {
  DYN_RELAY_COUNT = 0;
  // A number of a relay read from an earlier file must not reach a record
  // of the new one.
  PEXT2PINT.fill(0);
  PROTLOG_COUNT = 0;
}

void PROT_TABLES_SAVE() {
  // Having no table to copy counts as a valid save. If the copy fails, held stays false and a
  // later restore changes nothing.
  saved.held = !PROTC.allocated() || saved.table.copy_from(PROTC);
  saved.map = PEXT2PINT;
}

void PROT_TABLES_RESTORE() {
  if (!saved.held) return;
  if (saved.table.allocated()) {
    PROTC.copy_from(saved.table);
  }
  PEXT2PINT = saved.map;
}

// Releasing the copy matters for the next save too: when there is no table then, the save leaves
// saved.table alone, and a restore would otherwise bring back the older one.
void PROT_TABLES_DROP_SAVED() {
  saved.held = false;
  saved.table.release();
}

// ------------------------------------------------------------ model helpers

namespace protdetail {

PROT_REC& record(int mode, int k) {
  if (mode == DYN_MODE_READ || mode == DYN_MODE_EDIT_PARSE) return PROT_STAGED;
  return PROTC[k];
}

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

void raise(int st) { DYN_STATUS = std::max<std::int32_t>(DYN_STATUS, st); }

double time_now() { return TDS_TIME; }
double step() { return TDS_GET_STEP(); }

// Text beyond DYN_LINE_LENGTH is cut off before parsing. At the end of the file the line is
// emptied and the message carries number 0, as no relay number has been read.
bool read_line(std::string& line, std::string_view tag) {
  if (DYN_READ_DATA_LINE(line) == rt::IOSTAT_OK) {
    if (line.size() > DYN_LINE_LENGTH) line.resize(DYN_LINE_LENGTH);
    return true;
  }
  line.clear();
  bad_params(rt::IOSTAT_END, 0, tag);
  return false;
}

// Error codes other than the end condition are passed on as 1, so the message has just two forms.
// The status is assigned outright, not through raise.
void bad_params(int ios, int number, std::string_view tag) {
  DYN_STATUS = status::READ_ERROR;
  MSG_WRITE_BAD_PARAMS(ios == rt::IOSTAT_END ? rt::IOSTAT_END : 1, EXTNUM{number, 0}, tag);
}

// The number comes by reference because it can itself be one of the targets, as in read_columns;
// after a failed read it then shows what was read before the error, where a copy would show the
// old value.
bool parse(std::string_view line, std::span<const rt::Target> targets, const std::int32_t& number, std::string_view tag,
           bool message) {
  const int ios = rt::LIST_READ_FINITE(line, targets);
  if (ios == rt::IOSTAT_OK) {
    // Finite but too large to square (1e308 as a reach or a delay): the
    // record is refused once it is read whole, so that its further lines
    // are not taken for the next record.
    if (const std::size_t k = UNUSABLE_TARGET(targets); k != 0 && !g_unusable.set)
      g_unusable = {true, static_cast<int>(k), *static_cast<const double*>(targets[k - 1].address())};
    // Success here can still lead to refusal: serve calls settings_end after the model's read, and
    // that turns the noted value into an error.
    return true;
  }
  if (message) {
    bad_params(ios, number, tag);
  } else {
    DYN_STATUS = status::READ_ERROR;
  }
  return false;
}

EXTNUM bus_of(const FText<9>& text) {
  std::string_view t = text.view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return EXTNUM_FROM_TEXT(t);
}

FText<2> circuit_of(const FText<2>& text) {
  FText<2> c = text;
  ID2_ADJUSTL(c);
  return c;
}

bool bus_exists(EXTNUM& bus, std::string_view tag) {
  if (BUS_RESOLVE_REF(bus, "")) return true;
  MSG_WRITE_BUS_NOT_FOUND(tag, bus, "", 2);
  raise(status::INVALID_ITEM);
  return false;
}

// Does nothing for relays not tied to a branch, so serve can call it at initialisation for any
// relay. A branch that is gone leaves index 0, for which branch_current returns 0 instead of
// reading an outdated branch.
void relink_branch(PROT_REC& r) {
  if (!IS_TRUE(r.on_branch)) return;
  int index = 0, open = 0, kind = 0, reversed = 0;
  BRANCH_FIND(r.bus1, r.bus2, r.circuit, index, open, kind, reversed);
  r.branch = index;
  r.open_state = open;
  r.branch_kind = kind;
  r.reversed = reversed;
}

bool link_branch(PROT_REC& r) {
  // Must come before relink_branch, which returns at once while this flag is clear.
  r.on_branch = L_TRUE;
  relink_branch(r);
  if (r.branch != 0) return true;
  raise(status::INVALID_ITEM);
  PROT_MSG_NO_BRANCH(r.bus1, r.bus2, r.circuit);
  return false;
}

// A value of -0.2 becomes 0 with a warning, and the record is still accepted because the status is
// not touched.
void nonneg(double& x, std::string_view tag, std::string_view field, int number) {
  if (!(x < 0.0)) return;
  x = 0.0;
  MSG_LINE("Warning(" + std::string(tag) + "): " + std::string(field) + " < 0 para protecao numero:" + i3(number));
}

bool number_ok(int number, std::string_view tag) {
  if (number >= 1 && number <= PROT_NUMBER_MAX) return true;
  // Raised before the detail test, so the refusal holds even when messages are switched off.
  raise(status::INVALID_ITEM);
  if (detail())
    MSG_LINE("Error(" + std::string(tag) + "): Protection system number (" + rt::FMT_FIT("(I4)", number) +
             ") not supported.");
  return false;
}

// Must run before the first parse of a record; otherwise a value noted for an earlier record would
// refuse this one.
void settings_begin(int mode) {
  g_unusable = {};
  // The record's first line is the one after the last line read.
  g_record_line = mode == DYN_MODE_READ ? DYN_LINE_NUMBER + 1 : 0;
}

bool settings_end() {
  if (!g_unusable.set) return true;
  const Unusable u = g_unusable;
  // Cleared before the message is written, so that the same value is not reported again for the
  // next record.
  g_unusable = {};
  return setting_ok("value " + std::to_string(u.position) + " of its line", u.value, ParamNeed::ANY);
}

// Takes the type and number from the staging record, so it fits only the record being read, and
// the type must be set before the call.
bool setting_ok(std::string_view name, double value, ParamNeed need) {
  const ProtModelType* t = PROT_MODEL_TYPE_OF(PROT_STAGED.type);
  return CHECK_SETTING(relay_place(t != nullptr ? t->tag : "Protec", PROT_STAGED.number), name, value, need,
                       "Relay refused.");
}


void store(int mode, int k) {
  if (mode == DYN_MODE_EDIT_PARSE) {
    if (k >= 1 && k <= PROT_COUNT()) {
      // The data line does not carry this flag and read_columns resets the staging record, so the
      // table's own flag is kept across the edit.
      const LOGICAL off = PROTC[k].out_of_service;
      PROTC[k] = PROT_STAGED;
      PROTC[k].out_of_service = off;
    }
    return;
  }
  // The number indexes the relay map and the table has a fixed size: a
  // line beyond either is refused instead of written past the end.
  const ProtModelType* t = PROT_MODEL_TYPE_OF(PROT_STAGED.type);
  const std::string_view tag = t != nullptr ? t->tag : "Protec";
  if (!number_ok(PROT_STAGED.number, tag)) return;
  // With 1499 relays loaded one more still fits; at 1500 the line is refused.
  if (PROT_COUNT() >= PROT_CAPACITY) {
    MSG_WRITE_CAPACITY("Protec");
    DYN_STATUS = status::CAPACITY;
    return;
  }
  PROT_APPEND_RECORD();
}

std::string real(const rt::Value& x) { return DYN_REAL_FIELD(x); }
std::string integer(int v) { return " " + std::to_string(v); }
std::string bus(const EXTNUM& n) { return " " + EXTNUM_TO_TEXT(n).str(); }

std::string circuit(const FText<2>& c) {
  // A blank circuit would vanish from a list-directed line.
  return " " + (c.blank() ? std::string("0 ") : c.str());
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string f11(const rt::Value& x) { return rt::FMT_EXACT("(1X,F11.4)", {x}); }

// Three titles fill slots 1 to 3, put "void" in slot 4 and set the column count to 3. When the
// titles use up the last slot, the end mark is left out.
void headings(std::span<const char* const> titles) {
  const int n = static_cast<int>(titles.size());
  for (int j = 1; j <= n; ++j) TITL0[static_cast<std::size_t>(j)] = titles[static_cast<std::size_t>(j - 1)];
  if (n + 1 <= DYN_TITLE_SLOTS) TITL0[static_cast<std::size_t>(n + 1)] = "void";
  DYN_EDIT_NF0 = n;
}

// Writing stops at the first failure, since both loops also test ios, and the failure is reported
// with the read error status. The extra line counts are capped at DYN_EXTRA_LINES.
void write_record(std::string_view keyword, int n1, int n2) {
  int ios = DYN_WRITE_DATA_LINE(" " + std::string(keyword));
  if (ios == rt::IOSTAT_OK) ios = DYN_WRITE_DATA_LINE(rtrim(DYN_EDIT_LINE));
  for (int i = 1; i <= std::min(n1, DYN_EXTRA_LINES) && ios == rt::IOSTAT_OK; ++i)
    ios = DYN_WRITE_DATA_LINE(rtrim(DBF1[static_cast<std::size_t>(i)]));
  for (int i = 1; i <= std::min(n2, DYN_EXTRA_LINES) && ios == rt::IOSTAT_OK; ++i)
    ios = DYN_WRITE_DATA_LINE(rtrim(DBF2[static_cast<std::size_t>(i)]));
  if (ios != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
}

// Entry 0 is the title and not a channel, so four labels give an answer of 3.
void plot_list(std::span<const char* const> labels, int& answer) {
  const int n = static_cast<int>(labels.size()) - 1;
  for (int j = 0; j <= n; ++j) TITL0[static_cast<std::size_t>(j)] = labels[static_cast<std::size_t>(j)];
  answer = n;
}

// A channel number outside 1 to count gets the "Erro" label instead of indexing past the list.
void plot_title(std::span<const char* const> labels, int n, std::string_view name) {
  const int count = static_cast<int>(labels.size()) - 1;
  PLOT_TITLE_NAME(n >= 1 && n <= count ? std::string_view(labels[static_cast<std::size_t>(n)]) : "Erro     ", name);
}

std::string bus_log_text(const PROT_REC& r) { return r.name.str() + ":" + "Bus" + EXTNUM_TO_TEXT(r.bus1).str(); }

// With reversed at 0 the relay's bus1 is the branch's from end; otherwise the branch is stored the
// other way round and the relay sits at its to end. An index outside the network's branches gives
// 0.
double branch_current(const PROT_REC& r) {
  if (r.branch < 1 || r.branch > BRANCH_COUNT) return 0.0;
  double re = 0.0, im = 0.0;
  if (r.reversed == 0) {
    BRANCH_CURRENT_AT_FROM_END(r.branch, re, im);
  } else {
    BRANCH_CURRENT_AT_TO_END(r.branch, re, im);
  }
  return std::hypot(re, im);
}

double bus_voltage(const PROT_REC& r) { return r.bus_index >= 1 ? BUS_VOLTAGE_MAGNITUDE(r.bus_index) : 0.0; }

// BUS_GET_FREQ is used as a per-unit deviation, so 0.01 gives 1.01. A relay without a resolved bus
// sees nominal frequency, although bus_voltage returns 0 for it.
double bus_frequency(const PROT_REC& r) { return r.bus_index >= 1 ? 1.0 + BUS_GET_FREQ(r.bus_index) : 1.0; }

}  // namespace protdetail

}  // namespace kelvora
