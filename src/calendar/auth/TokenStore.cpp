/*
 * Keeps named secrets in the keyring, with plain files in a folder as a second place to read from.
 * get() asks the keyring first, then the file, which it moves into the keyring through set() when
 * it can. set() deletes the file after a successful write, so that a stale value doesn't turn up
 * later. setPlain() writes only the file, and a keyring entry of the same name still wins in
 * get().
 */
#include "calendar/auth/TokenStore.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"

#include <unicode/utf8.h>

namespace ovra {

bool isValidUTF8(const std::string& text)
{
    int32_t i = 0, length = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it reads and makes c negative when that sequence is
        // malformed.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

TokenStore::TokenStore(SecretStore& secrets, std::string legacyFolder)
    : secrets_(secrets), legacyFolder_(std::move(legacyFolder))
{
}

TokenStore& TokenStore::standard()
{
    static TokenStore store(SecretStore::standard(), folders::applicationSupport());
    return store;
}

std::string TokenStore::legacyPath(const std::string& name) const
{
    // The name becomes a file name, so one that could lead out of the folder gets no path. Callers
    // take the empty path to mean there is no file.
    if (legacyFolder_.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    return legacyFolder_ + "/" + name;
}

std::optional<std::string> TokenStore::get(const std::string& name)
{
    Log log("tokens");
    bool keyringAnswered = true;
    try {
        if (auto value = secrets_.read(service, name)) {
            // An unusable keyring entry ends the search here; the file isn't consulted.
            if (value->empty() || !isValidUTF8(*value))
                return std::nullopt;
            return value;
        }
    } catch (const SecretStoreError& e) {
        keyringAnswered = false;
        log.warning("Couldn't read \"{}\" from the keyring", name);
    }
    std::string path = legacyPath(name);
    if (path.empty())
        return std::nullopt;
    std::optional<std::string> text;
    try {
        text = files::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text || text->empty() || !isValidUTF8(*text))
        return std::nullopt;
    // Move the plain file into the keyring; the file goes only once the keyring has the value. A
    // locked keyring would ask to be unlocked first: the file waits.
    if (keyringAnswered && !secrets_.isLocked() && set(*text, name))
        log.info("Moved \"{}\" into the keyring", name);
    return text;
}

bool TokenStore::set(const std::string& value, const std::string& name)
{
    try {
        secrets_.write(service, name, "Ovra: " + name, value);
    } catch (const SecretStoreError&) {
        Log("tokens").warning("Couldn't keep \"{}\" in the keyring; the previous value stays", name);
        return false;
    }
    if (std::string path = legacyPath(name); !path.empty() && files::exists(path)) {
        try {
            // A file that can't be deleted doesn't make the call fail, as the keyring already has
            // the value.
            files::remove(path);
        } catch (const std::exception&) {
            Log("tokens").warning("Couldn't delete the old plain file of \"{}\"", name);
        }
    }
    return true;
}

bool TokenStore::setPlain(const std::string& value, const std::string& name)
{
    std::string path = legacyPath(name);
    if (path.empty())
        return false;
    try {
        folders::ensure(legacyFolder_);
        // Mode 0600 leaves the file readable and writable by its owner only.
        files::writeAtomically(path, value, 0600);
    } catch (const std::exception&) {
        Log("tokens").warning("Couldn't keep \"{}\" in the data folder", name);
        return false;
    }
    return true;
}

bool TokenStore::remove(const std::string& name)
{
    // Both places are tried even if the first fails, since get() would find a value left in
    // either.
    bool ok = true;
    try {
        secrets_.remove(service, name);
    } catch (const SecretStoreError&) {
        ok = false;
    }
    if (std::string path = legacyPath(name); !path.empty()) {
        try {
            files::remove(path);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    return ok;
}

} // namespace ovra
