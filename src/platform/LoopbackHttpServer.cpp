#include "platform/LoopbackHttpServer.h"

#include "platform/Format.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace ovra {

namespace {

constexpr size_t maxHead = 64 * 1024;
constexpr size_t maxBody = 64 * 1024 * 1024;

struct BadRequest {
    std::string reason;
};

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

std::string trim(std::string_view s)
{
    auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Reads from a connection into a buffer; false at the end of the stream.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    bool fill()
    {
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            buffer_.append(chunk, size_t(n));
            return true;
        }
    }
    // Everything up to the delimiter (which is consumed); nullopt at the end of the stream.
    std::optional<std::string> until(std::string_view delimiter, size_t limit)
    {
        for (;;) {
            if (auto at = buffer_.find(delimiter); at != std::string::npos) {
                std::string head = buffer_.substr(0, at);
                buffer_.erase(0, at + delimiter.size());
                return head;
            }
            if (buffer_.size() > limit)
                throw BadRequest{"the request head is too long"};
            if (!fill())
                return std::nullopt;
        }
    }
    std::optional<std::string> exactly(size_t count)
    {
        while (buffer_.size() < count)
            if (!fill())
                return std::nullopt;
        std::string data = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return data;
    }
    bool empty() const { return buffer_.empty(); }

private:
    int fd_;
    std::string buffer_;
};

void parseQuery(std::string_view query, ServedRequest& request)
{
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        auto eq = pair.find('=');
        std::string name = percentDecode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        request.query.emplace_back(std::move(name), std::move(value));
    }
}

// Reads one request; nullopt when the peer closed the connection between requests.
std::optional<ServedRequest> readRequest(Reader& reader)
{
    auto head = reader.until("\r\n\r\n", maxHead);
    if (!head)
        return std::nullopt;
    ServedRequest request;
    std::string_view rest = *head;
    auto lineEnd = rest.find("\r\n");
    std::string_view line = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 2);
    auto firstSpace = line.find(' ');
    auto lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace || !line.substr(lastSpace + 1).starts_with("HTTP/"))
        throw BadRequest{"the request line is malformed"};
    request.method = std::string(line.substr(0, firstSpace));
    request.target = std::string(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    std::string_view target = request.target;
    auto question = target.find('?');
    request.path = percentDecode(target.substr(0, question));
    if (question != std::string_view::npos)
        parseQuery(target.substr(question + 1), request);

    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0)
            throw BadRequest{"a header field is malformed"};
        request.headers.emplace_back(std::string(field.substr(0, colon)), trim(field.substr(colon + 1)));
    }

    auto encoding = request.header("Transfer-Encoding");
    if (encoding && lower(*encoding).find("chunked") != std::string::npos) {
        for (;;) {
            auto sizeLine = reader.until("\r\n", maxHead);
            if (!sizeLine)
                throw BadRequest{"the body ended early"};
            size_t size = 0;
            try {
                size = std::stoul(sizeLine->substr(0, sizeLine->find(';')), nullptr, 16);
            } catch (const std::exception&) {
                throw BadRequest{"a chunk size is malformed"};
            }
            if (request.body.size() + size > maxBody)
                throw BadRequest{"the body is too long"};
            if (size == 0) {
                while (auto trailer = reader.until("\r\n", maxHead))
                    if (trailer->empty())
                        break;
                break;
            }
            auto chunk = reader.exactly(size + 2);
            if (!chunk)
                throw BadRequest{"the body ended early"};
            request.body += chunk->substr(0, size);
        }
    } else if (auto length = request.header("Content-Length")) {
        size_t size = 0;
        try {
            size = std::stoul(*length);
        } catch (const std::exception&) {
            throw BadRequest{"the content length is malformed"};
        }
        if (size > maxBody)
            throw BadRequest{"the body is too long"};
        auto body = reader.exactly(size);
        if (!body)
            throw BadRequest{"the body ended early"};
        request.body = std::move(*body);
    }
    return request;
}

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

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = char(std::tolower(static_cast<unsigned char>(c)));
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> ServedRequest::queryValue(std::string_view name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

struct LoopbackHttpServer::State {
    struct Route {
        std::vector<HttpResponse> responses;
        size_t next = 0;
        std::chrono::milliseconds delay{0};
    };
    struct Connection {
        int fd;
        std::thread thread;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Handler handler;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<ServedRequest> served;
    std::list<Connection> connections;
    bool stopping = false;
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    int port = 0;
    std::thread acceptor;

    Reply answer(const ServedRequest& request)
    {
        Handler fallback;
        {
            std::lock_guard lock(mutex);
            auto it = routes.find({request.method, request.path});
            if (it != routes.end()) {
                Route& route = it->second;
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
        return !changed.wait_for(lock, delay, [this] { return stopping; });
    }

    void serve(int fd)
    {
        Reader reader(fd);
        try {
            for (;;) {
                auto request = readRequest(reader);
                if (!request)
                    break;
                {
                    std::lock_guard lock(mutex);
                    served.push_back(*request);
                }
                changed.notify_all();
                Reply reply;
                try {
                    reply = answer(*request);
                } catch (const std::exception& error) {
                    reply = Reply{text(500, format("The handler failed: {}\n", error.what())), {}};
                }
                if (reply.delay.count() > 0 && !wait(reply.delay))
                    break;
                auto connection = request->header("Connection");
                bool close = connection && lower(*connection) == "close";
                if (!sendAll(fd, serialise(reply.response, request->method == "HEAD", close)) || close)
                    break;
            }
        } catch (const BadRequest& bad) {
            sendAll(fd, serialise(text(400, "The request was malformed: " + bad.reason + ".\n"), false, true));
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    void accept()
    {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            auto& connection = connections.emplace_back(Connection{fd, {}});
            connection.thread = std::thread([this, fd] { serve(fd); });
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : state_(std::make_shared<State>())
{
    state_->handler = std::move(handler);
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::system_error(errno, std::generic_category(), "couldn't open the loopback server's socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(listener, 64) < 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "couldn't start the loopback server");
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) {
        int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "couldn't start the loopback server");
    }
    state_->listener = listener;
    state_->wakeRead = pipeFds[0];
    state_->wakeWrite = pipeFds[1];
    state_->port = ntohs(address.sin_port);
    state_->acceptor = std::thread([state = state_.get()] { state->accept(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    State& state = *state_;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        for (auto& connection : state.connections)
            ::shutdown(connection.fd, SHUT_RDWR);
    }
    state.changed.notify_all();
    char byte = 1;
    [[maybe_unused]] auto written = ::write(state.wakeWrite, &byte, 1);
    state.acceptor.join();
    // No connection is added once the acceptor has stopped.
    for (auto& connection : state.connections) {
        connection.thread.join();
        ::close(connection.fd);
    }
    ::close(state.listener);
    ::close(state.wakeRead);
    ::close(state.wakeWrite);
}

int LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::url(std::string_view pathAndQuery) const
{
    std::string tail(pathAndQuery);
    if (tail.empty() || tail.front() != '/')
        tail.insert(tail.begin(), '/');
    return format("http://127.0.0.1:{}{}", state_->port, tail);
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
