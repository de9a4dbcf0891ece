/*
 * Checks the time-of-day arithmetic, the date and time stamps and the waiting call. Fixed arrays
 * and fixed texts give exact expected values, while readings of the real clock are held only to
 * ranges, since they depend on when the test runs. The tests share the clock source pointer, so
 * the one that replaces it has to set it back to null.
 */
#include "core/clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace kelvora {
namespace {

TEST(Clock, SecondsOfDayFromDateAndTimeValues) {
  const int at_10_01_01_500[8] = {2026, 3, 5, 60, 10, 1, 1, 500};
  // 10 h, 1 min, 1 s and 500 ms give 36000 + 60 + 1 + 0.5 = 36061.5; the first four values do not
  // enter the sum.
  EXPECT_DOUBLE_EQ(CLOCK_SECONDS_OF(at_10_01_01_500), 36061.5);
  const int start[8] = {2026, 3, 5, 60, 10, 0, 59, 0};
  const int end[8] = {2026, 3, 5, 60, 10, 1, 1, 0};
  EXPECT_DOUBLE_EQ(CLOCK_SECONDS_OF(end) - CLOCK_SECONDS_OF(start), 2.0);
  EXPECT_DOUBLE_EQ(CLOCK_ELAPSED(CLOCK_SECONDS_OF(start), CLOCK_SECONDS_OF(end)), 2.0);
}

TEST(Clock, ElapsedAcrossMidnightStaysPositive) {
  const int before[8] = {2026, 3, 5, 60, 23, 59, 58, 250};
  const int after[8] = {2026, 3, 6, 60, 0, 0, 1, 0};
  // The plain difference is 1 - 86398.25 = -86397.25; adding the 86400 seconds of a day gives the
  // 2.75 expected below.
  EXPECT_LT(CLOCK_SECONDS_OF(after) - CLOCK_SECONDS_OF(before), 0.0);
  EXPECT_DOUBLE_EQ(CLOCK_ELAPSED(CLOCK_SECONDS_OF(before), CLOCK_SECONDS_OF(after)), 2.75);
}

// A clock set in place of the time of day is what CLOCK_SECONDS reads, until
// it is taken away again.
double half_past_ten() { return 37800.0; }

TEST(Clock, SourceSetByATestStandsInForTheTimeOfDay) {
  CLOCK_SECONDS_SOURCE = half_past_ten;
  EXPECT_DOUBLE_EQ(CLOCK_SECONDS(), 37800.0);
  EXPECT_DOUBLE_EQ(CLOCK_ELAPSED(CLOCK_SECONDS(), CLOCK_SECONDS()), 0.0);
  // Null brings back the real time of day; without this, later tests would go on reading 37800.
  CLOCK_SECONDS_SOURCE = nullptr;
  const double s = CLOCK_SECONDS();
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 86400.0);
}

TEST(Clock, LiveReadingsAreInRange) {
  const double s = CLOCK_SECONDS();
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 86400.0);
  const auto hms = CLOCK_TIME_VALUES();
  EXPECT_GE(hms[0], 0);
  EXPECT_LE(hms[0], 23);
  EXPECT_GE(hms[1], 0);
  EXPECT_LE(hms[1], 59);
  EXPECT_GE(hms[2], 0);
  // Second 60 is accepted because a leap second may be reported that way.
  EXPECT_LE(hms[2], 60);
  const std::string stamp = DATE_STAMP().str();
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_NE(stamp, "00/00/00");
  const std::string both = DATE_TIME_STAMP().str();
  EXPECT_EQ(both.substr(8, 2), ", ");
}

TEST(DateStamps, FieldsWithLeadingBlanks) {
  struct Case {
    const char* date;
    const char* time;
    const char* date_stamp;
    const char* date_time_stamp;
  };
  // An unreadable date zeroes both stamps. An unreadable time leaves the date stamp alone but
  // zeroes the whole combined stamp, which then has two blanks in place of the comma.
  const Case cases[] = {
      {"20260305", "093005.123", " 5/ 3/26", " 5/ 3/26,  9:30: 5"},
      {"19991231", "235959.999", "31/12/99", "31/12/99, 23:59:59"},
      {"2026XX05", "093005.123", "00/00/00", "00/00/00  00:00:00"},
      {"20260305", "ab3005.123", " 5/ 3/26", "00/00/00  00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DATE_STAMP_OF(c.date).str(), c.date_stamp) << c.date;
    EXPECT_EQ(DATE_TIME_STAMP_OF(c.date, c.time).str(), c.date_time_stamp) << c.date << " " << c.time;
  }
}

TEST(Wait, ReturnsAtOnceForNothingAndWaitsOtherwise) {
  const double t0 = CLOCK_MONOTONIC_SECONDS();
  WAIT_MILLISECONDS(0);
  WAIT_MILLISECONDS(-5);
  const double t1 = CLOCK_MONOTONIC_SECONDS();
  WAIT_MILLISECONDS(30);
  const double t2 = CLOCK_MONOTONIC_SECONDS();
  EXPECT_GE(t1, t0);
  EXPECT_GE(t2 - t1, 0.030);
}

// The wait is counted in the processor time of the process, which it spends
// itself while no other thread runs: a wait that slept would use none.
TEST(Wait, UsesTheProcessorTimeItWaitsFor) {
  const auto cpu_seconds = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  for (const int ms : {1, 30, 120}) {
    const double c0 = cpu_seconds();
    WAIT_MILLISECONDS(ms);
    // Only a lower bound is checked, since a busy machine can stretch the wait.
    EXPECT_GE(cpu_seconds() - c0, 0.001 * ms) << ms << " ms";
  }
}

}  // namespace
}  // namespace kelvora
