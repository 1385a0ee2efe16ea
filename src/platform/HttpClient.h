#pragma once

#include "platform/MainLoop.h"
#include "platform/Task.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

// Header fields in the order they were given; names keep their spelling, lookups ignore case.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first value of the named header, matched without regard to case.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers{};
    std::string body{};
    // From the start of the request to the end of the reply.
    Duration timeout = std::chrono::seconds(60);

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers{};
    std::string body{};

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
    bool ok() const { return status >= 200 && status < 300; }
};

// A request that got no HTTP reply. Statuses such as 404 or 500 are replies, not errors.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        InvalidRequest,  // the request can't be sent (a malformed URL, an empty method)
        Transport,       // no connection, a reset, a TLS failure, a broken reply
        TimedOut,        // no complete reply within the request's time-out
    };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Sends HTTP requests. Start and send are called on the main loop's thread; completions run there.
class HttpClient {
public:
    using Completion = std::function<void(Outcome<HttpResponse>)>;

    virtual ~HttpClient() = default;

    // Starts the request; the completion runs once, later, with the response or an HttpError.
    virtual void start(HttpRequest request, Completion completion) = 0;

    // The response, or throws HttpError.
    Task<HttpResponse> send(HttpRequest request);
};

// "host:port" of a URL for messages; never the path or query, which may carry secrets.
std::string describeHost(std::string_view url);

} // namespace ovra
