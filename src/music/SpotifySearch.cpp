#include "music/SpotifySearch.h"

#include "calendar/Url.h"
#include "platform/HttpClient.h"
#include "platform/QtHttpClient.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "platform/Workspace.h"
#include "themes/services/MusicControl.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

namespace ovra {

namespace {

using Json = nlohmann::json;

// An https base, or http on the loopback address (a local stand-in of the service).
std::optional<std::string> usableBase(const std::string& text)
{
    auto url = Url::parse(text);
    if (!url || !url->host || url->host->empty())
        return std::nullopt;
    std::string scheme = text::asciiLowercased(url->scheme);
    std::string host = text::asciiLowercased(*url->host);
    bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (scheme != "https" && !(scheme == "http" && loopback))
        return std::nullopt;
    if (url->query || text.find('#') != std::string::npos)
        return std::nullopt;
    return text.back() == '/' ? text : text + "/";
}

bool isSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::vector<SpotifyPick> picks(const Json& reply, const char* key)
{
    std::vector<SpotifyPick> out;
    auto list = reply.find(key);
    if (list == reply.end() || !list->is_array())
        return out;
    for (const Json& item : *list)
        if (!item.is_object())
            return {};
    for (const Json& item : *list) {
        auto uri = item.find("uri");
        auto name = item.find("name");
        if (uri == item.end() || !uri->is_string() || !MusicControl::spotifyURI(uri->get<std::string>()))
            continue;
        if (name == item.end() || !name->is_string())
            continue;
        auto text = [&](const char* member, const char* fallback) {
            auto it = item.find(member);
            return it != item.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
        };
        std::optional<std::string> image;
        if (auto it = item.find("image"); it != item.end() && it->is_string()) {
            auto parsed = Url::parse(it->get<std::string>());
            if (parsed && !parsed->scheme.empty())
                image = it->get<std::string>();
        }
        out.push_back({text("kind", "track"), uri->get<std::string>(), name->get<std::string>(),
                       text("subtitle", ""), image});
    }
    return out;
}

HttpClient& ownHttp()
{
    // Kept to the very end: it belongs to a main loop that may be gone by exit.
    static HttpClient* client = new QtHttpClient;
    return *client;
}

} // namespace

std::optional<std::string> spotifySearchBase(Settings& settings)
{
    if (auto stored = settings.value("cloudBase"); stored && stored->is_string())
        if (auto base = usableBase(stored->get<std::string>()))
            return base;
    if (const char* given = std::getenv("OVRA_CLOUD_BASE"); given && *given)
        return usableBase(given);
    return std::nullopt;
}

SpotifySearch::SpotifySearch() : SpotifySearch(Services{}) {}

SpotifySearch::SpotifySearch(Services services) : services_(std::move(services)) {}

SpotifySearch::~SpotifySearch() { life_.end(); }

Subscription SpotifySearch::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

std::string SpotifySearch::trimmed(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = int32_t(text.size());
    int32_t begin = 0, end = length;
    while (begin < end) {
        int32_t i = begin;
        UChar32 c;
        U8_NEXT(s, i, end, c);
        if (c < 0 || !isSpace(c))
            break;
        begin = i;
    }
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(s, begin, i, c);
        if (c < 0 || !isSpace(c))
            break;
        end = i;
    }
    return std::string(text.substr(size_t(begin), size_t(end - begin)));
}

std::optional<std::string> SpotifySearch::localeRegion()
{
    const char* country = icu::Locale::getDefault().getCountry();
    if (!country || !*country)
        return std::nullopt;
    return std::string(country);
}

void SpotifySearch::setQuery(std::string text)
{
    if (text == query_)
        return;
    query_ = std::move(text);
    schedule();
}

void SpotifySearch::schedule()
{
    // Whatever waits or runs belongs to an older text now.
    ++generation_;
    wait_ = Timer();
    request_ = HttpRequestHandle();
    std::string text = trimmed(query_);
    if (text::characterCount(text) < shortest) {
        tracks_.clear();
        playlists_.clear();
        searching_ = false;
        changed();
        return;
    }
    bool wasSearching = searching_;
    searching_ = true;
    std::uint64_t generation = generation_;
    wait_ = MainLoop::main().after(pause, life_.guard([this, text, generation] { run(text, generation); }));
    if (!wasSearching)
        changed();
}

void SpotifySearch::run(std::string text, std::uint64_t generation)
{
    if (generation != generation_)
        return;
    Settings& settings = services_.settings ? *services_.settings : Settings::standard();
    auto base = spotifySearchBase(settings);
    if (!base) {
        // No service to ask: the search can't be offered.
        unavailable_ = true;
        searching_ = false;
        changed();
        return;
    }
    auto region = services_.region ? services_.region() : localeRegion();
    HttpRequest request;
    request.url = *base + "api/spotify/search?q=" + Url::encodeQueryValue(text);
    if (region && !region->empty())
        request.url += "&market=" + Url::encodeQueryValue(*region);
    request.maxBodyBytes = replyMaxBytes;
    request.timeout = requestTimeout;
    HttpClient& http = services_.http ? *services_.http : ownHttp();
    request_ = http.start(std::move(request), life_.guard([this, generation](Outcome<HttpResponse> reply) {
        // A superseded search (its handle dropped) ends cancelled and writes nothing.
        if (generation != generation_)
            return;
        if (reply.ok() && reply.value)
            land(reply.value->body, reply.value->status);
        else
            unavailable_ = true;
        searching_ = false;
        changed();
    }));
}

void SpotifySearch::land(const std::string& body, int status)
{
    Json reply = status == 200 ? Json::parse(body, nullptr, false) : Json();
    if (!reply.is_object()) {
        unavailable_ = true;
        return;
    }
    tracks_ = picks(reply, "tracks");
    playlists_ = picks(reply, "playlists");
    unavailable_ = false;
}

void SpotifySearch::openInSpotify()
{
    std::string text = trimmed(query_);
    if (text.empty())
        return;
    Workspace& workspace = services_.workspace ? *services_.workspace : Workspace::standard();
    workspace.open("spotify:search:" + Url::percentEncoded(text, ""));
}

} // namespace ovra
