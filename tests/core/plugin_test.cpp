// The plug-in object and the state behind the DLL's exports, against the
// scripted host backend.
#include "core/plugin.h"

#include "diagnostics/logger.h"
#include "host_client/host_client_testing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <thread>

namespace sk {
namespace {

// The plug-in, the logger and the installed backend outlive a single test, so the fixture resets
// them around each one.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ScriptedBackend::installForTesting(&backend);
        destroyPlugin();
    }
    void TearDown() override {
        // The plug-in goes first, while the scripted backend is still installed. The sinks need
        // their own removal because they stay on the logger when the plug-in is destroyed. The
        // backend is uninstalled last, before the member it points to ends.
        destroyPlugin();
        deleteSinks(*loggerAt(0));
        host::ScriptedBackend::installForTesting(nullptr);
    }

    host::ScriptedBackend backend;
};

TEST_F(PluginTest, DestroyingWithoutAPluginIsHarmless) {
    destroyPlugin();
    destroyPlugin();
    EXPECT_EQ(getPlugin(), nullptr);
    EXPECT_EQ(getEntryStore(), nullptr);
    updatePlugin();  // no store: nothing to pump
}

TEST_F(PluginTest, InitialiseConnectsCreatesTheStoreAndRegisters) {
    Plugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(getPlugin(), plugin);
    EXPECT_EQ(getEntryStore(), nullptr);
    ASSERT_EQ(plugin->initialise(12345), 1);
    ASSERT_NE(getEntryStore(), nullptr);
    EXPECT_EQ(getEntryStore(), plugin->store());
    EXPECT_EQ(plugin->store()->client(), plugin->client());
    EXPECT_EQ(loggerAt(0)->threshold.load(), kLevelInfo);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
    // registerPlugin handed the host's texts over through setHostInfo.
    ASSERT_NE(plugin->hostText1(), nullptr);
    EXPECT_STREQ(plugin->hostText1(), kApplicationKey);
    EXPECT_NE(plugin->hostWideText(), nullptr);
    // A second initialise keeps what the first made.
    EntryStore* store = plugin->store();
    EXPECT_EQ(plugin->initialise(0), 1);
    EXPECT_EQ(plugin->store(), store);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);

    // The store works through the plug-in's pump.
    ByteBuffer* buffer = newByteBuffer(3);
    std::memcpy(buffer->data, "abc", 3);
    buffer->length = 3;
    EntryInfo values;
    values.text1 = "via plug-in";
    ASSERT_EQ(store->writeEntry(0, 0, values, buffer, nullptr), 1);
    for (int i = 0; i < 10; ++i) {
        plugin->client()->dispatch();
        updatePlugin();
    }
    EXPECT_EQ(backend.itemBytes(kStorageArea, entryId(0, 0)), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(PluginTest, ARefusedConnectionCreatesNoStore) {
    backend.setConnectAnswer(1);
    Plugin* plugin = createPlugin();
    EXPECT_EQ(plugin->initialise(0), 0);
    EXPECT_EQ(getEntryStore(), nullptr);
    EXPECT_NE(plugin->client(), nullptr);

    // A host that tries again gets its store, and each log line once.
    host::HostClient* client = plugin->client();
    backend.setConnectAnswer(0);
    EXPECT_EQ(plugin->initialise(0), 1);
    EXPECT_NE(getEntryStore(), nullptr);
    EXPECT_EQ(plugin->client(), client);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
}

TEST_F(PluginTest, APluginMadeAgainAddsNoSecondSink) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(createPlugin()->initialise(0), 1);
        EXPECT_EQ(loggerAt(0)->sinkCount(), 1u) << "round " << round;
        destroyPlugin();
        EXPECT_EQ(loggerAt(0)->sinkCount(), 1u) << "the sink stays attached";
    }
    // A sink taken away by the host is given again.
    deleteSinks(*loggerAt(0));
    ASSERT_EQ(createPlugin()->initialise(0), 1);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
}

TEST_F(PluginTest, TheConsoleGetsTheLogOnlyWhenAsked) {
    // Start-up gives the log to the debugger alone: nothing for the host's
    // standard output.
    ASSERT_EQ(createPlugin()->initialise(0), 1);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
    EXPECT_TRUE(setConsoleLog(true));
    EXPECT_EQ(loggerAt(0)->sinkCount(), 2u);
    EXPECT_TRUE(setConsoleLog(true));
    EXPECT_EQ(loggerAt(0)->sinkCount(), 2u) << "asked twice, added once";
    EXPECT_TRUE(setConsoleLog(false));
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
    EXPECT_TRUE(setConsoleLog(false));
    EXPECT_EQ(loggerAt(0)->sinkCount(), 1u);
    // It stays across plug-ins until taken away.
    EXPECT_TRUE(setConsoleLog(true));
    destroyPlugin();
    ASSERT_EQ(createPlugin()->initialise(0), 1);
    EXPECT_EQ(loggerAt(0)->sinkCount(), 2u);
    EXPECT_TRUE(setConsoleLog(false));
}

// Closes, through the window system, every message box with the blocked
// caption that appears while it runs; counts them.
class MessageBoxCloser {
public:
    MessageBoxCloser() : thread_([this] { run(); }) {}
    ~MessageBoxCloser() {
        // The flag must be set before the join, or the loop in run would never end and the join
        // would wait forever.
        stop_ = true;
        thread_.join();
    }
    size_t closed() const { return seen_.size(); }

private:
    static BOOL CALLBACK visit(HWND window, LPARAM self) {
        wchar_t title[128] = L"";
        ::GetWindowTextW(window, title, 128);
        char cls[32] = "";
        ::GetClassNameA(window, cls, sizeof cls);
        // The class name "#32770" is the one Windows gives its dialogs. Asking for caption and
        // class together leaves other windows alone.
        if (std::wcscmp(title, kBlockedCaption) == 0 && std::strcmp(cls, "#32770") == 0) {
            auto* closer = reinterpret_cast<MessageBoxCloser*>(self);
            // A box may be visited again before it has closed; the set counts its handle once.
            closer->seen_.insert(window);
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        // TRUE keeps the enumeration going, so further matching boxes are found in the same pass.
        return TRUE;
    }
    void run() {
        while (!stop_) {
            ::EnumWindows(&visit, reinterpret_cast<LPARAM>(this));
            ::Sleep(20);
        }
    }

    std::atomic<bool> stop_{false};
    std::set<HWND> seen_;
    // Declared last because members are constructed in order of declaration: the thread starts at
    // once and uses stop_ and seen_.
    std::thread thread_;
};

TEST_F(PluginTest, ABlockedHostGetsOneMessageBoxAndNoStore) {
    backend.setBlocked(1);
    Plugin* plugin = createPlugin();
    size_t boxes = 0;
    {
        // Has to exist before initialise is called, since the message box holds that call until
        // someone closes it.
        MessageBoxCloser closer;
        EXPECT_EQ(plugin->initialise(0), 0);
        boxes = closer.closed();
    }
    EXPECT_EQ(boxes, 1u);
    EXPECT_EQ(getEntryStore(), nullptr);
    // The block is noticed before a single request has gone to the host.
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(PluginTest, HostInfoIsCopiedAndReplaced) {
    Plugin* plugin = createPlugin();
    char text[] = "first";
    plugin->setHostInfo(0, text, L"wide", nullptr);
    // Changing the caller's buffer afterwards shows that the plug-in holds its own copy.
    text[0] = 'X';
    EXPECT_STREQ(plugin->hostText1(), "first");
    EXPECT_STREQ(plugin->hostWideText(), L"wide");
    EXPECT_EQ(plugin->hostText2(), nullptr);
    // Our own copies handed back in are still read before they go.
    plugin->setHostInfo(0, plugin->hostText1(), plugin->hostWideText(), "second");
    EXPECT_STREQ(plugin->hostText1(), "first");
    EXPECT_STREQ(plugin->hostWideText(), L"wide");
    EXPECT_STREQ(plugin->hostText2(), "second");
}

TEST(PluginExports, WaitForDebuggerFlagOnlyGrows) {
    // Passing 0 adds nothing and so reads the flag. Values combine as bits: 1 is kept when 0 is
    // passed, and adding 2 gives 3.
    EXPECT_EQ(setWaitForDebugger(0), 0);
    // Once set, initialise would wait for a debugger: try it in a process of
    // its own.
    EXPECT_EXIT(
        {
            const bool ok = setWaitForDebugger(1) == 1 && setWaitForDebugger(0) == 1 &&
                            setWaitForDebugger(2) == 3 && setWaitForDebugger(0) == 3;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The values set above lived in the child process only, so this process still sees 0.
    EXPECT_EQ(setWaitForDebugger(0), 0);
}

TEST(PluginExports, HostValueIsKept) {
    EXPECT_EQ(getHostValue(), kInitialHostValue);
    setHostValue(-77);
    EXPECT_EQ(getHostValue(), -77);
    // The value is shared by the whole process, so it is put back for the other tests.
    setHostValue(kInitialHostValue);
}

TEST(PluginExports, IdConversions) {
    struct Case {
        uint32_t id;
        int32_t group, slot;
    } cases[] = {{1, 0, 0}, {64, 0, 63}, {65, 1, 0}, {512, 7, 63}, {200, 3, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(groupOfId(c.id), c.group) << c.id;
        EXPECT_EQ(slotOfId(c.id), c.slot) << c.id;
        EXPECT_EQ(entryId(c.group, c.slot), c.id);
    }
    for (int32_t g = 0; g < kGroupCount; ++g)
        EXPECT_EQ(groupCapacity(g), kCapacityTable[g]);
    EXPECT_EQ(groupCapacity(-1), 0);
    EXPECT_EQ(groupCapacity(8), 0);
}

}  // namespace
}  // namespace sk
