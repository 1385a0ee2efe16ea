#include "backgrounds/GrainLayer.h"

#include "backgrounds/EffectColors.h"
#include "ui/Canvas.h"
#include "ui/views/View.h"

#include <vector>

namespace ovra {

View GrainLayer()
{
    return CanvasView([](Canvas& canvas, Size size) {
               if (canvas.measuring()) {
                   canvas.fillRect({{0, 0}, size}, Color::black().opacity(0.01));
                   return;
               }
               std::vector<Rect> dark, light;
               dark.reserve(3200);
               light.reserve(3200);
               for (int i = 0; i < 6000; ++i) {
                   Rect square{{size.width * elementHash(i, 7), size.height * elementHash(i, 8)}, {1.5, 1.5}};
                   (elementHash(i, 9) > 0.5 ? dark : light).push_back(square);
               }
               canvas.fillRects(dark, Color::black().opacity(0.06));
               canvas.fillRects(light, Color::white().opacity(0.25));
           })
        .allowsHitTesting(false);
}

} // namespace ovra
