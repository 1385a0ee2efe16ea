/*
 * Builds the app's long-lived parts from the services it is given, connects them at launch and
 * routes opened links and theme files to the import or pairing hooks. The constructor only creates
 * the parts; applicationDidFinishLaunching sets their callbacks first and then starts the
 * scheduler, so the first results already have somewhere to go. Parts hold plain pointers and
 * references to each other and to the services, so both the order of construction and the
 * services' lifetime matter. Callbacks that may arrive late are wrapped by life_, which the
 * destructor ends before it takes anything down. Work that has to wait for the keyring is retried
 * on timers, so launch never stops for it.
 */
#include "app/AppDelegate.h"

#include "app/DoubleTapHotkey.h"
#include "app/SigningInView.h"
#include "app/SpaceSwipeBlocker.h"
#include "app/SwipeDownHotkey.h"
#include "board-views/BoardEscape.h"
#include "calendar/Scheduler.h"
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/GoogleAuth.h"
#include "menu/MenuNavigation.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlaySounds.h"
#include "overlay/OverlayHooks.h"
#include "platform/DesktopOverview.h"
#include "platform/DistributedNotifications.h"
#include "platform/Files.h"
#include "platform/GestureThread.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/TouchpadGestures.h"
#include "service/OnboardingFlow.h"
#include "themes/ThemeSharing.h"
#include "themes/services/CalendarDirectory.h"
#include "themes/services/OvraSignals.h"
#include "ui/StatusItem.h"
#include "ui/Window.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetData.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

namespace {

const Log log("app");

// A theme file is at most this big; one byte more tells a bigger file from one at the limit.
std::optional<std::string> readThemeFile(const std::string& path)
{
    // Non-blocking, so a FIFO or a device named like a theme file can't hold the main thread.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // The check asks the open descriptor, not the path, so it describes the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    size_t limit = ThemeSharing::maxFileBytes + 1;
    char buffer[64 * 1024];
    while (bytes.size() < limit) {
        // Asking for no more than what is left keeps the result within the limit: with 10 bytes to
        // go, at most 10 are read.
        ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), limit - bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The path of a file link or a plain path; nothing for other links.
std::optional<std::string> filePath(const std::string& url)
{
    // A plain path is returned as it stands: a "%20" in it is part of the name and isn't decoded.
    if (!url.empty() && url[0] == '/')
        return url;
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // An escape counts only with two hex digits after it, so "%zz" or a "%2" at the end stays
        // literal and stoi never sees text it would throw on. The casts matter because isxdigit is
        // undefined for negative char values.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool isPairingLink(const std::string& url) { return url.rfind("ovra://pair", 0) == 0 && (url.size() == 11 || url[11] == '?' || url[11] == '/'); }

} // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services))
{
    scheduler_ = std::make_unique<Scheduler>(*services_.calendars, *services_.settings, services_.wake,
                                             services_.calendarsChanged);
    auto toGestureThread = [](std::function<void()> job) { GestureThread::shared().post(std::move(job)); };
    // The overlay's windows are the blocker's only source unless the touchpads themselves are read.
    blocker_ = std::make_unique<SpaceSwipeBlocker>(
        MainLoop::main(),
        [this] { return touchpad_ && touchpad_->source() == TouchpadGestures::Source::Libinput; },
        toGestureThread);
    swipeDown_ = std::make_unique<SwipeDownHotkey>(*services_.settings, MainLoop::main(), toGestureThread);
    OverlayController::Services overlay;
    // The overlay gets a raw pointer, so blocker_ has to be created before this and must outlive
    // the overlay's use of it.
    overlay.swipeBlocker = blocker_.get();
    overlay.backend = services_.backend;
    overlay.lock = services_.lock;
    overlay.workspace = services_.workspace;
    // This points into the delegate itself, so hooks filled in later, such as boardEscapeClose at
    // launch, are seen without passing them again.
    overlay.hooks = &overlayHooks_;
    overlay.providers = services_.overlayProviders;
    overlay_ = std::make_unique<OverlayController>(overlay);
    makeSignInWindow();
    hotkey_ = std::make_unique<DoubleTapHotkey>(*services_.settings);
    // The lambda holds this pointer and asks for the accounts each time it is called, so the
    // answer follows accounts added or removed later.
    CalendarAuth* accounts = services_.accounts;
    onboarding_ = std::make_unique<OnboardingFlow>(*services_.settings,
                                                   [accounts] { return !accounts->accounts().empty(); });
}

AppDelegate::~AppDelegate()
{
    life_.end();
    if (!touchpad_)
        return;
    // The reader stops first; then whatever it left on the gesture thread runs before the machines go.
    touchpad_.reset();
    // The job refers to this local promise, which the wait keeps alive until the job has set it.
    // Destroying the delegate on the gesture thread itself would leave that wait without anyone to
    // end it.
    std::promise<void> drained;
    GestureThread::shared().post([&drained] { drained.set_value(); });
    drained.get_future().wait();
}

void AppDelegate::registerDefaults()
{
    services_.settings->registerDefaults({
        {"leadMinutes", 1},
        {"theme", "midnight"},
        {OverlaySounds::soundKey, "theme"},
        {"snoozeMinutes", 1},
        {"countdownStyle", "pill"},
        {"showAttendees", true},
        {"showCalendar", true},
        {OverlayController::displaysKey, "all"},
        {"customDim", 0.45},
        {OverlaySounds::soundVolumeKey, 0.8},
        {OverlaySounds::pauseMusicKey, false},
        {"doubleOption", true},
        {"swipeDownOpens", true},
    });
}

// Carries an old playSound = false over as the sound "None". Missing, true or non-boolean values
// write nothing, which leaves the default "theme" in force. Once a sound is stored, later launches
// return at the first check.
void AppDelegate::migrateSoundSetting()
{
    Settings& settings = *services_.settings;
    if (settings.contains(OverlaySounds::soundKey))
        return;
    auto legacy = settings.value("playSound");
    if (legacy && legacy->is_boolean() && !legacy->get<bool>())
        settings.set(OverlaySounds::soundKey, "None");
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The migration comes before the defaults, so that a default registered for the sound key
    // can't be taken for a choice the user made.
    migrateSoundSetting();
    registerDefaults();
    // Escape closes an open note sheet before anything else the overlay does with it.
    observers_.push_back(BoardEscape::observe([this](const std::function<void()>& close) { overlayHooks_.boardEscapeClose = close; }));
    // The sign-in operation is handed to withVisibleSignIn and awaited, so the caller's task
    // finishes only when that one does.
    if (services_.auth)
        services_.auth->signInHost = [this](std::function<Task<void>()> operation) -> Task<void> {
            co_await withVisibleSignIn(std::move(operation));
        };
    if (services_.distributed)
        observers_.push_back(services_.distributed->observe(OvraSignals::previewTheme,
                                                            life_.guard([this](const Notification& n) {
                                                                // A preview request that names no theme is ignored.
                                                                if (n.object)
                                                                    previewTheme(*n.object);
                                                            })));
    observers_.push_back(services_.local->observe(OvraSignals::closeOverlay,
                                                  life_.guard([this](const Notification&) { closeMenuRequest(); })));
    installStatusItem();

    scheduler_->onDue = [this](const Meeting& meeting) { return due(meeting); };
    scheduler_->onComingDue = [this](const Meeting& meeting) { comingDue(meeting); };
    scheduler_->onChange = [this] { updateStatusTitle(); };
    overlay_->onSnooze = [this](const Meeting& meeting) { snoozed(meeting); };
    // The widgets' meetings and the themes' calendar list follow the scheduler from the first fetch.
    WidgetData::shared().attach(*scheduler_);
    CalendarDirectory::publish(*scheduler_);
    scheduler_->start();

    hotkey_->onTrigger = life_.guard([this] { toggleMenu(); });
    if (services_.globalKeys)
        hotkey_->start(MainLoop::main());
    installSwipes();
    // The owner arrives without its type and the cast doesn't check it: a kept menu with any other
    // kind of owner would be undefined behaviour here.
    overlay_->onMenuKept = [](const std::shared_ptr<void>& owner) {
        // Kept menus are prepared ones, whose owners are navigations (keepMenuReady).
        if (owner)
            std::static_pointer_cast<MenuNavigation>(owner)->reset();
    };
    keepMenuReadySoon(firstMenuReadySeconds);
    watchMenuConditions();

    if (hooks.libraryStart)
        hooks.libraryStart();

    setUpOnboarding();
    observers_.push_back(services_.local->observe(OnboardingFlow::resumeSetup,
                                                  life_.guard([this](const Notification&) { resumeSetup(); })));
    // Migration is told whether accounts exist before the local calendars are connected below, so
    // an account added by that default isn't mistaken for an earlier setup.
    OnboardingFlow::migrate(*services_.settings, !services_.accounts->accounts().empty());
    connectLocalCalendarsByDefault();

    bool done = services_.settings->boolean("onboardingDone", false);
    if (done) {
        // Asked after the local calendars had their chance to be connected. The menu and the
        // onboarding are posted, not called, so that they open from the main loop once launch has
        // returned.
        if (services_.accounts->accounts().empty())
            MainLoop::main().post(life_.guard([this] { showMenu(false, false); }));
    } else {
        MainLoop::main().post(life_.guard([this] { showOnboarding(); }));
    }
}

// Adds the computer's own calendars as an account, once, when there is no other account. The
// offered key records that this happened, and it is written only when the account list has no
// unsaved changes left, here or in saveLocalCalendarsOnceUnlocked.
void AppDelegate::connectLocalCalendarsByDefault()
{
    Settings& settings = *services_.settings;
    // Connected at an earlier launch while the keyring was locked: saved once it opens.
    if (saveLocalCalendarsLater())
        return;
    if (!services_.accounts->accounts().empty() || settings.contains(localCalendarsOfferedKey))
        return;
    // Without local calendars nothing is recorded, so a later launch asks again and can still
    // connect calendars set up in the meantime.
    if (!services_.hasLocalCalendar || !services_.hasLocalCalendar())
        return;
    Account account;
    account.email = Account::localCalendarsLabel;
    account.kind = CalendarProvider::Apple;
    account.editing = settings.boolean(GoogleAuth::editingKey, false);
    // Saving the account list into a locked keyring would wait on the unlock prompt, with the launch
    // (and everything else on the main loop) stuck behind it: the list stays in memory, as without
    // a keyring, and is saved once the user unlocks it.
    services_.accounts->storeWithoutWaiting(account);
    if (!saveLocalCalendarsLater())
        settings.set(localCalendarsOfferedKey, true); // set once: a removed account isn't added back
    log.info("Connected the calendars on this computer");
    scheduler_->refreshInBackground();
}

// Returns true while the account list has unsaved changes, which tells the caller to leave the
// offered key alone. The flag keeps it to one chain of retry timers however often this is called.
bool AppDelegate::saveLocalCalendarsLater()
{
    if (!services_.accounts->hasUnsaved())
        return false;
    if (!savingOnceUnlocked_) {
        savingOnceUnlocked_ = true;
        log.info("The keyring is locked; the calendars on this computer are saved to it once it is unlocked");
        after(keyringRetrySeconds, [this] { saveLocalCalendarsOnceUnlocked(); });
    }
    return true;
}

void AppDelegate::saveLocalCalendarsOnceUnlocked()
{
    // While the keyring stays locked this only schedules itself again, with the flag still set so
    // that no second chain starts. Without a secret store there is nothing to wait for and the
    // save is tried at once.
    if (services_.secrets && services_.secrets->isLocked()) {
        after(keyringRetrySeconds, [this] { saveLocalCalendarsOnceUnlocked(); });
        return;
    }
    // Cleared before the save, so that after a failure a later call can start waiting again.
    savingOnceUnlocked_ = false;
    services_.accounts->saveKept();
    // Unsaved, they are offered again at the next launch.
    if (auto problem = services_.accounts->saveProblem()) {
        log.warning("Couldn't save the calendars on this computer to the keyring: {}", *problem);
        return;
    }
    services_.settings->set(localCalendarsOfferedKey, true);
    log.info("Saved the calendars on this computer to the keyring");
}

void AppDelegate::applicationWillTerminate()
{
    if (hooks.willTerminate)
        hooks.willTerminate();
}

void AppDelegate::open(const std::vector<std::string>& urls)
{
    // Each link is handled by itself: openOne catches read failures, so an unreadable theme
    // doesn't keep the ones after it from opening.
    for (auto& url : urls)
        openOne(url);
}

void AppDelegate::openOne(const std::string& url)
{
    // Pairing links are taken out first, as anything that isn't a file would otherwise be read as
    // a theme link.
    if (isPairingLink(url)) {
        if (hooks.approvePairing)
            hooks.approvePairing(url);
        else
            log.info("A pairing link arrived; the online library isn't part of this build");
        return;
    }
    try {
        ThemeSharing::Shared shared;
        if (auto path = filePath(url)) {
            auto bytes = readThemeFile(*path);
            if (!bytes)
                throw ThemeSharing::ReadError(ThemeSharing::Failure::Unreadable);
            // A file exactly at the limit passes. A bigger one was read up to one byte past it,
            // whatever its real size, and is refused here before any parsing.
            if (bytes->size() > ThemeSharing::maxFileBytes)
                throw ThemeSharing::ReadError(ThemeSharing::Failure::TooBig);
            shared = ThemeSharing::read(*bytes);
        } else {
            shared = ThemeSharing::readLink(url);
        }
        log.info("Received the theme \u201c{}\u201d", shared.name);
        // The import is offered a file encoded anew from the name and style that were read, not
        // the received bytes. If encoding gives nothing, no import is offered.
        auto data = ThemeSharing::fileData(shared.name, shared.style);
        if (hooks.offerImport && data)
            hooks.offerImport(shared.name, *data);
    } catch (const ThemeSharing::ReadError& e) {
        log.warning("Couldn't read a theme that was opened with Ovra: {}", e.what());
        if (hooks.importFailed)
            hooks.importFailed(e.what());
    }
}

void AppDelegate::makeSignInWindow()
{
    WindowOptions options;
    options.frame = {0, 0, 320, 400};
    options.style = WindowStyle::Titled;
    options.closable = true;
    options.transparent = false;
    options.title = "Ovra";
    mainWindow_ = std::make_unique<Window>(*services_.backend, options);
    signInHost_ = std::make_unique<ViewHost>([this] { return SigningInView([this] { cancelSignIn(); }); },
                                             Size{320, 400});
    signInHost_->attach(*mainWindow_);
    // Closing the window takes the same path as the view's own cancel, so a sign-in ends the same
    // way from either.
    mainWindow_->setCloseRequestHandler(life_.guard([this] { cancelSignIn(); }));
}

void AppDelegate::after(double seconds, std::function<void()> fn)
{
    auto delay = std::chrono::duration_cast<Duration>(Seconds(seconds));
    // Finished timers are dropped before a new one is added, or the keyring retries would make the
    // list grow for as long as the keyring stays locked.
    std::erase_if(timers_, [](const Timer& t) { return !t.active(); });
    timers_.push_back(MainLoop::main().after(delay, life_.guard(std::move(fn))));
}

} // namespace ovra
