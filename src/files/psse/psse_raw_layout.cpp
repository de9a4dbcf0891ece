/*
 * Describes the records of a PSS/E raw file as tables of fields in file order and turns them into
 * what the free-format reader and the formatted writer need. Callers hand over targets or values
 * indexed by field key; one walk over a table picks the fields of the revision and puts the items
 * in file order, and the same walk builds the write format. Values and format therefore fit
 * together only when both are asked for with the same layout, revision and count. The tables are
 * filled during static initialisation and not changed afterwards, which the cache of formats
 * relies on.
 */
#include "files/psse/psse_raw_layout.h"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace kelvora::raw {

namespace {

// Any other revision gives 0, which matches no field mask. The walk is then empty: READ_TARGETS
// and WRITE_VALUES return empty vectors and WRITE_FORMAT returns "()".
unsigned revision_bit(int revision) {
  switch (revision) {
    case 26: return R26;
    case 28: return R28;
    case 29: return R29;
    case 30: return R30;
    default: return 0;
  }
}

// The fields of a record of the revision, in file order, up to `count`.
template <class Use>
void for_fields(Layout l, int revision, bool reading, int count, Use use) {
  const unsigned bit = revision_bit(revision);
  int n = 0;
  for (const Field& f : l) {
    // The limit is on fields used, not on table rows passed, and a negative count means no limit.
    // The same data can thus need another count per revision: a shunt head with two block pairs is
    // 8 + 4 = 12 fields in revision 30 but 6 + 4 = 10 in revision 26.
    if (count >= 0 && n >= count) break;
    // A field marked as not read is dropped without keeping its place on the line, so such fields
    // must stand at the end of their table. One in the middle would make each later target take
    // the value of the column before its own.
    if ((f.revisions & bit) == 0 || (reading && !f.read)) continue;
    use(f);
    ++n;
  }
}

// A caller that hands over fewer values than its record kind uses is wrong
// in the program, not in the file.
std::size_t key_in(const Field& f, std::size_t given) {
  // Checked only for fields the walk uses, so a caller's list may stop short of keys that the
  // revision, the count or reading leaves out.
  if (f.key < 0 || static_cast<std::size_t>(f.key) >= given) {
    throw std::logic_error("raw record layout: no value given for field " + std::to_string(f.key));
  }
  return static_cast<std::size_t>(f.key);
}

// The items given in key order, put in the file order of the fields read
// (or written) in the revision.
template <class Item>
std::vector<Item> in_file_order(Layout l, int revision, bool reading, std::span<const Item> by_key, int count) {
  std::vector<Item> out;
  out.reserve(l.size());
  for_fields(l, revision, reading, count, [&](const Field& f) { out.push_back(by_key[key_in(f, by_key.size())]); });
  return out;
}

// A field group `times` over, the keys of each copy `step` past the last.
std::vector<Field> repeated(int times, int step, std::initializer_list<Field> group) {
  std::vector<Field> out;
  for (int k = 0; k < times; ++k) {
    for (Field f : group) {
      // The first copy keeps its keys. With the shunt table's step of 2, the third pair (k = 2)
      // has both keys raised by 4.
      f.key += k * step;
      out.push_back(f);
    }
  }
  return out;
}

std::vector<Field> joined(std::initializer_list<std::vector<Field>> parts) {
  std::vector<Field> out;
  for (const std::vector<Field>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr unsigned R29_30 = R29 | R30;
constexpr unsigned R26_28 = R26 | R28;

// ------------------------------------------------------------ tables

const std::vector<Field> header_fields = {{header::CHANGE, "I5", " "}, {header::BASE, "F7.1", " "}};

// The name has two rows under one key whose masks do not overlap, so each revision takes exactly
// one: 8 characters in 26 and 29, 12 in 28 and 30. The caller gives a single item either way.
const std::vector<Field> bus_fields = {
    {bus::NUMBER, "I6", ""},
    {bus::NAME, "A8", ",", true, R26 | R29},
    {bus::NAME, "A12", ",", true, R28 | R30},
    {bus::KV, "F9.4"},
    {bus::TYPE, "I2", ", "},
    {bus::G, "F9.3", ", "},
    {bus::B, "F9.3", ", "},
    {bus::AREA, "I3"},
    {bus::ZONE, "I3", ", "},
    {bus::V, "F9.5", ", "},
    {bus::ANGLE, "F10.4", ", "},
    {bus::OWNER, "I3"}};

const std::vector<Field> load_fields = {
    {load::BUS, "I6", ""},        {load::ID, "A2", ",", true}, {load::STATUS, "I2"},    {load::AREA, "I3"},
    {load::ZONE, "I3", ", "},     {load::PP, "F10.3", ", "},   {load::QP, "F10.3", ", "}, {load::PI, "F9.3", ", "},
    {load::QI, "F11.3", ", "},    {load::PZ, "F11.3", ", "},   {load::QZ, "F9.3", ", "},  {load::OWNER, "I3"}};

// Per-unit impedances of machines and transformers keep five decimals, as
// public files give them: fewer would round small ones away.
const std::vector<Field> gen_fields = {
    {gen::BUS, "I6", ""},          {gen::ID, "A2", ",", true},     {gen::PG, "F10.3"},
    {gen::QG, "F10.3", ", "},      {gen::QMAX, "F10.3", ", "},     {gen::QMIN, "F10.3", ", "},
    {gen::VS, "F9.4", ", "},       {gen::REGULATED, "I6", ", "},   {gen::MBASE, "F10.3", ", "},
    {gen::R, "F10.5", ", "},       {gen::X, "F10.5", ", "},        {gen::RT, "F9.5", ", "},
    {gen::XT, "F9.5", ", "},       {gen::GTAP, "F9.4", ", "},      {gen::STATUS, "I3"},
    {gen::SHARE, "F5.1", ", "},    {gen::PMAX, "F11.3", ", "},     {gen::PMIN, "F11.3", ", "},
    {gen::OWNER, "I5"},            {gen::FRACTION, "F8.3", ", "}};

// Ratio and angle exist only in revision 26, so the fields behind them move: counted from 0, the
// status is field 15 there and field 13 in the others. The closing fraction is written but not
// read.
const std::vector<Field> branch_fields = {
    {branch::FROM, "I6", ""},
    {branch::TO, "I6"},
    {branch::CKT, "A2", ",", true},
    {branch::R, "F9.5"},
    {branch::X, "F9.5", ", "},
    {branch::B, "F9.5", ", "},
    {branch::RATE1, "F8.1"},
    {branch::RATE2, "F8.1"},
    {branch::RATE3, "F8.1"},
    {branch::RATIO, "F9.5", ", ", false, R26},
    {branch::ANGLE, "F8.3", ", ", false, R26},
    {branch::GI, "F9.5", ", "},
    {branch::BI, "F9.5", ", "},
    {branch::GJ, "F9.5", ", "},
    {branch::BJ, "F9.5", ", "},
    {branch::STATUS, "I2", ", "},
    {branch::LENGTH, "F8.2", ", "},
    {branch::OWNER, "I4"},
    {branch::FRACTION, "F8.4", ", ", false, ALL, false}};

// The four limits have a second form for large values: F9.5 ends at 999.99999, while F10.3 reaches
// 999999.999 with two decimals fewer. CR and CX at the end are written but not read.
const std::vector<Field> adjust_fields = {
    {adjust::FROM, "I6", ""},
    {adjust::TO, "I6"},
    {adjust::CKT, "A2", ",", true},
    {adjust::CONTROLLED, "I6"},
    {adjust::RMA, "F9.5", ", ", false, ALL, true, "F10.3"},
    {adjust::RMI, "F9.5", ", ", false, ALL, true, "F10.3"},
    {adjust::VMA, "F9.5", ", ", false, ALL, true, "F10.3"},
    {adjust::VMI, "F9.5", ",", false, ALL, true, "F10.3"},
    {adjust::STEP, "F9.5"},
    {adjust::TABLE, "I2", ", "},
    {adjust::FLAG, "I2", ", "},
    {adjust::CR, "F9.5", ", ", false, ALL, false},
    {adjust::CX, "F9.5", ", ", false, ALL, false}};

const std::vector<Field> trafo_fields = {
    {trafo::BUS1, "I6", ""},       {trafo::BUS2, "I6", ", "},          {trafo::BUS3, "I6", ", "},
    {trafo::CKT, "A2", ",", true}, {trafo::CW, "I1", ", "},            {trafo::CZ, "I1", ", "},
    {trafo::CM, "I1", ", "},       {trafo::MAG1, "F10.3", ", "},       {trafo::MAG2, "F10.3", ", "},
    {trafo::METERED, "I1", ", "},  {trafo::NAME, "A12", ", ", true},   {trafo::STATUS, "I1", ", "},
    {trafo::OWNER, "I1", ", "},    {trafo::FRACTION, "F9.5", ", "}};

// Pair 1-2 stands first, so a count of 3 ends the record after its resistance, reactance and base.
const std::vector<Field> impedance_fields = {
    {impedance::R12, "F10.6", ""},       {impedance::X12, "F10.6", ", "},     {impedance::SBASE12, "F10.3", ", "},
    {impedance::R23, "F10.6", ", "},     {impedance::X23, "F10.6", ", "},     {impedance::SBASE23, "F10.3", ", "},
    {impedance::R31, "F10.6", ", "},     {impedance::X31, "F10.6", ", "},     {impedance::SBASE31, "F10.3", ", "},
    {impedance::STAR_V, "F9.5", ", "},   {impedance::STAR_ANGLE, "F11.5", ", "}};

// A count of 2 ends the record after WINDV and NOMV; without a limit it has 16 fields.
const std::vector<Field> winding_fields = {
    {winding::WINDV, "F9.5", ""},       {winding::NOMV, "F9.5", ", "},      {winding::ANGLE, "F9.5", ", "},
    {winding::RATE1, "F9.2", ", "},     {winding::RATE2, "F9.2", ", "},     {winding::RATE3, "F9.2", ", "},
    {winding::CODE, "I1", ", "},        {winding::CONTROLLED, "I7", ", "},  {winding::RMA, "F9.5", ", "},
    {winding::RMI, "F9.5", ", "},       {winding::VMA, "F9.5", ", "},       {winding::VMI, "F9.5", ", "},
    {winding::POSITIONS, "I2", ", "},   {winding::TABLE, "I2", ", "},       {winding::CR, "F9.5", ", "},
    {winding::CX, "F9.5", ", "}};

const std::vector<Field> area_fields = {{area::NUMBER, "I6", ""},
                                        {area::SWING, "I6"},
                                        {area::PDES, "F9.3", ", "},
                                        {area::PTOL, "F9.3", ", "},
                                        {area::NAME, "A10", ", ", true}};

const std::vector<Field> dc_fields = {
    {dc::NUMBER, "I6", ""},       {dc::MODE, "I2"},           {dc::RDC, "F9.4", ", "},
    {dc::SETVL, "F9.2", ", "},    {dc::VSCHD, "F9.2", ", "},  {dc::VCMOD, "F9.2", ", "},
    {dc::RCOMP, "F9.4", ", "},    {dc::DELTI, "F9.5", ", "},  {dc::METER, "A1", ",", true},
    {dc::DCVMIN, "F7.2"},         {dc::CCCITMX, "I3"},        {dc::CCCACC, "F9.5", ", "}};

// In the second form RC and XC get an exponent: 0.00001234 would print as 0.0000 in F9.4, while
// D9.4 keeps its four digits. The other fields have one form and print alike in both.
const std::vector<Field> dc_end_fields = {
    {dc_end::BUS, "I6", ""},
    {dc_end::BRIDGES, "I6"},
    {dc_end::ANGLE_MAX, "F6.2"},
    {dc_end::ANGLE_MIN, "F6.2"},
    {dc_end::RC, "F9.4", ",", false, ALL, true, "D9.4"},
    {dc_end::XC, "F9.4", ",", false, ALL, true, "D9.4"},
    {dc_end::EBASE, "F9.1"},
    {dc_end::RATIO, "F9.5"},
    {dc_end::TAP, "F9.5"},
    {dc_end::TAP_MAX, "F9.5"},
    {dc_end::TAP_MIN, "F9.5"},
    {dc_end::STEP, "F9.5"},
    {dc_end::R13, "I6"},
    {dc_end::BUS14, "I6"},
    {dc_end::BUS15, "I6"},
    {dc_end::ID, "A2", ",", true},
    {dc_end::XCAP, "F9.4"}};

// The name is written unquoted: blank, it reads as a null value.
const std::vector<Field> shunt_fields =
    joined({{{shunt::BUS, "I6", ""},
             {shunt::MODE, "I2"},
             {shunt::VHIGH, "F9.5"},
             {shunt::VLOW, "F9.5"},
             {shunt::REMOTE, "I6"},
             {shunt::PERCENT, "F7.2", ",", false, R30},
             {shunt::NAME, "A12", ",", false, R29_30},
             {shunt::BINIT, "F7.2"}},
            repeated(8, 2, {{shunt::steps(0), "I2"}, {shunt::admittance(0), "F7.2"}})});

const std::vector<Field> zone_fields = {{named::NUMBER, "I6", ""}, {named::NAME, "A8", ",", true}};
const std::vector<Field> owner_fields = {{named::NUMBER, "I5", ""}, {named::NAME, "A8", ",", true}};

// The number and 11 pairs make 23 fields in each revision.
const std::vector<Field> correction_fields =
    joined({{{correction::NUMBER, "I6", ""}},
            repeated(11, 2, {{correction::value(0), "F7.2"}, {correction::factor(0), "F9.5"}})});

const std::vector<Field> mtdc_fields = {
    {mtdc::NUMBER, "I6", ""}, {mtdc::CONVERTERS, "I3"},   {mtdc::BUSES, "I3"},  {mtdc::LINES, "I3"},
    {mtdc::MODE, "I6"},       {mtdc::CONVERTER_BUS, "I6"}, {mtdc::VCMOD, "G15.7"}, {mtdc::SWITCH_BUS, "I6"}};

// The 11 reals are one row repeated with the key raised by 1 each time, so the keys REALS to REALS
// + 10 must not be given to another field.
const std::vector<Field> mtdc_converter_fields =
    joined({{{mtdc_conv::BUS, "I6", ""}, {mtdc_conv::BRIDGES, "I3"}},
            repeated(11, 1, {{mtdc_conv::REALS, "G15.7"}}),
            {{mtdc_conv::SHARE, "G15.7"}, {mtdc_conv::MARGIN, "G15.7"}, {mtdc_conv::CODE, "I6"}}});

const std::vector<Field> mtdc_bus_fields = {
    {mtdc_bus::NUMBER, "I6", ""}, {mtdc_bus::AC_BUS, "I6"},   {mtdc_bus::AREA, "I6"},      {mtdc_bus::ZONE, "I6"},
    {mtdc_bus::NAME, "A12", ",", true}, {mtdc_bus::NUMBER2, "I6"}, {mtdc_bus::RGROUND, "G15.7"},
    {mtdc_bus::OWNER, "I6"}};

const std::vector<Field> mtdc_line_fields = {{mtdc_line::FROM, "I6", ""},
                                             {mtdc_line::TO, "I6"},
                                             {mtdc_line::CKT, "A1", ",", true},
                                             {mtdc_line::R, "F9.4"},
                                             {mtdc_line::L, "F9.4"}};

// Both repeats of MID start at the same key, but their masks exclude each other. Revisions 29 and
// 30 get from, to, one id and nine buses, 12 fields; 26 and 28 get a second id and eight pairs of
// bus and section id, 20 fields.
const std::vector<Field> msl_fields =
    joined({{{msl::FROM, "I6", ""}, {msl::TO, "I6"}, {msl::ID, "A2", ",", true}, {msl::ID2, "A2", ",", true, R26_28}},
            repeated(9, 1, {{msl::MID, "I6", ",", false, R29_30}}),
            repeated(8, 1, {{msl::MID, "I6", ",", false, R26_28}, {msl::SECTION_ID, "A2", ",", true, R26_28}})});

const std::vector<Field> transfer_fields = {
    {transfer::FROM, "I6", ""}, {transfer::TO, "I6"}, {transfer::ID, "A1", ",", true}, {transfer::MW, "F10.3"}};

// Revisions 26 and 28 have 16 fields; the three that 29 and 30 add come last, so the positions
// before them are the same in all four.
const std::vector<Field> facts_fields =
    joined({{{facts::NUMBER, "I6", ""}, {facts::FROM, "I6"}, {facts::TO, "I6"}, {facts::MODE, "I2"}},
            repeated(9, 1, {{facts::REALS, "G15.7"}}),
            {{facts::LINX, "G15.7"},
             {facts::SHARE, "G15.7"},
             {facts::OWNER, "I6"},
             {facts::SET1, "G15.7", ",", false, R29_30},
             {facts::SET2, "G15.7", ",", false, R29_30},
             {facts::VSREF, "I2", ",", false, R29_30}}});

}  // namespace

// These must stay below the tables: objects of one source file are initialised in the order they
// are defined, and a layout placed higher would be taken from a vector not yet constructed. For
// the same reason static initialisers in other source files cannot count on them.
const Layout kHeader = header_fields;
const Layout kBus = bus_fields;
const Layout kLoad = load_fields;
const Layout kGen = gen_fields;
const Layout kBranch = branch_fields;
const Layout kAdjust = adjust_fields;
const Layout kTrafo = trafo_fields;
const Layout kImpedance = impedance_fields;
const Layout kWinding = winding_fields;
const Layout kArea = area_fields;
const Layout kDcLink = dc_fields;
const Layout kDcEnd = dc_end_fields;
const Layout kShunt = shunt_fields;
const Layout kZone = zone_fields;
const Layout kOwner = owner_fields;
const Layout kCorrection = correction_fields;
const Layout kMtdc = mtdc_fields;
const Layout kMtdcConverter = mtdc_converter_fields;
const Layout kMtdcBus = mtdc_bus_fields;
const Layout kMtdcLine = mtdc_line_fields;
const Layout kMsl = msl_fields;
const Layout kTransfer = transfer_fields;
const Layout kFacts = facts_fields;

// ------------------------------------------------------------ use

std::vector<rt::Target> READ_TARGETS(Layout l, int revision, std::span<const rt::Target> by_key, int count) {
  return in_file_order(l, revision, true, by_key, count);
}

// Lets a caller write the targets as a braced list in key order. The list lasts until the call is
// over and its items are copied into the result.
std::vector<rt::Target> READ_TARGETS(Layout l, int revision, std::initializer_list<rt::Target> by_key, int count) {
  return in_file_order(l, revision, true, std::span<const rt::Target>(by_key.begin(), by_key.size()), count);
}

// Gives one value per edit descriptor of WRITE_FORMAT, provided revision and count are the same in
// both calls.
std::vector<rt::Value> WRITE_VALUES(Layout l, int revision, std::span<const rt::Value> by_key, int count) {
  return in_file_order(l, revision, false, by_key, count);
}

std::vector<rt::Value> WRITE_VALUES(Layout l, int revision, std::initializer_list<rt::Value> by_key, int count) {
  return in_file_order(l, revision, false, std::span<const rt::Value>(by_key.begin(), by_key.size()), count);
}

// Counts from 0 over the fields written, those not read included, so the result is also the index
// in an unlimited WRITE_VALUES vector. It is -1 for a field the revision does not have, such as
// the branch ratio outside revision 26.
int FIELD_POSITION(Layout l, int revision, int key) {
  int n = 0, at = -1;
  for_fields(l, revision, false, -1, [&](const Field& f) {
    if (f.key == key && at < 0) at = n;
    ++n;
  });
  return at;
}

// Text between fields becomes quoted literals and each field its edit descriptor. The header table
// gives (' ',I5,' ',F7.1); a zone record, with its quoted name, gives (I6,',''',A8,'''').
std::string WRITE_FORMAT(Layout l, int revision, Form form, int count) {
  // A writer asks for the same few formats once per record: each is made once.
  using Key = std::tuple<const Field*, int, Form, int>;
  // One map per thread, so no lock is needed.
  thread_local std::map<Key, std::string> made;
  // The address of the first field stands for the whole layout, so a table altered after its first
  // use would still get its old format.
  const Key key{l.data(), revision, form, count};
  if (const auto it = made.find(key); it != made.end()) return it->second;
  std::string format = "(";
  std::string text;  // literal text waiting for the next edit descriptor
  const auto flush = [&] {
    if (text.empty()) return;
    if (format.size() > 1) format += ',';
    format += '\'';
    // An apostrophe inside a format literal has to be doubled, or it would end the literal early.
    for (char c : text) format += c == '\'' ? std::string("''") : std::string(1, c);
    format += '\'';
    text.clear();
  };
  for_fields(l, revision, false, count, [&](const Field& f) {
    text += f.before;
    if (f.quoted) text += '\'';
    flush();
    if (format.size() > 1) format += ',';
    format += form == Form::Second && f.second != nullptr ? f.second : f.edit;
    // The closing quote is held back to share one literal with the text before the next field.
    if (f.quoted) text += '\'';
  });
  // Writes the closing quote when the last field is a quoted one, as in the zone and owner tables.
  flush();
  format += ')';
  made.emplace(key, format);
  return format;
}

}  // namespace kelvora::raw
