#pragma once

namespace ovra {

// Where a line of text, a column's children or a card's contents sit across: one enum for text
// alignment, stacks and frames, and the theme record's stored "leading", "center", "trailing".
enum class HAlign { Leading, Center, Trailing };

} // namespace ovra
