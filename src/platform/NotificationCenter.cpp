#include "platform/NotificationCenter.h"

#include "platform/MainLoop.h"

#include <map>
#include <mutex>
#include <vector>

namespace ovra {

NotificationObserver& NotificationObserver::operator=(NotificationObserver&& other) noexcept
{
    if (this != &other) {
        remove();
        remove_ = std::exchange(other.remove_, {});
    }
    return *this;
}

void NotificationObserver::remove()
{
    if (auto remove = std::exchange(remove_, {}))
        remove();
}

struct NotificationCenter::State {
    struct Entry {
        std::string name;
        std::shared_ptr<Callback> callback;
    };
    std::mutex mutex;
    std::map<uint64_t, Entry> observers;
    uint64_t nextId = 1;

    void deliver(const Notification& notification)
    {
        std::vector<uint64_t> ids;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, entry] : observers)
                if (entry.name == notification.name)
                    ids.push_back(id);
        }
        for (uint64_t id : ids) {
            std::shared_ptr<Callback> callback;
            {
                std::lock_guard lock(mutex);
                auto it = observers.find(id);
                if (it == observers.end())
                    continue;
                callback = it->second.callback;
            }
            (*callback)(notification);
        }
    }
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
    std::lock_guard lock(state_->mutex);
    uint64_t id = state_->nextId++;
    state_->observers.emplace(id, State::Entry{std::move(name), std::make_shared<Callback>(std::move(callback))});
    std::weak_ptr<State> weak = state_;
    return NotificationObserver([weak, id] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->observers.erase(id);
        }
    });
}

void NotificationCenter::post(std::string name, std::optional<std::string> object)
{
    Notification notification{std::move(name), std::move(object)};
    if (MainLoop::hasMain() && !MainLoop::main().onLoopThread()) {
        std::weak_ptr<State> weak = state_;
        MainLoop::main().post([weak, notification = std::move(notification)] {
            if (auto state = weak.lock())
                state->deliver(notification);
        });
        return;
    }
    state_->deliver(notification);
}

} // namespace ovra
