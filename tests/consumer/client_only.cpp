// C++ on the host client library alone (slotkeep::hostclient): built with
// the target's link options, it carries the C++ runtime inside and needs
// only what the SDK's bin/ holds. Exit code 0 when the library answered.
#include "host/host_client.h"

#include <cstdio>
#include <string>

int main() {
    const std::string name = "client " + std::to_string(host::libraryVersion());
    const bool ok = host::libraryVersion() == host::kInterfaceVersion && name.size() > 7;
    std::printf("client_only: %s\n", ok ? "answered" : "FAILED");
    return ok ? 0 : 1;
}
