#include "platform/FakeHttpClient.h"

namespace ovra {

FakeHttpClient::FakeHttpClient(Handler handler) : handler_(std::move(handler)) {}

FakeHttpClient::~FakeHttpClient() = default;

void FakeHttpClient::start(HttpRequest request, Completion completion)
{
    requests_.push_back(request);
    Outcome<HttpResponse> outcome;
    try {
        outcome.value = handler_(request);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    MainLoop::main().post(life_.guard([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
        completion(std::move(outcome));
    }));
}

} // namespace ovra
