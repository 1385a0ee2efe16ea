#pragma once

#include "platform/HttpClient.h"
#include "platform/Lifetime.h"

#include <functional>
#include <vector>

namespace ovra {

// An HttpClient for unit tests: the handler answers each request (throwing sends that error instead);
// completions are posted to the main loop, as a real client's are. Records every request it sends, in order.
// Caps, cancellation and refused headers behave as a real client's; redirect replies come back as
// they are (as a real client's do with followRedirects false).
class FakeHttpClient final : public HttpClient {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit FakeHttpClient(Handler handler);
    ~FakeHttpClient() override;

    HttpRequestHandle start(HttpRequest request, Completion completion) override;

    const std::vector<HttpRequest>& requests() const { return requests_; }

private:
    Handler handler_;
    std::vector<HttpRequest> requests_;
    Lifetime life_;
};

} // namespace ovra
