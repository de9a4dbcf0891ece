// Reader and writer of the events file.

#include "files/evt/evt_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/work_file.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/run/tdsrun.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"

namespace kelvora {

namespace {

// How the writer shows a blank bus name, which a list read would skip.
constexpr std::string_view kBlankName = "xxxxxxxxxx  ";
constexpr int kLineLength = 128;

// The value as the column reader gets it back from an eight-column field.
double read8(const std::string& s) {
  double x = 0.0;
  const rt::Target t[] = {rt::Target::of(x)};
  return rt::FORMAT_READ(s, "(F8.3)", t) == rt::IOSTAT_OK ? x : std::numeric_limits<double>::quiet_NaN();
}

// (F8.3), or the value in full when it does not fit the field (the reader
// takes the line free format then). A value that three decimals do not hold
// (a 1e-4 fault reactance, a clearing time of five cycles) keeps as many
// digits as the eight columns take, with an explicit point or an exponent
// the column reader reads, so that saving does not round it to 0.000 or 0.083.
std::string real8(double v) {
  std::string s = rt::FMT("(F8.3)", {v});
  if (s.find('*') != std::string::npos) return rt::FMT("(ES15.8)", {v});
  double err = std::abs(read8(s) - v);
  // Down to the smallest impedance an event takes, 0.000 is what the reader
  // makes of it again.
  if (!(err > 0.0) || std::abs(v) <= EVENT_MIN_IMPEDANCE) return s;
  for (const char* f : {"(F8.4)", "(F8.5)", "(F8.6)", "(F8.7)", "(ES8.2)", "(ES8.1)"}) {
    std::string t = rt::FMT(f, {v});
    if (t.size() != 8 || t.find('*') != std::string::npos) continue;
    const double e = std::abs(read8(t) - v);
    if (e < err) {
      s = std::move(t);
      err = e;
      if (err == 0.0) break;
    }
  }
  return s;
}

std::string name12(const FText<12>& n) { return n.blank() ? std::string(kBlankName) : n.str(); }

// True when the line has the writer's columns, so that it can be read by
// column: a blank circuit (columns 26-27) would otherwise shift every later
// field of a free-format read.
bool writer_layout(std::string_view line) {
  return line.size() >= 95 && line[54] == ' ' && line[55] == '\'' && line[68] == '\'' && line[70] == '\'' &&
         line[83] == '\'' && line.substr(93, 2) == " /";
}

// The event line as the writer lays it out: type, buses, circuit, V1, V2,
// time, the two names between apostrophes, V3. A value written in full
// moves the columns, and the reader then takes the line free-format, where
// a name's own apostrophes must be doubled and a blank circuit would be no
// item at all: such a line puts the circuit between apostrophes too.
std::string event_line(const TDSCTG_REC& c, int k) {
  auto laid_out = [&](bool doubled) {
    auto name = [doubled](const FText<12>& n) {
      return doubled ? STR_QUOTED(name12(n)) : "'" + name12(n) + "'";
    };
    std::string s = rt::FMT("(I4)", {c.EVENTTYPE[k]});
    s += ' ';
    s += EXTNUM_TO_TEXT(c.B1[k]).view();
    s += ' ';
    s += EXTNUM_TO_TEXT(c.B2[k]).view();
    s += ' ';
    s += doubled ? STR_QUOTED(c.CRCID[k].view()) : c.CRCID[k].str();
    s += ' ' + real8(c.V1[k]);
    s += ' ' + real8(c.V2[k]);
    s += ' ' + real8(c.TIME[k]);
    s += ' ' + name(c.B1NAME[k]);
    s += ' ' + name(c.B2NAME[k]);
    s += ' ' + real8(c.V3[k]);
    s += " /";
    return s;
  };
  std::string s = laid_out(false);
  if (!writer_layout(s)) s = laid_out(true);
  return s;
}

struct EventFields {
  std::int32_t type = 0;
  std::string b1, b2, ckt;
  double v1 = 0.0, v2 = 0.0, time = 0.0, v3 = 0.0;
  FText<12> name1, name2;
};

bool read_event(std::string_view line, EventFields& f) {
  if (writer_layout(line)) {
    const rt::Target t[] = {rt::Target::of(f.type),  rt::Target::text(f.b1, 9), rt::Target::text(f.b2, 9),
                            rt::Target::text(f.ckt, 2), rt::Target::of(f.v1),   rt::Target::of(f.v2),
                            rt::Target::of(f.time),  rt::Target::of(f.name1),  rt::Target::of(f.name2),
                            rt::Target::of(f.v3)};
    return rt::FORMAT_READ_FINITE(line, "(I4,2(1X,A9),1X,A2,3(1X,F8.3),2(2X,A12,1X),1X,F8.3)", t) == rt::IOSTAT_OK;
  }
  f.ckt = "0 ";
  const rt::Target t[] = {rt::Target::of(f.type),  rt::Target::text(f.b1, 9), rt::Target::text(f.b2, 9),
                          rt::Target::text(f.ckt, 2), rt::Target::of(f.v1),   rt::Target::of(f.v2),
                          rt::Target::of(f.time),  rt::Target::of(f.name1),  rt::Target::of(f.name2),
                          rt::Target::of(f.v3)};
  return rt::LIST_READ_FINITE(line, t) == rt::IOSTAT_OK;
}

}  // namespace

void TDS_EVENTS_WRITE(int unit) {
  // A simulation time its field would cut or could not hold (100000 s and
  // more) is written in full, which the reader takes free-format.
  const std::string head = rt::FMT_EXACT("(F9.3,A2)", {TDS_TOTAL_TIME, " /"});
  if (rt::UNIT_WRITE_LINE(unit, head) != rt::IOSTAT_OK) {
    MSG_LINE("Error(Event): Could not write events data file.");
    return;
  }
  for (int i = 1; i <= TDSCTG_COUNT(); ++i) {
    const TDSCTG_REC& c = TDSCTG[i];
    // An inactive contingency is numbered 0, so that it stays inactive.
    const int number = c.ACTIVE != 0 ? i : 0;
    // Five blanks and the name in 30 columns between apostrophes; a name with
    // apostrophes takes the columns its doubled ones need.
    const std::string text = std::string(6, ' ') + STR_QUOTED(c.NAME.view()) + " /";
    if (rt::UNIT_WRITE_LINE(unit, rt::FMT("(I4)", {number}) + text) != rt::IOSTAT_OK) {
      continue;
    }
    for (int k = 0; k < std::min(c.NEV, TDSCTG_EVENTS); ++k) rt::UNIT_WRITE_LINE(unit, event_line(c, k));
    rt::UNIT_WRITE_LINE(unit, " -99 /");
  }
  rt::UNIT_WRITE_LINE(unit, " -999 /");
}

void TDS_EVENTS_READ(int unit, int& status) {
  status = 0;
  // A refused file leaves the contingencies loaded before it.
  struct Kept {
    decltype(TDSCTG) table;
    int count = 0, current = 0;
    double time = 0.0;
  };
  auto kept = std::make_unique<Kept>();
  kept->table = TDSCTG;
  kept->count = TDSCTG_COUNT();
  kept->current = TDSCTG_CURRENT_INDEX();
  kept->time = TDS_TOTAL_TIME;
  auto restore = [&] {
    TDSCTG = kept->table;
    TDSCTG_SET_COUNT(kept->count);
    TDSCTG_SET_CURRENT_INDEX(kept->current);
    TDS_TOTAL_TIME = kept->time;
  };
  TDSCTG_CLEAR_TABLE();
  TDSCTG_SET_CURRENT_INDEX(1);
  bool refused = false;
  int n = 0;  // contingencies completed
  // A line refused for a value that is no finite number ("inf", "nan",
  // "3e600") is named by its number.
  auto fail = [&](bool not_finite = false) {
    status = status::READ_ERROR;
    if (not_finite) MSG_WRITE_READ_ERROR(static_cast<int>(rt::UNIT_LINES_READ(unit)));
    MSG_WRITE_UNREADABLE("TDCtg");
    restore();
    rt::UNIT_CLOSE(unit);
  };
  {
    double t = 0.0;
    const rt::Target tt[] = {rt::Target::of(t)};
    if (rt::UNIT_LIST_READ_FINITE(unit, tt) != rt::IOSTAT_OK || !TDS_SIM_TIME_VALID(t)) {
      fail(!std::isfinite(t));
      return;
    }
    TDS_TOTAL_TIME = t;
  }
  for (;;) {
    std::int32_t k = 0;
    FText<30> name;
    {
      const rt::Target t[] = {rt::Target::of(k), rt::Target::of(name)};
      if (rt::UNIT_LIST_READ(unit, t) != rt::IOSTAT_OK) {
        fail();
        return;
      }
    }
    if (k == -999) break;
    if (n + 1 > TDSCTG_CAPACITY) {
      // The list so far stays: the opener remembers this file for it.
      TDSCTG_SET_COUNT(TDSCTG_CAPACITY);
      rt::UNIT_CLOSE(unit);
      MSG_FORMAT_LINE("('Error(Event): Maximum number of contingencies (',I3,') exceeded')", {TDSCTG_CAPACITY});
      status = 9500;
      return;
    }
    TDSCTG_REC& c = TDSCTG[n + 1];
    c.NAME = name;
    c.ACTIVE = k != 0 ? -1 : 0;
    c.NEV = 0;
    for (;;) {
      std::string line;
      if (rt::UNIT_READ_LINE(unit, line) != rt::IOSTAT_OK) {
        fail();
        return;
      }
      if (line.size() > kLineLength) line.resize(kLineLength);
      std::int32_t type = 0;
      {
        const rt::Target t[] = {rt::Target::of(type)};
        if (rt::LIST_READ(line, t) != rt::IOSTAT_OK) {
          fail();
          return;
        }
      }
      if (type == -99) break;
      EventFields f;
      if (!read_event(line, f)) {
        fail(!std::isfinite(f.v1) || !std::isfinite(f.v2) || !std::isfinite(f.time) || !std::isfinite(f.v3));
        return;
      }
      EVENT_STAGED = EVENT_REC{};
      EVENT_REC& e = EVENT_STAGED;
      EVENT_CURRENT = &e;
      e.EVENTTYPE = f.type;
      e.B1 = EXTNUM_FROM_TEXT(f.b1);
      e.B2 = EXTNUM_FROM_TEXT(f.b2);
      // A blank circuit, which only a line read by column can carry, stays blank.
      e.CRCID = f.ckt;
      ID2_ADJUSTL(e.CRCID);
      e.V1 = f.v1;
      e.V2 = f.v2;
      e.TIME = f.time;
      e.V3 = f.v3;
      // A bus not in the case keeps the name the line gives, placeholder included.
      e.B1NAME = f.name1;
      e.B2NAME = f.name2;
      if (BUS_FIND_INDEX(e.B1) > 0) e.B1NAME = TDS_EVENT_BUS_NAME();
      if (BUS_FIND_INDEX(e.B2) > 0) e.B2NAME = TDS_EVENT_TYPE_INFO();
      int st = 0;
      TDS_EVENT_VALIDATE(st);
      if (st != 0) {
        refused = true;
        continue;
      }
      if (c.NEV >= TDSCTG_EVENTS) {
        MSG_FORMAT_LINE("('Error(Event): Maximum number of events (',I3,') exceeded')", {TDSCTG_EVENTS});
        continue;
      }
      const int i = c.NEV++;
      c.EVENTTYPE[i] = e.EVENTTYPE;
      c.B1[i] = e.B1;
      c.B2[i] = e.B2;
      c.CRCID[i] = e.CRCID;
      c.V1[i] = e.V1;
      c.V2[i] = e.V2;
      c.TIME[i] = e.TIME;
      c.V3[i] = e.V3;
      c.B1NAME[i] = e.B1NAME;
      c.B2NAME[i] = e.B2NAME;
    }
    ++n;
    TDSCTG_SET_COUNT(n);
  }
  TDSCTG_SET_COUNT(n);
  rt::UNIT_CLOSE(unit);
  if (refused) status = EVENT_INVALID;
}

}  // namespace kelvora

namespace kelvora {

namespace {

constexpr int kBuildUnit = 3;
// The fault of every built contingency starts 0.2 s into the run.
constexpr double kBuildFaultAt = 0.2;

std::string first10(int bus) {
  std::string n = bus > 0 ? BUS_GET_NAME(bus).str() : std::string();
  n.resize(10, ' ');
  return n;
}

// (I3,1X,A9,1X,A9,1X,A3,3(1X,F9.4)," xxx "," xxx  0.0")
std::string build_event_line(int type, std::string_view bus1, std::string_view bus2, std::string_view ckt,
                             double v1, double v2, double time) {
  std::string s = rt::FMT("(I3)", {type});
  s += ' ';
  s += bus1;
  s += ' ';
  s += bus2;
  s += ' ';
  s += ckt;
  for (double v : {v1, v2, time}) s += ' ' + rt::FMT("(F9.4)", {v});
  s += " xxx  xxx  0.0";
  return s;
}

bool in_range(int bus, double kv_min, double kv_max) {
  if (bus <= 0) return false;
  const double kv = BUS_GET_BASE_KV(bus);
  return kv >= kv_min && kv <= kv_max;
}

}  // namespace

std::filesystem::path TDS_EVENTS_BUILD_PATH() { return settings::APP_DIRECTORY() / TDS_EVENTS_BUILD_NAME; }

void TDS_EVENTS_SAVE_BUILD(int area, double kv_min, double kv_max, double r, double x, double duration) {
  const std::filesystem::path path = TDS_EVENTS_BUILD_PATH();
  // Built beside the file and put in its place only when whole: a full disk
  // leaves the list built before, and is not reported as a saved list.
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_UNIT_OPEN(kBuildUnit, path, save, why)) {
    MSG_LINE("Error(Event): Unable to open file: " + path.string());
    return;
  }
  int ios = rt::IOSTAT_OK;
  const auto put = [&ios](std::string_view line) { ios = std::max(ios, rt::UNIT_WRITE_LINE(kBuildUnit, line)); };
  put("  15.00 / ");
  const std::string no_bus = " 0       ";
  const double cleared = kBuildFaultAt + duration;
  int k = 0;
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& br = BRANCH[b];
    if (area != 0 && br.BRAREA != area) continue;
    const int from = BUS_FIND_INDEX(br.FROMBUS), to = BUS_FIND_INDEX(br.TOBUS);
    if (!in_range(from, kv_min, kv_max) && !in_range(to, kv_min, kv_max)) continue;
    ++k;
    put(rt::FMT("(I4)", {k}) + " " + STR_QUOTED(first10(from) + "-" + first10(to)) + " / ");
    const FText<9> b1 = EXTNUM_TO_TEXT(br.FROMBUS), b2 = EXTNUM_TO_TEXT(br.TOBUS);
    put(build_event_line(EVENT_TYPE_ADD_BUS_Z, b1.view(), no_bus, "  0", r, x, kBuildFaultAt));
    put(build_event_line(EVENT_TYPE_REMOVE_BUS_Z, b1.view(), no_bus, "  0", r, x, cleared));
    put(build_event_line(EVENT_TYPE_OPEN_BRANCH, b1.view(), b2.view(), " " + br.CKT.str(), 0.0, 0.0, cleared));
    put(" -99 /");
  }
  put(" -999 /");
  if (WORK_FILE_UNIT_CLOSE(kBuildUnit, save, ios == rt::IOSTAT_OK, why)) {
    MSG_LINE("Dynamic events saved in file: " + path.string());
  } else {
    MSG_LINE("Error(Event): Unable to write file: " + path.string() + (why.empty() ? "" : ": " + why));
  }
}

}  // namespace kelvora
