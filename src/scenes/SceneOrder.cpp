/*
 * Sorts a scene's props into three groups by their kind and by whether they can move, and gives
 * each group's indices by rising depth. The full order joins the groups, so the group outranks
 * depth: a still picture at depth 9 lies beneath a canvas prop at depth 1.
 */
#include "scenes/SceneOrder.h"

#include "themes/Scene.h"

#include <algorithm>
#include <numeric>

namespace ovra::SceneOrder {

bool isStillPicture(const Prop& prop)
{
    if (prop.kind != PropKind::Image || !prop.behaviours.empty() || prop.look.frames)
        return false;
    return std::none_of(prop.reactions.begin(), prop.reactions.end(),
                        [](const PropReaction& r) { return r.action == PropReaction::Action::Spring; });
}

bool isMovingPicture(const Prop& prop) { return prop.kind == PropKind::Image && !isStillPicture(prop); }

Group groupOf(const Prop& prop)
{
    if (prop.kind != PropKind::Image)
        return Group::Canvas;
    return isStillPicture(prop) ? Group::StillPictures : Group::MovingPictures;
}

std::vector<std::size_t> drawing(const std::vector<Prop>& props, Group group)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < props.size(); ++i)
        if (groupOf(props[i]) == group)
            order.push_back(i);
    // The indices start out in scene order and the sort is stable, so depths 2, 1, 2 give 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return props[a].at.depth < props[b].at.depth; });
    return order;
}

std::vector<std::size_t> drawing(const std::vector<Prop>& props)
{
    std::vector<std::size_t> order;
    for (Group group : {Group::StillPictures, Group::MovingPictures, Group::Canvas}) {
        auto part = drawing(props, group);
        order.insert(order.end(), part.begin(), part.end());
    }
    return order;
}

} // namespace ovra::SceneOrder
