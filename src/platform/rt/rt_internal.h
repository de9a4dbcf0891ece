#pragma once
// What the formatted, list-directed and unit code of the run time share:
// the parsed form of a format text, the cursor that walks it with repeat
// counts and reversion, exact decimal digits of doubles, record sources and
// the conversions of input values.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/rt.h"

namespace kelvora::rt::detail {

// Counts a real that is not a finite number as written (NOT_FINITE_WRITTEN).
void NOTE_NOT_FINITE_WRITTEN();

// Sets what UNIT_OPEN_REFUSAL gives ("<file>: <reason>", or empty).
void NOTE_OPEN_REFUSAL(std::string text);

enum class Op : std::uint8_t {
  GROUP_BEGIN,
  GROUP_END,
  // data edit descriptors
  I,
  F,
  E,
  D,
  ES,
  EN,
  G,
  A,
  L,
  // control and character edit descriptors
  X,
  T,
  TL,
  TR,
  SLASH,
  COLON,
  P,
  BN,
  BZ,
  S,
  SP,
  SS,
  LIT,
};

inline bool is_data(Op op) { return op >= Op::I && op <= Op::L; }

struct Node {
  Node() = default;
  explicit Node(Op o) : op(o) {}
  Op op = Op::LIT;
  int rep = 1;   // repeat count (groups, data descriptors, slashes)
  int w = -1;    // field width; -1 when not given
  int d = -1;    // digits after the point, or minimum digits of I
  int e = -1;    // exponent digits; -1 when not given
  int n = 0;     // count of X/T/TL/TR, scale factor of P
  int match = -1;  // index of the matching parenthesis node
  std::string lit;
};

struct Format {
  std::vector<Node> nodes;  // nodes[0] and nodes.back() are the outer parentheses
  int revert = 1;           // where format reversion resumes
  bool has_data = false;
};

// Parses a format text; false when it is not a valid format.
bool parse_format(std::string_view text, Format& out);

// The parsed form of a format text, kept in a small per-thread cache because
// the same message formats are used over and over.
const Format* cached_format(std::string_view text);

// Walks the nodes of a format: groups with their repeat counts, repeated
// data descriptors one at a time, and reversion.
class Cursor {
 public:
  explicit Cursor(const Format& f) : f_(f) {}
  // The next edit descriptor; nullptr at the final right parenthesis.
  const Node* next();
  // Starts again at the reversion point (the caller begins a new record).
  void revert();

 private:
  struct Frame {
    int begin;
    int left;
  };
  const Format& f_;
  int pc_ = 0;
  int rep_left_ = 0;
  std::vector<Frame> stack_;
};

// Exact decimal expansion of a finite a >= 0: a = 0.digits x 10^exp10, with
// no leading or trailing zeros in digits; digits is empty when a is zero.
void exact_decimal(double a, std::string& digits, int& exp10);

// Rounds 0.digits x 10^exp10 to the nearest integer multiple of
// 10^(exp10 - keep), ties away from zero, and returns the kept digits
// (exactly keep of them, zero-padded, possibly one more after a carry in
// which case exp10 is raised). keep <= 0 gives "" or "1".
std::string round_digits(const std::string& digits, int& exp10, int keep);

// Source of input records for formatted and list-directed reads: returns
// IOSTAT_OK with the next record, IOSTAT_END when there is none, or an error.
using RecordSource = std::function<int(std::string& record)>;

// Formatted read of as many records as the format asks for.
int format_read_records(std::string_view format, const RecordSource& source, std::span<const Target> targets);
// List-directed read going on to later records until the list is satisfied.
int list_read_records(const RecordSource& source, std::span<const Target> targets);

// The write of a formatted record list (shared by the unit writes).
int format_write(std::string_view format, std::span<const Value> items, std::vector<std::string>& records,
                 ExactWrite* exact = nullptr);

// Conversions shared by the formatted and list-directed reads. Blanks must
// already be removed. implied_d >= 0 places a decimal point that digits
// without one lack, and scale (kP) divides a value without exponent by 10^k.
bool to_real_text(std::string_view s, int implied_d, int scale, std::string& normalized);
bool to_int32(std::string_view s, std::int32_t& v);
// Stores a read value into a target; false when the text does not suit it.
bool store_real(const Target& t, const std::string& normalized);
void store_text(const Target& t, std::string_view v);
std::size_t text_length(const Target& t);

}  // namespace kelvora::rt::detail
