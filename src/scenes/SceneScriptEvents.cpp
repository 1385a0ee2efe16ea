// A scene's script for one showing: starting and stopping its child, the events it is sent with
// the data it sees, and the commands of its replies applied to the props, sounds, store and knobs.
#include "scenes/SceneSimulation.h"
#include "platform/Log.h"
#include "platform/LoopQueues.h"
#include "platform/OvraClock.h"
#include "scenes/SceneScripts.h"
#include "scenes/ScriptHelper.h"
#include "scenes/ShaderKnobs.h"
#include "themes/OverlaySounds.h"
#include "themes/SceneLimits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace ovra {

namespace {

using Seconds = std::chrono::duration<double>;

constexpr std::string_view notLoadedText = "The script didn't load.";
// Caps the step a script is told of after a pause: a gap of 3 s is passed on as 0.5.
constexpr double maxTickSeconds = 0.5;
constexpr double knobLimit = 1000;
constexpr double knobSecondsLimit = 30;

// Positive when `to` is the later one, so a countdown goes from now to the start and turns
// negative once the meeting has begun.
double secondsBetween(SystemTime from, SystemTime to) { return Seconds(to - from).count(); }

Duration duration(double seconds) { return std::chrono::duration_cast<Duration>(Seconds(seconds)); }

json::Value sampleMeetingInfo(SystemTime start, SystemTime now)
{
    Meeting m;
    m.title = "Weekly design review";
    m.start = start;
    m.end = start + std::chrono::minutes(30);
    m.attendeeCount = 6;
    m.joinURL = "https://meet.example.com/weekly";
    m.calendarName = "Work";
    return LiveInputs::meetingInfo(m, now);
}

// Null when the key is absent, and nothing is inserted. The pointer leads into the object, so it
// must not outlive it.
const json::Value* member(const json::Value& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() ? &*it : nullptr;
}

bool isNumber(const json::Value* v) { return v && v->is_number(); }

} // namespace

// The guard ends before the last save, and that save keeps a store still waiting for its timer
// from being lost.
SceneSimulation::~SceneSimulation()
{
    life_.end();
    flushStore();
}

// Rises with the square of the last minute: 60 s or more ahead gives 0, 30 s gives 0.25, 6 s gives
// 0.81. From the start on it falls in a line from 1 to 0.25, reached after 6 s and then held.
// Without a start it is 0.
double SceneSimulation::urgency(std::optional<SystemTime> start, SystemTime t)
{
    if (!start)
        return 0;
    double s = secondsBetween(t, *start);
    if (s > 0) {
        double u = std::max(1 - s / 60, 0.0);
        return u * u;
    }
    return std::max(1 + s / 8, 0.25);
}

// Does nothing while a script runs or is starting. The knobs are cleared and the needs worked out
// before the helper is attached, because attaching sends onStart, whose data depends on the needs
// and whose reply may set knobs. An empty id leaves the knobs key as it was and switches to sample
// data.
void SceneSimulation::startScript(const std::string& source, const std::string& id)
{
    if (script || scriptStarting)
        return;
    themeID = id;
    if (!themeID.empty())
        knobsKey = themeID;
    ShaderKnobs::shared().remove(knobsKey);
    needs = LiveInputs::needs(source, std::nullopt);
    if (themeID.empty())
        sampleData = true;
    json::Value store = SceneScripts::store(themeID);
    // The synchronous way blocks: onStart has been answered or has timed out before this returns.
    if (scriptSync) {
        attachScript(ScriptHelper::start(source, store, scriptExecutable));
        return;
    }
    // Loading may take up to two seconds: never on the main loop.
    scriptStarting = true;
    // The loop waits for a running start before it goes, so the job may post to it.
    MainLoop& loop = MainLoop::main();
    // The helper can only be moved, so it travels in a shared box that copyable callbacks can
    // hold, and is taken out here on the main loop.
    auto attach = life_.guard([this](std::shared_ptr<std::unique_ptr<ScriptHelper>> host) {
        scriptStarting = false;
        attachScript(std::move(*host));
    });
    // Copied so that the queued job reads no member of the simulation, which may be gone by the
    // time it runs.
    std::string exe = scriptExecutable;
    loopQueue(loop, "scene script starts").async([&loop, source, store, exe, attach]() mutable {
        auto host = std::make_shared<std::unique_ptr<ScriptHelper>>(ScriptHelper::start(source, store, exe));
        // Dropped with the simulation: the host then ends its child on the main loop.
        loop.post([attach, host]() mutable { attach(host); });
    });
}

void SceneSimulation::attachScript(std::unique_ptr<ScriptHelper> host)
{
    if (!host || host->loadError()) {
        scriptNote = std::string(notLoadedText);
        return;
    }
    // Both callbacks are in place before onStart is sent, so neither its reply nor an early death
    // goes unheard.
    script = std::move(host);
    script->onReply = life_.guard([this](const json::Value& reply) { applyScript(reply); });
    // The reset comes last because the helper holds this very callback; nothing that uses the
    // captures or the message should follow it.
    script->onDeath = life_.guard([this](const std::string& message) {
        scriptNote = message;
        flushStore();
        script.reset();
    });
    SystemTime now = OvraClock::now();
    json::Value info = liveInfo(now);
    json::Value ids = json::Value::array();
    for (const Prop& p : scene.props)
        ids.push_back(p.id);
    info["props"] = std::move(ids);
    if (meetingStart)
        info["secondsLeft"] = secondsBetween(OvraClock::now(), *meetingStart);
    scriptEvent("onStart", json::Value::array({std::move(info)}));
}

void SceneSimulation::stopScript()
{
    flushStore();
    if (!script)
        return;
    script->stop();
    script.reset();
}

void SceneSimulation::sendEvent(const std::string& name, const json::Value& args) { scriptEvent(name, args); }

// The observer hears of each event, even with no script running. Otherwise the event is sent and
// its reply comes later through onReply, or, in synchronous mode, the call waits up to syncSeconds
// and applies the reply before returning. A missing reply there ends the script.
void SceneSimulation::scriptEvent(const std::string& name, const json::Value& args)
{
    if (onScriptEvent)
        onScriptEvent(name, args);
    if (!script)
        return;
    if (!scriptSync) {
        script->send(name, args);
        return;
    }
    std::optional<json::Value> reply = script->call(name, args, syncSeconds);
    if (!reply) {
        script.reset();
        scriptNote = name + " didn't finish in time.";
        flushStore();
        return;
    }
    applyScript(*reply);
}

// May be called more often than the script ticks: calls sooner than tickSeconds after the last
// tick are dropped. The first tick has no predecessor and reports tickSeconds as its step.
void SceneSimulation::scriptTick(SystemTime now)
{
    if (!script)
        return;
    if (lastScriptTick && secondsBetween(*lastScriptTick, now) < tickSeconds)
        return;
    double dt = lastScriptTick ? std::min(secondsBetween(*lastScriptTick, now), maxTickSeconds) : tickSeconds;
    lastScriptTick = now;
    double sinceReference = Seconds(now.time_since_epoch()).count();
    // Folded into one day, so 90000 s becomes 3600. The remainder keeps the sign of its input, so
    // -100 needs the added day to become 86300.
    double t = std::fmod(sinceReference, 86400);
    if (t < 0)
        t += 86400;
    json::Value info = liveInfo(now);
    info["urgency"] = urgency(meetingStart, now);
    if (meetingStart)
        info["secondsLeft"] = secondsBetween(now, *meetingStart);
    // Given as fractions of the scene: (720, 225) in 1440 × 900 becomes (0.5, 0.25). The floor of
    // 1 keeps a size of zero from dividing.
    if (cursor)
        info["cursor"] = {{"x", cursor->x / std::max(size.width, 1.0)}, {"y", cursor->y / std::max(size.height, 1.0)}};
    scriptEvent("onTick", json::Value::array({t, dt, std::move(info)}));
}

// Sample data comes first and skips the refresh. Live data is read only on the main loop's thread;
// elsewhere the script gets an empty object.
json::Value SceneSimulation::liveInfo(SystemTime t)
{
    if (sampleData) {
        json::Value info = SceneScripts::sampleInfo();
        if (meeting)
            info["meeting"] = LiveInputs::meetingInfo(*meeting, t);
        else if (meetingStart)
            info["meeting"] = sampleMeetingInfo(*meetingStart, t);
        return info;
    }
    if (!MainLoop::hasMain() || !MainLoop::main().onLoopThread())
        return json::Value::object();
    if (needs.any()) {
        SystemTime now = MainLoop::main().now();
        // Refreshed at most once in two seconds, measured by the loop's clock and not by `t`,
        // which the caller chooses.
        if (!lastRefresh || secondsBetween(*lastRefresh, now) > 2) {
            lastRefresh = now;
            LiveInputs::refresh(needs);
        }
    }
    return LiveInputs::info(meeting ? &*meeting : nullptr, t, needs);
}

// Works in two passes over the commands: shader knobs first, then everything else in list order,
// so a knob change takes effect before a command listed ahead of it. An error in the reply is
// noted but doesn't hold back its commands. A malformed command is skipped alone, unless it isn't
// an object, which drops the whole list.
void SceneSimulation::applyScript(const json::Value& reply)
{
    if (!reply.is_object())
        return;
    if (const json::Value* error = member(reply, "error"); error && error->is_string())
        scriptNote = error->get<std::string>();
    SystemTime now = OvraClock::now();
    const json::Value* list = member(reply, "commands");
    if (!list || !list->is_array())
        return;
    std::vector<const json::Value*> commands;
    for (const json::Value& c : *list) {
        if (!c.is_object())
            return;  // not a list of dictionaries: none applies
        commands.push_back(&c);
    }

    for (const json::Value* c : commands) {
        const json::Value* op = member(*c, "op");
        if (!op || *op != "shader")
            continue;
        const json::Value* index = member(*c, "index");
        const json::Value* value = member(*c, "value");
        const json::Value* seconds = member(*c, "seconds");
        if (!isNumber(index) || !isNumber(value))
            continue;
        // Cut toward zero, so 2.9 means slot 2. The range test below is written as a negation so
        // that NaN fails it too.
        double i = std::trunc(index->get<double>());
        double v = value->get<double>();
        // Taken as a 32-bit float: beyond its range the value is infinite.
        if (!(i >= 0 && i < ShaderKnobs::indexes) || !std::isfinite(v) || std::abs(v) > std::numeric_limits<float>::max())
            continue;
        int slot = static_cast<int>(i);
        double s = isNumber(seconds) ? seconds->get<double>() : 0;
        // NaN is caught first because clamp would let it through. A glide of 45 s becomes 30;
        // without a number it takes 0 s.
        s = std::isnan(s) ? 0 : std::clamp(s, 0.0, knobSecondsLimit);
        ShaderKnobs::Lanes defaults = ShaderKnobs::defaults(shaderDefaults);
        // Slots 0 to 3 lie in the first lane and the rest in the second: slot 5 is params1[1].
        float fallback = slot < 4 ? defaults.params0[slot] : defaults.params1[slot - 4];
        ShaderKnobs::shared().glide(knobsKey, slot, static_cast<float>(std::clamp(v, -knobLimit, knobLimit)), s, now, fallback);
    }

    for (const json::Value* c : commands) {
        const json::Value* op = member(*c, "op");
        if (!op || !op->is_string())
            continue;
        const std::string& name = op->get_ref<const std::string&>();
        // Sounds and stores belong to the scene, not to a prop.
        if (name == "sound") {
            if (const json::Value* n = member(*c, "name"); n && n->is_string() && OverlaySounds::isKnown(n->get_ref<const std::string&>()))
                if (playSound)
                    playSound(n->get<std::string>());
            continue;
        }
        if (name == "store") {
            if (const json::Value* st = member(*c, "store"); st && st->is_object() && !themeID.empty())
                keepStore(*st);
            continue;
        }
        const json::Value* id = member(*c, "id");
        if (!id || !id->is_string())
            continue;
        const Prop* p = prop(id->get_ref<const std::string&>());
        if (!p)
            continue;
        auto found = states.find(p->id);
        if (found == states.end())
            continue;
        State& state = found->second;
        if (name == "set") {
            const json::Value* changes = member(*c, "changes");
            if (!changes || !changes->is_object())
                continue;
            const json::Value* x = member(*changes, "x");
            const json::Value* y = member(*changes, "y");
            // Both must be numbers, or the position stays. They are fractions of the scene, kept
            // as an offset from the base point: x = 0.5 in a width of 1440 with the base at 600
            // gives 720 - 600 = 120.
            if (isNumber(x) && isNumber(y)) {
                Point base = basePoint(*p);
                double dx = x->get<double>() * size.width - base.x, dy = y->get<double>() * size.height - base.y;
                if (std::isfinite(dx) && std::isfinite(dy))
                    state.offset = {dx, dy};
            }
            if (const json::Value* visible = member(*changes, "visible"); visible && visible->is_boolean())
                state.visible = visible->get<bool>();
            bool looks = false;
            for (auto it = changes->begin(); it != changes->end() && !looks; ++it)
                looks = it.key() != "x" && it.key() != "y" && it.key() != "visible";
            if (!looks)
                continue;
            // The look in force is written out as JSON, the changed keys are laid over it and the
            // whole is decoded again, so keys the script doesn't name keep their present values.
            json::Value written;
            if (!json::parse(json::encodeText(activeLook(*p)), written))
                continue;
            for (auto it = changes->begin(); it != changes->end(); ++it)
                if (it.key() != "x" && it.key() != "y" && it.key() != "visible")
                    written[it.key()] = it.value();
            PropLook look;
            try {
                look = PropLook::decode(written).sanitised(std::nullopt);
            } catch (const json::DecodeError&) {
                // Only the look is given up; a position or visibility from the same command has
                // already been applied.
                continue;
            }
            if (p->kind == PropKind::Particles) {
                // The scene's particle budget holds for overrides too.
                double others = 0;
                for (const Prop& q : scene.props)
                    if (q.kind == PropKind::Particles && &q != p) {
                        double n = activeLook(q).count;
                        others += std::isfinite(n) ? std::clamp(n, 0.0, SceneLimits::particles) : 0;
                    }
                // If the other particle props leave 40 of the budget, a request for 100 gets 40. A
                // count that isn't finite also gets what is left.
                double left = std::max(0.0, SceneLimits::particles - others);
                if (!std::isfinite(look.count) || look.count > left)
                    look.count = left;
            }
            state.lookOverride = std::move(look);
        } else if (name == "show") {
            state.visible = true;
        } else if (name == "hide") {
            state.visible = false;
        } else if (name == "toggle") {
            state.visible = !state.visible;
        } else if (name == "spring") {
            state.springAt = now;
        } else if (name == "burst") {
            state.burstAt = now;
        } else if (name == "launch") {
            const json::Value* amount = member(*c, "amount");
            double a = isNumber(amount) ? amount->get<double>() : 1;
            if (!std::isfinite(a))
                continue;
            // Without a random source r is 0 and the prop goes straight up. The lift is 900 for an
            // amount of 1 and stops growing at 5, or 4500; a negative amount has no lift.
            double r = (random ? random() : 0.5) * 600 - 300;
            state.velocity = {a * r, a < 0 ? 0 : -900 * std::min(a, 5.0)};
        } else if (name == "say") {
            if (const json::Value* text = member(*c, "text"); text && text->is_string())
                state.say = Said{text->get<std::string>(), now};
        }
    }
}

// Saves at once if the last save is at least storeSeconds old, else leaves the store pending. With
// a spacing of 5 s and a save 2 s ago, the timer waits 3 s.
void SceneSimulation::keepStore(const json::Value& store)
{
    pendingStore_ = std::make_unique<json::Value>(store);
    auto now = std::chrono::steady_clock::now();
    if (!storeSavedAt_ || Seconds(now - *storeSavedAt_).count() >= storeSeconds) {
        flushStore();
        return;
    }
    // The running timer saves whatever is pending when it fires, so the newest store replaces the
    // older one and a burst of writes costs one save.
    if (storeTimer_.active())
        return;
    double wait = storeSeconds - Seconds(now - *storeSavedAt_).count();
    storeTimer_ = MainLoop::main().after(duration(wait), life_.guard([this] { flushStore(); }));
}

// Cancels the timer first, since a save made early leaves it nothing to do. Does nothing more when
// no store is pending or there is no theme id to save under.
void SceneSimulation::flushStore()
{
    storeTimer_.cancel();
    if (!pendingStore_ || themeID.empty())
        return;
    json::Value store = std::move(*pendingStore_);
    pendingStore_.reset();
    storeSavedAt_ = std::chrono::steady_clock::now();
    SceneScripts::saveStore(store, themeID);
}

} // namespace ovra
