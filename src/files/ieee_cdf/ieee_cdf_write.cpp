// Writer of the IEEE common data format: the layout the reader takes, with
// buses that carry a sub-number written under plain numbers of their own.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/messages.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/ieee_cdf/ieee_cdf_layout.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/shunt/shunt.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr double kRadToDeg = 57.29577951307855;

const std::string kTitleFormat = cdf::FORMAT_OF(cdf::kTitle, cdf::Use::Write);
const std::string kBusFormat = cdf::FORMAT_OF(cdf::kBus, cdf::Use::Write);
const std::string kBranchTap = cdf::FORMAT_OF(cdf::kBranch, cdf::Use::Write);
const std::string kBranchShift = cdf::FORMAT_OF(cdf::kBranch, cdf::Use::WriteShift);
const std::string kZoneFormat = cdf::FORMAT_OF(cdf::kZone, cdf::Use::Write);
const std::string kAreaFormat = cdf::FORMAT_OF(cdf::kArea, cdf::Use::Write);

// Reactive minimum of a bus: the column's decimals, one fewer when the value
// would not fit its width.
std::string qmin_text(double qmin) {
  const cdf::Column& c = cdf::kBus[cdf::bus::QMIN];
  const std::string f2 = "(F" + std::to_string(c.width) + "." + std::to_string(c.write_decimals) + ")";
  const std::string f1 = "(F" + std::to_string(c.width) + "." + std::to_string(c.write_decimals - 1) + ")";
  return rt::FMT(qmin < -9999.0 ? f1 : f2, {qmin});
}

// A value in its column of the branch record: the column's decimals, or as
// many fewer as it takes to fit (a reactance of thousands of pu); empty
// when it does not fit without decimals either.
std::string fitted(int column, double v) {
  const cdf::Column& c = cdf::kBranch[column];
  for (int d = c.write_decimals; d >= 0; --d) {
    const std::string t = rt::FMT("(F" + std::to_string(c.width) + "." + std::to_string(d) + ")", {v});
    if (t.find('*') == std::string::npos) return t;
  }
  return {};
}

bool put(int unit, std::string_view format, std::initializer_list<rt::Value> items) {
  return rt::UNIT_FORMAT_WRITE(unit, format, std::span<const rt::Value>(items.begin(), items.size())) ==
         rt::IOSTAT_OK;
}

bool line(int unit, std::string_view text) { return rt::UNIT_WRITE_LINE(unit, text) == rt::IOSTAT_OK; }

// The widest numbers the bus columns hold (I4, I2, I3). A wider one would be
// written as asterisks, which no reader takes: the file is refused instead.
constexpr int kMaxBusNumber = 9999;
constexpr int kMaxArea = 99;
constexpr int kMaxZone = 999;
constexpr int kMaxCircuit = 9;
// The area the branch check gives a branch read without one (0 here); it is
// written as 0 again, which reads back to it.
constexpr int kDefaultBranchArea = 100;
// The widest rating the I5 columns hold; a wider one is no limit in
// practice and is written as none (0), as 99999 is.
constexpr double kMaxRating = 99999.0;
// The reactive limits stay within what their columns hold: a limit beyond
// 99999 Mvar is no limit in practice.
constexpr double kMaxMvar = 99999.0;
int g_refused = 0;

bool refuse(const std::string& what) {
  REFUSE_TOO_WIDE("IEEE common format", what, g_refused);
  return false;
}

bool bus_in_service(int i) { return i >= 1 && i <= BUS_COUNT() && IS_TRUE(BUS[i].STATUS); }

// Shunt susceptance and conductance of a bus as one fixed shunt: the bus's
// own shunt, the load's equivalent shunt, the switched-shunt device and the
// in-service line shunts of the closed branches at the bus.
void bus_shunt(int i, double& g, double& b) {
  const BusRecord& r = BUS[i];
  const double extra = i <= LOAD.capacity() ? LOAD[i].BEQ : 0.0;
  if (IS_TRUE(r.SS)) {
    g = r.GC;
    b = r.BC + extra;
  } else {
    g = 0.0;
    b = extra;
  }
  const int k = SHT_GET(i);
  if (k >= 1 && k <= SHUNT_COUNT) b += SHUNT[k].BO;
  int guard = 0;
  for (int e = NET_BUS_FIRST_ENTRY(i); e > 0 && guard < 2 * BRANCH_CAPACITY + 2; e = NET_ENTRY_NEXT(e), ++guard) {
    const int k2 = NET_ENTRY_BRANCH(e);
    if (k2 < 1 || k2 > BRANCH_COUNT) continue;
    const BRANCH_REC& br = BRANCH[k2];
    if (!IS_TRUE(br.BRKF) || !IS_TRUE(br.BRKT)) continue;
    const bool at_from = BUS_FIND_INDEX(br.FROMBUS) == i;
    const double gs = at_from ? br.GSHTFR : br.GSHTTO;
    const double bs = at_from ? br.BSHTFR : br.BSHTTO;
    const bool on = IS_TRUE(at_from ? br.SHTFST : br.SHTTST);
    if (!on || (gs == 0.0 && bs == 0.0)) continue;
    g += gs;
    b += bs;
  }
}

}  // namespace

bool IEEE_CDF_WRITE_BUSES(int unit) {
  const double base = SYSTEM_MVA_BASE;
  bool ok = put(unit, "('BUS DATA FOLLOWS',19X,I5,' ITEMS')", {BUS_COUNT()});
  // Every bus gets its plain number first: the remote-bus column names the
  // bus a generator holds, which may come later and have a sub-number.
  int counter = 9998;
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (IS_TRUE(BUS[i].STATUS)) BUSNO_ASSIGN(i, counter);
  int sequence = 0;
  for (int i = 1; i <= BUS_COUNT() && ok; ++i) {
    const BusRecord& r = BUS[i];
    if (!IS_TRUE(r.STATUS)) continue;
    const int plain = BUSNO_GET(i);
    if (plain != r.NUM.main) MSG_FORMAT_LINE("('Bus ',A9,' mapped to ',I5)", {EXTNUM_TO_TEXT(r.NUM), plain});
    const std::string label = EXTNUM_TO_TEXT(r.NUM).trimmed();
    if (plain > kMaxBusNumber) return refuse("Bus " + label + " (number " + std::to_string(plain) + ")");
    if (r.CNTRB.main > kMaxBusNumber)
      return refuse("Bus " + std::to_string(r.CNTRB.main) + ", controlled from bus " + label + ",");
    if (r.AREA > kMaxArea) return refuse("Area " + std::to_string(r.AREA) + " of bus " + label);
    if (r.ZONE > kMaxZone) return refuse("Zone " + std::to_string(r.ZONE) + " of bus " + label);

    double vdes = 0.0, qmax = 0.0, qmin = 0.0;
    if (r.TB == 2 || r.TB == 3) {
      vdes = r.VSPEC;
      qmax = std::min(GEN[i].QMAX * base, kMaxMvar);
      qmin = std::max(GEN[i].QMIN * base, -kMaxMvar);
    }
    const double angle = r.UA * kRadToDeg;
    const double pl = base * (LOAD[i].PCV - LOAD[i].PEQ) + base * r.PSCHED;
    const double ql = base * (LOAD[i].QCV - LOAD[i].QEQ) + base * r.QSCHED;
    const double pg = GEN[i].PG * base;
    const double qg = GEN[i].QG * base;
    double g = 0.0, b = 0.0;
    bus_shunt(i, g, b);
    const int held = BUS_FIND_INDEX(r.CNTRB);
    int remote = held != 0 ? BUSNO_GET(held) : r.CNTRB.main;
    if (remote == plain) remote = 0;
    ++sequence;
    ok = put(unit, kBusFormat,
             {plain, r.NAME, r.AREA, r.ZONE, r.TB, r.UM, angle, pl, ql, pg, qg, r.KV, vdes, qmax, qmin_text(qmin), g, b,
              remote, sequence});
  }
  return ok && line(unit, "-999");
}

bool IEEE_CDF_WRITE_BRANCHES(int unit) {
  const double base = SYSTEM_MVA_BASE;
  bool ok = put(unit, "('BRANCH DATA FOLLOWS ',15X,I5,' ITEMS')", {BRANCH_COUNT});
  int sequence = 0;
  for (int k = 1; k <= BRANCH_COUNT && ok; ++k) {
    const BRANCH_REC& br = BRANCH[k];
    const int fi = BUS_FIND_INDEX(br.FROMBUS);
    const int ti = BUS_FIND_INDEX(br.TOBUS);
    if (!bus_in_service(fi) || !bus_in_service(ti)) continue;
    if (!IS_TRUE(br.BRKF) || !IS_TRUE(br.BRKT)) continue;  // the format has no open branch
    const int from = BUSNO_GET(fi);
    const int to = BUSNO_GET(ti);
    const double y2 = br.G * br.G + br.B * br.B;
    const std::string rr = fitted(cdf::branch::R, y2 > 0.0 ? br.G / y2 : 0.0);
    const std::string xx = fitted(cdf::branch::X, y2 > 0.0 ? -br.B / y2 : 0.0);
    const std::string bb = fitted(cdf::branch::B, br.BSH);
    // Numbers that name the branch or its groups are refused when they do
    // not fit, as those of the buses are.
    const auto number = [](const EXTNUM& n) {
      const std::string t = EXTNUM_TO_TEXT(n).trimmed();
      return t.substr(std::min(t.size(), t.find_first_not_of(' ')));
    };
    const std::string label = "branch " + number(br.FROMBUS) + "-" + number(br.TOBUS);
    const int area = br.BRAREA == kDefaultBranchArea ? 0 : br.BRAREA;
    if (area > kMaxArea) return refuse("Area " + std::to_string(area) + " of " + label);
    if (br.BRZONE > kMaxZone) return refuse("Zone " + std::to_string(br.BRZONE) + " of " + label);
    if (br.CIRCNUM > kMaxCircuit) return refuse("Circuit " + std::to_string(br.CIRCNUM) + " of " + label);
    if (rr.empty() || xx.empty() || bb.empty()) return refuse("The impedance of " + label);

    int controlled = 0, side = 0;
    const int ci = BUS_FIND_INDEX(br.BC);
    if (ci != 0) {
      controlled = BUSNO_GET(ci);
      side = (controlled == from || controlled == to) ? 0 : br.SIDE;
    }
    double lim_low = br.VMIN, lim_high = br.VMAX;
    double ratio = 0.0, col91 = 0.0, col98 = 0.0;
    const double inv_tap = br.TAP != 0.0 ? 1.0 / br.TAP : 0.0;
    // 0 and the unlimited mark have no ratio to write; a limit held with a
    // sign is written back with it.
    const auto inverse = [](double t) { return (t != 0.0 && t < BRANCH_TAP_UNLIMITED) ? 1.0 / t : 0.0; };
    switch (br.KIND) {
      case BRANCH_KIND_FIXED_TAP:
        ratio = inv_tap;
        break;
      case BRANCH_KIND_TAP_CHANGER:
        ratio = inv_tap;
        col91 = inverse(br.TAPMAX);
        col98 = inverse(br.TAPMIN);
        break;
      case BRANCH_KIND_PHASE_SHIFTER:
        ratio = inv_tap;
        col91 = br.DEFMAX * -kRadToDeg;
        col98 = br.DEFMIN * -kRadToDeg;
        lim_low *= base;
        lim_high *= base;
        break;
      default:
        break;
    }
    const auto rating = [](double v) { return v == BRANCH_NO_RATING || v > kMaxRating ? 0 : static_cast<int>(v); };
    ++sequence;
    ok = put(unit, br.KIND == BRANCH_KIND_PHASE_SHIFTER ? kBranchShift : kBranchTap,
             {from, to, area, br.BRZONE, br.CIRCNUM, br.KIND, rr, xx, bb, rating(br.NORMAL),
              rating(br.OVERL), rating(br.EMERG), controlled, side, ratio, br.DEF * -kRadToDeg, col91, col98,
              br.TAPSTEP, lim_low, lim_high, sequence});
  }
  return ok && line(unit, "-999");
}

bool IEEE_CDF_WRITE_ZONES(int unit) {
  int named = 0;
  for (int i = 1; i <= ZONE_COUNT(); ++i) {
    if (!ZONE[i].NAME.blank()) ++named;
  }
  bool ok = put(unit, "('LOSS ZONES FOLLOWS  ',15X,I5,' ITEMS')", {named});
  for (int i = 1; i <= ZONE_COUNT() && ok; ++i) {
    // The zone's own number: the zone list is kept in order of appearance,
    // so a position is no zone number.
    if (!ZONE[i].NAME.blank()) ok = put(unit, kZoneFormat, {ZONE[i].NUMBER, ZONE[i].NAME});
  }
  return ok && line(unit, "-99");
}

bool IEEE_CDF_WRITE_AREAS(int unit) {
  const double base = SYSTEM_MVA_BASE;
  std::vector<bool> used(AREA_CAPACITY + 1, false);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int a = BUS[i].AREA;
    if (a >= 1 && a <= AREA_CAPACITY) used[static_cast<std::size_t>(a)] = true;
  }
  int count = 0;
  for (int a = 1; a <= AREA_CAPACITY; ++a) count += used[static_cast<std::size_t>(a)] ? 1 : 0;
  bool ok = put(unit, "('INTERCHANGE DATA FOLLOWS ',10X,I5,' ITEMS')", {count});
  for (int a = 1; a <= AREA_CAPACITY && ok; ++a) {
    if (!used[static_cast<std::size_t>(a)]) continue;
    const AreaRecord& r = AREA[a];
    int swing = 0;
    FText<12> name;
    const int s = r.SWING.main > 0 ? BUS_FIND_INDEX(r.SWING) : 0;
    if (s != 0) {
      swing = BUSNO_GET(s);
      name = BUS[s].NAME;
    }
    // An area that its buses name but no area record defined has a blank
    // code, written as it stands: reading the line back gives it its number.
    ok = put(unit, kAreaFormat, {a, swing, name, r.PDES * base, r.PTOL * base, r.CODE, r.NAME});
  }
  return ok && line(unit, "-9");
}

namespace {

// A case read from a file of this format has that file's whole title line
// as its title (date, originator, MVA base, year, season, identification).
// While it still carries the case's date and base it is written back as it
// is: its first 30 characters as the identification would lose the
// originator, year and identification, a little more at every save. It
// fills the 75 columns that a read takes as the title, as the line made for
// any other title does: a read cannot tell a trailing blank from the end of
// the line, and the file saved again must be the same.
constexpr std::size_t kTitleColumns = 75;

bool title_is_a_title_line() {
  const std::string t = CASE_TITLE.trimmed();
  if (t.size() < 37 || t[0] != ' ' || t.substr(1, 8) != CASE_DATE.str()) return false;
  double base = 0.0;
  const rt::Target target[] = {rt::Target::of(base)};
  if (rt::FORMAT_READ(t.substr(31, 6), "(F6.1)", target) != rt::IOSTAT_OK) return false;
  return std::abs(base - SYSTEM_MVA_BASE) < 0.05;
}

}  // namespace

void IEEE_CDF_WRITE(int unit, int& status) {
  status = 0;
  BUSNO_BUILD(BUS_COUNT(), status);
  if (status != 0) {
    MSG_LINE("Error(Memory): Memory allocation failure");
    return;
  }
  g_refused = 0;
  std::string title = CASE_TITLE.trimmed();
  if (title.size() < kTitleColumns) title.resize(kTitleColumns, ' ');
  bool ok = title_is_a_title_line()
                ? line(unit, title)
                : put(unit, kTitleFormat, {CASE_DATE, SYSTEM_MVA_BASE, CASE_TITLE.view().substr(0, 30)});
  ok = ok && IEEE_CDF_WRITE_BUSES(unit) && IEEE_CDF_WRITE_BRANCHES(unit) && IEEE_CDF_WRITE_ZONES(unit) &&
       IEEE_CDF_WRITE_AREAS(unit);
  ok = ok && line(unit, "TIE LINE FOLLOWS     0 ITEMS") && line(unit, "-999") && line(unit, "END OF DATA");
  int free_status = 0;
  BUSNO_FREE(free_status);
  if (g_refused != 0) status = g_refused;
  else if (!ok) status = rt::IOSTAT_IO_ERROR;
  else if (free_status != 0) status = free_status;
}

}  // namespace kelvora
