/*
 * Serves HTTP replies on the loopback address from a table of routes and an optional handler, and
 * keeps the requests it got for later inspection. The listener hands a request to
 * State::receive(), which records it and starts a worker thread; the worker picks a reply with
 * answer(), waits out its delay and sends the serialised text through the listener's callback. One
 * mutex guards this shared state, and one condition variable wakes both callers waiting for
 * requests and delayed replies.
 */
#include "platform/LoopbackHttpServer.h"

#include "platform/Format.h"
#include "platform/LoopbackListener.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace ovra {

namespace {

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A Content-Length already among the headers is kept, otherwise the body's size is used. A HEAD
// reply still states that length but omits the body: a 5-byte body gives "Content-Length: 5" and
// nothing after the blank line.
std::string serialise(const HttpResponse& response, bool headOnly, bool close)
{
    std::string out = format("HTTP/1.1 {} {}\r\n", response.status, reasonPhrase(response.status));
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (!findHeader(response.headers, "Content-Length"))
        out += format("Content-Length: {}\r\n", response.body.size());
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly)
        out += response.body;
    return out;
}

} // namespace

struct LoopbackHttpServer::State {
    struct Route {
        std::vector<HttpResponse> responses;
        size_t next = 0;
        std::chrono::milliseconds delay{0};
    };
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Handler handler;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<ServedRequest> served;
    // A list, because each thread keeps a reference to its Worker, which must stay valid while
    // others are added and erased.
    std::list<Worker> workers;
    bool stopping = false;
    std::unique_ptr<LoopbackListener> listener;

    // A route for the exact method and path wins over the handler. The handler is copied and
    // called after the lock is released, so it may be slow or call back into the server's locking
    // methods.
    Reply answer(const ServedRequest& request)
    {
        Handler fallback;
        {
            std::lock_guard lock(mutex);
            auto it = routes.find({request.method, request.path});
            if (it != routes.end()) {
                Route& route = it->second;
                // With two responses, `next` goes 0, 1, 2 and the index 0, 1, 1, so the last
                // response repeats. The list must not be empty, or size() - 1 would wrap round.
                size_t index = std::min(route.next, route.responses.size() - 1);
                if (route.next < route.responses.size())
                    ++route.next;
                return Reply{route.responses[index], route.delay};
            }
            fallback = handler;
        }
        if (fallback)
            return fallback(request);
        return Reply{text(404, format("No route for {} {}\n", request.method, request.path)), {}};
    }

    // False when the server stopped during the wait.
    bool wait(std::chrono::milliseconds delay)
    {
        std::unique_lock lock(mutex);
        // A new request also wakes this wait, but the predicate sends it back to sleep for the
        // rest of the delay.
        return !changed.wait_for(lock, delay, [this] { return stopping; });
    }

    // On the listener's thread: records the request and answers it on a worker, so a slow handler or
    // a delayed reply holds up no other connection.
    void receive(ServedRequest request, LoopbackListener::Respond respond)
    {
        std::lock_guard lock(mutex);
        // Recorded before the worker starts, so waitForRequests() can return before the reply is
        // sent.
        served.push_back(request);
        changed.notify_all();
        if (stopping)
            return;
        // Joining under the mutex can't deadlock: setting `done` is a worker's last use of the
        // mutex, and it is seen here only once that lock is released.
        for (auto it = workers.begin(); it != workers.end();) {
            if (!it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers.erase(it);
        }
        Worker& worker = workers.emplace_back();
        // The mutex is held until the thread is stored, so even a quick worker can't be marked
        // done before it can be joined.
        worker.thread = std::thread([this, &worker, request = std::move(request), respond = std::move(respond)] {
            Reply reply;
            try {
                reply = answer(request);
            } catch (const std::exception& error) {
                // An exception leaving a thread's function would end the process.
                reply = Reply{text(500, format("The handler failed: {}\n", error.what())), {}};
            }
            // Without a delay the reply is sent even while stopping; a delayed one cut short sends
            // nothing, yet the worker is still marked done.
            if (reply.delay.count() <= 0 || wait(reply.delay)) {
                auto connection = request.header("Connection");
                bool close = connection && text::asciiLowercased(*connection) == "close";
                respond(serialise(reply.response, request.method == "HEAD", close), close);
            }
            std::lock_guard lock(mutex);
            worker.done = true;
        });
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : state_(std::make_shared<State>())
{
    state_->handler = std::move(handler);
    LoopbackListener::Options options;
    options.maxConnections = 256;
    // A bare pointer, since State owns the listener: a shared one in its callback would form a
    // cycle and keep State alive forever.
    State* state = state_.get();
    state_->listener = std::make_unique<LoopbackListener>(
        options, [state](ServedRequest request, LoopbackListener::Respond respond) { state->receive(std::move(request), std::move(respond)); },
        [](const std::string& reason) { return serialise(text(400, "The request was malformed: " + reason + ".\n"), false, true); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    State& state = *state_;
    {
        // Under the mutex, so a waiter between its check and its sleep can't miss the wake-up.
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.changed.notify_all();
    // The listener first: no request reaches a worker after it, and the workers' answers go nowhere.
    state.listener.reset();
    // Joined without the mutex, which each worker needs to mark itself done.
    for (auto& worker : state.workers)
        worker.thread.join();
}

int LoopbackHttpServer::port() const { return state_->listener->port(); }

std::string LoopbackHttpServer::url(std::string_view pathAndQuery) const
{
    std::string tail(pathAndQuery);
    // "status" becomes "/status", and an empty string becomes "/".
    if (tail.empty() || tail.front() != '/')
        tail.insert(tail.begin(), '/');
    return format("http://127.0.0.1:{}{}", state_->listener->port(), tail);
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void LoopbackHttpServer::route(std::string method, std::string path, HttpResponse response,
                               std::chrono::milliseconds delay)
{
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier route for the same method and path, with its turn starting at 0 again.
    state_->routes[{std::move(method), std::move(path)}] = State::Route{{std::move(response)}, 0, delay};
}

void LoopbackHttpServer::routeInTurn(std::string method, std::string path, std::vector<HttpResponse> responses)
{
    if (responses.empty())
        throw std::invalid_argument("routeInTurn needs at least one response");
    std::lock_guard lock(state_->mutex);
    state_->routes[{std::move(method), std::move(path)}] = State::Route{std::move(responses), 0, {}};
}

std::vector<ServedRequest> LoopbackHttpServer::requests() const
{
    // The result is a copy made under the lock, as the listener's thread may append meanwhile.
    std::lock_guard lock(state_->mutex);
    return state_->served;
}

size_t LoopbackHttpServer::requestCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->served.size();
}

std::vector<ServedRequest> LoopbackHttpServer::requestsTo(std::string_view path) const
{
    std::lock_guard lock(state_->mutex);
    std::vector<ServedRequest> matching;
    for (const auto& request : state_->served)
        if (request.path == path)
            matching.push_back(request);
    return matching;
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    // Counts all requests recorded so far, not just new ones: after 3 requests, waiting for one
    // more takes a count of 4. A total already reached returns true at once.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->served.size() >= count; });
}

HttpResponse LoopbackHttpServer::text(int status, std::string body, std::string contentType)
{
    return HttpResponse{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

HttpResponse LoopbackHttpServer::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

} // namespace ovra
