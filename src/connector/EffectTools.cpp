// The custom effect and asset tools: set_custom_effect (checked before anything changes) and
// upload_asset (kept by the asset store, answered with a small preview of a picture).
#include "connector/OvraConnector.h"

#include "backgrounds/EffectChecks.h"
#include "platform/AssetStore.h"
#include "platform/Base64.h"
#include "platform/Printf.h"
#include "platform/RandomUUID.h"
#include "themes/CustomEffect.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/services/OvraSignals.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ovra::OvraConnector {

namespace {

// The refusal in setEffect spells this number out as "4", so the two change together.
constexpr std::size_t maxImages = 4;
// Only quoted in setEffect's answer. What passes is decided by CustomEffects::checkSync, so
// changing this value alters the wording and not the check.
constexpr double testFrameLimitMs = 0.6;
constexpr int assetPreviewSide = 512;

// The kind test comes in as a member pointer, so a missing key and a value of the wrong kind both
// give nothing, and get<T>() runs only on a value that passed. A "bloom" of "0.5" in quotes is
// therefore treated as not given.
template <class T>
std::optional<T> typed(const json::Value& arguments, const char* key, bool (json::Value::*is)() const noexcept)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !((*it).*is)())
        return std::nullopt;
    return it->get<T>();
}

// All or nothing: [1, "x", 2] gives no list instead of [1, 2], because dropping an entry would
// shift the later ones to other positions. An empty array is still a list, with no entries.
std::optional<std::vector<double>> numbers(const json::Value& arguments, const char* key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const json::Value& v : *it) {
        if (!v.is_number())
            return std::nullopt;
        out.push_back(v.get<double>());
    }
    return out;
}

std::optional<std::vector<std::string>> strings(const json::Value& arguments, const char* key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const json::Value& v : *it) {
        if (!v.is_string())
            return std::nullopt;
        out.push_back(v.get<std::string>());
    }
    return out;
}

// The shape of the id is tested before the store is asked for it, so "asset:" with nothing after
// it or with a malformed id is refused the same way as an unknown one.
bool isStoredAsset(const std::string& reference)
{
    constexpr std::string_view prefix = "asset:";
    if (!reference.starts_with(prefix))
        return false;
    std::string id = reference.substr(prefix.size());
    return AssetStore::isAssetID(id) && AssetStore::all().contains(id);
}

// "a" and eight characters of a fresh UUID: nine letters and digits.
std::string newAssetID()
{
    std::string uuid = randomUUID();
    std::erase(uuid, '-');
    return "a" + uuid.substr(0, 8);
}

// Base64 with anything outside its alphabet (line breaks, spaces) skipped.
std::optional<std::string> decodeData(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    // The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can
    // be. '-' and '_' are kept along with '+' and '/', and base64::decode judges what remains.
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_')
            kept += c;
    return base64::decode(kept);
}

} // namespace

// Every check of the source and the pictures comes before editable, which may create a copy of a
// built-in theme. A refused effect or picture thus leaves no stray copy behind.
json::Value setEffect(const json::Value& arguments)
{
    std::string source = str(arguments, "source");
    std::string name = cutName(typed<std::string>(arguments, "name", &json::Value::is_string).value_or("Custom"));

    CustomEffects::CheckResult check = CustomEffects::checkSync(source);
    if (!check.ok)
        throw Failure("The effect wasn't accepted, nothing was changed. Fix this and call set_custom_effect again:\n" +
                      check.error.value_or("Unknown problem."));

    std::optional<std::vector<std::string>> images = strings(arguments, "images");
    if (images) {
        // Unknown pictures are reported before the count, so five entries with one bad reference
        // get the message about that reference.
        for (const std::string& entry : *images)
            if (!isStoredAsset(entry))
                throw Failure("No picture '" + entry +
                              "'. Upload it with upload_asset and use the \"asset:<id>\" it returns.");
        if (images->size() > maxImages)
            throw Failure("At most 4 images.");
    }

    // The id returned can differ from the one passed in, when a built-in theme was copied.
    // Everything below must use this id and not the argument.
    auto [id, note] = editable(str(arguments, "id"));
    OverlayTheme theme = existing(id);
    std::optional<ThemeStyle> style = ThemeLibrary::style(id);
    if (!style)
        throw Failure("No theme with id " + id + ".");

    CustomEffect effect{
        .name = name,
        .source = source,
        .params = numbers(arguments, "params"),
        .bloom = typed<double>(arguments, "bloom", &json::Value::is_number),
        .hdr = typed<bool>(arguments, "hdr", &json::Value::is_boolean),
        .images = images,
        .renderScale = typed<double>(arguments, "renderScale", &json::Value::is_number),
    };
    style->customEffect = effect.sanitised();
    style->effect = "custom";
    // The style was read whole and only its effect fields were changed, so the theme's other
    // settings go back as they were.
    ThemeLibrary::update(id, style, std::nullopt);
    OvraSignals::postThemesChanged();

    std::string cost;
    // Without a measured time the sentence is left out. With 0.412 it reads "It costs 0.41 ms per
    // test frame (limit 0.6)."
    if (check.gpuMs)
        cost = formatted(" It costs %.2f ms per test frame (limit %.1f).", *check.gpuMs, testFrameLimitMs);
    // The theme is looked up again by id because the one read above predates the update; only its
    // name is still used.
    return withPreview(note + "Effect '" + name + "' passed the checks and is on " + theme.name + "." + cost +
                           " Look at the preview and refine if needed.",
                       OverlayTheme::named(id));
}

json::Value uploadAsset(const json::Value& arguments)
{
    std::string name = str(arguments, "name");
    std::optional<std::string> svg = typed<std::string>(arguments, "svg", &json::Value::is_string);
    std::optional<std::string> data;
    // A "data" key that is present must decode even when an svg is given too, and a null or a
    // number there is refused like bad base64. Leaving the key out is fine here; the store then
    // judges what it got.
    if (auto d = arguments.find("data"); d != arguments.end()) {
        if (d->is_string())
            data = decodeData(d->get<std::string>());
        if (!data)
            throw Failure("'data' isn't valid base64.");
    }
    std::optional<std::string> mime = typed<std::string>(arguments, "mimeType", &json::Value::is_string);

    std::string id = newAssetID();
    // The svg wins when both are given: the decoded data is then not passed on.
    AssetStore::Check check = AssetStore::add(id, name, svg, svg ? std::nullopt : data, mime);
    if (!check.ok)
        throw Failure("The asset wasn't added: " + check.error.value_or("unknown problem."));
    OvraSignals::postThemesChanged();

    std::string reference = "asset:" + id;
    json::Value answer = {{"use", reference}, {"name", name}};
    if (check.width && check.height) {
        answer["size"] = std::to_string(*check.width) + " × " + std::to_string(*check.height) + " px";
        answer["tip"] = "As an image prop: { \"kind\": \"image\", \"look\": { \"image\": \"" + reference +
                        "\", \"size\": 300 } }. size is the longer side in points.";
    }
    // Rounded to a tenth: 3.14159 becomes 31.4159, then 31, then 3.1.
    if (check.seconds)
        answer["seconds"] = std::round(*check.seconds * 10) / 10;

    json::Value items = json::Value::array({textItem(json(answer))});
    // The asset is already stored at this point, so a picture that can't be found, loaded or
    // encoded only drops the preview and the answer still goes out.
    if (check.width) {
        // Decoded straight to at most 512 pixels on the longer side; a smaller picture stays as it is.
        if (auto file = AssetStore::url(reference))
            if (auto image = Image::load(*file, assetPreviewSide))
                if (auto png = image->pngData(); !png.empty())
                    items.push_back(imageItem(png, "image/png"));
    }
    return content(std::move(items));
}

} // namespace ovra::OvraConnector
