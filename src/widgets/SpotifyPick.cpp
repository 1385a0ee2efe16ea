/*
 * Converts picks to and from JSON and keeps the recent ones as a single JSON text in the settings.
 * remember() reads the old list through recent() and writes a whole new one, so elements that
 * don't decode disappear at the next write.
 */
#include "widgets/SpotifyPick.h"

#include "calendar/Url.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

using Json = nlohmann::json;

// The pointer leads into `object` and is valid only while that stays alive and unchanged; null
// means missing or not a text.
const std::string* textMember(const Json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool isAbsoluteURL(const std::string& text)
{
    auto url = Url::parse(text);
    return url && !url->scheme.empty();
}

} // namespace

Json SpotifyPick::json() const
{
    Json object = {{"kind", kind}, {"uri", uri}, {"name", name}, {"subtitle", subtitle}};
    if (image)
        object["image"] = *image;
    return object;
}

std::optional<SpotifyPick> SpotifyPick::decode(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::string* kind = textMember(value, "kind");
    const std::string* uri = textMember(value, "uri");
    const std::string* name = textMember(value, "name");
    const std::string* subtitle = textMember(value, "subtitle");
    if (!kind || !uri || !name || !subtitle)
        return std::nullopt;
    SpotifyPick pick{*kind, *uri, *name, *subtitle, std::nullopt};
    // A null image reads as none, but a bad one rejects the whole pick.
    if (auto it = value.find("image"); it != value.end() && !it->is_null()) {
        if (!it->is_string() || !isAbsoluteURL(it->get<std::string>()))
            return std::nullopt;
        pick.image = it->get<std::string>();
    }
    return pick;
}

std::vector<SpotifyPick> SpotifyPick::recent(Settings& settings)
{
    std::vector<SpotifyPick> picks;
    auto data = settings.data(recentKey);
    if (!data)
        return picks;
    // With exceptions off, broken text parses to a discarded value, which isn't an array and so
    // reads as no picks.
    Json list = Json::parse(*data, nullptr, false);
    if (!list.is_array())
        return picks;
    for (const Json& element : list)
        if (auto pick = decode(element))
            picks.push_back(std::move(*pick));
    return picks;
}

std::vector<SpotifyPick> SpotifyPick::recent() { return recent(Settings::standard()); }

void SpotifyPick::remember(const SpotifyPick& pick, Settings& settings)
{
    // The new pick counts towards the limit: with six others stored, the five newest stay and the
    // oldest drops out.
    Json list = Json::array({pick.json()});
    for (const SpotifyPick& older : recent(settings)) {
        if (list.size() >= recentLimit)
            break;
        if (older.uri != pick.uri)
            list.push_back(older.json());
    }
    // Invalid UTF-8 in a name would make a plain dump throw; here the bad bytes are replaced.
    settings.setData(recentKey, list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void SpotifyPick::remember(const SpotifyPick& pick) { remember(pick, Settings::standard()); }

} // namespace ovra
