#pragma once

#include "platform/Lifetime.h"
#include "platform/Geometry.h"
#include "platform/Signal.h"
#include "ui/views/Forward.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace ovra {

// What a node's environment holds: each key's value, as the nearest environment modifier above set
// it. A copy shares its parent's entries and setting a key adds one entry in front, so a subtree
// under an environment modifier copies nothing of what the ancestors set.
class EnvironmentMap {
public:
    using value_type = std::pair<const std::string, std::any>;
    using const_iterator = const value_type*;

    // The key's entry, or `end()`.
    const_iterator find(const std::string& key) const;
    const_iterator end() const { return nullptr; }
    // The key's value in this environment, to change (empty when nothing set it).
    std::any& operator[](const std::string& key);
    // Sets the key's value, whatever it was.
    void set(const std::string& key, std::any value);

private:
    struct Entry;
    std::shared_ptr<Entry> front_; // nearest first; entries behind the front are shared, never changed
};

// Where a state value or an observation reports changes: the node that owns it, while it lives.
struct NodeLink {
    Node* node = nullptr;
    void invalidate() const; // marks the node for rebuild (with the current animation)
};

struct StateSlot {
    std::weak_ptr<NodeLink> owner;
    std::any value;
};

// A two-way reference to a value owned elsewhere.
template <class T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}
    static Binding constant(T v) { return {[v] { return v; }, [](T) {}}; }
    T get() const { return get_(); }
    void set(T v) const { set_(std::move(v)); }
    explicit operator bool() const { return bool(get_); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

// State a view keeps across rebuilds while its identity holds. Setting it rebuilds the owner.
template <class T>
class State {
public:
    explicit State(std::shared_ptr<StateSlot> slot) : slot_(std::move(slot)) {}
    const T& get() const { return *std::any_cast<T>(&slot_->value); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    void set(T v) const
    {
        slot_->value = std::move(v);
        if (auto owner = slot_->owner.lock())
            owner->invalidate();
    }
    Binding<T> binding() const
    {
        auto slot = slot_;
        return {[slot] { return *std::any_cast<T>(&slot->value); },
                [slot](T v) {
                    slot->value = std::move(v);
                    if (auto owner = slot->owner.lock())
                        owner->invalidate();
                }};
    }

private:
    std::shared_ptr<StateSlot> slot_;
};

// An object views observe: each change of a published property rebuilds the views that read it
// (on the main thread; changes made elsewhere are posted there).
class Observable {
public:
    Observable();
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() { life_.end(); }
    Subscription subscribe(std::function<void()> fn) { return changed_.connect(std::move(fn)); }
    void publishChange();

private:
    Signal<> changed_;
    std::thread::id home_;
    Lifetime life_;
};

// An Observable over an object that reports its changes through a callback rather than publishing:
// `connect` subscribes to the object, and each report publishes a change (from any thread) for as
// long as the adapter lives.
class ObservedObject : public Observable {
public:
    using Connect = std::function<Subscription(std::function<void()> changed)>;
    explicit ObservedObject(const Connect& connect);

private:
    Subscription subscription_;
};

// Adapts any object with `Subscription observe(std::function<void(Args...)>)` (the arguments are
// dropped), for `Scope::observe`: `s.observe(observing(store))`.
template <class Object>
std::shared_ptr<Observable> observing(Object& object)
{
    return std::make_shared<ObservedObject>([&object](std::function<void()> changed) {
        return object.observe([changed](auto&&...) { changed(); });
    });
}

template <class T>
class Published {
public:
    Published(Observable* owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    void set(T v)
    {
        value_ = std::move(v);
        owner_->publishChange();
    }

private:
    Observable* owner_;
    T value_;
};

// A named environment value with a default.
template <class T>
struct EnvironmentKey {
    std::string name;
    T defaultValue;
};

// What a component's body sees: its state, the environment, observed objects.
class Scope {
public:
    explicit Scope(Node& node) : node_(node) {}

    template <class T>
    State<T> state(T initial)
    {
        return State<T>(slot(std::any(std::move(initial))));
    }
    template <class T>
    T environment(const EnvironmentKey<T>& key) const
    {
        const std::any* v = environmentValue(key.name);
        if (!v || !v->has_value())
            return key.defaultValue;
        return std::any_cast<T>(*v);
    }
    // What `build` makes (a view, or views), made again only when `key` differs from the key of
    // the last evaluation: while it is equal, the very views made then are handed back, and the
    // toolkit leaves their node subtrees untouched. Like state, a memo is found by call order, so
    // one is not asked for conditionally. The key stands for everything `build` reads that can
    // change; state read by components inside the views updates them by itself.
    template <class K, class F>
    auto memo(const K& key, F&& build) -> std::decay_t<decltype(build())>
    {
        using Made = std::decay_t<decltype(build())>;
        StateSlot& slot = memoSlot();
        if (auto* kept = std::any_cast<Memo<K, Made>>(&slot.value); kept && kept->key == key)
            return kept->made;
        Made made = std::forward<F>(build)();
        slot.value = Memo<K, Made>{key, made};
        return made;
    }
    const std::any* environmentValue(const std::string& key) const;
    // Rebuilds this view whenever the object publishes a change (for as long as the body reads it).
    void observe(const std::shared_ptr<Observable>& object);
    // The size this view was last given (zero before its first layout).
    Size lastSize() const;
    // The view's own lifetime: callbacks it guards do nothing once the view has gone.
    const Lifetime& life() const;
    Node& node() { return node_; }

private:
    template <class K, class Made>
    struct Memo {
        K key;
        Made made;
    };
    std::shared_ptr<StateSlot> slot(std::any initial);
    StateSlot& memoSlot() { return *slot(std::any()); }
    Node& node_;
};

} // namespace ovra
