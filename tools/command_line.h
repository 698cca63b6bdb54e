// A tool's command line taken apart into its arguments.
//
// The system's own splitter lives in SHELL32, and loading SHELL32 loads
// USER32 and GDI32 with it. Under Wine USER32 ties the process to the
// desktop: a process that loads it starts the desktop's process when none
// is running (on this machine 100-400 ms, and that process then runs
// beside the tool's transfer), and the framework collects the display's
// metrics at once when USER32 is there. The tools need none of that, so they
// split the line themselves, by the system splitter's rules, which its test
// compares with the system's on tables and random lines:
//   - the first argument (the program) ends at the next space or tab, or,
//     when it starts with a double quote, at the next double quote; no
//     backslash escapes there, and a quote ends it even without a space;
//   - later arguments are separated by spaces and tabs outside quotes;
//   - 2n backslashes before a double quote give n backslashes and the
//     quote opens or closes a quoted part; 2n + 1 give n backslashes and a
//     literal quote; backslashes before anything else stay as they are;
//   - of consecutive double quotes, every third one counting from the one
//     that opened the quoted part is a literal quote.
// An empty line gives no arguments (the system's splitter would give the
// program's path; a process's own line is never empty).
// Pure and thread-safe; allocates its answer and throws std::bad_alloc
// when it cannot.
#pragma once

#include <string>
#include <vector>

namespace sk_tools {

inline bool isArgumentSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

inline std::vector<std::wstring> splitCommandLine(const wchar_t* line) {
    std::vector<std::wstring> out;
    if (line == nullptr || *line == L'\0')
        return out;
    const wchar_t* s = line;
    // The program's path.
    std::wstring first;
    if (*s == L'"') {
        for (++s; *s != L'\0' && *s != L'"'; ++s)
            first += *s;
        if (*s == L'"')
            ++s;
    } else {
        for (; *s != L'\0' && !isArgumentSpace(*s); ++s)
            first += *s;
    }
    out.push_back(std::move(first));
    while (isArgumentSpace(*s))
        ++s;
    if (*s == L'\0')
        return out;
    // The rest. `quotes` is 1 inside a quoted part and 0 outside; a run of
    // consecutive quotes counts on from it, every third giving a literal
    // quote, and a run that leaves it at 2 closes the part. `backslashes`
    // is the run of backslashes just copied.
    std::wstring current;
    int quotes = 0;
    size_t backslashes = 0;
    while (*s != L'\0') {
        if (isArgumentSpace(*s) && quotes == 0) {
            out.push_back(std::move(current));
            current.clear();
            while (isArgumentSpace(*s))
                ++s;
            backslashes = 0;
            if (*s == L'\0')
                return out;
        } else if (*s == L'\\') {
            current += *s++;
            ++backslashes;
        } else if (*s == L'"') {
            current.resize(current.size() - backslashes / 2);
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                current.back() = L'"';  // the odd backslash escapes the quote
            }
            ++s;
            backslashes = 0;
            for (; *s == L'"'; ++s) {
                if (++quotes == 3) {
                    current += L'"';
                    quotes = 0;
                }
            }
            if (quotes == 2)
                quotes = 0;
        } else {
            current += *s++;
            backslashes = 0;
        }
    }
    out.push_back(std::move(current));
    return out;
}

}  // namespace sk_tools
