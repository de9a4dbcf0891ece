// Computing blocks: constant, gates, comparisons, timing and arithmetic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/sps/sps.h"

namespace kelvora {

namespace {

// Computes scheme blocks: constants, gates, comparisons, delays and arithmetic on other blocks'
// outputs. The functions share three modes: DEFINE reads the statement's arguments into the block
// record, INIT sets up starting values, and STEP refreshes the output. Inputs are read through
// INPIDX, so the names stored at DEFINE must be resolved to block numbers before INIT runs. Blocks
// with memory keep it in RPARAM, IPAR or their own output, so STEP must run once per time step,
// after the blocks whose new values it needs.
std::size_t u(int i) { return static_cast<std::size_t>(i); }

double ana(const CMD_REC& b, int i) { return CMD(b.INPIDX[u(i)]).ANAOUT; }
double lgc(const CMD_REC& b, int i) { return CMD(b.INPIDX[u(i)]).LOGOUT; }

// Mode 1 shared by the keywords: the accepted argument counts, the input
// count, then inputs from arguments name_arg(i) and reals into RPARAM(1)
// from argument real_arg.
struct Define {
  int min_args, max_args;
  // A fixed count can exceed the arguments that are names: GAIN takes two arguments but has one
  // input, its second argument being the real.
  int inputs;        // -1: one per argument
  int real_from;     // argument of RPARAM(1), 0 none
  const char* real_name = "value";
  ParamNeed need = ParamNeed::ANY;
};

// Fills the block from ARG and NARG, which hold the statement being parsed, so it works only
// during DEFINE. The argument count is checked before the record is touched. With inputs = -1 and
// three arguments NINP becomes 3; input names beyond NARG stay cleared.
bool define(int k, const Define& d, int& status) {
  status = 0;
  if (NARG < d.min_args || NARG > d.max_args) {
    status = SPS_ERR_ARG_COUNT;
    return false;
  }
  CMD_REC& b = CMD(k);
  b.NINP = d.inputs < 0 ? NARG : d.inputs;
  // A keyword that takes inputs starts unsorted even when given none.
  b.LEVEL = d.inputs == 0 ? 1 : 0;
  for (int i = 1; i <= b.NINP; ++i) {
    b.INPNM[u(i)] = "";
    if (i <= NARG) SPS_ARG_NAME(ARG[u(i)].view(), b.INPNM[u(i)]);
  }
  if (d.real_from > 0) {
    status = SPS_ARG_REAL(ARG[u(d.real_from)].view(), b.RPARAM[1], d.real_name, d.need);
    if (status != 0) return false;
  }
  return true;
}

// Truncation through a 32-bit integer; values beyond its range saturate.
double trunc32(double x) {
  // NaN would pass through clamp and make the integer cast undefined, so it becomes 0. Otherwise
  // 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
  if (std::isnan(x)) return 0.0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<double>(static_cast<std::int32_t>(std::clamp(std::trunc(x), lo, hi)));
}

// The test reads two analog inputs and writes a logical 1 or 0. With a NaN input each ordered or
// equality test is false and only the "not equal" one is true. Equality is exact, with no
// tolerance.
template <typename Cmp>
void compare(int mode, int k, int& status, Cmp cmp) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 2, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    b.LOGOUT = cmp(ana(b, 1), ana(b, 2)) ? 1.0 : 0.0;
  }
}

}  // namespace

void SPS_PARAM(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {1, 1, 0, 1, "constant"}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD(k).ANAOUT = CMD(k).RPARAM[1];
  }
}

void SPS_AND(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {0, 10, -1, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    // Starting from 1 makes a gate without inputs give 1. A product above zero is normalised to 1;
    // anything else passes through as it is.
    double p = 1.0;
    for (int i = 1; i <= b.NINP; ++i) p *= lgc(b, i);
    b.LOGOUT = p > 0.0 ? 1.0 : p;
  }
}

void SPS_OR(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {0, 5, -1, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    // The sum starts at 0, so a gate without inputs gives 0. Inputs 1, 1, 0 sum to 2, which is
    // normalised to 1.
    double s = 0.0;
    for (int i = 1; i <= b.NINP; ++i) s += lgc(b, i);
    b.LOGOUT = s > 0.0 ? 1.0 : s;
  }
}

void SPS_NOT(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {0, 1, 1, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    b.LOGOUT = lgc(b, 1) == 0.0 ? 1.0 : 0.0;
  }
}

void SPS_GT(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a > b; }); }
void SPS_GE(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a >= b; }); }
void SPS_LT(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a < b; }); }
void SPS_LE(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a <= b; }); }
void SPS_EQ(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a == b; }); }
void SPS_NE(int mode, int k, int& status) { compare(mode, k, status, [](double a, double b) { return a != b; }); }

// Repeats the logical input after RPARAM[1] seconds, rises and falls each with their own timer.
// RPARAM[2] and IPAR[2] are the elapsed time and running flag of a rise, RPARAM[3] and IPAR[3]
// those of a fall, and RPARAM[4] is the previous input used to detect edges.
void SPS_DELAY(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 1, 2, "delay", ParamNeed::ANY}, status);
  } else if (mode == SPS_MODE_INIT) {
    // The output starts equal to the input, so a signal already on at the start is not delayed.
    b.LOGOUT = lgc(b, 1);
    b.RPARAM[4] = b.LOGOUT;
    b.RPARAM[2] = b.RPARAM[3] = 0.0;
    b.IPAR[2] = b.IPAR[3] = 0;
  } else if (mode == SPS_MODE_STEP) {
    const double x = lgc(b, 1);
    const double h = TDS_GET_STEP();
    const double t = b.RPARAM[1];
    // An edge starts a timer only when that timer is idle. The opposite edge does not cancel it,
    // so a pulse shorter than the delay still comes out.
    if (b.IPAR[2] == 0 && x > 0.0 && b.RPARAM[4] == 0.0) b.IPAR[2] = 1;
    if (b.IPAR[3] == 0 && x == 0.0 && b.RPARAM[4] > 0.0) b.IPAR[3] = 1;
    if (b.IPAR[2] != 0) {
      // The step that sees the edge already counts: with a delay of 0.5 and steps of 0.25, the
      // output rises on the second step of the new input.
      b.RPARAM[2] += h;
      if (b.RPARAM[2] >= t) {
        b.LOGOUT = 1.0;
        b.RPARAM[2] = 0.0;
        b.IPAR[2] = 0;
      }
    }
    // The fall is handled after the rise, so if both timers expire in one step the output ends at
    // 0.
    if (b.IPAR[3] != 0) {
      b.RPARAM[3] += h;
      if (b.RPARAM[3] >= t) {
        b.LOGOUT = 0.0;
        b.RPARAM[3] = 0.0;
        b.IPAR[3] = 0;
      }
    }
    b.RPARAM[4] = x;
  }
}

void SPS_TIMER(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 1, 2, "pick-up time", ParamNeed::ANY}, status);
  } else if (mode == SPS_MODE_INIT) {
    b.LOGOUT = 0.0;
    b.ANAOUT = 0.0;
  } else if (mode == SPS_MODE_STEP) {
    if (lgc(b, 1) > 0.0) {
      // ANAOUT is the time the input has been on without a break, and it goes on growing after
      // pick-up. With 0.5 and steps of 0.25, LOGOUT becomes 1 on the second step; one step with
      // the input off clears both.
      b.ANAOUT += TDS_GET_STEP();
      if (b.ANAOUT >= b.RPARAM[1]) b.LOGOUT = 1.0;
    } else {
      b.ANAOUT = 0.0;
      b.LOGOUT = 0.0;
    }
  }
}

// Holds the output between samples. RPARAM[2] is the input at the previous step and RPARAM[3] the
// time since the last sample.
void SPS_SAMPLE(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 1, 2, "period", ParamNeed::ANY}, status);
  } else if (mode == SPS_MODE_INIT) {
    b.ANAOUT = ana(b, 1);
    b.RPARAM[2] = b.ANAOUT;
    b.RPARAM[3] = 0.0;
  } else if (mode == SPS_MODE_STEP) {
    const double x = ana(b, 1);
    const double h = TDS_GET_STEP();
    const double t = b.RPARAM[1];
    b.RPARAM[3] += h;
    if (b.RPARAM[3] >= t) {
      // With period 1.0 and step 0.4 the count reaches 1.2, so the period ended 0.2 into the step:
      // the fraction is (0.4 - 1.2 + 1.0) / 0.4 = 0.5, and inputs 10 then 20 give 15. A zero step
      // takes x, avoiding the division.
      const double p = b.RPARAM[2];
      // The value at the instant the period ended, between the two points.
      b.ANAOUT = h != 0.0 ? p + (x - p) * (h - b.RPARAM[3] + t) / h : x;
      b.RPARAM[3] = 0.0;
    }
    b.RPARAM[2] = x;
  }
}

void SPS_LAST(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {1, 1, 1, 0}, status);
  } else if (mode == SPS_MODE_INIT) {
    b.RPARAM[1] = ana(b, 1);
  } else if (mode == SPS_MODE_STEP) {
    // The stored value must go out before the new input replaces it; swapped, the block would lose
    // its one-step lag. The first step gives the input seen at INIT.
    b.ANAOUT = b.RPARAM[1];
    b.RPARAM[1] = ana(b, 1);
  }
}

void SPS_ADD(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 10, -1, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    double s = 0.0;
    for (int i = 1; i <= b.NINP; ++i) s += ana(b, i);
    b.ANAOUT = s;
  }
}

void SPS_ADDP(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    status = 0;
    if (NARG < 4 || NARG > 20) {
      status = SPS_ERR_ARG_COUNT;
      return;
    }
    // Arguments come as coefficient and name pairs, which define() cannot read. ADDP(2,A,-1,B)
    // stores 2 and -1 in RPARAM[1] and [2] and computes 2A - B.
    b.NINP = NARG / 2;
    b.LEVEL = 0;
    for (int i = 1; i <= b.NINP; ++i) {
      status = SPS_ARG_REAL(ARG[u(2 * i - 1)].view(), b.RPARAM[u(i)], "coefficient");
      if (status != 0) return;
      b.INPNM[u(i)] = "";
      SPS_ARG_NAME(ARG[u(2 * i)].view(), b.INPNM[u(i)]);
    }
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    double s = 0.0;
    for (int i = 1; i <= b.NINP; ++i) s += b.RPARAM[u(i)] * ana(b, i);
    b.ANAOUT = s;
  }
}

void SPS_SUB(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 2, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    b.ANAOUT = ana(b, 1) - ana(b, 2);
  }
}

void SPS_MULT(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 5, -1, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    double p = 1.0;
    for (int i = 1; i <= b.NINP; ++i) p *= ana(b, i);
    b.ANAOUT = p;
  }
}

void SPS_DIVIDE(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 2, 0}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    const double d = ana(b, 2);
    // A divisor within 1e-10 of zero, or NaN, is replaced by +1e-10 whatever its sign, so 5 / 0
    // gives 5e10 instead of infinity.
    b.ANAOUT = ana(b, 1) / (std::abs(d) > 1.0e-10 ? d : 1.0e-10);
  }
}

void SPS_GAIN(int mode, int k, int& status) {
  if (mode == SPS_MODE_DEFINE) {
    define(k, {2, 2, 1, 2, "gain"}, status);
  } else if (mode == SPS_MODE_INIT || mode == SPS_MODE_STEP) {
    CMD_REC& b = CMD(k);
    b.ANAOUT = b.RPARAM[1] * ana(b, 1);
  }
}

void SPS_TRUNC(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {1, 1, 1, 0}, status);
  } else if (mode == SPS_MODE_INIT) {
    // The starting value is passed on untruncated; truncation begins with the first step.
    b.ANAOUT = ana(b, 1);
  } else if (mode == SPS_MODE_STEP) {
    b.ANAOUT = trunc32(ana(b, 1));
  }
}

void SPS_ROUND(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, {1, 1, 1, 0}, status);
  } else if (mode == SPS_MODE_INIT) {
    b.ANAOUT = ana(b, 1);
  } else if (mode == SPS_MODE_STEP) {
    const double x = ana(b, 1);
    // Halves go away from zero: 2.5 becomes 3.0 and gives 3, while -2.5 becomes -3.0 and gives -3.
    b.ANAOUT = trunc32(x >= 0.0 ? x + 0.5 : x - 0.5);
  }
}

}  // namespace kelvora
