#pragma once
// A relay's data line as a table of columns: each distance and out-of-step
// type lists its columns once, and the same list reads the line into the
// staging record and writes the record back, so what is written reads back
// into the same record.

#include <complex>
#include <span>
#include <string>
#include <string_view>

#include "dynamics/models/relays/relay.h"

namespace kelvora::protdetail {

enum class Col : unsigned char {
  Number,    // relay number
  Name,      // 6-character name
  Bus1,      // "Bus From"
  Bus2,      // "Bus To"
  Circuit,   // circuit of the protected branch
  Real,      // R[index]
  Angle,     // R[index], an angle in degrees the relay keeps as its tangent
  Int,       // I[index]
  ModelInt,  // the record's model integer
  XBus,      // further bus E[index] (transfer branches)
  XCkt,      // further circuit C[index]
};
struct Column {
  Col kind;
  int index = 0;
};

// Modes 1 and -2: the record's type code, the line (mode 1 reads it from the
// data file) and its columns into PROT_STAGED. An unreadable line: status
// 7000 and the bad-parameters message with `tag`; false.
bool read_columns(std::span<const Column> cols, int mode, int type, std::string_view tag);
// The row text of record r by its columns, in free format.
std::string format_columns(std::span<const Column> cols, const PROT_REC& r);

// An angle (degrees) as written back from its tangent, atan in degrees: the
// entered angle inside -90..90 (at either end the tangent's sign is the
// rounding's, so atan would turn the line over when the row is read back).
double angle_from_tangent(double deg);

// The checks every branch relay makes after its line is parsed: the relay
// number (not-supported message with `tag`), bus 1 and bus 2 (bus-not-found
// with `bus_tag`) and the protected branch.
bool branch_checks(PROT_REC& r, std::string_view tag, std::string_view bus_tag);
// Transfer slots j = 0..2 (from E[j], to E[3 + j], circuit C[j]): an empty
// slot (a from bus that is no bus) is skipped; a bus that does not resolve
// ends the reading (6500); a missing branch is only warned about.
bool transfer_checks(PROT_REC& r, std::string_view tag);
// Self- and transfer-trip permissions outside {0, 1} become 0 with the
// warnings of the tag (when details are on).
void permission_checks(std::int32_t& self, std::int32_t& transfer, std::string_view tag, int number);

// Schedules the opening of the protected branch at `at`.
void open_branch(const PROT_REC& r, double at);
// Opening (event 7) or closing (event 8) of the transfer slots at `at`:
// those whose branch exists, or every slot (a slot left empty gets an event
// on no bus, which changes nothing when it falls due).
enum class TransferSlots { Found, Every };
void switch_transfer(const PROT_REC& r, int event_type, double at, TransferSlots slots = TransferSlots::Found);
// The common trip of a branch relay: tripped flag, trip message with the
// opening time `at`, the opening event when `open`, the trip-log entry at the
// step's start t with the branch text.
void trip_branch(PROT_REC& r, std::string_view tag, double at, bool open = true);

// The relay's secondary-ohm settings in per unit on the fixed 100 MVA base:
// VTR / CTR / Zbase with CTR = PTC / STC, VTR = PTP / STP and Zbase =
// (PTP / 1000)^2 / 100. The readers refuse ratings that leave no such
// factor (ct_checks), so every stored relay has one.
double ohm_to_pu(double ptp, double stp, double ptc, double stc);

// A named relay type's tables: keyword written before its line, tag of its
// messages, type code, plot labels (title first), column headings, columns,
// and where its Trelay, Tbreaker and its PTC, STC, PTP, STP lie in R.
struct NamedRelayType {
  const char* keyword;
  const char* tag;
  int type;
  std::span<const char* const> labels;
  std::span<const char* const> titles;
  std::span<const Column> cols;
  int trel;
  int ct;
};
// Modes -1 and -3: the row text and headings by the type's columns.
int format_named(const NamedRelayType& m, const PROT_REC& r);
// The type's secondary ohms to per unit, by its CT and VT data.
double ct_factor(const NamedRelayType& m, const PROT_REC& r);
// The CT and VT ratings of the record being read: PTP, STP, PTC and STC
// each above 0 (a rating of 0 divides by zero; a negative one would turn
// every setting through the origin) and the factor they give a usable
// number; otherwise refused naming the rating (status 6000). A rating no
// relay can use at all is left to settings_end.
bool ct_checks(const NamedRelayType& m);
// A named type's reader followed by the check of its CT and VT ratings.
template <bool (*Read)(const NamedRelayType&, int)>
bool read_rated(const NamedRelayType& m, int mode) {
  return Read(m, mode) && ct_checks(m);
}
// The present time, the step and the type's two delays.
double trip_time(const NamedRelayType& m, const PROT_REC& r);

// Complex working values kept as pairs in R; a phasor from degrees.
std::complex<double> cget(const PROT_REC& r, int i);
void cput(PROT_REC& r, int i, std::complex<double> v);
std::complex<double> at_angle(double mag, double deg);

}  // namespace kelvora::protdetail
