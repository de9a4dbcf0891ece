#include "plots/plot_file.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/paths.h"
#include "core/status.h"
#include "core/work_file.h"
#include "dynamics/models/trends/trend_store.h"
#include "files/file_kinds.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

constexpr int kSampleUnit = 4;

// Appends v in the shortest form a free-format read gives back exactly.
void append_float(std::string& line, float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  line.push_back(' ');
  line.append(buf, res.ptr);
}

}  // namespace

bool PLOT_EXT_DATA_READ(bool with_samples, std::string_view name, int& status) {
  status = 0;
  const std::string file = FText<256>(name).trimmed();
  status = rt::UNIT_OPEN(kSampleUnit, file, rt::OpenMode::READ);
  if (status != rt::IOSTAT_OK) {
    if (const std::string refused = rt::UNIT_OPEN_REFUSAL(); !refused.empty()) MSG_LINE("Error(File): " + refused);
    rt::UNIT_CLOSE(kSampleUnit);
    return false;
  }
  auto fail = [&](int s) {
    status = s;
    rt::UNIT_CLOSE(kSampleUnit);
    return false;
  };
  // Samples are streamed into a table that is thinned when it fills, so a
  // recording may be longer than any case file; a line keeps its limit.
  rt::UNIT_SET_READ_LIMITS(kSampleUnit, std::uint64_t{16} << 30, std::uint64_t{1} << 31);
  std::int32_t columns = 0;
  {
    const rt::Target t[] = {rt::Target::of(columns)};
    if (const int s = rt::UNIT_LIST_READ(kSampleUnit, t); s != rt::IOSTAT_OK) return fail(s);
  }
  // A count below 1 names a set of no curves; its rows are lines of no
  // values, read one by one to the end of the file.
  if (columns < 1) columns = 0;
  // The titles are read before anything is allocated: a count the file does
  // not back with its title lines never sizes a table.
  std::vector<FText<22>> titles;
  for (int k = 0; k < columns; ++k) {
    std::string line;
    if (const int s = rt::UNIT_READ_LINE(kSampleUnit, line); s != rt::IOSTAT_OK) return fail(s);
    titles.emplace_back(line);
  }
  int s = 0;
  TRNDDEFE_FREE(with_samples, s);
  TRNDDEFE_ALLOC(with_samples, columns - 1, s);
  if (s != 0) return fail(s);
  for (int k = 0; k < columns; ++k) TRNDDEFE(k).title = titles[static_cast<std::size_t>(k)].view();
  if (!with_samples) {
    rt::UNIT_CLOSE(kSampleUnit);
    return true;
  }
  std::vector<float> row(static_cast<std::size_t>(columns));
  std::vector<rt::Target> targets;
  targets.reserve(row.size());
  for (float& v : row) targets.push_back(rt::Target::real4(v));
  TrendSamples& e = TRNDSE;
  std::string skipped;
  for (;;) {
    // A read of no values still takes its line, as any list read does.
    const int r = columns > 0 ? rt::UNIT_LIST_READ(kSampleUnit, targets) : rt::UNIT_READ_LINE(kSampleUnit, skipped);
    if (r == rt::IOSTAT_END) break;
    if (r != rt::IOSTAT_OK) {
      // Rows read before a damaged one stay; the file was not read whole.
      TRNDSE_ROWS = e.rows;
      return fail(r);
    }
    if (e.rows >= e.capacity - 1) {
      // A row that would go into the last row of the table: rows 1, 3, ...,
      // capacity - 1 (the row just filled among them) become rows 1 to
      // capacity / 2 in every column, and the row read goes after them.
      TREND_KEEP_ODD_ROWS(e, e.cols - 1, (e.rows + 1) / 2);
    }
    for (int c = 0; c < columns; ++c) e.column(c)[e.rows] = row[static_cast<std::size_t>(c)];
    ++e.rows;
  }
  TRNDSE_ROWS = e.rows;
  rt::UNIT_CLOSE(kSampleUnit);
  return true;
}

void PLOT_DATA_SAVE(std::string_view name, int& status) {
  status = 0;
  const std::string file = FText<256>(name).trimmed();
  if (FILE_EXTENSION_CODE(file).view() != "PLT") {
    MSG_LINE("Error(Plot): Need a *.plt file extension to save plot data");
    return;
  }
  // The samples go to a work file beside the file named, which takes its
  // place only when whole: an export that fails part way leaves the file
  // exported before as it was.
  WorkFileSave save;
  std::string why;
  if (!WORK_FILE_UNIT_OPEN(kSampleUnit, file, save, why)) {
    status = status::OPEN_ERROR;
    return;
  }
  // The samples go out under the curves they were recorded for: curve
  // definitions read or edited after the run name other columns, or more.
  const bool recorded = TRNDS.set == 1 && TREND_ROW_COUNT() > 0 && !TRNDS.titles.empty();
  // The store holds the curves of a continuation or synthetic dynamic power
  // flow instead: those are the samples there are, under their own titles
  // (the simulation's definitions describe none of these columns).
  const bool second = TRNDS.set == 2 && TREND_ROW_COUNT() > 0;
  const int n = second     ? std::min(std::max(TRENDDEF2_CAPACITY(), 0), TRNDS.cols - 1)
                : recorded ? static_cast<int>(TRNDS.titles.size())
                           : TRENDDEF_COUNT();
  const int m = TRNDS.set == 1 || second ? TREND_ROW_COUNT() : 0;
  int ios = rt::UNIT_WRITE_LINE(kSampleUnit, rt::FMT("(I3)", {n + 1}));
  ios = std::max(ios, rt::UNIT_WRITE_LINE(kSampleUnit, rt::FMT("(A16)", {"Tempo - segundos"})));
  for (int k = 1; k <= n; ++k) {
    const FText<22>& title = second     ? TRNDDEF2(k).title
                             : recorded ? TRNDS.titles[static_cast<std::size_t>(k - 1)]
                                        : TRNDDEF(k).title;
    ios = std::max(ios, rt::UNIT_WRITE_LINE(kSampleUnit, rt::FMT("(A15)", {title.view().substr(0, 15)})));
  }
  std::string line;
  for (int r = 1; r <= m; ++r) {
    line.clear();
    for (int c = 0; c <= n && c < TRNDS.cols; ++c) append_float(line, TRNDS.column(c)[r - 1]);
    ios = std::max(ios, rt::UNIT_WRITE_LINE(kSampleUnit, line));
  }
  if (!WORK_FILE_UNIT_CLOSE(kSampleUnit, save, ios == rt::IOSTAT_OK, why)) {
    MSG_LINE("Error(File): Unable to write file " + file + (why.empty() ? "" : ": " + why));
    status = rt::IOSTAT_IO_ERROR;
  }
}

}  // namespace kelvora
