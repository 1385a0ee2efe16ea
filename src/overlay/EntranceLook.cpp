#include "overlay/EntranceLook.h"

#include <array>

namespace ovra {

const EntranceLook& EntranceLook::of(EntranceStyle style)
{
    using C = EntranceLook::Curve;
    // In the order of EntranceStyle: rise, bloom, drift, drop, typewriter.
    static const std::array<EntranceLook, 5> table{{
        {0.94, 0, 8, 0.05, 0.7, 0.25, C::Spring},
        {1.08, 0, 24, 0.05, 1.1, 0.1, C::Spring},
        {1.0, 36, 4, 0.1, 1.6, 0, C::EaseOut},
        {1.0, -140, 0, 0.05, 0.8, 0.45, C::Spring},
        {1.0, 0, 0, 0, 0.12, 0, C::Linear},
    }};
    return table[std::size_t(style)];
}

} // namespace ovra
