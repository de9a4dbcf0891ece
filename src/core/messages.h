#pragma once
// Message output, run-control flag setters, status classes, message boxes and
// the input-error lines that many readers share.
//
// Message lines have the house form Kind(Tag): text, as in
// "Error(File): Error reading line". On the master process (rank 0, the one
// with the user interface) a line becomes the newest line of the message
// window; on a slave process it goes to standard output.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "platform/rt/rt.h"

namespace kelvora {

// The message line a routine formats into (rt::FORMAT_WRITE_INTERNAL) before
// it calls MSG_LINE(MSG_TEXT). Each thread has its own, so that the GUI
// thread, the run thread and the message-passing thread never compose into
// the same buffer.
inline constexpr int MSG_TEXT_LENGTH = 128;
extern thread_local FText<128> MSG_TEXT;

// Formats items into MSG_TEXT under a format text and writes the line with
// MSG_LINE. A write that fails (bad format) writes nothing; a record longer
// than 128 is cut to the message line. Returns the iostat.
int MSG_FORMAT_LINE(std::string_view format, std::initializer_list<rt::Value> items);

// ---------------------------------------------------------- message output
// Writes one message line; nothing while MSG_SUPPRESS_FLAG is true. On the
// master the window keeps the first 120 characters; on a slave the line is
// written without trailing blanks.
void MSG_LINE(std::string_view text);
// Unit 6 on the master is the message output (as MSG_LINE). Any other unit,
// or unit 6 on a slave, receives the text at full length, trailing blanks
// kept, whatever MSG_SUPPRESS_FLAG says.
void MSG_LINE_TO_UNIT(int unit, std::string_view text);
// One empty message line.
void MSG_BLANK_LINE();
// How many lines of the kind Error this thread has written with MSG_LINE
// (suppressed lines are not written); the difference over a command tells
// whether it reported an error.
long MSG_ERROR_LINES_WRITTEN();

// The same for fixed-length texts, passed at their full length.
template <std::size_t N>
void MSG_LINE(const FText<N>& text) {
  MSG_LINE(text.view());
}
template <std::size_t N>
void MSG_LINE_TO_UNIT(int unit, const FText<N>& text) {
  MSG_LINE_TO_UNIT(unit, text.view());
}

// ---------------------------------------------------------- run-control flags
void MSG_OUTPUT_SUPPRESS();
void MSG_OUTPUT_RESUME();
void RUN_PERMIT_SET();
void RUN_PERMIT_CLEAR();
// Initial run-control state: detail on, output not suppressed, no run
// permitted, both thread handles 0. The main routine calls it first.
void RUN_CONTROL_INIT();

// ---------------------------------------------------------- process role
// Whether this process is the master (rank 0, and also before message passing
// has started). The message-passing layer sets it once it knows its rank.
void MSG_SET_PROCESS_MASTER(bool master);
bool MSG_PROCESS_IS_MASTER();

// ---------------------------------------------------------- status classes
// Signed comparisons: negative values belong to no class.
bool MSG_IS_DATA_ERROR(int status);  // 6000 or more
bool MSG_IS_ERROR(int status);       // 7000 or more
bool MSG_IS_ABOVE_7999(int status);  // 8000 or more
bool MSG_IS_SEVERE(int status);      // 9000 or more

// ---------------------------------------------------------- message boxes
// Shows the box that belongs to the status (7000, 7500, 9000, 9001, 9500) and
// returns true when the command must stop (9000 and above). A text passed
// replaces the code's default text; any other status shows nothing.
bool MSG_BOX_STATUS(int status);
bool MSG_BOX_STATUS(int status, std::string_view text);
// Kind 0 error icon, 1 warning, 2 information, 3 question with Yes/No; any
// other kind shows nothing. Caption "Message".
inline constexpr int MSG_KIND_ERROR = 0;
inline constexpr int MSG_KIND_WARNING = 1;
inline constexpr int MSG_KIND_INFORMATION = 2;
inline constexpr int MSG_KIND_QUESTION = 3;
void MSG_BOX_KIND(int kind, std::string_view text);
// Question box captioned "Message"; true when the user chose Yes.
bool MSG_BOX_YESNO(std::string_view text);

// ---------------------------------------------------------- input-error lines
// Each writes one line with MSG_LINE and sets no status. A "tag of 8" is
// written blank-padded (or cut) to 8 characters.
void MSG_WRITE_READ_ERROR(int line_number);
// read_status 0 writes nothing, -1 the end-of-file line, others the
// incorrect-parameters line.
void MSG_WRITE_BAD_PARAMS(int read_status, const EXTNUM& bus, std::string_view tag);
void MSG_WRITE_UNREADABLE(std::string_view tag);  // tag without trailing blanks
void MSG_WRITE_CAPACITY(std::string_view tag);    // tag at its full length
void MSG_WRITE_NO_MODEL(std::string_view tag, int model_type, const EXTNUM& bus);
// mode 1 warning, mode 2 error, any other mode nothing.
void MSG_WRITE_BUS_NOT_FOUND(std::string_view tag, const EXTNUM& bus, std::string_view bus_name, int mode);
void MSG_WRITE_NO_BRANCH(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id);
void MSG_WRITE_NOT_SERIES_CAP(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id);
void MSG_WRITE_NOT_LINE(const EXTNUM& from_bus, const EXTNUM& to_bus, std::string_view circuit_id);

}  // namespace kelvora
