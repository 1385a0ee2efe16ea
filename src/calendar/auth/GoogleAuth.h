#pragma once
#include "calendar/Meeting.h"
#include "calendar/auth/CalendarAuth.h"
#include "platform/Task.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class HttpClient;
class LoopbackServer;
class MicrosoftAuth;
class Settings;
class Workspace;

// Where the OAuth providers and the address lookups live. The defaults are the public services;
// tests point them at servers on 127.0.0.1.
struct OAuthEndpoints {
    std::string googleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string googleToken = "https://oauth2.googleapis.com/token";
    std::string googleRevoke = "https://oauth2.googleapis.com/revoke";
    std::string googleCalendar = "https://www.googleapis.com/calendar/v3";
    std::string microsoftAuthorize = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
    std::string microsoftToken = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
    std::string graph = "https://graph.microsoft.com/v1.0";
};

// What a consent step hands back.
struct ConsentCode {
    std::string code;
    std::string redirectURI;
    std::string verifier;
};

// The OAuth side of the calendar accounts: signing in with PKCE in the user's browser and a loopback
// receiver, the token requests, the access tokens every calendar request carries, and the switch
// between read-only and editing access. Google's steps live here, Microsoft's in MicrosoftAuth.
// Main thread only.
class GoogleAuth {
public:
    // Whether new accounts ask for editing access, and the user's own OAuth client.
    static constexpr const char* editingKey = "calendarEditing";
    static constexpr const char* clientIDKey = "clientID";
    // Given the redirect URI, the code challenge and the state, the provider's authorization URL.
    using MakeURL = std::function<std::string(const std::string& redirectURI, const std::string& challenge,
                                              const std::string& state)>;
    // Runs a sign-in operation while the sign-in window shows (set by the application shell).
    using SignInHost = std::function<Task<void>(std::function<Task<void>()>)>;

    static constexpr const char* readOnlyScope = "https://www.googleapis.com/auth/calendar.readonly";
    static constexpr Duration tokenMargin = std::chrono::seconds(60);

    GoogleAuth(CalendarAuth& accounts, HttpClient& http, Workspace& workspace, Settings& settings,
               OAuthEndpoints endpoints = {});
    ~GoogleAuth();
    GoogleAuth(const GoogleAuth&) = delete;
    GoogleAuth& operator=(const GoogleAuth&) = delete;

    // Connects an account of the provider and stores it. An absent edit takes "calendarEditing".
    // Throws AuthError, AuthCancelled (the user cancelled: not to be shown) or the request's error.
    Task<Account> signIn(CalendarProvider provider, std::optional<bool> edit = std::nullopt,
                         std::optional<std::string> loginHint = std::nullopt);
    // Opens the authorization URL in the browser and waits for the redirect.
    Task<ConsentCode> consentCode(MakeURL makeURL);
    // Posts the form to the token endpoint; the reply's JSON object when it carries an access token.
    Task<nlohmann::json> tokenRequest(std::map<std::string, std::string> fields, std::string url,
                                      CalendarProvider provider);
    // A token valid for more than another minute, from the cache or refreshed. One refresh per
    // account runs at a time; callers that come meanwhile share its outcome.
    Task<std::string> validAccessToken(Account account, bool forceRefresh = false);
    // Turns editing on or off; Google re-asks for consent (revoking first when turning it off).
    Task<void> setEditing(bool wanted, Account account);

    // The sign-in window's Cancel: stops the running consent step, which then fails with AuthCancelled.
    void cancelSignIn();
    // Whether a consent step waits for the browser.
    bool isWaitingForBrowser() const;

    SignInHost signInHost;

    MicrosoftAuth& microsoft() { return *microsoft_; }
    CalendarAuth& accounts() { return accounts_; }
    HttpClient& http() { return http_; }
    Settings& settings() { return settings_; }
    const OAuthEndpoints& endpoints() const { return endpoints_; }

    // The form encoding of token requests: everything but letters, digits and "-._~" escaped.
    static std::string formEncode(const std::string& text);

private:
    struct Refresh;
    Task<Account> googleSignIn(bool edit, std::optional<std::string> loginHint);
    Task<std::string> refreshGoogle(Account account);
    Task<void> runRefresh(Account account, std::shared_ptr<Refresh> refresh);
    Task<std::optional<std::string>> primaryCalendarID(std::string token);
    Task<void> revoke(Account account);

    CalendarAuth& accounts_;
    HttpClient& http_;
    Workspace& workspace_;
    Settings& settings_;
    OAuthEndpoints endpoints_;
    std::shared_ptr<LoopbackServer> server_;
    std::map<std::string, std::shared_ptr<Refresh>> refreshes_;
    std::unique_ptr<MicrosoftAuth> microsoft_;
};

// The texts of a token reply field, or nothing when it is missing or not a text.
std::optional<std::string> replyText(const nlohmann::json& reply, const char* key);
// The reply's "expires_in" when it is a number.
std::optional<double> replyNumber(const nlohmann::json& reply, const char* key);

} // namespace ovra
