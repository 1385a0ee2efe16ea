/*
 * Receives the browser's redirect at the end of an OAuth consent step and turns it into one result
 * for a waiting coroutine. Requests are parsed and answered on the listener's thread, while the
 * result, the timer and the waiting coroutine belong to the main loop. The two sides meet in a
 * Decision, whose lock lets one of redirect, time-out and stop win. The winner's outcome reaches
 * finish() on the main loop, which wakes waitForCode(); that closes the connections and returns
 * the code or throws. Without start() there is no listener, so a wait could end only by time-out
 * or stop.
 */
#include "calendar/auth/LoopbackServer.h"

#include "calendar/auth/AuthError.h"
#include "platform/Log.h"

#include "platform/LoopbackListener.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace ovra {

namespace {

const Log logger("auth");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes one name or value. A '%' without two hex digits after it fails the whole text,
// so "a%2" gives nothing, and a '+' stays a plus rather than becoming a space.
std::optional<std::string> decodeComponent(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%2F" hi is 2 and lo is 15, which makes 47, the code of '/'. The two digits are
        // skipped here and the loop's own step passes the '%'.
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The query items of a request target; nothing when the query doesn't decode.
std::vector<std::pair<std::string, std::optional<std::string>>> queryItems(const std::string& target)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    auto q = target.find('?');
    if (q == std::string::npos)
        return items;
    std::string_view query(target);
    query = query.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos)
        query = query.substr(0, hash);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Doubled or trailing separators, as in "a=1&&b=2&", leave empty items that carry nothing.
        if (item.empty())
            continue;
        auto eq = item.find('=');
        // One item that doesn't decode discards the whole query, so answer() finds no state in it
        // and the wait goes on.
        auto name = decodeComponent(item.substr(0, eq));
        if (!name)
            return {};
        if (eq == std::string_view::npos) {
            items.emplace_back(*name, std::nullopt);
            continue;
        }
        auto value = decodeComponent(item.substr(eq + 1));
        if (!value)
            return {};
        items.emplace_back(*name, *value);
    }
    return items;
}

// The value of the first item with the name; an item without a value counts as absent.
std::optional<std::string> firstValue(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& items, const std::string& name)
{
    // The first match ends the search even when it has no value: "code&code=x" gives nothing for
    // "code".
    for (auto& [n, v] : items)
        if (n == name)
            return v;
    return std::nullopt;
}

// The page can show the error text of a redirect, which comes from the request, so markup
// characters in it must stay plain text.
std::string escapeHTML(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// What the listener's thread and the main loop share: which redirect, if any, decided the sign-in.
struct LoopbackServer::Decision {
    // Set before the listener starts and not changed afterwards, so the listener's thread reads it
    // without the lock.
    std::string expectedState;
    std::mutex mutex;
    bool decided = false;  // an outcome exists (a redirect, the time-out or a stop)

    // True for the first caller only.
    bool decide()
    {
        std::lock_guard lock(mutex);
        return !std::exchange(decided, true);
    }
};

// The server owns this through a shared pointer, while the timer, the posted calls and the
// listener's callback hold weak ones and do nothing once it is gone.
struct LoopbackServer::State : std::enable_shared_from_this<LoopbackServer::State> {
    std::shared_ptr<Decision> decision = std::make_shared<Decision>();
    std::optional<uint16_t> requestedPort;
    Limits limits;
    uint16_t port = 0;
    std::unique_ptr<LoopbackListener> listener;
    bool waiting = false;

    // Belongs to the main loop. It can lag behind decision->decided, which a redirect sets on the
    // listener's thread while finish() is still queued.
    bool finished = false;
    std::variant<std::monostate, std::string, std::exception_ptr> result;
    std::coroutine_handle<> waiter;
    Timer timeout;

    // Main thread; once.
    void finish(std::variant<std::string, std::exception_ptr> outcome)
    {
        finished = true;
        // result has an extra empty alternative for "no outcome yet", so the outcome is moved over
        // by the type it holds.
        if (auto* code = std::get_if<std::string>(&outcome))
            result = std::move(*code);
        else
            result = std::get<std::exception_ptr>(outcome);
        timeout.cancel();
        if (auto w = std::exchange(waiter, {})) {
            // Resume from the loop, not from inside a callback of this receiver.
            MainLoop::main().post([w] { w.resume(); });
        }
    }

    // The outcome is taken: nothing more is listened to or answered.
    void closeAll()
    {
        if (listener)
            listener->closeAll();
    }
};

namespace {

// On the listener's thread: only a redirect that carries our state may end the sign-in, with a code
// or an error, and only the first; a later one is told the sign-in already finished.
void answer(const std::shared_ptr<LoopbackServer::Decision>& decision, std::weak_ptr<LoopbackServer::State> state,
            const ServedRequest& request, const LoopbackListener::Respond& respond)
{
    auto items = queryItems(request.target);
    auto code = firstValue(items, "code");
    auto given = firstValue(items, "state");
    auto error = firstValue(items, "error");
    // A request with no state, a wrong one, or neither code nor error leaves the decision
    // untouched. A browser's request for an icon therefore can't use up the sign-in.
    if (!given || *given != decision->expectedState || (!code && !error))
        return respond(LoopbackServer::response("404 Not Found", ""), true);
    if (!decision->decide())
        return respond(LoopbackServer::response("200 OK", "The sign-in has already finished. You can close this tab."), true);
    std::variant<std::string, std::exception_ptr> outcome;
    std::string message;
    // A redirect with both a code and an error counts as a success.
    if (code) {
        message = "You can close this tab and go back to Ovra.";
        outcome = *code;
    } else {
        message = "Sign-in failed: " + *error;
        outcome = std::make_exception_ptr(AuthError::server(message));
    }
    // The page first: taking the outcome closes every connection.
    respond(LoopbackServer::response("200 OK", message), true);
    // The result and the waiting coroutine belong to the main loop, so the outcome is handed over
    // there instead of being set on this thread.
    MainLoop::main().post([state, outcome] {
        if (auto self = state.lock())
            self->finish(outcome);
    });
}

} // namespace

LoopbackServer::LoopbackServer(std::string expectedState, std::optional<uint16_t> port)
    : LoopbackServer(std::move(expectedState), port, Limits{})
{
}

LoopbackServer::LoopbackServer(std::string expectedState, std::optional<uint16_t> port, Limits limits)
    : state_(std::make_shared<State>())
{
    state_->decision->expectedState = std::move(expectedState);
    state_->requestedPort = port;
    state_->limits = limits;
}

LoopbackServer::~LoopbackServer() = default;

uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::start()
{
    LoopbackListener::Options options;
    options.port = state_->requestedPort;
    options.maxConnections = state_->limits.connections;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(state_->limits.idle);
    options.limits = {requestLimit, requestLimit};
    options.requestLineTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(state_->limits.requestLine);
    options.displaceIdle = true;
    // The callback shares the Decision but holds the State weakly: the State owns the listener,
    // and a strong reference back would keep both alive forever.
    std::shared_ptr<Decision> decision = state_->decision;
    std::weak_ptr<State> weak = state_;
    try {
        state_->listener = std::make_unique<LoopbackListener>(
            options,
            [decision, weak](ServedRequest request, LoopbackListener::Respond respond) {
                answer(decision, weak, request, respond);
            },
            [](const std::string&) { return response("404 Not Found", ""); });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Couldn't start the sign-in receiver");
    }
    // With no port requested the number is known only after binding, and the redirect URI needs
    // it.
    state_->port = state_->listener->port();
    logger.debug("sign-in receiver on port {}", state_->port);
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

Task<std::string> LoopbackServer::waitForCode()
{
    // This copy keeps the state alive across the suspension, even if the server object goes away
    // first. There is one waiter slot, so only one coroutine may wait at a time.
    auto state = state_;
    // The timer starts once: a call after the outcome skips it, and a later call doesn't extend
    // the first one's limit.
    if (!state->finished && !state->waiting) {
        state->waiting = true;
        std::weak_ptr<State> weak = state;
        state->timeout = MainLoop::main().after(waitLimit, [weak] {
            if (auto self = weak.lock(); self && self->decision->decide())
                self->finish(std::make_exception_ptr(AuthError::timedOut()));
        });
    }
    struct Awaiter {
        std::shared_ptr<State> state;
        // An outcome that came before the wait is taken at once, without suspending.
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
        void await_resume() const noexcept {}
        // If the coroutine is destroyed while suspended, this clears its handle so that finish()
        // doesn't resume a frame that no longer exists.
        ~Awaiter() { state->waiter = {}; }
    };
    Awaiter awaiter{state};
    co_await awaiter;
    state->closeAll();
    if (auto* error = std::get_if<std::exception_ptr>(&state->result))
        std::rethrow_exception(*error);
    co_return std::get<std::string>(state->result);
}

void LoopbackServer::stop()
{
    // Posting brings the work to the main loop, where finish() and closeAll() belong, whichever
    // thread called.
    std::weak_ptr<State> weak = state_;
    MainLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->decision->decide())
            self->finish(std::make_exception_ptr(AuthCancelled()));
        else
            self->closeAll();
    });
}

std::string LoopbackServer::response(const std::string& status, const std::string& message)
{
    std::string page = "<html><body style=\"font-family:system-ui,sans-serif;padding:40px\"><h2>Ovra</h2><p>" +
                       escapeHTML(message) + "</p><script>window.close()</script></body></html>";
    // The length is taken from the finished page, after escaping, because "&" has grown to the
    // five bytes of "&amp;" by then.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

} // namespace ovra
