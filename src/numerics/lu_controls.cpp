// Controls, error recording and message texts of the sparse LU.

#include "numerics/lu_controls.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>


namespace kelvora::numerics {

namespace {

// Sets the default controls of the sparse LU, merges error and warning codes into INFO[0], and
// turns codes into text lines. UMD2_SET_ERROR records a code and, if ICNTL[2] allows, passes it to
// UMD2_MESSAGE, which builds the text and hands it to lu_emit_line. That keeps just the latest
// line and a running count, shared by all threads, with a mutex for the text and an atomic for the
// count.
std::mutex g_line_mutex;
std::string g_last_line;
std::atomic<long> g_line_count{0};

// The one place where a formed line leaves the sparse LU: it is kept for the
// caller, which decides whether and where to write it. The kernel itself
// never writes to the message output.
void lu_emit_line(std::string line) {
  if (line.size() < 100) line.resize(100, ' ');
  g_line_count.fetch_add(1);
  std::lock_guard<std::mutex> lock(g_line_mutex);
  g_last_line = line;
}

std::string int_field(int value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", width, value);
  std::string s(buf);
  // A number too wide for its field becomes asterisks, as in Fortran output: 12345678 in width 7
  // gives seven of them.
  if (static_cast<int>(s.size()) > width) return std::string(width, '*');
  return s;
}

}  // namespace

std::string UMD2_FORMAT_E11_4(double value) {
  const int width = 11;
  if (!std::isfinite(value)) {
    std::string t = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    return std::string(width - t.size(), ' ') + t;
  }
  double a = std::fabs(value);
  int exp10 = 0;
  long long mant = 0;
  if (a != 0.0) {
    // Scales the value to a mantissa in 0.1..1: 1234 gives exponent 4 and mantissa 0.1234, printed
    // as 0.1234E+04 after one blank.
    exp10 = static_cast<int>(std::floor(std::log10(a))) + 1;
    double m = a / std::pow(10.0, exp10);
    // log10 may be off by one near powers of ten
    if (m >= 1.0) { m /= 10.0; ++exp10; }
    if (m < 0.1) { m *= 10.0; --exp10; }
    mant = std::llround(m * 1e4);
    // Rounding can carry into a fifth digit: 9999.6 gives 10000 with exponent 4 and is rewritten
    // as 0.1000E+05.
    if (mant >= 10000) { mant = 1000; ++exp10; }
  }
  char buf[48];
  char sign = exp10 < 0 ? '-' : '+';
  int ae = std::abs(exp10);
  if (ae <= 99)
    std::snprintf(buf, sizeof buf, "%s0.%04lldE%c%02d", value < 0 ? "-" : "", mant, sign, ae);
  else
    std::snprintf(buf, sizeof buf, "%s0.%04lld%c%03d", value < 0 ? "-" : "", mant, sign, ae);
  std::string s(buf);
  if (static_cast<int>(s.size()) > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

void UMD21I(LuKeep& KEEP, LuCntl& CNTL, LuIcntl& ICNTL) {
  ICNTL.fill(0);
  ICNTL[0] = 3;
  ICNTL[1] = 3;
  ICNTL[2] = 2;
  ICNTL[3] = 1;
  ICNTL[4] = 4;
  ICNTL[5] = 0;
  ICNTL[6] = 16;
  ICNTL[7] = 0;
  CNTL.fill(0.0);
  CNTL[0] = 0.1;
  CNTL[1] = 2.0;
  CNTL[2] = std::ldexp(1.0, -52);
  // Clears positions 6 to 20, counted from 1; the first five entries of KEEP are left as the
  // caller had them.
  for (int k = 6; k <= 20; ++k) KEEP[k - 1] = 0;
  KEEP[5] = 2147483647;
  KEEP[6] = 64;
  KEEP[7] = 1;
}

void UMD2_SET_ERROR(int caller, const LuIcntl& ICNTL, LuInfo& INFO, int code, int item) {
  if (code < 0) {
    // Codes -3 and -4 in either order combine to -5; any other negative code replaces the status.
    if ((INFO[0] == -3 && code == -4) || (INFO[0] == -4 && code == -3))
      INFO[0] = -5;
    else
      INFO[0] = code;
    if (ICNTL[2] >= 1) UMD2_MESSAGE(caller, code, item, 0, 0.0, ICNTL[0]);
  } else if (code > 0) {
    // Warning codes act as bits and are added once: status 1 with code 4 becomes 5, and a second 4
    // finds 5 / 4 = 1 odd and adds nothing. A negative status is kept.
    if (INFO[0] >= 0 && (INFO[0] / code) % 2 == 0) INFO[0] += code;
    // INFO[39] supplies the row count in the text for code 4, so it must be set before that
    // warning is raised.
    if (ICNTL[2] >= 2) UMD2_MESSAGE(caller, code, item, INFO[39], 0.0, ICNTL[0]);
  }
}

void UMD2_MESSAGE(int caller, int code, int item1, int item2, double value, int switch_unit) {
  if (switch_unit < 0) return;
  std::string line = " ";
  if (caller == UMD2_CALLER_FACTOR) {
    switch (code) {
      case -1: line += "Error(Fact.): N less than one!"; break;
      case -2: line += "Error(Fact.): NE less than one!"; break;
      case -3: line += "Warning(Fact.): LINDEX too small!  Must be greater than " + int_field(item1, 12); break;
      case -4: line += "Warning(Fact.): LVALUE too small!  Must be greater than " + int_field(item1, 12); break;
      case 1:
        line += "Warning(Fact.): " + int_field(item1, 12) + " invalid entries ignored (out of range 1..N).";
        break;
      case 4:
        line += "Warning(Fact.): matrix is singular. Only " + int_field(item1, 7) + " pivots found for " +
                int_field(item2, 7) + " rows.";
        break;
      case 99:
        line += "Warning(Fact.): invalid entry (out of range 1..N):";
        lu_emit_line(line);
        lu_emit_line("    row: " + int_field(item1, 12) + " col: " + int_field(item2, 12) + " " +
                     UMD2_FORMAT_E11_4(value));
        // Both lines are already out; returning here prevents a third.
        return;
      default: return;
    }
  } else if (caller == UMD2_CALLER_SOLVE) {
    switch (code) {
      case -7: line += "Warning(Solve): LU factors uncomputed or corrupted!"; break;
      case 8:
        line += "Warning(Solve):";
        line += item1 == 0 ? " no iterative refinement: original matrix not preserved"
                           : " no iterative refinement: only for Ax=b or A'x=b";
        break;
      default: return;
    }
  } else {
    return;
  }
  lu_emit_line(line);
}

std::string UMD2_LAST_MESSAGE() {
  std::lock_guard<std::mutex> lock(g_line_mutex);
  return g_last_line;
}

// Counts lines, not calls: code 99 adds two.
long UMD2_MESSAGE_COUNT() { return g_line_count.load(); }

}  // namespace kelvora::numerics
