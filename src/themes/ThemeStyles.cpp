/*
 * Rebuilds the user's edited presets from the settings. Input::current takes a snapshot of the
 * stored bytes and the dim value, and decoded passes it through a memo to decode, which lays each
 * stored entry over its preset's JSON and reads the result strictly. The snapshot is the memo's
 * key, so a changed setting leads to a new computation.
 */
#include "themes/ThemeStyles.h"

#include "platform/Memo.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ovra {

namespace {
std::atomic<int> computeCount{0};
}

double ThemeStyles::Input::customDim()
{
    auto value = Settings::standard().value("customDim");
    // A stored value of another type counts as unset.
    if (value && value->is_number())
        return value->get<double>();
    return 0.45;
}

ThemeStyles::Input ThemeStyles::Input::current()
{
    return {Settings::standard().data("themeStyles").value_or(std::string()), customDim()};
}

ThemeStyles::Map ThemeStyles::decode(std::string_view bytes, const std::vector<ThemePreset>& presets)
{
    Map result;
    json::Value stored;
    if (!json::parse(bytes, stored) || !stored.is_object())
        return result;
    // One entry that isn't an object voids the whole map. It is checked ahead of the merging, so
    // no partial result comes out.
    for (const auto& [key, entry] : stored.items())
        if (!entry.is_object())
            return result;
    for (const auto& [key, entry] : stored.items()) {
        const ThemePreset* preset = nullptr;
        for (const ThemePreset& p : presets)
            if (p.id == key) {
                preset = &p;
                break;
            }
        if (!preset)
            continue;
        json::Value merged;
        try {
            if (!json::parse(preset->style.encoded(), merged) || !merged.is_object())
                continue;
        } catch (const std::exception&) {
            continue;
        }
        // Replaces whole top-level members: an entry {"dim": 0.3} changes only dim, but an entry
        // with "grid" replaces the preset's entire grid.
        for (const auto& [field, value] : entry.items())
            merged[field] = value;
        try {
            // The right side is evaluated first, so a failed decode doesn't leave a default style
            // under the key.
            result[key] = ThemeStyle::decode(merged);
        } catch (const json::DecodeError&) {
        }
    }
    return result;
}

std::shared_ptr<const ThemeStyles::Map> ThemeStyles::decoded(const Input& input)
{
    static Memo<Input, std::shared_ptr<const Map>> memo;
    // The function may depend on nothing but its input, or the memo would hand out stale maps.
    // Callers share one read-only map, which their pointer keeps alive.
    return memo.value(input, [](const Input& in) {
        ++computeCount;
        return std::make_shared<const Map>(decode(in.data, *ThemePresets::minimal(in.dim)));
    });
}

int ThemeStyles::computations()
{
    return computeCount.load();
}

} // namespace ovra
