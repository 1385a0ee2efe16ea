// What the diagnostics service sends and how: the report document, the batched upload, the deletion
// request and the transparency text.
#include "service/Diagnostics.h"

#include "calendar/DateFormats.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ovra {

namespace {

constexpr const char* telemetryPath = "api/telemetry";

struct Address {
    std::string scheme;
    std::string host;
};

std::optional<Address> addressOf(const std::string& url)
{
    auto colon = url.find("://");
    if (colon == std::string::npos)
        return std::nullopt;
    Address a;
    a.scheme = url.substr(0, colon);
    std::transform(a.scheme.begin(), a.scheme.end(), a.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string rest = url.substr(colon + 3);
    // Cuts at the first of the three marks; without one, find_first_of returns npos and substr
    // keeps everything.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Has to come before the cut at the colon: "user:word@host" would otherwise give "user" as the
    // host.
    if (rest.find('@') != std::string::npos)
        return std::nullopt;  // no user information in the service's address
    // An IPv6 address contains colons itself, so its end is the closing bracket and not the first
    // colon.
    if (!rest.empty() && rest.front() == '[') {
        auto end = rest.find(']');
        if (end == std::string::npos)
            return std::nullopt;
        a.host = rest.substr(1, end - 1);
    } else {
        a.host = rest.substr(0, rest.find(':'));
    }
    std::transform(a.host.begin(), a.host.end(), a.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (a.host.empty())
        return std::nullopt;
    return a;
}

bool loopbackHost(const std::string& host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Sent with both requests in place of what the HTTP stack would add of its own (the locale's
// languages, a browser's agent).
void addPlainHeaders(HttpRequest& request)
{
    request.headers = {{"Content-Type", "application/json"}, {"Accept-Language", "*"}, {"User-Agent", "Ovra"}};
    request.timeout = std::chrono::duration_cast<Duration>(Diagnostics::requestTimeout);
    // With redirects off, the body goes only to the address telemetryURL accepted.
    request.followRedirects = false;
    request.maxBodyBytes = 64 * 1024;
}

// Parses without exceptions and throws one of its own for bad text, so callers need a try around
// it. Sorted keys keep the layout the same from one text to the next.
std::string pretty(const std::string& compact)
{
    auto parsed = json::Value::parse(compact, nullptr, false);
    if (parsed.is_discarded())
        throw std::runtime_error("unreadable");
    return json::write(parsed, {.pretty = true, .sortKeys = true});
}

} // namespace

// Gives nothing when no base address is set or it isn't acceptable; upload and deleteMyData then
// make no request.
std::optional<std::string> Diagnostics::telemetryURL() const
{
    if (!services_.baseURL)
        return std::nullopt;
    auto base = services_.baseURL();
    if (!base)
        return std::nullopt;
    auto address = addressOf(*base);
    // Only a secure address, or plain http to this machine.
    if (!address || !(address->scheme == "https" || (address->scheme == "http" && loopbackHost(address->host))))
        return std::nullopt;
    std::string url = *base;
    // The path is appended to the end of the text, so after a query or fragment it would land
    // inside that instead of the path.
    if (url.find_first_of("?#") != std::string::npos)
        return std::nullopt;
    if (url.back() != '/')
        url += '/';
    return url + telemetryPath;
}

std::optional<std::string> Diagnostics::pageURL() const
{
    if (!services_.baseURL)
        return std::nullopt;
    auto base = services_.baseURL();
    if (!base || !addressOf(*base))
        return std::nullopt;
    std::string url = *base;
    if (url.back() != '/')
        url += '/';
    return url + "diagnostics";
}

// Joins the document by hand because the events are already encoded: they are spliced in
// unchanged, and one that isn't valid JSON would spoil the whole document. An empty list still
// gives a complete document with "events":[].
std::string Diagnostics::report(const std::vector<std::string>& encodedEvents)
{
    json::Value app = services_.appInfo ? services_.appInfo() : json::Value::object();
    json::Value device = services_.deviceInfo ? services_.deviceInfo() : json::Value::object();
    json::Value id = installID();
    // Room for the events and their commas; the 512 added below is for the app and device parts,
    // and the string grows if they need more.
    std::size_t size = 64;
    for (const auto& e : encodedEvents)
        size += e.size() + 1;
    std::string out;
    out.reserve(size + 512);
    out += "{\"id\":";
    out += json::write(id);
    out += ",\"app\":";
    out += json::write(app);
    out += ",\"device\":";
    out += json::write(device);
    out += ",\"events\":[";
    for (std::size_t i = 0; i < encodedEvents.size(); ++i) {
        if (i)
            out += ',';
        out += encodedEvents[i];
    }
    out += "]}";
    return out;
}

// Counts how many events from the front of the queue fit in one request, bounded by batchEvents
// and batchBytes. If batchBytes were 100, sizes 60, 30 and 20 would add up to 60, 90 and 110, so
// the result would be 2.
std::size_t Diagnostics::batchLength(const std::vector<QueuedPtr>& queue)
{
    std::size_t limit = std::min(queue.size(), batchEvents);
    if (limit == 0)
        return 0;
    std::size_t total = queue[0]->json.size();
    // The first event is taken whatever its size; otherwise one larger than batchBytes would stay
    // at the front and block the queue.
    std::size_t taken = 1;
    while (taken < limit) {
        total += queue[taken]->json.size();
        if (total > batchBytes)
            break;
        ++taken;
    }
    return taken;
}

// Sends one batch from the front of the queue. The events stay in pending_ until finishUpload has
// an answer, so a failed request loses none of them.
void Diagnostics::upload()
{
    if (!isOn() || uploading_)
        return;
    // Runs before the emptiness test, since expiring may leave nothing to send.
    expire(nowMs());
    if (pending_.empty())
        return;
    if (services_.overlayUp && services_.overlayUp()) {
        scheduleUpload(std::chrono::duration_cast<Duration>(overlayPostponement));
        return;
    }
    auto url = telemetryURL();
    if (!url || !services_.http)
        return;
    std::size_t count = batchLength(pending_);
    // Sequence numbers rather than positions, because the queue can shift while the request is
    // under way.
    std::vector<std::uint64_t> sent;
    std::vector<std::string> events;
    sent.reserve(count);
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        sent.push_back(pending_[i]->sequence);
        events.push_back(pending_[i]->json);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    addPlainHeaders(request);
    request.body = report(events);
    // Makes further calls return early until finishUpload clears it, so the same events don't go
    // out twice at once.
    uploading_ = true;
    request_ = services_.http->start(
        std::move(request), life_.guard([this, sent = std::move(sent), events = std::move(events)](
                                            Outcome<HttpResponse> outcome) mutable {
            finishUpload(outcome, std::move(sent), std::move(events));
        }));
}

// Settles the batch by its status. A 2xx answer or a 400 removes the events from the queue, since
// a 400 refuses the content and repeating it would not help. After other answers or a transport
// error they stay for a later upload.
void Diagnostics::finishUpload(const Outcome<HttpResponse>& outcome, std::vector<std::uint64_t> sent,
                               std::vector<std::string> events)
{
    // Cleared before the early returns below; left set, it would stop all later uploads.
    uploading_ = false;
    request_.release();
    if (!outcome.ok() || !outcome.value || !isOn())
        return;
    int status = outcome.value->status;
    bool accepted = status >= 200 && status < 300;
    if (!accepted && status != 400)
        return;
    // Exactly the events that went: the cap or a reload may have moved the queue meanwhile.
    std::sort(sent.begin(), sent.end());
    std::erase_if(pending_, [&sent](const QueuedPtr& q) { return std::binary_search(sent.begin(), sent.end(), q->sequence); });
    savePending(false);
    if (accepted) {
        try {
            std::string document = pretty(report(events));
            files::makeFolders(services_.folder, 0700);
            files::writeAtomically(lastSentPath(), document, 0600);
        } catch (const std::exception&) {
        }
        lastSent_ = MainLoop::main().now();
    }
    changed_.send();
    // Goes on with the next batch only after an accepted one, so a backlog drains batch by batch
    // and a refusal ends the run.
    if (accepted && !pending_.empty())
        upload();
}

// Returns nothing on success, or the sentence to show. Local data is cleared only after the
// service has confirmed, so a failed attempt can be repeated with the same ID.
Task<std::optional<std::string>> Diagnostics::deleteMyData()
{
    auto url = telemetryURL();
    if (!url || !services_.http)
        co_return std::string("Ovra has no address for its web service, so there is nothing it could delete.");
    // Can be dereferenced because telemetryURL has already put this address through addressOf. The
    // copy also lets the messages below do without the object.
    std::string host = addressOf(*url)->host;
    HttpRequest request;
    request.method = "DELETE";
    request.url = *url;
    addPlainHeaders(request);
    request.body = json::write(json::Value{{"id", installID()}});
    // Taken before the wait and tested after it: the object may have ended meanwhile, and its
    // members must not be touched then.
    auto token = life_.token();
    HttpResponse response;
    try {
        response = co_await services_.http->send(std::move(request));
    } catch (const std::exception&) {
        co_return "Couldn't reach " + host + ". Try again when you're online.";
    }
    if (!token)
        co_return std::nullopt;
    if (!response.ok())
        co_return host + " couldn't delete it right now (error " + std::to_string(response.status) + ").";
    // The ID goes together with the queue and the last sent copy, so nothing kept here still ties
    // to the deleted data.
    services_.settings->remove("diagnosticsID");
    pending_.clear();
    savePending(false);
    try {
        files::remove(lastSentPath());
    } catch (const std::exception&) {
    }
    lastSent_.reset();
    changed_.send();
    co_return std::nullopt;
}

// Shows the queue in the form report gives it, followed by the last sent document if its file can
// be read. That second part appears even with diagnostics off. Unlike an upload, it covers the
// whole queue and not just one batch.
std::string Diagnostics::transparencyText()
{
    std::string text;
    if (consent_ != true) {
        text = "Diagnostics are off. Nothing is recorded or sent.\n";
    } else if (pending_.empty()) {
        text = "Nothing is waiting to be sent.\n";
    } else {
        std::size_t n = pending_.size();
        text = "Waiting to be sent (" + std::to_string(n) + " event" + (n == 1 ? "" : "s") + "):\n\n";
        std::vector<std::string> events;
        events.reserve(n);
        for (const auto& q : pending_)
            events.push_back(q->json);
        try {
            text += pretty(report(events));
        } catch (const std::exception&) {
            text += "(unreadable)";
        }
        text += "\n";
    }
    std::optional<std::string> sent;
    try {
        sent = files::read(lastSentPath());
    } catch (const std::exception&) {
    }
    if (sent) {
        text += "\nLast sent";
        if (lastSent_)
            text += " (" + DateFormats::skeleton("yMMMdjmm").format(*lastSent_) + ")";
        text += ":\n\n" + *sent + "\n";
    }
    return text;
}

} // namespace ovra
