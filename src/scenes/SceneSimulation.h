#pragma once

#include "platform/Easer.h"
#include "platform/Geometry.h"
#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "themes/Scene.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra {

struct OverlayTheme;

// The running model of one scene while it is on screen: a small state per prop, the motion of the
// behaviours, the timed reactions and the answers the drawing asks for every prop and frame.
// Most motion is a pure function of time; only physics, following, fleeing and dragging keep
// integrated state, advanced by step(). Main thread only.
class SceneSimulation {
public:
    struct Vector {
        double dx = 0, dy = 0;
        bool operator==(const Vector&) const = default;
    };

    struct Said {
        std::string text;
        SystemTime at;
        bool operator==(const Said&) const = default;
    };

    struct State {
        Vector offset;    // from the computed point: drag, physics, following, fleeing, script placement
        Vector velocity;  // points per second; moves only a physics prop
        bool visible = true;
        bool alternate = false;  // the swapLook reaction's look is active
        std::optional<SystemTime> springAt;
        std::optional<SystemTime> burstAt;
        std::optional<Said> say;
        bool dragging = false;
        std::optional<SystemTime> playAt;
        std::optional<PropLook> lookOverride;
    };

    // `now` is the moment of creation (the application clock's now when absent).
    explicit SceneSimulation(Scene scene, std::optional<SystemTime> now = {});

    // Takes the theme's parallax flag, picture aspect and custom effect parameters; returns *this.
    SceneSimulation& fitted(const OverlayTheme& theme);

    // Advances the integrated motion and fires the timed reactions.
    void step(SystemTime now);

    // Per-prop queries for drawing and hit testing.
    Point position(const Prop& prop, SystemTime t) const;
    Point basePoint(const Prop& prop) const;
    double stageScale(const Prop& prop) const;
    double scale(const Prop& prop, SystemTime t, double urgency) const;
    double opacity(const Prop& prop, SystemTime t) const;
    double rotation(const Prop& prop, SystemTime t) const;  // degrees, clockwise
    double breath(const Prop& prop, SystemTime t) const;    // vertical stretch of pictures
    double radius(const Prop& prop) const;
    PropLook activeLook(const Prop& prop) const;
    std::optional<std::string> imageName(const Prop& prop, const PropLook& look, SystemTime t) const;
    const Prop* prop(std::string_view id) const;
    // The state the queries use: the stored one, else a default (visible, at rest).
    State stateOf(const std::string& id) const;

    // Carries out a reaction's action on its target (the owner when it names none).
    void apply(const PropReaction& reaction, const Prop& from, SystemTime t);

    // Input; without a time each uses the application clock's now.
    bool click(Point at, std::optional<SystemTime> t = {});
    void hover(std::optional<Point> at, std::optional<SystemTime> t = {});
    bool dragBegan(Point at, std::optional<SystemTime> t = {});
    void dragTo(Point at, Vector velocity);
    void dragEnded();
    void key(std::string_view characters, std::optional<SystemTime> t = {});

    // The front-most visible prop as drawn within reach of the point.
    const Prop* hit(Point p, SystemTime t) const;
    void noteInput(SystemTime t);
    // A key of `fired` taken apart: the prop id and the reaction index.
    static std::optional<std::pair<std::string, int>> split(std::string_view key);

    // A prop's seed, from its id: props with different ids move out of step.
    static int seed(std::string_view id);

    Scene scene;
    std::unordered_map<std::string, State> states;
    Size size{1440, 900};
    // The meeting card's frame; none: no card, nothing to avoid.
    std::optional<Rect> cardRect;
    std::optional<SystemTime> meetingStart;
    std::optional<Point> cursor;
    bool parallax = true;
    std::optional<double> pictureAspect;
    SystemTime lastInput;
    std::optional<SystemTime> lastStep;
    std::set<std::string> fired;
    std::function<void(const std::string& name)> playSound;
    std::function<void(const std::string& handler, const std::string& target)> runScript;
    // Sends an event to the scene's script; unset while no script runs.
    std::function<void(const std::string& name, const json::Value& args)> scriptEvent;
    // Uniform in [0, 1]: the sideways spread of `launch`.
    std::function<double()> random;
    std::optional<std::vector<double>> shaderDefaults;
    Point parallaxShift;
    Easer parallaxEaser{{0, 0}, 1.5};
    std::optional<std::string> hovered;
    std::optional<std::string> dragged;

private:
    void fireTimed(SystemTime now);
    void integrate(const Prop& prop, State& state, double dt);
    void sendEvent(const std::string& name, const json::Value& args);
};

} // namespace ovra
