#pragma once

#include "platform/HttpClient.h"

#include <memory>

namespace ovra {

// HTTP over Qt Network. The network access manager runs on a thread of its own with its own Qt event
// loop, so the client works with any main loop; results are posted to the main loop, and the request
// counts as pending work there while it is in flight. Time-outs run on the main loop's clock.
class QtHttpClient final : public HttpClient {
public:
    // Binds to MainLoop::main().
    QtHttpClient();
    // Aborts the requests in flight; their completions don't run.
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    HttpRequestHandle start(HttpRequest request, Completion completion) override;

private:
    struct Shared;
    struct Network;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Network> network_;
};

} // namespace ovra
