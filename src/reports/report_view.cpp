// The shown report and its list commands.

#include "reports/report_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/extnum.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/paths.h"
#include "core/sort.h"
#include "core/status.h"
#include "core/work_file.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/ui/ui.h"
#include "reports/udt.h"
#include "steady/pfrep.h"

namespace kelvora {

namespace {

constexpr std::size_t kLineWidth = 512;
constexpr std::size_t kClipLimit = 79999;

// Only blanks go. A trailing NUL would stop the trimming, so callers that must drop NULs run
// no_nul first.
std::string rtrim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Swaps each NUL for one blank, so the length stays and fixed-width columns keep their alignment.
std::string no_nul(std::string_view s) {
  std::string t(s);
  std::replace(t.begin(), t.end(), '\0', ' ');
  return t;
}

// A text longer than w keeps its first w characters, so the result is exactly w wide in either
// case; a 20-character key at width 24 gets four blanks in front.
std::string rjust(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

std::string ljust(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(s) + std::string(w - s.size(), ' ');
}

// A cell read list-directed as one real: "1.5D+02" and "1.5+02" are 150,
// "2*3.5" is 3.5. A cell that does not read as a number (blank, a word,
// "12abc", asterisks, a null value such as "12*") sorts below every number.
double cell_number(std::string_view cell) {
  double v = -std::numeric_limits<double>::infinity();  // kept by a null value
  const rt::Target t[] = {rt::Target::of(v)};
  if (rt::LIST_READ(cell, t) != rt::IOSTAT_OK) return -std::numeric_limits<double>::infinity();
  return v;
}

// First blank-separated token of a text.
std::string first_token(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const std::size_t e = s.find(' ', a);
  return std::string(s.substr(a, e == std::string_view::npos ? std::string_view::npos : e - a));
}

// Runs of blanks count as one separator and give no empty tokens: "205  # 1" yields "205", "#" and
// "1".
std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t a = s.find_first_not_of(' ', i);
    if (a == std::string_view::npos) break;
    std::size_t e = s.find(' ', a);
    if (e == std::string_view::npos) e = s.size();
    out.emplace_back(s.substr(a, e - a));
    i = e;
  }
  return out;
}

// Each title takes 24 characters plus a comma between titles, so n columns make 25n - 1
// characters: 20 columns give 499, while 21 give 524 and pass the limit copy_text sets with
// kLineWidth.
std::string title_line(const REPORT_HEADER& h) {
  std::string line = ljust(no_nul(h.COLNAME(1).view()), 24);
  for (int k = 2; k <= h.COLCOUNT; ++k) line += "," + ljust(no_nul(h.COLNAME(k).view()), 24);
  return line;
}

}  // namespace

// Emptying repidx_ is what makes row_count() zero. The sort memory and the last match of Find are
// left alone, and only this view's share of the rows is let go.
void ReportView::clear() {
  head_ = REPORT_HEADER();
  rows_.reset();
  repidx_.clear();
  invidx_.clear();
}

void ReportView::show(const ReportBuffer& b) {
  head_ = b.head;
  rows_ = b.rows;
  int n = b.head.ROWCOUNT;
  if (!rows_) n = 0;
  // The shown count is the smaller of the header's count and the rows really held, so that every
  // row number in repidx_ can be used as an index into rows_. A header that says 50 over 40 stored
  // rows shows 40.
  n = std::min<int>(n, rows_ ? static_cast<int>(rows_->size()) : 0);
  head_.ROWCOUNT = n;
  // repidx_ maps a list position to a row and invidx_ maps the row back to its position. Both hold
  // 1-based numbers in 0-based vectors, start as the identity, and must stay inverse to each
  // other.
  repidx_.resize(static_cast<std::size_t>(n));
  invidx_.resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    repidx_[static_cast<std::size_t>(i - 1)] = i;
    invidx_[static_cast<std::size_t>(i - 1)] = i;
  }
}

std::string ReportView::title(int c) const {
  if (c < 0 || c >= head_.COLCOUNT) return {};
  return REPORT_TEXT_SHOWN(head_.COLNAME(c + 1).view());
}

// Takes a row number, not a list position, and checks nothing: the caller must have tested r and c
// and there must be rows. The result points into the held rows, so it must not be kept past the
// next show() or clear().
std::string_view ReportView::field(int r, int c) const {
  const REPORT_ROW& row = (*rows_)[static_cast<std::size_t>(r - 1)];
  if (c == 0) return row.ROWKEY.view();
  return row.SUBITEM(c).view();
}

std::string ReportView::cell(int p, int c) const {
  if (p < 1 || p > row_count() || c < 0 || c >= head_.COLCOUNT || c > REPORT_MAX_COLUMNS - 1) return {};
  return rtrim(field(row_at(p), c));
}

// Builds the new order in a local vector and stores it only when complete, so a failed allocation
// leaves the shown order and the sort memory as they were. A column out of range is ignored with
// status 0.
void ReportView::sort(int a, int& status) {
  status = 0;
  const int n = row_count();
  if (a < 0 || a >= std::max(head_.COLCOUNT, 1) || a > REPORT_MAX_COLUMNS - 1) return;
  try {
    std::vector<int> idx(static_cast<std::size_t>(n));
    const bool descending = a == last_sort_;
    // The keys are gathered by row number rather than by shown position, so the resulting order
    // holds row numbers. Column 0 is compared as text whatever its mode says.
    if (a >= 1 && head_.MODE[static_cast<std::size_t>(a)] != 0) {
      std::vector<double> v(static_cast<std::size_t>(n));
      for (int r = 1; r <= n; ++r) v[static_cast<std::size_t>(r - 1)] = cell_number(field(r, a));
      LIST_COLUMN_ORDER(v, descending, idx);
    } else {
      // Texts of 20 characters, cells blank-padded: compared by character codes.
      std::vector<FText<20>> t(static_cast<std::size_t>(n));
      for (int r = 1; r <= n; ++r) t[static_cast<std::size_t>(r - 1)] = field(r, a);
      LIST_COLUMN_ORDER(t, descending, idx);
    }
    // A descending sort stores -1, which no column matches, so a third click starts over. Clicks
    // on column 3 after another column go ascending (memory 3), descending (memory -1), then
    // ascending again.
    last_sort_ = descending ? -1 : a;
    repidx_ = std::move(idx);
    // Rebuilds the inverse after the move: an order of 3, 1, 2 gives positions 2, 3, 1 for rows 1,
    // 2, 3.
    for (int i = 1; i <= n; ++i) invidx_[static_cast<std::size_t>(repidx_[static_cast<std::size_t>(i - 1)] - 1)] = i;
  } catch (const std::bad_alloc&) {
    status = status::ALLOC_FAILED;
  }
}

int ReportView::find(std::string_view text, bool whole_word, bool down) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Trailing blanks are dropped before the whole-word blanks go on; otherwise a padded input would
  // demand its padding in the cell as well.
  std::string pattern = rtrim(text);
  if (whole_word) pattern = " " + pattern + " ";
  const int n = row_count();
  // A text of blanks alone leaves an empty pattern, which every row holds.
  auto matches = [&](int p) {
    // The search reads the raw fields through row_at, so it follows the displayed order.
    const int r = row_at(p);
    if (field(r, 0).find(pattern) != std::string_view::npos) return true;
    for (int k = 1; k <= std::min(head_.COLCOUNT - 1, REPORT_MAX_COLUMNS - 1); ++k)
      if (field(r, k).find(pattern) != std::string_view::npos) return true;
    return false;
  };
  // The last match outlives a refresh or another table, which may hold
  // fewer rows: the search then goes on from the last row.
  const int at = std::min(find_pos_, n);
  // List positions in the order they are tried. With 5 rows and the last match at 3, a search down
  // tries 4, 5, 1, 2, 3 and a search up tries 2, 1, 5, 4, 3. The last match comes at the end, so a
  // sole match is found again instead of being reported missing.
  std::vector<int> order;
  if (n > 0) {
    if (down) {
      // A match on the last row itself goes on from the top (else every Find
      // Next would stop on that row again).
      const int first = find_pos_ == n ? n + 1 : std::min(at + 1, n);
      for (int p = first; p <= n; ++p) order.push_back(p);
      for (int p = 1; p <= at; ++p) order.push_back(p);
    } else {
      for (int p = at - 1; p >= 1; --p) order.push_back(p);
      // With no earlier match (at is 0) the loop above adds nothing and this one runs from the
      // last row to the first; the lower bound of 1 keeps position 0 out.
      for (int p = n; p >= std::max(at, 1); --p) order.push_back(p);
    }
  }
  for (int p : order) {
    if (matches(p)) {
      find_pos_ = p;
      return p;
    }
  }
  // Forgetting the position makes the next search down start at the first row and the next search
  // up at the last.
  find_pos_ = 0;
  ui::MESSAGE_BOX(ui::BoxKind::INFORMATION, "Find Text", "No match found");
  return 0;
}

bool CLIP_APPEND(std::string& text, std::string_view line) {
  // NULs become blanks first, so that those at the end of the line are trimmed too.
  const std::string t = rtrim(no_nul(line));
  // The 1 counts the carriage return. With 79,990 characters held, a line of 7 brings the text to
  // 79,998 and goes in; a line of 8 would reach 79,999 and is refused.
  if (text.size() + t.size() + 1 >= kClipLimit) return false;
  text += t;
  text += '\r';
  return true;
}

bool CLIP_APPEND_ROW(std::string& text, std::string_view line) {
  if (CLIP_APPEND(text, line)) return true;
  MSG_BOX_KIND(MSG_KIND_ERROR, "Buffer size exceeded. Try copy in small pieces.");
  return false;
}

bool ReportView::copy_text(const std::vector<int>& positions, std::string& text) const {
  text.clear();
  if (positions.empty()) return false;
  const std::string title = title_line(head_);
  if (title.size() > kLineWidth) return false;
  // The result needs no check: a title of at most 512 characters fits into an empty text.
  CLIP_APPEND(text, title);
  for (int p : positions) {
    if (p < 1 || p > row_count()) continue;
    const int r = row_at(p);
    std::string line = rjust(field(r, 0), 24);
    for (int k = 1; k < head_.COLCOUNT; ++k) line += ",    " + std::string(field(r, k)) + "     ";
    // Stopping here or at a full text keeps the lines gathered so far, and the call still returns
    // true.
    if (line.size() > kLineWidth) {
      MSG_BOX_KIND(MSG_KIND_ERROR, "Attempt to copy more columns than allowed");
      break;
    }
    if (!CLIP_APPEND_ROW(text, line)) break;
  }
  return true;
}

std::vector<std::string> ReportView::print_lines(const std::vector<int>& positions) const {
  std::vector<std::string> lines;
  lines.push_back(rtrim(no_nul(title_line(head_))));
  auto row_line = [&](int r) {
    std::string line = rjust(field(r, 0), 24);
    for (int k = 1; k < head_.COLCOUNT; ++k) line += ",    " + std::string(field(r, k)) + "     ";
    return rtrim(no_nul(line));
  };
  if (positions.empty()) {
    // Here r is the row number itself, so a sort on the screen does not affect a printout of the
    // whole table.
    for (int r = 1; r <= row_count(); ++r) lines.push_back(row_line(r));
  } else {
    for (int p : positions)
      if (p >= 1 && p <= row_count()) lines.push_back(row_line(row_at(p)));
  }
  return lines;
}

std::vector<std::string> ReportView::csv_lines() const {
  std::vector<std::string> lines;
  const int n = head_.COLCOUNT - 1;
  if (head_.COLCOUNT < 1) return lines;
  // A user-defined table wider than the list: all its columns, from the table.
  int udt_rows = 0, udt_columns = 0;
  if (head_.UDTNUM > 0) UDT_REPORT_SIZE(head_.UDTNUM, udt_rows, udt_columns);
  // This branch reads the user-defined table itself instead of the held rows, so its lines follow
  // the table's row order and not the displayed one.
  if (head_.UDTNUM > 0 && udt_columns > REPORT_MAX_COLUMNS) {
    std::vector<UDT_TEXT24> titles;
    UDT_HEADER_TEXTS(head_.UDTNUM, titles);
    std::string line;
    for (std::size_t k = 0; k < titles.size(); ++k) {
      if (k > 0) line += ",";
      line += REPORT_CSV_CELL(ljust(no_nul(titles[k].view()), 24));
    }
    lines.push_back(line);
    for (int r = 1; r <= udt_rows; ++r) {
      FText<20> key;
      std::vector<UDT_TEXT24> texts;
      UDT_ROW_TEXTS(head_.UDTNUM, r, 0, false, key, texts);
      std::string row = REPORT_CSV_CELL(rjust(key.view(), 24));
      // Four blanks, up to 15 characters of the value and five blanks make a cell of 24, the width
      // of the titles above it.
      for (const UDT_TEXT24& t : texts) row += "," + REPORT_CSV_CELL("    " + std::string(t.view().substr(0, 15)) + "     ");
      lines.push_back(row);
    }
    return lines;
  }
  std::string title = REPORT_CSV_CELL(ljust(no_nul(head_.COLNAME(1).view()), 24), true);
  for (int k = 2; k <= n + 1; ++k) title += "," + REPORT_CSV_CELL(" " + ljust(no_nul(head_.COLNAME(k).view()), 24));
  lines.push_back(title);
  // Going through row_at makes the lines follow the last sort.
  for (int p = 1; p <= row_count(); ++p) {
    const int r = row_at(p);
    std::string line = REPORT_CSV_CELL(rjust(no_nul(field(r, 0)), 24), true);
    for (int k = 1; k <= n; ++k) line += "," + REPORT_CSV_CELL(" " + no_nul(field(r, k)));
    lines.push_back(line);
  }
  return lines;
}

void ReportView::save(std::string_view file, int& status) const {
  status = 0;
  const std::string kind = FILE_EXTENSION_CODE(file).str();
  if (kind != "REP" && kind != "CSV") {
    MSG_LINE("Error(Plot): Need a *.rep file extension to save plot data");
    return;
  }
  // Written beside the file and put in its place only when whole: a save
  // that fails part way leaves the file saved before as it was, and says so.
  const int unit = rt::UNIT_FREE();
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_UNIT_OPEN(unit, std::string(file), save, why)) return;
  int ios = rt::IOSTAT_OK;
  // The writer gets the header and rows without repidx_, so a .rep file does not carry the
  // displayed order, whereas the CSV lines do.
  if (kind == "REP") {
    ReportBuffer b;
    b.head = head_;
    b.rows = rows_;
    REPORT_TABLE_WRITE(unit, b);
  } else {
    try {
      // Keeping the largest code stops a later good line from hiding an earlier write error.
      for (const std::string& line : csv_lines()) ios = std::max(ios, rt::UNIT_WRITE_LINE(unit, line));
    } catch (const std::bad_alloc&) {
      // No return here: the unit is open and must still go through the close below, which is then
      // told that the save is not whole.
      status = status::ALLOC_FAILED;
    }
  }
  // When status is already set the caller learns of the failure from it, so the message is left
  // out.
  if (!WORK_FILE_UNIT_CLOSE(unit, save, status == 0 && ios == rt::IOSTAT_OK, why) && status == 0)
    MSG_LINE("Error(File): Unable to write file " + std::string(file) + (why.empty() ? "" : ": " + why));
}

// Composes a code, the first token of the key and, for some kinds, parts of the link cell into
// fixed-width fields, 20 characters in all. Readers of the text may count on these positions, so
// the widths must not change alone.
bool ReportView::element_id(int p, std::string& text, int& notification) const {
  text.clear();
  notification = REPTAB_NOTIFY_EDIT_ELEMENT;
  if (p < 1 || p > row_count()) return false;
  const int r = row_at(p);
  const std::string b = ljust(first_token(field(r, 0)), 9);
  std::vector<std::string> link;
  // LINKCOL counts from 1 with the key as column 1, while field() counts from 0: a LINKCOL of 4
  // reads list column 3. Without a usable link column the token list stays empty.
  if (head_.LINKCOL >= 2 && head_.LINKCOL <= head_.COLCOUNT) link = tokens(field(r, head_.LINKCOL - 1));
  const std::string first_link = link.empty() ? std::string() : link[0];
  switch (head_.ELEMKIND) {
    case elemkind::BUS: text = "BU " + b; break;
    case elemkind::GENERATOR: text = "GE " + b; break;
    case elemkind::GEN_UNIT: text = "GU " + b + " " + ljust(first_link, 2); break;
    case elemkind::LOAD: text = "LO " + b; break;
    case elemkind::LOAD_UNIT: text = "LU " + b + " " + ljust(first_link, 2); break;
    case elemkind::SHUNT: text = "SH " + b; break;
    case elemkind::MACHINE: text = "SG " + b; break;
    case elemkind::BRANCH: {
      // The link cell must read like "205 # 1": far bus, a lone "#", circuit. Anything else
      // returns false with the text still empty.
      if (link.size() < 3 || link[1] != "#") return false;
      const int ckt = std::atoi(link[2].c_str());
      // The parts take 2 + 8 + 8 + 2 characters, exactly the 20 of the finished text, with the
      // circuit right-justified in the last two.
      text = "C " + ljust(first_token(field(r, 0)), 8) + ljust(link[0], 8) + rt::FMT("(I2)", {ckt});
      break;
    }
    case elemkind::DC_LINK: {
      // A pole cell that does not read as a number names no link.
      char* end = nullptr;
      const long pole = std::strtol(first_link.c_str(), &end, 10);
      // strtol leaves end at the start when it finds no digits, which tells "P1" from a real 0.
      if (first_link.empty() || end == first_link.c_str()) return false;
      text = EXTNUM_TO_TEXT(EXTNUM_FROM_TEXT(first_token(field(r, 0)))).str() + " " +
             rt::FMT("(I2)", {static_cast<int>(pole)});
      notification = REPTAB_NOTIFY_EDIT_DCLINK;
      break;
    }
    default: return false;
  }
  text = ljust(text, 20);
  return true;
}

bool ReportView::delete_user_rows(const std::vector<int>& positions) const {
  if (head_.UDTNUM < 1) return false;
  // The rows are deleted only when a case was marked: a refusal (cases are
  // columns) leaves every row, whatever its name. The window is refreshed
  // once a position was visited, a refusal included.
  bool visited = false;
  bool marked = false;
  for (int p : positions) {
    if (p < 1 || p > row_count()) continue;
    visited = true;
    // The list may be sorted, so the position is turned into its row number first. Marking all
    // rows before removing them keeps those numbers valid throughout the loop.
    if (!UDT_MARK_ROW_DELETE(row_at(p))) break;
    marked = true;
  }
  if (marked) UDT_DELETE_MARKED_ROWS();
  return visited;
}

bool ReportView::double_click_text(int p, int c, std::string& text) const {
  text.clear();
  if (head_.UDTNUM != 0 || head_.ELEMKIND == elemkind::NO_ELEMENT) return false;
  if (p < 1 || p > row_count() || c < 0 || c >= head_.COLCOUNT) return false;
  const int r = row_at(p);
  if (c == 0) {
    // The key's text is passed on as it stands, blanks included; a link cell is reduced to its
    // number below.
    text = std::string(field(r, 0).substr(0, 15));
    return true;
  }
  // LINKCOL is 1-based and c is 0-based, hence the c + 1.
  if (head_.LINKCOL != c + 1) return false;
  const std::string t = first_token(field(r, c));
  // A link cell without a number opens nothing.
  if (t.empty() || t.find_first_not_of("0123456789.") != std::string::npos) return false;
  text = EXTNUM_TO_TEXT(EXTNUM_FROM_TEXT(t)).str();
  return true;
}

namespace {
// Set by REPTAB_SET_EDIT_HANDLER and called by REPTAB_NOTIFY_ELEMENT. While it is empty, edit
// notifications do nothing.
ReptabEditHandler g_edit_handler;
}  // namespace

void REPTAB_NOTIFY_ELEMENT(int code, std::string_view text) {
  if (code == REPTAB_NOTIFY_SHOW_ELEMENT) {
    // Only the first 9 characters are read as the bus number, though double_click_text may give up
    // to 15 of the key.
    const std::string t(text.substr(0, std::min<std::size_t>(text.size(), 9)));
    if (first_token(t).empty()) return;
    const int i = BUS_FIND_INDEX_ALT(EXTNUM_FROM_TEXT(t));
    // Its branches only when the options ask for circuit flows, as everywhere else.
    if (bus_in_use(i)) REPORT_BRANCH_FLOWS(6, i, RPT_FLOW ? 1 : 0);
    return;
  }
  // A row that names nothing the dialogs can open is ignored.
  if (g_edit_handler) g_edit_handler(code, text);
}

// A later call replaces the handler before it, and an empty one takes it away. Whatever the
// handler captures must live as long as it stays registered.
void REPTAB_SET_EDIT_HANDLER(ReptabEditHandler handler) { g_edit_handler = std::move(handler); }

}  // namespace kelvora
