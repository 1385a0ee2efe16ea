#pragma once
#include "platform/Task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// A one-shot HTTP receiver for an OAuth redirect. It listens on 127.0.0.1 only, reads each request
// up to the end of its headers, answers with a short page that closes itself, and hands exactly one
// outcome to the sign-in: the code of the first redirect that carries the expected state, or the
// error of a redirect that carries it. Anything else gets a 404 and the wait goes on. Runs on the
// main loop; stop() may be called from any thread.
class LoopbackServer {
public:
    static constexpr Duration waitLimit = std::chrono::seconds(300);
    static constexpr size_t requestLimit = 65536;

    explicit LoopbackServer(std::string expectedState, std::optional<uint16_t> port = std::nullopt);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds and listens; returns "http://127.0.0.1:" and the port. Throws std::system_error.
    std::string start();
    // The authorization code, or throws the outcome's error (AuthError, AuthCancelled). Waits at most
    // waitLimit from the call.
    Task<std::string> waitForCode();
    // Ends the wait with AuthCancelled unless an outcome exists already.
    void stop();

    uint16_t port() const;

    // The HTTP response the browser gets for a status and message (exposed for its tests).
    static std::string response(const std::string& status, const std::string& message);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ovra
