/*
 * Carries message lines from the calling thread to the place the process role calls for, and shows
 * message boxes. The MSG_WRITE_ routines hand a format to MSG_FORMAT_LINE, which puts each record
 * into the thread's MSG_TEXT and passes it to MSG_LINE; from there it goes to the message window
 * on the master, or through console_record to standard output on a slave. Role and rank are
 * atomics shared by the threads, while the message line and the error count belong to one thread.
 * A slave must have its role set before it writes, since until then its lines go to the window.
 */
#include "core/messages.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/process_rank.h"
#include "core/status.h"
#include "platform/ui/ui.h"

namespace kelvora {

// MSG_FORMAT_LINE overwrites this with each record, so a text composed here does not survive a
// call that writes a formatted line.
thread_local FText<128> MSG_TEXT;

namespace {

// Rank 0, and also the role before message passing has started.
std::atomic<bool> g_is_master{true};
// Independent of g_is_master: storing a rank does not change the role, so the two setters must be
// called with matching values.
std::atomic<int> g_rank{0};

// Lines of several threads must not interleave on the console.
std::mutex g_console_mutex;

void console_record(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  // An all-blank line arrives from trim_right as a default view whose data pointer is null, so
  // fwrite is skipped and only the newline goes out.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is usually block-buffered when redirected; without the flush, lines would sit
  // in the buffer and be lost if the process died.
  std::fflush(stdout);
}

// Only blanks count, not tabs. For "AB  " the last non-blank is at index 1, so the first 2
// characters remain. The result points into the caller's text and must not outlive it.
std::string_view trim_right(std::string_view s) {
  const std::size_t n = s.find_last_not_of(' ');
  return n == std::string_view::npos ? std::string_view() : s.substr(0, n + 1);
}

std::string_view trim_both(std::string_view s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return trim_right(s.substr(a));
}

bool suppressed() { return IS_TRUE(MSG_SUPPRESS_FLAG.load()); }

// Error lines this thread has written: a reader that goes on past a record it
// refused says so only in its messages.
thread_local long t_error_lines = 0;

}  // namespace

// The count is never reset and is the calling thread's own, so both readings of a difference must
// be taken on the thread that writes the lines.
long MSG_ERROR_LINES_WRITTEN() { return t_error_lines; }

// ---------------------------------------------------------- message output
void MSG_SET_PROCESS_MASTER(bool master) { g_is_master.store(master); }
bool MSG_PROCESS_IS_MASTER() { return g_is_master.load(); }
void MSG_SET_PROCESS_RANK(int rank) { g_rank.store(rank); }
int MSG_PROCESS_RANK() { return g_rank.load(); }

void MSG_LINE(std::string_view text) {
  if (suppressed()) return;
  const std::size_t first = text.find_first_not_of(' ');
  // Leading blanks are skipped, so "  Error(File): ..." counts, while "Warning(" and "Error: " do
  // not. Counting comes before the role is looked at, so slaves count as well.
  if (first != std::string_view::npos && text.substr(first).starts_with("Error(")) ++t_error_lines;
  if (MSG_PROCESS_IS_MASTER()) {
    ui::MSGWIN_APPEND(text);
  } else {
    console_record(trim_right(text));
  }
}

void MSG_LINE_TO_UNIT(int unit, std::string_view text) {
  if (unit == 6) {
    if (MSG_PROCESS_IS_MASTER()) {
      MSG_LINE(text);
    } else {
      // This path does not pass through MSG_LINE, so an "Error(" line written here leaves
      // t_error_lines unchanged.
      console_record(text);
    }
    return;
  }
  // A unit the caller did not open loses the line; this routine cannot fail.
  rt::UNIT_WRITE_LINE(unit, text);
}

void MSG_BLANK_LINE() {
  if (suppressed()) return;
  if (MSG_PROCESS_IS_MASTER()) {
    ui::MSGWIN_APPEND(" ");
  } else {
    const rt::Value blank(" ");
    console_record(rt::LIST_WRITE(std::span<const rt::Value>(&blank, 1)));
  }
}

int MSG_FORMAT_LINE(std::string_view format, std::initializer_list<rt::Value> items) {
  std::vector<std::string> records;
  const int iostat = rt::FORMAT_WRITE(format, std::span<const rt::Value>(items.begin(), items.size()), records);
  // All records are formatted before the first is written, so a failed format leaves no partial
  // output and MSG_TEXT keeps its former content.
  if (iostat != rt::IOSTAT_OK) return iostat;
  // A record longer than the message line is cut to it rather than lost.
  for (const std::string& r : records) {
    MSG_TEXT = r;
    MSG_LINE(MSG_TEXT.view());
  }
  return iostat;
}

// ---------------------------------------------------------- run-control flags
void MSG_OUTPUT_SUPPRESS() { MSG_SUPPRESS_FLAG.store(L_TRUE); }
// A flag, not a nesting count: one call resumes output however many suppress calls came before it.
void MSG_OUTPUT_RESUME() { MSG_SUPPRESS_FLAG.store(L_FALSE); }
void RUN_PERMIT_SET() { RUN_PERMIT_FLAG.store(L_TRUE); }
void RUN_PERMIT_CLEAR() { RUN_PERMIT_FLAG.store(L_FALSE); }

// Only stores values. No thread is stopped or waited for, and a handle held at the time is simply
// overwritten.
void RUN_CONTROL_INIT() {
  MSG_DETAIL_FLAG.store(L_TRUE);
  MSG_SUPPRESS_FLAG.store(L_FALSE);
  RUN_PERMIT_FLAG.store(L_FALSE);
  MPI_THREAD_HANDLE.store(0);
  RUN_THREAD_HANDLE.store(0);
}

// ---------------------------------------------------------- status classes
bool MSG_IS_DATA_ERROR(int status) { return status >= status::CLASS_DATA; }
// The classes nest: status 7500 passes this test and MSG_IS_DATA_ERROR, and 9001 passes all four.
// Code that branches on severity must therefore test the highest class first.
bool MSG_IS_ERROR(int status) { return status >= status::CLASS_INPUT; }
bool MSG_IS_ABOVE_7999(int status) { return status >= status::CLASS_ABOVE_7999; }
bool MSG_IS_SEVERE(int status) { return status >= status::CLASS_SEVERE; }

// ---------------------------------------------------------- message boxes
namespace {

struct StatusBox {
  int status;
  const char* text;
  const char* caption;
  bool stop;
};

// A status without a row shows no box and returns false, so a new severe status needs a row here
// before MSG_BOX_STATUS can tell a command to stop.
constexpr StatusBox kStatusBoxes[] = {
    {status::READ_ERROR, "Error: Imput data error, check format.", "Error", false},
    {status::FIELD_ERROR, "Error: Imput data error, check typing.", "Error", false},
    {status::ALLOC_FAILED, "Memory allocation error. It is recommended to terminate the program", "Severe", true},
    {status::RELEASE_FAILED,
     "Memory deallocation error. Please contact support. It is recommended to terminate the program", "Severe", true},
    {status::CAPACITY, "Number of instances greater than program capacity for non-allocatable objects", "Severe",
     true},
};

constexpr std::size_t kBoxTextMax = 255;

// The pointer tells "no text given" (null, the row's default is shown) from an empty text, which
// is shown as it is.
bool show_status_box(int status, const std::string_view* text) {
  for (const StatusBox& b : kStatusBoxes) {
    if (b.status != status) continue;
    std::string_view shown = text ? trim_right(*text) : std::string_view(b.text);
    ui::MESSAGE_BOX(ui::BoxKind::ERROR, b.caption, shown.substr(0, std::min(shown.size(), kBoxTextMax)));
    return b.stop;
  }
  return false;
}

// Blanks are trimmed before the cut, so leading ones do not use up the 255 characters. Status
// boxes trim only the right end and keep an indent.
std::string_view box_text(std::string_view text) {
  const std::string_view t = trim_both(text);
  return t.substr(0, std::min(t.size(), kBoxTextMax));
}

}  // namespace

bool MSG_BOX_STATUS(int status) { return show_status_box(status, nullptr); }
bool MSG_BOX_STATUS(int status, std::string_view text) { return show_status_box(status, &text); }

void MSG_BOX_KIND(int kind, std::string_view text) {
  ui::BoxKind k;
  switch (kind) {
    case MSG_KIND_ERROR: k = ui::BoxKind::ERROR; break;
    case MSG_KIND_WARNING: k = ui::BoxKind::WARNING; break;
    case MSG_KIND_INFORMATION: k = ui::BoxKind::INFORMATION; break;
    // The answer is discarded here; a caller that needs it must use MSG_BOX_YESNO.
    case MSG_KIND_QUESTION: k = ui::BoxKind::QUESTION_YESNO; break;
    // Leaving here keeps k from being read without a value.
    default: return;
  }
  ui::MESSAGE_BOX(k, "Message", box_text(text));
}

bool MSG_BOX_YESNO(std::string_view text) {
  return ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNO, "Message", box_text(text)) == ui::BoxAnswer::YES;
}

// ---------------------------------------------------------- input-error lines
namespace {

FText<8> tag8(std::string_view tag) { return FText<8>(tag); }

// The ending is spliced into the quoted part of the format: " does not exist." gives "...' #
// ',A2,' does not exist.')". It needs its own leading blank, and an apostrophe in it would have to
// be doubled or it would close the quote.
void write_branch_line(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id,
                       const char* what) {
  MSG_FORMAT_LINE(std::string("('Error(Event): Branch ',A9,'-',A9,' # ',A2,'") + what + "')",
                  {EXTNUM_TO_TEXT(from_bus), EXTNUM_TO_TEXT(to_bus), FText<2>(circuit_id)});
}

}  // namespace

void MSG_WRITE_READ_ERROR(int line_number) {
  MSG_FORMAT_LINE("('Error(File): Error reading line',I7,' .Check file.')", {line_number});
}

void MSG_WRITE_BAD_PARAMS(int read_status, const EXTNUM& bus, std::string_view tag) {
  // Lets a reader pass on the status of each read without testing it first.
  if (read_status == 0) return;
  // Only -1 is taken as end of file; other negative values fall to the incorrect-parameters line.
  if (read_status == -1) {
    MSG_FORMAT_LINE("('Error(',A,'): End of File. Data for ',A9,'could not be read.')",
                    {tag8(tag), EXTNUM_TO_TEXT(bus)});
  } else {
    MSG_FORMAT_LINE("('Error(',A,'): Incorrect parameters for ',A9,'. Check Format.')",
                    {tag8(tag), EXTNUM_TO_TEXT(bus)});
  }
}

void MSG_WRITE_UNREADABLE(std::string_view tag) {
  MSG_FORMAT_LINE("('Error(',A,'): Unable to read data. Check Format')", {trim_right(tag)});
}

void MSG_WRITE_CAPACITY(std::string_view tag) {
  MSG_FORMAT_LINE("('Error(',A,'): Number of instances greater than the program capacity.')", {tag});
}

void MSG_WRITE_NO_MODEL(std::string_view tag, int model_type, const EXTNUM& bus) {
  MSG_FORMAT_LINE("('Error(',A,'): Specified model: ',I3,', at bus ',A9,', does not exist.')",
                  {tag8(tag), model_type, EXTNUM_TO_TEXT(bus)});
}

// The mode also decides the error count: the mode 2 line begins with "Error(" and is counted by
// MSG_LINE, the mode 1 line is not.
void MSG_WRITE_BUS_NOT_FOUND(std::string_view tag, const EXTNUM& bus, std::string_view bus_name, int mode) {
  if (mode == 1) {
    MSG_FORMAT_LINE("('Warning(',A,'): Bus',A9,' (',A12,') not found.')",
                    {tag8(tag), EXTNUM_TO_TEXT(bus), FText<12>(bus_name)});
  } else if (mode == 2) {
    MSG_FORMAT_LINE("('Error(',A,'): Bus',A9,' (',A12,') not found.')",
                    {tag8(tag), EXTNUM_TO_TEXT(bus), FText<12>(bus_name)});
  }
}

void MSG_WRITE_NO_BRANCH(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id) {
  write_branch_line(from_bus, to_bus, circuit_id, " does not exist.");
}

void MSG_WRITE_NOT_SERIES_CAP(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id) {
  write_branch_line(from_bus, to_bus, circuit_id, " is not a series capacitor.");
}

void MSG_WRITE_NOT_LINE(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id) {
  write_branch_line(from_bus, to_bus, circuit_id, " is not a transmission line.");
}

}  // namespace kelvora
