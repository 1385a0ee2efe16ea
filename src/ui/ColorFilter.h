#pragma once

class QImage;

namespace ovra {

// Brightness and saturation on premultiplied ARGB pixels, in place. Brightness adds to each
// component of the straight colour (so a half-covered pixel brightens as much as a solid one);
// saturation mixes each pixel with its grey (Rec. 709 luminance): 0 grey, 1 unchanged, >1 vivid.
void adjustColors(QImage& premultiplied, double brightness, double saturation);

} // namespace ovra
