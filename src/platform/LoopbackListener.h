#pragma once

#include "platform/HttpRequestReader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// The socket loop of the loopback HTTP servers: listens on 127.0.0.1, reads requests with
// HttpRequestReader and writes the answers, all on one thread of its own, so it works whatever the
// main loop is. Held connections are bounded: a request has to arrive whole within the time-out
// (a client that sends a byte a second is closed as one that sends nothing), at most
// `maxConnections` are open (more wait in the kernel's queue), and when descriptors run out the
// listener pauses instead of spinning. Options can also close a connection that hasn't sent its
// request line soon, and let a newcomer take the place of the oldest such idle connection when
// every slot is taken, so that idle clients can't keep a real one out.
class LoopbackListener {
public:
    struct Options {
        std::optional<uint16_t> port;  // none: any free one
        size_t maxConnections = 64;
        std::chrono::milliseconds timeout{10'000};  // to read a request, and to write its answer
        HttpRequestReader::Limits limits{};
        // For the request line to arrive; none: only `timeout`.
        std::optional<std::chrono::milliseconds> requestLineTimeout;
        // With every slot taken, accept anyway and close the oldest connection without a request line.
        bool displaceIdle = false;
    };
    // Sends the bytes of an answer, then closes the connection or waits for its next request. Safe
    // from any thread, once per request; the connection reads nothing more until then.
    using Respond = std::function<void(std::string bytes, bool close)>;
    // Runs on the listener's thread for each request.
    using Handler = std::function<void(ServedRequest request, Respond respond)>;
    // The bytes answering a request that can't be read (the connection is closed after them).
    using Refusal = std::function<std::string(const std::string& reason)>;

    // Binds and starts listening. Throws std::system_error.
    LoopbackListener(Options options, Handler handler, Refusal refusal);
    // Closes everything and joins the thread.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const;
    // Stops listening and closes every connection; returns once they are closed.
    void closeAll();
    size_t openConnections() const;

    // While descriptors run out, the listener is left alone this long between tries.
    static constexpr std::chrono::milliseconds exhaustedPause{250};

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ovra
