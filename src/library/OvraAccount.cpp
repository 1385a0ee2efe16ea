/*
 * Signs a user in and out and deletes the account, as coroutines on top of the Google sign-in, the
 * HTTP client and the CloudLibrary. The email and name live in the settings, while the library
 * holds the token, so being signed in depends on both. signIn trades the ID token from
 * identityToken for a library token and hands that to the library; signOut and deleteAccount tell
 * the service first and then forget the token. They share busy_ and error_, report through
 * changed(), and use a life token to stop after a wait if this object is gone.
 */
#include "library/OvraAccount.h"

#include "calendar/auth/AuthError.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "library/CloudBase.h"
#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// The ID token, the library token and the client secret pass through here: nothing here logs.

OvraAccount* instance = nullptr;

// A non-object, a missing key and a value that isn't a string all give none, so a malformed reply
// reads like one that lacks the field.
std::optional<std::string> textIn(const json::Value& object, const char* key)
{
    const json::Value* value = object.is_object() ? json::find(object, key) : nullptr;
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<std::string> storedText(const Settings& settings, const char* key)
{
    auto value = settings.value(key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

// Only the values are encoded; keys go in as they are and must already be fit for a URL.
std::string query(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::string made;
    for (const auto& [key, value] : items)
        made += (made.empty() ? "" : "&") + key + "=" + GoogleAuth::formEncode(value);
    return made;
}

// Callers put an ID token or a bearer token in these requests, so a redirect to another origin is
// refused rather than followed with them.
HttpRequest plainRequest(const std::string& method, const std::string& url)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = std::chrono::duration_cast<Duration>(Seconds(CloudLibrary::requestTimeoutSeconds));
    request.crossOrigin = CrossOriginRedirect::Refuse;
    request.maxBodyBytes = CloudLibrary::waitBytes;
    return request;
}

} // namespace

// Restores the saved email and name, and makes this the object shared() returns, replacing an
// earlier one.
OvraAccount::OvraAccount(Services services) : services_(services)
{
    email_ = storedText(settings(), emailKey);
    name_ = storedText(settings(), nameKey);
    if (name_ && name_->empty())
        name_.reset();
    instance = this;
}

// If a later account has taken over as the shared one, it stays.
OvraAccount::~OvraAccount()
{
    if (instance == this)
        instance = nullptr;
}

OvraAccount* OvraAccount::shared() { return instance; }

Settings& OvraAccount::settings() const { return services_.settings ? *services_.settings : Settings::standard(); }

Subscription OvraAccount::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

// A saved email without a library token isn't enough, nor is a token without an email.
bool OvraAccount::isSignedIn() const { return email_ && services_.library->token(); }

// Brings memory and settings in step: an absent value removes its key, so it doesn't come back at
// the next start. An empty name counts as absent. Observers run before the function returns, and
// in signIn, and in signOut once a request was due, busy_ is still true then.
void OvraAccount::set(std::optional<std::string> email, std::optional<std::string> name)
{
    email_ = std::move(email);
    name_ = name && !name->empty() ? std::move(name) : std::nullopt;
    if (email_)
        settings().set(emailKey, *email_);
    else
        settings().remove(emailKey);
    if (name_)
        settings().set(nameKey, *name_);
    else
        settings().remove(nameKey);
    changed();
}

// Runs Google's authorization code flow and returns the ID token, reporting each problem by
// throwing; signIn turns that into error_ or, for a cancel, into silence. After the first wait it
// uses only locals and the auth reference, so the auth service must outlive it.
Task<std::string> OvraAccount::identityToken()
{
    if (!services_.auth)
        throw AuthError::missingClient();
    std::string clientID = CalendarAuth::setting("GoogleClientID", GoogleAuth::clientIDKey, settings());
    std::string secret = CalendarAuth::setting("GoogleClientSecret", "clientSecret", settings());
    if (clientID.empty() || secret.empty())
        throw AuthError::missingClient();
    GoogleAuth& auth = *services_.auth;
    std::string authorize = auth.endpoints().googleAuthorize;
    // The redirect, challenge and state are known only once consentCode calls this, so it captures
    // the other parts by value.
    GoogleAuth::MakeURL makeURL = [clientID, authorize](const std::string& redirect, const std::string& challenge,
                                                        const std::string& state) {
        return authorize + "?" +
               query({{"client_id", clientID}, {"redirect_uri", redirect}, {"response_type", "code"},
                      {"scope", scope}, {"code_challenge", challenge}, {"code_challenge_method", "S256"},
                      {"state", state}, {"prompt", "select_account"}});
    };
    ConsentCode consent = co_await auth.consentCode(std::move(makeURL));
    // The exchange repeats the redirect URI of the consent request and adds the verifier that
    // belongs to its challenge; Google refuses the code if either doesn't match.
    std::map<std::string, std::string> fields = {{"code", consent.code},
                                                 {"client_id", clientID},
                                                 {"client_secret", secret},
                                                 {"redirect_uri", consent.redirectURI},
                                                 {"grant_type", "authorization_code"},
                                                 {"code_verifier", consent.verifier}};
    std::string tokenURL = auth.endpoints().googleToken;
    nlohmann::json reply = co_await auth.tokenRequest(std::move(fields), std::move(tokenURL), CalendarProvider::Google);
    // Only who the user is counts; Google's access and refresh tokens go with the reply.
    auto idToken = textIn(reply, "id_token");
    if (!idToken)
        throw std::runtime_error(noIdentityMessage);
    co_return *idToken;
}

Task<void> OvraAccount::signIn()
{
    // A second call during a running sign-in, sign-out or deletion does nothing, so two consent
    // pages can't compete.
    if (busy_ || Keychain::isToolRun())
        co_return;
    auto life = life_.token();
    busy_ = true;
    error_.reset();
    changed();
    std::optional<std::string> failure;
    std::optional<std::string> token;
    json::Value answer = json::Value::object();
    try {
        std::string idToken = co_await identityToken();
        if (!life)
            co_return;
        auto base = services_.library->base();
        if (!base)
            throw std::runtime_error(CloudLibrary::noBaseMessage);
        HttpRequest request = plainRequest("POST", CloudBase::join(*base, "api/account"));
        request.headers.emplace_back("Content-Type", "application/json");
        json::Value body = {{"idToken", idToken}};
        // A library token already held goes along with the ID token.
        if (const auto& held = services_.library->token())
            body["library"] = *held;
        request.body = json::write(body);
        HttpResponse reply = co_await services_.http->send(std::move(request));
        if (!life)
            co_return;
        json::Value parsed;
        // A body that isn't a JSON object leaves answer empty, so the lookups below find nothing
        // instead of throwing.
        if (json::parse(reply.body, parsed) && parsed.is_object())
            answer = parsed;
        token = textIn(answer, "token");
        // Status 200 without a token fails too. A 403 with {"error": "Closed"} shows "Closed"; a
        // 502 with an HTML page shows signInFailedMessage.
        if (reply.status != 200 || !token)
            failure = textIn(answer, "error").value_or(signInFailedMessage);
    } catch (const AuthCancelled&) {
        // Closing the sign-in page is the user's own choice: nothing to say.
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // An exception skips the checks inside the try, so this one must come before any member is
    // touched.
    if (!life)
        co_return;
    // After a cancel both are empty: error_ stays none and only busy_ is reset.
    if (failure || !token) {
        error_ = failure;
        busy_ = false;
        changed();
        co_return;
    }
    set(textIn(answer, "email"), textIn(answer, "name"));
    // busy_ stays true until the library has finished adopting the token, which holds off another
    // signIn.
    co_await services_.library->adopt(*token);
    if (!life)
        co_return;
    busy_ = false;
    changed();
}

Task<void> OvraAccount::signOut()
{
    // Clears a leftover email or name without a request; a token held without an email stays with
    // the library.
    if (!isSignedIn()) {
        set(std::nullopt, std::nullopt);
        co_return;
    }
    auto life = life_.token();
    busy_ = true;
    changed();
    std::string token = *services_.library->token();
    if (auto base = services_.library->base()) {
        HttpRequest request = plainRequest("DELETE", CloudBase::join(*base, "api/library"));
        request.headers.emplace_back("Authorization", "Bearer " + token);
        try {
            co_await services_.http->send(std::move(request));
        } catch (const HttpError&) {
            // Signing out forgets the token here all the same; the service lets unused ones go.
        }
        if (!life)
            co_return;
    }
    // The token may have changed during the request; only the one signed out here is forgotten.
    if (services_.library->token() == token)
        services_.library->forget();
    set(std::nullopt, std::nullopt);
    busy_ = false;
    changed();
}

// Needs only a token, not an email. Unlike signOut, it forgets nothing locally until the service
// has confirmed or no longer knows the account.
Task<void> OvraAccount::deleteAccount()
{
    if (!services_.library->token())
        co_return;
    auto life = life_.token();
    busy_ = true;
    error_.reset();
    changed();
    std::string token = *services_.library->token();
    std::optional<std::string> failure;
    auto base = services_.library->base();
    if (!base) {
        failure = CloudLibrary::noBaseMessage;
    } else {
        HttpRequest request = plainRequest("DELETE", CloudBase::join(*base, "api/account") + "?account=1");
        request.headers.emplace_back("Authorization", "Bearer " + token);
        try {
            HttpResponse reply = co_await services_.http->send(std::move(request));
            // 401 and 404: the service holds no such account any more, which is what was asked.
            if (!reply.ok() && reply.status != 401 && reply.status != 404)
                failure = CloudLibrary::message(reply.body, CloudBase::host(*base) + " answered with status " +
                                                                std::to_string(reply.status));
        } catch (const HttpError& e) {
            failure = e.what();
        }
    }
    // One check serves every path: a caught HttpError arrives here as well, and without a base
    // there was no wait.
    if (!life)
        co_return;
    if (failure) {
        // The account and its token stay, so the deletion can be tried again.
        while (!failure->empty() && (failure->back() == '.' || failure->back() == ' '))
            failure->pop_back();
        // With trailing dots and spaces stripped, "Timed out. " gives "Couldn't delete your
        // account: Timed out. Try again when you're online." with a single full stop.
        error_ = "Couldn't delete your account: " + *failure + ". Try again when you're online.";
        busy_ = false;
        changed();
        co_return;
    }
    if (services_.library->token() == token)
        services_.library->forget();
    set(std::nullopt, std::nullopt);
    busy_ = false;
    changed();
}

} // namespace ovra
