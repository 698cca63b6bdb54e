// Process services: module bases and image facts (of real modules and of
// hand-made images), child processes and their status rules, and the
// thin wrappers whose answers are easy to get wrong.
#include "threading/process_services.h"

#include "base/error_codes.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

// A minimal PE header block, as the loader leaves it at a module's base.
struct FakeImage {
    // Aligned so that the header structures can be reached through cast pointers.
    alignas(16) unsigned char bytes[4096];

    FakeImage(uint32_t timeStamp, uint16_t characteristics, uint32_t code, uint32_t data, uint32_t bss) {
        // Header fields that are not set below stay zero.
        std::memset(bytes, 0, sizeof bytes);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(bytes);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        // Must match the offset used in headers(); otherwise the code under test would look for
        // the PE signature where none was written.
        dos->e_lfanew = 0x80;
        IMAGE_NT_HEADERS* nt = headers();
        nt->Signature = IMAGE_NT_SIGNATURE;
        nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
        nt->FileHeader.TimeDateStamp = timeStamp;
        nt->FileHeader.Characteristics = characteristics;
        nt->OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        nt->OptionalHeader.SizeOfCode = code;
        nt->OptionalHeader.SizeOfInitializedData = data;
        nt->OptionalHeader.SizeOfUninitializedData = bss;
    }
    IMAGE_NT_HEADERS* headers() { return reinterpret_cast<IMAGE_NT_HEADERS*>(bytes + 0x80); }
    // The address is good only while this object lives, so the tests keep the image in a local
    // variable beside the calls.
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(bytes); }
};

// The local time of a UTC calendar time, through the time-zone call rather
// than the file-time conversions the code under test uses.
SYSTEMTIME localTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME utc{};
    utc.wYear = year;
    utc.wMonth = month;
    utc.wDay = day;
    utc.wHour = hour;
    utc.wMinute = minute;
    utc.wSecond = second;
    SYSTEMTIME local{};
    // Null selects the machine's own time zone, with the daylight rule for the date itself, so the
    // expected values fit wherever the test runs.
    EXPECT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    return local;
}

// Leaves out the milliseconds and the day of the week: a link stamp counts whole seconds, and the
// date already fixes the weekday.
void expectSameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
}

// ---- image facts ------------------------------------------------------------------------

TEST(ModuleImage, FactsComeFromTheFileAndOptionalHeaders) {
    struct Case {
        uint16_t characteristics;
        uint32_t code, data, bss;
        bool dll;
    };
    // The DLL bit alone decides the kind, with or without the executable bit. Code and data sizes
    // differ in the first two rows, so swapped fields are noticed, and 0xFFFFFFFF must come back
    // as a full unsigned number.
    const Case cases[] = {
        {IMAGE_FILE_EXECUTABLE_IMAGE, 0x1000, 0x2000, 0x300, false},
        {IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL, 0x12345, 0x6789A, 0, true},
        {IMAGE_FILE_DLL, 0, 0, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FakeImage image(0, c.characteristics, c.code, c.data, c.bss);
        EXPECT_EQ(isDllImage(image.base()), c.dll);
        EXPECT_EQ(moduleCodeSize(image.base()), c.code);
        EXPECT_EQ(moduleDataSize(image.base()), c.data);
        EXPECT_EQ(moduleBssSize(image.base()), c.bss);
    }
}

TEST(ModuleImage, BuildTimeIsTheLinkStampInLocalTime) {
    struct Case {
        uint32_t stamp;
        SYSTEMTIME expected;
    };
    // The stamp is unsigned seconds since 1970. Read as signed, 0xFFFFFFFF would be -1 and land at
    // the end of 1969 instead of in 2106.
    const Case cases[] = {
        {0, localTimeOf(1970, 1, 1, 0, 0, 0)},
        {1600000000, localTimeOf(2020, 9, 13, 12, 26, 40)},
        {0xFFFFFFFF, localTimeOf(2106, 2, 7, 6, 28, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        FakeImage image(c.stamp, IMAGE_FILE_DLL, 0, 0, 0);
        SYSTEMTIME time{};
        ASSERT_TRUE(moduleBuildTime(image.base(), time));
        expectSameTime(time, c.expected);
    }
}

TEST(ModuleImage, ANullBaseOrSomethingElseAnswersZero) {
    // Each image is spoiled in one place and keeps sizes of 1 and the DLL bit, so the zero answers
    // below must come from the header checks and not from empty fields.
    FakeImage noDos(0, IMAGE_FILE_DLL, 1, 1, 1);
    reinterpret_cast<IMAGE_DOS_HEADER*>(noDos.bytes)->e_magic = 0;
    FakeImage noPe(0, IMAGE_FILE_DLL, 1, 1, 1);
    noPe.headers()->Signature = 0;
    FakeImage farHeader(0, IMAGE_FILE_DLL, 1, 1, 1);
    // This offset points 1 GiB past a block of 4096 bytes. Following it would read memory that is
    // not part of the image.
    reinterpret_cast<IMAGE_DOS_HEADER*>(farHeader.bytes)->e_lfanew = 0x40000000;

    for (uintptr_t base : {uintptr_t{0}, noDos.base(), noPe.base(), farHeader.base()}) {
        SCOPED_TRACE(base);
        SYSTEMTIME time{};
        // A marker year, to show that a refused call does not write to the output.
        time.wYear = 1234;
        EXPECT_FALSE(moduleBuildTime(base, time));
        EXPECT_EQ(time.wYear, 1234) << "left untouched";
        EXPECT_FALSE(isDllImage(base));
        EXPECT_EQ(moduleCodeSize(base), 0u);
        EXPECT_EQ(moduleDataSize(base), 0u);
        EXPECT_EQ(moduleBssSize(base), 0u);
    }
}

TEST(ModuleImage, RealModulesAreFoundFromTheirAddresses) {
    const auto exe = reinterpret_cast<uintptr_t>(::GetModuleHandleA(nullptr));
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    const void* kernelFunction = reinterpret_cast<const void*>(::GetProcAddress(kernel, "GetTickCount"));

    // moduleBaseOf is linked into the test program, so its own address belongs to the executable.
    // Built into a DLL, it would answer that DLL's base instead.
    EXPECT_EQ(moduleBaseOf(reinterpret_cast<const void*>(&moduleBaseOf)), exe);
    EXPECT_EQ(moduleBaseOf(kernelFunction), reinterpret_cast<uintptr_t>(kernel));
    EXPECT_EQ(moduleBaseOf(reinterpret_cast<const void*>(0x10)), 0u) << "an address in no allocation";
    EXPECT_FALSE(isDllImage(exe));
    EXPECT_TRUE(isDllImage(reinterpret_cast<uintptr_t>(kernel)));
    EXPECT_GT(moduleCodeSize(exe), 0u);
    SYSTEMTIME time{};
    EXPECT_TRUE(moduleBuildTime(exe, time));
    EXPECT_EQ(moduleHandle(nullptr), ::GetModuleHandleA(nullptr));

    char path[MAX_PATH];
    const uint32_t length = moduleFileName(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    // Ties the test to the program's file name, and the search is case-sensitive; renaming the
    // target means changing this text.
    EXPECT_NE(std::string(path, length).find("threading_tests.exe"), std::string::npos);
}

// ---- child processes -------------------------------------------------------------------------

TEST(LaunchProcess, AMissingProgramGivesFileNotFoundAsStatusAndLastError) {
    // An array and not a literal, because Windows process creation takes the command line as a
    // writable buffer.
    char commandLine[] = "sk_no_such_program_8f3a.exe";
    PROCESS_INFORMATION info{};
    ::SetLastError(0);
    // The status packs the Win32 error into a wider code: 0x8007 in the upper half marks a Win32
    // failure and the low half is 2, file not found. The thread's last error holds this packed
    // value too, not the bare 2.
    EXPECT_EQ(launchProcess(nullptr, commandLine, 0, nullptr, nullptr, info), code(0x80070002));
    EXPECT_EQ(::GetLastError(), 0x80070002u);
    EXPECT_EQ(info.hProcess, nullptr);
}

TEST(LaunchProcess, AStartedProgramAnswersSuccessAndRunsToItsExitCode) {
    char commandLine[] = "cmd.exe /c exit 7";
    PROCESS_INFORMATION info{};
    ::SetLastError(0);
    // On success the caller owns both handles in info, the process and its first thread, and the
    // test closes them at the end.
    ASSERT_EQ(launchProcess(nullptr, commandLine, 0, nullptr, nullptr, info), kSuccess);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kSuccess);
    ASSERT_NE(info.hProcess, nullptr);
    // The wait is limited, so a child that hangs fails the test instead of stopping the run. The
    // exit code can be read for certain only once the process has ended.
    ASSERT_EQ(::WaitForSingleObject(info.hProcess, testing::kHangLimitMs), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(::GetExitCodeProcess(info.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

TEST(LaunchProcess, ABadDirectoryIsReportedInTheSameShape) {
    char commandLine[] = "cmd.exe /c exit 0";
    PROCESS_INFORMATION info{};
    // The program exists, so the failure comes from the directory. The exact error is not pinned
    // down: the status must be a Win32 failure and equal the last error.
    const ErrorCode status =
        launchProcess(nullptr, commandLine, 0, nullptr, "Z:\\sk\\no\\such\\directory", info);
    EXPECT_TRUE(isFailure(status));
    EXPECT_EQ(facilityOf(status), kFacilityWin32);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), status);
}

// ---- wrappers ----------------------------------------------------------------------------------

TEST(ProcessServices, InterlockedOperationsAnswerNewOrPreviousValues) {
    // Increment and decrement answer the new value, the exchanges the one before. The value runs
    // 5, 6, 5, 9, 5, and the last compare-exchange makes it 1.
    volatile int32_t value = 5;
    EXPECT_EQ(interlockedIncrement(&value), 6);
    EXPECT_EQ(interlockedDecrement(&value), 5);
    EXPECT_EQ(interlockedExchange(&value, 9), 5);
    EXPECT_EQ(interlockedExchangeAdd(&value, -4), 9);
    EXPECT_EQ(value, 5);
    // The new value comes before the comparand: this stores 1 only if the value is 4.
    EXPECT_EQ(interlockedCompareExchange(&value, 1, 4), 5) << "no exchange when the comparand differs";
    EXPECT_EQ(value, 5);
    EXPECT_EQ(interlockedCompareExchange(&value, 1, 5), 5);
    EXPECT_EQ(value, 1);
}

TEST(ProcessServices, ThreadLocalSlotsHoldOneValuePerThread) {
    const uint32_t index = tlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 0;
    ASSERT_TRUE(tlsSet(index, &mine));
    // Starts as a non-null pointer, so a null afterwards proves that the other thread read its own
    // empty slot.
    void* seenElsewhere = &mine;
    {
        testing::TestThread other([&] { seenElsewhere = tlsGet(index); });
        ASSERT_TRUE(other.finishedWithin(testing::kHangLimitMs));
    }
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_EQ(tlsGet(index), &mine);
    EXPECT_TRUE(tlsFree(index));
}

TEST(ProcessServices, PrioritiesAreSetAndReadBack) {
    // Kept so that the thread, which goes on to run other tests, gets its old priority back.
    const int32_t before = threadPriority(currentThread());
    ASSERT_TRUE(setThreadPriority(currentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(threadPriority(currentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_TRUE(setThreadPriority(currentThread(), before));
    EXPECT_NE(priorityClass(currentProcess()), 0u);
    EXPECT_EQ(currentProcessId(), ::GetCurrentProcessId());
    EXPECT_EQ(currentThreadId(), ::GetCurrentThreadId());
}

}  // namespace
}  // namespace sk
