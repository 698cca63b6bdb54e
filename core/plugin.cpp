#include "core/plugin.h"

#include "diagnostics/log_sinks.h"
#include "diagnostics/logger.h"
#include "memory/allocator.h"

#include <windows.h>

#include <new>
#include <utility>

namespace sk {

struct PluginLayout {
    static_assert(offsetof(Plugin, hostWideText_) == 4 && offsetof(Plugin, hostText1_) == 8 &&
                      offsetof(Plugin, hostText2_) == 12 && offsetof(Plugin, store_) == 16 &&
                      offsetof(Plugin, client_) == 20 && sizeof(Plugin) == 24,
                  "Plugin fields follow the virtual table in the shared order");
};

namespace {

// Where the start-up message says it was logged from.
constexpr int32_t kStartupLogLine = 86;

Plugin* g_plugin = nullptr;
uint8_t g_waitForDebugger = 0;
// The sink start-up gave logger 0. It stays attached when the plug-in goes;
// a plug-in made again after it must not add a second one (every line
// would be written once more per start).
LogSink* g_debuggerSink = nullptr;
// The console sink a host asked for (setConsoleLog); null while none is.
LogSink* g_consoleSink = nullptr;
int32_t g_hostValue = kInitialHostValue;

AllocationTag* pluginTag() noexcept {
    static SiteTag tag("Plugin");
    return tag.get();
}

// Adds the start-up sink kept in `slot` unless the logger still holds it.
template <typename Make>
void attachOnce(Logger& logger, LogSink*& slot, Make make) {
    if (holdsSink(logger, slot))
        return;
    slot = make();
    if (!addSink(logger, slot))
        slot = nullptr;
}

}  // namespace

void* Plugin::operator new(size_t size) { return allocate(static_cast<uint32_t>(size), nullptr, pluginTag(), true); }

void Plugin::operator delete(void* block) noexcept { releaseBlock(block); }

Plugin::~Plugin() = default;

void Plugin::setHostInfo(int32_t, const char* text1, const wchar_t* wideText, const char* text2) {
    // Copied before the old copies go: a host may pass back our own texts.
    OwnedText<char> copy1 = ownedCopy(text1, pluginTag());
    OwnedText<char> copy2 = ownedCopy(text2, pluginTag());
    OwnedText<wchar_t> wideCopy = ownedCopy(wideText, pluginTag());
    hostText1_ = std::move(copy1);
    hostText2_ = std::move(copy2);
    hostWideText_ = std::move(wideCopy);
}

uint8_t Plugin::initialise(int32_t) {
    // Initialised already: a second client or store would orphan the first.
    if (store_)
        return 1;
    Logger& logger = *loggerAt(0);
    logger.threshold = kLevelInfo;
    // Once per process while it stays attached: a host that retries after
    // a refusal, or makes the plug-in again, must not get every log line
    // once more per attempt. No console sink: the host's standard output is
    // the host's, and gets the log only when it asks (setConsoleLog).
    attachOnce(logger, g_debuggerSink, [] { return new DebuggerSink(); });

    // The host library's object, made once: the plug-in never destroys it.
    if (client_ == nullptr)
        client_ = new (allocate(sizeof(host::HostClient), nullptr, pluginTag(), true)) host::HostClient();

    if (client_->isBlocked() != 0) {
        ::MessageBoxW(nullptr, client_->blockedMessage(kApplicationKey), kBlockedCaption, MB_OK);
        return 0;
    }

    if (isLogged(logger, kLevelInfo))
        log(logger, kLevelInfo, __FILE__, kStartupLogLine, "entry storage plug-in starting");

    if (client_->connect(host::kProtocolVersion, host::kPluginSession, kApplicationKey, "") != 0)
        return 0;

    while (g_waitForDebugger != 0 && !::IsDebuggerPresent())
        ::Sleep(1);

    // An EntryStore is made in an Allocator block (its operator new).
    store_.reset(new EntryStore(client_));
    client_->registerPlugin(client_->newRequestId(), this);
    return 1;
}

// ---- exports' state ------------------------------------------------------------

Plugin* createPlugin() noexcept {
    g_plugin = new Plugin();
    return g_plugin;
}

void destroyPlugin() noexcept {
    if (g_plugin == nullptr)
        return;
    delete g_plugin;
    g_plugin = nullptr;
}

Plugin* getPlugin() noexcept { return g_plugin; }

EntryStore* getEntryStore() noexcept { return g_plugin != nullptr ? g_plugin->store() : nullptr; }

void updatePlugin() {
    if (EntryStore* store = getEntryStore())
        store->pump();
}

bool setConsoleLog(bool on) {
    Logger& logger = *loggerAt(0);
    if (!on) {
        if (holdsSink(logger, g_consoleSink) && removeSink(logger, g_consoleSink))
            delete g_consoleSink;
        g_consoleSink = nullptr;
        return true;
    }
    attachOnce(logger, g_consoleSink,
               [] { return new ConsoleSink(/*withTime=*/true, /*withLocation=*/false, /*maxLength=*/-1); });
    return g_consoleSink != nullptr;
}

uint8_t setWaitForDebugger(uint8_t value) noexcept {
    g_waitForDebugger |= value;
    return g_waitForDebugger;
}

int32_t getHostValue() noexcept { return g_hostValue; }

void setHostValue(int32_t value) noexcept { g_hostValue = value; }

int32_t groupCapacity(int32_t group) noexcept {
    return group >= 0 && group < kGroupCount ? kCapacityTable[group] : 0;
}

int32_t groupOfId(uint32_t id) noexcept { return groupOfEntryId(id); }

int32_t slotOfId(uint32_t id) noexcept { return slotOfEntryId(id); }

}  // namespace sk
