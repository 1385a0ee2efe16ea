// The motion contact sheet of a theme and its report, and the preview simulation it shares with the
// scene moments.
#include "connector/MotionPreview.h"

#include "connector/OvraConnector.h"
#include "connector/PreviewScope.h"
#include "platform/OvraClock.h"
#include "platform/Printf.h"
#include "scenes/SceneScripts.h"
#include "scenes/SceneSimulation.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeEnums.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/views/Leaves.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace ovra {

namespace PreviewMotion {

namespace {

// motionPreview draws frames at a third of this, which is exactly one sheet cell: 1440 × 900 / 3 =
// 480 × 300. The report text and the layout in ScenePreviews.cpp repeat the size, so they change
// together.
constexpr Size layout{1440, 900};
// Centred across the layout: 420 + 600 + 420 = 1440.
const Rect cardRect{420, 480, 600, 70};
constexpr double meetingSeconds = 1800;

double secondsBetween(SystemTime from, SystemTime to) { return std::chrono::duration<double>(to - from).count(); }

// Compares each prop with its state at the previous call, so it has to be called once per
// simulation step. The speed assumes calls stepSeconds apart: 2 points in one step count as 60
// points per second.
void track(SceneSimulation& simulation, SystemTime now, Tracking& tracking)
{
    double rel = secondsBetween(tracking.meetingStart, now);
    for (const Prop& prop : simulation.scene.props) {
        Point p = simulation.position(prop, now);
        Track& t = tracking.tracks[prop.id];
        // The bounds start at plus and minus infinity, so the first position becomes both the
        // minimum and the maximum.
        t.minP = {std::min(t.minP.x, p.x), std::min(t.minP.y, p.y)};
        t.maxP = {std::max(t.maxP.x, p.x), std::max(t.maxP.y, p.y)};
        // The first call has nothing to measure from and adds no distance.
        if (t.last) {
            double d = std::hypot(p.x - t.last->x, p.y - t.last->y);
            t.path += d;
            t.top = std::max(t.top, d / stepSeconds);
        }
        t.last = p;
        auto state = simulation.states.find(prop.id);
        // A prop without a state entry counts as visible.
        bool visible = state == simulation.states.end() || state->second.visible;
        // Only a change is noted. At the first call wasVisible is empty, so a prop that starts
        // hidden isn't reported as hiding.
        if (t.wasVisible && *t.wasVisible != visible)
            t.shown.push_back(formatted("%s at %+.1fs", visible ? "appears" : "hides", rel));
        t.wasVisible = visible;
        if (state != simulation.states.end() && state->second.say) {
            const std::string& said = state->second.say->text;
            auto last = tracking.lastSaid.find(prop.id);
            // A bubble that stays up for many steps is told once. The last text is kept after the
            // bubble goes, so the same words said again straight afterwards aren't listed a second
            // time.
            if (last == tracking.lastSaid.end() || last->second != said) {
                tracking.speech.push_back(formatted("%+.1fs %s says \"%s\"", rel, prop.id.c_str(),
                                                    said.substr(0, 60).c_str()));
                tracking.lastSaid[prop.id] = said;
            }
        }
    }
}

} // namespace

SystemTime later(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

Meeting previewMeeting()
{
    using namespace std::chrono;
    SystemTime now = OvraClock::now();
    auto since = duration<double>(now.time_since_epoch()).count();
    // A clock at 10:00:40 gives a start of 10:01:00 and one at 10:00:20 gives 10:00:00, so the
    // start lies up to 30 seconds to either side of now.
    auto minute = std::round(since / 60) * 60;
    Meeting m;
    m.id = "preview";
    m.title = "Weekly design review";
    m.start = SystemTime(duration_cast<SystemTime::duration>(duration<double>(minute)));
    m.end = later(m.start, meetingSeconds);
    m.joinURL = "https://meet.google.com/abc-defg-hij";
    m.attendeeCount = 6;
    m.calendarName = "Work";
    m.triggersOverlay = true;
    m.isOrganizer = true;
    return m;
}

// Returning early leaves simulation_ null, which is how callers learn that there is nothing to
// simulate. The test is made on the overlay part alone, so a theme whose props all belong
// elsewhere gives null too.
Simulation::Simulation(const OverlayTheme& theme, SystemTime at, const Meeting& meeting)
{
    if (!theme.scene)
        return;
    Scene scene = theme.scene->only(SceneWhere::Overlay);
    if (scene.props.empty() && scene.widgets.empty())
        return;
    auto simulation = std::make_shared<SceneSimulation>(scene, at);
    simulation->fitted(theme);
    simulation->meetingStart = meeting.start;
    simulation->size = layout;
    simulation->cardRect = cardRect;
    simulation->playSound = [](const std::string&) {};  // previews are silent
    simulation->meeting = meeting;
    // Started last, when the size, the card, the meeting and the silent sound handler are in place
    // for the script's first run.
    if (scene.script) {
        // The verdict is looked up by a hash of the source and no check is run here. A script
        // without a stored passing verdict is left out, and its props are simulated without it.
        auto verdict = SceneScripts::savedCheck(SceneScripts::hash(scene.script->source));
        if (verdict && verdict->ok) {
            simulation->scriptSync = true;
            // The empty id: the script keeps the stored values of previews, never the theme's own.
            simulation->startScript(scene.script->source, "");
        }
    }
    simulation_ = std::move(simulation);
}

// picture passes shared ownership of the simulation to the renderer, so the script is stopped
// explicitly here instead of relying on the last owner going away.
Simulation::~Simulation()
{
    if (simulation_)
        simulation_->stopScript();
}

// `now` belongs to the caller and carries the progress from one call to the next. The last step is
// cut short to land exactly on the target: 0.05 s is one step of 1/30 s and one of about 0.017 s.
// When the target isn't ahead, nothing is stepped and the clock isn't touched.
void advance(SystemTime target, SystemTime& now, SceneSimulation* simulation, Tracking* tracking)
{
    while (now < target) {
        SystemTime next = later(now, stepSeconds);
        now = next > target ? target : next;
        // Pinned before the step, so anything that reads the application clock during it sees the
        // step's own time.
        OvraClock::override = now;
        // Without a simulation the clock still moves on, for a background drawn at the clock's
        // time.
        if (!simulation)
            continue;
        simulation->step(now);
        if (tracking && now >= tracking->first)
            track(*simulation, now, *tracking);
    }
}

Image picture(const OverlayTheme& theme, const Meeting& meeting, std::shared_ptr<SceneSimulation> simulation, double scale)
{
    ThemeRendering::Request request;
    request.meeting = meeting;
    request.theme = theme;
    request.options = {.ringCountdown = false, .showAttendees = true, .showCalendar = true, .snoozeMinutes = 1,
                       .leadMinutes = 1};
    request.animate = true;
    // The same key PreviewScope clears when it opens, so knob values left by an earlier preview
    // don't show up in this one.
    request.shaderKnobsKey = "preview";
    request.scene = std::move(simulation);
    return ThemeRendering::renderStill(ThemeRenderer::standard().overlayView(request), layout, scale);
}

} // namespace PreviewMotion

namespace OvraConnector {

namespace {

using namespace PreviewMotion;

// The grid of three columns in sheetCell, and the "9 frames" and span / 8 in the report, are
// written for this number.
constexpr int frames = 9;
constexpr Size cell{480, 300};
constexpr int sheetQuality = 80;
// Seconds simulated before the first frame, so the scene is already under way in it. They lie
// before tracking.first and don't count in the report.
constexpr double runIn = 2;
// Compared with the whole path travelled, not the distance between start and end, so a prop that
// swings back to its place still counts as moving.
constexpr double movesOver = 2;  // points
constexpr std::size_t movingLines = 10, stillLines = 6, speechEntries = 8;

// The order of the tests is the order of precedence: a custom effect is named even when an
// animation is set, and layers are mentioned only when there is neither.
std::string backgroundLine(const OverlayTheme& theme)
{
    if (theme.customEffect)
        return "Background: custom effect '" + theme.customEffect->name + "', drawn at each frame's time.";
    if (!theme.animation) {
        if (theme.layers && !theme.layers->empty())
            return "Background: a layered picture (" + std::to_string(theme.layers->size()) +
                   " layers; moving layers drift, fall or twinkle at each frame's time).";
        return "Background: still (no effect).";
    }
    return "Background: the " + std::string(rawValue(*theme.animation)) + " effect, drawn at each frame's time.";
}

// Items past `count` are dropped without a mark; a caller that wants them all passes the list's
// own size.
std::string joined(const std::vector<std::string>& items, std::size_t count, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < count; ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

std::vector<std::string> sceneLines(const SceneSimulation& simulation, const Tracking& tracking, double span)
{
    std::vector<std::string> lines;
    const auto& props = simulation.scene.props;
    std::vector<const Prop*> moving, still;
    // A prop that was never tracked has no path and goes with the still ones. Every prop in
    // `moving` therefore has a track, which the at() in trackOf relies on.
    for (const Prop& prop : props) {
        auto t = tracking.tracks.find(prop.id);
        (t != tracking.tracks.end() && t->second.path > movesOver ? moving : still).push_back(&prop);
    }
    auto trackOf = [&](const Prop* prop) -> const Track& { return tracking.tracks.at(prop->id); };
    // Longest path first, so the cap on lines drops the props that moved least.
    std::stable_sort(moving.begin(), moving.end(), [&](const Prop* a, const Prop* b) { return trackOf(a).path > trackOf(b).path; });
    for (std::size_t i = 0; i < moving.size() && i < movingLines; ++i) {
        const Track& t = trackOf(moving[i]);
        double average = t.path / span;
        std::string line = formatted("- %s moves within %.0f × %.0f px (of 1440 × 900), %.0f px in all, average %.0f "
                                     "px/s, fastest %.0f px/s",
                                     moving[i]->id.c_str(), t.maxP.x - t.minP.x, t.maxP.y - t.minP.y, t.path, average, t.top);
        // Tested before the plain speed limit so that a loop isn't called too fast. A prop
        // drifting 120 px in 4 s that jumps back 1440 px in one step has a top speed of 43200 px/s
        // against an average of 390; 20 times that is 7800, so it counts as looping.
        if (t.top > 600 && t.top > 20 * average)
            line += " (the fastest step is a jump back: it loops)";
        else if (t.top > 2500)
            line += " (very fast: it may look like a jump)";
        else if (average < 6)
            line += " (very slow: barely noticeable)";
        if (!t.shown.empty())
            line += "; " + joined(t.shown, 4, ", ");
        lines.push_back(std::move(line));
    }
    if (moving.size() > movingLines)
        lines.push_back("- and " + std::to_string(moving.size() - movingLines) + " more moving props");
    if (still.empty())
        lines.push_back("Every prop moves.");
    else
        lines.push_back(std::to_string(still.size()) + (still.size() == 1 ? " prop stays put." : " props stay put."));
    // Counts the lines written, not the props passed over, so still props without a visibility
    // change don't use up the six places.
    std::size_t told = 0;
    for (const Prop* prop : still) {
        auto t = tracking.tracks.find(prop->id);
        if (t == tracking.tracks.end() || t->second.shown.empty() || told == stillLines)
            continue;
        lines.push_back("- " + prop->id + ": " + joined(t->second.shown, t->second.shown.size(), ", "));
        ++told;
    }
    if (!tracking.speech.empty())
        lines.push_back("Speech: " + joined(tracking.speech, speechEntries, "; "));
    if (simulation.scriptNote)
        lines.push_back("Script: " + *simulation.scriptNote);
    return lines;
}

// k runs left to right, then down, with integer division: frame 5 is in column 5 % 3 = 2 and row 5
// / 3 = 1, at 960, 300.
View sheetCell(const Image& frame, double rel, int k)
{
    View label = Text(formatted(" %+.1fs ", rel))
                     .font(Font::system(15, FontWeight::Semibold, FontDesign::Monospaced))
                     .foreground(Color::white())
                     .background(Color::black().opacity(0.6))
                     .fixedSize();
    // The label's baseline sits 26 pixels below the cell's top (a 15 pt line is about 18 high).
    return ZStack({ImageView(std::make_shared<const Image>(frame), ContentMode::Fill).frame(cell.width, cell.height),
                   label.offset(8, 26 - 18)},
                  Alignment::topLeading())
        .frame(cell.width, cell.height, Alignment::topLeading())
        .offset((k % 3) * cell.width, (k / 3) * cell.height);
}

} // namespace

json::Value motionPreview(const OverlayTheme& theme, double from, double span)
{
    from = std::clamp(from, -120.0, 60.0);
    span = std::clamp(span, 1.0, 20.0);
    // Opened before the clock is first moved, so every return below restores it. It is declared
    // before the simulation and so outlives it: the script is stopped while the preview's clock
    // and samples are still in place.
    PreviewScope scope;
    Meeting meeting = previewMeeting();
    SystemTime start = meeting.start;
    // With `from` at -5 the simulation begins 7 seconds before the meeting.
    SystemTime now = later(start, from - runIn);
    Simulation simulation(theme, now, meeting);

    Tracking tracking{.first = later(start, from), .meetingStart = start};
    auto began = std::chrono::steady_clock::now();
    Views cells{ColorView(Color::black()).frame(layout.width, layout.height)};
    for (int k = 0; k < frames; ++k) {
        // The first frame is at `from` and the last at from + span exactly; a span of 4 puts the
        // frames 0.5 s apart.
        double t = from + span * k / (frames - 1);
        advance(later(start, t), now, simulation.get().get(), &tracking);
        OvraClock::override = later(start, t);
        Image frame = picture(theme, meeting, simulation.get(), 1.0 / 3);
        // A frame that can't be drawn leaves its cell black. The others keep their places, because
        // the offset comes from k and not from the number of cells so far.
        if (!frame.isNull())
            cells.push_back(sheetCell(frame, t, k));
    }
    Image sheet = ThemeRendering::renderStill(ZStack(std::move(cells), Alignment::topLeading()), layout, 1);
    std::vector<std::uint8_t> jpeg = sheet.isNull() ? std::vector<std::uint8_t>{} : sheet.jpegData(sheetQuality);
    // The empty array is the sign of failure; previewScene turns it into the error the assistant
    // sees.
    if (jpeg.empty())
        return json::Value::array();

    std::string startText = from < 0 ? formatted("%.0f s before the start", -from) : formatted("%.1f s after the start", from);
    std::vector<std::string> lines{
        formatted("%s over %.1f s, from %s: 9 frames, left to right then down, %.2f s apart. Each frame is labelled with "
                  "its time (seconds from the meeting start).",
                  theme.name.c_str(), span, startText.c_str(), span / 8),
        backgroundLine(theme),
    };
    if (simulation)
        for (std::string& line : sceneLines(*simulation.get(), tracking, span))
            lines.push_back(std::move(line));
    // The time covers simulating, drawing and encoding together. The 30 steps are written out here
    // and have to follow stepSeconds.
    lines.push_back(formatted("(Simulated at 30 steps a second; rendering took %.1f s. Stills can't show stutter: use "
                              "measure_theme for frame cost.)",
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()));
    return json::Value::array({textItem(joined(lines, lines.size(), "\n")), imageItem(jpeg, "image/jpeg")});
}

} // namespace OvraConnector

} // namespace ovra
