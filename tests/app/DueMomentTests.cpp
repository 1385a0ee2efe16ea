// A meeting's overlay in every designed theme on a real X display, wired as the application wires
// it: each shows its first frame within moments of the due instant, never seconds later.
#include "app/OverlayWiring.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "overlay/OverlayContent.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayWindow.h"
#include "platform/QtMainLoop.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"

#include "../overlay/OverlayTesting.h"
#include "../ui/XvfbChild.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

// A generous bound: a theme whose first frame took 15 s (a full-screen path of thousands of
// stripes) fails it by far, a loaded machine doesn't.
TEST(DueMoment, EveryDesignedThemeDrawsItsFirstFrameAtOnce)
{
    if (rerunOnXvfb("1920x1080x24"))
        return;
    constexpr double limitSeconds = 5;
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    Settings::standard().removePersistentDomain();
    auto backend = makeX11WindowBackend();
    installThemeBackground(backend.get());
    OverlayHooks hooks;
    installOverlayServices(hooks);
    OverlayProviders providers = backgroundProviders();
    OverlayController::Services services;
    services.backend = backend.get();
    services.hooks = &hooks;
    services.providers = &providers;
    auto controller = std::make_unique<OverlayController>(services);
    for (const OverlayTheme& theme : OverlayTheme::designed()) {
        auto due = std::chrono::steady_clock::now();
        controller->show(OverlayContent::meeting(ovra::testing::meetingAt(systemNow() + 1min)), theme);
        auto drawn = [&] {
            const auto& windows = controller->windows();
            return !windows.empty() && std::all_of(windows.begin(), windows.end(),
                                                   [](auto& w) { return w->window().framesDrawn() > 0; });
        };
        while (!drawn() && std::chrono::steady_clock::now() - due < std::chrono::duration<double>(limitSeconds * 3)) {
            QGuiApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(2ms);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count();
        std::cout << theme.id << ": first frame after " << seconds << " s\n";
        EXPECT_TRUE(drawn()) << theme.id;
        EXPECT_LT(seconds, limitSeconds) << theme.id << "'s first frame came late";
        controller->hide(false, 0.2, true);
        QGuiApplication::processEvents();
    }
    uninstallOverlayServices();
    controller.reset();
    backend.reset();
    Settings::standard().removePersistentDomain();
    MainLoop::setMain(nullptr);
}
