/* A host in C99 built against the installed SDK: opens a store in the
 * folder given as its argument, writes an entry, reads it back and
 * compares; then checks the rows of the header's contract in folders under
 * it. Exit code 0 when the bytes came back and every check held, 1
 * otherwise. */
#include <slotkeep.h>

#include "contract_checks.h"

#include <stdio.h>
#include <string.h>

static const char message[] = "kept through the installed SDK";
static int matched = 0;

static void SK_CALL on_read(void* user, int32_t group, int32_t slot, int32_t state, const void* data,
                            uint32_t size) {
    (void)user;
    (void)group;
    (void)slot;
    matched = state == SK_READ_COMPLETED && size == sizeof message && memcmp(data, message, size) == 0;
}

/* Runs the host's loop until nothing is pending (a bounded number of steps). */
static int wait_idle(sk_store* store) {
    int32_t pending = 1;
    int steps;
    for (steps = 0; steps < 10000 && pending > 0; ++steps) {
        if (sk_update(store) != SK_OK || sk_pending(store, &pending) != SK_OK)
            return 0;
    }
    return pending == 0;
}

int main(int argc, char** argv) {
    sk_store* store = NULL;
    sk_entry_info info = {"consumer", "round trip", NULL, 1, 42, 0, 0};
    int ok;
    if (argc < 2 || sk_open(argv[1], &store) != SK_OK) {
        fprintf(stderr, "round_trip: cannot open a store in %s\n", argc < 2 ? "(no folder given)" : argv[1]);
        return 1;
    }
    ok = sk_write(store, 2, 5, &info, message, sizeof message, NULL, NULL) == SK_OK && wait_idle(store) &&
         sk_read(store, 2, 5, on_read, NULL, NULL) == SK_OK && wait_idle(store) && matched;
    sk_close(store);
    printf("round_trip: %s\n", ok ? "the bytes came back" : "FAILED");
    if (ok) {
        const int failed = contract_checks(argv[1]);
        printf("round_trip: %s\n", failed == 0 ? "every contract check held" : "contract checks FAILED");
        ok = failed == 0;
    }
    return ok ? 0 : 1;
}
