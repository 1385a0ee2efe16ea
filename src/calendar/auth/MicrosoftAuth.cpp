/*
 * Signs Microsoft accounts in, refreshes their tokens and switches their editing state, on top of
 * the consent and token steps shared with Google. Sign-in sends the browser to an authorization
 * URL, trades the returned code for tokens, finds the account's address and stores the account. A
 * refresh looks the stored account up again after its request, so that changes made during the
 * wait survive, and then keeps the new access token through store() or directly in the cache.
 * Turning editing on leads back into a full sign-in when the recorded scopes lack write access.
 */
#include "calendar/auth/MicrosoftAuth.h"

#include "calendar/ReplyCaps.h"
#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/GoogleAuth.h"
#include "platform/Base64.h"
#include "platform/HttpClient.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

using Json = nlohmann::json;

const Log logger("auth");

// Marks the sign-in as running for as long as it is in scope. The destructor clears the mark on an
// error or a cancelled consent too.
struct SigningIn {
    CalendarAuth& auth;
    SigningIn(CalendarAuth& a) : auth(a) { auth.setSigningIn(CalendarProvider::Microsoft); }
    ~SigningIn() { auth.setSigningIn(std::nullopt); }
};

} // namespace

// Throws when no client ID is set, so a sign-in stops before the browser opens and a refresh
// before any request.
std::string MicrosoftAuth::clientID()
{
    std::string id = CalendarAuth::setting("MicrosoftClientID", "microsoftClientID", auth_.settings());
    if (id.empty())
        throw AuthError::server(localized("This copy of Ovra has no Microsoft sign-in built in."));
    return id;
}

std::optional<std::string> MicrosoftAuth::idTokenAddress(const std::string& idToken)
{
    // The token has the form header.payload.signature. In "aaa.bbb.ccc" the dots are at 3 and 7,
    // so the payload is the 3 characters from 4. With no first dot the second search starts at
    // npos and finds nothing either.
    auto first = idToken.find('.');
    auto second = idToken.find('.', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return std::nullopt;
    auto payload = base64::decode(idToken.substr(first + 1, second - first - 1));
    if (!payload)
        return std::nullopt;
    // With exceptions turned off, text that isn't JSON gives a discarded value, which fails the
    // object test below.
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    for (const char* key : {"email", "preferred_username"})
        if (auto value = replyText(claims, key); value && !value->empty())
            return value;
    return std::nullopt;
}

Task<Account> MicrosoftAuth::microsoftSignIn(bool edit, std::optional<std::string> loginHint)
{
    std::string client = clientID();
    SigningIn signingIn(auth_.accounts());
    std::string scope = edit ? editingScopes : readOnlyScopes;
    std::string authorize = auth_.endpoints().microsoftAuthorize;
    // The lambda refers to locals of this coroutine, which stay alive because the call is awaited
    // right here.
    ConsentCode consent = co_await auth_.consentCode([&](const std::string& redirect, const std::string& challenge,
                                                         const std::string& state) {
        // A configured endpoint may already carry a query, in which case the parameters are
        // appended to it.
        std::string url = authorize + (authorize.find('?') == std::string::npos ? "?" : "&");
        url += "client_id=" + Url::encodeQueryValue(client);
        url += "&redirect_uri=" + Url::encodeQueryValue(redirect);
        url += "&response_type=code";
        url += "&response_mode=query";
        url += "&scope=" + Url::encodeQueryValue(scope);
        url += "&code_challenge=" + Url::encodeQueryValue(challenge);
        url += "&code_challenge_method=S256";
        url += "&state=" + Url::encodeQueryValue(state);
        url += "&prompt=select_account";
        if (loginHint)
            url += "&login_hint=" + Url::encodeQueryValue(*loginHint);
        return url;
    });
    std::map<std::string, std::string> form;
    form["client_id"] = client;
    form["code"] = consent.code;
    // Must be the same URI as in the authorization request, or the token endpoint refuses the
    // code. The verifier below likewise has to match the challenge sent there.
    form["redirect_uri"] = consent.redirectURI;
    form["grant_type"] = "authorization_code";
    form["code_verifier"] = consent.verifier;
    form["scope"] = scope;
    Json reply = co_await auth_.tokenRequest(std::move(form), auth_.endpoints().microsoftToken, CalendarProvider::Microsoft);
    // Without a refresh token the account would stop working once its first access token expires,
    // so the sign-in fails instead.
    auto refreshToken = replyText(reply, "refresh_token");
    if (!refreshToken)
        throw AuthError::server(localized("Microsoft did not return a refresh token."));
    std::string accessToken = replyText(reply, "access_token").value_or("");

    std::optional<std::string> address;
    try {
        // A failed lookup doesn't end the sign-in, since the ID token or the hint may still supply
        // the address.
        address = co_await microsoftEmail(accessToken);
    } catch (const std::exception& e) {
        logger.warning("Couldn't look up the Microsoft account's address: {}", e.what());
    }
    // Without an address two accounts would share one id and the second would replace the first:
    // take the ID token's, then the hint, and otherwise refuse.
    if (!address || address->empty())
        if (auto idToken = replyText(reply, "id_token"))
            address = idTokenAddress(*idToken);
    if ((!address || address->empty()) && loginHint && !loginHint->empty())
        address = loginHint;
    if (!address || address->empty())
        throw AuthError::server(localized("Microsoft didn't tell which account signed in. Try again."));

    Account account;
    account.email = *address;
    account.refreshToken = *refreshToken;
    // The reply names the scopes actually granted, which setMicrosoftEditing() relies on later;
    // the requested ones stand in when it names none.
    account.scopes = replyText(reply, "scope").value_or(scope);
    account.kind = CalendarProvider::Microsoft;
    account.editing = edit;
    auth_.accounts().store(account, accessToken, replyNumber(reply, "expires_in"));
    co_return account;
}

Task<std::optional<std::string>> MicrosoftAuth::microsoftEmail(std::string token)
{
    HttpRequest request;
    request.url = auth_.endpoints().graph + "/me?$select=mail,userPrincipalName";
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = accountReplyMaxBytes;
    request.headers = {{"Authorization", "Bearer " + token}};
    HttpResponse response = co_await auth_.http().send(std::move(request));
    Json body = Json::parse(response.body, nullptr, false);
    if (!body.is_object())
        co_return std::nullopt;
    // "mail" can be null or empty for an account without a mailbox; the sign-in name then takes
    // its place.
    if (auto mail = replyText(body, "mail"); mail && !mail->empty())
        co_return mail;
    co_return replyText(body, "userPrincipalName");
}

Task<void> MicrosoftAuth::setMicrosoftEditing(bool wanted, Account account)
{
    // Lowercasing makes the match independent of how the reply spells the scope.
    // "Calendars.ReadWrite" matches, "Calendars.Read" alone doesn't.
    bool grantAllowsWriting = account.scopes && text::asciiLowercased(*account.scopes).find("calendars.readwrite") != std::string::npos;
    // Turning editing off needs no new consent: only the flag changes and the recorded scopes
    // stay, so turning it on again can skip the browser.
    if (!wanted || grantAllowsWriting) {
        const auto& list = auth_.accounts().accounts();
        auto stored = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id() == account.id(); });
        if (stored == list.end())
            co_return;
        // Starts from the stored account, not the caller's copy, whose refresh token may have been
        // replaced since.
        Account updated = *stored;
        updated.editing = wanted;
        auth_.accounts().store(updated, "", 0);
        // The next use refreshes with the scopes that match the new state.
        auth_.accounts().accessTokens.erase(updated.id());
        co_return;
    }
    if (auth_.signInHost) {
        std::string hint = account.email;
        GoogleAuth& auth = auth_;
        auto signIn = [&auth, hint]() -> Task<void> { co_await auth.signIn(CalendarProvider::Microsoft, true, hint); };
        co_await auth_.signInHost(signIn);
    } else {
        co_await auth_.signIn(CalendarProvider::Microsoft, true, account.email);
    }
}

Task<std::string> MicrosoftAuth::refreshMicrosoft(Account account)
{
    std::string client = clientID();
    bool editing = account.editing.value_or(false);
    Json reply;
    try {
        std::map<std::string, std::string> form;
        form["client_id"] = client;
        form["refresh_token"] = account.refreshToken;
        form["grant_type"] = "refresh_token";
        form["scope"] = editing ? editingScopes : readOnlyScopes;
        reply = co_await auth_.tokenRequest(std::move(form), auth_.endpoints().microsoftToken, CalendarProvider::Microsoft);
    } catch (const AuthError& e) {
        std::string text = e.what();
        // These two errors mean the refresh token can't be used without the user, so the account
        // is signed out. Other failures, such as a server error, leave it in place for a later
        // try.
        if (e.kind() == AuthError::Kind::Server &&
            (text.find("invalid_grant") != std::string::npos || text.find("interaction_required") != std::string::npos)) {
            auth_.accounts().signOut(account);
            throw AuthError::server(account.email + " was signed out by Microsoft. Add it again.");
        }
        throw;
    }
    std::string token = replyText(reply, "access_token").value_or("");
    auto expiresIn = replyNumber(reply, "expires_in");
    CalendarAuth& accounts = auth_.accounts();
    // Looked up only now, because the account may have been changed or removed while the request
    // ran.
    const auto& list = accounts.accounts();
    auto stored = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.id() == account.id(); });
    if (stored != list.end()) {
        Account updated = *stored;
        if (auto rotated = replyText(reply, "refresh_token"))
            updated.refreshToken = *rotated;
        // Scopes are updated only while editing is on. A read-only refresh may name fewer, and
        // recording those would lose the knowledge that writing was already granted.
        if (auto scope = replyText(reply, "scope"); scope && stored->editing.value_or(false))
            updated.scopes = scope;
        // The account is written again only when the refresh token or the scopes changed;
        // otherwise caching the access token is enough.
        if (updated != *stored) {
            accounts.store(updated, token, expiresIn);
            co_return token;
        }
    }
    // A reply without a lifetime counts as one hour: received at 10:00, the token expires at
    // 11:00.
    accounts.accessTokens[account.id()] = {
        token, systemNow() + std::chrono::duration_cast<Duration>(Seconds(expiresIn.value_or(3600)))};
    co_return token;
}

} // namespace ovra
