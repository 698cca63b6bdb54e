/*
 * Converts between calendar or clock values and signed 64-bit tick counts, and does arithmetic on
 * those counts. Numbers, texts and system file times become ticks through a few helpers:
 * secondsToTicks for clock parts, dateToTicks for dates, roundedTicks for fractional units. The
 * way back is datePart for the calendar and floorDiv with floorMod for the clock, so nothing but
 * the tick count is stored. Both parse functions walk a Cursor forward once, and their steps
 * depend on what the previous one left unread.
 */
#include "base/date_time.h"

#include <windows.h>

#include <cmath>
#include <limits>

namespace sk {

namespace {

// Days before each month, then the days of the year.
constexpr int32_t kDaysBeforeMonth[13] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};
// The 13th entry makes table[month] - table[month - 1] work for December (366 - 335 = 31) and ends
// the month search in datePart.
constexpr int32_t kDaysBeforeMonthLeap[13] = {0,   31,  60,  91,  121, 152, 182,
                                              213, 244, 274, 305, 335, 366};

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The separator between the date and the time in DateTime::toText.
constexpr char kDateTimeTextSeparator = ' ';

// The bound of TimeSpan::totalMilliseconds: the whole milliseconds of the
// largest span.
constexpr double kMaxMilliseconds = 922'337'203'685'477.0;

// Tick arithmetic wraps like the machine's 64-bit adder instead of being
// undefined on overflow.
constexpr int64_t wrapAdd(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrapSub(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t wrapMul(int64_t a, int64_t b) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Division rounding towards minus infinity and its non-negative remainder:
// the calendar of negative tick counts runs on backwards without a negative
// day index. Equal to / and % for a >= 0.
constexpr int64_t floorDiv(int64_t a, int64_t b) noexcept {
    const int64_t q = a / b;
    // Truncation has already rounded a negative inexact quotient up, so one is taken off: -1 / 24
    // gives 0 and becomes -1, while -24 / 24 stays -1. Correct only for b > 0, which holds for the
    // callers here.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
constexpr int64_t floorMod(int64_t a, int64_t b) noexcept {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// round(v * scale) milliseconds in ticks, saturating where the tick count
// cannot hold the product (converting such a double is undefined).
int64_t roundedTicks(double v, double scale) noexcept {
    const double product = v * scale;
    // NaN has to leave first: it fails both range comparisons below and would reach the integer
    // conversion.
    if (std::isnan(product))
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Anything finer than a
    // millisecond is lost here, so 0.4 ms adds nothing.
    const double rounded = std::trunc(product + (v >= 0 ? 0.5 : -0.5));
    // Both bounds are below 2^53 in magnitude, so their conversion to double is exact. Infinities
    // are caught by the same comparisons.
    constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max() / kTicksPerMillisecond;
    constexpr int64_t kMinMs = std::numeric_limits<int64_t>::min() / kTicksPerMillisecond;
    if (rounded > static_cast<double>(kMaxMs))
        return std::numeric_limits<int64_t>::max();
    if (rounded < static_cast<double>(kMinMs))
        return std::numeric_limits<int64_t>::min();
    // At most 922,337,203,685,477 * 10,000 in magnitude, which fits in int64.
    return static_cast<int64_t>(rounded) * kTicksPerMillisecond;
}

constexpr bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Parsing cursor over a span; every read stops at the span's end.
struct Cursor {
    StringSpan text;
    int32_t position = 0;

    bool atEnd() const noexcept { return position >= text.length; }
    // The '\0' at the end is neither a digit, a letter nor '-', so callers can test the result
    // without checking for the end first.
    char peek() const noexcept { return atEnd() ? '\0' : text.data[position]; }
    void skipNonDigits() noexcept {
        while (!atEnd() && !isAsciiDigit(text.data[position]))
            ++position;
    }
    void skipNonAlphanumerics() noexcept {
        while (!atEnd() && !isAsciiDigit(text.data[position]) &&
               !isAsciiLetter(text.data[position]))
            ++position;
    }
    // The run of digits here as a number (0 when there is none), saturating
    // at INT32_MAX.
    int32_t readNumber() noexcept {
        int64_t value = 0;
        while (!atEnd() && isAsciiDigit(text.data[position])) {
            // The value is at most INT32_MAX before this step, so ten times it plus 9 cannot
            // overflow 64 bits.
            value = value * 10 + (text.data[position] - '0');
            if (value > std::numeric_limits<int32_t>::max())
                value = std::numeric_limits<int32_t>::max();
            // Digits are still consumed after saturation; otherwise the tail of an overlong number
            // would be read as the next number.
            ++position;
        }
        return static_cast<int32_t>(value);
    }
};

// Numbers as read, not range-checked: minutes and seconds may exceed 59 and simply carry over in
// secondsToTicks.
struct ClockTime {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
};

// At the end of the text the skips do nothing and readNumber gives 0, so "7:5" is 7 hours, 5
// minutes, 0 seconds. A sign is skipped like any other separator.
ClockTime readClockTime(Cursor& cursor) noexcept {
    ClockTime time;
    cursor.skipNonDigits();
    time.hours = cursor.readNumber();
    cursor.skipNonDigits();
    time.minutes = cursor.readNumber();
    cursor.skipNonDigits();
    time.seconds = cursor.readNumber();
    return time;
}

int64_t secondsToTicks(int32_t hours, int32_t minutes, int32_t seconds) noexcept {
    // Three int32 values cannot overflow this 64-bit sum, but its product with the ticks per
    // second can, hence wrapMul. Oversized parts carry: 25:00:00 is 90,000 seconds, a day and an
    // hour.
    const int64_t total = int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds;
    return wrapMul(total, kTicksPerSecond);
}

// Month 1-12 from the name at the cursor, advancing over it; 0 when no name
// matches.
int32_t readMonthName(Cursor& cursor) noexcept {
    const StringSpan rest = cursor.text.subSpan(cursor.position, -1);
    for (int32_t i = 0; i < 12; ++i) {
        const StringSpan name = StringSpan::of(kMonthNames[i]);
        // The length is checked first so that a text shorter than the name is never sliced beyond
        // its end.
        if (rest.length >= name.length &&
            rest.subSpan(0, name.length).equals(name, /*caseSensitive=*/false)) {
            // Only the abbreviation is passed: "January" leaves "uary", which DateTime::parse
            // skips on its way to the day.
            cursor.position += name.length;
            return i + 1;
        }
    }
    return 0;
}

uint32_t foldTicks(int64_t ticks) noexcept {
    // Made unsigned so that the shift brings in zeros, not copies of the sign bit.
    const auto bits = static_cast<uint64_t>(ticks);
    return static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32);
}

}  // namespace

uint64_t fileTimeValue(const FILETIME& time) noexcept {
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// ---- TimeSpan --------------------------------------------------------------

TimeSpan::TimeSpan(int32_t hours, int32_t minutes, int32_t seconds) noexcept
    : ticks_(secondsToTicks(hours, minutes, seconds)) {}

TimeSpan::TimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                   int32_t milliseconds) noexcept {
    const int64_t totalSeconds =
        int64_t{days} * 86400 + int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds;
    // Only the last multiplication can wrap; the count of milliseconds fits for any int32
    // arguments. For 1 day, 2:03:04 and 5 ms: 93,784 seconds, 93,784,005 ms, 937,840,050,000
    // ticks.
    ticks_ = wrapMul(wrapAdd(wrapMul(totalSeconds, 1000), milliseconds), kTicksPerMillisecond);
}

// The scale in these five is the milliseconds in one unit: 1.5 days is 129,600,000 ms.
TimeSpan TimeSpan::fromDays(double v) noexcept { return TimeSpan(roundedTicks(v, 86'400'000)); }
TimeSpan TimeSpan::fromHours(double v) noexcept { return TimeSpan(roundedTicks(v, 3'600'000)); }
TimeSpan TimeSpan::fromMinutes(double v) noexcept { return TimeSpan(roundedTicks(v, 60'000)); }
TimeSpan TimeSpan::fromSeconds(double v) noexcept { return TimeSpan(roundedTicks(v, 1'000)); }
TimeSpan TimeSpan::fromMilliseconds(double v) noexcept { return TimeSpan(roundedTicks(v, 1)); }

TimeSpan TimeSpan::parse(StringSpan text) noexcept {
    Cursor cursor{text};
    // The sign is looked at before readClockTime, which skips it. "-01:30:00" is read as 5,400
    // seconds and then negated.
    const bool negative = cursor.peek() == '-';
    const ClockTime time = readClockTime(cursor);
    const TimeSpan span(time.hours, time.minutes, time.seconds);
    return negative ? span.negate() : span;
}

double TimeSpan::totalMilliseconds() const noexcept {
    const double ms = static_cast<double>(ticks_) / static_cast<double>(kTicksPerMillisecond);
    // The largest tick count is about 922,337,203,685,477.58 ms, so the clamp does take effect at
    // both ends.
    if (ms > kMaxMilliseconds)
        return kMaxMilliseconds;
    if (ms < -kMaxMilliseconds)
        return -kMaxMilliseconds;
    return ms;
}

TimeSpan TimeSpan::duration() const noexcept { return ticks_ < 0 ? negate() : *this; }

TimeSpan TimeSpan::negate() const noexcept { return TimeSpan(wrapSub(0, ticks_)); }

uint32_t TimeSpan::hash() const noexcept { return foldTicks(ticks_); }

RefString TimeSpan::toText() const {
    // The magnitude in unsigned arithmetic: the most negative span has no
    // positive counterpart.
    const uint64_t magnitude =
        ticks_ < 0 ? 0 - static_cast<uint64_t>(ticks_) : static_cast<uint64_t>(ticks_);
    // Narrowed to unsigned because %u expects that type and the quotient is 64 bits wide. A span
    // of 26 hours shows as 02:00:00, one of -90 seconds as -00:01:30.
    const auto hours = static_cast<unsigned>(magnitude / kTicksPerHour % 24);
    const auto minutes = static_cast<unsigned>(magnitude / kTicksPerMinute % 60);
    const auto seconds = static_cast<unsigned>(magnitude / kTicksPerSecond % 60);
    RefString text;
    text.format("%s%02u:%02u:%02u", ticks_ < 0 ? "-" : "", hours, minutes, seconds);
    return text;
}

TimeSpan& TimeSpan::add(TimeSpan other) noexcept {
    ticks_ = wrapAdd(ticks_, other.ticks_);
    return *this;
}

TimeSpan& TimeSpan::subtract(TimeSpan other) noexcept {
    ticks_ = wrapSub(ticks_, other.ticks_);
    return *this;
}

// ---- DateTime: construction ------------------------------------------------

DateTime::DateTime(int32_t year, int32_t month, int32_t day) noexcept
    : ticks_(dateToTicks(year, month, day)) {}

// An invalid date contributes 0 ticks and the time is still added, so 30 February 2001 10:00
// becomes 10:00 on the first day of year 1. Hour 24 gives midnight of the next day.
DateTime::DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second) noexcept
    : ticks_(wrapAdd(dateToTicks(year, month, day), secondsToTicks(hour, minute, second))) {}

DateTime::DateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int32_t millisecond) noexcept
    : DateTime(year, month, day, hour, minute, second) {
    // The sum goes through the tick constructor purely for its clamp, which the delegated
    // constructor does not apply.
    ticks_ = DateTime(wrapAdd(ticks_, int64_t{millisecond} * kTicksPerMillisecond)).ticks_;
}

DateTime DateTime::fromFileTime(uint64_t fileTime) noexcept {
    // Compared before adding: a file time near 2^64 would overflow the sum.
    constexpr uint64_t kLargest = static_cast<uint64_t>(kMaxTicks - kFileTimeOffset);
    if (fileTime > kLargest)
        return DateTime(kMaxTicks);
    // The check above keeps the value small enough for both the signed conversion and the sum.
    // File time 0 gives 1 January 1601.
    return DateTime(static_cast<int64_t>(fileTime) + kFileTimeOffset);
}

DateTime DateTime::now() noexcept {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    FILETIME local;
    // If the conversion fails the result is UTC rather than an unset structure.
    if (!::FileTimeToLocalFileTime(&utc, &local))
        local = utc;
    return fromFileTime(fileTimeValue(local));
}

// The value carries no mark of its zone, so comparing it with one from now() is off by the local
// offset.
DateTime DateTime::utcNow() noexcept {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    return fromFileTime(fileTimeValue(utc));
}

DateTime DateTime::today() noexcept {
    // The clock is read once, so the date and the time taken off it belong to the same moment even
    // around midnight.
    const DateTime current = now();
    return DateTime(current.ticks_ - floorMod(current.ticks_, kTicksPerDay));
}

// ---- DateTime: calendar ----------------------------------------------------

bool DateTime::isLeapYear(int32_t year) noexcept {
    // 2004 and 2000 are leap years, 1900 and 2001 are not.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DateTime::daysInMonth(int32_t year, int32_t month) noexcept {
    // Keeps both table indexes below in bounds.
    if (month < 1 || month > 12)
        month = 1;
    const int32_t* table = isLeapYear(year) ? kDaysBeforeMonthLeap : kDaysBeforeMonth;
    return table[month] - table[month - 1];
}

int64_t DateTime::dateToTicks(int32_t year, int32_t month, int32_t day) noexcept {
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        return 0;
    // Comes after the month check, since daysInMonth would quietly treat a bad month as January.
    // The 0 returned is also the valid result for 1 January of year 1, so callers cannot tell the
    // two apart.
    if (day < 1 || day > daysInMonth(year, month))
        return 0;
    const int32_t* table = isLeapYear(year) ? kDaysBeforeMonthLeap : kDaysBeforeMonth;
    const int64_t y = year - 1;
    // Whole years before this one, with their leap days, then the days within the year. For 5
    // January 2001: 730,000 + 500 - 20 + 5 + 0 + 5 - 1 = 730,489 days.
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + table[month - 1] + day - 1;
    return days * kTicksPerDay;
}

int32_t DateTime::datePart(int64_t ticks, DatePart part) noexcept {
    // The day index from 1 January of year 1 is split into 400-, 100-, 4- and 1-year blocks, each
    // remainder feeding the next step. Rounding down makes the remainder non-negative for dates
    // before year 1 too.
    int64_t n = floorDiv(ticks, kTicksPerDay);
    const int64_t y400 = floorDiv(n, kDaysPer400Years);
    n = floorMod(n, kDaysPer400Years);
    int64_t y100 = n / kDaysPer100Years;
    // Four centuries are one day shorter than 400 years, so the last day gives 4 and belongs to
    // the fourth century. 31 December 2000 leaves n = 146,096, and 146,096 / 36,524 is 4.
    if (y100 == 4)
        y100 = 3;
    n -= y100 * kDaysPer100Years;
    const int64_t y4 = n / kDaysPer4Years;
    n %= kDaysPer4Years;
    int64_t y1 = n / kDaysPerYear;
    // The same extra day at the end of a four-year block: day 1,460 gives 4. For 31 December 2000
    // the parts are 4, 3, 24 and 3, so the year is 1600 + 300 + 96 + 3 + 1.
    if (y1 == 4)
        y1 = 3;
    if (part == DatePart::kYear)
        return static_cast<int32_t>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);

    // n is now 0 ... 1460, so d is 0 ... 365 and the month search below stays
    // within the 13 entries.
    const auto d = static_cast<int32_t>(n - y1 * kDaysPerYear);
    if (part == DatePart::kDayOfYear)
        return d + 1;
    // The fourth year of a block is leap unless it closes a century (y4 is 24), in which case only
    // the fourth century counts: 2000 is leap, 1900 is not.
    const bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
    const int32_t* table = leap ? kDaysBeforeMonthLeap : kDaysBeforeMonth;
    // A first guess that cannot be too high, as no month is longer than 64 days; the loop only
    // moves forward. For d = 59 in a common year it goes from 0 to 2, where 59 < 90: 1 March.
    int32_t m = d >> 6;
    while (d >= table[m + 1])
        ++m;
    return part == DatePart::kMonth ? m + 1 : d - table[m] + 1;
}

int32_t DateTime::dayOfWeek() const noexcept {
    // Day 0 was a Monday, hence the 1. For 5 January 2001, 730,490 modulo 7 is 5, a Friday.
    return static_cast<int32_t>(floorMod(floorDiv(ticks_, kTicksPerDay) + 1, 7));
}

int32_t DateTime::hour() const noexcept {
    // The floor pair keeps the parts in range below 0: tick -1 is hour -1, which becomes 23. The
    // minute, second and millisecond work alike.
    return static_cast<int32_t>(floorMod(floorDiv(ticks_, kTicksPerHour), 24));
}

int32_t DateTime::minute() const noexcept {
    return static_cast<int32_t>(floorMod(floorDiv(ticks_, kTicksPerMinute), 60));
}

int32_t DateTime::second() const noexcept {
    return static_cast<int32_t>(floorMod(floorDiv(ticks_, kTicksPerSecond), 60));
}

int32_t DateTime::millisecond() const noexcept {
    return static_cast<int32_t>(floorMod(floorDiv(ticks_, kTicksPerMillisecond), 1000));
}

TimeSpan DateTime::timeOfDay() const noexcept { return TimeSpan(floorMod(ticks_, kTicksPerDay)); }

bool DateTime::sameDate(DateTime other) const noexcept {
    return year() == other.year() && dayOfYear() == other.dayOfYear();
}

uint32_t DateTime::hash() const noexcept { return foldTicks(ticks_); }

// ---- DateTime: texts -------------------------------------------------------

RefString DateTime::toDateText() const {
    RefString text;
    // datePart gives a month of 1-12 for any tick count, so the index stays in the table.
    text.format("%d-%s-%02d", year(), kMonthNames[month() - 1], day());
    return text;
}

RefString DateTime::toText() const {
    RefString text;
    // Seconds are dropped, so parsing this text gives the start of the minute.
    text.format("%d/%02d/%02d%c%02d:%02d", year(), month(), day(), kDateTimeTextSeparator, hour(),
                minute());
    return text;
}

DateTime DateTime::parse(StringSpan text) noexcept {
    Cursor cursor{text};
    // Nothing is skipped before the year, so it has to start at the first character; otherwise it
    // reads as 0, which is no valid year.
    const int32_t year = cursor.readNumber();
    // Stops at letters as well as digits, otherwise a month name would be skipped as a separator.
    cursor.skipNonAlphanumerics();
    int32_t month = 0;
    if (isAsciiDigit(cursor.peek())) {
        month = cursor.readNumber();
    } else {
        month = readMonthName(cursor);
        if (month == 0)
            return DateTime();
    }
    // Also passes the rest of a full month name, such as "uary-" in "2001-January-05".
    cursor.skipNonDigits();
    const int32_t day = cursor.readNumber();
    const ClockTime time = readClockTime(cursor);
    return DateTime(year, month, day, time.hours, time.minutes, time.seconds);
}

// ---- DateTime: arithmetic --------------------------------------------------

DateTime& DateTime::addDays(double v) noexcept { return addTicks(roundedTicks(v, 86'400'000)); }
DateTime& DateTime::addHours(double v) noexcept { return addTicks(roundedTicks(v, 3'600'000)); }
DateTime& DateTime::addMinutes(double v) noexcept { return addTicks(roundedTicks(v, 60'000)); }
DateTime& DateTime::addSeconds(double v) noexcept { return addTicks(roundedTicks(v, 1'000)); }
DateTime& DateTime::addMilliseconds(double v) noexcept { return addTicks(roundedTicks(v, 1)); }

DateTime& DateTime::addTicks(int64_t ticks) noexcept {
    ticks_ = wrapAdd(ticks_, ticks);
    return *this;
}

DateTime& DateTime::subtract(TimeSpan span) noexcept {
    ticks_ = wrapSub(ticks_, span.ticks());
    return *this;
}

DateTime& DateTime::addMonths(int32_t n) noexcept { return addMonthsWide(n); }

// Widened before multiplying, as 12 times an int32 may not fit in 32 bits.
DateTime& DateTime::addYears(int32_t n) noexcept { return addMonthsWide(int64_t{n} * 12); }

DateTime& DateTime::addMonthsWide(int64_t n) noexcept {
    int64_t y = year();
    int64_t m = month();
    int32_t d = day();
    // Months counted from January of the current year, starting at 0. November plus 3 gives 13:
    // February, one year on.
    const int64_t i = m - 1 + n;
    if (i >= 0) {
        m = i % 12 + 1;
        y += i / 12;
    } else {
        // Division truncates towards zero, so negative offsets need their own formulas. March 2001
        // minus 5 gives i = -3: month 12 + (-2) = 10 and year -14 / 12 = -1, October 2000. An i of
        // -12 gives January of the year before.
        m = 12 + (i + 1) % 12;
        y += (i - 11) / 12;
    }
    // Taken before ticks_ is overwritten; both exits below need it.
    const int64_t time = floorMod(ticks_, kTicksPerDay);
    if (y < 1 || y > 9999) {
        ticks_ = time;
        return *this;
    }
    const auto year32 = static_cast<int32_t>(y);
    const auto month32 = static_cast<int32_t>(m);
    const int32_t length = daysInMonth(year32, month32);
    // 31 January plus one month is 28 or 29 February, and going on from there keeps the shorter
    // day, so adding and then taking off months may not return to the start.
    if (d > length)
        d = length;
    // Year, month and day are all valid by now, so dateToTicks cannot return its 0 for a bad date,
    // and the sum stays within kMaxTicks.
    ticks_ = dateToTicks(year32, month32, d) + time;
    return *this;
}

TimeSpan DateTime::difference(DateTime other) const noexcept {
    return TimeSpan(wrapSub(ticks_, other.ticks_));
}

}  // namespace sk
