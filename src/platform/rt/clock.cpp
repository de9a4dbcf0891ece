// Date and time of day in local time, as DATE_AND_TIME gives them, and the
// process's processor time with the wait counted in it.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/rt/rt.h"

namespace kelvora::rt {

// Splits one reading of the system clock into local calendar fields, and keeps a process busy
// until it has used a given processor time. Both text functions format the array filled here, each
// from its own reading, so a date and a time asked for separately can straddle midnight.
void DATE_AND_TIME(int values[8]) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const time_t secs = static_cast<time_t>(ms / 1000);
  struct tm lt {};
  localtime_r(&secs, &lt);
  values[0] = lt.tm_year + 1900;
  values[1] = lt.tm_mon + 1;
  values[2] = lt.tm_mday;
  // tm_gmtoff counts seconds east of UTC and this slot holds minutes, so 3600 becomes 60.
  values[3] = static_cast<int>(lt.tm_gmtoff / 60);
  values[4] = lt.tm_hour;
  values[5] = lt.tm_min;
  values[6] = lt.tm_sec;
  values[7] = static_cast<int>(ms % 1000);
}

std::string DATE_TEXT() {
  int v[8];
  DATE_AND_TIME(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", v[0], v[1], v[2]);
  return buf;
}

std::string TIME_TEXT() {
  int v[8];
  DATE_AND_TIME(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", v[4], v[5], v[6], v[7]);
  return buf;
}

double PROCESS_SECONDS() {
  timespec t{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1.0;
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void PROCESS_TIME_WAIT(int milliseconds) {
  const double t0 = PROCESS_SECONDS();
  const double target = 0.001 * milliseconds;
  if (target <= 0.0) return;
  // A reading of -1.0 means the clock failed: it ends the loop, and the wait falls back to
  // sleeping.
  for (double t = t0; t >= 0.0; t = PROCESS_SECONDS()) {
    if (t - t0 >= target) return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace kelvora::rt
