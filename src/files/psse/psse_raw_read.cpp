// PSS/E raw reader: the file is parsed whole (psse_raw_parse.cpp), then the
// tables are allocated afresh and the parsed records stored through the
// staged work records and add routines of the network tables.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "files/case_network.h"
#include "files/ieee_cdf/ieee_cdf.h"
#include "files/psse/psse_raw.h"
#include "files/psse/psse_raw_internal.h"
#include "files/psse/psse_raw_kept.h"
#include "files/psse/psse_raw_parse.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/generator/gen_groups.h"
#include "network/load/load.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

// Three-winding star buses take their numbers from here up. star_numbers_suffice counts the free
// numbers from this same start, so changing it moves both the capacity check and the numbering.
constexpr int kFirstStarNumber = 99916;

FText<9> bus_text(int number) { return EXTNUM_TO_TEXT(EXTNUM_FROM_INT(number)); }

// A bus that is not stored gives 0.0, which pair_impedance reads as no base voltage and then
// leaves out the voltage conversion.
double bus_kv(int number) {
  const int i = BUS_FIND_INDEX(EXTNUM_FROM_INT(number));
  return i != 0 ? BUS[i].KV : 0.0;
}

// The number a machine id of the file stands for: 1 to 99 written in digits,
// else 0.
int machine_number(const FText<2>& id) {
  // Blanks are skipped wherever they stand, so " 7", "7 " and "07" all give 7. A letter gives 0 at
  // once, and "0" gives 0 as well, which the caller treats as no usable number. Two characters
  // cannot exceed 99.
  int v = 0, digits = 0;
  for (char ch : id.view()) {
    if (ch == ' ') continue;
    if (ch < '0' || ch > '9') return 0;
    v = 10 * v + (ch - '0');
    ++digits;
  }
  return digits > 0 && v <= 99 ? v : 0;
}

// Dynamic data finds a unit's machine by bus and unit group, and users of the
// format name a machine by bus and machine id: so a unit's group is its id.
// An id that is not such a number (or repeats one) takes the lowest number
// still free on its bus, with a message naming it.
void number_units_by_id() {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    std::vector<int> units;
    // The units of a bus form a chain through NEXT. The index range ends the walk, and the size
    // test bounds it by the number of units, so a chain that loops cannot run on for ever.
    for (int u = GEN[i].LIST; u >= 1 && u <= GENUNIT_COUNT && static_cast<int>(units.size()) < GENUNIT_COUNT;
         u = GENUNIT[u].NEXT) {
      units.push_back(u);
    }
    // Two passes: units with a usable id claim their own number first, and the others are numbered
    // afterwards. With ids A, 1, 1 in chain order, the second unit gets 1, then A gets 2 and the
    // repeated 1 gets 3. In a single pass A would have taken the 1 that belongs to another unit.
    std::set<int> taken;
    std::vector<int> later;
    for (int u : units) {
      const int n = machine_number(GENUNIT[u].ID);
      if (n > 0 && taken.insert(n).second) {
        GENUNIT[u].GROUP = n;
      } else {
        later.push_back(u);
      }
    }
    // next is not reset between the units of a bus, since the numbers below it are known to be
    // taken.
    int next = 1;
    for (int u : later) {
      while (taken.count(next) != 0) ++next;
      taken.insert(next);
      GENUNIT[u].GROUP = next;
      MSG_FORMAT_LINE("('Warning(Gen): Unit ''',A2,''' at Bus ',A9,' is machine id ',I3,' of the dynamic data')",
                      {GENUNIT[u].ID, EXTNUM_TO_TEXT(BUS[i].NUM), next});
    }
  }
}

// Moves the parsed case into the network tables, one kind of record after another in the order set
// by run. Most steps fill a global staged record (BUS_WORK, LOADUNIT_TEMP, GENUNIT_STAGED,
// BRANCH_TEMP and the like), have it converted and then call the table's add routine. A method
// returning false ends the read with the reason in status; a record that is merely unusable is
// counted in skipped and the loop goes on.
class Committer {
 public:
  explicit Committer(const raw::Case& c) : c_(c) {}
  bool run(int& status);
  // Number of records left out so far. RAW_READ_CASE reports it at the end and turns a count above
  // 0 into a status of its own.
  int skipped = 0;

 private:
  bool buses(int& status);
  bool loads(int& status);
  bool generators(int& status);
  bool branches(int& status);
  void adjustments(int& status);
  bool transformers(int& status);
  bool two_winding(const raw::Trafo& t, int group, int& status);
  bool three_winding(const raw::Trafo& t, int group, int& status);
  void areas();
  bool shunts(int& status);
  bool names(int& status);
  bool kept(int& status);
  bool dc_links(int& status);
  bool append(int& status);

  // Held by reference: the parsed case must outlive the committer. In RAW_READ_CASE it belongs to
  // the reader, which lives until the function returns.
  const raw::Case& c_;
  // Kept as a member because it serves every three-winding transformer of the file, not a single
  // call.
  int star_counter_ = kFirstStarNumber;
};

// Stores the branch staged in BRANCH_TEMP; lines and transformer windings both end here. The
// record must still be in entered form, as it is converted first. A severe status stops the read,
// while a lesser one counts the branch as skipped, is cleared, and still returns true so that the
// caller goes on.
bool Committer::append(int& status) {
  BRANCH_TO_INTERNAL(0);
  BRANCH_APPEND_CURRENT(status);
  if (MSG_IS_SEVERE(status)) return false;
  if (status != 0) ++skipped;
  status = 0;
  return true;
}

// Runs before the other steps, since loads, machines, branches and bus fields given by name are
// looked up among the buses stored here.
bool Committer::buses(int& status) {
  const double base = SYSTEM_MVA_BASE;
  for (const raw::Bus& b : c_.buses) {
    ZONE_FIND_OR_ADD(b.zone);
    if (!BUS_NUMBER_IS_VALID(b.number)) {
      const FText<9> label = EXTNUM_TO_TEXT(EXTNUM_FROM_INT(b.number));
      MSG_FORMAT_LINE("('Error(Bus): Invalid Bus Number: ',A9)", {label});
      MSG_FORMAT_LINE("('Warning(Bus): Bus Number: ',A9,' is excluded')", {label});
      ++skipped;
      continue;
    }
    BUS_DEFAULT_STAGED();
    BusRecord& w = BUS_WORK;
    w.NUM = EXTNUM_FROM_INT(b.number);
    w.NAME = b.name;
    w.KV = b.kv;
    // The bus shunt is given as power at nominal voltage and becomes per unit on the system base:
    // 50 on a base of 100 is stored as 0.5. SYSTEM_MVA_BASE must therefore be set before the
    // commit starts.
    w.GC = b.g / base;
    w.BC = b.b / base;
    w.AREA = b.area;
    w.ZONE = b.zone;
    w.UA = b.angle;
    w.OWNER = b.owner;
    w.SS = L_TRUE;
    w.STATUS = L_TRUE;
    double v = b.v;
    int type = b.type;
    // File type 1, a load bus, is 0 in the tables, while 2 and 3 pass unchanged. Type 4, an
    // isolated bus, becomes a load bus out of service, and a voltage of 0 there is replaced by
    // 1.0.
    if (type == 1) type = 0;
    if (type == 4) {
      type = 0;
      w.STATUS = L_FALSE;
      if (v == 0.0) v = 1.0;
    }
    w.TB = type;
    w.UM = v;
    w.VSPEC = v;
    BUS_STORE_STAGED(status);
    if (MSG_IS_SEVERE(status)) return false;
    if (status != 0) ++skipped;
    status = 0;
  }
  // The voltage band comes from the program parameters, not from the file, and is put on the whole
  // table once the buses are in.
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    BUS[i].VMIN = PRM_VBAND_LOW;
    BUS[i].VMAX = PRM_VBAND_HIGH;
  }
  return true;
}

// Turns the constant power, current and admittance parts of a load into one total and the
// fractions of it. A load on an invalid or absent bus is reported, counted and left out.
bool Committer::loads(int& status) {
  for (const raw::Load& l : c_.loads) {
    const int n = RAW_BUS_FIELD(l.bus);
    if (!BUS_NUMBER_IS_VALID(n)) {
      MSG_FORMAT_LINE("('Warning(Load): Invalid Bus Number: ',I6)", {n});
      ++skipped;
      continue;
    }
    if (!BUS_EXISTS(EXTNUM_FROM_INT(n))) {
      MSG_FORMAT_LINE("('Warning(Load): Bus ',I6,' does not exist')", {n});
      ++skipped;
      continue;
    }
    LOADUNIT_TEMP = LOADUNIT_REC{};
    LOADUNIT_REC& u = LOADUNIT_TEMP;
    u.BUS = EXTNUM_FROM_INT(n);
    u.ID = l.id;
    // The id is left-adjusted before the duplicate check below, so that " 1" and "1 " are the same
    // id.
    ID2_ADJUSTL(u.ID);
    u.AREA = l.area;
    u.ZONE = l.zone;
    u.OWNER = l.owner;
    u.STATUS = TO_LOGICAL(l.status == 1);
    // Parts of 60, 30 and 10 MW give PL = 100, FIP = 0.3 and FZP = 0.1; the constant power share
    // is the 0.6 that remains.
    const double p = l.pp + l.pi + l.pz;
    // The reactive admittance part has the opposite sign in the file, hence the minus here and
    // again in FZQ. With qp = 20, qi = 10 and qz = -10 the total is 40, and FIQ and FZQ are both
    // 0.25.
    const double q = l.qp + l.qi - l.qz;
    u.PL = p;
    u.QL = q;
    // A total of 0 has no fractions; they are set to 0 to avoid the division.
    u.FIP = p == 0.0 ? 0.0 : l.pi / p;
    u.FZP = p == 0.0 ? 0.0 : l.pz / p;
    u.FIQ = q == 0.0 ? 0.0 : l.qi / q;
    u.FZQ = q == 0.0 ? 0.0 : -l.qz / q;
    // Conversion comes after the last field is filled, as the values above are still in MW and
    // Mvar.
    LOADUNIT_TEMP_TO_PU();
    LOAD_CHECK_DUP_IDS();
    LOADUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
    status = 0;
  }
  return true;
}

// Stages and adds the machines one by one, then runs the checks that need the complete set:
// voltage control, buses without a machine, the swing list and the numbering of units within a
// bus.
bool Committer::generators(int& status) {
  for (const raw::Gen& g : c_.gens) {
    const int n = RAW_BUS_FIELD(g.bus);
    if (!BUS_NUMBER_IS_VALID(n)) {
      MSG_FORMAT_LINE("('Warning(Gen): Invalid Bus Number: ',I6)", {n});
      ++skipped;
      continue;
    }
    const int i = BUS_FIND_INDEX(EXTNUM_FROM_INT(n));
    if (i == 0) {
      MSG_FORMAT_LINE("('Warning(Gen): Bus ',I6,' does not exist')", {n});
      ++skipped;
      continue;
    }
    // The regulated bus may be given by name, so it goes through the same lookup as the machine's
    // own bus; a blank field counts as 0.
    const int regulated = g.regulated.blank() ? 0 : RAW_BUS_FIELD(g.regulated);
    GENUNIT_STAGED = GENUNIT_REC{};
    GENUNIT_REC& u = GENUNIT_STAGED;
    u.BUS = EXTNUM_FROM_INT(n);
    // A regulated bus of 0 (or none given) is the unit's own bus.
    u.CTRLBUS = regulated > 0 ? EXTNUM_FROM_INT(regulated) : u.BUS;
    u.ID = g.id;
    ID2_ADJUSTL(u.ID);
    u.PGEN = g.pg;
    u.QGEN = g.qg;
    u.QMAX = g.qmax;
    u.QMIN = g.qmin;
    u.VSET = g.vs;
    u.MVABASE = g.mbase;
    u.RSRC = g.r;
    u.XSRC = g.x;
    u.RT = g.rt;
    u.XT = g.xt;
    u.TAP = g.gtap;
    // A machine is in service only if the file says so and its bus is active as well. This relies
    // on the bus status stored by buses().
    u.STAT = TO_LOGICAL(g.status == 1 && !BUS_IS_INACTIVE(i));
    // A share of 0 or less is taken as the full 100 percent.
    u.PARTIC = g.share <= 0.0 ? 100.0 : g.share;
    u.PMAX = g.pmax;
    u.PMIN = g.pmin;
    // Provisional: number_units_by_id gives the group once all machines are stored, because the
    // lowest free number of a bus can be found only when its other units are known.
    u.GROUP = 0;
    u.NEXT = 0;
    u.OWNER = {g.owner, 0, 0, 0};
    u.OWNFRAC = {g.fraction, 0.0, 0.0, 0.0};
    u.COMPBUS = EXTNUM{};
    u.BLCK = L_FALSE;
    GEN_CHECK_LIMITS(BUS[i].TB, status);
    if (MSG_IS_SEVERE(status)) return false;
    GENUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
    status = 0;
  }
  GEN_CHECK_VOLTAGE_CONTROL();
  BUS_DEMOTE_PV_WITHOUT_GEN();
  // A full swing list (4103) is told and the read goes on with the
  // sections after this one; only a severe status ends it here.
  SWINGLIST_BUILD(status);
  if (MSG_IS_SEVERE(status)) return false;
  GEN_SET_STATE_ALL();
  // Replaces the provisional group 0 of the units, so it has to come before the regrouping.
  number_units_by_id();
  GEN_REGROUP_UNITS();
  return true;
}

// Stages the branch records and stores those whose two end buses exist and differ. In revision 26
// this list also holds the transformers, recognised by a ratio other than 0; later revisions have
// a section of their own, handled by transformers().
bool Committer::branches(int& status) {
  for (const raw::Branch& d : c_.branches) {
    int from = RAW_BUS_FIELD(d.from);
    int to = RAW_BUS_FIELD(d.to);
    BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
    BRANCH_REC& w = BRANCH_TEMP;
    // A minus sign on the to bus is a flag, not part of the number: it makes the branch belong to
    // the area of its from bus instead of its to bus. It must be noted before abs removes it.
    const bool area_from_from = to < 0;
    to = std::abs(to);
    w.FROMBUS = EXTNUM_FROM_INT(from);
    w.TOBUS = EXTNUM_FROM_INT(to);
    w.CKT = d.ckt;
    ID2_ADJUSTL(w.CKT);
    w.CIRCNUM = ID2_TO_INT(w.CKT.view());
    // While staged, G and B carry the resistance and reactance as entered. The record goes through
    // BRANCH_TO_INTERNAL in append before it is stored.
    w.G = d.r;
    w.B = d.x;
    w.BSH = d.b;
    w.NORMAL = d.rate[0];
    w.OVERL = d.rate[1];
    w.EMERG = d.rate[2];
    w.GSHTFR = d.gi;
    w.BSHTFR = d.bi;
    w.GSHTTO = d.gj;
    w.BSHTTO = d.bj;
    w.SHTFST = TO_LOGICAL(d.gi != 0.0 || d.bi != 0.0);
    w.SHTTST = TO_LOGICAL(d.gj != 0.0 || d.bj != 0.0);
    w.LENGTH = d.length;
    w.OWNER = d.owner;
    const int area_bus = BUS_FIND_INDEX(area_from_from ? w.FROMBUS : w.TOBUS);
    w.BRAREA = area_bus != 0 ? BUS_GET_AREA_NUMBER(area_bus) : 0;
    // Both ends start from the status of the record. Further down, an end on an inactive bus is
    // opened on its own, so one end may stay closed.
    w.BRKF = w.BRKT = TO_LOGICAL(d.status == 1);
    // A missing bus does not end the checks at once, so a branch with both buses missing gets a
    // message for each end.
    bool rejected = false;
    const int fi = BUS_FIND_INDEX(w.FROMBUS);
    const int ti = BUS_FIND_INDEX(w.TOBUS);
    if (fi != 0) {
      if (BUS_IS_INACTIVE(fi)) w.BRKF = L_FALSE;
    } else {
      MSG_FORMAT_LINE("('Warning(Branch): Bus ',A9,' does not exist. Branch:',A20)",
                      {EXTNUM_TO_TEXT(w.FROMBUS), BRANCH_LABEL_TEXT(0).view().substr(0, 20)});
      rejected = true;
    }
    if (ti != 0) {
      if (BUS_IS_INACTIVE(ti)) w.BRKT = L_FALSE;
    } else {
      MSG_FORMAT_LINE("('Warning(Branch): Bus ',A9,' does not exist. Branch:',A20)",
                      {EXTNUM_TO_TEXT(w.TOBUS), BRANCH_LABEL_TEXT(0).view().substr(0, 20)});
      rejected = true;
    }
    if (c_.revision == 26 && d.ratio != 0.0) {
      w.KIND = BRANCH_KIND_FIXED_TAP;
      w.TAP = d.ratio;
      // The phase shift is stored with the opposite sign of the file's angle, here and for the
      // transformer windings of later revisions.
      w.DEF = -d.angle;
      w.TAPMIN = w.TAPMAX = d.ratio;
    } else {
      w.TAP = 1.0;
      w.DEF = 0.0;
      w.TAPMIN = w.TAPMAX = 1.0;
      // A line with no resistance, a reactance from 0 to 0.00001 and the same bus name at both
      // ends is taken as a jumper. The index tests come first because a missing bus has no name to
      // compare.
      const bool jumper = d.r == 0.0 && d.x >= 0.0 && d.x <= 0.00001 && fi != 0 && ti != 0 && BUS[fi].NAME == BUS[ti].NAME;
      w.KIND = jumper ? BRANCH_KIND_JUMPER : BRANCH_KIND_LINE;
    }
    if (rejected) {
      ++skipped;
      continue;
    }
    if (w.FROMBUS == w.TOBUS) {
      ++skipped;  // a branch from a bus to itself
      continue;
    }
    if (!append(status)) return false;
  }
  // adjustments() looks up branches by their end buses, so in revision 26 the links are built now.
  // For later revisions transformers() does it after adding its own branches, which covers these
  // lines too.
  if (c_.revision == 26) {
    BRANCH_LINK_ALL();
    AREA_REBUILD_LINKS();
    SUBST_NUMBER_BY_BFS();
  }
  return true;
}

// Applies the separate control records of revision 26 to transformers that branches() has already
// stored. It edits the table entry directly, so its values must be in internal form, unlike those
// of a staged record. Bad records are reported and counted, and none of them stops the read.
void Committer::adjustments(int& status) {
  const double base = SYSTEM_MVA_BASE;
  for (const raw::Adjust& a : c_.adjusts) {
    const int from = RAW_BUS_FIELD(a.from);
    const int to = RAW_BUS_FIELD(a.to);
    const int controlled = a.controlled.blank() ? 0 : RAW_BUS_FIELD(a.controlled);
    // The number is checked before the lookup, and 0 stands for a bus that is invalid or absent.
    const int ti = BUS_NUMBER_IS_VALID(to) ? BUS_FIND_INDEX(EXTNUM_FROM_INT(to)) : 0;
    const int fi = BUS_NUMBER_IS_VALID(from) ? BUS_FIND_INDEX(EXTNUM_FROM_INT(from)) : 0;
    if (ti == 0 || fi == 0) {
      const int bad = ti == 0 ? to : from;
      MSG_FORMAT_LINE("('Warning(Trafo): Bus ',I6,' invalid. Branch:',I6,'-',I6)", {bad, to, from});
      ++skipped;
      continue;
    }
    FText<2> ckt = a.ckt;
    ID2_ADJUSTL(ckt);
    const int k = BRANCH_FIND_BY_INDICES(ti, fi, ckt);
    if (k == 0) {
      MSG_FORMAT_LINE("('Error(Trafo): Branch ',I6,' - ',I6,' - ',A2,' does not exist')", {to, from, ckt});
      ++skipped;
      continue;
    }
    BRANCH_REC& r = BRANCH[k];
    if (r.KIND == BRANCH_KIND_LINE) {
      MSG_FORMAT_LINE("('Error(Trafo): Branch ',I6,' - ',I6,' - ',A2,' is not a trafo')", {to, from, ckt});
      ++skipped;
      continue;
    }
    // The record has no control code, so the kind follows from the spans. Limits 1.1 and 0.9 with
    // a band of 1.05 to 0.95 give dt = 0.2 and db = 0.1: ratios and voltages, hence a tap changer.
    // A dt above 1 can only be angles in degrees, so 30 to -10 gives a phase shifter if db is not
    // negative. What fits neither case stays a fixed tap.
    const double dt = a.rma - a.rmi;
    const double db = a.vma - a.vmi;
    int type = BRANCH_KIND_FIXED_TAP;
    bool limits_are_tap = false;  // both limits equal to the tap (already internal)
    if (dt > 0.0 && dt < 1.0) {
      if (db > 1.0) {
        limits_are_tap = true;
      } else if (db > 0.0 || (db == 0.0 && a.vma != 0.0)) {
        type = BRANCH_KIND_TAP_CHANGER;
      }
    } else if (dt == 1.0) {
      limits_are_tap = db >= 1.0;
    } else if (dt > 1.0) {
      if (db >= 0.0) {
        type = BRANCH_KIND_PHASE_SHIFTER;
        limits_are_tap = true;
      }
    }
    double vma = a.vma, vmi = a.vmi;
    if (type == BRANCH_KIND_PHASE_SHIFTER) {
      // Because the angle changes sign, the limits change places: rma = 30 and rmi = -10 become
      // DEFMIN = -30 and DEFMAX = 10, then radians. The band is power here, so 100 MW on a base of
      // 100 becomes 1.0.
      r.DEFMIN = -a.rma;
      r.DEFMAX = -a.rmi;
      vma /= base;
      vmi /= base;
      r.DEFMIN *= DEG_TO_RAD;
      r.DEFMAX *= DEG_TO_RAD;
    }
    // The sign of the controlled bus selects the side and the number is stored without it. With no
    // controlled bus a tap changer has nothing to hold and becomes a fixed tap.
    r.BC = EXTNUM_FROM_INT(std::abs(controlled));
    if (controlled < 0) {
      r.SIDE = 1;
    } else if (controlled > 0) {
      r.SIDE = 2;
    } else {
      r.SIDE = 1;
      r.BC = EXTNUM{};
      if (type == BRANCH_KIND_TAP_CHANGER) type = BRANCH_KIND_FIXED_TAP;
    }
    // A transformer open at either end cannot control, whatever the limits say. This has to follow
    // the choice above, which it overrides.
    if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) type = BRANCH_KIND_FIXED_TAP;
    r.KIND = type;
    r.VMAX = vma;
    r.VMIN = vmi;
    r.TAPSTEP = a.step;
    // r.TAP was converted when the branch was stored, so it can be copied as it is. Limits taken
    // from the record are still in entered form and need TAP_TO_INTERNAL; the tap of 1.0 passed
    // along merely fills the argument, and its result is dropped.
    if (limits_are_tap) {
      r.TAPMIN = r.TAP;
      r.TAPMAX = r.TAP;
    } else {
      double tap = 1.0, lo = a.rmi, hi = a.rma;
      TAP_TO_INTERNAL(tap, lo, hi);
      r.TAPMIN = lo;
      r.TAPMAX = hi;
    }
  }
  status = 0;
}

// Magnetizing admittance on the system base from the record's data code.
void magnetizing(const raw::Trafo& t, int b1, int b2, int b3, double& g, double& b) {
  const double base = SYSTEM_MVA_BASE;
  // Code 1 gives the admittance directly on the system base. A positive susceptance is reported
  // but kept.
  if (t.cm <= 1) {
    g = t.mag1;
    b = t.mag2;
    if (b > 0.0) MSG_FORMAT_LINE("('Warning(Trafo): Invalid magnetizing susceptance at branch:',I6,'-',I6,'-',I6)", {b1, b2, b3});
    return;
  }
  if (t.mag2 < 0.0) MSG_FORMAT_LINE("('Warning(Trafo): Invalid magnetizing susceptance at branch:',I6,'-',I6,'-',I6)", {b1, b2, b3});
  // Otherwise mag1 is the no-load loss in W and mag2 the exciting current on the winding base.
  // With mag1 = 300000, mag2 = 0.01, a winding base of 50 and a system base of 100, i0 is 0.005, g
  // is 0.003 and b is -0.004. If the loss exceeds the current, the root has no real value and b is
  // 0.
  const double i0 = t.mag2 * t.sbase[0] / base;
  g = t.mag1 * 1e-6 / base;
  const double d = i0 * i0 - g * g;
  b = d < 0.0 ? 0.0 : -std::sqrt(d);
}

// Pair impedance (R, X) from the impedance data code, on the system base.
void pair_impedance(const raw::Trafo& t, int pair, double nomv, double bus_kv, int b1, int b2, int b3, double& r,
                    double& x) {
  r = t.r[pair];
  x = t.x[pair];
  // A winding base of 0 would divide by zero: the system base is taken.
  const double sb = t.sbase[pair] != 0.0 ? t.sbase[pair] : SYSTEM_MVA_BASE;
  // Code 3 gives the load loss in W and the size of the impedance. A loss of 3000000 on a base of
  // 50 gives r = 0.06, and with 0.1 for the impedance x is 0.08. A loss too large for the
  // impedance gets a small reactance and a message.
  if (t.cz == 3) {
    r = t.r[pair] * 1e-6 / sb;
    const double d = t.x[pair] * t.x[pair] - r * r;
    if (d < 0.0) {
      x = 0.00001;
      MSG_FORMAT_LINE("('Warning(Trafo): Invalid resistance for branch:',I6,'-',I6,'-',I6)", {b1, b2, b3});
    } else {
      x = std::sqrt(d);
    }
  }
  // Codes 2 and 3 are on the winding's own MVA and voltage base. If the winding voltage equals the
  // bus voltage, moving from 50 to 100 MVA doubles the values, so 0.06 and 0.08 become 0.12 and
  // 0.16. Without a bus voltage this step is left out.
  if ((t.cz == 2 || t.cz == 3) && bus_kv > 0.0) {
    const double f = nomv * nomv * SYSTEM_MVA_BASE / (bus_kv * bus_kv * sb);
    r *= f;
    x *= f;
  }
}

// Common fields of a transformer branch.
void stage_trafo(const raw::Trafo& t, int from, int to, int winding, int group, int area, int zone) {
  // Starts from a fresh default record, so it must be called before the impedance, tap, ratings
  // and control are set; anything staged earlier is lost.
  BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
  BRANCH_REC& w = BRANCH_TEMP;
  w.FROMBUS = EXTNUM_FROM_INT(from);
  w.TOBUS = EXTNUM_FROM_INT(to);
  w.CKT = t.ckt;
  ID2_ADJUSTL(w.CKT);
  w.CIRCNUM = ID2_TO_INT(w.CKT.view());
  w.NAME = t.name;
  // winding and group are both 0 for a two-winding unit. The three branches of a three-winding
  // unit carry winding 1 to 3 and share one group number, which ties them together.
  w.WINDING = winding;
  w.STARREF = group;
  w.BRKF = w.BRKT = TO_LOGICAL(t.status == 1);
  w.BSH = 0.0;
  w.BRAREA = area;
  w.BRZONE = zone;
  w.OWNER = t.owner;  // the record's first owner, 1 when left out, as a line keeps its own
  w.LENGTH = 0.0;
  w.RAWCODE = t.metered;
}

// Control of one winding; tap in entered form. The tap limits of a winding
// given in kV are brought to ratios by scale (it multiplies both limits).
void winding_control(const raw::Winding& w, double tap, double scale, int max_positions) {
  // Works on the branch already staged by stage_trafo and sets its kind, control bus, limits and
  // step.
  BRANCH_REC& r = BRANCH_TEMP;
  r.BC = EXTNUM{};
  r.DEFMIN = r.DEFMAX = 0.0;
  // Codes 1 and 3 switch the control on; a negative code is the same control
  // switched off, which leaves the winding at the ratio and angle given.
  if (w.code == 1) {
    // The sign of the controlled bus selects the side, as in adjustments(). With bus 0 the winding
    // is a fixed tap but keeps the limits and step set below.
    const int cb = w.controlled.blank() ? 0 : RAW_BUS_FIELD(w.controlled);
    if (cb < 0) {
      r.KIND = BRANCH_KIND_TAP_CHANGER;
      r.BC = EXTNUM_FROM_INT(-cb);
      r.SIDE = 1;
    } else if (cb == 0) {
      r.KIND = BRANCH_KIND_FIXED_TAP;
      r.SIDE = 1;
    } else {
      r.KIND = BRANCH_KIND_TAP_CHANGER;
      r.BC = EXTNUM_FROM_INT(cb);
      r.SIDE = 2;
    }
    r.TAPMAX = w.rma * scale;
    r.TAPMIN = w.rmi * scale;
    r.VMAX = w.vma;
    r.VMIN = w.vmi;
    // At least two positions are assumed, which also keeps the division away from 0. Limits of 1.1
    // and 0.9 with 0 positions given are treated as 2 and yield a step of 0.1.
    const int positions = std::clamp(w.positions, 2, max_positions);
    r.TAPSTEP = (r.TAPMAX - r.TAPMIN) / positions;
  } else if (w.code == 3) {
    r.KIND = BRANCH_KIND_PHASE_SHIFTER;
    r.VMAX = w.vma / SYSTEM_MVA_BASE;
    r.VMIN = w.vmi / SYSTEM_MVA_BASE;
    // The limits swap places with the change of sign, as for the phase shifters of revision 26.
    // The ratio is not controlled, so both tap limits equal the tap.
    r.DEFMIN = -w.rma;
    r.DEFMAX = -w.rmi;
    r.TAPMIN = r.TAPMAX = tap;
    r.TAPSTEP = 0.0;
  } else {
    r.KIND = BRANCH_KIND_FIXED_TAP;
    r.TAPMIN = r.TAPMAX = tap;
    r.VMAX = r.VMIN = 0.0;
    r.TAPSTEP = 0.0;
  }
}

// Stores a two-winding transformer as one branch from the first to the second bus. transformers()
// has checked that both buses exist, so the index of the first one can be used without a test.
bool Committer::two_winding(const raw::Trafo& t, int group, int& status) {
  (void)group;
  const int b1 = RAW_BUS_FIELD(t.bus[0]);
  const int b2 = RAW_BUS_FIELD(t.bus[1]);
  const double kv1 = bus_kv(b1), kv2 = bus_kv(b2);
  const int i1 = BUS_FIND_INDEX(EXTNUM_FROM_INT(b1));
  // Copies, since the parsed case is const and the fields left out are filled in here. A missing
  // winding voltage is a ratio of 1 or the bus voltage, depending on the code cw; a nominal
  // voltage of 0 is the bus voltage.
  raw::Winding w1 = t.w[0], w2 = t.w[1];
  if (!raw::given(w1.windv)) w1.windv = t.cw == 1 ? 1.0 : kv1;
  if (!raw::given(w2.windv)) w2.windv = t.cw == 1 ? 1.0 : kv2;
  if (w1.nomv == 0.0) w1.nomv = kv1;
  if (w2.nomv == 0.0) w2.nomv = kv2;
  stage_trafo(t, b1, b2, 0, 0, BUS[i1].AREA, BUS[i1].ZONE);
  BRANCH_REC& r = BRANCH_TEMP;
  double g = 0.0, b = 0.0;
  magnetizing(t, b1, b2, 0, g, b);
  r.GSHTTO = g;
  r.BSHTTO = b;
  r.SHTTST = TO_LOGICAL(g != 0.0 || b != 0.0);
  double rr = 0.0, xx = 0.0;
  pair_impedance(t, 0, w1.nomv, kv1, b1, b2, 0, rr, xx);
  // A branch has one tap, so the second winding's ratio is folded into the first and into the
  // impedance. With cw = 1 and ratios 1.0 and 1.25, tv is 0.8, the tap is 0.8 and the impedance is
  // divided by 0.64. In kV, 115.5 on a nominal 110 with the second winding at its nominal value
  // gives a tap of 1.05.
  double tv = 1.0, tap = 1.0;
  if (t.cw == 1) {
    tv = w2.windv != 0.0 ? 1.0 / w2.windv : 1.0;
    tap = w1.windv * tv;
  } else {
    tv = w2.windv != 0.0 ? w2.nomv / w2.windv : 1.0;
    tap = w1.nomv != 0.0 ? w1.windv * tv / w1.nomv : 1.0;
  }
  r.G = rr / (tv * tv);
  r.B = xx / (tv * tv);
  r.TAP = tap;
  r.DEF = -w1.angle;
  r.NORMAL = w1.rate[0];
  r.OVERL = w1.rate[1];
  r.EMERG = w1.rate[2];
  // For windings in kV this is the factor that also turned the winding voltage into the tap, so
  // limits and tap are comparable: with a nominal 110 and the second winding at nominal, a limit
  // of 121 becomes 1.1.
  const double scale = t.cw == 1 ? 1.0 : (w1.nomv * w2.windv != 0.0 ? w2.nomv / (w1.nomv * w2.windv) : 1.0);
  winding_control(w1, tap, scale, 99);
  // Both windings on one bus: counted as skipped and not stored, but no reason to stop the read.
  if (r.FROMBUS == r.TOBUS) {
    ++skipped;
    return true;
  }
  return append(status);
}

// Replaces a three-winding transformer by a new star bus and three branches, one from each
// winding's bus to the star. The star bus is stored first because the branches refer to it by
// number.
bool Committer::three_winding(const raw::Trafo& t, int group, int& status) {
  int b[3];
  double kv[3];
  for (int k = 0; k < 3; ++k) {
    b[k] = RAW_BUS_FIELD(t.bus[k]);
    kv[k] = bus_kv(b[k]);
  }
  const int i1 = BUS_FIND_INDEX(EXTNUM_FROM_INT(b[0]));
  // The count made before the commit should leave enough numbers; this test still guards against
  // one beyond the permitted range.
  const int star = BUS_NEXT_FREE_NUMBER(star_counter_);
  if (star > BUS_MAIN_NUMBER_MAX) {
    MSG_LINE("Error(Bus): Number of buses exceeded program capacity");
    status = status::RAW_STAR_NUMBERS_EXHAUSTED;
    return false;
  }
  // The star bus takes the transformer's name, the star voltage and angle of the record, and the
  // area and zone of the first winding's bus.
  BUS_READ_RECORD(EXTNUM_FROM_INT(star), t.name.view(), t.star_v, t.star_angle, 0, BUS[i1].AREA, BUS[i1].ZONE, L_TRUE,
                  L_TRUE, status);
  if (MSG_IS_SEVERE(status)) return false;
  status = 0;
  raw::Winding w[3] = {t.w[0], t.w[1], t.w[2]};
  for (int k = 0; k < 3; ++k) {
    if (!raw::given(w[k].windv)) w[k].windv = t.cw == 1 ? 1.0 : kv[k];
    if (w[k].nomv == 0.0) w[k].nomv = kv[k];
  }
  double rp[3], xp[3];
  // Pair p is 1-2, 2-3 or 3-1, and is converted with the voltages of the winding named first in
  // it.
  for (int p = 0; p < 3; ++p) pair_impedance(t, p, w[p].nomv, kv[p], b[0], b[1], b[2], rp[p], xp[p]);
  // Star equivalent of the pair impedances 1-2, 2-3, 3-1.
  const double rs[3] = {(rp[0] - rp[1] + rp[2]) / 2.0, (rp[0] + rp[1] - rp[2]) / 2.0, (rp[2] + rp[1] - rp[0]) / 2.0};
  // With pair reactances 0.10, 0.08 and 0.12 the windings get 0.07, 0.03 and 0.05; adding two of
  // them returns the pair value, as 0.07 + 0.03 = 0.10. A single winding may come out negative,
  // which is normal for this equivalent.
  const double xs[3] = {(xp[0] - xp[1] + xp[2]) / 2.0, (xp[0] + xp[1] - xp[2]) / 2.0, (xp[2] + xp[1] - xp[0]) / 2.0};
  for (int k = 0; k < 3; ++k) {
    stage_trafo(t, b[k], star, k + 1, group, BUS[i1].AREA, BUS[i1].ZONE);
    BRANCH_REC& r = BRANCH_TEMP;
    // The magnetizing admittance belongs to the whole transformer, so one branch carries it, at
    // its star end. stage_trafo starts the other two from default records.
    if (k == 0) {
      double g = 0.0, bm = 0.0;
      magnetizing(t, b[0], b[1], b[2], g, bm);
      r.GSHTTO = g;
      r.BSHTTO = bm;
      r.SHTTST = TO_LOGICAL(g != 0.0 || bm != 0.0);
    }
    // Each winding keeps its own ratio against the star point, so nothing has to be folded into
    // the impedance as in two_winding.
    const double tap = t.cw == 1 ? w[k].windv : (w[k].nomv != 0.0 ? w[k].windv / w[k].nomv : 1.0);
    r.G = rs[k];
    r.B = xs[k];
    r.TAP = tap;
    r.DEF = -w[k].angle;
    r.NORMAL = w[k].rate[0];
    r.OVERL = w[k].rate[1];
    r.EMERG = w[k].rate[2];
    const double scale = t.cw == 1 ? 1.0 : (w[k].nomv != 0.0 ? 1.0 / w[k].nomv : 1.0);
    winding_control(w[k], tap, scale, 9999);
    if (!append(status)) return false;
  }
  return true;
}

// Stores the transformers of the revisions after 26 and then builds the links for lines and
// transformers together.
bool Committer::transformers(int& status) {
  // Counts the accepted three-winding units from 1, which leaves 0 free to mean a two-winding
  // unit.
  int group = 0;
  for (const raw::Trafo& t : c_.trafos) {
    int b[3];
    for (int k = 0; k < 3; ++k) b[k] = RAW_BUS_FIELD(t.bus[k]);
    bool rejected = false;
    // The third bus is checked only for a three-winding record. Each missing bus gets its message
    // before the record is dropped.
    for (int k = 0; k < (t.three ? 3 : 2); ++k) {
      if (!BUS_NUMBER_EXISTS(EXTNUM_FROM_INT(b[k]))) {
        MSG_FORMAT_LINE("('Warning(Trafo): Bus ',I6,' invalid. Branch:',I6,'-',I6,'-',I6)", {b[k], b[0], b[1], b[2]});
        rejected = true;
      }
    }
    if (rejected) {
      ++skipped;
      continue;
    }
    if (t.three) {
      ++group;
      if (!three_winding(t, group, status)) return false;
    } else if (!two_winding(t, 0, status)) {
      return false;
    }
  }
  // Linking waits until the last branch is in, because the area links and the substation numbering
  // are worked out from the connected network.
  BRANCH_LINK_ALL();
  AREA_REBUILD_LINKS();
  SUBST_NUMBER_BY_BFS();
  return true;
}

void Committer::areas() {
  for (const raw::Area& a : c_.areas) {
    int number = a.number;
    const int swing = RAW_BUS_FIELD(a.swing);
    // A swing bus of 0 or less leaves the area with an empty swing number.
    EXTNUM s = swing > 0 ? EXTNUM_FROM_INT(swing) : EXTNUM{};
    std::string name = a.name.str();
    // The name is brought to exactly 30 characters, padded with blanks or cut.
    name.resize(30, ' ');
    AREA_ADD(number, s, a.pdes, a.ptol, "      ", name);
    // RAW_READ_CASE clears this flag before the commit; one area with a swing bus is enough to set
    // it.
    if (swing != 0) AREA_SET_INTERCHANGE_FLAG(L_TRUE);
  }
}

// Stores switched shunts with their control data and up to eight blocks. Those on an invalid or
// missing bus are reported and counted, while one whose first block is empty is passed over
// without a count.
bool Committer::shunts(int& status) {
  for (const raw::Shunt& s : c_.shunts) {
    const int n = RAW_BUS_FIELD(s.bus);
    if (!BUS_NUMBER_IS_VALID(n)) {
      MSG_FORMAT_LINE("('Warning(Shunt): Invalid Bus Number: ',A9)", {bus_text(n)});
      ++skipped;
      continue;
    }
    if (!BUS_EXISTS(EXTNUM_FROM_INT(n))) {
      MSG_FORMAT_LINE("('Warning(Shunt): Bus ',A9,' does not exist')", {bus_text(n)});
      ++skipped;
      continue;
    }
    if (s.steps[0] == 0 || s.bstep[0] == 0.0) continue;  // no block: nothing to switch
    const int controlled = s.controlled.blank() ? 0 : RAW_BUS_FIELD(s.controlled);
    SHUNT_TEMP = SHUNT_REC{};
    SHUNT_REC& t = SHUNT_TEMP;
    t.SHTBUS = EXTNUM_FROM_INT(n);
    // A blank controlled bus stays 0: a controlling device takes its own bus
    // at its data check, a fixed one controls nothing.
    t.CTRLBUS = controlled > 0 ? EXTNUM_FROM_INT(controlled) : EXTNUM{};
    // Mode and susceptance are stored twice, as the current value and as the initial one, and
    // start out equal.
    t.MODE = s.mode;
    t.MODEINIT = s.mode;
    t.VMAX = s.vhigh;
    t.VMIN = s.vlow;
    if (s.mode == 2 && s.vhigh != s.vlow) t.VMIN = (s.vhigh + s.vlow) / 2.0;
    t.BO = s.binit;
    t.BOINIT = s.binit;
    for (int k = 0; k < 8; ++k) {
      t.NB[static_cast<std::size_t>(k)] = s.steps[k];
      t.B[static_cast<std::size_t>(k)] = s.bstep[k];
    }
    t.STATUS = L_TRUE;
    t.SHTID = "1 ";
    // Runs on the completed record, just before it is added, because the block and initial
    // susceptances are still in file units.
    SHUNT_TEMP_TO_PU();
    SHUNT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return false;
    status = 0;
  }
  return true;
}

// Comes last in run. Zones may already have been entered by number from the bus records; this step
// brings the names given in the file. A lesser status is cleared at the end.
bool Committer::names(int& status) {
  for (const raw::Named& z : c_.zones) {
    ZONE_ADD(z.number, z.name.view(), status);
    if (MSG_IS_SEVERE(status)) return false;
  }
  for (const raw::Named& o : c_.owners) {
    OWN_STORE(o.number, o.name.view(), status);
    if (MSG_IS_SEVERE(status)) return false;
  }
  status = 0;
  return true;
}

// Two-terminal DC links into the pole table: resistances and reactances in
// ohm on the end base voltages, set points in MW or A, voltages in kV; the
// pole's own per-unit conversion follows.
bool Committer::dc_links(int& status) {
  const double s = SYSTEM_MVA_BASE;
  for (const raw::DcLink& d : c_.dc_links) {
    DCLINK_WORK = DCPOLE_REC{};
    DCPOLE_REC& w = DCLINK_WORK;
    w.POLE = d.number;
    ID2_ADJUSTL(w.POLE);
    // The sign of the set point is dropped; the stored power or current is its magnitude.
    const double setvl = std::abs(d.setvl);
    w.RLINE = d.rdc;
    w.RCOMP = d.rcomp;
    w.MODE = d.mode;
    w.PD = setvl;
    // Compounding counts as active from half the line resistance up: with rdc = 8, an rcomp of 4
    // qualifies and 3 does not. Modes 1 and 2 then become 3 and 4.
    const bool compounded = d.rcomp != 0.0 && (d.rcomp == d.rdc || d.rcomp >= d.rdc / 2.0);
    if (d.mode == 1 || d.mode == 2) {
      if (compounded) w.MODE = d.mode + 2;
      // The set point was put into PD as power; in current mode it is moved to ID and PD is
      // cleared.
      if (d.mode == 2) {
        w.ID = setvl;
        w.PD = 0.0;
      }
    }
    w.VD = d.vschd;
    w.VDR = d.vschd;
    w.VDI = d.vschd;
    w.IMARG = d.delti;
    w.METER = d.meter;
    w.DCVMIN = d.dcvmin;
    w.CCCITMX = d.cccitmx;
    w.CCCACC = d.cccacc;
    w.NCONV = d.end[0].bridges;
    w.PBASER = s;
    w.PBASEI = s;
    w.FREQR = 60.0;
    w.FREQI = 60.0;
    // One body serves both ends: index 0 is the rectifier and fills the first field of each pair,
    // index 1 the inverter.
    for (int k = 0; k < 2; ++k) {
      const raw::DcEnd& e = d.end[k];
      const bool rec = k == 0;
      const double ratio = e.ratio == 0.0 ? 1.0 : e.ratio;
      // The base voltage is taken on the converter side of the transformer. With ebase = 200 and a
      // ratio of 0.5, vb is 100, and on 100 MVA z is 0.01, so 5 ohm becomes 0.05. A ratio of 0
      // counts as 1, and a base of 0 gives z = 0 instead of a division by zero.
      const double vb = e.ebase * ratio;  // end base voltage
      const double z = vb != 0.0 ? s / (vb * vb) : 0.0;
      // Converters run at their minimum angle; the maximum bounds them.
      (rec ? w.ALFAMAX : w.GAMAMAX) = e.angle_max;
      (rec ? w.ALFAMIN : w.GAMAMIN) = e.angle_min;
      (rec ? w.ALFA : w.GAMA) = e.angle_min;
      (rec ? w.ALFAS : w.GAMAS) = e.angle_min;
      (rec ? w.RCR : w.RCI) = e.rc * z;
      (rec ? w.XCR : w.XCI) = e.xc * z;
      (rec ? w.IBASER : w.IBASEI) = e.ebase != 0.0 ? s / e.ebase : 0.0;
      (rec ? w.VBASER : w.VBASEI) = vb;
      (rec ? w.TRR : w.TRI) = ratio;
      (rec ? w.TAPR : w.TAPI) = e.tap;
      (rec ? w.TAPRMAXR : w.TAPRMAXI) = e.tap_max;
      (rec ? w.TAPMINR : w.TAPMINI) = e.tap_min;
      (rec ? w.STPR : w.STPI) = e.step;
      (rec ? w.ICR : w.ICI) = e.r13;
      (rec ? w.IFR : w.IFI) = e.bus14.blank() ? 0.0 : RAW_BUS_FIELD(e.bus14);
      (rec ? w.ITR : w.ITI) = e.bus15.blank() ? 0.0 : RAW_BUS_FIELD(e.bus15);
      (rec ? w.IDR : w.IDI) = e.id;
      (rec ? w.XRCCC : w.XICCC) = e.xcap;
    }
    // The mode-switch voltage as a fraction of the scheduled DC voltage: the
    // per-unit conversion turns it into per unit of the DC base.
    w.VCCMIN = d.vschd != 0.0 ? d.vcmod / d.vschd : 0.0;
    // The record has one bridge count, taken from the rectifier, so a different count at the
    // inverter can only be reported.
    if (d.end[1].bridges != d.end[0].bridges) {
      MSG_LINE("Warning(hvdc): No. of converters differ. for Ret and Inv. This is not supported");
    }
    const int rb = RAW_BUS_FIELD(d.end[0].bus);
    const int ib = RAW_BUS_FIELD(d.end[1].bus);
    w.RECBUS = EXTNUM_FROM_INT(rb);
    w.INVBUS = EXTNUM_FROM_INT(ib);
    // Both ends are tested before the link is dropped, so two bad buses give two messages.
    bool valid = true;
    if (!BUS_NUMBER_IS_VALID(rb)) {
      MSG_FORMAT_LINE("('Error(hvdc): Bus ',A9,' invalid. HVDC:',A20)",
                      {bus_text(rb), DCLINK_ID_TEXT(0).view().substr(0, 20)});
      valid = false;
    }
    if (!BUS_NUMBER_IS_VALID(ib)) {
      MSG_FORMAT_LINE("('Error(hvdc): Bus ',A9,' invalid. HVDC:',A20)",
                      {bus_text(ib), DCLINK_ID_TEXT(0).view().substr(0, 20)});
      valid = false;
    }
    if (!valid) {
      ++skipped;
      continue;
    }
    // The conversion comes before the check, and the check before the append. Unlike most steps
    // here, every status other than 0 from the check drops the link, not just a severe one.
    HVDC_LINK_TO_PER_UNIT();
    HVDC_LINK_CHECK(0, status);
    if (status != 0) {
      ++skipped;
      status = 0;
      continue;
    }
    HVDC_LINK_APPEND(status);
    if (MSG_IS_SEVERE(status)) return false;
    status = 0;
  }
  return true;
}

// The equipment records kept for the raw writer, within the capacities of
// their tables; records beyond a capacity are reported and left out.
// The converters, DC buses or DC lines of one multi-terminal system, added
// to their table of fixed size; `first` gets the number of the first one.
// A full table writes one message, counts one record skipped and takes no more.
template <class Record, class Records>
void append_mtdc_records(const std::vector<Record>& records, Records& table, int size, std::string_view full_message,
                         std::int32_t& first, int& skipped) {
  // table is numbered from 1, so after the count is raised it is also the index of the new record.
  // first is written only while it is 0, so the caller must clear it; it stays 0 for an empty
  // list.
  for (const Record& r : records) {
    if (table.count() >= size) {
      MSG_FORMAT_LINE(full_message, {size});
      ++skipped;
      break;
    }
    table.set_count(table.count() + 1);
    table[table.count()] = r;
    if (first == 0) first = table.count();
  }
}

// Copies the records that the raw writer needs later. The bus fields among them are resolved to
// numbers here, which requires the stored buses.
bool Committer::kept(int& status) {
  ZTRAFOCTC.reset();
  for (const ZTRAFOCTC_REC& r : c_.corrections) {
    if (r.NUMBER < 1 || r.NUMBER > 20) MSG_LINE("Warning(ZCorrTbl): Invalid correction table number (1-9)");
    if (ZTRAFOCTC.count() >= ZTRAFOCTC_CAPACITY) {
      MSG_FORMAT_LINE("('Error(ZCorrTbl): Dimention of object ZTRAFOCTC: ',I6)", {ZTRAFOCTC_CAPACITY});
      ++skipped;
      continue;
    }
    ZTRAFOCTC.set_count(ZTRAFOCTC.count() + 1);
    ZTRAFOCTC[ZTRAFOCTC.count()] = r;
  }

  for (std::size_t k = 0; k < c_.mtdc.size(); ++k) {
    const raw::Mtdc& m = c_.mtdc[k];
    if (MTDC.count() >= MaxMTDC) {
      MSG_FORMAT_LINE("('Error(MTDC): Dimention of object MTDC: MaxMTDC =',I6)", {MaxMTDC});
      // A full table also drops the systems that follow, so the remainder is counted at once: with
      // 5 systems and a stop at k = 3, skipped rises by 2. Transfers and FACTS devices below are
      // counted the same way.
      skipped += static_cast<int>(c_.mtdc.size() - k);
      break;
    }
    MTDC.set_count(MTDC.count() + 1);
    MTDC_REC& sys = MTDC[MTDC.count()];
    sys = m.system;
    // The first numbers must be 0 before the calls below, which set them only from 0.
    sys.FIRSTCONV = sys.FIRSTBUS = sys.FIRSTLIN = 0;
    append_mtdc_records(m.converters, DCCONV, MaxDCConv,
                        "('Error(MTDC): Dimention of object DCConv: MaxDCConv =',I6)", sys.FIRSTCONV, skipped);
    append_mtdc_records(m.buses, DCBUS, MaxDCBus, "('Error(MTDC): Dimention of object DCBus: MaxDCBus =',I6)",
                        sys.FIRSTBUS, skipped);
    append_mtdc_records(m.lines, DCLIN, MaxDCLin, "('Error(MTDC): Dimention of object DCLin: MaxDCLin =',I6)",
                        sys.FIRSTLIN, skipped);
  }
  if (!c_.mtdc.empty()) {
    MSG_LINE("Warning(hvdc): Multi-terminal DC systems are kept for the raw writer, not solved");
  }

  for (const raw::Msl& m : c_.msl) {
    // This table grows by 100 entries when full instead of leaving records out, so running out of
    // memory is what ends the read here. MaxMSL has to follow the new capacity.
    if (MSL.count() >= MSL.capacity()) {
      if (!MSL.grow_to(MSL.capacity() + 100)) {
        status = status::ALLOC_FAILED;
        return false;
      }
      MaxMSL = MSL.capacity();
    }
    MSL_REC r = m.rec;
    r.FROM = EXTNUM_FROM_INT(m.from.blank() ? 0 : RAW_BUS_FIELD(m.from));
    r.TO = EXTNUM_FROM_INT(RAW_BUS_FIELD(m.to));
    for (int k = 0; k < 9; ++k) r.MID[static_cast<std::size_t>(k)] = EXTNUM_FROM_INT(RAW_BUS_FIELD(m.mid[k]));
    MSL.set_count(MSL.count() + 1);
    MSL[MSL.count()] = r;
  }

  for (std::size_t k = 0; k < c_.transfers.size(); ++k) {
    if (IAT.count() >= MaxIAT) {
      MSG_FORMAT_LINE("('Error(IAT): Dimention of object IAT: MaxIAT =',I6)", {MaxIAT});
      skipped += static_cast<int>(c_.transfers.size() - k);
      break;
    }
    IAT.set_count(IAT.count() + 1);
    IAT[IAT.count()] = c_.transfers[k];
  }

  for (std::size_t k = 0; k < c_.facts.size(); ++k) {
    if (FACTS.count() >= MaxFACTS) {
      MSG_FORMAT_LINE("('Error(FACTS): Dimention of object FACTS: MaxFACTS =',I6)", {MaxFACTS});
      skipped += static_cast<int>(c_.facts.size() - k);
      break;
    }
    FACTS_REC r = c_.facts[k].rec;
    r.FROM = EXTNUM_FROM_INT(RAW_BUS_FIELD(c_.facts[k].from));
    r.TO = EXTNUM_FROM_INT(RAW_BUS_FIELD(c_.facts[k].to));
    FACTS.set_count(FACTS.count() + 1);
    FACTS[FACTS.count()] = r;
  }
  status = 0;
  return true;
}

// Sets the order the steps depend on: buses before whatever refers to them, branches before the
// revision 26 adjustments that edit them, and the network before the kept records and names. The
// first step to return false ends the commit, with the reason in status.
bool Committer::run(int& status) {
  if (!buses(status) || !loads(status) || !generators(status) || !branches(status)) return false;
  if (c_.revision == 26) {
    adjustments(status);
  } else if (!transformers(status)) {
    return false;
  }
  areas();
  if (!dc_links(status)) return false;
  if (!c_.vsc_links.empty()) {
    // Kept for the raw writer like the multi-terminal systems; the power
    // flow does not see them, and the user is told so.
    const int n = static_cast<int>(c_.vsc_links.size());
    // Allocated to the exact number of links, and only when there are some. The table counts from
    // 1 and the parsed list from 0, hence the shift in the copy.
    if (!VSCDC.allocate(n)) {
      status = status::ALLOC_FAILED;
      return false;
    }
    for (int k = 1; k <= n; ++k) VSCDC[k] = c_.vsc_links[static_cast<std::size_t>(k - 1)];
    VSCDC.set_count(n);
    MSG_FORMAT_LINE("('Warning(hvdc): ',I6,' VSC DC links kept for the raw writer, not solved')", {n});
  }
  if (!shunts(status)) return false;
  return kept(status) && names(status);
}

// Star points are numbered from 99916 upward past every bus of the file; a
// file with more three-winding transformers than free numbers is refused
// before anything is stored.
bool star_numbers_suffice(const raw::Case& c) {
  std::size_t needed = 0;
  for (const raw::Trafo& t : c.trafos) needed += t.three ? 1 : 0;
  if (needed == 0) return true;
  // A set, so a bus number repeated in the file takes up one free number, not two. Only buses
  // within the star range matter.
  std::set<int> used;
  for (const raw::Bus& b : c.buses) {
    if (b.number >= kFirstStarNumber && b.number <= BUS_MAIN_NUMBER_MAX) used.insert(b.number);
  }
  // The used numbers all lie inside the range, so this unsigned subtraction cannot go below 0.
  const std::size_t free_numbers = static_cast<std::size_t>(BUS_MAIN_NUMBER_MAX - kFirstStarNumber + 1) - used.size();
  return needed <= free_numbers;
}

}  // namespace

// Looks at the first three characters without regard to case: "raw" gives 26, and both R27 and R28
// are read as 28. A result of 0 means no known revision, which RAW_READ_CASE refuses.
int RAW_REVISION_OF_EXTENSION(std::string_view code) {
  std::string u(code.substr(0, std::min<std::size_t>(code.size(), 3)));
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (u == "RAW") return 26;
  if (u == "R27" || u == "R28") return 28;
  if (u == "R29") return 29;
  if (u == "R30") return 30;
  return 0;
}

// Turns a bus field, a number or a name with voltage, into a bus number. Names are searched among
// the stored buses, so this works only after Committer::buses has run; the reader uses
// resolve_parsed before that. A name that is not found gives 0.
int RAW_BUS_FIELD(const FText<19>& field) {
  return raw::resolve_bus_field(field, [](std::string_view name, double kv) {
    EXTNUM found;
    return BUS_RESOLVE_REF_TOL(found, name, kv) ? found.main : 0;
  });
}

// Reads a raw file in two stages. Everything up to the star number check works on the parsed copy,
// so a file that cannot be read or does not fit leaves the present case as it was. After that the
// tables are sized, allocated and filled by the committer.
void RAW_READ_CASE(int unit, int revision, int& status) {
  status = 0;
  if (revision != 26 && revision != 28 && revision != 29 && revision != 30) {
    MSG_LINE("Error(File): Unknown PSS/E raw file revision");
    status = status::READ_ERROR;
    return;
  }
  std::vector<std::string> lines;
  if (!READ_TEXT_LINES(unit, lines)) {
    // The three header lines fail without a line message.
    const int failed = static_cast<int>(lines.size()) + 1;
    if (failed > 3) MSG_WRITE_READ_ERROR(failed);
    status = status::READ_ERROR;
    return;
  }
  raw::Reader reader(std::move(lines), revision);
  if (!reader.parse_all()) {
    status = reader.status;
    return;
  }
  const raw::Case& c = reader.c;
  if (!star_numbers_suffice(c)) {
    MSG_LINE("Error(Bus): Number of buses exceeded program capacity");
    status = status::RAW_STAR_NUMBERS_EXHAUSTED;
    return;
  }

  // The file is whole: from here on the case in memory is replaced.
  int threes = 0;
  for (const raw::Trafo& t : c.trafos) threes += t.three ? 1 : 0;
  const int ntrafo = static_cast<int>(c.trafos.size());
  // Sizes come from the parsed counts. Each three-winding transformer adds a star bus. For
  // branches, a transformer is allowed two entries and a three-winding one a third, so one of each
  // kind reserves 2 * 2 + 1 = 5.
  CASE_SET_READ_SIZES(static_cast<int>(c.buses.size()) + 1 + threes, static_cast<int>(c.gens.size()),
                      static_cast<int>(c.shunts.size()), static_cast<int>(c.loads.size()),
                      static_cast<int>(c.branches.size()) + 2 * ntrafo + threes,
                      static_cast<int>(c.dc_links.size()));
  NETWORK_ALLOCATE(status);
  if (status != 0) return;
  RAW_KEPT_TABLES_RESET(status);
  if (status != 0) return;
  AREA_RESET_ALL();
  AREA_SET_INTERCHANGE_FLAG(L_FALSE);
  // Must be set before the commit, where bus shunts, transformer impedances and DC links are
  // converted with it.
  SYSTEM_MVA_BASE = c.base;
  CASE_TITLE = c.title;

  Committer commit(c);
  if (!commit.run(status)) return;
  // The case is loaded at this point; the status tells the caller that some records are missing
  // from it.
  if (commit.skipped > 0) {
    MSG_FORMAT_LINE("('Warning(File): ',I7,' records of the raw file left out')", {commit.skipped});
    status = status::FOREIGN_RECORDS_SKIPPED;
  }
}

}  // namespace kelvora
