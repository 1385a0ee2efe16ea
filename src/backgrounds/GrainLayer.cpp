#include "backgrounds/GrainLayer.h"

#include "backgrounds/EffectColors.h"
#include "ui/Canvas.h"
#include "ui/CanvasImage.h"
#include "ui/Image.h"
#include "ui/views/View.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra {

namespace {

void drawSpecks(Canvas& canvas, Size size)
{
    std::vector<Rect> dark, light;
    dark.reserve(3200);
    light.reserve(3200);
    for (int i = 0; i < 6000; ++i) {
        Rect square{{size.width * elementHash(i, 7), size.height * elementHash(i, 8)}, {1.5, 1.5}};
        (elementHash(i, 9) > 0.5 ? dark : light).push_back(square);
    }
    canvas.fillRects(dark, Color::black().opacity(0.06));
    canvas.fillRects(light, Color::white().opacity(0.25));
}

// The specks of the last size and scale drawn, as a picture: every theme with grain on a screen
// shows the same one, so a background built again (a restyle, the overlay shown again) copies it
// instead of filling 6,000 squares anew.
struct KeptGrain {
    Size size;
    double scale = 0;
    std::shared_ptr<const Image> picture;
};
std::mutex grainLock;
KeptGrain keptGrain;

std::shared_ptr<const Image> grainPicture(Size size, double scale)
{
    std::lock_guard guard(grainLock);
    KeptGrain& kept = keptGrain;
    if (!kept.picture || kept.size != size || kept.scale != scale) {
        int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
        kept = KeptGrain{size, scale, std::make_shared<const Image>(drawnImage(w, h, scale, [size](Canvas& c) { drawSpecks(c, size); }))};
    }
    return kept.picture;
}

} // namespace

void releaseGrainPicture()
{
    std::lock_guard guard(grainLock);
    keptGrain = {};
}

View GrainLayer()
{
    return CanvasView([](Canvas& canvas, Size size) {
               if (canvas.measuring()) {
                   canvas.fillRect({{0, 0}, size}, Color::black().opacity(0.01));
                   return;
               }
               double scale = canvas.pixelScale();
               if (!(scale > 0) || size.width <= 0 || size.height <= 0) {
                   drawSpecks(canvas, size);
                   return;
               }
               // Drawn at the canvas's own pixels, the copy lands 1:1: the same pixels as the fill.
               std::shared_ptr<const Image> picture = grainPicture(size, scale);
               const Image images[] = {*picture};
               const ImageCopy copies[] = {{.image = 0, .box = {{0, 0}, picture->size()}}};
               canvas.drawImages(images, copies);
           })
        .allowsHitTesting(false);
}

} // namespace ovra
