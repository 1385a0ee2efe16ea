#pragma once
#include <cstddef>
#include <string>

namespace ovra {

// The proof key and state of one OAuth consent step (RFC 7636, S256).
struct Pkce {
    std::string verifier;   // 32 random bytes, base64url: 43 characters
    std::string challenge;  // SHA-256 of the verifier, base64url: 43 characters
    std::string state;      // 16 random bytes, base64url: 22 characters

    static Pkce make();
    static std::string challengeFor(const std::string& verifier);
    // Bytes from the kernel's secure random source in unpadded base64url form.
    static std::string randomURLSafe(size_t byteCount);
};

} // namespace ovra
