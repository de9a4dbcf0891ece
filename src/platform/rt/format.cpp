// Parsing of format texts, the cursor that walks them, and exact decimal
// digits of doubles for the numeric edit descriptors.

#include <array>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/rt/rt_internal.h"

namespace kelvora::rt::detail {

namespace {

// Turns a format text into a flat list of nodes, walks that list, and produces the decimal digits
// that numeric output needs. The parser stores groups as begin and end nodes in the same list, and
// the cache keeps the parsed result for each thread. A Cursor then expands groups and repeat
// counts, handing out a data descriptor once for each item, and can restart at the reversion point
// the parser recorded. Apart from that path, exact_decimal yields all digits of a double and
// round_digits cuts them to the number wanted.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool run(Format& f) {
    skip_blanks();
    if (!eat('(')) return false;
    f.nodes.clear();
    f.nodes.push_back(Node{Op::GROUP_BEGIN});
    // Indices of the groups not yet closed, innermost last; the outer parenthesis is node 0.
    std::vector<int> open{0};
    int last_top_group = -1;
    for (;;) {
      skip_blanks();
      if (at_end()) return false;  // unbalanced
      const char c = peek();
      // Commas are skipped wherever they stand, so descriptors may also follow each other without
      // one.
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == ')') {
        ++i_;
        const int begin = open.back();
        open.pop_back();
        // Begin and end point at each other: "(2(I3))" gives begin 0, begin 1, I3 at 2, end 3
        // matching 1, and end 4 matching 0.
        Node end{Op::GROUP_END};
        end.match = begin;
        f.nodes[static_cast<std::size_t>(begin)].match = static_cast<int>(f.nodes.size());
        f.nodes.push_back(end);
        if (open.empty()) break;
        // With only the outer parenthesis still open, the group just closed was directly inside
        // it; a later one overwrites it, so the last wins.
        if (open.size() == 1) last_top_group = begin;
        continue;
      }
      if (c == '\'' || c == '"') {
        Node lit{Op::LIT};
        if (!quoted(lit.lit)) return false;
        f.nodes.push_back(std::move(lit));
        continue;
      }
      // Optional signed count in front of a descriptor.
      bool have_num = false;
      bool negative = false;
      long num = 0;
      if (c == '+' || c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        if (c == '+' || c == '-') {
          negative = c == '-';
          ++i_;
          skip_blanks();
        }
        if (!number(num)) return false;
        have_num = true;
        skip_blanks();
        if (at_end()) return false;
      }
      const char u = upper(peek());
      // P is handled before the sign check because a scale factor alone may be negative: "-2P"
      // stores -2.
      if (u == 'P') {
        if (!have_num) return false;
        ++i_;
        Node p{Op::P};
        p.n = static_cast<int>(negative ? -num : num);
        f.nodes.push_back(p);
        continue;
      }
      if (negative) return false;
      // A zero count is refused except before X, where "0X" moves nothing.
      if (have_num && num <= 0 && u != 'X') return false;
      const int rep = have_num ? static_cast<int>(num) : 1;
      if (u == '(') {
        ++i_;
        Node g{Op::GROUP_BEGIN};
        g.rep = rep;
        open.push_back(static_cast<int>(f.nodes.size()));
        f.nodes.push_back(g);
        continue;
      }
      if (u == '/') {
        ++i_;
        Node sl{Op::SLASH};
        sl.rep = rep;
        f.nodes.push_back(sl);
        continue;
      }
      if (u == ':') {
        if (have_num) return false;
        ++i_;
        f.nodes.push_back(Node{Op::COLON});
        continue;
      }
      if (u == '$' || u == '\\') {  // "no advance" marks of older compilers; records here never advance by themselves
        if (have_num) return false;
        ++i_;
        continue;
      }
      if (u == 'H') {  // Hollerith constant
        if (!have_num) return false;
        ++i_;
        // The count covers raw characters, quotes and blanks included, and must not run past the
        // end of the text.
        if (s_.size() - i_ < static_cast<std::size_t>(num)) return false;
        Node lit{Op::LIT};
        lit.lit = std::string(s_.substr(i_, static_cast<std::size_t>(num)));
        i_ += static_cast<std::size_t>(num);
        f.nodes.push_back(std::move(lit));
        continue;
      }
      if (u == 'X') {
        ++i_;
        Node x{Op::X};
        x.n = have_num ? static_cast<int>(num) : 1;
        if (x.n < 0) return false;
        f.nodes.push_back(x);
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(u))) return false;
      ++i_;
      // The second letter must follow the first directly; a blank between them makes the first
      // stand alone.
      const char u2 = at_end() ? '\0' : upper(peek());
      Node n;
      n.rep = rep;
      switch (u) {
        case 'T':
          if (have_num) return false;
          if (u2 == 'L' || u2 == 'R') {
            ++i_;
            n.op = u2 == 'L' ? Op::TL : Op::TR;
          } else {
            n.op = Op::T;
          }
          {
            long v = 0;
            skip_blanks();
            if (!number(v)) return false;
            // T names a column counted from 1, while TL and TR are distances and may be 0.
            if (n.op == Op::T && v < 1) return false;
            n.n = static_cast<int>(v);
          }
          f.nodes.push_back(n);
          continue;
        case 'B':
          if (have_num) return false;
          if (u2 != 'N' && u2 != 'Z') return false;  // binary editing is not used by the program
          ++i_;
          f.nodes.push_back(Node{u2 == 'N' ? Op::BN : Op::BZ});
          continue;
        case 'S':
          if (have_num) return false;
          if (u2 == 'P' || u2 == 'S') {
            ++i_;
            f.nodes.push_back(Node{u2 == 'P' ? Op::SP : Op::SS});
          } else {
            f.nodes.push_back(Node{Op::S});
          }
          continue;
        case 'I':
          n.op = Op::I;
          if (!width(n.w, true)) return false;
          if (dot()) {
            long m = 0;
            if (!number(m)) return false;
            n.d = static_cast<int>(m);
            // I5.6 asks for more digits than the field holds; with width 0 there is no field to
            // exceed.
            if (n.w > 0 && n.d > n.w) return false;
          }
          break;
        case 'F':
        case 'D':
          n.op = u == 'F' ? Op::F : Op::D;
          if (!width(n.w, u == 'F')) return false;
          if (!decimals(n.d)) return false;
          break;
        case 'E':
        case 'G':
          if (u == 'E' && (u2 == 'S' || u2 == 'N')) {
            ++i_;
            n.op = u2 == 'S' ? Op::ES : Op::EN;
          } else {
            n.op = u == 'E' ? Op::E : Op::G;
          }
          if (!width(n.w, false)) return false;
          if (!decimals(n.d)) return false;
          skip_blanks();
          // In "E10.3E2" the second E gives the exponent width 2. In "E10.3ES12.4" no digit
          // follows it, so the position is restored and the main loop reads ES12.4.
          if (!at_end() && upper(peek()) == 'E') {
            const std::size_t save = i_;
            ++i_;
            skip_blanks();
            long ed = 0;
            if (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) {
              if (!number(ed) || ed <= 0) return false;
              n.e = static_cast<int>(ed);
            } else {
              i_ = save;  // an E descriptor that follows without a comma
            }
          }
          break;
        case 'A':
          n.op = Op::A;
          if (!optional_width(n.w)) return false;
          break;
        case 'L':
          n.op = Op::L;
          if (!optional_width(n.w)) return false;
          if (n.w < 0) n.w = 1;
          break;
        default:
          return false;
      }
      // Reached by data descriptors only, since the other cases continue the loop. The formatted
      // read refuses to revert in a format without one, as it could never use up its targets.
      f.has_data = true;
      f.nodes.push_back(n);
    }
    // Reversion restarts at the last top-level group, its repeat count included: "(I3,2(F5.1),I2)"
    // goes back to node 2. Without such a group it restarts at node 1, just after the outer
    // parenthesis.
    f.revert = last_top_group >= 0 ? last_top_group : 1;
    // Whatever follows the final parenthesis is ignored, as compilers do.
    return true;
  }

 private:
  static char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  bool eat(char c) {
    if (!at_end() && peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
  }
  // Blanks inside a number are ignored, so "1 2" reads as 12. The limit of 1000000 also keeps the
  // later casts to int in range.
  bool number(long& v) {
    skip_blanks();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) return false;
    v = 0;
    while (!at_end() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == ' ')) {
      if (peek() != ' ') {
        v = v * 10 + (peek() - '0');
        if (v > 1000000L) return false;  // widths and counts beyond any record
      }
      ++i_;
    }
    return true;
  }
  // A width that must be present; zero allowed (minimal width) when allow_zero.
  bool width(int& w, bool allow_zero) {
    long v = 0;
    if (!number(v)) return false;
    if (v == 0 && !allow_zero) return false;
    w = static_cast<int>(v);
    return true;
  }
  // A missing width succeeds and leaves w as it was, which lets the caller tell it from a given
  // one; an explicit zero fails.
  bool optional_width(int& w) {
    skip_blanks();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) return true;
    long v = 0;
    if (!number(v) || v == 0) return false;
    w = static_cast<int>(v);
    return true;
  }
  bool dot() {
    skip_blanks();
    return eat('.');
  }
  bool decimals(int& d) {
    if (!dot()) return false;
    long v = 0;
    if (!number(v)) return false;
    d = static_cast<int>(v);
    return true;
  }
  // Starts on the opening quote. A doubled quote stands for one character, so 'it''s' gives it's;
  // a text without its closing quote fails.
  bool quoted(std::string& out) {
    const char q = peek();
    ++i_;
    for (;;) {
      if (at_end()) return false;
      const char c = peek();
      ++i_;
      if (c == q) {
        if (!at_end() && peek() == q) {
          out.push_back(q);
          ++i_;
          continue;
        }
        return true;
      }
      out.push_back(c);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool parse_format(std::string_view text, Format& out) {
  Parser p(text);
  // Parsing into a local leaves out untouched when the text is refused.
  Format f;
  if (!p.run(f)) return false;
  out = std::move(f);
  return true;
}

const Format* cached_format(std::string_view text) {
  // A bounded cache: messages use a few hundred distinct formats at most;
  // when it fills up it is simply cleared.
  struct Entry {
    bool ok;
    Format f;
  };
  // The transparent hash lets find take the string_view without building a string for each lookup.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  thread_local std::unordered_map<std::string, Entry, Hash, std::equal_to<>> cache;
  auto it = cache.find(text);
  if (it == cache.end()) {
    // Clearing destroys every entry, so a pointer returned earlier on this thread must not be used
    // after a later call that may add a format.
    if (cache.size() > 2000) cache.clear();
    Entry e;
    // Refused texts are stored too, so a bad format used repeatedly is parsed only once while it
    // stays cached.
    e.ok = parse_format(text, e.f);
    it = cache.emplace(std::string(text), std::move(e)).first;
  }
  return it->second.ok ? &it->second.f : nullptr;
}

const Node* Cursor::next() {
  for (;;) {
    if (pc_ < 0 || pc_ >= static_cast<int>(f_.nodes.size())) return nullptr;
    const Node& n = f_.nodes[static_cast<std::size_t>(pc_)];
    if (n.op == Op::GROUP_BEGIN) {
      stack_.push_back({pc_, n.rep});
      ++pc_;
      continue;
    }
    if (n.op == Op::GROUP_END) {
      // Only the outer frame is left, so this is the final parenthesis. pc_ stays here, and
      // further calls return null until revert.
      if (stack_.size() <= 1) return nullptr;
      Frame& top = stack_.back();
      if (--top.left > 0) {
        // Jumps past the begin node, because visiting it again would push a second frame for the
        // same group.
        pc_ = top.begin + 1;
      } else {
        stack_.pop_back();
        ++pc_;
      }
      continue;
    }
    // Zero in rep_left_ means the repeat has not begun. For 3I4 it goes 2, 1, 0 over three calls,
    // and pc_ moves on at the third. Other nodes, such as a slash, come out once and leave their
    // count to the caller.
    if (is_data(n.op) && n.rep > 1) {
      if (rep_left_ == 0) rep_left_ = n.rep;
      if (--rep_left_ == 0) ++pc_;
      return &n;
    }
    ++pc_;
    return &n;
  }
}

void Cursor::revert() {
  if (stack_.size() > 1) stack_.resize(1);
  // The outer frame must exist, or the end of an inner group would be taken for the end of the
  // format.
  if (stack_.empty()) stack_.push_back({0, 1});
  pc_ = f_.revert;
  rep_left_ = 0;
}

// Gives digits and exp10 so that a equals 0.DIGITS times 10 to the exp10: 12.5 gives "125" and 2,
// 0.0625 gives "625" and -1. Zero, negative values and NaN give no digits and 0.
void exact_decimal(double a, std::string& digits, int& exp10) {
  digits.clear();
  exp10 = 0;
  if (!(a > 0.0)) return;
  // Number of binary fraction digits of a; printing that many decimals is exact.
  int e2 = 0;
  const double m = std::frexp(a, &e2);
  auto mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
  int low = e2 - 53;
  // Dropping trailing zero bits leaves an odd mantissa, and a negative low is then the count of
  // binary fraction digits: 12.5 is 25 times 2 to the -1, so one decimal is exact.
  while (mant != 0 && (mant & 1U) == 0) {
    mant >>= 1;
    ++low;
  }
  const int frac = low < 0 ? -low : 0;
  // Large enough for the smallest subnormal, which needs 1074 decimals, and for the 309 integer
  // digits of the largest double.
  std::array<char, 1600> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, frac);
  const char* p = buf.data();
  const char* end = res.ptr;
  int int_digits = 0;
  bool seen_point = false;
  bool leading = true;
  int leading_frac_zeros = 0;
  for (; p != end; ++p) {
    const char c = *p;
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (leading && c == '0') {
      if (seen_point) ++leading_frac_zeros;
      continue;
    }
    if (leading) {
      leading = false;
    }
    // Zeros after the first nonzero digit count as well, so 100 keeps exp10 3 although its digits
    // are stripped to "1".
    if (!seen_point) ++int_digits;
    digits.push_back(c);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  exp10 = int_digits > 0 ? int_digits : -leading_frac_zeros;
}

// Rounds halves up by looking only at the first dropped digit, which decides correctly because the
// digits are exact. A negative keep returns an empty text and leaves exp10 alone.
std::string round_digits(const std::string& digits, int& exp10, int keep) {
  if (keep < 0 || digits.empty()) return std::string(keep > 0 ? static_cast<std::size_t>(keep) : 0U, '0');
  if (keep == 0) {
    // With no digit kept, the value can still round up into the place above: "7" with exp10 0
    // becomes "1" with exp10 1, that is 0.7 to 1.
    if (digits[0] >= '5') {
      ++exp10;
      return "1";
    }
    return "";
  }
  std::string out = digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(keep)));
  out.resize(static_cast<std::size_t>(keep), '0');
  if (digits.size() > static_cast<std::size_t>(keep) && digits[static_cast<std::size_t>(keep)] >= '5') {
    int i = keep - 1;
    while (i >= 0 && out[static_cast<std::size_t>(i)] == '9') {
      out[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++out[static_cast<std::size_t>(i)];
    } else {
      // The carry ran through all the nines, so the result has keep + 1 digits: "9996" with exp10
      // 1 and keep 3 gives "1000" with exp10 2, that is 9.996 to 10.00.
      out.insert(out.begin(), '1');
      ++exp10;
    }
  }
  return out;
}

}  // namespace kelvora::rt::detail
