#pragma once

#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Whether the user's session is locked, and its changes. Handlers run on the main loop.
class SessionLock {
public:
    using Handler = std::function<void(bool locked)>;
    virtual ~SessionLock() = default;
    virtual bool isLocked() const = 0;
    // The handler stays until the subscription goes.
    virtual Subscription listen(Handler handler) = 0;
};

// Set by hand: the fake of tests.
class ManualSessionLock final : public SessionLock {
public:
    bool isLocked() const override { return locked_; }
    Subscription listen(Handler handler) override { return changed_.connect(std::move(handler)); }
    void set(bool locked);

private:
    bool locked_ = false;
    Signal<bool> changed_;
};

// logind's session on the system bus (or the bus at `busAddress`): its LockedHint property, followed
// through PropertiesChanged, Lock and Unlock. Only messages whose sender owns
// org.freedesktop.login1 at that moment count; anyone else on the bus could send the same signals.
// Needs the Qt main loop; without logind it logs once and stays unlocked.
std::unique_ptr<SessionLock> makeLogindSessionLock(std::optional<std::string> busAddress = std::nullopt);

} // namespace ovra
