// The DC pole table: storage, the staged work record with its per-unit
// conversion and checks, lookups, texts, bus renumbering and area totals.

#include "steady/dclink.h"

#include <string>

#include "core/messages.h"
#include "core/params.h"
#include "core/status.h"
#include "network/case_base.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

// P1 and DSDV are indexed by the same pole number from 1 and are allocated and grown together. A
// new pole is staged in DCLINK_WORK, converted by HVDC_LINK_TO_PER_UNIT, checked by
// HVDC_LINK_CHECK and only then appended.
Table<DCPOLE_REC> P1;
Table<DCPOLE_REC> P1T;
Table<DSDV_REC> DSDV;
DCPOLE_REC DCLINK_WORK;
// 0 means no current pole; DCLINK_ID_TEXT reads this number when it is asked for -1.
std::int32_t DCPOLE_CURRENT = 0;

namespace {

constexpr double kRadToDeg = 57.29577951307855;
// An internal tap limit at or above this stands for "no limit given".
constexpr double kNoTapLimit = 1e10;

// Count and capacity saved by DCPOLE_BACKUP beside P1T.
int backup_count = 0;

bool bus_exists(const EXTNUM& b) { return BUS_FIND_INDEX(b) != 0; }

// The lookups compare both characters of a pole text, so " 1" has to become "1 " before it can
// match. A blank text stays blank.
FText<2> left_justified(const FText<2>& id) {
  FText<2> out = id;
  if (out.c[0] == ' ' && out.c[1] != ' ') {
    out.c[0] = out.c[1];
    out.c[1] = ' ';
  }
  return out;
}

// The full text has 22 characters, 9 + 1 + 9 + 1 + 2, so the cut at 20 keeps both buses and the
// '#' and drops the pole.
std::string link_text20(int k) { return std::string(DCLINK_ID_TEXT(k).view().substr(0, 20)); }

std::string bus_text(const EXTNUM& b) { return EXTNUM_TO_TEXT(b).str(); }

std::string f53(double v) { return rt::FMT("(F5.3)", {v}); }

// The minimum-ratio limit (internal upper limit) of one converter transformer.
// Only a limit at "no limit given" is the null case; any other value, a
// negative one included, is brought into the allowed range.
void check_min_ratio(double& upper, const char* side, const EXTNUM& bus, const char* null_kind) {
  const std::string b = bus_text(bus);
  if (upper < kNoTapLimit) {
    // Internal taps are reciprocals of the ratios, so the smallest ratio allowed gives the largest
    // internal limit. If PRM_TAPMIN_LOW were 0.8, an internal limit of 2.0, a ratio of 0.5, would
    // come down to 1.25.
    if (upper > 1.0 / PRM_TAPMIN_LOW) {
      upper = 1.0 / PRM_TAPMIN_LOW;
      MSG_LINE("Warning(HVDC): Minimum tap of " + std::string(side) + " transf. " + b + " set equal " +
               f53(PRM_TAPMIN_LOW));
    }
    if (upper < 1.0 / PRM_TAPMIN_HIGH) {
      upper = 1.0 / PRM_TAPMIN_HIGH;
      MSG_LINE("Warning(HVDC): Minimum tap of " + std::string(side) + " transf. " + b + " set equal " +
               f53(PRM_TAPMIN_HIGH));
    }
  } else {
    upper = 1.0 / PRM_TAP_DEFAULT;
    MSG_LINE(std::string(null_kind) + " min. tap of " + side + " transf. " + b + " set equal 1.0");
  }
}

// The maximum-ratio limit (internal lower limit). A maximum ratio that was
// not given arrives as 0 from the tap conversion and is raised to the
// largest ratio allowed; the null case is left to a limit at or above 1e10.
void check_max_ratio(double& lower, const char* side, const EXTNUM& bus) {
  const std::string b = bus_text(bus);
  if (lower < kNoTapLimit) {
    if (lower > 1.0 / PRM_TAPMAX_LOW) {
      lower = 1.0 / PRM_TAPMAX_LOW;
      MSG_LINE("Warning(HVDC): Maximum tap of " + std::string(side) + " transf. " + b + " set equal " +
               f53(PRM_TAPMAX_LOW));
    }
    // This is where a ratio that was not given ends up: with PRM_TAPMAX_HIGH at 1.25, for example,
    // 0 lies below 0.8 and is raised to it.
    if (lower < 1.0 / PRM_TAPMAX_HIGH) {
      lower = 1.0 / PRM_TAPMAX_HIGH;
      MSG_LINE("Warning(HVDC): Maximum tap of " + std::string(side) + " transf. " + b + " set equal " +
               f53(PRM_TAPMAX_HIGH));
    }
  } else {
    lower = 1.0 / PRM_TAP_DEFAULT;
    MSG_LINE("Warning(HVDC): Null max. tap of " + std::string(side) + " transf. " + b + " set equal 1.0");
  }
}

}  // namespace

int DCPOLE_COUNT() { return P1.count(); }
int DCPOLE_CAPACITY() { return P1.capacity(); }

// ------------------------------------------------------------ table storage

void DCPOLE_TABLE_ALLOC(int n, int& status) {
  status = 0;
  HVDC_FORGET_FED_BUSES();
  // The count is read before the allocation and put back cut to the new size, so a count of 8 in a
  // table of 5 becomes 5.
  const int count = P1.count();
  if (n < 0 || !P1.allocate(n, DCPOLE_REC{}) || !DSDV.allocate(n, DSDV_REC{})) {
    // Both tables go together on a failure, so that one is never left without the other; a
    // negative size is treated the same way.
    P1.release();
    DSDV.release();
    status = status::ALLOC_FAILED;
    return;
  }
  P1.set_count(count < n ? count : n);
}

void DCPOLE_TABLE_GROW(int& capacity, int& status) {
  status = 0;
  const int old_capacity = P1.capacity();
  // Growing in place keeps every record; P1T is not touched, so a backup
  // taken by DCPOLE_BACKUP survives growth.
  if (!P1.grow_to(old_capacity + 2, DCPOLE_REC{}) || !DSDV.grow_to(old_capacity + 2, DSDV_REC{})) {
    status = status::ALLOC_FAILED;
    // P1 may have grown before DSDV failed, so the capacity handed back is the one P1 really has.
    capacity = P1.capacity();
    return;
  }
  capacity = P1.capacity();
}

void DCPOLE_BACKUP(int& status) {
  status = 0;
  // The count is kept beside the copy, because DCPOLE_RESTORE sets it on its own after copying the
  // records back.
  backup_count = P1.count();
  if (!P1.allocated()) {
    // A released P1T stands for a table that was not allocated. A failed copy leaves P1T released
    // too, so a caller must look at the status before it restores.
    P1T.release();
    return;
  }
  if (!P1T.copy_from(P1)) {
    P1T.release();
    status = status::ALLOC_FAILED;
  }
}

void DCPOLE_RESTORE(int& status) {
  status = 0;
  if (P1T.allocated()) {
    // The backup carries its own capacity, so a table reallocated in
    // between comes back whole rather than cut or overrun.
    if (!P1.copy_from(P1T) || !DSDV.allocate(P1.capacity(), DSDV_REC{})) {
      status = status::ALLOC_FAILED;
      P1T.release();
      return;
    }
    P1.set_count(backup_count <= P1.capacity() ? backup_count : P1.capacity());
  } else {
    P1.release();
    DSDV.release();
  }
  // The backup is used up here. A second restore without a new backup would find P1T released and
  // free the table.
  P1T.release();
}

void DCPOLE_FREE(int& status) {
  status = 0;
  HVDC_FORGET_FED_BUSES();
  // P1T is left alone, so a backup taken earlier can still be restored after the table is freed.
  P1.release();
  DSDV.release();
  DCPOLE_CURRENT = 0;
}

// ------------------------------------------------------------ commit and edit

void HVDC_LINK_APPEND(int& status) {
  status = 0;
  int cap = P1.capacity();
  // A table never allocated (or full) grows first, so the append has a record.
  if (P1.count() >= cap) {
    DCPOLE_TABLE_GROW(cap, status);
    if (status != 0) return;
  }
  const int k = P1.count() + 1;
  P1.set_count(k);
  // The work record is stored as it stands; conversion and checks have to be done before the
  // append.
  P1[k] = DCLINK_WORK;
  // The record may be one that an earlier, since removed pole used, so its DSDV part starts from
  // defaults.
  DSDV[k] = DSDV_REC{};
  // The table grows again as soon as it is full, so a spare record stays behind the last pole:
  // capacity 2 with the second pole just stored becomes 4. If this growth fails, the status is set
  // although the pole is already in the table.
  if (P1.count() >= P1.capacity()) DCPOLE_TABLE_GROW(cap, status);
}

void DCPOLE_STORE_AT(int k) {
  // A number outside the table is ignored without a message.
  if (k < 1 || k > P1.count()) return;
  P1[k] = DCLINK_WORK;
}

void HVDC_LINK_TO_PER_UNIT() {
  // The fields are converted in place, so this must run exactly once for each set of entered data;
  // a second run would scale them again.
  DCPOLE_REC& w = DCLINK_WORK;
  const double s = SYSTEM_MVA_BASE;
  const double v = w.VBASER;
  // Without a DC voltage base the kV and ohm values cannot be put on it; they
  // stay as entered and the solution leaves such a pole out.
  if (v > 0.0) {
    // The current is entered in ampere: 1000 A at 500 kV on a base of 100 MVA becomes 1000 * 500 /
    // (100 * 1000) = 5, which is 500 MW on that base. A line of 10 ohm becomes 10 * 100 / 250000 =
    // 0.004.
    w.ID = w.ID * v / (s * 1000.0);
    w.RLINE = w.RLINE * s / (v * v);
    w.RGROUND = w.RGROUND * s / (v * v);
  }
  w.PD = w.PD / s;
  if (w.RGROUND < PRM_DC_RGROUND_MAX) w.RGROUND = 0.0;
  // The reactance moves from the converter's own base to the system base: 0.18 on 600 MVA becomes
  // 0.03 on 100 MVA. Without a converter base it stays as entered.
  if (w.PBASER > 0.0) w.XCR = w.XCR * s / w.PBASER;
  if (w.PBASEI > 0.0) w.XCI = w.XCI * s / w.PBASEI;
  if (v > 0.0) {
    w.VDI /= v;
    w.VDR /= v;
    w.VD /= v;
  }
  // VCCMIN is a fraction of the scheduled voltage, so it is multiplied only after VD has been put
  // on its base.
  w.VCCMIN *= w.VD;
  for (double* a : {&w.ALFAMIN, &w.ALFAMAX, &w.ALFAS, &w.ALFA, &w.GAMAS, &w.GAMAMAX, &w.GAMAMIN, &w.GAMA}) {
    *a *= DEG_TO_RAD;
  }
  // From here on the limits are internal ones: the TAPRMAX fields hold the upper internal limit,
  // which belongs to the smallest ratio, and the TAPMIN fields the lower one.
  TAP_TO_INTERNAL(w.TAPR, w.TAPMINR, w.TAPRMAXR);
  TAP_TO_INTERNAL(w.TAPI, w.TAPMINI, w.TAPRMAXI);
}

void HVDC_LINK_CHECK(int skip_duplicates, int& status) {
  // The work record must already be in per unit, radians and internal taps. Only the three bus
  // errors set the status, and the last one found remains; the other findings give a message or
  // are corrected in the work record, which the caller has to store.
  status = 0;
  DCPOLE_REC& w = DCLINK_WORK;
  if (!bus_exists(w.RECBUS)) {
    MSG_LINE("Error(HVDC): Rectifier bus " + bus_text(w.RECBUS) + " does not exist");
    status = status::DCLINK_RECBUS_MISSING;
  }
  if (!bus_exists(w.INVBUS)) {
    MSG_LINE("Error(HVDC): Inverter bus " + bus_text(w.INVBUS) + " does not exist");
    status = status::DCLINK_INVBUS_MISSING;
  }
  if (w.RECBUS == w.INVBUS) {
    MSG_LINE("Error(HVDC): Terminal buses are equal");
    status = status::DCLINK_BUSES_EQUAL;
  }
  // A pole that is already in the table would match itself, so HVDC_CHECK_ALL_LINKS skips this
  // test. A duplicate is reported but not refused.
  if (skip_duplicates == 0) {
    for (int k = 1; k <= P1.count(); ++k) {
      if (P1[k].RECBUS == w.RECBUS && P1[k].INVBUS == w.INVBUS && P1[k].POLE == w.POLE) {
        MSG_LINE("Warning(HVDC): More than 2 positive poles in the bipole " + link_text20(0));
      }
    }
  }
  // Only the line resistance is raised to its minimum; the two reactances below are reported and
  // kept.
  if (w.RLINE <= PRM_DC_RLINE_MIN) {
    w.RLINE = PRM_DC_RLINE_MIN;
    MSG_LINE("Warning(HVDC): Invalid DC line resistance" + link_text20(0));
  }
  if (w.XCR <= PRM_DC_XLINE_MAX) {
    MSG_LINE("Warning(HVDC): Invalid Rectifier transf. reactance. Bus:" + bus_text(w.RECBUS));
  }
  if (w.XCI < PRM_DC_XLINE_MAX) {
    MSG_LINE("Warning(HVDC): Invalid Inverter transf. reactance. Bus:" + bus_text(w.INVBUS));
  }
  // The comparison is made in single precision, so a value too small for it also counts as not
  // given and takes the scheduled voltage.
  if (static_cast<float>(w.VDR) == 0.0f) w.VDR = w.VD;
  if (static_cast<float>(w.VDI) == 0.0f) w.VDI = w.VD;

  // Angle bounds are run parameters in degrees; a value below its lower
  // bound is raised to that bound.
  const double amin = PRM_ALPHA_MIN * DEG_TO_RAD, amax = PRM_ALPHA_MAX * DEG_TO_RAD;
  const double gmin = PRM_GAMMA_MIN * DEG_TO_RAD, gmax = PRM_GAMMA_MAX * DEG_TO_RAD;
  // The alpha bounds apply only when XRCCC is zero; otherwise the angles stay as entered. With a
  // lower bound of 5 degrees, an alpha of 3 is raised to 5, while one above the upper bound is
  // only reported.
  if (w.XRCCC == 0.0) {
    if (w.ALFAMIN < amin) {
      w.ALFAMIN = amin;
    } else if (w.ALFAMIN > amax) {
      MSG_LINE("Warning(HVDC): Very high minimum alpha in rectifier " + bus_text(w.RECBUS));
    }
    if (w.ALFAS < amin) w.ALFAS = amin;
    if (w.ALFA < amin) {
      w.ALFA = amin;
    } else if (w.ALFA > amax) {
      MSG_LINE("Warning(HVDC): Very high specified alpha in rectifier " + bus_text(w.RECBUS));
    }
  }
  // The inverter follows the same pattern with gamma, decided by its own XICCC.
  if (w.XICCC == 0.0) {
    if (w.GAMAS < gmin) w.GAMAS = gmin;
    if (w.GAMA < gmin) {
      w.GAMA = gmin;
    } else if (w.GAMA > gmax) {
      MSG_LINE("Warning(HVDC): Very high specified gamma in inverter " + bus_text(w.INVBUS));
    }
  }
  // The minimum ratio is checked on the TAPRMAX fields because the internal limits are reciprocals
  // and so change places.
  check_min_ratio(w.TAPRMAXR, "rectifier", w.RECBUS, "Warnig(HVDC): Null");
  check_min_ratio(w.TAPRMAXI, "inverter", w.INVBUS, "Warning(HVDC): Null");
  check_max_ratio(w.TAPMINR, "rectifier", w.RECBUS);
  check_max_ratio(w.TAPMINI, "inverter", w.INVBUS);
  // The comparison comes after the limits are brought into range, as that can change their order.
  // Internal limits of 1.0 below and 0.8 above mean a maximum ratio of 1.0 and a minimum of 1.25.
  if (w.TAPMINR > w.TAPRMAXR) {
    MSG_LINE("Warning(HVDC): Minimum tap greater than maximum in rectifier " + bus_text(w.RECBUS));
  }
  if (w.TAPMINI > w.TAPRMAXI) {
    MSG_LINE("Warning(HVDC): Minimum tap greater than maximum in inverter " + bus_text(w.INVBUS));
  }
}

void HVDC_CHECK_ALL_LINKS() {
  int kept = 0;
  const int n = P1.count();
  for (int k = 1; k <= n; ++k) {
    // The check works on DCLINK_WORK, so a pole staged there before this call is lost.
    DCLINK_WORK = P1[k];
    int s = 0;
    HVDC_LINK_CHECK(1, s);
    // Corrected records are written back, and kept never passes k, so no unread record is
    // overwritten. Poles behind a dropped one get lower numbers.
    if (s == 0) P1[++kept] = DCLINK_WORK;
  }
  P1.set_count(kept);
}

void HVDC_DATA_CHECK() {
  int kept = 0;
  const int n = P1.count();
  for (int k = 1; k <= n; ++k) {
    // The rectifier bus alone decides whether a pole stays. If pole 2 of 3 is dropped, pole 3
    // becomes pole 2.
    if (bus_exists(P1[k].RECBUS)) {
      if (kept + 1 != k) P1[kept + 1] = P1[k];
      ++kept;
    }
  }
  P1.set_count(kept);
}

void DCPOLE_RENUMBER_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus) {
  const EXTNUM from = old_bus, to = new_bus;  // the arguments may be fields of a pole
  for (int k = 1; k <= P1.count(); ++k) {
    // No bus has to exist for this, unlike in DCPOLE_RECONNECT_BUS. At most one end of a pole
    // changes, the rectifier first.
    if (P1[k].RECBUS == from) {
      P1[k].RECBUS = to;
    } else if (P1[k].INVBUS == from) {
      P1[k].INVBUS = to;
    }
  }
}

void DCPOLE_RECONNECT_BUS(const EXTNUM& kept, const EXTNUM& removed) {
  const EXTNUM to = kept, from = removed;
  if (!bus_exists(to) || !bus_exists(from) || to == from) return;
  // The arguments change places, since the renumbering takes the old bus first. A pole that ran
  // between the two buses ends up with equal terminals, which HVDC_LINK_CHECK reports as an error.
  DCPOLE_RENUMBER_BUS(from, to);
}

void HVDC_LIST_AT_BUS(const EXTNUM& old_bus, const EXTNUM& new_bus, const std::vector<int>& poles) {
  const EXTNUM from = old_bus, to = new_bus;
  if (!bus_exists(to) || !bus_exists(from) || to == from) return;
  for (const int k : poles) {
    // A 0 ends the list even if more entries follow, while other numbers outside the table are
    // passed over.
    if (k == 0) break;
    if (k < 1 || k > P1.count()) continue;
    if (P1[k].RECBUS == from) {
      P1[k].RECBUS = to;
    } else if (P1[k].INVBUS == from) {
      P1[k].INVBUS = to;
    }
  }
}

// ------------------------------------------------------------ lookups

int DCPOLE_FIND_BY_BUSES(const EXTNUM& a, const EXTNUM& b, const FText<2>& pole) {
  // The given direction is searched through the whole table before the reverse one. If pole 3
  // matches reversed and pole 7 directly, the answer is 7; with pole 3 alone it is -3, so callers
  // must take the sign off before indexing.
  if (!bus_exists(a) || !bus_exists(b)) return 0;
  for (int k = 1; k <= P1.count(); ++k) {
    if (P1[k].RECBUS == a && P1[k].INVBUS == b && P1[k].POLE == pole) return k;
  }
  for (int k = 1; k <= P1.count(); ++k) {
    if (P1[k].RECBUS == b && P1[k].INVBUS == a && P1[k].POLE == pole) return -k;
  }
  return 0;
}

int DCPOLE_FIND_AT_BUS_CIRCUIT(const EXTNUM& bus, const FText<2>& pole) {
  if (!bus_exists(bus)) return 0;
  for (int k = 1; k <= P1.count(); ++k) {
    if ((P1[k].RECBUS == bus || P1[k].INVBUS == bus) && P1[k].POLE == pole) return k;
  }
  return 0;
}

// The pole text is the only key, so among several links that use it the lowest number is returned.
int DCPOLE_FIND_BY_CIRCUIT(const FText<2>& pole) {
  for (int k = 1; k <= P1.count(); ++k) {
    if (P1[k].POLE == pole) return k;
  }
  return 0;
}

int DCPOLE_FIND_BY_RECBUS(const EXTNUM& bus) {
  if (!bus_exists(bus)) return 0;
  for (int k = 1; k <= P1.count(); ++k) {
    if (P1[k].RECBUS == bus) return k;
  }
  return 0;
}

int DCPOLE_FIND_BY_INVBUS(const EXTNUM& bus) {
  if (!bus_exists(bus)) return 0;
  for (int k = 1; k <= P1.count(); ++k) {
    if (P1[k].INVBUS == bus) return k;
  }
  return 0;
}

void DCPOLE_GET_BUSES_CIRCUIT(int k, EXTNUM& rec, EXTNUM& inv, FText<2>& pole) {
  // For a number outside the table the three outputs keep what the caller had in them.
  if (k < 1 || k > P1.count()) return;
  rec = P1[k].RECBUS;
  inv = P1[k].INVBUS;
  pole = P1[k].POLE;
}

bool DCPOLE_IS_POWER_CONTROL(int k) {
  if (k < 1 || k > P1.count()) return false;
  return P1[k].MODE == DCLINK_MODE_POWER_INV || P1[k].MODE == DCLINK_MODE_POWER_REC;
}

double DCPOLE_SCHED_DC_KV(int k) {
  if (k < 1 || k > P1.count()) return 0.0;
  // VD is in per unit on VBASER, so 1.02 on a base of 500 gives 510 kV.
  return P1[k].VD * P1[k].VBASER;
}

// ------------------------------------------------------------ texts and totals

FText<22> DCLINK_ID_TEXT(int k) {
  // 0 selects the staged work record and -1 the current pole; a number that selects no record
  // gives a blank text.
  const DCPOLE_REC* p = nullptr;
  if (k > 0 && k <= P1.count()) {
    p = &P1[k];
  } else if (k == 0) {
    p = &DCLINK_WORK;
  } else if (k == -1 && DCPOLE_CURRENT >= 1 && DCPOLE_CURRENT <= P1.count()) {
    p = &P1[DCPOLE_CURRENT];
  }
  if (p == nullptr) return FText<22>();
  // Both bus texts have the 9-character form: the main number in 6 columns,
  // then '.' and the sub-number, or 3 blanks.
  return FText<22>(EXTNUM_TO_TEXT(p->RECBUS).str() + "-" + EXTNUM_TO_TEXT(p->INVBUS).str() + "#" + p->POLE.str());
}

FText<20> DCPOLE_QUANTITY_TEXT(const EXTNUM& rec, const EXTNUM& inv, const FText<2>& pole_text, int code) {
  FText<20> out(" Invalid");
  const int found = DCPOLE_FIND_BY_BUSES(rec, inv, left_justified(pole_text));
  if (found == 0) return out;
  // The sign is dropped, so with the buses given in reverse order codes 1 to 5 still show the
  // rectifier and 6 to 10 the inverter of the stored pole.
  const DCPOLE_REC& p = P1[found < 0 ? -found : found];
  const double s = SYSTEM_MVA_BASE;
  std::string t;
  switch (code) {
    case 1: t = rt::FMT("(F12.1,' kV')", {p.VDR * p.VBASER}); break;
    case 2: t = rt::FMT("(F12.2,' deg')", {p.ALFAS * kRadToDeg}); break;
    case 3: t = rt::FMT("(F12.1,' MW')", {p.PREC * s}); break;
    case 4: t = rt::FMT("(F12.1,' MVAR')", {p.QREC * s}); break;
    // The stored tap is the reciprocal, so 0.8 prints as 1.250; a zero tap prints as 0 instead of
    // being divided by.
    case 5: t = rt::FMT("(F12.3)", {p.TAPR != 0.0 ? 1.0 / p.TAPR : 0.0}); break;
    case 6: t = rt::FMT("(F12.1,' kV')", {p.VDI * p.VBASER}); break;
    case 7: t = rt::FMT("(F12.2,' deg')", {p.GAMAS * kRadToDeg}); break;
    case 8: t = rt::FMT("(F12.1,' MW')", {p.PINV * s}); break;
    case 9: t = rt::FMT("(F12.1,' MVAR')", {p.QINV * s}); break;
    case 10: t = rt::FMT("(F12.3)", {p.TAPI != 0.0 ? 1.0 / p.TAPI : 0.0}); break;
    // This reverses the current conversion of HVDC_LINK_TO_PER_UNIT: 5 on 100 MVA and 500 kV
    // prints as 1000 A.
    case 11: t = rt::FMT("(F12.1,' A')", {p.VBASER != 0.0 ? p.IDC * s * 1000.0 / p.VBASER : 0.0}); break;
    default: return out;
  }
  out = t;
  return out;
}

void HVDC_AREA_TOTALS(int area, double& p_mw, double& q_mvar) {
  const double s = SYSTEM_MVA_BASE;
  // The sums are added to what the caller passes in, so it must clear them first; that also lets
  // several areas be summed in one pair.
  for (int k = 1; k <= P1.count(); ++k) {
    const int r = BUS_FIND_INDEX(P1[k].RECBUS);
    // Both ends of a pole count in the area of its rectifier bus. The index is tested first, so
    // the area is not asked for a bus that was not found.
    if (r == 0 || BUS_GET_AREA_NUMBER(r) != area) continue;
    p_mw += (P1[k].PREC + P1[k].PINV) * s;
    q_mvar += (P1[k].QREC + P1[k].QINV) * s;
  }
}

}  // namespace kelvora
