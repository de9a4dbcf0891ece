// Formatted output: the edit descriptors, records, reversion and the
// internal write into a fixed-length buffer.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"

namespace kelvora::rt {

namespace detail {

namespace {

struct Modes {
  int scale = 0;     // kP
  bool plus = false; // SP
};

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

// Right-justifies body in w columns, or asterisks when it does not fit;
// w == 0 means the minimal width.
std::string fit(const std::string& body, int w) {
  if (w == 0) return body;
  if (static_cast<int>(body.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

std::string sign_text(bool negative, const Modes& m) { return negative ? "-" : (m.plus ? "+" : ""); }

std::string edit_int(long long v, int w, int m, const Modes& md) {
  const bool neg = v < 0;
  unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits;
  if (mag == 0 && m == 0) {
    // Iw.0 writes a zero as blanks only.
    return std::string(static_cast<std::size_t>(std::max(w, 0)), ' ');
  }
  while (mag > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + mag % 10));
    mag /= 10;
  }
  if (digits.empty()) digits = "0";
  if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  return fit(sign_text(neg, md) + digits, w);
}

// Infinity and NaN as the numeric descriptors write them.
std::string edit_special(double x, int w, const Modes& md) {
  NOTE_NOT_FINITE_WRITTEN();
  if (std::isnan(x)) return w == 0 ? "NaN" : (w < 3 ? stars(w) : fit("NaN", w));
  const std::string sign = sign_text(std::signbit(x), md);
  const int room = w == 0 ? 1000 : w;
  if (room >= static_cast<int>(sign.size()) + 8) return fit(sign + "Infinity", w);
  if (room >= static_cast<int>(sign.size()) + 3) return fit(sign + "Inf", w);
  return stars(w);
}

std::string edit_f(double x, int w, int d, int scale, const Modes& md) {
  if (!std::isfinite(x)) return edit_special(x, w, md);
  const bool neg = std::signbit(x);
  std::string digits;
  int e = 0;
  exact_decimal(std::fabs(x), digits, e);
  if (!digits.empty()) e += scale;
  // Round to an integer number of units of 10^-d.
  int ee = e + d;
  std::string n = round_digits(digits, ee, ee);
  // n holds all digits of round(|x| * 10^(scale+d)), perhaps with leading zeros.
  const auto first = n.find_first_not_of('0');
  n = first == std::string::npos ? std::string() : n.substr(first);
  std::string int_part;
  std::string frac;
  if (static_cast<int>(n.size()) > d) {
    int_part = n.substr(0, n.size() - static_cast<std::size_t>(d));
    frac = n.substr(n.size() - static_cast<std::size_t>(d));
  } else {
    frac = std::string(static_cast<std::size_t>(d) - n.size(), '0') + n;
  }
  const std::string sign = sign_text(neg, md);
  if (!int_part.empty()) return fit(sign + int_part + "." + frac, w);
  // The zero before the point is optional when there are decimals.
  const std::string with_zero = sign + "0." + frac;
  if (d == 0) return fit(with_zero, w);
  if (w == 0) return sign + "." + frac;
  if (static_cast<int>(with_zero.size()) <= w) return fit(with_zero, w);
  return fit(sign + "." + frac, w);
}

// Exponent part of E, D, ES and EN editing, or "" when it does not fit.
std::string exponent_text(int ex, int e, char letter) {
  const int mag = ex < 0 ? -ex : ex;
  const char sign = ex < 0 ? '-' : '+';
  std::string digits = std::to_string(mag);
  if (e > 0) {
    if (static_cast<int>(digits.size()) > e) return "";
    digits.insert(0, static_cast<std::size_t>(e) - digits.size(), '0');
    return std::string(1, letter) + sign + digits;
  }
  if (mag <= 99) {
    if (digits.size() < 2) digits.insert(0, 1, '0');
    return std::string(1, letter) + sign + digits;
  }
  if (mag <= 999) return std::string(1, sign) + digits;
  return "";
}

std::string edit_e(double x, int w, int d, int e, int scale, char letter, const Modes& md) {
  if (!std::isfinite(x)) return edit_special(x, w, md);
  const bool neg = std::signbit(x);
  const std::string sign = sign_text(neg, md);
  // Scale factor: k <= 0 gives |k| zeros after the point, k > 0 gives k
  // digits before it; outside -d < k < d+2 the field cannot be written.
  if (scale <= -d || scale >= d + 2) return {};
  const int sig = scale <= 0 ? d + scale : d + 1;
  std::string digits;
  int ex = 0;
  exact_decimal(std::fabs(x), digits, ex);
  std::string n;
  if (digits.empty()) {
    n = std::string(static_cast<std::size_t>(sig), '0');
    ex = scale;  // printed exponent 0
  } else {
    n = round_digits(digits, ex, sig);
    n.resize(static_cast<std::size_t>(sig));  // a carry leaves a trailing zero
  }
  std::string mant;
  if (scale <= 0) {
    mant = "." + std::string(static_cast<std::size_t>(-scale), '0') + n;
  } else {
    mant = n.substr(0, static_cast<std::size_t>(scale)) + "." + n.substr(static_cast<std::size_t>(scale));
  }
  const std::string exp = exponent_text(ex - scale, e, letter);
  if (exp.empty()) return stars(w);
  if (scale <= 0) {
    const std::string with_zero = sign + "0" + mant + exp;
    if (static_cast<int>(with_zero.size()) <= w) return fit(with_zero, w);
  }
  return fit(sign + mant + exp, w);
}

std::string edit_es(double x, int w, int d, int e, const Modes& md) {
  if (!std::isfinite(x)) return edit_special(x, w, md);
  const std::string sign = sign_text(std::signbit(x), md);
  std::string digits;
  int ex = 0;
  exact_decimal(std::fabs(x), digits, ex);
  std::string n;
  if (digits.empty()) {
    n = std::string(static_cast<std::size_t>(d) + 1, '0');
    ex = 1;
  } else {
    n = round_digits(digits, ex, d + 1);
    n.resize(static_cast<std::size_t>(d) + 1);
  }
  const std::string exp = exponent_text(ex - 1, e, 'E');
  if (exp.empty()) return stars(w);
  return fit(sign + n.substr(0, 1) + "." + n.substr(1) + exp, w);
}

std::string edit_en(double x, int w, int d, int e, const Modes& md) {
  if (!std::isfinite(x)) return edit_special(x, w, md);
  const std::string sign = sign_text(std::signbit(x), md);
  std::string digits;
  int ex = 0;
  exact_decimal(std::fabs(x), digits, ex);
  std::string n;
  int lead = 1;
  if (digits.empty()) {
    n = std::string(static_cast<std::size_t>(d) + 1, '0');
    ex = 1;
  } else {
    for (int pass = 0; pass < 2; ++pass) {
      // Scientific exponent ex-1 taken down to a multiple of three.
      const int sci = ex - 1;
      const int m = ((sci % 3) + 3) % 3;
      lead = m + 1;
      int ex2 = ex;
      n = round_digits(digits, ex2, lead + d);
      if (ex2 == ex) break;
      ex = ex2;  // the carry may move the value into the next group
      digits = n;
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
    n.resize(static_cast<std::size_t>(lead + d), '0');
  }
  const std::string exp = exponent_text(ex - lead, e, 'E');
  if (exp.empty()) return stars(w);
  return fit(sign + n.substr(0, static_cast<std::size_t>(lead)) + "." + n.substr(static_cast<std::size_t>(lead)) + exp, w);
}

std::string edit_g(double x, int w, int d, int e, const Modes& md) {
  if (!std::isfinite(x)) return edit_special(x, w, md);
  const int trail = e > 0 ? e + 2 : 4;
  std::string digits;
  int ex = 0;
  exact_decimal(std::fabs(x), digits, ex);
  int f_decimals = 0;
  if (digits.empty()) {
    f_decimals = d > 0 ? d - 1 : 0;
  } else {
    round_digits(digits, ex, d);
    if (ex < 0 || ex > d || (ex == 0 && d == 0)) return edit_e(x, w, d, e, md.scale, 'E', md);
    f_decimals = d - ex;
  }
  // The F form of G takes no scale factor.
  const std::string f = edit_f(x, w > trail ? w - trail : 0, f_decimals, 0, md);
  if (w <= trail || f.find('*') != std::string::npos) return stars(w);  // the whole field overflows
  return f + std::string(static_cast<std::size_t>(trail), ' ');
}

std::string edit_text(std::string_view s, int w) {
  if (w < 0) return std::string(s);
  const auto uw = static_cast<std::size_t>(w);
  if (uw >= s.size()) return std::string(uw - s.size(), ' ') + std::string(s);
  return std::string(s.substr(0, uw));
}

std::string edit_logical(bool v, int w) { return std::string(static_cast<std::size_t>(std::max(w, 1) - 1), ' ') + (v ? "T" : "F"); }

// Edits one item under one data descriptor; false on a type mismatch.
bool edit_item(const Node& n, const Value& v, const Modes& md, std::string& out) {
  using K = Value::Kind;
  switch (n.op) {
    case Op::I:
      if (v.kind() != K::INT) return false;
      out = edit_int(v.as_int(), n.w, n.d, md);
      return true;
    case Op::F:
      if (v.kind() != K::REAL) return false;
      out = edit_f(v.as_real(), n.w, n.d, md.scale, md);
      return true;
    case Op::E:
    case Op::D:
      if (v.kind() != K::REAL) return false;
      out = edit_e(v.as_real(), n.w, n.d, n.e, md.scale, n.op == Op::E ? 'E' : 'D', md);
      return !out.empty();
    case Op::ES:
      if (v.kind() != K::REAL) return false;
      out = edit_es(v.as_real(), n.w, n.d, n.e, md);
      return true;
    case Op::EN:
      if (v.kind() != K::REAL) return false;
      out = edit_en(v.as_real(), n.w, n.d, n.e, md);
      return true;
    case Op::G:
      switch (v.kind()) {
        case K::REAL: out = edit_g(v.as_real(), n.w, n.d, n.e, md); return !out.empty();
        case K::INT: out = edit_int(v.as_int(), n.w, -1, md); return true;
        case K::TEXT: out = edit_text(v.as_text(), n.w); return true;
        case K::LOGICAL: out = edit_logical((v.as_int() & 1) != 0, n.w); return true;
      }
      return false;
    case Op::A:
      if (v.kind() != K::TEXT) return false;
      out = edit_text(v.as_text(), n.w);
      return true;
    case Op::L:
      // Logical words stored as integers are accepted too (tested on bit 0).
      if (v.kind() != K::LOGICAL && v.kind() != K::INT) return false;
      out = edit_logical((v.as_int() & 1) != 0, n.w);
      return true;
    default:
      return false;
  }
}

bool numeric_real(Op op) {
  return op == Op::F || op == Op::E || op == Op::D || op == Op::ES || op == Op::EN || op == Op::G;
}

// True when `text` reads (list-directed) as a number that v's reader keeps
// within `tolerance` of the value v keeps (0: the very same double).
bool reads_back(std::string_view text, const Value& v, double tolerance) {
  if (text.find('*') != std::string_view::npos) return false;
  double read = 0.0;
  const Target t[] = {Target::of(read)};
  if (LIST_READ(text, t) != IOSTAT_OK) return false;
  const double back = v.kept_from(read), kept = v.kept();
  // A single-precision value is kept as one: the text need only give back
  // that float.
  if (v.single_precision()) return static_cast<float>(back) == static_cast<float>(kept);
  if (back == kept) return true;
  // A value that names its conversion is checked through it, exactly.
  if (tolerance <= 0.0 || v.converted()) return false;
  const double miss = std::fabs(back - kept);
  return miss <= 1e-12 || miss <= tolerance * std::fabs(kept);
}

// The field of the record that column pos is in: the commas before it that
// stand outside apostrophes.
int field_at(std::string_view text, std::size_t pos) {
  int field = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < std::min(pos, text.size()); ++i) {
    if (text[i] == '\'') quoted = !quoted;
    if (text[i] == ',' && !quoted) ++field;
  }
  return field;
}

// One output record with the current column; characters skipped by T or X
// become blanks only when something is written after them.
struct OutRecord {
  std::string text;
  std::size_t pos = 0;
  void put(std::string_view s) {
    if (pos > text.size()) text.resize(pos, ' ');
    const std::size_t overlap = std::min(s.size(), text.size() - pos);
    text.replace(pos, overlap, s.substr(0, overlap));
    text.append(s.substr(overlap));
    pos += s.size();
  }
};

}  // namespace

int format_write(std::string_view format, std::span<const Value> items, std::vector<std::string>& records,
                 ExactWrite* exact) {
  const Format* f = cached_format(format);
  if (f == nullptr) return IOSTAT_BAD_FORMAT;
  Cursor cur(*f);
  Modes md;
  OutRecord rec;
  std::size_t idx = 0;
  bool used_since_revert = true;
  int status = IOSTAT_OK;
  for (;;) {
    const Node* n = cur.next();
    if (n == nullptr) {
      if (idx >= items.size()) break;
      if (!f->has_data || !used_since_revert) {
        status = IOSTAT_BAD_FORMAT;  // items left but nothing in the format can take them
        break;
      }
      records.push_back(std::move(rec.text));
      rec = OutRecord{};
      cur.revert();
      used_since_revert = false;
      continue;
    }
    if (is_data(n->op)) {
      if (idx >= items.size()) break;
      std::string out;
      if (!edit_item(*n, items[idx], md, out)) {
        status = IOSTAT_MISMATCH;
        break;
      }
      const Value& v = items[idx];
      if (exact != nullptr && v.kind() == Value::Kind::INT && n->op == Op::I && out.find('*') != std::string::npos) {
        // An integer too wide for its field, whole.
        const std::string whole = std::to_string(v.as_int());
        out = whole.size() < out.size() ? std::string(out.size() - whole.size(), ' ') + whole : " " + whole;
        ++exact->too_wide;
      } else if (exact != nullptr && v.kind() == Value::Kind::REAL && numeric_real(n->op) && std::isfinite(v.as_real())) {
        const bool overflow = out.find('*') != std::string::npos;
        const auto& state = exact->state_fields;
        const bool is_state = !state.empty() && std::find(state.begin(), state.end(), field_at(rec.text, rec.pos)) !=
                                                    state.end();
        if (overflow || (!is_state && !reads_back(out, v, exact->tolerance))) {
          std::string full = EXACT_TEXT(v, exact->tolerance > 0.0 ? 15 : 17);
          const std::size_t w = out.size();
          full = full.size() < w ? std::string(w - full.size(), ' ') + full : " " + full;
          out = std::move(full);
          ++(overflow ? exact->too_wide : exact->finer);
        }
      }
      rec.put(out);
      ++idx;
      used_since_revert = true;
      continue;
    }
    switch (n->op) {
      case Op::LIT: rec.put(n->lit); break;
      case Op::X:
      case Op::TR: rec.pos += static_cast<std::size_t>(n->n); break;
      case Op::TL: rec.pos -= std::min(rec.pos, static_cast<std::size_t>(n->n)); break;
      case Op::T: rec.pos = static_cast<std::size_t>(n->n) - 1; break;
      case Op::SLASH:
        for (int k = 0; k < n->rep; ++k) {
          records.push_back(std::move(rec.text));
          rec = OutRecord{};
        }
        break;
      case Op::COLON:
        if (idx >= items.size()) goto done;
        break;
      case Op::P: md.scale = n->n; break;
      case Op::SP: md.plus = true; break;
      case Op::S:
      case Op::SS: md.plus = false; break;
      default: break;  // BN and BZ only matter on input
    }
  }
done:
  records.push_back(std::move(rec.text));
  return status;
}

}  // namespace detail

int FORMAT_WRITE(std::string_view format, std::span<const Value> items, std::vector<std::string>& records) {
  return detail::format_write(format, items, records);
}

namespace {

std::string joined(std::string_view format, std::initializer_list<Value> items, ExactWrite* exact) {
  std::vector<std::string> records;
  if (detail::format_write(format, std::span<const Value>(items.begin(), items.size()), records, exact) != IOSTAT_OK)
    return {};
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += records[i];
  }
  return out;
}

// Shortest text of x (as a float when `single`) with at most `digits`
// significant digits (0: the shortest that reads back to it), with a point
// when it would read as an integer.
std::string real_text(double x, int digits, bool single) {
  char buf[64];
  const float f = static_cast<float>(x);
  const auto r = digits == 0 ? (single ? std::to_chars(buf, buf + sizeof buf, f) : std::to_chars(buf, buf + sizeof buf, x))
                 : single    ? std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, digits)
                             : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  std::string text(buf, r.ptr);
  if (text.find_first_of(".eEni") == std::string::npos) text += ".";
  return text;
}

}  // namespace

std::string FMT(std::string_view format, std::initializer_list<Value> items) { return joined(format, items, nullptr); }

int FORMAT_WRITE_EXACT(std::string_view format, std::span<const Value> items, std::vector<std::string>& records,
                       ExactWrite& how) {
  return detail::format_write(format, items, records, &how);
}

std::string FMT_EXACT(std::string_view format, std::initializer_list<Value> items) {
  ExactWrite how;
  return joined(format, items, &how);
}

std::string FMT_EXACT(std::string_view format, std::initializer_list<Value> items, double tolerance) {
  ExactWrite how;
  how.tolerance = tolerance;
  return joined(format, items, &how);
}

std::string EXACT_TEXT(const Value& v, int digits) {
  const double x = v.as_real();
  const bool single = v.single_precision();
  digits = v.converted() ? 17 : std::clamp(digits, 1, 17);
  if (!std::isfinite(x)) return real_text(x, 0, single);
  for (int d = 1; d <= digits; ++d) {
    std::string text = real_text(x, d, single);
    if (!detail::reads_back(text, v, 0.0)) continue;
    // Whole numbers of fewer digits than they have ("1.4e+02") in the plain
    // form a reader of the file expects ("140.").
    const std::size_t e = text.find('e');
    if (e != std::string::npos && text[e + 1] == '+' && std::fabs(x) < 1e15) {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
      const std::string plain = std::string(buf, r.ptr) + ".";
      if (detail::reads_back(plain, v, 0.0)) return plain;
    }
    return text;
  }
  return real_text(x, digits == 17 ? 0 : digits, single);
}

std::string FMT_FIT(std::string_view format, std::int64_t value) {
  std::string out = FMT(format, {static_cast<long long>(value)});
  if (out.find('*') != std::string::npos) out = std::to_string(value);
  return out;
}

std::string FMT_FIT_REAL(std::string_view format, std::initializer_list<Value> items) {
  std::string out = FMT(format, items);
  if (out.find('*') != std::string::npos) out = FMT_EXACT(format, items);
  return out;
}

std::string FMT_FIT_REAL(std::string_view format, double value) { return FMT_FIT_REAL(format, {Value(value)}); }

int FORMAT_WRITE_INTERNAL(char* buffer, std::size_t length, std::string_view format, std::span<const Value> items) {
  if (buffer != nullptr) std::memset(buffer, ' ', length);
  std::vector<std::string> records;
  const int status = detail::format_write(format, items, records);
  if (buffer != nullptr && !records.empty()) {
    std::memcpy(buffer, records[0].data(), std::min(length, records[0].size()));
  }
  if (status != IOSTAT_OK) return status;
  if (!records.empty() && records[0].size() > length) return IOSTAT_RECORD_LENGTH;
  // A character variable is a file of one record: a second one is past its end.
  if (records.size() > 1) return IOSTAT_END;
  return IOSTAT_OK;
}

}  // namespace kelvora::rt
