#include "widgets/Sparkline.h"

#include "ui/Canvas.h"
#include "ui/Layer.h"
#include "ui/views/View.h"
#include "widgets/PolylineStroke.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

constexpr double lineWidth = 1.5;
constexpr double reach = 2;  // past the line's round ends and their antialiasing

} // namespace

std::vector<Point> Sparkline::points(Size size) const
{
    if (values.size() < 2 || !(top > 0))
        return {};
    double step = size.width / (slots - 1);
    double m = double(values.size());
    std::vector<Point> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        double f = values[i] / top;
        f = f >= 0 ? std::min(f, 1.0) : 0;  // NaN fails the test too
        out.push_back({size.width - step * (m - 1 - double(i)), size.height - 2 - (size.height - 4) * f});
    }
    return out;
}

View Sparkline::body() const
{
    Sparkline chart = *this;
    // Drawn on a canvas grown by the line's reach on every side: it stays within its bounds, so it is
    // drawn once, never measured.
    return CanvasView(
               [chart](Canvas& canvas, Size grown) {
                   Size size{grown.width - 2 * reach, grown.height - 2 * reach};
                   std::vector<Point> p = chart.points(size);
                   if (p.empty())
                       return;
                   canvas.translate(reach, reach);
                   Path line;
                   line.moveTo(p.front());
                   for (std::size_t i = 1; i < p.size(); ++i)
                       line.lineTo(p[i]);
                   Path area = line;
                   area.lineTo({size.width, size.height}).lineTo({p.front().x, size.height}).close();
                   // The gradient runs over the canvas, from its top edge to its bottom, whatever the area covers.
                   double highest = size.height;
                   for (const Point& q : p)
                       highest = std::min(highest, q.y);
                   double span = std::max(size.height - highest, 1e-6);
                   Paint fade = Paint::linear(std::vector<Color>{chart.color.opacity(0.35), chart.color.opacity(0)},
                                              {0.5, -highest / span}, {0.5, 1});
                   canvas.fill(area, fade);
                   strokePolyline(canvas, p, lineWidth, chart.color);
               },
               DrawReach::WithinBounds)
        .padding(-reach);
}

} // namespace ovra
