/*
 * Turns a tree of laid-out view nodes into the nested elements that assistive tools read. The View
 * modifiers at the end wrap a view in an AccessibilityImpl node holding one setting, and
 * ViewHost::accessibilityTree() later walks the nodes with build(), which reads those wrappers
 * back. Plain containers add no element of their own, so their children's elements join the
 * enclosing list. Frames are in the root's coordinates, not relative to the parent element.
 */
#include "ui/views/Accessibility.h"

#include "ui/views/Parts.h"
#include "ui/views/ViewHost.h"

#include "ui/TextLayer.h"

#include <optional>

namespace ovra {

// An action whose callback is empty is passed over and the search goes on, so a later action of
// the same name can still run.
bool AccessibilityElement::perform(const std::string& action) const
{
    for (const auto& a : actions)
        if (a.name == action && a.perform) {
            a.perform();
            return true;
        }
    return false;
}

namespace {

struct AccessibilityImpl : Wrap {
    // Unset differs from empty here: a label of "" still counts as a label in build() and keeps
    // the inner texts from being read.
    std::optional<std::string> label, value;
    std::optional<AccessibilityRole> role;
    bool hidden = false;
    std::vector<AccessibilityAction> actions;

    NodeKind kind() const override { return NodeKind::Accessibility; }
};

View modify(const View& child, const std::function<void(AccessibilityImpl&)>& set)
{
    auto v = std::make_shared<AccessibilityImpl>();
    v->child = child;
    set(*v);
    return View(v);
}

// The texts inside a subtree, joined (a button's or a labelled group's name when it has no label).
void collectText(const Node& n, std::string& out)
{
    // A hidden modifier silences its whole subtree, so a hidden badge adds nothing to the name of
    // the button around it.
    if (n.kind == NodeKind::Accessibility && static_cast<const AccessibilityImpl&>(n.view.impl()).hidden)
        return;
    if (n.kind == NodeKind::Text)
        if (auto* t = n.layer ? dynamic_cast<const TextLayer*>(n.layer.get()) : nullptr) {
            // Empty texts add no separator: "Save", "" and "file" give "Save file".
            if (!out.empty() && !t->text().empty())
                out += ' ';
            out += t->text();
        }
    for (const auto& c : n.children)
        collectText(*c, out);
}

void build(Node& n, std::vector<AccessibilityElement>& out);

void moveBy(AccessibilityElement& e, double dx, double dy)
{
    // Child frames are root coordinates too, so the same offset goes to the whole subtree.
    e.frame.x += dx;
    e.frame.y += dy;
    for (auto& c : e.children)
        moveBy(c, dx, dy);
}

void buildChildren(Node& n, std::vector<AccessibilityElement>& out)
{
    for (auto& c : n.children)
        build(*c, out);
}

void build(Node& n, std::vector<AccessibilityElement>& out)
{
    if (effectHidesHits(n) && n.layer && n.layer->isHidden())
        return;
    if (n.kind == NodeKind::Accessibility) {
        // A run of accessibility modifiers is one element; the innermost of each setting wins.
        AccessibilityElement e;
        std::optional<std::string> label, value;
        std::optional<AccessibilityRole> role;
        Node* inner = &n;
        while (inner->kind == NodeKind::Accessibility) {
            auto& a = static_cast<const AccessibilityImpl&>(inner->view.impl());
            if (a.hidden)
                return;
            // The walk runs from the outermost wrapper inwards and overwrites as it goes, which is
            // how the innermost setting wins. Actions pile up instead, outer ones first.
            if (a.label) label = a.label;
            if (a.value) value = a.value;
            if (a.role) role = a.role;
            for (const auto& act : a.actions)
                e.actions.push_back(act);
            if (inner->children.empty())
                break;
            inner = inner->children[0].get();
        }
        // What lies inside names it and may add to it (a button's press).
        std::vector<AccessibilityElement> within;
        build(*inner, within);
        // A single non-group element is absorbed rather than nested. A button "Save" labelled
        // "Save file" stays one Button with its press action, and the label replaces the name
        // below. The modifiers' actions stand ahead of the absorbed ones, so perform() finds a
        // modifier's "press" first.
        if (within.size() == 1 && (!label || within[0].children.empty()) && within[0].role != AccessibilityRole::Group) {
            AccessibilityElement base = std::move(within[0]);
            within.clear();
            e.role = base.role;
            e.label = base.label;
            e.value = base.value;
            for (auto& act : base.actions)
                e.actions.push_back(std::move(act));
            e.children = std::move(base.children);
        }
        if (label) {
            e.label = *label;
            // Nothing inside made an element, as with a bare shape, so the label itself is the
            // content. A labelled stack of two texts stays a Group, though its children are
            // dropped.
            if (e.role == AccessibilityRole::Group && within.empty() && e.children.empty())
                e.role = AccessibilityRole::StaticText;
            within.clear(); // a labelled view is read as one
            e.children.clear();
        } else if (e.label.empty()) {
            collectText(*inner, e.label);
        }
        if (value) e.value = *value;
        // Automatic keeps the role derived from the content; as an inner setting it also cancels
        // an explicit role further out.
        if (role && *role != AccessibilityRole::Automatic) e.role = *role;
        for (auto& w : within)
            e.children.push_back(std::move(w));
        e.frame = n.frameInRoot();
        out.push_back(std::move(e));
        return;
    }
    AccessibilityElement e;
    e.frame = n.frameInRoot();
    switch (n.kind) {
    case NodeKind::Text:
        collectText(n, e.label);
        if (e.label.empty())
            return;
        e.role = AccessibilityRole::StaticText;
        out.push_back(std::move(e));
        return;
    case NodeKind::Image:
    case NodeKind::Symbol:
        e.role = AccessibilityRole::Image;
        out.push_back(std::move(e));
        return;
    case NodeKind::Spinner:
        e.role = AccessibilityRole::ProgressIndicator;
        out.push_back(std::move(e));
        return;
    case NodeKind::Button: {
        e.role = AccessibilityRole::Button;
        collectText(n, e.label);
        // The button's children are not built, so its texts survive just as its name. Without a
        // tap handler it gets no action.
        if (const GestureSpec* g = gesturesOf(n); g && g->tap)
            e.actions.push_back({"press", g->tap});
        out.push_back(std::move(e));
        return;
    }
    case NodeKind::TextField:
    case NodeKind::TextEditor:
    case NodeKind::SecureField:
        e.role = AccessibilityRole::TextField;
        out.push_back(std::move(e));
        return;
    default: break;
    }
    // A hosted tree is part of what the screen shows: its elements join here, in this root's
    // coordinates (the hosted root lies at the host node's origin).
    if (ViewHost* inner = isolatedHostOf(n); inner && inner->root()) {
        std::vector<AccessibilityElement> hosted;
        build(*inner->root(), hosted);
        Rect at = n.frameInRoot();
        // A hosted element at (5, 10) under a host node at (100, 40) ends up at (105, 50).
        for (auto& h : hosted) {
            moveBy(h, at.x, at.y);
            out.push_back(std::move(h));
        }
    }
    buildChildren(n, out);
}

} // namespace

std::vector<AccessibilityElement> ViewHost::accessibilityTree()
{
    update();
    std::vector<AccessibilityElement> out;
    if (root_)
        build(*root_, out);
    return out;
}

View View::accessibilityLabel(std::string label) const
{
    // Capturing by reference and moving out is sound because modify() calls the function once,
    // before it returns.
    return modify(*this, [&](AccessibilityImpl& a) { a.label = std::move(label); });
}
View View::accessibilityValue(std::string value) const
{
    return modify(*this, [&](AccessibilityImpl& a) { a.value = std::move(value); });
}
View View::accessibilityRole(AccessibilityRole role) const
{
    return modify(*this, [&](AccessibilityImpl& a) { a.role = role; });
}
View View::accessibilityHidden(bool hidden) const
{
    return modify(*this, [&](AccessibilityImpl& a) { a.hidden = hidden; });
}
View View::accessibilityAction(std::string name, std::function<void()> perform) const
{
    return modify(*this, [&](AccessibilityImpl& a) { a.actions.push_back({std::move(name), std::move(perform)}); });
}

} // namespace ovra
