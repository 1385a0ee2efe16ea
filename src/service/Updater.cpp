/*
 * Looks for a newer version and tells the user about it; it installs nothing itself. Checks come
 * from timers, from waking or from the button, and meet in check, which fetches the feed and then
 * its signature. Both requests end in finish, which records the time, takes over the outcome,
 * publishes and sets the next timer. A newer version is held in waiting_ until neither an overlay
 * nor a near meeting is in the way, and then one notice is shown. Callbacks go through life_,
 * which the destructor ends.
 */
#include "service/Updater.h"

#include "calendar/Url.h"
#include "platform/AppInfo.h"
#include "platform/Base64.h"
#include "platform/DesktopNotice.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/Workspace.h"
#include "service/UpdateFeed.h"

#include <nlohmann/json.hpp>

#include <chrono>

#ifndef OVRA_UPDATE_FEED_URL
#define OVRA_UPDATE_FEED_URL ""
#endif
#ifndef OVRA_UPDATE_PUBLIC_KEY
#define OVRA_UPDATE_PUBLIC_KEY ""
#endif

namespace ovra {

namespace {

const char* lastRunKey = "lastRunVersion";
const char* updatedAtKey = "updatedAt";
const char* overrideKey = "updateFeedOverride";
const char* lastCheckKey = "updateLastCheck";
// Holds the version last announced, so that the same one isn't announced again after a restart.
const char* notifiedKey = "updateNotified";

Log log() { return Log("updates"); }

Duration duration(Seconds s) { return std::chrono::duration_cast<Duration>(s); }

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

// "<feed>.sig", before any query.
std::string signatureAddress(std::string feed)
{
    // "feed.json?c=1" becomes "feed.json.sig?c=1"; added at the very end, the suffix would become
    // part of the query.
    size_t end = feed.find_first_of("?#");
    return feed.insert(end == std::string::npos ? feed.size() : end, ".sig");
}

HttpRequest feedRequest(std::string url, size_t maxBytes)
{
    HttpRequest request;
    request.url = std::move(url);
    // Nothing about the user goes with a check: no languages, no browser's agent.
    request.headers = {{"Accept-Language", "*"}, {"User-Agent", "Ovra"}};
    request.timeout = std::chrono::seconds(30);
    request.maxBodyBytes = maxBytes;
    // A redirect isn't followed, so the reply comes from the address feedAddress has checked.
    request.followRedirects = false;
    request.crossOrigin = CrossOriginRedirect::Refuse;
    return request;
}

// The sentence for a reply that isn't the file asked for, or nothing for a good one.
std::optional<std::string> replyProblem(const HttpResponse& response, const char* what)
{
    // Tested before ok(), so that a redirect gets its own sentence instead of the general one with
    // the status.
    if (response.status >= 300 && response.status < 400)
        return std::string("The update ") + what + " moved to another address, which Ovra doesn't follow.";
    if (!response.ok())
        return std::string("The update server answered the request for the ") + what + " with status " +
               std::to_string(response.status) + ".";
    return std::nullopt;
}

// Throws the stored error again to get its type back; error must not be null. HttpError is caught
// first because the general handler would take it too. maxBytes also tells which of the two files
// was asked for.
std::string transportProblem(const std::exception_ptr& error, size_t maxBytes)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        switch (e.kind()) {
        case HttpError::Kind::TooLarge:
            return maxBytes == UpdateFeed::maxBytes ? "The update feed is larger than 64 KiB; Ovra ignored it."
                                                    : "The update feed's signature file is too large; Ovra ignored the feed.";
        case HttpError::Kind::TimedOut:
            return "The update server didn't answer in time.";
        case HttpError::Kind::RedirectRefused:
            return "The update feed moved to another address, which Ovra doesn't follow.";
        default:
            return std::string("Couldn't reach the update server: ") + e.what();
        }
    } catch (const std::exception& e) {
        return std::string("Couldn't reach the update server: ") + e.what();
    }
}

} // namespace

Updater::Build Updater::Build::standard(bool installed)
{
    Build build;
    build.installed = installed;
    build.feedURL = OVRA_UPDATE_FEED_URL;
    std::string key = OVRA_UPDATE_PUBLIC_KEY;
    if (!key.empty()) {
        // An Ed25519 public key is 32 bytes long. Any other length leaves publicKey empty, and
        // start then sets up no checks.
        if (std::optional<std::string> raw = base64::decode(key); raw && raw->size() == 32)
            build.publicKey = *raw;
        else
            log().warning("The build's update key isn't base64 of 32 bytes; updates stay off.");
    }
    return build;
}

Updater::Updater(Services services, Build build) : services_(std::move(services)), build_(std::move(build)) {}

// Ends life_ before the members go, because the guarded callbacks hold this.
Updater::~Updater() { life_.end(); }

std::string Updater::currentVersion()
{
    std::string v = AppInfo::version();
    // compareVersions reads "dev" as 0, so any feed version above zero counts as newer.
    return v.empty() ? "dev" : v;
}

bool Updater::isMeetingSoon(SystemTime now, std::optional<SystemTime> pausedUntil, std::optional<SystemTime> nextStart,
                            int leadMinutes)
{
    if (pausedUntil && *pausedUntil > now)
        return false;
    if (!nextStart)
        return false;
    // What matters is the reminder, leadMinutes before the start. At 10:00 with a lead of 5, a
    // meeting at 10:07 has its moment at 10:02, 120 seconds away, so the answer is true. One at
    // 10:08 is exactly 180 seconds away and gives false, as does a moment already past.
    SystemTime moment = *nextStart - std::chrono::minutes(leadMinutes);
    return moment > now && moment - now < std::chrono::seconds(180);
}

void Updater::start()
{
    // Comes before the tests below, so a version change is noticed even in a build that never
    // checks.
    noteVersionChange();
    if (!build_.installed)
        return;
    if (build_.feedURL.empty() || build_.publicKey.size() != 32) {
        log().info("This build has no update feed or key, so it checks for no updates.");
        return;
    }
    // checkNow and checkIfStale do nothing until this is set, and finish sets no timer without it.
    available_ = true;
    lastCheck_ = services_.settings->date(lastCheckKey);
    publish();
    MainLoop& loop = MainLoop::main();
    first_ = loop.after(duration(firstCheck), life_.guard([this] { checkIfStale(); }));
    // Waking only schedules a staleness check, so a sleep shortly after the last check causes no
    // request.
    if (services_.wake)
        wakeListener_ = services_.wake->listen(life_.guard([this] {
            wakeCheck_ = MainLoop::main().after(duration(afterWake), life_.guard([this] { checkIfStale(); }));
        }));
    armInterval();
}

// Compares the running version with the one stored by the last run. The first run has nothing
// stored, so it records the version without calling it an update.
void Updater::noteVersionChange()
{
    Settings& settings = *services_.settings;
    std::string v = currentVersion();
    std::optional<Settings::Json> stored = settings.value(lastRunKey);
    std::optional<std::string> last;
    if (stored && stored->is_string())
        last = stored->get<std::string>();
    SystemTime now = MainLoop::main().now();
    // Only a different earlier version counts as an update; the test below also covers the first
    // run, where last is empty.
    if (last && *last != v)
        settings.setDate(updatedAtKey, now);
    if (last != v)
        settings.set(lastRunKey, v);
    std::optional<SystemTime> updatedAt = settings.date(updatedAtKey);
    // The first comparison covers a clock that was set back, where updatedAt lies in the future.
    if (updatedAt && now >= *updatedAt && now - *updatedAt < duration(justUpdatedFor)) {
        justUpdatedTo_ = v;
        publish();
    }
}

void Updater::checkIfStale()
{
    if (!available_ || checking_)
        return;
    // No recorded check counts as stale.
    if (!lastCheck_ || MainLoop::main().now() - *lastCheck_ > duration(staleAfter))
        checkNow();
}

// Once a version is ready the button's check is refused, so the state keeps that version.
void Updater::checkNow()
{
    if (!available_ || state_.phase == Phase::ready || state_.phase == Phase::checking || checking_)
        return;
    state_ = {Phase::checking, {}};
    publish();
    check(true);
}

// Fires once. finish sets it anew, so the interval runs from the end of the last check. If it
// fires during a check, check returns at once and the running one's finish sets the next timer.
void Updater::armInterval()
{
    interval_ = MainLoop::main().after(duration(interval), life_.guard([this] { check(false); }));
}

std::optional<std::string> Updater::feedAddress(std::string& refusal) const
{
    std::string address = build_.feedURL;
    // A stored override replaces the built-in address but must pass the same scheme test, and its
    // feed must still verify against the build's key.
    if (std::string override = services_.settings->string(overrideKey); !override.empty())
        address = override;
    std::optional<Url> url = Url::parse(address);
    bool allowed = url && (url->scheme == "https" || (url->scheme == "http" && url->host && isLoopbackHost(*url->host)));
    if (!allowed) {
        refusal = "The update feed's address must use https (or http on this computer); Ovra ignored it.";
        return std::nullopt;
    }
    return address;
}

void Updater::check(bool asked)
{
    if (checking_)
        return;
    (void)asked;  // a scheduled check moves the state without passing through "checking"
    std::string refusal;
    std::optional<std::string> address = feedAddress(refusal);
    if (!address) {
        // No request has started here, but finish still records the attempt and sets the next
        // timer.
        finish(State{Phase::failed, refusal});
        return;
    }
    // Stays set across both requests, the feed's and the signature's, until finish clears it.
    checking_ = true;
    request_ = services_.http->start(feedRequest(*address, UpdateFeed::maxBytes),
                                     life_.guard([this, url = *address](Outcome<HttpResponse> outcome) {
                                         // The error is tested first because the value is
                                         // dereferenced right after.
                                         if (outcome.error)
                                             return finish(State{Phase::failed, transportProblem(outcome.error, UpdateFeed::maxBytes)});
                                         if (auto problem = replyProblem(*outcome.value, "feed"))
                                             return finish(State{Phase::failed, *problem});
                                         sign(url, std::move(outcome.value->body));
                                     }));
}

void Updater::sign(std::string feedURL, std::string body)
{
    // Replaces the feed's finished request, so request_ holds the one now running. The body
    // travels in the callback unchanged, since the signature covers its exact bytes.
    request_ = services_.http->start(
        feedRequest(signatureAddress(feedURL), UpdateFeed::maxSignatureBytes),
        life_.guard([this, body = std::move(body)](Outcome<HttpResponse> outcome) {
            if (outcome.error)
                return finish(State{Phase::failed, transportProblem(outcome.error, UpdateFeed::maxSignatureBytes)});
            // Handled before replyProblem so that a missing signature is named as such.
            if (outcome.value->status == 404)
                return finish(State{Phase::failed, "The update feed isn't signed, so Ovra ignored it."});
            if (auto problem = replyProblem(*outcome.value, "feed's signature"))
                return finish(State{Phase::failed, *problem});
            try {
                UpdateFeed feed = UpdateFeed::read(body, outcome.value->body, build_.publicKey);
                // An equal or older version counts as up to date, so a feed can't offer a step
                // back.
                if (UpdateFeed::compareVersions(feed.version, currentVersion()) > 0) {
                    // Set before finish, because finish publishes and the view then reads the
                    // page.
                    page_ = feed.page;
                    return finish(State{Phase::ready, feed.version});
                }
                finish(State{Phase::upToDate, {}});
            } catch (const UpdateFeed::Refused& e) {
                finish(State{Phase::failed, e.what()});
            }
        }));
}

// The common end of a check, good or bad. Failed attempts set lastCheck_ too, so checkIfStale
// doesn't repeat them at once.
void Updater::finish(std::optional<State> outcome)
{
    checking_ = false;
    request_ = {};
    SystemTime now = MainLoop::main().now();
    lastCheck_ = now;
    services_.settings->setDate(lastCheckKey, now);
    if (outcome)
        found(std::move(*outcome));
    if (state_.phase == Phase::checking)
        state_ = {Phase::upToDate, {}};
    if (state_.phase == Phase::failed)
        log().info("Update check: {}", state_.text);
    publish();
    // Assigning a new timer also covers checks that didn't come from the interval, which then
    // starts afresh.
    if (available_)
        armInterval();
}

void Updater::found(State outcome)
{
    // While a notice waits, the state stays with its version.
    if (waiting_)
        return;
    state_ = std::move(outcome);
    if (state_.phase != Phase::ready)
        return;
    // The state still says ready, so the section shows the version; only the second notice is left
    // out.
    if (services_.settings->string(notifiedKey) == state_.text)
        return;
    waiting_ = state_.text;
    installWhenIdle();
}

// True means nothing is left to wait for, either because the notice was just given or because none
// was pending; false means it has to be tried again.
bool Updater::tryInstall()
{
    if (!waiting_)
        return true;
    if (services_.overlayVisible && services_.overlayVisible())
        return false;
    if (meetingSoon && meetingSoon())
        return false;
    installNowIfReady();
    return true;
}

void Updater::installWhenIdle()
{
    if (tryInstall())
        return;
    // Repeats until installNowIfReady or openWhatsNew clears idle_.
    idle_ = MainLoop::main().every(duration(idleRetry), life_.guard([this] { tryInstall(); }));
}

// Gives the notice for the waiting version. The version is copied out before waiting_ is cleared,
// and stored as announced before the notice appears.
void Updater::installNowIfReady()
{
    if (!waiting_)
        return;
    idle_ = {};
    std::string version = *waiting_;
    waiting_.reset();
    services_.settings->set(notifiedKey, version);
    if (services_.notices)
        services_.notices->show("Ovra " + version + " is available", "Update it with your package manager.");
    publish();
}

void Updater::openWhatsNew()
{
    if (state_.phase != Phase::ready || page_.empty())
        return;
    // The user has seen it here: no notice later.
    if (waiting_) {
        idle_ = {};
        services_.settings->set(notifiedKey, *waiting_);
        waiting_.reset();
        publish();
    }
    if (services_.workspace)
        services_.workspace->open(page_);
}

// Tries again a set delay after the overlay has closed instead of waiting for the next idle_ tick;
// tryInstall tests the conditions anew, as another overlay may be up by then.
void Updater::overlayClosed()
{
    if (!waiting_)
        return;
    afterOverlay_ = MainLoop::main().after(duration(afterOverlay), life_.guard([this] { tryInstall(); }));
}

} // namespace ovra
