/*
 * Works out where the props of a scene are and how they look at a given moment. Two kinds of
 * motion add up: step() integrates the offsets and velocities kept in states, while position(),
 * scale(), opacity(), rotation() and breath() compute periodic motion from the absolute time and
 * change nothing. basePoint() is the common origin for both. step() also fires the reactions that
 * depend on time; apply() writes their effect into states or passes it to the playSound, runScript
 * and scriptEvent hooks. y grows downwards.
 */
#include "scenes/SceneSimulation.h"

#include "platform/Log.h"
#include "platform/OvraClock.h"
#include "platform/Text.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ovra {

namespace {

using Kind = PropBehaviour::Kind;
using Action = PropReaction::Action;
using Trigger = PropReaction::Trigger;

constexpr double referenceEpoch = 978307200;  // 2001-01-01 00:00:00 UTC in Unix seconds
// A longer gap between steps counts as 1/15 s, so a prop doesn't leap after a pause. The drag
// factor in integrate() relies on it too: 1 - 0.6 * dt stays at 0.96 or more.
constexpr double maxStep = 1.0 / 15;
constexpr double bounce = 0.55;
constexpr double floorRestSpeed = 40;
constexpr double cardMargin = 24;
constexpr double defaultIdleSeconds = 10;
constexpr double pi = std::numbers::pi;

double referenceSeconds(SystemTime t) { return Seconds(t.time_since_epoch()).count() - referenceEpoch; }
double secondsBetween(SystemTime from, SystemTime to) { return Seconds(to - from).count(); }
double fraction(double x) { return x - std::floor(x); }

Rect grown(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

// The order matches the distances in nearestEdge(), which casts an index to Edge.
enum class Edge { Left, Right, Top, Bottom };

// The nearest edge of the rectangle to a point inside it; ties go left, right, top, bottom.
Edge nearestEdge(const Rect& r, Point p)
{
    double distances[] = {p.x - r.minX(), r.maxX() - p.x, p.y - r.minY(), r.maxY() - p.y};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (distances[i] < distances[best])
            best = i;
    return static_cast<Edge>(best);
}

bool hasBehaviour(const Prop& prop, Kind kind)
{
    return std::any_of(prop.behaviours.begin(), prop.behaviours.end(), [&](const PropBehaviour& b) { return b.type == kind; });
}

bool pinnedToPicture(const Prop& prop) { return prop.at.pin && *prop.at.pin == "picture"; }

double defaultRandom()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0, 1)(engine);
}

} // namespace

// Gives an id a stable number that shifts the phase of its motion, so that props with the same
// behaviour don't move in step. It is a base-31 hash over code points, kept to 31 bits so it is
// never negative: "a" gives 7 * 31 + 97 = 314. Changing it moves the props of existing scenes.
int SceneSimulation::seed(std::string_view id)
{
    std::uint32_t h = 7;
    std::int32_t i = 0, length = static_cast<std::int32_t>(id.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(id.data(), i, length, c);
        if (c < 0)
            c = 0xFFFD;
        h = (h * 31 + static_cast<std::uint32_t>(c)) & 0x7FFFFFFF;
    }
    return static_cast<int>(h);
}

SceneSimulation::SceneSimulation(Scene s, std::optional<SystemTime> now)
    : scene(std::move(s)), lastInput(now ? *now : OvraClock::now())
{
    for (const Prop& p : scene.props) {
        State state;
        state.visible = !p.hidden;
        states[p.id] = state;
    }
    playSound = [](const std::string& name) { Log("scenes").info("A scene asked for the sound '{}'.", name); };
    runScript = [](const std::string&, const std::string&) {};
    random = defaultRandom;
}

SceneSimulation& SceneSimulation::fitted(const OverlayTheme& theme)
{
    parallax = theme.parallax;
    pictureAspect = ovra::pictureAspect(theme);
    shaderDefaults = theme.customEffect ? theme.customEffect->params : std::nullopt;
    return *this;
}

SceneSimulation::State SceneSimulation::stateOf(const std::string& id) const
{
    auto it = states.find(id);
    return it != states.end() ? it->second : State{};
}

const Prop* SceneSimulation::prop(std::string_view id) const
{
    for (const Prop& p : scene.props)
        if (p.id == id)
            return &p;
    return nullptr;
}

void SceneSimulation::step(SystemTime now)
{
    double dt = lastStep ? secondsBetween(*lastStep, now) : 0;
    dt = std::clamp(dt, 0.0, maxStep);
    lastStep = now;

    if (parallax) {
        Easer::Point target;
        if (cursor)
            target = {cursor->x / std::max(size.width, 1.0) - 0.5, cursor->y / std::max(size.height, 1.0) - 0.5};
        auto shift = parallaxEaser.step(target, now);
        parallaxShift = {shift.x, shift.y};
    }

    for (const Prop& p : scene.props) {
        auto it = states.find(p.id);
        if (it == states.end() || it->second.dragging)
            continue;
        integrate(p, it->second, dt);
    }

    // Comes after the integration, so a launch fired here first moves the prop in the next step.
    fireTimed(now);
}

// Behaviours run in list order on the same offset, so each starts from what the one before left.
// The offset is relative to basePoint(), so physics turns it into a view position to test for hits
// and back again afterwards.
void SceneSimulation::integrate(const Prop& p, State& state, double dt)
{
    Point base = basePoint(p);
    Vector& o = state.offset;
    Vector& w = state.velocity;
    for (const PropBehaviour& b : p.behaviours) {
        double a = b.amount, v = b.speed;
        switch (b.type) {
        case Kind::Physics: {
            w.dx *= 1 - 0.6 * dt;
            w.dy += 1400 * a * dt;
            o.dx += w.dx * dt;
            o.dy += w.dy * dt;
            double r = radius(p);
            double x = base.x + o.dx, y = base.y + o.dy;
            // abs() sets the direction away from the surface whatever the sign was, so a prop that
            // still overlaps on the next step isn't sent back in.
            if (y + r > size.height) {
                w.dy = -std::abs(w.dy) * bounce;
                y = size.height - r;
                // Ends the small bounces: with amount 1 at 60 steps a second, gravity adds about
                // 23 per step, which bounces as 13 and becomes 0. The test is on the speed after
                // the bounce, so a hit slower than about 73 comes to rest.
                if (std::abs(w.dy) < floorRestSpeed)
                    w.dy = 0;
            }
            if (y < r) {
                w.dy = std::abs(w.dy) * bounce;
                y = r;
            }
            if (x < r) {
                w.dx = std::abs(w.dx) * bounce;
                x = r;
            }
            if (x + r > size.width) {
                w.dx = -std::abs(w.dx) * bounce;
                x = size.width - r;
            }
            if (cardRect) {
                // Growing the card by the radius lets a test of the centre point stand for the
                // whole prop.
                Rect card = grown(*cardRect, r);
                if (!card.isEmpty() && card.contains({x, y})) {
                    switch (nearestEdge(card, {x, y})) {
                    case Edge::Left: x = card.minX(); w.dx = -std::abs(w.dx) * bounce; break;
                    case Edge::Right: x = card.maxX(); w.dx = std::abs(w.dx) * bounce; break;
                    case Edge::Top: y = card.minY(); w.dy = -std::abs(w.dy) * bounce; break;
                    case Edge::Bottom: y = card.maxY(); w.dy = std::abs(w.dy) * bounce; break;
                    }
                }
            }
            o = {x - base.x, y - base.y};
            break;
        }
        case Kind::FollowCursor: {
            if (!cursor)
                break;
            double f = 0.6 * a;
            // The exponential makes the approach independent of the step length: at speed 1, two
            // steps of 1/60 s cover the same share of the way to a still target, about 9.5%, as
            // one of 1/30 s.
            double k = 1 - std::exp(-3 * dt * std::max(v, 0.2));
            Vector toCursor{cursor->x - base.x, cursor->y - base.y};
            // The prop goes 0.6 * amount of the way to the cursor, at most all of it: amount 1
            // stops at 60%, amount 2 at the cursor.
            Vector target = f < 1 ? Vector{toCursor.dx * f, toCursor.dy * f} : toCursor;
            o.dx += (target.dx - o.dx) * k;
            o.dy += (target.dy - o.dy) * k;
            break;
        }
        case Kind::FleeCursor: {
            Vector push;
            if (cursor) {
                Vector d{base.x + o.dx - cursor->x, base.y + o.dy - cursor->y};
                double length = std::hypot(d.dx, d.dy);
                // The push grows as the cursor gets closer: with amount 1 and 70 between them it
                // is (170 - 70) * 6 = 600, while the term -2 * offset below pulls the prop home.
                // Without a cursor only that pull is left.
                double reach = 170 * a;
                // Below a length of 1 the direction isn't normalised, which avoids dividing by
                // zero.
                if (length >= 1) {
                    if (length < reach)
                        push = {d.dx / length * (reach - length) * 6, d.dy / length * (reach - length) * 6};
                } else if (reach > 1) {
                    push = {d.dx * (reach - 1) * 6, d.dy * (reach - 1) * 6};
                }
            }
            o.dx += (push.dx - 2 * o.dx) * dt * v;
            o.dy += (push.dy - 2 * o.dy) * dt * v;
            break;
        }
        default:
            break;
        }
    }
}

Point SceneSimulation::basePoint(const Prop& p) const
{
    double W = size.width, H = size.height;
    Point point{p.at.x * W, p.at.y * H};
    // A pinned prop is placed on the picture, scaled to cover the view and centred, so it stays on
    // the same spot of the picture when the view changes shape. With a 1600 by 1000 view and
    // aspect 2 the picture is 2000 by 1000, so at.x 0 lies at -200 and 0.5 at 800.
    if (pinnedToPicture(p) && pictureAspect && *pictureAspect > 0 && W > 0 && H > 0) {
        double A = *pictureAspect;
        double PW = std::max(W, H * A), PH = PW / A;
        point = {p.at.x * PW + (W - PW) / 2, p.at.y * PH + (H - PH) / 2};
    }
    if (p.kind != PropKind::Particles && cardRect) {
        Rect card = grown(*cardRect, cardMargin);
        if (!card.isEmpty() && card.contains(point)) {
            switch (nearestEdge(card, point)) {
            case Edge::Left: point.x = card.minX(); break;
            case Edge::Right: point.x = card.maxX(); break;
            case Edge::Top: point.y = card.minY(); break;
            case Edge::Bottom: point.y = card.maxY(); break;
            }
        }
    }
    return point;
}

// Adds origin, periodic motion, integrated offset and parallax. The collisions in integrate() see
// only the origin and the offset, so a floating prop can pass a wall by the reach of its float.
Point SceneSimulation::position(const Prop& p, SystemTime time) const
{
    double t = referenceSeconds(time);
    double s = seed(p.id);
    Point point = basePoint(p);
    for (const PropBehaviour& b : p.behaviours) {
        double a = b.amount, v = b.speed;
        switch (b.type) {
        case Kind::Float:
            point.y += 10 * a * std::sin(1.1 * t * v + std::fmod(s, 997));
            break;
        case Kind::Orbit: {
            double theta = 0.8 * t * v + std::fmod(s, 997);
            point.x += 40 * a * std::cos(theta);
            point.y += 40 * a * std::sin(theta);
            break;
        }
        case Kind::Wander: {
            double g = std::fmod(s, 997);
            point.x += 50 * a * (std::sin(0.21 * t * v + g) + 0.5 * std::sin(1.3 * g + 0.53 * t * v));
            point.y += 30 * a * (std::cos(0.7 * g + 0.17 * t * v) + 0.5 * std::sin(0.41 * t * v + g));
            break;
        }
        case Kind::OrbitPath: {
            double E = pinnedToPicture(p) ? stageScale(p) : 1;
            double period = b.period.value_or(30);
            // phase is in turns, not radians: 0.25 starts a quarter of the way round. Without ry
            // the path is a circle.
            double theta = 2 * pi * (t / period + b.phase.value_or(0));
            double rx = b.rx.value_or(200);
            double ry = b.ry.value_or(rx);
            double rho = b.rotation.value_or(0) * pi / 180;
            double u = rx * E * std::cos(theta), w = ry * E * std::sin(theta);
            point.x += u * std::cos(rho) - w * std::sin(rho);
            point.y += u * std::sin(rho) + w * std::cos(rho);
            break;
        }
        default:
            break;
        }
    }
    State state = stateOf(p.id);
    point.x += state.offset.dx;
    point.y += state.offset.dy;
    if (parallax) {
        // The minus moves props against the cursor: with the cursor at the right edge, a prop of
        // depth 1 settles 15 to the left.
        point.x += -30 * parallaxShift.x * p.at.depth;
        point.y += -20 * parallaxShift.y * p.at.depth;
    }
    return point;
}

double SceneSimulation::stageScale(const Prop& p) const
{
    // This is the same width as PW in basePoint(), so sizes follow the picture that positions are
    // pinned to: 2000 gives 2000 / 1440, about 1.39.
    if (pinnedToPicture(p) && pictureAspect && *pictureAspect > 0 && size.height > 0)
        return std::max(size.width, *pictureAspect * size.height) / 1440;
    return 1;
}

double SceneSimulation::scale(const Prop& p, SystemTime time, double urgency) const
{
    double t = referenceSeconds(time);
    double k = stageScale(p);
    for (const PropBehaviour& b : p.behaviours) {
        if (b.type == Kind::Urgency)
            k *= 1 + 0.25 * b.amount * urgency;
        else if (b.type == Kind::Pulse)
            k *= 1 + 0.08 * b.amount * std::sin(2 * t * b.speed);
    }
    State state = stateOf(p.id);
    if (state.springAt) {
        double e = secondsBetween(*state.springAt, time);
        // One damped swing: about 1.14 times the size at 0.225 s and 0.98 at 0.675 s. The sine is
        // back at 0 at 0.9 s, so the end doesn't jump.
        if (e >= 0 && e < 0.9)
            k *= 1 + 0.35 * std::sin(pi * e / 0.45) * std::exp(-4 * e);
    }
    return k;
}

double SceneSimulation::opacity(const Prop& p, SystemTime time) const
{
    double t = referenceSeconds(time);
    double s = seed(p.id);
    double value = activeLook(p).opacity;
    for (const PropBehaviour& b : p.behaviours) {
        if (b.type != Kind::Blink)
            continue;
        // At speed 1 a cycle lasts 4 s and the prop is dim for 0.04 of it, 0.16 s. Capping amount
        // at 1 leaves at least a fifth of the opacity.
        double cycle = 0.25 * t * b.speed + std::fmod(s, 53) / 53;
        if (fraction(cycle) < 0.04)
            value *= 1 - 0.8 * std::min(b.amount, 1.0);
    }
    return value;
}

double SceneSimulation::rotation(const Prop& p, SystemTime time) const
{
    double t = referenceSeconds(time);
    double s = seed(p.id);
    double degrees = p.look.rotation;
    for (const PropBehaviour& b : p.behaviours) {
        if (b.type == Kind::Spin)
            degrees += std::fmod(60 * b.amount * b.speed * t, 360.0);
        else if (b.type == Kind::Sway)
            degrees += 8 * b.amount * std::sin(1.3 * t * b.speed + std::fmod(s, 97));
    }
    return degrees;
}

double SceneSimulation::breath(const Prop& p, SystemTime time) const
{
    // Only the first Breathe counts, whereas several Pulse behaviours in scale() multiply.
    for (const PropBehaviour& b : p.behaviours)
        if (b.type == Kind::Breathe)
            return 1 + 0.022 * b.amount * std::sin(1.5 * referenceSeconds(time) * b.speed + std::fmod(seed(p.id), 100));
    return 1;
}

double SceneSimulation::radius(const Prop& p) const
{
    PropLook look = activeLook(p);
    switch (p.kind) {
    case PropKind::Rect:
    case PropKind::Capsule:
    case PropKind::Ellipse:
    case PropKind::Path:
        // Half the longer side: size 100 gives 100 with aspect 2 and 50 with aspect 0.5.
        return look.size * std::max(look.aspect, 1.0) / 2;
    case PropKind::Text:
        // Estimates half the width from the character count: size 40 with 5 characters gives 60.
        // Empty text counts as one character, so the radius doesn't drop to 0.
        return 0.3 * look.size * std::max<double>(text::characterCount(look.text.value_or("")), 1);
    default:
        return look.size / 2;
    }
}

PropLook SceneSimulation::activeLook(const Prop& p) const
{
    auto it = states.find(p.id);
    if (it == states.end())
        return p.look;
    const State& state = it->second;
    if (state.lookOverride)
        return *state.lookOverride;
    if (!state.alternate)
        return p.look;
    // Reads the prop's own first SwapLook reaction, even when another prop's reaction flipped
    // alternate through its target.
    auto swap = std::find_if(p.reactions.begin(), p.reactions.end(), [](const PropReaction& r) { return r.action == Action::SwapLook; });
    if (swap == p.reactions.end() || !swap->look)
        return p.look;
    // The fields below come from the prop's own look where the swapped one leaves them empty.
    // frames is not among them, so an animated prop doesn't carry its frames into the swapped
    // look.
    PropLook look = *swap->look;
    auto fill = [](auto& field, const auto& from) {
        if (!field)
            field = from;
    };
    fill(look.d, p.look.d);
    fill(look.image, p.look.image);
    fill(look.anchor, p.look.anchor);
    fill(look.blend, p.look.blend);
    fill(look.symbol, p.look.symbol);
    fill(look.text, p.look.text);
    fill(look.font, p.look.font);
    fill(look.weight, p.look.weight);
    return look;
}

std::optional<std::string> SceneSimulation::imageName(const Prop& p, const PropLook& look, SystemTime time) const
{
    if (!look.frames || look.frames->empty())
        return look.image;
    const auto& frames = *look.frames;
    double n = static_cast<double>(frames.size());
    double fps = look.fps;
    std::string rest = look.image ? *look.image : frames.front();
    // Rates under 1 count as 1 here and in the index below, so the two agree: 12 frames at 24 fps
    // play for 0.5 s.
    double play = fps < 1 ? n : n / fps;
    if (!(play > 0) || !std::isfinite(play))
        return rest;
    double t = referenceSeconds(time);
    double e;
    if (look.loop) {
        e = std::fmod(t, play);
        if (e < 0)
            e += play;
    } else {
        State state = stateOf(p.id);
        double sincePlay = state.playAt ? secondsBetween(*state.playAt, time) : -1;
        // A Play reaction comes before the repeating schedule. A time earlier than playAt makes e
        // negative, and the clamp below then picks the first frame.
        if (state.playAt && sincePlay < play) {
            e = sincePlay;
        } else if (!look.every) {
            return rest;
        } else {
            // One run, then a pause of every seconds: 0.5 s of frames with every 4.5 repeats each
            // 5 s. The seed shifts the start: prop "a" (314) is 0.314 * 5 = 1.57 s ahead.
            double cycle = play + *look.every;
            if (!(cycle > 0) || !std::isfinite(cycle))
                return rest;
            double phase = static_cast<double>(seed(p.id) % 1000) / 1000;
            e = std::fmod(t + phase * cycle, cycle);
            if (e < 0)
                e += cycle;
            if (e >= play)
                return rest;
        }
    }
    double index = std::floor(e * std::max(fps, 1.0));
    index = std::clamp(index, 0.0, n - 1);
    return frames[static_cast<std::size_t>(index)];
}

void SceneSimulation::fireTimed(SystemTime now)
{
    for (const Prop& p : scene.props) {
        for (std::size_t j = 0; j < p.reactions.size(); ++j) {
            const PropReaction& r = p.reactions[j];
            std::string key = p.id + "#" + std::to_string(j);
            if (fired.contains(key))
                continue;
            bool due = false;
            switch (r.on) {
            case Trigger::Idle:
                due = secondsBetween(lastInput, now) >= r.seconds.value_or(defaultIdleSeconds);
                break;
            case Trigger::Start:
                due = meetingStart && now >= *meetingStart;
                break;
            case Trigger::Countdown:
                // Stays true once the moment has passed, so a scene that first steps late still
                // fires it: with seconds 10 it is due from 10 s before the start onwards.
                due = meetingStart && r.seconds &&
                      now >= *meetingStart - std::chrono::duration_cast<SystemTime::duration>(Seconds(*r.seconds));
                break;
            default:
                break;
            }
            if (due) {
                // Marked before apply(), so a hook that calls step() again can't fire it twice.
                fired.insert(key);
                apply(r, p, now);
            }
        }
    }
}

void SceneSimulation::apply(const PropReaction& r, const Prop& from, SystemTime t)
{
    const std::string target = r.target ? *r.target : from.id;
    // An unknown target drops the whole reaction, including a sound or a script call.
    auto it = states.find(target);
    if (it == states.end())
        return;
    State& state = it->second;
    switch (r.action) {
    case Action::Spring: state.springAt = t; break;
    case Action::Burst: state.burstAt = t; break;
    case Action::Launch: {
        // Up, within 0.6 radians (about 34 degrees) to either side: a random value of 0.5 gives
        // (0, -900 * amount). It replaces the old velocity, and only Physics in integrate() turns
        // velocity into motion.
        double alpha = -pi / 2 - 0.6 + 1.2 * std::clamp(random ? random() : 0.5, 0.0, 1.0);
        state.velocity = {900 * r.amount * std::cos(alpha), 900 * r.amount * std::sin(alpha)};
        break;
    }
    case Action::Hide: state.visible = false; break;
    case Action::Show: state.visible = true; break;
    case Action::Toggle: state.visible = !state.visible; break;
    case Action::SwapLook: state.alternate = !state.alternate; break;
    case Action::Sound:
        if (r.text && playSound)
            playSound(*r.text);
        break;
    case Action::Say:
        if (r.text)
            state.say = Said{*r.text, t};
        break;
    // Takes two routes: runScript gets the text even when it is empty, and a non-empty text is
    // also sent as the name of an event, with the target's id as its argument.
    case Action::Script:
        if (runScript)
            runScript(r.text.value_or(""), target);
        if (r.text && !r.text->empty())
            sendEvent(*r.text, json::Value::array({target}));
        break;
    case Action::Play: state.playAt = t; break;
    }
}

void SceneSimulation::sendEvent(const std::string& name, const json::Value& args)
{
    // Without a listener the event is dropped, not queued.
    if (scriptEvent)
        scriptEvent(name, args);
}

} // namespace ovra
