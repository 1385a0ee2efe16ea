/*
 * Turns nodes into NodeInfo records, for a whole tree or for the one node under a point. Both
 * routes fill the record through describe. A walk passes depth and parent kind down as it
 * recurses; a hit reads them from the node found.
 */
#include "ui/views/Node.h"
#include "ui/views/Parts.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ViewHost.h"

#include <any>

namespace ovra {

namespace {

ViewHost::NodeInfo describe(const Node& node, int depth, const char* parentKind)
{
    ViewHost::NodeInfo info;
    info.kind = nodeKindName(node.kind);
    info.frame = node.frameInRoot();
    info.depth = depth;
    info.parentKind = parentKind;
    info.hostRoot = node.parent == nullptr;
    info.layer = node.layer;
    // The pointer form of any_cast gives null for an empty runtime or another type, and the scroll
    // fields then stay unset.
    if (node.kind == NodeKind::Scroll)
        if (auto* controller = std::any_cast<std::shared_ptr<ScrollController>>(&node.runtime)) {
            info.scroll = *controller;
            info.contentSize = (*controller)->contentSize();
        }
    if (ViewHost* inner = isolatedHostOf(node))
        info.hosted = inner->layer();
    return info;
}

// From a node at depth 2, the hosted tree comes next, its root at 3, then the node's own children,
// also at 3. The callback runs while children are being iterated, so it must not cause a rebuild,
// which moves that vector out.
void visitNode(const Node& node, int depth, const char* parentKind, ViewHost::Walk scope,
               const std::function<void(const ViewHost::NodeInfo&)>& visit)
{
    ViewHost::NodeInfo info = describe(node, depth, parentKind);
    visit(info);
    if (scope == ViewHost::Walk::IntoHostedTrees)
        if (ViewHost* inner = isolatedHostOf(node); inner && inner->root())
            visitNode(*inner->root(), depth + 1, info.kind, scope, visit);
    for (const auto& child : node.children)
        if (child)
            visitNode(*child, depth + 1, info.kind, scope, visit);
}

// The kind of the node a hosted tree's root hangs from, when the tree is hosted.
const char* enclosingKind(const Node& node)
{
    if (node.parent)
        return nodeKindName(node.parent->kind);
    if (const Node* outer = node.host.enclosingNode())
        return nodeKindName(outer->kind);
    return nullptr;
}

} // namespace

void ViewHost::walk(const std::function<void(const NodeInfo&)>& visit, Walk scope) const
{
    if (root_)
        visitNode(*root_, 0, nullptr, scope, visit);
}

std::optional<ViewHost::NodeInfo> ViewHost::hitInfo(Point p)
{
    Node* node = hitTest(p);
    if (!node)
        return std::nullopt;
    // A hosted root hit here reports the outer node's kind, where a walk started at it reports
    // null.
    return describe(*node, node->depth, enclosingKind(*node));
}

} // namespace ovra
