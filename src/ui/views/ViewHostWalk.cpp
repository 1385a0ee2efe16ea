#include "ui/views/Node.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ViewHost.h"

#include <any>

namespace ovra {

namespace {

void visitNode(const Node& node, int depth, const std::function<void(const ViewHost::NodeInfo&)>& visit)
{
    ViewHost::NodeInfo info;
    info.kind = nodeKindName(node.kind);
    info.frame = node.frameInRoot();
    info.depth = depth;
    if (node.kind == NodeKind::Scroll)
        if (auto* controller = std::any_cast<std::shared_ptr<ScrollController>>(&node.runtime)) {
            info.scroll = *controller;
            info.contentSize = (*controller)->contentSize();
        }
    visit(info);
    for (const auto& child : node.children)
        if (child)
            visitNode(*child, depth + 1, visit);
}

} // namespace

void ViewHost::walk(const std::function<void(const NodeInfo&)>& visit) const
{
    if (root_)
        visitNode(*root_, 0, visit);
}

} // namespace ovra
