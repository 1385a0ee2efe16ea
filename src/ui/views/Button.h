#pragma once

#include "ui/views/ViewValue.h"

#include <functional>
#include <string>

namespace ovra {

// What a button is for. Return presses an enabled `Default` button and Escape a `Cancel` one when
// the focused view doesn't take the key; a `Destructive` button is one a style may draw in red.
enum class ButtonRole { Normal, Default, Cancel, Destructive };

// What a button style draws from.
struct ButtonConfiguration {
    View label;
    bool pressed = false; // the pointer went down on the button and is still over it
    bool enabled = true;
    ButtonRole role = ButtonRole::Normal;
};

// Turns a button's configuration into its look. The body may keep state (hover) in a `Component`,
// and decides the hit area with `contentShape`. Set for a subtree with `View::buttonStyle`.
struct ButtonStyle : std::function<View(const ButtonConfiguration&)> {
    using std::function<View(const ButtonConfiguration&)>::function;
    ButtonStyle(std::function<View(const ButtonConfiguration&)> style) : function(std::move(style)) {}
    // The label as it stands: no padding, background or pressed look.
    static ButtonStyle plain();
};

View Button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::Normal);
View Button(View label, std::function<void()> action, ButtonRole role = ButtonRole::Normal);

} // namespace ovra
