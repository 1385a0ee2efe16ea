/*
 * Pairs a horizontal and a vertical placement in one value, with a named shorthand for each
 * corner, edge and the centre.
 */
#pragma once

#include "platform/HAlign.h"

namespace ovra {

// No shorthand in `Alignment` gives `FirstBaseline`, so it has to be set through `vertical`.
enum class VAlign { Top, Center, Bottom, FirstBaseline };

// Where a child sits in the space its parent gives it.
struct Alignment {
    HAlign horizontal = HAlign::Center;
    VAlign vertical = VAlign::Center;
    // The empty braces take the members' defaults, so changing those changes this too.
    static Alignment center() { return {}; }
    static Alignment topLeading() { return {HAlign::Leading, VAlign::Top}; }
    static Alignment top() { return {HAlign::Center, VAlign::Top}; }
    static Alignment topTrailing() { return {HAlign::Trailing, VAlign::Top}; }
    static Alignment leading() { return {HAlign::Leading, VAlign::Center}; }
    static Alignment trailing() { return {HAlign::Trailing, VAlign::Center}; }
    static Alignment bottomLeading() { return {HAlign::Leading, VAlign::Bottom}; }
    static Alignment bottom() { return {HAlign::Center, VAlign::Bottom}; }
    static Alignment bottomTrailing() { return {HAlign::Trailing, VAlign::Bottom}; }
};

} // namespace ovra
