/*
 * Keeps the calendar accounts and their access tokens in memory, and saves the account list and
 * the refresh tokens in two separate stores. The constructor loads the list; store(), rename() and
 * signOut() change it, call save() and then tell the observers. While the keyring is locked,
 * keepUnsaved() holds an account in memory, and saveKept() later merges it with the stored list.
 * loadedCleanly_ and keepStoredList_ carry trouble from reading over to save(), which then deletes
 * fewer tokens or writes nothing. Account ids tie the list, the refresh tokens and the access
 * tokens together.
 */
#include "calendar/auth/CalendarAuth.h"

#include "calendar/auth/ClientSecret.h"

#include "calendar/auth/TokenStore.h"
#include "calendar/google/GoogleRecords.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>

namespace ovra {

const char* const googleEditScope = "https://www.googleapis.com/auth/calendar.events";

namespace {

using Json = nlohmann::json;

constexpr const char* accountsItem = "accounts.json";
constexpr const char* legacyTokenItem = "refresh_token";

std::mutex bundleMutex;
std::map<std::string, std::string>& bundleValues()
{
    // Client identifiers given to the build (never in the repository).
    static std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> v;
#ifdef OVRA_GOOGLE_CLIENT_ID
        v["GoogleClientID"] = OVRA_GOOGLE_CLIENT_ID;
#endif
#ifdef OVRA_GOOGLE_CLIENT_SECRET
        v["GoogleClientSecret"] = OVRA_GOOGLE_CLIENT_SECRET;
#endif
#ifdef OVRA_MICROSOFT_CLIENT_ID
        v["MicrosoftClientID"] = OVRA_MICROSOFT_CLIENT_ID;
#endif
#ifdef OVRA_SPOTIFY_CLIENT_ID
        v["SpotifyClientID"] = OVRA_SPOTIFY_CLIENT_ID;
#endif
        return v;
    }();
    return values;
}

std::string trimmed(const std::string& s)
{
    const char* space = " \t\n\r\v\f";
    size_t a = s.find_first_not_of(space);
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

} // namespace

// The prefix keeps one address apart across providers: the same email can be "ms:" for Microsoft
// and bare for Google. A record without a provider counts as Google. Stored refresh tokens are
// filed under this id, so a changed format would no longer find them.
std::string Account::id() const
{
    switch (kind.value_or(CalendarProvider::Google)) {
    case CalendarProvider::Google: return email;
    case CalendarProvider::Microsoft: return "ms:" + email;
    case CalendarProvider::Apple: return "mac:" + email;
    }
    return email;
}

bool Account::canEdit() const
{
    switch (kind.value_or(CalendarProvider::Google)) {
    case CalendarProvider::Google: return scopes && scopes->find(googleEditScope) != std::string::npos;
    case CalendarProvider::Microsoft:
        return editing.value_or(false) && scopes && text::asciiLowercased(*scopes).find("calendars.readwrite") != std::string::npos;
    case CalendarProvider::Apple: return editing.value_or(false);
    }
    return false;
}

std::string Account::displayName() const
{
    if (kind == CalendarProvider::Apple && email == localCalendarsLabel)
        return "Calendars on this computer";
    return email;
}

// Leaves the refresh token out, because it belongs in the keyring and not in the list. Unset
// members are not written, so fromJSON() reads them back as unset.
Json Account::toJSON() const
{
    Json j = Json::object();
    j["email"] = email;
    if (scopes)
        j["scopes"] = *scopes;
    if (kind)
        j["provider"] = rawValue(*kind);
    if (editing)
        j["editing"] = *editing;
    return j;
}

// Throws on a wrong type, a missing email or an unknown provider; an unknown one read as unset
// would turn into a Google account. A "refreshToken" in the record is still accepted though
// toJSON() writes none, and the next save() moves it to the keyring.
Account Account::fromJSON(const Json& j)
{
    if (!j.is_object())
        throw json::DecodeError("an account record is not an object");
    auto textField = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            throw json::DecodeError(std::string("an account's \"") + key + "\" is not a text");
        return it->get<std::string>();
    };
    Account a;
    auto email = textField("email");
    if (!email)
        throw json::DecodeError("an account record has no \"email\"");
    a.email = *email;
    a.refreshToken = textField("refreshToken").value_or("");
    a.scopes = textField("scopes");
    if (auto provider = textField("provider")) {
        a.kind = calendarProviderFromRaw(*provider);
        if (!a.kind)
            throw json::DecodeError("an account's provider \"" + *provider + "\" is unknown");
    }
    if (auto it = j.find("editing"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw json::DecodeError("an account's \"editing\" is not a truth value");
        a.editing = it->get<bool>();
    }
    return a;
}

CalendarAuth::CalendarAuth(TokenStore& tokens, SecretStore& secrets, Settings& settings)
    : tokens_(tokens), secrets_(secrets), settings_(settings)
{
    load();
}

CalendarAuth& CalendarAuth::shared()
{
    static CalendarAuth auth(TokenStore::standard(), SecretStore::standard(), Settings::standard());
    return auth;
}

void CalendarAuth::setSigningIn(std::optional<CalendarProvider> provider)
{
    signingIn_ = provider;
    changed();
}

void CalendarAuth::setSignInError(std::optional<std::string> text)
{
    signInError_ = std::move(text);
    changed();
}

std::optional<std::string> CalendarAuth::email() const
{
    if (accounts_.empty())
        return std::nullopt;
    return accounts_.front().email;
}

std::optional<std::string> CalendarAuth::displayName() const
{
    if (accounts_.empty())
        return std::nullopt;
    return accounts_.front().displayName();
}

bool CalendarAuth::hasMacCalendars() const
{
    return std::any_of(accounts_.begin(), accounts_.end(), [](const Account& a) { return a.kind == CalendarProvider::Apple; });
}

std::string CalendarAuth::waitingLabel() const
{
    const char* name = "Google";
    if (signingIn_ == CalendarProvider::Microsoft)
        name = "Microsoft";
    else if (signingIn_ == CalendarProvider::Apple)
        name = "Calendar";
    return std::string("Waiting for ") + name + "\u2026";
}

// An empty result means the text as a whole can't be read, and the caller sets it aside. A single
// bad record is only skipped: of three with one bad, two come back and the full text is set aside
// here.
std::optional<std::vector<Account>> CalendarAuth::decodeList(const std::string& text)
{
    Log log("accounts");
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception&) {
        log.warning("The stored account list isn't JSON; keeping it aside");
        return std::nullopt;
    }
    if (!json.is_array()) {
        log.warning("The stored account list isn't a list; keeping it aside");
        return std::nullopt;
    }
    std::vector<Account> list;
    bool dropped = false;
    for (auto& record : json) {
        try {
            list.push_back(Account::fromJSON(record));
        } catch (const json::DecodeError& e) {
            dropped = true;
            log.warning("Skipped an account record that doesn't read: {}", e.what());
        }
    }
    if (dropped) {
        // save() would otherwise take the skipped account's refresh token for a leftover and
        // delete it.
        loadedCleanly_ = false;
        setAside(text);
    }
    return list;
}

// Keeps a copy under a name with the UTC time, so that save() may overwrite the original. If the
// copy can't be written, keepStoredList_ makes save() refuse, and the stored text survives.
void CalendarAuth::setAside(const std::string& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    if (!tokens_.set(text, std::string(accountsItem) + ".unreadable-" + stamp)) {
        Log("accounts").warning("Couldn't keep the unreadable account list aside; it won't be overwritten");
        keepStoredList_ = true;
    }
}

// Reads the list first; the single token of the legacy item is tried only when there is no list or
// it can't be read.
void CalendarAuth::load()
{
    Log log("accounts");
    if (auto text = tokens_.get(accountsItem)) {
        auto list = decodeList(*text);
        if (!list) {
            loadedCleanly_ = false;
            setAside(*text);
        } else {
            for (auto& a : *list) {
                if (!a.refreshToken.empty())
                    continue;
                // A failed read leaves the account listed with an empty token. save() skips empty
                // tokens, so the keyring entry isn't overwritten, and the cleared loadedCleanly_
                // stops it from being swept away.
                try {
                    a.refreshToken = secrets_.read(tokenService, a.id()).value_or("");
                } catch (const SecretStoreError&) {
                    loadedCleanly_ = false;
                    log.warning("Couldn't read the refresh token of an account from the keyring");
                }
            }
            accounts_ = std::move(*list);
            // A list kept in the data folder while the keyring is locked still has to go into it.
            if (!accounts_.empty() && secrets_.isLocked())
                unsaved_ = true;
            return;
        }
    }
    if (auto legacy = tokens_.get(legacyTokenItem)) {
        Account a;
        a.email = settings_.contains("googleEmail") ? settings_.string("googleEmail") : "Google account";
        a.refreshToken = *legacy;
        accounts_ = {a};
        save();
        // The old item goes only once the new list holds its token.
        if (!saveProblem_)
            tokens_.remove(legacyTokenItem);
    }
}

// Writes the tokens before the list and deletes leftovers last, once everything else has
// succeeded. A keyring failure ends up in saveProblem_ rather than in an exception; accounts_
// keeps its content, and unsaved_ and forgottenIDs_ stay as they were for a later try.
void CalendarAuth::save()
{
    Log log("accounts");
    saveProblem_.reset();
    if (keepStoredList_) {
        log.warning("Not saving the account list over one that couldn't be read");
        saveProblem_ = localized("Ovra couldn't read your saved calendar accounts, so it didn't replace them.");
        return;
    }
    std::set<std::string> ids;
    for (auto& a : accounts_)
        ids.insert(a.id());
    for (auto& a : accounts_) {
        if (a.refreshToken.empty())
            continue;
        try {
            secrets_.write(tokenService, a.id(), "Ovra calendar account " + a.id(), a.refreshToken);
        } catch (const SecretStoreError& e) {
            saveProblem_ = e.what();
        }
    }
    if (accounts_.empty()) {
        if (!tokens_.remove(accountsItem))
            saveProblem_ = noKeyringMessage;
    } else {
        Json list = Json::array();
        for (auto& a : accounts_)
            list.push_back(a.toJSON());
        if (!tokens_.set(list.dump(), accountsItem))
            saveProblem_ = noKeyringMessage;
    }
    if (saveProblem_) {
        log.warning("The account list wasn't saved completely; it stays in memory");
        return;
    }
    unsaved_ = false;
    std::vector<std::string> stale;
    // An id forgotten and then signed in again is in use, so its token stays.
    for (auto& id : forgottenIDs_)
        if (!ids.count(id))
            stale.push_back(id);
    // Only after a clean load does the list name all known accounts. After a partial one, a token
    // without an account may belong to a skipped record, so just the ids forgotten on purpose are
    // removed.
    if (loadedCleanly_) {
        try {
            for (auto& id : secrets_.accounts(tokenService))
                if (!ids.count(id))
                    stale.push_back(id);
        } catch (const SecretStoreError&) {
        }
    }
    for (auto& id : stale) {
        try {
            secrets_.remove(tokenService, id);
        } catch (const SecretStoreError&) {
            log.warning("Couldn't remove a refresh token that is no longer needed");
        }
    }
    forgottenIDs_.clear();
}

// Replaces the account with the same id or adds it, so signing in twice gives no duplicate. The
// access token is kept even when save() reports a problem, and lasts 3600 seconds, one hour, when
// no lifetime is given.
void CalendarAuth::store(const Account& account, const std::string& token, std::optional<double> expiresIn)
{
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id() == account.id(); });
    if (it != accounts_.end())
        *it = account;
    else
        accounts_.push_back(account);
    save();
    accessTokens[account.id()] = {token, systemNow() + std::chrono::duration_cast<Duration>(Seconds(expiresIn.value_or(3600)))};
    changed();
}

void CalendarAuth::keepUnsaved(const Account& account)
{
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id() == account.id(); });
    if (it != accounts_.end())
        *it = account;
    else
        accounts_.push_back(account);
    unsaved_ = true;
    Log("accounts").info("The account list stays in memory until the keyring can be written");
    keepPlainUntilUnlocked();
    changed();
}

void CalendarAuth::keepPlainUntilUnlocked()
{
    // Only accounts that need no token: a token never leaves the keyring, and an account without
    // its token would come back broken.
    Json list = Json::array();
    for (auto& a : accounts_)
        if (a.refreshToken.empty())
            list.push_back(a.toJSON());
    if (!list.empty())
        tokens_.setPlain(list.dump(), accountsItem);
}

// A locked keyring isn't written to: the account stays in memory, and its old access token goes.
// Otherwise store() does the work, and the empty access token it enters is erased right after.
void CalendarAuth::storeWithoutWaiting(const Account& account)
{
    if (secrets_.isLocked()) {
        keepUnsaved(account);
        accessTokens.erase(account.id());
        return;
    }
    store(account, "", 0);
    accessTokens.erase(account.id());
}

// Saving the list in memory alone would drop accounts that only the stored list has, so both are
// merged first. The copy in memory wins, and forgotten accounts don't return: A in memory, A, B
// and C stored and C forgotten gives A and B.
void CalendarAuth::saveKept()
{
    if (auto text = tokens_.get(accountsItem)) {
        auto stored = decodeList(*text);
        if (!stored) {
            loadedCleanly_ = false;
            setAside(*text);
        } else {
            for (auto& a : *stored) {
                std::string id = a.id();
                bool held = std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& b) { return b.id() == id; });
                bool forgotten = std::find(forgottenIDs_.begin(), forgottenIDs_.end(), id) != forgottenIDs_.end();
                if (held || forgotten)
                    continue;
                if (a.refreshToken.empty()) {
                    try {
                        a.refreshToken = secrets_.read(tokenService, id).value_or("");
                    } catch (const SecretStoreError&) {
                        loadedCleanly_ = false;
                    }
                }
                accounts_.push_back(std::move(a));
            }
        }
    }
    save();
    changed();
}

void CalendarAuth::rename(const Account& account, const std::string& newEmail)
{
    // Only a Google id is the bare email, which is why the access token can move to newEmail as
    // its key.
    if (account.kind && *account.kind != CalendarProvider::Google)
        return;
    if (newEmail == account.email)
        return;
    auto it = std::find(accounts_.begin(), accounts_.end(), account);
    if (it == accounts_.end())
        return;
    std::string oldID = it->id();
    it->email = newEmail;
    if (auto t = accessTokens.find(oldID); t != accessTokens.end()) {
        AccessToken token = t->second;
        accessTokens.erase(t);
        accessTokens[newEmail] = token;
    }
    // save() files the refresh token under the new id and then removes the old entry, which this
    // line names for it.
    forgottenIDs_.push_back(oldID);
    save();
    changed();
}

void CalendarAuth::signOut(const Account& account)
{
    // The id is copied before erasing, as `account` may refer to an element of accounts_ that
    // erase_if destroys.
    std::string id = account.id();
    std::erase_if(accounts_, [&](const Account& a) { return a.id() == id; });
    accessTokens.erase(id);
    forgottenIDs_.push_back(id);
    save();
    // Takes the id out of this setting as well; other entries stay in order, and a value that
    // isn't a list becomes an empty one.
    settings_.update("calendarChoicesSettled", [&](std::optional<Json> stored) -> std::optional<Json> {
        Json list = Json::array();
        if (stored && stored->is_array())
            for (auto& v : *stored)
                if (!(v.is_string() && v.get<std::string>() == id))
                    list.push_back(v);
        return list;
    });
    changed();
}

Subscription CalendarAuth::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

void CalendarAuth::changed() { changed_.send(); }

std::optional<std::string> CalendarAuth::bundled(const std::string& key)
{
    std::lock_guard lock(bundleMutex);
    auto& values = bundleValues();
    // An empty value counts as not given, so setting() falls back to the stored one.
    if (auto it = values.find(key); it != values.end() && !it->second.empty())
        return it->second;
    return std::nullopt;
}

std::string CalendarAuth::setting(const std::string& bundleKey, const std::string& settingsKey)
{
    return setting(bundleKey, settingsKey, Settings::standard());
}

// A bundled value comes first, then the stored one, both trimmed. The client secret is read from
// its keyring item just for the standard settings; with another Settings object it comes from that
// object.
std::string CalendarAuth::setting(const std::string& bundleKey, const std::string& settingsKey, Settings& settings)
{
    if (auto value = bundled(bundleKey))
        return trimmed(*value);
    // The application's typed client secret lives in its keyring item.
    if (bundleKey == "GoogleClientSecret" && &settings == &Settings::standard())
        return trimmed(ClientSecret::shared().read());
    return trimmed(settings.string(settingsKey));
}

void CalendarAuth::setBundledForTesting(std::map<std::string, std::string> values)
{
    std::lock_guard lock(bundleMutex);
    bundleValues() = std::move(values);
}

Task<void> CalendarAuth::setEditing(bool wanted, Account account)
{
    // canEdit() decides and not the `editing` flag: a Microsoft account with the flag set but
    // without the scope still goes to the switch when editing is wanted.
    if (wanted == account.canEdit())
        co_return;
    if (!editingSwitch)
        throw std::runtime_error("Ovra can't switch calendar editing right now.");
    co_await editingSwitch(wanted, std::move(account));
}

} // namespace ovra
