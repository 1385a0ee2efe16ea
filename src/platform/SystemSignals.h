#pragma once
#include "platform/Signal.h"

#include <functional>
#include <memory>

namespace ovra {

// A source of "something changed, look again" events from the system: the computer woke from sleep,
// a watched calendar folder changed. Handlers run on the main loop.
class SystemSignal {
public:
    using Handler = std::function<void()>;
    virtual ~SystemSignal() = default;
    // The handler stays until the subscription goes.
    virtual Subscription listen(Handler handler) = 0;
};

// A signal fired by hand: the fake of tests, and the hook other parts fire (a calendar folder watch).
class ManualSignal final : public SystemSignal {
public:
    Subscription listen(Handler handler) override;
    void fire();

private:
    Signal<> fired_;
};

// Moments when time moved without the loop's timers seeing it: a wake-up after sleep (logind's
// PrepareForSleep(false) on the system bus) and a change of the wall clock. Needs the Qt main loop;
// without a system bus it logs once and fires only for clock changes.
std::unique_ptr<SystemSignal> makeWakeSignal();

} // namespace ovra
