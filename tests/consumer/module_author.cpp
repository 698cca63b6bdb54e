// C++ built against the installed SDK as a module author builds: the
// framework's headers and static library, the host client's import library
// and the DLL's C interface in one program. Exit code 0 when each answered
// as expected, 1 otherwise.
#include "base/encoding.h"
#include "base/ref_string.h"
#include "core/entry_name.h"
#include "host/host_client.h"

#include <slotkeep.h>

#include <cstdio>

int main() {
    int failures = 0;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "module_author: %s\n", what);
            ++failures;
        }
    };

    // The framework, linked from its archive.
    const sk::RefString text("caf\xC3\xA9");
    expect(text.length() == 5, "RefString keeps UTF-8 bytes");
    expect(sk::utf8ToUtf16(text).length() == 8, "four UTF-16 units");
    sk::EntryInfo info;
    info.text1 = text;
    expect(sk::isWritable(info), "an ordinary text is writable");
    info.kind = 12;
    expect(!sk::isWritable(info), "a kind above 9 is not");

    // The host client library, through its import library.
    expect(host::libraryVersion() == host::kInterfaceVersion, "the client library's version");

    // The DLL, through slotkeep.h.
    int32_t version = 0;
    expect(sk_version(&version) == SK_OK && version == SK_VERSION_NUMBER, "the DLL's version");

    std::printf("module_author: %s\n", failures == 0 ? "all answered" : "FAILED");
    return failures == 0 ? 0 : 1;
}
