// Date and time texts against the C library's own view of the clock.

#include <gtest/gtest.h>
#include <time.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/rt/rt.h"

namespace rt = kelvora::rt;

namespace {

// Runs f with the time zone set to tz, restoring the previous zone after.
template <typename F>
void with_zone(const char* tz, F f) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", tz, 1);
  ::tzset();
  f();
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(RtClock, ValuesFollowTheTimeZone) {
  with_zone("UTC0", [] {
    const time_t before = ::time(nullptr);
    int v[8];
    rt::DATE_AND_TIME(v);
    struct tm g {};
    ::gmtime_r(&before, &g);
    EXPECT_EQ(g.tm_year + 1900, v[0]);
    EXPECT_EQ(g.tm_mon + 1, v[1]);
    EXPECT_EQ(0, v[3]);
    EXPECT_GE(v[7], 0);
    EXPECT_LT(v[7], 1000);
  });
  // A zone five hours west of UTC without summer time.
  with_zone("XST5", [] {
    int v[8];
    rt::DATE_AND_TIME(v);
    EXPECT_EQ(-300, v[3]);
  });
  with_zone("YST-5:30", [] {
    int v[8];
    rt::DATE_AND_TIME(v);
    EXPECT_EQ(330, v[3]);
  });
}

TEST(RtClock, TextsHaveTheirFixedLayouts) {
  const std::string d = rt::DATE_TEXT();
  const std::string t = rt::TIME_TEXT();
  ASSERT_EQ(8U, d.size());
  ASSERT_EQ(10U, t.size());
  EXPECT_EQ('.', t[6]);
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(d[i]))) << d;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i != 6) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[i]))) << t;
    }
  }
  int v[8];
  rt::DATE_AND_TIME(v);
  EXPECT_EQ(v[0], std::stoi(d.substr(0, 4)));
  EXPECT_LE(std::stoi(t.substr(0, 2)), 23);
  EXPECT_LE(std::stoi(t.substr(2, 2)), 59);
  EXPECT_LE(std::stoi(t.substr(4, 2)), 60);
}

}  // namespace
