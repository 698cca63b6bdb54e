/* Compiled as C11 with -pedantic -Werror: the exports' header is plain C,
 * and its records have in C the layout the DLL's C++ gives them. */
#include "dll/slotkeep.h"

#include <stddef.h>

_Static_assert(sizeof(SkByteBuffer) == 16, "the buffer record the store shares");
_Static_assert(sizeof(&createPlugin) == sizeof(void*), "exports are plain functions");
_Static_assert(sizeof(sk_entry) == 72 && offsetof(sk_entry, timestamp) == 16 && offsetof(sk_entry, text3) == 36 &&
                   offsetof(sk_entry, extended) == 64,
               "sk_entry as the DLL fills it");
_Static_assert(sizeof(sk_entry_info) == 28 && offsetof(sk_entry_info, kind) == 12 &&
                   offsetof(sk_entry_info, flag_b) == 24,
               "sk_entry_info as the DLL reads it");
_Static_assert(sizeof(sk_control_binding) == 36 && offsetof(sk_control_binding, part.button.flags) == 20 &&
                   offsetof(sk_control_binding, value_pointer) == 24 && offsetof(sk_control_binding, kind) == 29 &&
                   offsetof(sk_control_binding, setting_text) == 32,
               "sk_control_binding as the toolkit reads it");
