// The theme style patch: a partial style from the assistant laid over a whole one.
#include "connector/OvraConnector.h"

#include "themes/SwipeIn.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace ovra::OvraConnector {

namespace {

// Optional settings a patch may add although the base doesn't have them. Scenes and custom effects
// have tools of their own.
constexpr std::array<std::string_view, 8> extraKeys{"bundledImage", "sound", "layout", "placement",
                                                    "grid", "swipe", "layers", "menus"};

bool isExtraKey(std::string_view key)
{
    return std::find(extraKeys.begin(), extraKeys.end(), key) != extraKeys.end();
}

std::string presetNames()
{
    std::string names;
    for (const auto& preset : SwipeIn::presets()) {
        if (!names.empty())
            names += ", ";
        names += preset.id;
    }
    return names;
}

// A preset name becomes the preset's whole record; an encoding failure drops the key.
void resolveSwipeName(json::Value& patch)
{
    auto it = patch.find("swipe");
    if (it == patch.end() || !it->is_string())
        return;
    std::string name = it->get<std::string>();
    auto preset = SwipeIn::named(name);
    if (!preset)
        throw Failure("'" + name + "' isn't a swipe-in preset. Presets: " + presetNames() +
                      ", or an object (see get_theme_format).");
    json::Value encoded;
    bool ok = false;
    try {
        ok = json::parse(json::encodeText(*preset), encoded);
    } catch (const std::exception&) {
    }
    if (ok)
        *it = std::move(encoded);
    else
        patch.erase(it);
}

// How an adjusted value reads in a note: numbers as the writer writes them, strings bare, the rest
// as compact JSON.
std::string plainText(const json::Value* value)
{
    if (!value)
        return "none";
    if (value->is_string())
        return value->get<std::string>();
    try {
        return json::write(*value);
    } catch (const std::exception&) {
        return "none";
    }
}

ThemeStyle decodePatched(const json::Value& merged)
{
    try {
        return ThemeStyle::decode(merged, {.strictScene = true});
    } catch (const json::DecodeError& error) {
        // A missing required setting (one the patch set to null) reads as the decoder says it.
        if (error.problem() == "missing key" || error.problem() == "null value")
            throw;
        throw Failure("Bad value for '" + error.path() + "': " + error.problem() + ". See get_theme_format.");
    }
}

} // namespace

std::pair<ThemeStyle, std::vector<std::string>> merge(const json::Value& patchIn, const ThemeStyle& style)
{
    json::Value base = dict(style);
    json::Value patch = patchIn.is_object() ? patchIn : json::Value::object();
    patch.erase("imagePath");
    resolveSwipeName(patch);

    std::vector<std::string> notes;
    for (auto it = patch.begin(); it != patch.end();) {
        if (base.contains(it.key()) || isExtraKey(it.key())) {
            ++it;
            continue;
        }
        notes.push_back("Ignored unknown setting '" + it.key() + "'.");
        it = patch.erase(it);
    }

    json::Value merged = base;
    for (auto it = patch.begin(); it != patch.end(); ++it)
        merged[it.key()] = it.value();
    for (auto it = merged.begin(); it != merged.end();)
        it = it->is_null() ? merged.erase(it) : std::next(it);

    ThemeStyle decoded = decodePatched(merged);
    ThemeStyle cleaned = decoded.sanitised();

    json::Value before = dict(decoded);
    json::Value after = dict(cleaned);
    for (auto it = patch.begin(); it != patch.end(); ++it) {  // keys in ascending order
        const std::string& key = it.key();
        auto was = before.find(key);
        auto now = after.find(key);
        if (was != before.end()) {
            if (now != after.end() && *was == *now)
                continue;
        } else if (now == after.end()) {
            continue;
        }
        notes.push_back("Adjusted '" + key + "' to " + plainText(now != after.end() ? &*now : nullptr) +
                        " (out of range or not allowed).");
    }
    return {std::move(cleaned), std::move(notes)};
}

} // namespace ovra::OvraConnector
