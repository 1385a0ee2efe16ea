// The meeting overlay of themes with scenes on a real X display, wired as the application wires it:
// the screen shows what the off-screen render of the same theme draws at the same moment.
#include "app/OverlayWiring.h"
#include "support/PixelDifference.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "layouts/DesignedLayouts.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "platform/OvraClock.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "scenes/SceneRendering.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/BundledFonts.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "ui/Image.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/Liveness.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetRendering.h"

#include "../overlay/OverlayTesting.h"
#include "../ui/XvfbChild.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

using ovra::testing::pngPath;

void pump(std::chrono::milliseconds span)
{
    auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        QGuiApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
}

// The worst block of 40 × 40 pixels: its mean difference per channel, 0–255, and where it is.
struct BlockDifference {
    double mean = 0;
    int x = 0, y = 0;
};

BlockDifference worstBlock(const Image& a, const Image& b)
{
    constexpr int block = 40;
    std::vector<std::uint8_t> pa = a.premultipliedRGBA(), pb = b.premultipliedRGBA();
    int w = std::min(a.pixelWidth(), b.pixelWidth()), h = std::min(a.pixelHeight(), b.pixelHeight());
    BlockDifference worst;
    for (int by = 0; by + block <= h; by += block)
        for (int bx = 0; bx + block <= w; bx += block) {
            long sum = 0;
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum += std::abs(int(pa[4 * (std::size_t(y) * a.pixelWidth() + x) + c]) -
                                        int(pb[4 * (std::size_t(y) * b.pixelWidth() + x) + c]));
            double mean = double(sum) / (3.0 * block * block);
            if (mean > worst.mean)
                worst = {mean, bx, by};
        }
    return worst;
}

// The overlay off screen as the theme renders compose it: the background, the scene's props and
// widgets each by its own renderer, and the card on top.
Image offScreen(const OverlayTheme& theme, const Meeting& meeting, Size size)
{
    Views layers{ThemeRendering::background(theme, true)};
    if (theme.scene) {
        Scene scene = theme.scene->only(SceneWhere::Overlay);
        if (!scene.props.empty())
            layers.push_back(SceneRendering::sceneLayer(theme, scene, true));
        if (!scene.widgets.empty())
            layers.push_back(WidgetRendering::widgetsLayer(theme, scene.widgets));
    }
    OverlayView card;
    card.content = OverlayContent::meeting(meeting);
    card.theme = theme;
    card.options = OverlayOptions::current();
    card.live = false;
    card.animate = true;
    card.liveness = OverlayLiveness::always();
    card.drawsBackground = false;
    card.showsWidgets = true;
    OverlayProviders noScene = ThemeRendering::providers();
    noScene.scene = nullptr;
    card.providers = &noScene;
    layers.push_back(card.body());
    ViewHost host([&layers] { return ZStack(layers); }, size);
    host.update();
    pump(200ms);
    host.update();
    return host.renderImage(1, 0);
}

} // namespace

// Props, scene widgets, pictures and the card's parts: a missing cat, widget or strip of picture
// differs by far more than the bound in its block; the rendering's rounding doesn't.
TEST(LiveFrame, ThemesWithScenesLookLiveAsTheyDoOffScreen)
{
    if (rerunOnXvfb("1920x1080x24"))
        return;
    constexpr double boundPerChannel = 12;
    BundledFonts::registerFonts();
    DesignedLayouts::install();
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    Settings::standard().removePersistentDomain();
    auto backend = makeX11WindowBackend();
    installThemeBackground(backend.get());
    OverlayHooks hooks;
    installOverlayServices(hooks);
    OverlayController::Services services;
    services.backend = backend.get();
    services.hooks = &hooks;
    services.providers = &ThemeRendering::providers();
    auto controller = std::make_unique<OverlayController>(services);
    auto saved = OvraClock::override;
    SystemTime moment = std::chrono::time_point_cast<std::chrono::seconds>(systemNow());
    OvraClock::override = moment;
    ASSERT_FALSE(backend->screens().empty());
    Screen screen = backend->screens().front();

    for (const char* id : {"lofi", "dashboard"}) {
        OverlayTheme theme = OverlayTheme::named(id);
        ASSERT_EQ(theme.id, id);
        Meeting meeting = ovra::testing::meetingAt(moment + 10min);
        controller->show(OverlayContent::meeting(meeting), theme);
        // Past the window's fade-in and the card's entrance.
        pump(3s);
        std::optional<Image> live = backend->grabScreen(screen);
        ASSERT_TRUE(live) << id;

        Image still = offScreen(theme, meeting, screen.frame.size());

        live->writePng(pngPath(std::string("live-frame-") + id));
        still.writePng(pngPath(std::string("live-frame-") + id + "-offscreen"));
        ASSERT_EQ(live->pixelWidth(), still.pixelWidth()) << id;
        BlockDifference worst = worstBlock(*live, still);
        EXPECT_LT(worst.mean, boundPerChannel)
            << id << ": the live frame differs from the off-screen render around " << worst.x << ", " << worst.y;
        controller->hide(false, 0.2, true);
        pump(300ms);
    }
    OvraClock::override = saved;
    uninstallOverlayServices();
    controller.reset();
    backend.reset();
    Settings::standard().removePersistentDomain();
    MainLoop::setMain(nullptr);
}
