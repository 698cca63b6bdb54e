/*
 * Checks DateTime and TimeSpan against answers reached by other routes: a table of known dates, a
 * calendar that counts years and months one at a time, Zeller's weekday formula, the Windows time
 * conversions and month-by-month stepping. Raw ticks go through floorDays and naiveDate, and
 * expectMatchesNaive compares the outcome with DateTime::datePart. The year table behind naiveDate
 * is built on first use and constant afterwards, so the tests need no particular order. Random
 * cases use fixed seeds, so a failure repeats with the same standard library. The remaining tests
 * pin down edge rules: where values clamp, saturate, wrap or fall back to zero.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Copies by explicit length into a std::string, so the comparison covers the reported length as
// well as the characters, and the copy outlives a temporary RefString.
std::string str(const RefString& text) { return std::string(text.c_str(), text.length()); }

// ---- an independent calendar: count whole years, then whole months ---------

bool naiveLeap(int64_t year) {
    // The order of the tests matters: 2000 is settled here as leap, 1900 by the next test as
    // common, and 2024 reaches the last one. A remainder of zero does not depend on sign, so year
    // 0 and negative years follow the same rule, and year 0 is leap.
    if (year % 400 == 0)
        return true;
    if (year % 100 == 0)
        return false;
    return year % 4 == 0;
}

// The month must be 1 to 12, since it indexes the table directly. The leap test applies to
// February only and replaces the 28 found there with 29.
int32_t naiveMonthLength(int64_t year, int32_t month) {
    static const int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && naiveLeap(year) ? 29 : lengths[month - 1];
}

struct NaiveDate {
    int64_t year;
    int32_t month;
    int32_t day;
    int32_t dayOfYear;
};

// Day numbers (days after 0001-01-01) of 1 January of each year from
// kFirstYear on, built by adding one year's length at a time.
constexpr int64_t kFirstYear = -29300;
// A signed 64-bit tick count spans about 10,675,199 days on each side of year 1, or roughly 29,227
// years. The table reaches a little further both ways, so even the extreme tick values fall inside
// it.
constexpr int64_t kLastYear = 29300;

// Entry i is the day number of 1 January of year kFirstYear + i. The lambda fills the static
// vector once, and later calls return the same one.
const std::vector<int64_t>& yearStarts() {
    static const std::vector<int64_t> starts = [] {
        std::vector<int64_t> days;
        int64_t start = 0;
        // Walks back from 1 January of year 1, which is day 0. The first step takes off the 366
        // days of year 0, and the last one leaves start at the beginning of kFirstYear itself.
        for (int64_t y = 0; y >= kFirstYear; --y)
            start -= naiveLeap(y) ? 366 : 365;
        for (int64_t y = kFirstYear; y <= kLastYear; ++y) {
            // The start is stored before the year's length is added, which keeps each entry at the
            // beginning of its own year; year 1 gets exactly 0 again.
            days.push_back(start);
            start += naiveLeap(y) ? 366 : 365;
        }
        return days;
    }();
    return starts;
}

// The date `days` days after 0001-01-01 (before it when negative): the last
// year starting at or before that day, then one month at a time.
NaiveDate naiveDate(int64_t days) {
    const std::vector<int64_t>& starts = yearStarts();
    // upper_bound finds the first year that starts strictly after the day, so the entry before it
    // is the year wanted. For day 0 it stops at year 2 (365) and the answer is year 1; lower_bound
    // would stop at year 1 itself and give year 0.
    const auto next = std::upper_bound(starts.begin(), starts.end(), days);
    EXPECT_TRUE(next != starts.begin() && next != starts.end()) << days;
    const int64_t year = kFirstYear + (next - starts.begin()) - 1;
    days -= *(next - 1);
    // Taken now, while days still counts from 1 January; the loop below uses it up month by month.
    const auto dayOfYear = static_cast<int32_t>(days) + 1;
    int32_t month = 1;
    // days is zero-based here, hence >= and not >. Day 59 of 2001 loses 31 and then 28, leaving 0
    // in month 3, which is 1 March; in 2000 the 28 left after January is below 29 and stays 29
    // February.
    while (days >= naiveMonthLength(year, month)) {
        days -= naiveMonthLength(year, month);
        ++month;
    }
    return {year, month, static_cast<int32_t>(days) + 1, dayOfYear};
}

// Integer division rounds toward zero, which would put tick -1 on day 0. A negative count with a
// remainder is moved down one day, so -1 gives day -1, while exactly -kTicksPerDay is already -1
// and is left alone.
int64_t floorDays(int64_t ticks) {
    int64_t days = ticks / kTicksPerDay;
    if (ticks % kTicksPerDay != 0 && ticks < 0)
        --days;
    return days;
}

// Zeller's congruence, 0 = Sunday.
int32_t zellerWeekday(int32_t year, int32_t month, int32_t day) {
    // The formula counts January and February as months 13 and 14 of the year before, which puts
    // the leap day at the end of its year.
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    const int32_t k = year % 100;
    const int32_t j = year / 100;
    // Adding 5 * j keeps the sum from going negative for the years used here. For 1 January 2000
    // the terms, with k = 99 and j = 19, are 1 + 36 + 99 + 24 + 4 + 95 = 259, which is 0 modulo 7,
    // a Saturday; the next line turns that into 6.
    const int32_t h = (day + 13 * (month + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
    return (h + 6) % 7;
}

// ---- known dates -------------------------------------------------------------

struct KnownDate {
    int32_t year, month, day;
    // Counts from zero while dayOfYear counts from one: 31 December of year 1 is 364 here and 365
    // there.
    int64_t daysSinceYear1;
    int32_t dayOfWeek;  // 0 = Sunday
    int32_t dayOfYear;
};

// Proleptic Gregorian facts: the century rules (1600 and 2000 leap, 1700,
// 1900 and 2100 not), the Unix and file-time epochs, both ends of the range.
const KnownDate kKnownDates[] = {
    {1, 1, 1, 0, 1, 1},
    {1, 12, 31, 364, 1, 365},
    {4, 2, 29, 1154, 0, 60},
    {100, 3, 1, 36218, 1, 60},
    {400, 12, 31, 146096, 0, 366},
    {1582, 10, 15, 577735, 5, 288},
    {1600, 2, 29, 584081, 2, 60},
    {1600, 12, 31, 584387, 0, 366},
    {1601, 1, 1, 584388, 1, 1},
    {1700, 3, 1, 620606, 1, 60},
    {1899, 12, 31, 693594, 0, 365},
    {1900, 2, 28, 693653, 3, 59},
    {1900, 3, 1, 693654, 4, 60},
    {1970, 1, 1, 719162, 4, 1},
    {2000, 1, 1, 730119, 6, 1},
    {2000, 2, 29, 730178, 2, 60},
    {2000, 12, 31, 730484, 0, 366},
    {2001, 1, 1, 730485, 1, 1},
    {2024, 7, 15, 739081, 1, 197},
    {2100, 2, 28, 766702, 0, 59},
    {2100, 3, 1, 766703, 1, 60},
    {9999, 1, 1, 3651694, 5, 1},
    {9999, 12, 31, 3652058, 5, 365},
};

TEST(DateTimeCalendar, KnownDatesConvertBothWays) {
    for (const KnownDate& k : kKnownDates) {
        // The checks below print only the two values that differ, so the trace adds the date they
        // belong to.
        SCOPED_TRACE(testing::Message() << k.year << "-" << k.month << "-" << k.day);
        const int64_t ticks = k.daysSinceYear1 * kTicksPerDay;
        EXPECT_EQ(DateTime::dateToTicks(k.year, k.month, k.day), ticks);
        const DateTime t(ticks);
        EXPECT_EQ(t.year(), k.year);
        EXPECT_EQ(t.month(), k.month);
        EXPECT_EQ(t.day(), k.day);
        EXPECT_EQ(t.dayOfYear(), k.dayOfYear);
        EXPECT_EQ(t.dayOfWeek(), k.dayOfWeek);
        // The last tick of the day still belongs to it.
        const DateTime last(ticks + kTicksPerDay - 1);
        EXPECT_EQ(last.day(), k.day);
        EXPECT_EQ(last.hour(), 23);
        EXPECT_EQ(last.millisecond(), 999);
    }
}

TEST(DateTimeCalendar, EpochsAndLimits) {
    // The file-time offset is the tick count of 1 January 1601, day 584388 in the table above.
    EXPECT_EQ(DateTime(1601, 1, 1).ticks(), kFileTimeOffset);
    EXPECT_EQ(DateTime(1970, 1, 1).ticks(), 621'355'968'000'000'000);
    // The constructor takes whole milliseconds of 10,000 ticks, so the last one it can name starts
    // 9,999 ticks before the end of the range.
    EXPECT_EQ(DateTime(9999, 12, 31, 23, 59, 59, 999).ticks() + 9999, DateTime::kMaxTicks);
    EXPECT_EQ(DateTime(0).dayOfWeek(), 1);  // 1 January of year 1 was a Monday
}

TEST(DateTimeCalendar, LeapYears) {
    const struct {
        int32_t year;
        bool leap;
    } cases[] = {{1, false},    {4, true},     {100, false},  {400, true},   {1600, true},
                 {1700, false}, {1800, false}, {1900, false}, {2000, true},  {2001, false},
                 {2004, true},  {2100, false}, {2400, true},  {9996, true},  {9999, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DateTime::daysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
}

TEST(DateTimeCalendar, DaysInMonthTreatsBadMonthsAsJanuary) {
    const int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int32_t m = 1; m <= 12; ++m)
        EXPECT_EQ(DateTime::daysInMonth(2001, m), lengths[m - 1]) << m;
    for (int32_t m : {0, 13, -5, std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(DateTime::daysInMonth(2001, m), 31) << m;
}

TEST(DateTimeCalendar, InvalidDatesGiveZero) {
    // In each row a single part is out of range or missing from that month. The zero returned is
    // also the proper value of 1 January of year 1, so a caller cannot tell a bad date from that
    // day by the result alone.
    const struct {
        int32_t year, month, day;
    } cases[] = {{1900, 2, 29}, {2001, 2, 29}, {2100, 2, 29}, {0, 1, 1},     {10000, 1, 1},
                 {-1, 1, 1},    {2001, 0, 1},  {2001, 13, 1}, {2001, 4, 31}, {2001, 1, 0},
                 {2001, 1, -1}, {2001, 1, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::dateToTicks(c.year, c.month, c.day), 0)
            << c.year << "-" << c.month << "-" << c.day;
        // Only the date part falls to zero. The time of day is still added, so a bad date at 5:00
        // becomes 5:00 on the first day of year 1.
        EXPECT_EQ(DateTime(c.year, c.month, c.day, 5, 0, 0).ticks(), 5 * kTicksPerHour);
    }
    // Counterpart to the rejected 29 Februaries: century years divisible by 400 do have the day.
    EXPECT_NE(DateTime(2000, 2, 29).ticks(), 0);
    EXPECT_NE(DateTime(1600, 2, 29).ticks(), 0);
}

// ---- random ticks against the independent calendar ---------------------------

void expectMatchesNaive(int64_t ticks) {
    // Takes raw ticks and uses the static datePart, because building a DateTime would clamp values
    // above the maximum and hide them. The day is rounded down, so negative ticks land on the day
    // that contains them. A failing ASSERT leaves only this helper, and the calling test goes on.
    const NaiveDate naive = naiveDate(floorDays(ticks));
    ASSERT_EQ(DateTime::datePart(ticks, DatePart::kYear), naive.year) << ticks;
    ASSERT_EQ(DateTime::datePart(ticks, DatePart::kMonth), naive.month) << ticks;
    ASSERT_EQ(DateTime::datePart(ticks, DatePart::kDay), naive.day) << ticks;
    ASSERT_EQ(DateTime::datePart(ticks, DatePart::kDayOfYear), naive.dayOfYear) << ticks;
}

TEST(DateTimeCalendar, RandomTicksMatchDayCounting) {
    std::mt19937_64 random(20240715);
    std::uniform_int_distribution<int64_t> valid(0, DateTime::kMaxTicks);
    for (int i = 0; i < 20000; ++i) {
        const int64_t ticks = valid(random);
        expectMatchesNaive(ticks);
        const DateTime t(ticks);
        // The date and the time of day put back together give the ticks.
        const int64_t start = DateTime::dateToTicks(t.year(), t.month(), t.day());
        ASSERT_EQ(start + t.timeOfDay().ticks(), ticks);
        // The constructor has no finer unit than a millisecond, so the rebuilt value equals the
        // original with the ticks below a millisecond cut off.
        ASSERT_EQ(DateTime(t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second(),
                           t.millisecond())
                          .ticks(),
                  ticks - ticks % kTicksPerMillisecond);
        // Zeller's formula works from year, month and day and not from ticks, so it checks the
        // weekday by a separate route.
        ASSERT_EQ(t.dayOfWeek(), zellerWeekday(t.year(), t.month(), t.day())) << ticks;
    }
}

TEST(DateTimeCalendar, DayBoundariesMatchDayCounting) {
    // Every day start of a leap cycle around a century, and of the last
    // years of the range.
    for (int64_t day : {int64_t{693000}, int64_t{3650000}}) {
        // Each run covers 3 * 1461 = 4383 days, about twelve years. The first passes through 1900,
        // which is not leap; the second passes day 3652058, the last of year 9999, and goes on
        // into the years after it.
        for (int64_t d = day; d < day + 3 * 1461; ++d) {
            // The first tick of a day and the tick just before it must fall on different dates,
            // which catches a boundary that is off by one.
            expectMatchesNaive(d * kTicksPerDay);
            expectMatchesNaive(d * kTicksPerDay - 1);
        }
    }
}

TEST(DateTimeCalendar, TicksOutsideTheRangeStayOnTheCalendar) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int64_t> above(DateTime::kMaxTicks, kInt64Max);
    std::uniform_int_distribution<int64_t> below(kInt64Min, -1);
    for (int i = 0; i < 300; ++i) {
        expectMatchesNaive(above(random));
        expectMatchesNaive(below(random));
    }
    // The two extremes of the type, a neighbour and the tick just before year 1 are checked by
    // name, since random draws would hardly hit them.
    for (int64_t ticks : {kInt64Min, kInt64Min + 1, int64_t{-1}, kInt64Max})
        expectMatchesNaive(ticks);

    // The tick before year 1 is the last tick of 31 December of year 0, a
    // Sunday.
    const DateTime t = DateTime().addTicks(-1);
    EXPECT_EQ(t.year(), 0);
    EXPECT_EQ(t.month(), 12);
    EXPECT_EQ(t.day(), 31);
    EXPECT_EQ(t.hour(), 23);
    EXPECT_EQ(t.minute(), 59);
    EXPECT_EQ(t.second(), 59);
    EXPECT_EQ(t.millisecond(), 999);
    EXPECT_EQ(t.dayOfWeek(), 0);
    // The time of day is measured from the midnight before, also for negative ticks, so tick -1
    // gives almost a full day and not -1.
    EXPECT_EQ(t.timeOfDay().ticks(), kTicksPerDay - 1);
    EXPECT_EQ(str(t.toText()), "0/12/31 23:59");
}

// ---- construction, clamping and file times -----------------------------------

TEST(DateTime, ConstructionFromTicksClampsOnlyAboveTheMaximum) {
    EXPECT_EQ(DateTime().ticks(), 0);
    EXPECT_EQ(DateTime(DateTime::kMaxTicks).ticks(), DateTime::kMaxTicks);
    EXPECT_EQ(DateTime(DateTime::kMaxTicks + 1).ticks(), DateTime::kMaxTicks);
    // The largest possible value and the one just past the limit both end on the maximum, so the
    // clamp does not depend on how far over the value is.
    EXPECT_EQ(DateTime(kInt64Max).ticks(), DateTime::kMaxTicks);
    EXPECT_EQ(DateTime(12345).ticks(), 12345);
}

TEST(DateTime, TickArithmeticIsNotClamped) {
    const DateTime last(9999, 12, 31, 23, 59, 59);
    // addTicks changes the object it is called on, so the work is done on a copy and last stays
    // usable for the comparisons.
    DateTime next = last;
    next.addTicks(kTicksPerDay);
    EXPECT_EQ(next.ticks(), last.ticks() + kTicksPerDay);
    EXPECT_GT(next.ticks(), DateTime::kMaxTicks);
    // Passing the same ticks through the constructor brings the clamp back. A sum can therefore
    // lie above kMaxTicks until it is rebuilt from its ticks.
    EXPECT_EQ(DateTime(next.ticks()).ticks(), DateTime::kMaxTicks);
    EXPECT_EQ((last + TimeSpan(kTicksPerDay)).ticks(), next.ticks());
    EXPECT_EQ(next.year(), 10000);
}

TEST(DateTime, MillisecondConstructorClamps) {
    EXPECT_EQ(DateTime(9999, 12, 31, 23, 59, 59, 999).ticks(),
              DateTime::kMaxTicks - 9999);
    // 5000 milliseconds carry the time past the end of year 9999, so the total is clamped, not
    // just the millisecond part.
    EXPECT_EQ(DateTime(9999, 12, 31, 23, 59, 59, 5000).ticks(), DateTime::kMaxTicks);
    EXPECT_EQ(DateTime(2001, 2, 3, 4, 5, 6, 7).millisecond(), 7);
    // Time parts are not range-checked: 25 hours is the next day at 1.
    const DateTime t(2001, 2, 3, 25, 0, 0);
    EXPECT_EQ(t.day(), 4);
    EXPECT_EQ(t.hour(), 1);
}

TEST(DateTime, FileTimeConversion) {
    EXPECT_EQ(DateTime::fromFileTime(0).ticks(), kFileTimeOffset);
    EXPECT_EQ(DateTime(1601, 1, 1).toFileTime(), 0);
    // File times count from 1601, so toFileTime is signed and gives a negative number for an
    // earlier date.
    EXPECT_EQ(DateTime(1600, 12, 31).toFileTime(), -kTicksPerDay);
    EXPECT_EQ(DateTime::fromFileTime(std::numeric_limits<uint64_t>::max()).ticks(),
              DateTime::kMaxTicks);
    // The largest file time that still fits: with the offset added it gives exactly kMaxTicks. One
    // more must clamp.
    const auto largest = static_cast<uint64_t>(DateTime::kMaxTicks - kFileTimeOffset);
    EXPECT_EQ(DateTime::fromFileTime(largest).ticks(), DateTime::kMaxTicks);
    EXPECT_EQ(DateTime::fromFileTime(largest + 1).ticks(), DateTime::kMaxTicks);
    // With the top bit set, this value would turn negative if taken as signed. It has to be
    // compared as unsigned to clamp to the maximum and not end up before 1601.
    EXPECT_EQ(DateTime::fromFileTime(uint64_t{1} << 63).ticks(), DateTime::kMaxTicks);
}

SYSTEMTIME systemTimeOf(uint64_t fileTime) {
    FILETIME ft;
    // FILETIME holds the 64-bit count in two 32-bit halves; this cast keeps the low half and the
    // shift below supplies the high one.
    ft.dwLowDateTime = static_cast<DWORD>(fileTime);
    ft.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME st{};
    EXPECT_TRUE(::FileTimeToSystemTime(&ft, &st));
    return st;
}

uint64_t fileTimeOf(const SYSTEMTIME& st) {
    FILETIME ft;
    EXPECT_TRUE(::SystemTimeToFileTime(&st, &ft));
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

TEST(DateTime, FileTimesAgreeWithTheSystemCalendar) {
    std::mt19937_64 random(1601);
    // Starts at 1601, since an unsigned file time cannot express anything earlier.
    std::uniform_int_distribution<int64_t> valid(kFileTimeOffset, DateTime::kMaxTicks);
    for (int i = 0; i < 5000; ++i) {
        const DateTime t(valid(random));
        const auto fileTime = static_cast<uint64_t>(t.toFileTime());
        EXPECT_EQ(DateTime::fromFileTime(fileTime), t);
        const SYSTEMTIME st = systemTimeOf(fileTime);
        ASSERT_EQ(st.wYear, t.year()) << t.ticks();
        ASSERT_EQ(st.wMonth, t.month()) << t.ticks();
        ASSERT_EQ(st.wDay, t.day()) << t.ticks();
        ASSERT_EQ(st.wDayOfWeek, t.dayOfWeek()) << t.ticks();
        ASSERT_EQ(st.wHour, t.hour());
        ASSERT_EQ(st.wMinute, t.minute());
        ASSERT_EQ(st.wSecond, t.second());
        ASSERT_EQ(st.wMilliseconds, t.millisecond());
        const DateTime built(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                             st.wMilliseconds);
        // SYSTEMTIME stops at milliseconds, so the system's conversion of st is compared with the
        // value rebuilt from the same fields, not with fileTime, which may hold extra ticks.
        ASSERT_EQ(static_cast<uint64_t>(built.toFileTime()), fileTimeOf(st));
    }
}

TEST(DateTime, NowFollowsTheSystemClock) {
    SYSTEMTIME before;
    SYSTEMTIME after;
    ::GetLocalTime(&before);
    // Read between two system readings, so the bounds need no guessed tolerance. Both sides are
    // divided down to milliseconds; otherwise the extra ticks of now() could exceed the later
    // reading within the same millisecond.
    const DateTime local = DateTime::now();
    ::GetLocalTime(&after);
    // GetLocalTime has millisecond resolution; now() has ticks.
    EXPECT_GE(local.toFileTime() / kTicksPerMillisecond,
              static_cast<int64_t>(fileTimeOf(before)) / kTicksPerMillisecond);
    EXPECT_LE(local.toFileTime() / kTicksPerMillisecond,
              static_cast<int64_t>(fileTimeOf(after)) / kTicksPerMillisecond);

    ::GetSystemTime(&before);
    const DateTime utc = DateTime::utcNow();
    ::GetSystemTime(&after);
    EXPECT_GE(utc.toFileTime() / kTicksPerMillisecond,
              static_cast<int64_t>(fileTimeOf(before)) / kTicksPerMillisecond);
    EXPECT_LE(utc.toFileTime() / kTicksPerMillisecond,
              static_cast<int64_t>(fileTimeOf(after)) / kTicksPerMillisecond);
}

TEST(DateTime, TodayIsMidnightOfNow) {
    // Midnight may pass while the test runs, so today() is bracketed by two readings and has to
    // share its date with at least one of them.
    const DateTime first = DateTime::now();
    const DateTime today = DateTime::today();
    const DateTime last = DateTime::now();
    EXPECT_EQ(today.timeOfDay().ticks(), 0);
    EXPECT_TRUE(today.sameDate(first) || today.sameDate(last));
}

// ---- parts, comparison and hashing -------------------------------------------

TEST(DateTime, TimeParts) {
    const DateTime t(2001, 2, 3, 4, 5, 6, 789);
    EXPECT_EQ(t.hour(), 4);
    EXPECT_EQ(t.minute(), 5);
    EXPECT_EQ(t.second(), 6);
    EXPECT_EQ(t.millisecond(), 789);
    EXPECT_EQ(t.timeOfDay(), TimeSpan(0, 4, 5, 6, 789));
}

TEST(DateTime, CompareAndSameDate) {
    const DateTime a(2001, 5, 5, 1, 0, 0);
    const DateTime b(2001, 5, 5, 23, 0, 0);
    const DateTime c(2002, 5, 5, 1, 0, 0);
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(b.compare(a), 1);
    EXPECT_EQ(a.compare(a), 0);
    EXPECT_TRUE(a.sameDate(b));
    EXPECT_FALSE(a.sameDate(c));  // same day of year, another year
    EXPECT_TRUE(a < b && b > a && a <= a && a >= a && a != b);
    // The constructor leaves negative ticks alone and the comparison is signed, so -1 sorts before
    // 0.
    EXPECT_EQ(DateTime(-1).compare(DateTime(0)), -1);
}

TEST(DateTime, HashFoldsTheTwoHalves) {
    // The upper and lower 32 bits are combined by exclusive or: 1 ^ 2 = 3. For -1 both halves are
    // all ones and cancel to 0, so different values can share a hash.
    EXPECT_EQ(DateTime(0x0000000100000002).hash(), 3u);
    EXPECT_EQ(DateTime(0x12345678'9ABCDEF0).hash(), 0x12345678u ^ 0x9ABCDEF0u);
    EXPECT_EQ(TimeSpan(-1).hash(), 0u);
    EXPECT_EQ(TimeSpan(0x7FFFFFFF'00000000).hash(), 0x7FFFFFFFu);
}

// ---- adders --------------------------------------------------------------------

struct DoubleAdd {
    const char* unit;
    // A member pointer lets one table drive the adders for different units. Each adder changes its
    // object, so the loops make a fresh DateTime for every row.
    DateTime& (DateTime::*add)(double) noexcept;
    double value;
    int64_t expectedTicks;
};

TEST(DateTime, DoubleAddersRoundHalfAwayFromZero) {
    // Values are rounded to whole milliseconds before they become ticks. 1.0004 seconds is 1000.4
    // ms and gives 1000, while 1.0006 gives 1001; exactly half goes outward, so -0.5 ms becomes -1
    // ms.
    const DoubleAdd cases[] = {
        {"days", &DateTime::addDays, 1.5, 36 * kTicksPerHour},
        {"days", &DateTime::addDays, -0.25, -6 * kTicksPerHour},
        {"hours", &DateTime::addHours, 2.0, 2 * kTicksPerHour},
        {"minutes", &DateTime::addMinutes, 0.5, 30 * kTicksPerSecond},
        {"seconds", &DateTime::addSeconds, 1.0004, 1000 * kTicksPerMillisecond},
        {"seconds", &DateTime::addSeconds, 1.0006, 1001 * kTicksPerMillisecond},
        {"seconds", &DateTime::addSeconds, -1.0006, -1001 * kTicksPerMillisecond},
        {"ms", &DateTime::addMilliseconds, 0.5, kTicksPerMillisecond},
        {"ms", &DateTime::addMilliseconds, 0.49, 0},
        {"ms", &DateTime::addMilliseconds, -0.5, -kTicksPerMillisecond},
        {"ms", &DateTime::addMilliseconds, -0.49, 0},
        {"ms", &DateTime::addMilliseconds, 2.7, 3 * kTicksPerMillisecond},
    };
    const int64_t origin = DateTime(2001, 6, 15).ticks();
    for (const DoubleAdd& c : cases) {
        DateTime t(origin);
        (t.*c.add)(c.value);
        EXPECT_EQ(t.ticks() - origin, c.expectedTicks) << c.unit << " " << c.value;
    }
}

// Values whose product with the scale lies a hair from a half millisecond:
// rounded once per operation as doubles they give these counts, while the
// x87 unit's 80-bit intermediates gave one millisecond more or less. Found
// by comparing the formula in double arithmetic with exact fractions.
TEST(DateTime, DoubleAddersRoundInDoublePrecisionNearHalfMilliseconds) {
    // Hexadecimal literals spell out the exact bits of each double. These cases hang on the last
    // bits, so a shortened decimal could move a value to the other side of the half.
    const DoubleAdd cases[] = {
        {"days", &DateTime::addDays, -0x1.c2bc1cebb9291p+0, -152123001},
        {"days", &DateTime::addDays, -0x1.8f36d566086aap+2, -538939162},
        {"days", &DateTime::addDays, -0x1.3826258e46debp+3, -842802329},
        {"hours", &DateTime::addHours, 0x1.4247ac13d7c4ap+6, 290051973},
        {"hours", &DateTime::addHours, 0x1.e3a4e81b4e81bp+4, 108819938},
        {"hours", &DateTime::addHours, -0x1.8fd767311febep+6, -359857277},
        {"minutes", &DateTime::addMinutes, 0x1.28c7e252316cdp+13, 569819131},
        {"minutes", &DateTime::addMinutes, 0x1.2d1baa87b6d17p+9, 36132969},
        {"minutes", &DateTime::addMinutes, -0x1.f0e6cc33e1f67p+13, -954050983},
        {"seconds", &DateTime::addSeconds, 0x1.92f056147ae14p+17, 206304673},
        {"seconds", &DateTime::addSeconds, 0x1.aeaec0d0e5604p+19, 882038026},
        {"seconds", &DateTime::addSeconds, -0x1.a4de1210624ddp+19, -861936565},
    };
    const int64_t origin = DateTime(2001, 6, 15).ticks();
    for (const DoubleAdd& c : cases) {
        DateTime t(origin);
        (t.*c.add)(c.value);
        // expectedTicks holds milliseconds here.
        EXPECT_EQ(t.ticks() - origin, c.expectedTicks * kTicksPerMillisecond) << c.unit << " " << c.value;
    }
    // The TimeSpan factories must round in the same way as the DateTime adders.
    EXPECT_EQ(TimeSpan::fromDays(-0x1.2e2b55a48f1f9p+0).ticks(), -101982131 * kTicksPerMillisecond);
    EXPECT_EQ(TimeSpan::fromHours(0x1.529f365e19493p+5).ticks(), 152379866 * kTicksPerMillisecond);
    EXPECT_EQ(TimeSpan::fromMinutes(0x1.a32d8a7ef9db2p+13).ticks(), 804821558 * kTicksPerMillisecond);
    EXPECT_EQ(TimeSpan::fromSeconds(-0x1.3490e2b851eb8p+18).ticks(), -315971543 * kTicksPerMillisecond);
}

TEST(DateTime, DoubleAddersSaturateWhereTicksCannotHoldTheValue) {
    // Values beyond the tick range stop at the nearest end of it, and NaN counts as nothing, so
    // adding NaN days below leaves the date unchanged.
    EXPECT_EQ(TimeSpan::fromDays(1e300).ticks(), kInt64Max);
    EXPECT_EQ(TimeSpan::fromDays(-1e300).ticks(), kInt64Min);
    EXPECT_EQ(TimeSpan::fromDays(std::nan("")).ticks(), 0);
    // The largest whole number of milliseconds that fits: the 64-bit maximum divided by 10,000 is
    // 922,337,203,685,477.58. It must convert exactly and not saturate early.
    EXPECT_EQ(TimeSpan::fromMilliseconds(922'337'203'685'477.0).ticks(),
              922'337'203'685'477 * kTicksPerMillisecond);
    DateTime t(DateTime(2001, 1, 1));
    t.addDays(std::nan(""));
    EXPECT_EQ(t, DateTime(2001, 1, 1));
}

struct MonthCase {
    int32_t year, month, day;
    int32_t months;
    int32_t wantYear, wantMonth, wantDay;
};

TEST(DateTime, AddMonthsKeepsTheDayWhereTheMonthHasIt) {
    // A day the target month lacks becomes that month's last day, so 31 January plus one month is
    // 28 February in 2001 and 29 February in 2000. The last row pair spans the whole range: 9998
    // years and 11 months are 119,987 months.
    const MonthCase cases[] = {
        {2001, 1, 31, 1, 2001, 2, 28},    {2001, 1, 15, -1, 2000, 12, 15},
        {2000, 1, 31, 1, 2000, 2, 29},    {2000, 12, 15, 1, 2001, 1, 15},
        {2001, 3, 31, -1, 2001, 2, 28},   {2001, 1, 1, -12, 2000, 1, 1},
        {2001, 1, 1, -13, 1999, 12, 1},   {2001, 12, 1, -11, 2001, 1, 1},
        {2001, 12, 1, -12, 2000, 12, 1},  {2001, 5, 31, 0, 2001, 5, 31},
        {2001, 5, 31, 25, 2003, 6, 30},   {2001, 5, 31, -25, 1999, 4, 30},
        {1, 1, 1, 119987, 9999, 12, 1},   {9999, 12, 31, -119987, 1, 1, 31},
    };
    for (const MonthCase& c : cases) {
        DateTime t(c.year, c.month, c.day, 13, 14, 15, 16);
        t.addMonths(c.months);
        EXPECT_EQ(t, DateTime(c.wantYear, c.wantMonth, c.wantDay, 13, 14, 15, 16))
            << c.year << "-" << c.month << "-" << c.day << " + " << c.months;
    }
}

TEST(DateTime, AddMonthsOutsideTheYearRangeLeavesTheTimeOfDay) {
    const TimeSpan time(0, 13, 14, 15, 16);
    // The rows step just past each end of years 1 to 9999, then use the largest counts an int32_t
    // holds, which must not wrap round to a valid date.
    const struct {
        int32_t year, month, months;
    } cases[] = {{9999, 12, 1},
                 {1, 1, -1},
                 {2001, 1, std::numeric_limits<int32_t>::max()},
                 {2001, 1, std::numeric_limits<int32_t>::min()}};
    for (const auto& c : cases) {
        DateTime t = DateTime(c.year, c.month, 1) + time;
        t.addMonths(c.months);
        // The date falls to zero as it does for an invalid one, and only the time of day remains.
        EXPECT_EQ(t.ticks(), time.ticks()) << c.year << " + " << c.months;
    }
}

TEST(DateTime, AddMonthsMatchesMonthByMonthStepping) {
    std::mt19937 random(12);
    std::uniform_int_distribution<int32_t> year(1, 9999), month(1, 12), day(1, 31),
        months(-400, 400);
    for (int i = 0; i < 5000; ++i) {
        const int32_t y = year(random);
        const int32_t m = month(random);
        // Days past the end of the month are cut to its last day, so month ends come up more often
        // than others, and those are where the day has to be adjusted.
        const int32_t d = std::min(day(random), naiveMonthLength(y, m));
        const int32_t n = months(random);
        int64_t wy = y;
        int32_t wm = m;
        // Moving a single month at a time needs only a carry at 13 or 0, with no division or
        // remainder that could share a mistake with addMonths.
        for (int32_t k = 0; k < std::abs(n); ++k) {
            wm += n > 0 ? 1 : -1;
            if (wm == 13) {
                wm = 1;
                ++wy;
            } else if (wm == 0) {
                wm = 12;
                --wy;
            }
        }
        DateTime t(y, m, d, 7, 8, 9);
        t.addMonths(n);
        // A start near either end can leave years 1 to 9999 within 400 months; then only the time
        // of day is expected.
        if (wy < 1 || wy > 9999) {
            ASSERT_EQ(t.ticks(), TimeSpan(7, 8, 9).ticks());
            continue;
        }
        // The day is limited once, against the final month. Doing it at each step would turn 31
        // January plus two months into 28 March, when 31 March is expected.
        const int32_t wd = std::min(d, naiveMonthLength(wy, wm));
        ASSERT_EQ(t.year(), wy) << y << "-" << m << "-" << d << " + " << n;
        ASSERT_EQ(t.month(), wm);
        ASSERT_EQ(t.day(), wd);
        ASSERT_EQ(t.timeOfDay(), TimeSpan(7, 8, 9));
    }
}

TEST(DateTime, AddYearsIsTwelveMonths) {
    DateTime leapDay(2000, 2, 29);
    leapDay.addYears(1);
    EXPECT_EQ(leapDay, DateTime(2001, 2, 28));
    DateTime t(2001, 7, 4);
    // Lands on year 1, the lowest year allowed, so it must still count as inside the range.
    t.addYears(-2000);
    EXPECT_EQ(t, DateTime(1, 7, 4));
    DateTime distant(2001, 7, 4, 1, 0, 0);
    distant.addYears(std::numeric_limits<int32_t>::max());  // 12n would overflow int32
    EXPECT_EQ(distant.ticks(), kTicksPerHour);
}

TEST(DateTime, SpanArithmetic) {
    const DateTime a(2001, 1, 1);
    const DateTime b(2001, 1, 2, 6, 0, 0);
    EXPECT_EQ((b - a).ticks(), 30 * kTicksPerHour);
    // a.difference(b) is a minus b, so the earlier date gives a negative span.
    EXPECT_EQ(a.difference(b).ticks(), -30 * kTicksPerHour);
    EXPECT_EQ(a + (b - a), b);
    EXPECT_EQ(b - (b - a), a);
    DateTime c = a;
    // add and subtract change c and return it, which allows the chain: one hour forward and 30
    // minutes back leave 00:30. a keeps its value because c is a copy.
    c.add(TimeSpan(1, 0, 0)).subtract(TimeSpan(0, 30, 0));
    EXPECT_EQ(c, DateTime(2001, 1, 1, 0, 30, 0));
}

// ---- texts -------------------------------------------------------------------

TEST(DateTime, Texts) {
    // Years are written without padding, while a numeric month, the day, the hour and the minute
    // take two digits. Seconds are cut off and not rounded, so 13:07:59 reads 13:07.
    const struct {
        DateTime time;
        const char* dateText;
        const char* text;
    } cases[] = {
        {DateTime(0), "1-Jan-01", "1/01/01 00:00"},
        {DateTime(2001, 1, 5, 13, 7, 59), "2001-Jan-05", "2001/01/05 13:07"},
        {DateTime(1999, 9, 10, 9, 10, 0), "1999-Sep-10", "1999/09/10 09:10"},
        {DateTime(2024, 12, 31, 23, 59, 0), "2024-Dec-31", "2024/12/31 23:59"},
        {DateTime(DateTime::kMaxTicks), "9999-Dec-31", "9999/12/31 23:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(c.time.toDateText()), c.dateText);
        EXPECT_EQ(str(c.time.toText()), c.text);
    }
}

TEST(DateTime, EveryMonthNameReadsBack) {
    for (int32_t m = 1; m <= 12; ++m) {
        const DateTime t(2001, m, 9);
        // Writing and reading must agree on the month names. The temporary text lives until the
        // whole expression ends, so the span is still valid while parse reads it.
        EXPECT_EQ(DateTime::parse(t.toDateText().span()), t) << str(t.toDateText());
    }
}

TEST(DateTime, Parse) {
    // Separators are free, and month names match in either case, in short or full form. An unknown
    // or missing name gives the zero DateTime and loses the time too, but a numeric date that does
    // not exist loses only the date, so 10:00:00 is kept. Digit runs too large for an int32_t stop
    // at its maximum; as minutes that is about 4083 years, so the expected sum stays below
    // kMaxTicks.
    const struct {
        const char* text;
        DateTime expected;
    } cases[] = {
        {"2001-01-05 13:07:09", DateTime(2001, 1, 5, 13, 7, 9)},
        {"2001/01/05 13:07", DateTime(2001, 1, 5, 13, 7, 0)},
        {"2001-Jan-05", DateTime(2001, 1, 5)},
        {"2001 january 5, 1:2:3", DateTime(2001, 1, 5, 1, 2, 3)},
        {"2001-DEC-31", DateTime(2001, 12, 31)},
        {"2001 - mAr - 3 at 4h 5m 6s", DateTime(2001, 3, 3, 4, 5, 6)},
        {"2001-Xyz-05 10:00:00", DateTime()},
        {"2001-", DateTime()},  // no month at all
        {"2001-Ja", DateTime()},  // shorter than any name
        {"2001-13-05 10:00:00", DateTime(10 * kTicksPerHour)},
        {"2001-02-30 10:00:00", DateTime(10 * kTicksPerHour)},
        {"", DateTime()},
        {"99999999999999-01-01 00:00:01", DateTime(kTicksPerSecond)},
        {"2001-01-05 0:99999999999:00",
         DateTime(DateTime(2001, 1, 5).ticks() +
                  int64_t{std::numeric_limits<int32_t>::max()} * kTicksPerMinute)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTime::parse(StringSpan::of(c.text)), c.expected) << c.text;
}

// ---- TimeSpan ----------------------------------------------------------------

TEST(TimeSpan, Construction) {
    // The number of arguments decides their meaning: three are hours, minutes and seconds, four
    // put days in front, and five add milliseconds at the end.
    EXPECT_EQ(TimeSpan(30, 0, 0, 0).ticks(), 30 * 864'000'000'000);
    EXPECT_EQ(TimeSpan(1, 2, 3).ticks(), (3600 + 120 + 3) * kTicksPerSecond);
    EXPECT_EQ(TimeSpan(1, 2, 3, 4, 5).ticks(),
              ((86400 + 7200 + 180 + 4) * 1000 + 5) * kTicksPerMillisecond);
    // Computed in 64 bits: this many seconds overflow 32.
    EXPECT_EQ(TimeSpan(100000, 0, 0, 0).ticks(), 100000 * kTicksPerDay);
    EXPECT_EQ(TimeSpan::fromHours(1.5), TimeSpan(1, 30, 0));
    EXPECT_EQ(TimeSpan::fromMinutes(-0.5), TimeSpan(0, 0, -30));
    EXPECT_EQ(TimeSpan::fromSeconds(0.0016).ticks(), 2 * kTicksPerMillisecond);
}

TEST(TimeSpan, PartsTakeTheSpansSign) {
    const TimeSpan t(2, 3, 4, 5, 6);
    EXPECT_EQ(t.days(), 2);
    EXPECT_EQ(t.hours(), 3);
    EXPECT_EQ(t.minutes(), 4);
    EXPECT_EQ(t.seconds(), 5);
    EXPECT_EQ(t.milliseconds(), 6);
    // Each part carries the sign of the span, so the negated parts still add up to the negated
    // whole.
    const TimeSpan n = t.negate();
    EXPECT_EQ(n.days(), -2);
    EXPECT_EQ(n.hours(), -3);
    EXPECT_EQ(n.minutes(), -4);
    EXPECT_EQ(n.seconds(), -5);
    EXPECT_EQ(n.milliseconds(), -6);
    EXPECT_EQ(n.duration(), t);
    EXPECT_EQ(-t, n);
}

TEST(TimeSpan, TotalsAreWholeUnitsExceptMilliseconds) {
    const TimeSpan t(1, 23, 59, 59, 999);
    // One tick-bearing millisecond short of two days still counts as 1.0: the totals drop the
    // unfinished unit instead of returning a fraction.
    EXPECT_EQ(t.totalDays(), 1.0);
    EXPECT_EQ(t.totalHours(), 47.0);
    EXPECT_EQ(t.totalMinutes(), 47.0 * 60 + 59);
    EXPECT_EQ(t.totalSeconds(), (47.0 * 60 + 59) * 60 + 59);
    EXPECT_EQ(TimeSpan(15'000).totalMilliseconds(), 1.5);
    // The exact quotient ends in .5807 and a double of this size could hold part of that fraction,
    // but the total is limited to the last whole millisecond at both ends.
    EXPECT_EQ(TimeSpan(kInt64Max).totalMilliseconds(), 922'337'203'685'477.0);
    EXPECT_EQ(TimeSpan(kInt64Min).totalMilliseconds(), -922'337'203'685'477.0);
}

TEST(TimeSpan, TheMostNegativeSpanNegatesToItself) {
    // The positive counterpart of the lowest value is one more than int64_t can hold, so negation
    // leaves it as it is, and duration() can therefore return a negative span.
    EXPECT_EQ(TimeSpan(kInt64Min).negate().ticks(), kInt64Min);
    EXPECT_EQ(TimeSpan(kInt64Min).duration().ticks(), kInt64Min);
    EXPECT_EQ(TimeSpan(kInt64Max).negate().ticks(), kInt64Min + 1);
}

TEST(TimeSpan, CompareAddSubtract) {
    const TimeSpan a(1, 0, 0);
    const TimeSpan b(2, 0, 0);
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(b.compare(a), 1);
    EXPECT_EQ(a.compare(a), 0);
    EXPECT_EQ(a + a, b);
    EXPECT_EQ(b - a, a);
    EXPECT_TRUE(a < b && b > a && a <= a && b >= a && a != b);
    // Wraps like the machine's adder instead of being undefined.
    EXPECT_EQ((TimeSpan(kInt64Max) + TimeSpan(1)).ticks(), kInt64Min);
}

TEST(TimeSpan, ToText) {
    // Whole days are left out, so 25 hours reads 01:00:00 and three days read 00:00:00. A negative
    // span gets one sign in front, and its parts are written without one. The lowest value has to
    // print correctly although it cannot be negated.
    const struct {
        TimeSpan span;
        const char* text;
    } cases[] = {
        {TimeSpan(25, 0, 0), "01:00:00"},
        {TimeSpan(0, 0, 0), "00:00:00"},
        {TimeSpan(9, 10, 59), "09:10:59"},
        {TimeSpan(3, 0, 0, 0), "00:00:00"},
        {TimeSpan(0, -1, -30, 0), "-01:30:00"},
        {TimeSpan(kInt64Min), "-02:48:05"},
        {TimeSpan(kInt64Max), "02:48:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(c.span.toText()), c.text) << c.span.ticks();
}

TEST(TimeSpan, Parse) {
    // Up to three runs of digits are read as hours, minutes and seconds; missing ones are zero and
    // a fourth is ignored. Hours may pass 23, and a run too large for an int32_t stops at its
    // maximum. A leading minus applies to the whole span.
    const struct {
        const char* text;
        TimeSpan expected;
    } cases[] = {
        {"01:02:03", TimeSpan(1, 2, 3)},
        {"1:2", TimeSpan(1, 2, 0)},
        {"12", TimeSpan(12, 0, 0)},
        {"", TimeSpan()},
        {"no digits", TimeSpan()},
        {"a1b2c3", TimeSpan(1, 2, 3)},
        {"25:00:00", TimeSpan(25, 0, 0)},
        {"1:2:3:4", TimeSpan(1, 2, 3)},
        {"-01:30:00", TimeSpan(0, -1, -30, 0)},
        {"1:-30:00", TimeSpan(1, 30, 0)},  // only a leading '-' is a sign
        {"0:99999999999:0",
         TimeSpan(int64_t{std::numeric_limits<int32_t>::max()} * kTicksPerMinute)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeSpan::parse(StringSpan::of(c.text)), c.expected) << c.text;
    // A view that is not terminated is read only up to its length.
    const char text[] = "01:02:0345";
    // Eight characters end after "03". Reading on to the terminator would take 0345 as 345
    // seconds.
    EXPECT_EQ(TimeSpan::parse(StringSpan(text, 8)), TimeSpan(1, 2, 3));
}

}  // namespace
}  // namespace sk
