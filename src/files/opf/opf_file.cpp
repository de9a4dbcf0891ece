// Reader and writer of the optimal power flow data file.

#include "files/opf/opf_file.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "files/text_lines.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "steady/opf.h"

namespace kelvora {

namespace {

constexpr std::size_t kLineWidth = 100;

bool comment(const std::string& line) { return !line.empty() && (line[0] == '!' || line[0] == '('); }

// The first word of a line, 10 characters, upper-cased unless asked not to;
// false when the line has none.
bool first_word(const std::string& line, std::string& word, bool upper = true) {
  word.clear();
  const rt::Target t[] = {rt::Target::text(word, 10)};
  if (rt::LIST_READ(line, t) != rt::IOSTAT_OK || word.find_first_not_of(' ') == std::string::npos) return false;
  if (upper) STR_UPPERCASE(std::span<char>(word.data(), word.size()));
  word.resize(10, ' ');
  return true;
}

bool read_bus(const std::string& line, std::string& bus, double* coef) {
  std::string key;
  double v = 0.0;
  int io = 0;
  if (coef != nullptr) {
    // A coefficient of NaN or infinity cannot be weighed: unreadable.
    const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(bus, 9), rt::Target::of(v)};
    io = rt::LIST_READ_FINITE(line, t);
    *coef = v;
  } else {
    const rt::Target t[] = {rt::Target::text(key, 10), rt::Target::text(bus, 9)};
    io = rt::LIST_READ(line, t);
  }
  bus.resize(9, ' ');
  return io == rt::IOSTAT_OK;
}

// The lines after line 1 up to the end of the file, or up to the first line
// that cannot be read (then bad is set).
std::vector<std::string> rest_of_file(int unit, bool& bad) {
  std::vector<std::string> lines;
  bad = false;
  for (;;) {
    std::string text;
    const int io = rt::UNIT_READ_LINE(unit, text);
    if (io == rt::IOSTAT_END) break;
    if (io != rt::IOSTAT_OK) {
      bad = true;
      break;
    }
    if (text.size() > kLineWidth) text.resize(kLineWidth);
    lines.push_back(std::move(text));
  }
  return lines;
}

void write(int unit, std::string_view format, std::initializer_list<rt::Value> items) {
  rt::UNIT_FORMAT_WRITE(unit, format, std::span<const rt::Value>(items.begin(), items.size()));
}

}  // namespace

void OPF_DATA_WRITE(int unit) {
  write(unit, "(A10)", {OPF_TYPE_NAME()});
  bool warned = false;
  for (int j = 1; j <= OPF_OBJECTIVE_COUNT && j <= OBFNC.capacity(); ++j) {
    // A coefficient too large for its field (100000 in F9.3) is written in
    // full, which the reader takes free-format, instead of as asterisks.
    UNIT_WRITE_IN_FULL(unit, "(5X,'BUS',1X,A9,1X,F9.3)", {EXTNUM_TO_TEXT(OBFNC[j].BUS), OBFNC[j].COEF}, j + 1, warned);
  }
  rt::UNIT_WRITE_LINE(unit, " END");
}

namespace {

// What a read puts in place, all at once: the options back to their
// defaults, the type, and the objective entries.
void commit(int type, Table<OBFNC_REC>&& table, int count) {
  OPF_DATA_RESET();
  OPF_OBJECTIVE_TYPE = type;
  OBFNC = std::move(table);
  OPF_OBJECTIVE_COUNT = count;
}

// A file read to its end that gives no entry (an unknown type, no BUS line of
// an existing bus) still resets the options and sets the type; the entries
// stay as they were.
void commit_type_only(int type) {
  const int count = OPF_OBJECTIVE_COUNT;
  OPF_DATA_RESET();
  OPF_OBJECTIVE_TYPE = type;
  OPF_OBJECTIVE_COUNT = count;
}

}  // namespace

void OPF_DATA_READ(int unit, int& status) {
  status = status::OK;
  // Read and checked first, then put in place: a refused file leaves the
  // OPF data as it was before the read.
  MSG_LINE("Reading OPF data...");
  std::string first;
  if (rt::UNIT_READ_LINE(unit, first) != rt::IOSTAT_OK) {
    status = status::READ_ERROR;
    return;
  }
  first.resize(10, ' ');
  const int type = OPF_TYPE_CODE(first);
  if (type == 0) {
    commit_type_only(0);
    MSG_LINE("Error(OPF): Invalid objective function type.");
    return;
  }
  bool bad = false;
  const std::vector<std::string> lines = rest_of_file(unit, bad);

  // Counting pass: the BUS lines of existing buses, up to END.
  int count = 0;
  std::size_t end = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (comment(line)) continue;
    std::string word;
    if (!first_word(line, word)) {
      status = status::READ_ERROR;
      return;
    }
    if (type == OPF_TYPE_SWINGDISP) continue;
    if (word == std::string("END       ")) {
      end = k;
      break;
    }
    if (word != std::string("BUS       ")) continue;
    std::string bus;
    if (!read_bus(line, bus, nullptr)) {
      status = status::READ_ERROR;
      return;
    }
    if (BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(bus)) > 0) ++count;
  }
  if (bad && end == lines.size()) {
    status = status::READ_ERROR;
    return;
  }

  int capacity = 0;
  if (type == OPF_TYPE_SWINGDISP) {
    for (int i = 1; i <= BUS_COUNT(); ++i) capacity += BUS[i].TB == 3 ? 1 : 0;
  } else {
    if (count == 0) {
      commit_type_only(type);
      MSG_LINE("Error(OPF): Invalid OPF data.");
      return;
    }
    capacity = count + 1;
  }
  Table<OBFNC_REC> table;
  if (capacity > 0 && !table.allocate(capacity)) {
    status = status::ALLOC_FAILED;
    return;
  }
  int n = 0;
  if (type == OPF_TYPE_SWINGDISP) {
    for (int i = 1; i <= BUS_COUNT(); ++i) {
      if (BUS[i].TB == 3) table[++n] = OBFNC_REC{BUS[i].NUM, 10.0};
    }
    commit(type, std::move(table), n);
    MSG_LINE("OPF data is ok.");
    return;
  }
  // The allocation type takes no entry from the file: every line after the
  // type is reported, END and what follows it included.
  const bool allocation = type == OPF_TYPE_MVARALLOC;
  for (std::size_t k = 0; k < (allocation ? lines.size() : end); ++k) {
    const std::string& line = lines[k];
    if (comment(line)) continue;
    std::string word;
    // The allocation type reports each line's word as the file spells it.
    if (!first_word(line, word, !allocation)) {
      status = status::READ_ERROR;
      return;
    }
    if (allocation) {
      MSG_FORMAT_LINE("('Error(OPF): Invalid objective function type code.',A10)", {word});
      continue;
    }
    if (word != std::string("BUS       ")) {
      MSG_FORMAT_LINE("('Error(OPF): Invalid objective function element code.',A6)", {word.substr(0, 6)});
      continue;
    }
    std::string bus;
    double coef = 0.0;
    if (!read_bus(line, bus, &coef)) {
      std::string shown = line.substr(0, 30);
      shown.resize(30, ' ');
      MSG_FORMAT_LINE("('Error(OPF): Invalid format in OPF card: ',A30)", {shown});
      status = status::READ_ERROR;
      return;
    }
    const EXTNUM num = EXTNUM_FROM_TEXT(bus);
    const int i = BUS_FIND_INDEX_ALT(num);
    if (i <= 0) {
      MSG_FORMAT_LINE("('Warning(OPF): Invalid bus ',A9)", {bus});
      continue;
    }
    if (!BUS_IS_PV_OR_SWING(i)) {
      MSG_FORMAT_LINE("('Warning(OPF): Bus ',A9,' is not a generation bus')", {bus});
      continue;
    }
    // The capacity counts every BUS line of an existing bus: never full here.
    if (n < table.capacity()) table[++n] = OBFNC_REC{num, coef};
  }
  if (allocation && bad) {
    status = status::READ_ERROR;
    return;
  }
  commit(type, std::move(table), n);
  MSG_LINE("OPF data is ok.");
}

}  // namespace kelvora
