// What the crash handling's files share: the symbol engine's lock (stack
// traces and dumps both use DbgHelp) and the dump a report hands over when
// the log could take no memory. For diagnostics/ alone.
#pragma once

#include "diagnostics/diagnostic_log.h"
#include "win/critical_section.h"

#include <windows.h>

#include <cstdint>

namespace sk {

namespace crash_parts {

// DbgHelp is single-threaded: every use of it goes through this lock.
inline CRITICAL_SECTION& symbolLock() {
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION section;
        ::InitializeCriticalSection(&section);
        return section;
    }();
    return lock;
}

// Taken only once the diagnostic log's locks are enabled (framework
// start-up): before that the process is single-threaded, and a lock could
// only be left held by a thread that died in it.
inline CRITICAL_SECTION* symbolLockWhenReady() noexcept {
    return diagnosticLog().lockReady != 0 ? &symbolLock() : nullptr;
}

// A dump kept while the log may take no memory (the Allocator is
// exhausted): its bytes from the system's pages, handed to the receivers
// after the log's attachments by reportFault.
struct HeldDump {
    char name[kAttachmentNameSize];
    uint8_t* bytes;
    DWORD size;
};
extern HeldDump g_heldDump;

}  // namespace crash_parts

}  // namespace sk
