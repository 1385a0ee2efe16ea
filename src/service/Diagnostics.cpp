/*
 * Keeps a queue of diagnostic events in memory and on disk while the user consents. start() leads
 * to activate(), which restores the saved queue, reports an unclean exit when a marker file was
 * left over, takes in crash reports and sets the upload timers. record() appends an event, saves
 * the queue and signals the change. Queue and marker writes go through the serial io_ queue to
 * keep their order, and willTerminate() saves a last time and removes the marker, so its absence
 * means a clean exit.
 */
#include "service/Diagnostics.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>

namespace ovra {

namespace {

constexpr const char* consentKey = "shareDiagnostics";
constexpr const char* idKey = "diagnosticsID";

double millisecondsOf(SystemTime t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Nothing when the value is missing or isn't a boolean, which callers can tell from a stored
// false.
std::optional<bool> storedConsent(const Settings& settings)
{
    auto value = settings.value(consentKey);
    if (value && value->is_boolean())
        return value->get<bool>();
    return std::nullopt;
}

// "at" read as a number and taken as a 64-bit integer; 0 when missing or not a number.
std::int64_t atOf(const json::Value& event)
{
    auto it = event.find("at");
    if (it == event.end() || !it->is_number())
        return 0;
    double at = it->get<double>();
    // 9.0e18 lies just under 2^63, about 9.22e18; converting a double beyond that range to a
    // 64-bit integer is undefined.
    if (!std::isfinite(at) || std::abs(at) > 9.0e18)
        return 0;
    // Integers are read again directly, because a double holds every whole number exactly only up
    // to 2^53.
    return it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t(at);
}

void writeQuietly(const std::string& folder, const std::string& path, const std::string& bytes)
{
    try {
        files::makeFolders(folder, 0700);
        files::writeAtomically(path, bytes, 0600);
    } catch (const std::exception&) {
        // Diagnostics never trouble the user: the next change writes again.
    }
}

void removeQuietly(const std::string& path)
{
    try {
        files::remove(path);
    } catch (const std::exception&) {
    }
}

Diagnostics* sharedService = nullptr;

} // namespace

Diagnostics* Diagnostics::shared() { return sharedService; }
void Diagnostics::setShared(Diagnostics* diagnostics) { sharedService = diagnostics; }

Diagnostics::Diagnostics(Services services)
    : services_(std::move(services)), io_(MainLoop::main().makeSerialQueue("Ovra diagnostics")),
      launchedAt_(MainLoop::main().now())
{
    consent_ = storedConsent(*services_.settings);
}

Diagnostics::~Diagnostics()
{
    // Another object may have become the shared one meanwhile, and its pointer must stay.
    if (sharedService == this)
        sharedService = nullptr;
    life_.end();
    io_->drain();
}

std::string Diagnostics::pendingPath() const { return services_.folder + "/pending.json"; }
std::string Diagnostics::markerPath() const { return services_.folder + "/running.json"; }
std::string Diagnostics::lastSentPath() const { return services_.folder + "/last-sent.json"; }

std::int64_t Diagnostics::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(MainLoop::main().now().time_since_epoch()).count();
}

void Diagnostics::setConsent(std::optional<bool> consent)
{
    consent_ = consent;
    changed_.send();
}

void Diagnostics::applyConsent(bool share)
{
    services_.settings->set(consentKey, share);
    setConsent(share);
    if (!started_)
        return;
    if (share)
        activate(false);
    else
        deactivate();
}

// One argument starting with two dashes is enough to rule the run out; a plain file name isn't.
bool Diagnostics::eligibleRun(bool toolRun, const std::vector<std::string>& arguments, bool installed)
{
    if (toolRun || !installed)
        return false;
    for (const std::string& argument : arguments)
        if (argument.rfind("--", 0) == 0)
            return false;
    return true;
}

bool Diagnostics::isOn() const
{
    if (!started_ || !services_.eligible)
        return false;
    // Asks the settings and not consent_, so a changed stored value counts from the next call.
    // Before start() the answer is false, and record() drops its event.
    auto value = services_.settings->value(consentKey);
    return value && value->is_boolean() && value->get<bool>();
}

void Diagnostics::start()
{
    if (!services_.eligible)
        return;
    started_ = true;
    struct stat info {};
    // The file's modification time is the value; its content isn't read here. Without the file
    // lastSent_ stays as it was.
    if (::stat(lastSentPath().c_str(), &info) == 0)
        lastSent_ = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (consent_ == true)
        activate(true);
}

void Diagnostics::activate(bool afterLaunch)
{
    // Must come before the first record(): each save writes the whole queue over the file, so
    // events left from the last run would be lost.
    loadPending();
    if (afterLaunch) {
        // willTerminate() and deactivate() remove the marker, so one still here means the last run
        // ended otherwise. It has to be read before writeMarker() below replaces it.
        if (auto marker = readMarker()) {
            json::Value event{{"type", "unclean_exit"}, {"lastKind", marker->kind.value_or("none")}};
            if (marker->theme)
                event["lastTheme"] = *marker->theme;
            // Both times are milliseconds: 95400 - 5000 gives 90.4 s, rounded to 90. A clock set
            // back during the run would make this negative, hence the floor of 0.
            double seconds = std::max(0.0, (marker->at - marker->launched) / 1000);
            event["uptime"] = double(std::round(seconds));
            record(std::move(event));
        }
        if (services_.collectReports)
            for (Event& report : services_.collectReports())
                record(std::move(report));
    }
    launchedAt_ = MainLoop::main().now();
    writeMarker(std::nullopt);
    record(json::Value{{"type", "launch"}});
    // The flag keeps capture from being switched on twice when consent is given again.
    if (!capturing_ && services_.captureReports) {
        services_.captureReports(true);
        capturing_ = true;
    }
    uploadTimer_ = MainLoop::main().every(std::chrono::duration_cast<Duration>(uploadInterval),
                                          life_.guard([this] { upload(); }));
    scheduleUpload(std::chrono::duration_cast<Duration>(firstUpload));
}

void Diagnostics::scheduleUpload(Duration delay)
{
    // Finished timers are swept out on each call, so the list doesn't keep growing.
    std::erase_if(oneOffUploads_, [](const Timer& t) { return !t.active(); });
    oneOffUploads_.push_back(MainLoop::main().after(delay, life_.guard([this] { upload(); })));
}

void Diagnostics::deactivate()
{
    if (services_.endMeter)
        services_.endMeter();
    if (capturing_ && services_.captureReports) {
        services_.captureReports(false);
        capturing_ = false;
    }
    uploadTimer_.cancel();
    pending_.clear();
    // On the queue, behind the writes still waiting there, which would otherwise bring the files back.
    io_->async([pending = pendingPath(), marker = markerPath()] {
        removeQuietly(pending);
        removeQuietly(marker);
    });
    changed_.send();
}

void Diagnostics::willTerminate()
{
    if (services_.endMeter)
        services_.endMeter();
    if (!isOn())
        return;
    // Waits for the queue, which also finishes any marker write still in it. The removal below
    // runs right here, and a marker write arriving after it would make a clean exit look unclean.
    savePending(true);
    removeQuietly(markerPath());
}

void Diagnostics::loadPending()
{
    std::optional<std::string> text;
    try {
        text = files::read(pendingPath());
    } catch (const std::exception&) {
        return;
    }
    if (!text)
        return;
    // With exceptions turned off, broken JSON comes back as a discarded value.
    auto parsed = json::Value::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return;
    // One element that isn't an object rejects the whole file, and this is settled before pending_
    // is touched.
    for (const auto& element : parsed)
        if (!element.is_object())
            return;
    std::int64_t cutoff = nowMs() - expiryMs;
    pending_.clear();
    for (const auto& element : parsed) {
        // An event without a usable time gets 0 and so falls out as expired.
        std::int64_t at = atOf(element);
        if (at <= cutoff)
            continue;
        pending_.push_back(
            std::make_shared<const Queued>(Queued{nextSequence_++, at, json::write(element)}));
    }
    changed_.send();
}

void Diagnostics::append(Event event)
{
    std::int64_t at;
    if (!event.contains("at")) {
        at = nowMs();
        event["at"] = at;
    } else {
        at = atOf(event);
    }
    std::string encoded;
    try {
        encoded = json::write(event);
    } catch (const std::exception&) {
        return;
    }
    // Encoded once and then shared unchanged, so a snapshot for the queue thread copies pointers
    // and no text.
    pending_.push_back(std::make_shared<const Queued>(Queued{nextSequence_++, at, std::move(encoded)}));
    // Over the limit the oldest events, at the front, go first.
    if (pending_.size() > queueLimit)
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pending_.size() - queueLimit));
}

void Diagnostics::record(Event event)
{
    if (!isOn() || !event.is_object())
        return;
    append(std::move(event));
    savePending(false);
    changed_.send();
}

void Diagnostics::savePending(bool sync)
{
    // The main thread hands over shared handles only; the queue thread joins the text. A write that a
    // later one already replaces is skipped: each holds the whole queue.
    std::uint64_t generation = ++saves_->issued;
    // Captures copies and shared handles instead of this object, so later changes to pending_
    // don't reach a write already queued.
    auto write = [snapshot = pending_, folder = services_.folder, path = pendingPath(), saves = saves_, generation] {
        if (saves->issued.load() != generation)
            return;
        // Two brackets, and a comma counted for each event. Texts of 10 and 20 bytes reserve 34
        // and use 33, as the first has no comma.
        std::size_t size = 2;
        for (const auto& q : snapshot)
            size += q->json.size() + 1;
        std::string bytes;
        bytes.reserve(size);
        bytes += '[';
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            if (i)
                bytes += ',';
            bytes += snapshot[i]->json;
        }
        bytes += ']';
        writeQuietly(folder, path, bytes);
    };
    io_->async(std::move(write));
    if (sync)
        io_->drain();
}

void Diagnostics::drainWrites() { io_->drain(); }

void Diagnostics::writeMarker(const std::optional<SessionContext>& context)
{
    if (!isOn())
        return;
    json::Ordered marker{{"launched", millisecondsOf(launchedAt_)}, {"at", millisecondsOf(MainLoop::main().now())}};
    // Without a context the marker has no kind, and activate() reports "none" after an unclean
    // exit.
    if (context) {
        marker["kind"] = context->kind;
        marker["theme"] = context->theme;
    }
    std::string bytes;
    try {
        bytes = json::write(marker);
    } catch (const std::exception&) {
        return;
    }
    io_->async([folder = services_.folder, path = markerPath(), bytes = std::move(bytes)] {
        writeQuietly(folder, path, bytes);
    });
}

std::optional<Diagnostics::Marker> Diagnostics::readMarker() const
{
    std::optional<std::string> text;
    try {
        text = files::read(markerPath());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    auto parsed = json::Value::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    Marker marker;
    // Missing or mistyped fields become 0 or nothing; they don't reject the marker.
    auto number = [&](const char* key) {
        auto it = parsed.find(key);
        return it != parsed.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    auto text2 = [&](const char* key) -> std::optional<std::string> {
        auto it = parsed.find(key);
        if (it != parsed.end() && it->is_string())
            return it->get<std::string>();
        return std::nullopt;
    };
    marker.launched = number("launched");
    marker.at = number("at");
    marker.kind = text2("kind");
    marker.theme = text2("theme");
    return marker;
}

std::string Diagnostics::installID()
{
    auto stored = services_.settings->value(idKey);
    if (stored && stored->is_string() && !stored->get<std::string>().empty())
        return stored->get<std::string>();
    // Made at first need and stored, so that later calls return the same one.
    std::string id = randomUUID();
    services_.settings->set(idKey, id);
    return id;
}

std::vector<Diagnostics::Event> Diagnostics::pendingEvents() const
{
    std::vector<Event> events;
    events.reserve(pending_.size());
    for (const auto& q : pending_)
        events.push_back(json::Value::parse(q->json));
    return events;
}

void Diagnostics::expire(std::int64_t now)
{
    std::int64_t cutoff = now - expiryMs;
    // The same bound as in loadPending(): an event exactly at the cutoff goes. Only the queue in
    // memory changes here.
    std::erase_if(pending_, [cutoff](const QueuedPtr& q) { return q->at <= cutoff; });
}

} // namespace ovra
