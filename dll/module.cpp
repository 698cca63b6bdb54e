// The DLL's load handler and its exported C entry points.
//
// The exports are plain C functions (cdecl) with undecorated names, listed
// in slotkeep.def; each forwards to the framework's C++ entry point of the
// same name. The C interface (sk_...) lives in store_api.cpp.
#include "base/error_text.h"
#include "catalogue/message_catalogue.h"
#include "core/plugin.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/logger.h"
#include "framework/framework_context.h"
#include "memory/allocator.h"

#include <windows.h>

namespace {

// This DLL, whose resources hold the message catalogue.
HMODULE g_module = nullptr;

// Only the context's owner installs its catalogue: the texts of a shared
// context are the owner's, whose module outlives the others'.
bool ownsContext() noexcept { return &sk::currentContext() == &sk::moduleContext(); }

// Installs the DLL's catalogue in the language set; on failure the
// built-in texts answer and the failure is logged and answered.
int32_t installOwnCatalogue() noexcept {
    try {
        sk::installModuleCatalogue(g_module);
        return 0;
    } catch (const sk::CodedException& error) {
        SK_LOG(0, sk::kLevelWarning, "the message catalogue was not installed (0x%08X): %s",
               static_cast<unsigned>(error.code()), error.detailText());
        return error.code();
    } catch (...) {
        return sk::kErrorGeneral;
    }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The loader lock is held here: nothing but turning off the per-thread
    // notifications, which the framework does not use.
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// ---- the framework ---------------------------------------------------------------

int32_t sk_startFramework(sk::FrameworkContext** shared, uint32_t versionLow, uint32_t versionHigh) {
    const int32_t status = sk::startFramework(shared, versionLow, versionHigh);
    // A catalogue that cannot be read leaves the built-in texts: the
    // framework still starts.
    // An adopter installs none: it reads the owner's (the reader is
    // connected as the module loads).
    if (status == 0 && ownsContext())
        installOwnCatalogue();
    return status;
}
int32_t sk_setCatalogueLanguage(uint16_t language) {
    sk::setCatalogueLanguage(language);
    const bool started = (sk::moduleContext().flags & sk::kContextStarted) != 0;
    return started && ownsContext() ? installOwnCatalogue() : 0;
}
const char* sk_errorText(int32_t code) { return sk::errorText(code); }
void sk_endFramework() { sk::endFramework(); }
uint32_t sk_mainThreadId() { return sk::mainThreadId(); }
void sk_addFolderReportReceiver(const char* folder) {
    static sk::FolderReportReceiver receiver(folder);
    // Registered once. The C call answers nothing, so a registration the
    // memory refused leaves the reports unwritten, as an unwritable folder does.
    static const bool registered = sk::addReportReceiver(&receiver);
    (void)registered;
}

// ---- memory ------------------------------------------------------------------

void* sk_allocate(uint32_t size, sk::Heap* heap, sk::AllocationTag* tag, int zeroFill) {
    return sk::allocate(size, heap, tag, zeroFill != 0);
}
void* sk_allocateZeroed(uint32_t size) { return sk::allocateZeroed(size); }
int sk_releaseBlock(void* block, int ignored, int doRelease) {
    return sk::releaseBlock(block, static_cast<uint8_t>(ignored), static_cast<uint8_t>(doRelease));
}
uint32_t sk_blockSize(const void* block) { return sk::blockSize(block); }
sk::AllocationTag* sk_lookupTag(const char* name, int templateMode) {
    return sk::lookupTag(name, static_cast<uint8_t>(templateMode));
}
const char* sk_tagName(const sk::AllocationTag* tag) { return tag != nullptr ? tag->tagName() : nullptr; }
void sk_initMemory(int32_t a, int32_t b, int flag) { sk::initMemory(a, b, static_cast<uint8_t>(flag)); }
void sk_shutdownMemory(int releaseDefault, int final) { sk::shutdownMemory(releaseDefault != 0, final != 0); }
int sk_isMemoryActive() { return sk::isMemoryActive(); }
int sk_isDllMode() { return sk::isDllMode(); }
void sk_setMemoryCallbacks(sk::ReportCallback report, int32_t userValue, sk::LowMemoryCallback lowMemory) {
    sk::setMemoryCallbacks(report, userValue, lowMemory);
}
void sk_getMemoryCallbacks(sk::ReportCallback* report, int32_t* userValue, sk::LowMemoryCallback* lowMemory) {
    sk::getMemoryCallbacks(report, userValue, lowMemory);
}
void sk_memoryReportText(const char* text) { sk::memoryReport("%s", text != nullptr ? text : ""); }
void sk_trimHeaps() { sk::trimHeaps(); }
int sk_checkBins(int32_t first, int32_t end) { return sk::checkBins(first, end); }
int32_t sk_currentBytes() { return sk::currentBytes(); }
int32_t sk_peakBytes() { return sk::peakBytes(); }

// ---- the plug-in -----------------------------------------------------------------

sk::PluginInterface* sk_createPlugin() { return sk::createPlugin(); }
void sk_destroyPlugin() { sk::destroyPlugin(); }
sk::PluginInterface* sk_getPlugin() { return sk::getPlugin(); }
sk::EntryStore* sk_getEntryStore() { return sk::getEntryStore(); }
host::HostClient* sk_getHostClient() {
    sk::Plugin* plugin = sk::getPlugin();
    return plugin != nullptr ? plugin->client() : nullptr;
}
void sk_updatePlugin() { sk::updatePlugin(); }
void sk_pluginNoOp() {}
uint8_t sk_setWaitForDebugger(uint8_t value) { return sk::setWaitForDebugger(value); }
int32_t sk_getHostValue() { return sk::getHostValue(); }
void sk_setHostValue(int32_t value) { sk::setHostValue(value); }
int32_t sk_groupCapacity(int32_t group) { return sk::groupCapacity(group); }
int32_t sk_groupOfId(uint32_t id) { return sk::groupOfId(id); }
int32_t sk_slotOfId(uint32_t id) { return sk::slotOfId(id); }
sk::ByteBuffer* sk_newByteBuffer(int32_t capacity) { return sk::newByteBuffer(capacity); }
void sk_deleteByteBuffer(sk::ByteBuffer* buffer) { sk::deleteByteBuffer(buffer); }

}  // extern "C"
