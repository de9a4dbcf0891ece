// Reader and writer of the definitions file.

#include "reports/def_file.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <string_view>

#include "assessment/dsa_tasks.h"
#include "core/extnum.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "network/groups/area.h"
#include "network/bus/bus.h"
#include "network/groups/monitreg.h"
#include "network/groups/zone.h"
#include "platform/rt/rt.h"
#include "reports/def_blocks.h"
#include "reports/udt.h"
#include "reports/udt_internal.h"
#include "reports/udv.h"
#include "reports/udv_internal.h"
#include "steady/cpf_group.h"

namespace kelvora {

namespace {

constexpr std::size_t kRecordLength = 256;
constexpr int kFileGroups = 3;

bool is_comment(const std::string& line) { return !line.empty() && (line[0] == '(' || line[0] == '!'); }

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// The first word of a line, upper-cased; false when the line holds none or
// it cannot be read.
bool first_word(const std::string& line, FText<10>& word) {
  word = FText<10>();
  if (is_blank(line)) return false;
  const int ios = rt::LIST_READ(line, std::array{rt::Target::of(word)});
  if (ios != rt::IOSTAT_OK) return false;
  STR_UPPERCASE(word);
  return true;
}

// One formatted line; a number its field would cut or could not hold is
// written in full, so that the reader takes back the value kept.
void write_formatted(int unit, std::string_view format, std::initializer_list<rt::Value> items) {
  rt::UNIT_WRITE_LINE(unit, rt::FMT_EXACT(format, items));
}

// A name as one list item: in its fixed field when it reads back as it is,
// quoted otherwise (a blank name, blanks or separators inside).
std::string name_field(const FText<10>& name) {
  const std::string item = udv_detail::card_text_item(name.view());
  if (item == name.trimmed()) return name.str();
  return item;
}

// Chain walks stop after as many steps as the table has records, so a
// damaged link cannot loop.
template <class Records, class Visit>
void walk_chain(const Records& table, int count, int first, Visit visit) {
  const int limit = std::min(count, table.capacity());
  int k = first;
  for (int steps = 0; k >= 1 && k <= limit && steps < limit; ++steps) {
    visit(table[k]);
    k = table[k].NEXT;
  }
}

// The group reader's errors go to the process log too: a slave process
// reads the definitions of its run.
void group_error(std::string_view text, int& status) {
  DSA_LOG_MESSAGE(text);
  status = status::READ_ERROR;
}

}  // namespace

// ------------------------------------------------------------------ writing

void DEFS_WRITE_GROUPS(int unit) {
  for (int g = 1; g <= kFileGroups; ++g) {
    const GROUP_REC& r = GROUP[g];
    const std::string name = name_field(r.NAME);
    if (name == r.NAME.str()) {
      write_formatted(unit, "(1X,'GROUP',1X,I1,1X,A10)", {g, r.NAME});
    } else {
      rt::UNIT_WRITE_LINE(unit, " GROUP " + std::to_string(g) + " " + name);
    }
    for (int k = 0; k < std::clamp(r.NLISTA, 0, GROUP_AREAS_MAX); ++k) {
      write_formatted(unit, "(5X,'AREA',1X,I5)", {r.LISTA[static_cast<std::size_t>(k)]});
    }
    for (int k = 0; k < std::clamp(r.NLISTZ, 0, GROUP_ZONES_MAX); ++k) {
      write_formatted(unit, "(5X,'ZONE',1X,I5)", {r.LISTZ[static_cast<std::size_t>(k)]});
    }
    for (int k = 0; k < std::clamp(r.NLISTB, 0, GROUP_BUSES_MAX); ++k) {
      write_formatted(unit, "(5X,'BUS',1X,A9)", {EXTNUM_TO_TEXT(r.LISTB[static_cast<std::size_t>(k)])});
    }
    rt::UNIT_WRITE_LINE(unit, "     END");
  }
  rt::UNIT_WRITE_LINE(unit, " END");
}

void DEFS_WRITE_MONITOR(int unit) {
  rt::UNIT_WRITE_LINE(unit, " MONITOR");
  for (int i = 1; i <= std::min(MONITREG_COUNT(), MONITREG.capacity()); ++i) {
    std::string row = MONREG_ROW_TEXT(i).str();
    const MonitRegRecord& r = MONITREG[i];
    const auto cut = [](double kv) { return rt::FMT_EXACT("(F5.1)", {kv}) != rt::FMT("(F5.1)", {kv}); };
    if (row.find('*') != std::string::npos || (r.KIND != MONREG_KIND_BUS() && (cut(r.KVMIN) || cut(r.KVMAX)))) {
      // A voltage its field would cut or could not hold is written in full.
      row = " " + MONREG_KIND_WORD(r.KIND).str();
      if (r.KIND != MONREG_KIND_SYSTEM()) row += " " + EXTNUM_TO_TEXT(r.CODE).str();
      if (r.KIND != MONREG_KIND_BUS()) {
        row += " " + udv_detail::card_real_item(r.KVMIN, 5, 1) + " " + udv_detail::card_real_item(r.KVMAX, 5, 1);
      }
      row += " " + MONREG_BOTH_TEXT(r.BOTH).str();
    }
    row.resize(std::max<std::size_t>(row.size(), 50), ' ');
    rt::UNIT_WRITE_LINE(unit, row);
  }
  rt::UNIT_WRITE_LINE(unit, " END /");
}

void DEFS_WRITE_UDV(int unit) {
  for (int v = 1; v <= std::min(UDV_COUNT, UDV.capacity()); ++v) {
    const UDV_REC& var = UDV[v];
    // An empty record is no variable, and its card could not be read back.
    if (var.NAME.blank() || var.TYPE < 1 || var.TYPE > UDV_TYPE_COUNT) continue;
    rt::UNIT_WRITE_LINE(unit, UDV_FORMAT_VAR_CARD(var));
    walk_chain(UDVCP, UDVCP_COUNT, var.FIRST,
               [&](const UDVCP_REC& c) { rt::UNIT_WRITE_LINE(unit, UDV_FORMAT_COMPONENT_CARD(var.TYPE, c)); });
    rt::UNIT_WRITE_LINE(unit, UDV_FORMAT_END_CARD());
  }
}

void DEFS_WRITE_UDT(int unit) {
  for (int t = 1; t <= std::min(UDT_COUNT, UDT.capacity()); ++t) {
    const UDT_REC& table = UDT[t];
    if (table.NAME.blank()) continue;
    rt::UNIT_WRITE_LINE(unit, UDT_FORMAT_TABLE_CARD(table));
    if (table.TYPE >= 1 && table.TYPE <= UDT_QTY_COUNT) {
      walk_chain(UDTCOL, UDTCOL_COUNT, table.FIRST, [&](const UDTCOL_REC& c) {
        const bool fits = table.TYPE == UDT_QTY_MIX ? c.QTY >= UDT_QTY_UDV && c.QTY <= UDT_QTY_COUNT
                                                    : c.QTY == table.TYPE;
        if (fits) rt::UNIT_WRITE_LINE(unit, UDT_FORMAT_COLUMN_CARD(table.TYPE, c));
      });
    }
    rt::UNIT_WRITE_LINE(unit, UDT_FORMAT_END_CARD());
  }
}

void DEFS_DATA_WRITE(int unit) {
  DEFS_WRITE_GROUPS(unit);
  DEFS_WRITE_MONITOR(unit);
  DEFS_WRITE_UDV(unit);
  DEFS_WRITE_UDT(unit);
}

// ------------------------------------------------------------------ groups

namespace {

// The member lines of group g from line k on, up to its END line. Returns
// false when the reading ends (status set); k is left on the END line.
bool read_members(const DEF_LINES& lines, std::size_t& k, int g, int& status) {
  GROUP_REC& grp = GROUP[g];
  const auto full = [&](const std::string& line) {
    DSA_LOG_MESSAGE(rt::FMT("('Warning(Group): Group ',I1,' is full, member not added: ',A)", {g, udv_detail::card_for_message(line)}));
  };
  for (++k; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (is_comment(line)) continue;
    FText<10> word;
    if (!first_word(line, word)) {
      group_error("Error(Group): Unable to read group element data", status);
      return false;
    }
    if (word == "END") return true;
    if (word == "AREA") {
      std::int32_t a = 0;
      if (rt::LIST_READ(line, std::array{rt::Target::of(word), rt::Target::of(a)}) != rt::IOSTAT_OK) {
        group_error("Error(Group): Unable to read Area Data", status);
        return false;
      }
      if (a <= 0) continue;
      if (a > AREA_CAPACITY || grp.NLISTA >= GROUP_AREAS_MAX) {
        full(line);
        continue;
      }
      AREA_SET_GROUP(a, g);
      grp.LISTA[static_cast<std::size_t>(grp.NLISTA++)] = a;
    } else if (word == "ZONE") {
      std::int32_t z = 0;
      if (rt::LIST_READ(line, std::array{rt::Target::of(word), rt::Target::of(z)}) != rt::IOSTAT_OK) {
        group_error("Error(Group): Unable to read Zone Data", status);
        return false;
      }
      const int zi = ZONE_INDEX_OF(z);
      if (zi <= 0) continue;
      if (grp.NLISTZ >= GROUP_ZONES_MAX) {
        full(line);
        continue;
      }
      ZONE_SET_GROUP(zi, g);
      grp.LISTZ[static_cast<std::size_t>(grp.NLISTZ++)] = z;
    } else if (word == "BUS") {
      FText<9> text;
      if (rt::LIST_READ(line, std::array{rt::Target::of(word), rt::Target::of(text)}) != rt::IOSTAT_OK) {
        group_error("Error(Group): Unable to read Bus Data", status);
        return false;
      }
      const EXTNUM num = EXTNUM_FROM_TEXT(udv_detail::item_trimmed(text.view()));
      int b = num.main == 0 && num.sub == 0 ? 0 : BUS_FIND_INDEX(num);
      if (b <= 0) {
        FText<10> name;
        const int ios =
            rt::LIST_READ(line, std::array{rt::Target::of(word), rt::Target::of(text), rt::Target::of(name)});
        if (ios != rt::IOSTAT_OK && ios != rt::IOSTAT_END) {
          group_error("Error(Group): Unable to read Bus Name Data", status);
          return false;
        }
        if (name.blank()) continue;
        b = BUS_FIND_BY_NAME(FText<12>(name.view()).view());
        if (b <= 0) continue;
      }
      if (grp.NLISTB >= GROUP_BUSES_MAX) {
        full(line);
        continue;
      }
      BUS_SET_GROUP(b, g);
      grp.LISTB[static_cast<std::size_t>(grp.NLISTB++)] = BUS[b].NUM;
    }
  }
  status = -1;
  return false;
}

}  // namespace

void GROUP_DATA_READ(const DEF_LINES& lines, int& group, int& status) {
  status = 0;
  // Search for the first GROUP line; a line before it whose first word
  // cannot be read (a blank one too) ends the reading with the groups as
  // they were.
  bool found = false;
  for (const std::string& line : lines) {
    if (is_comment(line)) continue;
    FText<10> word;
    if (!first_word(line, word)) {
      group_error("Error(DSA): Unable to read DSA Group Data", status);
      return;
    }
    if (word == "GROUP") {
      found = true;
      break;
    }
  }
  if (!found) {
    status = -1;
    return;
  }
  MSG_LINE("Reading group data ...");
  GROUP_CLEAR_ALL(status);
  if (status != 0) return;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (is_comment(line)) continue;
    FText<10> word;
    if (!first_word(line, word)) {
      group_error("Error(DSA): Unable to read DSA Group Data", status);
      return;
    }
    if (word == "END") {
      MSG_LINE("Group data read ...");
      return;
    }
    if (!(word == "GROUP")) continue;
    FText<20> number;
    FText<10> name;
    if (rt::LIST_READ(line, std::array{rt::Target::of(word), rt::Target::of(number), rt::Target::of(name)}) !=
        rt::IOSTAT_OK) {
      group_error("Error(DSA): Unable to read DSA Group Data", status);
      return;
    }
    std::int32_t g = 0;
    if (rt::LIST_READ(number.view(), std::array{rt::Target::of(g)}) != rt::IOSTAT_OK) {
      group_error("Error(Group): Invalid group number", status);
      return;
    }
    group = g;
    if (g < 1 || g > kFileGroups) {
      DSA_LOG_MESSAGE("Error(Group): Invalid group number");
      status = -1;
      return;
    }
    GROUP[g].NAME = name;
    if (!read_members(lines, k, g, status)) {
      if (status == -1) MSG_LINE("Group data read ...");
      return;
    }
  }
  status = -1;
  MSG_LINE("Group data read ...");
}

// ------------------------------------------------------------------ monitored regions

void MONITOR_DATA_READ(const DEF_LINES& lines, int& status) {
  status = 0;
  MONITREG_SET_COUNT(0);
  // Counting pass: the lines of the first MONITOR block.
  int regions = 0;
  bool inside = false;
  bool closed = false;
  for (const std::string& line : lines) {
    FText<10> word;
    if (is_comment(line) || is_blank(line)) continue;
    if (!first_word(line, word)) {
      // Nothing is read from a block that holds a line with no first word:
      // the table stays empty and the caller reads no further kind.
      status = status::READ_ERROR;
      return;
    }
    if (!inside) {
      inside = word == "MONITOR";
      continue;
    }
    if (word == "END") {
      closed = true;
      break;
    }
    ++regions;
  }
  if (regions == 0) {
    status = closed ? 0 : -1;
    return;
  }
  MSG_LINE("Reading monitoring data ...");
  MONITREG_SET_COUNT(regions);
  MONITREG_ALLOC(status);
  MONITREG_SET_COUNT(0);
  if (status != 0) {
    MONREG_READ_ERROR(status);
    return;
  }
  inside = false;
  status = -1;
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    FText<10> word;
    if (is_comment(line) || is_blank(line)) continue;
    if (!first_word(line, word)) {
      // The regions read so far stay, unmarked; the caller reads no further kind.
      status = status::READ_ERROR;
      return;
    }
    if (!inside) {
      inside = word == "MONITOR";
      continue;
    }
    if (word == "END") {
      status = 0;
      break;
    }
    int kind = 0;
    FText<9> code;
    double kvmin = 0.0;
    double kvmax = 0.0;
    FText<4> rule;
    int parse = 0;
    // The whole line: a row whose voltages the writer put in full runs past
    // column 50, and its BOTH/ONE word with it.
    MONREG_PARSE_LINE(line, kind, code, kvmin, kvmax, rule, parse);
    if (parse == status::READ_ERROR) {
      // A line refused for a voltage that is no finite number is named.
      if (kind == 0 && (!std::isfinite(kvmin) || !std::isfinite(kvmax))) MSG_WRITE_READ_ERROR(number);
      MONREG_READ_ERROR(parse);
    }
    if (!MONREG_READ_ROW(kind, code, kvmin, kvmax, rule)) MSG_LINE("Error(Monitor): Invalid monitor data");
  }
  MONREG_MARK_ELEMENTS();
  MSG_LINE("Monitoring data read ...");
}

// ------------------------------------------------------------------ variables and tables

namespace {

// Counting pass over the blocks of one kind: opening lines (the keyword),
// and member lines inside a block; the variable blocks stop at the first UDT
// line.
struct BlockCount {
  int blocks = 0;
  int members = 0;
};

BlockCount count_blocks(const DEF_LINES& lines, std::string_view keyword, bool stop_at_udt) {
  BlockCount n;
  bool open = false;
  for (const std::string& line : lines) {
    FText<10> word;
    if (is_comment(line) || is_blank(line)) continue;
    first_word(line, word);
    if (stop_at_udt && word == "UDT") break;
    if (word == keyword) {
      ++n.blocks;
      open = true;
    } else if (word == "END") {
      open = false;
    } else if (open) {
      ++n.members;
    }
  }
  return n;
}

// Status 1 and the warning when nothing was read, else 0 and the done line.
void reading_done(int count, std::string_view tag, int& status) {
  status = count == 0 ? 1 : 0;
  MSG_LINE(count == 0 ? "Warning(" + std::string(tag) + "): No valid " + std::string(tag) + " data read."
                      : std::string(tag) + " data read");
}

}  // namespace

void UDV_DATA_READ(const DEF_LINES& lines, int& status) {
  status = 0;
  const BlockCount n = count_blocks(lines, "UDV", true);
  if (n.members == 0) return;
  MSG_LINE("Reading UDV data ...");
  UDV_FREE_TABLES(status);
  UDV_CAPACITY = n.blocks + 50;
  UDVCP_CAPACITY = n.members + 100;
  UDV_ALLOC_TABLES(status);
  if (status != 0) return;
  UDV_RESET_ALL();
  DEF_BLOCK block;
  udv_detail::component_batch_begin();
  for (const std::string& line : lines) {
    const bool was_open = block.open;
    const int r = UDV_BLOCK_LINE(block, line);
    if (MSG_IS_SEVERE(r)) {
      udv_detail::component_batch_end();
      status = r;
      return;
    }
    if (!was_open && r == 3) break;
  }
  udv_detail::component_batch_end();
  reading_done(UDV_COUNT, "UDV", status);
}

void UDT_DATA_READ(const DEF_LINES& lines, int& status) {
  status = 0;
  const BlockCount n = count_blocks(lines, "UDT", false);
  if (n.members == 0) return;
  UDT_SET_LAYOUT(true);
  MSG_LINE("Reading UDT data ...");
  UDT_FREE_TABLES(status);
  UDT_CAPACITY = n.blocks + 10;
  UDTCOL_CAPACITY = n.members + 50;
  UDT_ALLOC_TABLES(status);
  if (status != 0) return;
  UDT_COUNT = 0;
  UDTCOL_COUNT = 0;
  UDT_CURRENT_TABLE = 0;
  DEF_BLOCK block;
  udt_detail::column_batch_begin();
  for (const std::string& line : lines) {
    const int r = UDT_BLOCK_LINE(block, line);
    if (MSG_IS_SEVERE(r)) {
      udt_detail::column_batch_end();
      status = r;
      return;
    }
  }
  udt_detail::column_batch_end();
  reading_done(UDT_COUNT, "UDT", status);
  int reset = 0;
  UDT_MATRIX_RESET_ON_LOAD(reset);
  if (reset != 0) {
    status = reset;
    return;
  }
  UDT_RESET_CASE_STATE();
}

// ------------------------------------------------------------------ the file

void DEFS_DATA_READ_LINES(const DEF_LINES& lines, int& result) {
  result = 0;
  int group = 0;
  int status = 0;
  GROUP_DATA_READ(lines, group, status);
  if (MSG_IS_SEVERE(status)) return;
  if (group == 0) {
    result = 1;
    return;
  }
  BUS_ASSIGN_GROUPS();
  MONITOR_DATA_READ(lines, status);
  if (status != 0) {
    result = 1;
    return;
  }
  UDV_DATA_READ(lines, status);
  if (MSG_IS_SEVERE(status)) return;
  UDT_DATA_READ(lines, status);
}

void DEFS_DATA_READ(int unit, int& result) {
  result = 0;
  DEF_LINES lines;
  rt::UNIT_REWIND(unit);
  std::string line;
  for (;;) {
    const int ios = rt::UNIT_READ_LINE(unit, line);
    if (ios == rt::IOSTAT_END) break;
    if (ios != rt::IOSTAT_OK) {
      // Nothing is taken from a file that cannot be read to its end.
      result = 1;
      return;
    }
    if (line.size() > kRecordLength) line.resize(kRecordLength);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  DEFS_DATA_READ_LINES(lines, result);
}

}  // namespace kelvora
