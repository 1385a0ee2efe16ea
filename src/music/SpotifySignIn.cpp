// The account's sign-in: PKCE in the user's browser, the redirect on a fixed loopback port, the code
// exchange, the profile name and the first playlist load.
#include "music/SpotifyAccount.h"

#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/Pkce.h"
#include "platform/Localized.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

using Json = nlohmann::json;

std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return localized("Spotify sign-in failed.");
    }
}

} // namespace

std::string SpotifyAccount::redirectURI() const { return "http://127.0.0.1:" + std::to_string(port_) + "/callback"; }

std::string SpotifyAccount::authorizeURL(const std::string& clientID, const std::string& challenge,
                                         const std::string& state) const
{
    const std::pair<const char*, std::string> items[] = {
        {"client_id", clientID},          {"response_type", "code"},      {"redirect_uri", redirectURI()},
        {"scope", scopes},                {"code_challenge_method", "S256"}, {"code_challenge", challenge},
        {"state", state},
    };
    std::string url = endpoints_.authorize;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : items) {
        url += separator;
        url += std::string(name) + "=" + Url::encodeQueryValue(value);
        separator = '&';
    }
    return url;
}

void SpotifyAccount::signIn()
{
    if (signingIn_)
        return;
    spawn(runSignIn());
}

void SpotifyAccount::cancelSignIn()
{
    if (server_)
        server_->stop();
}

void SpotifyAccount::failSignIn(std::optional<std::string> error)
{
    // The receiver never outlives a failed attempt: the port is free for the next one.
    if (server_) {
        server_->stop();
        server_.reset();
    }
    error_ = std::move(error);
    signingIn_ = false;
    changed();
}

Task<void> SpotifyAccount::runSignIn()
{
    Lifetime::Token alive = life_.token();
    if (server_) {
        server_->stop();
        server_.reset();
    }
    std::string client = clientID();
    if (client.empty()) {
        setError(localized(noClientMessage));
        co_return;
    }
    signingIn_ = true;
    error_.reset();
    changed();

    Pkce pkce = Pkce::make();
    auto server = std::make_shared<LoopbackServer>(pkce.state, port_);
    server_ = server;
    try {
        server->start();
    } catch (const std::exception&) {
        failSignIn(localized("Couldn't start sign-in (port {} is busy).", std::to_string(port_)));
        co_return;
    }
    if (!workspace_.open(authorizeURL(client, pkce.challenge, pkce.state))) {
        failSignIn(localized("Couldn't open your web browser for the sign-in."));
        co_return;
    }

    std::string code;
    std::exception_ptr failure;
    try {
        std::function<Task<void>()> wait = [server, &code]() -> Task<void> { code = co_await server->waitForCode(); };
        Task<void> waiting = signInHost ? signInHost(wait) : wait();
        co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    server->stop();
    if (server_ == server)
        server_.reset();
    if (failure) {
        failSignIn(isCancellation(failure) ? std::nullopt : std::optional<std::string>(describe(failure)));
        co_return;
    }

    try {
        std::map<std::string, std::string> form{{"grant_type", "authorization_code"},
                                                {"code", code},
                                                {"redirect_uri", redirectURI()},
                                                {"code_verifier", pkce.verifier}};
        Json reply = co_await tokenRequest(std::move(form));
        auto it = reply.find("refresh_token");
        auto access = reply.find("access_token");
        if (it == reply.end() || !it->is_string() || access == reply.end() || !access->is_string())
            throw AuthError::server(localized("Spotify didn't finish signing in."));
        if (alive) {
            accessToken_ = AccessToken{access->get<std::string>(), expiry(reply, systemNow())};
            refreshToken_ = it->get<std::string>();
            changed();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        failSignIn(isCancellation(failure) ? std::nullopt : std::optional<std::string>(describe(failure)));
        co_return;
    }

    std::optional<std::string> name;
    try {
        name = co_await profileName();
    } catch (...) {
        name.reset();  // a sign-in without the profile still holds
    }
    if (!alive)
        co_return;
    name_ = name;
    save();
    loadedAt_.reset();
    co_await loadPlaylists();
    if (!alive)
        co_return;
    signingIn_ = false;
    changed();
}

} // namespace ovra
