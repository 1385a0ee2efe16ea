#include "calendar/auth/LoopbackServer.h"

#include "calendar/auth/AuthError.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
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
        if (item.empty())
            continue;
        auto eq = item.find('=');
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
    for (auto& [n, v] : items)
        if (n == name)
            return v;
    return std::nullopt;
}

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

void sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    int stalls = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The page is small; a socket that can't take it is a client that went away.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++stalls < 50) {
            ::usleep(1000);
            continue;
        }
        return;
    }
}

} // namespace

struct LoopbackServer::State : std::enable_shared_from_this<LoopbackServer::State> {
    struct Connection {
        std::string buffer;
        FdWatch watch;
    };

    std::string expectedState;
    std::optional<uint16_t> requestedPort;
    uint16_t port = 0;
    int listenFd = -1;
    FdWatch listenWatch;
    std::map<int, Connection> connections;
    bool waiting = false;

    bool finished = false;
    std::variant<std::monostate, std::string, std::exception_ptr> result;
    std::coroutine_handle<> waiter;
    Timer timeout;

    ~State()
    {
        closeListener();
        for (auto& [fd, c] : connections) {
            c.watch.stop();
            ::close(fd);
        }
    }

    void closeListener()
    {
        listenWatch.stop();
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
    }

    void accept()
    {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::weak_ptr<State> weak = shared_from_this();
            auto& connection = connections[fd];
            connection.watch = MainLoop::main().watchReadable(fd, [weak, fd] {
                if (auto self = weak.lock())
                    self->read(fd);
            });
        }
    }

    void read(int fd)
    {
        auto it = connections.find(fd);
        if (it == connections.end())
            return;
        auto& buffer = it->second.buffer;
        bool ended = false;
        char chunk[4096];
        for (;;) {
            size_t room = requestLimit - buffer.size();
            if (room == 0)
                break;
            ssize_t n = ::recv(fd, chunk, std::min(room, sizeof chunk), 0);
            if (n > 0) {
                buffer.append(chunk, size_t(n));
                continue;
            }
            if (n == 0)
                ended = true;
            else if (errno == EINTR)
                continue;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                ended = true;
            break;
        }
        bool complete = buffer.find("\r\n\r\n") != std::string::npos || buffer.size() >= requestLimit;
        if (!complete && !ended)
            return;  // the rest of the headers is still on its way
        std::string request = std::move(buffer);
        it->second.watch.stop();
        if (!request.empty())
            answer(fd, request);
        // Close once the watch's callback has returned.
        std::weak_ptr<State> weak = shared_from_this();
        MainLoop::main().post([weak, fd] {
            if (auto self = weak.lock())
                self->closeConnection(fd);
        });
    }

    void closeConnection(int fd)
    {
        auto it = connections.find(fd);
        if (it == connections.end())
            return;
        ::shutdown(fd, SHUT_WR);
        char drain[1024];
        while (::recv(fd, drain, sizeof drain, 0) > 0) {
        }
        ::close(fd);
        connections.erase(it);
    }

    void answer(int fd, const std::string& request)
    {
        std::string line = request.substr(0, request.find("\r\n"));
        std::vector<std::string> parts;
        size_t pos = 0;
        while (pos < line.size()) {
            auto space = line.find(' ', pos);
            auto end = space == std::string::npos ? line.size() : space;
            if (end > pos)
                parts.push_back(line.substr(pos, end - pos));
            pos = end + 1;
        }
        std::string target = parts.size() >= 2 ? parts[1] : "/";
        auto items = queryItems(target);
        auto code = firstValue(items, "code");
        auto state = firstValue(items, "state");
        auto error = firstValue(items, "error");

        std::string status = "404 Not Found";
        std::string message;
        // Only a redirect that carries our state may end the sign-in, whether with a code or an error.
        if (state && *state == expectedState) {
            if (code) {
                status = "200 OK";
                message = "You can close this tab and go back to Ovra.";
                finish(*code);
            } else if (error) {
                status = "200 OK";
                message = "Sign-in failed: " + *error;
                finish(std::make_exception_ptr(AuthError::server(message)));
            }
        }
        sendAll(fd, response(status, message));
    }

    void finish(std::variant<std::string, std::exception_ptr> outcome)
    {
        if (finished)
            return;
        finished = true;
        if (auto* code = std::get_if<std::string>(&outcome))
            result = std::move(*code);
        else
            result = std::get<std::exception_ptr>(outcome);
        closeListener();
        timeout.cancel();
        if (auto w = std::exchange(waiter, {})) {
            // Resume from the loop, not from inside a socket callback of this receiver.
            MainLoop::main().post([w] { w.resume(); });
        }
    }
};

LoopbackServer::LoopbackServer(std::string expectedState, std::optional<uint16_t> port)
    : state_(std::make_shared<State>())
{
    state_->expectedState = std::move(expectedState);
    state_->requestedPort = port;
}

LoopbackServer::~LoopbackServer() = default;

uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::start()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't open the sign-in receiver");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(state_->requestedPort.value_or(0));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Couldn't start the sign-in receiver");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    state_->port = ntohs(address.sin_port);
    state_->listenFd = fd;
    std::weak_ptr<State> weak = state_;
    state_->listenWatch = MainLoop::main().watchReadable(fd, [weak] {
        if (auto self = weak.lock())
            self->accept();
    });
    logger.debug("sign-in receiver on port {}", state_->port);
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

Task<std::string> LoopbackServer::waitForCode()
{
    auto state = state_;
    if (!state->finished && !state->waiting) {
        state->waiting = true;
        std::weak_ptr<State> weak = state;
        state->timeout = MainLoop::main().after(waitLimit, [weak] {
            if (auto self = weak.lock())
                self->finish(std::make_exception_ptr(AuthError::timedOut()));
        });
    }
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
        void await_resume() const noexcept {}
        ~Awaiter() { state->waiter = {}; }
    };
    Awaiter awaiter{state};
    co_await awaiter;
    if (auto* error = std::get_if<std::exception_ptr>(&state->result))
        std::rethrow_exception(*error);
    co_return std::get<std::string>(state->result);
}

void LoopbackServer::stop()
{
    std::weak_ptr<State> weak = state_;
    MainLoop::main().post([weak] {
        if (auto self = weak.lock())
            self->finish(std::make_exception_ptr(AuthCancelled()));
    });
}

std::string LoopbackServer::response(const std::string& status, const std::string& message)
{
    std::string page = "<html><body style=\"font-family:system-ui,sans-serif;padding:40px\"><h2>Ovra</h2><p>" +
                       escapeHTML(message) + "</p><script>window.close()</script></body></html>";
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

} // namespace ovra
