/*
 * Keeps one token in the desktop's secret store, catching SecretStoreError so that a failure
 * becomes a logged warning plus, from read and write, a plain return value. Read, write and remove
 * ask isToolRun before they touch the store, and read hands out only text that passes isUTF8.
 */
#include "library/Keychain.h"

#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/ToolRun.h"

#include <string_view>

namespace ovra {

namespace {
const Log log("library");
constexpr const char* label = "Ovra online library";

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUTF8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte's high bits give the number of continuation bytes; 9 marks a byte that
        // can't start a sequence, such as a lone 0x80.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 9;
        if (extra == 9 || bytes.size() - i <= extra)
            return false;
        // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for 1, 2 or 3 more bytes. E2
        // 82 AC grows from 0x2 to 0x82 to 0x20AC.
        char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d >> 6) != 0x2)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // The smallest value each length may carry: C0 80 decodes to 0, below 0x80, and is
        // refused.
        static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

bool Keychain::isToolRun() { return ovra::isToolRun(); }

std::optional<std::string> Keychain::read()
{
    if (isToolRun())
        return std::nullopt;
    try {
        auto token = SecretStore::standard().read(service, account);
        if (!token || token->empty() || !isUTF8(*token))
            return std::nullopt;
        return token;
    } catch (const SecretStoreError& e) {
        log.warning("The online library's token couldn't be read: {}", e.what());
        return std::nullopt;
    }
}

bool Keychain::write(const std::string& token)
{
    if (isToolRun())
        return true;
    try {
        SecretStore::standard().write(service, account, label, token);
        return true;
    } catch (const SecretStoreError& e) {
        log.warning("The online library's token couldn't be kept: {}", e.what());
        return false;
    }
}

void Keychain::remove()
{
    if (isToolRun())
        return;
    try {
        SecretStore::standard().remove(service, account);
    } catch (const SecretStoreError& e) {
        log.warning("The online library's token couldn't be removed: {}", e.what());
    }
}

} // namespace ovra
