/*
 * Carries the governor types through reading, editing, start and solution behind one mode-driven
 * entry point, with the equations themselves called through the GovModel handed in. A data line is
 * read into REGV_TEMP over the defaults and then checked; an edited line starts from the slot's
 * stored values instead and is copied back to the slot. The start gives the governor its place
 * among the states, and the Jacobian, residual and limit modes then work from that place. A second
 * entry point turns the governor's output into the machine's mechanical power. Both record the
 * slot that the speed, base-ratio and power helpers read, so a type's equations have to be reached
 * through them.
 */
#include "dynamics/models/governors/gov_frame.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/mach_frame.h"
#include "dynamics/models/machines/maq.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/registry/layout.h"
#include "dynamics/models/trends/titles.h"
#include "dynamics/models/trends/trend_store.h"
#include "platform/rt/rt.h"

namespace kelvora {

// These stand outside the unnamed namespace because a declaration inside it would name a different
// object with internal linkage, and the definitions in the types' own files would not link to it.
extern const GovModel GOV01_MODEL;
extern const GovModel GOV02_MODEL;
extern const GovModel GOV03_MODEL;
extern const GovModel GOV04_MODEL;
extern const GovModel GOV05_MODEL;
extern const GovModel GOV06_MODEL;
extern const GovModel GOV07_MODEL;
extern const GovModel GOV08_MODEL;
extern const GovModel GOV09_MODEL;
extern const GovModel GOV10_MODEL;
extern const GovModel GOV11_MODEL;
extern const GovModel GOV12_MODEL;
extern const GovModel GOV13_MODEL;
extern const GovModel GOV14_MODEL;
extern const GovModel GOV15_MODEL;
extern const GovModel GOV16_MODEL;

namespace {

// Types 1..16.
const GovModel* const kTypes[REGV_TYPE_COUNT + 1] = {
    nullptr,                                   // 0: no governor
    &GOV01_MODEL,                              // GOV01
    &GOV02_MODEL,                              // GOV02
    &GOV03_MODEL,                              // GOV03
    &GOV04_MODEL,                              // GOV04
    &GOV05_MODEL,                              // GOV05
    &GOV06_MODEL,                              // GOV06
    &GOV07_MODEL,                              // GOV07
    &GOV08_MODEL,                              // GOV08
    &GOV09_MODEL,                              // GOV09
    &GOV10_MODEL,                              // GOV10
    &GOV11_MODEL,                              // GOV11
    &GOV12_MODEL,                              // GOV12
    &GOV13_MODEL,                              // GOV13
    &GOV14_MODEL,                              // GOV14
    &GOV15_MODEL,                              // GOV15
    &GOV16_MODEL,                              // GOV16
};

// Indexed by the same type code as kTypes, so a new type needs its entry at the same place in
// both. An entry left out would be a null pointer, from which GOV_KEYWORD must not build a
// string_view.
constexpr const char* kKeywords[REGV_TYPE_COUNT + 1] = {
    "",      "GOV01", "GOV02", "GOV03", "GOV04", "GOV05", "GOV06", "GOV07", "GOV08",
    "GOV09", "GOV10", "GOV11", "GOV12", "GOV13", "GOV14", "GOV15", "GOV16"};

// Slot of the latest run or companion call, 0 before the first. A read does not set it, since it
// works on REGV_TEMP and is given a type code instead of a slot.
int current_slot = 0;

bool detail() { return IS_TRUE(MSG_DETAIL_FLAG.load()); }

// Tags are padded with blanks to a fixed width; without the trim a message would read "Error(GOV16
// )" instead of "Error(GOV16)".
std::string trimmed_tag(std::string_view tag) {
  std::string s(tag);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int nparams(const GovModel& g) { return static_cast<int>(g.params.size()); }
int ncolumns(const GovModel& g) { return g.editor_columns > 0 ? g.editor_columns : nparams(g); }
int nchannels(const GovModel& g) { return static_cast<int>(g.plot_names.size()); }

// REGV_CUR_FIRST is a copy, not a link: code that changes FirstState afterwards has to set both,
// as init does.
REGV_REC& make_current(REGV_REC& r) {
  REGV_CUR = &r;
  REGV_CUR_FIRST = r.FirstState;
  return r;
}

// Parses the parameters from the line into r; values missing at the end keep
// what r holds. Returns false (status 7000 and the message) when an item
// cannot be read.
bool parse(const GovModel& g, std::string_view line, REGV_REC& r, const EXTNUM& bus) {
  std::vector<rt::Target> targets;
  std::string lead;
  std::int32_t number = 0;
  // The leading fields are read into locals preloaded from the record, because lead_store takes
  // both at once: a line that ends early then stores the old values back. A type with lead_store
  // must supply lead_text too.
  if (g.lead_store != nullptr) {
    lead = g.lead_text(r).substr(0, 9);
    number = r.IWork1;
    targets.push_back(rt::Target::text(lead, 9));
    targets.push_back(rt::Target::of(number));
  }
  // Parameters count from 1 in r.P, as in the types' enums, so params[0] belongs to P[1]; this is
  // why the table routines are given &r.P[1].
  for (int j = 1; j <= nparams(g); ++j) targets.push_back(rt::Target::of(r.P[static_cast<std::size_t>(j)]));
  const int ios = rt::LIST_READ_FINITE(line, targets);
  if (ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END) {
    if (g.lead_store != nullptr) g.lead_store(r, lead, number);
    return true;
  }
  DYN_STATUS = status::READ_ERROR;
  // The message gets a positive code in any case: a failure code of zero or below is reported as
  // 1.
  MSG_WRITE_BAD_PARAMS(ios > 0 ? ios : 1, bus, g.tag);
  return false;
}

// The slash ends list-directed input, so the line can be read back by parse with nothing after the
// last value taken as data.
std::string format_line(const GovModel& g, const REGV_REC& r) {
  std::string out = g.lead_text != nullptr ? g.lead_text(r) : std::string();
  for (int j = 1; j <= nparams(g); ++j) out += DYN_F15_7_FIELD(r.P[static_cast<std::size_t>(j)]) + " ";
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + " /";
}

// The checks once a line is read: those the type runs first, the table's,
// then the type's own. The derived values wait for the start, the only
// place that reads them.
void check(const GovModel& g, REGV_REC& r, const EXTNUM& bus) {
  if (g.check_first != nullptr) g.check_first(r, bus);
  CTRL_PARAM_CHECKS(g.tag, g.params, bus, &r.P[1]);
  if (g.check != nullptr) g.check(r, bus);
}

// Reads a new governor into REGV_TEMP, not into a slot. The order matters: table defaults, then
// those that follow the machine's inertia, then the line, so that a value left off the end keeps
// its default.
void read(const GovModel& g, int type, int& arg) {
  REGV_REC& r = make_current(REGV_TEMP);
  r = REGV_REC{};
  r.NStates = g.nstates;
  r.Type = type;
  // The states are counted before the line is parsed, so a line that fails still adds its type's
  // states to the total.
  arg += g.nstates;
  const MAQ_REC& m = MACH_CURRENT();
  // The machine's 2H on its own base, for the types whose defaults use it
  // (a negative one included); a machine without inertia, which its own
  // check refuses, takes those of H = 3 s, so no default divides by zero.
  double two_h = m.TwoH * (m.Scale != 0.0 ? m.Scale : 1.0);
  if (two_h == 0.0 || !std::isfinite(two_h)) two_h = 6.0;
  CTRL_PARAM_DEFAULTS(g.params, &r.P[1]);
  if (g.scale_defaults != nullptr) g.scale_defaults(r, two_h);
  std::string line;
  DYN_READ_DATA_LINE(line);  // only the parse decides
  if (!parse(g, line, r, m.Bus)) return;
  if (!CTRL_PARAMS_USABLE(g.tag, g.params, m.Bus, m.UnitGroup, &r.P[1])) return;
  check(g, r, m.Bus);
}

void reparse(const GovModel& g, int slot) {
  // The edited line is read over the slot's own governor: the working record
  // may hold another machine's, of another type.
  REGV_SLOT_TO_TEMP(slot);
  REGV_REC& r = make_current(REGV_TEMP);
  const EXTNUM bus = MAQ[slot].Bus;
  if (!parse(g, DYN_EDIT_LINE, r, bus)) return;
  if (!CTRL_PARAMS_USABLE(g.tag, g.params, bus, MAQ[slot].UnitGroup, &r.P[1])) return;
  check(g, r, bus);
  // Reached only when the line could be parsed and its values are usable; otherwise the slot keeps
  // its old governor. The checks just above return nothing, so what they report does not hold back
  // this copy.
  REGV(slot) = r;
}

void write(const GovModel& g, int mode, int slot, int& arg) {
  REGV_REC& r = make_current(REGV(slot));
  DYN_SET_LINE(DYN_EDIT_LINE, format_line(g, r));
  arg = 0;
  if (mode == DYN_MODE_WRITE) {
    if (DYN_WRITE_DATA_LINE(DYN_EDIT_LINE) != rt::IOSTAT_OK) DYN_STATUS = status::READ_ERROR;
    return;
  }
  // Titles start at TITL0[1], the leading fields first. For GOV16, two leads and ten parameters
  // give n = 12, "void" goes into place 13 if there is room, and DYN_EDIT_NF0 stays 12.
  int n = 0;
  for (const char* t : g.lead_titles) TITL0[static_cast<std::size_t>(++n)] = t;
  for (int j = 0; j < ncolumns(g); ++j) CTRL_PARAM_COLUMN(++n, g.params[static_cast<std::size_t>(j)]);
  if (n + 1 <= DYN_TITLE_SLOTS) TITL0[static_cast<std::size_t>(n + 1)] = "void";
  DYN_EDIT_NF0 = n;
}

// On entry arg is the index of the governor's first state, on return the first one after it: a
// six-state type entered with 40 takes 40 to 45 and leaves 46. Derived values come first because
// the type's equations may read them.
void init(const GovModel& g, int slot, int& arg) {
  REGV_REC& r = make_current(REGV(slot));
  const MAQ_REC& m = MAQ[slot];
  current_slot = slot;
  r.FirstState = REGV_CUR_FIRST = arg;
  if (g.derive != nullptr) g.derive(r);
  g.init(r, arg, m.Pm * m.Scale);
  arg += r.NStates;
}

void plot(const GovModel& g, int mode, int slot, int& arg) {
  const int k = nchannels(g);
  switch (mode) {
    case DYN_MODE_PLOT_LIST: arg = DYN_NAMES_PLOT_LIST(g.keyword, g.plot_names); break;
    case DYN_MODE_PLOT_TITLE: DYN_NAMES_PLOT_TITLE(g.plot_names, arg); break;
    case DYN_MODE_PLOT_VALUE: {
      const REGV_REC& r = make_current(REGV(slot));
      const MAQ_REC& m = MAQ[slot];
      // A machine out of service or a channel outside 1..k still stores a value, 0.0, and the
      // type's plot_value is not called.
      const bool on = IS_TRUE(m.InService) && arg >= 1 && arg <= k;
      TREND_PUT_VALUE(on ? g.plot_value(r, r.FirstState, arg, m.Pm) : 0.0);
      break;
    }
    default: break;
  }
}

}  // namespace

const GovModel* GOV_MODEL_OF(int type) { return type >= 1 && type <= REGV_TYPE_COUNT ? kTypes[type] : nullptr; }

std::string_view GOV_KEYWORD(int type) { return type >= 1 && type <= REGV_TYPE_COUNT ? kKeywords[type] : ""; }

// The offsets follow the order of the plot names from channel 3 on: with states {2, 0}, channel 3
// shows first + 2, channel 4 shows first + 0 and channel 5 gives 0.
double GOV_PLOT_REF_PM_STATES(const REGV_REC& r, int first, int k, double pm, std::initializer_list<int> states) {
  if (k == 1) return r.Ref;
  if (k == 2) return pm;
  if (k < 3 || k > 2 + static_cast<int>(states.size())) return 0.0;
  return TDS_YN()[first + states.begin()[k - 3]];
}

void GOV_MODEL_RUN(const GovModel& g, int mode, int slot_or_type, int& arg) {
  if (mode == DYN_MODE_READ) {
    read(g, slot_or_type, arg);
    return;
  }
  const int slot = slot_or_type;
  // A slot out of range is ignored without a message or a status, and arg is left as it was.
  if (slot < 1 || slot > MACH_CAPACITY) return;
  current_slot = slot;
  switch (mode) {
    case DYN_MODE_EDIT_PARSE: reparse(g, slot); break;
    case DYN_MODE_WRITE:
    case DYN_MODE_EDIT_FORMAT: write(g, mode, slot, arg); break;
    case DYN_MODE_JACOBIAN: {
      REGV_REC& r = make_current(REGV(slot));
      // The machine's speed is the variable just before its angle, hence AnglePos - 1; the
      // Jacobian uses it as a column, the residual as an index into the state values.
      g.jacobian(r, r.FirstState, MAQ[slot].AnglePos - 1);
      break;
    }
    case DYN_MODE_INIT: init(g, slot, arg); break;
    case DYN_MODE_RESIDUAL: {
      REGV_REC& r = make_current(REGV(slot));
      g.residual(r, r.FirstState, TDS_YN()[MAQ[slot].AnglePos - 1]);
      break;
    }
    case DYN_MODE_LIMITS:
      if (g.discrete != nullptr) {
        REGV_REC& r = make_current(REGV(slot));
        g.discrete(r, r.FirstState, arg);
      }
      break;
    case DYN_MODE_PLOT_TITLE:
    case DYN_MODE_PLOT_VALUE:
    case DYN_MODE_PLOT_LIST: plot(g, mode, slot, arg); break;
    default: break;
  }
}

// The governor works on its machine's base and Pm is kept on the system base, so the output and
// its partials are divided by the ratio. With Scale = 2, Pm = 0.5 starts the governor at p0 = 1.0,
// and mode 7 returns 1.0 / 2 = 0.5. The type must supply output and output_entries, which are
// called without a null test.
void GOV_MODEL_LINEAR(const GovModel& g, int mode, int slot, double& value) {
  if (slot < 1 || slot > MACH_CAPACITY) return;
  REGV_REC& r = make_current(REGV(slot));
  MAQ_REC& m = MAQ[slot];
  current_slot = slot;
  const double ratio = m.Scale != 0.0 ? m.Scale : 1.0;
  if (mode == DYN_MODE_COMPANION) {
    g.output_entries(r, r.FirstState, value / ratio);
  } else if (mode == 7) {
    m.Pm = g.output(r, r.FirstState) / ratio;
  } else if (mode == 61 && g.lp_entries != nullptr) {
    // The low-pressure machine's row, on the governor machine's base.
    g.lp_entries(r, r.FirstState, value / ratio);
  } else if (mode == 71 && g.lp_output != nullptr) {
    // The result goes to the current machine, not to the governor's slot, although the ratio is
    // still that of the governor's machine.
    MACH_CURRENT().Pm = g.lp_output(r, r.FirstState) / ratio;
  }
}

int GOV_SLOT() { return current_slot; }

// Without a valid slot this gives 1.0, the rated speed in per unit.
double GOV_SPEED() {
  if (current_slot < 1 || current_slot > MACH_CAPACITY) return 1.0;
  return TDS_YN()[MAQ[current_slot].AnglePos - 1];
}

double GOV_RATIO() {
  if (current_slot < 1 || current_slot > MACH_CAPACITY) return 1.0;
  const double s = MAQ[current_slot].Scale;
  return s != 0.0 ? s : 1.0;
}

// WorkPower is not indexed by slot, so it has to hold this governor's machine when a type's
// equations ask for it.
double GOV_PE() { return MACH_WORK.WorkPower * GOV_RATIO(); }

void GOV_PE_ENTRIES() {
  // r times the machine's air-gap power written with its stator equations
  // (flux and current columns), as the machine's own speed row holds it.
  MACH_PE_JAC_ENTRIES(-GOV_RATIO());
}

// Both limits are tested even if the first fails, and zero is refused for either. The detail flag
// silences only the message; the status is set regardless.
void GOV_CHECK_LIMIT_SIGNS(std::string_view tag, const EXTNUM& bus, std::string_view lower_name, double lower,
                           std::string_view upper_name, double upper) {
  const std::string t = trimmed_tag(tag);
  if (lower >= 0.0) {
    if (detail()) {
      MSG_FORMAT_LINE("('Error(',A,'): Invalid ',A,' at bus ',A9)", {t, std::string(lower_name), EXTNUM_TO_TEXT(bus)});
    }
    DYN_STATUS = status::INVALID_ITEM;
  }
  if (upper <= 0.0) {
    if (detail()) {
      MSG_FORMAT_LINE("('Error(',A,'): Invalid ',A,' at bus ',A9)", {t, std::string(upper_name), EXTNUM_TO_TEXT(bus)});
    }
    DYN_STATUS = status::INVALID_ITEM;
  }
}

// The start is not broken off here: the caller gets true and has to go on with a harmless
// substitute, as GOV16 does by dividing by 1.0 when K1 is 0. The message does not depend on the
// detail flag.
bool GOV_INIT_REFUSED(std::string_view tag, bool refused, std::string_view why) {
  if (!refused) return false;
  const EXTNUM bus = current_slot >= 1 && current_slot <= MACH_CAPACITY ? MAQ[current_slot].Bus : EXTNUM{};
  MSG_FORMAT_LINE("('Error(',A,'): ',A,' at Bus ',A9,'. Governor cannot be initialised')",
                  {trimmed_tag(tag), std::string(why), EXTNUM_TO_TEXT(bus)});
  DYN_STATUS = status::MODEL_INIT_FAILED;
  return true;
}

}  // namespace kelvora
