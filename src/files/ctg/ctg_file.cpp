// Contingency text files: the reader, the writer of the whole list, the
// opener and the builder's file of single-branch outages.

#include "files/ctg/ctg_file.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/work_file.h"
#include "files/file_kinds.h"
#include "files/text_lines.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/settings/settings.h"
#include "steady/pfctg.h"

namespace kelvora {

namespace {

constexpr int kReadCtgCapacity = 100;
constexpr int kReadEvtCapacity = 600;
constexpr std::size_t kEventColumns = 100;

bool is_comment_start(char c) { return c == '(' || c == '!'; }

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool is_end_word(FText<30> name) {
  STR_UPPERCASE(name);
  return name.trimmed() == "END";
}

// A name that the free-format reader would cut, take for a comment or for
// the end of the file, or misread is written between apostrophes.
bool name_needs_quotes(const std::string& name) {
  if (name.empty()) return false;
  if (is_comment_start(name.front()) || is_end_word(FText<30>(name))) return true;
  return name.find_first_of(" ,/'\"\t") != std::string::npos;
}

}  // namespace

bool PFCTG_NAME_KEPT_BY_FILE(std::string_view name) { return !FText<30>(name).blank(); }

void PFCTG_FILE_READ(int unit, int& last, int& status, int& line_number) {
  status = 0;
  last = 0;
  line_number = 0;
  PFCTG_CAPACITY = kReadCtgCapacity;
  PFEVT_CAPACITY = kReadEvtCapacity;
  PFCTG_RESET();
  PFCTG_ALLOC(status);
  if (status != 0) return;
  PFEVT_ALLOC(status);
  if (status != 0) return;
  int refused = 0;
  std::string line;
  bool in_block = false;
  int k = 0;
  while (true) {
    const int ios = rt::UNIT_READ_LINE(unit, line);
    if (ios == rt::IOSTAT_END) break;
    ++line_number;
    if (ios != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      return;
    }
    if (!in_block) {
      // A header: blank lines before it are skipped.
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      FText<30> name;
      rt::Target t[] = {rt::Target::of(name)};
      if (rt::LIST_READ(line, t) > 0) {
        status = status::READ_ERROR;
        return;
      }
      // Between apostrophes or quotation marks the item is a name, whatever
      // it begins with: "(" or "!" starts a comment, and END ends the file,
      // only when written bare.
      const char opening = line[line.find_first_not_of(" \t")];
      const bool quoted = opening == '\'' || opening == '"';
      const std::string left = name.trimmed();
      if (!quoted && !left.empty() && is_comment_start(name.c[0])) continue;
      STR_UPPERCASE(name);
      if (!quoted && name.trimmed() == "END") break;
      k = PFCTG_APPEND(name.view(), status);
      if (status != 0) return;
      last = k;
      in_block = true;
      continue;
    }
    // An event line: its first 100 columns, tabs and NULs as blanks.
    if (line.size() > kEventColumns) line.resize(kEventColumns);
    std::replace(line.begin(), line.end(), '\t', ' ');
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (!line.empty() && is_comment_start(line.front())) continue;
    FText<10> keyword;
    rt::Target t[] = {rt::Target::of(keyword)};
    if (rt::LIST_READ(line, t) != rt::IOSTAT_OK) {
      status = status::READ_ERROR;
      return;
    }
    STR_UPPERCASE(keyword);
    if (keyword.trimmed() == "END") {
      in_block = false;
      continue;
    }
    PFCTG_EVENT_LINE = trim_right(line);
    int type = PFCTG_EVENT_NAME(keyword);
    int st = 0;
    PFCTG_APPLY_EVENT(PFEVT_MODE_PARSE, k, 0, type, st);
    if (MSG_IS_SEVERE(st)) {
      status = st;
      return;
    }
    if (st != 0) {
      ++refused;
      MSG_LINE(trim_right(PFCTG_ERROR_TEXT(st, 40)) + PFCTG_EVENT_LINE.trimmed());
    }
  }
  status = refused;
}

// An amount its column (F9.2) would cut or could not hold is written in
// full: the reader takes the values after the keyword free-format.
void PFCTG_WRITE_LIST(int unit) {
  int line = 0;
  bool warned = false;
  for (int i = 1; i <= PFCTG_NUMBER; ++i) {
    const std::string name = PFCTG[i].NAME.trimmed();
    if (name_needs_quotes(name)) {
      rt::UNIT_WRITE_LINE(unit, " " + STR_QUOTED(name));
    } else {
      rt::UNIT_WRITE_LINE(unit, rt::FMT("(1X,A30)", {PFCTG[i].NAME}));
    }
    ++line;
    for (int e = PFCTG[i].FIRSTEVT; e < PFCTG[i + 1].FIRSTEVT; ++e) {
      int type = 0;
      int st = 0;
      PFCTG_APPLY_EVENT(PFEVT_MODE_FORMAT, i, e, type, st);
      if (st != 0) continue;
      ++line;
      std::string text = PFCTG_EVENT_LINE.trimmed();
      PFCTG_EVENT_WRITE(type, PFEVT[e], [&](std::string_view format, std::span<const rt::Value> items) {
        const std::string full = trim_right(FORMAT_RECORD_IN_FULL(format, items, line, warned));
        if (!full.empty()) text = full;
      });
      rt::UNIT_WRITE_LINE(unit, text);
    }
    rt::UNIT_WRITE_LINE(unit, "     END /");
    ++line;
  }
  rt::UNIT_WRITE_LINE(unit, " END /");
}

std::filesystem::path CTGBUILD_PATH() { return settings::APP_DIRECTORY() / "CTGBuild.ctg"; }

void CTGBUILD_SAVE(int area, double kv_low, double kv_high, bool monitored_only) {
  // Beside the dynamic builder's list, in the program directory.
  const std::filesystem::path file = CTGBUILD_PATH();
  // Built beside the file and put in its place only when whole: a full disk
  // leaves the list built before, and is not reported as a saved list.
  const int unit = rt::UNIT_FREE();
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_UNIT_OPEN(unit, file, save, why)) {
    MSG_LINE("Error(Contingency): Unable to open file: " + file.string());
    return;
  }
  int ios = rt::IOSTAT_OK;
  auto trimmed_both = [](std::string_view s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::string();
    const auto b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
  };
  for (int b = 1; b <= BRANCH_COUNT; ++b) {
    const BRANCH_REC& r = BRANCH[b];
    bool selected = false;
    if (monitored_only) {
      selected = BRANCH_IS_MONITORED(b);
    } else if (area == 0 || area == BRANCH_GET_AREA(b)) {
      const int f = BUS_FIND_INDEX(r.FROMBUS);
      const int t = BUS_FIND_INDEX(r.TOBUS);
      auto in_range = [&](int i) {
        if (i <= 0) return false;
        const double kv = BUS_GET_BASE_KV(i);
        return kv >= kv_low && kv <= kv_high;
      };
      selected = in_range(f) || in_range(t);
    }
    if (!selected) continue;
    const FText<9> from = EXTNUM_TO_TEXT(r.FROMBUS);
    const FText<9> to = EXTNUM_TO_TEXT(r.TOBUS);
    const std::string header =
        trimmed_both(from.view()) + "-" + trimmed_both(to.view()) + "#" + trimmed_both(r.CKT.view());
    for (const std::string& line : {std::string(FText<10>(header).view()),
                                    rt::FMT("(3X,'BRANCH',3X,A9,1X,A9,1X,A2)", {from, to, r.CKT}), std::string(" END")})
      ios = std::max(ios, rt::UNIT_WRITE_LINE(unit, line));
  }
  if (WORK_FILE_UNIT_CLOSE(unit, save, ios == rt::IOSTAT_OK, why)) {
    MSG_LINE("Static contingencies saved in file: " + file.string());
  } else {
    MSG_LINE("Error(Contingency): Unable to write file: " + file.string() + (why.empty() ? "" : ": " + why));
  }
}

void FILE_OPEN_PFCTG(int& status) {
  status = 0;
  if (!FILE_KIND_LOADED("PFD")) {
    status = status::PFCTG_NEEDS_NETWORK;
    MSG_LINE("Error(File): PF Contingencies data requires network data");
    return;
  }
  const std::string file = INPUT_FILE_NAME.trimmed();
  const int unit = rt::UNIT_FREE();
  if (rt::UNIT_OPEN(unit, file, rt::OpenMode::READ) != rt::IOSTAT_OK) {
    rt::UNIT_CLOSE(unit);
    status = status::OPEN_ERROR;
    MSG_LINE("Error(File): Unable to Open PF Contingencies data file");
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    return;
  }
  // The list loaded now stays when the file turns out to be damaged.
  PfctgTablesCopy kept;
  if (!PFCTG_TABLES_COPY(kept)) {
    rt::UNIT_CLOSE(unit);
    status = status::ALLOC_FAILED;
    return;
  }
  int last = 0;
  int line = 0;
  PFCTG_FILE_READ(unit, last, status, line);
  rt::UNIT_CLOSE(unit);
  if (status == status::READ_ERROR || MSG_IS_SEVERE(status)) {
    PFCTG_TABLES_PUT_BACK(kept);
    if (status == status::READ_ERROR) {
      MSG_WRITE_READ_ERROR(line);
    } else {
      MSG_LINE("Severe(PFCtg): Memory allocation fault");
    }
    return;
  }
  if (status != 0) {
    MSG_FORMAT_LINE("('Error(PFCtg): ',I4,' invalid events')", {status});
  } else if (last == 0) {
    MSG_LINE("Warning(PFCtg): No valid contingency read");
  } else {
    MSG_LINE("Contingency data Ok");
  }
  FILE_KIND_REMEMBER("CTG", file);
  FILE_KIND_MARK_LOADED("CTG");
}

}  // namespace kelvora
