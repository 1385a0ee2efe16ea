// The long poll that starts a round when another computer changed the library, and the debounced
// rounds after changes made here.
#include "library/CloudLibrary.h"

#include "library/WakeablePauses.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ovra {

Task<void> CloudLibrary::pause(double seconds)
{
    co_await pauses_->pause(seconds);
}

void CloudLibrary::followToken()
{
    if (!enabled_)
        return;
    if (!token_ || heldUntilAllowed_) {
        // Nothing to keep in step: no timer runs, and the waiter ends at its next turn.
        timer_.cancel();
        return;
    }
    if (!timer_.active())
        timer_ = MainLoop::main().every(std::chrono::duration_cast<Duration>(Seconds(roundSeconds)),
                                        life_.guard([this] { spawn(sync()); }));
    if (!waiter_.valid() || waiter_.done()) {
        waiter_ = waitLoop();
        waiter_.start();
    }
}

Task<void> CloudLibrary::waitLoop()
{
    auto life = life_.token();
    while (life) {
        if (!token_ || heldUntilAllowed_)
            co_return; // followToken starts it again with a usable token
        std::string token = *token_;
        if (deferredRequests_ && !overlayUp()) {
            co_await sync();
            if (!life)
                co_return;
        }
        auto base = baseURL();
        if (!base) {
            co_await pause(idlePauseSeconds);
            continue;
        }
        HttpRequest wait = signedRequest(*base, "api/library", token, "wait=" + std::to_string(rev_));
        wait.timeout = std::chrono::duration_cast<Duration>(Seconds(waitTimeoutSeconds));
        wait.maxBodyBytes = waitBytes;
        std::optional<HttpResponse> reply;
        try {
            reply = co_await services_.http->send(std::move(wait));
        } catch (const HttpError&) {
        }
        if (!life)
            co_return;
        json::Value answer;
        if (!reply || reply->status != 200 || !json::parse(reply->body, answer) || !answer.is_object()) {
            co_await pause(idlePauseSeconds);
            continue;
        }
        const json::Value* active = json::find(answer, "active");
        if (!active) {
            co_await pause(noActivePauseSeconds);
            continue;
        }
        int revision = 0;
        if (const json::Value* rev = json::find(answer, "rev"); rev && rev->is_number()) {
            double value = rev->get<double>();
            if (std::isfinite(value) && std::abs(value) < 2e9)
                revision = int(value);
        }
        if (revision != rev_) {
            co_await sync();
            if (!life)
                co_return;
            if (revision != rev_)
                co_await pause(stillBehindPauseSeconds);
        }
        if (!(active->is_boolean() && active->get<bool>()))
            co_await pause(idlePauseSeconds);
    }
}

void CloudLibrary::schedule(double seconds)
{
    if (!enabled_)
        return;
    // The task in its pause ends here, timer and all; one past its pause has already handed its
    // round to the loop, which runs it to the end.
    pending_ = debounced(seconds);
    pending_.start();
}

Task<void> CloudLibrary::debounced(double seconds)
{
    co_await pause(seconds);
    // Posted, not run here: the round may report again, replacing this very task.
    MainLoop::main().post(life_.guard([this] { spawn(sync()); }));
}

} // namespace ovra
