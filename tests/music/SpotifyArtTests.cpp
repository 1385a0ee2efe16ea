// Cover art: https only, decoded and shrunk off the main loop, kept in the cache and shown from it.
#include "music/SpotifyArt.h"

#include "platform/FakeHttpClient.h"
#include "platform/VirtualLoop.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// A red picture.
std::string jpeg(int width, int height)
{
    // Four bytes per pixel; converting the width first makes the whole product a size_t rather
    // than an int.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 230;
        // Full alpha makes the premultiplied values equal to the plain ones; green and blue stay
        // at the zero they were created with.
        pixels[i + 3] = 255;
    }
    auto bytes = Image::fromPremultipliedRGBA(width, height, pixels)->jpegData(80);
    return std::string(bytes.begin(), bytes.end());
}

// The source red is 230/255, about 0.9. The looser limits absorb JPEG loss and scaling, and the
// alpha check rules out an empty pixel.
bool red(const Color& c) { return c.red > 0.7 && c.green < 0.2 && c.alpha > 0.9; }

// The cache is reached through a static accessor and outlives a test, so it is cleared before and
// after each one. Otherwise a picture kept by one test would hide the requests another one counts.
class Art : public ::testing::Test {
protected:
    Art() { MainLoop::setMain(&loop); SpotifyArtCache::cache().clear(); }
    ~Art() override
    {
        SpotifyArtCache::cache().clear();
        MainLoop::setMain(nullptr);
    }
    // Runs the loop until the callback has come, then returns the picture, or null if the load
    // failed. A callback that never comes is reported separately, so it can't pass for an ordinary
    // failure.
    std::shared_ptr<const Image> load(const std::string& url)
    {
        std::shared_ptr<const Image> got;
        bool done = false;
        HttpRequestHandle handle = SpotifyArtCache::load(url, http, [&](std::shared_ptr<const Image> image) {
            got = std::move(image);
            done = true;
        });
        loop.runUntil([&] { return done; }, 0s, 20s);
        EXPECT_TRUE(done) << url;
        return got;
    }

    // Declared first so that it is destroyed last, after the members that use it.
    VirtualLoop loop;
    // Set before the members below, which need a main loop.
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    // The plain http entry holds a good picture, so refusing it can only be due to the scheme. The
    // text entry is served with status 200 and has to fail in decoding.
    std::map<std::string, std::string> pictures = {
        {"https://i.scdn.co/wide", jpeg(3000, 1500)},
        {"https://i.scdn.co/small", jpeg(300, 300)},
        {"https://i.scdn.co/text", "<html>not a picture</html>"},
        {"http://i.scdn.co/wide", jpeg(3000, 1500)},
    };
    // Looks the address up when the request is made; an address not in the table gets a 404.
    FakeHttpClient http{[this](const HttpRequest& r) {
        auto it = pictures.find(r.url);
        HttpResponse response;
        response.status = it == pictures.end() ? 404 : 200;
        if (it != pictures.end())
            response.body = it->second;
        return response;
    }};
};

TEST_F(Art, PicturesAreShrunkToTheirLongestSideAndKept)
{
    auto wide = load("https://i.scdn.co/wide");
    ASSERT_TRUE(wide);
    // The longest side is limited to 640: 3000 by 1500 scales by 640/3000 to 640 by 320. The
    // 300-pixel picture is under the limit and isn't enlarged.
    EXPECT_EQ(wide->pixelWidth(), 640);
    EXPECT_EQ(wide->pixelHeight(), 320);
    auto small = load("https://i.scdn.co/small");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 300);
    EXPECT_EQ(http.requests().size(), 2u);
    EXPECT_EQ(http.requests()[0].maxBodyBytes, SpotifyArtCache::maxBodyBytes);

    // Kept: no second request.
    EXPECT_EQ(load("https://i.scdn.co/wide"), wide);
    EXPECT_EQ(http.requests().size(), 2u);
}

TEST_F(Art, OnlyHttpsPicturesAreFetchedAndFailuresAreNotKept)
{
    EXPECT_FALSE(load("http://i.scdn.co/wide"));
    EXPECT_FALSE(load("file:///etc/passwd"));
    // Refused addresses never reach the HTTP client, yet load() still gets its callback, with no
    // picture.
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(load("https://i.scdn.co/text"));
    EXPECT_FALSE(load("https://i.scdn.co/missing"));
    EXPECT_EQ(SpotifyArtCache::cache().count(), 0u);
    EXPECT_FALSE(load("https://i.scdn.co/text"));
    // The three requests are the text, the missing picture and the text again.
    EXPECT_EQ(http.requests().size(), 3u) << "a failure is tried again";
}

TEST_F(Art, ATileShowsTheNoteUntilThePictureLandsAndACachedOneAtOnce)
{
    std::optional<std::string> url = "https://i.scdn.co/small";
    // The builder captures the URL by reference, so the reset further down takes effect in the
    // host built after it.
    ViewHost host([&] { return SpotifyArt(url, 60, 8, &http); }, Size{60, 60});
    host.update();
    Image before = host.renderImage(1);
    // The cache is filled before the view is sure to have heard of it, so the loop then runs until
    // settled and the host is updated before the second picture is taken.
    loop.runUntil([&] { return SpotifyArtCache::cache().count() == 1; }, 0s, 20s);
    loop.runUntilSettled();
    host.update();
    Image after = host.renderImage(1);
    EXPECT_FALSE(red(before.pixel(30, 30))) << "the note until the picture is there";
    EXPECT_TRUE(red(after.pixel(30, 30)));
    EXPECT_EQ(http.requests().size(), 1u);

    ViewHost second([&] { return SpotifyArt(url, 60, 8, &http); }, Size{60, 60});
    second.update();
    // This host is drawn without running the loop in between, so the picture can only have come
    // from the cache.
    EXPECT_TRUE(red(second.renderImage(1).pixel(30, 30))) << "shown from the cache at once";
    EXPECT_EQ(http.requests().size(), 1u);

    // No URL: the note, and nothing is asked.
    url.reset();
    ViewHost none([&] { return SpotifyArt(url, 60, 8, &http); }, Size{60, 60});
    none.update();
    loop.runUntilSettled();
    EXPECT_EQ(http.requests().size(), 1u);
}

} // namespace
