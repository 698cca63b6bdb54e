// entry_host: a console host for the plug-in DLL. It loads the DLL the way
// an application does (LoadLibrary, the exports, the plug-in's virtual
// operations), runs the host's loop (the client's dispatch and
// updatePlugin) and lets a person list, put, get and remove entries.
//
//   entry_host [--store DIR] [--dll PATH] COMMAND ...
//     list
//     put GROUP SLOT FILE [--text1 T] [--text2 T] [--text3 T]
//                         [--kind 0-9] [--number N] [--flag-a 0-7] [--flag-b 0-9]
//     get GROUP SLOT OUTFILE
//     remove GROUP SLOT
//     wipe
//     put-extended GROUP SLOT FILE [the options of put]
//
// `list` also reports the item files the store set aside as damaged; the
// library's notices are printed as warnings. `put-extended` plays another
// host of the service: it stores FILE under an id beyond the group's slots
// (SLOT 16-63) with the name such a host gives, through the client library
// itself, so that a listing shows it in an extended slot. Transfers of more
// than one chunk draw a progress bar on standard error when that is a
// console, and nowhere else. With ENTRY_HOST_PHASES set in the environment
// (to anything but empty), a put and a get also print the time of each of
// their phases on standard error, one "phase NAME MS" line each: both
// start with start-up (the DLL loaded, the framework and the plug-in
// started) and listing (the service's first listing); then put: read (the
// file into a buffer), store (the chunks, the flush and the rename: the
// service answers the last three in one frame); get: request (the read's
// buffer), chunks, write-out; both end with shut-down (the plug-in and the
// DLL let go).
//
// Exit codes: 0 done, 1 usage, 2 the plug-in could not start, 3 the store
// refused the request, 4 the transfer failed (also: no memory for the
// entry's content), 5 a local file could not be read or written, 6 no
// answer from the storage service in time.
#include "base/char_utils.h"
#include "base/encoding.h"
#include "core/entry_name.h"
#include "core/entry_store.h"
#include "host/host_client.h"
#include "host/plugin_interface.h"
#include "memory/virtual_memory.h"
#include "tools/command_line.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

enum Exit { kOk = 0, kUsage = 1, kNoPlugin = 2, kRefused = 3, kFailed = 4, kFileError = 5, kTimeout = 6 };

// Without news from the service for this long, the tool gives up.
constexpr DWORD kIdleLimitMs = 30000;

const char kUsageText[] =
    "usage: entry_host [--store DIR] [--dll PATH] COMMAND ...\n"
    "  list                       list every group's entries and free slots\n"
    "  put GROUP SLOT FILE [--text1 T] [--text2 T] [--text3 T]\n"
    "                      [--kind 0-9] [--number N] [--flag-a 0-7] [--flag-b 0-9]\n"
    "                             store FILE as the entry (GROUP 0-7, SLOT)\n"
    "  get GROUP SLOT OUTFILE     write the entry's content to OUTFILE\n"
    "  remove GROUP SLOT          remove the entry\n"
    "  wipe                       remove every stored entry\n"
    "  put-extended GROUP SLOT FILE [the options of put]\n"
    "                             store FILE as another host's item that shows\n"
    "                             in extended slot SLOT (16-63) of GROUP\n";

struct Exports {
    int32_t (*startFramework)(void** shared, uint32_t versionLow, uint32_t versionHigh);
    void (*endFramework)();
    void (*addFolderReportReceiver)(const char* folder);
    sk::PluginInterface* (*createPlugin)();
    void (*destroyPlugin)();
    sk::EntryStore* (*getEntryStore)();
    host::HostClient* (*getHostClient)();
    void (*updatePlugin)();
    int32_t (*groupCapacity)(int32_t);
    sk::ByteBuffer* (*newByteBuffer)(int32_t);
    void (*deleteByteBuffer)(sk::ByteBuffer*);
};

template <typename F>
bool bind(HMODULE module, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    if (out == nullptr)
        std::fprintf(stderr, "entry_host: the DLL has no export %s\n", name);
    return out != nullptr;
}

// UTF-8 to a UTF-16 text for the wide Win32 calls.
std::wstring widen(const char* text) {
    const sk::RefString wide = sk::utf8ToUtf16(text, static_cast<int32_t>(std::strlen(text)));
    return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), static_cast<size_t>(wide.length()) / 2);
}

bool parseInt(const char* text, long low, long high, int32_t& out) {
    char* end = nullptr;
    // Out of long's range strtol answers the nearest limit, which may lie
    // inside [low, high]: only errno tells that the text said more.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < low || v > high)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

const char* stateText(int32_t state) {
    switch (state) {
    case sk::kReadCompleted: return "read completed";
    case sk::kWriteCompleted: return "write completed";
    case sk::kWriteRefused: return "write refused by the storage service";
    case sk::kNotFound: return "no such item in the storage service";
    case sk::kReadRefused: return "read refused by the storage service";
    default: return "failed";
    }
}

// Draws a progress bar on one line of standard error when that is a
// console. Redirected (a file, a pipe) it draws nothing: the lines of a bar
// would only clutter what a person or a script reads there, and standard
// output carries the results alone.
class ProgressBar {
public:
    explicit ProgressBar(const char* label) : label_(label) {
        DWORD mode = 0;
        console_ = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
    }
    ~ProgressBar() { done(); }

    // Redraws when the bar has grown, at most every kRedrawMs unless it is
    // full: each redraw is a console write, which costs about 2 ms under
    // Wine, and redrawing on every step of a 50 MB transfer took longer than
    // moving its bytes.
    void show(double fraction) {
        if (!console_)
            return;
        if (fraction < 0)
            fraction = 0;
        if (fraction > 1)
            fraction = 1;
        const int filled = static_cast<int>(fraction * kWidth + 0.5);
        if (filled == last_)
            return;
        const DWORD now = ::GetTickCount();
        if (shown_ && filled < kWidth && now - drawnAt_ < kRedrawMs)
            return;
        last_ = filled;
        drawnAt_ = now;
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_, filled, kBar, kWidth - filled, "",
                     static_cast<int>(fraction * 100 + 0.5));
        std::fflush(stderr);
        shown_ = true;
    }
    void done() {
        if (shown_)
            std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    static constexpr int kWidth = 40;
    static constexpr DWORD kRedrawMs = 100;
    static constexpr const char* kBar = "########################################";
    const char* label_;
    int last_ = -1;
    DWORD drawnAt_ = 0;  // tick count of the last redraw
    bool shown_ = false;
    bool console_ = false;  // standard error is a console
};

// The phases of a transfer, timed when ENTRY_HOST_PHASES is set: each
// mark prints the time since the previous one.
class PhaseClock {
public:
    PhaseClock() {
        char value[8];
        const DWORD n = ::GetEnvironmentVariableA("ENTRY_HOST_PHASES", value, sizeof value);
        enabled_ = n > 0;
        if (enabled_) {
            ::QueryPerformanceFrequency(&frequency_);
            ::QueryPerformanceCounter(&since_);
        }
    }
    void mark(const char* phase) {
        if (!enabled_)
            return;
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        std::fprintf(stderr, "phase %s %.3f\n", phase,
                     1000.0 * static_cast<double>(now.QuadPart - since_.QuadPart) /
                         static_cast<double>(frequency_.QuadPart));
        since_ = now;
    }

private:
    bool enabled_ = false;
    LARGE_INTEGER frequency_{};
    LARGE_INTEGER since_{};
};

PhaseClock& phases() {
    static PhaseClock clock;
    return clock;
}

// The system's text for a Win32 error, or its number.
std::string systemText(DWORD error) {
    char text[512];
    if (sk::systemErrorText(error, text, static_cast<int32_t>(sizeof text)) == 0)
        std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    return text;
}

// Writes `size` bytes to the file at `path`, created or overwritten, and
// cuts it to that length; false, with the reason printed, when that fails
// (a partial file is removed). An existing file is written over in place
// rather than emptied first: emptying a large file whose pages are still
// being written back cost ~110 ms per 50 MB here, more than writing it.
bool writeContent(const char* path, const uint8_t* data, uint32_t size) {
    const std::wstring wide = widen(path);
    sk::ScopedHandle file(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        std::fprintf(stderr, "entry_host: cannot write %s: %s\n", path, systemText(::GetLastError()).c_str());
        return false;
    }
    uint32_t done = 0;
    DWORD error = 0;
    while (done < size && error == 0) {
        DWORD written = 0;
        if (!::WriteFile(file.get(), data + done, size - done, &written, nullptr) || written == 0)
            error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_WRITE_FAULT;
        done += written;
    }
    if (error == 0 && !::SetEndOfFile(file.get()))
        error = ::GetLastError();
    // A failed close can lose what was written: it counts.
    if (!file.close() && error == 0)
        error = ::GetLastError();
    if (error != 0) {
        std::fprintf(stderr, "entry_host: cannot write %s: %s\n", path, systemText(error).c_str());
        ::DeleteFileW(wide.c_str());
        return false;
    }
    return true;
}

// Maps the pages of a fresh, zero-filled buffer for writing (see
// sk::mapForWriting), a large one from several threads at once: the first
// touch of a page is a fault the system serves at about 4 us a page here,
// and faults of different threads run side by side (50 MB took 49 ms on
// one thread, 20 ms on four). The buffer is the entry's content, held
// whole, so its pages are touched anyway.
void mapFreshBuffer(uint8_t* data, uint32_t size) {
    constexpr uint32_t kPerThreadAtLeast = 8u << 20;
    constexpr uint32_t kMostHelpers = 3;
    const uint32_t helpers = std::min(kMostHelpers, size / kPerThreadAtLeast);
    // Parts of whole pages, the calling thread taking the last.
    const uint32_t part = (size / (helpers + 1)) & ~4095u;
    std::vector<std::thread> threads;
    uint32_t at = 0;
    for (uint32_t i = 0; i < helpers; ++i, at += part) {
        try {
            threads.emplace_back([data, at, part] { sk::mapForWriting(data + at, part); });
        } catch (const std::system_error&) {
            sk::mapForWriting(data + at, part);  // no thread to spare: do it here
        }
    }
    sk::mapForWriting(data + at, size - at);
    for (std::thread& t : threads)
        t.join();
}

// Why readContent gave no buffer.
enum class ContentProblem { kNone, kFile, kTooLarge, kNoMemory };

// The whole file at `path` in a buffer from the DLL, read straight into it;
// null, with the reason printed and told in `problem`, when it cannot be
// read, is larger than an entry may hold, or no buffer for it can be had.
sk::ByteBuffer* readContent(const Exports& x, const char* path, ContentProblem& problem) {
    problem = ContentProblem::kFile;
    const sk::ScopedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        std::fprintf(stderr, "entry_host: cannot read %s: %s\n", path, systemText(::GetLastError()).c_str());
        return nullptr;
    }
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file.get(), &length)) {
        std::fprintf(stderr, "entry_host: cannot read %s: %s\n", path, systemText(::GetLastError()).c_str());
        return nullptr;
    }
    if (length.QuadPart > static_cast<LONGLONG>(sk::kMaxEntryContent)) {
        std::fprintf(stderr, "entry_host: %s is %lld bytes, more than an entry may hold (%u)\n", path,
                     static_cast<long long>(length.QuadPart), sk::kMaxEntryContent);
        problem = ContentProblem::kTooLarge;
        return nullptr;
    }
    const auto size = static_cast<uint32_t>(length.QuadPart);
    sk::ByteBuffer* buffer = x.newByteBuffer(static_cast<int32_t>(size));
    if (buffer == nullptr) {
        std::fprintf(stderr, "entry_host: no room in memory for the %u bytes of %s; nothing was written\n", size,
                     path);
        problem = ContentProblem::kNoMemory;
        return nullptr;
    }
    // The file is read straight into it, whole.
    mapFreshBuffer(buffer->data, size);
    uint32_t done = 0;
    DWORD error = 0;
    while (done < size && error == 0) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer->data + done, size - done, &read, nullptr))
            error = ::GetLastError();
        else if (read == 0)
            error = ERROR_HANDLE_EOF;  // the file got shorter while it was read
        done += read;
    }
    if (error != 0) {
        std::fprintf(stderr, "entry_host: cannot read %s: %s\n", path, systemText(error).c_str());
        x.deleteByteBuffer(buffer);
        return nullptr;
    }
    buffer->length = static_cast<int32_t>(size);
    problem = ContentProblem::kNone;
    return buffer;
}

class Host : public sk::TableListener, public sk::ReadListener, public sk::WriteListener {
public:
    Host(const Exports& x, sk::EntryStore* store, host::HostClient* client)
        : x_(x), store_(store), client_(client) {
        store_->setTableListener(this);
    }
    ~Host() { store_->setTableListener(nullptr); }

    // One frame of the host's loop.
    void frame() {
        client_->dispatch();
        x_.updatePlugin();
    }

    // Runs frames until `finished()` holds; false when the service went
    // quiet for too long.
    template <typename Done, typename Tick>
    bool runUntil(Done finished, Tick tick) {
        DWORD lastNews = ::GetTickCount();
        int64_t lastMoved = -2;
        while (!finished()) {
            const int32_t before = client_->pendingCallbacks();
            frame();
            const int64_t moved = tick();
            if (before > 0 || moved != lastMoved) {
                lastNews = ::GetTickCount();
                lastMoved = moved;
            } else if (::GetTickCount() - lastNews > kIdleLimitMs) {
                return false;
            } else {
                ::Sleep(1);
            }
        }
        return true;
    }
    template <typename Done>
    bool runUntil(Done finished) {
        return runUntil(finished, [] { return int64_t{0}; });
    }

    bool list() {
        listed_ = false;
        store_->requestList();
        return runUntil([this] { return listed_; });
    }

    // sk::TableListener
    void entriesChanged() override { listed_ = true; }
    // sk::ReadListener. The content goes straight from the read's buffer to
    // the output file: the buffer is released when this returns, and a
    // copy of a large entry would cost as much as the read.
    void finished(sk::Entry*, sk::ByteBuffer* buffer, int32_t state) override {
        readState_ = state;
        if (state == sk::kReadCompleted && buffer != nullptr) {
            phases().mark("chunks");
            outputWritten_ = writeContent(outputPath_, buffer->data, static_cast<uint32_t>(buffer->length));
            phases().mark("write-out");
        }
        readDone_ = true;
    }
    void progress(float) override {}
    // sk::WriteListener
    void finished(sk::Entry*, int32_t state) override {
        writeState_ = state;
        writeDone_ = true;
    }

    const Exports& x_;
    sk::EntryStore* store_;
    host::HostClient* client_;
    bool listed_ = false;
    bool readDone_ = false;
    bool writeDone_ = false;
    int32_t readState_ = 0;
    int32_t writeState_ = 0;
    const char* outputPath_ = nullptr;  // where a completed read goes
    bool outputWritten_ = false;
};

// The host client library's notices (damaged items set aside, items left
// out of a listing) reach the person running the tool as warnings.
void printNotice(void*, const wchar_t* text) {
    const sk::RefString line = sk::utf16ToUtf8(text, static_cast<int32_t>(std::wcslen(text) * 2));
    std::fprintf(stderr, "entry_host: warning: %s\n", line.c_str());
}

std::string utf8(const std::wstring& text) {
    const sk::RefString line = sk::utf16ToUtf8(text.c_str(), static_cast<int32_t>(text.size() * 2));
    return std::string(line.data(), static_cast<size_t>(line.length()));
}

// A file the store set aside as damaged.
struct SetAsideFile {
    std::string path;
    uint32_t itemId;
};

std::vector<SetAsideFile> setAsideFiles() {
    std::vector<SetAsideFile> files;
    host::listSetAsideItems(
        sk::kStorageArea,
        [](void* user, const wchar_t* path, uint32_t id) {
            static_cast<std::vector<SetAsideFile>*>(user)->push_back({utf8(path), id});
        },
        &files);
    return files;
}

std::string setAsideFolderText() {
    std::wstring folder(host::setAsideFolder(sk::kStorageArea, nullptr, 0), L'\0');
    host::setAsideFolder(sk::kStorageArea, folder.data(), static_cast<uint32_t>(folder.size() + 1));
    return utf8(folder);
}

// The file name after the folder.
const char* fileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
}

// Set-aside files stay until a person deals with them, so every listing
// tells of them: the entries they held show as gone.
void printSetAside() {
    const std::vector<SetAsideFile> files = setAsideFiles();
    if (files.empty())
        return;
    std::printf("%zu damaged item file%s set aside in %s (kept until you move or delete %s):\n", files.size(),
                files.size() == 1 ? "" : "s", setAsideFolderText().c_str(), files.size() == 1 ? "it" : "them");
    for (const SetAsideFile& f : files) {
        const int32_t group = sk::groupOfEntryId(f.itemId);
        if (f.itemId != 0 && group >= 0 && group < sk::kGroupCount)
            std::printf("  %s  (item %u, entry %d:%d)\n", fileNameOf(f.path), f.itemId, group,
                        sk::slotOfEntryId(f.itemId));
        else
            std::printf("  %s\n", fileNameOf(f.path));
    }
}

void printEntry(const sk::Entry& e) {
    std::printf("  %d:%-2d id %3u  %9u bytes  %s  \"%s\" | \"%s\" | \"%s\"  kind %d  number %d  flags %d,%d\n",
                e.group, e.slot, e.id, e.size, e.dateText.c_str(), e.info.text1.c_str(), e.info.text2.c_str(),
                e.info.text3.c_str(), e.info.kind, e.info.number, e.info.flagA, e.info.flagB);
}

// The group's free slots as runs ("0-3 6 9-15"), or "none".
std::string freeSlotsText(const sk::EntryGroup& group, int32_t capacity) {
    std::string text;
    for (int32_t s = 0; s < capacity && s < group.count();) {
        if (group.at(s).isOccupied() || group.at(s).isBusy()) {
            ++s;
            continue;
        }
        int32_t last = s;
        while (last + 1 < capacity && last + 1 < group.count() && !group.at(last + 1).isOccupied() &&
               !group.at(last + 1).isBusy())
            ++last;
        text += (text.empty() ? "" : " ") + std::to_string(s) + (last > s ? "-" + std::to_string(last) : "");
        s = last + 1;
    }
    return text.empty() ? "none" : text;
}

int commandList(Host& h) {
    int occupied = 0;
    for (int32_t g = 0; g < sk::kGroupCount; ++g) {
        const sk::EntryGroup* group = h.store_->groupAt(g);
        const int32_t capacity = h.x_.groupCapacity(g);
        std::printf("group %d: %d of %d slots free\n", g, h.store_->freeSlotCount(g), capacity);
        std::printf("  free slots: %s\n", freeSlotsText(*group, capacity).c_str());
        for (int32_t s = 0; s < group->count(); ++s) {
            const sk::Entry& e = group->at(s);
            if (e.isOccupied()) {
                printEntry(e);
                ++occupied;
            }
        }
    }
    std::printf("%d entr%s stored\n", occupied, occupied == 1 ? "y" : "ies");
    printSetAside();
    return kOk;
}

// The entry (group, slot), or null with the reason printed.
sk::Entry* slotOrComplain(Host& h, int32_t group, int32_t slot) {
    sk::Entry* e = h.store_->entryAt(group, slot);
    if (e == nullptr)
        std::fprintf(stderr, "entry_host: there is no slot %d in group %d (group %d has %d slots)\n", slot, group,
                     group, h.x_.groupCapacity(group));
    return e;
}

// Runs the host's loop until the transfer of `entry` is done, with a
// progress bar for transfers of more than one chunk. False, with the reason
// printed, when the service stopped answering.
bool awaitTransfer(Host& h, const sk::Entry* entry, const char* label, uint32_t total, const bool& done,
                   const int32_t& state, int32_t completed, bool isWrite) {
    ProgressBar bar(label);
    const bool showBar = total > sk::kMaxChunk;
    const bool answered = h.runUntil([&done] { return done; },
                                     [&] {
                                         const int64_t moved = h.store_->bytesMoved(entry);
                                         if (moved >= 0 && showBar)
                                             bar.show(static_cast<double>(moved) / total);
                                         return moved;
                                     });
    // A write's last chunk, flush and rename are answered in one frame.
    if (isWrite && answered)
        phases().mark("store");
    if (showBar && answered && state == completed)
        bar.show(1.0);
    bar.done();
    if (!answered)
        std::fprintf(stderr, "entry_host: entry %d:%d: the storage service stopped answering\n", entry->group,
                     entry->slot);
    return answered;
}

// Names a text of `values` longer than an entry keeps, as the option that
// gave it; false when every text fits.
bool complainOfLongText(const sk::EntryInfo& values) {
    const sk::RefString* texts[] = {&values.text1, &values.text2, &values.text3};
    for (int i = 0; i < 3; ++i) {
        if (texts[i]->length() > sk::kMaxTextBytes) {
            std::fprintf(stderr, "entry_host: --text%d is %d bytes of UTF-8, more than an entry's text may hold (%d)\n",
                         i + 1, static_cast<int>(texts[i]->length()), static_cast<int>(sk::kMaxTextBytes));
            return true;
        }
    }
    return false;
}

// What both writes check first: the texts and numbers can be stored and
// `path` can be read whole. Answers the content, or null with the exit code
// in `refusal` (the reason already on stderr).
sk::ByteBuffer* writableContent(Host& h, int32_t group, int32_t slot, const char* path, const sk::EntryInfo& values,
                                int& refusal) {
    refusal = kRefused;
    if (complainOfLongText(values))
        return nullptr;
    if (!sk::isWritable(values)) {
        std::fprintf(stderr,
                     "entry_host: entry %d:%d: the texts or numbers cannot be stored (a control character 0x1F, "
                     "invalid UTF-8, or kind/flags out of range)\n",
                     group, slot);
        return nullptr;
    }
    ContentProblem problem = ContentProblem::kNone;
    sk::ByteBuffer* buffer = readContent(h.x_, path, problem);
    if (buffer == nullptr) {
        refusal = problem == ContentProblem::kNoMemory ? kFailed
                  : problem == ContentProblem::kTooLarge ? kRefused
                                                         : kFileError;
        return nullptr;
    }
    phases().mark("read");
    return buffer;
}

int commandPut(Host& h, int32_t group, int32_t slot, const char* path, const sk::EntryInfo& values) {
    sk::Entry* entry = slotOrComplain(h, group, slot);
    if (entry == nullptr)
        return kRefused;
    const int32_t capacity = h.x_.groupCapacity(group);
    if (slot >= capacity) {
        std::fprintf(stderr,
                     "entry_host: slot %d of group %d is an extended slot (group %d has %d slots): it shows another "
                     "host's item and can be read or removed, not written\n",
                     slot, group, group, capacity);
        return kRefused;
    }
    int refusal = kOk;
    sk::ByteBuffer* buffer = writableContent(h, group, slot, path, values, refusal);
    if (buffer == nullptr)
        return refusal;
    const auto size = static_cast<uint32_t>(buffer->length);
    if (h.store_->writeEntry(group, slot, values, buffer, &h) == 0) {
        h.x_.deleteByteBuffer(buffer);
        std::fprintf(stderr, "entry_host: entry %d:%d is busy; nothing was written\n", group, slot);
        return kRefused;
    }
    if (!awaitTransfer(h, entry, "writing", size, h.writeDone_, h.writeState_, sk::kWriteCompleted,
                       /*isWrite=*/true))
        return kTimeout;
    if (h.writeState_ != sk::kWriteCompleted) {
        std::fprintf(stderr, "entry_host: writing entry %d:%d %s (state %d); the stored item is unchanged\n", group,
                     slot, stateText(h.writeState_), h.writeState_);
        return kFailed;
    }
    std::printf("stored %s as entry %d:%d (id %u, %u bytes)\n", path, group, slot, entry->id, entry->size);
    return kOk;
}

int commandGet(Host& h, int32_t group, int32_t slot, const char* path) {
    sk::Entry* entry = slotOrComplain(h, group, slot);
    if (entry == nullptr)
        return kRefused;
    if (!entry->isOccupied()) {
        std::fprintf(stderr, "entry_host: entry %d:%d holds nothing to read\n", group, slot);
        for (const SetAsideFile& f : setAsideFiles()) {
            if (f.itemId == entry->id)
                std::fprintf(stderr, "entry_host: its item was found damaged and set aside as %s\n", f.path.c_str());
        }
        return kRefused;
    }
    // The store reads no 0 bytes; an empty entry's content is known anyway.
    h.outputPath_ = path;
    if (entry->size == 0) {
        if (!writeContent(path, nullptr, 0))
            return kFileError;
        std::printf("wrote entry %d:%d to %s (0 bytes)\n", group, slot, path);
        return kOk;
    }
    if (entry->size > sk::kMaxEntryContent) {
        std::fprintf(stderr, "entry_host: entry %d:%d is %u bytes, more than an entry may hold (%u)\n", group, slot,
                     entry->size, sk::kMaxEntryContent);
        return kRefused;
    }
    if (entry->isBusy()) {
        std::fprintf(stderr, "entry_host: entry %d:%d is busy\n", group, slot);
        return kRefused;
    }
    // Every other refusal was ruled out: only its buffer could not be had.
    if (h.store_->readEntry(group, slot, &h) == 0) {
        std::fprintf(stderr, "entry_host: no room in memory for the %u bytes of entry %d:%d; nothing was read\n",
                     entry->size, group, slot);
        return kFailed;
    }
    phases().mark("request");
    if (!awaitTransfer(h, entry, "reading", entry->size, h.readDone_, h.readState_, sk::kReadCompleted,
                       /*isWrite=*/false))
        return kTimeout;
    if (h.readState_ != sk::kReadCompleted) {
        std::fprintf(stderr, "entry_host: reading entry %d:%d %s (state %d)\n", group, slot, stateText(h.readState_),
                     h.readState_);
        return kFailed;
    }
    if (!h.outputWritten_)
        return kFileError;
    std::printf("wrote entry %d:%d to %s (%u bytes)\n", group, slot, path, entry->size);
    return kOk;
}

// Another host of the service writing one item straight through the client
// library: open, name, the chunks one after another, commit.
class ForeignWrite final : private host::WriteOpenCallback, private host::WriteChunkCallback {
public:
    ForeignWrite(host::HostClient* client, const sk::ByteBuffer* content) : client_(client), content_(content) {}
    ~ForeignWrite() {
        client_->discardCallbacks(static_cast<host::WriteOpenCallback*>(this));
        client_->discardCallbacks(static_cast<host::WriteChunkCallback*>(this));
        if (handle_ != nullptr)
            (void)handle_->closeWrite(/*commit=*/0);
    }
    ForeignWrite(const ForeignWrite&) = delete;
    ForeignWrite& operator=(const ForeignWrite&) = delete;

    void start(uint32_t itemId, std::wstring name) {
        name_ = std::move(name);
        client_->openWrite(client_->newRequestId(), static_cast<host::WriteOpenCallback*>(this), sk::kStorageArea,
                           itemId, /*create=*/1);
    }
    bool finished() const { return finished_; }
    int32_t status() const { return status_; }
    uint32_t moved() const { return done_; }

private:
    void onWriteOpened(int32_t, int32_t status, host::WriteHandle* handle) override {
        if (status != host::kStatusOk || handle == nullptr) {
            finish(status != host::kStatusOk ? status : host::kStatusFailed);
            return;
        }
        handle_ = handle;
        handle_->setItemName(name_.c_str());
        next();
    }
    void onWriteChunk(int32_t, uint32_t bytes) override {
        if (bytes == 0) {
            (void)handle_->closeWrite(/*commit=*/0);
            handle_ = nullptr;
            finish(host::kStatusFailed);
            return;
        }
        done_ += bytes;
        next();
    }
    void next() {
        const auto total = static_cast<uint32_t>(content_->length);
        if (done_ >= total) {
            const int32_t committed = handle_->closeWrite(/*commit=*/1);
            handle_ = nullptr;
            finish(committed);
            return;
        }
        handle_->writeChunk(client_->newRequestId(), static_cast<host::WriteChunkCallback*>(this),
                            content_->data + done_, std::min(total - done_, sk::kMaxChunk));
    }
    void finish(int32_t status) {
        status_ = status;
        finished_ = true;
    }

    host::HostClient* client_;
    const sk::ByteBuffer* content_;      // the caller's, alive until the write ends
    std::wstring name_;
    host::WriteHandle* handle_ = nullptr;  // open from the open's answer until the close
    uint32_t done_ = 0;                    // bytes accepted so far
    int32_t status_ = host::kStatusOk;
    bool finished_ = false;
};

// Stores `path` as the item another host keeps in extended slot `slot` of
// `group`: id group * 64 + slot + 1, named kListPrefix, a separator and an
// ordinary name, which the next listing places there.
int commandPutExtended(Host& h, int32_t group, int32_t slot, const char* path, const sk::EntryInfo& values) {
    const int32_t capacity = h.x_.groupCapacity(group);
    if (slot < capacity) {
        std::fprintf(stderr, "entry_host: slot %d of group %d is one of its own %d slots; an extended slot is %d-%d\n",
                     slot, group, capacity, capacity, sk::kSlotsPerGroup - 1);
        return kRefused;
    }
    int refusal = kOk;
    sk::ByteBuffer* buffer = writableContent(h, group, slot, path, values, refusal);
    if (buffer == nullptr)
        return refusal;
    sk::Entry described(group, slot);
    described.info = values;
    sk::setTimestampNow(described);
    sk::writeName(described);
    const std::string name = std::string(sk::kListPrefix) + sk::kFieldSeparator + described.nameText.c_str();
    const uint32_t id = sk::entryId(group, slot);
    int32_t status = host::kStatusOk;
    bool answered = false;
    {
        ForeignWrite write(h.client_, buffer);
        write.start(id, widen(name.c_str()));
        answered = h.runUntil([&write] { return write.finished(); }, [&write] { return int64_t{write.moved()}; });
        status = write.status();
    }
    h.x_.deleteByteBuffer(buffer);
    if (!answered) {
        std::fprintf(stderr, "entry_host: item %u: the storage service stopped answering\n", id);
        return kTimeout;
    }
    if (status != host::kStatusOk) {
        std::fprintf(stderr, "entry_host: writing item %u failed (status %d); the stored item is unchanged\n", id,
                     status);
        return kFailed;
    }
    std::printf("stored %s as item %u the way another host does; a listing shows it as entry %d:%d\n", path, id,
                group, slot);
    return kOk;
}

int commandRemove(Host& h, int32_t group, int32_t slot) {
    sk::Entry* entry = slotOrComplain(h, group, slot);
    if (entry == nullptr)
        return kRefused;
    if (!entry->isOccupied()) {
        std::fprintf(stderr, "entry_host: entry %d:%d holds nothing to remove\n", group, slot);
        return kRefused;
    }
    if (h.store_->removeEntry(group, slot) == 0) {
        std::fprintf(stderr, "entry_host: entry %d:%d is busy\n", group, slot);
        return kRefused;
    }
    if (!h.runUntil([&h] { return h.store_->runningRemovals() == 0; })) {
        std::fprintf(stderr, "entry_host: entry %d:%d: the storage service stopped answering\n", group, slot);
        return kTimeout;
    }
    if (entry->isOccupied()) {
        std::fprintf(stderr, "entry_host: the storage service did not remove entry %d:%d\n", group, slot);
        return kFailed;
    }
    std::printf("removed entry %d:%d\n", group, slot);
    return kOk;
}

// Removes everything the wipe's listing names and waits until every
// removal is answered, so what it reports is what the store now holds.
int commandWipe(Host& h) {
    h.store_->removeAllEntries();
    const bool answered = h.runUntil([&h] {
        return !h.store_->wipeMode() && h.store_->wipeTally().running() == 0 && h.client_->pendingCallbacks() == 0;
    });
    const sk::WipeTally& tally = h.store_->wipeTally();
    if (!answered || tally.listed == 0) {
        std::fprintf(stderr, "entry_host: the storage service stopped answering; the wipe may be incomplete\n");
        return kTimeout;
    }
    if (tally.listingStatus != 0) {
        std::fprintf(stderr, "entry_host: the storage service refused the listing (status %d); nothing was removed\n",
                     tally.listingStatus);
        return kRefused;
    }
    std::printf("removed %d entr%s\n", tally.removed, tally.removed == 1 ? "y" : "ies");
    if (tally.untracked > 0)
        std::printf("also asked the storage service to remove %d item%s that show in no slot\n", tally.untracked,
                    tally.untracked == 1 ? "" : "s");
    if (tally.notRemoved == 0)
        return kOk;
    std::fprintf(stderr, "entry_host: the storage service did not remove %d entr%s:\n", tally.notRemoved,
                 tally.notRemoved == 1 ? "y" : "ies");
    for (int32_t g = 0; g < sk::kGroupCount; ++g) {
        const sk::EntryGroup* group = h.store_->groupAt(g);
        for (int32_t s = 0; s < group->count(); ++s) {
            const sk::Entry& e = group->at(s);
            if (e.isOccupied())
                std::fprintf(stderr, "  entry %d:%d (id %u, %u bytes) is still stored\n", e.group, e.slot, e.id,
                             e.size);
        }
    }
    return kFailed;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates the folder and its missing parents. On failure answers false with
// `error` the system's error and `blocker` set when a part of the path is a
// file.
bool createFolders(const std::wstring& path, DWORD& error, std::wstring& blocker) {
    if (isFolder(path))
        return true;
    if (exists(path)) {
        blocker = path;
        return false;
    }
    const size_t cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        const std::wstring parent = path.substr(0, cut);
        const bool driveRoot = parent.size() == 2 && parent[1] == L':';
        if (!driveRoot && !createFolders(parent, error, blocker))
            return false;
    }
    if (::CreateDirectoryW(path.c_str(), nullptr) || isFolder(path))
        return true;
    error = ::GetLastError();
    return false;
}

// The store folder must be a folder the service can use; without this check
// a file or an impossible path shows only as the plug-in failing to start.
int checkStoreFolder(const char* folder) {
    const std::wstring path = widen(folder);
    if (exists(path) && !isFolder(path)) {
        std::fprintf(stderr, "entry_host: --store %s is a file, not a folder\n", folder);
        return kNoPlugin;
    }
    DWORD error = 0;
    std::wstring blocker;
    if (createFolders(path, error, blocker))
        return kOk;
    if (!blocker.empty()) {
        const sk::RefString name = sk::utf16ToUtf8(blocker.c_str(), static_cast<int32_t>(blocker.size() * 2));
        std::fprintf(stderr, "entry_host: cannot create the store folder %s: %s is a file, not a folder\n", folder,
                     name.c_str());
        return kNoPlugin;
    }
    std::fprintf(stderr, "entry_host: cannot create the store folder %s: %s\n", folder, systemText(error).c_str());
    return kNoPlugin;
}

int usage(const char* problem) {
    if (problem != nullptr)
        std::fprintf(stderr, "entry_host: %s\n", problem);
    std::fputs(kUsageText, stderr);
    return kUsage;
}

// The command line as UTF-8: the narrow argv of the C runtime is in the
// ANSI code page and would mangle texts and paths outside it. Split by the
// tool itself, not by SHELL32 (see command_line.h).
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> out;
    for (const std::wstring& wide : sk_tools::splitCommandLine(::GetCommandLineW())) {
        const sk::RefString text = sk::utf16ToUtf8(wide.c_str(), static_cast<int32_t>(wide.size() * 2));
        out.emplace_back(text.data(), static_cast<size_t>(text.length()));
    }
    return out;
}

// A command line taken apart. The texts point into the arguments it was
// parsed from, which must outlive it.
struct Request {
    const char* storeDir = nullptr;  // --store; null: the library's default
    std::string dllPath;             // --dll; empty: slotkeep.dll beside the tool
    std::string command;
    int32_t group = 0;
    int32_t slot = 0;
    sk::EntryInfo values;            // put's options
    const char* file = nullptr;      // put's and get's FILE
};

// The command's own arguments of put, get and remove into `request`; kOk, or
// kUsage with the problem printed.
int parseEntryArguments(const std::vector<const char*>& args, Request& request) {
    const std::string& command = request.command;
    const size_t needed = command == "remove" ? 2 : 3;
    const bool withOptions = command == "put" || command == "put-extended";
    if (args.size() < needed)
        return usage("missing arguments");
    // Any slot a group can address: an extended slot beyond the group's
    // capacity can still be read or removed (commandPut refuses to write it).
    if (!parseInt(args[0], 0, sk::kGroupCount - 1, request.group))
        return usage(("GROUP must be 0 to " + std::to_string(sk::kGroupCount - 1)).c_str());
    if (!parseInt(args[1], 0, sk::kSlotsPerGroup - 1, request.slot))
        return usage(("SLOT must be 0 to " + std::to_string(sk::kSlotsPerGroup - 1)).c_str());
    request.file = needed == 3 ? args[2] : nullptr;
    if (!withOptions && args.size() != needed)
        return usage("too many arguments");
    sk::EntryInfo& values = request.values;
    for (size_t k = needed; k < args.size(); k += 2) {
        if (k + 1 >= args.size())
            return usage("an option lacks its value");
        const std::string name = args[k];
        const char* value = args[k + 1];
        int32_t n = 0;
        if (name == "--text1") values.text1 = value;
        else if (name == "--text2") values.text2 = value;
        else if (name == "--text3") values.text3 = value;
        else if (name == "--kind" && parseInt(value, 0, 9, n)) values.kind = n;
        else if (name == "--number" && parseInt(value, INT32_MIN, INT32_MAX, n)) values.number = n;
        else if (name == "--flag-a" && parseInt(value, 0, 7, n)) values.flagA = static_cast<uint8_t>(n);
        else if (name == "--flag-b" && parseInt(value, 0, 9, n)) values.flagB = static_cast<uint8_t>(n);
        else return usage(("bad option or value: " + name).c_str());
    }
    return kOk;
}

// The whole command line into `request` before anything is loaded, so a
// typing mistake costs nothing; kOk, or kUsage with the problem printed.
int parse(const std::vector<std::string>& arguments, Request& request) {
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    const size_t argc = argv.size();

    size_t i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc)
            return usage("an option lacks its value");
        if (std::strcmp(argv[i], "--store") == 0)
            request.storeDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--dll") == 0)
            request.dllPath = argv[i + 1];
        else
            return usage("unknown option");
    }
    if (i >= argc)
        return usage(nullptr);
    request.command = argv[i++];
    const std::vector<const char*> args(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());

    const std::string& command = request.command;
    if (command == "put" || command == "get" || command == "remove" || command == "put-extended")
        return parseEntryArguments(args, request);
    if (command != "list" && command != "wipe")
        return usage("unknown command");
    if (!args.empty())
        return usage("too many arguments");
    return kOk;
}

// The DLL as a host holds it once the plug-in has started.
struct LoadedPlugin {
    HMODULE module = nullptr;
    Exports x{};
    void* context = nullptr;  // the framework context the DLL published
};

// The framework interface version this host is written against, 1.0.0.0.
constexpr uint32_t kFrameworkVersionLow = 0x00000000;
constexpr uint32_t kFrameworkVersionHigh = 0x01000000;

// Points the client library at the store, loads the DLL, binds its exports
// and starts the plug-in; kOk, or kNoPlugin with the reason printed.
int load(const Request& request, LoadedPlugin& loaded) {
    if (request.storeDir != nullptr) {
        if (const int problem = checkStoreFolder(request.storeDir); problem != kOk)
            return problem;
        host::setStoreRoot(widen(request.storeDir).c_str());
    }
    host::setNoticeHandler(&printNotice, nullptr);
    std::string dllPath = request.dllPath;
    if (dllPath.empty()) {
        char self[MAX_PATH];
        const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
        dllPath.assign(self, n);
        dllPath = dllPath.substr(0, dllPath.find_last_of("\\/") + 1) + "slotkeep.dll";
    }
    HMODULE module = ::LoadLibraryA(dllPath.c_str());
    if (module == nullptr) {
        const DWORD error = ::GetLastError();
        std::fprintf(stderr, "entry_host: cannot load %s: %s (error %lu)\n", dllPath.c_str(), systemText(error).c_str(),
                     static_cast<unsigned long>(error));
        return kNoPlugin;
    }
    Exports& x = loaded.x;
    if (!(bind(module, "startFramework", x.startFramework) & bind(module, "endFramework", x.endFramework) &
          bind(module, "addFolderReportReceiver", x.addFolderReportReceiver) &
          bind(module, "createPlugin", x.createPlugin) & bind(module, "destroyPlugin", x.destroyPlugin) &
          bind(module, "getEntryStore", x.getEntryStore) & bind(module, "getHostClient", x.getHostClient) &
          bind(module, "updatePlugin", x.updatePlugin) & bind(module, "groupCapacity", x.groupCapacity) &
          bind(module, "newByteBuffer", x.newByteBuffer) & bind(module, "deleteByteBuffer", x.deleteByteBuffer)))
        return kNoPlugin;

    // The host side's context pointer: this program is the first (and only)
    // module, so the DLL publishes its own context into it.
    if (const int32_t started = x.startFramework(&loaded.context, kFrameworkVersionLow, kFrameworkVersionHigh);
        started != 0) {
        std::fprintf(stderr, "entry_host: the framework could not start (0x%08lX)\n",
                     static_cast<unsigned long>(started));
        return kNoPlugin;
    }
    // A crash leaves its report beside the diagnostic log.
    x.addFolderReportReceiver(nullptr);
    sk::PluginInterface* plugin = x.createPlugin();
    if (plugin == nullptr || plugin->initialise(0) == 0 || x.getEntryStore() == nullptr) {
        std::fprintf(stderr, "entry_host: the plug-in could not start: the storage service refused it\n");
        x.destroyPlugin();
        x.endFramework();
        return kNoPlugin;
    }
    loaded.module = module;
    return kOk;
}

// Lists what the service holds, runs the command, then destroys the plug-in
// and frees the DLL; answers the command's exit code.
int run(const Request& request, const LoadedPlugin& loaded) {
    const Exports& x = loaded.x;
    const std::string& command = request.command;
    int result = kOk;
    {
        const bool timed = command == "put" || command == "get";
        if (timed)
            phases().mark("start-up");
        Host h(x, x.getEntryStore(), x.getHostClient());
        const bool listed = h.list();
        if (timed && listed)
            phases().mark("listing");
        if (!listed) {
            std::fprintf(stderr, "entry_host: the storage service did not answer the listing\n");
            result = kTimeout;
        } else if (command == "list") {
            result = commandList(h);
        } else if (command == "put") {
            result = commandPut(h, request.group, request.slot, request.file, request.values);
        } else if (command == "get") {
            result = commandGet(h, request.group, request.slot, request.file);
        } else if (command == "put-extended") {
            result = commandPutExtended(h, request.group, request.slot, request.file, request.values);
        } else if (command == "remove") {
            result = commandRemove(h, request.group, request.slot);
        } else {
            result = commandWipe(h);
        }
    }
    x.destroyPlugin();
    x.endFramework();
    ::FreeLibrary(loaded.module);
    if (command == "put" || command == "get")
        phases().mark("shut-down");
    return result;
}

}  // namespace

int main() {
    (void)phases();  // its clock starts with the process's own work
    const std::vector<std::string> arguments = utf8Arguments();
    Request request;
    if (const int problem = parse(arguments, request); problem != kOk)
        return problem;
    LoadedPlugin loaded;
    if (const int problem = load(request, loaded); problem != kOk)
        return problem;
    return run(request, loaded);
}
