// The microsecond clock: its arithmetic on chosen counter values, the
// tick-count fallback, the frequency, and the random generator's seed.
#include "threading/clock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace sk {
namespace {

// Feeds the clock chosen counter and frequency values through these globals and checks the
// arithmetic, the fallback and the random seed. FakeClock installs the two fake functions before
// each of its tests and passes null pointers afterwards; in between, a test sets the globals and
// then calls the clock. The Clock tests install no fakes.
int64_t g_counter = 0;
int64_t g_frequency = 1;
bool g_counterFails = false;
bool g_frequencyFails = false;

BOOL fakeCounter(LARGE_INTEGER* value) {
    // The value is stored even when the call reports failure, so the clock has to go by the answer
    // and not by what it finds in the value.
    value->QuadPart = g_counter;
    return g_counterFails ? FALSE : TRUE;
}
BOOL fakeFrequency(LARGE_INTEGER* value) {
    value->QuadPart = g_frequency;
    return g_frequencyFails ? FALSE : TRUE;
}

class FakeClock : public ::testing::Test {
protected:
    // Clears the failure flags but not the counter and frequency, which keep what the last test
    // left; a test sets those it depends on.
    void SetUp() override {
        g_counterFails = false;
        g_frequencyFails = false;
        setClockSourceForTesting({&fakeCounter, &fakeFrequency});
    }
    void TearDown() override { setClockSourceForTesting({nullptr, nullptr}); }
};

TEST_F(FakeClock, CounterTicksBecomeWholeMicroseconds) {
    struct Case {
        int64_t counter;
        int64_t frequency;
        int64_t micros;
    };
    // 2^30 seconds (34 years) of a 10 MHz counter and a half: multiplying
    // the counter by a million first would overflow.
    const int64_t manySeconds = int64_t{1} << 30;
    // Parts of a microsecond are dropped: 15 ticks at 10 MHz are 1.5 and give 1, and 10 ticks at 3
    // Hz give 3333333.
    const Case cases[] = {
        {0, 10000000, 0},
        {10000000, 10000000, 1000000},
        {15, 10000000, 1},
        {10, 3, 3333333},
        {1, 3, 333333},
        {manySeconds * 10000000 + 5000000, 10000000, manySeconds * 1000000 + 500000},
        {3000000000LL * 86400 * 30, 3000000000LL, 1000000LL * 86400 * 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        g_counter = c.counter;
        g_frequency = c.frequency;
        EXPECT_EQ(clockMicros(), c.micros);
    }
}

TEST_F(FakeClock, WithoutTheCounterTheClockFallsBackToTheTickCount) {
    // One source fails at a time, because either failure alone must lead to the fallback.
    for (bool counterFails : {true, false}) {
        SCOPED_TRACE(counterFails);
        g_counterFails = counterFails;
        g_frequencyFails = !counterFails;
        g_counter = 123456789;
        g_frequency = 10000000;
        const int64_t before = static_cast<int64_t>(::GetTickCount()) * 1000;
        const int64_t value = clockMicros();
        const int64_t after = static_cast<int64_t>(::GetTickCount()) * 1000;
        // The fake counter would give 12345678, whose remainder is 678, so using it by mistake is
        // caught here.
        EXPECT_EQ(value % 1000, 0) << "millisecond steps";
        EXPECT_GE(value, before);
        EXPECT_LE(value, after);
    }
}

TEST_F(FakeClock, FrequencyIsItsLow32BitsOr1000WhenUnavailable) {
    // 2^32 + 5 has only the 5 in its low half.
    g_frequency = (int64_t{1} << 32) + 5;
    EXPECT_EQ(clockFrequency(), 5u);
    g_frequency = 10000000;
    EXPECT_EQ(clockFrequency(), 10000000u);
    g_frequencyFails = true;
    EXPECT_EQ(clockFrequency(), 1000u);
}

TEST_F(FakeClock, SeedRandomSeedsWithTheClockInMilliseconds) {
    g_counter = 987654321987LL;
    g_frequency = 1000000;  // one tick per microsecond
    seedRandom();
    const int first = std::rand();
    const int second = std::rand();
    // 987654321987 microseconds are 987654321 whole milliseconds, which fit in 32 bits. Seeding
    // again with that number must repeat both draws.
    std::srand(static_cast<unsigned>(static_cast<int32_t>(987654321987LL / 1000)));
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(std::rand(), second);
}

TEST(Clock, TheSystemClockNeverGoesBackwards) {
    int64_t previous = clockMicros();
    for (int i = 0; i < 100000; ++i) {
        const int64_t now = clockMicros();
        // Equal readings are allowed, as two calls can fall within one microsecond.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, MillisecondsBecomeMicrosecondsUnsigned) {
    static_assert(millisToMicros(0) == 0);
    static_assert(millisToMicros(1) == 1000);
    static_assert(millisToMicros(0xFFFFFFFFu) == 4294967295000LL, "read as unsigned, no overflow");
    EXPECT_EQ(millisToMicros(static_cast<uint32_t>(-1)), 4294967295000LL);
}

}  // namespace
}  // namespace sk
