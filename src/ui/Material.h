#pragma once

#include "platform/Color.h"

namespace ovra {

// A backdrop material: what lies beneath in the same window, blurred, saturated and washed with a
// tint. The named materials run from nearly clear (ultra-thin) to nearly opaque (thick).
struct Material {
    double blurRadius = 30; // points
    double saturation = 1.8; // 1 keeps the colours
    Color tint = Color::white(1, 0.08); // laid over the blurred backdrop

    friend bool operator==(const Material&, const Material&) = default;

    static Material ultraThin() { return {30, 1.8, Color::white(0.6, 0.12)}; }
    static Material thin() { return {30, 1.8, Color::white(0.55, 0.3)}; }
    static Material regular() { return {30, 1.8, Color::white(0.5, 0.5)}; }
    static Material thick() { return {30, 1.8, Color::white(0.45, 0.7)}; }
    // The frosted surfaces of menus, pop-overs and heads-up windows.
    static Material menu() { return {24, 1.6, Color::white(0.92, 0.6)}; }
    static Material popover() { return {24, 1.6, Color::white(0.95, 0.45)}; }
    static Material hudWindow() { return {30, 1.4, Color::white(0.12, 0.55)}; }
    static Material fullScreenUI() { return {40, 1.6, Color::white(0.1, 0.35)}; }
};

} // namespace ovra
