/*
 * Signs calendar accounts in and hands out access tokens for them. A Google sign-in sends the user
 * to the browser, waits on a local server for the code, trades it for tokens and stores the
 * account in the shared account list. Later token requests are answered from that list's cache or
 * by one refresh per account id, which all callers at that moment share. Microsoft work goes to a
 * helper object, while the computer's own calendars need no token.
 */
#include "calendar/auth/GoogleAuth.h"

#include "calendar/ReplyCaps.h"
#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/MicrosoftAuth.h"
#include "calendar/auth/Pkce.h"
#include "calendar/local/MacCalendars.h"
#include "platform/HttpClient.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ovra {

namespace {

using Json = nlohmann::json;

const Log logger("auth");

const char* providerName(CalendarProvider provider)
{
    switch (provider) {
    case CalendarProvider::Google: return "Google";
    case CalendarProvider::Microsoft: return "Microsoft";
    case CalendarProvider::Apple: return "Calendar";
    }
    return "Calendar";
}

// Clears the published sign-in state on every way out.
struct SigningIn {
    CalendarAuth& auth;
    SigningIn(CalendarAuth& a, CalendarProvider provider) : auth(a) { auth.setSigningIn(provider); }
    ~SigningIn() { auth.setSigningIn(std::nullopt); }
};

} // namespace

// A missing key or a value of another type gives nothing instead of an exception, since replies
// come from outside and get would throw on a wrong type.
std::optional<std::string> replyText(const Json& reply, const char* key)
{
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Takes whole and fractional numbers, but not a number sent as text: 3600 is read, "3600" gives
// nothing.
std::optional<double> replyNumber(const Json& reply, const char* key)
{
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// The outcome of one running refresh. runRefresh fills in a value or an error and then calls
// finish; each caller of validAccessToken for that account awaits the same object.
struct GoogleAuth::Refresh : SharedOutcome<std::string> {};

GoogleAuth::GoogleAuth(CalendarAuth& accounts, HttpClient& http, Workspace& workspace, Settings& settings,
                       OAuthEndpoints endpoints)
    : accounts_(accounts), http_(http), workspace_(workspace), settings_(settings), endpoints_(std::move(endpoints)),
      microsoft_(std::make_unique<MicrosoftAuth>(*this))
{
}

GoogleAuth::~GoogleAuth()
{
    // A waiting consentCode holds its own reference to the server, so letting go of server_ alone
    // would not end it.
    if (server_)
        server_->stop();
}

std::string GoogleAuth::formEncode(const std::string& text) { return Url::encodeQueryValue(text); }

Task<Account> GoogleAuth::signIn(CalendarProvider provider, std::optional<bool> edit,
                                 std::optional<std::string> loginHint)
{
    // An explicit choice wins; without one the stored setting decides, and an unset setting means
    // read only.
    bool editing = edit.value_or(settings_.boolean(editingKey, false));
    switch (provider) {
    case CalendarProvider::Google: co_return co_await googleSignIn(editing, std::move(loginHint));
    case CalendarProvider::Microsoft: co_return co_await microsoft_->microsoftSignIn(editing, std::move(loginHint));
    case CalendarProvider::Apple: {
        // The computer's own calendars: the folder must be readable and writable; no token.
        SigningIn signingIn(accounts_, CalendarProvider::Apple);
        MacCalendars::shared().requestAccess();
        Account account;
        account.email = Account::localCalendarsLabel;
        account.kind = CalendarProvider::Apple;
        account.editing = editing;
        accounts_.storeWithoutWaiting(account);
        co_return account;
    }
    }
    // Reached only by a provider value that has no case above.
    throw AuthError::server(localized("This computer's calendars can't be connected here."));
}

Task<Account> GoogleAuth::googleSignIn(bool edit, std::optional<std::string> loginHint)
{
    std::string clientID = CalendarAuth::setting("GoogleClientID", clientIDKey, settings_);
    std::string clientSecret = CalendarAuth::setting("GoogleClientSecret", "clientSecret", settings_);
    // Checked before the sign-in state is published, so a missing client fails without observers
    // seeing a sign-in begin.
    if (clientID.empty() || clientSecret.empty())
        throw AuthError::missingClient();
    SigningIn signingIn(accounts_, CalendarProvider::Google);

    // Scopes are parted by a space. Reading is asked for in both cases, because the editing scope
    // is added to it and doesn't replace it.
    std::string scope = edit ? std::string(readOnlyScope) + " " + googleEditScope : std::string(readOnlyScope);
    std::string authorize = endpoints_.googleAuthorize;
    // The lambda captures locals by reference. That holds because this coroutine's frame keeps
    // them until the awaited consentCode ends.
    ConsentCode consent = co_await consentCode([&](const std::string& redirect, const std::string& challenge,
                                                   const std::string& state) {
        // An endpoint that already carries a query is extended: one ending in "/auth" goes on with
        // "?client_id=", one ending in "/auth?a=1" with "&client_id=".
        std::string url = authorize + (authorize.find('?') == std::string::npos ? "?" : "&");
        url += "client_id=" + Url::encodeQueryValue(clientID);
        url += "&redirect_uri=" + Url::encodeQueryValue(redirect);
        url += "&response_type=code";
        url += "&scope=" + Url::encodeQueryValue(scope);
        url += "&code_challenge=" + Url::encodeQueryValue(challenge);
        url += "&code_challenge_method=S256";
        url += "&state=" + Url::encodeQueryValue(state);
        // Offline access is what makes Google issue a refresh token, and the forced consent below
        // makes it do so again for a user who agreed earlier. The check after the token request
        // depends on both.
        url += "&access_type=offline";
        url += "&prompt=" + Url::encodeQueryValue("consent select_account");
        if (loginHint)
            url += "&login_hint=" + Url::encodeQueryValue(*loginHint);
        return url;
    });

    std::map<std::string, std::string> form;
    form["code"] = consent.code;
    form["client_id"] = clientID;
    form["client_secret"] = clientSecret;
    // Google compares this with the address in the consent request, so it must be the same text.
    // The verifier likewise has to match the challenge sent there.
    form["redirect_uri"] = consent.redirectURI;
    form["grant_type"] = "authorization_code";
    form["code_verifier"] = consent.verifier;
    Json reply = co_await tokenRequest(std::move(form), endpoints_.googleToken, CalendarProvider::Google);
    auto refreshToken = replyText(reply, "refresh_token");
    if (!refreshToken)
        throw AuthError::server(localized("Google did not return a refresh token."));
    std::string accessToken = replyText(reply, "access_token").value_or("");

    std::optional<std::string> address;
    // The address is only a label at this point, so a failed lookup doesn't undo a sign-in that
    // already has its tokens.
    try {
        address = co_await primaryCalendarID(accessToken);
    } catch (const std::exception& e) {
        logger.warning("Couldn't look up the Google account's address: {}", e.what());
    }
    // kind stays unset, which stands for Google.
    Account account;
    account.email = address.value_or("Google account");
    account.refreshToken = *refreshToken;
    // The user may grant less than was asked, so the granted list is kept. A reply without one
    // means that the requested scopes were granted.
    account.scopes = replyText(reply, "scope").value_or(scope);
    accounts_.store(account, accessToken, replyNumber(reply, "expires_in"));
    co_return account;
}

// Runs the browser part of a sign-in: makeURL builds the page address from the redirect address,
// the challenge and the state, and the result carries what the token request needs. Throws when
// the browser can't be opened or the wait fails.
Task<ConsentCode> GoogleAuth::consentCode(MakeURL makeURL)
{
    // One sign-in waits at a time; a new one stops the server of the one before.
    if (server_)
        server_->stop();
    Pkce pkce = Pkce::make();
    auto server = std::make_shared<LoopbackServer>(pkce.state);
    server_ = server;
    // The server must be started first, as the redirect address that goes into the URL comes from
    // it.
    std::string redirect = server->start();
    std::string url = makeURL(redirect, pkce.challenge, pkce.state);
    if (!workspace_.open(url)) {
        server->stop();
        throw AuthError::server(localized("Couldn't open your web browser for the sign-in."));
    }
    std::string code;
    // The exception is held back so that the clearing of server_ below runs on success and on
    // failure.
    std::exception_ptr failure;
    try {
        code = co_await server->waitForCode();
    } catch (...) {
        failure = std::current_exception();
    }
    // Another sign-in may have put its own server here during the wait; that one must stay.
    if (server_ == server)
        server_.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return ConsentCode{std::move(code), std::move(redirect), std::move(pkce.verifier)};
}

// Leaves server_ set; consentCode clears it once its wait has ended.
void GoogleAuth::cancelSignIn()
{
    if (server_)
        server_->stop();
}

bool GoogleAuth::isWaitingForBrowser() const { return bool(server_); }

// Posts the fields as a form and returns the reply object, or throws with the provider's error
// text. Values are encoded but names are not, so names must be plain. The map orders them by name:
// code "b" and client_id "a" give "client_id=a&code=b".
Task<Json> GoogleAuth::tokenRequest(std::map<std::string, std::string> fields, std::string url,
                                    CalendarProvider provider)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = accountReplyMaxBytes;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    for (auto& [name, value] : fields) {
        if (!request.body.empty())
            request.body += '&';
        request.body += name + "=" + formEncode(value);
    }
    HttpResponse response = co_await http_.send(std::move(request));
    // Parsing without exceptions turns an HTML error page or an empty body into an empty object,
    // which then ends as "unknown_error" below.
    Json reply = Json::parse(response.body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        reply = Json::object();
    if (response.status == 200 && reply.contains("access_token"))
        co_return reply;
    // The error code has to stay in the message: refreshGoogle searches the text for
    // "invalid_grant" to tell a dead grant from other failures.
    std::string error = replyText(reply, "error").value_or("unknown_error");
    std::string description = replyText(reply, "error_description").value_or("");
    throw AuthError::server(std::string(providerName(provider)) + " sign-in failed: " + error + " " + description);
}

// Forcing a refresh skips the cache, yet still joins a refresh that is already running for the
// account.
Task<std::string> GoogleAuth::validAccessToken(Account account, bool forceRefresh)
{
    std::string id = account.id();
    if (!forceRefresh) {
        auto it = accounts_.accessTokens.find(id);
        // A token with no more than tokenMargin left counts as expired, so that it doesn't run out
        // during the caller's request.
        if (it != accounts_.accessTokens.end() && it->second.expiry - systemNow() > tokenMargin)
            co_return it->second.token;
    }
    std::shared_ptr<Refresh> refresh;
    if (auto it = refreshes_.find(id); it != refreshes_.end()) {
        refresh = it->second;
    } else {
        refresh = std::make_shared<Refresh>();
        // Entered before the task is spawned, so runRefresh finds its own entry to erase however
        // early it ends.
        refreshes_[id] = refresh;
        spawn(runRefresh(account, refresh));
    }
    co_return co_await *refresh;
}

// Does the work behind validAccessToken. It is spawned and nobody awaits it directly, so failures
// travel to the callers through the shared object.
Task<void> GoogleAuth::runRefresh(Account account, std::shared_ptr<Refresh> refresh)
{
    // The stored record holds the newest refresh token (Microsoft rotates them).
    for (auto& stored : accounts_.accounts())
        if (stored.id() == account.id()) {
            account = stored;
            break;
        }
    try {
        if (account.kind == CalendarProvider::Microsoft)
            refresh->value = co_await microsoft_->refreshMicrosoft(account);
        else
            refresh->value = co_await refreshGoogle(account);
    } catch (...) {
        refresh->error = std::current_exception();
    }
    // Erased before finish wakes the callers: one that asks again at once then starts a new
    // refresh instead of joining the finished one.
    if (auto it = refreshes_.find(account.id()); it != refreshes_.end() && it->second == refresh)
        refreshes_.erase(it);
    refresh->finish();
}

Task<std::string> GoogleAuth::refreshGoogle(Account account)
{
    std::string clientID = CalendarAuth::setting("GoogleClientID", clientIDKey, settings_);
    std::string clientSecret = CalendarAuth::setting("GoogleClientSecret", "clientSecret", settings_);
    if (clientID.empty() || clientSecret.empty())
        throw AuthError::missingClient();
    Json reply;
    try {
        std::map<std::string, std::string> form;
        form["refresh_token"] = account.refreshToken;
        form["client_id"] = clientID;
        form["client_secret"] = clientSecret;
        form["grant_type"] = "refresh_token";
        reply = co_await tokenRequest(std::move(form), endpoints_.googleToken, CalendarProvider::Google);
    } catch (const AuthError& e) {
        // invalid_grant means that the refresh token no longer works, so repeating the request is
        // pointless and the account is removed. Other errors, such as a server fault, leave it in
        // place.
        if (e.kind() == AuthError::Kind::Server && std::string(e.what()).find("invalid_grant") != std::string::npos) {
            accounts_.signOut(account);
            throw AuthError::server(account.email + " was signed out by Google. Add it again.");
        }
        throw;
    }
    std::string token = replyText(reply, "access_token").value_or("");
    auto expiresIn = replyNumber(reply, "expires_in");
    auto scope = replyText(reply, "scope");
    // Looked up after the request, because the list may have changed while it ran.
    const auto& list = accounts_.accounts();
    auto stored = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id() == account.id(); });
    // Storing writes the accounts to disk, so it happens only when the granted scopes differ. It
    // also caches the token; otherwise the branch below changes only the cache.
    if (scope && stored != list.end() && stored->scopes != scope) {
        Account updated = *stored;
        updated.scopes = scope;
        accounts_.store(updated, token, expiresIn);
    } else {
        // A reply without a lifetime is taken as one hour; with 1800 the token expires half an
        // hour from now.
        accounts_.accessTokens[account.id()] = {
            token, systemNow() + std::chrono::duration_cast<Duration>(Seconds(expiresIn.value_or(3600)))};
    }
    co_return token;
}

// The id of a Google account's primary calendar is its e-mail address. The status isn't looked at:
// an error reply has no "id" at its top level and so gives nothing.
Task<std::optional<std::string>> GoogleAuth::primaryCalendarID(std::string token)
{
    HttpRequest request;
    request.url = endpoints_.googleCalendar + "/calendars/primary";
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = accountReplyMaxBytes;
    request.headers = {{"Authorization", "Bearer " + token}};
    HttpResponse response = co_await http_.send(std::move(request));
    Json body = Json::parse(response.body, nullptr, false);
    if (body.is_object())
        co_return replyText(body, "id");
    co_return std::nullopt;
}

// Withdraws the grant at Google. A network failure is only logged, and the cached access token is
// dropped either way.
Task<void> GoogleAuth::revoke(Account account)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.googleRevoke;
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = accountReplyMaxBytes;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "token=" + formEncode(account.refreshToken);
    try {
        co_await http_.send(std::move(request));
    } catch (const std::exception& e) {
        logger.warning("Couldn't revoke a Google grant: {}", e.what());
    }
    accounts_.accessTokens.erase(account.id());
}

// Switches editing for one account. For the computer's calendars this is a stored flag; for Google
// the right is part of the grant, so the user has to go through consent again.
Task<void> GoogleAuth::setEditing(bool wanted, Account account)
{
    if (wanted == account.canEdit())
        co_return;
    auto kind = account.kind.value_or(CalendarProvider::Google);
    if (kind == CalendarProvider::Apple) {
        const auto& list = accounts_.accounts();
        auto stored = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id() == account.id(); });
        if (stored != list.end()) {
            Account updated = *stored;
            updated.editing = wanted;
            // store also caches the access token it is given, here an empty one, so the entry is
            // erased right after.
            accounts_.store(updated, "", 0);
            accounts_.accessTokens.erase(updated.id());
        }
        co_return;
    }
    if (kind == CalendarProvider::Microsoft) {
        co_await microsoft_->setMicrosoftEditing(wanted, account);
        co_return;
    }
    // Giving up the right ends the present grant first, and the sign-in below then asks for a
    // read-only one.
    if (!wanted)
        co_await revoke(account);
    std::exception_ptr failure;
    try {
        if (signInHost) {
            std::string hint = account.email;
            // A lambda coroutine reads its captures through the lambda object, so whoever runs
            // this must hold the callable until the returned task has ended.
            auto again = [this, wanted, hint]() -> Task<void> { co_await signIn(CalendarProvider::Google, wanted, hint); };
            co_await signInHost(again);
        } else {
            co_await signIn(CalendarProvider::Google, wanted, account.email);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // When editing was being added, the old grant still stands and the account stays as it was.
    if (failure) {
        if (!wanted)
            accounts_.signOut(account);  // its grant is gone already
        std::rethrow_exception(failure);
    }
}

} // namespace ovra
