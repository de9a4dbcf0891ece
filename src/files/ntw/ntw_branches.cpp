// Line, transformer and series-capacitor sections of the network file: one
// line per branch in table order. Branches are written from their internal
// form (series admittance, reciprocal taps, radians with the sign reversed)
// and read into the staged branch record, which the branch table converts,
// validates and appends.

#include <cmath>
#include <string>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/strings.h"
#include "network/case_base.h"
#include "files/ntw/ntw_internal.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"

namespace kelvora::ntw {

namespace {

double rating_out(double r) { return r == BRANCH_NO_RATING ? 0.0 : r; }
int flag_out(LOGICAL v) { return IS_TRUE(v) ? 1 : 0; }

// Series resistance and reactance of the internal admittance.
void r_and_x(const BRANCH_REC& r, double& res, double& x) {
  const double d = r.G * r.G + r.B * r.B;
  res = d == 0.0 ? 0.0 : r.G / d;
  x = d == 0.0 ? 0.0 : -r.B / d;
}

// A reciprocal that the file can hold: the internal form keeps 0 for "no
// limit", which would otherwise come out as a field of asterisks.
double reciprocal_out(double v) { return v == 0.0 ? 0.0 : 1.0 / v; }

// The to bus as written. The reader gives a branch the area of its to bus,
// or of its from bus when the to bus is written negative: a branch that
// belongs to its from bus's area and not to its to bus's (a tie line
// metered at its far end) is written so, or it would come back owned by
// the other area. A number of six digits has no room for the sign.
FText<9> to_bus_text(const BRANCH_REC& r) {
  const int f = BUS_FIND_INDEX(r.FROMBUS), t = BUS_FIND_INDEX(r.TOBUS);
  if (f != 0 && t != 0 && r.TOBUS.main > 0 && r.TOBUS.main <= 99999 && r.BRAREA == BUS_GET_AREA_NUMBER(f) &&
      r.BRAREA != BUS_GET_AREA_NUMBER(t)) {
    return EXTNUM_TO_TEXT(EXTNUM{-r.TOBUS.main, r.TOBUS.sub});
  }
  return EXTNUM_TO_TEXT(r.TOBUS);
}

// End shunts as written in the transformer section, which has no charging
// field: the charging of a transformer (a case file may give transformers
// one) goes into its end shunts, half at each end,
// where the branch model puts it, so that the file solves as the case does.
// An end that then carries charging is written in service; a shunt it held
// out of service has no part in the solution and is not kept.
struct EndShunts {
  int from_on, to_on;
  double gfr, bfr, gto, bto;
};

EndShunts end_shunts(const BRANCH_REC& r) {
  EndShunts e{IS_TRUE(r.SHTFST) ? 1 : 0, IS_TRUE(r.SHTTST) ? 1 : 0, r.GSHTFR, r.BSHTFR, r.GSHTTO, r.BSHTTO};
  if (r.BSH == 0.0) return e;
  if (e.from_on == 0) e.gfr = e.bfr = 0.0;
  if (e.to_on == 0) e.gto = e.bto = 0.0;
  e.from_on = e.to_on = 1;
  e.bfr += r.BSH / 2.0;
  e.bto += r.BSH / 2.0;
  return e;
}

// Values of one branch line that do not go straight into the staged record.
struct LineLocals {
  FText<9> from_text, to_text, ctrl_text;
  double charging = 0.0;
  double normal = 0.0, overl = 0.0, emerg = 0.0;
  std::int32_t shunt_from = 0, shunt_to = 0;
  std::int32_t closed_from = 1, closed_to = 1;
  std::int32_t jumper = 0;
};

// The values of a staged record that a line without them keeps.
struct Carried {
  double r = 0.0, x = 0.0;
  std::int32_t kind = 0, side = 0, active = 0;
};

void start_section() {
  // Fields the sections never set come from the default record, not from
  // whatever another producer of branches left in the staged record.
  BRANCH_TEMP = BRANCH_DEFAULT_RECORD();
  BRANCH_TEMP.RAWCODE = 1;
  BRANCH_TEMP.WINDING = 0;
  BRANCH_TEMP.STARREF = 0;
}

void per_line_defaults(BRANCH_REC& t) {
  t.CKT = "  ";
  t.BSH = 0.0;
  t.DEF = 0.0;
  t.GSHTFR = t.BSHTFR = t.GSHTTO = t.BSHTTO = 0.0;
  t.TAP = t.TAPMIN = t.TAPMAX = 1.0;
}

// Common steps: bus texts and circuit id, area from a terminal bus, ratings,
// phase shift sign, end statuses.
void common_terminals(BRANCH_REC& t, const LineLocals& l) {
  t.FROMBUS = bus_number(l.from_text);
  t.TOBUS = bus_number(l.to_text);
  ID2_ADJUSTL(t.CKT);
  int i = 0;
  if (t.TOBUS.main < 0) {
    t.TOBUS.main = -t.TOBUS.main;
    i = BUS_FIND_INDEX(t.FROMBUS);
  } else {
    i = BUS_FIND_INDEX(t.TOBUS);
  }
  if (i != 0) t.BRAREA = BUS_GET_AREA_NUMBER(i);
  t.NORMAL = l.normal;
  t.OVERL = l.overl;
  t.EMERG = l.emerg;
  t.DEF = -t.DEF;
  t.BRKF = TO_LOGICAL(l.closed_from == 1);
  t.BRKT = TO_LOGICAL(l.closed_to == 1);
}

// Terminal checks: true when both buses exist. An out-of-service terminal
// opens its own end (lines) or both ends (transformers, series capacitors).
bool terminal_checks(BRANCH_REC& t, const LineLocals& l, bool open_both, int label_length) {
  bool commit = false;
  const auto missing = [&](const EXTNUM& bus, const FText<9>& text) {
    const std::string label = BRANCH_LABEL_TEXT(0).str().substr(0, static_cast<std::size_t>(label_length));
    MSG_FORMAT_LINE("('Warning(Branch): Bus ',A9,' does not exist. Branch:',A)", {bus_label(bus, text), label});
  };
  if (BUS_NUMBER_EXISTS(t.FROMBUS)) {
    commit = true;
    if (BUS_IS_INACTIVE(BUS_FIND_INDEX(t.FROMBUS))) {
      t.BRKF = L_FALSE;
      if (open_both) t.BRKT = L_FALSE;
    }
  } else {
    missing(t.FROMBUS, l.from_text);
    commit = false;
  }
  if (BUS_NUMBER_EXISTS(t.TOBUS)) {
    if (BUS_IS_INACTIVE(BUS_FIND_INDEX(t.TOBUS))) {
      t.BRKT = L_FALSE;
      if (open_both) t.BRKF = L_FALSE;
    }
  } else {
    missing(t.TOBUS, l.to_text);
    commit = false;
  }
  return commit;
}

// Equal terminals are dropped; the circuit id is kept as a number too.
bool circuit_checks(BRANCH_REC& t, bool commit) {
  if (EXTNUM_EQUAL(t.FROMBUS, t.TOBUS)) commit = false;
  t.CIRCNUM = ID2_TO_INT(t.CKT.view());
  return commit;
}

// Converts and appends the staged record; true when the status is severe.
bool commit_staged(int& status) {
  BRANCH_TO_INTERNAL(0);
  BRANCH_APPEND_CURRENT(status);
  return MSG_IS_SEVERE(status);
}

bool small(double v) { return std::fabs(v) <= 0.001; }

// Reads the next branch line's first value; 1 terminator, 0 a record, -1 error.
int branch_line_start(int& status) {
  FText<9> first;
  if (!next_line() || !first_text(first)) {
    read_error(status);
    return -1;
  }
  return EXTNUM_FROM_TEXT(first.view()).main == 0 ? 1 : 0;
}

bool read_ok(int ios) { return ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END; }

// The loop of every branch section: `read` reads a record line into the
// staged record and gives the iostat; after the terminals are taken,
// `finish` completes the record and says whether it is kept. True at the
// section's end or after a severe status.
template <class Read, class Finish>
bool read_branch_section(int& status, Read read, Finish finish) {
  status = 0;
  if (FRAME.commit) start_section();
  BRANCH_REC scratch = BRANCH_TEMP;
  Carried carried;
  for (;;) {
    const int start = branch_line_start(status);
    if (start < 0) return false;
    if (start == 1) return true;

    BRANCH_REC& t = FRAME.commit ? BRANCH_TEMP : scratch;
    LineLocals l;
    per_line_defaults(t);
    if (!read_ok(read(t, l, carried))) return read_error(status);
    if (!FRAME.commit) continue;

    t.G = carried.r;
    t.B = carried.x;
    common_terminals(t, l);
    if (finish(t, l, carried) && commit_staged(status)) return true;
  }
}

}  // namespace

// ------------------------------------------------------------------ lines

bool NTW_WRITE_LINES() {
  const double s = SYSTEM_MVA_BASE;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (r.KIND != BRANCH_KIND_LINE && r.KIND != BRANCH_KIND_JUMPER) continue;
    double res = 0.0, x = 0.0;
    r_and_x(r, res, x);
    put(R"((A9,",",A9,",'",A2,"',",F9.5,", ",F9.5,", ",F9.3,",",F8.1,",",F8.1,",",F8.1,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",I1,", ",F8.2,",",I3,",",I3,",",I4,",",I1))",
        {EXTNUM_TO_TEXT(r.FROMBUS), to_bus_text(r), quotable(r.CKT), res, x, r.BSH * s, rating_out(r.NORMAL),
         rating_out(r.OVERL), rating_out(r.EMERG), flag_out(r.SHTFST), r.GSHTFR, r.BSHTFR, flag_out(r.SHTTST),
         r.GSHTTO, r.BSHTTO, flag_out(r.BRKF), flag_out(r.BRKT), r.LENGTH, r.BRAREA, r.BRZONE, r.OWNER,
         r.KIND == BRANCH_KIND_JUMPER ? 1 : 0});
  }
  put_terminator("0  / END OF TRANSMISSION LINE DATA, BEGIN TRANSFORMER DATA");
  return true;
}

bool NTW_READ_LINES(int& status) {
  using rt::Target;
  const auto read = [](BRANCH_REC& t, LineLocals& l, Carried& carried) {
    return list_read({Target::of(l.from_text), Target::of(l.to_text), Target::of(t.CKT), Target::of(carried.r),
                      Target::of(carried.x), Target::of(l.charging), Target::of(l.normal), Target::of(l.overl),
                      Target::of(l.emerg), Target::of(l.shunt_from), Target::of(t.GSHTFR), Target::of(t.BSHTFR),
                      Target::of(l.shunt_to), Target::of(t.GSHTTO), Target::of(t.BSHTTO), Target::of(l.closed_from),
                      Target::of(l.closed_to), Target::of(t.LENGTH), Target::of(t.BRAREA), Target::of(t.BRZONE),
                      Target::of(t.OWNER), Target::of(l.jumper)});
  };
  return read_branch_section(status, read, [](BRANCH_REC& t, const LineLocals& l, const Carried& carried) {
    bool commit = terminal_checks(t, l, false, 20);
    const bool tiny = small(carried.r) && small(carried.x) && small(l.charging);
    t.KIND = l.jumper != 0 || tiny ? BRANCH_KIND_JUMPER : BRANCH_KIND_LINE;
    commit = circuit_checks(t, commit);
    t.BSH = l.charging / SYSTEM_MVA_BASE;
    t.SHTFST = TO_LOGICAL(l.shunt_from != 0);
    t.SHTTST = TO_LOGICAL(l.shunt_to != 0);
    return commit;
  });
}

// ------------------------------------------------------------ transformers

bool NTW_WRITE_TRANSFORMERS() {
  const double s = SYSTEM_MVA_BASE;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_SERIES_CAP || r.KIND == BRANCH_KIND_JUMPER) continue;
    double res = 0.0, x = 0.0;
    r_and_x(r, res, x);
    const bool shifter = r.KIND == BRANCH_KIND_PHASE_SHIFTER;
    const rt::Value upper = shifter ? FILE_DEGREES_VALUE(r.DEFMIN, -1.0) : rt::Value(reciprocal_out(r.TAPMIN));
    const rt::Value lower = shifter ? FILE_DEGREES_VALUE(r.DEFMAX, -1.0) : rt::Value(reciprocal_out(r.TAPMAX));
    const double vmax = shifter ? r.VMAX * s : r.VMAX;
    const double vmin = shifter ? r.VMIN * s : r.VMIN;
    const EndShunts e = end_shunts(r);
    if (!put(R"((A9,",",A9,",'",A2,"',",I2,",",F9.5,", ",F9.5,", ",F8.1,",",F8.1,",",F8.1,", ",F9.5,", ",F9.5,", ",A9,", ",I2,", ",F9.5,", ",F9.5,", ",F9.5,", ",F9.5,", ",F9.5,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",I1,", ",I1,", ",I3,", ",I3,", ",I4))",
             {EXTNUM_TO_TEXT(r.FROMBUS), to_bus_text(r), quotable(r.CKT), r.KIND, res, x, rating_out(r.NORMAL),
              rating_out(r.OVERL), rating_out(r.EMERG), reciprocal_out(r.TAP), FILE_DEGREES_VALUE(r.DEF, -1.0),
              EXTNUM_TO_TEXT(r.BC), r.SIDE, upper, lower, vmax, vmin, r.TAPSTEP, e.from_on, e.gfr, e.bfr, e.to_on,
              e.gto, e.bto, flag_out(r.BRKF), flag_out(r.BRKT), r.ACTIVE,
              r.BRAREA, r.BRZONE, r.OWNER})) {
      return false;
    }
  }
  put_terminator("0  / END OF TRANSFORMER DATA, BEGIN SERIES CAPACITOR DATA");
  return true;
}

bool NTW_READ_TRANSFORMERS(int& status) {
  using rt::Target;
  const auto read = [](BRANCH_REC& t, LineLocals& l, Carried& carried) {
    t.TAP = 0.0;
    t.TAPMAX = 1.5;
    t.TAPMIN = 0.51;
    t.VMAX = 1.5;
    t.VMIN = 0.51;
    t.TAPSTEP = 0.00625;
    return list_read(
        {Target::of(l.from_text), Target::of(l.to_text), Target::of(t.CKT), Target::of(carried.kind),
         Target::of(carried.r), Target::of(carried.x), Target::of(l.normal), Target::of(l.overl),
         Target::of(l.emerg), Target::of(t.TAP), Target::of(t.DEF), Target::of(l.ctrl_text),
         Target::of(carried.side), Target::of(t.TAPMAX), Target::of(t.TAPMIN), Target::of(t.VMAX),
         Target::of(t.VMIN), Target::of(t.TAPSTEP), Target::of(l.shunt_from), Target::of(t.GSHTFR),
         Target::of(t.BSHTFR), Target::of(l.shunt_to), Target::of(t.GSHTTO), Target::of(t.BSHTTO),
         Target::of(l.closed_from), Target::of(l.closed_to), Target::of(carried.active), Target::of(t.BRAREA),
         Target::of(t.BRZONE), Target::of(t.OWNER)});
  };
  return read_branch_section(status, read, [](BRANCH_REC& t, const LineLocals& l, const Carried& carried) {
    t.KIND = carried.kind;
    t.SIDE = carried.side;
    t.ACTIVE = carried.active;
    t.BC = l.ctrl_text.blank() ? EXTNUM{} : bus_number(l.ctrl_text);
    if (t.BC.main != 0 && !BUS_NUMBER_EXISTS(t.BC)) {
      const std::string label = BRANCH_LABEL_TEXT(0).str().substr(0, 20);
      MSG_FORMAT_LINE("('Warning(Trafo): Controlled bus ',A9,' invalid. Branch:',A)",
                      {bus_label(t.BC, l.ctrl_text), label});
      t.BC = EXTNUM{};
    }
    bool commit = terminal_checks(t, l, true, 20);
    commit = circuit_checks(t, commit);
    t.SHTFST = TO_LOGICAL(l.shunt_from != 0);
    t.SHTTST = TO_LOGICAL(l.shunt_to != 0);

    // Control data that do not hold make a fixed-tap transformer.
    if (t.TAPMAX < t.TAPMIN || t.VMAX < t.VMIN) {
      t.KIND = BRANCH_KIND_FIXED_TAP;
    } else {
      if (t.KIND == BRANCH_KIND_TAP_CHANGER) {
        if (t.TAPMAX == t.TAPMIN) t.KIND = BRANCH_KIND_FIXED_TAP;
        if (BUS_FIND_INDEX(t.BC) == 0) t.KIND = BRANCH_KIND_FIXED_TAP;
      } else if (t.KIND == 3) {
        if (!(t.VMAX - t.VMIN > 1.0)) t.KIND = BRANCH_KIND_FIXED_TAP;
      } else if (t.KIND == BRANCH_KIND_PHASE_SHIFTER) {
        if (!(t.TAPMAX - t.TAPMIN > 1.0)) t.KIND = BRANCH_KIND_FIXED_TAP;
        // Fields 14 and 15 of a phase shifter hold its angle limits in
        // degrees and fields 16 and 17 its MW band.
        t.DEFMIN = -t.TAPMAX;
        t.DEFMAX = -t.TAPMIN;
        t.TAPMAX = t.TAP;
        t.TAPMIN = t.TAP;
        t.VMAX /= SYSTEM_MVA_BASE;
        t.VMIN /= SYSTEM_MVA_BASE;
      }
      // A transformer of next to no impedance is a jumper when it is one
      // electrically: at nominal ratio, without shift or control. Another
      // keeps its ratio and shift (its admittance is finite), unless its
      // impedance is nil.
      const bool nil = t.G == 0.0 && t.B == 0.0;
      const bool plain = t.KIND == BRANCH_KIND_FIXED_TAP && (t.TAP == 0.0 || t.TAP == 1.0) && t.DEF == 0.0;
      if (small(t.G) && small(t.B) && small(t.BSH) && (nil || plain)) t.KIND = BRANCH_KIND_JUMPER;
    }
    t.BSH /= SYSTEM_MVA_BASE;
    return commit;
  });
}

// --------------------------------------------------------- series capacitors

bool NTW_WRITE_SERIES_CAPS() {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (r.KIND != BRANCH_KIND_SERIES_CAP) continue;
    double res = 0.0, x = 0.0;
    r_and_x(r, res, x);
    put(R"((A9,", ",A9,",'",A2,"',",F9.5,", ",F9.5,", ",F8.1,", ",F8.1,", ",F8.1,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",F9.5,", ",F9.5,", ",I1,", ",I1,", ",I3,", ",I3,", ",I4))",
        {EXTNUM_TO_TEXT(r.FROMBUS), to_bus_text(r), quotable(r.CKT), res, x, rating_out(r.NORMAL),
         rating_out(r.OVERL), rating_out(r.EMERG), flag_out(r.SHTFST), r.GSHTFR, r.BSHTFR, flag_out(r.SHTTST),
         r.GSHTTO, r.BSHTTO, flag_out(r.BRKF), flag_out(r.BRKT), r.BRAREA, r.BRZONE, r.OWNER});
  }
  put_terminator("0  / END OF SERIES CAPACITOR DATA, BEGIN DCLINK DATA");
  return true;
}

bool NTW_READ_SERIES_CAPS(int& status) {
  using rt::Target;
  const auto read = [](BRANCH_REC& t, LineLocals& l, Carried& carried) {
    return list_read({Target::of(l.from_text), Target::of(l.to_text), Target::of(t.CKT), Target::of(carried.r),
                      Target::of(carried.x), Target::of(l.normal), Target::of(l.overl), Target::of(l.emerg),
                      Target::of(l.shunt_from), Target::of(t.GSHTFR), Target::of(t.BSHTFR), Target::of(l.shunt_to),
                      Target::of(t.GSHTTO), Target::of(t.BSHTTO), Target::of(l.closed_from),
                      Target::of(l.closed_to), Target::of(t.BRAREA), Target::of(t.BRZONE), Target::of(t.OWNER)});
  };
  return read_branch_section(status, read, [](BRANCH_REC& t, const LineLocals& l, const Carried&) {
    bool commit = terminal_checks(t, l, true, 9);
    t.KIND = BRANCH_KIND_SERIES_CAP;
    commit = circuit_checks(t, commit);
    t.SHTFST = TO_LOGICAL(l.shunt_from != 0);
    t.SHTTST = TO_LOGICAL(l.shunt_to != 0);
    return commit;
  });
}

}  // namespace kelvora::ntw
