// The library document's merge: themes and tombstones last-writer-wins on `updatedAt`, the checks
// and previews the service lacks, the active theme, the rules and the preview request.
#include "library/CloudLibrary.h"

#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "platform/WorkerPool.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeRules.h"
#include "themes/services/CalendarDirectory.h"
#include "themes/services/OvraSignals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// Counted in bytes by isRemoteThemeID, while maxName below is counted in characters.
constexpr size_t maxRemoteID = 64;
constexpr size_t maxName = 40;
// Ten minutes in milliseconds: an older preview request is cleared without being shown.
constexpr double previewRequestLifeMs = 600000;

// Wall time of the main loop's clock, rounded to whole milliseconds: 1234.6 becomes 1235. The
// stamps sent to the service and kept in the settings come from here.
double nowMs()
{
    return std::round(std::chrono::duration<double, std::milli>(MainLoop::main().now().time_since_epoch()).count());
}

// A number of the document, or the fallback for a missing or other value.
double numberIn(const json::Value& object, std::string_view key, double fallback = 0)
{
    const json::Value* value = json::find(object, key);
    if (!value || !value->is_number())
        return fallback;
    double number = value->get<double>();
    return std::isfinite(number) ? number : fallback;
}

// Zero stands for "never", so the first positive time the service sends counts as newer.
double storedNumber(const Settings& settings, std::string_view key)
{
    auto value = settings.value(key);
    if (!value || !value->is_number())
        return 0;
    double number = value->get<double>();
    return std::isfinite(number) ? number : 0;
}

// Ids the service may hand us: a custom theme's prefix and a length that fits every store.
bool isRemoteThemeID(const std::string& id) { return id.size() <= maxRemoteID && id.rfind("my-", 0) == 0; }

// Just a real `true` marks a deletion; a text or a number under "deleted" leaves the entry a live
// theme.
bool isTombstone(const json::Value& entry)
{
    const json::Value* deleted = json::find(entry, "deleted");
    return deleted && deleted->is_boolean() && deleted->get<bool>();
}

// Goes through the style's own encoding so that the document holds the same fields as the library,
// less the picture path, which belongs to this computer. A style that can't be read back becomes
// an empty object.
json::Value styleJSON(const ThemeStyle& style)
{
    json::Value value;
    if (!json::parse(style.encoded(), value) || !value.is_object())
        return json::Value::object();
    value.erase("imagePath");
    return value;
}

// The hash ties the result to the exact source that was checked. The GPU time is added where asked
// for and finite, since JSON has no form for infinity or NaN.
json::Value checkEntry(const std::string& hash, const CheckResult& result, bool withGpu)
{
    json::Value entry = json::Value::object();
    entry["hash"] = hash;
    entry["ok"] = result.ok;
    if (result.error)
        entry["error"] = *result.error;
    if (withGpu && result.gpuMs && std::isfinite(*result.gpuMs))
        entry["gpuMs"] = *result.gpuMs;
    return entry;
}

// The `hash` the service holds for a theme's check, if any.
std::optional<std::string> remoteHash(const json::Value* entry, std::string_view key)
{
    // A missing entry, check or hash all come back empty, which compares unequal to a real hash,
    // so the caller treats the check as one the service lacks.
    if (!entry)
        return std::nullopt;
    const json::Value* check = json::find(*entry, key);
    if (!check || !check->is_object())
        return std::nullopt;
    const json::Value* hash = json::find(*check, "hash");
    if (!hash || !hash->is_string())
        return std::nullopt;
    return hash->get<std::string>();
}

} // namespace

// What the merge steps share during one merge(). `remote` and `previewAt` point into the fetched
// document, so the state must not outlive it.
struct CloudLibrary::MergeState {
    // The fetched `themes` as an object; readable entries only.
    bool themesRead = false;
    std::map<std::string, const json::Value*> remote;
    // Ids of the fetched map whose entry couldn't be read: what the service holds for them is unknown.
    std::set<std::string> unreadable;
    // The library as it stands while the merge goes on: mergeThemes adds and removes here in step
    // with ThemeLibrary, and the later steps read the outcome.
    std::map<std::string, CustomTheme> local;
    // Keeps the library's order, with adopted themes at the end. An id stays here after its theme
    // is erased from `local`, so loops over it must look the id up again.
    std::vector<std::string> localOrder;
    // Deletion times by theme id, in the same milliseconds as `updatedAt`.
    std::map<std::string, double> tombs;
    // Set when a theme was adopted or removed, so that one signal goes out at the end rather than
    // one per theme.
    bool changed = false;
    const json::Value* previewAt = nullptr;
};

// Takes in what is newer in the fetched document and returns the document to send back.
// mergeThemes has to run first: the checks and previews are chosen from the themes as merged,
// including those just adopted.
json::Value CloudLibrary::merge(const json::Value& fetched)
{
    MergeState state;
    ThemeLibrary::synchronize();
    // If an id occurs twice in the library, the first theme counts and the second is passed over,
    // which also keeps `localOrder` free of duplicates.
    for (const CustomTheme& theme : ThemeLibrary::decoded()->list)
        if (state.local.emplace(theme.id, theme).second)
            state.localOrder.push_back(theme.id);
    state.tombs = ThemeLibrary::deleted();
    if (const json::Value* themes = json::find(fetched, "themes"); themes && themes->is_object()) {
        // Tells an empty `themes` object, which means the service lists none, from a missing one,
        // which says nothing about what it holds.
        state.themesRead = true;
        for (const auto& [id, entry] : themes->items()) {
            if (entry.is_object() && isRemoteThemeID(id))
                state.remote[id] = &entry;
            else
                state.unreadable.insert(id);
        }
    }
    if (const json::Value* held = json::find(fetched, "previewAt"); held && held->is_object()) {
        // One value that isn't a number makes the whole map ignored. The record of what was sent
        // still guards against repeats then.
        bool numbers = std::all_of(held->begin(), held->end(), [](const json::Value& v) { return v.is_number(); });
        if (numbers)
            state.previewAt = held;
    }

    json::Value out = json::Value::object();
    mergeThemes(state, out);
    json::Value calendars = json::Value::array();
    for (const CalendarDirectory::Entry& entry : CalendarDirectory::load())
        calendars.push_back({{"id", entry.id}, {"name", entry.name}});
    out["calendars"] = std::move(calendars);
    mergeChecks(state, out);
    mergePreviews(state, out);
    mergeChoices(fetched, out);
    if (state.changed)
        post(OvraSignals::themesChanged);
    return out;
}

// Newer wins, in three passes: the service's entries into the library, the library's newer themes
// out, then the deletions. With a service copy from 100, a local copy from 90 is replaced, one
// from 100 is left alone on both sides, and one from 110 goes up.
void CloudLibrary::mergeThemes(MergeState& state, json::Value& out)
{
    // A theme without a time counts as oldest. The id must be in `local`, as at() throws
    // otherwise; callers test that first.
    auto localTime = [&](const std::string& id) { return state.local.at(id).updatedAt.value_or(0); };
    std::vector<std::string> adoptedOverTombs;

    // The service's copies into the library.
    for (const auto& [id, entry] : state.remote) {
        double t = numberIn(*entry, "updatedAt");
        if (isTombstone(*entry)) {
            // A deletion wins a tie; the locked removal looks again, so an edit made meanwhile stays.
            if (state.local.contains(id) && localTime(id) <= t && ThemeLibrary::removeQuietlyUnlessNewer(id, t)) {
                state.local.erase(id);
                state.changed = true;
            }
            // A deletion ends here whatever came of it. If the local theme is newer, say 120
            // against 100, it stays in `local` and the second pass sends it, which brings the
            // theme back on the service.
            continue;
        }
        // Deleted here at the same time or later, so the service's copy isn't taken back in. The
        // last pass sends the deletion instead.
        if (auto tomb = state.tombs.find(id); tomb != state.tombs.end() && tomb->second >= t)
            continue;
        if (state.local.contains(id) && localTime(id) >= t)
            continue;
        const json::Value* styleValue = json::find(*entry, "style");
        if (!styleValue || !styleValue->is_object())
            continue;
        auto style = ThemeStyle::lenient(*styleValue);
        if (!style)
            continue;
        // A picture path never crosses between computers.
        style->imagePath.reset();
        // The adopted style keeps the picture this computer already had for the theme, if any.
        if (auto mine = state.local.find(id); mine != state.local.end())
            style->imagePath = mine->second.style.imagePath;
        std::string name = "Theme";
        if (const json::Value* n = json::find(*entry, "name"); n && n->is_string())
            name = n->get<std::string>();
        CustomTheme theme{id, text::firstCharacters(name, maxName), *style, t};
        if (!ThemeLibrary::upsertIfNewer(theme))
            continue;  // the connector changed it meanwhile; that copy goes up next round
        // Must come before the theme is put into `local`, or the test would find it and the id
        // would never join the order.
        if (!state.local.contains(id))
            state.localOrder.push_back(id);
        state.local[id] = theme;
        // The theme is back, so its deletion has to go: left in `tombs`, the last pass would see a
        // live copy on the service and delete what was just adopted.
        if (state.tombs.erase(id))
            adoptedOverTombs.push_back(id);
        state.changed = true;
    }

    // Local themes the service lacks or holds older.
    json::Value themes = json::Value::object();
    for (const std::string& id : state.localOrder) {
        auto found = state.local.find(id);
        if (found == state.local.end())
            continue;
        const CustomTheme& theme = found->second;
        auto remote = state.remote.find(id);
        // On equal times the service's copy is good enough. A theme without a time counts as 0
        // here, so an entry of the service's dated 0 or later holds it back.
        if (remote != state.remote.end() && numberIn(*remote->second, "updatedAt") >= theme.updatedAt.value_or(0))
            continue;
        json::Value entry = json::Value::object();
        entry["name"] = theme.name;
        entry["style"] = styleJSON(theme.style);
        // An undated theme the service doesn't list gets the present time, so that it can be
        // compared from then on.
        entry["updatedAt"] = theme.updatedAt ? *theme.updatedAt : nowMs();
        themes[id] = std::move(entry);
    }

    // Tombstones the service hasn't applied, and their upkeep: a tombstone lives until the service
    // shows the theme deleted or no longer lists it. Without a readable `themes` nothing is known.
    std::vector<std::string> dropped = adoptedOverTombs;
    // Example: deleted here at 200 while the service has a live copy from 150. The deletion goes
    // up now, and is forgotten in a later round that shows the theme deleted or gone.
    for (const auto& [id, time] : state.tombs) {
        auto remote = state.remote.find(id);
        bool live = remote != state.remote.end() && !isTombstone(*remote->second);
        // The name and empty style fill the entry's usual shape; the time and the flag carry the
        // deletion.
        if (live)
            themes[id] = {{"name", "deleted"}, {"style", json::Value::object()}, {"updatedAt", time}, {"deleted", true}};
        else if (state.themesRead && !state.unreadable.contains(id))
            dropped.push_back(id);
    }
    ThemeLibrary::forgetTombstones(dropped);
    out["themes"] = std::move(themes);
}

// Works over two rounds. A result already saved for a source goes into the document; otherwise the
// check is started and reportSoon() asks for another report, where the saved result is found.
void CloudLibrary::mergeChecks(MergeState& state, json::Value& out)
{
    const LibraryChecks& checks = hooks_.checks;
    json::Value effectChecks = json::Value::object();
    json::Value scriptChecks = json::Value::object();
    // Includes themes just adopted from the service, so a theme made elsewhere gets its check from
    // this computer too.
    for (const std::string& id : state.localOrder) {
        auto found = state.local.find(id);
        if (found == state.local.end())
            continue;
        const ThemeStyle& style = found->second.style;
        auto remote = state.remote.find(id);
        const json::Value* entry = remote == state.remote.end() ? nullptr : remote->second;

        if (style.customEffect && checks.savedEffect) {
            const std::string& source = style.customEffect->source;
            std::string hash = CustomEffects::hash(source);
            // Compared by the source's hash, so an edited effect is checked again while a new name
            // or colour alone doesn't cause it.
            if (remoteHash(entry, "effectCheck") != hash) {
                // The order of tests in the other branch matters: the hash is noted as started
                // last, once checks are enabled and possible. Noted earlier, it would block the
                // check for good.
                if (auto saved = checks.savedEffect(hash))
                    effectChecks[id] = checkEntry(hash, *saved, true);
                else if (enabled_ && checks.checkEffect && checksStarted_.insert("effect:" + hash).second)
                    checks.checkEffect(source, life_.guard([] { reportSoon(); }));
            }
        }
        // The same two steps for scripts, under a "script:" prefix so that equal hashes of an
        // effect and a script don't hide one another.
        if (style.scene && style.scene->script && checks.savedScript) {
            const std::string& source = style.scene->script->source;
            std::string hash = CustomEffects::hash(source);
            if (remoteHash(entry, "scriptCheck") != hash) {
                if (auto saved = checks.savedScript(hash)) {
                    scriptChecks[id] = checkEntry(hash, *saved, false);
                } else if (enabled_ && checks.checkScript && checksStarted_.insert("script:" + hash).second) {
                    // The script is checked against the ids of the scene's props. They are copied,
                    // like the source, because `state` is gone by the time the worker may run.
                    std::vector<std::string> props;
                    for (const Prop& prop : style.scene->props)
                        props.push_back(prop.id);
                    // A copy of the hook, so that the worker doesn't reach into this object.
                    auto check = checks.checkScript;
                    WorkerPool::shared().run([check, source, props] { check(source, props); }, [] { reportSoon(); });
                }
            }
        }
    }
    if (!effectChecks.empty())
        out["effectChecks"] = std::move(effectChecks);
    if (!scriptChecks.empty())
        out["scriptChecks"] = std::move(scriptChecks);
}

// Adds pictures of the most recently changed themes, a few per round. A preview belongs to one
// exact `updatedAt`, so any edit of the theme makes a new one due.
void CloudLibrary::mergePreviews(MergeState& state, json::Value& out)
{
    // Cleared even when no preview can be made, so the map never names pictures from an earlier
    // round.
    previewsSending_.clear();
    if (!hooks_.preview)
        return;
    json::Value sent = json::Value::object();
    // Read as a whole or not at all: a value that isn't a number leaves `sent` empty, and the
    // previews count as not sent.
    if (auto stored = settings().value("cloudPreviewSent"); stored && stored->is_object() &&
        std::all_of(stored->begin(), stored->end(), [](const json::Value& v) { return v.is_number(); }))
        sent = *stored;
    // Pointers into `state.local`, which stays unchanged for the rest of this function.
    std::vector<const CustomTheme*> order;
    for (const auto& [id, theme] : state.local)
        if (theme.updatedAt)
            order.push_back(&theme);
    // Newest first, so the round's few places go to the latest edits. Themes without a time were
    // left out above, which is what lets the comparison read both times unchecked.
    std::stable_sort(order.begin(), order.end(),
                     [](const CustomTheme* a, const CustomTheme* b) { return *a->updatedAt > *b->updatedAt; });
    json::Value previews = json::Value::object();
    for (const CustomTheme* theme : order) {
        // Counts finished previews; themes skipped or without a picture don't use up a place.
        if (previews.size() >= previewsPerRound)
            break;
        double at = *theme->updatedAt;
        // The fallback of -1 keeps a missing entry from matching a theme dated 0.
        if (state.previewAt && numberIn(*state.previewAt, theme->id, -1) == at)
            continue;
        if (numberIn(sent, theme->id, -1) == at)
            continue;
        if (!state.remote.contains(theme->id))
            continue;  // previewed once the service lists it
        auto preview = hooks_.preview(OverlayTheme::named(theme->id));
        if (!preview || preview->jpeg.empty())
            continue;
        json::Value entry = json::Value::object();
        entry["updatedAt"] = at;
        entry["jpeg"] = base64::encode(preview->jpeg);
        entry["cost"] = preview->cost;
        entry["design"] = preview->design;
        if (preview->swipe && !preview->swipe->empty())
            entry["swipe"] = base64::encode(*preview->swipe);
        previews[theme->id] = std::move(entry);
        // Remembers which version each picture shows, beside the document that carries it.
        previewsSending_[theme->id] = at;
    }
    if (!previews.empty())
        out["previews"] = std::move(previews);
}

// Settles the active theme, the rules and the preview request. Each has a stored time of the last
// choice taken or sent, and a remote value must be strictly newer: with 500 stored, 500 is our own
// choice coming back and 501 is a new one.
void CloudLibrary::mergeChoices(const json::Value& fetched, json::Value& out)
{
    Settings& store = settings();
    double now = nowMs();

    // The active theme: a newer choice made elsewhere is taken (and not echoed); a local pick goes up.
    std::string current = store.string("theme", "midnight");
    const json::Value* active = json::find(fetched, "active");
    const json::Value* activeAt = json::find(fetched, "activeAt");
    if (active && active->is_string() && activeAt && activeAt->is_number() &&
        std::isfinite(activeAt->get<double>()) && activeAt->get<double>() > storedNumber(store, "cloudActiveAt")) {
        std::string id = active->get<std::string>();
        if (ThemeRules::exists(id))
            store.set("theme", id);
        store.set("cloudActiveAt", activeAt->get<double>());
        store.set("cloudLastTheme", id);
    } else if (store.string("cloudLastTheme") != current || !store.contains("cloudLastTheme")) {
        // Reached when the pick differs from the last one exchanged, or when none was noted yet.
        // connect() removes that note, so a new library gets the current theme even if it hasn't
        // changed.
        out["active"] = current;
        out["activeAt"] = now;
        store.set("cloudActiveAt", now);
        store.set("cloudLastTheme", current);
    }

    // The rules, compared as their encoded bytes.
    std::string mine = ThemeRules::decode(store.data(ThemeRules::settingsKey).value_or(std::string())).encoded();
    const json::Value* rules = json::find(fetched, "rules");
    const json::Value* rulesAt = json::find(fetched, "rulesAt");
    bool taken = false;
    if (rules && rules->is_object() && rulesAt && rulesAt->is_number() && std::isfinite(rulesAt->get<double>()) &&
        rulesAt->get<double>() > storedNumber(store, "cloudRulesAt")) {
        std::string bytes;
        try {
            // Writing can throw, for example on text that isn't valid UTF-8. `bytes` then stays
            // empty and the service's rules aren't taken.
            bytes = json::write(*rules);
        } catch (const std::exception&) {
        }
        if (!bytes.empty()) {
            // Decoded and encoded again so that the stored bytes have the same form as `mine`.
            // Otherwise a different key order would look like a local change next round and be
            // sent back.
            std::string encoded = ThemeRules::decode(bytes).encoded();
            store.setData(ThemeRules::settingsKey, encoded);
            store.setData("cloudLastRules", encoded);
            store.set("cloudRulesAt", rulesAt->get<double>());
            // `mine` still holds the rules from before, so without this the block below would send
            // the old ones over those just taken.
            taken = true;
        }
    }
    if (!taken && store.data("cloudLastRules") != std::optional<std::string>(mine)) {
        json::Value value;
        if (json::parse(mine, value) && value.is_object()) {
            // Sent as an object rather than as text; the note of what was sent is written just
            // when that worked, so a failure is tried again.
            out["rules"] = std::move(value);
            out["rulesAt"] = now;
            store.set("cloudRulesAt", now);
            store.setData("cloudLastRules", mine);
        }
    }

    // A request to show a theme here now: taken once, shown only while fresh.
    if (const json::Value* request = json::find(fetched, "previewRequest"); request && request->is_object()) {
        const json::Value* id = json::find(*request, "id");
        const json::Value* at = json::find(*request, "at");
        if (id && id->is_string() && at && at->is_number() && std::isfinite(at->get<double>()) &&
            at->get<double>() > storedNumber(store, "cloudPreviewAt")) {
            // Noted before the age is looked at, so a stale request is used up as well and isn't
            // weighed again.
            store.set("cloudPreviewAt", at->get<double>());
            // A request 599,999 ms old is still shown, one 600,000 ms old isn't. The service is
            // asked to clear it in both cases.
            if (nowMs() - at->get<double>() < previewRequestLifeMs)
                post(OvraSignals::previewTheme, id->get<std::string>());
            out["clearPreview"] = true;
        }
    }
}

} // namespace ovra
