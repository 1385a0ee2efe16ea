#pragma once

#include "platform/Geometry.h"
#include "ui/views/Alignment.h"
#include "ui/views/Proposal.h"
#include "ui/views/ViewValue.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace ovra {

// A custom layout: measures and places subviews from proposals that may leave sides unset.
class LayoutSubview {
public:
    Size sizeThatFits(Proposal p) const;
    void place(Point at, Alignment anchor, Proposal p) const;
    double priority() const;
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
