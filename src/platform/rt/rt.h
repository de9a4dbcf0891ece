#pragma once
// The compiler run time the program is written against: formatted and
// list-directed input and output on strings and on numbered line files,
// unformatted records and little-endian binary streams, date and time.
//
// I/O status (iostat) follows the usual convention: 0 success, -1 end of
// data (end of file, or a list-directed read that ran out of items), a
// positive value an error (bad syntax, value does not fit the target, bad
// format text, unit not open).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/ftext.h"

namespace kelvora::rt {

inline constexpr int IOSTAT_OK = 0;
inline constexpr int IOSTAT_END = -1;
// Positive iostat values this layer returns.
inline constexpr int IOSTAT_BAD_FORMAT = 1;     // format text does not parse
inline constexpr int IOSTAT_BAD_DATA = 2;       // input text is not a value of the target's type
inline constexpr int IOSTAT_MISMATCH = 3;       // item type does not suit its edit descriptor
inline constexpr int IOSTAT_RECORD_LENGTH = 4;  // record longer than an internal buffer
inline constexpr int IOSTAT_NOT_OPEN = 5;       // unit not open, or open for the other direction
inline constexpr int IOSTAT_OPEN_FAILED = 6;    // file cannot be opened, or is open on another unit
inline constexpr int IOSTAT_IO_ERROR = 7;       // the operating system refused a read or write
inline constexpr int IOSTAT_BAD_RECORD = 8;     // unformatted record markers damaged or record overrun
inline constexpr int IOSTAT_TOO_LARGE = 9;      // a line or a file past the reading limits below

// Limits of what a text unit reads: far above any real case file (the
// largest public cases have some 200,000 lines and 30 MB), they end an input
// that never ends (a device, a pipe, a file grown without bound) before it
// takes the memory of the machine.
inline constexpr std::size_t READ_LINE_CHARS_MAX = std::size_t{4} << 20;
inline constexpr std::uint64_t READ_BYTES_MAX = std::uint64_t{256} << 20;
inline constexpr std::uint64_t READ_LINES_MAX = 5'000'000;

// ---------------------------------------------------------------- values out
// A logical value to be written with L or list-directed output.
struct Logical {
  std::int32_t v;
};

// One item of an output list. Texts are referenced, not copied: a Value lives
// only for the duration of the write call that receives it.
class Value {
 public:
  enum class Kind { INT, REAL, TEXT, LOGICAL };
  Value(int v) : kind_(Kind::INT), i_(v) {}
  Value(long v) : kind_(Kind::INT), i_(v) {}
  Value(long long v) : kind_(Kind::INT), i_(v) {}
  Value(unsigned v) : kind_(Kind::INT), i_(v) {}
  Value(unsigned long v) : kind_(Kind::INT), i_(static_cast<long long>(v)) {}
  Value(unsigned long long v) : kind_(Kind::INT), i_(static_cast<long long>(v)) {}
  Value(double v) : kind_(Kind::REAL), d_(v) {}
  Value(float v) : kind_(Kind::REAL), d_(v), single_(true) {}
  Value(const char* s) : kind_(Kind::TEXT), s_(s != nullptr ? s : "") {}
  Value(std::string_view s) : kind_(Kind::TEXT), s_(s) {}
  Value(const std::string& s) : kind_(Kind::TEXT), s_(s) {}
  template <std::size_t N>
  Value(const FText<N>& t) : kind_(Kind::TEXT), s_(t.view()) {}
  Value(Logical l) : kind_(Kind::LOGICAL), i_(l.v) {}
  Value(bool b) : kind_(Kind::LOGICAL), i_(b ? -1 : 0) {}
  // A real kept as `kept` that its file holds in other units, kept * scale,
  // and that the file's reader divides back: for FORMAT_WRITE_EXACT, its
  // text reads back when the number read, divided by scale, is `kept`.
  static Value scaled(double kept, double scale) {
    Value v(kept * scale);
    v.back_ = Back::DIVIDE;
    v.kept_ = kept;
    v.factor_ = scale;
    return v;
  }
  // The same for a reader that multiplies: `written` is the file's number,
  // the reader keeps the number read times factor.
  static Value converted(double written, double kept, double factor) {
    Value v(written);
    v.back_ = Back::MULTIPLY;
    v.kept_ = kept;
    v.factor_ = factor;
    return v;
  }

  Kind kind() const { return kind_; }
  long long as_int() const { return i_; }
  double as_real() const { return d_; }
  bool single_precision() const { return single_; }
  std::string_view as_text() const { return s_; }
  // The value a reader keeps when it reads `read` for this item.
  double kept_from(double read) const {
    switch (back_) {
      case Back::DIVIDE: return read / factor_;
      case Back::MULTIPLY: return read * factor_;
      case Back::NONE: break;
    }
    return read;
  }
  double kept() const { return back_ == Back::NONE ? d_ : kept_; }
  bool converted() const { return back_ != Back::NONE; }

 private:
  enum class Back { NONE, DIVIDE, MULTIPLY };
  Kind kind_;
  long long i_ = 0;
  double d_ = 0.0;
  bool single_ = false;
  std::string_view s_;
  Back back_ = Back::NONE;
  double kept_ = 0.0;
  double factor_ = 1.0;
};

// ---------------------------------------------------------------- targets in
// One item of an input list: where a read value goes.
class Target {
 public:
  enum class Kind { INT, REAL, REAL4, TEXT, TEXT_STRING, LOGICAL };
  static Target of(std::int32_t& v) { return Target(Kind::INT, &v, 0); }
  static Target of(double& v) { return Target(Kind::REAL, &v, 0); }
  static Target of(float& v) { return Target(Kind::REAL4, &v, 0); }
  static Target real4(float& v) { return Target(Kind::REAL4, &v, 0); }
  // A fixed-length text: the value is cut or blank-padded to len characters.
  static Target text(char* buffer, std::size_t len) { return Target(Kind::TEXT, buffer, len); }
  template <std::size_t N>
  static Target of(FText<N>& t) { return Target(Kind::TEXT, t.data(), N); }
  // A std::string receives the value at len characters, blank-padded.
  static Target text(std::string& s, std::size_t len) { return Target(Kind::TEXT_STRING, &s, len); }
  static Target logical(std::int32_t& v) { return Target(Kind::LOGICAL, &v, 0); }

  Kind kind() const { return kind_; }
  void* address() const { return p_; }
  std::size_t length() const { return len_; }

 private:
  Target(Kind k, void* p, std::size_t len) : kind_(k), p_(p), len_(len) {}
  Kind kind_;
  void* p_;
  std::size_t len_;
};

// ---------------------------------------------------------- formatted output
// Writes items under a format text such as "(1X,A9,3(1X,I3),1X,F11.4)".
// A "/" or format reversion starts a new record. Returns the iostat.
int FORMAT_WRITE(std::string_view format, std::span<const Value> items, std::vector<std::string>& records);

// Numbers written to files. FORMAT_WRITE, but a real under a numeric
// descriptor whose text would not read back (list-directed, and through the
// conversion its Value names) to the value kept is written instead as the
// shortest text that does, right-justified in its field, with a blank
// before it when it fills the field: the file's own format wherever it
// holds the value, every digit only where the format would change it.
// Only for files whose reader reads such fields list-directed: the columns
// after a widened value move.
struct ExactWrite {
  // A text reads back when it is within tolerance * |kept| (and 1e-12) of
  // the value kept; 0 asks for the very same double, as does a Value that
  // names its reader's conversion. With a tolerance, a
  // widened value that passes conversions its Value does not name (R and X
  // from a stored admittance) takes at most 15 significant digits, so that
  // it keeps its text from one save to the next.
  double tolerance = 0.0;
  // Fields (counted from 0, between commas outside apostrophes) holding a
  // solved state rather than data: written in their format whatever it cuts,
  // unless the value does not fit.
  std::span<const int> state_fields = {};
  // Out: values widened because they did not fit their field, and because
  // the field would have cut their digits.
  int too_wide = 0;
  int finer = 0;
};
int FORMAT_WRITE_EXACT(std::string_view format, std::span<const Value> items, std::vector<std::string>& records,
                       ExactWrite& how);
// The single record (records joined by '\n') of FORMAT_WRITE_EXACT with
// exact read-back; empty when the write fails.
std::string FMT_EXACT(std::string_view format, std::initializer_list<Value> items);
// The same, a text reading back within tolerance (as ExactWrite's) of the
// value kept: for values that went through a conversion on their way out.
std::string FMT_EXACT(std::string_view format, std::initializer_list<Value> items, double tolerance);
// The shortest text of v's number, of at most `digits` significant digits
// (17 for a Value that names its reader's conversion), that reads back to
// v's kept value (a point added to an integer text); when none does, the
// number with `digits` digits (17: its shortest exact text).
std::string EXACT_TEXT(const Value& v, int digits = 17);

// The single record of a formatted write (records joined by '\n' when the
// format has several). An invalid format, or an item its descriptor cannot
// write (an I for a real, ...), gives the empty string.
std::string FMT(std::string_view format, std::initializer_list<Value> items);
// One integer under a one-descriptor format such as "(I4)", written whole
// (its digits alone) where it would not fit the field:
// a message names its number rather than asterisks.
std::string FMT_FIT(std::string_view format, std::int64_t value);
// One real under a one-descriptor format such as "(F10.5)": the format's
// text where the value fits, otherwise the value whole (the shortest text
// that reads back to it, as FMT_EXACT widens it) rather than asterisks, so
// that a field shown with it and read back keeps the value.
std::string FMT_FIT_REAL(std::string_view format, double value);
// The same for a record of several items (a real and its unit, a real
// kept in single precision): every real widened where the record would
// show asterisks.
std::string FMT_FIT_REAL(std::string_view format, std::initializer_list<Value> items);

// Internal write into a fixed-length buffer: the buffer is blank-filled to
// its length first; a record longer than the buffer is an error (iostat > 0)
// and leaves the part that fits; a second record is past the end of the
// buffer (IOSTAT_END), as for a character variable.
int FORMAT_WRITE_INTERNAL(char* buffer, std::size_t length, std::string_view format, std::span<const Value> items);

// ----------------------------------------------------------- formatted input
// Reads fixed columns of one record under a format text. Blank fields read 0,
// embedded blanks are ignored, a real field without a point takes d implied
// decimals, an exponent is accepted in F fields. A record shorter than the
// format reads as padded with blanks; a format that asks for a second record
// ("/" or reversion) gives IOSTAT_END.
int FORMAT_READ(std::string_view record, std::string_view format, std::span<const Target> targets);

// ------------------------------------------------------- list-directed input
// Reads items from one text: blank/comma separators, "/" ends the read and
// leaves later targets unchanged, null values ",," leave a target unchanged,
// repeat counts "3*1.5" and "2*", quoted texts with doubled quotes, T/F
// logicals, unquoted words ended by a separator. Running out of text before
// the list is satisfied gives IOSTAT_END; an integer target refuses "1.5".
int LIST_READ(std::string_view text, std::span<const Target> targets);

// ------------------------------------------------- reads of case data files
// LIST_READ and FORMAT_READ for the records of a case file: like them, but
// IOSTAT_BAD_DATA when a real item that held a finite value before the read
// holds a NaN or an infinity after it. Such a text reads as a number, but no
// network quantity can take it; a default the read leaves alone stays.
int LIST_READ_FINITE(std::string_view text, std::span<const Target> targets);
int FORMAT_READ_FINITE(std::string_view record, std::string_view format, std::span<const Target> targets);
// UNIT_LIST_READ that refuses (IOSTAT_BAD_DATA) a real turned from finite to NaN or infinite.
int UNIT_LIST_READ_FINITE(int unit, std::span<const Target> targets);

// ------------------------------------------------------ list-directed output
// The record a list-directed write produces (leading blank, gfortran forms);
// an empty list gives an empty record.
std::string LIST_WRITE(std::span<const Value> items);

// ------------------------------------------------------------ numbered units
enum class OpenMode { READ, WRITE, APPEND, READWRITE };

// READ needs an existing file; WRITE creates or empties it; APPEND writes at
// its end; READWRITE keeps or creates it. Opening a unit that is open closes
// its previous file first; a file open on another unit is refused.
// A file opened to be written is never reached through a symbolic link at
// its name, and an existing one must be a regular file of our own (see
// safe_file.h); a file opened to be read must be a regular file (a named
// pipe is never waited on): otherwise IOSTAT_OPEN_FAILED, and
// UNIT_OPEN_REFUSAL says why.
int UNIT_OPEN(int unit, const std::filesystem::path& path, OpenMode mode);
// "<file>: <reason>" of the last open this thread refused for what the name
// holds (UNIT_OPEN, READ_WHOLE_FILE, BinaryReader); empty when the last one
// was not refused so (a missing file is not).
std::string UNIT_OPEN_REFUSAL();
int UNIT_CLOSE(int unit);
bool UNIT_IS_OPEN(int unit);
// A unit number not in use, at or above first.
int UNIT_FREE(int first = 10);
int UNIT_REWIND(int unit);
// One record without its line end (and the file's first record without a
// UTF-8 byte-order mark); IOSTAT_END at the end of the file.
// A line past READ_LINE_CHARS_MAX, or a file past READ_BYTES_MAX or
// READ_LINES_MAX since its open or rewind, gives IOSTAT_TOO_LARGE.
int UNIT_READ_LINE(int unit, std::string& line);
// Lifts the byte and line limits of a unit open for reading to the given
// ones: files that are streamed rather than held (plot samples) may be
// longer than any case. The line length limit stays.
int UNIT_SET_READ_LIMITS(int unit, std::uint64_t bytes, std::uint64_t lines);
// The records read from the unit since its open or rewind: the number of the
// line a read has just taken (0 for a unit not open).
std::uint64_t UNIT_LINES_READ(int unit);
// Why the last read of this thread that failed with an error (not an end of
// file) failed: the line and the limit or the system's reason, in
// words a user reads; empty when no read failed since READ_FAILURE_CLEAR.
std::string READ_FAILURE_TEXT();
void READ_FAILURE_CLEAR();
// Reads a whole file into `bytes`, at most `limit` of them: IOSTAT_TOO_LARGE
// past it (with READ_FAILURE_TEXT saying so), IOSTAT_OPEN_FAILED or
// IOSTAT_IO_ERROR when it cannot be read. For files read whole (scripts,
// drawings), which a device or a pipe given in their place never ends: only
// a regular file is read (UNIT_OPEN_REFUSAL says why another is not).
int READ_WHOLE_FILE(const std::filesystem::path& path, std::string& bytes, std::uint64_t limit = READ_BYTES_MAX);
// The lines of a text held whole, ended as UNIT_READ_LINE ends them: a
// carriage return, a line feed, or the two together; a last line without
// an end counts, and an empty text has none.
std::vector<std::string> TEXT_LINES(std::string_view text);
// The next line of a stream, ended as TEXT_LINES ends them; false at the end,
// and false with the stream bad when the system refuses the read or a line
// runs past READ_LINE_CHARS_MAX.
bool STREAM_READ_LINE(std::istream& in, std::string& line);
int UNIT_WRITE_LINE(int unit, std::string_view line);
// How many reals that are not finite numbers (NaN, infinite) the formatted
// and list-directed writes of this thread have written, since its start.
std::uint64_t NOT_FINITE_WRITTEN();
// The first line written to the unit, since its open, after such a real was
// written on this thread: the line that holds it, a file no reader takes
// back. 0 when there is none.
std::uint64_t UNIT_NOT_FINITE_LINE(int unit);
int UNIT_FORMAT_WRITE(int unit, std::string_view format, std::span<const Value> items);
int UNIT_FORMAT_READ(int unit, std::string_view format, std::span<const Target> targets);
// List-directed read that goes on to later records until the list is satisfied.
int UNIT_LIST_READ(int unit, std::span<const Target> targets);
// The same read from the lines of a stream, ended as STREAM_READ_LINE ends
// them: for a file read by one reader alone, without a unit number that
// another thread could be handed at the same time.
int STREAM_LIST_READ(std::istream& in, std::span<const Target> targets);
// The record of LIST_WRITE written to a unit.
int UNIT_LIST_WRITE(int unit, std::span<const Value> items);
// Hands what was written so far to the operating system (logs read while written).
int UNIT_FLUSH(int unit);
// Inquiry.
bool FILE_EXISTS(const std::filesystem::path& path);
bool FILE_IS_OPEN(const std::filesystem::path& path);

// ------------------------------------------------------------ binary streams
// Little-endian streams of int32, double, fixed-length text and logical words,
// and unformatted sequential records (4-byte length markers before and after).
class BinaryWriter {
 public:
  explicit BinaryWriter(const std::filesystem::path& path);
  ~BinaryWriter();
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;
  bool ok() const;
  void put_i32(std::int32_t v);
  void put_f64(double v);
  void put_f32(float v);
  void put_text(std::string_view s, std::size_t len);
  void put_logical(std::int32_t v) { put_i32(v); }
  // Sequential records: everything put between begin and end is one record.
  void begin_record();
  void end_record();
  int close();

 private:
  struct Impl;
  Impl* impl_;
};

class BinaryReader {
 public:
  explicit BinaryReader(const std::filesystem::path& path);
  ~BinaryReader();
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;
  bool ok() const;
  bool at_end() const;
  int get_i32(std::int32_t& v);
  int get_f64(double& v);
  int get_f32(float& v);
  int get_text(std::string& s, std::size_t len);
  int get_logical(std::int32_t& v) { return get_i32(v); }
  int begin_record();  // reads the leading length marker
  int end_record();    // skips what is left of the record and its trailing marker

 private:
  struct Impl;
  Impl* impl_;
};

// ------------------------------------------------------------- date and time
// The eight values of DATE_AND_TIME: year, month, day, minutes from UTC, hour,
// minute, second, millisecond, in local time.
void DATE_AND_TIME(int values[8]);
// "CCYYMMDD" and "hhmmss.sss" as DATE_AND_TIME gives them.
std::string DATE_TEXT();
std::string TIME_TEXT();

// Processor time used by the process so far (user and kernel time of all its
// threads), in seconds; -1 when it cannot be read.
double PROCESS_SECONDS();
// Spins, reading the processor time, until the process has used the given
// milliseconds of it since the call (0 or negative: after one reading): any
// thread of the process that runs counts, the waiting one too. Should the
// processor time not be readable, the wait is a plain sleep, so that it
// still ends.
void PROCESS_TIME_WAIT(int milliseconds);

}  // namespace kelvora::rt
