// The scene tools: their table and dispatcher, get_scene_guide, set_scene (with the strict reader of
// the assistant's scene object), set_script, measure_theme and check_design.
#include "connector/OvraConnector.h"

#include "perf/LiveMeasure.h"
#include "platform/DecodeError.h"
#include "scenes/SceneGuide.h"
#include "scenes/SceneScripts.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeStyle.h"
#include "themes/services/OvraSignals.h"
#include "ui/SymbolImage.h"

#include <nlohmann/json.hpp>

namespace ovra::OvraConnector {

namespace {

// Limit in bytes, taken on the scene written back out as JSON, so an accented letter counts for
// more than one. Exactly 64000 passes and 64001 is refused. The error text in decodeScene() spells
// the limit out by hand and has to change with it.
constexpr std::size_t maxSceneBytes = 64000;

// Builds one entry of a tool's input schema. With a null description the key is left out
// altogether, so the client sees neither a null nor an empty text.
json::Value property(const char* type, const char* description = nullptr)
{
    json::Value p = {{"type", type}};
    if (description)
        p["description"] = description;
    return p;
}

// Builds one row of the tool table. The names in `required` have to be spelled like the keys in
// `properties`, as a client matches the two by name.
json::Value tool(const char* name, const char* description, json::Value properties, std::vector<std::string> required,
                 bool readOnly = false)
{
    json::Value t = {{"name", name}, {"description", description}, {"inputSchema", schema(std::move(properties), required)}};
    // Tools not marked read-only, such as set_scene, get no annotations key at all rather than a
    // hint set to false.
    if (readOnly)
        t["annotations"] = {{"readOnlyHint", true}};
    return t;
}

// Turns a missing theme into a Failure, so callers can change the style without testing for it.
// setScene() and setScript() call it with the id that editable() returned, not with the one the
// assistant sent.
ThemeStyle storedStyle(const std::string& id)
{
    std::optional<ThemeStyle> style = ThemeLibrary::style(id);
    if (!style)
        throw Failure("No theme with id " + id + ".");
    // The move is spelled out because *style is part of the optional, not a local of its own, and
    // would otherwise be copied.
    return std::move(*style);
}

// Puts a decoder path under the argument's name, so the assistant can find the bad value. An empty
// path gives "scene", "[0].x" gives "scene[0].x" and "props[2].x" gives "scene.props[2].x".
std::string scenePath(const std::string& path)
{
    // Has to come first, as front() on an empty string is undefined.
    if (path.empty())
        return "scene";
    return path.front() == '[' ? "scene" + path : "scene." + path;
}

// Serves two tools that differ just in the report they ask for. A name other than measure_theme
// gets the design review, so a third tool sent here would need a branch of its own.
json::Value measureOrReview(const std::string& name, const json::Value& arguments)
{
    std::optional<OverlayTheme> theme = knownTheme(arguments);
    if (!theme)
        throw Failure("No theme with that id. Use list_themes.");
    ensureEffectChecked(*theme);
    const ThemeRenderer& renderer = ThemeRenderer::standard();
    std::string report;
    if (name == "measure_theme") {
        report = ThemeAudit::report(ThemeAudit::measure(renderer, *theme), *theme);
        // The live result is an extra: with measuresLive off, or when the run returns nothing, the
        // off-screen report is the whole answer and no error is raised.
        if (measuresLive)
            if (auto live = LiveMeasure::run(theme->id))
                report += "\n\n" + *live;
    } else {
        report = ThemeAudit::reviewText(ThemeAudit::review(renderer, *theme));
    }
    return text(theme->name + ":\n" + report);
}

} // namespace

// Looks a theme up by the "id" argument, with an exact match. A missing id, one that isn't a
// string and an unknown one all give nullopt, so callers answer them with the same message. Once
// this has succeeded, reading arguments.at("id") as a string can't throw, which setScene() and
// setScript() rely on.
std::optional<OverlayTheme> knownTheme(const json::Value& arguments)
{
    auto id = arguments.find("id");
    if (id == arguments.end() || !id->is_string())
        return std::nullopt;
    // The first match is moved out of the list, so all() has to return a list made for this call;
    // a shared one would lose that entry's contents.
    for (OverlayTheme& theme : OverlayTheme::all())
        if (theme.id == id->get_ref<const std::string&>())
            return std::move(theme);
    return std::nullopt;
}

// The names here and the comparisons in sceneCall() are separate strings that must agree: a tool
// added to just one of them is either listed but not answered, or answered but never listed here.
// The descriptions are what the assistant reads to choose a tool and fill in its arguments.
json::Value sceneTools()
{
    json::Value list = json::Value::array();
    list.push_back(tool("get_scene_guide",
                        "How to add props (objects in front of the background), widgets and interactions to a theme: every field, behaviour, trigger and action, the limits, and examples.",
                        json::Value::object(), {}, true));
    // The schema leaves the inside of `scene` open, so a misspelt or wrong field gets past it and
    // is left to the strict decoding in decodeScene().
    list.push_back(tool("set_scene",
                        "Give one of the user's own themes a scene: props, widgets and interactions (see get_scene_guide). Replaces the theme's scene; pass {} to remove it. Returns what was adjusted and a preview image.",
                        {{"id", property("string", "Theme id (mine tier).")},
                         {"scene", {{"type", "object"}, {"additionalProperties", true}, {"description", "{ props: [...], widgets: [...] }"}}}},
                        {"id", "scene"}));
    // Limits such as 4 moments or a span of 1–20 are given in words only; the schema itself
    // carries no maximum for a client to check against.
    list.push_back(tool("preview_scene",
                        "Pictures of a theme's scene at chosen moments, with simulated input, to check interactions. Each moment: { at: seconds relative to the meeting start (e.g. -40, -5, 0.5), click?: {x, y} (0…1), hover?: {x, y}, key?: \"l\", drag?: {from: {x, y}, to: {x, y}} }. Up to 4 moments; they're played in time order. Each picture shows that moment for real: props where they are then, and the background effect at that time (with the build-up near the start and any values the script set). With motion: true, instead a 3 × 3 contact sheet of the scene moving over span seconds (default 4) from `from` (or the first moment's time), plus how far and fast each prop moves, what appears or hides and what's said: use it to judge timing. For the background alone or a true-pixel close-up, use preview_theme with effect_only or crop.",
                        {{"id", property("string", "Theme id.")},
                         {"moments", {{"type", "array"},
                                      {"description", "Up to 4 moments (see above). Default: one moment 30 s before the start."},
                                      {"items", {{"type", "object"}, {"additionalProperties", true}}}}},
                         {"motion", property("boolean", "Contact sheet over time instead of pictures of the moments.")},
                         {"from", property("number", "With motion: seconds relative to the meeting start of the first frame (default: the first moment's at, or -30).")},
                         {"span", property("number", "With motion: seconds covered, 1–20 (default 4).")}},
                        {"id"}, true));
    list.push_back(tool("measure_theme",
                        "Measures what a theme costs to draw, per frame, off-screen: background effect (GPU), props (CPU, and each prop on its own), widgets and script ticks, against the budget for a smooth overlay on an entry-level laptop. Then plays the overlay for real for a few seconds on the user's computer (nearly invisibly) and reports the frame rate it held: lowest and average fps, worst frame gap, slow frames, main-thread and GPU time. Returns a verdict, the numbers, the most expensive props and what to cut. Run it after building a scene or effect; preview images can't show stutter.",
                        {{"id", property("string")}}, {"id"}, true));
    list.push_back(tool("check_design",
                        "Reviews a theme like a designer would: text and Join contrast against what's actually behind them (in any layout), props crowding the meeting text, how busy it is, things off screen, and colour harmony. Returns findings marked fix / consider / good.",
                        {{"id", property("string")}}, {"id"}, true));
    // `swipe` has no type in its schema because two are accepted: a string for a preset name, or
    // an object.
    list.push_back(tool("preview_swipe",
                        "Pictures of a theme's swipe-in (how the menu comes in on a three-finger swipe down) at 15, 35, 60 and 85% of the way, in a 2 × 2 grid. The meeting card stands in for the menu. Pass swipe to try one (a preset name or an object, see swipe in get_theme_format) without saving it.",
                        {{"id", property("string")},
                         {"swipe", {{"description", "Optional: a preset name or a swipe object to try instead of the theme's own."}}}},
                        {"id"}, true));
    list.push_back(tool("set_script",
                        "Give one of the user's own themes a script: JavaScript for logic props can't do alone (games, moods, memory). See SCRIPTS in get_scene_guide. Ovra dry-runs it (loads, ticks, clicks, keys) before saving and returns the exact error if it fails. Pass an empty source to remove it.",
                        {{"id", property("string")}, {"source", property("string")}}, {"id", "source"}));
    return list;
}

// Returns nullopt for a name that isn't one of these tools, which lets the caller tell "not mine"
// from a call that failed: failures leave as exceptions thrown by the handlers.
std::optional<json::Value> sceneCall(const std::string& name, const json::Value& arguments)
{
    if (name == "get_scene_guide")
        return text(SceneGuide::text());
    if (name == "set_scene")
        return setScene(arguments);
    if (name == "preview_scene")
        return previewScene(arguments);
    if (name == "set_script")
        return setScript(arguments);
    if (name == "preview_swipe")
        return previewSwipe(arguments);
    if (name == "measure_theme" || name == "check_design")
        return measureOrReview(name, arguments);
    return std::nullopt;
}

// Turns the assistant's object into a scene that can be stored, with a note for each adjustment. A
// wrong value throws Failure and ends the call, while what can be repaired is changed and noted.
// It saves nothing, so setScene() can also run it purely as a check.
std::pair<Scene, std::vector<std::string>> decodeScene(const json::Value& object)
{
    // Measured before decoding, so an oversized object never reaches the decoder.
    if (json::write(object).size() > maxSceneBytes)
        throw Failure("That scene is too big (limit 64 KB).");
    Scene scene;
    try {
        scene = Scene::decode(object, {.strictScene = true});
    } catch (const json::DecodeError& error) {
        throw Failure("Bad value at " + scenePath(error.path()) + ": " + error.problem() +
                      " See get_scene_guide for allowed values.");
    }
    std::vector<std::string> notes;
    // From here on `cleaned` is the scene that counts. sanitised() fills the notes first, and the
    // symbol check below adds its own after them.
    Scene cleaned = scene.sanitised(notes);
    for (Prop& prop : cleaned.props) {
        if (prop.kind != PropKind::Symbol)
            continue;
        std::string symbol = prop.look.symbol.value_or("");
        // A symbol without a file can't be drawn, so the prop becomes a circle instead of failing
        // the whole scene. A prop with no symbol set takes the same way. Just its kind changes; id
        // and look stay.
        if (symbols::fileFor(symbol))
            continue;
        notes.push_back("'" + prop.id + "': there's no symbol '" + symbol + "' in Ovra's set; it's drawn as a circle instead.");
        prop.kind = PropKind::Circle;
    }
    return {std::move(cleaned), std::move(notes)};
}

// Replaces or removes a theme's scene. The order matters: the theme must exist and the scene must
// decode before editable() is called, so a rejected call leaves nothing behind.
json::Value setScene(const json::Value& arguments)
{
    if (!knownTheme(arguments))
        throw Failure("No theme with that id. Use list_themes.");
    json::Value object = json::Value::object();
    // A `scene` that is missing or not an object leaves `object` empty, which counts as a removal
    // just like {}. An object holding only a script isn't empty and is stored as a scene with no
    // props.
    if (auto s = arguments.find("scene"); s != arguments.end() && s->is_object())
        object = *s;
    bool removing = object.empty();
    // Checked before anything is copied or saved.
    if (!removing)
        decodeScene(object);

    // The id returned here may differ from the one given, so the steps below use it alone. The
    // note opens the answer and tells the user about it.
    auto [id, note] = editable(arguments.at("id").get<std::string>());
    OverlayTheme theme = OverlayTheme::named(id);
    ThemeStyle style = storedStyle(id);

    std::vector<std::string> notes;
    std::string summary = "no scene";
    if (removing) {
        // The script is part of the scene, so it goes too.
        style.scene.reset();
    } else {
        // Decoded a second time because the earlier check threw its result away.
        auto [scene, adjusted] = decodeScene(object);
        notes = std::move(adjusted);
        // Asks the object as sent, not the decoded scene: without a "script" key the stored script
        // is kept, while a key that is present decides, whatever it holds. This must run before
        // style.scene is overwritten below.
        if (!object.contains("script"))
            scene.script = style.scene ? style.scene->script : std::nullopt;
        // Counted after the clean-up, so the numbers can be lower than what was sent, and before
        // the scene is moved away.
        summary = std::to_string(scene.props.size()) + " props, " + std::to_string(scene.widgets.size()) + " widgets";
        style.scene = std::move(scene);
    }
    ThemeLibrary::update(id, style, std::nullopt);
    // Posted after the update, so that whoever reloads on this signal finds the new scene.
    OvraSignals::postThemesChanged();

    std::string answer = note + "Saved on " + theme.name + ": " + summary + ".";
    if (!notes.empty()) {
        answer += "\nAdjusted:";
        for (const std::string& n : notes)
            answer += "\n- " + n;
    }
    answer += "\nUse preview_scene to check interactions (clicks, keys, the countdown).";
    // Fetched again by id, because `theme` was read before the update and would show the old
    // scene.
    return withPreview(answer, OverlayTheme::named(id));
}

// Stores, replaces or removes the script inside the theme's scene, leaving props and widgets as
// they are. An empty source means removal and skips the dry run, as does a source that is missing
// or not a string.
json::Value setScript(const json::Value& arguments)
{
    if (!knownTheme(arguments))
        throw Failure("No theme with that id.");
    std::string given = arguments.at("id").get<std::string>();
    std::string source;
    if (auto s = arguments.find("source"); s != arguments.end() && s->is_string())
        source = s->get<std::string>();

    if (!source.empty()) {
        std::vector<std::string> propIDs;
        // The dry run gets the ids of the props already stored. They are read from the theme as
        // given, since editable() mustn't run until the script has passed. With no stored style or
        // scene the list stays empty.
        if (auto stored = ThemeLibrary::style(given); stored && stored->scene)
            for (const Prop& prop : stored->scene->props)
                propIDs.push_back(prop.id);
        CustomEffects::CheckResult verdict = SceneScripts::checkSync(source, propIDs);
        // Thrown ahead of editable() and update(), which is what makes "nothing was changed" true.
        if (!verdict.ok)
            throw Failure("The script wasn't accepted, nothing was changed. Fix this and call set_script again:\n" +
                          verdict.error.value_or("Unknown problem."));
    }

    auto [id, note] = editable(given);
    OverlayTheme theme = OverlayTheme::named(id);
    ThemeStyle style = storedStyle(id);
    // A script can only be stored within a scene, so a theme that has none gets an empty one to
    // hold it.
    Scene scene = style.scene ? *style.scene : Scene{};
    scene.script = source.empty() ? std::nullopt : std::optional<SceneScript>(SceneScript{source});
    style.scene = std::move(scene);
    ThemeLibrary::update(id, style, std::nullopt);
    OvraSignals::postThemesChanged();

    if (source.empty())
        return text(note + "Removed the script.");
    return text(note + "The script passed its dry run and is saved on " + theme.name +
                ". Check it with preview_scene (clicks, keys and time all reach the script).");
}

} // namespace ovra::OvraConnector
