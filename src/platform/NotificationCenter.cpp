/*
 * Passes named notifications to observers in this process through one Signal that all names share,
 * moving a post from another thread over to the main loop.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainLoop.h"

namespace ovra {

struct NotificationCenter::State {
    Signal<const Notification&> posted;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationObserver NotificationCenter::observe(std::string name, Callback callback)
{
    return state_->posted.connect([name = std::move(name), callback = std::move(callback)](const Notification& n) {
        // A post reaches all observers' wrappers, and each compares the name itself.
        if (n.name == name)
            callback(n);
    });
}

void NotificationCenter::post(std::string name, std::optional<std::string> object)
{
    Notification notification{std::move(name), std::move(object)};
    // Without a main loop, the observers run at once on the posting thread.
    if (MainLoop::hasMain() && !MainLoop::main().onLoopThread()) {
        // Weak, so a queued post doesn't keep a destroyed center's observers alive.
        std::weak_ptr<State> weak = state_;
        MainLoop::main().post([weak, notification = std::move(notification)] {
            if (auto state = weak.lock())
                state->posted.send(notification);
        });
        return;
    }
    state_->posted.send(notification);
}

} // namespace ovra
