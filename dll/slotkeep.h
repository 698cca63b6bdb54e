/* slotkeep.dll: the exported functions, for hosts in any language.
 *
 * Plain C, cdecl, undecorated names. Load the DLL with LoadLibrary and bind
 * with GetProcAddress, or link its import library.
 *
 * The plug-in: createPlugin makes the one plug-in object of the process;
 * the host initialises it through the object's virtual interface (C++ hosts:
 * core/plugin_interface.h), reaches the entry store with getEntryStore (C++
 * hosts: core/entry_store.h) and calls updatePlugin regularly, beside the
 * host client's own dispatch (getHostClient), so transfers advance. All of
 * it runs on one thread, the host's.
 *
 * Memory: every block the framework hands out is released with releaseBlock
 * whichever heap made it. Buffers handed to the entry store come from
 * newByteBuffer.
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

/* Opaque to C: C++ objects with virtual interfaces. */
typedef struct SkPlugin SkPlugin;         /* PluginInterface */
typedef struct SkEntryStore SkEntryStore; /* EntryStore */
typedef struct SkHostClient SkHostClient; /* host::HostClient */
typedef struct SkHeap SkHeap;
typedef struct SkAllocationTag SkAllocationTag;

/* The ByteBuffer record the entry store reads and fills. */
typedef struct SkByteBuffer {
    uint8_t* data;    /* `capacity` bytes */
    int32_t reserved; /* the store's own word */
    int32_t length;   /* bytes in use */
    int32_t capacity;
} SkByteBuffer;

/* ---- the plug-in ---- */

/* Makes the process's plug-in (a previous one is overwritten, not
 * destroyed); null when it cannot be made. */
SLOTKEEP_API SkPlugin* createPlugin(void);
/* Destroys the plug-in and its entry store; harmless without one. */
SLOTKEEP_API void destroyPlugin(void);
SLOTKEEP_API SkPlugin* getPlugin(void);
/* Null before a successful initialise. */
SLOTKEEP_API SkEntryStore* getEntryStore(void);
/* The host client object the plug-in made in initialise (null before). */
SLOTKEEP_API SkHostClient* getHostClient(void);
/* Advances every running transfer one step. */
SLOTKEEP_API void updatePlugin(void);
SLOTKEEP_API void pluginNoOp(void);
/* ORs `value` into the wait-for-debugger flag (initialise then waits for a
 * debugger) and answers the flag; 0 only reads it. */
SLOTKEEP_API uint8_t setWaitForDebugger(uint8_t value);
SLOTKEEP_API int32_t getHostValue(void);
SLOTKEEP_API void setHostValue(int32_t value);
/* Slots of a group (0-7) from construction; 0 outside. */
SLOTKEEP_API int32_t groupCapacity(int32_t group);
/* An entry id is group * 64 + slot + 1. */
SLOTKEEP_API int32_t groupOfId(uint32_t id);
SLOTKEEP_API int32_t slotOfId(uint32_t id);
/* A buffer of `capacity` zero-filled bytes for writeEntry; release one the
 * store did not take with deleteByteBuffer. */
SLOTKEEP_API SkByteBuffer* newByteBuffer(int32_t capacity);
SLOTKEEP_API void deleteByteBuffer(SkByteBuffer* buffer);

/* ---- memory ---- */

typedef void (*SkReportCallback)(const char* text);
typedef void (*SkLowMemoryCallback)(uint32_t bytes);

/* Zero-filled blocks; never null (exhaustion stops the process with exit
 * code 0xC0000017). heap and tag may be null. */
SLOTKEEP_API void* allocate(uint32_t size, SkHeap* heap, SkAllocationTag* tag, int zeroFill);
SLOTKEEP_API void* allocateZeroed(uint32_t size);
/* 1 when the block went back to its heap; 0 for null, unowned blocks and
 * after memory shut-down. Pass doRelease 1. */
SLOTKEEP_API int releaseBlock(void* block, int ignored, int doRelease);
SLOTKEEP_API uint32_t blockSize(const void* block);
SLOTKEEP_API SkAllocationTag* lookupTag(const char* name, int templateMode);
SLOTKEEP_API const char* tagName(const SkAllocationTag* tag);
SLOTKEEP_API void initMemory(int32_t unused1, int32_t unused2, int flag);
SLOTKEEP_API void shutdownMemory(int releaseDefault, int final);
SLOTKEEP_API int isMemoryActive(void);
SLOTKEEP_API int isDllMode(void);
SLOTKEEP_API void setMemoryCallbacks(SkReportCallback report, int32_t userValue, SkLowMemoryCallback lowMemory);
SLOTKEEP_API void getMemoryCallbacks(SkReportCallback* report, int32_t* userValue, SkLowMemoryCallback* lowMemory);
/* One report line (the memory report prefix is added). */
SLOTKEEP_API void memoryReportText(const char* text);
SLOTKEEP_API void trimHeaps(void);
SLOTKEEP_API int checkBins(int32_t firstBin, int32_t endBin);
SLOTKEEP_API int32_t currentBytes(void);
SLOTKEEP_API int32_t peakBytes(void);

#ifdef __cplusplus
}
#endif

#endif /* SLOTKEEP_H */
