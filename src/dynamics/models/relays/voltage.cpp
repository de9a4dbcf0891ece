// Bus voltage relays: PROT12 and the named D60-27/59, IAV-27/59 and
// REL511-27/59. A setting below 1 pu makes an under-voltage element, above
// 1 pu an over-voltage one; definite time with a reset delay, or (named
// relays) inverse time. They only raise their tripped flag.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Slots of the record's R array, shared by all four models. D to TBRK, VP and K come from the
// input line, and init derives VW. TIMER, RTIMER and INTEG run during the steps, while SAVED and
// SAVEDR keep the timer values that a trip or reset clears.
enum : int { D, TRELAY, TRESET, TBRK, SAVED, SAVEDR, INTEG, TIMER, RTIMER, VP, K, VW };
enum : int { KIND, SHOWN2, SHOWN3 };

enum class Vr { PROT12, D60, IAV, REL511 };

// What sets one model apart: the shared routines take this and branch on kind. The headings follow
// the order of the input fields; labels holds the model name first, then one label per plot
// channel.
struct VrModel {
  Vr kind;
  int type;
  const char* tag;
  const char* keyword;
  std::span<const char* const> headings;
  std::span<const char* const> labels;
};

constexpr const char* kProt12Headings[] = {"ID", "Bus Volt", "Vp", "D", "Trelay", "Treset", "Tbreaker"};
constexpr const char* kD60Headings[] = {"ID", "Bus Volt", "Vp", "Type", "D", "Trelay", "Treset", "Tbreaker"};
constexpr const char* kIavHeadings[] = {"ID", "Bus Volt", "Vp(kV)", "Type", "D", "Trelay", "Treset", "Tbreaker", "PPT"};
constexpr const char* kRelHeadings[] = {"ID", "Bus Volt", "Vp", "Type", "k", "Tdelay", "Trelay", "Treset", "Tbreaker"};
constexpr const char* kProt12Labels[] = {"PROT12", "R194 |V|", "R194 Tm", "R194 Tr"};
constexpr const char* kD60Labels[] = {"D60-27/59", "|V| D60-27/5", "Tm D60-27/59", "Tr D60-27/59", "Tp D60-27/59"};
constexpr const char* kIavLabels[] = {"IAV-27/59", "|V| IAV-27/5", "Tm IAV-27/59", "Tr IAV-27/59", "Tp IAV-27/59"};
constexpr const char* kRelLabels[] = {"REL511-27/59", "|V| REL511-2", "Tm REL511-27", "Tr REL511-27", "Tp REL511-27"};

constexpr VrModel kProt12{Vr::PROT12, 112, "PROT12", "PROT12", kProt12Headings, kProt12Labels};
constexpr VrModel kD60{Vr::D60, 152, "D60-27/59", "D6027", kD60Headings, kD60Labels};
constexpr VrModel kIav{Vr::IAV, 158, "IAV-27/59", "IAV27", kIavHeadings, kIavLabels};
constexpr VrModel kRel{Vr::REL511, 159, "REL511-27/59", "REL51127", kRelHeadings, kRelLabels};

// Fills the staged record from the edit line. Only in read mode is a new line fetched first;
// otherwise the line is parsed as it stands. The targets must keep the order of the fields on the
// line, which is also the order format_record writes.
bool read_record(const VrModel& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = m.type;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1;
  std::int32_t number = 0;
  bool ok = false;
  switch (m.kind) {
    case Vr::PROT12: {
      const rt::Target t[] = {rt::Target::of(number),   rt::Target::of(b1),          rt::Target::of(r.R[VP]),
                              rt::Target::of(r.R[D]),   rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TRESET]),
                              rt::Target::of(r.R[TBRK])};
      ok = parse(line, t, number, m.tag);
      break;
    }
    case Vr::D60: {
      const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),       rt::Target::of(r.R[VP]),
                              rt::Target::of(r.I[KIND]),   rt::Target::of(r.R[D]),   rt::Target::of(r.R[TRELAY]),
                              rt::Target::of(r.R[TRESET]), rt::Target::of(r.R[TBRK])};
      ok = parse(line, t, number, m.tag);
      break;
    }
    case Vr::IAV: {
      const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),        rt::Target::of(r.R[VP]),
                              rt::Target::of(r.I[KIND]),   rt::Target::of(r.R[D]),    rt::Target::of(r.R[TRELAY]),
                              rt::Target::of(r.R[TRESET]), rt::Target::of(r.R[TBRK]), rt::Target::of(r.R[K])};
      ok = parse(line, t, number, m.tag);
      break;
    }
    // Here K comes before D, whereas IAV has K as its last field.
    case Vr::REL511: {
      const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),          rt::Target::of(r.R[VP]),
                              rt::Target::of(r.I[KIND]),   rt::Target::of(r.R[K]),      rt::Target::of(r.R[D]),
                              rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TRESET]), rt::Target::of(r.R[TBRK])};
      ok = parse(line, t, number, m.tag);
      break;
    }
  }
  if (!ok) return false;
  r.number = number;
  r.bus1 = bus_of(b1);
  // A record without a name gets the first six characters of the tag, for example "REL511" from
  // "REL511-27/59".
  if (r.name.blank()) r.name = std::string_view(m.tag).substr(0, 6);
  bus_exists(r.bus1, m.tag);
  nonneg(r.R[D], m.tag, "Tp", number);
  nonneg(r.R[TRELAY], m.tag, "Trelay", number);
  nonneg(r.R[TRESET], m.tag, "Treset", number);
  nonneg(r.R[TBRK], m.tag, "Tbreaker", number);
  // Any other value would be taken for inverse time by step_logic, which tests only for 0, so the
  // record is refused.
  if (m.kind != Vr::PROT12 && r.I[KIND] != 0 && r.I[KIND] != 1) {
    MSG_LINE(
        "Error(" + std::string(m.tag) +
        "): Definicao incorreta da caracteristica de tempo inverso para protecao numero:" + rt::FMT_FIT("(I3)", number));
    return false;
  }
  // A negative setting is raised to 0 with a warning and the record is kept. At 0 the strict
  // under-voltage tests of the named relays cannot hold for a voltage magnitude, so their curves
  // never divide by a zero setting.
  if (r.R[VP] < 0.0) {
    r.R[VP] = 0.0;
    MSG_LINE("Warning(" + std::string(m.tag) + "): Voltage < 0 para protecao numero:" + rt::FMT_FIT("(I3)", number));
  }
  return true;
}

// Writes the record back to the edit line in the field order read_record parses; a field added to
// one must be added to the other at the same place.
int format_record(const VrModel& m, const PROT_REC& r) {
  std::string s = integer(r.number) + bus(r.bus1) + real(r.R[VP]);
  switch (m.kind) {
    case Vr::PROT12:
      s += real(r.R[D]) + real(r.R[TRELAY]) + real(r.R[TRESET]) + real(r.R[TBRK]);
      break;
    case Vr::D60:
      s += integer(r.I[KIND]) + real(r.R[D]) + real(r.R[TRELAY]) + real(r.R[TRESET]) + real(r.R[TBRK]);
      break;
    case Vr::IAV:
      s += integer(r.I[KIND]) + real(r.R[D]) + real(r.R[TRELAY]) + real(r.R[TRESET]) + real(r.R[TBRK]) + real(r.R[K]);
      break;
    case Vr::REL511:
      s += integer(r.I[KIND]) + real(r.R[K]) + real(r.R[D]) + real(r.R[TRELAY]) + real(r.R[TRESET]) + real(r.R[TBRK]);
      break;
  }
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(m.headings);
  return 0;
}

// The trip routine shared by the four models: trips once the timer has
// passed the delay.
bool trip(const VrModel& m, PROT_REC& r, double delay) {
  // The comparison is strict: a timer equal to the delay does not trip yet, and a delay of 0 trips
  // on the first step that counts.
  if (!(r.R[TIMER] > delay)) return false;
  // The timers are saved before they are cleared, so that latched_sample can still show where they
  // stood.
  r.R[SAVED] = r.R[TIMER];
  r.R[TIMER] = 0.0;
  r.R[SAVEDR] = r.R[RTIMER];
  r.R[RTIMER] = 0.0;
  const double t = time_now(), h = step();
  r.tripped = L_TRUE;
  // The message carries the time at which the breaker has opened, the log the end of this step.
  // With t = 1.00, h = 0.01, Trelay = 0.02 and Tbreaker = 0.05 they are 1.08 and 1.01.
  PROT_TRIP_MESSAGE(t + r.R[TRELAY] + r.R[TBRK] + h, m.tag, r.number);
  PROTLOG_APPEND(r.number, t + h, bus_log_text(r));
  r.I[SHOWN2] = r.I[SHOWN3] = 0;
  return true;
}

// Definite time: the operate timer grows while the voltage is beyond the setting and, once
// started, also while it is back, until it passes D or the reset timer passes Treset. A relay can
// therefore trip after the voltage has returned. With h = 0.5, D = 2 and Treset = 1, a timer at
// 1.5 on return goes to 2.0, then 2.5 and trips; one at 0.5 reaches only 2.0 when the reset timer
// gets to 1.5, and both are cleared.
void definite(const VrModel& m, PROT_REC& r, bool operating, bool returned, double h) {
  if (operating) {
    r.R[RTIMER] = 0.0;
    r.R[TIMER] += h;
    if (trip(m, r, r.R[D])) r.latch = L_TRUE;
    return;
  }
  // A voltage neither operating nor returned, as when a named relay sits exactly on its setting,
  // leaves both timers frozen.
  if (r.R[TIMER] == 0.0 || !returned) return;
  // The operate timer keeps counting through the reset delay.
  const double timer = r.R[TIMER] + h, reset = r.R[RTIMER] + h;
  // The trip is tested before the reset, so it wins when both delays run out in the same step.
  if (timer > r.R[D]) {
    r.R[TIMER] = timer;
    r.R[RTIMER] = 0.0;
    if (trip(m, r, r.R[D])) r.latch = L_TRUE;
  } else if (reset > r.R[TRESET]) {
    r.R[SAVED] = timer;
    r.R[SAVEDR] = reset;
    r.R[TIMER] = 0.0;
    r.R[RTIMER] = 0.0;
  } else {
    r.R[TIMER] = timer;
    r.R[RTIMER] = r.R[SAVEDR] = reset;
  }
}

// Inverse time: T is the operating time at the present voltage, and INTEG sums the share of it
// that each step uses up, so a varying voltage is followed. There is no reset delay: one step
// outside the operating range clears the sum.
void inverse(const VrModel& m, PROT_REC& r, double V, double h) {
  const double vw = r.R[VW];
  bool operating = false;
  double T = 0.0;
  switch (m.kind) {
    case Vr::D60:
      operating = vw < 1.0 && V < vw;
      // The strict test keeps the divisor above zero. With D = 2, a setting of 0.8 and V = 0.4, T
      // is 2 / (1 - 0.5) = 4; at V = 0 it falls to D itself.
      if (operating) T = r.R[D] / (1.0 - V / vw);
      break;
    case Vr::IAV:
      if (vw < 1.0 && V < vw) {
        operating = true;
        T = r.R[D] / (1.0 - V / vw);
      } else if (vw > 1.0 && V > vw) {
        // The mirror of the under-voltage curve, so that the time is positive.
        operating = true;
        T = r.R[D] / (V / vw - 1.0);
      }
      break;
    case Vr::REL511:
      operating = vw > 1.0 && V > vw;
      // With K = 0.1, a setting of 1.2 and V = 1.8, T is 1.35 / 0.5 = 2.7.
      if (operating) T = 13.5 * r.R[K] / (V / vw - 1.0);
      break;
    case Vr::PROT12:
      break;
  }
  if (!operating) {
    r.R[INTEG] = 0.0;
    r.R[TIMER] = 0.0;
    return;
  }
  r.R[INTEG] += inverse_time_share(h, T);
  r.R[TIMER] += h;
  // The sum decides the trip; the delay of 0 passes because TIMER has just grown by h. INTEG is
  // not cleared, so channel 4 holds its final value.
  if (r.R[INTEG] >= 1.0 && trip(m, r, 0.0)) r.latch = L_TRUE;
}

void step_logic(const VrModel& m, PROT_REC& r, int& /*answer*/) {
  // A latched relay stays idle until init clears the latch, so it trips once per run. A relay
  // whose bus was not found is skipped too.
  if (IS_TRUE(r.latch) || r.bus_index < 1) return;
  const double h = step(), V = bus_voltage(r), vw = r.R[VW];
  bool operating = false, returned = false;
  // PROT12 operates on equality and counts a setting of exactly 1 as under-voltage. The named
  // relays need a strict excess, and at exactly 1 neither flag is set.
  if (m.kind == Vr::PROT12) {
    operating = vw <= 1.0 ? V <= vw : V >= vw;
    returned = vw <= 1.0 ? V > vw : V < vw;
  } else if (vw < 1.0) {
    operating = V < vw;
    returned = V > vw;
  } else if (vw > 1.0) {
    operating = V > vw;
    returned = V < vw;
  }
  if (m.kind == Vr::PROT12 || r.I[KIND] == 0) {
    definite(m, r, operating, returned, h);
  } else {
    inverse(m, r, V, h);
  }
}

// Brings the setting to the scale of the bus voltage. An IAV setting of 92 with K = 115000 gives
// 92 / 115 = 0.8; a REL511 setting of 80 gives 0.8.
double working_setting(const VrModel& m, const PROT_REC& r) {
  switch (m.kind) {
    case Vr::IAV:
      return r.R[VP] / (r.R[K] / 1000.0);
    case Vr::REL511:
      return r.R[VP] / 100.0;
    default:
      return r.R[VP];
  }
}

// Must run before the first step: it clears the state of an earlier run and sets bus_index and VW,
// which step_logic relies on.
void init(const VrModel& m, PROT_REC& r) {
  r.R[TIMER] = r.R[RTIMER] = r.R[INTEG] = r.R[SAVED] = r.R[SAVEDR] = 0.0;
  r.I[SHOWN2] = r.I[SHOWN3] = 0;
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  r.R[VW] = working_setting(m, r);
}

// The first sample after the trip shows where a timer stood.
double latched_sample(PROT_REC& r, int shown, double saved, double now) {
  // Reading changes the record: after a trip with the timer at 2.5, the first sample gives 2.5 and
  // later ones the cleared 0. Each channel has its own flag, so reading one does not use up the
  // other's sample.
  const bool latched = IS_TRUE(r.latch);
  const double v = latched && r.I[shown] == 0 ? saved : now;
  if (latched) r.I[shown] = 1;
  return v;
}

double value(const VrModel& m, PROT_REC& r, int n) {
  // The first label is the model name, which leaves three channels for PROT12 and four for the
  // named relays; only the latter show INTEG.
  const int channels = static_cast<int>(m.labels.size()) - 1;
  switch (n) {
    case 1:
      return bus_voltage(r);
    case 2:
      return latched_sample(r, SHOWN2, r.R[SAVED], r.R[TIMER]);
    case 3:
      return latched_sample(r, SHOWN3, r.R[SAVEDR], r.R[RTIMER]);
    case 4:
      return channels == 4 ? r.R[INTEG] : 0.0;
    default:
      return 0.0;
  }
}

constexpr RelayOps<VrModel> kOps{read_record, format_record, init, step_logic, value};

}  // namespace

// The entry points differ only in the model table they hand to serve; the operations are common.
void PROT12_MODEL(int mode, int k, int& answer) { serve(kProt12, kOps, mode, k, answer); }
void D60_27_59_MODEL(int mode, int k, int& answer) { serve(kD60, kOps, mode, k, answer); }
void IAV_27_59_MODEL(int mode, int k, int& answer) { serve(kIav, kOps, mode, k, answer); }
void REL511_27_59_MODEL(int mode, int k, int& answer) { serve(kRel, kOps, mode, k, answer); }

}  // namespace kelvora
