#pragma once
#include <optional>
#include <string>

namespace ovra {

class SecretStore;

// The application's few credential documents (refresh tokens with their account details), kept as
// keyring items, one per item name. Items that older versions left as plain files in the application's
// data folder are read once, moved into the keyring and deleted.
class TokenStore {
public:
    // The keyring service shared by the items.
    static constexpr const char* service = "com.quillmore.ovra.tokens";

    TokenStore(SecretStore& secrets, std::string legacyFolder);
    // Over the standard keyring and the application's data folder.
    static TokenStore& standard();

    // The item's text; nothing when it is missing, unreadable, not UTF-8 or empty.
    std::optional<std::string> get(const std::string& name);
    // Replaces the item's value. False when the keyring refused; the previous value then stays.
    bool set(const std::string& value, const std::string& name);
    // Keeps the value as a plain 0600 file of the data folder, for what holds no secret while the
    // keyring is locked; get() reads it and moves it into the keyring once it is open. False when it
    // couldn't be written.
    bool setPlain(const std::string& value, const std::string& name);
    // Removes the item and any legacy file of that name; a missing item is fine. False on failure.
    bool remove(const std::string& name);

private:
    std::string legacyPath(const std::string& name) const;
    SecretStore& secrets_;
    std::string legacyFolder_;
};

bool isValidUTF8(const std::string& text);

} // namespace ovra
