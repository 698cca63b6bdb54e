/*
 * Gathers facts about the machine and the operating system into one process-wide record and writes
 * them out as a text report. collectSystemInfo ends any earlier clock measurement, clears the
 * record and fills in what is quick to get. The clock rate may still be coming from a background
 * thread, and the USER32 metrics and user name may wait for the first reader. systemInfo and
 * writeSystemReport therefore go through completeRecord, which brings in both parts before the
 * record is read. finishSystemInfo ends the clock thread and closes its handles at shut-down.
 * Names and the version are asked for through a table of functions that tests can replace.
 */
#include "diagnostics/system_info.h"

#include "base/char_utils.h"
#include "memory/allocator.h"
#include "win/critical_section.h"
#include "win/win32_handles.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace sk {
namespace {

// A size of 0 means that nothing has been collected yet; completeRecord and printSystemReport test
// for it.
SystemInfo g_info{};

// The processor's clock is measured (100 ms of sleep) on a thread of its
// own while g_clockThread is set; g_clockDone is set once the rate is in
// g_info. Both change only in collectSystemInfo and finishSystemInfo
// (start-up and shut-down); waiting on the handle is safe from any thread.
// The thread calls nothing but KERNEL32: loading USER32 there while the
// starting thread sets up windows deadlocked the two in Wine's loader.
// Constant-initialised: start-up code may run before dynamic initialisers.
constinit ScopedHandle g_clockThread{nullptr};
// Starts true so that a reader does not wait on an empty handle when no measurement was ever
// started, as after a collection that skipped the processor.
std::atomic<bool> g_clockDone{true};
// Set by finishSystemInfo: a module that ends before the clock was
// measured does not wait out the sleep (the rate then reads unknown).
constinit ScopedHandle g_abandonClock{nullptr};

// Reads g_info.cpuid, so collectSystemInfo must have filled it before starting this thread. The
// release store comes after the rate is written: a reader that sees true in completeRecord also
// sees the rate, and one that sees false waits for the thread to end.
DWORD WINAPI measureClockInBackground(void*) {
    g_info.processor.clockRate = measureClockRate(g_info.cpuid, /*raiseProcessClass=*/false, g_abandonClock.get());
    g_clockDone.store(true, std::memory_order_release);
    return 0;
}

// The display and mouse metrics, the clean-boot flag and the user name:
// the first USER32 call loads USER32 and GDI32 (about 26 ms under Wine) and
// the first ADVAPI32 call ADVAPI32. Collected with the rest when USER32 is
// loaded already (as in any process with windows); otherwise at the first
// reading of the record or the report, on the reading thread, once.
CriticalSection g_latePartLock(0);  // guards the late part's collection
// True until collectSystemInfo finds USER32 not loaded, so a reading before any collection gathers
// nothing.
std::atomic<bool> g_latePartDone{true};

// Runs either inside collectSystemInfo, before g_latePartDone is set, or under g_latePartLock.
// Without a mouse, the wheel and button fields keep the zeros of the cleared record.
void collectLatePart(SystemInfo& info) noexcept {
    const int monitors = ::GetSystemMetrics(SM_CMONITORS);
    // GetSystemMetrics answers 0 when it fails; the count then reads as one monitor.
    info.monitorCount = monitors > 1 ? monitors : 1;
    info.mousePresent = ::GetSystemMetrics(SM_MOUSEPRESENT) != 0;
    if (info.mousePresent) {
        info.wheelPresent = ::GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0;
        info.mouseButtons = ::GetSystemMetrics(SM_CMOUSEBUTTONS);
    }
    // Both kinds of safe mode, without network (1) and with it (2), set the flag.
    if (::GetSystemMetrics(SM_CLEANBOOT) != 0)
        info.systemFlags |= kSystemCleanBoot;
    userName(info.userName, sizeof info.userName);
}

// The first test spares later readers the lock. The second is needed because a thread may have
// waited at the lock while another did the collecting; relaxed order is enough there, since the
// lock already orders the two.
void ensureLatePart() noexcept {
    if (g_latePartDone.load(std::memory_order_acquire))
        return;
    ScopedLock guard(g_latePartLock);
    if (g_latePartDone.load(std::memory_order_relaxed))
        return;
    collectLatePart(g_info);
    g_latePartDone.store(true, std::memory_order_release);
}

// The whole record: the late part collected, the clock measured.
void completeRecord() noexcept {
    // With nothing collected there is nothing to complete, and the record stays all zeros.
    if (g_info.size == 0)
        return;
    ensureLatePart();
    // The wait lasts at most as long as the measurement. It needs the handle open, and
    // finishSystemInfo closes it, so shut-down must not overlap with readers.
    if (!g_clockDone.load(std::memory_order_acquire))
        ::WaitForSingleObject(g_clockThread.get(), INFINITE);
}

// These wrappers have the ordinary calling convention that the table's function pointers use; the
// system calls themselves are WINAPI, which differs on 32-bit x86.
BOOL systemComputerName(char* buffer, DWORD* size) { return ::GetComputerNameA(buffer, size); }
BOOL systemUserName(char* buffer, DWORD* size) { return ::GetUserNameA(buffer, size); }
BOOL systemVersion(OSVERSIONINFOA* info) { return ::GetVersionExA(info); }

// Also supplies the replacement for each null entry given to setSystemInfoSourcesForTesting.
constexpr SystemInfoSources kSystemSources{&systemComputerName, &systemUserName, &systemVersion};
// Replaced only by tests, while nothing else reads it.
SystemInfoSources g_sources = kSystemSources;

constinit SiteTag g_nameTag("SystemInfo");

// Names no system gives: a longer answer is refused rather than trusted.
constexpr DWORD kLongestName = 65536;

// Asks `source` for a name with a 1024-byte stack buffer first and goes to the heap only when that
// is too short. The answer is the number of bytes copied, without the terminator; a failure gives
// 0 and an empty string.
int32_t readName(BOOL (*source)(char*, DWORD*), char* buffer, int32_t size) noexcept {
    if (buffer == nullptr || size < 1)
        return 0;
    // Done before anything can fail, so each later return of 0 leaves a valid empty string behind.
    buffer[0] = '\0';
    char local[1024];
    char* text = local;
    DWORD capacity = sizeof local;
    char* allocated = nullptr;
    // `n` goes in as the capacity and, when the buffer is too short, comes back as the size
    // needed.
    DWORD n = capacity;
    if (!source(local, &n)) {
        const DWORD error = ::GetLastError();
        // Name calls report a short buffer under differing codes; any other error means there is
        // no name to fetch.
        if (error != ERROR_BUFFER_OVERFLOW && error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA)
            return 0;
        // A needed size that the first buffer already had contradicts the error, so a second try
        // would be pointless.
        if (n <= capacity || n > kLongestName)
            return 0;
        // One spare byte leaves room for a terminator the reported size might not count: an answer
        // of 2000 allocates 2001.
        capacity = n + 1;
        allocated = static_cast<char*>(allocate(capacity, nullptr, g_nameTag.get(), true));
        n = capacity;
        // The second call can fail too, for instance if the name has changed meanwhile; the block
        // must be released on this path as well.
        if (!source(allocated, &n)) {
            releaseBlock(allocated);
            return 0;
        }
        text = allocated;
    }
    // Measured in the text and not taken from `n`, because GetUserNameA counts the terminator in
    // it and GetComputerNameA does not.
    const int32_t length = boundedLength(text, static_cast<int32_t>(capacity));
    // A name too long for the caller is cut: 20 characters into a 16-byte buffer copy 15 and
    // answer 15.
    const int32_t copied = length < size ? length : size - 1;
    std::memcpy(buffer, text, static_cast<size_t>(copied));
    buffer[copied] = '\0';
    // Not before the copy above, since `text` may point into this block.
    if (allocated != nullptr)
        releaseBlock(allocated);
    return copied;
}

// Indexed by OsDescription::kind, so the order must follow the kOs constants. Entry 0 is what
// classifyOs leaves for a version it does not recognise.
constexpr const char* kOsNames[] = {
    "unknown Windows version",
    "Win32s",
    "Windows 95",
    "Windows 98",
    "Windows Me",
    "Windows NT",
    "Windows 2000",
    "Windows",
    "Windows",
};

// Appends at the terminator and passes on only the room that is left. The words bring their own
// leading space.
void appendWord(char (&name)[kOsNameSize], const char* word) noexcept {
    const size_t used = std::strlen(name);
    formatText(name + used, static_cast<int32_t>(sizeof name - used), "%s", word);
}

// Each pass clears the lowest set bit, so the loop runs once per set bit: 1011 becomes 1010, 1000,
// then 0, giving 3.
int32_t popCount(uint32_t value) noexcept {
    int32_t count = 0;
    for (; value != 0; value &= value - 1)
        ++count;
    return count;
}

// ---- the report --------------------------------------------------------------------------

class Report {
public:
    // A null function selects standard output. `userValue` is passed back to the function and not
    // interpreted here.
    Report(ReportLineFunction function, int32_t userValue) : function_(function), userValue_(userValue) {}

    // The function receives the format and the unexpanded arguments, with no line end, so
    // formatting and ending the line are its job; standard output gets the newline here. The
    // attribute counts the hidden `this` as argument 1, hence 2 and 3.
    void line(const char* format, ...) __attribute__((format(gnu_printf, 2, 3))) {
        va_list arguments;
        va_start(arguments, format);
        if (function_ != nullptr) {
            function_(format, arguments, userValue_);
        } else {
            std::vprintf(format, arguments);
            std::putchar('\n');
        }
        va_end(arguments);
    }
    void empty() { line("%s", ""); }

private:
    ReportLineFunction function_;
    int32_t userValue_;
};

// Yes is said by leaving the negative word out.
const char* negative(bool yes) { return yes ? "" : "not "; }

// `rate` is in MHz, and 1000 is the last value shown that way: 1000 gives "1000 MHz", 2400 gives
// "2.40 GHz".
void clockText(int32_t rate, char (&text)[32]) {
    if (rate == 0)
        formatText(text, sizeof text, "%s", "unknown");
    else if (rate <= 1000)
        formatText(text, sizeof text, "%d MHz", rate);
    else
        formatText(text, sizeof text, "%.2f GHz", rate / 1000.0);
}

// The lowest byte of the type code holds two values: the vendor in the upper four bits, read here,
// and the kind in the lower four, read by kindName.
const char* vendorName(uint32_t vendorByte) {
    switch (vendorByte & 0xF0) {
        case kVendorIntel: return "Intel";
        case kVendorAmd: return "AMD";
        default: return "unknown vendor";
    }
}

const char* kindName(uint32_t vendorByte) {
    switch (vendorByte & 0x0F) {
        case 1: return "x86 processor";
        case 2: return "IA-64 processor running x86 code";
        default: return "unknown kind";
    }
}

// Family 0x0F is shared by two vendors' designs, so the family alone does not settle the name. An
// unmatched pair gives an empty string, and the report then shows just the label.
const char* architectureName(uint32_t familyByte, uint32_t vendorByte) {
    switch (familyByte) {
        case 0x05: return "P5 (586 class)";
        case 0x06: return "P6 (686 class)";
        case 0x0F:
            if ((vendorByte & 0xF0) == kVendorIntel)
                return "NetBurst";
            if ((vendorByte & 0xF0) == kVendorAmd)
                return "K8";
            return "";
        case 0x1F: return (vendorByte & 0xF0) == kVendorAmd ? "K10" : "";
        default: return "";
    }
}

struct FeatureLine {
    uint64_t bit;
    const char* name;
    int32_t cpuidWord;  // the record bit that splits a shared feature bit; -1 none
    int cpuidBit;
};
// 0x400 stands for SSE2 or SSE3; its two lines name which one the record has.
constexpr FeatureLine kFeatureLines[] = {
    {0x2, "Multiprocessor", -1, 0},
    {0x4, "CPUID", -1, 0},
    {0x8, "Time-stamp counter", -1, 0},
    {0x10, "Time-stamp counter readable", -1, 0},
    {0x20, "CMPXCHG8B", -1, 0},
    {0x40, "Conditional moves", -1, 0},
    {0x80, "FXSAVE/FXRSTOR", -1, 0},
    {0x100, "MMX", -1, 0},
    {0x200, "SSE", -1, 0},
    {0x400, "SSE2", kCpuidFeaturesEdx, 26},
    {0x400, "SSE3", kCpuidFeaturesEcx, 0},
    {0x800, "3DNow!", -1, 0},
    {0x1000, "3DNow! extensions", -1, 0},
    {0x2000, "MMX extensions", -1, 0},
    {0x4000, "Reserved feature 0x4000", -1, 0},
    {0x8000, "Hyper-threading", -1, 0},
};

// In the order of CacheLevel, because writeProcessor casts its loop index to that type.
constexpr const char* kCacheNames[4] = {"L1 instruction", "L1 data", "L2", "L3"};

void writeProcessor(Report& report, const SystemInfo& info) {
    const ProcessorInfo& p = info.processor;
    // The low half holds, from the top byte down, family, model, stepping and vendor/kind:
    // 0x06170A11 reads as family 6, model 0x17, stepping 0x0A and vendor byte 0x11. The high half
    // holds the extra byte and the flags.
    const auto low = static_cast<uint32_t>(p.typeCode);
    const auto high = static_cast<uint32_t>(p.typeCode >> 32);
    const uint32_t vendorByte = low & 0xFF;
    const uint32_t familyByte = low >> 24;

    report.line("  Type code: 0x%08X%08X", high, low);
    report.line("  Identification");
    report.line("    Kind: %s", kindName(vendorByte));
    report.line("  Vendor");
    report.line("    Vendor: %s", vendorName(vendorByte));
    report.line("    Extra byte: 0x%02X", high & 0xFF);
    // Up to 9, decimal and hexadecimal look the same; above that the prefix removes the doubt, so
    // 15 is shown as 0x0F.
    if (familyByte <= 9)
        report.line("    Family: %u", familyByte);
    else
        report.line("    Family: 0x%02X", familyByte);
    report.line("    Architecture: %s", architectureName(familyByte, vendorByte));
    report.line("    Model: 0x%02X", (low >> 16) & 0xFF);
    report.line("    Stepping: 0x%02X", (low >> 8) & 0xFF);
    report.line("  Generation");
    report.line("    Multiprocessor: %scapable", negative((high & kTypeFlagMultiprocessor) != 0));
    report.line("    Generation: %s", p.generationName != nullptr ? p.generationName : kUnknownGeneration);
    char rate[32];
    // One buffer serves both clocks, so this text must be written out before the next clockText
    // call replaces it.
    clockText(p.reserved, rate);
    report.line("    Rated clock: %s", rate);
    clockText(p.clockRate, rate);
    report.line("    Measured clock: %s", rate);
    report.empty();

    report.line("  Features: 0x%08X%08X", static_cast<uint32_t>(p.features >> 32),
                static_cast<uint32_t>(p.features));
    report.line("  Feature support");
    for (const FeatureLine& feature : kFeatureLines) {
        bool yes = (p.features & feature.bit) != 0;
        // For a shared bit the raw CPUID word decides as well: with 0x400 set, EDX bit 26 set and
        // ECX bit 0 clear, SSE2 is reported as supported and SSE3 as not. The test also keeps -1
        // from being used as an index.
        if (feature.cpuidWord >= 0)
            yes = yes &&
                  ((static_cast<uint32_t>(info.cpuid.words[feature.cpuidWord]) >> feature.cpuidBit) & 1u);
        report.line("    %s: %ssupported", feature.name, negative(yes));
    }
    report.empty();

    report.line("  Caches: 0x%08X%08X", static_cast<uint32_t>(p.caches >> 32),
                static_cast<uint32_t>(p.caches));
    report.line("  Cache details");
    for (int32_t level = 0; level < 4; ++level) {
        const CacheCodes codes = cacheCodes(p.caches, static_cast<CacheLevel>(level));
        // A size code of 0 leaves nothing for associativity and line size to describe, so only the
        // size text is shown.
        if (codes.size == 0)
            report.line("    %s: %s", kCacheNames[level], cacheSizeText(0));
        else
            report.line("    %s: %s, %s, %s", kCacheNames[level], cacheSizeText(codes.size),
                        cacheAssociativityText(codes.associativity), cacheLineText(codes.line));
    }
}

}  // namespace

// ---- classification ------------------------------------------------------------------------

void classifyOs(const OSVERSIONINFOEXA& version, bool extended, OsDescription& out) noexcept {
    // Whatever the cases below do not set stays 0: an unknown platform keeps kind 0, and a version
    // without the extended record has no service pack.
    std::memset(&out, 0, sizeof out);
    out.family = static_cast<int32_t>(version.dwPlatformId);
    out.major = version.dwMajorVersion;
    out.minor = version.dwMinorVersion;
    out.build = version.dwBuildNumber;
    switch (version.dwPlatformId) {
        case VER_PLATFORM_WIN32s: out.kind = kOsWin32s; break;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (version.dwMinorVersion == 0)
                out.kind = kOsWindows95;
            else if (version.dwMinorVersion == 10)
                out.kind = kOsWindows98;
            else if (version.dwMinorVersion == 90)
                out.kind = kOsWindowsMe;
            // This family keeps major and minor in the build number's high word.
            out.major = (version.dwBuildNumber >> 24) & 0xFF;
            // A build number of 0x040A08AE, for example, splits into major 4, minor 10 and build
            // 2222.
            out.minor = (version.dwBuildNumber >> 16) & 0xFF;
            out.build = version.dwBuildNumber & 0xFFFF;
            break;
        case VER_PLATFORM_WIN32_NT:
            // usesWideCalls answers from this flag once it has been copied into the record.
            out.flags |= kSystemWideCalls;
            // Leaves before the product type is looked at, so these versions get no edition flags
            // and no edition word in the name.
            if (version.dwMajorVersion <= 4) {
                out.kind = kOsWindowsNt4;
                break;
            }
            // 5.0 has a kind of its own; later versions are told apart by product type. Without
            // the extended record the type is not known, and the kind becomes kOsServer.
            if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0)
                out.kind = kOsWindows2000;
            else
                out.kind =
                    extended && version.wProductType == VER_NT_WORKSTATION ? kOsWorkstation : kOsServer;
            // The fields read below lie in the part of the record that only the extended query
            // fills.
            if (!extended)
                break;
            out.servicePackMajor = version.wServicePackMajor;
            out.servicePackMinor = version.wServicePackMinor;
            if (version.wProductType == VER_NT_WORKSTATION)
                out.flags |= kSystemWorkstation;
            else if (version.wProductType == VER_NT_DOMAIN_CONTROLLER)
                out.flags |= kSystemDomainController;
            else if (version.wProductType == VER_NT_SERVER)
                out.flags |= kSystemServer;
            // The suite mask can have several bits set at once, hence separate tests; the product
            // type above is a single value, hence the else chain.
            if (version.wSuiteMask & VER_SUITE_PERSONAL)
                out.flags |= kSystemPersonal;
            if (version.wSuiteMask & VER_SUITE_ENTERPRISE)
                out.flags |= kSystemEnterprise;
            if (version.wSuiteMask & VER_SUITE_DATACENTER)
                out.flags |= kSystemDatacenter;
            break;
        default: break;
    }

    // The name starts from the kind and grows by the edition words: Windows 2000 with the server
    // and enterprise flags becomes "Windows 2000 Advanced Server".
    formatText(out.name, sizeof out.name, "%s", kOsNames[out.kind]);
    if (out.family != VER_PLATFORM_WIN32_NT)
        return;
    // A domain controller has a flag of its own and gets no edition word; the report names it on a
    // separate line.
    if (out.flags & kSystemServer) {
        if (out.flags & kSystemEnterprise)
            appendWord(out.name, out.kind == kOsWindows2000 ? " Advanced" : " Enterprise");
        if (out.flags & kSystemDatacenter)
            appendWord(out.name, " Datacenter");
        appendWord(out.name, " Server");
    } else if (out.flags & kSystemWorkstation) {
        if (out.flags & kSystemPersonal)
            appendWord(out.name, " Home");
        else if (out.major > 4)
            appendWord(out.name, " Professional");
        else
            appendWord(out.name, " Workstation");
    }
}

// ---- collection -------------------------------------------------------------------------

void collectSystemInfo(bool skipProcessor) noexcept {
    // Must come first: a clock thread still running from an earlier collection would write its
    // rate into the record being cleared.
    finishSystemInfo();
    SystemInfo& info = g_info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof(SystemInfo);

    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    info.processorCount = static_cast<int32_t>(system.dwNumberOfProcessors);

    // Set even when the processor is skipped, so the name is never null in such a record.
    info.processor.generationName = kUnknownGeneration;
    if (!skipProcessor) {
        // The CPUID words come first because describeProcessor and later the clock measurement
        // work from them.
        collectCpuid(info.cpuid);
        describeProcessor(info.cpuid, info.processor);
        info.processorCollected = 1;
    }

    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    // One is the floor, kept when the call fails or gives an empty mask. A mask of 0x0F counts as
    // 4.
    info.usableProcessorCount = 1;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask)) {
        const int32_t usable = popCount(static_cast<uint32_t>(processMask));
        if (usable > 0)
            info.usableProcessorCount = usable;
    }

    // The extended call: the plain one stops at 4 GB (2 GB without the
    // large-address flag), which is far below what machines have.
    MEMORYSTATUSEX memory;
    // The call checks this size and fails if it is not set beforehand.
    memory.dwLength = sizeof memory;
    if (::GlobalMemoryStatusEx(&memory)) {
        info.physicalMemory = memory.ullTotalPhys;
    } else {
        MEMORYSTATUS plain;
        plain.dwLength = sizeof plain;
        ::GlobalMemoryStatus(&plain);
        info.physicalMemory = plain.dwTotalPhys;
    }

    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    // The basic size is asked for first, since old systems refuse the extended record; the larger
    // query follows only for NT 5 and later. If that one is refused, `extended` stays false and
    // classifyOs ignores the extra fields.
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156,
                  "the two version records the system knows");
    bool extended = false;
    if (g_sources.version(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5) {
            version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
            extended = g_sources.version(reinterpret_cast<OSVERSIONINFOA*>(&version)) != FALSE;
        }
    } else {
        std::memset(&version, 0, sizeof version);
        // The cleared value 0 would not do here, because it is VER_PLATFORM_WIN32s.
        version.dwPlatformId = 0xFFFFFFFF;  // nothing known: kind 0
    }
    classifyOs(version, extended, info.os);
    // Must precede collectLatePart, which adds the clean-boot flag to this field; a later
    // assignment would wipe it out.
    info.systemFlags = info.os.flags;
    computerName(info.computerName, sizeof info.computerName);

    // GetModuleHandleA only looks the module up and does not load it, so the test itself costs no
    // loading.
    const bool late = ::GetModuleHandleA("user32.dll") == nullptr;
    if (!late)
        collectLatePart(info);
    g_latePartDone.store(!late, std::memory_order_release);

    // The clock goes on beside start-up (measured at once, on this thread,
    // when no thread can be started).
    if (skipProcessor)
        return;
    // Cleared before the thread exists; a store after its start could overwrite the true that the
    // thread sets.
    g_clockDone.store(false, std::memory_order_relaxed);
    // Manual reset keeps the event signalled, so a thread that reaches its wait after SetEvent
    // still sees it.
    g_abandonClock.reset(::CreateEventA(nullptr, /*manualReset=*/TRUE, /*initialState=*/FALSE, nullptr));
    if (g_abandonClock.valid())
        g_clockThread.reset(::CreateThread(nullptr, 0, &measureClockInBackground, nullptr, 0, nullptr));
    // True when either the event or the thread could not be created. The caller then bears the
    // measuring time itself.
    if (!g_clockThread.valid()) {
        info.processor.clockRate = measureClockRate(info.cpuid);
        g_clockDone.store(true, std::memory_order_release);
    }
}

// The first call may block while the clock is measured and may load USER32. The reference is to
// the shared record, which the next collectSystemInfo clears.
const SystemInfo& systemInfo() noexcept {
    completeRecord();
    return g_info;
}

// Signals, waits, then closes: the thread uses the event until it ends, so the event is closed
// last. Calling this again, or with no thread running, does no harm.
void finishSystemInfo() noexcept {
    if (g_clockThread.valid()) {
        ::SetEvent(g_abandonClock.get());
        ::WaitForSingleObject(g_clockThread.get(), INFINITE);
        g_clockThread.reset();
    }
    // Keeps later readers from waiting on the handle just closed.
    g_clockDone.store(true, std::memory_order_release);
    g_abandonClock.reset();
}

// Reads the flag without completeRecord, so it neither waits for the clock nor loads USER32.
// Before the first collection the answer is false.
bool usesWideCalls() noexcept { return (g_info.systemFlags & kSystemWideCalls) != 0; }

// ---- the report ---------------------------------------------------------------------------

void writeSystemReport(ReportLineFunction lineFunction, int32_t userValue) noexcept {
    completeRecord();
    const SystemInfo& info = g_info;
    Report report(lineFunction, userValue);

    report.line("System information");
    report.line("Processors: %d", info.processorCount);
    report.empty();
    if (info.processorCollected) {
        report.line("Processor 0");
        writeProcessor(report, info);
    } else {
        report.line("Processor 0: not examined");
    }
    report.empty();

    report.line("Usable processors: %d", info.usableProcessorCount);
    // Adding half a megabyte rounds to the nearest one: 1572864 bytes (1.5 MB) become 2.
    const uint64_t megabytes = (info.physicalMemory + (1u << 19)) >> 20;
    report.line("Physical memory: %u MB", static_cast<uint32_t>(megabytes));
    report.line("Monitors: %d", info.monitorCount);
    report.line("Mouse: %spresent", negative(info.mousePresent != 0));
    if (info.mousePresent) {
        report.line("  Wheel: %spresent", negative(info.wheelPresent != 0));
        report.line("  Buttons: %d", info.mouseButtons);
    }
    report.empty();

    report.line("Operating system: %s %u.%u build %u", info.os.name, info.os.major, info.os.minor,
                info.os.build);
    // The minor number is shown only when there is one: "6.1", but plain "6" for 6.0.
    if (info.os.servicePackMinor != 0)
        report.line("Service pack: %u.%u", info.os.servicePackMajor, info.os.servicePackMinor);
    else
        report.line("Service pack: %u", info.os.servicePackMajor);
    if (info.systemFlags & kSystemDomainController)
        report.line("Domain controller");
    report.line("Wide-character calls: %sused", negative((info.systemFlags & kSystemWideCalls) != 0));
    report.line("Computer name: %s", info.computerName);
    report.line("User name: %s", info.userName);
}

void printSystemReport() noexcept {
    // Collects only when no record exists yet; an existing one is printed as it is.
    if (g_info.size == 0)
        collectSystemInfo(false);
    // The null function sends the lines to standard output, which is flushed afterwards so that
    // they appear at once.
    writeSystemReport(nullptr, 0);
    std::fflush(stdout);
}

// ---- names ----------------------------------------------------------------------------------

int32_t computerName(char* buffer, int32_t size) noexcept {
    return readName(g_sources.computerName, buffer, size);
}

int32_t userName(char* buffer, int32_t size) noexcept { return readName(g_sources.userName, buffer, size); }

// A null entry brings back the system's own function, and passing the returned table in again
// undoes the change. A record already collected is not refreshed: new computer name and version
// functions take effect at the next collectSystemInfo.
SystemInfoSources setSystemInfoSourcesForTesting(SystemInfoSources sources) noexcept {
    const SystemInfoSources previous = g_sources;
    g_sources.computerName =
        sources.computerName != nullptr ? sources.computerName : kSystemSources.computerName;
    g_sources.userName = sources.userName != nullptr ? sources.userName : kSystemSources.userName;
    g_sources.version = sources.version != nullptr ? sources.version : kSystemSources.version;
    return previous;
}

}  // namespace sk
