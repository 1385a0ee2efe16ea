// The account's reads of the Spotify Web API: the profile name and the first page of playlists.
#include "music/SpotifyAccount.h"

#include "calendar/Url.h"
#include "calendar/auth/AuthError.h"
#include "platform/HttpClient.h"
#include "platform/Localized.h"
#include "themes/services/MusicControl.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

using Json = nlohmann::json;

// The smallest image of at least 60 pixels, walking from the end; the first when all are smaller.
std::optional<std::string> playlistImage(const Json& item)
{
    auto images = item.find("images");
    if (images == item.end() || !images->is_array() || images->empty())
        return std::nullopt;
    for (const Json& image : *images)
        if (!image.is_object())
            return std::nullopt;
    const Json* chosen = &images->front();
    for (auto it = images->rbegin(); it != images->rend(); ++it) {
        auto width = it->find("width");
        bool small = width != it->end() && width->is_number_integer() && width->get<long long>() <= 59;
        if (!small) {
            chosen = &*it;
            break;
        }
    }
    auto url = chosen->find("url");
    if (url == chosen->end() || !url->is_string())
        return std::nullopt;
    auto parsed = Url::parse(url->get<std::string>());
    if (!parsed || parsed->scheme.empty())
        return std::nullopt;
    return url->get<std::string>();
}

std::string playlistSubtitle(const Json& item)
{
    const Json* count = nullptr;
    if (auto tracks = item.find("tracks"); tracks != item.end() && tracks->is_object())
        count = &*tracks;
    else if (auto items = item.find("items"); items != item.end() && items->is_object())
        count = &*items;
    if (count) {
        auto total = count->find("total");
        if (total != count->end() && total->is_number_integer())
            return std::to_string(total->get<long long>()) + localized(" songs");
    }
    if (auto owner = item.find("owner"); owner != item.end() && owner->is_object()) {
        auto name = owner->find("display_name");
        if (name != owner->end() && name->is_string())
            return name->get<std::string>();
    }
    return localized("Playlist");
}

std::optional<SpotifyPick> playlistPick(const Json& item)
{
    auto uri = item.find("uri");
    auto name = item.find("name");
    if (uri == item.end() || !uri->is_string() || !MusicControl::spotifyURI(uri->get<std::string>()))
        return std::nullopt;
    if (name == item.end() || !name->is_string())
        return std::nullopt;
    return SpotifyPick{"playlist", uri->get<std::string>(), name->get<std::string>(), playlistSubtitle(item),
                       playlistImage(item)};
}

} // namespace

Task<Json> SpotifyAccount::get(std::string url)
{
    Lifetime::Token alive = life_.token();
    HttpRequest request;
    request.url = url;
    request.timeout = requestTimeout;
    request.maxBodyBytes = replyMaxBytes;
    // A token goes to Spotify only: a redirect to another origin fails instead of carrying it on.
    request.crossOrigin = CrossOriginRedirect::Refuse;
    std::string token = co_await validToken();
    request.headers = {{"Authorization", "Bearer " + token}};
    HttpRequest again = request;
    HttpResponse response = co_await http_.send(std::move(request));
    if (response.status == 401 && alive) {
        accessToken_.reset();
        std::string fresh = co_await validToken();
        again.headers = {{"Authorization", "Bearer " + fresh}};
        response = co_await http_.send(std::move(again));
    }
    if (response.status == 200) {
        Json reply = Json::parse(response.body);
        if (reply.is_object())
            co_return reply;
    }
    throw AuthError::server("Spotify request failed (" + std::to_string(response.status) + ").");
}

Task<std::optional<std::string>> SpotifyAccount::profileName()
{
    Json profile = co_await get(endpoints_.webAPI + "v1/me");
    auto name = profile.find("display_name");
    if (name != profile.end() && name->is_string())
        co_return name->get<std::string>();
    co_return std::nullopt;
}

Task<void> SpotifyAccount::loadPlaylists()
{
    Lifetime::Token alive = life_.token();
    loading_ = true;
    changed();
    std::optional<Json> reply;
    std::exception_ptr failure;
    try {
        reply = co_await get(endpoints_.webAPI + "v1/me/playlists?limit=" + std::to_string(playlistLimit));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (reply) {
        std::vector<SpotifyPick> picks;
        auto items = reply->find("items");
        if (items != reply->end() && items->is_array() &&
            std::all_of(items->begin(), items->end(), [](const Json& i) { return i.is_object(); }))
            for (const Json& item : *items)
                if (auto pick = playlistPick(item))
                    picks.push_back(std::move(*pick));
        playlists_ = std::move(picks);
        loadedAt_ = systemNow();
        error_ = keptForTheRun_ ? std::optional<std::string>(localized(keyringMessage)) : std::nullopt;
    } else {
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const AuthError& e) {
            refused = e.kind() == AuthError::Kind::NotSignedIn;
        } catch (...) {
        }
        if (refused) {
            signOut();
            error_ = localized("Spotify signed you out. Connect again to see your playlists.");
        } else {
            error_ = localized("Couldn't load your playlists.");
        }
    }
    loading_ = false;
    changed();
}

void SpotifyAccount::refreshPlaylists(bool force)
{
    if (!refreshToken_ || loading_)
        return;
    if (!force && loadedAt_ && systemNow() - *loadedAt_ < playlistFreshness)
        return;
    // Marked at once so a second call before the task runs starts nothing.
    loading_ = true;
    spawn(loadPlaylists());
}

} // namespace ovra
