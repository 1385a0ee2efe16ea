/*
 * Connects the online library, the product account and two settings sections to the rest of the
 * application through callbacks. The library gets hooks for previews, checks, account state and
 * relayed tool calls, while the delegate gets hooks that reach the library in turn. Objects are
 * passed as raw pointers, so the caller, who owns the returned library and account, has to keep
 * them alive while a hook can still run. Section builders and delayed work look up the shared
 * instances when they run and cope with finding none.
 */
#include "app/LibraryWiring.h"

#include "app/AppDelegate.h"
#include "backgrounds/EffectChecks.h"
#include "board/BoardStore.h"
#include "connector/ConnectorSection.h"
#include "connector/OvraConnector.h"
#include "library/AccountSection.h"
#include "menu/MenuSlots.h"
#include "library/CloudLibrary.h"
#include "library/OvraAccount.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayWindow.h"
#include "perf/LiveMeasure.h"
#include "platform/Json.h"

#include <nlohmann/json.hpp>
#include "platform/DistributedNotifications.h"
#include "platform/Settings.h"
#include "scenes/SceneScripts.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

constexpr double previewWidth = 960;
constexpr int stillQuality = 72;
constexpr int stripQuality = 70;
constexpr double menuSyncSeconds = 1;

// Decodes the PNG and encodes it again as JPEG. Undecodable input and an empty result from the
// encoder both give nullopt, so a caller that gets a string knows it holds bytes.
std::optional<std::string> jpegOf(const std::vector<std::uint8_t>& png, int quality)
{
    auto image = Image::decode(png);
    if (!image)
        return std::nullopt;
    auto jpeg = image->jpegData(quality);
    if (jpeg.empty())
        return std::nullopt;
    return std::string(jpeg.begin(), jpeg.end());
}

// Draws the theme once at `previewWidth` and gives up with nullopt when that drawing or its JPEG
// fails, since a preview without its still is of no use here. The cost and design texts come from
// separate audit passes over the same renderer and theme.
std::optional<CloudLibrary::Preview> preview(const OverlayTheme& theme)
{
    const ThemeRenderer& renderer = ThemeRenderer::standard();
    auto png = ThemePreviewRenderer::png(renderer, theme, previewWidth);
    if (!png)
        return std::nullopt;
    auto still = jpegOf(*png, stillQuality);
    if (!still)
        return std::nullopt;
    CloudLibrary::Preview made;
    made.jpeg = std::move(*still);
    made.cost = ThemeAudit::report(ThemeAudit::measure(renderer, theme), theme);
    made.design = ThemeAudit::reviewText(ThemeAudit::review(renderer, theme));
    // The swipe picture is an extra: when the strip can't be drawn or encoded, `swipe` stays empty
    // and the rest of the preview is still returned.
    if (theme.swipe)
        if (auto strip = ThemeAudit::swipeStrip(renderer, theme, std::nullopt))
            made.swipe = jpegOf(*strip, stripQuality);
    return made;
}

} // namespace

// The two saved checks look up an earlier result by hash; the other two start a check from source.
LibraryChecks libraryChecks()
{
    LibraryChecks made;
    made.savedEffect = [](const std::string& hash) { return CustomEffects::savedCheck(hash); };
    made.savedScript = [](const std::string& hash) { return SceneScripts::savedCheck(hash); };
    // Both run the downloaded code only in their sandboxed children.
    made.checkEffect = [](const std::string& source, std::function<void()> done) {
        // The result is dropped here, so `done` tells only that the check ended, not that it
        // passed. The outcome has to be read separately, as through `savedEffect`.
        CustomEffects::check(source, [done = std::move(done)](CheckResult) { done(); });
    };
    // Unlike the effect check this one takes no callback, so the caller has nothing to wait for
    // but the call's return.
    made.checkScript = [](const std::string& source, const std::vector<std::string>& propIDs) {
        SceneScripts::checkSync(source, propIDs);
    };
    return made;
}

// The caller owns the result, but two delegate hooks keep a plain pointer to it. Neither
// `libraryStart` nor `approvePairing` may be called after the library is destroyed, and
// `delegate`, `http` and `wake` have to outlive the library's use of them.
std::unique_ptr<CloudLibrary> installLibrary(AppDelegate& delegate, HttpClient& http, SystemSignal* wake)
{
    CloudLibrary::Services services;
    services.settings = &Settings::standard();
    services.http = &http;
    services.board = &BoardStore::shared();
    services.distributed = &DistributedNotifications::shared();
    services.wake = wake;
    CloudLibrary::Hooks hooks;
    AppDelegate* shell = &delegate;
    // The windows are read at each call, so the answer follows overlays that open and close later.
    // Null entries are skipped, and one visible window is enough.
    hooks.overlayUp = [shell] {
        for (const auto& window : shell->overlay().windows())
            if (window && window->isVisible())
                return true;
        return false;
    };
    hooks.preview = preview;
    hooks.checks = libraryChecks();
    hooks.accountGone = [] {
        // The library is made before the account, so there may be no shared account to clear yet;
        // then nothing happens.
        if (OvraAccount* account = OvraAccount::shared())
            account->set(std::nullopt, std::nullopt);
    };
    hooks.relay.call = [](const std::string& tool, const json::Value& arguments) {
        return OvraConnector::call(tool, arguments);
    };
    hooks.relay.ensureChecked = [](const std::string& themeID, std::function<void()> done) {
        CustomEffects::ensureChecked(themeID, std::move(done));
    };
    hooks.relay.liveMeasure = [](const std::string& themeID) { return LiveMeasure::run(themeID); };

    auto library = std::make_unique<CloudLibrary>(std::move(services), std::move(hooks));
    // Taken before the return moves the unique_ptr. The move changes only the owner, not the
    // object's address, so the hooks' pointer stays good.
    CloudLibrary* client = library.get();
    delegate.hooks.libraryStart = [client] { client->start(); };
    delegate.hooks.approvePairing = [client](const std::string& url) { client->approveFromLink(url); };
    delegate.hooks.menuShown = [] {
        Timer later = MainLoop::main().after(std::chrono::duration_cast<Duration>(Seconds(menuSyncSeconds)), [] {
            // The library may be gone by the time the delay ends, so it is looked up then instead
            // of being captured like `client` above.
            if (CloudLibrary* shared = CloudLibrary::shared())
                spawn(shared->sync());
        });
        // The handle is a local variable; releasing it lets the delayed sync outlast this hook.
        later.release();
    };
    return library;
}

// The account is given pointers to all three arguments, so it has to be destroyed before them, as
// runMenuBarApplication does by resetting the account ahead of the library.
std::unique_ptr<OvraAccount> installAccount(CloudLibrary& library, HttpClient& http, GoogleAuth& auth)
{
    return std::make_unique<OvraAccount>(
        OvraAccount::Services{.settings = &Settings::standard(), .http = &http, .library = &library, .auth = &auth});
}

// The account slot captures the delegate's address, so `uninstallSections` has to run before the
// delegate is destroyed.
void installSections(AppDelegate& delegate)
{
    AppDelegate* shell = &delegate;
    MenuSlots& slots = MenuSlots::shared();
    // The shared instances are looked up at each build, so a section drawn while they aren't there
    // (early in launch, late at exit) shows nothing.
    slots.account = [shell](const OverlayTheme& theme) -> View {
        OvraAccount* account = OvraAccount::shared();
        CloudLibrary* library = CloudLibrary::shared();
        // This section needs both objects; the connector section below needs only the library.
        if (!account || !library)
            return EmptyView();
        AccountSection section{theme, account, library};
        // The sign-in task is made inside the window's operation, so signing in starts only when
        // the shell runs that operation.
        section.signIn = [shell, account] {
            spawn(shell->withSignInWindow([account] { return account->signIn(); }));
        };
        return section.body();
    };
    slots.connector = [](const OverlayTheme& theme) -> View {
        CloudLibrary* library = CloudLibrary::shared();
        if (!library)
            return EmptyView();
        return ConnectorSection{theme, library}.body();
    };
}

// MenuSlots is shared and outlives the delegate, so emptying the slots drops the pointer captured
// in them. The menu has no builder to call for either section afterwards.
void uninstallSections()
{
    MenuSlots::shared().account = nullptr;
    MenuSlots::shared().connector = nullptr;
}

} // namespace ovra
