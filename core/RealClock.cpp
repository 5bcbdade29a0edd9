/*
 * Runs a calendar clock from a tick count. RealClock_ReadRTC sets it from the host or the fixed
 * date, and RealClock_Update carries added ticks up through seconds, minutes and hours. Midnight
 * is crossed by turning the date into a day number, adding 1 and turning it back, so month lengths
 * and leap years need no cases there. DeriveDayFields has to follow a change of date, or weekday
 * and dayOfYear go stale.
 */
#include "core/RealClock.h"

#include <cmath>
#include <ctime>

#include "sdk/os/OS.h"

RealClock Sys_RealTime;

namespace {

bool gHasFixedDate = false;
RealClock gFixedDate;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Julian day number of a date: the Gregorian calendar from 15 October 1582,
// the Julian one before it, and no year 0.
s64 JulianDay(int year, int month, int day) {
  // Year -1 comes directly before year 1, so negative years move up by one to make the count
  // continuous.
  s64 jy = year < 0 ? (s64)year + 1 : year;
  s64 jm;
  if (month > 2) {
    jm = (s64)month + 1;
  } else {
    // January and February count as the last months of the year before, which puts the leap day at
    // that year's end.
    jy -= 1;
    jm = (s64)month + 13;
  }
  // For 1 January 2000, jy is 1999 and jm is 14: 730134 + 428 + 1 + 1720995 = 2451558. The
  // Gregorian correction below, 2 - 19 + 4 = -13, makes it 2451545.
  s64 j = (s64)std::floor(365.25 * (double)jy) + (s64)std::floor(30.6001 * (double)jm) + day + 1720995;
  const s64 gregorianStart = 15 + 31 * (10 + 12 * 1582);
  if (day + 31 * ((s64)month + 12 * (s64)year) >= gregorianStart) {
    const s64 ja = (s64)(0.01 * (double)jy);
    j += 2 - ja + (s64)(0.25 * (double)ja);
  }
  return j;
}

void DateOfJulianDay(s64 j, int* year, int* month, int* day) {
  s64 ja = j;
  // The day number JulianDay gives for 15 October 1582, so both directions change calendars on the
  // same day.
  if (j >= 2299161) {
    const s64 a = (s64)(((double)(j - 1867216) - 0.25) / 36524.25);
    ja = j + 1 + a - (s64)(0.25 * (double)a);
  } else if (j < 0) {
    // Moves a negative day number up by whole centuries of 36525 days, because the casts below
    // truncate towards zero; the years are taken off again at the end.
    ja = j + 36525 * (1 - j / 36525);
  }
  const s64 jb = ja + 1524;
  const s64 jc = (s64)(6680.0 + ((double)(jb - 2439870) - 122.1) / 365.25);
  const s64 jd = 365 * jc + (s64)(0.25 * (double)jc);
  const s64 je = (s64)((double)(jb - jd) / 30.6001);
  s64 d = jb - jd - (s64)(30.6001 * (double)je);
  s64 m = je - 1;
  if (m > 12) m -= 12;
  s64 y = jc - 4715;
  if (m > 2) --y;
  if (y <= 0) --y;
  if (j < 0) y -= 100 * (1 - j / 36525);
  *year = (int)y;
  *month = (int)m;
  *day = (int)d;
}

int DayOfYear(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int n = day;
  // For 1 March 2000 this is 1 + 31 + 29 = 61.
  for (int m = 1; m < month && m <= 12; ++m) n += (m == 2 && IsLeap(year)) ? 29 : kDays[m - 1];
  return n;
}

void DeriveDayFields(RealClock* clock) {
  const s64 j = JulianDay(clock->year, clock->month, clock->day);
  // Day 2451545 gives 2451546 % 7 = 6, a Saturday. Adding 7 before the second modulo keeps the
  // result from 0 to 6 for negative day numbers.
  clock->weekday = (s32)(((j + 1) % 7 + 7) % 7);
  clock->dayOfYear = DayOfYear(clock->year, clock->month, clock->day);
}

// Stores value % base in field and carries value / base into next; false
// (field = value) when nothing carries.
bool Carry(s64 value, be_i32* field, be_i32* next, s64 base) {
  if (value < base) {
    *field = (s32)value;
    return false;
  }
  *next = (s32)((s64)next->get() + value / base);
  *field = (s32)(value % base);
  return true;
}

}  // namespace

void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second) {
  clock->second = second;
  clock->minute = minute;
  clock->hour = hour;
  clock->day = day;
  clock->month = month;
  clock->year = year;
  clock->ticks = 0;
  DeriveDayFields(clock);
}

void RealClock_ReadRTC(RealClock* clock) {
  if (gHasFixedDate) {
    // Going through RealClock_Set derives the weekday and day of year afresh and drops the fixed
    // date's ticks, so its first six fields are all that count.
    RealClock_Set(clock, gFixedDate.year, gFixedDate.month, gFixedDate.day, gFixedDate.hour, gFixedDate.minute,
                  gFixedDate.second);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  RealClock_Set(clock, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
}

void RealClock_Update(RealClock* clock, unsigned int ticks) {
  // Summed in 64 bits so that a large tick count cannot overflow the 32-bit field. Each step goes
  // on only if the one before carried, so most calls end here.
  if (!Carry((s64)clock->ticks.get() + ticks, &clock->ticks, &clock->second, OS_TIMER_CLOCK)) return;
  if (!Carry(clock->second.get(), &clock->second, &clock->minute, 60)) return;
  if (!Carry(clock->minute.get(), &clock->minute, &clock->hour, 60)) return;
  if (clock->hour < 24) return;
  clock->hour = 0;
  int year, month, day;
  DateOfJulianDay(JulianDay(clock->year, clock->month, clock->day) + 1, &year, &month, &day);
  clock->year = year;
  clock->month = month;
  clock->day = day;
  DeriveDayFields(clock);
}

void RealClock_Copy(RealClock* out, const RealClock* in) { *out = *in; }

void RealClock_SetFixedDate(const RealClock* date) {
  gHasFixedDate = date != nullptr;
  // Copied, so the caller's record need not outlive the call.
  if (date) gFixedDate = *date;
}
