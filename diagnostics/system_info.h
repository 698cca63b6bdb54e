// The description of the machine the process runs on, and its report.
//
// collectSystemInfo gathers, once at start-up, the processor (CPUID,
// description and measured clock rate), the processor counts, physical
// memory, monitors and mouse, the operating system's family, kind,
// version, edition and flags, and the computer and user names into one
// process-wide record that other parts read (systemInfo, and the wide-call
// flag that decides between the ANSI and wide window calls).
// writeSystemReport renders the record one line at a time, for the
// diagnostic log or standard output.
//
// Every text field has a fixed size and is always terminated; whatever the
// system answers (long names, unknown processors or systems) is cut to fit
// or named as unknown. Nothing here throws.
//
// Threads: collectSystemInfo runs during the single-threaded start-up. Two
// slow parts need not hold it up: the clock measurement (100 ms of sleep)
// runs on a thread of its own that collectSystemInfo starts; the display,
// mouse and user name (whose first calls load USER32, GDI32 and ADVAPI32)
// are collected at once only when USER32 is loaded already, otherwise at
// the record's first reading, on the reading thread. systemInfo and
// writeSystemReport complete the record before they read it, and
// finishSystemInfo ends the measurement before the module may go. The
// wide-call flag is known when collectSystemInfo returns. Afterwards the
// record is only read, from any thread.
#pragma once

#include "diagnostics/cpu_info.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace sk {

// systemFlags bits.
constexpr uint32_t kSystemWorkstation = 0x1;
constexpr uint32_t kSystemServer = 0x2;
constexpr uint32_t kSystemDomainController = 0x4;
constexpr uint32_t kSystemPersonal = 0x10;
constexpr uint32_t kSystemEnterprise = 0x20;
constexpr uint32_t kSystemDatacenter = 0x40;
constexpr uint32_t kSystemCleanBoot = 0x100;
constexpr uint32_t kSystemWideCalls = 0x1000;  // NT family: wide-character calls available

// OS kinds.
enum OsKind : int32_t {
    kOsUnknown = 0,
    kOsWin32s = 1,
    kOsWindows95 = 2,
    kOsWindows98 = 3,
    kOsWindowsMe = 4,
    kOsWindowsNt4 = 5,    // NT up to 4
    kOsWindows2000 = 6,   // 5.0
    kOsWorkstation = 7,   // 5.1 and later, workstation
    kOsServer = 8,        // 5.1 and later, server or domain controller
};

constexpr int32_t kOsNameSize = 64;
constexpr int32_t kComputerNameSize = 32;
constexpr int32_t kUserNameSize = 257;

// The operating system as classified from its version record.
struct OsDescription {
    int32_t family;           // the platform id: 0 Win32s, 1 Windows 95 family, 2 NT
    int32_t kind;             // an OsKind
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t servicePackMajor;
    uint32_t servicePackMinor;
    uint32_t flags;           // kSystem* bits from the version record
    char name[kOsNameSize];   // fixed name of the kind with its edition words
};

// The process-wide record; `size` is its size, 1704.
struct SystemInfo {
    int32_t size;
    int32_t processorCount;        // GetSystemInfo
    int32_t usableProcessorCount;  // bits set in the process affinity mask; 1 when unknown
    int32_t monitorCount;          // at least 1
    uint64_t physicalMemory;       // bytes
    uint8_t mousePresent;
    uint8_t wheelPresent;          // only with a mouse
    uint8_t reserved1[2];
    int32_t mouseButtons;          // only with a mouse, else 0
    OsDescription os;
    uint32_t systemFlags;          // os.flags plus kSystemCleanBoot
    char computerName[kComputerNameSize];
    char userName[kUserNameSize];
    uint8_t reserved2[3];
    uint8_t processorCollected;    // the processor part was not skipped
    uint8_t reserved3[3];
    CpuidRecord cpuid;
    ProcessorInfo processor;       // processor 0, the one described
    uint8_t reserved4[1160];
};
static_assert(sizeof(OsDescription) == 96, "OsDescription is eight numbers and the name");
static_assert(offsetof(SystemInfo, os) == 32 && offsetof(SystemInfo, computerName) == 132 &&
                  offsetof(SystemInfo, userName) == 164 && offsetof(SystemInfo, cpuid) == 428 &&
                  offsetof(SystemInfo, processor) == 504,
              "SystemInfo fields are in their fixed order");
static_assert(sizeof(SystemInfo) == 1704, "the record's size marker is 1704");

// Fills the process-wide record; the processor part (CPUID, description
// and the 100 ms clock measurement) is skipped when `skipProcessor` is set.
// With the processor, the clock measurement is started on a thread of its
// own (measured at once, on the calling thread, when no thread can be
// started); a measurement still running from an earlier call is ended
// first.
void collectSystemInfo(bool skipProcessor) noexcept;
// The record: all zero (size 0) until collectSystemInfo has run. Completes
// it first (the late part collected, the clock measurement waited for), so
// every field is known.
const SystemInfo& systemInfo() noexcept;
// Ends a clock measurement still running and releases its thread: before
// the module that started it may be unloaded (endFramework). A measurement
// not yet done is abandoned (the rate reads unknown) rather than waited
// out.
void finishSystemInfo() noexcept;
// True when wide-character window and message-box calls are to be used
// (kSystemWideCalls).
bool usesWideCalls() noexcept;

// Classifies a version record (GetVersionExA's). `extended` says whether
// the extended fields (service pack numbers, suite, product type) were
// read; they are used only for NT 5 and later.
void classifyOs(const OSVERSIONINFOEXA& version, bool extended, OsDescription& out) noexcept;

// Receives one report line (without line break) as a format and its
// arguments, with the caller's value.
using ReportLineFunction = void (*)(const char* format, va_list arguments, int32_t userValue);

// Renders the record, in this order: header; processor count; for
// processor 0 its title and section (type code, kind, vendor, family,
// architecture, model, stepping, generation, clock rates, features, caches);
// usable processors; physical memory in MB; monitors; mouse; OS name and
// version; service pack; domain controller; wide calls; computer name;
// user name. Without a function the lines go to standard output. Completes
// the record first, as systemInfo does.
void writeSystemReport(ReportLineFunction lineFunction, int32_t userValue) noexcept;

// Collects the record (processor included) when it has not been, then
// prints the report to standard output: what a host tool's "info" shows.
void printSystemReport() noexcept;

// The computer's and the user's name in buffer[0 .. size-1], cut to fit and
// always terminated. Answer the length written; 0 (and an empty buffer when
// size > 0) when the system gives no name or the buffer is null or size < 1.
int32_t computerName(char* buffer, int32_t size) noexcept;
int32_t userName(char* buffer, int32_t size) noexcept;

// The system calls the names and the version come from; tests replace them
// to feed long names or other systems. Null members keep the system's.
struct SystemInfoSources {
    BOOL (*computerName)(char* buffer, DWORD* size);  // GetComputerNameA's contract
    BOOL (*userName)(char* buffer, DWORD* size);      // GetUserNameA's contract
    BOOL (*version)(OSVERSIONINFOA* info);            // GetVersionExA's contract
};
// Answers the sources in use before.
SystemInfoSources setSystemInfoSourcesForTesting(SystemInfoSources sources) noexcept;

}  // namespace sk
