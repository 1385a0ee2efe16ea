/*
 * Keeps this computer's library in step with the web service's document. A round reads the
 * document, fetches assets, merges, answers requests, writes back if there is something to say,
 * and ends with the board. The token decides whether rounds run at all, and a busy flag keeps them
 * from overlapping. The object can go away while a request is out, so the coroutines check a life
 * token after waiting, before they touch members again. Reports of local edits come in through
 * static functions, which find the object by a file-wide pointer on the main loop.
 */
#include "library/CloudLibrary.h"

#include "board/BoardStore.h"
#include "library/Keychain.h"
#include "library/WakeablePauses.h"
#include "platform/AppInfo.h"
#include "platform/DistributedNotifications.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"
#include "platform/Text.h"
#include "themes/ThemeLibrary.h"
#include "themes/services/OvraSignals.h"

#include <nlohmann/json.hpp>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <mutex>

namespace ovra {

namespace {

const Log log("library");
// Set by the constructor and cleared by the destructor only while it still points to that same
// object, so a newer library isn't unregistered by an older one.
CloudLibrary* instance = nullptr;

constexpr size_t shownCharacters = 300;
constexpr const char* caps = "requests,checks,assets";
constexpr const char* goneMessage = "Your online library is gone. Connect again to make a new one.";
constexpr const char* keyringNote = " Until then Ovra forgets the online library when it quits.";

// The keys a disconnect or a forget removes.
constexpr const char* forgottenKeys[] = {"cloudActiveAt", "cloudRulesAt", "cloudLastTheme", "cloudLastRules",
                                         "cloudPreviewAt", "cloudSynced", "cloudPreviewSent", "assetFailures"};

// Text from the service or the network as it may be shown: no control characters, at most 300
// characters.
std::string shown(std::string_view text)
{
    // Line breaks and tabs become spaces so that words don't run together; other control
    // characters become NUL, which is erased in one go afterwards. "a\nb\x01c" gives "a bc". Bytes
    // from 0x80 up pass unchanged, which keeps UTF-8 text whole.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            clean += u == '\n' || u == '\t' || u == '\r' ? ' ' : '\0';
        else
            clean += c;
    }
    std::erase(clean, '\0');
    return text::firstCharacters(clean, shownCharacters);
}

// Prefers ICU's canonical name of the zone, and falls back to the zone's own identifier when ICU
// reports an error or an empty name. createDefault() hands over ownership, hence the unique_ptr.
std::string zoneIdentifier()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    icu::UnicodeString canonical;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, status);
    std::string text;
    (U_SUCCESS(status) && !canonical.isEmpty() ? canonical : id).toUTF8String(text);
    return text;
}

} // namespace

// The pauses read the clock from services_, not from the parameter, which has been moved from by
// then. This needs services_ to stay declared before pauses_, since members are initialised in
// declaration order. A stored token is picked up here, but the first round waits for start().
CloudLibrary::CloudLibrary(Services services, Hooks hooks)
    : services_(std::move(services)), hooks_(std::move(hooks)),
      pauses_(std::make_unique<WakeablePauses>(services_.bootClock))
{
    token_ = Keychain::read();
    instance = this;
}

CloudLibrary::~CloudLibrary()
{
    // Ending the life comes first, so whatever is still waiting finds the object gone before the
    // rest is taken down.
    life_.end();
    if (instance == this)
        instance = nullptr;
    // Only a started library installed these listeners, so one that never started leaves them
    // alone.
    if (enabled_) {
        if (services_.board) {
            services_.board->onChange = nullptr;
            services_.board->onDiskChange = nullptr;
        }
        ThemeLibrary::setChangeListener(nullptr);
    }
    pending_ = {};
    waiter_ = {};
}

CloudLibrary* CloudLibrary::shared() { return instance; }

std::optional<std::string> CloudLibrary::baseURL()
{
    // Remembers the last refused text, so that a bad setting is logged once and not at every call;
    // a different bad text is logged again. The lock guards this shared string.
    static std::mutex refusedLock;
    static std::string refused;
    std::string text = Settings::standard().string("cloudBase");
    if (!text.empty()) {
        if (auto base = CloudBase::accepted(text))
            return base;
        std::lock_guard lock(refusedLock);
        if (refused != text) {
            refused = text;
            log.warning("cloudBase isn't an https address, or http on this computer; using the build's address");
        }
    }
    return CloudBase::built();
}

std::optional<std::string> CloudLibrary::connectorURL() const
{
    auto base = baseURL();
    if (!base)
        return std::nullopt;
    return CloudBase::join(*base, "api/mcp");
}

bool CloudLibrary::overlayUp()
{
    return instance && instance->hooks_.overlayUp && instance->hooks_.overlayUp();
}

std::string CloudLibrary::appVersion()
{
    std::string version = AppInfo::version();
    return version.empty() ? "dev" : version;
}

Subscription CloudLibrary::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

void CloudLibrary::changed() { changed_.send(); }

Settings& CloudLibrary::settings() const { return services_.settings ? *services_.settings : Settings::standard(); }

void CloudLibrary::setError(std::optional<std::string> error)
{
    // The text is cleaned before the comparison, so an error that would look the same as the
    // current one doesn't wake the observers again.
    if (error)
        error = shown(*error);
    if (error_ == error)
        return;
    error_ = std::move(error);
    changed();
}

void CloudLibrary::post(const std::string& name, std::optional<std::string> object) const
{
    if (!services_.distributed || OvraSignals::muted)
        return;
    services_.distributed->post(name, std::move(object));
}

// The query is appended as given after the question mark, so the caller passes it already encoded
// and without one.
HttpRequest CloudLibrary::signedRequest(const std::string& base, const std::string& path, const std::string& token,
                                        const std::string& query) const
{
    HttpRequest request;
    request.url = CloudBase::join(base, path);
    if (!query.empty())
        request.url += "?" + query;
    request.timeout = std::chrono::duration_cast<Duration>(Seconds(requestTimeoutSeconds));
    // The request carries the bearer token, which must not follow a redirect to another origin.
    request.crossOrigin = CrossOriginRedirect::Refuse;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.headers.emplace_back("X-Ovra-Version", appVersion());
    request.headers.emplace_back("X-Ovra-Caps", caps);
    request.headers.emplace_back("X-Ovra-TZ", zoneIdentifier());
    if (overlayUp())
        request.headers.emplace_back("X-Ovra-Busy", "overlay");
    return request;
}

std::string CloudLibrary::message(const std::string& body, const std::string& fallback)
{
    // The fallback is used in three cases: the body isn't a JSON object, it has no `error` string,
    // or nothing of that string is left after cleaning.
    json::Value parsed;
    if (json::parse(body, parsed) && parsed.is_object())
        if (const json::Value* error = json::find(parsed, "error"); error && error->is_string())
            if (std::string text = shown(error->get<std::string>()); !text.empty())
                return text;
    return shown(fallback);
}

void CloudLibrary::start()
{
    // A second call returns here, so the listeners, the wake watch and the first round are set up
    // once.
    if (enabled_)
        return;
    enabled_ = true;
    if (services_.board) {
        services_.board->onChange = &CloudLibrary::localChanged;
        // What the connector process writes to the board file reaches the service through the
        // reload it causes here.
        services_.board->onDiskChange = &CloudLibrary::localChanged;
        services_.board->watchDisk();
    }
    ThemeLibrary::setChangeListener(&CloudLibrary::localChanged);
    // The guard ties the callback to this object's life, since it uses pauses_.
    if (services_.wake)
        wakeWatch_ = services_.wake->listen(life_.guard([this] { pauses_->wake(); }));
    spawn(sync());
    followToken();
}

Task<void> CloudLibrary::sync()
{
    // A library made for a pairing link stays unused until the user allowed it.
    if (!token_ || busySyncing_ || heldUntilAllowed_)
        co_return;
    // Nothing waits between the check above and this line, so two calls can't both get through;
    // the later one returns without a round.
    busySyncing_ = true;
    // The round works on its own copy, because token_ may be replaced or reset while a request is
    // out.
    std::string token = *token_;
    auto life = life_.token();
    try {
        co_await round(token);
    } catch (const std::exception& e) {
        if (life)
            setError(e.what());
    }
    // Reached after a normal return and after a caught exception alike; a flag left set would
    // block later rounds.
    if (life)
        busySyncing_ = false;
}

// An early return leaves lastSync_ untouched, so that time stands for the last round that got
// through all steps, the board included. Failures are put into the error text here, and exceptions
// that escape are caught by sync().
Task<void> CloudLibrary::round(std::string token)
{
    auto life = life_.token();
    auto base = baseURL();
    if (!base) {
        setError(std::string(noBaseMessage));
        co_return;
    }
    std::string host = CloudBase::host(*base);

    HttpRequest read = signedRequest(*base, "api/library", token);
    read.maxBodyBytes = documentBytes;
    HttpResponse reply;
    try {
        reply = co_await services_.http->send(std::move(read));
    } catch (const HttpError& e) {
        if (life) {
            log.info("The online library at {} couldn't be read: {}", host, e.what());
            setError(e.what());
        }
        co_return;
    }
    if (!life)
        co_return;
    if (reply.status == 401) {
        // The token may have been replaced while the read was out; only the one refused goes.
        if (token_ == token) {
            // The stored token goes along with the one in memory, or the next launch would read
            // the refused one back. followToken() comes after the reset so that it sees there is
            // no token.
            Keychain::remove();
            token_.reset();
            followToken();
            if (hooks_.accountGone)
                hooks_.accountGone();
        }
        setError(message(reply.body, goneMessage));
        co_return;
    }
    if (reply.status != 200) {
        setError(message(reply.body, "Couldn't reach " + host + "."));
        co_return;
    }
    json::Value document;
    try {
        document = json::Value::parse(reply.body);
    } catch (const std::exception& e) {
        setError(e.what());
        co_return;
    }
    if (!document.is_object()) {
        setError(message(reply.body, "Couldn't reach " + host + "."));
        co_return;
    }

    json::Value listing = json::Value::object();
    if (const json::Value* assets = json::find(document, "assets"); assets && assets->is_object()) {
        listing = *assets;
        // One entry that isn't an object discards the whole listing: {"a": {}, "b": 5} leads to an
        // empty one. The loop runs over the document's own copy, so replacing `listing` inside it
        // is harmless to the iteration.
        for (const auto& [id, entry] : assets->items())
            if (!entry.is_object()) {
                listing = json::Value::object();
                break;
            }
    }
    auto checks = co_await fetchAssets(std::move(listing), token);
    if (!life)
        co_return;

    json::Value outgoing = merge(document);
    json::Value requests = json::Value::object();
    if (const json::Value* asked = json::find(document, "requests"); asked && asked->is_object())
        requests = *asked;
    // `outgoing` is passed by reference across the wait; it lives in this coroutine's frame, which
    // stays until answer() has finished.
    co_await answer(std::move(requests), outgoing);
    if (!life)
        co_return;
    if (checks && !checks->empty())
        outgoing["assetChecks"] = *checks;

    // Nothing new goes up: the service's revision moves only on a change, so a write of nothing would
    // only cost both sides a request.
    std::string calendars = json::write(outgoing.value("calendars", json::Value::array()));
    // A third key, such as the assetChecks added above, is enough to make a write necessary.
    // lastCalendars_ has no value until a write succeeds, and an empty optional equals no text, so
    // the first round that gets this far writes.
    bool nothingNew = outgoing.size() == 2 && outgoing["themes"].empty() && lastCalendars_ == calendars;
    if (!nothingNew) {
        HttpRequest write = signedRequest(*base, "api/library", token);
        write.method = "PUT";
        write.headers.emplace_back("Content-Type", "application/json");
        try {
            write.body = json::write(outgoing);
        } catch (const std::exception& e) {
            setError(e.what());
            co_return;
        }
        write.maxBodyBytes = documentBytes;
        HttpResponse saved;
        try {
            saved = co_await services_.http->send(std::move(write));
        } catch (const HttpError& e) {
            if (life) {
                log.info("The online library at {} couldn't be saved: {}", host, e.what());
                setError(e.what());
            }
            co_return;
        }
        if (!life)
            co_return;
        if (saved.status != 200) {
            setError(message(saved.body, "Couldn't save to " + host + "."));
            co_return;
        }
        // Recorded only after status 200, so after a failed write the same calendars still count
        // as new in the next round.
        lastCalendars_ = calendars;
        // The sent previews are likewise noted only once the service took them. They are laid over
        // the stored map: {"a": 5} with a and b sent at 9 becomes {"a": 9, "b": 9}. A stored map
        // with any value that isn't a number is dropped as a whole first.
        if (!previewsSending_.empty())
            settings().update("cloudPreviewSent", [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
                json::Value map = json::Value::object();
                if (stored && stored->is_object()) {
                    map = *stored;
                    for (const auto& [id, at] : stored->items())
                        if (!at.is_number()) {
                            map = json::Value::object();
                            break;
                        }
                }
                for (const auto& [id, at] : previewsSending_)
                    map[id] = at;
                return map;
            });
    }
    if (const json::Value* rev = json::find(document, "rev"); rev && rev->is_number()) {
        double value = rev->get<double>();
        // Converting a double outside int's range is undefined, and 2e9 lies below the limit of
        // 2147483647. A value that fails the test leaves the previous revision in place.
        if (std::isfinite(value) && std::abs(value) < 2e9)
            rev_ = int(value);
    }

    if (services_.board) {
        try {
            co_await syncBoard(token);
        } catch (const std::exception& e) {
            // A board failure ends the round without a new sync time, although the document's
            // write above has already gone through and stays recorded.
            if (life)
                setError(e.what());
            co_return;
        }
        if (!life)
            co_return;
    }
    lastSync_ = MainLoop::main().now();
    // Replaces an error of an earlier round with the keyring note, or with nothing. It is assigned
    // directly because setError() stays silent when the text is the same, while the new sync time
    // has to be announced anyway.
    error_ = keyringNote_;
    changed();
}

Task<void> CloudLibrary::adopt(std::string token)
{
    keyringNote_.reset();
    heldUntilAllowed_ = false;
    // A keyring that refuses the token doesn't stop the sign-in: the token still works from
    // memory, and the note tells the user that it won't outlast this run.
    if (!Keychain::write(token))
        keyringNote_ = std::string(noKeyringMessage) + keyringNote;
    token_ = token;
    error_ = keyringNote_;
    changed();
    followToken();
    // If a round with an earlier token is still running, this call returns at once without
    // starting another.
    co_await sync();
}

// The local side is forgotten only after the service confirmed the deletion. On a failure the
// token stays, so the user can try again.
Task<void> CloudLibrary::disconnect()
{
    if (!token_)
        co_return;
    std::string token = *token_;
    auto base = baseURL();
    if (!base) {
        setError("Couldn't delete your online library: " + std::string(noBaseMessage));
        co_return;
    }
    HttpRequest request;
    request.method = "DELETE";
    request.url = CloudBase::join(*base, "api/library");
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.timeout = std::chrono::duration_cast<Duration>(Seconds(requestTimeoutSeconds));
    request.crossOrigin = CrossOriginRedirect::Refuse;
    // The reply matters only for its status and a short error text, so the small cap of a wait is
    // enough.
    request.maxBodyBytes = waitBytes;
    auto life = life_.token();
    std::optional<std::string> failure;
    try {
        HttpResponse reply = co_await services_.http->send(std::move(request));
        // 401 and 404: the service holds no such library any more, which is what was asked.
        if (!reply.ok() && reply.status != 401 && reply.status != 404)
            failure = message(reply.body, CloudBase::host(*base) + " answered with status " +
                                              std::to_string(reply.status) + ".");
    } catch (const HttpError& e) {
        failure = e.what();
    }
    if (!life)
        co_return;
    if (failure) {
        setError("Couldn't delete your online library: " + *failure);
        co_return;
    }
    if (hooks_.accountGone)
        hooks_.accountGone();
    forgetLocally();
}

void CloudLibrary::forget() { forgetLocally(); }

// Shared by forget() and a successful disconnect(). The token is reset before followToken() runs,
// which then stops the timer and the long poll. Clearing lastCalendars_ makes the next library
// receive the calendars even if they haven't changed.
void CloudLibrary::forgetLocally()
{
    Keychain::remove();
    token_.reset();
    heldUntilAllowed_ = false;
    followToken();
    lastSync_.reset();
    keyringNote_.reset();
    lastCalendars_.reset();
    // Refusals of assets were about that library's assets; a new one starts clean.
    for (const char* key : forgottenKeys)
        settings().remove(key);
    changed();
}

void CloudLibrary::localChanged()
{
    if (!MainLoop::hasMain())
        return;
    // The pointer is looked up when the posted task runs, not when it is posted, so a library
    // destroyed in between is simply skipped.
    MainLoop::main().post([] {
        if (instance)
            instance->schedule(localChangeSeconds);
    });
}

// Takes the same way through the main loop as localChanged(), with the shorter delay.
void CloudLibrary::reportSoon()
{
    if (!MainLoop::hasMain())
        return;
    MainLoop::main().post([] {
        if (instance)
            instance->schedule(reportSoonSeconds);
    });
}

} // namespace ovra
