// The stop for conditions that callers guarantee never to happen.
//
// fatalStop first flushes the loggers' sinks (diagnostics/logger.h), then
// raises an access violation (a write to address 0) so that the process's
// crash handling records where it happened; if the fault is somehow
// survived, the process is terminated. The flush never waits: a logger
// whose lock another thread holds, perhaps blocked or with the very state
// that led here, is left unflushed. A stop reached again from inside that
// flush faults at once. Never returns. Any thread.
//
// The layers below diagnostics stop through memory/stop_hook.h; the
// loggers install fatalStop as its hook when they are first used.
#pragma once

namespace sk {

[[noreturn]] void fatalStop();

}  // namespace sk
