// Formatted input: fixed columns under a format text, and the conversions of
// numbers, texts and logicals shared with the list-directed read.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/rt/rt.h"
#include "platform/rt/rt_internal.h"

namespace kelvora::rt {

namespace detail {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool to_int32(std::string_view s, std::int32_t& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  long long mag = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    mag = mag * 10 + (s[i] - '0');
    if (mag > 2147483648LL) return false;
  }
  if (!neg && mag > 2147483647LL) return false;
  v = static_cast<std::int32_t>(neg ? -mag : mag);
  return true;
}

bool to_real_text(std::string_view s, int implied_d, int scale, std::string& out) {
  out.clear();
  std::size_t i = 0;
  std::string sign;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') sign = "-";
    ++i;
  }
  const std::string_view rest = s.substr(i);
  if (iequal(rest, "inf") || iequal(rest, "infinity")) {
    out = sign + "inf";
    return true;
  }
  if (rest.size() >= 3 && iequal(rest.substr(0, 3), "nan")) {
    // NaN, optionally followed by a parenthesised payload.
    if (rest.size() == 3 || (rest[3] == '(' && rest.back() == ')')) {
      out = "nan";
      return true;
    }
    return false;
  }
  std::string digits;
  int point_at = -1;  // digits before the point
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      digits.push_back(c);
    } else if (c == '.' && point_at < 0) {
      point_at = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) {
    // A formatted field of only a point or an exponent reads as zero, as
    // gfortran reads it; a list-directed value needs a digit.
    if (implied_d < 0) return false;
    digits = "0";
    point_at = -1;
  }
  // Exponent: a letter with an optional sign, or a sign alone.
  bool has_exp = false;
  long exp = 0;
  if (i < s.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return false;  // an exponent needs digits
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');
    }
    if (eneg) exp = -exp;
    has_exp = true;
  }
  long shift = exp;
  if (point_at < 0) {
    if (implied_d > 0) shift -= implied_d;
    // Formatted fields refuse exponents of five digits, as gfortran does.
    if (implied_d >= 0 && (shift >= 10000 || shift <= -10000)) return false;
  } else {
    if (implied_d >= 0 && (exp >= 10000 || exp <= -10000)) return false;
    shift -= static_cast<long>(digits.size()) - point_at;
  }
  if (!has_exp && scale != 0) shift -= scale;
  out = sign + digits + "e" + std::to_string(shift);
  return true;
}

std::size_t text_length(const Target& t) { return t.length(); }

void store_text(const Target& t, std::string_view v) {
  const std::size_t len = t.length();
  const std::size_t n = std::min(len, v.size());
  if (t.kind() == Target::Kind::TEXT) {
    char* p = static_cast<char*>(t.address());
    std::copy_n(v.data(), n, p);
    std::fill(p + n, p + len, ' ');
  } else if (t.kind() == Target::Kind::TEXT_STRING) {
    auto* s = static_cast<std::string*>(t.address());
    s->assign(v.substr(0, n));
    s->resize(len, ' ');
  }
}

bool store_real(const Target& t, const std::string& normalized) {
  const char* p = normalized.c_str();
  char* end = nullptr;
  if (t.kind() == Target::Kind::REAL) {
    const double v = std::strtod(p, &end);
    if (end == p || *end != '\0') return false;
    *static_cast<double*>(t.address()) = v;
    return true;
  }
  if (t.kind() == Target::Kind::REAL4) {
    const float v = std::strtof(p, &end);
    if (end == p || *end != '\0') return false;
    *static_cast<float*>(t.address()) = v;
    return true;
  }
  return false;
}

namespace {

bool is_text_target(const Target& t) {
  return t.kind() == Target::Kind::TEXT || t.kind() == Target::Kind::TEXT_STRING;
}

struct InModes {
  int scale = 0;
  bool blank_zero = false;  // BZ: blanks in numeric fields are zeros
};

// Removes blanks from a numeric field, or turns them into zeros (BZ);
// leading blanks are dropped in both modes.
std::string squeeze(std::string_view f, bool blank_zero) {
  std::string out;
  std::size_t i = 0;
  while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c == ' ' || c == '\t') {
      if (blank_zero) out.push_back('0');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// An exponent sign followed only by blanks to the end of a field that more
// data in the record follow stands for exponent 0 (gfortran reads "7E- 5"
// in E4.0 as 7); a letter alone, or a sign at the end of the data, leaves
// the exponent incomplete.
bool ends_in_open_exponent(std::string_view f) {
  std::size_t end = f.size();
  while (end > 0 && (f[end - 1] == ' ' || f[end - 1] == '\t')) --end;
  if (end == 0 || end == f.size()) return false;
  if (f[end - 1] != '+' && f[end - 1] != '-') return false;
  std::size_t first = 0;
  while (first < end && (f[first] == ' ' || f[first] == '\t')) ++first;
  return first < end - 1;
}

bool ends_in_bare_letter(std::string_view f) {
  std::size_t end = f.size();
  while (end > 0 && (f[end - 1] == ' ' || f[end - 1] == '\t')) --end;
  if (end == 0 || end == f.size()) return false;
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(f[end - 1])));
  return u == 'E' || u == 'D' || u == 'Q';
}

bool read_logical_field(std::string_view f, bool& v) {
  std::size_t i = 0;
  while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
  if (i < f.size() && f[i] == '.') ++i;
  if (i >= f.size()) {
    // A blank field (a short record read with padding) reads as false.
    v = false;
    return true;
  }
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
  if (c == 'T') {
    v = true;
    return true;
  }
  if (c == 'F') {
    v = false;
    return true;
  }
  return false;
}

// Reads one field into one target under one data descriptor.
int read_item(const Node& n, const Target& t, std::string_view field, const InModes& md, bool more_data) {
  using K = Target::Kind;
  const K k = t.kind();
  Op op = n.op;
  if (op == Op::G) {
    // G takes the form its target needs.
    op = (k == K::INT) ? Op::I : (k == K::TEXT || k == K::TEXT_STRING) ? Op::A : (k == K::LOGICAL) ? Op::L : Op::F;
  }
  switch (op) {
    case Op::I: {
      if (k != K::INT) return IOSTAT_MISMATCH;
      const std::string s = squeeze(field, md.blank_zero);
      std::int32_t v = 0;
      // A sign that opens a field of blanks, with more data after the field,
      // reads as zero, as in gfortran.
      const bool lone_sign = more_data && field.size() > 1 && (field[0] == '+' || field[0] == '-') &&
                             (s == "+" || s == "-" || s.find_first_not_of('0', 1) == std::string::npos);
      if (!s.empty() && !lone_sign && !to_int32(s, v)) return IOSTAT_BAD_DATA;
      *static_cast<std::int32_t*>(t.address()) = v;
      return IOSTAT_OK;
    }
    case Op::F:
    case Op::E:
    case Op::D:
    case Op::ES:
    case Op::EN: {
      if (k != K::REAL && k != K::REAL4) return IOSTAT_MISMATCH;
      const std::string bare = squeeze(field, false);
      std::string norm = "0";
      // A blank field, or a sign alone, reads as zero.
      if (!bare.empty() && bare != "+" && bare != "-") {
        // Under BZ an exponent letter followed by blanks only is incomplete.
        if (md.blank_zero && ends_in_bare_letter(field)) return IOSTAT_BAD_DATA;
        std::string s = squeeze(field, md.blank_zero);
        if (!md.blank_zero && more_data && ends_in_open_exponent(field)) {
          s.push_back('0');
        }
        if (!to_real_text(s, n.d, md.scale, norm)) return IOSTAT_BAD_DATA;
      }
      if (!store_real(t, norm)) return IOSTAT_BAD_DATA;
      return IOSTAT_OK;
    }
    case Op::A: {
      if (k != K::TEXT && k != K::TEXT_STRING) return IOSTAT_MISMATCH;
      const std::size_t len = text_length(t);
      // A wider field keeps its rightmost characters; a narrower one is
      // left-justified and padded.
      if (field.size() > len) field = field.substr(field.size() - len);
      store_text(t, field);
      return IOSTAT_OK;
    }
    case Op::L: {
      if (k != K::LOGICAL) return IOSTAT_MISMATCH;
      bool v = false;
      if (!read_logical_field(field, v)) return IOSTAT_BAD_DATA;
      *static_cast<std::int32_t*>(t.address()) = v ? -1 : 0;
      return IOSTAT_OK;
    }
    default: return IOSTAT_BAD_FORMAT;
  }
}

}  // namespace

int format_read_records(std::string_view format, const RecordSource& source, std::span<const Target> targets) {
  const Format* f = cached_format(format);
  if (f == nullptr) return IOSTAT_BAD_FORMAT;
  std::string rec;
  int st = source(rec);
  if (st != IOSTAT_OK) return st;
  Cursor cur(*f);
  InModes md;
  std::size_t pos = 0;
  std::size_t idx = 0;
  bool used_since_revert = true;
  auto next_record = [&]() {
    pos = 0;
    return source(rec);
  };
  for (;;) {
    const Node* n = cur.next();
    if (n == nullptr) {
      if (idx >= targets.size()) break;
      if (!f->has_data || !used_since_revert) return IOSTAT_BAD_FORMAT;
      cur.revert();
      used_since_revert = false;
      if ((st = next_record()) != IOSTAT_OK) return st;
      continue;
    }
    if (is_data(n->op)) {
      if (idx >= targets.size()) break;
      const Target& t = targets[idx];
      std::size_t w = 0;
      if (n->w > 0) {
        w = static_cast<std::size_t>(n->w);
      } else if (n->op == Op::A) {
        w = text_length(t);
      } else if (n->op == Op::L) {
        w = 1;
      } else {
        return IOSTAT_BAD_FORMAT;  // a minimal width means nothing on input
      }
      // A field cut by the end of the record: texts are padded with blanks,
      // numbers end there (so BZ does not turn the padding into zeros).
      std::string field = pos < rec.size() ? rec.substr(pos, w) : std::string();
      if (n->op == Op::A || (n->op == Op::G && is_text_target(t))) field.resize(w, ' ');
      pos += w;
      const bool more_data = pos < rec.size() && rec.find_first_not_of(" \t", pos) != std::string::npos;
      if ((st = read_item(*n, t, field, md, more_data)) != IOSTAT_OK) return st;
      ++idx;
      used_since_revert = true;
      continue;
    }
    switch (n->op) {
      case Op::X:
      case Op::TR: pos += static_cast<std::size_t>(n->n); break;
      case Op::TL: pos -= std::min(pos, static_cast<std::size_t>(n->n)); break;
      case Op::T: pos = static_cast<std::size_t>(n->n) - 1; break;
      case Op::SLASH:
        for (int k = 0; k < n->rep; ++k) {
          if ((st = next_record()) != IOSTAT_OK) return st;
        }
        break;
      case Op::COLON:
        if (idx >= targets.size()) return IOSTAT_OK;
        break;
      case Op::P: md.scale = n->n; break;
      case Op::BN: md.blank_zero = false; break;
      case Op::BZ: md.blank_zero = true; break;
      case Op::LIT: return IOSTAT_BAD_FORMAT;  // a literal cannot be read into
      default: break;
    }
  }
  return IOSTAT_OK;
}

}  // namespace detail

int FORMAT_READ(std::string_view record, std::string_view format, std::span<const Target> targets) {
  bool given = false;
  const detail::RecordSource one = [&](std::string& rec) {
    if (given) return IOSTAT_END;
    given = true;
    rec.assign(record);
    return IOSTAT_OK;
  };
  return detail::format_read_records(format, one, targets);
}

}  // namespace kelvora::rt
