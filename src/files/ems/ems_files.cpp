// The conversion's files: the planning knowledge base (written from a planning
// case, read at every conversion), the EMS table and the EMS knowledge base,
// and the allocation and release of the conversion's tables.
//
// Every reader takes the whole file into a local table first: a damaged file
// leaves the tables it would have replaced as they were.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/work_file.h"
#include "files/ems/ems.h"
#include "files/text_lines.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/generator/gen.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"

namespace kelvora {

std::vector<PLAN_KB_REC> PLAN2EMS;
std::vector<std::int32_t> PLANKBE2I;
int PLANNING_KB_COUNT = 0;
int PLANNING_KB_MAX_NUMBER = 0;

std::vector<EMS_TABLE_ROW> EMSTABLE;
int EMSTABLE_COUNT = 0;
std::vector<std::int32_t> EMSKBE2I;
std::vector<EMS_KB_ROW> EMSKB_ROWS;
int EMS_KB_MAX_NUMBER = 0;

std::vector<std::int32_t> EMSBUSMAPPED;
std::vector<std::int32_t> EMS2PLAN;
std::vector<std::int32_t> EMSFIRST;
std::vector<std::int32_t> EMSLINK;
int EMS_MAX_BUS_NUMBER = 0;

std::filesystem::path CONV_FILE_PATH(const char* name) { return settings::APP_DIRECTORY() / name; }

PLAN_KB_REC* KB_RECORD(int n) {
  if (n < 1 || n > PLANNING_KB_MAX_NUMBER || n >= static_cast<int>(PLANKBE2I.size())) return nullptr;
  const int k = PLANKBE2I[static_cast<std::size_t>(n)];
  if (k < 1 || k > PLANNING_KB_COUNT) return nullptr;
  return &PLAN2EMS[static_cast<std::size_t>(k)];
}

namespace {

// A record with the given format; a value its field would cut or could not
// hold is written in full instead (every reader of these files is
// free-format). The powers and impedances are converted from per unit on
// their way out, so a text within the network files' read-back tolerance
// of the value counts as holding it: 2.324 pu on 100 MVA is "  232.4", not
// the product's last bits.
std::string fit(std::string_view format, std::initializer_list<rt::Value> items) {
  return rt::FMT_EXACT(format, items, NETWORK_READ_BACK);
}

// A name between double quotes; a quote inside it is doubled so that it reads back.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

bool blank_line(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; });
}

bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
  // Read whole up to the readers' limit: a device or a pipe named in place
  // of the file never ends.
  std::string bytes;
  if (rt::READ_WHOLE_FILE(file, bytes) != rt::IOSTAT_OK) {
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    return false;
  }
  for (std::string& line : rt::TEXT_LINES(bytes)) lines.push_back(std::move(line));
  return true;
}

bool valid_main(const EXTNUM& n) { return n.main >= 1 && n.main <= BUS_MAIN_NUMBER_MAX && n.sub >= 0; }

// The extended number of a knowledge-base line: its 9-character text form.
bool number_from_word(const std::string& word, EXTNUM& n) {
  std::string w = word;
  while (!w.empty() && w.back() == ' ') w.pop_back();
  if (w.empty() || w.size() > 9) return false;
  for (char ch : w) {
    if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ' ')) return false;
  }
  n = EXTNUM_FROM_TEXT(w);
  return valid_main(n);
}

// One bus line: number text, name, type, area, base kV, generation, Pmax, count.
bool parse_bus_line(const std::string& line, PLAN_KB_REC& r) {
  std::string num(9, ' ');
  std::int32_t type = 0, area = 0, count = 0;
  double kv = 0.0, pg = 0.0, pmax = 0.0;
  const rt::Target t[] = {rt::Target::text(num, 9), rt::Target::of(r.BUSNAME), rt::Target::of(type),
                          rt::Target::of(area), rt::Target::of(kv), rt::Target::of(pg),
                          rt::Target::of(pmax), rt::Target::of(count)};
  if (rt::LIST_READ(line, t) != 0) return false;
  // Types and counts are taken as written; a negative count has no branch
  // lines after it.
  if (!number_from_word(num, r.BUSID)) return false;
  if (!std::isfinite(kv) || !std::isfinite(pg) || !std::isfinite(pmax)) return false;
  r.BUSTYPE = type;
  r.BUSAREA = area;
  r.VBASE = kv;
  r.PGEN = pg;
  r.PMAX = pmax;
  r.NNBR = count;  // branch lines still to come; cut to the kept ends below
  return true;
}

// One branch line: number text, name, circuit id, type, impedance.
bool parse_branch_line(const std::string& line, EXTNUM& other, std::int32_t& type, double& imp) {
  std::string num(9, ' ');
  FText<12> name;
  FText<2> ckt;
  const rt::Target t[] = {rt::Target::text(num, 9), rt::Target::of(name), rt::Target::of(ckt),
                          rt::Target::of(type), rt::Target::of(imp)};
  if (rt::LIST_READ(line, t) != 0) return false;
  return number_from_word(num, other) && std::isfinite(imp);
}

void kb_read_error() { MSG_LINE("Error(EMS2Planning): Error reading Planning KB file."); }

}  // namespace

// ------------------------------------------------------------ planning knowledge base

void PLANNING_KB_WRITE_TO(const std::filesystem::path& file, int& status) {
  status = 0;
  // Written beside the file and put in its place only when whole: a write
  // that fails part way leaves the knowledge base built before.
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_BEGIN(file, "saving", save, why)) {
    MSG_LINE("Error(EMS2Planning): Planning KB file cannot be created: " + file.string());
    status = status::OPEN_ERROR;
    return;
  }
  std::ostringstream out;
  MSG_LINE("Writing Planning KB file...");
  for (int i = 1; i <= BUS.count(); ++i) {
    const BusRecord& b = BUS[i];
    int count = 0;
    for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) ++count;
    out << fit("(A9,1X,A,1X,I2,1X,I3,1X,F7.1,1X,F7.1,1X,F7.1,1X,I3)",
               {EXTNUM_TO_TEXT(b.NUM), quoted(b.NAME.view()), b.TB, b.AREA, b.KV,
                GEN_GET_P(i) * SYSTEM_MVA_BASE, GEN_MAX_UNIT_PMAX(i) * SYSTEM_MVA_BASE, count})
        << '\n';
    for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
      const int o = NET_ENTRY_OTHER_BUS(e);
      const BRANCH_REC& br = BRANCH[NET_ENTRY_BRANCH(e)];
      const double y = std::sqrt(br.G * br.G + br.B * br.B);
      // A branch without series admittance has no finite impedance to record.
      const double imp = y > 0.0 ? 100.0 / y : 0.0;
      out << fit("(5X,A9,1X,A,1X,A2,1X,I1,1X,F10.4)",
                 {EXTNUM_TO_TEXT(BUS[o].NUM), quoted(BUS[o].NAME.view()), br.CKT, br.KIND, imp})
          << '\n';
    }
  }
  if (!WORK_FILE_WRITE_ALL(save, out.str(), why) || !WORK_FILE_FINISH(save, why)) {
    WORK_FILE_DISCARD(save);
    MSG_LINE("Error(EMS2Planning): Planning KB file cannot be written: " + file.string());
    status = status::OPEN_ERROR;
    return;
  }
  MSG_LINE("Planning KB file ready");
}

void PLANNING_KB_WRITE(int& status) { PLANNING_KB_WRITE_TO(CONV_FILE_PATH(PLANNING_KB_FILE), status); }

void PLANNING_KB_ALLOC(int highest_number, int count, int& status) {
  status = 0;
  try {
    PLANKBE2I.assign(static_cast<std::size_t>(std::max(highest_number, 0)) + 1, 0);
    PLAN2EMS.assign(static_cast<std::size_t>(std::max(count, 0)) + 1, PLAN_KB_REC{});
  } catch (const std::bad_alloc&) {
    PLANKBE2I.clear();
    PLAN2EMS.clear();
    status = status::ALLOC_FAILED;
  }
}

void PLANNING_KB_READ(int& status) {
  const std::filesystem::path file = CONV_FILE_PATH(PLANNING_KB_FILE);
  if (!rt::FILE_EXISTS(file)) {
    MSG_LINE("Error(EMS2Planning): Planning KB file not found: " + file.string());
    return;
  }
  std::vector<std::string> lines;
  if (!read_lines(file, lines)) {
    MSG_LINE("Error(EMS2Planning): Error openning Planning KB file.");
    return;
  }
  MSG_LINE("Reading Planning knowledge base file...");
  std::vector<PLAN_KB_REC> recs(1);
  int highest = 0;
  bool cut_warned = false;
  std::size_t ln = 0;
  while (ln < lines.size()) {
    if (blank_line(lines[ln])) {
      ++ln;
      continue;
    }
    PLAN_KB_REC r;
    if (!parse_bus_line(lines[ln], r)) {
      kb_read_error();
      return;
    }
    ++ln;
    const int ends = r.NNBR;
    r.NNBR = 0;
    for (int j = 0; j < ends; ++j, ++ln) {
      EXTNUM other;
      std::int32_t type = 0;
      double imp = 0.0;
      // The end of the file among the branch lines is a damaged file, not a shorter base.
      if (ln >= lines.size() || !parse_branch_line(lines[ln], other, type, imp)) {
        kb_read_error();
        return;
      }
      if (r.NNBR == KB_MAX_BRANCH_ENDS) {
        if (!cut_warned) {
          MSG_LINE(rt::FMT("('Warning(EMS2Plan): Planning bus ',A9,' has more than ',I0,' branch ends; the first ',"
                           "I0,' are used.')",
                           {EXTNUM_TO_TEXT(r.BUSID), KB_MAX_BRANCH_ENDS, KB_MAX_BRANCH_ENDS}));
          cut_warned = true;
        }
        continue;
      }
      r.BNBR[static_cast<std::size_t>(r.NNBR)] = other;
      r.BRANCHTYPE[static_cast<std::size_t>(r.NNBR)] = type;
      r.IMP[static_cast<std::size_t>(r.NNBR)] = imp;
      ++r.NNBR;
    }
    highest = std::max(highest, r.BUSID.main);
    recs.push_back(r);
  }
  int s = 0;
  PLANNING_KB_ALLOC(highest, static_cast<int>(recs.size()) - 1, s);
  if (s != 0) {
    status = s;
    return;
  }
  PLAN2EMS = std::move(recs);
  PLANNING_KB_COUNT = static_cast<int>(PLAN2EMS.size()) - 1;
  PLANNING_KB_MAX_NUMBER = highest;
  for (int d = 1; d <= PLANNING_KB_COUNT; ++d) {
    PLANKBE2I[static_cast<std::size_t>(PLAN2EMS[static_cast<std::size_t>(d)].BUSID.main)] = d;
  }
}

// ------------------------------------------------------------ EMS table

void EMS_TABLE_ALLOC(int rows, int& status) {
  status = 0;
  try {
    EMSTABLE.assign(static_cast<std::size_t>(std::max(rows, 0)) + 1, EMS_TABLE_ROW{});
  } catch (const std::bad_alloc&) {
    EMSTABLE.clear();
    status = status::ALLOC_FAILED;
  }
}

void EMS_TABLE_READ(int& status) {
  const std::filesystem::path file = CONV_FILE_PATH(EMS_TABLE_FILE);
  if (!rt::FILE_EXISTS(file)) {
    MSG_LINE("Error(EMS2Plan): EMS Table file not found: " + file.string());
    return;
  }
  std::vector<std::string> lines;
  if (!read_lines(file, lines)) {
    MSG_LINE("Error(EMS2Plan): Error in openning EMS Table file.");
    return;
  }
  MSG_LINE("Reading EMS table file...");
  std::vector<EMS_TABLE_ROW> rows;
  for (std::size_t ln = 2; ln < lines.size(); ++ln) {
    if (blank_line(lines[ln])) continue;
    EMS_TABLE_ROW r;
    const rt::Target t[] = {rt::Target::of(r.NAME), rt::Target::of(r.NUMBER)};
    // A row that does not read as a name and a number is passed over
    // without a word, as the file's own headings are.
    if (rt::LIST_READ(lines[ln], t) != 0) continue;
    rows.push_back(r);
  }
  int s = 0;
  EMS_TABLE_ALLOC(static_cast<int>(rows.size()), s);
  if (s != 0) {
    status = s;
    return;
  }
  std::copy(rows.begin(), rows.end(), EMSTABLE.begin() + 1);
  EMSTABLE_COUNT = static_cast<int>(rows.size());
}

void EMS_TABLE_WRITE(int& status) {
  status = 0;
  const std::filesystem::path file = CONV_FILE_PATH(EMS_TABLE_FILE);
  // Written whole beside the file before it takes its place.
  std::ostringstream out;
  out << "EMS table: EMS bus name, planning bus number\n";
  out << "Name            Number\n";
  for (int k = 1; k <= EMSTABLE_COUNT; ++k) {
    const EMS_TABLE_ROW& r = EMSTABLE[static_cast<std::size_t>(k)];
    out << rt::FMT("(A,1X,I0)", {quoted(r.NAME.view()), r.NUMBER}) << '\n';
  }
  std::string why;
  if (!WORK_FILE_WRITE_WHOLE(file, out.str(), why)) {
    MSG_LINE("Error(EMS2Plan): EMS Table file cannot be written: " + file.string());
    status = status::OPEN_ERROR;
  }
}

// ------------------------------------------------------------ EMS knowledge base

void EMS_KB_READ(int& status) {
  const std::filesystem::path file = CONV_FILE_PATH(EMS_KB_FILE);
  if (!rt::FILE_EXISTS(file)) {
    MSG_LINE("Error(EMS2Plan): EMS KB file not found: " + file.string());
    return;
  }
  std::vector<std::string> lines;
  if (!read_lines(file, lines)) {
    MSG_LINE("Error(EMS2Plan): Error in openning EMS KB file.");
    return;
  }
  MSG_LINE("Reading EMS knowledge base file...");
  std::vector<EMS_KB_ROW> rows(1);
  int highest = 0;
  for (std::size_t ln = 1; ln < lines.size(); ++ln) {
    if (blank_line(lines[ln])) continue;
    EMS_KB_ROW r;
    const rt::Target t[] = {rt::Target::of(r.NAME), rt::Target::of(r.NUMBER), rt::Target::of(r.VALUE),
                            rt::Target::of(r.CODE)};
    // Unreadable rows are passed over without a word; so is a number of 0
    // or below (no index entry to take) or beyond any bus number (its index
    // would be allocated for nothing).
    if (rt::LIST_READ(lines[ln], t) != 0 || r.NUMBER < 1 || r.NUMBER > BUS_MAIN_NUMBER_MAX) continue;
    highest = std::max(highest, r.NUMBER);
    rows.push_back(r);
  }
  std::vector<std::int32_t> index;
  try {
    index.assign(static_cast<std::size_t>(highest) + 1, 0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
    return;
  }
  int kept = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    // Numbers of 9000 and above are reserved on the EMS side and never listed.
    if (rows[k].NUMBER >= 9000) continue;
    index[static_cast<std::size_t>(rows[k].NUMBER)] = ++kept;
  }
  EMSKBE2I = std::move(index);
  EMSKB_ROWS = std::move(rows);
  EMS_KB_MAX_NUMBER = highest;
}

void EMS_KB_WRITE(int& status) {
  status = 0;
  const std::filesystem::path file = CONV_FILE_PATH(EMS_KB_FILE);
  // Written whole beside the file before it takes its place.
  std::ostringstream out;
  out << "EMS knowledge base: EMS bus name, number, value, code\n";
  for (std::size_t k = 1; k < EMSKB_ROWS.size(); ++k) {
    const EMS_KB_ROW& r = EMSKB_ROWS[k];
    out << rt::FMT("(A,1X,I0,1X,ES25.16E3,1X,I0)", {quoted(r.NAME.view()), r.NUMBER, r.VALUE, r.CODE})
        << '\n';
  }
  std::string why;
  if (!WORK_FILE_WRITE_WHOLE(file, out.str(), why)) {
    MSG_LINE("Error(EMS2Plan): EMS KB file cannot be written: " + file.string());
    status = status::OPEN_ERROR;
  }
}

// ------------------------------------------------------------ conversion tables

void CONVERSION_TABLES_ALLOC(int bus_count, int highest_number, int& status) {
  status = 0;
  try {
    const std::size_t n = static_cast<std::size_t>(std::max(bus_count, 0)) + 1;
    EMSBUSMAPPED.assign(n, 0);
    EMSFIRST.assign(n, 0);
    EMSLINK.assign(n, 0);
    EMS2PLAN.assign(static_cast<std::size_t>(std::max(highest_number, 0)) + 1, 0);
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

void CONVERSION_TABLES_RELEASE(int& status) {
  // Vectors cannot fail to release; every table is emptied and its count cleared.
  PLAN2EMS.clear();
  PLAN2EMS.shrink_to_fit();
  PLANNING_KB_COUNT = 0;
  PLANKBE2I.clear();
  PLANKBE2I.shrink_to_fit();
  PLANNING_KB_MAX_NUMBER = 0;
  EMS2PLAN.clear();
  EMS_MAX_BUS_NUMBER = 0;
  EMSFIRST.clear();
  EMSLINK.clear();
  EMSKBE2I.clear();
  EMSKB_ROWS.clear();
  EMS_KB_MAX_NUMBER = 0;
  EMSBUSMAPPED.clear();
  EMSTABLE.clear();
  EMSTABLE_COUNT = 0;
  status = 0;
}

}  // namespace kelvora
