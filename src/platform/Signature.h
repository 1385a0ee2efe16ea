#pragma once

#include <string_view>

namespace ovra::signature {

// Whether the 64-byte Ed25519 signature (pure Ed25519, no prehash) of the message verifies with the
// 32-byte public key. Keys or signatures of another length never verify.
bool ed25519Verifies(std::string_view publicKey, std::string_view message, std::string_view signature);

} // namespace ovra::signature
