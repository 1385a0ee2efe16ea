#pragma once
#include "calendar/Meeting.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class SecretStore;
class Settings;
class TokenStore;

// One connected calendar account.
struct Account {
    // The stored label (and id text) of the computer's own calendars.
    static constexpr const char* localCalendarsLabel = "Calendars on this Mac";

    std::string email;
    std::string refreshToken;
    std::optional<std::string> scopes;
    std::optional<CalendarProvider> kind;  // absent: Google
    std::optional<bool> editing;

    // The provider prefix ("", "ms:", "mac:") and the e-mail address.
    std::string id() const;
    bool canEdit() const;
    // The name to show: the e-mail, or "Calendars on this computer" for the computer's calendars.
    std::string displayName() const;
    bool operator==(const Account&) const = default;

    // The record of the accounts file, without the token (it lives in the keyring).
    nlohmann::json toJSON() const;
    // Throws json::DecodeError; "email" is required, "refreshToken" (older files) is optional.
    static Account fromJSON(const nlohmann::json& json);
};

// Google's scope for changing calendar events.
extern const char* const googleEditScope;

// The calendar accounts: the list, kept across launches in the token store item "accounts.json" with
// each account's refresh token in its own keyring item, and the state of a running sign-in.
// Main thread only.
class CalendarAuth {
public:
    static constexpr const char* tokenService = "com.quillmore.ovra.calendar-tokens";

    struct AccessToken {
        std::string token;
        SystemTime expiry;
    };

    CalendarAuth(TokenStore& tokens, SecretStore& secrets, Settings& settings);
    static CalendarAuth& shared();

    const std::vector<Account>& accounts() const { return accounts_; }
    std::optional<CalendarProvider> signingIn() const { return signingIn_; }
    void setSigningIn(std::optional<CalendarProvider> provider);
    const std::optional<std::string>& signInError() const { return signInError_; }
    void setSignInError(std::optional<std::string> text);

    std::optional<std::string> email() const;
    // The first account's name as shown (displayName()), none without accounts.
    std::optional<std::string> displayName() const;
    bool hasMacCalendars() const;
    std::string waitingLabel() const;

    // Adds or replaces (by id) the account, saves, and caches the access token.
    void store(const Account& account, const std::string& token, std::optional<double> expiresIn);
    // Adds or replaces (by id) the account in memory only, for a keyring that would first ask the
    // user to unlock it: `saveKept` writes the list once it can.
    void keepUnsaved(const Account& account);
    // Adds or replaces an account that needs no token (the computer's calendars) without waiting on
    // the keyring: saved at once, or kept unsaved while saving would first ask to unlock (or
    // create) the keyring.
    void storeWithoutWaiting(const Account& account);
    // Accounts are held that no save has written yet (kept while the keyring was locked).
    bool hasUnsaved() const { return unsaved_; }
    // Writes the list kept in memory, first taking in any stored account it doesn't hold (a keyring
    // that opened since the launch may hold some), so that nothing stored is lost.
    void saveKept();
    // Gives a Google account its real address.
    void rename(const Account& account, const std::string& newEmail);
    // Forgets the account here and on disk; its id leaves "calendarChoicesSettled".
    void signOut(const Account& account);

    // Access tokens of this process, by account id; memory only.
    std::map<std::string, AccessToken> accessTokens;

    // Why the last save couldn't keep the accounts (a sentence), or nothing when it did.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    // Gives the account the editing right or takes it away (a sign-in may run); nothing when it
    // already has the wanted right. Runs `editingSwitch`, which the application sets to the
    // sign-in's switch; without one it fails with a sentence.
    Task<void> setEditing(bool wanted, Account account);
    std::function<Task<void>(bool wanted, Account account)> editingSwitch;

    // Called on the main loop after the accounts or the sign-in state changed.
    Subscription observe(std::function<void()> observer);

    // Build-time client identifiers ("GoogleClientID", "GoogleClientSecret", "MicrosoftClientID",
    // "SpotifyClientID"): the value when it is a non-empty text.
    static std::optional<std::string> bundled(const std::string& key);
    // The bundled value, else the settings text, trimmed of white space and line breaks.
    static std::string setting(const std::string& bundleKey, const std::string& settingsKey);
    static std::string setting(const std::string& bundleKey, const std::string& settingsKey, Settings& settings);
    static void setBundledForTesting(std::map<std::string, std::string> values);

private:
    void load();
    void save();
    void changed();
    [[nodiscard]] std::optional<std::vector<Account>> decodeList(const std::string& text);
    void setAside(const std::string& text);
    void keepPlainUntilUnlocked();

    TokenStore& tokens_;
    SecretStore& secrets_;
    Settings& settings_;
    std::vector<Account> accounts_;
    std::optional<CalendarProvider> signingIn_;
    std::optional<std::string> signInError_;
    std::optional<std::string> saveProblem_;
    // False after a load that couldn't read everything: keyring items are then only removed for
    // accounts this process signed out or renamed.
    bool loadedCleanly_ = true;
    // The stored list couldn't be read and couldn't be set aside: never overwrite it.
    bool keepStoredList_ = false;
    bool unsaved_ = false;
    std::vector<std::string> forgottenIDs_;
    Signal<> changed_;
};

} // namespace ovra
