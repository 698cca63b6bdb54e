/* A host written in C: the whole round trip through slotkeep's C interface
 * against a fresh directory store in a temporary folder, and the answers
 * to calls made wrongly. Linked with slotkeep's import library only.
 *
 * Sessions: write two entries (one of several chunks, one empty); reopen
 * and find every field again; read back and compare; remove one and get its
 * callback, also when a callback reuses the freed slot at once; close with
 * transfers running (each callback told once, the stored item unchanged);
 * wipe and find the table free in a fresh session; then the contract's rows
 * (tests/consumer/contract_checks.c). Every failed check is printed, and any
 * makes the exit code 1. */
#include "slotkeep.h"

#include "consumer/contract_checks.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static int check(int ok, const char* what, int line) {
    if (!ok) {
        fprintf(stderr, "c_host.c:%d: check failed: %s\n", line, what);
        ++failures;
    }
    return ok;
}
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

static void check_int(long long got, long long want, const char* what, int line) {
    if (got != want) {
        fprintf(stderr, "c_host.c:%d: %s is %lld, expected %lld\n", line, what, got, want);
        ++failures;
    }
}
#define CHECK_INT(got, want) check_int((long long)(got), (long long)(want), #got, __LINE__)

static void check_text(const char* got, const char* want, const char* what, int line) {
    if (got == NULL || strcmp(got, want) != 0) {
        fprintf(stderr, "c_host.c:%d: %s is \"%s\", expected \"%s\"\n", line, what, got != NULL ? got : "(null)",
                want);
        ++failures;
    }
}
#define CHECK_TEXT(got, want) check_text((got), (want), #got, __LINE__)

/* ---- the host's loop ------------------------------------------------------ */

/* run_until_idle: consumer/contract_checks.h. */

/* ---- callbacks ---------------------------------------------------------------- */

typedef struct listing {
    int calls;
    int listed;
    int update_inside; /* what sk_update answered inside the callback */
    int close_inside;
    sk_store* store;
} listing;

static void SK_CALL on_listed(void* user, int listed) {
    listing* l = (listing*)user;
    ++l->calls;
    l->listed = listed;
    if (l->store != NULL) {
        l->update_inside = sk_update(l->store);
        l->close_inside = sk_close(l->store);
    }
}

typedef struct written {
    int calls;
    int32_t group, slot, state;
} written;

static void SK_CALL on_written(void* user, int32_t group, int32_t slot, int32_t state) {
    written* w = (written*)user;
    ++w->calls;
    w->group = group;
    w->slot = slot;
    w->state = state;
}

typedef struct reading {
    int calls;
    int32_t group, slot, state;
    const unsigned char* expected; /* compared during the callback */
    uint32_t expected_size;
    int bytes_match;
    int data_null;
    uint32_t size;
    int progress_calls;
    double first_fraction, last_fraction;
    int fractions_rise; /* each fraction above the one before, all below 1 */
} reading;

static void SK_CALL on_read(void* user, int32_t group, int32_t slot, int32_t state, const void* data,
                            uint32_t size) {
    reading* r = (reading*)user;
    ++r->calls;
    r->group = group;
    r->slot = slot;
    r->state = state;
    r->size = size;
    r->data_null = data == NULL;
    r->bytes_match = data != NULL && size == r->expected_size && memcmp(data, r->expected, size) == 0;
}

static void SK_CALL on_progress(void* user, int32_t group, int32_t slot, double fraction) {
    reading* r = (reading*)user;
    (void)group;
    (void)slot;
    if (r->progress_calls == 0) {
        r->first_fraction = fraction;
        r->fractions_rise = fraction >= 0.0 && fraction < 1.0;
    } else if (!(fraction > r->last_fraction && fraction < 1.0)) {
        r->fractions_rise = 0;
    }
    r->last_fraction = fraction;
    ++r->progress_calls;
}

typedef struct removal {
    int calls;
    int32_t group, slot;
    int removed;
} removal;

static void SK_CALL on_removed(void* user, int32_t group, int32_t slot, int removed) {
    removal* r = (removal*)user;
    ++r->calls;
    r->group = group;
    r->slot = slot;
    r->removed = removed;
}

/* ---- the temporary folder ---------------------------------------------------- */

static void delete_tree(const wchar_t* folder) {
    wchar_t pattern[MAX_PATH];
    WIN32_FIND_DATAW found;
    HANDLE search;
    _snwprintf(pattern, MAX_PATH, L"%ls\\*", folder);
    search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            wchar_t path[MAX_PATH];
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
                continue;
            _snwprintf(path, MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                delete_tree(path);
            else
                DeleteFileW(path);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder);
}

/* ---- the content -------------------------------------------------------------- */

/* Over 2 MiB: it moves in three chunks. */
#define LARGE_SIZE 2500000u

static unsigned char* pattern_bytes(uint32_t size, unsigned seed) {
    unsigned char* bytes = (unsigned char*)malloc(size);
    uint32_t i;
    unsigned x = seed;
    for (i = 0; bytes != NULL && i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = (unsigned char)(x >> 16);
    }
    return bytes;
}

static const char kTitle[] = "Portrait, caf\xC3\xA9";
static const char kSubtitle[] = "several chunks";
static const char kNotes[] = "\xE2\x82\xAC 12";

static int count_occupied(sk_store* store) {
    int occupied = 0;
    int32_t group, slot, slots;
    sk_entry entry;
    for (group = 0; group < 8; ++group) {
        if (!CHECK(sk_group_slots(store, group, &slots) == SK_OK))
            continue;
        for (slot = 0; slot < slots; ++slot) {
            if (CHECK(sk_entry_get(store, group, slot, &entry) == SK_OK))
                occupied += entry.occupied;
        }
    }
    return occupied;
}

static sk_store* open_and_list(const char* root) {
    sk_store* store = NULL;
    listing l = {0, 0, 0, 0, NULL};
    if (!CHECK(sk_open(root, &store) == SK_OK) || !CHECK(store != NULL))
        return NULL;
    CHECK(sk_list(store, on_listed, &l) == SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(l.calls, 1);
    CHECK_INT(l.listed, 1);
    return store;
}

/* ---- calls made wrongly before any store is open -------------------------- */

static void misuse_without_a_store(void) {
    sk_store* store = (sk_store*)&failures; /* any pointer that is not a store */
    const char* text = NULL;
    int32_t n = 0;
    CHECK_INT(sk_open(NULL, NULL), SK_MISUSE);
    CHECK_INT(sk_open("\xFF\xFE not UTF-8", &store), SK_MISUSE);
    CHECK(store == NULL);
    CHECK_INT(sk_close(NULL), SK_OK);
    CHECK_INT(sk_update(NULL), SK_MISUSE);
    CHECK_INT(sk_dispatch(NULL, &n), SK_MISUSE);
    CHECK_INT(sk_pending(NULL, &n), SK_MISUSE);
    CHECK_INT(sk_list(NULL, NULL, NULL), SK_MISUSE);
    CHECK_INT(sk_wipe(NULL), SK_MISUSE);
    CHECK_INT(sk_version(NULL), SK_MISUSE);
    CHECK_INT(sk_version(&n), SK_OK);
    CHECK_INT(n, SK_VERSION_NUMBER);
    CHECK_INT(sk_status_text(SK_BUSY, NULL), SK_MISUSE);
    CHECK_INT(sk_status_text(SK_BUSY, &text), SK_OK);
    CHECK(text != NULL && strlen(text) > 0);
    CHECK_INT(sk_status_text(999, &text), SK_OK);
    CHECK_TEXT(text, "unknown status");
}

/* ---- calls made wrongly on an open store --------------------------------------- */

static void misuse_with_a_store(sk_store* store) {
    sk_store* other = NULL;
    sk_entry entry;
    sk_entry_info info = {"a", "b", "c", 0, 0, 0, 0};
    unsigned char byte = 1;
    int32_t n = 0;
    int busy = 0;
    reading r;
    memset(&r, 0, sizeof r);

    /* One store per process. */
    CHECK_INT(sk_open(NULL, &other), SK_MISUSE);
    CHECK(other == NULL);
    /* A pointer that is not the open store. */
    CHECK_INT(sk_update((sk_store*)&entry), SK_MISUSE);
    CHECK_INT(sk_close((sk_store*)&entry), SK_MISUSE);

    /* Null out-parameters and callbacks where a value is required. */
    CHECK_INT(sk_pending(store, NULL), SK_MISUSE);
    CHECK_INT(sk_entry_get(store, 0, 0, NULL), SK_MISUSE);
    CHECK_INT(sk_busy(store, 0, 0, NULL), SK_MISUSE);
    CHECK_INT(sk_group_capacity(store, 0, NULL), SK_MISUSE);
    CHECK_INT(sk_group_slots(store, 0, NULL), SK_MISUSE);
    CHECK_INT(sk_free_slots(store, 0, NULL), SK_MISUSE);
    CHECK_INT(sk_read(store, 0, 3, NULL, NULL, NULL), SK_MISUSE);
    CHECK_INT(sk_write(store, 1, 1, NULL, &byte, 1, NULL, NULL), SK_MISUSE);
    CHECK_INT(sk_write(store, 1, 1, &info, NULL, 1, NULL, NULL), SK_MISUSE);

    /* Numbers outside their ranges. */
    info.kind = 10;
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_MISUSE);
    info.kind = -1;
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_MISUSE);
    info.kind = 0;
    info.flag_a = 8;
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_MISUSE);
    info.flag_a = 0;
    info.flag_b = 10;
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_MISUSE);
    info.flag_b = 0;

    /* Groups and slots outside the table. */
    CHECK_INT(sk_group_capacity(store, -1, &n), SK_REFUSED);
    CHECK_INT(sk_group_capacity(store, 8, &n), SK_REFUSED);
    CHECK_INT(sk_free_slots(store, 8, &n), SK_REFUSED);
    CHECK_INT(sk_group_slots(store, -1, &n), SK_REFUSED);
    CHECK_INT(sk_entry_get(store, 8, 0, &entry), SK_REFUSED);
    CHECK_INT(sk_entry_get(store, 0, -1, &entry), SK_REFUSED);
    CHECK_INT(sk_entry_get(store, 0, 64, &entry), SK_REFUSED);
    CHECK_INT(sk_busy(store, -1, 0, &busy), SK_REFUSED);
    CHECK_INT(sk_read(store, 0, 16, on_read, NULL, &r), SK_REFUSED);
    CHECK_INT(sk_remove(store, 8, 0, NULL, NULL), SK_REFUSED);
    CHECK_INT(sk_write(store, -1, 0, &info, &byte, 1, NULL, NULL), SK_REFUSED);
    /* The slot past the capacity, which no listing has extended here. */
    CHECK_INT(sk_write(store, 1, 16, &info, &byte, 1, NULL, NULL), SK_REFUSED);

    /* Texts the store cannot keep. */
    info.text2 = "field\x1Fseparator";
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_REFUSED);
    info.text2 = "\xC3 cut";
    CHECK_INT(sk_write(store, 1, 1, &info, &byte, 1, NULL, NULL), SK_REFUSED);

    /* Nothing to read or remove in a free slot. */
    CHECK_INT(sk_read(store, 1, 1, on_read, NULL, &r), SK_REFUSED);
    CHECK_INT(sk_remove(store, 1, 1, NULL, NULL), SK_REFUSED);
    CHECK_INT(r.calls, 0);

    /* Nothing of the refused calls started. */
    CHECK(sk_pending(store, &n) == SK_OK && n == 0);
    CHECK(sk_entry_get(store, 1, 1, &entry) == SK_OK && !entry.occupied && !entry.busy);
}

/* ---- the sessions --------------------------------------------------------------- */

typedef struct first_write {
    int64_t timestamp;
    char date_text[64];
} first_write;

/* Writes the two entries and checks what the table says while and after. */
static void session_write(const char* root, const unsigned char* large, first_write* remembered) {
    sk_store* store = NULL;
    sk_entry entry;
    sk_entry_info large_info = {kTitle, kSubtitle, kNotes, 7, -123456, 5, 9};
    sk_entry_info empty_info = {"", NULL, "plain", 0, 2147483647, 0, 0};
    written large_done = {0, -1, -1, 0}, empty_done = {0, -1, -1, 0};
    listing l = {0, 0, 0, 0, NULL};
    int32_t n = 0, capacity = 0, free_slots = 0;
    int busy = 0, group;
    reading r;
    memset(&r, 0, sizeof r);

    CHECK_INT(sk_open(root, &store), SK_OK);
    if (store == NULL)
        return;
    /* The listing callback may not run the loop or close the store. */
    l.store = store;
    CHECK_INT(sk_list(store, on_listed, &l), SK_OK);
    CHECK(sk_pending(store, &n) == SK_OK && n == 1);
    CHECK(run_until_idle(store));
    CHECK_INT(l.calls, 1);
    CHECK_INT(l.listed, 1);
    CHECK_INT(l.update_inside, SK_MISUSE);
    CHECK_INT(l.close_inside, SK_MISUSE);

    /* A fresh store: every slot free. */
    for (group = 0; group < 8; ++group) {
        CHECK(sk_group_capacity(store, group, &capacity) == SK_OK && capacity == 16);
        CHECK(sk_free_slots(store, group, &free_slots) == SK_OK && free_slots == capacity);
    }
    CHECK_INT(count_occupied(store), 0);

    misuse_with_a_store(store);

    CHECK_INT(sk_write(store, 0, 3, &large_info, large, LARGE_SIZE, on_written, &large_done), SK_OK);
    CHECK_INT(sk_write(store, 7, 15, &empty_info, NULL, 0, on_written, &empty_done), SK_OK);
    /* Running: both busy, nothing else may start on them, nobody told yet. */
    CHECK(sk_pending(store, &n) == SK_OK && n == 2);
    CHECK(sk_busy(store, 0, 3, &busy) == SK_OK && busy == 1);
    CHECK(sk_busy(store, 7, 15, &busy) == SK_OK && busy == 1);
    CHECK(sk_busy(store, 0, 4, &busy) == SK_OK && busy == 0);
    CHECK_INT(sk_write(store, 0, 3, &empty_info, NULL, 0, NULL, NULL), SK_BUSY);
    CHECK_INT(sk_read(store, 0, 3, on_read, NULL, &r), SK_BUSY);
    CHECK_INT(sk_remove(store, 7, 15, NULL, NULL), SK_BUSY);
    CHECK_INT(sk_wipe(store), SK_BUSY);
    CHECK_INT(large_done.calls + empty_done.calls, 0);
    CHECK(sk_entry_get(store, 0, 3, &entry) == SK_OK && entry.busy == 1 && entry.size == LARGE_SIZE);

    CHECK(run_until_idle(store));
    CHECK_INT(large_done.calls, 1);
    CHECK_INT(large_done.state, SK_WRITE_COMPLETED);
    CHECK(large_done.group == 0 && large_done.slot == 3);
    CHECK_INT(empty_done.calls, 1);
    CHECK_INT(empty_done.state, SK_WRITE_COMPLETED);
    CHECK(empty_done.group == 7 && empty_done.slot == 15);

    CHECK_INT(sk_entry_get(store, 0, 3, &entry), SK_OK);
    CHECK_INT(entry.occupied, 1);
    CHECK_INT(entry.busy, 0);
    CHECK_INT(entry.id, 0 * 64 + 3 + 1);
    CHECK_INT(entry.size, LARGE_SIZE);
    CHECK_TEXT(entry.text1, kTitle);
    CHECK(entry.timestamp > 0);
    remembered->timestamp = entry.timestamp;
    CHECK(strlen(entry.date_text) > 0 && strlen(entry.date_text) < sizeof remembered->date_text);
    strncpy(remembered->date_text, entry.date_text, sizeof remembered->date_text - 1);
    CHECK(sk_free_slots(store, 0, &free_slots) == SK_OK && free_slots == 15);
    CHECK(sk_free_slots(store, 7, &free_slots) == SK_OK && free_slots == 15);
    CHECK_INT(sk_close(store), SK_OK);
    /* The handle is dead: the library tells, while no other store is open. */
    CHECK_INT(sk_update(store), SK_MISUSE);
}

/* Finds every field again in a fresh session, reads back, removes one. */
static void session_read(const char* root, const unsigned char* large, const first_write* remembered) {
    sk_store* store = NULL;
    sk_entry entry;
    reading r;
    removal gone = {0, -1, -1, -1};
    int32_t free_slots = 0;
    int busy = 0;
    memset(&r, 0, sizeof r);

    /* Before its listing a fresh store knows nothing. */
    CHECK_INT(sk_open(root, &store), SK_OK);
    if (store == NULL)
        return;
    CHECK(sk_entry_get(store, 0, 3, &entry) == SK_OK && entry.occupied == 0);
    CHECK_INT(sk_close(store), SK_OK);

    store = open_and_list(root);
    if (store == NULL)
        return;
    CHECK_INT(count_occupied(store), 2);
    CHECK_INT(sk_entry_get(store, 0, 3, &entry), SK_OK);
    CHECK_INT(entry.group, 0);
    CHECK_INT(entry.slot, 3);
    CHECK_INT(entry.id, 4);
    CHECK_INT(entry.size, LARGE_SIZE);
    CHECK_INT(entry.timestamp, remembered->timestamp);
    CHECK_TEXT(entry.date_text, remembered->date_text);
    CHECK_TEXT(entry.text1, kTitle);
    CHECK_TEXT(entry.text2, kSubtitle);
    CHECK_TEXT(entry.text3, kNotes);
    CHECK_INT(entry.kind, 7);
    CHECK_INT(entry.number, -123456);
    CHECK_INT(entry.flag_a, 5);
    CHECK_INT(entry.flag_b, 9);
    CHECK_INT(entry.occupied, 1);
    CHECK_INT(entry.busy, 0);
    CHECK_INT(entry.extended, 0);

    CHECK_INT(sk_entry_get(store, 7, 15, &entry), SK_OK);
    CHECK_INT(entry.id, 7 * 64 + 15 + 1);
    CHECK_INT(entry.size, 0);
    CHECK_INT(entry.occupied, 1);
    /* Empty texts come back empty, though the stored form keeps a space. */
    CHECK_TEXT(entry.text1, "");
    CHECK_TEXT(entry.text2, "");
    CHECK_TEXT(entry.text3, "plain");
    CHECK_INT(entry.kind, 0);
    CHECK_INT(entry.number, 2147483647);
    CHECK_INT(entry.flag_a, 0);
    CHECK_INT(entry.flag_b, 0);
    CHECK(sk_free_slots(store, 0, &free_slots) == SK_OK && free_slots == 15);

    /* The large entry's bytes, chunk by chunk. */
    r.expected = large;
    r.expected_size = LARGE_SIZE;
    CHECK_INT(sk_read(store, 0, 3, on_read, on_progress, &r), SK_OK);
    CHECK_INT(sk_read(store, 0, 3, on_read, NULL, &r), SK_BUSY);
    CHECK(run_until_idle(store));
    CHECK_INT(r.calls, 1);
    CHECK_INT(r.state, SK_READ_COMPLETED);
    CHECK(r.group == 0 && r.slot == 3);
    CHECK_INT(r.size, LARGE_SIZE);
    CHECK(r.bytes_match);
    CHECK(r.progress_calls >= 2);
    CHECK(r.first_fraction == 0.0);
    CHECK(r.fractions_rise);
    /* The empty entry has nothing to read. */
    CHECK_INT(sk_read(store, 7, 15, on_read, NULL, &r), SK_REFUSED);

    CHECK_INT(sk_remove(store, 7, 15, on_removed, &gone), SK_OK);
    CHECK(sk_busy(store, 7, 15, &busy) == SK_OK && busy == 1);
    CHECK_INT(sk_remove(store, 7, 15, on_removed, &gone), SK_BUSY);
    CHECK(run_until_idle(store));
    CHECK_INT(gone.calls, 1);
    CHECK_INT(gone.removed, 1);
    CHECK(gone.group == 7 && gone.slot == 15);
    CHECK(sk_entry_get(store, 7, 15, &entry) == SK_OK && entry.occupied == 0 && entry.size == 0);
    CHECK(sk_free_slots(store, 7, &free_slots) == SK_OK && free_slots == 16);
    CHECK_INT(sk_close(store), SK_OK);
}

/* Closes while a write over the large entry and a read of a small one run. */
static void session_close_while_running(const char* root) {
    sk_store* store = open_and_list(root);
    sk_entry_info small_info = {"small", "s", "s", 1, 1, 1, 1};
    sk_entry_info replacement = {"replacement", "r", "r", 2, 2, 2, 2};
    unsigned char small[100];
    unsigned char* other = pattern_bytes(LARGE_SIZE, 99);
    written small_done = {0, -1, -1, 0}, over = {0, -1, -1, 0};
    reading r;
    memset(&r, 0, sizeof r);
    memset(small, 0x5A, sizeof small);
    if (store == NULL || !CHECK(other != NULL)) {
        free(other);
        return;
    }

    CHECK_INT(sk_write(store, 1, 0, &small_info, small, sizeof small, on_written, &small_done), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(small_done.state, SK_WRITE_COMPLETED);

    r.expected = small;
    r.expected_size = sizeof small;
    CHECK_INT(sk_write(store, 0, 3, &replacement, other, LARGE_SIZE, on_written, &over), SK_OK);
    CHECK_INT(sk_read(store, 1, 0, on_read, NULL, &r), SK_OK);
    /* One step: both opened, the write's first chunk on its way. */
    CHECK_INT(sk_update(store), SK_OK);
    CHECK_INT(over.calls + r.calls, 0);
    CHECK_INT(sk_close(store), SK_OK);
    CHECK_INT(over.calls, 1);
    CHECK_INT(over.state, SK_TRANSFER_FAILED);
    CHECK_INT(r.calls, 1);
    CHECK_INT(r.state, SK_TRANSFER_FAILED);
    CHECK(r.data_null && r.size == 0);
    free(other);
}

/* The abandoned write left the large entry as it was. */
static void session_after_the_abandoned_write(const char* root, const unsigned char* large) {
    sk_store* store = open_and_list(root);
    sk_entry entry;
    reading r;
    memset(&r, 0, sizeof r);
    if (store == NULL)
        return;
    CHECK(sk_entry_get(store, 0, 3, &entry) == SK_OK && entry.size == LARGE_SIZE);
    CHECK_TEXT(entry.text1, kTitle);
    r.expected = large;
    r.expected_size = LARGE_SIZE;
    CHECK_INT(sk_read(store, 0, 3, on_read, NULL, &r), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(r.state, SK_READ_COMPLETED);
    CHECK(r.bytes_match);
    CHECK_INT(sk_close(store), SK_OK);
}

static void session_wipe(const char* root) {
    sk_store* store = open_and_list(root);
    int32_t n = 0;
    if (store == NULL)
        return;
    CHECK_INT(count_occupied(store), 3);
    CHECK_INT(sk_wipe(store), SK_OK);
    CHECK(sk_pending(store, &n) == SK_OK && n == 1);
    CHECK_INT(sk_wipe(store), SK_BUSY);
    CHECK(run_until_idle(store));
    CHECK_INT(sk_close(store), SK_OK);

    /* The service holds nothing any more. */
    store = open_and_list(root);
    if (store == NULL)
        return;
    {
        int32_t group, free_slots = 0, slots = 0;
        for (group = 0; group < 8; ++group) {
            CHECK(sk_free_slots(store, group, &free_slots) == SK_OK && free_slots == 16);
            CHECK(sk_group_slots(store, group, &slots) == SK_OK && slots == 16);
        }
    }
    CHECK_INT(count_occupied(store), 0);
    CHECK_INT(sk_close(store), SK_OK);
}

/* A slot freed by a removal and written again from a listing callback in
 * the same step: the removal still reports that the service removed it. */
typedef struct reuse {
    sk_store* store;
    int write_answer;
    written done;
} reuse;

static void SK_CALL write_when_listed(void* user, int listed) {
    reuse* r = (reuse*)user;
    sk_entry_info info = {"second tenant", "", "", 3, 3, 3, 3};
    static const char content[] = "after the removal";
    (void)listed;
    r->write_answer = sk_write(r->store, 3, 0, &info, content, sizeof content, on_written, &r->done);
}

static void session_reuse_from_a_callback(const char* root) {
    sk_store* store = open_and_list(root);
    sk_entry_info info = {"first tenant", "", "", 1, 1, 1, 1};
    static const char content[] = "before the removal";
    written first = {0, -1, -1, 0};
    removal gone = {0, -1, -1, -1};
    reuse r;
    sk_entry entry;
    memset(&r, 0, sizeof r);
    if (store == NULL)
        return;
    r.store = store;
    r.write_answer = -1;
    CHECK_INT(sk_write(store, 3, 0, &info, content, sizeof content, on_written, &first), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(first.state, SK_WRITE_COMPLETED);

    /* Both answers arrive in one step: the removal's, then the listing's. */
    CHECK_INT(sk_remove(store, 3, 0, on_removed, &gone), SK_OK);
    CHECK_INT(sk_list(store, write_when_listed, &r), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(gone.calls, 1);
    CHECK_INT(gone.removed, 1);
    CHECK_INT(r.write_answer, SK_OK);
    CHECK_INT(r.done.calls, 1);
    CHECK_INT(r.done.state, SK_WRITE_COMPLETED);
    CHECK(sk_entry_get(store, 3, 0, &entry) == SK_OK && entry.occupied == 1);
    CHECK_TEXT(entry.text1, "second tenant");
    CHECK_INT(sk_close(store), SK_OK);
}

int main(void) {
    wchar_t temp[MAX_PATH], folder[MAX_PATH], root_wide[MAX_PATH];
    char root[MAX_PATH * 3];
    unsigned char* large = pattern_bytes(LARGE_SIZE, 7);
    first_write remembered;

    memset(&remembered, 0, sizeof remembered);
    if (!CHECK(large != NULL))
        return 1;
    /* A folder name beyond ASCII: the root travels as UTF-8. */
    GetTempPathW(MAX_PATH, temp);
    _snwprintf(folder, MAX_PATH, L"%lsslotkeep_c_host_%lu_\u00E9", temp, (unsigned long)GetCurrentProcessId());
    delete_tree(folder);
    CHECK(CreateDirectoryW(folder, NULL));
    _snwprintf(root_wide, MAX_PATH, L"%ls\\store", folder);
    CHECK(WideCharToMultiByte(CP_UTF8, 0, root_wide, -1, root, sizeof root, NULL, NULL) > 0);

    misuse_without_a_store();
    session_write(root, large, &remembered);
    CHECK(GetFileAttributesW(root_wide) != INVALID_FILE_ATTRIBUTES); /* made by the open */
    session_read(root, large, &remembered);
    session_reuse_from_a_callback(root);
    session_close_while_running(root);
    session_after_the_abandoned_write(root, large);
    session_wipe(root);
    {
        wchar_t rows_wide[MAX_PATH];
        char rows[MAX_PATH * 3];
        _snwprintf(rows_wide, MAX_PATH, L"%ls\\contract", folder);
        CHECK(CreateDirectoryW(rows_wide, NULL));
        CHECK(WideCharToMultiByte(CP_UTF8, 0, rows_wide, -1, rows, sizeof rows, NULL, NULL) > 0);
        failures += contract_checks(rows);
    }

    delete_tree(folder);
    free(large);
    if (failures != 0)
        fprintf(stderr, "c_host: %d check(s) failed\n", failures);
    else
        printf("c_host: every check passed\n");
    return failures != 0 ? 1 : 0;
}
