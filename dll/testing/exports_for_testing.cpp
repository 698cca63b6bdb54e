// The test module's extra exports: slotkeep_testing.dll is slotkeep.dll
// linked the same way (the whole framework, the same runtime) plus these,
// so the tests can prove what crosses the module boundary without the
// shipped DLL carrying entry points that only tests need.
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

}  // extern "C"
