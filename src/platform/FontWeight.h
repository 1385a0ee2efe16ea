#pragma once

namespace ovra {

// Font weights on the usual 100…900 scale.
enum class FontWeight { UltraLight = 100, Thin = 200, Light = 300, Regular = 400, Medium = 500,
                        Semibold = 600, Bold = 700, Heavy = 800, Black = 900 };

} // namespace ovra
