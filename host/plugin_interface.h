// The plug-in object's virtual interface, as hosts and the host's client
// library see it.
//
// The host creates the one process-wide plug-in through the DLL's
// `createPlugin` export and drives it through these virtual operations; the
// client library, once the plug-in has registered with it, may call
// `setHostInfo`. Header-only: callers need no link dependency on the DLL.
// All calls are made on the host's thread.
#pragma once

#include <cstdint>

namespace sk {

class PluginInterface {
public:
    // Destroys the entry store (when there is one) and the host texts; the
    // client object is the host library's and is left alone.
    virtual ~PluginInterface() = default;
    // Start-up: logging, the client, the connection, the entry store and the
    // registration with the client. 1 on success, 0 on failure (the host
    // refused service, the connection was refused, or no store could be
    // made). The argument takes no part in the result.
    virtual uint8_t initialise(int32_t argument) = 0;
    // Keeps copies of the host's texts (each may be null); the plug-in never
    // reads them.
    virtual void setHostInfo(int32_t ignored, const char* text1, const wchar_t* wideText,
                             const char* text2) = 0;
};

}  // namespace sk
