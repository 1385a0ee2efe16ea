#pragma once

#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/LayerState.h"
#include "ui/Material.h"
#include "ui/Paint.h"
#include "ui/Path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Canvas;
class Layer;
struct LayerCache;
struct TransactionGroup;
using LayerRef = std::shared_ptr<Layer>;

// Whoever draws a tree (a window's compositor) hears of changes through this, at its root.
class LayerHost {
public:
    virtual ~LayerHost() = default;
    virtual void layerTreeNeedsFrame() = 0;
};

enum class CornerCurve { Circular, Continuous };

// How far a draw callback may reach: within the bounds, or as far as it draws (found by running it
// once more in a measuring canvas before each redraw).
enum class DrawReach { WithinBounds, Measured };

// A retained layer: geometry, appearance, contents and sublayers, with animations on its
// properties. Setters change the model; inside an animated Transaction they also animate from the
// value on screen. `presentation()` gives the values on screen at a media time. Main thread only.
//
// Geometry: `bounds` is the layer's own coordinate space; the point `anchorPoint` (unit coordinates
// of the bounds) sits at `position` in the superlayer, and `transform` applies about it.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static LayerRef make();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& r);
    Point position() const { return model_.position; }
    void setPosition(Point p);
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point p);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z);
    const Transform3D& transform() const { return model_.transform; }
    void setTransform(const Transform3D& t);
    const Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const Transform3D& t);
    // The bounding box in the superlayer (without transforms when setting: sets bounds and position).
    Rect frame() const;
    void setFrame(const Rect& r);

    // Appearance.
    double opacity() const { return model_.opacity; }
    void setOpacity(double o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    // The mask's alpha (in this layer's coordinates) limits this layer and its sublayers.
    const LayerRef& mask() const { return mask_; }
    void setMask(LayerRef mask);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double r);
    CornerCurve cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(CornerCurve c);
    void setBorder(double width, Color color);
    void setBorderWidth(double w);
    void setBorderColor(Color c);
    Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(Color c);
    void setShadow(Color color, double opacity, double radius, Point offset);
    void setShadowOpacity(double o);
    void setShadowPath(std::optional<Path> path);
    BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(BlendMode mode);
    // A Gaussian blur of the layer and its sublayers (radius in points). Extended edges blur as if
    // the edge pixels went on (an opaque picture stays opaque to its edges).
    double blurRadius() const { return model_.blurRadius; }
    void setBlurRadius(double r);
    // Colour filters over the layer and its sublayers ("filters.brightness", "filters.saturation").
    double brightness() const { return model_.brightness; }
    void setBrightness(double b);
    double saturation() const { return model_.saturation; }
    void setSaturation(double s);
    bool blurExtendsEdges() const { return blurExtendsEdges_; }
    void setBlurExtendsEdges(bool extend);
    // A material behind the contents: what the window shows beneath this layer, blurred and tinted,
    // within `backdropShape` (the rounded bounds; a shape layer's path).
    const std::optional<Material>& backdrop() const { return backdrop_; }
    void setBackdrop(std::optional<Material> material);
    virtual Path backdropShape(const LayerState& state) const;

    // Contents: an image (also a GPU frame: set each new frame), a draw callback, or both (image
    // first). The callback runs only when the cached contents are out of date.
    void setContents(std::optional<Image> image);
    const std::optional<Image>& contents() const { return contents_; }
    // True when the contents are a producer frame and nothing else draws them (drawn straight).
    bool drawsFrame() const { return contents_ && contents_->isFrame() && !draw_; }
    void setContentsGravity(ContentMode mode);
    ContentMode contentsGravity() const { return gravity_; }
    void setDraw(std::function<void(Canvas&)> draw, DrawReach reach = DrawReach::WithinBounds);
    // Marks the contents out of date (the draw callback runs again on the next frame).
    void setNeedsDisplay();

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // The tree.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<LayerRef>& sublayers() const { return sublayers_; }
    void addSublayer(LayerRef layer);
    void insertSublayer(LayerRef layer, size_t index);
    void removeFromSuperlayer();
    void removeAllSublayers();
    void setHost(LayerHost* host);
    LayerHost* host() const;

    // Animations, by key (an empty key makes a unique one). Adding under a used key replaces it.
    void addAnimation(Animation animation, std::string key = {});
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const Animation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }
    // True when any layer of the subtree (or its mask) has an animation.
    bool subtreeAnimating() const;
    // True when an animation of the subtree (or its mask) changes a value at media time `now`: one
    // waiting for its begin time without filling backwards changes nothing yet.
    bool subtreeAnimatesAt(double now) const;
    // The frame rate the subtree's running animations need: the highest of their hints, or 0
    // (the display's rate) when any has none.
    double subtreeFrameRate() const;

    // Hit testing on what is on screen at a media time: the frontmost visible layer under a point
    // given in the superlayer's coordinates (this layer's own when it is a root), honouring
    // transforms, masksToBounds and layers that opt out.
    Layer* hitTest(Point point, double mediaTime);
    void setHitTestable(bool on) { hitTestable_ = on; }
    bool isHitTestable() const { return hitTestable_; }
    // Transform from this layer's coordinates to its superlayer's, as on screen at a media time.
    Transform3D toSuperlayer(double mediaTime) const;

    // Values.
    const LayerState& model() const { return model_; }
    LayerState presentation(double mediaTime) const;
    std::optional<AnimatableValue> presentationValue(std::string_view keyPath, double mediaTime) const;
    // Sets any animatable property by key path (animated inside an animated transaction).
    bool setValue(std::string_view keyPath, const AnimatableValue& value);

    // Drops animations that ended by `now` and reports them to their transactions.
    void retireAnimations(double now);

    // For the compositor: bumped when contents must be drawn again / when anything in the subtree
    // changes other than this layer's own position, transform and opacity.
    std::uint64_t contentVersion() const { return contentVersion_; }
    std::uint64_t subtreeVersion() const { return subtreeVersion_; }
    LayerCache& cache() const { return cache_ ? *cache_ : makeCache(); }

    // Draws the contents (not background, border or sublayers) in the layer's own coordinates.
    virtual void drawContents(Canvas& canvas, const LayerState& state) const;
    // Whether drawContents paints anything at these values (a shape filled and stroked with clear
    // paints draws nothing and keeps no cache).
    virtual bool hasOwnContents(const LayerState&) const { return contents_.has_value() || bool(draw_); }
    // The box drawContents paints, in the layer's own coordinates (origin at the bounds' top
    // left): at least the bounds, more where strokes, shadows or a draw callback reach past them.
    // Contents are clipped to the bounds only under masksToBounds.
    virtual Rect drawingExtent(const LayerState& state) const;
    // The one colour the layer's contents (background, contents, border) are when they are nothing
    // but the bounds filled with it: the compositor then writes pixels instead of painting them.
    virtual std::optional<Color> plainColor(const LayerState& state) const;
    // The rounded rectangle the contents are when they are nothing but one, filled and stroked
    // with plain colours: the compositor then draws it around a shorter and narrower box and
    // stretches the straight middle. Radius 0 is a plain rectangle.
    struct PlainOutline {
        Rect box; // in the layer's own coordinates
        double radius = 0;
        bool continuous = true;
        double reach = 0; // how far a stroke reaches past the box (half its width)
        // How far a continuous corner runs along each side, per point of radius (Path::roundedRect).
        static constexpr double continuousReach = 1.528665;
        // How far the corners run along each side.
        double cornerExtent() const;
    };
    virtual std::optional<PlainOutline> plainOutline(const LayerState& state) const;
    // The state whose contents are the same outline around `box` (same corners, another size),
    // from a state plainOutline describes.
    virtual LayerState withOutlineBox(const LayerState& state, const Rect& box) const;
    // Whether the contents may be drawn on another thread while the main thread waits: the
    // toolkit's own kinds draw from their state alone, a draw callback may reach anything.
    bool drawsOnAnyThread() const;
    // Whether the other layer, drawn at the same state, draws these very contents: one drawing
    // then serves both. Only kinds that compare every input of their own say so.
    virtual bool drawsAlike(const Layer& other) const;
    // A signature of what it draws beyond its state (equal for layers that draw alike), which
    // tells most layers that do not apart before `drawsAlike` is asked.
    virtual std::size_t drawingSignature() const { return 0; }
    // True when every running animation of this layer only moves, turns or fades it.
    bool animatesOnlyPlacement() const;
    // The same of the animations that change a value at media time `now`.
    bool animatesOnlyPlacementAt(double now) const;
    // Key paths that move, turn or fade a layer without touching how it or its subtree draws.
    static bool isPlacementKey(std::string_view keyPath);
    // The sublayers sorted by zPosition (stable).
    std::vector<Layer*> sublayersInDrawingOrder() const;

    const std::optional<Path>& shadowPath() const { return shadowPath_; }

    // Lets `make` put the layer and its count in one allocation; no one else can make a key.
    class MakeKey {
        MakeKey() = default;
        friend class Layer;
    };
    explicit Layer(MakeKey);

protected:
    Layer();
    // Registers a kind-specific animatable property with its model value.
    void declareProperty(std::string key, AnimatableValue initial);
    // Registers a kind's properties at once, from a table the kind makes once.
    void declareProperties(const LayerProperties& initial);
    // Changes a kind-specific property; content-affecting ones redraw contents.
    void setProperty(std::string_view key, const AnimatableValue& value);
    template <class T>
    T property(std::string_view key) const { return std::get<T>(model_.extra.find(key)->second); }

    // Whether the inputs every kind of layer draws from, beyond its state, are the other's: no
    // image or draw callback on either (they can't be compared), the same clip and corners.
    bool drawsOwnPartsAlike(const Layer& other) const;
    // Called after any change. Content changes redraw this layer's contents.
    void changed(bool content);

private:
    struct Running {
        std::string key;
        Animation animation;
        std::shared_ptr<TransactionGroup> group;
    };

    void change(std::string_view keyPath, const AnimatableValue& value, bool content);
    // The same change to a field of the model that `keyPath` names, which outside an animated
    // transaction is compared and set in place instead of through the key path.
    template <class T>
    void changeField(T& field, const T& value, std::string_view keyPath, bool content);
    void subtreeChanged();
    void placementChanged();
    void finish(Running& r);
    double now() const;

    LayerState model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    bool hitTestable_ = true;
    CornerCurve cornerCurve_ = CornerCurve::Continuous;
    BlendMode blendMode_ = BlendMode::Normal;
    LayerRef mask_;
    std::optional<Image> contents_;
    ContentMode gravity_ = ContentMode::Fill;
    std::function<void(Canvas&)> draw_;
    DrawReach drawReach_ = DrawReach::WithinBounds;
    std::optional<Path> shadowPath_;
    std::optional<Material> backdrop_;
    bool blurExtendsEdges_ = false;
    std::string name_;

    Layer* superlayer_ = nullptr;
    Layer* maskOwner_ = nullptr;
    std::vector<LayerRef> sublayers_;
    LayerHost* host_ = nullptr;
    std::vector<Running> animations_;
    std::uint64_t nextAnimationKey_ = 0;

    std::uint64_t contentVersion_ = 1;
    std::uint64_t subtreeVersion_ = 1;
    // Whether anything beneath (the mask's and sublayers' subtrees) animates, while subtreeVersion_
    // is beneathVersion_ (every change below bumps it); kept here so layers that draw nothing of
    // their own make no cache.
    mutable std::uint64_t beneathVersion_ = 0;
    mutable bool beneathAnimating_ = false;
    // The first cache() of a layer makes its cache (out of line: LayerCache is only declared here).
    LayerCache& makeCache() const;
    mutable std::unique_ptr<LayerCache> cache_;
};

} // namespace ovra
