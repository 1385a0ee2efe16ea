/*
 * Hashes bytes with OpenSSL in one call and spells the result in hexadecimal.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ovra::digest {

std::string sha256(std::string_view bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string sha256Hex(std::string_view bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    // Unsigned, so that bytes from 0x80 up don't become negative indices: 0xA7 gives "a" for its
    // high half, then "7".
    for (unsigned char b : sha256(bytes)) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace ovra::digest
