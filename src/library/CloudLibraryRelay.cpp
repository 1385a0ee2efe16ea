#include "library/CloudLibrary.h"
#include "platform/Base64.h"
#include "platform/JpegEncoding.h"
#include "platform/PictureDecoder.h"
#include "platform/WorkerPool.h"
#include "themes/ThemeLibrary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>

namespace ovra {

namespace {

// The side beyond which a tool's picture isn't decoded for recoding; the tools draw at most 2880.
constexpr int largestRecodedSide = 8192;

std::optional<std::string> textIn(const json::Value& object, const char* key)
{
    const json::Value* value = json::find(object, key);
    return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
}

bool isRelayed(const std::string& tool)
{
    return std::find(std::begin(CloudLibrary::relayedTools), std::end(CloudLibrary::relayedTools), tool) !=
           std::end(CloudLibrary::relayedTools);
}

// A PNG picture item as a JPEG one at the relay's quality; any other item, or one that can't be
// read or written, as it is.
json::Value smaller(const json::Value& item)
{
    if (textIn(item, "type") != "image" || textIn(item, "mimeType") != "image/png")
        return item;
    auto data = textIn(item, "data");
    if (!data)
        return item;
    auto png = base64::decode(*data);
    if (!png)
        return item;
    auto picture = PictureDecoder::decodeBytes(*png, 0, largestRecodedSide);
    if (!picture || !picture->pixels)
        return item;
    // Premultiplied pixels drop their alpha as a composite over black, which is what the JPEG shows.
    auto jpeg = JpegEncoding::encode(picture->pixels.get(), picture->width, picture->height,
                                     std::size_t(picture->bytesPerRow), JpegEncoding::ByteOrder::RGBX,
                                     CloudLibrary::relayJpegQuality);
    if (!jpeg)
        return item;
    return json::Value{{"type", "image"}, {"data", base64::encode(*jpeg)}, {"mimeType", "image/jpeg"}};
}

std::string renderedNote(double seconds)
{
    char note[80];
    std::snprintf(note, sizeof note, "(Rendered on the user's computer in %.1f s.)", seconds);
    return note;
}

// Resumes the awaiting task from a timer due at once, so the timers already due (frames, animations)
// and waiting input run first; a resume posted by the previous request would run ahead of them.
struct LoopTurn {
    Timer timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        timer = MainLoop::main().after(Duration{0}, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

struct Request {
    std::string id;
    const json::Value* body;
    double at;
};

// The version the stored copy of a custom theme has; none for an id that isn't a custom theme here.
std::optional<double> storedVersion(const std::string& themeID)
{
    ThemeLibrary::synchronize();
    auto library = ThemeLibrary::decoded();
    for (const CustomTheme& theme : library->list)
        if (theme.id == themeID)
            return theme.updatedAt.value_or(0);
    return std::nullopt;
}

} // namespace

Task<void> CloudLibrary::answer(json::Value requests, json::Value& outgoing)
{
    deferredRequests_ = false;
    if (!requests.is_object() || requests.empty() || !hooks_.relay.call)
        co_return;
    if (overlayUp()) {
        deferredRequests_ = true;
        co_return;
    }
    std::vector<Request> order;
    for (const auto& [id, body] : requests.items()) {
        double at = 0;
        if (const json::Value* stamp = body.is_object() ? json::find(body, "at") : nullptr; stamp && stamp->is_number())
            at = stamp->get<double>();
        order.push_back({id, &body, at});
    }
    std::stable_sort(order.begin(), order.end(), [](const Request& a, const Request& b) { return a.at > b.at; });

    auto life = life_.token();
    json::Value results = json::Value::object();
    json::Value drops = json::Value::array();
    bool left = false;
    bool ranOne = false;
    for (const Request& request : order) {
        if (results.size() >= requestsPerRound) {
            left = true;
            break;
        }
        const json::Value& body = *request.body;
        const json::Value* tool = body.is_object() ? json::find(body, "tool") : nullptr;
        const json::Value* args = body.is_object() ? json::find(body, "args") : nullptr;
        const json::Value* themeID = body.is_object() ? json::find(body, "id") : nullptr;
        if (!tool || !tool->is_string() || !isRelayed(tool->get<std::string>()) || !args || !args->is_object() ||
            !themeID || !themeID->is_string()) {
            drops.push_back(request.id);
            continue;
        }
        json::Value arguments = *args;
        arguments.erase("on_screen");
        std::string name = tool->get<std::string>();
        std::string theme = themeID->get<std::string>();
        if (const json::Value* version = json::find(body, "version"); version && version->is_number())
            if (auto stored = storedVersion(theme)) {
                double asked = version->get<double>();
                if (asked < *stored) {
                    drops.push_back(request.id);
                    continue;
                }
                if (asked > *stored)
                    continue;
            }
        // Each tool call holds the loop: the loop has a turn between two.
        if (ranOne) {
            LoopTurn turn;
            co_await turn;
            if (!life)
                co_return;
        }
        ranOne = true;
        // Each request takes seconds: a meeting or the menu that came up meanwhile keeps the rest
        // waiting, as at the start.
        if (overlayUp()) {
            deferredRequests_ = true;
            break;
        }

        auto started = std::chrono::steady_clock::now();
        if (hooks_.relay.ensureChecked) {
            auto check = hooks_.relay.ensureChecked;
            // Named, not a temporary: GCC 12 ends a temporary of a co_await's expression too early.
            std::function<void(Resolver<bool>)> checking = [check, theme](Resolver<bool> done) {
                check(theme, [done]() mutable { done.resolve(true); });
            };
            co_await awaitCallback<bool>(std::move(checking));
            if (!life)
                co_return;
        }
        json::Value result = hooks_.relay.call(name, arguments);
        auto items = std::make_shared<json::Value>(json::Value::array());
        if (const json::Value* content = result.is_object() ? json::find(result, "content") : nullptr;
            content && content->is_array() &&
            std::all_of(content->begin(), content->end(), [](const json::Value& item) { return item.is_object(); }))
            *items = std::move(result["content"]);
        // Recoding takes milliseconds a picture: on a worker, so the loop draws meanwhile.
        std::function<void(Resolver<bool>)> recoding = [items](Resolver<bool> done) {
            WorkerPool::shared().run(
                [items] {
                    for (json::Value& item : *items)
                        item = smaller(item);
                },
                [done]() mutable { done.resolve(true); });
        };
        co_await awaitCallback<bool>(std::move(recoding));
        if (!life)
            co_return;
        if (!result.is_object())
            result = json::Value::object();
        bool failed = result.contains("isError");
        if (name == "measure_theme") {
            if (!failed && hooks_.relay.liveMeasure) {
                auto measure = hooks_.relay.liveMeasure;
                std::function<void(Resolver<std::optional<std::string>>)> measuring =
                    [measure, theme](Resolver<std::optional<std::string>> done) {
                        auto text = std::make_shared<std::optional<std::string>>();
                        WorkerPool::shared().run([measure, theme, text] { *text = measure(theme); },
                                                 [text, done]() mutable { done.resolve(std::move(*text)); });
                    };
                auto text = co_await awaitCallback<std::optional<std::string>>(std::move(measuring));
                if (!life)
                    co_return;
                if (text)
                    items->push_back(json::Value{{"type", "text"}, {"text", *text}});
            }
        } else {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            items->push_back(json::Value{{"type", "text"}, {"text", renderedNote(seconds)}});
        }
        result["content"] = std::move(*items);
        results[request.id] = std::move(result);
    }
    if (!results.empty())
        outgoing["results"] = std::move(results);
    if (!drops.empty())
        outgoing["dropRequests"] = std::move(drops);
    if (left)
        reportSoon();
}

} // namespace ovra
