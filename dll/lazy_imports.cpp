// The binder behind the DLL's lazy imports.
//
// The system DLLs that only the toolkit, the system report and the crash
// handling call (USER32, GDI32, ADVAPI32 and dbghelp) are not in the DLL's
// import table: a host that only keeps entries would pay for loading them
// in LoadLibrary (USER32 and GDI32 alone took about 26 ms of it under
// Wine). The build writes an import slot for each of their functions the
// framework calls (scripts/lazy_imports.py); a slot starts at a stub that
// calls skBindLazyImport on the function's first call, and points at the
// function itself from then on.
//
// Threads: any thread. Two threads binding the same slot at once both
// store the same address. A DLL loaded here stays loaded for the life of
// the process, as one in the import table would.
#include <windows.h>

namespace {

// What the linker's own delay-load helper raises, so debuggers and hosts
// that know it read it alike: a module or a function the system lacks.
constexpr DWORD kModuleMissing = 0xC06D007E;
constexpr DWORD kFunctionMissing = 0xC06D007F;

}  // namespace

// Loads `module` when it is not yet loaded, stores the address of its
// function `name` in `slot` and returns it. A system without the module or
// the function gets the exception its delay-load helper raises: the call
// cannot go on.
extern "C" void* skBindLazyImport(const char* module, void** slot, const char* name) {
    HMODULE loaded = ::GetModuleHandleA(module);
    if (loaded == nullptr)
        loaded = ::LoadLibraryA(module);
    if (loaded == nullptr)
        ::RaiseException(kModuleMissing, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    void* function = reinterpret_cast<void*>(::GetProcAddress(loaded, name));
    if (function == nullptr)
        ::RaiseException(kFunctionMissing, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ::InterlockedExchangePointer(slot, function);
    return function;
}
