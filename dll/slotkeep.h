/* slotkeep.h: the C interface of slotkeep.dll, for hosts in C or any
 * language with a C foreign-function interface.
 *
 * slotkeep keeps a host's entries in the storage service that the host
 * reaches through its client library (hostclient.dll). The entries form a
 * table of 8 groups (0-7) of numbered slots; each group has
 * sk_group_capacity slots (16) and may show extra "extended" slots that a
 * listing found beyond them (see EXTENDED SLOTS). Each entry is a
 * time-stamped block of bytes with three texts and four small numbers.
 * Everything moves asynchronously: a call starts an operation and answers
 * at once; the operation advances while the host calls sk_update, once per
 * frame or tick, and its callback reports how it ended.
 *
 * This header is the whole documentation. The first part is the C interface
 * (sk_...), which is what a new host should use. The second part declares
 * the DLL's lower-level exports, which hand out the plug-in's C++ objects;
 * C++ hosts and modules use them with the C++ headers of the SDK.
 *
 * Linking: link the import library (libslotkeep.dll.a, -lslotkeep), or load
 * slotkeep.dll with LoadLibrary and bind each name with GetProcAddress (the
 * names are undecorated). Ship slotkeep.dll, hostclient.dll,
 * libgcc_s_dw2-1.dll and libwinpthread-1.dll beside the program.
 *
 * THE ROUND TRIP
 *
 *     static void SK_CALL on_read(void* user, int32_t group, int32_t slot,
 *                                 int32_t state, const void* data, uint32_t size)
 *     {
 *         if (state == SK_READ_COMPLETED)        (data: valid during the call)
 *             memcpy(user, data, size);
 *     }
 *
 *     static void wait_idle(sk_store* store)
 *     {
 *         int32_t pending;
 *         while (sk_pending(store, &pending) == SK_OK && pending > 0)
 *             sk_update(store);
 *     }
 *
 *     sk_store* store;
 *     sk_entry_info info = {"title", "subtitle", NULL, 1, 42, 0, 0};
 *     char back[6];
 *     if (sk_open("C:\\data\\entries", &store) != SK_OK)   (NULL: default folder)
 *         return 1;
 *     sk_list(store, NULL, NULL);          (load what the service holds)
 *     wait_idle(store);
 *     sk_write(store, 0, 3, &info, "hello", 6, NULL, NULL);   (group 0, slot 3)
 *     wait_idle(store);
 *     sk_read(store, 0, 3, on_read, NULL, back);
 *     wait_idle(store);
 *     sk_close(store);
 *
 * A real host calls sk_update from its frame loop instead of spinning
 * (each call returns at once), and checks every status.
 *
 * CONVENTIONS
 *
 * - Calling convention: every function and every callback is cdecl (SK_CALL).
 * - Status: every function answers one of the SK_ status codes below and
 *   writes its results through out-parameters. Only SK_OK means the call did
 *   what it says; on any other answer it changed nothing and wrote no
 *   out-parameter, unless its description says otherwise.
 * - Pointers: every pointer argument is checked; a null where a value is
 *   required answers SK_MISUSE. Optional pointers are marked "may be NULL".
 * - Texts are UTF-8, NUL-terminated. A NULL text argument means the empty
 *   text. Texts the library returns are owned by the library; how long each
 *   stays valid is said where it is returned. Copy what you keep.
 * - Numbers: int for status codes and yes/no values (1 yes, 0 no); fixed
 *   width types for everything stored.
 * - Callbacks are plain function pointers whose first parameter is always
 *   the `void* user` pointer you passed with the call that started the
 *   operation; the library never reads or frees it. A callback must return
 *   normally (no longjmp, no C++ exception).
 * - Every callback of an operation that started (SK_OK) is called exactly
 *   once: when the operation ends, or during sk_close. So memory behind
 *   `user` may be released in the callback.
 * - Callbacks run only inside sk_update, sk_dispatch and sk_close, never
 *   inside the call that started the operation. Inside a callback a host may
 *   call any function on the store except sk_update, sk_dispatch and
 *   sk_close (they answer SK_MISUSE there); during sk_close every call on the
 *   closing store answers SK_MISUSE.
 *
 * THREADS
 *
 * None of its own. A store belongs to the thread that opened it: every call
 * that takes the store (sk_last_failure included) answers SK_MISUSE on any
 * other thread and does nothing, and all its callbacks run on that thread.
 * Nothing here locks. sk_version and sk_status_text may be called on any
 * thread at any time; sk_open (while no store is open), sk_console_log and
 * sk_last_failure(NULL, ...) on any thread, one such call at a time.
 *
 * WHAT IT DOES NOT DO
 *
 * No retries: an operation the service refuses or fails ends with its
 * state. No cancellation: an operation runs until it ends or the store is
 * closed. One store per process: the plug-in behind it is process-wide.
 *
 * THE HOST'S CONSOLE
 *
 * The library writes nothing to the host's standard output or standard
 * error. Its log lines (the plug-in starting, its notices) go to an
 * attached debugger (OutputDebugString) only, unless the host asks for
 * them on its standard output with sk_console_log(1).
 *
 * FILES THE STORE KEEPS
 *
 * The client library keeps each item as a file under the store folder. A
 * write goes into a file ending in ".partial" beside the item until it
 * commits; a process killed during a write leaves that file behind (as
 * large as what it had written) until the next sk_open of that folder
 * removes it. The item itself stays as it was.
 *
 * EXTENDED SLOTS
 *
 * Another host of the same storage service may keep items in this store's
 * storage area under ids beyond a group's 16 slots (slot 16 to 63 of id =
 * group * 64 + slot + 1), with a name that starts with "ext" and one more
 * character, then a name of this store's own form whose first character
 * is the group digit. A listing shows each such item in an extended slot
 * of that group: sk_group_slots grows past 16 (to the highest such slot +
 * 1), sk_entry_get answers extended = 1 and the item's text1 followed by
 * " [ext]". An extended entry can be read and removed, never written (a
 * write there answers SK_REFUSED), and sk_free_slots never counts it. To
 * see one appear, let the SDK's entry_host play the other host:
 *     entry_host --store DIR put-extended 2 20 FILE --text1 other
 *     entry_host --store DIR list
 * stores FILE as item 149 the way another host would, and the listing (or
 * sk_list in your own host on DIR) shows it as entry 2:20, "other [ext]".
 */
#ifndef SLOTKEEP_H
#define SLOTKEEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef SLOTKEEP_API
#define SLOTKEEP_API __declspec(dllimport)
#endif

/* The calling convention of every function and callback in this header. */
#define SK_CALL __cdecl

/* ======================================================================
 * THE C INTERFACE
 * ====================================================================== */

/* ---- version -------------------------------------------------------- */

/* The version this header describes: major * 1000000 + minor * 1000 + patch. */
#define SK_VERSION "1.0.0"
#define SK_VERSION_NUMBER 1000000

/* The version of the DLL actually loaded, in the form of SK_VERSION_NUMBER;
 * a host built against this header works with any DLL of the same major
 * version and at least this number.
 * Answers SK_OK, or SK_MISUSE when `number` is NULL. */
SLOTKEEP_API int SK_CALL sk_version(int32_t* number);

/* ---- status codes ----------------------------------------------------
 * Codes are only ever added, never renumbered. */

#define SK_OK 0          /* done */
#define SK_MISUSE 1      /* wrong call: a NULL where a value is required, a
                            handle that is not the open store, a number
                            outside its documented range, a call not
                            allowed where it was made (see CONVENTIONS), or
                            a call from a thread other than the store's
                            (see THREADS) */
#define SK_BUSY 2        /* the entry has an operation running; or, for
                            sk_wipe, some operation is running */
#define SK_REFUSED 3     /* the store will not do it: a group or slot
                            outside the table, a write to an extended slot,
                            nothing to read or remove, a text the store
                            cannot keep, content larger than
                            SK_MAX_ENTRY_SIZE */
#define SK_NOT_STARTED 4 /* sk_open: the plug-in could not start (the host
                            refuses service, the storage service refused
                            the connection, or the store folder cannot be
                            made) */
#define SK_NOMEM 5       /* out of memory (for a read or write: no room for
                            the entry's content); nothing was started and
                            the host goes on as before */
#define SK_INTERNAL 6    /* an unexpected failure inside the library */

/* ---- limits ------------------------------------------------------------ */

/* The largest content an entry holds: 1 GiB (1073741824 bytes). A read or
 * write moves the whole content through one buffer in the host's address
 * space; sk_write of more, or sk_read of an item the service lists as
 * larger, answers SK_REFUSED before anything is allocated. Below it, a
 * buffer that cannot be had answers SK_NOMEM. */
#define SK_MAX_ENTRY_SIZE 1073741824u

/* The longest text an entry keeps: 10000 bytes of UTF-8 (strlen, the
 * terminator not counted) for each of text1, text2 and text3 on its own.
 * sk_write checks it at the call (SK_REFUSED). */
#define SK_MAX_TEXT_BYTES 10000

/* A short English text for a status code; for a code this header does not
 * list, "unknown status". The text is static: valid for ever.
 * Answers SK_OK, or SK_MISUSE when `text` is NULL. */
SLOTKEEP_API int SK_CALL sk_status_text(int status, const char** text);

/* ---- final states of reads and writes --------------------------------
 * The `state` a read or write callback receives. */

#define SK_READ_COMPLETED 2   /* every byte was read */
#define SK_WRITE_COMPLETED 3  /* every byte was written and the item replaced */
#define SK_WRITE_REFUSED 8    /* the service refused the write */
#define SK_NOT_FOUND 9        /* the service has no such item: another
                                 process removed it. The entry is free from
                                 then on, before the callback runs. */
#define SK_TRANSFER_FAILED 10 /* the storage failed, the service stopped
                                 answering (60 s without an answer), or the
                                 store was closed first; sk_last_failure
                                 inside the callback tells which */
#define SK_READ_REFUSED 11    /* the service refused the read */

/* A write that ends in any state but SK_WRITE_COMPLETED stored nothing:
 * the service keeps the item as it was, and the entry goes back to
 * describing it. */

/* ---- the store ---------------------------------------------------------- */

/* An open store: the plug-in, its connection to the storage service and the
 * entry table. Opaque; made by sk_open, released by sk_close. */
typedef struct sk_store sk_store;

/* Starts the plug-in and connects to the storage service.
 *
 * `store_root` (may be NULL) is the folder of the client library's
 * directory store, UTF-8. NULL or "" selects the client's default: the
 * HOSTCLIENT_STORE_ROOT environment variable when set, else
 * %LOCALAPPDATA%\HostItemStore. A relative folder is resolved against the
 * current folder at this call. The choice is process-wide and holds until
 * the next sk_open, which makes its own: sk_open(NULL) after a store of
 * "C:\data" goes back to the environment variable or the default. The
 * folder is made when missing.
 *
 * The table starts with every slot free; call sk_list to load what the
 * service holds. On SK_OK *store is the new handle; on any other answer it
 * is NULL (when `store` is not NULL). When the host refuses service to
 * plug-ins, the plug-in says so in a message box (the call returns once it
 * is dismissed) and the answer is SK_NOT_STARTED.
 *
 * Answers SK_OK; SK_MISUSE when `store` is NULL, `store_root` is not valid
 * UTF-8 or longer than 98301 bytes (no folder name is), or a store (or a
 * plug-in made with createPlugin) is open already;
 * SK_NOT_STARTED (why: sk_last_failure(NULL, ...), for example
 * 0x800700B7 when a file stands where the folder must be made); SK_NOMEM;
 * SK_INTERNAL. */
SLOTKEEP_API int SK_CALL sk_open(const char* store_root, sk_store** store);

/* Closes the store and releases everything it holds; the handle is dead
 * afterwards. Operations still running end here: writes are abandoned (the
 * service keeps each item as it was), and every callback still due is
 * called now: read and write callbacks with SK_TRANSFER_FAILED, removal
 * callbacks with removed 0, listing callbacks with listed 0. To let them
 * finish instead, call sk_update until sk_pending answers 0 first.
 *
 * Answers SK_OK (also for NULL, which does nothing); SK_MISUSE for a handle
 * that is not the open store, or when called inside a callback. */
SLOTKEEP_API int SK_CALL sk_close(sk_store* store);

/* ---- the host's loop ------------------------------------------------- */

/* One step of the host's loop: delivers the storage service's answers that
 * arrived (sk_dispatch), then advances every running transfer by one chunk
 * and ends the ones that are done; their callbacks run during this call.
 * Call it regularly (once per frame or tick) while sk_pending is above 0.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle or inside a callback; SK_NOMEM
 * or SK_INTERNAL when the step failed part way (operations already reported
 * stay reported; the rest continue with the next call). */
SLOTKEEP_API int SK_CALL sk_update(sk_store* store);

/* Only the first half of sk_update: delivers the answers the client library
 * has queued, without advancing transfers. For hosts that pump the client
 * on their own schedule; most hosts call sk_update alone. `delivered` (may
 * be NULL) receives the number of answers delivered.
 *
 * Answers as sk_update. */
SLOTKEEP_API int SK_CALL sk_dispatch(sk_store* store, int32_t* delivered);

/* The number of operations still running: reads, writes and removals not
 * yet reported, listings not yet arrived, and a wipe until the service has
 * answered it (a wipe counts as one). 0 means idle: no callback is due.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle or a NULL `operations`. */
SLOTKEEP_API int SK_CALL sk_pending(sk_store* store, int32_t* operations);

/* ---- the table ----------------------------------------------------------- */

/* Told once when a listing has ended. `listed` is 1 when the service's list
 * was merged into the table, 0 when the store was closed first. */
typedef void (SK_CALL* sk_list_fn)(void* user, int listed);

/* Asks the service for its items and merges them into the table: each
 * listed item fills the slot its id names (or an extended slot, for items
 * of the service's extended area). Slots with an operation running are left
 * as they are, and so are slots whose item the service no longer lists: a
 * listing fills slots, it never empties one (an answer to it may cross a
 * write of this store). A read or removal that finds the item gone frees
 * its slot (SK_NOT_FOUND); open the store again for a picture of only what
 * the service holds. `done` (may be NULL) is told
 * when the listing has been merged; `user` is passed to it.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle; SK_NOMEM; SK_INTERNAL. */
SLOTKEEP_API int SK_CALL sk_list(sk_store* store, sk_list_fn done, void* user);

/* The slots group `group` (0-7) has from the start, 16 for every group: the
 * slots 0 to capacity - 1 that writes may use.
 * Answers SK_OK; SK_MISUSE for a bad handle or a NULL `capacity`;
 * SK_REFUSED for a group outside 0-7. */
SLOTKEEP_API int SK_CALL sk_group_capacity(sk_store* store, int32_t group, int32_t* capacity);

/* The slots group `group` shows now: its capacity, plus the extended slots a
 * listing found beyond it (at most 64 in all). Slots 0 to slots - 1 can be
 * described with sk_entry_get (see EXTENDED SLOTS).
 * Answers as sk_group_capacity. */
SLOTKEEP_API int SK_CALL sk_group_slots(sk_store* store, int32_t group, int32_t* slots);

/* The slots below the group's capacity that hold nothing and have no
 * operation running.
 * Answers as sk_group_capacity. */
SLOTKEEP_API int SK_CALL sk_free_slots(sk_store* store, int32_t group, int32_t* free_slots);

/* What the table knows of one entry. */
typedef struct sk_entry {
    int32_t group;         /* 0-7 */
    int32_t slot;          /* 0 to sk_group_slots - 1 */
    uint32_t id;           /* the service's item id: group * 64 + slot + 1 */
    uint32_t size;         /* content bytes; 0 when the slot holds nothing */
    int64_t timestamp;     /* when it was written: 100 ns ticks since
                              1 January of year 1, local time; 0 when free */
    const char* date_text; /* the timestamp as "2001-01-05 13:07 " (with that
                              trailing space); "" when the slot holds nothing */
    const char* text1;     /* an extended entry's text1 ends in " [ext]" */
    const char* text2;     /* the second text */
    const char* text3;     /* the third text */
    int32_t kind;          /* 0-9 */
    int32_t number;        /* any value */
    int32_t flag_a;        /* 0-7 */
    int32_t flag_b;        /* 0-9 */
    int occupied;          /* 1 when the slot holds an entry (date_text set) */
    int busy;              /* 1 while an operation on it runs (sk_busy) */
    int extended;          /* 1 for a slot beyond the group's capacity */
} sk_entry;

/* Describes entry (group, slot) into *entry. The texts are never NULL; they
 * are owned by the library and stay valid until the next call on this store
 * (copy them to keep them). An empty text reads back as "", in the process
 * that wrote it and after a listing alike; so does a text of one space
 * (the stored form writes an empty text as a space). While a write runs,
 * the entry already shows what is being written.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle or a NULL `entry`; SK_REFUSED
 * for a group outside 0-7 or a slot outside 0 to sk_group_slots - 1. */
SLOTKEEP_API int SK_CALL sk_entry_get(sk_store* store, int32_t group, int32_t slot, sk_entry* entry);

/* *busy = 1 while a read, write or removal of entry (group, slot) runs,
 * else 0. A busy entry refuses new operations with SK_BUSY.
 * Answers as sk_entry_get (`busy` must not be NULL). */
SLOTKEEP_API int SK_CALL sk_busy(sk_store* store, int32_t group, int32_t slot, int* busy);

/* ---- reading ------------------------------------------------------------ */

/* Told once when a read has ended. On SK_READ_COMPLETED `data` holds the
 * entry's `size` bytes; on any other state `data` is NULL and `size` 0. The
 * bytes are owned by the library and valid only during the call: copy what
 * you keep. */
typedef void (SK_CALL* sk_read_fn)(void* user, int32_t group, int32_t slot, int32_t state,
                                   const void* data, uint32_t size);

/* Told as each chunk is asked for, the first included, with the fraction
 * read before it: 0 first, never 1 (a read of three chunks is told 0,
 * 0.33 and 0.67; `done` follows the last chunk). */
typedef void (SK_CALL* sk_progress_fn)(void* user, int32_t group, int32_t slot, double fraction);

/* Starts reading the content of entry (group, slot); it moves in chunks of
 * at most 1 MiB, one chunk per sk_update. `done` is told how it ended;
 * `progress` (may be NULL) is told how far it got; `user` is passed to both.
 * The entry is busy until `done` is called.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle or a NULL `done`; SK_REFUSED
 * for a group or slot outside the table, an entry with nothing to read
 * (free, or of size 0: its content is known to be empty) or one larger than
 * SK_MAX_ENTRY_SIZE; SK_BUSY; SK_NOMEM when no buffer for its size can be
 * had (nothing started); SK_INTERNAL. A read of an item another process
 * removed ends SK_NOT_FOUND and frees the entry. */
SLOTKEEP_API int SK_CALL sk_read(sk_store* store, int32_t group, int32_t slot, sk_read_fn done,
                                 sk_progress_fn progress, void* user);

/* ---- writing ------------------------------------------------------------ */

/* The descriptive part of an entry, as a write gives it. */
typedef struct sk_entry_info {
    const char* text1; /* NULL: empty; valid UTF-8 without the character
                          0x1F, at most SK_MAX_TEXT_BYTES bytes */
    const char* text2; /* likewise */
    const char* text3; /* likewise */
    int32_t kind;      /* 0-9 */
    int32_t number;    /* any value */
    int32_t flag_a;    /* 0-7 */
    int32_t flag_b;    /* 0-9 */
} sk_entry_info;

/* Told once when a write has ended. */
typedef void (SK_CALL* sk_write_fn)(void* user, int32_t group, int32_t slot, int32_t state);

/* Starts writing entry (group, slot): the texts and numbers of `info`, and
 * `size` bytes from `data` as its content. The library copies `info` and the
 * bytes before it answers; both stay yours. The entry gets the id
 * group * 64 + slot + 1 and the current time as its timestamp, and is busy
 * until `done` (may be NULL) is called with `user`. The content moves in
 * chunks of at most 1 MiB, one per sk_update; the service replaces the item
 * only when every byte has arrived. The size is checked first: above
 * SK_MAX_ENTRY_SIZE nothing of `data` is read.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle, a NULL `info`, a NULL `data`
 * with `size` above 0, or kind, flag_a or flag_b outside their ranges;
 * SK_REFUSED for a group or slot outside 0 to capacity - 1 (extended slots
 * cannot be written), `size` above SK_MAX_ENTRY_SIZE, a text longer than
 * SK_MAX_TEXT_BYTES, not valid UTF-8 or holding the character 0x1F;
 * SK_BUSY; SK_NOMEM when no copy of the content can be had (nothing started,
 * the host goes on); SK_INTERNAL. */
SLOTKEEP_API int SK_CALL sk_write(sk_store* store, int32_t group, int32_t slot, const sk_entry_info* info,
                                  const void* data, uint32_t size, sk_write_fn done, void* user);

/* ---- removing ----------------------------------------------------------- */

/* Told once when a removal has ended. `removed` is 1 when the service
 * confirmed it: the entry is now free. SK_NOT_FOUND (9) when the service
 * held no such item any more (another process removed it): the entry is
 * free too. 0 when it did not remove it: it refused, did not answer within
 * 60 s (the entry keeps its content), or the store was closed first (list
 * after the next sk_open to see what the service holds). */
typedef void (SK_CALL* sk_remove_fn)(void* user, int32_t group, int32_t slot, int removed);

/* Starts removing entry (group, slot) from the service. The entry is busy
 * until `done` (may be NULL) is called with `user`.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle; SK_REFUSED for a group or slot
 * outside the table, or an entry that holds nothing; SK_BUSY; SK_NOMEM;
 * SK_INTERNAL. */
SLOTKEEP_API int SK_CALL sk_remove(sk_store* store, int32_t group, int32_t slot, sk_remove_fn done,
                                   void* user);

/* Removes every item the service lists. It runs like a listing followed by
 * one removal per listed item; sk_pending counts it as one operation until
 * the service has answered all of it. Slots the service confirmed removed
 * are then free. No callback: wait for sk_pending to answer 0.
 *
 * Answers SK_OK; SK_MISUSE for a bad handle; SK_BUSY while any operation is
 * running (sk_pending above 0), since a wipe would race it; SK_NOMEM;
 * SK_INTERNAL. */
SLOTKEEP_API int SK_CALL sk_wipe(sk_store* store);

/* ---- why it failed ------------------------------------------------------ */

/* The detail of the last failure on `store`: *code is the framework's code
 * (0x8004xxxx) or a system error as 0x8007xxxx (the low 16 bits are the
 * Win32 error: 0x80070002 an item gone, 0x80070005 access denied, 0x80070008
 * no memory), 0 when there is none; *text is an English sentence in UTF-8
 * naming what failed, then ": " and the code's own text when it has one
 * (a system error's; a framework code's comes from the message catalogue
 * that startFramework installs, so a host that never calls it gets the
 * sentence alone), "" when there is no failure.
 *
 * Every call on the store other than this one starts a new detail: one that
 * answers SK_OK leaves none, any other answer leaves its own. While the
 * callback of a read, write or removal that did not succeed runs, the
 * detail is that operation's (SK_NOT_FOUND, SK_TRANSFER_FAILED: a folder
 * that cannot be written, a storage failure, no answer in time); after
 * sk_update or sk_dispatch it is that of the last operation that failed
 * during the call. With `store` NULL it is that of the last sk_open that
 * did not answer SK_OK (none after one that did), process-wide (see
 * THREADS). The text is
 * the library's and stays valid until the next call on the store (for
 * NULL: the next sk_open). A call that answers SK_MISUSE because the
 * handle is not the open store, or is made on another thread, leaves the
 * detail as it was.
 *
 * Answers SK_OK; SK_MISUSE for a NULL `code` or `text`, a handle that is
 * not the open store, or a call from another thread. */
SLOTKEEP_API int SK_CALL sk_last_failure(sk_store* store, int32_t* code, const char** text);

/* ---- the library's log -------------------------------------------------- */

/* With `enabled` 1 the library's log lines ("2024-05-17 14:03:09 [1234]
 * Info: entry storage plug-in starting") are written to the process's
 * standard output as well, from then on and for every store; 0 stops that
 * again. Off by default: the library never writes into the host's console
 * unless asked. Process-wide; any thread (see THREADS), with or without a
 * store open.
 * Answers SK_OK; SK_MISUSE for any other value; SK_NOMEM. */
SLOTKEEP_API int SK_CALL sk_console_log(int enabled);

/* ======================================================================
 * THE LOWER-LEVEL EXPORTS
 *
 * The plug-in's own entry points, older than the C interface. They hand out
 * C++ objects with virtual interfaces (C++ hosts: include/slotkeep/host/
 * plugin_interface.h and core/entry_store.h) and the framework's memory
 * functions. Do not mix them with an open sk_store: sk_open makes and owns
 * the same process-wide plug-in.
 * ====================================================================== */

/* Opaque to C: C++ objects with virtual interfaces. */
typedef struct SkPlugin SkPlugin;         /* PluginInterface */
typedef struct SkEntryStore SkEntryStore; /* EntryStore */
typedef struct SkHostClient SkHostClient; /* host::HostClient */
typedef struct SkHeap SkHeap;             /* Heap */
typedef struct SkAllocationTag SkAllocationTag; /* AllocationTag */

/* The ByteBuffer record the entry store reads and fills. */
typedef struct SkByteBuffer {
    uint8_t* data;    /* `capacity` bytes */
    int32_t reserved; /* the store's own word */
    int32_t length;   /* bytes in use */
    int32_t capacity; /* bytes at `data` */
} SkByteBuffer;

/* ---- the plug-in ---- */

/* The plug-in: createPlugin makes the one plug-in object of the process; the
 * host initialises it through the object's virtual interface, reaches the
 * entry store with getEntryStore and calls updatePlugin regularly, beside
 * the host client's own dispatch (getHostClient), so transfers advance.
 * Every block the framework hands out is released with releaseBlock,
 * whichever heap made it; buffers handed to the entry store come from
 * newByteBuffer. */

/* Makes the process's plug-in (a previous one is overwritten, not
 * destroyed); null when it cannot be made. */
SLOTKEEP_API SkPlugin* SK_CALL createPlugin(void);
/* Destroys the plug-in and its entry store; harmless without one. */
SLOTKEEP_API void SK_CALL destroyPlugin(void);
/* The plug-in createPlugin made; NULL without one. */
SLOTKEEP_API SkPlugin* SK_CALL getPlugin(void);
/* Null before a successful initialise. */
SLOTKEEP_API SkEntryStore* SK_CALL getEntryStore(void);
/* The host client object the plug-in made in initialise (null before). */
SLOTKEEP_API SkHostClient* SK_CALL getHostClient(void);
/* Advances every running transfer one step. */
SLOTKEEP_API void SK_CALL updatePlugin(void);
/* Does nothing: an export kept for hosts that bind every name of the
 * original set. */
SLOTKEEP_API void SK_CALL pluginNoOp(void);
/* ORs `value` into the wait-for-debugger flag (initialise then waits for a
 * debugger) and answers the flag; 0 only reads it. */
SLOTKEEP_API uint8_t SK_CALL setWaitForDebugger(uint8_t value);
/* One number the host may keep in the DLL for itself, process-wide; the
 * plug-in never reads it. Answers it: 0 until setHostValue stores one. */
SLOTKEEP_API int32_t SK_CALL getHostValue(void);
/* Stores the number getHostValue answers from then on. */
SLOTKEEP_API void SK_CALL setHostValue(int32_t value);
/* Slots of a group (0-7) from construction; 0 outside. */
SLOTKEEP_API int32_t SK_CALL groupCapacity(int32_t group);
/* An entry id is group * 64 + slot + 1. */
SLOTKEEP_API int32_t SK_CALL groupOfId(uint32_t id);
/* The slot of an entry id. */
SLOTKEEP_API int32_t SK_CALL slotOfId(uint32_t id);
/* A buffer of `capacity` zero-filled bytes for writeEntry; release one the
 * store did not take with deleteByteBuffer. NULL when the bytes cannot be
 * had (the process goes on). The entry store's writeEntry refuses (0) a
 * buffer longer than SK_MAX_ENTRY_SIZE, and its readEntry refuses an entry
 * larger than that or one whose buffer cannot be had. */
SLOTKEEP_API SkByteBuffer* SK_CALL newByteBuffer(int32_t capacity);
/* Releases a buffer newByteBuffer made and its bytes; NULL is ignored. */
SLOTKEEP_API void SK_CALL deleteByteBuffer(SkByteBuffer* buffer);

/* ---- memory ---- */

/* Receives one memory report line (NUL-terminated; valid during the call). */
typedef void (SK_CALL* SkReportCallback)(const char* text);
/* Told the size of a request that failed and is about to be retried. */
typedef void (SK_CALL* SkLowMemoryCallback)(uint32_t bytes);

/* Zero-filled blocks; never null (exhaustion stops the process with exit
 * code 0xC0000017). heap and tag may be null. */
SLOTKEEP_API void* SK_CALL allocate(uint32_t size, SkHeap* heap, SkAllocationTag* tag, int zeroFill);
/* allocate(size, NULL, NULL, 1). */
SLOTKEEP_API void* SK_CALL allocateZeroed(uint32_t size);
/* 1 when the block went back to its heap; 0 for null, unowned blocks and
 * after memory shut-down. Pass doRelease 1. */
SLOTKEEP_API int SK_CALL releaseBlock(void* block, int ignored, int doRelease);
/* The usable size of a block; 0 for NULL or a block of no heap. */
SLOTKEEP_API uint32_t SK_CALL blockSize(const void* block);
/* The allocation tag named by `name` (templateMode 0: its first identifier;
 * 1: its first template argument), made at the first lookup; NULL before
 * memory start-up. Tags live for the process. */
SLOTKEEP_API SkAllocationTag* SK_CALL lookupTag(const char* name, int templateMode);
/* A tag's name (the tag's own text); NULL for NULL. */
SLOTKEEP_API const char* SK_CALL tagName(const SkAllocationTag* tag);
/* Prepares the framework's memory once (startFramework does it, passing
 * 16, 8 and 1; later calls do nothing): decides whether this module is a
 * DLL, installs the tag registry and a fresh default heap. The three
 * values are not read. */
SLOTKEEP_API void SK_CALL initMemory(int32_t reserved1, int32_t reserved2, int reserved3);
/* Shuts memory down: the default heap goes, and later releases are
 * ignored; with `final` 0 a fresh system heap serves later allocations. */
SLOTKEEP_API void SK_CALL shutdownMemory(int releaseDefault, int final);
/* 1 between initMemory and shutdownMemory. */
SLOTKEEP_API int SK_CALL isMemoryActive(void);
/* 1 when memory runs in DLL mode (decided by initMemory). */
SLOTKEEP_API int SK_CALL isDllMode(void);
/* Sets the report line receiver (NULL: lines are dropped), a value kept
 * with it, and the low-memory callback (NULL: none). */
SLOTKEEP_API void SK_CALL setMemoryCallbacks(SkReportCallback report, int32_t userValue,
                                             SkLowMemoryCallback lowMemory);
/* Reads back what setMemoryCallbacks set (each pointer may be NULL). */
SLOTKEEP_API void SK_CALL getMemoryCallbacks(SkReportCallback* report, int32_t* userValue,
                                             SkLowMemoryCallback* lowMemory);
/* One report line (the memory report prefix is added). */
SLOTKEEP_API void SK_CALL memoryReportText(const char* text);
/* Gives every empty slab of the default heap back to the system. */
SLOTKEEP_API void SK_CALL trimHeaps(void);
/* Verifies the owner word of every block in use in size bins [firstBin,
 * endBin) of the default heap (clamped to 0..299). A wrong word is a
 * corrupted heap: it is reported and the process stops. Answers 0. */
SLOTKEEP_API int SK_CALL checkBins(int32_t firstBin, int32_t endBin);
/* The system heap's bytes in use now, headers included. */
SLOTKEEP_API int32_t SK_CALL currentBytes(void);
/* The most the system heap held at once, headers included. */
SLOTKEEP_API int32_t SK_CALL peakBytes(void);

/* ---- the framework ---- */

/* The framework's process-wide state; several modules built on the
 * framework share one. Opaque here (4400 bytes, fixed layout). */
typedef struct SkFrameworkContext SkFrameworkContext;

/* The interface version a caller gives startFramework: 1.0.0.0, as the low
 * and high halves of one little-endian 64-bit value (the low 16 bits are
 * build numbers and are ignored). */
#define SK_INTERFACE_VERSION_LOW 0x00000000u
#define SK_INTERFACE_VERSION_HIGH 0x01000000u

/* Starts the framework in this DLL: memory, the process error mode, the
 * system information, the locks, the diagnostic log and the crash handling.
 * `shared` (may be NULL) is a context pointer the caller owns for every
 * module of the process: when it holds NULL the DLL's context is published
 * into it; when it holds a context (another module's) that one is adopted,
 * so handles and logs are shared. A DLL registers no exit clean-up: call
 * endFramework before unloading it.
 * Answers 0; 0x80048003 for an incompatible version or a DLL already
 * started; another failure code when a part could not be prepared. Every
 * failure is also set as the thread's last error. Call it on one thread
 * while no other thread uses the framework. */
SLOTKEEP_API int32_t SK_CALL startFramework(SkFrameworkContext** shared, uint32_t versionLow,
                                            uint32_t versionHigh);
/* Ends it: stops the DLL's threads, then releases what startFramework
 * prepared (the handle table only when this DLL's context is the shared
 * one). Harmless when not started. */
SLOTKEEP_API void SK_CALL endFramework(void);
/* The id of the thread that started the shared context; 0 before. */
SLOTKEEP_API uint32_t SK_CALL mainThreadId(void);
/* Registers the ready crash-report receiver, once per process (later calls
 * change nothing): when the process crashes, each attachment of the report
 * (the diagnostic log's text, the dump) is written as a file into `folder`,
 * or with NULL into "<log file without .log>-report" beside the diagnostic
 * log, which lies in the current folder at the log's first use and is named
 * after the executable and a run number. A file already there keeps its
 * content: the attachment is then written as "<name>-2<extension>", "-3"...
 * (so `folder` may be the log's own). Without a receiver the report reaches
 * no file (the log itself always does). Call after startFramework. */
SLOTKEEP_API void SK_CALL addFolderReportReceiver(const char* folder);

/* ---- message texts ---- */

/* The language of the DLL's message texts, a Windows language identifier
 * (1033 English, 1031 German); 0, the default, stands for the user's
 * interface language. startFramework installs the DLL's own catalogue in
 * this language, with English filling what a translation lacks; when it is
 * already started the catalogue is installed again at once. A DLL that
 * adopted another module's context installs none: its texts are those of
 * the catalogue the context's owner installed. A language
 * without a table of its own gets its primary language's, else English.
 * Answers 0, or the failure code of the installation (the built-in English
 * texts then answer). While started, call it when no other thread asks for
 * texts: the old catalogue is destroyed. */
SLOTKEEP_API int32_t SK_CALL setCatalogueLanguage(uint16_t language);
/* The text for a code of the framework (0x8004xxxx, from the catalogue) or
 * of the system. The text lies in a buffer of the calling thread, valid
 * until that thread's next call; the thread's last error is left as it
 * was. */
SLOTKEEP_API const char* SK_CALL errorText(int32_t code);

/* ======================================================================
 * THE CONTROL TOOLKIT
 * ====================================================================== */

/* Custom Win32 controls for a host's tool windows and property panels.
 * Call initUi once on the user-interface thread, create the controls as
 * windows of the classes below (with slotkeep.dll's module handle as the
 * instance: the classes are the DLL's own), attach each one's SkControlBinding as its
 * window user data (GWLP_USERDATA) and send it 0x9101; call shutdownUi once
 * every control window is destroyed. Every other thread that owns controls
 * calls installUiHooks and, before it ends, removeUiHooks. Start-up
 * functions answer 0 or a negative code: a failed system call's last error
 * v as v when (v & 0x1FFF0000) is nonzero, else v | 0x80070000; a hook that
 * cannot be installed 0x80048008. Texts are UTF-8. */

/* Window handles, as <windows.h> declares them (HWND). */
typedef struct HWND__* SkWindow;

/* The classes' names. */
#define SK_IMAGE_BUTTON_CLASS "skImageButton"
#define SK_DRAG_FIELD_CLASS "skDragField"
#define SK_PANEL_CLASS "skPanel"
#define SK_ROLLOUT_CLASS "skRollout"

/* Image button flags (SkControlBinding.button.flags). */
#define SK_BUTTON_RADIO 0x0001        /* checking it unchecks the other radio buttons of its run of siblings */
#define SK_BUTTON_TOGGLE 0x0002       /* each click flips the checked state */
#define SK_BUTTON_DISABLED 0x0004     /* shown greyed, takes no click */
#define SK_BUTTON_PRESSED 0x0008      /* kept by the control */
#define SK_BUTTON_HOT 0x0010          /* kept by the control */
#define SK_BUTTON_CHECKED 0x0020      /* a radio or toggle button's checked state */
#define SK_BUTTON_FLAT 0x0040         /* border only while the cursor is over it */
#define SK_BUTTON_ACT_ON_PRESS 0x0080 /* the click happens on the press */
#define SK_BUTTON_CENTRE_TEXT 0x0100  /* the text centred, not beside the image */
#define SK_BUTTON_SWATCH 0x0200       /* colour swatch of an int32 packed colour */
#define SK_BUTTON_FLOAT_COLOUR 0x0400 /* the colour variable is four floats: red, green, blue, alpha */
#define SK_BUTTON_ROLLOUT_HEADER 0x0800 /* heads the roll-out container of the group box before it */
#define SK_BUTTON_ALPHA_SWATCH 0x2000 /* colour swatch with alpha */

/* The control binding record (36 bytes): ties a control to a variable of
 * the caller and carries the control's settings; a table of them ends with
 * a record whose control_id is 0. The caller owns it and keeps it alive as
 * long as its window does. */
typedef struct sk_control_binding {
    int32_t control_id;          /* the control's dialog id; 0 ends a table */
    union {
        struct {
            int32_t image_index; /* cell of the button strips; -1: the window text */
            int32_t unused[2];
            uint32_t colour;     /* 0xAABBGGRR */
            uint16_t flags;      /* SK_BUTTON_ */
            uint16_t padding;
        } button;
        struct {
            int32_t decimals;
            float minimum;
            float maximum;
            float step;
            uint8_t value_type;  /* 0 uint8, 1 uint16, 2 int32, 3 float */
            uint8_t padding[3];
        } drag_field;
    } part;                      /* the settings of the control's kind */
    void* value_pointer;         /* the caller's variable; a roll-out header's expanded byte */
    uint8_t radio_value;         /* a radio button's value of the variable */
    uint8_t kind;                /* 1 check box or radio button, 2 image button, 3 drag field */
    uint8_t commit_while_typing; /* drag field: a typed value counts at once, not at Enter */
    uint8_t skip_own_updates;    /* drag field: edits its own text setting makes are ignored */
    uint8_t setting_text;        /* the toolkit's own: set while it writes the field's text */
} sk_control_binding;

/* Starts the toolkit: the timer service, the menu image strips (menu
 * count > 0), the image-button class, font and strips (button count > 0),
 * the other classes, this thread's hooks, the colour field and the
 * thread-local slots. Bitmap ids name bitmaps of slotkeep.dll; cell n of a
 * strip starts at x = n * (cell width + 1); 0xFF00FF, 0x880088, 0x840084
 * and 0x800080 are transparent. Bitmap 28001 is the toolkit's own strip of
 * 14 cells of 16 x 16 (cell 0 the checked pattern, cell 1 a check mark,
 * then tools). colour_table (may be NULL) gives one colour per button
 * image (0x00BBGGRR, 0 none) and stays the caller's until shutdownUi.
 * Cell sizes are given for 96 pixels per inch: above that the strips are
 * built with cells grown with the screen's resolution (16 x 16 cells are
 * drawn 24 x 24 at 144), as the toolkit's menu rows, roll-out headers and
 * notice button are; a host sizes the controls it places the same way
 * (MulDiv(size, LOGPIXELSX of the screen, 96)). On failure everything
 * started is released again. */
SLOTKEEP_API int32_t SK_CALL initUi(int32_t menu_bitmap_id, int32_t menu_image_count, int32_t menu_cell_width,
                                    int32_t menu_image_height, int32_t button_bitmap_id,
                                    int32_t button_image_count, int32_t button_cell_width,
                                    int32_t button_image_height, const uint32_t* colour_table);
/* Releases everything initUi made and unregisters the classes. */
SLOTKEEP_API void SK_CALL shutdownUi(void);
/* The calling thread's toolkit hooks; on failure none stays installed. */
SLOTKEEP_API int32_t SK_CALL installUiHooks(void);
/* Removes the calling thread's toolkit hooks. */
SLOTKEEP_API void SK_CALL removeUiHooks(void);
/* Rebuilds the image strips in the current system colours (after
 * WM_SYSCOLORCHANGE); on failure the previous strips stay. */
SLOTKEEP_API int32_t SK_CALL rebuildUiImages(void);
/* Centres `window` over `reference` (NULL: its owner, or the screen),
 * kept on the primary screen; size and z-order unchanged. */
SLOTKEEP_API void SK_CALL centreWindow(SkWindow window, SkWindow reference);
/* The first window up from `window` without the child style. */
SLOTKEEP_API SkWindow SK_CALL topLevelOf(SkWindow window);
/* WM_CLOSE to every descendant without the child style, then to `window`. */
SLOTKEEP_API void SK_CALL closeWindowTree(SkWindow window);
/* 1 when the cursor is inside the window rectangle, edges included. */
SLOTKEEP_API uint8_t SK_CALL cursorInWindow(SkWindow window);
/* Each value * 255, rounded and clamped to 0..255, packed w << 24 | x << 16
 * | y << 8 | z; floats (r, g, b, a) pack as packColour(a, b, g, r). */
SLOTKEEP_API uint32_t SK_CALL packColour(float w, float x, float y, float z);
/* The modal colour chooser for a colour button (SK_BUTTON_SWATCH, or with
 * alpha SK_BUTTON_ALPHA_SWATCH): the choice is sent to the button, and
 * answered (the old colour when cancelled); 0xFFFFFFFF for a button of no
 * colour kind or without state. */
SLOTKEEP_API uint32_t SK_CALL chooseButtonColour(SkWindow owner, SkWindow button);

/* ---- colour chooser -----------------------------------------------------
 * Dialog 28005 edits one colour in red, green, blue, hue, saturation and
 * value (all bytes; hue turns once in 256 steps) and, with with_alpha, in
 * alpha. Colours are packed red | green << 8 | blue << 16 | alpha << 24
 * (alpha only with with_alpha, else the top byte is 0). live_switch (or
 * NULL) sets the live-preview check box and follows it; while it is on,
 * callback (or NULL) is called after every change with the chooser's state
 * (opaque), the packed colour, the three contexts and 0. title (UTF-8, or
 * NULL) replaces the caption. Copy and Paste carry "r, g, b, a" as text.
 * Needs initUi; call on the thread that started the toolkit (or one with
 * installUiHooks). */
/* The live-preview callback: the chooser's state, the packed colour, the
 * three contexts and 0, after every change while live preview is on. */
typedef void (*SkColourCallback)(void* state, uint32_t colour, uintptr_t context1, uintptr_t context2,
                                 uintptr_t context3, int32_t reserved);
/* Modal: the chosen colour, or `colour` when cancelled or when the chooser
 * cannot run (without initUi the last error is 0x80048008). */
SLOTKEEP_API uint32_t SK_CALL chooseColour(SkWindow owner, uint32_t colour, uint8_t* live_switch,
                                           SkColourCallback callback, uintptr_t context1, uintptr_t context2,
                                           uintptr_t context3, const char* title, uint8_t with_alpha);
/* Modeless: the shown dialog or NULL. OK stores the colour as the result
 * and hides the dialog, Cancel hides it; the caller destroys it
 * (DestroyWindow), which releases its state. */
SLOTKEEP_API SkWindow SK_CALL openColourChooser(SkWindow owner, uint32_t colour, uint8_t* live_switch,
                                                SkColourCallback callback, uintptr_t context1,
                                                uintptr_t context2, uintptr_t context3, const char* title,
                                                uint8_t with_alpha);
/* The result (the initial colour until OK); 0 for a window that is no
 * chooser. */
SLOTKEEP_API uint32_t SK_CALL chooserColour(SkWindow dialog);
/* Sets the result and redraws; nothing for a window that is no chooser. */
SLOTKEEP_API void SK_CALL setChooserColour(SkWindow dialog, uint32_t colour);
/* The colour being edited now. */
SLOTKEEP_API uint32_t SK_CALL chooserPackedColour(SkWindow dialog);
/* Sets red, green and blue as if typed (hue, saturation and value follow). */
SLOTKEEP_API void SK_CALL setChooserChannels(SkWindow dialog, uint8_t red, uint8_t green, uint8_t blue);

/* ---- progress dialog ----------------------------------------------------
 * One modeless dialog per thread for a long operation that runs on that
 * thread: call progressPump between steps (it handles the thread's
 * messages and answers 1 once the user cancelled or the dialog is gone).
 * The owner is disabled while the dialog is open; minimising the dialog
 * minimises the owner. Open, pump and close on the same thread. */
/* Opens it (closing one the thread had); with_overall adds the overall bar
 * of range 0..total (total > 1023) or 0..total * 1024; no_cancel disables
 * Cancel. 0 when the toolkit is not started or no dialog can be made. */
SLOTKEEP_API uint8_t SK_CALL openProgress(SkWindow owner, const char* caption, int32_t total, uint8_t with_overall,
                                          uint8_t no_cancel);
/* Handles the thread's pending messages; 1 once the user cancelled or the
 * dialog is gone (or there is none), else 0. */
SLOTKEEP_API uint8_t SK_CALL progressPump(void);
/* printf into the status line (1023 characters at most); the length set,
 * -1 without a dialog. */
SLOTKEEP_API int32_t SK_CALL progressText(const char* format, ...);
/* The current item at done of total; with the overall bar it adds
 * round(done / total * weight) to the finished items' base (weight in the
 * total's units). 1 when the displayed position changed. */
SLOTKEEP_API uint8_t SK_CALL progressStep(int32_t item_total, int32_t item_done, int32_t item_weight);
/* The thread's progress dialog, or NULL. */
SLOTKEEP_API SkWindow SK_CALL progressWindow(void);
/* Pumps until the user closes or cancels the dialog, then closes it. */
SLOTKEEP_API void SK_CALL waitProgressClosed(void);
/* Closes the thread's dialog and enables its owner again; harmless
 * without one. */
SLOTKEEP_API void SK_CALL closeProgress(void);

/* ---- notices and message boxes ------------------------------------------ */
/* A topmost notice sized to its text (lines end at '\n'), with an OK
 * button that closes it when with_button is 1; NULL on failure. Without the
 * button the caller destroys it (DestroyWindow). */
SLOTKEEP_API SkWindow SK_CALL showNotice(SkWindow owner, const char* text, const char* caption, uint8_t with_button);
/* Replaces a notice's text; the window keeps its size. */
SLOTKEEP_API void SK_CALL setNoticeText(SkWindow notice, const char* text);
/* MessageBox with UTF-8 texts; its answer (IDOK...), 0 on failure. */
SLOTKEEP_API int32_t SK_CALL messageBox(SkWindow owner, const char* text, const char* caption, uint32_t style);
/* Minimises this process's visible, enabled, topmost windows that are not
 * tool windows; placement (a WINDOWPLACEMENT, 44 bytes, or NULL) receives
 * the last one's. Answers the last window minimised or NULL. */
SLOTKEEP_API SkWindow SK_CALL minimiseTopmostWindow(void* placement);

/* ---- image menus --------------------------------------------------------
 * A builder turns menu items into owner-drawn items with a cell of the menu
 * strips (image k: cell k + 1) or a colour swatch (flag 4, image =
 * 0x00BBGGRR) beside the text; flag 2 is a radio check. The menu's owner
 * window hands WM_MEASUREITEM and WM_DRAWITEM to handleMenuMessage first.
 * Destroy the builder after its menus. */
/* A builder and the records of the items it converted. Opaque. */
typedef struct SkMenuBuilder SkMenuBuilder;
/* Menu handles, as <windows.h> declares them (HMENU). */
typedef struct HMENU__* SkMenu;
/* A new, empty builder; NULL when it cannot be made. */
SLOTKEEP_API SkMenuBuilder* SK_CALL createMenuBuilder(void);
/* Destroys a builder and its records; NULL is ignored. */
SLOTKEEP_API void SK_CALL destroyMenuBuilder(SkMenuBuilder* builder);
/* 0 for a separator, an item with item data, or no such item. */
SLOTKEEP_API uint8_t SK_CALL makeOwnerDrawn(SkMenuBuilder* builder, SkMenu menu, int32_t command_id,
                                            const char* text, int32_t image, int32_t item_flags);
/* Appends a text item and makes it owner-drawn; 0 when either step fails. */
SLOTKEEP_API uint8_t SK_CALL appendImageItem(SkMenuBuilder* builder, SkMenu menu, const char* text,
                                             int32_t command_id, int32_t image, int32_t item_flags);
/* Appends a popup menu under `text` and answers it (NULL on failure);
 * with a nonzero command_id the item gets that id and is made owner-drawn
 * without an image. The popup belongs to `menu`. */
SLOTKEEP_API SkMenu SK_CALL appendImageSubmenu(SkMenuBuilder* builder, SkMenu menu, const char* text,
                                               int32_t command_id);
/* Copies the item's text (NUL-terminated, cut to size - 1) and answers its
 * full length; 0 when there is no such item. */
SLOTKEEP_API int32_t SK_CALL menuItemText(SkMenu menu, int32_t command_id, char* out, int32_t size);
/* Sets an item's text (the record's too, for an owner-drawn item). */
SLOTKEEP_API void SK_CALL setMenuItemText(SkMenu menu, int32_t command_id, const char* text);
/* Releases every record of the builder (after its menus are gone). */
SLOTKEEP_API void SK_CALL clearMenuBuilder(SkMenuBuilder* builder);
/* 1 when the message was a menu item's measure or draw and was handled. */
SLOTKEEP_API uint8_t SK_CALL handleMenuMessage(SkWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/* Drag fields (SK_DRAG_FIELD_CLASS) sit right after their edit box in the
 * z-order and edit one number: typed (validated on Enter and on focus loss
 * by this thread's hooks), stepped by a press on the upper or lower half
 * (repeating while held) or dragged up and down. Their record's drag_field
 * part gives the bounds, the step, the decimals of the text and the value
 * type. Initialised (0x9101), a field lays its edit box's line halfway down
 * the box (a box framed in its non-client area, as with WS_EX_CLIENTEDGE).
 * Messages to a field and notifications to its parent (wParam the control
 * id): */
#define SK_FIELD_SET_VALUE 1127         /* wParam 1 notify | 2 float, lParam the value (NULL: 0) */
#define SK_FIELD_GET_VALUE 1128         /* wParam reformat, lParam out; answers 1 when clamped */
#define SK_FIELD_DRAG_STARTING 0x9111   /* lParam the field; nonzero vetoes the drag */
#define SK_FIELD_DRAG_CHANGED 0x9112    /* lParam the field */
#define SK_FIELD_DRAG_UNCHANGED 0x9113  /* lParam the field; also a cancelled drag */
#define SK_FIELD_EDIT_CHANGE 0x9114     /* lParam: new value, reference value (4 bytes each), field, kind
                                         * (1 Enter, 2 focus lost, 3 typing); nonzero rejects */
#define SK_FIELD_CHANGED 0x9115         /* lParam a pointer to the new value */
/* Pannable panels (SK_PANEL_CLASS) pan their first visible child when it is
 * larger; the windows under a press are asked SK_MAY_PAN and must all answer
 * nonzero. A roll-out header (SK_BUTTON_ROLLOUT_HEADER) right after a group
 * box turns the box into a roll-out container when initialised (0x9101);
 * placed inside the box's top, it gives the box its own width. */
#define SK_MAY_PAN 0x9131
#define SK_ROLLOUT_IS_EXPANDED 0x9141   /* answers 1 expanded, 0 collapsed */
#define SK_ROLLOUT_SHOW 0x9142          /* wParam 1 show, 0 hide */
#define SK_ROLLOUT_EXPAND 0x9143        /* wParam 0 flip, 1 expand, 2 collapse; lParam animate */
#define SK_ROLLOUT_CHANGED 0x9144       /* to the parent: wParam the id, lParam 1 collapsed, 0 expanded */

/* Dialog control binding. bindControls attaches each record of `table`
 * (ended by a record whose control_id is 0) to the dialog's control of that
 * id as its user data and loads it from its variable: check boxes and radio
 * buttons (a byte; a radio's byte equals its radio_value when chosen),
 * colour image buttons (SK_BUTTON_SWATCH: an int32 colour;
 * SK_BUTTON_FLOAT_COLOUR: four floats r, g, b, a) and drag fields (a value
 * of their value_type, written back clamped). Records of controls of other
 * classes stay unbound. Then each bound control gets 0x9101; answers 0 when
 * one of them refused, else 1. Table and variables stay the caller's. */
SLOTKEEP_API uint8_t SK_CALL bindControls(SkWindow dialog, sk_control_binding* table);
/* Variable to control (storeControl: control to variable); the All forms
 * walk every bound descendant. Storing an unchecked radio button leaves its
 * byte. */
SLOTKEEP_API void SK_CALL loadControl(SkWindow control);
/* loadControl for every bound descendant of `window`. */
SLOTKEEP_API void SK_CALL loadAllControls(SkWindow window);
/* Control to variable. */
SLOTKEEP_API void SK_CALL storeControl(SkWindow control);
/* storeControl for every bound descendant of `window`. */
SLOTKEEP_API void SK_CALL storeAllControls(SkWindow window);
/* 1 when the control differs from its variable; the Any form stops at the
 * first difference among the descendants. */
SLOTKEEP_API uint8_t SK_CALL controlModified(SkWindow control);
/* 1 at the first bound descendant that differs from its variable. */
SLOTKEEP_API uint8_t SK_CALL anyControlModified(SkWindow window);
/* Enables (on 1) or disables every child; with recursive, a child holding
 * controls is not switched but its children are. Standard group boxes are
 * left alone. */
SLOTKEEP_API void SK_CALL enableAll(SkWindow window, uint8_t on, uint8_t recursive);
/* Along the sibling chain from first_id: through last_id, or with
 * exclusive only the controls strictly between the two. */
SLOTKEEP_API void SK_CALL enableRange(SkWindow dialog, int32_t first_id, int32_t last_id, uint8_t on,
                                      uint8_t exclusive);
/* n siblings from first_id (include_first 1) or from the one after it. */
SLOTKEEP_API void SK_CALL enableCount(SkWindow dialog, int32_t first_id, int32_t n, uint8_t on,
                                      uint8_t include_first);
/* Changes one field of a bound control's record; 1 when it changed.
 * Properties: 0 control_id; 1 the int16 at the start of the part; 2 its
 * first byte; 3 minimum, 5 maximum, 7 step, each given in the field's
 * value_type (a float's bits for floats); 4 and 6 the raw bits of minimum
 * and maximum; 8 decimals; 9 value_type; 10 radio_value;
 * 11 commit_while_typing; 12 skip_own_updates. */
SLOTKEEP_API uint8_t SK_CALL setBindingProperty(SkWindow control, int32_t property, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* SLOTKEEP_H */
