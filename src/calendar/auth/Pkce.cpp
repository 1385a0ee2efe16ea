/*
 * Makes the random verifier and state of one consent step, and the hashed challenge that lets the
 * verifier stay private until the token request.
 */
#include "calendar/auth/Pkce.h"

#include "platform/Base64.h"
#include "platform/Digest.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>
#include <system_error>

namespace ovra {

std::string Pkce::randomURLSafe(size_t byteCount)
{
    std::string bytes(byteCount, '\0');
    size_t filled = 0;
    while (filled < byteCount) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from filled.
        ssize_t n = ::getrandom(bytes.data() + filled, byteCount - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "No secure random numbers");
        }
        filled += size_t(n);
    }
    return base64::encodeUrl(bytes);
}

std::string Pkce::challengeFor(const std::string& verifier) { return base64::encodeUrl(digest::sha256(verifier)); }

Pkce Pkce::make()
{
    Pkce p;
    p.verifier = randomURLSafe(32);
    p.challenge = challengeFor(p.verifier);
    p.state = randomURLSafe(16);
    return p;
}

} // namespace ovra
