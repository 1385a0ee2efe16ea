// The connector export: the tool table, the built-in themes, the default record, the format guide, the
// scene vocabulary and the server description, generated from what the server itself uses.
#include "connector/OvraConnector.h"

#include "backgrounds/EffectChecks.h"
#include "platform/Files.h"
#include "scenes/SceneGuide.h"
#include "themes/CardGrid.h"
#include "themes/OverlaySounds.h"
#include "themes/Scene.h"
#include "themes/SwipeIn.h"
#include "themes/ThemeEnums.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"
#include "themes/WidgetKind.h"
#include "themes/WidgetOptions.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace ovra::OvraConnector {

namespace {

// Gives an enum's raw strings as a JSON array, in the order rawValues lists them. Everything built
// from it follows the enum tables, so a value added there reaches the export without a change
// here.
template <class E>
json::Value values()
{
    json::Value list = json::Value::array();
    for (std::string_view value : rawValues<E>())
        list.push_back(std::string(value));
    return list;
}

// A closed pair, lowest first. The parameters are doubles, so a call such as range(0, 24) stores
// floating-point numbers, not integers.
json::Value range(double lowest, double highest) { return json::Value::array({lowest, highest}); }

// A record's JSON as its encoder writes it, read back; an empty object (or array) when that fails.
template <class Record>
json::Value encodedValue(const Record& record, json::Value fallback = json::Value::object())
{
    // A throw from the encoder and a parse that returns false both end at the fallback, so callers
    // can't tell a failed record from one that encodes to the fallback's value.
    try {
        json::Value parsed;
        if (json::parse(json::encodeText(record), parsed))
            return parsed;
    } catch (const std::exception&) {
    }
    return fallback;
}

// Lists the minimal presets first and the designed ones after them. Both go through the same
// lambda, so an entry has the same four keys in either tier.
json::Value builtins()
{
    json::Value list = json::Value::array();
    auto add = [&](const ThemePreset& preset, const char* tier) {
        json::Value style = encodedValue(preset.style);
        // The image path is dropped from the exported style. Erasing by key is harmless when the
        // key is absent, but it needs an object, which is why the default fallback of encodedValue
        // suits this call.
        style.erase("imagePath");
        list.push_back({{"id", preset.id}, {"name", preset.name}, {"tier", tier}, {"style", std::move(style)}});
    };
    // The minimal presets depend on a dim value, and the custom input's own is used here. The
    // preset with the id "custom" is passed over, so it doesn't appear among the built-ins.
    for (const ThemePreset& preset : *ThemePresets::minimal(ThemeStyles::Input::customDim()))
        if (preset.id != "custom")
            add(preset, "minimal");
    for (const ThemePreset& preset : ThemePresets::designed())
        add(preset, "designed");
    return list;
}

json::Value fonts() { return values<FontChoice>(); }

// Chimes come before system sounds. The loop goes over the addresses of the two lists, so neither
// is copied, and a name found in both would be listed twice.
json::Value sounds()
{
    json::Value list = json::Value::array();
    for (const auto* names : {&OverlaySounds::chimes(), &OverlaySounds::system()})
        for (const std::string& name : *names)
            list.push_back(name);
    return list;
}

json::Value scene()
{
    json::Value widgets = json::Value::array();
    json::Value styles = json::Value::object();
    // The array and the style map are filled from the same raw name in one pass, so each entry of
    // "widgets" has a matching key in "widgetStyles".
    for (WidgetKind kind : allWidgetKinds()) {
        widgets.push_back(std::string(rawValue(kind)));
        styles[std::string(rawValue(kind))] = WidgetOptions::styles(kind);
    }
    json::Value legacy = json::Value::object();
    // An old name that legacyWidget can't map is left out. A mapping without a style still gets a
    // "style" key, so readers can count on both keys being there.
    for (std::string_view name : legacyWidgetNames())
        if (auto mapped = legacyWidget(name))
            legacy[std::string(name)] = {{"kind", std::string(rawValue(mapped->first))},
                                         {"style", std::string(mapped->second.value_or(""))}};
    // The braces become an object because each element is a pair that starts with a string; a
    // single entry of another shape would turn the whole value into an array. The limits, such as
    // maxProps and maxScript, are literals, so a changed limit has to be edited here by hand.
    return {
        {"propKinds", values<PropKind>()},
        {"behaviours", values<PropBehaviour::Kind>()},
        {"triggers", values<PropReaction::Trigger>()},
        {"actions", values<PropReaction::Action>()},
        {"widgets", std::move(widgets)},
        {"cards", values<WidgetCard>()},
        {"fonts", fonts()},
        {"weights", values<WeightChoice>()},
        {"maxProps", 40},
        {"maxScript", 24000},
        {"where", values<SceneWhere>()},
        {"maxWidgets", 10},
        {"widgetImages", WidgetOptions::images()},
        {"maxPhoto", 160000},
        {"widgetColors", {"accent", "text", "color1", "color2", "accentText"}},
        {"widgetStyles", std::move(styles)},
        {"widgetLegacy", std::move(legacy)},
        {"widgetSources", WidgetOptions::sources()},
        {"widgetMetrics", WidgetOptions::allMetrics()},
    };
}

// Describes what a theme may contain: field names, allowed enum values and number ranges. The enum
// lists come from rawValues, while the ranges, the colour names and maxBlocks are written out
// below and must be kept in step by hand.
json::Value server()
{
    json::Value fields = json::Value::array();
    // The field names are taken from an encoded default style, so a new field that the encoder
    // writes for a default style is listed by itself. If encoding fails, only the ten names added
    // below remain.
    json::Value defaults = encodedValue(ThemeStyle{});
    for (auto it = defaults.begin(); it != defaults.end(); ++it)  // parsed objects keep keys sorted
        fields.push_back(it.key());
    // These are appended after the sorted keys without a check for duplicates, so a name belongs
    // here only while the encoding of a default style doesn't contain it.
    for (const char* optional : {"bundledImage", "sound", "customEffect", "scene", "layout", "placement", "grid",
                                 "swipe", "layers", "menus"})
        fields.push_back(optional);

    // Keyed by preset id, so two presets with the same id would leave only the later one.
    json::Value presets = json::Value::object();
    for (const auto& preset : SwipeIn::presets())
        presets[preset.id] = encodedValue(preset.style);

    // "none" is put in front of the animated kinds, so it is the first choice in the "effect"
    // list.
    json::Value effects = values<AnimatedKind>();
    effects.insert(effects.begin(), "none");

    return {
        {"instructions", instructions()},
        {"fields", std::move(fields)},
        {"swipe",
         {
             {"presets", std::move(presets)},
             {"curve", values<SwipeIn::Curve>()},
             {"pivot", values<SwipeFrame::Pivot>()},
             {"kind", values<SwipeMask::Kind>()},
             {"edge", values<SwipeMask::Edge>()},
             {"from", values<SwipeMask::Origin>()},
             {"frame",
              {{"opacity", range(0, 1)}, {"scale", range(0.6, 1.4)}, {"x", range(-400, 400)}, {"y", range(-400, 400)},
               {"rotateX", range(-40, 40)}, {"rotateY", range(-40, 40)}, {"rotate", range(-20, 20)}, {"blur", range(0, 24)}}},
             {"lag", range(0, 0.5)},
             {"bounce", range(0, 0.4)},
             {"softness", range(0, 1)},
             {"count", range(2, 16)},
         }},
        {"enums",
         {
             {"background", values<BackgroundKind>()},
             {"font", fonts()},
             {"countdownFont", fonts()},
             {"weight", values<WeightChoice>()},
             {"shape", values<ButtonShape>()},
             {"menus", values<MenuSurface>()},
             {"secondary", values<SecondaryLook>()},
             {"card", values<CardLook>()},
             {"entrance", values<EntranceStyle>()},
             {"layout", values<ThemeLayout>()},
             {"effect", std::move(effects)},
             {"bundledImage", {"zen", "space", "lofi"}},
             {"sound", sounds()},
             {"anchor", values<GridAnchor>()},
             {"part", values<CardPart>()},
             {"align", values<HAlign>()},
         }},
        {"ranges",
         {{"angle", range(0, 360)}, {"dim", range(0, 0.9)}, {"tintAmount", range(0, 0.8)}, {"vignette", range(0, 1)},
          {"titleSize", range(36, 110)}, {"tracking", range(-3, 12)}, {"buttonSize", range(0.6, 1.4)}, {"glow", range(0, 1)},
          {"cardOpacity", range(0, 1)}, {"cardRadius", range(0, 60)}}},
        {"layoutRanges",
         {{"placement",
           {{"col", range(0, 24)}, {"row", range(0, 16)}, {"width", range(6, 24)}, {"scale", range(0.7, 1.3)},
            {"dx", range(-8, 8)}, {"dy", range(-8, 8)}}},
          {"block", {{"col", range(0, 24)}, {"row", range(0, 16)}, {"span", range(2, 24)}, {"size", range(0.6, 2)}}}}},
        {"maxBlocks", 12},
        {"gridStarter", encodedValue(CardGrid::starter(), json::Value::array()).value("blocks", json::Value::array())},
        {"colors", {"color1", "color2", "tint", "text", "accent", "accentText", "cardColor"}},
    };
}

// Every file is replaced atomically; one that can't be made or written is left out.
void writeFile(const std::string& folder, const char* name, const std::function<std::string()>& contents)
{
    // The contents arrive as a function so that they are built inside this try. A throw while
    // making one text then costs only that file, and the calls after it still run. The text is
    // finished before writing starts, so such a failure leaves an earlier copy as it was.
    try {
        files::writeAtomically(folder + "/" + name, contents(), 0644);
    } catch (const std::exception&) {
    }
}

// Sorted keys and fixed formatting keep the text the same for the same data, so comparing two
// exports shows real changes only.
std::string jsonText(const json::Value& value) { return json::write(value, {.pretty = true, .sortKeys = true}); }

} // namespace

// Makes the folder and writes eight files into it one by one. Failures aren't reported to the
// caller, and files with other names already in the folder are left alone.
void exportTo(const std::string& path)
{
    std::error_code error;
    std::string folder = std::filesystem::absolute(path, error).string();
    // On failure this overload of absolute returns an empty path, and joining that with
    // "/tools.json" would point at the root of the disk. The path as given is used instead.
    if (error)
        folder = path;
    // A failure here isn't final: if the folder can't be used, each write below fails and is
    // swallowed by itself.
    try {
        files::makeFolders(folder, 0755);
    } catch (const std::exception&) {
    }
    writeFile(folder, "tools.json", [] { return jsonText(tools()); });
    writeFile(folder, "builtins.json", [] { return jsonText(builtins()); });
    writeFile(folder, "defaults.json", [] { return jsonText(encodedValue(ThemeStyle{})); });
    writeFile(folder, "theme-format.txt", [] { return themeFormat(); });
    writeFile(folder, "effect-guide.txt", [] { return CustomEffects::guide(); });
    writeFile(folder, "scene-guide.txt", [] { return SceneGuide::text(); });
    writeFile(folder, "scene.json", [] { return jsonText(scene()); });
    writeFile(folder, "server.json", [] { return jsonText(server()); });
}

} // namespace ovra::OvraConnector
