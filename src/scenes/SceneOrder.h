#pragma once

#include <cstddef>
#include <vector>

namespace ovra {

struct Prop;

// The order a scene is drawn in, bottom to top: still pictures, moving pictures, then every other
// prop on the canvas; within each group by depth, equal depths in scene order. Hit testing walks
// it backwards, so a click lands on what is drawn on top.
namespace SceneOrder {

// A picture that cannot move between ticks: no behaviours, no flip-book frames, no spring reaction.
bool isStillPicture(const Prop& prop);
bool isMovingPicture(const Prop& prop);

enum class Group { StillPictures, MovingPictures, Canvas };
Group groupOf(const Prop& prop);

// Indices into `props`, bottom to top.
std::vector<std::size_t> drawing(const std::vector<Prop>& props);
// The props of one group, bottom to top.
std::vector<std::size_t> drawing(const std::vector<Prop>& props, Group group);

} // namespace SceneOrder

} // namespace ovra
