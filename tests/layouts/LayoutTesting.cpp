/*
 * Renders one meeting card at a frozen time and measures the pixels of the result. A RenderedCard
 * installs its own main loop and clock override for the whole process and clears both when it is
 * destroyed, so two must not be alive at once. The constructor leaves the host laid out, ready for
 * images and frame lookups.
 */
#include "LayoutTesting.h"

#include "overlay/MeetingCard.h"
#include "overlay/OverlayEnvironment.h"
#include "platform/MainLoop.h"
#include "platform/OvraClock.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <cmath>
#include <filesystem>

namespace ovra::testing {

namespace {

Color flatFill(const OverlayTheme& theme)
{
    const auto& kind = theme.background.kind;
    if (auto* solid = std::get_if<ThemeBackground::Solid>(&kind))
        return solid->color;
    if (auto* gradient = std::get_if<ThemeBackground::Gradient>(&kind))
        return gradient->from;
    // Picture backgrounds: a dark stand-in, as their themes set light text.
    return Color::hex(0x1c1f26);
}

} // namespace

OverlayTheme themed(const std::string& id, std::optional<ThemeLayout> layout)
{
    OverlayTheme t = OverlayTheme::named(id);
    if (layout)
        t.layout = *layout;
    return t;
}

// Members are destroyed in reverse order, so the host goes before the loop it runs on.
struct RenderedCard::Impl {
    VirtualLoop loop;
    std::unique_ptr<ViewHost> host;
};

RenderedCard::RenderedCard(const CardRender& r) : impl_(std::make_unique<Impl>())
{
    MainLoop::setMain(&impl_->loop);
    OvraClock::override = after(-r.remaining);
    MeetingCard card{r.meeting, r.previous, r.theme, r.options, {}, {}, {}};
    std::optional<Urgency> urgency;
    if (r.urgent)
        urgency = Urgency{r.meeting.start};
    Color fill = flatFill(r.theme);
    bool live = r.live;
    // The builder holds copies, not r, because the host keeps it beyond this constructor, when the
    // caller's CardRender may be gone.
    impl_->host = std::make_unique<ViewHost>(
        [card, urgency, fill, live] {
            return ZStack({ColorView(fill), card.body()})
                .environment(urgencyKey, urgency)
                .environment(revealLive, live);
        },
        r.size);
    // The first update builds the views, the loop then runs the work they queued, and the second
    // update brings its effects into the layout.
    impl_->host->update();
    impl_->loop.runUntilIdle();
    impl_->host->update();
}

RenderedCard::~RenderedCard()
{
    impl_->host.reset();
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
}

Image RenderedCard::image() { return impl_->host->renderImage(1, 0); }

bool RenderedCard::writePng(const std::string& name) { return impl_->host->writePng(pngFolder() + "/" + name + ".png", 1, 0); }

std::optional<Rect> RenderedCard::frameOf(const std::string& id) { return impl_->host->frameOf(id); }

std::string pngFolder()
{
    std::string dir = (std::filesystem::current_path() / "png").string();
    std::filesystem::create_directories(dir);
    return dir;
}

Color pixelAt(const Image& image, int x, int y) { return image.pixel(x, y); }

double shareUnlike(const Image& image, Rect region, Color color, double tolerance)
{
    long unlike = 0, all = 0;
    for (int y = int(region.y); y < int(region.y + region.height); ++y)
        for (int x = int(region.x); x < int(region.x + region.width); ++x) {
            Color c = image.pixel(x, y);
            ++all;
            if (std::fabs(c.red - color.red) > tolerance || std::fabs(c.green - color.green) > tolerance ||
                std::fabs(c.blue - color.blue) > tolerance)
                ++unlike;
        }
    // An empty region counts as 0 instead of dividing by zero. Alpha takes no part in the
    // comparison.
    return all ? double(unlike) / all : 0;
}

} // namespace ovra::testing
