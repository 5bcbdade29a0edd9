// The calendar clock: date and time of day with weekday and day of year. It
// is copied byte for byte into saves, so its fields keep the console's order.
#pragma once
#include "core/BigEndian.h"

struct RealClock {
  be_i32 second;     // 0-59
  be_i32 minute;     // 0-59
  be_i32 hour;       // 0-23
  be_i32 day;        // 1-31
  be_i32 month;      // 1-12
  be_i32 year;       // full year
  be_i32 weekday;    // 0 = Sunday
  be_i32 dayOfYear;  // 1-366
  be_i32 ticks;      // time-base ticks not yet counted as a second
};
static_assert(sizeof(RealClock) == 36);

// The system's clock: read at start-up, advanced every frame.
extern RealClock Sys_RealTime;

// Stores the date and time and derives weekday and dayOfYear; ticks = 0.
void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second);
// The local date and time, or the fixed date when one is set.
void RealClock_ReadRTC(RealClock* clock);
// Advances by time-base ticks; at most one day is carried per call.
void RealClock_Update(RealClock* clock, unsigned int ticks);
void RealClock_Copy(RealClock* out, const RealClock* in);
// Deterministic runs read this date in place of the host's clock, whatever
// the time zone; null goes back to the host's clock.
void RealClock_SetFixedDate(const RealClock* date);
