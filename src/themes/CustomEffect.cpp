/*
 * Loads, saves and normalises a custom effect and works out from it how it is to be rendered. Name
 * and source are required, while the other fields are optional and stay unset when absent.
 * `sanitised` brings those into range and unsets the ones equal to the default, and
 * `renderOptions` fills in the defaults and scans the source text for the features it uses.
 */
#include "themes/CustomEffect.h"

#include <nlohmann/json.hpp>

#include "platform/Digest.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

constexpr std::string_view assetPrefix = "asset:";

// Compares against fixed characters, so the answer doesn't depend on the locale and a negative
// `char` is no problem, as it would be for `std::isspace`.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// "asset:" and an id of 4 to 24 letters, digits or "-": a reference that can only name a stored
// asset, never a path.
bool isAssetReference(std::string_view name)
{
    if (name.substr(0, assetPrefix.size()) != assetPrefix)
        return false;
    // The prefix matched, so the name has at least its length and this `substr` can't throw.
    std::string_view id = name.substr(assetPrefix.size());
    std::size_t n = text::characterCount(id);
    // "asset:ab-12" passes with an id of five characters; "asset:../x" has a long enough id but
    // fails on the dots and the slash.
    return n >= 4 && n <= 24 && text::isLettersDigits(id, "-");
}

std::size_t skipSpaces(std::string_view s, std::size_t i)
{
    while (i < s.size() && isSpace(s[i]))
        ++i;
    // At most `s.size()`, where `substr` still gives an empty view, so callers needn't test before
    // comparing.
    return i;
}

// "\.\s*prev\s*\("
bool callsPrevAsMember(std::string_view s)
{
    // Each dot is tried in turn: "layer. prev (uv)" matches, while ".previous(" doesn't, because
    // an "i" and not a bracket follows "prev".
    for (std::size_t dot = s.find('.'); dot != std::string_view::npos; dot = s.find('.', dot + 1)) {
        std::size_t i = skipSpaces(s, dot + 1);
        if (s.substr(i, 4) != "prev")
            continue;
        i = skipSpaces(s, i + 4);
        if (i < s.size() && s[i] == '(')
            return true;
    }
    return false;
}

// "float4\s+display\s*\("
bool definesDisplay(std::string_view s)
{
    for (std::size_t at = s.find("float4"); at != std::string_view::npos; at = s.find("float4", at + 1)) {
        std::size_t i = at + 6;
        std::size_t afterSpaces = skipSpaces(s, i);
        // At least one space is needed, so "float4display(" is passed over and the search goes on.
        if (afterSpaces == i)
            continue;
        if (s.substr(afterSpaces, 7) != "display")
            continue;
        i = skipSpaces(s, afterSpaces + 7);
        if (i < s.size() && s[i] == '(')
            return true;
    }
    return false;
}

} // namespace

CustomEffect CustomEffect::decode(const json::Value& value)
{
    json::object(value, "");
    CustomEffect e;
    e.name = json::text(json::require(value, "name"), "name");
    e.source = json::text(json::require(value, "source"), "source");
    // An absent list stays unset, which differs from an empty one; `encode` writes only what is
    // set.
    if (const json::Value* v = json::find(value, "params")) {
        json::array(*v, "params");
        std::vector<double> list;
        list.reserve(v->size());
        for (const auto& element : *v)
            list.push_back(json::number(element, "params"));
        e.params = std::move(list);
    }
    if (const json::Value* v = json::find(value, "bloom"))
        e.bloom = json::number(*v, "bloom");
    if (const json::Value* v = json::find(value, "hdr"))
        e.hdr = json::flag(*v, "hdr");
    if (const json::Value* v = json::find(value, "images")) {
        json::array(*v, "images");
        std::vector<std::string> list;
        for (const auto& element : *v)
            list.push_back(json::text(element, "images"));
        e.images = std::move(list);
    }
    if (const json::Value* v = json::find(value, "renderScale"))
        e.renderScale = json::number(*v, "renderScale");
    return e;
}

void CustomEffect::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("name", name);
    w.member("source", source);
    if (params)
        w.member("params", *params);
    if (bloom)
        w.member("bloom", *bloom);
    if (hdr)
        w.member("hdr", *hdr);
    if (images)
        w.member("images", *images);
    if (renderScale)
        w.member("renderScale", *renderScale);
    w.endObject();
}

CustomEffect CustomEffect::sanitised() const
{
    CustomEffect e = *this;
    e.params.reset();
    if (params) {
        std::vector<double> kept;
        // At most eight values are kept. One that isn't finite becomes 0 and isn't dropped, since
        // dropping it would shift the later parameters: {5000, NaN, 2} becomes {1000, 0, 2}.
        for (std::size_t i = 0; i < params->size() && i < 8; ++i) {
            double v = (*params)[i];
            kept.push_back(std::isfinite(v) ? std::clamp(v, -1000.0, 1000.0) : 0);
        }
        if (!kept.empty())
            e.params = std::move(kept);
    }
    e.bloom.reset();
    // Zero, negative and non-finite values leave bloom unset, which `renderOptions` reads as 0;
    // 1.7 becomes 1.
    if (bloom && std::isfinite(*bloom) && *bloom > 0)
        e.bloom = std::min(*bloom, 1.0);
    e.hdr.reset();
    if (hdr && *hdr)
        e.hdr = true;
    e.images.reset();
    if (images) {
        std::vector<std::string> kept;
        for (const auto& name : *images) {
            // Counts accepted names only, so an invalid reference doesn't use up one of the four
            // places.
            if (kept.size() == 4)
                break;
            if (isAssetReference(name))
                kept.push_back(name);
        }
        if (!kept.empty())
            e.images = std::move(kept);
    }
    e.renderScale.reset();
    if (renderScale && std::isfinite(*renderScale)) {
        double v = std::clamp(*renderScale, 0.25, 1.0);
        // 0.5 is what `renderOptions` assumes when nothing is set, so it is left out; 0.1 is
        // stored as 0.25. The two places must agree on the default.
        if (v != 0.5)
            e.renderScale = v;
    }
    return e;
}

// Takes the stored values as they are, without clamping; bringing them into range is the work of
// `sanitised`.
EffectOptions CustomEffect::renderOptions() const
{
    EffectOptions o;
    o.feedback = callsPrevAsMember(source);
    o.display = definesDisplay(source);
    o.bloom = bloom ? float(*bloom) : 0;
    o.hdr = hdr.value_or(false);
    o.images = images.value_or(std::vector<std::string>{});
    o.renderScale = renderScale ? float(*renderScale) : 0.5f;
    return o;
}

// Depends on the source text alone, so effects that differ only in name or parameters share a
// hash.
std::string CustomEffects::hash(std::string_view source) { return digest::sha256Hex(source); }

} // namespace ovra
