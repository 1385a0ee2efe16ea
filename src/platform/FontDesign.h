#pragma once

namespace ovra {

// The system font's four designs (each a concrete open family registered at start-up).
enum class FontDesign { Default, Rounded, Serif, Monospaced };

} // namespace ovra
