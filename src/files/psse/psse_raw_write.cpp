// PSS/E raw writer, revisions 26, 28, 29 and 30: the case in memory under
// plain bus numbers, three-winding transformers reassembled from their star
// points, and the equipment records the raw reader kept given back as read.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dynamics/models/machines/maq.h"
#include "network/case_base.h"
#include "files/psse/psse_raw.h"
#include "files/psse/psse_raw_kept.h"
#include "files/psse/psse_raw_layout.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/generator/gen.h"
#include "network/load/load.h"
#include "network/topology/netadj.h"
#include "network/groups/owner.h"
#include "network/shunt/shunt.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "steady/dclink.h"

namespace kelvora {

namespace {

using raw::Form;
using raw::Layout;

struct Out {
  int unit = 0;
  bool failed = false;
  bool widened = false;
  // A value whose digits its fixed field would cut (public cases give
  // impedances to six decimals) is written in full, except in these fields
  // of a solved output rather than data.
  std::span<const int> state_fields;
  int line = 0;
  void put(std::string_view format, std::initializer_list<rt::Value> items) {
    put_span(format, std::span<const rt::Value>(items.begin(), items.size()));
  }
  void put(std::string_view format, const std::vector<rt::Value>& items) {
    put_span(format, std::span<const rt::Value>(items.data(), items.size()));
  }
  // Every record is read list-directed, so a value too wide for its field
  // is written in full rather than as asterisks; the user hears of it once.
  void put_span(std::string_view format, std::span<const rt::Value> given) {
    // An apostrophe in a text (an area, zone or owner name read from a file
    // that doubled it) would end the quoted field early or open one, and the
    // file would not read back: it is written as a blank, as in bus names.
    std::vector<std::string> texts;
    std::vector<rt::Value> blanked;
    std::span<const rt::Value> items = given;
    const auto has_apostrophe = [](const rt::Value& v) {
      return v.kind() == rt::Value::Kind::TEXT && v.as_text().find('\'') != std::string_view::npos;
    };
    if (std::any_of(given.begin(), given.end(), has_apostrophe)) {
      texts.reserve(given.size());
      for (const rt::Value& v : given) {
        if (!has_apostrophe(v)) {
          blanked.push_back(v);
          continue;
        }
        std::string t(v.as_text());
        std::replace(t.begin(), t.end(), '\'', ' ');
        texts.push_back(std::move(t));
        blanked.emplace_back(std::string_view(texts.back()));
      }
      items = blanked;
    }
    std::vector<std::string> records;
    if (FORMAT_WRITE_IN_FULL(format, items, records, line + 1, widened, state_fields, NETWORK_READ_BACK) != rt::IOSTAT_OK) {
      failed = true;
      return;
    }
    for (const std::string& r : records) {
      ++line;
      if (rt::UNIT_WRITE_LINE(unit, r) != rt::IOSTAT_OK) failed = true;
    }
  }
  // A record by its layout, the values given in key order; `count` writes
  // the first fields only.
  void record(Layout layout, int revision, std::initializer_list<rt::Value> by_key, Form form = Form::First,
              int count = -1) {
    put(raw::WRITE_FORMAT(layout, revision, form, count), raw::WRITE_VALUES(layout, revision, by_key, count));
  }
  void record(Layout layout, int revision, const std::vector<rt::Value>& by_key, int count = -1) {
    put(raw::WRITE_FORMAT(layout, revision, Form::First, count),
        raw::WRITE_VALUES(layout, revision, std::span<const rt::Value>(by_key), count));
  }
  // Free text (titles, records kept as read): written as it is.
  void text_line(std::string_view text) {
    ++line;
    if (rt::UNIT_WRITE_LINE(unit, text) != rt::IOSTAT_OK) failed = true;
  }
  // End lines are free-format text lines: one blank, then the text.
  void end_line(std::string_view text) {
    const rt::Value v(text);
    ++line;
    if (rt::UNIT_LIST_WRITE(unit, std::span<const rt::Value>(&v, 1)) != rt::IOSTAT_OK) failed = true;
  }
};

int plain(const EXTNUM& n) {
  const int i = BUS_FIND_INDEX(n);
  return i != 0 ? BUSNO_GET(i) : 0;
}

double rating(double v) { return v == BRANCH_NO_RATING ? 0.0 : v; }
int on(LOGICAL v) { return IS_TRUE(v) ? 1 : 0; }
double inverse(double v) { return v != 0.0 ? 1.0 / v : 0.0; }

void series_rx(const BRANCH_REC& r, double& rr, double& xx) {
  const double d = r.G * r.G + r.B * r.B;
  rr = d > 0.0 ? r.G / d : 0.0;
  xx = d > 0.0 ? -r.B / d : 0.0;
}

bool three_winding_record(int list[3], int star, int group);

// A star point that still has the three windings of its transformer is
// written as part of the three-winding record. One that has lost a winding
// (the user removed it), or whose windings are not all in or all out of
// service (the record has one status for the three, and the reader takes
// it for all of them), is written as an ordinary bus: its windings are
// written as two-winding transformers to it, each with its own status, so
// it must be in the bus section, or they would name a bus the file does not
// hold.
bool written_in_three_winding_record(int bus) {
  int guard = 0;
  for (int e = NET_BUS_FIRST_ENTRY(bus); e > 0 && guard < 2 * BRANCH_CAPACITY + 2; e = NET_ENTRY_NEXT(e), ++guard) {
    const int k = NET_ENTRY_BRANCH(e);
    if (k < 1 || k > BRANCH_COUNT || BRANCH[k].STARREF == 0) continue;
    int list[3] = {0, 0, 0};
    return three_winding_record(list, bus, BRANCH[k].STARREF);
  }
  return false;
}

// ------------------------------------------------------------ buses, loads, generators

void write_buses(Out& o, int revision, int& counter) {
  const double base = SYSTEM_MVA_BASE;
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const BusRecord& b = BUS[i];
    if (revision != 26 && IS_TRUE(b.STARPT) && written_in_three_winding_record(i)) continue;
    const int n = BUSNO_ASSIGN(i, counter);
    int type = b.TB;
    if (!IS_TRUE(b.STATUS)) {
      type = 4;
    } else if (type == 0 || type == 1) {
      type = GEN[i].LIST > 0 ? 2 : 1;
    }
    // An apostrophe would end the quoted name early; the case keeps its name.
    FText<12> name = b.NAME;
    for (char& ch : name.c) {
      if (ch == '\'') ch = ' ';
    }
    // A swing bus's voltage and angle are the case's reference, not a
    // starting point: its record keeps them whole.
    static constexpr int kSolvedV[] = {8, 9};
    o.state_fields = type == 3 ? std::span<const int>() : std::span<const int>(kSolvedV);
    o.record(raw::kBus, revision,
             {n, name, b.KV, type, b.GS * base, b.BS * base, b.AREA, b.ZONE, b.UM, FILE_DEGREES_VALUE(b.UA), b.OWNER});
    o.state_fields = {};
  }
}

// Every unit of every bus, in bus order along the unit chains of the bus
// table `heads`; a chain that leaves the unit table or loops is cut there.
template <class Heads, class Units, class Visit>
void for_each_unit(const Heads& heads, const Units& units, int unit_count, Visit visit) {
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    int guard = 0;
    for (int u = i <= heads.capacity() ? heads[i].LIST : 0; u >= 1 && u <= unit_count && guard <= unit_count;
         u = units[u].NEXT, ++guard) {
      visit(units[u]);
    }
  }
}

void write_loads(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  for_each_unit(LOAD, LOADUNIT, LOADUNIT_COUNT, [&](const LOADUNIT_REC& l) {
    const double p0 = l.PL * base, q0 = l.QL * base;
    const double ip = p0 * l.FIP, iq = q0 * l.FIQ, yp = p0 * l.FZP, yq = q0 * l.FZQ;
    o.record(raw::kLoad, revision,
          {plain(l.BUS), l.ID, on(l.STATUS), l.AREA, l.ZONE, p0 - ip - yp, q0 - iq - yq, ip, iq, yp, -yq, l.OWNER});
  });
}

void write_generators(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  // The set point (four decimals in its column), limits and impedances are
  // data; the reactive output (field 3) is what the last solution left.
  static constexpr int kSolvedQ[] = {3};
  o.state_fields = kSolvedQ;
  for_each_unit(GEN, GENUNIT, GENUNIT_COUNT, [&](const GENUNIT_REC& g) {
    const int own = plain(g.BUS);
    int controlled = plain(g.CTRLBUS);
    if (g.CTRLBUS == g.BUS) controlled = 0;
    // A unit without its own MVA base or source reactance takes its machine
    // model's, and without those the defaults of a unit without a model.
    const int slot = MACH_FIND_BY_BUS_ID(g.BUS, g.GROUP);
    double mbase = g.MVABASE != 0.0 ? g.MVABASE : MACH_MVA_BASE(slot);
    if (mbase == 0.0) mbase = base;
    double xsource = g.XSRC != 0.0 ? g.XSRC : MACH_SOURCE_X(slot);
    if (xsource == 0.0) xsource = 0.1;
    o.record(
        raw::kGen, revision,
        {own, g.ID, g.PGEN * base, g.QGEN * base, g.QMAX * base, g.QMIN * base, g.VSET, controlled, mbase, g.RSRC,
         xsource, g.RT, g.XT, g.TAP, on(g.STAT), g.PARTIC, g.PMAX * base, g.PMIN * base, g.OWNER[0], g.OWNFRAC[0]});
  });
  o.state_fields = {};
}

// ------------------------------------------------------------ branches

bool line_type(int kind) { return kind == BRANCH_KIND_LINE || kind == BRANCH_KIND_SERIES_CAP || kind == BRANCH_KIND_JUMPER; }

void branch_shunts(const BRANCH_REC& r, double& gi, double& bi, double& gj, double& bj) {
  gi = IS_TRUE(r.SHTFST) ? r.GSHTFR : 0.0;
  bi = IS_TRUE(r.SHTFST) ? r.BSHTFR : 0.0;
  gj = IS_TRUE(r.SHTTST) ? r.GSHTTO : 0.0;
  bj = IS_TRUE(r.SHTTST) ? r.BSHTTO : 0.0;
}

void write_branches(Out& o, int revision) {
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (revision != 26 && !line_type(r.KIND)) continue;
    double rr = 0, xx = 0, gi = 0, bi = 0, gj = 0, bj = 0;
    series_rx(r, rr, xx);
    branch_shunts(r, gi, bi, gj, bj);
    const int status = IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT) ? 1 : 0;
    const int from = plain(r.FROMBUS);
    // The reader gives a branch the area of its to bus, or of its from bus
    // when the to bus is written negative (the to end metered): a branch
    // that belongs to its from bus's area and not to its to bus's is
    // written so, or it would come back owned by the other area.
    int to = plain(r.TOBUS);
    const int fi = BUS_FIND_INDEX(r.FROMBUS), ti = BUS_FIND_INDEX(r.TOBUS);
    if (fi != 0 && ti != 0 && r.BRAREA == BUS_GET_AREA_NUMBER(fi) && r.BRAREA != BUS_GET_AREA_NUMBER(ti)) to = -to;
    // Ratio and angle are written in revision 26 only.
    const bool line = line_type(r.KIND);
    const double ratio = line ? 0.0 : inverse(r.TAP);
    const rt::Value angle = line ? rt::Value(0.0) : FILE_DEGREES_VALUE(r.DEF, -1.0);
    o.record(raw::kBranch, revision,
             {from, to, r.CKT, rr, xx, r.BSH, rating(r.NORMAL), rating(r.OVERL), rating(r.EMERG), ratio, angle, gi, bi,
              gj, bj, status, r.LENGTH, r.OWNER, 1.0});
  }
}

void write_adjustments(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (!BRANCH_IS_TRANSFORMER(k)) continue;
    const int controlled = plain(r.BC);
    const int from = plain(r.FROMBUS), to = plain(r.TOBUS);
    if (r.KIND == BRANCH_KIND_PHASE_SHIFTER) {
      o.record(raw::kAdjust, revision,
               {from, to, r.CKT, controlled, FILE_DEGREES_VALUE(r.DEFMIN, -1.0), FILE_DEGREES_VALUE(r.DEFMAX, -1.0), r.VMAX * base,
                r.VMIN * base, r.TAPSTEP, 0, r.TIPO, 0.0, 0.0},
               Form::Second);
    } else {
      // A controlled bus on the from side is given negative, as the reader
      // takes it.
      const int signed_bus = (r.SIDE == 1 && controlled != 0) ? -controlled : controlled;
      o.record(raw::kAdjust, revision,
               {from, to, r.CKT, signed_bus, inverse(r.TAPMIN), inverse(r.TAPMAX), r.VMAX, r.VMIN, r.TAPSTEP, 0,
                r.TIPO, 0.0, 0.0});
    }
  }
}

// The branches of one three-winding group at a bus, in adjacency order.
int RAW_FIND_WINDINGS(int list[3], int bus, int group) {
  int n = 0;
  int guard = 0;
  for (int e = NET_BUS_FIRST_ENTRY(bus); e > 0 && n < 3 && guard < 2 * BRANCH_CAPACITY + 2;
       e = NET_ENTRY_NEXT(e), ++guard) {
    const int k = NET_ENTRY_BRANCH(e);
    if (k >= 1 && k <= BRANCH_COUNT && BRANCH[k].STARREF == group) list[n++] = k;
  }
  return n;
}

// The three windings of a group at its star point, when they can be written
// as one three-winding record: all three there, all in service or all out.
bool three_winding_record(int list[3], int star, int group) {
  if (RAW_FIND_WINDINGS(list, star, group) != 3) return false;
  const auto in_service = [](int k) { return IS_TRUE(BRANCH[k].BRKF) && IS_TRUE(BRANCH[k].BRKT); };
  return in_service(list[0]) == in_service(list[1]) && in_service(list[1]) == in_service(list[2]);
}

// One winding line; values limits the record to the first six values.
void winding_line(Out& o, int revision, const BRANCH_REC& r, bool three, int values) {
  const double base = SYSTEM_MVA_BASE;
  const double ratio = inverse(r.TAP);
  int code = 0, controlled = 0, positions = 0;
  rt::Value upper = ratio, lower = ratio;
  double vma = 0.0, vmi = 0.0;
  const double s = r.TAPSTEP;
  if (r.KIND == BRANCH_KIND_TAP_CHANGER) {
    code = 1;
    controlled = plain(r.BC);
    if (r.SIDE == 1 && r.BC != r.FROMBUS) controlled = -controlled;
    upper = inverse(r.TAPMIN);
    lower = inverse(r.TAPMAX);
    vma = r.VMAX;
    vmi = r.VMIN;
    if (s > 0.0) {
      positions = static_cast<int>(std::min(three ? 9998.0 : 98.0, (upper.as_real() - lower.as_real()) / s) + 0.5);
      positions = std::max(positions, 2);
    } else {
      positions = three ? 2 : 99;
    }
  } else if (r.KIND == BRANCH_KIND_PHASE_SHIFTER) {
    code = 3;
    upper = FILE_DEGREES_VALUE(r.DEFMIN, -1.0);
    lower = FILE_DEGREES_VALUE(r.DEFMAX, -1.0);
    vma = r.VMAX * base;
    vmi = r.VMIN * base;
    if (three) {
      positions = 9999;
    } else if (s > 0.0) {
      positions = std::max(static_cast<int>(std::min(98.0, (r.TAPMAX - r.TAPMIN) / s) + 0.5), 2);
    } else {
      positions = 99;
    }
  }
  // A short line is written under the whole record's format: its text runs
  // on to the separator after its last value.
  o.put(raw::WRITE_FORMAT(raw::kWinding, revision),
        raw::WRITE_VALUES(raw::kWinding, revision,
                          {ratio, 0.0, FILE_DEGREES_VALUE(r.DEF, -1.0), rating(r.NORMAL), rating(r.OVERL), rating(r.EMERG), code,
                           controlled, upper, lower, vma, vmi, positions, 0, 0.0, 0.0},
                          values));
}

// The magnetizing admittance of a transformer record: the to-end shunt,
// where the reader puts it back in service whenever it is not 0. A shunt
// the case holds out of service has no part in the solution and is written
// as none, or it would come back switched in.
double magnetizing_g(const BRANCH_REC& r) { return IS_TRUE(r.SHTTST) ? r.GSHTTO : 0.0; }
double magnetizing_b(const BRANCH_REC& r) { return IS_TRUE(r.SHTTST) ? r.BSHTTO : 0.0; }

// Whether a transformer holds something its record has no field for: the
// records carry one shunt, the magnetizing admittance (taken from the to end
// of a two-winding transformer or of winding 1), and no charging. A shunt
// out of service counts for nothing.
bool holds_unwritten_terms(const BRANCH_REC& r, bool to_end_written) {
  const bool from_shunt = IS_TRUE(r.SHTFST) && (r.GSHTFR != 0.0 || r.BSHTFR != 0.0);
  const bool to_shunt = IS_TRUE(r.SHTTST) && (r.GSHTTO != 0.0 || r.BSHTTO != 0.0);
  return r.BSH != 0.0 || from_shunt || (to_shunt && !to_end_written);
}

void write_transformers(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  int left_out = 0;  // transformers whose charging or end shunts the records cannot hold
  std::vector<bool> written(static_cast<std::size_t>(BRANCH_COUNT) + 1, false);
  for (int k = 1; k <= BRANCH_COUNT; ++k) {
    const BRANCH_REC& r = BRANCH[k];
    if (written[static_cast<std::size_t>(k)]) continue;
    if (r.KIND != BRANCH_KIND_FIXED_TAP && r.KIND != BRANCH_KIND_TAP_CHANGER && r.KIND != BRANCH_KIND_PHASE_SHIFTER) {
      continue;
    }
    const int fi = BUS_FIND_INDEX(r.FROMBUS), ti = BUS_FIND_INDEX(r.TOBUS);
    if (fi == 0 || ti == 0) continue;

    int list[3] = {0, 0, 0};
    int star = 0;
    if (r.STARREF != 0 && (IS_TRUE(BUS[fi].STARPT) || IS_TRUE(BUS[ti].STARPT))) {
      const int first = IS_TRUE(BUS[fi].STARPT) ? fi : ti;
      const int other = first == fi ? ti : fi;
      if (three_winding_record(list, first, r.STARREF)) {
        star = first;
      } else if (three_winding_record(list, other, r.STARREF)) {
        star = other;
      }
    }

    if (star != 0) {
      // Windings in winding-number order; a group that does not number its
      // windings 1..3 keeps the adjacency order.
      int w[3] = {list[0], list[1], list[2]};
      bool numbered = true;
      for (int j = 0; j < 3; ++j) {
        const int n = BRANCH[list[j]].WINDING;
        if (n < 1 || n > 3) numbered = false;
      }
      if (numbered) {
        for (int j = 0; j < 3; ++j) w[BRANCH[list[j]].WINDING - 1] = list[j];
        numbered = w[0] != w[1] && w[1] != w[2] && w[0] != w[2];
      }
      if (!numbered) std::copy(list, list + 3, w);
      int terminal[3];
      double rr[3], xx[3];
      for (int j = 0; j < 3; ++j) {
        written[static_cast<std::size_t>(w[j])] = true;
        const BRANCH_REC& b = BRANCH[w[j]];
        const int f = BUS_FIND_INDEX(b.FROMBUS);
        terminal[j] = f == star ? plain(b.TOBUS) : plain(b.FROMBUS);
        series_rx(b, rr[j], xx[j]);
      }
      const BRANCH_REC& w1 = BRANCH[w[0]];
      for (int j = 0; j < 3; ++j) left_out += holds_unwritten_terms(BRANCH[w[j]], j == 0) ? 1 : 0;
      const int status = IS_TRUE(w1.BRKF) && IS_TRUE(w1.BRKT) ? 1 : 0;
      o.record(raw::kTrafo, revision, {terminal[0], terminal[1], terminal[2], w1.CKT, 1, 1, 1, magnetizing_g(w1),
                                       magnetizing_b(w1),
                          BRANCH[list[0]].RAWCODE, w1.NAME, status, w1.OWNER, 1.0});
      o.record(raw::kImpedance, revision,
               {rr[0] + rr[1], xx[0] + xx[1], base, rr[1] + rr[2], xx[1] + xx[2], base, rr[0] + rr[2], xx[0] + xx[2], base,
             BUS[star].UM, FILE_DEGREES_VALUE(BUS[star].UA)});
      const int short_line = revision == 28 ? raw::winding::RATINGS_ONLY : raw::winding::COUNT;
      winding_line(o, revision, BRANCH[w[0]], true, raw::winding::COUNT);
      winding_line(o, revision, BRANCH[w[1]], true, short_line);
      winding_line(o, revision, BRANCH[w[2]], true, short_line);
      continue;
    }

    written[static_cast<std::size_t>(k)] = true;
    left_out += holds_unwritten_terms(r, true) ? 1 : 0;
    double rr = 0.0, xx = 0.0;
    series_rx(r, rr, xx);
    const int status = IS_TRUE(r.BRKF) && IS_TRUE(r.BRKT) ? 1 : 0;
    o.record(raw::kTrafo, revision, {plain(r.FROMBUS), plain(r.TOBUS), 0, r.CKT, 1, 1, 1, magnetizing_g(r), magnetizing_b(r), r.RAWCODE, r.NAME,
                        status, r.OWNER, 1.0});
    o.record(raw::kImpedance, revision, {rr, xx, base}, Form::First, raw::impedance::TWO_WINDING);
    winding_line(o, revision, r, false, raw::winding::COUNT);
    o.record(raw::kWinding, revision, {1.0, 0.0}, Form::First, raw::winding::RATIO_ONLY);
  }
  if (left_out > 0) {
    MSG_FORMAT_LINE("('Warning(File): ',I4,' transformers: charging or end shunts not written: revision ',I2,"
                    "' transformer records hold the magnetizing admittance only')",
                    {left_out, revision});
  }
}

// ------------------------------------------------------------ areas, shunts, zones, owners

void write_areas(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  std::vector<bool> used(AREA_CAPACITY + 1, false);
  for (int i = 1; i <= BUS_COUNT(); ++i) {
    const int a = BUS[i].AREA;
    if (a >= 1 && a <= AREA_CAPACITY) used[static_cast<std::size_t>(a)] = true;
  }
  for (int a = 1; a <= AREA_CAPACITY; ++a) {
    if (!used[static_cast<std::size_t>(a)]) continue;
    const AreaRecord& r = AREA[a];
    o.record(raw::kArea, revision,
             {a, r.SWING.main > 0 ? plain(r.SWING) : 0, r.PDES * base, r.PTOL * base, r.NAME});
  }
}

void write_shunts(Out& o, int revision) {
  const double base = SYSTEM_MVA_BASE;
  for (int k = 1; k <= SHUNT_COUNT; ++k) {
    const SHUNT_REC& s = SHUNT[k];
    if (s.SHTBUS.main == 0) continue;  // deleted record
    int sets = 0;
    bool gap = false;
    for (int j = 0; j < SHUNT_SETS; ++j) {
      if (s.NB[static_cast<std::size_t>(j)] == 0) {
        gap = true;
        continue;
      }
      if (gap) {
        MSG_FORMAT_LINE("('Warning(Shunt): Data for shunt blocks at bus ',I6,' not in order')", {s.SHTBUS.main});
        break;
      }
      ++sets;
    }
    const int own = plain(s.SHTBUS);
    int remote = plain(s.CTRLBUS);
    if (s.CTRLBUS == s.SHTBUS) remote = 0;
    // The name is blank; the percentage of revision 30 is the whole.
    std::vector<rt::Value> v = {own, s.MODEINIT, s.VMAX, s.VMIN, remote, 100.0, "            ", s.BO * base};
    for (int j = 0; j < SHUNT_SETS; ++j) {
      v.push_back(s.NB[static_cast<std::size_t>(j)]);
      v.push_back(s.B[static_cast<std::size_t>(j)] * base);
    }
    o.record(raw::kShunt, revision, v, raw::FIELD_POSITION(raw::kShunt, revision, raw::shunt::BLOCKS) + 2 * sets);
  }
}

void write_zones(Out& o, int revision) {
  for (int i = 1; i <= ZONE_COUNT(); ++i) {
    const ZoneRecord& z = ZONE[i];
    const std::string name = z.NAME.trimmed();
    if (name.empty() || name == "No Name") continue;
    // The name fills its own 8 columns between the apostrophes, so that the
    // reader takes it back whole.
    o.record(raw::kZone, revision, {z.NUMBER, z.NAME});
  }
}

void write_owners(Out& o, int revision) {
  for (int i = 1; i <= OWN_COUNT(); ++i) o.record(raw::kOwner, revision, {OWN[i].NUMBER, OWN[i].NAME});
}

// Two-terminal DC links, three lines per pole, back in ohm, kV, A and MW.
// A pole whose identifier is a number keeps it as its link number (the
// reader takes the identifier from that field); others get their position.
void write_dc_links(Out& o, int revision) {
  const double s = SYSTEM_MVA_BASE;
  for (int n = 1; n <= P1.count(); ++n) {
    const DCPOLE_REC& p = P1[n];
    const double vb = p.VBASER;
    const double z = vb * vb / s;  // ohm per pu on the rectifier DC base
    int mode = p.MODE;
    if (mode == 3) mode = 1;
    if (mode == 4) mode = 2;
    // No field for a ground return: the loop's resistance (line and
    // electrodes in series) is written as the line's.
    const double rdc = DCPOLE_LOOP_RESISTANCE(p) * z;
    const double setvl = (p.MODE == 2 || p.MODE == 4) ? (vb != 0.0 ? p.ID * s * 1000.0 / vb : 0.0) : p.PD * s;
    o.record(raw::kDcLink, revision,
          {ID2_TO_INT(p.POLE.view()) > 0 ? ID2_TO_INT(p.POLE.view()) : n, mode, rdc, setvl, p.VD * vb, p.VCCMIN * vb, p.MODE >= 3 ? rdc : 0.0, p.IMARG, p.METER, p.DCVMIN,
           p.CCCITMX, p.CCCACC});
    for (int k = 0; k < 2; ++k) {
      const bool rec = k == 0;
      const double ratio = rec ? p.TRR : p.TRI;
      const double vend = rec ? p.VBASER : p.VBASEI;  // each end on its own base voltage
      const double zend = vend * vend / s;
      const double ebase = ratio != 0.0 ? vend / ratio : vend;
      const double rc = (rec ? p.RCR : p.RCI) * zend;
      const double xc = (rec ? p.XCR : p.XCI) * zend;
      o.record(raw::kDcEnd, revision,
               {plain(rec ? p.RECBUS : p.INVBUS), p.NCONV, FILE_DEGREES_VALUE(rec ? p.ALFAMAX : p.GAMAMAX),
                FILE_DEGREES_VALUE(rec ? p.ALFAMIN : p.GAMAMIN), rc, xc, ebase, ratio, inverse(rec ? p.TAPR : p.TAPI),
                inverse(rec ? p.TAPMINR : p.TAPMINI), inverse(rec ? p.TAPRMAXR : p.TAPRMAXI), rec ? p.STPR : p.STPI,
                static_cast<int>(rec ? p.ICR : p.ICI), static_cast<int>(rec ? p.IFR : p.IFI),
                static_cast<int>(rec ? p.ITR : p.ITI), rec ? p.IDR : p.IDI, rec ? p.XRCCC : p.XICCC},
               rec ? Form::First : Form::Second);
    }
  }
}

// ------------------------------------------------------------ kept equipment

void write_corrections(Out& o, int revision) {
  for (int k = 1; k <= ZTRAFOCTC.count(); ++k) {
    const ZTRAFOCTC_REC& r = ZTRAFOCTC[k];
    int points = 0;
    while (points < 11 &&
           !(r.T[static_cast<std::size_t>(points)] == 0.0 && r.F[static_cast<std::size_t>(points)] == 0.0)) {
      ++points;
    }
    std::vector<rt::Value> v = {r.NUMBER};
    for (int j = 0; j < 11; ++j) {
      v.push_back(r.T[static_cast<std::size_t>(j)]);
      v.push_back(r.F[static_cast<std::size_t>(j)]);
    }
    o.record(raw::kCorrection, revision, v,
             raw::FIELD_POSITION(raw::kCorrection, revision, raw::correction::POINTS) + 2 * points);
  }
}

// The values are given back as read, each in the type the reader takes.
void write_mtdc(Out& o, int revision) {
  for (int k = 1; k <= MTDC.count(); ++k) {
    const MTDC_REC& m = MTDC[k];
    const auto& v = m.V;
    o.record(raw::kMtdc, revision,
             {v[0], v[1], v[2], v[3], v[4], v[5], m.VCMOD, v[7]});
    const auto group = [](int first, int n, int count) { return first >= 1 ? std::min(n, count - first + 1) : 0; };
    for (int j = 0; j < group(m.FIRSTCONV, v[1], DCCONV.count()); ++j) {
      const DCCONV_REC& r = DCCONV[m.FIRSTCONV + j];
      std::vector<rt::Value> vals = {r.I[0], r.I[1]};
      for (double x : r.R) vals.push_back(x);
      vals.push_back(r.R13);
      vals.push_back(r.MARG);
      vals.push_back(r.LAST);
      o.record(raw::kMtdcConverter, revision, vals);
    }
    for (int j = 0; j < group(m.FIRSTBUS, v[2], DCBUS.count()); ++j) {
      const DCBUS_REC& r = DCBUS[m.FIRSTBUS + j];
      o.record(raw::kMtdcBus, revision,
               {r.I[0], r.I[1], r.I[2], r.I[3], r.NAME, r.I5, r.R, r.LAST});
    }
    for (int j = 0; j < group(m.FIRSTLIN, v[3], DCLIN.count()); ++j) {
      const DCLIN_REC& r = DCLIN[m.FIRSTLIN + j];
      o.record(raw::kMtdcLine, revision, {r.I[0], r.I[1], r.CKT, r.R[0], r.R[1]});
    }
  }
}

void write_multisection(Out& o, int revision) {
  for (int k = 1; k <= MSL.count(); ++k) {
    const MSL_REC& r = MSL[k];
    int n = 0;
    bool gap = false;
    // Each dummy bus after a gap is named in its own warning: the record
    // keeps the first n positions, so every one of them is out of place.
    for (int j = 0; j < 9; ++j) {
      if (r.MID[static_cast<std::size_t>(j)].main == 0) {
        gap = true;
        continue;
      }
      ++n;
      if (gap) MSG_FORMAT_LINE("('Warning(MSL): Data for MSL record ',A3,' not in order')", {r.BIDS[0]});
    }
    std::vector<rt::Value> v = {r.FROM.main, r.TO.main, r.BIDS[0], r.BIDS[1]};
    for (int j = 0; j < 9; ++j) v.push_back(r.MID[static_cast<std::size_t>(j)].main);
    for (int j = 0; j < 8; ++j) v.push_back(r.BIDS[static_cast<std::size_t>(j + 2)]);
    const int first = raw::FIELD_POSITION(raw::kMsl, revision, raw::msl::MID);
    if (revision >= 29) {
      // The dummy buses under the whole record's format: the text runs on
      // to the separator after the last one.
      o.put(raw::WRITE_FORMAT(raw::kMsl, revision),
            raw::WRITE_VALUES(raw::kMsl, revision, std::span<const rt::Value>(v), first + std::min(n, 9)));
    } else {
      // A dummy bus and its section id by turns.
      o.record(raw::kMsl, revision, v, first + 2 * std::min(n, 8));
    }
  }
}

void write_transfers(Out& o, int revision) {
  for (int k = 1; k <= IAT.count(); ++k) {
    const IAT_REC& r = IAT[k];
    o.record(raw::kTransfer, revision, {r.FROM, r.TO, r.ID, r.MW});
  }
}

// In the order the reader takes them: number, from bus, to bus, mode, nine
// reals, the bypass reactance, the share and the owner; revisions 29 and 30
// add the two series set points and the voltage reference code.
void write_facts(Out& o, int revision) {
  for (int k = 1; k <= FACTS.count(); ++k) {
    const FACTS_REC& r = FACTS[k];
    std::vector<rt::Value> v = {r.NUMBER, r.FROM.main, r.TO.main, r.MODE};
    for (double x : r.R) v.push_back(x);
    v.push_back(r.LINX);
    v.push_back(r.R10);
    v.push_back(r.LAST);
    v.push_back(r.SET1);
    v.push_back(r.SET2);
    v.push_back(r.VSREF);
    o.record(raw::kFacts, revision, v);
  }
}

// VSC DC lines as read.
void write_vsc_links(Out& o) {
  for (int k = 1; k <= VSCDC.count(); ++k) {
    for (const std::string& line : VSCDC[k].LINES) o.text_line(line);
  }
}

}  // namespace

void RAW_WRITE_CASE(int unit, int revision, int& status) {
  status = 0;
  Out o;
  o.unit = unit;
  if (revision != 26 && revision != 28 && revision != 29 && revision != 30) {
    MSG_LINE("Error(File): Unknown PSS/E raw file revision");
    status = status::READ_ERROR;
    return;
  }
  o.record(raw::kHeader, revision, {0, SYSTEM_MVA_BASE});
  // The title lines start in column 1, where the reader takes them.
  o.text_line(CASE_TITLE.view().substr(0, 60));
  o.text_line(CASE_TITLE.view().substr(60, 60));
  BUSNO_BUILD(BUS_COUNT(), status);
  if (status != 0) {
    MSG_LINE("Error(Memory): Memory allocation failure");
    return;
  }
  int counter = 99998;
  write_buses(o, revision, counter);
  o.end_line("0  / END OF BUS DATA, BEGIN LOAD DATA");
  write_loads(o, revision);
  o.end_line("0  / END OF LOAD DATA, BEGIN GENERATOR DATA");
  write_generators(o, revision);
  o.end_line("0  / END OF GENERATOR DATA, BEGIN BRANCH DATA");
  write_branches(o, revision);
  if (revision == 26) {
    o.end_line("0  / END OF BRANCH DATA, BEGIN TRANSFORMER ADJUSTMENT DATA");
    write_adjustments(o, revision);
    o.end_line("0  / END OF TRANSFORMER ADJUSTMENT DATA, BEGIN AREA DATA");
  } else {
    o.end_line("0  / END OF BRANCH DATA, BEGIN TRANSFORMER DATA");
    write_transformers(o, revision);
    o.end_line("0  / END OF TRANSFORMER DATA, BEGIN AREA DATA");
  }
  write_areas(o, revision);
  o.end_line("0  / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA");
  write_dc_links(o, revision);
  if (revision >= 29) {
    o.end_line("0  / END OF TWO-TERMINAL DC DATA, BEGIN VSC DATA");
    write_vsc_links(o);
    o.end_line("0  / END OF VSC DATA, BEGIN SWITCHED SHUNT DATA");
  } else {
    o.end_line("0  / END OF TWO-TERMINAL DC DATA, BEGIN SWITCHED SHUNT DATA");
    // These revisions have no VSC section: the lines kept from a later
    // revision's file are not in this one, and the user is told so.
    if (VSCDC.count() > 0) {
      MSG_FORMAT_LINE("('Warning(File): ',I4,' VSC DC lines not written: revision ',I2,' files have no VSC data')",
                      {VSCDC.count(), revision});
    }
  }
  write_shunts(o, revision);
  o.end_line("0 / END OF SWITCHED SHUNT DATA, BEGIN IMPEDANCE CORRECTION DATA");
  write_corrections(o, revision);
  o.end_line("0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA");
  write_mtdc(o, revision);
  o.end_line("0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA");
  write_multisection(o, revision);
  o.end_line("0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA");
  write_zones(o, revision);
  o.end_line("0 / END OF ZONE DATA, BEGIN INTER-AREA TRANSFER DATA");
  write_transfers(o, revision);
  o.end_line("0 / END OF INTER-AREA TRANSFER DATA, BEGIN OWNER DATA");
  write_owners(o, revision);
  o.end_line("0 / END OF OWNER DATA, BEGIN FACTS CONTROL DEVICE DATA");
  write_facts(o, revision);
  o.end_line("0 / END OF FACTS CONTROL DEVICE DATA");
  BUSNO_FREE(status);
  if (status == 0 && o.failed) status = rt::IOSTAT_IO_ERROR;
}

}  // namespace kelvora
