/*
 * Draws the demonstration clips and the social picture from a made-up moment in time. For each
 * frame a function pins the application clock, builds a view for that moment, and the clip loop
 * renders it to an image and passes it to the video writer. The frame functions depend on their
 * time argument rather than on the frame before, and they leave the clock pinned for the render
 * that follows. A scope object around these clips releases the clock and restores the shader scale
 * before the live menu tour begins.
 */
#include "capture/Recorder.h"

#include "backgrounds/CRTLayer.h"
#include "backgrounds/ClickRipplesLayer.h"
#include "backgrounds/EffectImages.h"
#include "backgrounds/ShaderLayer.h"
#include "backgrounds/TexturePool.h"
#include "backgrounds/ThemeBackgroundView.h"
#include "calendar/LocalCalendar.h"
#include "capture/DesktopScene.h"
#include "capture/SnapshotCapture.h"
#include "overlay/MeetingCard.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/OverlayView.h"
#include "platform/DesktopEntryTemplates.h"
#include "platform/Files.h"
#include "platform/FreedMemory.h"
#include "platform/OvraClock.h"
#include "platform/RandomUUID.h"
#include "platform/VideoWriter.h"
#include "theme-rendering/ThemeRendering.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/Path.h"
#include "ui/SurfacePool.h"
#include "ui/SvgImage.h"
#include "ui/views/OverlayLiveness.h"
#include "ui/views/View.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

constexpr Size screen{1440, 900};
constexpr Size ogSize{1200, 630};
constexpr std::int64_t clipBitrate = 4'500'000;
constexpr std::int64_t busyClipBitrate = 3'000'000;
// Rendering, not encoding, sets a drawn clip's pace: a frame or two queued keeps the encoder busy.
constexpr int clipPooledFrames = 3;
// A frame draws some seven full-size surfaces (layers, blurs, the shader's picture): kept between
// frames, they aren't mapped and faulted in again for each.
constexpr qsizetype clipSurfaceBytes = 7 * qsizetype(Recorder::width) * Recorder::height * 4;

// The hero: the card comes in at 2.2 s and leaves at 9.0 s.
constexpr double heroEntry = 2.2;
constexpr double heroExit = 9.0;
constexpr const char* rippleThemes[] = {"aurora", "lofi", "terminal", "molten"};
// Four themes of 3 s each make up the 12 s that run gives the ripples clip, so a change to either
// number has to be matched there.
constexpr double rippleSegment = 3;
constexpr Point rippleClicks[] = {{1080, 660}, {330, 250}, {1180, 240}};

SystemTime plusSeconds(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// Eases a value in 0…1 with a flat slope at both ends: 0 gives 0, 0.25 gives about 0.16, 0.5 gives
// 0.5, 1 gives 1. Outside that range the cubic runs away, which is why callers clamp first.
double smooth(double x) { return x * x * (3 - 2 * x); }

bool selected(const std::vector<std::string>& only, const std::string& name)
{
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
}

// An id that no theme has gives nullopt; the clips then leave that theme out, and the social
// picture goes without its screenshot.
std::optional<OverlayTheme> firstWithId(const std::string& id)
{
    for (OverlayTheme& theme : OverlayTheme::all())
        if (theme.id == id)
            return std::move(theme);
    return std::nullopt;
}

OverlayOptions fixedOptions(bool ring)
{
    return {.ringCountdown = ring, .showAttendees = true, .showCalendar = true, .snoozeMinutes = 1, .leadMinutes = 1};
}

View card(const OverlayTheme& theme)
{
    MeetingCard card;
    card.meeting = Recorder::meeting();
    card.theme = theme;
    card.options = fixedOptions(false);
    return card.body().frame(Frame::fill()).coordinateSpace(overlaySpace);
}

// The overlay of the clips' meeting, drawn as a still at the pinned clock.
View overlay(const OverlayTheme& theme, bool ring)
{
    OverlayView view;
    view.content = OverlayContent::meeting(Recorder::meeting(), std::nullopt);
    view.theme = theme;
    view.options = fixedOptions(ring);
    view.live = false;
    view.animate = true;
    view.liveness = OverlayLiveness::always();
    view.providers = &ThemeRendering::providers();
    return view.body();
}

// The status item's text: whole minutes to the start, rounded up, never below one.
std::string statusText(SystemTime start, SystemTime now)
{
    // With 61 s left this is 2, with 60 s left it is 1. After the start it is zero or negative,
    // and the next line turns that into 1.
    double minutes = std::ceil(std::chrono::duration<double>(start - now).count() / 60);
    return " " + std::to_string(minutes < 2 ? 1 : int(minutes)) + "m";
}


// The poster: a failure says so on standard error and the clip goes on.
void writePoster(const std::string& folder, const std::string& name, const Image& image)
{
    SnapshotCapture::saveQuietly(folder, name + ".jpg", SnapshotCapture::jpeg(image, Recorder::jpegQuality),
                                 "its picture couldn't be encoded");
}

void reportUncreatable(const std::string& name)
{
    std::fprintf(stderr, "Could not create %s.mp4.\n", name.c_str());
}

// The application clock and the shader stills as the clips need them, put back however the run ends.
class RecordingScope {
public:
    // The scale in use is saved before it is set to 1, so the destructor can put back whatever was
    // there.
    RecordingScope() : stillScale_(ShaderStill::scale()) { ShaderStill::setScale(1); }
    ~RecordingScope()
    {
        OvraClock::override.reset();
        ShaderStill::setScale(stillScale_);
    }
    RecordingScope(const RecordingScope&) = delete;
    RecordingScope& operator=(const RecordingScope&) = delete;

private:
    double stillScale_;
};

// The drawn desktop that see-through backgrounds blur in recordings.
void setDesktopBackdrop()
{
    // The fixed " 1m" agrees with the hero clip, whose clock runs from 60 s to 50 s before the
    // start. If the picture can't be rendered, the backdrop is left as it was.
    if (auto picture = SnapshotCapture::rendererImage(DesktopScene{" 1m"}.body(), Recorder::scale))
        OvraClock::backdrop = *picture;
}

} // namespace

const char* const Recorder::styleIds[12] = {"midnight", "aurora", "synthwave", "terminal", "space", "lofi",
                                            "zen",      "paper",  "molten",    "silk",     "nebula", "inkwash"};

SystemTime Recorder::meetingStart()
{
    // Computed once, from the system clock and not the application clock, so pinning the latter
    // doesn't move the start. Being static, it also stays put when a run passes midnight.
    static const SystemTime start = LocalCalendar::nextTime(LocalCalendar::startOfDay(systemNow()), 10, 0);
    return start;
}

Recorder::ClipMemory::ClipMemory() : surfaces_(std::make_shared<SurfacePool::KeptForBurst>(clipSurfaceBytes)) {}

Recorder::ClipMemory::~ClipMemory()
{
    // Order matters: the kept surfaces are let go first, then the shared pools and pictures are
    // emptied, and freed memory is returned last so that it includes what the earlier steps
    // released.
    surfaces_.reset();
    TexturePool::shared().clear();
    Images::shared().clear();
    SurfacePool::releaseKept();
    returnFreedMemory();
}

Meeting Recorder::meeting() { return SnapshotCapture::meeting("record", "Weekly design review", meetingStart()); }

void Recorder::clip(const std::string& name, double seconds, double poster, const std::string& folder,
                    std::int64_t bitrate, const std::function<View(double t)>& frame)
{
    std::string path = SnapshotCapture::fileIn(folder, name + ".mp4");
    // Removed before the writer is created, so a failed run can't leave an older clip that looks
    // like its result.
    files::remove(path);
    // Declared before the writer and therefore destroyed after it: the memory is handed back only
    // once the encoder is gone, on the early return as well.
    ClipMemory memory;
    auto writer = VideoWriter::create(
        path, {.width = width, .height = height, .fps = fps, .bitrate = bitrate, .pooledFrames = clipPooledFrames});
    if (!writer) {
        reportUncreatable(name);
        return;
    }
    // A 10 s clip has 300 frames, numbered 0 to 299, and a poster at 5 s is frame 150. The
    // poster's time must be below the clip's length, or no frame matches it and no poster is
    // written.
    const int frames = int(seconds * fps);
    const int posterFrame = int(poster * fps);
    for (int i = 0; i < frames; ++i) {
        // A writer that failed takes no more frames: drawing them would only delay its error.
        if (!writer->error().empty())
            break;
        std::optional<Image> image = SnapshotCapture::rendererImage(frame(double(i) / fps), scale);
        if (!image)
            continue;
        // The frame goes in under its own number i, so leaving out an earlier one doesn't shift
        // the later ones in time.
        writer->append(encoderFrame(*image), i);
        if (i == posterFrame)
            writePoster(folder, name, *image);
    }
    if (!writer->finish()) {
        // A file that didn't complete is no clip.
        files::remove(path);
        return;
    }
    std::printf("Wrote %s.mp4 (%d frames)\n", name.c_str(), frames);
    std::fflush(stdout);
}

VideoFrame Recorder::encoderFrame(const Image& image)
{
    // The row pointer taken below points into this image. The returned frame shares its ownership
    // through the last member, which keeps the bytes valid after this function returns.
    auto pixels = std::make_shared<const Image>(image.asPremultipliedBGRA());
    Image::BGRARows rows = pixels->premultipliedBGRA();
    return {rows.bytes, pixels->pixelWidth(), pixels->pixelHeight(), rows.bytesPerRow, pixels};
}

View Recorder::themeFrame(const OverlayTheme& theme, bool ring, double t)
{
    // A 10 s clip runs from 7 s before the start to 3 s after it, and its poster at 2 s shows 5 s
    // to go. The 8 s ring clip ends 1 s after the start.
    OvraClock::override = plusSeconds(meetingStart(), -7 + t);
    return overlay(theme, ring);
}

Recorder::HeroLook Recorder::heroLook(double t)
{
    // The card's entrance runs from 2.35 s to 3.15 s, starting 0.15 s after the background begins
    // to fade in.
    double s = (t - heroEntry - 0.15) / 0.8;
    double v = 0;
    if (s > 0) {
        double p = std::min(s, 1.0) - 1;
        // A cubic that overshoots: it is 0 at s = 0, peaks near 1.05 at s ≈ 0.64 and settles at 1
        // at s = 1. The scale thus passes slightly above 1 (about 1.003), while opacity and blur
        // are capped below, since a v above 1 would make the blur negative.
        v = 1 + 2.2 * p * p * p + 1.2 * p * p;
    }
    // Leaving multiplies the entrance value down to 0 between 9.0 s and 9.45 s. Halfway, at 9.225
    // s, v is 0.5: scale 0.97, opacity 0.7, blur 4. The background takes until 9.6 s, so the card
    // is gone first.
    v *= 1 - smooth(clamp01((t - heroExit) / 0.45));
    double background = smooth(clamp01((t - heroEntry) / 0.6)) * (1 - smooth(clamp01((t - heroExit) / 0.6)));
    return {.cardScale = 0.94 + 0.06 * v,
            .cardOpacity = std::min(1.4 * v, 1.0),
            .cardBlur = (1 - std::min(v, 1.0)) * 8,
            .backgroundOpacity = background};
}

View Recorder::heroFrame(double t)
{
    SystemTime start = meetingStart();
    // Pinned before the views are built, because the status text below reads the clock.
    OvraClock::override = plusSeconds(start, -60 + t);
    OverlayTheme theme = OverlayTheme::named("midnight");
    HeroLook look = heroLook(t);
    return ZStack({DesktopScene{statusText(start, OvraClock::now())}.body(),
                   ThemeBackgroundView(theme, false, true).opacity(look.backgroundOpacity),
                   card(theme).scaleEffect(look.cardScale).opacity(look.cardOpacity).blur(look.cardBlur)});
}

View Recorder::buildupFrame(double t)
{
    // The start falls at 10.5 s into the clip, so the 12 s clip shows 1.5 s beyond it, and the
    // poster at 9 s shows 1.5 s to go.
    OvraClock::override = plusSeconds(meetingStart(), -10.5 + t);
    return overlay(OverlayTheme::named("nebula"), false)
        .environment(urgencyKey, std::optional<Urgency>(Urgency{meetingStart()}));
}

Recorder::RipplesMoment Recorder::ripplesAt(double t, SystemTime now)
{
    constexpr int themes = int(std::size(rippleThemes));
    // Clamped so that a time at or past 12 s stays on the last theme instead of indexing past the
    // table.
    int k = std::min(themes - 1, int(t / rippleSegment));
    double local = t - rippleSegment * k;
    RipplesMoment moment{rippleThemes[k], {}};
    for (int i = 0; i < int(std::size(rippleClicks)); ++i) {
        // Clicks come 0.25, 1.10 and 1.95 s into each segment. At t = 4.5 the theme is "lofi" and
        // local is 1.5, so two clicks have been made; they are dated 1.25 s and 0.4 s before now,
        // which gives each ripple its right age although every frame builds them anew.
        double at = 0.25 + 0.85 * i;
        if (at <= local)
            moment.ripples.push_back({randomUUID(), rippleClicks[i], plusSeconds(now, at - local)});
    }
    return moment;
}

View Recorder::ripplesFrame(double t)
{
    OvraClock::override = plusSeconds(meetingStart(), -50 + t);
    RipplesMoment moment = ripplesAt(t, OvraClock::now());
    OverlayTheme theme = OverlayTheme::named(moment.themeId);
    Views layers{ThemeBackgroundView(theme, false, true), ClickRipplesLayer(moment.ripples, theme), card(theme)};
    if (theme.crt)
        layers.push_back(CRTLayer(true, false));
    // Stays empty for the first 0.25 s of each segment, before its first click.
    std::optional<ClickRipple> last;
    if (!moment.ripples.empty())
        last = moment.ripples.back();
    return ZStack(std::move(layers)).coordinateSpace(overlaySpace).environment(lastClick, last);
}

void Recorder::og(const std::string& folder)
{
    std::optional<OverlayTheme> aurora = firstWithId("aurora");
    std::optional<Image> shot;
    // Pins the clock 5 s before the start, the same moment as the theme clips' posters; the
    // caller's RecordingScope releases it.
    if (aurora)
        shot = SnapshotCapture::rendererImage(themeFrame(*aurora, false, 2), scale);
    std::optional<Image> logo = svgImage(appIconSVG, {96, 96}, 1);

    auto rounded = [](double radius) { return [radius](Rect r) { return Path::roundedRect(r, radius, true); }; };
    Views layers{ColorView(Color::rgb(0.02, 0.027, 0.06)),
                 ColorView(Paint::radial({{0, Color::rgb(0.29, 0.36, 0.84, 0.45)}, {1, Color::clear()}}, {0.8, 0.3}, 0, 600))};
    // The frame has the 16:10 shape of the rendered overlay, so filling it crops nothing. Moved
    // 560 points from the leading edge, it ends at 1280 and runs off the right side of the
    // 1200-point canvas.
    if (shot)
        layers.push_back(ImageView(std::make_shared<const Image>(*shot), ContentMode::AspectFill)
                             .frame(720, 450)
                             .clipShape(rounded(18))
                             .overlay(ShapeView(rounded(18), Paint(), StrokeStyle{.width = 1}, Color::white(1, 0.12)))
                             .shadow(Color::black().opacity(0.6), 40, 0, 20)
                             .offset(560, 40));
    Views title;
    if (logo)
        title.push_back(ImageView(std::make_shared<const Image>(*logo), ContentMode::Fill).frame(96, 96));
    title.push_back(Text("Ovra").font(Font::system(56, FontWeight::Bold)).foreground(Color::white()));
    Views words{HStack(Spacing(16), VAlign::Center, std::move(title)),
                Text("Every meeting,\nright on time.")
                    .font(Font::system(46, FontWeight::Semibold))
                    .foreground(Color::white())
                    .lineSpacing(2)};
    std::string_view host = OVRA_WEB_HOST;
    if (!host.empty())
        words.push_back(Text(std::string(host)).font(Font::system(22)).foreground(Color::rgb(0.56, 0.96, 0.85)));
    layers.push_back(VStack(Spacing(18), HAlign::Leading, std::move(words)).padding(Edge::Leading, 70));
    View canvas = ZStack(std::move(layers), Alignment::leading());

    Image picture = ThemeRendering::renderStill(canvas, ogSize, 1);
    if (picture.isNull()) {
        SnapshotCapture::save(folder, "og.jpg", std::nullopt);
        return;
    }
    SnapshotCapture::save(folder, "og.jpg", SnapshotCapture::jpeg(picture, jpegQuality), "its picture couldn't be encoded");
}

void Recorder::run(const std::string& folder, const std::vector<std::string>& only)
{
    SnapshotCapture::createFolder(folder);
    {
        RecordingScope scope;
        setDesktopBackdrop();
        if (selected(only, "hero"))
            clip("hero", 10, 5, folder, clipBitrate, heroFrame);
        for (const char* id : styleIds) {
            if (!selected(only, id))
                continue;
            std::optional<OverlayTheme> theme = firstWithId(id);
            if (!theme)
                continue;
            // The closure refers to the local theme; that holds because clip calls it only before
            // returning.
            clip(id, 10, 2, folder, clipBitrate, [&](double t) { return themeFrame(*theme, false, t); });
        }
        if (selected(only, "ring"))
            if (std::optional<OverlayTheme> space = firstWithId("space"))
                clip("ring", 8, 1.5, folder, clipBitrate, [&](double t) { return themeFrame(*space, true, t); });
        if (selected(only, "buildup"))
            clip("buildup", 12, 9, folder, busyClipBitrate, buildupFrame);
        if (selected(only, "ripples"))
            clip("ripples", 12, 0.9, folder, busyClipBitrate, ripplesFrame);
        if (selected(only, "og"))
            og(folder);
    }
    // The tour runs on the real clock.
    if (selected(only, "menu"))
        menu(folder);
}

} // namespace ovra
