/*
 * Checks how a CloudLibrary merges documents from the cloud with the themes and settings on this
 * computer. run clears the settings it works with, adds one local theme, then feeds hand-made
 * documents to merge. It looks at both results: the outgoing document that merge returns, and the
 * themes and active theme read back from the settings. The steps depend on one another, as the
 * theme that arrives with the first document is later renamed, kept against an older copy and
 * deleted.
 */
#include "capture/CloudLibrarySelfTest.h"

#include "capture/RestoredSettings.h"
#include "capture/SelfTestReport.h"
#include "connector/OvraConnector.h"
#include "library/CloudLibrary.h"
#include "platform/Base64.h"
#include "platform/FakeHttpClient.h"
#include "platform/MainLoop.h"
#include "platform/PictureDecoder.h"
#include "platform/Settings.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyle.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace ovra::CloudLibrarySelfTest {

using json::Value;

namespace {

// Used both to save these settings and to clear them before the run. A setting that the run
// changes but that isn't listed here would keep its changed value afterwards.
const std::vector<std::string> savedKeys{"customThemes", "deletedThemes", "theme",
                                         "themeRules",   "cloudActiveAt", "cloudRulesAt",
                                         "cloudLastTheme", "cloudLastRules", "cloudPreviewAt"};

// The still, cost report and design review the library sends for a theme, as the application makes them.
std::optional<CloudLibrary::Preview> preview(const OverlayTheme& theme)
{
    // The picture goes from PNG to JPEG by being decoded again. A step that gives nothing ends
    // without a preview, before cost and design are measured.
    const ThemeRenderer& renderer = ThemeRenderer::standard();
    auto png = ThemePreviewRenderer::png(renderer, theme, 960);
    if (!png)
        return std::nullopt;
    auto still = Image::decode(*png);
    if (!still)
        return std::nullopt;
    auto jpeg = still->jpegData(72);
    if (jpeg.empty())
        return std::nullopt;
    CloudLibrary::Preview made;
    made.jpeg.assign(jpeg.begin(), jpeg.end());
    made.cost = ThemeAudit::report(ThemeAudit::measure(renderer, theme), theme);
    made.design = ThemeAudit::reviewText(ThemeAudit::review(renderer, theme));
    return made;
}

// The application's library, or one made for the run that never starts and so never sends.
class Library {
public:
    Library()
    {
        // The shared library is preferred. When there is none, one is built on the same standard
        // settings, so the checks read the same places either way.
        library_ = CloudLibrary::shared();
        if (library_)
            return;
        http_ = std::make_unique<FakeHttpClient>([](const HttpRequest&) { return HttpResponse{503}; });
        CloudLibrary::Services services;
        services.settings = &Settings::standard();
        services.http = http_.get();
        CloudLibrary::Hooks hooks;
        hooks.preview = preview;
        own_ = std::make_unique<CloudLibrary>(std::move(services), std::move(hooks));
        library_ = own_.get();
    }
    Value merge(const Value& document) { return library_->merge(document); }

private:
    // Declared before own_ and so destroyed after it, because own_ was given a plain pointer to
    // this client.
    std::unique_ptr<FakeHttpClient> http_;
    std::unique_ptr<CloudLibrary> own_;
    CloudLibrary* library_ = nullptr;
};

// The custom list read afresh from the settings file.
std::vector<CustomTheme> freshList()
{
    ThemeLibrary::synchronize();
    return ThemeLibrary::decoded()->list;
}

std::optional<CustomTheme> fresh(const std::string& id)
{
    for (CustomTheme& theme : freshList())
        if (theme.id == id)
            return std::move(theme);
    return std::nullopt;
}

// Null for a missing key and for a value that isn't an object. The pointer leads into object, so
// when that is a temporary merge result it must be used within the same expression.
const Value* member(const Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The outgoing document's themes; a missing or mistyped member counts as empty.
const Value& themesOf(const Value& outgoing)
{
    static const Value empty = Value::object();
    const Value* themes = member(outgoing, "themes");
    return themes && themes->is_object() ? *themes : empty;
}

bool isTrue(const Value* value) { return value && value->is_boolean() && value->get<bool>(); }

Value sampleStyle()
{
    Value style = Value::object();
    const auto& designed = ThemePresets::designed();
    if (!designed.empty()) {
        Value parsed;
        if (json::parse(designed.front().style.encoded(), parsed) && parsed.is_object())
            style = std::move(parsed);
    }
    // A file path in an incoming style, which the first check expects to be gone from the stored
    // theme.
    style["imagePath"] = "/etc/passwd";
    return style;
}

Value entry(const std::string& name, Value style, double updatedAt)
{
    return {{"name", name}, {"style", std::move(style)}, {"updatedAt", updatedAt}};
}

// Two calls with the same now give equal requests, which the last two checks use: the first must
// be handled, the second recognised as already done. The stamp lies one millisecond after now.
Value previewRequest(double now)
{
    return {{"themes", Value::object()}, {"previewRequest", {{"id", "paper"}, {"at", now + 1}}}};
}

// The row holds body by reference, so it has to run before check returns. The order matters too,
// as some bodies merge or delete themes themselves.
void check(SelfTestReport& report, std::string name, const std::function<bool()>& body)
{
    report.run(CheckRow{std::move(name), [&body] { return seen(body()); }});
}

std::string appliedTheme() { return Settings::standard().string("theme"); }

} // namespace

// One minute past the later of the two stamps, so the delete wins even over a local edit made
// after now. With now 1000 and a local stamp of 5000 it gives 65000.
double tombstoneTime(double now, double localUpdatedAt) { return std::max(now, localUpdatedAt) + 60000; }

void run(SelfTestReport& report)
{
    // The clock the theme library stamps its edits with.
    run(report, std::round(std::chrono::duration<double, std::milli>(systemNow().time_since_epoch()).count()));
}

void run(SelfTestReport& report, double now)
{
    Settings& settings = Settings::standard();
    // Saves the values before the loop below removes them; the other way round there would be
    // nothing to put back.
    RestoredSettings restored(savedKeys);
    for (const std::string& key : savedKeys)
        settings.remove(key);
    settings.set("theme", "midnight");
    const Value style = sampleStyle();
    const std::string localID = ThemeLibrary::add("Local only", ThemeStyle{});
    const std::string remoteID = "my-assistant1";
    Library library;

    Value document1 = {{"themes",
                        {{remoteID, entry("From the assistant", style, now)},
                         {"my-broken", entry("Broken", {{"font", "comic"}}, now)}}},
                       {"active", remoteID},
                       {"activeAt", now}};
    Value outgoing1 = library.merge(document1);
    check(report, "cloud: the assistant's theme arrives, without a file path", [&] {
        auto theme = fresh(remoteID);
        return theme && theme->name == "From the assistant" && !theme->style.imagePath;
    });
    check(report, "cloud: broken theme ignored", [&] { return !fresh("my-broken"); });
    check(report, "cloud: the assistant's choice of theme applied", [&] { return appliedTheme() == remoteID; });
    check(report, "cloud: local-only theme uploaded, the assistant's not echoed", [&] {
        const Value& themes = themesOf(outgoing1);
        return themes.contains(localID) && !themes.contains(remoteID);
    });
    // Asking for calendars as well means an empty outgoing document can't pass.
    check(report, "cloud: no echo of the active theme",
          [&] { return member(outgoing1, "calendars") && !member(outgoing1, "active"); });
    check(report, "cloud: renders a preview, cost and design review for " + OvraConnector::assistantWebHost(), [&] {
        const Value* previews = member(outgoing1, "previews");
        const Value* made = previews ? member(*previews, remoteID.c_str()) : nullptr;
        if (!made || !made->is_object())
            return false;
        const Value* jpeg = member(*made, "jpeg");
        const Value* cost = member(*made, "cost");
        const Value* design = member(*made, "design");
        if (!jpeg || !jpeg->is_string() || !cost || !cost->is_string() || !design || !design->is_string())
            return false;
        // The picture must really decode, not just be present; the two texts are recognised by
        // "Verdict" and by a bracket.
        auto bytes = base64::decode(jpeg->get_ref<const std::string&>());
        return bytes && PictureDecoder::decodeBytes(*bytes, 0, 16384) &&
               cost->get_ref<const std::string&>().find("Verdict") != std::string::npos &&
               design->get_ref<const std::string&>().find('[') != std::string::npos;
    });

    // The rename is stamped by the theme library's own clock, while document2 below repeats the
    // old copy stamped now. The choice of paper is likewise made after the activeAt that document2
    // carries.
    ThemeLibrary::update(remoteID, std::nullopt, "Renamed here");
    settings.set("theme", "paper");
    Value document2 = {{"themes", {{remoteID, entry("From the assistant", style, now)}}},
                       {"active", remoteID},
                       {"activeAt", now}};
    Value outgoing2 = library.merge(document2);
    check(report, "cloud: newer local edit uploaded", [&] { return themesOf(outgoing2).contains(remoteID); });
    check(report, "cloud: older remote copy doesn't overwrite", [&] {
        auto theme = fresh(remoteID);
        return theme && theme->name == "Renamed here";
    });
    check(report, "cloud: local theme choice uploaded", [&] {
        const Value* active = member(outgoing2, "active");
        return active && active->is_string() && *active == "paper";
    });

    check(report, "cloud: the assistant's delete applied", [&] {
        auto local = fresh(remoteID);
        // The rename stamped the local copy, so its time is read back rather than assumed; a
        // missing theme or stamp counts as now.
        Value tomb = entry("x", style, tombstoneTime(now, local ? local->updatedAt.value_or(now) : now));
        tomb["deleted"] = true;
        library.merge({{"themes", {{remoteID, std::move(tomb)}}}});
        return !fresh(remoteID);
    });

    check(report, "cloud: local delete uploaded", [&] {
        ThemeLibrary::remove(localID, false);
        // The cloud still holds a live copy stamped now, so the answer must carry a deleted entry
        // for the id, not just leave it out.
        Value outgoing = library.merge({{"themes", {{localID, entry("Local only", Value::object(), now)}}}});
        const Value* sent = member(themesOf(outgoing), localID.c_str());
        return sent && sent->is_object() && isTrue(member(*sent, "deleted"));
    });
    check(report, "cloud: preview request handled",
          [&] { return isTrue(member(library.merge(previewRequest(now)), "clearPreview")); });
    check(report, "cloud: preview request not repeated",
          [&] { return !member(library.merge(previewRequest(now)), "clearPreview"); });

    // Comes last, since the checks above still read and write these settings.
    restored.restore();
}

} // namespace ovra::CloudLibrarySelfTest
