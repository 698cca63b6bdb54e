// archive_tool: lists, checks, unpacks, packs and scrambles zip archives of
// the profile the framework reads, through the framework's archive layer.
//
//   archive_tool list ARCHIVE [--key TEXT] [--pattern P] [--dir D] [--recursive]
//   archive_tool extract ARCHIVE DIR [--key TEXT]
//   archive_tool test ARCHIVE [--key TEXT]
//   archive_tool pack DIR OUT [--key TEXT] [--store]
//   archive_tool encipher ARCHIVE --key TEXT
//
// `list` prints one line per entry, directory entries (paths ending in '/')
// included: path, method, sizes, CRC-32 and time, tab-separated.
// Options may stand anywhere after the program name. `--key-file FILE`
// may stand for `--key TEXT` anywhere: the key text is the file's first
// line, so it need not appear in a command line others can see. Exit
// codes: 0 done,
// 1 usage, 2 the archive is malformed or outside the profile (the message
// names the status code and its text), 3 an entry is damaged or refused
// (a path leaving DIR) or cannot be had in memory (out of memory, named as
// such: the tool goes on with the next entry), 4 a local file could not be
// read or written.
#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/header_cipher.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"
#include "base/encoding.h"
#include "base/error_text.h"
#include "base/wildcard.h"
#include "tools/command_line.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace sk;

constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitArchive = 2;
constexpr int kExitEntry = 3;
constexpr int kExitLocalFile = 4;

int usage() {
    std::fputs("usage: archive_tool list ARCHIVE [--key TEXT] [--pattern P] [--dir D] [--recursive]\n"
               "       archive_tool extract ARCHIVE DIR [--key TEXT]\n"
               "       archive_tool test ARCHIVE [--key TEXT]\n"
               "       archive_tool pack DIR OUT [--key TEXT] [--store]\n"
               "       archive_tool encipher ARCHIVE --key TEXT\n"
               "       (--key-file FILE: the key text is the first line of FILE)\n",
               stderr);
    return kExitUsage;
}

// ---- texts and exit codes of statuses -------------------------------------------

// The archive layer's own codes are described here: the texts errorText
// gives for them come from the message catalogue, which a console tool
// does not load. Every other code gets the system's text.
std::string statusText(ErrorCode status) {
    struct Known {
        ErrorCode code;
        const char* text;
    };
    static const Known known[] = {
        {kErrorMalformedData, "malformed archive data"},
        {kErrorNotSupported, "outside the supported archive profile"},
        {kErrorNoSuchEntry, "no such entry"},
        {kErrorFileRead, "read failed or the data does not match its CRC-32"},
        {kErrorFileWriteDenied, "write failed"},
        {kErrorFileSeek, "seek outside the data"},
        {kErrorFilePosition, "stream not open"},
        {kErrorWindowOutside, "position outside the entry's data"},
        {kErrorInvalidArgument, "invalid argument"},
        {kErrorNotAvailable, "not available"},
        {kErrorOutOfMemory, "out of memory"},
    };
    for (const Known& k : known)
        if (k.code == status)
            return k.text;
    std::string text = errorText(status);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string describe(ErrorCode status) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
    return std::string(number) + " (" + statusText(status) + ")";
}

// A Win32 failure is about a local file (missing, locked, unreadable);
// the layer's own codes are about the archive's contents.
int exitForArchiveStatus(ErrorCode status) {
    return facilityOf(status) == kFacilityWin32 && status != kErrorNotSupported ? kExitLocalFile : kExitArchive;
}

// ---- paths ----------------------------------------------------------------------

std::wstring wideOf(const std::string& utf8) {
    const RefString units = utf8ToUtf16(utf8.c_str(), static_cast<int32_t>(utf8.size()));
    return std::wstring(reinterpret_cast<const wchar_t*>(units.data()), static_cast<size_t>(units.length()) / 2);
}

std::string utf8Of(const std::wstring& wide) {
    const RefString bytes = utf16ToUtf8(wide.data(), static_cast<int32_t>(wide.size() * 2));
    return std::string(bytes.c_str(), static_cast<size_t>(bytes.length()));
}

// The ANSI form the archive streams open files by.
std::string ansiOf(const std::string& utf8) {
    const RefString ansi = utf8ToAnsi(RefString(utf8.c_str()));
    return std::string(ansi.c_str(), static_cast<size_t>(ansi.length()));
}

// A relative path of plain elements: no root, no drive or stream (':'),
// no element of dots and spaces alone other than "." (Windows drops
// trailing dots and spaces, so "..." or ".. " would climb like "..").
bool isSafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string element = path.substr(start, end - start);
        if (!element.empty() && element != "." && element.find_first_not_of(". ") == std::string::npos)
            return false;
        start = end + 1;
    }
    return true;
}

bool isDirectoryEntry(const ArchiveEntry& e) { return e.path.length() > 0 && e.path[e.path.length() - 1] == '/'; }

// Makes every folder of `path` (a wide path with '\' separators) up to
// and including the element before `end`.
void makeFolders(const std::wstring& path, size_t end) {
    for (size_t at = path.find(L'\\'); at != std::wstring::npos && at < end; at = path.find(L'\\', at + 1))
        if (at > 0 && path[at - 1] != L':')
            ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    if (end > 0)
        ::CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
}

bool writeWholeFile(const std::wstring& path, const uint8_t* data, int32_t size) {
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos)
        makeFolders(path, slash);
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file.valid())
        return false;
    DWORD put = 0;
    if (size > 0 && (::WriteFile(file.get(), data, static_cast<DWORD>(size), &put, nullptr) == FALSE ||
                     put != static_cast<DWORD>(size)))
        return false;
    return file.close();
}

// The whole file, or false with the reason in `error`.
bool readWholeFile(const std::wstring& path, std::vector<uint8_t>& out, std::string& error) {
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = describe(codeFromWin32(::GetLastError()));
        return false;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) == FALSE) {
        error = describe(codeFromWin32(::GetLastError()));
        return false;
    }
    if (size.QuadPart > static_cast<LONGLONG>(kMaxEntrySize)) {
        error = "larger than an entry may be";
        return false;
    }
    try {
        out.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
        error = describe(kErrorOutOfMemory);
        return false;
    }
    DWORD got = 0;
    if (!out.empty() && (::ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr) == FALSE ||
                         got != out.size())) {
        error = got != out.size() ? "shorter than its size" : describe(codeFromWin32(::GetLastError()));
        return false;
    }
    return true;
}

// ---- progress -------------------------------------------------------------------

// A progress line on stderr for work that takes long: rewritten in place
// about every half second on a console; elsewhere (a log, a pipe) a line
// every five seconds, and only once the work has run that long, so short
// runs print nothing.
class Progress {
public:
    Progress(const char* what, size_t total) : what_(what), total_(total), started_(::GetTickCount()) {
        DWORD mode = 0;
        console_ = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
        next_ = started_ + (console_ ? 1000 : 5000);
    }
    ~Progress() {
        if (console_ && shown_)
            std::fprintf(stderr, "\r%*s\r", 60, "");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(size_t done) {
        const DWORD now = ::GetTickCount();
        if (static_cast<LONG>(now - next_) < 0)
            return;
        next_ = now + (console_ ? 500 : 5000);
        shown_ = true;
        std::fprintf(stderr, console_ ? "\r%s: %u of %u entries" : "%s: %u of %u entries\n", what_,
                     static_cast<unsigned>(done), static_cast<unsigned>(total_));
        std::fflush(stderr);
    }

private:
    const char* what_;
    size_t total_;
    DWORD started_;
    DWORD next_;
    bool console_ = false;
    bool shown_ = false;
};

// ---- reading an archive ---------------------------------------------------------

std::vector<const ArchiveEntry*> sortedEntries(const ArchiveSource& source) {
    std::vector<const ArchiveEntry*> entries;
    source.entries().forEach([&](const ArchiveEntry& e) { entries.push_back(&e); });
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry* a, const ArchiveEntry* b) { return std::strcmp(a->path.c_str(), b->path.c_str()) < 0; });
    return entries;
}

// The queue background reads run on; false, said on stderr, when it
// cannot start.
bool startQueue(WorkQueueThread& queue) {
    if (queue.start())
        return true;
    std::fputs("archive_tool: cannot start the work queue\n", stderr);
    return false;
}

// Whether the archive's first bytes are no zip record's signature ("PK"
// then 3,4 or 5,6): what a keyed archive read without its key looks like.
bool startsUnlikeAPlainArchive(FileArchiveSource& source) {
    StatusStream* reader = source.newReader();
    if (reader == nullptr)
        return false;
    uint8_t start[4] = {};
    int32_t moved = 0;
    const bool read = reader->read(start, 4, &moved) == kStreamOk && moved == 4;
    destroyStream(reader);
    const bool plain = start[0] == 'P' && start[1] == 'K' &&
                       ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6));
    return read && !plain;
}

// Opens the archive; on a refusal prints why and answers the exit code.
int openSource(FileArchiveSource& source, const std::string& shownPath, const RefString& key) {
    const ErrorCode status = source.open(key);
    if (status == kStreamOk)
        return kExitDone;
    std::fprintf(stderr, "archive_tool: %s refused: %s\n", shownPath.c_str(), describe(status).c_str());
    // A keyed archive read without its key is refused like any archive
    // outside the profile; its first bytes tell the likely cause.
    if (key.isEmpty() && (status == kErrorNotSupported || status == kErrorMalformedData) &&
        startsUnlikeAPlainArchive(source))
        std::fputs("archive_tool: its headers may be scrambled: give its key with --key or --key-file\n", stderr);
    return exitForArchiveStatus(status);
}

// Reads `entries` through openEntryAsync, a few ahead of the one handed
// on, and calls handle(entry, status, memory) for each in order (memory
// null on failure; destroyed afterwards). handle answers false to stop.
constexpr size_t kReadsAhead = 4;
template <typename Handle>
void readInBackground(ArchiveSource& source, const std::vector<const ArchiveEntry*>& entries, const char* what,
                      Handle handle) {
    Progress progress(what, entries.size());
    std::deque<Completion*> pending;
    size_t posted = 0;
    bool going = true;
    for (size_t done = 0; done < entries.size() && going; ++done) {
        while (posted < entries.size() && pending.size() < kReadsAhead)
            pending.push_back(source.openEntryAsync(entries[posted++]->path.span(), 0));
        Completion* completion = pending.front();
        pending.pop_front();
        (void)completion->wait(INFINITE);
        const ErrorCode status = completion->status();
        auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
        completion->release();
        going = handle(*entries[done], status, status == kStreamOk ? memory : nullptr);
        destroyStream(memory);
        progress.update(done + 1);
    }
    // Stopped early: the reads already posted run to their end before the
    // source may go (they read its stream); letting go of their
    // completions frees whatever they produced.
    for (Completion* completion : pending) {
        (void)completion->wait(INFINITE);
        completion->release();
    }
}

// ---- the commands -----------------------------------------------------------------

struct Options {
    std::vector<std::string> positional;  // after the command
    RefString key;
    bool hasKey = false;
    std::string pattern = "*";
    bool hasPattern = false;
    std::string dir;
    bool hasDir = false;
    bool recursive = false;
    bool store = false;
};

void printDosTime(uint32_t dos) {
    const uint32_t date = dos >> 16, time = dos & 0xFFFFu;
    std::printf("%04u-%02u-%02u %02u:%02u:%02u", (date >> 9) + 1980, (date >> 5) & 0xF, date & 0x1F, time >> 11,
                (time >> 5) & 0x3F, 2 * (time & 0x1F));
}

// The directory entries (paths ending in '/') the listing's folder and
// pattern take: the source's listing leaves them out, so they follow here
// the rule it lists files by, on their paths without that '/'.
void directoryEntries(const ArchiveSource& source, const Options& o, bool recursive,
                      std::vector<const ArchiveEntry*>& out) {
    std::string prefix = o.dir;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\')
        prefix += '/';
    const auto prefixLength = static_cast<int32_t>(prefix.size());
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    source.entries().forEach([&](const ArchiveEntry& e) {
        const StringSpan path = e.path.span();
        if (path.length == 0 || path.data[path.length - 1] != '/')
            return;
        const int32_t length = path.length - 1;
        if (length <= prefixLength ||
            !archivePathsEqual(StringSpan(path.data, prefixLength), StringSpan(prefix.data(), prefixLength)))
            return;
        int32_t lastElement = prefixLength;
        for (int32_t i = prefixLength; i < length; ++i)
            if (isSeparator(path.data[i]))
                lastElement = i + 1;
        if (lastElement > prefixLength && !recursive)
            return;
        if (wildcardWalk(path.data + lastElement, length - lastElement, o.pattern.data(),
                         static_cast<int32_t>(o.pattern.size()), folded))
            out.push_back(&e);
    });
}

int list(const Options& o) {
    InlineExecutor executor;
    FileArchiveSource source(&executor, ansiOf(o.positional[0]).c_str());
    if (const int refused = openSource(source, o.positional[0], o.key))
        return refused;
    // Without a folder or a pattern every entry is listed, directories
    // too; with one, the entries directly inside the folder unless
    // --recursive.
    const bool recursive = o.recursive || (!o.hasDir && !o.hasPattern);
    RefStringList paths;
    const ErrorCode status = source.listEntries(paths, StringSpan(o.dir.data(), static_cast<int32_t>(o.dir.size())),
                                                StringSpan(o.pattern.data(), static_cast<int32_t>(o.pattern.size())),
                                                recursive, /*includeDirectories=*/false, /*includeFiles=*/true,
                                                /*fullPaths=*/true);
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot list: %s\n", describe(status).c_str());
        return kExitArchive;
    }
    std::vector<const ArchiveEntry*> listed;
    for (const RefString& path : paths) {
        if (const ArchiveEntry* e = source.entries().find(path.span()))
            listed.push_back(e);
    }
    directoryEntries(source, o, recursive, listed);
    std::sort(listed.begin(), listed.end(), [](const ArchiveEntry* a, const ArchiveEntry* b) {
        return std::strcmp(a->path.c_str(), b->path.c_str()) < 0;
    });
    for (const ArchiveEntry* e : listed) {
        std::printf("%s\t%s\t%u\t%u\t%08x\t", e->path.c_str(), e->deflated ? "deflated" : "stored",
                    e->uncompressedSize, e->compressedSize, e->crc32);
        printDosTime(e->dosDateTime);
        std::putchar('\n');
    }
    return kExitDone;
}

int test(const Options& o) {
    // Background reads on a queue of their own, as a module loads them.
    WorkQueueThread queue;
    if (!startQueue(queue))
        return kExitLocalFile;
    FileArchiveSource source(&queue, ansiOf(o.positional[0]).c_str());
    if (const int refused = openSource(source, o.positional[0], o.key))
        return refused;
    const std::vector<const ArchiveEntry*> entries = sortedEntries(source);
    size_t damaged = 0;
    readInBackground(source, entries, "test", [&](const ArchiveEntry& e, ErrorCode status, MemoryBlockStream*) {
        if (status != kStreamOk) {
            std::printf("damaged\t%s\t%s\n", e.path.c_str(), describe(status).c_str());
            ++damaged;
        }
        return true;
    });
    std::printf("%u entries tested, %u damaged\n", static_cast<unsigned>(entries.size()),
                static_cast<unsigned>(damaged));
    return damaged == 0 ? kExitDone : kExitEntry;
}

int extract(const Options& o) {
    WorkQueueThread queue;
    if (!startQueue(queue))
        return kExitLocalFile;
    FileArchiveSource source(&queue, ansiOf(o.positional[0]).c_str());
    if (const int refused = openSource(source, o.positional[0], o.key))
        return refused;
    std::wstring root = wideOf(o.positional[1]);
    std::replace(root.begin(), root.end(), L'/', L'\\');
    while (root.size() > 1 && root.back() == L'\\' && root[root.size() - 2] != L':')
        root.pop_back();
    makeFolders(root + L'\\', root.size());

    int result = kExitDone;
    std::vector<const ArchiveEntry*> files;
    for (const ArchiveEntry* e : sortedEntries(source)) {
        if (!isSafeRelative(e->path.c_str())) {
            std::fprintf(stderr, "archive_tool: refused %s: an absolute path, a drive or a climb out of the folder\n",
                         e->path.c_str());
            result = kExitEntry;
        } else if (isDirectoryEntry(*e)) {
            std::wstring folder = root + L'\\' + wideOf(e->path.c_str());
            std::replace(folder.begin(), folder.end(), L'/', L'\\');
            makeFolders(folder, folder.size() - 1);
        } else {
            files.push_back(e);
        }
    }
    bool writeFailed = false;
    readInBackground(source, files, "extract", [&](const ArchiveEntry& e, ErrorCode status, MemoryBlockStream* m) {
        if (status != kStreamOk) {
            std::fprintf(stderr, "archive_tool: damaged %s: %s\n", e.path.c_str(), describe(status).c_str());
            result = kExitEntry;
            return true;
        }
        std::wstring target = root + L'\\' + wideOf(e.path.c_str());
        std::replace(target.begin(), target.end(), L'/', L'\\');
        if (!writeWholeFile(target, m->data(), m->size())) {
            std::fprintf(stderr, "archive_tool: cannot write %s: %s\n", utf8Of(target).c_str(),
                         describe(codeFromWin32(::GetLastError())).c_str());
            writeFailed = true;
            return false;
        }
        std::printf("extracted\t%s\n", e.path.c_str());
        return true;
    });
    return writeFailed ? kExitLocalFile : result;
}

struct PackItem {
    std::string name;    // in the archive: UTF-8, '/' separated, folders end in '/'
    std::wstring path;   // on disk
    FILETIME written;
};

// Every file and folder under `folder`, depth first; false when a folder
// cannot be read.
bool collect(const std::wstring& folder, const std::string& prefix, const std::wstring& skip,
             std::vector<PackItem>& out) {
    WIN32_FIND_DATAW found{};
    const ScopedFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find.valid())
        return false;
    bool ok = true;
    do {
        const std::wstring leaf = found.cFileName;
        if (leaf == L"." || leaf == L"..")
            continue;
        const std::wstring path = folder + L'\\' + leaf;
        const std::string name = prefix + utf8Of(leaf);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            out.push_back(PackItem{name + '/', path, found.ftLastWriteTime});
            ok = collect(path, name + '/', skip, out) && ok;
        } else if (::lstrcmpiW(path.c_str(), skip.c_str()) != 0) {
            out.push_back(PackItem{name, path, found.ftLastWriteTime});
        }
    } while (::FindNextFileW(find.get(), &found) != FALSE);
    return ok;
}

std::wstring fullPathOf(const std::wstring& path) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
    return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : path;
}

int packInto(const Options& o, const std::string& out) {
    std::wstring root = fullPathOf(wideOf(o.positional[0]));
    while (root.size() > 1 && root.back() == L'\\' && root[root.size() - 2] != L':')
        root.pop_back();
    const DWORD attributes = ::GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        std::fprintf(stderr, "archive_tool: %s is not a folder\n", o.positional[0].c_str());
        return kExitLocalFile;
    }
    std::vector<PackItem> items;
    // The archive being written is not packed into itself.
    if (!collect(root, "", fullPathOf(wideOf(out)), items)) {
        std::fprintf(stderr, "archive_tool: cannot read the folder %s\n", o.positional[0].c_str());
        return kExitLocalFile;
    }
    std::sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) { return a.name < b.name; });

    ArchiveFileStream file;
    ErrorCode status = file.create(ansiOf(out).c_str());
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot create %s: %s\n", out.c_str(), describe(status).c_str());
        return kExitLocalFile;
    }
    ZipWriter writer(file);
    Progress progress("pack", items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const PackItem& item = items[i];
        std::vector<uint8_t> content;
        std::string error;
        if (item.name.back() != '/' && !readWholeFile(item.path, content, error)) {
            std::fprintf(stderr, "archive_tool: cannot read %s: %s\n", utf8Of(item.path).c_str(), error.c_str());
            return kExitLocalFile;
        }
        status = writer.addEntry(RefString(item.name.c_str()), content.data(), static_cast<int32_t>(content.size()),
                                 !o.store, dosDateTimeFromFileTime(item.written));
        if (status != kStreamOk) {
            std::fprintf(stderr, "archive_tool: cannot add %s: %s\n", item.name.c_str(), describe(status).c_str());
            return status == kErrorNotSupported ? kExitArchive : kExitLocalFile;
        }
        progress.update(i + 1);
    }
    status = writer.finish();
    if (status == kStreamOk)
        status = file.close();
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot write %s: %s\n", out.c_str(), describe(status).c_str());
        return kExitLocalFile;
    }
    if (o.hasKey) {
        EncipheringFileStream keyed;
        status = keyed.openForEnciphering(ansiOf(out).c_str(), o.key);
        if (status == kStreamOk)
            status = keyed.encipher();
        if (status != kStreamOk) {
            std::fprintf(stderr, "archive_tool: cannot encipher %s: %s\n", out.c_str(), describe(status).c_str());
            return kExitLocalFile;
        }
    }
    std::printf("packed\t%u entries\n", static_cast<unsigned>(items.size()));
    return kExitDone;
}

int pack(const Options& o) {
    const std::string& out = o.positional[1];
    const int result = packInto(o, out);
    // No half-written archive is left behind.
    if (result != kExitDone)
        ::DeleteFileW(wideOf(out).c_str());
    return result;
}

int encipher(const Options& o) {
    const std::string& archive = o.positional[0];
    // The archive must read as a plain one first: scrambling an archive
    // twice, or a damaged one, would leave it unreadable.
    {
        InlineExecutor executor;
        FileArchiveSource source(&executor, ansiOf(archive).c_str());
        if (const int refused = openSource(source, archive, RefString()))
            return refused;
    }
    EncipheringFileStream stream;
    ErrorCode status = stream.openForEnciphering(ansiOf(archive).c_str(), o.key);
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot open %s: %s\n", archive.c_str(), describe(status).c_str());
        return kExitLocalFile;
    }
    status = stream.encipher();
    if (status != kStreamOk) {
        std::fprintf(stderr, "archive_tool: cannot encipher %s: %s\n", archive.c_str(), describe(status).c_str());
        return status == kErrorMalformedData || status == kErrorNotSupported ? kExitArchive : kExitLocalFile;
    }
    return kExitDone;
}

// The arguments as UTF-8, so names outside the ANSI code page keep their
// characters. Split by the tool itself, not by SHELL32 (see command_line.h).
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> args;
    const std::vector<std::wstring> wide = sk_tools::splitCommandLine(::GetCommandLineW());
    for (size_t i = 1; i < wide.size(); ++i)
        args.push_back(utf8Of(wide[i]));
    return args;
}

}  // namespace

int main() {
    const std::vector<std::string> args = utf8Arguments();
    Options o;
    std::string command;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--key" && hasValue && !o.hasKey) {
            o.key = RefString(args[++i].c_str());
            o.hasKey = true;
        } else if (a == "--key-file" && hasValue && !o.hasKey) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!readWholeFile(wideOf(args[++i]), bytes, error)) {
                std::fprintf(stderr, "archive_tool: cannot read the key file %s: %s\n", args[i].c_str(), error.c_str());
                return kExitLocalFile;
            }
            std::string text(bytes.begin(), bytes.end());
            text = text.substr(0, text.find_first_of("\r\n"));
            o.key = RefString(text.c_str());
            o.hasKey = true;
        } else if (a == "--pattern" && hasValue) {
            o.pattern = args[++i];
            o.hasPattern = true;
        } else if (a == "--dir" && hasValue) {
            o.dir = args[++i];
            o.hasDir = true;
        } else if (a == "--recursive") {
            o.recursive = true;
        } else if (a == "--store") {
            o.store = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return usage();
        } else if (command.empty()) {
            command = a;
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.hasKey && o.key.isEmpty())
        return usage();
    const size_t n = o.positional.size();
    // Each option belongs to its command.
    if ((o.hasPattern || o.hasDir || o.recursive) && command != "list")
        return usage();
    if (o.store && command != "pack")
        return usage();
    if (command == "list" && n == 1)
        return list(o);
    if (command == "extract" && n == 2)
        return extract(o);
    if (command == "test" && n == 1)
        return test(o);
    if (command == "pack" && n == 2)
        return pack(o);
    if (command == "encipher" && n == 1 && o.hasKey)
        return encipher(o);
    return usage();
}
