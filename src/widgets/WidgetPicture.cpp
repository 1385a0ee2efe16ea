/*
 * Draws the picture widget: the chosen image cropped to fill its block, or a faint photo symbol
 * when there is none, with an optional label below.
 */
#include "themes/WidgetOptions.h"
#include "ui/Image.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetImages.h"
#include "widgets/WidgetView.h"

#include <algorithm>

namespace ovra {

// Six less than the card's radius, so the corners sit well inside it: 16 gives 10, which is also
// the default, and 5 stops at 4.
double WidgetView::pictureRadius() const { return style.radius ? std::max(*style.radius - 6, 4.0) : 10; }

View WidgetView::picture(double width, double height) const
{
    // Negative sizes become zero before they reach the frame.
    width = std::max(width, 0.0);
    height = std::max(height, 0.0);
    View block;
    if (auto image = WidgetImages::image(spot.options, theme)) {
        double r = pictureRadius();
        block = ImageView(image, ContentMode::AspectFill)
                    .frame(width, height)
                    .clipShape([r](Rect rect) { return Path::roundedRect(rect, r, true); });
    } else {
        block = ZStack({
            ShapeView([](Rect rect) { return Path::roundedRect(rect, 10, true); }, theme.text.opacity(0.08)),
            SymbolView("photo", 30).opacity(0.4),
        }).frame(width, height);
    }
    Views rows{block};
    if (spot.options && spot.options->label)
        rows.push_back(Text(*spot.options->label).font(WidgetFonts::text(theme, 13)).opacity(0.7).lineLimit(1));
    return VStack(Spacing(8), alignment(), std::move(rows));
}

} // namespace ovra
