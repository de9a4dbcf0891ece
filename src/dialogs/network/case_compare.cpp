// Compare Cases: the options dialog, the backup of the case in memory, the
// report of differences and the restore.

#include "dialogs/network/case_compare.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "core/dlg_readers.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/msg_table.h"
#include "core/params.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "dialogs/network/dlg_values.h"
#include "dynamics/models/agc/agc.h"
#include "dynamics/models/hvdc/hvdc.h"
#include "dynamics/models/registry/din.h"
#include "files/case_slots.h"
#include "files/file_kinds.h"
#include "files/psse/psse_raw_kept.h"
#include "files/sav/sav.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "network/generator/gen.h"
#include "network/groups/area.h"
#include "network/groups/substation.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "files/case_network.h"
#include "steady/pf_newton.h"
#include "steady/pfreset.h"

namespace kelvora {

// Compares the power flow case in memory with one read from a file and writes the differences as
// message lines. COMPARE_CASES_WITH_FILE backs up the case, reads the file in its place, reports,
// and restores the backup unless the options keep the file's case. After the read, live tables
// such as BUS hold the file's case, called current, and copies such as BUST hold the previous one.
// The sections pair records by key through compare_tables. The backup has two halves, the table
// copies and CaseWide, and a restore needs both.
CompareOptions COMPARE_OPTIONS;
// Cleared when the options dialog is opened and set only by its OK button, so a caller can tell OK
// from Cancel.
LOGICAL COMPARE_OK_FLAG = L_FALSE;

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::Dialog;
using ui::DlgEvent;
using ui::DLG_CONTROL;

constexpr double kDegToRad = 0.017453292519944444;
constexpr double kRadToDeg = 57.29577951307855;
// Branch thresholds: fixed, whatever the options say.
constexpr double kTapThreshold = 0.0005;
constexpr double kImpedanceThreshold = 0.001;

// Slots of the message and format table that hold the report's lines.
namespace slot {
// The wording lives in MSG_TABLE, so the items passed with a slot must agree in number, order and
// type with the format stored there.
constexpr int PREVIOUS_FILE = 1200;
constexpr int BUS_HEADING = 1201, BUS_SAME_COUNT = 1202, BUS_COUNTS = 1203, BUS_TYPE = 1204, BUS_VOLTAGE = 1205,
              BUS_ANGLE = 1206, BUS_CURRENT_ONLY = 1207, BUS_PREVIOUS_ONLY = 1208;
constexpr int GEN_HEADING = 1209, GEN_ON = 1210, GEN_OFF = 1211, GEN_MW = 1212, GEN_MVAR = 1213,
              GEN_CURRENT_ONLY = 1214, GEN_PREVIOUS_ONLY = 1215;
constexpr int LOAD_HEADING = 1216, LOAD_ON = 1217, LOAD_OFF = 1218, LOAD_MW = 1219, LOAD_MVAR = 1220,
              LOAD_CURRENT_ONLY = 1221, LOAD_PREVIOUS_ONLY = 1222;
constexpr int SHUNT_HEADING = 1223, SHUNT_CONTROLLED = 1224, SHUNT_MODE = 1225, SHUNT_MVAR = 1226,
              SHUNT_VMAX = 1227, SHUNT_VMIN = 1228, SHUNT_CURRENT_ONLY = 1229, SHUNT_PREVIOUS_ONLY = 1230,
              SHUNT_STATUS = 1238;
constexpr int BRANCH_HEADING = 1231, BRANCH_TYPE = 1232, BRANCH_TAP = 1233, BRANCH_G = 1234, BRANCH_B = 1235,
              BRANCH_CURRENT_ONLY = 1236, BRANCH_PREVIOUS_ONLY = 1237;
}  // namespace slot

// A table text that starts with a parenthesis is a format and is written with the items. Other
// text is written as it stands, and items passed with it are not used.
void report_line(int n, std::initializer_list<rt::Value> items = {}) {
  const std::string text = MSG_TABLE[n].trimmed();
  if (!text.empty() && text.front() == '(') {
    MSG_FORMAT_LINE(text, items);
  } else {
    MSG_LINE(text);
  }
}

// The comparison is strict: with a threshold of 0.5, the values 1.0 and 1.5 are not reported. A
// threshold of zero reports every difference.
bool differs(double a, double b, double threshold) { return std::fabs(a - b) > threshold; }

FText<9> num(const EXTNUM& n) { return EXTNUM_TO_TEXT(n); }

// Keys of the elements: the first record with a key is its element's partner.
std::string key_of(const EXTNUM& a) { return std::to_string(a.main) + "." + std::to_string(a.sub); }
// The separators keep the parts of a key apart: main 12 with sub-number 3 gives "12.3", main 1
// with sub-number 23 gives "1.23".
std::string key_of(const EXTNUM& a, const FText<2>& id) { return key_of(a) + "#" + id.str(); }
// The ends enter in the order the record stores them, and the circuit id gives parallel branches
// between the same buses their own keys.
std::string key_of(const EXTNUM& a, const EXTNUM& b, const FText<2>& id) {
  return key_of(a) + "-" + key_of(b) + "#" + id.str();
}

// One table of a case: records first..count, those that are elements.
template <class Rec, class Tab, class Key, class Alive>
std::unordered_map<std::string, int> index_of(const Tab& t, int count, Key key, Alive alive) {
  std::unordered_map<std::string, int> m;
  for (int k = 1; k <= count; ++k) {
    const Rec& r = t[k];
    // emplace leaves an existing key alone, so a repeated key keeps its lowest record index. Plain
    // assignment would make the last record the partner.
    if (alive(r)) m.emplace(key(r), k);
  }
  return m;
}

// The two passes of one section: the checks of every element of the current
// case with a partner, "only in current" for those without, then "only in
// previous" for the previous case's elements without a partner.
template <class Rec, class Tab, class Key, class Alive, class Check, class OnlyCurrent, class OnlyPrevious>
void compare_tables(const Tab& cur, int ncur, const Tab& prev, int nprev, Key key, Alive alive, Check check,
                    OnlyCurrent only_current, OnlyPrevious only_previous) {
  // Built once, so each current record finds its partner by a lookup and not by a scan of the
  // previous table.
  const auto prev_index = index_of<Rec>(prev, nprev, key, alive);
  for (int k = 1; k <= ncur; ++k) {
    const Rec& c = cur[k];
    if (!alive(c)) continue;
    const auto it = prev_index.find(key(c));
    if (it == prev_index.end()) {
      only_current(c);
    } else {
      // The map holds record numbers of the previous table, counted from 1 like the table itself.
      check(c, prev[it->second]);
    }
  }
  // The second pass needs the opposite question answered, whether a previous record's key exists
  // in the current case, hence an index of the current table.
  const auto cur_index = index_of<Rec>(cur, ncur, key, alive);
  for (int k = 1; k <= nprev; ++k) {
    const Rec& p = prev[k];
    if (alive(p) && cur_index.find(key(p)) == cur_index.end()) only_previous(p);
  }
}

// Deleted buses keep their place in the table, so t.count() alone would count them too.
int live_buses(const Table<BusRecord>& t) {
  int n = 0;
  for (int i = 1; i <= t.count(); ++i) n += IS_TRUE(t[i].DELETED) ? 0 : 1;
  return n;
}

void bus_section(const CompareOptions& o) {
  report_line(slot::BUS_HEADING);
  const int ncur = live_buses(BUS);
  const int nprev = live_buses(BUST);
  // Equal counts do not mean equal buses: one may have gone and another come. The element
  // comparison below runs in both cases.
  if (ncur == nprev) {
    report_line(slot::BUS_SAME_COUNT);
  } else {
    report_line(slot::BUS_COUNTS, {ncur, nprev});
  }
  // The option is in degrees and the stored angles are in radians: 1 degree becomes about 0.01745.
  // The report line converts the angles back to degrees.
  const double angle = o.angle_threshold * kDegToRad;
  // The record type is named here because the compiler cannot deduce it from the tables and
  // lambdas passed.
  compare_tables<BusRecord>(
      BUS, BUS.count(), BUST, BUST.count(), [](const BusRecord& r) { return key_of(r.NUM); },
      [](const BusRecord& r) { return !IS_TRUE(r.DELETED); },
      [&](const BusRecord& c, const BusRecord& p) {
        // The checks are independent, so one bus can produce several lines.
        if (c.TB != p.TB) report_line(slot::BUS_TYPE, {num(c.NUM), static_cast<int>(c.TB), static_cast<int>(p.TB)});
        if (differs(c.UM, p.UM, o.voltage_threshold)) report_line(slot::BUS_VOLTAGE, {num(c.NUM), c.UM, p.UM});
        if (differs(c.UA, p.UA, angle))
          report_line(slot::BUS_ANGLE, {num(c.NUM), c.UA * kRadToDeg, p.UA * kRadToDeg});
      },
      [](const BusRecord& c) { report_line(slot::BUS_CURRENT_ONLY, {num(c.NUM)}); },
      [](const BusRecord& p) { report_line(slot::BUS_PREVIOUS_ONLY, {num(p.NUM)}); });
}

// Generating and load units share their checks: status, then P and Q.
struct UnitSlots {
  int on, off, mw, mvar, current_only, previous_only;
};

// Powers arrive in per unit and are printed on the MVA base. With a threshold of 0.05 and a base
// of 100, outputs of 0.80 and 0.90 are reported as 80 and 90. The power checks do not look at the
// status, so a unit that is off in both cases is compared too.
void unit_checks(const UnitSlots& s, const EXTNUM& bus, const FText<2>& id, bool cur_on, bool prev_on, double pc,
                 double pp, double qc, double qp, double mva_pu) {
  if (cur_on && !prev_on) report_line(s.on, {num(bus), id});
  if (!cur_on && prev_on) report_line(s.off, {num(bus), id});
  if (differs(pc, pp, mva_pu)) report_line(s.mw, {num(bus), id, pc * SYSTEM_BASE_MVA, pp * SYSTEM_BASE_MVA});
  if (differs(qc, qp, mva_pu)) report_line(s.mvar, {num(bus), id, qc * SYSTEM_BASE_MVA, qp * SYSTEM_BASE_MVA});
}

void generation_section(double mva_pu) {
  report_line(slot::GEN_HEADING);
  const UnitSlots s{slot::GEN_ON, slot::GEN_OFF, slot::GEN_MW, slot::GEN_MVAR, slot::GEN_CURRENT_ONLY,
                    slot::GEN_PREVIOUS_ONLY};
  // Each table goes with its own count: the live count belongs to the file's case by now, and the
  // previous table must be walked with the saved one. A record whose bus has main number 0 is not
  // taken as a unit.
  compare_tables<GENUNIT_REC>(
      GENUNIT, GENUNIT_COUNT, GENUNITT, GENUNIT_COUNT_SAVED, [](const GENUNIT_REC& r) { return key_of(r.BUS, r.ID); },
      [](const GENUNIT_REC& r) { return r.BUS.main != 0; },
      [&](const GENUNIT_REC& c, const GENUNIT_REC& p) {
        unit_checks(s, c.BUS, c.ID, IS_TRUE(c.STAT), IS_TRUE(p.STAT), c.PGEN, p.PGEN, c.QGEN, p.QGEN, mva_pu);
      },
      [&](const GENUNIT_REC& c) { report_line(s.current_only, {num(c.BUS)}); },
      [&](const GENUNIT_REC& p) { report_line(s.previous_only, {num(p.BUS), p.ID}); });
}

void load_section(double mva_pu) {
  report_line(slot::LOAD_HEADING);
  const UnitSlots s{slot::LOAD_ON, slot::LOAD_OFF, slot::LOAD_MW, slot::LOAD_MVAR, slot::LOAD_CURRENT_ONLY,
                    slot::LOAD_PREVIOUS_ONLY};
  // Works as in the generation section, with the load tables and their own saved count.
  compare_tables<LOADUNIT_REC>(
      LOADUNIT, LOADUNIT_COUNT, LOADUNITT, LOADUNIT_SAVED_COUNT,
      [](const LOADUNIT_REC& r) { return key_of(r.BUS, r.ID); }, [](const LOADUNIT_REC& r) { return r.BUS.main != 0; },
      [&](const LOADUNIT_REC& c, const LOADUNIT_REC& p) {
        unit_checks(s, c.BUS, c.ID, IS_TRUE(c.STATUS), IS_TRUE(p.STATUS), c.PL, p.PL, c.QL, p.QL, mva_pu);
      },
      [&](const LOADUNIT_REC& c) { report_line(s.current_only, {num(c.BUS)}); },
      [&](const LOADUNIT_REC& p) { report_line(s.previous_only, {num(p.BUS), p.ID}); });
}

void shunt_section(const CompareOptions& o, double mva_pu) {
  report_line(slot::SHUNT_HEADING);
  // The key is the bus number alone, so a bus is expected to have one shunt device; of several in
  // a case, only the first could be a partner.
  compare_tables<SHUNT_REC>(
      SHUNT, SHUNT_COUNT, SHUNTT, SHUNT_COUNT_SAVED, [](const SHUNT_REC& r) { return key_of(r.SHTBUS); },
      [](const SHUNT_REC& r) { return r.SHTBUS.main != 0; },
      [&](const SHUNT_REC& c, const SHUNT_REC& p) {
        const FText<9> bus = num(c.SHTBUS);
        if (c.CTRLBUS != p.CTRLBUS) report_line(slot::SHUNT_CONTROLLED, {bus, num(c.CTRLBUS), num(p.CTRLBUS)});
        if (c.MODE != p.MODE) report_line(slot::SHUNT_MODE, {bus, static_cast<int>(c.MODE), static_cast<int>(p.MODE)});
        // This line carries only the bus, since a changed status has just two possible directions.
        if (IS_TRUE(c.STATUS) != IS_TRUE(p.STATUS)) report_line(slot::SHUNT_STATUS, {bus});
        if (differs(c.BO, p.BO, mva_pu))
          report_line(slot::SHUNT_MVAR, {bus, c.BO * SYSTEM_BASE_MVA, p.BO * SYSTEM_BASE_MVA});
        // The voltage limits share the threshold of the bus voltages, while the Mvar check above
        // uses the MVA threshold.
        if (differs(c.VMAX, p.VMAX, o.voltage_threshold)) report_line(slot::SHUNT_VMAX, {bus, c.VMAX, p.VMAX});
        if (differs(c.VMIN, p.VMIN, o.voltage_threshold)) report_line(slot::SHUNT_VMIN, {bus, c.VMIN, p.VMIN});
      },
      [](const SHUNT_REC& c) { report_line(slot::SHUNT_CURRENT_ONLY, {num(c.SHTBUS)}); },
      [](const SHUNT_REC& p) { report_line(slot::SHUNT_PREVIOUS_ONLY, {num(p.SHTBUS)}); });
}

void branch_section() {
  report_line(slot::BRANCH_HEADING);
  // Records with MARK set are left out on both sides, so a branch marked in one case only is
  // reported as present in the other alone.
  compare_tables<BRANCH_REC>(
      BRANCH, BRANCH_COUNT, BRANCHT, BRANCH_COUNT_SAVED,
      [](const BRANCH_REC& r) { return key_of(r.FROMBUS, r.TOBUS, r.CKT); },
      [](const BRANCH_REC& r) { return !IS_TRUE(r.MARK); },
      [](const BRANCH_REC& c, const BRANCH_REC& p) {
        const FText<9> f = num(c.FROMBUS);
        const FText<9> t = num(c.TOBUS);
        if (c.KIND != p.KIND)
          report_line(slot::BRANCH_TYPE, {f, t, c.CKT, static_cast<int>(c.KIND), static_cast<int>(p.KIND)});
        if (differs(c.TAP, p.TAP, kTapThreshold)) report_line(slot::BRANCH_TAP, {f, t, c.CKT, c.TAP, p.TAP});
        if (differs(c.G, p.G, kImpedanceThreshold)) report_line(slot::BRANCH_G, {f, t, c.CKT, c.G, p.G});
        if (differs(c.B, p.B, kImpedanceThreshold)) report_line(slot::BRANCH_B, {f, t, c.CKT, c.B, p.B});
      },
      [](const BRANCH_REC& c) { report_line(slot::BRANCH_CURRENT_ONLY, {num(c.FROMBUS), num(c.TOBUS), c.CKT}); },
      [](const BRANCH_REC& p) { report_line(slot::BRANCH_PREVIOUS_ONLY, {num(p.FROMBUS), num(p.TOBUS), p.CKT}); });
}

// What a read of the other file replaces beside the tables the backup copies
// keep: the MVA base, the title and date, the area records (swing bus,
// scheduled interchange, names) with the interchange flag, the substation
// records, the raw-only equipment, the dynamic data of the DC links and of
// the area generation controls, which every read releases, and the run
// options a read may set. Without them the previous case would come back
// with the other file's base under its per-unit values.
struct CaseWide {
  // The per-unit values of the restored tables have meaning only with this base, so it must be put
  // back together with them.
  double base = 100.0;
  FText<120> title;
  FText<8> date;
  std::vector<AreaRecord> areas;
  bool interchange = false;
  std::vector<SbtRecord> substations;
  std::vector<ZTRAFOCTC_REC> corrections;
  // The vector holds the full table, used or not, so the number of records in use is kept
  // separately.
  int correction_count = 0;
  Table<MTDC_REC> mtdc;
  Table<DCCONV_REC> dcconv;
  Table<DCBUS_REC> dcbus;
  Table<DCLIN_REC> dclin;
  Table<MSL_REC> msl;
  Table<IAT_REC> iat;
  Table<FACTS_REC> facts;
  Table<VSCDC_REC> vscdc;
  Table<HVDC_REC> hvdc;
  Table<CONV_CTRL_REC> rectifier_controls, inverter_controls;
  Table<AGC_REC> agc;
  Table<AGCLINK_REC> agc_links;
  std::int32_t agc_link_count = 0, agc_count = 0;
  // Run options that a file's read sets (an Anarede file's DOPC and DCTE
  // records: automatic controls, mismatch tolerance, voltage threshold of
  // the loads, smallest impedance).
  PF_SETTINGS_SETS settings{};
  double mismatch_tolerance = 0.0, zmin = 0.0;
  // The outcome of the case's last power flow, which its report writes.
  std::int32_t result_code = 0, result_iterations = 0;
  double result_mismatch = 0.0;
};

// One holder serves the whole program: it is created on first use, and each new comparison
// overwrites what the last one kept.
CaseWide& kept_case_wide() {
  static CaseWide kept;
  return kept;
}

// Copies all N records, not just those in use. The table counts from 1 and the vector from 0, so
// record 1 goes to element 0.
template <class T, int N>
void copy_records(std::vector<T>& to, const FixedTable<T, N>& from) {
  to.resize(static_cast<std::size_t>(N));
  for (int k = 1; k <= N; ++k) to[static_cast<std::size_t>(k - 1)] = from[k];
}

// Stops at the shorter of the two, so an empty vector leaves the table as it is.
template <class T, int N>
void copy_records(FixedTable<T, N>& to, const std::vector<T>& from) {
  for (int k = 1; k <= N && static_cast<std::size_t>(k) <= from.size(); ++k) to[k] = from[static_cast<std::size_t>(k - 1)];
}

// Fills the second half of the backup. False means that memory ran out and the holder is only
// partly filled, so it must not be put back.
bool keep_case_wide() {
  CaseWide& c = kept_case_wide();
  // Resizing the vectors can throw; the exception is turned into false here so that
  // COMPARE_CASES_LOAD can report it as a status.
  try {
    c.base = SYSTEM_MVA_BASE;
    c.title = CASE_TITLE;
    c.date = CASE_DATE;
    copy_records(c.areas, AREA);
    c.interchange = AREA_INTERCHANGE_FLAG();
    copy_records(c.substations, SBT);
    copy_records(c.corrections, ZTRAFOCTC);
  } catch (const std::bad_alloc&) {
    return false;
  }
  c.correction_count = ZTRAFOCTC.count();
  c.agc_link_count = AGCLINK_COUNT;
  c.agc_count = DYN_AGC_COUNT;
  c.settings = PF_SETTINGS;
  c.mismatch_tolerance = PRM_MISMATCH_TOL;
  c.zmin = PRM_ZMIN;
  c.result_code = PF_RESULT_CODE;
  c.result_iterations = PF_RESULT_ITERATIONS;
  c.result_mismatch = PF_RESULT_MISMATCH;
  // The chain stops at the first copy that fails. Tables before it are already overwritten in the
  // holder, which is why the result counts for the holder as a whole.
  return c.mtdc.copy_from(MTDC) && c.dcconv.copy_from(DCCONV) && c.dcbus.copy_from(DCBUS) &&
         c.dclin.copy_from(DCLIN) && c.msl.copy_from(MSL) && c.iat.copy_from(IAT) && c.facts.copy_from(FACTS) &&
         c.vscdc.copy_from(VSCDC) && c.hvdc.copy_from(HVDC) && c.rectifier_controls.copy_from(RETCTRL) &&
         c.inverter_controls.copy_from(INVCTRL) && c.agc.copy_from(AGC) && c.agc_links.copy_from(AGCLINK);
}

// The mirror of keep_case_wide. A value added to CaseWide has to be added to both, or the file's
// value stays behind in the restored case.
void put_back_case_wide() {
  CaseWide& c = kept_case_wide();
  SYSTEM_MVA_BASE = c.base;
  CASE_TITLE = c.title;
  CASE_DATE = c.date;
  copy_records(AREA, c.areas);
  AREA_SET_INTERCHANGE_FLAG(TO_LOGICAL(c.interchange));
  copy_records(SBT, c.substations);
  copy_records(ZTRAFOCTC, c.corrections);
  // Copying the records does not set the count, so it follows as a step of its own.
  ZTRAFOCTC.set_count(c.correction_count);
  MTDC.copy_from(c.mtdc);
  DCCONV.copy_from(c.dcconv);
  DCBUS.copy_from(c.dcbus);
  DCLIN.copy_from(c.dclin);
  MSL.copy_from(c.msl);
  IAT.copy_from(c.iat);
  FACTS.copy_from(c.facts);
  VSCDC.copy_from(c.vscdc);
  HVDC.copy_from(c.hvdc);
  RETCTRL.copy_from(c.rectifier_controls);
  INVCTRL.copy_from(c.inverter_controls);
  AGC.copy_from(c.agc);
  AGCLINK.copy_from(c.agc_links);
  AGCLINK_COUNT = c.agc_link_count;
  DYN_AGC_COUNT = c.agc_count;
  PF_SETTINGS = c.settings;
  PRM_MISMATCH_TOL = c.mismatch_tolerance;
  PRM_ZMIN = c.zmin;
  PF_RESULT_CODE = c.result_code;
  PF_RESULT_ITERATIONS = c.result_iterations;
  PF_RESULT_MISMATCH = c.result_mismatch;
}

// Brings back both halves of the backup and then rebuilds what is derived from them. The backup
// must be complete, as COMPARE_CASES_LOAD leaves it when its status is 0.
void restore_previous(int& status) {
  // Keeps the messages of the restore and the rebuild out of the comparison report.
  MSG_OUTPUT_SUPPRESS();
  CASE_RESTORE_ALL(status);
  // If the tables did not come back, the previous base and settings are not laid over whatever is
  // in memory.
  if (!MSG_IS_ERROR(status)) {
    put_back_case_wide();
    // The rebuilds come last because they work on the restored buses and the restored MVA base.
    NE2NI_REBUILD();
    NETWORK_BUILD_AFTER_READ(status);
  }
  // Stands outside the condition, since output left suppressed after a failure would hide later
  // messages.
  MSG_OUTPUT_RESUME();
}

// ---------------------------------------------------------------- options dialog

// A threshold too wide for its field (100 MVA and more) is shown whole, so
// that OK reads back the value and not asterisks.
std::string threshold_text(double v) { return rt::FMT_FIT_REAL("(F7.4)", v); }

// Writes straight into COMPARE_OPTIONS. This runs only on OK, so Cancel leaves the earlier options
// unchanged.
void options_ok(Dialog& d) {
  using namespace pfcompare;
  auto check = [&d](int id) { return TO_LOGICAL(dlgvalues::checked(d, id)); };
  CompareOptions& o = COMPARE_OPTIONS;
  o.bus = check(BUS_DATA);
  o.generation = check(GEN_DATA);
  o.load = check(LOAD_DATA);
  o.shunt = check(SHUNT_DATA);
  o.branch = check(BRANCH_DATA);
  o.replace = check(REPLACE);
  o.voltage_threshold = DLG_READ_REAL(d, VOLTAGE_THRESHOLD, "Voltage Threshold");
  o.angle_threshold = DLG_READ_REAL(d, ANGLE_THRESHOLD, "Angle Threshold");
  o.mva_threshold = DLG_READ_REAL(d, MVA_THRESHOLD, "MVA Threshold");
  // Set before the dialog is told to exit, so the flag is in place when its opener continues.
  COMPARE_OK_FLAG = L_TRUE;
  ui::DLG_EXIT(d, ui::IDOK);
}

}  // namespace

void COMPARE_CASES_DEFAULTS() { COMPARE_OPTIONS = CompareOptions{}; }

ui::DialogTemplate PF_COMPARE_DIALOG_TEMPLATE() {
  using namespace pfcompare;
  constexpr int kGroupData = 2214;
  constexpr int kGroupThresholds = 2215;
  ui::DialogTemplate t;
  t.resource = PF_COMPARE_DIALOG_ID;
  t.caption = "Power Flow Comparison";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kGroupData, ControlKind::GROUP_BOX, "Data to compare", 0, 0));
  int row = 0;
  // The order gives the rows: row++ puts "Bus data" in row 0 and "Branch data" in row 4.
  const std::pair<int, const char*> switches[] = {
      {BUS_DATA, "Bus data"}, {GEN_DATA, "Generation data"}, {LOAD_DATA, "Load data"}, {SHUNT_DATA, "Shunt data"},
      {BRANCH_DATA, "Branch data"}};
  for (const auto& [id, text] : switches) c.push_back(DLG_CONTROL(id, ControlKind::CHECK_BOX, text, row++, 0, kGroupData));
  c.push_back(DLG_CONTROL(kGroupThresholds, ControlKind::GROUP_BOX, "Thresholds", 0, 1));
  row = 0;
  // Each item holds the edit field's id, then its label's id, then the label text.
  const std::tuple<int, int, const char*> fields[] = {{VOLTAGE_THRESHOLD, 2216, "Voltage Threshold"},
                                                      {ANGLE_THRESHOLD, 2217, "Angle Threshold"},
                                                      {MVA_THRESHOLD, 2218, "MVA Threshold"}};
  for (const auto& [id, label, text] : fields) {
    c.push_back(DLG_CONTROL(label, ControlKind::STATIC_TEXT, text, row, 0, kGroupThresholds));
    // The row advances here and not at the label, which keeps a label and its field on the same
    // line.
    c.push_back(DLG_CONTROL(id, ControlKind::EDIT, "", row++, 1, kGroupThresholds));
  }
  ControlTemplate replace = DLG_CONTROL(REPLACE, ControlKind::CHECK_BOX, "Replace current file", 1, 0);
  replace.col_span = 2;
  c.push_back(replace);
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "OK", 2, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 2, 1));
  return t;
}

void PF_COMPARE_DIALOG() {
  using namespace pfcompare;
  // Cleared before opening, so Cancel or a window that fails to open both leave it false, even
  // after an earlier OK.
  COMPARE_OK_FLAG = L_FALSE;
  const auto setup = [&](Dialog& dlg, int& status) {
    ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, [](Dialog& d, int, DlgEvent) { options_ok(d); }, status);
    const CompareOptions& o = COMPARE_OPTIONS;
    const std::pair<int, LOGICAL> switches[] = {{BUS_DATA, o.bus},     {GEN_DATA, o.generation},
                                                 {LOAD_DATA, o.load},   {SHUNT_DATA, o.shunt},
                                                 {BRANCH_DATA, o.branch}, {REPLACE, o.replace}};
    for (const auto& [id, on] : switches)
      ui::DLG_SET_CHECK(dlg, id, IS_TRUE(on), status);
    // The "(F7.4)" field holds up to 99.9999 in its seven characters; 100.0000 needs eight and is
    // the case threshold_text widens.
    ui::DLG_SET_TEXT(dlg, VOLTAGE_THRESHOLD, threshold_text(o.voltage_threshold), status);
    ui::DLG_SET_TEXT(dlg, ANGLE_THRESHOLD, threshold_text(o.angle_threshold), status);
    ui::DLG_SET_TEXT(dlg, MVA_THRESHOLD, threshold_text(o.mva_threshold), status);
  };
  DLG_DATA_DIALOG_OPEN(PF_COMPARE_DIALOG_TEMPLATE(), "Error(TDS): Unable to open window: Compare Files", setup);
}

// ---------------------------------------------------------------- the comparison

void COMPARE_CASES_LOAD(int& status) {
  status = 0;
  CASE_BACKUP_ALL(status);
  // The second half is tried only when the table backup succeeded. The int parameter named status
  // does not hide the namespace, because a name before :: is looked up only among namespaces and
  // types.
  if (status == 0 && !keep_case_wide()) status = status::ALLOC_FAILED;
  // Empties the live case only after both halves are saved. On any failure the case in memory is
  // still whole and no restore is needed.
  if (status == 0) NETWORK_RESET_COUNTS();
}

// Expects COMPARE_CASES_LOAD and the file's read to have run. Unless the options keep the file's
// case, it also ends the comparison by restoring the previous one, so afterwards the live tables
// no longer hold the file's data.
void COMPARE_CASES_REPORT(int& status) {
  status = 0;
  // An empty heading slot is taken as the sign that the message table has not been filled yet.
  if (MSG_TABLE[slot::BUS_HEADING].trimmed().empty()) DSA_MESSAGES_INIT();
  const CompareOptions& o = COMPARE_OPTIONS;
  // The option is in MVA and the records are in per unit: 5 MVA on a base of 100 becomes 0.05.
  const double mva_pu = o.mva_threshold / SYSTEM_BASE_MVA;
  if (IS_TRUE(o.bus)) bus_section(o);
  if (IS_TRUE(o.generation)) generation_section(mva_pu);
  if (IS_TRUE(o.load)) load_section(mva_pu);
  if (IS_TRUE(o.shunt)) shunt_section(o, mva_pu);
  if (IS_TRUE(o.branch)) branch_section();
  // With "Replace current file" chosen, the file's case stays loaded and the backup is not used.
  if (IS_TRUE(o.replace)) return;
  restore_previous(status);
}

// Returns true only when the comparison got as far as the report and the options keep the file's
// case; refused files, failed backups and failed reads return false.
bool COMPARE_CASES_WITH_FILE(std::string_view name, const std::function<void(std::string_view)>& read_ok) {
  const FText<256> chosen = name;
  const std::string file = chosen.trimmed();
  if (!FILE_IS_PF_DATA(file)) {
    MSG_BOX_KIND(MSG_KIND_INFORMATION, "Can only compare power flow data");
    return false;
  }
  if (MSG_TABLE[slot::PREVIOUS_FILE].trimmed().empty()) DSA_MESSAGES_INIT();
  // Name and flags are taken before the read, because the read puts the new file's in their place
  // and they are needed again below.
  const FText<256> previous = FILE_KIND_NAME("PFD");
  const bool previous_loaded = FILE_KIND_LOADED("PFD");
  // The case put back keeps the changes it had that no file holds.
  const bool network_edited = FILE_KIND_EDITED("PFD"), dynamic_edited = FILE_KIND_EDITED("DYN");
  MSG_BLANK_LINE();
  MSG_LINE("File Comparison Tool");
  MSG_BLANK_LINE();
  MSG_LINE("Current File:");
  MSG_LINE(file);
  MSG_BLANK_LINE();
  report_line(slot::PREVIOUS_FILE);
  MSG_LINE(previous.trimmed());
  MSG_BLANK_LINE();

  int status = 0;
  COMPARE_CASES_LOAD(status);
  // COMPARE_CASES_LOAD has not emptied the case when it fails, so leaving here needs no restore.
  if (status != 0) {
    MSG_BOX_STATUS(status);
    return false;
  }
  bool network_read = false;
  const bool keep_file_case = IS_TRUE(COMPARE_OPTIONS.replace);
  int read_status = 0;
  {
    // A binary case file carries the study set-up it was saved with; unless
    // the file's case is to stay, only its network is read, and the case in
    // memory keeps its contingencies, options, regions and tables.
    std::optional<SavNetworkOnlyOpen> network_only;
    // The object lives to the end of this block, so the restriction covers just the read below and
    // is gone before the report and the restore.
    if (!keep_file_case) network_only.emplace();
    read_status = CASE_FILE_OPEN_NAMED(file, network_read, true);
  }
  // The read remembers the file as the network file; the comparison keeps
  // the previous name unless the file's case stays loaded (a read that was
  // built with records left out stays loaded too).
  if (!(keep_file_case && network_read)) {
    FILE_KIND_REMEMBER("PFD", previous.view());
    // Only marks that were set before the read are set again; a false one calls nothing.
    if (previous_loaded) FILE_KIND_MARK_LOADED("PFD");
    if (network_edited) FILE_KIND_MARK_EDITED("PFD");
    if (dynamic_edited) FILE_KIND_MARK_EDITED("DYN");
  }
  if (MSG_BOX_STATUS(read_status)) {
    // A read stopped by an allocation failure still gives the previous case
    // back: an empty case in its place would lose the user's data.
    if (!keep_file_case) restore_previous(status);
    STATUSBAR_FILES();
    return false;
  }
  // Called between the read and the report, while the live tables still hold the file's case. It
  // needs a status of exactly 0, and an empty function is skipped.
  if (read_status == 0 && read_ok) read_ok(file);
  COMPARE_CASES_REPORT(status);
  // Refreshed after the report, which may have restored the previous case, so that the bar shows
  // the files that are loaded in the end.
  STATUSBAR_FILES();
  // A reported failure ends here without the closing line, so "End of Comparison" marks a run that
  // finished.
  if (MSG_BOX_STATUS(status)) return keep_file_case;
  MSG_BLANK_LINE();
  MSG_LINE("End of Comparison");
  return keep_file_case;
}

}  // namespace kelvora
