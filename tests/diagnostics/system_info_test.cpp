// The system information record and its report: operating-system
// classification over a table of systems, the values collected under Wine
// against the system's own answers, the report's content and order, and
// names longer than their buffers.
#include "diagnostics/system_info.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

// ---- classification ------------------------------------------------------------------------

OSVERSIONINFOEXA versionRecord(DWORD platform, DWORD major, DWORD minor, DWORD build, BYTE product = 0,
                               WORD suite = 0, WORD spMajor = 0, WORD spMinor = 0) {
    // Value-initialised, so a field without a parameter, such as the service pack text, stays
    // zero. The defaults suit the short record, which has no product type, suite or numeric
    // service pack.
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    v.wProductType = product;
    v.wSuiteMask = suite;
    v.wServicePackMajor = spMajor;
    v.wServicePackMinor = spMinor;
    return v;
}

// Each row goes through classifyOs alone, so the outcome does not depend on the machine. With
// extended false the product type, suite and service pack must be ignored: the 6.2 row passes a
// workstation with service pack 2, yet expects kOsServer, flags 0x1000, service pack 0 and the
// bare name.
TEST(ClassifyOs, EachSystemGetsItsKindFlagsAndName) {
    struct Case {
        OSVERSIONINFOEXA v;
        bool extended;
        int32_t kind;
        uint32_t flags;
        uint32_t major, minor, build, spMajor;
        const char* name;
    };
    constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
    constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;
    // On the 9x platform the high word of the build repeats the version and must be masked off:
    // 0x040A07CE holds 0x040A for 4.10 and 0x07CE, which is 1998. The NT flags add up from 0x1000
    // for the platform, 0x1, 0x2 or 0x4 for workstation, server or domain controller, and 0x10,
    // 0x20 or 0x40 for the personal, enterprise or datacenter suite, so an enterprise server gives
    // 0x1022.
    const Case cases[] = {
        {versionRecord(VER_PLATFORM_WIN32s, 3, 10, 0), false, kOsWin32s, 0, 3, 10, 0, 0, "Win32s"},
        {versionRecord(k9x, 4, 0, 0x04000395), false, kOsWindows95, 0, 4, 0, 917, 0, "Windows 95"},
        {versionRecord(k9x, 4, 10, 0x040A07CE), false, kOsWindows98, 0, 4, 10, 1998, 0, "Windows 98"},
        {versionRecord(k9x, 4, 90, 0x045A0BB8), false, kOsWindowsMe, 0, 4, 90, 3000, 0, "Windows Me"},
        {versionRecord(kNt, 4, 0, 1381), false, kOsWindowsNt4, 0x1000, 4, 0, 1381, 0, "Windows NT"},
        {versionRecord(kNt, 5, 0, 2195, VER_NT_WORKSTATION, 0, 4), true, kOsWindows2000, 0x1001, 5, 0, 2195,
         4, "Windows 2000 Professional"},
        {versionRecord(kNt, 5, 0, 2195, VER_NT_SERVER, VER_SUITE_ENTERPRISE), true, kOsWindows2000, 0x1022, 5,
         0, 2195, 0, "Windows 2000 Advanced Server"},
        {versionRecord(kNt, 5, 1, 2600, VER_NT_WORKSTATION, VER_SUITE_PERSONAL, 3), true, kOsWorkstation,
         0x1011, 5, 1, 2600, 3, "Windows Home"},
        {versionRecord(kNt, 6, 1, 7601, VER_NT_WORKSTATION, 0, 1), true, kOsWorkstation, 0x1001, 6, 1, 7601,
         1, "Windows Professional"},
        {versionRecord(kNt, 6, 1, 7601, VER_NT_SERVER, VER_SUITE_ENTERPRISE), true, kOsServer, 0x1022, 6, 1,
         7601, 0, "Windows Enterprise Server"},
        {versionRecord(kNt, 6, 3, 9600, VER_NT_SERVER, VER_SUITE_DATACENTER), true, kOsServer, 0x1042, 6, 3,
         9600, 0, "Windows Datacenter Server"},
        {versionRecord(kNt, 10, 0, 17763, VER_NT_DOMAIN_CONTROLLER), true, kOsServer, 0x1004, 10, 0, 17763, 0,
         "Windows"},
        {versionRecord(kNt, 6, 2, 9200, VER_NT_WORKSTATION, 0, 2), false, kOsServer, 0x1000, 6, 2, 9200, 0,
         "Windows"},
        {versionRecord(7, 1, 0, 0), false, kOsUnknown, 0, 1, 0, 0, 0, "unknown Windows version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsDescription os{};
        classifyOs(c.v, c.extended, os);
        EXPECT_EQ(os.family, static_cast<int32_t>(c.v.dwPlatformId));
        EXPECT_EQ(os.kind, c.kind);
        EXPECT_EQ(os.flags, c.flags);
        EXPECT_EQ(os.major, c.major);
        EXPECT_EQ(os.minor, c.minor);
        EXPECT_EQ(os.build, c.build);
        EXPECT_EQ(os.servicePackMajor, c.spMajor);
        EXPECT_STREQ(os.name, c.name);
    }
}

// ---- collecting under Wine -------------------------------------------------------------------------

struct Lines {
    std::vector<std::string> all;

    // Receives one report line as a format and its arguments. The Lines object arrives as a 32-bit
    // integer, so the cast back gives the right object only where a pointer fits in 32 bits. A
    // line of 1024 characters or more is cut to 1023, which would make a whole-line comparison
    // fail.
    static void collect(const char* format, va_list arguments, int32_t userValue) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, arguments);
        reinterpret_cast<Lines*>(static_cast<intptr_t>(userValue))->all.push_back(text);
    }
    // Index of the first line starting with `prefix` at or after `from`; -1 when none.
    int find(const std::string& prefix, int from = 0) const {
        for (int i = from; i < static_cast<int>(all.size()); ++i)
            if (all[i].compare(0, prefix.size(), prefix) == 0)
                return i;
        return -1;
    }
    // Compares whole lines, unlike find, so extra text after the expected words counts as a
    // mismatch.
    bool has(const std::string& line) const {
        for (const std::string& l : all)
            if (l == line)
                return true;
        return false;
    }
};

// Hands writeSystemReport the address of a local, so collect has to be called before that function
// returns.
Lines report() {
    Lines lines;
    writeSystemReport(&Lines::collect, static_cast<int32_t>(reinterpret_cast<intptr_t>(&lines)));
    return lines;
}

std::string systemUserName() {
    char name[300];
    DWORD size = sizeof name;
    return ::GetUserNameA(name, &size) ? name : "";
}

// The vendor the collected record names (its decoding is table-tested with
// the CPUID records).
std::string processorVendor() {
    // Takes its own CPUID reading. The three texts have to match the report's spelling exactly, as
    // has compares whole lines.
    CpuidRecord record;
    collectCpuid(record);
    return record.words[kCpuidVendor] == kVendorIntel ? "Intel"
           : record.words[kCpuidVendor] == kVendorAmd ? "AMD"
                                                      : "unknown vendor";
}

class CollectedInfo : public ::testing::Test {
protected:
    // One collection serves the whole suite, whose tests just read it. The argument false has the
    // processor examined; after true, as the OtherSystems tests show, the report says "not
    // examined".
    static void SetUpTestSuite() { collectSystemInfo(false); }
};

TEST_F(CollectedInfo, ValuesAgreeWithTheSystemsOwnAnswers) {
    const SystemInfo& info = systemInfo();
    EXPECT_EQ(info.size, 1704);
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    EXPECT_EQ(info.processorCount, static_cast<int32_t>(system.dwNumberOfProcessors));
    EXPECT_GE(info.usableProcessorCount, 1);
    EXPECT_LE(info.usableProcessorCount, 32);

    MEMORYSTATUSEX memory;
    // The call fails unless dwLength is set beforehand.
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
    EXPECT_EQ(info.physicalMemory, memory.ullTotalPhys) << "not capped at 4 GB";
    EXPECT_GE(info.monitorCount, 1);

    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(::GetVersionExA(&version));
    EXPECT_EQ(info.os.major, version.dwMajorVersion);
    EXPECT_EQ(info.os.minor, version.dwMinorVersion);
    EXPECT_EQ(info.os.build, version.dwBuildNumber);
    EXPECT_EQ(info.os.family, VER_PLATFORM_WIN32_NT);
    EXPECT_NE(info.systemFlags & kSystemWideCalls, 0u);
    EXPECT_TRUE(usesWideCalls());

    EXPECT_EQ(std::string(info.userName), systemUserName());
    char computer[64];
    DWORD size = sizeof computer;
    ASSERT_TRUE(::GetComputerNameA(computer, &size));
    EXPECT_EQ(std::string(info.computerName), computer);

    EXPECT_EQ(info.processorCollected, 1);
    EXPECT_NE(info.processor.generationName, nullptr);
    // Both sides are truth values: a rate above zero is expected exactly when the processor has a
    // time stamp counter, so the test also holds on one without it.
    EXPECT_EQ(info.processor.clockRate > 0, (info.processor.features & kFeatureTimeStamp) != 0);
}

// The clock's 100 ms run beside start-up: a report written straight after
// the collection waits for them and shows the measured clock and the user,
// as one written later does.
TEST(SystemInfoInBackground, AReportWrittenAtOnceShowsTheMeasuredClockAndTheUser) {
    collectSystemInfo(false);
    const Lines lines = report();
    const int measured = lines.find("    Measured clock: ");
    ASSERT_GE(measured, 0);
    const bool timeStamp = (systemInfo().processor.features & kFeatureTimeStamp) != 0;
    EXPECT_EQ(lines.all[measured] != "    Measured clock: unknown", timeStamp) << lines.all[measured];
    EXPECT_TRUE(lines.has("User name: " + systemUserName()));
}

// Ending before the clock was measured does not wait out its sleep, and
// leaves every other field in the record.
TEST(SystemInfoInBackground, FinishingEarlyKeepsTheRecordWhole) {
    collectSystemInfo(false);
    // The measurement may still be under way here; the checks below leave out the clock rate,
    // since it may not have been taken.
    finishSystemInfo();
    const SystemInfo& info = systemInfo();
    EXPECT_EQ(std::string(info.userName), systemUserName());
    EXPECT_EQ(info.processorCollected, 1);
    // A second end, and a collection after it, find nothing left running.
    finishSystemInfo();
    collectSystemInfo(false);
    // No wait stands between the collection and this read, so the measurement has to be complete
    // by the time systemInfo gives out the record.
    EXPECT_EQ(systemInfo().processor.clockRate > 0, (systemInfo().processor.features & kFeatureTimeStamp) != 0);
}

TEST_F(CollectedInfo, TheReportNamesProcessorMemorySystemAndUserInItsOrder) {
    const SystemInfo& info = systemInfo();
    const Lines lines = report();
    ASSERT_FALSE(lines.all.empty());
    EXPECT_EQ(lines.all[0], "System information");

    EXPECT_TRUE(lines.has("    Vendor: " + processorVendor()));
    MEMORYSTATUSEX memory;
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
    // Rounds to the nearest megabyte by adding half of one before the division: 2047 MB and 600 KB
    // becomes 2048 MB and 88 KB, hence 2048.
    const unsigned long long megabytes = (memory.ullTotalPhys + 512 * 1024) / (1024 * 1024);
    EXPECT_TRUE(lines.has("Physical memory: " + std::to_string(megabytes) + " MB"));
    char os[128];
    std::snprintf(os, sizeof os, "Operating system: %s %u.%u build %u", info.os.name, info.os.major,
                  info.os.minor, info.os.build);
    EXPECT_TRUE(lines.has(os)) << os;
    EXPECT_NE(std::string(os).find("Windows"), std::string::npos);
    EXPECT_TRUE(lines.has("User name: " + systemUserName()));
    EXPECT_TRUE(lines.has("Wide-character calls: used"));

    // The groups come in their fixed order.
    const char* const order[] = {
        "Processors: ",
        "Processor 0",
        "  Type code: 0x",
        "    Kind: ",
        "    Vendor: ",
        "    Family: ",
        "    Architecture: ",
        "    Model: 0x",
        "    Stepping: 0x",
        "    Generation: ",
        "    Rated clock: unknown",
        "    Measured clock: ",
        "  Features: 0x",
        "    Multiprocessor: ",
        "    SSE2: ",
        "    SSE3: ",
        "    Hyper-threading: ",
        "  Caches: 0x",
        "    L1 instruction: ",
        "    L1 data: ",
        "    L2: ",
        "    L3: ",
        "Usable processors: ",
        "Physical memory: ",
        "Monitors: ",
        "Mouse: ",
        "Operating system: ",
        "Service pack: ",
        "Wide-character calls: ",
        "Computer name: ",
        "User name: ",
    };
    // Each search starts one line after the last match, so a match at index 5 lets the next prefix
    // match from 6 on. A missing prefix leaves the start where it was, and the prefixes after it
    // are still checked.
    int at = 0;
    for (const char* prefix : order) {
        const int found = lines.find(prefix, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << prefix;
        if (found >= 0)
            at = found + 1;
    }
    EXPECT_EQ(lines.find("Domain controller"), -1) << "only when flagged";
}

TEST_F(CollectedInfo, FeatureLinesSayYesByLeavingTheNegativeWordOut) {
    const Lines lines = report();
    EXPECT_TRUE(lines.has("    CPUID: supported"));
    EXPECT_TRUE(lines.has("    Reserved feature 0x4000: not supported"));
    // Bit 0 of this CPUID word is SSE3; the expected line is built from the raw word, not from the
    // decoded feature flags.
    const bool sse3 = (systemInfo().cpuid.words[kCpuidFeaturesEcx] & 1) != 0;
    EXPECT_TRUE(lines.has(std::string("    SSE3: ") + (sse3 ? "" : "not ") + "supported"));
}

// ---- other systems and long names -------------------------------------------------------------

uint32_t g_nameLength = 0;
// The name sources are plain function pointers with no argument for test data, so longName takes
// the length and character of its answer from these globals.
char g_nameChar = 'n';

// Behaves like GetComputerNameA: without room for the name and its terminator, the caller gets
// nothing but the needed size. For a 40-character name and a size of 8 the call fails, sets the
// size to 41 and leaves the buffer alone; on success the size is the length without the
// terminator.
BOOL longName(char* buffer, DWORD* size) {
    if (*size < g_nameLength + 1) {
        *size = g_nameLength + 1;
        ::SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memset(buffer, g_nameChar, g_nameLength);
    buffer[g_nameLength] = '\0';
    *size = g_nameLength;
    return TRUE;
}

// Fails without touching the buffer or the size, so a caller that reads the buffer regardless
// finds whatever was there before.
BOOL noName(char*, DWORD*) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Fills the short record and refuses the extended one, so the collection has to ask with the
// smaller size to learn the version. The build 0x040A08AE carries 4.10 in its high word and
// 0x08AE, which is 2222, in its low word.
BOOL windows98(OSVERSIONINFOA* info) {
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;  // the 95 family knows only the short record
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 0x040A08AE;
    return TRUE;
}

BOOL noVersion(OSVERSIONINFOA*) { return FALSE; }

class OtherSystems : public ::testing::Test {
protected:
    // The record outlives the test. The sources are cleared first, as a collection made before
    // that would take the replaced answers again. The record left behind has no examined
    // processor, so a suite that needs one collects again with false, as CollectedInfo does.
    void TearDown() override {
        setSystemInfoSourcesForTesting({});
        collectSystemInfo(true);
    }
};

TEST_F(OtherSystems, NamesAreCutToTheirBuffersWhateverTheSystemAnswers) {
    const uint32_t lengths[] = {5, 31, 32, 300, 5000};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        g_nameLength = length;
        setSystemInfoSourcesForTesting({&longName, &longName, nullptr});
        collectSystemInfo(true);
        const SystemInfo& info = systemInfo();
        const size_t computer = std::min<size_t>(length, kComputerNameSize - 1);
        const size_t user = std::min<size_t>(length, kUserNameSize - 1);
        // Bounded by the field's size: a field without a terminator gives the full size, one more
        // than the largest length expected, and fails instead of reading on.
        EXPECT_EQ(::strnlen(info.computerName, sizeof info.computerName), computer);
        EXPECT_EQ(::strnlen(info.userName, sizeof info.userName), user);
        const Lines lines = report();
        EXPECT_TRUE(lines.has("Computer name: " + std::string(computer, g_nameChar)));
        EXPECT_TRUE(lines.has("User name: " + std::string(user, g_nameChar)));
    }
}

TEST_F(OtherSystems, NameWrappersStayInsideTheBufferGiven) {
    g_nameLength = 40;
    setSystemInfoSourcesForTesting({&longName, &longName, nullptr});
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // The name needs 41 bytes and 8 are offered: 7 characters and a terminator fit, and the result
    // counts the characters without the terminator.
    EXPECT_EQ(computerName(buffer, 8), 7);
    EXPECT_STREQ(buffer, "nnnnnnn");
    // The first byte past the size given must keep its fill.
    EXPECT_EQ(buffer[8], 'x');
    EXPECT_EQ(userName(buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    // A null buffer or a size of zero leaves no place even for a terminator, so the answer is 0.
    EXPECT_EQ(userName(nullptr, 16), 0);
    EXPECT_EQ(userName(buffer, 0), 0);

    setSystemInfoSourcesForTesting({&noName, &noName, nullptr});
    // The fill makes sure the empty string seen afterwards was written by computerName, as noName
    // leaves the buffer alone.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(computerName(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    collectSystemInfo(true);
    EXPECT_TRUE(report().has("User name: "));
}

TEST_F(OtherSystems, AnOlderSystemIsReportedWithoutWideCalls) {
    setSystemInfoSourcesForTesting({nullptr, nullptr, &windows98});
    collectSystemInfo(true);
    EXPECT_EQ(systemInfo().os.kind, kOsWindows98);
    EXPECT_FALSE(usesWideCalls());
    const Lines lines = report();
    EXPECT_TRUE(lines.has("Operating system: Windows 98 4.10 build 2222"));
    EXPECT_TRUE(lines.has("Wide-character calls: not used"));
    EXPECT_TRUE(lines.has("Processor 0: not examined"));
    EXPECT_EQ(lines.find("  Type code"), -1);

    setSystemInfoSourcesForTesting({nullptr, nullptr, &noVersion});
    collectSystemInfo(true);
    EXPECT_EQ(systemInfo().os.kind, kOsUnknown);
    EXPECT_TRUE(report().has("Operating system: unknown Windows version 0.0 build 0"));
}

TEST_F(OtherSystems, AnUnknownProcessorReportsItsPartsAsUnknown) {
    collectSystemInfo(true);
    // What the record would hold for a processor of another vendor.
    SystemInfo& info = const_cast<SystemInfo&>(systemInfo());
    // Filled in by hand, since the replaceable sources cover the names and the version but not the
    // processor. The flag makes the report write the details instead of "not examined".
    info.processorCollected = 1;
    info.cpuid = CpuidRecord{};
    info.cpuid.words[kCpuidPresent] = 1;
    info.cpuid.words[kCpuidSignature] = 0x00000F00 | 0x0FF00000;  // family 0xF + 0xFF
    // The decoded fields have to be derived again once the raw words change. The vendor and
    // feature words are zero here, so no known vendor matches and no time stamp counter is
    // claimed.
    describeProcessor(info.cpuid, info.processor);
    const Lines lines = report();
    EXPECT_TRUE(lines.has("    Vendor: unknown vendor"));
    EXPECT_TRUE(lines.has("    Generation: unknown generation"));
    // The base family 0xF plus the extended 0xFF is 0x10E, more than a byte holds, and the line is
    // expected to show 0xFF.
    EXPECT_TRUE(lines.has("    Family: 0xFF"));
    EXPECT_TRUE(lines.has("    Architecture: "));
    EXPECT_TRUE(lines.has("    Measured clock: unknown"));
    EXPECT_TRUE(lines.has("    L2: not present"));
}

}  // namespace
}  // namespace sk
