#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ovra {

// The signed update feed: {"version": "0.4.0", "page": "https://…"} of at most 64 KiB, beside it
// "<feed>.sig" holding base64 of the Ed25519 signature over the feed's exact bytes.
struct UpdateFeed {
    static constexpr size_t maxBytes = 64 * 1024;
    static constexpr size_t maxSignatureBytes = 1024;

    // A feed Ovra doesn't take; what() is the sentence the Updates section shows.
    class Refused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::string version;
    std::string page;

    // Checks the signature first and only then parses; throws Refused.
    static UpdateFeed read(std::string_view body, std::string_view signatureText, std::string_view publicKey);

    // Dotted numbers ("0.10.2"): whether it is one, and how two compare (-1, 0, 1; missing parts are 0).
    static bool isVersion(std::string_view text);
    static int compareVersions(std::string_view a, std::string_view b);
};

} // namespace ovra
