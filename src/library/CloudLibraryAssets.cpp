// The pictures and sounds the library lists, downloaded into the asset store and reported back.
#include "library/CloudLibrary.h"

#include "library/CloudBase.h"
#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/WorkerPool.h"
#include "themes/services/OvraSignals.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// Settings key of an object that maps an asset id to its refusal text. It outlives the run, so a
// refused asset isn't downloaded again after a restart.
constexpr const char* failuresKey = "assetFailures";
constexpr const char* fallbackRefusal = "Couldn't use it.";
constexpr const char* tooLargeRefusal = "It's larger than 4 MiB.";

// A refusal that says nothing about the asset itself: the store was full. It isn't remembered, so
// the asset comes once there is room.
bool isPassingRefusal(const std::string& error) { return error.rfind("There are already ", 0) == 0; }

// Gives nothing both for a missing key and for a value that isn't text, so callers needn't tell
// the two apart.
std::optional<std::string> textIn(const json::Value& object, std::string_view key)
{
    const json::Value* value = json::find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

} // namespace

// Walks the listing, downloads what the store lacks, then answers with a report per asset: {"ok":
// true} with its measures, or {"ok": false} with the refusal. The result is empty when there is
// nothing listed or when the library object went away during a wait.
Task<std::optional<json::Value>> CloudLibrary::fetchAssets(json::Value listing, std::string token)
{
    if (!listing.is_object() || listing.empty())
        co_return std::nullopt;
    // Looked at after each wait below: the coroutine can resume after this object is gone, and
    // then no member may be touched.
    auto life = life_.token();
    Settings& store = settings();
    json::Value failures = json::Value::object();
    if (auto stored = store.value(failuresKey); stored && stored->is_object()) {
        // Entries that aren't text are left out, so a damaged record costs at most another
        // download.
        for (const auto& [id, text] : stored->items())
            if (text.is_string())
                failures[id] = text;
    }
    auto base = baseURL();
    json::Value result = json::Value::object();
    size_t looked = 0;
    for (const auto& [id, entry] : listing.items()) {
        // Counts the listed entries looked at, not the downloads: assets already present and ids
        // that aren't valid use up the round too.
        if (looked++ >= assetsPerRound)
            break;
        if (!AssetStore::isAssetID(id))
            continue;
        // Read anew for each asset, since the one before may have just taken the last free place.
        AssetStore::Index present = AssetStore::all();
        // While the store is full a download could only be refused; the asset waits for room.
        bool room = int(present.size()) < AssetStore::maxAssets;
        if (!present.contains(id) && !failures.contains(id) && base && room) {
            HttpRequest request = signedRequest(*base, "api/library", token, "asset=" + id);
            request.maxBodyBytes = assetBytes;
            std::optional<HttpResponse> reply;
            try {
                reply = co_await services_.http->send(std::move(request));
            } catch (const HttpError& e) {
                Log("library").info("Asset {} from {} didn't come: {}", id, CloudBase::host(*base), e.what());
                // A file past the cap stays past it: asking again would only fetch it again.
                if (e.kind() == HttpError::Kind::TooLarge)
                    failures[id] = tooLargeRefusal;
            }
            if (!life)
                co_return std::nullopt;
            json::Value answer;
            // The answer counts once it is a 200 whose body parses to an object. A transport error
            // leaves `reply` empty and fails here as well.
            bool answered = reply && reply->status == 200 && json::parse(reply->body, answer) && answer.is_object();
            // A file that was too large has its refusal recorded by now, so it goes on to be
            // reported below. Other missing answers get no report.
            if (!answered && !failures.contains(id))
                continue;  // left for a later round
            if (answered) {
                std::string name = entry.is_object() ? textIn(entry, "name").value_or("Asset") : "Asset";
                std::optional<std::string> svg = textIn(answer, "svg");
                std::optional<std::string> data;
                if (auto encoded = textIn(answer, "data"))
                    data = base64::decode(*encoded);
                std::optional<std::string> mime = textIn(answer, "mime");
                auto add = hooks_.addAsset ? hooks_.addAsset : &AssetStore::add;
                // Shared between the worker, which fills it, and this coroutine, which reads it
                // after the wait. The worker's copy keeps it alive if the coroutine ends first.
                auto check = std::make_shared<AssetStore::Check>();
                std::string assetID = id;
                // Captures copies, not references into the listing or this frame, because the work
                // runs on another thread. Resolving `done` is what resumes the coroutine.
                std::function<void(Resolver<bool>)> adding = [add, check, assetID, name, svg, data,
                                                              mime](Resolver<bool> done) {
                    WorkerPool::shared().run([add, check, assetID, name, svg, data,
                                              mime] { *check = add(assetID, name, svg, data, mime); },
                                             [done]() mutable { done.resolve(true); });
                };
                co_await awaitCallback<bool>(std::move(adding));
                if (!life)
                    co_return std::nullopt;
                if (!check->ok) {
                    std::string error = check->error.value_or(fallbackRefusal);
                    // After a passing refusal the id is in neither the store nor `failures`, so it
                    // gets no report and a later round tries again.
                    if (!isPassingRefusal(error))
                        failures[id] = error;
                }
                post(OvraSignals::themesChanged);
            }
        }
        // The service already holds a check for this asset, so nothing is reported. The test comes
        // after the download because this computer may still lack the file.
        if (entry.is_object() && entry.contains("check"))
            continue;
        // Looked up again, as the index above was read before the download was added.
        AssetStore::Index index = AssetStore::all();
        if (auto here = index.find(id); here != index.end()) {
            json::Value report = {{"ok", true}};
            // Width and height are reported as a pair or not at all.
            if (here->second.width && here->second.height) {
                report["width"] = *here->second.width;
                report["height"] = *here->second.height;
            }
            if (here->second.seconds)
                report["seconds"] = *here->second.seconds;
            result[id] = std::move(report);
        } else if (failures.contains(id)) {
            result[id] = {{"ok", false}, {"error", failures[id]}};
        }
    }
    // Written once, after the loop, and with the refusals of earlier rounds still in it.
    store.set(failuresKey, failures);
    co_return result;
}

} // namespace ovra
