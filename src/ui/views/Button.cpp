/*
 * Builds buttons as gesture nodes and finds them again in a host's tree by role or by shortcut.
 * `makeButton` ties the action to taps and to the activating keys, and `ButtonImpl` makes the
 * visible child from the label, the environment's style and a pressed flag. That flag lives in the
 * node's `runtime`, where `setButtonPressed` changes it and marks the node dirty. The searches
 * pass over subtrees that are disabled or hidden from hits, and the role and shortcut searches
 * also enter isolated inner hosts.
 */
#include "ui/views/Button.h"

#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include <QtCore/qnamespace.h>

namespace ovra {

namespace {

// The button's node takes the pointer; its child is what the style in the environment makes of the
// label, drawn afresh when the button is pressed or let go.
struct ButtonImpl : GestureImpl {
    View label;
    ButtonRole role = ButtonRole::Normal;
    bool titled = false; // a title label: padded when no style draws it
    Views children(Node& n) const override
    {
        // The pointer form of `any_cast` gives null while `runtime` holds no bool, so a button
        // never pressed reads as not pressed.
        auto* pressed = std::any_cast<bool>(&n.runtime);
        ButtonConfiguration c{label, pressed && *pressed, !envOr<bool>(n, "disabled", false), role};
        auto style = envOr<ButtonStyle>(n, "buttonStyle", nullptr);
        if (style)
            return {style(c)};
        return {titled ? label.padding(EdgeInsets{6, 14, 6, 14}) : label};
    }
    HeldViews heldChildren() const override { return {}; }
};

void findRole(Node& n, ButtonRole role, Node*& found)
{
    if (effectHidesHits(n) || envOr<bool>(n, "disabled", false))
        return;
    // A later match replaces an earlier one, so the last button of the role in tree order wins.
    if (isButton(n) && static_cast<const ButtonImpl&>(n.view.impl()).role == role)
        found = &n;
    if (ViewHost* inner = isolatedHostOf(n))
        if (inner->root())
            findRole(*inner->root(), role, found);
    for (auto& c : n.children)
        findRole(*c, role, found);
}

Node* firstButton(Node& n)
{
    if (effectHidesHits(n) || envOr<bool>(n, "disabled", false))
        return nullptr;
    if (isButton(n))
        return &n;
    for (auto& c : n.children)
        if (Node* b = firstButton(*c))
            return b;
    return nullptr;
}

void findShortcut(Node& n, int key, unsigned modifiers, Node*& found)
{
    if (found || effectHidesHits(n) || envOr<bool>(n, "disabled", false))
        return;
    // The shortcut may sit on a node around the button, so the first usable button in that subtree
    // is taken. If it holds none, the search goes on.
    if (auto* g = gesturesOf(n); g && g->shortcut && g->shortcut->first == key && g->shortcut->second == modifiers)
        if ((found = firstButton(n)))
            return;
    if (ViewHost* inner = isolatedHostOf(n))
        if (inner->root())
            findShortcut(*inner->root(), key, modifiers, found);
    for (auto& c : n.children)
        findShortcut(*c, key, modifiers, found);
}

} // namespace

ButtonStyle ButtonStyle::plain()
{
    static const ButtonStyle style = [](const ButtonConfiguration& c) { return c.label; };
    return style;
}

Node* findShortcutButton(ViewHost& host, int key, unsigned modifiers)
{
    // Other modifier bits, such as the keypad's, are dropped so that they cannot spoil the exact
    // comparison.
    constexpr unsigned counted = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    Node* found = nullptr;
    if (host.root())
        findShortcut(*host.root(), key, modifiers & counted, found);
    return found;
}

bool isButton(const Node& n) { return n.kind == NodeKind::Button; }

void setButtonPressed(Node& n, bool pressed)
{
    if (!isButton(n))
        return;
    auto* was = std::any_cast<bool>(&n.runtime);
    // Repeating the same state leaves the node clean and so costs no redraw.
    if (was && *was == pressed)
        return;
    n.runtime = pressed;
    n.host.markDirty(n);
}

Node* findRoleButton(ViewHost& host, ButtonRole role)
{
    Node* found = nullptr;
    if (host.root())
        findRole(*host.root(), role, found);
    return found;
}

namespace {

View makeButton(View label, std::function<void()> action, ButtonRole role, bool titled)
{
    auto s = std::make_shared<GestureSpec>();
    s->tap = [action = std::move(action)] {
        // An empty `std::function` would throw when called, so a button without an action does
        // nothing.
        if (action)
            action();
    };
    s->focusable = true;
    // Keys run a copy of the tap handler, so both ways share the check for an empty action. Other
    // keys answer false.
    s->key = [a = s->tap](const KeyPress& k) {
        if (k.key == Qt::Key_Space || k.key == Qt::Key_Return || k.key == Qt::Key_Enter) {
            a();
            return true;
        }
        return false;
    };
    auto v = std::make_shared<ButtonImpl>();
    v->spec = std::move(s);
    v->kindName = NodeKind::Button;
    v->label = std::move(label);
    v->role = role;
    v->titled = titled;
    return View(v);
}

} // namespace

View Button(std::string title, std::function<void()> action, ButtonRole role)
{
    return makeButton(Text(std::move(title)), std::move(action), role, true);
}

View Button(View label, std::function<void()> action, ButtonRole role)
{
    return makeButton(std::move(label), std::move(action), role, false);
}

} // namespace ovra
