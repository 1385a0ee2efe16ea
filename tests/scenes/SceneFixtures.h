#pragma once

#include "platform/MainLoop.h"
#include "themes/Scene.h"

#include <chrono>
#include <string>

namespace ovra::testing {

// A time given as seconds since 2001-01-01 UTC, the scenes' time base.
inline SystemTime at(double referenceSeconds)
{
    return SystemTime{} + std::chrono::duration_cast<SystemTime::duration>(Seconds(978307200 + referenceSeconds));
}

// An instant whose reference seconds are a multiple of 60 (and so of 30), for periodic motion.
inline constexpr double t0 = 800'000'040;

inline Prop circle(std::string id, double x, double y, double size = 40, double depth = 0.5)
{
    Prop p;
    p.id = std::move(id);
    p.kind = PropKind::Circle;
    p.look.size = size;
    p.at.x = x;
    p.at.y = y;
    p.at.depth = depth;
    return p;
}

inline PropBehaviour behaviour(PropBehaviour::Kind kind, double amount = 1, double speed = 1)
{
    PropBehaviour b;
    b.type = kind;
    b.amount = amount;
    b.speed = speed;
    return b;
}

inline PropReaction reaction(PropReaction::Trigger on, PropReaction::Action action)
{
    PropReaction r;
    r.on = on;
    r.action = action;
    return r;
}

inline Scene sceneOf(std::vector<Prop> props)
{
    Scene s;
    s.props = std::move(props);
    return s;
}

} // namespace ovra::testing
