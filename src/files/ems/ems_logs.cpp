// The conversion's logs in the program directory: the area report and the
// mapping log (one line per event, complete on disk after each), and the six
// final reports written before the buses are renumbered.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/messages.h"
#include "files/ems/ems.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora {

namespace {

// The EMS logs draw bus numbers 1..10000 only.
constexpr int kLogHighestNumber = 10000;

// Holds one open log for the length of a scope. The destructor closes the file, which also pushes
// out buffered text, so a short-lived Log per event leaves its line in the file at once. It cannot
// be copied, because two copies would close the same handle twice.
class Log {
 public:
  Log(const char* name, bool append) : path_(CONV_FILE_PATH(name)) {
    std::string why;
    out_ = rt::SAFE_FOPEN(path_, append ? rt::SafeOpen::APPEND : rt::SafeOpen::TRUNCATE, 0666, append ? "ab" : "wb", why);
    // The mapping does not depend on the logs: a log that cannot be written is said once.
    if (out_ == nullptr) MSG_LINE("Warning(EMS2Plan): Log file cannot be written: " + path_.string());
  }
  ~Log() {
    if (out_ != nullptr) std::fclose(out_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  void line(const std::string& s) {
    // A log that failed to open turns each write into a no-op, so the report writers run through
    // without checking.
    if (out_ == nullptr) return;
    std::fwrite(s.data(), 1, s.size(), out_);
    std::fputc('\n', out_);
  }
  void fmt(std::string_view format, std::initializer_list<rt::Value> items) { line(rt::FMT(format, items)); }
  void list(std::string_view text) { line(" " + std::string(text)); }

 private:
  std::filesystem::path path_;
  std::FILE* out_ = nullptr;
};

// A number without a record yields one shared blank record instead of null, so callers can read
// fields directly. The blank is static, which keeps the returned reference valid after the call.
const PLAN_KB_REC& kb_or_blank(int n) {
  static const PLAN_KB_REC none{};
  const PLAN_KB_REC* r = KB_RECORD(n);
  return r != nullptr ? *r : none;
}

// The knowledge-base record that a branch end of a planning bus names; a
// neighbour without a record of its own is drawn with its number only.
PLAN_KB_REC neighbour_record(const EXTNUM& n) {
  const PLAN_KB_REC* r = KB_RECORD(n.main);
  if (r != nullptr) return *r;
  // The blank is local and changed per call, which is why this function returns by value and not
  // by reference as kb_or_blank does.
  PLAN_KB_REC blank;
  blank.BUSID = n;
  return blank;
}

// An index outside 1..BUS.count() gives a default-constructed name rather than an out-of-range
// read.
FText<12> bus_name_of(int internal) {
  return internal >= 1 && internal <= BUS.count() ? BUS[internal].NAME : FText<12>();
}

// Goes from external bus number to internal index through NE2NI. It returns 0 when the number is
// outside the table or its entry is no valid bus, and the report loops skip such numbers.
int first_bus_of(int n) {
  if (n < 1 || n >= static_cast<int>(NE2NI.size())) return 0;
  const int b = NE2NI[static_cast<std::size_t>(n)];
  return b >= 1 && b <= BUS.count() ? b : 0;
}

// EMS2PLAN is indexed by external EMS number, not by internal index. Zero means that no planning
// bus is mapped, or that the number lies outside the table.
int plan_of_number(int n) {
  return n >= 1 && n < static_cast<int>(EMS2PLAN.size()) ? EMS2PLAN[static_cast<std::size_t>(n)] : 0;
}

bool ems_transformer(int branch) {
  const int k = BRANCH[branch].KIND;
  return k != BRANCH_KIND_LINE && k != BRANCH_KIND_JUMPER;
}

// The last usable slot is size minus one: a table of 501 slots stops at 500, and an empty one
// gives -1, so a loop from 1 does not run.
int highest_drawn() { return std::min(kLogHighestNumber, static_cast<int>(NE2NI.size()) - 1); }

}  // namespace

// Truncates both running logs and writes their headings. It has to run before the first
// AREA_LOG_LINE or MAPPING_LOG_LINE, since those append and a later call here would wipe their
// lines.
void CONVERSION_LOGS_START() {
  {
    Log a("Area.log", false);
    a.list(" Different Area Numbers Report");
    a.line(rt::LIST_WRITE({}));
    a.fmt("(16X,'EMS',30X,'Planning')", {});
    a.fmt("(1X,2(3X,'Numb',5X,'Name',6X,'Vbase T  Ar'))", {});
  }
  Log m("Mapping.log", false);
  m.fmt("(1X,'Total Heurist Cf Trial Count',15X,'EMS',30X,'Planning')", {});
  m.fmt("(29X,2(4X,'BusId',5X,'Name',6X,'Vbase  T Are'))", {});
}

// Takes an internal EMS bus index i but a planning bus number n. If n has no record, n is still
// printed, beside the fields of the blank record.
void AREA_LOG_LINE(int i, int n, bool mapped) {
  Log a("Area.log", true);
  const PLAN_KB_REC& k = kb_or_blank(n);
  const BusRecord& b = BUS[i];
  // The repeated group takes five items for the EMS bus and then five for the planning bus. Both
  // status texts are ten characters long to fill A10.
  a.fmt("(1X,2(2X,I5,1X,A12,1X,F6.2,1X,I1,1X,I3),1X,A10)",
        {b.NUM.main, b.NAME, b.KV, b.TB, b.AREA, n, k.BUSNAME, k.VBASE, k.BUSTYPE, k.BUSAREA,
         mapped ? "Mapped    " : "Not Mapped"});
}

void MAPPING_LOG_LINE(int code, int d, int t) {
  Log m("Mapping.log", true);
  // Here d is a position in PLAN2EMS, not a bus number, and it is not range-checked; t is likewise
  // used directly as an internal bus index. The caller must pass valid ones.
  const PLAN_KB_REC& k = PLAN2EMS[static_cast<std::size_t>(d)];
  const BusRecord& b = BUS[t];
  // The first five items come from the conversion's shared counters and stage label as they stand
  // at the call, so they must be up to date before it.
  m.fmt("(1X,I5,1X,A7,1X,I2,1X,I5,1X,I5,2(2X,A9,1X,A12,1X,F6.2,1X,I1,1X,I3))",
        {CONV_MAPPED_COUNT, CONV_STAGE_LABEL(code), CONV_ROUNDS_LEFT, CONV_PASS_NUMBER, CONV_PASS_MAPPED,
         EXTNUM_TO_TEXT(b.NUM), b.NAME, b.KV, b.TB, b.AREA, EXTNUM_TO_TEXT(k.BUSID), k.BUSNAME, k.VBASE,
         k.BUSTYPE, k.BUSAREA});
}

// ------------------------------------------------------------ topology logs

void EMS_TOPOLOGY_LOG_WRITE() {
  Log f("EMSTopology.log", false);
  f.list(" EMS CASE TOPOLOGY");
  // Walking external numbers rather than internal indexes puts the report in bus number order. The
  // same numbers index EMS2PLAN, so the buses must still carry the numbering the mapping was built
  // with.
  for (int n = 1; n <= highest_drawn(); ++n) {
    const int b = first_bus_of(n);
    if (b == 0) continue;
    const BusRecord& r = BUS[b];
    f.fmt("(130('_'))", {});
    const int t = plan_of_number(n);
    if (t != 0) {
      f.fmt("(58X,I5,1X,A12,1X,F5.1,1X,I3,' ( ',I5,1X,A12,') ')",
            {r.NUM.main, r.NAME, r.KV, r.AREA, t, kb_or_blank(t).BUSNAME});
    } else {
      // The item list stops after the area on purpose of the same format: by Fortran rules output
      // ends at the first data descriptor without an item, so an unmapped bus ends in an open
      // bracket.
      f.fmt("(58X,I5,1X,A12,1X,F5.1,1X,I3,' ( ',I5,1X,A12,') ')", {r.NUM.main, r.NAME, r.KV, r.AREA});
    }
    f.fmt(r.TB == 2 || r.TB == 3 ? "(60X,'|-(G)')" : "(60X,'|')", {});
    int side = 0, previous = 0;
    for (int e = NET_BUS_FIRST_ENTRY(b); e != 0; e = NET_ENTRY_NEXT(e)) {
      const int l = NET_ENTRY_OTHER_BUS(e);
      const char* link = ems_transformer(NET_ENTRY_BRANCH(e)) ? "x" : "-";
      // The side changes only when the neighbour differs from the one before, so adjacent entries
      // of parallel branches stay together. Neighbours 7, 7, 9 get sides 1, 1, 2: both branches to
      // 7 on the left, 9 on the right. Starting previous at 0 works because bus indexes begin at
      // 1.
      if (l != previous) ++side;
      previous = l;
      const BusRecord& o = BUS[l];
      const int u = plan_of_number(o.NUM.main);
      const bool gen = o.TB == 2 || o.TB == 3;
      if (side % 2 == 1) {
        const char* mark = gen ? "(G)-" : "    ";
        if (u != 0) {
          f.fmt("(1X,I5,1X,A12,1X,F5.1,1X,I3,1X,' (',I5,1X,A12,') ',A4,'|-',A1,'-|')",
                {o.NUM.main, o.NAME, o.KV, o.AREA, u, kb_or_blank(u).BUSNAME, mark, link});
        } else {
          // The 23 leading blanks stand in for the absent mapping text. Both left-hand forms are
          // 61 columns wide, so their last bar meets the one that the right-hand forms print after
          // 60 blanks.
          f.fmt("(23X,I5,1X,A12,1X,F5.1,1X,I3,1X,A4,'|-',A1,'-|')", {o.NUM.main, o.NAME, o.KV, o.AREA, mark, link});
        }
      } else {
        const char* mark = gen ? "-(G)" : "    ";
        if (u != 0) {
          f.fmt("(60X,'|-',A1,'-|',A4,1X,I5,1X,A12,1X,F5.1,1X,I3,1X,' (',I5,1X,A12,') ')",
                {link, mark, o.NUM.main, o.NAME, o.KV, o.AREA, u, kb_or_blank(u).BUSNAME});
        } else {
          f.fmt("(60X,'|-',A1,'-|',A4,1X,I5,1X,A12,1X,F5.1,1X,I3)", {link, mark, o.NUM.main, o.NAME, o.KV, o.AREA});
        }
      }
    }
    f.fmt("(60X,'|')", {});
  }
}

void PLANNING_TOPOLOGY_LOG_WRITE() {
  Log f("PlanningTopology.log", false);
  f.list(" PLANNING CASE KNOWLEDGE BASE TOPOLOGY");
  for (int k = 1; k <= PLANNING_KB_COUNT; ++k) {
    const PLAN_KB_REC& r = PLAN2EMS[static_cast<std::size_t>(k)];
    // Records without branch ends have no topology to draw and are left out.
    if (r.NNBR == 0) continue;
    f.fmt("(130('_'))", {});
    if (r.NAGR != 0) {
      // NAGR is the number of EMS buses mapped onto this record, but only the first is named here;
      // PLANNING_MAPPING_LOG_WRITE lists more of them.
      f.fmt("(63X,A9,1X,A12,1X,F5.1,1X,I3,' (',I3,') (',I5,1X,A12,')')",
            {EXTNUM_TO_TEXT(r.BUSID), r.BUSNAME, r.VBASE, r.BUSAREA, r.NAGR, r.AGRBUS[0], bus_name_of(r.BINT[0])});
    } else {
      f.fmt("(63X,A9,1X,A12,1X,F5.1,1X,I3)", {EXTNUM_TO_TEXT(r.BUSID), r.BUSNAME, r.VBASE, r.BUSAREA});
    }
    f.fmt(r.BUSTYPE != 0 ? "(68X,'|-(G)')" : "(68X,'|')", {});
    int side = 0, previous = 0;
    for (int m = 1; m <= r.NNBR; ++m) {
      // BNBR and BRANCHTYPE are parallel arrays: entry m - 1 of each describes the same branch
      // end.
      const EXTNUM nb = r.BNBR[static_cast<std::size_t>(m - 1)];
      const PLAN_KB_REC q = neighbour_record(nb);
      const char* link = r.BRANCHTYPE[static_cast<std::size_t>(m - 1)] != 0 ? "x" : "-";
      // Only the main number is compared, so consecutive ends with the same main number share a
      // side, as parallel branches do in the EMS report.
      if (nb.main != previous) ++side;
      previous = nb.main;
      const bool gen = q.BUSTYPE != 0;
      if (side % 2 == 1) {
        const char* mark = gen ? "(G)-" : "    ";
        if (q.NAGR != 0) {
          f.fmt("(1X,A9,1X,A12,1X,F5.1,1X,I3,' (',I3,') (',I5,1X,A12,') ',A4,'|-',A1,'-|')",
                {EXTNUM_TO_TEXT(q.BUSID), q.BUSNAME, q.VBASE, q.BUSAREA, q.NAGR, q.AGRBUS[0], bus_name_of(q.BINT[0]),
                 mark, link});
        } else {
          // This form also prints BUSTYPE, which the mapped form leaves out. Its 26 leading blanks
          // make both left-hand forms 70 columns wide.
          f.fmt("(26X,A9,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A4,'|-',A1,'-|')",
                {EXTNUM_TO_TEXT(q.BUSID), q.BUSNAME, q.VBASE, q.BUSTYPE, q.BUSAREA, mark, link});
        }
      } else {
        const char* mark = gen ? "-(G)" : "    ";
        if (q.NAGR != 0) {
          f.fmt("(68X,'|-',A1,'-|',A4,A9,1X,A12,1X,F5.1,1X,I3,' (',I3,') (',I5,1X,A12,') ')",
                {link, mark, EXTNUM_TO_TEXT(q.BUSID), q.BUSNAME, q.VBASE, q.BUSAREA, q.NAGR, q.AGRBUS[0],
                 bus_name_of(q.BINT[0])});
        } else {
          f.fmt("(68X,'|-',A1,'-|',A4,A9,1X,A12,1X,F5.1,1X,I1,1X,I3,1X)",
                {link, mark, EXTNUM_TO_TEXT(q.BUSID), q.BUSNAME, q.VBASE, q.BUSTYPE, q.BUSAREA});
        }
      }
    }
    f.fmt("(68X,'|')", {});
  }
}

// ------------------------------------------------------------ mapping logs

namespace {

// Writes both EMS mapping reports. With failed_only set, mapped buses are dropped at both levels,
// as headings and as neighbours, so an unmapped bus whose neighbours are all mapped appears alone.
void ems_mapping_log(bool failed_only) {
  Log f(failed_only ? "FailedEMSMapping.log" : "EMSMapping.log", false);
  f.list(failed_only ? " EMS CASE NETWORK DATA (BUSES WHICH WERE NOT MAPPED)"
                     : " EMS CASE NETWORK DATA (MAPPING INTO PLANNING CASE)");
  for (int n = 1; n <= highest_drawn(); ++n) {
    const int b = first_bus_of(n);
    if (b == 0) continue;
    const int t = plan_of_number(n);
    if (failed_only && t != 0) continue;
    const BusRecord& r = BUS[b];
    f.line(rt::LIST_WRITE({}));
    if (t != 0) {
      f.fmt("(1X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,' ( ',I5,1X,A12,') ')",
            {r.NUM.main, r.NAME, r.KV, r.TB, r.AREA, t, kb_or_blank(t).BUSNAME});
    } else {
      f.fmt("(1X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,' ( ',I5,1X,A12,') ')", {r.NUM.main, r.NAME, r.KV, r.TB, r.AREA});
    }
    for (int e = NET_BUS_FIRST_ENTRY(b); e != 0; e = NET_ENTRY_NEXT(e)) {
      const BusRecord& o = BUS[NET_ENTRY_OTHER_BUS(e)];
      const int u = plan_of_number(o.NUM.main);
      if (failed_only && u != 0) continue;
      const char* code = ems_transformer(NET_ENTRY_BRANCH(e)) ? "XF" : "TL";
      if (u != 0) {
        f.fmt("(8X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A2,' ( ',I5,1X,A12,') ')",
              {o.NUM.main, o.NAME, o.KV, o.TB, o.AREA, code, u, kb_or_blank(u).BUSNAME});
      } else {
        f.fmt("(8X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A2,' ( ',I5,1X,A12,') ')",
              {o.NUM.main, o.NAME, o.KV, o.TB, o.AREA, code});
      }
    }
  }
}

// One line of the planning mapping log for a bus with EMS buses mapped onto
// it: the bus, then one piece per EMS bus, in a 512-character line.
std::string planning_line(const std::string& head, const PLAN_KB_REC& q) {
  // The head brings its own opening quote; the closing one is added after the last piece.
  std::string text = head;
  auto rtrim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  auto cap = [](std::string s) {
    if (s.size() > 512) s.resize(512);
    return s;
  };
  // Limits the index to the capacity of AGRBUS and BINT, whatever count NAGR holds.
  const int shown = std::min(q.NAGR, KB_MAX_MAPPED);
  for (int j = 0; j < shown; ++j) {
    const std::string piece = rt::FMT("(' (',I5,1X,A12,':')",
                                      {q.AGRBUS[static_cast<std::size_t>(j)], bus_name_of(q.BINT[static_cast<std::size_t>(j)])});
    // Trailing blanks go before each append, so the piece's own leading blank is the only
    // separator. A piece is 22 characters with its bracket: after a 32-character bus heading, 21
    // whole pieces fit (32 + 21 * 22 = 494) and a 22nd would be cut at 512.
    text = cap(rtrim(text) + piece + ")");
  }
  text = cap(rtrim(text) + "'");
  // The leading blank is added after the cut, so the finished line can reach 513 characters.
  return " " + rtrim(text);
}

}  // namespace

void EMS_MAPPING_LOG_WRITE() { ems_mapping_log(false); }
void FAILED_EMS_MAPPING_LOG_WRITE() { ems_mapping_log(true); }

void PLANNING_MAPPING_LOG_WRITE() {
  Log f("PlanningMapping.log", false);
  f.list(" PLANNING CASE KNOWLEDGE BASE NETWORK (MAPPING INTO EMS)");
  for (int k = 1; k <= PLANNING_KB_COUNT; ++k) {
    const PLAN_KB_REC& r = PLAN2EMS[static_cast<std::size_t>(k)];
    if (r.NNBR == 0) continue;
    f.line(rt::LIST_WRITE({}));
    // A bus without EMS buses is written by a plain format; only mapped ones go through
    // planning_line and carry the quotes.
    if (r.NAGR == 0) {
      f.fmt("(1X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3)", {r.BUSID.main, r.BUSNAME, r.VBASE, r.BUSTYPE, r.BUSAREA});
    } else {
      f.line(planning_line(" '" + rt::FMT("(I5,1X,A12,1X,F5.1,1X,I1,1X,I3)",
                                          {r.BUSID.main, r.BUSNAME, r.VBASE, r.BUSTYPE, r.BUSAREA}),
                           r));
    }
    for (int m = 1; m <= r.NNBR; ++m) {
      // The neighbour's own record is fetched because its NAGR, not that of r, decides which form
      // its line takes.
      const PLAN_KB_REC q = neighbour_record(r.BNBR[static_cast<std::size_t>(m - 1)]);
      const char* code = r.BRANCHTYPE[static_cast<std::size_t>(m - 1)] != 0 ? "XF" : "TL";
      if (q.NAGR == 0) {
        f.fmt("(5X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A2)",
              {q.BUSID.main, q.BUSNAME, q.VBASE, q.BUSTYPE, q.BUSAREA, code});
      } else {
        f.line(planning_line("     '" + rt::FMT("(I5,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A2)",
                                                  {q.BUSID.main, q.BUSNAME, q.VBASE, q.BUSTYPE, q.BUSAREA, code}),
                             q));
      }
    }
  }
}

void FAILED_PLANNING_MAPPING_LOG_WRITE() {
  Log f("FailedPlanningMapping.log", false);
  f.list(" PLANNING CASE KNOWLEDGE BASE NETWORK (BUSES WHICH WERE NOT MAPPED)");
  for (int k = 1; k <= PLANNING_KB_COUNT; ++k) {
    const PLAN_KB_REC& r = PLAN2EMS[static_cast<std::size_t>(k)];
    // A bus with no branch ends is left out even when nothing is mapped onto it, so this report
    // does not count all unmapped records.
    if (r.NNBR == 0 || r.NAGR != 0) continue;
    f.line(rt::LIST_WRITE({}));
    f.fmt("(1X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3)", {r.BUSID.main, r.BUSNAME, r.VBASE, r.BUSTYPE, r.BUSAREA});
    for (int m = 1; m <= r.NNBR; ++m) {
      const PLAN_KB_REC q = neighbour_record(r.BNBR[static_cast<std::size_t>(m - 1)]);
      // Mapped neighbours are omitted, which leaves the connected unmapped buses under each
      // heading.
      if (q.NAGR != 0) continue;
      const char* code = r.BRANCHTYPE[static_cast<std::size_t>(m - 1)] != 0 ? "XF" : "TL";
      f.fmt("(5X,I5,1X,A12,1X,F5.1,1X,I1,1X,I3,1X,A2)", {q.BUSID.main, q.BUSNAME, q.VBASE, q.BUSTYPE, q.BUSAREA, code});
    }
  }
}

}  // namespace kelvora
