/*
 * Builds a row of round layers under the given root, each with a vertical move and a fade that
 * reverse and repeat without end.
 */
#include "Sparks.h"

#include "ui/Animation.h"
#include "platform/Color.h"
#include "ui/TimingFunction.h"

namespace ovra::bench {

std::vector<LayerRef> addSparks(Layer& root, double t0)
{
    std::vector<LayerRef> sparks;
    // With i from 0 to 29, x runs from 100 to 1695, and the last rise begins 1.45 after t0.
    for (int i = 0; i < 30; ++i) {
        auto spark = Layer::make();
        spark->setFrame({100.0 + i * 55, 900, 18, 18});
        // Half the side of 18, which makes the square a circle.
        spark->setCornerRadius(9);
        spark->setBackgroundColor(Color::hex(0xffd166, 0.9));
        spark->addAnimation(Animation::basic("position.y", 900.0, 150.0, 4, TimingFunction::easeInEaseOut())
                                .repeatForever()
                                .autoreverses()
                                .beginTime(t0 + i * 0.05));
        spark->addAnimation(Animation::basic("opacity", 1.0, 0.3, 2, TimingFunction::linear()).repeatForever().autoreverses());
        root.addSublayer(spark);
        sparks.push_back(spark);
    }
    return sparks;
}

} // namespace ovra::bench
