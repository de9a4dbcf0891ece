// Relays on a bus's frequency: the volts-per-hertz relay STV24, the
// two-stage over-frequency generator tripping PROT08 and the frequency
// window relays PROT14 and 7SA681.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"

namespace kelvora {

namespace {

using namespace protdetail;

std::string i3(int v) { return rt::FMT_FIT("(I3)", v); }

// ---------------------------------------------------------------- STV24

namespace stv {

enum : int { TDELAY, TRELAY, TBRK, TIMER, F, TAP, PTP, STP, PTC, STC };
constexpr const char* kTag = "STV24";
constexpr const char* kHeadings[] = {"ID", "Bus", "TapVHZ", "Tdelay", "Trelay", "Tbreaker", "PTP", "STP", "PTC", "STC"};
constexpr const char* kLabels[] = {"STV24", "VHZ STV24", "TIMER STV24"};

// Stages one relay from its line. Unlike PROT08 and the window relays, this one limits the relay
// number to below 1000 here.
bool read(int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 164;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, "Protecao")) return false;
  FText<9> b1;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),          rt::Target::of(r.R[TAP]),
                          rt::Target::of(r.R[TDELAY]), rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK]),
                          rt::Target::of(r.R[PTP]),    rt::Target::of(r.R[STP]),    rt::Target::of(r.R[PTC]),
                          rt::Target::of(r.R[STC])};
  if (!parse(line, t, number, "Protecao")) return false;
  r.number = number;
  r.bus1 = bus_of(b1);
  if (r.name.blank()) r.name = kTag;
  if (number >= 1000) {
    // The status is raised whether or not the message is printed; detail() governs the text alone.
    raise(status::INVALID_ITEM);
    if (detail()) MSG_LINE("Error(STV24): Protection system number (" + rt::FMT_FIT("(I4)", number) + ") not supported.");
    return false;
  }
  if (!bus_exists(r.bus1, kTag)) return false;
  nonneg(r.R[TDELAY], kTag, "Tdelay", number);
  nonneg(r.R[TRELAY], kTag, "Trelay", number);
  nonneg(r.R[TBRK], kTag, "Tbreaker", number);
  return true;
}

double ratio(const PROT_REC& r) { return bus_voltage(r) * r.R[STP] / (60.0 * r.R[F]); }

struct Model {
  const char* keyword;
  std::span<const char* const> labels;
};
constexpr Model kModel{"STV24", kLabels};

bool read_line_of(const Model&, int mode) { return read(mode); }

int format(const Model&, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, integer(r.number) + bus(r.bus1) + real(r.R[TAP]) + real(r.R[TDELAY]) + real(r.R[TRELAY]) +
                                  real(r.R[TBRK]) + real(r.R[PTP]) + real(r.R[STP]) + real(r.R[PTC]) + real(r.R[STC]));
  headings(kHeadings);
  return 0;
}

void init(const Model&, PROT_REC& r) {
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  // Starts at nominal so that ratio() has a non-zero divisor if a channel is read before the first
  // step.
  r.R[F] = 1.0;
  r.R[TIMER] = 0.0;
}

// Times how long the ratio stays above TAP without a break; one step at or below it starts the
// count again. With h = 0.02 and Tdelay = 0.05 the third step in a row trips, at 0.06.
void step_logic(const Model&, PROT_REC& r, int& /*answer*/) {
  if (r.bus_index < 1) return;
  // Must come before ratio(), which takes the frequency from the record and would otherwise use
  // the previous step's.
  r.R[F] = bus_frequency(r);
  const double h = step();
  if (ratio(r) <= r.R[TAP]) {
    r.R[TIMER] = 0.0;
    return;
  }
  r.R[TIMER] += h;
  // No latch: the timer goes on after the trip; the flag keeps it to one.
  if (!IS_TRUE(r.tripped) && r.R[TIMER] > r.R[TDELAY]) {
    const double t = time_now();
    r.tripped = L_TRUE;
    // The trip is reported and logged, but no event is queued here, in contrast to PROT08. Trelay
    // and Tbreaker only shift the time given in the message.
    PROT_TRIP_MESSAGE(t + h + r.R[TRELAY] + r.R[TBRK], kTag, r.number);
    PROTLOG_APPEND(r.number, t, bus_log_text(r));
  }
}

double value(const Model&, PROT_REC& r, int n) {
  // A relay whose bus was not found has no voltage to show, so the ratio channel reads 0.
  if (n == 1) return r.bus_index >= 1 ? ratio(r) : 0.0;
  return n == 2 ? r.R[TIMER] : 0.0;
}

constexpr RelayOps<Model> kOps{read_line_of, format, init, step_logic, value};

}  // namespace stv

// ---------------------------------------------------------------- PROT08

namespace p08 {

enum : int { FREF1, FREF2, TD1, TD2, TBRK, TIMER1, TIMER2 };
enum : int { N1, N2, GROUP, DONE1, DONE2 };
constexpr const char* kTag = "PROT08";
constexpr const char* kHeadings[] = {"ID",  "Bus Freq", "Bus Gen", "Grupo",   "Fref1",  "Fref2",
                                     "TD1", "TD2",      "TBrk",    "Nunits1", "Nunits2"};
constexpr const char* kLabels[] = {"PROT08", "Freq", "Trip1", "Trip2"};

// Two buses are read: bus1 supplies the frequency and bus2 carries the generator to be shed. They
// may differ, so each is checked on its own.
bool read(int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = 108;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, kTag)) return false;
  FText<9> b1, b2;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number),     rt::Target::of(b1),         rt::Target::of(b2),
                          rt::Target::of(r.I[GROUP]), rt::Target::of(r.R[FREF1]), rt::Target::of(r.R[FREF2]),
                          rt::Target::of(r.R[TD1]),   rt::Target::of(r.R[TD2]),   rt::Target::of(r.R[TBRK]),
                          rt::Target::of(r.I[N1]),    rt::Target::of(r.I[N2])};
  if (!parse(line, t, number, kTag)) return false;
  r.number = number;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  if (r.name.blank()) r.name = kTag;
  if (!bus_exists(r.bus1, kTag) || !bus_exists(r.bus2, kTag)) return false;
  int entry = 0;
  // The generator is looked up by bus2 and group now, so a relay with nothing to shed is refused
  // at input rather than at its trip.
  if (!DIN_FIND_ON_BUS(r.bus2, DYN_CAT_SGEN, r.I[GROUP], entry)) {
    MSG_LINE("Error(PROT08): Gerador nao encontrado para protecao numero:" + i3(number));
    return false;
  }
  // Both stages can operate in one run, so their sum has to fit: with 4 units, N1 = 2 and N2 = 3
  // are refused although each would fit alone.
  if (GEN_UNIT_COUNT(BUS_FIND_INDEX(r.bus2)) < r.I[N1] + r.I[N2]) {
    MSG_LINE("Error(PROT08): Corte maior que unidades disponiveis para protecao numero:" + i3(number));
    return false;
  }
  // Out-of-range settings only warn and are kept as entered. The thresholds stay in hertz, with 60
  // and 66 themselves accepted; the step logic converts the bus frequency instead.
  if (r.R[FREF1] < 60.0 || r.R[FREF1] > 66.0)
    MSG_LINE("Warning(PROT08): Fref1 fora da faixa para protecao numero:" + i3(number));
  if (r.R[FREF2] < 60.0 || r.R[FREF2] > 66.0)
    MSG_LINE("Warning(PROT08): Fref2 fora da faixa para protecao numero:" + i3(number));
  // A negative delay is kept as well, and makes the stage operate on the first step above its
  // threshold.
  if (r.R[TD1] < 0.0) MSG_LINE("Warning(PROT08): TD1 < 0 para protecao numero:" + i3(number));
  if (r.R[TD2] < 0.0) MSG_LINE("Warning(PROT08): TD2 < 0 para protecao numero:" + i3(number));
  r.R[TBRK] = std::max(r.R[TBRK], 0.0);
  return true;
}

// The trip log's text names the relay whole, as its messages do.
std::string log_text(int number) { return "PRT08:" + rt::FMT_FIT("(I4)", number); }

// Runs one stage on its own timer, threshold and done flag, so neither stage waits for the other.
// A frequency at or below the threshold clears the timer. Reaching the delay is enough: with h =
// 0.04 and TD1 = 0.1 the third step sheds, at 0.12.
void stage(PROT_REC& r, int which, double f, double t, double h) {
  const int done = which == 1 ? DONE1 : DONE2;
  if (IS_TRUE(r.I[done])) return;
  double& timer = r.R[which == 1 ? TIMER1 : TIMER2];
  if (f <= r.R[which == 1 ? FREF1 : FREF2]) {
    timer = 0.0;
    return;
  }
  timer += h;
  if (timer < r.R[which == 1 ? TD1 : TD2]) return;
  r.I[done] = L_TRUE;
  // The relay as a whole counts as tripped only with stage 2. Stage 1 can still operate
  // afterwards, because the step logic looks at the done flags and not at this one.
  if (which == 2) r.tripped = L_TRUE;
  // The message and the log carry the end of the step, while the shedding waits for the breaker.
  // With t = 2.0, h = 0.01 and TBrk = 0.08, stage 1 sheds at 2.09 and stage 2 at 2.026.
  PROT_TRIP_MESSAGE(t + h, kTag, r.number);
  // Stage 2 always takes a fixed breaker time.
  const double at = which == 1 ? t + r.R[TBRK] + h : t + 0.016 + h;
  // The number of units to shed travels in the event's second identifier, the generator group in
  // the first.
  TDS_EVENT_ADD(EVENT_TYPE_GEN_SHED, r.bus2, EXTNUM{r.I[GROUP], 0}, ID2_FROM_INT(r.I[which == 1 ? N1 : N2]), 0.0, 0.0,
                at, 0.0);
  PROTLOG_APPEND(r.number, t + h, log_text(r.number));
}

struct Model {
  const char* keyword;
  std::span<const char* const> labels;
};
constexpr Model kModel{"PROT08", kLabels};

bool read_line_of(const Model&, int mode) { return read(mode); }

int format(const Model&, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, integer(r.number) + bus(r.bus1) + bus(r.bus2) + integer(r.I[GROUP]) + real(r.R[FREF1]) +
                                  real(r.R[FREF2]) + real(r.R[TD1]) + real(r.R[TD2]) + real(r.R[TBRK]) +
                                  integer(r.I[N1]) + integer(r.I[N2]));
  headings(kHeadings);
  return 0;
}

void init(const Model&, PROT_REC& r) {
  r.R[TIMER1] = r.R[TIMER2] = 0.0;
  // The done flags must be cleared along with the timers, or a stage that operated in one run
  // would stay silent in the next.
  r.I[DONE1] = r.I[DONE2] = L_FALSE;
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
}

void step_logic(const Model&, PROT_REC& r, int& /*answer*/) {
  if (r.bus_index < 1) return;
  // The bus frequency is per unit; the thresholds are in hertz.
  const double f = 60.0 * bus_frequency(r), t = time_now(), h = step();
  stage(r, 1, f, t, h);
  stage(r, 2, f, t, h);
}

double value(const Model&, PROT_REC& r, int n) {
  switch (n) {
    case 1:
      return 60.0 * bus_frequency(r);
    case 2:
      // The trip channels step from 0.001 to 1 and stay there, since a done flag is cleared only
      // by init.
      return IS_TRUE(r.I[DONE1]) ? 1.0 : 0.001;
    case 3:
      return IS_TRUE(r.I[DONE2]) ? 1.0 : 0.001;
    default:
      return 0.0;
  }
}

// The curve titles name the relay by its number.
std::string plot_name(const Model&, const PROT_REC& r) { return log_text(r.number); }

// The last entry gives the curve titles; the other tables of this file leave it out.
constexpr RelayOps<Model> kOps{read_line_of, format, init, step_logic, value, plot_name};

}  // namespace p08

// ---------------------------------------------------------------- PROT14 and 7SA681

namespace win {

enum : int { TRELAY, TRESET, TBRK, TDELAY, HOLD, TIMER, RTIMER, F, FPREV, VSUB, F1, F2 };
enum : int { BLOCK };

// One table for each of the two window relays. They share all code, and siemens changes only the
// reset and expiry conditions of the two-threshold form.
struct WinModel {
  bool siemens;  // 7SA681
  int type;
  const char* tag;
  const char* keyword;
  std::span<const char* const> labels;
};

constexpr const char* kHeadings[] = {"ID", "Bus Freq", "F1", "F2", "Tdelay", "Vsub", "Trelay", "Treset", "Tbreaker"};
constexpr const char* kProt14Labels[] = {"PROT14", "R196 Frq", "R196 Tm", "R196 Tr"};
constexpr const char* k7saLabels[] = {"7SA681", "Freq 7SA681", "Tm 7SA681", "Tr 7SA681"};
constexpr WinModel kProt14{false, 114, "PROT14", "PROT14", kProt14Labels};
constexpr WinModel k7sa{true, 151, "7SA681", "7SA681", k7saLabels};

bool read(const WinModel& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = m.type;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1;
  std::int32_t number = 0;
  const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),          rt::Target::of(r.R[F1]),
                          rt::Target::of(r.R[F2]),     rt::Target::of(r.R[TDELAY]), rt::Target::of(r.R[VSUB]),
                          rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TRESET]), rt::Target::of(r.R[TBRK])};
  if (!parse(line, t, number, m.tag)) return false;
  r.number = number;
  r.bus1 = bus_of(b1);
  if (r.name.blank()) r.name = m.tag;
  // Held per unit from here on, so 58.5 Hz becomes 0.975; format multiplies by 60 again.
  r.R[F1] /= 60.0;
  r.R[F2] /= 60.0;
  const double f1 = r.R[F1], f2 = r.R[F2];
  // F2 = 0 selects the single-threshold form and needs no ordering. Otherwise F2 must lie further
  // from nominal than F1 on the same side, as 58.5 with 57 or 61.5 with 63; an F1 of exactly 60
  // takes any F2 that is not negative.
  if (f2 != 0.0) {
    const bool under = 0.0 <= f2 && f2 < f1 && f1 < 1.0;
    const bool nominal = f1 == 1.0 && f2 >= 0.0;
    const bool over = 1.0 < f1 && f1 < f2;
    if (!under && !nominal && !over) {
      MSG_LINE("Error(" + std::string(m.tag) + "): Condicao de frequencia invalida para protecao numero:" + i3(number));
      return false;
    }
  }
  if (!bus_exists(r.bus1, m.tag)) return false;
  nonneg(r.R[TDELAY], m.tag, "Tdelay", number);
  nonneg(r.R[TRELAY], m.tag, "Trelay", number);
  nonneg(r.R[TRESET], m.tag, "Treset", number);
  nonneg(r.R[TBRK], m.tag, "Tbreaker", number);
  return true;
}

// Common end of both forms. The latch stops the timing for the rest of the run, and hold keeps the
// time to be plotted because the timer itself is cleared here. The trip is reported and logged
// without queuing an event.
void trip(const WinModel& m, PROT_REC& r, double hold, double t, double h) {
  r.latch = L_TRUE;
  r.tripped = L_TRUE;
  r.R[HOLD] = hold;
  r.R[TIMER] = 0.0;
  PROT_TRIP_MESSAGE(t + h + r.R[TRELAY] + r.R[TBRK], m.tag, r.number);
  PROTLOG_APPEND(r.number, t + h, r.name.str() + ":" + rt::FMT("('Bus',A9)", {EXTNUM_TO_TEXT(r.bus1)}));
}

// The single-threshold form asks for a shorter step when the frequency
// crossed F1 within the step just solved, so long before its end that the
// relay would time too late: the time since the crossing, interpolated within
// the step, reaches Tdelay + 0.01. Only a crossing within the step is placed
// in it: once the previous point lay beyond F1 too, the extrapolation back to
// F1 would reach before the step and grow as the frequency keeps falling.
// Reads the record only.
bool wants_shorter_step(const PROT_REC& r, double f_prev, double f, double h) {
  const double f1 = r.R[F1];
  // Only the single-threshold form that has not yet tripped ever asks.
  if (IS_TRUE(r.latch) || r.R[F2] != 0.0) return false;
  const bool beyond1 = (f1 < 1.0 && f < f1) || (f1 > 1.0 && f > f1);
  const bool was_beyond = (f1 < 1.0 && f_prev < f1) || (f1 > 1.0 && f_prev > f1);
  if (!beyond1 || was_beyond) return false;
  const double d = f_prev - f;
  // With F1 = 0.975 and a fall from 0.985 to 0.965 in h = 0.04, the crossing lies 0.02 before the
  // step's end. Tdelay = 0 then asks for a shorter step, Tdelay = 0.02 does not.
  const double tc = d > 1e-10 ? (f1 - f) * h / d : 0.0;
  return tc >= r.R[TDELAY] + 0.01;
}

// With F2 = 0 the relay trips once the frequency has been beyond F1 for longer than Tdelay. With
// F2 set, Tdelay is a window instead: F2 must be reached before it runs out, which picks out fast
// changes, and a slow one blocks the relay.
void step_logic(const WinModel& m, PROT_REC& r, int& answer) {
  if (r.bus_index < 1) return;
  const double t = time_now(), h = step();
  // R[F] still holds the previous step's frequency here, so the test has to precede the update
  // below. Returning before any write lets the repeated step start from the same record.
  if (wants_shorter_step(r, r.R[F], bus_frequency(r), h)) {
    // The step will be taken again, shorter: nothing of this one is kept.
    answer = 1;
    return;
  }
  r.R[FPREV] = r.R[F];
  const double f = bus_frequency(r);
  r.R[F] = f;
  const double V = bus_voltage(r);
  const double f1 = r.R[F1], f2 = r.R[F2];
  // The side of nominal on which F1 lies sets the direction. For F1 = 0.975 a frequency of 0.97 is
  // beyond and 0.98 is back; exactly 0.975 is neither, and leaves both timers as they are.
  const bool beyond1 = (f1 < 1.0 && f < f1) || (f1 > 1.0 && f > f1);
  const bool beyond2 = (f1 < 1.0 && f < f2) || (f1 > 1.0 && f > f2);
  const bool back1 = (f1 < 1.0 && f > f1) || (f1 > 1.0 && f < f1);
  const bool rearm = (f1 < 1.0 && f > f1) || (f2 > 1.0 && f < f2);
  double& timer = r.R[TIMER];
  double& reset = r.R[RTIMER];
  if (!IS_TRUE(r.latch)) {
    if (f2 == 0.0) {
      if (beyond1) {
        timer += h;
        if (timer > r.R[TDELAY]) trip(m, r, timer, t, h);
      } else if (timer != 0.0 && back1) {
        // A short return does not lose the time gathered: up to Treset the trip timer keeps
        // running, and past it both timers clear. With h = 0.02 and Treset = 0.05 two steps back
        // are tolerated and the third, at 0.06, clears them. No trip is tested in this branch.
        const double rr = reset + h;
        r.R[HOLD] = rr;
        if (rr <= r.R[TRESET]) {
          reset = rr;
          timer += h;
        } else {
          timer = 0.0;
          reset = 0.0;
        }
      }
    } else {
      if (beyond1 && !IS_TRUE(r.I[BLOCK])) {
        timer += h;
        // With Tdelay = 0.1 and h = 0.02, reaching F2 when the timer shows 0.06 trips, provided
        // the voltage is above Vsub. If both thresholds are passed in the first step, timer equals
        // h and the plotted time is given as 0.
        if (timer < r.R[TDELAY] && beyond2 && V > r.R[VSUB]) trip(m, r, timer == h ? 0.0 : timer, t, h);
      }
      // Tested again because trip() may have set the latch just above; its held time must not be
      // overwritten.
      if (!IS_TRUE(r.latch)) {
        // PROT14 lets the reset run up to and including Tdelay once the frequency is back past F1;
        // 7SA681 stops short of Tdelay and uses the re-arm condition.
        const bool runs = m.siemens ? (timer != 0.0 && timer < r.R[TDELAY] && rearm)
                                    : (timer != 0.0 && timer <= r.R[TDELAY] && back1);
        // For settings that read accepts, the 7SA681 exception can apply only with F1 at 60 Hz and
        // F2 no higher, because an F1 above nominal requires a larger F2.
        const bool expired = timer > r.R[TDELAY] && !(m.siemens && f1 >= 1.0 && f2 <= 1.0);
        if (!expired) {
          if (runs) {
            reset += h;
            r.R[HOLD] = reset;
            if (reset <= r.R[TRESET]) {
              timer += h;
            } else {
              timer = 0.0;
              reset = 0.0;
            }
          }
        } else {
          // The window passed without the second threshold.
          r.R[HOLD] = timer;
          timer = 0.0;
          // The block keeps the window from starting again while the frequency stays beyond F1;
          // otherwise a slow decline could trip in a second window.
          r.I[BLOCK] = L_TRUE;
        }
      }
    }
  }
  // Done after the logic and also when latched, so a window that expires with the frequency
  // already back can set and lift its block in the same step.
  if (IS_TRUE(r.I[BLOCK]) && rearm) r.I[BLOCK] = L_FALSE;
}

int format(const WinModel&, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, integer(r.number) + bus(r.bus1) + real(rt::Value::scaled(r.R[F1], 60.0)) + real(rt::Value::scaled(r.R[F2], 60.0)) +
                                  real(r.R[TDELAY]) + real(r.R[VSUB]) + real(r.R[TRELAY]) + real(r.R[TRESET]) +
                                  real(r.R[TBRK]));
  headings(kHeadings);
  return 0;
}

// The block, the display hold and the previous frequency carry over; the
// first step clear to re-arm lifts a block left from a run before.
void init(const WinModel&, PROT_REC& r) {
  r.R[TIMER] = r.R[RTIMER] = 0.0;
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  // The first step is compared with nominal, so a frequency already beyond F1 then counts as a
  // crossing within that step.
  r.R[F] = 1.0;
}

// Not a pure read: channels 2 and 3 overwrite HOLD, so a held time shows once and the order of
// reading matters. After a trip with HOLD = 0.06, reading channel 2 alone gives 0.06 and then 0.
double value(const WinModel&, PROT_REC& r, int n) {
  double v = 0.0;
  if (n == 1) {
    v = 60.0 * r.R[F];
  } else if (n == 2) {
    if (IS_TRUE(r.latch) || IS_TRUE(r.I[BLOCK])) {
      v = r.R[HOLD];
      r.R[HOLD] = r.R[TIMER];
    } else {
      v = r.R[TIMER];
    }
  } else if (n == 3) {
    // While blocked, HOLD may contain the expired window time meant for channel 2, so the reset
    // timer is put in its place first.
    if (IS_TRUE(r.I[BLOCK])) r.R[HOLD] = r.R[RTIMER];
    v = r.R[HOLD];
    r.R[HOLD] = r.R[RTIMER];
  }
  return v;
}

constexpr RelayOps<WinModel> kOps{read, format, init, step_logic, value};

}  // namespace win

}  // namespace

void STV24_MODEL(int mode, int k, int& answer) { serve(stv::kModel, stv::kOps, mode, k, answer); }
void PROT08_MODEL(int mode, int k, int& answer) { serve(p08::kModel, p08::kOps, mode, k, answer); }
void PROT14_MODEL(int mode, int k, int& answer) { serve(win::kProt14, win::kOps, mode, k, answer); }
void RELAY_7SA681_MODEL(int mode, int k, int& answer) { serve(win::k7sa, win::kOps, mode, k, answer); }

// Asks the window relays in service the same question as their step logic, without changing any
// record. It has to run before that logic, which replaces the previous frequency in R[F].
bool PROT_WANTS_SHORTER_STEP() {
  for (int k = 1; k <= PROT_COUNT(); ++k) {
    const PROT_REC& r = PROTC[k];
    if ((r.out_of_service & 1) != 0 || r.bus_index < 1) continue;
    // Other relay types lay out R differently: the slot that is F here holds STP in an STV24
    // record.
    if (r.type != win::kProt14.type && r.type != win::k7sa.type) continue;
    if (win::wants_shorter_step(r, r.R[win::F], bus_frequency(r), step())) return true;
  }
  return false;
}

}  // namespace kelvora
