/*
 * Decides whether a scene script may run, and keeps the verdicts and the scripts' stored data in
 * Settings. checkSync hashes the source, starts a child through ScriptHelper and has runCalls send
 * it made-up events; judge turns each reply into a pass or an error text, and the first failure
 * ends the run. save records the result under the source's hash, where savedCheck finds it without
 * running anything. Verdicts and stores are separate JSON objects, each changed inside
 * Settings::update on the current value.
 */
#include "scenes/SceneScripts.h"

#include "platform/Digest.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "scenes/ScriptHelper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ovra::SceneScripts {

namespace {

constexpr const char* checksKey = "scriptChecks";
constexpr const char* storesKey = "sceneStores";
// States maxLength in words, so the two numbers must change together.
constexpr std::string_view lengthText = "The script must be 1–24000 characters.";
constexpr std::string_view startText = "Couldn't start the script test.";

double secondsSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

json::Value sampleMeeting()
{
    return {{"title", "Weekly design review"}, {"startsIn", 30.0}, {"minutes", 30.0},
            {"attendees", 6}, {"hasCallLink", true}, {"calendar", "Work"}};
}

std::string tookText(const std::string& fn, double ms)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s took %.0f ms; keep each call under %.0f ms.", fn.c_str(), ms, budgetMs);
    return buffer;
}

// One call of the check: nothing when it passed, else the verdict's text.
std::optional<std::string> judge(ScriptHelper& host, const std::string& fn, const json::Value& args)
{
    // Timed on the clock around the whole round trip to the child, so waiting counts too. A call
    // of 50 ms is over the 30 ms budget but passes; one of 120 ms fails at slowMs (90).
    auto began = std::chrono::steady_clock::now();
    std::optional<json::Value> reply = host.call(fn, args, callSeconds);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!reply)
        return fn + " didn't finish (an endless loop?). Each call must finish in under 30 ms.";
    if (const json::Value* error = json::find(*reply, "error"); error && error->is_string())
        return fn + " threw: " + error->get<std::string>();
    if (ms > slowMs)
        return tookText(fn, ms);
    return std::nullopt;
}

// With 20 or more props a passing run makes 1 + 40 + 20 + 1 + 1 + 1 = 64 calls. They share one
// child, so what onStart sets up is there for the later calls.
std::optional<std::string> runCalls(ScriptHelper& host, const std::vector<std::string>& propIDs)
{
    json::Value start = sampleInfo();
    start["props"] = propIDs;
    start["secondsLeft"] = 30;
    if (auto failure = judge(host, "onStart", json::Value::array({start})))
        return failure;
    for (int n = 0; n < ticks; ++n) {
        // Works on a copy of the sample. Odd ticks have null for music, weather and battery, so a
        // script that reads info.music.title without a null check fails here.
        json::Value info = sampleInfo();
        if (n % 2 == 1)
            info = {{"meeting", sampleMeeting()}, {"music", nullptr}, {"weather", nullptr}, {"battery", nullptr}};
        // Time runs on as in a real countdown: tick 0 has 30 seconds left, tick 39 has 30 - 39 *
        // 0.05 = 28.05.
        info["secondsLeft"] = 30 - n * 0.05;
        info["urgency"] = 0.2;
        info["cursor"] = {{"x", 0.5}, {"y", 0.5}};
        if (auto failure = judge(host, "onTick", json::Value::array({n * 0.05, 0.05, info})))
            return failure;
    }
    for (size_t i = 0; i < std::min(propIDs.size(), maxClicks); ++i)
        if (auto failure = judge(host, "onClick", json::Value::array({propIDs[i], 0.5, 0.5})))
            return failure;
    if (auto failure = judge(host, "onClick", json::Value::array({nullptr, 0.5, 0.5})))
        return failure;
    json::Value hovered = propIDs.empty() ? json::Value(nullptr) : json::Value(propIDs.front());
    if (auto failure = judge(host, "onHover", json::Value::array({hovered})))
        return failure;
    return judge(host, "onKey", json::Value::array({"a"}));
}

} // namespace

std::string hash(std::string_view source) { return digest::sha256Hex(source); }

const json::Value& sampleInfo()
{
    static const json::Value info = {
        {"meeting", sampleMeeting()},
        {"music", {{"playing", true}, {"title", "Sample song"}, {"artist", "Sample artist"}, {"position", 42.0},
                   {"duration", 180.0}, {"progress", 0.23}, {"app", "Spotify"}}},
        {"weather", {{"temperature", 14.0}, {"code", 3}, {"city", "London"}, {"isDay", true}}},
        {"battery", {{"level", 80}, {"charging", false}}},
    };
    return info;
}

CustomEffects::CheckResult checkSync(std::string_view source, const std::vector<std::string>& propIDs)
{
    std::string key = hash(source);
    CustomEffects::CheckResult verdict;
    size_t length = text::characterCount(source);
    // A length failure depends on the text alone, so it is recorded and no child is started.
    if (length < 1 || length > maxLength) {
        verdict.error = std::string(lengthText);
        save(verdict, key);
        return verdict;
    }
    // The script starts with an empty store, so the verdict doesn't depend on what a theme has
    // saved.
    std::unique_ptr<ScriptHelper> host = ScriptHelper::start(source, json::Value::object());
    if (!host) {
        // Says nothing about the script: not recorded, so the next showing checks again.
        verdict.error = std::string(startText);
        return verdict;
    }
    if (host->loadError())
        verdict.error = *host->loadError();
    else
        verdict.error = runCalls(*host, propIDs);
    host->stop();
    verdict.ok = !verdict.error;
    save(verdict, key);
    return verdict;
}

// Empty when this source has no verdict, which differs from a verdict with ok false. Fields of the
// wrong type keep CheckResult's defaults.
std::optional<CustomEffects::CheckResult> savedCheck(const std::string& hash)
{
    std::optional<json::Value> checks = Settings::standard().value(checksKey);
    if (!checks || !checks->is_object())
        return std::nullopt;
    auto entry = checks->find(hash);
    if (entry == checks->end())
        return std::nullopt;
    CustomEffects::CheckResult verdict;
    if (entry->is_object()) {
        if (auto ok = entry->find("ok"); ok != entry->end() && ok->is_boolean())
            verdict.ok = ok->get<bool>();
        if (auto error = entry->find("error"); error != entry->end() && error->is_string())
            verdict.error = error->get<std::string>();
    }
    return verdict;
}

void save(const CustomEffects::CheckResult& verdict, const std::string& hash)
{
    double now = secondsSince1970();
    Settings::standard().update(checksKey, [&](std::optional<json::Value> current) -> std::optional<json::Value> {
        json::Value checks = current && current->is_object() ? std::move(*current) : json::Value::object();
        json::Value entry = {{"ok", verdict.ok}, {"at", now}};
        if (verdict.error)
            entry["error"] = *verdict.error;
        checks[hash] = std::move(entry);
        // Runs when the 401st verdict comes in and keeps the 300 newest, so the next sort comes
        // only after 101 more sources. Saving a known hash again replaces its entry and doesn't
        // raise the count.
        if (checks.size() > maxVerdicts) {
            std::vector<std::pair<double, std::string>> byAge;
            for (auto& [key, value] : checks.items()) {
                // An entry without a usable time counts as the oldest and goes first.
                double at = 0;
                if (value.is_object())
                    if (auto a = value.find("at"); a != value.end() && a->is_number())
                        at = a->get<double>();
                byAge.emplace_back(at, key);
            }
            std::sort(byAge.begin(), byAge.end(), [](auto& a, auto& b) { return a.first > b.first; });
            json::Value kept = json::Value::object();
            // byAge has more than maxVerdicts entries here, so these indexes exist as long as
            // keptVerdicts doesn't exceed maxVerdicts.
            for (size_t i = 0; i < keptVerdicts; ++i)
                kept[byAge[i].second] = std::move(checks[byAge[i].second]);
            checks = std::move(kept);
        }
        return checks;
    });
}

json::Value store(const std::string& themeID)
{
    std::optional<json::Value> stores = Settings::standard().value(storesKey);
    if (!stores || !stores->is_object())
        return json::Value::object();
    auto entry = stores->find(themeID);
    if (entry == stores->end() || !entry->is_object())
        return json::Value::object();
    return *entry;
}

void saveStore(const json::Value& store, const std::string& themeID)
{
    Settings::standard().update(storesKey, [&](std::optional<json::Value> current) -> std::optional<json::Value> {
        json::Value stores = current && current->is_object() ? std::move(*current) : json::Value::object();
        // Replaces this theme's store as a whole, without merging, and leaves the other themes'
        // entries as they were.
        stores[themeID] = store.is_object() ? store : json::Value::object();
        return stores;
    });
}

} // namespace ovra::SceneScripts
