// The plug-in object and the process-wide state the DLL's exports work on.
//
// One Plugin per process: `createPlugin` makes it, the host initialises it
// through its virtual interface (PluginInterface), reaches its EntryStore
// and pumps it with `updatePlugin`. Initialising sets up logging, builds
// the host's client object in place, connects and creates the store; a host
// that refuses service gets one message box and no store.
//
// Threads: one, the host's. Nothing here locks.
#pragma once

#include "core/entry_store.h"
#include "host/host_client.h"
#include "host/plugin_interface.h"
#include "memory/owned.h"

#include <cstdint>

namespace sk {

// The key the plug-in names itself with to the host's client library.
inline constexpr char kApplicationKey[] = "skeep";
// Caption of the message box shown when the host refuses service.
inline constexpr wchar_t kBlockedCaption[] = L"Entry storage";
// The host value before the host stores one.
inline constexpr int32_t kInitialHostValue = 0;

class Plugin final : public PluginInterface {
public:
    Plugin() noexcept = default;
    // Destroys the store, then the three host texts. The client object is
    // the host library's and is left alone.
    ~Plugin() override;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    uint8_t initialise(int32_t argument) override;
    void setHostInfo(int32_t ignored, const char* text1, const wchar_t* wideText,
                     const char* text2) override;

    EntryStore* store() const noexcept { return store_.get(); }
    host::HostClient* client() const noexcept { return client_; }
    const wchar_t* hostWideText() const noexcept { return hostWideText_.get(); }
    const char* hostText1() const noexcept { return hostText1_.get(); }
    const char* hostText2() const noexcept { return hostText2_.get(); }

    static void* operator new(size_t size);
    static void operator delete(void* block) noexcept;

private:
    friend struct PluginLayout;
    // Destroyed in reverse order: the store first, then the three texts.
    OwnedText<wchar_t> hostWideText_;  // copy from setHostInfo
    OwnedText<char> hostText1_;        // copy from setHostInfo
    OwnedText<char> hostText2_;        // copy from setHostInfo
    Owned<EntryStore> store_;          // null until initialise succeeds
    host::HostClient* client_ = nullptr;  // the host library's object
};

// ---- the state behind the exports ------------------------------------------

// Makes the process-wide Plugin (a previous one is overwritten, not
// destroyed) and answers it.
Plugin* createPlugin() noexcept;
// Destroys the process-wide Plugin, if any; harmless twice.
void destroyPlugin() noexcept;
Plugin* getPlugin() noexcept;
// The Plugin's store; null without a Plugin or before a successful
// initialise.
EntryStore* getEntryStore() noexcept;
// Pumps the store's transfers one step; nothing without a store.
void updatePlugin();
// With `on`, the plug-in's log (logger 0) is written to the process's
// standard output as well (a ConsoleSink, added once); without, that sink
// goes again. Nothing of the log reaches standard output or standard error
// otherwise. False when the sink could not be added.
bool setConsoleLog(bool on);
// ORs `value` into the wait-for-debugger flag and answers the flag.
uint8_t setWaitForDebugger(uint8_t value) noexcept;
int32_t getHostValue() noexcept;
void setHostValue(int32_t value) noexcept;
// The slots a group has from construction; 0 for a group outside 0-7.
int32_t groupCapacity(int32_t group) noexcept;
// The group and slot of an id (groupOfEntryId, slotOfEntryId).
int32_t groupOfId(uint32_t id) noexcept;
int32_t slotOfId(uint32_t id) noexcept;

}  // namespace sk
