#pragma once

#include "platform/Geometry.h"
#include "ui/Paint.h"
#include "ui/Path.h"
#include "ui/Text.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QImage;
class QPainter;

namespace ovra {

class Image;

// What a layer of a canvas does to its drawing when it ends: a blur, then a shadow beneath it.
struct LayerFilter {
    struct Shadow {
        Color color;
        double radius = 0;  // points: the deviation of the Gaussian
        Point offset;
    };
    double blur = 0;  // points: the deviation of the Gaussian
    std::optional<Shadow> shadow;
};

// One placed copy of a picture for Canvas::drawImages: which of the pictures, the box it fills
// (points, in the current coordinates) and its opacity.
struct ImageCopy {
    std::size_t image = 0;
    Rect box;
    double opacity = 1;
};

// What a layer's draw callback paints with, in the layer's own coordinates (points).
class Canvas {
public:
    // Measure: the painter records only how far the drawing reaches (costly effects draw their
    // box instead of their pixels).
    enum class Mode { Draw, Measure };
    Canvas(QPainter& painter, Size size, Mode mode = Mode::Draw) : painter_(&painter), size_(size), mode_(mode) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    Size size() const { return size_; }
    bool measuring() const { return mode_ == Mode::Measure; }
    // Device pixels per point under the current transform (pictures drawn crisply ask for it).
    double pixelScale() const;

    void fill(const Path& path, const Paint& paint);
    void stroke(const Path& path, const Paint& paint, const StrokeStyle& style);
    void fillRect(const Rect& rect, const Paint& paint);
    // Fills the rectangles as fill() fills one path of them added in order, to the same pixels;
    // a scatter of many specks (up to 8 device pixels a side) over a large area in bands of device
    // rows, each band given only the specks that reach it: the rasterizer's work grows with the
    // whole outline for every band of rows it sweeps.
    void fillRects(std::span<const Rect> rects, const Paint& paint);
    // Fills with a linear or radial gradient computed per device pixel and dithered to 8 bits, so a
    // faint gradient that spans few levels shows no bands; other paints fill as fillRect.
    void fillDithered(const Rect& rect, const Paint& paint);
    // Draws text with the top-left of its box at origin (lines aligned within boxWidth).
    void drawText(const TextLayout& text, Point origin, std::optional<double> boxWidth = {});
    void drawText(const std::string& text, const TextStyle& style, const Rect& box);
    void drawImage(const Image& image, const Rect& box, ContentMode mode = ContentMode::Fill, double opacity = 1);
    // Draws every copy in order, each as drawImage(images[copy.image], copy.box, Fill, copy.opacity)
    // draws it (within one level). Copies landing 1:1 on whole pixels of a premultiplied image,
    // drawn source-over without a clip, go straight to the pixel loops without the painter's
    // per-draw work: for many small pictures a frame (particles, props).
    void drawImages(std::span<const Image> images, std::span<const ImageCopy> copies);
    // Draws the image stretched over `box` in one bilinear pass of the toolkit's own loops
    // (ui/Resampler.h) when this canvas only moves and scales and draws straight into an image
    // (as drawImages' direct copies): its edges land on whole pixels instead of being blended in.
    // Otherwise as drawImage(image, box, Fill, opacity).
    void drawImageResampled(const Image& image, const Rect& box, double opacity = 1);

    // Runs `draw` once per horizontal band of the target's pixels, the bands at once, the first on
    // the calling thread and the others on pool threads (ui/InlineFills.h's runAtOnce), each on a
    // canvas in the same coordinates that draws only its band's rows; `area` is the band's box in those coordinates, for skipping what lies wholly
    // outside it. On a target that isn't a plain image, or while measuring, `draw` runs once on
    // this canvas with an area that takes in everything. `draw` must be safe to run on several
    // threads at once.
    void drawInBands(int bands, const std::function<void(Canvas& band, const Rect& area)>& draw);

    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void clip(const Path& path);
    void setOpacity(double opacity);
    void setBlendMode(BlendMode mode);

    // Draws what `content` paints (on a fresh canvas of the same size and coordinates) as one group
    // with a shadow beneath it: the group's shape in `color`, blurred by `radius` points (a Gaussian
    // of that deviation) and moved by `offset`. This canvas's clip, opacity and blend mode apply to
    // the result; both may reach past the canvas's frame.
    void drawWithShadow(Color color, double radius, Point offset, const std::function<void(Canvas&)>& content);
    // Draws what `content` paints as one group, blurred by `radius` points (as above).
    void drawBlurred(double radius, const std::function<void(Canvas&)>& content);

    // Draws what follows, up to the matching endLayer(), as one group with the filter: into pixels
    // of its own that cover `bounds` (in the current coordinates) grown by three deviations, then
    // blurred and shadowed. Cheaper than drawBlurred/drawWithShadow when the caller knows the box,
    // since nothing is measured. Layers nest; a layer still open when the canvas goes is dropped.
    void beginLayer(const Rect& bounds, const LayerFilter& filter);
    void endLayer();

    QPainter& painter() { return *painter_; }

private:
    // Marks a box as drawn while measuring.
    void reach(const Rect& box);
    struct Group;
    // Paints `content` into pixels of its own covering what it reaches widened by `spread` points.
    Group drawGroup(const std::function<void(Canvas&)>& content, double spread);

    struct OpenLayer;

    // The image under the painter when copies may be blended into its pixels directly.
    QImage* directTarget() const;

    QPainter* painter_;
    Size size_;
    Mode mode_ = Mode::Draw;
    std::vector<std::shared_ptr<OpenLayer>> layers_;
    // A band of drawInBands: the device rows its painter is clipped to, and whether the drawing
    // has clipped it further since.
    int bandTop_ = 0, bandBottom_ = 0;
    bool clippedInBand_ = false;
};

} // namespace ovra
