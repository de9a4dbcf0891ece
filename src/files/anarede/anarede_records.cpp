// Record parsers of the Anarede sections: each record is decoded under its
// layout first and stored after, so that the case reader can decode a whole
// file before it touches a table and the script can take one card at a time.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/strings.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_internal.h"
#include "files/anarede/anarede_layout.h"
#include "files/case_slots.h"
#include "files/ems/ems.h"
#include "files/file_kinds.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/shunt/shunt.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace anaimpl {

namespace {

using ana::Layout;
using ana::Record;

// The cast to unsigned char matters: toupper on a negative char is undefined, and accented letters
// in a deck can be negative.
std::string upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Gives exactly `width` characters, with columns counted from 1 and blanks standing for columns
// past the end of the record. The line "99" asked for columns 1-4 gives "99  ", so it cannot be
// taken for "9999".
std::string cols(std::string_view text, int first, int width) {
  std::string s(static_cast<std::size_t>(width), ' ');
  const auto p = static_cast<std::size_t>(first - 1);
  // A field that starts past the end of the text stays blank; substr would throw there.
  if (p < text.size()) {
    const std::size_t n = std::min(s.size(), text.size() - p);
    s.replace(0, n, text.substr(p, n));
  }
  return s;
}

// Columns 1-4 read as an integer: 9999 ends the numeric sections. Columns
// that do not read as an integer are a bad record.
int numeric_end(std::string_view text, bool& end) {
  std::int32_t first = 0;
  const rt::Target t[] = {rt::Target::of(first)};
  // On a failed read `end` is left as it was, so the caller presets it to false and tests the
  // result before the flag.
  if (rt::FORMAT_READ(text, "(I4)", t) != rt::IOSTAT_OK) return REC_BAD;
  end = first == 9999;
  return REC_TAKEN;
}

// A new section kind needs its case here as well as in APPLY; without one its records would be
// decoded under the DBAR layout.
const Layout& layout_of(Kind k) {
  switch (k) {
    case Kind::DBAR: return ana::DBAR;
    case Kind::DGBT: return ana::DGBT;
    case Kind::DGLT: return ana::DGLT;
    case Kind::DGER: return ana::DGER;
    case Kind::DLIN: return ana::DLIN;
    case Kind::DSHL: return ana::DSHL;
    case Kind::DCSC: return ana::DCSC;
    case Kind::DCAR: return ana::DCAR;
    case Kind::DINJ: return ana::DINJ;
    case Kind::DMOT: return ana::DMOT;
    case Kind::DCER: return ana::DCER;
    case Kind::DOPC: return ana::DOPC;
    case Kind::DCTE: return ana::DCTE;
    case Kind::DARE: return ana::DARE;
    case Kind::DELO: return ana::DELO;
    case Kind::DCBA: return ana::DCBA;
    case Kind::DCLI: return ana::DCLI;
    case Kind::DCNV: return ana::DCNV;
    case Kind::DCCV: return ana::DCCV;
  }
  return ana::DBAR;
}

EXTNUM plain(int n) { return EXTNUM_FROM_INT(n); }

// Read afresh at each call: a BASE constant changes the divisor for the records stored after it,
// not for values already in the tables.
double base() { return SYSTEM_MVA_BASE; }

// ------------------------------------------------------------ buses and groups

int apply_dbar(const Record& r) {
  using namespace ana::dbar;
  const Layout& l = ana::DBAR;
  const int code = r.i(TYPE);
  // Record codes 0 and 3 both become type 0, 1 becomes 2 and 2 becomes 3. Any other code goes to
  // the store as -1.
  int type = -1;
  if (code == 0 || code == 3) type = 0;
  if (code == 1) type = 2;
  if (code == 2) type = 3;
  const EXTNUM num = plain(r.i(NUM));
  // The sign of the controlled bus number is dropped. Zero means none: the bus then gets an empty
  // number, while its generating unit controls its own bus.
  const int ctrl = std::abs(r.i(CTRL));

  // The staged bus is shared by all records, so it is reset before it is filled; otherwise fields
  // not set below would come from the bus before.
  BUS_DEFAULT_STAGED();
  BusRecord& w = BUS_WORK;
  w.NUM = num;
  w.STATUS = L_TRUE;
  w.TB = type;
  // A voltage of zero or less is replaced by 1.0, and the square, the specified voltage and later
  // the unit's set point all follow from the corrected value.
  w.UM = r.r(V) > 0.0 ? r.r(V) : 1.0;
  w.U2 = w.UM * w.UM;
  w.UA = r.r(ANGLE);  // degrees; the store converts
  w.ZONE = 0;
  w.VSPEC = w.UM;
  w.GC = 0.0;
  w.BC = r.r(BSH) / base();
  w.SS = TO_LOGICAL(r.r(BSH) != 0.0);
  // Default band and base voltage. DGLT and DGBT records overwrite them for the buses of their
  // group that are already stored.
  w.VMIN = PRM_VBAND_LOW;
  w.VMAX = PRM_VBAND_HIGH;
  w.KV = 1.0;
  w.OWNER = 1;
  w.AREA = r.i(AREANUM);
  w.CNTRB = ctrl != 0 ? plain(ctrl) : EXTNUM{};
  w.VLOAD = r.r(VLOAD);
  std::string name = r.a(l, NAME);
  std::replace(name.begin(), name.end(), '/', '-');
  w.NAME = name;

  int status = 0;
  BUS_STORE_STAGED(status);
  if (MSG_IS_SEVERE(status)) return status;
  // A bus the table refused (a number read twice) is left out with the
  // table's own message: its load and generation would land on the bus read
  // first.
  if (status != 0) return 0;
  // The store has succeeded, so the new bus is taken to be the last of the table; everything below
  // relies on this index.
  const int i = BUS_COUNT();
  ZONE_FIND_OR_ADD(BUS[i].ZONE);
  // The order of the two letters is a contract: apply_dglt compares the first and apply_dgbt the
  // second. The table is tested because a single card may come while it is not allocated.
  if (BUS2GROUP.allocated() && i <= BUS2GROUP.capacity()) {
    BUS2GROUP[i] = std::string{r.c(l, VLGROUP), r.c(l, VBGROUP)};
  }

  LOADUNIT_TEMP = LOADUNIT_REC{};
  LOADUNIT_REC& u = LOADUNIT_TEMP;
  u.BUS = num;
  u.PL = r.r(PL);
  u.QL = r.r(QL);
  u.STATUS = L_TRUE;
  u.AREA = BUS[i].AREA;
  u.ZONE = BUS[i].ZONE;
  u.OWNER = 1;
  u.ID = "1 ";
  // The staged load is in the units of the record until the conversion, which therefore has to
  // come before the unit is added. A zero load creates no unit.
  if (STAGED_LOAD_IS_NONZERO()) {
    LOADUNIT_TEMP_TO_PU();
    LOADUNIT_ADD_FROM_TEMP(status);
    if (MSG_IS_SEVERE(status)) return status;
  }

  GENUNIT_STAGED = GENUNIT_REC{};
  GENUNIT_REC& g = GENUNIT_STAGED;
  g.PARTIC = 100.0;
  g.BUS = num;
  // Without a controlled bus in the record the unit regulates the bus it stands on.
  g.CTRLBUS = ctrl != 0 ? plain(ctrl) : num;
  g.VSET = w.UM;
  g.PGEN = r.r(PG);
  g.QGEN = r.r(QG);
  g.QMIN = r.r(QMIN);
  g.QMAX = r.r(QMAX);
  g.PMAX = 9999.0;
  g.PMIN = 0.0;
  g.GROUP = 10;
  g.COMPBUS = EXTNUM{};
  g.STAT = L_TRUE;
  g.MVABASE = 0.0;
  // The first owner holds the whole unit; owners 2 to 4 are none.
  g.OWNFRAC = {1.0, 0.0, 0.0, 0.0};
  g.OWNER = {1, 0, 0, 0};
  g.ID = "1 ";
  bool no_limits = false;
  // Two zero limits are read as limits not given. A type 3 bus gets a wide range, a type 0 bus is
  // pinned at its output (QG 30 gives 30 to 30), and a type 2 bus keeps 0 to 0. The last two set
  // no_limits, which tells the unit expansion that the limits did not come from the record.
  if (g.QMIN == 0.0 && g.QMAX == 0.0) {
    if (type == 3) {
      g.QMIN = -9999.0;
      g.QMAX = 99999.0;
    } else {
      if (type == 0) g.QMIN = g.QMAX = g.QGEN;
      no_limits = true;
    }
  }
  GEN[i].MODE = PRM_GENUNIT_MODE;
  GEN_CHECK_LIMITS(type, status);
  if (MSG_IS_SEVERE(status)) return status;
  // What is left here is not severe, and it must not be carried into the calls below.
  status = 0;
  // BUS_WORK still describes the bus just stored.
  if (!STAGED_BUS_HAS_GEN()) return 0;
  // A state-estimator case is mapped onto the planning case after the read:
  // its units go in as the record gives them.
  if (SE_CONVERT_FLAG_GET()) {
    GENUNIT_ADD_FROM_TEMP(status);
    return MSG_IS_SEVERE(status) ? status : 0;
  }
  if (UNIT_DATA_AVAILABLE) {
    ANA_GEN_EXPAND_UNITS(no_limits, status);
    return MSG_IS_SEVERE(status) ? status : 0;
  }
  // A unit with no output and equal reactive limits is left out, without the warning below. The
  // test uses the limits as completed above, so a type 0 bus with all fields zero ends here.
  if (g.PGEN == 0.0 && g.QGEN == 0.0 && g.QMIN == g.QMAX) return 0;
  GENUNIT_ADD_FROM_TEMP(status);
  if (MSG_IS_SEVERE(status)) return status;
  MSG_FORMAT_LINE("('Warning(Anarede): No info available in Bnt1.dat file for gen unit at bus ',I5)", {r.i(NUM)});
  return 0;
}

int apply_dgbt(const Record& r) {
  const Layout& l = ana::DGBT;
  if (VBASE.count() >= VBASE.capacity()) return 0;  // refused while decoding the file
  VBASE.set_count(VBASE.count() + 1);
  AnaVbase& g = VBASE[VBASE.count()];
  g.GROUP = r.c(l, ana::dgbt::GROUP);
  g.KV = r.r(ana::dgbt::KV);
  // The group is already kept in VBASE at this point; only the pass over the buses needs the
  // letters saved by apply_dbar.
  if (!BUS2GROUP.allocated()) return 0;
  // The scan stops at the shorter of the bus table and the letter table. A later record for the
  // same group overwrites the voltage set by an earlier one.
  for (int i = 1; i <= BUS_COUNT() && i <= BUS2GROUP.capacity(); ++i) {
    if (BUS2GROUP[i].c[1] == g.GROUP) BUS[i].KV = g.KV;
  }
  return 0;
}

int apply_dglt(const Record& r) {
  const Layout& l = ana::DGLT;
  if (VLIMIT.count() >= VLIMIT.capacity()) return 0;
  VLIMIT.set_count(VLIMIT.count() + 1);
  AnaVlimit& g = VLIMIT[VLIMIT.count()];
  g.GROUP = r.c(l, ana::dglt::GROUP);
  g.VMIN = r.r(ana::dglt::VMIN);
  g.VMAX = r.r(ana::dglt::VMAX);
  if (!BUS2GROUP.allocated()) return 0;
  for (int i = 1; i <= BUS_COUNT() && i <= BUS2GROUP.capacity(); ++i) {
    // Both limits are replaced as they stand, including a zero.
    if (BUS2GROUP[i].c[0] == g.GROUP) {
      BUS[i].VMIN = g.VMIN;
      BUS[i].VMAX = g.VMAX;
    }
  }
  return 0;
}

int apply_dger(const Record& r) {
  using namespace ana::dger;
  // Without the work table, or with it full, the card is ignored and no error is returned.
  if (!GER.allocated() || GER.count() >= GER.capacity()) return 0;
  GER.set_count(GER.count() + 1);
  AnaGer& g = GER[GER.count()];
  g.NUM = r.i(NUM);
  g.PMIN = r.r(PMIN);
  g.PMAX = r.r(PMAX);
  g.PERCENT = r.r(PERCENT);
  g.PARTIC = r.r(PARTIC);
  // A blank field and a written zero both give the number 0, so the text of the field is looked at
  // to tell them apart.
  g.PARTIC_GIVEN = r.a(ana::DGER, PARTIC).find_first_not_of(' ') != std::string::npos;
  g.MVABASE = r.r(MVABASE);
  return 0;
}

// ------------------------------------------------------------ branches

// Completes the staged branch: area, kind, per-unit values, controlled bus,
// end statuses and tap limits. 0, or 4201/4202 for an end bus not in the case.
int dlin_complete(char owning_end, char state) {
  BRANCH_REC& w = BRANCH_TEMP;
  // A blank owner letter counts as F. Any letter other than F gives the branch the area of its TO
  // bus.
  const bool from_owns = owning_end == 'F' || owning_end == 'f' || owning_end == ' ';
  const int owner = BUS_FIND_INDEX(from_owns ? w.FROMBUS : w.TOBUS);
  w.BRAREA = owner != 0 ? BUS[owner].AREA : 0;
  w.BRZONE = 0;
  // The kind is settled from the tap fields as read, before the zero limits are filled in below.
  // Tap 1.0 with limits 0.9 and 1.1 is a tap changer, tap 1.0 with both limits zero is a fixed
  // tap, and tap 0 is a line whatever its limits are.
  if (w.TAP == 0.0) {
    w.KIND = BRANCH_KIND_LINE;
  } else {
    w.KIND = w.TAPMAX != w.TAPMIN ? BRANCH_KIND_TAP_CHANGER : BRANCH_KIND_FIXED_TAP;
  }
  // Resistance and reactance come in percent, so 2.5 becomes 0.025; B holds the reactance at this
  // stage. The charging is divided by the power base instead.
  w.G /= 100.0;
  w.B /= 100.0;
  w.BSH /= base();
  const bool transformer = w.KIND == BRANCH_KIND_FIXED_TAP || w.KIND == BRANCH_KIND_TAP_CHANGER;
  if (transformer) {
    // A negative controlled bus number selects side 2. The sign has to be removed here, because
    // the bus is looked up by this number further down. A tap changer that names no bus controls
    // its FROM bus; a fixed tap keeps the zero.
    if (w.BC.main < 0) {
      w.SIDE = 2;
      w.BC.main = -w.BC.main;
    } else {
      if (w.KIND == BRANCH_KIND_TAP_CHANGER && w.BC.main == 0) w.BC = w.FROMBUS;
      w.SIDE = 1;
    }
  }
  const bool in_service = state == 'L' || state == 'l' || state == ' ';
  w.BRKF = TO_LOGICAL(in_service);
  w.BRKT = TO_LOGICAL(in_service);
  const int from = BUS_FIND_INDEX(w.FROMBUS);
  const int to = BUS_FIND_INDEX(w.TOBUS);
  // The callers answer either code by leaving the branch out and returning 0, so an unknown end
  // bus does not stop the read.
  if (from == 0) return BRANCH_NO_FROM_BUS;
  if (to == 0) return BRANCH_NO_TO_BUS;
  w.VMIN = 0.0;
  w.VMAX = 0.0;
  if (w.KIND == BRANCH_KIND_TAP_CHANGER) {
    // Both voltage limits take the present voltage of the controlled bus, a band of zero width.
    // That bus must therefore be stored before the branch; if it is not found the limits stay 0.
    const int c = BUS_FIND_INDEX(w.BC);
    const double v = c != 0 ? BUS[c].UM : 0.0;
    w.VMIN = v;
    w.VMAX = v;
    // An open tap changer is turned into a fixed tap only after its voltage limits are set.
    // `transformer` was worked out earlier, so the tap limits below are still completed the
    // transformer way.
    if (!in_service) w.KIND = BRANCH_KIND_FIXED_TAP;
  }
  if (transformer) {
    // A zero limit means not given: a transformer takes its own tap, so tap 0.95 without limits
    // gives 0.95 to 0.95, and a line takes 1.0.
    if (w.TAPMIN == 0.0) w.TAPMIN = w.TAP;
    if (w.TAPMAX == 0.0) w.TAPMAX = w.TAP;
  } else {
    if (w.TAPMIN == 0.0) w.TAPMIN = 1.0;
    if (w.TAPMAX == 0.0) w.TAPMAX = 1.0;
  }
  w.EMERG = 0.0;
  return 0;
}

// The staged branch is shared by DLIN and DCSC, so each record starts from the same defaults and
// nothing of the branch before it remains.
void staged_branch_presets() {
  BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
  BRANCH_TEMP.RAWCODE = 1;
  BRANCH_TEMP.WINDING = 0;
  BRANCH_TEMP.STARREF = 0;
  BRANCH_TEMP.TIPO = BRANCH_CTL_RELEASED;
  BRANCH_TEMP.SHTFST = L_FALSE;
  BRANCH_TEMP.SHTTST = L_FALSE;
}

int append_staged_branch() {
  int status = 0;
  // The staged values must already be completed by dlin_complete, since this conversion and the
  // append work on them directly. A status that is not severe is returned as 0 and the read goes
  // on.
  BRANCH_TO_INTERNAL(0);
  BRANCH_APPEND_CURRENT(status);
  return MSG_IS_SEVERE(status) ? status : 0;
}

int apply_dlin(const Record& r) {
  using namespace ana::dlin;
  const Layout& l = ana::DLIN;
  staged_branch_presets();
  BRANCH_REC& w = BRANCH_TEMP;
  w.FROMBUS = plain(r.i(FROM));
  w.TOBUS = plain(r.i(TO));
  // The sign is kept here on purpose: dlin_complete reads the controlled side from it.
  w.BC = EXTNUM{r.i(CTRL), 0};
  w.CIRCNUM = r.i(CIRCUIT);
  w.CKT = ANA_ID2(r.i(CIRCUIT));
  w.G = r.r(R);
  w.B = r.r(X);
  w.BSH = r.r(B);
  w.TAP = r.r(TAP);
  w.TAPMIN = r.r(TAPMIN);
  w.TAPMAX = r.r(TAPMAX);
  w.DEF = r.r(PHASE);
  w.NORMAL = r.i(NORMAL);
  w.OVERL = r.i(EMERG);
  w.EMERG = r.i(EMERG);
  const int steps = r.i(STEPS);
  // Taken from the limits as read, before dlin_complete fills the zero ones. Limits 0.9 and 1.1
  // with 20 steps give 0.01; a step count below 1 gives 0.
  w.TAPSTEP = steps >= 1 ? (w.TAPMAX - w.TAPMIN) / steps : 0.0;
  if (dlin_complete(r.c(l, OWNER), r.c(l, STATE)) != 0) return 0;
  // The reactance is per unit by now, so the threshold of 0.00001 is 0.001 percent in the record.
  // A negative reactance never qualifies. Both indices are valid because dlin_complete has just
  // found the two buses.
  if (w.KIND == BRANCH_KIND_LINE && w.G == 0.0 && w.B >= 0.0 && w.B <= 0.00001) {
    const int a = BUS_FIND_INDEX(w.FROMBUS);
    const int b = BUS_FIND_INDEX(w.TOBUS);
    if (BUS[a].NAME == BUS[b].NAME) w.KIND = BRANCH_KIND_JUMPER;
  }
  return append_staged_branch();
}

int apply_dshl(const Record& r) {
  using namespace ana::dshl;
  const int a = BUS_FIND_INDEX(plain(r.i(FROM)));
  const int b = BUS_FIND_INDEX(plain(r.i(TO)));
  if (a == 0 || b == 0) return 0;
  const int k = BRANCH_FIND_BY_INDICES(a, b, ANA_ID2(r.i(CIRCUIT)));
  if (k == 0) return 0;
  // The search may return a negative index, so the sign is dropped before the table is addressed.
  BRANCH_REC& br = BRANCH[std::abs(k)];
  double at_from = r.r(BFROM) / base();
  double at_to = r.r(BTO) / base();
  // The card may name the ends in the opposite order to the stored branch. For a branch stored as
  // 10-20, a card 20-10 with 30 and 50 must leave 50 at bus 10 and 30 at bus 20.
  if (br.FROMBUS.main != r.i(FROM)) std::swap(at_from, at_to);
  br.BSHTFR = at_from;
  br.BSHTTO = at_to;
  br.SHTFST = L_TRUE;
  br.SHTTST = L_TRUE;
  // A card on a case already built (a script's DSHL block) changes a stored
  // branch: the solutions read its end totals, not these fields.
  BRANCH_END_TOTALS(br);
  return 0;
}

int apply_dcsc(const Record& r) {
  using namespace ana::dcsc;
  staged_branch_presets();
  BRANCH_REC& w = BRANCH_TEMP;
  w.FROMBUS = plain(r.i(FROM));
  w.TOBUS = plain(r.i(TO));
  w.CIRCNUM = r.i(CIRCUIT);
  w.CKT = ANA_ID2(r.i(CIRCUIT));
  w.KIND = BRANCH_KIND_LINE;
  w.G = 0.0;
  // Still in percent; dlin_complete divides it by 100 with the rest of the record.
  w.B = r.r(X3);
  w.BSH = 0.0;
  w.NORMAL = 0.0;
  w.OVERL = 0.0;
  // A zero tap is what makes dlin_complete class the branch as a line, which also keeps the
  // unequal tap limits below from making it a tap changer.
  w.TAP = 0.0;
  w.DEF = 0.0;
  w.TAPMIN = 0.0;
  w.TAPMAX = 1.0;
  w.TAPSTEP = 0.0;
  w.BC = EXTNUM{};
  // Written before the end buses are checked, so it also appears for a record that is then left
  // out.
  MSG_FORMAT_LINE("('Info(Ana): Converting CSC ',I4,' - ',I4,' # ',I2,' into fixed series capacitor')",
                  {r.i(FROM), r.i(TO), r.i(CIRCUIT)});
  // The blanks stand for owned by the FROM bus and in service.
  if (dlin_complete(' ', ' ') != 0) return 0;
  return append_staged_branch();
}

// ------------------------------------------------------------ loads and compensators

// Voltage dependence of the first load unit of bus i, its load at voltage V
// kept.
void bus_load_step(int i, int ip, int zp, int iq, int zq, bool voltage_at_definition) {
  LOAD_NORMALISE_PERCENTS(BUS[i].NUM, ip, zp, iq, zq);
  // The load is kept at the bus's present voltage, or at its definition voltage when asked for. A
  // definition voltage of 0.01 or less counts as not given and becomes 1.0.
  double v = BUS[i].UM;
  if (voltage_at_definition) v = BUS[i].VLOAD > 0.01 ? BUS[i].VLOAD : 1.0;
  const int u = LOAD[i].LIST;
  if (u >= 1 && u <= LOADUNIT_COUNT) LOADUNIT_SET_MODEL(ip, zp, iq, zq, v, LOADUNIT[u]);
  // The bus totals are derived from the units and are stale until summed again.
  LOAD_SUM_UNITS(i);
}

void voltage_threshold(double field) {
  // The field is a percentage: 70 gives 0.7, and 0.5 would give 0.005 but is raised to 0.01. Zero
  // or less leaves the setting as it is. The setting is one for the whole case, so the last record
  // with a threshold decides.
  if (field > 0.0) PF_SETTINGS[PF_SET_NORMAL].VCONST_P = std::max(field / 100.0, 0.01);
}

// A DCAR code of the voltage-dependent kind is not taken by the power flow;
// each one is named, also in a record whose numbers then fail to read.
void dcar_tens_errors(std::initializer_list<std::string> codes) {
  for (const std::string& c : codes)
    if (upper(c) == "TENS") MSG_LINE("Error(DCAR): Special loads code TENS is not valid for LFLOW");
}

int apply_dcar(const Record& r, bool voltage_at_definition) {
  using namespace ana::dcar;
  const Layout& l = ana::DCAR;
  const int codes[4] = {CODE1, CODE2, CODE3, CODE4};
  const int elements[4] = {EL1, EL2, EL3, EL4};
  // Names the codes of a record that was read whole; DECODE does it for one that was not, so a
  // code is reported once either way.
  dcar_tens_errors({r.a(l, CODE1), r.a(l, CODE2), r.a(l, CODE3), r.a(l, CODE4)});
  const int ip = r.i(IP), zp = r.i(ZP), iq = r.i(IQ), zq = r.i(ZQ);
  const double threshold = r.r(THRESHOLD);
  // The four code and element pairs share one set of percentages and one threshold. A pair with an
  // unknown bus, an area out of range or another code is passed over and the next one is still
  // taken.
  for (int j = 0; j < 4; ++j) {
    const std::string code = upper(r.a(l, codes[j]));
    const int element = r.i(elements[j]);
    if (code == "BARR") {
      const int i = BUS_FIND_INDEX(plain(element));
      if (i == 0) continue;
      if (LOAD[i].LIST != 0) bus_load_step(i, ip, zp, iq, zq, voltage_at_definition);
      voltage_threshold(threshold);
    } else if (code == "AREA") {
      if (element < 1 || element > AREA_CAPACITY) continue;
      // The walk follows linked buses, and the guard ends it after as many steps as there are
      // buses even if the links form a loop.
      int guard = BUS_COUNT();
      for (int i = AREA_FIRST_BUS(element); i > 0 && guard-- > 0; i = LINKAREABUS_NEXT(i)) {
        if (LOAD[i].LIST != 0) bus_load_step(i, ip, zp, iq, zq, voltage_at_definition);
        voltage_threshold(threshold);
      }
    }
  }
  return 0;
}

// The injections and the equivalent shunt are held by the bus's
// equivalent-injection fields, in per unit, which the power flow subtracts
// from the load and adds to the shunt: counted once, and written back as they
// were read.
int apply_dinj(const Record& r) {
  using namespace ana::dinj;
  const int i = BUS_FIND_INDEX(plain(r.i(NUM)));
  if (i == 0) return 0;
  // Assigned, not added: a second record for the same bus replaces the first.
  LOAD[i].PEQ = r.r(P) / base();
  LOAD[i].QEQ = r.r(Q) / base();
  LOAD[i].BEQ = r.r(BSH) / base();
  return 0;
}

int apply_dmot(const Record& r) {
  using namespace ana::dmot;
  const int i = BUS_FIND_INDEX(plain(r.i(NUM)));
  if (i == 0) return 0;
  const int u = LOAD[i].LIST;
  // The motors are added to the first load unit of the bus; a bus without one takes nothing from
  // the card.
  if (u < 1 || u > LOADUNIT_COUNT) return 0;
  // With 100 motors of size 10 this gives 0.858, and 0.3432 for the reactive part. The amounts are
  // added to the unit, so a repeated card counts again.
  const double p = r.i(COUNT) * r.r(SIZE) * 0.000858;
  LOADUNIT[u].PL += p;
  LOADUNIT[u].QL += 0.4 * p;
  // The power flow takes the bus's totals: without them the motors would be
  // written to a file but left out of the solution.
  LOAD_SUM_UNITS(i);
  return 0;
}

int apply_dcer(const Record& r) {
  using namespace ana::dcer;
  const Layout& l = ana::DCER;
  const EXTNUM num = plain(r.i(NUM));
  const int own = BUS_FIND_INDEX(num);
  if (own == 0) return 0;
  SHUNT_REC& s = SHUNT_TEMP;
  SHUNT_RECORD_DEFAULT(s);
  s.SHTBUS = num;
  s.STATUS = L_TRUE;
  s.MODE = SHUNT_MODE_CONTINUOUS;
  s.MODEINIT = SHUNT_MODE_CONTINUOUS;
  // A controlled bus that is not in the case is replaced by the compensator's own bus, in the
  // number and in the index alike.
  int c = BUS_FIND_INDEX(plain(r.i(CTRL)));
  s.CTRLBUS = c != 0 ? plain(r.i(CTRL)) : num;
  if (c == 0) c = own;
  const double q = r.r(Q);
  const double slope = r.r(SLOPE);
  BusRecord& cb = BUS[c];
  // The set point is moved only while it still equals the voltage, as apply_dbar left it. Once one
  // compensator has shifted it, another on the same controlled bus does not shift it again.
  if (cb.UM == cb.VSPEC) {
    const char letter = r.c(l, LETTER);
    if (letter == 'P' || letter == 'p') {
      // With q 50, slope 2 and base 100 the drop is 50 * 2 / 10000 = 0.01, so 1.0 becomes 0.99.
      // For other letters the divisor also contains the voltage of the compensator's own bus.
      cb.VSPEC -= q * slope / (100.0 * base());
    } else {
      cb.VSPEC -= q * slope / (100.0 * base() * BUS[own].UM);
    }
  }
  // The band has zero width at the shifted set point, so it must be taken after the shift.
  s.VMIN = cb.VSPEC;
  s.VMAX = cb.VSPEC;
  const double v2 = BUS[own].UM * BUS[own].UM;
  // The output at the present voltage is turned into the value at 1.0 per unit: 121 at 1.1 gives
  // 121 / 1.21 = 100. A zero voltage gives a tiny value instead of a division by zero.
  s.BO = v2 > 0.0 ? q / v2 : 1e-7;
  s.SHTID = "1 ";
  s.NB.fill(0);
  s.B.fill(0.0);
  s.NB[0] = 1;
  // The range becomes one or two blocks of one step each: -100 to 200 gives blocks of -100 and
  // 200, -100 to 0 only the first, and 0 to 200 the single block 200.
  if (r.r(QMIN) < 0.0) {
    s.B[0] = r.r(QMIN);
    if (r.r(QMAX) > 0.0) {
      s.NB[1] = 1;
      s.B[1] = r.r(QMAX);
    }
  } else {
    s.B[0] = r.r(QMAX);
  }
  int status = 0;
  SHUNT_TEMP_TO_PU();
  SHUNT_ADD_FROM_TEMP(status);
  return MSG_IS_SEVERE(status) ? status : 0;
}

// ------------------------------------------------------------ options, constants, areas

int apply_dopc(const Record& r) {
  const Layout& l = ana::DOPC;
  for (int k = 0; k < 10; ++k) {
    // Only CTAP pairs count, and a value other than L or D leaves the tap setting alone. If the
    // code is repeated, the last valid value holds.
    if (upper(r.a(l, ana::dopc_code(k))) != "CTAP") continue;
    const char v = r.c(l, ana::dopc_value(k));
    if (v == 'L' || v == 'l') CASE_RUN_SETTING_SET(CaseRunSetting::TAP, 1.0);
    if (v == 'D' || v == 'd') CASE_RUN_SETTING_SET(CaseRunSetting::TAP, 0.0);
  }
  return 0;
}

int apply_dcte(const Record& r) {
  const Layout& l = ana::DCTE;
  for (int k = 0; k < 6; ++k) {
    const std::string code = upper(r.a(l, ana::dcte_code(k)));
    if (code == "    ") continue;
    double v = 0.0;
    const rt::Target t[] = {rt::Target::of(v)};
    // A value that does not read drops its own pair only; the rest of the record is still taken.
    if (rt::LIST_READ_FINITE(r.a(l, ana::dcte_value(k)), t) != rt::IOSTAT_OK) continue;
    if (code == "BASE") {
      // Every power of the case is divided by the base: 0 keeps the one in force.
      if (v != 0.0) SYSTEM_MVA_BASE = v;
    } else if (code == "TEPA") {
      // A tolerance no power flow can meet (TEPA 0.) is raised, and said.
      const std::string where = std::filesystem::path(INPUT_FILE_NAME.trimmed()).filename().string() + " line " + std::to_string(r.line) + ", DCTE TEPA";
      // The base is looked up here, so a BASE pair earlier in the same record already counts: base
      // 100 and TEPA 1 give 0.01.
      CASE_RUN_SETTING_SET(CaseRunSetting::MISMATCH_TOL, PRM_MISMATCH_TOL_TAKEN(v / base(), where));
    } else if (code == "VFLD") {
      CASE_RUN_SETTING_SET(CaseRunSetting::VCONST_P, std::max(v / 100.0, 0.01));
    } else if (code == "ZMIN") {
      // In percent: 0.001 gives 0.00001, the same value ANA_DCTE_BEGIN presets.
      CASE_RUN_SETTING_SET(CaseRunSetting::ZMIN, v / 100.0);
    }
  }
  return 0;
}

int apply_dare(const Record& r) {
  using namespace ana::dare;
  std::string name = r.a(ana::DARE, NAME);
  // Asterisks around a title become blanks and the leading ones are cut. "*** NORTH AREA" leaves
  // the name "NORTH AREA", and the first six characters that are not blank give the code "NORTHA".
  std::replace(name.begin(), name.end(), '*', ' ');
  const std::size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  std::string code;
  for (const char ch : name) {
    if (ch != ' ' && code.size() < 6) code += ch;
  }
  const int a = r.i(NUM);
  // A nameless area is coded by its number in two columns, so area 7 gives " 7".
  if (code.empty()) code = rt::FMT("(I2)", {a});
  // Checked before the table is indexed. A bad number is reported and the record dropped, but the
  // read goes on.
  if (a < 1 || a > 999) {
    MSG_FORMAT_LINE("('Error(Area): Invalid Area number (',I5,')')", {a});
    return 0;
  }
  AREA[a].PDES = r.r(PNET) / base();
  AREA[a].NAME = name;
  AREA[a].CODE = code;
  return 0;
}

// ------------------------------------------------------------ DC sections

int apply_delo(const Record& r) {
  using namespace ana::delo;
  // The DC parsers only collect records in work tables, as read and without checking them against
  // each other. The case reader calls ANA_DC_CONVERT after the last section.
  if (DELO.count() >= DELO.capacity()) return 0;
  DELO.set_count(DELO.count() + 1);
  AnaDelo& e = DELO[DELO.count()];
  e.NUM = r.i(NUM);
  e.R1 = r.r(V);
  e.R2 = r.r(P);
  return 0;
}

int apply_dcba(const Record& r) {
  using namespace ana::dcba;
  if (DCBA.count() >= DCBA.capacity()) return 0;
  DCBA.set_count(DCBA.count() + 1);
  AnaDcba& e = DCBA[DCBA.count()];
  e.NUM = r.i(NUM);
  e.KIND = r.i(KIND);
  e.POL = r.c(ana::DCBA, POLARITY);
  e.V = r.r(V);
  e.RG = r.r(RGROUND);
  e.LINK = r.i(LINK);
  return 0;
}

int apply_dcli(const Record& r) {
  using namespace ana::dcli;
  if (DCLI.count() >= DCLI.capacity()) return 0;
  const int n = DCLI.count() + 1;
  DCLI.set_count(n);
  // The link table must keep the same length as the line table, since both use the same index.
  LCCP.set_count(n);
  AnaDcli& e = DCLI[n];
  e.FROM = r.i(FROM);
  e.TO = r.i(TO);
  e.R = r.r(R);
  e.CAP = r.r(CAPACITY);
  // Parallel lines between the same two DC buses form a ring headed by the
  // first of them.
  LCCP[n] = 0;
  for (int i = 1; i < n; ++i) {
    const AnaDcli& o = DCLI[i];
    // Lines are parallel whichever way round their ends are given.
    if (!((o.FROM == e.FROM && o.TO == e.TO) || (o.FROM == e.TO && o.TO == e.FROM))) continue;
    if (LCCP[i] == 0) {
      LCCP[i] = n;
    } else {
      int m = std::abs(LCCP[i]);
      int guard = n;
      while (std::abs(LCCP[m]) != i && guard-- > 0) m = std::abs(LCCP[m]);
      LCCP[m] = -n;
    }
    LCCP[n] = -i;
    // The lowest matching line is the head of the ring, so the search must stop at it; going on
    // would link the new line again from a later member.
    break;
  }
  return 0;
}

int apply_dcnv(const Record& r) {
  using namespace ana::dcnv;
  if (DCNV.count() >= DCNV.capacity()) return 0;
  DCNV.set_count(DCNV.count() + 1);
  AnaDcnv& e = DCNV[DCNV.count()];
  e.NUM = r.i(NUM);
  e.AC = r.i(AC);
  e.DC = r.i(DC);
  e.NEUTRAL = r.i(NEUTRAL);
  e.OP = r.c(ana::DCNV, OP);
  e.BRIDGES = r.i(BRIDGES);
  e.RATING = r.r(RATING);
  e.XC = r.r(XC);
  e.VBASE = r.r(VB);
  e.PBASE = r.r(PB);
  e.R5 = r.r(R5);
  e.R6 = r.r(R6);
  e.CAP = r.r(CAP);
  e.FREQ = r.r(FREQ);
  return 0;
}

int apply_dccv(const Record& r) {
  using namespace ana::dccv;
  if (DCCV.count() >= DCCV.capacity()) return 0;
  // Nothing here looks for the converter in DCNV, so the two sections can come in either order.
  DCCV.set_count(DCCV.count() + 1);
  AnaDccv& e = DCCV[DCCV.count()];
  e.NUM = r.i(NUM);
  e.END = r.c(ana::DCCV, END);
  e.CTRL = r.c(ana::DCCV, CTRL);
  e.SET = r.r(SET);
  e.R2 = r.r(R2);
  e.ANGLE = r.r(ANGLE);
  e.ANGMIN = r.r(ANGMIN);
  e.ANGMAX = r.r(ANGMAX);
  e.TAPMIN = r.r(TAPMIN);
  e.TAPMAX = r.r(TAPMAX);
  e.VMIN = r.r(VMIN);
  return 0;
}

// Returns 0 when the card is stored or is a comment, 1 at the end line, and otherwise an error
// status. The card is decoded in full before APPLY runs, so one that does not read changes no
// table.
int parse_one(Kind k, std::string_view text, int line, bool voltage_at_definition = true) {
  Record r;
  const int d = DECODE(k, text, r);
  if (d == REC_COMMENT) return 0;
  if (d == REC_END) return 1;
  if (d == REC_BAD) {
    MSG_WRITE_READ_ERROR(line);
    return status::READ_ERROR;
  }
  r.line = line;
  return APPLY(k, r, voltage_at_definition);
}

}  // namespace

// Text past column 82 is cut off and can neither fill a field nor spoil the reading of a record.
std::string_view record_columns(std::string_view line) { return line.substr(0, std::min<std::size_t>(line.size(), 82)); }

// Fills the record and touches no table, which lets the case reader run it over a whole deck
// first. The order of the tests matters: comment, then end line, then layout.
int DECODE(Kind k, std::string_view text, Record& r) {
  text = record_columns(text);
  if (!text.empty() && text[0] == '(') return REC_COMMENT;
  bool end = false;
  switch (k) {
    case Kind::DGBT:
    case Kind::DGLT:
      // Group records start with letters, so the end is found by text. Only two columns are
      // compared, so "9999" ends these sections too.
      if (cols(text, 1, 2) == "99") return REC_END;
      break;
    case Kind::DCAR:
    case Kind::DOPC:
    case Kind::DCTE:
      // These sections have a code in columns 1-4, not a number, so the end line is compared as
      // text before the layout is tried.
      if (cols(text, 1, 4) == "9999") return REC_END;
      break;
    default:
      // Every numeric section has its number in columns 1-4 (I4): a record
      // read whole tells its end by that field. Bus and branch records are
      // read whole before their number is looked at, so an end line of
      // theirs whose other columns do not read cannot be read either; the
      // other sections read the number first, and such a line still ends
      // them.
      if (ana::READ_RECORD(text, layout_of(k), r)) return r.i(0) == 9999 ? REC_END : REC_TAKEN;
      if (k == Kind::DBAR || k == Kind::DLIN) return REC_BAD;
      if (numeric_end(text, end) == REC_TAKEN && end) return REC_END;
      return REC_BAD;
  }
  // Only the sections whose end was tested as text get this far; the numeric ones have returned
  // above.
  if (ana::READ_RECORD(text, layout_of(k), r)) return REC_TAKEN;
  // The codes (A4 at columns 1, 13, 25 and 37) are read before the numbers.
  if (k == Kind::DCAR) dcar_tens_errors({cols(text, 1, 4), cols(text, 13, 4), cols(text, 25, 4), cols(text, 37, 4)});
  return REC_BAD;
}

// Expects a record that DECODE has taken under the same kind. The result is 0 or a severe status,
// since the parsers turn lesser ones into 0, and the case reader stops at a severe one. The
// voltage flag matters to DCAR alone.
int APPLY(Kind k, const Record& r, bool voltage_at_definition) {
  switch (k) {
    case Kind::DBAR: return apply_dbar(r);
    case Kind::DGBT: return apply_dgbt(r);
    case Kind::DGLT: return apply_dglt(r);
    case Kind::DGER: return apply_dger(r);
    case Kind::DLIN: return apply_dlin(r);
    case Kind::DSHL: return apply_dshl(r);
    case Kind::DCSC: return apply_dcsc(r);
    case Kind::DCAR: return apply_dcar(r, voltage_at_definition);
    case Kind::DINJ: return apply_dinj(r);
    case Kind::DMOT: return apply_dmot(r);
    case Kind::DCER: return apply_dcer(r);
    case Kind::DOPC: return apply_dopc(r);
    case Kind::DCTE: return apply_dcte(r);
    case Kind::DARE: return apply_dare(r);
    case Kind::DELO: return apply_delo(r);
    case Kind::DCBA: return apply_dcba(r);
    case Kind::DCLI: return apply_dcli(r);
    case Kind::DCNV: return apply_dcnv(r);
    case Kind::DCCV: return apply_dccv(r);
  }
  return 0;
}

}  // namespace anaimpl

using anaimpl::Kind;

// The one-card entries store a card at once. They do not run the steps the case reader adds around
// a section, such as completing the units after DBAR or linking the branches after DLIN.
int ANA_PARSE_DBAR(std::string_view text, int line) { return anaimpl::parse_one(Kind::DBAR, text, line); }
int ANA_PARSE_DGBT(std::string_view text, int line) { return anaimpl::parse_one(Kind::DGBT, text, line); }
int ANA_PARSE_DGLT(std::string_view text, int line) { return anaimpl::parse_one(Kind::DGLT, text, line); }
int ANA_PARSE_DGER(std::string_view text, int line) { return anaimpl::parse_one(Kind::DGER, text, line); }
int ANA_PARSE_DLIN(std::string_view text, int line) { return anaimpl::parse_one(Kind::DLIN, text, line); }
int ANA_PARSE_DSHL(std::string_view text, int line) { return anaimpl::parse_one(Kind::DSHL, text, line); }
int ANA_PARSE_DCSC(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCSC, text, line); }
// With the flag false the load is kept at the present bus voltage instead of its definition
// voltage.
int ANA_PARSE_DCAR(std::string_view text, int line, bool voltage_at_definition) {
  return anaimpl::parse_one(Kind::DCAR, text, line, voltage_at_definition);
}
int ANA_PARSE_DINJ(std::string_view text, int line) { return anaimpl::parse_one(Kind::DINJ, text, line); }
int ANA_PARSE_DMOT(std::string_view text, int line) { return anaimpl::parse_one(Kind::DMOT, text, line); }
int ANA_PARSE_DCER(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCER, text, line); }
int ANA_PARSE_DOPC(std::string_view text, int line) { return anaimpl::parse_one(Kind::DOPC, text, line); }
// Must run before the first DCTE record: it presets the value that a ZMIN constant then replaces,
// and a later call would wipe out what the record gave.
void ANA_DCTE_BEGIN() { CASE_RUN_SETTING_SET(CaseRunSetting::ZMIN, 0.00001); }
int ANA_PARSE_DCTE(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCTE, text, line); }
int ANA_PARSE_DARE(std::string_view text, int line) { return anaimpl::parse_one(Kind::DARE, text, line); }
int ANA_PARSE_DELO(std::string_view text, int line) { return anaimpl::parse_one(Kind::DELO, text, line); }
int ANA_PARSE_DCBA(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCBA, text, line); }
int ANA_PARSE_DCLI(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCLI, text, line); }
int ANA_PARSE_DCNV(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCNV, text, line); }
int ANA_PARSE_DCCV(std::string_view text, int line) { return anaimpl::parse_one(Kind::DCCV, text, line); }

}  // namespace kelvora
