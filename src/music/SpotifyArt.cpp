#include "music/SpotifyArt.h"

#include "platform/HttpClient.h"
#include "platform/PictureDecoder.h"
#include "platform/QtHttpClient.h"
#include "platform/WorkerPool.h"
#include "ui/Image.h"
#include "ui/views/Component.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/WidgetImages.h"

namespace ovra {

namespace SpotifyArtCache {

CostCache<Image>& cache()
{
    static CostCache<Image> kept(megabytes, [](const Image& i) { return imageCost(i.pixelWidth(), i.pixelHeight()); });
    return kept;
}

HttpClient& http()
{
    // Kept to the very end: it belongs to a main loop that may be gone by exit.
    static HttpClient* client = new QtHttpClient;
    return *client;
}

HttpRequestHandle load(const std::string& url, HttpClient& client, std::function<void(std::shared_ptr<const Image>)> done)
{
    if (auto kept = cache().get(url)) {
        MainLoop::main().post([done, kept] { done(kept); });
        return {};
    }
    if (url.rfind("https://", 0) != 0) {
        MainLoop::main().post([done] { done(nullptr); });
        return {};
    }
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = maxBodyBytes;
    request.timeout = std::chrono::seconds(60);
    return client.start(std::move(request), [url, done](Outcome<HttpResponse> reply) {
        if (!reply.ok() || !reply.value) {
            done(nullptr);
            return;
        }
        // Decoding a large cover takes longer than a frame: it runs on a worker, and lands here.
        auto body = std::make_shared<std::string>(std::move(reply.value->body));
        auto made = std::make_shared<std::shared_ptr<const Image>>();
        WorkerPool::shared().run(
            [body, made] {
                auto picture = PictureDecoder::decodeBytes(*body, 0, largestSide);
                if (!picture)
                    return;
                auto full = Image::sharing(std::make_shared<const DecodedPicture>(std::move(*picture)));
                if (!full)
                    return;
                if (auto small = WidgetImages::shrink(*full, side))
                    *made = std::make_shared<const Image>(std::move(*small));
            },
            [url, done, made] {
                if (*made)
                    cache().set(url, *made);
                done(*made);
            });
    });
}

} // namespace SpotifyArtCache

namespace {

// The fetch of the tile's URL, kept across rebuilds: a new URL or the tile going cancels it.
struct ArtLoad {
    std::string url;
    HttpRequestHandle request;
};

} // namespace

std::shared_ptr<const Image> spotifyArtImage(Scope& s, const std::optional<std::string>& url, HttpClient* client)
{
    auto loaded = s.state<int>(0);
    // A box of its own, so that starting a load doesn't count as a change of the state.
    auto held = s.state(std::make_shared<std::shared_ptr<ArtLoad>>());
    std::shared_ptr<ArtLoad>& load = **held;
    std::shared_ptr<const Image> image = url ? SpotifyArtCache::cache().get(*url) : nullptr;
    if (!url || image) {
        load.reset();
    } else if (!load || load->url != *url) {
        load = std::make_shared<ArtLoad>();
        load->url = *url;
        std::weak_ptr<ArtLoad> mine = load;
        load->request = SpotifyArtCache::load(*url, client ? *client : SpotifyArtCache::http(),
                                              [mine, loaded](std::shared_ptr<const Image> picture) {
                                                  // Only the view's current load may redraw it.
                                                  if (picture && mine.lock())
                                                      loaded.set(*loaded + 1);
                                              });
    }
    return image;
}

View SpotifyArt(std::optional<std::string> url, double size, double corner, HttpClient* client)
{
    return Component("SpotifyArt", [url, size, corner, client](Scope& s) {
        std::shared_ptr<const Image> image = spotifyArtImage(s, url, client);
        auto tile = [corner](Rect r) { return Path::roundedRect(r, corner, true); };
        View face = image ? ImageView(image, ContentMode::AspectFit).clipShape(tile).id("picture")
                          : SymbolView("music.note", size * 0.35).opacity(0.35).id("note");
        return ZStack({ShapeView(tile, Paint(Color::rgb(1, 1, 1, 0.08))), face}).frame(size, size);
    });
}

} // namespace ovra
