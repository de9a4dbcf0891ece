// Reader of the IEEE common data format.
//
// The whole file is read and every line parsed before any table changes: a
// damaged file leaves the case in memory as it was. Only then are the tables
// allocated afresh and the parsed records committed through the staged work
// records and add routines of the network tables.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/ieee_cdf/ieee_cdf_layout.h"
#include "files/psse/psse_raw_kept.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

using rt::Target;

const std::string kTitleFormat = cdf::FORMAT_OF(cdf::kTitle, cdf::Use::Read);
const std::string kBusFormat = cdf::FORMAT_OF(cdf::kBus, cdf::Use::Read);
const std::string kBranchFormat = cdf::FORMAT_OF(cdf::kBranch, cdf::Use::Read);
const std::string kZoneFormat = cdf::FORMAT_OF(cdf::kZone, cdf::Use::Read);
const std::string kAreaFormat = cdf::FORMAT_OF(cdf::kArea, cdf::Use::Read);

struct CdfBus {
  int line = 0;
  std::int32_t number = 0, area = 0, zone = 0, type = 0, remote = 0;
  FText<12> name;
  double v = 0, angle = 0, pl = 0, ql = 0, pg = 0, qg = 0, kv = 0, vdes = 0, qmax = 0, qmin = 0, g = 0, b = 0;
};

struct CdfBranch {
  int line = 0;
  std::int32_t from = 0, to = 0, area = 0, zone = 0, circuit = 0, type = 0;
  std::int32_t rating[3] = {0, 0, 0};
  std::int32_t controlled = 0, side = 0;
  double r = 0, x = 0, b = 0, ratio = 0, angle = 0, low = 0, high = 0, step = 0, lim_low = 0, lim_high = 0;
};

struct CdfZone {
  std::int32_t number = 0;
  FText<12> name;
};

struct CdfArea {
  std::int32_t number = 0, swing = 0;
  FText<12> swing_name;
  double export_mw = 0, tolerance_mw = 0;
  FText<6> code;
  FText<30> name;
};

struct CdfCase {
  FText<120> title;
  FText<8> date;
  double base = 100.0;
  std::vector<CdfBus> buses;
  std::vector<CdfBranch> branches;
  std::vector<CdfZone> zones;
  std::vector<CdfArea> areas;
};

// The lines of the file and the number of the line last taken (1-based, as
// an editor shows it).
struct Lines {
  std::vector<std::string> text;
  int last = 0;
  bool next(std::string& line) {
    if (last >= static_cast<int>(text.size())) {
      ++last;  // a missing line is reported as the one after the end
      return false;
    }
    line = text[static_cast<std::size_t>(last)];
    ++last;
    return true;
  }
};

bool fail(int line_number, int& status) {
  MSG_WRITE_READ_ERROR(line_number);
  status = status::READ_ERROR;
  return false;
}

// A section that runs past the last line fails on the line after it.
bool fail(const Lines& in, int& status) { return fail(in.last, status); }

// The leading integer of a line under an In edit: the end marks (-999,
// -99, -9) are found with it.
bool leading_int(const std::string& line, const char* format, std::int32_t& value) {
  value = 0;
  const Target t[] = {Target::of(value)};
  return rt::FORMAT_READ(line, format, t) == rt::IOSTAT_OK;
}

bool parse_title(Lines& in, CdfCase& c, int& status) {
  std::string line;
  if (!in.next(line)) return fail(in, status);
  const Target t[] = {Target::of(c.date), Target::of(c.base)};
  if (rt::FORMAT_READ_FINITE(line, kTitleFormat, t) != rt::IOSTAT_OK) return fail(in, status);
  if (c.base == 0.0) c.base = 100.0;  // every power is divided by it
  c.title = std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 75));
  return true;
}

// The bus and branch sections: a header line, then records up to the -999
// line; `record` parses one line and is false when it cannot.
template <class Record>
bool parse_section(Lines& in, int& status, Record&& record) {
  std::string line;
  if (!in.next(line)) return fail(in, status);  // header
  for (;;) {
    if (!in.next(line)) return fail(in, status);
    std::int32_t first = 0;
    if (!leading_int(line, "(I5)", first)) return fail(in, status);
    if (first == -999) return true;
    if (!record(line)) return fail(in, status);
  }
}

bool parse_buses(Lines& in, CdfCase& c, int& status) {
  return parse_section(in, status, [&](const std::string& line) {
    CdfBus b;
    b.line = in.last;
    const Target t[] = {Target::of(b.number), Target::of(b.name), Target::of(b.area), Target::of(b.zone),
                        Target::of(b.type),   Target::of(b.v),    Target::of(b.angle), Target::of(b.pl),
                        Target::of(b.ql),     Target::of(b.pg),   Target::of(b.qg),   Target::of(b.kv),
                        Target::of(b.vdes),   Target::of(b.qmax), Target::of(b.qmin), Target::of(b.g),
                        Target::of(b.b),      Target::of(b.remote)};
    if (rt::FORMAT_READ_FINITE(line, kBusFormat, t) != rt::IOSTAT_OK) return false;
    c.buses.push_back(b);
    return true;
  });
}

bool parse_branches(Lines& in, CdfCase& c, int& status) {
  return parse_section(in, status, [&](const std::string& line) {
    CdfBranch r;
    r.line = in.last;
    const Target t[] = {Target::of(r.from),      Target::of(r.to),        Target::of(r.area),
                        Target::of(r.zone),      Target::of(r.circuit),   Target::of(r.type),
                        Target::of(r.r),         Target::of(r.x),         Target::of(r.b),
                        Target::of(r.rating[0]), Target::of(r.rating[1]), Target::of(r.rating[2]),
                        Target::of(r.controlled), Target::of(r.side),     Target::of(r.ratio),
                        Target::of(r.angle),     Target::of(r.low),       Target::of(r.high),
                        Target::of(r.step),      Target::of(r.lim_low),   Target::of(r.lim_high)};
    if (rt::FORMAT_READ_FINITE(line, kBranchFormat, t) != rt::IOSTAT_OK) return false;
    // The read stops at the end of a short line: tap and limit fields that
    // lie wholly beyond it keep 1.0, as a line without them means.
    const auto beyond = [&line](int field) {
      return static_cast<int>(line.size()) < cdf::kBranch[field].col;
    };
    if (beyond(cdf::branch::MIN)) r.low = 1.0;
    if (beyond(cdf::branch::MAX)) r.high = 1.0;
    if (beyond(cdf::branch::LIMIT_LOW)) r.lim_low = 1.0;
    if (beyond(cdf::branch::LIMIT_HIGH)) r.lim_high = 1.0;
    c.branches.push_back(r);
    return true;
  });
}

// A file that stops after its branch section (or after its zones) holds all
// that the network needs: the missing sections are taken as empty.
bool parse_zones(Lines& in, CdfCase& c, int& status) {
  std::string line;
  if (!in.next(line)) return true;
  for (;;) {
    if (!in.next(line)) return true;  // the end of the file ends the section
    CdfZone z;
    const Target t[] = {Target::of(z.number), Target::of(z.name)};
    if (rt::FORMAT_READ(line, kZoneFormat, t) != rt::IOSTAT_OK) return fail(in, status);
    if (z.number == -99) return true;
    c.zones.push_back(z);
  }
}

bool parse_areas(Lines& in, CdfCase& c, int& status) {
  std::string line;
  if (!in.next(line)) return true;
  for (;;) {
    if (!in.next(line)) return true;
    CdfArea a;
    std::int32_t first = 0;
    if (!leading_int(line, "(I2)", first)) return fail(in, status);
    if (first == -9) return true;
    const Target t[] = {Target::of(a.number),    Target::of(a.swing),        Target::of(a.swing_name),
                        Target::of(a.export_mw), Target::of(a.tolerance_mw), Target::of(a.code),
                        Target::of(a.name)};
    if (rt::FORMAT_READ_FINITE(line, kAreaFormat, t) != rt::IOSTAT_OK) {
      return fail(in, status);
    }
    c.areas.push_back(a);
  }
}

// Tie lines are read over up to their end line or the end of the file. Their
// lines are not parsed: nothing of them is kept, and public files do not
// always keep this tail in shape (the 30-bus file ends its interchange
// section before the area line).
bool parse_tie_lines(Lines& in, int& status) {
  (void)status;
  std::string line;
  while (in.next(line)) {
    std::int32_t first = 0;
    if (leading_int(line, "(I5)", first) && first == -999) return true;
  }
  return true;
}

bool parse_case(Lines& in, CdfCase& c, int& status) {
  return parse_title(in, c, status) && parse_buses(in, c, status) && parse_branches(in, c, status) &&
         parse_zones(in, c, status) && parse_areas(in, c, status) && parse_tie_lines(in, status);
}

// ------------------------------------------------------------ commit

FText<9> bus_text(int number) { return EXTNUM_TO_TEXT(EXTNUM_FROM_INT(number)); }

// One bus with its generating unit and load unit. Returns false on a severe
// status; skipped counts the buses left out.
bool commit_bus(const CdfBus& b, int& skipped, int& status) {
  status = 0;
  if (!BUS_NUMBER_IS_VALID(b.number)) {
    MSG_FORMAT_LINE("('Error(Bus): Invalid bus number: ',A9)", {bus_text(b.number)});
    ++skipped;
    return true;
  }
  const EXTNUM num = EXTNUM_FROM_INT(b.number);

  LOAD_TEMP.PEQ = 0.0;
  LOAD_TEMP.QEQ = 0.0;
  LOAD_TEMP.BEQ = 0.0;

  BUS_DEFAULT_STAGED();
  BusRecord& w = BUS_WORK;
  w.NUM = num;
  w.NAME = b.name;
  w.AREA = b.area;
  w.ZONE = b.zone;
  w.TB = b.type;
  w.UM = b.v;
  w.UA = b.angle;  // degrees; the store converts
  w.KV = b.kv;     // 0 (blank) becomes 1.0 at the store
  w.VSPEC = b.vdes;
  w.GC = b.g;
  w.BC = b.b;
  w.SS = L_TRUE;
  w.STATUS = L_TRUE;
  w.STARPT = L_FALSE;
  w.OWNER = 1;
  w.CNTRB = b.remote > 0 ? EXTNUM_FROM_INT(b.remote) : EXTNUM{};
  // A type 1 bus holds its voltage within the band of columns 91-106; every
  // other bus gets the default band. So does a type 1 bus whose band no
  // voltage can lie in (blank columns, an upper limit of 0 or below, limits
  // reversed): such a band would flag every solved voltage as a violation.
  w.VMIN = PRM_VBAND_LOW;
  w.VMAX = PRM_VBAND_HIGH;
  if (b.type == 1 && b.qmax > 0.0 && b.qmin <= b.qmax) {
    w.VMIN = b.qmin;
    w.VMAX = b.qmax;
  }

  // The generating unit of the bus, in MW and Mvar until the limit check.
  GENUNIT_STAGED = GENUNIT_REC{};
  GENUNIT_REC& g = GENUNIT_STAGED;
  g.BUS = num;
  g.ID = "1 ";
  g.VSET = b.vdes;
  g.PARTIC = 1.0;  // every unit read has the same share; only the ratios count
  g.GROUP = 10;
  g.STAT = L_TRUE;
  g.CTRLBUS = b.remote > 0 ? EXTNUM_FROM_INT(b.remote) : num;
  g.PGEN = b.pg;
  g.QGEN = b.qg;
  g.QMAX = b.qmax;
  g.QMIN = b.qmin;
  g.PMIN = 0.0;
  if (b.type == 3) {
    if (g.QMIN == 0.0) g.QMIN = -99999.0;
    if (g.QMAX == 0.0) g.QMAX = 99999.0;
  }
  if (b.type == 3 && b.pg == 0.0) {
    // A swing given no output has no scale for its maximum.
    g.PMAX = 99999.0;
  } else if (b.pg >= 0.0) {
    g.PMAX = 2.0 * b.pg;
  } else {
    // A unit that absorbs power keeps its output inside its limits: with a
    // maximum of twice P the limit check would cap P there and double the
    // power the unit absorbs.
    g.PMAX = 0.0;
    g.PMIN = 2.0 * b.pg;
  }
  g.MVABASE = 0.0;
  g.RSRC = 0.0;
  g.XSRC = 0.0;
  g.TAP = 1.0;
  g.COMPBUS = EXTNUM{};
  g.BLCK = L_FALSE;

  LOADUNIT_TEMP = LOADUNIT_REC{};
  LOADUNIT_REC& l = LOADUNIT_TEMP;
  l.BUS = num;
  l.ID = "1 ";
  l.PL = b.pl;
  l.QL = b.ql;
  l.AREA = b.area;
  l.ZONE = b.zone;
  l.STATUS = L_TRUE;

  // Every bus line's unit is checked (and brought to per unit) as the line
  // is read, before the bus is stored and whether or not a unit is added.
  GEN_CHECK_LIMITS(b.type, status);
  if (MSG_IS_SEVERE(status)) return false;
  const bool has_gen = STAGED_BUS_HAS_GEN();
  const bool has_load = STAGED_LOAD_IS_NONZERO();

  BUS_STORE_STAGED(status);
  if (MSG_IS_SEVERE(status)) return false;
  if (status != 0) {
    ++skipped;
    status = 0;
    return true;
  }
  const int i = BUS_COUNT();
  ZONE_FIND_OR_ADD(BUS[i].ZONE);  // the zone as the store corrected it
  LOAD_STORE_TEMP_FIELDS(i);
  if (has_gen) {
    GENUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
  }
  if (has_load) {
    LOADUNIT_TEMP_TO_PU();
    LOADUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
  }
  status = 0;
  return true;
}

bool commit_buses(const CdfCase& c, int& skipped, int& status) {
  for (const CdfBus& b : c.buses) {
    if (!commit_bus(b, skipped, status)) return false;
  }
  // Units hold the desired voltage of the bus they control.
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    GENUNIT_REC& g = GENUNIT[u];
    int k = BUS_FIND_INDEX(g.CTRLBUS);
    if (k == 0) k = BUS_FIND_INDEX(g.BUS);
    if (k != 0) g.VSET = BUS[k].VSPEC;
  }
  GEN_CHECK_VOLTAGE_CONTROL();
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
  if (status != 0) return false;
  GEN_SET_STATE_ALL();
  return true;
}

// The two buses of a branch, in either order.
using BusPair = std::pair<std::int32_t, std::int32_t>;

BusPair bus_pair(const CdfBranch& d) { return {std::min(d.from, d.to), std::max(d.from, d.to)}; }

// Public files often give every circuit of a pair of buses the circuit
// number 1 (the IEEE 57- and 118-bus cases do). Two branches with the same
// buses and circuit id cannot be told apart afterwards: a contingency, a
// script line or a dialog that names one of them finds the same branch
// each time. A circuit number already read for the same two buses is
// replaced by the lowest number from 1 to 9 that no line of the file gives
// them, with a warning; when none is left the number is kept as read.
std::vector<std::int32_t> distinct_circuits(const CdfCase& c) {
  std::map<BusPair, std::set<std::int32_t>> in_file, taken;
  for (const CdfBranch& d : c.branches) in_file[bus_pair(d)].insert(d.circuit);
  std::vector<std::int32_t> circuit;
  circuit.reserve(c.branches.size());
  for (const CdfBranch& d : c.branches) {
    const BusPair pair = bus_pair(d);
    std::set<std::int32_t>& used = taken[pair];
    std::int32_t n = d.circuit;
    if (used.count(n) != 0) {
      for (std::int32_t k = 1; k <= 9; ++k) {
        if (in_file[pair].count(k) == 0 && used.count(k) == 0) {
          MSG_FORMAT_LINE("('Warning(Branch): Circuit',I2,' of branch at line',I7,' already given; read as circuit',I2)",
                          {d.circuit, d.line, k});
          n = k;
          break;
        }
      }
    }
    used.insert(n);
    circuit.push_back(n);
  }
  return circuit;
}

bool commit_branches(const CdfCase& c, int& skipped, int& status) {
  BRANCH_COUNT = 0;
  const double base = SYSTEM_MVA_BASE;
  const std::vector<std::int32_t> circuit = distinct_circuits(c);
  std::size_t next = 0;
  for (const CdfBranch& d : c.branches) {
    BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
    BRANCH_REC& w = BRANCH_TEMP;
    w.FROMBUS = EXTNUM_FROM_INT(d.from);
    w.TOBUS = EXTNUM_FROM_INT(d.to);
    w.BC = d.controlled > 0 ? EXTNUM_FROM_INT(d.controlled) : EXTNUM{};
    w.BRAREA = d.area;
    w.BRZONE = d.zone;
    w.CIRCNUM = circuit[next++];
    w.CKT = ID2_FROM_INT(w.CIRCNUM);
    w.G = d.r;
    w.B = d.x;
    w.BSH = d.b;
    w.NORMAL = d.rating[0] == 0 ? BRANCH_NO_RATING : d.rating[0];
    w.OVERL = d.rating[1] == 0 ? BRANCH_NO_RATING : d.rating[1];
    w.EMERG = d.rating[2] == 0 ? BRANCH_NO_RATING : d.rating[2];
    w.SIDE = d.side;
    w.TAP = d.ratio;
    w.DEF = -d.angle;
    w.TAPSTEP = d.step;
    w.TIPO = BRANCH_CTL_RELEASED;
    w.BRKF = L_TRUE;
    w.BRKT = L_TRUE;
    w.SHTFST = L_FALSE;
    w.SHTTST = L_FALSE;
    w.GSHTFR = w.BSHTFR = w.GSHTTO = w.BSHTTO = 0.0;
    w.WINDING = 0;
    w.STARREF = 0;
    int type = d.type;
    // Public files give their transformers as type 0 with a ratio.
    if (type == 0 && d.ratio != 0.0) type = BRANCH_KIND_FIXED_TAP;
    if (type == 3) {
      // Reactive-power tap control is not a control of this program: the
      // transformer keeps its ratio.
      MSG_FORMAT_LINE("('Warning(Branch): Mvar tap control of branch at line',I7,' read as fixed tap')",
                      {d.line});
      type = BRANCH_KIND_FIXED_TAP;
    }
    w.KIND = type;
    // The limit columns as the line gives them (a save writes them back);
    // only a phase shifter reads them otherwise. The tap limits are a tap
    // changer's alone: a fixed tap keeps its own ratio as both, or a
    // revision 26 raw save would write the file's range beside its
    // controlled bus and band, and the raw reader would make it a tap changer.
    w.TAPMIN = 0.0;
    w.TAPMAX = 0.0;
    w.VMIN = d.lim_low;
    w.VMAX = d.lim_high;
    if (type == BRANCH_KIND_PHASE_SHIFTER) {
      w.DEFMIN = -d.high;
      w.DEFMAX = -d.low;
      w.TAPMIN = 0.0;
      w.TAPMAX = 1000.0;
      w.VMIN = d.lim_low / base;
      w.VMAX = d.lim_high / base;
    } else if (type == BRANCH_KIND_FIXED_TAP) {
      if (w.TAP == 0.0) w.TAP = 1.0;
    } else if (type == BRANCH_KIND_TAP_CHANGER) {
      w.TAPMIN = d.low;
      w.TAPMAX = d.high;
    }

    bool valid = true;
    for (const int n : {d.from, d.to}) {
      if (!BUS_NUMBER_IS_VALID(n)) {
        MSG_FORMAT_LINE("('Error(Branch): Bus ',A9,' invalid. Branch:',A22)", {bus_text(n), BRANCH_LABEL_TEXT(0)});
        valid = false;
      }
    }
    if (!valid) {
      ++skipped;
      continue;
    }
    BRANCH_TO_INTERNAL(0);
    BRANCH_APPEND_CURRENT(status);
    if (MSG_IS_SEVERE(status)) return false;
    if (status != 0) ++skipped;
    status = 0;
  }
  BRANCH_LINK_ALL();
  return true;
}

void commit_zones(const CdfCase& c, int& status) {
  for (int i = 1; i <= ZONE_COUNT(); ++i) ZONE[i].NAME = FText<8>();
  for (const CdfZone& z : c.zones) {
    if (z.number < 1) continue;
    std::string name = z.name.str();
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    ZONE_ADD(z.number, FText<8>(name).view(), status);
    if (MSG_IS_SEVERE(status)) return;
    status = 0;
  }
}

void commit_areas(const CdfCase& c) {
  for (const CdfArea& a : c.areas) {
    int number = a.number;
    EXTNUM swing = a.swing > 0 ? EXTNUM_FROM_INT(a.swing) : EXTNUM{};
    AREA_ADD(number, swing, a.export_mw, a.tolerance_mw, a.code.view(), a.name.view());
    if (a.swing != 0) AREA_SET_INTERCHANGE_FLAG(L_TRUE);
  }
}

}  // namespace

void IEEE_CDF_READ(int unit, int& status) {
  status = 0;
  Lines in;
  if (!READ_TEXT_LINES(unit, in.text)) {
    fail(static_cast<int>(in.text.size()) + 1, status);
    return;
  }
  // Blank lines at the end of the file are no data: a file that stops
  // before its interchange section would read them as an area.
  while (!in.text.empty() && in.text.back().find_first_not_of(" \t\r") == std::string::npos) in.text.pop_back();
  CdfCase c;
  if (!parse_case(in, c, status)) return;

  // The file is whole: from here on the case in memory is replaced.
  const int nbus = static_cast<int>(c.buses.size());
  CASE_SET_READ_SIZES(nbus, nbus / 5, SHUNT_COUNT, (nbus * 3) / 5, static_cast<int>(c.branches.size()), 0);
  NETWORK_ALLOCATE(status);
  if (status != 0) return;
  AREA_RESET_ALL();
  AREA_SET_INTERCHANGE_FLAG(L_FALSE);
  RAW_KEPT_TABLES_CLEAR();

  CASE_TITLE = c.title.view().substr(0, 75);
  CASE_DATE = c.date;
  SYSTEM_MVA_BASE = c.base;

  int skipped = 0;
  if (!commit_buses(c, skipped, status)) return;
  if (!commit_branches(c, skipped, status)) return;
  commit_zones(c, status);
  if (status != 0) return;
  commit_areas(c);
  SUBST_NUMBER_BY_BFS();
  if (skipped > 0) {
    MSG_FORMAT_LINE("('Warning(File): ',I7,' records of the IEEE file left out')", {skipped});
    status = status::FOREIGN_RECORDS_SKIPPED;
  }
}

}  // namespace kelvora
