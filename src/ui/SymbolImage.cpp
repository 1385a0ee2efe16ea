/*
 * Turns a symbol name into a tinted image: the table gives an icon file and perhaps a prefix for a
 * ring, disc or mirrored pair, the SVG is painted as plain coverage, and the colour is filled in
 * last. render() looks in the image cache first and on a miss calls draw() under one lock. The
 * parsed renderers and the set of names already warned about have no lock of their own, so draw()
 * has to be reached with that lock held. A symbol that can't be drawn gives a null image and one
 * line in the log.
 */
#include "ui/SymbolImage.h"

#include "platform/CostCache.h"
#include "platform/Log.h"
#include "ui/QtBridge.h"

#include <QFile>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace ovra::symbols {

namespace {

Log log("ui.symbols");

// Table paths are appended to this as they stand, so it has to end in a slash.
const char* const iconRoot = "/usr/share/icons/Adwaita/scalable/";

// System symbol name → Adwaita symbolic icon (folder/name without "-symbolic.svg"), optionally
// inside a drawn circle: "circle:" rings the glyph, "circle.fill:" cuts it out of a disc, "disc:" is
// the disc alone (the icon named is the outline it fills); "updown:" stacks the glyph under its own
// mirror image (a pair of chevrons).
const std::map<std::string, std::string, std::less<>>& table()
{
    // The transparent std::less<> lets find() take a string_view without building a string. The
    // map sorts by name, so the order of the lines here has no effect; of two lines with the same
    // name only the first would be kept.
    static const std::map<std::string, std::string, std::less<>> map = {
        {"airplane", "status/airplane-mode"},
        {"airplane.fill", "status/airplane-mode"},
        {"airpods", "devices/audio-headset"},
        {"airpodsmax", "devices/audio-headphones"},
        {"airpodspro", "devices/audio-headset"},
        {"archivebox", "mimetypes/package-x-generic"},
        {"arrow.clockwise", "actions/view-refresh"},
        {"arrow.triangle.2.circlepath", "emblems/emblem-synchronizing"},
        {"arrow.up.arrow.down", "actions/view-sort-ascending"},
        {"arrow.up.forward.square", "actions/send-to"},
        {"arrow.up.right", "actions/go-jump"},
        {"arrow.uturn.backward", "actions/edit-undo"},
        {"arrow.uturn.forward", "actions/edit-redo"},
        {"backward.fill", "actions/media-skip-backward"},
        {"battery.0", "status/battery-level-0"},
        {"battery.100", "status/battery-level-100"},
        {"battery.100.bolt", "legacy/battery-full-charging"},
        {"battery.25", "status/battery-level-30"},
        {"battery.50", "status/battery-level-50"},
        {"battery.75", "status/battery-level-70"},
        {"battery.75percent", "status/battery-level-70"},
        {"beats.headphones", "devices/audio-headphones"},
        {"bell", "legacy/preferences-system-notifications"},
        {"bell.fill", "legacy/preferences-system-notifications"},
        {"bell.slash", "status/notifications-disabled"},
        {"bold", "actions/format-text-bold"},
        {"button.horizontal", "actions/insert-object"},
        {"calendar", "mimetypes/x-office-calendar"},
        {"calendar.badge.clock", "status/appointment-soon"},
        {"calendar.badge.minus", "status/appointment-missed"},
        {"car", "categories/emoji-travel"},
        {"car.fill", "categories/emoji-travel"},
        {"chart.bar.fill", "mimetypes/x-office-presentation"},
        {"checklist", "ui/checkbox-checked"},
        {"checklist.checked", "actions/edit-select-all"},
        {"checkmark", "actions/object-select"},
        {"checkmark.circle", "circle:actions/object-select"},
        {"checkmark.circle.fill", "circle.fill:actions/object-select"},
        {"checkmark.seal", "emblems/emblem-ok"},
        {"chevron.down", "ui/pan-down"},
        {"chevron.left", "ui/pan-start"},
        {"chevron.right", "ui/pan-end"},
        {"chevron.up", "ui/pan-up"},
        {"chevron.up.chevron.down", "updown:ui/pan-down"},
        {"circle", "ui/radio"},
        {"circle.fill", "disc:ui/radio"},
        {"clock", "legacy/preferences-system-time"},
        {"clock.fill", "legacy/preferences-system-time"},
        {"cloud", "status/weather-overcast"},
        {"cloud.bolt", "status/weather-storm"},
        {"cloud.bolt.fill", "status/weather-storm"},
        {"cloud.bolt.rain.fill", "status/weather-storm"},
        {"cloud.drizzle.fill", "status/weather-showers-scattered"},
        {"cloud.fill", "status/weather-overcast"},
        {"cloud.fog.fill", "status/weather-fog"},
        {"cloud.rain", "status/weather-showers"},
        {"cloud.rain.fill", "status/weather-showers"},
        {"cloud.snow.fill", "status/weather-snow"},
        {"cloud.sun", "status/weather-few-clouds"},
        {"cloud.sun.fill", "status/weather-few-clouds"},
        {"cpu", "devices/computer"},
        {"cup.and.saucer", "categories/emoji-food"},
        {"cup.and.saucer.fill", "categories/emoji-food"},
        {"curlybraces", "mimetypes/text-x-generic"},
        {"doc.text.magnifyingglass", "actions/edit-find"},
        {"ellipsis", "actions/view-more-horizontal"},
        {"emoji", "categories/emoji-people"},
        {"envelope", "status/mail-unread"},
        {"eraser", "actions/edit-clear"},
        {"exclamationmark.shield", "status/security-low"},
        {"exclamationmark.triangle.fill", "status/dialog-warning"},
        {"eyedropper.halffull", "actions/color-select"},
        {"face.smiling", "emotes/face-smile"},
        {"face.smiling.fill", "emotes/face-smile"},
        {"forward.fill", "actions/media-skip-forward"},
        {"g.circle", "legacy/goa-panel"},
        {"gauge.with.dots.needle.50percent", "status/power-profile-balanced"},
        {"gearshape", "emblems/emblem-system"},
        {"gearshape.fill", "emblems/emblem-system"},
        {"globe", "legacy/web-browser"},
        {"hand.draw", "ui/list-drag-handle"},
        {"headphones", "devices/audio-headphones"},
        {"heart", "emotes/emote-love"},
        {"heart.fill", "emotes/emote-love"},
        {"hifispeaker.fill", "devices/audio-speakers"},
        {"italic", "actions/format-text-italic"},
        {"keyboard", "devices/input-keyboard"},
        {"largecircle.fill.circle", "ui/radio-checked"},
        {"leaf", "categories/emoji-nature"},
        {"leaf.fill", "categories/emoji-nature"},
        {"lightbulb", "categories/emoji-objects"},
        {"line.3.horizontal.decrease", "actions/view-list"},
        {"link", "actions/insert-link"},
        {"list.bullet", "actions/view-list-bullet"},
        {"list.number", "actions/view-list-ordered"},
        {"lock.open.fill", "status/changes-allow"},
        {"macwindow", "actions/view-paged"},
        {"magnifyingglass", "actions/system-search"},
        {"mappin.and.ellipse", "actions/mark-location"},
        {"memorychip", "devices/drive-harddisk-solidstate"},
        {"minus", "actions/list-remove"},
        {"minus.circle", "circle:actions/list-remove"},
        {"moon", "status/weather-clear-night"},
        {"moon.fill", "status/weather-clear-night"},
        {"moon.stars", "status/weather-clear-night"},
        {"moon.stars.fill", "status/weather-clear-night"},
        {"music.note", "emblems/emblem-music"},
        {"note.text", "legacy/accessories-text-editor"},
        {"option", "devices/input-keyboard"},
        {"paintbrush", "legacy/preferences-desktop-appearance"},
        {"paintpalette", "categories/applications-graphics"},
        {"paintpalette.fill", "legacy/preferences-desktop-appearance"},
        {"pause.circle", "circle:actions/media-playback-pause"},
        {"pause.circle.fill", "circle.fill:actions/media-playback-pause"},
        {"pause.fill", "actions/media-playback-pause"},
        {"pencil", "actions/document-edit"},
        {"person.2", "legacy/system-users"},
        {"person.crop.circle.badge.minus", "actions/system-log-out"},
        {"person.fill", "status/avatar-default"},
        {"photo", "mimetypes/image-x-generic"},
        {"photo.badge.plus", "actions/insert-image"},
        {"pin", "actions/view-pin"},
        {"pin.fill", "actions/view-pin"},
        {"pin.slash", "actions/view-pin"},
        {"play.fill", "actions/media-playback-start"},
        {"plus", "actions/list-add"},
        {"plus.square.on.square", "actions/edit-copy"},
        {"power", "actions/system-shutdown"},
        {"powerplug.fill", "devices/ac-adapter"},
        {"questionmark", "status/dialog-question"},
        {"rectangle.inset.filled", "actions/view-dual"},
        {"repeat", "status/media-playlist-repeat"},
        {"shuffle", "status/media-playlist-shuffle"},
        {"slider.horizontal.3", "categories/preferences-other"},
        {"snowflake", "status/weather-snow"},
        {"snowflake.fill", "status/weather-snow"},
        {"sparkles", "categories/emoji-symbols"},
        {"speaker.fill", "devices/audio-speakers"},
        {"speaker.slash", "status/audio-volume-muted"},
        {"speaker.wave.3.fill", "status/audio-volume-high"},
        {"square.and.arrow.down", "actions/document-save"},
        {"square.and.arrow.up", "actions/document-send"},
        {"square.grid.2x2", "actions/view-grid"},
        {"star", "status/non-starred"},
        {"star.fill", "status/starred"},
        {"star.slash", "status/semi-starred"},
        {"stop.fill", "actions/media-playback-stop"},
        {"strikethrough", "actions/format-text-strikethrough"},
        {"sun.max", "status/weather-clear"},
        {"sunrise", "status/daytime-sunrise"},
        {"sun.max.fill", "status/weather-clear"},
        {"tag", "actions/bookmark-new"},
        {"tag.fill", "actions/bookmark-new"},
        {"terminal", "legacy/utilities-terminal"},
        {"text.alignleft", "actions/format-justify-left"},
        {"text.quote", "legacy/text-editor"},
        {"textformat", "actions/font-select"},
        {"timer", "status/appointment-soon"},
        {"trash", "places/user-trash"},
        {"tray.and.arrow.up", "places/folder-download"},
        {"underline", "actions/format-text-underline"},
        {"video", "devices/camera-video"},
        {"video.fill", "devices/camera-video"},
        {"waveform", "status/microphone-sensitivity-high"},
        {"waveform.path.ecg", "mimetypes/audio-x-generic"},
        {"wifi", "status/network-wireless-signal-excellent"},
        {"wind", "status/weather-windy"},
        {"xmark", "ui/window-close"},
        {"xmark.circle", "circle:ui/window-close"},
        {"xmark.circle.fill", "circle.fill:ui/window-close"},
    };
    return map;
}

void warnOnce(std::string_view name, const char* why)
{
    // Unlocked, which holds because draw() is the one caller and runs under drawLock(). The set is
    // keyed by name alone, so a symbol is reported once whatever its size, colour or weight,
    // although its failed render is tried again each time.
    static std::set<std::string, std::less<>> warned;
    if (warned.insert(std::string(name)).second)
        log.warning("symbol \"{}\" {}; drawing nothing", std::string(name), why);
}

} // namespace

namespace {

// The names don't follow the prefixes: "circle.fill:" is Disc, a full disc with the glyph cut out,
// while "disc:" is Solid, a smaller dot with no glyph at all.
enum class Circle { None, Ring, Disc, Solid, UpDown };

// Splits a table entry into its decoration and the icon path: "circle.fill:actions/object-select"
// gives Disc and "actions/object-select". Each substr() count is the length of the prefix with its
// colon, so the two change together. The path is a view into the entry, which has to outlive it;
// the table's strings do, being static.
std::pair<Circle, std::string_view> decoration(std::string_view entry)
{
    if (entry.starts_with("circle.fill:"))
        return {Circle::Disc, entry.substr(12)};
    if (entry.starts_with("disc:"))
        return {Circle::Solid, entry.substr(5)};
    if (entry.starts_with("updown:"))
        return {Circle::UpDown, entry.substr(7)};
    if (entry.starts_with("circle:"))
        return {Circle::Ring, entry.substr(7)};
    return {Circle::None, entry};
}

} // namespace

// Drops the decoration, so "checkmark" and "checkmark.circle" both give the path ending in
// "actions/object-select-symbolic.svg". A path says only that the name is in the table; whether
// the file is installed is found out in draw().
std::optional<std::string> fileFor(std::string_view name)
{
    auto it = table().find(name);
    if (it == table().end())
        return std::nullopt;
    return std::string(iconRoot) + std::string(decoration(it->second).second) + "-symbolic.svg";
}

// Sorted by name, as the map iterates, with names that share an icon each listed.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (auto& [name, file] : table())
        out.push_back(name);
    return out;
}

namespace {

// QSvgRenderer and the renderer table are not safe to share between threads; canvases on workers
// render symbols too.
std::mutex& drawLock()
{
    // Not recursive: nothing that draw() runs may call render() for another symbol, since a miss
    // there would lock it a second time on the same thread.
    static std::mutex lock;
    return lock;
}

// Rendered symbols by name, pixel size, colour and weight: particle fields and scene props draw
// the same few symbols on every frame.
CostCache<Image>& renderedSymbols()
{
    // An image costs its pixels at four bytes each, so 32×32 pixels cost 4096. The cast comes
    // first so that the whole product is worked out in size_t.
    static CostCache<Image> cache(32, [](const Image& image) { return size_t(image.pixelWidth()) * image.pixelHeight() * 4; });
    return cache;
}

Image draw(std::string_view name, double pointSize, Color color, FontWeight weight, double scale);

} // namespace

// Looks the image up by its key and draws it only on a miss. The lookup is outside drawLock(), so
// two threads that miss the same symbol both draw it, one after the other, with equal results.
Image render(std::string_view name, double pointSize, Color color, FontWeight weight, double scale)
{
    // Rounded to whole pixels and never below one: 13 points at scale 1.5 is 19.5, which becomes
    // 20. draw() repeats this sum, and the two must agree because the key holds this value and not
    // the point size.
    int px = std::max(1, int(std::lround(pointSize * scale)));
    // The name, then the numbers' bytes: a view's symbols look their image up at every render, and
    // formatting five doubles cost more than the lookup.
    const double numbers[] = {double(px), scale, color.red, color.green, color.blue, color.alpha, double(int(weight))};
    // Whatever changes the picture has to be in the key. Scale is there beside the pixel size
    // because the Image carries it: 16 points at 2 and 32 points at 1 are both 32 pixels but not
    // the same image. The numbers may contain zero bytes, hence the append with a length; that
    // length is fixed, so the name's end is never ambiguous.
    std::string key;
    key.reserve(name.size() + 1 + sizeof numbers);
    key.append(name).push_back('|');
    key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    if (auto cached = renderedSymbols().get(key))
        return *cached;
    Image image;
    {
        std::lock_guard lock(drawLock());
        image = draw(name, pointSize, color, weight, scale);
    }
    // A null image isn't kept, so a failed symbol comes back through draw() at every render; the
    // renderer table makes that cheap for a missing file.
    if (!image.isNull())
        renderedSymbols().set(key, std::make_shared<const Image>(image));
    return image;
}

namespace {

// Call with drawLock() held: the renderer table below and the set in warnOnce() are shared by all
// callers.
Image draw(std::string_view name, double pointSize, Color color, FontWeight weight, double scale)
{
    auto file = fileFor(name);
    if (!file) {
        warnOnce(name, "is not in the symbol registry");
        return {};
    }
    // Keyed by file and not by name, so "moon", "moon.fill" and "moon.stars" share one parsed SVG.
    // Entries stay until the process exits, their number bounded by the files the table names.
    static std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
    auto it = renderers.find(*file);
    if (it == renderers.end()) {
        auto renderer = std::make_unique<QSvgRenderer>();
        if (!QFile::exists(QString::fromStdString(*file)) || !renderer->load(QString::fromStdString(*file)))
            renderer.reset();
        // A failed load is stored too, as a null pointer, so the disk is asked once per file. An
        // icon installed later therefore shows only after a restart.
        it = renderers.emplace(*file, std::move(renderer)).first;
    }
    // This applies to "disc:" entries as well: their icon is never painted, but without its file
    // the dot isn't drawn either.
    if (!it->second) {
        warnOnce(name, "has no installed icon (run scripts/setup)");
        return {};
    }
    int px = std::max(1, int(std::lround(pointSize * scale)));
    // The find can't miss, since fileFor() has already found the name.
    Circle circle = decoration(table().find(name)->second).first;
    QImage image = makeSurface(px, px);
    {
        // The enclosing block ends the painter before the surface is handed on as an Image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Pen width of the ring: 6% of the size, plus 2% for each 300 of weight above Regular. At
        // 32 pixels that is 1.92 for Regular and 2.56 for 300 more.
        double ring = px * (0.06 + 0.02 * std::max(0, int(weight) - int(FontWeight::Regular)) / 300.0);
        if (circle == Circle::Solid) {
            // A dot a little inside the em box, as a filled circle symbol sits in its line.
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(px * 0.08, px * 0.08, px * 0.84, px * 0.84));
        } else if (circle == Circle::Disc) {
            // The disc is laid down first, then DestinationOut makes each later stroke erase it by
            // its own opacity, so the glyph becomes a hole and a heavier weight widens that hole.
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(0, 0, px, px));
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        } else if (circle == Circle::Ring) {
            // A pen is centred on its path, so the ellipse is inset by half the width; the ring's
            // outer edge then just touches the surface's sides instead of being clipped.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, ring));
            p.drawEllipse(QRectF(ring / 2, ring / 2, px - ring, px - ring));
        }
        // The icons are drawn on a 16-unit grid with a unit of margin; weight thickens by
        // drawing the shape again around itself (up to an eighth of the grid unit per step).
        double heavier = std::max(0, int(weight) - int(FontWeight::Regular)) / 100.0;
        // At 32 pixels and 300 above Regular this is 3 × 2 × 0.12 = 0.72 pixels. Regular and
        // lighter weights give 0, which skips the extra passes below, so light symbols look the
        // same as Regular ones.
        double spread = heavier * px / 16.0 * 0.12;
        QRectF box(0, 0, px, px);
        if (circle == Circle::UpDown) {
            // The chevron sits in the middle third of its grid: move it down a quarter, then
            // draw it again mirrored above.
            box.translate(0, px * 0.26);
            // Translate and scale together map y to px - y. At 32 pixels the moved glyph is
            // centred at 24.32, and its mirror image at 7.68. The restore afterwards matters: the
            // shared code below draws the lower glyph upright.
            p.save();
            p.translate(0, px);
            p.scale(1, -1);
            // Eight copies, 45 degrees apart on a circle of radius spread, thicken the outline
            // evenly in all directions; the plain render after them fills the middle.
            for (int i = 0; spread > 0 && i < 8; ++i) {
                double a = i * 3.14159265358979 / 4;
                it->second->render(&p, box.translated(spread * std::cos(a), spread * std::sin(a)));
            }
            it->second->render(&p, box);
            p.restore();
        } else if (circle != Circle::None)
            box = QRectF(px * 0.22, px * 0.22, px * 0.56, px * 0.56);
        // Inside a ring or disc the glyph has the middle 56% of the box, 7.04 to 24.96 at 32
        // pixels, which keeps even the box's corners within a Regular ring. A solid dot is already
        // complete, and the glyph would only paint over it.
        if (circle != Circle::Solid) {
            for (int i = 0; spread > 0 && i < 8; ++i) {
                double a = i * 3.14159265358979 / 4;
                it->second->render(&p, box.translated(spread * std::cos(a), spread * std::sin(a)));
            }
            it->second->render(&p, box);
        }
        // SourceIn keeps the coverage painted so far and replaces its colour, so the icon's own
        // colours don't matter and the alphas multiply: half coverage under a half transparent
        // colour ends at a quarter. It has to come last, and it also ends the erasing mode of the
        // disc, in which this fill would wipe the picture.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.setOpacity(1);
        p.fillRect(image.rect(), toQColor(color));
    }
    return Image(image, scale);
}

} // namespace

} // namespace ovra::symbols
