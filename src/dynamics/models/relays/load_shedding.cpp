// Load shedding in up to four stages: PROT04 by frequency (definite time or
// a frequency-dependent time, supervised by the rate of change) and PROT05
// by voltage. Each stage sheds its share of the location's load as it was
// before the relay shed anything, converted into a share of what is left.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Implements two staged load-shedding relays on one set of functions, with a descriptor choosing
// frequency or voltage behaviour. Settings are parsed into the staged record, whose real and
// integer arrays hold per-stage settings next to run-time timers and flags; the formatter writes
// them back through the same line buffers. A run needs the initialiser first, since it clears the
// timers and finds the bus. Each step then measures the bus, advances the timers of the stages not
// yet tripped, and posts a shedding event when one expires. The plotted channels are derived from
// the same flags, trip times and last frequency deviation.
constexpr int kStages = 4;
// Per-stage blocks of the record (stage i at base + i - 1).
enum : int {
  // Offsets into the record's real array. PROT05 reuses the RESETF and DFDT blocks for its
  // voltages, so code touching them must look at the model's voltage flag first.
  RESETF = 0,  // ResetFrq (PROT05: Vreset)
  DFDT = 4,    // df/dt (PROT05: Vthrs)
  LOAD = 8,    // %Load
  TRESET = 12,
  TBRK = 16,
  STIMER = 20,
  RTIMER = 24,
  TTRIP = 28,
  FPT = 32,  // F1..F4, 4 entries each
  TPT = 48,  // T1..T4
  DEV = 64,  // frequency deviation of the last step
  RATE = 65,
  // Four entries, 66 to 69, so a further block must start at 70 or above.
  TDELAY = 66,  // PROT05 only
};
// Offsets into the separate integer array: RELTYPE fills 0 to 3, the stage count sits at 4 and the
// DONE flags fill 5 to 8.
enum : int { RELTYPE = 0, NST = 4, DONE = 5 };

int at(int base, int i) { return base + i - 1; }
// Point j of the characteristic, then stage i: F2 of stage 3 is 32 + 4 + 2 = 38. The last time
// entry, T4 of stage 4, is 48 + 12 + 3 = 63, just below DEV.
int fpt(int j, int i) { return FPT + 4 * (j - 1) + i - 1; }
int tpt(int j, int i) { return TPT + 4 * (j - 1) + i - 1; }

// Everything that differs between the two relays apart from code branches. The length of
// stage_headings also sets the number of editor columns, 14 for PROT04 and 6 for PROT05.
struct ShedModel {
  bool voltage;  // PROT05
  int type;
  const char* keyword;
  const char* tag;        // "Protec04"
  const char* short_tag;  // "Prote04"
  std::span<const char* const> headings;
  std::span<const char* const> stage_headings;
  std::span<const char* const> labels;
};

constexpr const char* k04Headings[] = {"Bus Frq", "ID", "Name", "N.Stages", "Shd Type", "Number"};
constexpr const char* k05Headings[] = {"Frq Bus", "ID", "Name", "Stages", "Shd Type", "Number"};
// The order must match both the parse targets in read and the fields written by format, as nothing
// else ties a heading to its value.
constexpr const char* k04Stage[] = {"Rel Type", "%Load", "df/dt", "ResetFrq", "Treset", "Tbreaker", "F1",
                                    "T1",       "F2",    "T2",    "F3",       "T3",     "F4",       "T4"};
constexpr const char* k05Stage[] = {"%(Load)", "Vthrs", "Vreset", "Tdelay", "Treset", "Tbreaker"};
// Entry 0 is the type; entries 1 to 3 name the channels that value returns for n = 1 to 3.
constexpr const char* k04Labels[] = {"PROT04", "Armed (%)", "Shed (%)", "Freq(pu)"};
constexpr const char* k05Labels[] = {"PROT05", "ArTrip(%)", "Trip(%)", "Volt(pu)"};

constexpr ShedModel k04{false, 104, "PROT04", "Protec04", "Prote04", k04Headings, k04Stage, k04Labels};
constexpr ShedModel k05{true, 105, "PROT05", "Protec05", "Prote05", k05Headings, k05Stage, k05Labels};

// Fills PROT_STAGED from the text lines. In DYN_MODE_READ the lines come from the file first;
// otherwise the buffers are parsed as they stand. Out-of-range items are reported and mostly
// corrected while reading goes on, whereas an unreadable line or a number outside the relay map
// returns false.
bool read(const ShedModel& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = m.type;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1, b2;
  FText<6> name;
  std::int32_t number = 0, stages = 0, shd = 0;
  const rt::Target t1[] = {rt::Target::of(b1),     rt::Target::of(number), rt::Target::of(name),
                           rt::Target::of(stages), rt::Target::of(shd),    rt::Target::of(b2)};
  const bool line1 = parse(line, t1, number, m.tag, false);
  // The stage lines follow line 1 in the file whatever it holds.
  const int announced = line1 ? std::clamp<int>(stages, 0, DYN_EXTRA_LINES) : 0;
  if (mode == DYN_MODE_READ) {
    // Uses the announced count, not the four stages kept, so that surplus stage lines are consumed
    // too and the next read starts after them.
    for (int i = 1; i <= announced; ++i) {
      if (!read_line(DBF1[static_cast<std::size_t>(i)], m.tag)) return false;
    }
  }
  if (!line1) return false;
  r.number = number;
  r.name = name;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.model_int = shd;
  if (stages > kStages) {
    if (detail()) MSG_LINE("Error(" + std::string(m.tag) + "): Number of stages greater than 4");
    stages = kStages;
    raise(status::INVALID_ITEM);
  }
  // Kept as read: a count below 1 has no stages and is written back as it was.
  r.I[NST] = stages;
  bus_exists(r.bus1, m.tag);
  if (shd < 0 || shd > 3) {
    if (detail()) MSG_LINE("Error(" + std::string(m.tag) + "): Type of shedding not known");
    raise(status::INVALID_ITEM);
  } else if (shd == 3) {
    // The second bus is checked for shedding type 3 alone, though it is stored for the other types
    // as well.
    bus_exists(r.bus2, m.tag);
  }
  for (int i = 1; i <= r.I[NST]; ++i) {
    const std::string& s = DBF1[static_cast<std::size_t>(i)];
    bool ok = false;
    if (!m.voltage) {
      const rt::Target t[] = {
          rt::Target::of(r.I[at(RELTYPE, i)]), rt::Target::of(r.R[at(LOAD, i)]),   rt::Target::of(r.R[at(DFDT, i)]),
          rt::Target::of(r.R[at(RESETF, i)]),  rt::Target::of(r.R[at(TRESET, i)]), rt::Target::of(r.R[at(TBRK, i)]),
          rt::Target::of(r.R[fpt(1, i)]),      rt::Target::of(r.R[tpt(1, i)]),     rt::Target::of(r.R[fpt(2, i)]),
          rt::Target::of(r.R[tpt(2, i)]),      rt::Target::of(r.R[fpt(3, i)]),     rt::Target::of(r.R[tpt(3, i)]),
          rt::Target::of(r.R[fpt(4, i)]),      rt::Target::of(r.R[tpt(4, i)])};
      ok = parse(s, t, number, m.tag, false);
    } else {
      const rt::Target t[] = {rt::Target::of(r.R[at(LOAD, i)]),   rt::Target::of(r.R[at(DFDT, i)]),
                              rt::Target::of(r.R[at(RESETF, i)]), rt::Target::of(r.R[at(TDELAY, i)]),
                              rt::Target::of(r.R[at(TRESET, i)]), rt::Target::of(r.R[at(TBRK, i)])};
      ok = parse(s, t, number, m.tag, true);
    }
    if (!ok) return false;
    if (!m.voltage) {
      // Hz and Hz/s become per unit on 60 Hz: 57 Hz is held as 0.95. format multiplies by 60
      // again, so the two must change together.
      r.R[at(DFDT, i)] /= 60.0;
      for (int j = 1; j <= 4; ++j) r.R[fpt(j, i)] /= 60.0;
      if (r.I[at(RELTYPE, i)] != 0 && r.I[at(RELTYPE, i)] != 1) {
        if (detail())
          MSG_LINE("Error(" + std::string(m.tag) + "): Type of relay unknown for stage in protec " +
                   rt::FMT_FIT("(I5)", number));
        raise(status::INVALID_ITEM);
      }
    }
    if (number > PROT_NUMBER_MAX) {
      if (detail())
        MSG_LINE("Error(" + std::string(m.tag) + "): Protection system number (" + rt::FMT_FIT("(I4)", number) +
                   ") not supported.");
      raise(status::INVALID_ITEM);
    }
    auto clip = [&](int slot) { r.R[slot] = std::max(r.R[slot], 0.0); };
    clip(at(TRESET, i));
    clip(at(TBRK, i));
    if (!m.voltage) {
      for (int j = 1; j <= 4; ++j) clip(tpt(j, i));
      // A limit of at most 0 means that a PROT04 stage can time only while the frequency is
      // falling.
      r.R[at(DFDT, i)] = std::min(r.R[at(DFDT, i)], 0.0);
    } else {
      clip(at(DFDT, i));
      clip(at(RESETF, i));
    }
    if (r.R[at(LOAD, i)] < 0.0) {
      if (detail())
        MSG_LINE(rt::FMT("('Warning(',A,'): Load Fraction(',F7.3,') negative for protec ')",
                         {m.short_tag, r.R[at(LOAD, i)]}) +
                 rt::FMT_FIT("(I5)", number));
      r.R[at(LOAD, i)] = 0.0;
    }
  }
  double sum = 0.0;
  for (int i = 1; i <= r.I[NST]; ++i) sum += r.R[at(LOAD, i)];
  if (sum > 100.0) {
    if (detail())
      MSG_LINE("Warning(" + std::string(m.short_tag) + "): Total load shedding > 100% for protec " +
               rt::FMT_FIT("(I5)", number));
    // Scales in proportion, so loads of 60, 50 and 40 become 40, 33.3 and 26.7. Capping the total
    // at 100 keeps the remaining share in trip_stage from going below zero beyond rounding.
    for (int i = 1; i <= r.I[NST]; ++i) r.R[at(LOAD, i)] *= 100.0 / sum;
  }
  // The number indexes the relay map: a relay outside it is not kept. Each
  // stage has already reported a number above the map; one without a stage
  // to report it, or below the map, is reported here under the same tag.
  if (number < 1 || number > PROT_NUMBER_MAX) {
    if (number < 1 || r.I[NST] < 1) number_ok(number, m.tag);
    return false;
  }
  return true;
}

// Writes the record into DYN_EDIT_LINE and DBF1, the buffers read parses, and sets up the editor's
// headings and table size.
int format(const ShedModel& m, const PROT_REC& r) {
  const std::string f1 =
      m.voltage ? "(1X,A9,1X,I4,1X,A12,1X,I2,1X,I3,1X,A9)" : "(1X,A9,1X,I4,1X,A12,1X,I3,1X,I3,1X,A9)";
  DYN_SET_LINE(DYN_EDIT_LINE,
               rt::FMT_EXACT(f1, {EXTNUM_TO_TEXT(r.bus1), r.number, r.name, r.I[NST], r.model_int, EXTNUM_TO_TEXT(r.bus2)}));
  for (int i = 1; i <= r.I[NST]; ++i) {
    std::string s;
    if (!m.voltage) {
      s = rt::FMT_EXACT("(1X,I4)", {r.I[at(RELTYPE, i)]}) + f11(r.R[at(LOAD, i)]) + f11(rt::Value::scaled(r.R[at(DFDT, i)], 60.0)) +
          f11(r.R[at(RESETF, i)]) + f11(r.R[at(TRESET, i)]) + f11(r.R[at(TBRK, i)]);
      for (int j = 1; j <= 4; ++j) s += f11(rt::Value::scaled(r.R[fpt(j, i)], 60.0)) + f11(r.R[tpt(j, i)]);
    } else {
      s = f11(r.R[at(LOAD, i)]) + f11(r.R[at(DFDT, i)]) + f11(r.R[at(RESETF, i)]) + f11(r.R[at(TDELAY, i)]) +
          f11(r.R[at(TRESET, i)]) + f11(r.R[at(TBRK, i)]);
    }
    DYN_SET_LINE(DBF1[static_cast<std::size_t>(i)], s);
  }
  headings(m.headings);
  const int n = static_cast<int>(m.stage_headings.size());
  for (int j = 1; j <= n; ++j) TITL1[static_cast<std::size_t>(j)] = m.stage_headings[static_cast<std::size_t>(j - 1)];
  // Marks the entry just after the last heading in use.
  TITL1[static_cast<std::size_t>(n + 1)] = "void";
  DYN_EDIT_NF1 = n;
  // The editor's table cannot have fewer than no rows.
  DYN_EDIT_NL1 = std::max(r.I[NST], 0);
  return 1;
}

// The delay of a frequency stage at f from its characteristic.
double stage_delay(const PROT_REC& r, int i, double f) {
  // Type 0 is the definite-time relay: T1 applies at any frequency, and step_logic itself requires
  // the frequency to be below F1.
  if (r.I[at(RELTYPE, i)] == 0) return r.R[tpt(1, i)];
  auto F = [&](int j) { return r.R[fpt(j, i)]; };
  auto T = [&](int j) { return r.R[tpt(j, i)]; };
  // The delay is so long that the stage does not time out in practice. Below F1 it is
  // interpolated: with F1 = 0.98, T1 = 1.0, F2 = 0.96 and T2 = 0.2, a frequency of 0.97 gives 0.6
  // s. The order of the tests also protects the divisions, as a segment is reached only when its
  // upper frequency exceeds its lower one.
  if (f > F(1)) return 1.0e6;
  if (f > F(2)) return T(2) + (T(1) - T(2)) * (f - F(2)) / (F(1) - F(2));
  if (f > F(3)) return T(3) + (T(2) - T(3)) * (f - F(3)) / (F(2) - F(3));
  if (f > F(4)) return T(4) + (T(3) - T(4)) * (f - F(4)) / (F(3) - F(4));
  return T(4);
}

// Marks stage i as done and posts its event. The event acts on the load left at that time, so the
// share is rescaled: with two stages of 20 %, the second leaves c = 0.8 and sheds 20 / 0.8 = 25 %
// of the remainder.
void trip_stage(const ShedModel& m, PROT_REC& r, int i, double t, double h) {
  r.I[at(DONE, i)] = L_TRUE;
  r.R[at(STIMER, i)] = 0.0;
  // The shedding takes effect at the end of the present step plus the breaker time: t = 1.00, h =
  // 0.01 and 0.05 s of breaker time give 1.06.
  const double tt = t + h + r.R[at(TBRK, i)];
  double c = 1.0;
  for (int j = 1; j <= r.I[NST]; ++j) {
    if (j == i || !IS_TRUE(r.I[at(DONE, j)])) continue;
    // A done stage whose breaker opens later has not yet reduced the load at tt, so it is left out
    // of c. At equal times it counts as earlier, which covers stages tripping in the same step
    // with equal breaker times.
    if (tt < r.R[at(TTRIP, j)]) {
      if (!m.voltage || detail())
        MSG_LINE("Warning(" + std::string(m.short_tag) + "): Stages coordination problem for Protection number (" +
                 rt::FMT_FIT("(I4)", r.number));
    } else {
      c -= r.R[at(LOAD, j)] / 100.0;
    }
  }
  r.R[at(TTRIP, i)] = tt;
  // With the earlier stages holding the whole load there is nothing left:
  // the stage sheds all of the rest.
  const double share = c > 1e-12 ? r.R[at(LOAD, i)] / (100.0 * c) : 1.0;
  r.tripped = L_TRUE;
  PROT_TRIP_MESSAGE(tt, m.keyword, r.number);
  TDS_EVENT_ADD(EVENT_TYPE_LOAD_SHED, EXTNUM{r.model_int, 0}, r.bus2, FText<2>("0 "), 100.0 * share, 100.0 * share, tt,
                0.0);
  PROTLOG_APPEND(r.number, t, r.name.str() + ":" + rt::FMT("(A9)", {EXTNUM_TO_TEXT(r.bus1)}));
}

void step_logic(const ShedModel& m, PROT_REC& r, int& /*answer*/) {
  const double t = time_now(), h = step();
  double x = 0.0;  // the frequency, or the voltage
  if (!m.voltage) {
    const double d = r.bus_index >= 1 ? BUS_GET_FREQ(r.bus_index) : 0.0;
    // The rate needs the previous deviation, so DEV is overwritten only afterwards. A zero-length
    // step keeps the last rate instead of dividing by zero.
    if (h != 0.0) r.R[RATE] = (d - r.R[DEV]) / h;
    r.R[DEV] = d;
    x = 1.0 + d;
  } else {
    x = bus_voltage(r);
  }
  // Placed after the measurement so that the frequency channel stays current even for a relay
  // without stages.
  if (r.I[NST] < 1 || r.bus_index < 1) return;
  for (int i = 1; i <= r.I[NST]; ++i) {
    if (IS_TRUE(r.I[at(DONE, i)])) continue;
    double& timer = r.R[at(STIMER, i)];
    double& reset = r.R[at(RTIMER, i)];
    bool timing = false;
    double delay = 0.0;
    if (!m.voltage) {
      // Evaluated anew each step while the timer carries on, so a deepening dip can trip a stage
      // on time it has already accumulated.
      delay = stage_delay(r, i, x);
      timing = x < r.R[fpt(1, i)] && r.R[RATE] < r.R[at(DFDT, i)];
    } else {
      delay = r.R[at(TDELAY, i)];
      timing = x < r.R[at(DFDT, i)];
    }
    if (timing) {
      timer += h;
      reset = 0.0;
      // The comparison is strict, yet a delay of 0 still trips in the first timing step, the timer
      // having just grown by h.
      if (timer > delay) trip_stage(m, r, i, t, h);
    } else if (x > r.R[at(RESETF, i)]) {
      reset += h;
      timer = std::max(timer - h, 0.0);
      if (reset > r.R[at(TRESET, i)]) timer = 0.0;
    }
  }
}

void init(const ShedModel&, PROT_REC& r) {
  for (int i = 1; i <= kStages; ++i) {
    r.R[at(STIMER, i)] = r.R[at(RTIMER, i)] = 0.0;
    r.I[at(DONE, i)] = L_FALSE;
    // A time far beyond the run, standing for a stage that has not tripped; trip_stage replaces
    // it.
    r.R[at(TTRIP, i)] = 1.0e7;
  }
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  r.tripped = r.latch = L_FALSE;
}

// Channel 1 counts stages from their trip decision, channel 2 only once the breaker time has
// passed. Both are negative fractions of the original load: stages of 20 % and 15 % give -0.35.
double value(const ShedModel& m, PROT_REC& r, int n) {
  double v = 0.0;
  if (n == 1 || n == 2) {
    for (int i = 1; i <= r.I[NST]; ++i) {
      if (!IS_TRUE(r.I[at(DONE, i)])) continue;
      if (n == 2 && !(r.R[at(TTRIP, i)] < time_now())) continue;
      v -= r.R[at(LOAD, i)] / 100.0;
    }
  } else if (n == 3) {
    v = m.voltage ? bus_voltage(r) : 1.0 + r.R[DEV];
  }
  return v;
}

// Shared by both relays; the descriptor passed with it in the entry points below selects the
// behaviour.
constexpr RelayOps<ShedModel> kOps{read, format, init, step_logic, value};

}  // namespace

void PROT04_MODEL(int mode, int k, int& answer) { serve(k04, kOps, mode, k, answer); }
void PROT05_MODEL(int mode, int k, int& answer) { serve(k05, kOps, mode, k, answer); }

}  // namespace kelvora
