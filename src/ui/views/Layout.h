#pragma once

#include "platform/Geometry.h"
#include "ui/views/Alignment.h"
#include "ui/views/Proposal.h"
#include "ui/views/ViewValue.h"

#include <any>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

// A value a subview carries for the layout around it (`View::layoutValue`), with a default.
template <class T>
struct LayoutValueKey {
    std::string name;
    T defaultValue;
};

// A custom layout: measures and places subviews from proposals that may leave sides unset.
class LayoutSubview {
public:
    Size sizeThatFits(Proposal p) const;
    void place(Point at, Alignment anchor, Proposal p) const;
    double priority() const;
    // The subview's first text baseline from its top at a size (its height when it has no text).
    double firstBaseline(Size size) const;
    // What the subview set with `layoutValue(key, …)` (through its modifiers), else the default.
    template <class T>
    T operator[](const LayoutValueKey<T>& key) const
    {
        const std::any* v = layoutValue(key.name);
        return v && v->has_value() ? std::any_cast<T>(*v) : key.defaultValue;
    }
    const std::any* layoutValue(const std::string& name) const;
    Node* node_ = nullptr;
    std::vector<Rect>* placements_ = nullptr;
    size_t index_ = 0;
};
class Layout {
public:
    virtual ~Layout() = default;
    virtual Size sizeThatFits(Proposal proposal, const std::vector<LayoutSubview>& subviews) = 0;
    virtual void placeSubviews(Rect bounds, Proposal proposal, const std::vector<LayoutSubview>& subviews) = 0;
};
View CustomLayout(std::shared_ptr<Layout> layout, Views children);

} // namespace ovra
