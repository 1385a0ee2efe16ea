// The Spotify account, search and art as the main loop sees them: a scripted typist's requests on
// the virtual loop (at most one per 0.3 s pause, the newest text, every superseded one cancelled),
// the requests an unforced playlist refresh, a valid token and five callers of an expired one make,
// and the longest main-loop turn while a 3000 × 3000 cover decodes (plus the requests of a cached
// one). Counts and turns are counters; the CPU is named in the context.
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "music/SpotifyAccount.h"
#include "music/SpotifyArt.h"
#include "music/SpotifySearch.h"
#include "platform/FakeHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "ui/Image.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>
#include <unistd.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// A service that answers after 0.3 s of virtual time, counting the requests that were started and
// those that ended cancelled (their handle dropped first).
class SlowService final : public HttpClient {
public:
    HttpRequestHandle start(HttpRequest request, Completion completion) override
    {
        ++started;
        urls.push_back(request.url);
        auto timer = std::make_shared<Timer>();
        auto finished = std::make_shared<bool>(false);
        *timer = MainLoop::main().after(300ms, [completion, finished] {
            *finished = true;
            completion(Outcome<HttpResponse>{
                HttpResponse{200, {}, R"({"tracks":[{"uri":"spotify:track:1","name":"One More Time"}]})"}, nullptr});
        });
        return HttpRequestHandle([this, timer, finished, completion] {
            if (*finished)
                return;
            *finished = true;
            timer->cancel();
            ++cancelled;
            MainLoop::main().post([completion] {
                completion(Outcome<HttpResponse>{std::nullopt, cancelledError("ovra.example")});
            });
        });
    }
    int started = 0;
    int cancelled = 0;
    std::vector<std::string> urls;
};

std::string cpuName()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

std::shared_ptr<Settings> privateSettings(const char* name)
{
    auto s = std::make_shared<Settings>(std::string("com.quillmore.ovra.bench-spotify-") + name + "-" +
                                        std::to_string(::getpid()));
    s->removePersistentDomain();
    return s;
}

// "daft punk" typed at 0.12 s a key with a 0.5 s pause after "daft", then the reply to the last.
void SpotifySearchTypist(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto settings = privateSettings("search");
    settings->set("cloudBase", std::string("https://ovra.example/"));
    // A key typed while a reply is on its way supersedes the running request.
    SlowService http;
    double requests = 0, cancelled = 0, newest = 0;
    for (auto _ : state) {
        http.started = http.cancelled = 0;
        http.urls.clear();
        SpotifySearch search(SpotifySearch::Services{&http, nullptr, settings.get(), [] { return std::optional<std::string>("US"); }});
        std::string typed;
        for (char c : std::string("daft punk")) {
            typed += c;
            search.setQuery(typed);
            loop.advance(typed == "daft" ? 500ms : 120ms);
        }
        loop.advance(1s);
        loop.runUntilIdle();
        requests = http.started;
        cancelled = http.cancelled;
        newest = !http.urls.empty() && http.urls.back().find("q=daft%20punk") != std::string::npos &&
                 search.tracks().size() == 1;
    }
    state.counters["requests"] = requests;          // "daft" after its pause, then "daft punk"
    state.counters["cancelled"] = cancelled;        // superseded requests that ended cancelled
    state.counters["newest_text_won"] = newest;
    settings->removePersistentDomain();
    MainLoop::setMain(nullptr);
}
BENCHMARK(SpotifySearchTypist)->Iterations(1)->Unit(benchmark::kMillisecond);

void SpotifyAccountRequests(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    CalendarAuth::setBundledForTesting({});
    auto settings = privateSettings("account");
    settings->set(SpotifyAccount::clientIDKey, std::string("0123456789abcdef0123456789abcdef"));
    int tokenRequests = 0, playlistRequests = 0;
    FakeHttpClient http([&](const HttpRequest& r) {
        if (r.url.find("/api/token") != std::string::npos) {
            ++tokenRequests;
            return HttpResponse{200, {}, R"({"access_token":"a","expires_in":3600})"};
        }
        ++playlistRequests;
        return HttpResponse{200, {}, R"({"items":[{"uri":"spotify:playlist:1","name":"Mix"}]})"};
    });
    MemorySecretStore secrets;
    TokenStore tokens(secrets, "");
    RecordingWorkspace workspace;
    SpotifyEndpoints endpoints{"https://accounts.example/authorize", "https://accounts.example/api/token",
                               "https://api.example/"};
    double unforced = 0, valid = 0, fiveCallers = 0;
    for (auto _ : state) {
        tokens.set(SpotifyAccount::savedText("r", "Ana"), SpotifyAccount::itemName);
        SpotifyAccount account(http, workspace, tokens, *settings, endpoints);
        // Five callers of an expired token.
        tokenRequests = 0;
        int done = 0;
        for (int i = 0; i < 5; ++i)
            spawn([&]() -> Task<void> {
                co_await account.validToken();
                ++done;
            });
        loop.runUntil([&] { return done == 5; }, 0s, 5s);
        fiveCallers = tokenRequests;
        // A valid token.
        tokenRequests = 0;
        spawn([&]() -> Task<void> { co_await account.validToken(); });
        loop.runUntilIdle();
        valid = tokenRequests;
        // An unforced refresh within 300 s of a load.
        account.refreshPlaylists(true);
        loop.runUntil([&] { return !account.loading(); }, 0s, 5s);
        playlistRequests = 0;
        loop.advance(299s);
        account.refreshPlaylists(false);
        loop.runUntilIdle();
        unforced = playlistRequests;
    }
    state.counters["five_expired_callers_token_requests"] = fiveCallers;
    state.counters["valid_token_token_requests"] = valid;
    state.counters["unforced_refresh_within_300s_requests"] = unforced;
    settings->removePersistentDomain();
    MainLoop::setMain(nullptr);
}
BENCHMARK(SpotifyAccountRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest turn of the main loop while a large cover is fetched, decoded and kept.
void SpotifyArtLargeCover(benchmark::State& state)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto bytes = Image::blank(3000, 3000).jpegData(85);
    std::string cover(bytes.begin(), bytes.end());
    FakeHttpClient http([&](const HttpRequest&) { return HttpResponse{200, {}, cover}; });
    double longest = 0, cachedRequests = 0;
    int run = 0;
    for (auto _ : state) {
        SpotifyArtCache::cache().clear();
        std::string url = "https://i.scdn.co/image/" + std::to_string(run++);
        bool done = false;
        HttpRequestHandle handle = SpotifyArtCache::load(url, http, [&](std::shared_ptr<const Image>) { done = true; });
        while (!done) {
            auto begin = std::chrono::steady_clock::now();
            loop.runUntilIdle();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
            std::this_thread::sleep_for(100us);
        }
        size_t before = http.requests().size();
        bool again = false;
        HttpRequestHandle cached = SpotifyArtCache::load(url, http, [&](std::shared_ptr<const Image>) { again = true; });
        loop.runUntilIdle();
        cachedRequests = double(http.requests().size() - before);
    }
    state.counters["longest_main_turn_ms"] = longest;
    state.counters["cached_url_requests"] = cachedRequests;
    state.SetLabel(cpuName());
    SpotifyArtCache::cache().clear();
    MainLoop::setMain(nullptr);
}
BENCHMARK(SpotifyArtLargeCover)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
