#include "ui/views/ViewHost.h"

#include "ui/views/Parts.h"

#include <algorithm>

namespace ovra {

bool ViewHost::DeeperFirst::operator()(const Node* a, const Node* b) const
{
    return a->depth != b->depth ? a->depth > b->depth : a < b;
}

namespace {

// Layouts that read more of a child than its answers: a grid its rows' cells and settings, a
// custom layout its subviews' layout values.
bool readsPastAnswers(const Node& n)
{
    return n.kind == NodeKind::Grid || n.kind == NodeKind::GridRow || n.kind == NodeKind::CustomLayout;
}

// Whether the guides a node gave are still what it gives: the custom ones at the same sizes, and
// none where there was none.
bool guidesHold(const Node& n, const std::vector<std::tuple<int, Size, double>>& given, std::uint8_t axes)
{
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axes & (1 << axis)))
            continue;
        bool custom = std::any_of(given.begin(), given.end(), [&](const auto& g) { return std::get<0>(g) == axis; });
        if (!custom && n.view.impl().alignmentGuide(n, axis, n.frame.size()) >= 0)
            return false;
    }
    for (auto& [axis, at, g] : given)
        if (n.view.impl().alignmentGuide(n, axis, at) != g)
            return false;
    return true;
}

// Kinds whose sizes follow from their children's answers and the proposal alone.
bool sizedByChildrenAlone(NodeKind kind)
{
    switch (kind) {
    case NodeKind::Empty: case NodeKind::Id: case NodeKind::ZStack: case NodeKind::Group: case NodeKind::Component:
    case NodeKind::Reaction: case NodeKind::Preference: case NodeKind::PreferenceReader: case NodeKind::Animation:
    case NodeKind::Transition: case NodeKind::Gesture: case NodeKind::Button: case NodeKind::ScrollContent:
    case NodeKind::Accessibility: case NodeKind::Focus: case NodeKind::CoordinateSpace: case NodeKind::Environment:
    case NodeKind::Effect: case NodeKind::Overlay: case NodeKind::Background: case NodeKind::LayoutPriority:
    case NodeKind::AlignmentGuide: case NodeKind::MatchedGeometry: case NodeKind::LayoutValue: case NodeKind::GridCell:
    case NodeKind::Timeline: case NodeKind::Shape: case NodeKind::Canvas: case NodeKind::Material: case NodeKind::Memo:
        return true;
    default:
        return false;
    }
}

// Kinds that place their children from their sizes alone, whatever their view's parameters.
bool placedByChildrenAlone(NodeKind kind)
{
    return sizedByChildrenAlone(kind) && kind != NodeKind::ZStack && kind != NodeKind::Overlay &&
           kind != NodeKind::Background;
}

// Whether a rebuilt node's sizes (and where it puts its children) are what they were without
// measuring it again: its children answer as before and it measures and places as the view it
// replaced did.
struct Follows {
    bool sizes = false, places = false;
};
Follows follows(Node& n)
{
    if (n.staleWhy & (Node::StaleContent | Node::StaleChildren))
        return {};
    if (!(n.staleWhy & Node::StaleRebuilt) || (sizedByChildrenAlone(n.kind) && (n.children.empty() || placedByChildrenAlone(n.kind))))
        return {true, true};
    static const EnvironmentMap none;
    bool alike = n.measuredView && n.view.impl().measuresLike(*n.measuredView, n.measuredEnvironment ? *n.measuredEnvironment : none, n);
    return {alike || sizedByChildrenAlone(n.kind), alike};
}

// Asks a node again what it answered before its change; true when every answer still holds.
bool answersHold(Node& n, bool follow)
{
    Node::Checks was = std::move(n.checks);
    n.checks = {};
    n.staleWhy = 0;
    n.measuredView.reset();
    n.measuredEnvironment.reset();
    std::optional<Node::Traits> before = n.traits;
    if (readsTraits(n))
        n.traits = n.traitsNow();
    if (std::exchange(n.answersDropped, false) || (before && n.traits && !(*before == *n.traits)))
        return false;
    // One that measures as its only child and answered heights by width alone may read them now
    // that what is below it does: what its parent made of those answers no longer holds.
    if (n.heightIgnored && readsProposedHeight(n)) {
        n.heightIgnored = false;
        return false;
    }
    if (follow && n.cache.empty()) {
        n.cache.swap(was.sizes);
    } else if (follow) {
        for (auto& e : was.sizes)
            if (std::none_of(n.cache.begin(), n.cache.end(), [&](const auto& c) { return sameProposal(c.first, e.first); }))
                n.cache.push_back(e);
    } else {
        for (auto& [p, s] : was.sizes)
            if (!(n.sizeFor(p) == s))
                return false;
    }
    for (auto& [at, b] : was.baselines)
        if (n.baselineFor(at) != b)
            return false;
    return guidesHold(n, was.guides, was.guideAxes);
}

enum class Answers {
    Changed,
    Held, // measured again, with the same answers
    Followed, // the same without measuring: the view measures and places as the one before did
};

// Asks a node again what it answered before its change.
Answers checkedAnswers(Node& n)
{
    Follows f = follows(n);
    bool held = answersHold(n, f.sizes);
    return !held ? Answers::Changed : f.places ? Answers::Followed : Answers::Held;
}

} // namespace

void ViewHost::settleLayout()
{
    // Deepest first, so a node is asked again once everything below it answers anew. A node whose
    // answers hold keeps its ancestors' sizes: they are only placed again, down to it. One whose
    // answers changed has its parent asked in turn.
    if (stale_.empty())
        return;
    ++layoutPass_;
    while (!stale_.empty()) {
        Node& n = **stale_.begin();
        stale_.erase(stale_.begin());
        n.layoutStale = false;
        Answers answers = checkedAnswers(n);
        // Placed as before when it measures and places as before and nothing below it moves.
        n.laidOut = n.placedBefore && answers == Answers::Followed &&
                    std::all_of(n.children.begin(), n.children.end(), [](const auto& c) { return c->laidOut; });
        Node* p = n.parent;
        if (!n.laidOut)
            for (Node* y = p; y && y->laidOut; y = y->parent)
                y->laidOut = false;
        if (!p)
            continue;
        if (answers == Answers::Changed || readsPastAnswers(*p)) {
            p->checkAnswers(Node::StaleChildren);
            continue;
        }
        for (Node* y = p; y && y->walkedPass != layoutPass_; y = y->parent) {
            y->walkedPass = layoutPass_;
            if (y->layoutStale)
                break; // asked at its depth
            // Baselines and guides are read through the subtree, and priorities through the
            // modifiers: an ancestor that gave them is asked again.
            if (!y->baselines.empty() || (y->traits && readsTraits(*y) && !(*y->traits == y->traitsNow()))) {
                y->checkAnswers(0);
                break;
            }
            if (y->guideAxes && y->parent && !guidesHold(*y, y->guides, y->guideAxes)) {
                y->guides.clear();
                y->parent->checkAnswers(Node::StaleChildren);
                break;
            }
            if (y->parent && readsPastAnswers(*y->parent)) {
                y->parent->checkAnswers(Node::StaleChildren);
                break;
            }
        }
    }
}

void ViewHost::layoutRoot()
{
    // The root takes the size it wants within the window, centred.
    Size s = root_->sizeFor(Proposal(size_));
    root_->place(alignIn(s, size_, {}));
}

} // namespace ovra
