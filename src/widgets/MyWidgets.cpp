/*
 * Keeps one record of widget boards in memory and in the settings. The constructor loads it: the
 * stored bytes are decoded, or a theme's widgets adopted in their place, then every spot is put on
 * the grid and every board gets a page size. Later changes come through save, which replaces the
 * record, writes it and then tells the observers. Both paths end in write, which first sets aside
 * a value that couldn't be read whole.
 */
#include "widgets/MyWidgets.h"

#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "themes/OverlayTheme.h"
#include "themes/Scene.h"
#include "widgets/WidgetGrid.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace ovra {

namespace {

constexpr std::size_t adoptedLimit = 10;

Size firstScreen{1440, 900};

Log& log()
{
    static Log category("widgets");
    return category;
}

Size decodePage(const json::Value& value, const std::string& key)
{
    json::array(value, key);
    if (value.size() != 2)
        json::fail(key, "expected a width and a height");
    return {json::number(value[0], key), json::number(value[1], key)};
}

} // namespace

// Damage to a single widget costs that widget: a board of five with one bad entry gives four and a
// count of 1. A board that isn't an array, or a bad style or page, makes the whole record
// unreadable. The count is set only when a record is returned.
std::optional<MyWidgets::Stored> MyWidgets::Stored::decode(std::string_view bytes, int* dropped)
{
    json::Value root;
    if (!json::parse(bytes, root) || !root.is_object())
        return std::nullopt;
    int lost = 0;
    try {
        Stored s;
        for (const auto& [name, list] : json::object(json::require(root, "boards"), "boards").items()) {
            json::array(list, name);
            std::vector<WidgetSpot> board;
            for (const auto& element : list) {
                try {
                    board.push_back(WidgetSpot::decode(element));
                } catch (const json::DecodeError&) {
                    ++lost;
                }
            }
            s.boards[name] = std::move(board);
        }
        if (const json::Value* v = json::find(root, "style"))
            s.style = WidgetStyle::decode(*v);
        if (const json::Value* v = json::find(root, "pages")) {
            std::map<std::string, Size> pages;
            for (const auto& [name, page] : json::object(*v, "pages").items())
                pages[name] = decodePage(page, name);
            s.pages = std::move(pages);
        }
        if (dropped)
            *dropped = lost;
        return s;
    } catch (const json::DecodeError& e) {
        log().warning("the stored widgets can't be read: {}: {}", e.path(), e.problem());
        return std::nullopt;
    }
}

std::string MyWidgets::Stored::encode() const
{
    json::Writer w;
    w.beginObject();
    w.key("boards");
    w.beginObject();
    for (const auto& [name, board] : boards) {
        w.key(name);
        w.beginArray();
        for (const WidgetSpot& spot : board)
            spot.encode(w);
        w.endArray();
    }
    w.endObject();
    if (style) {
        w.key("style");
        style->encode(w);
    }
    if (pages) {
        w.key("pages");
        w.beginObject();
        for (const auto& [name, size] : *pages) {
            w.key(name);
            w.beginArray();
            w.value(size.width);
            w.value(size.height);
            w.endArray();
        }
        w.endObject();
    }
    w.endObject();
    return w.take();
}

MyWidgets& MyWidgets::shared()
{
    static MyWidgets store(Settings::standard());
    return store;
}

MyWidgets::MyWidgets(Settings& settings) : settings_(settings) { load(); }

void MyWidgets::load()
{
    std::optional<Stored> start;
    auto value = settings_.value(key);
    if (value) {
        int dropped = 0;
        if (auto bytes = settings_.data(key))
            start = Stored::decode(*bytes, &dropped);
        // Kept as found, since the write that follows would otherwise replace the only copy of
        // what was lost.
        if (!start || dropped > 0)
            unread_ = value->dump();
    }
    if (!start)
        start = adopted(settings_.string("theme", "midnight"));

    Stored normal = *start;
    for (auto& [name, board] : normal.boards)
        for (WidgetSpot& spot : board)
            spot = WidgetGrid::onGrid(spot);
    std::map<std::string, Size> pages = normal.pages.value_or(std::map<std::string, Size>{});
    // A board without a page size is taken to have been laid out on the first screen, so
    // setFirstScreenSize has to run before the store is made.
    for (const auto& [name, board] : normal.boards)
        if (!pages.count(name))
            pages[name] = firstScreen;
    if (!pages.empty())
        normal.pages = std::move(pages);

    stored_ = *start;
    // A first run is written even when nothing was normalised, so that a later change of theme
    // doesn't adopt again. An unreadable value that led to an empty record stays in place, and is
    // set aside at the next write.
    if (normal == *start && value)
        return;
    stored_ = std::move(normal);
    write();
}

std::vector<WidgetSpot> MyWidgets::widgets(WidgetScreen screen) const
{
    auto it = stored_.boards.find(std::string(rawValue(screen)));
    return it == stored_.boards.end() ? std::vector<WidgetSpot>{} : it->second;
}

void MyWidgets::save(const Stored& record)
{
    if (record == stored_)
        return;
    stored_ = record;
    write();
    // Sent after the write, so an observer that reads the store finds the new record.
    changed_.send();
}

Subscription MyWidgets::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

// Encoding comes first: when it throws, neither the stored value nor the one waiting to be set
// aside has been touched.
void MyWidgets::write()
{
    std::string bytes;
    try {
        bytes = stored_.encode();
    } catch (const std::domain_error&) {
        return;
    }
    // Bytes that couldn't be read whole go aside before anything replaces them.
    if (unread_) {
        settings_.set(setAsideKey, Settings::Json::parse(*unread_));
        unread_.reset();
    }
    // Under the file lock: another process may have written the same record meanwhile, and an
    // equal record is left as it is.
    settings_.update(key, [&](std::optional<Settings::Json> current) -> std::optional<Settings::Json> {
        // Compared as decoded records, so the same content with other spacing or key order counts
        // as equal.
        if (current)
            if (auto stored = Settings::decodeData(*current))
                if (auto record = Stored::decode(*stored); record && *record == stored_)
                    return current;
        return Settings::encodeData(bytes);
    });
}

// Takes at most the scene's first ten widgets, so twelve give ten, and sets no pages; load adds
// those. The "random" theme gives an empty record.
MyWidgets::Stored MyWidgets::adopted(const std::string& themeId)
{
    Stored s;
    if (themeId == "random")
        return s;
    OverlayTheme theme = OverlayTheme::named(themeId);
    if (theme.scene && !theme.scene->widgets.empty()) {
        const auto& widgets = theme.scene->widgets;
        s.boards["home"].assign(widgets.begin(), widgets.begin() + std::min(widgets.size(), adoptedLimit));
    }
    return s;
}

void MyWidgets::setFirstScreenSize(Size size)
{
    if (size.width > 0 && size.height > 0)
        firstScreen = size;
}

Size MyWidgets::firstScreenSize() { return firstScreen; }

} // namespace ovra
