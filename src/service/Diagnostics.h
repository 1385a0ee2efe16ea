#pragma once

#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Settings;

// The opt-in, anonymous diagnostics: the consent, whether this process may record at all, the event
// queue on disk, the marker that tells the next launch this run ended uncleanly, the upload timers,
// the upload itself and the deletion. Nothing is recorded, written or sent unless the user said yes,
// the process is eligible and start() ran in it. Main thread only; file writes go through `io`.
class Diagnostics {
public:
    using Event = json::Value;

    // What the running overlay showing is, for the marker.
    struct SessionContext {
        std::string kind;
        std::string theme;
    };

    // The parsed running.json.
    struct Marker {
        double launched = 0;
        double at = 0;
        std::optional<std::string> kind;
        std::optional<std::string> theme;
    };

    // What the service reaches outside itself, installed by the application and by each test.
    struct Services {
        Settings* settings = nullptr;
        HttpClient* http = nullptr;
        // The Diagnostics folder; made 0700 before every write.
        std::string folder;
        // Not a tool run, no "--" argument, an installed build.
        bool eligible = false;
        // The product's web service ("https://host/"), or nothing: then nothing is sent.
        std::function<std::optional<std::string>()> baseURL;
        // An overlay window is visible: the upload waits.
        std::function<bool()> overlayUp;
        // Ends the session meter's running session (it may record a "session" event).
        std::function<void()> endMeter;
        // The application record, and the device record of this moment.
        std::function<json::Value()> appInfo;
        std::function<json::Value()> deviceInfo;
        // Turns the reports that earlier runs left (crashes) into events, and starts or stops the
        // capture of new ones, as the service activates and deactivates.
        std::function<std::vector<Event>()> collectReports;
        std::function<void(bool on)> captureReports;
    };

    static constexpr std::size_t queueLimit = 2000;
    static constexpr std::int64_t expiryMs = 604'800'000;
    static constexpr std::size_t batchEvents = 200;
    static constexpr std::size_t batchBytes = 60'000;
    static constexpr Seconds firstUpload{60}, uploadInterval{14'400}, overlayPostponement{600}, requestTimeout{30};

    // The application's one service, once it made it; nothing in tool runs and in most tests.
    static Diagnostics* shared();
    static void setShared(Diagnostics* diagnostics);

    explicit Diagnostics(Services services);
    // Waits for the writes still queued.
    ~Diagnostics();
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // none: never asked.
    const std::optional<bool>& consent() const { return consent_; }
    // Publishes only; applyConsent is the whole answer.
    void setConsent(std::optional<bool> consent);
    // Stores the answer, publishes it and, in a started process, activates or deactivates.
    void applyConsent(bool share);
    std::optional<SystemTime> lastSent() const { return lastSent_; }

    // A process may record diagnostics when it is no tool run, no argument (the executable's path
    // included) begins with "--", and it is an installed build.
    static bool eligibleRun(bool toolRun, const std::vector<std::string>& arguments, bool installed);
    bool eligible() const { return services_.eligible; }
    bool started() const { return started_; }
    // Started, eligible, and "shareDiagnostics" holds true now (read from the settings every call).
    bool isOn() const;

    void start();
    void willTerminate();
    void activate(bool afterLaunch);
    void deactivate();

    // Queues one event (with "at" when it has none); dropped unless on.
    void record(Event event);
    // Rewrites running.json, with the measured showing's kind and theme while there is one.
    void writeMarker(const std::optional<SessionContext>& context);
    std::optional<Marker> readMarker() const;

    std::string installID();

    // The report document of the given events: id, app, device, events.
    std::string report(const std::vector<std::string>& encodedEvents);
    void upload();
    // Erases what this installation sent: none on success, else the sentence to show.
    Task<std::optional<std::string>> deleteMyData();
    std::string transparencyText();
    // The diagnostics page of the product's web site, or nothing without a service address.
    std::optional<std::string> pageURL() const;

    // The queue, oldest first.
    std::size_t pendingCount() const { return pending_.size(); }
    std::vector<Event> pendingEvents() const;
    bool uploading() const { return uploading_; }

    // Blocks until the writes queued so far are on disk.
    void drainWrites();

    // Called after consent, lastSent or the queue changed.
    Subscription observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

    std::string pendingPath() const;
    std::string markerPath() const;
    std::string lastSentPath() const;

    // One queued event: its compact JSON, shared with the writes in flight, and a number of its own
    // so that an accepted batch removes exactly the events it carried.
    struct Queued {
        std::uint64_t sequence = 0;
        std::int64_t at = 0;
        std::string json;
    };
    using QueuedPtr = std::shared_ptr<const Queued>;
    // The batch: a prefix of at most 200 events and 60,000 bytes, the first event whatever its size.
    static std::size_t batchLength(const std::vector<QueuedPtr>& queue);

private:
    void loadPending();
    void savePending(bool sync);
    void append(Event event);
    void expire(std::int64_t nowMs);
    void finishUpload(const Outcome<HttpResponse>& outcome, std::vector<std::uint64_t> sent,
                      std::vector<std::string> events);
    void scheduleUpload(Duration delay);
    std::optional<std::string> telemetryURL() const;
    std::int64_t nowMs() const;

    Services services_;
    std::optional<bool> consent_;
    std::optional<SystemTime> lastSent_;
    std::vector<QueuedPtr> pending_;
    std::uint64_t nextSequence_ = 1;
    Timer uploadTimer_;
    std::vector<Timer> oneOffUploads_;
    bool uploading_ = false;
    HttpRequestHandle request_;
    bool started_ = false;
    bool capturing_ = false;
    struct Saves {
        std::atomic<std::uint64_t> issued = 0;
    };
    std::shared_ptr<Saves> saves_ = std::make_shared<Saves>();
    std::unique_ptr<SerialQueue> io_;
    SystemTime launchedAt_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
