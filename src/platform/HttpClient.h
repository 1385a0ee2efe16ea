#pragma once

#include "platform/HttpRequestHandle.h"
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

// What a redirect to another origin (scheme, host or port) does with the request.
enum class CrossOriginRedirect {
    DropCredentials,  // goes on without Authorization, Cookie and the request's credential headers
    Refuse,           // fails with HttpError::Kind::RedirectRefused
};

struct HttpRequest {
    // Replies are capped unless the caller picks its own cap: never unbounded.
    static constexpr size_t defaultMaxBodyBytes = size_t(4) << 20;

    std::string method = "GET";
    std::string url;
    HttpHeaders headers{};
    std::string body{};
    // From the start of the request to the end of the reply, redirects included.
    Duration timeout = std::chrono::seconds(60);
    // A reply body longer than this is aborted with HttpError::Kind::TooLarge.
    size_t maxBodyBytes = defaultMaxBodyBytes;
    CrossOriginRedirect crossOrigin = CrossOriginRedirect::DropCredentials;
    // Header names that carry credentials besides Authorization and Cookie (an API key header, say).
    std::vector<std::string> credentialHeaders{};
    // False: a redirect is the reply (its status and Location), not followed.
    bool followRedirects = true;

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
        TooLarge,        // the reply body passed the request's cap
        RedirectRefused, // a redirect to http from https, to a refused origin, or past the hop limit
        Cancelled,       // the caller cancelled, or let go of the handle
    };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Sends HTTP requests. Start and send are called on the main loop's thread; completions run there.
// Redirects are followed up to maxRedirects hops (unless the request says not to): within the origin
// with every header, to another origin as the request's crossOrigin says, and never from https to http.
class HttpClient {
public:
    using Completion = std::function<void(Outcome<HttpResponse>)>;
    static constexpr int maxRedirects = 10;

    virtual ~HttpClient() = default;

    // Starts the request; the completion runs once, later, with the response or an HttpError. The
    // request lives as long as the handle (see HttpRequestHandle).
    [[nodiscard]] virtual HttpRequestHandle start(HttpRequest request, Completion completion) = 0;

    // The response, or throws HttpError. Destroying the awaiting task aborts the request.
    Task<HttpResponse> send(HttpRequest request);
};

// The sentence of a reply aborted at its cap, e.g. "The reply from host:443 is larger than 4 MiB, …".
std::string tooLargeMessage(std::string_view host, size_t maxBodyBytes);

// A User-Agent or Accept-Language header of the request replaces the one the client would send of its
// own (a browser's agent, the locale's languages); given empty it is refused: this says why, else nothing.
std::optional<std::string> emptyReplacingHeader(const HttpRequest& request);

// The error a cancelled request completes with.
std::exception_ptr cancelledError(std::string_view host);

// "host:port" of a URL for messages; never the path or query, which may carry secrets.
std::string describeHost(std::string_view url);

} // namespace ovra
