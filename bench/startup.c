/* Start-up as a host sees it, timed inside its process: a C host that only
 * keeps entries loads the DLL (LoadLibrary), opens a store on a fresh
 * folder (sk_open) and lists it once (sk_list, then sk_update until
 * nothing is pending); a module of the framework loads the DLL and calls
 * startFramework. Each kind runs in fresh processes, the two kinds in
 * turn, each phase the median of its runs. This program links nothing of
 * ours: the DLL is loaded and called the way a host that loads plug-ins
 * does, so what LoadLibrary pulls in is all the DLL's.
 * Goals: LoadLibrary + sk_open + the first listing within 10 ms;
 * startFramework within 20 ms. */
#include "slotkeep.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RUNS 7
#define STORE_PHASES 4
#define FRAMEWORK_PHASES 3

typedef int(SK_CALL* open_fn)(const char*, sk_store**);
typedef int(SK_CALL* list_fn)(sk_store*, sk_list_fn, void*);
typedef int(SK_CALL* update_fn)(sk_store*);
typedef int(SK_CALL* pending_fn)(sk_store*, int32_t*);
typedef int(SK_CALL* close_fn)(sk_store*);
typedef int32_t(SK_CALL* start_fn)(SkFrameworkContext**, uint32_t, uint32_t);
typedef void(SK_CALL* end_fn)(void);

static double now_ms(void) {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

/* ---- one process: the phases, printed as numbers on one line -------------- */

static int store_phases(const char* root) {
    double t[STORE_PHASES];
    double start = now_ms();
    HMODULE dll = LoadLibraryA("slotkeep.dll");
    t[0] = now_ms() - start;
    if (dll == NULL)
        return 1;
    open_fn sk_open_ = (open_fn)(void*)GetProcAddress(dll, "sk_open");
    list_fn sk_list_ = (list_fn)(void*)GetProcAddress(dll, "sk_list");
    update_fn sk_update_ = (update_fn)(void*)GetProcAddress(dll, "sk_update");
    pending_fn sk_pending_ = (pending_fn)(void*)GetProcAddress(dll, "sk_pending");
    close_fn sk_close_ = (close_fn)(void*)GetProcAddress(dll, "sk_close");
    if (!sk_open_ || !sk_list_ || !sk_update_ || !sk_pending_ || !sk_close_)
        return 1;
    sk_store* store = NULL;
    start = now_ms();
    if (sk_open_(root, &store) != SK_OK)
        return 1;
    t[1] = now_ms() - start;
    start = now_ms();
    if (sk_list_(store, NULL, NULL) != SK_OK)
        return 1;
    int32_t pending = 1;
    int steps = 0;
    while (sk_pending_(store, &pending) == SK_OK && pending > 0 && steps++ < 100000)
        if (sk_update_(store) != SK_OK)
            return 1;
    t[2] = now_ms() - start;
    start = now_ms();
    (void)sk_close_(store);
    t[3] = now_ms() - start;
    printf("%f %f %f %f\n", t[0], t[1], t[2], t[3]);
    return pending == 0 ? 0 : 1;
}

static int framework_phases(void) {
    double t[FRAMEWORK_PHASES];
    double start = now_ms();
    HMODULE dll = LoadLibraryA("slotkeep.dll");
    t[0] = now_ms() - start;
    if (dll == NULL)
        return 1;
    start_fn start_framework = (start_fn)(void*)GetProcAddress(dll, "startFramework");
    end_fn end_framework = (end_fn)(void*)GetProcAddress(dll, "endFramework");
    if (!start_framework || !end_framework)
        return 1;
    SkFrameworkContext* shared = NULL;
    start = now_ms();
    if (start_framework(&shared, SK_INTERFACE_VERSION_LOW, SK_INTERFACE_VERSION_HIGH) != 0)
        return 1;
    t[1] = now_ms() - start;
    start = now_ms();
    end_framework();
    t[2] = now_ms() - start;
    printf("%f %f %f\n", t[0], t[1], t[2]);
    return 0;
}

/* ---- the parent: fresh processes in turn, medians --------------------------- */

static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* values, int n) {
    qsort(values, (size_t)n, sizeof *values, compare);
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/* Runs this program with `arguments` and reads `count` numbers from its
 * output into `out`; 0 on failure. */
static int run_child(const char* arguments, double* out, int count) {
    char path[MAX_PATH];
    char command[2 * MAX_PATH + 64];
    GetModuleFileNameA(NULL, path, sizeof path);
    snprintf(command, sizeof command, "\"%s\" %s", path, arguments);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return 0;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process;
    const BOOL started = CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return 0;
    }
    char text[4096];
    DWORD length = 0, got = 0;
    while (length + 1 < sizeof text && ReadFile(readEnd, text + length, sizeof text - 1 - length, &got, NULL) &&
           got > 0)
        length += got;
    text[length] = '\0';
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    /* The figures are the last line: the plug-in's own messages may come
     * before it. */
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        text[--length] = '\0';
    char* cursor = strrchr(text, '\n');
    cursor = cursor != NULL ? cursor + 1 : text;
    for (int i = 0; i < count; ++i) {
        char* end = NULL;
        out[i] = strtod(cursor, &end);
        if (end == cursor)
            return 0;
        cursor = end;
    }
    return code == 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--store") == 0)
        return store_phases(argv[2]);
    if (argc == 2 && strcmp(argv[1], "--framework") == 0)
        return framework_phases();

    char folder[MAX_PATH];
    char root[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    double store[STORE_PHASES][RUNS];
    double framework[FRAMEWORK_PHASES][RUNS];
    for (int run = 0; run < RUNS; ++run) {
        /* A fresh, empty store folder each run. */
        snprintf(root, sizeof root, "%sbench_startup_%lu_%d", folder, (unsigned long)GetCurrentProcessId(), run);
        CreateDirectoryA(root, NULL);
        char arguments[MAX_PATH + 16];
        snprintf(arguments, sizeof arguments, "--store \"%s\"", root);
        double phases[STORE_PHASES];
        if (!run_child(arguments, phases, STORE_PHASES)) {
            printf("startup: the store run failed\n");
            return 1;
        }
        for (int p = 0; p < STORE_PHASES; ++p)
            store[p][run] = phases[p];
        RemoveDirectoryA(root);
        double frameworkPhases[FRAMEWORK_PHASES];
        if (!run_child("--framework", frameworkPhases, FRAMEWORK_PHASES)) {
            printf("startup: the framework run failed\n");
            return 1;
        }
        for (int p = 0; p < FRAMEWORK_PHASES; ++p)
            framework[p][run] = frameworkPhases[p];
    }
    const double loadLibrary = median(store[0], RUNS), open = median(store[1], RUNS);
    const double listing = median(store[2], RUNS), closing = median(store[3], RUNS);
    const double frameworkLoad = median(framework[0], RUNS), start = median(framework[1], RUNS);
    const double end = median(framework[2], RUNS);
    /* The sum of the medians: each phase's typical cost. */
    const double host = loadLibrary + open + listing;
    printf("start-up inside a fresh process, the median of %d runs of each kind, in turn\n", RUNS);
    printf("a C host that keeps entries:\n");
    printf("  LoadLibrary(\"slotkeep.dll\")        %8.2f ms\n", loadLibrary);
    printf("  sk_open on an empty folder          %8.2f ms\n", open);
    printf("  the first listing, until idle       %8.2f ms\n", listing);
    printf("  sk_close                            %8.2f ms\n", closing);
    printf("a module of the framework:\n");
    printf("  LoadLibrary(\"slotkeep.dll\")        %8.2f ms\n", frameworkLoad);
    printf("  startFramework                      %8.2f ms\n", start);
    printf("  endFramework                        %8.2f ms\n", end);
    printf("goal: LoadLibrary + sk_open + first listing <= 10 ms: %.2f ms: %s\n", host,
           host <= 10.0 ? "met" : "NOT met");
    printf("goal: startFramework <= 20 ms: %.2f ms: %s\n", start, start <= 20.0 ? "met" : "NOT met");
    return 0;
}
