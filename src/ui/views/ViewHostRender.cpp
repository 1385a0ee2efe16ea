#include "ui/views/ViewHost.h"

#include "ui/views/Parts.h"

#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/Transaction.h"

#include <algorithm>
#include <utility>

namespace ovra {

Point moveOffset(Edge edge, Rect f, Size size)
{
    return {contains(edge, Edge::Leading) ? -f.maxX() : contains(edge, Edge::Trailing) ? size.width - f.x : 0,
            contains(edge, Edge::Top) ? -f.maxY() : contains(edge, Edge::Bottom) ? size.height - f.y : 0};
}

static void applyAnimation(const ViewAnimation& a)
{
    Transaction::setAnimationDuration(a.duration);
    Transaction::setDelay(a.delay);
    if (a.curve == ViewAnimation::Curve::Spring)
        Transaction::setSpring(a.spring);
    else
        Transaction::setTimingFunction(a.timing());
}

void ViewHost::render(Node& node, bool inherited)
{
    // Nothing in the subtree was built, moved or resized since it last rendered (and the layer it
    // draws into, when it is its parent's, is still that, with the parent where it was in it).
    Point under = Node::originUnder(node);
    if (!node.renderPending && node.rendersEveryUpdate == 0 && !node.animation &&
        !(node.sharedLayer && node.layer != node.parent->layer) && node.renderedUnder == under)
        return;
    node.renderedUnder = under;
    node.sharedPut = false;
    Rect inLayer = node.frame.offsetBy(under.x, under.y);
    rendered_ = true;
    std::optional<ViewAnimation> anim;
    if (node.animation) {
        anim = std::move(node.animation);
        node.animation.reset();
    }
    bool open = anim.has_value();
    if (open) {
        Transaction::begin();
        applyAnimation(*anim);
    }
    bool fresh = !node.layer;
    // A plain node draws into the parent's layer, its children's layers offset by where it lies
    // in it. When that changes, the
    // children's layers leave the one they were in, to be put into the new one below.
    bool shares = drawsIntoParentLayer(node);
    if (!fresh && (shares ? node.layer != node.parent->layer : node.sharedLayer)) {
        for (auto& c : node.children)
            for (const LayerRef& l : ownLayersOf(*c))
                l->removeFromSuperlayer();
        if (!node.sharedLayer)
            node.layer->removeFromSuperlayer();
        node.layer.reset();
    }
    if (shares) {
        node.layer = node.parent->layer;
        node.sharedLayer = true;
        node.layerOrigin = inLayer.origin();
    } else {
        node.layerOrigin = {};
        if (!node.layer) {
            // A new layer takes its frame at once; outside an animated change nothing animates
            // anyway, so no quiet transaction is opened for it.
            std::optional<Transaction::Scope> quiet;
            if (Transaction::currentAction()) {
                quiet.emplace();
                Transaction::setDisableActions(true);
            }
            node.layer = node.view.impl().makeLayer(); // none for views that draw and hold nothing
            if (node.layer)
                node.layer->setFrame(inLayer);
            node.sharedLayer = false;
        } else if (!(node.layer->frame() == inLayer)) {
            node.layer->setFrame(inLayer);
        }
    }
    {
        // A new layer has no values on screen to animate from: it shows its own at once (an
        // inserted view moves and fades only as its transition says).
        std::optional<Transaction::Scope> quiet;
        if (fresh && node.layer && Transaction::currentAction()) {
            quiet.emplace();
            Transaction::setDisableActions(true);
        }
        node.view.impl().render(node);
    }
    if (const std::string* key = matchedKeyOf(node)) {
        Rect now = node.frameInRoot();
        auto it = matched_.find(*key);
        // Another view of this id was here before: inside an animated change, this one starts
        // where that one was (scaled and moved about its centre) and settles into its own frame.
        if (it != matched_.end() && it->second.node != &node && (open || inherited) && now.width > 0 && now.height > 0) {
            Rect was = it->second.frame;
            Transform3D start = Transform3D::scale(was.width / now.width, was.height / now.height)
                                    .concat(Transform3D::translation(was.midX() - now.midX(), was.midY() - now.midY()));
            {
                Transaction::Scope quiet;
                Transaction::setDisableActions(true);
                node.layer->setTransform(start);
            }
            node.layer->setTransform(Transform3D{});
        }
        matched_[*key] = {now, &node};
    }
    // Sublayers follow the children, in order (the layer's owner puts those of the nodes that draw
    // into it).
    size_t index = 0;
    for (auto& c : node.children) {
        render(*c, inherited || open);
        if (node.sharedLayer)
            continue;
        if (c->sharedLayer) {
            putSharedLayers(*c, *node.layer, index);
            continue;
        }
        if (!c->layer)
            continue;
        if (!c->layer || c->layer->superlayer() == nullptr ? false : c->layer->superlayer() != node.layer.get()) {
            // A mask lives on its owner, not among the sublayers.
            continue;
        }
        if (c->layer && node.layer->mask() == c->layer)
            continue;
        const auto& subs = node.layer->sublayers();
        if (index >= subs.size() || subs[index] != c->layer)
            node.layer->insertSublayer(c->layer, index);
        ++index;
    }
    node.hitExtentStale = true;
    // Only a transition asks whether it comes quietly: the walk up the new nodes is long in a
    // first build, where every ancestor is new.
    auto quiet = [&] {
        for (const Node* n = &node; n && n->fresh; n = n->parent)
            if (n->quietInsertion)
                return true;
        return false;
    };
    if (fresh && node.fresh) {
        if (const Transition* t = transitionOf(node); t && !quiet()) {
            auto a = anim ? anim : currentViewAnimation();
            if (a) {
                const auto& s = t->insertion;
                Point off = s.offset;
                if (s.moveEdge) {
                    Rect f = node.frameInRoot();
                    off = off + moveOffset(*s.moveEdge, f, size_);
                }
                Transform3D start = Transform3D::scale(s.scale, s.scale).concat(Transform3D::translation(off.x, off.y));
                // Along the change's own curve.
                node.layer->addAnimation(Animation::basic("opacity", s.opacity, 1.0, a->duration, a->timing())
                                             .delay(a->delay)
                                             .fill(FillMode::Backwards),
                                         "transition.opacity");
                node.layer->addAnimation(Animation::basic("transform", start, Transform3D{}, a->duration, a->timing())
                                             .delay(a->delay)
                                             .fill(FillMode::Backwards),
                                         "transition.transform");
            }
        }
    }
    node.fresh = false;
    node.renderPending = false;
    if (open)
        Transaction::commit();
}

static bool sameValue(const std::any& a, const std::any& b)
{
    if (a.type() != b.type())
        return false;
    if (auto x = std::any_cast<Rect>(&a))
        return *x == *std::any_cast<Rect>(&b);
    if (auto x = std::any_cast<double>(&a))
        return *x == *std::any_cast<double>(&b);
    if (auto x = std::any_cast<int>(&a))
        return *x == *std::any_cast<int>(&b);
    if (auto x = std::any_cast<bool>(&a))
        return *x == *std::any_cast<bool>(&b);
    if (auto x = std::any_cast<std::string>(&a))
        return *x == *std::any_cast<std::string>(&b);
    if (auto x = std::any_cast<Size>(&a))
        return *x == *std::any_cast<Size>(&b);
    return false;
}

bool ViewHost::collectPreferences(Node& node, std::vector<PreferenceValue>& out)
{
    // A subtree without preference views gives nothing; an unchanged one that gave nothing last
    // time gives nothing now (and a reader inside it would see what it saw).
    if ((!node.preferencesPending && node.preferencesQuiet) || node.preferenceNodes == 0)
        return false;
    if (!node.preferencesPending && !node.preferencesGiven.empty()) {
        size_t from = out.size();
        out.insert(out.end(), node.preferencesGiven.begin(), node.preferencesGiven.end());
        // A frame in a named space moves with what lies between (a scroll, an ancestor placed
        // anew) while the subtree holds still: only its node is asked again, not the subtree.
        for (size_t i = from; i < out.size(); ++i)
            if (out[i].measuredAt)
                out[i].value = measuredFrameOf(*out[i].measuredAt);
        return false;
    }
    // The subtree's values are appended in place, each frame moved into each parent's
    // coordinates on the way up, so a value passes through no copies.
    size_t start = out.size();
    bool readsMeasured = false;
    for (auto& c : node.children) {
        size_t from = out.size();
        readsMeasured = collectPreferences(*c, out) || readsMeasured;
        for (size_t i = from; i < out.size(); ++i)
            if (out[i].isFrame)
                if (auto* r = std::any_cast<Rect>(&out[i].value))
                    *r = childRectToParent(*c, *r);
    }
    node.view.impl().preferences(node, out);
    const std::function<void(const std::vector<std::any>&)>* reader = nullptr;
    if (readsPreference(node, {}, &reader)) {
        const std::string& key = preferenceKeyOf(node);
        std::vector<std::any> values;
        for (size_t i = start; i < out.size(); ++i)
            if (out[i].key == key) {
                values.push_back(out[i].value);
                readsMeasured = readsMeasured || out[i].measuredAt;
            }
        auto* last = std::any_cast<std::vector<std::any>>(&node.runtime);
        bool changed = !last || last->size() != values.size();
        for (size_t i = 0; !changed && i < values.size(); ++i)
            changed = !sameValue((*last)[i], values[i]);
        if (changed) {
            node.runtime = values;
            auto fn = *reader;
            MainLoop::main().post([fn, values] { fn(values); });
        }
    }
    node.preferencesQuiet = out.size() == start;
    node.preferencesPending = false;
    // A reader that read a measured frame reads it again each time: its subtree is walked.
    node.preferencesGiven.clear();
    if (!readsMeasured)
        node.preferencesGiven.assign(out.begin() + std::ptrdiff_t(start), out.end());
    return readsMeasured;
}

// Canvases that draw on workers draw this frame on the calling thread, at the render's time.
void ViewHost::updateOffScreen(double t)
{
    offScreen_ = true;
    std::optional<double> before = frameTime_;
    frameTime_ = t;
    for (Node* n : frameClients_)
        if (n->kind == NodeKind::Canvas)
            markDirty(*n);
    update();
    frameTime_ = before;
    offScreen_ = false;
}

Image ViewHost::renderImage(double scale, std::optional<double> t)
{
    double at = t ? *t : mediaTime();
    updateOffScreen(at);
    return Compositor::renderTree(layer_, size_, scale, at);
}

bool ViewHost::writePng(const std::string& path, double scale, std::optional<double> t)
{
    double at = t ? *t : mediaTime();
    updateOffScreen(at);
    return Compositor::writePng(layer_, size_, scale, at, path);
}

} // namespace ovra
