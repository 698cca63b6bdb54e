// The DLL as a host sees it: loaded by path, driven through its exports,
// with C++ exceptions crossing the module boundary both ways, and nothing
// needed at run time but system DLLs and the runtime DLLs shipped beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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

class Dll : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = ::LoadLibraryA((moduleDirectory() + "slotkeep.dll").c_str());
        ASSERT_NE(module_, nullptr) << "error " << ::GetLastError();
    }
    static void TearDownTestSuite() {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
        module_ = nullptr;
    }

    template <typename F>
    static F get(const char* name) {
        auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    static HMODULE module_;
};
HMODULE Dll::module_ = nullptr;

TEST_F(Dll, AnExceptionThrownInsideIsCaughtByTheHost) {
    auto raise = get<void (*)(const char*)>("raiseForTesting");
    ASSERT_NE(raise, nullptr);
    try {
        raise("from the DLL");
        FAIL() << "no exception arrived";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from the DLL");
    }
}

struct HostFailure {
    int code;
};
void throwFromHost(void* code) { throw HostFailure{*static_cast<int*>(code)}; }

TEST_F(Dll, AnExceptionFromAHostCallbackUnwindsThroughTheDll) {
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

TEST_F(Dll, MemoryExportsServeBlocksInDllMode) {
    auto init = get<void (*)(int32_t, int32_t, int)>("initMemory");
    auto isDll = get<int (*)()>("isDllMode");
    auto active = get<int (*)()>("isMemoryActive");
    auto alloc = get<void* (*)(uint32_t, void*, void*, int)>("allocate");
    auto size = get<uint32_t (*)(const void*)>("blockSize");
    auto release = get<int (*)(void*, int, int)>("releaseBlock");
    auto current = get<int32_t (*)()>("currentBytes");
    ASSERT_TRUE(init && isDll && active && alloc && size && release && current);

    init(16, 8, 1);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(isDll(), 1);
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
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    if (dir.VirtualAddress == 0)
        return names;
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

TEST_F(Dll, NeedsOnlySystemDllsAndTheRuntimeShippedBesideIt) {
    const std::set<std::string> shipped = {"libgcc_s_dw2-1.dll", "libwinpthread-1.dll", "hostclient.dll"};
    std::vector<std::string> pending = {"slotkeep.dll"};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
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

}  // namespace
