/* Compiled as C11 with -pedantic -Werror: the exports' header is plain C. */
#include "dll/slotkeep.h"

_Static_assert(sizeof(SkByteBuffer) == 16, "the buffer record the store shares");
_Static_assert(sizeof(&createPlugin) == sizeof(void*), "exports are plain functions");
