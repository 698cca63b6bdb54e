// stopProcess: the default ends the process with its own line and the stop
// exit code, an installed hook runs instead, and a hook that returns is
// followed by the default.
#include "memory/stop_hook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace sk {
namespace {

constexpr int kStopCode = static_cast<int>(kStopExitCode);
constexpr int kHookExitCode = 7;

void exitingHook() {
    std::fputs("hook ran", stderr);
    std::fflush(stderr);
    std::_Exit(kHookExitCode);
}

void returningHook() {
    std::fputs("hook returned | ", stderr);
    std::fflush(stderr);
}

TEST(StopHookDeathTest, TheDefaultSaysSoAndEndsWithTheStopCode) {
    EXPECT_EXIT(
        {
            setStopHook(nullptr);
            stopProcess();
        },
        ::testing::ExitedWithCode(kStopCode), "^fatal stop: .*the process ends");
}

TEST(StopHookDeathTest, AnInstalledHookRunsInsteadOfTheDefault) {
    EXPECT_EXIT(
        {
            setStopHook(&exitingHook);
            stopProcess();
        },
        ::testing::ExitedWithCode(kHookExitCode), "^hook ran$");
}

TEST(StopHookDeathTest, AHookThatReturnsIsFollowedByTheDefault) {
    EXPECT_EXIT(
        {
            setStopHook(&returningHook);
            stopProcess();
        },
        ::testing::ExitedWithCode(kStopCode), "^hook returned \\| fatal stop: ");
}

TEST(StopHook, InstallingAnswersThePreviousHookAndNullMeansTheDefault) {
    const StopHook before = setStopHook(&exitingHook);
    EXPECT_NE(before, nullptr);
    EXPECT_EQ(setStopHook(&returningHook), &exitingHook);
    EXPECT_EQ(setStopHook(nullptr), &returningHook);
    const StopHook theDefault = setStopHook(before);
    EXPECT_NE(theDefault, nullptr);
    EXPECT_NE(theDefault, &returningHook);
}

}  // namespace
}  // namespace sk
