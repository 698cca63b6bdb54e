// The framework context and start-up, in a process of its own (the start
// prepares memory and registers the exit clean-up once per process): the
// context as built, the version check, what the start binds and creates,
// adopting another module's context, the end.
#include "framework/framework_context.h"

#include "catalogue/message_catalogue.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/diagnostic_log.h"
#include "threading/sync_handles.h"
#include "threading/worker_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace sk {
namespace {

// Counts the catalogues the end releases, then releases them as the
// catalogue module does.
std::vector<MessageCatalogue*> g_released;
// Null until a test stores the hook that setCatalogueRelease replaced; countingRelease calls
// through it, so it must be filled before an end can release anything.
CatalogueRelease g_realRelease = nullptr;
void countingRelease(MessageCatalogue* catalogue) {
    // Recorded before the release, because afterwards the pointer is good only for comparing
    // addresses.
    g_released.push_back(catalogue);
    g_realRelease(catalogue);
}

// A folder with one English table holding `key`.
class OneTableFolder {
public:
    explicit OneTableFolder(const char* key) {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        // GetTempPathA returns a path that ends in a backslash, so none is added. The process id
        // keeps two test processes running at once out of each other's folder.
        folder_ = std::string(temp) + "catalogue-end-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder_.c_str(), nullptr);
        MessageCatalogue table;
        table.addEntry(key, "English text", "", "", "");
        // 1033 is the Windows language id for US English, the same id the test passes when it
        // installs its catalogues from this folder.
        table.saveCatalogue((folder_ + "\\messages_1033.xml").c_str());
    }
    // The table goes first: RemoveDirectoryA removes only an empty directory.
    ~OneTableFolder() {
        ::DeleteFileA((folder_ + "\\messages_1033.xml").c_str());
        ::RemoveDirectoryA(folder_.c_str());
    }
    const char* path() const { return folder_.c_str(); }

private:
    std::string folder_;
};

TEST(FrameworkContext, AModulesContextIsBuiltWithItsFixedValues) {
    const FrameworkContext& context = moduleContext();
    EXPECT_EQ(context.size, 4400);
    EXPECT_EQ(context.version.low, 0u);
    EXPECT_EQ(context.version.high, 0x01000000u);
    EXPECT_EQ(context.messageMode, 2);
    // Both pointers lead back into the context itself, so errorServices->catalogue and
    // errorServicesRecord.catalogue name the same storage here. Later tests use either spelling.
    EXPECT_EQ(context.diagnostics, &context.diagnosticsRecord);
    EXPECT_EQ(context.errorServices, &context.errorServicesRecord);
    EXPECT_EQ(context.diagnosticsRecord.size, 4204);
    // The record points at its two areas at offset 4324 of the context.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(context.diagnosticsRecord.areas),
              reinterpret_cast<const uint8_t*>(&context) + 4324);
    EXPECT_EQ(context.errorServicesRecord.size, 16);
    EXPECT_EQ(context.syncTable.entries, nullptr);
    EXPECT_EQ(context.catalogue, nullptr);
}

// The build number is the bottom 16 bits of the low word: 0x0000FFFF fills them and still matches,
// while 0x00010000 is the first bit above them and fails. In the high word the top byte is the
// major and the next the minor version. A higher number is refused too, so the match is equality
// and not "at least".
TEST(InterfaceVersion, BuildNumbersAreIgnoredAndEveryOtherByteCounts) {
    EXPECT_TRUE(isCompatibleVersion({0x0000FFFF, 0x01000000}, kInterfaceVersion));
    EXPECT_FALSE(isCompatibleVersion({0, 0x01010000}, kInterfaceVersion));
    EXPECT_FALSE(isCompatibleVersion({0x00010000, 0x01000000}, kInterfaceVersion));
    EXPECT_FALSE(isCompatibleVersion({0, 0x02000000}, kInterfaceVersion));
}

// The flag is read inside the frame, on the new thread, because each thread needs a translator of
// its own. It points at a local of the creator, which has to wait for this thread before leaving
// its scope.
DWORD WINAPI framedThread(void* flag) {
    return runInThreadFrame([](void* f) { *static_cast<bool*>(f) = hasThreadTranslator(); }, flag);
}

// One test for the module's whole life: start-up happens once per process
// as far as the exit clean-up goes.
TEST(FrameworkStart, StartsBindsRefusesASecondStartAndEnds) {
    FrameworkContext& context = moduleContext();
    ::SetLastError(0);
    // The arguments after the context pointer are the low and high version words. The last error
    // was zeroed just before, so the next check cannot pass on a leftover value, and the refused
    // start must not leave the started flag set.
    EXPECT_EQ(startFramework(nullptr, 0, 0x01010000), kErrorNotAvailable) << "version 1.1";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(kErrorNotAvailable));
    EXPECT_EQ(context.flags & kContextStarted, 0u);

    // Null on entry means nobody has published a context yet, so the start writes this module's
    // own into it. A pointer that is already set is adopted instead, as the later tests do.
    FrameworkContext* shared = nullptr;
    ASSERT_EQ(startFramework(&shared, 0x0000FFFF, 0x01000000), 0);
    EXPECT_EQ(shared, &context) << "the first module publishes its context";
    EXPECT_EQ(&currentContext(), &context);
    EXPECT_NE(context.flags & kContextStarted, 0u);
    EXPECT_NE(context.flags & kContextExitCleanupRegistered, 0u) << "an executable registers the clean-up";
    EXPECT_EQ(mainThreadId(), ::GetCurrentThreadId());
    // Compared for equality, not by mask: the start leaves this one bit set in the process error
    // mode and no other.
    EXPECT_EQ(::GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
    EXPECT_EQ(currentSyncTable(), &context.syncTable);
    EXPECT_EQ(context.syncTable.lockCreated, 1);
    EXPECT_EQ(context.generalLockCreated, 1);
    EXPECT_EQ(&diagnosticLog(), &context.diagnosticsRecord);
    EXPECT_EQ(context.diagnosticsRecord.lockReady, 1);
    EXPECT_EQ(&errorServices(), &context.errorServicesRecord);
    EXPECT_TRUE(hasThreadTranslator());
    EXPECT_TRUE(crashHandlersInstalled());
    {
        // A thread the framework runs installs the translator first.
        bool translated = false;
        // A plain thread that enters through runInThreadFrame. The starting thread's translator,
        // checked above, says nothing about this one.
        const HANDLE thread = ::CreateThread(nullptr, 0, &framedThread, &translated, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        EXPECT_TRUE(translated);
    }

    // The code is the same as for a wrong version, so a caller cannot tell the two refusals apart
    // by it.
    EXPECT_EQ(startFramework(&shared, 0, 0x01000000), kErrorNotAvailable) << "already started";

    EXPECT_FALSE(applicationFlag());
    setApplicationFlag();
    EXPECT_TRUE(applicationFlag());
    setMultithreaded(true);
    EXPECT_NE(context.flags & kMultithreadedFlag, 0u) << "the multithreaded flag lives in the context";
    setMultithreaded(false);

    // Left open on purpose, so that the end below meets a table with a live handle in it.
    const SyncHandle event = createEvent(1, 0);
    ASSERT_NE(event, 0);
    EXPECT_EQ(context.syncTable.liveCount, 1);

    endFramework();
    EXPECT_EQ(context.flags & kContextStarted, 0u);
    EXPECT_EQ(context.syncTable.capacity, 0u) << "the end destroys the handle table";
    EXPECT_EQ(context.syncTable.lockCreated, 0);
    EXPECT_EQ(context.diagnosticsRecord.lockReady, 0);
    // With the context's table gone, the current table must no longer be the destroyed one.
    EXPECT_NE(currentSyncTable(), &context.syncTable);

    // Again: the clean-up stays registered once.
    ASSERT_EQ(startFramework(nullptr, 0, 0x01000000), 0);
    endFramework();
}

// Two catalogues are installed from one folder: one in the context's slot, the other where
// localisedText looks. The text is found before the end and falls back to the caller's default
// after it, which shows that the cleared pointer is respected.
TEST(FrameworkStart, TheEndDestroysTheContextsCatalogueAndTheOneTheErrorTextsRead) {
    ASSERT_EQ(startFramework(nullptr, 0, 0x01000000), 0);
    OneTableFolder folder("Framework.Test");
    FolderCatalogueSource source(folder.path());
    MessageCatalogue& own = installContextCatalogue(source, 1033, true);
    MessageCatalogue& texts = installCatalogue(source, 1033, true);
    FrameworkContext& context = currentContext();
    EXPECT_EQ(context.catalogue, &own);
    EXPECT_EQ(context.errorServices->catalogue, &texts);
    EXPECT_EQ(std::string(localisedText("Framework.Test", "default").c_str()), "English text");
    // Swapped in after both installs and before the end. The assignment matters as much as the
    // swap, since countingRelease forwards to the stored hook.
    g_realRelease = setCatalogueRelease(&countingRelease);
    ASSERT_NE(g_realRelease, nullptr);
    g_released.clear();
    endFramework();
    setCatalogueRelease(g_realRelease);
    EXPECT_EQ(context.catalogue, nullptr);
    EXPECT_EQ(context.errorServices->catalogue, nullptr);
    // The order is part of the check: the context's slot first, then the error services'
    // catalogue. Both objects are released by now, so only their addresses are used.
    EXPECT_EQ(g_released, (std::vector<MessageCatalogue*>{&own, &texts}));
    EXPECT_EQ(std::string(localisedText("Framework.Test", "default").c_str()), "default");
}

TEST(FrameworkStart, ALaterModuleAdoptsThePublishedContext) {
    FrameworkContext other;  // as another module's
    // Set on entry, so the start binds to this context and leaves the pointer as it is.
    FrameworkContext* shared = &other;
    ASSERT_EQ(startFramework(&shared, 0, 0x01000000), 0);
    EXPECT_EQ(shared, &other);
    EXPECT_EQ(&currentContext(), &other);
    EXPECT_EQ(currentSyncTable(), &other.syncTable);
    EXPECT_EQ(&diagnosticLog(), &other.diagnosticsRecord);
    const SyncHandle event = createEvent(1, 0);
    ASSERT_NE(event, 0);
    EXPECT_EQ(other.syncTable.liveCount, 1);
    // The event was counted in the adopted table; the module's own table stays unused while
    // another context is current.
    EXPECT_EQ(moduleContext().syncTable.liveCount, 0);
    endFramework();
    EXPECT_EQ(&currentContext(), &moduleContext());
    EXPECT_EQ(other.syncTable.liveCount, 1) << "only the owner destroys the shared table";
}

// Stand-ins for catalogues: the end only hands the pointers on.
MessageCatalogue* fakeCatalogue(int& storage) { return reinterpret_cast<MessageCatalogue*>(&storage); }
std::vector<MessageCatalogue*> g_recorded;
// Must be installed before any end that meets a fakeCatalogue pointer: the real release would
// treat the int behind it as a catalogue.
void recordRelease(MessageCatalogue* catalogue) noexcept { g_recorded.push_back(catalogue); }

struct ReleaseCase {
    const char* name;
    bool sameInBoth;  // the slot and the error services hold one catalogue
    size_t expected;  // releases
};

class CatalogueReleaseTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(CatalogueReleaseTest, TheOwnersEndReleasesEachCatalogueOnceAndClearsBothPointers) {
    const ReleaseCase& c = GetParam();
    int a = 0;
    int b = 0;
    g_recorded.clear();
    const CatalogueRelease previous = setCatalogueRelease(&recordRelease);
    FrameworkContext& context = moduleContext();
    ASSERT_EQ(startFramework(nullptr, 0, 0x01000000), 0);
    context.catalogue = fakeCatalogue(a);
    // With the same address in both places the end must notice the duplicate: one release for a
    // and a, two for a and b.
    context.errorServices->catalogue = c.sameInBoth ? fakeCatalogue(a) : fakeCatalogue(b);
    endFramework();
    // Put back before the ASSERT below, which leaves the test when it fails and would otherwise
    // leave the recording hook installed.
    setCatalogueRelease(previous);
    EXPECT_EQ(context.catalogue, nullptr);
    EXPECT_EQ(context.errorServices->catalogue, nullptr);
    // An ASSERT because the next lines index the vector.
    ASSERT_EQ(g_recorded.size(), c.expected);
    EXPECT_EQ(g_recorded[0], fakeCatalogue(a));
    if (c.expected > 1) {
        EXPECT_EQ(g_recorded[1], fakeCatalogue(b));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueReleaseTest,
                         ::testing::Values(ReleaseCase{"one catalogue in both", true, 1},
                                           ReleaseCase{"two catalogues", false, 2}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the case's own name, which has spaces, cannot serve.
                             return info.param.sameInBoth ? "Same" : "Different";
                         });

DWORD WINAPI installOnFreshThread(void* translated) {
    // Success does not prove that anything was installed: in an adopted context the call answers
    // kSuccess and does nothing. The translator flag is what tells the two apart.
    if (installCrashHandlers() != kSuccess)
        return 1;  // translated stays false: the check names the failure
    *static_cast<bool*>(translated) = hasThreadTranslator();
    return 0;
}

// A fresh thread is needed because the test's own thread may still carry the translator from an
// earlier start.
bool installGivesAFreshThreadTheTranslator() {
    bool translated = false;
    const HANDLE thread = ::CreateThread(nullptr, 0, &installOnFreshThread, &translated, 0, nullptr);
    // EXPECT, since GoogleTest's ASSERT macros work only in functions that return void.
    EXPECT_NE(thread, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return translated;
}

// An adopter makes its own context's locks, uses the owner's table lock,
// registers nothing (the diagnostics' own check, not only the start's),
// releases none of the owner's catalogues and leaves the owner's locks.
TEST(FrameworkStart, AnAdopterMakesItsOwnLocksAndRegistersNothing) {
    FrameworkContext owner;  // as another module's, started
    ::InitializeCriticalSection(&owner.syncTable.lock);
    // The owner is never started here, so its table lock is made by hand, flagged as made, and
    // deleted by hand at the end of the test.
    owner.syncTable.lockCreated = 1;
    // Left at 0 so that the 1 checked later in the module's own context cannot have come from the
    // owner.
    owner.generalLockCreated = 0;
    int ownersCatalogue = 0;
    int ownCatalogue = 0;
    owner.catalogue = fakeCatalogue(ownersCatalogue);
    owner.errorServicesRecord.catalogue = fakeCatalogue(ownersCatalogue);
    g_recorded.clear();
    const CatalogueRelease previous = setCatalogueRelease(&recordRelease);

    FrameworkContext& own = moduleContext();
    FrameworkContext* shared = &owner;
    ASSERT_EQ(startFramework(&shared, 0, 0x01000000), 0);
    EXPECT_FALSE(usingOwnContext());
    EXPECT_FALSE(inInitialisedContext());
    EXPECT_EQ(own.syncTable.lockCreated, 1) << "an adopter makes its own context's table lock";
    EXPECT_EQ(own.generalLockCreated, 1);
    EXPECT_EQ(currentSyncTable(), &owner.syncTable) << "and uses the owner's table and its lock";
    // Raised only around createLock, so that the table's lock is really taken there.
    setMultithreaded(true);
    const SyncHandle lock = createLock();  // under the owner's table lock
    EXPECT_NE(lock, 0);
    setMultithreaded(false);
    // Destroyed explicitly, because the adopter's end leaves the owner's table and its handles
    // alone.
    destroySync(lock);

    // Called directly, as a module might: nothing happens in an adopted context.
    EXPECT_EQ(enableLocks(), kSuccess);
    EXPECT_EQ(owner.diagnosticsRecord.lockReady, 0) << "the adopter prepares no log lock";
    EXPECT_EQ(installCrashHandlers(), kSuccess);
    EXPECT_FALSE(installGivesAFreshThreadTheTranslator()) << "the adopter installs nothing";

    // Written to the module's own record, not the adopted one. The end must look here as well,
    // even though the owner's context is the current one.
    own.errorServicesRecord.catalogue = fakeCatalogue(ownCatalogue);
    endFramework();
    setCatalogueRelease(previous);
    EXPECT_EQ(own.syncTable.lockCreated, 0) << "the end deletes the adopter's own lock";
    EXPECT_EQ(own.generalLockCreated, 0);
    EXPECT_EQ(owner.syncTable.lockCreated, 1) << "and leaves the owner's";
    EXPECT_EQ(owner.catalogue, fakeCatalogue(ownersCatalogue)) << "the owner's catalogue stays";
    EXPECT_EQ(owner.errorServicesRecord.catalogue, fakeCatalogue(ownersCatalogue));
    // The owner's catalogue stands in two places and the adopter's in one; a count of 1 shows that
    // neither of the owner's pointers was released.
    ASSERT_EQ(g_recorded.size(), 1u);
    EXPECT_EQ(g_recorded[0], fakeCatalogue(ownCatalogue)) << "only the adopter's own";
    EXPECT_EQ(own.errorServicesRecord.catalogue, nullptr);

    EXPECT_TRUE(usingOwnContext());
    // The same call that did nothing a moment ago now installs, so the refusal depended on the
    // current context and not on the thread.
    EXPECT_TRUE(installGivesAFreshThreadTheTranslator()) << "its own context again: the check lets it act";
    ::DeleteCriticalSection(&owner.syncTable.lock);
}

}  // namespace
}  // namespace sk
