#include "app/MenuBarApplication.h"

#include "app/AppDelegate.h"
#include "app/DiagnosticsWiring.h"
#include "app/LibraryWiring.h"
#include "app/LiveInputReadings.h"
#include "app/MenuWiring.h"
#include "app/OverlayWiring.h"
#include "app/SingleInstance.h"
#include "app/UpdateWiring.h"
#include "backgrounds/ShaderPipelines.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "calendar/CalendarClient.h"
#include "calendar/CalendarClientEditor.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "library/OvraAccount.h"
#include "calendar/local/MacCalendars.h"
#include "kit/PopupCenter.h"
#include "platform/DesktopNotice.h"
#include "music/SpotifyAccount.h"
#include "music/SpotifyAccountConnection.h"
#include "library/CloudLibrary.h"
#include "platform/DistributedNotifications.h"
#include "platform/Folders.h"
#include "platform/InstallInfo.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/QtHttpClient.h"
#include "platform/QtMainLoop.h"
#include "platform/SecretStore.h"
#include "platform/SessionLock.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/Workspace.h"
#include "theme-editing/ThemeEditing.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/BundledFonts.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeRules.h"
#include "ui/WindowBackend.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// A later start: the running instance gets the links and files; this process ends.
int handOver(const SingleInstance& instance, const std::vector<std::string>& commandLine)
{
    auto arguments = SingleInstance::forwardable(commandLine);
    if (arguments.empty()) {
        std::fputs("Ovra is already running.\n", stdout);
        return 0;
    }
    switch (instance.forward(arguments)) {
    case SingleInstance::Forwarded::Accepted:
        return 0;
    case SingleInstance::Forwarded::NoInstance:
        std::fputs("Ovra: another Ovra holds the instance lock but doesn't answer.\n", stderr);
        return 1;
    case SingleInstance::Forwarded::Refused:
        std::fprintf(stderr, "Ovra: the running Ovra didn't take the %zu items (at most %zu, each under %zu KiB).\n",
                     arguments.size(), SingleInstance::maxArguments, SingleInstance::maxLineBytes / 1024);
        return 1;
    }
    return 1;
}

bool hasLocalCalendar()
{
    Account local;
    local.email = Account::localCalendarsLabel;
    local.kind = CalendarProvider::Apple;
    return !MacCalendars::shared().calendars(local.id()).empty();
}

// Theme pictures are decoded no larger than the largest screen needs.
void followScreenPixels(const WindowBackend& backend)
{
    int largest = 0;
    for (auto& screen : backend.screens())
        largest = std::max(largest, static_cast<int>(std::max(screen.frame.width, screen.frame.height) * screen.scale));
    if (largest > 0)
        ThemeImages::setScreenPixels(largest);
}

// The themes an overlay may show with: the chosen one, those the rules may pick, every designed one
// for "random".
std::vector<OverlayTheme> themesThatMayShow(Settings& settings)
{
    std::set<std::string> ids{settings.string("theme", "midnight")};
    ThemeRules rules = ThemeRules::decode(settings.data(ThemeRules::settingsKey).value_or(std::string()));
    for (const auto& entry : rules.byCalendar)
        ids.insert(entry.second);
    if (rules.byTime)
        ids.insert({rules.morning, rules.afternoon, rules.evening});
    std::vector<OverlayTheme> themes;
    for (const std::string& id : ids) {
        if (id == "random") {
            auto designed = OverlayTheme::designed();
            themes.insert(themes.end(), designed.begin(), designed.end());
        } else {
            themes.push_back(OverlayTheme::named(id));
        }
    }
    return themes;
}

// Whether an overlay may draw a background with a program.
bool shadersMayShow(Settings& settings)
{
    auto themes = themesThatMayShow(settings);
    return std::any_of(themes.begin(), themes.end(), [](const OverlayTheme& t) { return ShaderPipelines::neededBy(t); });
}

// The pictures of the themes that may show are decoded ahead, at the screens' size, so a due
// meeting finds them ready; the other themes' are decoded when something draws them.
void prewarmPicturesThatMayShow(Settings& settings) { ThemeImages::prewarm(themesThatMayShow(settings), false); }

// The GPU driver (llvmpipe alone holds ~130 MB) is loaded and the programs compiled only once a
// theme that draws with them may show; warming up happens once.
void warmUpShadersWhenNeeded(Settings& settings)
{
    if (shadersMayShow(settings))
        ShaderPipelines::warmUp();
}

} // namespace

int runMenuBarApplication(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("Ovra: there is no display to show the tray icon and the overlays on. Start it in a "
                   "desktop session, or with scripts/run, which starts a virtual display.\n",
                   stderr);
        return 1;
    }
    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(folders::temporary());
        if (!instance->claim())
            return handOver(*instance, std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ovra: couldn't make sure it runs only once: %s\n", e.what());
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName("Ovra");
    app.setOrganizationDomain("quillmore.com");
    app.setQuitOnLastWindowClosed(false);  // a tray application has no main window

    BundledFonts::registerFonts();

    QtMainLoop loop;
    MainLoop::setMain(&loop);

    // SIGINT and SIGTERM end the loop normally, so exit handlers run.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    FdWatch signalWatch = loop.watchReadable(signalPipe[0], [&loop] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        loop.quit(0);
    });

    // The services the delegate runs on, for the life of the loop.
    Settings& settings = Settings::standard();
    CalendarAuth& accounts = CalendarAuth::shared();
    QtHttpClient http;
    GoogleAuth auth(accounts, http, Workspace::standard(), settings);
    // The calendar views switch editing through the account manager; the sign-in runs here.
    accounts.editingSwitch = [&auth](bool wanted, Account account) { return auth.setEditing(wanted, std::move(account)); };
    CalendarClient calendars(accounts, auth);
    // The scheduler's event changes (the calendar views' create, move, answer, delete) go here.
    CalendarClientEditor editor(calendars, accounts);
    auto backend = makeX11WindowBackend();
    // The nine backgrounds compile in the background before the first overlay that needs them.
    warmUpShadersWhenNeeded(settings);
    std::vector<Subscription> themeChoices;
    for (const char* key : {"theme", ThemeRules::settingsKey})
        themeChoices.push_back(settings.observe(key, [&settings](const std::string&) {
            warmUpShadersWhenNeeded(settings);
            prewarmPicturesThatMayShow(settings);
        }));
    installThemeBackground(backend.get());
    installLiveInputReadings();
    auto lock = makeLogindSessionLock();
    auto wake = makeWakeSignal();
    ManualSignal calendarsChanged;
    MacCalendars::shared().watchChanges([&calendarsChanged] { calendarsChanged.fire(); });
    followScreenPixels(*backend);
    Subscription screens = backend->observeScreens([&backend] { followScreenPixels(*backend); });
    prewarmPicturesThatMayShow(settings);

    AppDelegate::Services services;
    services.settings = &settings;
    services.accounts = &accounts;
    services.secrets = &SecretStore::standard();
    services.calendars = &calendars;
    services.auth = &auth;
    services.backend = backend.get();
    services.workspace = &Workspace::standard();
    services.lock = lock.get();
    services.local = &NotificationCenter::shared();
    services.distributed = &DistributedNotifications::shared();
    services.wake = wake.get();
    services.calendarsChanged = &calendarsChanged;
    services.hasLocalCalendar = hasLocalCalendar;
    services.globalKeys = true;
    services.touchpadGestures = true;
    services.overlayProviders = &ThemeRendering::providers();
    auto delegate = std::make_unique<AppDelegate>(services);
    delegate->scheduler().setEditor(&editor);
    installMenu(*delegate, &auth);
    // The widgets' settings reach the Spotify account through this; it is made when first shown,
    // with the sign-in window of this shell around its browser wait.
    AppDelegate* signInShell = delegate.get();
    SpotifyConnection::shared() = connectionOf([signInShell]() -> SpotifyAccount& {
        SpotifyAccount& account = SpotifyAccount::shared();
        if (!account.signInHost)
            account.signInHost = [signInShell](std::function<Task<void>()> operation) {
                return signInShell->withSignInWindow(std::move(operation));
            };
        return account;
    });
    installOverlayServices(delegate->overlayHooks());
    auto diagnostics = std::make_unique<DiagnosticsWiring>(*delegate, http, *backend,
                                                           std::vector<std::string>(argv, argv + argc));
    diagnostics->start();
    auto library = installLibrary(*delegate, http, wake.get());
    auto account = installAccount(*library, http, auth);
    installSections(*delegate);
    delegate->applicationDidFinishLaunching();

    // New versions are told of, never installed: the package manager updates a packaged app.
    auto notices = makeDesktopNotice();
    std::unique_ptr<Updater> updater = installUpdater(
        *delegate, {.settings = &settings, .http = &http, .notices = notices.get(), .workspace = &Workspace::standard(), .wake = wake.get()},
        Updater::Build::standard(InstallInfo::installed()));
    updater->start();

    AppDelegate* routed = delegate.get();
    instance->listen(loop, [routed](std::vector<std::string> arguments) { routed->open(arguments); });
    if (auto own = SingleInstance::forwardable(std::vector<std::string>(argv, argv + argc)); !own.empty())
        loop.post([routed, own] { routed->open(own); });
    Log("app").info("Ovra is running");
    int status = loop.run();
    ThemeEditing::finishPending();
    ThemeImages::finishPrewarming();
    uninstallUpdater();
    uninstallSections();
    delegate->applicationWillTerminate();
    // Popups own windows of the backend and of Qt: they go before either, not with the static center.
    PopupCenter::shared().close(0, false);
    PopupCenter::shared().releaseIdle();
    uninstallOverlayServices();
    SpotifyConnection::shared() = {};
    if (SpotifyAccount* spotify = SpotifyAccount::sharedIfMade())
        spotify->signInHost = nullptr;
    diagnostics.reset();
    account.reset();
    library.reset();
    delegate.reset();
    updater.reset();
    accounts.editingSwitch = nullptr;
    MainLoop::setMain(nullptr);
    return status;
}

} // namespace ovra
