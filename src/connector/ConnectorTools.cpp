// The tool dispatcher, the theme tool table, the server's instructions and the result helpers.
#include "connector/OvraConnector.h"

#include "connector/BoardTools.h"

#include "backgrounds/EffectChecks.h"
#include "platform/Base64.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

namespace ovra::OvraConnector {

namespace {

// A tool's failure is an ordinary result marked isError, not a JSON-RPC error: handle puts it
// under "result" like a success, and the assistant can read the message and try again.
json::Value failed(const std::string& message)
{
    return {{"content", json::Value::array({{{"type", "text"}, {"text", message}}})}, {"isError", true}};
}

// The description key is left out when there is no text, so property("boolean") is just {"type":
// "boolean"}.
json::Value property(const char* type, const char* description = nullptr)
{
    json::Value p = {{"type", type}};
    if (description)
        p["description"] = description;
    return p;
}

// Built on the first call and shared from then on; each schema that uses it takes its own copy.
// The same goes for styleProp.
const json::Value& idProp()
{
    static const json::Value p = property("string", "Theme id, from list_themes.");
    return p;
}

const json::Value& styleProp()
{
    // Extra properties are allowed because the fields aren't listed here: the description sends
    // the assistant to get_theme_format for them, which keeps the long list out of every tool that
    // takes a style.
    static const json::Value p = {
        {"type", "object"},
        {"additionalProperties", true},
        {"description", "Theme settings to set (any subset). See get_theme_format for every field and allowed value."},
    };
    return p;
}

// Builds one entry of the tools/list reply. The default nullptr becomes a JSON null, which the
// check below takes as "no annotations", so the key is left out rather than sent as null. The
// names in required should also be keys of properties; nothing here checks that.
json::Value tool(const char* name, const char* description, json::Value properties, std::vector<std::string> required,
                 json::Value annotations = nullptr)
{
    json::Value t = {{"name", name}, {"description", description}, {"inputSchema", schema(std::move(properties), required)}};
    if (!annotations.is_null())
        t["annotations"] = std::move(annotations);
    return t;
}

// A hint for the client that a tool changes nothing. It is only advertised: call doesn't look at
// it, so marking a tool read-only doesn't stop it from writing.
const json::Value readOnly = {{"readOnlyHint", true}};

} // namespace

// The text the client gets in the initialize reply, before it has called any tool. It names tools
// and argument names in plain prose, so renaming one in the tables means changing it here too.
const std::string& instructions()
{
    static const std::string text = [] {
        // One entry is one line of the text, and the two-space indents continue the bullet above.
        // Keep the comma after each entry: without it C++ joins two neighbouring literals into
        // one, and their lines run together with no error.
        const char* lines[] = {
            "Ovra covers the user's screens just before each meeting. These tools make and change its themes.",
            "How to work well:",
            "- Call get_theme_format first to learn every setting and its allowed values.",
            "- Start from the closest existing theme (list_themes, then create_theme with based_on) and change what's needed.",
            "- After each change, look at the returned preview image and refine: keep the title readable against the",
            "  background (strong contrast between text and background), make Join stand out, and keep the look coherent.",
            "- Built-in themes never change: editing one (update_theme, set_scene, set_script, set_custom_effect) makes a",
            "  copy in the user's own themes and changes that; the reply names the copy's id. Only the user's own can be deleted.",
            "- For a background none of the built-in effects can do, write your own: read get_effect_guide (it covers craft",
            "  as well as the rules), then set_custom_effect. If it's rejected, fix exactly what the error says and try again.",
            "  Custom effects can keep state between frames (trails, flowing ink, simulations), return HDR light and use",
            "  Ovra's bloom, and read pictures you upload, so aim high.",
            "- For objects in the scene (props), live widgets and interactions, read get_scene_guide, then set_scene,",
            "  and check interactions with preview_scene.",
            "- To judge motion and timing, use preview_theme or preview_scene with motion: true: a contact sheet of frames",
            "  over time plus how far and fast each prop moves. Use preview_theme with effect_only: true to see the",
            "  background alone, large and at the resolution it really renders at. Scripts can drive a custom effect",
            "  (ovra.shader → u.params0/1) and read the meeting, music, weather and battery (see get_scene_guide and get_effect_guide).",
            "- For a picture no bundled one fits, draw it as SVG with upload_asset and use the \"asset:<id>\" it returns.",
            "  For Chinese, Japanese or Korean text, use the fonts pingfang, hiragino or mincho.",
            "- Before you call a theme done, run measure_theme (it must be smooth; it also plays the overlay for real and",
            "  reports the fps it held) and check_design (fix every \"fix\", and take the \"consider\" notes on how it looks",
            "  seriously: murky, static or hidden-behind-the-text art is a miss even when it's readable).",
            "",
            "Looks: a theme is the first thing the user sees before every meeting, so make it beautiful, not merely safe.",
            "- One strong idea with a clear focal point, real light (bright highlights, not everything near black), motion",
            "  you can see within a few seconds, and a composition that leaves the meeting text its own calm space.",
            "- Readability comes from where things sit (keep the area behind the text quieter, add a card or a little dim",
            "  there), not from darkening the whole picture.",
            "",
            "Performance:",
            "- Ovra must hold 75 frames a second, on an entry-level laptop as much as a fast desktop. The background effect gets",
            "  about 2 ms of GPU a frame and props a few ms of CPU. Ovra lowers an effect's render resolution on slower GPUs,",
            "  and set_custom_effect and measure_theme report the real cost, so trust the numbers rather than guessing.",
            "- Built-in effects are already tuned. For custom effects and busy scenes, follow the budgets in get_effect_guide",
            "  and get_scene_guide; within them, use the budget.",
        };
        std::string joined;
        // The line feed goes before each entry but the first, so the text doesn't end in one, and
        // an empty entry makes a blank line: "a", "", "b" becomes "a\n\nb".
        for (size_t i = 0; i < std::size(lines); ++i) {
            if (i > 0)
                joined += '\n';
            joined += lines[i];
        }
        return joined;
    }();
    return text;
}

// Describes the theme tools but runs none of them: the names are matched again by hand in call, so
// a tool added here needs a branch there or it ends as "Unknown tool". The descriptions are all
// the assistant has to go by when it picks a tool and fills in arguments, so limits quoted in them
// must follow the code that enforces them.
json::Value themeTools()
{
    json::Value list = json::Value::array();
    // A tool without arguments passes an explicit empty object, so its schema says "properties":
    // {}; a default json::Value would be written as null.
    list.push_back(tool("get_theme_format",
                        "Every theme setting: what it does, its type, and allowed values or ranges. Read this before making themes.",
                        json::Value::object(), {}, readOnly));
    list.push_back(tool("list_themes",
                        "All themes (designed, minimal, and the user's own 'mine'), which one is in use, the theme rules, and the user's calendars.",
                        json::Value::object(), {}, readOnly));
    list.push_back(tool("get_theme", "One theme's full settings, to start a new theme from it or to see what to change.",
                        {{"id", idProp()}}, {"id"}, readOnly));
    list.push_back(tool("create_theme",
                        "Make a new theme in the user's 'mine' list. Starts from based_on (or defaults), then applies style. Returns the id, anything that was adjusted, and a preview image.",
                        {{"name", property("string", "Short theme name, e.g. 'Foggy Harbour'.")},
                         {"based_on", property("string", "Optional id of a theme to start from.")},
                         {"style", styleProp()},
                         {"apply", property("boolean", "Also make it the theme in use.")}},
                        {"name"}));
    list.push_back(tool("update_theme",
                        "Change one of the user's own themes ('mine' tier). Only the given settings change. On a built-in theme it makes an editable copy and changes that (the reply's 'copied' names it). Returns a preview image.",
                        {{"id", idProp()}, {"name", property("string", "Optional new name.")}, {"style", styleProp()}},
                        {"id"}));
    json::Value scopes = {{"type", "string"}, {"enum", {"default", "calendar", "morning", "afternoon", "evening"}}};
    // Only theme_id is required by the schema, so scope and calendar_id may be absent. Removing a
    // calendar's rule still needs theme_id, sent as 'none'.
    list.push_back(tool("apply_theme",
                        "Use a theme: for every meeting (scope 'default'), for one calendar ('calendar', with calendar_id from list_themes), for a time of day ('morning' before noon, 'afternoon', 'evening' from 5 pm). theme_id 'none' removes a calendar rule.",
                        {{"theme_id", property("string")}, {"scope", scopes}, {"calendar_id", property("string")}},
                        {"theme_id"}));
    // Carries destructiveHint instead of readOnly, so a client that heeds the hints can ask the
    // user before the theme is deleted.
    list.push_back(tool("delete_theme", "Delete one of the user's own themes ('mine' tier).", {{"id", idProp()}}, {"id"},
                        {{"destructiveHint", true}}));
    // A bare number schema without a description, shared by the four sides of preview_theme's crop
    // and the items of set_custom_effect's params.
    json::Value number = {{"type", "number"}};
    // With the default from and span, the contact sheet runs from 30 to 26 seconds before the
    // meeting starts. The crop's limits agree with each other on a 1440 × 900 screen: 0.55 × 1440
    // and 0.88 × 900 are both 792 points, just under the 800 allowed.
    list.push_back(tool(
        "preview_theme",
        "A picture of the meeting overlay in this theme. With motion, instead a 3 × 3 contact sheet of 9 frames over time (background effect and props moving, each frame labelled with its time) plus an account of the motion: how far and fast each prop moves, what appears or hides, what's said. Use it to judge timing and speed. With on_screen, Ovra also shows it full screen on the user's computer (if Ovra is running).",
        {{"id", idProp()},
         {"on_screen", property("boolean")},
         {"motion", property("boolean", "Contact sheet over time instead of one still.")},
         {"from", property("number", "With motion: seconds relative to the meeting start of the first frame (default -30).")},
         {"span", property("number", "With motion: seconds from the first frame to the last, 1–20 (default 4).")},
         {"effect_only",
          property("boolean",
                   "Just the background (effect, colours, vignette), large (1440 × 900) and at the resolution Ovra actually renders it on screen, with the meeting text's area outlined. Use it to judge detail, light and composition.")},
         {"crop",
          {{"type", "object"},
           {"description",
            "A true-pixel close-up: { x, y, w, h } as fractions of the screen (0–1, e.g. {x:0.6,y:0.1,w:0.3,h:0.3}), rendered at high density (2 pixels per point) with the effect at the resolution it really draws at (its renderScale ceiling), as a lossless PNG. Works with effect_only (background alone) or without (the whole overlay: props, text, widgets). The crop can be at most 800 × 800 points (w ≤ 0.55, h ≤ 0.88)."},
           {"properties", {{"x", number}, {"y", number}, {"w", number}, {"h", number}}}}}},
        {"id"}, readOnly));
    list.push_back(tool("get_effect_guide",
                        "How to write a custom animated background (a small Metal-like shader function): inputs, helpers, rules and examples.",
                        json::Value::object(), {}, readOnly));
    // The "up to 4×" for renderScale comes from the scale working on both sides of the picture:
    // going from 0.5 to 1 doubles the width and the height, so four times the pixels are drawn.
    list.push_back(tool(
        "set_custom_effect",
        "Give one of the user's own themes a custom animated background you wrote (see get_effect_guide). Ovra checks it (rules, compile, speed, not blank) before use. Returns the exact problems to fix, or a preview image.",
        {{"id", idProp()},
         {"name", property("string", "Short name for the effect, e.g. 'Harbour lights'.")},
         {"source", property("string", "The effect's code: `float4 effect(float2 uv, float2 p, float t, constant U &u) {...}` plus any helper functions.")},
         {"params", {{"type", "array"}, {"items", number},
                     {"description", "Optional starting values (up to 8) for u.params0/u.params1, which the theme's script can change with ovra.shader."}}},
         {"bloom", property("number", "0–1: Ovra's own bloom pass makes the bright parts glow (real glow, soft and wide, at almost no cost to you). 0 or leave out for none.")},
         {"hdr", property("boolean", "The effect returns light, not paint: values above 1 are kept and a filmic curve rolls them off (hot cores burn toward white). Pair with bloom for glowing things.")},
         {"images", {{"type", "array"}, {"items", {{"type", "string"}}},
                     {"description", "Up to 4 pictures (\"asset:<id>\" from upload_asset) the effect reads with u.img(i, uv) / u.imgTiled(i, uv)."}}},
         {"renderScale", property("number", "0.25–1: the most of the screen's high-density pixels the effect may draw at (default 0.5; 1 = native, for fine lines and sharp detail). Ovra starts at 0.5 and climbs only while the GPU has room, falling back when it's busy, so 75 fps holds; measure_theme says what it reached. Costs up to 4× the GPU of 0.5.")}},
        {"id", "name", "source"}));
    // The schema requires just the name, since svg and data stand in for each other and a plain
    // required list can't say "one of these". An SVG of 1440 × 900 becomes 2880 × 1800 at 2×,
    // within the 4096 px limit. Base64 adds a third, so a 640 KB picture travels as about 853 KB,
    // far below the 16 MiB a request line may hold.
    list.push_back(tool(
        "upload_asset",
        "Add a picture or sound of your own for themes to use. Draw a picture as SVG text (svg: shapes, paths, gradients, text; no scripts or outside links; it's turned into a PNG once at 2× its width and height for high-density screens, up to 4096 px, so it draws as cheaply as a bundled picture: give a full-screen picture width=\"1440\" height=\"900\" and it's native on a high-density screen), or send PNG/JPEG (≤ 640 KB, up to 4096 px) or WAV/M4A/CAF/MP3 (≤ 400 KB, ≤ 10 s) as base64 data with its mimeType. Returns its name, \"asset:<id>\": use it as an image prop's look.image or look.frames, a layer's image, the theme's sound, a 'sound' reaction or ovra.sound(). Up to 30 assets.",
        {{"name", property("string", "Short label, e.g. 'Paper tiger'.")},
         {"svg", property("string", "SVG text (for a picture you draw).")},
         {"data", property("string", "Base64 file contents (instead of svg).")},
         {"mimeType", property("string", "With data: image/png, image/jpeg, audio/wav, audio/mp4, audio/x-caf or audio/mpeg.")}},
        {"name"}));
    return list;
}

// Puts the theme, scene and board tools in one list, built anew for each tools/list request. The
// entries are moved out of what sceneTools and boardTools return, so those must hand over a fresh
// list each time, not a shared one.
json::Value tools()
{
    json::Value list = themeTools();
    for (auto& t : sceneTools())
        list.push_back(std::move(t));
    for (auto& t : boardTools())
        list.push_back(std::move(t));
    return list;
}

// Runs one tool by name and returns its result. The theme tools are matched here, then the scene
// tools and the board tools are asked in turn. Failures thrown on the way, such as str finding an
// argument missing, become error results in the handlers below. That matters because respond
// guards only the writing of a reply, not the handling of the request.
json::Value call(const std::string& name, const json::Value& arguments)
{
    try {
        if (name == "get_theme_format")
            return text(themeFormat());
        if (name == "list_themes")
            return text(json(listThemes()));
        if (name == "get_theme")
            return text(json(themeInfo(str(arguments, "id"))));
        if (name == "create_theme")
            return create(arguments);
        if (name == "update_theme")
            return update(arguments);
        if (name == "apply_theme")
            return text(apply(arguments));
        if (name == "delete_theme")
            return text(remove(str(arguments, "id")));
        if (name == "get_effect_guide")
            return text(CustomEffects::guide());
        if (name == "upload_asset")
            return uploadAsset(arguments);
        if (name == "set_custom_effect")
            return setEffect(arguments);
        if (name == "preview_theme")
            return previewTheme(arguments);
        // An empty result means the name isn't a scene tool, and the search goes on. A scene tool
        // that fails must therefore throw or return an error result, or the call would end as an
        // unknown tool.
        if (auto result = sceneCall(name, arguments))
            return std::move(*result);
        if (auto result = boardCall(name, arguments))
            return std::move(*result);
        // Thrown inside the try, so the assistant reads it as a tool result. The -32601 error is
        // kept for unknown JSON-RPC methods.
        throw Failure("Unknown tool " + name + ".");
    } catch (const Failure& failure) {
        // Failure has its own handler, ahead of the general one, because its text is in message
        // rather than what().
        return failed(failure.message);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

// The shape of most plain replies: a content list holding a single text item. Structured data goes
// through json first, as in text(json(listThemes())), so the assistant gets it as JSON inside a
// string.
json::Value text(std::string_view text) { return content(json::Value::array({textItem(text)})); }

json::Value textItem(std::string_view text) { return {{"type", "text"}, {"text", std::string(text)}}; }

// JSON can't hold raw bytes, so the picture travels as base64. The cast only views the bytes as
// characters for the encoder; mimeType is passed on as given and must match what the bytes are.
json::Value imageItem(const std::vector<std::uint8_t>& bytes, std::string_view mimeType)
{
    return {{"type", "image"},
            {"data", base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))},
            {"mimeType", std::string(mimeType)}};
}

// Sets no isError, which marks a success; failed builds its own object to add that flag.
json::Value content(json::Value items) { return {{"content", std::move(items)}}; }

// Shares its name with the json namespace. Before :: C++ looks up only namespaces and types, so
// json::write still means the namespace, while json(value) calls this function.
std::string json(const json::Value& value)
{
    try {
        return json::write(value, {.pretty = true, .sortKeys = true});
    } catch (const std::exception&) {
        // Text that can't be written gives an empty object instead of an exception, so the tool
        // still replies, though without its data.
        return "{}";
    }
}

// Reads a required argument. A missing key, a value that isn't a string and an empty string are
// all treated alike: {"id": 5} and {"id": ""} both end as "'id' is required." Call it where
// Failure is caught, as it is inside call.
std::string str(const json::Value& arguments, std::string_view key)
{
    if (arguments.is_object())
        if (auto it = arguments.find(key); it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    throw Failure("'" + std::string(key) + "' is required.");
}

// The input schema in the form tools/list sends. An empty required list is written as [], not left
// out.
json::Value schema(json::Value properties, const std::vector<std::string>& required)
{
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}};
}

// Turns a style into JSON by encoding it and parsing the text again, so the keys are the ones the
// encoder writes. If either step fails, or the text isn't an object, the caller gets an empty
// object and can go on without a check.
json::Value dict(const ThemeStyle& style)
{
    try {
        json::Value parsed;
        if (json::parse(style.encoded(), parsed) && parsed.is_object())
            return parsed;
    } catch (const std::exception&) {
    }
    return json::Value::object();
}

const char* const defaultAssistantWebHost = "claude.ai";

// The stored setting wins when it is a string with something in it. An absent, empty or non-string
// value falls back to the default, so the result isn't empty.
std::string assistantWebHost()
{
    auto stored = Settings::standard().value("assistantWebHost");
    if (stored && stored->is_string() && !stored->get_ref<const std::string&>().empty())
        return stored->get<std::string>();
    return defaultAssistantWebHost;
}

// Here text:: is the namespace from platform/Text.h, not the text function above: a name before ::
// can't be a function.
std::string cutName(std::string_view name) { return text::firstCharacters(name, 40); }

} // namespace ovra::OvraConnector
