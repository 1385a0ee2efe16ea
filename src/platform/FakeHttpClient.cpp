#include "platform/FakeHttpClient.h"

namespace ovra {

FakeHttpClient::FakeHttpClient(Handler handler) : handler_(std::move(handler)) {}

FakeHttpClient::~FakeHttpClient() = default;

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
    MainLoop::main().post(life_.guard([pending, outcome = std::move(outcome)]() mutable {
        if (*pending)
            std::exchange(*pending, nullptr)(std::move(outcome));
    }));
    return HttpRequestHandle([life = life_.token(), pending, host] {
        if (!*pending)
            return;
        MainLoop::main().post([life, completion = std::exchange(*pending, nullptr), host] {
            if (life)
                completion(Outcome<HttpResponse>{{}, cancelledError(host)});
        });
    });
}

} // namespace ovra
