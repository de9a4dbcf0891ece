/*
 * Turns the run time's clock readings into seconds, date stamps and waits. The functions ending in
 * _OF convert the values or texts they are given, and their plain forms feed them the current
 * reading. Stamps are cut from two-column fields read as integers, and one unreadable field
 * replaces the whole stamp with zeros. The replaceable source affects CLOCK_SECONDS alone, not the
 * stamps or the monotonic clock.
 */
#include "core/clock.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/fortran_fields.h"
#include "platform/rt/rt.h"

namespace kelvora {

using core_detail::READ_INT_FIELD;

namespace {

// An (I2) field of the written stamps: two stars when the value does not fit.
std::string i2(int v) {
  if (v > 99 || v < -9) return "**";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", v);
  return buf;
}

// Column c (1-based) to c+1 of a text, blank-padded.
std::string field2(std::string_view s, std::size_t c) {
  // A column past the end gives blanks, which READ_INT_FIELD reads as 0: the date "2024" yields
  // month 0 and day 0, not a failure.
  std::string f = c - 1 < s.size() ? std::string(s.substr(c - 1, 2)) : std::string();
  f.resize(2, ' ');
  return f;
}

// Year, month and day from "CCYYMMDD" read with (2X,I2,I2,I2).
bool read_date(std::string_view date_text, int& year, int& month, int& day) {
  std::int32_t y = 0, m = 0, d = 0;
  if (!READ_INT_FIELD(field2(date_text, 3), y) || !READ_INT_FIELD(field2(date_text, 5), m) ||
      !READ_INT_FIELD(field2(date_text, 7), d))
    return false;
  // Stored only after all three fields were read, so a failure leaves the caller's values alone.
  year = y;
  month = m;
  day = d;
  return true;
}

}  // namespace

double CLOCK_SECONDS_OF(const int values[8]) {
  // 13:05:02.250 gives 46800 + 300 + 2 + 0.25 = 47102.25; the date and UTC offset are ignored.
  return values[4] * 3600.0 + values[5] * 60.0 + values[6] + values[7] * 0.001;
}

double (*CLOCK_SECONDS_SOURCE)() = nullptr;

double CLOCK_SECONDS() {
  if (CLOCK_SECONDS_SOURCE != nullptr) return CLOCK_SECONDS_SOURCE();
  int values[8];
  rt::DATE_AND_TIME(values);
  return CLOCK_SECONDS_OF(values);
}

double CLOCK_MONOTONIC_SECONDS() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double CLOCK_ELAPSED(double start, double end) {
  const double d = end - start;
  // From 86390 to 20 the difference is -86370, mended to 30 seconds.
  return d < 0.0 ? d + 86400.0 : d;
}

std::array<int, 3> CLOCK_TIME_VALUES() {
  int values[8];
  rt::DATE_AND_TIME(values);
  return {values[4], values[5], values[6]};
}

FText<8> DATE_STAMP_OF(std::string_view date_text) {
  int year = 0, month = 0, day = 0;
  if (!read_date(date_text, year, month, day)) return FText<8>("00/00/00");
  // "20240305" becomes " 5/ 3/24": small numbers are padded with a blank, not a zero.
  return FText<8>(i2(day) + "/" + i2(month) + "/" + i2(year));
}

FText<8> DATE_STAMP() { return DATE_STAMP_OF(rt::DATE_TEXT()); }

FText<18> DATE_TIME_STAMP_OF(std::string_view date_text, std::string_view time_text) {
  int year = 0, month = 0, day = 0;
  std::int32_t hour = 0, minute = 0, second = 0;
  if (!read_date(date_text, year, month, day) || !READ_INT_FIELD(field2(time_text, 1), hour) ||
      !READ_INT_FIELD(field2(time_text, 3), minute) || !READ_INT_FIELD(field2(time_text, 5), second))
    return FText<18>("00/00/00  00:00:00");
  return FText<18>(i2(day) + "/" + i2(month) + "/" + i2(year) + ", " + i2(hour) + ":" + i2(minute) + ":" +
                   i2(second));
}

FText<18> DATE_TIME_STAMP() { return DATE_TIME_STAMP_OF(rt::DATE_TEXT(), rt::TIME_TEXT()); }

void WAIT_MILLISECONDS(int milliseconds) { rt::PROCESS_TIME_WAIT(milliseconds); }

}  // namespace kelvora
