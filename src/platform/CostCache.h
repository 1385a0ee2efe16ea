#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ovra {

// A thread-safe string-keyed cache bounded by the total cost of its elements (bytes), evicting the
// least recently used first. Callers never rely on an entry still being there.
template <class T>
class CostCache {
public:
    using Element = std::shared_ptr<const T>;
    using CostFunction = std::function<size_t(const T&)>;

    CostCache(size_t megabytes, CostFunction cost) : limit_(megabytes * 1048576), cost_(std::move(cost)) {}

    Element get(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->element;
    }

    // Stores the element under the key; a null element removes the key.
    void set(const std::string& key, Element element)
    {
        std::lock_guard lock(mutex_);
        eraseLocked(key);
        if (!element)
            return;
        size_t cost = std::max<size_t>(1, cost_(*element));
        order_.push_front({key, std::move(element), cost});
        index_[key] = order_.begin();
        total_ += cost;
        while (total_ > limit_ && !order_.empty())
            eraseLocked(order_.back().key);
    }

    size_t totalCost() const
    {
        std::lock_guard lock(mutex_);
        return total_;
    }
    size_t limit() const { return limit_; }
    size_t count() const
    {
        std::lock_guard lock(mutex_);
        return index_.size();
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
        total_ = 0;
    }

private:
    struct Entry {
        std::string key;
        Element element;
        size_t cost;
    };
    void eraseLocked(const std::string& key)
    {
        auto it = index_.find(key);
        if (it == index_.end())
            return;
        total_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
    }

    size_t limit_;
    CostFunction cost_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
    size_t total_ = 0;
};

// The costs of pictures: 4 bytes a pixel for decoded images (their point size when they have no
// pixels), bytes per row times height for bitmaps; never below 1.
size_t imageCost(long long pixelWidth, long long pixelHeight);
size_t bitmapCost(long long bytesPerRow, long long height);

} // namespace ovra
