/*
 * Reads and writes relay data lines from a list of column descriptions and carries the work that
 * line relays share. read_columns fills the staging record and format_columns writes a record back
 * in the same column order, so one list defines both directions. The check functions validate the
 * number, buses, branches and transformer ratings before a record is stored. During a run,
 * trip_branch and switch_transfer turn a trip into messages, log entries and scheduled events.
 */
#include "dynamics/models/relays/relay_lines.h"

#include <cmath>
#include <vector>

#include "core/messages.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/registry/dispatch.h"
#include "dynamics/models/relays/impedance.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora::protdetail {

namespace {
// Transfer branches per relay. Slot j keeps its from bus in E[j], its to bus in E[3 + j] and its
// circuit in C[j], so slot 1 uses E[1], E[4] and C[1]; the column indices must follow this layout.
constexpr int SLOTS = 3;
}

bool read_columns(std::span<const Column> cols, int mode, int type, std::string_view tag) {
  PROT_REC& r = PROT_STAGED;
  // Nothing of the relay read before carries over, but its name (a line
  // without a name column keeps it).
  const FText<6> kept = r.name;
  r = PROT_REC{};
  r.name = kept;
  // Set before parsing because setting_ok looks up the message tag by the staged type.
  r.type = type;
  // In an edit this line already holds the row's text; when reading, it is filled from the data
  // file first.
  std::string& line = DYN_EDIT_LINE;
  if (mode == DYN_MODE_READ && !read_line(line, tag)) return false;
  // Texts go through temporaries: buses become extended numbers, circuits
  // are left-justified.
  std::vector<FText<9>> buses(cols.size());
  // Both vectors get their full size here and must not grow afterwards, because the targets refer
  // to their elements. Column i uses element i, whatever its kind.
  std::vector<FText<2>> circuits(cols.size());
  FText<6> name = r.name;
  std::int32_t number = 0;
  std::vector<rt::Target> t;
  t.reserve(cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    switch (c.kind) {
      case Col::Number:
        t.push_back(rt::Target::of(number));
        break;
      case Col::Name:
        t.push_back(rt::Target::of(name));
        break;
      case Col::Bus1:
      case Col::Bus2:
      case Col::XBus:
        t.push_back(rt::Target::of(buses[i]));
        break;
      case Col::Circuit:
      case Col::XCkt:
        t.push_back(rt::Target::of(circuits[i]));
        break;
      case Col::Real:
      case Col::Angle:
        // Angles are stored exactly as typed; they are brought into range only when format_columns
        // writes them.
        t.push_back(rt::Target::of(r.R[static_cast<std::size_t>(c.index)]));
        break;
      case Col::Int:
        t.push_back(rt::Target::of(r.I[static_cast<std::size_t>(c.index)]));
        break;
      case Col::ModelInt:
        t.push_back(rt::Target::of(r.model_int));
        break;
    }
  }
  // Reals and integers go straight into the staging record, so a failed parse can leave it partly
  // filled; returning false keeps serve from storing it.
  if (!parse(line, t, number, tag)) return false;
  r.number = number;
  r.name = name;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    const auto j = static_cast<std::size_t>(c.index);
    if (c.kind == Col::Bus1) r.bus1 = bus_of(buses[i]);
    if (c.kind == Col::Bus2) r.bus2 = bus_of(buses[i]);
    if (c.kind == Col::XBus) r.E[j] = bus_of(buses[i]);
    if (c.kind == Col::Circuit) r.circuit = circuit_of(circuits[i]);
    if (c.kind == Col::XCkt) r.C[j] = circuit_of(circuits[i]);
  }
  return true;
}

std::string format_columns(std::span<const Column> cols, const PROT_REC& r) {
  std::string s;
  for (const Column& c : cols) {
    const auto j = static_cast<std::size_t>(c.index);
    switch (c.kind) {
      case Col::Number:
        s += integer(r.number);
        break;
      case Col::Name: {
        // Quoted, so that a name with blanks (or none) keeps its column.
        std::string n = rtrim(r.name.str());
        s += " '" + n + "'";
        break;
      }
      case Col::Bus1:
        s += bus(r.bus1);
        break;
      case Col::Bus2:
        s += bus(r.bus2);
        break;
      case Col::Circuit:
        s += circuit(r.circuit);
        break;
      case Col::Real:
        s += real(r.R[j]);
        break;
      case Col::Angle:
        s += real(angle_from_tangent(r.R[j]));
        break;
      case Col::Int:
        s += integer(r.I[j]);
        break;
      case Col::ModelInt:
        s += integer(r.model_int);
        break;
      case Col::XBus:
        s += bus(r.E[j]);
        break;
      case Col::XCkt:
        s += circuit(r.C[j]);
        break;
    }
  }
  return s;
}

// Folds an angle into -90 to 90 degrees while keeping its tangent, which repeats every 180
// degrees: 120 becomes -60. Angles already in range are returned untouched, which avoids rounding
// and the steep tangent near 90.
double angle_from_tangent(double deg) {
  if (deg >= -90.0 && deg <= 90.0) return deg;
  return std::atan(std::tan(deg * 0.017453292519944444)) * 57.29577951307855;
}

// Stops at the first failure, so one bad line gives one message. The buses are resolved before
// link_branch searches for the branch between them.
bool branch_checks(PROT_REC& r, std::string_view tag, std::string_view bus_tag) {
  if (!number_ok(r.number, tag)) return false;
  if (!bus_exists(r.bus1, bus_tag) || !bus_exists(r.bus2, bus_tag)) return false;
  return link_branch(r);
}

bool transfer_checks(PROT_REC& r, std::string_view tag) {
  for (int j = 0; j < SLOTS; ++j) {
    EXTNUM& from = r.E[static_cast<std::size_t>(j)];
    EXTNUM& to = r.E[static_cast<std::size_t>(SLOTS + j)];
    const FText<2>& ckt = r.C[static_cast<std::size_t>(j)];
    // A slot whose from bus is not in the network is passed over without a message. Once that bus
    // is found, a missing to bus refuses the whole record.
    if (BUS_FIND_INDEX(from) == 0) continue;
    if (!bus_exists(from, tag) || !bus_exists(to, tag)) return false;
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(from, to, ckt, index, open, kind, reversed);
    // A missing branch only warns, since switch_transfer searches for it again when the relay
    // trips.
    if (index == 0) PROT_WARN_NO_BRANCH(from, to, ckt);
  }
  return true;
}

// Values other than 0 and 1, such as 2, are set to 0 whether or not the warning is shown, and the
// record is kept.
void permission_checks(std::int32_t& self, std::int32_t& transfer, std::string_view tag, int number) {
  if (self != 0 && self != 1) {
    self = 0;
    if (detail())
      MSG_LINE("Warning(" + std::string(tag) + "): Permission for self trip not defined for protection # (" +
               rt::FMT_FIT("(I4)", number) + ")");
  }
  if (transfer != 0 && transfer != 1) {
    transfer = 0;
    if (detail())
      MSG_LINE("Warning(" + std::string(tag) + "): Permission for transfer trip not defined for protection # (" +
               rt::FMT_FIT("(I4)", number) + ")");
  }
}

void open_branch(const PROT_REC& r, double at) {
  TDS_EVENT_ADD(EVENT_TYPE_OPEN_BRANCH, r.bus1, r.bus2, r.circuit, 0.0, 0.0, at, 0.0);
}

void switch_transfer(const PROT_REC& r, int event_type, double at, TransferSlots slots) {
  for (int j = 0; j < SLOTS; ++j) {
    const EXTNUM& from = r.E[static_cast<std::size_t>(j)];
    const EXTNUM& to = r.E[static_cast<std::size_t>(SLOTS + j)];
    const FText<2>& ckt = r.C[static_cast<std::size_t>(j)];
    int index = 0, open = 0, kind = 0, reversed = 0;
    BRANCH_FIND(from, to, ckt, index, open, kind, reversed);
    // The branch is searched for at trip time, as it may have gone since reading.
    // TransferSlots::Every schedules the event even for a slot with no branch found.
    if (index != 0 || slots == TransferSlots::Every) TDS_EVENT_ADD(event_type, from, to, ckt, 0.0, 0.0, at, 0.0);
  }
}

// The message carries the time the trip takes effect, while the log takes the start of the current
// step. With open false no event is scheduled, but the relay still counts as tripped and is
// logged.
void trip_branch(PROT_REC& r, std::string_view tag, double at, bool open) {
  r.tripped = L_TRUE;
  PROT_TRIP_MESSAGE(at, tag, r.number);
  if (open) open_branch(r, at);
  PROTLOG_APPEND(r.number, time_now(), branch_log_text(r));
}

// Factor from secondary ohms to per unit on a 100 MVA base. For ratings 230000/115 V and 1000/5 A,
// zbase is 230 * 230 / 100 = 529, vtr is 2000 and ctr is 200, so the factor is 10 / 529, about
// 0.0189.
double ohm_to_pu(double ptp, double stp, double ptc, double stc) {
  const double kv = ptp / 1000.0;
  const double zbase = kv * kv / 100.0;
  const double ctr = ptc / stc, vtr = ptp / stp;
  return vtr / ctr / zbase;
}

int format_named(const NamedRelayType& m, const PROT_REC& r) {
  DYN_SET_LINE(DYN_EDIT_LINE, format_columns(m.cols, r));
  headings(m.titles);
  // Zero further editor tables, so serve writes just the keyword and this one line.
  return 0;
}

double ct_factor(const NamedRelayType& m, const PROT_REC& r) {
  const auto c = static_cast<std::size_t>(m.ct);
  // The record keeps the current ratings at c and c + 1 and the voltage ratings after them, while
  // ohm_to_pu expects the voltage pair first.
  return ohm_to_pu(r.R[c + 2], r.R[c + 3], r.R[c], r.R[c + 1]);
}

bool ct_checks(const NamedRelayType& m) {
  const PROT_REC& r = PROT_STAGED;
  const auto c = static_cast<std::size_t>(m.ct);
  // In the order of the line.
  const struct {
    const char* name;
    double value;
  } ratings[] = {{"PTP", r.R[c + 2]}, {"STP", r.R[c + 3]}, {"PTC", r.R[c]}, {"STC", r.R[c + 1]}};
  // A rating too large to square was already noted by parse, and settings_end will refuse the
  // record for it. Returning true here avoids a second message.
  for (const auto& g : ratings)
    if (SETTING_FAULT(g.value, ParamNeed::ANY) != nullptr) return true;
  // The factor divides by each rating: a rating of 0 gives none. A negative
  // one gives a factor of its sign, which the relay's reaches take as given.
  for (const auto& g : ratings)
    if (!setting_ok(g.name, g.value, ParamNeed::NONZERO)) return false;
  // Ratings other than 0 may still give no factor (a base voltage too small
  // to square).
  return setting_ok("VTR / CTR / Zbase", ct_factor(m, r), ParamNeed::NONZERO);
}

// The end of the current step plus two delays stored side by side: start 1.0, step 0.01 and delays
// 0.02 and 0.08 give 1.11.
double trip_time(const NamedRelayType& m, const PROT_REC& r) {
  return time_now() + step() + r.R[static_cast<std::size_t>(m.trel)] + r.R[static_cast<std::size_t>(m.trel + 1)];
}

// A complex value takes two neighbouring reals, the real part at i and the imaginary part at i +
// 1, so i + 1 must stay free for it; cput writes the same layout.
std::complex<double> cget(const PROT_REC& r, int i) {
  return {r.R[static_cast<std::size_t>(i)], r.R[static_cast<std::size_t>(i + 1)]};
}
void cput(PROT_REC& r, int i, std::complex<double> v) {
  r.R[static_cast<std::size_t>(i)] = v.real();
  r.R[static_cast<std::size_t>(i + 1)] = v.imag();
}
std::complex<double> at_angle(double mag, double deg) { return std::polar(mag, deg * 0.017453292519944444); }

}  // namespace kelvora::protdetail
