// Generating units of an Anarede case: the side file "Bnt1.dat" describes
// the groups of identical units behind each generating bus; the generation
// of a DBAR record is spread over them. Without the side file, the DGER
// section gives the limits of the one unit of each bus.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/strings.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_internal.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/bus/swing.h"

namespace kelvora::anaimpl {

// Spreads the generation of each bus over the identical units that Bnt1.dat describes. BNT1_PARSE
// turns the file into records and BNT1_COMMIT stores them per unit in ANA_GER, raising this flag
// only when all of them are in. ANA_GEN_EXPAND_UNITS then replaces the generator waiting in
// GENUNIT_STAGED by numbered units, so the commit has to come before it. The remaining functions
// work on units already stored: they apply DGER limits, set voltage targets and compare running
// units with the group limits.
bool UNIT_DATA_AVAILABLE = false;

namespace {

void bad_record_message(std::string_view record) {
  std::string first(record.substr(0, std::min<std::size_t>(record.size(), 30)));
  first.resize(30, ' ');
  MSG_LINE("Error(BNT1): Invalid record: " + first + "... (CHECK FORMAT)");
}

// Trailing blanks and a carriage return are cut, so that "9999" followed by either still matches
// the end mark.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

FText<2> unit_id(int k) {
  FText<2> id = ANA_ID2(k);
  ID2_ADJUSTL(id);
  return id;
}

// The first entry of the bus, 0 when none.
int entry_of(int bus) {
  for (int e = 1; e <= ANA_GER.count(); ++e) {
    if (ANA_GER[e].BUS == bus) return e;
  }
  return 0;
}

// Plant 0 means no plant. Another group of the same plant counts even when it sits at the same
// bus, which is what the warning in classify relies on.
bool plant_shared(int c) {
  const int plant = ANA_GER[c].PLANT;
  if (plant == 0) return false;
  for (int e = 1; e <= ANA_GER.count(); ++e) {
    if (e != c && ANA_GER[e].PLANT == plant) return true;
  }
  return false;
}

// Kind 0 no entry, 1 one group, 2 one group of a shared plant, 3 several
// groups at the bus.
int classify(int bus, double p, int& c) {
  c = entry_of(bus);
  if (c == 0) {
    if (UNIT_DATA_AVAILABLE && p > 0.5) {
      MSG_FORMAT_LINE("('Warning(Anarede): No info available in Bnt1.dat file for gen unit at bus ',I5)", {bus});
    }
    return 0;
  }
  bool several = false;
  // The scan can start after c because entry_of gave the first entry of the bus.
  for (int e = c + 1; e <= ANA_GER.count(); ++e) {
    if (ANA_GER[e].BUS == bus) several = true;
  }
  const bool shared = plant_shared(c);
  if (several) {
    if (shared) MSG_LINE("Warning(Anarede): Different gen units used as synchronous. This can cause error.");
    return 3;
  }
  return shared ? 2 : 1;
}

// Stores units first..last of the staged record, numbered from their index.
bool store_units(int first, int last, int& status) {
  // An empty range, last below first, stores nothing and returns true; callers lean on this when
  // no unit is left to add.
  for (int k = first; k <= last; ++k) {
    GENUNIT_STAGED.ID = unit_id(k);
    GENUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
  }
  return true;
}

// Works out how many units run and what each one produces. In mode 0 all UMAX units run, at least
// one so that the division holds: p 1.0 with UMAX 4 gives n 4 and up 0.25. Otherwise
// GEN_COMMIT_ONE_GROUP chooses within the limits of the group. For a shared plant it also finds
// the partner bus, the last other one in table order.
void commit_group(int kind, double p, double q, int c, int& n, double& up, double& uq, int& partner) {
  AnaUnitGroup& g = ANA_GER[c];
  if (PRM_GENUNIT_MODE == 0) {
    n = std::max(g.UMAX, 1);
    up = p / n;
    uq = q / n;
  } else {
    GEN_COMMIT_ONE_GROUP(g.BUS, g.UMIN, g.UMAX, p, q, g.PMIN, g.PMAX, g.QMIN, g.QMAX, n, up, uq);
  }
  partner = 0;
  if (kind != 2) return;
  // The count is kept in the table so that the sum below includes the buses of this plant expanded
  // earlier.
  g.COMMITTED = n;
  int plant_max = 0, others = 0, committed = 0;
  for (int e = 1; e <= ANA_GER.count(); ++e) {
    const AnaUnitGroup& o = ANA_GER[e];
    if (o.PLANT != g.PLANT) continue;
    // Groups of one plant are taken as views of the same machines, so the limit is the largest
    // UMAX, not the sum. Two buses with UMAX 4 that commit 3 and 2 units give 5 against 4 and draw
    // the warning; the units are stored all the same.
    plant_max = std::max(plant_max, o.UMAX);
    committed += o.COMMITTED;
    if (o.BUS != g.BUS) {
      ++others;
      partner = o.BUS;
    }
  }
  if (others > 2) MSG_LINE("Warning(Anarede): More than two buses representing the same plant");
  if (committed > plant_max) {
    MSG_FORMAT_LINE("('Warning(Anarede): Maximum number of units violated for gen at bus ',I5)", {g.BUS});
  }
}

// Copies only what the units of a group have in common. The caller sets output and STAT, and
// store_units sets the ID.
void stage_group_limits(const AnaUnitGroup& g) {
  GENUNIT_REC& s = GENUNIT_STAGED;
  s.PMIN = g.PMIN;
  s.PMAX = g.PMAX;
  s.QMIN = g.QMIN;
  s.QMAX = g.QMAX;
  s.RSRC = g.R;
  s.XSRC = g.X;
  s.MINUNITS = g.UMIN;
  s.GROUP = g.GROUP;
}

}  // namespace

// Status 0 with groups needs a closing 9999 line. A record that cannot be read clears the groups
// gathered so far, since a partial list would leave some buses without their units.
UnitFile BNT1_PARSE(const std::filesystem::path& path) {
  UnitFile f;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec) {
    MSG_LINE("Warning(Anarede): File Bnt1.dat not found. No gen unit info available.");
    f.status = 7002;
    return f;
  }
  if (!exists) {
    MSG_LINE("Warning(Anarede): Can not open auxiliary file:" + path.string());
    return f;
  }
  // Read whole, and only from a regular file: a named pipe in its place
  // would hold the read for ever.
  std::string bytes;
  std::string why;
  const bool read = rt::SAFE_READ_WHOLE(path, bytes, why, rt::READ_BYTES_MAX);
  // A folder in its place is a file whose lines cannot be read.
  if (!read && why == "a folder, not a regular file") {
    bad_record_message("");
    f.status = rt::IOSTAT_IO_ERROR;
    return f;
  }
  if (!read) {
    MSG_LINE("Warning(Anarede): Can not open auxiliary file:" + path.string());
    if (why == "not a regular file") MSG_LINE("Error(File): " + path.string() + ": " + why);
    f.status = 7003;
    return f;
  }
  std::istringstream in(bytes);
  std::string line;
  while (rt::STREAM_READ_LINE(in, line)) {
    f.lines.push_back(line.substr(0, std::min<std::size_t>(line.size(), 100)));
  }
  // A line the system refuses to read is a failed read, not the end of the
  // file.
  if (in.bad()) {
    bad_record_message(line);
    f.lines.clear();
    f.status = rt::IOSTAT_IO_ERROR;
    return f;
  }
  int number = 0;
  for (const std::string& text : f.lines) {
    // Comment lines starting with "(" are counted too, so a record's line is its place in the
    // file.
    ++number;
    if (!text.empty() && text[0] == '(') continue;
    if (trimmed(text) == "9999") return f;
    ana::Record r;
    if (!ana::READ_RECORD(text, ana::BNT1, r)) {
      bad_record_message(text);
      f.groups.clear();
      f.status = 2;
      return f;
    }
    r.line = number;
    f.groups.push_back(r);
  }
  // The lines ran out before the 9999 mark. The groups stay in f, but BNT1_COMMIT ignores them
  // because the status is not 0.
  f.status = -1;
  return f;
}

void BNT1_COMMIT(const UnitFile& f) {
  using namespace ana::bnt1;
  // Flag and table are emptied before the checks, so an early return cannot leave the groups of a
  // previous case in use.
  UNIT_DATA_AVAILABLE = false;
  ANA_GER.set_count(0);
  if (f.status != 0 || f.groups.empty()) return;
  // Too many groups means that none is used, rather than a list cut short.
  if (static_cast<int>(f.groups.size()) > ANA_GER.capacity()) {
    MSG_FORMAT_LINE("('Error(BNT1): More than ',I6,' unit groups. No gen unit info used.')", {ANA_GER.capacity()});
    return;
  }
  const double base = SYSTEM_MVA_BASE;
  for (const ana::Record& r : f.groups) {
    ANA_GER.set_count(ANA_GER.count() + 1);
    AnaUnitGroup& g = ANA_GER[ANA_GER.count()];
    g = AnaUnitGroup{};
    g.BUS = r.i(BUSNUM);
    g.GROUP = r.i(GROUP);
    g.PLANT = r.i(PLANT);
    g.NAME = r.a(ana::BNT1, NAME);
    g.UMIN = r.i(UMIN);
    g.UMAX = r.i(UMAX);
    // Power limits are divided by the system base, R and X by 100: with base 100, PMAX 250 becomes
    // 2.5, and X 25 becomes 0.25.
    g.PMIN = r.r(PMIN) / base;
    g.PMAX = r.r(PMAX) / base;
    g.QMIN = r.r(QMIN) / base;
    g.QMAX = r.r(QMAX) / base;
    g.R = r.r(R) / 100.0;
    g.X = r.r(X) / 100.0;
  }
  UNIT_DATA_AVAILABLE = true;
}

// Reads the staged generator as the total of its bus, then reuses the same staged record for each
// unit it stores. The totals are therefore copied to p and q first, before PGEN and QGEN are
// overwritten.
void ANA_GEN_EXPAND_UNITS(bool no_reactive_limits, int& status) {
  status = 0;
  GENUNIT_REC& s = GENUNIT_STAGED;
  const int bus = s.BUS.main;
  const double p = s.PGEN;
  const double q = s.QGEN;
  int c = 0;
  // Script cards after a read find the unit groups released.
  const int kind = ANA_GER.allocated() ? classify(bus, p, c) : 0;
  // This changes the table itself, so SAGE_UNIT_COUNT_CHECK later sees the lowered minimum too.
  if (no_reactive_limits && c != 0) ANA_GER[c].UMIN = 0;
  if (kind == 0) {
    GENUNIT_ADD_FROM_TEMP(status);
    return;
  }
  if (kind == 1 || kind == 2) {
    const AnaUnitGroup& g = ANA_GER[c];
    int n = 0, partner = 0;
    double up = 0.0, uq = 0.0;
    commit_group(kind, p, q, c, n, up, uq, partner);
    stage_group_limits(g);
    s.PGEN = up;
    s.QGEN = uq;
    s.COMPBUS = partner != 0 ? EXTNUM_FROM_INT(partner) : EXTNUM{};
    if (n > 0) {
      s.STAT = L_TRUE;
      if (!store_units(1, n, status)) return;
    }
    // Units beyond the running ones are stored out of service with no output. With UMAX 4 and n 3,
    // units 1 to 3 run and unit 4 is off; with n equal to UMAX the range is empty.
    s.PGEN = 0.0;
    s.QGEN = 0.0;
    s.STAT = L_FALSE;
    store_units(n + 1, g.UMAX, status);
    return;
  }
  int idx[GEN_COMMIT_MAX_GROUPS], un[GEN_COMMIT_MAX_GROUPS], ux[GEN_COMMIT_MAX_GROUPS];
  double pmin[GEN_COMMIT_MAX_GROUPS], pmax[GEN_COMMIT_MAX_GROUPS], qmin[GEN_COMMIT_MAX_GROUPS],
      qmax[GEN_COMMIT_MAX_GROUPS];
  int n = 0;
  for (int e = 1; e <= ANA_GER.count(); ++e) {
    const AnaUnitGroup& g = ANA_GER[e];
    if (g.BUS != bus) continue;
    if (n == GEN_COMMIT_MAX_GROUPS) {
      MSG_FORMAT_LINE("('Warning(Anarede): More than 5 unit groups at bus ',I5,'; the first 5 are used')", {bus});
      break;
    }
    idx[n] = e;
    un[n] = g.UMIN;
    ux[n] = g.UMAX;
    pmin[n] = g.PMIN;
    pmax[n] = g.PMAX;
    qmin[n] = g.QMIN;
    qmax[n] = g.QMAX;
    ++n;
  }
  int ui[GEN_COMMIT_MAX_GROUPS] = {};
  double pgi[GEN_COMMIT_MAX_GROUPS] = {}, qgi[GEN_COMMIT_MAX_GROUPS] = {};
  GEN_COMMIT_BY_GROUPS(bus, un, ux, p, q, pmin, pmax, qmin, qmax, n, ui, pgi, qgi, status);
  if (MSG_IS_SEVERE(status)) return;
  status = 0;
  // One numbering runs through all groups of the bus, so their units do not start again at 1.
  // Groups with 2 of 3 and 1 of 2 units running give 1 and 2 on, 3 off, 4 on, 5 off.
  int next = 1;
  for (int j = 0; j < n; ++j) {
    const AnaUnitGroup& g = ANA_GER[idx[j]];
    stage_group_limits(g);
    s.PGEN = pgi[j];
    s.QGEN = qgi[j];
    s.STAT = L_TRUE;
    if (!store_units(next, next + ui[j] - 1, status)) return;
    // A negative count must not move the numbering back over units already stored.
    next += std::max(ui[j], 0);
    s.PGEN = 0.0;
    s.QGEN = 0.0;
    s.STAT = L_FALSE;
    const int more = g.UMAX - ui[j];
    if (more > 0 && !store_units(next, next + more - 1, status)) return;
    next += std::max(more, 0);
  }
}

void ANA_GEN_COMPLETE(int& status) {
  GEN_CHECK_VOLTAGE_CONTROL();
  for (int u = 1; u <= GENUNIT_COUNT; ++u) {
    const int k = BUS_FIND_INDEX(GENUNIT[u].CTRLBUS);
    // The target is the voltage of the bus the unit controls, which may not be its own; a unit
    // whose controlled bus is not found keeps its VSET.
    if (k != 0) GENUNIT[u].VSET = BUS[k].UM;
  }
  BUS_DEMOTE_PV_WITHOUT_GEN();
  SWINGLIST_BUILD(status);
}

// The writer gives no participation: a blank field keeps the unit's own,
// where a zero would leave a bus without a share of the voltage control it
// holds with others. A written value, 0 included, is the unit's.
void ANA_DGER_APPLY() {
  const double base = SYSTEM_MVA_BASE;
  for (int e = 1; e <= GER.count(); ++e) {
    const AnaGer& g = GER[e];
    const int i = BUS_FIND_INDEX(EXTNUM_FROM_INT(g.NUM));
    if (i == 0) continue;
    // The record goes to the first unit in the bus's list; further units keep their values.
    const int u = GEN[i].LIST;
    if (u >= 1 && u <= GENUNIT_COUNT) {
      GENUNIT_REC& r = GENUNIT[u];
      r.PMAX = g.PMAX / base;
      r.PMIN = g.PMIN / base;
      r.MVABASE = g.MVABASE;
      if (g.PARTIC_GIVEN) r.PARTIC = g.PARTIC;
      // At a swing bus a reactive limit of exactly 0 is taken as not given and opened to 9999 on
      // that side; other values stay.
      if (BUS[i].TB == 3) {
        if (r.QMIN == 0.0) r.QMIN = -9999.0;
        if (r.QMAX == 0.0) r.QMAX = 9999.0;
      }
    }
    // The bus totals are summed again because the limits of a unit may just have changed.
    GEN_SUM_UNITS(i);
  }
}

void SAGE_UNIT_COUNT_CHECK() {
  if (!UNIT_DATA_AVAILABLE || !ANA_GER.allocated()) return;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const bool has_gen = BUS[i].TB == 2 || BUS[i].TB == 3 || GEN[i].PG != 0.0 || GEN[i].QG != 0.0;
    if (!has_gen) continue;
    const int bus = BUS[i].NUM.main;
    int running = 0, found = 0;
    // The step count bounds the walk, so a list whose NEXT links form a loop still ends.
    for (int u = GEN[i].LIST, steps = 0; u >= 1 && u <= GENUNIT_COUNT && steps < GENUNIT_COUNT;
         u = GENUNIT[u].NEXT, ++steps) {
      GENUNIT_REC& r = GENUNIT[u];
      if (!IS_TRUE(r.STAT)) continue;
      ++running;
      int c = 0;
      classify(bus, r.PGEN, c);
      if (c == 0) continue;
      found = c;
      const AnaUnitGroup& g = ANA_GER[c];
      if (r.PMAX != g.PMAX) r.PMAX = g.PMAX;
      if (r.QMAX != g.QMAX) r.QMAX = g.QMAX;
      if (r.QMIN != g.QMIN) r.QMIN = g.QMIN;
    }
    // found is set only by a running unit, so a bus with none in service gets no message, even
    // when UMIN is above 0.
    if (found != 0) {
      const AnaUnitGroup& g = ANA_GER[found];
      const FText<9> text = EXTNUM_TO_TEXT(BUS[i].NUM);
      if (running < g.UMIN) {
        MSG_FORMAT_LINE("('Warning:(SAGE) Number of units',I3,' < Min.',I3,' at bus:',A9)", {running, g.UMIN, text});
      } else if (running > g.UMAX) {
        MSG_FORMAT_LINE("('Error:(SAGE) Number of units',I3,' > Max.',I3,' at bus:',A9)", {running, g.UMAX, text});
      }
    }
    GEN_SUM_UNITS(i);
  }
}

}  // namespace kelvora::anaimpl
