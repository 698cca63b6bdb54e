// DateTime and TimeSpan: points in time and durations as signed 64-bit
// counts of 100-nanosecond ticks.
//
// A DateTime counts ticks from midnight at the start of 1 January of year 1
// of the proleptic Gregorian calendar; its valid range is 0 ... kMaxTicks
// (the last tick of 31 December 9999). Construction from a tick count or a
// file time clamps values above the maximum; tick arithmetic (the add and
// subtract operations) does not clamp and wraps modulo 2^64 on overflow, so
// a DateTime can leave the valid range. Every query stays defined for any
// tick value: below 0 the calendar runs on backwards (year 0, -1, ...) with
// time-of-day parts in their usual ranges, above the maximum it runs on past
// year 9999. On the valid range the results are those of the plain
// calendar algorithms below.
//
// A TimeSpan is a plain signed difference of ticks. Its parts (hours,
// minutes, ...) take the sign of the span, as integer division does.
//
// Both are values, copied freely; nothing here allocates except the text
// functions (through RefString), and nothing throws. Any thread may use them;
// now/utcNow/today read the system clock.
#pragma once

#include "base/ref_string.h"
#include "base/string_span.h"

#include <cstdint>

struct _FILETIME;  // <windows.h>'s FILETIME

namespace sk {

constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMinute = 600'000'000;
constexpr int64_t kTicksPerHour = 36'000'000'000;
constexpr int64_t kTicksPerDay = 864'000'000'000;

constexpr int32_t kDaysPer400Years = 146097;
constexpr int32_t kDaysPer100Years = 36524;
constexpr int32_t kDaysPer4Years = 1461;
constexpr int32_t kDaysPerYear = 365;

// The ticks from 1 January of year 1 to 1 January 1601, where file times
// start.
constexpr int64_t kFileTimeOffset = 504'911'232'000'000'000;
static_assert(kFileTimeOffset == 0x0701CE1722770000, "file-time epoch is 1601-01-01");

// The 64-bit count of 100-nanosecond units that a FILETIME's two halves
// hold, as fromFileTime takes it.
uint64_t fileTimeValue(const _FILETIME& time) noexcept;

class TimeSpan {
public:
    constexpr TimeSpan() noexcept : ticks_(0) {}
    constexpr explicit TimeSpan(int64_t ticks) noexcept : ticks_(ticks) {}
    // (hours * 3600 + minutes * 60 + seconds) * 10,000,000, in 64 bits.
    TimeSpan(int32_t hours, int32_t minutes, int32_t seconds) noexcept;
    // ((days * 86400 + hours * 3600 + minutes * 60 + seconds) * 1000
    //  + milliseconds) * 10,000, in 64 bits.
    TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
             int32_t milliseconds = 0) noexcept;

    // round(v * scale) milliseconds, where round adds 0.5 for v >= 0 and
    // -0.5 otherwise and truncates. A product beyond the int64 tick range
    // saturates at its end; NaN gives 0.
    static TimeSpan fromDays(double v) noexcept;
    static TimeSpan fromHours(double v) noexcept;
    static TimeSpan fromMinutes(double v) noexcept;
    static TimeSpan fromSeconds(double v) noexcept;
    static TimeSpan fromMilliseconds(double v) noexcept;

    // Three decimal numbers separated by runs of non-digits: hours, minutes,
    // seconds; missing numbers count as 0 and a number too large for int32
    // counts as INT32_MAX. A '-' as the very first character negates the
    // whole span (so that toText of a negative span reads back).
    static TimeSpan parse(StringSpan text) noexcept;

    constexpr int64_t ticks() const noexcept { return ticks_; }
    // Whole days; the other parts are what remains below the next larger
    // unit: hours -23..23, minutes and seconds -59..59, ms -999..999.
    int32_t days() const noexcept { return static_cast<int32_t>(ticks_ / kTicksPerDay); }
    int32_t hours() const noexcept { return static_cast<int32_t>(ticks_ / kTicksPerHour % 24); }
    int32_t minutes() const noexcept {
        return static_cast<int32_t>(ticks_ / kTicksPerMinute % 60);
    }
    int32_t seconds() const noexcept {
        return static_cast<int32_t>(ticks_ / kTicksPerSecond % 60);
    }
    int32_t milliseconds() const noexcept {
        return static_cast<int32_t>(ticks_ / kTicksPerMillisecond % 1000);
    }
    // Whole units (integer division of the ticks) as a double.
    double totalDays() const noexcept { return static_cast<double>(ticks_ / kTicksPerDay); }
    double totalHours() const noexcept { return static_cast<double>(ticks_ / kTicksPerHour); }
    double totalMinutes() const noexcept {
        return static_cast<double>(ticks_ / kTicksPerMinute);
    }
    double totalSeconds() const noexcept {
        return static_cast<double>(ticks_ / kTicksPerSecond);
    }
    // ticks / 10,000 with its fraction, clamped to +-922,337,203,685,477 so
    // that it always converts back to a tick count.
    double totalMilliseconds() const noexcept;

    // Absolute value and negation; the most negative span maps to itself.
    TimeSpan duration() const noexcept;
    TimeSpan negate() const noexcept;

    // 1, 0 or -1 by signed comparison.
    int32_t compare(TimeSpan other) const noexcept {
        return ticks_ > other.ticks_ ? 1 : (ticks_ < other.ticks_ ? -1 : 0);
    }
    // Low 32 bits of the ticks xor the high 32 bits.
    uint32_t hash() const noexcept;

    // "hh:mm:ss": hours 0-23, days left out; a negative span is written as
    // '-' and the text of its absolute value.
    RefString toText() const;

    TimeSpan& add(TimeSpan other) noexcept;
    TimeSpan& subtract(TimeSpan other) noexcept;

    friend bool operator==(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ == b.ticks_; }
    friend bool operator!=(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ != b.ticks_; }
    friend bool operator<(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ < b.ticks_; }
    friend bool operator>(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ > b.ticks_; }
    friend bool operator<=(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ <= b.ticks_; }
    friend bool operator>=(TimeSpan a, TimeSpan b) noexcept { return a.ticks_ >= b.ticks_; }
    friend TimeSpan operator+(TimeSpan a, TimeSpan b) noexcept { return a.add(b); }
    friend TimeSpan operator-(TimeSpan a, TimeSpan b) noexcept { return a.subtract(b); }
    TimeSpan operator-() const noexcept { return negate(); }

private:
    int64_t ticks_;  // any value
};
static_assert(sizeof(TimeSpan) == 8, "a TimeSpan is one int64 of ticks");

// The parts datePart can answer.
enum class DatePart { kYear, kDayOfYear, kMonth, kDay };

class DateTime {
public:
    // The last tick of 31 December 9999.
    static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;

    constexpr DateTime() noexcept : ticks_(0) {}
    // Ticks above kMaxTicks are clamped to it.
    constexpr explicit DateTime(int64_t ticks) noexcept
        : ticks_(ticks > kMaxTicks ? kMaxTicks : ticks) {}
    // dateToTicks: 0 for an invalid date.
    DateTime(int32_t year, int32_t month, int32_t day) noexcept;
    // dateToTicks + (hour * 3600 + minute * 60 + second) seconds; the time
    // parts are not range-checked and the sum is not clamped.
    DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
             int32_t second) noexcept;
    // The above + millisecond * 10,000 ticks, then clamped to kMaxTicks.
    DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
             int32_t second, int32_t millisecond) noexcept;

    // fileTime + kFileTimeOffset, clamped to kMaxTicks.
    static DateTime fromFileTime(uint64_t fileTime) noexcept;
    // Local time: the system time as a file time turned into local file
    // time.
    static DateTime now() noexcept;
    static DateTime utcNow() noexcept;
    // now() at midnight.
    static DateTime today() noexcept;

    // Calendar functions of the proleptic Gregorian calendar.
    static bool isLeapYear(int32_t year) noexcept;
    // Days in the month of that year; a month outside 1-12 counts as 1.
    static int32_t daysInMonth(int32_t year, int32_t month) noexcept;
    // Ticks at the start of the day; 0 when year is outside 1-9999, month
    // outside 1-12, or day outside 1 ... the month's length.
    static int64_t dateToTicks(int32_t year, int32_t month, int32_t day) noexcept;
    // The year, day of year (1-366), month (1-12) or day (1-31) of the day
    // holding `ticks`.
    static int32_t datePart(int64_t ticks, DatePart part) noexcept;

    // Reads "year <sep> month <sep> day <sep> h:m:s": a decimal year; any
    // characters that are not ASCII letters or digits; the month as a
    // decimal number or as a month name (case-insensitive; the first table
    // name whose letters match the text at that point, so "January" and
    // "jan" both give 1); then runs of non-digits before the day and before
    // the time, which is read as by TimeSpan::parse. An unknown month name
    // gives DateTime 0; an invalid date gives only the time of day.
    static DateTime parse(StringSpan text) noexcept;

    constexpr int64_t ticks() const noexcept { return ticks_; }
    // ticks - kFileTimeOffset: negative, and no valid file time, for dates
    // before 1601.
    constexpr int64_t toFileTime() const noexcept {
        return static_cast<int64_t>(static_cast<uint64_t>(ticks_) -
                                    static_cast<uint64_t>(kFileTimeOffset));
    }

    int32_t year() const noexcept { return datePart(ticks_, DatePart::kYear); }
    int32_t month() const noexcept { return datePart(ticks_, DatePart::kMonth); }
    int32_t day() const noexcept { return datePart(ticks_, DatePart::kDay); }
    int32_t dayOfYear() const noexcept { return datePart(ticks_, DatePart::kDayOfYear); }
    // 0 = Sunday ... 6 = Saturday; 1 January of year 1 was a Monday.
    int32_t dayOfWeek() const noexcept;
    int32_t hour() const noexcept;         // 0-23
    int32_t minute() const noexcept;       // 0-59
    int32_t second() const noexcept;       // 0-59
    int32_t millisecond() const noexcept;  // 0-999
    // The ticks since midnight.
    TimeSpan timeOfDay() const noexcept;

    // 1, 0 or -1 by signed comparison.
    int32_t compare(DateTime other) const noexcept {
        return ticks_ > other.ticks_ ? 1 : (ticks_ < other.ticks_ ? -1 : 0);
    }
    // Equal year and equal day of year.
    bool sameDate(DateTime other) const noexcept;
    // Low 32 bits of the ticks xor the high 32 bits.
    uint32_t hash() const noexcept;

    // "2001-Jan-05": decimal year, '-', the English month abbreviation, '-',
    // the day as two digits.
    RefString toDateText() const;
    // "2001/01/05 13:07": year, month and day, a space, hour and minute.
    RefString toText() const;

    // ticks += round(v * scale) * 10,000 for a scale in milliseconds (round
    // as for TimeSpan::fromDays); not clamped.
    DateTime& addDays(double v) noexcept;
    DateTime& addHours(double v) noexcept;
    DateTime& addMinutes(double v) noexcept;
    DateTime& addSeconds(double v) noexcept;
    DateTime& addMilliseconds(double v) noexcept;
    // 64-bit addition and subtraction, not clamped.
    DateTime& addTicks(int64_t ticks) noexcept;
    DateTime& add(TimeSpan span) noexcept { return addTicks(span.ticks()); }
    DateTime& subtract(TimeSpan span) noexcept;
    // The same day (the last day when the month is shorter) and time n
    // months on; a year outside 1-9999 leaves only the time of day.
    DateTime& addMonths(int32_t n) noexcept;
    // addMonths(12 n), computed without overflow.
    DateTime& addYears(int32_t n) noexcept;
    // The tick difference this - other.
    TimeSpan difference(DateTime other) const noexcept;

    friend bool operator==(DateTime a, DateTime b) noexcept { return a.ticks_ == b.ticks_; }
    friend bool operator!=(DateTime a, DateTime b) noexcept { return a.ticks_ != b.ticks_; }
    friend bool operator<(DateTime a, DateTime b) noexcept { return a.ticks_ < b.ticks_; }
    friend bool operator>(DateTime a, DateTime b) noexcept { return a.ticks_ > b.ticks_; }
    friend bool operator<=(DateTime a, DateTime b) noexcept { return a.ticks_ <= b.ticks_; }
    friend bool operator>=(DateTime a, DateTime b) noexcept { return a.ticks_ >= b.ticks_; }
    friend DateTime operator+(DateTime a, TimeSpan b) noexcept { return a.add(b); }
    friend DateTime operator-(DateTime a, TimeSpan b) noexcept { return a.subtract(b); }
    friend TimeSpan operator-(DateTime a, DateTime b) noexcept { return a.difference(b); }

private:
    DateTime& addMonthsWide(int64_t n) noexcept;

    int64_t ticks_;  // 0 ... kMaxTicks when constructed; arithmetic may leave it
};
static_assert(sizeof(DateTime) == 8, "a DateTime is one int64 of ticks");
static_assert(DateTime::kMaxTicks == 0x2BCA2875F4373FFF, "last tick of 9999-12-31");

}  // namespace sk
