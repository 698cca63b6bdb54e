// The DLL as a host sees it: loaded by path, driven through its exports,
// with C++ exceptions crossing the module boundary both ways (proved with
// the test module, slotkeep_testing.dll, which is slotkeep.dll plus two
// entry points for it), nothing needed at run time but system DLLs and the
// runtime DLLs shipped beside it, and a version resource that matches the
// build.
#include "slotkeep.h"
#include "slotkeep_version.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives the directory of the running test program, not of a DLL, since a null module means the
// executable. The trailing separator is kept so that a file name can be appended directly.
std::string moduleDirectory() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Looks up an export and gives it the type F without any check, so a wrong signature is not
// noticed here. A missing name is recorded as a failure but does not stop the test; the caller has
// to check for null before calling.
template <typename F>
F bind(HMODULE module, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// One DLL, loaded by path for the suite.
template <const char* Name>
class Loaded : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The full path makes the loader take the file beside the test program, not one found on
        // the search path.
        module_ = ::LoadLibraryA((moduleDirectory() + Name).c_str());
        ASSERT_NE(module_, nullptr) << Name << ": error " << ::GetLastError();
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
        module_ = nullptr;
    }

    template <typename F>
    static F get(const char* name) {
        return bind<F>(module_, name);
    }

    // Static in a class template, so each DLL name has a handle of its own and the two suites do
    // not share one.
    static HMODULE module_;
};
template <const char* Name>
HMODULE Loaded<Name>::module_ = nullptr;

// Named arrays, because a string literal cannot be a template argument.
constexpr char kShippedDll[] = "slotkeep.dll";
constexpr char kTestingDll[] = "slotkeep_testing.dll";
using Dll = Loaded<kShippedDll>;
using TestingDll = Loaded<kTestingDll>;

// Catching by type needs both modules to agree on what std::runtime_error is, so this proves a
// common type identity as well as unwinding across the boundary.
TEST_F(TestingDll, AnExceptionThrownInsideIsCaughtByTheHost) {
    auto raise = get<void (*)(const char*)>("raiseForTesting");
    ASSERT_NE(raise, nullptr);
    try {
        raise("from the DLL");
        FAIL() << "no exception arrived";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from the DLL");
    }
}

// Defined in the test program, so the DLL has to pass on an exception whose type it does not know.
struct HostFailure {
    int code;
};
void throwFromHost(void* code) { throw HostFailure{*static_cast<int*>(code)}; }

// The call goes from host to DLL and back into the host, where throwFromHost throws; the exception
// then passes the DLL's frame on its way to the catch. cleanedUp is written from that frame, and 1
// means its clean-up ran once.
TEST_F(TestingDll, AnExceptionFromAHostCallbackUnwindsThroughTheDll) {
    auto invoke = get<void (*)(void (*)(void*), void*, int*)>("invokeForTesting");
    ASSERT_NE(invoke, nullptr);
    int code = 17;
    int cleanedUp = 0;
    try {
        invoke(&throwFromHost, &code, &cleanedUp);
        FAIL() << "no exception arrived";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.code, 17);
    }
    EXPECT_EQ(cleanedUp, 1) << "the DLL frame's clean-up did not run";
}

TEST_F(Dll, ExportsNoEntryPointOnlyTestsNeed) {
    for (const char* name : {"raiseForTesting", "invokeForTesting", "sk_raiseForTesting", "sk_invokeForTesting"})
        EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(module_, name)), nullptr) << name;
    // The test module is the same DLL otherwise: it has the shipped exports.
    HMODULE testing = ::LoadLibraryA((moduleDirectory() + kTestingDll).c_str());
    ASSERT_NE(testing, nullptr);
    // Finding the two test names here also shows that they are spelled right above, where a
    // misspelled name would be absent too and pass.
    for (const char* name : {"createPlugin", "sk_open", "raiseForTesting", "invokeForTesting"})
        EXPECT_NE(reinterpret_cast<void*>(::GetProcAddress(testing, name)), nullptr) << name;
    ::FreeLibrary(testing);
}

// The version resource of the file at `path`: its fixed numbers and the
// U.S. English texts asked for.
struct VersionResource {
    // Stays false unless each step of versionOf succeeded; fixed means nothing until it is true.
    bool found = false;
    VS_FIXEDFILEINFO fixed{};
    std::wstring text(const wchar_t* name) const {
        // The key names the language 0x0409 and the code page 0x04B0, which is 1200 for Unicode. A
        // text stored under another pair is not found.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT units = 0;
        if (!::VerQueryValueW(const_cast<uint8_t*>(data.data()), key.c_str(), &value, &units) || units == 0)
            return L"<none>";
        // units counts the terminator: the text 1.2.3 is reported as 6 and gives 5 characters. A
        // count of zero is turned away above, as the subtraction would wrap.
        return std::wstring(static_cast<const wchar_t*>(value), units - 1);
    }
    // The whole resource block, kept because VerQueryValueW answers with pointers into it; text
    // needs it on each call.
    std::vector<uint8_t> data;
};

VersionResource versionOf(const std::string& path) {
    VersionResource resource;
    // Widens byte by byte, which is right for ASCII paths only.
    const std::wstring wide(path.begin(), path.end());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return resource;
    resource.data.resize(size);
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, resource.data.data()))
        return resource;
    void* fixed = nullptr;
    UINT length = 0;
    // The backslash asks for the root block, which holds the fixed numbers. The length is checked
    // before the copy so that a short block is not read past its end.
    if (!::VerQueryValueW(resource.data.data(), L"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return resource;
    resource.fixed = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
    resource.found = true;
    return resource;
}

std::wstring widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// Every binary the SDK ships carries the one version number of the project.
TEST(ShippedBinaries, EachCarriesTheProjectVersionInItsVersionResource) {
    const struct {
        const char* file;
        DWORD type;
    } shipped[] = {
        {kShippedDll, VFT_DLL},
        {"hostclient.dll", VFT_DLL},
        {"entry_host.exe", VFT_APP},
        {"archive_tool.exe", VFT_APP},
        {"catalogue_tool.exe", VFT_APP},
    };
    // The fixed numbers pack two 16-bit parts into each 32-bit half: version 1.2.3 gives
    // 0x00010002 and 0x00030000, with the fourth part zero.
    const DWORD high = (SLOTKEEP_VERSION_MAJOR << 16) | SLOTKEEP_VERSION_MINOR;
    const DWORD low = SLOTKEEP_VERSION_PATCH << 16;
    const std::wstring version = std::to_wstring(SLOTKEEP_VERSION_MAJOR) + L"." +
                                 std::to_wstring(SLOTKEEP_VERSION_MINOR) + L"." +
                                 std::to_wstring(SLOTKEEP_VERSION_PATCH);
    for (const auto& binary : shipped) {
        SCOPED_TRACE(binary.file);
        const VersionResource resource = versionOf(moduleDirectory() + binary.file);
        ASSERT_TRUE(resource.found) << "no version resource";
        EXPECT_EQ(resource.fixed.dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(resource.fixed.dwFileVersionMS, high);
        EXPECT_EQ(resource.fixed.dwFileVersionLS, low);
        EXPECT_EQ(resource.fixed.dwProductVersionMS, high);
        EXPECT_EQ(resource.fixed.dwProductVersionLS, low);
        EXPECT_EQ(resource.fixed.dwFileType, binary.type);
        EXPECT_EQ(resource.text(L"FileVersion"), version);
        EXPECT_EQ(resource.text(L"ProductVersion"), version);
        EXPECT_EQ(resource.text(L"ProductName"), L"slotkeep");
        EXPECT_EQ(resource.text(L"OriginalFilename"), widen(binary.file));
        EXPECT_NE(resource.text(L"FileDescription"), L"<none>");
    }
    EXPECT_EQ(versionOf(moduleDirectory() + kShippedDll).text(L"FileDescription"), widen(SLOTKEEP_DESCRIPTION));
}

TEST_F(Dll, AnswersTheVersionItsHeaderAndResourceName) {
    auto version = get<int (*)(int32_t*)>("sk_version");
    ASSERT_NE(version, nullptr);
    int32_t number = 0;
    ASSERT_EQ(version(&number), SK_OK);
    EXPECT_EQ(number, SK_VERSION_NUMBER);
    // Version 1.2.3 gives 1002003; the number stays unambiguous while minor and patch are below
    // 1000.
    EXPECT_EQ(number, SLOTKEEP_VERSION_MAJOR * 1000000 + SLOTKEEP_VERSION_MINOR * 1000 + SLOTKEEP_VERSION_PATCH);
    EXPECT_EQ(version(nullptr), SK_MISUSE);
}

TEST_F(Dll, MemoryExportsServeBlocksInDllMode) {
    auto init = get<void (*)(int32_t, int32_t, int)>("initMemory");
    auto isDll = get<int (*)()>("isDllMode");
    auto active = get<int (*)()>("isMemoryActive");
    auto alloc = get<void* (*)(uint32_t, void*, void*, int)>("allocate");
    auto size = get<uint32_t (*)(const void*)>("blockSize");
    auto release = get<int (*)(void*, int, int)>("releaseBlock");
    auto current = get<int32_t (*)()>("currentBytes");
    // Checked together before the first call, since get returns null for a missing export.
    ASSERT_TRUE(init && isDll && active && alloc && size && release && current);

    init(16, 8, 1);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(isDll(), 1);
    // Compared with the count after the release, so blocks that were already live do not matter.
    const int32_t before = current();
    void* block = alloc(300, nullptr, nullptr, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(size(block), 300u);
    EXPECT_EQ(release(block, 0, 1), 1);
    EXPECT_EQ(current(), before);
    EXPECT_EQ(release(nullptr, 0, 1), 0);
}

// The DLLs a loaded image imports, by name.
std::vector<std::string> importsOf(HMODULE module) {
    // A module handle is the address the image is mapped at, so the relative addresses in its
    // headers can be added to it directly. That holds for a loaded module, not for the bytes of a
    // file. Delay-loaded DLLs are listed in another directory and do not appear.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    if (dir.VirtualAddress == 0)
        return names;
    // The table has no count; a descriptor with a zero name ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d)
        names.emplace_back(reinterpret_cast<const char*>(base + d->Name));
    return names;
}

bool isSystemDll(const std::string& name) {
    char system[MAX_PATH];
    const UINT n = ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string path = std::string(system, n) + "\\" + name;
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Walks the import graph from slotkeep.dll. A shipped import joins pending so that its own imports
// are checked in turn, while a system DLL ends that branch. For example, if slotkeep.dll imported
// hostclient.dll and KERNEL32.dll, hostclient.dll would be examined next and KERNEL32.dll merely
// looked up in the system directory.
TEST_F(Dll, NeedsOnlySystemDllsAndTheRuntimeShippedBesideIt) {
    const std::set<std::string> shipped = {"libgcc_s_dw2-1.dll", "libwinpthread-1.dll", "hostclient.dll"};
    std::vector<std::string> pending = {"slotkeep.dll"};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        // insert says whether the name is new, so a DLL imported by two others is examined once
        // and a cycle ends.
        if (!seen.insert(lower(name)).second)
            continue;
        HMODULE m = ::GetModuleHandleA(name.c_str());
        ASSERT_NE(m, nullptr) << name << " is not loaded";
        for (const std::string& import : importsOf(m)) {
            const std::string key = lower(import);
            if (shipped.count(key) != 0) {
                const std::string beside = moduleDirectory() + import;
                EXPECT_NE(::GetFileAttributesA(beside.c_str()), INVALID_FILE_ATTRIBUTES)
                    << import << " is not shipped beside the DLL";
                pending.push_back(import);
            } else {
                EXPECT_TRUE(isSystemDll(import)) << name << " imports " << import
                                                 << ", neither a system DLL nor shipped";
            }
        }
    }
    EXPECT_EQ(seen.count("libgcc_s_dw2-1.dll"), 1u) << "the shared unwinder is what lets exceptions cross";
}

// A host that only keeps entries must not pay for loading the system DLLs
// of the toolkit, the system report and the crash handling: they load at
// their first call (the suites that drive the toolkit through the exports
// prove those calls bind).
TEST_F(Dll, LeavesTheToolkitsSystemDllsOutOfItsImportTable) {
    const std::vector<std::string> imports = importsOf(module_);
    // Without this an empty list would let the loops below pass with nothing compared.
    ASSERT_FALSE(imports.empty());
    for (const char* lazy : {"user32.dll", "gdi32.dll", "advapi32.dll", "dbghelp.dll", "comctl32.dll"}) {
        for (const std::string& import : imports)
            EXPECT_NE(lower(import), lazy) << "slotkeep.dll imports " << import << " at load";
    }
}

}  // namespace

// ---- two modules, one framework context -------------------------------------------

namespace sk {
namespace {

// The test module's framework exports, bound in one loaded module.
struct FrameworkModule {
    // Binds the exports of one module, so two objects let a test drive two copies of the framework
    // side by side. The pointers lead into the module and must not be used after its FreeLibrary.
    // A missing export is recorded by bind and leaves a null member.
    explicit FrameworkModule(HMODULE module)
        : start(bind<int32_t (*)(void**, uint32_t, uint32_t)>(module, "startFramework")),
          end(bind<void (*)()>(module, "endFramework")),
          createEvent(bind<int32_t (*)()>(module, "createEventForTesting")),
          release(bind<int32_t (*)(int32_t)>(module, "releaseForTesting")),
          wait(bind<int32_t (*)(int32_t)>(module, "waitForTesting")),
          ownContext(bind<void* (*)()>(module, "moduleContextForTesting")),
          currentContext(bind<void* (*)()>(module, "currentContextForTesting")),
          ownFlags(bind<uint32_t (*)()>(module, "moduleFlagsForTesting")),
          crashHandlers(bind<int (*)()>(module, "crashHandlersForTesting")),
          setLanguage(bind<int32_t (*)(uint16_t)>(module, "setCatalogueLanguage")),
          text(bind<const char* (*)(int32_t)>(module, "errorText")),
          localised(bind<int32_t (*)(const char*, const char*, char*, int32_t)>(module, "localisedTextForTesting")),
          logger(bind<void* (*)(int32_t)>(module, "loggerForTesting")) {}
    std::string localisedText(const char* key) const {
        char buffer[256];
        // The word default is the fallback passed in, so getting it back means that no catalogue
        // text was found for the key.
        localised(key, "default", buffer, static_cast<int32_t>(sizeof buffer));
        return buffer;
    }
    int32_t (*start)(void**, uint32_t, uint32_t);
    void (*end)();
    int32_t (*createEvent)();
    int32_t (*release)(int32_t);
    int32_t (*wait)(int32_t);
    void* (*ownContext)();
    void* (*currentContext)();
    uint32_t (*ownFlags)();
    int (*crashHandlers)();
    int32_t (*setLanguage)(uint16_t);
    const char* (*text)(int32_t);
    int32_t (*localised)(const char*, const char*, char*, int32_t);
    void* (*logger)(int32_t);
};

// A file name of its own matters: loading the same path twice gives the same handle and one set of
// static data.
constexpr char kPeerDll[] = "slotkeep_testing_peer.dll";

// The byte at offset 88 of a context: its handle-table lock was created.
int tableLockCreated(const void* context) { return static_cast<const uint8_t*>(context)[88]; }

TEST(SharedContext, TwoModulesShareOneContextAndOneHandleTable) {
    HMODULE first = ::LoadLibraryA((moduleDirectory() + kTestingDll).c_str());
    HMODULE second = ::LoadLibraryA((moduleDirectory() + kPeerDll).c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second) << "two modules, each with its own static state";
    const FrameworkModule a(first);
    const FrameworkModule b(second);
    ASSERT_NE(a.ownContext(), b.ownContext());

    // Null tells the first start that no context is published yet. The same variable then goes to
    // the second start, which finds it filled and adopts what it points to.
    void* shared = nullptr;
    ASSERT_EQ(a.start(&shared, 0, 0x01000000), 0);
    EXPECT_EQ(shared, a.ownContext()) << "the first module publishes its context";
    ASSERT_EQ(b.start(&shared, 0, 0x01000000), 0);
    EXPECT_EQ(shared, a.ownContext()) << "the second adopts it and publishes nothing";
    EXPECT_EQ(b.currentContext(), a.ownContext());
    EXPECT_EQ(a.ownFlags() & 0x2u, 0u) << "a DLL registers no exit clean-up";
    EXPECT_EQ(b.ownFlags() & 0x2u, 0u);
    EXPECT_EQ(a.crashHandlers(), 1) << "the owner registers the process's crash handlers";
    EXPECT_EQ(b.crashHandlers(), 0) << "the adopter registers nothing";
    EXPECT_EQ(tableLockCreated(a.ownContext()), 1);
    EXPECT_EQ(tableLockCreated(b.ownContext()), 1) << "the adopter makes its own context's table lock";

    // The event starts unsignalled: the wait through the other module times out, that module
    // releases it, and the first module's wait then succeeds.
    const int32_t event = a.createEvent();
    ASSERT_NE(event, 0);
    EXPECT_EQ(b.wait(event), static_cast<int32_t>(WAIT_TIMEOUT)) << "the handle is valid in the other module";
    EXPECT_NE(b.release(event), 0);
    EXPECT_EQ(a.wait(event), static_cast<int32_t>(WAIT_OBJECT_0)) << "and it is the same event";

    // The adopter works on the owner's context, so it ends first. The event is waited on again and
    // still succeeds, so the earlier wait did not reset it.
    b.end();
    EXPECT_EQ(a.wait(event), static_cast<int32_t>(WAIT_OBJECT_0)) << "the adopter's end leaves the table";
    EXPECT_EQ(tableLockCreated(b.ownContext()), 0) << "and deletes its own lock";
    EXPECT_EQ(tableLockCreated(a.ownContext()), 1) << "but not the owner's";
    a.end();
    ::FreeLibrary(second);
    ::FreeLibrary(first);
}

// The loggers are not part of the context: an adopter logs through its own
// six, so a sink it adds sees its own lines and none of the owner's, and the
// owner's sinks none of the adopter's.
TEST(SharedContext, EachModuleLogsThroughItsOwnLoggers) {
    HMODULE first = ::LoadLibraryA((moduleDirectory() + kTestingDll).c_str());
    HMODULE second = ::LoadLibraryA((moduleDirectory() + kPeerDll).c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const FrameworkModule owner(first);
    const FrameworkModule adopter(second);
    void* shared = nullptr;
    ASSERT_EQ(owner.start(&shared, 0, 0x01000000), 0);
    ASSERT_EQ(adopter.start(&shared, 0, 0x01000000), 0);
    // Makes sure the context really is shared; with two contexts, different loggers would prove
    // nothing.
    ASSERT_EQ(adopter.currentContext(), owner.ownContext());
    for (int32_t index = 0; index < 6; ++index) {
        ASSERT_NE(owner.logger(index), nullptr) << index;
        EXPECT_NE(adopter.logger(index), owner.logger(index)) << "logger " << index << " is each module's own";
    }
    adopter.end();
    owner.end();
    ::FreeLibrary(second);
    ::FreeLibrary(first);
}

// The catalogue is the owner's: a module that adopts the context answers
// its texts (error texts and the texts of other keys alike), and ending the
// adopter leaves the owner's catalogue in place.
TEST(SharedContext, AnAdopterAnswersTheOwnersCatalogue) {
    HMODULE first = ::LoadLibraryA((moduleDirectory() + kTestingDll).c_str());
    HMODULE second = ::LoadLibraryA((moduleDirectory() + kPeerDll).c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const FrameworkModule owner(first);
    const FrameworkModule adopter(second);
    const int32_t noSuchEntry = static_cast<int32_t>(0x80048801u);
    // Copied before a catalogue is installed, to compare with after the end. It is taken from the
    // adopter and later expected of the owner too, so both modules must have the same built-in
    // text.
    const std::string builtIn = adopter.text(noSuchEntry);
    const char german[] = "Datei oder Eintrag nicht vorhanden.";
    const char key[] = "FileSystem.TooManyOpenFiles";
    // The literal is split because a hex escape takes in as many hex digits as follow, and the two
    // letters f would join B6. The bytes C3 B6 are the UTF-8 form of one letter.
    const std::string germanText = "Der Prozess hat zu viele Dateien ge\xC3\xB6" "ffnet.";

    void* shared = nullptr;
    // 1031 is 0x0407, German. It is set before the start, so that the owner's catalogue is already
    // German when the adopter joins.
    EXPECT_EQ(owner.setLanguage(1031), 0);
    ASSERT_EQ(owner.start(&shared, 0, 0x01000000), 0);
    ASSERT_STREQ(owner.text(noSuchEntry), german);
    ASSERT_EQ(adopter.start(&shared, 0, 0x01000000), 0);
    EXPECT_STREQ(adopter.text(noSuchEntry), german) << "the adopter reads the owner's catalogue";
    EXPECT_EQ(adopter.localisedText(key), germanText);
    // The call succeeds but must change no text, as the next line checks; 1033 is U.S. English.
    EXPECT_EQ(adopter.setLanguage(1033), 0) << "an adopter installs nothing";
    EXPECT_EQ(adopter.localisedText(key), germanText);
    EXPECT_STREQ(owner.text(noSuchEntry), german);

    adopter.end();
    EXPECT_STREQ(owner.text(noSuchEntry), german) << "the adopter's end leaves the owner's catalogue";
    EXPECT_EQ(owner.localisedText(key), germanText);
    EXPECT_EQ(adopter.text(noSuchEntry), builtIn) << "an ended adopter is back to its own texts";
    // This key has no built-in text, unlike the error code, so the caller's fallback comes back.
    EXPECT_EQ(adopter.localisedText(key), "default");
    owner.end();
    EXPECT_EQ(owner.text(noSuchEntry), builtIn);
    EXPECT_EQ(owner.localisedText(key), "default");
    // The language was set outside the start and end pair, so it is put back to 0 for a later test
    // that finds the module still loaded.
    owner.setLanguage(0);
    adopter.setLanguage(0);
    ::FreeLibrary(second);
    ::FreeLibrary(first);
}

}  // namespace
}  // namespace sk

// The DLL's own catalogue, end to end: the language set through the DLL
// before the start gives German texts, a change while started installs
// English, and the end leaves the built-in texts.
TEST_F(Dll, StartsWithItsCatalogueInTheLanguageSetThroughIt) {
    auto setLanguage = get<int32_t (*)(uint16_t)>("setCatalogueLanguage");
    auto text = get<const char* (*)(int32_t)>("errorText");
    auto start = get<int32_t (*)(SkFrameworkContext**, uint32_t, uint32_t)>("startFramework");
    auto end = get<void (*)()>("endFramework");
    ASSERT_TRUE(setLanguage && text && start && end);
    const int32_t noSuchEntry = static_cast<int32_t>(0x80048801u);
    const std::string builtIn = text(noSuchEntry);

    EXPECT_EQ(setLanguage(1031), 0);
    ASSERT_EQ(start(nullptr, 0, 0x01000000), 0);
    EXPECT_STREQ(text(noSuchEntry), "Datei oder Eintrag nicht vorhanden.");
    // The table's line-break escape arrives as a line break.
    EXPECT_EQ(std::string(text(static_cast<int32_t>(0x80048811u))).rfind("Die Daten sind fehlerhaft:\neine ", 0), 0u)
        << text(static_cast<int32_t>(0x80048811u));
    // This time the module owns its catalogue, so a change while started takes effect at once,
    // unlike the adopter's above.
    EXPECT_EQ(setLanguage(1033), 0);
    EXPECT_STREQ(text(noSuchEntry), "No such file or entry.");
    // A language without a table of its own: its primary language's.
    EXPECT_EQ(setLanguage(2055), 0);
    // 2055 is 0x0807: its low ten bits are 0x007, the same primary language as in 0x0407, which is
    // 1031, so the German table answers.
    EXPECT_STREQ(text(noSuchEntry), "Datei oder Eintrag nicht vorhanden.");
    end();
    EXPECT_EQ(text(noSuchEntry), builtIn);
    setLanguage(0);
}
