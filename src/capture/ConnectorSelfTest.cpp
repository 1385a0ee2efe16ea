/*
 * Drives the connector's handler with JSON-RPC messages built in memory and compares each outcome
 * with the reply or with what the theme library and the settings then hold. A tool call goes
 * through `tool` and `rpc` to the handler, and `textOf`, `image` and `replyObject` unpack what
 * comes back. The checks run as one story and in order: the theme made near the start is restyled,
 * applied, given an effect and at last deleted, so moving a check can break later ones. The last
 * reply's text is kept in one shared string, so that a failing check can show it.
 */
#include "capture/ConnectorSelfTest.h"

#include "capture/RestoredSettings.h"
#include "capture/SelfTestReport.h"
#include "connector/OvraConnector.h"
#include "platform/AssetStore.h"
#include "platform/Base64.h"
#include "platform/PictureDecoder.h"
#include "platform/Settings.h"
#include "themes/CardGrid.h"
#include "themes/CustomEffect.h"
#include "themes/OverlaySounds.h"
#include "themes/OverlayTheme.h"
#include "themes/PictureLayer.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeRules.h"
#include "themes/ThemeStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

namespace ovra::ConnectorSelfTest {

using json::Value;

// The header's default arguments bind to this reference, so the handler is a function-local
// static: it is built on first use and stays alive after the call.
const Handler& connector()
{
    static const Handler handler = [](const Value& message) { return OvraConnector::handle(message); };
    return handler;
}

// A missing reply and a JSON-RPC error (which has `error` in place of `result`) both come back as
// an empty object. `noError` accepts such an object, so the checks below pair it with an id, a
// picture, a text or a stored value.
Value rpc(const std::string& method, const Value& params, const Handler& handle)
{
    Value request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    std::optional<Value> reply = handle(request);
    if (!reply || !reply->is_object())
        return Value::object();
    auto result = reply->find("result");
    if (result == reply->end() || !result->is_object())
        return Value::object();
    return *result;
}

namespace {

// The text of the last tool reply, shown under a check that fails.
std::string& lastReplyText()
{
    // Written by `tool`, cleared and read by `check`. With several tool calls in one check, the
    // last one's text is what remains.
    static std::string text;
    return text;
}

// The text on one line, cut to at most `limit` bytes at a character boundary.
std::string oneLine(std::string text, size_t limit)
{
    // The cast matters where `char` is signed: UTF-8 bytes from 0x80 up would be negative there,
    // count as below 0x20 and be blanked along with the line breaks.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    if (text.size() <= limit)
        return text;
    // `text[end]` is the first byte to be cut. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut would split a character, so it moves back to that character's lead byte. With limit
    // 240 and a three-byte character at 239 to 241, `end` goes from 240 to 239 and the whole
    // character is dropped; the ellipsis is added after the cut.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "…";
}

} // namespace

Value tool(const std::string& name, const Value& arguments, const Handler& handle)
{
    Value result = rpc("tools/call", {{"name", name}, {"arguments", arguments}}, handle);
    // The tool's name is put in front, so the stored text isn't empty after a call even when the
    // reply has no text, and a failing check still shows which tool came last.
    lastReplyText() = name + ": " + textOf(result);
    return result;
}

// Each level is tested before it is read, so a reply of an unexpected shape gives an empty text
// and fails the comparison instead of throwing.
std::string textOf(const Value& result)
{
    if (!result.is_object())
        return {};
    auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty())
        return {};
    const Value& first = content->front();
    if (!first.is_object())
        return {};
    auto text = first.find("text");
    return text != first.end() && text->is_string() ? text->get<std::string>() : std::string();
}

std::optional<std::string> image(const Value& result)
{
    if (!result.is_object())
        return std::nullopt;
    auto content = result.find("content");
    if (content == result.end() || !content->is_array())
        return std::nullopt;
    for (const Value& item : *content) {
        if (!item.is_object())
            continue;
        auto type = item.find("type");
        if (type == item.end() || !type->is_string() || *type != "image")
            continue;
        auto data = item.find("data");
        // The first image item decides: when its `data` is missing or no string the search ends
        // here, without trying later items.
        if (data == item.end() || !data->is_string())
            return std::nullopt;
        return base64::decode(data->get_ref<const std::string&>());
    }
    return std::nullopt;
}

// Not the opposite of `isError`: a result with `"isError": false` fails both tests, because here
// the mere presence of the key counts.
bool noError(const Value& result) { return !result.is_object() || !result.contains("isError"); }

bool isError(const Value& result)
{
    if (!result.is_object())
        return false;
    auto flag = result.find("isError");
    return flag != result.end() && flag->is_boolean() && flag->get<bool>();
}

namespace {

// The JSON object in a reply's text; an empty object when it is none.
Value replyObject(const Value& result)
{
    // Tools answer with JSON written as text inside the content item, so that text needs a second
    // parse. Text that isn't JSON, such as an error sentence, gives an empty object, in which the
    // lookups below find nothing.
    Value parsed;
    if (!json::parse(textOf(result), parsed) || !parsed.is_object())
        return Value::object();
    return parsed;
}

std::string stringIn(const Value& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::string> notesIn(const Value& object)
{
    std::vector<std::string> notes;
    auto found = object.find("notes");
    if (found != object.end() && found->is_array())
        for (const Value& note : *found)
            if (note.is_string())
                notes.push_back(note.get<std::string>());
    return notes;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// Tests the bytes by decoding them, so data that is present but isn't a picture fails too.
bool readablePicture(const std::optional<std::string>& bytes)
{
    return bytes && PictureDecoder::decodeBytes(*bytes, 0, 16384).has_value();
}

// An effect meant to be accepted: its colour changes with position and time, unlike the constant
// one the blank check submits. `w` is a sine moved into 0 to 1, so `pow(w, 8.0)` never gets a
// negative base.
const char* const wavesSource =
    "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
    "    float w = sin(p.x * 6.0 + t * 0.6 + fbm(p * 2.0 + t * 0.05) * 4.0) * 0.5 + 0.5;\n"
    "    return float4(mix(u.c1.rgb, u.c2.rgb, smoothstep(0.2, 0.8, w + p.y)) + u.accent.rgb * pow(w, 8.0) * 0.3, 1.0);\n"
    "}";

// Submits the waves effect. The effect check times test frames, so a busy machine can call a cheap
// effect "Too slow": that verdict is the machine's, and the submission is made again.
Value submitWaves(const std::string& id, const std::string& name)
{
    Value result = tool("set_custom_effect", {{"id", id}, {"name", name}, {"source", wavesSource}});
    // At most four submissions in all. Any other verdict, good or bad, ends the loop at once, so a
    // real refusal isn't repeated.
    for (int again = 0; again < 3 && contains(textOf(result), "Too slow"); ++again)
        result = tool("set_custom_effect", {{"id", id}, {"name", name}, {"source", wavesSource}});
    return result;
}

const char* const cardSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 120\" width=\"200\" height=\"120\">"
    "<rect width=\"200\" height=\"120\" rx=\"16\" fill=\"#F5A524\"/>"
    "<circle cx=\"60\" cy=\"60\" r=\"34\" fill=\"#222\"/></svg>";

// Well-formed and without a script, so the outside address in its `image` element is what the
// upload has to object to.
const char* const outsideLinkSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">"
    "<image href=\"https://example.com/picture.png\" width=\"10\" height=\"10\"/></svg>";

// One check: what it runs and compares, an exception failing it alone.
void check(SelfTestReport& report, std::string name, const std::function<bool()>& body)
{
    // Without this, a check that fails before calling a tool would show the reply of an earlier
    // check.
    lastReplyText().clear();
    long long failuresBefore = report.failures();
    // The body is captured by reference, so the row has to run before `check` returns. The failure
    // count read on the next line relies on the same: a higher count means that this very check
    // failed.
    report.run(CheckRow{std::move(name), [&body] { return seen(body()); }});
    if (report.failures() > failuresBefore && !lastReplyText().empty())
        report.detail("last reply " + oneLine(lastReplyText(), 240));
}

// Reads the setting itself instead of asking the connector, so the checks see what was stored and
// not what a reply claims.
std::string appliedTheme() { return Settings::standard().string("theme"); }

} // namespace

void run(SelfTestReport& report)
{
    // Made before the first tool call, because the checks change all three keys; `restore` at the
    // end puts them back.
    RestoredSettings restored({"customThemes", "theme", "themeRules"});
    const Value none = Value::object();
    // These outlive the single checks: `fog` and `laidOut` are theme ids, `ref` is the uploaded
    // asset's reference, and `created` keeps the first reply for the preview check. If the check
    // that fills one throws first, it stays empty and the checks that depend on it fail on their
    // own.
    std::string fog, laidOut, ref;
    Value created;

    check(report, "connector: initialize", [&] {
        Value result = rpc("initialize", {{"protocolVersion", "2025-06-18"},
                                          {"capabilities", Value::object()},
                                          {"clientInfo", {{"name", "test"}}}});
        return stringIn(result, "protocolVersion") == "2025-06-18";
    });
    // A notification is a message without an `id`. It goes straight to the handler because `rpc`
    // would add an id and would turn a missing reply into an empty object, hiding the very
    // difference tested here.
    check(report, "connector: notifications get no reply", [&] {
        return !connector()(Value{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}).has_value();
    });
    // The count is exact, so adding or removing a tool means changing both the number and the
    // check's name.
    check(report, "connector: 25 tools", [&] {
        Value result = rpc("tools/list", none);
        auto tools = result.find("tools");
        return tools != result.end() && tools->is_array() && tools->size() == 25 &&
               std::all_of(tools->begin(), tools->end(), [](const Value& t) { return t.is_object(); });
    });
    check(report, "connector: format guide",
          [&] { return contains(textOf(tool("get_theme_format", none)), "effect:"); });

    std::vector<std::string> notes;
    // One usable colour is mixed with a size out of range, an unknown effect, a file path and an
    // unknown key. The call must still succeed; the next checks look at what became of these
    // values.
    check(report, "connector: create_theme", [&] {
        created = tool("create_theme", {{"name", "Harbour Fog"},
                                        {"based_on", "zen"},
                                        {"style",
                                         {{"accent", "#9FC6D8"},
                                          {"titleSize", 999},
                                          {"effect", "evil"},
                                          {"imagePath", "/etc/passwd"},
                                          {"bogus", 1}}}});
        Value reply = replyObject(created);
        fog = stringIn(reply, "id");
        notes = notesIn(reply);
        return startsWith(fog, "my-") && noError(created);
    });
    check(report, "connector: reports adjusted and ignored settings", [&] {
        auto some = [&](std::string_view word) {
            return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return contains(n, word); });
        };
        return some("bogus") && some("titleSize");
    });
    // The size 999 must have come down to 110, the file path must be gone and the picture must be
    // the one of `zen`, while the valid accent is kept as sent.
    check(report, "connector: created style is cleaned and based on zen", [&] {
        auto style = ThemeLibrary::style(fog);
        return style && style->titleSize == 110 && !style->imagePath && style->bundledImage == "zen" &&
               style->accent == "#9FC6D8";
    });
    check(report, "connector: preview image", [&] { return readablePicture(image(created)); });
    // An unknown `shape` has to refuse the whole call, whereas the unknown `effect` above didn't
    // stop the theme from being made. The error must name the setting.
    check(report, "connector: bad enum explained", [&] {
        Value result = tool("create_theme", {{"name", "x"}, {"style", {{"shape", "triangle"}}}});
        return isError(result) && contains(textOf(result), "shape");
    });
    check(report, "connector: update_theme", [&] {
        tool("update_theme", {{"id", fog}, {"name", "Harbour Dawn"}, {"style", {{"glow", 0.4}}}});
        auto style = ThemeLibrary::style(fog);
        return OverlayTheme::named(fog).name == "Harbour Dawn" && style && style->glow == 0.4;
    });
    // The id in the reply must be that of a new theme, and `paper` itself must not have taken the
    // glow. The verdict is formed before the copy is deleted, since `style` is looked up by the
    // copy's id.
    check(report, "connector: editing a built-in edits a copy", [&] {
        Value result = tool("update_theme", {{"id", "paper"}, {"style", {{"glow", 1}}}});
        std::string copy = stringIn(replyObject(result), "id");
        auto style = ThemeLibrary::style(copy);
        auto paper = ThemeLibrary::style("paper");
        bool passed = noError(result) && startsWith(copy, "my-") && style && style->glow == 1 &&
                      (!paper || paper->glow != 1);
        tool("delete_theme", {{"id", copy}});
        return passed;
    });
    check(report, "connector: layers taken", [&] {
        // `Value::array` states that `layers` is a list holding one object; with bare braces the
        // JSON library would have to infer whether a list or an object is meant.
        Value result = tool("update_theme", {{"id", fog}, {"style", {{"layers", Value::array({{{"image", "lofi-room"}}})}}}});
        auto style = ThemeLibrary::style(fog);
        return noError(result) && style && style->layers && !style->layers->empty() &&
               style->layers->front().image == "lofi-room";
    });
    // Without a `scope` the theme becomes the general one, under the `theme` key. The deletion
    // check near the end relies on this.
    check(report, "connector: apply default", [&] {
        tool("apply_theme", {{"theme_id", fog}});
        return appliedTheme() == fog;
    });
    // The calendar scope goes to the `themeRules` setting, which is decoded here to find the
    // entry. The calendar id is made up.
    check(report, "connector: calendar rule", [&] {
        tool("apply_theme", {{"theme_id", fog}, {"scope", "calendar"}, {"calendar_id", "cal-x"}});
        ThemeRules rules = ThemeRules::decode(Settings::standard().data("themeRules").value_or(""));
        auto found = rules.byCalendar.find("cal-x");
        return found != rules.byCalendar.end() && found->second == fog;
    });
    check(report, "connector: unknown theme refused",
          [&] { return isError(tool("apply_theme", {{"theme_id", "nope"}})); });

    check(report, "effects: guide",
          [&] { return contains(textOf(tool("get_effect_guide", none)), "float4 effect("); });
    // Returns the same black for all points and times; the refusal has to call it flat.
    check(report, "effects: blank effect refused", [&] {
        Value result = tool("set_custom_effect",
                            {{"id", fog},
                             {"name", "Blank"},
                             {"source", "float4 effect(float2 uv, float2 p, float t, constant U &u) { return "
                                        "float4(0,0,0,1); }"}});
        return isError(result) && contains(textOf(result), "flat");
    });
    check(report, "effects: rule-breaking effect refused", [&] {
        Value result = tool("set_custom_effect",
                            {{"id", fog},
                             {"name", "x"},
                             {"source", "float4 effect(float2 uv, float2 p, float t, constant U &u) { while (true) "
                                        "{} return float4(1); }"}});
        return isError(result) && contains(textOf(result), "while");
    });
    // Has to come before the accepted effect below and after the two refusals, while the theme has
    // no effect of its own.
    check(report, "effects: refused effects change nothing", [&] {
        auto style = ThemeLibrary::style(fog);
        return !style || !style->customEffect;
    });
    // Gives the theme its effect, which the next check then finds in the library.
    check(report, "effects: good effect accepted with preview", [&] {
        Value result = submitWaves(fog, "Waves");
        return noError(result) && image(result).has_value();
    });
    check(report, "effects: stored on the theme", [&] {
        auto style = ThemeLibrary::style(fog);
        return style && style->effect == "custom" && style->customEffect && style->customEffect->name == "Waves";
    });
    check(report, "effects: a built-in gets a copy with the effect", [&] {
        // The reply is searched as text for the copy's id, so that the copy can be deleted. `text`
        // is a named string because the match keeps iterators into it. As above, the verdict comes
        // first and the cleanup after.
        Value result = submitWaves("aurora", "x");
        std::string text = textOf(result);
        auto aurora = ThemeLibrary::style("aurora");
        bool passed = noError(result) && contains(text, "copied") && (!aurora || !aurora->customEffect);
        std::smatch copy;
        if (std::regex_search(text, copy, std::regex("my-[A-Za-z0-9-]+")))
            tool("delete_theme", {{"id", copy.str()}});
        return passed;
    });

    // Column 2 is within range and kept, while width 99 must come down to 24. The parts must
    // arrive in the order given.
    check(report, "connector: placement taken and clamped", [&] {
        Value result = tool("create_theme", {{"name", "Laid out"},
                                             {"style",
                                              {{"layout", "classic"},
                                               {"placement",
                                                {{"col", 2},
                                                 {"row", 14},
                                                 {"anchor", "bottomLeading"},
                                                 {"width", 99},
                                                 {"parts", {"title", "buttons"}}}}}}});
        laidOut = stringIn(replyObject(result), "id");
        auto style = ThemeLibrary::style(laidOut);
        return style && style->layout == ThemeLayout::Classic && style->placement && style->placement->col == 2 &&
               style->placement->width == 24 &&
               style->placement->parts == std::vector<CardPart>{CardPart::Title, CardPart::Buttons};
    });
    // One block, the title, is sent, yet a buttons block must be there afterwards: the library has
    // to add it so that the card can still be answered. The title block stays first and keeps
    // column 3.
    check(report, "connector: grid layout", [&] {
        tool("update_theme",
             {{"id", laidOut},
              {"style", {{"layout", "grid"}, {"grid", {{"blocks", Value::array({{{"part", "title"}, {"col", 3}, {"row", 4}}})}}}}}});
        auto style = ThemeLibrary::style(laidOut);
        if (!style || style->layout != ThemeLayout::Grid || !style->grid || style->grid->blocks.empty())
            return false;
        const auto& blocks = style->grid->blocks;
        return blocks.front().col == 3 &&
               std::any_of(blocks.begin(), blocks.end(), [](const CardBlock& b) { return b.part == CardPart::Buttons; });
    });
    // The wrong value sits one level down, in `anchor`, but the message must name the setting that
    // holds it.
    check(report, "connector: bad placement explained", [&] {
        Value result = tool("update_theme", {{"id", laidOut}, {"style", {{"placement", {{"anchor", "nowhere"}}}}}});
        return isError(result) && contains(textOf(result), "placement");
    });
    // Comes after the last check that uses either theme. `fog` is still the applied theme here, so
    // deleting it must also move the `theme` setting to `midnight` and not leave it on an id that
    // no longer exists.
    check(report, "connector: delete_theme", [&] {
        tool("delete_theme", {{"id", laidOut}});
        tool("delete_theme", {{"id", fog}});
        auto all = OverlayTheme::all();
        bool gone = std::none_of(all.begin(), all.end(), [&](const OverlayTheme& t) { return t.id == fog; });
        return gone && appliedTheme() == "midnight";
    });
    check(report, "connector: can't delete built-ins",
          [&] { return isError(tool("delete_theme", {{"id", "aurora"}})); });

    check(report, "assets: SVG uploaded, drawable by name, previewed", [&] {
        Value result = tool("upload_asset", {{"name", "Test card"}, {"svg", cardSvg}});
        // The upload answers its reference under `use`.
        ref = stringIn(replyObject(result), "use");
        if (!noError(result) || !startsWith(ref, "asset:"))
            return false;
        ThemePicture sprite = ThemeImages::sprite(ref);
        return sprite && sprite->width > 0 && image(result).has_value();
    });
    // Two separate uploads, one with a script and one with an outside link; both must be refused,
    // and the second is tried once the first has been.
    check(report, "assets: scripts and outside links refused", [&] {
        if (!isError(tool("upload_asset", {{"name", "x"}, {"svg", "<svg><script>alert(1)</script></svg>"}})))
            return false;
        return isError(tool("upload_asset", {{"name", "x"}, {"svg", outsideLinkSvg}}));
    });
    check(report, "assets: sound names",
          [] { return OverlaySounds::isKnown("asset:a1234abcd") && !OverlaySounds::isKnown("asset:../x"); });

    // Assets aren't among the restored settings, so the upload is removed by hand. The store takes
    // the id without its six-character prefix: `asset:a1234abcd` becomes `a1234abcd`.
    AssetStore::remove(startsWith(ref, "asset:") ? ref.substr(6) : std::string());
    // Last, because the tool calls above, deletions included, write to the same keys.
    restored.restore();
}

} // namespace ovra::ConnectorSelfTest
