/*
 * Checks the calendar clock: setting a date, advancing it by timer ticks and reading the current
 * date. Set derives weekday and day of year from the date, and Update adds ticks, carrying whole
 * seconds up through minutes, hours, days, months and years. Expected dates sit at the awkward
 * edges: leap days, century years and the calendar change of October 1582.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/RealClock.h"
#include "sdk/os/OS.h"

namespace {

struct Date {
  // weekday counts from 0 for Sunday, so Thursday is 4; dayOfYear counts from 1 on 1 January.
  int year, month, day, hour, minute, second, weekday, dayOfYear;
};

void ExpectClock(const RealClock& c, const Date& d) {
  EXPECT_EQ(c.year, d.year);
  EXPECT_EQ(c.month, d.month);
  EXPECT_EQ(c.day, d.day);
  EXPECT_EQ(c.hour, d.hour);
  EXPECT_EQ(c.minute, d.minute);
  EXPECT_EQ(c.second, d.second);
  EXPECT_EQ(c.weekday, d.weekday);
  EXPECT_EQ(c.dayOfYear, d.dayOfYear);
}

TEST(RealClock, SetDerivesWeekdayAndDayOfYear) {
  const Date cases[] = {
      {2012, 5, 17, 10, 20, 30, 4, 138},                                    // a Thursday
      {2000, 3, 1, 0, 0, 0, 3, 61},                                         // 2000 is a leap year
      {1900, 3, 1, 0, 0, 0, 4, 60},                                         // 1900 is not
      {2004, 11, 1, 0, 0, 0, 1, 306},                                       // the save header's default
      {2008, 12, 31, 23, 59, 59, 3, 366}, {1582, 10, 15, 0, 0, 0, 5, 288},  // first day of the Gregorian calendar
      {1582, 10, 4, 0, 0, 0, 4, 277},                                       // last day of the Julian one
  };
  for (const Date& d : cases) {
    RealClock c;
    // The junk fill shows that Set writes each field checked here, the tick remainder included.
    std::memset(&c, 0xAB, sizeof c);
    RealClock_Set(&c, d.year, d.month, d.day, d.hour, d.minute, d.second);
    ExpectClock(c, d);
    EXPECT_EQ(c.ticks, 0);
  }
}

TEST(RealClock, FieldsAreBigEndianForSaves) {
  RealClock c;
  RealClock_Set(&c, 2012, 5, 17, 10, 20, 30);
  const u8* b = reinterpret_cast<const u8*>(&c);
  // 2012 is 0x07DC, with the high byte first whatever the host's own order.
  const u8 yearBytes[4] = {0x00, 0x00, 0x07, 0xDC};  // offset 20
  EXPECT_EQ(std::memcmp(b + 20, yearBytes, 4), 0);
  RealClock copy;
  RealClock_Copy(&copy, &c);
  EXPECT_EQ(std::memcmp(&copy, &c, sizeof c), 0);
}

TEST(RealClock, UpdateCarriesThroughTheCalendar) {
  struct Case {
    // The last two values of from are left at 0, since Set works them out itself.
    Date from;
    unsigned seconds;
    Date to;
  } cases[] = {
      {{2008, 12, 31, 23, 59, 59, 0, 0}, 1, {2009, 1, 1, 0, 0, 0, 4, 1}},
      {{2008, 2, 28, 23, 59, 59, 0, 0}, 1, {2008, 2, 29, 0, 0, 0, 5, 60}},
      {{2008, 2, 29, 23, 59, 59, 0, 0}, 1, {2008, 3, 1, 0, 0, 0, 6, 61}},
      {{1900, 2, 28, 23, 59, 59, 0, 0}, 1, {1900, 3, 1, 0, 0, 0, 4, 60}},
      {{1582, 10, 4, 23, 59, 59, 0, 0}, 1, {1582, 10, 15, 0, 0, 0, 5, 288}},
      {{2012, 5, 17, 10, 20, 30, 0, 0}, 65, {2012, 5, 17, 10, 21, 35, 4, 138}},
      {{2012, 5, 17, 10, 59, 30, 0, 0}, 40, {2012, 5, 17, 11, 0, 10, 4, 138}},
  };
  for (const Case& c : cases) {
    RealClock clock;
    RealClock_Set(&clock, c.from.year, c.from.month, c.from.day, c.from.hour, c.from.minute, c.from.second);
    // Each call adds exactly one second, so 65 calls take 10:20:30 to 10:21:35 and leave no ticks
    // over.
    for (unsigned i = 0; i < c.seconds; ++i) RealClock_Update(&clock, OS_TIMER_CLOCK);
    ExpectClock(clock, c.to);
    EXPECT_EQ(clock.ticks, 0);
  }
}

TEST(RealClock, UpdateKeepsUncountedTicksAndCarriesLargeSteps) {
  RealClock clock;
  RealClock_Set(&clock, 2012, 5, 17, 10, 20, 30);
  // One tick short of a second must not move the clock. The next 2 ticks complete it and leave 1
  // over.
  RealClock_Update(&clock, OS_TIMER_CLOCK - 1);
  EXPECT_EQ(clock.second, 30);
  EXPECT_EQ(clock.ticks, (s32)OS_TIMER_CLOCK - 1);
  RealClock_Update(&clock, 2);
  EXPECT_EQ(clock.second, 31);
  EXPECT_EQ(clock.ticks, 1);
  // The largest step the 32-bit time base can give: 70 seconds and change.
  RealClock_Update(&clock, 0xFFFFFFFFu);
  // 31 + 70 seconds is 101, which carries one minute and leaves 41.
  EXPECT_EQ(clock.minute, 21);
  EXPECT_EQ(clock.second, 41);
  // The sum is taken in 64 bits because 1 + 0xFFFFFFFF would wrap to 0 in 32.
  EXPECT_EQ(clock.ticks, (s32)((1ull + 0xFFFFFFFFull) % OS_TIMER_CLOCK));
  // A day is carried once however many hours pass.
  RealClock_Set(&clock, 2012, 5, 17, 23, 59, 59);
  // Hour 30 is out of range on purpose: the carry resets the hour to 0 rather than subtracting 24,
  // which would give 7.
  clock.hour = 30;
  RealClock_Update(&clock, OS_TIMER_CLOCK);
  ExpectClock(clock, {2012, 5, 18, 0, 0, 0, 5, 139});
}

TEST(RealClock, FixedDateReplacesTheHostClock) {
  RealClock fixed;
  RealClock_Set(&fixed, 2009, 7, 4, 12, 30, 0);
  fixed.weekday = 0;  // recomputed on read
  RealClock_SetFixedDate(&fixed);
  RealClock c;
  RealClock_ReadRTC(&c);
  ExpectClock(c, {2009, 7, 4, 12, 30, 0, 6, 185});
  // The fixed date is shared state, so null must restore the host clock before other code reads
  // it.
  RealClock_SetFixedDate(nullptr);
  RealClock_ReadRTC(&c);
  // The host's date can't be known here, so only plausible bounds are checked; the host clock must
  // be set to 2024 or later.
  EXPECT_GE(c.year, 2024);
  EXPECT_GE(c.month, 1);
  EXPECT_LE(c.month, 12);
  EXPECT_EQ(c.ticks, 0);
}

}  // namespace
