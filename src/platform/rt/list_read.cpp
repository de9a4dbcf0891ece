// List-directed input: values separated by blanks, commas and record ends,
// null values, repeat counts, quoted texts, logicals and the ending slash.

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"

namespace kelvora::rt {

namespace detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }

// The characters of the input records, a record end acting as a blank.
class Scanner {
 public:
  explicit Scanner(const RecordSource& src) : src_(src) {}

  // Skips blanks and record ends; IOSTAT_END when the data run out.
  int skip_blanks() {
    for (;;) {
      if (!have_) {
        const int st = src_(rec_);
        if (st != IOSTAT_OK) return st;
        have_ = true;
        i_ = 0;
      }
      while (i_ < rec_.size() && is_blank(rec_[i_])) ++i_;
      if (i_ < rec_.size()) return IOSTAT_OK;
      have_ = false;
    }
  }
  // Skips blanks on the current record only.
  void skip_blanks_in_record() {
    while (have_ && i_ < rec_.size() && is_blank(rec_[i_])) ++i_;
  }
  bool at_record_end() const { return !have_ || i_ >= rec_.size(); }
  char peek() const { return rec_[i_]; }
  void advance() { ++i_; }

  // r from "r*" at the current position (which it passes), 0 for a zero
  // count, -1 when there is no repeat count.
  long repeat_prefix() {
    std::size_t j = i_;
    long r = 0;
    while (j < rec_.size() && rec_[j] >= '0' && rec_[j] <= '9') {
      if (r < 100000000L) r = r * 10 + (rec_[j] - '0');
      ++j;
    }
    if (j == i_ || j >= rec_.size() || rec_[j] != '*') return -1;
    i_ = j + 1;
    return r;
  }

  // An unquoted token: everything up to the next separator or record end.
  std::string token() {
    const std::size_t start = i_;
    while (i_ < rec_.size() && !is_separator(rec_[i_])) ++i_;
    return rec_.substr(start, i_ - start);
  }

  // A quoted text starting at the quote; doubled quotes stand for one, and
  // the text may go on in the next record.
  int quoted(std::string& out) {
    const char q = rec_[i_++];
    for (;;) {
      if (i_ >= rec_.size()) {
        const int st = src_(rec_);
        if (st != IOSTAT_OK) {
          // A text still open when the data end is taken as it stands.
          have_ = false;
          return st == IOSTAT_END ? IOSTAT_OK : st;
        }
        i_ = 0;
        continue;
      }
      const char c = rec_[i_++];
      if (c == q) {
        if (i_ < rec_.size() && rec_[i_] == q) {
          out.push_back(q);
          ++i_;
          continue;
        }
        return IOSTAT_OK;
      }
      out.push_back(c);
    }
  }

 private:
  const RecordSource& src_;
  std::string rec_;
  std::size_t i_ = 0;
  bool have_ = false;
};

struct Item {
  bool null = true;
  bool quoted = false;
  std::string text;
};

bool is_text(const Target& t) {
  return t.kind() == Target::Kind::TEXT || t.kind() == Target::Kind::TEXT_STRING;
}

int store(const Target& t, const Item& v) {
  using K = Target::Kind;
  if (v.null) return IOSTAT_OK;
  if (is_text(t)) {
    store_text(t, v.text);
    return IOSTAT_OK;
  }
  if (v.quoted) return IOSTAT_BAD_DATA;
  switch (t.kind()) {
    case K::INT: {
      std::int32_t x = 0;
      if (!to_int32(v.text, x)) return IOSTAT_BAD_DATA;
      *static_cast<std::int32_t*>(t.address()) = x;
      return IOSTAT_OK;
    }
    case K::REAL:
    case K::REAL4: {
      std::string norm;
      if (!to_real_text(v.text, -1, 0, norm) || !store_real(t, norm)) return IOSTAT_BAD_DATA;
      return IOSTAT_OK;
    }
    case K::LOGICAL: {
      // T or F, perhaps after a point and before other characters (.TRUE.).
      std::size_t i = 0;
      if (i < v.text.size() && v.text[i] == '.') ++i;
      if (i >= v.text.size()) return IOSTAT_BAD_DATA;
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v.text[i])));
      if (c != 'T' && c != 'F') return IOSTAT_BAD_DATA;
      *static_cast<std::int32_t*>(t.address()) = c == 'T' ? -1 : 0;
      return IOSTAT_OK;
    }
    default: return IOSTAT_BAD_DATA;
  }
}

}  // namespace

int list_read_records(const RecordSource& source, std::span<const Target> targets) {
  Scanner sc(source);
  Item value;
  long repeat_left = 0;
  bool slash = false;
  for (const Target& t : targets) {
    if (repeat_left == 0) {
      if (slash) return IOSTAT_OK;
      int st = sc.skip_blanks();
      if (st != IOSTAT_OK) return st;
      value = Item{};
      repeat_left = 1;
      const char c = sc.peek();
      if (c == ',') {
        sc.advance();  // a null value
      } else if (c == '/') {
        return IOSTAT_OK;  // the rest of the list keeps its values
      } else {
        // A repeat count r* in front of a value, or of nothing (r nulls).
        const long r = sc.repeat_prefix();
        if (r == 0) return IOSTAT_BAD_DATA;
        if (r > 0) repeat_left = r;
        if (sc.at_record_end() || is_separator(sc.peek())) {
          // a null value, repeated
        } else if (sc.peek() == '\'' || sc.peek() == '"') {
          value.null = false;
          value.quoted = true;
          if ((st = sc.quoted(value.text)) != IOSTAT_OK) return st;
          // A closing quote must be followed by a separator.
          if (!sc.at_record_end() && !is_separator(sc.peek())) return IOSTAT_BAD_DATA;
        } else {
          value.null = false;
          value.text = sc.token();
        }
        // The separator after the value: blanks, then one comma or a slash.
        sc.skip_blanks_in_record();
        if (!sc.at_record_end()) {
          if (sc.peek() == ',') {
            sc.advance();
          } else if (sc.peek() == '/') {
            sc.advance();
            slash = true;
          }
        }
      }
    }
    const int st = store(t, value);
    if (st != IOSTAT_OK) return st;
    --repeat_left;
  }
  return IOSTAT_OK;
}

}  // namespace detail

int LIST_READ(std::string_view text, std::span<const Target> targets) {
  bool given = false;
  const detail::RecordSource one = [&](std::string& rec) {
    if (given) return IOSTAT_END;
    given = true;
    rec.assign(text);
    return IOSTAT_OK;
  };
  return detail::list_read_records(one, targets);
}

namespace {

double real_of(const Target& t) {
  if (t.kind() == Target::Kind::REAL) return *static_cast<const double*>(t.address());
  return static_cast<double>(*static_cast<const float*>(t.address()));
}

bool is_real(const Target& t) { return t.kind() == Target::Kind::REAL || t.kind() == Target::Kind::REAL4; }

// Runs read and refuses a real that turned from finite to NaN or infinite.
template <class Read>
int read_finite(std::span<const Target> targets, Read&& read) {
  std::vector<bool> finite(targets.size(), false);
  for (std::size_t k = 0; k < targets.size(); ++k) finite[k] = is_real(targets[k]) && std::isfinite(real_of(targets[k]));
  const int ios = read();
  if (ios != IOSTAT_OK && ios != IOSTAT_END) return ios;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (finite[k] && !std::isfinite(real_of(targets[k]))) return IOSTAT_BAD_DATA;
  }
  return ios;
}

}  // namespace

int LIST_READ_FINITE(std::string_view text, std::span<const Target> targets) {
  return read_finite(targets, [&] { return LIST_READ(text, targets); });
}

int FORMAT_READ_FINITE(std::string_view record, std::string_view format, std::span<const Target> targets) {
  return read_finite(targets, [&] { return FORMAT_READ(record, format, targets); });
}

int UNIT_LIST_READ_FINITE(int unit, std::span<const Target> targets) {
  return read_finite(targets, [&] { return UNIT_LIST_READ(unit, targets); });
}

}  // namespace kelvora::rt
