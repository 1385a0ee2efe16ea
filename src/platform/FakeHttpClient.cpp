#include "platform/FakeHttpClient.h"

namespace ovra {

FakeHttpClient::FakeHttpClient(Handler handler) : handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {}

FakeHttpClient::~FakeHttpClient() { *alive_ = false; }

void FakeHttpClient::start(HttpRequest request, Completion completion)
{
    requests_.push_back(request);
    Outcome<HttpResponse> outcome;
    try {
        outcome.value = handler_(request);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    MainLoop::main().post([alive = alive_, completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        if (*alive)
            completion(std::move(outcome));
    });
}

} // namespace ovra
