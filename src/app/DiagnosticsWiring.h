#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ovra {

class AppDelegate;
class HttpClient;
class WindowBackend;

// The diagnostics of the menu-bar run: the service with what it reaches (settings, HTTP, the
// overlay's windows, the device readers), the session meter's client and the overlay's meter hooks,
// the Privacy section and the sidebar's question, the crash capture, and the delegate's launch and
// quit hooks. Made before the delegate's launch; undone in reverse when it goes.
class DiagnosticsWiring {
public:
    DiagnosticsWiring(AppDelegate& delegate, HttpClient& http, WindowBackend& backend,
                      std::vector<std::string> arguments);
    ~DiagnosticsWiring();
    DiagnosticsWiring(const DiagnosticsWiring&) = delete;
    DiagnosticsWiring& operator=(const DiagnosticsWiring&) = delete;

    // Diagnostics::start(), at launch.
    void start();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace ovra
