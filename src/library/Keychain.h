#pragma once

#include <optional>
#include <string>

namespace ovra {

// The online library's token in the desktop's keyring: one item, service "com.quillmore.ovra.cloud",
// account "library", in SecretStore::standard(). In a tool run nothing is read, written or removed.
namespace Keychain {

constexpr const char* service = "com.quillmore.ovra.cloud";
constexpr const char* account = "library";

bool isToolRun();
// The token; none when there is none, it isn't UTF-8, or the keyring can't be read.
std::optional<std::string> read();
// Stores the token, replacing an earlier one; false when the keyring refused (the token then lives
// only as long as this run). True in a tool run, which keeps nothing.
bool write(const std::string& token);
void remove();

} // namespace Keychain

} // namespace ovra
