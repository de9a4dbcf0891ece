#pragma once
// Frame state and helpers shared by the section readers and writers of the
// ASCII network file.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "core/ftext.h"
#include "files/text_lines.h"
#include "platform/rt/rt.h"

namespace kelvora::ntw {

struct Frame {
  int unit = 0;            // unit of the open network file
  int line = 0;            // number of the line being read or written
  bool commit = false;     // the pass adds to the tables (false: it only checks the lines)
  bool write_failed = false;
  bool widened = false;    // a record of this write was widened (warned once per file)
  std::string text;        // the record line being read
};
extern Frame FRAME;

// Reads the next line into FRAME.text, advancing the line counter; false at
// the end of the file or on a failed read.
bool next_line();
// List-directed read of FRAME.text.
int list_read(std::initializer_list<rt::Target> targets);
// The first value of FRAME.text as a 9-character text; false when the line
// holds no value (a blank line included).
bool first_text(FText<9>& first);
// Classifies a line of the DC-link section: 1 the section's terminator (a
// first value of 0 with nothing after it but a slash and its comment), 0 the
// first line of a pole record (its first value is the pole identifier, which
// may be 0 or a text), -1 a line without a value.
int dclink_line_kind();
// Writes the read-error report for the current line and sets 7000; false.
bool read_error(int& status);

// The extended number of a bus field. A main part of more than six digits is
// no bus number of the tables: it comes back as NO_SUCH_BUS instead of being
// cut to its first six digits, which would name another bus. NO_SUCH_BUS is
// positive, so it is never taken for a to bus written negative.
inline constexpr std::int32_t NO_SUCH_BUS = 1000000;
EXTNUM bus_number(const FText<9>& text);
// The number of a bus field as a message shows it: the field as written when
// bus_number refused it, else its 9-character text.
FText<9> bus_label(const EXTNUM& number, const FText<9>& text);

// One record line under a format; a failed write, or a number too wide for
// its field, is reported and remembered in the frame. A value whose digits
// its fixed field would cut is written in full, as one too wide for it is;
// the fields named in `state_fields` (a solved output) are not looked at for
// that.
bool put(std::string_view format, std::initializer_list<rt::Value> items, std::span<const int> state_fields = {});
bool put_items(std::string_view format, std::span<const rt::Value> items, bool check_overflow = true,
               std::span<const int> state_fields = {});
// A text to be written between apostrophes: an apostrophe in it would end
// the quoted text early when the file is read, so it is written as a blank.
template <std::size_t N>
FText<N> quotable(const FText<N>& text) {
  FText<N> t = text;
  for (char& c : t.c) {
    if (c == '\'') c = ' ';
  }
  return t;
}

// A terminator line: one blank and the text.
void put_terminator(std::string_view text);

// Sections. Readers set status to 0 first; true at the terminator (or a
// severe status from an add routine), false after a read error (7000).
bool NTW_WRITE_BUSES();
bool NTW_WRITE_LOADS();
bool NTW_WRITE_GENERATORS();
bool NTW_WRITE_SHUNTS();
bool NTW_WRITE_LINES();
bool NTW_WRITE_TRANSFORMERS();
bool NTW_WRITE_SERIES_CAPS();
bool NTW_WRITE_DCLINKS();
bool NTW_WRITE_AREAS();
bool NTW_WRITE_ZONES();
bool NTW_WRITE_OWNERS();
bool NTW_WRITE_SUBSTATIONS();

bool NTW_READ_BUSES(int& status);
bool NTW_READ_LOADS(int& status);
bool NTW_READ_GENERATORS(int& status);
bool NTW_READ_SHUNTS(int& status);
bool NTW_READ_LINES(int& status);
bool NTW_READ_TRANSFORMERS(int& status);
bool NTW_READ_SERIES_CAPS(int& status);
bool NTW_READ_DCLINKS(int& status);
bool NTW_READ_AREAS(int& status);
bool NTW_READ_ZONES(int& status);
bool NTW_READ_OWNERS(int& status);
bool NTW_READ_SUBSTATIONS(int& status);

}  // namespace kelvora::ntw
