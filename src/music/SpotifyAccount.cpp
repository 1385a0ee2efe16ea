/*
 * Keeps a Spotify sign-in and hands out access tokens for it. A saved refresh token is read at
 * construction; a request for a token returns the cached one while it counts as valid, and
 * otherwise joins or starts a single refresh whose outcome its waiters share. The refresh runs as
 * its own task, so after its network wait it checks that the account still exists and that the
 * sign-in is still the one it began with. Changes to the sign-in are written to the token store,
 * and observers are told.
 */
#include "music/SpotifyAccount.h"

#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/LoopbackServer.h"
#include "calendar/auth/TokenStore.h"
#include "platform/HttpClient.h"
#include "platform/Localized.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"
#include "platform/Workspace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

using Json = nlohmann::json;

// Kept to the very end, with its client: both belong to a main loop that may be gone by exit.
SpotifyAccount*& sharedAccount()
{
    static SpotifyAccount* account = nullptr;
    return account;
}

// A missing key and a value that isn't a string both give nothing, so replies and saved items can
// be read without exceptions for a wrong type.
std::optional<std::string> textOf(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

// The outcome of one refresh, held by shared pointer by the account, the running task and the
// waiters. Either value or error must be set before finish is called.
struct SpotifyAccount::Refresh : SharedOutcome<std::string> {};

SpotifyAccount::SpotifyAccount(HttpClient& http, Workspace& workspace, TokenStore& tokens, Settings& settings,
                               SpotifyEndpoints endpoints, std::uint16_t port)
    : http_(http), workspace_(workspace), tokens_(tokens), settings_(settings), endpoints_(std::move(endpoints)),
      port_(port)
{
    restore();
}

SpotifyAccount::~SpotifyAccount()
{
    // Ended before the server stops, so a task that resumes from here on finds its token dead and
    // leaves the members alone.
    life_.end();
    if (server_)
        server_->stop();
}

SpotifyAccount& SpotifyAccount::shared()
{
    auto& account = sharedAccount();
    if (!account)
        account = new SpotifyAccount(*new QtHttpClient, Workspace::standard(), TokenStore::standard(),
                                     Settings::standard());
    return *account;
}

SpotifyAccount* SpotifyAccount::sharedIfMade() { return sharedAccount(); }

Subscription SpotifyAccount::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

std::string SpotifyAccount::clientID() const
{
    return CalendarAuth::setting(clientIDKey, clientIDKey, settings_);
}

void SpotifyAccount::restore()
{
    // A measuring or capturing run never shows the user's account.
    if (isToolRun())
        return;
    auto text = tokens_.get(itemName);
    if (!text)
        return;
    Json saved = Json::parse(*text, nullptr, false);
    // Parsing is told not to throw, and a failed parse isn't an object. One member that isn't a
    // string rejects the whole item, leaving the account signed out.
    if (!saved.is_object() || !std::all_of(saved.begin(), saved.end(), [](const Json& v) { return v.is_string(); }))
        return;
    refreshToken_ = textOf(saved, "refresh");
    name_ = textOf(saved, "name");
}

std::string SpotifyAccount::savedText(const std::string& refresh, const std::optional<std::string>& name)
{
    // The name is left out when there is none, since a null would fail the all-strings check in
    // restore. Invalid UTF-8 in a name is replaced when dumping, where the default handler would
    // throw.
    Json object = {{"refresh", refresh}};
    if (name)
        object["name"] = *name;
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SpotifyAccount::save()
{
    // Stores or deletes by whether a refresh token is held, so callers must update the members
    // first.
    bool kept = refreshToken_ ? tokens_.set(savedText(*refreshToken_, name_), itemName) : tokens_.remove(itemName);
    // Without a keyring the sign-in holds for this run; it is never written anywhere else.
    keptForTheRun_ = refreshToken_ && !kept;
    if (keptForTheRun_)
        setError(localized(keyringMessage));
}

void SpotifyAccount::setError(std::optional<std::string> error)
{
    // An unchanged error sends no notice to observers.
    if (error_ == error)
        return;
    error_ = std::move(error);
    changed();
}

// A reply of 3600 s gives now + 3540 s, as the margin retires the token a minute early; a reply
// without a number gets the same 3540 s. A negative or NaN lifetime counts as 0 and yields a time
// already past, so the next call refreshes.
SystemTime SpotifyAccount::expiry(const Json& reply, SystemTime now)
{
    auto it = reply.find("expires_in");
    if (it == reply.end() || !it->is_number())
        return now + lifetimeWithoutExpiry;
    double seconds = it->get<double>();
    seconds = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, longestLifetimeSeconds);
    return now + std::chrono::duration_cast<Duration>(Seconds(seconds)) - tokenMargin;
}

// Posts a form to the token endpoint and returns the reply's object, or throws a server error.
// After the wait it touches only locals, so it can finish even if the account has gone; the caller
// has to check for that.
Task<Json> SpotifyAccount::tokenRequest(std::map<std::string, std::string> fields)
{
    // Adds the client id only if the caller didn't pass one.
    fields.try_emplace("client_id", clientID());
    HttpRequest request;
    request.method = "POST";
    request.url = endpoints_.token;
    request.timeout = requestTimeout;
    request.maxBodyBytes = replyMaxBytes;
    request.crossOrigin = CrossOriginRedirect::Refuse;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    for (const auto& [name, value] : fields) {
        if (!request.body.empty())
            request.body += '&';
        request.body += name + "=" + Url::encodeQueryValue(value);
    }
    HttpResponse response = co_await http_.send(std::move(request));
    Json reply = Json::parse(response.body, nullptr, false);
    // A body that isn't a JSON object becomes an empty one. With status 200 the caller then finds
    // no access token; otherwise the error text falls back to "unknown error".
    if (reply.is_discarded() || !reply.is_object())
        reply = Json::object();
    if (response.status == 200)
        co_return reply;
    auto code = textOf(reply, "error");
    std::string description = textOf(reply, "error_description").value_or(code.value_or("unknown error"));
    // The error code goes into the message in brackets because runRefresh searches the text for
    // "invalid_grant"; keep the two in step.
    throw AuthError::server("Spotify sign-in failed: " + description + " (" + code.value_or("") + ")");
}

Task<std::string> SpotifyAccount::validToken()
{
    if (accessToken_ && accessToken_->expires > systemNow())
        co_return accessToken_->token;
    if (!refreshToken_)
        throw AuthError::notSignedIn();
    // One refresh at a time: Spotify may rotate the refresh token, so a second refresh with the old
    // one would be refused and sign the user out.
    std::shared_ptr<Refresh> refresh = refresh_;
    if (!refresh) {
        refresh = std::make_shared<Refresh>();
        // Stored before the task is spawned, so later callers join this refresh and the task can
        // recognise it as the current one when it clears the field.
        refresh_ = refresh;
        spawn(runRefresh(refresh, *refreshToken_));
    }
    co_return co_await *refresh;
}

// Carries out the refresh for all waiters and reports through the shared outcome instead of
// throwing. The token it uses is passed by value, because the member can change during the wait
// and is compared with this copy afterwards.
Task<void> SpotifyAccount::runRefresh(std::shared_ptr<Refresh> refresh, std::string used)
{
    // Taken before the first wait, while the account surely exists; no member may be used after
    // the wait unless this still holds.
    Lifetime::Token alive = life_.token();
    std::optional<Json> reply;
    try {
        std::map<std::string, std::string> form{{"grant_type", "refresh_token"}, {"refresh_token", used}};
        reply = co_await tokenRequest(std::move(form));
    } catch (const AuthError& e) {
        // A refused refresh token means the user has to sign in again, so it becomes notSignedIn.
        // Other failures, such as a network error, reach the waiters unchanged.
        refresh->error = e.kind() == AuthError::Kind::Server && std::string(e.what()).find("invalid_grant") != std::string::npos
                             ? std::make_exception_ptr(AuthError::notSignedIn())
                             : std::current_exception();
    } catch (...) {
        refresh->error = std::current_exception();
    }
    if (alive && reply) {
        auto token = textOf(*reply, "access_token");
        if (!token) {
            refresh->error = std::make_exception_ptr(AuthError::notSignedIn());
        } else if (refreshToken_ != used) {
            // Signed out (or in again) meanwhile: the token belongs to a sign-in that is gone.
            refresh->error = std::make_exception_ptr(AuthError::notSignedIn());
        } else {
            accessToken_ = AccessToken{*token, expiry(*reply, systemNow())};
            refresh->value = *token;
            // A reply without a new refresh token leaves the old one in use. A rotated one is
            // saved at once, since the stored one may no longer work at the next launch.
            if (auto rotated = textOf(*reply, "refresh_token"); rotated && *rotated != used) {
                refreshToken_ = rotated;
                changed();
                save();
            }
        }
    } else if (!alive && !refresh->error) {
        // The reply came after the account ended, so its token is dropped and the waiters are
        // cancelled. An error caught earlier is kept.
        refresh->error = std::make_exception_ptr(AuthCancelled());
    }
    // Cleared before the waiters are released, so one that asks again starts a new refresh and
    // doesn't rejoin this finished one.
    if (alive && refresh_ == refresh)
        refresh_.reset();
    refresh->finish();
}

void SpotifyAccount::signOut()
{
    // Cleared before save, which then deletes the stored item. A refresh still under way finds its
    // token no longer matches and discards its result.
    refreshToken_.reset();
    accessToken_.reset();
    name_.reset();
    playlists_.clear();
    loadedAt_.reset();
    save();
    changed();
}

} // namespace ovra
