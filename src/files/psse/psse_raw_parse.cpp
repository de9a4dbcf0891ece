// Parsing pass of the PSS/E raw reader: every line of the file is read and
// every record parsed into the records of psse_raw_internal.h. Nothing of
// the case in memory is touched here.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/messages.h"
#include "files/psse/psse_raw.h"
#include "files/psse/psse_raw_internal.h"
#include "files/psse/psse_raw_layout.h"
#include "files/psse/psse_raw_parse.h"
#include "platform/rt/rt.h"

namespace kelvora::raw {

namespace {

using rt::Target;

// Takes its targets in file order with no layout. The two end-of-section tests use it to look at
// the first field of a line before the record as a whole is parsed.
int list_read(const std::string& text, std::initializer_list<Target> targets) {
  return rt::LIST_READ_FINITE(text, std::span<const Target>(targets.begin(), targets.size()));
}

// One record read by its layout: the targets are given in key order.
int read_record(const std::string& text, Layout layout, int revision, std::initializer_list<Target> by_key,
                int count = -1) {
  // A NaN or an infinity in a record is refused as any unreadable value is.
  return rt::LIST_READ_FINITE(text, READ_TARGETS(layout, revision, by_key, count));
}

// A short record leaves the later fields at their defaults.
bool accepted(int ios) { return ios == rt::IOSTAT_OK || ios == rt::IOSTAT_END; }

// Only blanks are skipped, not tabs. A text of nothing but blanks gives an empty string, so
// callers check the size before they index the result.
std::string left_justified(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Lets padding follow the last field directly. In corrections() trailing blanks would otherwise
// use up the 256 columns that are kept and push the padding out.
std::string without_trailing_blanks(const std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

}  // namespace

// The counter is the 1-based number of the line last handed out, and it moves even at the end:
// with 10 lines the eleventh call sets it to 11 and leaves the caller's line untouched. An error
// at the end of the file is thus reported one past the last line.
bool Reader::next(std::string& line) {
  ++counter;
  if (counter > static_cast<int>(lines.size())) return false;
  line = lines[static_cast<std::size_t>(counter - 1)];
  return true;
}

// Returns false so that callers can write "return error();". It reports the counter as it stands,
// so in a record of several lines the message names the line that failed, not the first one; call
// it before another line is read.
bool Reader::error() {
  MSG_WRITE_READ_ERROR(counter);
  status = status::READ_ERROR;
  return false;
}

// The first field as text, left-justified: the end record is "0".
bool Reader::first_text(const std::string& line, bool& end) {
  FText<19> f;
  if (list_read(line, {Target::of(f)}) != rt::IOSTAT_OK) return false;
  const std::string t = left_justified(f.view());
  // A 0 ends the section only when it stands alone or a blank follows: "0" ends it, while "0123"
  // has a 1 in second place and goes on to be parsed as a record.
  end = t.size() >= 1 && t[0] == '0' && (t.size() == 1 || t[1] == ' ');
  return true;
}

// Tests the value, so "0" and "000" both end the section. Any status but IOSTAT_OK is refused,
// which makes a line without a readable integer an error rather than an end.
bool Reader::first_int(const std::string& line, bool& end) {
  std::int32_t n = 0;
  if (list_read(line, {Target::of(n)}) != rt::IOSTAT_OK) return false;
  end = n == 0;
  return true;
}

// Later sections of the file may be missing: an end of file, a blank line
// or the "Q" line of newer files ends them quietly, and every later section
// meets the same end at once.
bool Reader::quiet_end(const std::string& line) {
  if (is_blank(line)) return true;
  const std::string t = left_justified(line);
  // The letter must stand alone or be followed by a blank or a comma, so that a first field which
  // merely begins with Q does not end the file.
  return !t.empty() && (t[0] == 'Q' || t[0] == 'q') && (t.size() == 1 || t[1] == ' ' || t[1] == ',');
}

// Hands the first line of each record to the callback, which may call next() for continuation
// lines and must leave the counter on the record's last line. The callback returns false only
// after error() has set the status, and that stops the whole read. On the end record the counter
// rests on it, so the following section starts with the line after.
template <class Record>
bool Reader::section(EndBy end_by, bool may_be_missing, Record&& record, bool blank_ends_section) {
  std::string line;
  for (;;) {
    if (!next(line)) return may_be_missing ? finish_quietly() : error();
    // Where a blank line is the section's own end, the sections after it
    // are read as usual.
    if (blank_ends_section && is_blank(line)) return true;
    // Must come before the first field is read: in a section ended by a number, a blank or Q line
    // holds no integer and would come out as a read error.
    if (may_be_missing && quiet_end(line)) return finish_quietly();
    bool end = false;
    if (!(end_by == EndBy::text ? first_text(line, end) : first_int(line, end))) return error();
    if (end) return true;
    if (!record(line)) return false;
  }
}

// ------------------------------------------------------------ sections

bool Reader::header() {
  std::string line;
  std::int32_t ic = 0;
  double base = 100.0;
  // A header line that cannot be read ends the read without a line message.
  const auto fail = [this] {
    status = status::READ_ERROR;
    return false;
  };
  // Only a positive status fails. A short line gives the end status, which is negative, so a
  // header with just the change code passes and the base stays at 100. The change code is read to
  // reach the base and is then dropped.
  if (!next(line) || read_record(line, kHeader, c.revision, {Target::of(ic), Target::of(base)}) > 0) return fail();
  // Has to be set before the generators and transformers are read, since both take it as the
  // default for their own MVA bases.
  c.base = base == 0.0 ? 100.0 : base;
  std::string l2, l3;
  if (!next(l2) || !next(l3)) return fail();
  // Pads a short line as well as cutting a long one, so the title has 120 characters and its
  // second line begins at column 61 whatever the length of the first.
  l2.resize(60, ' ');
  l3.resize(60, ' ');
  c.title = (l2.substr(0, 60) + l3.substr(0, 60));
  return true;
}

bool Reader::buses() {
  return section(EndBy::number, false, [&](const std::string& line) {
    Bus b;
    b.line = counter;
    if (!accepted(read_record(line, kBus, c.revision,
                              {Target::of(b.number), Target::of(b.name), Target::of(b.kv), Target::of(b.type),
                                   Target::of(b.g), Target::of(b.b), Target::of(b.area), Target::of(b.zone),
                                   Target::of(b.v), Target::of(b.angle), Target::of(b.owner)}))) {
      return error();
    }
    // Kept in file order. resolve_parsed() returns the first match, so of two buses with the same
    // name and voltage the earlier one is found.
    c.buses.push_back(b);
    return true;
  });
}

bool Reader::loads() {
  // The end is tested as text because a first field that is not a number would be refused by the
  // integer test before the record was parsed.
  return section(EndBy::text, false, [&](const std::string& line) {
    Load l;
    l.line = counter;
    if (!accepted(read_record(line, kLoad, c.revision,
                              {Target::of(l.bus), Target::of(l.id), Target::of(l.status), Target::of(l.area),
                                   Target::of(l.zone), Target::of(l.pp), Target::of(l.qp), Target::of(l.pi),
                                   Target::of(l.qi), Target::of(l.pz), Target::of(l.qz), Target::of(l.owner)}))) {
      return error();
    }
    c.loads.push_back(l);
    return true;
  });
}

bool Reader::generators() {
  return section(EndBy::text, false, [&](const std::string& line) {
    Gen g;
    g.line = counter;
    // Set before the read, because a record that stops short leaves its later targets alone: with
    // a system base of 100, a line that ends after PG keeps a machine base of 100.
    g.mbase = c.base;
    if (!accepted(read_record(line, kGen, c.revision,
                              {Target::of(g.bus),   Target::of(g.id),    Target::of(g.pg),
                                   Target::of(g.qg),    Target::of(g.qmax),  Target::of(g.qmin),
                                   Target::of(g.vs),    Target::of(g.regulated), Target::of(g.mbase),
                                   Target::of(g.r),     Target::of(g.x),     Target::of(g.rt),
                                   Target::of(g.xt),    Target::of(g.gtap),  Target::of(g.status),
                                   Target::of(g.share), Target::of(g.pmax),  Target::of(g.pmin),
                                   Target::of(g.owner), Target::of(g.fraction)}))) {
      return error();
    }
    c.gens.push_back(g);
    return true;
  });
}

bool Reader::branches() {
  return section(EndBy::text, false, [&](const std::string& line) {
    Branch r;
    r.line = counter;
    // The targets stop at the owner. FRACTION is the last key and is written but not read, so it
    // needs none. The list is matched to the enum by position, so a key added in the middle needs
    // its target at the same place here.
    const int ios = read_record(
        line, kBranch, c.revision,
        {Target::of(r.from), Target::of(r.to), Target::of(r.ckt), Target::of(r.r), Target::of(r.x), Target::of(r.b),
         Target::of(r.rate[0]), Target::of(r.rate[1]), Target::of(r.rate[2]), Target::of(r.ratio), Target::of(r.angle),
         Target::of(r.gi), Target::of(r.bi), Target::of(r.gj), Target::of(r.bj), Target::of(r.status),
         Target::of(r.length), Target::of(r.owner)});
    if (!accepted(ios)) return error();
    c.branches.push_back(r);
    return true;
  });
}

bool Reader::adjustments() {
  return section(EndBy::text, false, [&](const std::string& line) {
    Adjust a;
    a.line = counter;
    // Eleven targets for thirteen keys: the last two, CR and CX, are written and not read.
    if (!accepted(read_record(line, kAdjust, c.revision,
                              {Target::of(a.from), Target::of(a.to), Target::of(a.ckt), Target::of(a.controlled),
                               Target::of(a.rma), Target::of(a.rmi), Target::of(a.vma), Target::of(a.vmi),
                               Target::of(a.step), Target::of(a.table), Target::of(a.flag)}))) {
      return error();
    }
    c.adjusts.push_back(a);
    return true;
  });
}

// Takes the next line itself, so calls must be made in the order of the windings in the file. When
// full is false the read stops after six fields: code, limits and positions stay as set by hand
// below, and controlled, table, cr and cx stay as the caller's Winding had them.
bool Reader::winding_line(Winding& w, bool full) {
  std::string line;
  if (!next(line)) return error();
  if (!full) {
    // Revision 28 windings 2 and 3: ratio, voltage, angle and ratings only.
    w.code = 0;
    w.rma = w.rmi = w.vma = w.vmi = 1.0;
    w.positions = 0;
  }
  const int ios = read_record(line, kWinding, c.revision,
                              {Target::of(w.windv), Target::of(w.nomv), Target::of(w.angle), Target::of(w.rate[0]),
                               Target::of(w.rate[1]), Target::of(w.rate[2]), Target::of(w.code),
                               Target::of(w.controlled), Target::of(w.rma), Target::of(w.rmi), Target::of(w.vma),
                               Target::of(w.vmi), Target::of(w.positions), Target::of(w.table), Target::of(w.cr),
                               Target::of(w.cx)},
                              full ? -1 : winding::RATINGS_ONLY);
  // error() runs only when the status is refused, and its false then becomes the result.
  return accepted(ios) || error();
}

bool Reader::transformers() {
  return section(EndBy::text, false, [&](const std::string& line) {
    Trafo t;
    // Must be taken before the continuation lines are read, as each of them moves the counter on.
    t.line = counter;
    if (!accepted(read_record(line, kTrafo, c.revision,
                              {Target::of(t.bus[0]), Target::of(t.bus[1]), Target::of(t.bus[2]), Target::of(t.ckt),
                               Target::of(t.cw), Target::of(t.cz), Target::of(t.cm), Target::of(t.mag1),
                               Target::of(t.mag2), Target::of(t.metered), Target::of(t.name), Target::of(t.status),
                               Target::of(t.owner), Target::of(t.fraction)}))) {
      return error();
    }
    // Decides the shape of the rest of the record, so it must be known before the next line is
    // read: a nonzero third bus means five lines in all and eleven impedance fields, zero means
    // four lines and three fields. The third bus may be given by name, so the buses must already
    // be parsed.
    t.three = resolve_parsed(t.bus[2]) != 0;
    std::string l2;
    if (!next(l2)) return error();
    // Defaults for a short impedance line, and for the pairs that a two-winding transformer does
    // not give.
    t.sbase[0] = t.sbase[1] = t.sbase[2] = c.base;
    const int ios = read_record(l2, kImpedance, c.revision,
                                {Target::of(t.r[0]), Target::of(t.x[0]), Target::of(t.sbase[0]), Target::of(t.r[1]),
                                 Target::of(t.x[1]), Target::of(t.sbase[1]), Target::of(t.r[2]), Target::of(t.x[2]),
                                 Target::of(t.sbase[2]), Target::of(t.star_v), Target::of(t.star_angle)},
                                t.three ? -1 : impedance::TWO_WINDING);
    if (!accepted(ios)) return error();
    if (!winding_line(t.w[0], true)) return false;
    if (t.three) {
      // Revision 28 gives windings 2 and 3 only the six fields up to the ratings; revisions 29 and
      // 30 give them the full line that winding 1 has. The || keeps the two lines in file order
      // and stops at the first failure.
      if (!winding_line(t.w[1], c.revision != 28) || !winding_line(t.w[2], c.revision != 28)) return false;
    } else {
      std::string l4;
      if (!next(l4)) return error();
      // Two targets are enough because the count limits the read to the first two fields; the rest
      // of the second winding keeps its defaults.
      if (!accepted(read_record(l4, kWinding, c.revision, {Target::of(t.w[1].windv), Target::of(t.w[1].nomv)},
                                winding::RATIO_ONLY))) {
        return error();
      }
    }
    c.trafos.push_back(t);
    return true;
  });
}

bool Reader::areas() {
  return section(EndBy::number, false, [&](const std::string& line) {
    Area a;
    // Unlike most sections before it, this one compares with IOSTAT_OK directly, so an area record
    // with fewer than its five fields is an error.
    if (read_record(line, kArea, c.revision,
                    {Target::of(a.number), Target::of(a.swing), Target::of(a.pdes), Target::of(a.ptol),
                     Target::of(a.name)}) != rt::IOSTAT_OK) {
      return error();
    }
    c.areas.push_back(a);
    return true;
  });
}

// VSC DC lines: three lines each, kept as read. The first field is the
// line's name in quotes, so the end record is recognised as text.
bool Reader::vsc_links() {
  return section(EndBy::text, false, [&](const std::string& line) {
    VSCDC_REC r;
    r.LINES[0] = line;
    // No field of the three lines is checked beyond the end test on the first, but a file that
    // stops inside the group is still an error.
    if (!next(r.LINES[1]) || !next(r.LINES[2])) return error();
    c.vsc_links.push_back(std::move(r));
    return true;
  });
}

bool Reader::dc_links() {
  return section(EndBy::number, false, [&](const std::string& line) {
    DcLink d;
    d.line = counter;
    if (!accepted(read_record(line, kDcLink, c.revision,
                              {Target::of(d.number), Target::of(d.mode), Target::of(d.rdc), Target::of(d.setvl),
                                   Target::of(d.vschd), Target::of(d.vcmod), Target::of(d.rcomp), Target::of(d.delti),
                                   Target::of(d.meter), Target::of(d.dcvmin), Target::of(d.cccitmx),
                                   Target::of(d.cccacc)}))) {
      return error();
    }
    // Each end has a line of its own after the first, in the order of the array. One layout serves
    // them all here, because the second form of the record concerns the writer only.
    for (DcEnd& e : d.end) {
      std::string l;
      if (!next(l)) return error();
      if (!accepted(read_record(l, kDcEnd, c.revision,
                                {Target::of(e.bus), Target::of(e.bridges), Target::of(e.angle_max),
                                  Target::of(e.angle_min), Target::of(e.rc), Target::of(e.xc), Target::of(e.ebase),
                                  Target::of(e.ratio), Target::of(e.tap), Target::of(e.tap_max),
                                  Target::of(e.tap_min), Target::of(e.step), Target::of(e.r13), Target::of(e.bus14),
                                  Target::of(e.bus15), Target::of(e.id), Target::of(e.xcap)}))) {
        return error();
      }
    }
    c.dc_links.push_back(d);
    return true;
  });
}

bool Reader::switched_shunts() {
  return section(EndBy::text, false, [&](const std::string& line) {
    Shunt s;
    s.line = counter;
    // The whole line: a record with eight blocks, a name and a remote bus
    // runs past 132 columns, and a cut there would split a number.
    std::string padded = without_trailing_blanks(line);
    // Each round adds a step count and an admittance, sixteen values in all. The parse below
    // demands every field, so a record with two blocks gets its six missing pairs from here and
    // the last two rounds are left unread.
    for (int k = 0; k < 8; ++k) padded += " 0 0.";
    // The layout of a revision, as the reader takes it.
    const auto parse = [&](int revision) {
      // A failed attempt may already have filled some fields, so each one starts from a fresh
      // record, and the line number has to be set again.
      s = Shunt{};
      s.line = counter;
      double unused_percentage = 0.0;
      FText<12> unused_name;
      // In key order, with a place for the percentage and the name even in revisions that lack
      // them; READ_TARGETS picks by key, and leaving one out would shift the targets after it.
      // Neither value is kept.
      std::vector<Target> t = {Target::of(s.bus),   Target::of(s.mode),       Target::of(s.vhigh),
                               Target::of(s.vlow),  Target::of(s.controlled), Target::of(unused_percentage),
                               Target::of(unused_name), Target::of(s.binit)};
      for (int k = 0; k < 8; ++k) {
        t.push_back(Target::of(s.steps[k]));
        t.push_back(Target::of(s.bstep[k]));
      }
      return rt::LIST_READ_FINITE(padded, READ_TARGETS(kShunt, revision, t)) == rt::IOSTAT_OK;
    };
    // Revision 29 files are written both without and with the participation
    // percentage of revision 30 before the name: the layout of the revision
    // is tried first, then the other one.
    bool parsed = false;
    if (c.revision == 29) {
      // The wrong layout shows itself by a type clash. With "100.0,'CAP 1',50.0" after the remote
      // bus, revision 29 takes 100.0 as the name and then meets 'CAP 1' where the real BINIT
      // belongs, which fails; revision 30 reads it. Without the percentage, revision 30 fails on
      // the name in turn.
      parsed = parse(29) || parse(30);
    } else if (c.revision == 30) {
      parsed = parse(30) || parse(29);
    } else {
      parsed = parse(c.revision);
    }
    if (!parsed) return error();
    c.shunts.push_back(s);
    return true;
  });
}

// Shared by zones and owners, whose records are alike; the caller must pair the layout with the
// list it fills. Both the number and the name are required.
bool Reader::named(Layout layout, std::vector<Named>& out) {
  return section(EndBy::number, true, [&](const std::string& line) {
    Named n;
    if (read_record(line, layout, c.revision, {Target::of(n.number), Target::of(n.name)}) != rt::IOSTAT_OK) {
      return error();
    }
    out.push_back(n);
    return true;
  });
}

// ------------------------------------------------------------ kept sections

// Strict records: every field must be given.
static bool strict(int ios) { return ios == rt::IOSTAT_OK; }


bool Reader::corrections() {
  return section(EndBy::number, true, [&](const std::string& line) {
    // Pairs left out read as zeros; the record still needs two pairs.
    std::string padded = without_trailing_blanks(line);
    // Eighteen zeros make nine pairs, and the read wants eleven, or 22 values. A record with three
    // pairs has 6 + 18 = 24 and passes; one with a single pair has 2 + 18 = 20 and is refused as
    // short.
    for (int k = 0; k < 18; ++k) padded += " 0.";
    // The padding takes 54 columns, so it survives whole only for a record of up to 202; a longer
    // one must bring more of its values itself.
    if (padded.size() > 256) padded.resize(256);
    ZTRAFOCTC_REC r;
    std::vector<Target> t = {Target::of(r.NUMBER)};
    for (int k = 0; k < 11; ++k) {
      t.push_back(Target::of(r.T[static_cast<std::size_t>(k)]));
      t.push_back(Target::of(r.F[static_cast<std::size_t>(k)]));
    }
    if (!strict(rt::LIST_READ_FINITE(padded, READ_TARGETS(kCorrection, c.revision, t)))) return error();
    c.corrections.push_back(r);
    return true;
  });
}

// A 0 or an empty line ends the multi-terminal DC section.
bool Reader::mtdc() {
  return section(EndBy::number, true, [&](const std::string& line) {
    Mtdc m;
    auto& v = m.system.V;
    // The mode-switch voltage (seventh field) is a real in kV.
    if (!strict(read_record(line, kMtdc, c.revision,
                            {Target::of(v[0]), Target::of(v[1]), Target::of(v[2]), Target::of(v[3]),
                             Target::of(v[4]), Target::of(v[5]), Target::of(m.system.VCMOD), Target::of(v[7])}))) {
      return error();
    }
    // A zero or negative count reads no lines. The groups follow one another with no end record
    // between them: counts of 3, 4 and 5 mean three converter lines, four bus lines and five DC
    // line records, twelve in all.
    for (int k = 0; k < std::max(v[1], 0); ++k) {
      std::string l;
      DCCONV_REC r;
      // Bus, bridges, eleven reals to the set point, participation factor,
      // current margin, converter code.
      std::vector<Target> t = {Target::of(r.I[0]), Target::of(r.I[1])};
      // The array must have eleven entries for the next target to land on SHARE: keys 0 and 1 come
      // first, the reals take 2 to 12, and R13 takes 13.
      for (double& x : r.R) t.push_back(Target::of(x));
      t.push_back(Target::of(r.R13));
      t.push_back(Target::of(r.MARG));
      t.push_back(Target::of(r.LAST));
      if (!next(l) || !strict(rt::LIST_READ_FINITE(l, READ_TARGETS(kMtdcConverter, c.revision, t)))) return error();
      m.converters.push_back(r);
    }
    for (int k = 0; k < std::max(v[2], 0); ++k) {
      std::string l;
      DCBUS_REC r;
      if (!next(l) || !strict(read_record(l, kMtdcBus, c.revision,
                                          {Target::of(r.I[0]), Target::of(r.I[1]), Target::of(r.I[2]),
                                           Target::of(r.I[3]), Target::of(r.NAME), Target::of(r.I5), Target::of(r.R),
                                           Target::of(r.LAST)}))) {
        return error();
      }
      m.buses.push_back(r);
    }
    for (int k = 0; k < std::max(v[3], 0); ++k) {
      std::string l;
      DCLIN_REC r;
      if (!next(l) || !strict(read_record(l, kMtdcLine, c.revision,
                                          {Target::of(r.I[0]), Target::of(r.I[1]), Target::of(r.CKT),
                                           Target::of(r.R[0]), Target::of(r.R[1])}))) {
        return error();
      }
      m.lines.push_back(r);
    }
    // Reached only when every counted line was read, so a system is never stored half filled.
    c.mtdc.push_back(m);
    return true;
  }, true);
}

bool Reader::multisection() {
  return section(EndBy::text, true, [&](const std::string& line) {
    // Entries left out read as bus 0 with id "0".
    std::string padded = without_trailing_blanks(line);
    // Ten rounds give twenty values. The layout has 21 keys, two of them the from and to bus, so
    // at most nineteen are wanted after those and the padding is enough even when nothing else is
    // given.
    for (int k = 0; k < 10; ++k) padded += ",0,'0'";
    Msl m;
    auto& ids = m.rec.BIDS;
    // From bus, to bus, grouping id and up to nine dummy buses; before
    // revision 29 a second id and an id per dummy bus.
    std::vector<Target> t = {Target::of(m.from), Target::of(m.to), Target::of(ids[0]), Target::of(ids[1])};
    for (int k = 0; k < 9; ++k) t.push_back(Target::of(m.mid[k]));
    // Key order again, with the dummy buses before the section ids; READ_TARGETS arranges them as
    // the file has them. ID and ID2 took the first two places of ids, so these eight fill ids[2]
    // to ids[9].
    for (int k = 0; k < 8; ++k) t.push_back(Target::of(ids[static_cast<std::size_t>(k + 2)]));
    if (!accepted(rt::LIST_READ_FINITE(padded, READ_TARGETS(kMsl, c.revision, t)))) return error();
    c.msl.push_back(m);
    return true;
  });
}

bool Reader::transfers() {
  return section(EndBy::number, true, [&](const std::string& line) {
    IAT_REC r;
    // Each of the four fields must be present, since a short record is not accepted here.
    if (!strict(read_record(line, kTransfer, c.revision,
                            {Target::of(r.FROM), Target::of(r.TO), Target::of(r.ID), Target::of(r.MW)}))) {
      return error();
    }
    c.transfers.push_back(r);
    return true;
  });
}

bool Reader::facts() {
  return section(EndBy::number, true, [&](const std::string& line) {
    Facts f;
    // The fields of every revision are required (the reactance LINX is a
    // real); the set points and voltage reference of revisions 29 and 30
    // are taken from a file of any revision when they follow.
    std::vector<Target> t = {Target::of(f.rec.NUMBER), Target::of(f.from), Target::of(f.to), Target::of(f.rec.MODE)};
    for (double& x : f.rec.R) t.push_back(Target::of(x));
    t.push_back(Target::of(f.rec.LINX));
    t.push_back(Target::of(f.rec.R10));
    t.push_back(Target::of(f.rec.LAST));
    t.push_back(Target::of(f.rec.SET1));
    t.push_back(Target::of(f.rec.SET2));
    t.push_back(Target::of(f.rec.VSREF));
    // The line is read twice. This pass covers the sixteen fields up to the owner and refuses a
    // record with fewer. The next reads them again with the three after them and accepts a short
    // record, so 16 values pass, 17 also set SET1, and 15 fail. Revision 30 is fixed in both
    // because its layout has all the fields.
    if (!strict(rt::LIST_READ_FINITE(line, READ_TARGETS(kFacts, 30, t, facts::COMMON)))) return error();
    if (!accepted(rt::LIST_READ_FINITE(line, READ_TARGETS(kFacts, 30, t)))) return error();
    c.facts.push_back(f);
    return true;
  });
}

// Returns true because the section itself succeeded; the flag is what tells parse_all() to read no
// further.
bool Reader::finish_quietly() {
  done = true;
  return true;
}

// Gives the bus number, negative when the field carries a leading minus, and 0 for an empty field
// or digits that cannot be read as an integer. For a name the result is whatever by_name finds,
// with the sign put back.
int resolve_bus_field(const FText<19>& field, const std::function<int(std::string_view name, double kv)>& by_name) {
  const std::string t = left_justified(field.view());
  if (t.empty()) return 0;
  // Digits, minus signs and blanks alone mean a number, so "-1234" is read directly as -1234. A
  // name made up only of digits is therefore taken as a number too.
  if (t.find_first_not_of("01234567890- ") == std::string::npos) {
    std::int32_t n = 0;
    const Target target[] = {Target::of(n)};
    return rt::LIST_READ(t, target) == rt::IOSTAT_OK ? n : 0;
  }
  bool negate = false;
  std::string rest = t;
  if (rest[0] == '-') {
    negate = true;
    rest.erase(0, 1);
  }
  // Fixed columns: twelve for the name, six for the voltage, which with a sign fill the 19
  // characters of the field. "NORTH" padded to twelve and followed by "230.0" gives that name and
  // 230 kV. The padding also keeps substr(12, 6) within the string when the name is short.
  rest.resize(18, ' ');
  double kv = 0.0;
  const Target target[] = {Target::of(kv)};
  // Blank voltage columns give the end status, not a positive one, and leave 0; an unreadable
  // voltage is put back to 0 as well. by_name is thus told that no voltage was given.
  if (rt::LIST_READ(rest.substr(12, 6), target) > 0) kv = 0.0;
  const int number = by_name(std::string_view(rest).substr(0, 12), kv);
  return negate ? -number : number;
}

// Searches the buses parsed so far, so it is of use only after buses(). A voltage of 0 matches on
// the name alone; otherwise 0.001 kV of difference is allowed, so 230.0 finds a bus at 230.0004.
// No match gives 0.
int Reader::resolve_parsed(const FText<19>& field) const {
  return resolve_bus_field(field, [this](std::string_view name_text, double kv) {
    const FText<12> name(name_text);
    for (const Bus& b : c.buses) {
      if (b.name == name && (kv == 0.0 || std::abs(b.kv - kv) <= 0.001)) return b.number;
    }
    return 0;
  });
}

// Sections carry no names in the file and are known by their order alone, so these calls must
// follow it exactly. Those up to the switched shunts are required and never set done; a failure in
// any of them ends the parse.
bool Reader::parse_all() {
  if (!header() || !buses() || !loads() || !generators() || !branches()) return false;
  if (c.revision == 26) {
    if (!adjustments()) return false;
  } else {
    if (!transformers()) return false;
  }
  if (!areas() || !dc_links()) return false;
  // Called for revisions 29 and 30 only: in an older file this call would swallow the switched
  // shunt records as VSC lines.
  if (c.revision >= 29 && !vsc_links()) return false;
  if (!switched_shunts()) return false;
  // Impedance correction, multi-terminal DC, multi-section lines, zones,
  // transfers, owners, FACTS; the file may stop before any of them.
  if (!done && !corrections()) return false;
  // Without the test of done, a section called after a Q or blank line had ended the file would go
  // on to read whatever lines come after it.
  if (!done && !mtdc()) return false;
  if (!done && !multisection()) return false;
  if (!done && !named(kZone, c.zones)) return false;
  if (!done && !transfers()) return false;
  if (!done && !named(kOwner, c.owners)) return false;
  if (!done && !facts()) return false;
  return true;
}

}  // namespace kelvora::raw
