/* The rows of slotkeep.h's contract a plain C host can check, each in a
 * store folder of its own under the folder it is given:
 *
 *   statuses   every status a call answers, each with its own detail
 *              (sk_last_failure), and sk_open's detail without a store
 *   limits     content and text limits checked at the call, texts of CJK
 *              and emoji at the limit kept whole, the empty text
 *   memory     a write and a read larger than the free address space
 *              answer SK_NOMEM and the host goes on: a normal write after
 *   vanished   an item another process removed: SK_NOT_FOUND, the slot
 *              free, the detail a missing file
 *   detail     a write into a folder that cannot be made leaves its own
 *              system error, reached from the callback
 *   threads    calls from another thread answer SK_MISUSE and change
 *              nothing; the owner's calls go on
 *   console    nothing reaches the host's standard output or error unless
 *              it asks with sk_console_log
 *   folders    a relative store folder is taken from the current folder;
 *              sk_open(NULL) after another folder goes back to the
 *              environment's
 *
 * C99, with nothing but slotkeep.h and the system's headers. */
#include "slotkeep.h"

#include "contract_checks.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
static const char* row = "";

static int check_at(int ok, const char* what, int line) {
    if (!ok) {
        fprintf(stderr, "contract_checks.c:%d [%s]: check failed: %s\n", line, row, what);
        ++failures;
    }
    return ok;
}
#define CHECK(condition) check_at((condition) != 0, #condition, __LINE__)

static void check_int_at(long long got, long long want, const char* what, int line) {
    if (got != want) {
        fprintf(stderr, "contract_checks.c:%d [%s]: %s is %lld (0x%lX), expected %lld (0x%lX)\n", line, row, what,
                got, (unsigned long)got, want, (unsigned long)want);
        ++failures;
    }
}
#define CHECK_INT(got, want) check_int_at((long long)(got), (long long)(want), #got, __LINE__)

/* The failure codes the header names: the framework's, and system errors. */
#define CODE_INVALID_ARGUMENT ((int32_t)0x80048002u)
#define CODE_NOT_AVAILABLE ((int32_t)0x80048003u)
#define CODE_FILE_NOT_FOUND ((int32_t)0x80070002u)
#define CODE_NO_MEMORY ((int32_t)0x80070008u)
#define CODE_ALREADY_EXISTS ((int32_t)0x800700B7u)

/* The storage area the plug-in's items live in, as the directory store
 * names its folder. */
#define AREA_FOLDER L"10763"

/* ---- helpers -------------------------------------------------------------- */

#define STEP_LIMIT 10000

int run_until_idle(sk_store* store) {
    int32_t pending = 0;
    int steps;
    for (steps = 0; steps < STEP_LIMIT; ++steps) {
        if (sk_pending(store, &pending) != SK_OK || pending == 0)
            return pending == 0;
        if (sk_update(store) != SK_OK)
            return 0;
    }
    return 0;
}

/* The detail sk_last_failure answers now, copied. */
typedef struct detail {
    int answer;
    int32_t code;
    char text[1024];
} detail;

static detail last_failure(sk_store* store) {
    detail d;
    const char* text = NULL;
    d.code = 0;
    d.answer = sk_last_failure(store, &d.code, &text);
    d.text[0] = '\0';
    if (text != NULL)
        strncpy(d.text, text, sizeof d.text - 1);
    d.text[sizeof d.text - 1] = '\0';
    return d;
}

/* The call's detail has `code` and a text that names `word`. */
#define CHECK_DETAIL(store, want_code, word)                                                    \
    do {                                                                                      \
        detail d_ = last_failure(store);                                                      \
        CHECK_INT(d_.answer, SK_OK);                                                          \
        CHECK_INT(d_.code, want_code);                                                        \
        if (strstr(d_.text, word) == NULL) {                                                  \
            fprintf(stderr, "contract_checks.c:%d [%s]: detail \"%s\" does not name \"%s\"\n", \
                    __LINE__, row, d_.text, word);                                            \
            ++failures;                                                                       \
        }                                                                                     \
    } while (0)

#define CHECK_NO_DETAIL(store)                \
    do {                                      \
        detail d_ = last_failure(store);      \
        CHECK_INT(d_.answer, SK_OK);          \
        CHECK_INT(d_.code, 0);                \
        CHECK(d_.text[0] == '\0');            \
    } while (0)

static int utf8_to_wide(const char* text, wchar_t* out, int capacity) {
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, capacity) > 0;
}

static int wide_to_utf8(const wchar_t* text, char* out, int capacity) {
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, capacity, NULL, NULL) > 0;
}

/* A folder `name` under `parent`, made fresh; its path both ways. */
typedef struct place {
    wchar_t wide[MAX_PATH];
    char utf8[MAX_PATH * 3];
} place;

static place make_place(const wchar_t* parent, const wchar_t* name) {
    place p;
    _snwprintf(p.wide, MAX_PATH, L"%ls\\%ls", parent, name);
    p.wide[MAX_PATH - 1] = L'\0';
    CreateDirectoryW(p.wide, NULL);
    CHECK(wide_to_utf8(p.wide, p.utf8, (int)sizeof p.utf8));
    return p;
}

/* The item file the directory store keeps for entry `id` under `root`. */
static void item_path(const place* root, uint32_t id, wchar_t* out) {
    _snwprintf(out, MAX_PATH, L"%ls\\" AREA_FOLDER L"\\%lu.item", root->wide, (unsigned long)id);
    out[MAX_PATH - 1] = L'\0';
}

static sk_store* open_listed(const char* root) {
    sk_store* store = NULL;
    if (!CHECK(sk_open(root, &store) == SK_OK))
        return NULL;
    CHECK(sk_list(store, NULL, NULL) == SK_OK);
    CHECK(run_until_idle(store));
    return store;
}

/* ---- callbacks ---------------------------------------------------------------- */

typedef struct outcome {
    sk_store* store;
    int calls;
    int32_t state; /* a read's or write's, or a removal's `removed` */
    uint32_t size;
    const unsigned char* expected;
    int bytes_match;
    detail during;    /* sk_last_failure inside the callback */
    int occupied_during; /* the entry, as sk_entry_get told inside the callback */
} outcome;

static void look_from_callback(outcome* o, int32_t group, int32_t slot) {
    sk_entry entry;
    o->during = last_failure(o->store);
    o->occupied_during = -1;
    if (sk_entry_get(o->store, group, slot, &entry) == SK_OK)
        o->occupied_during = entry.occupied;
}

static void SK_CALL on_written(void* user, int32_t group, int32_t slot, int32_t state) {
    outcome* o = (outcome*)user;
    ++o->calls;
    o->state = state;
    if (o->store != NULL)
        look_from_callback(o, group, slot);
}

static void SK_CALL on_read(void* user, int32_t group, int32_t slot, int32_t state, const void* data,
                            uint32_t size) {
    outcome* o = (outcome*)user;
    ++o->calls;
    o->state = state;
    o->size = size;
    o->bytes_match = o->expected != NULL && data != NULL && memcmp(data, o->expected, size) == 0;
    if (o->store != NULL)
        look_from_callback(o, group, slot);
}

static void SK_CALL on_removed(void* user, int32_t group, int32_t slot, int removed) {
    outcome* o = (outcome*)user;
    ++o->calls;
    o->state = removed;
    if (o->store != NULL)
        look_from_callback(o, group, slot);
}

static void SK_CALL on_listed(void* user, int listed) {
    outcome* o = (outcome*)user;
    ++o->calls;
    o->state = listed;
}

static outcome fresh_outcome(sk_store* store) {
    outcome o;
    memset(&o, 0, sizeof o);
    o.store = store;
    o.state = -1;
    return o;
}

/* Writes `size` bytes of `data` as entry (group, slot) and waits. */
static int put(sk_store* store, int32_t group, int32_t slot, const sk_entry_info* info, const void* data,
               uint32_t size) {
    outcome o = fresh_outcome(NULL);
    if (!CHECK(sk_write(store, group, slot, info, data, size, on_written, &o) == SK_OK))
        return 0;
    CHECK(run_until_idle(store));
    CHECK_INT(o.state, SK_WRITE_COMPLETED);
    return o.state == SK_WRITE_COMPLETED;
}

/* ---- statuses and their details -------------------------------------------- */

static void check_statuses(const wchar_t* parent) {
    place root = make_place(parent, L"statuses");
    sk_store* store = NULL;
    sk_entry_info info = {"status", NULL, NULL, 1, 1, 1, 1};
    static const char content[] = "content";
    unsigned char byte = 1;
    outcome o = fresh_outcome(NULL);
    int32_t n = 0;
    int status;
    wchar_t blocker[MAX_PATH];
    char blocked_root[MAX_PATH * 3];
    HANDLE file;
    row = "statuses";

    /* Every status has a text of its own. */
    for (status = SK_OK; status <= SK_INTERNAL; ++status) {
        const char* text = NULL;
        const char* unknown = NULL;
        CHECK(sk_status_text(status, &text) == SK_OK && text != NULL && text[0] != '\0');
        CHECK(sk_status_text(-1, &unknown) == SK_OK && strcmp(text, unknown) != 0);
    }

    /* SK_NOT_STARTED: a store folder under a file cannot be made; why is
     * told without a store. */
    _snwprintf(blocker, MAX_PATH, L"%ls\\a file", root.wide);
    file = CreateFileW(blocker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    CHECK(wide_to_utf8(blocker, blocked_root, (int)sizeof blocked_root));
    strcat(blocked_root, "\\store");
    CHECK_INT(sk_open(blocked_root, &store), SK_NOT_STARTED);
    CHECK(store == NULL);
    CHECK_DETAIL(NULL, CODE_ALREADY_EXISTS, "store folder");
    /* sk_open's SK_MISUSE has its own, each. */
    CHECK_INT(sk_open("\xC3 cut", &store), SK_MISUSE);
    CHECK_DETAIL(NULL, CODE_INVALID_ARGUMENT, "UTF-8");
    {
        const size_t longest = 98301;
        char* name = (char*)malloc(longest + 2);
        if (CHECK(name != NULL)) {
            memset(name, 'n', longest + 1);
            name[longest + 1] = '\0';
            CHECK_INT(sk_open(name, &store), SK_MISUSE);
            CHECK_DETAIL(NULL, CODE_INVALID_ARGUMENT, "98302 bytes, more than 98301");
            free(name);
        }
    }

    store = open_listed(root.utf8);
    if (store == NULL)
        return;
    CHECK_NO_DETAIL(NULL); /* the open that worked left none */
    CHECK_NO_DETAIL(store);

    /* SK_MISUSE on the store: a NULL where a value is required. */
    CHECK_INT(sk_write(store, 0, 0, NULL, &byte, 1, NULL, NULL), SK_MISUSE);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "info");
    CHECK_INT(sk_pending(store, NULL), SK_MISUSE);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "operations");
    /* A call that answers SK_OK leaves no detail. */
    CHECK_INT(sk_pending(store, &n), SK_OK);
    CHECK_NO_DETAIL(store);

    /* SK_REFUSED: outside the table, nothing to read. */
    CHECK_INT(sk_read(store, 8, 0, on_read, NULL, &o), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "group 8");
    CHECK_INT(sk_read(store, 0, 1, on_read, NULL, &o), SK_REFUSED);
    CHECK_DETAIL(store, CODE_NOT_AVAILABLE, "holds nothing");
    CHECK_INT(sk_write(store, 0, 16, &info, &byte, 1, NULL, NULL), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "no slot 16");

    /* SK_BUSY while a write runs, and for a wipe while anything runs. */
    CHECK_INT(sk_write(store, 0, 2, &info, content, sizeof content, on_written, &o), SK_OK);
    CHECK_INT(sk_remove(store, 0, 2, NULL, NULL), SK_BUSY);
    CHECK_DETAIL(store, CODE_NOT_AVAILABLE, "operation running");
    CHECK_INT(sk_wipe(store), SK_BUSY);
    CHECK_DETAIL(store, CODE_NOT_AVAILABLE, "still running");
    CHECK(run_until_idle(store));
    CHECK_INT(o.state, SK_WRITE_COMPLETED);
    CHECK_NO_DETAIL(store); /* the last call went well */

    /* sk_last_failure itself: NULL out-parameters and a handle that is not
     * the store answer SK_MISUSE and leave the detail. */
    CHECK_INT(sk_read(store, 0, 1, on_read, NULL, &o), SK_REFUSED);
    {
        int32_t code = 0;
        const char* text = NULL;
        CHECK_INT(sk_last_failure(store, NULL, &text), SK_MISUSE);
        CHECK_INT(sk_last_failure(store, &code, NULL), SK_MISUSE);
        CHECK_INT(sk_last_failure((sk_store*)&o, &code, &text), SK_MISUSE);
        CHECK_DETAIL(store, CODE_NOT_AVAILABLE, "holds nothing");
    }

    /* A listing the close overtakes is told listed 0, during sk_close. */
    o = fresh_outcome(NULL);
    CHECK_INT(sk_list(store, on_listed, &o), SK_OK);
    CHECK_INT(o.calls, 0);
    /* SK_MISUSE inside a callback for the calls it may not make is checked
     * by the host's own sessions; SK_NOMEM by the memory row. SK_INTERNAL
     * needs a failure inside the library that no C host can cause. */
    CHECK_INT(sk_close(store), SK_OK);
    CHECK_INT(o.calls, 1);
    CHECK_INT(o.state, 0);
}

/* ---- limits, texts ----------------------------------------------------------- */

/* A text of exactly SK_MAX_TEXT_BYTES bytes: CJK (three bytes each) and
 * emoji (four), filled up with ASCII. */
static void longest_text(char* out) {
    static const char cjk[] = "\xE6\xBC\xA2";
    static const char emoji[] = "\xF0\x9F\x98\x80";
    size_t at = 0;
    int i = 0;
    while (at + 4 <= SK_MAX_TEXT_BYTES) {
        const char* piece = (i++ % 2 == 0) ? cjk : emoji;
        const size_t length = strlen(piece);
        memcpy(out + at, piece, length);
        at += length;
    }
    while (at < SK_MAX_TEXT_BYTES)
        out[at++] = 'a';
    out[at] = '\0';
}

static void check_limits(const wchar_t* parent) {
    place root = make_place(parent, L"limits");
    static char longest[SK_MAX_TEXT_BYTES + 2];
    static char too_long[SK_MAX_TEXT_BYTES + 2];
    static const char content[] = "limits";
    sk_entry_info info = {NULL, NULL, NULL, 2, 3, 4, 5};
    sk_entry entry;
    sk_store* store = open_listed(root.utf8);
    row = "limits";
    if (store == NULL)
        return;
    longest_text(longest);
    CHECK_INT(strlen(longest), SK_MAX_TEXT_BYTES);
    strcpy(too_long, longest);
    strcat(too_long, "b");

    /* Content above the limit: refused at the call, before `data` is read
     * (one byte stands behind it here). */
    CHECK_INT(sk_write(store, 1, 0, &info, content, SK_MAX_ENTRY_SIZE + 1u, NULL, NULL), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "more than an entry may hold");
    CHECK_INT(sk_write(store, 1, 0, &info, content, 0xFFFFFFFFu, NULL, NULL), SK_REFUSED);

    /* A text one byte over its limit, in each of the three places. */
    info.text2 = too_long;
    CHECK_INT(sk_write(store, 1, 0, &info, content, sizeof content, NULL, NULL), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "text2");
    info.text2 = NULL;
    info.text3 = too_long;
    CHECK_INT(sk_write(store, 1, 0, &info, content, sizeof content, NULL, NULL), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "text3");
    info.text3 = NULL;
    info.text1 = too_long;
    CHECK_INT(sk_write(store, 1, 0, &info, content, sizeof content, NULL, NULL), SK_REFUSED);
    CHECK_DETAIL(store, CODE_INVALID_ARGUMENT, "text1");
    CHECK(sk_entry_get(store, 1, 0, &entry) == SK_OK && !entry.occupied && !entry.busy);

    /* All three at the limit are kept, and the empty text reads "" in the
     * writing process and after a listing alike; so does one space. */
    info.text1 = longest;
    info.text2 = longest;
    info.text3 = longest;
    CHECK(put(store, 1, 0, &info, content, sizeof content));
    info.text1 = "";
    info.text2 = NULL;
    info.text3 = " ";
    CHECK(put(store, 1, 1, &info, content, sizeof content));
    CHECK(sk_entry_get(store, 1, 1, &entry) == SK_OK);
    CHECK(strcmp(entry.text1, "") == 0 && strcmp(entry.text2, "") == 0 && strcmp(entry.text3, "") == 0);
    CHECK_INT(sk_close(store), SK_OK);

    store = open_listed(root.utf8);
    if (store == NULL)
        return;
    CHECK(sk_entry_get(store, 1, 0, &entry) == SK_OK && entry.occupied);
    CHECK(strcmp(entry.text1, longest) == 0);
    CHECK(strcmp(entry.text2, longest) == 0);
    CHECK(strcmp(entry.text3, longest) == 0);
    CHECK(sk_entry_get(store, 1, 1, &entry) == SK_OK && entry.occupied);
    CHECK(strcmp(entry.text1, "") == 0 && strcmp(entry.text2, "") == 0 && strcmp(entry.text3, "") == 0);
    CHECK_INT(sk_close(store), SK_OK);
}

/* ---- memory ------------------------------------------------------------------------ */

/* The address space taken from the library: every reservation of at least
 * HOLD_SMALLEST bytes the system still grants. What stays free is smaller
 * pieces, enough for the library's small blocks. */
#define HOLD_SMALLEST (4u << 20)
#define HOLD_MOST 4096

typedef struct held_space {
    void* regions[HOLD_MOST];
    SIZE_T sizes[HOLD_MOST];
    int count;
    int largest; /* index of the largest region */
} held_space;

static void hold_address_space(held_space* h) {
    SIZE_T size = (SIZE_T)1 << 30;
    h->count = 0;
    h->largest = -1;
    while (size >= HOLD_SMALLEST && h->count < HOLD_MOST) {
        void* region = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS);
        if (region == NULL) {
            size /= 2;
            continue;
        }
        h->regions[h->count] = region;
        h->sizes[h->count] = size;
        if (h->largest < 0 || size > h->sizes[h->largest])
            h->largest = h->count;
        ++h->count;
    }
}

static void release_address_space(held_space* h) {
    int i;
    for (i = 0; i < h->count; ++i)
        VirtualFree(h->regions[i], 0, MEM_RELEASE);
    h->count = 0;
}

/* All the address space still free, in bytes. */
static SIZE_T free_address_space(void) {
    SYSTEM_INFO system;
    MEMORY_BASIC_INFORMATION region;
    const char* at;
    SIZE_T total = 0;
    GetSystemInfo(&system);
    at = (const char*)system.lpMinimumApplicationAddress;
    while (at < (const char*)system.lpMaximumApplicationAddress &&
           VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE)
            total += region.RegionSize;
        at = (const char*)region.BaseAddress + region.RegionSize;
    }
    return total;
}

static void check_memory(const wchar_t* parent) {
    place root = make_place(parent, L"memory");
    static held_space held;
    sk_entry_info info = {"memory", NULL, NULL, 0, 0, 0, 0};
    const uint32_t read_size = 8u << 20;
    unsigned char* bytes = (unsigned char*)malloc(read_size);
    unsigned char* huge;
    uint32_t huge_size;
    outcome o;
    sk_entry entry;
    sk_store* store = open_listed(root.utf8);
    uint32_t i;
    row = "memory";
    if (store == NULL || !CHECK(bytes != NULL)) {
        free(bytes);
        if (store != NULL)
            sk_close(store);
        return;
    }
    for (i = 0; i < read_size; ++i)
        bytes[i] = (unsigned char)(i * 7u);
    CHECK(put(store, 2, 0, &info, bytes, read_size));

    hold_address_space(&held);
    if (!CHECK(held.largest >= 0)) {
        release_address_space(&held);
        free(bytes);
        sk_close(store);
        return;
    }
    /* The content of the write: the largest region held, committed (its
     * pages stay untouched). No block of that size is free any more, nor
     * is that much in all. */
    huge_size = held.sizes[held.largest] > SK_MAX_ENTRY_SIZE ? SK_MAX_ENTRY_SIZE : (uint32_t)held.sizes[held.largest];
    huge = (unsigned char*)VirtualAlloc(held.regions[held.largest], huge_size, MEM_COMMIT, PAGE_READWRITE);
    CHECK(huge != NULL);
    CHECK(free_address_space() < huge_size);
    if (huge != NULL) {
        o = fresh_outcome(NULL);
        CHECK_INT(sk_write(store, 2, 1, &info, huge, huge_size, on_written, &o), SK_NOMEM);
        CHECK_DETAIL(store, CODE_NO_MEMORY, "no room");
        CHECK(sk_entry_get(store, 2, 1, &entry) == SK_OK && !entry.occupied && !entry.busy);
    }
    /* A read whose buffer cannot be had. */
    o = fresh_outcome(NULL);
    CHECK_INT(sk_read(store, 2, 0, on_read, NULL, &o), SK_NOMEM);
    CHECK_DETAIL(store, CODE_NO_MEMORY, "no room");
    {
        int32_t pending = -1;
        CHECK(sk_pending(store, &pending) == SK_OK && pending == 0);
    }
    release_address_space(&held);
    CHECK_INT(o.calls, 0);

    /* The host went on: a normal write and the read both work. */
    info.text1 = "after";
    CHECK(put(store, 2, 1, &info, bytes, 1000));
    o = fresh_outcome(NULL);
    o.expected = bytes;
    CHECK_INT(sk_read(store, 2, 0, on_read, NULL, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(o.state, SK_READ_COMPLETED);
    CHECK_INT(o.size, read_size);
    CHECK(o.bytes_match);
    CHECK_INT(sk_close(store), SK_OK);
    free(bytes);
}

/* ---- an item another process removed --------------------------------------------- */

static void check_vanished(const wchar_t* parent) {
    place root = make_place(parent, L"vanished");
    static const char content[] = "soon gone";
    sk_entry_info info = {"vanishing", NULL, NULL, 0, 0, 0, 0};
    wchar_t path[MAX_PATH];
    int32_t free_slots = 0;
    sk_entry entry;
    outcome o;
    sk_store* store = open_listed(root.utf8);
    row = "vanished";
    if (store == NULL)
        return;
    CHECK(put(store, 3, 5, &info, content, sizeof content));
    CHECK(put(store, 3, 6, &info, content, sizeof content));
    CHECK(put(store, 3, 7, &info, content, sizeof content));
    item_path(&root, 3 * 64 + 5 + 1, path);
    CHECK(DeleteFileW(path));
    item_path(&root, 3 * 64 + 6 + 1, path);
    CHECK(DeleteFileW(path));
    item_path(&root, 3 * 64 + 7 + 1, path);
    CHECK(DeleteFileW(path));

    /* A read ends SK_NOT_FOUND; the slot is free before the callback runs,
     * and the detail names the missing file. */
    o = fresh_outcome(store);
    CHECK_INT(sk_read(store, 3, 5, on_read, NULL, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(o.calls, 1);
    CHECK_INT(o.state, SK_NOT_FOUND);
    CHECK_INT(o.during.code, CODE_FILE_NOT_FOUND);
    CHECK(strstr(o.during.text, "no such item") != NULL);
    CHECK_INT(o.occupied_during, 0);

    /* A removal answers SK_NOT_FOUND and frees the slot too. */
    o = fresh_outcome(store);
    CHECK_INT(sk_remove(store, 3, 6, on_removed, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(o.calls, 1);
    CHECK_INT(o.state, SK_NOT_FOUND);
    CHECK_INT(o.during.code, CODE_FILE_NOT_FOUND);
    CHECK_INT(o.occupied_during, 0);

    /* After the next listing both stay free; the one nobody touched still
     * shows (a listing never empties a slot) until it is read or removed. */
    CHECK_INT(sk_list(store, NULL, NULL), SK_OK);
    CHECK(run_until_idle(store));
    CHECK(sk_entry_get(store, 3, 5, &entry) == SK_OK && !entry.occupied);
    CHECK(sk_entry_get(store, 3, 6, &entry) == SK_OK && !entry.occupied);
    CHECK(sk_entry_get(store, 3, 7, &entry) == SK_OK && entry.occupied);
    CHECK(sk_free_slots(store, 3, &free_slots) == SK_OK);
    CHECK_INT(free_slots, 15);
    /* A free slot takes a new entry. */
    CHECK(put(store, 3, 5, &info, content, sizeof content));
    CHECK_INT(sk_close(store), SK_OK);
}

/* ---- a write into a folder that cannot be made ------------------------------------ */

static void check_unwritable(const wchar_t* parent) {
    place root = make_place(parent, L"unwritable");
    static const char content[] = "nowhere to go";
    sk_entry_info info = {"unwritable", NULL, NULL, 0, 0, 0, 0};
    wchar_t area[MAX_PATH];
    HANDLE file;
    outcome o;
    sk_store* store = open_listed(root.utf8);
    row = "unwritable";
    if (store == NULL)
        return;
    /* A file where the area's folder would go: the write cannot start. */
    _snwprintf(area, MAX_PATH, L"%ls\\" AREA_FOLDER, root.wide);
    file = CreateFileW(area, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    CHECK(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
    /* After the update that ended it, the detail is that write's. */
    o = fresh_outcome(NULL);
    CHECK_INT(sk_write(store, 4, 0, &info, content, sizeof content, on_written, &o), SK_OK);
    {
        int steps;
        for (steps = 0; steps < STEP_LIMIT && o.calls == 0; ++steps)
            CHECK(sk_update(store) == SK_OK);
    }
    CHECK_INT(o.calls, 1);
    CHECK_INT(o.state, SK_TRANSFER_FAILED);
    CHECK_DETAIL(store, CODE_ALREADY_EXISTS, "writing entry 4:0");
    /* Inside the callback it is already there. */
    o = fresh_outcome(store);
    CHECK_INT(sk_write(store, 4, 0, &info, content, sizeof content, on_written, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(o.calls, 1);
    CHECK_INT(o.state, SK_TRANSFER_FAILED);
    CHECK_INT(o.during.code, CODE_ALREADY_EXISTS);
    CHECK(strstr(o.during.text, "writing entry 4:0") != NULL);
    CHECK_INT(o.occupied_during, 0); /* nothing was stored */

    /* With the folder possible again, the same write works. */
    CHECK(DeleteFileW(area));
    CHECK(put(store, 4, 0, &info, content, sizeof content));
    CHECK_INT(sk_close(store), SK_OK);
}

/* ---- the thread rule ------------------------------------------------------------------- */

typedef struct other_thread {
    sk_store* store;
    int answers[20];
    int count;
    int version_answer;
    int status_text_answer;
    int open_failure_answer;
} other_thread;

static void SK_CALL never_read(void* user, int32_t group, int32_t slot, int32_t state, const void* data,
                               uint32_t size) {
    (void)group;
    (void)slot;
    (void)state;
    (void)data;
    (void)size;
    ++*(int*)user;
}

static DWORD WINAPI call_from_another_thread(void* parameter) {
    other_thread* t = (other_thread*)parameter;
    sk_store* s = t->store;
    sk_entry_info info = {"from elsewhere", NULL, NULL, 0, 0, 0, 0};
    static const char content[] = "x";
    static int reads = 0;
    sk_entry entry;
    int32_t n = 0, code = 0;
    int busy = 0;
    const char* text = NULL;
    sk_store* other = NULL;
    t->count = 0;
    t->answers[t->count++] = sk_update(s);
    t->answers[t->count++] = sk_dispatch(s, &n);
    t->answers[t->count++] = sk_pending(s, &n);
    t->answers[t->count++] = sk_list(s, NULL, NULL);
    t->answers[t->count++] = sk_group_capacity(s, 0, &n);
    t->answers[t->count++] = sk_group_slots(s, 0, &n);
    t->answers[t->count++] = sk_free_slots(s, 0, &n);
    t->answers[t->count++] = sk_entry_get(s, 5, 0, &entry);
    t->answers[t->count++] = sk_busy(s, 5, 0, &busy);
    t->answers[t->count++] = sk_read(s, 5, 0, never_read, NULL, &reads);
    t->answers[t->count++] = sk_write(s, 5, 1, &info, content, sizeof content, NULL, NULL);
    t->answers[t->count++] = sk_remove(s, 5, 0, NULL, NULL);
    t->answers[t->count++] = sk_wipe(s);
    t->answers[t->count++] = sk_last_failure(s, &code, &text);
    t->answers[t->count++] = sk_open(NULL, &other);
    t->answers[t->count++] = sk_close(s);
    /* What holds no store answers on any thread. */
    t->version_answer = sk_version(&n);
    t->status_text_answer = sk_status_text(SK_MISUSE, &text);
    t->open_failure_answer = sk_last_failure(NULL, &code, &text);
    return 0;
}

static void check_threads(const wchar_t* parent) {
    place root = make_place(parent, L"threads");
    static const char content[] = "owned by one thread";
    sk_entry_info info = {"thread", NULL, NULL, 0, 0, 0, 0};
    other_thread t;
    HANDLE thread;
    sk_entry entry;
    int32_t pending = -1;
    int i;
    outcome o = fresh_outcome(NULL);
    sk_store* store = open_listed(root.utf8);
    row = "threads";
    if (store == NULL)
        return;
    CHECK(put(store, 5, 0, &info, content, sizeof content));
    /* A detail of the owner's, which the other thread must leave alone. */
    CHECK_INT(sk_read(store, 5, 9, on_read, NULL, &o), SK_REFUSED);

    memset(&t, 0, sizeof t);
    t.store = store;
    thread = CreateThread(NULL, 0, call_from_another_thread, &t, 0, NULL);
    if (!CHECK(thread != NULL)) {
        sk_close(store);
        return;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK_INT(t.count, 16);
    for (i = 0; i < t.count; ++i) {
        if (t.answers[i] != SK_MISUSE) {
            fprintf(stderr, "contract_checks.c [threads]: call %d from another thread answered %d\n", i,
                    t.answers[i]);
            ++failures;
        }
    }
    CHECK_INT(t.version_answer, SK_OK);
    CHECK_INT(t.status_text_answer, SK_OK);
    CHECK_INT(t.open_failure_answer, SK_OK);

    /* Nothing of it happened; the owner's store works on. */
    CHECK_DETAIL(store, CODE_NOT_AVAILABLE, "holds nothing");
    CHECK(sk_pending(store, &pending) == SK_OK && pending == 0);
    CHECK(sk_entry_get(store, 5, 0, &entry) == SK_OK && entry.occupied && !entry.busy);
    CHECK(sk_entry_get(store, 5, 1, &entry) == SK_OK && !entry.occupied);
    o = fresh_outcome(NULL);
    o.expected = (const unsigned char*)content;
    CHECK_INT(sk_read(store, 5, 0, on_read, NULL, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(o.state, SK_READ_COMPLETED);
    CHECK(o.bytes_match);
    CHECK_INT(sk_close(store), SK_OK);
}

/* ---- the host's console ------------------------------------------------------------------ */

typedef struct redirection {
    HANDLE saved_out, saved_err;
    HANDLE out, err;
    wchar_t out_path[MAX_PATH], err_path[MAX_PATH];
} redirection;

static void redirect(redirection* r, const place* root) {
    _snwprintf(r->out_path, MAX_PATH, L"%ls\\stdout.txt", root->wide);
    _snwprintf(r->err_path, MAX_PATH, L"%ls\\stderr.txt", root->wide);
    r->out = CreateFileW(r->out_path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    r->err = CreateFileW(r->err_path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    CHECK(r->out != INVALID_HANDLE_VALUE && r->err != INVALID_HANDLE_VALUE);
    r->saved_out = GetStdHandle(STD_OUTPUT_HANDLE);
    r->saved_err = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, r->out);
    SetStdHandle(STD_ERROR_HANDLE, r->err);
}

/* Puts the handles back; what the two files received, NUL-terminated. */
static void restore(redirection* r, char* out, size_t out_size, char* err, size_t err_size) {
    HANDLE file;
    DWORD got = 0;
    SetStdHandle(STD_OUTPUT_HANDLE, r->saved_out);
    SetStdHandle(STD_ERROR_HANDLE, r->saved_err);
    CloseHandle(r->out);
    CloseHandle(r->err);
    file = CreateFileW(r->out_path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    out[0] = '\0';
    if (file != INVALID_HANDLE_VALUE && ReadFile(file, out, (DWORD)out_size - 1, &got, NULL))
        out[got] = '\0';
    CloseHandle(file);
    file = CreateFileW(r->err_path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    got = 0;
    err[0] = '\0';
    if (file != INVALID_HANDLE_VALUE && ReadFile(file, err, (DWORD)err_size - 1, &got, NULL))
        err[got] = '\0';
    CloseHandle(file);
}

/* A session that does a bit of everything, failures included. */
static void busy_session(const char* root) {
    static const char content[] = "console";
    sk_entry_info info = {"console", NULL, NULL, 0, 0, 0, 0};
    outcome o = fresh_outcome(NULL);
    sk_store* store = open_listed(root);
    if (store == NULL)
        return;
    CHECK(put(store, 6, 0, &info, content, sizeof content));
    CHECK_INT(sk_read(store, 6, 0, on_read, NULL, &o), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(sk_read(store, 6, 1, on_read, NULL, &o), SK_REFUSED);
    CHECK_INT(sk_remove(store, 6, 0, NULL, NULL), SK_OK);
    CHECK(run_until_idle(store));
    CHECK_INT(sk_close(store), SK_OK);
}

static void check_console(const wchar_t* parent) {
    place root = make_place(parent, L"console");
    place store_root = make_place(root.wide, L"store");
    static char out[8192], err[8192];
    redirection r;
    row = "console";

    redirect(&r, &root);
    busy_session(store_root.utf8);
    restore(&r, out, sizeof out, err, sizeof err);
    CHECK_INT(strlen(out), 0);
    CHECK_INT(strlen(err), 0);

    /* Asked for, the log comes on standard output, and only there. */
    CHECK_INT(sk_console_log(2), SK_MISUSE);
    CHECK_INT(sk_console_log(1), SK_OK);
    redirect(&r, &root);
    busy_session(store_root.utf8);
    restore(&r, out, sizeof out, err, sizeof err);
    CHECK(strstr(out, "entry storage plug-in starting") != NULL);
    CHECK_INT(strlen(err), 0);

    /* Taken back, the console is left alone again. */
    CHECK_INT(sk_console_log(0), SK_OK);
    redirect(&r, &root);
    busy_session(store_root.utf8);
    restore(&r, out, sizeof out, err, sizeof err);
    CHECK_INT(strlen(out), 0);
    CHECK_INT(strlen(err), 0);
}

/* ---- store folders ----------------------------------------------------------- */

static int item_exists(const wchar_t* root, uint32_t id) {
    wchar_t path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"%ls\\" AREA_FOLDER L"\\%lu.item", root, (unsigned long)id);
    path[MAX_PATH - 1] = L'\0';
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static void check_folders(const wchar_t* parent) {
    place root = make_place(parent, L"folders");
    place from_environment = make_place(root.wide, L"environment");
    static const char content[] = "where";
    sk_entry_info info = {"folder", NULL, NULL, 0, 0, 0, 0};
    wchar_t relative[MAX_PATH], saved[MAX_PATH], saved_variable[MAX_PATH];
    const DWORD had_variable = GetEnvironmentVariableW(L"HOSTCLIENT_STORE_ROOT", saved_variable, MAX_PATH);
    sk_store* store;
    row = "folders";
    GetCurrentDirectoryW(MAX_PATH, saved);

    /* Relative: against the current folder at sk_open. */
    CHECK(SetCurrentDirectoryW(root.wide));
    store = open_listed("relative");
    CHECK(SetCurrentDirectoryW(saved));
    if (store != NULL) {
        CHECK(put(store, 0, 1, &info, content, sizeof content));
        CHECK_INT(sk_close(store), SK_OK);
    }
    _snwprintf(relative, MAX_PATH, L"%ls\\relative", root.wide);
    CHECK(item_exists(relative, 2));

    /* After a store of its own folder, sk_open(NULL) takes the
     * environment's again. */
    CHECK(SetEnvironmentVariableW(L"HOSTCLIENT_STORE_ROOT", from_environment.wide));
    store = open_listed(NULL);
    if (store != NULL) {
        CHECK(put(store, 0, 2, &info, content, sizeof content));
        CHECK_INT(sk_close(store), SK_OK);
    }
    CHECK(item_exists(from_environment.wide, 3));
    CHECK(!item_exists(relative, 3));
    SetEnvironmentVariableW(L"HOSTCLIENT_STORE_ROOT",
                            had_variable > 0 && had_variable < MAX_PATH ? saved_variable : NULL);
}

int contract_checks(const char* folder) {
    wchar_t parent[MAX_PATH];
    failures = 0;
    if (!utf8_to_wide(folder, parent, MAX_PATH)) {
        fprintf(stderr, "contract_checks: %s is no UTF-8 folder name\n", folder);
        return 1;
    }
    check_statuses(parent);
    check_limits(parent);
    check_memory(parent);
    check_vanished(parent);
    check_unwritable(parent);
    check_threads(parent);
    check_console(parent);
    check_folders(parent);
    return failures;
}
