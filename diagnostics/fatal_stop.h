// The stop for conditions that callers guarantee never to happen.
//
// fatalStop first flushes every logger's sinks (diagnostics/logger.h), then
// raises an access violation (a write to address 0) so that the process's
// crash handling records where it happened; if the fault is somehow
// survived, the process is terminated. A stop reached again from inside
// that flush faults at once. Never returns. Any thread.
#pragma once

namespace sk {

[[noreturn]] void fatalStop();

}  // namespace sk
