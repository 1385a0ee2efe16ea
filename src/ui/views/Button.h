#pragma once

#include "ui/views/ViewValue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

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
// and decides the hit area with `contentShape`. Set for a subtree with `View::buttonStyle`. Styles
// compare by identity: copies of one style are equal, so the views kept under it stay kept while
// it is set again; a style made anew (a new lambda) builds them again.
class ButtonStyle {
public:
    using Make = std::function<View(const ButtonConfiguration&)>;
    ButtonStyle() = default;
    ButtonStyle(std::nullptr_t) {}
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, ButtonStyle> && std::is_invocable_r_v<View, F&, const ButtonConfiguration&>)
    ButtonStyle(F style) : make_(std::make_shared<const Make>(std::move(style)))
    {
    }
    // The label as it stands: no padding, background or pressed look (one style for every use).
    static ButtonStyle plain();

    View operator()(const ButtonConfiguration& c) const { return (*make_)(c); }
    explicit operator bool() const { return make_ && *make_; }
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;

private:
    std::shared_ptr<const Make> make_;
};

View Button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::Normal);
View Button(View label, std::function<void()> action, ButtonRole role = ButtonRole::Normal);

} // namespace ovra
