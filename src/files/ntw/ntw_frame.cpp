// Frame of the ASCII network file: header lines, section order, the counting
// pass that sizes the tables, the checking pass and the pass that fills them.
//
// A read touches the tables only after every line of the file has been read
// once without error: the counting pass finds the terminators, the checking
// pass reads every record as the filling pass will, and only then are the
// tables allocated afresh and filled. A damaged file thus leaves the case in
// memory as it was.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/paths.h"
#include "network/case_base.h"
#include "network/case_globals.h"
#include "files/case_network.h"
#include "files/ems/ems.h"
#include "files/file_kinds.h"
#include "files/ntw/ntw.h"
#include "files/ntw/ntw_internal.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/groups/substation.h"

namespace kelvora {
namespace ntw {

Frame FRAME;

bool next_line() {
  ++FRAME.line;
  return rt::UNIT_READ_LINE(FRAME.unit, FRAME.text) == rt::IOSTAT_OK;
}

int list_read(std::initializer_list<rt::Target> targets) {
  // A NaN or an infinity in a record is refused as any unreadable value is.
  return rt::LIST_READ_FINITE(FRAME.text, std::span<const rt::Target>(targets.begin(), targets.size()));
}

bool first_text(FText<9>& first) {
  first = FText<9>();
  return list_read({rt::Target::of(first)}) == rt::IOSTAT_OK;
}

int dclink_line_kind() {
  // A value that no file holds marks the targets the read did not reach.
  const FText<9> unread("\x01");
  FText<9> first = unread, second = unread;
  list_read({rt::Target::of(first), rt::Target::of(second)});
  if (first == unread) return -1;
  if (!(second == unread)) return 0;
  std::int32_t value = -1;
  const rt::Target target[] = {rt::Target::of(value)};
  return rt::LIST_READ(first.view(), target) == rt::IOSTAT_OK && value == 0 ? 1 : 0;
}

bool read_error(int& status) {
  MSG_WRITE_READ_ERROR(FRAME.line);
  status = status::READ_ERROR;
  return false;
}

EXTNUM bus_number(const FText<9>& text) {
  const std::string t = text.trimmed();
  const std::size_t dot = t.find('.');
  std::string main_part = t.substr(0, dot);
  if (!main_part.empty() && (main_part[0] == '+' || main_part[0] == '-')) main_part.erase(0, 1);
  if (main_part.size() > 6) return EXTNUM{NO_SUCH_BUS, 0};
  return EXTNUM_FROM_TEXT(text.view());
}

FText<9> bus_label(const EXTNUM& number, const FText<9>& text) {
  if (number.main != NO_SUCH_BUS) return EXTNUM_TO_TEXT(number);
  return FText<9>(text.trimmed());
}

namespace {

// A comma-separated record is read list-directed, so a value too wide for
// its field can be written whole: the format is widened for that record and
// the file reads back to the same value.
bool comma_separated(std::string_view format) {
  return format.find("\",") != std::string_view::npos || format.find("',") != std::string_view::npos;
}

bool write_record(const std::string& record, bool check_overflow) {
  ++FRAME.line;
  // A number too wide for its field comes out as asterisks, which the
  // reader then refuses: the record is not a faithful copy of the case.
  if (check_overflow && RECORD_OVERFLOWED(record)) {
    MSG_FORMAT_LINE("('Error(File): Value too large for its field in line',I7,' of the written file')",
                    {FRAME.line});
    FRAME.write_failed = true;
  }
  if (rt::UNIT_WRITE_LINE(FRAME.unit, record) != rt::IOSTAT_OK) {
    FRAME.write_failed = true;
    return false;
  }
  return true;
}

}  // namespace

bool put_items(std::string_view format, std::span<const rt::Value> items, bool check_overflow,
               std::span<const int> state_fields) {
  std::vector<std::string> records;
  const int ios = check_overflow && comma_separated(format)
                      ? FORMAT_WRITE_IN_FULL(format, items, records, FRAME.line + 1, FRAME.widened, state_fields,
                                             NETWORK_READ_BACK)
                      : rt::FORMAT_WRITE(format, items, records);
  if (ios != rt::IOSTAT_OK) {
    FRAME.write_failed = true;
    return false;
  }
  for (const std::string& r : records) {
    if (!write_record(r, check_overflow)) return false;
  }
  return true;
}

bool put(std::string_view format, std::initializer_list<rt::Value> items, std::span<const int> state_fields) {
  return put_items(format, std::span<const rt::Value>(items.begin(), items.size()), true, state_fields);
}

void put_terminator(std::string_view text) {
  std::string line = " ";
  line += text;
  write_record(line, true);
}

}  // namespace ntw

using ntw::FRAME;

namespace {

// ------------------------------------------------------------ counting pass

// Counts the records of one section up to its terminator. Every line is
// counted by the line counter, blank ones included, so that a report names
// the line as an editor shows it.
bool count_records(int& count, int lines_per_record, int& status) {
  count = 0;
  if (lines_per_record == 3) {
    // DC links: three lines per pole, ended as dclink_line_kind says.
    for (;;) {
      int kind = -1;
      do {
        if (!ntw::next_line()) return ntw::read_error(status);
        kind = ntw::dclink_line_kind();
      } while (kind < 0 && FRAME.text.find_first_not_of(" \t\r") == std::string::npos);
      if (kind < 0) return ntw::read_error(status);
      if (kind == 1) {
        status = 0;
        return true;
      }
      ++count;
      if (!ntw::next_line() || !ntw::next_line()) return ntw::read_error(status);
    }
  }
  for (;;) {
    double first = 0.0;
    int ios = rt::IOSTAT_OK;
    do {
      if (!ntw::next_line()) return ntw::read_error(status);
      ios = ntw::list_read({rt::Target::of(first)});
    } while (ios == rt::IOSTAT_END && FRAME.text.find_first_not_of(" \t\r") == std::string::npos);
    if (ios != rt::IOSTAT_OK) return ntw::read_error(status);
    if (first == 0.0) {
      status = 0;
      return true;
    }
    ++count;
  }
}

struct Counts {
  int buses = 0, loads = 0, units = 0, shunts = 0, branches = 0, poles = 0;
};

// Lines 1 to 3. The counting pass only passes over lines 2 and 3; the
// reading passes parse line 2, and the filling pass keeps the header.
enum class Header { PASS_OVER, CHECK, KEEP };

bool header_lines(Header mode, int& status) {
  FRAME.line = 0;
  std::int32_t first = 0;
  if (!ntw::next_line() || ntw::list_read({rt::Target::of(first)}) != rt::IOSTAT_OK) return ntw::read_error(status);
  if (!ntw::next_line()) return ntw::read_error(status);
  FText<8> date;
  double base = 0.0;
  const rt::Target line2[] = {rt::Target::of(date), rt::Target::of(base)};
  if (mode != Header::PASS_OVER && rt::FORMAT_READ(FRAME.text, "(1X,A8,6X,F7.0)", line2) != rt::IOSTAT_OK) {
    return ntw::read_error(status);
  }
  if (!ntw::next_line()) return ntw::read_error(status);
  if (mode == Header::KEEP) {
    CASE_DATE = date;
    if (base != 0.0) SYSTEM_MVA_BASE = base;
    CASE_TITLE = std::string_view(FRAME.text).substr(0, std::min<std::size_t>(FRAME.text.size(), 120));
  }
  return true;
}

bool counting_pass(Counts& c, int& status) {
  if (!header_lines(Header::PASS_OVER, status)) return false;
  int lines = 0, transformers = 0, caps = 0, skipped = 0;
  if (!count_records(c.buses, 1, status) || !count_records(c.loads, 1, status) ||
      !count_records(c.units, 1, status) || !count_records(c.shunts, 1, status) ||
      !count_records(lines, 1, status) || !count_records(transformers, 1, status) ||
      !count_records(caps, 1, status) || !count_records(c.poles, 3, status) ||
      !count_records(skipped, 1, status) || !count_records(skipped, 1, status) ||
      !count_records(skipped, 1, status)) {
    return false;
  }
  c.branches = lines + transformers + caps;
  return true;
}

// ------------------------------------------------------------ reading passes

// Whether the read goes on after a section: not after a read error (the
// section returned false with an input-class status) nor after a severe
// status from an add routine; any other status is a local result that the
// section's own messages have reported.
bool section_result(bool ended, int& status) {
  if (!ended && MSG_IS_ERROR(status)) return false;
  if (ended && MSG_IS_SEVERE(status)) return false;
  status = 0;
  return true;
}

// Sections 1 to 12 in file order; between the branch sections and the DC
// links the network read so far is linked (the area and substation sections
// only name what the chains already hold).
bool reading_pass(bool commit, int& status) {
  FRAME.commit = commit;
  if (!header_lines(commit ? Header::KEEP : Header::CHECK, status)) return false;
  using Reader = bool (*)(int&);
  const Reader first_sections[] = {ntw::NTW_READ_BUSES, ntw::NTW_READ_LOADS,  ntw::NTW_READ_GENERATORS,
                                   ntw::NTW_READ_SHUNTS, ntw::NTW_READ_LINES, ntw::NTW_READ_TRANSFORMERS,
                                   ntw::NTW_READ_SERIES_CAPS};
  for (Reader r : first_sections) {
    if (!section_result(r(status), status)) return false;
  }
  if (commit) {
    BRANCH_LINK_ALL();
    AREA_REBUILD_LINKS();
    SUBST_REBUILD_LINKS();
  }
  const Reader last_sections[] = {ntw::NTW_READ_DCLINKS, ntw::NTW_READ_AREAS, ntw::NTW_READ_ZONES,
                                  ntw::NTW_READ_OWNERS, ntw::NTW_READ_SUBSTATIONS};
  for (Reader r : last_sections) {
    if (!section_result(r(status), status)) return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ writer

void NTW_WRITE(int unit, int& status) {
  status = 0;
  FRAME.unit = unit;
  FRAME.write_failed = false;
  FRAME.widened = false;
  FRAME.line = 1;
  if (CASE_DATE.blank()) CASE_DATE = "00/00/00";
  const rt::Value one[] = {1};
  bool ok = rt::UNIT_LIST_WRITE(unit, one) == rt::IOSTAT_OK;
  ok = ok && ntw::put("(1X,A8,1X,A5,F7.1)", {CASE_DATE, "     ", SYSTEM_MVA_BASE});
  // The title is free text: an asterisk in it is no overflow.
  const rt::Value title[] = {CASE_TITLE};
  ok = ok && ntw::put_items("(A120)", title, false);
  if (ok) {
    using Writer = bool (*)();
    const Writer sections[] = {ntw::NTW_WRITE_BUSES,        ntw::NTW_WRITE_LOADS,       ntw::NTW_WRITE_GENERATORS,
                               ntw::NTW_WRITE_SHUNTS,       ntw::NTW_WRITE_LINES,       ntw::NTW_WRITE_TRANSFORMERS,
                               ntw::NTW_WRITE_SERIES_CAPS,  ntw::NTW_WRITE_DCLINKS,     ntw::NTW_WRITE_AREAS,
                               ntw::NTW_WRITE_ZONES};
    for (Writer w : sections) {
      if (!w()) break;
    }
    if (!FRAME.write_failed) {
      ntw::NTW_WRITE_OWNERS();
      ntw::NTW_WRITE_SUBSTATIONS();
    }
  }
  if (!ok || FRAME.write_failed) status = rt::IOSTAT_IO_ERROR;
}

// ------------------------------------------------------------ reader

void NTW_READ(int unit, int& status) {
  status = 0;
  FRAME.unit = unit;
  FRAME.commit = false;

  Counts c;
  if (!counting_pass(c, status)) return;

  rt::UNIT_REWIND(unit);
  if (!reading_pass(false, status)) return;

  rt::UNIT_REWIND(unit);
  CASE_SET_READ_SIZES(c.buses, c.units, c.shunts, c.loads, c.branches, c.poles);
  NETWORK_ALLOCATE(status);
  if (status != 0) return;
  if (!reading_pass(true, status)) return;
  FRAME.commit = false;

  // A state-estimator case is converted into a planning case when asked.
  bool converted = false;
  const int s = SE_CONVERT_AFTER_READ(FILE_EXTENSION_CODE(INPUT_FILE_NAME.view()).trimmed() == "STM", converted);
  if (s != 0) status = s;
}

}  // namespace kelvora
