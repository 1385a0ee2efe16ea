/*
 * Fills 16 bytes from the kernel's random source, sets the version and variant bits and prints
 * them as hexadecimal groups.
 */
#include "platform/RandomUUID.h"

#include "platform/Localized.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace ovra {

std::string randomUUID(bool upperCase)
{
    uint8_t b[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on from where it stopped.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0)
            throw std::runtime_error(localized("No random numbers are available."));
        got += static_cast<size_t>(n);
    }
    // The high half becomes 4: 0xab turns into 0x4b.
    b[6] = (b[6] & 0x0f) | 0x40;
    // The top two bits become 10: 0xff turns into 0xbf.
    b[8] = (b[8] & 0x3f) | 0x80;
    char text[37];
    const char* f = upperCase ? "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                              : "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    std::snprintf(text, sizeof text, f, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return text;
}

} // namespace ovra
