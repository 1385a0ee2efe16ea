// The application's showOnboarding on a 1920 × 1080 fake screen in software, until the setup
// window's first frame is composed and handed to the window, with the theme tiles' pictures cold:
// not decoded and not in the page cache, so they come from the disk. On the welcome step, and
// resumed on the theme step, whose first frame draws all sixteen tiles.
#include "../tests/calendar/FakeCalendarSource.h"

#include "app/AppDelegate.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/TokenStore.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayProviders.h"
#include "overlay/OverlayWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/OvraClock.h"
#include "platform/SecretStore.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "platform/Workspace.h"
#include "service/OnboardingFlow.h"
#include "service/onboarding/TileImages.h"
#include "support/TestSetup.h"
#include "ui/FakeWindowBackend.h"
#include "ui/Window.h"

#include "BlitReference.h"

#include <QApplication>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace ovra;
using Step = OnboardingFlow::Step;

namespace {

const bool privateHome = [] {
    ovra::testing::usePrivateHome("bench-onboarding-start", {.removeAtExit = true});
    return true;
}();

// The delegate's tray icon and sign-in window are widgets.
QApplication& widgetApp()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit its destructor would reach Qt's font cache, made after it.
    static QApplication& application = *new QApplication(argc, argv);
    return application;
}

// Drops the shipped thumbnails from the page cache, so the next read of each comes from the disk.
void evictShippedThumbnails()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(OVRA_SHIPPED_THUMBNAILS, ignored)) {
        if (!entry.is_regular_file())
            continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Each run starts with the setup hidden, the pictures forgotten and evicted; it ends at the frame.
void ShowOnboardingToFirstFrame(benchmark::State& state)
{
    widgetApp();
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    OvraClock::override = loop.now();
    Settings& settings = Settings::standard();
    settings.removePersistentDomain();
    settings.set("onboardingStep", std::string(OnboardingFlow::rawValue(Step(state.range(0)))));
    FakeWindowBackend backend;
    Screen main;
    main.id = main.name = "DUMMY0";
    main.frame = main.visibleFrame = {0, 0, 1920, 1080};
    main.primary = true;
    backend.setScreens({main});
    MemorySecretStore secrets;
    TokenStore tokens(secrets, "");
    CalendarAuth accounts(tokens, secrets, settings);
    test::FakeCalendarSource source;
    source.accounts = false;
    ManualSessionLock lock;
    RecordingWorkspace workspace;
    NotificationCenter local;
    std::vector<double> times;
    {
        AppDelegate::Services services;
        services.settings = &settings;
        services.accounts = &accounts;
        services.calendars = &source;
        services.backend = &backend;
        services.workspace = &workspace;
        services.lock = &lock;
        services.local = &local;
        services.secrets = &secrets;
        services.overlayProviders = &OverlayProviders::stills();
        AppDelegate delegate(services);
        delegate.applicationDidFinishLaunching();
        loop.runUntilIdle();
        for (auto _ : state) {
            state.PauseTiming();
            delegate.overlay().hide(false);
            loop.advance(std::chrono::seconds(1));
            onboarding::TileImages::clearForTesting();
            evictShippedThumbnails();
            state.ResumeTiming();
            auto start = bench::Clock::now();
            delegate.showOnboarding();
            auto& windows = delegate.overlay().windows();
            while (windows.empty() || windows.front()->window().framesDrawn() == 0)
                loop.advance(std::chrono::milliseconds(1));
            times.push_back(bench::msSince(start));
        }
        delegate.overlay().hide(false);
        loop.runUntilIdle();
    }
    OvraClock::override.reset();
    MainLoop::setMain(nullptr);
    bench::report(state, times);
}
BENCHMARK(ShowOnboardingToFirstFrame)->ArgName("step")->Arg(int(Step::welcome))->Arg(int(Step::theme))->Iterations(11)->Unit(benchmark::kMillisecond);

} // namespace
