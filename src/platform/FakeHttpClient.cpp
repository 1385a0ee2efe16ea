/*
 * Answers HTTP requests from a handler function instead of the network. The handler runs inside
 * start(), on the caller's thread, but its outcome reaches the completion later, through the main
 * loop. A cancel before that delivers a cancelled error instead.
 */
#include "platform/FakeHttpClient.h"

namespace ovra {

FakeHttpClient::FakeHttpClient(Handler handler) : handler_(std::move(handler)) {}

FakeHttpClient::~FakeHttpClient() = default;

HttpRequestHandle FakeHttpClient::start(HttpRequest request, Completion completion)
{
    Outcome<HttpResponse> outcome;
    std::string host = describeHost(request.url);
    if (auto empty = emptyReplacingHeader(request)) {
        // Refused before sending, as the real client does: the handler never sees it.
        outcome.error = std::make_exception_ptr(HttpError(HttpError::Kind::InvalidRequest, *empty));
    } else {
        requests_.push_back(request);
        try {
            outcome.value = handler_(request);
        } catch (...) {
            // What the handler throws becomes the request's error.
            outcome.error = std::current_exception();
        }
    }
    // A body of exactly maxBodyBytes passes; one byte more turns the answer into an error.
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
        // Posted, so the completion never runs inside the cancel call, and is dropped if the life
        // token has expired by then.
        MainLoop::main().post([life, completion = std::exchange(*pending, nullptr), host] {
            if (life)
                completion(Outcome<HttpResponse>{{}, cancelledError(host)});
        });
    });
}

} // namespace ovra
