#include "platform/FakeHttpClient.h"

namespace ovra {

FakeHttpClient::FakeHttpClient(Handler handler) : handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {}

FakeHttpClient::~FakeHttpClient() { *alive_ = false; }

HttpRequestHandle FakeHttpClient::start(HttpRequest request, Completion completion)
{
    requests_.push_back(request);
    Outcome<HttpResponse> outcome;
    try {
        outcome.value = handler_(request);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    std::string host = describeHost(request.url);
    if (outcome.value && outcome.value->body.size() > request.maxBodyBytes) {
        outcome.value.reset();
        outcome.error = std::make_exception_ptr(
            HttpError(HttpError::Kind::TooLarge, tooLargeMessage(host, request.maxBodyBytes)));
    }
    // Whichever comes first, the answer or the cancel, takes the completion.
    auto pending = std::make_shared<Completion>(std::move(completion));
    MainLoop::main().post([alive = alive_, pending, outcome = std::move(outcome)]() mutable {
        if (*alive && *pending)
            std::exchange(*pending, nullptr)(std::move(outcome));
    });
    return HttpRequestHandle([alive = alive_, pending, host] {
        if (!*pending)
            return;
        MainLoop::main().post([alive, completion = std::exchange(*pending, nullptr), host] {
            if (*alive)
                completion(Outcome<HttpResponse>{{}, cancelledError(host)});
        });
    });
}

} // namespace ovra
