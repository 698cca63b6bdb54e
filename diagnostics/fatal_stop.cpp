#include "diagnostics/fatal_stop.h"

#include <windows.h>

namespace sk {

void fatalStop() {
    // volatile: the compiler must emit the faulting store as written.
    *static_cast<int volatile*>(nullptr) = 0;
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
    ::ExitProcess(0xC0000005);
}

}  // namespace sk
