/*
 * Makes the views that add state, callbacks, preferences, animations or transitions to other
 * views. Each modifier near the end wraps the view it is called on in an implementation struct;
 * the virtual methods then act on the node built for it, and free functions such as `transitionOf`
 * read the wrapper's data back from that node. What must outlast a view value lives on the node: a
 * component's body reaches its slots and subscriptions through `Scope`, and a change in an
 * observed object marks the node dirty through its link.
 */
#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Task.h"

#include <thread>

namespace ovra {

namespace {

// Set only while `withAnimation` runs its changes; empty means that no animation was asked for.
std::optional<ViewAnimation> activeAnimation;

struct ComponentImpl : ViewImpl {
    std::string type;
    std::function<View(Scope&)> body;
    NodeKind kind() const override { return NodeKind::Component; }
    std::string_view typeName() const override { return type; }
    Views children(Node& n) const override
    {
        // Each build collects its observations anew, so an object the body no longer observes is
        // dropped. Rewinding the cursor makes the body's first `slot` call get the first slot
        // again, which is why a body must ask for its slots in the same order at every build.
        n.observations.clear();
        n.slotCursor = 0;
        Scope scope(n);
        return {body(scope)};
    }
    double priority(const Node& n) const override
    {
        // Layout priority passes through from the built child, so wrapping a view doesn't change
        // it; before there is a child it is 0.
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
};

struct Wrap1 : ViewImpl {
    View child;
    Views children(Node&) const override { return {child}; }
    // Points at the member itself rather than a copy, so the result is good only as long as this
    // implementation lives.
    HeldViews heldChildren() const override { return {&child, 1}; }
    double priority(const Node& n) const override
    {
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
};

struct ReactionImpl : Wrap1 {
    std::function<void()> appear, disappear;
    std::optional<std::string> value;
    std::function<void()> change;
    std::function<Task<void>(Lifetime::Token)> task;
    NodeKind kind() const override { return NodeKind::Reaction; }
    void appeared(Node& n) const override
    {
        if (task) {
            auto shown = std::make_shared<Lifetime>(); // ends when the view goes
            // Kept on the node because this object is const and may be replaced by a rebuild;
            // `disappeared` finds it there to end the task's lifetime.
            n.runtime = shown;
            // The body is copied into the spawned lambda, so its captures outlive this view value.
            spawn(
                [body = task, shown = shown->token()]() -> Task<void> { co_await body(shown); },
                [](std::exception_ptr e) { Log("ui").warning("A view's task failed: {}", describe(e)); });
        }
        if (appear) {
            auto fn = appear;
            // Handed to the main loop rather than called here, so the callback doesn't run in the
            // middle of this call.
            MainLoop::main().post(fn);
        }
    }
    void disappeared(Node& n) const override
    {
        // The pointer form of `any_cast` gives null when no task stored a lifetime, so views
        // without a task skip this.
        if (auto* shown = std::any_cast<std::shared_ptr<Lifetime>>(&n.runtime))
            (*shown)->end();
        if (disappear)
            MainLoop::main().post(disappear);
    }
    void rebuilt(Node& n, const ViewImpl* previous) const override
    {
        (void)n;
        // Null when there is no previous view or it was of another kind, so a first build never
        // counts as a change. The same object before and after can't differ from itself and is
        // skipped too.
        auto* p = dynamic_cast<const ReactionImpl*>(previous);
        if (change && p && p != this && p->value && value && *p->value != *value)
            MainLoop::main().post(change);
    }
};

struct PreferenceImpl : Wrap1 {
    std::string key;
    std::any value;
    bool frame = false;
    std::optional<CoordinateSpace> space; // a frame measured there once, not moved on the way up
    std::function<void(const std::vector<std::any>&)> reader;
    NodeKind kind() const override { return reader ? NodeKind::PreferenceReader : NodeKind::Preference; }
    void preferences(Node& n, std::vector<PreferenceValue>& out) const override
    {
        // A reader only receives values; it adds none of its own.
        if (reader)
            return;
        // With a space the frame is measured now and its node goes along. Without one it is the
        // node's own bounds from 0, 0, and the flag set to true marks it as a frame still to be
        // moved; a plain value goes out with the flag false.
        if (frame && space)
            out.push_back({key, frameInSpace(n, *space), false, &n});
        else
            out.push_back({key, frame ? std::any(Rect{0, 0, n.frame.width, n.frame.height}) : value, frame});
    }
};

struct AnimationImpl : Wrap1 {
    ViewAnimation animation;
    EquatableValue value;
    NodeKind kind() const override { return NodeKind::Animation; }
    std::optional<ViewAnimation> changeAnimation(const ViewImpl& previous) const override
    {
        auto* p = dynamic_cast<const AnimationImpl*>(&previous);
        // Only a changed value animates: going from 1 to 2 returns the animation, while a rebuild
        // that leaves it at 2 returns none.
        if (p && p != this && !(p->value == value))
            return animation;
        return {};
    }
};

struct TransitionImpl : Wrap1 {
    Transition transition;
    NodeKind kind() const override { return NodeKind::Transition; }
};

} // namespace

const Transition* transitionOf(const Node& n)
{
    if (n.kind != NodeKind::Transition)
        return nullptr;
    // The cast is unchecked, so it relies on the kind test above: `TransitionImpl` is what reports
    // this kind here.
    return &static_cast<const TransitionImpl&>(n.view.impl()).transition;
}

bool readsPreference(const Node& n, const std::string& key,
                     const std::function<void(const std::vector<std::any>&)>** reader)
{
    if (n.kind != NodeKind::PreferenceReader)
        return false;
    auto& p = static_cast<const PreferenceImpl&>(n.view.impl());
    // An empty key matches a reader of whatever key. The pointer given back points into the node's
    // view, so it must not be used after that view is replaced.
    if (p.key != key && !key.empty())
        return false;
    *reader = &p.reader;
    return true;
}

// The node must be of kind `Preference` or `PreferenceReader`, as the cast doesn't check.
const std::string& preferenceKeyOf(const Node& n) { return static_cast<const PreferenceImpl&>(n.view.impl()).key; }

// Only for a preference node made with a coordinate space: the optional is read without a test.
Rect measuredFrameOf(const Node& n)
{
    return frameInSpace(n, *static_cast<const PreferenceImpl&>(n.view.impl()).space);
}

Transition Transition::combined(const Transition& o) const
{
    Transition t = *this;
    // Factors multiply and offsets add, so scales of 0.5 and 0.8 give 0.4. An edge can't be mixed,
    // so the one from `o` wins where it has one.
    auto merge = [](State& a, const State& b) {
        a.opacity *= b.opacity;
        a.scale *= b.scale;
        a.offset = a.offset + b.offset;
        if (b.moveEdge)
            a.moveEdge = b.moveEdge;
    };
    merge(t.insertion, o.insertion);
    merge(t.removal, o.removal);
    return t;
}

void withAnimation(ViewAnimation animation, const std::function<void()>& changes)
{
    // Put back afterwards, so a nested call changes the animation for its own changes only and the
    // outer one holds again for the rest.
    auto previous = activeAnimation;
    activeAnimation = animation;
    changes();
    activeAnimation = previous;
}

std::optional<ViewAnimation> currentViewAnimation() { return activeAnimation; }

void NodeLink::invalidate() const
{
    // A link may be held after its node pointer is cleared; the call then does nothing.
    if (node)
        node->host.markDirty(*node);
}

// The constructing thread is the one on which `publishChange` sends at once.
Observable::Observable() : home_(std::this_thread::get_id()) {}

ObservedObject::ObservedObject(const Connect& connect) : subscription_(connect([this] { publishChange(); })) {}

void Observable::publishChange()
{
    // Views are rebuilt on the main thread: a change published elsewhere is delivered there.
    if (std::this_thread::get_id() != home_) {
        MainLoop::main().post(life_.guard([this] { changed_.send(); }));
        return;
    }
    changed_.send();
}

std::shared_ptr<StateSlot> Scope::slot(std::any initial)
{
    // On a rebuild the slot made earlier comes back and `initial` is ignored, which is how state
    // survives. A body asking for two slots adds slots 0 and 1 at first, then gets those same two
    // as the cursor goes from 0 to 2.
    if (node_.slotCursor < node_.slots.size())
        return node_.slots[node_.slotCursor++];
    auto s = std::make_shared<StateSlot>();
    s->owner = node_.link();
    s->value = std::move(initial);
    node_.slots.push_back(s);
    ++node_.slotCursor;
    return s;
}

const std::any* Scope::environmentValue(const std::string& key) const { return node_.env(key); }

void Scope::observe(const std::shared_ptr<Observable>& object)
{
    if (!object)
        return;
    // A body may observe one object several times; a single subscription is enough for it to be
    // rebuilt.
    for (auto& [o, t] : node_.observations)
        if (o == object)
            return;
    // Held weakly, so the subscription doesn't keep the link alive and a change arriving after it
    // is gone is ignored.
    std::weak_ptr<NodeLink> link = node_.link();
    node_.observations.emplace_back(object, object->subscribe([link] {
        if (auto l = link.lock())
            l->invalidate();
    }));
}

Size Scope::lastSize() const { return node_.frame.size(); }

const Lifetime& Scope::life() const { return node_.life.get(); }

View Component(std::string type, std::function<View(Scope&)> body)
{
    auto v = std::make_shared<ComponentImpl>();
    v->type = std::move(type);
    v->body = std::move(body);
    return View(v);
}

static std::shared_ptr<ReactionImpl> reaction(const View& child)
{
    auto v = std::make_shared<ReactionImpl>();
    v->child = child;
    return v;
}

View View::onAppear(std::function<void()> fn) const
{
    auto v = reaction(*this);
    v->appear = std::move(fn);
    return View(v);
}
View View::onDisappear(std::function<void()> fn) const
{
    auto v = reaction(*this);
    v->disappear = std::move(fn);
    return View(v);
}
// `fn` runs when a rebuild brings a different string, not when the view first appears.
View View::onChange(std::string value, std::function<void()> fn) const
{
    auto v = reaction(*this);
    v->value = std::move(value);
    v->change = std::move(fn);
    return View(v);
}
View View::task(std::function<Task<void>(Lifetime::Token shown)> body) const
{
    auto v = reaction(*this);
    v->task = std::move(body);
    return View(v);
}

View View::preference(const std::string& key, std::any value) const
{
    auto v = std::make_shared<PreferenceImpl>();
    v->child = *this;
    v->key = key;
    v->value = std::move(value);
    return View(v);
}
View View::framePreference(const std::string& key) const
{
    auto v = std::make_shared<PreferenceImpl>();
    v->child = *this;
    v->key = key;
    v->frame = true;
    return View(v);
}
// Measures in `space` at the time the preferences are collected, unlike the overload above, which
// hands on the view's own bounds.
View View::framePreference(const std::string& key, CoordinateSpace space) const
{
    auto v = std::make_shared<PreferenceImpl>();
    v->child = *this;
    v->key = key;
    v->frame = true;
    v->space = std::move(space);
    return View(v);
}
View View::onPreferenceChange(const std::string& key, std::function<void(const std::vector<std::any>&)> fn) const
{
    auto v = std::make_shared<PreferenceImpl>();
    v->child = *this;
    v->key = key;
    v->reader = std::move(fn);
    return View(v);
}

View View::animation(ViewAnimation a, EquatableValue value) const
{
    auto v = std::make_shared<AnimationImpl>();
    v->child = *this;
    v->animation = a;
    v->value = std::move(value);
    return View(v);
}

View View::transition(Transition t) const
{
    auto v = std::make_shared<TransitionImpl>();
    v->child = *this;
    v->transition = t;
    return View(v);
}

} // namespace ovra
