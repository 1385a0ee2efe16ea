#pragma once
#include "platform/Task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// A one-shot HTTP receiver for an OAuth redirect. It listens on 127.0.0.1 only (through
// LoopbackListener, on a thread of its own), reads each request up to the end of its headers, answers
// with a short page that closes itself, and hands exactly one outcome to the sign-in: the code of the
// first redirect that carries the expected state, or the error of a redirect that carries it. A later
// redirect with the state is told the sign-in already finished; anything else gets a 404 and the
// wait goes on. Connections are few and short-lived (see Limits): any local process can find the
// port, so one that hasn't sent its request line soon is closed, and with every slot taken a new one
// takes the place of the oldest such idle one. All of them close when the outcome is taken. Runs on
// the main loop; stop() may be called from any thread.
class LoopbackServer {
public:
    static constexpr Duration waitLimit = std::chrono::seconds(300);
    static constexpr size_t requestLimit = 65536;
    struct Limits {
        Duration idle = std::chrono::seconds(10);         // for a request to arrive whole
        size_t connections = 32;                           // open at once
        Duration requestLine = std::chrono::seconds(2);   // for its first line to arrive
    };

    explicit LoopbackServer(std::string expectedState, std::optional<uint16_t> port = std::nullopt);
    LoopbackServer(std::string expectedState, std::optional<uint16_t> port, Limits limits);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds and listens; returns "http://127.0.0.1:" and the port. Throws std::system_error.
    std::string start();
    // The authorization code, or throws the outcome's error (AuthError, AuthCancelled). Waits at most
    // waitLimit from the call.
    Task<std::string> waitForCode();
    // Ends the wait with AuthCancelled unless an outcome exists already (then closes what is open).
    void stop();

    uint16_t port() const;

    // The HTTP response the browser gets for a status and message (exposed for its tests).
    static std::string response(const std::string& status, const std::string& message);

    struct Decision;
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ovra
