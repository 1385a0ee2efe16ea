#include "ui/views/ViewHost.h"

#include "ui/views/Parts.h"

#include "ui/Transaction.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace ovra {

namespace {

// A child's key ("#index:kind[:type]", or "id:" and its explicit id), spelled into a buffer of its
// own: a child matched with a kept node needs no string of it.
// A kind's name with its length, looked up once (keys are spelled for every child of every build).
std::string_view kindName(NodeKind kind)
{
    static const auto names = [] {
        std::array<std::string_view, size_t(NodeKind::Memo) + 1> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = nodeKindName(NodeKind(i));
        return out;
    }();
    return size_t(kind) < names.size() ? names[size_t(kind)] : std::string_view(nodeKindName(kind));
}

class ChildKey {
public:
    ChildKey(const View& v, size_t index)
    {
        const ViewImpl& impl = v.impl();
        if (const std::string* id = impl.explicitId()) {
            if (!append("id:") || !append(*id))
                spilled_ = "id:" + *id;
            return;
        }
        std::string_view kind = kindName(impl.kind());
        std::string_view type = impl.typeName();
        constexpr size_t digits = 20;
        size_t most = 2 + digits + kind.size() + (type.empty() ? 0 : 1 + type.size());
        char* out = buffer_;
        if (most > sizeof buffer_) {
            spilled_.resize(most);
            out = spilled_.data();
        }
        char* p = out;
        *p++ = '#';
        p = std::to_chars(p, p + digits, index).ptr;
        *p++ = ':';
        p = std::copy(kind.begin(), kind.end(), p);
        if (!type.empty()) {
            *p++ = ':';
            p = std::copy(type.begin(), type.end(), p);
        }
        if (out == buffer_)
            size_ = size_t(p - out);
        else
            spilled_.resize(size_t(p - out));
    }
    ChildKey(const ChildKey&) = delete;

    std::string_view text() const { return spilled_.empty() ? std::string_view(buffer_, size_) : spilled_; }

private:
    bool append(std::string_view part)
    {
        if (size_ + part.size() > sizeof buffer_)
            return false;
        std::copy(part.begin(), part.end(), buffer_ + size_);
        size_ += part.size();
        return true;
    }

    char buffer_[64];
    size_t size_ = 0;
    std::string spilled_; // a key longer than the buffer
};

} // namespace

std::string childKey(const View& v, size_t index) { return std::string(ChildKey(v, index).text()); }

void ViewHost::rebuild(Node& node, const std::optional<ViewAnimation>& animation, const ViewImpl* previous)
{
    ++counters_.nodesBuilt;
    node.changedSinceRender();
    if (std::exchange(node.dirty, false))
        dirty_.erase(&node);
    if (animation && !node.animation)
        node.animation = animation;
    // The view's own animation of this change wins over the one it inherits.
    if (previous)
        if (auto own = node.view.impl().changeAnimation(*previous))
            node.animation = std::move(own);
    if (!node.layoutStale && !node.measuredEnvironment)
        node.measuredEnvironment = node.environment;
    // Environment: the parent's, changed by this view. One made as before under the same parent
    // environment is kept, so the children kept with it see that nothing changed.
    if (!rootEnvironment_)
        rootEnvironment_ = std::make_shared<const EnvironmentMap>();
    std::shared_ptr<const EnvironmentMap> parentEnv = node.parent ? node.parent->environment : rootEnvironment_;
    const ViewImpl& impl = node.view.impl();
    if (!impl.transformsEnvironment()) {
        node.environment = std::move(parentEnv);
    } else {
        if (!node.environment || node.inherited != parentEnv || !previous ||
            (previous != &impl && !impl.transformsEnvironmentLike(*previous))) {
            auto env = std::make_shared<EnvironmentMap>(*parentEnv);
            impl.transformEnvironment(*env);
            node.environment = std::move(env);
        }
        node.inherited = std::move(parentEnv);
    }
    reconcile(node);
    // A node made in this update was never asked anything: its parent, rebuilt too, asks afresh.
    if (node.laidOut || node.layoutStale || !node.cache.empty() || !node.baselines.empty() || node.guideAxes)
        node.checkAnswers(Node::StaleRebuilt);
    else {
        node.measuredEnvironment.reset();
        node.staleWhy = 0;
    }
}

void ViewHost::reconcile(Node& node)
{
    // Child views the view holds are read in place; others are worked out into `made`.
    std::optional<Views> made;
    ViewImpl::HeldViews views = node.view.impl().heldChildren();
    if (!views.data) {
        made = node.view.impl().children(node);
        views = {made->data(), made->size()};
    }
    std::vector<std::unique_ptr<Node>> old = std::move(node.children);
    node.children.clear();
    node.children.reserve(views.size);
    bool sameChildren = views.size == old.size();
    // The old children before `taken` have all been matched: the search starts past them, so
    // children kept in order are each found at once.
    size_t taken = 0;
    for (size_t i = 0; i < views.size; ++i) {
        const View& view = views.data[i];
        ChildKey key(view, i);
        std::string_view k = key.text();
        while (taken < old.size() && !old[taken])
            ++taken;
        auto it = std::find_if(old.begin() + std::ptrdiff_t(taken), old.end(), [&](const auto& n) { return n && n->key == k; });
        if (it != old.end() && (*it)->matches(view.impl())) {
            sameChildren = sameChildren && it == old.begin() + std::ptrdiff_t(i);
            std::unique_ptr<Node> child = std::move(*it);
            // The same view, or a memo of an equal key (which keeps the view it was built from),
            // under the environment it was built in.
            bool same = !child->dirty && child->environment && child->builtUnder() == node.environment &&
                        showsAsIs(child->view, view);
            if (!same) {
                const ViewImpl* previousImpl = &child->view.impl();
                auto keepAlive = child->view.ptr();
                child->view = view;
                if (!child->layoutStale && !child->measuredView)
                    child->measuredView = keepAlive;
                rebuild(*child, node.animation, previousImpl);
                child->view.impl().rebuilt(*child, previousImpl);
            }
            node.children.push_back(std::move(child));
        } else {
            sameChildren = false;
            auto child = std::make_unique<Node>(*this, &node, view, std::string(k));
            child->quietInsertion = !node.view.impl().animatesChild(node, child->key);
            rebuild(*child, node.animation, nullptr);
            child->view.impl().appeared(*child);
            node.children.push_back(std::move(child));
        }
    }
    if (!sameChildren)
        node.staleWhy |= Node::StaleChildren; // taken up when the rebuild marks it
    // What is left goes (with its removal transition inside an animated change).
    for (auto& gone : old) {
        if (!gone)
            continue;
        nodeGoing(*gone);
        // A node drawing into this one's layer takes away the layers of its own beneath it.
        std::vector<LayerRef> layers = ownLayersOf(*gone);
        LayerRef layer = layers.size() == 1 ? layers[0] : nullptr;
        // A row's transition sits just inside its id.
        Node* moving = gone.get();
        while ((moving->kind == NodeKind::Id || moving->kind == NodeKind::Memo) && moving->children.size() == 1)
            moving = moving->children[0].get();
        const Transition* t = node.view.impl().animatesChild(node, gone->key) ? transitionOf(*moving) : nullptr;
        auto anim = node.animation ? node.animation : currentViewAnimation();
        if (layer && t && anim) {
            Transaction::Scope scope;
            Transaction::setAnimationDuration(anim->duration);
            if (anim->spring)
                Transaction::setSpring(anim->spring);
            else
                Transaction::setTimingFunction(anim->timing());
            // The fading layers hold this completion (through their animations' group), so it
            // holds them weakly: a host that goes mid-fade takes them with it.
            std::vector<std::weak_ptr<Layer>> fading(layers.begin(), layers.end());
            Transaction::setCompletion([fading] {
                for (auto& weak : fading)
                    if (LayerRef l = weak.lock())
                        l->removeFromSuperlayer();
            });
            const auto& s = t->removal;
            LayerRef target = moving->layer ? moving->layer : layer;
            target->setOpacity(s.opacity);
            Point off = s.offset;
            if (s.moveEdge) {
                Rect f = gone->frameInRoot();
                off = off + moveOffset(*s.moveEdge, f, size_);
            }
            target->setTransform(Transform3D::scale(s.scale, s.scale).concat(Transform3D::translation(off.x, off.y)));
        } else {
            for (auto& l : layers)
                l->removeFromSuperlayer();
        }
    }
}

Node& ViewHost::insertChild(Node& node, size_t index, View view)
{
    index = std::min(index, node.children.size());
    std::string key = childKey(view, index);
    auto child = std::make_unique<Node>(*this, &node, std::move(view), std::move(key));
    child->quietInsertion = !node.view.impl().animatesChild(node, child->key);
    rebuild(*child, node.animation, nullptr);
    child->view.impl().appeared(*child);
    node.staleWhy |= Node::StaleChildren;
    Node& made = *child;
    node.children.insert(node.children.begin() + std::ptrdiff_t(index), std::move(child));
    return made;
}

} // namespace ovra
