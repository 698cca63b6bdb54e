#include "diagnostics/fatal_stop.h"

#include <windows.h>

namespace sk {

void fatalStop() {
    // A volatile pointer: the compiler cannot prove it null, so it emits the
    // faulting store instead of a trap instruction.
    int* volatile target = nullptr;
    *target = 0;
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
    ::ExitProcess(0xC0000005);
}

}  // namespace sk
