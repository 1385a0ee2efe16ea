#pragma once

#include "platform/Geometry.h"
#include "widgets/MyWidgets.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovra {

class Layer;

namespace ClickProbe {
class Session;
struct Services;
}

// `--clickprobe themeswap [from] [to]`: with a music and a Bluetooth widget on the home page, opens
// the Appearance page, picks another theme there and comes back home; the home widgets must still
// be drawn. Exits 0 when they are, 1 when they are gone.
namespace ThemeSwap {

inline constexpr double scale = 0.25;
inline constexpr int alphaDrawn = 12;  // a pixel whose alpha byte is above this is drawn
inline constexpr double drawnEnough = 0.05;

// The home board: a music widget at the leading top corner, a Bluetooth one at the trailing one.
MyWidgets::Stored probeHomeBoard();

// The drawn fraction of premultiplied RGBA pixels (rows top first): of the top and bottom quarters
// of the rows, sampled in the leading and in the trailing quarter of the columns, the smaller of
// the two fractions (a widget at either edge that vanished shows). 0 below 4 rows.
double drawnFraction(std::span<const std::uint8_t> rgba, int width, int height);

// The backdrop page container's hosted layer in the window's tree (the last one met); none without.
std::shared_ptr<Layer> backdrop(ClickProbe::Session& session);
// The drawn fraction now, from the backdrop's layer rendered at a quarter scale; -1 when nothing
// can be measured. Writes the picture when PROBE_PNG is set.
double drawn(ClickProbe::Session& session);

// "after picking <id> on Appearance: widgets drawn 0.27 OK": drawn is more than 0.05, else GONE.
bool drawnAfter(double fraction);
std::string verdictLine(const std::string& picked, double fraction);

// Never returns before the check ends; the exit status.
int themeSwap(const std::vector<std::string>& arguments, const ClickProbe::Services& services);

} // namespace ThemeSwap

} // namespace ovra
