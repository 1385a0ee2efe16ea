/*
 * Keeps a tree of layers, each with model values and running animations, and turns every reported
 * change into higher version numbers up the tree and a request for a frame from the nearest host.
 * Setters pass through changeField or change; inside a transaction with an action the new value is
 * stored and an animation from the on-screen value is laid over it. Presentation at a time t is
 * the model with the animations applied. Superlayers own their sublayers and masks, while the
 * links back up are raw pointers that must be cleared whenever a link is cut.
 */
#include "ui/Layer.h"

#include "ui/Canvas.h"
#include "ui/FrameClock.h"
#include "ui/LayerCache.h"
#include "ui/ShapeLayer.h"
#include "ui/TextLayer.h"
#include "ui/Transaction.h"

#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <typeinfo>

namespace ovra {

// Layers are made as shared pointers because removeFromSuperlayer relies on shared_from_this.
LayerRef Layer::make() { return std::make_shared<Layer>(MakeKey()); }

Layer::Layer() = default;
Layer::Layer(MakeKey) {}

// Running animations still count in their groups, so each is reported ended here. Sublayers and
// the mask may outlive this layer through other references; their raw links up are cleared so that
// they don't dangle.
Layer::~Layer()
{
    for (auto& r : animations_)
        if (r.group)
            r.group->ended();
    for (auto& s : sublayers_)
        s->superlayer_ = nullptr;
    if (mask_)
        mask_->maskOwner_ = nullptr;
}

LayerCache& Layer::makeCache() const
{
    cache_ = std::make_unique<LayerCache>();
    return *cache_;
}

double Layer::now() const { return mediaTime(); }

// The nearest host on the way up wins, starting with this layer's own. A mask has no superlayer,
// so the walk goes on through its owner. Null when the tree isn't hosted.
LayerHost* Layer::host() const
{
    const Layer* l = this;
    while (true) {
        if (l->host_)
            return l->host_;
        if (l->superlayer_)
            l = l->superlayer_;
        else if (l->maskOwner_)
            l = l->maskOwner_;
        else
            return nullptr;
    }
}

// Only the new host is asked for a frame; null just detaches.
void Layer::setHost(LayerHost* host)
{
    host_ = host;
    if (host_)
        host_->layerTreeNeedsFrame();
}

// Raises the version of this layer and of everything above it, past the first host too, since
// subtreeAnimating and other holders of a version compare against it. The host is told last, when
// all the versions are already up.
void Layer::subtreeChanged()
{
    // The host is the nearest one on the way up (as host() finds it).
    LayerHost* h = nullptr;
    for (Layer* l = this; l; l = l->superlayer_ ? l->superlayer_ : l->maskOwner_) {
        ++l->subtreeVersion_;
        if (!h)
            h = l->host_;
    }
    if (h)
        h->layerTreeNeedsFrame();
}

// contentVersion_ rises for this layer alone, and only with `content`; subtreeVersion_ rises all
// the way up in both cases.
void Layer::changed(bool content)
{
    if (content)
        ++contentVersion_;
    // A change to this layer's own contents or effects invalidates its group; a move or fade only
    // invalidates the superlayer's.
    subtreeChanged();
}

// Stores a value by key path, animating it when the transaction has an action and the key path is
// known. An equal value does nothing, so it neither restarts an animation nor asks for a frame.
void Layer::change(std::string_view keyPath, const AnimatableValue& value, bool content)
{
    auto old = model_.get(keyPath);
    if (old && *old == value)
        return;
    if (auto action = Transaction::currentAction(); action && old) {
        double t = now();
        // Read before the model changes, so an interrupted animation goes on from where it is
        // seen. With opacity halfway from 0 to 1 and now set to 0, the new animation starts at
        // 0.5, not at 1.
        AnimatableValue onScreen = presentationValue(keyPath, t).value_or(*old);
        Animation a = action->spring
                          ? Animation::spring(std::string(keyPath), *action->spring, onScreen, std::nullopt)
                          : Animation::basic(std::string(keyPath), onScreen, std::nullopt, action->duration, action->timing);
        a.delay(action->delay);
        // The model takes the new value at once; without the backwards fill it would show during
        // the delay and then jump back to the start.
        if (action->delay > 0)
            a.fill(FillMode::Backwards);
        model_.set(keyPath, value);
        // Keyed by the key path, so a second change of the same property replaces the first one's
        // animation instead of piling up.
        addAnimation(std::move(a), std::string(keyPath));
    } else {
        model_.set(keyPath, value);
    }
    if (isPlacementKey(keyPath)) {
        placementChanged();
        return;
    }
    changed(content);
}

// Keys that move, fade or reorder the layer as a whole and leave its own picture as it is.
// "transform." matches any component, but "sublayerTransform" is not among them, since it moves
// what lies inside.
bool Layer::isPlacementKey(std::string_view k)
{
    return k == "position" || k == "position.x" || k == "position.y" || k == "transform" || k == "opacity" ||
           k == "zPosition" || k.starts_with("transform.");
}

// Starts one level up, so this layer's own versions stay and what was cached for it remains
// usable. A root has nothing above it to invalidate and only asks its host for a frame.
void Layer::placementChanged()
{
    if (superlayer_)
        superlayer_->subtreeChanged();
    else if (maskOwner_)
        maskOwner_->subtreeChanged();
    else if (LayerHost* h = host())
        h->layerTreeNeedsFrame();
}

// Also true when nothing animates.
bool Layer::animatesOnlyPlacement() const
{
    for (auto& r : animations_)
        if (!isPlacementKey(r.animation.keyPath()))
            return false;
    return true;
}

namespace {

// Before its begin time an animation shows only if it fills backwards: with a begin time of 10, at
// 9.5 a Backwards one counts and one without that fill does not. The end isn't looked at, so a
// finished animation still in the list counts.
bool inEffectAt(const Animation& a, double now)
{
    return now >= a.beginTime() || a.fillMode() == FillMode::Backwards || a.fillMode() == FillMode::Both;
}

} // namespace

// Like animatesOnlyPlacement, but a delayed animation that doesn't show yet is passed over.
bool Layer::animatesOnlyPlacementAt(double now) const
{
    for (auto& r : animations_)
        if (!isPlacementKey(r.animation.keyPath()) && inEffectAt(r.animation, now))
            return false;
    return true;
}

// The remembered answer of subtreeAnimating rules out still trees cheaply; only a tree with
// animations is walked, since whether they show depends on the time.
bool Layer::subtreeAnimatesAt(double now) const
{
    if (!subtreeAnimating())
        return false;
    for (auto& r : animations_)
        if (inEffectAt(r.animation, now))
            return true;
    if (mask_ && mask_->subtreeAnimatesAt(now))
        return true;
    for (auto& s : sublayers_)
        if (s->subtreeAnimatesAt(now))
            return true;
    return false;
}

// The common path of the typed setters. Without an action it writes the field directly and saves
// the lookup by key; with one it goes through change, which finds the value by keyPath, so keyPath
// must name the very field passed in.
template <class T>
void Layer::changeField(T& field, const T& value, std::string_view keyPath, bool content)
{
    if (field == value)
        return;
    if (Transaction::currentAction()) {
        change(keyPath, value, content);
        return;
    }
    field = value;
    if (isPlacementKey(keyPath))
        placementChanged();
    else
        changed(content);
}

// Moving only the origin, as from (0, 0, 100, 50) to (0, 20, 100, 50), keeps the contents; a new
// size redraws them.
void Layer::setBounds(const Rect& r) { changeField(model_.bounds, r, "bounds", r.size() != model_.bounds.size()); }
void Layer::setPosition(Point p) { changeField(model_.position, p, "position", false); }
void Layer::setAnchorPoint(Point p) { changeField(model_.anchorPoint, p, "anchorPoint", false); }
void Layer::setZPosition(double z) { changeField(model_.zPosition, z, "zPosition", false); }
void Layer::setTransform(const Transform3D& t) { changeField(model_.transform, t, "transform", false); }
void Layer::setSublayerTransform(const Transform3D& t)
{
    changeField(model_.sublayerTransform, t, "sublayerTransform", false);
}
// Clamped before the comparison, so setting 1.5 on a layer at 1 is no change. The other limited
// setters work the same way.
void Layer::setOpacity(double o) { changeField(model_.opacity, std::clamp(o, 0.0, 1.0), "opacity", false); }
void Layer::setCornerRadius(double r) { changeField(model_.cornerRadius, std::max(r, 0.0), "cornerRadius", true); }
void Layer::setBorderWidth(double w) { changeField(model_.borderWidth, std::max(w, 0.0), "borderWidth", true); }
void Layer::setBorderColor(Color c) { changeField(model_.borderColor, c, "borderColor", true); }
void Layer::setBackgroundColor(Color c) { changeField(model_.backgroundColor, c, "backgroundColor", true); }
// Shadow and filter setters pass false for content: contentVersion_ stays, and only the subtree
// versions rise.
void Layer::setShadowOpacity(double o)
{
    changeField(model_.shadowOpacity, std::clamp(o, 0.0, 1.0), "shadowOpacity", false);
}
void Layer::setBlurRadius(double r) { changeField(model_.blurRadius, std::max(r, 0.0), "filters.blur", false); }
void Layer::setBrightness(double b) { changeField(model_.brightness, std::clamp(b, -1.0, 1.0), "filters.brightness", false); }
void Layer::setSaturation(double s) { changeField(model_.saturation, std::max(s, 0.0), "filters.saturation", false); }

void Layer::setBorder(double width, Color color)
{
    setBorderWidth(width);
    setBorderColor(color);
}

// Each value is compared and reported by itself, so under an action only those that differ get an
// animation.
void Layer::setShadow(Color color, double opacity, double radius, Point offset)
{
    changeField(model_.shadowColor, color, "shadowColor", false);
    changeField(model_.shadowOpacity, std::clamp(opacity, 0.0, 1.0), "shadowOpacity", false);
    changeField(model_.shadowRadius, std::max(radius, 0.0), "shadowRadius", false);
    changeField(model_.shadowOffset, offset, "shadowOffset", false);
}

// Taken from the model, not from what animations show. Bounds of 100×50 with the anchor at (0.5,
// 0.5) and position (200, 100) give (150, 75, 100, 50); scaled by 2 about the anchor they give
// (100, 50, 200, 100). The origin of the bounds plays no part.
Rect Layer::frame() const
{
    const LayerState& s = model_;
    Point anchor{s.bounds.width * s.anchorPoint.x, s.bounds.height * s.anchorPoint.y};
    // With no transform at all the matrix work can be left out.
    if (s.scaleX == 1 && s.scaleY == 1 && s.rotationX == 0 && s.rotationY == 0 && s.rotationZ == 0 &&
        s.translationX == 0 && s.translationY == 0 && s.transform.isIdentity())
        return {s.position.x - anchor.x, s.position.y - anchor.y, s.bounds.width, s.bounds.height};
    Transform3D m = Transform3D::translation(-anchor.x, -anchor.y)
                        .concat(s.effectiveTransform())
                        .translated(s.position.x, s.position.y);
    return m.mapRect({0, 0, s.bounds.width, s.bounds.height});
}

// Solves for bounds and position as if the layer had no transform, keeping the bounds' origin. The
// frame (10, 20, 100, 50) with a centred anchor puts the position at (60, 45).
void Layer::setFrame(const Rect& r)
{
    const Rect bounds{model_.bounds.x, model_.bounds.y, r.width, r.height};
    const Point position{r.x + r.width * model_.anchorPoint.x, r.y + r.height * model_.anchorPoint.y};
    const bool resized = bounds != model_.bounds, moved = position != model_.position;
    if (!resized && !moved)
        return;
    // Under an action both go through their setters, so that each gets its own animation.
    if (Transaction::currentAction()) {
        setBounds(bounds);
        setPosition(position);
        return;
    }
    // Both set, then one change told: a resize's reaches the superlayer's subtree as a move's does.
    const bool content = bounds.size() != model_.bounds.size();
    model_.bounds = bounds;
    model_.position = position;
    if (resized)
        changed(content);
    else
        placementChanged();
}

// Hiding doesn't alter the layer's own picture, so the superlayer is told. Without one,
// changed(false) starts here and still reaches a mask's owner.
void Layer::setHidden(bool h)
{
    if (h == hidden_)
        return;
    hidden_ = h;
    if (superlayer_)
        superlayer_->subtreeChanged();
    else
        changed(false);
}

void Layer::setMasksToBounds(bool m)
{
    if (m != masksToBounds_) {
        masksToBounds_ = m;
        changed(true); // it clips the contents too
    }
}

// The outgoing mask is unlinked first so that its later changes no longer reach this layer. The
// new one leaves its superlayer, because host() and subtreeChanged() follow superlayer_ before
// maskOwner_ and would pass this layer by. Null removes the mask.
void Layer::setMask(LayerRef mask)
{
    if (mask_)
        mask_->maskOwner_ = nullptr;
    mask_ = std::move(mask);
    if (mask_) {
        mask_->removeFromSuperlayer();
        mask_->maskOwner_ = this;
    }
    changed(false);
}

void Layer::setCornerCurve(CornerCurve c)
{
    if (c != cornerCurve_) {
        cornerCurve_ = c;
        changed(true);
    }
}

void Layer::setShadowPath(std::optional<Path> path)
{
    if (path == shadowPath_)
        return;
    shadowPath_ = std::move(path);
    changed(false);
}

// Blending concerns how the layer meets what lies beneath it, so the superlayer is what must be
// composed again.
void Layer::setBlendMode(BlendMode mode)
{
    if (mode != blendMode_) {
        blendMode_ = mode;
        if (superlayer_)
            superlayer_->subtreeChanged();
        else
            changed(false);
    }
}

void Layer::setBlurExtendsEdges(bool extend)
{
    if (extend != blurExtendsEdges_) {
        blurExtendsEdges_ = extend;
        changed(false);
    }
}

void Layer::setBackdrop(std::optional<Material> material)
{
    if (material != backdrop_) {
        backdrop_ = material;
        changed(true);
    }
}

// A colour only when the whole drawing is one square-cornered rectangle of it. A border with a
// clear colour doesn't count against that; rounding, contents or a clear background do.
std::optional<Color> Layer::plainColor(const LayerState& s) const
{
    // A kind of layer of its own may draw more than its background.
    if (typeid(*this) != typeid(Layer) || hasOwnContents(s) || s.cornerRadius > 0 || (s.borderWidth > 0 && !s.borderColor.isClear()) ||
        s.backgroundColor.isClear())
        return {};
    return s.backgroundColor;
}

// Wider than plainColor: rounded corners and a visible border are allowed. Nothing when the bounds
// are empty or neither background nor border would show. The box starts at zero whatever the
// bounds' origin.
std::optional<Layer::PlainOutline> Layer::plainOutline(const LayerState& s) const
{
    // The background and an inside border of the rounded bounds.
    if (typeid(*this) != typeid(Layer) || hasOwnContents(s) || s.bounds.isEmpty() ||
        (s.backgroundColor.isClear() && (s.borderWidth <= 0 || s.borderColor.isClear())))
        return {};
    return PlainOutline{{0, 0, s.bounds.width, s.bounds.height}, s.cornerRadius, cornerCurve_ == CornerCurve::Continuous, 0};
}

// How far a corner's curve runs along a side. Continuous corners reach further than their radius,
// but never past half the shorter side: a plain radius of 30 in a 100×40 box gives 20.
double Layer::PlainOutline::cornerExtent() const
{
    if (radius <= 0)
        return 0;
    return std::min(continuous ? radius * continuousReach : radius, std::min(box.width, box.height) / 2);
}

// Takes only the size of the box; the origin of the bounds stays.
LayerState Layer::withOutlineBox(const LayerState& s, const Rect& box) const
{
    LayerState out = s;
    out.bounds = {s.bounds.x, s.bounds.y, box.width, box.height};
    return out;
}

// typeid matches the exact kind, so a class derived from one of these is refused until it is
// listed. A draw callback is refused too, as it may touch anything.
bool Layer::drawsOnAnyThread() const
{
    const std::type_info& kind = typeid(*this);
    return !draw_ &&
           (kind == typeid(Layer) || kind == typeid(ShapeLayer) || kind == typeid(GradientLayer) || kind == typeid(TextLayer));
}

// Compares only what is kept outside LayerState; a caller must compare the state values itself. An
// image or callback on either side gives false, even when both have the same one.
bool Layer::drawsOwnPartsAlike(const Layer& other) const
{
    return !contents_ && !draw_ && !other.contents_ && !other.draw_ && masksToBounds_ == other.masksToBounds_ &&
           cornerCurve_ == other.cornerCurve_;
}

bool Layer::drawsAlike(const Layer& other) const
{
    return typeid(*this) == typeid(Layer) && typeid(other) == typeid(Layer) && drawsOwnPartsAlike(other);
}

// In coordinates that start at the layer's corner, not at the bounds' origin.
Path Layer::backdropShape(const LayerState& s) const
{
    return Path::roundedRect({0, 0, s.bounds.width, s.bounds.height}, s.cornerRadius,
                             cornerCurve_ == CornerCurve::Continuous);
}

void Layer::setContents(std::optional<Image> image)
{
    if (image == contents_)
        return;
    contents_ = std::move(image);
    changed(true);
}

void Layer::setContentsGravity(ContentMode mode)
{
    if (mode == gravity_)
        return;
    gravity_ = mode;
    changed(true);
}

// Functions can't be compared, so every call counts as new contents.
void Layer::setDraw(std::function<void(Canvas&)> draw, DrawReach reach)
{
    draw_ = std::move(draw);
    drawReach_ = reach;
    changed(true);
}

// For a draw callback whose outcome depends on something the layer can't see changing.
void Layer::setNeedsDisplay() { changed(true); }

void Layer::addSublayer(LayerRef layer) { insertSublayer(std::move(layer), sublayers_.size()); }

// Moves the layer here from wherever it was. The index counts the siblings left after that
// removal: with A, B, C, inserting A at 2 gives B, C, A. Larger indexes are clamped to the end,
// which addSublayer needs when the layer is already the last counted child.
void Layer::insertSublayer(LayerRef layer, size_t index)
{
    if (!layer || layer.get() == this)
        return;
    for (Layer* a = this; a; a = a->superlayer_)
        if (a == layer.get())
            return; // would make a cycle
    layer->removeFromSuperlayer();
    // A layer is either a sublayer or a mask, so a former owner gives it up and is redrawn. The
    // `layer` argument keeps it alive through the reset.
    if (Layer* owner = layer->maskOwner_) {
        layer->maskOwner_ = nullptr;
        owner->mask_.reset();
        owner->changed(false);
    }
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(std::min(index, sublayers_.size())), std::move(layer));
    subtreeChanged();
}

// Does nothing without a superlayer.
void Layer::removeFromSuperlayer()
{
    Layer* parent = superlayer_;
    if (!parent)
        return;
    // The superlayer may hold the last reference; without this one, the erase would destroy the
    // layer while its own method is still running.
    LayerRef keep = shared_from_this();
    superlayer_ = nullptr;
    std::erase_if(parent->sublayers_, [&](const LayerRef& l) { return l.get() == this; });
    parent->subtreeChanged();
}

void Layer::removeAllSublayers()
{
    // Moved to a local, so the layers are released only at the end, when their links are cut and
    // the change has been told.
    auto subs = std::move(sublayers_);
    sublayers_.clear();
    for (auto& s : subs)
        s->superlayer_ = nullptr;
    subtreeChanged();
}

// Back to front by model zPosition; animated values aren't considered. The sort is stable, so
// equals keep their insertion order: A, B, C at 0, 1, 0 come out as A, C, B.
std::vector<Layer*> Layer::sublayersInDrawingOrder() const
{
    std::vector<Layer*> order;
    order.reserve(sublayers_.size());
    for (auto& s : sublayers_)
        order.push_back(s.get());
    std::stable_sort(order.begin(), order.end(), [](Layer* a, Layer* b) { return a->model_.zPosition < b->model_.zPosition; });
    return order;
}

// An empty key gets a numbered one, so unnamed animations don't replace each other. An unknown key
// path adds nothing and leaves an animation under the same key running.
void Layer::addAnimation(Animation animation, std::string key)
{
    if (key.empty())
        key = "animation-" + std::to_string(++nextAnimationKey_);
    double t = now();
    // Read before removeAnimation, so a replacement resolves against what its predecessor shows
    // now.
    auto onScreen = presentationValue(animation.keyPath(), t);
    if (!onScreen)
        return; // not a property of this layer
    removeAnimation(key);
    animation.resolve(t, *onScreen);
    auto group = Transaction::currentGroup();
    // Each added() is matched by one ended(), from finish or the destructor.
    if (group)
        group->added();
    // Worked out before the animation is moved into the list.
    bool placement = isPlacementKey(animation.keyPath());
    animations_.push_back({std::move(key), std::move(animation), std::move(group)});
    placement ? placementChanged() : subtreeChanged();
}

// Moving the group out leaves it null, so a second call for the same animation reports nothing.
void Layer::finish(Running& r)
{
    if (auto g = std::move(r.group))
        g->ended();
}

// Taken off the list before its group hears of it, so the list is already settled by then. An
// unknown key is ignored.
void Layer::removeAnimation(const std::string& key)
{
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& r) { return r.key == key; });
    if (it == animations_.end())
        return;
    Running r = std::move(*it);
    animations_.erase(it);
    finish(r);
    isPlacementKey(r.animation.keyPath()) ? placementChanged() : subtreeChanged();
}

void Layer::removeAllAnimations()
{
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& r : all)
        finish(r);
    subtreeChanged();
}

// Points into the list: any adding, removing or retiring of animations can invalidate it.
const Animation* Layer::animation(const std::string& key) const
{
    for (auto& r : animations_)
        if (r.key == key)
            return &r.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& r : animations_)
        keys.push_back(r.key);
    return keys;
}

// A finished animation that stays on the layer still counts, as the list isn't empty.
bool Layer::subtreeAnimating() const
{
    if (!animations_.empty())
        return true;
    // Every change to animations or the tree below bumps this layer's subtreeVersion, so the
    // answer holds until then (asked of every layer each frame, it must not walk the subtree).
    if (beneathVersion_ != subtreeVersion_) {
        bool any = mask_ && mask_->subtreeAnimating();
        for (size_t i = 0; !any && i < sublayers_.size(); ++i)
            any = sublayers_[i]->subtreeAnimating();
        beneathAnimating_ = any;
        beneathVersion_ = subtreeVersion_;
    }
    return beneathAnimating_;
}

// The highest rate wanted in the subtree, except that 0 outranks all others: 30 and 60 give 60,
// while 30, 60 and 0 give 0. A still subtree also returns 0, so ask subtreeAnimating to tell the
// two apart.
double Layer::subtreeFrameRate() const
{
    double rate = -1; // nothing animates
    auto need = [&rate](double r) {
        if (r == 0 || rate == 0)
            rate = 0;
        else
            rate = std::max(rate, r);
    };
    for (const auto& r : animations_)
        need(r.animation.preferredFrameRate());
    auto sub = [&](const Layer& l) {
        // Without this check the 0 of a still sublayer would override every real rate.
        if (l.subtreeAnimating())
            need(l.subtreeFrameRate());
    };
    if (mask_)
        sub(*mask_);
    for (auto& s : sublayers_)
        sub(*s);
    return std::max(rate, 0.0);
}

// Animations are applied in the order they were added, so the last one on a key path wins. Each is
// given the model value rather than the outcome of those before it, and one that yields no value
// at t leaves the state alone.
LayerState Layer::presentation(double t) const
{
    LayerState s = model_;
    for (const auto& r : animations_) {
        auto model = model_.get(r.animation.keyPath());
        if (!model)
            continue;
        if (auto v = r.animation.valueAt(t, *model))
            s.set(r.animation.keyPath(), *v);
    }
    return s;
}

// With no animations the copy of the whole state is saved.
std::optional<AnimatableValue> Layer::presentationValue(std::string_view keyPath, double t) const
{
    if (animations_.empty())
        return model_.get(keyPath);
    return presentation(t).get(keyPath);
}

// False for an unknown key path or a value of another type than the stored one; true otherwise,
// even if the value was already set.
bool Layer::setValue(std::string_view keyPath, const AnimatableValue& value)
{
    auto old = model_.get(keyPath);
    if (!old || old->index() != value.index())
        return false;
    bool content = keyPath == "bounds" || keyPath == "bounds.size" || keyPath == "cornerRadius" ||
                   keyPath == "borderWidth" || keyPath == "borderColor" || keyPath == "backgroundColor" ||
                   model_.extra.count(keyPath) > 0;
    change(keyPath, value, content);
    return true;
}

// Notices are gathered and sent once at the end. subtreeChanged reaches the superlayer as well, so
// a placement notice isn't needed on top of it.
void Layer::retireAnimations(double t)
{
    bool content = false, placement = false;
    for (size_t i = 0; i < animations_.size();) {
        Running& r = animations_[i];
        if (r.animation.isFinished(t)) {
            if (r.animation.isRemovedOnCompletion()) {
                // Moved out first, since the erase invalidates `r`. The index stays, because the
                // next animation slides into this slot.
                Running done = std::move(r);
                animations_.erase(animations_.begin() + std::ptrdiff_t(i));
                finish(done);
                (isPlacementKey(done.animation.keyPath()) ? placement : content) = true;
                continue;
            }
            finish(r); // kept on screen, but its transaction is done
        }
        ++i;
    }
    if (content)
        subtreeChanged();
    else if (placement)
        placementChanged();
}

// Maps the layer's own coordinates, bounds origin included, to the superlayer's. With bounds (0,
// 20, 100, 50), a centred anchor and position (50, 25), the point (0, 20) lands on (0, 0): this is
// how a shifted origin scrolls the contents.
Transform3D Layer::toSuperlayer(double t) const
{
    // Hit testing asks this of every layer it passes: copy the values only when they animate.
    auto values = [t](const Layer& l, std::optional<LayerState>& animated) -> const LayerState& {
        if (l.animations_.empty())
            return l.model_;
        return animated.emplace(l.presentation(t));
    };
    // Storage for the animated copies; the references below may point into it, so it must live as
    // long as they do.
    std::optional<LayerState> own, above;
    const LayerState& s = values(*this, own);
    double ax = s.bounds.x + s.bounds.width * s.anchorPoint.x;
    double ay = s.bounds.y + s.bounds.height * s.anchorPoint.y;
    Transform3D m = Transform3D::translation(-ax, -ay).concat(s.effectiveTransform()).translated(s.position.x, s.position.y);
    if (superlayer_) {
        const LayerState& p = values(*superlayer_, above);
        // The superlayer's sublayerTransform acts about that layer's own anchor, hence the shift
        // there and back.
        if (!p.sublayerTransform.isIdentity()) {
            double px = p.bounds.x + p.bounds.width * p.anchorPoint.x;
            double py = p.bounds.y + p.bounds.height * p.anchorPoint.y;
            m = m.concat(Transform3D::translation(-px, -py).concat(p.sublayerTransform).translated(px, py));
        }
    }
    return m;
}

// `point` is in the superlayer's coordinates. Hidden, untestable or fully faded layers drop out
// with all beneath them. Only the rectangular bounds count; rounded corners and the mask play no
// part.
Layer* Layer::hitTest(Point point, double t)
{
    if (hidden_ || !hitTestable_)
        return nullptr;
    LayerState s = presentation(t);
    if (s.opacity <= 0)
        return nullptr;
    auto local = toSuperlayer(t).unmap(point);
    // A transform that can't be inverted, such as a scale of 0, leaves nothing to hit.
    if (!local)
        return nullptr;
    bool inside = s.bounds.contains(*local);
    if (masksToBounds_ && !inside)
        return nullptr;
    auto order = sublayersInDrawingOrder();
    // Front to back, and before this layer itself. Sublayers outside the bounds can be hit unless
    // masksToBounds_ has already ended the search.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Layer* hit = (*it)->hitTest(*local, t))
            return hit;
    return inside ? this : nullptr;
}

// Overwrites a value already under the key. No version rises and no frame is asked for.
void Layer::declareProperty(std::string key, AnimatableValue initial) { model_.extra[key] = std::move(initial); }

void Layer::declareProperties(const LayerProperties& initial)
{
    model_.extra.insert(initial);
}

void Layer::setProperty(std::string_view key, const AnimatableValue& value)
{
    // A kind's own property, outside an animated transaction, is the change `change` makes
    // without looking the key up among the common ones first.
    auto it = model_.extra.find(key);
    if (it == model_.extra.end() || Transaction::currentAction()) {
        change(key, value, true);
        return;
    }
    if (it->second == value)
        return;
    // The declared type is fixed; a value of another type isn't stored.
    if (it->second.index() == value.index())
        it->second = value;
    if (isPlacementKey(key))
        placementChanged();
    else
        changed(true);
}

// The box is relative to the layer's corner. Measuring runs the callback, so it must bear being
// called without being shown. A recorded reach of (-5, 0, 20, 10) grows to (-6, -1, 22, 12) before
// it is joined with the bounds.
Rect Layer::drawingExtent(const LayerState& state) const
{
    Rect box{0, 0, state.bounds.width, state.bounds.height};
    if (!draw_ || drawReach_ == DrawReach::WithinBounds)
        return box;
    // The callback's reach is found by recording it once (a canvas that measures draws nothing
    // costly); a pixel of margin keeps antialiased edges.
    QPicture picture;
    {
        // The painter must be gone before the picture is read, since ending it completes the
        // recording; hence the inner block.
        QPainter p(&picture);
        Canvas canvas(p, state.bounds.size(), Canvas::Mode::Measure);
        draw_(canvas);
    }
    QRect reach = picture.boundingRect();
    if (!reach.isValid())
        return box;
    return box.united({double(reach.x() - 1), double(reach.y() - 1), double(reach.width() + 2), double(reach.height() + 2)});
}

// The callback paints over the image when both are set.
void Layer::drawContents(Canvas& canvas, const LayerState& state) const
{
    Rect box{0, 0, state.bounds.width, state.bounds.height};
    if (contents_)
        canvas.drawImage(*contents_, box, gravity_);
    if (draw_)
        draw_(canvas);
}

} // namespace ovra
