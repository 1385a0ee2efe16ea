#include "music/SpotifyLogo.h"

#include "music/SVGPath.h"
#include "ui/Path.h"
#include "ui/views/Shapes.h"
#include "ui/views/View.h"

#include <algorithm>

namespace ovra {

const Path& SpotifyLogoShape::unit()
{
    static const Path parsed = SVGPath::parse(glyph);
    return parsed;
}

Path SpotifyLogoShape::in(const Rect& rect)
{
    double s = std::min(rect.width, rect.height) / box;
    return unit().transformed(s, 0, 0, s, rect.x, rect.y);
}

View SpotifyLogo(double size)
{
    return ShapeView([](Rect r) { return SpotifyLogoShape::in(r); }, Paint(spotifyGreen)).frame(size, size);
}

} // namespace ovra
