/*
 * Keeps the user's themes as a JSON array in the shared settings and turns that array into themes
 * ready to draw. Changes to single themes run through edit(), which re-reads the settings and
 * hands the stored array to a callback inside one settings update, while save() replaces the
 * readable part of the list in an update of its own. Reads go through decoded(), which caches by
 * settings revision and then by the stored bytes. Edits made by the user stamp a time and post a
 * call to the change listener; the operations for the merge do neither. Picture files are deleted
 * only after the list has been written.
 */
#include "themes/ThemeLibrary.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Memo.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace ovra {

namespace {

constexpr const char* listKey = "customThemes";
constexpr const char* tombstoneKey = "deletedThemes";

// Guards lastSync alone; syncCount is atomic, so it can be read and raised without the lock.
std::mutex syncLock;
// Minus infinity makes the first age infinite, so the first synchronizeIfStale() re-reads.
double lastSync = -std::numeric_limits<double>::infinity();
std::atomic<int> syncCount{0};
std::function<void()> changeListener;

// Seconds on the monotonic clock, so setting the system's date can't stretch or cut short the
// staleness window.
double uptime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Wall-clock time in whole milliseconds, since it is stored and later compared with the times of
// other copies: 1234.6 becomes 1235.
double stamp()
{
    auto ms = std::chrono::duration<double, std::milli>(systemNow().time_since_epoch()).count();
    return std::round(ms);
}

// Posts the call instead of making it here, so the listener doesn't run inside the edit that
// caused it. Without a main loop nobody is told.
void tell()
{
    if (!changeListener)
        return;
    if (MainLoop::hasMain())
        MainLoop::main().post([] {
            // Checked again because the listener may have been taken away between the post and
            // this call.
            if (changeListener)
                changeListener();
        });
}

// Sets what counts as readable for the whole library: a string id, a string name and a style
// object that ThemeStyle::lenient() accepts. A missing or non-numeric time doesn't disqualify an
// element, it only leaves updatedAt empty.
std::optional<CustomTheme> readElement(const json::Value& element)
{
    if (!element.is_object())
        return std::nullopt;
    const json::Value* id = json::find(element, "id");
    const json::Value* name = json::find(element, "name");
    const json::Value* style = json::find(element, "style");
    if (!id || !id->is_string() || !name || !name->is_string() || !style || !style->is_object())
        return std::nullopt;
    auto lenient = ThemeStyle::lenient(*style);
    if (!lenient)
        return std::nullopt;
    CustomTheme theme{id->get<std::string>(), name->get<std::string>(), *lenient, std::nullopt};
    if (const json::Value* updated = json::find(element, "updatedAt"); updated && updated->is_number())
        theme.updatedAt = updated->get<double>();
    return theme;
}

// The JSON of one theme; nothing when a number in it can't be written.
std::optional<json::Value> elementOf(const CustomTheme& theme)
{
    try {
        // The style brings its own encoder, so its text is parsed back to nest it as an object and
        // not as a string.
        json::Value style;
        if (!json::parse(theme.style.encoded(), style))
            return std::nullopt;
        json::Value element = json::Value::object();
        element["id"] = theme.id;
        element["name"] = theme.name;
        element["style"] = std::move(style);
        // JSON can't express infinity or NaN, so such a time is left out and the theme is still
        // written; storedTime() then reads it as 0.
        if (theme.updatedAt && std::isfinite(*theme.updatedAt))
            element["updatedAt"] = *theme.updatedAt;
        return element;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Binary settings are objects with base64 text under "$data". Another shape or broken base64 gives
// an empty string, which storedArray() takes as nothing worth keeping.
std::string bytesOf(const Settings::Json& stored)
{
    if (const json::Value* data = json::find(stored, "$data"); data && data->is_string())
        return base64::decode(data->get<std::string>()).value_or(std::string());
    return {};
}

// The stored array, element by element as JSON, so that elements this process can't read survive
// an edit. Stored bytes that aren't an array are kept in a file beside the settings before the
// list starts over.
json::Value storedArray(const std::optional<Settings::Json>& stored)
{
    // No stored value is the normal state before the first theme is added, so it needs no copy and
    // no warning.
    if (!stored)
        return json::Value::array();
    std::string bytes = bytesOf(*stored);
    json::Value array;
    if (json::parse(bytes, array) && array.is_array())
        return array;
    if (!bytes.empty()) {
        // The seconds since 1970 in the name keep a later copy from replacing an earlier one,
        // unless both fall in the same second.
        std::string path = folders::applicationSupport() + "/customThemes-unreadable-" +
                           std::to_string(std::time(nullptr)) + ".json";
        try {
            files::makeFolders(folders::applicationSupport());
            files::writeAtomically(path, bytes);
            Log("themes").warning("The stored custom themes couldn't be read; kept them in {}", path);
        } catch (const std::exception&) {
        }
    }
    return json::Value::array();
}

// Compares the raw JSON, so it also finds entries that readElement() refuses. Removals can thus
// drop an entry whose style can't be read.
bool hasID(const json::Value& element, const std::string& id)
{
    const json::Value* stored = json::find(element, "id");
    return stored && stored->is_string() && stored->get<std::string>() == id;
}

// One locked read-modify-write of the stored list. The change returns false to write nothing.
void edit(const std::function<bool(json::Value& array)>& change)
{
    // Picks up what other processes have written before the stored value is handed to the
    // callback.
    ThemeLibrary::synchronize();
    Settings::standard().update(listKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        // The callback works on a parsed copy. It may move elements out and still refuse, because
        // the refusal returns `stored` as it came.
        json::Value array = storedArray(stored);
        if (!change(array))
            return stored;
        return Settings::encodeData(json::write(array));
    });
}

void deletePicture(const std::string& path)
{
    // Only pictures of our own folder are ever deleted, whatever a stored style names.
    if (!ThemeImages::isThemePicture(path))
        return;
    // Deleting is best effort: the theme edit is already stored, and a file that can't be removed
    // must not turn it into a failure.
    try {
        files::remove(path);
    } catch (const std::exception&) {
    }
}

// One settings update for the tombstones, like edit() for the list. The map is rebuilt from its
// numeric entries before the change sees it, so malformed ones disappear with the next write.
void writeTombstones(const std::function<void(Settings::Json&)>& change)
{
    Settings::standard().update(tombstoneKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        Settings::Json map = Settings::Json::object();
        if (stored && stored->is_object())
            for (const auto& [id, when] : stored->items())
                if (when.is_number())
                    map[id] = when;
        change(map);
        return map;
    });
}

} // namespace

// Bytes that don't parse, or that hold something other than an array, give an empty list and no
// error.
std::vector<CustomTheme> ThemeLibrary::decode(std::string_view bytes)
{
    std::vector<CustomTheme> list;
    json::Value array;
    if (!json::parse(bytes, array) || !array.is_array())
        return list;
    for (const json::Value& element : array)
        if (auto theme = readElement(element))
            list.push_back(std::move(*theme));
    return list;
}

// Caches in two steps. A new settings revision makes the outer memo read the bytes again, but if
// another setting moved and these bytes are the same, the inner memo returns the earlier result
// without decoding or resolving. Callers share that result, which is why it is const.
std::shared_ptr<const ThemeLibrary::Decoded> ThemeLibrary::decoded()
{
    // While the settings haven't moved, not even the stored bytes need reading.
    static Memo<std::pair<const Settings*, unsigned long long>, std::shared_ptr<const Decoded>> unmoved;
    static Memo<std::string, std::shared_ptr<const Decoded>> memo;
    Settings& settings = Settings::standard();
    return unmoved.value({&settings, settings.revision()}, [&settings](const auto&) {
        std::string bytes = settings.data(listKey).value_or(std::string());
        return memo.value(bytes, [](const std::string& input) {
            auto result = std::make_shared<Decoded>();
            result->list = decode(input);
            for (const CustomTheme& theme : result->list)
                result->themes.push_back(OverlayTheme::resolve(theme.style, theme.id, theme.name, ThemeTier::Custom));
            return std::shared_ptr<const Decoded>(std::move(result));
        });
    });
}

void ThemeLibrary::synchronizeIfStale()
{
    {
        // The lock ends with this block because synchronize() takes the same mutex, which isn't
        // recursive; calling it from inside would deadlock.
        std::lock_guard lock(syncLock);
        // An age of exactly 2 s still counts as fresh.
        if (!(uptime() - lastSync > 2))
            return;
    }
    synchronize();
}

// Reloads without holding syncLock, so a slow read doesn't block threads that only check the age.
// The time is noted after the reload, so the window starts when the data has arrived.
void ThemeLibrary::synchronize()
{
    Settings::standard().reloadIfChanged();
    ++syncCount;
    std::lock_guard lock(syncLock);
    lastSync = uptime();
}

int ThemeLibrary::synchronizations()
{
    return syncCount.load();
}

void ThemeLibrary::resetSync()
{
    std::lock_guard lock(syncLock);
    lastSync = -std::numeric_limits<double>::infinity();
}

// An empty function turns the notifications off, since tell() tests for one.
void ThemeLibrary::setChangeListener(std::function<void()> listener)
{
    changeListener = std::move(listener);
}

// Gives the name itself if it's free, else the first free number from 2 up: with "Night" and
// "Night 2" taken, "Night" becomes "Night 3". The comparison is exact, so "night" would be free.
// The list is finite, so the loop ends.
std::string ThemeLibrary::uniqueName(const std::string& name, const std::vector<CustomTheme>& list)
{
    auto taken = [&](const std::string& candidate) {
        for (const CustomTheme& theme : list)
            if (theme.name == candidate)
                return true;
        return false;
    };
    if (!taken(name))
        return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

void ThemeLibrary::save(const std::vector<CustomTheme>& list, bool notify)
{
    // Everything is encoded before the settings are touched, so one theme that can't be encoded
    // leaves the stored list as it was.
    json::Value written = json::Value::array();
    for (const CustomTheme& theme : list) {
        auto element = elementOf(theme);
        if (!element)
            return;  // never replace the stored list with a shorter one
        written.push_back(std::move(*element));
    }
    // Elements of the stored list that this process can't read aren't in any decoded list; they
    // stay, after the given ones.
    Settings::standard().update(listKey, [&](std::optional<Settings::Json> stored) -> std::optional<Settings::Json> {
        json::Value array = written;
        // Readable stored elements are passed over here, because the given list speaks for them. A
        // theme missing from that list is therefore gone after the call, and no tombstone is
        // written for it.
        for (const json::Value& element : storedArray(stored))
            if (!readElement(element))
                array.push_back(element);
        return Settings::encodeData(json::write(array));
    });
    if (notify)
        tell();
}

std::string ThemeLibrary::add(const std::string& name, const ThemeStyle& style)
{
    std::string id = "my-" + randomUUID().substr(0, 8);
    bool added = false;
    edit([&](json::Value& array) {
        // The name is checked against the array inside the update, not against an earlier decoded
        // list, so a theme added meanwhile by another process is taken into account.
        std::vector<CustomTheme> list = decode(json::write(array));
        CustomTheme theme{id, uniqueName(name, list), style, stamp()};
        auto element = elementOf(theme);
        if (!element)
            return false;
        array.push_back(std::move(*element));
        added = true;
        return true;
    });
    if (added)
        tell();
    return id;
}

// Changes the first entry with the id; a missing style or name leaves that part alone. The time is
// renewed in either case, which lets this copy win over older ones in a merge.
void ThemeLibrary::update(const std::string& id, const std::optional<ThemeStyle>& style, const std::optional<std::string>& name)
{
    bool changed = false;
    edit([&](json::Value& array) {
        for (json::Value& element : array) {
            if (!hasID(element, id))
                continue;
            // An entry that can't be read is left alone, since writing it back from a partial
            // reading would lose what it holds.
            auto theme = readElement(element);
            if (!theme)
                return false;
            if (style)
                theme->style = *style;
            // A name of nothing but spaces and tabs is ignored. Other names are stored as given,
            // neither trimmed nor made unique.
            if (name && name->find_first_not_of(" \t") != std::string::npos)
                theme->name = *name;
            theme->updatedAt = stamp();
            auto written = elementOf(*theme);
            if (!written)
                return false;
            element = std::move(*written);
            changed = true;
            return true;
        }
        return false;
    });
    if (changed)
        tell();
}

std::optional<CustomTheme> ThemeLibrary::remove(const std::string& id, bool keepingPicture)
{
    std::optional<CustomTheme> removed;
    edit([&](json::Value& array) {
        json::Value kept = json::Value::array();
        bool found = false;
        for (json::Value& element : array) {
            if (hasID(element, id)) {
                // With duplicates of the id, the first entry is the one handed back, for example
                // to restore() it later.
                if (!found)
                    removed = readElement(element);
                found = true;
            } else {
                kept.push_back(std::move(element));
            }
        }
        if (!found)
            return false;
        array = std::move(kept);
        return true;
    });
    if (!removed)
        return std::nullopt;
    double when = stamp();
    writeTombstones([&](Settings::Json& map) { map[id] = when; });
    tell();
    // Comes after the edit on purpose: removePicture() searches the stored list for users of the
    // file and would otherwise find this very theme.
    if (!keepingPicture)
        removePicture(*removed);
    return removed;
}

namespace {

// Replaces the stored entry with the theme's id, or appends the theme; false when it can't be encoded.
bool store(const CustomTheme& theme)
{
    // Encoded outside the edit, so a failure costs no settings update.
    auto element = elementOf(theme);
    if (!element)
        return false;
    edit([&](json::Value& array) {
        for (json::Value& stored : array)
            if (hasID(stored, theme.id)) {
                stored = *element;
                return true;
            }
        array.push_back(*element);
        return true;
    });
    return true;
}

} // namespace

// Clears the tombstone, then stores the theme with a new time. Unless the clock has gone back,
// that time is later than the deletion's, so removeQuietlyUnlessNewer() with the old deletion time
// leaves the theme in place.
void ThemeLibrary::restore(const CustomTheme& theme)
{
    writeTombstones([&](Settings::Json& map) { map.erase(theme.id); });
    CustomTheme copy = theme;
    copy.updatedAt = stamp();
    if (store(copy))
        tell();
}

// Deletes the file only when no stored theme names the same path, so themes sharing a picture keep
// it until the last one goes. The theme itself must have left the list before.
void ThemeLibrary::removePicture(const CustomTheme& theme)
{
    if (!theme.style.imagePath)
        return;
    // Themes that another process has just stored may use the picture too, and decoded() alone
    // doesn't re-read.
    synchronize();
    for (const CustomTheme& stored : decoded()->list)
        if (stored.style.imagePath == theme.style.imagePath)
            return;
    deletePicture(*theme.style.imagePath);
}

void ThemeLibrary::removeQuietly(const std::string& id)
{
    std::optional<std::string> picture;
    edit([&](json::Value& array) {
        json::Value kept = json::Value::array();
        for (json::Value& element : array) {
            if (hasID(element, id)) {
                if (auto theme = readElement(element); theme && theme->style.imagePath && !picture)
                    picture = theme->style.imagePath;
            } else {
                kept.push_back(std::move(element));
            }
        }
        array = std::move(kept);
        return true;
    });
    if (picture)
        deletePicture(*picture);
}

// Keeps the theme's own updatedAt, unlike restore(), so a merged copy isn't made to look newer
// than it is.
void ThemeLibrary::upsert(const CustomTheme& theme) { store(theme); }

namespace {

// Reads the time from the raw JSON, so entries that readElement() refuses can be compared too. A
// missing time is 0 and loses to any positive one.
double storedTime(const json::Value& element)
{
    const json::Value* updated = json::find(element, "updatedAt");
    return updated && updated->is_number() ? updated->get<double>() : 0;
}

} // namespace

// Ties go to the stored copy: with 2000 stored, a theme of 2000 is refused and one of 2001
// replaces it. A theme without a time counts as 0, yet it is still added when its id isn't stored.
bool ThemeLibrary::upsertIfNewer(const CustomTheme& theme)
{
    double time = theme.updatedAt.value_or(0);
    bool stored = false;
    edit([&](json::Value& array) {
        for (json::Value& element : array)
            if (hasID(element, theme.id)) {
                if (storedTime(element) >= time)
                    return false;
                CustomTheme copy = theme;
                auto previous = readElement(element);
                // A stored entry that can't be read has no path to offer, so the replacement then
                // goes in without a picture.
                copy.style.imagePath = previous ? previous->style.imagePath : std::nullopt;
                auto replacement = elementOf(copy);
                if (!replacement)
                    return false;
                element = *replacement;
                stored = true;
                return true;
            }
        CustomTheme copy = theme;
        // A theme new to this list starts without a picture path, whatever path the given copy
        // names.
        copy.style.imagePath.reset();
        auto added = elementOf(copy);
        if (!added)
            return false;
        array.push_back(*added);
        stored = true;
        return true;
    });
    return stored;
}

// Ties go to the removal: with `time` 2000, an entry of 2000 goes and one of 2001 stays. Each
// entry with the id is judged by its own time.
bool ThemeLibrary::removeQuietlyUnlessNewer(const std::string& id, double time)
{
    std::optional<std::string> picture;
    bool removed = false;
    edit([&](json::Value& array) {
        json::Value kept = json::Value::array();
        for (json::Value& element : array) {
            if (hasID(element, id) && storedTime(element) <= time) {
                if (auto theme = readElement(element); theme && theme->style.imagePath && !picture)
                    picture = theme->style.imagePath;
                removed = true;
            } else {
                kept.push_back(std::move(element));
            }
        }
        if (!removed)
            return false;
        array = std::move(kept);
        return true;
    });
    if (picture)
        deletePicture(*picture);
    return removed;
}

void ThemeLibrary::forgetTombstones(const std::vector<std::string>& ids)
{
    // Spares a settings write that would change nothing.
    if (ids.empty())
        return;
    writeTombstones([&](Settings::Json& map) {
        for (const std::string& id : ids)
            map.erase(id);
    });
}

// A single entry that isn't a number makes the whole result empty.
std::map<std::string, double> ThemeLibrary::deleted()
{
    std::map<std::string, double> map;
    auto stored = Settings::standard().value(tombstoneKey);
    if (!stored || !stored->is_object())
        return map;
    for (const auto& [id, when] : stored->items()) {
        if (!when.is_number())
            return {};
        map[id] = when.get<double>();
    }
    return map;
}

// Looks among the user's themes first, then the minimal presets, then the designed ones, so the
// earlier group wins if an id occurs twice. An unknown id gives nothing.
std::optional<ThemeStyle> ThemeLibrary::style(const std::string& id)
{
    synchronizeIfStale();
    for (const CustomTheme& theme : decoded()->list)
        if (theme.id == id)
            return theme.style;
    // Taken once, so the presets and the user's edits below are worked out from the same input.
    ThemeStyles::Input input = ThemeStyles::Input::current();
    for (const ThemePreset& preset : *ThemePresets::minimal(input.dim))
        if (preset.id == id) {
            auto edits = ThemeStyles::decoded(input);
            auto edit = edits->find(id);
            // An edit holds a complete style and replaces the preset's; it isn't merged into it.
            return edit != edits->end() ? edit->second : preset.style;
        }
    for (const ThemePreset& preset : ThemePresets::designed())
        if (preset.id == id)
            return preset.style;
    return std::nullopt;
}

} // namespace ovra
