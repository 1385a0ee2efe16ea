#pragma once

#include "platform/HttpClient.h"
#include "platform/ServedRequest.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for tests that fake web services. It
// serves through LoopbackListener's thread and answers each request on a thread of its own (joined
// when it is done), so it works with the virtual loop as well as the Qt loop. Routes
// answer first, then the handler; anything else gets a 404. Every request is recorded, in order.
class LoopbackHttpServer {
public:
    struct Reply {
        HttpResponse response;
        // Waits this long in real time before answering (stopping the server cuts the wait short).
        std::chrono::milliseconds delay{0};
    };
    using Handler = std::function<Reply(const ServedRequest&)>;

    explicit LoopbackHttpServer(Handler handler = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by the path and query.
    std::string url(std::string_view pathAndQuery = "/") const;

    void setHandler(Handler handler);
    // Answers method and path (without the query) with the same reply every time.
    void route(std::string method, std::string path, HttpResponse response,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Answers with the replies in turn (pages of a listing); the last one repeats.
    void routeInTurn(std::string method, std::string path, std::vector<HttpResponse> responses);

    std::vector<ServedRequest> requests() const;
    size_t requestCount() const;
    // The requests whose path is the given one, in order.
    std::vector<ServedRequest> requestsTo(std::string_view path) const;
    // Waits in real time until at least count requests arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Convenience replies.
    static HttpResponse text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    static HttpResponse json(int status, std::string body);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ovra
