#pragma once

// Looking things up in a view host's accessibility tree. What these return points into the tree, so
// the tree must outlive it: keep a reading in a variable (the temporary overloads are deleted).

#include "ui/views/Accessibility.h"

#include <string>
#include <vector>

namespace ovra::testing {

// The first element, depth first, that `matches`.
template <class Matches>
const AccessibilityElement* findFirst(const std::vector<AccessibilityElement>& tree, const Matches& matches)
{
    for (const auto& e : tree) {
        if (matches(e))
            return &e;
        if (const auto* inner = findFirst(e.children, matches))
            return inner;
    }
    return nullptr;
}

// The first element labelled exactly `label`.
inline const AccessibilityElement* findLabelled(const std::vector<AccessibilityElement>& tree, const std::string& label)
{
    return findFirst(tree, [&](const AccessibilityElement& e) { return e.label == label; });
}

// The first element whose label holds `text`.
inline const AccessibilityElement* findHolding(const std::vector<AccessibilityElement>& tree, const std::string& text)
{
    return findFirst(tree, [&](const AccessibilityElement& e) { return e.label.find(text) != std::string::npos; });
}

// Every label that isn't empty, depth first.
inline std::vector<std::string> labelsOf(const std::vector<AccessibilityElement>& tree)
{
    std::vector<std::string> labels;
    findFirst(tree, [&](const AccessibilityElement& e) {
        if (!e.label.empty())
            labels.push_back(e.label);
        return false;
    });
    return labels;
}

template <class Matches>
const AccessibilityElement* findFirst(std::vector<AccessibilityElement>&& tree, const Matches& matches) = delete;
const AccessibilityElement* findLabelled(std::vector<AccessibilityElement>&& tree, const std::string& label) = delete;
const AccessibilityElement* findHolding(std::vector<AccessibilityElement>&& tree, const std::string& text) = delete;

} // namespace ovra::testing
