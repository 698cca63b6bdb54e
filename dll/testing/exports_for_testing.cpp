// The test module's extra exports: slotkeep_testing.dll is slotkeep.dll
// linked the same way (the whole framework, the same runtime) plus these,
// so the tests can prove what crosses the module boundary without the
// shipped DLL carrying entry points that only tests need.
#include "base/error_text.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/logger.h"
#include "framework/framework_context.h"
#include "threading/sync_handles.h"

#include <cstring>
#include <stdexcept>

extern "C" {

// Throws a C++ exception out of the DLL, for hosts to prove they catch it.
void sk_raiseForTesting(const char* message) {
    throw std::runtime_error(message != nullptr ? message : "");
}

// Calls back into the caller from inside the DLL, so that an exception the
// callback throws unwinds through a DLL frame; that frame's clean-up adds 1
// to *cleanedUp.
void sk_invokeForTesting(void (*callback)(void*), void* argument, int* cleanedUp) {
    struct CleanUp {
        int* counter;
        ~CleanUp() { ++*counter; }
    } cleanUp{cleanedUp};
    callback(argument);
}

// The handle table as a module sees it, for proving that two modules
// sharing a context share it: an event made here, set and waited on by
// whichever module the caller asks.
int32_t sk_createEventForTesting() { return sk::createEvent(/*manualReset=*/1, /*initiallySignalled=*/0); }
int32_t sk_releaseForTesting(int32_t handle) { return sk::releaseSync(handle, 1, nullptr); }
int32_t sk_waitForTesting(int32_t handle) { return sk::waitSync(handle, 0); }
// This module's own context and the one in use.
void* sk_moduleContextForTesting() { return &sk::moduleContext(); }
void* sk_currentContextForTesting() { return &sk::currentContext(); }
// The context flags word of this module's own context.
uint32_t sk_moduleFlagsForTesting() { return sk::moduleContext().flags; }
// Whether this module registered the process's crash handlers.
int sk_crashHandlersForTesting() { return sk::crashHandlersInstalled() ? 1 : 0; }
// The logger `index` this module's log calls reach.
void* sk_loggerForTesting(int32_t index) { return sk::loggerAt(index); }
// This module's localisedText(key, defaultText), cut to fit `buffer`
// (`size` bytes, terminator included); answers the text's full length.
int32_t sk_localisedTextForTesting(const char* key, const char* defaultText, char* buffer, int32_t size) {
    const sk::RefString text = sk::localisedText(key, defaultText);
    if (buffer != nullptr && size > 0) {
        const int32_t n = text.length() < size - 1 ? text.length() : size - 1;
        std::memcpy(buffer, text.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    return text.length();
}

}  // extern "C"
