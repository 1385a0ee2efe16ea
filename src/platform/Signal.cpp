#include "platform/Signal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace ovra {

class SignalCore {
public:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<void> slot;
    };

    Subscription connect(const std::shared_ptr<SignalCore>& self, std::shared_ptr<void> slot)
    {
        std::lock_guard lock(mutex_);
        std::uint64_t id = nextId_++;
        entries_.push_back({id, std::move(slot)});
        count_.store(entries_.size(), std::memory_order_release);
        return Subscription(self, id);
    }

    void disconnect(std::uint64_t id)
    {
        std::shared_ptr<void> dropped;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        if (auto it = find(id); it != entries_.end()) {
            dropped = std::move(it->slot);
            entries_.erase(it);
            count_.store(entries_.size(), std::memory_order_release);
        }
    }

    void close()
    {
        std::vector<Entry> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        count_.store(0, std::memory_order_release);
    }

    bool connected(std::uint64_t id) const
    {
        std::lock_guard lock(mutex_);
        return find(id) != entries_.end();
    }

    // Without the lock: asked on every pass of the loop, where a slot may be connecting meanwhile.
    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    // Calls the slots connected now that are still connected at their turn. The ids are taken in
    // one lock, on the stack for the usual few; the first slot is taken with them.
    void emit(void (*call)(void*, void*), void* arguments)
    {
        constexpr std::size_t inlineCount = 8;
        std::uint64_t inlineIds[inlineCount];
        std::unique_ptr<std::uint64_t[]> heapIds;
        std::uint64_t* ids = inlineIds;
        std::size_t count = 0;
        std::shared_ptr<void> first;
        {
            std::lock_guard lock(mutex_);
            count = entries_.size();
            if (count == 0)
                return;
            if (count > inlineCount) {
                heapIds = std::make_unique<std::uint64_t[]>(count);
                ids = heapIds.get();
            }
            for (std::size_t i = 0; i < count; ++i)
                ids[i] = entries_[i].id;
            first = entries_.front().slot;
        }
        call(first.get(), arguments);
        first.reset();
        for (std::size_t i = 1; i < count; ++i)
            if (std::shared_ptr<void> next = slot(ids[i]))
                call(next.get(), arguments);
    }

    std::shared_ptr<void> slot(std::uint64_t id) const
    {
        std::lock_guard lock(mutex_);
        auto it = find(id);
        return it == entries_.end() ? nullptr : it->slot;
    }

private:
    // Ids only grow and entries keep their order, so the list is sorted by id.
    std::vector<Entry>::iterator find(std::uint64_t id)
    {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, std::uint64_t wanted) { return e.id < wanted; });
        return it != entries_.end() && it->id == id ? it : entries_.end();
    }
    std::vector<Entry>::const_iterator find(std::uint64_t id) const
    {
        return const_cast<SignalCore*>(this)->find(id);
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::atomic<std::size_t> count_{0};
    std::uint64_t nextId_ = 1;
};

Subscription::Subscription(Subscription&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        disconnect();
        core_ = std::move(other.core_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Subscription::disconnect()
{
    std::uint64_t id = std::exchange(id_, 0);
    auto core = std::exchange(core_, {}).lock();
    if (core && id)
        core->disconnect(id);
}

bool Subscription::connected() const
{
    auto core = core_.lock();
    return core && id_ && core->connected(id_);
}

SignalBase::SignalBase() : core_(std::make_shared<SignalCore>()) {}

SignalBase::~SignalBase() { core_->close(); }

bool SignalBase::empty() const { return core_->size() == 0; }

std::size_t SignalBase::size() const { return core_->size(); }

Subscription SignalBase::connectSlot(std::shared_ptr<void> slot) { return core_->connect(core_, std::move(slot)); }

void SignalBase::emitSlots(void (*call)(void*, void*), void* arguments) const
{
    // The core is held here because a slot may destroy the signal (and so this object).
    std::shared_ptr<SignalCore> core = core_;
    core->emit(call, arguments);
}

} // namespace ovra
