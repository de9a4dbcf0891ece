// Branch overcurrent relays: PROT13 (definite time, resets below pickup),
// IAC-50/51 and SEL351A-50/51 (definite time that runs on once started, or
// inverse time on their curve families). They open the branch.

#include <cmath>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/checks.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/relay.h"
#include "dynamics/models/trends/trend_store.h"
#include "network/bus/bus.h"

namespace kelvora {

namespace {

using namespace protdetail;

// Record layout.
enum : int { D, TRELAY, TBRK, SAVED, INTEG, TIMER, CUR, IP, TM, PTC, STC, PTP, STP, IPW };
// KIND is 0 for definite time and 1 for inverse time. SHOWN tells whether value has already
// returned the timer reading saved at the trip.
enum : int { NORMA, CURVE, KIND, SHOWN };

enum class Oc { PROT13, IAC, SEL };

// One set of functions serves the three relays. The kind selects the fields, the pickup and the
// timing rule, while the type goes into the record and the tag into messages.
struct OcModel {
  Oc kind;
  int type;
  const char* tag;
  const char* keyword;
  std::span<const char* const> headings;
  std::span<const char* const> labels;
};

constexpr const char* kProt13Headings[] = {"ID", "Bus From", "Bus To", "Circuit", "Ip", "Tdelay", "Trelay", "Tbreaker"};
constexpr const char* kIacHeadings[] = {"ID",           "Bus From", "Bus To",   "Circuit", "Ip",  "D",   "Type", "TDM",
                                        "Type of curv", "Trelay",   "Tbreaker", "PTP",     "STP", "PTC", "STC"};
constexpr const char* kSelHeadings[] = {"ID",    "Bus From",     "Bus To", "Circuit",  "Ip",  "D",   "Type", "TD",
                                        "Norma", "Type of curv", "Trelay", "Tbreaker", "PTP", "STP", "PTC",  "STC"};
// The first label is not counted as a channel: value takes the number of labels less one, which
// gives PROT13 two channels and the other relays three.
constexpr const char* kProt13Labels[] = {"PROT13", "R195 | I |", "R195 Tm"};
constexpr const char* kIacLabels[] = {"IAC-50/51", "|I| IAC-50/5", "Tm IAC-50/51", "Tp IAC-50/51"};
constexpr const char* kSelLabels[] = {"SEL351A-50/5", "|I| SEL351A-", "Tm SEL351A-5", "Tp SEL351A-5"};

constexpr OcModel kProt13{Oc::PROT13, 113, "PROT13", "PROT13", kProt13Headings, kProt13Labels};
constexpr OcModel kIac{Oc::IAC, 153, "IAC-50/51", "IAC51", kIacHeadings, kIacLabels};
constexpr OcModel kSel{Oc::SEL, 166, "SEL351A-50/51", "SEL35151", kSelHeadings, kSelLabels};

// IAC curves: T = TM (A + B/(M-C) + D/(M-C)^2 + E/(M-C)^3).
constexpr double kIacCurves[4][5] = {
    {0.2078, 0.863, 0.8, -0.418, 0.1947},
    {0.004, 0.6379, 0.62, 1.7872, 0.2461},
    {0.09, 0.7955, 0.1, -1.2885, 7.9586},
    {0.0428, 0.0609, 0.62, -0.001, 0.0221},
};

// The operating time of the inverse curve at multiple M; false when the
// curve is not defined (the integral then stays where it is).
bool inverse_time(const OcModel& m, const PROT_REC& r, double M, double& T) {
  // This test comes before the table lookup because the curve number indexes kIacCurves directly.
  const int curve = r.I[CURVE];
  if (curve < 0 || curve > 3) return false;
  const double tm = r.R[TM];
  if (m.kind == Oc::IAC) {
    const double* c = kIacCurves[curve];
    // The offsets in the table are all below 1 and step_logic calls this only above pickup, so x
    // stays positive. For curve 0 at M = 2, x is 1.2 and T is about 0.749 times the multiplier.
    const double x = M - c[2];
    T = tm * (c[0] + c[1] / x + c[3] / (x * x) + c[4] / (x * x * x));
    return true;
  }
  // This is zero at M = 1, so the caller must keep M above 1. At M = 2 it is 3, and curve 0 of the
  // first family gives 0.18 + 5.95 / 3, about 2.163 times the multiplier.
  const double m2 = M * M - 1.0;
  if (r.I[NORMA] == 1) {
    switch (curve) {
      case 0:
        T = tm * (0.18 + 5.95 / m2);
        return true;
      case 1:
        T = tm * (0.0352 + 5.67 / m2);
        return true;
      case 2:
        T = tm * (0.0963 + 3.88 / m2);
        return true;
      default:
        T = tm * (0.00262 + 0.00342 / (std::pow(M, 0.02) - 1.0));
        return true;
    }
  }
  // The second family has no constant term, so its times tend to zero as M grows. Curve 1 at M = 3
  // gives 80 / 8, which is 10 times the multiplier.
  if (r.I[NORMA] == 2) {
    switch (curve) {
      case 0:
        T = tm * (0.14 / (std::pow(M, 0.02) - 1.0));
        return true;
      case 1:
        T = tm * (80.0 / m2);
        return true;
      case 2:
        T = tm * (13.5 / (M - 1.0));
        return true;
      default:
        T = tm * (0.05 / (std::pow(M, 0.04) - 1.0));
        return true;
    }
  }
  return false;
}

// Parses the line with the field list of the relay's kind, then links the branch and checks the
// settings. PROT13 leaves early because it has no curve fields or transformer ratings.
bool read_record(const OcModel& m, int mode) {
  PROT_REC& r = PROT_STAGED;
  r.type = m.type;
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, m.tag)) return false;
  FText<9> b1, b2;
  FText<2> ckt;
  std::int32_t number = 0;
  bool ok = false;
  // Each list below gives the field order of one relay's line, and format_record must write the
  // same order. The lists differ: IAC has no standard field, and its curve follows the multiplier
  // directly.
  if (m.kind == Oc::PROT13) {
    const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),       rt::Target::of(b2),
                            rt::Target::of(ckt),         rt::Target::of(r.R[IP]),  rt::Target::of(r.R[D]),
                            rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK])};
    ok = parse(line, t, number, m.tag);
  } else if (m.kind == Oc::IAC) {
    const rt::Target t[] = {rt::Target::of(number),      rt::Target::of(b1),        rt::Target::of(b2),
                            rt::Target::of(ckt),         rt::Target::of(r.R[IP]),   rt::Target::of(r.R[D]),
                            rt::Target::of(r.I[KIND]),   rt::Target::of(r.R[TM]),   rt::Target::of(r.I[CURVE]),
                            rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK]), rt::Target::of(r.R[PTP]),
                            rt::Target::of(r.R[STP]),    rt::Target::of(r.R[PTC]),  rt::Target::of(r.R[STC])};
    ok = parse(line, t, number, m.tag);
  } else {
    const rt::Target t[] = {
        rt::Target::of(number),     rt::Target::of(b1),         rt::Target::of(b2),          rt::Target::of(ckt),
        rt::Target::of(r.R[IP]),    rt::Target::of(r.R[D]),     rt::Target::of(r.I[KIND]),   rt::Target::of(r.R[TM]),
        rt::Target::of(r.I[NORMA]), rt::Target::of(r.I[CURVE]), rt::Target::of(r.R[TRELAY]), rt::Target::of(r.R[TBRK]),
        rt::Target::of(r.R[PTP]),   rt::Target::of(r.R[STP]),   rt::Target::of(r.R[PTC]),    rt::Target::of(r.R[STC])};
    ok = parse(line, t, number, m.tag);
  }
  if (!ok) return false;
  r.number = number;
  r.bus1 = bus_of(b1);
  r.bus2 = bus_of(b2);
  r.circuit = circuit_of(ckt);
  // These lines carry no name field, so a blank name takes the first six characters of the tag,
  // such as SEL351.
  if (r.name.blank()) r.name = std::string_view(m.tag).substr(0, 6);
  bus_exists(r.bus1, m.tag);
  if (!link_branch(r)) return false;
  nonneg(r.R[D], m.tag, "Tdelay", number);
  nonneg(r.R[TRELAY], m.tag, "Trelay", number);
  nonneg(r.R[TBRK], m.tag, "Tbreaker", number);
  if (m.kind == Oc::PROT13) {
    if (r.R[IP] < 0.0) r.R[IP] = 0.0;
    return true;
  }
  // step_logic treats every value other than 0 as inverse time, so only 0 and 1 are let through
  // here.
  if (r.I[KIND] != 0 && r.I[KIND] != 1) {
    MSG_LINE(
        "Error(" + std::string(m.tag) +
        "): Definicao incorreta da caracteristica de tempo inverso para protecao numero:" + rt::FMT_FIT("(I3)", number));
    return false;
  }
  if (r.R[IP] < 0.0) r.R[IP] = 0.0;
  if (m.kind == Oc::SEL && (r.I[NORMA] < 0 || r.I[NORMA] > 2)) {
    MSG_LINE("Error(SEL351A-50/51): Norma desconhecida para protecao numero:" + rt::FMT_FIT("(I3)", number));
    return false;
  }
  if (r.I[CURVE] < 0 || r.I[CURVE] > 3) {
    raise(status::INVALID_ITEM);
    if (detail()) MSG_LINE("Error(" + std::string(m.tag) + "): Type of curve not known");
  }
  // The working pickup is Ip x PTC / STC: a current-transformer rating of 0
  // or less gives no pickup the relay could work with (infinite, zero or
  // reversed). An unusable number is left to the settings check.
  const struct {
    const char* name;
    double value;
  } ratings[] = {{"PTC", r.R[PTC]}, {"STC", r.R[STC]}};
  for (const auto& g : ratings)
    if (SETTING_FAULT(g.value, ParamNeed::ANY) == nullptr && !setting_ok(g.name, g.value, ParamNeed::POSITIVE))
      return false;
  return true;
}

// Writes the pickup as entered, not the working pickup that init derives, so that reading the line
// back does not scale it twice.
int format_record(const OcModel& m, const PROT_REC& r) {
  std::string s = integer(r.number) + bus(r.bus1) + bus(r.bus2) + circuit(r.circuit) + real(r.R[IP]) + real(r.R[D]);
  if (m.kind == Oc::PROT13) {
    s += real(r.R[TRELAY]) + real(r.R[TBRK]);
  } else {
    s += integer(r.I[KIND]) + real(r.R[TM]);
    if (m.kind == Oc::SEL) s += integer(r.I[NORMA]);
    s += integer(r.I[CURVE]) + real(r.R[TRELAY]) + real(r.R[TBRK]) + real(r.R[PTP]) + real(r.R[STP]) + real(r.R[PTC]) +
         real(r.R[STC]);
  }
  DYN_SET_LINE(DYN_EDIT_LINE, s);
  headings(m.headings);
  return 0;
}

// Trips when the timer has passed the delay.
void trip(const OcModel& m, PROT_REC& r, double delay) {
  // The delay must be strictly exceeded. With a delay of 0.025 and h = 0.01, the timer passes it
  // on the third step, at 0.03. Inverse time passes a delay of 0, which the step just added
  // already exceeds.
  if (!(r.R[TIMER] > delay)) return;
  const double t = time_now(), h = step();
  // The relay and breaker times follow one another after the end of this step: 1.00 + 0.01 + 0.02
  // + 0.05 opens the branch at 1.08.
  const double at = t + h + r.R[TRELAY] + r.R[TBRK];
  // The reading is saved before the timer is cleared, and SHOWN is reset so that value can still
  // report it once.
  r.R[SAVED] = r.R[TIMER];
  r.R[TIMER] = 0.0;
  r.I[SHOWN] = 0;
  r.tripped = L_TRUE;
  // The latch keeps step_logic from timing and tripping again until init clears it.
  r.latch = L_TRUE;
  PROT_TRIP_MESSAGE(at, m.tag, r.number);
  TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, at, 0.0);
  PROTLOG_APPEND(r.number, t + h, bus_log_text(r));
}

void step_logic(const OcModel& m, PROT_REC& r, int& /*answer*/) {
  const double h = step();
  const double I = branch_current(r);
  // Stored ahead of the latch test, so that the current channel keeps following the branch after
  // the trip.
  r.R[CUR] = I;
  if (IS_TRUE(r.latch)) return;
  // PROT13 compares with the pickup as entered. The others use the working pickup, so init must
  // have run before the first step.
  const double ip = m.kind == Oc::PROT13 ? r.R[IP] : r.R[IPW];
  if (m.kind == Oc::PROT13 || r.I[KIND] == 0) {
    // A current exactly equal to the pickup matches neither branch, and the definite timer then
    // stands still.
    if (I > ip) {
      r.R[TIMER] += h;
      trip(m, r, r.R[D]);
    } else if (I < ip && r.R[TIMER] != 0.0) {
      // PROT13 needs an unbroken stay above pickup, so any dip below it starts the delay afresh.
      if (m.kind == Oc::PROT13) {
        r.R[TIMER] = 0.0;
      } else {
        // Once started, the named relays' timer runs on to the trip.
        r.R[TIMER] += h;
        trip(m, r, r.R[D]);
      }
    }
    return;
  }
  // Unlike the definite-time case, inverse time loses all its progress as soon as the current is
  // at or below pickup.
  if (I <= ip) {
    r.R[INTEG] = 0.0;
    r.R[TIMER] = 0.0;
    return;
  }
  double T = 0.0;
  // The operating time is worked out anew from each step's current, so a changing current adds
  // unequal shares. The relay trips when they total 1.
  if (inverse_time(m, r, I / ip, T)) r.R[INTEG] += inverse_time_share(h, T);
  // In this mode the timer only records the elapsed time for display and for the saved reading.
  // The integral decides the trip.
  r.R[TIMER] += h;
  if (r.R[INTEG] >= 1.0) trip(m, r, 0.0);
}

// Clears the state of an earlier run and derives the working pickup as Ip x PTC / STC. An Ip of
// 600 with ratings of 5 and 600 gives 5.
void init(const OcModel& m, PROT_REC& r) {
  r.R[TIMER] = r.R[INTEG] = r.R[SAVED] = 0.0;
  r.I[SHOWN] = 0;
  r.tripped = r.latch = L_FALSE;
  r.bus_index = BUS_FIND_INDEX(r.bus1);
  if (m.kind != Oc::PROT13) r.R[IPW] = r.R[IP] * r.R[PTC] / r.R[STC];
}

// Returns channel n, but is not a pure read: the first request for channel 2 after a trip uses up
// the saved timer value, and later ones return the cleared timer.
double value(const OcModel& m, PROT_REC& r, int n) {
  const int channels = static_cast<int>(m.labels.size()) - 1;
  if (n == 1) return r.R[CUR];
  if (n == 2) {
    // The first sample after the trip shows where the timer stood.
    const double v = IS_TRUE(r.latch) && r.I[SHOWN] == 0 ? r.R[SAVED] : r.R[TIMER];
    if (IS_TRUE(r.latch)) r.I[SHOWN] = 1;
    return v;
  }
  // Only relays with a third channel report the integral, and any other channel number gives zero.
  return n == 3 && channels == 3 ? r.R[INTEG] : 0.0;
}

constexpr RelayOps<OcModel> kOps{read_record, format_record, init, step_logic, value};

}  // namespace

// The three entry points share the same operations and differ only in the model they pass.
void PROT13_MODEL(int mode, int k, int& answer) { serve(kProt13, kOps, mode, k, answer); }
void IAC_50_51_MODEL(int mode, int k, int& answer) { serve(kIac, kOps, mode, k, answer); }
void SEL351A_50_51_MODEL(int mode, int k, int& answer) { serve(kSel, kOps, mode, k, answer); }

}  // namespace kelvora
