/* The reference entry_host's transfer is compared with: a minimal Win32
 * program that does the same job with raw calls and nothing else.
 *   safe_copy_reference put FILE ITEM   read FILE whole, then save it as
 *                                       ITEM the way the store does: written
 *                                       in 1 MiB chunks under a temporary
 *                                       name, flushed, moved over ITEM
 *   safe_copy_reference get ITEM FILE   read ITEM in 1 MiB chunks into one
 *                                       block, then write it out as FILE
 * Prints each phase's time in milliseconds, one "phase ms" line each, on
 * standard output; answers 0 when every call succeeded. Run under Wine the
 * way entry_host is, by bench/entry_host_transfer.sh. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define CHUNK (1024 * 1024)

static double now_ms(void) {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

static void phase(const char* name, double* since) {
    const double t = now_ms();
    printf("%s %.3f\n", name, t - *since);
    *since = t;
}

static int fail(const char* what, const char* path) {
    fprintf(stderr, "safe_copy_reference: %s %s: error %lu\n", what, path, (unsigned long)GetLastError());
    return 1;
}

/* The whole of `path` in a fresh block; NULL on failure. */
static unsigned char* read_whole(const char* path, DWORD piece, DWORD* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER length;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &length) || length.QuadPart > 0x7FFFFFFF) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return NULL;
    }
    *size = (DWORD)length.QuadPart;
    unsigned char* data = VirtualAlloc(NULL, *size > 0 ? *size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD done = 0;
    while (data != NULL && done < *size) {
        DWORD got = 0;
        const DWORD want = *size - done < piece ? *size - done : piece;
        if (!ReadFile(file, data + done, want, &got, NULL) || got == 0) {
            VirtualFree(data, 0, MEM_RELEASE);
            data = NULL;
            break;
        }
        done += got;
    }
    CloseHandle(file);
    return data;
}

static int write_all(HANDLE file, const unsigned char* data, DWORD size, DWORD piece) {
    for (DWORD done = 0; done < size;) {
        DWORD written = 0;
        const DWORD want = size - done < piece ? size - done : piece;
        if (!WriteFile(file, data + done, want, &written, NULL) || written == 0)
            return 0;
        done += written;
    }
    return 1;
}

static int put(const char* from, const char* item) {
    double t = now_ms();
    DWORD size = 0;
    unsigned char* data = read_whole(from, 0x7FFFFFFF, &size);
    if (data == NULL)
        return fail("cannot read", from);
    phase("read", &t);
    char partial[MAX_PATH + 16];
    snprintf(partial, sizeof partial, "%s.partial", item);
    HANDLE file = CreateFileA(partial, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE || !write_all(file, data, size, CHUNK))
        return fail("cannot write", partial);
    phase("chunks", &t);
    if (!FlushFileBuffers(file))
        return fail("cannot flush", partial);
    phase("flush", &t);
    if (!CloseHandle(file) || !MoveFileExA(partial, item, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail("cannot rename", partial);
    phase("rename", &t);
    VirtualFree(data, 0, MEM_RELEASE);
    return 0;
}

static int get(const char* item, const char* to) {
    double t = now_ms();
    DWORD size = 0;
    unsigned char* data = read_whole(item, CHUNK, &size);
    if (data == NULL)
        return fail("cannot read", item);
    phase("chunks", &t);
    HANDLE file = CreateFileA(to, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE || !write_all(file, data, size, 0x7FFFFFFF) || !SetEndOfFile(file) ||
        !CloseHandle(file))
        return fail("cannot write", to);
    phase("write-out", &t);
    VirtualFree(data, 0, MEM_RELEASE);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "put") == 0)
        return put(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "get") == 0)
        return get(argv[2], argv[3]);
    fprintf(stderr, "usage: safe_copy_reference put FILE ITEM | get ITEM FILE\n");
    return 2;
}
