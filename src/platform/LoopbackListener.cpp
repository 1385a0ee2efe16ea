#include "platform/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ovra {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    HttpRequestReader reader;
    Clock::time_point deadline;  // for the request on its way, or the answer being written
    Clock::time_point acceptedAt;
    bool sentLine = false;       // a request line has arrived (idle until then)
    bool answering = false;      // a request is with the handler
    std::string out;
    bool closeAfter = false;
    bool ended = false;          // the peer sent all it will send
};

} // namespace

struct LoopbackListener::State : std::enable_shared_from_this<LoopbackListener::State> {
    Options options;
    Handler handler;
    Refusal refusal;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t port = 0;
    std::thread thread;
    std::thread::id loopThread;

    std::map<uint64_t, Connection> connections;  // the loop thread's own
    uint64_t nextID = 1;
    Clock::time_point acceptPausedUntil{};
    std::atomic<size_t> open{0};

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint64_t, std::pair<std::string, bool>>> answers;  // from Respond, for the loop
    bool closeRequested = false;
    bool closed = false;
    bool stopping = false;

    ~State()
    {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }

    void wake()
    {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(wakeWrite, &byte, 1);
    }

    void closeConnection(std::map<uint64_t, Connection>::iterator it)
    {
        // Unread input would make close() reset the connection, and the peer could lose the answer
        // before reading it: end the sending side and drain first.
        int fd = it->second.fd;
        ::shutdown(fd, SHUT_WR);
        char drain[4096];
        for (int i = 0; i < 16 && ::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0; ++i) {
        }
        ::close(fd);
        connections.erase(it);
        open = connections.size();
    }

    bool idle(const Connection& c) const { return !c.sentLine && !c.answering && c.out.empty(); }

    std::map<uint64_t, Connection>::iterator oldestIdle()
    {
        auto oldest = connections.end();
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (idle(it->second) && (oldest == connections.end() || it->second.acceptedAt < oldest->second.acceptedAt))
                oldest = it;
        return oldest;
    }

    bool full() const { return connections.size() >= options.maxConnections; }

    // Whether a waiting connection can be taken now: a free slot, or an idle one to give up.
    bool canAccept()
    {
        return !full() || (options.displaceIdle && options.maxConnections > 0 && oldestIdle() != connections.end());
    }

    void closeEverything()
    {
        // Answers already given still go out (the page of the request that ended a sign-in): one
        // try each, as a local socket takes a small page at once.
        takeAnswers();
        for (auto& [id, c] : connections)
            if (!c.out.empty())
                [[maybe_unused]] auto sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        while (!connections.empty())
            closeConnection(connections.begin());
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    Respond responder(uint64_t id)
    {
        std::weak_ptr<State> weak = shared_from_this();
        return [weak, id](std::string bytes, bool close) {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(self->mutex);
                if (self->stopping || self->closed)
                    return;
                self->answers.emplace_back(id, std::make_pair(std::move(bytes), close));
            }
            self->wake();
        };
    }

    // Hands the next whole request of the connection to the handler, or refuses what can't be one.
    void dispatch(uint64_t id, Connection& c)
    {
        if (c.answering || !c.out.empty())
            return;
        std::optional<ServedRequest> request;
        try {
            request = c.reader.next();
        } catch (const HttpRequestReader::BadRequest& bad) {
            c.out = refusal(bad.reason);
            c.closeAfter = true;
            c.deadline = Clock::now() + options.timeout;
            return;
        }
        if (!request)
            return;
        c.answering = true;
        handler(std::move(*request), responder(id));
    }

    void accept()
    {
        // While displacing, at most half the slots turn over per round: a connection accepted before
        // its request arrived is read in the next round, before the next accepts could displace it.
        size_t displaced = 0;
        while (canAccept()) {
            if (full() && displaced >= std::max<size_t>(1, options.maxConnections / 2))
                return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (full()) {
                    closeConnection(oldestIdle());
                    ++displaced;
                }
                Clock::time_point now = Clock::now();
                uint64_t id = nextID++;
                Connection& c = connections.emplace(id, Connection{fd, HttpRequestReader(options.limits), {}}).first->second;
                c.deadline = now + options.timeout;
                c.acceptedAt = now;
                open = connections.size();
                // What the peer sent with its connection is read at once: a request line makes it no
                // longer idle.
                read(id, c);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the pending connection stays queued, and the listener is
            // left alone for a moment (polling it again at once would spin).
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptPausedUntil = Clock::now() + exhaustedPause;
            return;
        }
    }

    void read(uint64_t id, Connection& c)
    {
        char chunk[16384];
        for (;;) {
            ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                c.reader.append(std::string_view(chunk, size_t(n)));
                c.sentLine = c.sentLine || c.reader.hasLine();
                if (size_t(n) < sizeof chunk)
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                c.ended = true;
            break;
        }
        dispatch(id, c);
    }

    void write(uint64_t id, Connection& c)
    {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            c.closeAfter = true;  // the peer is gone
            c.out.clear();
        }
        if (c.closeAfter)
            return;
        c.deadline = Clock::now() + options.timeout;
        dispatch(id, c);  // a request that came along with the last one
    }

    Clock::time_point deadlineOf(const Connection& c) const
    {
        if (options.requestLineTimeout && !c.sentLine && !c.answering && c.out.empty())
            return std::min(c.deadline, c.acceptedAt + *options.requestLineTimeout);
        return c.deadline;
    }

    void takeAnswers()
    {
        std::vector<std::pair<uint64_t, std::pair<std::string, bool>>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(answers);
        }
        for (auto& [id, answer] : taken) {
            auto it = connections.find(id);
            if (it == connections.end())
                continue;
            Connection& c = it->second;
            c.answering = false;
            c.out = std::move(answer.first);
            c.closeAfter = answer.second;
            c.deadline = Clock::now() + options.timeout;
        }
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        for (;;) {
            bool closeNow = false;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    return;
                closeNow = std::exchange(closeRequested, false);
            }
            if (closeNow)
                closeEverything();
            takeAnswers();

            Clock::time_point now = Clock::now();
            // Connections done with, or out of time (not while the handler has their request).
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = it->second;
                bool done = c.out.empty() && !c.answering && (c.closeAfter || c.ended);
                bool late = !c.answering && now >= deadlineOf(c);
                auto next = std::next(it);
                if (done || late)
                    closeConnection(it);
                it = next;
            }

            fds.clear();
            ids.clear();
            fds.push_back({wakeRead, POLLIN, 0});
            ids.push_back(0);
            bool listening = listenFd >= 0 && canAccept() && now >= acceptPausedUntil;
            if (listening) {
                fds.push_back({listenFd, POLLIN, 0});
                ids.push_back(0);
            }
            std::optional<Clock::time_point> soonest;
            if (listenFd >= 0 && now < acceptPausedUntil)
                soonest = acceptPausedUntil;
            for (auto& [id, c] : connections) {
                short events = 0;
                if (!c.out.empty())
                    events = POLLOUT;
                else if (!c.answering && !c.ended)
                    events = POLLIN;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
                if (!c.answering)
                    soonest = soonest ? std::min(*soonest, deadlineOf(c)) : deadlineOf(c);
            }
            int wait = -1;
            if (soonest)
                wait = int(std::clamp<long long>(
                    std::chrono::ceil<std::chrono::milliseconds>(*soonest - now).count(), 0, 60'000));
            if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
                return;

            if (fds[0].revents) {
                char drain[256];
                while (::read(wakeRead, drain, sizeof drain) > 0) {
                }
            }
            // What came in on held connections first: a request line that arrived makes its
            // connection one the newcomers accepted next can't displace.
            size_t first = listening ? 2 : 1;
            for (size_t i = first; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                auto it = connections.find(ids[i]);
                if (it == connections.end())
                    continue;
                Connection& c = it->second;
                if (fds[i].revents & POLLOUT)
                    write(ids[i], c);
                else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    read(ids[i], c);
            }
            if (listening && fds[1].revents)
                accept();
        }
    }

};

LoopbackListener::LoopbackListener(Options options, Handler handler, Refusal refusal) : state_(std::make_shared<State>())
{
    State& s = *state_;
    s.options = options;
    s.handler = std::move(handler);
    s.refusal = std::move(refusal);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't open a loopback socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options.port.value_or(0));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, options.displaceIdle ? SOMAXCONN : 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Couldn't listen on the loopback address");
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Couldn't listen on the loopback address");
    }
    s.listenFd = fd;
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.port = ntohs(address.sin_port);
    s.thread = std::thread([state = state_.get()] { state->run(); });
}

LoopbackListener::~LoopbackListener()
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake();
    s.thread.join();
    if (!s.closed)
        s.closeEverything();
}

uint16_t LoopbackListener::port() const { return state_->port; }

void LoopbackListener::closeAll()
{
    State& s = *state_;
    if (std::this_thread::get_id() == s.thread.get_id()) {
        s.closeEverything();
        return;
    }
    std::unique_lock lock(s.mutex);
    if (s.closed)
        return;
    s.closeRequested = true;
    s.wake();
    s.changed.wait(lock, [&] { return s.closed || s.stopping; });
}

size_t LoopbackListener::openConnections() const { return state_->open; }

} // namespace ovra
