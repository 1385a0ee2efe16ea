#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// Where the online library's requests may go. A bearer token travels with them, so a base is taken
// only over TLS, or in the clear to this computer itself (a stand-in of the service).
namespace CloudBase {

// The base a `cloudBase` text names: an https address with a host, or http on a loopback host
// (127.0.0.0/8, ::1, localhost); without a trailing slash. None for anything else.
std::optional<std::string> accepted(std::string_view text);
bool isLoopbackHost(std::string_view host);
// The build's own address (empty unless the build names one); only https counts.
std::optional<std::string> built();
// The base with a path appended as one more component: "https://h/x" and "api/library" give
// "https://h/x/api/library".
std::string join(const std::string& base, std::string_view path);
// The host of an address, for messages and logs (never its path or query).
std::string host(std::string_view url);

} // namespace CloudBase

} // namespace ovra
