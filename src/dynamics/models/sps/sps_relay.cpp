// Relay blocks (a trip that holds for the rest of the run) and the
// first-order low-pass filter.

#include <cmath>
#include <string>

#include "dynamics/engine/tdscore.h"
#include "dynamics/models/sps/sps.h"

namespace kelvora {

namespace {

// Implements blocks that watch one analog input against one real setting, and a smoothing filter
// of the same two-argument form. DEFINE stores the input name and the setting; INIT clears a trip
// or seeds the memory, and STEP updates it. LOGOUT is both the relay's output and its latch, so
// only another INIT clears a trip.
double input(const CMD_REC& b) { return CMD(b.INPIDX[1]).ANAOUT; }

std::string trim_keyword(const CMD_REC& b) {
  std::string k = b.KEYWORD.str();
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

bool define(int k, int& status) {
  status = 0;
  if (NARG != 2) {
    status = SPS_ERR_ARG_COUNT;
    return false;
  }
  CMD_REC& b = CMD(k);
  b.NINP = 1;
  b.LEVEL = 0;
  b.INPNM[1] = "";
  SPS_ARG_NAME(ARG[1].view(), b.INPNM[1]);
  // The keyword is used only to word the message about a bad value.
  status = SPS_ARG_REAL(ARG[2].view(), b.RPARAM[1], trim_keyword(b) == "LPASS1" ? "time constant" : "setting");
  return status == 0;
}

// Instantaneous relays; a value that is not a number never trips.
void relay(int mode, int k, int& status, bool trips_above) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, status);
    return;
  }
  // INIT clears the latch and goes on to the test, so an input already past its setting trips at
  // once.
  if (mode == SPS_MODE_INIT) b.LOGOUT = 0.0;
  if (mode != SPS_MODE_INIT && mode != SPS_MODE_STEP) return;
  if (b.LOGOUT != 0.0) return;
  const double x = input(b);
  // The limits are strict: with a setting of 0.9, an input of exactly 0.9 does not trip in either
  // direction.
  if (trips_above ? x > b.RPARAM[1] : x < b.RPARAM[1]) b.LOGOUT = 1.0;
}

}  // namespace

void SPS_REL27(int mode, int k, int& status) { relay(mode, k, status, false); }
void SPS_REL37(int mode, int k, int& status) { relay(mode, k, status, false); }
void SPS_REL40(int mode, int k, int& status) { relay(mode, k, status, false); }
void SPS_REL50(int mode, int k, int& status) { relay(mode, k, status, true); }
void SPS_REL59(int mode, int k, int& status) { relay(mode, k, status, true); }
void SPS_REL81O(int mode, int k, int& status) { relay(mode, k, status, true); }
void SPS_REL81U(int mode, int k, int& status) { relay(mode, k, status, false); }

void SPS_REL81X(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    define(k, status);
  } else if (mode == SPS_MODE_INIT) {
    b.ANAOUT = input(b);
    b.LOGOUT = 0.0;
  } else if (mode == SPS_MODE_STEP) {
    if (b.LOGOUT != 0.0) return;
    // ANAOUT holds the previous input and must be read before it is overwritten. A change from
    // 60.0 to 59.99 in 0.01 s is a rate of 1.0, which trips a setting of 0.5; the sign does not
    // matter.
    const double previous = b.ANAOUT;
    const double x = input(b);
    b.ANAOUT = x;
    const double h = TDS_GET_STEP();
    if (!(h > 0.0)) return;
    if (std::abs((x - previous) / h) > b.RPARAM[1]) b.LOGOUT = 1.0;
  }
}

void SPS_LPASS1(int mode, int k, int& status) {
  CMD_REC& b = CMD(k);
  if (mode == SPS_MODE_DEFINE) {
    // The filter's lag divides by T + h: a T of 0 or below works as 0.01 s.
    if (define(k, status) && b.RPARAM[1] < 0.01) b.RPARAM[1] = 0.01;
  } else if (mode == SPS_MODE_INIT) {
    b.ANAOUT = input(b);
  } else if (mode == SPS_MODE_STEP) {
    const double h = TDS_GET_STEP();
    const double t = b.RPARAM[1];
    // An implicit step: with T = 0.03, h = 0.01 and the input going from 0 to 1, the output
    // becomes 0.25, then 0.4375.
    b.ANAOUT = (t * b.ANAOUT + h * input(b)) / (t + h);
  }
}

}  // namespace kelvora
