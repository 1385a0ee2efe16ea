// The pictures of a theme for the assistant: the still of every theme change, the background alone
// and the true-pixel close-up; and the choice among them (and the motion sheet) of preview_theme.
#include "connector/OvraConnector.h"

#include "backgrounds/BackgroundEnvironment.h"
#include "backgrounds/EffectChecks.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "connector/PreviewScope.h"
#include "platform/Printf.h"
#include "theme-rendering/ThemeAudit.h"
#include "theme-rendering/ThemePreviewRenderer.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"
#include "ui/Image.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace ovra::OvraConnector {

namespace {

constexpr Size layout{1440, 900};
constexpr double largestCrop = 800;  // points, either way
// Lets a fraction rounded to a few places through: w = 0.5556 gives 800.06 points, which would
// otherwise fail the 800 limit.
constexpr double cropSlack = 0.5;
constexpr double stillWidth = 960;
constexpr int backgroundQuality = 88;

// A boolean counts as 1 or 0. Nothing comes back when the object isn't one, the key is absent or
// the value is of some other type, so callers supply their default with value_or.
std::optional<double> number(const json::Value& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

// Stricter than number: a boolean counts as absent, so "from": true gives the caller's default and
// not 1.
std::optional<double> onlyNumber(const json::Value& arguments, const char* key)
{
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Only a real boolean true counts; an absent key, 1 or "true" reads as false.
bool flag(const json::Value& arguments, const char* key)
{
    auto it = arguments.find(key);
    return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

View backgroundAlone(const OverlayTheme& theme) { return ThemeBackgroundView(theme, false, false); }

// Takes a point of the layout and writes it in the effect's p coordinates, which have their origin
// at the centre. Down runs from -0.5 to 0.5 and across from -0.8 to 0.8, as 1.6 is 1440 / 900. For
// example (360, 225) becomes "p (-0.40, -0.25)".
std::string effectPoint(double px, double py)
{
    return formatted("p (%.2f, %.2f)", (px / layout.width - 0.5) * 1.6, py / layout.height - 0.5);
}

// The longest fraction of the layout that stays within the largest crop, cut (not rounded) to
// two places, so the number printed passes.
double largestFraction(double side) { return std::floor(largestCrop / side * 100) / 100; }

} // namespace

// The check is keyed by the hash of the source, so a source with a saved result isn't checked
// again and any edit to it is.
void ensureEffectChecked(const OverlayTheme& theme)
{
    if (theme.customEffect && !CustomEffects::savedCheck(CustomEffects::hash(theme.customEffect->source)))
        CustomEffects::checkSync(theme.customEffect->source);
}

// The picture is optional: if it can't be rendered the answer is the text alone. create and update
// call this after they have stored the theme, so a failed picture must not turn their answer into
// an error.
json::Value withPreview(const std::string& text, const OverlayTheme& theme)
{
    json::Value items = json::Value::array({textItem(text)});
    PreviewScope scope;
    if (auto png = ThemePreviewRenderer::png(ThemeRenderer::standard(), theme, stillWidth))
        items.push_back(imageItem(*png, "image/png"));
    return content(std::move(items));
}

json::Value effectPreview(const OverlayTheme& theme)
{
    // Opened before the text area is measured, so the measurement and the still below are made
    // under the same moment.
    PreviewScope scope({.moment = ThemeAudit::inspectionMoment(), .stillScale = 1.0});
    std::optional<Rect> area = ThemeAudit::textArea(ThemeRenderer::standard(), theme);

    Views layers{backgroundAlone(theme)};
    if (area) {
        StrokeStyle dashed{.width = 2, .dash = {10, 8}};
        // The offset runs from the centre of the layout to the centre of the box. An area with x =
        // 360 and width = 720 has its centre at 720, half of 1440, so it isn't moved sideways.
        layers.push_back(StrokeBorder([](Rect r) { return Path::rect(r); }, Color::white(1, 0.55), dashed)
                             .frame(area->width, area->height)
                             .offset(area->x + area->width / 2 - layout.width / 2, area->y + area->height / 2 - layout.height / 2));
    }
    View view = ZStack(std::move(layers)).environment(shaderKnobsKey, std::optional<std::string>("preview"));
    Image image = ThemeRendering::renderStill(view, layout, 1);
    // A failed render and a failed encoding both end as an empty vector, so the one test below
    // catches either. Here the picture is the whole point of the answer, hence an error and not
    // text alone.
    std::vector<std::uint8_t> jpeg = image.isNull() ? std::vector<std::uint8_t>{} : image.jpegData(backgroundQuality);
    if (jpeg.empty())
        throw Failure("Couldn't render the background.");

    std::string text = theme.name +
                       ", background only, 1440 × 900. A custom effect is drawn at the size it gets on most computers "
                       "(Ovra halves it again on a busy or slow GPU, so anything that only just reads here will blur "
                       "there). For true pixels (high density, 2 pixels per point, and the effect at its renderScale), "
                       "use crop.";
    if (area) {
        double right = area->x + area->width, bottom = area->y + area->height;
        // Dividing points by 14.4 and 9 gives percent of 1440 and 900, and int cuts the decimals:
        // x = 300 prints as 20%.
        text += formatted("\nDashed box: where the meeting text and buttons sit (%d–%d%% across, %d–%d%% down; in the "
                          "effect's coordinates ",
                          int(area->x / 14.4), int(right / 14.4), int(area->y / 9), int(bottom / 9)) +
                effectPoint(area->x, area->y) + " to " + effectPoint(right, bottom) +
                "). Keep that area calm enough to read and put the focal point elsewhere.";
    }
    return content(json::Value::array({textItem(text), imageItem(jpeg, "image/jpeg")}));
}

// The crop is given in fractions of the layout. A size over the limit is refused, but a position
// that would run past the edge is pulled back. The whole layout is rendered and then cut, so the
// piece looks just as it does in the full picture.
json::Value cropPreview(const OverlayTheme& theme, const json::Value& crop, bool effectOnly)
{
    // A missing or non-numeric size becomes 0.3 and others are held to 0.02–1, so the cut always
    // has some area. A size of 5 becomes 1, which the limit below then refuses.
    auto side = [&](const char* key) { return std::clamp(number(crop, key).value_or(0.3), 0.02, 1.0); };
    double w = side("w"), h = side("h");
    double W = w * layout.width, H = h * layout.height;
    if (W > largestCrop + cropSlack || H > largestCrop + cropSlack)
        throw Failure(formatted("That crop is %.0f × %.0f points; at most %.0f × %.0f (w ≤ %.2f, h ≤ %.2f). Use a "
                                "smaller crop, or effect_only for the whole background.",
                                W, H, largestCrop, largestCrop, largestFraction(layout.width),
                                largestFraction(layout.height)));
    // Keeps the crop inside the layout: x = 0.9 with w = 0.3 becomes 0.7. Without a position the
    // default crop runs from 0.35 to 0.65, which is centred, and a larger one starts earlier: h =
    // 0.8 starts at 0.2. As size is at most 1, the result can't be negative.
    auto place = [&](const char* key, double size) {
        std::optional<double> v = number(crop, key);
        if (!v)
            return std::min(1 - size, 0.35);
        return *v <= 0 ? 0.0 : std::min(*v, 1 - size);
    };
    double x = place("x", w), y = place("y", h);

    // A theme's own renderScale counts only while its custom effect is the animation in use;
    // otherwise the effect is taken at half.
    double r = 0.5;
    if (theme.animation == AnimatedKind::Custom && theme.customEffect && theme.customEffect->renderScale)
        r = *theme.customEffect->renderScale;

    // The still has 2 pixels per point and the effect fills r of them, so the default 0.5 gives
    // 1.0, the same scale effectPreview uses.
    PreviewScope scope({.moment = ThemeAudit::inspectionMoment(), .stillScale = 2 * r});
    View view = effectOnly ? backgroundAlone(theme)
                           : ThemeRenderer::standard().overlayView(
                                 {.meeting = ThemePreviewRenderer::sampleMeeting(30),
                                  .theme = theme,
                                  .options = {.ringCountdown = false, .showAttendees = true, .showCalendar = true,
                                              .snoozeMinutes = 1, .leadMinutes = 1}});
    view = view.environment(shaderKnobsKey, std::optional<std::string>("preview"));
    Image whole = ThemeRendering::renderStill(view, layout, 2);
    // The smallest whole-pixel rectangle holding the crop; a hair of rounding (0.35 × 2880) doesn't count.
    constexpr double hair = 1e-6;
    // Adding the hair before floor and taking it off before ceil keeps the default crop at pixels
    // 1008 to 1872 across, 864 wide, where a tiny rounding error could add a column on either
    // side.
    int left = int(std::floor(x * 2 * layout.width + hair)), top = int(std::floor(y * 2 * layout.height + hair));
    int right = int(std::ceil((x + w) * 2 * layout.width - hair));
    int bottom = int(std::ceil((y + h) * 2 * layout.height - hair));
    Image cut = whole.cropped(left, top, right - left, bottom - top);
    std::vector<std::uint8_t> png = cut.isNull() ? std::vector<std::uint8_t>{} : cut.pngData();
    if (png.empty())
        throw Failure("Couldn't render that crop.");

    // Reports the sizes and positions after clamping, so a request for x = 0.9 with w = 0.3 reads
    // "70–100% across" and the caller sees what was really cut.
    std::string text = formatted(
        "%s, %s: a %.0f × %.0f point crop at %.0f–%.0f%% across, %.0f–%.0f%% down, shown at %d × %d pixels (2 per "
        "point, high density). The effect is drawn at %.2f of the high-density pixels (its most; Ovra goes lower on a "
        "busy GPU) and scaled up as on screen; props, text and pictures are at full high-density resolution.",
        theme.name.c_str(), effectOnly ? "background only" : "the whole overlay", W, H, x * 100, (x + w) * 100, y * 100,
        (y + h) * 100, cut.pixelWidth(), cut.pixelHeight(), r);
    return content(json::Value::array({textItem(text), imageItem(png, "image/png")}));
}

// Only one kind of picture is returned, and the order of the tests decides: a crop object first,
// then effect_only, then motion, else the whole still. An unknown id throws before anything is
// shown or drawn.
json::Value previewTheme(const json::Value& arguments)
{
    OverlayTheme theme = existing(str(arguments, "id"));
    // Comes on top of the returned picture, and is posted first, so a later rendering failure
    // doesn't take it back.
    if (flag(arguments, "on_screen"))
        OvraSignals::postPreviewTheme(theme.id);
    ensureEffectChecked(theme);

    // A crop that isn't an object is ignored and the next choices are tried. Inside a crop,
    // effect_only decides what is cut instead of choosing the background picture.
    if (auto crop = arguments.find("crop"); crop != arguments.end() && crop->is_object()) {
        auto effectOnly = arguments.find("effect_only");
        return cropPreview(theme, *crop, effectOnly != arguments.end() && effectOnly->is_boolean() && effectOnly->get<bool>());
    }
    if (flag(arguments, "effect_only"))
        return effectPreview(theme);
    if (flag(arguments, "motion")) {
        json::Value items = motionPreview(theme, onlyNumber(arguments, "from").value_or(-30), onlyNumber(arguments, "span").value_or(4));
        // Nothing drawn is no answer: the sheet is what was asked for.
        if (items.empty())
            throw Failure("Couldn't render the motion preview.");
        return content(std::move(items));
    }
    return withPreview("Preview of " + theme.name + ".", theme);
}

} // namespace ovra::OvraConnector
