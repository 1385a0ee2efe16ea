#pragma once

#include "platform/HttpRequestHandle.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class DesktopNotice;
class HttpClient;
class Settings;
class SystemSignal;
class Workspace;

// Keeps the user told of new versions without getting in the way. An installed build reads the
// signed update feed 30 s after start, 15 s after a wake when the last check is over an hour old,
// and hourly; a newer version is told once per version, by a desktop notification, only while no
// overlay shows and no meeting is near. Nothing is downloaded or run: a packaged app is updated by
// its package manager. Main thread.
class Updater {
public:
    enum class Phase { ready, failed, idle, checking, upToDate };
    // `text`: the newer version (ready) or the sentence for the user (failed).
    struct State {
        Phase phase = Phase::idle;
        std::string text;
        bool operator==(const State&) const = default;
    };

    struct Services {
        Settings* settings = nullptr;
        HttpClient* http = nullptr;
        DesktopNotice* notices = nullptr;
        Workspace* workspace = nullptr;
        SystemSignal* wake = nullptr;  // optional
        std::function<bool()> overlayVisible;  // any overlay window on screen
    };
    struct Build {
        bool installed = false;     // an installed build; elsewhere there are no updates
        std::string feedURL;        // the build's feed; empty: no updates
        std::string publicKey;      // the feed's 32-byte Ed25519 key; else no updates
        // The build's own feed and key (OVRA_UPDATE_FEED_URL, OVRA_UPDATE_PUBLIC_KEY).
        static Build standard(bool installed);
    };

    static constexpr Seconds firstCheck{30}, afterWake{15}, staleAfter{3600}, interval{3600}, idleRetry{60},
        afterOverlay{0.5}, justUpdatedFor{86400};

    Updater(Services services, Build build);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The running version.
    static std::string currentVersion();

    // Asked before a notice goes out; the application answers whether a meeting's overlay is near.
    std::function<bool()> meetingSoon = [] { return false; };
    // The soon question: not while paused, not without a next meeting, and otherwise whether its
    // overlay moment (start − lead) lies ahead by less than 180 s.
    static bool isMeetingSoon(SystemTime now, std::optional<SystemTime> pausedUntil,
                              std::optional<SystemTime> nextStart, int leadMinutes);

    // The launch step of the tray run (tool runs never call it).
    void start();
    // A check now unless one runs or a newer version is known.
    void checkNow();
    // Tells of the waiting version at once, idle or not.
    void installNowIfReady();
    // Opens the newer version's page ("What's new").
    void openWhatsNew();
    // An overlay was hidden: a waiting notice tries again 0.5 s later.
    void overlayClosed();

    const State& state() const { return state_; }
    std::optional<SystemTime> lastCheck() const { return lastCheck_; }
    const std::optional<std::string>& justUpdatedTo() const { return justUpdatedTo_; }
    bool isAvailable() const { return available_; }
    bool noticeWaiting() const { return waiting_.has_value(); }
    const std::string& page() const { return page_; }

    // Runs after any of the published values changed.
    Subscription observe(std::function<void()> changed) { return changed_.connect(std::move(changed)); }

private:
    void noteVersionChange();
    void checkIfStale();
    void check(bool asked);
    void sign(std::string feedURL, std::string body);
    void finish(std::optional<State> outcome);
    void found(State outcome);
    bool tryInstall();
    void installWhenIdle();
    void armInterval();
    std::optional<std::string> feedAddress(std::string& refusal) const;
    void publish() { changed_.send(); }

    Services services_;
    Build build_;
    State state_;
    std::optional<SystemTime> lastCheck_;
    std::optional<std::string> justUpdatedTo_;
    bool available_ = false;
    std::optional<std::string> waiting_;  // the version whose notice waits for an idle moment
    std::string page_;
    HttpRequestHandle request_;
    bool checking_ = false;
    Timer first_, wakeCheck_, interval_, idle_, afterOverlay_;
    Subscription wakeListener_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
